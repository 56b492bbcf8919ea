#include "fsa/container/partition_cache.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/phantom.h"
#include "fsa/container/walk.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa/unix/faos.h"

using namespace vyxct;

namespace {

uint32_t Send(FSAAPI_CONTEXT* ctx, uint32_t command, uint32_t w0 = 0, uint32_t w1 = 0, uint32_t w2 = 0,
              const void* payload = nullptr, uint32_t payloadLength = 0, void* dest = nullptr, uint32_t destLength = 0,
              uint32_t* reply1 = nullptr) {
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(ctx, command, &w0, &w1, &w2, payload, payloadLength, dest, destLength, 1);
    if (reply1 != nullptr) *reply1 = w1;
    return w0;
}

void SetWord(FSA_PARTITION_CACHE_ELEMENT& e, size_t off, uint32_t v) { Set32(e.partition, off, v); }

bool SharedStart(const FSA_PARTITION_CACHE_ELEMENT& e) {
    return PceByte(e, par::FamilySource) != 0 || (PceWord(e, par::Flags) & par::FLAG_SHARED_START) != 0;
}

FSA_PARTITION_LIST_HOLDER* Holder(FSAAPI_CONTEXT* ctx) {
    if (ctx->partitionList == nullptr) {
        auto* h = static_cast<FSA_PARTITION_LIST_HOLDER*>(std::calloc(1, sizeof(FSA_PARTITION_LIST_HOLDER)));
        if (h == nullptr) FsaThrowStatus(FSA_STS_NO_MEMORY);
        h->lastIndex = -1;
        try {
            h->mutex = faos_CreateMutex(nullptr);
        } catch (...) {
            std::free(h);
            throw;
        }
        ctx->partitionList = h;
    }
    return ctx->partitionList;
}

void EnsureIdentityMutex(FSAAPI_CONTEXT* ctx) {
    if (ctx->containerCache.mutex == nullptr) ctx->containerCache.mutex = faos_CreateMutex(nullptr);
}

FSA_PARTITION_CACHE_ELEMENT FreeElement(uint32_t start, uint32_t count, uint32_t drive, const FSA_DISK_SET_INFO& ds,
                                        bool validMbr) {
    FSA_PARTITION_CACHE_ELEMENT e;
    std::memset(&e, 0, sizeof e);
    SetWord(e, par::StartSector, start);
    SetWord(e, par::SectorCount, count);
    SetWord(e, par::Slice, drive);
    e.state = validMbr ? PCE_FREE : PCE_FREE_NO_MBR;
    e.diskSet = ds;
    e.origin = -1;
    return e;
}

// A collected element as the positional walk places it on its drive.
FSA_PARTITION_CACHE_ELEMENT Placed(const FSA_PARTITION_CACHE_ELEMENT& c, uint32_t drive, const FSA_DISK_SET_INFO& ds,
                                   bool validMbr) {
    FSA_PARTITION_CACHE_ELEMENT copy = c;
    SetWord(copy, par::Slice, drive);
    copy.diskSet = ds;
    copy.origin = -1;
    if (!validMbr) copy.state = PCE_NO_MBR;
    return copy;
}

// Two records at one start that are leftovers (neither configured in) of one
// container number, each an incarnation of it: 1 when b's incarnation is the
// newer, -1 when a's is, 0 when they are not two incarnations of one number
// (then the walk keeps one of them at the smaller count).
int LeftoverIncarnations(const FSA_PARTITION_CACHE_ELEMENT& a, const FSA_PARTITION_CACHE_ELEMENT& b) {
    auto leftover = [](const FSA_PARTITION_CACHE_ELEMENT& e) {
        const uint32_t type = PceWord(e, par::FirstType);
        return (PceWord(e, par::Flags) & par::FLAG_CONFIGURED) == 0 && type >= 1 && type <= 14;
    };
    if (!leftover(a) || !leftover(b) || PceHalf(a, par::FirstNumber) != PceHalf(b, par::FirstNumber)) return 0;
    return CT_CompareIncarnations(b.partition, a.partition);
}

FSA_PARTITION_CACHE_ELEMENT* ToMalloc(const std::vector<FSA_PARTITION_CACHE_ELEMENT>& v) {
    auto* out = static_cast<FSA_PARTITION_CACHE_ELEMENT*>(std::malloc(std::max<size_t>(1, v.size()) * sizeof(FSA_PARTITION_CACHE_ELEMENT)));
    if (out == nullptr) FsaThrowStatus(FSA_STS_NO_MEMORY);
    if (!v.empty()) std::memcpy(out, v.data(), v.size() * sizeof(FSA_PARTITION_CACHE_ELEMENT));
    return out;
}

// Empties the holder for a new list (the walk cursor with it).
void DropList(FSA_PARTITION_LIST_HOLDER* h) {
    std::free(h->elements);
    h->elements = nullptr;
    h->count = 0;
    h->lastIndex = -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Commands

uint32_t CT_GetSliceCount(FSAAPI_CONTEXT* ctx) {
    const uint32_t count = Send(ctx, CT_GET_SLICE_COUNT);
    // Kept for the walks: a drive that leaves or comes back moves it. A
    // count other than the one read last renumbered the slices since: what
    // the caches hold is read again, as a fresh open would.
    ++ctx->sliceCountReads;
    if (ctx->lastSliceCount != 0xFFFFFFFFu && count != ctx->lastSliceCount) {
        ctx->sliceCountMovedAt = ctx->sliceCountReads;
        FsaMarkCachesStaleForRead(ctx);
    }
    ctx->lastSliceCount = count;
    return count;
}

void CT_GetPartitionInMemory(FSAAPI_CONTEXT* ctx, uint32_t index, uint8_t partition[160]) {
    uint8_t zero[PARTITION_SIZE] = {};
    uint32_t st = Send(ctx, CT_GET_PARTITION_INFO, index, 0, 0, zero, sizeof zero, partition, PARTITION_SIZE);
    if (st != CTS_GET_PARTITION_OK) {
        CT_DebugPrintStatus(st);
        FsaThrowStatus(FSA_STS_PARTITION_READ_FAILED);
    }
}

void CT_GetPartitionsInMemory(FSAAPI_CONTEXT* ctx, uint8_t* partitions, uint32_t length) {
    uint32_t st = Send(ctx, CT_GET_PARTITION_TABLE, 0, 0, 0, nullptr, 0, partitions, length);
    if (st != CTS_GET_PARTITION_TABLE_DONE) {
        CT_DebugPrintStatus(st);
        FsaThrowStatus(FSA_STS_PARTITION_READ_FAILED);
    }
}

void CT_GetDiskPartitions(FSAAPI_CONTEXT* ctx, uint32_t slice, uint8_t* partitions, uint32_t count) {
    uint32_t st = Send(ctx, CT_GET_DISK_PARTITIONS, slice, 0, 0, nullptr, 0, partitions, count * PARTITION_SIZE);
    if (st != CTS_READ_PARTITIONS_DONE) {
        CT_DebugPrintStatus(st);
        FsaThrowStatus(FSA_STS_PARTITION_READ_FAILED);
    }
}

FSA_STATUS CT_GetPartitionOnDisk(FSAAPI_CONTEXT* ctx, uint32_t slice, uint32_t index, uint8_t partition[160]) {
    uint32_t w0 = slice, w2 = index;
    return CT_SendReceiveFIB(ctx, CT_READ_PARTITION, &w0, nullptr, &w2, nullptr, 0, partition, PARTITION_SIZE, 1);
}

FSA_STATUS CT_UpdatePartition(FSAAPI_CONTEXT* ctx, const uint8_t partition[160]) {
    return Send(ctx, CT_UPDATE_PARTITION, 0, 0, 0, partition, PARTITION_SIZE) == CTS_OK ? FSA_STATUS{FSA_STS_SUCCESS}
                                                                                        : FSA_STATUS{FSA_STS_UPDATE_PARTITION_FAILED};
}

FSA_STATUS CT_PartitionEntryZero(FSAAPI_CONTEXT* ctx, uint32_t index) {
    uint32_t w0 = index;
    return CT_SendReceiveFIB(ctx, CT_ZERO_PAR_ENTRY, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);
}

int CT_ReadMBR(FSAAPI_CONTEXT* ctx, uint32_t slice, uint8_t mbr[24]) {
    return Send(ctx, CT_READ_MBR, slice, 0, 0, nullptr, 0, mbr, SLICE_MBR_SIZE) == CTS_READ_MBR_OK ? 1 : 0;
}

int CT_MbrExists(FSAAPI_CONTEXT* ctx, uint32_t slice) {
    uint8_t mbr[SLICE_MBR_SIZE] = {};
    if (!CT_ReadMBR(ctx, slice, mbr)) return 2;
    return Get32(mbr, mbr::Magic) == kMbrMagic ? 1 : 0;
}

uint32_t CT_GetConfigAge(FSAAPI_CONTEXT* ctx) {
    const uint32_t age = Send(ctx, CT_READ_CONFIG_AGE);
    // An age other than the one read last: the configuration changed since,
    // whether or not its event has come yet, so what the caches hold is
    // read again, as a fresh open would.
    if (ctx->configAgeRead && age != ctx->lastConfigAge) FsaMarkCachesStaleByChange(ctx);
    // Kept for the walks: one that fails compares it with the age then.
    ctx->lastConfigAge = age;
    ctx->configAgeRead = true;
    return age;
}

FSA_STATUS CT_SetConfigAge(FSAAPI_CONTEXT* ctx, uint32_t age) {
    uint32_t w0 = age;
    return CT_SendReceiveFIB(ctx, CT_WRITE_CONFIG_AGE, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);
}

void CT_GetGenerationId(FSAAPI_CONTEXT* ctx, tag_FSA_GENERATION* generation) {
    generation->generation = CT_GetConfigAge(ctx);
}

void CT_ConfigContainer(FSAAPI_CONTEXT* ctx, uint32_t container) {
    Send(ctx, CT_CONFIG_SINGLE_PRIMARY, container);
    CT_InvalidateCache(ctx);
}

void CT_ReConfig(FSAAPI_CONTEXT* ctx, uint32_t value) {
    Send(ctx, CT_RECONFIG, value);
    CT_InvalidateCache(ctx);
}

uint32_t CT_CheckConflicts(FSAAPI_CONTEXT* ctx, uint32_t container) {
    uint32_t w0 = container;
    if (CT_SendReceiveFIB(ctx, CT_CONTAINER_EXISTS, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1) != FSA_STS_SUCCESS)
        return 0;
    // The answer is 0 or 1: any other word (a status the adapter refused
    // the query with) is no answer to whether the number is in use.
    if (w0 > 1) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    return w0;
}

uint32_t CT_GetSliceSize(FSAAPI_CONTEXT* ctx, uint32_t slice) {
    uint32_t w0 = slice;
    if (CT_SendReceiveFIB(ctx, CT_SLICE_SIZE, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1) != FSA_STS_SUCCESS)
        return 0xFFFFFFFFu;
    return w0;
}

void CT_GetSliceInfo(FSAAPI_CONTEXT* ctx, uint32_t slice, uint32_t* usable, uint32_t* word28, uint32_t* word4,
                     uint32_t* driveHandle, uint32_t* scsiMethod, uint32_t* sliceType) {
    uint8_t rec[SLICE_INFO_SIZE] = {};
    Send(ctx, CT_GET_SLICE_INFO, slice, 0, 0, nullptr, 0, rec, sizeof rec);
    if (usable != nullptr) *usable = Get32(rec, slice::UsableSectors);
    if (word28 != nullptr) *word28 = Get32(rec, slice::Word28);
    if (word4 != nullptr) *word4 = Get32(rec, slice::Word4);
    if (driveHandle != nullptr) *driveHandle = Get32(rec, slice::DriveHandle);
    if (scsiMethod != nullptr) *scsiMethod = Get32(rec, slice::ScsiMethod);
    if (sliceType != nullptr) *sliceType = Get32(rec, slice::Type);
}

uint32_t CT_GetSliceFromDriveHandle(FSAAPI_CONTEXT* ctx, uint32_t driveHandle, int throwFlag, int* isType7) {
    return CT_GetDriveSlice(ctx, driveHandle, throwFlag, isType7, nullptr);
}

uint32_t CT_GetDriveSlice(FSAAPI_CONTEXT* ctx, uint32_t driveHandle, int throwFlag, int* isType7, CtSliceInfo* info) {
    if (isType7 != nullptr) *isType7 = 0;
    // A drive that leaves or comes back renumbers the slices after it: the
    // slice named in one answer may be another drive's (or none) in the
    // next. A lookup whose read-back contradicts its answer is a walk that
    // met such a change, looked at again under the walk rule.
    struct Found {
        FSA_STATUS status;
        uint32_t slice;
    };
    const Found found = CT_Walk(ctx, [&](int) -> Found {
        uint8_t rec[SLICE_INFO_SIZE] = {};
        uint32_t w0 = driveHandle;
        FSA_STATUS st = CT_SendReceiveFIB(ctx, CT_GET_SLICE_FROM_DEVT, &w0, nullptr, nullptr, nullptr, 0, rec, sizeof rec, 1);
        if (st != FSA_STS_SUCCESS) return Found{st, 0xFFFFFFFFu};
        if (w0 == 0xFFFFFFFFu) return Found{12, 0xFFFFFFFFu};
        // The slice is the answer's word 0, where an adapter that could not
        // serve the request puts a status: the slice is read back as this
        // drive's before it is used, so that a status is never taken for the
        // slice of another drive (whatever the throw flag says, it is a
        // failure, not a drive without a slice).
        CtSliceInfo read;
        CT_GetSliceInfo(ctx, w0, &read.usable, &read.word28, nullptr, &read.driveHandle, nullptr, &read.type);
        if (read.driveHandle != driveHandle || read.type == 0) throw CtWalkMismatch{};
        if (isType7 != nullptr)
            *isType7 = (Get32(rec, slice::ScsiMethod) == ctx->scsiMethod && Get32(rec, slice::DriveHandle) == driveHandle &&
                        Get32(rec, slice::Type) == 7) ? 1 : 0;
        if (info != nullptr) *info = read;
        return Found{FSA_STS_SUCCESS, w0};
    });
    // A drive without a slice, or a lookup the adapter refused, is its
    // answer: no change is looked for.
    if (found.status != FSA_STS_SUCCESS && throwFlag) FsaThrowStatus(found.status);
    return found.slice;
}

void CT_ConfirmDriveSlice(FSAAPI_CONTEXT* ctx, uint32_t slice, uint32_t driveHandle) {
    uint32_t handle = 0, type = 0;
    CT_GetSliceInfo(ctx, slice, nullptr, nullptr, nullptr, &handle, nullptr, &type);
    if (handle != driveHandle || type == 0) throw CtWalkMismatch{};
}

uint32_t CT_ReadLastDrive(FSAAPI_CONTEXT* ctx) { return Send(ctx, CT_READ_LAST_DRIVE); }

// ---------------------------------------------------------------------------
// The sorted list

namespace {
// Checks of one partition record as the adapter sent it. A table that holds a
// record contradicting itself, or two copies of one partition that disagree,
// is refused whole, so nothing of it reaches the cache (which stays stale and
// is read again by the next lookup).
constexpr uint32_t kHighestTypeCode = 14;

bool RecordIsCoherent(const uint8_t* rec) {
    const uint32_t first = Get32(rec, par::FirstType), second = Get32(rec, par::SecondType);
    if (first > kHighestTypeCode || second > kHighestTypeCode) return false;
    // Either word says "no second container"; they must agree.
    if ((second == CTT_NONE) != (Get16(rec, par::SecondCount) == 0)) return false;
    return true;
}

// The in-memory record of a partition and its on-disk copy, written at the
// same configuration age, name the same containers of the same owner.
bool CopiesAgree(const FSA_PARTITION_CACHE_ELEMENT& memory, const FSA_PARTITION_CACHE_ELEMENT& disk) {
    if (PceWord(memory, par::ConfigAge) != PceWord(disk, par::ConfigAge)) return true;
    for (size_t off : {size_t{par::OwnerSerial0}, size_t{par::FirstType}, size_t{par::SecondType}})
        if (PceWord(memory, off) != PceWord(disk, off)) return false;
    for (size_t off : {size_t{par::FirstNumber}, size_t{par::SecondNumber}, size_t{par::PartCount}, size_t{par::Position}})
        if (PceHalf(memory, off) != PceHalf(disk, off)) return false;
    return true;
}

[[noreturn]] void RefuseTable(const char* what) {
    CT_DebugPrint("CT_GetSortedPartitionList: %s\n", what);
    FsaThrowStatus(FSA_STS_PARTITION_READ_FAILED);
}
}  // namespace

FSA_PARTITION_CACHE_ELEMENT* CT_GetSortedPartitionList(FSAAPI_CONTEXT* ctx, uint32_t* countOut, CtWalkMark* begun,
                                                       bool* twoInMemoryAtOneStart) {
    *twoInMemoryAtOneStart = false;
    const uint32_t age = CT_GetConfigAge(ctx);
    // Taken once the age is read, so that the mark holds the age this read
    // goes by: an age this session had not read yet is where the walk
    // begins, not a change under it.
    *begun = CT_WalkBegin(ctx);
    uint32_t n = CT_GetPartitionTableSize(ctx);
    if (n > CT_MAX_TABLE_ENTRIES) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    std::vector<FSA_PARTITION_CACHE_ELEMENT> collected;
    collected.reserve(n + 1);
    if (n > 0) {
        std::vector<uint8_t> table(static_cast<size_t>(n) * PARTITION_SIZE, 0);
        try {
            CT_GetPartitionsInMemory(ctx, table.data(), static_cast<uint32_t>(table.size()));
        } catch (const FSA_THROWN_STATUS& failure) {
            // A table longer than its size read just before contradicts
            // that size: the table may have grown in between (a drive came
            // back, another client made a container). The walk rule judges
            // it as every contradiction, on the evidence of a change.
            if (failure.status == FSA_STS_WRONG_RESPONSE) throw CtWalkMismatch{};
            throw;
        }
        for (uint32_t i = 1; i < n; ++i) {
            const uint8_t* rec = table.data() + static_cast<size_t>(i) * PARTITION_SIZE;
            if (Get32(rec, par::OwnerSerial0) == 0) continue;
            if (!RecordIsCoherent(rec)) RefuseTable("incoherent in-memory partition record");
            FSA_PARTITION_CACHE_ELEMENT e;
            std::memset(&e, 0, sizeof e);
            std::memcpy(e.partition, rec, PARTITION_SIZE);
            e.state = PceStart(e) == 0 ? PCE_NO_POSITION : PCE_IN_MEMORY;
            SetWord(e, par::Index, i);
            collected.push_back(e);
        }
    }

    uint32_t slices = CT_GetSliceCount(ctx);
    if (slices > CT_MAX_SLICES) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    // The partitions the adapter holds lie on its slices: a slice count that
    // leaves one of them without its slice contradicts the table (a drive
    // that left between the two reads, or the adapter's inconsistent reply),
    // and a list built on it would miss every partition of the slices left
    // out.
    const bool anyInMemory = !collected.empty();
    for (const FSA_PARTITION_CACHE_ELEMENT& c : collected)
        if (c.state == PCE_IN_MEMORY && PceDrive(c) >= slices) {
            CT_DebugPrint("CT_GetSortedPartitionList: a partition lies beyond the slice count\n");
            throw CtWalkMismatch{};
        }
    for (uint32_t s = 0; s < slices; ++s) {
        uint8_t m[SLICE_MBR_SIZE] = {};
        if (!CT_ReadMBR(ctx, s, m) || Get32(m, mbr::Magic) != kMbrMagic) continue;
        uint32_t entries = Get32(m, mbr::Entries);
        if (entries == 0) continue;
        if (entries > CT_MAX_DISK_ENTRIES) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
        std::vector<uint8_t> table(static_cast<size_t>(entries) * PARTITION_SIZE, 0);
        try {
            CT_GetDiskPartitions(ctx, s, table.data(), entries);
        } catch (const FSA_THROWN_STATUS& failure) {
            // More entries than the slice's master block gave: a drive that
            // left or came back between the two reads renumbered the slices,
            // and the table read is another drive's. A contradiction, judged
            // on the evidence of a change.
            if (failure.status == FSA_STS_WRONG_RESPONSE) throw CtWalkMismatch{};
            throw;
        }
        for (uint32_t i = 0; i < entries; ++i) {
            const uint8_t* rec = table.data() + static_cast<size_t>(i) * PARTITION_SIZE;
            if (Get32(rec, par::OwnerSerial0) == 0 || Get32(rec, par::ConfigAge) > age ||
                static_cast<int32_t>(Get32(rec, par::SectorCount)) <= 0)
                continue;
            if (!RecordIsCoherent(rec)) RefuseTable("incoherent on-disk partition record");
            // A partition this adapter configured in its present configuration
            // while it says it holds none in memory: one of the two answers
            // is wrong.
            if (!anyInMemory && Get32(rec, par::OwnerSerial0) == ctx->generalInfo.SerialNumber &&
                Get32(rec, par::ConfigAge) == age && (Get32(rec, par::Flags) & par::FLAG_CONFIGURED))
                RefuseTable("a configured partition on disk and none in memory");
            FSA_PARTITION_CACHE_ELEMENT e;
            std::memset(&e, 0, sizeof e);
            std::memcpy(e.partition, rec, PARTITION_SIZE);
            e.state = PCE_ON_DISK;
            SetWord(e, par::Slice, s);
            SetWord(e, par::SliceOfOrigin, s);
            collected.push_back(e);
        }
    }

    std::vector<FSA_PARTITION_CACHE_ELEMENT> out;
    out.reserve(collected.size() + 10);
    for (uint32_t s = 0; s < slices; ++s) {
        uint32_t usable = 0, drive = 0, type = 0;
        CT_GetSliceInfo(ctx, s, &usable, nullptr, nullptr, &drive, nullptr, &type);
        if (type != slice::TYPE_CONTAINER_DISK) continue;
        const uint64_t end64 = static_cast<uint64_t>(usable) + kReservedSectors;
        const uint32_t end = end64 > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(end64);
        // The drive's disk set decides which containers its partitions
        // belong to: a drive in no set is the adapter's answer, any other
        // failure leaves the list unknown (never a drive of no set).
        FSA_DISK_SET_INFO ds;
        const FSA_STATUS dsRead = DS_GetDriveInfo(ctx, drive, &ds, nullptr);
        if (dsRead != FSA_STS_SUCCESS && dsRead != FSA_STS_DS_NOT_IN_SET) FsaThrowStatus(dsRead);
        uint8_t m[SLICE_MBR_SIZE] = {};
        const bool validMbr = CT_ReadMBR(ctx, s, m) && Get32(m, mbr::Magic) == kMbrMagic;

        uint32_t next = kReservedSectors;
        long lastOut = -1;  // index in out of this slice's last output element
        for (;;) {
            bool any = false, placed = false;
            long least = -1;
            for (size_t i = 0; i < collected.size(); ++i) {
                FSA_PARTITION_CACHE_ELEMENT& c = collected[i];
                if (PceDrive(c) != s || c.state == PCE_CONSUMED || c.state == PCE_NO_POSITION) continue;
                any = true;
                if (PceStart(c) == next) {
                    if (!placed || SharedStart(c) || (lastOut >= 0 && SharedStart(out[lastOut]))) {
                        out.push_back(Placed(c, drive, ds, validMbr));
                        lastOut = static_cast<long>(out.size()) - 1;
                        c.state = PCE_CONSUMED;
                        placed = true;
                    } else {
                        FSA_PARTITION_CACHE_ELEMENT& last = out[lastOut];
                        const int newer = LeftoverIncarnations(last, c);
                        if (newer != 0) {
                            // Two leftovers of one container number at one
                            // start: the newer incarnation's record stands
                            // whole (its count, its date), wherever its
                            // record lies in the disk's table, and the
                            // other's is dropped. The space past it is free.
                            if (newer > 0) last = Placed(c, drive, ds, validMbr);
                        } else if (PceCount(c) == PceCount(last)) {
                            if (last.state == PCE_IN_MEMORY && c.state == PCE_ON_DISK) {
                                if (!CopiesAgree(last, c)) RefuseTable("in-memory and on-disk copies disagree");
                                last.state = PCE_BOTH;
                            } else if (last.state == PCE_IN_MEMORY) {
                                // A mirror being made shows its two halves
                                // at one start for a while: the reader
                                // looks for the change before it takes
                                // the first of them as it is.
                                CT_DebugPrint("CT_GetSortedPartitionList: WARNING: Matching in-memory partitions, probably from mirror create.\n");
                                *twoInMemoryAtOneStart = true;
                                last.state = PCE_BOTH;
                            }
                        } else {
                            CT_DebugPrint("CT_GetSortedPartitionList: Used overlap larger than space\n");
                            CT_DebugPrint("CT_GetSortedPartitionList: StartingSector=%d, SectorCounts=%d and %d\n",
                                          static_cast<int>(next), static_cast<int>(PceCount(last)),
                                          static_cast<int>(PceCount(c)));
                            const bool lastLive = (PceWord(last, par::Flags) & par::FLAG_CONFIGURED) != 0;
                            const bool thisLive = (PceWord(c, par::Flags) & par::FLAG_CONFIGURED) != 0;
                            if (lastLive == thisLive) {
                                SetWord(last, par::SectorCount, std::min(PceCount(last), PceCount(c)));
                            } else if (thisLive) {
                                // A leftover record (a drive moved in from
                                // elsewhere, an older incarnation) placed
                                // first gives its place to the partition of
                                // a configured container, whole.
                                last = Placed(c, drive, ds, validMbr);
                            }
                            // A leftover at the start of a configured
                            // container's partition never shortens it: the
                            // leftover is dropped and the partition stays
                            // whole, so none of its space is shown free.
                        }
                        c.state = PCE_CONSUMED;
                    }
                } else if (least < 0 || PceStart(c) < PceStart(collected[least])) {
                    least = static_cast<long>(i);
                }
            }
            if (!any) break;
            bool advance = placed;
            if (!placed && least >= 0) {
                FSA_PARTITION_CACHE_ELEMENT& l = collected[least];
                if (PceStart(l) > next && next < end) {
                    out.push_back(FreeElement(next, PceStart(l) - next, drive, ds, validMbr));
                    lastOut = static_cast<long>(out.size()) - 1;
                    advance = true;
                } else {
                    // It overlaps what was placed, or lies beyond the disk's
                    // end: it is dropped and the free cursor stays.
                    CT_DebugPrint("CT_GetSortedPartitionList: leastStartingSector=%d, nextFreeSector=%d\n",
                                  static_cast<int>(PceStart(l)), static_cast<int>(next));
                    l.state = PCE_CONSUMED;
                }
            }
            if (advance) {
                uint64_t moved = static_cast<uint64_t>(next) + PceCount(out[lastOut]);
                next = moved > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(moved);
            }
        }
        if (next < end && (next != kReservedSectors || validMbr))
            out.push_back(FreeElement(next, end - next, drive, ds, validMbr));
    }

    for (FSA_PARTITION_CACHE_ELEMENT& c : collected) {
        if (c.state != PCE_NO_POSITION) continue;
        FSA_PARTITION_CACHE_ELEMENT copy = c;
        if (PceWord(copy, par::FirstType) == CTT_LEGACY) {
            uint32_t drive = 0;
            CT_GetSliceInfo(ctx, PceDrive(copy), nullptr, nullptr, nullptr, &drive);
            SetWord(copy, par::Slice, drive);
        }
        std::memset(&copy.diskSet, 0, sizeof copy.diskSet);
        copy.origin = -1;
        out.push_back(copy);
    }

    // Trim free space that a partition overhangs.
    for (FSA_PARTITION_CACHE_ELEMENT& f : out) {
        if (!PceIsFree(f)) continue;
        uint64_t best = 0;
        for (const FSA_PARTITION_CACHE_ELEMENT& p : out) {
            if (p.state != PCE_IN_MEMORY && p.state != PCE_ON_DISK && p.state != PCE_BOTH) continue;
            if (PceDrive(p) != PceDrive(f)) continue;
            const uint64_t pend = static_cast<uint64_t>(PceStart(p)) + PceCount(p);
            if (PceStart(p) <= PceStart(f) && pend > PceStart(f)) best = std::max(best, pend - PceStart(f));
        }
        if (best > 0 && best <= PceCount(f)) {
            SetWord(f, par::StartSector, PceStart(f) + static_cast<uint32_t>(best));
            SetWord(f, par::SectorCount, PceCount(f) - static_cast<uint32_t>(best));
        }
    }
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const FSA_PARTITION_CACHE_ELEMENT& e) { return PceIsFree(e) && PceCount(e) == 0; }),
              out.end());
    // Merge an in-memory partition with its on-disk copy.
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i].state != PCE_IN_MEMORY) continue;
        for (size_t j = 0; j < out.size(); ++j) {
            if (j == i || out[j].state != PCE_ON_DISK) continue;
            if (PceDrive(out[j]) == PceDrive(out[i]) && PceStart(out[j]) == PceStart(out[i]) &&
                PceHalf(out[j], par::FirstNumber) == PceHalf(out[i], par::FirstNumber) &&
                PceCount(out[j]) == PceCount(out[i])) {
                out[i].state = PCE_BOTH;
                out.erase(out.begin() + static_cast<long>(j));
                if (j < i) --i;
                break;
            }
        }
    }
    // The reads named drives by slice: a drive that left or came back
    // meanwhile renumbered the slices after it, and the list may hold one
    // drive's partitions under another. It is a read that failed, read
    // again when the change is seen.
    const uint32_t slicesAfter = CT_GetSliceCount(ctx);
    if (slicesAfter > CT_MAX_SLICES) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    if (slicesAfter != slices) FsaThrowStatus(FSA_STS_PARTITION_READ_FAILED);
    *countOut = static_cast<uint32_t>(out.size());
    return ToMalloc(out);
}

