// The physical devices behind the adapter: one device's description (or a
// walk over all of them) and its informational-exceptions (SMART) settings.
#include "fsa/services/storage_device.h"

#include <cstring>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/dead_partitions.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/walk.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/container/ct_send.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/blink.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa/services/scsi_port.h"
#include "vyx_wire.h"

namespace {

constexpr uint32_t kNoSlice = 0xFFFFFFFFu;
constexpr uint32_t kTypeDirectAccess = 0, kTypeProcessor = 3, kTypeEnclosure = 14;
constexpr uint32_t kSliceTypeDos = 3, kSliceTypeDetached = 7;

uint32_t ReplyWord(const uint8_t* reply, unsigned offset) {
    uint32_t v;
    std::memcpy(&v, reply + offset, 4);
    return v;
}

uint32_t Big32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool NameIs(const uint8_t* identity, const char* name) { return std::memcmp(identity + 8, name, 6) == 0; }

void ClearUnavailable(FSA_STORAGE_DEVICE_INFO* info, bool clearDriveWords) {
    info->Blocks = 0;
    info->BlockSize = 0;
    info->IsBlinking = 0;
    info->Rate = 0;
    info->FailoverCount = 0;
    info->HasTasks = 0;
    if (clearDriveWords) {
        auto* words = reinterpret_cast<uint32_t*>(&info->DriveInfo);
        for (unsigned i = 0; i < 4; ++i) words[i] = 0;
        words[sizeof(FSA_DISK_SET_INFO) / 4 - 1] = 0;
    }
}

FSA_CHANNEL_TYPE TransferTypeOf(uint32_t rate, bool ultra, bool fast, bool wide) {
    if (rate > 300) return FSA_CHT_ULTRA320;
    if (rate > 150) return FSA_CHT_ULTRA160;
    if (rate > 60) return FSA_CHT_ULTRA2_LVD;
    if (ultra) return wide ? FSA_CHT_ULTRA_WIDE : FSA_CHT_ULTRA;
    if (fast) return wide ? FSA_CHT_FAST_WIDE : FSA_CHT_FAST;
    return wide ? FSA_CHT_SLOW_WIDE : FSA_CHT_SLOW;
}

// A request whose partial answer the queries take is one the device
// refused (72); any other failure (no answer, a broken connection) is
// thrown as the query's own.
void ThrowUnlessDeviceAnswered(FSA_STATUS st) {
    if (st != FSA_STS_SUCCESS && st != FSA_STS_SCSI_DEVICE_FAILED) FsaThrowStatus(st);
}

// What describing one device decided.
enum class Outcome { Done, SkipDevice, SkipTarget };

// Thrown when a description met a change of the drives (the walk reads the
// step again).

// Whether a description that failed so may have met a drive that left or
// came back since the mark: a failure a change can cause (a device that
// refused a request after the walk found it, 72, among them), when the
// session saw the drives or the configuration move.
bool MetAMove(FSAAPI_CONTEXT* ctx, FSA_STATUS failure, const CtWalkMark& mark) {
    if (!CT_FailureMayBeAChange(failure)) return false;
    // A check that cannot be made leaves the description's own failure.
    try {
        return CT_WalkMetChange(ctx, mark);
    } catch (const FSA_THROWN_STATUS&) {
        return false;
    }
}

// The shared-drive rules: the drive belongs to a disk set.
void DescribeSharedDrive(FSAAPI_CONTEXT* ctx, uint32_t sliceType, FSA_STORAGE_DEVICE_INFO* info) {
    info->FailoverCount = 0;
    info->HasTasks = 0;
    info->Availability = FSA_DEV_HELD_ELSEWHERE;
    const auto* words = reinterpret_cast<const uint32_t*>(&info->DriveInfo);
    if (sliceType == kSliceTypeDos && words[2] == 0 && words[3] == 0) {
        info->InitState = FSA_INIT_DOS;
        return;
    }
    const uint64_t owner = info->DriveInfo.owner;
    if (owner == DS_OwnerIdOf(ctx)) {
        info->Availability = FSA_DEV_AVAILABLE;  // ours: the plain rules follow
        return;
    }
    uint64_t partnerId = 0;
    // Whether the owner is the partner is read from the adapter; a read that
    // failed does not make the drive unowned.
    const FSA_STATUS cluster = DS_GetClusterInfo(ctx, nullptr, nullptr, &partnerId, nullptr, nullptr, nullptr);
    if (cluster != FSA_STS_SUCCESS) FsaThrowStatus(cluster);
    if (owner != partnerId || partnerId == 0) {
        info->InitState = FSA_INIT_UNOWNED;
        return;
    }
    FSA_STORAGE_DEVICE mapped;
    if (FsaMapToPartnersPerspective(FsaHandlePointer(ctx->handle), &info->Device, &mapped) != FSA_STS_SUCCESS) {
        info->InitState = FSA_INIT_OFFLINE;
        return;
    }
    FSA_STORAGE_DEVICE_INFO partnerInfo;
    std::memset(&partnerInfo, 0, sizeof partnerInfo);
    const FSA_STATUS st = ctx->partnerHandle != 0
                              ? FsaGetStorageDeviceInfo(FsaHandlePointer(ctx->partnerHandle), 0, &mapped, &partnerInfo)
                              : FSA_STS_INVALID_HANDLE;
    if (st != FSA_STS_SUCCESS) {
        info->InitState = FSA_INIT_NONE;
        return;
    }
    info->Availability = partnerInfo.Availability;
    info->InitState = partnerInfo.InitState;
    info->FailoverCount = partnerInfo.FailoverCount;
    info->HasTasks = partnerInfo.HasTasks;
    info->Device.scsi.serial = partnerInfo.Device.scsi.serial;
    reinterpret_cast<uint32_t*>(&info->DriveInfo)[20] = reinterpret_cast<const uint32_t*>(&partnerInfo.DriveInfo)[20];
}

// mark, when given, is where the walk's step that found the device began,
// and the step may be read again.
Outcome DescribeDevice(FSAAPI_CONTEXT* ctx, uint32_t id, bool walk, const CtWalkMark* mark,
                       FSA_STORAGE_DEVICE_INFO* info) {
    std::memset(info, 0, sizeof *info);
    info->Device.scsi.serial = CtOwnSerial(ctx);
    uint8_t reply[SCSI_DEVICE_INFO_SIZE] = {};
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(ctx, id, SCSI_OP_DEVICE_INFO, reply, sizeof reply, 1);
    info->DeviceType = ReplyWord(reply, devinfo::Type) & 0x1F;
    info->IsRemovable = (ReplyWord(reply, devinfo::Removable) >> 7) & 1;
    info->IsReady = (ReplyWord(reply, devinfo::Status) >> 1) & 1;
    info->Device.scsi.bus = static_cast<uint8_t>(ReplyWord(reply, devinfo::Bus));
    info->Device.scsi.target = static_cast<uint8_t>(ReplyWord(reply, devinfo::Target));
    info->Device.scsi.lun = static_cast<uint8_t>(ReplyWord(reply, devinfo::Lun));
    std::memcpy(info->Vendor, reply + devinfo::Vendor, sizeof info->Vendor);
    std::memcpy(info->Product, reply + devinfo::Product, sizeof info->Product);
    std::memcpy(info->Revision, reply + devinfo::Revision, sizeof info->Revision);
    std::memcpy(info->Identity, reply + devinfo::Identity, sizeof info->Identity);

    if (!info->IsReady || info->DeviceType != kTypeDirectAccess) {
        ClearUnavailable(info, true);
        info->InitState = 0;
        info->Availability = FSA_DEV_NOT_A_DISK;
        const uint32_t type = info->DeviceType;
        if (type == kTypeProcessor || type == kTypeEnclosure) {
            info->EnclosureKind = 1;
            if (type == kTypeEnclosure || NameIs(info->Identity, "PPCMGR")) info->EnclosureKind = 3;
            else if (!NameIs(info->Identity, "SAF-TE")) info->EnclosureKind = 2;
            info->DeviceType = kTypeProcessor;
            if (walk && info->EnclosureKind == 3 && info->Device.scsi.lun != 0) return Outcome::SkipTarget;
        }
        return Outcome::Done;
    }

    uint32_t capacity[3] = {0, 0, 0};
    const FSA_STATUS read = SCSI_sendfib(ctx, id, SCSI_OP_CAPACITY, capacity, sizeof capacity, 0);
    // Only the drive's own refusal makes it an offline drive; a request that
    // got no answer says nothing about the drive and is the query's failure.
    ThrowUnlessDeviceAnswered(read);
    if (read != FSA_STS_SUCCESS) {
        // A drive the walk found that has left since is no offline drive.
        if (mark != nullptr && MetAMove(ctx, read, *mark)) FsaThrowStatus(FSA_STS_CONFIGURATION_CHANGED);
        ClearUnavailable(info, true);
        info->InitState = FSA_INIT_OFFLINE;
        info->Availability = FSA_DEV_NOT_A_DISK;
        return Outcome::Done;
    }
    // The slice the adapter names is read back as this drive's; the
    // requests that name it are checked against it again below.
    CtSliceInfo sliceInfo;
    const uint32_t slice = CT_GetDriveSlice(ctx, id, 0, nullptr, &sliceInfo);
    const uint32_t usable = sliceInfo.usable, word28 = sliceInfo.word28, sliceType = sliceInfo.type;
    info->Blocks = capacity[0];
    info->BlockSize = capacity[1];
    info->SliceInfoFirst = usable;
    info->SliceInfoSecond = word28;
    const bool wide = reply[devinfo::Width] & 0x1;
    info->Rate = static_cast<uint32_t>(reply[devinfo::Rate]) * (wide ? 2 : 1);
    info->TransferType = TransferTypeOf(info->Rate, reply[devinfo::Transfer] & 0x1, reply[devinfo::Transfer] & 0x4, wide);
    info->IsBlinking = BlinkIsDriveBlinking(ctx, &info->Device);

    uint32_t channelKind = 0;
    const FSA_STATUS inSet = DS_GetDriveInfo(ctx, id, &info->DriveInfo, &channelKind);
    // A drive in no disk set is the adapter's answer; a read that failed
    // says nothing about who holds the drive.
    if (inSet != FSA_STS_SUCCESS && inSet != FSA_STS_DS_NOT_IN_SET) FsaThrowStatus(inSet);
    if (inSet == FSA_STS_SUCCESS) {
        info->IsShared = 1;
        DescribeSharedDrive(ctx, sliceType, info);
        if (info->Availability != FSA_DEV_AVAILABLE) return Outcome::Done;
    }
    if (slice != kNoSlice && sliceType == kSliceTypeDetached) {
        info->InitState = FSA_INIT_DETACHED;
        info->Availability = FSA_DEV_HELD_ELSEWHERE;
        return Outcome::Done;
    }
    if (slice == kNoSlice) {
        if (walk) return Outcome::SkipDevice;
        FsaThrowStatus(FSA_STS_DRIVE_UNAVAILABLE);
    }
    info->Availability = FSA_DEV_AVAILABLE;
    const int mbr = CT_MbrExists(ctx, slice);
    if (mbr == 1) info->InitState = FSA_INIT_DONE;
    else if (mbr == 2) info->InitState = FSA_INIT_OFFLINE;
    else if (sliceType == kSliceTypeDos) info->InitState = FSA_INIT_DOS;
    else info->InitState = FSA_INIT_NONE;
    if (info->InitState == FSA_INIT_OFFLINE) {
        CT_ConfirmDriveSlice(ctx, slice, id);
        info->Availability = FSA_DEV_NOT_A_DISK;
        ClearUnavailable(info, true);
        return Outcome::Done;
    }
    info->FailoverCount = CT_GetSliceFailoverCount(ctx, slice);
    CT_ConfirmDriveSlice(ctx, slice, id);
    FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS];
    info->HasTasks = AIF_GetTaskListForScsi(ctx, id, tasks) != 0 ? 1 : 0;
    return Outcome::Done;
}

}  // namespace

