// Failover spares: drives the adapter uses to rebuild a redundant container
// when one of its drives fails, assigned to one container or to every
// container (the adapter keeps the global ones under container 99); the
// adapter's automatic-failover switch; marking a drive's partitions dead.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/walk.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/drive_owner.h"
#include "fsa/services/failover_internal.h"
#include "fsa/unix/faos.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa_cache_nvram.h"
#include "fsa_errors.h"
#include "fsa_open.h"

namespace {

enum : FSA_STATUS {
    kStsBadFunction = 29,
    kStsMixedChannels = 429,
    kStsNotASpare = 553,
};

constexpr uint32_t kGlobalSpares = 99;
constexpr uint32_t kMaxDrives = 64;
constexpr uint32_t kNotListed = 0x80000000u;
constexpr uint64_t kStateMask = 0x4000;
constexpr uint32_t kFlagInUse = 0x80000000u;
enum : FSA_STATUS { kStsNoSuchPartition = 14, kStsPartitionInUse = 350 };

unsigned g_deadWaitMs = 5000;

// Marks the partitions of a drive dead (all of them when start and count
// are both 0, else the one with that start and length, in 512-byte blocks)
// and gives the adapter time to take in the change. The dead-partition
// layer of the container engine plugs in here when it lands.
void MarkPartitionsDead(FSAAPI_CONTEXT* ctx, uint32_t drive, uint32_t start, uint32_t count) {
    const bool all = start == 0 && count == 0;
    bool matched = false, skipped = false;
    {
        CtCacheScope cache(ctx);
        const FSA_PARTITION_CACHE_ELEMENT* e = cache.Elements();
        for (uint32_t i = 0; i < cache.Count(); ++i) {
            if (PceDrive(e[i]) != drive) continue;
            if (all ? e[i].state != PCE_BOTH : (PceStart(e[i]) != start || PceCount(e[i]) != count)) continue;
            if (PceWord(e[i], vyxct::par::Flags) & kFlagInUse) {
                if (!all) FsaThrowStatus(kStsPartitionInUse);
                skipped = true;
                continue;
            }
            matched = true;
            // The adapter's refusal is thrown; only success returns.
            (void)CT_SetDead(ctx, PceHalf(e[i], vyxct::par::FirstNumber), PceHalf(e[i], vyxct::par::Attribute));
        }
    }
    if (!all && !matched) FsaThrowStatus(kStsNoSuchPartition);
    faos_Sleep(g_deadWaitMs);
    if (skipped) FsaThrowStatus(kStsPartitionInUse);
}

#pragma pack(push, 1)
struct FailoverSlices {
    uint32_t count;
    uint32_t slice[64];
};
#pragma pack(pop)
static_assert(sizeof(FailoverSlices) == 260, "failover list is 260 bytes");

bool Changing(FSA_FAILOVER_FUNCTION f) {
    return f == FSA_FAILOVER_ASSIGN || f == FSA_FAILOVER_REMOVE || f == FSA_FAILOVER_ASSIGN_GLOBAL ||
           f == FSA_FAILOVER_REMOVE_GLOBAL;
}

FSA_STORAGE_DEVICE DriveOfSlice(FSAAPI_CONTEXT* ctx, uint32_t slice) {
    uint32_t usable = 0, word28 = 0, word4 = 0, drive = 0;
    CT_GetSliceInfo(ctx, slice, &usable, &word28, &word4, &drive);
    FSA_STORAGE_DEVICE out;
    SCSI_GetStandardID(ctx, &out, drive);
    return out;
}

bool SameDrive(const FSA_STORAGE_DEVICE& a, const FSA_STORAGE_DEVICE& b) {
    return a.scsi.bus == b.scsi.bus && a.scsi.target == b.scsi.target && a.scsi.lun == b.scsi.lun;
}

// The slice of a whole drive; the look-up reads it back as that drive's,
// so a slice of another drive never changes a spare list.
uint32_t SliceOfDrive(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE& drive) {
    return CT_GetSliceFromDriveHandle(ctx, SCSI_GetInternalID(ctx, &drive), 1, nullptr);
}

// The drives of a container's spare list (slices with bit 31 set are not
// spares of the container; in the global list bit 31 is cleared).
// With confirm, a list whose slices were looked up is read again: a list
// that changed meanwhile (a drive that left or came back renumbers the
// slices; a failover takes a spare off the list) is a mismatch that shows
// the change, so that no slice is taken for another drive's.
std::vector<FSA_STORAGE_DEVICE> ListedDrives(FSAAPI_CONTEXT* ctx, uint32_t uid, bool confirm = false) {
    FailoverSlices list;
    std::memset(&list, 0, sizeof list);
    // The adapter's refusal is thrown; only success returns.
    (void)CT_GetFailover(ctx, uid, reinterpret_cast<uint8_t*>(&list));
    std::vector<FSA_STORAGE_DEVICE> drives;
    // More spares than the list holds: the answer is not one to read on.
    if (list.count > kMaxDrives) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    const uint32_t n = list.count;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t slice = list.slice[i];
        if (uid == kGlobalSpares) slice &= ~kNotListed;
        else if (slice & kNotListed) continue;
        drives.push_back(DriveOfSlice(ctx, slice));
    }
    if (confirm && !drives.empty()) {
        FailoverSlices again;
        std::memset(&again, 0, sizeof again);
        (void)CT_GetFailover(ctx, uid, reinterpret_cast<uint8_t*>(&again));
        if (again.count > kMaxDrives) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
        if (again.count != list.count ||
            std::memcmp(again.slice, list.slice, sizeof list.slice[0] * std::min(n, kMaxDrives)) != 0)
            throw CtWalkMismatch{true};  // the list answered otherwise the second time
    }
    return drives;
}

