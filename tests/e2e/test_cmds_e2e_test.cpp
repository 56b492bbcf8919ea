// The hidden clitest and clutest commands ("ttbl") of the real vyxcli against
// the emulator: parser self-tests, the single library calls, and the
// disk-set calls with what the library answers on this platform.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

class TestCmdsE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start()) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    CliRun Cli(const std::string& batch) { return RunProgram({VYXCLI_BIN, "ttbl", batch}, emu.root()); }
    EmulatorFixture emu;
};

TEST_F(TestCmdsE2e, RowsPrintWhatTheyParseAndWhatTheLibraryAnswers) {
    struct Case {
        const char* batch;
        const char* expected;
    } cases[] = {
        {"clitest rptbool true false",
         "Number of parameters specified: 2\nBoolean parameter #1: TRUE\nBoolean parameter #2: FALSE\n"},
        {"clitest all /integer=7 true 5 abc (0,0) ((0,1),100M) 1",
         "Parameter FA_BOOL: TRUE\nParameter INTEGER: 5 \nParameter STRING: \"abc\"\n"
         "Parameter SCSI DEVICE: (BUS=0,ID=0)\nParameter FREE SPACE: ((BUS=0,ID=1),104,857,600 )\n"
         "Parameter CONTAINER: 1\n\nSwitch FA_BOOL: *** NO VALUE SPECIFIED ***\nSwitch INTEGER: 7 \n"},
        {"open vyx0 : clitest defaults (0,0) (0,1) (0,2) ((0,0),10M) ((0,1),10M)",
         "Fixed up SCSI DEVICE 1: (BUS=0,ID=0,LUN=0)\nFixed up SCSI DEVICE 2: (BUS=0,ID=1,LUN=0)\n"
         "Fixed up SCSI DEVICE 3: (BUS=0,ID=2,LUN=0)\n\nFixed up FREE SPACE 1: ((BUS=0,ID=0,LUN=0),10,485,760 )\n"},
        {"open vyx0 : clitest list", "\nContainers Found : \n0\n1\n2\n"},
        {"open vyx0 : clitest partitionList 0", "Bus : 0 ID : 0 LUN : 0\n"},
        {"open vyx0 : clitest event", "Executing: clitest event \nNo Events\n"},
        {"open vyx0 : clitest event : clitest fail (0,0) : clitest event",
         "\nReceived a container change event.\n Container : 0\n"},
        {"open vyx0 : clutest listctr 1 2",
         "Command Error: <The routine called with the specified parameters is not implemented yet.>\n"},
        {"clutest GetAdapterByDiskSet 1 2", "Command Error: <"},
        {"clitest list", "Command Error: <Adapter must be opened before this command is used.>\n"},
    };
    for (const Case& c : cases) {
        CliRun r = Cli(c.batch);
        EXPECT_NE(std::string::npos, r.out.find(c.expected)) << c.batch << "\n" << r.out;
    }
}

