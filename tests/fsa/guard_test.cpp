// The entry guard: its refusals and their order, the API mutex around the
// body, nesting, thrown statuses and the per-call partition-layout cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/unix/faos_handles.h"
#include "fsa_api.h"
#include "threads_support.h"

void* UtilHandleAccessMutexForTest();

namespace {

using vyx_test::MutexFreeForOthers;
using vyx_test::MutexWaitLimit;
using vyx_test::PthThread;

// A context registered in the handle table, as an open leaves it.
class TestAdapter {
public:
    explicit TestAdapter(uint32_t access, uint32_t connection = FSA_CONNECTION_LOCAL)
        : context_(std::make_unique<FSAAPI_CONTEXT>()) {
        context_->access = access;
        context_->connectionType = connection;
        context_->clusteredCount = 1;
        context_->apiMutex = faos_CreateMutex("api");
        handle_ = UtilCreateHandle(context_.get());
        context_->handle = handle_;
    }
    ~TestAdapter() {
        UtilDeleteHandle(handle_);
        (void)faos_DestroyMutex(context_->layoutCache.mutex);
        (void)faos_DestroyMutex(context_->apiMutex);
        std::free(context_->layoutCache.buffer);
        // The context's destructor destroys what is still set.
        context_->layoutCache = {};
        context_->apiMutex = nullptr;
    }
    TestAdapter(const TestAdapter&) = delete;
    TestAdapter& operator=(const TestAdapter&) = delete;

