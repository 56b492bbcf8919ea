// The disk commands of vyxcli against a running emulator with disks on
// several buses: listings, space and partitions against container list,
// defect lists, SMART settings and an injected exception, verify and zero
// waits that end with the emulator's job, blinking counted per drive, dead
// partitions and disk initialisation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;

const char* kConfig = R"({"adapters":[{"index":0,"buses":3,"disks":[
  {"bus":0,"target":0,"size":4294967296,"vendor":"VYXEMU","product":"DISK-4G","revision":"1.0",
   "primaryDefects":[[10,1,100],[20,2,200],[30,3,300]],"grownDefects":[[40,4,400]]},
  {"bus":0,"target":1,"size":4294967296,"vendor":"VYXEMU","product":"DISK-4G","revision":"1.0"},
  {"bus":0,"target":6,"size":512,"type":3,"identity":"00000000SAF-TE","vendor":"VYXENCL","product":"SAFTE","revision":"0.1"},
  {"bus":1,"target":2,"size":2147483648,"vendor":"VYXEMU","product":"DISK-2G","revision":"2.0","initialized":false},
  {"bus":2,"target":3,"size":2147483648,"vendor":"VYXEMU","product":"DISK-2G","revision":"2.0"}],
  "containers":[
   {"number":0,"type":"volume","name":"Vol","members":[{"disk":[0,0,0],"size":1073741824}]},
   {"number":1,"type":"mirror","name":"Mir","members":[{"disk":[0,1,0],"size":1073741824},{"disk":[2,3,0],"size":1073741824}]},
   {"number":2,"type":"volume","name":"Two","members":[{"disk":[0,0,0],"size":1073741824},{"disk":[2,3,0],"size":536870912}]}]}]})";

class DiskCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(kConfig)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    // One batch: open vyx0, the commands, close.
    std::string Run(const std::string& commands, bool clusterForAll = false) {
        std::vector<std::string> args = {VYXCLI_BIN};
        if (clusterForAll) args.push_back("clusterforall");
        args.push_back("open vyx0 : " + commands + " : close");
        CliRun run = RunProgram(args, emu.root());
        return run.out;
    }
    std::string Ctl(const std::string& line) { return emu.ctl(line); }
    EmulatorFixture emu;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Ends the first running job of that kind as soon as it shows, so a /wait
// returns with it.
std::thread FinishJobOfKind(EmulatorFixture& emu, unsigned kind) {
    return std::thread([&emu, kind] {
        const std::string mark = ":" + std::to_string(kind) + ":running";
        for (int i = 0; i < 500; ++i) {
            const std::string jobs = emu.ctl("job 0 list");
            const size_t at = jobs.find(mark);
            if (at != std::string::npos) {
                const size_t start = jobs.rfind(' ', at) + 1;
                emu.ctl("job 0 finish " + jobs.substr(start, at - start));
                return;
            }
            usleep(10000);
        }
    });
}

TEST_F(DiskCommands, ListShowsEveryDeviceAndFullAddsTheInquiry) {
    const std::string out = Run("disk list : disk list /full : disk list (1,2,0)");
    EXPECT_TRUE(Has(out, "\nC:ID:L  Device Type     Blocks    Bytes/Block Usage            Shared Rate\n"
                         "------  --------------  --------- ----------- ---------------- ------ ----\n"
                         "0:00:0   Disk            8388608   512         Initialized      NO     160 \n"
                         "0:01:0   Disk            8388608   512         Initialized      NO     160 \n"
                         "0:06:0   Processor     \n"
                         "1:02:0   Disk            4194304   512         Not Initialized  NO     160 \n"
                         "2:03:0   Disk            4194304   512         Initialized      NO     160 \n"))
        << out;
    EXPECT_TRUE(Has(out, "0:00:0   Disk            N                VYXEMU    DISK-4G           1.0   8388608   512         Initialized      NO     160 \n"))
        << out;
    EXPECT_TRUE(Has(out, "0:06:0   Processor       N                VYXENCL   SAFTE             0.1 \n")) << out;
    // One device: its line only.
    const size_t one = out.find("Executing: disk list (BUS=1,ID=2,LUN=0)");
    ASSERT_NE(one, std::string::npos);
    EXPECT_TRUE(Has(out.substr(one), "----\n1:02:0   Disk ")) << out.substr(one);
    EXPECT_FALSE(Has(out.substr(one), "0:00:0")) << out.substr(one);
}

