// The agent (under net-snmp's snmpd, its traps to snmptrapd) and a vyxcli
// session at its prompt, both with their time of day stepped back a minute,
// back an hour, or forward an hour while they run (the clock shift preload;
// the host's clock is never moved); then a mirror drive is pulled in the
// emulator. The MIB (the adapter's status, the device rows), the traps and
// vyxcli's listing follow within the usual time, as without a step: no
// wait of either program measures its interval on the time of day.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "snmp_harness.h"
#include "emulator_fixture.h"
#include "vyxcli_harness.h"

using namespace snmptest;

namespace {

std::string Oid(const std::string& tail) { return std::string(kBase) + tail; }

// Six drives, a mirror on (0,0,0) and (1,0,0); (1,0,0) is pulled.
const char* const kConfig = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592},
    {"bus":1,"target":1,"lun":0,"size":8589934592},{"bus":1,"target":2,"lun":0,"size":8589934592}],
  "containers":[{"number":0,"type":"mirror","members":[{"disk":[0,0,0],"size":268435456},
                                                       {"disk":[1,0,0],"size":268435456}]}]}]})";
const char* const kPull = "disk 0 remove 1 0 0";

// Everything below follows an event within a second or two on an idle
// host; a step back kept it from following for the length of the step
// (a minute at least). The bounds leave a loaded host room.
constexpr int kFollowMs = 15000;
constexpr int kStartMs = 30000;

struct StepRow {
    const char* name;
    long long seconds;  // negative: back
};

// The drives `disk list` shows, as "B:T:L".
std::set<std::string> ListedDrives(const std::string& out) {
    std::set<std::string> drives;
    static const std::regex row("^(\\d+):(\\d+):(\\d+) +Disk .*$");
    std::istringstream in(out);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, row))
            drives.insert(std::to_string(std::stoi(m[1].str())) + ":" + std::to_string(std::stoi(m[2].str())) + ":" +
                          std::to_string(std::stoi(m[3].str())));
    return drives;
}

std::string Show(const std::set<std::string>& drives) {
    std::string s;
    for (const std::string& d : drives) s += d + " ";
    return s;
}

class ClockStepE2e : public ::testing::TestWithParam<StepRow> {
protected:
    std::string ShiftFile() const { return dir.path() + "/clock-shift"; }
    // Writes the step whole (a rename), as the preload reads it.
    void Step(long long seconds) {
        WriteFile(ShiftFile() + ".new", std::to_string(seconds) + "\n");
        ASSERT_EQ(std::rename((ShiftFile() + ".new").c_str(), ShiftFile().c_str()), 0);
    }
    // Whether the program pid reads its clock with the step in effect.
    bool Stepped(pid_t pid, long long seconds) const {
        const std::string seen = Slurp(ShiftFile() + ".seen." + std::to_string(pid));
        return seen.rfind(std::to_string(seconds) + " ", 0) == 0;
    }
    std::map<std::string, std::string> Preload() const {
        return {{"LD_PRELOAD", CLOCK_SHIFT_PRELOAD_BIN}, {"VYX_TEST_CLOCK_SHIFT_FILE", ShiftFile()}};
    }

    // The adapter's status and the number of device rows, as a manager
    // reads them (-1: not read).
    int AdapterStatus() {
        const CommandResult r = snmpd->Get(Oid(".3.1.6.1"));
        const size_t at = r.output.find("INTEGER: ");
        return at == std::string::npos ? -1 : std::atoi(r.output.c_str() + at + 9);
    }
    int DeviceRows() {
        const CommandResult r = snmpd->Walk(Oid(".5.1.2"));
        if (r.status != 0) return -1;
        int rows = 0;
        for (size_t at = r.output.find(" = INTEGER: "); at != std::string::npos;
             at = r.output.find(" = INTEGER: ", at + 1))
            ++rows;
        return rows;
    }
    std::string AgentOutput() const { return Slurp(dir.path() + "/agent.out"); }
    // What vyxcli lists now.
    std::set<std::string> CliDrives(std::string* out) {
        return cli.Command("disk list", out, kFollowMs) ? ListedDrives(*out) : std::set<std::string>{};
    }

    TempDir dir;
    EmulatorFixture emu;
    Snmptrapd trapd{dir};
    std::unique_ptr<Snmpd> snmpd;
    Process agent;
    vyxclitest::PromptSession cli;
};

}  // namespace