    FSAAPI_CONTEXT* context() { return context_.get(); }
    void* handle() const { return FsaHandlePointer(handle_); }
    CMutexHandle* apiMutex() { return static_cast<CMutexHandle*>(context_->apiMutex); }

private:
    std::unique_ptr<FSAAPI_CONTEXT> context_;
    uint32_t handle_;
};

struct RefusalCase {
    const char* name;
    uint32_t access;
    uint32_t paused;
    uint32_t clusteredCount;
    uint32_t partnerCameOnline;
    FsaAccessSet set;
    FSA_STATUS expected;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class GuardRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(GuardRefusal, StatusAndBodyRunsOnlyOnSuccess) {
    const RefusalCase& c = GetParam();
    TestAdapter adapter(c.access);
    adapter.context()->paused = c.paused;
    adapter.context()->clusteredCount = c.clusteredCount;
    adapter.context()->partnerCameOnline = c.partnerCameOnline;
    bool ran = false;
    FSA_STATUS status = FsaGuardedCall(adapter.handle(), c.set, [&](FSAAPI_CONTEXT* context) {
        ran = true;
        EXPECT_EQ(context, adapter.context());
    });
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(ran, c.expected == FSA_STS_SUCCESS);
    EXPECT_EQ(adapter.apiMutex()->lockCount, 0u);  // a refusal never takes the mutex
}

constexpr FsaAccessSet kRead = FsaAccessSet::Read;
constexpr FsaAccessSet kChange = FsaAccessSet::Change;
constexpr FsaAccessSet kWide = FsaAccessSet::ChangeOrCluster;
constexpr FsaAccessSet kRaw = FsaAccessSet::Raw;

const RefusalCase kRefusals[] = {
    // Access sets.
    {"read_by_read_only", 0, 0, 1, 0, kRead, 1},
    {"read_by_ll_read_only", 2, 0, 1, 0, kRead, 1},
    {"read_by_utility", 6, 0, 1, 0, kRead, 1},
    {"read_by_cluster_manager", 9, 0, 1, 0, kRead, 1},
    {"read_by_unknown", 7, 0, 1, 0, kRead, 123},
    {"read_by_out_of_range_mode", 10, 0, 1, 0, kRead, 123},
    {"change_by_read_write", 1, 0, 1, 0, kChange, 1},
    {"change_by_ll_read_write", 3, 0, 1, 0, kChange, 1},
    {"change_by_utility", 6, 0, 1, 0, kChange, 1},
    {"change_by_read_only", 0, 0, 1, 0, kChange, 122},
    {"change_by_ll_read_only", 2, 0, 1, 0, kChange, 122},
    {"change_by_snapshot", 4, 0, 1, 0, kChange, 122},
    {"change_by_cluster_manager", 8, 0, 1, 0, kChange, 122},
    {"widened_change_by_cluster_manager", 8, 0, 1, 0, kWide, 1},
    {"widened_change_by_ll_cluster_manager", 9, 0, 1, 0, kWide, 1},
    {"widened_change_by_snapshot", 4, 0, 1, 0, kWide, 122},
    {"raw_by_read_only", 0, 0, 1, 0, kRaw, 124},
    {"raw_by_ll_snapshot", 5, 0, 1, 0, kRaw, 124},
    {"raw_by_unknown", 7, 0, 1, 0, kRaw, 124},
    {"raw_by_ll_read_only", 2, 0, 1, 0, kRaw, 1},
    {"raw_by_cluster_manager", 8, 0, 1, 0, kRaw, 1},
    // Access is compared before the pause state.
    {"paused_read_only_change", 0, 1, 1, 0, kChange, 122},
    {"paused_read_only_read", 0, 1, 1, 0, kRead, 129},
    {"paused_unknown_read", 7, 1, 1, 0, kRead, 123},
    {"paused_read_write_raw", 1, 1, 1, 0, kRaw, 129},
    // Pause before partner; partner only with more than one clustered adapter
    // and never for the cluster managers.
    {"paused_and_partner", 1, 1, 2, 1, kChange, 129},
    {"partner_came_online", 1, 0, 2, 1, kChange, 512},
    {"partner_came_online_read", 0, 0, 3, 1, kRead, 512},
    {"partner_single_adapter", 1, 0, 1, 1, kChange, 1},
    {"partner_not_online", 1, 0, 2, 0, kChange, 1},
    {"partner_cluster_manager", 8, 0, 2, 1, kRead, 1},
    {"partner_ll_cluster_manager", 9, 0, 2, 1, kRaw, 1},
};

INSTANTIATE_TEST_SUITE_P(Order, GuardRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Guard, UnknownHandleIs9ForEverySet) {
    for (FsaAccessSet set : {kRead, kChange, kWide, kRaw}) {
        EXPECT_EQ(FsaGuardedCall(FsaHandlePointer(1), set, [](FSAAPI_CONTEXT*) { ADD_FAILURE(); }), 9u);
        EXPECT_EQ(FsaGuardedCall(nullptr, set, [](FSAAPI_CONTEXT*) { ADD_FAILURE(); }), 9u);
    }
}

TEST(Guard, BodyResultAndThrownStatusBecomeTheResult) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kChange, [](FSAAPI_CONTEXT*) { return FSA_STATUS{37}; }), 37u);
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kChange, [](FSAAPI_CONTEXT*) -> FSA_STATUS { FsaThrowStatus(38); }),
              38u);
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kChange, [](FSAAPI_CONTEXT*) { (void)FSA_THROW(FSA_THROW_IT, 5); /* throws */ }), 5u);
    // The context stays open and usable.
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kChange, [](FSAAPI_CONTEXT*) {}), 1u);
}

// After a body throws, the API mutex is free at once for another thread.
TEST(Guard, ThrownStatusReleasesTheApiMutex) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kChange, [](FSAAPI_CONTEXT*) { FsaThrowStatus(37); }), 37u);
    EXPECT_EQ(adapter.context()->busy, 0u);
    EXPECT_EQ(adapter.apiMutex()->lockCount, 0u);
    EXPECT_TRUE(MutexFreeForOthers(adapter.context()->apiMutex));
    FSA_STATUS other = 0;
    MutexWaitLimit limit(50);
    PthThread thread([&] { other = FsaGuardedCall(adapter.handle(), kRead, [](FSAAPI_CONTEXT*) {}); });
    thread.Join();
    EXPECT_EQ(other, 1u);
}

TEST(Guard, OtherExceptionsPassUnchangedAndReleaseTheMutex) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    EXPECT_THROW((void)FsaGuardedCall(adapter.handle(), kRead, [](FSAAPI_CONTEXT*) { throw std::runtime_error("x"); }),
                 std::runtime_error);
    EXPECT_EQ(adapter.context()->busy, 0u);
    EXPECT_TRUE(MutexFreeForOthers(adapter.context()->apiMutex));
}

