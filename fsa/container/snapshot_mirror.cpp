// Snapshots, the older mirror calls, the per-piece size of a container, the
// adapter-wide container verify task, the unconfigured snapshot space and
// the adapter's soft-error reporting.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "fsa/container/create_records.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/ctr_info.h"
#include "fsa/container/ctr_ops_entry.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/core/absent.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/scsi_port.h"
#include "fsa_cache_nvram.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/host_containers.h"
#include "fsa_tasks.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

constexpr uint32_t kMinBackingBlocks = 20480;
constexpr uint32_t kSnapshotInfoSize = 68;
constexpr FSA_STATUS kBadOperation = 92;
constexpr FSA_STATUS kBadChunk = 26;
constexpr FSA_STATUS kNotSupported = 31;

bool SnapshotChange(uint32_t op) { return op == 0 || op == 1 || op == 2 || op == 5 || op == 6 || op == 7; }
bool ChangeAccess(uint32_t access) { return access == 1 || access == 3 || access == 4 || access == 5 || access == 6; }

uint32_t DefaultChunk(uint64_t blocks) {
    if (blocks > 268435456ull) return 128;
    if (blocks > 33554432ull) return 64;
    if (blocks <= 8388608ull) return 16;
    return 32;
}

uint64_t BackingNeeded(uint64_t blocks, uint32_t chunk) {
    return blocks + (((blocks / chunk + 7) / 8) + 511) / 512 + 8;
}

void Put64(FSA_SNAPSHOT_INFO* info, unsigned word, uint64_t v) {
    info->word[word] = static_cast<uint32_t>(v);
    info->word[word + 1] = static_cast<uint32_t>(v >> 32);
}

FSA_NODISCARD FSA_STATUS SnapshotSize(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* source, FSA_SNAPSHOT_INFO* info,
                        unsigned chunkBytes) {
    const uint32_t chunk = chunkBytes / 512;
    if (chunk == 0) return kBadChunk;
    if (source == nullptr || info == nullptr) return FSA_STS_NULL_ARGUMENT;
    const uint64_t blocks = CT_GetContainerSize(ctx, CT_GetInternalID(source)) / 512;
    std::memset(info, 0, sizeof *info);
    Put64(info, 0, uint64_t{kMinBackingBlocks} * 512);
    Put64(info, 2, BackingNeeded(blocks, chunk) * 512);
    info->word[4] = DefaultChunk(blocks) * 512;
    return FSA_STS_SUCCESS;
}

FSA_NODISCARD FSA_STATUS SnapshotInfo(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* source, FSA_SNAPSHOT_INFO* info) {
    if (source == nullptr || info == nullptr) return FSA_STS_NULL_ARGUMENT;
    const uint32_t id = CT_GetInternalID(source);
    PCK_ThrowIfContainerIs(ctx, id, 0x8000);
    uint8_t raw[kSnapshotInfoSize] = {};
    CT_GetSnapshotInfo(ctx, id, raw);
    auto r = [&](unsigned i) { return Get32(raw, 4 * i); };
    if (r(1) == 0) return 218;
    std::memset(info, 0, sizeof *info);
    info->word[0] = r(2);
    // A snapshot without backing space (r3 0) has used none of it.
    info->word[1] = r(3) == 0 ? 0 : static_cast<uint32_t>(uint64_t{r(4)} * 1000 / r(3));
    info->word[2] = r(6) + r(7) + r(8);
    info->word[3] = r(9);
    info->word[4] = r(10) + r(11);
    for (unsigned i = 0; i < 5; ++i) info->word[5 + i] = r(12 + i);
    return FSA_STS_SUCCESS;
}

// True when the adapter describes the source as a snapshotted source: a
// snapshot request it answered with another status made the pair, and the
// backing it moved is the snapshot's data now.
bool SnapshotMade(FSAAPI_CONTEXT* ctx, uint32_t source) {
    uint8_t d[CTTYPE_SIZE];
    uint32_t kind = 0;
    return CT_DescribedNow(ctx, source, d, &kind) && kind == CTT_SNAPSHOT_SOURCE;
}

