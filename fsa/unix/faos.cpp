// Mutexes, semaphores, threads and sleeping on native GNU Pth.
//
// Every thread of the process is a cooperative Pth thread, so no wait here
// may block the process: waits yield and nap (a nap suspends only the
// caller) or wait on Pth objects, which also suspend only the caller. Every
// nap and time-out ends on the monotonic clock, never on the time of day.
#include "fsa/unix/faos.h"

#include <poll.h>
#include <pth.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#else
#define VALGRIND_STACK_REGISTER(start, end) 0u
#define VALGRIND_STACK_DEREGISTER(id) ((void)(id))
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <new>
#include <vector>

#include "fsa/core/status.h"
#include "fsa/unix/faos_handles.h"
#include "fsa/unix/trace.h"
#include "fsa_threads.h"

namespace {

constexpr unsigned kPollStepMs = 50;
constexpr unsigned kDefaultMutexWaitLimitMs = 120000;
constexpr uint32_t kIdWrap = 10000;
constexpr unsigned kThreadStackSize = 0x10000;
constexpr FSA_STATUS kStatusFailed = 6;  // a wrapped call reported failure

uint32_t nGlobalMutexCount = 0;
uint32_t nGlobalSemaCount = 0;
unsigned mutexWaitLimitMs = kDefaultMutexWaitLimitMs;
unsigned sleepPercent = 100;
bool pthStarted = false;

uint32_t NextId(uint32_t& counter) {
    uint32_t id = counter++;
    if (counter >= kIdWrap) counter = 0;
    return id;
}

// One poll step: let the other threads run, then nap for 50 ms.
void PollStep() {
    pth_yield(nullptr);
    faos_NapUs(kPollStepMs * 1000);
}

}  // namespace

bool faos_InitThreads() {
    if (pthStarted) return true;
    // pth_init fails with EPERM when the program already started Pth itself.
    if (pth_init() || errno == EPERM) pthStarted = true;
    return pthStarted;
}

unsigned faos_SetMutexWaitLimitForTest(unsigned ms) {
    unsigned previous = mutexWaitLimitMs;
    mutexWaitLimitMs = ms == 0 ? kDefaultMutexWaitLimitMs : ms;
    return previous;
}

// --- mutexes -------------------------------------------------------------------

CMutexHandle::CMutexHandle(const char* mutexName)
    : id(NextId(nGlobalMutexCount)), name(mutexName ? mutexName : ""), mutex(), locked(0), lockCount(0),
      owner(nullptr) {}

void* faos_CreateMutex(const char* name) {
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    auto* handle = new (std::nothrow) CMutexHandle(name);
    if (handle == nullptr) FsaThrowStatus(FSA_STS_UX_MUTEX_CREATE);
    if (!pth_mutex_init(&handle->mutex)) {
        delete handle;
        FsaThrowStatus(FSA_STS_UX_MUTEX_CREATE);
    }
    return handle;
}

int faos_WaitForAndGetMutex(void* mutex) {
    auto* handle = static_cast<CMutexHandle*>(mutex);
    if (handle == nullptr) FsaThrowStatus(FSA_STS_UX_MUTEX_GET_LOCK);
    pth_t self = pth_self();
    if (handle->owner == self && handle->lockCount > 0) {
        ++handle->lockCount;
        return 1;
    }
    // Try, and between tries yield and nap, for at most the wait limit.
    bool acquired = pth_mutex_acquire(&handle->mutex, TRUE, nullptr);
    if (!acquired)
        FsaUxDbgFilePrintf(FAUX_MOD_MUTEX, 3, "-- faos_WaitForAndGetMutex: (MUTEX=%u:%s), %s\n", handle->id,
                           handle->name.c_str(),
                           handle->locked ? "mutex is already locked, waiting to lock"
                                          : "mutex is not locked, waiting to lock");
    for (unsigned waited = 0; !acquired && waited < mutexWaitLimitMs; waited += kPollStepMs) {
        faos_SwitchThread();
        acquired = pth_mutex_acquire(&handle->mutex, TRUE, nullptr);
    }
    if (!acquired) FsaThrowStatus(FSA_STS_UX_MUTEX_GET_LOCK);
    handle->locked = 1;
    handle->lockCount = 1;
    handle->owner = self;
    return 1;
}

