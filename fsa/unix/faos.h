// Operating-system layer of the library: mutexes, semaphores, threads,
// sleeping and signals on GNU Pth (native API). Handles are opaque pointers.
//
// Pth is started lazily by the first call of this layer that needs it
// (faos_InitThreads). A program that forks to become a daemon must fork
// before its first library call.
#ifndef FSA_UNIX_FAOS_H
#define FSA_UNIX_FAOS_H

#include "fsa_types.h"

struct pollfd;

// Statuses this layer throws.
enum : FSA_STATUS {
    FSA_STS_UX_MUTEX_CREATE = 485,
    FSA_STS_UX_MUTEX_GET_LOCK = 486,
    FSA_STS_UX_MUTEX_RELEASE = 487,
    FSA_STS_UX_MUTEX_DESTROY = 488,
    FSA_STS_UX_SEMA_CREATE = 489,
    FSA_STS_UX_SEMA_WAIT = 490,
    FSA_STS_UX_SEMA_POST = 491,
    FSA_STS_UX_SEMA_DESTROY = 492,
    FSA_STS_UX_THREAD_CREATE = 493,
};

// Starts Pth once (idempotent; also fine when the program started it).
// Returns false when Pth cannot be started.
FSA_NODISCARD bool faos_InitThreads();

// Mutexes: recursive for the owning thread; a wait polls in 50 ms steps
// (yield, then a 50 ms nap of the caller only) and gives up (throws 486)
// after the wait limit, 120000 ms.
void* faos_CreateMutex(const char* name);
FSA_NODISCARD int faos_WaitForAndGetMutex(void* mutex);
FSA_NODISCARD int faos_ReleaseMutex(void* mutex);
FSA_NODISCARD int faos_DestroyMutex(void* mutex);
int faux_locked(void* mutex);

// Semaphores: wake-up signals without a count. A post wakes every thread
// waiting at that time; a post made while none waits is remembered for the
// next wait, and a reset forgets it.
// timeout: milliseconds, or -1 (any negative value) to wait without limit.
// Returns 1 when woken by a post, 0 when the time-out passed first.
void* faos_CreateSemaphore();
FSA_NODISCARD int faos_WaitForSemaphore(void* sema, int timeout);
FSA_NODISCARD int faos_SetSemaphore(void* sema);
FSA_NODISCARD int faos_ResetSemaphore(void* sema);
FSA_NODISCARD int faos_DestroySemaphore(void* sema);

// Threads and waiting. Threads are Pth threads with a 64 KB stack; the
// thread id is the Pth thread handle as a number.
typedef void* (*FAOS_THREAD_START)(void*);
unsigned long faos_CreateThread(FAOS_THREAD_START start, void* argument);
// The same with a stack of at least stackSize bytes (64 KB at least, whole
// pages), for a program's own threads; 0 when the thread could not be
// started (nothing thrown).
FSA_NODISCARD unsigned long faos_StartThread(FAOS_THREAD_START start, void* argument, unsigned stackSize);
unsigned long faos_CurrentThread();
// One step: yield to the other threads, nap 50 ms, then run the work of
// signals recorded meanwhile (FsaUxDispatchPendingSignals).
void faos_SwitchThread();
// Steps of faos_SwitchThread until ms is reached, counted 50 ms a step; 0
// returns at once. A test may shorten these pauses (faos_SetSleepPercentForTest).
void faos_Sleep(unsigned ms);
// The same for a pause whose length matters to what follows (a number made
// from the clock must differ from the next one): never shortened.
void faos_SleepWhole(unsigned ms);

// The clock of every interval this layer measures (naps, time-outs, marks,
// deadlines): microseconds of a clock that only goes forward
// (CLOCK_MONOTONIC), unmoved when the time of day is set back or forward.
// The time of day is for dates shown and stored only.
long long faos_MonotonicUs();

// Suspends the calling thread for us microseconds of that clock; the other
// threads run meanwhile. (Pth's own naps and time events are measured on
// the time of day: one in flight when the clock is set back lasts as long
// as the step. The waits of this layer end on timers of the monotonic
// clock, which the scheduler waits for as it waits for a descriptor.)
void faos_NapUs(long long us);

