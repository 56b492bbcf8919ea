// The operations on existing containers: the operation switch FsaContainer
// (one row per operation: its checks and its commands), reconfiguration,
// the usage query, the partition-count queries, the containers on a drive,
// and the internal operations that go with them.
#include "fsa/container/ctr_ops_entry.h"
#include "fsa/container/ct_steps.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/create_records.h"
#include "fsa/container/ctr_info.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/core/absent.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/services/drive_owner.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa/services/task_callbacks.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/host_containers.h"
#include "fsa_errors.h"
#include "fsa_tasks.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

constexpr FSA_STATUS kPartnersContainer = 631;
constexpr FSA_STATUS kNotAvailable = 66;
constexpr FSA_STATUS kBadOperation = 92;
constexpr FSA_STATUS kHasData = 93;
constexpr uint32_t kLastOperation = 26;
constexpr uint32_t kEventDelayChanged = 0x200000;
constexpr uint32_t kEventPartitionsDeleted = 0x40000;
constexpr uint32_t kUnixHost = 11;
constexpr uint32_t kNone = 0xFFFFFFFFu;

bool HoldsData(uint32_t usage) { return usage == 7 || usage == 8 || usage == 9 || usage == 11 || usage == 13; }

// 1 when the predicate of mask holds for an existing container.
bool Is(FSAAPI_CONTEXT* ctx, uint32_t id, uint64_t mask) { return PCK_ContainerIs(ctx, id, mask, FSA_RETURN_IT) != 0; }

uint32_t HostOsType(const FSAAPI_CONTEXT* ctx) {
    return ctx->generalInfo.OsType2 != 0 ? ctx->generalInfo.OsType2 : ctx->generalInfo.OsType;
}

// The I/O delay, flag and name operations read their argument; a missing one
// is refused before any command.
const FSA_CONTAINER_ARGS& Args(const FSA_CONTAINER_ARGS* args) {
    if (args == nullptr) FsaThrowStatus(FSA_STS_NULL_ARGUMENT);
    return *args;
}

struct Request {
    FSAAPI_CONTEXT* ctx;
    const tag_FSA_CONTAINER* container;
    uint32_t op;
    const FSA_CONTAINER_ARGS* args;
    uint32_t id;
    uint32_t uid;
    bool shared;
    HostBrackets& host;
};

using Operation = FSA_STATUS (*)(Request&);

// A lock or unlock answered otherwise is read back: the description's
// locked flag says whether it took.
FSA_NODISCARD FSA_STATUS Lock(Request& r) {
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x8);
    CT_ChangeStep(r.ctx, "the lock of container " + std::to_string(r.id), [&] { CT_LockContainer(r.ctx, r.id); },
                  [&] { return CT_IsLockedNow(r.ctx, r.id); });
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Unlock(Request& r) {
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x48);
    CT_ChangeStep(r.ctx, "the unlock of container " + std::to_string(r.id), [&] { CT_UnlockContainer(r.ctx, r.id); },
                  [&] { return !CT_IsLockedNow(r.ctx, r.id); });
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Protection(Request& r) {
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x1040084208ull);
    if (r.op == FSA_CO_READ_ONLY) PCK_ThrowIfContainerIs(r.ctx, r.id, 0x22000000);
    r.host.BeginChange(r.id);
    const bool readOnly = r.op == FSA_CO_READ_ONLY;
    CT_ChangeStep(
        r.ctx, "making container " + std::to_string(r.id) + (readOnly ? " read-only" : " writable"),
        [&] {
            if (readOnly) CT_MakeReadOnly(r.ctx, r.id);
            else CT_MakeReadWrite(r.ctx, r.id);
        },
        [&] { return CT_IsReadOnlyNow(r.ctx, r.id) == readOnly; });
    r.host.CompleteAll(0);
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS IoDelay(Request& r) {
    const uint32_t delay = Args(r.args).delay;
    if (!CT_CheckConflicts(r.ctx, r.id)) return FSA_STS_NO_SUCH_CONTAINER;
    if (delay > 100) return 226;
    // A delay answered otherwise is read back. Nothing the user runs shows
    // it; setting it again sets it either way.
    const std::string n = std::to_string(r.id);
    CT_ChangeStep(r.ctx, "the I/O delay of container " + n, [&] { CT_SetMirrorDelay(r.ctx, r.id, delay); },
                  [&] { return CT_DelayNow(r.ctx, r.id) == delay; },
                  " \"container set io_delay " + n + " " + std::to_string(delay) + "\" sets it either way.", "");
    FSA_EVENT_DETAILS details = {};
    details.word[0] = r.id;
    // The delay is set: the other programs' notice of it, which may fail
    // or go unanswered, does not change what the adapter holds.
    (void)FsaCatchStatus([&] { AIF_SendEventToAllClients(r.ctx, kEventDelayChanged, &details); });
    return FSA_STS_SUCCESS;
}

void CompleteHostAfter(Request& r, const std::string& done, const std::string& again = "");

