#include <cstdlib>

#include "fsa/core/context.h"
#include "fsa/services/task_callbacks.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/unix/faos.h"

namespace {

void DestroyQuietly(void* mutex) {
    if (mutex == nullptr) return;
    try {
        // 0 only for a null mutex; a failure is thrown.
        (void)faos_DestroyMutex(mutex);
    } catch (const FSA_THROWN_STATUS&) {
    }
}

// Runs fn holding mutex when there is one; a mutex that cannot be taken
// still lets fn run (the context is going away and nobody else may use it).
template <class Fn>
void UnderMutex(void* mutex, Fn fn) {
    bool held = false;
    if (mutex != nullptr) {
        try {
            // Only 1 returns: a lock not taken is thrown.
            (void)faos_WaitForAndGetMutex(mutex);
            held = true;
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
    fn();
    if (held) {
        try {
            // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
            (void)faos_ReleaseMutex(mutex);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
}

}  // namespace

FSAAPI_CONTEXT::FSAAPI_CONTEXT() {
    containerCache.mutex = faos_CreateMutex(nullptr);
    try {
        eventCache.mutex = faos_CreateMutex(nullptr);
        layoutCache.mutex = faos_CreateMutex(nullptr);
    } catch (...) {
        DestroyQuietly(eventCache.mutex);
        DestroyQuietly(containerCache.mutex);
        throw;
    }
}

FSAAPI_CONTEXT::~FSAAPI_CONTEXT() {
    CT_ReleasePartitionList(this);
    DestroyQuietly(apiMutex);
    apiMutex = nullptr;
    // No reconnector exists on this platform.
    reconnector = nullptr;

    UnderMutex(layoutCache.mutex, [&] {
        std::free(layoutCache.buffer);
        layoutCache.buffer = nullptr;
    });
    DestroyQuietly(layoutCache.mutex);
    layoutCache.mutex = nullptr;

    delete taskCallbacks;
    taskCallbacks = nullptr;

    UnderMutex(eventCache.mutex, [&] { AIF_FreeAsyncFibCache(&eventCache); });
    DestroyQuietly(eventCache.mutex);
    eventCache.mutex = nullptr;

    std::free(containerCache.buffer);
    containerCache.buffer = nullptr;
    containerCache.count = 0;
    DestroyQuietly(containerCache.mutex);
    containerCache.mutex = nullptr;
}
