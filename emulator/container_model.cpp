/*
 * Reads, checks, completes and writes the container lists of the adapters' configuration, then
 * turns an adapter's containers into what the adapter reports about them. ParseContainers reads
 * the JSON and hands a copy to ValidateContainers, which checks the list and fills in what it left
 * out: hidden numbers for reconfiguration partners and snapshot homes, and the start of every disk
 * member given without one. ContainersToJson writes the completed list back, so a reload finds the
 * same numbers and extents. ContainerModel first expands reconfigurations through Shown, then
 * Build derives the slices of the disks, container sizes, 160-byte partition records (kept on the
 * slices and in memory) and per-container descriptions. A process-wide counter records how many
 * models were built.
 */
#include "container_model.h"

#include "cache_spares.h"
#include "config.h"
#include "vyx_ct_wire.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <tuple>

namespace vyxemu {

using nlohmann::json;
using namespace vyxct;

namespace {

// Every error names the JSON path it was found at, such as "containers[2].chunk: a multiple of 8
// KiB", the same "where: what" form the other configuration readers use.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { throw ConfigError(where + ": " + what); }

// The types a stored container may have. "raid10" is absent: it is accepted only as a
// reconfiguration's target, and Reconfigured turns it into a stripe of mirrors.
const std::set<std::string> kTypes{"volume", "mirror", "stripe", "raid5", "snapshot"};
// MirrorCode maps these to the wire codes. ValidateContainers rejects any other string.
const std::set<std::string> kMirrorStates{"normal", "creating", "merging", "broken"};

// Numbers are JSON numbers or strings such as "0x4000000", as everywhere in
// the configuration.
std::uint64_t U64(const json& v, const std::string& where) {
    // strtoull with base 0 accepts "0x" hexadecimal, a leading 0 as octal, or decimal, so
    // "0x4000000" gives 67108864. Empty text, a leading '-' (which strtoull would wrap around),
    // trailing characters and ERANGE overflow are all rejected.
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        errno = 0;
        char* end = nullptr;
        unsigned long long n = std::strtoull(s.c_str(), &end, 0);
        if (s.empty() || s[0] == '-' || *end != '\0' || errno != 0) Fail(where, "not a 64-bit number: \"" + s + "\"");
        return n;
    }
    // Only integers pass. A float such as 1.5 is neither an unsigned nor a signed integer in
    // nlohmann::json, and a negative signed value is refused.
    if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<long long>() >= 0))
        Fail(where, "expected a non-negative integer");
    return v.get<std::uint64_t>();
}
std::uint32_t U32(const json& v, const std::string& where) {
    std::uint64_t n = U64(v, where);
    // Reuses U64's parsing, then narrows, so "0x100000000" or 4294967296 fails here while
    // 0xFFFFFFFF passes.
    if (n > 0xFFFFFFFFull) Fail(where, "value out of range");
    return static_cast<std::uint32_t>(n);
}
bool Bool(const json& v, const std::string& where) {
    if (!v.is_boolean()) Fail(where, "expected true or false");
    return v.get<bool>();
}
// The limit is measured with size(), that is in bytes of the JSON string.
std::string Text(const json& v, const std::string& where, std::size_t max) {
    if (!v.is_string()) Fail(where, "expected a string");
    std::string s = v.get<std::string>();
    if (s.size() > max) Fail(where, "longer than " + std::to_string(max) + " characters");
    return s;
}

// Slice records carry 32-bit sector counts: a disk larger than 2 TiB
// presents its first 2 TiB (less the reserved area) to containers.
constexpr std::uint64_t kMaxSliceSectors = 0xFFFFFF00ull;

// Sectors a container may use on the disk: those after the reserved area, rounded down to a
// multiple of 128 sectors (64 KiB), then capped at kMaxSliceSectors. If 1000 sectors follow the
// reserved area, 1000 / 128 * 128 gives 896. A disk no larger than the reserved area gives 0.
std::uint64_t UsableSectors(const DiskConfig& d) {
    const std::uint64_t sectors = d.size / 512;
    if (sectors <= kReservedSectors) return 0;
    return std::min<std::uint64_t>((sectors - kReservedSectors) / 128 * 128, kMaxSliceSectors);
}

// Linear search that returns the first disk at that address, or nullptr when the adapter has none.
const DiskConfig* FindDisk(const std::vector<DiskConfig>& disks, int bus, int target, int lun) {
    for (const DiskConfig& d : disks)
        if (d.bus == bus && d.target == target && d.lun == lun) return &d;
    return nullptr;
}

// Any unlisted string falls back to MS_NORMAL. ValidateContainers has already limited mirrorState
// to the four names.
std::uint32_t MirrorCode(const std::string& s) {
    if (s == "creating") return MS_CREATING;
    if (s == "merging") return MS_MERGING;
    if (s == "broken") return MS_BROKEN;
    return MS_NORMAL;
}

}  // namespace

// std::tie compares the fields in order as tuples, so two members are equal only when every listed
// field matches.
bool CtrMemberConfig::operator==(const CtrMemberConfig& o) const {
    return std::tie(isContainer, container, bus, target, lun, start, size, dead, rebuilding, missing) ==
           std::tie(o.isContainer, o.container, o.bus, o.target, o.lun, o.start, o.size, o.dead, o.rebuilding,
                    o.missing);
}

// reconfigure, home and backingWas sit outside the tie and are compared on their own after it.
bool ContainerConfig::operator==(const ContainerConfig& o) const {
    return std::tie(number, type, name, configured, readOnly, locked, chunk, mirrorState, other, delay, uid, source,
                    backing, created, configAge, members, userFlags, offline, parityBuilt, stats, createQueued) ==
           std::tie(o.number, o.type, o.name, o.configured, o.readOnly, o.locked, o.chunk, o.mirrorState, o.other,
                    o.delay, o.uid, o.source, o.backing, o.created, o.configAge, o.members, o.userFlags, o.offline,
                    o.parityBuilt,
                    o.stats, o.createQueued) &&
           reconfigure == o.reconfigure && home == o.home && backingWas == o.backingWas;
}

bool ContainerConfig::Reconfiguration::operator==(const Reconfiguration& o) const {
    return std::tie(pending, type, chunk, members, source, dest, groups) ==
           std::tie(o.pending, o.type, o.chunk, o.members, o.source, o.dest, o.groups);
}

bool ContainerConfig::SnapshotStats::operator==(const SnapshotStats& o) const {
    return std::tie(compact, backingTotal, backingUsed, totalIos, dataCopyIos, compactIos) ==
           std::tie(o.compact, o.backingTotal, o.backingUsed, o.totalIos, o.dataCopyIos, o.compactIos);
}

// Gives the container as it will stand once r completes, keeping its number, name and flags. A
// target other than raid10 yields one element. A raid10 yields a stripe at element 0 followed by
// one new mirror per pair of r.members, each numbered from r.groups, or 0 when groups is short.
std::vector<ContainerConfig> ContainerConfig::Reconfigured(const Reconfiguration& r) const {
    ContainerConfig t = *this;
    t.reconfigure = Reconfiguration{};
    t.chunk = r.chunk;
    t.parityBuilt = true;  // the new layout is written whole, parity included
    // A raid10 target also takes this branch, because it is not "mirror": its stripe head keeps no
    // mirror state and no other half.
    if (r.type != "mirror") {
        t.mirrorState = "normal";
        t.other = kNoContainer;
    }
    if (r.type != "raid10") {
        t.type = r.type;
        t.members = r.members;
        return {t};
    }
    // Slot 0 is held for the stripe and filled after the loop, because the stripe's member links
    // are only known once the mirrors are made.
    std::vector<ContainerConfig> out(1);
    t.type = "stripe";
    t.members.clear();
    // Pairs consecutive members. With 4 members, g = 0 takes members 0 and 1 and g = 1 takes 2 and
    // 3, and g = 2 stops the loop because 5 < 4 fails. An odd last member would get no pair, but
    // ParseContainers admits only even counts for raid10.
    for (std::size_t g = 0; g * 2 + 1 < r.members.size(); ++g) {
        // Each new mirror keeps ContainerConfig's defaults except its number, type, members and
        // creation time.
        ContainerConfig m;
        m.number = g < r.groups.size() ? r.groups[g] : 0;
        m.type = "mirror";
        m.created = created;
        m.members = {r.members[2 * g], r.members[2 * g + 1]};
        out.push_back(m);
        CtrMemberConfig link;
        link.isContainer = true;
        link.container = m.number;
        t.members.push_back(link);
    }
    out[0] = t;
    return out;
}

