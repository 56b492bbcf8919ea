// The small exported queries that go with the interface-block transport.
#include <cstring>

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa_fib.h"
#include "fsa_open.h"

namespace {
// The result when no block was obtained, including when the context is stopping.
constexpr FSA_STATUS kNoAsyncFib = 194;
}

// Returns 1 only for a local adapter whose wait produced a block; any other connection type gives
// 0.
FSA_NODISCARD int InternalWaitAndGetAsyncFib(FSAAPI_CONTEXT* context, _FIB* fib) {
    if (context->connectionType == FSA_CONNECTION_LOCAL) return AdapterWaitAndGetAsyncFib(context, fib) ? 1 : 0;
    // There is no network wait on this platform: a remote context that is
    // still running reports the missing feature.
    if (context->connectionType == FSA_CONNECTION_REMOTE && !context->threadStopping) FsaThrowStatus(514);
    return 0;
}

// Looks the handle up without the guard, so no access, pause or partner check applies and no API
// mutex is held while it waits.
FSA_STATUS FsaSrvWaitAndGetAsyncFib(void* handle, _FIB* fib, int* got) {
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) {
        if (got != nullptr) *got = 0;
        return FSA_STS_INVALID_HANDLE;
    }
    if (fib == nullptr || got == nullptr) return FSA_STS_NULL_ARGUMENT;
    // A context that is being stopped gets 194 at once, without waiting.
    if (!context->threadStopping && InternalWaitAndGetAsyncFib(context, fib) != 0) {
        *got = 1;
        return FSA_STS_SUCCESS;
    }
    *got = 0;
    return kNoAsyncFib;
}

unsigned FsaGetScsiMethod(void* handle) {
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    // Returns 0 when the handle is unknown.
    return context != nullptr ? context->scsiMethod : 0;
}

void* FsaGetNodeInfo(void* handle, FSA_NODE_INFO* record) {
    if (record == nullptr) return nullptr;
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) {
        record->HostName[0] = 0;
        record->AdapterName[0] = 0;
        return record;
    }
    const FSA_GENERAL_INFO& info = context->generalInfo;
    size_t n = 0;
    // Copies up to 258 units or the host-name array's length, whichever is less, stopping at a
    // zero; the terminator goes at n.
    for (; n < 258 && n < sizeof info.HostName / sizeof info.HostName[0] && info.HostName[n] != 0; ++n)
        record->HostName[n] = info.HostName[n];
    record->HostName[n] = 0;
    n = 0;
    for (; n < 15 && info.AdapterName[n] != 0; ++n) record->AdapterName[n] = info.AdapterName[n];
    record->AdapterName[n] = 0;
    // The adapter name is returned, not the record as on the unknown-handle path.
    return record->AdapterName;
}