int faos_ReleaseMutex(void* mutex) {
    auto* handle = static_cast<CMutexHandle*>(mutex);
    if (handle == nullptr) return 0;
    if (handle->owner != pth_self() || handle->lockCount == 0) {
        FsaUxDbgFilePrintf(FAUX_MOD_MUTEX, 2, "-- faos_ReleaseMutex: (MUTEX=%u:%s), %s\n", handle->id,
                           handle->name.c_str(),
                           handle->lockCount > 0 ? "MutexIsLocked by someone other than current thread"
                                                 : "unlock an unlocked mutex, should not happen");
        return 0;
    }
    if (handle->lockCount != 1) {
        --handle->lockCount;
        return 1;
    }
    if (!pth_mutex_release(&handle->mutex)) FsaThrowStatus(FSA_STS_UX_MUTEX_RELEASE);
    handle->owner = nullptr;
    handle->lockCount = 0;
    handle->locked = 0;
    return 1;
}

int faos_DestroyMutex(void* mutex) {
    auto* handle = static_cast<CMutexHandle*>(mutex);
    if (handle == nullptr) return 0;
    if (handle->lockCount > 0) {
        // A held Pth mutex is linked into its owner's list of held mutexes:
        // freeing it under another thread would corrupt that list.
        if (handle->owner != pth_self()) FsaThrowStatus(FSA_STS_UX_MUTEX_DESTROY);
        if (!pth_mutex_release(&handle->mutex)) FsaThrowStatus(FSA_STS_UX_MUTEX_DESTROY);
    }
    delete handle;
    return 1;
}

int faux_locked(void* mutex) {
    auto* handle = static_cast<CMutexHandle*>(mutex);
    if (handle == nullptr) return 0;
    if (handle->owner != nullptr && handle->lockCount > 0) return 1;
    if (pth_mutex_acquire(&handle->mutex, TRUE, nullptr)) {
        pth_mutex_release(&handle->mutex);
        return 0;
    }
    return errno == EBUSY ? 1 : 0;
}

// --- semaphores ------------------------------------------------------------------

CSemaHandle::CSemaHandle()
    : id(NextId(nGlobalSemaCount)), cond(), mutex(), pending(0), waiters(0), generation(0) {}

void* faos_CreateSemaphore() {
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    auto* sema = new (std::nothrow) CSemaHandle();
    if (sema == nullptr) FsaThrowStatus(FSA_STS_UX_SEMA_CREATE);
    if (!pth_cond_init(&sema->cond)) {
        delete sema;
        FsaThrowStatus(FSA_STS_UX_SEMA_CREATE);
    }
    pth_mutex_init(&sema->mutex);  // cannot fail for an object in memory
    return sema;
}

int faos_WaitForSemaphore(void* semaphore, int timeout) {
    auto* sema = static_cast<CSemaHandle*>(semaphore);
    if (sema == nullptr) return 0;
    // A blocking acquire suspends only this thread; the poster holds the
    // mutex only for a moment.
    if (!pth_mutex_acquire(&sema->mutex, FALSE, nullptr)) return 0;
    int result = 1;
    if (sema->pending) {
        sema->pending = 0;
    } else {
        const uint64_t generation = sema->generation;
        FAOS_DEADLINE_EVENT end(timeout >= 0 ? faos_MonotonicUs() + static_cast<long long>(timeout) * 1000 : -1);
        pth_event_t deadline = end.event();
        ++sema->waiters;
        while (sema->generation == generation) {
            bool awaited = pth_cond_await(&sema->cond, &sema->mutex, deadline);
            if (sema->generation != generation) break;
            if ((deadline != nullptr && pth_event_status(deadline) == PTH_STATUS_OCCURRED) ||
                (!awaited && errno != EINTR)) {
                result = 0;
                break;
            }
        }
        --sema->waiters;
    }
    pth_mutex_release(&sema->mutex);
    return result;
}

int faos_SetSemaphore(void* semaphore) {
    auto* sema = static_cast<CSemaHandle*>(semaphore);
    if (sema == nullptr) FsaThrowStatus(FSA_STS_UX_SEMA_POST);
    pth_yield(nullptr);
    pth_mutex_acquire(&sema->mutex, FALSE, nullptr);
    bool posted = true;
    if (sema->waiters > 0) {
        ++sema->generation;
        posted = pth_cond_notify(&sema->cond, TRUE);
    } else {
        sema->pending = 1;
    }
    pth_mutex_release(&sema->mutex);
    if (!posted) FsaThrowStatus(FSA_STS_UX_SEMA_POST);
    pth_yield(nullptr);
    return 1;
}

int faos_ResetSemaphore(void* semaphore) {
    auto* sema = static_cast<CSemaHandle*>(semaphore);
    if (sema == nullptr) return 1;
    FsaUxDbgFilePrintf(FAUX_MOD_SEMA, 3, "-- faos_ResetSemaphore: (SEMA=%u)\n", sema->id);
    sema->pending = 0;
    return 1;
}

