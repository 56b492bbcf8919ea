/*
 * Checks that a container, drive, chunk size or set of free-space extents meets a caller's
 * conditions, and either returns the failing status or throws it. PCK_ContainerIsRet runs
 * ContainerIsOnce under CT_Walk. ContainerIsOnce tests the mask bits one after another, using the
 * host's answers, the task lists, the container's usage, its description and one chosen partition,
 * and returns the status of the first test that matches. The free-space checks read the partition
 * cache through CtCacheScope, which holds the cache's mutex while the elements are scanned.
 */
#include "fsa/container/pck.h"

#include <cstring>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/container/walk.h"
#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa_disksets.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

// A container description's raw bytes and its kind. PartitionCount caps the reported count at
// CTTYPE_MEMBERS, so Member(i) never reads past the member table even when the adapter reports a
// larger count.
struct Description {
    uint8_t bytes[CTTYPE_SIZE];
    uint32_t kind = 0;
    uint32_t Flags() const { return Get32(bytes, cttype::Flags); }
    uint32_t PartitionCount() const {
        const uint32_t n = Get32(bytes, cttype::PartitionCount);
        return n < CTTYPE_MEMBERS ? n : CTTYPE_MEMBERS;
    }
    uint32_t Member(uint32_t i) const { return Get32(bytes, cttype::Members + 4 * i); }
};

// With clearOnly false, any task on the container counts. With clearOnly true, only tasks of
// function 3 count. The loop is also bounded by the array size, in case the reported count is
// larger.
bool HasTasks(FSAAPI_CONTEXT* ctx, uint32_t id, bool clearOnly) {
    FSA_TASK_DESCRIPTOR list[AIF_MAX_TASKS];
    unsigned n = AIF_GetTaskListForContainer(ctx, id, list);
    if (!clearOnly) return n > 0;
    for (unsigned i = 0; i < n && i < AIF_MAX_TASKS; ++i)
        if (list[i].function == 3) return true;
    return false;
}

// A partition that starts at sector 0 and whose first type is not legacy is taken as a member
// container, not as disk space. Its FirstNumber then names that container.
bool OnContainer(const uint8_t* p) { return Get32(p, par::StartSector) == 0 && Get32(p, par::FirstType) != CTT_LEGACY; }

// Tests the bit of MemberMask picked by Position modulo 32. For example, position 35 tests bit 3.
bool DeadPartition(const uint8_t* p) {
    return (Get32(p, par::MemberMask) >> (Get16(p, par::Position) % 32)) & 1;
}

// Declared ahead of its definition so that PCK_ContainerIsRet can hand it to CT_Walk.
FSA_STATUS ContainerIsOnce(FSAAPI_CONTEXT* ctx, uint32_t id, uint64_t mask, int* found);

}  // namespace

// The container's description and then its partitions are read by the
// numbers the description gives: a drive that leaves or comes back, or
// another client's change, may take a partition away between the two
// reads. Such a read is a walk under the walk rule: its failure is looked at
// again on the evidence of a change, the adapter's own without it.
FSA_STATUS PCK_ContainerIsRet(FSAAPI_CONTEXT* ctx, uint32_t id, uint64_t mask, int* found) {
    // The walk's int argument is ignored. Each attempt starts over, because ContainerIsOnce first
    // resets *found to 1.
    return CT_Walk(ctx, [&](int) { return ContainerIsOnce(ctx, id, mask, found); });
}

