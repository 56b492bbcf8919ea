// The guard every exported entry point that takes an adapter handle runs:
// handle lookup, access check, pause and partner checks, then the body under
// the adapter's API mutex with thrown statuses turned into the result.
#ifndef FSA_CORE_GUARD_H
#define FSA_CORE_GUARD_H

#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/status.h"
#include "fsa/unix/faos.h"

// Sets of access modes an entry point accepts, with the refusal of each.
enum class FsaAccessSet {
    Read,              // every mode but 7; else 123
    Change,            // 1, 3, 6; else 122
    ChangeOrCluster,   // 1, 3, 6, 8, 9; else 122
    Raw,               // 1, 2, 3, 6, 8, 9; else 124
};

inline bool FsaAccessAllowed(FsaAccessSet set, uint32_t access) {
    switch (set) {
    case FsaAccessSet::Read: return access <= 9 && access != FSA_ACC_UNKNOWN;
    case FsaAccessSet::Change: return access == 1 || access == 3 || access == 6;
    case FsaAccessSet::ChangeOrCluster: return access == 1 || access == 3 || access == 6 || access == 8 || access == 9;
    case FsaAccessSet::Raw: return access == 1 || access == 2 || access == 3 || access == 6 || access == 8 || access == 9;
    }
    return false;
}

FSA_NODISCARD inline FSA_STATUS FsaAccessRefusal(FsaAccessSet set) {
    switch (set) {
    case FsaAccessSet::Read: return FSA_STS_ACCESS_DENIED_READ;
    case FsaAccessSet::Raw: return FSA_STS_ACCESS_DENIED_RAW;
    default: return FSA_STS_ACCESS_DENIED_WRITE;
    }
}

// Frees the partition-layout cache when the entry point returns.
class FINISH_OPEN {
public:
    explicit FINISH_OPEN(FSAAPI_CONTEXT* context) : context_(context) {}
    ~FINISH_OPEN() {
        FSA_PARTITION_LAYOUT_CACHE& cache = context_->layoutCache;
        if (cache.mutex != nullptr) {
            try {
                // Only 1 returns: a lock not taken is thrown.
                (void)faos_WaitForAndGetMutex(cache.mutex);
            } catch (const FSA_THROWN_STATUS&) {
                return;  // a destructor must not throw; the cache stays until the next call
            }
        }
        std::free(cache.buffer);
        cache.buffer = nullptr;
        // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
        if (cache.mutex != nullptr) (void)faos_ReleaseMutex(cache.mutex);
    }
    FINISH_OPEN(const FINISH_OPEN&) = delete;
    FINISH_OPEN& operator=(const FINISH_OPEN&) = delete;

private:
    FSAAPI_CONTEXT* context_;
};

// Holds the adapter's API mutex for the outermost guarded call of a thread.
class CMutexObject {
public:
    CMutexObject(void* mutex, uint32_t* busy, uint32_t doLock) : mutex_(nullptr), owns_(0), doLock_(doLock), busy_(busy) {
        if (doLock_) {
            mutex_ = mutex;
            // Only 1 returns: a lock not taken is thrown.
            (void)faos_WaitForAndGetMutex(mutex_);
            if (*busy_ == 1) {
                owns_ = 0;
                // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
                (void)faos_ReleaseMutex(mutex_);
            } else {
                owns_ = 1;
                *busy_ = 1;
            }
        } else {
            owns_ = 0;
            *busy_ = 1;
        }
    }
    ~CMutexObject() {
        if (doLock_ && owns_ == 1) {
            *busy_ = 0;
            try {
                // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
                (void)faos_ReleaseMutex(mutex_);
            } catch (const FSA_THROWN_STATUS&) {
            }
        }
    }
    CMutexObject(const CMutexObject&) = delete;
    CMutexObject& operator=(const CMutexObject&) = delete;

private:
    void* mutex_;
    uint32_t owns_;
    uint32_t doLock_;
    uint32_t* busy_;
};

// Remote, low-level read-only and utility opens never take the API mutex.
inline uint32_t FsaGuardDoLock(const FSAAPI_CONTEXT* context) {
    return !(context->connectionType == FSA_CONNECTION_REMOTE || context->access == FSA_ACC_LL_READ_ONLY ||
             context->access == FSA_ACC_UTILITY);
}

// Steps 1 to 4 of the guard: returns the refusal, or success with *out set.
// The pause and resume calls skip the paused check.
FSA_NODISCARD inline FSA_STATUS FsaGuardCheck(void* handle, FsaAccessSet set, FSAAPI_CONTEXT** out, bool checkPaused = true) {
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    if (!FsaAccessAllowed(set, context->access)) return FsaAccessRefusal(set);
    if (checkPaused && context->paused) return FSA_STS_ADAPTER_PAUSED;
    if (context->access != FSA_VYX_CLUSTER_MANAGER && context->access != FSA_VYX_LL_CLUSTER_MANAGER &&
        context->clusteredCount > 1 && context->partnerCameOnline)
        return FSA_STS_PARTNER_CAME_ONLINE;
    *out = context;
    return FSA_STS_SUCCESS;
}

namespace fsa_detail {
template <class Body>
FSA_NODISCARD FSA_STATUS RunBody(Body& body, FSAAPI_CONTEXT* context) {
    if constexpr (std::is_void_v<decltype(body(context))>) {
        body(context);
        return FSA_STS_SUCCESS;
    } else {
        return body(context);
    }
}

// The guard's checks, then the body under the scope objects; a thrown
// status passes on (the handle lookup waits for the table's mutex and may
// throw too).
template <class Body>
FSA_NODISCARD FSA_STATUS GuardAndRun(void* handle, FsaAccessSet set, bool checkPaused, Body& body) {
    FSAAPI_CONTEXT* context = nullptr;
    FSA_STATUS refusal = FsaGuardCheck(handle, set, &context, checkPaused);
    if (refusal != FSA_STS_SUCCESS) return refusal;
    FINISH_OPEN finish(context);
    CMutexObject lock(context->apiMutex, &context->busy, FsaGuardDoLock(context));
    return RunBody(body, context);
}
}  // namespace fsa_detail

// The whole guard. body(FSAAPI_CONTEXT*) returns FSA_STATUS or nothing (then
// the result is 1); a status it throws becomes the result.
template <class Body>
FSA_NODISCARD FSA_STATUS FsaGuardedCall(void* handle, FsaAccessSet set, Body&& body) {
    try {
        return fsa_detail::GuardAndRun(handle, set, true, body);
    } catch (const FSA_THROWN_STATUS& thrown) {
        return thrown.status;
    }
}

// The whole guard without the paused check (pause and resume themselves).
template <class Body>
FSA_NODISCARD FSA_STATUS FsaGuardedCallWhilePaused(void* handle, FsaAccessSet set, Body&& body) {
    try {
        return fsa_detail::GuardAndRun(handle, set, false, body);
    } catch (const FSA_THROWN_STATUS& thrown) {
        return thrown.status;
    }
}

// The guard without the handler: a thrown status reaches the caller. Used by
// the one entry point that sends a caller-built FIB.
template <class Body>
FSA_NODISCARD FSA_STATUS FsaGuardedCallNoCatch(void* handle, FsaAccessSet set, Body&& body) {
    return fsa_detail::GuardAndRun(handle, set, true, body);
}

#endif
