#include "ct_ops.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "adapter_model.h"
#include "cluster_model.h"
#include "config.h"
#include "container_model.h"
#include "emulator.h"
#include "jobs.h"
#include "scsi_dispatch.h"
#include "vyx_ct_wire.h"

namespace vyxemu {

void ContainerConfigChanged(Emulator& emulator);

namespace {

using namespace vyxct;

// Job kinds these commands start.
enum : std::uint32_t {
    kJobClear = 101,
    kJobMirrorCreate = 103,
    kJobScrub = 105,
    kJobCheck = 107,
    kJobRaid5Scrub = 107,
    kJobReconfigure = 108,
    kJobVerify = 400
};
// The adapter's events of a changed and of a deleted container.
constexpr std::uint32_t kEventContainerChanged = 4;
constexpr std::uint32_t kEventContainerDeleted = 16;
constexpr std::uint32_t kSnapshotInfoSize = 68;

struct Op {
    const CtRequest& r;
    CtReply& reply;
    // For the commands that change the configuration; the ones that only
    // read use view(), which leaves the adapter's kept models standing.
    AdapterConfig& config() const { return r.adapter.MutableConfig(); }
    const AdapterConfig& view() const { return r.adapter.Config(); }
    void Done(std::uint32_t status, std::uint32_t w1 = 0) const {
        reply.status = status;
        reply.word1 = w1;
    }
    // The configuration changed: a new age, the event, the state saved.
    void Changed(std::initializer_list<std::uint32_t> containers) const {
        ++config().configAge;
        for (std::uint32_t c : containers) r.adapter.RaiseEventCode(kEventContainerChanged, {c});
        ContainerConfigChanged(r.emulator);
    }
};

bool NumberTaken(const AdapterConfig& c, std::uint32_t number) { return ContainerNumberUsed(c.containers, number); }

// The container whose members include number, or null.
const ContainerConfig* Parent(const AdapterConfig& c, std::uint32_t number) {
    for (const ContainerConfig& x : c.containers)
        for (const CtrMemberConfig& m : x.members)
            if (m.isContainer && m.container == number) return &x;
    return nullptr;
}

const ContainerConfig* SnapshotNaming(const AdapterConfig& c, std::uint32_t number) {
    for (const ContainerConfig& x : c.containers)
        if (x.configured && x.type == "snapshot" && (x.source == number || x.backing == number || x.number == number))
            return &x;
    return nullptr;
}

bool Redundant(const ContainerConfig& c) { return c.type == "mirror" || c.type == "raid5"; }

// A free number at or above the host's limit, from the top.
bool FreeHidden(const AdapterConfig& c, std::uint32_t& out, const std::set<std::uint32_t>& also = {}) {
    return FreeHiddenNumber(c.containers, out, std::vector<std::uint32_t>(also.begin(), also.end()), ContainerSlots(c));
}

// Checks a changed list as the configuration would; false leaves the
// configuration as it was.
bool Commit(const Op& o, std::vector<ContainerConfig> next) {
    try {
        ValidateContainers(next, o.config().disks, "containers", PartnerExtents(o.config(), o.r.emulator.ClusterViewNow()),
                           ContainerSlots(o.config()));
    } catch (const ConfigError&) {
        return false;
    }
    o.config().containers = std::move(next);
    return true;
}

std::uint32_t StartContainerJob(const Op& o, std::uint32_t kind, std::uint32_t number, bool buildsParity = false) {
    const ContainerModel model(o.r.adapter.Config());
    JobConfig job;
    job.kind = kind;
    job.object = number;
    job.buildsParity = buildsParity;
    const std::uint64_t sectors = model.SizeSectors(number);
    job.total = static_cast<std::uint32_t>(std::min<std::uint64_t>(sectors / 128 + 1, 0xFFFFFFF0u));
    return StartJob(o.r.adapter, job);
}

// The containers with number laid out as the reconfiguration says, members
// placed (clear of the extents of `keepClear` when given, and of `held`, the
// cluster partner's extents on shared drives); false when the adapter could
// not build it.
bool Laid(const AdapterConfig& c, std::uint32_t number, const ContainerConfig::Reconfiguration& r,
          std::vector<ContainerConfig>& out, const ContainerConfig* keepClear = nullptr,
          const std::vector<CtrMemberConfig>& held = {}) {
    out.clear();
    for (const ContainerConfig& t : c.containers) {
        if (!(t.configured && t.number == number)) {
            out.push_back(t);
            continue;
        }
        const std::vector<ContainerConfig> made = t.Reconfigured(r);
        out.insert(out.end(), made.begin(), made.end());
    }
    if (keepClear != nullptr) {
        // Its partitions stay on the disks while the new ones are placed.
        ContainerConfig old = *keepClear;
        old.configured = false;
        old.reconfigure = ContainerConfig::Reconfiguration{};
        out.push_back(old);
    }
    try {
        ValidateContainers(out, c.disks, "containers", held, ContainerSlots(c));
    } catch (const ConfigError&) {
        return false;
    }
    return true;
}

// The disk members of the reconfigured container in the order of the
// reconfiguration's members (a RAID-10's through its mirrors).
std::vector<CtrMemberConfig> LaidMembers(const std::vector<ContainerConfig>& out, std::uint32_t number) {
    std::vector<CtrMemberConfig> members;
    for (const ContainerConfig& y : out)
        if (y.configured && y.number == number)
            for (const CtrMemberConfig& m : y.members) {
                if (!m.isContainer) {
                    members.push_back(m);
                    continue;
                }
                for (const ContainerConfig& z : out)
                    if (z.configured && z.number == m.container) members.insert(members.end(), z.members.begin(), z.members.end());
            }
    return members;
}

// Places the members of a reconfiguration that starts: on free space clear
// of the container's present partitions, which stay in use until the job
// ends; when there is no such room, a member on a disk the container uses
// starts where the container's partition there starts (rebuilt in place).
// False when the adapter cannot build the new layout.
bool PlaceReconfiguration(const AdapterConfig& c, const ContainerConfig& x, ContainerConfig::Reconfiguration& r,
                          const std::vector<CtrMemberConfig>& held) {
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
        ContainerConfig::Reconfiguration t = r;
        for (CtrMemberConfig& m : t.members) {
            m.start = 0;
            if (inPlace == 0) continue;
            for (const CtrMemberConfig& o : x.members)
                if (!o.isContainer && !o.missing && o.bus == m.bus && o.target == m.target && o.lun == m.lun) {
                    m.start = o.start;
                    break;
                }
        }
        std::vector<ContainerConfig> out;
        if (!Laid(c, x.number, t, out, &x, held)) continue;
        r.members = LaidMembers(out, x.number);
        return true;
    }
    return false;
}

// --- Commands ---------------------------------------------------------------

void Destroy(const Op& o) {
    AdapterConfig& c = o.config();
    const bool byUid = o.r.word2 == 2;
    auto it = std::find_if(c.containers.begin(), c.containers.end(), [&](const ContainerConfig& x) {
        return byUid ? ContainerUid(x) == o.r.word0 : (x.number == o.r.word0 && x.configured);
    });
    if (it == c.containers.end()) return o.Done(CTS_NO_CONTAINER);
    if (it->locked) return o.Done(3);
    const std::uint32_t number = it->number;
    if (it->configured && (Parent(c, number) != nullptr || (it->type != "snapshot" && SnapshotNaming(c, number))))
        return o.Done(45);
    // The container's jobs end with it.
    auto& jobs = c.jobs;
    jobs.erase(std::remove_if(jobs.begin(), jobs.end(), [&](const JobConfig& j) {
                   JobObject object;
                   return JobKindKnown(j.kind, &object) && object == JobObject::Container && j.object == number;
               }),
               jobs.end());
    // A configured container's delete is announced as such. Partitions the
    // adapter no longer described go without an event of the adapter's: the
    // library announces that delete to every client itself.
    const bool configured = it->configured;
    c.containers.erase(it);
    // The container's cache settings go with it; raw buffers its slot still
    // holds stay until released.
    if (configured) {
        const auto cached = c.cache.containers.find(number);
        if (cached != c.cache.containers.end()) {
            cached->second.read = CtrCacheConfig{}.read;
            cached->second.write = CtrCacheConfig{}.write;
            if (cached->second == CtrCacheConfig{}) c.cache.containers.erase(cached);
        }
    }
    ++c.configAge;
    if (configured) o.r.adapter.RaiseEventCode(kEventContainerDeleted, {number});
    ContainerConfigChanged(o.r.emulator);
    o.Done(59);
}

void Move(const Op& o) {
    AdapterConfig& c = o.config();
    const std::uint32_t from = o.r.word0, to = o.r.word1;
    ContainerConfig* x = ConfiguredContainer(c, from);
    if (x == nullptr) return o.Done(60);
    if (to >= ContainerSlots(c)) return o.Done(61);
    if (NumberTaken(c, to)) return o.Done(63);
    if (x->locked) return o.Done(3);
    // A member of a configured container stays out of the host's sight.
    if (to < c.controller.hostContainers)
        for (const ContainerConfig& y : c.containers)
            if (y.configured)
                for (const CtrMemberConfig& m : y.members)
                    if (m.isContainer && m.container == from) return o.Done(65);
    x->uid = ContainerUid(*x);
    x->number = to;
    for (ContainerConfig& y : c.containers) {
        for (CtrMemberConfig& m : y.members)
            if (m.isContainer && m.container == from) m.container = to;
        if (y.type == "snapshot") {
            if (y.source == from) y.source = to;
            if (y.backing == from) y.backing = to;
        }
        if (y.type == "mirror" && y.other == from) y.other = to;
    }
    JobObject object;
    for (JobConfig& j : c.jobs)
        if (JobKindKnown(j.kind, &object) && object == JobObject::Container && j.object == from) j.object = to;
    // The cache settings go with the container (raw buffers stay in their
    // slot).
    const auto cached = c.cache.containers.find(from);
    if (cached != c.cache.containers.end()) {
        CtrCacheConfig& target = c.cache.containers[to];
        target.read = cached->second.read;
        target.write = cached->second.write;
        cached->second.read = CtrCacheConfig{}.read;
        cached->second.write = CtrCacheConfig{}.write;
        if (cached->second == CtrCacheConfig{}) c.cache.containers.erase(cached);
    }
    o.Changed({from, to});
    o.Done(64);
}

void Unmirror(const Op& o) {
    AdapterConfig& c = o.config();
    ContainerConfig* x = ConfiguredContainer(c, o.r.word0);
    if (x == nullptr || x->type != "mirror" || x->members.empty() || x->reconfigure.pending) return o.Done(90);
    if (x->locked) return o.Done(3);
    std::vector<ContainerConfig> next = c.containers;
    for (ContainerConfig& z : next)
        if (z.configured && z.number == o.r.word0) {
            z.type = "volume";
            z.mirrorState = "normal";
            z.other = kNoContainer;
            z.members.resize(1);
        }
    if (!Commit(o, next)) return o.Done(90);
    o.Changed({o.r.word0});
    o.Done(89);
}

// The two halves of a mirror become two volumes: the mirror keeps the first
// member, the new number gets the second.
void Split(const Op& o) {
    AdapterConfig& c = o.config();
    const std::uint32_t number = o.r.word0, fresh = o.r.word1;
    ContainerConfig* x = ConfiguredContainer(c, number);
    if (x == nullptr || x->type != "mirror" || x->members.size() != 2 || x->mirrorState != "normal" ||
        x->reconfigure.pending)
        return o.Done(135);
    if (x->locked) return o.Done(3);
    if (fresh >= ContainerSlots(c) || NumberTaken(c, fresh)) return o.Done(135);
    std::vector<ContainerConfig> next = c.containers;
    ContainerConfig half;
    for (ContainerConfig& z : next)
        if (z.configured && z.number == number) {
            half = z;
            z.type = "volume";
            z.members.resize(1);
        }
    half.number = fresh;
    half.uid = 0;
    half.type = "volume";
    half.name = "";
    half.locked = half.readOnly = false;
    half.members.erase(half.members.begin());
    next.push_back(half);
    if (!Commit(o, next)) return o.Done(135);
    o.Changed({number, fresh});
    o.Done(134);
}

void Delay(const Op& o) {
    ContainerConfig* x = ConfiguredContainer(o.config(), o.r.word0);
    if (x == nullptr) return o.Done(1);
    x->delay = o.r.word1;
    ContainerConfigChanged(o.r.emulator);
    o.Done(0);
}

// A RAID-5 whose parity is not built, or a container made of such sets.
bool ParityUnbuilt(const AdapterConfig& c, const ContainerConfig& x) {
    if (x.type == "raid5") return !x.parityBuilt;
    for (const CtrMemberConfig& m : x.members) {
        const ContainerConfig* member = m.isContainer ? ConfiguredContainer(c, m.container) : nullptr;
        if (member != nullptr && member->type == "raid5" && !member->parityBuilt) return true;
    }
    return false;
}

// Word 1 64 clears the file system; 0xFFFFFFFF zeroes the container as a
// job.
void Zero(const Op& o) {
    ContainerConfig* x = ConfiguredContainer(o.config(), o.r.word0);
    if (x == nullptr) return o.Done(154);
    if (o.r.word1 == 64) return o.Done(153);
    if (x->locked) return o.Done(3);
    if (StartContainerJob(o, kJobClear, x->number, ParityUnbuilt(o.config(), *x)) == 0) return o.Done(160);
    ContainerConfigChanged(o.r.emulator);
    o.Done(159);
}

void ScrubOrCheck(const Op& o) {
    ContainerConfig* x = ConfiguredContainer(o.config(), o.r.word0);
    if (x == nullptr) return o.Done(168);
    const ContainerConfig* target = x;
    if (!x->members.empty() && x->members[0].isContainer) target = ConfiguredContainer(o.config(), x->members[0].container);
    if (target == nullptr || !Redundant(*target)) return o.Done(176);
    const bool check = o.r.command == 141 || o.r.command == 142;
    // A mirror whose creation job is still running is being made consistent already:
    // the scrub a creation asks for rides on that job.
    if (x->createQueued != 0 && !check) return o.Done(163);  // its create job waits for a slot
    for (const JobConfig& j : o.config().jobs)
        if (JobLive(j) && j.object == x->number && j.kind == kJobMirrorCreate && !check) return o.Done(163);
    // A RAID-5 scrub is its own job kind (the one a RAID-5 creation waits for).
    const std::uint32_t kind = check ? kJobCheck : target->type == "raid5" ? kJobRaid5Scrub : kJobScrub;
    // No job slot is free: the scrub cannot start (166 would say the
    // container has no room).
    if (StartContainerJob(o, kind, x->number, !check && ParityUnbuilt(o.config(), *x)) == 0) return o.Done(167);
    ContainerConfigChanged(o.r.emulator);
    o.Done(163);
}

// A container becomes a multilevel one: each partition moves into a new
// hidden volume, and the container is made of those volumes.
void Promote(const Op& o) {
    AdapterConfig& c = o.config();
    ContainerConfig* x = ConfiguredContainer(c, o.r.word0);
    if (x == nullptr) return o.Done(188);
    if (x->type == "snapshot" || x->members.empty() || x->members[0].isContainer) return o.Done(189);
    if (x->reconfigure.pending) return o.Done(187);  // its layout is being changed
    std::vector<ContainerConfig> next = c.containers;
    std::set<std::uint32_t> taken;
    std::vector<ContainerConfig> added;
    ContainerConfig* self = nullptr;
    for (ContainerConfig& z : next)
        if (z.configured && z.number == o.r.word0) self = &z;
    for (CtrMemberConfig& m : self->members) {
        std::uint32_t h = 0;
        if (!FreeHidden(c, h, taken)) return o.Done(189);
        taken.insert(h);
        ContainerConfig v;
        v.number = h;
        v.type = "volume";
        v.members.push_back(m);
        added.push_back(v);
        CtrMemberConfig link;
        link.isContainer = true;
        link.container = h;
        m = link;
    }
    if (self->type == "mirror" || self->type == "raid5") return o.Done(189);
    next.insert(next.end(), added.begin(), added.end());
    if (!Commit(o, next)) return o.Done(189);
    o.Changed({o.r.word0});
    o.Done(186);
}

// The container moves to a hidden number and a volume made of it takes its
// number.
void AddLevel(const Op& o) {
    AdapterConfig& c = o.config();
    ContainerConfig* x = ConfiguredContainer(c, o.r.word0);
    std::uint32_t h = 0;
    if (x == nullptr || x->type == "snapshot" || x->reconfigure.pending || !FreeHidden(c, h)) return o.Done(217);
    std::vector<ContainerConfig> next = c.containers;
    ContainerConfig top;
    top.number = o.r.word0;
    top.type = "volume";
    for (ContainerConfig& z : next)
        if (z.configured && z.number == o.r.word0) {
            top.name = z.name;
            z.uid = ContainerUid(z);
            z.number = h;
            z.name = "";
        }
    CtrMemberConfig link;
    link.isContainer = true;
    link.container = h;
    top.members.push_back(link);
    next.push_back(top);
    if (!Commit(o, next)) return o.Done(217);
    o.Changed({o.r.word0});
    o.Done(216);
}

void UserFlags(const Op& o) {
    const ContainerConfig* x = ConfiguredContainer(o.view(), o.r.word0);
    if (x == nullptr) return o.Done(12);
    if (o.r.command == 107) return o.Done(237, x->userFlags);
    ConfiguredContainer(o.config(), o.r.word0)->userFlags = o.r.word1 & 0xFFFF;
    ContainerConfigChanged(o.r.emulator);
    o.Done(236);
}

// The snapshot request (40 bytes): the source, the number the backing had,
// the number the backing now has, the small-backing flag, the chunk in
// blocks. The snapshot takes the backing's earlier number and presents the
// backing; the source keeps its number as a snapshotted source whose data a
// hidden number presents until the snapshot is removed.
void MakeSnapshot(const Op& o) {
    AdapterConfig& c = o.config();
    const std::uint8_t* q = o.r.payload;
    const std::uint32_t source = Get32(q, 0), was = Get32(q, 4), now = Get32(q, 8), small = Get32(q, 12),
                        chunk = Get32(q, 16);
    ContainerConfig* s = ConfiguredContainer(c, source);
    ContainerConfig* b = ConfiguredContainer(c, now);
    if (s == nullptr || b == nullptr || source == now || s->type == "snapshot" || b->type == "snapshot")
        return o.Done(233);
    if (s->locked || b->locked) return o.Done(3);
    if (SnapshotNaming(c, source) || SnapshotNaming(c, now) || Parent(c, now)) return o.Done(247);
    if (chunk == 0) return o.Done(242);
    if (was >= kHostContainerLimit || NumberTaken(c, was)) return o.Done(240);
    std::vector<ContainerConfig> next = c.containers;
    ContainerConfig snap;
    snap.number = was;
    snap.type = "snapshot";
    snap.source = source;
    snap.backing = now;
    snap.backingWas = was;
    snap.stats.compact = small != 0;
    next.push_back(snap);
    if (!Commit(o, next)) return o.Done(246);
    o.Changed({source, was});
    o.Done(232);
}

// Word 0 names the snapshot or its source; the snapshot goes, its source and
// backing stay, the source back at its own number.
void RemoveSnapshot(const Op& o) {
    AdapterConfig& c = o.config();
    auto it = std::find_if(c.containers.begin(), c.containers.end(), [&](const ContainerConfig& x) {
        return x.configured && x.type == "snapshot" && (x.number == o.r.word0 || x.source == o.r.word0);
    });
    if (it == c.containers.end()) return o.Done(235);
    if (it->locked) return o.Done(3);
    const std::uint32_t snap = it->number, source = it->source, backing = it->backing;
    c.containers.erase(it);
    o.Changed({snap, source, backing});
    o.Done(234);
}

// The 68-byte snapshot information: r1 valid, r2 compact, r3 and r4 the
// backing space and its used part, r6 the I/Os, r9 the data-copy I/Os, r10
// the compact-mode I/Os, r13 the source and r15 the snapshot.
void SnapshotInfo(const Op& o) {
    const ContainerConfig* snap = SnapshotNaming(o.view(), o.r.word0);
    if (snap == nullptr) return o.Done(219);
    std::uint8_t info[kSnapshotInfoSize] = {};
    const ContainerConfig::SnapshotStats& s = snap->stats;
    Set32(info, 4 * 1, 1);
    Set32(info, 4 * 2, s.compact ? 1 : 0);
    Set32(info, 4 * 3, s.backingTotal);
    Set32(info, 4 * 4, s.backingUsed);
    Set32(info, 4 * 6, s.totalIos);
    Set32(info, 4 * 9, s.dataCopyIos);
    Set32(info, 4 * 10, s.compactIos);
    Set32(info, 4 * 13, snap->source);
    Set32(info, 4 * 15, snap->number);
    o.reply.payload.assign(info, info + sizeof info);
    o.Done(262);
}

void EnableRaid5(const Op& o) {
    ContainerConfig* x = ConfiguredContainer(o.config(), o.r.word0);
    if (x == nullptr || x->type != "raid5") return o.Done(288);
    for (CtrMemberConfig& m : x->members) m.dead = false;
    o.Changed({x->number});
    o.Done(287);
}

void LockDrain(const Op& o) { o.Done(ConfiguredContainer(o.view(), o.r.word0) != nullptr ? 308 : 12); }

void Offline(const Op& o) {
    ContainerConfig* x = ConfiguredContainer(o.config(), o.r.word0);
    if (x == nullptr) return o.Done(12);
    x->offline = true;
    o.Changed({x->number});
    o.Done(309);
}

// The reconfiguration request (72 bytes): container, new kind code, device
// count, chunk and piece size in sectors, mode (1 the same devices, 2 devices
// added, 4 devices replacing), then one slice per device.
void Morph(const Op& o) {
    AdapterConfig& c = o.config();
    const std::uint8_t* q = o.r.payload;
    const std::uint32_t number = Get32(q, 0), code = Get32(q, 4), count = Get32(q, 8);
    const std::uint32_t chunkSectors = Get32(q, 12), pieceSectors = Get32(q, 16), mode = Get32(q, 20);
    ContainerConfig* x = ConfiguredContainer(c, number);
    if (x == nullptr) return o.Done(256);
    if (x->locked) return o.Done(3);
    if (x->reconfigure.pending) return o.Done(252);
    if (x->type == "snapshot" || x->members.empty() || x->members[0].isContainer || SnapshotNaming(c, number))
        return o.Done(258);
    // A member of a multilevel container is reconfigured through that container.
    if (Parent(c, number) != nullptr) return o.Done(256);
    const char* type = code == 1 ? "volume" : code == 2 ? "mirror" : code == 3 ? "stripe" : code == 4 ? "raid5"
                     : code == 10 ? "raid10" : nullptr;
    if (type == nullptr) return o.Done(258);  // a kind this adapter does not reconfigure into
    if (count > 48 || (mode != 1 && mode != 2 && mode != 4) || (mode == 1) != (count == 0)) return o.Done(251);
    const ContainerModel model(o.r.adapter.Config());
    std::vector<CtrMemberConfig> disks;
    if (mode != 4)
        for (const CtrMemberConfig& m : x->members) disks.push_back(m);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t slice = q[24 + i];
        if (slice >= model.Slices().size()) return o.Done(259);
        const std::uint32_t h = model.Slices()[slice].driveHandle;
        CtrMemberConfig m;
        m.bus = static_cast<int>((h >> 7) & 0x3F);
        m.lun = static_cast<int>((h >> 4) & 7);
        m.target = static_cast<int>(h & 0xF);
        disks.push_back(m);
    }
    const std::uint64_t piece = pieceSectors != 0 ? std::uint64_t{pieceSectors} * 512 : x->members[0].size;
    ContainerConfig::Reconfiguration next;
    next.pending = true;
    next.type = type;
    next.chunk = chunkSectors != 0 ? chunkSectors * 512 : x->chunk;
    for (CtrMemberConfig m : disks) {
        m.start = 0;
        m.size = piece;
        m.dead = m.missing = false;
        next.members.push_back(m);
    }
    // While it is built the old and the new layout (and a RAID-10's
    // mirrors) have hidden numbers of their own; the new layout must be one
    // the adapter can build.
    if (next.type == "raid10" && (next.members.size() < 4 || next.members.size() % 2 != 0)) return o.Done(252);
    std::set<std::uint32_t> hidden;
    for (std::size_t k = 0; k < 2 + (next.type == "raid10" ? next.members.size() / 2 : 0); ++k) {
        std::uint32_t h = 0;
        if (!FreeHidden(c, h, hidden)) return o.Done(260);
        hidden.insert(h);
        if (k == 0) next.source = h;
        else if (k == 1) next.dest = h;
        else next.groups.push_back(h);
    }
    if (!PlaceReconfiguration(c, *x, next, PartnerExtents(c, o.r.emulator.ClusterViewNow()))) return o.Done(257);
    x->reconfigure = next;
    if (StartContainerJob(o, kJobReconfigure, number) == 0) {
        x->reconfigure = ContainerConfig::Reconfiguration{};
        return o.Done(260);
    }
    o.Changed({number});
    o.Done(253);
}

