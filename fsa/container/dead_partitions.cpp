/*
 * Marks, clears and removes dead partitions on a drive by walking the partition cache under its
 * lock, sending one command per matching element, then pausing or reconfiguring. It also holds
 * checks on drives, containers, failover tables and verify tasks. Adapter failures arrive as
 * thrown FSA_THROWN_STATUS. Some functions catch these and return them as statuses, while the
 * partition functions let them propagate. Every Pause is scaled by a percentage that tests can
 * set.
 */
#include "fsa/container/dead_partitions.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa_disksets.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa/unix/faos.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

// Percentage applied to every Pause; at 50, Pause(5000) sleeps 2500 ms.
unsigned g_pausePercent = 100;

// The product is taken in 64 bits so a large percentage cannot overflow before the division, as
// 5000 * 1000000 would in 32 bits.
void Pause(unsigned ms) { faos_Sleep(static_cast<unsigned>(static_cast<uint64_t>(ms) * g_pausePercent / 100)); }

// Bit in a partition's Flags word; elements carrying it are skipped or refused by the mark and
// remove functions below.
constexpr uint32_t kProtected = 0x80000000u;
// Either value as the first word of a failover table entry counts as one failover.
constexpr uint32_t kFailoverMarkA = 0x00092755u;
constexpr uint32_t kFailoverMarkB = 0x1FA11FA1u;
constexpr uint32_t kVerifyFunction = 19;
constexpr unsigned kVerifyPasses = 5;
constexpr unsigned kTaskRoom = 29;
// Statuses given special handling in CtFindVerifyTask: a list that did not all fit, and a task
// that ended between listing and reading.
constexpr FSA_STATUS kStsNotAllFitted = 5;
constexpr FSA_STATUS kStsNoSuchTask = 100;
constexpr FSA_STATUS kStsTaskGone = 111;

bool OnDrive(const FSA_PARTITION_CACHE_ELEMENT& e, uint32_t drive) { return PceDrive(e) == drive; }

// The element's index is what CT_PartitionEntryZero takes to clear its entry.
uint32_t ElementIndex(const FSA_PARTITION_CACHE_ELEMENT& e) { return PceWord(e, par::Index); }

void MarkDead(FSAAPI_CONTEXT* ctx, const FSA_PARTITION_CACHE_ELEMENT& e) {
    // The adapter's refusal is thrown; only success returns.
    (void)CT_SetDead(ctx, PceHalf(e, par::FirstNumber), PceHalf(e, par::Attribute));
}

}  // namespace

// Returns the previous percentage so a test can restore it afterwards.
unsigned CT_SetDeadPartitionPausePercentForTest(unsigned percent) {
    const unsigned old = g_pausePercent;
    g_pausePercent = percent;
    return old;
}

// Reads the slice's 512-byte table in mode 2 and counts entries by their first word, stepping 8
// bytes over 64 entries so the whole buffer is covered. A read that throws or reports failure
// yields 0, the same as a table with no failovers.
uint32_t CT_GetSliceFailoverCount(FSAAPI_CONTEXT* ctx, uint32_t slice) {
    uint8_t table[512] = {};
    int ok = 0;
    try {
        ok = CT_ReadData(ctx, table, sizeof table, slice, 2);
    } catch (const FSA_THROWN_STATUS&) {
        ok = 0;
    }
    if (!ok) return 0;
    uint32_t n = 0;
    for (size_t i = 0; i < 64; ++i) {
        const uint32_t w = Get32(table, 8 * i);
        if (w == kFailoverMarkA || w == kFailoverMarkB) ++n;
    }
    return n;
}

// Drives are alike when each one's read status equals the first drive's, and, if they are in a
// set, the first two info words match too. Example: drive 0 in a set, drive 1 not in one gives
// differing statuses, so DISK_SETS_DIFFER. An empty list succeeds, and a thrown error counts as
// differing.
FSA_STATUS CT_CheckDisksInSameDiskSet(FSAAPI_CONTEXT* ctx, uint32_t count, const FSA_STORAGE_DEVICE_SPACE* spaces) {
    if (count == 0) return FSA_STS_SUCCESS;
    try {
        FSA_STATUS firstStatus = 0;
        uint32_t firstWords[2] = {};
        for (uint32_t i = 0; i < count; ++i) {
            FSA_DISK_SET_INFO info;
            std::memset(&info, 0, sizeof info);
            const uint32_t id = SCSI_GetInternalID(ctx, &spaces[i].device);
            const FSA_STATUS st = FsaGetDriveInfo(FsaHandlePointer(ctx->handle), id, &info, nullptr);
            // Drives whose information could not be read are not alike: the
            // read's failure is the answer.
            if (st != FSA_STS_SUCCESS && st != FSA_STS_DS_NOT_IN_SET) return st;
            uint32_t words[2];
            std::memcpy(words, &info, sizeof words);
            if (i == 0) {
                firstStatus = st;
                // Outside a set, firstWords stays zero and is never compared, because the status
                // check comes first.
                if (st != FSA_STS_DS_NOT_IN_SET) std::memcpy(firstWords, words, sizeof words);
                continue;
            }
            if (st != firstStatus) return FSA_STS_DISK_SETS_DIFFER;
            if (st != FSA_STS_DS_NOT_IN_SET && std::memcmp(words, firstWords, sizeof words) != 0) return FSA_STS_DISK_SETS_DIFFER;
        }
    } catch (const FSA_THROWN_STATUS&) {
        return FSA_STS_DISK_SETS_DIFFER;
    }
    return FSA_STS_SUCCESS;
}

