/*
 * Reads and writes the per-disk model settings, maps disks to slice numbers and device ids, and
 * carries out the "disk" control commands. DiskControl splits a line into words, finds the adapter
 * and the device, and for most verbs acts on every entry SameDrive returns, so both adapters of a
 * cluster that share a bus change and raise their own events. SyncSharedDrives then makes the two
 * entries of a shared drive equal again, using the emulator's record of the model both last showed
 * to tell which side changed. Slice numbering and FindDevice skip missing disks, while
 * FindDeviceAt also finds a pulled drive. DiskModelToJson writes only fields that differ from a
 * default DiskModelConfig, and ParseDiskModelKey reads them back one key at a time.
 */
#include "disk_model.h"

#include "adapter_model.h"
#include "cluster_model.h"
#include "config.h"
#include "config_values.h"
#include "emulator.h"
#include "enclosures.h"
#include "vyx_ct_wire.h"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <tuple>

namespace vyxemu {

using nlohmann::json;

// Every field takes part through std::tie; a field added to DiskModelConfig but left out of both
// lists would let SyncSharedDrives treat two differing entries as equal.
bool DiskModelConfig::operator==(const DiskModelConfig& o) const {
    return std::tie(type, identity, removable, ready, ultra, fast, wide, syncRate, initialized, dosPartition,
                    primaryDefects, grownDefects, smart, smartPage, smartMask, smartErrors, failing, missing) ==
           std::tie(o.type, o.identity, o.removable, o.ready, o.ultra, o.fast, o.wide, o.syncRate, o.initialized,
                    o.dosPartition, o.primaryDefects, o.grownDefects, o.smart, o.smartPage, o.smartMask,
                    o.smartErrors, o.failing, o.missing);
}

namespace {

// Only a JSON boolean passes; a number such as 0 or 1 is refused.
bool Bool(const json& v, const std::string& where) {
    if (!v.is_boolean()) ConfigFail(where, "expected true or false");
    return v.get<bool>();
}

// The bound is inclusive: with max 0xFF the value 255 passes and 256 is refused, after ConfigU32
// has read a 32-bit number.
std::uint32_t Limited(const json& v, const std::string& where, std::uint32_t max) {
    const std::uint32_t n = ConfigU32(v, where);
    if (n > max) ConfigFail(where, "at most " + std::to_string(max));
    return n;
}

// Defect lists: [[cylinder, head, sector], ...]; the wire carries 24-bit
// cylinders and 8-bit heads. At most 4096 entries.
std::vector<DiskDefect> Defects(const json& v, const std::string& where) {
    if (!v.is_array()) ConfigFail(where, "expected an array of [cylinder, head, sector]");
    if (v.size() > 4096) ConfigFail(where, "at most 4096 defects");
    std::vector<DiskDefect> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        // The error path names the entry, for example "grownDefects[2]" for the third one.
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (!v[i].is_array() || v[i].size() != 3) ConfigFail(at, "expected [cylinder, head, sector]");
        DiskDefect d;
        d.cylinder = Limited(v[i][0], at, 0xFFFFFF);
        d.head = Limited(v[i][1], at, 0xFF);
        // The sector has no bound beyond the 32 bits ConfigU32 allows.
        d.sector = ConfigU32(v[i][2], at);
        out.push_back(d);
    }
    return out;
}

json DefectsJson(const std::vector<DiskDefect>& list) {
    json out = json::array();
    for (const DiskDefect& d : list) out.push_back({d.cylinder, d.head, d.sector});
    return out;
}

// {"flags": 0, "mrie": 6, "interval": 6000, "reportCount": 0}
SmartPage Page(const json& v, const std::string& where, SmartPage page) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        // mrie is held to 0xF because it fills only the low 4 bits of its byte.
        if (it.key() == "flags") page.flags = static_cast<std::uint8_t>(Limited(it.value(), at, 0xFF));
        else if (it.key() == "mrie") page.mrie = static_cast<std::uint8_t>(Limited(it.value(), at, 0xF));
        else if (it.key() == "interval") page.interval = ConfigU32(it.value(), at);
        else if (it.key() == "reportCount") page.reportCount = ConfigU32(it.value(), at);
        else ConfigFail(at, "unknown key");
    }
    return page;
}

