// Slices are numbered over the drives present: after a drive leaves, every
// request naming a slice reaches the drive the slice reports give. A drive
// on a bus two cluster partners share is one drive: one partition table
// and one presence for both adapters. Disk-set changes that take
// containers into or out of an adapter's view, and a drive pulled after its
// partitions died, raise the container events an adapter raises. Container
// numbers stay below the adapter's configured slots.
#include "config.h"
#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include "ct_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace vyxct;
using emutest::CtRequest;
using emutest::Get;
using emutest::OpenClient;
using emutest::Raw;
using emutest::SendFib;
using vyxemu::Emulator;
using vyxemu::WireReply;

namespace {

// Adapter 0 and 1 share bus 2 (three drives); volume 5 of adapter 0 lies on
// 2:1:0. Each has a private drive of its own.
std::string Pair(const std::string& diskSets = "") {
    std::string doc = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x100", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":1,"lun":0,"size":4294967296},{"bus":2,"target":2,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "members": [{"disk": [2,1,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x101", 0], "buses": 3,
  "disks": [{"bus":1,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}])";
    if (!diskSets.empty()) doc += R"(, "diskSets": )" + diskSets;
    return doc + "}";
}

vyxemu::EmulatorConfig Parse(const std::string& doc) { return vyxemu::ParseConfig(nlohmann::json::parse(doc)); }

std::uint32_t Handle(unsigned bus, unsigned target, unsigned lun) { return DriveHandle(bus, target, lun); }

// Every adapter of an in-process emulator with a client and an event channel.
struct Adapters {
    explicit Adapters(const std::string& doc, int count = 2) : emu(Parse(doc)) {
        for (int a = 0; a < count; ++a) {
            client.push_back(OpenClient(emu, a));
            std::uint32_t channel = 0;
            WireReply r = emu.Handle(client[a], FSACTL_OPEN_GET_ADAPTER_FIB, Raw(&channel, 4));
            std::memcpy(&channel, r.bytes.data(), 4);
            channels.push_back(channel);
        }
    }
    _FIB Ct(int a, std::uint32_t command, std::uint32_t w0 = 0, std::uint32_t w1 = 0, std::uint32_t w2 = 0,
            const void* payload = nullptr, std::size_t length = 0) {
        return SendFib(emu, client[a], CtRequest(command, w0, w1, w2, 0, payload, length));
    }
    std::uint32_t Status(int a, std::uint32_t command, std::uint32_t w0 = 0, std::uint32_t w1 = 0, std::uint32_t w2 = 0,
                         const void* payload = nullptr, std::size_t length = 0) {
        return Get(Ct(a, command, w0, w1, w2, payload, length), VYX_CT_WORD0);
    }
    // The slice the adapter reports for a drive (-1: none).
    int SliceOf(int a, unsigned bus, unsigned target, unsigned lun) {
        return static_cast<int>(Status(a, CT_GET_SLICE_FROM_DEVT, Handle(bus, target, lun)));
    }
    std::uint32_t Slices(int a) { return Status(a, CT_GET_SLICE_COUNT); }
    // Partitions in the on-disk table of the drive, as the adapter reads it.
    std::uint32_t TableEntries(int a, unsigned bus, unsigned target, unsigned lun) {
        const int s = SliceOf(a, bus, target, lun);
        if (s < 0) return 0xFFFFFFFFu;
        const _FIB r = Ct(a, CT_READ_MBR, static_cast<std::uint32_t>(s));
        EXPECT_EQ(Get(r, VYX_CT_WORD0), static_cast<std::uint32_t>(CTS_READ_MBR_OK));
        return Get(r, VYX_CT_PAYLOAD + 4);
    }
    // A volume of one extent on the drive: start in sectors (0xFFFFFFFF
    // placed first-fit) and size in sectors. Answers the CT status.
    std::uint32_t Volume(int a, std::uint32_t number, unsigned bus, unsigned target, std::uint32_t start,
                         std::uint32_t sectors) {
        std::uint8_t p[VYX_CT_PAYLOAD_SIZE] = {};
        Set32(p, 0, CTT_VOLUME);
        Set32(p, 4, number);
        Set32(p, 28, 1);
        Set32(p, 36, static_cast<std::uint32_t>(SliceOf(a, bus, target, 0)));
        Set32(p, 40, start);
        Set32(p, 44, sectors);
        return Status(a, CT_CREATE_CONTAINER, 0, 0, 0, p, sizeof p);
    }
    // Event notifications queued on the adapter's channel: {code, first word}.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Events(int a) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const _FIB& fib : emutest::QueuedEvents(emu, client[a], channels[a]))
            if (FibDataWord(fib, 0) == 1) out.emplace_back(FibDataWord(fib, 2), FibDataWord(fib, 3));
        return out;
    }
    // The container events only (codes 3, 4, 15 and 16).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ContainerEvents(int a) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& e : Events(a))
            if (e.first == 3 || e.first == 4 || e.first == 15 || e.first == 16) out.push_back(e);
        return out;
    }
    // One cluster command; the cluster status.
    std::uint32_t Cluster(int a, std::uint32_t code, _FIB& fib) {
        return emutest::ClusterCommand(emu, client[a], code, fib);
    }
    // A disk-set command naming set 0x55 of creator 0x100.
    std::uint32_t SetCommand(int a, std::uint32_t code, std::uint64_t owner, std::uint32_t changeCount = 0,
                             std::uint32_t drive = 0) {
        _FIB fib{};
        std::uint8_t* p = fib.data + CLUSTER_PAYLOAD_OFFSET;
        const std::uint64_t number = 0x55, creator = 0x100;
        std::memcpy(p + ds::Number, &number, 8);
        std::memcpy(p + ds::Creator, &creator, 8);
        std::memcpy(p + ds::Owner, &owner, 8);
        Set32(p, ds::ChangeCount, changeCount);
        Set32(p, ds::Drive, drive);
        return Cluster(a, code, fib);
    }
    std::string Ctl(const std::string& line) { return emu.Control(line); }
    Emulator emu;
    std::vector<int> client;
    std::vector<std::uint32_t> channels;
};

using Events = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The drives of an adapter's containers, by number, members in order; a
// member container stands for its drives.
std::map<std::uint32_t, std::vector<std::string>> DrivesOf(const vyxemu::AdapterConfig& a) {
    std::map<std::uint32_t, std::vector<std::string>> out;
    auto name = [](const vyxemu::CtrMemberConfig& m) {
        return std::to_string(m.bus) + ":" + std::to_string(m.target) + ":" + std::to_string(m.lun);
    };
    for (const vyxemu::ContainerConfig& c : a.containers) {
        if (!c.configured) continue;
        for (const vyxemu::CtrMemberConfig& m : c.members) {
            if (!m.isContainer) {
                out[c.number].push_back(name(m));
                continue;
            }
            for (const vyxemu::ContainerConfig& inner : a.containers)
                if (inner.configured && inner.number == m.container)
                    for (const vyxemu::CtrMemberConfig& x : inner.members) out[c.number].push_back(name(x));
        }
    }
    return out;
}

// Every request that names a slice, each drive of the default adapter
// pulled in turn (first, middle, last; by the disk command and from its
// enclosure slot), and each remaining drive named first: the members and
// spares are on exactly the drives whose slices the requests named, as the
// library finds them (the slice of a drive handle).
TEST(SliceNumbering, EverySliceRequestReachesTheDriveTheReportsGive) {
    struct Drive {
        unsigned bus, target;
    };
    const std::vector<Drive> drives = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {2, 4}};
    struct Pull {
        const char* control;
        Drive drive;
    };
    const Pull pulls[] = {{"disk 0 remove 0 0 0", {0, 0}},      {"disk 0 remove 1 0 0", {1, 0}},
                          {"disk 0 remove 2 4 0", {2, 4}},      {"enclosure 0 0 slot 0 remove", {0, 0}},
                          {"enclosure 0 0 slot 2 remove", {0, 2}}};
    constexpr std::uint32_t kSectors = 131072;
    for (const Pull& pull : pulls) {
        std::vector<Drive> left;
        for (const Drive& d : drives)
            if (d.bus != pull.drive.bus || d.target != pull.drive.target) left.push_back(d);
        for (std::size_t turn = 0; turn < left.size(); ++turn) {
            const Drive d = left[turn], e = left[(turn + 1) % left.size()];
            SCOPED_TRACE(std::string(pull.control) + ", first drive " + std::to_string(d.bus) + ":" + std::to_string(d.target));
            Adapters a(R"({"adapters": [{"index": 0, "containers": []}]})", 1);
            ASSERT_EQ(a.Ctl(pull.control).rfind("ok", 0), 0u);
            const auto slice = [&](const Drive& x) { return static_cast<std::uint32_t>(a.SliceOf(0, x.bus, x.target, 0)); };
            const std::string dn = std::to_string(d.bus) + ":" + std::to_string(d.target) + ":0";
            const std::string en = std::to_string(e.bus) + ":" + std::to_string(e.target) + ":0";
            // 0: a volume grown onto the second drive (VOLUME_ADD).
            ASSERT_EQ(a.Volume(0, 0, d.bus, d.target, 0xFFFFFFFFu, kSectors), 131u);
            EXPECT_EQ(a.Status(0, CT_VOLUME_ADD, 0, slice(e), kSectors), 131u);
            // 1: a mirror made from free space on both drives.
            std::uint8_t p[VYX_CT_PAYLOAD_SIZE] = {};
            Set32(p, 0, CTT_MIRROR);
            Set32(p, 4, 1);
            Set32(p, 8, kSectors);
            Set32(p, 32, slice(d));
            Set32(p, 36, 0xFFFFFFFFu);
            Set32(p, 40, slice(e));
            Set32(p, 44, 0xFFFFFFFFu);
            EXPECT_EQ(a.Status(0, CT_CREATE_CONTAINER, 0, 0, 0, p, sizeof p), 293u);
            // 2: a volume mirrored onto the second drive (GEN_MIRROR).
            ASSERT_EQ(a.Volume(0, 2, d.bus, d.target, 0xFFFFFFFFu, kSectors), 131u);
            EXPECT_EQ(a.Status(0, CT_GEN_MIRROR, 2, slice(e)), 37u);
            // 5: a volume of volumes 3 and 4 whose halves are mirrored onto
            // the other drive of each (GEN_MIRROR2).
            ASSERT_EQ(a.Volume(0, 3, d.bus, d.target, 0xFFFFFFFFu, kSectors), 131u);
            ASSERT_EQ(a.Volume(0, 4, e.bus, e.target, 0xFFFFFFFFu, kSectors), 131u);
            std::uint8_t set[16] = {};
            Set32(set, 0, 2);
            Set32(set, 8, 3);
            Set32(set, 12, 4);
            ASSERT_EQ(a.Status(0, CT_CREATE_VOLUME_SET, 5, 0, 0, set, sizeof set), 7u);
            std::uint8_t m2[mirror2::SIZE] = {};
            Set16(m2, mirror2::Count, 2);
            Set32(m2, mirror2::Volume, 5);
            Set32(m2, mirror2::Slices, slice(e));
            Set32(m2, mirror2::Slices + 4, slice(d));
            EXPECT_EQ(a.Status(0, CT_GEN_MIRROR2, 0, 0, 0, m2, sizeof m2), 37u);
            // 6: a stripe of mirrors (RAID-10) over both drives, twice.
            std::uint8_t r10[VYX_CT_PAYLOAD_SIZE] = {};
            Set32(r10, 0, 10);
            Set32(r10, 4, 6);
            Set32(r10, 8, 2 * kSectors);
            Set32(r10, 12, 128);
            Set32(r10, 32, 2);
            for (std::uint32_t pair = 0; pair < 2; ++pair) {
                Set32(r10, 40 + 8 * pair, slice(d));
                Set32(r10, 44 + 8 * pair, 0xFFFFFFFFu);
                Set32(r10, 232 + 8 * pair, slice(e));
                Set32(r10, 236 + 8 * pair, 0xFFFFFFFFu);
            }
            EXPECT_EQ(a.Status(0, CT_CREATE_CONTAINER, 0, 0, 0, r10, sizeof r10), 297u);
            // The second drive as a global spare (ASSIGN_FAILOVER), listed
            // back by its slice (GET_FAILOVER_DATA).
            EXPECT_EQ(a.Status(0, 41 /* ASSIGN_FAILOVER */, 99, slice(e)), 82u);
            const _FIB spares = a.Ct(0, 43 /* GET_FAILOVER_DATA */, 99);
            EXPECT_EQ(Get(spares, VYX_CT_PAYLOAD), 1u);
            EXPECT_EQ(Get(spares, VYX_CT_PAYLOAD + 4), slice(e));

            const vyxemu::AdapterConfig c = a.emu.CurrentConfig().adapters[0];
            const std::map<std::uint32_t, std::vector<std::string>> got = DrivesOf(c);
            const std::map<std::uint32_t, std::vector<std::string>> want = {
                {0, {dn, en}}, {1, {dn, en}}, {2, {dn, en}}, {3, {dn, en}}, {4, {en, dn}},
                {5, {dn, en, en, dn}}, {6, {dn, en, dn, en}}};
            for (const auto& [number, members] : want) {
                auto it = got.find(number);
                ASSERT_NE(it, got.end()) << number;
                EXPECT_EQ(it->second, members) << number;
            }
            ASSERT_EQ(c.spares.global.size(), 1u);
            EXPECT_EQ(c.spares.global[0], (vyxemu::DiskAddress{static_cast<int>(e.bus), static_cast<int>(e.target), 0}));
        }
    }
}

