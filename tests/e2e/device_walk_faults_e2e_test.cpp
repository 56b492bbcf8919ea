// A device walk that could not be read says so: every listing that walks the
// adapter's devices shows the failure alone (no heading, no rows, no silence)
// when the adapter is paused, stops answering or its connection fails, and
// lists every device again once it answers. The session that lost its
// connection says that the adapter must be opened again. The subagent's
// device table sees the failure too.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "snmp_harness.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Shown;

const char* const kPaused =
    "Command Error: <The controller is paused. It must be resumed before the request can be executed.>\n";
const char* const kTimedOut =
    "Command Error: <The driver could not execute the requested IOCTL SENDFIB, 110=Connection timed out.>\n";
const char* const kConnectionFailed =
    "Command Error: <The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.>\n";
const char* const kOpenAgain =
    "Command Error: <The connection to the controller was lost at an earlier request (it did not answer in time, or "
    "its driver went away). Close the controller and open it again.>\n";

// Replies wait this long in these runs (the real wait is 30 s).
const char* const kReplyWaitMs = "300";


// Every listing that walks the devices, as typed and as echoed, with the
// program word that offers it.
struct Listing {
    const char* typed;
    const char* echoed;
    const char* option;
    const char* everyDevice;  // a line the healthy listing shows for 2:04:0
};
const Listing kListings[] = {
    {"disk list", "disk list", "clusterforall", "2:04:0   Disk"},
    {"disk list /all", "disk list /all=TRUE", "clusterforall", "2:04:0   Disk"},
    {"disk show smart", "disk show smart", "clusterforall", "2:04:0     Y"},
    {"disk show smart /full", "disk show smart /full=TRUE", "clusterforall", "2:04:0     Y"},
    {"disk set smart /perf=FALSE", "disk set smart /perf=FALSE", "clusterforall",
     "SMART parameters on disk (2,04,0) were successfully set."},
    {"config smart /test=FALSE", "config smart /test=FALSE", "lqd", "\n"},
};

class DeviceWalkFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start("", true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        // The requests an open and close make by themselves pass; the
        // listing's own fail.
        ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);
        Run("clusterforall", {});
        const std::string asked = emu.ctl("count scsi 1");
        ASSERT_EQ(asked.rfind("ok ", 0), 0u) << asked;
        opens = asked.substr(3);
    }
    std::string Run(const std::string& option, const std::vector<std::string>& commands) {
        std::string line = "open vyx0";
        for (const std::string& c : commands) line += " : " + c;
        // clusterforall offers the pause row; the option, the listing's row.
        std::vector<std::string> args = {QUICK_TIMEOUT_PROG_BIN, kReplyWaitMs, "cli", "clusterforall"};
        if (option != "clusterforall") args.push_back(option);
        args.push_back(line + " : close");
        return RunProgram(args, emu.root()).out;
    }
    EmulatorFixture emu;
    std::string opens;
};

TEST_F(DeviceWalkFaults, EveryDeviceListingShowsTheFailureAlone) {
    // A pause comes from the session itself (an adapter paused before the
    // open is not opened); the other faults from the emulator.
    struct Fault {
        const char* name;
        std::string fault;
        std::string shown;
    };
    const Fault kFaults[] = {
        {"paused", "", kPaused},
        {"hung", "fail scsi 1 hang skip " + opens, kTimedOut},
        {"connection failed", "fail scsi 1 errno EIO skip " + opens, kConnectionFailed},
    };
    for (const Listing& l : kListings) {
        for (const Fault& f : kFaults) {
            SCOPED_TRACE(std::string(l.typed) + ", " + f.name);
            const bool paused = f.fault.empty();
            if (!paused) {
                ASSERT_EQ(emu.ctl(f.fault).rfind("ok", 0), 0u) << f.fault;
            }
            const std::string before = vyxclitest::Slurp(emu.statePath());
            const std::string out = paused ? Run(l.option, {"controller pause_io 30", l.typed, "controller resume_io"})
                                           : Run(l.option, {l.typed});
            EXPECT_EQ(Shown(out, l.echoed), f.shown) << out;
            ASSERT_EQ(emu.ctl("clear faults").rfind("ok", 0), 0u);
            if (!paused) {
                EXPECT_EQ(vyxclitest::Slurp(emu.statePath()), before);
            }
        }
        // Answering again, the listing reaches the last device.
        const std::string out = Run(l.option, {l.typed});
        EXPECT_NE(Shown(out, l.echoed).find(l.everyDevice), std::string::npos) << out;
        EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
    }
}