TEST(Guard, WithoutHandlerTheStatusReachesTheCallerAndTheMutexIsFree) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    try {
        (void)FsaGuardedCallNoCatch(adapter.handle(), kRaw, [](FSAAPI_CONTEXT*) { FsaThrowStatus(479); });  // throws
        ADD_FAILURE() << "no throw";
    } catch (const FSA_THROWN_STATUS& thrown) {
        EXPECT_EQ(thrown.status, 479u);
    }
    EXPECT_EQ(adapter.context()->busy, 0u);
    EXPECT_TRUE(MutexFreeForOthers(adapter.context()->apiMutex));
    EXPECT_EQ(FsaGuardedCallNoCatch(adapter.handle(), kRaw, [](FSAAPI_CONTEXT*) {}), 1u);
    EXPECT_EQ(FsaGuardedCallNoCatch(adapter.handle(), kRead, [](FSAAPI_CONTEXT*) {}), 1u);
    TestAdapter readOnly(FSA_ACC_READ_ONLY);
    EXPECT_EQ(FsaGuardedCallNoCatch(readOnly.handle(), kRaw, [](FSAAPI_CONTEXT*) { ADD_FAILURE(); }), 124u);
}

// A nested guarded call of the same thread neither waits nor keeps a second
// hold; the mutex is free only when the outer call returns.
TEST(Guard, NestedCallInTheSameThread) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    MutexWaitLimit limit(100);  // a wait in the inner call would fail with 486
    FSA_STATUS inner = 0;
    FSA_STATUS outer = FsaGuardedCall(adapter.handle(), kChange, [&](FSAAPI_CONTEXT* context) {
        EXPECT_EQ(context->busy, 1u);
        inner = FsaGuardedCall(adapter.handle(), kRead, [&](FSAAPI_CONTEXT* nested) {
            EXPECT_EQ(adapter.apiMutex()->lockCount, 1u);  // the inner guard gave its level back
            EXPECT_EQ(nested->busy, 1u);
        });
        EXPECT_EQ(context->busy, 1u);
        EXPECT_EQ(adapter.apiMutex()->lockCount, 1u);
        EXPECT_FALSE(MutexFreeForOthers(context->apiMutex));
        // A thrown status in the nested call does not free the outer hold.
        EXPECT_EQ(FsaGuardedCall(adapter.handle(), kRead, [](FSAAPI_CONTEXT*) { FsaThrowStatus(40); }), 40u);
        EXPECT_FALSE(MutexFreeForOthers(context->apiMutex));
    });
    EXPECT_EQ(outer, 1u);
    EXPECT_EQ(inner, 1u);
    EXPECT_EQ(adapter.context()->busy, 0u);
    EXPECT_TRUE(MutexFreeForOthers(adapter.context()->apiMutex));
}

// Calls from two threads on one adapter run one after the other.
TEST(Guard, CallsOfAnotherThreadWaitForTheOuterCall) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    std::string order;
    std::unique_ptr<PthThread> other;
    EXPECT_EQ(FSA_STS_SUCCESS, FsaGuardedCall(adapter.handle(), kChange, [&](FSAAPI_CONTEXT*) {
        order += "a";
        other = std::make_unique<PthThread>([&] {
            EXPECT_EQ(FSA_STS_SUCCESS, FsaGuardedCall(adapter.handle(), kRead, [&](FSAAPI_CONTEXT*) { order += "b"; }));
        });
        faos_Sleep(150);  // the other thread runs meanwhile and waits for the mutex
        order += "c";
    }));
    ASSERT_TRUE(other->Join());
    EXPECT_EQ(order, "acb");
}

TEST(Guard, MutexNotAcquiredInTimeReturns486WithoutRunningTheBody) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    adapter.context()->layoutCache.buffer = std::malloc(64);
    MutexWaitLimit limit(150);
    bool release = false;
    PthThread holder([&] {
        (void)faos_WaitForAndGetMutex(adapter.context()->apiMutex);
        while (!release) faos_SwitchThread();
        (void)faos_ReleaseMutex(adapter.context()->apiMutex);
    });
    faos_SwitchThread();
    bool ran = false;
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kRead, [&](FSAAPI_CONTEXT*) { ran = true; }), 486u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(adapter.context()->busy, 0u);
    EXPECT_EQ(adapter.context()->layoutCache.buffer, nullptr);
    release = true;
    holder.Join();
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kRead, [&](FSAAPI_CONTEXT*) { ran = true; }), 1u);
    EXPECT_TRUE(ran);
}