// A drive of a disk set one partner owns is reserved to it: the other's
// creation there is refused and changes nothing; the owner's is kept.
TEST(SharedDrive, ACreationOnTheOwnersReservedDriveIsRefusedToThePartner) {
    Adapters a(Pair(R"([{"number": "0x55", "creator": "0x100", "owner": "0x100", "members": [[0, 2, 2, 0]]}])"));
    const vyxemu::EmulatorConfig before = a.emu.CurrentConfig();
    EXPECT_NE(a.Volume(1, 8, 2, 2, 0xFFFFFFFFu, 131072), 131u);
    EXPECT_TRUE(a.emu.CurrentConfig().adapters[1].containers.empty());
    EXPECT_EQ(vyxemu::ConfigToJson(a.emu.CurrentConfig()).dump(), vyxemu::ConfigToJson(before).dump());
    EXPECT_EQ(a.Volume(0, 8, 2, 2, 0xFFFFFFFFu, 131072), 131u);
}

// A volume made through one partner occupies its extent for the other: the
// drive's one table lists it on both, the same extent is refused to the
// other and a first-fit member lands clear of it.
TEST(SharedDrive, OnePartitionTableForBothPartners) {
    constexpr std::uint32_t kStart = 128, kSectors = 131072;  // 64 MiB from the first usable sector
    for (int first : {0, 1}) {
        SCOPED_TRACE("first volume through vyx" + std::to_string(first));
        const int other = 1 - first;
        Adapters a(Pair());
        ASSERT_EQ(a.TableEntries(0, 2, 2, 0), 0u);
        ASSERT_EQ(a.TableEntries(1, 2, 2, 0), 0u);
        ASSERT_EQ(a.Volume(first, 7, 2, 2, kStart, kSectors), 131u);
        EXPECT_EQ(a.TableEntries(first, 2, 2, 0), 1u);
        EXPECT_EQ(a.TableEntries(other, 2, 2, 0), 1u) << "the partner's table of the same drive";
        EXPECT_EQ(a.Volume(other, 8, 2, 2, kStart, kSectors), 281u) << "the extent is taken";
        EXPECT_EQ(a.Volume(other, 8, 2, 2, kStart + kSectors - 128, kSectors), 281u) << "overlapping its end";
        ASSERT_EQ(a.Volume(other, 8, 2, 2, 0xFFFFFFFFu, kSectors), 131u);
        EXPECT_EQ(a.TableEntries(first, 2, 2, 0), 2u);
        EXPECT_EQ(a.TableEntries(other, 2, 2, 0), 2u);
        const vyxemu::EmulatorConfig c = a.emu.CurrentConfig();
        const vyxemu::CtrMemberConfig& placed = c.adapters[static_cast<std::size_t>(other)].containers.back().members[0];
        EXPECT_GE(placed.start, (kStart + kSectors) * 512ull) << "placed clear of the partner's volume";
        // Each keeps describing only its own container.
        EXPECT_EQ(a.emu.Control("container " + std::to_string(first) + " list").find(" 8"), std::string::npos);
        // Saved and read back, the table is the same.
        Adapters again(vyxemu::ConfigToJson(c).dump());
        EXPECT_EQ(again.TableEntries(0, 2, 2, 0), 2u);
        EXPECT_EQ(again.TableEntries(1, 2, 2, 0), 2u);
    }
}

