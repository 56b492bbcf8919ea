// Enclosure management: FsaEnclosureMgt carries an enclosure command to the
// adapter's enclosure processors and brings the answer back; slot commands
// for a drive the cluster partner owns go through the partner, and the
// monitor-interval and temperature-threshold settings are repeated on every
// clustered adapter that sees the enclosure.
#include "fsa/services/enclosure.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <new>

#include "fsa/container/ct_send.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/status.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa_container.h"
#include "vyx_encl_wire.h"

namespace {

// Byte offsets inside the data area of the block (add 32 for the block).
enum : unsigned {
    kVm = 0,
    kCommand = 4,
    kWord0 = 8,
    kWord1 = 12,
    kWord2 = 16,
    kCookie = 20,
    kPiece = 24,
    kDestLength = 28,
    kPayload = 32,
};
constexpr uint16_t kBlockSize = 464;
constexpr uint32_t kPiece432 = CT_PACKET_PAYLOAD;

constexpr int32_t kCommandLimit = 102;
constexpr uint32_t kSubCommandLimit = 0x8003;
constexpr uint32_t kSlotCommand = 3, kSlotPrepare = 1025, kSlotStatus = 1155;
constexpr uint32_t kEnclosureCommand = 2, kConfigPage = 576, kSetInterval = 279;
constexpr uint32_t kTemperatureCommand = 6, kSetThreshold = 4096;
constexpr uint32_t kCountCommand = 1;
constexpr FSA_STATUS kStsNoMemory = 91;
constexpr FSA_STATUS kStsBadParameter = 7;

uint32_t Get(const _FIB& fib, unsigned offset) {
    uint32_t v;
    std::memcpy(&v, fib.data + offset, 4);
    return v;
}
void Set(_FIB& fib, unsigned offset, uint32_t v) { std::memcpy(fib.data + offset, &v, 4); }

// An enclosure processor is a device on one of the adapter's buses: there
// are at most as many as the buses hold device addresses (16 targets of 8
// LUNs each). A count beyond that is no answer to trust, and walking it would
// ask the adapter without end.
uint32_t EnclosureRoom(const FSAAPI_CONTEXT* context) {
    const uint32_t buses = context->generalInfo.NumberOfBuses;
    return (buses != 0 && buses < 64 ? buses : 64) * 16 * 8;
}

FSA_NODISCARD FSA_STATUS Finish(FSA_STATUS result, int throwFlag) {
    if (throwFlag && result != FSA_STS_SUCCESS) FsaThrowStatus(result);
    return result;
}

// A refused packet is thrown as the enclosure status's mapped status.
FSA_STATUS RefusedPacket(uint32_t enclosureStatus) {
    // A failure is thrown; only success returns.
    (void)ECM_CheckError(enclosureStatus, 1);
    return FSA_STS_SUCCESS;
}

// Which part of the caller's record an exchange sends from or receives
// into, by transfer kind.
struct Transfer {
    const void* send = nullptr;
    uint32_t sendLength = 0;
    void* receive = nullptr;
    uint32_t receiveLength = 0;
};

// Sends one command with the record's arguments; partner copies run
// through FsaEnclosureMgt on the partner's handle.
FSA_NODISCARD FSA_STATUS Query(FSAAPI_CONTEXT* context, uint32_t command, uint32_t sub, uint32_t a0, uint32_t a1, void* answer,
                 uint32_t length) {
    uint32_t w0 = a0, w1 = a1, w2 = 0;
    return ECM_SendReceiveFIB(context, command << 16 | sub, &w0, &w1, &w2, nullptr, 0, answer, length, 1);
}

FSA_NODISCARD FSA_STATUS RunCopy(uint32_t handle, const FSA_ENCLOSURE_MGT& request, uint32_t enclosure) {
    std::unique_ptr<FSA_ENCLOSURE_MGT> copy(new (std::nothrow) FSA_ENCLOSURE_MGT(request));
    if (!copy) return kStsNoMemory;
    copy->argument[0] = enclosure;
    return FsaEnclosureMgt(FsaHandlePointer(handle), copy.get());
}

FSA_NODISCARD FSA_STATUS EnclosureMgt(FSAAPI_CONTEXT* context, FSA_ENCLOSURE_MGT* request) {
    if (request == nullptr) return kStsBadParameter;
    // A negative command would be shifted into the command word as another
    // command: it is refused as out of range.
    if (request->command < 0 || request->command >= kCommandLimit) return FSA_STS_ENCL_BAD_COMMAND;
    const uint32_t command = static_cast<uint32_t>(request->command);
    const uint32_t sub = request->subCommand;
    if (sub >= kSubCommandLimit) return FSA_STS_ENCL_BAD_SUBCOMMAND;

    const uint32_t kind = sub & VYX_ECM_KIND_MASK;
    Transfer transfer;
    switch (kind) {
    case VYX_ECM_KIND_WORD: transfer.receive = request->data; transfer.receiveLength = 4; break;
    case VYX_ECM_KIND_SHORT: transfer.receive = request->data; transfer.receiveLength = 132; break;
    case VYX_ECM_KIND_LONG: transfer.receive = request->data; transfer.receiveLength = 332; break;
    case VYX_ECM_KIND_READ:
        transfer.receive = FsaEnclosureGetBuffer(request);
        transfer.receiveLength = request->bufferLength;
        if (transfer.receive == nullptr && transfer.receiveLength != 0) return kStsBadParameter;
        break;
    case VYX_ECM_KIND_WRITE:
        transfer.send = FsaEnclosureGetBuffer(request);
        transfer.sendLength = request->bufferLength;
        if (transfer.send == nullptr && transfer.sendLength != 0) return kStsBadParameter;
        break;
    default: break;
    }
    if (kind == VYX_ECM_KIND_WORD || kind == VYX_ECM_KIND_SHORT || kind == VYX_ECM_KIND_LONG ||
        kind == VYX_ECM_KIND_READ || kind == VYX_ECM_KIND_WRITE)
        request->transferKind = kind;

    // The write-access check comes before a slot command is handed to the
    // partner, so a read-only open changes no partner's slot either.
    const bool changing = command != kCountCommand && (sub & 0x40E0) == 0;
    if (changing && !FsaAccessAllowed(FsaAccessSet::Change, context->access)) return FSA_STS_ACCESS_DENIED_WRITE;

    if (command == kSlotCommand && sub == kSlotPrepare) {
        const uint32_t owner = ECM_GetOwnerAdapterHandle(context, request->argument[0], request->argument[1]);
        if (owner != context->handle) {
            const int32_t enclosure = ECM_FindEnclId(context, owner, request->argument[0]);
            if (enclosure == -1) return FSA_STS_ENCL_BAD_SUBCOMMAND;
            return RunCopy(owner, *request, static_cast<uint32_t>(enclosure));
        }
    }

    uint32_t w0 = request->argument[0], w1 = request->argument[1], w2 = request->argument[2];
    // A failure is thrown; only success returns.
    (void)ECM_SendReceiveFIB(context, command << 16 | sub, &w0, &w1, &w2, transfer.send, transfer.sendLength,
                       transfer.receive, transfer.receiveLength, 1);
    if (command == kCountCommand && kind == VYX_ECM_KIND_WORD) {
        uint32_t count;
        std::memcpy(&count, request->data, 4);
        if (count > EnclosureRoom(context)) return FSA_STS_WRONG_RESPONSE;
    }
    if (kind == VYX_ECM_KIND_SHORT) {
        const uint32_t serial = context->generalInfo.SerialNumber;
        std::memcpy(request->data + VYX_ECM_CFG_SERIAL, &serial, 4);
    }

    FSA_STATUS result = FSA_STS_SUCCESS;
    if ((command == kTemperatureCommand && sub == kSetThreshold) || (command == kEnclosureCommand && sub == kSetInterval)) {
        for (uint32_t i = 1; i < context->clusteredCount && i < 16; ++i) {
            const uint32_t other = context->clustered[i].handle;
            const int32_t enclosure = ECM_FindEnclId(context, other, request->argument[0]);
            if (enclosure == -1) continue;
            result = RunCopy(other, *request, static_cast<uint32_t>(enclosure));
            if (result != FSA_STS_SUCCESS) break;
        }
    }
    return result;
}

}  // namespace

