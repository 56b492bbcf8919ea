// FsaInitStorageDeviceForFsa: prepares a drive for containers. It may stop
// the drive's tasks first, refuses a drive that is already prepared or holds
// a host DOS partition unless told to override, deletes the containers that
// still use the drive, writes the adapter's master block to it and has the
// adapter reread its configuration when containers were affected.
#include <cstring>
#include <string>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_ops.h"
#include "fsa/services/device_query.h"
#include "fsa/services/drive_owner.h"
#include "fsa/services/scsi_port.h"
#include "fsa/services/storage_device.h"
#include "fsa/services/task_callbacks.h"
#include "fsa/unix/faos.h"
#include "fsa_devices.h"

using namespace vyxct;

namespace {

constexpr uint32_t kStopTask = 104;
constexpr unsigned kStopRequestBytes = 68;
constexpr unsigned kSettleMs = 2000;
constexpr FSA_STATUS kStsTasksOnDrive = 145, kStsNoBusMapping = 461;

// Stops every task on the drive and waits for each to end.
void StopDriveTasks(FSAAPI_CONTEXT* ctx, uint32_t id) {
    FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS];
    unsigned n = AIF_GetTaskListForScsi(ctx, id, tasks);
    if (n > AIF_MAX_TASKS) n = AIF_MAX_TASKS;
    for (unsigned i = 0; i < n; ++i) {
        uint32_t request[kStopRequestBytes / 4] = {};
        request[0] = kStopTask;
        request[1] = tasks[i].taskId;
        _FIB reply;
        // A failure is thrown; only success returns.
        (void)AIF_SendFIB(ctx, request, sizeof request, &reply, 1);
        const uint32_t result = FibDataWord(reply, 1);
        if (result != 1 && (result < 4 || result > 7)) FsaThrowStatus(FSA_STS_GENERAL_FAILURE);
    }
    // A stopped task the adapter no longer lists (100, 111) has ended.
    for (unsigned i = 0; i < n; ++i) {
        if (ctx->taskCallbacks == nullptr) break;
        try {
            ctx->taskCallbacks->WaitForTaskFinish(ctx, tasks[i].taskId);
        } catch (const FSA_THROWN_STATUS& thrown) {
            if (thrown.status != 100 && thrown.status != 111) throw;
        }
    }
    if (n > 0) faos_Sleep(kSettleMs);
}

// Whether the adapter must reread its configuration once the drive is
// prepared: its master block cannot be read, or a partition on it still
// names an owner. The entry count comes from the disk and is bounded before
// anything is sized from it.
bool NeedsReconfig(FSAAPI_CONTEXT* ctx, uint32_t slice) {
    uint8_t mbr[SLICE_MBR_SIZE] = {};
    if (!CT_ReadMBR(ctx, slice, mbr)) return true;
    const uint32_t entries = Get32(mbr, mbr::Entries);
    if (entries == 0) return false;
    if (entries > CT_MAX_DISK_ENTRIES) return true;
    std::vector<uint8_t> table(static_cast<size_t>(entries) * PARTITION_SIZE, 0);
    try {
        CT_GetDiskPartitions(ctx, slice, table.data(), entries);
    } catch (const FSA_THROWN_STATUS&) {
        return true;
    }
    for (uint32_t i = 0; i < entries; ++i)
        if (Get32(table.data() + static_cast<size_t>(i) * PARTITION_SIZE, par::OwnerSerial0) != 0) return true;
    return false;
}

// Whether the drive of the slice carries the adapter's master block now;
// a read the adapter does not answer as read throws, as it does not say.
bool MasterBlockNow(FSAAPI_CONTEXT* ctx, uint32_t slice) {
    uint32_t w0 = slice;
    uint8_t mbr[SLICE_MBR_SIZE] = {};
    // A failed exchange is thrown.
    (void)CT_SendReceiveFIB(ctx, CT_READ_MBR, &w0, nullptr, nullptr, nullptr, 0, mbr, SLICE_MBR_SIZE, 1);
    if (w0 != CTS_READ_MBR_OK) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    return Get32(mbr, mbr::Magic) == kMbrMagic;
}

}  // namespace

FSA_STATUS FsaInitStorageDeviceForFsa(void* handle, int override, const FSA_STORAGE_DEVICE* drive, int stopTasks) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE)
            return NetworkInitStorageDeviceForFsa(ctx, override, drive, stopTasks);
        if (drive == nullptr) return FSA_STS_BAD_PARAMETER;
        const uint32_t id = SCSI_GetInternalID(ctx, drive);

        // A drive of a set another node owns is refused before anything is
        // sent to it; the partner's, when this context holds the partner's
        // handle, is initialised there.
        if (DS_DriveWriter(ctx, *drive) == DsDriveWriter::Partner) {
            FSA_STORAGE_DEVICE copy = *drive;
            const int32_t bus = DS_MapToPartnerBus(ctx, drive->scsi.bus);
            if (bus < 0 || bus == 255) return kStsNoBusMapping;
            copy.scsi.bus = static_cast<uint8_t>(bus);
            return FsaInitStorageDeviceForFsa(FsaHandlePointer(ctx->partnerHandle), override, &copy, stopTasks);
        }

        // A drive that does not answer (not ready, failing, not there) is
        // not one containers can use, whatever its boot record says.
        const FSA_STATUS answers = SCSI_DriveAnswers(ctx, id);
        if (answers != FSA_STS_SUCCESS) return answers;

        if (stopTasks) StopDriveTasks(ctx, id);
        FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS];
        if (AIF_GetTaskListForScsi(ctx, id, tasks) != 0) return kStsTasksOnDrive;

        const uint32_t slice = CT_GetSliceFromDriveHandle(ctx, id, 1, nullptr);
        const int state = CT_MbrExists(ctx, slice);
        if (state == 2) return FSA_STS_DRIVE_UNAVAILABLE;
        if (!override && !stopTasks) {
            uint32_t type = 0;
            CT_GetSliceInfo(ctx, slice, nullptr, nullptr, nullptr, nullptr, nullptr, &type);
            if (state == 1 || type == slice::TYPE_DOS) return FSA_STS_DEVICE_IN_USE;
        }
        PCK_CheckAndRemoveActiveCtrs(ctx, id, 1, stopTasks);
        const bool reconfig = state == 1 && NeedsReconfig(ctx, slice);
        // The sender's result: a failure is thrown, only success returns.
        const auto write = [&] { (void)CT_WriteMBR(ctx, slice, ctx->generalInfo.PartitionLimit); };
        if (state == 1) {
            // The drive carries a master block already: a read cannot tell
            // a write from none, and a failure is the write's own.
            write();
        } else {
            // A write answered otherwise is read back: the drive that
            // carries the master block now was initialised. Writing it
            // again finishes it either way.
            const std::string name = CT_DriveText(*drive);
            CT_ChangeStep(ctx, "the initialization of drive " + name, write, [&] { return MasterBlockNow(ctx, slice); },
                          " \"disk initialize /always " + name + "\" finishes it.", "\"disk list\" shows it.");
        }
        if (reconfig) CT_ReConfig(ctx, 0);
        CT_InvalidateCache(ctx);
        return FSA_STS_SUCCESS;
    });
}