TEST_P(ClockStepE2e, APulledDriveReachesTheMibTheTrapsAndTheListingAfterTheClockSteps) {
    const StepRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Step(0));
    ASSERT_TRUE(emu.start(kConfig)) << emu.lastError();
    ASSERT_TRUE(trapd.Start()) << Slurp(dir.path() + "/snmptrapd.out");
    snmpd = std::make_unique<Snmpd>(dir, trapd.port());
    ASSERT_TRUE(snmpd->Start()) << Slurp(dir.path() + "/snmpd.out");
    WriteAgentFilesAt(emu.root(), snmpd->smuxPort());
    mkdir((emu.root() + "/tmp").c_str(), 0755);
    std::map<std::string, std::string> env = Preload();
    env["VYX_ROOT"] = emu.root();
    agent.Start({VYXSNMPD_BIN, "-v"}, env, dir.path() + "/agent.out");
    ASSERT_NE(trapd.WaitTrap(24, kStartMs), "") << AgentOutput();
    // Served whole: the mirror whole, a row for each drive.
    ASSERT_TRUE(WaitFor([&] { return AdapterStatus() == 3 && DeviceRows() == 6; }, kStartMs))
        << AdapterStatus() << " " << DeviceRows() << "\n"
        << AgentOutput();

    ASSERT_TRUE(cli.Start(emu.root(), {"/usr/bin/env", "LD_PRELOAD=" + std::string(CLOCK_SHIFT_PRELOAD_BIN),
                                       "VYX_TEST_CLOCK_SHIFT_FILE=" + ShiftFile(), VYXCLI_BIN}));
    std::string out;
    ASSERT_TRUE(cli.Command("open vyx0", &out, kStartMs)) << out;
    ASSERT_EQ(CliDrives(&out).count("1:0:0"), 1u) << out;

    // The step, in effect in both programs before the drive goes: each
    // reads its clock while it serves a request.
    ASSERT_NO_FATAL_FAILURE(Step(row.seconds));
    ASSERT_TRUE(WaitFor(
        [&] {
            (void)AdapterStatus();
            std::string listing;
            (void)cli.Command("disk list", &listing, kFollowMs);
            return Stepped(agent.pid(), row.seconds) && Stepped(cli.pid(), row.seconds);
        },
        kFollowMs))
        << "the programs' clocks were not stepped: the agent's reads "
        << Slurp(ShiftFile() + ".seen." + std::to_string(agent.pid())) << ", vyxcli's "
        << Slurp(ShiftFile() + ".seen." + std::to_string(cli.pid()));

    const size_t trapsBefore = trapd.Traps().size();
    const auto pulled = Clock::now();
    ASSERT_EQ(emu.ctl(kPull).rfind("ok", 0), 0u);
    auto sincePull = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pulled).count();
    };

    // The MIB: the mirror runs without its member, the drive's row is gone.
    int status = -1, rows = -1;
    EXPECT_TRUE(WaitFor(
        [&] {
            status = AdapterStatus();
            rows = DeviceRows();
            return status == 6 && rows == 5;
        },
        kFollowMs))
        << "status " << status << ", " << rows << " device rows " << sincePull() << " ms after the pull\n"
        << AgentOutput();
    const long long mibMs = sincePull();
    // The traps: the drive's and its mirror's.
    std::vector<std::string> traps;
    EXPECT_TRUE(WaitFor(
        [&] {
            traps = trapd.Traps();
            bool drive = false, mirror = false;
            for (size_t i = trapsBefore; i < traps.size(); ++i) {
                drive = drive || traps[i].find(std::string(kBase) + ".0.22\t") != std::string::npos;
                mirror = mirror || traps[i].find(std::string(kBase) + ".0.3\t") != std::string::npos;
            }
            return drive && mirror;
        },
        kFollowMs))
        << traps.size() - trapsBefore << " traps after the pull\n"
        << Slurp(trapd.log()) << AgentOutput();
    const long long trapsMs = sincePull();
    // vyxcli's listing.
    std::set<std::string> drives;
    EXPECT_TRUE(WaitFor(
        [&] {
            drives = CliDrives(&out);
            return drives.size() == 5 && drives.count("1:0:0") == 0;
        },
        kFollowMs))
        << Show(drives) << "\n"
        << out;
    std::printf("clock %s: the MIB followed in %lld ms, the traps in %lld ms\n", row.name, mibMs, trapsMs);

    // Neither clock made the agent take its adapter for silent.
    EXPECT_EQ(AgentOutput().find("does not answer"), std::string::npos) << AgentOutput();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.WaitExit(20000), std::optional<int>(0)) << AgentOutput();
}

INSTANTIATE_TEST_SUITE_P(Rows, ClockStepE2e,
                         ::testing::Values(StepRow{"Back60s", -60}, StepRow{"Back1h", -3600},
                                           StepRow{"Forward1h", 3600}),
                         [](const ::testing::TestParamInfo<StepRow>& info) { return std::string(info.param.name); });
