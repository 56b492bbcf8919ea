/*
 * Reads the cluster part of the configuration (pairs of partner adapters with their shared buses,
 * and the disk sets) and answers questions about it through ClusterView. ParseClusterSetup runs
 * after the adapters are parsed: it checks each cluster against them, copies the first adapter's
 * disks on every shared bus to the second, and only then resolves disk-set members to canonical
 * names, because that lookup needs both the clusters and the copied disks. ClusterView keeps a
 * reference to the setup and pointers to the adapters, so both must outlive it. Canonical and
 * LocalName translate between an adapter's own bus numbers and the canonical form; the ownership
 * checks and the container helpers at the end build on them.
 */
#include "cluster_model.h"

#include "config.h"
#include "config_values.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace vyxemu {

using json = nlohmann::json;

// Every field is compared, members included and in order, so two sets holding the same disks in a
// different order are unequal.
bool DiskSetConfig::operator==(const DiskSetConfig& o) const {
    return number == o.number && creator == o.creator && label == o.label && changeCount == o.changeCount &&
           owner == o.owner && stamp == o.stamp && attributes == o.attributes && attached == o.attached &&
           members == o.members;
}

namespace {

// Accepts a JSON unsigned number, a non-negative signed one, or a string read by strtoull with
// base 0, so the hex strings ClusterSetupToJson writes read back: "0x00000000000000ff" gives 255.
// A leading '-', trailing text or a value past 64 bits (errno set) falls through to the failure.
std::uint64_t ToU64(const json& v, const std::string& where) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        char* end = nullptr;
        errno = 0;
        const unsigned long long n = std::strtoull(s.c_str(), &end, 0);
        if (!s.empty() && s[0] != '-' && *end == '\0' && errno == 0) return n;
    }
    ConfigFail(where, "expected an unsigned 64-bit number");
}

// Always "0x" and 16 zero-padded lower-case digits (255 gives "0x00000000000000ff"), 18
// characters, which fits the 24-byte buffer with its terminator and is the form ToU64 reads back.
std::string Hex64(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%016llx", static_cast<unsigned long long>(v));
    return buf;
}

// Reads a 32-bit unsigned value through ConfigU32, which already rejects negatives, then checks
// the inclusive range low..high against it.
int ToInt(const json& v, const std::string& where, int low, int high) {
    const std::uint32_t n = ConfigU32(v, where);
    if (n < static_cast<std::uint32_t>(low) || n > static_cast<std::uint32_t>(high))
        ConfigFail(where, "out of range " + std::to_string(low) + "-" + std::to_string(high));
    return static_cast<int>(n);
}

// Looks adapters up by their configured index, not by their position in the list; null when no
// adapter has that index.
AdapterConfig* FindAdapter(EmulatorConfig& config, int index) {
    for (AdapterConfig& a : config.adapters)
        if (a.index == index) return &a;
    return nullptr;
}

bool HasDisk(const AdapterConfig& a, int bus, int target, int lun) {
    for (const DiskConfig& d : a.disks)
        if (d.bus == bus && d.target == target && d.lun == lun) return true;
    return false;
}

// A cluster is an object with exactly the keys "adapters" (two distinct, existing adapter indices)
// and optional "shared" (pairs of bus numbers, each checked against its own adapter's bus count).
ClusterConfig ParseCluster(const json& c, const std::string& at, EmulatorConfig& config) {
    if (!c.is_object()) ConfigFail(at, "expected an object");
    ClusterConfig out;
    for (auto it = c.begin(); it != c.end(); ++it)
        if (it.key() != "adapters" && it.key() != "shared") ConfigFail(at + "." + it.key(), "unknown key");
    if (!c.contains("adapters") || !c.at("adapters").is_array() || c.at("adapters").size() != 2)
        ConfigFail(at + ".adapters", "required, two adapter indices");
    for (int i = 0; i < 2; ++i) {
        const std::string where = at + ".adapters[" + std::to_string(i) + "]";
        out.adapters[i] = ToInt(c.at("adapters")[i], where, 0, kMaxAdapters - 1);
        if (FindAdapter(config, out.adapters[i]) == nullptr) ConfigFail(where, "no such adapter");
    }
    if (out.adapters[0] == out.adapters[1]) ConfigFail(at + ".adapters", "two different adapters");
    if (c.contains("shared")) {
        const json& list = c.at("shared");
        if (!list.is_array()) ConfigFail(at + ".shared", "expected an array of [bus, partner bus]");
        std::set<int> first, second;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = at + ".shared[" + std::to_string(i) + "]";
            if (!list[i].is_array() || list[i].size() != 2) ConfigFail(where, "expected [bus, partner bus]");
            const AdapterConfig& a = *FindAdapter(config, out.adapters[0]);
            const AdapterConfig& b = *FindAdapter(config, out.adapters[1]);
            const int busA = ToInt(list[i][0], where + "[0]", 0, a.buses - 1);
            const int busB = ToInt(list[i][1], where + "[1]", 0, b.buses - 1);
            // Each bus may be shared once per side: with [[1,0],[1,2]] the second pair fails
            // because bus 1 of the first adapter is already taken.
            if (!first.insert(busA).second || !second.insert(busB).second) ConfigFail(where, "bus shared twice");
            out.shared.emplace_back(busA, busB);
        }
    }
    return out;
}

