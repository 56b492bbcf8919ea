// Disk-set operations of clustered adapters: create, add and remove drives,
// delete, take, force and release ownership, label and attribute changes,
// attach and detach (plainly or as a cluster resource), default names,
// start and finish events, claim arbitration and host information.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/core/adapter_enum.h"
#include "fsa/core/adapter_params.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_ops.h"
#include "fsa/services/device_query.h"
#include "fsa/services/disk_sets.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/host_containers.h"
#include "fsa_api.h"
#include "fsa_remote.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

const uint32_t kRescanBefore = 1;
const uint32_t kRescanAfter = 4;
const uint32_t kMaxSetsBeforeCreate = 31;
const uint32_t kMbrPartitionLimit = 30;
// Cluster statuses 9 (refused) and 17 (owned elsewhere or a stale change
// count) as the sender maps them.
const FSA_STATUS kClusterRefused = 582;
const FSA_STATUS kClusterStale = 459;
// The adapter device layer's status of a request not sent: the connection
// was lost at an earlier one.
const FSA_STATUS kConnectionLost = 630;
// The containers-on-drive answer of the container check.
const FSA_STATUS kContainersOnDrive = 137;

uint64_t Get64(const uint8_t* p, size_t off) {
    uint64_t v;
    std::memcpy(&v, p + off, 8);
    return v;
}
void Set64(uint8_t* p, size_t off, uint64_t v) { std::memcpy(p + off, &v, 8); }

// The disk set as the adapter holds it (command 11).
struct SetRecord {
    uint8_t bytes[ds::RECORD_SIZE] = {};
    uint32_t State() const { return Get32(bytes, ds::State); }
    uint64_t Owner() const { return Get64(bytes, ds::Owner); }
    uint32_t ChangeCount() const { return Get32(bytes, ds::ChangeCount); }
    uint32_t Attributes() const { return Get32(bytes, ds::Attributes); }
    uint32_t Members() const { return Get32(bytes, ds::MemberCount); }
    bool Shared() const { return (State() & ds::STATE_SHARED) != 0; }
    bool Private() const { return !Shared() && (State() & ds::STATE_PRIVATE) != 0; }
    bool Mixed() const { return (State() & ds::STATE_MIXED) != 0 || (!Shared() && !Private()); }
    bool Attached() const { return (State() & ds::STATE_ATTACHED) != 0; }
    bool HostManaged() const { return (Attributes() & 2) != 0; }
};

// The set as read: 425 only when the adapter answered that it holds no such
// set; a read that failed (no answer, a broken connection, a refusal) is
// that failure.
FSA_NODISCARD FSA_STATUS Read(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, SetRecord& r) {
    const FSA_STATUS st = DS_ReadRecord(ctx, set, r.bytes);
    if (st == FSA_STS_DS_MEMBERS_FAILED) return FSA_STS_DS_NOT_FOUND;
    return st;
}

// A 120-byte request from the record read: number and creator kept, change
// count and owner as given; the rest as the caller fills it.
void Request(const FSA_DISK_SET* set, uint8_t* out, uint32_t changeCount, uint64_t owner) {
    std::memset(out, 0, ds::RECORD_SIZE);
    Set64(out, ds::Number, set->number);
    Set64(out, ds::Creator, set->creator);
    Set32(out, ds::ChangeCount, changeCount);
    Set64(out, ds::Owner, owner);
}

FSA_NODISCARD FSA_STATUS SendSet(FSAAPI_CONTEXT* ctx, uint32_t code, const FSA_DISK_SET* set, uint32_t changeCount, uint64_t owner) {
    uint8_t request[ds::RECORD_SIZE];
    Request(set, request, changeCount, owner);
    return DS_SendReceiveFIB(ctx, code, request, sizeof request, nullptr, 0);
}

FSAAPI_CONTEXT* PartnerContext(FSAAPI_CONTEXT* ctx) {
    return ctx->partnerHandle != 0 ? UtilGetContextFromHandle(ctx->partnerHandle) : nullptr;
}

void RescanPartner(FSAAPI_CONTEXT* ctx, uint32_t kind) {
    // The operation is done; a failed rescan leaves the partner's view to the next one.
    if (FSAAPI_CONTEXT* partner = PartnerContext(ctx)) (void)DS_Rescan(partner, kind);
}

FSA_NODISCARD FSA_STATUS Forward(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_OPERATION op, void* args, uint32_t kind) {
    if (ctx->partnerHandle == 0) return FSA_STS_DS_NO_PARTNER;
    FSA_STATUS st = FsaDiskSet(FsaHandlePointer(ctx->partnerHandle), set, op, args);
    // The operation is done; a failed rescan leaves the host's view to the next one.
    if (st == FSA_STS_SUCCESS) (void)DS_Rescan(ctx, kind);
    return st;
}

enum class Resolved { Local, Done };

// Ownership resolution: read the set; a set on shared channels is handled
// here when this adapter owns it, forwarded when the partner does.
Resolved Resolve(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_OPERATION op, void* args, SetRecord& r,
                 FSA_STATUS otherOwner, FSA_STATUS& result) {
    const FSA_STATUS read = Read(ctx, set, r);
    if (read != FSA_STS_SUCCESS) {
        result = read;
        return Resolved::Done;
    }
    if (r.Mixed()) {
        result = FSA_STS_DS_MIXED;
        return Resolved::Done;
    }
    if (!r.Shared()) return Resolved::Local;
    const uint64_t owner = r.Owner();
    if (owner == 0) {
        result = FSA_STS_DS_NOT_OWNER;
        return Resolved::Done;
    }
    if (owner == DS_OwnerId(ctx)) return Resolved::Local;
    if (owner == DS_PartnerOwnerId(ctx)) {
        result = Forward(ctx, set, op, args, kRescanAfter);
        return Resolved::Done;
    }
    result = otherOwner;
    return Resolved::Done;
}

// A change the adapter may have made: its answer did not say (no answer, a
// status the change does not expect) and the set could not be read back.
// The report names the change with the set's numbers (what) and without
// them (shorter, for a text that would not fit), and then the commands
// that finish what the operation left, or put it back, each with what it
// does ("\"disk_set attach ...\" attaches it, then ...").
struct Unconfirmed {
    std::string what, shorter, then;
};

// Throws the part-done report of a change the adapter may have made.
[[noreturn]] void ThrowUnconfirmed(const Unconfirmed& u, FSA_STATUS cause);

// After a change the adapter did not confirm (no answer, a refusal, a
// status the change does not expect): the set read back says whether the
// change was made, which counts as success, and otherwise why not. A
// refusal names its cause: the partner (458) or another adapter (435) owns
// the set, nobody does (unowned: 434 for a change only the owner may make),
// or the adapter refused it as it stands (427). When the set cannot be
// read back, the change may have been made, which *unknown says (it is the
// read's failure, left 1 otherwise), and the change's own failure is
// returned for a caller whose report holds either way. Only a change never
// sent (the connection lost at an earlier request) is certain not to be
// made: an adapter that carried a change out may still answer it with a
// refusal, which is why a refusal is read back too.
template <class Made>
FSA_NODISCARD FSA_STATUS ReadBack(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, FSA_STATUS st, Made made,
                                  FSA_STATUS unowned, FSA_STATUS* unknown) {
    *unknown = FSA_STS_SUCCESS;
    if (st == FSA_STS_SUCCESS) return st;
    // The change may have been made all the same: the containers and drives
    // the session keeps are read afresh, as a new open would.
    FsaMarkCachesStaleByChange(ctx);
    SetRecord r;
    const FSA_STATUS read = DS_ReadRecord(ctx, set, r.bytes);
    const bool found = read == FSA_STS_SUCCESS;
    if (!found && read != FSA_STS_DS_MEMBERS_FAILED) {
        if (st != kConnectionLost) *unknown = read;
        return st;
    }
    if (made(found, r)) return FSA_STS_SUCCESS;
    if (st != kClusterRefused && st != kClusterStale) return st;
    if (!found) return FSA_STS_DS_NOT_FOUND;
    const uint64_t owner = r.Owner();
    if (owner == DS_OwnerId(ctx)) return FSA_STS_DS_FAILED;
    if (owner == 0) return unowned;
    if (owner == DS_PartnerOwnerId(ctx)) return FSA_STS_DS_PARTNER_OWNS;
    return FSA_STS_DS_OWNED;
}

// The same, a change whose outcome is not known reported as u says.
template <class Made>
FSA_NODISCARD FSA_STATUS Confirm(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, FSA_STATUS st, Made made,
                                 const Unconfirmed& u, FSA_STATUS unowned = FSA_STS_DS_NOT_OWNER) {
    FSA_STATUS unknown;
    const FSA_STATUS result = ReadBack(ctx, set, st, made, unowned, &unknown);
    if (unknown != FSA_STS_SUCCESS) ThrowUnconfirmed(u, unknown);
    return result;
}

// The set as the disk_set commands name it: "0x... 0x...".
std::string SetWords(const FSA_DISK_SET* set) {
    char text[48];
    std::snprintf(text, sizeof text, "0x%016llx 0x%016llx", static_cast<unsigned long long>(set->number),
                  static_cast<unsigned long long>(set->creator));
    return text;
}

// A change of the set named by what ("the detach"): "the detach of disk
// set 0x... 0x..." and "the detach of the disk set".
Unconfirmed ChangeOf(const std::string& what, const FSA_DISK_SET* set, const std::string& then) {
    return {what + " of disk set " + SetWords(set), what + " of the disk set", then};
}

// Attaching or detaching the set as a step of another operation, read back
// when the answer does not say; *unknown as ReadBack gives it.
FSA_NODISCARD FSA_STATUS AttachStep(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, uint32_t code, uint32_t changeCount,
                      uint64_t owner, FSA_STATUS* unknown) {
    const bool attach = code == CL_ONLINE;
    return ReadBack(ctx, set, SendSet(ctx, code, set, changeCount, owner),
                    [attach](bool found, const SetRecord& now) { return found && now.Attached() == attach; },
                    FSA_STS_DS_NOT_OWNER, unknown);
}

// ---------------------------------------------------------------------------
// Tasks, drives and containers

// Stops every task of a drive, then waits (at most 20 times 500 ms) until
// none is left: 145 when some are.
FSA_NODISCARD FSA_STATUS DS_TerminateTasksForDriveRemoval(FSAAPI_CONTEXT* ctx, uint32_t drive) {
    FSA_TASK_DESCRIPTOR list[AIF_MAX_TASKS];
    unsigned n = std::min<unsigned>(AIF_GetTaskListForScsi(ctx, drive, list), AIF_MAX_TASKS);
    for (unsigned i = 0; i < n; ++i) {
        FSA_STATUS st = FsaTask(FsaHandlePointer(ctx->handle), list[i].taskId, FSA_TASK_STOP);
        if (st != FSA_STS_SUCCESS && st != 100 && st != 111) FsaThrowStatus(6);
    }
    for (int pass = 0; pass < 20 && AIF_GetTaskListForScsi(ctx, drive, list) != 0; ++pass) faos_Sleep(500);
    return AIF_GetTaskListForScsi(ctx, drive, list) != 0 ? static_cast<FSA_STATUS>(FSA_STS_DS_TASK_RUNNING)
                                                         : static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
}

FSA_NODISCARD FSA_STATUS DS_TerminateScsiTasks(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set) {
    uint32_t handles[ds::MAX_MEMBERS];
    uint32_t count = 0;
    if (DS_GetMembers(ctx, set, handles, &count) != FSA_STS_SUCCESS) return FSA_STS_DS_MEMBERS_FAILED;
    for (uint32_t i = 0; i < count; ++i) {
        FSA_STATUS st = DS_TerminateTasksForDriveRemoval(ctx, handles[i]);
        if (st != FSA_STS_SUCCESS) return st;
    }
    return FSA_STS_SUCCESS;
}

// Stops the tasks of a container, reading the list again after each pass;
// 113 when tasks are still listed after the seventh pass.
void FsaTerminateTasksForDelete(FSAAPI_CONTEXT* ctx, uint32_t container) {
    FSA_TASK_DESCRIPTOR list[AIF_MAX_TASKS];
    for (int pass = 0; pass < 7; ++pass) {
        unsigned n = std::min<unsigned>(AIF_GetTaskListForContainer(ctx, container, list), AIF_MAX_TASKS);
        if (n == 0) return;
        for (unsigned i = 0; i < n; ++i) {
            FSA_STATUS st = FsaTask(FsaHandlePointer(ctx->handle), list[i].taskId, FSA_TASK_STOP);
            if (st != FSA_STS_SUCCESS && st != 100 && st != 111) FsaThrowStatus(6);
        }
        faos_Sleep(1000);
    }
    if (AIF_GetTaskListForContainer(ctx, container, list) != 0) FsaThrowStatus(FSA_STS_DS_TASKS_DO_NOT_STOP);
}

// Writes a fresh MBR to one drive: 12 when its MBR state is 2.
FSA_NODISCARD FSA_STATUS InitDrive(FSAAPI_CONTEXT* ctx, uint32_t drive) {
    const uint32_t slice = CT_GetSliceFromDriveHandle(ctx, drive, 0, nullptr);
    if (slice == 0xFFFFFFFFu) return FSA_STS_DS_MEMBERS_FAILED;
    if (CT_MbrExists(ctx, slice) == 2) return FSA_STS_DS_MEMBERS_FAILED;
    // The sender's result: a failure is thrown, only success returns.
    (void)CT_WriteMBR(ctx, slice, kMbrPartitionLimit);
    return FSA_STS_SUCCESS;
}

// The drives of a set whose labels were written, and those whose labels
// could not be, each as the commands name them (" (2,3,0)").
struct InitialisedDrives {
    std::string written, notWritten;
    unsigned writtenCount = 0;
};

// " (2,3,0)": a drive of the adapter's handle, as the disk_set commands
// take it.
std::string HandleWords(uint32_t handle) {
    const ScsiAddress a = SCSI_AddressOf(handle);
    char words[48];
    std::snprintf(words, sizeof words, " (%u,%u,%u)", a.bus, a.target, a.lun);
    return words;
}