TEST_F(DiskCommands, SpaceAndPartitionsAgreeWithTheContainerList) {
    const std::string out = Run("disk show space : disk show partition : disk show space (2,3,0) : container list");
    // Every container member the container list shows is a partition of
    // disk show partition and a used extent of disk show space.
    const std::regex member(R"((\d):(\d\d):(\d) ([ \d.]+[KMG]?B):([ \d.]+[KMG]?B))");
    const size_t list = out.find("Executing: container list");
    ASSERT_NE(list, std::string::npos);
    const std::string containers = out.substr(list);
    int members = 0;
    for (std::sregex_iterator it(containers.begin(), containers.end(), member), end; it != end; ++it) {
        const std::string dev = (*it)[1].str() + ":" + (*it)[2].str() + ":" + (*it)[3].str();
        const std::string extent = (*it)[4].str() + ":" + (*it)[5].str();
        EXPECT_TRUE(Has(out, "  " + dev + "     Container " + extent + "\n")) << dev << " " << extent << "\n" << out;
        EXPECT_TRUE(Has(out, dev + " " + extent + " ")) << dev << " " << extent;
        ++members;
    }
    EXPECT_EQ(members, 5);
    EXPECT_TRUE(Has(out, "  0:00:0     Free      ")) << out;
    // Partitions never list free space.
    const size_t part = out.find("Executing: disk show partition");
    const size_t spaceOne = out.find("Executing: disk show space (BUS=2,ID=3,LUN=0)");
    ASSERT_LT(part, spaceOne);
    EXPECT_FALSE(Has(out.substr(part, spaceOne - part), "Free")) << out;
    EXPECT_TRUE(Has(out.substr(part, spaceOne - part), "0:00:0 64.0KB:1.00GB  0  Volume")) << out;
    // One device: only its extents.
    const std::string one = out.substr(spaceOne, list - spaceOne);
    EXPECT_TRUE(Has(one, "  2:03:0     Container")) << one;
    EXPECT_FALSE(Has(one, "0:00:0")) << one;
}

TEST_F(DiskCommands, DefectsAreCountedAndListed) {
    ASSERT_EQ(Ctl("disk 0 grown 0 0 0 77 7 777"), "ok 2");
    const std::string out = Run("disk show defects /full (0,0,0) : disk show defects (0,1,0)");
    EXPECT_TRUE(Has(out, "\nNumber of PRIMARY defects on drive: 3\n"
                         "Defect 1 at cylinder 10, head 1, sector 100\n"
                         "Defect 2 at cylinder 20, head 2, sector 200\n"
                         "Defect 3 at cylinder 30, head 3, sector 300\n"
                         "\nNumber of GROWN defects on drive: 2\n"
                         "Defect 1 at cylinder 40, head 4, sector 400\n"
                         "Defect 2 at cylinder 77, head 7, sector 777\n"))
        << out;
    EXPECT_TRUE(Has(out, "\nNumber of PRIMARY defects on drive: 0\n\nNumber of GROWN defects on drive: 0\n")) << out;
}

TEST_F(DiskCommands, SmartSettingsChangeInTheEmulatorAndAnExceptionShows) {
    std::string out = Run("disk set smart /report_count=9 /logerr /perf (0,1,0) : disk show smart /full (0,1,0)");
    EXPECT_TRUE(Has(out, "SMART parameters on disk (0,01,0) were successfully set.\n")) << out;
    EXPECT_TRUE(Has(out, "0:01:0     Y            6             Y           Y          Y        600             9       0\n"))
        << out;
    // Saved in the emulator's model: a new session reads the same.
    ASSERT_EQ(Ctl("disk 0 smart 0 1 0"), "ok 1");
    ASSERT_EQ(Ctl("disk 0 smart 0 1 0 2"), "ok 2");
    out = Run("disk show smart (0,1,0) : disk show smart /view_changeable");
    EXPECT_TRUE(Has(out, "\n        Smart    Method of         Enable "
                         "\n        Capable  Informational     Exception  Performance  Error  "
                         "\nC:ID:L  Device   Exceptions(MRIE)  Control    Enabled      Count  \n"
                         "------  -------  ----------------  ---------  -----------  ------\n"
                         "0:01:0     Y            6             Y           Y             2\n"))
        << out;
    EXPECT_TRUE(Has(out, "0:06:0     N\n")) << out;
    EXPECT_TRUE(Has(out, "0:00:0     Y           X               X           X\n")) << out;
    // Clearing the error count, and a drive that is not SMART capable.
    out = Run("disk set smart /clear (0,1,0) : disk show smart (0,1,0) : disk set smart (0,6,0)");
    EXPECT_TRUE(Has(out, "     Y           Y             0\n")) << out;
    EXPECT_TRUE(Has(out, "Disk (0,06,0) does not support SMART error detection.\n")) << out;
}

