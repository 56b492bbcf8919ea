// Two clustered adapters sharing bus 2, driven with vyxcli: a drive on the
// shared bus is one drive. A volume made through one adapter occupies its
// extent for the other, whose volume on the same drive lands clear of it;
// a drive pulled through either adapter is gone for both.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>
#include <sys/stat.h>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

const char* kPair = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296}],
  "containers": []},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}]})";

class SharedDriveCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(kPair, true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    std::string On(int adapter, const std::string& commands) {
        return vyxclitest::OnClusterAdapter(emu.root(), adapter, commands);
    }
    // The extents {start, size} the saved state gives adapter a's containers.
    std::vector<std::pair<uint64_t, uint64_t>> Extents(int a) {
        std::vector<std::pair<uint64_t, uint64_t>> out;
        const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()));
        for (const nlohmann::json& c : state["adapters"][a]["containers"])
            for (const nlohmann::json& m : c["members"])
                out.emplace_back(m["start"].get<uint64_t>(), m["size"].get<uint64_t>());
        return out;
    }
    EmulatorFixture emu;
};

TEST_F(SharedDriveCli, AVolumeThroughOneAdapterIsNotBuiltOverThroughTheOther) {
    for (int first : {0, 1}) {
        SCOPED_TRACE("first through vyx" + std::to_string(first));
        const int second = 1 - first;
        const std::string drive = first == 0 ? "(2,0,0)" : "(2,1,0)";
        std::string out = On(first, "container create volume (" + drive + ",64M)");
        ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
        out = On(second, "container create volume (" + drive + ",64M)\ncontainer list");
        ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
        const auto a = Extents(first), b = Extents(second);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        const auto& x = a.back();
        const auto& y = b.back();
        EXPECT_TRUE(x.first + x.second <= y.first || y.first + y.second <= x.first)
            << "vyx" << first << " " << x.first << "+" << x.second << ", vyx" << second << " " << y.first << "+"
            << y.second;
    }
}

TEST_F(SharedDriveCli, ADrivePulledThroughEitherAdapterIsGoneForBoth) {
    struct Row {
        const char* pull;
        const char* back;
    };
    for (const Row& row : {Row{"disk 1 remove 2 1 0", "disk 0 restore 2 1 0"}, Row{"disk 0 remove 2 1 0", "disk 1 restore 2 1 0"}}) {
        SCOPED_TRACE(row.pull);
        ASSERT_EQ(emu.ctl(row.pull), "ok");
        for (int a : {0, 1}) {
            const std::string out = On(a, "disk list");
            EXPECT_EQ(out.find("2:01:0"), std::string::npos) << a << "\n" << out;
            EXPECT_NE(out.find("2:00:0"), std::string::npos) << a << "\n" << out;
        }
        ASSERT_EQ(emu.ctl(row.back), "ok");
        for (int a : {0, 1}) {
            const std::string out = On(a, "disk list");
            EXPECT_NE(out.find("2:01:0"), std::string::npos) << a << "\n" << out;
        }
    }
}

}  // namespace

namespace {

// A drive of a disk set the partner owns is reserved to the partner: its
// space is shown as the partner's (unconfigured, not free) and a creation
// there is refused with a text that says why, changing nothing; the owner
// still sees it free and may use it.
TEST_F(SharedDriveCli, ADriveInThePartnersDiskSetIsThePartnersSpace) {
    std::string out = On(0, "disk_set create /label=DS1 (2,1,0)");
    ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    const std::string stateBefore = Slurp(emu.statePath());

    out = On(1, "disk show space");
    EXPECT_NE(out.find("  2:01:0     Unconfig  64.0KB:3.99GB\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  2:00:0     Free      64.0KB:3.99GB\n"), std::string::npos) << out;
    const char* const kRefused = "Command Error: <The partner controller owns the disk set.>";
    for (const char* create : {"container create volume ((2,1,0),64M)", "container create volume ((2,1,0))"}) {
        SCOPED_TRACE(create);
        out = On(1, create);
        EXPECT_NE(out.find(kRefused), std::string::npos) << out;
    }
    EXPECT_EQ(Slurp(emu.statePath()), stateBefore);

    out = On(0, "disk show space\ncontainer create volume ((2,1,0),64M)");
    EXPECT_NE(out.find("  2:01:0     Free      64.0KB:3.99GB\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
}

}  // namespace

namespace {

// A drive of a disk set nobody owns is the set's: both partners show its
// space unconfigured (not free) and the drive unowned, and refuse a
// creation there with a text that says why, changing nothing; once a
// partner takes the set, its space is that partner's to use.
TEST_F(SharedDriveCli, ADriveInADiskSetNobodyOwnsIsTheSets) {
    std::string out = On(0, "disk_set create /label=DS1 (2,1,0)");
    ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex("\n(0x[0-9a-f]+ 0x[0-9a-f]+)\n"))) << out;
    const std::string ids = m[1].str();
    out = On(0, "disk_set releaseownership " + ids);
    ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    const std::string stateBefore = Slurp(emu.statePath());

    const char* const kRefused = "Command Error: <This controller does not own the disk set.>";
    for (int a : {0, 1}) {
        SCOPED_TRACE("vyx" + std::to_string(a));
        out = On(a, "disk show space\ndisk list");
        EXPECT_NE(out.find("  2:01:0     Unconfig  64.0KB:3.99GB\n"), std::string::npos) << out;
        EXPECT_NE(out.find("  2:00:0     Free      64.0KB:3.99GB\n"), std::string::npos) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("\n2:01:0 +Disk .* Unowned +YES"))) << out;
        for (const char* create : {"container create volume ((2,1,0),64M)", "container create volume ((2,1,0))"}) {
            SCOPED_TRACE(create);
            out = On(a, create);
            EXPECT_NE(out.find(kRefused), std::string::npos) << out;
        }
    }
    EXPECT_EQ(Slurp(emu.statePath()), stateBefore);

    out = On(1, "disk_set takeownership " + ids + "\ndisk show space\ncontainer create volume ((2,1,0),64M)");
    EXPECT_NE(out.find("  2:01:0     Free      64.0KB:3.99GB\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
}

}  // namespace