// A reconfiguration that stopped (failed, held, or cut short by a power
// cycle) runs again from where it was; one whose job is gone starts anew.
void RestartMorph(const Op& o) {
    const std::uint32_t number = o.r.word0;
    ContainerConfig* x = ConfiguredContainer(o.config(), number);
    if (x == nullptr) return o.Done(256);
    for (JobConfig& j : o.config().jobs) {
        if (j.kind != kJobReconfigure || j.object != number) continue;
        if (!JobLive(j) && !x->reconfigure.pending) continue;
        if (j.status == kJobRunning && !j.hold) return o.Done(253);
        j.status = kJobRunning;
        // It starts again as a new job does: held while the adapter's new
        // jobs are (control `job N hold new`).
        j.hold = o.r.adapter.HoldNewJobs();
        j.last = JobClock::time_point{};
        j.lingerUntil = JobClock::time_point{};
        RaiseJobReport(o.r.adapter, j);
        ContainerConfigChanged(o.r.emulator);
        return o.Done(253);
    }
    if (!x->reconfigure.pending) return o.Done(251);
    if (StartContainerJob(o, kJobReconfigure, number) == 0) return o.Done(260);
    ContainerConfigChanged(o.r.emulator);
    o.Done(253);
}

void Verify(const Op& o) {
    auto& jobs = o.config().jobs;
    auto live = std::find_if(jobs.begin(), jobs.end(), [](const JobConfig& j) { return j.kind == kJobVerify && JobLive(j); });
    if (o.r.command == 175) return o.Done(218, live != jobs.end() ? 1 : 0);
    if (o.r.word0 != 0) {
        if (live == jobs.end()) {
            JobConfig job;
            job.kind = kJobVerify;
            job.total = 1000;
            if (StartJob(o.r.adapter, job) == 0) return o.Done(219);
        }
    } else if (live != jobs.end()) {
        EndJob(o.r.adapter, live->id, kJobStopped, false);
    }
    ContainerConfigChanged(o.r.emulator);
    o.Done(218);
}