void ECM_DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_end(args);
}

FSA_STATUS ECM_CheckError(uint32_t enclosureStatus, int throwFlag) {
    FSA_STATUS mapped;
    switch (enclosureStatus) {
    case 0: return 0;
    case 16: mapped = 262; break;
    case 17: mapped = 263; break;
    case 18: mapped = 264; break;
    case 19: mapped = 265; break;
    case 20: mapped = 266; break;
    case 21: mapped = 257; break;
    case 22: mapped = 369; break;
    case 23: mapped = 515; break;
    default: mapped = 257; break;
    }
    if (throwFlag) FsaThrowStatus(mapped);
    return mapped;
}

FSA_STATUS ECM_SendReceiveFIB(FSAAPI_CONTEXT* context, uint32_t commandWord, uint32_t* arg0, uint32_t* arg1,
                              uint32_t* arg2, const void* send, uint32_t sendLength, void* receive,
                              uint32_t receiveLength, int throwFlag) {
    // What is sent must fit the one packet that carries it.
    if (sendLength > kPiece432) {
        ECM_DebugPrint("Error: count larger then packet size fcount:%d tcount:%d\n", static_cast<int>(sendLength),
                       static_cast<int>(receiveLength));
        return Finish(FSA_STS_ENCL_FAILED, throwFlag);
    }
    _FIB fib = FsaBuildFib(FIB_CMD_CONTAINER, kBlockSize);
    Set(fib, kVm, VYX_VM_ENCLOSURE);
    Set(fib, kCommand, commandWord);
    if (arg0 != nullptr) Set(fib, kWord0, *arg0);
    if (arg1 != nullptr) Set(fib, kWord1, *arg1);
    if (arg2 != nullptr) Set(fib, kWord2, *arg2);
    Set(fib, kDestLength, receiveLength);
    if (send != nullptr && sendLength != 0) std::memcpy(fib.data + kPayload, send, sendLength);

    const FSA_STATUS sent = FsaInternalSendReceiveFib(context, &fib, 0);
    if (sent != FSA_STS_SUCCESS) return Finish(sent, throwFlag);
    const FSA_STATUS refused = ECM_CheckError(Get(fib, kVm), 0);
    if (refused != 0) return Finish(refused, throwFlag);
    if (Get(fib, kCommand) != commandWord) {
        ECM_DebugPrint("Received wrong response, aborting command\n");
        return Finish(FSA_STS_ENCL_FAILED, throwFlag);
    }
    if (Get(fib, kWord0) == CT_CONTINUATION_DATA) {
        // The pieces and the stop: a failed send is their result, a refused
        // one is thrown, a reply to another command is 257.
        const FsaContinuedAnswer how{0, RefusedPacket, FSA_STS_ENCL_FAILED, ECM_DebugPrint};
        const FSA_STATUS result = FsaFetchContinuedAnswer(
            context, &fib, receiveLength != 0 ? static_cast<uint8_t*>(receive) : nullptr, receiveLength, how);
        return Finish(result, throwFlag);
    }
    if (receiveLength > kPiece432) {
        ECM_DebugPrint("Error: count larger then packet size fcount:%d tcount:%d\n", static_cast<int>(sendLength),
                       static_cast<int>(receiveLength));
        return Finish(FSA_STS_ENCL_FAILED, throwFlag);
    }
    if (arg0 != nullptr) *arg0 = Get(fib, kWord0);
    if (arg1 != nullptr) *arg1 = Get(fib, kWord1);
    if (arg2 != nullptr) *arg2 = Get(fib, kWord2);
    if (receive != nullptr && receiveLength != 0) std::memcpy(receive, fib.data + kPayload, receiveLength);
    return Finish(FSA_STS_SUCCESS, throwFlag);
}

