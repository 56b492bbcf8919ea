/*
 * Handles the adapter's cache and failover-spare container commands, reads and writes their JSON
 * configuration sections, and fails container members from a CT request or a control line.
 * Handlers that write reach the configuration through MutableConfig, which steps the configuration
 * generation, and finish with Save, which tells the emulator the configuration changed. Spare
 * lists are stored as disk addresses but cross the wire as slice numbers, converted with the disk
 * model's slice lookups. Failing a member marks it dead; for mirrors and RAID-5 it then tries
 * spares on a trial copy of the containers, commits the first that validates and starts a rebuild
 * job.
 */
#include "cache_spares.h"

#include "cluster_model.h"
#include "config.h"
#include "config_values.h"
#include "container_model.h"
#include "ct_dispatch.h"
#include "disk_model.h"
#include "emulator.h"
#include "jobs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <tuple>

namespace vyxemu {

bool CtrCacheConfig::operator==(const CtrCacheConfig& o) const {
    return std::tie(read, write, rawBuffers, words) == std::tie(o.read, o.write, o.rawBuffers, o.words);
}

// A field added to CacheConfig has to appear in both tie lists, or this comparison will not see
// changes to it.
bool CacheConfig::operator==(const CacheConfig& o) const {
    return std::tie(blockSize, readSize, writeSize, minRead, maxRead, minWrite, maxWrite, word8, word28, counters,
                    containers) == std::tie(o.blockSize, o.readSize, o.writeSize, o.minRead, o.maxRead, o.minWrite,
                                            o.maxWrite, o.word8, o.word28, o.counters, o.containers);
}

bool SparesConfig::operator==(const SparesConfig& o) const {
    return std::tie(global, containers, autoFailover) == std::tie(o.global, o.containers, o.autoFailover);
}

namespace {

// CT statuses of these commands.
enum : std::uint32_t {
    kCtOk = 218,
    kFailoverWritten = 82,
    kFailoverCantSet = 83,
    kFailoverBadContainer = 84,
    kFailoverBadDevice = 85,
    kFailoverDataDone = 86,
    kSetDeadOk = 190,
    kCacheInsertSuccess = 264,
    kCacheInsertFailed = 265,
};
// The word 0 value that names the global spare list instead of a container.
constexpr std::uint32_t kGlobalSpares = 99;
// The most spares one list may hold, and the number of slice slots in the GET_FAILOVER_DATA
// answer.
constexpr std::size_t kFailoverSlots = 64;
// Byte sizes of the CACHE_STAT answer's global part and of each per-slot entry; both are multiples
// of 4, so they convert to word offsets exactly.
constexpr std::size_t kStatsGlobal = 80;
constexpr std::size_t kStatsEntry = 92;

template <std::size_t N>
void ReadWords(const nlohmann::json& v, const std::string& at, std::array<std::uint32_t, N>& out) {
    // Fewer than N entries are allowed, and the missing tail stays 0: [5] read into three words
    // gives {5, 0, 0}.
    if (!v.is_array() || v.size() > N) ConfigFail(at, "expected at most " + std::to_string(N) + " numbers");
    out.fill(0);
    for (std::size_t i = 0; i < v.size(); ++i) out[i] = ConfigU32(v[i], at + "[" + std::to_string(i) + "]");
}

DiskAddress ReadDisk(const nlohmann::json& v, const std::string& at) {
    if (!v.is_array() || v.size() != 3) ConfigFail(at, "expected [bus, target, lun]");
    DiskAddress d{};
    for (std::size_t i = 0; i < 3; ++i) d[i] = static_cast<int>(ConfigU32(v[i], at));
    // A bus, target or lun at or above its limit fails the whole load.
    if (d[0] >= kMaxBuses || d[1] >= kMaxTargets || d[2] >= kMaxLuns) ConfigFail(at, "no such address");
    return d;
}

std::vector<DiskAddress> ReadDisks(const nlohmann::json& v, const std::string& at) {
    // Order is kept and duplicates are not filtered out.
    if (!v.is_array() || v.size() > kFailoverSlots) ConfigFail(at, "expected at most 64 disk addresses");
    std::vector<DiskAddress> out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(ReadDisk(v[i], at + "[" + std::to_string(i) + "]"));
    return out;
}

CtrCacheConfig CtrEntry(const CacheConfig& c, std::uint32_t number) {
    auto it = c.containers.find(number);
    // A copy is returned; a container without an entry reads as a default-constructed entry, so
    // unset slots show the defaults.
    return it == c.containers.end() ? CtrCacheConfig() : it->second;
}

// The configured container with that unique id or number.
const ContainerConfig* FindByUid(const AdapterConfig& a, std::uint32_t uid) {
    // A direct match by UID or by number wins. Only when none matches are snapshots searched, and
    // a matching home then resolves to the snapshot's source container, not to the snapshot
    // itself.
    for (const ContainerConfig& c : a.containers)
        if (c.configured && (ContainerUid(c) == uid || c.number == uid)) return &c;
    // A snapshot's home (by number or UID) is its source's data.
    for (const ContainerConfig& s : a.containers)
        if (s.configured && s.type == "snapshot" && s.home != 0 && (s.home == uid || HomeUid(s.home) == uid))
            for (const ContainerConfig& c : a.containers)
                if (c.configured && c.number == s.source) return &c;
    return nullptr;
}

ContainerConfig* FindByUid(AdapterConfig& a, std::uint32_t uid) {
    // Reuses the const lookup and casts the result back, since the configuration passed in is
    // itself mutable.
    return const_cast<ContainerConfig*>(FindByUid(static_cast<const AdapterConfig&>(a), uid));
}

// The disk of a slice, numbered as the slice reports number them.
bool SpareDiskOfSlice(const AdapterConfig& a, std::uint32_t slice, DiskAddress& out) {
    // False when no disk carries the slice; the address is copied out rather than pointing into
    // the disk list.
    const DiskConfig* d = DiskOfSlice(a, slice);
    if (d == nullptr) return false;
    out = {d->bus, d->target, d->lun};
    return true;
}

// Called by each writing handler after its last change.
void Save(const CtRequest& r) { r.emulator.NotifyChanged(); }

}  // namespace

// Absent keys keep the CacheConfig defaults, and unknown keys at either level fail the load.
CacheConfig ParseCacheConfig(const nlohmann::json& v, const std::string& where) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    CacheConfig c;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const std::string at = where + "." + k;
        const nlohmann::json& x = it.value();
        if (k == "blockSize") c.blockSize = ConfigU32(x, at);
        else if (k == "readSize") c.readSize = ConfigU32(x, at);
        else if (k == "writeSize") c.writeSize = ConfigU32(x, at);
        else if (k == "minRead") c.minRead = ConfigU32(x, at);
        else if (k == "maxRead") c.maxRead = ConfigU32(x, at);
        else if (k == "minWrite") c.minWrite = ConfigU32(x, at);
        else if (k == "maxWrite") c.maxWrite = ConfigU32(x, at);
        else if (k == "word8") c.word8 = ConfigU32(x, at);
        else if (k == "word28") c.word28 = ConfigU32(x, at);
        else if (k == "counters") ReadWords(x, at, c.counters);
        else if (k == "containers") {
            if (!x.is_array()) ConfigFail(at, "expected an array");
            for (std::size_t i = 0; i < x.size(); ++i) {
                const std::string ct = at + "[" + std::to_string(i) + "]";
                // The number is required; every other field of an entry may be left out.
                if (!x[i].is_object() || !x[i].contains("number")) ConfigFail(ct, "expected an object with a number");
                CtrCacheConfig e;
                std::uint32_t number = 0;
                for (auto f = x[i].begin(); f != x[i].end(); ++f) {
                    const std::string fat = ct + "." + f.key();
                    if (f.key() == "number") number = ConfigU32(f.value(), fat);
                    else if (f.key() == "read") e.read = ConfigU32(f.value(), fat);
                    else if (f.key() == "write") e.write = ConfigU32(f.value(), fat);
                    else if (f.key() == "rawBuffers") e.rawBuffers = ConfigU32(f.value(), fat);
                    else if (f.key() == "words") ReadWords(f.value(), fat, e.words);
                    else ConfigFail(fat, "unknown key");
                }
                // Checked after all fields of the entry are read; a second entry with the same
                // number replaces the first.
                if (number >= kContainerSlots) ConfigFail(ct + ".number", "must be below 64");
                c.containers[number] = e;
            }
        } else ConfigFail(at, "unknown key");
    }
    // Checked after every key has been read, so key order does not matter: minRead 10 with maxRead
    // 5 fails whichever comes first.
    if (c.minRead > c.maxRead || c.minWrite > c.maxWrite) ConfigFail(where, "smallest size above the largest");
    return c;
}

