/*
 * Builds the adapter requests that create containers, secondary sets and reconfigurations, and
 * answers lookups about container numbers and partitions from the partition cache.
 * CT_CreateNewContainer checks member counts and the 32-bit sector limits, then fills a zeroed
 * record stamped by CT_GenCreateInfo and passes it to CT_ContainerCreate. If the adapter refuses
 * that record, CT_ContainerCreate resends it in the layout built by CT_ConvertToOldCreateRecord.
 * CT_MorphContainer refuses a busy container or one over its partition limits, then runs
 * CT_GenerateMorphContainer as a step it can confirm afterwards. The only shared state is the
 * fixed creation time, which CT_SetCreateTimeForTest must set before records are built.
 */
#include "fsa/container/create_records.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>
#include <memory>

#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/core/context.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa/unix/host_containers.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

// When set, CT_GenCreateInfo takes g_time in place of the local clock, so the records it stamps
// repeat from run to run.
bool g_fixedTime = false;
unsigned g_time[6] = {};

struct Freer {
    void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, Freer>;

// Uses calloc, so every field a record leaves unset reads as zero; the record layouts rely on
// this. Out of memory throws instead of returning null.
Buffer Allocate(size_t n) {
    Buffer b(static_cast<uint8_t*>(std::calloc(1, n)));
    if (!b) FsaThrowStatus(FSA_STS_NO_MEMORY);
    return b;
}

// Truncates: 1023 bytes give 1 sector.
uint32_t Sectors(uint64_t bytes) { return static_cast<uint32_t>(bytes / 512); }

// A record carries sizes and starts as 32-bit sector counts: an extent or a
// total they cannot carry is refused rather than cut.
void CheckCarried(const FSA_STORAGE_DEVICE_SPACE& s) {
    // A start of ~0 marks an unset start and is exempt. A start of 0xFFFFFFFF sectors or more is
    // refused because CT_FindDiskOffset uses that value for the unset start; a start at 2^41 bytes
    // (2^32 sectors) throws.
    const uint64_t start = s.start / 512, size = s.size / 512;
    if (size > 0xFFFFFFFFull || (s.start != ~0ull && start >= 0xFFFFFFFFull))
        FsaThrowStatus(FSA_STS_BEYOND_ADDRESSABLE);
}

void CheckCarried(uint64_t sectors) {
    if (sectors > 0xFFFFFFFFull) FsaThrowStatus(FSA_STS_BEYOND_ADDRESSABLE);
}

// Turns a device into the slice number that the create and morph records carry for each member.
uint32_t SliceOf(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE& device) {
    return CT_GetSliceFromDriveHandle(ctx, SCSI_GetInternalID(ctx, &device), 1, nullptr);
}

// Maps an API container type to the create record's type code. 0 means the record cannot carry
// that type; the member entries and totals are then not filled.
uint32_t AdapterCreateType(FSA_CONTAINER_TYPE type) {
    switch (type) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    case 4: return 4;
    case 13: return 10;
    case 15: return 12;
    case 26: return 14;
    default: return 0;
    }
}

}  // namespace

// A null time returns CT_GenCreateInfo to the local clock; otherwise all six fields are copied.
void CT_SetCreateTimeForTest(const unsigned* time) {
    g_fixedTime = time != nullptr;
    if (time != nullptr) std::memcpy(g_time, time, sizeof g_time);
}

// Fills the 16-byte creation stamp that each create record embeds: a fixed marker in bytes 0 and
// 2, a time field in byte 3, the packed time in bytes 4 to 7 and the first 8 bytes of the adapter
// serial number in bytes 8 to 15.
void CT_GenCreateInfo(FSAAPI_CONTEXT* ctx, uint8_t info[16]) {
    unsigned t[6];
    if (g_fixedTime) std::memcpy(t, g_time, sizeof t);
    else faos_LocalTimeFields(t);
    std::memset(info, 0, 16);
    info[0] = 1;
    info[2] = 2;
    info[3] = static_cast<uint8_t>((t[0] & 0xFF) + 0x94);
    // The fields are shifted without masking: t = {…, 3, 15, 8, 30, 45} packs as 3 | 15<<4 | 8<<10
    // | 30<<16 | 45<<22 = 190718195.
    const uint32_t packed = t[1] | (t[2] << 4) | (t[3] << 10) | (t[4] << 16) | (t[5] << 22);
    Set32(info, 4, packed);
    SerialNumberT serial{};
    // A failure is thrown; only success returns.
    (void)CT_GetSerialNumber(ctx, &serial);
    std::memcpy(info + 8, &serial, 8);
}