// Pulling a shared drive through either partner hides it from both, with
// the drive event on both and the container event where a container loses
// it; putting it back through either shows it to both again.
TEST(SharedDrive, OnePresenceForBothPartners) {
    struct Row {
        const char* pull;
        const char* back;
    };
    const Row rows[] = {
        {"disk 1 remove 2 1 0", "disk 0 restore 2 1 0"},
        {"disk 0 remove 2 1 0", "disk 1 restore 2 1 0"},
        {"disk 1 remove 2 1 0", "disk 1 restore 2 1 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.pull) + " / " + row.back);
        Adapters a(Pair());
        const std::uint32_t before0 = a.Slices(0), before1 = a.Slices(1);
        ASSERT_EQ(a.Ctl(row.pull), "ok");
        for (int x : {0, 1}) {
            EXPECT_NE(a.Ctl("disk " + std::to_string(x) + " list").find("2:1:0(missing)"), std::string::npos) << x;
            EXPECT_EQ(a.SliceOf(x, 2, 1, 0), -1) << x;
        }
        EXPECT_EQ(a.Slices(0), before0 - 1);
        EXPECT_EQ(a.Slices(1), before1 - 1);
        EXPECT_EQ(a.Events(0), (Events{{5, Handle(2, 1, 0)}, {4, 5}}));
        EXPECT_EQ(a.Events(1), (Events{{5, Handle(2, 1, 0)}}));
        // The state keeps one presence for the drive.
        const vyxemu::EmulatorConfig saved = vyxemu::ParseConfig(vyxemu::ConfigToJson(a.emu.CurrentConfig()));
        for (const vyxemu::AdapterConfig& ad : saved.adapters)
            for (const vyxemu::DiskConfig& d : ad.disks) {
                if (d.bus == 2 && d.target == 1) {
                    EXPECT_TRUE(d.model.missing) << ad.index;
                }
            }
        ASSERT_EQ(a.Ctl(row.back), "ok");
        for (int x : {0, 1}) {
            EXPECT_EQ(a.Ctl("disk " + std::to_string(x) + " list").find("missing"), std::string::npos) << x;
            EXPECT_GE(a.SliceOf(x, 2, 1, 0), 0) << x;
            EXPECT_EQ(a.Events(x), (Events{{5, Handle(2, 1, 0)}})) << x;
        }
    }
}

// A master block written on a shared drive is written on the one drive both
// partners see: whichever adapter writes it, the volume of adapter 0 on it
// loses its member (event 4 on adapter 0, saved), the partition is gone
// from the table both adapters read, both see the drive initialised, and
// both announce their changed configuration (event 3).
TEST(SharedDrive, AMasterBlockWrittenByEitherPartnerTakesTheVolumesMember) {
    for (int writer : {0, 1}) {
        SCOPED_TRACE("written through adapter " + std::to_string(writer));
        Adapters a(Pair());
        ASSERT_EQ(a.TableEntries(0, 2, 1, 0), 1u);
        ASSERT_EQ(a.TableEntries(1, 2, 1, 0), 1u);
        (void)a.Events(0);
        (void)a.Events(1);
        const int slice = a.SliceOf(writer, 2, 1, 0);
        ASSERT_GE(slice, 0);
        ASSERT_EQ(a.Status(writer, CT_WRITE_MBR, static_cast<std::uint32_t>(slice)), static_cast<std::uint32_t>(CTS_OK));
        EXPECT_EQ(a.ContainerEvents(0), (Events{{3, 0}, {4, 5}}));
        EXPECT_EQ(a.ContainerEvents(1), (Events{{3, 0}}));
        EXPECT_EQ(a.TableEntries(0, 2, 1, 0), 0u);
        EXPECT_EQ(a.TableEntries(1, 2, 1, 0), 0u);
        const vyxemu::EmulatorConfig saved = vyxemu::ParseConfig(vyxemu::ConfigToJson(a.emu.CurrentConfig()));
        const vyxemu::ContainerConfig* five = nullptr;
        for (const vyxemu::ContainerConfig& c : saved.adapters[0].containers)
            if (c.number == 5) five = &c;
        ASSERT_NE(five, nullptr);
        ASSERT_EQ(five->members.size(), 1u);
        EXPECT_TRUE(five->members[0].missing);
        for (const vyxemu::AdapterConfig& ad : saved.adapters) {
            for (const vyxemu::DiskConfig& d : ad.disks) {
                if (d.bus == 2 && d.target == 1) {
                    EXPECT_TRUE(d.model.initialized) << ad.index;
                }
            }
        }
    }
}

// A blank drive pushed into an empty slot of a shared bus joins the bus of
// both partners, whichever adapter's enclosure holds the slot; pulled
// again, it leaves both.
TEST(SharedDrive, ADrivePushedIntoASharedBusJoinsBothPartners) {
    const std::string slot = R"("enclosures": [{"address": [0, 6, 0], "slots": [{"device": [2, 3, 0], "inserts": 0, "status": "0x4000001"}]}],)";
    for (int through : {0, 1}) {
        SCOPED_TRACE("enclosure of adapter " + std::to_string(through));
        std::string doc = Pair();
        const std::string index = R"({"index": )" + std::to_string(through) + ",";
        doc.replace(doc.find(index), index.size(), index + " " + slot);
        Adapters a(doc);
        const std::uint32_t before0 = a.Slices(0), before1 = a.Slices(1);
        ASSERT_EQ(a.Ctl("enclosure " + std::to_string(through) + " 0 slot 0 insert 2097152"), "ok 1");
        for (int x : {0, 1}) {
            EXPECT_NE(a.Ctl("disk " + std::to_string(x) + " list").find(" 2:3:0"), std::string::npos) << x;
            EXPECT_GE(a.SliceOf(x, 2, 3, 0), 0) << x;
            EXPECT_EQ(a.ContainerEvents(x), (Events{{3, 0}})) << x;
        }
        EXPECT_EQ(a.Slices(0), before0 + 1);
        EXPECT_EQ(a.Slices(1), before1 + 1);
        // One drive: initialised and given a volume through one partner, it
        // holds the volume's partition for the other.
        a.Status(0, CT_WRITE_MBR, static_cast<std::uint32_t>(a.SliceOf(0, 2, 3, 0)));
        ASSERT_EQ(a.Volume(0, 9, 2, 3, 0xFFFFFFFFu, 2048), 131u);
        EXPECT_EQ(a.TableEntries(1, 2, 3, 0), 1u);
        ASSERT_EQ(a.Ctl("enclosure " + std::to_string(through) + " 0 slot 0 remove"), "ok 1");
        for (int x : {0, 1}) {
            EXPECT_NE(a.Ctl("disk " + std::to_string(x) + " list").find("2:3:0(missing)"), std::string::npos) << x;
        }
        // The state loads again, the drive kept for both.
        const vyxemu::EmulatorConfig saved = vyxemu::ParseConfig(vyxemu::ConfigToJson(a.emu.CurrentConfig()));
        for (const vyxemu::AdapterConfig& ad : saved.adapters) {
            bool found = false;
            for (const vyxemu::DiskConfig& d : ad.disks) found = found || (d.bus == 2 && d.target == 3);
            EXPECT_TRUE(found) << ad.index;
        }
    }
}

// A spare on a shared drive takes a failed member's place clear of the
// partner's partitions there: first-fit skips them, and a spare the
// partner fills is no spare.
TEST(SharedDrive, ASparesPartitionKeepsClearOfThePartners) {
    struct Row {
        std::uint32_t partnerSectors;  // adapter 1's volume on the shared spare 2:2:0, first-fit
        bool failover;
    };
    const Row rows[] = {{2097152, true}, {7340032, false}};  // 1 GiB, 3.5 GiB of the 4 GiB drive
    for (const Row& row : rows) {
        SCOPED_TRACE(row.partnerSectors);
        std::string doc = Pair();
        const std::string volume5 = R"("size": 1073741824}]}]},)";
        doc.replace(doc.find(volume5), volume5.size(),
                    R"("size": 1073741824}]}, {"number": 1, "type": "mirror", "members": [)"
                    R"({"disk": [0,0,0], "start": 0, "size": 1073741824}, {"disk": [2,0,0], "start": 0, "size": 1073741824}]}],)"
                    R"( "spares": {"global": [[2,2,0]]}},)");
        Adapters a(doc);
        ASSERT_EQ(a.Volume(1, 3, 2, 2, 0xFFFFFFFFu, row.partnerSectors), 131u);
        const std::string answer = a.Ctl("member 0 fail 1 0");
        if (!row.failover) {
            EXPECT_EQ(answer, "ok no spare");
            continue;
        }
        ASSERT_EQ(answer.rfind("ok rebuild ", 0), 0u) << answer;
        const vyxemu::EmulatorConfig c = a.emu.CurrentConfig();
        std::uint64_t partnerEnd = 0;
        for (const vyxemu::ContainerConfig& x : c.adapters[1].containers)
            if (x.number == 3) partnerEnd = x.members[0].start + x.members[0].size;
        ASSERT_NE(partnerEnd, 0u);
        for (const vyxemu::ContainerConfig& x : c.adapters[0].containers) {
            if (x.number != 1) continue;
            EXPECT_EQ(x.members[0].bus, 2);
            EXPECT_EQ(x.members[0].target, 2);
            EXPECT_GE(x.members[0].start, partnerEnd) << "placed clear of the partner's volume";
        }
        EXPECT_EQ(a.TableEntries(1, 2, 2, 0), 2u);
    }
}

// Other changes of a shared drive (failing, SMART count, grown defects) are
// the drive's, seen through both partners.
TEST(SharedDrive, DriveChangesAreSeenByBoth) {
    Adapters a(Pair());
    ASSERT_EQ(a.Ctl("disk 1 smart 2 1 0"), "ok 1");
    ASSERT_EQ(a.Ctl("disk 0 smart 2 1 0"), "ok 2");
    ASSERT_EQ(a.Ctl("disk 1 grown 2 1 0 10 1 7"), "ok 1");
    ASSERT_EQ(a.Ctl("disk 0 fail 2 1 0"), "ok");
    const vyxemu::EmulatorConfig c = a.emu.CurrentConfig();
    for (const vyxemu::AdapterConfig& ad : c.adapters)
        for (const vyxemu::DiskConfig& d : ad.disks) {
            if (d.bus != 2 || d.target != 1) continue;
            {
                EXPECT_EQ(d.model.smartErrors, 2u) << ad.index;
                EXPECT_EQ(d.model.grownDefects.size(), 1u) << ad.index;
                EXPECT_TRUE(d.model.failing) << ad.index;
            }
        }
    EXPECT_NE(a.Ctl("disk 1 list").find("2:1:0(failing)"), std::string::npos);
}

// A partner cannot put a drive that holds the other adapter's container
// into a set; a free drive it can.
TEST(SharedDrive, ADriveInUseIsNotFreeForAPartnersSet) {
    Adapters a(Pair());
    EXPECT_EQ(a.SetCommand(1, CL_CREATE, 0x101, 1, Handle(2, 1, 0)), static_cast<std::uint32_t>(CLS_REFUSED));
    EXPECT_EQ(a.emu.Control("container 0 list"), "ok 5");
    EXPECT_EQ(a.Events(0), Events{});
    EXPECT_EQ(a.SetCommand(1, CL_CREATE, 0x101, 1, Handle(2, 2, 0)), static_cast<std::uint32_t>(CLS_OK));
    EXPECT_EQ(a.SetCommand(1, CL_ADD_DRIVE, 0x101, 0, Handle(2, 1, 0)), static_cast<std::uint32_t>(CLS_REFUSED));
    EXPECT_EQ(a.SetCommand(1, CL_ADD_DRIVE, 0x101, 0, Handle(2, 0, 0)), static_cast<std::uint32_t>(CLS_OK));
    // The owner of the container may put its own drive in a set.
    Adapters b(Pair());
    EXPECT_EQ(b.SetCommand(0, CL_CREATE, 0x100, 1, Handle(2, 1, 0)), static_cast<std::uint32_t>(CLS_OK));
    EXPECT_EQ(b.emu.Control("container 0 list"), "ok 5");
}

// Disk-set changes that take containers into or out of an adapter's view
// raise a configuration change and container added / deleted there; the
// others raise no container event.
TEST(DiskSetEvents, ContainersEnteringOrLeavingTheViewAreAnnounced) {
    const std::string set = R"([{"number": "0x55", "creator": "0x100", "label": "S", "owner": "OWNER",
                                  "changeCount": 4, "members": [[0, 2, 1, 0]]}])";
    auto owned = [&](const std::string& owner) {
        std::string s = set;
        s.replace(s.find("OWNER"), 5, owner);
        return s;
    };
    struct Row {
        const char* what;
        std::string sets;
        int adapter;
        std::uint32_t code;
        std::uint64_t owner;
        std::uint32_t changeCount;
        Events on0, on1;
    };
    const Row rows[] = {
        {"the owner releases its set", owned("0x100"), 0, CL_RELEASE, 0x100, 5, {{3, 0}, {16, 5}}, {}},
        {"the partner takes an unowned set", owned("0"), 1, CL_TAKE, 0x101, 5, {}, {{3, 0}, {15, 5}}},
        {"an adapter forces the partner's set", owned("0x101"), 0, CL_FORCE, 0x100, 5, {{3, 0}, {15, 5}}, {}},
        {"the partner deletes its set", owned("0x101"), 1, CL_DELETE, 0x101, 0, {{3, 0}, {15, 5}}, {}},
        {"the owner deletes its set", owned("0x100"), 0, CL_DELETE, 0x100, 0, {}, {}},
        {"the partner releases its set", owned("0x101"), 1, CL_RELEASE, 0x101, 5, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Adapters a(Pair(row.sets));
        ASSERT_EQ(a.SetCommand(row.adapter, row.code, row.owner, row.changeCount), static_cast<std::uint32_t>(CLS_OK));
        EXPECT_EQ(a.ContainerEvents(0), row.on0);
        EXPECT_EQ(a.ContainerEvents(1), row.on1);
    }
}

