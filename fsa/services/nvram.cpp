// File-system requests (FIB 300): the status of the adapter's non-volatile
// write cache and the start of a battery reconditioning; the new-battery notice (a SCSI request); taking
// a container's file system away from the host and refreshing the host's
// view of it.
#include <cstring>
#include <string>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/pck.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/nvram_internal.h"
#include "fsa/services/scsi_port.h"
#include "fsa/unix/host_containers.h"
#include "fsa_cache_nvram.h"
#include "fsa_open.h"
#include "vyx_wire.h"

namespace {

// These are the request codes and adapter values. Word 0 of every NVRAM request is kNvramRequest
// and word 1 is the sub-code. The 436-byte reply is read at fixed offsets. kFeatureNoRecondition
// is tested against the adapter's FeatureFlags.
enum : uint32_t {
    kNvramRequest = 30,
    kNvramSubStatus = 1,
    kNvramSubRecondition = 10,
    kNvramRequestBytes = 56,
    kNvramReplyBytes = 436,
    kNewBatteryMethod = 3,
    kFeatureNoRecondition = 0x200,
    kAdapterTypeNoReplace = 18,
};

// These are the statuses this file returns or throws, as plain numbers the caller compares
// against.
enum : FSA_STATUS {
    kStsNotLocalOrRemote = 59,
    kStsBadOperation = 92,
    kStsBadReply = 166,
    kStsBadNvramCommand = 167,
    kStsMiscStatusSet = 209,
    kStsNewBatteryRefused = 535,
    kStsReplaceRefused = 601,
    kStsReconditionRefused = 602,
};

// Both the remove path and the update path hand this same mask to PCK_ThrowIfContainerIs, so both
// refuse the same containers.
constexpr uint64_t kFileSystemMask = (uint64_t{13} << 32) | 0x800008;

// Reads with memcpy, so an offset that is not a multiple of 4 is read without an unaligned access.
// The word is taken in host byte order.
uint32_t ReplyWord(const uint8_t* reply, uint32_t offset) {
    uint32_t v;
    std::memcpy(&v, reply + offset, 4);
    return v;
}

// Sends one NVRAM request and checks its reply (166, 167 thrown).
void NvramRequest(FSAAPI_CONTEXT* ctx, uint32_t sub, uint8_t reply[kNvramReplyBytes]) {
    // The request is 56 bytes (14 words). It is zeroed so that every word past the two set here
    // goes out as 0.
    uint32_t request[kNvramRequestBytes / 4] = {};
    request[0] = kNvramRequest;
    request[1] = sub;
    // A failure is thrown; only success returns.
    (void)FS_SendReceiveFib(ctx, request, sizeof request, reply, kNvramReplyBytes);
    // Both reply words must be 0, and they are checked in this order. A reply with both words
    // nonzero therefore throws 166, not 167.
    if (ReplyWord(reply, 0) != 0) {
        CT_DebugPrint("FsaNvram: Bad response Status = %d\n", static_cast<int>(ReplyWord(reply, 0)));
        FsaThrowStatus(kStsBadReply);
    }
    if (ReplyWord(reply, 4) != 0) {
        CT_DebugPrint("FsaNvram: Bad NVRAM Command status = %d\n", static_cast<int>(ReplyWord(reply, 4)));
        FsaThrowStatus(kStsBadNvramCommand);
    }
}

// Maps the adapter's battery code to the library's: 1 becomes 2, 2 becomes 3, 3 becomes 1, and any
// other code, 0 included, becomes 0.
uint32_t LibraryBatteryState(uint32_t reply) {
    switch (reply) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    default: return 0;
    }
}

}  // namespace

// The request length is cut to 16 bits for the FIB. The reply is copied whatever st is. At most
// sizeof fib.data bytes are copied, so a larger replyLength leaves the tail of reply untouched.
FSA_STATUS FS_SendReceiveFib(FSAAPI_CONTEXT* ctx, const void* request, uint32_t requestLength, void* reply,
                             uint32_t replyLength) {
    _FIB fib = FsaBuildFib(FIB_NuFileSystem, static_cast<uint16_t>(requestLength), request, requestLength);
    FSA_STATUS st = FsaInternalSendReceiveFib(ctx, &fib, 1);
    std::memcpy(reply, fib.data, replyLength < sizeof fib.data ? replyLength : sizeof fib.data);
    return st;
}

