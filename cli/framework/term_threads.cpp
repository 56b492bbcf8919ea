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

// One thread waits for keys at a time; another thread that waits meanwhile
// waits with Pth's poll.
bool g_waitBusy = false;

// 1 when fd became readable, 0 when the mark came first (or a signal), -1
// when the wait failed. The wait is the threads' idle wait: while the
// library's threads only wait (an open adapter's event thread, its 50 ms
// ticker), this thread waits for them too and does the ticker's work, so
// an idle prompt costs one system call a wake.
int WaitForInputUntil(int fd, int signalFd, long long markUs) {
    // Through an epoll instance: polling the terminal itself would take its
    // locks and ask its line discipline at every wake of an idle prompt.
    static FAOS_FD_WATCH terminal;
    struct pollfd p[2] = {{fd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    faos_WatchedPollFd(&terminal, fd, POLLIN, &p[0]);
    g_waitBusy = true;
    // The signal pipe is written only by the library's signal handler.
    const int rc = faos_IdleWaitWoken(p, signalFd >= 0 ? 2 : 1, signalFd >= 0 ? 1 : 0, markUs);
    g_waitBusy = false;
    if (rc < 0)
        return errno == EINTR ? 0 : -1;
    return p[0].revents != 0 ? 1 : 0;
}

}  // namespace

int vcux_WaitForInput(int fd, int ms) {
    const int signalFd = FsaUxPendingSignalFd();
    const bool threads = faos_InitThreads();
    int ready = -1;
    bool failed = false;
    if (threads && !g_waitBusy) {
        // The wait ends on the threads' clock marks (every 100 ms of the
        // monotonic clock for the key wait), so that it ends in the same wake as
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
        const int polled = threads ? faos_PollMs(p, static_cast<unsigned>(count), ms) : poll(p, count, ms);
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