int faos_DestroySemaphore(void* semaphore) {
    auto* sema = static_cast<CSemaHandle*>(semaphore);
    if (sema == nullptr) return 1;
    if (sema->waiters > 0) return 0;  // freeing it would pull it from under the waiters
    delete sema;
    return 1;
}

// --- threads and waiting ------------------------------------------------------------

namespace {

// Thread stacks are mapped here, below each a page that may not be touched,
// so that a thread running off its stack faults at once instead of writing
// over other memory. A stack is unmapped by a later thread creation once its
// thread has ended (a thread cannot unmap the stack it runs on). Stacks are
// also announced to valgrind, which then follows the switches between them.
struct ThreadStack {
    char* region = nullptr;
    size_t regionSize = 0;
    unsigned valgrindId = 0;
    bool finished = false;
    FAOS_THREAD_START start = nullptr;
    void* argument = nullptr;
    ThreadStack* next = nullptr;
};

ThreadStack* threadStacks = nullptr;

void ReapFinishedStacks() {
    for (ThreadStack** link = &threadStacks; *link != nullptr;) {
        ThreadStack* stack = *link;
        if (!stack->finished) {
            link = &stack->next;
            continue;
        }
        *link = stack->next;
        VALGRIND_STACK_DEREGISTER(stack->valgrindId);
        munmap(stack->region, stack->regionSize);
        delete stack;
    }
}

void MarkStackFinished(void* stack) { static_cast<ThreadStack*>(stack)->finished = true; }

void* ThreadStart(void* argument) {
    auto* stack = static_cast<ThreadStack*>(argument);
    // Runs when the thread ends, by returning or by pth_exit.
    pth_cleanup_push(MarkStackFinished, stack);
    return stack->start(stack->argument);
}

ThreadStack* NewThreadStack(FAOS_THREAD_START start, void* argument, size_t size) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto* stack = new (std::nothrow) ThreadStack;
    if (stack == nullptr) return nullptr;
    stack->regionSize = page + size;
    void* region = mmap(nullptr, stack->regionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED) {
        delete stack;
        return nullptr;
    }
    stack->region = static_cast<char*>(region);
    mprotect(stack->region, page, PROT_NONE);
    stack->valgrindId = VALGRIND_STACK_REGISTER(stack->region + page, stack->region + stack->regionSize);
    stack->start = start;
    stack->argument = argument;
    return stack;
}

void FreeThreadStack(ThreadStack* stack) {
    VALGRIND_STACK_DEREGISTER(stack->valgrindId);
    munmap(stack->region, stack->regionSize);
    delete stack;
}

}  // namespace

unsigned long faos_StartThread(FAOS_THREAD_START start, void* argument, unsigned stackSize) {
    if (!faos_InitThreads()) return 0;
    ReapFinishedStacks();
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = (std::max<size_t>(stackSize, kThreadStackSize) + page - 1) / page * page;
    ThreadStack* stack = NewThreadStack(start, argument, size);
    if (stack == nullptr) return 0;
    pth_attr_t attr = pth_attr_new();
    if (attr == nullptr) {
        FreeThreadStack(stack);
        return 0;
    }
    const size_t guard = stack->regionSize - size;
    pth_attr_set(attr, PTH_ATTR_STACK_SIZE, static_cast<unsigned>(size));
    pth_attr_set(attr, PTH_ATTR_STACK_ADDR, stack->region + guard);
    // Nobody joins these threads: let Pth reclaim them when they end.
    pth_attr_set(attr, PTH_ATTR_JOINABLE, FALSE);
    pth_t thread = pth_spawn(attr, ThreadStart, stack);
    pth_attr_destroy(attr);
    if (thread == nullptr) {
        FreeThreadStack(stack);
        return 0;
    }
    stack->next = threadStacks;
    threadStacks = stack;
    return reinterpret_cast<unsigned long>(thread);
}

unsigned long faos_CreateThread(FAOS_THREAD_START start, void* argument) {
    const unsigned long thread = faos_StartThread(start, argument, kThreadStackSize);
    if (thread == 0) FsaThrowStatus(FSA_STS_UX_THREAD_CREATE);
    return thread;
}

unsigned long faos_CurrentThread() {
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    return reinterpret_cast<unsigned long>(pth_self());
}

void faos_SwitchThread() {
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    PollStep();
    FsaUxDispatchPendingSignals();
}

