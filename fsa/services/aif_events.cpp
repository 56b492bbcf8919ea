#include "fsa/services/aif_events.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "fsa/container/ct_send.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa/services/task_callbacks.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/adapter_device.h"

namespace {

const FSA_STATUS FSA_STS_NO_EVENT = 336;

unsigned g_startWaitMs = AIF_THREAD_START_WAIT_MS;
unsigned g_startDelayMs = 0;

// Holds a mutex for a scope; a mutex that cannot be taken throws from the
// constructor, as every wait of the thread layer does.
class Hold {
public:
    explicit Hold(void* mutex) : mutex_(mutex) {
        // Only 1 returns: a lock not taken is thrown.
        if (mutex_ != nullptr) (void)faos_WaitForAndGetMutex(mutex_);
    }
    ~Hold() {
        if (mutex_ == nullptr) return;
        try {
            // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
            (void)faos_ReleaseMutex(mutex_);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    void* mutex_;
};

uint32_t Word(const uint8_t* p, unsigned n) {
    uint32_t v;
    std::memcpy(&v, p + 4 * n, 4);
    return v;
}

uint32_t FibByteWord(const _FIB& fib, unsigned offset) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&fib) + offset, 4);
    return v;
}

void DestroySemaphoreQuietly(void*& sema) {
    if (sema == nullptr) return;
    try {
        // 0 when a thread still waits on it: it is left allocated, not freed under the waiter.
        (void)faos_DestroySemaphore(sema);
    } catch (const FSA_THROWN_STATUS&) {
    }
    sema = nullptr;
}

void InvalidateContainerCache(FSAAPI_CONTEXT* context) {
    FsaMarkCachesStaleByChange(context);
}

uint32_t AdapterSerial(const FSAAPI_CONTEXT* context) { return context->generalInfo.SerialNumber; }

// A container's name from its internal id: the unique id comes from the
// context's identity cache (0 when it is not there).
void ContainerDetails(FSAAPI_CONTEXT* context, uint32_t internalId, FSA_EVENT_DETAILS* details, unsigned at) {
    const uint32_t serial = AdapterSerial(context);
    uint32_t unique = 0;
    try {
        Hold hold(context->containerCache.mutex);
        for (uint32_t i = 0; i < context->containerCache.count && context->containerCache.buffer != nullptr; ++i) {
            const FSA_CONTAINER_CACHE_ENTRY& e = context->containerCache.buffer[i];
            if (e.internalId == internalId && e.serial == serial) {
                unique = e.uniqueId;
                break;
            }
        }
    } catch (const FSA_THROWN_STATUS&) {
        // A cache that cannot be looked at leaves the unique id 0, as for one not in it.
    }
    details->word[at] = internalId;
    details->word[at + 1] = unique;
    details->word[at + 2] = serial;
}

// A drive from its internal id: a leading 0, then bus, target and LUN bytes
// and the adapter serial.
void DeviceDetails(FSAAPI_CONTEXT* context, uint32_t id, FSA_EVENT_DETAILS* details, unsigned at) {
    const ScsiAddress a = SCSI_AddressOf(id);
    details->word[at] = 0;
    details->word[at + 1] = a.bus | (a.target << 8) | (a.lun << 16);
    details->word[at + 2] = AdapterSerial(context);
}

// Container event kinds of code 7: -1 drops the event.
int ContainerEventKind(uint32_t kind) {
    switch (kind) {
    case 1: case 3: case 13: case 14: case 15: case 26: case 27: case 29: case 30: case 31: case 36: case 39:
        return 0;
    case 4: return 1;
    case 5: return 2;
    case 6: return 3;
    case 7: return 4;
    case 8: return 5;
    case 10: return 7;
    case 11: return 8;
    case 12: return 9;
    case 16: return 10;
    case 17: return 11;
    case 18: return 12;
    case 19: return 13;
    case 20: return 14;
    case 21: return 15;
    case 22: return 16;
    case 23: return 17;
    case 24: return 18;
    default: return -1;
    }
}

uint32_t BatteryState(uint32_t v) {
    switch (v) {
    case 0: return 0;
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return 0;
    }
}