// The trailing type argument is ignored. All containers must match the first one's type. For type
// 1, a running member total above 48 returns status 24. Example: three type-1 containers with 20
// members give 40, then 60, so 24 is returned. A count of 0 or 1 succeeds after at most one query.
FSA_STATUS CheckMContainerValidity(void* handle, const tag_FSA_CONTAINER* containers, uint32_t count,
                                   FSA_CONTAINER_TYPE) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[FSA_CONTAINER_INFO_BUFFER]);
    if (!buffer) return FSA_STS_NO_MEMORY;
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.get());
    FSA_CONTAINER_TYPE firstType = 0;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        std::memset(buffer.get(), 0, FSA_CONTAINER_INFO_BUFFER);
        const FSA_STATUS st = FsaGetContainerInfo(handle, 0, &containers[i], info, FSA_CONTAINER_INFO_BUFFER);
        if (st != FSA_STS_SUCCESS) return st;
        if (i == 0) {
            firstType = info->Type;
            sum = info->MemberCount;
            continue;
        }
        if (info->Type != firstType) return FSA_STS_MEMBERS_DIFFER;
        sum += info->MemberCount;
        if (firstType == 1 && sum > 48) return 24;
    }
    return FSA_STS_SUCCESS;
}

// Returns 0 when CT_VerifyTaskOn reports no verify task, and 1 otherwise, even when no task
// matched and info stays zeroed. A match is a task whose word 1 is the verify function and whose
// word 9 is 0 or 1. The break ends only the current pass, so all five passes run, each followed by
// a 200 ms pause. A match found in a later pass overwrites the earlier copy.
int CtFindVerifyTask(FSAAPI_CONTEXT* ctx, FSA_TASK_INFO* info) {
    std::memset(info, 0, sizeof *info);
    if (!CT_VerifyTaskOn(ctx)) return 0;
    std::unique_ptr<FSA_TASK_DESCRIPTOR[]> list(new (std::nothrow) FSA_TASK_DESCRIPTOR[kTaskRoom]);
    std::unique_ptr<FSA_TASK_INFO> details(new (std::nothrow) FSA_TASK_INFO);
    if (!list || !details) FsaThrowStatus(FSA_STS_NO_MEMORY);
    void* handle = FsaHandlePointer(ctx->handle);
    for (unsigned pass = 0; pass < kVerifyPasses; ++pass) {
        unsigned count = 0;
        const FSA_STATUS listed =
            FsaGetTaskList(handle, nullptr, nullptr, list.get(), &count, sizeof(FSA_TASK_DESCRIPTOR) * kTaskRoom);
        // More tasks than the room: the first kTaskRoom are looked at.
        if (listed != FSA_STS_SUCCESS && listed != kStsNotAllFitted) FsaThrowStatus(listed);
        if (count > kTaskRoom) count = kTaskRoom;
        for (unsigned i = 0; i < count; ++i) {
            uint32_t id;
            // The task id is the first 4 bytes of each descriptor.
            std::memcpy(&id, &list[i], 4);
            // A task that ended meanwhile (no such task, gone) is passed over;
            // a read that failed otherwise is no answer about the task.
            const FSA_STATUS read = FsaGetTaskDetails(handle, id, details.get());
            if (read == kStsNoSuchTask || read == kStsTaskGone) continue;
            if (read != FSA_STS_SUCCESS) FsaThrowStatus(read);
            uint32_t words[14];
            std::memcpy(words, details.get(), sizeof words);
            if (words[1] == kVerifyFunction && (words[9] == 0 || words[9] == 1)) {
                std::memcpy(info, details.get(), sizeof *info);
                break;
            }
        }
        Pause(200);
    }
    return 1;
}

// Refreshes the cache, then copies it under the lock into a malloc'd array that the caller owns.
// At least one element is allocated, so an empty cache still gives a non-null list. On any failure
// the outputs are left untouched.
FSA_STATUS CT_SrvUpdatePartitionList(void* handle, uint32_t* count, FSA_PARTITION_CACHE_ELEMENT** list) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    try {
        const FSA_STATUS st = CT_UpdateCache(ctx);
        // The lock is taken after the update, so the copy reflects the cache as it stands once
        // refreshed.
        CtCacheLock lock(ctx);
        if (st == FSA_STS_SUCCESS) {
            const uint32_t n = lock.Count();
            auto* copy = static_cast<FSA_PARTITION_CACHE_ELEMENT*>(std::malloc(sizeof(FSA_PARTITION_CACHE_ELEMENT) * (n ? n : 1)));
            if (copy == nullptr) return FSA_STS_NO_MEMORY;
            if (n != 0) std::memcpy(copy, lock.Elements(), sizeof(FSA_PARTITION_CACHE_ELEMENT) * n);
            *count = n;
            *list = copy;
        }
        return st;
    } catch (const FSA_THROWN_STATUS& thrown) {
        return thrown.status;
    }
}