// True when number is the source, the destination or a raid10 group of any configured container's
// pending reconfiguration. ContainerNumberUsed counts these hidden numbers as taken.
bool ReconfigurationPartner(const std::vector<ContainerConfig>& containers, std::uint32_t number) {
    for (const ContainerConfig& c : containers)
        if (c.configured && c.reconfigure.pending &&
            (c.reconfigure.source == number || c.reconfigure.dest == number ||
             std::find(c.reconfigure.groups.begin(), c.reconfigure.groups.end(), number) != c.reconfigure.groups.end()))
            return true;
    return false;
}

// The adapter's configured slot count, capped at kContainerSlots.
std::uint32_t ContainerSlots(const AdapterConfig& config) {
    return std::min(config.controller.containerSlots, kContainerSlots);
}

// Searches downward from the highest usable slot to kHostContainerLimit for a number not used in
// containers and not in also. The test n < kContainerSlots ends the loop when n wraps below 0.
// With slots 0, the start wraps to 0xFFFFFFFF and nothing is searched.
bool FreeHiddenNumber(const std::vector<ContainerConfig>& containers, std::uint32_t& out,
                      const std::vector<std::uint32_t>& also, std::uint32_t slots) {
    for (std::uint32_t n = std::min(slots, kContainerSlots) - 1; n >= kHostContainerLimit && n < kContainerSlots; --n) {
        if (!ContainerNumberUsed(containers, n) && std::find(also.begin(), also.end(), n) == also.end()) {
            out = n;
            return true;
        }
    }
    return false;
}

// An explicit uid wins. Otherwise it is derived from the number: container 3 gets 0x00C70000 + 3 *
// 0x101 = 0x00C70303.
std::uint32_t ContainerUid(const ContainerConfig& c) { return c.uid != 0 ? c.uid : 0x00C70000u + c.number * 0x101u; }

// The uid ContainerUid gives a default-constructed container numbered home. base writes it for
// records shown at a snapshot's home.
std::uint32_t HomeUid(std::uint32_t home) {
    ContainerConfig c;
    c.number = home;
    return ContainerUid(c);
}

// The test home != 0 means a snapshot whose home is not yet chosen never matches, not even for
// number 0.
const ContainerConfig* SnapshotAtHome(const std::vector<ContainerConfig>& list, std::uint32_t number) {
    for (const ContainerConfig& c : list)
        if (c.configured && c.type == "snapshot" && c.home != 0 && c.home == number) return &c;
    return nullptr;
}

// Counts every entry, configured or not, as well as snapshot homes and reconfiguration partners,
// since these occupy numbers too.
bool ContainerNumberUsed(const std::vector<ContainerConfig>& list, std::uint32_t number) {
    for (const ContainerConfig& c : list)
        if (c.number == number) return true;
    return SnapshotAtHome(list, number) != nullptr || ReconfigurationPartner(list, number);
}

// kSameNumber means the backing still has the number it had, so the current backing is reported.
std::uint32_t BackingWas(const ContainerConfig& snapshot) {
    return snapshot.backingWas == kSameNumber ? snapshot.backing : snapshot.backingWas;
}

// Skips unconfigured entries, so a number held only by an unconfigured entry gives nullptr.
const ContainerConfig* ConfiguredContainer(const AdapterConfig& config, std::uint32_t number) {
    for (const ContainerConfig& c : config.containers)
        if (c.configured && c.number == number) return &c;
    return nullptr;
}

// Shares the search with the const overload and returns a mutable pointer into config.containers.
ContainerConfig* ConfiguredContainer(AdapterConfig& config, std::uint32_t number) {
    return const_cast<ContainerConfig*>(ConfiguredContainer(static_cast<const AdapterConfig&>(config), number));
}

// Numbers at or above kHostContainerLimit are hidden and never get a host disk. For a configured
// container 2 on an adapter with hostInstance 1, the result is bus 0, target 2, lun 0 and the name
// "c1t2d0". When it returns false, out is left as it was.
bool ImpliedHostDisk(const AdapterConfig& config, std::uint32_t container, HostDiskConfig& out) {
    if (container >= kHostContainerLimit) return false;
    for (const ContainerConfig& c : config.containers) {
        if (!c.configured || c.number != container) continue;
        out = HostDiskConfig{};
        out.container = container;
        out.instance = config.hostInstance;
        out.bus = 0;
        out.target = static_cast<int>(container);
        out.lun = 0;
        out.name = "c" + std::to_string(config.hostInstance) + "t" + std::to_string(container) + "d0";
        return true;
    }
    return false;
}

// Anything else, including "raid10", maps to CTT_NONE. A stored container never has raid10 as its
// type after validation.
std::uint32_t ContainerTypeCode(const std::string& type) {
    if (type == "volume") return CTT_VOLUME;
    if (type == "mirror") return CTT_MIRROR;
    if (type == "stripe") return CTT_STRIPE;
    if (type == "raid5") return CTT_RAID5;
    if (type == "snapshot") return CTT_SNAPSHOT;
    return CTT_NONE;
}