// The clear itself (operation 8 without its check).
FSA_NODISCARD FSA_STATUS ClearNow(Request& r) {
    const bool record = r.host.BeginRemoval(r.id, 1, 0);
    // A clear answered otherwise is read back: the adapter that started it
    // lists its task.
    const CtStep started =
        CT_RunStep(r.ctx, [&] { CT_Zero(r.ctx, r.id); }, [&] { return CT_TaskRuns(r.ctx, r.id, {CT_TASK_CLEAR}); });
    if (started.outcome == CtOutcome::NotDone) return started.failure;
    const std::string n = std::to_string(r.id);
    // Whether the clear runs is not known: the host keeps its disk of the
    // container. A clear of it while its clear runs withdraws that disk,
    // and one while none runs starts it, so the same clear finishes either
    // way.
    if (started.outcome == CtOutcome::Unknown)
        CT_ThrowPartDone("The controller did not confirm the clear of container " + n + " and could not be asked" +
                             (record ? ", and the host disk that presents it was kept" : "") +
                             ": \"container clear /always " + n + "\" finishes the clear.",
                         started.failure);
    // The clear runs: a host disk left presenting the container is told
    // with the command that withdraws it (a clear while this one runs).
    if (record) CompleteHostAfter(r, "The clear of container " + n + " was started", "container clear /always " + n);
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Clear(Request& r) {
    if (r.op == FSA_CO_CLEAR_IF_UNUSED || r.op == FSA_CO_CLEAR_NO_DATA_CHECK) {
        PCK_ThrowIfContainerIs(r.ctx, r.id, 0xd41800000ull);
        if (r.op == FSA_CO_CLEAR_IF_UNUSED && HoldsData(CT_GetContainerUsage(r.ctx, r.id))) return kHasData;
    }
    constexpr uint64_t kClearChecks = 0xd41884058ull, kTaskRuns = 0x40;
    int found = 0;
    const FSA_STATUS checked = PCK_ContainerIsRet(r.ctx, r.id, kClearChecks, &found);
    // The container's own clear runs already: no second one is started;
    // the host's disk of it is withdrawn, as the clear's start does, so
    // that a start whose withdrawal failed can be finished.
    if (checked == 145 && CT_TaskRuns(r.ctx, r.id, {CT_TASK_CLEAR})) {
        PCK_ThrowIfContainerIs(r.ctx, r.id, kClearChecks & ~kTaskRuns);
        if (r.host.BeginRemoval(r.id, 1, 0)) r.host.CompleteAll(0);
        return FSA_STS_SUCCESS;
    }
    if (checked != FSA_STS_SUCCESS) FsaThrowStatus(checked);
    return ClearNow(r);
}

FSA_NODISCARD FSA_STATUS Promote(Request& r) {
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x4100400cull);
    if (CT_GetNextFreeContainer(r.ctx, 1, 0) < r.ctx->generalInfo.MaxAccessibleContainers) return 388;
    CT_ChangeStep(r.ctx, "the promotion of container " + std::to_string(r.id), [&] { CT_Promote(r.ctx, r.id); },
                  [&] { return CT_IsMultilevelNow(r.ctx, r.id); });
    return FSA_STS_SUCCESS;
}

// The host's side of a change the adapter has made: its failure no longer
// undoes the change, so it is reported with what was done, and with the
// command that removes the host disk when running the change again does.
void CompleteHostAfter(Request& r, const std::string& done, const std::string& again) {
    const FSA_STATUS st = FsaCatchStatus([&] { r.host.CompleteAll(0); });
    if (st == FSA_STS_SUCCESS) return;
    if (!again.empty())
        CT_ThrowPartDone(done + ", but the host disk that presented it could not be removed: \"" + again +
                         "\" removes it.", st);
    CT_ThrowPartDone(done + ", but the host disk that presented it could not be removed; \"container list\" "
                     "shows the controller's containers.", st);
}

FSA_NODISCARD FSA_STATUS Move(Request& r) {
    const tag_FSA_CONTAINER target = Args(r.args).target;
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x41004048ull);
    if (CT_PhantomOrRealExists(r.ctx, target.id)) return 23;
    const bool record = r.host.BeginRemoval(r.id, 0, 0);
    // A move answered otherwise is read back: where the adapter holds the
    // container says whether it moved.
    const CtStep moved = CT_MoveStep(r.ctx, r.id, target.id);
    if (moved.outcome == CtOutcome::NotDone) return moved.failure;
    if (moved.outcome == CtOutcome::Unknown)
        CT_ThrowPartDone("The controller did not confirm the move of container " + std::to_string(r.id) +
                         " to number " + std::to_string(target.id) +
                         " and could not be asked; \"container list\" shows where it is.", moved.failure);
    if (record) {
        CompleteHostAfter(r, "Container " + std::to_string(r.id) + " was moved to number " + std::to_string(target.id));
        if (HostOsType(r.ctx) == kUnixHost) faos_ExposeCtrToOs(r.ctx, target.id, 1);
    }
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Copy(Request& r) {
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x1000000);
    if (r.op == FSA_CO_COPY && HoldsData(CT_GetContainerUsage(r.ctx, CT_GetInternalID(&Args(r.args).target))))
        return kHasData;
    return kNotAvailable;
}

FSA_NODISCARD FSA_STATUS CopyUnchecked(Request&) { return kNotAvailable; }