namespace {
using SortedList = std::unique_ptr<FSA_PARTITION_CACHE_ELEMENT, decltype(&std::free)>;

// One walk of the sorted list, its mark where the walk begins (its age
// read).
SortedList ReadSortedList(FSAAPI_CONTEXT* ctx, CtWalkMark& mark, uint32_t* count, bool* twoInMemoryAtOneStart) {
    return SortedList(CT_GetSortedPartitionList(ctx, count, &mark, twoInMemoryAtOneStart), &std::free);
}

// Whether a whole walk of the list met a change: one told of (`toldOf`), or,
// when it found two in-memory records at one start (a mirror being made),
// the evidence the walk rule looks for, as for answers that contradict each
// other. Without it the records are taken as they are, at once.
bool SortedListMoved(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark, bool toldOf, bool twoInMemoryAtOneStart) {
    if (toldOf && CT_WalkMetEvent(ctx, mark)) return true;
    return twoInMemoryAtOneStart && CT_WalkMetChange(ctx, mark, true);
}
}  // namespace

FSA_STATUS FsaGetSortedPartitionList(void* handle, unsigned* count, FSA_PARTITION_CACHE_ELEMENT** list) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    if (ctx->access == FSA_ACC_UNKNOWN) return FSA_STS_ACCESS_DENIED_READ;
    if (ctx->connectionType == FSA_CONNECTION_REMOTE) return 514;
    if (count == nullptr || list == nullptr) return FSA_STS_NULL_ARGUMENT;
    return FsaCatchStatus([&] {
        uint32_t n = 0;
        bool twoAtOneStart = false;
        SortedList l = CT_WalkChecked(
            ctx, [&](int, CtWalkMark& mark) { return ReadSortedList(ctx, mark, &n, &twoAtOneStart); },
            [&](const CtWalkMark& mark) { return SortedListMoved(ctx, mark, false, twoAtOneStart); });
        *count = n;
        *list = l.release();
    });
}