void faos_SleepWhole(unsigned ms) {
    if (ms == 0) return;
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    for (unsigned slept = 0; slept < ms; slept += kPollStepMs) faos_SwitchThread();
}

void faos_Sleep(unsigned ms) {
    if (ms == 0) return;
    const uint64_t scaled = static_cast<uint64_t>(ms) * sleepPercent / 100;
    faos_SleepWhole(scaled == 0 ? 1 : static_cast<unsigned>(std::min<uint64_t>(scaled, ~0u)));
}

unsigned faos_SetSleepPercentForTest(unsigned percent) {
    const unsigned old = sleepPercent;
    sleepPercent = percent == 0 ? 100 : percent;
    return old;
}

long long faos_MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

namespace {

// Timers of the monotonic clock (timerfd) for the waits of threads: a
// thread waits for its timer's descriptor to be readable through Pth's
// event. A wait takes a timer from a small pool and gives it back when it
// ends, so that a wait costs one system call (arming the timer) rather than
// making and closing one; the mark nap of the event ticker, which naps on
// from mark to mark, keeps its own.
struct MonotonicTimer {
    int fd = -1;
    pth_event_t event = nullptr;  // the descriptor readable
};

// A new timer; false when none can be had (a descriptor Pth's select
// cannot watch is no use either).
bool MakeTimer(MonotonicTimer* timer) {
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return false;
    pth_event_t event = fd < FD_SETSIZE ? pth_event(PTH_EVENT_FD | PTH_UNTIL_FD_READABLE, fd) : nullptr;
    if (event == nullptr) {
        close(fd);
        return false;
    }
    timer->fd = fd;
    timer->event = event;
    return true;
}

void DropTimer(const MonotonicTimer& timer) {
    pth_event_free(timer.event, PTH_FREE_THIS);
    close(timer.fd);
}

// Sets the timer to go off when the monotonic clock reaches deadlineUs (at
// once when that has passed); arming it again forgets an earlier expiry.
bool ArmTimer(int fd, long long deadlineUs) {
    itimerspec when{};
    // An absolute time of zero would disarm the timer: a past deadline is
    // its earliest time instead.
    const long long us = std::max(1LL, deadlineUs);
    when.it_value.tv_sec = static_cast<time_t>(us / 1000000);
    when.it_value.tv_nsec = static_cast<long>(us % 1000000) * 1000;
    return timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

// The timers no wait holds. Threads are cooperative and nothing here lets
// another run, so the pool needs no lock. A timer given back may still be
// armed and go off while it lies here: nothing waits on it, and the next
// wait's arming clears that expiry. Timers given back beyond the pool's
// room are closed, so waits of many threads at once leave no more than
// kPooledTimers descriptors behind.
constexpr unsigned kPooledTimers = FAOS_POOLED_TIMERS;
MonotonicTimer g_pooledTimers[kPooledTimers];
unsigned g_pooledCount = 0;

// A timer armed for deadlineUs, its event pending and in no ring: a pooled
// one, or a new one when the pool is empty. False when none can be had.
bool TakeTimer(MonotonicTimer* timer, long long deadlineUs) {
    while (g_pooledCount > 0) {
        *timer = g_pooledTimers[--g_pooledCount];
        // Made anew in place: pending (a wait that ended left it occurred)
        // and alone.
        pth_event(PTH_EVENT_FD | PTH_UNTIL_FD_READABLE | PTH_MODE_REUSE, timer->event, timer->fd);
        if (ArmTimer(timer->fd, deadlineUs)) return true;
        // A timer that cannot be armed may hold an old expiry: never used
        // again. Its number, which arms nothing now, is no longer taken for
        // ours either (something closed it behind the pool's back and the
        // number may stand for another file): forgotten, not closed.
        pth_event_free(timer->event, PTH_FREE_THIS);
    }
    if (!MakeTimer(timer)) return false;
    if (ArmTimer(timer->fd, deadlineUs)) return true;
    DropTimer(*timer);
    return false;
}

void GiveBackTimer(const MonotonicTimer& timer) {
    // Out of any ring a wait may have left it in.
    pth_event_isolate(timer.event);
    if (g_pooledCount < kPooledTimers) {
        g_pooledTimers[g_pooledCount++] = timer;
        return;
    }
    DropTimer(timer);
}

}  // namespace

unsigned faos_PooledTimerCount() { return g_pooledCount; }

FAOS_DEADLINE_EVENT::FAOS_DEADLINE_EVENT(long long deadlineUs) : deadlineUs_(deadlineUs) {
    if (deadlineUs < 0) return;
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    const long long left = deadlineUs - faos_MonotonicUs();
    if (left <= 0) {
        // Already passed: no timer to arm. A time event at a moment of the
        // time of day long gone occurs at once, whatever that clock does.
        event_ = pth_event(PTH_EVENT_TIME, pth_time(1, 0));
        return;
    }
    MonotonicTimer timer;
    if (TakeTimer(&timer, deadlineUs)) {
        timer_ = timer.fd;
        event_ = timer.event;
        return;
    }
    // No timer to be had: Pth's own time event, at the same distance on the
    // time of day (a step of that clock during the wait moves its end).
    event_ = pth_event(PTH_EVENT_TIME, pth_timeout(static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)));
}

