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

int vcux_WaitForInput(int fd, int ms) {
    struct pollfd p[2];
    p[0].fd = fd;
    p[0].events = POLLIN;
    p[0].revents = 0;
    nfds_t count = 1;
    const int signalFd = FsaUxPendingSignalFd();
    if (signalFd >= 0) {
        p[1].fd = signalFd;
        p[1].events = POLLIN;
        p[1].revents = 0;
        count = 2;
    }
    // Pth's poll suspends this thread alone; the plain one would stop every
    // thread of the process for the whole wait.
    const int ready = faos_InitThreads() ? pth_poll(p, count, ms) : poll(p, count, ms);
    // A failed wait (other than by a signal) leaves the fault for the
    // caller's read to find.
    const bool failed = ready < 0 && errno != EINTR;
    FsaUxDispatchPendingSignals();
    return failed || (ready > 0 && p[0].revents != 0) ? 1 : 0;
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