// Writes every field, defaults included, in the shape ParseCacheConfig reads back.
nlohmann::json CacheConfigToJson(const CacheConfig& c) {
    nlohmann::json ctrs = nlohmann::json::array();
    for (const auto& [number, e] : c.containers)
        ctrs.push_back({{"number", number}, {"read", e.read}, {"write", e.write}, {"rawBuffers", e.rawBuffers},
                        {"words", e.words}});
    return {{"blockSize", c.blockSize}, {"readSize", c.readSize}, {"writeSize", c.writeSize},
            {"minRead", c.minRead},     {"maxRead", c.maxRead},   {"minWrite", c.minWrite},
            {"maxWrite", c.maxWrite},   {"word8", c.word8},       {"word28", c.word28},
            {"counters", c.counters},   {"containers", ctrs}};
}

SparesConfig ParseSparesConfig(const nlohmann::json& v, const std::string& where) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    SparesConfig s;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        const nlohmann::json& x = it.value();
        if (it.key() == "global") s.global = ReadDisks(x, at);
        else if (it.key() == "autoFailover") s.autoFailover = ConfigU32(x, at);
        else if (it.key() == "containers") {
            if (!x.is_array()) ConfigFail(at, "expected an array");
            for (std::size_t i = 0; i < x.size(); ++i) {
                const std::string ct = at + "[" + std::to_string(i) + "]";
                // An entry must have exactly the two keys, number and disks.
                if (!x[i].is_object() || !x[i].contains("number") || !x[i].contains("disks") || x[i].size() != 2)
                    ConfigFail(ct, "expected {\"number\", \"disks\"}");
                const std::uint32_t number = ConfigU32(x[i]["number"], ct + ".number");
                if (number >= kContainerSlots) ConfigFail(ct + ".number", "must be below 64");
                // A repeated number replaces the earlier list.
                s.containers[number] = ReadDisks(x[i]["disks"], ct + ".disks");
            }
        } else ConfigFail(at, "unknown key");
    }
    return s;
}