FAOS_DEADLINE_EVENT::~FAOS_DEADLINE_EVENT() {
    if (event_ == nullptr) return;
    if (timer_ < 0) {
        pth_event_free(event_, PTH_FREE_THIS);
        return;
    }
    MonotonicTimer timer;
    timer.fd = timer_;
    timer.event = event_;
    GiveBackTimer(timer);
}

bool FAOS_DEADLINE_EVENT::passed() const { return deadlineUs_ >= 0 && faos_MonotonicUs() >= deadlineUs_; }

void faos_NapUntilUs(long long markUs) {
    if (markUs <= faos_MonotonicUs()) {
        // Nothing to wait for: the other threads run, as after any nap.
        // A scheduler that did not start fails the Pth call that follows.
        (void)faos_InitThreads();
        pth_yield(nullptr);
        return;
    }
    FAOS_DEADLINE_EVENT until(markUs);
    if (until.event() == nullptr) {
        const long long left = markUs - faos_MonotonicUs();
        if (left > 0) pth_nap(pth_time(static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)));
        return;
    }
    pth_wait(until.event());
}

void faos_NapUs(long long us) { faos_NapUntilUs(faos_MonotonicUs() + std::max(0LL, us)); }

int faos_PollMs(pollfd* fds, unsigned count, int ms) {
    if (ms <= 0) return pth_poll(fds, count, ms < 0 ? -1 : 0);
    FAOS_DEADLINE_EVENT end(faos_MonotonicUs() + static_cast<long long>(ms) * 1000);
    if (end.event() == nullptr) return pth_poll(fds, count, ms);
    const int rc = pth_poll_ev(fds, count, -1, end.event());
    if (rc < 0 && pth_event_status(end.event()) == PTH_STATUS_OCCURRED) {
        for (unsigned i = 0; i < count; ++i) fds[i].revents = 0;
        return 0;
    }
    return rc;
}

long long faos_NextClockMarkUs(unsigned stepMs) {
    const long long stepUs = static_cast<long long>(stepMs == 0 ? 1 : stepMs) * 1000;
    const long long nowUs = faos_MonotonicUs();
    long long mark = nowUs - nowUs % stepUs + stepUs;
    if (mark - nowUs < stepUs / 2) mark += stepUs;
    return mark;
}

// --- idle waits and their stand-in ---------------------------------------------------