// Creation: the checks, then the backing container goes to a hidden number
// for the copy-on-write request. This host has no such request: it is
// refused before anything moves. Without a host driver the adapter makes
// the snapshot itself.
FSA_NODISCARD FSA_STATUS SnapshotCreate(FSAAPI_CONTEXT* ctx, uint32_t op, const tag_FSA_CONTAINER* source,
                          const tag_FSA_CONTAINER* backing, FSA_SNAPSHOT_INFO* info, unsigned chunkBytes) {
    if (!(ctx->generalInfo.FeatureFlags & FSA_FEATURE_SNAPSHOT)) return 472;
    if (source == nullptr || backing == nullptr) return FSA_STS_NULL_ARGUMENT;
    const uint32_t s = CT_GetInternalID(source), b = CT_GetInternalID(backing);
    PCK_ThrowIfContainerIs(ctx, s, 0xd00800000ull);
    PCK_ThrowIfContainerIs(ctx, b, 0xd00800000ull);
    if (source->serial != backing->serial) return 509;
    FSA_DISK_SET_INFO ds1 = {}, ds2 = {};
    CT_GetCtrDiskSetInfo(ctx, s, &ds1);
    CT_GetCtrDiskSetInfo(ctx, b, &ds2);
    if (std::memcmp(&ds1, &ds2, 16) != 0) return 509;
    PCK_ThrowIfContainerIs(ctx, s, 0x40004450);
    PCK_ThrowIfContainerIs(ctx, b, 0x40004450);
    // Copy-on-write needs the write cache's battery in its normal state.
    FSA_NVRAM_INFO nvram;
    std::memset(&nvram, 0, sizeof nvram);
    // A status that could not be read is that failure, not a battery that
    // is not ready.
    const FSA_STATUS nvramRead = FsaNvram(FsaHandlePointer(ctx->handle), FSA_NVRAM_STATUS, &nvram);
    if (nvramRead != FSA_STS_SUCCESS) return nvramRead;
    if (nvram.Battery != 3) return 525;
    const uint32_t chunk = chunkBytes / 512;
    const uint64_t blocks = CT_GetContainerSize(ctx, s) / 512;
    if (chunk < DefaultChunk(blocks)) return 245;
    const bool small = op == 1 || op == 7;
    const uint64_t backingBlocks = CT_GetContainerSize(ctx, b) / 512;
    if (backingBlocks < (small ? uint64_t{kMinBackingBlocks} : BackingNeeded(blocks, chunk))) return 189;
    if (CT_GetNextFreeContainer(ctx, 1, 1) < ctx->generalInfo.MaxAccessibleContainers) return 388;
    // The host's copy-on-write request is refused on this host every time:
    // refused before the backing container is moved.
    if (!PCK_HasNoHostDriver(ctx)) return kNotSupported;
    HostBrackets host(ctx);
    host.BeginRemoval(b, 0, 0);
    const uint32_t hidden = CT_GetNextFreeContainer(ctx, 1, 1);
    CtHiddenMoves moved(ctx);
    moved.Move(b, hidden);
    {
        // The adapter's own snapshot: the source, the backing's number and
        // the hidden number that holds the backing now.
        const CtStep made = CT_RunStep(ctx, [&] { CT_MakeSnapshot(ctx, s, b, hidden, chunk, small ? 1 : 0, 0); },
                                       [&] { return SnapshotMade(ctx, s); });
        if (made.outcome == CtOutcome::NotDone) moved.UndoAndThrow(made.failure);
        if (made.outcome == CtOutcome::Unknown)
            moved.UndoAndThrow(made.failure, "The controller did not confirm the snapshot of container " +
                                                 std::to_string(s) + " and could not be asked.");
        host.CompleteAll(1);
        if (info != nullptr) {
            // The pair the source's new description names.
            uint8_t d[CTTYPE_SIZE];
            uint32_t kind = 0;
            std::memset(info, 0, sizeof *info);
            if (CT_GetContainer(ctx, s, d, &kind) && kind == CTT_SNAPSHOT_SOURCE) {
                CT_GetStandardID(ctx, reinterpret_cast<tag_FSA_CONTAINER*>(&info->word[0]),
                                 Get32(d, cttype::snapsource::Self));
                CT_GetStandardID(ctx, reinterpret_cast<tag_FSA_CONTAINER*>(&info->word[3]),
                                 Get32(d, cttype::snapsource::Snapshot));
            }
        }
        return FSA_STS_SUCCESS;
    }
}

}  // namespace