namespace {
// Disk addresses as unsigned numbers, as the reader takes them.
nlohmann::json DisksJson(const std::vector<DiskAddress>& disks) {
    nlohmann::json list = nlohmann::json::array();
    for (const DiskAddress& d : disks)
        list.push_back({static_cast<std::uint32_t>(d[0]), static_cast<std::uint32_t>(d[1]), static_cast<std::uint32_t>(d[2])});
    return list;
}
}  // namespace

// Container lists come out in ascending number order, as the map keeps them.
nlohmann::json SparesConfigToJson(const SparesConfig& s) {
    nlohmann::json ctrs = nlohmann::json::array();
    for (const auto& [number, disks] : s.containers) ctrs.push_back({{"number", number}, {"disks", DisksJson(disks)}});
    return {{"global", DisksJson(s.global)}, {"containers", ctrs}, {"autoFailover", s.autoFailover}};
}

void CtrCacheSettings(const AdapterConfig& a, std::uint32_t container, std::uint8_t* read, std::uint8_t* write) {
    // Only the low 8 bits of the stored settings are returned.
    const CtrCacheConfig e = CtrEntry(a.cache, container);
    *read = static_cast<std::uint8_t>(e.read);
    *write = static_cast<std::uint8_t>(e.write);
}

// CACHE_SET: the 28-byte request {container, read, write, 0...}.
void CtCacheSet(const CtRequest& r, CtReply& reply) {
    // Taken before the container check, so the generation steps even when the request is refused.
    AdapterConfig& a = r.adapter.MutableConfig();
    std::uint32_t w[3];
    std::memcpy(w, r.payload, sizeof w);
    if (ConfiguredContainer(a, w[0]) == nullptr) {
        reply.status = kCacheInsertFailed;
        return;
    }
    // operator[] creates the entry on the first set; the fields not named here keep the entry's
    // defaults.
    CtrCacheConfig& e = a.cache.containers[w[0]];
    e.read = w[1];
    e.write = w[2];
    reply.status = kCacheInsertSuccess;
    Save(r);
}