FSA_NODISCARD FSA_STATUS DS_InitDrives(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set,
                                       InitialisedDrives* drives = nullptr) {
    uint32_t handles[ds::MAX_MEMBERS];
    uint32_t count = 0;
    if (DS_GetMembers(ctx, set, handles, &count) != FSA_STS_SUCCESS) return FSA_STS_DS_MEMBERS_FAILED;
    // The first drive whose label could not be written is the result: a
    // later drive that went through does not hide it.
    FSA_STATUS first = FSA_STS_SUCCESS;
    for (uint32_t i = 0; i < count; ++i) {
        const FSA_STATUS st = FsaCatchStatus([&] { return InitDrive(ctx, handles[i]); });
        if (drives != nullptr) {
            (st == FSA_STS_SUCCESS ? drives->written : drives->notWritten) += HandleWords(handles[i]);
            if (st == FSA_STS_SUCCESS) ++drives->writtenCount;
        }
        if (st == FSA_STS_DS_MEMBERS_FAILED) return st;
        if (st != FSA_STS_SUCCESS && first == FSA_STS_SUCCESS) first = st;
    }
    return first;
}

// Deletes one container of a disk set being deleted with initialisation:
// forced when unconditional.
FSA_NODISCARD FSA_STATUS DS_DeleteContainer(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER& container, bool unconditional) {
    FSA_CONTAINER_ARGS args{};
    return FsaContainer(FsaHandlePointer(ctx->handle), &container, unconditional ? FSA_CO_DELETE_FORCED : FSA_CO_DELETE,
                        &args);
}

// Initialises a drive leaving a set that is not attached here.
FSA_NODISCARD FSA_STATUS DS_InitStorageDevice(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* drive, bool unconditional) {
    return FsaInitStorageDeviceForFsa(FsaHandlePointer(ctx->handle), unconditional ? 1 : 0, drive, 0);
}

// Lock and drain, or offline, every container; each is tried, and the
// first the adapter would not lock or take offline is the result.
FSA_NODISCARD FSA_STATUS DrainAndOffline(FSAAPI_CONTEXT* ctx, const std::vector<tag_FSA_CONTAINER>& containers, bool offline) {
    FSA_STATUS first = FSA_STS_SUCCESS;
    for (const tag_FSA_CONTAINER& c : containers) {
        const FSA_STATUS st = FsaCatchStatus([&] {
            if (offline) CT_OfflineContainer(ctx, c.id);
            else CT_LockDrainContainer(ctx, c.id);
            return FSA_STS_SUCCESS;
        });
        if (st != FSA_STS_SUCCESS && first == FSA_STS_SUCCESS) first = st;
    }
    return first;
}

// The containers of a set. A list that could not be read is that failure,
// never an empty list: no step may act as if the set held none.
FSA_NODISCARD FSA_STATUS ContainersOf(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, int all, std::vector<tag_FSA_CONTAINER>& out) {
    out.assign(64, tag_FSA_CONTAINER{});
    uint32_t count = 0;
    const FSA_STATUS st =
        FsaCatchStatus([&] { return DS_GetContainersByDiskSet(ctx, set, &count, out.data(), 64, all); });
    out.resize(st == FSA_STS_SUCCESS ? count : 0);
    return st;
}

void ReConfig(FSAAPI_CONTEXT* ctx, uint32_t value) {
    // The adapter reads its configuration again when it can; nothing waits on it.
    (void)FsaCatchStatus([&] {
        CT_ReConfig(ctx, value);
        return FSA_STS_SUCCESS;
    });
}

// Command 19 for the given sets (at most 16): the adapter brings their
// containers online; 550 asks the host to rescan the adapter.
FSA_NODISCARD FSA_STATUS DS_BringContainersOnline(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* sets, uint32_t count) {
    uint8_t request[dsx::ONLINE_SIZE] = {};
    count = std::min<uint32_t>(count, dsx::ONLINE_MAX);
    for (uint32_t i = 0; i < count; ++i) {
        Set64(request, dsx::OnlineNumbers + 8 * i, sets[i].number);
        Set64(request, dsx::OnlineCreators + 8 * i, sets[i].creator);
    }
    Set32(request, dsx::OnlineCount, count);
    return DS_SendReceiveFIB(ctx, CL_CONTAINERS_ONLINE, request, sizeof request, nullptr, 0);
}

// The host looks at the adapter again: I/O is paused (unless it is) and
// released, which leaves the adapter unpaused.
FSA_NODISCARD FSA_STATUS DS_AdapterRescan(FSAAPI_CONTEXT* ctx) {
    // A pause or release the adapter refuses leaves it as it was: unpaused.
    (void)FsaCatchStatus([&] {
        if (!ctx->paused) (void)CT_PauseIo(ctx, FSA_PAUSE_MAX_SECONDS, 1, 0);  // thrown on failure
        (void)CT_ReleaseIo(ctx);  // thrown on failure
        return FSA_STS_SUCCESS;
    });
    ctx->paused = 0;
    return FSA_STS_SUCCESS;
}

// Shows the containers of an attached set to the host: a host-managed set
// on a host of OS type 10 is enabled as a whole; otherwise the set's host
// containers (0-23) are exposed, and for a set the host does not manage
// their drive letters are restored.
FSA_NODISCARD FSA_STATUS DS_LinkToHost(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, bool hostManaged) {
    if (IsTopMostOsW2K(ctx) && hostManaged) return FsaEnableContainerByDiskSet(ctx, set);
    std::vector<tag_FSA_CONTAINER> containers;
    FSA_STATUS st = ContainersOf(ctx, set, 0, containers);
    if (st != FSA_STS_SUCCESS) return st;
    if (!containers.empty()) st = FaclExposeContainers(ctx, containers.data(), static_cast<uint32_t>(containers.size()));
    if (hostManaged) return st;
    // Always 1: the host side has nothing to report.
    for (const tag_FSA_CONTAINER& c : containers) (void)faos_RestoreDriveLetters(ctx, &c);
    return FSA_STS_SUCCESS;
}

// A container of a set being deleted whose host side was prepared for its
// removal.
struct PreparedRemoval {
    tag_FSA_CONTAINER container;
    FAOS_CTR_REMOVE_BASE* record;
};

// Finishes the host-side removals begun (as failed: the host keeps the
// disks). Each is finished; the first whose host disk could not be removed
// is the result.
FSA_NODISCARD FSA_STATUS FinishRemovals(FSAAPI_CONTEXT* ctx, const std::vector<PreparedRemoval>& prepared, int failed,
                                        std::vector<uint32_t>* left = nullptr) {
    FSA_STATUS first = FSA_STS_SUCCESS;
    for (const PreparedRemoval& p : prepared) {
        const FSA_STATUS st = FsaCtrRemovalComplete(FsaHandlePointer(ctx->handle), p.container.id, failed, p.record);
        if (st != FSA_STS_SUCCESS && left != nullptr) left->push_back(p.container.id);
        if (st != FSA_STS_SUCCESS && first == FSA_STS_SUCCESS) first = st;
    }
    return first;
}

// Appends the cause to a part-done text where it has room: the commands
// the text names come first and are never cut.
std::string WithCause(const std::string& what, FSA_STATUS cause) { return CT_WithCause(what, cause); }

// A part-done report that never loses a command: when no description
// leaves room for the commands, the shortest with the fallback (a listing
// that shows where things stand, or the commands that fit), or alone when
// that does not fit either.
[[noreturn]] void ThrowFitted(const std::vector<std::string>& whats, const std::string& commands,
                              const std::string& fallback, FSA_STATUS cause) {
    const std::string text = whats.back() + ": " + fallback + ".";
    CT_ThrowFitted(whats, commands, text.size() > CT_PART_DONE_ROOM ? whats.back() + "." : text, cause);
}

// "The controller did not confirm <what> and could not be asked; "disk_set
// list" shows it. <then>.", the shorter form when the longer does not fit,
// and the commands apart when neither does.
[[noreturn]] void ThrowUnconfirmed(const Unconfirmed& u, FSA_STATUS cause) {
    auto head = [](const std::string& what) {
        return "The controller did not confirm " + what + " and could not be asked; \"disk_set list\" shows it.";
    };
    for (const std::string& what : {u.what, u.shorter}) {
        const std::string text = head(what) + " " + u.then + ".";
        if (text.size() <= CT_PART_DONE_ROOM) CT_ThrowPartDone(text, cause);
    }
    CT_ThrowPartDoneWithCommands(CT_WithCause(head(u.shorter), cause), u.then);
}

// "5", "5 and 6", "4, 5 and 6".
std::string Numbers(const std::vector<uint32_t>& numbers) {
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i)
        out += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") + std::to_string(numbers[i]);
    return out;
}

// " (2,3,0)": a drive as the disk_set commands take it.
std::string DriveWords(const FSA_STORAGE_DEVICE& drive) { return " " + CT_DriveText(drive); }

// "container offline 5" and "container offline 6": taking an offline
// container offline again removes the host disk that still presents it.
std::string OfflineCommands(const std::vector<uint32_t>& containers) {
    std::string out;
    for (size_t i = 0; i < containers.size(); ++i)
        out += std::string(i == 0 ? "" : i + 1 == containers.size() ? " and " : ", ") + "\"container offline " +
               std::to_string(containers[i]) + "\"";
    return out;
}

// A set detached to be deleted, its containers taken offline and from the
// host, that was not deleted: the commands that finish the delete, or that
// put the set and its containers back.
[[noreturn]] void ThrowDetachedNotDeleted(const FSA_DISK_SET* set, FSA_STATUS cause, const std::vector<uint32_t>& hostDisksLeft) {
    const std::vector<std::string> whats = {
        "The disk set was detached and its containers taken offline and " +
            std::string(hostDisksLeft.empty() ? "from the host" : "not all from the host") + ", but it was not deleted",
        "The disk set was detached, but not deleted"};
    const std::string commands = "\"disk_set delete /unconditional " + SetWords(set) + "\" deletes it" +
                                 (hostDisksLeft.empty() ? std::string() : ", then " + OfflineCommands(hostDisksLeft)) +
                                 "; \"disk_set attach " + SetWords(set) + "\" puts it back";
    // Too many host disks to name: attaching it back is the whole remedy.
    const std::string fallback = "\"disk_set attach " + SetWords(set) + "\" puts it back";
    // The commands come first: the cause is added where the text has room.
    ThrowFitted(whats, commands, fallback, cause);
}