void CT_SnapshotRemove(FSAAPI_CONTEXT* ctx, uint32_t op, const tag_FSA_CONTAINER* container, const std::string& then) {
    const uint32_t id = CT_GetInternalID(container);
    PCK_ThrowIfContainerIs(ctx, id, op == FSA_SNAP_REMOVE ? 0x8040 : 0x8000);
    uint8_t d[CTTYPE_SIZE];
    uint32_t kind = 0;
    if (!CT_GetContainer(ctx, id, d, &kind)) FsaThrowStatus(11);
    // The pair's descriptions name the source, the snapshot, the number that
    // holds the backing container now and the number it had before. The
    // source's description names the snapshot, whose description says where
    // the backing is.
    const uint32_t backing = Get32(d, cttype::SnapBackingSlot(kind));
    uint32_t source = id;
    if (kind == CTT_SNAPSHOT_SOURCE) {
        if (!CT_GetContainer(ctx, Get32(d, cttype::snapsource::Snapshot), d, &kind) || kind != CTT_SNAPSHOT)
            FsaThrowStatus(11);
    } else if (kind == CTT_SNAPSHOT) {
        source = Get32(d, cttype::snapshot::Partner);
    } else {
        // The check above found a snapshot or its source: a description of
        // another kind is not the answer to this read, and its fields would
        // name containers to move and clear that are no part of the pair.
        FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    }
    const uint32_t hidden = Get32(d, cttype::snapshot::Data);
    PCK_ThrowIfContainerIs(ctx, source, 0x40000000);
    PCK_ThrowIfContainerIs(ctx, hidden, 0x40000000);
    HostBrackets host(ctx);
    if (op == FSA_SNAP_REMOVE_FORCED) {
        if (FsaCatchStatus([&] { host.BeginRemoval(backing, 0, 0); }) != FSA_STS_SUCCESS) host.BeginRemoval(backing, 0, 1);
    } else {
        host.BeginRemoval(backing, 0, 0);
    }
    // A removal answered otherwise is read back: the adapter that removed
    // the snapshot no longer describes the source as snapshotted. One that
    // cannot be read back names the move that brings the backing container
    // back from its hidden number, for the case that the snapshot is gone:
    // while it stays, the snapshot holds the number and the move is refused.
    const std::string moveBack =
        hidden == backing ? std::string()
                          : " If the snapshot is gone, \"container move " + std::to_string(hidden) + " " +
                                std::to_string(backing) + "\" puts its backing back.";
    CT_ChangeStep(ctx, "the removal of the snapshot of container " + std::to_string(source),
                  [&] { CT_RemoveSnapshot(ctx, id); },
                  [&] {
                      uint8_t now[CTTYPE_SIZE];
                      uint32_t nowKind = 0;
                      return !CT_DescribedNow(ctx, source, now, &nowKind) || nowKind != CTT_SNAPSHOT_SOURCE;
                  },
                  moveBack + then);
    // The snapshot is gone from here on: a later step that fails says so.
    const std::string removed = "The snapshot of container " + std::to_string(source) + " was removed, but ";
    if (hidden != backing) {
        const CtStep back = CT_MoveStep(ctx, hidden, backing);
        if (back.outcome != CtOutcome::Done) {
            host.CompleteAll(1);
            CT_ThrowPartDone(removed + "its backing container could not be moved back from hidden number " +
                             std::to_string(hidden) + " to " + std::to_string(backing) + ": \"container move " +
                             std::to_string(hidden) + " " + std::to_string(backing) + "\" moves it." + then,
                             back.failure);
        }
    }
    const FSA_STATUS cleared = FsaCatchStatus([&] { CT_ClearFileSystem(ctx, backing, 1); });
    // The backing container stays: its host disk is not withdrawn.
    host.CompleteAll(1);
    if (cleared != FSA_STS_SUCCESS)
        CT_ThrowPartDone(removed + "the file-system area of its backing container " + std::to_string(backing) +
                         " could not be cleared; the container keeps the snapshot's old data." + then,
                         cleared);
}