// scsiMethod is set to 3 for this one request and put back on both the returned and the caught
// path. The payload is the value's low 16 bits, low byte first: 0x1234 sends {0x34, 0x12}. Any
// status other than success becomes 535.
FSA_STATUS NVRAM_NewBattery(FSAAPI_CONTEXT* ctx, uint32_t value) {
    const uint32_t method = ctx->scsiMethod;
    ctx->scsiMethod = kNewBatteryMethod;
    uint8_t payload[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>((value >> 8) & 0xFF)};
    FSA_STATUS st;
    try {
        st = SCSI_sendfib(ctx, 0, VYX_SCSI_OP_NEW_BATTERY, payload, sizeof payload, 0);
    } catch (const FSA_THROWN_STATUS&) {
        st = kStsNewBatteryRefused;
    }
    ctx->scsiMethod = method;
    return st == FSA_STS_SUCCESS ? FSA_STS_SUCCESS : FSA_STATUS{kStsNewBatteryRefused};
}

// Read access is enough to enter. Remote connections are handed over whole. An operation above
// FSA_NVRAM_NEW_BATTERY gets 92 before the access check. Every operation except the status read
// also needs Change access.
FSA_STATUS FsaNvram(void* handle, FSA_NVRAM_OPERATION operation, FSA_NVRAM_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkNvram(ctx, operation, info);
        if (operation > FSA_NVRAM_NEW_BATTERY) return kStsBadOperation;
        if (operation != FSA_NVRAM_STATUS && !FsaAccessAllowed(FsaAccessSet::Change, ctx->access))
            return FSA_STS_ACCESS_DENIED_WRITE;
        const FSA_GENERAL_INFO& g = ctx->generalInfo;
        switch (operation) {
        case FSA_NVRAM_STATUS: {
            if (info == nullptr) return FSA_STS_NULL_ARGUMENT;
            // The orphan check runs before the request. When it returns 1, State is 2 whatever the
            // adapter says. Otherwise adapter states 0 to 3 pass through and anything higher
            // becomes 4, so 7 gives 4.
            const FSA_STATUS orphans = FsaAreThereOphanRawBuffers(handle, 0);
            uint8_t reply[kNvramReplyBytes];
            NvramRequest(ctx, kNvramSubStatus, reply);
            const uint32_t state = ReplyWord(reply, 8);
            info->State = orphans == 1 ? 2 : (state <= 3 ? state : 4);
            info->Battery = LibraryBatteryState(ReplyWord(reply, 12));
            // TotalSize and Word3 come from the last two words of the 436-byte reply.
            info->TotalSize = ReplyWord(reply, 432);
            info->Word3 = ReplyWord(reply, 428);
            return FSA_STS_SUCCESS;
        }
        case FSA_NVRAM_RELEASE_RAW_BUFFERS:
            // Clearing the file-system NVRAM cache: the raw buffers no
            // container owns any more are released; no NVRAM request is
            // sent. A statistics read or a release that failed leaves
            // buffers behind, and says so.
            return CACHE_ReleaseOrphanRawBuffers(ctx, handle);
        case FSA_NVRAM_RECONDITION_BATTERY: {
            // With flag 0x200 set, this refuses with 602 before any request is sent. Otherwise the
            // reply is only checked by NvramRequest.
            if (g.FeatureFlags & kFeatureNoRecondition) return kStsReconditionRefused;
            uint8_t reply[kNvramReplyBytes];
            NvramRequest(ctx, kNvramSubRecondition, reply);
            return FSA_STS_SUCCESS;
        }
        // Any other operation up to FSA_NVRAM_NEW_BATTERY lands here. Adapter type 18 with flag
        // 0x200 is refused with 601. A null info sends the value 0.
        default:
            if (g.AdapterType == kAdapterTypeNoReplace && (g.FeatureFlags & kFeatureNoRecondition))
                return kStsReplaceRefused;
            return NVRAM_NewBattery(ctx, info != nullptr ? info->NewBattery : 0);
        }
    });
}

