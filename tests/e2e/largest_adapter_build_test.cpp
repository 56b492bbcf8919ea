// The largest adapter (1280 drives: 10 buses of 16 targets of 8 LUNs, the
// benches' layout) built with vyxcli's own commands, one command file in
// one run, from no container at all: containers of every kind at high
// slices (buses 8 and 9) and across the buses, promoted volumes, a RAID-10
// and more mirrors made while every job slot is taken, up to 64 containers
// and 255 partitions. Then the 65th container and the partition past the
// table's 256 are refused with their true texts and change nothing (the
// saved state and the request log say so), every mirror gets its create
// job once slots free, and the container listing, the space listing and the
// agent's tables (under snmpd) agree row for row.
#include "drive_layout.h"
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

constexpr int kDrives = vyxtest::kLargestDrives;

// A drive by its index in the layout, as the commands write it.
std::string Drive(int d) {
    const vyxtest::LayoutDrive at = vyxtest::DriveAt(d);
    return "(" + std::to_string(at.bus) + "," + std::to_string(at.target) + "," + std::to_string(at.lun) + ")";
}
// As the listings write it: B:TT:L.
std::string Listed(int d) {
    const vyxtest::LayoutDrive at = vyxtest::DriveAt(d);
    char s[48];
    std::snprintf(s, sizeof s, "%d:%02d:%d", at.bus, at.target, at.lun);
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

// The listing's extents (drive, offset, size) by container: those listed
// under a container, and under a top-level container also those of its
// member containers.
std::multiset<std::string> ListedLinks(const std::string& listing, std::set<int>* numbers,
                                       std::multiset<std::string>* extents) {
    std::multiset<std::string> links;
    const std::regex row(R"(^(  )?( ?\d+)\*? +(?:Volume|Stripe|Mirror|RAID-5|RAID-10) )");
    const std::regex extent(R"((\d:\d\d:\d) +([0-9.]+[KMGT]?B): *([0-9.]+[KMGT]?B) *$)");
    int top = -1, member = -1;
    size_t at = 0;
    while (at < listing.size()) {
        size_t nl = listing.find('\n', at);
        if (nl == std::string::npos) nl = listing.size();
        const std::string line = listing.substr(at, nl - at);
        at = nl + 1;
        std::smatch m;
        if (std::regex_search(line, m, row)) {
            const int n = std::stoi(m[2]);
            numbers->insert(n);
            if (m[1].matched) member = n;
            else top = n, member = -1;
        }
        if (std::regex_search(line, m, extent)) {
            const std::string e = m[1].str() + " " + m[2].str() + ":" + m[3].str();
            extents->insert(e);
            links.insert(std::to_string(top) + " " + e);
            if (member >= 0) links.insert(std::to_string(member) + " " + e);
        }
    }
    return links;
}

// One column of a walk: row -> value.
std::map<int, std::string> Column(const std::string& walk, const std::string& table, int column) {
    std::map<int, std::string> cells;
    const std::regex cell(std::regex_replace(Oid(table), std::regex("\\."), "\\.") + "\\.1\\." + std::to_string(column) +
                          "\\.([0-9]+) = [A-Za-z0-9]+: (.*)");
    for (std::sregex_iterator it(walk.begin(), walk.end(), cell), end; it != end; ++it)
        cells[std::stoi((*it)[1])] = (*it)[2].str();
    return cells;
}

TEST_F(LargestAdapterBuild, ByCommandsOnlyToItsLimitsWhichRefuseOneMoreAndAgreeEverywhere) {
    keepState = true;
    ASSERT_NO_FATAL_FAILURE(Prepare(vyxtest::LayoutConfig(kDrives)));
    // Jobs move only when the test says; twelve of them take the slots but
    // one, which the RAID-5's scrub takes: every mirror made after it waits.
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    for (int i = 0; i < 12; ++i) ASSERT_EQ(emu.ctl("job 0 start 400 total 1000"), "ok " + std::to_string(i + 1));

    // 24 containers the host addresses (0-23) and 40 at hidden numbers
    // (24-63): 64 containers, 255 partitions.
    Drives d;
    std::vector<std::string> file;
    auto many = [&](const std::string& command, int extents, bool devices) {
        std::string line = command + " " + d.Space();
        for (int i = 1; i < extents; ++i) line += " " + (devices ? d.Device() : d.Space());
        file.push_back(line);
    };
    // 0: a volume on the last slice (1279); 1: a stripe of 32 on bus 9.
    file.push_back("container create volume " + d.Space());
    many("container create stripe", 32, true);
    // 2: a volume of 32 extents on buses 9 and 8, promoted: 32 volumes at
    // hidden numbers.
    many("container create volume", 32, false);
    file.push_back("container promote 2");
    // 3: a RAID-5 of 16 (its scrub takes the last job slot).
    many("container create raid5", 16, true);
    // 4: a RAID-10 of 2 pairs across buses 0 to 3, its mirrors at hidden
    // numbers: made while every slot is taken.
    file.push_back("clitest create /raid10 (" + Drive(5) + ",64M) (" + Drive(133) + ",64M) (" + Drive(261) + ",64M) (" +
                   Drive(389) + ",64M)");
    // 5: a mirror, and 6: a multilevel mirror, made while every slot is
    // taken.
    file.push_back("container create volume " + d.Space());
    file.push_back("container create mirror 5 " + d.Device());
    file.push_back("container create volume " + d.Space());
    file.push_back("container create volume " + d.Space());
    file.push_back("container create mvolume 6 7");
    file.push_back("container create mmirror 6 " + d.Device() + " " + d.Device());
    // 7: a volume of 4 promoted; 8-23: three stripes of 32, eleven volumes
    // of 2 and two of 1.
    many("container create volume", 4, false);
    file.push_back("container promote 7");
    for (int n = 8; n < 24; ++n) {
        if (n < 11) many("container create stripe", 32, true);
        else many("container create volume", n < 22 ? 2 : 1, false);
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
    // Every slot taken, and the 5 mirrors made meanwhile wait for theirs.
    EXPECT_EQ(LiveJobs(), 13u) << emu.ctl("job 0 list");
    EXPECT_EQ(Waiting(), 5u);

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
    for (int round = 0; round < 10 && LiveJobs() > 0; ++round) {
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
    std::set<int> listedNumbers;
    std::multiset<std::string> listedExtents;
    const std::multiset<std::string> listedLinks = ListedLinks(containers, &listedNumbers, &listedExtents);
    std::set<int> all;
    for (int n = 0; n < 64; ++n) all.insert(n);
    EXPECT_EQ(listedNumbers, all) << containers;
    // The partitions on drives: all 256 but the 40 that name containers.
    EXPECT_EQ(listedExtents.size(), 216u) << containers;
    EXPECT_EQ(listedExtents.count(Listed(kDrives - 1) + " 64.0KB:64.0MB"), 1u) << containers.substr(0, 3000);
    // The space listing's used rows are the same extents.
    std::multiset<std::string> used;
    const std::regex usedRow(R"((\d:\d\d:\d) +Container +([0-9.]+[KMGT]?B): *([0-9.]+[KMGT]?B))");
    for (std::sregex_iterator it(space.begin(), space.end(), usedRow), end; it != end; ++it)
        used.insert((*it)[1].str() + " " + (*it)[2].str() + ":" + (*it)[3].str());
    EXPECT_EQ(used, listedExtents);

    // The agent, started on the adapter as it is now.
    agent->Start();
    ASSERT_TRUE(WaitFor([&] { return snmpd.Get(Oid(".2.0")).output.find("INTEGER: 1") != std::string::npos; }, 60000))
        << agent->Output();
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("aps_initialize: complete") != std::string::npos; }, 60000))
        << agent->Output();
    ASSERT_TRUE(WaitFor([&] { return snmpd.Get(Oid(".3.1.6.1")).output.find("INTEGER: 3") != std::string::npos; }, 60000));
    const std::string table = WalkTable(4), devices = snmpd.BulkWalk(Oid(".5")).output, walk = WalkTable(6);
    const std::map<int, std::string> number = Column(table, ".4", 3);
    std::set<int> served;
    for (const auto& [row, n] : number) served.insert(std::stoi(n));
    EXPECT_EQ(served, listedNumbers) << table.substr(0, 4000);
    const auto bus = Column(devices, ".5", 3), target = Column(devices, ".5", 4), lun = Column(devices, ".5", 5);
    EXPECT_EQ(bus.size(), static_cast<size_t>(kDrives));
    const auto container = Column(walk, ".6", 3), device = Column(walk, ".6", 4), size = Column(walk, ".6", 7),
               start = Column(walk, ".6", 5);
    std::multiset<std::string> servedLinks;
    for (const auto& [row, ordinal] : container) {
        const int dev = std::stoi(device.at(row));
        char addr[48];
        std::snprintf(addr, sizeof addr, "%s:%02d:%s", bus.at(dev).c_str(), std::stoi(target.at(dev)), lun.at(dev).c_str());
        EXPECT_EQ(size.at(row), "67108864") << row;
        EXPECT_EQ(start.at(row), "65536") << row;
        servedLinks.insert(number.at(std::stoi(ordinal)) + " " + addr + " 64.0KB:64.0MB");
    }
    EXPECT_EQ(servedLinks, listedLinks);
    StopAgent();
}

}  // namespace
}  // namespace snmptest