FSA_STATUS FsaSnapshot(void* handle, FSA_SNAPSHOT_OPERATION operation, const tag_FSA_CONTAINER* source,
                       const tag_FSA_CONTAINER* backing, FSA_SNAPSHOT_INFO* info, unsigned chunkBytes) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (SnapshotChange(operation) && !ChangeAccess(ctx->access)) return FSA_STS_ACCESS_DENIED_WRITE;
        if (ctx->connectionType == FSA_CONNECTION_REMOTE)
            return NetworkSnapshot(ctx, operation, source, backing, info, chunkBytes);
        if (source != nullptr)
            if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, source))
                return FsaSnapshot(FsaHandlePointer(partner), operation, source, backing, info, chunkBytes);
        switch (operation) {
        case FSA_SNAP_CREATE:
        case FSA_SNAP_CREATE_SMALL:
        case FSA_SNAP_CREATE_COMPACT:
        case FSA_SNAP_CREATE_COMPACT_SMALL: return SnapshotCreate(ctx, operation, source, backing, info, chunkBytes);
        case FSA_SNAP_REMOVE:
        case FSA_SNAP_REMOVE_FORCED:
            if (source == nullptr) return FSA_STS_NULL_ARGUMENT;
            CT_SnapshotRemove(ctx, operation, source);
            return FSA_STS_SUCCESS;
        case FSA_SNAP_SIZE: return SnapshotSize(ctx, source, info, chunkBytes);
        case FSA_SNAP_INFO: return SnapshotInfo(ctx, source, info);
        default: return kBadOperation;
        }
    });
}