// Whether the adapter's spare list of uid (99: the global one) names slice.
bool SliceListed(FSAAPI_CONTEXT* ctx, uint32_t uid, uint32_t slice) {
    FailoverSlices list;
    std::memset(&list, 0, sizeof list);
    // The adapter's refusal is thrown; only success returns.
    (void)CT_GetFailover(ctx, uid, reinterpret_cast<uint8_t*>(&list));
    if (list.count > kMaxDrives) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    for (uint32_t i = 0; i < list.count; ++i) {
        uint32_t listed = list.slice[i];
        if (uid == kGlobalSpares) listed &= ~kNotListed;
        else if (listed & kNotListed) continue;
        if (listed == slice) return true;
    }
    return false;
}

std::string SpareKind(uint32_t uid, int number, bool plural) {
    if (uid == kGlobalSpares) return plural ? "global failover spares" : "global failover spare";
    const std::string of = number < 0 ? "the container" : "container " + std::to_string(number);
    return (plural ? "failover spares of " : "failover spare of ") + of;
}

// One spare change (assign true: the slice is added to the list of uid,
// else cleared from it), read back when the answer is other than success.
CtStep SpareStep(FSAAPI_CONTEXT* ctx, uint32_t uid, bool assign, uint32_t slice) {
    return CT_RunStep(ctx,
        [&] {
            // The adapter's refusal is thrown; only success returns.
            if (assign) (void)CT_AssignFailover(ctx, uid, slice);
            else (void)CT_ClearFailover(ctx, uid, slice);
        },
        [&] { return SliceListed(ctx, uid, slice) == assign; });
}

// Drives as "(0,1,0)", "(0,1,0) and (0,2,0)", "(0,1,0), (0,2,0) and (0,3,0)".
std::string DriveNames(const FSA_STORAGE_DEVICE* drives, const std::vector<size_t>& which) {
    std::string names;
    for (size_t k = 0; k < which.size(); ++k)
        names += (k == 0 ? "" : k + 1 == which.size() ? " and " : ", ") + CT_DriveText(drives[which[k]]);
    return names;
}