// Takes the containers of an attached set out of use before the set goes:
// their tasks stopped (145 when one does not stop), their host disks
// prepared for removal (that failure is returned) and their I/O locked and
// drained. On failure the removals prepared so far are finished as failed.
FSA_NODISCARD FSA_STATUS PrepareContainersForDelete(FSAAPI_CONTEXT* ctx, const std::vector<tag_FSA_CONTAINER>& containers,
                                      std::vector<PreparedRemoval>& prepared) {
    for (const tag_FSA_CONTAINER& c : containers) {
        FSA_STATUS st = FsaCatchStatus([&] {
            FsaTerminateTasksForDelete(ctx, c.id);
            return FSA_STS_SUCCESS;
        });
        if (st != FSA_STS_SUCCESS || PCK_ContainerIs(ctx, c.id, 0x40, FSA_RETURN_IT)) st = FSA_STS_DS_TASK_RUNNING;
        FAOS_CTR_REMOVE_BASE* record = nullptr;
        if (st == FSA_STS_SUCCESS) st = FsaPrepareCtrForRemoval(FsaHandlePointer(ctx->handle), c.id, 1, 0, &record);
        if (st != FSA_STS_SUCCESS) {
            // The step's own failure is the one returned; the host keeps these disks either way.
            (void)FinishRemovals(ctx, prepared, 1);
            prepared.clear();
            return st;
        }
        prepared.push_back({c, record});
        st = DrainAndOffline(ctx, {c}, false);
        if (st != FSA_STS_SUCCESS) {
            // The step's own failure is the one returned; the host keeps these disks either way.
            (void)FinishRemovals(ctx, prepared, 1);
            prepared.clear();
            return st;
        }
    }
    return FSA_STS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Operations

// Commands 17 and 18 with the record read, confirmed by a read-back;
// *unknown as ReadBack gives it.
FSA_NODISCARD FSA_STATUS AttachOrDetach(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, const SetRecord& r, bool attach,
                                        FSA_STATUS* unknown) {
    return ReadBack(ctx, set, SendSet(ctx, attach ? CL_ONLINE : CL_OFFLINE, set, r.ChangeCount(), r.Owner()),
                    [attach](bool found, const SetRecord& now) { return found && now.Attached() == attach; },
                    FSA_STS_DS_NOT_OWNER, unknown);
}

// The same, a change whose outcome is not known reported as u says;
// without u its failure is returned, for a caller whose report holds
// either way.
FSA_NODISCARD FSA_STATUS Attach(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, const SetRecord& r, const Unconfirmed* u) {
    FSA_STATUS unknown;
    const FSA_STATUS st = AttachOrDetach(ctx, set, r, true, &unknown);
    if (unknown != FSA_STS_SUCCESS && u != nullptr) ThrowUnconfirmed(*u, unknown);
    return st;
}

FSA_NODISCARD FSA_STATUS Detach(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, const SetRecord& r, const Unconfirmed* u) {
    FSA_STATUS unknown;
    const FSA_STATUS st = AttachOrDetach(ctx, set, r, false, &unknown);
    if (unknown != FSA_STS_SUCCESS && u != nullptr) ThrowUnconfirmed(*u, unknown);
    return st;
}

// An attach not known to be made: detaching the set (which a detached set
// takes as done) and attaching it again finishes. how is "/unconditional "
// for a set the host manages.
Unconfirmed AttachUnconfirmed(const FSA_DISK_SET* set, const std::string& how) {
    return ChangeOf("the attach", set,
                    "\"disk_set detach " + how + SetWords(set) + "\" detaches it, then \"disk_set attach " + how +
                        SetWords(set) + "\" attaches it again");
}

// A detach not known to be made: attaching the set again (which an
// attached set takes as done) and detaching it finishes.
Unconfirmed DetachUnconfirmed(const FSA_DISK_SET* set, const std::string& how) {
    return ChangeOf("the detach", set,
                    "\"disk_set attach " + how + SetWords(set) + "\" attaches it again, then \"disk_set detach " +
                        how + SetWords(set) + "\" detaches it");
}

FSA_NODISCARD FSA_STATUS Online(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set) {
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (r.Attached()) return FSA_STS_SUCCESS;
    FSA_STATUS result;
    if (Resolve(ctx, set, FSA_DISKSET_ONLINE, nullptr, r, FSA_STS_DS_OWNED, result) == Resolved::Done) return result;
    const Unconfirmed u = AttachUnconfirmed(set, "");
    return Attach(ctx, set, r, &u);
}

FSA_NODISCARD FSA_STATUS Offline(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set) {
    // A rescan that fails leaves the read below to meet the failure.
    (void)DS_Rescan(ctx, kRescanAfter);
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (!r.Attached()) return FSA_STS_SUCCESS;
    FSA_STATUS result;
    if (Resolve(ctx, set, FSA_DISKSET_OFFLINE, nullptr, r, FSA_STS_DS_NOT_OWNER, result) == Resolved::Done)
        return result;
    FSA_STATUS st = DS_TerminateScsiTasks(ctx, set);
    if (st != FSA_STS_SUCCESS) return st;
    const Unconfirmed u = DetachUnconfirmed(set, "");
    return Detach(ctx, set, r, &u);
}

FSA_NODISCARD FSA_STATUS ResourceOnline(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_ONLINE_OFFLINE_ARGS* a) {
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (r.Mixed()) return FSA_STS_DS_MIXED;
    if (!r.Shared()) return Online(ctx, set);
    FSA_STATUS result;
    if (Resolve(ctx, set, FSA_DISKSET_RESOURCE_ONLINE, a, r, FSA_STS_DS_NOT_OWNER, result) == Resolved::Done)
        return result;
    if (r.Attached()) return FSA_STS_SUCCESS;
    if (r.HostManaged() && !a->unconditional) return FSA_STS_DS_HOST_MANAGED;
    const std::string how = r.HostManaged() ? "/unconditional " : "";
    const Unconfirmed attach = AttachUnconfirmed(set, how);
    if (Attach(ctx, set, r, &attach) != FSA_STS_SUCCESS) return FSA_STS_DS_CANNOT_ATTACH;
    const FSA_STATUS online = DS_BringContainersOnline(ctx, set, 1);
    if (online == FSA_STS_DS_RESCAN_NEEDED) {
        (void)DS_AdapterRescan(ctx);  // always 1
    } else if (online != FSA_STS_SUCCESS) {
        // An attached set whose containers stayed offline is no attach: it
        // is detached again, so that attaching it once more starts afresh.
        SetRecord now;
        const bool undone =
            Read(ctx, set, now) == FSA_STS_SUCCESS && Detach(ctx, set, now, nullptr) == FSA_STS_SUCCESS;
        ReConfig(ctx, 1);
        if (undone) return FSA_STS_DS_CANNOT_ATTACH;
        // Left attached (or not known to be detached): detaching it, which
        // a detached set takes as done, and attaching it again finishes.
        CT_ThrowPartDone("The disk set was attached, but its containers could not be brought online: \"disk_set "
                         "detach " + how + SetWords(set) + "\" detaches it, then \"disk_set attach " + how +
                         SetWords(set) + "\" attaches it again.", online);
    }
    ReConfig(ctx, 1);
    const FSA_STATUS linked = DS_LinkToHost(ctx, set, r.HostManaged());
    return r.HostManaged() ? linked : static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
}

// A longer operation that detaches the set first gives, as instead, how its
// report goes when the detach is not known to be made.
FSA_NODISCARD FSA_STATUS ResourceOffline(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_ONLINE_OFFLINE_ARGS* a,
                                         const Unconfirmed* instead = nullptr) {
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (r.Mixed()) return FSA_STS_DS_MIXED;
    if (!r.Shared()) return Offline(ctx, set);
    if (!r.Attached() || r.Owner() == 0) return FSA_STS_SUCCESS;
    if (r.Owner() != DS_OwnerId(ctx)) {
        if (r.Owner() == DS_PartnerOwnerId(ctx)) return Forward(ctx, set, FSA_DISKSET_RESOURCE_OFFLINE, a, kRescanAfter);
        return FSA_STS_DS_OWNED;
    }
    if (r.HostManaged() && !a->unconditional) return FSA_STS_DS_HOST_MANAGED;
    std::vector<tag_FSA_CONTAINER> containers;
    FSA_STATUS st = ContainersOf(ctx, set, 1, containers);
    if (st != FSA_STS_SUCCESS) return st;
    // Drained as far as the adapter lets; the detach below is what decides.
    (void)DrainAndOffline(ctx, containers, false);
    FSA_STATUS unknown;
    st = AttachOrDetach(ctx, set, r, false, &unknown);
    if (unknown != FSA_STS_SUCCESS) {
        ReConfig(ctx, 1);
        ThrowUnconfirmed(instead != nullptr ? *instead : DetachUnconfirmed(set, r.HostManaged() ? "/unconditional " : ""),
                         unknown);
    }
    // The containers of a set that is still attached stay as they are; a set
    // detached whose containers stayed online is attached again by the
    // command named.
    const FSA_STATUS offline = st == FSA_STS_SUCCESS ? DrainAndOffline(ctx, containers, true) : FSA_STS_SUCCESS;
    ReConfig(ctx, 1);
    if (offline != FSA_STS_SUCCESS)
        CT_ThrowPartDone("The disk set was detached, but some of its containers could not be taken offline: "
                         "\"disk_set attach " + SetWords(set) + "\" attaches it again.", offline);
    return st;
}

// What taking and forcing a set begin with: a request marked for the
// partner goes there without the mark; otherwise the set is read after a
// rescan. True, with the answer in st, when that already ends the request.
FSA_NODISCARD bool OwnershipLeadIn(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, const FSA_DISKSET_OWNERSHIP_ARGS* a, FSA_DISKSET_OPERATION operation,
                     uint32_t forwardRescan, SetRecord& r, uint64_t& self, FSA_STATUS& st) {
    if (a->onPartner) {
        if (ctx->partnerHandle == 0) {
            st = FSA_STS_DS_NO_PARTNER;
            return true;
        }
        FSA_DISKSET_OWNERSHIP_ARGS copy = *a;
        copy.onPartner = 0;
        st = Forward(ctx, set, operation, &copy, forwardRescan);
        return true;
    }
    // A rescan that fails leaves the read below to meet the failure.
    (void)DS_Rescan(ctx, kRescanBefore);
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) {
        st = read;
        return true;
    }
    if (r.Mixed()) {
        st = FSA_STS_DS_MIXED;
        return true;
    }
    self = DS_OwnerId(ctx);
    st = FSA_STS_SUCCESS;  // a set this adapter owns already is taken
    return r.Owner() == self;
}

// The commands of a report, ", then " and the rest when a longer operation
// gives what finishes it.
std::string Then(const std::string& commands, const std::string& rest) {
    return rest.empty() ? commands : commands + ", then " + rest;
}

std::string Uncond(uint32_t unconditional) { return unconditional ? "/unconditional " : ""; }

// rest: what finishes the longer operation that takes the set first (a
// change not known to be made is reported with it).
FSA_NODISCARD FSA_STATUS Take(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_OWNERSHIP_ARGS* a,
                              const std::string& rest = "") {
    SetRecord r;
    uint64_t self = 0;
    FSA_STATUS st;
    if (OwnershipLeadIn(ctx, set, a, FSA_DISKSET_TAKE_OWNERSHIP, kRescanAfter, r, self, st)) return st;
    uint32_t count = r.ChangeCount();
    if (r.Owner() != 0) {
        if (r.Shared()) return FSA_STS_DS_OWNED;
        if (SendSet(ctx, CL_RELEASE, set, count + 1, r.Owner()) != FSA_STS_SUCCESS) return FSA_STS_DS_OWNED;
        ++count;
    }
    if (r.HostManaged() && !a->unconditional) return FSA_STS_DS_HOST_MANAGED;
    // Taking a set this controller owns already is done at once.
    const Unconfirmed u = ChangeOf(
        "taking ownership", set,
        Then("\"disk_set takeownership " + Uncond(a->unconditional) + SetWords(set) + "\" takes it", rest));
    st = Confirm(ctx, set, SendSet(ctx, CL_TAKE, set, count + 1, self),
                 [&](bool found, const SetRecord& now) { return found && now.Owner() == self; }, u, FSA_STS_DS_FAILED);
    if (st == FSA_STS_SUCCESS) RescanPartner(ctx, kRescanAfter);
    return st;
}

FSA_NODISCARD FSA_STATUS Force(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_OWNERSHIP_ARGS* a,
                               const std::string& rest = "") {
    SetRecord r;
    uint64_t self = 0;
    FSA_STATUS st;
    if (OwnershipLeadIn(ctx, set, a, FSA_DISKSET_FORCE_OWNERSHIP, kRescanBefore, r, self, st)) return st;
    if (r.HostManaged() && !a->unconditional) return FSA_STS_DS_HOST_MANAGED;
    if (r.Owner() != 0 && r.Owner() == DS_PartnerOwnerId(ctx)) {
        // A partner that still sees the set keeps it.
        SetRecord seen;
        if (FSAAPI_CONTEXT* partner = PartnerContext(ctx))
            if (Read(partner, set, seen) == FSA_STS_SUCCESS) return FSA_STS_DS_PARTNER_OWNS;
    }
    // Forcing a set this controller owns already is done at once.
    const Unconfirmed u = ChangeOf(
        "forcing ownership", set,
        Then("\"disk_set forceownership " + Uncond(a->unconditional) + SetWords(set) + "\" takes it", rest));
    st = Confirm(ctx, set, SendSet(ctx, CL_FORCE, set, r.ChangeCount() + 1, self),
                 [&](bool found, const SetRecord& now) { return found && now.Owner() == self; }, u, FSA_STS_DS_FAILED);
    if (st == FSA_STS_SUCCESS) RescanPartner(ctx, kRescanBefore);
    return st;
}

FSA_NODISCARD FSA_STATUS Release(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_OWNERSHIP_ARGS* a,
                                 const std::string& rest = "") {
    // A rescan that fails leaves the read below to meet the failure.
    (void)DS_Rescan(ctx, kRescanAfter);
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (r.Owner() == 0) return FSA_STS_SUCCESS;
    if (r.Mixed()) return FSA_STS_DS_MIXED;
    if (r.Shared() && r.Owner() != DS_OwnerId(ctx)) {
        if (r.Owner() == DS_PartnerOwnerId(ctx)) return Forward(ctx, set, FSA_DISKSET_RELEASE_OWNERSHIP, a, kRescanAfter);
        return FSA_STS_DS_NOT_OWNER;
    }
    if (r.HostManaged() && !a->unconditional) return FSA_STS_DS_HOST_MANAGED;
    // A set released after it was detached here and not released is
    // reported with the command that attaches it again.
    bool detachedHere = false;
    auto leftDetached = [&](const std::string& why, FSA_STATUS cause) {
        CT_ThrowPartDone("The disk set was detached to be released, but " + why + ": \"disk_set attach " +
                         SetWords(set) + "\" attaches it again.", cause);
    };
    if (r.Attached()) {
        if (!a->unconditional) return FSA_STS_DS_ATTACHED;
        FSA_DISKSET_ONLINE_OFFLINE_ARGS off{1};
        // A detach not known to be made: attaching the set again (done at
        // once when it is attached) and releasing it finishes.
        const std::string how = Uncond(r.HostManaged());
        const Unconfirmed detach{
            "the detach of disk set " + SetWords(set) + " to release it", "the detach of the disk set to release it",
            Then("\"disk_set attach " + how + SetWords(set) + "\" attaches it again, then \"disk_set releaseownership "
                 "/unconditional " + SetWords(set) + "\" releases it", rest)};
        FSA_STATUS st = ResourceOffline(ctx, set, &off, &detach);
        if (st == FSA_STS_DS_DETACHED_CONTAINERS_ONLINE)
            leftDetached("some of its containers could not be taken offline and it was not released", st);
        if (st != FSA_STS_SUCCESS) return st;
        detachedHere = true;
        st = Read(ctx, set, r);
        if (st != FSA_STS_SUCCESS) leftDetached("it could not be read again and was not released", st);
    }
    // Releasing a set nobody owns is done at once.
    const std::string release = Then("\"disk_set releaseownership " + Uncond(a->unconditional) + SetWords(set) +
                                     "\" releases it", rest);
    const Unconfirmed u = detachedHere ? Unconfirmed{"the release of disk set " + SetWords(set) +
                                                         ", detached to be released,",
                                                     "the release of the disk set, detached to be released,", release}
                                       : ChangeOf("the release", set, release);
    FSA_STATUS st = Confirm(ctx, set, SendSet(ctx, CL_RELEASE, set, r.ChangeCount() + 1, r.Owner()),
                            [](bool found, const SetRecord& now) { return found && now.Owner() == 0; }, u);
    if (st == FSA_STS_SUCCESS) RescanPartner(ctx, kRescanAfter);
    else if (detachedHere) leftDetached("it could not be released", st);
    return st;
}

// Command 16 with the record read: change count + 1, the current owner, the
// label and the attribute flags given.
FSA_NODISCARD FSA_STATUS SetAttributes(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, const SetRecord& r, const char* label,
                         uint32_t attributes, const Unconfirmed& u) {
    uint8_t request[ds::RECORD_SIZE];
    Request(set, request, r.ChangeCount() + 1, r.Owner());
    if (label != nullptr) std::memcpy(request + ds::Label, label, strnlen(label, 32));
    Set32(request, ds::Attributes, attributes);
    // Made when the set reads back with the attributes and the label sent
    // (an empty label keeps the one the set has).
    FSA_STATUS st = Confirm(ctx, set, DS_SendReceiveFIB(ctx, CL_SET_ATTRIBUTES, request, sizeof request, nullptr, 0),
                            [&](bool found, const SetRecord& now) {
                                return found && now.Attributes() == attributes &&
                                       (request[ds::Label] == 0 ||
                                        std::memcmp(now.bytes + ds::Label, request + ds::Label, 32) == 0);
                            },
                            u);
    if (st == FSA_STS_SUCCESS) RescanPartner(ctx, kRescanAfter);
    return st;
}

std::string Label32(const char* label) { return std::string(label, strnlen(label, FSA_DISKSET_LABEL)); }

// The commands that give the set a label (none: it keeps its own) and the
// attributes (1 a spare pool, 2 managed by the host), as a change of both
// not known to be made is reported. A host-managed set is no spare pool.
std::string ParameterCommands(const FSA_DISK_SET* set, const std::string& label, uint32_t attributes) {
    std::string out;
    if (!label.empty())
        out = "\"disk_set changelabel /unconditional " + SetWords(set) + " " + label + "\" gives it the label, then ";
    out += "\"disk_set OSmanaged " + std::string(attributes & 2 ? "" : "/false ") + SetWords(set) +
           "\" sets whether the host manages it";
    // Each command changes its own attribute only: the spare pool is named
    // either way (a host-managed set is changed only when told to).
    if (attributes & 1) out += ", then \"disk_set changesparepool " + SetWords(set) + " spare\" makes it a spare pool";
    else
        out += ", then \"disk_set changesparepool " + std::string(attributes & 2 ? "/unconditional " : "") +
               SetWords(set) + " nonspare\" makes it no spare pool";
    return out;
}