FSA_STATUS FsaMirror(void* handle, FSA_MIRROR_FUNCTION function, tag_FSA_CONTAINER* container,
                     tag_FSA_CONTAINER* other) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (!FsaAccessAllowed(FsaAccessSet::Change, ctx->access)) return FSA_STS_ACCESS_DENIED_WRITE;
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkMirror(ctx, function, container, other);
        if (container == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaMirror(FsaHandlePointer(partner), function, container, other);
        const uint32_t id = CT_GetInternalID(container);
        FSA_STATUS result = FSA_STS_SUCCESS;
        switch (function) {
        case FSA_MIRROR_UNMIRROR: {
            PCK_ThrowIfContainerIs(ctx, id, 0xd40885000ull);
            // An unmirror answered otherwise is read back: the adapter that
            // carried it out no longer describes a mirror.
            auto unmirror = [ctx](uint32_t number) {
                CT_ChangeStep(ctx, "the unmirror of container " + std::to_string(number),
                              [&] { CT_UnMirror(ctx, number); }, [&] { return !CT_IsMirrorNow(ctx, number); });
            };
            // Once a mirror was unmirrored, a read that fails afterwards
            // does not undo it: the report says what was done.
            auto readBack = [&](const std::string& done) {
                const FSA_STATUS st = FsaCatchStatus([&] { CT_GetStandardID(ctx, container, id); });
                if (st != FSA_STS_SUCCESS)
                    CT_ThrowPartDone(done + ", but it could not be read again; \"container list\" shows it.", st);
                return FSA_STS_SUCCESS;
            };
            if (PCK_ContainerIs(ctx, id, 0x2, FSA_RETURN_IT)) {
                unmirror(id);
                return readBack("Container " + std::to_string(id) + " was unmirrored");
            }
            std::unique_ptr<uint8_t, decltype(&std::free)> buffer(
                static_cast<uint8_t*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER)), &std::free);
            if (!buffer) return FSA_STS_NO_MEMORY;
            auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.get());
            FSA_STATUS st = CT_GetMostContainerInfo(ctx, 0, container, info, FSA_CONTAINER_INFO_BUFFER);
            if (st != FSA_STS_SUCCESS) return st;
            if (info->MirrorState == 2 || info->MirrorState == 3) return 95;
            const uint32_t n = info->MemberCount < FSA_CONTAINER_INFO_MAX_MEMBERS ? info->MemberCount
                                                                                  : FSA_CONTAINER_INFO_MAX_MEMBERS;
            // Each member mirror in turn. A failure after one was unmirrored
            // says which were, and names the commands that unmirror the rest
            // one by one (the container is no longer a volume of mirrors).
            // A member whose unmirror could not be confirmed is named with
            // them: if it was unmirrored, its unmirror is refused and
            // changes nothing.
            std::vector<uint32_t> done;
            for (uint32_t i = 0; i < n; ++i) {
                const uint32_t member = info->Members[i].container.id;
                // The read that finds whether the member is still a mirror
                // fails like its unmirror would: after one was unmirrored,
                // both are told with what was done.
                bool mirror = true;
                CtStep step;
                step.failure = FsaCatchStatus([&] { mirror = CT_IsMirrorNow(ctx, member); });
                if (step.failure == FSA_STS_SUCCESS && !mirror) continue;
                if (step.failure == FSA_STS_SUCCESS) {
                    // An unmirror answered otherwise is read back: the
                    // adapter that carried it out no longer describes a
                    // mirror.
                    step = CT_RunStep(ctx, [&] { CT_UnMirror(ctx, member); },
                                      [&] {
                                          CT_InvalidateCache(ctx);
                                          return !CT_IsMirrorNow(ctx, member);
                                      });
                    CT_InvalidateCache(ctx);
                } else {
                    step.outcome = CtOutcome::NotDone;
                }
                if (step.outcome == CtOutcome::Done) {
                    done.push_back(member);
                    continue;
                }
                const bool unknown = step.outcome == CtOutcome::Unknown;
                if (done.empty() && !unknown) FsaThrowStatus(step.failure);
                const std::string m = std::to_string(member), of = " of container " + std::to_string(id);
                // The only member left, and none unmirrored before it: the
                // container is as before or as after.
                if (done.empty() && i + 1 == n)
                    CT_ThrowPartDone("The controller did not confirm the unmirror of container " + m +
                                         " and could not be asked; \"container list\" shows it.",
                                     step.failure);
                std::string numbers;
                for (size_t k = 0; k < done.size(); ++k)
                    numbers += (k == 0 ? "" : k + 1 == done.size() ? " and " : ", ") + std::to_string(done[k]);
                std::vector<std::string> rest;
                for (uint32_t k = i; k < n; ++k)
                    rest.push_back("\"container unmirror " + std::to_string(info->Members[k].container.id) + "\"");
                std::string commands;
                for (size_t k = 0; k < rest.size(); ++k)
                    commands += (k == 0 ? "" : k + 1 == rest.size() ? " and " : ", ") + rest[k];
                commands += rest.size() == 1 ? " unmirrors it" : " unmirror the rest";
                std::string what;
                if (done.empty())
                    what = "The controller did not confirm the unmirror of mirror " + m + of +
                           " and could not be asked, and " +
                           (i + 2 == n ? "the mirror after it was" : "the mirrors after it were") + " not unmirrored";
                else
                    what = std::string(done.size() == 1 ? "Mirror " : "Mirrors ") + numbers + of +
                           (done.size() == 1 ? " was" : " were") + " unmirrored, but mirror " + m +
                           (unknown ? " may not have been" : " was not");
                const std::string text = what + ": " + commands + ".";
                if (text.size() <= CT_PART_DONE_ROOM) CT_ThrowPartDone(text, step.failure);
                CT_ThrowPartDoneWithCommands(
                    CT_WithCause(what + "; \"container list\" shows the mirrors.", step.failure), commands);
            }
            if (done.empty()) break;
            return readBack("The mirrors of container " + std::to_string(id) + " were unmirrored");
        }
        case FSA_MIRROR_SPLIT: {
            if (other == nullptr) return FSA_STS_NULL_ARGUMENT;
            PCK_ThrowIfContainerIs(ctx, id, 0xd00800000ull);
            PCK_ThrowIfContainerIs(ctx, id, 0x1d40885008ull);
            const bool plain = PCK_ContainerIs(ctx, id, 0x2, FSA_RETURN_IT) != 0;
            const uint32_t number = CT_GetNextFreeContainer(ctx, 0, 1);
            CT_GetStandardID(ctx, other, number);
            other->id = number;
            // The host's split: its buffers are flushed, then the adapter
            // splits the mirror.
            sync();
            sync();
            // A split answered otherwise is read back: the adapter that
            // carried it out holds the new volume at the number.
            const CtStep split = CT_RunStep(ctx,
                [&] {
                    if (plain) CT_Split(ctx, id, number);
                    else CT_SplitTwo(ctx, id, number);
                },
                [&] { return CT_HoldsNumber(ctx, number); });
            CT_InvalidateCache(ctx);
            if (split.outcome == CtOutcome::NotDone) return split.failure;
            if (split.outcome == CtOutcome::Unknown)
                CT_ThrowPartDone("The controller did not confirm the split of container " + std::to_string(id) +
                                 " into a new container " + std::to_string(number) +
                                 " and could not be asked; \"container list\" shows it.", split.failure);
            CT_GetStandardID(ctx, other, number);
            faos_ExposeCtrToOs(ctx, number, 1);
            break;
        }
        case FSA_MIRROR_SCRUB:
        case FSA_MIRROR_CHECK:
            PCK_ThrowIfContainerIs(ctx, id, 0x40002000);
            result = FsaContainer(handle, container, function == FSA_MIRROR_SCRUB ? FSA_CO_SCRUB : FSA_CO_CHECK,
                                  nullptr);
            break;
        default: return 30;
        }
        CT_GetStandardID(ctx, container, id);
        return result;
    });
}

