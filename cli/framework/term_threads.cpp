#include "cli/framework/term_threads.h"

#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>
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
// The terminal is waited for through an epoll instance that holds it:
// polling the instance looks only at its ready list, where polling the
// terminal itself takes the terminal's locks and asks its line discipline
// at every wake of an idle prompt. The instance is checked now and then
// (the descriptor may have been closed and opened again); -1 when there is
// none, and the terminal is polled itself.
int EpollOf(int fd) {
    static int watched = -1;
    static int instance = -1;
    static unsigned uses = 0;
    constexpr unsigned kCheckEvery = 50;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (instance >= 0 && watched == fd) {
        if (++uses % kCheckEvery != 0 || epoll_ctl(instance, EPOLL_CTL_MOD, fd, &ev) == 0) return instance;
    }
    if (instance >= 0) close(instance);
    watched = -1;
    instance = epoll_create1(EPOLL_CLOEXEC);
    if (instance < 0) return -1;
    if (epoll_ctl(instance, EPOLL_CTL_ADD, fd, &ev) != 0) {
        close(instance);
        instance = -1;
        return -1;
    }
    watched = fd;
    return instance;
}

int WaitForInputUntil(int fd, int signalFd, long long markUs) {
    const int instance = EpollOf(fd);
    struct pollfd p[2] = {{instance >= 0 ? instance : fd, POLLIN, 0}, {signalFd, POLLIN, 0}};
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
