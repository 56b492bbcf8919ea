#include "cli/framework/term_threads.h"

#include <pth.h>

#include "fsa_threads.h"

namespace {
// The threads package must be initialised before its first use; the call
// is harmless when the library has done it already.
void EnsureThreads() {
    static bool ready = false;
    if (!ready) {
        pth_init();
        ready = true;
    }
}
}  // namespace

void vcux_Yield() {
    EnsureThreads();
    pth_yield(nullptr);
    // Signals the library's handlers recorded are acted on here too, also
    // while no adapter (and so no library thread) is there to do it.
    FsaUxDispatchPendingSignals();
}

CTermMutex::CTermMutex() : m_mutex(nullptr) {}

CTermMutex::~CTermMutex() { delete static_cast<pth_mutex_t*>(m_mutex); }

bool CTermMutex::TryLock() {
    EnsureThreads();
    if (m_mutex == nullptr) {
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