// A part-done report that names commands, the listing that shows the spares
// when the commands do not fit.
[[noreturn]] void ThrowSpareReport(const std::vector<std::string>& whats, const std::string& commands,
                                   FSA_STATUS cause) {
    CT_ThrowFitted(whats, commands, whats.back() + "; \"container show failover\" shows the spares.", cause);
}

// Assigns (assign true) or clears the spare slices of drives in the list of
// uid (number: its container, -1 when not known). An answer other than
// success is read back: a list that shows the change means the adapter made
// it; one that cannot be read leaves the change unknown, reported with the
// listing that shows it. A drive whose assignment fails after others were
// assigned has theirs undone (a removal from the end of the list leaves it
// in its order). A removal that fails after others is not undone, as an
// assignment would put the spares back at the end of the list, out of the
// order the adapter takes them in: the report names the command that
// removes the rest. What is left is reported with the command that ends it.
// A drive whose change is not known is named in a removal of its own, for
// the case that the listing shows it a spare: a removal of a container's
// spares that names a drive that is none is refused as a whole, and one of
// the global spares leaves such a drive as it is.
void SpareChanges(FSAAPI_CONTEXT* ctx, uint32_t uid, int number, bool assign, const std::vector<uint32_t>& slices,
                  const FSA_STORAGE_DEVICE* drives) {
    std::vector<size_t> done;
    for (size_t i = 0; i < slices.size(); ++i) {
        const CtStep s = SpareStep(ctx, uid, assign, slices[i]);
        if (s.outcome == CtOutcome::Done) {
            done.push_back(i);
            continue;
        }
        const bool unknown = s.outcome == CtOutcome::Unknown;
        const std::string drive = CT_DriveText(drives[i]);
        const std::string change = assign ? "made a " + SpareKind(uid, number, false)
                                          : "removed from the " + SpareKind(uid, number, true);
        std::vector<size_t> left;
        if (assign) {
            for (auto j = done.rbegin(); j != done.rend(); ++j)
                if (SpareStep(ctx, uid, false, slices[*j]).outcome != CtOutcome::Done) left.insert(left.begin(), *j);
        } else {
            left = done;
        }
        if (left.empty() && s.outcome == CtOutcome::NotDone) FsaThrowStatus(s.failure);
        const bool named = uid == kGlobalSpares || number >= 0;
        const std::string remove =
            std::string("container remove ") + (uid == kGlobalSpares ? "global_failover" : "failover " + std::to_string(number));
        // The removal of the drive whose change is not known, for the case
        // that the listing shows it a spare.
        const std::string ifListed = "if \"container show failover\" lists drive " + drive + ", \"" + remove + " " +
                                     drive + "\" removes it";
        // The drives a removal certainly finds: an assignment's drives still
        // assigned; a removal's drives after the failed one (and the failed
        // one itself when it was not removed).
        std::vector<size_t> rest = left;
        if (!assign) {
            rest.clear();
            for (size_t k = unknown ? i + 1 : i; k < slices.size(); ++k) rest.push_back(k);
        }
        std::string args;
        for (size_t k : rest) args += " " + CT_DriveText(drives[k]);
        if (left.empty()) {
            const std::string what = "The controller did not confirm that drive " + drive + " was " + change +
                                     " and could not be asked";
            // One drive, or nothing else changed: the listing shows which.
            if (!named || (assign ? slices.size() == 1 : rest.empty()))
                CT_ThrowPartDone(what + "; \"container show failover\" shows it.", s.failure);
            // An assignment of several drives: the drives before it are
            // removed again, the later ones never assigned, and removing it
            // puts all back as it was (if it was not made one, the removal
            // leaves it as it is).
            if (assign)
                ThrowSpareReport({what + "; the other drives were not made spares"},
                                 "\"" + remove + " " + drive + "\" removes it", s.failure);
            // A removal: the drives after it are still spares.
            const std::string others = (rest.size() == 1 ? "drive " : "drives ") + DriveNames(drives, rest);
            ThrowSpareReport({what + "; " + others + (rest.size() == 1 ? " was" : " were") + " not removed",
                              "Drive " + drive + " may not have been " + change + ", and " + others +
                                  (rest.size() == 1 ? " was" : " were") + " not"},
                             "\"" + remove + args + "\" removes " + (rest.size() == 1 ? "it" : "them") + ", and " +
                                 ifListed,
                             s.failure);
        }
        const bool one = left.size() == 1;
        const std::string what = std::string(one ? "Drive " : "Drives ") + DriveNames(drives, left) +
                                 (one ? " was " : " were ") +
                                 (assign ? "made " + std::string(one ? "a " : "") + SpareKind(uid, number, !one)
                                         : "removed from the " + SpareKind(uid, number, true)) +
                                 ", but drive " + drive + (unknown ? " may not have been" : " was not");
        if (!named) CT_ThrowPartDone(what + "; \"container show failover\" shows the spares.", s.failure);
        std::string commands;
        if (!rest.empty())
            commands = "\"" + remove + args + "\" " +
                       (assign ? (one ? "removes it" : "removes them")
                               : rest.size() == 1 && !unknown ? "removes it" : "removes the rest");
        if (unknown) commands += (commands.empty() ? "" : ", and ") + ifListed;
        ThrowSpareReport({what}, commands, s.failure);
    }
}