namespace {

// The threads waiting through faos_BeginKnownWait or faos_IdleWait.
std::vector<FAOS_KNOWN_WAIT*> g_knownWaits;

// The thread napping in faos_NapToMarkWithStandIn (one at a time).
struct MarkNap {
    bool active = false;
    long long dueUs = 0;
    MonotonicTimer timer;  // its wait, kept from nap to nap
    // dueUs moved on while the timer still holds a mark before it (which
    // has gone off): armed again only when the scheduler is to run, not at
    // every mark a stand-in steps nor when a stand-in hands its caller a
    // result (an idle caller most often waits again without the scheduler).
    bool timerBehind = false;
    const FAOS_MARK_STEP* work = nullptr;
    // The step of the mark the event ends at was done by a stand-in.
    bool stepped = false;
};
MarkNap g_markNap;

// Sets the mark nap's timer to its mark, when a stand-in moved the mark on,
// before the scheduler runs. Should that fail, the napper wakes at once and
// does its step itself.
void CatchUpMarkTimer() {
    MarkNap& nap = g_markNap;
    if (!nap.timerBehind) return;
    nap.timerBehind = false;
    if (nap.active) (void)ArmTimer(nap.timer.fd, nap.dueUs);
}

constexpr int kPassScheduler = -2;
// The step of the marks a mark nap goes on to.
constexpr unsigned kMarkStepMs = 50;

// Whether every other thread waits for something known here: none is new
// or ready, and every waiting one is a known wait or the mark nap.
bool OthersAllKnown() {
    if (pth_ctrl(PTH_CTRL_GETTHREADS_NEW | PTH_CTRL_GETTHREADS_READY) != 0) return false;
    long known = g_markNap.active ? 1 : 0;
    for (const FAOS_KNOWN_WAIT* wait : g_knownWaits)
        if (wait->queued) ++known;
    return pth_ctrl(PTH_CTRL_GETTHREADS_WAITING) == known;
}

// Whether a known wait other than descriptors is over.
bool OtherWaitOver(long long nowUs) {
    for (const FAOS_KNOWN_WAIT* wait : g_knownWaits) {
        if (!wait->queued) continue;
        if (wait->satisfied != nullptr && wait->satisfied(wait->argument)) return true;
        if (wait->deadlineUs >= 0 && wait->deadlineUs <= nowUs) return true;
    }
    return false;
}

// Does the mark nap's step in its place. At its mark, the nap goes on
// to the next mark when the step needs no thread; otherwise the napping
// thread wakes at the scheduler's next pass knowing the step was done.
// False when a thread must run.
bool RunMarkStep(long long nowUs) {
    MarkNap& nap = g_markNap;
    const bool due = nap.dueUs <= nowUs;
    if (!nap.work->step()) {
        if (due) nap.stepped = true;
        return false;
    }
    if (due) {
        // The timer is left at the mark that passed: only the scheduler
        // looks at it, and it is armed for this one before the scheduler
        // runs (or by the napper, should a wake find it behind).
        nap.dueUs = faos_NextClockMarkUs(kMarkStepMs);
        nap.timerBehind = true;
        nap.stepped = false;
    }
    return true;
}

// The stand-in: waits in one system call for the caller's descriptors and
// deadline, every known wait's and the mark nap's, doing the mark nap's
// step at its marks. A signal ends the wait (0), after the library's work
// of the signals recorded: while it waits, no other thread runs, so the
// pipes that only another thread or a signal handler writes (the library's
// signal pipe among them) need no watching. kPassScheduler when a thread
// other than the caller must run (or could not be known to wait).
int StandInSteps(pollfd* fds, unsigned count, long long deadlineUs);

int StandIn(pollfd* fds, unsigned count, long long deadlineUs) {
    const int rc = StandInSteps(fds, count, deadlineUs);
    if (rc == kPassScheduler) CatchUpMarkTimer();
    return rc;
}

int StandInSteps(pollfd* fds, unsigned count, long long deadlineUs) {
    static std::vector<pollfd> all;
    for (;;) {
        if (!OthersAllKnown()) return kPassScheduler;
        long long now = faos_MonotonicUs();
        if (OtherWaitOver(now)) return kPassScheduler;
        if (g_markNap.active && g_markNap.dueUs <= now) {
            if (!RunMarkStep(now)) return kPassScheduler;
            continue;
        }
        if (deadlineUs >= 0 && deadlineUs <= now) return 0;

        all.assign(fds, fds + count);
        // The soonest end of the other known waits (-1: none).
        long long othersEnd = -1;
        auto sooner = [](long long& end, long long us) {
            if (us >= 0 && (end < 0 || us < end)) end = us;
        };
        for (const FAOS_KNOWN_WAIT* wait : g_knownWaits) {
            if (!wait->queued) continue;
            all.insert(all.end(), wait->fds, wait->fds + wait->count);
            sooner(othersEnd, wait->deadlineUs);
        }
        const std::size_t waitsEnd = all.size();

        // Waits on what was gathered. A mark whose step lets no thread go
        // is stepped here and the same wait made again: while no thread
        // ran and no signal came, nothing gathered above can have changed,
        // so an idle wake touches no more than the wait and the step.
        for (;;) {
            long long end = deadlineUs;
            sooner(end, othersEnd);
            if (g_markNap.active) sooner(end, g_markNap.dueUs);
            for (pollfd& p : all) p.revents = 0;
            timespec wait{};
            if (end >= 0) {
                const long long us = std::max(0LL, end - now);
                wait.tv_sec = static_cast<time_t>(us / 1000000);
                wait.tv_nsec = static_cast<long>(us % 1000000) * 1000;
            }
            const int rc = ppoll(all.data(), all.size(), end >= 0 ? &wait : nullptr, nullptr);
            if (rc < 0) {
                if (errno != EINTR) return kPassScheduler;
                // A signal: its work is done as after any wait, and the
                // caller looks at what it recorded.
                FsaUxDispatchPendingSignals();
                return 0;
            }
            now = faos_MonotonicUs();
            bool pass = false;
            for (std::size_t i = count; i < waitsEnd; ++i)
                if (all[i].revents != 0) pass = true;
            if (g_markNap.active && g_markNap.dueUs <= now && !RunMarkStep(now)) pass = true;
            int ready = 0;
            for (unsigned i = 0; i < count; ++i) {
                fds[i].revents = all[i].revents;
                if (fds[i].revents != 0) ++ready;
            }
            if (ready > 0) return ready;
            if (deadlineUs >= 0 && deadlineUs <= now) return 0;
            if (pass || (othersEnd >= 0 && othersEnd <= now)) return kPassScheduler;
        }
    }
}

// The wait through the scheduler, known to stand-ins of other threads.
FSA_NODISCARD int WaitThroughScheduler(pollfd* fds, unsigned count, long long deadlineUs) {
    FAOS_KNOWN_WAIT me;
    me.fds = fds;
    me.count = count;
    me.deadlineUs = deadlineUs;
    FAOS_DEADLINE_EVENT deadline(deadlineUs);
    if (!deadline.made()) return -1;
    pth_event_t end = deadline.event();
    faos_BeginKnownWait(&me);
    int rc = 0;
    if (count > 0) {
        rc = pth_poll_ev(fds, count, -1, end);
        if (rc < 0 && end != nullptr && pth_event_status(end) == PTH_STATUS_OCCURRED) {
            for (unsigned i = 0; i < count; ++i) fds[i].revents = 0;
            rc = 0;
        }
    } else if (end != nullptr) {
        pth_wait(end);
    } else {
        // Nothing to wait for: a wait without end, as a poll of nothing.
        rc = pth_poll(nullptr, 0, -1);
    }
    faos_EndKnownWait(&me);
    return rc;
}

}  // namespace