FSA_NODISCARD FSA_STATUS ChangeLabel(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_CHANGE_LABEL_ARGS* a) {
    // A rescan that fails leaves the read below to meet the failure.
    (void)DS_Rescan(ctx, kRescanAfter);
    const std::string label = Label32(a->label);
    FSA_STATUS st = DS_CheckDiskSetName(ctx, label.c_str());
    if (st != FSA_STS_SUCCESS) return st;
    SetRecord r;
    FSA_STATUS result;
    if (Resolve(ctx, set, FSA_DISKSET_CHANGE_LABEL, a, r, FSA_STS_DS_NOT_OWNER, result) == Resolved::Done) return result;
    if (r.HostManaged() && !a->unconditional) return FSA_STS_DS_HOST_MANAGED;
    // Once the label is the set's, the command is refused as a duplicate.
    const std::string old = Label32(reinterpret_cast<const char*>(r.bytes + ds::Label));
    const Unconfirmed u = ChangeOf("the new label", set,
                                   "\"disk_set changelabel " + Uncond(a->unconditional) + SetWords(set) + " " + label +
                                       "\" changes it if it still shows " +
                                       (old.empty() ? std::string("no label") : "the label " + old));
    return SetAttributes(ctx, set, r, label.c_str(), r.Attributes(), u);
}

FSA_NODISCARD FSA_STATUS ChangeSparePool(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_CHANGE_SPARE_POOL_ARGS* a) {
    // A rescan that fails leaves the read below to meet the failure.
    (void)DS_Rescan(ctx, kRescanAfter);
    SetRecord r;
    FSA_STATUS result;
    if (Resolve(ctx, set, FSA_DISKSET_CHANGE_SPARE_POOL, a, r, FSA_STS_DS_NOT_OWNER, result) == Resolved::Done)
        return result;
    // A host-managed set changes only when told to; the change touches the
    // spare bit alone, every other attribute stays as read.
    if (r.HostManaged() && !a->unconditional) return FSA_STS_DS_HOST_MANAGED;
    const std::string label = Label32(reinterpret_cast<const char*>(r.bytes + ds::Label));
    const uint32_t attributes = (r.Attributes() & ~1u) | (a->sparePool ? 1u : 0u);
    // A set that is as asked already is left as it is, so that the command
    // run again after a change not known to be made changes nothing more.
    if (attributes == r.Attributes()) return FSA_STS_SUCCESS;
    const Unconfirmed u = ChangeOf("the spare pool setting", set,
                                   "\"disk_set changesparepool " + Uncond(a->unconditional) + SetWords(set) +
                                       (a->sparePool ? " spare" : " nonspare") + "\" makes the change");
    return SetAttributes(ctx, set, r, label.c_str(), attributes, u);
}

FSA_NODISCARD FSA_STATUS ChangeOsManaged(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_CHANGE_OS_MANAGED_ARGS* a) {
    // A rescan that fails leaves the read below to meet the failure.
    (void)DS_Rescan(ctx, kRescanAfter);
    SetRecord r;
    FSA_STATUS result;
    if (Resolve(ctx, set, FSA_DISKSET_CHANGE_OS_MANAGED, a, r, FSA_STS_DS_NOT_OWNER, result) == Resolved::Done)
        return result;
    const std::string label = Label32(reinterpret_cast<const char*>(r.bytes + ds::Label));
    // The change touches the host-managed bit alone, as the spare pool's
    // touches its own: every other attribute stays as read.
    const uint32_t attributes = (r.Attributes() & ~2u) | (a->managed ? 2u : 0u);
    // A set that is as asked already is left as it is, as for the spare
    // pool.
    if (attributes == r.Attributes()) return FSA_STS_SUCCESS;
    const Unconfirmed u = ChangeOf("the OS-managed setting", set,
                                   "\"disk_set OSmanaged " + std::string(a->managed ? "" : "/false ") + SetWords(set) +
                                       "\" makes the change");
    return SetAttributes(ctx, set, r, label.c_str(), attributes, u);
}

// Commands 5 and 6 for one drive: an answer other than success is checked
// against the drive's membership read back (*unknown, when given, set when
// that read failed too).
FSA_NODISCARD FSA_STATUS SendDrive(FSAAPI_CONTEXT* ctx, uint32_t code, const FSA_DISK_SET* set, uint64_t owner, uint32_t drive,
                                   bool* unknown = nullptr);

// A 128-byte drive record for commands 3, 5 and 6.
void DriveRecord(uint8_t* out, uint64_t number, uint64_t creator, uint64_t owner, uint32_t drive) {
    std::memset(out, 0, ds::DRIVE_RECORD_SIZE);
    Set64(out, ds::Number, number);
    Set64(out, ds::Creator, creator);
    Set64(out, ds::Owner, owner);
    Set32(out, ds::DriveId, drive);
    Set32(out, ds::DriveOne, 1);
}

