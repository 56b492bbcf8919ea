// Operating-system layer of the library: mutexes, semaphores, threads,
// sleeping and signals on GNU Pth. Handles are opaque pointers.
#ifndef FSA_UNIX_FAOS_H
#define FSA_UNIX_FAOS_H

#include "fsa_types.h"

// Mutexes: recursive for the owning thread; a wait polls in 50 ms steps and
// gives up (throws 486) after the wait limit.
void* faos_CreateMutex(const char* name);
int faos_WaitForAndGetMutex(void* mutex);
int faos_ReleaseMutex(void* mutex);
int faos_DestroyMutex(void* mutex);
int faux_locked(void* mutex);

// Semaphores: wake-up signals.
void* faos_CreateSemaphore();
int faos_WaitForSemaphore(void* sema, int timeout);
int faos_SetSemaphore(void* sema);
int faos_ResetSemaphore(void* sema);
int faos_DestroySemaphore(void* sema);

// Threads and waiting.
typedef void* (*FAOS_THREAD_START)(void*);
unsigned long faos_CreateThread(FAOS_THREAD_START start, void* argument);
void faos_SwitchThread();
void faos_Sleep(unsigned ms);

// Signals.
typedef void (*FAUX_SIGNAL_CALLBACK)();
void faux_InitSignal();
int faux_killAifThread(unsigned long thread);
const char* faux_mbSignalName(int svr4Signal);
void faux_catchLeftOverSignal(int svr4Signal);

// Test hook: shortens the mutex wait limit (default 120000 ms). Tests only.
void faos_SetMutexWaitLimitForTest(unsigned ms);

#endif