// A drive whose partitions are dead already still changes its containers
// when it leaves the bus (dead -> missing): the container event is raised
// whichever way it is pulled.
TEST(PulledDrive, DeadPartitionsThatGoMissingAreAnnounced) {
    for (const char* pull : {"disk 0 remove 0 1 0", "enclosure 0 0 slot 1 remove"}) {
        SCOPED_TRACE(pull);
        Adapters a(R"({"adapters": [{"index": 0}]})", 1);
        ASSERT_EQ(a.Ctl("disk 0 dead 0 1 0"), "ok 1");
        EXPECT_EQ(a.Events(0), (Events{{4, 1}}));
        ASSERT_EQ(a.Ctl(pull).rfind("ok", 0), 0u);
        EXPECT_EQ(a.Events(0), (Events{{5, Handle(0, 1, 0)}, {4, 1}}));
    }
}

// Container numbers at or past the configured slots are refused (moving,
// creating, splitting) and hidden numbers are counted down from the last
// configured slot.
TEST(ContainerSlots, NumbersPastTheConfiguredSlotsAreRefused) {
    Adapters a(R"({"adapters": [{"index": 0, "controller": {"containerSlots": 32}}]})", 1);
    EXPECT_EQ(a.Status(0, CT_GET_CONTAINER_COUNT), 32u);
    struct Row {
        std::uint32_t to, status;
    };
    for (const Row& row : {Row{40, 61}, Row{32, 61}, Row{63, 61}, Row{31, 64}}) {
        EXPECT_EQ(a.Status(0, CT_MOVE_CONTAINER, 2, row.to), row.status) << row.to;
    }
    EXPECT_EQ(a.Ctl("container 0 list"), "ok 0 1 31");
    EXPECT_EQ(a.Volume(0, 32, 1, 0, 0xFFFFFFFFu, 131072), 282u);
    EXPECT_EQ(a.Volume(0, 40, 1, 0, 0xFFFFFFFFu, 131072), 282u);
    EXPECT_EQ(a.Status(0, 30 /* SPLIT */, 1, 33), 135u);
    // ADD_LEVEL moves container 0 to the highest free hidden number below
    // the slots, 31 being taken, and a volume of it takes number 0.
    EXPECT_EQ(a.Status(0, 98 /* ADD_LEVEL */, 0), 216u);
    EXPECT_EQ(a.Ctl("container 0 list"), "ok 30 1 31 0");
}