// The second adapter sees the first one's disks on each shared bus.
void ShareDisks(const ClusterConfig& cluster, EmulatorConfig& config) {
    const AdapterConfig& a = *FindAdapter(config, cluster.adapters[0]);
    AdapterConfig& b = *FindAdapter(config, cluster.adapters[1]);
    // For each shared pair the second adapter's disks on its bus are dropped and replaced by
    // copies of the first adapter's disks on the partner bus, renumbered to the local bus. Running
    // this again on a list that already holds such copies gives the same list, so a saved and
    // reloaded configuration does not gain duplicates.
    for (const auto& [busA, busB] : cluster.shared) {
        std::vector<DiskConfig> kept;
        for (const DiskConfig& d : b.disks)
            if (d.bus != busB) kept.push_back(d);
        for (const DiskConfig& d : a.disks) {
            if (d.bus != busA) continue;
            DiskConfig copy = d;
            copy.bus = busB;
            kept.push_back(copy);
        }
        b.disks = std::move(kept);
    }
}

// Only "number" is required and must be non-zero; fields left out keep DiskSetConfig's defaults
// (changeCount 1, owner 0, not attached). Members are only range-checked here; whether the disks
// exist is checked by the caller.
DiskSetConfig ParseDiskSet(const json& s, const std::string& at, const EmulatorConfig& config) {
    if (!s.is_object()) ConfigFail(at, "expected an object");
    DiskSetConfig d;
    static const std::set<std::string> keys = {"number", "creator", "label", "changeCount", "owner",
                                               "stamp", "attributes", "attached", "members"};
    for (auto it = s.begin(); it != s.end(); ++it)
        if (!keys.count(it.key())) ConfigFail(at + "." + it.key(), "unknown key");
    if (!s.contains("number")) ConfigFail(at + ".number", "required");
    d.number = ToU64(s.at("number"), at + ".number");
    if (d.number == 0) ConfigFail(at + ".number", "must not be 0");
    if (s.contains("creator")) d.creator = ToU64(s.at("creator"), at + ".creator");
    if (s.contains("label")) {
        if (!s.at("label").is_string() || s.at("label").get<std::string>().size() > 32)
            ConfigFail(at + ".label", "expected a text of at most 32 bytes");
        d.label = s.at("label").get<std::string>();
    }
    if (s.contains("changeCount")) d.changeCount = ConfigU32(s.at("changeCount"), at + ".changeCount");
    if (s.contains("owner")) d.owner = ToU64(s.at("owner"), at + ".owner");
    if (s.contains("stamp")) d.stamp = ToU64(s.at("stamp"), at + ".stamp");
    // Only the low two bits are kept, so 7 is stored as 3.
    if (s.contains("attributes")) d.attributes = ConfigU32(s.at("attributes"), at + ".attributes") & 3;
    if (s.contains("attached")) {
        if (!s.at("attached").is_boolean()) ConfigFail(at + ".attached", "expected true or false");
        d.attached = s.at("attached").get<bool>();
    }
    // Checked after both keys are read, so it holds whatever order the keys come in.
    if (d.attached && d.owner == 0) ConfigFail(at + ".attached", "an unowned set cannot be attached");
    if (s.contains("members")) {
        const json& list = s.at("members");
        if (!list.is_array() || list.size() > kMaxDiskSetMembers)
            ConfigFail(at + ".members", "expected at most 64 disks [adapter, bus, target, lun]");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string where = at + ".members[" + std::to_string(i) + "]";
            if (!list[i].is_array() || list[i].size() != 4) ConfigFail(where, "expected [adapter, bus, target, lun]");
            DiskRef r;
            r.adapter = ToInt(list[i][0], where + "[0]", 0, kMaxAdapters - 1);
            r.bus = ToInt(list[i][1], where + "[1]", 0, kMaxBuses - 1);
            r.target = ToInt(list[i][2], where + "[2]", 0, kMaxTargets - 1);
            r.lun = ToInt(list[i][3], where + "[3]", 0, kMaxLuns - 1);
            d.members.push_back(r);
        }
    }
    (void)config;
    return d;
}

}  // namespace