// ~0 becomes the 0xFFFFFFFF marker; other offsets become whole sectors, so 1048576 bytes become
// 2048.
uint32_t CT_FindDiskOffset(uint64_t offset) {
    if (offset == ~0ull) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(offset / 512);
}

// A chunk in bytes as the records carry it, in sectors. 0 leaves the chunk
// to the adapter; a chunk below one sector would travel as that 0 and the
// adapter's default would be used instead, so it is refused as
// reconfiguration refuses it (26).
static uint32_t ChunkSectors(uint32_t chunk) {
    // 65536 gives 128 sectors, 0 stays 0, 256 throws, and 700 truncates to 1.
    if (chunk != 0 && chunk < 512) FsaThrowStatus(26);
    return chunk / 512;
}

// Validates the member layout for the type, checks that each size and start fits in 32-bit
// sectors, builds the create record and sends it. Every failure throws.
void CT_CreateNewContainer(FSAAPI_CONTEXT* ctx, uint32_t number, FSA_CONTAINER_TYPE type,
                           const FSA_STORAGE_DEVICE_SPACE* spaces, uint32_t count, uint32_t chunk, int /*unused*/) {
    Buffer holder = Allocate(CT_CREATE_RECORD_SIZE);
    uint8_t* r = holder.get();
    uint32_t groups = 0, perGroup = 0;
    // The partitions the create adds, checked against the adapter maximum; for some layouts this
    // is more than the member count.
    uint32_t newPartitions = count;
    // The entries each layout has room for.
    uint32_t room = 0;
    switch (type) {
    case 1:
        if (count != 2) FsaThrowStatus(FSA_STS_MIRROR_NEEDS_TWO);
        newPartitions = 2;
        room = 2;
        break;
    case 2: case 4: room = 49; break;
    case 3: room = 33; break;
    case 13:
        if (count % 2 != 0) FsaThrowStatus(FSA_STS_RAID10_ODD);
        newPartitions = count + 1;
        room = 48;
        break;
    case 15:
        if (count % 2 != 0) FsaThrowStatus(FSA_STS_TYPE15_ODD);
        newPartitions = count + 1;
        room = 50;
        break;
    case 26:
        // The last factor that fits wins: 15 members give 3 groups of 5 (9 does not divide 15),
        // and 18 give 2 groups of 9 rather than 6 of 3.
        for (uint32_t m : {3u, 5u, 9u})
            if (count % m == 0 && count / m > 1) perGroup = m, groups = count / m;
        if (perGroup == 0) FsaThrowStatus(FSA_STS_NO_GROUPING);
        // One more partition per group and one for the whole: 15 members in 3 groups need 19.
        newPartitions = count + groups + 1;
        room = 49;
        break;
    default: break;
    }
    // Types the record cannot carry have room 0 but code 0, so they pass this check.
    if (count > room && AdapterCreateType(type) != 0) FsaThrowStatus(FSA_STS_TOO_MANY_MEMBERS);
    for (uint32_t i = 0; i < count; ++i) CheckCarried(spaces[i]);
    CT_CheckMaxNumberOfPartitions(ctx, newPartitions);

    const uint32_t code = AdapterCreateType(type);
    const uint32_t chunkSectors = ChunkSectors(chunk);
    // The data size comes from the first extent only; the other members are taken to be the same
    // size.
    const uint32_t first = count > 0 ? Sectors(spaces[0].size) : 0;
    // The record's total (word 8, or word 24 of type 14) is 32 bits too: the
    // sum of a volume's extents, else the first extent times the data
    // members.
    uint64_t factor = 1;
    // Worked example: code 4 with 5 members and a first extent of 1,000,000 sectors gives
    // 4,000,000, the value later written to word 8.
    if (code == 3) factor = count;
    else if (code == 4 && count > 0) factor = count - 1;
    else if (code == 10) factor = count / 2;
    else if (code == 14) factor = static_cast<uint64_t>(perGroup - 1) * groups;
    CheckCarried(static_cast<uint64_t>(first) * factor);
    if (code == 1 || code == 12) {
        // A volume's total is the sum of its extents; a volume of mirrors
        // sums one side of each pair.
        uint64_t total = 0;
        // For code 12 only the even members (the first side of each pair) are added up.
        for (uint32_t i = 0; i < count; i += code == 12 ? 2 : 1) total += Sectors(spaces[i].size);
        CheckCarried(total);
    }
    uint8_t info[16];
    CT_GenCreateInfo(ctx, info);
    Set32(r, 0, code);
    Set32(r, 4, number);
    // Each member is written at its layout's offset. With code 0 no entries are written, so the
    // record carries only the code and the number.
    for (uint32_t i = 0; i < count && code != 0; ++i) {
        const uint32_t start = CT_FindDiskOffset(spaces[i].start);
        const uint32_t slice = SliceOf(ctx, spaces[i].device);
        switch (code) {
        case 2:  // mirror
            Set32(r, 32 + 8 * i, slice), Set32(r, 36 + 8 * i, start);
            break;
        case 3:  // stripe
        case 4:  // RAID-5
        case 14:
            Set32(r, 40 + 8 * i, slice), Set32(r, 44 + 8 * i, start);
            break;
        case 1:  // volume
            // Volume entries are 12 bytes from offset 36, and word 8 keeps a running total of
            // their sizes.
            Set32(r, 36 + 12 * i, slice), Set32(r, 40 + 12 * i, start), Set32(r, 44 + 12 * i, Sectors(spaces[i].size));
            Set32(r, 8, Get32(r, 8) + Sectors(spaces[i].size));
            break;
        case 10: {
            // The two sides live in separate tables 192 bytes apart, 8 bytes per pair: member 3
            // (side 1, pair 1) goes to byte 240.
            const uint32_t at = 40 + 192 * (i % 2) + 8 * (i / 2);
            Set32(r, at, slice), Set32(r, at + 4, start);
            break;
        }
        case 12: {
            // Each pair takes 16 bytes: both 16-bit slices, then the size of the first side, its
            // start and the second side's start. Member 5 puts its slice at 66 and its start at
            // 76.
            const uint32_t at = 32 + 16 * (i / 2);
            if (i % 2 == 0) {
                Set16(r, at, static_cast<uint16_t>(slice));
                Set32(r, at + 4, Sectors(spaces[i].size));
                Set32(r, at + 8, start);
            } else {
                Set16(r, at + 2, static_cast<uint16_t>(slice));
                Set32(r, at + 12, start);
            }
            break;
        }
        default: break;
        }
    }
    // The stamp and the counts sit at different offsets in each layout, so they are written after
    // the member loop, by code.
    switch (code) {
    case 2:
        Set32(r, 8, first);
        std::memcpy(r + 16, info, 16);
        break;
    case 3:
        Set32(r, 8, first * count), Set32(r, 12, chunkSectors), Set32(r, 32, count);
        std::memcpy(r + 16, info, 16);
        break;
    case 1:
        std::memcpy(r + 12, info, 16);
        Set32(r, 28, count);
        break;
    case 4:
        Set32(r, 8, first * (count - 1)), Set32(r, 12, chunkSectors), Set32(r, 36, count);
        std::memcpy(r + 20, info, 16);
        break;
    case 10:
        Set32(r, 8, first * (count / 2)), Set32(r, 12, chunkSectors), Set32(r, 32, count / 2);
        std::memcpy(r + 16, info, 16);
        break;
    case 12:
        std::memcpy(r + 8, info, 16);
        Set32(r, 24, count / 2);
        break;
    case 14:
        std::memcpy(r + 8, info, 16);
        Set32(r, 24, first * (perGroup - 1) * groups), Set32(r, 28, 128);
        Set16(r, 32, static_cast<uint16_t>(groups)), Set16(r, 34, static_cast<uint16_t>(perGroup));
        break;
    default: break;
    }
    // Throws unless the adapter accepts the record.
    CT_ContainerCreate(ctx, r);
}