// All four fields are written, so reading this object back through Page restores the whole page
// whatever it started from.
json PageJson(const SmartPage& p) {
    return json{{"flags", p.flags}, {"mrie", p.mrie}, {"interval", p.interval}, {"reportCount", p.reportCount}};
}

}  // namespace

// Returns false without touching the model for any other key, so the caller can offer the key to
// the disk entry's other fields. The identity limit counts bytes of the string, at most 20.
bool ParseDiskModelKey(const std::string& key, const json& v, const std::string& at, DiskModelConfig& m) {
    if (key == "type") m.type = Limited(v, at, 31);
    else if (key == "identity") {
        if (!v.is_string() || v.get<std::string>().size() > 20) ConfigFail(at, "a text of at most 20 characters");
        m.identity = v.get<std::string>();
    } else if (key == "removable") m.removable = Bool(v, at);
    else if (key == "ready") m.ready = Bool(v, at);
    else if (key == "ultra") m.ultra = Bool(v, at);
    else if (key == "fast") m.fast = Bool(v, at);
    else if (key == "wide") m.wide = Bool(v, at);
    else if (key == "syncRate") m.syncRate = Limited(v, at, 0xFF);
    else if (key == "initialized") m.initialized = Bool(v, at);
    else if (key == "dosPartition") m.dosPartition = Bool(v, at);
    else if (key == "primaryDefects") m.primaryDefects = Defects(v, at);
    else if (key == "grownDefects") m.grownDefects = Defects(v, at);
    else if (key == "smart") m.smart = Bool(v, at);
    else if (key == "smartPage") m.smartPage = Page(v, at, m.smartPage);
    else if (key == "smartMask") m.smartMask = Page(v, at, m.smartMask);
    else if (key == "smartErrors") m.smartErrors = ConfigU32(v, at);
    else if (key == "failing") m.failing = Bool(v, at);
    else if (key == "missing") m.missing = Bool(v, at);
    else return false;
    return true;
}

void DiskModelToJson(const DiskModelConfig& m, json& out) {
    // A default-constructed model is the reference: a field equal to its default is left out, so
    // the JSON stays short and parsing onto a default model gives back the same values.
    const DiskModelConfig plain;
    if (m.type != plain.type) out["type"] = m.type;
    if (m.identity != plain.identity) out["identity"] = m.identity;
    if (m.removable != plain.removable) out["removable"] = m.removable;
    if (m.ready != plain.ready) out["ready"] = m.ready;
    if (m.ultra != plain.ultra) out["ultra"] = m.ultra;
    if (m.fast != plain.fast) out["fast"] = m.fast;
    if (m.wide != plain.wide) out["wide"] = m.wide;
    if (m.syncRate != plain.syncRate) out["syncRate"] = m.syncRate;
    if (m.initialized != plain.initialized) out["initialized"] = m.initialized;
    if (m.dosPartition != plain.dosPartition) out["dosPartition"] = m.dosPartition;
    // Defect lists default to empty, so any non-empty list is written.
    if (!m.primaryDefects.empty()) out["primaryDefects"] = DefectsJson(m.primaryDefects);
    if (!m.grownDefects.empty()) out["grownDefects"] = DefectsJson(m.grownDefects);
    if (m.smart != plain.smart) out["smart"] = m.smart;
    // One differing field in a page writes the whole page object.
    if (!(m.smartPage == plain.smartPage)) out["smartPage"] = PageJson(m.smartPage);
    if (!(m.smartMask == plain.smartMask)) out["smartMask"] = PageJson(m.smartMask);
    if (m.smartErrors != plain.smartErrors) out["smartErrors"] = m.smartErrors;
    if (m.failing != plain.failing) out["failing"] = m.failing;
    if (m.missing != plain.missing) out["missing"] = m.missing;
}

