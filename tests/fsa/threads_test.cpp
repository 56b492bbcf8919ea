// Mutexes, semaphores, threads and sleeping of the platform layer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <csignal>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "fsa/core/status.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/faos_handles.h"
#include "fsa_threads.h"
#include "threads_support.h"

using vyx_test::MutexWaitLimit;
using vyx_test::PthThread;
using vyx_test::MutexFreeForOthers;

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

FSA_STATUS ThrownBy(void (*call)(void*), void* argument) {
    return FsaCatchStatus([&] { call(argument); });
}

TEST(FaosMutex, RecursiveForOwnerAndFreedOnlyByLastRelease) {
    void* mutex = faos_CreateMutex("recursion");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(faos_WaitForAndGetMutex(mutex), 1);
    EXPECT_EQ(static_cast<CMutexHandle*>(mutex)->lockCount, 3u);
    EXPECT_EQ(faos_ReleaseMutex(mutex), 1);
    EXPECT_EQ(faos_ReleaseMutex(mutex), 1);
    EXPECT_FALSE(MutexFreeForOthers(mutex));
    EXPECT_EQ(faux_locked(mutex), 1);
    EXPECT_EQ(faos_ReleaseMutex(mutex), 1);
    EXPECT_EQ(faux_locked(mutex), 0);
    EXPECT_TRUE(MutexFreeForOthers(mutex));
    EXPECT_EQ(faos_ReleaseMutex(mutex), 0);  // a fourth release
    EXPECT_EQ(faos_DestroyMutex(mutex), 1);
}

TEST(FaosMutex, ReleaseByAnotherThreadChangesNothing) {
    void* mutex = faos_CreateMutex(nullptr);
    (void)faos_WaitForAndGetMutex(mutex);
    int released = -1;
    PthThread other([&] { released = faos_ReleaseMutex(mutex); });
    other.Join();
    EXPECT_EQ(released, 0);
    EXPECT_EQ(static_cast<CMutexHandle*>(mutex)->lockCount, 1u);
    EXPECT_FALSE(MutexFreeForOthers(mutex));
    (void)faos_ReleaseMutex(mutex);
    (void)faos_DestroyMutex(mutex);
}

