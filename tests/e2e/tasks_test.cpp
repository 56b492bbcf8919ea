// Tasks and events through the real library and a running emulator: the
// progress callbacks fed by the event thread, the waits (and how they end
// when the job ends, fails, the adapter is closed or the emulator dies),
// task control with its refusals, host-run jobs, polling, and a burst of
// events reaching every open handle in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "fsa/services/task_callbacks.h"
#include "fsa/unix/aif_channel.h"
#include "fsa_tasks.h"
#include "open_support.h"

namespace {

using open_test::kApiRevision;
using open_test::OpenEnv;
using open_test::WaitFor;

struct Seen {
    struct Call {
        FSA_STATUS code;
        uint32_t task, state, progress;
    };
    std::vector<Call> calls;
};

void Record(FSA_STATUS code, const FSA_TASK_INFO* info, void* user) {
    static_cast<Seen*>(user)->calls.push_back({code, info->descriptor.taskId, info->state, info->progress});
}

// Runs fn on a library thread after ms (while the test's thread waits).
struct Later {
    std::function<void()> fn;
    unsigned ms;
    static void* Run(void* self) {
        auto* l = static_cast<Later*>(self);
        faos_Sleep(l->ms);
        l->fn();
        return nullptr;
    }
    void Start() { faos_CreateThread(Run, this); }
};

class TasksE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok()) << env.emu.lastError();
        CTaskCallbackManager::SetRecheckForTest(100);
    }
    void TearDown() override {
        for (void* h : opened) {
            // A test may have closed its handle already: then 9.
            const FSA_STATUS closed = FsaCloseAdapter(h);
            EXPECT_TRUE(closed == FSA_STS_SUCCESS || closed == FSA_STS_INVALID_HANDLE) << closed;
        }
        CTaskCallbackManager::SetRecheckForTest(0);
    }
    void* Open(FSA_ACCESS access = FSA_ACC_READ_WRITE) {
        void* handle = nullptr;
        EXPECT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, access, &handle, nullptr), 1u);
        if (handle != nullptr) opened.push_back(handle);
        return handle;
    }
    void Close(void* h) {
        EXPECT_EQ(FsaCloseAdapter(h), 1u);
        opened.erase(std::remove(opened.begin(), opened.end(), h), opened.end());
    }
    std::string Ctl(const std::string& line) { return env.emu.ctl(line); }

    OpenEnv env;
    std::vector<void*> opened;
};

TEST_F(TasksE2e, ProgressReportsReachEveryCallbackAndTheTaskEntryEndsWithIt) {
    ASSERT_EQ(Ctl("job 0 start 107 container 2 total 1000 done 250 hold"), "ok 1");
    void* h = Open();
    Seen every, one;
    ASSERT_EQ(FsaGetTaskProgress(h, 0, 0, Record, &every), 1u);
    // The registration reports the current progress at once.
    ASSERT_EQ(every.calls.size(), 1u);
    EXPECT_EQ(every.calls[0].progress, 250u);
    EXPECT_EQ(every.calls[0].state, 0u);
    ASSERT_EQ(FsaGetTaskProgress(h, 1, 100, Record, &one), 1u);
    ASSERT_EQ(one.calls.size(), 1u);  // 250 is at least 0 + 100
    // A registration reports to every entry that matches, the older one too.
    EXPECT_EQ(every.calls.size(), 2u);
    // 300 is below 250 + 100 for the task's entry; every report for task 0.
    ASSERT_EQ(Ctl("job 0 advance 1 50"), "ok 300");
    ASSERT_TRUE(WaitFor([&] { return every.calls.size() == 3; })) << every.calls.size();
    EXPECT_EQ(one.calls.size(), 1u);
    ASSERT_EQ(Ctl("job 0 advance 1 100"), "ok 400");
    ASSERT_TRUE(WaitFor([&] { return one.calls.size() == 2; }));
    EXPECT_EQ(one.calls[1].progress, 400u);
    ASSERT_EQ(Ctl("job 0 finish 1"), "ok");
    ASSERT_TRUE(WaitFor([&] { return one.calls.size() == 3 && every.calls.size() == 5; }))
        << one.calls.size() << " " << every.calls.size();
    EXPECT_EQ(one.calls[2].code, FSA_TASK_FINISHED);
    EXPECT_EQ(one.calls[2].state, 2u);
    EXPECT_EQ(one.calls[2].progress, 1000u);
    // The entry for every task keeps code 1, even for the final report.
    EXPECT_EQ(every.calls[4].code, FSA_TASK_PROGRESS);
    EXPECT_EQ(every.calls[4].state, 2u);
    // The task's entry is gone; the one for every task stays.
    ASSERT_EQ(Ctl("job 0 start 105 container 0 total 10 hold"), "ok 2");
    ASSERT_TRUE(WaitFor([&] { return every.calls.size() == 6; }));
    EXPECT_EQ(one.calls.size(), 3u);
}