FSA_STATUS FsaReleasePartitionCache(void* handle) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        FSA_PARTITION_LIST_HOLDER* h = ctx->partitionList;
        if (h == nullptr) return;
        // Under the API mutex no lookup of this handle holds an element; the
        // holder's mutex keeps out a rebuild reached without it.
        // Only 1 returns: a lock not taken is thrown.
        (void)faos_WaitForAndGetMutex(h->mutex);
        DropList(h);
        h->valid = 0;
        // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
        (void)faos_ReleaseMutex(h->mutex);
    });
}

void CT_ClusterModifySortedPartitionList(FSAAPI_CONTEXT* ctx) {
    FSA_PARTITION_LIST_HOLDER* h = ctx->partitionList;
    unsigned pn = 0;
    FSA_PARTITION_CACHE_ELEMENT* partner = nullptr;
    // The partner's partitions lie on the shared drives too: a list read
    // without them would show their space as free.
    const FSA_STATUS read = FsaGetSortedPartitionList(FsaHandlePointer(ctx->partnerHandle), &pn, &partner);
    if (read != FSA_STS_SUCCESS) {
        std::free(partner);
        FsaThrowStatus(read);
    }
    if (pn == 0) {
        std::free(partner);
        return;
    }
    for (unsigned i = 0; i < pn; ++i) {
        FSA_PARTITION_CACHE_ELEMENT& e = partner[i];
        e.origin = 0;
        uint32_t drive = 0xFFFFFFFFu;
        if (PceDrive(e) != 0xFFFFFFFFu) {
            FSA_STORAGE_DEVICE dev, local;
            SCSI_GetStandardID(ctx, &dev, PceDrive(e));
            if (FsaMapToLocalPerspective(FsaHandlePointer(ctx->handle), &dev, &local) == FSA_STS_SUCCESS)
                drive = SCSI_GetInternalID(ctx, &local);
        }
        SetWord(e, par::Slice, drive);
    }
    if (h->count == 0) {
        std::free(h->elements);
        h->elements = partner;
        h->count = pn;
        return;
    }
    std::vector<FSA_PARTITION_CACHE_ELEMENT> merged;
    merged.reserve(h->count + pn);
    uint32_t li = 0, pi = 0;
    while (li < h->count || pi < pn) {
        bool local;
        if (pi >= pn) local = true;
        else if (li >= h->count) local = false;
        else if (partner[pi].state == PCE_NO_POSITION) local = true;
        else local = h->elements[li].state != PCE_NO_POSITION &&
                     static_cast<int32_t>(PceDrive(h->elements[li])) < static_cast<int32_t>(PceDrive(partner[pi]));
        merged.push_back(local ? h->elements[li++] : partner[pi++]);
    }
    FSA_PARTITION_CACHE_ELEMENT* arr = ToMalloc(merged);
    std::free(h->elements);
    std::free(partner);
    h->elements = arr;
    h->count = static_cast<uint32_t>(merged.size());
}