// CACHE_STAT: the global part and one entry per container slot; word 1
// non-zero clears the counters after they are read.
void CtCacheStat(const CtRequest& r, CtReply& reply) {
    const AdapterConfig& a = r.adapter.Config();
    const CacheConfig& c = a.cache;
    const std::uint32_t slots = a.controller.containerSlots;
    // The length is 80 bytes plus 92 per slot, in words: 4 slots give (80 + 368) / 4 = 112 words.
    std::vector<std::uint32_t> w((kStatsGlobal + kStatsEntry * slots) / 4, 0);
    // Global words 1 to 8 follow the answer's layout, not CacheConfig's field order; word 0 stays
    // 0.
    w[1] = c.maxRead;
    w[2] = c.word8;
    w[3] = c.minRead;
    w[4] = c.minWrite;
    w[5] = c.readSize;
    w[6] = c.maxWrite;
    w[7] = c.word28;
    w[8] = c.writeSize;
    // The ten counters fill words 9 to 18.
    for (std::size_t i = 0; i < 10; ++i) w[9 + i] = c.counters[i];
    w[19] = c.blockSize;
    for (std::uint32_t n = 0; n < slots; ++n) {
        const CtrCacheConfig e = CtrEntry(c, n);
        // Entry n starts at word (80 + 92n) / 4, so entry 1 begins at word 43.
        const std::size_t base = (kStatsGlobal + kStatsEntry * n) / 4;
        w[base] = n;
        // The 19 stored words fill entry words 2 to 20; raw buffers, read and write then overwrite
        // words 2, 4 and 5. Stored words 0, 2 and 3 therefore never reach the answer.
        for (std::size_t i = 0; i < 19; ++i) w[base + 2 + i] = e.words[i];
        w[base + 2] = e.rawBuffers;
        w[base + 4] = e.read;
        w[base + 5] = e.write;
    }
    reply.status = kCtOk;
    reply.payload.resize(w.size() * 4);
    std::memcpy(reply.payload.data(), w.data(), reply.payload.size());
    // Clearing comes after the answer has been copied, so this answer still shows the old
    // counters. Only counters and entry words are cleared; read, write and raw buffers stay.
    if (r.word1 != 0) {
        CacheConfig& cleared = r.adapter.MutableConfig().cache;
        cleared.counters.fill(0);
        for (auto& [number, e] : cleared.containers) e.words.fill(0);
        Save(r);
    }
}

void CtFlushCache(const CtRequest& r, CtReply& reply) {
    // Status 219 for a container that is not configured; nothing else happens either way.
    reply.status = ConfiguredContainer(r.adapter.Config(), r.word0) != nullptr ? std::uint32_t{kCtOk} : 219u;
}

// TOSS_CACHE: gives back the container's raw buffers; word 1 how many.
void CtTossCache(const CtRequest& r, CtReply& reply) {
    const CacheConfig& c = r.adapter.Config().cache;
    auto it = c.containers.find(r.word0);
    reply.status = kCtOk;
    // A container with no cache entry answers ok without setting word 1.
    if (it == c.containers.end()) return;
    reply.word1 = it->second.rawBuffers;
    // A save happens only when there were buffers to give back, so a second toss answers 0 without
    // a save.
    if (it->second.rawBuffers != 0) {
        r.adapter.MutableConfig().cache.containers[r.word0].rawBuffers = 0;
        Save(r);
    }
}

void CtSetCacheSize(const CtRequest& r, CtReply& reply) {
    const CacheConfig& limits = r.adapter.Config().cache;
    // Both sizes must lie within their configured bounds, ends included; otherwise nothing changes
    // and the status is 219.
    if (r.word0 < limits.minRead || r.word0 > limits.maxRead || r.word1 < limits.minWrite || r.word1 > limits.maxWrite) {
        reply.status = 219;
        return;
    }
    CacheConfig& c = r.adapter.MutableConfig().cache;
    c.readSize = r.word0;
    c.writeSize = r.word1;
    reply.status = kCtOk;
    Save(r);
}