TEST_F(TestCmdsE2e, CreateTakesTheFirstTypeInItsOrderAndCutsTheLabel) {
    CliRun r = Cli("open vyx0 : clitest create /mirror /raid5 /label=NewRaid5ContainerLong ((0,0),64M) ((0,1),64M) "
                   "((0,2),64M) : clitest list : container list");
    EXPECT_NE(std::string::npos, r.out.find("\nContainers Found : \n0\n1\n2\n3\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" 3    RAID-5  128MB ")) << r.out;
    const size_t list = r.out.find("Executing: container list");
    ASSERT_NE(std::string::npos, list) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(" NewRaid5Containe ", list)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("NewRaid5ContainerL", list)) << r.out;
}

// A request of the emulator's log as a fault rule names it ("ct 63",
// "scsi 1", "fib 703", "ioctl QUERY_DISK"); "" for the open and the event
// fetches, which the library's ticker sends when it likes.
std::string FaultTarget(const std::string& line) {
    std::istringstream s(line);
    std::string word, adapter, client, id, name;
    s >> word >> adapter >> client >> id >> name;
    if (name.empty() || name == "OPEN" || name == "GET_NEXT_ADAPTER_FIB") return "";
    if (name != "SENDFIB" && name != "SENDFIB_MAPPED") return "ioctl " + name;
    std::string fib, number, kind, value;
    s >> fib >> number >> kind >> value;
    if (kind == "ct" || kind == "scsi") return kind + " " + value;
    return "fib " + number;
}

std::vector<std::string> FaultTargets(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (const std::string t = FaultTarget(line); !t.empty()) out.push_back(t);
    return out;
}

// What a batch showed for its clitest create row, up to the next echo.
std::string CreateShown(const std::string& out) {
    const size_t at = out.find("Executing: clitest create");
    if (at == std::string::npos) return "";
    return out.substr(at, out.find("Executing:", at + 1) - at);
}

// The creation row walks the drive's free space before it creates. Each
// request of that walk (taken from the log of a healthy run on a drive
// without room, which sends nothing else: the requests a run with the
// creation sends that a run without it does not) failed with EIO in turn,
// on a drive with room, against an emulator started afresh: the row shows
// either what the healthy run shows (the failure did not touch what the
// walk found) or the failure, never that the drive has no room, and then
// nothing was made.
TEST_F(TestCmdsE2e, CreateShowsAFailedRequestOfItsFreeSpaceWalk) {
    const std::string before = Slurp(emu.logPath());
    const CliRun opened = Cli("open vyx0");
    const std::vector<std::string> without = FaultTargets(Slurp(emu.logPath()).substr(before.size()));
    const std::string mark = Slurp(emu.logPath());
    const CliRun noRoom = Cli("open vyx0 : clitest create ((0,1,0),100G)");
    ASSERT_NE(std::string::npos, noRoom.out.find("No free space of the requested size was found on the drive."))
        << noRoom.out;
    const std::vector<std::string> with = FaultTargets(Slurp(emu.logPath()).substr(mark.size()));
    // The open's requests come first and the close's last in both runs.
    size_t head = 0, tail = 0;
    while (head < without.size() && head < with.size() && without[head] == with[head]) ++head;
    while (tail < without.size() - head && tail < with.size() - head &&
           without[without.size() - 1 - tail] == with[with.size() - 1 - tail])
        ++tail;
    ASSERT_EQ(head + tail, without.size()) << opened.out;
    const size_t walkEnd = with.size() - tail;
    ASSERT_LT(head, walkEnd);

    // The healthy run with room: the same walk, then the creation.
    const std::string create = "open vyx0 : clitest create ((0,1,0),64M)";
    std::string healthy;
    {
        EmulatorFixture fresh;
        ASSERT_TRUE(fresh.start()) << fresh.lastError();
        mkdir((fresh.root() + "/tmp").c_str(), 0777);
        healthy = CreateShown(RunProgram({VYXCLI_BIN, "ttbl", create}, fresh.root()).out);
        const std::vector<std::string> sent = FaultTargets(Slurp(fresh.logPath()));
        ASSERT_GE(sent.size(), walkEnd);
        EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(walkEnd)),
                  std::vector<std::string>(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(walkEnd)));
        EXPECT_EQ("ok 0 1 2 3", fresh.ctl("container 0 list"));
    }
    ASSERT_FALSE(healthy.empty());
    ASSERT_EQ(std::string::npos, healthy.find("Command Error")) << healthy;

    int failures = 0;
    for (size_t k = head; k < walkEnd; ++k) {
        unsigned skip = 0;
        for (size_t i = 0; i < k; ++i) skip += with[i] == with[k] ? 1 : 0;
        const std::string rule = "fail " + with[k] + " errno EIO skip " + std::to_string(skip) + " count 1";
        SCOPED_TRACE(rule);
        EmulatorFixture fresh;
        ASSERT_TRUE(fresh.start()) << fresh.lastError();
        mkdir((fresh.root() + "/tmp").c_str(), 0777);
        ASSERT_EQ("ok", fresh.ctl(rule));
        const std::string shown = CreateShown(RunProgram({VYXCLI_BIN, "ttbl", create}, fresh.root()).out);
        // The fault was met: a request of the run failed.
        EXPECT_EQ("ok 0", fresh.ctl("faults"));
        if (shown == healthy) continue;
        ++failures;
        EXPECT_NE(std::string::npos, shown.find("Command Error: <")) << shown;
        EXPECT_EQ(std::string::npos, shown.find("No free space")) << shown;
        EXPECT_EQ("ok 0 1 2", fresh.ctl("container 0 list")) << shown;
    }
    // Most of the walk's requests decide what it finds.
    EXPECT_GT(failures, 0);
}

TEST_F(TestCmdsE2e, ExposeAndTheClaimCallsReportNothingForTheLibrarysSuccess) {
    CliRun r = Cli("open vyx0 : clutest expose : clutest keepalive 1 2 : clutest arbitrate 1 2 : "
                   "clutest release 1 2 : clutest dsstartevent : clutest dsfinishevent : clutest sendhostid");
    EXPECT_EQ(std::string::npos, r.out.find("Command Error")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("not available yet")) << r.out;
}

}  // namespace