// ---------------------------------------------------------------------------
// The cache

namespace {
void RebuildIdentityCache(FSAAPI_CONTEXT* ctx, const FSA_PARTITION_LIST_HOLDER* h) {
    EnsureIdentityMutex(ctx);
    FSA_CONTAINER_CACHE& cache = ctx->containerCache;
    // Only 1 returns: a lock not taken is thrown.
    (void)faos_WaitForAndGetMutex(cache.mutex);
    std::free(cache.buffer);
    cache.buffer = nullptr;
    cache.count = 0;
    std::vector<FSA_CONTAINER_CACHE_ENTRY> entries;
    try {
        for (uint32_t i = 0; i < h->count; ++i) {
            const FSA_PARTITION_CACHE_ELEMENT& e = h->elements[i];
            const uint32_t t1 = PceWord(e, par::FirstType), t2 = PceWord(e, par::SecondType);
            if ((t1 == 0 && t2 == 0) || !(PceWord(e, par::Flags) & par::FLAG_CONFIGURED)) continue;
            const uint32_t owner = PceWord(e, par::OwnerSerial0);
            struct Pair { uint32_t number, form; } pairs[2] = {{PceHalf(e, par::FirstNumber), 0}, {PceHalf(e, par::SecondNumber), 1}};
            for (int k = 0; k < (t2 != 0 ? 2 : 1); ++k) {
                bool known = false;
                for (const auto& x : entries)
                    if (x.internalId == pairs[k].number && x.serial == owner) known = true;
                if (known) continue;
                uint32_t uid = 0;
                if (CT_GetContainerUIDFromPartition(ctx, e.partition, &uid, pairs[k].form) != FSA_STS_SUCCESS) uid = 0;
                entries.push_back({pairs[k].number, uid, owner});
            }
        }
    } catch (...) {
        // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
        (void)faos_ReleaseMutex(cache.mutex);
        throw;
    }
    if (!entries.empty()) {
        cache.buffer = static_cast<FSA_CONTAINER_CACHE_ENTRY*>(std::malloc(entries.size() * sizeof(FSA_CONTAINER_CACHE_ENTRY)));
        if (cache.buffer == nullptr) {
            // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
            (void)faos_ReleaseMutex(cache.mutex);
            FsaThrowStatus(FSA_STS_NO_MEMORY);
        }
        std::memcpy(cache.buffer, entries.data(), entries.size() * sizeof(FSA_CONTAINER_CACHE_ENTRY));
        cache.count = static_cast<uint32_t>(entries.size());
    }
    // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
    (void)faos_ReleaseMutex(cache.mutex);
}
}  // namespace