// An event of the thread scheduler (a pth_event_t) that occurs once the
// monotonic clock reaches deadlineUs, however the time of day is set
// meanwhile, for one wait of the calling thread (pth_wait, pth_cond_await,
// pth_poll_ev). The timer behind it (a descriptor) is taken from a small
// pool of the process (made when the pool is empty) and armed for the
// wait; the destructor gives it back, or closes it when the pool is full,
// so that the process keeps a few such descriptors open between waits. A
// deadline already passed needs no timer: the event occurs at once. A
// negative deadline is no deadline: no event. made() is false when no
// event could be made for a deadline.
struct pth_event_st;
// The most timers the pool keeps between waits.
constexpr unsigned FAOS_POOLED_TIMERS = 4;
// The timers the pool holds now (descriptors kept open for the next waits).
unsigned faos_PooledTimerCount();
class FAOS_DEADLINE_EVENT {
public:
    explicit FAOS_DEADLINE_EVENT(long long deadlineUs);
    ~FAOS_DEADLINE_EVENT();
    FAOS_DEADLINE_EVENT(const FAOS_DEADLINE_EVENT&) = delete;
    FAOS_DEADLINE_EVENT& operator=(const FAOS_DEADLINE_EVENT&) = delete;
    struct pth_event_st* event() const { return event_; }
    bool made() const { return deadlineUs_ < 0 || event_ != nullptr; }
    // The deadline has passed (false without one).
    bool passed() const;

private:
    long long deadlineUs_;
    int timer_ = -1;  // the timer descriptor, -1 when the event is a plain time event
    struct pth_event_st* event_ = nullptr;
};

// Pth's poll of fds for at most ms milliseconds of the monotonic clock (-1:
// no end): the calling thread alone waits. The count of descriptors ready,
// 0 when the time passed first, -1 with errno when the poll failed.
FSA_NODISCARD int faos_PollMs(struct pollfd* fds, unsigned count, int ms);

// Idle waits end at marks of the monotonic clock: the multiples of a step
// since its origin. Waits of one process that end on marks (of the same
// step, or of steps one a multiple of the other) end in the same wake of
// the process, however many threads wait.
// The first mark of a clock ticking every stepMs that lies at least half a
// step from now (so a wait is one step on average), in microseconds of the
// monotonic clock.
long long faos_NextClockMarkUs(unsigned stepMs);
// Suspends the calling thread until the monotonic clock reaches markUs; the
// other threads run meanwhile.
void faos_NapUntilUs(long long markUs);

// Idle waits. A wait through the thread scheduler costs a pass of it (a
// handful of system calls) each time any thread wakes. When every other
// thread waits for something this layer knows (a descriptor, a time, a
// flag another thread sets), the thread that goes idle last stands in for
// the scheduler: it waits for all of it at once in one system call, does
// the work of the 50 ms mark itself (the stand-in step below) and goes
// back to waiting, and passes through the scheduler only when another
// thread has something to do.
//
// A thread's wait for another thread (a flag that thread sets and then
// lets the scheduler run): registered while the thread waits on Pth.
// `satisfied` tells whether the wait is over; `queued` is false while the
// thread is suspended (pth_suspend), when it is no waiting thread of Pth.
struct FAOS_KNOWN_WAIT {
    bool (*satisfied)(void* argument) = nullptr;
    void* argument = nullptr;
    bool queued = true;
    // Descriptors and the deadline (microseconds of the monotonic clock, -1
    // for none) the thread waits for instead; set by faos_IdleWait.
    struct pollfd* fds = nullptr;
    unsigned count = 0;
    long long deadlineUs = -1;
};
void faos_BeginKnownWait(FAOS_KNOWN_WAIT* wait);
void faos_EndKnownWait(FAOS_KNOWN_WAIT* wait);