TEST_F(TasksE2e, WaitEndsWithTheJobAndWithAJobThatEndedBeforehand) {
    ASSERT_EQ(Ctl("job 0 start 106 container 2 total 100 hold"), "ok 1");
    void* h = Open();
    Later finish{[&] { Ctl("job 0 finish 1"); }, 200};
    finish.Start();
    EXPECT_EQ(FsaWaitForTaskComplete(h, 1, nullptr, nullptr), 1u);
    EXPECT_EQ(Ctl("job 0 list"), "ok 1:106:ended/1:100/100");
    // A task that ended is gone: the wait says so at once.
    EXPECT_EQ(FsaWaitForTaskComplete(h, 1, nullptr, nullptr), 111u);
    EXPECT_EQ(FsaWaitForTaskComplete(h, 77, nullptr, nullptr), 100u);
    tag_FSA_CONTAINER c{2, 0, 0};
    FSA_STORAGE_DEVICE d{};
    EXPECT_EQ(FsaWaitForTaskComplete(h, 1, &c, nullptr), 7u);
    EXPECT_EQ(FsaWaitForTaskComplete(h, 0, &c, &d), 7u);
    EXPECT_EQ(FsaWaitForTaskComplete(h, 0, nullptr, nullptr), 7u);
}

TEST_F(TasksE2e, WaitForAContainerGoesTaskAfterTaskPastAFailedOne) {
    ASSERT_EQ(Ctl("job 0 start 105 container 2 total 100 hold"), "ok 1");
    ASSERT_EQ(Ctl("job 0 start 106 container 2 total 100 hold"), "ok 2");
    ASSERT_EQ(Ctl("job 0 start 105 container 0 total 100 hold"), "ok 3");
    void* h = Open();
    Later first{[&] { Ctl("job 0 fail 1"); }, 100};
    Later second{[&] { Ctl("job 0 finish 2"); }, 400};
    first.Start();
    second.Start();
    tag_FSA_CONTAINER c{2, 0, 0};
    // The failed job stays listed, but it is not waited for again.
    EXPECT_EQ(FsaWaitForTaskComplete(h, 0, &c, nullptr), 1u);
    EXPECT_EQ(Ctl("job 0 list"), "ok 1:105:ended-listed/4:0/100 2:106:ended/1:100/100 3:105:held:0/100");
}

TEST_F(TasksE2e, AWaitEndsWhenTheEmulatorDies) {
    ASSERT_EQ(Ctl("job 0 start 107 container 2 total 100 hold"), "ok 1");
    void* h = Open();
    Later kill{[&] { env.emu.stop(); }, 200};
    kill.Start();
    const FSA_STATUS status = FsaWaitForTaskComplete(h, 1, nullptr, nullptr);
    EXPECT_NE(status, 1u);
    EXPECT_NE(status, 0u);
}

TEST_F(TasksE2e, AWaitEndsWhenItsAdapterIsClosed) {
    ASSERT_EQ(Ctl("job 0 start 107 container 2 total 100 hold"), "ok 1");
    void* h = Open();
    Later close{[&] { Close(h); }, 200};
    close.Start();
    EXPECT_EQ(FsaWaitForTaskComplete(h, 1, nullptr, nullptr), FSA_STS_INVALID_HANDLE);
    EXPECT_EQ(FsaCloseAdapter(h), FSA_STS_INVALID_HANDLE);
}

TEST_F(TasksE2e, AnOpenWithoutEventThreadStillSeesTheEnd) {
    ASSERT_EQ(Ctl("job 0 start 107 container 2 total 100 hold"), "ok 1");
    void* h = Open(FSA_ACC_LL_READ_ONLY);
    Later finish{[&] { Ctl("job 0 finish 1"); }, 200};
    finish.Start();
    EXPECT_EQ(FsaWaitForTaskComplete(h, 1, nullptr, nullptr), 1u);
}