// After a request that was never answered, the adapter answers again but the
// session's connection is gone: each later command says to open the adapter
// again, and an open does serve it.
TEST_F(DeviceWalkFaults, AfterAHangTheSessionSaysToOpenTheAdapterAgain) {
    ASSERT_EQ(emu.ctl("fail scsi 1 hang count 1 skip " + opens).rfind("ok", 0), 0u);
    const std::string out = Run("clusterforall", {"disk list", "disk show smart", "container list", "open vyx0",
                                                  "disk list"});
    EXPECT_EQ(Shown(out, "disk list"), kTimedOut) << out;
    EXPECT_EQ(Shown(out, "disk show smart"), kOpenAgain) << out;
    EXPECT_EQ(Shown(out, "container list"), kOpenAgain) << out;
    const size_t reopened = out.find("Executing: open \"vyx0\"", out.find("Executing: container list"));
    ASSERT_NE(reopened, std::string::npos) << out;
    EXPECT_NE(Shown(out.substr(reopened), "disk list").find("2:04:0   Disk"), std::string::npos) << out;
}

// A creation whose free spaces cannot be searched (the adapter stops
// answering) ends with the time-out, not with space that "cannot be found";
// nothing is created.
TEST_F(DeviceWalkFaults, ACreationOnAHungAdapterEndsWithTheTimeOut) {
    ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);
    Run("clusterforall", {});
    const std::string asked = emu.ctl("count fib 500");
    ASSERT_EQ(asked.rfind("ok ", 0), 0u) << asked;
    const std::string before = emu.ctl("container 0 list");
    for (const char* create : {"container create raid5 /wait ((0,0),64M) (0,1) (1,0)",
                               "container create volume ((0,0),64M)"}) {
        SCOPED_TRACE(create);
        ASSERT_EQ(emu.ctl("fail fib 500 hang skip " + asked.substr(3)).rfind("ok", 0), 0u);
        const std::string out = Run("clusterforall", {create});
        const size_t at = out.find("Executing: container create");
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_EQ(Shown(out.substr(at), out.substr(at + 11, out.find(" \n", at) - at - 11)), kTimedOut) << out;
        ASSERT_EQ(emu.ctl("clear faults").rfind("ok", 0), 0u);
        EXPECT_EQ(emu.ctl("container 0 list"), before);
    }
}

// The subagent's device table: a walk that fails is no empty table of an
// adapter that answers; the failure is logged, and the adapter, opened
// again, has its devices listed whole.
TEST_F(DeviceWalkFaults, TheAgentsDeviceTableSeesTheFailure) {
    using namespace snmptest;
    struct Fault {
        const char* name;
        std::string on;
        std::string logged;
    };
    const Fault kFaults[] = {
        {"hung", "fail scsi 1 hang skip " + opens, "RefreshDiskTable: FsaGetStorageDeviceInfo failed: 479"},
        {"connection failed", "fail scsi 1 errno EIO skip " + opens,
         "RefreshDiskTable: FsaGetStorageDeviceInfo failed: 479"},
    };
    for (const Fault& f : kFaults) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        Snmpd snmpd{dir};
        ASSERT_TRUE(snmpd.Start()) << Slurp(dir.path() + "/snmpd.out");
        WriteAgentFilesAt(emu.root(), snmpd.smuxPort());
        ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);
        ASSERT_EQ(emu.ctl(f.on).rfind("ok", 0), 0u);
        Agent agent(dir, emu.root());
        agent.StartWithReplyTimeout(300);
        const std::string base = kBase;
        ASSERT_TRUE(WaitFor([&] { return snmpd.Get(base + ".2.0").output.find("INTEGER: 1") != std::string::npos; },
                            20000))
            << agent.Output();
        // The failure is seen (not taken for an adapter without devices):
        // the open is given up, opened again, and the table read whole.
        EXPECT_TRUE(WaitFor([&] { return agent.Output().find(f.logged) != std::string::npos; }, 20000))
            << agent.Output();
        EXPECT_TRUE(WaitFor(
            [&] { return snmpd.Walk(base + ".5.1.1").output.find(base + ".5.1.1.6 = INTEGER: 6") != std::string::npos; },
            20000))
            << snmpd.Walk(base).output << agent.Output();
        EXPECT_NE(snmpd.Walk(base + ".3.1.6").output.find(base + ".3.1.6.1 = INTEGER: 3"), std::string::npos);
        agent.proc().Signal(SIGTERM);
        EXPECT_EQ(agent.proc().WaitExit(20000), std::optional<int>(0)) << agent.Output();
        ASSERT_EQ(emu.ctl("clear faults").rfind("ok", 0), 0u);
    }
}

}  // namespace
