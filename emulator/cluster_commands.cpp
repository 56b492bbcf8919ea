/*
 * Carries out the cluster commands one adapter receives: disk-set create, delete, drive add and
 * remove, take, force and release, attribute and attach changes, bringing containers back online,
 * and the queries that describe sets, drives, members and the cluster. HandleClusterCommand first
 * applies injected faults, passes requests from an adapter outside any cluster to
 * HandleClusterFib, and otherwise builds a Cmd holding the request, its payload, this adapter's
 * index and owner id, a read-only snapshot of the disk sets and a cluster view. Handlers look sets
 * up in the snapshot and reach the editable sets only through Cmd::edit. After a successful
 * change, the containers each adapter can use are compared before and after to raise configuration
 * events, and then the emulator is notified.
 */
#include "cluster_commands.h"

#include "cluster_model.h"
#include "ct_containers.h"
#include "emulator.h"
#include "vyx_ct_wire.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace vyxemu {

using namespace vyxct;

namespace {

// memcpy reads the eight bytes at any offset whatever their alignment, in host byte order.
std::uint64_t Get64(const std::uint8_t* p, std::size_t off) {
    std::uint64_t v;
    std::memcpy(&v, p + off, 8);
    return v;
}
void Set64(std::uint8_t* p, std::size_t off, std::uint64_t v) { std::memcpy(p + off, &v, 8); }

// The decoders in this file read the bus from bits 7 to 12 of a handle, the target from bits 0 to
// 3 and the lun from bits 4 to 6.
std::uint32_t DriveHandleOf(int bus, int target, int lun) {
    return DriveHandle(static_cast<unsigned>(bus), static_cast<unsigned>(target), static_cast<unsigned>(lun));
}

struct Cmd {
    FibRequest& r;
    std::uint8_t* p;  // payload
    // The adapter's index in the emulator; selfId is its owner id, compared with the owner field
    // of records and of sets.
    int self;
    std::uint64_t selfId;
    const ClusterSetup& sets;
    ClusterView view;
    // The same sets, to change: taken only on the way to a change (taking
    // them steps the configuration generation).
    ClusterSetup& edit() const { return r.emulator.Cluster(); }
};

// A set this adapter's view does not show is treated as missing, so commands naming it answer
// CLS_NO_SUCH.
const DiskSetConfig* FindSet(const Cmd& c, std::uint64_t number, std::uint64_t creator) {
    for (const DiskSetConfig& s : c.sets.diskSets)
        if (s.number == number && s.creator == creator && c.view.Sees(c.self, s)) return &s;
    return nullptr;
}

const DiskSetConfig* SetOfRequest(const Cmd& c) { return FindSet(c, Get64(c.p, ds::Number), Get64(c.p, ds::Creator)); }

// The set a changing command names, to change.
DiskSetConfig* SetToChange(Cmd& c) {
    // Indexes the editable sets by the found set's position in the snapshot, so both must hold the
    // same sets in the same order.
    const DiskSetConfig* s = SetOfRequest(c);
    return s == nullptr ? nullptr : &c.edit().diskSets[static_cast<std::size_t>(s - c.sets.diskSets.data())];
}

void WriteRecord(Cmd& c, const DiskSetConfig& s, std::uint8_t* out) {
    // Zeroing the whole record first leaves every field not written below, and the rest of a short
    // label, at zero; a 32-byte label fills its field with no terminator.
    std::memset(out, 0, ds::RECORD_SIZE);
    Set64(out, ds::Number, s.number);
    Set64(out, ds::Creator, s.creator);
    std::memcpy(out + ds::Label, s.label.data(), std::min<std::size_t>(s.label.size(), 32));
    Set32(out, ds::ChangeCount, s.changeCount);
    Set32(out, ds::State, c.view.ChannelState(s) | (s.attached ? static_cast<std::uint32_t>(ds::STATE_ATTACHED) : 0u));
    Set64(out, ds::Owner, s.owner);
    Set64(out, ds::Stamp, s.stamp);
    Set32(out, ds::Attributes, s.attributes);
    Set32(out, ds::MemberCount, static_cast<std::uint32_t>(s.members.size()));
}

// The drive a record names (the adapter's drive handle at byte 120), in
// canonical form; false when the adapter has no such disk.
bool DriveOfRecord(Cmd& c, DiskRef& out) {
    // Example: handle 0x2A5 gives bus (0x2A5 >> 7) & 0x3F = 5, target 0x2A5 & 0x0F = 5 and lun
    // (0x2A5 >> 4) & 7 = 2.
    const std::uint32_t handle = Get32(c.p, ds::Drive);
    return c.view.Canonical(c.self, static_cast<int>((handle >> 7) & 0x3F), static_cast<int>(handle & 0x0F),
                            static_cast<int>((handle >> 4) & 7), out);
}

// Whether the drive a record names holds a partition of one of the
// partner's containers: a drive in use is not free for a set.
bool DriveInUseByPartner(Cmd& c) {
    // The same decoding of the handle as DriveOfRecord, passed to PartnerUsesDrive.
    const std::uint32_t handle = Get32(c.p, ds::Drive);
    return PartnerUsesDrive(c.r.adapter.Config(), c.view, static_cast<int>((handle >> 7) & 0x3F),
                            static_cast<int>(handle & 0x0F), static_cast<int>((handle >> 4) & 7));
}

// Raises the disk-set event on this adapter and its partner.
void Announce(Cmd& c, std::uint32_t kind, const DiskSetConfig& s) {
    // The event carries the kind, then the number and the creator, each split into its low and
    // then its high 32 bits.
    const std::initializer_list<std::uint32_t> words = {
        kind, static_cast<std::uint32_t>(s.number), static_cast<std::uint32_t>(s.number >> 32),
        static_cast<std::uint32_t>(s.creator), static_cast<std::uint32_t>(s.creator >> 32)};
    c.r.adapter.RaiseEventCode(20, words);
    // PartnerOf gives a negative index when there is no partner; then only this adapter gets the
    // event.
    const int partner = c.view.PartnerOf(c.self);
    if (AdapterModel* a = partner >= 0 ? c.r.emulator.Adapter(partner) : nullptr) a->RaiseEventCode(20, words);
}

// The containers whose disks all lie in the set come to the new owner: it
// reads them from the disks. A number the owner uses already, or one past
// its configured slots, is replaced by its first free one. Without `apply`
// nothing changes: false when some container would find no free number
// below the owner's slots (the take is refused before anything moves).
bool MoveContainers(Cmd& c, const DiskSetConfig& s, bool apply) {
    const int partner = c.view.PartnerOf(c.self);
    AdapterModel* from = partner >= 0 ? c.r.emulator.Adapter(partner) : nullptr;
    // With no partner or an empty set nothing can move, which counts as success.
    if (from == nullptr || s.members.empty()) return true;
    AdapterConfig& source = from->MutableConfig();
    AdapterConfig& target = c.r.adapter.MutableConfig();
    const std::uint32_t slots = ContainerSlots(target);
    // A member that is itself a container, or a disk the view cannot put in canonical form, never
    // counts as in the set.
    auto inSet = [&](int adapter, const CtrMemberConfig& m, DiskRef& canonical) {
        if (m.isContainer || !c.view.Canonical(adapter, m.bus, m.target, m.lun, canonical)) return false;
        return std::find(s.members.begin(), s.members.end(), canonical) != s.members.end();
    };
    std::set<std::uint32_t> used;
    for (const ContainerConfig& t : target.containers) used.insert(t.number);
    std::vector<ContainerConfig> kept, arriving;
    for (ContainerConfig& ctr : source.containers) {
        // Snapshot containers and containers without members always stay with the partner.
        bool all = !ctr.members.empty() && ctr.type != "snapshot";
        for (const CtrMemberConfig& m : ctr.members) {
            DiskRef canonical;
            if (!inSet(source.index, m, canonical)) all = false;
        }
        if (!all) {
            kept.push_back(ctr);
            continue;
        }
        ContainerConfig moved = ctr;
        // Every member is known to be in the set here, so inSet fills canonical; LocalName then
        // rewrites only the bus to this adapter's name for it, keeping target and lun.
        for (CtrMemberConfig& m : moved.members) {
            DiskRef canonical;
            inSet(source.index, m, canonical);
            c.view.LocalName(c.self, canonical, m.bus);
        }
        // Example: with 4 slots and numbers 0, 1 and 3 in use, an arriving container 1 becomes 2
        // and gets a new uid from the original; with 0 to 3 all in use the whole move fails.
        if (used.count(moved.number) || moved.number >= slots) {
            std::uint32_t n = 0;
            while (n < slots && used.count(n)) ++n;
            if (n >= slots) return false;
            moved.number = n;
            moved.uid = ContainerUid(ctr);
        }
        // Arrivals join the used numbers so that two arriving containers never get the same
        // number.
        used.insert(moved.number);
        arriving.push_back(moved);
    }
    // Because a refusal returns before this point, a failed move leaves both adapters'
    // configurations as they were.
    if (!apply) return true;
    target.containers.insert(target.containers.end(), arriving.begin(), arriving.end());
    source.containers = std::move(kept);
    return true;
}

// The configured containers each adapter of the cluster can use, by
// adapter: what its container commands describe.
std::map<int, std::set<std::uint32_t>> ContainersInView(Emulator& emu, int self) {
    // A fresh view, so a call after the change reflects the new owners.
    const ClusterView view = emu.ClusterViewNow();
    std::map<int, std::set<std::uint32_t>> out;
    // Only adapters that exist get a key; a negative partner index is skipped.
    for (int index : {self, view.PartnerOf(self)}) {
        const AdapterModel* a = index >= 0 ? emu.Adapter(index) : nullptr;
        if (a == nullptr) continue;
        std::set<std::uint32_t>& numbers = out[index];
        for (const ContainerConfig& c : UsableContainers(a->Config(), view))
            if (c.configured) numbers.insert(c.number);
    }
    return out;
}

// A disk-set change that takes containers into or out of an adapter's view
// is a configuration change of that adapter: code 3, then code 15 for each
// container it now has and code 16 for each it no longer has.
void AnnounceContainersMoved(Emulator& emu, const std::map<int, std::set<std::uint32_t>>& before,
                             const std::map<int, std::set<std::uint32_t>>& after) {
    for (const auto& [index, now] : after) {
        auto was = before.find(index);
        // An adapter absent before is compared with an empty set, so all its containers count as
        // added.
        const std::set<std::uint32_t> none;
        const std::set<std::uint32_t>& then = was == before.end() ? none : was->second;
        std::vector<std::uint32_t> added, gone;
        for (std::uint32_t n : now)
            if (!then.count(n)) added.push_back(n);
        for (std::uint32_t n : then)
            if (!now.count(n)) gone.push_back(n);
        AdapterModel* a = emu.Adapter(index);
        // An adapter whose containers did not change raises no events at all.
        if (a == nullptr || (added.empty() && gone.empty())) continue;
        a->RaiseEventCode(3);
        for (std::uint32_t n : added) a->RaiseEventCode(15, {n});
        for (std::uint32_t n : gone) a->RaiseEventCode(16, {n});
    }
}

// A change must carry the set's change count + 1 and, unless the set is
// unowned, come from its owner.
bool Arbitrated(Cmd& c, const DiskSetConfig& s) { return Get32(c.p, ds::ChangeCount) == s.changeCount + 1; }

std::uint32_t Create(Cmd& c) {
    // Checks in order: no cluster gives CLS_FAILED; a zero number or a record owner other than
    // this adapter, or a number and creator already used, gives CLS_REFUSED; a full table gives
    // CLS_FAILED; an unknown drive gives CLS_NO_SUCH; a drive already in a set or used by the
    // partner gives CLS_REFUSED.
    if (c.view.ClusterOf(c.self) == nullptr) return CLS_FAILED;
    const std::uint64_t number = Get64(c.p, ds::Number), creator = Get64(c.p, ds::Creator);
    if (number == 0 || Get64(c.p, ds::Owner) != c.selfId) return CLS_REFUSED;
    for (const DiskSetConfig& s : c.sets.diskSets)
        if (s.number == number && s.creator == creator) return CLS_REFUSED;
    if (c.sets.diskSets.size() >= kMaxDiskSets) return CLS_FAILED;
    DiskRef drive;
    if (!DriveOfRecord(c, drive)) return CLS_NO_SUCH;
    if (c.view.SetOfDisk(drive) != nullptr || DriveInUseByPartner(c)) return CLS_REFUSED;
    DiskSetConfig s;
    s.number = number;
    s.creator = creator;
    // The 33rd byte stays zero, so the label ends even when all 32 bytes are used; otherwise it
    // stops at the first zero byte.
    char label[33] = {};
    std::memcpy(label, c.p + ds::Label, 32);
    s.label = label;
    // A record carrying change count 0 starts the set at 1.
    s.changeCount = std::max<std::uint32_t>(1, Get32(c.p, ds::ChangeCount));
    s.owner = c.selfId;
    s.stamp = Get64(c.p, ds::Stamp);
    s.attributes = Get32(c.p, ds::Attributes) & 3;
    s.members.push_back(drive);
    // Editing only after every check means a refused create leaves the configuration generation
    // untouched.
    c.edit().diskSets.push_back(s);
    Announce(c, DS_EVENT_CREATED, s);
    return CLS_OK;
}

std::uint32_t AddOrRemove(Cmd& c, bool add) {
    DiskSetConfig* s = SetToChange(c);
    if (s == nullptr) return CLS_NO_SUCH;
    // The set must be owned by this adapter and the record must name that owner.
    if (s->owner != c.selfId || Get64(c.p, ds::Owner) != s->owner) return CLS_OWNED;
    DiskRef drive;
    if (!DriveOfRecord(c, drive)) return CLS_NO_SUCH;
    auto it = std::find(s->members.begin(), s->members.end(), drive);
    if (add) {
        if (c.view.SetOfDisk(drive) != nullptr || DriveInUseByPartner(c)) return CLS_REFUSED;
        if (s->members.size() >= kMaxDiskSetMembers) return CLS_FAILED;
        s->members.push_back(drive);
    } else {
        // Removing a drive that is not a member answers CLS_NO_DISK_SET; removing the last member
        // leaves an empty set in place.
        if (it == s->members.end()) return CLS_NO_DISK_SET;
        s->members.erase(it);
    }
    Announce(c, add ? DS_EVENT_DRIVE_ADDED : DS_EVENT_DRIVE_REMOVED, *s);
    return CLS_OK;
}

std::uint32_t Delete(Cmd& c) {
    DiskSetConfig* s = SetToChange(c);
    if (s == nullptr) return CLS_NO_SUCH;
    if (s->owner != c.selfId || Get64(c.p, ds::Owner) != s->owner) return CLS_OWNED;
    // Copied before the erase, which invalidates s, because the event still needs the number and
    // creator.
    const DiskSetConfig gone = *s;
    std::vector<DiskSetConfig>& sets = c.edit().diskSets;
    sets.erase(sets.begin() + (s - sets.data()));
    Announce(c, DS_EVENT_DELETED, gone);
    return CLS_OK;
}

std::uint32_t Ownership(Cmd& c, std::uint32_t code) {
    DiskSetConfig* s = SetToChange(c);
    if (s == nullptr) return CLS_NO_SUCH;
    // All three codes first need the change count plus one.
    if (!Arbitrated(c, *s)) return CLS_OWNED;
    const std::uint64_t wanted = Get64(c.p, ds::Owner);
    const bool shared = c.view.ChannelState(*s) == ds::STATE_SHARED;
    switch (code) {
    case CL_TAKE:
        // Take needs the requester to name itself; a shared set that has any owner, this adapter
        // included, is refused.
        if (wanted != c.selfId || (shared && s->owner != 0)) return CLS_OWNED;
        break;
    case CL_FORCE:
        if (wanted != c.selfId) return CLS_OWNED;
        break;
    default:  // release: only the owner, naming itself
        if (s->owner != c.selfId || wanted != s->owner) return CLS_OWNED;
        break;
    }
    // Containers that would come to this adapter must find numbers below
    // its slots.
    if (code != CL_RELEASE && s->owner != c.selfId && !MoveContainers(c, *s, false)) return CLS_REFUSED;
    // Example: count 4 becomes 5, so the next change must carry 6.
    s->changeCount += 1;
    if (code == CL_RELEASE) {
        // Release clears the owner and detaches but leaves the containers where they are.
        s->owner = 0;
        s->attached = false;
        Announce(c, DS_EVENT_RELEASED, *s);
        return CLS_OK;
    }
    // Taking or forcing a set this adapter already owns keeps its attached state and only raises
    // the event.
    const bool moved = s->owner != c.selfId;
    s->owner = c.selfId;
    if (moved) {
        s->attached = false;
        // The result is not checked: the dry run above already showed every container finds a
        // number.
        MoveContainers(c, *s, true);
    }
    Announce(c, code == CL_TAKE ? DS_EVENT_TAKEN : DS_EVENT_FORCED, *s);
    return CLS_OK;
}

std::uint32_t SetAttributes(Cmd& c) {
    DiskSetConfig* s = SetToChange(c);
    if (s == nullptr) return CLS_NO_SUCH;
    // A private set may be changed by a non-owner, as long as the record names the current owner;
    // any other state needs this adapter to be the owner.
    const bool shared = c.view.ChannelState(*s) != ds::STATE_PRIVATE;
    if ((shared && s->owner != c.selfId) || Get64(c.p, ds::Owner) != s->owner) return CLS_OWNED;
    if (!Arbitrated(c, *s)) return CLS_OWNED;
    char label[33] = {};
    std::memcpy(label, c.p + ds::Label, 32);
    // A record without a label changes the attributes only.
    if (label[0] != '\0') s->label = label;
    // Only the two low attribute bits are kept.
    s->attributes = Get32(c.p, ds::Attributes) & 3;
    s->changeCount += 1;
    Announce(c, DS_EVENT_CHANGED, *s);
    return CLS_OK;
}

std::uint32_t Attach(Cmd& c, bool online) {
    DiskSetConfig* s = SetToChange(c);
    if (s == nullptr) return CLS_NO_SUCH;
    if (s->owner != c.selfId || Get64(c.p, ds::Owner) != s->owner) return CLS_OWNED;
    // Asking for the state the set already has succeeds without an event.
    if (s->attached == online) return CLS_OK;
    s->attached = online;
    Announce(c, online ? DS_EVENT_ATTACHED : DS_EVENT_DETACHED, *s);
    return CLS_OK;
}

// Command 19: the containers on the listed sets this adapter owns (every
// disk in one set) come back online. When one was offline the adapter asks
// the host to rescan it, which is how the host finds them again (a disk the
// host withdrew while they were offline included).
std::uint32_t ContainersOnline(Cmd& c) {
    // The count is capped at ONLINE_MAX, so the loop stays inside the number and creator arrays,
    // which sit side by side and are indexed alike.
    const std::uint32_t count = std::min<std::uint32_t>(Get32(c.p, dsx::OnlineCount), dsx::ONLINE_MAX);
    AdapterConfig& config = c.r.adapter.MutableConfig();
    std::vector<std::uint32_t> online;
    for (std::uint32_t i = 0; i < count; ++i) {
        const DiskSetConfig* s =
            FindSet(c, Get64(c.p, dsx::OnlineNumbers + 8 * i), Get64(c.p, dsx::OnlineCreators + 8 * i));
        // Unknown sets and sets this adapter does not own are skipped without an error.
        if (s == nullptr || s->owner != c.selfId) continue;
        for (ContainerConfig& ctr : config.containers) {
            if (!ctr.configured || !ctr.offline || ctr.members.empty()) continue;
            bool inSet = true;
            for (const CtrMemberConfig& m : ctr.members) {
                DiskRef disk;
                // A container comes online only when every member is a disk, in canonical form, of
                // this set.
                inSet = inSet && !m.isContainer && c.view.Canonical(c.self, m.bus, m.target, m.lun, disk) &&
                        std::find(s->members.begin(), s->members.end(), disk) != s->members.end();
            }
            if (!inSet) continue;
            ctr.offline = false;
            online.push_back(ctr.number);
        }
    }
    if (online.empty()) return CLS_OK;
    // The host's rescan finds the disks of those containers again, also one
    // it had withdrawn while the container was offline.
    for (std::uint32_t number : online) {
        auto& hd = config.hostDisks;
        // Deleted host-disk entries of those containers are dropped so the rescan finds the disks
        // again.
        hd.erase(std::remove_if(hd.begin(), hd.end(),
                                [&](const HostDiskConfig& h) { return h.container == number && h.deleted; }),
                 hd.end());
    }
    // One configuration-age step for the whole command, then event 4 for each container.
    ++config.configAge;
    for (std::uint32_t number : online) c.r.adapter.RaiseEventCode(4, {number});
    return CLS_RESCAN_NEEDED;
}

std::uint32_t Info(Cmd& c) {
    const DiskSetConfig* s = SetOfRequest(c);
    // The request area is cleared first, so an unknown set answers zeros with CLS_NO_SUCH.
    std::memset(c.p, 0, ds::INFO_REQUEST_SIZE);
    if (s == nullptr) return CLS_NO_SUCH;
    WriteRecord(c, *s, c.p);
    return CLS_OK;
}

std::uint32_t DriveInfo(Cmd& c) {
    // Handle and selector are read first because the answer overwrites the same payload.
    const std::uint32_t handle = Get32(c.p, ds::Drive), selector = Get32(c.p, ds::Selector);
    DiskRef drive;
    const bool known = DriveOfRecord(c, drive);
    std::memset(c.p, 0, ds::DRIVE_INFO_SIZE);
    Set32(c.p, ds::Drive, handle);
    Set32(c.p, ds::Selector, selector);
    Set32(c.p, ds::State, ds::STATE_PRIVATE);
    // An unknown drive answers the private state and channel kind 0.
    if (!known) return CLS_OK;
    // Channel kind 1 marks a drive on a bus the view reports shared, 2 any other.
    Set32(c.p, ds::ChannelKind, c.view.IsSharedBus(c.self, static_cast<int>((handle >> 7) & 0x3F)) ? 1 : 2);
    const DiskSetConfig* s = c.view.SetOfDisk(drive);
    if (s == nullptr) return CLS_OK;
    // WriteRecord clears the whole record, so the kind, handle and selector are saved and written
    // back after it.
    const std::uint32_t kind = Get32(c.p, ds::ChannelKind);
    WriteRecord(c, *s, c.p);
    Set32(c.p, ds::Drive, handle);
    Set32(c.p, ds::Selector, selector);
    Set32(c.p, ds::ChannelKind, kind);
    return CLS_OK;
}

std::uint32_t List(Cmd& c) {
    const std::uint32_t room = Get32(c.p, dsl::BufferLength);
    std::vector<const DiskSetConfig*> seen;
    for (const DiskSetConfig& s : c.sets.diskSets)
        if (c.view.Sees(c.self, s)) seen.push_back(&s);
    // The count is written even when the names go to the host buffer or that buffer is refused.
    const std::uint32_t count = static_cast<std::uint32_t>(seen.size());
    Set32(c.p, dsl::Count, count);
    std::memset(c.p + dsl::Numbers, 0, 256);
    if (count <= dsl::INLINE) {
        for (std::uint32_t i = 0; i < count; ++i) {
            Set64(c.p, dsl::Numbers + 8 * i, seen[i]->number);
            Set64(c.p, dsl::Creators + 8 * i, seen[i]->creator);
        }
        return CLS_OK;
    }
    // More than the record holds: into the host's buffer, which the driver
    // must have mapped for this block.
    std::vector<std::uint8_t>* buffer = c.r.hostBuffer;
    // Numbers fill the first 8 × count bytes and creators the next; example: 20 sets need 320
    // bytes, both in the stated room and in the buffer itself.
    if (buffer == nullptr || room < 16u * count || buffer->size() < 16u * count) return CLS_FAILED;
    for (std::uint32_t i = 0; i < count; ++i) {
        Set64(buffer->data(), 8 * i, seen[i]->number);
        Set64(buffer->data(), 8 * (count + i), seen[i]->creator);
    }
    return CLS_OK;
}

std::uint32_t Members(Cmd& c) {
    const DiskSetConfig* s = FindSet(c, Get64(c.p, dsm::Number), Get64(c.p, dsm::Creator));
    if (s == nullptr) return CLS_NO_SUCH;
    std::uint32_t n = 0;
    for (const DiskRef& r : s->members) {
        int bus;
        // Members this adapter has no local name for are skipped, and at most dsm::MAX handles are
        // written; the count is the number written.
        if (n >= dsm::MAX || !c.view.LocalName(c.self, r, bus)) continue;
        Set32(c.p, dsm::Handles + 4 * n++, DriveHandleOf(bus, r.target, r.lun));
    }
    Set32(c.p, dsm::Count, n);
    return CLS_OK;
}

std::uint32_t ClusterInfo(Cmd& c) {
    std::memset(c.p, 0, cli::SIZE);
    const int partner = c.view.PartnerOf(c.self);
    const AdapterConfig* other = c.view.Adapter(partner);
    const int buses = c.r.adapter.Config().buses;
    std::uint32_t mask = 0;
    // For each bus, up to min(buses, MAX_BUS_RECORDS), the shared pairs are searched with this
    // adapter's side chosen by its position in the cluster. Example: pair (0, 2) with this adapter
    // first maps bus 0 to 2 and sets bit 0 of the mask; an unmapped bus records 0xFFFFFFFF and
    // flag 0.
    for (int b = 0; b < buses && b < static_cast<int>(cli::MAX_BUS_RECORDS); ++b) {
        std::uint32_t mapped = 0xFFFFFFFFu;
        // The dispatch reaches this only for an adapter in a cluster, so cl is not null.
        const ClusterConfig* cl = c.view.ClusterOf(c.self);
        for (const auto& [busA, busB] : cl->shared) {
            const bool first = cl->adapters[0] == c.self;
            if ((first ? busA : busB) == b) mapped = static_cast<std::uint32_t>(first ? busB : busA);
        }
        if (mapped != 0xFFFFFFFFu) mask |= 1u << b;
        Set32(c.p, cli::BusRecords + 8 * b, mapped);
        Set32(c.p, cli::BusRecords + 8 * b + 4, mapped == 0xFFFFFFFFu ? 0 : 1);
    }
    Set32(c.p, cli::BusCount, static_cast<std::uint32_t>(std::min<int>(buses, cli::MAX_BUS_RECORDS)));
    Set32(c.p, cli::SharedMask, mask);
    if (other != nullptr) {
        Set64(c.p, cli::PartnerId, AdapterOwnerId(*other));
        // Example: self 3 and partner 2 give "vyx2" and "cluster2"; names are copied without their
        // terminator into the zeroed area.
        const std::string name = "vyx" + std::to_string(partner);
        std::memcpy(c.p + cli::Name16, name.c_str(), name.size());
        const std::string cluster = "cluster" + std::to_string(std::min(c.self, partner));
        std::memcpy(c.p + cli::Name51, cluster.c_str(), cluster.size());
    }
    return CLS_OK;
}

std::uint32_t Arbitrate(Cmd& c) {
    const std::uint32_t op = Get32(c.p, dsx::ArbOperation);
    // Arbitrate changes nothing: it accepts operations 1 to 3 and reports whether the named set is
    // visible.
    if (op < 1 || op > 3) return CLS_FAILED;
    return FindSet(c, Get64(c.p, dsx::ArbNumber), Get64(c.p, dsx::ArbCreator)) != nullptr ? CLS_OK : CLS_NO_SUCH;
}

}  // namespace