// The callbacks show a job's end before its wait returns, also when the
// event thread's final report does not come (a lost report, no event
// thread): the wait delivers the end it read itself, once. So also for a
// job shown running that ended before the wait began, waited for by its
// number or by its container. A failed job stays listed with its final
// report, so the wait can read it.
TEST_F(TasksE2e, TheWaitShowsTheEndItReadWhenNoFinalReportComes) {
    // With the event fetches failing no final report comes: the wait gives
    // it a short while here.
    CTaskCallbackManager::SetFinalReportWaitForTest(300);
    struct Restore {
        ~Restore() { CTaskCallbackManager::SetFinalReportWaitForTest(0); }
    } restore;
    struct Case {
        bool eventThread;
        bool endedBeforeTheWait;
        bool byContainer;
    };
    unsigned id = 0;
    for (const Case c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                         Case{true, true, false}, Case{false, false, true}, Case{true, false, true},
                         Case{false, true, true}, Case{true, true, true}}) {
        SCOPED_TRACE(std::string(c.eventThread ? "event fetches failing" : "no event thread") +
                     (c.endedBeforeTheWait ? ", ended before the wait" : ", ends during the wait") +
                     (c.byContainer ? ", by its container" : ", by its number"));
        ++id;
        ASSERT_EQ(Ctl("job 0 start 107 container 2 total 100 hold"), "ok " + std::to_string(id));
        void* h = Open(c.eventThread ? FSA_ACC_READ_WRITE : FSA_ACC_LL_READ_ONLY);
        Seen one;
        ASSERT_EQ(FsaGetTaskProgress(h, id, 0, Record, &one), 1u);
        ASSERT_EQ(one.calls.size(), 1u);
        if (c.eventThread) {
            ASSERT_EQ(Ctl("fail ioctl GET_NEXT_ADAPTER_FIB errno 5 always"), "ok");
        }
        Later finish{[&] { Ctl("job 0 fail " + std::to_string(id)); }, 200};
        if (c.endedBeforeTheWait)
            ASSERT_EQ(Ctl("job 0 fail " + std::to_string(id)), "ok");
        else
            finish.Start();
        const tag_FSA_CONTAINER container{2, 0, 0};
        if (c.byContainer)
            EXPECT_EQ(FsaWaitForTaskComplete(h, 0, &container, nullptr), 1u);
        else
            EXPECT_EQ(FsaWaitForTaskComplete(h, id, nullptr, nullptr), 1u);
        ASSERT_EQ(one.calls.size(), 2u);
        EXPECT_EQ(one.calls[1].code, FSA_TASK_FINISHED);
        EXPECT_EQ(one.calls[1].state, 3u);
        // The report the event thread gets later is not shown again.
        ASSERT_EQ(Ctl("clear faults"), "ok");
        faos_Sleep(500);
        EXPECT_EQ(one.calls.size(), 2u);
        Close(h);
    }
}

TEST_F(TasksE2e, TaskControlAndItsRefusals) {
    ASSERT_EQ(Ctl("job 0 start 107 container 2 total 100 hold"), "ok 1");   // scrub
    ASSERT_EQ(Ctl("job 0 start 3 disk 1 1 0 total 100 hold"), "ok 2");      // verify of a device
    ASSERT_EQ(Ctl("job 0 start 106 container 2 total 100 hold"), "ok 3");   // RAID-5 rebuild
    void* h = Open();
    EXPECT_EQ(FsaTask(h, 1, static_cast<FSA_TASK_OPERATION>(3)), 92u);
    EXPECT_EQ(FsaTask(h, 2, FSA_TASK_SUSPEND), 155u);
    EXPECT_EQ(FsaTask(h, 3, FSA_TASK_STOP), 176u);
    EXPECT_EQ(FsaTask(h, 9, FSA_TASK_STOP), 100u);
    EXPECT_EQ(FsaTask(h, 1, FSA_TASK_SUSPEND), 1u);
    EXPECT_EQ(Ctl("job 0 list"), "ok 1:107:suspended:0/100 2:3:held:0/100 3:106:held:0/100");
    EXPECT_EQ(FsaTask(h, 1, FSA_TASK_SUSPEND), 112u);  // already suspended
    EXPECT_EQ(FsaTaskEx(h, 0, 1, FSA_TASK_RESUME), 1u);
    EXPECT_EQ(FsaTaskEx(h, 0, 1, FSA_TASK_STOP), 1u);
    EXPECT_EQ(FsaTask(h, 1, FSA_TASK_STOP), 111u);
    EXPECT_EQ(Ctl("job 0 list"), "ok 1:107:ended/3:0/100 2:3:held:0/100 3:106:held:0/100");
    // A read-only open may not control tasks.
    void* ro = Open(FSA_ACC_READ_ONLY);
    EXPECT_EQ(FsaTaskEx(ro, 0, 2, FSA_TASK_STOP), 122u);
}