namespace {

// The order of the tests is fixed, and the first one that matches decides the status. *found drops
// to 0 only when the id is beyond the accessible range, the description cannot be read, or a
// multilevel container has no member partition.
FSA_STATUS ContainerIsOnce(FSAAPI_CONTEXT* ctx, uint32_t id, uint64_t mask, int* found) {
    *found = 1;
    if (id > ctx->generalInfo.HighestContainer) return 41;
    // The 173 refusal applies only when bit 0x400 is set. Without that bit, ids up to
    // HighestContainer go on to the later tests.
    if ((mask & 0x400) && id >= ctx->generalInfo.MaxAccessibleContainers) {
        *found = 0;
        return 173;
    }
    // Host contents: the host's own answers about the container (a
    // fault-tolerant set, a dynamic disk). The NTFS test is for hosts of
    // the first OS type only.
    if (mask & 0xF00800000ull) {
        tag_FSA_CONTAINER t;
        CT_GetStandardID(ctx, &t, id);
        void* h = FsaHandlePointer(ctx->handle);
        if (mask & 0x800000) {
            uint32_t ft = 0;
            FSA_STATUS st = FsaNTCheckFTDiskOnContainer(h, &t, &ft);
            if (st != FSA_STS_SUCCESS) return st;
            if (ft) return 315;
        }
        // Bits 0x100000000 through 0x800000000 each pick one of the four dynamic-disk answers.
        // Having more than one partition refuses the container only when there are at least two.
        if (mask & 0xF00000000ull) {
            uint32_t partitions = 0;
            int dynamic = 0, spans = 0, fileSystems = 0;
            FSA_STATUS st = FsaNTCheckDynamicDiskOnContainer(h, &t, &partitions, &dynamic, &spans, &fileSystems);
            if (st != FSA_STS_SUCCESS) return st;
            if ((mask & 0x100000000ull) && dynamic) return 531;
            if ((mask & 0x200000000ull) && spans) return 529;
            if ((mask & 0x400000000ull) && fileSystems) return 530;
            if ((mask & 0x800000000ull) && partitions > 1) return 532;
        }
    }

    // Bit 0x40 takes precedence: when it is set, any task refuses with 145 and bit 0x40000 is not
    // looked at. Otherwise 0x40000 refuses only when a function-3 task is running.
    if (mask & 0x40) {
        if (HasTasks(ctx, id, false)) return 145;
    } else if ((mask & 0x40000) && HasTasks(ctx, id, true)) {
        return 205;
    }
    if (mask & (0x20000 | 0x20000000)) {
        const uint32_t usage = CT_GetContainerUsage(ctx, id);
        // Usage values 7, 8, 9, 11 and 13 refuse with 93. Usage 11 is also the single case that
        // bit 0x20000000 refuses with 420.
        if ((mask & 0x20000) && (usage == 7 || usage == 8 || usage == 9 || usage == 11 || usage == 13)) return 93;
        if ((mask & 0x20000000) && usage == 11) return 420;
    }

    Description d;
    if (!CT_GetContainer(ctx, id, d.bytes, &d.kind)) {
        *found = 0;
        return 11;
    }
    const uint32_t flags = d.Flags();
    // Bit 0x100 refuses every container whose description can be read.
    if (mask & 0x100) return 153;
    // The count compared here is the capped one from PartitionCount.
    if ((mask & 0x800) && d.PartitionCount() == ctx->generalInfo.LargestContainerLimit) return 175;
    if ((mask & 0x10) && ((flags & cttype::FLAG_READ_ONLY) || d.kind == CTT_SNAPSHOT)) return 143;
    if ((mask & 0x20) && !(flags & cttype::FLAG_READ_ONLY)) return 144;
    if ((mask & 0x10000000) && (flags & cttype::FLAG_SKIP_DETAILS)) return 406;
    if ((mask & 0x80) && d.kind != CTT_VOLUME) return 151;
    if ((mask & 0x8000) && d.kind != CTT_SNAPSHOT_SOURCE && d.kind != CTT_SNAPSHOT) return 185;
    if ((mask & 0x4000) && (d.kind == CTT_SNAPSHOT_SOURCE || d.kind == CTT_SNAPSHOT)) return 186;
    if ((mask & 0x100000) && d.kind == CTT_RAID5) return 223;
    if ((mask & 0x1000000) && d.kind == CTT_LEGACY) return 356;
    if ((mask & 0x40000000) && (flags & cttype::FLAG_LOCKED)) return 42;
    if ((mask & 0x1000000000ull) && CT_GetContainerUsage(ctx, id) == 13) return 547;

    // The snapshot pair is checked recursively with narrowed masks: 0x43240 for the other
    // container and 0x40040 for the named one. Each recursive call is its own walk, and its *found
    // is discarded. A member equal to id is skipped, so the check never recurses on the container
    // itself.
    if (d.kind == CTT_SNAPSHOT_SOURCE || d.kind == CTT_SNAPSHOT) {
        if (mask & 0x4) return 107;
        // The pair's other container first (the source's data, or the
        // snapshot's source), then the container the description names
        // after it (the source itself, or the snapshot's backing).
        const uint32_t other = Get32(d.bytes, cttype::SnapOtherSlot(d.kind));
        const uint32_t self =
            Get32(d.bytes, d.kind == CTT_SNAPSHOT_SOURCE ? cttype::snapsource::Self : cttype::snapshot::Data);
        int f = 0;
        if ((mask & 0x43240) && other != id) {
            FSA_STATUS st = PCK_ContainerIsRet(ctx, other, mask & 0x43240, &f);
            if (st != FSA_STS_SUCCESS) return st;
        }
        if ((mask & 0x40040) && self != id) {
            FSA_STATUS st = PCK_ContainerIsRet(ctx, self, mask & 0x40040, &f);
            if (st != FSA_STS_SUCCESS) return st;
        }
        return FSA_STS_SUCCESS;
    }
    // Reconfiguring containers skip all the partition-based tests.
    if (d.kind == CTT_RECONFIG) return FSA_STS_SUCCESS;

    // Walk the partitions: containers made of containers, dead partitions.
    bool multilevel = false, anyDead = false, haveDisk = false, effectiveSettled = false;
    uint8_t firstDisk[PARTITION_SIZE] = {};
    Description effective = d;
    // Member slots holding 0 are empty. Member containers mark the container as multilevel. The
    // first readable member description becomes the effective one, but a mirror or RAID5
    // description does not settle it, so a later member may replace it. A disk partition that
    // follows a member container returns 11. Without bit 0x8000000 the loop stops at the first
    // disk partition; with it, every partition is scanned for dead members.
    for (uint32_t i = 0; i < d.PartitionCount(); ++i) {
        const uint32_t index = d.Member(i);
        if (index == 0) continue;
        uint8_t p[PARTITION_SIZE];
        CT_GetPartitionInMemory(ctx, index, p);
        if (OnContainer(p)) {
            multilevel = true;
            const uint32_t member = Get16(p, par::FirstNumber);
            Description md;
            if ((mask & 0x40) && HasTasks(ctx, member, false)) return 145;
            if (!effectiveSettled && CT_GetContainer(ctx, member, md.bytes, &md.kind)) {
                effective = md;
                if (md.kind != CTT_MIRROR && md.kind != CTT_RAID5) effectiveSettled = true;
            }
            continue;
        }
        if (multilevel) return 11;
        if (!haveDisk) {
            std::memcpy(firstDisk, p, sizeof p);
            haveDisk = true;
        }
        if (DeadPartition(p)) anyDead = true;
        if (!(mask & 0x8000000)) break;
    }

    uint8_t partition[PARTITION_SIZE] = {};
    // The tests below use one partition. For a multilevel container it is the first non-empty
    // member of the effective description; otherwise it is the first disk partition, which stays
    // all zeros if there was none.
    if (multilevel) {
        bool got = false;
        for (uint32_t i = 0; i < effective.PartitionCount() && !got; ++i) {
            if (effective.Member(i) == 0) continue;
            CT_GetPartitionInMemory(ctx, effective.Member(i), partition);
            got = true;
        }
        if (!got) {
            *found = 0;
            return 128;
        }
    } else {
        std::memcpy(partition, firstDisk, sizeof partition);
    }

    if ((mask & 0x4) && multilevel) return 107;
    if ((mask & 0x2) && !multilevel) return 141;
    if ((mask & 0x8000000) && !anyDead) return 405;
    if ((mask & 0x8) && !multilevel && Get16(partition, par::SecondCount) != 0) return 142;
    const uint32_t ms = Get32(partition, par::MirrorState);
    // Refuses a mirror that is merging or broken when the partition's MirrorOther names this
    // container.
    if ((mask & 0x200) && effective.kind == CTT_MIRROR && (ms == MS_MERGING || ms == MS_BROKEN) &&
        Get16(partition, par::MirrorOther) == id)
        return 172;
    if ((mask & 0x1000) && effective.kind != CTT_MIRROR) return 103;
    if ((mask & 0x2000) && effective.kind != CTT_MIRROR && effective.kind != CTT_RAID5) return 180;
    if ((mask & 0x80000) && (Get8(partition, par::SnapFirst) != 0 || Get8(partition, par::SnapSecond) != 0)) return 212;
    if (mask & 0x80000000ull) {
        FSA_DISK_SET_INFO ds;
        CT_GetCtrDiskSetInfo(ctx, id, &ds);
        if (ds.channelKind == 1 && ds.number != 0) return 508;
    }
    return FSA_STS_SUCCESS;
}

}  // namespace