// Rewrites a create record into the older layout. Codes 1 to 4 share their layout and are copied
// with a per-code length. Codes 10 and 12 have their member tables moved, and any other code
// leaves the area zeroed.
void CT_ConvertToOldCreateRecord(const uint8_t* rec, uint8_t* area) {
    std::memset(area, 0, CT_CREATE_OLD_AREA);
    const uint32_t code = Get32(rec, 0);
    Set32(area, 0, code);
    switch (code) {
    case 1: std::memcpy(area + 4, rec + 4, 416); break;
    case 2: std::memcpy(area + 4, rec + 4, 44); break;
    case 3: std::memcpy(area + 4, rec + 4, 420); break;
    case 4: std::memcpy(area + 4, rec + 4, 164); break;
    case 10: {
        for (uint32_t w = 1; w <= 3; ++w) Set32(area, 4 * w, Get32(rec, 4 * w));
        std::memcpy(area + 16, rec + 16, 16);
        const uint32_t pairs = Get32(rec, 32);
        Set32(area, 32, pairs);
        Set32(area, 36, Get32(rec, 36));
        // The copy is capped at 32 members (16 pairs) whatever the pair count says.
        for (uint32_t i = 0; i < 2 * pairs && i < 32; ++i) {
            // Side 0 stays at byte 40 + 8 per pair. Side 1 moves from byte 232 to byte 296: member
            // 3 goes from 240 to word 76 (byte 304).
            const uint32_t side = i % 2, word = 64 * side + (i & ~1u) + 10;
            const uint32_t from = 40 + 192 * side + 8 * (i / 2);
            Set32(area, 4 * word, Get32(rec, from));
            Set32(area, 4 * (word + 1), Get32(rec, from + 4));
        }
        break;
    }
    case 12: {
        Set32(area, 4, Get32(rec, 4));
        std::memcpy(area + 8, rec + 8, 16);
        Set32(area, 24, Get32(rec, 24));
        Set32(area, 28, Get32(rec, 28));
        // All 24 pair slots are converted into 12-byte entries (slice, start, size), one table per
        // side, 384 bytes apart.
        for (uint32_t i = 0; i < 48; ++i) {
            const uint32_t p = i / 2, side = i % 2, at = 32 + 16 * p;
            const uint32_t word = 96 * side + 3 * p + 8;
            // The 16-bit slice is sign-extended, so 0xFFFF becomes 0xFFFFFFFF in the old entry.
            const int32_t slice = static_cast<int16_t>(Get16(rec, at + 2 * side));
            Set32(area, 4 * word, static_cast<uint32_t>(slice));
            Set32(area, 4 * (word + 1), Get32(rec, at + 8 + 4 * side));
            // Both sides take the pair's single size, which the new layout keeps once at at+4.
            Set32(area, 4 * (word + 2), Get32(rec, at + 4));
        }
        break;
    }
    default: std::memset(area, 0, CT_CREATE_OLD_AREA); break;
    }
}

