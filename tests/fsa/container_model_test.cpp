// The emulator's container configuration: what it refuses, and a layout
// that survives the state file unchanged (starts placed on load included).
#include <string>

#include <gtest/gtest.h>

#include "config.h"
#include "emulator.h"
#include "vyx_wire.h"
#include "container_model.h"
#include "vyx_ct_wire.h"
#include "test_names.h"

#include <cstring>
#include <vector>

namespace {

using nlohmann::json;

// Returns a full emulator config: one adapter with one bus and two 1 GiB disks at targets 0 and 1.
// The argument is pasted in as raw text, so it must already be a JSON array of containers. Every
// member below names its disk as [bus, target, LUN], which gives [0,0,0] and [0,1,0].
std::string Adapter(const std::string& containers) {
    return R"({"adapters":[{"index":0,"buses":1,"disks":[{"bus":0,"target":0,"size":1073741824},
      {"bus":0,"target":1,"size":1073741824}],"containers":)" + containers + "}]}";
}

// One refused layout: the containers array, and a fragment that the parser's error message must
// contain.
struct Bad {
    const char* containers;
    // Matched as a substring of ConfigError::what(), not as the whole message. It also supplies
    // each instance's test name through the name generator below.
    const char* mentions;
};

class ContainerConfigRefused : public ::testing::TestWithParam<Bad> {};

// A row passes only if ParseConfig throws a ConfigError whose text holds the fragment. An accepted
// layout fails the test outright. Any other exception type escapes the catch and fails the test as
// well.
TEST_P(ContainerConfigRefused, NamesTheProblem) {
    const Bad& b = GetParam();
    try {
        vyxemu::ParseConfig(json::parse(Adapter(b.containers)));
        FAIL() << "accepted: " << b.containers;
    } catch (const vyxemu::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find(b.mentions), std::string::npos) << e.what();
    }
}

// Each row breaks one rule and otherwise stays valid. For example, the overlap row places 65536 to
// 196608 and 131072 to 262144 on the same disk, so the two ranges share 64 KiB. The uid
// 0x100000000 is 2^32, one past what 32 bits hold. Home 40 is refused because volume 40 already
// has that number. A second snapshot of source 0 is refused even with a different backing.
INSTANTIATE_TEST_SUITE_P(
    Table, ContainerConfigRefused,
    ::testing::Values(
        Bad{R"([{"number":64,"type":"volume","members":[{"disk":[0,0,0],"size":65536}]}])", "below 64"},
        Bad{R"([{"number":1,"type":"raid6","members":[{"disk":[0,0,0],"size":65536}]}])", "one of volume"},
        Bad{R"([{"number":1,"type":"mirror","members":[{"disk":[0,0,0],"size":65536}]}])", "mirror needs 2"},
        Bad{R"([{"number":1,"type":"raid5","members":[{"disk":[0,0,0],"size":65536},{"disk":[0,1,0],"size":65536}]}])", "at least 3"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,9,0],"size":65536}]}])", "no such disk"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,0,0],"size":1000}]}])", "64 KiB"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,0,0],"start":0,"size":2147483648}]}])", "larger than the disk"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":131072}]},
               {"number":2,"type":"volume","members":[{"disk":[0,0,0],"start":131072,"size":131072}]}])", "overlap"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,0,0],"size":65536}]},
               {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":65536}]}])", "used twice"},
        Bad{R"([{"number":3,"type":"volume","members":[{"container":7}]}])", "no configured container 7"},
        Bad{R"([{"number":5,"type":"snapshot","source":1,"backing":5}])", "source and backing"},
        Bad{R"([{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":65536}]},
               {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":65536}]},
               {"number":5,"type":"snapshot","source":0,"backing":1,"home":23}])", "a hidden number"},
        Bad{R"([{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":65536}]},
               {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":65536}]},
               {"number":40,"type":"volume","members":[{"disk":[0,1,0],"size":65536}]},
               {"number":5,"type":"snapshot","source":0,"backing":1,"home":40}])", "used twice"},
        Bad{R"([{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":65536}]},
               {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":65536}]},
               {"number":2,"type":"volume","members":[{"disk":[0,1,0],"size":65536}]},
               {"number":5,"type":"snapshot","source":0,"backing":1},
               {"number":6,"type":"snapshot","source":0,"backing":2}])", "already the source"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,0,0],"container":2}]}])", "either a disk or a container"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,0,0],"size":65536}],"colour":"red"}])", "unknown key"},
        Bad{R"([{"number":1,"type":"volume","members":[{"disk":[0,0,0],"size":"64K"}]}])", "not a 64-bit number"},
        Bad{R"([{"number":1,"type":"volume","uid":"0x100000000","members":[{"disk":[0,0,0],"size":65536}]}])", "out of range"}),
                         vyxtest::FieldName(&Bad::mentions));