// The handle lookup itself waits for the table's mutex: a time-out there is a
// status too, never an exception out of the entry point.
TEST(Guard, HandleTableMutexTimeOutIsAStatus) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    void* tableMutex = UtilHandleAccessMutexForTest();
    MutexWaitLimit limit(100);
    bool release = false;
    PthThread holder([&] {
        (void)faos_WaitForAndGetMutex(tableMutex);
        while (!release) faos_SwitchThread();
        (void)faos_ReleaseMutex(tableMutex);
    });
    faos_SwitchThread();
    FSA_STATUS status = 0;
    EXPECT_NO_THROW(status = FsaGuardedCall(adapter.handle(), kRead, [](FSAAPI_CONTEXT*) { ADD_FAILURE(); }));
    EXPECT_EQ(status, 486u);
    release = true;
    holder.Join();
}

// Remote, low-level read-only and utility opens never touch the API mutex,
// even when another thread holds it; their busy flag stays set.
struct NonLockingCase {
    const char* name;
    uint32_t access;
    uint32_t connection;
};
void PrintTo(const NonLockingCase& c, std::ostream* out) { *out << c.name; }

class GuardNonLocking : public ::testing::TestWithParam<NonLockingCase> {};

TEST_P(GuardNonLocking, NeverTakesTheApiMutex) {
    TestAdapter adapter(GetParam().access, GetParam().connection);
    MutexWaitLimit limit(100);
    bool release = false;
    PthThread holder([&] {
        (void)faos_WaitForAndGetMutex(adapter.context()->apiMutex);
        while (!release) faos_SwitchThread();
        (void)faos_ReleaseMutex(adapter.context()->apiMutex);
    });
    faos_SwitchThread();
    int ran = 0;
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kRead, [&](FSAAPI_CONTEXT*) { ++ran; }), 1u);
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kRead, [&](FSAAPI_CONTEXT*) { FsaThrowStatus(41); }), 41u);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(adapter.context()->busy, 1u);
    EXPECT_EQ(adapter.apiMutex()->lockCount, 1u);  // still the holder's single hold
    EXPECT_NE(adapter.apiMutex()->owner, pth_self());
    release = true;
    holder.Join();
}

INSTANTIATE_TEST_SUITE_P(Opens, GuardNonLocking,
                         ::testing::Values(NonLockingCase{"ll_read_only", FSA_ACC_LL_READ_ONLY, FSA_CONNECTION_LOCAL},
                                           NonLockingCase{"utility", FSA_ACC_UTILITY, FSA_CONNECTION_LOCAL},
                                           NonLockingCase{"remote", FSA_ACC_READ_WRITE, FSA_CONNECTION_REMOTE}),
                         [](const auto& info) { return std::string(info.param.name); });

// A partition layout read during one call lives only until the call returns.
TEST(Guard, FinishOpenFreesTheLayoutCache) {
    TestAdapter adapter(FSA_ACC_READ_WRITE);
    FSA_PARTITION_LAYOUT_CACHE& cache = adapter.context()->layoutCache;
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kRead,
                             [&](FSAAPI_CONTEXT*) {
                                 cache.buffer = std::malloc(128);
                                 FsaThrowStatus(7);
                             }),
              7u);
    EXPECT_EQ(cache.buffer, nullptr);
    EXPECT_EQ(static_cast<CMutexHandle*>(cache.mutex)->lockCount, 0u);
    EXPECT_EQ(FsaGuardedCall(adapter.handle(), kRead, [&](FSAAPI_CONTEXT*) { cache.buffer = std::malloc(128); }),
              1u);
    EXPECT_EQ(cache.buffer, nullptr);
    // Also for opens that do not lock, and without a cache mutex.
    TestAdapter utility(FSA_ACC_UTILITY);
    (void)faos_DestroyMutex(utility.context()->layoutCache.mutex);
    utility.context()->layoutCache.mutex = nullptr;
    // Only what the body could leave in the cache is looked at.
    (void)FsaGuardedCall(utility.handle(), kRead,
                   [&](FSAAPI_CONTEXT* context) { context->layoutCache.buffer = std::malloc(16); });
    EXPECT_EQ(utility.context()->layoutCache.buffer, nullptr);
}

}  // namespace