// Appends n = 2 + index % 4 defects, from 2 to 5, to whatever the list already holds. For index 1,
// n is 3 and the defects are (117, 0, 38), (1117, 1, 75) and (2117, 2, 112).
void DefaultDiskDefects(DiskConfig& disk, unsigned index) {
    // A few factory defects per disk, spread over the platters.
    const unsigned n = 2 + index % 4;
    for (unsigned i = 0; i < n; ++i)
        disk.model.primaryDefects.push_back({100u + 1000u * i + 17u * index, i % 4, 37u * (i + 1) + index});
}

std::uint32_t DeviceId(const DiskConfig& d) {
    return vyxct::DriveHandle(static_cast<unsigned>(d.bus), static_cast<unsigned>(d.target),
                              static_cast<unsigned>(d.lun));
}

// A failing disk keeps its slice; a missing one or any type other than 0 has none.
bool HasSlice(const DiskConfig& d) { return d.model.type == 0 && !d.model.missing; }

// n counts only the disks that have a slice, and the short-circuit keeps other disks from
// counting. For disks [disk, processor, disk], slice 1 is the third entry: the first makes n 1,
// the processor is skipped, the third matches n == 1.
const DiskConfig* DiskOfSlice(const AdapterConfig& config, std::uint32_t slice) {
    std::uint32_t n = 0;
    for (const DiskConfig& d : config.disks)
        if (HasSlice(d) && n++ == slice) return &d;
    return nullptr;
}

// The same counting as DiskOfSlice in reverse, so the two agree; -1 also comes back for a missing
// disk or a non-disk at the address.
int SliceOfDisk(const AdapterConfig& config, int bus, int target, int lun) {
    int n = 0;
    for (const DiskConfig& d : config.disks) {
        if (!HasSlice(d)) continue;
        if (d.bus == bus && d.target == target && d.lun == lun) return n;
        ++n;
    }
    return -1;
}

// The order is by address, not by the order of config.disks; the pointers stay usable only while
// that vector is not resized.
std::vector<const DiskConfig*> PresentDevices(const AdapterConfig& config) {
    std::vector<const DiskConfig*> out;
    for (const DiskConfig& d : config.disks)
        if (!d.model.missing) out.push_back(&d);
    std::sort(out.begin(), out.end(), [](const DiskConfig* a, const DiskConfig* b) {
        return std::tie(a->bus, a->target, a->lun) < std::tie(b->bus, b->target, b->lun);
    });
    return out;
}

// Skips missing disks, so a pulled drive cannot be reached by id; FindDeviceAt below still finds
// it by address, which "restore" needs.
const DiskConfig* FindDevice(const AdapterConfig& config, std::uint32_t id) {
    for (const DiskConfig& d : config.disks)
        if (!d.model.missing && DeviceId(d) == id) return &d;
    return nullptr;
}

// Runs the const search and hands back the entry as mutable; it points into the config passed in.
DiskConfig* FindDevice(AdapterConfig& config, std::uint32_t id) {
    return const_cast<DiskConfig*>(FindDevice(static_cast<const AdapterConfig&>(config), id));
}

const DiskConfig* FindDeviceAt(const AdapterConfig& config, int bus, int target, int lun) {
    for (const DiskConfig& d : config.disks)
        if (d.bus == bus && d.target == target && d.lun == lun) return &d;
    return nullptr;
}

DiskConfig* FindDeviceAt(AdapterConfig& config, int bus, int target, int lun) {
    return const_cast<DiskConfig*>(FindDeviceAt(static_cast<const AdapterConfig&>(config), bus, target, lun));
}

// --- control commands ---------------------------------------------------------

