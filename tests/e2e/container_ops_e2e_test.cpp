// Container operations through the real vyxcli against vyxemu: a /wait that
// returns once the adapter's task has finished, and an emulator killed while
// operations run (the command line reports it, the saved state is whole).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

const char* kLayout = R"({"adapters":[{"index":0,"buses":2,
 "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592},
          {"bus":0,"target":2,"size":8589934592},{"bus":1,"target":0,"size":8589934592}],
 "containers":[
  {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":536870912},{"disk":[0,2,0],"size":536870912}]},
  {"number":2,"type":"volume","members":[{"disk":[1,0,0],"size":268435456}]},
  {"number":3,"type":"volume","members":[{"disk":[1,0,0],"size":268435456}]},
  {"number":4,"type":"volume","members":[{"disk":[0,0,0],"size":268435456}]}
 ]}]})";

CliRun Cli(const EmulatorFixture& emu, const std::string& input) {
    return RunProgram({VYXCLI_BIN, "-s"}, emu.root(), input);
}

nlohmann::json Containers(const std::string& stateJson) {
    return nlohmann::json::parse(stateJson)["adapters"][0]["containers"];
}

// Killed at any moment while deleting, moving and locking containers: the
// command line ends with a clear error (no crash, no hang), and the state
// the emulator saved holds each container either as it was or as the
// operation left it.
TEST(ContainerOpsE2e, AKilledEmulatorLeavesAWholeState) {
    for (unsigned delayMs : {0u, 15u, 40u, 80u, 150u}) {
        SCOPED_TRACE("killed after " + std::to_string(delayMs) + " ms");
        EmulatorFixture emu;
        ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        const nlohmann::json before = Containers(Slurp(emu.statePath()));
        std::thread killer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            kill(emu.pid(), SIGKILL);
        });
        const CliRun r = Cli(emu, "open vyx0\ncontainer delete 4\ncontainer move 3 9\ncontainer lock 2\n"
                                  "container delete 0\ncontainer set label 1 \"after\"\nexit\n");
        killer.join();
        EXPECT_TRUE(WIFEXITED(r.status)) << r.status;
        // Whatever did not happen was reported.
        const bool finished = r.out.find("Executing: exit") != std::string::npos;
        if (r.out.find("Command Error") == std::string::npos) {
            EXPECT_TRUE(finished) << r.out;
        }
        emu.stop();
        ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
        const nlohmann::json after = Containers(Slurp(emu.statePath()));
        // Each container is as it was, or changed by its own operation only.
        for (const nlohmann::json& c : before) {
            const unsigned n = c["number"].get<unsigned>();
            const nlohmann::json* now = nullptr;
            for (const nlohmann::json& x : after)
                if (x["number"].get<unsigned>() == n || (n == 3 && x["number"].get<unsigned>() == 9)) now = &x;
            if (now == nullptr) {
                EXPECT_TRUE(n == 4 || n == 0) << "container " << n << " vanished";
                continue;
            }
            nlohmann::json was = c, is = *now;
            if (n == 3 && is["number"] == 9) {
                is.erase("number");
                is.erase("uid");
                was.erase("number");
                was.erase("uid");
            }
            if (n == 2) is["locked"] = was["locked"];
            if (n == 1) is["name"] = was["name"];
            EXPECT_EQ(is, was) << "container " << n;
        }
        // A later session sees the adapter as it was saved.
        const CliRun again = Cli(emu, "open vyx0\ncontainer list\nexit\n");
        EXPECT_EQ(again.out.find("Command Error"), std::string::npos) << again.out;
    }
}

TEST(ContainerOpsE2e, ScrubWaitReturnsAfterTheTaskEnds) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    const auto start = std::chrono::steady_clock::now();
    const CliRun r = Cli(emu, "open vyx0\ncontainer scrub /wait 1\nexit\n");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    // The repairing scrub of the mirror (job kind 105, not the check-only
    // 107) has ended by the time the command returns; its progress reached
    // its end before the next command.
    const size_t done = r.out.find("Func:MSC Ctr: 1, State:DNE 100.0%");
    EXPECT_NE(done, std::string::npos) << r.out;
    EXPECT_LT(done, r.out.find("Executing: exit"));
    const std::string jobs = emu.ctl("job 0 list");
    EXPECT_NE(jobs.find(":105:"), std::string::npos) << jobs;
    EXPECT_EQ(jobs.find(":105:running"), std::string::npos) << jobs;
    EXPECT_EQ(jobs.find(":107:"), std::string::npos) << jobs;
    EXPECT_LT(seconds, 30.0);
}