FSA_STATUS CT_UpdateCache(FSAAPI_CONTEXT* ctx) {
    if (ctx->access != FSA_VYX_CLUSTER_MANAGER && ctx->access != FSA_VYX_LL_CLUSTER_MANAGER && ctx->clusteredCount > 1 &&
        ctx->partnerCameOnline)
        return FSA_STS_PARTNER_CAME_ONLINE;
    FINISH_OPEN finish(ctx);
    std::optional<CMutexObject> lock;
    if (ctx->apiMutex != nullptr) lock.emplace(ctx->apiMutex, &ctx->busy, FsaGuardDoLock(ctx));
    FSA_PARTITION_LIST_HOLDER* h = Holder(ctx);
    // Only 1 returns: a lock not taken is thrown.
    (void)faos_WaitForAndGetMutex(h->mutex);
    try {
        if (!h->valid) {
            if (ctx->connectionType == FSA_CONNECTION_REMOTE) {
                DropList(h);
                FsaThrowStatus(514);
            }
            // The list is read in many requests: one read while a change
            // came (an event, or a change of this session's) is read again
            // from the start, and so is one that failed after the
            // configuration moved, or one that found two in-memory records
            // at one start while it moved, under the walk rule. The walk
            // begins with its age read. A list read while a change came is
            // never marked valid: at the bound the read fails as still
            // moving.
            bool twoAtOneStart = false;
            CT_WalkChecked(
                ctx,
                [&](int, CtWalkMark& mark) {
                    DropList(h);
                    uint32_t n = 0;
                    h->elements = ReadSortedList(ctx, mark, &n, &twoAtOneStart).release();
                    h->count = n;
                    if (ctx->partnerHandle != 0) CT_ClusterModifySortedPartitionList(ctx);
                },
                [&](const CtWalkMark& mark) { return SortedListMoved(ctx, mark, true, twoAtOneStart); });
            ++h->reads;
            h->valid = 1;
            RebuildIdentityCache(ctx, h);
        }
    } catch (...) {
        // Left empty and stale: the next lookup tries again.
        DropList(h);
        h->valid = 0;
        // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
        (void)faos_ReleaseMutex(h->mutex);
        throw;
    }
    // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
    (void)faos_ReleaseMutex(h->mutex);
    return FSA_STS_SUCCESS;
}

