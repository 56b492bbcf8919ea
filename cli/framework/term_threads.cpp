#include "cli/framework/term_threads.h"

#include <cerrno>
#include <poll.h>
#include <pth.h>

#include "fsa/unix/faos.h"
#include "fsa_threads.h"

void vcux_Yield() { faos_SwitchThread(); }

void vcux_YieldOnce() {
    if (faos_InitThreads())
        pth_yield(nullptr);
}

namespace {

// A descriptor event of Pth, kept from one wait to the next: making one
// asks the system whether the descriptor is valid, which an idle wait
// should not do ten times a second.
struct CachedFdEvent {
    pth_event_t event = nullptr;
    int fd = -1;

    pth_event_t For(int wanted) {
        if (event != nullptr && fd == wanted)
            return event;
        if (event != nullptr)
            pth_event_free(event, PTH_FREE_THIS);
        event = pth_event(PTH_EVENT_FD | PTH_UNTIL_FD_READABLE, wanted);
        fd = event != nullptr ? wanted : -1;
        return event;
    }
};

// The events of the terminal's wait (one thread waits for keys at a time;
// another thread that waits meanwhile waits with Pth's poll).
struct TerminalWait {
    CachedFdEvent input;
    CachedFdEvent signal;
    pth_event_t mark = nullptr;
    bool busy = false;
};
TerminalWait g_wait;

pth_time_t MarkTime(long long markUs) {
    return pth_time(static_cast<long>(markUs / 1000000), static_cast<long>(markUs % 1000000));
}

// Waits with Pth's events rather than its poll, which first looks at the
// descriptors itself: the wait then costs no system call of its own, only
// the scheduler's wait that every thread of the process shares. 1 when fd
// became readable, 0 when the mark came first, -1 when the wait could not
// be made.
int WaitForInputUntil(int fd, int signalFd, long long markUs) {
    pth_event_t input = g_wait.input.For(fd);
    if (input == nullptr)
        return -1;
    g_wait.busy = true;
    // The ring of the last wait is taken apart and made again: the mark is
    // new each time, the signal descriptor may have come or changed.
    pth_event_isolate(input);
    pth_event_t signal = signalFd >= 0 ? g_wait.signal.For(signalFd) : nullptr;
    if (signal != nullptr) {
        pth_event_isolate(signal);
        pth_event_concat(input, signal, nullptr);
    }
    if (g_wait.mark != nullptr) {
        pth_event_isolate(g_wait.mark);
        g_wait.mark = pth_event(PTH_EVENT_TIME | PTH_MODE_REUSE, g_wait.mark, MarkTime(markUs));
    } else {
        g_wait.mark = pth_event(PTH_EVENT_TIME, MarkTime(markUs));
    }
    if (g_wait.mark != nullptr)
        pth_event_concat(input, g_wait.mark, nullptr);
    pth_wait(input);
    const int ready = pth_event_status(input) == PTH_STATUS_OCCURRED ? 1 : 0;
    g_wait.busy = false;
    return ready;
}

}  // namespace

int vcux_WaitForInput(int fd, int ms) {
    const int signalFd = FsaUxPendingSignalFd();
    const bool threads = faos_InitThreads();
    int ready = -1;
    bool failed = false;
    if (threads && !g_wait.busy) {
        // The wait ends on the threads' clock marks (every 100 ms of the
        // time of day for the key wait), so that it ends in the same wake as
        // the library's 50 ms poll of open adapters instead of between two.
        ready = WaitForInputUntil(fd, signalFd, faos_NextClockMarkUs(static_cast<unsigned>(ms)));
    }
    if (ready < 0) {
        struct pollfd p[2];
        p[0].fd = fd;
        p[0].events = POLLIN;
        p[0].revents = 0;
        nfds_t count = 1;
        if (signalFd >= 0) {
            p[1].fd = signalFd;
            p[1].events = POLLIN;
            p[1].revents = 0;
            count = 2;
        }
        // Pth's poll suspends this thread alone; the plain one would stop
        // every thread of the process for the whole wait.
        const int polled = threads ? pth_poll(p, count, ms) : poll(p, count, ms);
        // A failed wait (other than by a signal) leaves the fault for the
        // caller's read to find.
        failed = polled < 0 && errno != EINTR;
        ready = polled > 0 && p[0].revents != 0 ? 1 : 0;
    }
    FsaUxDispatchPendingSignals();
    return failed || ready > 0 ? 1 : 0;
}

CTermMutex::CTermMutex() : m_mutex(nullptr) {}

CTermMutex::~CTermMutex() { delete static_cast<pth_mutex_t*>(m_mutex); }

// The threads package is started on first use, after any daemon fork; the
// mutex is therefore made then too.
bool CTermMutex::TryLock() {
    if (m_mutex == nullptr) {
        if (!faos_InitThreads())
            return false;
        pth_mutex_t* mutex = new pth_mutex_t;
        pth_mutex_init(mutex);
        m_mutex = mutex;
    }
    return pth_mutex_acquire(static_cast<pth_mutex_t*>(m_mutex), TRUE, nullptr) != 0;
}

void CTermMutex::Unlock() {
    if (m_mutex != nullptr)
        pth_mutex_release(static_cast<pth_mutex_t*>(m_mutex));
}