// A wait that finds the mutex held, a release by a thread that is not the
// owner and a release of a free mutex each leave a trace record.
TEST(FaosMutex, WaitsAndRefusedReleasesAreTraced) {
    vyx_test::TraceToTempFile trace;
    void* mutex = faos_CreateMutex("traced");
    (void)faos_WaitForAndGetMutex(mutex);
    {
        MutexWaitLimit limit(50);
        PthThread other([&] {
            EXPECT_EQ(faos_ReleaseMutex(mutex), 0);
            EXPECT_EQ(ThrownBy([](void* m) { (void)faos_WaitForAndGetMutex(m); }, mutex), 486u);
        });
        other.Join();
    }
    (void)faos_ReleaseMutex(mutex);
    EXPECT_EQ(faos_ReleaseMutex(mutex), 0);
    void* sema = faos_CreateSemaphore();
    (void)faos_ResetSemaphore(sema);
    std::string text = trace.Text();
    EXPECT_NE(text.find(" MUTEX -- faos_ReleaseMutex: (MUTEX=" + std::to_string(static_cast<CMutexHandle*>(mutex)->id) +
                        ":traced), MutexIsLocked by someone other than current thread\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(":traced), mutex is already locked, waiting to lock\n"), std::string::npos) << text;
    EXPECT_NE(text.find(":traced), unlock an unlocked mutex, should not happen\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" SEMA  -- faos_ResetSemaphore: (SEMA=" + std::to_string(static_cast<CSemaHandle*>(sema)->id) + ")\n"),
              std::string::npos)
        << text;
    (void)faos_DestroySemaphore(sema);
    (void)faos_DestroyMutex(mutex);
}

TEST(FaosMutex, WaiterGetsMutexAfterReleaseWhileOtherThreadsRun) {
    void* mutex = faos_CreateMutex("handover");
    bool holderReleased = false;
    bool waiterGotItAfterRelease = false;
    (void)faos_WaitForAndGetMutex(mutex);
    PthThread waiter([&] {
        FSA_STATUS status = FsaCatchStatus([&] { (void)faos_WaitForAndGetMutex(mutex); });
        waiterGotItAfterRelease = status == FSA_STS_SUCCESS && holderReleased;
        if (status == FSA_STS_SUCCESS) (void)faos_ReleaseMutex(mutex);
    });
    auto start = Clock::now();
    faos_Sleep(200);  // the waiter polls meanwhile; this thread still runs
    holderReleased = true;
    (void)faos_ReleaseMutex(mutex);
    ASSERT_TRUE(waiter.Join());
    EXPECT_TRUE(waiterGotItAfterRelease);
    EXPECT_GE(MsSince(start), 200);
    (void)faos_DestroyMutex(mutex);
}

TEST(FaosMutex, WaitGivesUpWith486AfterTheLimitWithoutBlockingTheProcess) {
    MutexWaitLimit limit(300);
    void* mutex = faos_CreateMutex(nullptr);
    (void)faos_WaitForAndGetMutex(mutex);
    FSA_STATUS waited = 0;
    int holderSteps = 0;
    auto start = Clock::now();
    PthThread waiter([&] { waited = FsaCatchStatus([&] { (void)faos_WaitForAndGetMutex(mutex); }); });
    while (!waiter.Done()) {
        ++holderSteps;  // the holder keeps running while the other thread waits
        faos_SwitchThread();
    }
    EXPECT_EQ(waited, FSA_STS_UX_MUTEX_GET_LOCK);
    EXPECT_GE(MsSince(start), 300);
    EXPECT_GE(holderSteps, 3);
    EXPECT_EQ(FsaPHWaitForMutex(mutex), FSA_STS_SUCCESS);  // the owner nests
    (void)faos_ReleaseMutex(mutex);
    (void)faos_ReleaseMutex(mutex);
    (void)faos_DestroyMutex(mutex);
}

TEST(FaosMutex, IdsWrapAt10000) {
    void* first = faos_CreateMutex(nullptr);
    uint32_t previous = static_cast<CMutexHandle*>(first)->id;
    (void)faos_DestroyMutex(first);
    bool wrapped = false;
    for (int i = 0; i < 10000; ++i) {
        void* mutex = faos_CreateMutex(nullptr);
        uint32_t id = static_cast<CMutexHandle*>(mutex)->id;
        (void)faos_DestroyMutex(mutex);
        ASSERT_LT(id, 10000u);
        if (previous == 9999) {
            ASSERT_EQ(id, 0u);
            wrapped = true;
        } else {
            ASSERT_EQ(id, previous + 1);
        }
        previous = id;
    }
    EXPECT_TRUE(wrapped);
}

TEST(FaosMutex, NameIsCopied) {
    char name[] = "wrapper";
    void* mutex = faos_CreateMutex(name);
    name[0] = 'X';
    EXPECT_EQ(static_cast<CMutexHandle*>(mutex)->name, "wrapper");
    (void)faos_DestroyMutex(mutex);
    void* unnamed = faos_CreateMutex(nullptr);
    EXPECT_EQ(static_cast<CMutexHandle*>(unnamed)->name, "");
    (void)faos_DestroyMutex(unnamed);
}

TEST(FaosMutex, DestroyRules) {
    EXPECT_EQ(faos_DestroyMutex(nullptr), 0);
    EXPECT_EQ(faux_locked(nullptr), 0);
    // Held by the caller: released and destroyed.
    void* own = faos_CreateMutex(nullptr);
    (void)faos_WaitForAndGetMutex(own);
    EXPECT_EQ(faos_DestroyMutex(own), 1);
    // Held by another thread: refused, the holder keeps it.
    void* mutex = faos_CreateMutex(nullptr);
    bool release = false;
    PthThread holder([&] {
        (void)faos_WaitForAndGetMutex(mutex);
        while (!release) faos_SwitchThread();
        (void)faos_ReleaseMutex(mutex);
    });
    faos_SwitchThread();
    EXPECT_EQ(ThrownBy([](void* m) { (void)faos_DestroyMutex(m); }, mutex), FSA_STS_UX_MUTEX_DESTROY);
    release = true;
    holder.Join();
    EXPECT_EQ(faos_DestroyMutex(mutex), 1);
}

TEST(FaosMutex, ExportedWrappers) {
    void* mutex = nullptr;
    ASSERT_EQ(FsaPHCreateMutex(&mutex), FSA_STS_SUCCESS);
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(FsaPHReleaseMutex(mutex), FSA_STS_SUCCESS);  // not held: still 1
    EXPECT_EQ(FsaPHWaitForMutex(mutex), FSA_STS_SUCCESS);
    {
        MutexWaitLimit limit(100);
        FSA_STATUS other = 0;
        PthThread waiter([&] { other = FsaPHWaitForMutex(mutex); });
        waiter.Join();
        EXPECT_EQ(other, FSA_STS_UX_MUTEX_GET_LOCK);
    }
    EXPECT_EQ(FsaPHReleaseMutex(mutex), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaPHDestroyMutex(mutex), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaPHBreakInDebugger(), FSA_STS_SUCCESS);  // no debugger: nothing happens
}

TEST(FaosSemaphore, PostBeforeWaitIsNotLost) {
    void* sema = faos_CreateSemaphore();
    EXPECT_EQ(faos_SetSemaphore(sema), 1);
    EXPECT_EQ(faos_WaitForSemaphore(sema, 2000), 1);
    // No count: two posts wake one wait only.
    (void)faos_SetSemaphore(sema);
    (void)faos_SetSemaphore(sema);
    EXPECT_EQ(faos_WaitForSemaphore(sema, 2000), 1);
    EXPECT_EQ(faos_WaitForSemaphore(sema, 100), 0);
    (void)faos_DestroySemaphore(sema);
}

TEST(FaosSemaphore, ResetForgetsAPendingPost) {
    void* sema = faos_CreateSemaphore();
    (void)faos_SetSemaphore(sema);
    EXPECT_EQ(faos_ResetSemaphore(sema), 1);
    auto start = Clock::now();
    EXPECT_EQ(faos_WaitForSemaphore(sema, 150), 0);
    EXPECT_GE(MsSince(start), 150);
    (void)faos_DestroySemaphore(sema);
}

TEST(FaosSemaphore, PostWakesEveryWaiter) {
    void* sema = faos_CreateSemaphore();
    int woken = 0;
    std::vector<std::unique_ptr<PthThread>> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(std::make_unique<PthThread>([&] { woken += faos_WaitForSemaphore(sema, -1); }));
    faos_Sleep(100);  // let all three start waiting
    EXPECT_EQ(woken, 0);
    (void)faos_SetSemaphore(sema);
    for (auto& waiter : waiters) ASSERT_TRUE(waiter->Join());
    EXPECT_EQ(woken, 3);
    EXPECT_EQ(faos_WaitForSemaphore(sema, 50), 0);  // consumed by the waiters, not kept
    (void)faos_DestroySemaphore(sema);
}

// The shape of a close handshake: the closer posts "go" before the other
// thread waits for it, then waits for "done", which is posted before it waits.
TEST(FaosSemaphore, HandshakeWithEarlyPostsCompletes) {
    void* go = faos_CreateSemaphore();
    void* done = faos_CreateSemaphore();
    bool fetchLeft = false;
    (void)faos_SetSemaphore(go);
    PthThread fetch([&] {
        (void)faos_WaitForSemaphore(go, -1);
        fetchLeft = true;
        (void)faos_SetSemaphore(done);
    });
    faos_Sleep(100);  // the fetch has posted done before anyone waits for it
    EXPECT_EQ(faos_WaitForSemaphore(done, 5000), 1);
    EXPECT_TRUE(fetchLeft);
    fetch.Join();
    (void)faos_DestroySemaphore(go);
    (void)faos_DestroySemaphore(done);
}

TEST(FaosSemaphore, ExportedWrappers) {
    void* sema = nullptr;
    ASSERT_EQ(FsaPHCreateSemaphore(&sema), FSA_STS_SUCCESS);
    PthThread poster([&] { EXPECT_EQ(FsaPHSetSemaphore(sema), FSA_STS_SUCCESS); });
    EXPECT_EQ(FsaPHWaitForSemaphore(sema), FSA_STS_SUCCESS);
    poster.Join();
    EXPECT_EQ(FsaPHDestroySemaphore(sema), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaPHDestroySemaphore(nullptr), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaPHSetSemaphore(nullptr), FSA_STS_UX_SEMA_POST);
}

// The stack size Pth gives a thread (0 when it cannot be read).
unsigned StackSizeOf(unsigned long thread) {
    unsigned stack = 0;
    pth_attr_t attr = pth_attr_of(reinterpret_cast<pth_t>(thread));
    if (attr == nullptr) return 0;
    if (!pth_attr_get(attr, PTH_ATTR_STACK_SIZE, &stack)) stack = 0;
    pth_attr_destroy(attr);
    return stack;
}

TEST(FaosThread, RunsWithItsArgumentAndA64KStack) {
    struct Seen {
        void* argument = nullptr;
        unsigned long self = 0;
    };
    static Seen seen;
    static int marker;
    unsigned long thread = faos_CreateThread(
        [](void* argument) -> void* {
            seen.argument = argument;
            seen.self = faos_CurrentThread();
            return nullptr;
        },
        &marker);
    ASSERT_NE(thread, 0ul);
    const unsigned stack = StackSizeOf(thread);
    EXPECT_EQ(stack, 0x10000u);
    faos_Sleep(50);
    EXPECT_EQ(seen.argument, &marker);
    EXPECT_EQ(seen.self, thread);
    EXPECT_NE(faos_CurrentThread(), thread);
}

// Running off the 64 KB stack faults at once on the page below it instead
// of writing over whatever lies there.
int Recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return depth == 0 ? frame[0] : Recurse(depth - 1) + frame[0];
}

TEST(FaosThread, StackOverflowFaultsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            faos_CreateThread(
                [](void*) -> void* {
                    Recurse(200);
                    return nullptr;
                },
                nullptr);
            faos_Sleep(100);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// A program's own thread with a larger stack: the stack has the size asked
// for (in whole pages) and can be used to its depth; the guard page below
// still stops a thread that runs off it.
TEST(FaosThread, AStackOfTheSizeAskedForWithItsGuardPage) {
    static int ran = 0;
    unsigned long thread = faos_StartThread(
        [](void*) -> void* {
            ran = Recurse(200) != 0 ? 1 : 2;
            return nullptr;
        },
        nullptr, 256 * 1024);
    ASSERT_NE(thread, 0ul);
    const unsigned stack = StackSizeOf(thread);
    EXPECT_EQ(stack, 256u * 1024);
    for (int i = 0; i < 40 && ran == 0; ++i) faos_Sleep(50);
    EXPECT_NE(ran, 0);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            (void)faos_StartThread(
                [](void*) -> void* {
                    Recurse(400);
                    return nullptr;
                },
                nullptr, 256 * 1024);
            faos_Sleep(100);
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// Stacks of ended threads are given back: many short threads in a row.
TEST(FaosThread, ManyShortThreads) {
    int ran = 0;
    for (int i = 0; i < 100; ++i) {
        PthThread thread([&] { ++ran; });
        ASSERT_TRUE(thread.Join());
    }
    EXPECT_EQ(ran, 100);
}

TEST(FaosSleep, ZeroDoesNotYieldAndStepsAre50ms) {
    bool ran = false;
    PthThread other([&] { ran = true; });
    faos_Sleep(0);
    EXPECT_FALSE(ran);
    auto start = Clock::now();
    faos_Sleep(120);  // three steps
    EXPECT_GE(MsSince(start), 150);
    EXPECT_TRUE(ran);
    EXPECT_EQ(FsaPHSleep(0), FSA_STS_SUCCESS);
}

}  // namespace

namespace {

long long NowUs() { return faos_MonotonicUs(); }

}  // namespace

// Idle waits end on marks of the monotonic clock: a mark is a multiple of its
// step, at least half a step ahead and less than one and a half steps
// ahead, so that waits of different steps (50 ms and 100 ms) meet on the
// same marks. (Bounded by the clock read before and after, whatever the
// time taken between.)
TEST(FaosClockMarks, MarksAreMultiplesOfTheStepHalfAStepToAStepAndAHalfAhead) {
    for (unsigned step : {50u, 100u, 1u, 1000u}) {
        const long long stepUs = static_cast<long long>(step) * 1000;
        const long long before = NowUs();
        const long long mark = faos_NextClockMarkUs(step);
        const long long after = NowUs();
        EXPECT_EQ(mark % stepUs, 0) << step;
        EXPECT_GE(mark, before + stepUs / 2) << step;
        EXPECT_LT(mark, after + stepUs + stepUs / 2) << step;
    }
    // A mark of the 100 ms clock is a mark of the 50 ms clock.
    EXPECT_EQ(faos_NextClockMarkUs(100) % 50000, 0);
}

// A nap to a mark lets the other threads run and ends at or after it.
TEST(FaosClockMarks, NapUntilAMarkEndsAtOrAfterItWhileOthersRun) {
    ASSERT_TRUE(faos_InitThreads());
    int ran = 0;
    unsigned long other = faos_CreateThread(
        [](void* arg) -> void* {
            ++*static_cast<int*>(arg);
            return nullptr;
        },
        &ran);
    (void)other;
    const long long mark = faos_NextClockMarkUs(50);
    faos_NapUntilUs(mark);
    EXPECT_GE(NowUs(), mark);
    EXPECT_EQ(ran, 1);
    // A mark already passed returns at once.
    faos_NapUntilUs(NowUs() - 1000);
}

// --- idle waits and their stand-in ---------------------------------------------------

namespace {

// A pipe for one test, closed at the end.
struct TestPipe {
    int fds[2] = {-1, -1};
    TestPipe() { EXPECT_EQ(pipe(fds), 0); }
    ~TestPipe() {
        close(fds[0]);
        close(fds[1]);
    }
    void Put() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
};

// The work of a mark: counts its steps and answers as told.
struct CountedStep {
    static int steps;
    static bool needsThread;
    static bool Step() {
        ++steps;
        return !needsThread;
    }
};
int CountedStep::steps = 0;
bool CountedStep::needsThread = false;
const FAOS_MARK_STEP kCountedStep{CountedStep::Step};

// A thread napping to a mark with kCountedStep as its work.
struct MarkNapper {
    long long mark = 0;
    bool returned = false;
    bool stepped = false;
    long long returnedAtUs = 0;
    PthThread thread;
    explicit MarkNapper(long long markUs)
        : mark(markUs), thread([this] {
              stepped = faos_NapToMarkWithStandIn(mark, &kCountedStep);
              returnedAtUs = NowUs();
              returned = true;
          }) {
        pth_yield(nullptr);  // the napper begins its nap
    }
};

}  // namespace

// While the only other thread naps to its mark, a thread waiting idle does
// the nap's work at that mark and at the later ones in its place, and the
// napper sleeps on.
TEST(FaosIdleWait, AWaitingThreadDoesAMarkNapsStepsWhileTheNapperSleepsOn) {
    ASSERT_TRUE(faos_InitThreads());
    CountedStep::steps = 0;
    CountedStep::needsThread = false;
    MarkNapper napper(faos_NextClockMarkUs(50));
    EXPECT_EQ(faos_IdleWait(nullptr, 0, napper.mark + 120000), 0);
    EXPECT_GE(NowUs(), napper.mark + 120000);
    EXPECT_GE(CountedStep::steps, 2);  // marks + 0 ms and + 50 ms at least
    EXPECT_FALSE(napper.returned);
    // The scheduler runs (the join yields) while the napper's timer still
    // holds a mark the stand-in stepped: the napper sleeps on to the mark
    // the stand-in left it at, after the wait's end.
    EXPECT_TRUE(napper.thread.Join());
    EXPECT_GE(napper.returnedAtUs, napper.mark + 150000);
    EXPECT_FALSE(napper.stepped);  // it woke at a later mark, to do its step itself
}

// A step that makes work for a thread ends the stand-in's view: the napper
// wakes, told that the step of its mark was done.
TEST(FaosIdleWait, AStepThatNeedsAThreadWakesTheNapperToldItWasDone) {
    ASSERT_TRUE(faos_InitThreads());
    CountedStep::steps = 0;
    CountedStep::needsThread = true;
    MarkNapper napper(faos_NextClockMarkUs(50));
    EXPECT_EQ(faos_IdleWait(nullptr, 0, napper.mark + 120000), 0);
    EXPECT_TRUE(napper.thread.Join());
    EXPECT_EQ(CountedStep::steps, 1);
    EXPECT_TRUE(napper.stepped);
}

// What another thread waits for ends an idle wait's standing in: a thread
// the layer does not know (a nap of Pth's own), a known wait's descriptor,
// a known wait's flag. Each other thread then puts a byte in the waiting
// thread's pipe; a stand-in that waited on would see its whole deadline
// pass instead.
TEST(FaosIdleWait, WhatAnotherThreadWaitsForEndsTheStandIn) {
    ASSERT_TRUE(faos_InitThreads());
    struct Case {
        const char* name;
        std::function<void(TestPipe& other, TestPipe& mine, bool& waiting)> otherThread;
        std::function<void(TestPipe& other)> beforeWait;
    };
    static bool flag;
    static pth_cond_t cond;
    static pth_mutex_t mutex;
    pth_cond_init(&cond);
    pth_mutex_init(&mutex);
    const Case cases[] = {
        {"an unknown nap",
         [](TestPipe&, TestPipe& mine, bool& waiting) {
             waiting = true;
             pth_nap(pth_time(0, 20000));
             mine.Put();
         },
         [](TestPipe&) {}},
        {"a known descriptor",
         [](TestPipe& other, TestPipe& mine, bool& waiting) {
             pollfd p{other.fds[0], POLLIN, 0};
             waiting = true;
             EXPECT_EQ(faos_IdleWait(&p, 1, -1), 1);
             mine.Put();
         },
         [](TestPipe& other) { other.Put(); }},
        {"a known flag",
         [](TestPipe&, TestPipe& mine, bool& waiting) {
             FAOS_KNOWN_WAIT wait;
             wait.satisfied = [](void*) { return flag; };
             pth_mutex_acquire(&mutex, FALSE, nullptr);
             faos_BeginKnownWait(&wait);
             waiting = true;
             while (!flag) pth_cond_await(&cond, &mutex, nullptr);
             faos_EndKnownWait(&wait);
             pth_mutex_release(&mutex);
             mine.Put();
         },
         [](TestPipe&) {
             flag = true;
             pth_cond_notify(&cond, TRUE);
         }},
    };
    for (const Case& c : cases) {
        flag = false;
        TestPipe other, mine;
        bool waiting = false;
        PthThread thread([&] { c.otherThread(other, mine, waiting); });
        while (!waiting) pth_yield(nullptr);
        c.beforeWait(other);
        pollfd p{mine.fds[0], POLLIN, 0};
        const long long limit = NowUs() + 20000000;
        EXPECT_EQ(faos_IdleWait(&p, 1, limit), 1) << c.name;
        EXPECT_LT(NowUs(), limit) << c.name;
        EXPECT_TRUE(thread.Join()) << c.name;
    }
}

// Alone, an idle wait ends at its deadline or when its descriptor is ready,
// with that descriptor's revents.
TEST(FaosIdleWait, AloneItEndsAtItsDeadlineOrWithItsDescriptor) {
    ASSERT_TRUE(faos_InitThreads());
    TestPipe a, b;
    pollfd p[2] = {{a.fds[0], POLLIN, 0}, {b.fds[0], POLLIN, 0}};
    const long long deadline = NowUs() + 30000;
    EXPECT_EQ(faos_IdleWait(p, 2, deadline), 0);
    EXPECT_GE(NowUs(), deadline);
    b.Put();
    EXPECT_EQ(faos_IdleWait(p, 2, NowUs() + 20000000), 1);
    EXPECT_EQ(p[0].revents, 0);
    EXPECT_EQ(p[1].revents, POLLIN);
    // A deadline already passed returns at once.
    EXPECT_EQ(faos_IdleWait(nullptr, 0, NowUs() - 1000), 0);
}

#include <poll.h>
#include <sys/socket.h>

namespace {

// Whether the entry the watch gives for fd shows the events at once.
bool Shows(FAOS_FD_WATCH* watch, int fd, short events) {
    pollfd entry{};
    faos_WatchedPollFd(watch, fd, events, &entry);
    return poll(&entry, 1, 0) == 1;
}

}  // namespace

// A descriptor waited for through the watch shows what the descriptor
// itself shows: when the events wanted change, and after it was closed and
// its number taken by another (within the uses between two checks).
TEST(FaosFdWatch, ShowsTheDescriptorAsItIsThroughNewEventsCloseAndReuse) {
    FAOS_FD_WATCH watch;
    int a[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
    EXPECT_FALSE(Shows(&watch, a[0], POLLIN));
    EXPECT_TRUE(Shows(&watch, a[0], POLLOUT));
    EXPECT_FALSE(Shows(&watch, a[0], POLLIN));
    ASSERT_EQ(write(a[1], "x", 1), 1);
    EXPECT_TRUE(Shows(&watch, a[0], POLLIN));

    // The number is taken by a new pair with input: the watch, made for the
    // old one, shows it within the uses between two checks.
    const int number = a[0];
    close(a[0]);
    close(a[1]);
    int b[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
    ASSERT_EQ(b[0], number);
    ASSERT_EQ(write(b[1], "y", 1), 1);
    bool seen = false;
    for (int use = 0; use < 60 && !seen; ++use) seen = Shows(&watch, number, POLLIN);
    EXPECT_TRUE(seen);

    // Forgotten, a watch starts again at once.
    faos_ForgetWatch(&watch);
    EXPECT_TRUE(Shows(&watch, b[0], POLLIN));
    faos_ForgetWatch(&watch);
    close(b[0]);
    close(b[1]);
}

// A pipe read to its end and closed, and a new pipe at its number with input
// waiting (a reader fed one pipe after another): the first use shows the new
// pipe's input, not only a later check.
TEST(FaosFdWatch, ShowsANewPipeAtAClosedOnesNumberAtItsFirstUse) {
    FAOS_FD_WATCH watch;
    int a[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(write(a[1], "x", 1), 1);
    close(a[1]);
    EXPECT_TRUE(Shows(&watch, a[0], POLLIN));
    char c = 0;
    ASSERT_EQ(read(a[0], &c, 1), 1);
    EXPECT_TRUE(Shows(&watch, a[0], POLLIN));  // the end of input
    ASSERT_EQ(read(a[0], &c, 1), 0);
    const int number = a[0];
    close(a[0]);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        int b[2];
        ASSERT_EQ(pipe(b), 0);
        ASSERT_EQ(b[0], number);
        EXPECT_FALSE(Shows(&watch, b[0], POLLIN));
        ASSERT_EQ(write(b[1], "y", 1), 1);
        EXPECT_TRUE(Shows(&watch, b[0], POLLIN));
        close(b[1]);
        close(b[0]);
    }
    faos_ForgetWatch(&watch);
}