// The checks of a drive joining a set: in no set (428), on channels of the
// set's kind (429), with a slice (12), not a legacy drive unless it is
// initialised (542).
FSA_NODISCARD FSA_STATUS CheckNewDrive(FSAAPI_CONTEXT* ctx, uint32_t drive, uint32_t wantedKind, uint32_t* kindOut, bool init) {
    FSA_DISK_SET_INFO info;
    uint32_t kind = 0;
    FSA_STATUS st = DS_GetDriveInfo(ctx, drive, &info, &kind);
    if (kindOut != nullptr) *kindOut = kind;
    // A drive that could not be read is that failure, not a drive on the
    // wrong channel or in a set.
    if (st != FSA_STS_SUCCESS && st != FSA_STS_DS_NOT_IN_SET) return st;
    if (wantedKind == 0 && kind == 0) return FSA_STS_DS_NOT_SHARED;
    if (st != FSA_STS_DS_NOT_IN_SET) return FSA_STS_DS_IN_A_SET;
    if (wantedKind != 0 && kind != wantedKind) return FSA_STS_DS_MIXED;
    const uint32_t slice = CT_GetSliceFromDriveHandle(ctx, drive, 0, nullptr);
    if (slice == 0xFFFFFFFFu) return FSA_STS_DS_MEMBERS_FAILED;
    uint32_t type = 0;
    CT_GetSliceInfo(ctx, slice, nullptr, nullptr, nullptr, nullptr, nullptr, &type);
    if (type == 3 && !init) return FSA_STS_DS_LEGACY_DRIVE;
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS SendDrive(FSAAPI_CONTEXT* ctx, uint32_t code, const FSA_DISK_SET* set, uint64_t owner, uint32_t drive,
                                   bool* unknown) {
    if (unknown != nullptr) *unknown = false;
    uint8_t record[ds::DRIVE_RECORD_SIZE];
    DriveRecord(record, set->number, set->creator, owner, drive);
    const FSA_STATUS st = DS_SendReceiveFIB(ctx, code, record, sizeof record, nullptr, 0);
    if (st == FSA_STS_SUCCESS) return st;
    const bool wanted = code == CL_ADD_DRIVE;
    FSA_DISK_SET_INFO info;
    const FSA_STATUS read = DS_GetDriveInfo(ctx, drive, &info, nullptr);
    if (read != FSA_STS_SUCCESS && read != FSA_STS_DS_NOT_IN_SET) {
        if (unknown != nullptr) *unknown = true;
        return st;
    }
    const bool member = read == FSA_STS_SUCCESS && info.number == set->number && info.creator == set->creator;
    return member == wanted ? static_cast<FSA_STATUS>(FSA_STS_SUCCESS) : st;
}

// Whether the drive holds partitions of another adapter (another serial
// their owner): on a shared drive, a container of the cluster partner.
bool HoldsPartnersPartitions(FSAAPI_CONTEXT* ctx, uint32_t drive) {
    CtCacheScope cache(ctx);
    const FSA_PARTITION_CACHE_ELEMENT* e = cache.Elements();
    for (uint32_t i = 0; i < cache.Count(); ++i) {
        const uint32_t owner = PceWord(e[i], par::OwnerSerial0);
        if (!PceIsFree(e[i]) && PceDrive(e[i]) == drive && owner != 0 && owner != CtOwnSerial(ctx)) return true;
    }
    return false;
}

// A refusal (st) of drives to join a set: one over a drive that holds the
// partner's container names that cause.
FSA_NODISCARD FSA_STATUS JoinRefusal(FSAAPI_CONTEXT* ctx, const std::vector<uint32_t>& drives, FSA_STATUS st) {
    if (st != kClusterRefused) return st;
    CT_InvalidateCache(ctx);
    for (uint32_t drive : drives)
        if (HoldsPartnersPartitions(ctx, drive)) return FSA_STS_DS_PARTNERS_CONTAINER_ON_DRIVE;
    return st;
}

// The creation of set made over drive first was not confirmed and could not
// be read back: the report names that drive and the drives after it, which
// were not added.
[[noreturn]] void ThrowCreateUnknown(const FSA_DISK_SET& made, const FSA_DISKSET_CREATE_ARGS* a, uint32_t first,
                                     FSA_STATUS cause) {
    std::string text = "The controller did not confirm the creation of disk set " + SetWords(&made) + " on drive" +
                       DriveWords(a->drives[first]) + " and could not be asked; \"disk_set list\" shows whether it was made.";
    std::string rest;
    for (uint32_t i = first + 1; i < a->count; ++i) rest += DriveWords(a->drives[i]);
    if (!rest.empty()) {
        const bool one = a->count - first == 2;
        const std::string named =
            std::string(one ? " The drive" : " The drives") + rest + (one ? " was" : " were") + " not added to it.";
        text += text.size() + named.size() <= CT_PART_DONE_ROOM ? named : " The drives given after it were not added to it.";
    }
    CT_ThrowPartDone(text, cause);
}

FSA_NODISCARD FSA_STATUS Create(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_CREATE_ARGS* a) {
    if (ctx->handle == 0) return FSA_STS_INVALID_HANDLE;
    if (a->count > FSA_DISKSET_MAX_DRIVES) return FSA_STS_DS_TOO_MANY_DRIVES;
    // A set needs a first drive.
    if (a->count == 0) return FSA_STS_DS_BAD_RECORD;
    std::vector<uint32_t> drives(a->count);
    uint32_t firstKind = 0;
    for (uint32_t i = 0; i < a->count; ++i) {
        drives[i] = SCSI_GetInternalID(ctx, &a->drives[i]);
        uint32_t kind = 0;
        FSA_STATUS st = FsaCatchStatus([&] { return CheckNewDrive(ctx, drives[i], i == 0 ? 0 : firstKind, &kind, a->initialize != 0); });
        if (i == 0) firstKind = kind;
        if (st != FSA_STS_SUCCESS) return st;
    }
    std::vector<FSA_DISK_SET> list(256);
    uint32_t existing = 0;
    if (DS_GetAllDiskSets(ctx, list.data(), static_cast<uint32_t>(list.size()), &existing) == FSA_STS_SUCCESS &&
        existing > kMaxSetsBeforeCreate)
        return FSA_STS_DS_TOO_MANY_SETS;
    const std::string label = Label32(a->label);
    FSA_STATUS st = DS_CheckDiskSetName(ctx, label.c_str());
    if (st != FSA_STS_SUCCESS) return st;

    if (a->onPartner) {
        if (ctx->partnerHandle == 0) return FSA_STS_DS_NO_PARTNER;
        FSA_DISKSET_CREATE_ARGS copy = *a;
        copy.onPartner = 0;
        copy.resultFlags = 0;
        for (uint32_t i = 0; i < a->count; ++i)
            if (FsaMapToPartnersPerspective(FsaHandlePointer(ctx->handle), &a->drives[i], &copy.drives[i]) !=
                FSA_STS_SUCCESS)
                return FSA_STS_DS_MAP_CREATE;
        st = FsaDiskSet(FsaHandlePointer(ctx->partnerHandle), set, FSA_DISKSET_CREATE, &copy);
        a->resultFlags = copy.resultFlags;
        // The operation is done; a failed rescan leaves the host's view to the next one.
        if (st == FSA_STS_SUCCESS) (void)DS_Rescan(ctx, kRescanAfter);
        return st;
    }

    const uint64_t self = DS_OwnerId(ctx);
    const uint64_t number = GenerateDiskSetNumber();
    const uint64_t stamp = GenerateDiskSetNumber();
    uint8_t record[ds::DRIVE_RECORD_SIZE];
    bool failedDrive = false;
    uint32_t first = 0;
    for (; first < a->count; ++first) {
        DriveRecord(record, number, self, self, drives[first]);
        Set64(record, ds::Stamp, stamp);
        std::memcpy(record + ds::Label, label.data(), label.size());
        Set32(record, ds::ChangeCount, 1);
        Set32(record, ds::Attributes, a->sparePool ? 1 : 0);
        st = DS_SendReceiveFIB(ctx, CL_CREATE, record, sizeof record, nullptr, 0);
        // A create the adapter did not confirm may still have been made:
        // the number is new, so a set that reads back under it is this one.
        if (st != FSA_STS_SUCCESS) {
            const FSA_DISK_SET made{number, self, {}};
            FSA_DISK_SET_INFO info;
            const FSA_STATUS read = DS_GetDriveInfo(ctx, drives[first], &info, nullptr);
            if (read == FSA_STS_SUCCESS && info.number == made.number && info.creator == made.creator)
                st = FSA_STS_SUCCESS;
            else if (read != FSA_STS_SUCCESS && read != FSA_STS_DS_NOT_IN_SET)
                // Whether the set was made cannot be read: the next drive
                // would make a second set under the same number.
                ThrowCreateUnknown(made, a, first, st);
        }
        if (st == FSA_STS_SUCCESS) break;
        failedDrive = true;
    }
    if (first == a->count) {
        std::memset(set, 0, sizeof *set);
        return JoinRefusal(ctx, drives, st);
    }
    set->number = number;
    set->creator = self;
    for (uint32_t i = first + 1; i < a->count; ++i)
        if (SendDrive(ctx, CL_ADD_DRIVE, set, self, drives[i]) != FSA_STS_SUCCESS) failedDrive = true;
    FSA_STATUS init = FSA_STS_SUCCESS, detached = FSA_STS_SUCCESS;
    if (a->initialize) {
        SetRecord r;
        init = Read(ctx, set, r);
        // Either outcome of an attach or detach not confirmed is what the
        // report below says: deleting the set puts the drives back.
        if (init == FSA_STS_SUCCESS) init = Attach(ctx, set, r, nullptr);
        if (init == FSA_STS_SUCCESS) {
            init = DS_InitDrives(ctx, set);
            detached = Read(ctx, set, r);
            if (detached == FSA_STS_SUCCESS) detached = Detach(ctx, set, r, nullptr);
        }
    }
    ReConfig(ctx, 1);
    RescanPartner(ctx, kRescanAfter);
    // A set whose drives were not initialised, or that stays attached, is
    // not what was asked for: deleting it (attached or not: it holds no
    // containers yet) puts the drives back as they were.
    if (init != FSA_STS_SUCCESS || detached != FSA_STS_SUCCESS)
        CT_ThrowPartDone(WithCause("The disk set " + SetWords(set) + " was created, but " +
                                       (init != FSA_STS_SUCCESS
                                            ? std::string("its drives could not be initialized")
                                            : std::string("it could not be detached after its drives were initialized")) +
                                       ": \"disk_set delete " + SetWords(set) + "\" deletes it.",
                                   init != FSA_STS_SUCCESS ? init : detached));
    // The set exists: drives that could not join it are reported in the
    // flags.
    a->resultFlags = failedDrive ? 1 : 0;
    return FSA_STS_SUCCESS;
}

// The attach that lets drives be initialized as they join or leave the set
// (done: "added" or "removed"), not known to be made: no drive was touched,
// and detaching the set (which a detached set takes as done) puts it back.
[[noreturn]] void ThrowAttachedFirst(const FSA_DISK_SET* set, const SetRecord& r, const char* done, FSA_STATUS cause) {
    ThrowUnconfirmed({"the attach of disk set " + SetWords(set) + ", before any drive was " + done + ",",
                      std::string("the attach of the disk set, before any drive was ") + done + ",",
                      "\"disk_set detach " + Uncond(r.HostManaged()) + SetWords(set) + "\" puts it back"},
                     cause);
}

FSA_NODISCARD FSA_STATUS Add(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_ADD_ARGS* a) {
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (r.Mixed()) return FSA_STS_DS_MIXED;
    if (r.Shared() && r.Owner() != DS_OwnerId(ctx)) {
        if (r.Owner() != 0 && r.Owner() == DS_PartnerOwnerId(ctx)) {
            FSA_DISKSET_ADD_ARGS copy = *a;
            for (uint32_t i = 0; i < a->count && i < FSA_DISKSET_MAX_DRIVES; ++i)
                if (FsaMapToPartnersPerspective(FsaHandlePointer(ctx->handle), &a->drives[i], &copy.drives[i]) !=
                    FSA_STS_SUCCESS)
                    return FSA_STS_DS_MAP_ADD;
            FSA_STATUS st = Forward(ctx, set, FSA_DISKSET_ADD, &copy, kRescanAfter);
            a->resultFlags = copy.resultFlags;
            return st;
        }
        return FSA_STS_DS_NOT_OWNER;
    }
    if (r.Members() + a->count > FSA_DISKSET_MAX_DRIVES) return FSA_STS_DS_TOO_MANY_DRIVES;
    const uint32_t kind = r.Shared() ? 1 : 2;
    std::vector<uint32_t> drives(a->count);
    for (uint32_t i = 0; i < a->count; ++i) {
        drives[i] = SCSI_GetInternalID(ctx, &a->drives[i]);
        FSA_STATUS st = FsaCatchStatus([&] { return CheckNewDrive(ctx, drives[i], kind, nullptr, a->initialize != 0); });
        if (st != FSA_STS_SUCCESS) return st;
    }
    if (a->count == 0) return FSA_STS_SUCCESS;
    bool failed = false;
    bool attachedHere = false;
    if (a->initialize && !r.Attached()) {
        FSA_STATUS unknown;
        attachedHere = AttachStep(ctx, set, CL_ONLINE, r.ChangeCount(), r.Owner(), &unknown) == FSA_STS_SUCCESS;
        if (unknown != FSA_STS_SUCCESS) ThrowAttachedFirst(set, r, "added", unknown);
    }
    // The drives that joined the set, those that did not, and those that
    // joined but whose labels could not be written, as the command names
    // them; and why the first step failed.
    // Those whose add the adapter did not confirm and whose membership could
    // not be read back either are not known to have joined or not.
    std::string added, notAdded, notInitialised, unknown;
    unsigned addedCount = 0, notAddedCount = 0, notInitialisedCount = 0, unknownCount = 0;
    FSA_STATUS cause = FSA_STS_SUCCESS;
    for (uint32_t i = 0; i < a->count; ++i) {
        bool notKnown = false;
        const FSA_STATUS st = SendDrive(ctx, CL_ADD_DRIVE, set, r.Owner(), drives[i], &notKnown);
        if (st != FSA_STS_SUCCESS) {
            failed = true;
            (notKnown ? unknown : notAdded) += DriveWords(a->drives[i]);
            ++(notKnown ? unknownCount : notAddedCount);
            if (cause == FSA_STS_SUCCESS) cause = st;
            continue;
        }
        added += DriveWords(a->drives[i]);
        ++addedCount;
        if (!a->initialize) continue;
        const FSA_STATUS init = FsaCatchStatus([&] { return InitDrive(ctx, drives[i]); });
        if (init == FSA_STS_SUCCESS) continue;
        failed = true;
        notInitialised += DriveWords(a->drives[i]);
        ++notInitialisedCount;
        if (cause == FSA_STS_SUCCESS) cause = init;
    }
    // A detach not known to be made is reported as one that failed: the
    // detach named finishes either way.
    FSA_STATUS notKnown;
    const FSA_STATUS detached = attachedHere ? AttachStep(ctx, set, CL_OFFLINE, r.ChangeCount(), r.Owner(), &notKnown)
                                             : FSA_STATUS{FSA_STS_SUCCESS};
    ReConfig(ctx, 1);
    RescanPartner(ctx, kRescanAfter);
    const std::string detach = "\"disk_set detach " + SetWords(set) + "\"";
    // Some drives joined the set and the add is not whole (a drive left
    // out, or one that joined without its label): taking those that joined
    // out again puts the set back as it was.
    if (failed && (addedCount != 0 || unknownCount != 0)) {
        std::string what;
        if (notAddedCount != 0)
            what = std::string(notAddedCount == 1 ? "The drive" : "The drives") + notAdded + " could not be added to " +
                   "the disk set";
        if (notInitialisedCount != 0)
            what += std::string(what.empty() ? "The drive" : ", and the drive") + (notInitialisedCount == 1 ? "" : "s") +
                    notInitialised + (notInitialisedCount == 1 ? " was" : " were") + " added to " +
                    (what.empty() ? "the disk set" : "it") + " but could not be initialized";
        if (unknownCount != 0)
            what += std::string(what.empty() ? "Whether the drive" : "; whether the drive") +
                    (unknownCount == 1 ? "" : "s") + unknown + " joined the disk set is not known";
        // The shorter form, for a text that would not fit whole, names no
        // drive but those the command takes out.
        std::vector<std::string> whats = {what, notAddedCount != 0 || unknownCount != 0
                                                    ? "Not all the drives given could be added to the disk set"
                                                    : "Not all the drives added could be initialized"};
        std::string then, listing;
        if (detached != FSA_STS_SUCCESS) {
            for (std::string& w : whats) w += ", and the set could not be detached again";
            then = detach + " detaches it, then ";
        }
        listing = then + "\"disk_set list /members\" shows the drives in it";
        // A drive not known to have joined is taken out with them: if it
        // did not join, the remove leaves it as it is.
        then += "\"disk_set remove " + std::string(r.HostManaged() ? "/unconditional " : "") + SetWords(set) + added +
                unknown + "\" takes " +
                (unknownCount != 0 ? "out those that joined"
                                   : std::string(addedCount == 1 ? "the drive added" : "the drives added") + " out again");
        ThrowFitted(whats, then, listing, detached != FSA_STS_SUCCESS ? detached : cause);
    }
    if (detached != FSA_STS_SUCCESS)
        CT_ThrowPartDone(std::string(failed ? "No drive could be added to the disk set, and the set"
                                            : "The drives were added to the disk set, but the set") +
                         ", attached to initialize them, could not be detached again: " + detach + " detaches it.", detached);
    // No drive joined, each refused: one that holds the partner's container
    // names that cause, as for a new set.
    if (failed && addedCount == 0 && unknownCount == 0 && notInitialisedCount == 0) {
        const FSA_STATUS named = JoinRefusal(ctx, drives, cause);
        if (named != cause) return named;
    }
    a->resultFlags = failed ? 2 : 0;
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS Remove(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_REMOVE_ARGS* a) {
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (r.HostManaged() && !a->unconditional && r.Shared()) return FSA_STS_DS_HOST_MANAGED;
    if (r.Shared() && r.Owner() != DS_OwnerId(ctx)) {
        if (r.Owner() != 0 && r.Owner() == DS_PartnerOwnerId(ctx)) {
            FSA_DISKSET_REMOVE_ARGS copy = *a;
            for (uint32_t i = 0; i < a->count && i < FSA_DISKSET_MAX_DRIVES; ++i)
                if (FsaMapToPartnersPerspective(FsaHandlePointer(ctx->handle), &a->drives[i], &copy.drives[i]) !=
                    FSA_STS_SUCCESS)
                    return FSA_STS_DS_MAP_REMOVE;
            FSA_STATUS st = Forward(ctx, set, FSA_DISKSET_REMOVE, &copy, kRescanAfter);
            a->resultFlags = copy.resultFlags;
            return st;
        }
        return FSA_STS_DS_NOT_OWNER;
    }
    if (a->count > FSA_DISKSET_MAX_DRIVES || r.Members() < a->count) return FSA_STS_DS_TOO_MANY_DRIVES;
    if (r.Members() == a->count) return FSA_STS_DS_ALL_DRIVES;
    bool attachedHere = false;
    // An attach answered otherwise is read back: a set attached here is
    // detached again at the end.
    if (a->initialize && r.Shared() && !r.Attached()) {
        FSA_STATUS unknown;
        attachedHere = AttachStep(ctx, set, CL_ONLINE, r.ChangeCount(), r.Owner(), &unknown) == FSA_STS_SUCCESS;
        if (unknown != FSA_STS_SUCCESS) ThrowAttachedFirst(set, r, "removed", unknown);
    }
    bool failed = false, removed = false;
    FSA_STATUS last = FSA_STS_DS_NOT_IN_SET, afterDeleted = FSA_STS_SUCCESS, keptCause = FSA_STS_SUCCESS,
               unknownAfter = FSA_STS_SUCCESS;
    std::string keptOn;  // the drives that left with containers still on them
    std::string unknownOn;  // those whose containers may or may not be gone
    unsigned keptCount = 0, unknownOnCount = 0;
    // The drives that left the set, those of the set that did not (the
    // rest), those of them initialised all the same, those whose removal
    // could not be confirmed either way, and those named that are in no
    // such set; each as the command names them.
    std::string removedWords, restWords, notLeftWords, initialisedKept, unknownWords;
    unsigned removedCount = 0, restCount = 0, notLeftCount = 0, initialisedCount = 0, unknownCount = 0;
    FSA_STATUS cause = FSA_STS_SUCCESS;  // why the first of the rest did not leave
    auto notLeft = [&](uint32_t i) {
        if (cause == FSA_STS_SUCCESS) cause = last;
        restWords += DriveWords(a->drives[i]);
        ++restCount;
        notLeftWords += DriveWords(a->drives[i]);
        ++notLeftCount;
    };
    // A drive whose step fails after others left the set ends the walk:
    // it and every later drive are the rest.
    uint32_t stoppedAt = a->count;
    for (uint32_t i = 0; i < a->count; ++i) {
        const uint32_t drive = SCSI_GetInternalID(ctx, &a->drives[i]);
        FSA_DISK_SET_INFO info;
        const FSA_STATUS read = DS_GetDriveInfo(ctx, drive, &info, nullptr);
        if (read != FSA_STS_SUCCESS || info.number != set->number || info.creator != set->creator) {
            // A drive whose membership could not be read is skipped with
            // that failure, not as a drive of another set.
            failed = true;
            last = read == FSA_STS_SUCCESS || read == FSA_STS_DS_NOT_IN_SET ? FSA_STATUS{FSA_STS_DS_NOT_IN_SET} : read;
            if (last != FSA_STS_DS_NOT_IN_SET) notLeft(i);
            continue;
        }
        if (a->initialize) {
            FSA_STATUS init = attachedHere
                                  ? FsaCatchStatus([&] { return InitDrive(ctx, drive); })
                                  : DS_InitStorageDevice(ctx, &a->drives[i], a->unconditional != 0);
            // The drive of a set attached already carries the adapter's
            // label: initialised again only when told to, which is said.
            if (init == FSA_STS_DEVICE_IN_USE && !attachedHere && !a->unconditional)
                init = FSA_STS_DS_DRIVE_INITIALIZED_IN_SET;
            if (init != FSA_STS_SUCCESS) {
                failed = true;
                last = init;
                notLeft(i);
                continue;
            }
        }
        bool containersOnDrive = false;
        if (!a->initialize && !attachedHere) {
            // A task list or a container check that fails is that
            // failure: it ends the walk once a drive has left.
            const FSA_STATUS st = FsaCatchStatus([&] {
                FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS];
                if (AIF_GetTaskListForScsi(ctx, drive, tasks) != 0) {
                    if (!a->unconditional) return FSA_STATUS{FSA_STS_DS_TASK_RUNNING};
                    const FSA_STATUS stopped = DS_TerminateTasksForDriveRemoval(ctx, drive);
                    if (stopped != FSA_STS_SUCCESS) return stopped;
                }
                // Only looked at here: the containers go once the adapter
                // has let the drive leave, so that a refusal loses nothing.
                PCK_CheckAndRemoveActiveCtrs(ctx, drive, 0, a->unconditional);
                return FSA_STATUS{FSA_STS_SUCCESS};
            });
            if (st == kContainersOnDrive) containersOnDrive = true;
            else if (st != FSA_STS_SUCCESS) {
                if (!removed) return st;
                failed = true;
                last = st;
                stoppedAt = i;
                break;
            }
        }
        bool unknown = false;
        last = SendDrive(ctx, CL_REMOVE_DRIVE, set, r.Owner(), drive, &unknown);
        if (last != FSA_STS_SUCCESS) {
            failed = true;
            if (unknown) {
                if (cause == FSA_STS_SUCCESS) cause = last;
                restWords += DriveWords(a->drives[i]);
                ++restCount;
                unknownWords += DriveWords(a->drives[i]);
                ++unknownCount;
                continue;
            }
            notLeft(i);
            if (a->initialize) {
                initialisedKept += DriveWords(a->drives[i]);
                ++initialisedCount;
            }
            continue;
        }
        removed = true;
        removedWords += DriveWords(a->drives[i]);
        ++removedCount;
        if (!containersOnDrive) continue;
        // The containers on the drive cannot stay once it has left the set.
        CT_InvalidateCache(ctx);
        const FSA_STATUS st = FsaCatchStatus([&] {
            PCK_CheckAndRemoveActiveCtrs(ctx, drive, 1, a->unconditional);
            return FSA_STS_SUCCESS;
        });
        if (st == FSA_STS_SUCCESS) continue;
        // Whether the containers went is read back: a failure after their
        // deletion (a host disk, a read) is not that they were kept.
        CT_InvalidateCache(ctx);
        const FSA_STATUS left = FsaCatchStatus([&] {
            PCK_CheckAndRemoveActiveCtrs(ctx, drive, 0, a->unconditional);
            return FSA_STS_SUCCESS;
        });
        if (left == FSA_STS_SUCCESS) {
            if (afterDeleted == FSA_STS_SUCCESS) afterDeleted = st;
        } else if (left != kContainersOnDrive) {
            // Not known whether they went.
            if (unknownAfter == FSA_STS_SUCCESS) unknownAfter = left;
            unknownOn += DriveWords(a->drives[i]);
            ++unknownOnCount;
        } else {
            keptOn += DriveWords(a->drives[i]);
            ++keptCount;
            keptCause = st;
        }
    }
    for (uint32_t i = stoppedAt; i < a->count; ++i) notLeft(i);
    // A detach not known to be made is reported as one that failed: the
    // detach named finishes either way.
    FSA_STATUS unknown;
    const FSA_STATUS detachedAgain = attachedHere
                                         ? AttachStep(ctx, set, CL_OFFLINE, r.ChangeCount(), r.Owner(), &unknown)
                                         : FSA_STATUS{FSA_STS_SUCCESS};
    ReConfig(ctx, 1);
    // Drives of the set left in it after others left, after they were
    // initialised, or whose removal is not known: not what was asked, and
    // not as it was.
    const bool partDone = restCount != 0 && (removed || initialisedCount != 0 || unknownCount != 0);
    if (!removed && !partDone && detachedAgain == FSA_STS_SUCCESS) return last;
    if (removed) RescanPartner(ctx, kRescanAfter);
    a->resultFlags = failed ? 4 : 0;
    if (partDone || detachedAgain != FSA_STS_SUCCESS) {
        auto drives = [](unsigned n) { return std::string(n == 1 ? "the drive" : "the drives"); };
        std::string what;
        if (removed) what = drives(removedCount) + removedWords + " left the disk set";
        if (!removed && initialisedCount != 0 && initialisedCount == notLeftCount)
            what = drives(initialisedCount) + initialisedKept + (initialisedCount == 1 ? " was" : " were") +
                   " initialized but did not leave the disk set";
        else if (notLeftCount != 0)
            what += what.empty() ? drives(notLeftCount) + notLeftWords + " did not leave the disk set"
                                 : ", but" + notLeftWords + " did not";
        if (initialisedCount != 0 && (removed || initialisedCount != notLeftCount))
            what += (what.empty() ? "" : "; ") + drives(initialisedCount) + initialisedKept +
                    (initialisedCount == 1 ? " was" : " were") + " initialized all the same";
        if (unknownCount != 0)
            what += (what.empty() ? "whether" : "; whether") + unknownWords + " left the disk set is not known";
        if (what.empty()) what = "no drive was removed";
        // Shorter forms, for a text that would not fit whole: without the
        // drives initialized all the same, then without any drive named.
        std::vector<std::string> whats = {what};
        if (removed && initialisedCount != 0 && notLeftCount != 0)
            whats.push_back(drives(removedCount) + removedWords + " left the disk set, but" + notLeftWords + " did not");
        whats.push_back(restCount != 0 ? std::string("not all the drives given left the disk set")
                        : removed       ? drives(removedCount) + " left the disk set"
                                        : std::string("no drive was removed"));
        for (std::string& w : whats) {
            if (detachedAgain != FSA_STS_SUCCESS) w += ", and the set could not be detached again";
            w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
        }
        // What finishes: the set detached, a drive whose removal is not
        // known put back with the containers still on it (refused while it
        // is still in the set; with /init there are none), then the rest
        // removed as asked.
        std::vector<std::string> commands;
        if (detachedAgain != FSA_STS_SUCCESS) commands.push_back("\"disk_set detach " + SetWords(set) + "\" detaches it");
        if (unknownCount != 0 && !a->initialize)
            commands.push_back("\"disk_set add " + SetWords(set) + unknownWords + "\" puts back " +
                               (unknownCount == 1 ? "the drive if it left" : "those that left"));
        if (restCount != 0)
            commands.push_back("\"disk_set remove " + std::string(a->unconditional ? "/unconditional " : "") +
                               (a->initialize ? "/init " : "") + SetWords(set) + restWords + "\" removes " +
                               (removed ? "the rest" : restCount == 1 ? "it" : "them"));
        std::string then;
        for (size_t k = 0; k < commands.size(); ++k) then += (k == 0 ? "" : ", then ") + commands[k];
        // Too many drives to name them in the commands: the listing shows
        // those still in the set.
        std::string listing = detachedAgain != FSA_STS_SUCCESS ? commands.front() + ", then " : std::string();
        listing += "\"disk_set list /members\" shows the drives still in it";
        ThrowFitted(whats, then, listing, detachedAgain != FSA_STS_SUCCESS ? detachedAgain : cause);
    }
    // Drives that left with containers still on them, or not known to be
    // gone: added back, each is as it was, whatever became of its
    // containers; those not known are removed again, and leave with them.
    if (keptCount != 0 || unknownOnCount != 0) {
        auto drives = [](unsigned n) { return std::string(n == 1 ? "The drive" : "The drives"); };
        auto them = [](unsigned n) { return std::string(n == 1 ? "it" : "them"); };
        std::string what, shorter;
        if (unknownOnCount == 0) {
            what = drives(keptCount) + keptOn + " left the disk set, but the containers on " + them(keptCount) +
                   " could not be deleted";
            shorter = "Drives left the disk set, but the containers on them could not be deleted";
        } else if (keptCount == 0) {
            what = drives(unknownOnCount) + unknownOn + " left the disk set; whether the containers on " +
                   them(unknownOnCount) + " were deleted is not known";
            shorter = "Drives left the disk set; whether the containers on them were deleted is not known";
        } else {
            what = "The drives" + keptOn + unknownOn + " left the disk set; the containers on" + keptOn +
                   " could not be deleted, and whether those on" + unknownOn + " were deleted is not known";
            shorter = "Drives left the disk set; not all the containers on them are known to be deleted";
        }
        const unsigned back = keptCount + unknownOnCount;
        std::string commands = "\"disk_set add " + SetWords(set) + keptOn + unknownOn + "\" puts " + them(back) + " back";
        if (unknownOnCount != 0)
            commands += ", then \"disk_set remove " + std::string(a->unconditional ? "/unconditional " : "") +
                        SetWords(set) + unknownOn + "\" removes " + them(unknownOnCount) + " with " +
                        (unknownOnCount == 1 ? "its" : "their") + " containers";
        ThrowFitted({what, shorter}, commands, "\"container list\" shows the controller's containers",
                    keptCount != 0 ? keptCause : unknownAfter);
    }
    if (afterDeleted != FSA_STS_SUCCESS)
        CT_ThrowPartDone("The drive left the disk set and the containers on it were deleted, but a step after their "
                         "deletion failed; \"container list\" shows the controller's containers.", afterDeleted);
    return FSA_STS_SUCCESS;
}

// What the deletion of a set's containers did: the numbers deleted, those
// of them whose host disk could not be removed, and the container whose
// deletion could not be confirmed either way (none: -1).
struct DeletedContainers {
    std::vector<uint32_t> deleted, hostDisksLeft;
    int64_t unknown = -1;
};

// The containers of a set deleted with initialisation, in the order listed
// (forced when unconditional). A container delete that fails is read back:
// one that is gone (its host disk kept, or the answer lost after the
// destroy) counts as deleted and the walk goes on; otherwise that failure
// ends the walk, and a container that cannot be asked about is noted as
// not known.
FSA_NODISCARD FSA_STATUS DeleteContainersOf(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, bool unconditional,
                              DeletedContainers& done) {
    std::vector<tag_FSA_CONTAINER> containers;
    FSA_STATUS st = ContainersOf(ctx, set, 1, containers);
    if (st != FSA_STS_SUCCESS) return st;
    for (const tag_FSA_CONTAINER& c : containers) {
        st = DS_DeleteContainer(ctx, c, unconditional);
        if (st == FSA_STS_SUCCESS) {
            done.deleted.push_back(c.id);
            continue;
        }
        CT_InvalidateCache(ctx);
        int exists = 1;
        const FSA_STATUS read = FsaCatchStatus([&] {
            exists = CT_PhantomOrRealExists(ctx, c.id);
            return FSA_STS_SUCCESS;
        });
        if (read != FSA_STS_SUCCESS) {
            done.unknown = c.id;
            return st;
        }
        if (exists) return st;
        done.deleted.push_back(c.id);
        if (st == FSA_STS_LEFT_PART_DONE) done.hostDisksLeft.push_back(c.id);
    }
    return FSA_STS_SUCCESS;
}

// A delete with initialisation that stopped after some of its containers
// were deleted (or one may have been): what is gone, what failed, and the
// command that finishes (first detaching the set when it was left
// attached). A text too long for its room drops detail, never a command.
// A set with no container deleted whose drives were initialised in part
// says which were.
[[noreturn]] void ThrowContainersDeleted(const FSA_DISK_SET* set, bool unconditional, const DeletedContainers& done,
                                         const std::string& failed, FSA_STATUS cause, bool leftAttached,
                                         const InitialisedDrives& drives = {}) {
    const std::string but = failed.empty() ? "" : ", but " + failed;
    std::string what, shorter;
    if (done.deleted.empty() && done.unknown < 0 && drives.writtenCount != 0) {
        what = std::string(drives.writtenCount == 1 ? "The drive" : "The drives") + drives.written +
               (drives.writtenCount == 1 ? " was" : " were") + " initialized, but" +
               (drives.notWritten.empty() ? std::string(" not the rest") : drives.notWritten + " could not be");
        shorter = "Not all the drives of the disk set could be initialized";
    }
    if (!done.deleted.empty()) {
        shorter = std::string(done.deleted.size() == 1 ? "Container " : "Containers ") + Numbers(done.deleted) +
                  " of the disk set " + (done.deleted.size() == 1 ? "was" : "were") + " deleted";
        what = shorter + (done.hostDisksLeft.empty() ? "" : " (the host disk of " + Numbers(done.hostDisksLeft) + " kept)") +
               but;
        shorter += but;
    }
    if (done.unknown >= 0) {
        const std::string unknown = (what.empty() ? "Whether container " : "; whether container ") +
                                    std::to_string(done.unknown) + (what.empty() ? " of the disk set" : "") +
                                    " was deleted could not be read";
        what += unknown;
        shorter += unknown;
    }
    const std::string remains = std::string("; the disk set remains") + (leftAttached ? ", attached" : "");
    std::vector<std::string> whats = {what + remains, shorter + remains};
    if (!done.deleted.empty()) whats.push_back("Containers were deleted" + but + remains);
    const std::string detach = leftAttached ? "\"disk_set detach " + SetWords(set) + "\" detaches it, then " : "";
    const std::string finish = detach + "\"disk_set delete /init " + (unconditional ? "/unconditional " : "") +
                               SetWords(set) + "\" finishes the delete";
    ThrowFitted(whats, finish, finish, cause);
}

// A set whose containers were deleted and drives initialised, but which
// was not deleted: the same delete finishes it.
[[noreturn]] void ThrowInitialisedNotDeleted(const FSA_DISK_SET* set, bool unconditional, FSA_STATUS cause) {
    CT_ThrowPartDone(WithCause("The containers of the disk set were deleted and its drives initialized, but the disk "
                               "set was not deleted: \"disk_set delete /init " +
                                   std::string(unconditional ? "/unconditional " : "") + SetWords(set) +
                                   "\" finishes the delete.",
                               cause));
}

// Whether the deletion of a set's containers, or the initialisation of its
// drives after it, left something to tell.
bool Began(const DeletedContainers& done, const InitialisedDrives& drives = {}) {
    return !done.deleted.empty() || done.unknown >= 0 || drives.writtenCount != 0;
}

FSA_NODISCARD FSA_STATUS Delete(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_DELETE_ARGS* a) {
    if (ctx->handle == 0) return FSA_STS_INVALID_HANDLE;
    SetRecord r;
    if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    if (r.HostManaged() && !a->unconditional && r.Shared()) return FSA_STS_DS_HOST_MANAGED;
    // The same command deletes a set whatever steps of it were done.
    const std::string deleteCommand = "\"disk_set delete " + std::string(a->initialize ? "/init " : "") +
                                      Uncond(a->unconditional) + SetWords(set) + "\" deletes it";
    if (r.Owner() == 0) {
        FSA_DISKSET_OWNERSHIP_ARGS take{0, a->unconditional, 0};
        if (Take(ctx, set, &take, deleteCommand) != FSA_STS_SUCCESS) return FSA_STS_DS_NOT_OWNER;
        if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
    }
    if (r.Shared() && r.Owner() != DS_OwnerId(ctx) && r.Owner() == DS_PartnerOwnerId(ctx))
        return Forward(ctx, set, FSA_DISKSET_DELETE, a, kRescanAfter);
    // Set once containers were deleted or drives initialised, which a delete
    // refused afterwards must say.
    bool initialised = false, detachedHere = false;
    FSA_STATUS hostDisks = FSA_STS_SUCCESS;
    std::vector<uint32_t> hostDisksLeft, deletedHostDisksLeft;
    if (a->initialize) {
        const bool unconditional = a->unconditional != 0;
        DeletedContainers done;
        if (!r.Shared() || r.Attached()) {
            FSA_STATUS st = DeleteContainersOf(ctx, set, unconditional, done);
            if (st != FSA_STS_SUCCESS && Began(done))
                ThrowContainersDeleted(set, unconditional, done,
                                       done.unknown >= 0 ? "" : "the next could not be deleted", st, false);
            if (st != FSA_STS_SUCCESS) return st;
            // A drive whose label was written is changed, even where no
            // container went before it.
            InitialisedDrives drives;
            st = DS_InitDrives(ctx, set, &drives);
            if (st != FSA_STS_SUCCESS && Began(done, drives))
                ThrowContainersDeleted(set, unconditional, done, "its drives could not be initialized", st, false,
                                       drives);
            if (st != FSA_STS_SUCCESS) return st;
            initialised = true;
        } else {
            if (r.Owner() != DS_OwnerId(ctx)) {
                FSA_DISKSET_OWNERSHIP_ARGS force{0, 1, 0};
                FSA_STATUS st = Force(ctx, set, &force, deleteCommand);
                if (st != FSA_STS_SUCCESS) return st;
                if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
            }
            // An attached set is deleted by the same command as it stands.
            const Unconfirmed attach{"the attach of disk set " + SetWords(set) + " to delete it",
                                     "the attach of the disk set to delete it", deleteCommand};
            FSA_STATUS st = Attach(ctx, set, r, &attach);
            if (st != FSA_STS_SUCCESS) return st;
            // Attached, the set's containers are deleted before its drives
            // are initialised, as for a set that was attached already: a
            // container must not stay configured on wiped drives.
            std::string failed;
            InitialisedDrives drives;
            st = DeleteContainersOf(ctx, set, unconditional, done);
            if (st != FSA_STS_SUCCESS) failed = done.deleted.empty() || done.unknown >= 0 ? "" : "the next could not be deleted";
            else {
                st = DS_InitDrives(ctx, set, &drives);
                if (st != FSA_STS_SUCCESS) failed = "its drives could not be initialized";
            }
            SetRecord now;
            // A detach not known to be made is told as one that failed: the
            // commands named hold either way.
            const FSA_STATUS detached = Read(ctx, set, now) == FSA_STS_SUCCESS ? Detach(ctx, set, now, nullptr)
                                                                               : FSA_STATUS{FSA_STS_DS_NOT_FOUND};
            if (st != FSA_STS_SUCCESS && Began(done, drives))
                ThrowContainersDeleted(set, unconditional, done, failed, st, detached != FSA_STS_SUCCESS, drives);
            if (st != FSA_STS_SUCCESS && detached != FSA_STS_SUCCESS)
                CT_ThrowPartDone("The disk set was attached to be deleted, but " +
                                 std::string(failed.empty() ? "its containers could not be deleted"
                                                            : "its drives could not be initialized") +
                                 " and it could not be detached again: \"disk_set detach " + SetWords(set) +
                                 "\" detaches it.", st);
            if (st != FSA_STS_SUCCESS) return st;
            initialised = true;
            if (detached != FSA_STS_SUCCESS) ThrowInitialisedNotDeleted(set, unconditional, detached);
            if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS)
                ThrowInitialisedNotDeleted(set, unconditional, read);
        }
        deletedHostDisksLeft = done.hostDisksLeft;
    } else if (r.Shared() && r.Attached()) {
        std::vector<tag_FSA_CONTAINER> containers;
        FSA_STATUS st = ContainersOf(ctx, set, 1, containers);
        if (st != FSA_STS_SUCCESS) return st;
        if (!containers.empty() && !a->unconditional) return FSA_STS_DS_CONTAINERS_PRESENT;
        std::vector<PreparedRemoval> prepared;
        st = PrepareContainersForDelete(ctx, containers, prepared);
        if (st != FSA_STS_SUCCESS) return st;
        // Every container is prepared now, in the order of the list.
        FSA_STATUS unknown;
        if (AttachOrDetach(ctx, set, r, false, &unknown) != FSA_STS_SUCCESS) {
            ReConfig(ctx, 0);
            // The step's own failure is the one returned; the host keeps these disks either way.
            (void)FinishRemovals(ctx, prepared, 1);
            // Detached or not, attaching the set puts it back (an attached
            // set takes that as done).
            if (unknown != FSA_STS_SUCCESS)
                ThrowUnconfirmed({"the detach of disk set " + SetWords(set) + " to delete it",
                                  "the detach of the disk set to delete it",
                                  "\"disk_set attach " + Uncond(r.HostManaged()) + SetWords(set) + "\" puts it back"},
                                 unknown);
            return FSA_STS_DS_DELETE_FAILED;
        }
        if (const FSA_STATUS offline = DrainAndOffline(ctx, containers, true); offline != FSA_STS_SUCCESS) {
            // The host keeps the disks of containers that stay online, and
            // the set stays, detached: attaching it puts it back.
            ReConfig(ctx, 1);
            // The step's own failure is the one returned; the host keeps these disks either way.
            (void)FinishRemovals(ctx, prepared, 1);
            CT_ThrowPartDone("The disk set was detached to be deleted, but some of its containers could not be taken "
                             "offline: \"disk_set attach " + SetWords(set) + "\" attaches it again.", offline);
        }
        hostDisks = FinishRemovals(ctx, prepared, 0, &hostDisksLeft);
        detachedHere = true;
        if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) ThrowDetachedNotDeleted(set, read, hostDisksLeft);
    }
    FSA_STATUS unknown;
    FSA_STATUS st = ReadBack(ctx, set, SendSet(ctx, CL_DELETE, set, r.ChangeCount(), r.Owner()),
                             [](bool found, const SetRecord&) { return !found; }, FSA_STS_DS_NOT_OWNER, &unknown);
    ReConfig(ctx, 1);
    if (unknown != FSA_STS_SUCCESS) {
        // Not known whether the set is gone: the same command deletes it
        // when it is still listed; a set detached here is put back by
        // attaching it instead.
        const std::string again = "\"disk_set delete " + std::string(a->initialize ? "/init " : "") +
                                  Uncond(a->unconditional) + SetWords(set) + "\" deletes it if it is still listed";
        if (initialised)
            ThrowUnconfirmed({"the deletion of disk set " + SetWords(set) +
                                  " after its containers were deleted and its drives initialized",
                              "the deletion of the disk set after its containers were deleted and its drives "
                              "initialized",
                              again},
                             unknown);
        if (detachedHere)
            ThrowUnconfirmed({"the deletion of disk set " + SetWords(set) + " after it was detached and its "
                                  "containers taken offline and from the host",
                              "the deletion of the disk set after it was detached and its containers taken "
                              "offline and from the host",
                              again + (hostDisksLeft.empty() ? std::string() : ", then " + OfflineCommands(hostDisksLeft)) +
                                  ", or \"disk_set attach " + Uncond(r.HostManaged()) + SetWords(set) +
                                  "\" puts it back"},
                             unknown);
        ThrowUnconfirmed(ChangeOf("the deletion", set, again), unknown);
    }
    // A set that stays after its containers were taken from the host (or its
    // drives initialised) says so.
    if (st != FSA_STS_SUCCESS && initialised) ThrowInitialisedNotDeleted(set, a->unconditional != 0, st);
    if (st != FSA_STS_SUCCESS && detachedHere) ThrowDetachedNotDeleted(set, st, hostDisksLeft);
    if (st != FSA_STS_SUCCESS) return st;
    RescanPartner(ctx, kRescanAfter);
    if (hostDisks != FSA_STS_SUCCESS && !hostDisksLeft.empty())
        CT_ThrowPartDone("The disk set was deleted, but the host disks of some of its containers could not be "
                         "removed: " + OfflineCommands(hostDisksLeft) + (hostDisksLeft.size() == 1 ? " removes it." : " remove them."),
                         hostDisks);
    // Containers deleted with the set whose host disks stayed: nothing on
    // the controller presents them any more.
    if (!deletedHostDisksLeft.empty())
        CT_ThrowPartDone(std::string(deletedHostDisksLeft.size() == 1
                                         ? "The disk set was deleted, but the host disk that presented container "
                                         : "The disk set was deleted, but the host disks that presented containers ") +
                         Numbers(deletedHostDisksLeft) + " could not be removed; \"container list\" shows the "
                         "controller's containers.");
    return hostDisks != FSA_STS_SUCCESS ? static_cast<FSA_STATUS>(FSA_STS_DS_DELETED_HOST_DISKS_LEFT)
                                        : static_cast<FSA_STATUS>(FSA_STS_SUCCESS);
}

