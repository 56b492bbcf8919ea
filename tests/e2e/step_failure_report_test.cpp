// Commands whose later step fails, and values past the word that carries
// them, against the emulator: clearing the file-system NVRAM cache when the
// statistics cannot be read or a release is refused, a snapshot whose NVRAM
// status cannot be read, a container delete whose destroy fails after its
// file system was cleared, and clitest fail with an offset or size that 32
// bits of blocks cannot carry. Each row: the fault, what the user is told,
// and what the adapter holds afterwards. Data-driven, one row per case.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;

// Slot 5 holds raw buffers of no container; container 1 is a mirror with
// cached data; container 0 a volume.
const char* const kConfig = R"({"adapters":[{"index":0,"featureFlags":"0x105","disks":[
 {"bus":0,"target":0,"lun":0,"size":1073741824},{"bus":0,"target":1,"lun":0,"size":1073741824},
 {"bus":1,"target":0,"lun":0,"size":1073741824},{"bus":2,"target":0,"lun":0,"size":1073741824}],
 "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":65536000}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":65536000},{"disk":[1,0,0],"size":65536000}]},
  {"number":2,"type":"volume","members":[{"disk":[2,0,0],"size":65536000}]}],
 "cache":{"containers":[{"number":1,"rawBuffers":7},{"number":5,"rawBuffers":3}]}}]})";

struct Row {
    const char* name;
    const char* option;    // the option word that adds the command's rows
    std::vector<std::string> faults;
    std::string command;
    bool quick;            // run with a short reply time-out (the request hangs)
    std::string says;      // shown by the command
    std::string neverSays; // never shown
    std::string counter;   // an emulator counter ...
    std::string count;     // ... and what it must read afterwards (empty: not checked)
    int rawBuffers5;       // the raw buffers of slot 5 afterwards (-1: not checked)
    std::string listed;    // container list shows this afterwards (empty: not checked)
};

const char* kEio = "5=Input/output error";

