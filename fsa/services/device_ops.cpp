// The device entry points: FsaStorageDevice (verify, zero, dead partitions,
// blinking), the SMART setters (update, clear, set) and the defect lists.
#include "fsa/services/device_ops.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/dead_partitions.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/blink.h"
#include "fsa/services/device_query.h"
#include "fsa/services/drive_owner.h"
#include "fsa/services/scsi_port.h"
#include "fsa/services/storage_device.h"
#include "fsa_devices.h"

using namespace vyxct;

namespace {

constexpr uint32_t kNoSlice = 0xFFFFFFFFu;
constexpr uint32_t kJobVerify = 4, kJobZero = 6;
constexpr uint32_t kSmartEventBit = 0x100000;
constexpr uint32_t kSmartEventSetting = 5;
constexpr uint32_t kMrieOnRequest = 6;
constexpr uint32_t kMaxDefectPiece = 15;
constexpr uint32_t kMaxDefects = 0xFFFF / 8;
constexpr uint32_t kTasksOnDrive = 0x2;  // the device-state check: tasks running on the drive
// The task functions of the drive jobs: zero, verify, verify with repair.
constexpr uint32_t kTaskZero = 0, kTaskVerify = 1, kTaskVerifyFix = 12;

void* Handle(uint32_t value) { return FsaHandlePointer(value); }

// The partner's handle when the cluster partner owns the device (*mapped in
// its view), else 0.
uint32_t PartnerFor(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* mapped) {
    return device != nullptr ? ScsiAdapterHandle(ctx, device, mapped) : 0;
}

void StartJob(FSAAPI_CONTEXT* ctx, uint32_t job, uint32_t fix, uint32_t id) {
    uint32_t payload[10] = {};
    payload[0] = job;
    payload[2] = fix;
    payload[3] = id;
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(ctx, 0, SCSI_OP_START_JOB, payload, sizeof payload, 1);
}

void SmartEvent(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE& device) {
    FSA_EVENT_DETAILS details;
    std::memset(&details, 0, sizeof details);
    std::memcpy(&details.word[0], &device, sizeof device);
    details.word[3] = kSmartEventSetting;
    details.word[4] = device.scsi.serial;
    AIF_SendEventToAllClients(ctx, kSmartEventBit, &details);
}

int SliceType(FSAAPI_CONTEXT* ctx, uint32_t slice) {
    uint32_t type = 0;
    CT_GetSliceInfo(ctx, slice, nullptr, nullptr, nullptr, nullptr, nullptr, &type);
    return static_cast<int>(type);
}

// Whether the adapter lists a task of the function on the drive (a failed
// read throws).
bool DriveTaskListed(FSAAPI_CONTEXT* ctx, uint32_t id, uint32_t function) {
    FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS] = {};
    const unsigned n = std::min(AIF_GetTaskListForScsi(ctx, id, tasks), unsigned{AIF_MAX_TASKS});
    for (unsigned i = 0; i < n; ++i)
        if (tasks[i].function == function) return true;
    return false;
}

// Starts a task on a drive that runs none (the caller checked). A start
// answered otherwise is read back: the adapter that started it lists the
// task on the drive. Not started: the start's failure is thrown; not known:
// reported part done with the listing that shows it.
// what names the task ("the zero"), again the command that starts it
// ("disk zero /always"), for the report.
void StartDriveTask(FSAAPI_CONTEXT* ctx, uint32_t id, const FSA_STORAGE_DEVICE& device, const std::string& what,
                    const std::string& again, uint32_t function, const std::function<void()>& start) {
    const CtStep s = CT_RunStep(ctx, start, [&] { return DriveTaskListed(ctx, id, function); });
    if (s.outcome == CtOutcome::NotDone) FsaThrowStatus(s.failure);
    if (s.outcome == CtOutcome::Unknown) {
        const std::string drive = CT_DriveText(device);
        CT_ThrowPartDone("The controller did not confirm the start of " + what + " of drive " + drive +
                             " and could not be asked; \"task list\" shows it, and \"" + again + " " + drive +
                             "\" starts it if it does not run.",
                         s.failure);
    }
}

void Zero(FSAAPI_CONTEXT* ctx, uint32_t id, const FSA_STORAGE_DEVICE& device, int force) {
    // In this mode a drive that is busy is thrown; the answer is always 0.
    (void)PCK_ScsiDeviceIs(ctx, static_cast<int>(id), kTasksOnDrive, FSA_THROW_IT);
    PCK_CheckAndRemoveActiveCtrs(ctx, id, force, 0);
    StartDriveTask(ctx, id, device, "the zero", force != 0 ? "disk zero /always" : "disk zero", kTaskZero,
                   [&] { SCSI_StartZero(ctx, id); });
}

