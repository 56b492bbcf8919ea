// container list against the emulator: a full adapter of 64 containers on
// 16 disks, the number of blocks one listing sends as the containers grow,
// and a transport failure in the middle of the walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

// n volumes "V<i>" of 128 MiB, spread over 16 disks on two buses, each
// disk filled from its start.
std::string Volumes(int n) {
    std::string disks, containers;
    for (int d = 0; d < 16; ++d)
        disks += std::string(d ? "," : "") + "{\"bus\":" + std::to_string(d / 8) + ",\"target\":" +
                 std::to_string(d % 8) + ",\"lun\":0,\"size\":36703918080}";
    for (int i = 0; i < n; ++i) {
        const int d = i % 16;
        containers += std::string(i ? "," : "") + "{\"number\":" + std::to_string(i) +
                      ",\"type\":\"volume\",\"name\":\"V" + std::to_string(i) + "\",\"members\":[{\"disk\":[" +
                      std::to_string(d / 8) + "," + std::to_string(d % 8) + ",0],\"size\":134217728}]}";
    }
    return "{\"adapters\":[{\"index\":0,\"buses\":2,\"disks\":[" + disks + "],\"containers\":[" + containers + "]}]}";
}

CliRun Batch(const EmulatorFixture& emu, std::vector<std::string> words) {
    std::vector<std::string> args = {VYXCLI_BIN};
    args.insert(args.end(), words.begin(), words.end());
    return RunProgram(args, emu.root());
}

const std::vector<std::string> kList = {"open", "vyx0", ":", "container", "list", ":", "close"};

unsigned long SentFibs(const EmulatorFixture& emu) {
    const std::string answer = emu.ctl("count ioctl SENDFIB");
    unsigned long n = 0;
    EXPECT_EQ(1, std::sscanf(answer.c_str(), "ok %lu", &n)) << answer;
    return n;
}

TEST(ContainerListE2E, SixtyFourContainersOnSixteenDisks) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(Volumes(64))) << emu.lastError();
    CliRun r = Batch(emu, kList);
    EXPECT_TRUE(r.Exited(1)) << r.status;

    std::string expected =
        "Executing: container list \n"
        "Num          Total  Oth Stripe          Scsi   Partition    \n"
        "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size  \n"
        "----- ------ ------ --- ------ ------- ------ -------------\n";
    const char* starts[] = {"64.0KB", " 128MB", " 256MB", " 384MB"};
    for (int i = 0; i < 64; ++i) {
        char line[160];
        const int d = i % 16;
        // The host addresses containers 0 to 23 only: the others have no
        // host disk, hence no usage and no special file.
        std::snprintf(line, sizeof line, "%2d    Volume  128MB            %s%d:%02d:0 %s: 128MB \n", i,
                      i < 24 ? "Valid   " : "None    ", d / 8, d % 8, starts[i / 16]);
        expected += line;
        if (i < 24) {
            char file[32];
            std::snprintf(file, sizeof file, "/dev/rdsk/c0t%dd0", i);
            std::snprintf(line, sizeof line, " %-20.20s V%d\n", file, i);
        } else {
            std::snprintf(line, sizeof line, " V%d\n", i);
        }
        expected += line;
    }
    expected += "\n\nExecuting: close \n";
    EXPECT_NE(std::string::npos, r.out.find(expected)) << r.out;
}

TEST(ContainerListE2E, BlocksSentGrowLinearlyWithTheContainers) {
    // The blocks of one listing: a run with the listing less the same run
    // without it, on adapters of 8, 32 and 64 containers.
    std::vector<double> listing;
    for (int n : {8, 32, 64}) {
        EmulatorFixture emu;
        ASSERT_TRUE(emu.start(Volumes(n))) << emu.lastError();
        ASSERT_EQ("ok", emu.ctl("reset counters").substr(0, 2));
        CliRun bare = Batch(emu, {"open", "vyx0", ":", "close"});
        ASSERT_TRUE(bare.Exited(1));
        const unsigned long withoutList = SentFibs(emu);
        ASSERT_EQ("ok", emu.ctl("reset counters").substr(0, 2));
        CliRun listed = Batch(emu, kList);
        ASSERT_TRUE(listed.Exited(1));
        ASSERT_NE(std::string::npos, listed.out.find(" V" + std::to_string(n - 1) + "\n")) << listed.out;
        const unsigned long withList = SentFibs(emu);
        ASSERT_GT(withList, withoutList);
        listing.push_back(static_cast<double>(withList - withoutList));
    }
    const double perContainerLow = (listing[1] - listing[0]) / 24.0;
    const double perContainerHigh = (listing[2] - listing[1]) / 32.0;
    ASSERT_GT(perContainerLow, 0.0);
    // Linear: each added container costs the same, whether there are 8 or 60
    // others.
    EXPECT_NEAR(perContainerHigh, perContainerLow, perContainerLow * 0.1)
        << "blocks per listing: " << listing[0] << ", " << listing[1] << ", " << listing[2];
}