void SnapshotSpace(const Op& o) { o.Done(218, 0); }
void Accept(const Op& o) { o.Done(218); }

struct Row {
    std::uint32_t ct;
    void (*handler)(const Op&);
};

const Row kRows[] = {
    {14, Accept},          {17, Destroy},        {21, Move},          {24, Unmirror},      {25, Delay},
    {30, Split},           {31, Split},          {34, Accept},        {59, Zero},          {61, ScrubOrCheck},
    {67, ScrubOrCheck},    {71, Promote},        {98, AddLevel},      {104, MakeSnapshot},     {105, RemoveSnapshot}, {106, UserFlags},
    {107, UserFlags},      {110, SnapshotInfo},  {120, EnableRaid5},  {133, LockDrain},    {134, Offline},
    {141, ScrubOrCheck},   {142, ScrubOrCheck},  {149, RestartMorph}, {109, Morph}, {173, Verify},       {175, Verify},
    {176, SnapshotSpace},  {177, Accept},
};

}  // namespace

void ApplyReconfiguration(AdapterModel& adapter, const JobConfig& job, bool succeeded) {
    if (!succeeded) return;  // the reconfiguration stays pending for a restart
    AdapterConfig& c = adapter.MutableConfig();
    ContainerConfig* x = ConfiguredContainer(c, job.object);
    if (x == nullptr || !x->reconfigure.pending) return;
    const ContainerConfig::Reconfiguration r = x->reconfigure;
    std::vector<ContainerConfig> next;
    ContainerConfig::Reconfiguration unplaced = r;
    for (CtrMemberConfig& m : unplaced.members) m.start = 0;
    // The members stay where they were built; should that space be taken,
    // they are placed anew.
    if (!Laid(c, job.object, r, next) && !Laid(c, job.object, unplaced, next)) {
        x->reconfigure = ContainerConfig::Reconfiguration{};
        return;
    }
    c.containers = std::move(next);
    ++c.configAge;
    // The container has its new layout; its source and destination are gone.
    for (std::uint32_t n : {job.object, r.source, r.dest}) adapter.RaiseEventCode(kEventContainerChanged, {n});
    for (std::uint32_t n : r.groups) adapter.RaiseEventCode(kEventContainerChanged, {n});
}