FSA_NODISCARD FSA_STATUS AddLevel(Request& r) {
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x4108400cull);
    CT_ChangeStep(r.ctx, "the level added to container " + std::to_string(r.id), [&] { CT_AddLevel(r.ctx, r.id); },
                  [&] { return CT_IsMultilevelNow(r.ctx, r.id); });
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS UserFlags(Request& r) {
    const uint16_t mask = Args(r.args).flags;
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x4008);
    uint16_t flags = 0;
    CT_ReadUserFlags(r.ctx, r.id, &flags);
    flags = r.op == FSA_CO_SET_USER_FLAGS ? static_cast<uint16_t>(flags | mask) : static_cast<uint16_t>(flags & ~mask);
    // A write answered otherwise is read back; no command of the user's
    // shows or sets the flags, and the same operation again finishes it.
    CT_ChangeStep(r.ctx, "the user flags of container " + std::to_string(r.id),
                  [&] { CT_WriteUserFlags(r.ctx, r.id, flags); },
                  [&] {
                      uint16_t now = 0;
                      CT_ReadUserFlags(r.ctx, r.id, &now);
                      return now == flags;
                  },
                  "", "");
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Scrub(Request& r) {
    int found = 0;
    // Mask 0x8000000 fails (405) when no partition is dead; passing it means
    // one is.
    if (PCK_ContainerIsRet(r.ctx, r.id, 0x8000000, &found) == FSA_STS_SUCCESS) return 526;
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x41002000);
    const bool plain = Is(r.ctx, r.id, 0x2);
    const std::string n = std::to_string(r.id);
    if (r.op == FSA_CO_SCRUB) {
        // The container's scrub runs already (one whose start was answered
        // otherwise, say): no second one is started, so that a scrub asked
        // for again when its start could not be confirmed starts one only.
        if (CT_TaskLive(r.ctx, r.id, {CT_TASK_SCRUB, CT_TASK_PARITY_SCRUB})) return FSA_STS_SUCCESS;
        // A start answered otherwise is read back: none ran before it, so
        // a scrub task now is the one it started.
        CT_ChangeStep(
            r.ctx, "the start of the scrub of container " + n,
            [&] {
                if (plain) CT_ScrubContainer(r.ctx, r.id);
                else CT_Scrub2Container(r.ctx, r.id);
            },
            [&] { return CT_TaskLive(r.ctx, r.id, {CT_TASK_SCRUB, CT_TASK_PARITY_SCRUB}); },
            " \"container scrub " + n + "\" finishes it either way.", "\"task list\" shows it.");
    } else {
        // The check's task is one of the parity-scrub function: while one
        // runs (a check, or a RAID-5's scrub, which checks too) no second
        // one is started, so that the task read after a start answered
        // otherwise can only be the check's.
        if (CT_TaskLive(r.ctx, r.id, {CT_TASK_PARITY_SCRUB})) return FSA_STS_SUCCESS;
        CT_ChangeStep(
            r.ctx, "the start of the check of container " + n,
            [&] {
                if (plain) CT_CheckContainer(r.ctx, r.id);
                else CT_Check2Container(r.ctx, r.id);
            },
            [&] { return CT_TaskLive(r.ctx, r.id, {CT_TASK_PARITY_SCRUB}); },
            " \"container scrub /no_repair " + n + "\" finishes it either way.", "\"task list\" shows it.");
    }
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Rename(Request& r) {
    char name[16];
    std::memcpy(name, Args(r.args).name, sizeof name);
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x41000000);
    // A label answered otherwise is read back (up to its first zero byte,
    // as the adapter keeps it). Writing it again writes it either way: the
    // command that does is named for a label it can be typed as.
    const std::string label(name, strnlen(name, sizeof name));
    const std::string n = std::to_string(r.id);
    const bool typed = !label.empty() && std::all_of(label.begin(), label.end(), [](char c) {
        return c > ' ' && c < 0x7F && c != '"';
    });
    CT_ChangeStep(
        r.ctx, "the label of container " + n,
        [&] {
            const FSA_STATUS st = CT_SetName(r.ctx, r.id, name);
            if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        },
        [&] { return CT_LabelNow(r.ctx, r.id) == label; },
        typed ? " \"container set label " + n + " " + label + "\" sets it either way." : std::string());
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Offline(Request& r) {
    const uint32_t mode = r.args != nullptr ? r.args->removalMode : 1;
    if (!r.host.BeginRemoval(r.id, static_cast<int>(mode), 0)) return FSA_STS_SUCCESS;
    CT_LockDrainContainer(r.ctx, r.id);
    // Not known whether it went offline: the same command finishes it
    // either way (taking an offline container offline again removes its
    // host disk).
    CT_ChangeStep(r.ctx, "taking container " + std::to_string(r.id) + " offline",
                  [&] { CT_OfflineContainer(r.ctx, r.id); }, [&] { return CT_IsOfflineNow(r.ctx, r.id); },
                  " \"container offline " + std::to_string(r.id) + "\" finishes it.");
    // Taking an offline container offline again removes its host disk.
    CompleteHostAfter(r, "Container " + std::to_string(r.id) + " was taken offline",
                      "container offline " + std::to_string(r.id));
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS RestartReconfig(Request& r) {
    PCK_ThrowIfContainerIs(r.ctx, r.id, 0x40000000);
    // A restart answered otherwise is read back: a restarted
    // reconfiguration's task runs (a restart while it runs changes
    // nothing, and is answered as started).
    const std::string n = std::to_string(r.id);
    CT_ChangeStep(
        r.ctx, "the restart of the reconfiguration of container " + n,
        // The adapter's refusal is thrown; only success returns.
        [&] { (void)CT_RestartMorph(r.ctx, r.id); },
        [&] { return CT_TaskLive(r.ctx, r.id, {CT_TASK_RECONFIGURE}, true); },
        " \"container reconfigure /restart " + n + "\" finishes it either way.", "\"task list\" shows it.");
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS EnableRaid5(Request& r) {
    int found = 0;
    if (PCK_ContainerIsRet(r.ctx, r.id, 0x100000, &found) != 223) return 403;
    if (PCK_ContainerIsRet(r.ctx, r.id, 0x8000000, &found) == 405) return 405;
    // A restore answered otherwise is read back: the container has no dead
    // partition once it took (mask 0x8000000 fails with 405 then).
    CT_ChangeStep(
        r.ctx, "the restore of RAID-5 container " + std::to_string(r.id),
        [&] {
            if (CT_EnableRaid5(r.ctx, r.id) != 1) FsaThrowStatus(404);
        },
        [&] {
            int f = 0;
            const FSA_STATUS st = PCK_ContainerIsRet(r.ctx, r.id, 0x8000000, &f);
            if (st != 405 && st != FSA_STS_SUCCESS) FsaThrowStatus(st);
            return st == 405;
        });
    return FSA_STS_SUCCESS;
}

// --- Delete (10 to 13) -------------------------------------------------------

// The associated hidden container the information names (the head of the
// container's reconfiguration family), or none.
uint32_t AssociatedHidden(const FSA_CONTAINER_INFO& info) {
    if (!info.HasFamily || info.FamilyHead.id == kNone) return kNone;
    return info.FamilyHead.id;
}

// The partitions of a container the adapter no longer describes: zeroes the
// in-memory entries that name it. True when there were any.
FSA_NODISCARD bool ZeroPartitionEntries(FSAAPI_CONTEXT* ctx, uint32_t id, uint32_t uid) {
    CT_InvalidateCache(ctx);
    CtCacheScope cache(ctx);
    FSA_PARTITION_CACHE_ELEMENT* e = cache.Elements();
    const uint32_t n = cache.Count();
    auto uidOf = [&](const FSA_PARTITION_CACHE_ELEMENT& el) {
        uint32_t u = 0;
        if (CT_GetContainerUIDFromPartition(ctx, el.partition, &u, 2) != FSA_STS_SUCCESS) return kNone;
        return u;
    };
    bool found = false;
    for (uint32_t i = 0; i < n && !found; ++i)
        if (!PceIsFree(e[i]) && (PceWord(e[i], par::Flags) & 0x2) && uidOf(e[i]) == uid) found = true;
    if (!found) return false;
    for (uint32_t i = 0; i < n; ++i) {
        if (PceIsFree(e[i]) || uidOf(e[i]) != uid) continue;
        if (PceHalf(e[i], par::FirstNumber) == id || PceHalf(e[i], par::SecondNumber) == id)
            (void)CT_PartitionEntryZero(ctx, PceWord(e[i], par::Index));  // thrown on failure
    }
    CT_ReConfig(ctx, 1);
    CT_InvalidateCache(ctx);
    return true;
}

// Whether partitions of the cluster partner (another adapter's serial their
// owner) on a shared drive make up a container of that number: the
// partner's container, which this adapter neither describes nor deletes.
bool PartnersContainer(FSAAPI_CONTEXT* ctx, uint32_t id) {
    uint32_t shared = 0;
    // An adapter whose cluster information cannot be read has no shared bus.
    if (DS_GetClusterInfo(ctx, nullptr, nullptr, nullptr, &shared, nullptr, nullptr) != FSA_STS_SUCCESS || shared == 0)
        return false;
    CtCacheScope cache(ctx);
    const FSA_PARTITION_CACHE_ELEMENT* e = cache.Elements();
    for (uint32_t i = 0; i < cache.Count(); ++i) {
        const uint32_t owner = PceWord(e[i], par::OwnerSerial0);
        if (PceIsFree(e[i]) || owner == 0 || owner == CtOwnSerial(ctx) || !LOCAL_ATTACHED(&e[i])) continue;
        if (((shared >> (SCSI_AddressOf(PceDrive(e[i])).bus % 32)) & 1) == 0) continue;
        const uint32_t firstType = PceWord(e[i], par::FirstType);
        if ((firstType >= 1 && firstType <= 14 && PceHalf(e[i], par::FirstNumber) == id &&
             PceHalf(e[i], par::PartCount) != 0) ||
            (PceHalf(e[i], par::SecondNumber) == id && PceHalf(e[i], par::SecondCount) != 0))
            return true;
    }
    return false;
}

// The command that deletes container id as operation op does.
std::string DeleteCommand(uint32_t op, uint32_t id) {
    const char* how = op == FSA_CO_DELETE_FORCED ? "/unconditional " : op == FSA_CO_DELETE_ALWAYS ? "/always " : "";
    return std::string("container delete ") + how + std::to_string(id);
}

// The end of a report that the container is still to be deleted:
// " was not deleted: "container delete 3" deletes it."
std::string NotDeleted(const Request& r) {
    return " was not deleted: \"" + DeleteCommand(r.op, r.id) + "\" deletes it.";
}

// The destroy of container id was not confirmed, and the adapter could not
// be asked whether it still holds the container. The host's disk of it goes
// either way, as the delete was to take it (its file-system area, when it
// had one, is cleared already); the report says what was done and that the
// same delete finishes it while the container is still listed.
[[noreturn]] void ThrowDestroyUnknown(Request& r, uint32_t id, bool fileSystemCleared, bool hostDisk,
                                      FSA_STATUS cause, bool snapshotRemoved) {
    std::string done;
    if (fileSystemCleared) done = "its file-system area was cleared";
    if (hostDisk) {
        const FSA_STATUS removed = FsaCatchStatus([&] {
            r.host.CompleteAll(0);
            return FSA_STATUS{FSA_STS_SUCCESS};
        });
        done += done.empty() ? "its host disk was " : " and its host disk ";
        done += removed == FSA_STS_SUCCESS ? "removed" : "could not be removed";
    }
    if (!done.empty()) done = " I" + done.substr(1) + ".";
    // A source's snapshot went before its destroy was asked for: gone
    // whatever the destroy did.
    const std::string before =
        snapshotRemoved ? "The snapshot of container " + std::to_string(id) + " was removed. " : std::string();
    CT_ThrowPartDone(before + "The controller did not confirm the delete of container " + std::to_string(id) +
                         " and could not be asked; \"container list\" shows it." + done + " If it is listed, \"" +
                         DeleteCommand(r.op, id) + "\" deletes it.",
                     cause);
}

// The steps of a delete; *sourceSnapshotRemoved is set once the snapshot of
// the container (a snapshot's source) was removed.
FSA_NODISCARD FSA_STATUS DeleteSteps(Request& r, bool* sourceSnapshotRemoved) {
    FSAAPI_CONTEXT* ctx = r.ctx;
    bool forced = r.op == FSA_CO_DELETE_FORCED;
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER)),
                                                        &std::free);
    if (!buffer) return FSA_STS_NO_MEMORY;
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.get());
    FSA_STATUS st = FsaGetContainerInfo(FsaHandlePointer(ctx->handle), 0, r.container, info, FSA_CONTAINER_INFO_BUFFER);
    if (st == FSA_STS_NO_SUCH_CONTAINER && PartnersContainer(ctx, r.id)) return kPartnersContainer;
    if (st != FSA_STS_SUCCESS) return st;
    if (info->Container.serial != r.container->serial) return FSA_STS_NO_SUCH_CONTAINER;
    const bool legacy = info->Type == FSA_CT_LEGACY;
    const bool phantom = info->IsPhantom != 0;

    if (!forced && !phantom) {
        uint32_t ft = 0;
        st = FsaNTCheckFTDiskOnContainer(FsaHandlePointer(ctx->handle), r.container, &ft);
        if (st != FSA_STS_SUCCESS) return st;
        if (ft) return 315;
        PCK_ThrowIfContainerIs(ctx, r.id, 0xd00800000ull);
    }
    if (phantom && (info->Usage == 0 || info->Usage == 3)) forced = true;
    else PCK_ThrowIfContainerIs(ctx, r.id, 0x8);

    uint32_t id = r.id, uid = r.uid;
    const uint32_t hidden = AssociatedHidden(*info);
    // A container that belongs to another one's family is deleted with that
    // family only: even a forced delete never takes the other container in
    // its place.
    if (hidden != kNone && hidden != id) return 402;
    if (!forced) PCK_ThrowIfContainerIs(ctx, id, 0x40080040ull);
    if (uid == 0) uid = info->Container.uid;

    if ((r.op == FSA_CO_DELETE || r.op == FSA_CO_DELETE_IF_UNUSED) &&
        (info->Usage == 4 || HoldsData(info->Usage)))
        return kHasData;
    if (forced && !phantom) EndAllApiTasksOnContainer(ctx, id, 1);

    bool partitionsOnly = false, snapshotGone = false;
    bool hostDisk = false;  // the host's disk of the container is being removed
    if (Is(ctx, id, 0x100)) {
        uint8_t d[CTTYPE_SIZE];
        uint32_t kind = 0;
        if (CT_GetContainer(ctx, id, d, &kind) && (kind == CTT_SNAPSHOT_SOURCE || kind == CTT_SNAPSHOT)) {
            // The host loses the pair's snapshot, never its source: deleting
            // the snapshot itself keeps the source's host disk.
            const uint32_t snapshot = kind == CTT_SNAPSHOT ? id : Get32(d, cttype::snapsource::Snapshot);
            tag_FSA_CONTAINER self;
            CT_GetStandardID(ctx, &self, id);
            // A source whose snapshot went is still to be deleted: a report
            // of the removal left part done says so, with the delete that
            // finishes.
            CT_SnapshotRemove(ctx, forced ? FSA_SNAP_REMOVE_FORCED : FSA_SNAP_REMOVE, &self,
                              kind == CTT_SNAPSHOT ? std::string() : " Container " + std::to_string(id) + NotDeleted(r));
            *sourceSnapshotRemoved = kind == CTT_SNAPSHOT_SOURCE;
            // The snapshot's number holds its backing container again once
            // the snapshot is gone: that container stays, and so does the
            // host's disk of it, as after a plain removal of the snapshot.
            // Once the snapshot itself is gone, a step of the host's that
            // fails is told with that (a source still to be deleted is told
            // so by Delete).
            const FSA_STATUS hostSide = FsaCatchStatus([&] {
                if (!CT_HoldsNumber(ctx, snapshot)) r.host.BeginRemoval(snapshot, 1, forced);
                return FSA_STATUS{FSA_STS_SUCCESS};
            });
            if (hostSide != FSA_STS_SUCCESS && kind == CTT_SNAPSHOT)
                CT_ThrowPartDone("Snapshot " + std::to_string(id) +
                                     " was removed, but the host disk that presented it could not be removed; "
                                     "\"container list\" shows the controller's containers.",
                                 hostSide);
            if (hostSide != FSA_STS_SUCCESS) FsaThrowStatus(hostSide);
            // Removing a snapshot takes the snapshot container with it (its
            // number may hold the backing container again, which stays).
            snapshotGone = kind == CTT_SNAPSHOT || !CT_DescribedNow(ctx, id, d, &kind);
        }
        if (!snapshotGone && !Is(ctx, id, 0x40000)) hostDisk = r.host.BeginRemoval(id, 1, forced);
    } else {
        if (!CT_PhantomOrRealExists(ctx, id) && hidden == kNone) return FSA_STS_NO_SUCH_CONTAINER;
        partitionsOnly = true;
        if (HostOsType(ctx) != 10) hostDisk = r.host.BeginRemoval(id, 1, forced);
    }
    bool fileSystemCleared = false;
    if (!snapshotGone && info->Usage != 0 && info->Usage != 3 && info->Usage != 4) {
        CT_ClearFileSystem(ctx, id, 0);
        fileSystemCleared = true;
    }

    if (!snapshotGone && !(partitionsOnly && ZeroPartitionEntries(ctx, id, uid))) {
        // A container the adapter no longer describes has no number on it to
        // destroy by, whatever its revision: it goes by its unique id.
        const bool oldAdapter = (ctx->generalInfo.AdapterRevision.external >> 24) < 3 && !partitionsOnly;
        if (oldAdapter && !CT_CheckConflicts(ctx, id))
            return fileSystemCleared ? static_cast<FSA_STATUS>(FSA_STS_FS_CLEARED_NOT_DELETED) : FSA_STATUS{421};
        try {
            if ((legacy && !partitionsOnly) || oldAdapter) CT_DestroyContainer(ctx, id, forced ? 1 : 0, 0);
            else CT_DestroyContainer(ctx, uid, forced ? 1 : 0, 1);
        } catch (const FSA_THROWN_STATUS& thrown) {
            // A destroy that was not confirmed may have been carried out: the
            // adapter is asked whether the container is still there. One that
            // stays after its file system was cleared is reported as such;
            // one the adapter could not be asked about is reported as not
            // known, unless the adapter refused the request block itself
            // (then it did not carry it out).
            CT_InvalidateCache(ctx);
            bool held = true;
            const FSA_STATUS asked = FsaCatchStatus([&] {
                held = CT_PhantomOrRealExists(ctx, id) != 0;
                return FSA_STATUS{FSA_STS_SUCCESS};
            });
            if (asked != FSA_STS_SUCCESS && thrown.status != FSA_STS_FIB_REFUSED)
                ThrowDestroyUnknown(r, id, fileSystemCleared, hostDisk, asked, *sourceSnapshotRemoved);
            if (held) {
                if (fileSystemCleared) FsaThrowStatus(FSA_STS_FS_CLEARED_NOT_DELETED);
                throw;
            }
        }
        if (HostOsType(ctx) == 10) faos_Sleep(3000);
    }
    if (partitionsOnly) {
        FSA_EVENT_DETAILS details = {};
        std::memcpy(details.word, r.container, sizeof *r.container);
        AIF_SendEventToAllClients(ctx, kEventPartitionsDeleted, &details);
        SignalWatchDog();
    }
    CompleteHostAfter(r, "Container " + std::to_string(id) + " was deleted");
    return FSA_STS_SUCCESS;
}