// Reads the list one key at a time, so an unknown key at any depth fails with its full path. It
// then returns the checked copy, in which ValidateContainers has chosen hidden numbers and member
// starts.
std::vector<ContainerConfig> ParseContainers(const json& list, const std::string& where,
                                             const std::vector<DiskConfig>& disks, std::uint32_t slots) {
    if (!list.is_array()) Fail(where, "expected an array");
    std::vector<ContainerConfig> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& v = list[i];
        if (!v.is_object()) Fail(at, "expected an object");
        ContainerConfig c;
        // Defaults cannot be told apart from given values, so these flags record whether the two
        // required keys appeared.
        bool haveNumber = false, haveType = false;
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& k = it.key();
            const std::string kat = at + "." + k;
            const json& x = it.value();
            // The comma operator sets the value and its presence flag in one statement of the
            // else-if chain.
            if (k == "number") c.number = U32(x, kat), haveNumber = true;
            else if (k == "type") c.type = Text(x, kat, 16), haveType = true;
            else if (k == "name") c.name = Text(x, kat, 16);
            else if (k == "configured") c.configured = Bool(x, kat);
            else if (k == "readOnly") c.readOnly = Bool(x, kat);
            else if (k == "locked") c.locked = Bool(x, kat);
            else if (k == "chunk") c.chunk = U32(x, kat);
            else if (k == "mirrorState") c.mirrorState = Text(x, kat, 16);
            // "otherHalf" names the other half; files written before it
            // was kept apart from "none" have "other", where 0 was none.
            else if (k == "otherHalf") c.other = U32(x, kat);
            else if (k == "other") c.other = U32(x, kat) == 0 ? kNoContainer : U32(x, kat);
            else if (k == "delay") c.delay = U32(x, kat);
            else if (k == "uid") c.uid = U32(x, kat);
            else if (k == "configAge") c.configAge = U32(x, kat);
            else if (k == "source") c.source = U32(x, kat);
            else if (k == "backing") c.backing = U32(x, kat);
            else if (k == "home") c.home = U32(x, kat);
            else if (k == "backingWas") c.backingWas = U32(x, kat);
            else if (k == "userFlags") {
                c.userFlags = U32(x, kat);
                // Only the low 16 bits are stored, so 0x10000 fails while 0xFFFF passes.
                if (c.userFlags > 0xFFFF) Fail(kat, "a 16-bit value");
            } else if (k == "offline") c.offline = Bool(x, kat);
            else if (k == "parityBuilt") c.parityBuilt = Bool(x, kat);
            else if (k == "createQueued") c.createQueued = U32(x, kat);
            else if (k == "stats") {
                // stats replaces fields one by one. Keys left out keep their defaults.
                if (!x.is_object()) Fail(kat, "expected an object");
                for (auto si = x.begin(); si != x.end(); ++si) {
                    const std::string sk = kat + "." + si.key();
                    if (si.key() == "compact") c.stats.compact = Bool(si.value(), sk);
                    else if (si.key() == "backingTotal") c.stats.backingTotal = U32(si.value(), sk);
                    else if (si.key() == "backingUsed") c.stats.backingUsed = U32(si.value(), sk);
                    else if (si.key() == "totalIos") c.stats.totalIos = U32(si.value(), sk);
                    else if (si.key() == "dataCopyIos") c.stats.dataCopyIos = U32(si.value(), sk);
                    else if (si.key() == "compactIos") c.stats.compactIos = U32(si.value(), sk);
                    else Fail(sk, "unknown key");
                }
                // Once a stats object is given, backingTotal must be given and non-zero, even if
                // every other field is absent.
                if (c.stats.backingTotal == 0) Fail(kat + ".backingTotal", "must not be 0");
            } else if (k == "reconfigure") {
                if (!x.is_object()) Fail(kat, "expected an object");
                // The key's presence alone marks a reconfiguration as pending. An empty object
                // therefore fails below, because the empty type is not an accepted target.
                c.reconfigure.pending = true;
                for (auto ri = x.begin(); ri != x.end(); ++ri) {
                    const std::string rk = kat + "." + ri.key();
                    if (ri.key() == "type") c.reconfigure.type = Text(ri.value(), rk, 16);
                    else if (ri.key() == "chunk") c.reconfigure.chunk = U32(ri.value(), rk);
                    else if (ri.key() == "source") c.reconfigure.source = U32(ri.value(), rk);
                    else if (ri.key() == "dest") c.reconfigure.dest = U32(ri.value(), rk);
                    else if (ri.key() == "groups") {
                        if (!ri.value().is_array()) Fail(rk, "expected an array");
                        // Every group number is reported under the same "groups" path, without its
                        // index.
                        for (const json& g : ri.value()) c.reconfigure.groups.push_back(U32(g, rk));
                    }
                    else if (ri.key() == "disks") {
                        // [bus, target, lun, size in bytes(, start in bytes)] per new member
                        if (!ri.value().is_array()) Fail(rk, "expected an array");
                        for (const json& d : ri.value()) {
                            // The fifth element, start, is optional. A member whose start stays 0
                            // is later shown as missing by Shown, because nothing places
                            // reconfiguration members.
                            if (!d.is_array() || (d.size() != 4 && d.size() != 5))
                                Fail(rk, "expected [bus, target, lun, size] or [bus, target, lun, size, start]");
                            CtrMemberConfig m;
                            m.bus = static_cast<int>(U32(d[0], rk));
                            m.target = static_cast<int>(U32(d[1], rk));
                            m.lun = static_cast<int>(U32(d[2], rk));
                            m.size = U64(d[3], rk);
                            if (d.size() == 5) m.start = U64(d[4], rk);
                            // kExtentUnit is the 64 KiB unit the message names, so a size of 65536
                            // * 3 passes and 100000 fails. A start of 0 passes the modulo test.
                            if (m.size == 0 || m.size % kExtentUnit != 0 || m.start % kExtentUnit != 0)
                                Fail(rk, "sizes and starts are multiples of 64 KiB");
                            c.reconfigure.members.push_back(m);
                        }
                    } else Fail(rk, "unknown key");
                }
                // Accepted targets are the four plain layouts and raid10. Snapshot is in kTypes
                // but refused here.
                if ((!kTypes.count(c.reconfigure.type) || c.reconfigure.type == "snapshot") && c.reconfigure.type != "raid10")
                    Fail(kat + ".type", "one of volume, mirror, stripe, raid5, raid10");
                // Raid10 pairs members into mirrors, so 4, 6 or 8 members pass and 3 or 5 fail.
                if (c.reconfigure.type == "raid10" &&
                    (c.reconfigure.members.size() < 4 || c.reconfigure.members.size() % 2 != 0))
                    Fail(kat + ".disks", "a raid10 needs an even number of members, at least 4");
                // At most one group number per pair, and none for other targets. A 6-member raid10
                // may name up to 3. Missing ones are chosen in ValidateContainers.
                if (c.reconfigure.groups.size() > (c.reconfigure.type == "raid10" ? c.reconfigure.members.size() / 2 : 0))
                    Fail(kat + ".groups", "one hidden number per pair of a raid10");
            }
            else if (k == "created") {
                // Six numbers in the order year, month, day, hour, minute, second.
                if (!x.is_array() || x.size() != 6) Fail(kat, "expected [year, month, day, hour, minute, second]");
                for (std::size_t f = 0; f < 6; ++f) {
                    const std::string fat = kat + "[" + std::to_string(f) + "]";
                    // Parsed as 32-bit, so a negative or fractional field already fails in U32.
                    const std::uint32_t n = U32(x[f], fat);
                    // Far past any field's range: out of range as it is.
                    c.created[f] = n > 99999 ? -1 : static_cast<int>(n);
                }
                // field receives the index of the first bad field. [2025, 2, 29, 0, 0, 0] fails at
                // created[2] with "the day must be 1 to 28 in month 2 of 2025".
                std::size_t field = 0;
                const std::string fault = CreationDateFault(c.created, &field);
                if (!fault.empty()) Fail(kat + "[" + std::to_string(field) + "]", fault);
            } else if (k == "members") {
                // Members stay in their JSON order, which is their position in the container.
                if (!x.is_array()) Fail(kat, "expected an array");
                for (std::size_t m = 0; m < x.size(); ++m) {
                    const std::string mat = kat + "[" + std::to_string(m) + "]";
                    if (!x[m].is_object()) Fail(mat, "expected an object");
                    CtrMemberConfig mc;
                    bool haveDisk = false;
                    for (auto mi = x[m].begin(); mi != x[m].end(); ++mi) {
                        const std::string mk = mat + "." + mi.key();
                        // "container" makes the member a nested container. The comma operator sets
                        // the flag and the number together.
                        if (mi.key() == "container") mc.isContainer = true, mc.container = U32(mi.value(), mk);
                        else if (mi.key() == "disk") {
                            const json& d = mi.value();
                            // Disk addresses here have exactly three elements. Start and size are
                            // separate keys.
                            if (!d.is_array() || d.size() != 3) Fail(mk, "expected [bus, target, lun]");
                            mc.bus = static_cast<int>(U32(d[0], mk));
                            mc.target = static_cast<int>(U32(d[1], mk));
                            mc.lun = static_cast<int>(U32(d[2], mk));
                            haveDisk = true;
                        } else if (mi.key() == "start") mc.start = U64(mi.value(), mk);
                        else if (mi.key() == "size") mc.size = U64(mi.value(), mk);
                        else if (mi.key() == "dead") mc.dead = Bool(mi.value(), mk);
                        else if (mi.key() == "rebuilding") mc.rebuilding = Bool(mi.value(), mk);
                        else if (mi.key() == "missing") mc.missing = Bool(mi.value(), mk);
                        else Fail(mk, "unknown key");
                    }
                    // Catches both mistakes with one comparison: a member naming both a disk and a
                    // container has both flags true, and an empty member has both false.
                    if (mc.isContainer == haveDisk) Fail(mat, "needs either a disk or a container");
                    c.members.push_back(mc);
                }
            } else {
                Fail(kat, "unknown key");
            }
        }
        // Checked after all keys are read, so key order in the object does not matter.
        if (!haveNumber) Fail(at + ".number", "required");
        if (!haveType) Fail(at + ".type", "required");
        out.push_back(c);
    }
    std::vector<ContainerConfig> checked = out;
    // No held extents are passed: only the list's own extents take part in the overlap check and
    // in placement.
    ValidateContainers(checked, disks, where, {}, slots);
    return checked;
}

