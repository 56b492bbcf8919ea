// Adapter-initiated blocks: the event thread of an open adapter, the queue
// of received blocks, the translation of event notifications into event bits
// and details, the filter that keeps the context's flags current, and the
// delivery to the general callback.
#ifndef FSA_SERVICES_AIF_EVENTS_H
#define FSA_SERVICES_AIF_EVENTS_H

#include <cstdint>

#include "fsa/core/fib.h"
#include "fsa_open.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;
struct FSA_ASYNC_FIB_CACHE;

// Kinds of adapter-initiated blocks (data word 0).
enum : uint32_t {
    AIF_KIND_EVENT = 1,
    AIF_KIND_JOB_PROGRESS = 2,
    AIF_KIND_API_REPORT = 3,
    AIF_KIND_DRIVER_EVENT = 4,
};
// Byte offsets in the block.
enum : unsigned {
    AIF_OFFSET_KIND = 32,
    AIF_OFFSET_BODY = 40,
    AIF_JOB_REPORT_SIZE = 36,
    AIF_DUPLICATE_COMPARE = 136,
};

// Event codes of event notifications.
enum : uint32_t {
    AIF_EVENT_ADAPTER_PAUSED = 9,
    AIF_EVENT_ADAPTER_RESUMED = 10,
};

// How long the open waits for the event thread to run (ms).
enum : unsigned { AIF_THREAD_START_WAIT_MS = 180000 };

struct FSA_ASYNC_FIB_NODE {
    _FIB fib;
    FSA_ASYNC_FIB_NODE* next;
};

// The queue. PushOnList splits a job-progress block into one block per
// report; PushSingleElement drops a block equal to one already queued.
void PushOnList(FSAAPI_CONTEXT* context, const _FIB& fib);
void PushSingleElement(FSAAPI_CONTEXT* context, const _FIB& fib);
FSA_NODISCARD bool GetFirstAsyncFib(FSAAPI_CONTEXT* context, _FIB* out);
// Frees every queued block (the caller holds the queue's mutex or owns the
// context alone).
void AIF_FreeAsyncFibCache(FSA_ASYNC_FIB_CACHE* cache);

// 1 when the event thread runs (or is not needed), 0 when it did not start:
// context->threadStartStatus then holds why (493 for a thread that did not
// run in time). After 0 the caller stops it with AIF_StopThreadProcessing.
FSA_NODISCARD int AIF_StartThreadProcessing(FSAAPI_CONTEXT* context);
// Ends the event thread and waits for it to leave (not when called on the
// event thread itself), then forgets the thread's semaphores and flags.
void AIF_StopThreadProcessing(FSAAPI_CONTEXT* context);
// The event loop (the thread's body; FsaAIFThreadProcessing runs it on the
// caller's thread).
void* AIF_FibThreadProcessing(void* context);
// The next block: from the queue, else a waiting fetch from the thread's
// channel. False when the loop must end.
FSA_NODISCARD bool AdapterWaitAndGetAsyncFib(FSAAPI_CONTEXT* context, _FIB* out);

void AIF_ParseAndProcessFib(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const _FIB& fib);
// Translates one event notification (the code and its words, from offset
// 40 of the block): true when the event is accepted, with *bit and
// *details set (details cleared first).
FSA_NODISCARD bool ParseAifEventNotifyFib(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* notify,
                            unsigned notifyLength, uint32_t* bit, FSA_EVENT_DETAILS* details);
void AIF_FilterAndProcessEvent(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, uint32_t bit,
                               FSA_EVENT_DETAILS* details);
void FsaGeneralCallbackShell(FSAAPI_CONTEXT* context, uint32_t bit, const FSA_EVENT_DETAILS* details);

// Host-to-adapter requests of FIB command 700 (Size 68).
FSA_NODISCARD FSA_STATUS AIF_SendFIB(FSAAPI_CONTEXT* context, const void* request, unsigned length, _FIB* reply, int throwFlag);
void AIF_SendEventToAllClients(FSAAPI_CONTEXT* context, uint32_t bit, const FSA_EVENT_DETAILS* details);

// Test hooks: the time the open waits for the thread (0 restores 180000 ms)
// and a delay the thread takes before its first fetch.
void AIF_SetThreadStartWaitForTest(unsigned ms);
void AIF_SetThreadStartDelayForTest(unsigned ms);

#endif