TEST_F(DiskCommands, VerifyAndZeroWaitForTheEmulatorsJob) {
    // The test ends the job as soon as it runs: the wait returns with it.
    std::thread finisher = FinishJobOfKind(emu, 3);
    std::string out = Run("disk verify /wait (1,2,0)");
    finisher.join();
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_FALSE(Has(out, "failed to complete")) << out;
    // The job ended before the command returned.
    EXPECT_TRUE(Has(Ctl("job 0 list"), ":3:ended")) << Ctl("job 0 list");
    // Zero is offered with clusterforall; a disk holding the adapter's master
    // block is refused unless /always.
    out = Run("disk zero (1,2,0)", true);
    EXPECT_FALSE(Has(out, "Command Error")) << out;  // not initialised: zeroed
    out = Run("disk zero /wait (0,1,0)", true);
    EXPECT_TRUE(Has(out, "Command Error: <")) << out;
    const std::string jobs = Ctl("job 0 list");
    EXPECT_TRUE(Has(jobs, ":2:")) << jobs;
    // /always deletes the disk's containers first; the zeroed disk carries
    // no master block once the job is done.
    finisher = FinishJobOfKind(emu, 2);
    out = Run("disk zero /always /wait (0,0,0) : disk list (0,0,0) : container list", true);
    finisher.join();
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_TRUE(Has(out, "0:00:0   Disk            8388608   512         Not Initialized")) << out;
    EXPECT_EQ(Ctl("container 0 list"), "ok 1");
}

// A start the drive itself refuses (a failing drive) is the refusal a
// read-back must leave as it was: its text, no part-done report, no task.
TEST_F(DiskCommands, AVerifyTheDriveRefusesStaysRefusedAndStartsNothing) {
    ASSERT_EQ(Ctl("disk 0 fail 1 2 0"), "ok");
    const std::string out = Run("disk verify (1,2,0)");
    EXPECT_TRUE(Has(out, "Command Error: <The device refused to start the verification.>")) << out;
    EXPECT_FALSE(Has(out, "not completed as a whole")) << out;
    EXPECT_EQ(Ctl("job 0 list"), "ok") << out;
}

TEST_F(DiskCommands, BlinkReadsOnlyThatDriveForTheTimeAsked) {
    ASSERT_EQ(Ctl("reset counters"), "ok");
    const std::string out = Run("disk blink /wait (0,1,0) 1");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    const unsigned reads = static_cast<unsigned>(std::stoul(Ctl("disk 0 reads 0 1 0").substr(3)));
    // Three reads a second for at least one second (the status polls add
    // one read each).
    EXPECT_GE(reads, 3u);
    EXPECT_LE(reads, 30u);
    for (const char* other : {"0 0 0", "1 2 0", "2 3 0"})
        EXPECT_EQ(Ctl(std::string("disk 0 reads ") + other), "ok 0") << other;
    // A blink of 0 seconds on a drive that does not blink does nothing.
    EXPECT_FALSE(Has(Run("disk blink (0,0,0) 0"), "Command Error"));
}

TEST_F(DiskCommands, DeadPartitionsOfOneDiskAreRemoved) {
    ASSERT_EQ(Ctl("disk 0 dead 2 3 0"), "ok 2");
    std::string out = Run("disk show space (2,3,0)");
    EXPECT_TRUE(Has(out, "  2:03:0     Dead      ")) << out;
    out = Run("disk remove dead_partitions (2,3,0) : disk show space (2,3,0)");
    const std::string after = out.substr(out.find("Executing: disk show space"));
    EXPECT_FALSE(Has(after, "Dead")) << out;
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    // The other disks kept their partitions.
    out = Run("disk show space");
    EXPECT_TRUE(Has(out, "  0:01:0     Container")) << out;
    EXPECT_TRUE(Has(out, "  0:00:0     Container")) << out;
}