// Checks a list and completes it in place, in steps: per-entry checks; reconfiguration partner
// numbers; snapshot and member checks; snapshot homes; the overlap check; then first-fit placement
// of members without a start. held lists extents counted as configured and foreign. Overlaps
// between two held extents are not reported, but placement avoids all of them.
void ValidateContainers(std::vector<ContainerConfig>& list, const std::vector<DiskConfig>& disks, const std::string& where,
                        const std::vector<CtrMemberConfig>& held, std::uint32_t slots) {
    // Numbers chosen here lie below the adapter's slots; numbers a list
    // names are checked against every slot the adapter could have, so a
    // list saved before keeps loading.
    const std::uint32_t top = std::min(slots, kContainerSlots) - 1;
    // Maps the number of each configured entry to its index. Snapshot and member lookups below
    // resolve only through this map, so they reach only configured containers.
    std::map<std::uint32_t, std::size_t> configured;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ContainerConfig& c = list[i];
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (c.number >= kContainerSlots) Fail(at + ".number", "must be below " + std::to_string(kContainerSlots));
        if (!kTypes.count(c.type)) Fail(at + ".type", "one of volume, mirror, stripe, raid5, snapshot");
        if (!kMirrorStates.count(c.mirrorState)) Fail(at + ".mirrorState", "one of normal, creating, merging, broken");
        // A chunk in bytes: 65536 passes, while 0 and 4096 fail.
        if (c.chunk == 0 || c.chunk % 8192 != 0) Fail(at + ".chunk", "a multiple of 8 KiB");
        // Two configured entries may not share a number. Unconfigured duplicates are allowed.
        if (c.configured && !configured.emplace(c.number, i).second) Fail(at + ".number", "container number used twice");
        // A configured container reports the adapter's age (see base), so its own age must stay 0.
        if (c.configured && c.configAge != 0) Fail(at + ".configAge", "only a container that is not configured keeps an age of its own");
    }
    // The hidden numbers of the reconfigurations under way: given ones must
    // be free, missing ones are chosen from the top.
    std::set<std::uint32_t> partners;
    // A number is taken if it is already a partner, a chosen snapshot home, or the number of any
    // entry, configured or not.
    auto taken = [&](std::uint32_t n) {
        if (partners.count(n) || SnapshotAtHome(list, n) != nullptr) return true;
        for (const ContainerConfig& x : list)
            if (x.number == n) return true;
        return false;
    };
    // Pass 0 checks and records every given number before pass 1 chooses any. A chosen number
    // therefore never lands on one given by a later entry.
    for (int choose = 0; choose < 2; ++choose)
        for (std::size_t i = 0; i < list.size(); ++i) {
            ContainerConfig& c = list[i];
            if (!c.configured || !c.reconfigure.pending) continue;
            // Pads the raid10 groups with zeros to one per pair, so the pass below picks a number
            // for each missing group.
            if (choose == 1 && c.reconfigure.type == "raid10") c.reconfigure.groups.resize(c.reconfigure.members.size() / 2, 0);
            // Pointers let a chosen number be written straight back into the entry.
            std::vector<std::uint32_t*> numbers{&c.reconfigure.source, &c.reconfigure.dest};
            for (std::uint32_t& g : c.reconfigure.groups) numbers.push_back(&g);
            for (std::uint32_t* n : numbers) {
                const std::string at = where + "[" + std::to_string(i) + "].reconfigure";
                // 0 means "choose one". A given number must lie from kHostContainerLimit to
                // kContainerSlots - 1 and be untaken.
                if (choose == 0 && *n != 0) {
                    if (*n < kHostContainerLimit || *n >= kContainerSlots || taken(*n))
                        Fail(at, "partner " + std::to_string(*n) + " must be a free number from " +
                                     std::to_string(kHostContainerLimit) + " to " + std::to_string(kContainerSlots - 1));
                    partners.insert(*n);
                } else if (choose == 1 && *n == 0) {
                    // Counts down from top and stops at the first free number. The *n == 0 test
                    // ends the loop once one is found, and n < kContainerSlots ends it on unsigned
                    // wrap.
                    for (std::uint32_t h = top; h >= kHostContainerLimit && h < kContainerSlots && *n == 0; --h)
                        if (!taken(h)) *n = h;
                    if (*n == 0) Fail(at, "no free hidden number for a reconfiguration");
                    partners.insert(*n);
                }
            }
        }
    // Record containers already used as a member and sources already snapshotted, so each can be
    // claimed by only one configured container.
    std::set<std::uint32_t> usedAsMember, snapshotted;
    for (std::size_t i = 0; i < list.size(); ++i) {
        ContainerConfig& c = list[i];
        const std::string at = where + "[" + std::to_string(i) + "]";
        // Snapshots are checked here whether configured or not: they name two distinct configured,
        // non-snapshot containers other than themselves, and no members.
        if (c.type == "snapshot") {
            if (!c.members.empty()) Fail(at + ".members", "a snapshot names its source and backing instead");
            for (std::uint32_t n : {c.source, c.backing}) {
                auto it = configured.find(n);
                if (n == c.number || it == configured.end() || list[it->second].type == "snapshot")
                    Fail(at, "source and backing must be other configured containers");
            }
            if (c.source == c.backing) Fail(at, "source and backing must be other configured containers");
            // Only configured snapshots count, so two unconfigured snapshots of one source may
            // both stay in the list.
            if (c.configured && !snapshotted.insert(c.source).second) Fail(at + ".source", "already the source of a snapshot");
            if (c.backingWas != kSameNumber && c.backingWas >= kContainerSlots)
                Fail(at + ".backingWas", "must be below " + std::to_string(kContainerSlots));
            continue;
        }
        // Minimum member counts: mirror exactly 2, raid5 at least 3, stripe at least 2, volume at
        // least 1. The ceiling is CTTYPE_MEMBERS.
        if (c.members.empty()) Fail(at + ".members", "at least one member");
        const bool ofContainers = c.members[0].isContainer;
        std::size_t need = c.type == "mirror" ? 2 : c.type == "raid5" ? 3 : c.type == "stripe" ? 2 : 1;
        if (c.members.size() < need || (c.type == "mirror" && c.members.size() != 2))
            Fail(at + ".members", c.type + " needs " + (c.type == "mirror" ? "2" : "at least " + std::to_string(need)) + " members");
        if (c.members.size() > CTTYPE_MEMBERS) Fail(at + ".members", "at most 128 members");
        for (std::size_t m = 0; m < c.members.size(); ++m) {
            CtrMemberConfig& mc = c.members[m];
            const std::string mat = at + ".members[" + std::to_string(m) + "]";
            // The first member decides whether a container is made of disks or of containers, and
            // every later member must match.
            if (mc.isContainer != ofContainers) Fail(mat, "members are all disks or all containers");
            if (mc.isContainer) {
                auto it = configured.find(mc.container);
                if (mc.container == c.number || it == configured.end()) Fail(mat, "no configured container " + std::to_string(mc.container));
                const ContainerConfig& mcc = list[it->second];
                // Nesting goes one level deep only: a member container must be made of disks and
                // not be a snapshot. The size and record passes in Build rely on this.
                if (mcc.type == "snapshot" || mcc.members.empty() || mcc.members[0].isContainer)
                    Fail(mat, "a member container must be made of disks");
                // A container may belong to only one configured parent, so parentOf in Build has a
                // single entry per member.
                if (c.configured && !usedAsMember.insert(mc.container).second) Fail(mat, "container used twice");
                continue;
            }
            // Every disk member, missing ones included, must name a disk the adapter has.
            // Placement below relies on this when it dereferences the result of FindDisk.
            const DiskConfig* d = FindDisk(disks, mc.bus, mc.target, mc.lun);
            if (d == nullptr) Fail(mat + ".disk", "no such disk");
            if (mc.size == 0 || mc.size % kExtentUnit != 0) Fail(mat + ".size", "a non-zero multiple of 64 KiB");
            if (mc.start % kExtentUnit != 0) Fail(mat + ".start", "a multiple of 64 KiB");
            // The byte offset where the usable area ends, counted from the start of the disk.
            const std::uint64_t end = (kReservedSectors + UsableSectors(*d)) * 512;
            // Start 0 means "not placed yet", so only explicit extents are bounds-checked here.
            // Placement checks the others.
            if (mc.start != 0 && (mc.start < kReservedSectors * 512 || mc.start + mc.size > end))
                Fail(mat, "extent outside the disk's usable area");
            if (mc.size > end) Fail(mat + ".size", "larger than the disk");
            // Partition records carry 32-bit sector counts and starts: a
            // member at or beyond 2 TiB cannot be described.
            if (mc.size / 512 > 0xFFFFFFFFull) Fail(mat + ".size", "a member of 2 TiB or more cannot be described");
            // The sum may equal 2^32 sectors, so a member may end exactly at 2 TiB, but not one
            // sector past it.
            if (mc.start / 512 + mc.size / 512 > 0x100000000ull)
                Fail(mat + ".start", "a member that ends beyond 2 TiB cannot be described");
        }
    }
    // The hidden numbers that present snapshotted sources' data: given ones
    // are checked, missing ones take the first free number from the top.
    std::set<std::uint32_t> homes;
    // Given homes must be hidden numbers, must differ from each other, and must differ from every
    // entry's number.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const ContainerConfig& c = list[i];
        if (c.type != "snapshot" || !c.configured || c.home == 0) continue;
        const std::string at = where + "[" + std::to_string(i) + "].home";
        if (c.home < kHostContainerLimit || c.home >= kContainerSlots)
            Fail(at, "a hidden number from " + std::to_string(kHostContainerLimit) + " to " + std::to_string(kContainerSlots - 1));
        bool taken = !homes.insert(c.home).second;
        for (const ContainerConfig& x : list) taken = taken || x.number == c.home;
        if (taken) Fail(at, "container number used twice");
    }
    // Homes are chosen only after all given ones are in homes, so a chosen home never collides
    // with a given one.
    for (ContainerConfig& c : list) {
        if (c.type != "snapshot" || !c.configured || c.home != 0) continue;
        for (std::uint32_t n = top; n >= kHostContainerLimit && n < kContainerSlots && c.home == 0; --n) {
            bool taken = homes.count(n) != 0;
            for (const ContainerConfig& x : list) taken = taken || x.number == n;
            if (!taken) c.home = n;
        }
        if (c.home == 0) Fail(where, "no free hidden number for snapshot " + std::to_string(c.number) + "'s source");
        homes.insert(c.home);
    }
    // Place members without a start, first fit, after the explicit ones.
    struct Extent { int bus, target, lun; std::uint64_t start, end; bool configured, foreign; };
    // Every explicit extent goes in, configured or not. Placement avoids unconfigured extents even
    // though they never cause an overlap error.
    std::vector<Extent> used;
    for (const ContainerConfig& c : list)
        for (const CtrMemberConfig& m : c.members)
            if (!m.isContainer && !m.missing && m.start != 0)
                used.push_back({m.bus, m.target, m.lun, m.start, m.start + m.size, c.configured, false});
    for (const CtrMemberConfig& m : held)
        if (!m.isContainer && !m.missing && m.start != 0)
            used.push_back({m.bus, m.target, m.lun, m.start, m.start + m.size, true, true});
    // A pairwise check on half-open ranges: [1 GiB, 2 GiB) and [2 GiB, 3 GiB) on one disk touch
    // but do not overlap.
    for (std::size_t i = 0; i < used.size(); ++i)
        for (std::size_t j = i + 1; j < used.size(); ++j) {
            const Extent& a = used[i];
            const Extent& b = used[j];
            if (a.bus == b.bus && a.target == b.target && a.lun == b.lun && a.configured && b.configured &&
                !(a.foreign && b.foreign) && a.start < b.end && b.start < a.end)
                Fail(where, "configured partitions overlap on disk " + std::to_string(a.bus) + ":" + std::to_string(a.target) +
                                ":" + std::to_string(a.lun));
        }
    // Members are placed in list order and member order. Each placed extent joins used, so later
    // members avoid it, and it counts as configured even when its container is not.
    for (std::size_t i = 0; i < list.size(); ++i) {
        for (CtrMemberConfig& m : list[i].members) {
            if (m.isContainer || m.missing || m.start != 0) continue;
            const DiskConfig* d = FindDisk(disks, m.bus, m.target, m.lun);
            const std::uint64_t end = (kReservedSectors + UsableSectors(*d)) * 512;
            // Candidates begin at the first byte after the reserved area.
            std::uint64_t at = kReservedSectors * 512;
            bool moved = true;
            // Any overlap pushes the candidate past that extent, rounded up to 64 KiB, and the
            // scan repeats until a full pass moves nothing. An extent ending at 1 GiB + 512 bytes
            // moves the candidate to 1 GiB + 65536.
            while (moved) {
                moved = false;
                for (const Extent& e : used)
                    if (e.bus == m.bus && e.target == m.target && e.lun == m.lun && at < e.end && e.start < at + m.size) {
                        at = (e.end + kExtentUnit - 1) / kExtentUnit * kExtentUnit;
                        moved = true;
                    }
            }
            // Fails when the first gap large enough would run past the usable area.
            if (at + m.size > end)
                Fail(where + "[" + std::to_string(i) + "]", "no room for a member on disk " + std::to_string(m.bus) + ":" +
                                                                std::to_string(m.target) + ":" + std::to_string(m.lun));
            if (at / 512 + m.size / 512 > 0x100000000ull)
                Fail(where + "[" + std::to_string(i) + "]", "a member that ends beyond 2 TiB cannot be described");
            m.start = at;
            used.push_back({m.bus, m.target, m.lun, m.start, m.start + m.size, true, false});
        }
    }
}