void CT_ReleasePartitionList(FSAAPI_CONTEXT* ctx) {
    if (ctx->partitionList == nullptr) return;
    std::free(ctx->partitionList->elements);
    if (ctx->partitionList->mutex != nullptr) {
        try {
            // 0 only for a null mutex; a failure is thrown.
            (void)faos_DestroyMutex(ctx->partitionList->mutex);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
    std::free(ctx->partitionList);
    ctx->partitionList = nullptr;
}

CtCacheLock::CtCacheLock(FSAAPI_CONTEXT* context) : context_(context) {
    // Only 1 returns: a lock not taken is thrown.
    (void)faos_WaitForAndGetMutex(Holder(context)->mutex);
}
CtCacheLock::~CtCacheLock() {
    try {
        // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
        (void)faos_ReleaseMutex(context_->partitionList->mutex);
    } catch (const FSA_THROWN_STATUS&) {
    }
}
uint32_t CtCacheLock::Count() const { return context_->partitionList->count; }
FSA_PARTITION_CACHE_ELEMENT* CtCacheLock::Elements() const { return context_->partitionList->elements; }

namespace {
FSAAPI_CONTEXT* Refreshed(FSAAPI_CONTEXT* ctx) {
    // The guard refused the call already if the partner came online (the only other answer).
    (void)CT_UpdateCache(ctx);
    return ctx;
}
}  // namespace
CtCacheScope::CtCacheScope(FSAAPI_CONTEXT* context) : CtCacheLock(Refreshed(context)) {}

// ---------------------------------------------------------------------------
// Lookups

FSA_PARTITION_CACHE_ELEMENT* CT_GetScsiPCE(FSAAPI_CONTEXT* ctx, uint32_t driveHandle) {
    CtCacheScope lock(ctx);
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        FSA_PARTITION_CACHE_ELEMENT* e = &lock.Elements()[i];
        if (LOCAL_ATTACHED(e) && PceDrive(*e) == driveHandle) return e;
    }
    return nullptr;
}

FSA_PARTITION_CACHE_ELEMENT* CT_GetCtrPCE(FSAAPI_CONTEXT* ctx, uint32_t container) {
    CtCacheScope lock(ctx);
    const uint32_t limit = ctx->generalInfo.MaxAccessibleContainers;
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        FSA_PARTITION_CACHE_ELEMENT* e = &lock.Elements()[i];
        const uint32_t ow0 = static_cast<uint32_t>(e->diskSet.owner), ow1 = static_cast<uint32_t>(e->diskSet.owner >> 32);
        if (ctx->clusteredCount > 1 && !(FsaGetSerialFromDSOwner(ow0, ow1) == CtOwnSerial(ctx) || (ow0 == 0 && ow1 == 0)))
            continue;
        if (e->diskSet.number == 0) continue;
        if (!LOCAL_ATTACHED(e) || e->state == PCE_FREE || e->state == PCE_FREE_NO_MBR) continue;
        if (CT_IsConflictingPartition(ctx, e)) continue;
        if (e->diskSet.channelKind != 1) continue;
        bool match = PceHalf(*e, par::FirstNumber) == container ||
                     (PceHalf(*e, par::SecondCount) != 0 && PceHalf(*e, par::SecondNumber) == container);
        const uint8_t b55 = PceByte(*e, par::SnapSecond), b54 = PceByte(*e, par::SnapFirst);
        if ((b55 != 0 || b54 != 0) && (b55 == container || b54 == container)) match = true;
        if (PceByte(*e, par::FamilySource) >= limit && PceByte(*e, par::FamilyDest) >= limit &&
            PceByte(*e, par::FamilyTemp) >= limit && PceByte(*e, par::FamilyHead) == container)
            match = true;
        if (match) return e;
    }
    return nullptr;
}