void CT_ContainerCreate(FSAAPI_CONTEXT* ctx, const uint8_t* record) {
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    FSA_STATUS st = CT_SendReceiveFIB(ctx, CT_CREATE_CONTAINER, &w0, &w1, &w2, record, CT_CREATE_RECORD_SIZE, nullptr,
                                      0, 0);
    // Only this refusal leads to the old-layout retry; any other failed status is reported at once
    // as a refused create.
    if (st == FSA_STS_FIB_REFUSED) {
        Buffer area = Allocate(CT_CREATE_OLD_AREA);
        CT_ConvertToOldCreateRecord(record, area.get());
        w0 = w1 = w2 = 0;
        st = CT_SendReceiveFIB(ctx, CT_CREATE_CONTAINER_OLD, &w0, &w1, &w2, area.get(), CT_CREATE_RECORD_SIZE,
                               nullptr, 0, 0);
    }
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(FSA_STS_CREATE_REFUSED);
    // A successful send is not enough; the adapter's reply word must also be one of the accepted
    // codes.
    switch (w0) {
    case 305: case 297: case 337: case 112: case 131: case 115: case 293: case 37: return;
    default:
        CT_DebugPrintStatus(w0);
        FsaThrowStatus(FSA_STS_CREATE_REFUSED);
    }
}