FSA_STATUS SD_WalkNext(FSAAPI_CONTEXT* ctx, const uint32_t* key, uint32_t* found) {
    uint32_t record[3] = {key != nullptr ? *key : 0, key != nullptr ? *key : 0,
                          key != nullptr ? uint32_t{SCSI_WALK_NEXT} : uint32_t{SCSI_WALK_FIRST}};
    uint32_t deviceStatus = 0;
    const FSA_STATUS st = SCSI_SendForDeviceStatus(ctx, record[0], SCSI_OP_WALK, record, sizeof record, 0, &deviceStatus);
    // Only the adapter's answer that no device follows ends the walk; any
    // other refusal, and a request that got no answer, says nothing about
    // the devices left and is the walk's failure.
    if (st == FSA_STS_SCSI_DEVICE_FAILED && deviceStatus == VYX_SCSI_STATUS_NO_DEVICE) return FSA_STS_NO_MORE_DEVICES;
    if (st != FSA_STS_SUCCESS) return st;
    *found = record[0];
    return FSA_STS_SUCCESS;
}

FSA_STATUS SD_GetStorageDeviceInfo(FSAAPI_CONTEXT* ctx, int next, const FSA_STORAGE_DEVICE* device,
                                   FSA_STORAGE_DEVICE_INFO* info) {
    if (info == nullptr) return FSA_STS_BAD_PARAMETER;
    if (next == 0 && device != nullptr) {
        FSA_STORAGE_DEVICE mapped;
        if (uint32_t partner = ScsiAdapterHandle(ctx, device, &mapped)) {
            const FSA_STATUS st = FsaGetStorageDeviceInfo(FsaHandlePointer(partner), 0, &mapped, info);
            const int32_t bus = FsaMapPartnerToLocalBus(FsaHandlePointer(ctx->handle), info->Device.scsi.bus);
            if (bus >= 0) info->Device.scsi.bus = static_cast<uint8_t>(bus);
            return st;
        }
    }
    if (device == nullptr && next == 0) return FSA_STS_BAD_PARAMETER;
    if (next == 0) {
        // A slice that moved under the description is read again, under
        // the walk rule.
        const uint32_t id = SCSI_GetInternalID(ctx, device);
        CT_Walk(ctx, [&](int) { (void)DescribeDevice(ctx, id, false, nullptr, info); });  // one device: no step to skip
        return FSA_STS_SUCCESS;
    }
    bool haveKey = device != nullptr;
    uint32_t key = haveKey ? SCSI_GetInternalID(ctx, device) : 0;
    // Every step moves the key forward through the 13-bit device ids, so the
    // walk ends within as many steps as there are ids; the device asked
    // after, or one past the ids, is an answer no walk goes on from, and so
    // is a walk longer than the ids.
    // A step whose device met a drive that left or came back is taken
    // again from the same key, under the walk rule: the device is described
    // as it is now, or the walk passes over it when it is gone.
    struct Step {
        FSA_STATUS status;
        uint32_t id;
        Outcome outcome;
    };
    for (unsigned steps = 0; steps < 0x2000; ++steps) {
        const Step step = CT_Walk(ctx, [&](int) -> Step {
            const CtWalkMark mark = CT_WalkBegin(ctx);
            uint32_t id = 0;
            const FSA_STATUS st = SD_WalkNext(ctx, haveKey ? &key : nullptr, &id);
            if (st != FSA_STS_SUCCESS) return Step{st, 0, Outcome::Done};
            if (id > 0x1FFFu || (haveKey && id == key)) return Step{FSA_STS_WRONG_RESPONSE, 0, Outcome::Done};
            return Step{FSA_STS_SUCCESS, id, DescribeDevice(ctx, id, true, &mark, info)};
        });
        if (step.status != FSA_STS_SUCCESS) return step.status;
        const uint32_t id = step.id;
        const Outcome outcome = step.outcome;
        if (outcome == Outcome::Done) return FSA_STS_SUCCESS;
        haveKey = true;
        key = id;
        if (outcome == Outcome::SkipTarget) key = (id & ~0x70u) | 0x70u;  // LUN 7 of that bus and target
    }
    return FSA_STS_WRONG_RESPONSE;
}

