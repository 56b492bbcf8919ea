// The hidden clitest and clutest commands ("ttbl") of the real vyxcli against
// the emulator: parser self-tests, the single library calls, and the
// disk-set calls with what the library answers on this platform.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;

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

TEST_F(TestCmdsE2e, ExposeAndTheClaimCallsReportNothingForTheLibrarysSuccess) {
    CliRun r = Cli("open vyx0 : clutest expose : clutest keepalive 1 2 : clutest arbitrate 1 2 : "
                   "clutest release 1 2 : clutest dsstartevent : clutest dsfinishevent : clutest sendhostid");
    EXPECT_EQ(std::string::npos, r.out.find("Command Error")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("not available yet")) << r.out;
}

}  // namespace
