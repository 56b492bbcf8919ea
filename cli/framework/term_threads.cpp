#include "cli/framework/term_threads.h"

#include <pth.h>

#include "fsa/unix/faos.h"

void vcux_Yield() { faos_SwitchThread(); }

void vcux_YieldOnce() {
    if (faos_InitThreads())
        pth_yield(nullptr);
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
