// Every set row of vyxcli that has a show row for the same value, at both
// ends of what the set row takes, against the emulator: the value shown is
// the value typed (signed where the set takes it signed), and one past
// either end is a bad parameter that changes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "fsa_errors.h"
#include "fsa_open.h"
#include "vyxcli_harness.h"

namespace {

std::string ErrorLine(FSA_STATUS status) {
    char text[1024] = {};
    (void)FsaGetErrorTextA(status, text);  // the general text for a status without its own
    return std::string("Command Error: <") + text + ">";
}

const char* kConfig = R"({"adapters":[{"index":0,"buses":3,"disks":[
  {"bus":0,"target":1,"size":4294967296},{"bus":0,"target":2,"size":4294967296},{"bus":1,"target":0,"size":4294967296}],
  "enclosures":[{"address":[1,5,0],"temperatures":[90],"threshold":85,"interval":15,"powerCycles":12,"uptime":61,
                 "slots":[{"device":[0,1,0],"inserts":7}]}]}]})";

struct Pair {
    std::string set;    // the set row with its value
    std::string show;   // the show row
    std::string shown;  // what the show prints for it
};

class SetShowPairs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    std::string Run(const std::string& commands) {
        return vyxclitest::RunProgram({VYXCLI_BIN, "open vyx0 : " + commands + " : close"}, emu.root()).out;
    }
    EmulatorFixture emu;
};

TEST_F(SetShowPairs, EachEndOfWhatTheSetTakesIsShownAsTyped) {
    const Pair pairs[] = {
        {"diagnostic moderation set Timer -2147483648", "diagnostic moderation show Timer",
         "The moderation timer is currently set to -2147483648.\n"},
        {"diagnostic moderation set Timer 2147483647", "diagnostic moderation show Timer",
         "The moderation timer is currently set to 2147483647.\n"},
        {"diagnostic moderation set Timer -1", "diagnostic moderation show Timer",
         "The moderation timer is currently set to -1.\n"},
        {"diagnostic moderation set Count -2147483648", "diagnostic moderation show Count",
         "The moderation count is currently set to -2147483648.\n"},
        {"diagnostic moderation set Count 2147483647", "diagnostic moderation show Count",
         "The moderation count is currently set to 2147483647.\n"},
        // The boot parameter is a word read either way: the show gives both.
        {"diagnostic set boot_parameter BootDelay -2147483648", "diagnostic show boot_parameter BootDelay",
         "Parameter BootDelay has value 0x80000000 (-2147483648 decimal)"},
        {"diagnostic set boot_parameter BootDelay 4294967295", "diagnostic show boot_parameter BootDelay",
         "Parameter BootDelay has value 0xFFFFFFFF (-1 decimal)"},
        // The enclosure takes an interval of 1 to 3600 seconds and a
        // threshold of 1 to 255 degrees (the command line passes any word).
        {"enclosure set interval 1", "enclosure show status 0", "       12        1   "},
        {"enclosure set interval 3600", "enclosure show status 0", "       12     3600   "},
        {"enclosure set temperature 0 1", "enclosure show temperature 0 0", "          1   ABNORMAL"},
        {"enclosure set temperature 0 255", "enclosure show temperature 0 0", "        255   NORMAL"},
        {"disk set smart /report_count=0 (0,1,0)", "disk show smart /full (0,1,0)", "             0       0\n"},
        {"disk set smart /report_count=4294967295 (0,1,0)", "disk show smart /full (0,1,0)",
         "     4294967295       0\n"},
    };
    for (const Pair& p : pairs) {
        const std::string out = Run(p.set + " : " + p.show);
        EXPECT_EQ(std::string::npos, out.find("Command Error")) << p.set << "\n" << out;
        EXPECT_NE(std::string::npos, out.find(p.shown)) << p.set << "\n" << out;
    }
}

TEST_F(SetShowPairs, OnePastEitherEndIsABadParameterAndChangesNothing) {
    const std::string before = vyxclitest::Slurp(emu.statePath());
    for (const char* set :
         {"diagnostic moderation set Timer 2147483648", "diagnostic moderation set Timer -2147483649",
          "diagnostic moderation set Count 2147483648", "diagnostic moderation set Count -2147483649",
          "diagnostic set boot_parameter BootDelay 4294967296", "diagnostic set boot_parameter BootDelay -2147483649",
          "enclosure set interval 4294967296", "enclosure set interval -1",
          "enclosure set temperature 0 2147483648", "enclosure set temperature 0 -2147483649",
          "disk set smart /report_count=4294967296 (0,1,0)", "disk set smart /report_count=-1 (0,1,0)"}) {
        const std::string out = Run(set);
        EXPECT_NE(std::string::npos, out.find("Bad parameter, expecting to find")) << set << "\n" << out;
        EXPECT_EQ(before, vyxclitest::Slurp(emu.statePath())) << set;
    }
    // Past what the enclosure takes: sent whole, and refused by it.
    for (const char* set : {"enclosure set interval 0", "enclosure set interval 3601", "enclosure set temperature 0 0",
                            "enclosure set temperature 0 256", "enclosure set temperature 0 -1"}) {
        const std::string out = Run(set);
        EXPECT_NE(std::string::npos, out.find("Command Error: <The enclosure reported a failure (enclosure status 17).>"))
            << set << "\n" << out;
        EXPECT_EQ(before, vyxclitest::Slurp(emu.statePath())) << set;
    }
}

// A creation chunk below one sector would travel as 0 and leave the chunk to
// the adapter: it is refused, as reconfiguration refuses it. A delay below 1
// on a mirror creation gets the mirror's own refusal, negative ones too.
TEST_F(SetShowPairs, CreationChunkBelowASectorAndMirrorDelayBelowOneAreRefused) {
    const std::string before = vyxclitest::Slurp(emu.statePath());
    for (const char* create :
         {"container create stripe /stripe_size=100 ((0,1),64M) (0,2)",
          "container create stripe /chunk_size=511 ((0,1),64M) (0,2)",
          "container create raid5 /stripe_size=1 ((0,1),64M) (0,2) (1,0)"}) {
        const std::string out = Run(create);
        EXPECT_NE(std::string::npos, out.find(ErrorLine(26))) << create << "\n" << out;
        EXPECT_EQ(std::string::npos, out.find("Container created")) << create << "\n" << out;
        EXPECT_EQ(before, vyxclitest::Slurp(emu.statePath())) << create;
    }
    const std::string volume = Run("container create volume ((0,1),64M)");
    ASSERT_EQ(std::string::npos, volume.find("Command Error")) << volume;
    const std::string made = vyxclitest::Slurp(emu.statePath());
    const std::string zero = Run("container create mirror /io_delay=0 0 (0,1)");
    const std::string negative = Run("container create mirror /io_delay=-5 0 (0,1)");
    EXPECT_NE(std::string::npos, zero.find("Command Error: <")) << zero;
    EXPECT_EQ(std::string::npos, negative.find("Bad parameter")) << negative;
    // The same refusal for both, from the mirror's own check.
    const size_t a = zero.find("Command Error: <"), b = negative.find("Command Error: <");
    ASSERT_NE(std::string::npos, b) << negative;
    EXPECT_EQ(zero.substr(a, zero.find('\n', a) - a), negative.substr(b, negative.find('\n', b) - b));
    EXPECT_EQ(made, vyxclitest::Slurp(emu.statePath()));
}

}  // namespace