// container reconfigure /wait returns once the reconfiguration job has
// finished, and the container then has its new kind and members.
TEST(ContainerOpsE2e, ReconfigureWaitsForTheNewLayout) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    const CliRun r = Cli(emu, "open vyx0\ncontainer reconfigure /stripe /wait 2 (0,1) (0,2)\ncontainer list 2\nexit\n");
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    const size_t list = r.out.find("Executing: container list 2");
    ASSERT_NE(list, std::string::npos) << r.out;
    const std::string listing = r.out.substr(list);
    EXPECT_NE(listing.find(" 2    Stripe"), std::string::npos) << listing;
    EXPECT_NE(listing.find("0:01:0"), std::string::npos) << listing;
    EXPECT_NE(listing.find("0:02:0"), std::string::npos) << listing;
    EXPECT_NE(listing.find("1:00:0"), std::string::npos) << listing;
    EXPECT_EQ(emu.ctl("job 0 list").find(":108:running"), std::string::npos);
}

}  // namespace

namespace {

const char* kSnapshotLayout = R"({"adapters":[{"index":0,"buses":2,
 "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":1,"target":0,"size":8589934592}],
 "containers":[
  {"number":0,"type":"volume","name":"Source","members":[{"disk":[0,0,0],"size":1073741824}]},
  {"number":2,"type":"volume","name":"Backing","members":[{"disk":[1,0,0],"size":1073741824}]},
  {"number":5,"type":"snapshot","source":0,"backing":2,
   "stats":{"compact":true,"backingTotal":1000,"backingUsed":300,"totalIos":9,"dataCopyIos":4,"compactIos":3}}
 ]}]})";

CliRun SnapshotCli(const EmulatorFixture& emu, const std::string& input) {
    return RunProgram({VYXCLI_BIN, "clusterforall", "-s"}, emu.root(), input);
}

// The snapshotted source comes from the emulator's own description: listed
// through its hidden home, shown with the snapshot's counters. The home is
// saved, so a restart presents the pair the same way; the removal is saved
// too, and the source is an ordinary container after the next restart.
TEST(ContainerOpsE2e, ASnapshotPairSurvivesARestart) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kSnapshotLayout, true)) << emu.lastError();
    const std::string ask = "open vyx0\ncontainer list\ncontainer show snapshot 0\nexit\n";
    CliRun r = SnapshotCli(emu, ask);
    EXPECT_NE(r.out.find(" 0+63 Volume 1.00GB  5 "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Snapshot information for container #0:\n             Mode: Compact\n"
                         "     Backing Used: 30 percent\n       Total I/Os: 9\n   Data Copy I/Os: 4\n"
                         "Compact Mode I/Os: 3\n"),
              std::string::npos)
        << r.out;
    ASSERT_TRUE(emu.stop());
    bool saved = false;
    for (const nlohmann::json& c : Containers(Slurp(emu.statePath())))
        if (c["number"] == 5) saved = c.value("home", 0u) == 63u;
    EXPECT_TRUE(saved);

    ASSERT_TRUE(emu.start(kSnapshotLayout, true)) << emu.lastError();
    const CliRun again = SnapshotCli(emu, ask);
    EXPECT_EQ(again.out, r.out);
    r = SnapshotCli(emu, "open vyx0\ncontainer remove snapshot 0\nexit\n");
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    ASSERT_TRUE(emu.stop());

    ASSERT_TRUE(emu.start(kSnapshotLayout, true)) << emu.lastError();
    r = SnapshotCli(emu, ask);
    EXPECT_NE(r.out.find(" 0    Volume 1.00GB            Valid   0:00:0 64.0KB:1.00GB \n /dev/rdsk/c0t0d0     Source"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Command Error: <The container is not a snapshot container.>"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("+"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// A label is whatever bytes the administrator typed, valid UTF-8 or not:
// the emulator saves it, keeps answering, and gives the same bytes back
// after a restart.
TEST(ContainerOpsE2e, ALabelOfAnyBytesSurvivesARestart) {
    const std::string labels[] = {std::string("\xC3\x28", 2) + "ab", "caf\xC3\xA9", std::string("x\xFF\xFE", 3)};
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    std::string input = "open vyx0\n";
    for (std::size_t i = 0; i < 3; ++i) input += "container set label " + std::to_string(i) + " \"" + labels[i] + "\"\n";
    input += "container list\nexit\n";
    CliRun r = Cli(emu, input);
    ASSERT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status << "\n" << r.out;
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    const std::string listed = r.out.substr(r.out.rfind("Executing: container list"));
    for (const std::string& label : labels) EXPECT_NE(listed.find("     " + label), std::string::npos) << listed;

    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    r = Cli(emu, "open vyx0\ncontainer list\nexit\n");
    EXPECT_EQ(r.out.substr(r.out.rfind("Executing: container list")), listed);
}

}  // namespace