// The spare list and disk an assign or clear names: word 0 the container's
// unique id (99: every container), word 1 the slice of the spare's disk.
// Null, with the reply's status set, when either is unknown.
std::vector<DiskAddress>* SpareListOf(const CtRequest& r, CtReply& reply, DiskAddress& d) {
    // Taken before validating, so the generation steps even for a refused request. The disk is
    // checked first, so a bad slice reports the device status even when the container is also
    // unknown.
    AdapterConfig& a = r.adapter.MutableConfig();
    if (!SpareDiskOfSlice(a, r.word1, d)) {
        reply.status = kFailoverBadDevice;
        return nullptr;
    }
    std::vector<DiskAddress>* list = nullptr;
    if (r.word0 == kGlobalSpares) list = &a.spares.global;
    else if (ContainerConfig* c = FindByUid(a, r.word0)) list = &a.spares.containers[c->number];
    if (list == nullptr) reply.status = kFailoverBadContainer;
    return list;
}

// ASSIGN_FAILOVER: adds the disk to the list.
void CtAssignFailover(const CtRequest& r, CtReply& reply) {
    DiskAddress d;
    std::vector<DiskAddress>* list = SpareListOf(r, reply, d);
    if (list == nullptr) return;
    // A disk already on the list changes nothing and still reports success; only a new disk runs
    // into the 64-entry limit.
    if (std::find(list->begin(), list->end(), d) == list->end()) {
        if (list->size() >= kFailoverSlots) {
            reply.status = kFailoverCantSet;
            return;
        }
        list->push_back(d);
        Save(r);
    }
    reply.status = kFailoverWritten;
}

void CtClearFailover(const CtRequest& r, CtReply& reply) {
    DiskAddress d;
    std::vector<DiskAddress>* list = SpareListOf(r, reply, d);
    if (list == nullptr) return;
    // Clearing a disk that is not on the list also reports success, without saving.
    auto it = std::find(list->begin(), list->end(), d);
    if (it != list->end()) {
        list->erase(it);
        // A container left without spares keeps no empty list: its state
        // reads as before its first spare.
        if (list->empty() && r.word0 != kGlobalSpares) {
            // Searched by address, because only the pointer, not the container number, is known
            // here.
            auto& lists = r.adapter.MutableConfig().spares.containers;
            for (auto l = lists.begin(); l != lists.end(); ++l)
                if (&l->second == list) {
                    lists.erase(l);
                    break;
                }
        }
        Save(r);
    }
    reply.status = kFailoverWritten;
}

// GET_FAILOVER_DATA: a count and 64 slice numbers.
void CtGetFailover(const CtRequest& r, CtReply& reply) {
    const AdapterConfig& a = r.adapter.Config();
    const std::vector<DiskAddress>* list = nullptr;
    // A container without a spare list answers an empty list rather than an error.
    static const std::vector<DiskAddress> kNone;
    if (r.word0 == kGlobalSpares) list = &a.spares.global;
    else if (const ContainerConfig* c = FindByUid(a, r.word0)) {
        auto it = a.spares.containers.find(c->number);
        list = it == a.spares.containers.end() ? &kNone : &it->second;
    }
    if (list == nullptr) {
        reply.status = kFailoverBadContainer;
        return;
    }
    std::uint32_t w[1 + kFailoverSlots] = {};
    for (const DiskAddress& d : *list) {
        // Spares whose disk no longer maps to a slice are skipped, so the count in word 0 can be
        // lower than the list's size.
        const int s = SliceOfDisk(a, d[0], d[1], d[2]);
        if (s >= 0 && w[0] < kFailoverSlots) w[1 + w[0]++] = static_cast<std::uint32_t>(s);
    }
    reply.status = kFailoverDataDone;
    // The answer always carries all 65 words, with unused slots at 0.
    reply.payload.assign(reinterpret_cast<const std::uint8_t*>(w), reinterpret_cast<const std::uint8_t*>(w) + sizeof w);
}

void CtSetFailoverOption(const CtRequest& r, CtReply& reply) {
    // Stored as given, with no range check.
    r.adapter.MutableConfig().spares.autoFailover = r.word0;
    reply.status = kCtOk;
    Save(r);
}