// Checks that parsing places the members' missing starts, and that the result reaches ConfigToJson
// and comes back equal. Every field is compared, including the name, the dead member,
// configured=false and the created date.
TEST(ContainerConfigState, ALayoutSurvivesTheStateFile) {
    const std::string text = Adapter(R"([
      {"number":0,"type":"mirror","name":"m0","members":[{"disk":[0,0,0],"size":1048576},{"disk":[0,1,0],"size":1048576}]},
      {"number":1,"type":"mirror","members":[{"disk":[0,0,0],"size":1048576},{"disk":[0,1,0],"size":1048576,"dead":true}]},
      {"number":2,"type":"stripe","chunk":32768,"members":[{"container":0},{"container":1}]},
      {"number":3,"type":"volume","configured":false,"created":[2020,2,29,1,2,3],"members":[{"disk":[0,0,0],"size":65536}]}])");
    // No member here gives a start, so every offset checked below is one the parser chose.
    vyxemu::EmulatorConfig first = vyxemu::ParseConfig(json::parse(text));
    const auto& c = first.adapters[0].containers;
    ASSERT_EQ(c.size(), 4u);
    // Starts were placed one after the other on each disk.
    EXPECT_EQ(c[0].members[0].start, 65536u);
    // Disk 0:0 holds members of containers 0, 1 and 3 in file order. Container 2 is a stripe of
    // containers and takes no disk space. So container 1 starts right after container 0's 1 MiB,
    // and container 3 after two such extents: 65536 + 2 * 1048576.
    EXPECT_EQ(c[1].members[0].start, 65536u + 1048576u);
    EXPECT_EQ(c[3].members[0].start, 65536u + 2 * 1048576u);
    // The saved JSON carries the placed starts, so the reparse does not have to recompute them to
    // compare equal.
    vyxemu::EmulatorConfig again = vyxemu::ParseConfig(vyxemu::ConfigToJson(first));
    EXPECT_TRUE(again == first);
    // The default adapter keeps its three containers through a round trip.
    vyxemu::EmulatorConfig defaults = vyxemu::DefaultConfig();
    EXPECT_EQ(defaults.adapters[0].containers.size(), 3u);
    EXPECT_TRUE(vyxemu::ParseConfig(vyxemu::ConfigToJson(defaults)) == defaults);
}

// A snapshot's source keeps its data at a hidden number: chosen from the top
// on load when the file names none, kept in the state file, and never
// given to another container.
TEST(ContainerConfigState, ASnapshotKeepsItsSourcesHomeThroughTheStateFile) {
    // Container 5 names no home, while container 6 names home 40 and backingWas 9. Container 63 is
    // an ordinary volume, which pushes the top-down choice below it. Container 3 comes after the
    // snapshots, so the test can show that a later entry does not disturb the chosen home.
    const std::string text = Adapter(R"([
      {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1048576}]},
      {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":1048576}]},
      {"number":2,"type":"volume","members":[{"disk":[0,1,0],"size":1048576}]},
      {"number":63,"type":"volume","members":[{"disk":[0,0,0],"size":1048576}]},
      {"number":5,"type":"snapshot","source":0,"backing":1},
      {"number":6,"type":"snapshot","source":2,"backing":3,"home":40,"backingWas":9},
      {"number":3,"type":"volume","members":[{"disk":[0,0,0],"size":1048576}]}])");
    vyxemu::EmulatorConfig first = vyxemu::ParseConfig(json::parse(text));
    const auto& c = first.adapters[0].containers;
    // Index 4 is the fifth entry in file order, number 5; the vector keeps file order, not number
    // order.
    EXPECT_EQ(c[4].home, 62u);  // 63 is a container's
    // Without a backingWas in the file, BackingWas gives the snapshot's own backing, 1. Container
    // 6 reports the 9 it was given.
    EXPECT_EQ(vyxemu::BackingWas(c[4]), 1u);
    EXPECT_EQ(c[5].home, 40u);
    EXPECT_EQ(vyxemu::BackingWas(c[5]), 9u);
    // A home counts as a used number, so 62 is taken, while the free 61 just below it is not.
    EXPECT_TRUE(vyxemu::ContainerNumberUsed(c, 62));
    EXPECT_FALSE(vyxemu::ContainerNumberUsed(c, 61));
    const json saved = vyxemu::ConfigToJson(first);
    // The chosen home is written out, so a reload keeps 62 instead of choosing again.
    EXPECT_EQ(saved["adapters"][0]["containers"][4]["home"], 62);
    EXPECT_TRUE(vyxemu::ParseConfig(saved) == first);
}