uint32_t BatteryCondition(uint32_t current, uint32_t prior) {
    switch (current) {
    case 0: return prior == 3 ? 6 : 1;
    case 1: return prior == 3 ? 7 : prior == 0 ? 2 : 3;
    case 2: return prior == 3 ? 8 : 4;
    case 3: return 5;
    default: return 0;
    }
}

// The filter. Events another client sent (API reports) are delivered but do
// not pause, resume or mark the partner online: only the adapter's own
// notifications change what the guard answers.
void Filter(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, uint32_t bit, FSA_EVENT_DETAILS* details,
            bool fromAdapter) {
    if (bit & (0x4 | 0x20 | 0x20000 | 0x40000)) InvalidateContainerCache(context);
    // A drive that left, came back or changed: the slices after it are
    // renumbered and its space comes or goes, so the partition cache is
    // stale too, and a walk under way learns that the drives moved.
    // These move no configuration age (only the configuration's own
    // changes above do): a walk is told of them by their count alone.
    if (bit & 0x8) FsaMarkCachesStaleByAgelessChange(context);
    if (bit & 0x100) {
        const uint32_t k = details->word[3];
        if (k == 0 || k == 4 || k == 9 || k == 10 || k == 11 || k == 12 || k == 19)
            FsaMarkCachesStaleByAgelessChange(context);
    }
    if (bit & 0x400000) {
        const uint32_t k = details->word[8];
        if (k == 3 || k == 4 || k == 15) FsaMarkCachesStaleByAgelessChange(context);
    }
    if (receiving == nullptr && fromAdapter) {
        if (bit & FSA_EVENT_ADAPTER_PAUSED) context->paused = 1;
        if (bit & FSA_EVENT_ADAPTER_RESUMED) context->paused = 0;
    }
    if (bit & 0x2000000) {
        if (details->word[0] != 2 || context->partnerHandle != 0 || context->partnerContext != nullptr) return;
        if (fromAdapter) context->partnerCameOnline = 1;
    }
    if (receiving != nullptr) {
        if (bit & (0x1 | 0x2 | 0x10 | 0x2000 | 0x100000 | 0x2000000)) return;
        // Mapping devices and containers into the partner's view needs the
        // cluster layer; until then such events are not passed to partners.
        if (bit & 0x8) return;
        if (bit & (0x20 | 0x40 | 0x80 | 0x100 | 0x20000 | 0x40000 | 0x800000)) return;
    }
    FsaGeneralCallbackShell(context, bit, details);
}

void SignalStarted(FSAAPI_CONTEXT* context, FSA_STATUS status) {
    if (context->threadStartStatus == 0) context->threadStartStatus = status;
    // Only 1 returns: a failed post is thrown.
    if (context->startedSemaphore != nullptr) (void)faos_SetSemaphore(context->startedSemaphore);
}

}  // namespace

void AIF_SetThreadStartWaitForTest(unsigned ms) { g_startWaitMs = ms == 0 ? AIF_THREAD_START_WAIT_MS : ms; }
void AIF_SetThreadStartDelayForTest(unsigned ms) { g_startDelayMs = ms; }

// ---------------------------------------------------------------------------
// Queue

void AIF_FreeAsyncFibCache(FSA_ASYNC_FIB_CACHE* cache) {
    FSA_ASYNC_FIB_NODE* node = cache->head;
    while (node != nullptr) {
        FSA_ASYNC_FIB_NODE* next = node->next;
        delete node;
        node = next;
    }
    cache->head = nullptr;
    cache->tail = nullptr;
}