void faos_BeginKnownWait(FAOS_KNOWN_WAIT* wait) { g_knownWaits.push_back(wait); }

void faos_EndKnownWait(FAOS_KNOWN_WAIT* wait) {
    for (std::size_t i = 0; i < g_knownWaits.size(); ++i) {
        if (g_knownWaits[i] != wait) continue;
        g_knownWaits[i] = g_knownWaits.back();
        g_knownWaits.pop_back();
        return;
    }
}

int faos_IdleWait(pollfd* fds, unsigned count, long long deadlineUs) {
    return faos_IdleWaitWoken(fds, count, 0, deadlineUs);
}

int faos_IdleWaitWoken(pollfd* fds, unsigned count, unsigned wakeOnly, long long deadlineUs) {
    if (!faos_InitThreads()) {
        long long left = deadlineUs < 0 ? -1 : std::max(0LL, deadlineUs - faos_MonotonicUs());
        return poll(fds, count, left < 0 ? -1 : static_cast<int>((left + 999) / 1000));
    }
    for (unsigned i = 0; i < count; ++i) fds[i].revents = 0;
    const unsigned outside = count - std::min(wakeOnly, count);
    int rc = StandIn(fds, outside, deadlineUs);
    // Threads that are ready (such as the event ticker, woken at the mark
    // this wait began on) run first, and most go back to a wait known here:
    // the wait is then stood in for again rather than made through the
    // scheduler, whose wake would come with theirs at every mark.
    if (rc == kPassScheduler && pth_ctrl(PTH_CTRL_GETTHREADS_NEW | PTH_CTRL_GETTHREADS_READY) != 0) {
        pth_yield(nullptr);
        rc = StandIn(fds, outside, deadlineUs);
    }
    if (rc != kPassScheduler) return rc;
    return WaitThroughScheduler(fds, count, deadlineUs);
}

void faos_ForgetWatch(FAOS_FD_WATCH* watch) {
    if (watch->instance >= 0) close(watch->instance);
    *watch = FAOS_FD_WATCH();
}

