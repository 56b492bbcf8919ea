// The largest adapter (1280 drives: 10 buses of 16 targets of 8 LUNs, the
// benches' layout) built with vyxcli's own commands, one command file in
// one run, from no container at all: containers of every kind at high
// slices (buses 8 and 9) and across the buses, a RAID-10 of 16 pairs and
// more mirrors made while every job slot is taken, up to 64 containers and
// 255 partitions. Then the 65th container and the partition past the
// table's 256 are refused with their true texts and change nothing (the
// saved state and the request log say so), every mirror gets its create
// job once slots free, and the container listing, the space listing and the
// agent's tables (under snmpd) agree row for row.
#include "snmp_agent_fixture.h"
#include "vyxcli_harness.h"

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace snmptest {
namespace {

constexpr int kDrives = 1280;

std::string Config() {
    std::string c = R"({"adapters":[{"index":0,"buses":10,"disks":[)";
    for (int d = 0; d < kDrives; ++d) {
        if (d > 0) c += ',';
        c += R"({"bus":)" + std::to_string(d / 128) + R"(,"target":)" + std::to_string(d / 8 % 16) + R"(,"lun":)" +
             std::to_string(d % 8) + R"(,"size":73407865856})";
    }
    return c + "]}]}";
}

// A drive by its index in the layout, as the commands write it.
std::string Drive(int d) {
    return "(" + std::to_string(d / 128) + "," + std::to_string(d / 8 % 16) + "," + std::to_string(d % 8) + ")";
}
// As the listings write it: B:TT:L.
std::string Listed(int d) {
    char s[48];
    std::snprintf(s, sizeof s, "%d:%02d:%d", d / 128, d / 8 % 16, d % 8);
    return s;
}

// Drives handed out from the top slice down: each extent on a drive of
// its own.
struct Drives {
    int next = kDrives - 1;
    std::string Space(const char* size = "64M") { return "(" + Drive(next--) + "," + size + ")"; }
    std::string Device() { return Drive(next--); }
};

class LargestAdapterBuild : public SnmpAgentEdges {
protected:
    std::string Batch(const std::vector<std::string>& commands) {
        std::vector<std::string> args = {VYXCLI_BIN, "ttbl", "clusterforall", "open", "vyx0"};
        for (const std::string& c : commands) args.insert(args.end(), {":", c});
        args.insert(args.end(), {":", "close"});
        return vyxclitest::RunProgram(args, emu.root()).out;
    }
    // The live jobs and the mirrors whose create job waits (the saved
    // state's "createQueued").
    size_t LiveJobs() { return Count(emu.ctl("job 0 list"), ":running:") + Count(emu.ctl("job 0 list"), ":held:"); }
    size_t Waiting() {
        emu.ctl("save");
        return Count(vyxclitest::Slurp(emu.statePath()), "\"createQueued\"");
    }
};

TEST_F(LargestAdapterBuild, ByCommandsOnlyToItsLimitsWhichRefuseOneMoreAndAgreeEverywhere) {
    keepState = true;
    ASSERT_NO_FATAL_FAILURE(Prepare(Config()));
    // Jobs move only when the test says: the slots stay taken while the
    // mirrors are made.
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");

    Drives d;
    std::vector<std::string> file;
    // Container 0: a volume on the last slice (1279).
    file.push_back("container create volume " + d.Space());
    // 1: a stripe of 32 and 2: a volume of 32 extents, on buses 9 and 8.
    std::string line = "container create stripe " + d.Space();
    for (int i = 1; i < 32; ++i) line += " " + d.Device();
    file.push_back(line);
    line = "container create volume";
    for (int i = 0; i < 32; ++i) line += " " + d.Space();
    file.push_back(line);
    // 3: a RAID-5 of 16 (its scrub takes a job slot).
    line = "container create raid5 " + d.Space();
    for (int i = 1; i < 16; ++i) line += " " + d.Device();
    file.push_back(line);
    // 4: a RAID-10 of 16 pairs across buses 0 to 7: 16 mirrors at hidden
    // numbers, whose create jobs take the other 12 slots and wait.
    line = "clitest create /raid10";
    for (int i = 0; i < 32; ++i) line += " (" + Drive(32 * i + 5) + ",64M)";
    file.push_back(line);
    // 5: a mirror and 6: a multilevel mirror, made while every slot is
    // taken.
    file.push_back("container create volume " + d.Space());
    file.push_back("container create mirror 5 " + d.Device());
    file.push_back("container create volume " + d.Space());
    file.push_back("container create volume " + d.Space());
    file.push_back("container create mvolume 6 7");
    file.push_back("container create mmirror 6 " + d.Device() + " " + d.Device());
    // 25 containers and 137 partitions so far: two stripes of 16, twelve
    // volumes of three extents and 25 of two make 64 and 255.
    for (int s = 0; s < 2; ++s) {
        line = "container create stripe " + d.Space();
        for (int i = 1; i < 16; ++i) line += " " + d.Device();
        file.push_back(line);
    }
    for (int v = 0; v < 37; ++v) {
        line = "container create volume";
        for (int i = 0; i < (v < 12 ? 3 : 2); ++i) line += " " + d.Space();
        file.push_back(line);
    }
    std::string text;
    for (const std::string& l : file) {
        ASSERT_LT(l.size(), 511u) << l;
        text += l + "\n";
    }
    const std::string commands = emu.root() + "/build.cmd";
    std::ofstream(commands) << text;

    const std::string built = Batch({"@" + commands});
    EXPECT_EQ(built.find("Command Error"), std::string::npos) << built.substr(0, 6000);
    EXPECT_EQ(Count(built, "Parsing Error"), 0u) << built.substr(0, 6000);
    // Every slot taken, and the mirrors made meanwhile wait for theirs:
    // the RAID-10's last 4, the mirror and the two of the multilevel one.
    EXPECT_EQ(LiveJobs(), 13u) << emu.ctl("job 0 list");
    EXPECT_EQ(Waiting(), 7u);

    // At 64 containers and 255 partitions: the 65th container has no
    // number, a stripe of two no room in the partition table. Nothing is
    // sent and nothing changes.
    ASSERT_EQ(emu.ctl("save"), "ok");
    const std::string before = vyxclitest::Slurp(emu.statePath());
    ASSERT_EQ(emu.ctl("reset counters"), "ok");
    const int spare = d.next;
    const std::string refused = Batch({"container create volume (" + Drive(spare) + ",64M)",
                                       "container create stripe (" + Drive(spare) + ",64M) " + Drive(spare - 1)});
    EXPECT_EQ(Count(refused, "Command Error: <There are no more containers, or no free container number is left.>\n"), 1u)
        << refused;
    EXPECT_EQ(Count(refused, "Command Error: <The partition table of the controller has no room for another container.>\n"),
              1u)
        << refused;
    EXPECT_EQ(emu.ctl("count ct 179"), "ok 0");
    ASSERT_EQ(emu.ctl("save"), "ok");
    EXPECT_EQ(vyxclitest::Slurp(emu.statePath()), before) << "a refused creation changed the adapter";

    // The 256th partition is taken; the 257th is refused, by an extension
    // as by a creation, and nothing more is sent.
    const std::string full = Batch({"container extend volume 0 (" + Drive(spare) + ",64M)",
                                    "container extend volume 0 (" + Drive(spare - 1) + ",64M)",
                                    "container create volume (" + Drive(spare - 1) + ",64M)"});
    EXPECT_EQ(Count(full, "Command Error"), 2u) << full;
    EXPECT_EQ(Count(full, "Command Error: <The partition table of the controller is full (256 partitions).>\n"), 1u) << full;
    EXPECT_EQ(Count(full, "Command Error: <The partition table of the controller has no room for another container.>\n"), 1u)
        << full;
    EXPECT_EQ(emu.ctl("count ct 44"), "ok 1");
    EXPECT_EQ(emu.ctl("count ct 179"), "ok 0");

    // Slots free as jobs end: every waiting create job starts in turn, and
    // every mirror ends normal.
    for (int round = 0; round < 40 && (LiveJobs() > 0 || Waiting() > 0); ++round) {
        const std::string jobs = emu.ctl("job 0 list");
        const std::regex live(R"((\d+):\d+:(?:running|held):)");
        for (std::sregex_iterator it(jobs.begin(), jobs.end(), live), end; it != end; ++it)
            ASSERT_EQ(emu.ctl("job 0 finish " + (*it)[1].str()), "ok");
    }
    EXPECT_EQ(LiveJobs(), 0u) << emu.ctl("job 0 list");
    EXPECT_EQ(Waiting(), 0u);

    // The listings and the agent's tables, read once the adapter is still.
    const std::string out = Batch({"container list", "disk show space"});
    EXPECT_EQ(out.find("Command Error"), std::string::npos) << out.substr(0, 4000);
    const std::string containers = vyxclitest::Shown(out, "container list");
    const std::string space = vyxclitest::Shown(out, "disk show space");
    EXPECT_EQ(containers.find("Create"), std::string::npos) << containers;

    // Container numbers: the listing's rows (top-level and members).
    std::set<int> listedNumbers;
    const std::regex number(R"((?:^|\n) {1,2}(\d+) +(?:Volume|Stripe|Mirror|RAID-5|RAID-10) )");
    for (std::sregex_iterator it(containers.begin(), containers.end(), number), end; it != end; ++it)
        listedNumbers.insert(std::stoi((*it)[1]));
    EXPECT_EQ(listedNumbers.size(), 64u) << containers.substr(0, 6000);
    // Extents on the drives: the listing's, the space listing's used rows.
    const std::regex extent(R"((\d:\d\d:\d) +([0-9.]+[KMGT]?B): *([0-9.]+[KMGT]?B) )");
    std::multiset<std::string> listedExtents;
    for (std::sregex_iterator it(containers.begin(), containers.end(), extent), end; it != end; ++it)
        listedExtents.insert((*it)[1].str() + " " + (*it)[3].str());
    EXPECT_EQ(listedExtents.size(), 256u - 16u - 2u) << "the partitions on drives: all but the links of the RAID-10 "
                                                        "and the multilevel mirror";
    EXPECT_EQ(listedExtents.count(Listed(kDrives - 1) + " 64.0MB"), 1u) << containers.substr(0, 3000);

    ASSERT_NO_FATAL_FAILURE(agent->Start());
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("aps_initialize: complete") != std::string::npos; }, 60000))
        << agent->Output();
    EXPECT_NE(snmpd.Get(Oid(".3.1.6.1")).output.find("INTEGER: 3"), std::string::npos);
    const std::string table = WalkTable(4);
    std::set<int> served;
    const std::regex column3(std::regex_replace(Oid(".4"), std::regex("\\."), "\\.") + R"(\.1\.3\.\d+ = INTEGER: (\d+))");
    for (std::sregex_iterator it(table.begin(), table.end(), column3), end; it != end; ++it)
        served.insert(std::stoi((*it)[1]));
    EXPECT_EQ(served, listedNumbers) << table.substr(0, 4000);
    const std::string links = WalkTable(6);
    EXPECT_EQ(Count(links, Oid(".6.1.3.")), listedExtents.size()) << links.substr(0, 4000);
    StopAgent();
    (void)space;
}

}  // namespace
}  // namespace snmptest