FSA_STATUS FsaGetPartitionSize(void* handle, unsigned long long* size, const tag_FSA_CONTAINER* container,
                               FSA_CONTAINER_TYPE type, int add, unsigned count, unsigned long long totalBytes) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (size == nullptr || container == nullptr) return FSA_STS_NULL_ARGUMENT;
        const uint32_t id = CT_GetInternalID(container);
        uint32_t primary = 0, secondary = 0;
        {
            CT_InvalidateCache(ctx);
            CtCacheScope cache(ctx);
            const FSA_PARTITION_CACHE_ELEMENT* e = cache.Elements();
            for (uint32_t i = 0; i < cache.Count(); ++i) {
                if (e[i].state == PCE_FREE || e[i].state == PCE_FREE_NO_MBR) continue;
                if (PceHalf(e[i], par::SecondNumber) == id && PceHalf(e[i], par::SecondCount) != 0) ++secondary;
                else if (PceHalf(e[i], par::FirstNumber) == id && PceHalf(e[i], par::PartCount) != 0) ++primary;
            }
        }
        const uint32_t existing = secondary != 0 ? secondary : primary;
        uint64_t n;
        if (add) n = uint64_t{count} + existing;
        else n = count != 0 ? count : existing;
        uint64_t pieces;
        if (type == FSA_CT_RAID5) pieces = n < 2 ? 0 : n - 1;
        else if (type == FSA_CT_MIRROR || type == FSA_CT_RAID10) pieces = n < 2 ? 0 : n / 2;
        else pieces = n;
        if (pieces == 0) return 497;
        const uint64_t piece = (totalBytes + pieces - 1) / pieces;
        *size = (piece + 65536) & ~uint64_t{0xFFFF};
        return FSA_STS_SUCCESS;
    });
}

// --- Verify ---------------------------------------------------------------