// The operations that change what the drive holds: a verify that repairs,
// every zero, the removal of dead partitions.
bool WritesDrive(unsigned operation) {
    switch (operation) {
    case FSA_DEVOP_VERIFY_FIX:
    case FSA_DEVOP_ZERO:
    case FSA_DEVOP_ZERO_NO_MBR:
    case FSA_DEVOP_ZERO_REMOVE:
    case FSA_DEVOP_ZERO_FORCE:
    case FSA_DEVOP_REMOVE_DEAD: return true;
    default: return false;
    }
}

bool SameFlag(uint32_t a, uint32_t b) { return (a != 0) == (b != 0); }

}  // namespace

void SCSI_StartVerify(FSAAPI_CONTEXT* ctx, uint32_t id, int fix) {
    try {
        StartJob(ctx, kJobVerify, fix != 0 ? 1 : 0, id);
    } catch (const FSA_THROWN_STATUS& thrown) {
        if (thrown.status == FSA_STS_SCSI_DEVICE_FAILED) FsaThrowStatus(FSA_STS_VERIFY_REFUSED);
        throw;
    }
}

void SCSI_StartZero(FSAAPI_CONTEXT* ctx, uint32_t id) { StartJob(ctx, kJobZero, 0, id); }

FSA_STATUS SCSI_DriveAnswers(FSAAPI_CONTEXT* ctx, uint32_t id) {
    uint32_t capacity[3] = {0, 0, 0};
    const FSA_STATUS st = SCSI_sendfib(ctx, id, SCSI_OP_CAPACITY, capacity, sizeof capacity, 0);
    return st == FSA_STS_SCSI_DEVICE_FAILED ? FSA_STS_DRIVE_UNAVAILABLE : st;
}

FSA_STATUS FsaStorageDevice(void* handle, const FSA_STORAGE_DEVICE* device, unsigned operation,
                            const FSA_DEVICE_OPERATION_RECORD* record) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (device == nullptr) return FSA_STS_BAD_PARAMETER;
        FSA_STORAGE_DEVICE mapped;
        if (uint32_t partner = PartnerFor(ctx, device, &mapped))
            return FsaStorageDevice(Handle(partner), &mapped, operation, record);
        const uint32_t id = SCSI_GetInternalID(ctx, device);
        // An operation that writes the drive or its partitions is refused
        // on a drive of a set another node owns before anything is sent;
        // the partner's, when this context holds its handle, goes there.
        if (WritesDrive(operation) && DS_DriveWriter(ctx, *device) == DsDriveWriter::Partner) {
            FSA_STORAGE_DEVICE partners = *device;
            if (!FsaMapDeviceBusToPartner(ctx, partners)) return FSA_STS_NO_PARTNER_BUS;
            return FsaStorageDevice(Handle(ctx->partnerHandle), &partners, operation, record);
        }
        switch (operation) {
        case FSA_DEVOP_VERIFY:
        case FSA_DEVOP_VERIFY_FIX:
            // In this mode a drive that is busy is thrown; the answer is always 0.
            (void)PCK_ScsiDeviceIs(ctx, static_cast<int>(id), kTasksOnDrive, FSA_THROW_IT);
            if (operation == FSA_DEVOP_VERIFY_FIX)
                StartDriveTask(ctx, id, *device, "the verify with repair", "disk verify /repair", kTaskVerifyFix,
                               [&] { SCSI_StartVerify(ctx, id, 1); });
            else
                StartDriveTask(ctx, id, *device, "the verify", "disk verify", kTaskVerify,
                               [&] { SCSI_StartVerify(ctx, id, 0); });
            return FSA_STS_SUCCESS;
        case FSA_DEVOP_ZERO:
        case FSA_DEVOP_ZERO_NO_MBR:
        case FSA_DEVOP_ZERO_REMOVE:
        case FSA_DEVOP_ZERO_FORCE: {
            // A drive that does not answer holds nothing that can be read
            // and cannot be zeroed: it is refused as unavailable (not as one
            // holding a record) before any container on it is touched.
            const FSA_STATUS answers = SCSI_DriveAnswers(ctx, id);
            if (answers != FSA_STS_SUCCESS) return answers;
            if (operation == FSA_DEVOP_ZERO_REMOVE || operation == FSA_DEVOP_ZERO_FORCE) {
                Zero(ctx, id, *device, operation == FSA_DEVOP_ZERO_FORCE ? 1 : 0);
                return FSA_STS_SUCCESS;
            }
            const uint32_t slice = CT_GetSliceFromDriveHandle(ctx, id, 0, nullptr);
            if (slice != kNoSlice) {
                if (operation == FSA_DEVOP_ZERO && SliceType(ctx, slice) == 3) return FSA_STS_DEVICE_IN_USE;
                if (CT_MbrExists(ctx, slice) == 1) return FSA_STS_DEVICE_IN_USE;
            }
            Zero(ctx, id, *device, 0);
            return FSA_STS_SUCCESS;
        }
        case FSA_DEVOP_REMOVE_DEAD:
            // A drive the adapter has no slice for (none at that address)
            // has no partitions to clean: refused as a bad device.
            CT_GetSliceFromDriveHandle(ctx, id, 1, nullptr);
            CT_RemoveDeadPartitions(ctx, id, record != nullptr ? &record->Partition : nullptr);
            return FSA_STS_SUCCESS;
        case FSA_DEVOP_BLINK:
            // The seconds come from the record: without one there is nothing
            // to blink for.
            if (record == nullptr) return FSA_STS_BAD_PARAMETER;
            SCSI_BlinkDrive(ctx, device, record->Seconds);
            return FSA_STS_SUCCESS;
        case FSA_DEVOP_NOT_HERE:
            return FSA_STS_NOT_HERE;
        default:
            return FSA_STS_BAD_OPERATION;
        }
    });
}