// The descriptions of a pair: the snapshotted source at its own number
// names its home, itself, the backing and the snapshot; the home describes
// the data. Without the source (its disks another adapter's) neither side
// is described.
TEST(ContainerConfigState, ASnapshotPairIsDescribedOnlyWhenBothContainersAreHeld) {
    const std::string text = Adapter(R"([
      {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1048576}]},
      {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":1048576}]},
      {"number":5,"type":"snapshot","source":0,"backing":1}])");
    vyxemu::EmulatorConfig config = vyxemu::ParseConfig(json::parse(text));
    vyxemu::AdapterConfig& a = config.adapters[0];
    {
        // The first model lives in its own scope so the second can be built from the same adapter
        // after the erase.
        const vyxemu::ContainerModel model(a);
        const auto* source = model.Find(0);
        ASSERT_NE(source, nullptr);
        // The source, number 0, is described as kind 5. Its record holds its home (63, which is
        // free in this layout), its own number, backing 1 and snapshot 5.
        EXPECT_EQ(source->kind, 5u);
        EXPECT_EQ(vyxct::Get32(source->bytes.data(), vyxct::cttype::snapsource::Data), 63u);
        EXPECT_EQ(vyxct::Get32(source->bytes.data(), vyxct::cttype::snapsource::Self), 0u);
        EXPECT_EQ(vyxct::Get32(source->bytes.data(), vyxct::cttype::snapsource::Backing), 1u);
        EXPECT_EQ(vyxct::Get32(source->bytes.data(), vyxct::cttype::snapsource::Snapshot), 5u);
        ASSERT_NE(model.Find(63), nullptr);
        // The home is described as kind 1, the same kind that plain volume 1 gets below. It has
        // the source's size, and Config(63, true) maps it back to config entry 0.
        EXPECT_EQ(model.Find(63)->kind, 1u);
        EXPECT_EQ(model.SizeSectors(63), model.SizeSectors(0));
        ASSERT_NE(model.Config(63, true), nullptr);
        EXPECT_EQ(model.Config(63, true)->number, 0u);
        const auto* snap = model.Find(5);
        ASSERT_NE(snap, nullptr);
        // The snapshot is kind 6, with its data at backing 1 and its partner at source 0.
        EXPECT_EQ(snap->kind, 6u);
        EXPECT_EQ(vyxct::Get32(snap->bytes.data(), vyxct::cttype::snapshot::Data), 1u);
        EXPECT_EQ(vyxct::Get32(snap->bytes.data(), vyxct::cttype::snapshot::Partner), 0u);
    }
    // Removing entry 0 drops the source but leaves backing 1 and snapshot 5 in the config.
    a.containers.erase(a.containers.begin());  // as a partner's view leaves it
    const vyxemu::ContainerModel model(a);
    // With the source gone, the source, its home and the snapshot all go undescribed. The backing
    // is still described as an ordinary kind-1 container.
    EXPECT_EQ(model.Find(0), nullptr);
    EXPECT_EQ(model.Find(5), nullptr);
    EXPECT_EQ(model.Find(63), nullptr);
    ASSERT_NE(model.Find(1), nullptr);
    EXPECT_EQ(model.Find(1)->kind, 1u);
}

// Container 1 of the default config is reported as a host disk that was never configured as one,
// and a delete-disk request then marks it deleted.
TEST(ContainerHostDisk, AConfiguredContainerHasAnImpliedHostDiskThatCanBeDeleted) {
    vyxemu::Emulator emu(vyxemu::DefaultConfig());
    const int client = emu.NewClient(0);
    std::vector<std::uint8_t> flags(4, 0);
    ASSERT_EQ(emu.Handle(client, VYX_WIRE_OPEN, flags).result, 0);
    // Looks a host disk up by container number only: bus, target, LUN and instance are all -1. The
    // call itself must succeed even for an unknown container; whether one exists shows in Valid.
    auto query = [&](std::int32_t n) {
        _UNIX_QUERY_DISK q;
        std::memset(&q, 0, sizeof q);
        q.ContainerNumber = n;
        q.Bus = q.Target = q.Lun = q.Instance = -1;
        std::vector<std::uint8_t> arg(sizeof q);
        std::memcpy(arg.data(), &q, sizeof q);
        vyxemu::WireReply r = emu.Handle(client, FSACTL_QUERY_DISK, arg);
        EXPECT_EQ(r.result, 0);
        // Copies the reply back over q, on the assumption that the reply bytes are at least sizeof
        // q long.
        std::memcpy(&q, r.bytes.data(), sizeof q);
        return q;
    };
    _UNIX_QUERY_DISK q = query(1);
    EXPECT_EQ(q.Valid, 1);
    EXPECT_EQ(q.Instance, 0);
    EXPECT_EQ(q.Target, 1);
    EXPECT_STREQ(q.DiskDeviceName, "c0t1d0");
    // A missing container still answers with result 0, only with Valid cleared.
    EXPECT_EQ(query(5).Valid, 0) << "no container 5";

    VYX_WIRE_DELETE_DISK del{0, 1, 0};
    std::vector<std::uint8_t> arg(sizeof del);
    std::memcpy(arg.data(), &del, sizeof del);
    EXPECT_EQ(emu.Handle(client, FSACTL_DELETE_DISK, arg).result, 0);
    // After the delete, the same query still answers, with Deleted set and Valid cleared, rather
    // than the disk simply vanishing.
    q = query(1);
    EXPECT_EQ(q.Deleted, 1);
    EXPECT_EQ(q.Valid, 0);
}

}  // namespace