namespace {

constexpr uint32_t kVerifyFunction = 19;

// What shows whether the container verify runs.
const char* const kVerifyShown = "\"controller show container_verify\" shows it.";

// The adapter's container verify task, when it runs: true with its
// information.
FSA_NODISCARD bool FindVerifyTask(FSAAPI_CONTEXT* ctx, FSA_TASK_INFO* info) {
    FSA_TASK_DESCRIPTOR list[28];
    unsigned count = 0;
    FSA_STATUS st = FsaGetTaskList(FsaHandlePointer(ctx->handle), nullptr, nullptr, list, &count, sizeof list);
    if (st != FSA_STS_SUCCESS && st != 5) FsaThrowStatus(st);
    if (count > 28) count = 28;
    for (unsigned i = 0; i < count; ++i) {
        if (list[i].function != kVerifyFunction) continue;
        const FSA_STATUS read = FsaGetTaskDetails(FsaHandlePointer(ctx->handle), list[i].taskId, info);
        if (read == FSA_STS_SUCCESS) return true;
        // A task that ended meanwhile (no such task, gone) is not running;
        // a read that failed otherwise is no answer that it is not.
        if (read != 100 && read != 111) FsaThrowStatus(read);
    }
    return false;
}

}  // namespace

FSA_STATUS FsaVerifyContainer(void* handle, int start) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        FSA_TASK_INFO info = {};
        const bool running = FindVerifyTask(ctx, &info);
        // A start or stop answered otherwise is read back: the adapter's
        // task list says whether the verify runs.
        if (!start) {
            if (!running) return 506;
            CT_ChangeStep(ctx, "stopping the container verify", [&] { CT_StartContainerVerify(ctx, 0); },
                          [&] { return !FindVerifyTask(ctx, &info); },
                          " \"controller set container_verify /verify_enabled=FALSE\" stops it if it runs.",
                          kVerifyShown);
            // The adapter stopped it: the wait for its task to go is only a
            // wait, and a read that fails ends it.
            (void)FsaCatchStatus([&] {
                for (int i = 0; i < 500 && FindVerifyTask(ctx, &info); ++i) faos_Sleep(100);
            });
            return FSA_STS_SUCCESS;
        }
        if (running) {
            if (info.state == 0) return 505;
            return FsaTask(handle, info.descriptor.taskId, FSA_TASK_RESUME);
        }
        CT_ChangeStep(ctx, "starting the container verify", [&] { CT_StartContainerVerify(ctx, 1); },
                      [&] { return FindVerifyTask(ctx, &info); },
                      " \"controller set container_verify\" starts it if it does not run.", kVerifyShown);
        // The adapter started it: the wait for its task to show is only a
        // wait, and a read that fails ends it.
        (void)FsaCatchStatus([&] {
            for (int i = 0; i < 5 && !FindVerifyTask(ctx, &info); ++i) faos_Sleep(100);
        });
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaVerifyContainerGetInfo(void* handle, uint32_t* out) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (out == nullptr) return FSA_STS_NULL_ARGUMENT;
        FSA_TASK_INFO info = {};
        out[0] = FindVerifyTask(ctx, &info) ? 1 : 0;
        out[1] = out[0] ? info.specific1 : 0;
        out[2] = out[0] ? info.specific2 : 0;
        return FSA_STS_SUCCESS;
    });
}

// --- Unconfigured snapshot space ------------------------------------------

FSA_STATUS FsaHasUnconfigSnapshotBuffers(void* handle, int* has) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (has == nullptr) return FSA_STS_NULL_ARGUMENT;
        uint32_t amount = 0;
        // The sender's result: a failure is thrown, only success returns.
        (void)CT_GetUnusedSSSpace(ctx, &amount);
        *has = static_cast<int>(amount);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaFreeUnconfigSnapshotBuffers(void* handle) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        // The sender's result: a failure is thrown, only success returns.
        (void)CT_ClearSSSpace(ctx);
        return FSA_STS_SUCCESS;
    });
}