FSA_STATUS SD_GetSmartDeviceInfo(FSAAPI_CONTEXT* ctx, int next, const FSA_STORAGE_DEVICE* device,
                                 FSA_SMART_DATA* data) {
    if (data == nullptr) return FSA_STS_BAD_PARAMETER;
    if (device != nullptr) {
        FSA_STORAGE_DEVICE mapped;
        if (uint32_t partner = ScsiAdapterHandle(ctx, device, &mapped)) {
            const FSA_STATUS st = FsaGetSmartDeviceInfo(FsaHandlePointer(partner), next, &mapped, data);
            const int32_t bus = FsaMapPartnerToLocalBus(FsaHandlePointer(ctx->handle), data->Device.scsi.bus);
            if (bus >= 0) data->Device.scsi.bus = static_cast<uint8_t>(bus);
            return st;
        }
    }
    if (device == nullptr && next == 0) return FSA_STS_BAD_PARAMETER;
    uint32_t id = 0;
    uint8_t reply[SCSI_DEVICE_INFO_SIZE] = {};
    if (next == 0) {
        id = SCSI_GetInternalID(ctx, device);
        // A failure is thrown; only success returns.
        (void)SCSI_sendfib(ctx, id, SCSI_OP_DEVICE_INFO, reply, sizeof reply, 1);
    } else {
        uint32_t key = device != nullptr ? SCSI_GetInternalID(ctx, device) : 0;
        const FSA_STATUS st = SD_WalkNext(ctx, device != nullptr ? &key : nullptr, &id);
        if (st != FSA_STS_SUCCESS) return st;
        // The device asked after, or one past the ids, is no step of a walk.
        if (id > 0x1FFFu || (device != nullptr && id == key)) return FSA_STS_WRONG_RESPONSE;
    }
    std::memset(reply, 0, sizeof reply);
    const FSA_STATUS again = SCSI_sendfib(ctx, id, SCSI_OP_DEVICE_INFO, reply, sizeof reply, 0);
    ThrowUnlessDeviceAnswered(again);
    std::memset(data, 0, sizeof *data);
    if (again != FSA_STS_SUCCESS) {
        // The device asked after answered the check just before: its refusal
        // now is a read that failed, not an answer about SMART. In a walk the
        // device is only listed without its settings.
        if (next == 0) return again;
        SCSI_GetStandardID(ctx, &data->Device, id);
        data->Device.scsi.serial = 0;
        return FSA_STS_SUCCESS;
    }
    data->Device.scsi.bus = static_cast<uint8_t>(ReplyWord(reply, devinfo::Bus));
    data->Device.scsi.target = static_cast<uint8_t>(ReplyWord(reply, devinfo::Target));
    data->Device.scsi.lun = static_cast<uint8_t>(ReplyWord(reply, devinfo::Lun));
    if (CT_GetSliceFromDriveHandle(ctx, id, 0, nullptr) == kNoSlice) return FSA_STS_SUCCESS;

    uint8_t page[SCSI_MODE_PAGE_BUFFER] = {};
    page[0] = 0x1C;
    page[8] = 12;
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(ctx, id, SCSI_OP_MODE_SENSE, page, sizeof page, 1);
    const uint32_t type = ReplyWord(reply, devinfo::Type) & 0x1F;
    const bool ready = (ReplyWord(reply, devinfo::Status) >> 1) & 1;
    if (type != kTypeDirectAccess || !ready) return FSA_STS_SUCCESS;
    data->Valid = 1;
    data->Perf = (page[11] >> 7) & 1;
    data->Dexcpt = (page[11] >> 3) & 1;
    data->Test = (page[11] >> 2) & 1;
    data->LogErr = page[11] & 1;
    data->Mrie = page[12] & 0x0F;
    data->IntervalTimer = Big32(page + 13);
    data->ReportCount = Big32(page + 17);

    uint32_t errors[2] = {0, 0};
    const FSA_STATUS counted = SCSI_sendfib(ctx, id, SCSI_OP_SMART_ERRORS, errors, sizeof errors, 0);
    ThrowUnlessDeviceAnswered(counted);
    if (counted != FSA_STS_SUCCESS) {
        // The drive has the informational-exceptions page: a refused error
        // count is a read that failed, not a drive without SMART. In a walk
        // the drive is only listed without its settings.
        if (next == 0) return counted;
        const FSA_STORAGE_DEVICE address = data->Device;
        std::memset(data, 0, sizeof *data);
        data->Device = address;
        return FSA_STS_SUCCESS;
    }
    data->ErrorCount = errors[0];

    std::memset(page, 0, sizeof page);
    page[0] = 0x5C;
    page[8] = 12;
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(ctx, id, SCSI_OP_MODE_SENSE, page, sizeof page, 1);
    data->MrieChangeable = (page[12] & 0x0F) != 0;
    data->DexcptChangeable = (page[11] >> 3) & 1;
    data->LogErrChangeable = page[11] & 1;
    data->PerfChangeable = (page[11] >> 7) & 1;
    data->ReportCountChangeable = page[17] != 0;
    data->IntervalTimerChangeable = page[13] != 0;
    data->TestChangeable = (page[11] >> 2) & 1;
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaGetStorageDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device,
                                   FSA_STORAGE_DEVICE_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        return SD_GetStorageDeviceInfo(ctx, next, device, info);
    });
}

FSA_STATUS FsaGetSmartDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* data) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        return SD_GetSmartDeviceInfo(ctx, next, device, data);
    });
}
