/*
 * Builds 512-byte interface blocks and sends them through the transport that the context's
 * connection type selects, throwing a failure when the caller asks. A continued answer is fetched
 * piece by piece in the same block. Each reply overwrites that block, so the cookie, piece and
 * command words are written again before every send. The exported entry points wrap these calls in
 * the guard. The caller-built block passes thrown statuses on to its caller, and after a container
 * command the container cache is marked stale.
 */
#include "fsa/core/fib.h"

#include <algorithm>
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
    // The check comes before the block is touched, so an oversized request never reaches the copy
    // into the 480-byte data area.
    if (dataLength > FIB_DATA_SIZE) FsaThrowStatus(110);
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    fib.Header.XferState = FIB_XFER_BUILT;
    fib.Header.Command = command;
    fib.Header.StructType = FIB_STRUCT_TFIB;
    fib.Header.Size = size;
    // A null pointer or a zero length leaves the data area zeroed while the size still records the
    // request. The paused query, for example, has size 4 and no data.
    if (data != nullptr && dataLength != 0) std::memcpy(fib.data, data, dataLength);
    return fib;
}

_FIB FsaBuildIsPausedFib() { return FsaBuildFib(FIB_IsAdapterPaused, 4); }

_FIB FsaBuildCheckRevisionFib() {
    FsaRevision library;
    RevGetFullRevision(&library);
    // Three words make 12 bytes, which matches the size passed with them.
    const uint32_t words[3] = {REV_COMPONENT_LIBRARY, library.external, library.buildNumber};
    return FsaBuildFib(FIB_CheckRevision, 12, words, sizeof words);
}

_FIB FsaBuildAdapterInfoFib() { return FsaBuildFib(FIB_RequestAdapterInfo, 4); }

_FIB FsaBuildDirectAdapterInfoFib() {
    _FIB fib = FsaBuildFib(FIB_RequestAdapterInfo, 4);
    // Overrides the built transfer state and fills in the sender size that the builder leaves at
    // 0.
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
    // With the flag clear, a failure is returned; with it set, only success returns.
    if (status != FSA_STS_SUCCESS && throwOnFailure) FsaThrowStatus(status);
    return status;
}

namespace {
// The data area is a byte array read at arbitrary offsets, so memcpy reads the word in host order
// without an aligned load.
uint32_t BlockWord(const _FIB& fib, size_t offset) {
    uint32_t v;
    std::memcpy(&v, fib.data + offset, 4);
    return v;
}
void SetBlockWord(_FIB& fib, size_t offset, uint32_t v) { std::memcpy(fib.data + offset, &v, 4); }

// Sends a piece or the stop of a continued answer and checks its reply.
FSA_STATUS SendContinuation(FSAAPI_CONTEXT* context, _FIB* fib, uint32_t command, const FsaContinuedAnswer& how,
                            const char* wrongReplyLine) {
    // The previous reply overwrote these words, so each packet sets them again.
    SetBlockWord(*fib, VYX_CT_VM_COMMAND, VYX_VM_CONTAINER_CONFIG);
    SetBlockWord(*fib, VYX_CT_COMMAND, command);
    fib->Header.Size = VYX_CT_BLOCK_SIZE;
    const FSA_STATUS sent = FsaInternalSendReceiveFib(context, fib, how.sendThrows);
    if (sent != FSA_STS_SUCCESS) return sent;
    // The rule checks the reply's VM-command word; a nonzero value becomes the rule's result, or a
    // throw.
    const FSA_STATUS refused = how.refused(BlockWord(*fib, VYX_CT_VM_COMMAND));
    if (refused != FSA_STS_SUCCESS) return refused;
    // A reply that does not echo the command belongs to some other exchange.
    if (BlockWord(*fib, VYX_CT_COMMAND) != command) {
        how.debugPrint(wrongReplyLine);
        return how.wrongReply;
    }
    return FSA_STS_SUCCESS;
}
}  // namespace

FSA_STATUS FsaFetchContinuedAnswer(FSAAPI_CONTEXT* context, _FIB* fib, uint8_t* destination, uint32_t destLength,
                                   const FsaContinuedAnswer& how) {
    // Both are read from the first reply before any piece overwrites the block.
    const uint32_t total = BlockWord(*fib, VYX_CT_WORD1);
    const uint32_t cookie = BlockWord(*fib, VYX_CT_COOKIE);
    // The caller's area holds the longest answer the command has: an answer
    // announced longer than that is no answer to this request (and up to
    // 4 GB of it would keep the adapter busy for millions of packets).
    const uint32_t room = destination != nullptr ? destLength : 0;
    if (total > room) {
        how.debugPrint("Error: continued answer of %u bytes for %u bytes of room, aborting command\n", total, room);
        return FSA_STS_WRONG_RESPONSE;
    }
    // Rounded up in 64 bits so that a total near 4 GB cannot wrap. With a payload size P, a total
    // of 2P+1 gives 3 pieces, and the last one copies 1 byte.
    const uint32_t pieces =
        static_cast<uint32_t>((static_cast<uint64_t>(total) + VYX_CT_PAYLOAD_SIZE - 1) / VYX_CT_PAYLOAD_SIZE);
    uint32_t remaining = total;
    for (uint32_t n = 0; n < pieces; ++n) {
        // The previous piece's reply replaced the cookie and piece number, so both are written
        // before each send.
        SetBlockWord(*fib, VYX_CT_COOKIE, cookie);
        SetBlockWord(*fib, VYX_CT_PIECE, n);
        const FSA_STATUS piece =
            SendContinuation(context, fib, VYX_CT_CONTINUE_DATA, how, "Received wrong response2, aborting command\n");
        if (piece != FSA_STS_SUCCESS) return piece;
        const uint32_t length = std::min<uint32_t>(remaining, VYX_CT_PAYLOAD_SIZE);
        // Piece n lands n payload sizes in; the 64-bit product keeps that offset from wrapping.
        std::memcpy(destination + static_cast<uint64_t>(n) * VYX_CT_PAYLOAD_SIZE, fib->data + VYX_CT_PAYLOAD, length);
        remaining -= length;
    }
    // The stop carries only the cookie, and its result is the result of the whole fetch.
    SetBlockWord(*fib, VYX_CT_COOKIE, cookie);
    return SendContinuation(context, fib, VYX_CT_STOP_DATA, how, "Received wrong response, aborting command\n");
}

// Nothing is returned. Remote failures and an unknown connection type are thrown here, and the
// local path ends in a throw as well.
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

// Uses the same dispatch as the block sender but never throws; an unknown connection type returns
// 60.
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
    // There is no catch here: a status that the transport throws, with the flag set below, reaches
    // the caller.
    return FsaGuardedCallNoCatch(handle, FsaAccessSet::Raw, [&](FSAAPI_CONTEXT* context) {
        // Checked inside the guard, so a bad handle or access mode is reported before a null
        // block.
        if (fib == nullptr) return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        // Read before the send, because the reply is written into the same block.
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
    // Unlike the block sender, a status thrown here becomes the result.
    return FsaGuardedCall(handle, FsaAccessSet::Raw, [&](FSAAPI_CONTEXT* context) {
        return FsaInternalDeviceDriverCall(context, code, in, inLength, out, outLength, returned);
    });
}
