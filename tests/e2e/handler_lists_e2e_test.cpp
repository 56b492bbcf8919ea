// Lists and failures as vyxcli's handlers show them, against a running
// emulator: spare lists longer than the room first asked for are shown
// whole; a request that fails (a paused adapter, a failed transfer) shows
// its error alone, never an empty or made-up listing before it; refusals
// name what is wrong and leave the adapter as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Shown;

const char* const kPaused = "Command Error: <The controller is paused. It must be resumed before the request can be executed.>\n";
const char* const kUnavailable =
    "Command Error: <The specified disk drive is not available to the controller for containers. Check the bus, "
    "target and LUN of the drive.>\n";

// Every target of three buses but the adapter's own (7): 45 disks. A
// volume on the first; 44 global spares, 42 of them also the volume's.
std::string ManyDisks(std::vector<std::string>* globals, std::vector<std::string>* own) {
    std::string disks, global, mine;
    for (int bus = 0; bus < 3; ++bus)
        for (int target = 0; target < 16; ++target) {
            if (target == 7) continue;
            const std::string at = std::to_string(bus) + "," + std::to_string(target) + ",0";
            disks += std::string(disks.empty() ? "" : ",") + "{\"bus\":" + std::to_string(bus) +
                     ",\"target\":" + std::to_string(target) + ",\"lun\":0,\"size\":2147483648}";
            if (bus == 0 && target == 0) continue;
            char shown[16];
            std::snprintf(shown, sizeof shown, "%d:%02d:0", bus, target);
            global += std::string(global.empty() ? "" : ",") + "[" + at + "]";
            globals->push_back(shown);
            if (globals->size() > 42) continue;
            mine += std::string(mine.empty() ? "" : ",") + "[" + at + "]";
            own->push_back(shown);
        }
    return R"({"adapters":[{"index":0,"buses":3,"disks":[)" + disks +
           R"(],"containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]}],)"
           R"("spares":{"global":[)" + global + R"(],"containers":[{"number":0,"disks":[)" + mine + "]}]}}]}";
}

// A ready disk, a disk that is not ready, one that will fail and an
// initialised one that stays healthy, with a volume and a mirror.
const char* const kSmall = R"({"adapters":[{"index":0,"buses":3,"disks":[
  {"bus":0,"target":0,"lun":0,"size":4294967296},{"bus":0,"target":1,"lun":0,"size":4294967296},
  {"bus":1,"target":0,"lun":0,"size":4294967296,"ready":false},{"bus":1,"target":1,"lun":0,"size":4294967296}],
  "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
   {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":1073741824},{"disk":[1,1,0],"size":1073741824}]}]}]})";

class HandlerLists : public ::testing::Test {
protected:
    void Start(const std::string& config) {
        ASSERT_TRUE(emu.start(config, true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    // One batch with the engineering rows: open vyx0, the commands, close.
    std::string Run(const std::vector<std::string>& commands) {
        std::string line = "open vyx0";
        for (const std::string& c : commands) line += " : " + c;
        CliRun run = RunProgram({VYXCLI_BIN, "clusterforall", line + " : close"}, emu.root());
        return run.out;
    }
    EmulatorFixture emu;
};


// The spares of the row that starts with lead, in their order.
std::vector<std::string> SparesOfRow(const std::string& text, const std::string& lead) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    static const std::regex kSpare(R"( (\d:\d\d:\d) )");
    while (std::getline(in, line)) {
        if (line.rfind(lead, 0) != 0) continue;
        line += " ";
        for (std::sregex_iterator it(line.begin(), line.end(), kSpare), end; it != end; ++it)
            out.push_back((*it)[1].str());
    }
    return out;
}

}  // namespace

// Spare lists longer than the 40 devices first asked for: every spare is
// shown, in the adapter's order, for the global list and a container's.
TEST_F(HandlerLists, SpareListsLongerThanTheFirstRoomAreShownWhole) {
    std::vector<std::string> globals, own;
    Start(ManyDisks(&globals, &own));
    ASSERT_EQ(globals.size(), 44u);
    ASSERT_EQ(own.size(), 42u);
    struct Row {
        const char* command;
        const char* lead;
        const std::vector<std::string>* want;
    };
    const Row kRows[] = {
        {"container show failover", " GLOBAL  ", &globals},
        {"container show failover", "  0      ", &own},
        {"container show failover 0", "  0      ", &own},
    };
    const std::string before = vyxclitest::Slurp(emu.statePath());
    for (const Row& row : kRows) {
        SCOPED_TRACE(std::string(row.command) + " / " + row.lead);
        const std::string text = Shown(Run({row.command}), row.command);
        EXPECT_EQ(SparesOfRow(text, row.lead), *row.want) << text;
        EXPECT_EQ(text.find("No Devices Assigned"), std::string::npos) << text;
        EXPECT_EQ(text.find("Command Error"), std::string::npos) << text;
    }
    // A single container's listing has no global row.
    EXPECT_TRUE(SparesOfRow(Shown(Run({"container show failover 0"}), "container show failover 0"), " GLOBAL").empty());
    EXPECT_EQ(vyxclitest::Slurp(emu.statePath()), before);
}

// A paused adapter answers every request with its refusal: each listing
// shows that error and nothing else (no heading, no "no tasks", no empty
// table), and the task commands act on no list they could not read.
TEST_F(HandlerLists, AFailedListingShowsItsErrorAlone) {
    Start(kSmall);
    struct Row {
        const char* command;
        const char* echoed;  // as the command line repeats it
    };
    const Row kRows[] = {
        {"task list", "task list"},
        {"task stop /all", "task stop /all=TRUE"},
        {"task resume /all", "task resume /all=TRUE"},
        {"task suspend /all", "task suspend /all=TRUE"},
        {"task stop 1", "task stop 1 "},
        {"controller show channels", "controller show channels"},
        {"disk list", "disk list"},
        {"disk list (0,0,0)", "disk list (BUS=0,ID=0,LUN=0)"},
        {"disk show smart", "disk show smart"},
        {"disk show partition", "disk show partition"},
        {"disk show space", "disk show space"},
        {"container show failover", "container show failover"},
        {"container show failover 0", "container show failover 0"},
        {"container show cache 0", "container show cache 0"},
        {"container list", "container list"},
    };
    std::vector<std::string> batch = {"controller pause_io 30"};
    for (const Row& row : kRows) batch.push_back(row.command);
    batch.push_back("controller resume_io");
    const std::string out = Run(batch);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.command);
        EXPECT_EQ(Shown(out, row.echoed), kPaused) << out;
    }
}