// Waits until one of fds is ready (revents set; the count returned) or the
// monotonic clock reaches deadlineUs (-1: no end; 0 returned); -1 when the wait
// could not be made. The other threads run meanwhile. Signals recorded
// meanwhile may have their work done (FsaUxDispatchPendingSignals), and may
// end the wait (0); a caller that must see them waits for
// FsaUxPendingSignalFd too.
FSA_NODISCARD int faos_IdleWait(struct pollfd* fds, unsigned count, long long deadlineUs);
// The same, where the last wakeOnly of the descriptors are ones that only
// another thread of the process or a signal handler makes ready (a wake
// pipe, the library's signal pipe). The stand-in, which waits only while no
// other thread can run and ends its wait on a signal, does not watch them:
// an idle wake then polls no more than what the caller waits for from
// outside. A caller looks at what its signal handlers record before it
// waits.
FSA_NODISCARD int faos_IdleWaitWoken(struct pollfd* fds, unsigned count, unsigned wakeOnly, long long deadlineUs);

// A descriptor waited for through an epoll instance that holds it: polling
// the instance looks only at its ready list, where polling a terminal or a
// socket itself asks its driver at every wake of an idle process. The
// instance follows the descriptor and the events wanted; a number taken by
// another file (a new pipe at a closed one's number) is seen at the next use
// by the file's identity, and the instance is checked every so many uses
// besides (the same file closed and opened again). It is forgotten when the
// caller drops the descriptor.
struct FAOS_FD_WATCH {
    int instance = -1;
    int fd = -1;
    unsigned events = 0;  // as epoll has them
    unsigned uses = 0;
    unsigned long long device = 0, inode = 0;  // the file fd stood for
};
// Sets *entry to what to poll for events (POLLIN, POLLOUT) on fd: the
// instance for POLLIN, or fd itself with events when there can be none.
void faos_WatchedPollFd(FAOS_FD_WATCH* watch, int fd, short events, struct pollfd* entry);
void faos_ForgetWatch(FAOS_FD_WATCH* watch);

// The work one thread does at every 50 ms mark (the event ticker), which
// a stand-in may do in its place. `step` does the step; it returns false
// when a thread must run for it (the scheduler is passed).
struct FAOS_MARK_STEP {
    bool (*step)() = nullptr;
};
// Naps the calling thread to markUs like faos_NapUntilUs; a stand-in may do
// `work` at that mark and at later ones while the thread naps on. True when
// the step of the mark the thread wakes at was done by a stand-in.
bool faos_NapToMarkWithStandIn(long long markUs, const FAOS_MARK_STEP* work);

// Signals. Numbers are the host's (Linux) signal numbers; the table keeps
// the SVR4 number of each row for the record.
typedef void (*FAUX_SIGNAL_CALLBACK)();
enum FAUX_SIGNAL_MODE { FAUX_SIG_DEFAULT = 0, FAUX_SIG_NO_CHANGE = 1, FAUX_SIG_GENERAL = 2 };
struct FAUX_SIGNAL_ROW {
    int svr4Signal;           // number in the SVR4 numbering; 0 ends the table
    int hostSignal;           // the same signal on this host, 0 when it has none
    const char* name;
    void (*action)();
    FAUX_SIGNAL_MODE mode;
};
extern const FAUX_SIGNAL_ROW faux_clsSignals[];
const char* faux_SignalModeName(FAUX_SIGNAL_MODE mode);  // "DEFAULT", "NO_CHANGE", "GENERAL"

void faux_InitSignal();
void faux_generalHandler(int signal);  // the installed handler: records only
FSA_NODISCARD int faux_killAifThread(unsigned long thread);
const char* faux_mbSignalName(int signal);
void faux_catchLeftOverSignal(int signal);

// Test hook: shortens the mutex wait limit (default 120000 ms; 0 restores
// the default) and returns the limit it replaces. Tests only.
unsigned faos_SetMutexWaitLimitForTest(unsigned ms);
// Test hook: faos_Sleep pauses for percent of what it is asked (0 restores
// 100; a shortened pause still takes one step, so the other threads run)
// and returns the percentage it replaces. Tests only.
unsigned faos_SetSleepPercentForTest(unsigned percent);

#endif