int CT_DoesCtrExistLocally(FSAAPI_CONTEXT* ctx, uint32_t container) { return CT_GetCtrPCE(ctx, container) != nullptr; }

void CT_GetCtrDiskSetInfo(FSAAPI_CONTEXT* ctx, uint32_t container, FSA_DISK_SET_INFO* info) {
    FSA_PARTITION_CACHE_ELEMENT* e = CT_GetCtrPCE(ctx, container);
    if (e != nullptr) *info = e->diskSet;
    else std::memset(info, 0, sizeof *info);
}

bool CT_IsPartnersSpace(const FSAAPI_CONTEXT* ctx, const FSA_PARTITION_CACHE_ELEMENT& e) {
    const FSA_DISK_SET_INFO& ds = e.diskSet;
    if ((ds.number == 0 && ds.creator == 0) || ds.owner == 0) return false;
    return FsaGetSerialFromDSOwner(static_cast<uint32_t>(ds.owner), static_cast<uint32_t>(ds.owner >> 32)) !=
           CtOwnSerial(ctx);
}

bool CT_IsUnownedSetSpace(const FSA_PARTITION_CACHE_ELEMENT& e) {
    const FSA_DISK_SET_INFO& ds = e.diskSet;
    return !(ds.number == 0 && ds.creator == 0) && ds.owner == 0;
}