namespace {

// Thrown by Num and caught at the end of DiskControl, where its text becomes the "error ..."
// reply.
struct DiskControlError {
    std::string text;
};

// Base 0 accepts decimal, "0x" hex and leading-zero octal: "0x10" gives 16, while "08" is refused
// because parsing stops at the 8. An empty word, a leading '-', trailing characters or more than
// 32 bits are refused.
std::uint32_t Num(const std::vector<std::string>& t, std::size_t i, const char* what) {
    if (i >= t.size()) throw DiskControlError{std::string("missing ") + what};
    char* end = nullptr;
    const unsigned long long n = std::strtoull(t[i].c_str(), &end, 0);
    if (t[i].empty() || t[i][0] == '-' || *end != '\0' || n > 0xFFFFFFFFull)
        throw DiskControlError{std::string("bad ") + what + ": " + t[i]};
    return static_cast<std::uint32_t>(n);
}

std::string Address(const DiskConfig& d) {
    return std::to_string(d.bus) + ":" + std::to_string(d.target) + ":" + std::to_string(d.lun);
}

// Marks every partition on the disk dead; the containers that lose one are
// announced. Returns how many partitions became dead.
unsigned KillPartitions(AdapterModel& adapter, const DiskConfig& d) {
    unsigned n = 0;
    for (ContainerConfig& c : adapter.MutableConfig().containers) {
        bool touched = false;
        for (CtrMemberConfig& m : c.members)
            if (!m.isContainer && !m.missing && !m.dead && m.bus == d.bus && m.target == d.target && m.lun == d.lun) {
                m.dead = true;
                touched = true;
                ++n;
            }
        if (touched && c.configured) adapter.RaiseEventCode(4, {c.number});
    }
    return n;
}

// A drive gone from the bus: each partition on it is dead and missing from
// its container, so every container with one changes, also when the
// partition was dead already.
void LosePartitions(AdapterModel& adapter, const DiskConfig& d) {
    for (ContainerConfig& c : adapter.MutableConfig().containers) {
        bool touched = false;
        for (CtrMemberConfig& m : c.members)
            if (!m.isContainer && !m.missing && m.bus == d.bus && m.target == d.target && m.lun == d.lun) {
                m.dead = true;
                touched = true;
            }
        if (touched && c.configured) adapter.RaiseEventCode(4, {c.number});
    }
}

}  // namespace

// Null unless the adapter has a partner, the bus is shared, the address has a canonical name and
// the partner has a local name for it. partnerBus means something only when a partner is returned.
AdapterModel* SharedPartner(Emulator& emulator, const AdapterModel& adapter, int bus, int target, int lun,
                            int& partnerBus) {
    const ClusterView view = emulator.ClusterViewNow();
    DiskRef canonical;
    const int partner = view.PartnerOf(adapter.Index());
    AdapterModel* other = partner >= 0 ? emulator.Adapter(partner) : nullptr;
    if (other == nullptr || !view.IsSharedBus(adapter.Index(), bus) ||
        !view.Canonical(adapter.Index(), bus, target, lun, canonical) || !view.LocalName(partner, canonical, partnerBus))
        return nullptr;
    return other;
}

// Empty when this adapter has no entry at the address; the partner's entry is added only when it
// has a device at partnerBus with the same target and LUN.
std::vector<DriveSeen> SameDrive(Emulator& emulator, AdapterModel& adapter, int bus, int target, int lun) {
    std::vector<DriveSeen> out;
    DiskConfig* own = FindDeviceAt(adapter.MutableConfig(), bus, target, lun);
    if (own == nullptr) return out;
    out.push_back({&adapter, own});
    int partnerBus = 0;
    AdapterModel* other = SharedPartner(emulator, adapter, bus, target, lun, partnerBus);
    if (other == nullptr) return out;
    if (DiskConfig* theirs = FindDeviceAt(other->MutableConfig(), partnerBus, target, lun)) out.push_back({other, theirs});
    return out;
}