// Writes the completed list in the form ParseContainers reads. Disk members always carry start and
// size, so a reload keeps the placed extents. Optional keys are written only when they differ from
// their defaults.
json ContainersToJson(const std::vector<ContainerConfig>& list) {
    json out = json::array();
    for (const ContainerConfig& c : list) {
        json members = json::array();
        for (const CtrMemberConfig& m : c.members) {
            if (m.isContainer) {
                members.push_back({{"container", m.container}});
                continue;
            }
            // dead, rebuilding and missing are written only when set, and a nested member carries
            // only its container number.
            json j{{"disk", {m.bus, m.target, m.lun}}, {"start", m.start}, {"size", m.size}};
            if (m.dead) j["dead"] = true;
            if (m.rebuilding) j["rebuilding"] = true;
            if (m.missing) j["missing"] = true;
            members.push_back(j);
        }
        json j{{"number", c.number}, {"type", c.type}, {"name", c.name}, {"configured", c.configured},
               {"readOnly", c.readOnly}, {"locked", c.locked}, {"chunk", c.chunk}, {"mirrorState", c.mirrorState},
               {"delay", c.delay}, {"uid", c.uid}, {"created", c.created}, {"members", members}};
        // The key "otherHalf" is always written, never "other", and it is left out when there is
        // no other half.
        if (c.other != kNoContainer) j["otherHalf"] = c.other;
        if (c.type == "snapshot") {
            j["source"] = c.source;
            j["backing"] = c.backing;
            if (c.home != 0) j["home"] = c.home;
            // Left out when the backing still has its number (kSameNumber).
            if (c.backingWas != kSameNumber) j["backingWas"] = c.backingWas;
            // Omitted when every statistic equals its default.
            if (!(c.stats == ContainerConfig::SnapshotStats{}))
                j["stats"] = {{"compact", c.stats.compact},         {"backingTotal", c.stats.backingTotal},
                              {"backingUsed", c.stats.backingUsed}, {"totalIos", c.stats.totalIos},
                              {"dataCopyIos", c.stats.dataCopyIos}, {"compactIos", c.stats.compactIos}};
        }
        if (c.userFlags != 0) j["userFlags"] = c.userFlags;
        if (c.reconfigure.pending) {
            json disks = json::array();
            // Reconfiguration members are always written with five elements, start included.
            for (const CtrMemberConfig& m : c.reconfigure.members) disks.push_back({m.bus, m.target, m.lun, m.size, m.start});
            j["reconfigure"] = {{"type", c.reconfigure.type},     {"chunk", c.reconfigure.chunk}, {"disks", disks},
                                {"source", c.reconfigure.source}, {"dest", c.reconfigure.dest}};
            // Groups chosen by ValidateContainers are saved, so a reload keeps the same hidden
            // numbers.
            if (!c.reconfigure.groups.empty()) j["reconfigure"]["groups"] = c.reconfigure.groups;
        }
        if (c.offline) j["offline"] = true;
        // parityBuilt is written only when false.
        if (!c.parityBuilt) j["parityBuilt"] = false;
        if (c.createQueued != 0) j["createQueued"] = c.createQueued;
        if (c.configAge != 0) j["configAge"] = c.configAge;
        out.push_back(j);
    }
    return out;
}