TEST_F(DiskCommands, ASparesPartitionIsListedAsRebuildingUntilItsRebuildEnds) {
    std::string out = Run("container set global_failover (0,0,0)");
    ASSERT_FALSE(Has(out, "Command Error")) << out;
    ASSERT_EQ(Ctl("job 0 hold new"), "ok");
    ASSERT_EQ(Ctl("member 0 fail 1 1"), "ok rebuild 1");
    out = Run("disk show space (0,0,0) : disk show space (2,3,0)");
    const std::string spare = out.substr(0, out.find("Executing: disk show space (BUS=2"));
    EXPECT_TRUE(Has(spare, "  0:00:0     Rebuild   ")) << out;
    EXPECT_FALSE(Has(spare, "Dead")) << out;
    // The failed member's old partition is gone from its container; the
    // volume on the other half is untouched.
    EXPECT_TRUE(Has(out.substr(spare.size()), "  2:03:0     Container")) << out;
    ASSERT_EQ(Ctl("job 0 finish 1"), "ok");
    out = Run("disk show space (0,0,0)");
    EXPECT_FALSE(Has(out, "Rebuild")) << out;
    EXPECT_FALSE(Has(out, "Dead")) << out;
    // Volumes 0 and 2 and the rebuilt half.
    size_t containers = 0;
    for (size_t at = out.find("  0:00:0     Container"); at != std::string::npos;
         at = out.find("  0:00:0     Container", at + 1))
        ++containers;
    EXPECT_EQ(containers, 3u) << out;
}

// A drive pushed into an empty slot is a new blank drive: it carries no
// master block, so a plain initialize takes it, and then it does.
TEST(DiskCommandsInsertedDrive, ADrivePushedIntoAnEmptySlotIsBlankAndInitializes) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("enclosure 0 0 slot 3 insert 2097152").rfind("ok", 0), 0u);
    const auto run = [&](const std::string& commands) {
        return RunProgram({VYXCLI_BIN, "open vyx0 : " + commands + " : close"}, emu.root()).out;
    };
    std::string out = run("disk list (0,3,0)");
    EXPECT_TRUE(Has(out, "0:03:0   Disk            2097152   512         Not Initialized ")) << out;
    out = run("disk initialize (0,3,0) : disk list (0,3,0)");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_TRUE(Has(out, "0:03:0   Disk            2097152   512         Initialized ")) << out;
}

TEST_F(DiskCommands, InitializeRefusesAPreparedDiskUnlessAlways) {
    std::string out = Run("disk initialize (0,0,0) : disk initialize (1,2,0) : disk list (1,2,0)");
    EXPECT_TRUE(Has(out, "Command Error: <")) << out;
    EXPECT_TRUE(Has(out, "1:02:0   Disk            4194304   512         Initialized ")) << out;
    // /always deletes the containers on that disk only: the volume on it and
    // the volume that spans it and 2:3:0; the mirror on 0:1:0 and 2:3:0 stays.
    out = Run("disk initialize /always (0,0,0) : container list : disk show space (2,3,0)");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_FALSE(Has(out, " Vol")) << out;
    EXPECT_FALSE(Has(out, " Two")) << out;
    EXPECT_TRUE(Has(out, " 1    Mirror 1.00GB")) << out;
    EXPECT_TRUE(Has(out, "  2:03:0     Container 64.0KB:1.00GB\n  2:03:0     Free      ")) << out;
    EXPECT_EQ(Ctl("container 0 list"), "ok 1");
    // A drive with a running task: refused, unless /unconditional stops the
    // task first.
    ASSERT_EQ(Ctl("job 0 start 3 disk 2 3 0 total 100 hold"), "ok 1");
    out = Run("disk initialize /always (2,3,0)");
    EXPECT_TRUE(Has(out, "Command Error: <")) << out;
    out = Run("disk initialize /unconditional (2,3,0) : disk show space (2,3,0)");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_TRUE(Has(Ctl("job 0 list"), "1:3:ended/3")) << Ctl("job 0 list");
    // The mirror is not deleted for a drive it can lose: it keeps its other
    // half, and the new table of 2:3:0 is empty.
    EXPECT_EQ(Ctl("container 0 list"), "ok 1");
    EXPECT_TRUE(Has(out, "-------------\n  2:03:0     Free      64.0KB:")) << out;
    // Default settings: shown and used.
    out = Run("disk show default : disk set default (2,3,0) : disk show default");
    EXPECT_TRUE(Has(out, "\nNo Default\n")) << out;
    EXPECT_TRUE(Has(out, "\nDefault Scsi: (BUS=2,ID=3,LUN=0)\n")) << out;
}

}  // namespace