// In throw mode any failing status is thrown and 0 is returned. Otherwise 1 means a test failed
// while *found stayed 1. A missing description, an id past the accessible range or a container
// without a member partition yields 0, even though a status was produced.
int PCK_ContainerIs(FSAAPI_CONTEXT* ctx, uint32_t id, uint64_t mask, FSA_THROW_MODE mode) {
    int found = 1;
    FSA_STATUS st = PCK_ContainerIsRet(ctx, id, mask, &found);
    if (mode == FSA_THROW_IT) {
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        return 0;
    }
    return (st != FSA_STS_SUCCESS && found == 1) ? 1 : 0;
}

void PCK_ThrowIfContainerIs(FSAAPI_CONTEXT* ctx, uint32_t id, uint64_t mask) {
    // In this mode a container that is busy is thrown; the answer is always 0.
    (void)PCK_ContainerIs(ctx, id, mask, FSA_THROW_IT);
}

// Only mask bit 0x2 is tested. Any task on the drive counts: in throw mode it throws 270,
// otherwise it returns 1.
int PCK_ScsiDeviceIs(FSAAPI_CONTEXT* ctx, int device, uint32_t mask, FSA_THROW_MODE mode) {
    if (!(mask & 0x2)) return 0;
    FSA_TASK_DESCRIPTOR list[AIF_MAX_TASKS];
    if (AIF_GetTaskListForScsi(ctx, static_cast<uint32_t>(device), list) == 0) return 0;
    if (mode == FSA_THROW_IT) FsaThrowStatus(270);
    return 1;
}