FSA_NODISCARD FSA_STATUS RunOperation(FSAAPI_CONTEXT* ctx, FSA_DISK_SET* set, FSA_DISKSET_OPERATION op, void* args) {
    if (op == FSA_DISKSET_NONE) return FSA_STS_DS_REMOTE;
    if (op > FSA_DISKSET_OFFLINE) return FSA_STS_DS_BAD_RECORD;
    if (set == nullptr) return FSA_STS_DS_BAD_RECORD;
    if (args == nullptr && op != FSA_DISKSET_ONLINE && op != FSA_DISKSET_OFFLINE) return FSA_STS_DS_BAD_RECORD;
    switch (op) {
    case FSA_DISKSET_CREATE: return Create(ctx, set, static_cast<FSA_DISKSET_CREATE_ARGS*>(args));
    case FSA_DISKSET_DELETE: return Delete(ctx, set, static_cast<FSA_DISKSET_DELETE_ARGS*>(args));
    case FSA_DISKSET_ADD: return Add(ctx, set, static_cast<FSA_DISKSET_ADD_ARGS*>(args));
    case FSA_DISKSET_REMOVE: return Remove(ctx, set, static_cast<FSA_DISKSET_REMOVE_ARGS*>(args));
    case FSA_DISKSET_TAKE_OWNERSHIP: return Take(ctx, set, static_cast<FSA_DISKSET_OWNERSHIP_ARGS*>(args));
    case FSA_DISKSET_FORCE_OWNERSHIP: return Force(ctx, set, static_cast<FSA_DISKSET_OWNERSHIP_ARGS*>(args));
    case FSA_DISKSET_RELEASE_OWNERSHIP: return Release(ctx, set, static_cast<FSA_DISKSET_OWNERSHIP_ARGS*>(args));
    case FSA_DISKSET_CHANGE_LABEL: return ChangeLabel(ctx, set, static_cast<FSA_DISKSET_CHANGE_LABEL_ARGS*>(args));
    case FSA_DISKSET_CHANGE_SPARE_POOL:
        return ChangeSparePool(ctx, set, static_cast<FSA_DISKSET_CHANGE_SPARE_POOL_ARGS*>(args));
    case FSA_DISKSET_RESOURCE_ONLINE:
        return ResourceOnline(ctx, set, static_cast<FSA_DISKSET_ONLINE_OFFLINE_ARGS*>(args));
    case FSA_DISKSET_RESOURCE_OFFLINE:
        return ResourceOffline(ctx, set, static_cast<FSA_DISKSET_ONLINE_OFFLINE_ARGS*>(args));
    case FSA_DISKSET_CHANGE_OS_MANAGED:
        return ChangeOsManaged(ctx, set, static_cast<FSA_DISKSET_CHANGE_OS_MANAGED_ARGS*>(args));
    case FSA_DISKSET_ONLINE: return Online(ctx, set);
    case FSA_DISKSET_OFFLINE: return Offline(ctx, set);
    default: return FSA_STS_DS_BAD_RECORD;
    }
}