// Example: serial {0x0A1B2C01, 0} gives 0x000000000A1B2C01.
std::uint64_t AdapterOwnerId(const AdapterConfig& adapter) {
    return (static_cast<std::uint64_t>(adapter.serial[1]) << 32) | adapter.serial[0];
}

void ParseClusterSetup(const json& doc, EmulatorConfig& config) {
    ClusterSetup setup;
    std::set<int> clustered;
    if (doc.contains("clusters")) {
        const json& list = doc.at("clusters");
        if (!list.is_array()) ConfigFail("clusters", "expected an array");
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string at = "clusters[" + std::to_string(i) + "]";
            ClusterConfig c = ParseCluster(list[i], at, config);
            for (int a : c.adapters)
                if (!clustered.insert(a).second) ConfigFail(at + ".adapters", "adapter in two clusters");
            ShareDisks(c, config);
            setup.clusters.push_back(std::move(c));
        }
    }
    // ClusterView keeps a reference to config.cluster, so it reads the disk sets as they are
    // pushed below.
    config.cluster = setup;  // the view below needs the clusters
    if (doc.contains("diskSets")) {
        const json& list = doc.at("diskSets");
        if (!list.is_array() || list.size() > kMaxDiskSets) ConfigFail("diskSets", "expected an array of at most 256");
        std::vector<const AdapterConfig*> adapters;
        for (const AdapterConfig& a : config.adapters) adapters.push_back(&a);
        ClusterView view(config.cluster, adapters);
        // Sets are identified by number and creator together: the same number under two creators
        // is allowed.
        std::set<std::pair<std::uint64_t, std::uint64_t>> ids;
        std::set<std::array<int, 4>> used;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string at = "diskSets[" + std::to_string(i) + "]";
            DiskSetConfig d = ParseDiskSet(list[i], at, config);
            if (!ids.insert({d.number, d.creator}).second) ConfigFail(at, "disk set given twice");
            for (std::size_t m = 0; m < d.members.size(); ++m) {
                const DiskRef& r = d.members[m];
                DiskRef canonical;
                const std::string where = at + ".members[" + std::to_string(m) + "]";
                if (!view.Canonical(r.adapter, r.bus, r.target, r.lun, canonical)) ConfigFail(where, "no such disk");
                // Keyed on the canonical name, so one disk given through both partners' bus
                // numbers is still caught as being in two sets.
                if (!used.insert({canonical.adapter, canonical.bus, canonical.target, canonical.lun}).second)
                    ConfigFail(where, "disk in two disk sets");
                // Members are stored in canonical form, whichever adapter's numbering the file
                // used.
                d.members[m] = canonical;
            }
            config.cluster.diskSets.push_back(std::move(d));
        }
    }
}

// Sections are written only when non-empty; 64-bit ids go out as Hex64 strings, which ToU64
// accepts on reading.
void ClusterSetupToJson(const ClusterSetup& setup, json& doc) {
    if (!setup.clusters.empty()) {
        json list = json::array();
        for (const ClusterConfig& c : setup.clusters) {
            json shared = json::array();
            for (const auto& [a, b] : c.shared) shared.push_back({static_cast<unsigned>(a), static_cast<unsigned>(b)});
            list.push_back({{"adapters", {static_cast<unsigned>(c.adapters[0]), static_cast<unsigned>(c.adapters[1])}},
                            {"shared", shared}});
        }
        doc["clusters"] = list;
    }
    if (!setup.diskSets.empty()) {
        json list = json::array();
        for (const DiskSetConfig& d : setup.diskSets) {
            json members = json::array();
            for (const DiskRef& r : d.members)
                members.push_back({static_cast<unsigned>(r.adapter), static_cast<unsigned>(r.bus),
                                   static_cast<unsigned>(r.target), static_cast<unsigned>(r.lun)});
            list.push_back({{"number", Hex64(d.number)}, {"creator", Hex64(d.creator)}, {"label", d.label},
                            {"changeCount", d.changeCount}, {"owner", Hex64(d.owner)}, {"stamp", Hex64(d.stamp)},
                            {"attributes", d.attributes}, {"attached", d.attached}, {"members", members}});
        }
        doc["diskSets"] = list;
    }
}