std::uint32_t ScsiSoftErrors(ScsiRequest& request) {
    constexpr std::size_t kSize = 240, kEntries = 28;
    if (request.payloadLength < kSize) return 1;
    std::uint8_t* p = request.payload;
    const AdapterConfig& c = request.fib.adapter.Config();
    const std::uint32_t sub = Get32(p, 0);
    Set32(p, 12, 0);
    if (sub == 5) {
        Set32(p, 4, c.softErrorState);
    } else if (sub == 6) {
        const std::uint32_t state = Get32(p, 4);
        if (state > 2) {
            Set32(p, 12, 2);
            return 0;
        }
        if (c.softErrorState != state) {
            request.fib.adapter.MutableConfig().softErrorState = state;
            ContainerConfigChanged(request.fib.emulator);
        }
    } else if (sub == 7) {
        const std::uint32_t total = static_cast<std::uint32_t>(c.disks.size());
        const std::uint32_t want = Get32(p, 4), first = Get32(p, 8);
        std::memset(p + 16, 0, kSize - 16);
        if (want == 0) {
            Set32(p, 4, total);
        } else {
            std::uint32_t n = 0;
            for (std::uint32_t key = first; key < total && n < want && n < kEntries; ++key, ++n) {
                const DiskConfig& d = c.disks[key];
                std::uint8_t* e = p + 16 + 8 * n;
                e[0] = static_cast<std::uint8_t>(d.bus);
                e[1] = static_cast<std::uint8_t>(d.target);
                e[2] = static_cast<std::uint8_t>(d.lun);
                e[3] = static_cast<std::uint8_t>(2 | (c.softErrorState == 2 ? 1 : 0));
                Set32(e, 4, key);
            }
            Set32(p, 4, n);
        }
        Set32(p, 12, 3);
    } else {
        Set32(p, 12, 4);
    }
    return 0;
}

void CtContainerOperation(const CtRequest& r, CtReply& reply) {
    for (const Row& row : kRows)
        if (row.ct == r.command) {
            Op o{r, reply};
            row.handler(o);
            reply.continued = r.destLength > 432;
            return;
        }
    reply.status = VYX_CT_INVALID_ARGUMENT;
}

}  // namespace vyxemu