FSA_NODISCARD FSA_STATUS SpacesByUid(FSAAPI_CONTEXT* ctx, uint32_t uid, FSA_FAILOVER_FUNCTION function, uint32_t* count,
                       FSA_STORAGE_DEVICE* drives, int number = -1) {
    if (count == nullptr || (drives == nullptr && *count != 0)) return FSA_STS_NULL_ARGUMENT;
    std::vector<uint32_t> slices;
    if (Changing(function)) {
        if (!FsaAccessAllowed(FsaAccessSet::Change, ctx->access)) return FSA_STS_ACCESS_DENIED_WRITE;
        const uint32_t n = std::min(*count, kMaxDrives);
        // A spare is written when it takes a failed member's place: a drive
        // another node owns is refused before any spare changes.
        if (function == FSA_FAILOVER_ASSIGN || function == FSA_FAILOVER_ASSIGN_GLOBAL)
            for (uint32_t i = 0; i < n; ++i) DS_ThrowIfDriveNotWrittenHere(ctx, drives[i]);
        for (uint32_t i = 0; i < n; ++i) slices.push_back(SliceOfDrive(ctx, drives[i]));
    }
    if (function > FSA_FAILOVER_LIST_GLOBAL) return kStsBadFunction;
    switch (function) {
    case FSA_FAILOVER_ASSIGN:
    case FSA_FAILOVER_ASSIGN_GLOBAL:
        SpareChanges(ctx, function == FSA_FAILOVER_ASSIGN ? uid : kGlobalSpares, number, true, slices, drives);
        return FSA_STS_SUCCESS;
    case FSA_FAILOVER_REMOVE: {
        const std::vector<FSA_STORAGE_DEVICE> listed = ListedDrives(ctx, uid);
        for (uint32_t i = 0; i < slices.size(); ++i) {
            bool found = false;
            for (const FSA_STORAGE_DEVICE& d : listed) found = found || SameDrive(d, drives[i]);
            if (!found) return kStsNotASpare;
        }
        SpareChanges(ctx, uid, number, false, slices, drives);
        return FSA_STS_SUCCESS;
    }
    case FSA_FAILOVER_REMOVE_GLOBAL:
        SpareChanges(ctx, kGlobalSpares, number, false, slices, drives);
        return FSA_STS_SUCCESS;
    default: {
        const std::vector<FSA_STORAGE_DEVICE> listed =
            CT_Walk(ctx, [&](int) { return ListedDrives(ctx, function == FSA_FAILOVER_LIST ? uid : kGlobalSpares, true); });
        const uint32_t room = *count;
        *count = static_cast<uint32_t>(listed.size());
        if (listed.size() <= room && drives != nullptr)
            std::copy(listed.begin(), listed.end(), drives);
        return FSA_STS_SUCCESS;
    }
    }
}

}  // namespace