// The index picks another handle from the table. FsaNvram then runs its own guard and checks
// against that handle.
FSA_STATUS FsaNvramEx(void* handle, unsigned index, FSA_NVRAM_OPERATION operation, FSA_NVRAM_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkNvramEx(ctx, index, operation, info);
        void* indexed = nullptr;
        FSA_STATUS st = FsaGetHandleFromIndex(handle, index, &indexed);
        if (st != FSA_STS_SUCCESS) return st;
        return FsaNvram(indexed, operation, info);
    });
}

FSA_STATUS FsaRemoveFileSystem(void* handle, const tag_FSA_CONTAINER* container) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkRemoveFileSystem(ctx, container);
        if (container == nullptr) return FSA_STS_NULL_ARGUMENT;
        // When another handle serves the container, the whole call is redone there, and this
        // handle does nothing further.
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaRemoveFileSystem(FsaHandlePointer(partner), container);
        const uint32_t id = CT_GetInternalID(container);
        PCK_ThrowIfContainerIs(ctx, id, kFileSystemMask);
        // The host is prepared for removal before the clear. A clear that throws closes the
        // prepared record with flag 1, as passed to the prepare call, and passes the failure on.
        FAOS_CTR_REMOVE_BASE* record = faos_PrepareCtrForRemoval(ctx, id, 1, 0);
        try {
            CT_ClearFileSystem(ctx, id, 1);
        } catch (const FSA_THROWN_STATUS&) {
            // The host keeps its disk: the container is still there.
            faos_CtrRemovalComplete(ctx, id, 1, record);
            throw;
        }
        // The file system is removed: a host step that fails after it is told
        // with that, and the same command finishes (its clear changes
        // nothing more, and the host steps run again).
        const std::string n = std::to_string(id);
        const std::string done = "The file system of container " + n + " was removed, but ";
        const std::string again = ": \"container remove file_system " + n + "\" finishes it.";
        // FsaCatchStatus turns a thrown status into a returned one, so each host step's failure
        // gets its own message. For container 5 the message ends "\"container remove file_system
        // 5\" finishes it."
        FSA_STATUS st = FsaCatchStatus([&] {
            faos_CtrRemovalComplete(ctx, id, 0, record);
            return FSA_STS_SUCCESS;
        });
        if (st != FSA_STS_SUCCESS)
            CT_ThrowPartDone(done + "the host disk that presented it could not be removed" + again, st);
        st = FsaCatchStatus([&] {
            faos_ExposeCtrToOs(ctx, id, 0);
            return FSA_STS_SUCCESS;
        });
        if (st != FSA_STS_SUCCESS) CT_ThrowPartDone(done + "its host disk could not be presented again" + again, st);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaUpdateFileSystem(void* handle, const tag_FSA_CONTAINER* container,
                               const FSA_FILE_SYSTEM_PARAMETERS* parameters) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkUpdateFileSystem(ctx, container, parameters);
        // Only local connections go on from here. Any connection type that is neither remote nor
        // local gets 59.
        if (ctx->connectionType != FSA_CONNECTION_LOCAL) return kStsNotLocalOrRemote;
        if (container == nullptr || parameters == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaUpdateFileSystem(FsaHandlePointer(partner), container, parameters);
        const uint32_t id = CT_GetInternalID(container);
        PCK_ThrowIfContainerIs(ctx, id, kFileSystemMask);
        // A nonzero MiscStatus refuses with 209 before anything changes. When PCK_HasNoHostDriver
        // is true, the call succeeds without sending an update.
        if (ctx->generalInfo.MiscStatus != 0) return kStsMiscStatusSet;
        if (!PCK_HasNoHostDriver(ctx)) return faos_OZMUpdateFileSystem(ctx, container, parameters);
        return FSA_STS_SUCCESS;
    });
}
