// The timers behind the thread layer's timed waits are kept for the next
// wait: a timer that an earlier wait left armed, or that went off while no
// wait held it, never ends a later wait early; waits of many threads leave
// no more descriptors open than the few kept; and a wait with no descriptor
// to be had still lasts its length.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pth.h>
#include <poll.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fsa/unix/faos.h"
#include "threads_support.h"

using vyx_test::PthThread;

namespace {

long long NowUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The descriptors the process has open.
int OpenDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    closedir(dir);
    return count - 1;  // the directory's own
}

struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
};

// A timed wait of the layer: how long it was asked to last (ms) and what it
// returns when that time passes with nothing else happening.
struct TimedWait {
    const char* name;
    std::function<int(unsigned ms)> wait;
    int whenTimeIsUp;
};

const std::vector<TimedWait>& TimedWaits() {
    static const std::vector<TimedWait> waits = {
        {"nap",
         [](unsigned ms) {
             faos_NapUs(static_cast<long long>(ms) * 1000);
             return 0;
         },
         0},
        {"nap to a time",
         [](unsigned ms) {
             faos_NapUntilUs(NowUs() + static_cast<long long>(ms) * 1000);
             return 0;
         },
         0},
        {"poll of a quiet pipe",
         [](unsigned ms) {
             Pipe quiet;
             pollfd p{quiet.fds[0], POLLIN, 0};
             return faos_PollMs(&p, 1, static_cast<int>(ms));
         },
         0},
        {"semaphore",
         [](unsigned ms) {
             void* sema = faos_CreateSemaphore();
             const int rc = faos_WaitForSemaphore(sema, static_cast<int>(ms));
             EXPECT_EQ(faos_DestroySemaphore(sema), 1);
             return rc;
         },
         0},
    };
    return waits;
}

// How the waits before left the timers they give back.
struct Leftover {
    const char* name;
    // Makes the waits; the timers are back in the pool when it returns.
    std::function<void()> make;
};

// Semaphore waits of `threads` threads at once, each of a 40 ms time-out:
// ended early by a post, or left to time out; then, with sleepPast, the
// process sleeps past every time-out, so that each timer given back still
// armed goes off while no wait holds it (without, a timer given back is
// still armed for a time before the next wait's end).
void WaitsOfThreads(unsigned threads, bool timeOut, bool sleepPast = true) {
    void* sema = faos_CreateSemaphore();
    std::vector<std::unique_ptr<PthThread>> waiting;
    unsigned started = 0;
    for (unsigned i = 0; i < threads; ++i)
        waiting.push_back(std::make_unique<PthThread>([&] {
            ++started;
            (void)faos_WaitForSemaphore(sema, 40);
        }));
    while (started < threads) pth_yield(nullptr);
    if (!timeOut) {
        EXPECT_EQ(faos_SetSemaphore(sema), 1);
    }
    for (auto& t : waiting) EXPECT_TRUE(t->Join());
    EXPECT_EQ(faos_DestroySemaphore(sema), 1);
    // Blocks the whole process: every 40 ms time-out passes meanwhile.
    if (sleepPast) usleep(100000);
}

const Leftover kLeftovers[] = {
    {"a wait ended early by its post, its timer armed", [] { WaitsOfThreads(1, false, false); }},
    {"a wait ended early by its post, its timer gone off since", [] { WaitsOfThreads(1, false); }},
    {"waits of more threads than the pool keeps, ended early", [] { WaitsOfThreads(FAOS_POOLED_TIMERS + 2, false); }},
    {"a wait that timed out, its timer gone off", [] { WaitsOfThreads(1, true); }},
    {"waits of more threads than the pool keeps, timed out", [] { WaitsOfThreads(FAOS_POOLED_TIMERS + 2, true); }},
    {"a wait whose deadline had passed",
     [] {
         void* sema = faos_CreateSemaphore();
         EXPECT_EQ(faos_WaitForSemaphore(sema, 0), 0);
         EXPECT_EQ(faos_DestroySemaphore(sema), 1);
     }},
};

class TimerLeftByEarlierWaits : public ::testing::TestWithParam<Leftover> {};

}  // namespace