// Once the snapshot of a source was removed, whatever keeps the source from
// being deleted is told with it: the snapshot is gone either way.
FSA_NODISCARD FSA_STATUS Delete(Request& r) {
    bool sourceSnapshotRemoved = false;
    FSA_STATUS st = FSA_STS_SUCCESS;
    try {
        st = DeleteSteps(r, &sourceSnapshotRemoved);
    } catch (const FSA_THROWN_STATUS& thrown) {
        if (!sourceSnapshotRemoved || thrown.status == FSA_STS_LEFT_PART_DONE) throw;
        st = thrown.status;
    }
    if (st != FSA_STS_SUCCESS && sourceSnapshotRemoved)
        CT_ThrowPartDone("The snapshot of container " + std::to_string(r.id) + " was removed, but the container" +
                             NotDeleted(r),
                         st);
    return st;
}

// One row per operation, in operation order.
constexpr Operation kOperations[kLastOperation + 1] = {
    Lock,          // 0
    Unlock,        // 1
    Protection,    // 2 read-only
    Protection,    // 3 read-write
    IoDelay,       // 4
    Clear,         // 5 clear unless it holds data
    Clear,         // 6
    Clear,         // 7
    Clear,         // 8
    Promote,       // 9
    Delete,        // 10
    Delete,        // 11
    Delete,        // 12
    Delete,        // 13 forced
    Move,          // 14
    Copy,          // 15
    Copy,          // 16
    CopyUnchecked, // 17
    AddLevel,      // 18
    UserFlags,     // 19 set
    UserFlags,     // 20 clear
    Scrub,         // 21
    Rename,        // 22
    Scrub,         // 23 check
    Offline,       // 24
    RestartReconfig,  // 25
    EnableRaid5,   // 26
};

}  // namespace