FSA_STATUS FsaUpdateSmartDevice(void* handle, const FSA_STORAGE_DEVICE* device) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (device == nullptr) return FSA_STS_BAD_PARAMETER;
        FSA_STORAGE_DEVICE mapped;
        if (uint32_t partner = PartnerFor(ctx, device, &mapped)) return FsaUpdateSmartDevice(Handle(partner), &mapped);
        FSA_SMART_DATA smart;
        const FSA_STATUS st = SD_GetSmartDeviceInfo(ctx, 0, device, &smart);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        if (!smart.Valid) return FSA_STS_SMART_NOT_SUPPORTED;
        if (smart.Mrie != kMrieOnRequest) return 468;
        uint32_t payload[2] = {7, 0};
        // A failure is thrown; only success returns.
        (void)SCSI_sendfib(ctx, SCSI_GetInternalID(ctx, device), SCSI_OP_SMART_UPDATE, payload, sizeof payload, 1);
        // Done: the other programs' notice of it, which may fail, does not
        // undo it.
        (void)FsaCatchStatus([&] { SmartEvent(ctx, *device); });
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaClearSmartDevice(void* handle, const FSA_STORAGE_DEVICE* device) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (device == nullptr) return FSA_STS_BAD_PARAMETER;
        FSA_STORAGE_DEVICE mapped;
        if (uint32_t partner = PartnerFor(ctx, device, &mapped)) return FsaClearSmartDevice(Handle(partner), &mapped);
        FSA_SMART_DATA smart;
        const FSA_STATUS st = SD_GetSmartDeviceInfo(ctx, 0, device, &smart);
        if (st != FSA_STS_SUCCESS) return st;
        uint32_t payload = 1;
        // A failure is thrown; only success returns.
        (void)SCSI_sendfib(ctx, SCSI_GetInternalID(ctx, device), SCSI_OP_SMART_CLEAR, &payload, sizeof payload, 1);
        // Done: the other programs' notice of it, which may fail, does not
        // undo it.
        (void)FsaCatchStatus([&] { SmartEvent(ctx, *device); });
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaSetSmartDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* data) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (data == nullptr) return FSA_STS_BAD_PARAMETER;
        FSA_STORAGE_DEVICE mapped;
        if (uint32_t partner = PartnerFor(ctx, device, &mapped)) {
            const FSA_STATUS st = FsaSetSmartDeviceInfo(Handle(partner), next, &mapped, data);
            const int32_t bus = FsaMapPartnerToLocalBus(Handle(ctx->handle), data->Device.scsi.bus);
            if (bus >= 0) data->Device.scsi.bus = static_cast<uint8_t>(bus);
            return st;
        }
        uint32_t id = 0;
        if (device == nullptr && next == 0) return FSA_STS_BAD_PARAMETER;
        if (next != 0) {
            const uint32_t key = device != nullptr ? SCSI_GetInternalID(ctx, device) : 0;
            const FSA_STATUS walked = SD_WalkNext(ctx, device != nullptr ? &key : nullptr, &id);
            if (walked != FSA_STS_SUCCESS) return walked;
        } else {
            id = SCSI_GetInternalID(ctx, device);
        }
        if (CT_GetSliceFromDriveHandle(ctx, id, 0, nullptr) == kNoSlice) return FSA_STS_DRIVE_UNAVAILABLE;
        SCSI_GetStandardID(ctx, &data->Device, id);
        FSA_SMART_DATA current;
        FSA_STATUS st = SD_GetSmartDeviceInfo(ctx, 0, &data->Device, &current);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        data->Valid = current.Valid;
        if (!current.Valid) return FSA_STS_SMART_NOT_SUPPORTED;

        if (data->Mrie != current.Mrie && !current.MrieChangeable) return 377;
        if (data->Mrie > 6 || data->Mrie == 1) return 337;
        if (!SameFlag(data->Dexcpt, current.Dexcpt) && !current.DexcptChangeable) return 378;
        if (!SameFlag(data->LogErr, current.LogErr) && !current.LogErrChangeable) return 379;
        if (!SameFlag(data->Perf, current.Perf) && !current.PerfChangeable) return 380;
        if (data->IntervalTimer / 10 != current.IntervalTimer / 10 && !current.IntervalTimerChangeable) return 381;
        if (!SameFlag(data->Test, current.Test) && !current.TestChangeable) return 382;
        if (data->ReportCount != current.ReportCount && !current.ReportCountChangeable) return 387;

        uint8_t page[SCSI_MODE_PAGE_BUFFER] = {};
        page[0] = 0x1C;
        page[8] = 12;
        // A failure is thrown; only success returns.
        (void)SCSI_sendfib(ctx, id, SCSI_OP_MODE_SENSE, page, sizeof page, 1);
        uint8_t flags = static_cast<uint8_t>(page[11] & ~0x8Du);
        if (data->Perf) flags |= 0x80;
        if (data->Dexcpt) flags |= 0x08;
        if (data->Test) flags |= 0x04;
        if (data->LogErr) flags |= 0x01;
        const uint8_t method = static_cast<uint8_t>((page[12] & 0xF0u) | (data->Mrie & 0x0Fu));
        uint8_t select[SCSI_MODE_PAGE_BUFFER] = {};
        select[8] = 12;
        select[10] = 0x1C;
        select[11] = 10;
        select[12] = flags;
        select[13] = method;
        for (int i = 0; i < 4; ++i) {
            select[14 + i] = static_cast<uint8_t>(data->IntervalTimer >> (24 - 8 * i));
            select[18 + i] = static_cast<uint8_t>(data->ReportCount >> (24 - 8 * i));
        }
        const FSA_STORAGE_DEVICE& d = data->Device;
        char disk[48], listing[48];
        std::snprintf(disk, sizeof disk, "disk (%d,%02d,%d)", d.scsi.bus, d.scsi.target, d.scsi.lun);
        std::snprintf(listing, sizeof listing, "disk show smart (%d,%d,%d)", d.scsi.bus, d.scsi.target, d.scsi.lun);
        // The drive holds the record's settings now (a failed read, or a
        // drive that no longer reports SMART, is thrown: it says nothing).
        const auto holds = [&] {
            FSA_SMART_DATA now;
            const FSA_STATUS read = SD_GetSmartDeviceInfo(ctx, 0, &data->Device, &now);
            if (read != FSA_STS_SUCCESS) FsaThrowStatus(read);
            if (!now.Valid) FsaThrowStatus(FSA_STS_SMART_NOT_SUPPORTED);
            return now.Mrie == data->Mrie && SameFlag(now.Dexcpt, data->Dexcpt) && SameFlag(now.LogErr, data->LogErr) &&
                   SameFlag(now.Perf, data->Perf) && now.IntervalTimer / 10 == data->IntervalTimer / 10 &&
                   now.ReportCount == data->ReportCount;
        };
        // A select answered otherwise may have been carried out: the drive is
        // read back, and only settings it does not hold are a failure. When
        // it cannot be read, the select's own failure says why the change is
        // not confirmed.
        const FSA_STATUS wrote = FsaCatchStatus([&] {
            for (uint8_t first : {uint8_t{220}, uint8_t{28}}) {
                uint8_t copy[SCSI_MODE_PAGE_BUFFER];
                std::memcpy(copy, select, sizeof copy);
                copy[0] = first;
                // A failure is thrown; only success returns.
                (void)SCSI_sendfib(ctx, id, SCSI_OP_MODE_SELECT, copy, sizeof copy, 1);
            }
        });
        if (wrote != FSA_STS_SUCCESS) {
            bool took = false;
            const FSA_STATUS asked = FsaCatchStatus([&] { took = holds(); });
            if (asked == FSA_STS_SUCCESS && !took) FsaThrowStatus(wrote);
            if (asked != FSA_STS_SUCCESS)
                CT_ThrowPartDone(std::string("The controller did not confirm the SMART settings of ") + disk +
                                     " and could not be asked; \"" + listing + "\" shows them.",
                                 wrote);
        }
        // The settings are written: the other programs' notice of it, which
        // may fail or go unanswered, does not change what the drive holds.
        // A notice that went unanswered leaves no connection to read back
        // with: its failure is then the cause named.
        const FSA_STATUS noticed = FsaCatchStatus([&] { SmartEvent(ctx, data->Device); });
        bool same = false;
        const FSA_STATUS read = FsaCatchStatus([&] { same = holds(); });
        if (read != FSA_STS_SUCCESS)
            CT_ThrowPartDone(std::string("The SMART settings of ") + disk + " were written and could not be read back; \"" +
                                 listing + "\" shows them.",
                             noticed != FSA_STS_SUCCESS ? noticed : read);
        return same ? FSA_STATUS{FSA_STS_SUCCESS} : FSA_STATUS{384};
    });
}