namespace {
// The handles of the clustered-adapter table, in order (this adapter when
// the table is empty).
std::vector<void*> ClusteredHandles(void* handle) {
    std::vector<void*> out;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr || ctx->clusteredCount == 0) {
        out.push_back(handle);
        return out;
    }
    for (uint32_t i = 0; i < ctx->clusteredCount && i < 16; ++i)
        out.push_back(FsaHandlePointer(ctx->clustered[i].handle != 0 ? ctx->clustered[i].handle : ctx->handle));
    return out;
}
}  // namespace

FSA_STATUS FsaHasUnconfigSnapshotBuffersEx(void* handle, int* has) {
    if (has != nullptr) *has = 0;
    for (void* h : ClusteredHandles(handle)) {
        int one = 0;
        FSA_STATUS st = FsaHasUnconfigSnapshotBuffers(h, &one);
        if (st != FSA_STS_SUCCESS) return st;
        if (one && has != nullptr) *has = 1;
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaFreeUnconfigSnapshotBuffersEx(void* handle) {
    for (void* h : ClusteredHandles(handle)) {
        FSA_STATUS st = FsaFreeUnconfigSnapshotBuffers(h);
        if (st != FSA_STS_SUCCESS) return st;
    }
    return FSA_STS_SUCCESS;
}

// --- Soft errors -----------------------------------------------------------

namespace {

constexpr uint32_t kSoftErrorRequest = 85;
constexpr uint32_t kSoftErrorSize = 240;
constexpr uint32_t kSoftErrorEntries = 28;
constexpr uint32_t kSoftErrorFeature = 0x100;

struct SoftErrorRequest {
    uint32_t sub;
    uint32_t count;
    uint32_t firstKey;
    uint32_t status;
    uint8_t entries[kSoftErrorEntries][8];
};
static_assert(sizeof(SoftErrorRequest) == kSoftErrorSize, "soft-error request is 240 bytes");

void SoftErrorSend(FSAAPI_CONTEXT* ctx, SoftErrorRequest& q) {
    if (!(ctx->generalInfo.FeatureFlags & kSoftErrorFeature)) FsaThrowStatus(599);
    // A failure is thrown; only success returns.
    (void)SCSI_sendfib(ctx, 0, kSoftErrorRequest, &q, sizeof q, 1);
    if (q.status == 0 || (q.sub == 7 && q.status == 3)) return;
    FsaThrowStatus(q.status == 2 ? FSA_STATUS{FSA_STS_GENERAL_FAILURE} : FSA_STATUS{304});
}

}  // namespace

FSA_STATUS FsaSetSoftErrorState(void* handle, int state) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (state < 0 || state > 2) return kBadOperation;
        SoftErrorRequest q = {};
        q.sub = 6;
        q.count = static_cast<uint32_t>(state);
        SoftErrorSend(ctx, q);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaShowSoftError(void* handle, int* state) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (state == nullptr) return FSA_STS_NULL_ARGUMENT;
        SoftErrorRequest q = {};
        q.sub = 5;
        SoftErrorSend(ctx, q);
        if (q.count > 2) return 304;
        *state = static_cast<int>(q.count);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaShowSoftErrorDisks(void* handle, FSA_SOFT_ERROR_DISK_CALLBACK callback, void* user) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (callback == nullptr) return FSA_STS_NULL_ARGUMENT;
        SoftErrorRequest q = {};
        q.sub = 7;
        SoftErrorSend(ctx, q);
        uint32_t left = q.count, key = 0;
        while (left > 0) {
            const uint32_t want = left < kSoftErrorEntries ? left : kSoftErrorEntries;
            std::memset(&q, 0, sizeof q);
            q.sub = 7;
            q.count = want;
            q.firstKey = key;
            SoftErrorSend(ctx, q);
            uint32_t got = q.count;
            // The reply holds at most 28 entries whatever count it states.
            if (got > kSoftErrorEntries) got = kSoftErrorEntries;
            for (uint32_t i = 0; i < got; ++i) {
                const uint8_t* e = q.entries[i];
                if (callback != nullptr) callback(e[0], e[1], e[2], e[3] & 1, e[3] & 2, user);
                key = Get32(e, 4) + 1;
            }
            if (got != want) break;
            left -= want;
        }
        return FSA_STS_SUCCESS;
    });
}