void PushSingleElement(FSAAPI_CONTEXT* context, const _FIB& fib) {
    FSA_ASYNC_FIB_CACHE& cache = context->eventCache;
    const uint32_t kind = FibByteWord(fib, AIF_OFFSET_KIND);
    for (FSA_ASYNC_FIB_NODE* node = cache.head; node != nullptr; node = node->next) {
        if (FibByteWord(node->fib, AIF_OFFSET_KIND) != kind) continue;
        if (kind == AIF_KIND_EVENT) {
            const uint32_t code = FibByteWord(fib, AIF_OFFSET_BODY);
            if (FibByteWord(node->fib, AIF_OFFSET_BODY) != code) continue;
            if (code != 1 && code != 3 && code != 4 && code != 5 && code != 7 && code != 13) continue;
            if (std::memcmp(reinterpret_cast<const uint8_t*>(&node->fib) + AIF_OFFSET_BODY,
                            reinterpret_cast<const uint8_t*>(&fib) + AIF_OFFSET_BODY, AIF_DUPLICATE_COMPARE) == 0)
                return;
        } else if (kind == AIF_KIND_JOB_PROGRESS) {
            // Report words 0 (job id) and 4 (status); the queued report takes
            // the new amount done (word 6).
            if (FibByteWord(node->fib, AIF_OFFSET_BODY) == FibByteWord(fib, AIF_OFFSET_BODY) &&
                FibByteWord(node->fib, AIF_OFFSET_BODY + 16) == FibByteWord(fib, AIF_OFFSET_BODY + 16)) {
                std::memcpy(reinterpret_cast<uint8_t*>(&node->fib) + AIF_OFFSET_BODY + 24,
                            reinterpret_cast<const uint8_t*>(&fib) + AIF_OFFSET_BODY + 24, 4);
                return;
            }
        }
    }
    auto* node = new (std::nothrow) FSA_ASYNC_FIB_NODE;
    if (node == nullptr) return;  // dropped
    node->fib = fib;
    node->next = nullptr;
    if (cache.tail == nullptr) {
        cache.head = cache.tail = node;
    } else {
        cache.tail->next = node;
        cache.tail = node;
    }
}

void PushOnList(FSAAPI_CONTEXT* context, const _FIB& fib) {
    Hold hold(context->eventCache.mutex);
    if (FibByteWord(fib, AIF_OFFSET_KIND) != AIF_KIND_JOB_PROGRESS) {
        PushSingleElement(context, fib);
        return;
    }
    // Size counts from the start of the block here; reports beyond the
    // block are not read.
    unsigned size = fib.Header.Size;
    if (size > sizeof(_FIB)) size = sizeof(_FIB);
    const unsigned n = size > AIF_OFFSET_BODY ? (size - AIF_OFFSET_BODY) / AIF_JOB_REPORT_SIZE : 0;
    for (unsigned i = 0; i < n; ++i) {
        _FIB one = fib;
        one.Header.Size = static_cast<uint16_t>(fib.Header.Size - AIF_JOB_REPORT_SIZE * (n - 1));
        std::memcpy(reinterpret_cast<uint8_t*>(&one) + AIF_OFFSET_BODY,
                    reinterpret_cast<const uint8_t*>(&fib) + AIF_OFFSET_BODY + AIF_JOB_REPORT_SIZE * i,
                    AIF_JOB_REPORT_SIZE);
        PushSingleElement(context, one);
    }
}

FSA_NODISCARD bool GetFirstAsyncFib(FSAAPI_CONTEXT* context, _FIB* out) {
    Hold hold(context->eventCache.mutex);
    FSA_ASYNC_FIB_CACHE& cache = context->eventCache;
    FSA_ASYNC_FIB_NODE* node = cache.head;
    if (node == nullptr) return false;
    *out = node->fib;
    cache.head = node->next;
    if (cache.head == nullptr) cache.tail = nullptr;
    delete node;
    return true;
}

// ---------------------------------------------------------------------------
// The event thread

int AIF_StartThreadProcessing(FSAAPI_CONTEXT* context) {
    if (context->threadStarted) return 1;
    context->threadChannel = nullptr;
    context->threadStarted = 1;
    context->threadStopping = 0;
    context->threadStartStatus = 0;
    context->stopSemaphore = faos_CreateSemaphore();
    context->exitedSemaphore = faos_CreateSemaphore();
    if (context->notThreadOwner) return 1;

    context->startedSemaphore = faos_CreateSemaphore();
    context->eventThread = faos_CreateThread(AIF_FibThreadProcessing, context);
    if (faos_WaitForSemaphore(context->startedSemaphore, static_cast<int>(g_startWaitMs)) &&
        context->threadStartStatus == FSA_STS_SUCCESS)
        return 1;
    // Not running: the thread is told to stop by the caller, and the status
    // says why.
    if (context->threadStartStatus == 0 || context->threadStartStatus == FSA_STS_SUCCESS)
        context->threadStartStatus = FSA_STS_UX_THREAD_CREATE;
    return 0;
}