// The reported task count is capped at the array size before the loop reads the list.
void PCK_ThrowIfDriveTaskRuns(FSAAPI_CONTEXT* ctx, uint32_t drive) {
    FSA_TASK_DESCRIPTOR list[AIF_MAX_TASKS];
    unsigned n = AIF_GetTaskListForScsi(ctx, drive, list);
    if (n > AIF_MAX_TASKS) n = AIF_MAX_TASKS;
    // Task functions 1 and 12 are the verifies, which leave the data.
    for (unsigned i = 0; i < n; ++i)
        if (list[i].function != 1 && list[i].function != 12) FsaThrowStatus(145);
}

// For example, a chunk of 65536 with ChunkMultiple 4096 passes the first test, provided it lies
// within the limits. A size of 196608 (three chunks) then passes, while 100000 throws 26.
void PCK_ValidateChunkSize(FSAAPI_CONTEXT* ctx, uint32_t chunk, uint64_t size) {
    const FSA_GENERAL_INFO& g = ctx->generalInfo;
    // Chunk and size in bytes, the limits as the general information keeps
    // them (bytes). A zero chunk or multiple from the adapter cannot divide
    // anything and refuses the chunk instead of dividing by zero.
    if (chunk == 0 || chunk < g.MinChunkSize || chunk > g.MaxChunkSize || g.ChunkMultiple == 0 || chunk % g.ChunkMultiple != 0) {
        CT_DebugPrint("PCK_ValidateChunkSize: Chunk size did not match genInfo criteria, chunkSize = %d\n", static_cast<int>(chunk));
        FsaThrowStatus(26);
    }
    if (size % chunk != 0) {
        CT_DebugPrint("PCK_ValidateChunkSize: Chunk size not multiple of size, sizeInBlocks=%d, chunk_size=%d\n",
                      static_cast<int>(size / 512), static_cast<int>(chunk / 512));
        FsaThrowStatus(26);
    }
}

namespace {

// Free space that is not this adapter's to use: on a drive of the
// partner's disk set, of a set of a node outside the pair (neither
// adapter's, 426), or of a set nobody owns.
void ThrowIfOthersSpace(FSAAPI_CONTEXT* ctx, const FSA_PARTITION_CACHE_ELEMENT& e) {
    // If the cluster query fails, its own status is thrown. A set owned by the partner throws the
    // partner-owns status; any other owner means a node outside the pair.
    if (CT_IsPartnersSpace(ctx, e)) {
        uint64_t partnerId = 0;
        const FSA_STATUS cluster = DS_GetClusterInfo(ctx, nullptr, nullptr, &partnerId, nullptr, nullptr, nullptr);
        if (cluster != FSA_STS_SUCCESS) FsaThrowStatus(cluster);
        FsaThrowStatus(e.diskSet.owner == partnerId ? FSA_STATUS{FSA_STS_DS_PARTNER_OWNS}
                                                    : FSA_STATUS{FSA_STS_DS_NOT_IN_SET});
    }
    if (CT_IsUnownedSetSpace(e)) FsaThrowStatus(FSA_STS_DS_NOT_OWNER);
}

}  // namespace

// Only PCE_FREE elements on the device's drive are checked, and only those whose byte range
// contains start. Sectors become bytes by multiplying by 512: start 10 and count 20 cover bytes
// 5120 up to 15360.
void PCK_ThrowIfFreeSpaceNotOurs(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE& device, uint64_t start) {
    const uint32_t drive = SCSI_GetInternalID(ctx, &device);
    CtCacheScope lock(ctx);
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
        if (PceDrive(e) != drive || e.state != PCE_FREE) continue;
        const uint64_t es = static_cast<uint64_t>(PceStart(e)) * 512;
        const uint64_t ee = (static_cast<uint64_t>(PceStart(e)) + PceCount(e)) * 512;
        if (es <= start && start < ee) ThrowIfOthersSpace(ctx, e);
    }
}