TEST_F(TasksE2e, HostRunJobsAndTheirStop) {
    void* h = Open();
    const unsigned id = FtaStartJob(h, 301, 1);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(FtaUpdateJob(h, id, 500), 1u);
    FSA_TASK_INFO info;
    ASSERT_EQ(FsaGetTaskDetails(h, id, &info), 1u);
    EXPECT_EQ(info.descriptor.function, 16u);
    EXPECT_EQ(info.progress, 500u);
    EXPECT_EQ(FsaTask(h, id, FSA_TASK_SUSPEND), 367u);
    // Stopping a host-run job finishes it as stopped instead of request 104.
    EXPECT_EQ(FsaTask(h, id, FSA_TASK_STOP), 1u);
    EXPECT_EQ(Ctl("job 0 list"), "ok " + std::to_string(id) + ":301:ended/3:500/1000");
    EXPECT_EQ(FtaUpdateJob(h, id, 600), 5u);
    EXPECT_EQ(FtaFinishJob(h, 4242, 1), 3u);
    EXPECT_EQ(FtaStartJob(h, 105, 1), 0u);  // not a job a host program runs
    // A refusal of the raw call's guard leaves the request: refused.
    void* ro = Open(FSA_ACC_READ_ONLY);
    EXPECT_EQ(FtaStartJob(ro, 301, 1), 0u);
    EXPECT_EQ(FtaFinishJob(ro, id, 1), 4u);
}

TEST_F(TasksE2e, PollingTakesOneEventWithoutWaiting) {
    void* h = Open(FSA_ACC_LL_READ_ONLY);
    unsigned char record[FSA_POLLED_EVENT_SIZE];
    EXPECT_EQ(FsaPollForEvent(h, FSA_POLLED_EVENT_SIZE - 1, record), 5u);
    EXPECT_EQ(FsaPollForEvent(h, sizeof record, record), 336u);  // opens the poll channel
    ASSERT_EQ(Ctl("aif 0 700 1 0 4 2"), "ok 1");
    ASSERT_EQ(Ctl("job 0 start 107 container 2 total 10 done 5 hold"), "ok 1");
    ASSERT_EQ(FsaPollForEvent(h, sizeof record, record), 1u);
    uint32_t word[82];
    std::memcpy(word, record, sizeof record);
    EXPECT_EQ(word[0], 0x20u);  // container changed
    EXPECT_EQ(word[2], 2u);
    ASSERT_EQ(FsaPollForEvent(h, sizeof record, record), 1u);
    std::memcpy(word, record, sizeof record);
    EXPECT_EQ(word[0], FSA_EVENT_TASK_PROGRESS);
    FSA_TASK_INFO info;
    std::memcpy(&info, record + 8, sizeof info);
    EXPECT_EQ(info.descriptor.taskId, 1u);
    EXPECT_EQ(info.progress, 500u);
    // The container is listed with its task from then on: its change.
    ASSERT_EQ(FsaPollForEvent(h, sizeof record, record), 1u);
    std::memcpy(word, record, sizeof record);
    EXPECT_EQ(word[0], 0x20u);
    EXPECT_EQ(word[2], 2u);
    EXPECT_EQ(FsaPollForEvent(h, sizeof record, record), 336u);
}

// Callbacks take 32-bit user data: it numbers the handle's record.
std::vector<uint32_t> g_burst[2];

int CountContainerEvents(void*, unsigned bit, const FSA_EVENT_DETAILS* details, uint32_t user) {
    if (bit == 0x20 && details != nullptr && user < 2) g_burst[user].push_back(details->word[0]);
    return 1;
}

TEST_F(TasksE2e, ABurstOfEventsReachesEveryHandleInOrder) {
    void* a = Open();
    void* b = Open(FSA_ACC_READ_ONLY);
    // The event threads fetch in shortened poll steps so that the burst is
    // delivered in seconds (each fetch ends with one step's pause).
    faos_SetAifPollStepForTest(1);
    g_burst[0].clear();
    g_burst[1].clear();
    ASSERT_EQ(FsaRegisterGeneralCallback(a, 0x20, CountContainerEvents, 0), 1u);
    ASSERT_EQ(FsaRegisterGeneralCallback(b, 0x20, CountContainerEvents, 1), 1u);
    const unsigned kEvents = 1000;
    for (unsigned i = 0; i < kEvents; ++i) ASSERT_EQ(Ctl("aif 0 700 1 0 4 " + std::to_string(i)), "ok 2");
    ASSERT_TRUE(WaitFor([&] { return g_burst[0].size() == kEvents && g_burst[1].size() == kEvents; }, 30000))
        << g_burst[0].size() << " " << g_burst[1].size();
    faos_SetAifPollStepForTest(0);
    for (const std::vector<uint32_t>& seen : g_burst)
        for (unsigned i = 0; i < kEvents; ++i) ASSERT_EQ(seen[i], i);
}

}  // namespace
