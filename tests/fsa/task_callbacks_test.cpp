// The task-callback manager on its own: which entries a report reaches, the
// step rule, the final report and the removal of a task's entries.
#include <gtest/gtest.h>

#include <vector>

#include "fsa/services/task_callbacks.h"
#include "fsa_test_context.h"
#include "vyx_ct_wire.h"

namespace {

struct Call {
    int who;
    FSA_STATUS code;
    uint32_t progress;
};
std::vector<Call> g_calls;

void Note(FSA_STATUS code, const FSA_TASK_INFO* info, void* who) {
    g_calls.push_back({static_cast<int>(reinterpret_cast<intptr_t>(who)), code, info->progress});
}

void* Who(int n) { return reinterpret_cast<void*>(static_cast<intptr_t>(n)); }

std::vector<uint8_t> Report(uint32_t id, uint32_t status, uint32_t total, uint32_t done) {
    std::vector<uint8_t> r(36, 0);
    vyxct::Set32(r.data(), vyxct::job::Id, id);
    vyxct::Set32(r.data(), vyxct::job::Kind, 105);
    vyxct::Set32(r.data(), vyxct::job::Object, 2);
    vyxct::Set32(r.data(), vyxct::job::Status, status);
    vyxct::Set32(r.data(), vyxct::job::Total, total);
    vyxct::Set32(r.data(), vyxct::job::Done, done);
    return r;
}

class TaskCallbacks : public ::testing::Test {
protected:
    void SetUp() override {
        (void)faos_InitThreads();
        g_calls.clear();
    }
    bool Deliver(uint32_t id, uint32_t status, uint32_t done) {
        return manager.DoCallback(&adapter.context, nullptr, Report(id, status, 1000, done).data());
    }
    TestAdapterContext adapter;
    CTaskCallbackManager manager;
};

TEST_F(TaskCallbacks, StepFinalReportAndEveryTaskEntry) {
    manager.AddCallback({7, Note, 100, 0, Who(1)});
    manager.AddCallback({0, Note, 0, 0, Who(2)});
    EXPECT_TRUE(Deliver(8, 102, 10));  // another task: only the entry for every task
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].who, 2);
    g_calls.clear();
    Deliver(7, 102, 50);   // below 0 + 100 for the task's entry
    Deliver(7, 102, 100);  // reaches it
    Deliver(7, 102, 150);
    Deliver(7, 102, 200);
    std::vector<int> who;
    for (const Call& c : g_calls) who.push_back(c.who);
    EXPECT_EQ(who, (std::vector<int>{2, 1, 2, 2, 1, 2}));
    g_calls.clear();
    // The final report: code 99 for the task's entry, 1 for every task's
    // entry (which comes after it and still gets the report).
    Deliver(7, 4, 200);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].who, 1);
    EXPECT_EQ(g_calls[0].code, FSA_TASK_FINISHED);
    EXPECT_EQ(g_calls[1].who, 2);
    EXPECT_EQ(g_calls[1].code, FSA_TASK_PROGRESS);
    EXPECT_EQ(manager.Count(), 1u);  // the task's entry is gone
    g_calls.clear();
    // A finished report is 1000 whatever its amounts say.
    Deliver(9, 1, 3);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].progress, 1000u);
}

TEST_F(TaskCallbacks, RemovalByTaskAndAll) {
    manager.AddCallback({7, Note, 0, 0, Who(1)});
    manager.AddCallback({8, Note, 0, 0, Who(2)});
    manager.AddCallback({7, Note, 0, 0, Who(3)});
    for (int i = 0; i < 6; ++i) manager.AddCallback({9, Note, 0, 0, Who(4)});  // grows past 5
    EXPECT_EQ(manager.Count(), 9u);
    manager.RemoveCallback(7);
    EXPECT_EQ(manager.Count(), 7u);
    Deliver(8, 102, 1);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].who, 2);
    manager.RemoveCallback(0);
    EXPECT_EQ(manager.Count(), 0u);
    g_calls.clear();
    EXPECT_FALSE(Deliver(8, 102, 2));
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