int32_t ECM_FindEnclId(FSAAPI_CONTEXT* context, uint32_t otherHandle, uint32_t enclosure) {
    uint8_t page[VYX_ECM_CFG_SIZE] = {};
    // A failure is thrown; only success returns.
    (void)Query(context, kEnclosureCommand, kConfigPage, enclosure, 0, page, sizeof page);
    const int32_t bus = FsaMapToPartnerBus(FsaHandlePointer(context->handle), page[VYX_ECM_CFG_ADDRESS]);
    if (bus < 0 || bus > 254) return -1;
    FSAAPI_CONTEXT* other = UtilGetContextFromHandle(otherHandle);
    if (other == nullptr) return -1;
    uint32_t count = 0;
    // A failure is thrown; only success returns.
    (void)Query(other, kCountCommand, 0, 0, 0, &count, sizeof count);
    if (count > EnclosureRoom(other)) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t there[VYX_ECM_CFG_SIZE] = {};
        // A failure is thrown; only success returns.
        (void)Query(other, kEnclosureCommand, kConfigPage, i, 0, there, sizeof there);
        if (there[VYX_ECM_CFG_ADDRESS] == static_cast<uint8_t>(bus) &&
            there[VYX_ECM_CFG_ADDRESS + 1] == page[VYX_ECM_CFG_ADDRESS + 1] &&
            there[VYX_ECM_CFG_ADDRESS + 2] == page[VYX_ECM_CFG_ADDRESS + 2])
            return static_cast<int32_t>(i);
    }
    return -1;
}