void CtGetFailoverOption(const CtRequest& r, CtReply& reply) {
    reply.status = kCtOk;
    reply.word1 = r.adapter.Config().spares.autoFailover;
}

namespace {

// Container event kinds (event code 7) of a failover, as the adapter sends
// them; the host reads them as its own sub-codes (in the comments).
constexpr std::uint32_t kMirrorFailoverStarted = 7;  // mirror failover started (4)
constexpr std::uint32_t kRaid5RebuildStarted = 16;   // RAID-5 rebuild started (10)
constexpr std::uint32_t kMirrorNoFailover = 11;      // mirror without a failover spare (8)
constexpr std::uint32_t kRaid5NoFailover = 21;       // RAID-5 without a failover spare (15)

// Whether a disk holds a member of the container (a failed one included):
// the adapter never rebuilds onto such a disk, which would put two members
// on one drive.
bool HoldsMember(const ContainerConfig& c, const DiskAddress& disk) {
    for (const CtrMemberConfig& m : c.members)
        if (!m.isContainer && DiskAddress{m.bus, m.target, m.lun} == disk) return true;
    return false;
}

// A member of a mirror or RAID-5 fails: it is marked dead; when a spare of
// the container (or a global one) fits (it holds no member of the container
// and has room), the adapter takes it in the member's place, announces the
// failover and rebuilds onto it; when none fits it announces that no
// failover was possible. Returns the rebuild job's id, 0 without a spare;
// an empty reason on success. `held`: extents the cluster partner holds on
// shared drives, which a spare's new partition keeps clear of.
std::uint32_t FailMember(AdapterModel& adapter, std::uint32_t number, std::size_t member, std::string& reason,
                         const std::vector<CtrMemberConfig>& held) {
    // Taken first, so the generation steps even when the container or member is refused.
    AdapterConfig& a = adapter.MutableConfig();
    ContainerConfig* c = ConfiguredContainer(a, number);
    if (c == nullptr) {
        reason = "no container " + std::to_string(number);
        return 0;
    }
    // Container members and missing members cannot fail; an already dead member can fail again and
    // is offered a spare again.
    if (member >= c->members.size() || c->members[member].isContainer || c->members[member].missing) {
        reason = "no member " + std::to_string(member);
        return 0;
    }
    CtrMemberConfig& m = c->members[member];
    // Marked dead and announced before the redundancy check, so a member of any other type ends
    // dead with no spare attempt, returning 0 with an empty reason.
    m.dead = true;
    m.rebuilding = false;
    adapter.RaiseEventCode(4, {number});
    const bool redundant = c->type == "mirror" || c->type == "raid5";
    if (!redundant) return 0;

    // The container's own spares first, then the global ones.
    std::vector<DiskAddress>* lists[] = {&a.spares.containers[number], &a.spares.global};
    for (std::vector<DiskAddress>* list : lists) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            const DiskAddress spare = *it;
            if (HoldsMember(*c, spare)) continue;
            // Each candidate is tried on a full copy of the containers, so a spare that fails
            // validation leaves the live configuration untouched.
            std::vector<ContainerConfig> trial = a.containers;
            ContainerConfig* tc = nullptr;
            for (ContainerConfig& x : trial)
                if (x.configured && x.number == number) tc = &x;
            CtrMemberConfig& tm = tc->members[member];
            tm.bus = spare[0];
            tm.target = spare[1];
            tm.lun = spare[2];
            tm.start = 0;  // placed first-fit on the spare
            tm.dead = true;
            tm.rebuilding = true;
            try {
                // Validation rejects the trial when the spare lacks room or would overlap the
                // partner's held extents; any exception just moves on to the next spare.
                ValidateContainers(trial, a.disks, "containers", held, ContainerSlots(a));
            } catch (const std::exception&) {
                continue;  // no room on this spare
            }
            a.containers = trial;
            // The spare leaves the list it came from and every container's list; the global list
            // loses it only when it was the source. The loop returns right after, so the erased
            // iterator is never advanced.
            list->erase(it);
            for (auto& [n, l] : a.spares.containers) {
                auto other = std::find(l.begin(), l.end(), spare);
                if (other != l.end()) l.erase(other);
            }
            // Looked up again because assigning a.containers replaced the vector that c pointed
            // into.
            ContainerConfig* rebuilt = ConfiguredContainer(a, number);
            // Event order on every channel: 4 for the failed member above, then 11, then 7 with
            // the failover kind.
            adapter.RaiseEventCode(11, {number});                                // failover
            adapter.RaiseEventCode(7, {number, rebuilt->type == "mirror" ? kMirrorFailoverStarted : kRaid5RebuildStarted});
            JobConfig job;
            job.kind = rebuilt->type == "mirror" ? 110 : 106;
            job.object = number;
            // Counts whole extent units of the member's size, clamped to 32 bits.
            job.total = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(rebuilt->members[member].size / kExtentUnit, 0xFFFFFFFFu));
            return StartJob(adapter, job);
        }
    }
    // Reached only for a mirror or RAID-5 when no spare on either list fit; c is still valid
    // because the containers were not replaced.
    adapter.RaiseEventCode(7, {number, c->type == "mirror" ? kMirrorNoFailover : kRaid5NoFailover});
    return 0;
}

}  // namespace