void ZeroUnusedSlots(FSA_STORAGE_DEVICE* drives, uint32_t count) {
    for (uint32_t i = count; i < FSA_DISKSET_MAX_DRIVES; ++i) drives[i] = FSA_STORAGE_DEVICE{};
}

// The disk-set event a change of attributes starts and finishes with.
FSA_NODISCARD FSA_STATUS SendDSEvent(FSAAPI_CONTEXT* ctx, uint32_t kind) {
    FSA_EVENT_DETAILS details{};
    details.word[8] = kind;
    details.word[9] = ctx->clustered[0].serial;
    AIF_SendEventToAllClients(ctx, 0x400000, &details);
    return FSA_STS_SUCCESS;
}

}  // namespace

FSA_STATUS DS_CheckDiskSetName(FSAAPI_CONTEXT* ctx, const char* name) {
    std::vector<FSA_DISK_SET> list(256);
    uint32_t count = 0;
    // A label is free only when the list could be read.
    const FSA_STATUS listed = DS_GetAllDiskSets(ctx, list.data(), static_cast<uint32_t>(list.size()), &count);
    if (listed != FSA_STS_SUCCESS) return listed;
    const std::string wanted(name, strnlen(name, FSA_DISKSET_LABEL));
    bool any = false;
    for (uint32_t i = 0; i < count; ++i) {
        FSA_DISK_SET_INFO info;
        FSA_STATUS st = DS_GetDiskSetInfo(ctx, &list[i], &info);
        if (st != FSA_STS_SUCCESS) return st;
        if (info.number == 0) continue;
        any = true;
        if (Label32(info.label) == wanted) return FSA_STS_DS_DUPLICATE_LABEL;
    }
    (void)any;
    return FSA_STS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Exported entry points

FSA_STATUS FsaDiskSet(void* handle, FSA_DISK_SET* set, FSA_DISKSET_OPERATION operation, void* args) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::ChangeOrCluster, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return FSA_STS_DS_REMOTE;
        CT_InvalidateCache(ctx);
        if (args != nullptr) {
            switch (operation) {
            case FSA_DISKSET_CREATE: {
                auto* a = static_cast<FSA_DISKSET_CREATE_ARGS*>(args);
                if (a->count <= FSA_DISKSET_MAX_DRIVES) {
                    ZeroUnusedSlots(a->drives, a->count);
                    SCSI_ThrowIfAnyAddressPastField(a->drives, a->count);
                }
                break;
            }
            case FSA_DISKSET_ADD: {
                auto* a = static_cast<FSA_DISKSET_ADD_ARGS*>(args);
                if (a->count <= FSA_DISKSET_MAX_DRIVES) {
                    ZeroUnusedSlots(a->drives, a->count);
                    SCSI_ThrowIfAnyAddressPastField(a->drives, a->count);
                }
                break;
            }
            case FSA_DISKSET_REMOVE: {
                auto* a = static_cast<FSA_DISKSET_REMOVE_ARGS*>(args);
                if (a->count <= FSA_DISKSET_MAX_DRIVES) {
                    ZeroUnusedSlots(a->drives, a->count);
                    SCSI_ThrowIfAnyAddressPastField(a->drives, a->count);
                }
                break;
            }
            case FSA_DISKSET_RELEASE_OWNERSHIP: static_cast<FSA_DISKSET_OWNERSHIP_ARGS*>(args)->onPartner = 0; break;
            default: break;
            }
        }
        FSA_STATUS st = RunOperation(ctx, set, operation, args);
        CT_InvalidateCache(ctx);
        return st;
    });
}