uint32_t ECM_GetOwnerAdapterHandle(FSAAPI_CONTEXT* context, uint32_t enclosure, uint32_t slot) {
    uint8_t page[VYX_ECM_CFG_SIZE] = {};
    // A failure is thrown; only success returns.
    (void)Query(context, kEnclosureCommand, kConfigPage, enclosure, 0, page, sizeof page);
    const int32_t bus = FsaMapToPartnerBus(FsaHandlePointer(context->handle), page[VYX_ECM_CFG_ADDRESS]);
    if (bus < 0 || bus > 254) return context->handle;
    // The status page has room for 16 slots; a slot beyond stays local.
    if (slot >= VYX_ECM_MAX_COMPONENTS) return context->handle;
    uint8_t status[VYX_ECM_ST_SIZE] = {};
    try {
        // A failure is thrown; only success returns.
        (void)Query(context, kSlotCommand, kSlotStatus, enclosure, slot, status, sizeof status);
    } catch (const FSA_THROWN_STATUS&) {
        return context->handle;
    }
    FSA_STORAGE_DEVICE device = {};
    device.scsi.bus = status[VYX_ECM_ST_SLOT_ADDR + 8 * slot];
    device.scsi.target = status[VYX_ECM_ST_SLOT_ADDR + 8 * slot + 1];
    device.scsi.lun = status[VYX_ECM_ST_SLOT_ADDR + 8 * slot + 2];
    device.scsi.serial = context->generalInfo.SerialNumber;
    const uint32_t id = SCSI_GetInternalID(context, &device);
    FSA_DISK_SET_INFO info = {};
    uint32_t channelKind = 0;
    if (FsaGetDriveInfo(FsaHandlePointer(context->handle), id, &info, &channelKind) != FSA_STS_SUCCESS ||
        info.owner == 0)
        return context->handle;
    for (uint32_t i = 0; i < context->clusteredCount && i < 16; ++i) {
        FSAAPI_CONTEXT* row = UtilGetContextFromHandle(context->clustered[i].handle);
        if (row != nullptr && DS_OwnerIdOf(row) == info.owner) return context->clustered[i].handle;
    }
    return context->handle;
}

FSA_STATUS FsaEnclosureMgt(void* handle, FSA_ENCLOSURE_MGT* request) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::Read,
                                     [&](FSAAPI_CONTEXT* context) { return EnclosureMgt(context, request); });
}
