// The container commands that make containers: creation from free space
// (CREATE_CONTAINER and its older form), multilevel creation, growing
// volumes and mirrors from volumes. (Moving, destroying, clearing and
// scrubbing a container are the operations of ct_ops.cpp.)
//
// Each change is made on a copy of the adapter's container list, checked as
// a configuration would be (ValidateContainers), and only then kept, saved
// and announced: a refused request changes nothing.
#include "ct_create.h"

#include "cluster_model.h"
#include "container_model.h"
#include "ct_dispatch.h"
#include "disk_model.h"
#include "emulator.h"
#include "jobs.h"
#include "vyx_ct_wire.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

namespace vyxemu {

using namespace vyxct;

namespace {

// CT statuses of these commands.
enum : std::uint32_t {
    kVolumeNoDevice = 4,
    kVolumeNotVolume = 5,
    kVolumeUpdated = 7,
    kVolumeNoSpace = 9,
    kMirrorStart = 37,
    kMirrorNotVolume = 41,
    kMirrorNoDevice = 42,
    kSecondaryBadContainer = 71,
    kSecondaryTooMany = 76,
    kStripeCreated = 112,
    kRaid5Created = 115,
    kVolumeAdded = 131,
    kPrimaryTooLarge = 270,
    kBadChunk = 275,
    kTooManyPartitions = 276,
    kBadDriveList = 277,
    kNoSpace = 281,
    kIdConflict = 282,
    kMirrorGenerated = 293,
    kRaid10Created = 297,
    kRaid10BadChunk = 301,
    kRaid10TooMany = 302,
    kRaid10BadDriveList = 303,
    kVolumeOfMirrorsCreated = 305,
    kStripeSetCreated = 322,
    kRaid5GroupsCreated = 337,
};

// Adapter codes of the grouped kinds: a stripe of mirrors (RAID-10), a
// volume of mirrors, a stripe of RAID-5 groups.
enum : std::uint32_t { kCodeRaid10 = 10, kCodeVolumeOfMirrors = 12, kCodeRaid5Groups = 14 };


struct Ctx {
    const CtRequest& r;
    AdapterConfig& config;
    explicit Ctx(const CtRequest& req) : r(req), config(req.adapter.MutableConfig()) {}
};

ContainerConfig* Configured(std::vector<ContainerConfig>& list, std::uint32_t number) {
    for (ContainerConfig& c : list)
        if (c.number == number && c.configured) return &c;
    return nullptr;
}

bool NumberTaken(const AdapterConfig& config, std::uint32_t number) {
    for (const ContainerConfig& c : config.containers)
        if (c.number == number && c.configured) return true;
    return SnapshotAtHome(config.containers, number) != nullptr || ReconfigurationPartner(config.containers, number);
}

bool IsMember(const AdapterConfig& config, std::uint32_t number) {
    for (const ContainerConfig& c : config.containers)
        if (c.configured)
            for (const CtrMemberConfig& m : c.members)
                if (m.isContainer && m.container == number) return true;
    return false;
}

// The disk of a slice, numbered as the slice reports number them, or null.
const DiskConfig* SliceDisk(const AdapterConfig& config, std::uint32_t slice) { return DiskOfSlice(config, slice); }

CtrMemberConfig Extent(const DiskConfig& d, std::uint32_t startSector, std::uint64_t bytes) {
    CtrMemberConfig m;
    m.bus = d.bus;
    m.target = d.target;
    m.lun = d.lun;
    m.start = startSector == 0xFFFFFFFFu ? 0 : static_cast<std::uint64_t>(startSector) * 512;
    m.size = bytes;
    return m;
}

// Keeps a changed list when it is a valid configuration: saved, the host
// disk of a reused number made fresh, and the change announced.
bool Commit(Ctx& q, std::vector<ContainerConfig> next, std::initializer_list<std::uint32_t> changed) {
    // A drive of a disk set another adapter (or nobody) owns is reserved:
    // nothing new is placed on it.
    const ClusterView view = q.r.emulator.ClusterViewNow();
    for (const ContainerConfig& c : next) {
        if (!c.configured || std::find(changed.begin(), changed.end(), c.number) == changed.end()) continue;
        for (const CtrMemberConfig& m : c.members)
            if (!m.isContainer && !view.DiskUsable(q.config.index, m.bus, m.target, m.lun)) return false;
    }
    try {
        ValidateContainers(next, q.config.disks, "containers", PartnerExtents(q.config, q.r.emulator.ClusterViewNow()),
                           ContainerSlots(q.config));
    } catch (const ConfigError&) {
        return false;
    }
    std::set<std::uint32_t> before;
    for (const ContainerConfig& c : q.config.containers)
        if (c.configured) before.insert(c.number);
    q.config.containers = std::move(next);
    ++q.config.configAge;
    for (std::uint32_t n : changed) {
        auto& hd = q.config.hostDisks;
        hd.erase(std::remove_if(hd.begin(), hd.end(), [&](const HostDiskConfig& h) { return h.container == n && h.deleted; }),
                 hd.end());
    }
    q.r.emulator.NotifyChanged();
    q.r.adapter.RaiseEventCode(3);
    // A new container is announced as added, a changed one as changed.
    for (std::uint32_t n : changed) q.r.adapter.RaiseEventCode(before.count(n) ? 4 : 15, {n});
    return true;
}

// The mirror's create job starts now, or waits for a job slot (saved
// with the mirror) and starts when one frees: the creation stands either
// way, as the mirror is being created.
void StartCreationJob(Ctx& q, std::uint32_t container) {
    (void)StartMirrorCreateJob(q.r.adapter, container);  // 0: queued, which the saved state keeps
    q.r.emulator.NotifyChanged();
}

void StampCreation(ContainerConfig& c, const std::uint8_t* info) {
    const std::uint32_t packed = Get32(info, 4);
    c.created = {{1900 + static_cast<int>(info[3]), static_cast<int>(packed & 0xF), static_cast<int>((packed >> 4) & 0x1F),
                  static_cast<int>((packed >> 10) & 0x3F), static_cast<int>((packed >> 16) & 0x3F),
                  static_cast<int>((packed >> 22) & 0x3F)}};
    // A stamp that is no date (a host with a wrong clock) is kept as one the
    // record and the state file can hold.
    std::size_t field = 0;
    if (!CreationDateFault(c.created, &field).empty()) c.created = {{2026, 1, 1, 0, 0, 0}};
}

bool ChunkFits(const Ctx& q, std::uint32_t chunk) {
    const auto& w = q.config.controller.containerParams;
    auto word = [&](std::size_t k, std::uint32_t dflt) { return w[k] != 0 ? w[k] : dflt; };
    const std::uint32_t minChunk = word(11, 16) * 512, maxChunk = word(12, 2048) * 512, multiple = word(13, 16) * 512;
    return chunk >= minChunk && chunk <= maxChunk && (multiple == 0 || chunk % multiple == 0) && chunk % 8192 == 0;
}

// The grouped kinds are containers of containers: the new number holds a
// stripe (RAID-10, RAID-5 groups) or a volume (of mirrors) whose members
// are mirrors or RAID-5 sets at hidden numbers, each built of its devices'
// extents.
//   10: size at 8, chunk at 12, creation at 16, pairs at 32; side 0 of
//       each pair {slice, start} from 40, side 1 from 232.
//   12: creation at 8, pairs at 24; from 32 one 16-byte entry per pair:
//       16-bit slices of both sides, the size, both starts.
//   14: creation at 8, size at 24, chunk at 28, groups (16 bits) at 32,
//       members per group (16 bits) at 34; {slice, start} from 40.
std::uint32_t CreateGrouped(Ctx& q) {
    // The older creation form lays these kinds out differently.
    if (q.r.command == CT_CREATE_CONTAINER_OLD) return VYX_CT_INVALID_ARGUMENT;
    const std::uint8_t* p = q.r.payload;
    const std::uint32_t code = Get32(p, 0), number = Get32(p, 4);
    const bool raid10 = code == kCodeRaid10, groupsOfRaid5 = code == kCodeRaid5Groups;
    const std::uint32_t tooMany = raid10 ? kRaid10TooMany : kTooManyPartitions;
    const std::uint32_t badList = raid10 ? kRaid10BadDriveList : kBadDriveList;
    std::uint32_t groups = 0, perGroup = 2, chunkSectors = 0;
    std::uint64_t memberSectors = 0;
    const std::uint8_t* info = nullptr;
    if (raid10) {
        groups = Get32(p, 32), chunkSectors = Get32(p, 12), info = p + 16;
        if (groups == 0 || groups > 24) return tooMany;
        memberSectors = Get32(p, 8) / groups;
    } else if (groupsOfRaid5) {
        groups = Get16(p, 32), perGroup = Get16(p, 34), chunkSectors = Get32(p, 28), info = p + 8;
        if (groups == 0 || perGroup < 3 || std::uint64_t{groups} * perGroup > (kPacketPayload - 40) / 8) return tooMany;
        memberSectors = Get32(p, 24) / (std::uint64_t{perGroup - 1} * groups);
    } else {
        groups = Get32(p, 24), info = p + 8;
        if (groups == 0 || groups > 25) return tooMany;
    }
    if (number >= ContainerSlots(q.config) || NumberTaken(q.config, number)) return kIdConflict;
    // A stripe of one member is no stripe.
    if ((raid10 || groupsOfRaid5) && groups < 2) return badList;
    ContainerConfig top;
    top.number = number;
    top.type = code == kCodeVolumeOfMirrors ? "volume" : "stripe";
    if (chunkSectors != 0) top.chunk = chunkSectors * 512;
    if (top.type == "stripe" && !ChunkFits(q, top.chunk)) return raid10 ? kRaid10BadChunk : kBadChunk;
    StampCreation(top, info);
    std::vector<ContainerConfig> next = q.config.containers;
    std::vector<std::uint32_t> hidden;
    for (std::uint32_t g = 0; g < groups; ++g) {
        ContainerConfig part;
        if (!FreeHiddenNumber(next, part.number, hidden, ContainerSlots(q.config))) return tooMany;
        hidden.push_back(part.number);
        part.type = groupsOfRaid5 ? "raid5" : "mirror";
        part.parityBuilt = !groupsOfRaid5;
        part.created = top.created;
        for (std::uint32_t side = 0; side < perGroup; ++side) {
            std::uint32_t slice, start;
            std::uint64_t sectors = memberSectors;
            if (raid10) {
                const std::uint8_t* e = p + (side == 0 ? 40 : 232) + 8 * g;
                slice = Get32(e, 0), start = Get32(e, 4);
            } else if (groupsOfRaid5) {
                const std::uint8_t* e = p + 40 + 8 * (g * perGroup + side);
                slice = Get32(e, 0), start = Get32(e, 4);
            } else {
                const std::uint8_t* e = p + 32 + 16 * g;
                slice = Get16(e, side == 0 ? 0 : 2), start = Get32(e, side == 0 ? 8 : 12), sectors = Get32(e, 4);
            }
            const DiskConfig* d = SliceDisk(q.config, slice);
            if (d == nullptr) return badList;
            if (sectors == 0 || sectors > 0xFFFFFFFFull) return kPrimaryTooLarge;
            part.members.push_back(Extent(*d, start, sectors * 512));
        }
        CtrMemberConfig link;
        link.isContainer = true;
        link.container = part.number;
        top.members.push_back(link);
        next.push_back(part);
    }
    next.push_back(top);
    if (!Commit(q, next, {number})) return kNoSpace;
    return raid10 ? kRaid10Created : groupsOfRaid5 ? kRaid5GroupsCreated : kVolumeOfMirrorsCreated;
}

// CREATE_CONTAINER (and the older form, whose first 432 bytes are the same
// for volumes, mirrors, stripes and RAID-5).
std::uint32_t Create(Ctx& q) {
    const std::uint8_t* p = q.r.payload;
    const std::uint32_t code = Get32(p, 0), number = Get32(p, 4);
    std::uint32_t count = 0, chunkSectors = 0, total = 0;
    const std::uint8_t* info = nullptr;
    std::size_t entries = 0, step = 8;
    std::string type;
    switch (code) {
    case CTT_VOLUME: type = "volume", total = 0, info = p + 12, count = Get32(p, 28), entries = 36, step = 12; break;
    case CTT_MIRROR: type = "mirror", total = Get32(p, 8), info = p + 16, count = 2, entries = 32; break;
    case CTT_STRIPE: type = "stripe", total = Get32(p, 8), chunkSectors = Get32(p, 12), info = p + 16, count = Get32(p, 32), entries = 40; break;
    case CTT_RAID5: type = "raid5", total = Get32(p, 8), chunkSectors = Get32(p, 12), info = p + 20, count = Get32(p, 36), entries = 40; break;
    case kCodeRaid10:
    case kCodeVolumeOfMirrors:
    case kCodeRaid5Groups: return CreateGrouped(q);
    default: return VYX_CT_INVALID_ARGUMENT;
    }
    const std::size_t room = (kPacketPayload - entries) / step;
    if (count == 0 || count > room || count > CTTYPE_MEMBERS) return kTooManyPartitions;
    if ((type == "stripe" && count < 2) || (type == "raid5" && count < 3)) return kBadDriveList;
    if (number >= ContainerSlots(q.config) || NumberTaken(q.config, number)) return kIdConflict;
    std::uint64_t member = 0;
    if (type == "mirror") member = total;
    else if (type == "stripe") member = total / count;
    else if (type == "raid5") member = total / (count - 1);
    ContainerConfig c;
    c.number = number;
    c.type = type;
    if (chunkSectors != 0) c.chunk = chunkSectors * 512;
    if ((type == "stripe" || type == "raid5") && !ChunkFits(q, c.chunk)) return kBadChunk;
    if (type == "mirror") c.mirrorState = "creating";
    // A new RAID-5's parity is built by the scrub or clear the host starts.
    if (type == "raid5") c.parityBuilt = false;
    StampCreation(c, info);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* e = p + entries + step * i;
        const DiskConfig* d = SliceDisk(q.config, Get32(e, 0));
        if (d == nullptr) return kBadDriveList;
        const std::uint64_t sectors = type == "volume" ? Get32(e, 8) : member;
        if (sectors == 0 || sectors > 0xFFFFFFFFull) return kPrimaryTooLarge;
        c.members.push_back(Extent(*d, Get32(e, 4), sectors * 512));
    }
    std::vector<ContainerConfig> next = q.config.containers;
    next.push_back(c);
    if (!Commit(q, next, {number})) return kNoSpace;
    if (type == "mirror") StartCreationJob(q, number);
    if (type == "volume") return kVolumeAdded;
    if (type == "stripe") return kStripeCreated;
    if (type == "raid5") return kRaid5Created;
    return kMirrorGenerated;
}

// CREATE_VOLUME_SET and CREATE_STRIPE_SET: word 0 the new number; payload
// the member count, the chunk in sectors and the member numbers.
std::uint32_t CreateSet(Ctx& q, bool stripe) {
    const std::uint8_t* p = q.r.payload;
    const std::uint32_t number = q.r.word0, count = Get32(p, 0), chunkSectors = Get32(p, 4);
    if (count == 0 || count > 48) return kSecondaryTooMany;
    if (number >= ContainerSlots(q.config) || NumberTaken(q.config, number)) return kSecondaryBadContainer;
    ContainerConfig c;
    c.number = number;
    c.type = stripe ? "stripe" : "volume";
    if (stripe) c.chunk = chunkSectors != 0 ? chunkSectors * 512 : 65536;
    for (std::uint32_t i = 0; i < count; ++i) {
        CtrMemberConfig m;
        m.isContainer = true;
        m.container = Get32(p, 8 + 4 * i);
        if (IsMember(q.config, m.container)) return kSecondaryBadContainer;
        c.members.push_back(m);
    }
    std::vector<ContainerConfig> next = q.config.containers;
    next.push_back(c);
    if (!Commit(q, next, {number})) return kSecondaryBadContainer;
    return stripe ? kStripeSetCreated : kVolumeUpdated;
}

// VOLUME_ADD: word 0 the volume, word 1 a slice, word 2 blocks: a new
// partition, placed first-fit on the slice's disk.
std::uint32_t VolumeAdd(Ctx& q) {
    std::vector<ContainerConfig> next = q.config.containers;
    ContainerConfig* v = Configured(next, q.r.word0);
    if (v == nullptr || v->type != "volume" || v->members.empty() || v->members[0].isContainer || v->reconfigure.pending)
        return kVolumeNotVolume;
    const DiskConfig* d = SliceDisk(q.config, q.r.word1);
    if (d == nullptr) return kVolumeNoDevice;
    if (q.r.word2 == 0 || static_cast<std::uint64_t>(q.r.word2) * 512 % kExtentUnit != 0) return kVolumeNoSpace;
    v->members.push_back(Extent(*d, 0xFFFFFFFFu, static_cast<std::uint64_t>(q.r.word2) * 512));
    if (!Commit(q, next, {q.r.word0})) return kVolumeNoSpace;
    return kVolumeAdded;
}

// VOLUME_ADD2: word 0 a volume of containers, word 1 the container added.
std::uint32_t VolumeAdd2(Ctx& q) {
    std::vector<ContainerConfig> next = q.config.containers;
    ContainerConfig* v = Configured(next, q.r.word0);
    if (v == nullptr || v->type != "volume" || v->members.empty() || !v->members[0].isContainer) return kVolumeNotVolume;
    if (IsMember(q.config, q.r.word1)) return 2;
    CtrMemberConfig m;
    m.isContainer = true;
    m.container = q.r.word1;
    v->members.push_back(m);
    if (!Commit(q, next, {q.r.word0})) return 2;
    return kVolumeUpdated;
}

// A volume of one partition becomes a mirror whose second half lies on
// the slice's disk; the copy runs as a job.
std::uint32_t MirrorOne(Ctx& q, std::vector<ContainerConfig>& next, std::uint32_t number, std::uint32_t slice) {
    ContainerConfig* v = Configured(next, number);
    if (v == nullptr || v->type != "volume" || v->members.size() != 1 || v->members[0].isContainer || v->reconfigure.pending)
        return kMirrorNotVolume;
    const DiskConfig* d = SliceDisk(q.config, slice);
    if (d == nullptr) return kMirrorNoDevice;
    v->type = "mirror";
    v->mirrorState = "creating";
    v->members.push_back(Extent(*d, 0xFFFFFFFFu, v->members[0].size));
    return kMirrorStart;
}

std::uint32_t GenMirror(Ctx& q) {
    std::vector<ContainerConfig> next = q.config.containers;
    const std::uint32_t st = MirrorOne(q, next, q.r.word0, q.r.word1);
    if (st != kMirrorStart) return st;
    if (!Commit(q, next, {q.r.word0})) return kNoSpace;
    StartCreationJob(q, q.r.word0);
    return kMirrorStart;
}

// GEN_MIRROR2: the mirror command names a volume of single-partition
// volumes and one slice per member.
std::uint32_t GenMirror2(Ctx& q) {
    const std::uint8_t* p = q.r.payload;
    const std::uint32_t count = Get16(p, mirror2::Count), number = Get32(p, mirror2::Volume);
    std::vector<ContainerConfig> next = q.config.containers;
    ContainerConfig* v = Configured(next, number);
    if (v == nullptr || v->members.empty() || !v->members[0].isContainer) return kMirrorNotVolume;
    if (count != v->members.size() || count > mirror2::MAX_SLICES) return kMirrorNoDevice;
    std::vector<std::uint32_t> halves;
    for (std::uint32_t i = 0; i < count; ++i) halves.push_back(v->members[i].container);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t st = MirrorOne(q, next, halves[i], Get32(p, mirror2::Slices + 4 * i));
        if (st != kMirrorStart) return st;
    }
    if (!Commit(q, next, {number})) return kNoSpace;
    for (std::uint32_t h : halves) StartCreationJob(q, h);
    return kMirrorStart;
}

}  // namespace

void CtCreateRequest(const CtRequest& r, CtReply& reply) {
    Ctx q(r);
    std::uint32_t st = VYX_CT_INVALID_ARGUMENT;
    switch (r.command) {
    case CT_CREATE_CONTAINER:
    case CT_CREATE_CONTAINER_OLD: st = Create(q); break;
    case CT_CREATE_VOLUME_SET: st = CreateSet(q, false); break;
    case CT_CREATE_STRIPE_SET: st = CreateSet(q, true); break;
    case CT_VOLUME_ADD: st = VolumeAdd(q); break;
    case CT_VOLUME_ADD2: st = VolumeAdd2(q); break;
    case CT_GEN_MIRROR: st = GenMirror(q); break;
    case CT_GEN_MIRROR2: st = GenMirror2(q); break;
    default: break;
    }
    reply.status = st;
    reply.continued = r.destLength > kPacketPayload;
}

}  // namespace vyxemu