void faos_WatchedPollFd(FAOS_FD_WATCH* watch, int fd, short events, pollfd* entry) {
    constexpr unsigned kCheckEvery = 50;
    epoll_event ev{};
    ev.events = (events & POLLIN ? EPOLLIN : 0u) | (events & POLLOUT ? EPOLLOUT : 0u);
    ev.data.fd = fd;
    *entry = pollfd{fd, events, 0};
    // A status read asks no driver: a number that now stands for another
    // file (the old one's registration went with its close) is a new watch.
    struct stat file{};
    const bool known = fstat(fd, &file) == 0;
    const bool sameFile = known && watch->device == static_cast<unsigned long long>(file.st_dev) &&
                          watch->inode == static_cast<unsigned long long>(file.st_ino);
    if (watch->instance >= 0 && watch->fd == fd && sameFile) {
        // A check, or new events, is one call on the instance; a
        // descriptor closed meanwhile fails it.
        const bool look = ++watch->uses % kCheckEvery == 0 || watch->events != ev.events;
        if (!look || epoll_ctl(watch->instance, EPOLL_CTL_MOD, fd, &ev) == 0) {
            watch->events = ev.events;
            *entry = pollfd{watch->instance, POLLIN, 0};
            return;
        }
    }
    faos_ForgetWatch(watch);
    const int instance = epoll_create1(EPOLL_CLOEXEC);
    if (instance < 0) return;
    if (epoll_ctl(instance, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(instance);
        return;
    }
    watch->instance = instance;
    watch->fd = fd;
    watch->events = ev.events;
    watch->device = static_cast<unsigned long long>(file.st_dev);
    watch->inode = static_cast<unsigned long long>(file.st_ino);
    *entry = pollfd{instance, POLLIN, 0};
}

bool faos_NapToMarkWithStandIn(long long markUs, const FAOS_MARK_STEP* work) {
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    MarkNap& nap = g_markNap;
    if (nap.active || work == nullptr || work->step == nullptr) {
        faos_NapUntilUs(markUs);
        return false;
    }
    if ((nap.timer.fd < 0 && !MakeTimer(&nap.timer)) || !ArmTimer(nap.timer.fd, markUs)) {
        faos_NapUntilUs(markUs);
        return false;
    }
    nap.dueUs = markUs;
    nap.timerBehind = false;
    nap.work = work;
    nap.stepped = false;
    nap.active = true;
    for (;;) {
        pth_wait(nap.timer.event);
        if (!nap.timerBehind) break;
        // Woken by a mark a stand-in stepped in its place (the scheduler
        // ran after a stand-in handed its caller a result): on to the
        // stand-in's next one. Should arming fail, the thread does its
        // step itself now.
        nap.timerBehind = false;
        if (nap.dueUs <= faos_MonotonicUs() || !ArmTimer(nap.timer.fd, nap.dueUs)) break;
    }
    nap.active = false;
    return nap.stepped;
}

// --- exported wrappers ------------------------------------------------------------

FSA_STATUS FsaPHSleep(unsigned ms) {
    faos_Sleep(ms);
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaPHCreateSemaphore(void** semaphore) {
    if (semaphore == nullptr) return FSA_STS_NULL_ARGUMENT;
    return FsaCatchStatus([&] { *semaphore = faos_CreateSemaphore(); });
}

FSA_STATUS FsaPHSetSemaphore(void* semaphore) {
    return FsaCatchStatus([&]() -> FSA_STATUS { return faos_SetSemaphore(semaphore) ? FSA_STATUS{FSA_STS_SUCCESS} : kStatusFailed; });
}

FSA_STATUS FsaPHWaitForSemaphore(void* semaphore) {
    return FsaCatchStatus(
        [&]() -> FSA_STATUS { return faos_WaitForSemaphore(semaphore, -1) ? FSA_STATUS{FSA_STS_SUCCESS} : kStatusFailed; });
}

FSA_STATUS FsaPHDestroySemaphore(void* semaphore) {
    return FsaCatchStatus([&]() -> FSA_STATUS { return faos_DestroySemaphore(semaphore) ? FSA_STATUS{FSA_STS_SUCCESS} : kStatusFailed; });
}

FSA_STATUS FsaPHCreateMutex(void** mutex) {
    if (mutex == nullptr) return FSA_STS_NULL_ARGUMENT;
    return FsaCatchStatus([&] { *mutex = faos_CreateMutex(nullptr); });
}

FSA_STATUS FsaPHWaitForMutex(void* mutex) {
    // Only 1 returns: a lock not taken is thrown.
    return FsaCatchStatus([&] { (void)faos_WaitForAndGetMutex(mutex); });
}

FSA_STATUS FsaPHReleaseMutex(void* mutex) {
    // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
    return FsaCatchStatus([&] { (void)faos_ReleaseMutex(mutex); });
}

FSA_STATUS FsaPHDestroyMutex(void* mutex) {
    // 0 only for a null mutex; a failure is thrown.
    return FsaCatchStatus([&] { (void)faos_DestroyMutex(mutex); });
}

FSA_STATUS FsaPHBreakInDebugger() {
    // Without a tracer SIGTRAP would end the process: stop only under one.
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long tracer = 0;
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
        std::fclose(status);
        if (tracer != 0) std::raise(SIGTRAP);
    }
    return FSA_STS_SUCCESS;
}