void AIF_StopThreadProcessing(FSAAPI_CONTEXT* context) {
    if (context->connectionType == FSA_CONNECTION_REMOTE && !context->threadStarted && !context->threadStopping)
        return;
    context->threadStopping = 1;
    if (context->connectionType == FSA_CONNECTION_LOCAL && context->threadChannel != nullptr) {
        void* channel = context->threadChannel;
        context->threadChannel = nullptr;
        try {
            faos_CloseAIFReceiveChannel(context, channel);
        } catch (const FSA_THROWN_STATUS&) {
            // The slot is freed all the same; the fetch has been let go.
        }
    }
    // A loop runs (or will) when a thread was made; the event thread never
    // waits for itself.
    if (context->exitedSemaphore != nullptr && context->eventThread != 0 &&
        faos_CurrentThread() != context->eventThread)
        // Without a limit it returns only when posted (0 only for a null semaphore).
        (void)faos_WaitForSemaphore(context->exitedSemaphore, -1);
    DestroySemaphoreQuietly(context->stopSemaphore);
    DestroySemaphoreQuietly(context->exitedSemaphore);
    DestroySemaphoreQuietly(context->startedSemaphore);
    context->eventThread = 0;
    context->threadStarted = 0;
    context->threadStopping = 0;
}

FSA_NODISCARD bool AdapterWaitAndGetAsyncFib(FSAAPI_CONTEXT* context, _FIB* out) {
    // A stop that came while the thread was elsewhere ends the loop here,
    // before a new channel could be opened.
    if (context->threadStopping) {
        SignalStarted(context, FSA_STS_UX_THREAD_CREATE);
        return false;
    }
    context->threadWaiting = 1;
    if (context->threadChannel == nullptr) {
        FSA_STATUS failure = FSA_STS_UX_IOCTL_FAILED;
        try {
            context->threadChannel = faos_OpenAIFReceiveChannel(context);
        } catch (const FSA_THROWN_STATUS& thrown) {
            failure = thrown.status;
        }
        if (context->threadChannel == nullptr) {
            context->threadWaiting = 0;
            SignalStarted(context, failure);
            return false;
        }
    }
    if (context->serverFlag == 0 && context->notThreadOwner == 0) SignalStarted(context, FSA_STS_SUCCESS);

    // Hosts that are not Unix drain the channel into the queue first; this
    // one is Unix, so every block comes from the waiting fetch.
    if (!FsaIsUnixOS(FsaGetOSType())) {
        for (;;) {
            _FIB fib;
            std::memset(&fib, 0, sizeof fib);
            int rc = faos_GetAIF(context, context->threadChannel, 0, &fib);
            if (rc != FAUX_AIF_CLOSING) context->threadWaiting = 0;
            if (rc != FAUX_AIF_GOT_FIB) break;
            PushOnList(context, fib);
        }
    }
    if (GetFirstAsyncFib(context, out)) return true;
    int rc = faos_GetAIF(context, context->threadChannel, 1, out);
    if (rc != FAUX_AIF_CLOSING) context->threadWaiting = 0;
    return rc == FAUX_AIF_GOT_FIB;
}