// Asks the adapter to build a stripe set (type 2) or a volume set (type 3) from existing container
// numbers. The reply word must match the code for that command, or the call throws.
void CT_GenerateSecondary(FSAAPI_CONTEXT* ctx, uint32_t number, FSA_CONTAINER_TYPE type, const uint32_t* members,
                          uint32_t count, uint32_t chunk) {
    CT_CheckMaxNumberOfPartitions(ctx, 1);
    if (count > CT_SECONDARY_MAX_MEMBERS) FsaThrowStatus(FSA_STS_TOO_MANY_MEMBERS);
    const uint32_t chunkSectors = ChunkSectors(chunk);
    Buffer payload = Allocate(CT_SECONDARY_PAYLOAD_SIZE);
    // Payload: member count, chunk in sectors, then one 32-bit container number per member from
    // byte 8.
    Set32(payload.get(), 0, count);
    Set32(payload.get(), 4, chunkSectors);
    for (uint32_t i = 0; i < count; ++i) Set32(payload.get(), 8 + 4 * i, members[i]);
    uint32_t command, needed;
    if (type == 2) command = CT_CREATE_STRIPE_SET, needed = 322;
    else if (type == 3) command = CT_CREATE_VOLUME_SET, needed = 7;
    else FsaThrowStatus(FSA_STS_SECONDARY_REFUSED);
    // w0 carries the container number out and the adapter's reply code back.
    uint32_t w0 = number, w1 = 0, w2 = 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(ctx, command, &w0, &w1, &w2, payload.get(), CT_SECONDARY_PAYLOAD_SIZE, nullptr, 0, 1);
    payload.reset();
    if (w0 != needed) {
        CT_DebugPrintStatus(w0);
        FsaThrowStatus(FSA_STS_SECONDARY_REFUSED);
    }
}

// Returns 1 if the number is reported as a conflict, or if a used cache entry holds it as either
// of its container numbers (with a nonzero count) or as a snapshot byte. Returns 0 otherwise.
int CT_PhantomOrRealExists(FSAAPI_CONTEXT* ctx, uint32_t number, int localOnly) {
    if (CT_CheckConflicts(ctx, number) != 0) return 1;
    CtCacheScope lock(ctx);
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
        if (e.state == PCE_FREE || e.state == PCE_FREE_NO_MBR) continue;
        // Entries that start at sector 0 are skipped unless their first type is the legacy type.
        if (PceStart(e) == 0 && PceWord(e, par::FirstType) != CTT_LEGACY) continue;
        if (localOnly && !LOCAL_ATTACHED(&e)) continue;
        // The snapshot bytes are tested only when one is nonzero, so two empty bytes never match
        // number 0; numbers above 255 can never match a byte.
        const uint8_t snap1 = PceByte(e, par::SnapFirst), snap2 = PceByte(e, par::SnapSecond);
        if ((PceHalf(e, par::FirstNumber) == number && PceHalf(e, par::PartCount) != 0) ||
            (PceHalf(e, par::SecondNumber) == number && PceHalf(e, par::SecondCount) != 0) ||
            ((snap1 != 0 || snap2 != 0) && (snap1 == number || snap2 == number)))
            return 1;
    }
    return 0;
}

// Returns the first number that is neither in use nor invalid, searching upward from 0 or downward
// from HighestContainer. With highest 3 and fromTop set, the order is 3, 2, 1, 0. Throws when none
// is free.
uint32_t CT_GetNextFreeContainer(FSAAPI_CONTEXT* ctx, int fromTop, int localOnly) {
    const uint32_t highest = ctx->generalInfo.HighestContainer;
    for (uint32_t k = 0; k <= highest; ++k) {
        const uint32_t n = fromTop ? highest - k : k;
        if (!CT_PhantomOrRealExists(ctx, n, localOnly) && faos_CtrValid(ctx, n)) return n;
    }
    FsaThrowStatus(FSA_STS_NO_FREE_NUMBER);
}

// Finds the partition behind a container through its first nonzero member index. A partition that
// itself lies on a container is followed exactly one level, since the recursive call sets stop.
FSA_STATUS CT_GetPartitionForContainer(FSAAPI_CONTEXT* ctx, uint32_t number, int stop, uint8_t* partition,
                                       FSA_THROW_MODE mode) {
    uint8_t d[CTTYPE_SIZE];
    if (!CT_GetContainer(ctx, number, d, nullptr)) return FSA_THROW(mode, 11);
    uint32_t index = 0;
    for (size_t i = 0; i < CTTYPE_MEMBERS && index == 0; ++i) index = Get32(d, cttype::Members + 4 * i);
    if (index == 0) return FSA_THROW(mode, FSA_STS_NO_PARTITION);
    CT_GetPartitionInMemory(ctx, index, partition);
    // A nonzero start sector, or the legacy type, marks a partition that lies directly on a disk,
    // so the search ends here.
    if (Get32(partition, par::StartSector) != 0 || Get32(partition, par::FirstType) == CTT_LEGACY) return 1;
    if (stop) return FSA_THROW(mode, FSA_STS_PARTITION_ON_CONTAINER);
    return CT_GetPartitionForContainer(ctx, Get32(partition, par::Slice), 1, partition, mode);
}