// The steps run in order: refresh the cache, check the per-drive partition counts, check for
// running drive tasks, then check each extent against the cache while holding its mutex.
void PCK_ValidateFreeSpace(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE_SPACE* s, uint32_t count, int skipMinimum) {
    CT_InvalidateCache(ctx);
    // The guard refused the call already if the partner came online (the only other answer).
    (void)CT_UpdateCache(ctx);
    const uint32_t maxPerDrive = CT_GetMaxNumberOfCtrPartitions(ctx);
    for (uint32_t i = 0; i < count; ++i) {
        // Counts the extents from i onward that lie on the same bus, target and LUN. For the first
        // extent of a drive this is all of that drive's extents. With three of them, two
        // partitions already on the drive and a maximum of 4, the check sees 3+2=5 and throws 581.
        uint32_t same = 0;
        for (uint32_t j = i; j < count; ++j)
            if (s[j].device.scsi.bus == s[i].device.scsi.bus && s[j].device.scsi.target == s[i].device.scsi.target &&
                s[j].device.scsi.lun == s[i].device.scsi.lun)
                ++same;
        if (same + CT_GetNumberOfPartitionsAlreadyOnDevice(ctx, &s[i].device.scsi) > maxPerDrive) FsaThrowStatus(581);
    }
    for (uint32_t k = 0; k < count; ++k) PCK_ThrowIfDriveTaskRuns(ctx, SCSI_GetInternalID(ctx, &s[k].device));
    uint64_t total = 0;
    CtCacheScope lock(ctx);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t drive = SCSI_GetInternalID(ctx, &s[k].device);
        // The start and size must both be multiples of 65536 bytes. A start of 0x10000 passes;
        // 0x18000 throws 147.
        if ((static_cast<uint32_t>(s[k].start) & 0xFFFF) != 0 || (static_cast<uint32_t>(s[k].size) & 0xFFFF) != 0)
            FsaThrowStatus(147);
        const uint64_t start = s[k].start, end = s[k].start + s[k].size;
        bool accepted = false;
        for (uint32_t i = 0; i < lock.Count(); ++i) {
            const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
            if (PceDrive(e) != drive) continue;
            const uint64_t es = static_cast<uint64_t>(PceStart(e)) * 512;
            const uint64_t ee = (static_cast<uint64_t>(PceStart(e)) + PceCount(e)) * 512;
            // An extent whose start falls inside any element that is not free throws 148.
            if (e.state != PCE_FREE && es <= start && start < ee) FsaThrowStatus(148);
            // A free element accepts the extent only when it holds the whole
            // extent, its start included.
            if (e.state == PCE_FREE && es <= start && ee >= end) {
                ThrowIfOthersSpace(ctx, e);
                accepted = true;
            }
        }
        // If no free element on the drive holds the whole extent, the call throws 149.
        if (!accepted) FsaThrowStatus(149);
        for (uint32_t j = k + 1; j < count; ++j) {
            if (SCSI_GetInternalID(ctx, &s[j].device) != drive) continue;
            const uint64_t js = s[j].start, je = s[j].start + s[j].size;
            // The ranges are half-open, so extents [0, 64K) and [64K, 128K) on one drive touch
            // without overlapping.
            if (js < end && start < je) FsaThrowStatus(150);
        }
        total += s[k].size;
    }
    // The sizes of all extents are summed in bytes. skipMinimum lets a total below
    // MinContainerSize through.
    if (!skipMinimum && total < ctx->generalInfo.MinContainerSize) FsaThrowStatus(146);
}

// True only for a local connection to the simulator.
bool PCK_HasNoHostDriver(const FSAAPI_CONTEXT* ctx) {
    return ctx->connectionType == FSA_CONNECTION_LOCAL && ctx->simulator == 1;
}

// The mode is ignored. The call always zeroes length bytes and returns 1.
int PCK_ValidateAndZeroBuffer(void* buffer, uint32_t length, FSA_THROW_MODE) {
    std::memset(buffer, 0, length);
    return 1;
}

// Every buffer is accepted, whatever its mode.
int PCK_ValidateReadonlyBuffer(void*, uint32_t, FSA_THROW_MODE) { return 1; }