FSA_STATUS FsaDiskSetRescan(void* handle, uint32_t kind) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::ChangeOrCluster,
                                     [&](FSAAPI_CONTEXT* ctx) { return DS_Rescan(ctx, kind); });
}

FSA_STATUS FsaSetDiskSetParameters(void* handle, const FSA_DISK_SET* set, const char* label, uint32_t flags) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::ChangeOrCluster, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (label == nullptr && flags == 0) return FSA_STS_SUCCESS;
        if (flags == 3) return FSA_STS_DS_BAD_RECORD;
        if (set == nullptr) return FSA_STS_DS_BAD_RECORD;
        SetRecord r;
        if (const FSA_STATUS read = Read(ctx, set, r); read != FSA_STS_SUCCESS) return read;
        if (r.State() & ds::STATE_MIXED) return FSA_STS_DS_MIXED;
        if (r.Private() || r.Owner() == DS_OwnerId(ctx)) {
            // Without a label the record carries none, and the adapter keeps
            // the one it has.
            const std::string text = label != nullptr ? Label32(label) : std::string();
            const Unconfirmed u = ChangeOf("the label and attributes", set, ParameterCommands(set, text, flags & 3));
            return SetAttributes(ctx, set, r, text.c_str(), flags & 3, u);
        }
        if (r.Owner() != 0 && r.Owner() == DS_PartnerOwnerId(ctx))
            return PartnerContext(ctx) == nullptr ? static_cast<FSA_STATUS>(FSA_STS_INVALID_HANDLE)
                                                  : static_cast<FSA_STATUS>(FSA_STS_DS_REMOTE);
        return 2;
    });
}

namespace {

// The changes of FsaDiskSetSetAttributes between its start and finish
// events: ownership, parameters, then attach or detach, as wanted.
FSA_NODISCARD FSA_STATUS ChangeAttributes(FSAAPI_CONTEXT* ctx, FSA_DISK_SET& copy, const FSA_DISK_SET_INFO& current,
                                          const FSA_DISK_SET_INFO& wanted, uint32_t unconditional) {
    const uint32_t who = static_cast<uint32_t>(wanted.owner);
    uint64_t wantedOwner;
    if (who == 0) wantedOwner = DS_OwnerId(ctx);
    else if (who == 1) {
        wantedOwner = DS_PartnerOwnerId(ctx);
        if (wantedOwner == 0) return 2;
    } else if (who == 2) wantedOwner = 0;
    else return FSA_STS_DS_NOT_OWNER;

    const bool ownership = wantedOwner != current.owner;
    const std::string oldLabel = Label32(current.label), newLabel = Label32(wanted.label);
    const bool labelChange = !newLabel.empty() && newLabel != oldLabel;
    FSA_STATUS duplicate = FSA_STS_SUCCESS;
    if (labelChange && DS_CheckDiskSetName(ctx, newLabel.c_str()) == FSA_STS_DS_DUPLICATE_LABEL)
        duplicate = FSA_STS_DS_DUPLICATE_LABEL;
    const bool writeLabel = labelChange && duplicate == FSA_STS_SUCCESS;
    const bool hostChange = (wanted.hostManaged != 0) != (current.hostManaged != 0);
    const bool spareChange = (wanted.sparePool != 0) != (current.sparePool != 0);
    const bool attach = wanted.attached == 2 && current.attached != 2;
    const bool detach = wanted.attached == 1 && current.attached == 2;
    if (current.hostManaged && wanted.hostManaged && current.channelKind != 2 && !unconditional)
        return FSA_STS_DS_HOST_MANAGED;
    if (wanted.sparePool && wanted.hostManaged) return FSA_STS_DS_BAD_RECORD;
    const uint32_t flags = (wanted.sparePool ? 1u : 0u) | (wanted.hostManaged ? 2u : 0u);
    // What finishes each step and those after it, for a step not known to
    // be made.
    const std::string words = SetWords(&copy);
    const bool parameters = writeLabel || hostChange || spareChange;
    const std::string parameterCommands = parameters ? ParameterCommands(&copy, writeLabel ? newLabel : "", flags) : "";
    const std::string release = "\"disk_set releaseownership /unconditional " + words + "\" releases it";
    const std::string take = "\"disk_set takeownership /unconditional " + words + "\" takes it";
    std::string owning;
    if (!ownership) owning = "";
    else if (wantedOwner == 0) owning = release;
    else if (current.owner == 0) owning = take;
    else if (current.owner == DS_OwnerId(ctx) || current.owner == DS_PartnerOwnerId(ctx)) owning = Then(release, take);
    else owning = "\"disk_set forceownership /unconditional " + words + "\" takes it";
    const std::string attaching = attach   ? "\"disk_set attach /unconditional " + words + "\" attaches it"
                                  : detach ? "\"disk_set detach /unconditional " + words + "\" detaches it"
                                           : "";
    auto join = [](const std::string& first, const std::string& next) { return first.empty() ? next : Then(first, next); };
    bool parametersDone = false;
    auto writeParameters = [&](const std::string& rest) -> FSA_STATUS {
        if (!parameters) return FSA_STS_SUCCESS;
        SetRecord r;
        if (Read(ctx, &copy, r) != FSA_STS_SUCCESS) return FSA_STS_DS_FAILED;
        const std::string text = writeLabel ? newLabel : oldLabel;
        const Unconfirmed u = ChangeOf("the label and attributes", &copy, join(parameterCommands, rest));
        return SetAttributes(ctx, &copy, r, text.c_str(), flags, u) == FSA_STS_SUCCESS
                   ? static_cast<FSA_STATUS>(FSA_STS_SUCCESS)
                   : static_cast<FSA_STATUS>(FSA_STS_DS_FAILED);
    };
    if (ownership) {
        if (current.attached == 2) {
            FSA_DISKSET_ONLINE_OFFLINE_ARGS off{1};
            Unconfirmed detached = DetachUnconfirmed(&copy, "/unconditional ");
            detached.then = join(detached.then, join(parameterCommands, join(owning, attaching)));
            if (ResourceOffline(ctx, &copy, &off, &detached) != FSA_STS_SUCCESS) return FSA_STS_DS_ATTACHED;
        }
        if (wantedOwner == 0 || current.owner == DS_OwnerId(ctx)) {
            FSA_STATUS st = writeParameters(join(owning, attaching));
            parametersDone = true;
            if (st != FSA_STS_SUCCESS && wantedOwner == 0) return st;
        }
        const std::string rest = join(parametersDone ? "" : parameterCommands, attaching);
        FSA_DISKSET_OWNERSHIP_ARGS own{0, 1, 0};
        FSA_STATUS st;
        if (wantedOwner == 0) st = Release(ctx, &copy, &own, rest);
        else if (current.owner == 0) st = Take(ctx, &copy, &own, rest);
        else if (current.owner == DS_OwnerId(ctx) || current.owner == DS_PartnerOwnerId(ctx)) {
            st = Release(ctx, &copy, &own, join(take, rest));
            if (st == FSA_STS_SUCCESS) st = Take(ctx, &copy, &own, rest);
        } else st = Force(ctx, &copy, &own, rest);
        if (st != FSA_STS_SUCCESS) return st;
    }
    if (!parametersDone) {
        FSA_STATUS st = writeParameters(attaching);
        if (st != FSA_STS_SUCCESS) return st;
    }
    FSA_DISKSET_ONLINE_OFFLINE_ARGS uncond{1};
    if (attach) {
        FSA_STATUS st = ResourceOnline(ctx, &copy, &uncond);
        if (st != FSA_STS_SUCCESS) return st;
    } else if (detach) {
        FSA_STATUS st = ResourceOffline(ctx, &copy, &uncond);
        if (st != FSA_STS_SUCCESS) return st;
    }
    return duplicate;
}

}  // namespace

FSA_STATUS FsaDiskSetSetAttributes(void* handle, const FSA_DISK_SET* set, const FSA_DISK_SET_INFO* wanted,
                                   uint32_t unconditional) {
    if (set == nullptr) return FSA_STS_DS_BAD_RECORD;
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::ChangeOrCluster, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return FSA_STS_DS_REMOTE;
        if (wanted == nullptr) return FSA_STS_DS_BAD_RECORD;
        CT_InvalidateCache(ctx);
        FSA_DISK_SET_INFO current;
        FSA_DISK_SET copy = *set;
        if (DS_GetDiskSetInfo(ctx, &copy, &current) != FSA_STS_SUCCESS || current.number == 0)
            return FSA_STS_DS_BAD_RECORD;
        const bool events = current.channelKind != 2;
        // A failure to send the event is thrown; only 1 returns.
        if (events) (void)SendDSEvent(ctx, 13);
        // Every end after the start event sends the finish event, a step's
        // thrown failure (a part-done report among them) too: a listener
        // waits for it. The step's failure stays the result; a finish event
        // that cannot be sent is the result of a change that worked.
        const FSA_STATUS result = FsaCatchStatus([&] { return ChangeAttributes(ctx, copy, current, *wanted, unconditional); });
        const FSA_STATUS sent = events ? FsaCatchStatus([&] { return SendDSEvent(ctx, 14); }) : FSA_STS_SUCCESS;
        const bool changed = result == FSA_STS_SUCCESS || result == FSA_STS_DS_DUPLICATE_LABEL;
        return changed && sent != FSA_STS_SUCCESS ? sent : result;
    });
}

FSA_STATUS FsaGetNextDiskSetName(void* handle, uint32_t* length, char* text) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (length == nullptr || text == nullptr) return FSA_STS_DS_BAD_RECORD;
        char base[29] = {};
        unsigned room = sizeof base;
        // The compiled-in text fits base, and an overwrite keeps its stored
        // length; base is zeroed beforehand in any case.
        (void)FsaGetStringA(base, &room, 1238);
        base[sizeof base - 1] = '\0';
        const size_t baseLength = std::strlen(base);
        if (*length < baseLength + 3) return 5;
        for (int n = 1; n <= 64; ++n) {
            char name[40];
            std::snprintf(name, sizeof name, "%s%d", base, n);
            if (std::strlen(name) + 1 > *length) break;
            FSA_STATUS st = DS_CheckDiskSetName(ctx, name);
            if (st == FSA_STS_DS_DUPLICATE_LABEL) continue;
            if (st != FSA_STS_SUCCESS) return st;
            std::strcpy(text, name);
            *length = static_cast<uint32_t>(std::strlen(name));
            return FSA_STS_SUCCESS;
        }
        return FSA_STS_DS_CALLBACK_FAILURE;
    });
}

FSA_STATUS FsaCheckDupDiskSetName(void* handle, const char* name) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (name == nullptr) return FSA_STS_DS_BAD_RECORD;
        return DS_CheckDiskSetName(ctx, name);
    });
}

FSA_STATUS FsaSendAifDSStartEvent(void* handle) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) { return SendDSEvent(ctx, 13); });
}

FSA_STATUS FsaSendAifDSFinishEvent(void* handle) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) { return SendDSEvent(ctx, 14); });
}

namespace {
FSA_NODISCARD FSA_STATUS Arbitration(FSAAPI_CONTEXT* ctx, const FSA_DISK_SET* set, uint32_t operation, bool synchronous) {
    if (set == nullptr) return FSA_STS_DS_BAD_RECORD;
    uint8_t request[dsx::ARBITRATE_SIZE] = {};
    Set64(request, dsx::ArbNumber, set->number);
    Set64(request, dsx::ArbCreator, set->creator);
    Set32(request, dsx::ArbOperation, operation);
    if (synchronous) return DS_SendReceiveSynchFIB(ctx, CL_ARBITRATE, request, sizeof request, nullptr, 0);
    return DS_SendReceiveFIB(ctx, CL_ARBITRATE, request, sizeof request, nullptr, 0);
}
// Keep-alives go over the synchronous path.
const uint32_t keepalive_synchfib = 1;
}  // namespace

FSA_STATUS FsaArbitrate(void* handle, const FSA_DISK_SET* set) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::ChangeOrCluster,
                                     [&](FSAAPI_CONTEXT* ctx) { return Arbitration(ctx, set, 1, false); });
}

FSA_STATUS FsaRelease(void* handle, const FSA_DISK_SET* set) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::ChangeOrCluster,
                                     [&](FSAAPI_CONTEXT* ctx) { return Arbitration(ctx, set, 2, false); });
}

FSA_STATUS FsaKeepClaimAlive(void* handle, const FSA_DISK_SET* set) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    return FsaCatchStatus([&] { return Arbitration(ctx, set, 3, keepalive_synchfib != 0); });
}

namespace {
struct HOST_INFO_PASS {
    char hostName[64];
};

FSA_NODISCARD FSA_STATUS DS_SendHostInfoToAdapter(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data) {
    if (code != FSA_STS_SUCCESS || info == nullptr) return FSA_STS_SUCCESS;
    auto* pass = static_cast<HOST_INFO_PASS*>(data);
    void* handle = nullptr;
    if (FsaOpenAdapter2W(info->adapterName, nullptr, 5263, FSA_ACC_READ_ONLY, 0, nullptr, nullptr, &handle, nullptr) !=
        FSA_STS_SUCCESS)
        return FSA_STS_SUCCESS;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx != nullptr) {
        uint8_t request[dsx::HOST_INFO_SIZE] = {};
        const size_t length = strnlen(pass->hostName, 63);
        std::memcpy(request + dsx::HostName, pass->hostName, length);
        std::wcstombs(reinterpret_cast<char*>(request + dsx::AdapterName), info->adapterName, 63);
        // The host's name is a courtesy to the adapter; one that misses it goes on without.
        (void)DS_SendReceiveFIB(ctx, CL_HOST_INFO, request, static_cast<uint32_t>(sizeof request), nullptr, 0);
    }
    // An open made only for this message; nothing is left to report if its close fails.
    (void)FsaCloseAdapter(handle);
    return FSA_STS_SUCCESS;
}
}  // namespace

FSA_STATUS FsaSendHostInfoToAdapters() {
    HOST_INFO_PASS pass{};
    char host[64] = {};
    gethostname(host, 51);
    host[51] = '\0';
    // First every adapter forgets the host, then learns it again.
    // 3 only says no adapter was there to tell.
    (void)LocalEnumAdapters(1, &pass, DS_SendHostInfoToAdapter);
    faos_Sleep(3000);
    std::memcpy(pass.hostName, host, sizeof host);
    return LocalEnumAdapters(1, &pass, DS_SendHostInfoToAdapter) == FSA_STS_SUCCESS ? 1 : 0;
}
