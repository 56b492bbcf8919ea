// An adapter at its drive limit: 1280 drives (10 buses of 16 targets of 8
// LUNs) with one volume, the layout the benches time. Slice numbers count
// the drives, so every number a reply carries in word 0 (a slice, a count)
// passes the values the exchange also uses as marks (198, 201): vyxcli
// lists every drive, every drive's space and the container, and the agent
// serves every drive with the adapter's true status.
#include "drive_layout.h"
#include "snmp_agent_fixture.h"
#include "vyxcli_harness.h"

#include <regex>
#include <set>
#include <string>

namespace snmptest {
namespace {

constexpr int kTargets = vyxtest::kLayoutTargets, kLuns = vyxtest::kLayoutLuns, kDrives = vyxtest::kLargestDrives;

// The bench's layout (bench/layout.sh, large_config 1).
std::string LargeConfig() {
    return vyxtest::LayoutConfig(kDrives, R"([{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]}])");
}

// The drive addresses (B:TT:L) at the start of the lines of one command's
// output.
std::set<std::string> Addresses(const std::string& shown) {
    std::set<std::string> seen;
    const std::regex row(R"((?:^|\n) *(\d):(\d\d):(\d) )");
    for (std::sregex_iterator it(shown.begin(), shown.end(), row), end; it != end; ++it)
        seen.insert((*it)[1].str() + ":" + (*it)[2].str() + ":" + (*it)[3].str());
    return seen;
}

size_t Lines(const std::string& text, const std::regex& line) {
    return static_cast<size_t>(std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()));
}

class LargeAdapter : public SnmpAgentEdges {};

// disk list, disk show space and container list, one batch: every drive has
// its row (the 202nd, slice 201, among them), and no command fails.
TEST_F(LargeAdapter, VyxcliListsEveryDriveAndContainer) {
    ASSERT_TRUE(emu.start(LargeConfig())) << emu.lastError();
    const vyxclitest::CliRun r =
        vyxclitest::RunBatch(emu.root(), "vyx0", {"disk list", "disk show space", "container list"});
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out.substr(0, 4000);

    const std::string list = vyxclitest::Shown(r.out, "disk list");
    const std::set<std::string> listed = Addresses(list);
    EXPECT_EQ(listed.size(), static_cast<size_t>(kDrives)) << list.substr(0, 2000);
    EXPECT_EQ(Lines(list, std::regex(R"(\n\d:\d\d:\d   Disk )")), static_cast<size_t>(kDrives));
    for (const char* drive : {"0:00:0", "1:09:0", "1:09:1", "9:15:7"}) EXPECT_TRUE(listed.count(drive)) << drive;

    const std::string space = vyxclitest::Shown(r.out, "disk show space");
    EXPECT_EQ(Addresses(space), listed) << space.substr(0, 2000);

    const std::string containers = vyxclitest::Shown(r.out, "container list");
    EXPECT_NE(containers.find(" 0    Volume "), std::string::npos) << containers;
    EXPECT_NE(containers.find("0:00:0"), std::string::npos) << containers;
}

// The agent's first reading and a reload serve every drive, with the
// adapter's status 3 (every drive read, none failed).
TEST_F(LargeAdapter, TheAgentServesEveryDrive) {
    ASSERT_NO_FATAL_FAILURE(StartAll(LargeConfig(), {}, "1"));
    for (int reading = 0; reading < 2; ++reading) {
        if (reading == 1) {
            const size_t reloads = Reloads();
            ASSERT_TRUE(AskForReload(0));
            // The request after the trap starts the reload and waits for it.
            (void)snmpd.Get(Oid(".2.0"));
            ASSERT_TRUE(WaitFor([&] { return Reloads() > reloads; }, 60000)) << agent->Output().substr(0, 4000);
        }
        EXPECT_NE(snmpd.Get(Oid(".3.1.6.1")).output.find("INTEGER: 3"), std::string::npos) << "reading " << reading;
        const std::string buses = snmpd.BulkWalk(Oid(".5.1.3")).output;
        EXPECT_EQ(Count(buses, Oid(".5.1.3.")), static_cast<size_t>(kDrives)) << "reading " << reading;
        EXPECT_EQ(Count(buses, "INTEGER: 9\n"), static_cast<size_t>(kTargets * kLuns)) << "reading " << reading;
        const std::string status = snmpd.BulkWalk(Oid(".5.1.13")).output;
        EXPECT_EQ(Count(status, "INTEGER: 3\n"), static_cast<size_t>(kDrives)) << "reading " << reading;
    }
    EXPECT_EQ(agent->Output().find("failed"), std::string::npos) << agent->Output().substr(0, 4000);
    StopAgent();
}

}  // namespace
}  // namespace snmptest