uint32_t CT_GetCtrSerialNumber(FSAAPI_CONTEXT* ctx, uint32_t container) {
    FSA_PARTITION_CACHE_ELEMENT* e = CT_GetCtrPCE(ctx, container);
    return e != nullptr ? PceWord(*e, par::OwnerSerial0) : 0;
}

uint32_t CT_GetCtrUid(FSAAPI_CONTEXT* ctx, uint32_t container) {
    FSA_PARTITION_CACHE_ELEMENT* e = CT_GetCtrPCE(ctx, container);
    if (e == nullptr) return 0;
    uint32_t uid = 0;
    if (CT_GetContainerUIDFromPartition(ctx, e->partition, &uid, 1) != FSA_STS_SUCCESS) return 0;
    return uid;
}

// ---------------------------------------------------------------------------
// Partition-count limits

uint32_t CT_GetMaxNumberOfCtrPartitions(FSAAPI_CONTEXT* ctx) {
    CtCacheScope lock(ctx);
    return ctx->generalInfo.PartitionLimit / 3;
}

uint32_t CT_GetNumberOfPartitionsAlreadyOnDevice(FSAAPI_CONTEXT* ctx, const FSA_SCSI_DEVICE* device) {
    if (device == nullptr) return 0;
    SCSI_ThrowIfAddressPastField(*device);
    CtCacheScope lock(ctx);
    const uint32_t drive = DriveHandle(device->bus, device->target, device->lun);
    const uint32_t own = ctx->clustered[0].serial;
    uint32_t n = 0;
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
        if (PceWord(e, par::OwnerSerial0) == own && PceDrive(e) == drive && PceStart(e) != 0) ++n;
    }
    return n;
}

uint32_t CT_CountPartitionsHeld(FSAAPI_CONTEXT* ctx) {
    CtCacheScope lock(ctx);
    const uint32_t own = ctx->clustered[0].serial;
    uint32_t count = 0;
    // The partitions this adapter holds, on its drives or on its containers.
    // The free space between them is no partition: an idle drive's free
    // element takes no room in the partition table, or an adapter of 256
    // drives could never make its first container.
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
        if (PceWord(e, par::OwnerSerial0) == own && !PceIsFree(e)) ++count;
    }
    return count;
}

void CT_CheckMaxNumberOfPartitions(FSAAPI_CONTEXT* ctx, uint32_t n) {
    if (static_cast<uint64_t>(CT_CountPartitionsHeld(ctx)) + n > CT_PARTITION_LIMIT)
        FsaThrowStatus(FSA_STS_TOO_MANY_PARTITIONS);
}