// ---------------------------------------------------------------------------
// ClusterView

const ClusterConfig* ClusterView::ClusterOf(int adapter) const {
    // Returns the first cluster naming the adapter, or null outside any cluster.
    for (const ClusterConfig& c : setup_.clusters)
        if (c.adapters[0] == adapter || c.adapters[1] == adapter) return &c;
    return nullptr;
}

int ClusterView::PartnerOf(int adapter) const {
    const ClusterConfig* c = ClusterOf(adapter);
    if (c == nullptr) return -1;
    // Example: in cluster {2, 5}, adapter 5 gives 2 and adapter 2 gives 5.
    return c->adapters[0] == adapter ? c->adapters[1] : c->adapters[0];
}

const AdapterConfig* ClusterView::Adapter(int index) const {
    for (const AdapterConfig* a : adapters_)
        if (a->index == index) return a;
    return nullptr;
}

// The pair side is picked by the adapter's position in the cluster, since each side has its own
// bus numbers.
bool ClusterView::IsSharedBus(int adapter, int bus) const {
    const ClusterConfig* c = ClusterOf(adapter);
    if (c == nullptr) return false;
    const bool first = c->adapters[0] == adapter;
    for (const auto& [a, b] : c->shared)
        if ((first ? a : b) == bus) return true;
    return false;
}

// Example: in cluster {0, 1} sharing {(2, 1)}, adapter 1's disk on bus 1, target 3, lun 0 becomes
// {0, 2, 3, 0}; adapter 1's disks on other buses and all of adapter 0's keep their own names. The
// disk must exist on the adapter, which for shared buses of the second adapter holds because
// ShareDisks copied them there.
bool ClusterView::Canonical(int adapter, int bus, int target, int lun, DiskRef& out) const {
    const AdapterConfig* a = Adapter(adapter);
    if (a == nullptr || !HasDisk(*a, bus, target, lun)) return false;
    out = DiskRef{adapter, bus, target, lun};
    const ClusterConfig* c = ClusterOf(adapter);
    if (c != nullptr && c->adapters[1] == adapter) {
        for (const auto& [busA, busB] : c->shared) {
            // There is no break, but each bus appears once per side, so at most one pair matches.
            if (busB == bus) out = DiskRef{c->adapters[0], busA, target, lun};
        }
    }
    return true;
}

// The reverse of Canonical: a disk named by this adapter keeps its bus; otherwise it must be on a
// shared bus of the first adapter of this adapter's cluster, and the partner bus is returned. With
// the example above, adapter 1 asking for {0, 2, 3, 0} gets bus 1.
bool ClusterView::LocalName(int adapter, const DiskRef& disk, int& bus) const {
    if (disk.adapter == adapter) {
        bus = disk.bus;
        return true;
    }
    const ClusterConfig* c = ClusterOf(adapter);
    if (c == nullptr || c->adapters[0] != disk.adapter) return false;
    for (const auto& [busA, busB] : c->shared) {
        if (busA == disk.bus) {
            bus = busB;
            return true;
        }
    }
    return false;
}

// Example: members only on shared buses give 0x4, only on private buses 0x8, a mix 0x10; an empty
// set sets neither flag and gives 0x4.
std::uint32_t ClusterView::ChannelState(const DiskSetConfig& set) const {
    bool shared = false, priv = false;
    for (const DiskRef& r : set.members) (IsSharedBus(r.adapter, r.bus) ? shared : priv) = true;
    if (shared && priv) return 0x10;
    return priv ? 0x8 : 0x4;
}

// A set with members is seen only when every member has a local name on this adapter.
bool ClusterView::Sees(int adapter, const DiskSetConfig& set) const {
    if (set.members.empty()) {
        // An empty set belongs to the adapters whose ids it carries.
        for (const AdapterConfig* a : adapters_) {
            const std::uint64_t id = AdapterOwnerId(*a);
            // The first adapter in the list whose id matches the creator or owner decides: the set
            // is seen by that adapter and its partner.
            if (id == set.creator || id == set.owner) return a->index == adapter || PartnerOf(a->index) == adapter;
        }
        return false;
    }
    for (const DiskRef& r : set.members) {
        int bus;
        if (!LocalName(adapter, r, bus)) return false;
    }
    return true;
}