// For each entry the disk event comes before LosePartitions, so the disk event precedes the
// container changes. Only the calling adapter's channel count is returned.
std::size_t PullDrive(Emulator& emulator, AdapterModel& adapter, DiskConfig& disk) {
    std::size_t reached = 0;
    for (const DriveSeen& v : SameDrive(emulator, adapter, disk.bus, disk.target, disk.lun)) {
        DiskConfig& d = *v.disk;
        d.model.missing = true;
        SetSlotPresence(v.adapter->MutableConfig(), d.bus, d.target, d.lun, false);
        const std::size_t n = v.adapter->RaiseEventCode(5, {DeviceId(d)});
        if (v.adapter == &adapter) reached = n;
        LosePartitions(*v.adapter, d);
    }
    return reached;
}

// The slot is set present only for a drive that was missing, so recovering a failing drive that
// never left leaves the slot as it is. Dead partitions stay dead.
std::size_t ReturnDrive(Emulator& emulator, AdapterModel& adapter, DiskConfig& disk, bool clearFailing) {
    std::size_t reached = 0;
    for (const DriveSeen& v : SameDrive(emulator, adapter, disk.bus, disk.target, disk.lun)) {
        DiskConfig& d = *v.disk;
        if (clearFailing) d.model.failing = false;
        if (d.model.missing) SetSlotPresence(v.adapter->MutableConfig(), d.bus, d.target, d.lun, true);
        d.model.missing = false;
        const std::size_t n = v.adapter->RaiseEventCode(5, {DeviceId(d)});
        if (v.adapter == &adapter) reached = n;
    }
    return reached;
}

// The key uses the first adapter's index and its bus, so both views of one drive share one record
// in SharedDriveModels.
void SyncSharedDrives(Emulator& emulator) {
    for (const ClusterConfig& cluster : emulator.ClusterNow().clusters) {
        AdapterModel* first = emulator.Adapter(cluster.adapters[0]);
        AdapterModel* second = emulator.Adapter(cluster.adapters[1]);
        if (first == nullptr || second == nullptr) continue;
        for (const auto& [busA, busB] : cluster.shared)
            for (const DiskConfig& a : first->Config().disks) {
                if (a.bus != busA) continue;
                const DiskConfig* b = FindDeviceAt(second->Config(), busB, a.target, a.lun);
                if (b == nullptr) continue;
                const std::array<int, 4> key{cluster.adapters[0], busA, a.target, a.lun};
                std::map<std::array<int, 4>, DiskModelConfig>& last = emulator.SharedDriveModels();
                // Entries that already agree only refresh the record.
                if (b->model == a.model && b->size == a.size) {
                    last[key] = a.model;
                    continue;
                }
                // The entry that differs from what both showed last is the
                // one a change went through.
                auto was = last.find(key);
                // If the first adapter still shows the recorded model, the second is the one
                // changed. Example: both last showed M and a command changed the second to M';
                // a.model equals M, so the first gets M'. With no record, or with the first
                // changed, the first adapter's entry is copied to the second.
                const bool secondChanged = was != last.end() && was->second == a.model;
                const DiskConfig from = secondChanged ? *b : a;
                DiskConfig* to = secondChanged ? FindDeviceAt(first->MutableConfig(), busA, a.target, a.lun)
                                               : FindDeviceAt(second->MutableConfig(), busB, a.target, a.lun);
                to->model = from.model;
                to->size = from.size;
                last[key] = from.model;
            }
    }
}