FSA_STATUS FsaGetDiskDefects(void* handle, const FSA_STORAGE_DEVICE* device, int list, unsigned* count,
                             FSA_DISK_DEFECT* defects, unsigned capacity) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (device == nullptr || count == nullptr) return FSA_STS_BAD_PARAMETER;
        FSA_STORAGE_DEVICE mapped;
        if (uint32_t partner = PartnerFor(ctx, device, &mapped))
            return FsaGetDiskDefects(Handle(partner), &mapped, list, count, defects, capacity);
        const uint32_t id = SCSI_GetInternalID(ctx, device);
        uint32_t counts[3] = {0, 0, 0};
        // A failure is thrown; only success returns.
        (void)SCSI_sendfib(ctx, id, SCSI_OP_DEFECT_COUNTS, counts, sizeof counts, 1);
        uint8_t letter;
        if (list == 0) {
            *count = counts[0];
            letter = 'p';
        } else if (list == 1) {
            *count = counts[1];
            letter = 'g';
        } else {
            return FSA_STS_BAD_OPERATION;
        }
        // A drive's defect list is at most 65535 bytes of 8-byte entries; a
        // count beyond it is not the drive's answer, and is not walked.
        if (*count > kMaxDefects) {
            *count = 0;
            return FSA_STS_WRONG_RESPONSE;
        }
        if (defects == nullptr) return FSA_STS_SUCCESS;
        // The count comes from the device: the caller's capacity bounds what
        // is stored, and each piece is read from its own 140-byte answer.
        unsigned stored = 0;
        for (uint32_t index = 0; index < *count;) {
            const uint32_t wanted = *count - index < kMaxDefectPiece ? *count - index : kMaxDefectPiece;
            uint8_t piece[SCSI_MODE_PAGE_BUFFER] = {};
            piece[0] = letter;
            std::memcpy(piece + 12, &index, 4);
            std::memcpy(piece + 16, &wanted, 4);
            // A failure is thrown; only success returns.
            (void)SCSI_sendfib(ctx, id, SCSI_OP_DEFECTS, piece, sizeof piece, 1);
            for (uint32_t k = 0; k < wanted; ++k) {
                if (stored >= capacity) return FSA_STS_PARAMETER_TOO_SMALL;
                const uint8_t* e = piece + 20 + 8 * k;
                defects[stored].Cylinder = (static_cast<uint32_t>(e[0]) << 16) | (static_cast<uint32_t>(e[1]) << 8) | e[2];
                defects[stored].Head = e[3];
                defects[stored].Sector = (static_cast<uint32_t>(e[4]) << 24) | (static_cast<uint32_t>(e[5]) << 16) |
                                         (static_cast<uint32_t>(e[6]) << 8) | e[7];
                ++stored;
            }
            index += wanted;
        }
        return FSA_STS_SUCCESS;
    });
}