// Finds the first set holding the disk; parsing keeps each disk in at most one set.
const DiskSetConfig* ClusterView::SetOfDisk(const DiskRef& disk) const {
    for (const DiskSetConfig& s : setup_.diskSets)
        for (const DiskRef& r : s.members)
            if (r == disk) return &s;
    return nullptr;
}

// A disk the adapter does not have, or one in no set, counts as usable; otherwise the set's owner
// must equal this adapter's owner id.
bool ClusterView::DiskUsable(int adapter, int bus, int target, int lun) const {
    DiskRef canonical;
    if (!Canonical(adapter, bus, target, lun, canonical)) return true;
    const DiskSetConfig* s = SetOfDisk(canonical);
    if (s == nullptr) return true;
    const AdapterConfig* a = Adapter(adapter);
    return a != nullptr && s->owner == AdapterOwnerId(*a);
}

// Outside a cluster every container is returned. Inside one, a container is left out when any of
// its disk members is unusable; members that are themselves containers are not checked.
std::vector<ContainerConfig> UsableContainers(const AdapterConfig& adapter, const ClusterView& view) {
    if (view.ClusterOf(adapter.index) == nullptr) return adapter.containers;
    std::vector<ContainerConfig> kept;
    for (const ContainerConfig& c : adapter.containers) {
        bool usable = true;
        for (const CtrMemberConfig& m : c.members)
            if (!m.isContainer && !view.DiskUsable(adapter.index, m.bus, m.target, m.lun)) usable = false;
        if (usable) kept.push_back(c);
    }
    return kept;
}

// With no partner PartnerOf gives -1, Adapter finds nothing and the result is empty. Snapshots are
// skipped; each other partner container is copied without its members and marked as held for the
// partner's serial.
std::vector<ContainerConfig> PartnerPartitions(const AdapterConfig& adapter, const ClusterView& view, bool readable) {
    std::vector<ContainerConfig> out;
    const AdapterConfig* partner = view.Adapter(view.PartnerOf(adapter.index));
    if (partner == nullptr) return out;
    for (const ContainerConfig& c : partner->containers) {
        if (c.type == "snapshot") continue;
        ContainerConfig held;
        held.number = c.number;
        held.type = c.type;
        held.chunk = c.chunk;
        held.configured = false;
        held.created = c.created;
        held.heldFor = {{partner->serial[0], partner->serial[1]}};
        for (const CtrMemberConfig& m : c.members) {
            DiskRef canonical;
            int bus = 0;
            // A member is kept only when it is a disk partition with a non-zero start, not
            // missing, known to the partner, on a shared bus, visible to this adapter, and, with
            // readable, usable by it; its bus is then renamed to this adapter's number.
            if (m.isContainer || m.missing || m.start == 0 ||
                !view.Canonical(partner->index, m.bus, m.target, m.lun, canonical) ||
                !view.IsSharedBus(partner->index, m.bus) || !view.LocalName(adapter.index, canonical, bus) ||
                (readable && !view.DiskUsable(adapter.index, bus, m.target, m.lun)))
                continue;
            CtrMemberConfig local = m;
            local.bus = bus;
            local.rebuilding = false;
            held.members.push_back(local);
        }
        // A container with no partition left on a shared drive is dropped.
        if (!held.members.empty()) out.push_back(held);
    }
    return out;
}

std::vector<CtrMemberConfig> PartnerExtents(const AdapterConfig& adapter, const ClusterView& view) {
    std::vector<CtrMemberConfig> out;
    // Uses readable false, so partitions on drives of sets this adapter does not own are included
    // too.
    for (const ContainerConfig& c : PartnerPartitions(adapter, view, false)) out.insert(out.end(), c.members.begin(), c.members.end());
    return out;
}

// Compares in this adapter's own bus numbering, the form PartnerExtents returns.
bool PartnerUsesDrive(const AdapterConfig& adapter, const ClusterView& view, int bus, int target, int lun) {
    for (const CtrMemberConfig& m : PartnerExtents(adapter, view))
        if (m.bus == bus && m.target == target && m.lun == lun) return true;
    return false;
}

}  // namespace vyxemu