// Answers "ok ..." or "error ..."; the first word is not checked. Parse errors from Num come back
// through the catch below as text.
std::string DiskControl(Emulator& emulator, const std::string& line) {
    std::vector<std::string> t;
    {
        std::istringstream in(line);
        std::string w;
        while (in >> w) t.push_back(w);
    }
    try {
        // disk N VERB [B T L] [...]
        const std::uint32_t index = Num(t, 1, "adapter");
        AdapterModel* adapter = emulator.Adapter(static_cast<int>(index));
        if (adapter == nullptr) return "error no adapter " + std::to_string(index);
        if (t.size() < 3) return "error missing disk command";
        const std::string& verb = t[2];
        // "list" needs no address and shows missing and failing drives, missing taking precedence.
        if (verb == "list") {
            std::string out = "ok";
            for (const DiskConfig& d : adapter->Config().disks) {
                out += " " + Address(d);
                if (d.model.missing) out += "(missing)";
                else if (d.model.failing) out += "(failing)";
            }
            return out;
        }
        const int bus = static_cast<int>(Num(t, 3, "bus")), target = static_cast<int>(Num(t, 4, "target")),
                  lun = static_cast<int>(Num(t, 5, "lun"));
        const DiskConfig* shown = FindDeviceAt(adapter->Config(), bus, target, lun);
        if (shown == nullptr) return "error no device at " + t[3] + ":" + t[4] + ":" + t[5];
        const std::uint32_t id = DeviceId(*shown);
        // "reads" answers before anything changes, so it does not call NotifyChanged.
        if (verb == "reads") return "ok " + std::to_string(adapter->DriveReads()[id]);
        DiskConfig* d = FindDeviceAt(adapter->MutableConfig(), bus, target, lun);
        std::string answer = "ok";
        // A drive on a shared bus is one drive: what happens to it, each
        // partner sees and announces (SyncSharedDrives copies the entry).
        const std::vector<DriveSeen> seen = SameDrive(emulator, *adapter, bus, target, lun);
        // Only this adapter's entry counts the error; the partner's entry takes the new count from
        // SyncSharedDrives, but each adapter raises event 13 itself. Sub-code 2 sends 23.
        if (verb == "smart") {
            // An informational exception: the error count grows and the
            // adapter announces it (sub-code 0, the failure threshold).
            const std::uint32_t sub = t.size() > 6 ? Num(t, 6, "sub-code") : 0;
            if (sub > 4) return "error bad sub-code: " + t[6];
            ++d->model.smartErrors;
            for (const DriveSeen& v : seen) v.adapter->RaiseEventCode(13, {0, DeviceId(*v.disk), 21 + sub});
            answer = "ok " + std::to_string(d->model.smartErrors);
        } else if (verb == "grown") {
            // The range checks match the wire limits and the 4096-entry limit of the configuration
            // parser, so a saved state can be read back.
            DiskDefect defect{Num(t, 6, "cylinder"), Num(t, 7, "head"), Num(t, 8, "sector")};
            if (defect.cylinder > 0xFFFFFF || defect.head > 0xFF) return "error defect out of range";
            if (d->model.grownDefects.size() >= 4096) return "error defect list full";
            d->model.grownDefects.push_back(defect);
            for (const DriveSeen& v : seen) v.adapter->RaiseEventCode(5, {DeviceId(*v.disk)});
            answer = "ok " + std::to_string(d->model.grownDefects.size());
        } else if (verb == "dead") {
            unsigned n = 0;
            // The reply sums the partitions newly killed on both adapters.
            for (const DriveSeen& v : seen) n += KillPartitions(*v.adapter, *v.disk);
            answer = "ok " + std::to_string(n);
        } else if (verb == "fail") {
            // Both entries are set failing directly here and each kills its own partitions; the
            // reply is plain "ok".
            for (const DriveSeen& v : seen) {
                v.disk->model.failing = true;
                v.adapter->RaiseEventCode(5, {DeviceId(*v.disk)});
                KillPartitions(*v.adapter, *v.disk);
            }
        } else if (verb == "remove") {
            // "remove" and "restore" answer "ok" whatever count PullDrive or ReturnDrive returns.
            PullDrive(emulator, *adapter, *d);
        } else if (verb == "restore") {
            ReturnDrive(emulator, *adapter, *d, true);
        } else {
            return "error unknown disk command: " + verb;
        }
        // Reached only after a verb succeeded; every error returns earlier, before any change, so
        // no change is announced for it.
        emulator.NotifyChanged();
        return answer;
    } catch (const DiskControlError& e) {
        return "error " + e.text;
    }
}

}  // namespace vyxemu
