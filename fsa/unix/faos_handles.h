// The objects behind the opaque mutex and semaphore handles of faos.h. Only
// the platform layer and the trace records look inside them.
#ifndef FSA_UNIX_FAOS_HANDLES_H
#define FSA_UNIX_FAOS_HANDLES_H

#include <pth.h>

#include <cstdint>
#include <string>

// One library mutex: recursive for the owning Pth thread.
class CMutexHandle {
public:
    explicit CMutexHandle(const char* mutexName);
    CMutexHandle(const CMutexHandle&) = delete;
    CMutexHandle& operator=(const CMutexHandle&) = delete;

    uint32_t id;          // from the process-wide counter, 0 to 9999
    std::string name;     // empty when none was given; only for traces
    pth_mutex_t mutex;    // taken once per outermost hold
    uint32_t locked;      // 1 while some thread holds the mutex
    uint32_t lockCount;   // nested acquisitions by the owner
    pth_t owner;          // holder, nullptr when free
};

// One wake-up signal. It keeps no count, but a post made while no thread
// waits is remembered for the next waiter (and dropped by a reset).
class CSemaHandle {
public:
    CSemaHandle();
    CSemaHandle(const CSemaHandle&) = delete;
    CSemaHandle& operator=(const CSemaHandle&) = delete;

    uint32_t id;          // from the process-wide counter, 0 to 9999
    pth_cond_t cond;
    pth_mutex_t mutex;    // held around waits and posts
    uint32_t pending;     // 1: a post came while nobody waited
    uint32_t waiters;     // threads inside a wait
    uint64_t generation;  // bumped by each post that wakes the waiters
};

#endif