// A broken-mirror partition records two (number, other) pairs. The pair that contains the asked
// number is returned; otherwise the second pair is returned.
void CT_GetPartsOfBrokenMirror(FSAAPI_CONTEXT* ctx, uint32_t number, uint32_t* first, uint32_t* second) {
    uint8_t p[PARTITION_SIZE] = {};
    // A failure is thrown; only success returns.
    (void)CT_GetPartitionForContainer(ctx, number, 0, p, FSA_THROW_IT);
    if (Get32(p, par::MirrorState) != MS_BROKEN) FsaThrowStatus(FSA_STS_NOT_BROKEN_MIRROR);
    const uint32_t firstNumber = Get16(p, par::FirstNumber), other = Get16(p, par::MirrorOther);
    if (number == firstNumber || number == other) {
        *first = firstNumber;
        *second = other;
    } else {
        *first = Get16(p, par::SecondNumber);
        *second = Get16(p, par::SecondMirrorOther);
    }
}

// Maps an API type to the morph request's code. Several API types share one code, and 0 marks
// types that cannot be morphed.
uint32_t CT_MorphTypeCode(FSA_CONTAINER_TYPE type) {
    switch (type) {
    case 1: return 2;
    case 2: return 3;
    case 3: return 1;
    case 4: case 8: return 4;
    case 9: case 10: return 9;
    case 11: case 12: return 13;
    case 13: return 10;
    case 15: return 12;
    default: return 0;
    }
}

// Refuses a reconfiguration that the container, its devices or the adapter limits rule out, then
// runs it as a confirmed step. Afterwards the cache is cleared, and success returns while any
// other outcome throws.
void CT_MorphContainer(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* container, FSA_CONTAINER_TYPE type,
                       uint32_t count, const FSA_STORAGE_DEVICE* devices, uint32_t chunk, uint64_t size, int add) {
    const uint32_t id = container->id;
    // A reconfiguration answered otherwise is read back: the adapter that
    // started it describes the container as being reconfigured (which it
    // did not before).
    const auto reconfiguring = [&] {
        uint8_t d[CTTYPE_SIZE];
        uint32_t kind = 0;
        return CT_DescribedNow(ctx, id, d, &kind) && kind == CTT_RECONFIG;
    };
    // One reconfiguration at a time: while its task runs the container is
    // busy; a pending one whose task stopped is restarted, not replaced.
    if (reconfiguring())
        FsaThrowStatus(CT_TaskRuns(ctx, id, {CT_TASK_RECONFIGURE}) ? FSA_STS_TASK_RUNNING : FSA_STS_MORPH_REFUSED);
    // Counts the cache entries of this container (same owner serial, not free) that give id as
    // their first number, or as their second when a second type is set.
    uint32_t current = 0;
    {
        CtCacheScope lock(ctx);
        for (uint32_t i = 0; i < lock.Count(); ++i) {
            const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
            if (PceWord(e, par::OwnerSerial0) != container->serial || PceIsFree(e)) continue;
            if (PceHalf(e, par::FirstNumber) == id ||
                (PceWord(e, par::SecondType) != 0 && PceHalf(e, par::SecondNumber) == id))
                ++current;
        }
    }
    // When adding, the existing partitions stay, so they count against the limit along with the
    // new devices.
    uint32_t total = count + (add ? current : 0);
    if (type == 15 || (type >= 17 && type <= 20)) ++total;
    const uint32_t limit = CT_GetMaxNumberOfCtrPartitions(ctx);
    // Every device is checked for a running drive task before any of them is checked for fullness.
    for (uint32_t d = 0; d < count; ++d) PCK_ThrowIfDriveTaskRuns(ctx, SCSI_GetInternalID(ctx, &devices[d]));
    for (uint32_t d = 0; d < count; ++d) {
        const uint32_t drive = SCSI_GetInternalID(ctx, &devices[d]);
        bool unchecked = false;
        // When replacing, a device that holds a configured partition with this owner serial which
        // the notOwn test flags is exempt from the per-device limit.
        if (!add) {
            CtCacheScope lock(ctx);
            for (uint32_t i = 0; i < lock.Count() && !unchecked; ++i) {
                const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
                if (PceIsFree(e) || PceStart(e) == 0 || (PceWord(e, par::Flags) & par::FLAG_CONFIGURED) == 0 ||
                    PceWord(e, par::OwnerSerial0) != container->serial)
                    continue;
                const bool notOwn = PceHalf(e, par::FirstNumber) != id ||
                                    (PceHalf(e, par::SecondNumber) != id && PceWord(e, par::FirstType) != 0);
                if (notOwn && PceDrive(e) == drive) unchecked = true;
            }
        }
        if (!unchecked && CT_GetNumberOfPartitionsAlreadyOnDevice(ctx, &devices[d].scsi) > limit)
            FsaThrowStatus(FSA_STS_DEVICE_FULL);
    }
    CT_CheckMaxNumberOfPartitions(ctx, total + 3);
    PCK_ThrowIfContainerIs(ctx, id, 0x0000000050800010ull);
    if (count > ctx->generalInfo.LargestContainerLimit) FsaThrowStatus(FSA_STS_TOO_MANY_MEMBERS);
    switch (type) {
    case 1: case 2: case 3: case 4: case 9: case 11: case 13: case 15: break;
    default: FsaThrowStatus(FSA_STS_BAD_CONTAINER_TYPE);
    }
    // The reconfiguring check lets the step decide afterwards whether a send that gave no clear
    // answer took effect.
    const CtStep started = CT_RunStep(ctx, [&] { CT_GenerateMorphContainer(ctx, id, type, count, devices, chunk, size, add); },
                                      reconfiguring);
    // Cleared before any outcome is thrown, so later reads see whatever the adapter now holds.
    CT_InvalidateCache(ctx);
    if (started.outcome == CtOutcome::NotDone) FsaThrowStatus(started.failure);
    if (started.outcome == CtOutcome::Unknown)
        CT_ThrowPartDone("The controller did not confirm the reconfiguration of container " + std::to_string(id) +
                         " and could not be asked; \"container list\" shows whether it is being reconfigured.", started.failure);
}