// Builds three containers: volume 0 on disk 0:0, mirror 1 on disks 0:1 and 1:0, and raid5 2 on
// disks 0:2, 1:1 and 2:4. A container is dropped when any of its disks is absent. The rest get
// their starts by first fit.
std::vector<ContainerConfig> DefaultContainers(const std::vector<DiskConfig>& disks) {
    auto disk = [](int bus, int target, std::uint64_t size) {
        CtrMemberConfig m;
        m.bus = bus;
        m.target = target;
        m.size = size;
        return m;
    };
    constexpr std::uint64_t GiB = 1ull << 30;
    std::vector<ContainerConfig> list;
    ContainerConfig v;
    v.number = 0;
    v.type = "volume";
    v.name = "Data";
    v.created = {{2026, 3, 2, 9, 15, 0}};
    v.members = {disk(0, 0, 4 * GiB)};
    list.push_back(v);
    ContainerConfig m;
    m.number = 1;
    m.type = "mirror";
    m.name = "Mirror";
    m.created = {{2026, 3, 2, 9, 20, 0}};
    m.members = {disk(0, 1, 2 * GiB), disk(1, 0, 2 * GiB)};
    list.push_back(m);
    ContainerConfig r;
    r.number = 2;
    r.type = "raid5";
    r.name = "Raid5";
    r.created = {{2026, 3, 2, 9, 25, 0}};
    r.members = {disk(0, 2, 2 * GiB), disk(1, 1, 2 * GiB), disk(2, 4, 2 * GiB)};
    list.push_back(r);
    // Keep only what the adapter's disks can hold.
    std::vector<ContainerConfig> kept;
    // A container is kept only if every member disk exists. A missing disk drops the whole
    // container rather than the member.
    for (const ContainerConfig& c : list) {
        bool ok = true;
        for (const CtrMemberConfig& mc : c.members)
            if (FindDisk(disks, mc.bus, mc.target, mc.lun) == nullptr) ok = false;
        if (ok) kept.push_back(c);
    }
    // Places the kept members and throws ConfigError if, for example, disk 0:0 is too small to
    // hold the 4 GiB volume past its reserved area.
    ValidateContainers(kept, disks, "containers");
    return kept;
}

// ---------------------------------------------------------------------------

namespace {

// The containers as the adapter describes them. A reconfiguration under way:
// the container keeps its number and is described as the reconfiguration
// (kind 7, no members of its own); its old layout is shown at the source
// number and the new one at the destination number, and the partitions of
// both name the family.
std::vector<ContainerConfig> Shown(const std::vector<ContainerConfig>& containers) {
    std::vector<ContainerConfig> shown;
    for (const ContainerConfig& c : containers) {
        const ContainerConfig::Reconfiguration& r = c.reconfigure;
        // Only a configured, disk-made, non-snapshot container with a pending reconfiguration and
        // both partner numbers chosen is expanded. A raid10 target also needs one group number per
        // pair. Anything else is shown unchanged.
        if (!c.configured || !r.pending || r.source == 0 || r.dest == 0 || c.type == "snapshot" || c.members.empty() ||
            c.members[0].isContainer || (r.type == "raid10" && r.groups.size() != r.members.size() / 2)) {
            shown.push_back(c);
            continue;
        }
        // The head keeps its number and has no members. Build recognises heads by this shape.
        ContainerConfig head = c;
        head.members.clear();
        // The old layout moves to the source number with uid 0, so ContainerUid derives one from
        // that number. Its reconfiguration is cleared so it is not taken for a head.
        ContainerConfig source = c;
        source.number = r.source;
        source.uid = 0;
        source.reconfigure = ContainerConfig::Reconfiguration{};
        // The new layout: a fresh container at the destination number (and
        // for a RAID-10 its mirrors at their hidden numbers).
        ContainerConfig fresh;
        // The fresh container takes only its type and creation time from c. Reconfigured supplies
        // the new chunk and members.
        fresh.type = c.type;
        fresh.created = c.created;
        std::vector<ContainerConfig> made = fresh.Reconfigured(r);
        // The new layout goes at the destination number. Raid10 mirrors already carry their group
        // numbers.
        made[0].number = r.dest;
        shown.push_back(head);
        shown.push_back(source);
        for (ContainerConfig& m : made) {
            for (CtrMemberConfig& x : m.members)
                if (!x.isContainer && x.start == 0) x.missing = true;  // never placed
            shown.push_back(m);
        }
    }
    return shown;
}

// Counts constructions across all threads. Relaxed order is enough because only the count is read,
// through Built().
std::atomic<std::uint64_t> modelsBuilt{0};

}  // namespace

ContainerModel::ContainerModel(const AdapterConfig& config) : ContainerModel(config, config.containers) {}

// shown_ must be set before Build, which reads only shown_ and never the raw list.
ContainerModel::ContainerModel(const AdapterConfig& config, const std::vector<ContainerConfig>& containers)
    : shown_(Shown(containers)) {
    modelsBuilt.fetch_add(1, std::memory_order_relaxed);
    Build(config);
}

std::uint64_t ContainerModel::Built() { return modelsBuilt.load(std::memory_order_relaxed); }

// Keys are shown numbers: a snapshotted source's layout is filed under its home, and the source's
// own number holds the snapshotted-source description.
const ContainerModel::Description* ContainerModel::Find(std::uint32_t container) const {
    auto it = descriptions_.find(container);
    return it == descriptions_.end() ? nullptr : &it->second;
}

// A configured entry wins. Failing that, the first unconfigured one is returned if allowed. A
// number found nowhere but as a snapshot's home yields the configured source it stands for.
const ContainerConfig* ContainerModel::Config(std::uint32_t container, bool configuredOnly) const {
    const ContainerConfig* any = nullptr;
    for (const ContainerConfig& c : shown_) {
        if (c.number != container) continue;
        if (c.configured) return &c;
        if (!configuredOnly && any == nullptr) any = &c;
    }
    // A snapshot's home stands for its source's data.
    if (any == nullptr)
        if (const ContainerConfig* snap = SnapshotAtHome(shown_, container)) return Config(snap->source, true);
    return any;
}

// 0 for a number with no size.
std::uint64_t ContainerModel::SizeSectors(std::uint32_t container) const {
    auto it = sizes_.find(container);
    return it == sizes_.end() ? 0 : it->second;
}

// Index into slices_, or -1 when the drive has no slice (gone, or not a disk).
int ContainerModel::SliceOfDrive(std::uint32_t driveHandle) const {
    for (std::size_t i = 0; i < slices_.size(); ++i)
        if (slices_[i].driveHandle == driveHandle) return static_cast<int>(i);
    return -1;
}