TEST(ContainerListE2E, ATransportFailureInTheWalkIsReportedAfterTheRowsSoFar) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(Volumes(6))) << emu.lastError();
    const std::string error =
        "Command Error: <The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.>\n";
    bool rowsBeforeError = false;
    for (int skip = 0; skip <= 60; skip += 6) {
        ASSERT_EQ("ok", emu.ctl("clear faults").substr(0, 2));
        ASSERT_EQ("ok", emu.ctl("fail ct 178 errno 5 skip " + std::to_string(skip)).substr(0, 2));
        CliRun r = Batch(emu, kList);
        EXPECT_TRUE(r.Exited(1)) << r.status;
        const size_t list = r.out.find("Executing: container list \n");
        const size_t close = r.out.find("Executing: close");
        ASSERT_NE(std::string::npos, list);
        ASSERT_NE(std::string::npos, close);
        const std::string shown = r.out.substr(list, close - list);
        EXPECT_EQ(std::string::npos, shown.find("No containers found.")) << "skip " << skip << ":\n" << shown;
        const size_t at = shown.find(error);
        if (at == std::string::npos) {
            // The fault came too late for this listing: every row is there.
            EXPECT_NE(std::string::npos, shown.find(" 5    Volume")) << shown;
            continue;
        }
        EXPECT_EQ(shown.size(), at + error.size() + 2) << "the error ends the listing:\n" << shown;
        if (shown.find(" 0    Volume") != std::string::npos) rowsBeforeError = true;
    }
    EXPECT_TRUE(rowsBeforeError);
}

// One volume whose label, as the adapter stores it, clears the screen and
// rings the bell: ESC [ 2 J, BEL, then "Lbl".
const char* const kControlLabel =
    "{\"adapters\":[{\"index\":0,\"buses\":1,\"disks\":[{\"bus\":0,\"target\":0,\"lun\":0,"
    "\"size\":1073741824}],\"containers\":[{\"number\":0,\"type\":\"volume\",\"name\":"
    "\"\\u001b[2J\\u0007Lbl\",\"members\":[{\"disk\":[0,0,0],\"size\":134217728}]}]}]}";

bool HasControlCharacter(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n') || c == 0x7F) return true;
    return false;
}

TEST(ContainerListE2E, ControlCharactersOfALabelAreShownAsQuestionMarksOnScreenAndInTheLog) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kControlLabel)) << emu.lastError();
    const std::string log = emu.root() + "/out.log";
    CliRun r = Batch(emu, {"logfile", "start", "\"" + log + "\"", ":", "open", "vyx0", ":", "container", "list", ":",
                           "close", ":", "logfile", "end"});
    EXPECT_TRUE(r.Exited(1)) << r.status;
    EXPECT_NE(std::string::npos, r.out.find(" /dev/rdsk/c0t0d0     ?[2J?Lbl\n")) << r.out;
    EXPECT_FALSE(HasControlCharacter(r.out)) << r.out;
    const std::string logged = Slurp(log);
    EXPECT_NE(std::string::npos, logged.find(" /dev/rdsk/c0t0d0     ?[2J?Lbl\n")) << logged;
    EXPECT_FALSE(HasControlCharacter(logged)) << logged;
}

}  // namespace

namespace {

// One reply to the slice-count query reading 0: the listing it spoils may
// miss the unconfigured stripe (its partitions are only on the disks), but
// nothing of that reply is kept, and the next listing of the same open
// shows it again.
TEST(ContainerListE2E, ASliceCountOfZeroIsAskedAgainByTheNextListing) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0,"buses":2,
      "disks":[{"bus":0,"target":0,"size":4294967296},{"bus":0,"target":1,"size":4294967296},
               {"bus":1,"target":0,"size":4294967296}],
      "containers":[
        {"number":0,"type":"volume","name":"Vol","members":[{"disk":[0,0,0],"size":67108864}]},
        {"number":8,"type":"stripe","configured":false,"members":[{"disk":[0,1,0],"size":67108864},
                                                                  {"disk":[1,0,0],"size":67108864}]}]}]})"))
        << emu.lastError();
    const std::vector<std::string> twice = {"open", "vyx0", ":", "container", "list", ":", "container", "list",
                                            ":", "close"};
    const CliRun clean = Batch(emu, twice);
    const size_t first = clean.out.find("Executing: container list");
    const size_t second = clean.out.find("Executing: container list", first + 1);
    ASSERT_NE(second, std::string::npos) << clean.out;
    const std::string listing = clean.out.substr(first, second - first);
    const size_t row = listing.find("\n 8 ");
    ASSERT_NE(row, std::string::npos) << listing;

    ASSERT_EQ("ok", emu.ctl("fail ct 1 word 2 value 0 once"));
    const CliRun r = Batch(emu, twice);
    const size_t one = r.out.find("Executing: container list");
    const size_t two = r.out.find("Executing: container list", one + 1);
    const size_t close = r.out.find("Executing: close");
    ASSERT_NE(two, std::string::npos) << r.out;
    ASSERT_NE(close, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(two, close - two), listing) << r.out;
    EXPECT_EQ(emu.ctl("faults"), "ok 0") << "the fault was not used";
}

}  // namespace