FSA_STATUS FsaFailoverSpaceByUniqueCtrID(void* handle, uint32_t uid, FSA_FAILOVER_FUNCTION function, uint32_t* count,
                                         FSA_STORAGE_DEVICE* drives) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE)
            return NetworkFailoverSpaceByUniqueCtrID(ctx, uid, function, count, drives);
        if (Changing(function) && count != nullptr) SCSI_ThrowIfAnyAddressPastField(drives, *count);
        return SpacesByUid(ctx, uid, function, count, drives);
    });
}

FSA_STATUS FsaFailoverSpace(void* handle, const tag_FSA_CONTAINER* container, FSA_FAILOVER_FUNCTION function,
                            uint32_t* count, FSA_STORAGE_DEVICE* drives) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        // The count is read (and written) by every function; a change needs
        // the drives it names. A list may be asked for its count alone.
        if (count == nullptr || (Changing(function) && drives == nullptr && *count != 0))
            return FSA_STS_NULL_ARGUMENT;
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) {
            if (!Changing(function) && drives != nullptr) std::memset(drives, 0, *count * sizeof *drives);
            return NetworkFailoverSpace(ctx, container, function, count, drives);
        }
        if (Changing(function) && count != nullptr) SCSI_ThrowIfAnyAddressPastField(drives, *count);
        uint32_t uid = 0;
        if (container != nullptr) {
            if (CTR_GET_RELEVANT_HANDLE(ctx, container) != 0) FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS);
            PCK_ThrowIfContainerIs(ctx, CT_GetInternalID(container), kStateMask);
            void* owner = nullptr;
            FSA_STATUS st = FsaGetHandleFromSerial(handle, container->serial, &owner);
            if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
            st = CT_GetContainerSerialNumber(owner, CT_GetInternalID(container), &uid);
            if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        }
        const uint32_t given = std::min(*count, kMaxDrives);
        if (!Changing(function)) {
            uint32_t localCount = given;
            std::vector<FSA_STORAGE_DEVICE> local(std::max<uint32_t>(given, 1));
            FSA_STATUS st = SpacesByUid(ctx, uid, function, &localCount, local.data());
            if (st != FSA_STS_SUCCESS) return st;
            if (ctx->partnerHandle != 0) return FSA_STS_NOT_IMPLEMENTED;  // the partner's list: remote layer
            *count = localCount;
            if (localCount <= given && drives != nullptr)
                std::copy(local.begin(), local.begin() + localCount, drives);
            return FSA_STS_SUCCESS;
        }
        std::vector<FSA_STORAGE_DEVICE> local, partner;
        const uint64_t own = DS_OwnerIdOf(ctx);
        for (uint32_t i = 0; i < given; ++i) {
            FSA_DISK_SET_INFO info;
            uint32_t kind = 0;
            const FSA_STATUS st = DS_GetDriveInfo(ctx, SCSI_GetInternalID(ctx, &drives[i]), &info, &kind);
            // A drive whose disk set could not be read belongs to no one yet.
            if (st != FSA_STS_SUCCESS && st != FSA_STS_DS_NOT_IN_SET) FsaThrowStatus(st);
            if (kind == 3) FsaThrowStatus(kStsMixedChannels);
            // A drive assigned as a spare is one the adapter may write: a
            // drive of a set another node owns is refused, every drive
            // before any is assigned.
            if (function == FSA_FAILOVER_ASSIGN || function == FSA_FAILOVER_ASSIGN_GLOBAL) {
                (DS_DriveWriter(ctx, drives[i]) == DsDriveWriter::Partner ? partner : local).push_back(drives[i]);
                continue;
            }
            // A drive on a private channel, or in no disk set, is this adapter's.
            if (st != FSA_STS_SUCCESS || info.channelKind != 1 || info.owner == own) local.push_back(drives[i]);
            else if (ctx->partnerHandle != 0) partner.push_back(drives[i]);
        }
        FSA_STATUS st = FSA_STS_SUCCESS;
        if (!local.empty()) {
            uint32_t n = static_cast<uint32_t>(local.size());
            st = SpacesByUid(ctx, uid, function, &n, local.data(),
                             container != nullptr ? static_cast<int>(container->id) : -1);
        }
        if (!partner.empty()) st = FSA_STS_NOT_IMPLEMENTED;  // the partner's drives: remote layer
        return st;
    });
}

