// Runs one wait of the library's thread layer while the program's time of
// day is stepped, and tells how long the wait took. Run under the clock
// shift preload (tests/support/clock_shift_preload.c):
//
//   clock_step_prog KIND SECONDS
//
// writes to $VYX_TEST_CLOCK_SHIFT_FILE a step of SECONDS (negative: back)
// that holds from 200 ms after the wait begins, so that the step comes while
// the wait is under way, then waits and prints
//
//   waited MS result R wall MS steps N
//
// waited: the wait's length on the monotonic clock; result: what the wait
// returned; wall: how far the time of day moved beyond that (the step the
// program saw); steps: the steps of a mark nap done from 100 ms after the
// clock was stepped (KIND ticker). Exit status 2 for a bad use.
//
// Beside every wait but the idle ones (idle, ticker) another thread reads a
// pipe that is written every 20 ms, as a busy program's threads wake for
// their descriptors: the scheduler then looks at the waits' ends at every
// such wake, not only when its own time-out passes.
#include <poll.h>
#include <pth.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "fsa/unix/faos.h"

namespace {

constexpr long long kStepAfterUs = 200000;

long long HostMonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long long TimeOfDayUs() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_usec;
}

bool WriteStep(long long seconds, long long fromUs) {
    const char* path = getenv("VYX_TEST_CLOCK_SHIFT_FILE");
    if (path == nullptr) return false;
    const std::string part = std::string(path) + ".new";
    FILE* f = fopen(part.c_str(), "w");
    if (f == nullptr) return false;
    const bool written = fprintf(f, "%lld %lld\n", seconds, fromUs) > 0;
    return fclose(f) == 0 && written && rename(part.c_str(), path) == 0;
}

// The mark nap of KIND ticker: the steps done once the clock was stepped.
long long g_countFromUs = 0;
int g_steps = 0;
bool CountStep() {
    if (HostMonotonicUs() >= g_countFromUs) ++g_steps;
    return true;
}
const FAOS_MARK_STEP kCountedStep{CountStep};

void* Ticker(void*) {
    for (;;) {
        if (!faos_NapToMarkWithStandIn(faos_NextClockMarkUs(50), &kCountedStep)) (void)CountStep();
    }
    return nullptr;
}

// The activity: a thread of the scheduler reads what a thread of the
// system writes every 20 ms. (The reader waits on what the layer does not
// know of: idle waits then go through the scheduler.)
int g_activity[2] = {-1, -1};
void* Reader(void*) {
    char bytes[64];
    for (;;)
        if (pth_read(g_activity[0], bytes, sizeof bytes) <= 0) return nullptr;
}
void Feed() {
    for (;;) {
        if (write(g_activity[1], "x", 1) != 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !faos_InitThreads()) return 2;
    const std::string kind = argv[1];
    const long long seconds = atoll(argv[2]);
    void* sema = faos_CreateSemaphore();
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return 2;
    if (kind == "ticker") {
        if (faos_StartThread(Ticker, nullptr, 0) == 0) return 2;
    } else if (kind != "idle") {
        if (pipe(g_activity) != 0 || faos_StartThread(Reader, nullptr, 0) == 0) return 2;
        std::thread(Feed).detach();
    }
    pth_yield(nullptr);  // the other thread begins its wait

    const long long monoBefore = HostMonotonicUs();
    const long long wallBefore = TimeOfDayUs();
    g_countFromUs = monoBefore + kStepAfterUs + 100000;
    if (!WriteStep(seconds, monoBefore + kStepAfterUs)) return 2;
    int result = -1;
    if (kind == "sleep") {
        faos_Sleep(1000);
        result = 0;
    } else if (kind == "nap") {
        faos_NapUs(1000000);
        result = 0;
    } else if (kind == "mark") {
        faos_NapUntilUs(faos_NextClockMarkUs(1000));
        result = 0;
    } else if (kind == "semaphore") {
        result = faos_WaitForSemaphore(sema, 1000);
    } else if (kind == "idle" || kind == "idle-beside-activity") {
        result = faos_IdleWait(nullptr, 0, faos_NextClockMarkUs(1000));
    } else if (kind == "poll") {
        pollfd p{pipeFds[0], POLLIN, 0};
        result = faos_PollMs(&p, 1, 1000);
    } else if (kind == "ticker") {
        result = faos_IdleWait(nullptr, 0, faos_NextClockMarkUs(1000) + 500000);
    } else {
        return 2;
    }
    const long long monoAfter = HostMonotonicUs();
    const long long wallAfter = TimeOfDayUs();
    printf("waited %lld result %d wall %lld steps %d\n", (monoAfter - monoBefore) / 1000, result,
           ((wallAfter - wallBefore) - (monoAfter - monoBefore)) / 1000, g_steps);
    fflush(stdout);
    _exit(0);
}