// Marks dead every element on the drive in state PCE_BOTH, passing over protected ones. The pause
// and the protected status come after the lock is released. By then the unprotected elements are
// already marked. A thrown MarkDead stops the loop partway through.
void CT_SetDeadPartitions(FSAAPI_CONTEXT* ctx, uint32_t drive) {
    bool skipped = false;
    {
        CtCacheScope lock(ctx);
        for (uint32_t i = 0; i < lock.Count(); ++i) {
            const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
            if (!OnDrive(e, drive) || e.state != PCE_BOTH) continue;
            if (PceWord(e, par::Flags) & kProtected) {
                skipped = true;
                continue;
            }
            MarkDead(ctx, e);
        }
    }
    Pause(5000);
    if (skipped) FsaThrowStatus(FSA_STS_PARTITION_PROTECTED);
}

namespace {

// Applies act to every used partition of the drive at that start and
// length, under the cache lock; a protected one stops with its status, and
// none matching stops with FSA_STS_NO_MATCHING_PARTITION. Free-space
// elements never match: marking one would name container 0.
template <typename Act>
void ForEachMatchingPartition(FSAAPI_CONTEXT* ctx, uint32_t drive, uint32_t start, uint32_t length, Act act) {
    bool matched = false;
    {
        CtCacheScope lock(ctx);
        for (uint32_t i = 0; i < lock.Count(); ++i) {
            const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
            if (!OnDrive(e, drive) || PceIsFree(e) || PceStart(e) != start || PceCount(e) != length) continue;
            // A protected match throws partway through the loop, after any earlier matches were
            // already acted on.
            if (PceWord(e, par::Flags) & kProtected) FsaThrowStatus(FSA_STS_PARTITION_PROTECTED);
            act(e);
            matched = true;
        }
    }
    if (!matched) FsaThrowStatus(FSA_STS_NO_MATCHING_PARTITION);
}

}  // namespace

// The pause is reached only when something matched, since no match throws first.
void CT_SetDeadPartition(FSAAPI_CONTEXT* ctx, uint32_t drive, uint32_t start, uint32_t length) {
    ForEachMatchingPartition(ctx, drive, start, length, [&](const FSA_PARTITION_CACHE_ELEMENT& e) { MarkDead(ctx, e); });
    Pause(5000);
}

void CT_ClearDeadPartition(FSAAPI_CONTEXT* ctx, uint32_t drive, uint32_t start, uint32_t length) {
    // A failure of a clear is thrown; only success returns.
    ForEachMatchingPartition(ctx, drive, start, length,
                             [&](const FSA_PARTITION_CACHE_ELEMENT& e) { (void)CT_PartitionEntryZero(ctx, ElementIndex(e)); });
    // Reached only when at least one partition matched and every clear succeeded.
    CT_ReConfig(ctx, 0);
}

// Picks the drive's elements that are dead or unconfigured. An element is dead when its member
// mask has the bit at position mod 32 set, so position 35 tests bit 3. It is unconfigured when it
// is in state PCE_BOTH without the configured flag. With a partition given, only the element whose
// byte start and size equal its sector start and count times 512 is zeroed. Example: sector start
// 2048 matches byte start 1048576.
void CT_RemoveDeadPartitions(FSAAPI_CONTEXT* ctx, uint32_t drive, const FSA_PARTITION* partition) {
    bool remembered = false;
    {
        CtCacheScope lock(ctx);
        for (uint32_t i = 0; i < lock.Count(); ++i) {
            const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
            if (!OnDrive(e, drive)) continue;
            const uint32_t position = PceHalf(e, par::Position) % 32;
            const bool dead = (PceWord(e, par::MemberMask) >> position) & 1u;
            const bool unconfigured = e.state == PCE_BOTH && (PceWord(e, par::Flags) & par::FLAG_CONFIGURED) == 0;
            if (!dead && !unconfigured) continue;
            if (PceWord(e, par::Flags) & kProtected) {
                remembered = true;
                continue;
            }
            // An element with no MBR stops the whole removal, including the reconfigure.
            if (e.state == PCE_NO_MBR) FsaThrowStatus(FSA_STS_PARTITION_REBUILDING);
            if (partition == nullptr || (partition->start == static_cast<uint64_t>(PceStart(e)) * 512 &&
                                         partition->size == static_cast<uint64_t>(PceCount(e)) * 512))
                (void)CT_PartitionEntryZero(ctx, ElementIndex(e));  // thrown on failure
        }
    }
    // Reconfigures even when nothing was zeroed, and before the protected status is thrown.
    CT_ReConfig(ctx, 0);
    if (remembered) FsaThrowStatus(FSA_STS_PARTITION_PROTECTED_LEFT);
}