// --- Host-side brackets ----------------------------------------------------

HostBrackets::~HostBrackets() {
    try {
        CompleteAll(1);
    } catch (const FSA_THROWN_STATUS&) {
        // The failure being reported is the operation's own.
    }
}

bool HostBrackets::BeginRemoval(uint32_t container, int permanent, int deleteAnyway) {
    FAOS_CTR_REMOVE_BASE* record = faos_PrepareCtrForRemoval(context_, container, permanent, deleteAnyway);
    if (record == nullptr) return false;
    removals_.push_back({container, record});
    return true;
}

void HostBrackets::BeginChange(uint32_t container) { changes_.push_back(container); }

void HostBrackets::CompleteAll(int failed) {
    std::vector<Removal> removals;
    removals.swap(removals_);
    std::vector<uint32_t> changes;
    changes.swap(changes_);
    FSA_STATUS first = FSA_STS_SUCCESS;
    for (const Removal& x : removals) {
        FSA_STATUS st = FsaCatchStatus([&] { faos_CtrRemovalComplete(context_, x.container, failed, x.record); });
        if (first == FSA_STS_SUCCESS) first = st;
    }
    for (uint32_t c : changes) faos_ExposeCtrToOs(context_, c, 1);
    if (first != FSA_STS_SUCCESS) FsaThrowStatus(first);
}