void* AIF_FibThreadProcessing(void* argument) {
    auto* context = static_cast<FSAAPI_CONTEXT*>(argument);
    if (g_startDelayMs != 0) faos_Sleep(g_startDelayMs);
    for (;;) {
        try {
            _FIB fib;
            if (!AdapterWaitAndGetAsyncFib(context, &fib)) break;
            if (context->partnerContext != nullptr) AIF_ParseAndProcessFib(context->partnerContext, context, fib);
            AIF_ParseAndProcessFib(context, nullptr, fib);
        } catch (const FSA_THROWN_STATUS&) {
            // A failed step of one block does not end the loop.
        }
    }
    // Only 1 returns: a failed post is thrown.
    if (context->exitedSemaphore != nullptr) (void)faos_SetSemaphore(context->exitedSemaphore);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Processing

void AIF_ParseAndProcessFib(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const _FIB& fib) {
    const auto* block = reinterpret_cast<const uint8_t*>(&fib);
    switch (FibByteWord(fib, AIF_OFFSET_KIND)) {
    case AIF_KIND_EVENT: {
        uint32_t bit = 0;
        FSA_EVENT_DETAILS details;
        if (ParseAifEventNotifyFib(context, receiving, block + AIF_OFFSET_BODY, sizeof(_FIB) - AIF_OFFSET_BODY, &bit,
                                   &details))
            AIF_FilterAndProcessEvent(context, receiving, bit, &details);
        break;
    }
    case AIF_KIND_JOB_PROGRESS: {
        // Size counts from the start of the block; reports beyond the block
        // are not read.
        const unsigned size = fib.Header.Size < sizeof(_FIB) ? fib.Header.Size : sizeof(_FIB);
        const unsigned n = size > AIF_OFFSET_BODY ? (size - AIF_OFFSET_BODY) / AIF_JOB_REPORT_SIZE : 0;
        CTaskCallbackManager* callbacks = context->taskCallbacks;
        for (unsigned i = 0; callbacks != nullptr && i < n; ++i)
            callbacks->DoCallback(context, receiving, block + AIF_OFFSET_BODY + i * AIF_JOB_REPORT_SIZE);
        break;
    }
    case AIF_KIND_API_REPORT: {
        FSA_EVENT_DETAILS details;
        std::memcpy(&details, block + AIF_OFFSET_BODY + 4, sizeof details);
        Filter(context, receiving, FibByteWord(fib, AIF_OFFSET_BODY), &details, false);
        break;
    }
    default:
        break;
    }
}

FSA_NODISCARD bool ParseAifEventNotifyFib(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* notify,
                            unsigned notifyLength, uint32_t* bit, FSA_EVENT_DETAILS* details) {
    *bit = 0;
    std::memset(details, 0, sizeof *details);
    if (notifyLength < 4) return false;
    FSAAPI_CONTEXT* ids = receiving != nullptr ? receiving : context;
    const unsigned words = notifyLength / 4;
    auto w = [&](unsigned n) { return n < words ? Word(notify, n) : 0u; };
    const uint32_t serial = AdapterSerial(ids);

    switch (w(0)) {
    case 1:
        *bit = 0x10;
        std::memcpy(details, notify + 4, notifyLength - 4 < sizeof *details ? notifyLength - 4 : sizeof *details);
        return true;
    case 3: *bit = 0x4; return true;
    case 4: *bit = 0x20; ContainerDetails(ids, w(1), details, 0); return true;
    case 5: *bit = 0x8; DeviceDetails(ids, w(1), details, 0); return true;
    case 7: {
        int kind = ContainerEventKind(w(2));
        if (kind < 0) return false;
        *bit = 0x100;
        ContainerDetails(ids, w(1), details, 0);
        details->word[3] = static_cast<uint32_t>(kind);
        return true;
    }
    case 8: *bit = 0x80; ContainerDetails(ids, w(1), details, 0); return true;
    case AIF_EVENT_ADAPTER_PAUSED: *bit = FSA_EVENT_ADAPTER_PAUSED; return true;
    case AIF_EVENT_ADAPTER_RESUMED: *bit = FSA_EVENT_ADAPTER_RESUMED; return true;
    case 11:
        if (w(1) > ids->generalInfo.HighestContainer) return false;
        *bit = 0x1000;
        ContainerDetails(ids, w(1), details, 0);
        return true;
    case 12:
        *bit = 0x100;
        ContainerDetails(ids, w(1), details, 0);
        details->word[3] = 19;
        return true;
    case 13: {
        const uint32_t sub = w(3);
        *bit = 0x2000;
        details->word[0] = w(1);
        details->word[1] = w(2);
        if (sub <= 19) {
            details->word[2] = sub;
            details->word[3] = serial;
        } else if (sub == 26) {
            details->word[2] = 20;
            details->word[3] = serial;
        } else if (sub >= 21 && sub <= 25) {
            *bit = 0x100000;
            std::memset(details, 0, sizeof *details);
            DeviceDetails(ids, w(2), details, 0);
            details->word[3] = sub - 21;
        }
        return true;
    }
    case 14: {
        *bit = 0x4000;
        // The condition is judged on the adapter's own states (0 dead, 1
        // low, 2 good, 3 reconditioning), as the NVRAM reply carries them.
        details->word[0] = BatteryState(w(3));
        details->word[1] = BatteryState(w(2));
        details->word[2] = BatteryCondition(w(2), w(3));
        details->word[3] = serial;
        return true;
    }
    case 15: *bit = 0x20000; ContainerDetails(ids, w(1), details, 0); return true;
    case 16: *bit = 0x40000; ContainerDetails(ids, w(1), details, 0); return true;
    case 18: *bit = 0x80000; return true;
    case 19:
        *bit = 0x2000000;
        details->word[0] = w(1) == 1 ? 2 : w(1) == 2 ? 1 : 100;
        return true;
    case 20: {
        *bit = 0x400000;
        details->word[0] = w(3);
        details->word[1] = w(2);
        details->word[2] = w(5);
        details->word[3] = w(4);
        const uint32_t kind = w(1);
        details->word[8] = kind >= 1 && kind <= 12 ? kind : kind == 13 ? 15 : 100;
        details->word[9] = serial;
        return true;
    }
    case 21:
        *bit = 0x4000000;
        ContainerDetails(ids, w(1), details, 0);
        DeviceDetails(ids, w(3), details, 3);
        details->word[6] = 0;
        return true;
    default:
        // 0, 2, 6, 17 and codes above 21: accepted with no bit.
        return true;
    }
}

void AIF_FilterAndProcessEvent(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, uint32_t bit,
                               FSA_EVENT_DETAILS* details) {
    Filter(context, receiving, bit, details, true);
}

void FsaGeneralCallbackShell(FSAAPI_CONTEXT* context, uint32_t bit, const FSA_EVENT_DETAILS* details) {
    FSA_GENERAL_CALLBACK callback = context->generalCallback;
    if ((bit & context->eventMask) == 0 || callback == nullptr) return;
    if (callback(FsaHandlePointer(context->handle), bit, details, context->userData) == 0)
        context->eventMask &= ~bit;
}

// ---------------------------------------------------------------------------
// Requests to the adapter

FSA_STATUS AIF_SendFIB(FSAAPI_CONTEXT* context, const void* request, unsigned length, _FIB* reply, int throwFlag) {
    if (length > FIB_DATA_SIZE) length = FIB_DATA_SIZE;
    _FIB fib = FsaBuildFib(FIB_CMD_AIF_REQUEST, 68, request, length);
    FSA_STATUS status = FsaInternalSendReceiveFib(context, &fib, 0);
    if (status == FSA_STS_SUCCESS && reply != nullptr) *reply = fib;
    if (throwFlag && status != FSA_STS_SUCCESS) FsaThrowStatus(status);
    return status;
}

void AIF_SendEventToAllClients(FSAAPI_CONTEXT* context, uint32_t bit, const FSA_EVENT_DETAILS* details) {
    uint32_t request[17] = {};
    request[0] = 107;
    request[1] = bit;
    if (details != nullptr) std::memcpy(&request[2], details, sizeof request - 8);
    _FIB reply;
    // A failure is thrown; only success returns.
    (void)AIF_SendFIB(context, request, sizeof request, &reply, 1);
}

// ---------------------------------------------------------------------------
// Entry points

FSA_STATUS FsaRegisterGeneralCallback(void* handle, unsigned mask, FSA_GENERAL_CALLBACK callback, uint32_t userData) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) {
        context->eventMask = mask;
        context->generalCallback = callback;
        context->userData = userData;
        FsaGeneralCallbackShell(context, FSA_EVENT_REGISTERED, nullptr);
        CT_UpdateEvents(context);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaAIFThreadProcessing(void* handle) {
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    // The owner's own thread runs the loop; the stop waits for it.
    context->eventThread = faos_CurrentThread();
    AIF_FibThreadProcessing(context);
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaAIFStopThreadProcessing(void* handle) {
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    AIF_StopThreadProcessing(context);
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaPollForEvent(void* handle, unsigned length, void* record) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        // A record too short is refused before anything is taken from the
        // channel, so no event is lost to it.
        if (length < FSA_POLLED_EVENT_SIZE || record == nullptr) return FSA_STS_PARAMETER_TOO_SMALL;
        if (context->pollChannel == nullptr) {
            try {
                context->pollChannel = faos_OpenAIFReceiveChannel(context);
            } catch (const FSA_THROWN_STATUS&) {
                return FSA_STS_NO_EVENT;
            }
            if (context->pollChannel == nullptr) return FSA_STS_NO_EVENT;
        }
        _FIB fib;
        std::memset(&fib, 0, sizeof fib);
        if (faos_GetAIF(context, context->pollChannel, 0, &fib) != FAUX_AIF_GOT_FIB) return FSA_STS_NO_EVENT;
        // Bit, a word left 0, then the details (or the task information);
        // a kind without a record of its own gives bit 0 and cleared details.
        uint8_t out[FSA_POLLED_EVENT_SIZE] = {};
        uint32_t bit = 0;
        const auto* block = reinterpret_cast<const uint8_t*>(&fib);
        switch (FibByteWord(fib, AIF_OFFSET_KIND)) {
        case AIF_KIND_EVENT: {
            FSA_EVENT_DETAILS details;
            // false leaves bit 0 and cleared details: the record of an event without details.
            (void)ParseAifEventNotifyFib(context, nullptr, block + AIF_OFFSET_BODY, sizeof(_FIB) - AIF_OFFSET_BODY, &bit,
                                   &details);
            std::memcpy(out + 8, &details, sizeof details);
            break;
        }
        case AIF_KIND_JOB_PROGRESS: {
            if (fib.Header.Size < AIF_OFFSET_BODY + AIF_JOB_REPORT_SIZE) break;
            FSA_TASK_INFO info;
            CB_JobPRToTaskInfo(context, nullptr, block + AIF_OFFSET_BODY, &info);
            bit = FSA_EVENT_TASK_PROGRESS;
            std::memcpy(out + 8, &info, sizeof info);
            break;
        }
        case AIF_KIND_API_REPORT:
            bit = FibByteWord(fib, AIF_OFFSET_BODY);
            std::memcpy(out + 8, block + AIF_OFFSET_BODY + 4, sizeof(FSA_EVENT_DETAILS));
            break;
        default:
            break;
        }
        std::memcpy(out, &bit, 4);
        std::memcpy(record, out, sizeof out);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaSendAifEvent(void* handle, unsigned eventBit, const FSA_EVENT_DETAILS* details) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) {
        AIF_SendEventToAllClients(context, eventBit, details);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FtaNotifyAppFilesysChanged(void* handle, unsigned containerId) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) {
        FSA_EVENT_DETAILS details;
        std::memset(&details, 0, sizeof details);
        tag_FSA_CONTAINER container;
        CT_GetStandardID(context, &container, containerId);
        std::memcpy(&details, &container, sizeof container);
        AIF_SendEventToAllClients(context, 0x80, &details);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FtaNotifyFormatComplete(void* handle, char) {
    // The host keeps no drive letters on this platform: nothing to update.
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT*) { return FSA_STS_SUCCESS; });
}

FSA_STATUS AIF_StopServerThreadProcessing(void* handle) {
    return FsaGuardedCall(handle, FsaAccessSet::Raw, [&](FSAAPI_CONTEXT* context) {
        if (context->threadChannel != nullptr) {
            context->threadStopping = 1;
            void* channel = context->threadChannel;
            context->threadChannel = nullptr;
            faos_CloseAIFReceiveChannel(context, channel);
        }
        return FSA_STS_SUCCESS;
    });
}