void HandleClusterCommand(FibRequest& r, _FIB& fib) {
    const std::uint32_t code = FibDataWord(fib, 0);
    Emulator& emu = r.emulator;
    emu.CountCluster(r.adapter.Index(), code);
    // Injected faults of one cluster command, of a single adapter too: a
    // failed or unanswered request and a refusal (word 0) are not carried
    // out; a status replaces the answer of a command that was; any other
    // word is set in its reply.
    FaultSet& faults = emu.Faults();
    int e = 0;
    // An errno fault ends the command at once: nothing runs and no answer word is set.
    if (faults.TakeErrno(FaultTarget::Cluster, code, r.adapter.Index(), e)) {
        r.errnoValue = e;
        return;
    }
    const std::vector<FaultRule> wordRules =
        faults.TakeRules(FaultTarget::Cluster, code, r.adapter.Index(), FaultAction::Word);
    // A word-0 rule with a non-zero value is a refusal: its value becomes the answer and the
    // command is not carried out.
    for (const FaultRule& rule : wordRules) {
        if (rule.word != 0 || rule.value == 0) continue;
        SetFibDataWord(fib, 0, rule.value);
        return;
    }
    const std::vector<FaultRule> answers =
        faults.TakeRules(FaultTarget::Cluster, code, r.adapter.Index(), FaultAction::Status);
    // Runs after the command: status rules overwrite word 0, then rules for other words set
    // theirs.
    auto injected = [&] {
        for (const FaultRule& rule : answers) SetFibDataWord(fib, 0, rule.value);
        for (const FaultRule& rule : wordRules)
            if (rule.word != 0) SetFibDataWord(fib, rule.word, rule.value);
    };
    ClusterView view = emu.ClusterViewNow();
    if (view.ClusterOf(r.adapter.Index()) == nullptr) {
        // A single adapter answers what the container queries ask and lists
        // no disk sets.
        if (code == CL_LIST_SETS) {
            // A single adapter reports zero sets with an empty numbers area.
            std::uint8_t* p = fib.data + CLUSTER_PAYLOAD_OFFSET;
            std::memset(p + dsl::Numbers, 0, 256);
            Set32(p, dsl::Count, 0);
            SetFibDataWord(fib, 0, CLS_OK);
        } else {
            HandleClusterFib(r, fib);
        }
        injected();
        return;
    }
    Cmd c{r, fib.data + CLUSTER_PAYLOAD_OFFSET, r.adapter.Index(), AdapterOwnerId(r.adapter.Config()),
          emu.ClusterNow(), view};
    std::uint32_t status = CLS_OK;
    bool changed = true;
    // Taken before the switch so AnnounceContainersMoved can compare with the view after the
    // change.
    const std::map<int, std::set<std::uint32_t>> before = ContainersInView(emu, c.self);
    switch (code) {
    case CL_RESCAN: changed = false; break;
    case CL_CREATE: status = Create(c); break;
    case CL_DELETE: status = Delete(c); break;
    case CL_ADD_DRIVE: status = AddOrRemove(c, true); break;
    case CL_REMOVE_DRIVE: status = AddOrRemove(c, false); break;
    case CL_TAKE:
    case CL_RELEASE:
    case CL_FORCE: status = Ownership(c, code); break;
    case CL_SET_INFO: status = Info(c); changed = false; break;
    case CL_DRIVE_INFO: status = DriveInfo(c); changed = false; break;
    case CL_LIST_SETS: status = List(c); changed = false; break;
    case CL_LIST_MEMBERS: status = Members(c); changed = false; break;
    case CL_SET_ATTRIBUTES: status = SetAttributes(c); break;
    case CL_ONLINE: status = Attach(c, true); break;
    case CL_OFFLINE: status = Attach(c, false); break;
    // Bringing containers online counts as a change only when some container actually came online.
    case CL_CONTAINERS_ONLINE: status = ContainersOnline(c); changed = status == CLS_RESCAN_NEEDED; break;
    case CL_HOST_INFO: changed = false; break;
    case CL_CLUSTER_INFO: status = ClusterInfo(c); changed = false; break;
    case CL_ARBITRATE: status = Arbitrate(c); changed = false; break;
    default: status = CLS_FAILED; changed = false; break;
    }
    SetFibDataWord(fib, 0, status);
    // Refused or failed changes raise no container events and no change notice.
    if (changed && (status == CLS_OK || status == CLS_RESCAN_NEEDED)) {
        AnnounceContainersMoved(emu, before, ContainersInView(emu, c.self));
        emu.NotifyChanged();
    }
    injected();
}

}  // namespace vyxemu