// --- Internal operations ---------------------------------------------------

namespace {
void TellOthersCacheStale(FSAAPI_CONTEXT* ctx) {
    // Throws: a remote transport is not available on this platform.
    if (ctx->connectionType == FSA_CONNECTION_REMOTE) (void)NetworkInvalidateCache(ctx);
    if (ctx->serverCallback != nullptr) ctx->serverCallback(FsaHandlePointer(ctx->serverData));
}
}  // namespace

void CT_InvalidateCache(FSAAPI_CONTEXT* ctx) {
    FsaMarkCachesStaleByChange(ctx);
    TellOthersCacheStale(ctx);
}

void CT_RefreshCacheForRead(FSAAPI_CONTEXT* ctx) {
    FsaMarkCachesStaleForRead(ctx);
    TellOthersCacheStale(ctx);
}

void CT_InvalidateServerCache(void* handle) { UtilInvalidServerCache(FsaHandleValue(handle)); }

unsigned GetContainerTree(FSAAPI_CONTEXT* ctx, uint32_t id, uint32_t* out, unsigned capacity) {
    unsigned n = 0;
    uint8_t d[CTTYPE_SIZE];
    uint32_t kind = 0;
    if (CT_GetContainer(ctx, id, d, &kind)) {
        uint32_t parts = Get32(d, cttype::PartitionCount);
        if (parts > CTTYPE_MEMBERS) parts = CTTYPE_MEMBERS;
        for (uint32_t i = 0; i < parts; ++i) {
            const uint32_t index = Get32(d, cttype::Members + 4 * i);
            if (index == 0) continue;
            uint8_t p[PARTITION_SIZE];
            CT_GetPartitionInMemory(ctx, index, p);
            if (Get32(p, par::StartSector) != 0 || Get32(p, par::FirstType) == CTT_LEGACY) continue;
            const uint32_t member = Get16(p, par::FirstNumber);
            uint8_t md[CTTYPE_SIZE];
            uint32_t mk = 0;
            if (CT_GetContainer(ctx, member, md, &mk) && n < capacity) out[n++] = member;
        }
    }
    if (n < capacity) out[n++] = id;
    return n;
}