// Each kind of timed wait, right after waits that left their timers in
// every state, lasts its whole length and returns what a time-out returns.
TEST_P(TimerLeftByEarlierWaits, NeverEndsALaterWaitEarly) {
    ASSERT_TRUE(faos_InitThreads());
    constexpr unsigned kWaitMs = 150;
    for (const TimedWait& w : TimedWaits()) {
        GetParam().make();
        const long long start = NowUs();
        const int rc = w.wait(kWaitMs);
        const long long waited = NowUs() - start;
        EXPECT_EQ(rc, w.whenTimeIsUp) << w.name;
        EXPECT_GE(waited, kWaitMs * 1000LL) << w.name << ": ended early";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, TimerLeftByEarlierWaits, ::testing::ValuesIn(kLeftovers),
                         [](const ::testing::TestParamInfo<Leftover>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// A thousand timed waits, of every kind, in eight threads at once: while
// they run, no more timers are open than the threads hold and the pool
// keeps; once the threads have ended, no more than the pool keeps; and a
// second thousand leaves the count where the first did.
TEST(WaitTimers, ManyWaitsOfManyThreadsKeepABoundedPool) {
    ASSERT_TRUE(faos_InitThreads());
    constexpr unsigned kThreads = 8;
    constexpr unsigned kWaitsEach = 125;
    const int before = OpenDescriptors();
    ASSERT_GT(before, 0);
    const int outsidePool = before - static_cast<int>(faos_PooledTimerCount());
    void* sema = faos_CreateSemaphore();
    auto round = [&]() {
        int most = 0;
        std::vector<std::unique_ptr<PthThread>> threads;
        for (unsigned t = 0; t < kThreads; ++t)
            threads.push_back(std::make_unique<PthThread>([&, t] {
                Pipe quiet;  // two descriptors of this thread's own
                pollfd p{quiet.fds[0], POLLIN, 0};
                for (unsigned i = 0; i < kWaitsEach; ++i) {
                    switch ((i + t) % 5) {
                        case 0: faos_NapUs(1000); break;
                        case 1: EXPECT_EQ(faos_PollMs(&p, 1, 1), 0); break;
                        case 2: (void)faos_WaitForSemaphore(sema, 1); break;
                        case 3: (void)faos_WaitForSemaphore(sema, 0); break;
                        default: faos_NapUntilUs(faos_NextClockMarkUs(1)); break;
                    }
                    // Now and then a post ends the semaphore waits under way early.
                    if (i % 7 == 0) {
                        EXPECT_EQ(faos_SetSemaphore(sema), 1);
                    }
                    const int open = OpenDescriptors() - 2 * static_cast<int>(kThreads);
                    if (open > most) most = open;
                }
            }));
        for (auto& t : threads) EXPECT_TRUE(t->Join(60000));
        return most;
    };
    const int mostFirst = round();
    const int afterFirst = OpenDescriptors();
    EXPECT_LE(mostFirst, before + static_cast<int>(kThreads + FAOS_POOLED_TIMERS));
    EXPECT_LE(afterFirst, before + static_cast<int>(FAOS_POOLED_TIMERS));
    // Every timer made for these waits was closed or is in the pool.
    EXPECT_LE(faos_PooledTimerCount(), FAOS_POOLED_TIMERS);
    EXPECT_EQ(afterFirst - static_cast<int>(faos_PooledTimerCount()), outsidePool);
    (void)round();
    EXPECT_EQ(OpenDescriptors(), afterFirst);
    EXPECT_EQ(faos_DestroySemaphore(sema), 1);
}

// With no descriptor to be had (the process at its limit), a wait that
// finds the pool empty waits on Pth's own time and still lasts its length.
TEST(WaitTimers, WithNoDescriptorToBeHadAWaitStillLastsItsLength) {
    ASSERT_TRUE(faos_InitThreads());
    // Hold every pooled timer in waits of other threads, so that the
    // waits below must make a timer of their own.
    void* sema = faos_CreateSemaphore();
    constexpr unsigned kHolders = FAOS_POOLED_TIMERS + 1;
    unsigned started = 0;
    std::vector<std::unique_ptr<PthThread>> holders;
    for (unsigned i = 0; i < kHolders; ++i)
        holders.push_back(std::make_unique<PthThread>([&] {
            ++started;
            (void)faos_WaitForSemaphore(sema, 60000);
        }));
    while (started < kHolders) pth_yield(nullptr);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    // No descriptor number is free below the limit.
    // The lowest free number becomes the limit: none is free below it.
    const int lowestFree = dup(STDERR_FILENO);
    ASSERT_GE(lowestFree, 0);
    close(lowestFree);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const int probe = dup(STDERR_FILENO);
    EXPECT_LT(probe, 0);
    if (probe >= 0) close(probe);
    for (const TimedWait& w : TimedWaits()) {
        if (std::string(w.name) == "poll of a quiet pipe") continue;  // it needs a pipe
        const long long start = NowUs();
        const int rc = w.wait(150);
        const long long waited = NowUs() - start;
        EXPECT_EQ(rc, w.whenTimeIsUp) << w.name;
        EXPECT_GE(waited, 150000) << w.name << ": ended early";
        EXPECT_LT(waited, 10000000) << w.name;
    }
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(faos_SetSemaphore(sema), 1);
    for (auto& t : holders) EXPECT_TRUE(t->Join());
    EXPECT_EQ(faos_DestroySemaphore(sema), 1);
}