// The wrong small answers: a container that is not there shows no cache
// facts; a drive that does not answer, or is not there, is refused as not
// available (not as holding a DOS partition) by initialisation and zeroing
// alike, and the refusal changes nothing (the failing drive's mirror keeps
// its other half); a failed channel request shows its own error.
TEST_F(HandlerLists, RefusalsNameWhatIsWrongAndChangeNothing) {
    Start(kSmall);
    ASSERT_EQ(emu.ctl("disk 0 fail 1 1 0").rfind("ok", 0), 0u);
    const std::string dos =
        "Command Error: <The disk drive already holds a DOS partition or a boot record and was not changed.>\n";
    struct Row {
        const char* command;
        std::string shown;
    };
    const Row kRows[] = {
        {"container show cache 9",
         "Command Error: <The specified container does not exist on this controller. Use the container list command to "
         "check the container number.>\n"},
        {"disk initialize (BUS=1,ID=0,LUN=0)", kUnavailable},   // not ready
        {"disk initialize (BUS=1,ID=1,LUN=0)", kUnavailable},   // failing
        {"disk initialize (BUS=2,ID=9,LUN=0)", kUnavailable},   // not there
        {"disk initialize (BUS=0,ID=1,LUN=0)", dos},            // healthy and initialised
        {"disk zero (BUS=1,ID=0,LUN=0)", kUnavailable},         // not ready
        {"disk zero (BUS=1,ID=1,LUN=0)", kUnavailable},         // failing
        {"disk zero /always=TRUE (BUS=1,ID=1,LUN=0)", kUnavailable},
        {"disk zero (BUS=0,ID=1,LUN=0)", dos},                  // healthy and initialised
        {"disk remove dead_partitions (BUS=2,ID=9,LUN=0)", kUnavailable},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.command);
        const std::string before = vyxclitest::Slurp(emu.statePath());
        // Typed as (bus,target,lun), repeated in the long form.
        const std::string typed =
            std::regex_replace(row.command, std::regex(R"(\(BUS=(\d+),ID=(\d+),LUN=(\d+)\))"), "($1,$2,$3)");
        const std::string out = Run({typed});
        EXPECT_EQ(Shown(out, row.command), row.shown) << out;
        EXPECT_EQ(vyxclitest::Slurp(emu.statePath()), before);
    }
    // The dead partitions of a drive that is there (the failed one) are
    // still removed, quietly.
    const std::string before = vyxclitest::Slurp(emu.statePath());
    const std::string out = Run({"disk remove dead_partitions (1,1,0)"});
    EXPECT_EQ(Shown(out, "disk remove dead_partitions (BUS=1,ID=1,LUN=0)"), "\n") << out;
    EXPECT_NE(vyxclitest::Slurp(emu.statePath()), before);
}

TEST_F(HandlerLists, AFailedChannelRequestShowsItsOwnError) {
    Start(kSmall);
    // The channel requests an open makes by itself pass; the command's fails.
    ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);
    Run({});
    const std::string asked = emu.ctl("count scsi 9");
    ASSERT_EQ(asked.rfind("ok ", 0), 0u) << asked;
    const std::string opens = asked.substr(3);
    struct Row {
        std::string fault;
        std::string shown;
    };
    const Row kRows[] = {
        {"fail scsi 9 errno EIO skip " + opens,
         "Command Error: <The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.>\n"},
        {"fail scsi 9 status 2 skip " + opens,
         "Command Error: <The routine called with the specified parameters is not implemented yet.>\n"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.fault);
        ASSERT_EQ(emu.ctl("clear faults").rfind("ok", 0), 0u);
        ASSERT_EQ(emu.ctl(row.fault).rfind("ok", 0), 0u);
        const std::string out = Run({"controller show channels"});
        EXPECT_EQ(Shown(out, "controller show channels"), row.shown) << out;
    }
    ASSERT_EQ(emu.ctl("clear faults").rfind("ok", 0), 0u);
    EXPECT_NE(Run({"controller show channels"}).find("Ch#  Host ID  Targets"), std::string::npos);
}