void EndAllApiTasksOnContainer(FSAAPI_CONTEXT* ctx, uint32_t id, int stopTasks) {
    std::unique_ptr<uint8_t, decltype(&std::free)> buffer(static_cast<uint8_t*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER)),
                                                        &std::free);
    if (!buffer) FsaThrowStatus(FSA_STS_NO_MEMORY);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.get());
    tag_FSA_CONTAINER self;
    CT_GetStandardID(ctx, &self, id);
    FSA_STATUS st = CT_GetMostContainerInfo(ctx, 0, &self, info, FSA_CONTAINER_INFO_BUFFER);
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    if (!stopTasks) return;
    constexpr unsigned kCapacity = 64;
    uint32_t numbers[kCapacity];
    unsigned n = 0;
    const tag_FSA_CONTAINER* related[] = {&info->FamilyHead, &info->FamilySource, &info->FamilyDest,
                                          &info->FamilyCopy, &info->FamilyTemp,   &info->FamilyRaid5};
    for (const tag_FSA_CONTAINER* t : related)
        if (t->id != kNone && n < kCapacity) n += GetContainerTree(ctx, t->id, numbers + n, kCapacity - n);
    if ((info->Type == FSA_CT_SNAPSHOT_SOURCE || info->Type == FSA_CT_SNAPSHOT) && n < kCapacity) {
        n += GetContainerTree(ctx, id, numbers + n, kCapacity - n);
        if (info->MemberCount > 0 && n < kCapacity)
            n += GetContainerTree(ctx, info->Members[0].container.id, numbers + n, kCapacity - n);
    }
    if (n == 0 && info->Type != FSA_CT_SNAPSHOT_SOURCE) n = GetContainerTree(ctx, id, numbers, kCapacity);
    for (unsigned i = 0; i < n; ++i) {
        FSA_TASK_DESCRIPTOR list[AIF_MAX_TASKS];
        unsigned count = AIF_GetTaskListForContainer(ctx, numbers[i], list);
        if (count > AIF_MAX_TASKS) count = AIF_MAX_TASKS;
        for (unsigned t = 0; t < count; ++t) {
            const uint32_t f = list[t].function;
            if (f != 15 && f != 16 && f != 18) continue;
            if (FsaTask(FsaHandlePointer(ctx->handle), list[t].taskId, FSA_TASK_STOP) != FSA_STS_SUCCESS) continue;
            if (ctx->taskCallbacks != nullptr) ctx->taskCallbacks->WaitForTaskFinish(ctx, list[t].taskId);
            faos_Sleep(1000);
        }
    }
}

