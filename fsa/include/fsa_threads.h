// Threads, mutexes, semaphores and signals of the FSA API's platform layer,
// for the programs that link the library. None takes an adapter handle.
#ifndef FSA_THREADS_H
#define FSA_THREADS_H

#include "fsa_types.h"

// Suspends the calling thread for ms milliseconds (in 50 ms steps) while the
// library's threads go on running. Returns 1.
FSA_NODISCARD FSA_STATUS FsaPHSleep(unsigned ms);

// Wake-up semaphores (no count; a post made while nobody waits is kept for
// the next wait). Results: 1, or 489 (create), 491 (post), 6.
FSA_NODISCARD FSA_STATUS FsaPHCreateSemaphore(void** semaphore);
FSA_NODISCARD FSA_STATUS FsaPHSetSemaphore(void* semaphore);
FSA_NODISCARD FSA_STATUS FsaPHWaitForSemaphore(void* semaphore);  // waits without limit
FSA_NODISCARD FSA_STATUS FsaPHDestroySemaphore(void* semaphore);

// Mutexes, recursive for the owning thread. A wait gives up with 486 after
// 120000 ms. FsaPHReleaseMutex returns 1 even when the caller did not own
// the mutex (nothing changes then).
FSA_NODISCARD FSA_STATUS FsaPHCreateMutex(void** mutex);
FSA_NODISCARD FSA_STATUS FsaPHWaitForMutex(void* mutex);
FSA_NODISCARD FSA_STATUS FsaPHReleaseMutex(void* mutex);
FSA_NODISCARD FSA_STATUS FsaPHDestroyMutex(void* mutex);

// Stops in the debugger when one is attached; does nothing otherwise.
FSA_NODISCARD FSA_STATUS FsaPHBreakInDebugger();

// Signal handling. Registers the program's exit function (run before a
// terminating signal ends the process: SIGINT, SIGABRT, SIGFPE, SIGBUS,
// SIGSEGV, SIGSYS, SIGTERM, SIGPWR) and its window-reset function (run on
// SIGWINCH); either may be null, and a later call replaces both. Installs
// the library's handlers.
//
// Handlers only record the signal. The work (the callbacks, then for a
// terminating signal the default action restored and the signal sent again)
// runs in FsaUxDispatchPendingSignals, which every library wait calls and a
// program's own loop calls too. A program that blocks waiting for input can
// also wait for FsaUxPendingSignalFd to become readable.
void FsaUxInitSignal(void (*exitFunction)(), void (*resetFunction)());
void FsaUxInitWindowResizeSignal();
void FsaUxDispatchPendingSignals();
int FsaUxPendingSignalFd();  // -1 before any handler is installed
// The signals named keep the program's own handlers: the library installs
// none over them, not even when an open starts its event channel, so that a
// signal arriving while an adapter is opened is the program's to handle.
void FsaUxKeepOwnSignalHandlers(const int* signals, int count);

#endif