void ContainerModel::Build(const AdapterConfig& a) {
    // Configured containers report this age in their partition records.
    age_ = a.configAge;
    // The partners of each reconfiguration under way (see Shown).
    struct Family { std::uint32_t head, source, dest; };
    // family maps each partner number (source, destination, raid10 groups) to its family, and
    // heads maps the head number to it. For head 5 reconfiguring through 60 and 61, family[60],
    // family[61] and heads[5] all hold {5, 60, 61}.
    std::map<std::uint32_t, Family> family, heads;
    for (const ContainerConfig& c : shown_) {
        const ContainerConfig::Reconfiguration& r = c.reconfigure;
        // Relies on the shape Shown gives a head: pending, with no members and both partners set.
        if (c.configured && r.pending && c.members.empty() && r.source != 0 && r.dest != 0) {
            family[r.source] = family[r.dest] = heads[c.number] = Family{c.number, r.source, r.dest};
            for (std::uint32_t g : r.groups) family[g] = heads[c.number];
        }
    }
    // Disks that answer have a slice; processors and disks that are gone
    // have none.
    for (const DiskConfig& d : a.disks)
        if (HasSlice(d))
            slices_.push_back({DriveHandle(static_cast<unsigned>(d.bus), static_cast<unsigned>(d.target), static_cast<unsigned>(d.lun)),
                               static_cast<std::uint32_t>(UsableSectors(d)), {}, d.model.initialized, d.model.dosPartition});
    // Record 0 stays zeroed, so a member index of 0 in a description means "no in-memory record".
    inMemory_.assign(1, std::array<std::uint8_t, 160>{});

    auto sliceOf = [&](const CtrMemberConfig& m) {
        return SliceOfDrive(DriveHandle(static_cast<unsigned>(m.bus), static_cast<unsigned>(m.target), static_cast<unsigned>(m.lun)));
    };
    // A partition whose disk is gone is missing from its container.
    auto gone = [&](const CtrMemberConfig& m) { return m.missing || (!m.isContainer && sliceOf(m) < 0); };
    // Sizes: disk-member containers first, then those made of containers.
    auto diskSize = [](const ContainerConfig& c) {
        std::uint64_t sum = 0, least = ~0ull;
        for (const CtrMemberConfig& m : c.members) {
            sum += m.size / 512;
            least = std::min<std::uint64_t>(least, m.size / 512);
        }
        if (c.type == "mirror") return least;
        if (c.type == "raid5") return least * (c.members.size() - 1);
        return sum;
    };
    // Configured containers by number. Nested members and snapshot pairs are resolved through it.
    std::map<std::uint32_t, const ContainerConfig*> live;
    for (const ContainerConfig& c : shown_)
        if (c.configured) live[c.number] = &c;
    // Disk-made sizes come first, because a container made of containers sums them. Two 2 GiB
    // mirrors in a stripe give 4194304 + 4194304 = 8388608 sectors.
    for (const ContainerConfig& c : shown_)
        if (c.type != "snapshot" && !c.members.empty() && !c.members[0].isContainer && c.configured) sizes_[c.number] = diskSize(c);
    for (const ContainerConfig& c : shown_) {
        if (!c.configured || c.type == "snapshot" || c.members.empty() || !c.members[0].isContainer) continue;
        std::uint64_t sum = 0;
        // operator[] gives 0 for a member with no size, and inserts that entry.
        for (const CtrMemberConfig& m : c.members) sum += sizes_[m.container];
        sizes_[c.number] = sum;
    }
    // A snapshotted source's data is presented at its snapshot's home. A
    // pair whose source or backing this adapter does not hold (another
    // adapter owns its disks) is not described.
    auto pairHeld = [&](const ContainerConfig& c) {
        return c.configured && c.type == "snapshot" && live.count(c.source) != 0 && live.count(c.backing) != 0;
    };
    std::map<std::uint32_t, const ContainerConfig*> snapshotOfSource;
    for (const ContainerConfig& c : shown_)
        if (pairHeld(c)) {
            // The snapshot and the home presenting the source's data both take the source's size.
            sizes_[c.number] = sizes_[c.source];
            sizes_[c.home] = sizes_[c.source];
            snapshotOfSource[c.source] = &c;
        }
    // A snapshotted source's own layout is shown at its snapshot's home. Every other number is
    // shown as itself.
    auto shownAs = [&](std::uint32_t number) {
        auto it = snapshotOfSource.find(number);
        return it == snapshotOfSource.end() ? number : it->second->home;
    };

    // Where each container is a member of a container made of containers.
    struct Parent { const ContainerConfig* c; std::uint32_t position; };
    // Member container number to its parent and position. Validation allows only one configured
    // parent per member.
    std::map<std::uint32_t, Parent> parentOf;
    for (const ContainerConfig& c : shown_)
        if (c.configured && !c.members.empty() && c.members[0].isContainer)
            for (std::uint32_t j = 0; j < c.members.size(); ++j) parentOf[c.members[j].container] = {&c, j};
    std::map<std::uint32_t, const ContainerConfig*> snapshotOfBacking;
    for (const ContainerConfig& c : shown_)
        if (pairHeld(c)) snapshotOfBacking[c.backing] = &c;

    // Fills the fields every 160-byte partition record of container c shares. Callers then add
    // start, count, position and slice.
    auto base = [&](const ContainerConfig& c, std::array<std::uint8_t, 160>& r) {
        r.fill(0);
        std::uint8_t* p = r.data();
        Set8(p, par::CreationKind, 1);
        Set8(p, par::CreationExtra, 2);
        // Validation keeps the year between 1900 and 2155, so the offset fits the byte.
        Set8(p, par::CreationYear, static_cast<std::uint8_t>(c.created[0] - 1900));
        Set32(p, par::CreationDate, PackCreationDate(static_cast<unsigned>(c.created[1]), static_cast<unsigned>(c.created[2]),
                                                     static_cast<unsigned>(c.created[3]), static_cast<unsigned>(c.created[4]),
                                                     static_cast<unsigned>(c.created[5])));
        // The partner's partitions on a shared drive are the partner's.
        const bool partners = c.heldFor[0] != 0 || c.heldFor[1] != 0;
        Set32(p, par::CreatorSerial0, partners ? c.heldFor[0] : a.serial[0]);
        // A container the adapter does not describe is shown at its own number.
        const std::uint32_t at = c.configured ? shownAs(c.number) : c.number;
        // Records shown at a home carry HomeUid of that home instead of the container's own uid.
        Set32(p, par::CreatorSerial1, at == c.number ? ContainerUid(c) : HomeUid(at));
        // An unconfigured container keeps its own non-zero age. Configured ones report the
        // adapter's.
        Set32(p, par::ConfigAge, !c.configured && c.configAge != 0 ? c.configAge : age_);
        Set32(p, par::OwnerSerial0, partners ? c.heldFor[0] : a.serial[0]);
        Set32(p, par::OwnerSerial1, partners ? c.heldFor[1] : a.serial[1]);
        Set32(p, par::FirstType, ContainerTypeCode(c.type));
        Set16(p, par::FirstNumber, static_cast<std::uint16_t>(at));
        Set16(p, par::PartCount, static_cast<std::uint16_t>(c.members.size()));
        // Chunks are written in sectors: a 65536-byte chunk becomes 128. Other types write 0.
        Set32(p, par::FirstChunk, (c.type == "stripe" || c.type == "raid5") ? c.chunk / 512 : 0);
        if (c.type == "mirror") {
            Set32(p, par::MirrorState, MirrorCode(c.mirrorState));
            // kNoContainer is written as 0.
            Set16(p, par::MirrorOther, static_cast<std::uint16_t>(c.other == kNoContainer ? 0 : c.other));
        }
        if (c.configured) Set32(p, par::Flags, par::FLAG_CONFIGURED | (c.offline ? std::uint32_t{par::FLAG_OFFLINE} : 0u));
        Set32(p, par::ReadOnly, c.readOnly ? 1 : 0);
        // The cache bytes come from the adapter's cache settings for this container number.
        CtrCacheSettings(a, c.number, p + par::ReadCache, p + par::WriteCache);
        std::uint32_t deadMask = 0;
        bool degraded = false;
        // One bit per dead or gone member. Bits wrap every 32 members, so member 33 sets bit 1.
        for (std::uint32_t i = 0; i < c.members.size(); ++i)
            if (c.members[i].dead || gone(c.members[i])) deadMask |= 1u << (i % 32), degraded = true;
        Set32(p, par::MemberMask, deadMask);
        // Only mirror and raid5 are marked degraded. A raid5 whose parity is not built is flagged
        // on its own as well.
        std::uint32_t condition = degraded && (c.type == "mirror" || c.type == "raid5") ? 1 : 0;
        if (c.type == "raid5" && !c.parityBuilt) condition |= par::CONDITION_RAID5_NOT_INITIALISED;
        Set32(p, par::Condition, condition);
        auto parent = parentOf.find(c.number);
        // A member of a nested container also describes its parent: type, shown number, member
        // count, its position and the parent's chunk in sectors.
        if (c.configured && parent != parentOf.end()) {
            const ContainerConfig& m = *parent->second.c;
            Set32(p, par::SecondType, ContainerTypeCode(m.type));
            Set16(p, par::SecondNumber, static_cast<std::uint16_t>(shownAs(m.number)));
            Set16(p, par::SecondCount, static_cast<std::uint16_t>(m.members.size()));
            Set16(p, par::SecondPosition, static_cast<std::uint16_t>(parent->second.position));
            Set32(p, par::SecondChunk, (m.type == "stripe" || m.type == "raid5") ? m.chunk / 512 : 0);
        }
        auto fam = family.find(c.number);
        if (c.configured && fam != family.end()) {
            // Family numbers are truncated to one byte each.
            Set8(p, par::FamilyHead, static_cast<std::uint8_t>(fam->second.head));
            Set8(p, par::FamilySource, static_cast<std::uint8_t>(fam->second.source));
            Set8(p, par::FamilyDest, static_cast<std::uint8_t>(fam->second.dest));
        }
        // Both containers of a snapshot pair carry its marks: the source's
        // data (first key) links to the source, the backing (second key) to
        // the snapshot.
        const ContainerConfig* snap = nullptr;
        // Checked before the source map, so a container that is the backing of one pair and the
        // source of another carries the backing's marks.
        if (snapshotOfBacking.count(c.number)) snap = snapshotOfBacking[c.number];
        else if (snapshotOfSource.count(c.number)) snap = snapshotOfSource[c.number];
        if (c.configured && snap != nullptr) {
            Set8(p, par::SnapFirst, static_cast<std::uint8_t>(snap->source));
            Set8(p, par::SnapSecond, static_cast<std::uint8_t>(snap->number));
            Set8(p, par::SnapKeyFirst, static_cast<std::uint8_t>(snap->home));
            Set8(p, par::SnapKeySecond, static_cast<std::uint8_t>(snap->backing));
        }
    };

    // Snapshots have no members. Their descriptions come from the pair loop below.
    for (const ContainerConfig& c : shown_) {
        if (c.type == "snapshot") continue;
        Description d{ContainerTypeCode(c.type), {}};
        d.bytes.fill(0);
        for (std::uint32_t i = 0; i < c.members.size(); ++i) {
            const CtrMemberConfig& m = c.members[i];
            std::array<std::uint8_t, 160> r;
            // Stays 0, the reserved empty record, for a member that is gone or belongs to an
            // unconfigured container.
            std::uint32_t index = 0;
            if (m.isContainer) {
                // Validation made the member a configured container, so live has it. Its record
                // goes only to memory, never to a slice, and its Slice field holds the container
                // number.
                const ContainerConfig* mc = live[m.container];
                base(*mc, r);
                Set32(r.data(), par::StartSector, 0);
                Set32(r.data(), par::SectorCount, static_cast<std::uint32_t>(sizes_[m.container]));
                Set32(r.data(), par::Slice, m.container);
                if (c.configured) {
                    index = static_cast<std::uint32_t>(inMemory_.size());
                    inMemory_.push_back(r);
                }
            } else if (!gone(m)) {
                base(c, r);
                // Validation keeps start and size below 2^32 sectors, so the casts lose nothing.
                Set32(r.data(), par::StartSector, static_cast<std::uint32_t>(m.start / 512));
                Set32(r.data(), par::SectorCount, static_cast<std::uint32_t>(m.size / 512));
                Set16(r.data(), par::Position, static_cast<std::uint16_t>(i));
                Set16(r.data(), par::Attribute, static_cast<std::uint16_t>(i));  // names the member for SET_DEAD
                if (m.rebuilding) Set32(r.data(), par::Flags, Get32(r.data(), par::Flags) | par::FLAG_REBUILDING);
                const int s = sliceOf(m);
                Set32(r.data(), par::Slice, static_cast<std::uint32_t>(s));
                // On-disk records are kept for unconfigured containers too, so their partitions
                // stay visible on the slice.
                slices_[static_cast<std::size_t>(s)].onDisk.push_back(r);
                if (c.configured) {
                    index = static_cast<std::uint32_t>(inMemory_.size());
                    inMemory_.push_back(r);
                }
            }
            // Each member's in-memory record index goes into the next 32-bit word of the member
            // list.
            Set32(d.bytes.data(), cttype::Members + 4 * i, index);
        }
        // An unconfigured container gets on-disk records only: no in-memory records and no
        // description.
        if (!c.configured) continue;
        const std::uint64_t size = sizes_[c.number];
        Set32(d.bytes.data(), cttype::Exists, 1);
        Set32(d.bytes.data(), cttype::SizeLow, static_cast<std::uint32_t>(size));
        Set32(d.bytes.data(), cttype::SizeHigh, static_cast<std::uint32_t>(size >> 32));
        Set32(d.bytes.data(), cttype::Flags, (c.readOnly ? std::uint32_t{cttype::FLAG_READ_ONLY} : 0u) | (c.locked ? std::uint32_t{cttype::FLAG_LOCKED} : 0u));
        Set32(d.bytes.data(), cttype::Chunk, (c.type == "stripe" || c.type == "raid5") ? c.chunk / 512 : 0);
        Set32(d.bytes.data(), cttype::PartitionCount, static_cast<std::uint32_t>(c.members.size()));
        // Filed under shownAs, so a snapshotted source's layout lands at its home, leaving its own
        // number for the snapshotted-source description.
        descriptions_[shownAs(c.number)] = d;
    }
    // The container under reconfiguration names its source and destination
    // (related slots 1 and 2) and has the size it is becoming.
    for (const auto& h : heads) {
        // The head is configured, so Config finds it.
        const ContainerConfig* c = Config(h.first, true);
        Description d{CTT_RECONFIG, {}};
        d.bytes.fill(0);
        // Prefers the new layout's size. 0 means the destination has none, and then the source's
        // size is used.
        const std::uint64_t size = sizes_[h.second.dest] != 0 ? sizes_[h.second.dest] : sizes_[h.second.source];
        sizes_[h.first] = size;
        Set32(d.bytes.data(), cttype::Exists, 1);
        Set32(d.bytes.data(), cttype::SizeLow, static_cast<std::uint32_t>(size));
        Set32(d.bytes.data(), cttype::SizeHigh, static_cast<std::uint32_t>(size >> 32));
        Set32(d.bytes.data(), cttype::Flags, (c->readOnly ? std::uint32_t{cttype::FLAG_READ_ONLY} : 0u) | (c->locked ? std::uint32_t{cttype::FLAG_LOCKED} : 0u));
        Set32(d.bytes.data(), cttype::Related1, h.second.source);
        Set32(d.bytes.data(), cttype::Related2, h.second.dest);
        descriptions_[h.first] = d;
    }
    // The two sides of each snapshot pair: the snapshot, and the source's
    // own number describing the snapshotted source.
    for (const ContainerConfig& c : shown_) {
        if (!pairHeld(c)) continue;
        const ContainerConfig* source = live[c.source];
        auto describe = [&](std::uint32_t kind, std::uint32_t flags) {
            Description d{kind, {}};
            d.bytes.fill(0);
            const std::uint64_t size = sizes_[c.number];
            Set32(d.bytes.data(), cttype::Exists, 1);
            Set32(d.bytes.data(), cttype::SizeLow, static_cast<std::uint32_t>(size));
            Set32(d.bytes.data(), cttype::SizeHigh, static_cast<std::uint32_t>(size >> 32));
            Set32(d.bytes.data(), cttype::Flags, flags);
            return d;
        };
        // A snapshot is always reported read-only, and locked only when its own locked flag is
        // set.
        Description snapshot = describe(CTT_SNAPSHOT, std::uint32_t{cttype::FLAG_READ_ONLY} |
                                                          (c.locked ? std::uint32_t{cttype::FLAG_LOCKED} : 0u));
        Set32(snapshot.bytes.data(), cttype::snapshot::Source, c.source);
        Set32(snapshot.bytes.data(), cttype::snapshot::Data, c.backing);
        Set32(snapshot.bytes.data(), cttype::snapshot::Partner, c.source);
        Set32(snapshot.bytes.data(), cttype::snapshot::Backing, BackingWas(c));
        descriptions_[c.number] = snapshot;
        // The snapshotted source keeps its own read-only and locked flags but takes the snapshot's
        // size, which equals the source's.
        Description snapped = describe(CTT_SNAPSHOT_SOURCE,
                                       (source->readOnly ? std::uint32_t{cttype::FLAG_READ_ONLY} : 0u) |
                                           (source->locked ? std::uint32_t{cttype::FLAG_LOCKED} : 0u));
        Set32(snapped.bytes.data(), cttype::snapsource::Data, c.home);
        Set32(snapped.bytes.data(), cttype::snapsource::Self, c.source);
        Set32(snapped.bytes.data(), cttype::snapsource::Backing, BackingWas(c));
        Set32(snapped.bytes.data(), cttype::snapsource::Snapshot, c.number);
        descriptions_[c.source] = snapped;
    }
}