// Containers a take or force brings to an adapter get numbers below its
// configured slots: a number it uses or one past its slots is replaced by
// its first free one, and when none is free the take is refused before
// anything changes.
TEST(ContainerSlots, ContainersATakeBringsStayBelowTheSlots) {
    const std::string set = R"([{"number": "0x55", "creator": "0x100", "label": "S", "owner": "0x100",
                                  "changeCount": 4, "members": [[0, 2, 1, 0]]}])";
    const std::string c0 = R"({"number": 0, "type": "volume", "members": [{"disk": [1,0,0], "start": 0, "size": 1048576}]})";
    const std::string c1 = R"({"number": 1, "type": "volume", "members": [{"disk": [1,0,0], "start": 1048576, "size": 1048576}]})";
    const std::string c5 = R"({"number": 5, "type": "volume", "members": [{"disk": [1,0,0], "start": 0, "size": 1048576}]})";
    struct Row {
        std::string slots;       // adapter 1's containerSlots
        std::string containers;  // adapter 1's own containers on 1:0:0
        std::uint32_t status;
        const char* listed;      // adapter 1's configured containers afterwards
    };
    const Row rows[] = {
        {"8", c5, CLS_OK, "ok 5 0"},             // 5 is used: the first free number
        {"4", "", CLS_OK, "ok 0"},               // 5 is past the slots
        {"2", c0 + ", " + c1, CLS_REFUSED, "ok 0 1"},  // no number free
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("slots " + row.slots);
        std::string doc = Pair(set);
        const std::string none = R"("containers": []}],)";
        doc.replace(doc.find(none), none.size(),
                    R"("controller": {"containerSlots": )" + row.slots + R"(}, "containers": [)" + row.containers + "]}],");
        Adapters a(doc);
        const std::string before0 = a.Ctl("container 0 list");
        EXPECT_EQ(a.SetCommand(1, CL_FORCE, 0x101, 5), row.status);
        EXPECT_EQ(a.Ctl("container 1 list"), row.listed);
        if (row.status == CLS_REFUSED) {
            EXPECT_EQ(a.Ctl("container 0 list"), before0) << "nothing moved";
            EXPECT_EQ(a.SetCommand(1, CL_FORCE, 0x101, 5), static_cast<std::uint32_t>(CLS_REFUSED)) << "the change count kept";
        }
    }
}

}  // namespace