FSA_STATUS FsaSetAutomaticFailover(void* handle, uint32_t on) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        // A setting answered otherwise is read back: the adapter's setting
        // says whether it took it. Setting it again sets it either way.
        CT_ChangeStep(
            ctx, on != 0 ? "turning automatic failover on" : "turning automatic failover off",
            [&] { CT_UseAutoFailover(ctx, on); },
            [&] {
                uint32_t now = 0;
                CT_GetAutoFailover(ctx, &now);
                return (now != 0) == (on != 0);
            },
            std::string(" \"controller set automatic_failover /failover_enabled=") + (on != 0 ? "TRUE" : "FALSE") +
                "\" sets it.",
            "\"controller show automatic_failover\" shows it.");
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaSetAutomaticFailoverEx(void* handle, unsigned index, uint32_t on) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE && index != 0)
            return NetworkSetAutomaticFailoverEx(ctx, index, on);
        void* indexed = nullptr;
        FSA_STATUS st = FsaGetHandleFromIndex(handle, index, &indexed);
        if (st != FSA_STS_SUCCESS) return st;
        return FsaSetAutomaticFailover(indexed, on);
    });
}

FSA_STATUS FsaGetAutomaticFailover(void* handle, uint32_t* on) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (on == nullptr) return FSA_STS_NULL_ARGUMENT;
        CT_GetAutoFailover(ctx, on);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaGetAutomaticFailoverEx(void* handle, unsigned index, uint32_t* on) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT*) -> FSA_STATUS {
        void* indexed = nullptr;
        FSA_STATUS st = FsaGetHandleFromIndex(handle, index, &indexed);
        if (st != FSA_STS_SUCCESS) return st;
        return FsaGetAutomaticFailover(indexed, on);
    });
}

void FsaSetFailPartitionWaitForTest(unsigned ms) { g_deadWaitMs = ms == 0 ? 5000 : ms; }

FSA_STATUS FsaFailPartition(void* handle, uint32_t, const FSA_STORAGE_DEVICE_SPACE* space) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (space == nullptr) return FSA_STS_NULL_ARGUMENT;
        // Start and size travel as 32-bit block counts: a value they cannot
        // carry is refused, never cut to another place on the drive.
        if (space->start / 512 > 0xFFFFFFFFull) return FSA_STS_OFFSET_BEYOND_WORD;
        if (space->size / 512 > 0xFFFFFFFFull) return FSA_STS_SIZE_BEYOND_WORD;
        // Marking partitions dead writes the drive's table: a drive another
        // node owns is refused first.
        DS_ThrowIfDriveNotWrittenHere(ctx, space->device);
        const uint32_t drive = SCSI_GetInternalID(ctx, &space->device);
        MarkPartitionsDead(ctx, drive, static_cast<uint32_t>(space->start / 512), static_cast<uint32_t>(space->size / 512));
        return FSA_STS_SUCCESS;
    });
}