// Returns an empty string when all six fields are in range. Otherwise it sets *field to the first
// bad field and returns why. The year spans 1900 to 2155, one byte from 1900. The day limit
// follows the month and the Gregorian leap rule: 2000 is a leap year, 1900 is not.
std::string CreationDateFault(const std::array<int, 6>& created, std::size_t* field) {
    const int year = created[0], month = created[1];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    struct Range {
        const char* what;
        int lo, hi;
    };
    const Range ranges[6] = {
        {"year", 1900, 1900 + 255},
        {"month", 1, 12},
        {"day", 1, month >= 1 && month <= 12 ? kDays[month - 1] + (month == 2 && leap ? 1 : 0) : 31},
        {"hour", 0, 23},
        {"minute", 0, 59},
        {"second", 0, 59},
    };
    for (std::size_t f = 0; f < 6; ++f) {
        // The -1 ParseContainers stores for huge values fails every lower bound here.
        if (created[f] >= ranges[f].lo && created[f] <= ranges[f].hi) continue;
        *field = f;
        std::string why = std::string("the ") + ranges[f].what + " must be " + std::to_string(ranges[f].lo) + " to " +
                          std::to_string(ranges[f].hi);
        if (f == 0) why += " (the partition record keeps it in one byte from 1900)";
        if (f == 2) why += " in month " + std::to_string(month) + " of " + std::to_string(year);
        return why;
    }
    return {};
}

}  // namespace vyxemu