// Builds and sends the morph request, then maps the adapter's reply code to a status. Only reply
// 253 returns normally.
void CT_GenerateMorphContainer(FSAAPI_CONTEXT* ctx, uint32_t number, FSA_CONTAINER_TYPE type, uint32_t count,
                               const FSA_STORAGE_DEVICE* devices, uint32_t chunk, uint64_t size, int add) {
    // The chunk is checked against the size only for these types, and only when both are given.
    if ((type == 2 || type == 4 || type == 9 || type == 11 || type == 13) && chunk != 0 && size != 0)
        PCK_ValidateChunkSize(ctx, chunk, size);
    if (count > CT_MORPH_MAX_DEVICES) FsaThrowStatus(FSA_STS_TOO_MANY_MEMBERS);
    // The request carries the size in 32-bit sectors.
    CheckCarried(size / 512);
    uint8_t req[CT_MORPH_REQUEST_SIZE] = {};
    // Each member slice is stored as one byte from offset 24, so slices above 255 are truncated.
    for (uint32_t i = 0; i < count; ++i) Set8(req, 24 + i, static_cast<uint8_t>(SliceOf(ctx, devices[i])));
    const uint32_t code = CT_MorphTypeCode(type);
    if (code == 0) FsaThrowStatus(FSA_STS_BAD_CONTAINER_TYPE);
    if (add && count == 0) FsaThrowStatus(FSA_STS_MORPH_REFUSED);
    Set32(req, 0, number);
    Set32(req, 4, code);
    Set32(req, 8, count);
    Set32(req, 12, chunk / 512);
    Set32(req, 16, static_cast<uint32_t>(size / 512));
    // The mode word: no devices gives 1, adding gives 2, replacing gives 4. So 3 added devices
    // send count 3 and mode 2.
    Set32(req, 20, count == 0 ? 1 : add ? 2 : 4);
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(ctx, CT_GEN_MORPH, &w0, &w1, &w2, req, sizeof req, nullptr, 0, 1);
    if (w0 == 253) return;
    CT_DebugPrintStatus(w0);
    // Each known reply code has its own status; 251, 252 and any unlisted code all give 323.
    switch (w0) {
    case 251: case 252: FsaThrowStatus(323);
    case 255: FsaThrowStatus(324);
    case 256: FsaThrowStatus(41);
    case 257: FsaThrowStatus(325);
    case 258: FsaThrowStatus(326);
    case 259: FsaThrowStatus(327);
    case 260: FsaThrowStatus(91);
    case 261: FsaThrowStatus(31);
    case 331: FsaThrowStatus(496);
    case 332: FsaThrowStatus(497);
    default: FsaThrowStatus(323);
    }
}