// --- Exported entry points --------------------------------------------------

FSA_STATUS FsaContainer(void* handle, const tag_FSA_CONTAINER* container, FSA_CONTAINER_OPERATION operation,
                        FSA_CONTAINER_ARGS* args) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkContainer(ctx, container, operation, args);
        if (container == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaContainer(FsaHandlePointer(partner), container, operation, args);
        HostBrackets host(ctx);
        Request r{ctx, container, operation, args, CT_GetInternalID(container), CT_GetInternalUID(container),
                  CTR_BUS_SHARED(ctx, container), host};
        if (operation > kLastOperation) return kBadOperation;
        return kOperations[operation](r);
    });
}


FSA_STATUS FsaMorphContainer(void* handle, const tag_FSA_CONTAINER* container, FSA_CONTAINER_TYPE type,
                             unsigned count, const FSA_STORAGE_DEVICE* devices, unsigned chunk,
                             unsigned long long size, int flag) {
    // Volumes and mirrors have no chunk: refused before anything else.
    if (chunk != 0 && (type == FSA_CT_VOLUME || type == FSA_CT_MIRROR)) return 577;
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE)
            return NetworkMorphContainer(ctx, container, type, count, devices, chunk, size, flag);
        if (container == nullptr || (count != 0 && devices == nullptr)) return FSA_STS_NULL_ARGUMENT;
        SCSI_ThrowIfAnyAddressPastField(devices, count);
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container)) {
            const std::vector<FSA_STORAGE_DEVICE> mapped = FsaMapDevicesToPartner(ctx, devices, count);
            return FsaMorphContainer(FsaHandlePointer(partner), container, type, count, mapped.data(), chunk, size,
                                     flag);
        }
        // The drives a reconfiguration takes are written: a drive of a set
        // another node owns is refused before anything is sent.
        for (unsigned i = 0; i < count; ++i) DS_ThrowIfDriveNotWrittenHere(ctx, devices[i]);
        CT_MorphContainer(ctx, container, type, count, devices, chunk, size, flag);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaGetContainerUsage(void* handle, const tag_FSA_CONTAINER* container, FSA_CONTAINER_USAGE* usage) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (container == nullptr || usage == nullptr) return FSA_STS_NULL_ARGUMENT;
        *usage = CT_GetContainerUsage(ctx, CT_GetInternalID(container));
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaFindContainersToDeleteByDisk(void* handle, FSA_STORAGE_DEVICE* devices, unsigned count,
                                           tag_FSA_CONTAINER* list, unsigned* listCount, unsigned listBytes,
                                           tag_FSA_CONTAINER* list2, unsigned* list2Count, unsigned list2Bytes) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if ((devices == nullptr && count != 0) || list == nullptr || listCount == nullptr || list2 == nullptr ||
            list2Count == nullptr)
            return FSA_STS_NULL_ARGUMENT;
        CT_FindContainersToDeleteByDisk(ctx, devices, count, list, listCount, listBytes, list2, list2Count,
                                        list2Bytes);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaFindMaxNumberOfPartitionsPerDisk(void* handle, int* count) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (count == nullptr) return FSA_STS_NULL_ARGUMENT;
        *count = static_cast<int>(CT_GetMaxNumberOfCtrPartitions(ctx));
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaFindNumberOfCtrPartitionsonDisk(void* handle, const FSA_SCSI_DEVICE* device, int* count) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (device == nullptr || count == nullptr) return FSA_STS_NULL_ARGUMENT;
        *count = static_cast<int>(CT_GetNumberOfPartitionsAlreadyOnDevice(ctx, device));
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS SendAifContainerEvent(void* handle, const tag_FSA_CONTAINER* container, unsigned eventCode) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (container == nullptr) return FSA_STS_NULL_ARGUMENT;
        tag_FSA_CONTAINER record;
        CT_GetStandardID(ctx, &record, CT_GetInternalID(container));
        FSA_EVENT_DETAILS details = {};
        std::memcpy(details.word, &record, sizeof record);
        AIF_SendEventToAllClients(ctx, eventCode, &details);
        return FSA_STS_SUCCESS;
    });
}