// SET_DEAD: word 0 the container, word 1 the member's position. The member
// fails as with "member fail".
void CtSetDead(const CtRequest& r, CtReply& reply) {
    std::string reason;
    ContainerConfig* c = ConfiguredContainer(r.adapter.MutableConfig(), r.word0);
    // Only the member count is checked here; a container member or a missing member passes and is
    // refused inside FailMember, answering 191.
    if (c == nullptr || r.word1 >= c->members.size()) {
        reply.status = 191;
        return;
    }
    // The partner's extents come from the current cluster view, so a spare's new partition keeps
    // clear of the partner's areas on shared drives.
    FailMember(r.adapter, r.word0, r.word1, reason, PartnerExtents(r.adapter.Config(), r.emulator.ClusterViewNow()));
    reply.status = reason.empty() ? std::uint32_t{kSetDeadOk} : 191u;
    // Saves whether or not FailMember accepted the request.
    Save(r);
}

// RECONFIG: the adapter reads its configuration again (word 0 1 or 2:
// loading containers in maintenance mode); nothing changes here.
void CtReconfig(const CtRequest&, CtReply& reply) { reply.status = kCtOk; }

// Reads `<verb> <adapter> fail <container> [member]`; the verb word is not checked here, and a
// missing member word means member 0.
std::string MemberControl(Emulator& emulator, const std::string& line) {
    std::istringstream in(line);
    std::string verb, adapterText, what, ctrText, memberText, extra;
    in >> verb >> adapterText >> what >> ctrText >> memberText >> extra;
    auto number = [](const std::string& t, std::uint32_t& out) {
        // strtoul would wrap a leading minus into a large value, so such a word is refused
        // outright.
        if (t.empty() || t[0] == '-') return false;
        char* end = nullptr;
        errno = 0;
        // Base 0 accepts decimal, 0x hex and leading-0 octal.
        const unsigned long v = std::strtoul(t.c_str(), &end, 0);
        // end must reach the string's end, so trailing text fails; values above 32 bits such as
        // 0x100000000 fail too.
        if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    };
    std::uint32_t index = 0, ctr = 0, member = 0;
    if (!number(adapterText, index) || index >= static_cast<std::uint32_t>(kMaxAdapters))
        return "error bad adapter: " + adapterText;
    AdapterModel* adapter = emulator.Adapter(static_cast<int>(index));
    if (adapter == nullptr) return "error no adapter " + adapterText;
    if (what != "fail") return "error member what: " + what;
    if (!number(ctrText, ctr)) return "error bad container: " + ctrText;
    if (!memberText.empty() && !number(memberText, member)) return "error bad member: " + memberText;
    if (!extra.empty()) return "error unexpected word: " + extra;
    std::string reason;
    const std::uint32_t job =
        FailMember(*adapter, ctr, member, reason, PartnerExtents(adapter->Config(), emulator.ClusterViewNow()));
    // A refusal returns `error <reason>` without saving.
    if (!reason.empty()) return "error " + reason;
    emulator.NotifyChanged();
    // Success saves and reports whether a rebuild job started, with its id.
    return job == 0 ? "ok no spare" : "ok rebuild " + std::to_string(job);
}

}  // namespace vyxemu
