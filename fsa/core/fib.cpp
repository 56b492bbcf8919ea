#include "fsa/core/fib.h"

#include <cstring>

#include "fsa/container/ct_ops.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/revision.h"
#include "fsa/core/status.h"
#include "fsa/unix/adapter_device.h"
#include "fsa/unix/trace.h"
#include "fsa_fib.h"

_FIB FsaBuildFib(uint16_t command, uint16_t size, const void* data, size_t dataLength) {
    if (dataLength > FIB_DATA_SIZE) FsaThrowStatus(110);
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    fib.Header.XferState = FIB_XFER_BUILT;
    fib.Header.Command = command;
    fib.Header.StructType = FIB_STRUCT_TFIB;
    fib.Header.Size = size;
    if (data != nullptr && dataLength != 0) std::memcpy(fib.data, data, dataLength);
    return fib;
}

_FIB FsaBuildIsPausedFib() { return FsaBuildFib(FIB_IsAdapterPaused, 4); }

_FIB FsaBuildCheckRevisionFib() {
    FsaRevision library;
    RevGetFullRevision(&library);
    const uint32_t words[3] = {REV_COMPONENT_LIBRARY, library.external, library.buildNumber};
    return FsaBuildFib(FIB_CheckRevision, 12, words, sizeof words);
}

_FIB FsaBuildAdapterInfoFib() { return FsaBuildFib(FIB_RequestAdapterInfo, 4); }

_FIB FsaBuildDirectAdapterInfoFib() {
    _FIB fib = FsaBuildFib(FIB_RequestAdapterInfo, 4);
    fib.Header.XferState = FIB_XFER_DIRECT;
    fib.Header.SenderSize = FIB_SENDER_SIZE;
    return fib;
}

FSA_STATUS FsaInternalSendReceiveFib(FSAAPI_CONTEXT* context, _FIB* fib, int throwOnFailure) {
    FSA_STATUS status;
    switch (context->connectionType) {
    case FSA_CONNECTION_LOCAL: status = faos_SendReceiveFIB(context, fib); break;
    case FSA_CONNECTION_REMOTE: status = NetworkSendReceiveFib(context, fib); break;
    default: status = FSA_STS_BAD_CONNECTION_TYPE; break;
    }
    if (status != FSA_STS_SUCCESS && throwOnFailure) FsaThrowStatus(status);
    return status;
}

void FsaInternalSendReceiveSynchFib(FSAAPI_CONTEXT* context, _FIB* fib) {
    switch (context->connectionType) {
    case FSA_CONNECTION_LOCAL: faos_SendReceiveSynchFIB(context, fib); break;
    case FSA_CONNECTION_REMOTE: {
        FSA_STATUS status = NetworkSendReceiveFib(context, fib);
        if (status != FSA_STS_SUCCESS) FsaThrowStatus(status);
        break;
    }
    default: FsaThrowStatus(FSA_STS_BAD_CONNECTION_TYPE);
    }
}

FSA_STATUS FsaInternalDeviceDriverCall(FSAAPI_CONTEXT* context, unsigned code, void* in, unsigned inLength, void* out,
                                       unsigned outLength, unsigned* returned) {
    switch (context->connectionType) {
    case FSA_CONNECTION_LOCAL: return fant_DeviceDriverCall(context, code, in, inLength, out, outLength, returned);
    case FSA_CONNECTION_REMOTE:
        return NetworkDeviceDriverCall(context, code, in, inLength, out, outLength, returned);
    default: return FSA_STS_BAD_CONNECTION_TYPE;
    }
}

FSA_STATUS FsaSendReceiveFib(void* handle, _FIB* fib) {
    return FsaGuardedCallNoCatch(handle, FsaAccessSet::Raw, [&](FSAAPI_CONTEXT* context) {
        if (fib == nullptr) return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        const bool containerCommand = fib->Header.Command == FIB_ContainerCommand;
        // A failure is thrown; only success returns.
        (void)FsaInternalSendReceiveFib(context, fib, 1);
        // A caller's own container command may change the configuration
        // (a member marked dead, say) before the adapter's event about it
        // arrives: the next lookup reads the containers again.
        if (containerCommand) CT_InvalidateCache(context);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_STATUS FsaDeviceDriverCall(void* handle, unsigned code, void* in, unsigned inLength, void* out, unsigned outLength,
                               unsigned* returned) {
    return FsaGuardedCall(handle, FsaAccessSet::Raw, [&](FSAAPI_CONTEXT* context) {
        return FsaInternalDeviceDriverCall(context, code, in, inLength, out, outLength, returned);
    });
}
