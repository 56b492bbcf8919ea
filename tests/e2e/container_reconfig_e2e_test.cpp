// A reconfiguration seen through the real vyxcli against vyxemu: while the
// adapter's job runs, container list shows the container under
// reconfiguration and its destination (with /full its source too); an
// interrupted job keeps the pair, and container reconfigure /restart /wait
// resumes it and returns with the container in its new layout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>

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
  {"number":0,"type":"volume","name":"Data","members":[{"disk":[0,0,0],"size":1073741824}]},
  {"number":2,"type":"volume","name":"Grow","members":[{"disk":[1,0,0],"size":268435456}]},
  {"number":3,"type":"volume","members":[{"disk":[1,0,0],"size":268435456}]}
 ]}]})";

CliRun Cli(const EmulatorFixture& emu, const std::string& input) {
    return RunProgram({VYXCLI_BIN, "-s"}, emu.root(), input);
}

// The output of the command that follows "Executing: <command>" up to the
// next prompt, without the progress lines of the session's job.
std::string Section(const std::string& out, const std::string& command) {
    const size_t at = out.find("Executing: " + command + " \n");
    if (at == std::string::npos) return "";
    const size_t end = out.find("VYX0> ", at);
    return vyxclitest::WithoutProgressLines(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

// The id of adapter 0's job of the kind in the state given, or 0.
unsigned JobOf(const EmulatorFixture& emu, const std::string& kindAndState) {
    return vyxclitest::JobIn(emu.ctl("job 0 list"), kindAndState);
}

TEST(ContainerReconfigE2e, TheListingShowsThePairUntilTheJobEnds) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");

    // Volume 2 (256 MB on 1:0) becomes a stripe over 1:0, 0:1 and 0:2.
    const CliRun started = Cli(emu, "open vyx0\ncontainer reconfigure /stripe 2 (0,1) (0,2)\ncontainer list\n"
                                    "container list /full\ncontainer list 2\nexit\n");
    EXPECT_EQ(started.out.find("Command Error"), std::string::npos) << started.out;
    const unsigned job = JobOf(emu, "108:held");
    ASSERT_NE(job, 0u) << emu.ctl("job 0 list");

    // The container under reconfiguration (the size it is becoming, its
    // label), then its destination at a hidden number with the new members,
    // placed clear of the old layout; the old layout (the source) is not a
    // container of its own in the listing.
    EXPECT_EQ(Section(started.out, "container list"),
              "Executing: container list \n"
              "Num          Total  Oth Stripe          Scsi   Partition    \n"
              "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size  \n"
              "----- ------ ------ --- ------ ------- ------ -------------\n"
              " 0    Volume 1.00GB            Valid   0:00:0 64.0KB:1.00GB \n"
              " /dev/rdsk/c0t0d0     Data\n"
              " 2    Reconf  256MB            Valid   \n"
              " /dev/rdsk/c0t2d0     Grow\n"
              "62    Stripe  256MB       64KB None    1:00:0  512MB:85.3MB \n"
              "                                       0:01:0 64.0KB:85.3MB \n"
              "                                       0:02:0 64.0KB:85.3MB \n"
              "\n"
              " 3    Volume  256MB            Valid   1:00:0  256MB: 256MB \n"
              " /dev/rdsk/c0t3d0     \n"
              "\n");

    // With /full: the destination and the source by their roles, each with
    // the reconfiguration task of the container they belong to.
    const std::vector<std::string> full = Lines(Section(started.out, "container list /full=TRUE"));
    ASSERT_GE(full.size(), 12u) << started.out;
    EXPECT_EQ(full[6], " 2    Reconf  256MB            Valid   ");
    EXPECT_EQ(full[8].substr(0, 99),
              "62    Stripe  256MB       64KB None    1:00:0  512MB:85.3MB Dest          Reconfg   0%    0  011526");
    EXPECT_EQ(full[11].substr(0, 99),
              "63    Volume  256MB            None    1:00:0 64.0KB: 256MB Source        Reconfg   0%    0  011526");

    // Listing the container alone shows it with its destination.
    const std::string single = Section(started.out, "container list 2");
    EXPECT_NE(single.find(" 2    Reconf  256MB"), std::string::npos) << single;
    EXPECT_NE(single.find("62    Stripe  256MB"), std::string::npos) << single;

    // Its layout cannot be reshaped meanwhile; the pair stays as it was.
    const CliRun refused = Cli(emu, "open vyx0\ncontainer promote 2\ncontainer add_level 2\ncontainer list\nexit\n");
    EXPECT_NE(Section(refused.out, "container promote 2").find("Command Error: <The container could not be promoted.>"),
              std::string::npos)
        << refused.out;
    EXPECT_NE(Section(refused.out, "container add_level 2").find("Command Error: <A level could not be added to the container.>"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(Section(refused.out, "container list"), Section(started.out, "container list"));

    // An interrupted reconfiguration keeps the pair.
    ASSERT_EQ(emu.ctl("job 0 fail " + std::to_string(job)), "ok");
    const CliRun interrupted = Cli(emu, "open vyx0\ncontainer list 2\nexit\n");
    EXPECT_NE(interrupted.out.find(" 2    Reconf"), std::string::npos) << interrupted.out;
    EXPECT_NE(interrupted.out.find("62    Stripe"), std::string::npos) << interrupted.out;

    // Restarted, the same job runs again; once it has ended the container
    // has its new layout and the partners are gone.
    ASSERT_EQ(emu.ctl("job 0 release new"), "ok");
    const CliRun restarted = Cli(emu, "open vyx0\ncontainer reconfigure /restart 2\nexit\n");
    EXPECT_EQ(restarted.out.find("Command Error"), std::string::npos) << restarted.out;
    ASSERT_EQ(JobOf(emu, "108:running"), job) << emu.ctl("job 0 list");
    ASSERT_EQ(emu.ctl("job 0 finish " + std::to_string(job)), "ok");
    const CliRun resumed = Cli(emu, "open vyx0\ncontainer list\nexit\n");
    const std::string after = Section(resumed.out, "container list");
    const size_t row = after.find(" 2    Stripe  256MB       64KB Valid   ");
    ASSERT_NE(row, std::string::npos) << after;
    for (const char* disk : {"1:00:0", "0:01:0", "0:02:0"}) EXPECT_NE(after.find(disk, row), std::string::npos) << after;
    EXPECT_EQ(after.find("Reconf"), std::string::npos) << after;
    EXPECT_EQ(after.find("62    "), std::string::npos) << after;
    EXPECT_EQ(JobOf(emu, "108:running"), 0u);
    EXPECT_EQ(JobOf(emu, "108:held"), 0u);
}

// The reconfiguration and its hidden numbers are kept in the saved state: a
// restarted emulator shows the same pair, and container reconfigure
// /restart /wait returns once the resumed job has finished it.
TEST(ContainerReconfigE2e, APendingReconfigurationSurvivesARestart) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    const CliRun started = Cli(emu, "open vyx0\ncontainer reconfigure /stripe 2 (0,1)\nexit\n");
    EXPECT_EQ(started.out.find("Command Error"), std::string::npos) << started.out;
    const nlohmann::json saved = nlohmann::json::parse(Slurp(emu.statePath()));
    const nlohmann::json& r = saved["adapters"][0]["containers"][1]["reconfigure"];
    EXPECT_EQ(r["source"], 63);
    EXPECT_EQ(r["dest"], 62);
    ASSERT_EQ(r["disks"].size(), 2u);

    emu.stop();
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    // The held job came back with the state; restarted, it runs quickly.
    const unsigned job = JobOf(emu, "108:held");
    ASSERT_NE(job, 0u) << emu.ctl("job 0 list");
    ASSERT_EQ(emu.ctl("job 0 rate " + std::to_string(job) + " 1000000"), "ok");
    const CliRun again = Cli(emu, "open vyx0\ncontainer list\ncontainer reconfigure /restart /wait 2\ncontainer list 2\nexit\n");
    EXPECT_EQ(again.out.find("Command Error"), std::string::npos) << again.out;
    EXPECT_NE(Section(again.out, "container list").find("62    Stripe"), std::string::npos) << again.out;
    const std::string done = Section(again.out, "container list 2");
    EXPECT_NE(done.find(" 2    Stripe"), std::string::npos) << again.out;
    EXPECT_EQ(done.find("Reconf"), std::string::npos) << again.out;
}

}  // namespace

namespace {

// A disk without room for a second copy: the new layout is built in place,
// its member there starting where the old partition starts, and the
// listing still shows each partition once, in the layout it belongs to.
TEST(ContainerReconfigE2e, ALayoutWithoutRoomIsBuiltInPlace) {
    const char* full = R"({"adapters":[{"index":0,"buses":1,
     "disks":[{"bus":0,"target":0,"size":1140850688},{"bus":0,"target":1,"size":8589934592}],
     "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]}]}]})";
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(full)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    const CliRun r = Cli(emu, "open vyx0\ncontainer reconfigure /stripe 0 (0,1)\ncontainer list /full\nexit\n");
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    const std::vector<std::string> rows = Lines(Section(r.out, "container list /full=TRUE"));
    ASSERT_GE(rows.size(), 9u) << r.out;
    EXPECT_EQ(rows[4], " 0    Reconf 1.00GB            Valid   ");
    EXPECT_EQ(rows[6].substr(0, 72), "62    Stripe 1.00GB       64KB None    0:00:0 64.0KB: 512MB Dest        ");
    EXPECT_EQ(rows[7].substr(0, 72), "                                       0:01:0 64.0KB: 512MB Dest        ");
    EXPECT_EQ(rows[8].substr(0, 72), "63    Volume 1.00GB            None    0:00:0 64.0KB:1.00GB Source      ");
}

}  // namespace

namespace {

// A volume becomes a stripe of mirrors, asked for with /raid10, /raid01 or
// both (one type): while the job runs the destination is listed with its
// mirrors; afterwards the container is a RAID-10 over mirrors at hidden
// numbers.
class StripeOfMirrors : public ::testing::TestWithParam<const char*> {};

TEST_P(StripeOfMirrors, AVolumeBecomesAStripeOfMirrors) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    const CliRun r = Cli(emu, std::string("open vyx0\ncontainer reconfigure ") + GetParam() +
                                  " 2 (0,1) (0,2) (0,0)\ncontainer list 2\nexit\n");
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Too many container types specified"), std::string::npos) << r.out;
    // The old disk 1:0 pairs with 0:1, 0:2 with 0:0; each piece is half the
    // size, placed clear of the old layout.
    const std::string mirrors = "61    Mirror  128MB            None    1:00:0  512MB: 128MB \n"
                                "                                       0:01:0 64.0KB: 128MB \n"
                                "60    Mirror  128MB            None    0:02:0 64.0KB: 128MB \n"
                                "                                       0:00:0 1.00GB: 128MB \n";
    EXPECT_NE(Section(r.out, "container list 2").find(" 2    Reconf  256MB            Valid   \n"
                                                      " /dev/rdsk/c0t2d0     Grow\n"
                                                      "62    Stripe  256MB       64KB None    \n" + mirrors),
              std::string::npos)
        << r.out;
    const unsigned job = JobOf(emu, "108:held");
    ASSERT_NE(job, 0u) << emu.ctl("job 0 list");
    ASSERT_EQ(emu.ctl("job 0 finish " + std::to_string(job)), "ok");
    const CliRun after = Cli(emu, "open vyx0\ncontainer list\nexit\n");
    EXPECT_NE(Section(after.out, "container list").find(" 2    Stripe  256MB       64KB Valid   \n"
                                                       " /dev/rdsk/c0t2d0     Grow\n"
                                                       "  61  Mirror  128MB                    1:00:0  512MB: 128MB \n"
                                                       "                                       0:01:0 64.0KB: 128MB \n"
                                                       "  60  Mirror  128MB                    0:02:0 64.0KB: 128MB \n"
                                                       "                                       0:00:0 1.00GB: 128MB \n"),
              std::string::npos)
        << after.out;
    EXPECT_EQ(after.out.find("62    "), std::string::npos) << after.out;
}

INSTANTIATE_TEST_SUITE_P(Switches, StripeOfMirrors,
                         ::testing::Values("/raid10", "/raid01", "/raid10 /raid01 /chunk_size=65536"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return info.index == 0 ? std::string("raid10")
                                                    : info.index == 1 ? std::string("raid01") : std::string("both");
                         });

}  // namespace