std::vector<Row> Rows() {
    return {
        {"NvramClearStatisticsReadFails", "lqd", {"fail ct 112 errno EIO"}, "config DiagnosticClearFs_nvram_cache", false,
         kEio, "", "", "", 3, ""},
        {"NvramClearStatisticsRefused", "lqd", {"fail ct 112 word 0 value 1"}, "config DiagnosticClearFs_nvram_cache", false,
         "Command Error: <", "", "", "", 3, ""},
        {"NvramClearStatisticsUnanswered", "lqd", {"fail ct 112 hang"}, "config DiagnosticClearFs_nvram_cache", true,
         "Command Error: <", "", "", "", 3, ""},
        {"NvramClearReleaseNotCarriedOut", "lqd", {"fail ct 132 word 0 value 1"},
         "config DiagnosticClearFs_nvram_cache", false, "Command Error: <", "", "", "", 3, ""},
        {"NvramClearReleaseRefused", "lqd", {"fail ct 132 status 1"}, "config DiagnosticClearFs_nvram_cache", false,
         "The controller refused to release the cache.", "", "", "", -1, ""},
        {"SnapshotNvramReadFails", "clusterforall", {"fail fib 300 errno EIO"}, "container create snapshot 0 2", false, kEio,
         "battery", "ct 21", "ok 0", -1, " 0    Volume"},
        {"ClitestFailOffsetPastTheWord", "ttbl", {}, "clitest fail /offset=2199023321088 /size=65536 (0,0,0)", false,
         "The offset is beyond what the controller can address", "", "ct 72", "ok 0", -1, ""},
        {"ClitestFailSizePastTheWord", "ttbl", {}, "clitest fail /offset=65536 /size=2199023321088 (0,0,0)", false,
         "The size is beyond what the controller can address", "", "ct 72", "ok 0", -1, ""},
        {"ClitestFailLastOffsetThatFits", "ttbl", {}, "clitest fail /offset=2199023255040 /size=512 (0,0,0)", false, "",
         "beyond what the controller can address", "", "", -1, ""},
        {"DeleteDestroyRefusedAfterClear", "lqd", {"fail ct 17 word 0 value 1"}, "container delete /always 0", false,
         "The file system of the container was cleared, but the container could not be deleted.", "", "", "", -1,
         " 0    Volume"},
        {"DeleteDestroyAnsweredOtherwise", "lqd", {"fail ct 17 status 44"}, "container delete /always 0", false, "",
         "Command Error", "", "", -1, ""},
    };
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class StepFailureReport : public ::testing::TestWithParam<Row> {
protected:
    std::string Run(const char* option, const std::string& command, bool quick) {
        std::vector<std::string> args;
        if (quick) args = {QUICK_TIMEOUT_PROG_BIN, "3000", "cli", option, "-s", "open", "vyx0", ":", command};
        else args = {VYXCLI_BIN, option, "-s", "open", "vyx0", ":", command};
        CliRun r = RunProgram(args, emu.root());
        return r.out;
    }
    int RawBuffers(int number) const {
        std::ifstream in(emu.statePath());
        const nlohmann::json state = nlohmann::json::parse(in);
        for (const nlohmann::json& c : state["adapters"][0]["cache"]["containers"])
            if (c["number"] == number) return c["rawBuffers"].get<int>();
        return -1;
    }
    static bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
    EmulatorFixture emu;
};

TEST_P(StepFailureReport, TellsWhatHappened) {
    const Row& row = GetParam();
    ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ("ok", emu.ctl("reset counters"));
    for (const std::string& f : row.faults) ASSERT_EQ("ok", emu.ctl(f)) << f;
    const std::string out = Run(row.option, row.command, row.quick);
    if (!row.says.empty()) {
        EXPECT_TRUE(Has(out, row.says)) << out;
    }
    if (!row.neverSays.empty()) {
        EXPECT_FALSE(Has(out, row.neverSays)) << out;
    }
    emu.ctl("clear faults");
    if (!row.counter.empty()) {
        EXPECT_EQ(row.count, emu.ctl("count " + row.counter)) << row.counter;
    }
    if (row.rawBuffers5 >= 0) {
        EXPECT_EQ(row.rawBuffers5, RawBuffers(5));
    }
    if (!row.listed.empty()) {
        const std::string list = Run(row.option, "container list", false);
        EXPECT_TRUE(Has(list, row.listed)) << list;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, StepFailureReport, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Containers of 2 TiB and more, each member below it: a volume of two
// volumes, a stripe and a volume of two partitions are listed with their
// whole size, as the information record gives it.
TEST(WholeSizes, ContainersOfTwoTebibytesAndMoreAreShownWhole) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0,"disks":[
 {"bus":0,"target":0,"lun":0,"size":2199023255552},{"bus":0,"target":1,"lun":0,"size":2199023255552},
 {"bus":1,"target":0,"lun":0,"size":2199023255552},{"bus":2,"target":0,"lun":0,"size":2199023255552}],
 "containers":[{"number":30,"type":"volume","members":[{"disk":[0,0,0],"size":1649267441664}]},
  {"number":31,"type":"volume","members":[{"disk":[0,1,0],"size":1649267441664}]},
  {"number":0,"type":"volume","members":[{"container":30},{"container":31}]},
  {"number":1,"type":"stripe","chunk":65536,"members":[{"disk":[1,0,0],"size":1099511627776},{"disk":[2,0,0],"size":1099511627776}]},
  {"number":2,"type":"volume","members":[{"disk":[1,0,0],"size":1098437885952},{"disk":[2,0,0],"size":1098437885952},
   {"disk":[0,0,0],"size":548682072064}]}]}]})"))
        << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    const CliRun r = RunProgram({VYXCLI_BIN, "-s", "open", "vyx0", ":", "container list"}, emu.root());
    for (const char* row : {" 0    Volume 3.00TB ", " 1    Stripe 2.00TB ", " 2    Volume 2.49TB "})
        EXPECT_NE(std::string::npos, r.out.find(row)) << row << "\n" << r.out;
}

}  // namespace
