// vyxcli container create against the emulator: every form lands in the
// listing with its host disk and survives an emulator restart; /wait returns
// after the job; refused creations print their message and change nothing;
// a second vyxcli open /readonly sees a new container without reopening.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "emulator_fixture.h"
#include "fsa_errors.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunBatch;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

// Runs vyxcli's container create against an emulated adapter and checks each result three ways:
// vyxcli's own output, the emulator's answers to ctl commands (container lists, command counts,
// job lists, its log), and the emulator's saved JSON state. Before each test the ContainerCreate
// fixture starts the emulator on kDisks and makes its tmp directory. Batch starts a new vyxcli
// process that opens vyx0, runs the commands and closes, and List and Jobs read state back
// afterwards. Tests that hold jobs run the batch on a thread, so the test can finish the job while
// vyxcli waits. The read-only test forks a vyxcli that reads its commands from a FIFO.
const char* const kDisks = vyxclitest::kSixEmptyDisks;

class ContainerCreate : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(kDisks, true)) << emu.lastError();
        // The mkdir result is not checked, so a tmp directory that already exists does not fail
        // SetUp.
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    // One batch: open vyx0, the commands, close.
    CliRun Batch(const std::vector<std::string>& commands, const std::string& option = "") {
        // option is passed straight to RunBatch and is empty by default; the snapshot test passes
        // "clusterforall".
        return RunBatch(emu.root(), "vyx0", commands, option);
    }
    // The listing's output (from its heading to the next command).
    // The listing, without the progress lines of the jobs the creations
    // started (a session shows the adapter's tasks whenever it takes their
    // events).
    std::string List() {
        // If the heading is missing, the whole output is used. If "Executing: close" is missing,
        // end is npos, and substr(at, npos - at) takes everything to the end of the output.
        const std::string out = Batch({"container list"}).out;
        const size_t at = out.find("Executing: container list");
        const size_t end = out.find("Executing: close");
        return vyxclitest::WithoutProgressLines(at == std::string::npos ? out : out.substr(at, end - at));
    }
    // The text holds entries of the form number:kind:state, which the tests search for, as in
    // ":101:" or "<n>:107:held".
    std::string Jobs() { return emu.ctl("job 0 list"); }
    EmulatorFixture emu;
};

// The creation checks refuse members on one drive only when their extents
// overlap or the drive has no partition left; otherwise each member takes
// an extent of its own, clear of every other on the drive.
TEST_F(ContainerCreate, SeveralMembersOnOneDriveTakeSeparateExtents) {
    // The volume on (0,0) becomes a mirror with a second member on (0,0), and the stripe and the
    // RAID-5 each put three members on one drive. That gives three containers with 2, 3 and 3
    // members.
    CliRun r = Batch({"container create volume ((0,0),64M)", "container create mirror 0 (0,0)",
                      "container create stripe ((0,1),64M) (0,1) (0,1)",
                      "container create raid5 /clear=TRUE ((0,2),64M) (0,2) (0,2)"});
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    // Each member in the saved state carries its disk as a JSON array, and its dump() text (such
    // as "[0,0,0]") serves as the drive's key.
    const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()));
    struct Extent {
        unsigned number;
        std::string disk;
        uint64_t start, size;
    };
    std::vector<Extent> extents;
    std::map<unsigned, std::set<std::string>> disksOf;
    std::map<unsigned, size_t> membersOf;
    for (const nlohmann::json& c : state["adapters"][0]["containers"]) {
        const unsigned n = c["number"].get<unsigned>();
        for (const nlohmann::json& m : c["members"]) {
            const std::string disk = m["disk"].dump();
            extents.push_back({n, disk, m["start"].get<uint64_t>(), m["size"].get<uint64_t>()});
            disksOf[n].insert(disk);
            ++membersOf[n];
        }
    }
    // Exactly three container numbers means the mirror kept number 0 and did not take a new one.
    ASSERT_EQ(membersOf.size(), 3u) << state.dump();
    for (const auto& [n, count] : membersOf) {
        EXPECT_EQ(disksOf[n].size(), 1u) << n;
        EXPECT_EQ(count, n == 0 ? 2u : 3u) << n;
    }
    for (size_t i = 0; i < extents.size(); ++i)
        for (size_t j = i + 1; j < extents.size(); ++j) {
            const Extent& a = extents[i];
            const Extent& b = extents[j];
            // Extents are half-open intervals [start, start+size). For a at 0 with size 64M and b
            // at 64M, the test b.start < a.start + a.size is 64M < 64M, which is false, so
            // touching extents are not counted as an overlap.
            EXPECT_FALSE(a.disk == b.disk && a.start < b.start + b.size && b.start < a.start + a.size)
                << a.number << " and " << b.number << " overlap on " << a.disk;
        }
}

TEST_F(ContainerCreate, EveryFormListsWithItsHostDiskAndSurvivesARestart) {
    // Numbers move as composites are built. mstripe 3 4 moves volumes 3 and 4 to hidden 63 and 62,
    // and mvolume 4 5 moves the next two volumes to 61 and 60. The volume on (1,2) then takes 5,
    // mirror 5 makes it a mirror, and mmirror 4 adds (0,1) and (0,2) to 61 and 60.
    CliRun r = Batch({"container create volume /label=Vol ((0,0),100M) ((1,0),200M)",
                      "container create stripe /label=Str /chunk_size=32768 ((0,1),100M) (0,2)",
                      "container create raid5 /label=R5 ((1,1),100M) (1,2) (0,0)",
                      "container create volume ((0,1),100M)", "container create volume ((0,2),100M)",
                      "container create mstripe /label=MS 3 4", "container create volume ((1,0),64M)",
                      "container create volume ((1,1),64M)", "container create mvolume /label=MV 4 5",
                      "container create volume ((1,2),64M)", "container create mirror 5 (0,0)",
                      "container create mmirror 4 (0,1) (0,2)"});
    for (const char* line : {"Container 0 created at /dev/rdsk/c0t0d0", "Container 1 created at /dev/rdsk/c0t1d0",
                             "Container 2 created at /dev/rdsk/c0t2d0", "Container 3 created at /dev/rdsk/c0t3d0",
                             "Container 4 created at /dev/rdsk/c0t4d0"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    const std::string list = List();
    // Each expected block is matched as one substring, so the rows of a container must appear
    // together and in this order.
    for (const char* row : {
             " 0    Volume  300MB            Valid   0:00:0 64.0KB: 100MB \n"
             " /dev/rdsk/c0t0d0     Vol              1:00:0 64.0KB: 200MB \n",
             " 1    Stripe  200MB       32KB Valid   0:01:0 64.0KB: 100MB \n"
             " /dev/rdsk/c0t1d0     Str              0:02:0 64.0KB: 100MB \n",
             " 2    RAID-5  200MB       64KB Valid   1:01:0 64.0KB: 100MB \n"
             " /dev/rdsk/c0t2d0     R5               1:02:0 64.0KB: 100MB \n"
             "                                       0:00:0  100MB: 100MB \n",
             " 3    Stripe  200MB       64KB Valid   \n /dev/rdsk/c0t3d0     MS\n"
             "  63  Volume  100MB                    0:01:0  100MB: 100MB \n"
             "  62  Volume  100MB                    0:02:0  100MB: 100MB \n",
             " 4    Volume  128MB            Valid   \n /dev/rdsk/c0t4d0     MV              \n"
             "  61  Mirror 64.0MB                    1:00:0  200MB:64.0MB \n"
             "                                       0:01:0  200MB:64.0MB \n"
             "  60  Mirror 64.0MB                    1:01:0  100MB:64.0MB \n"
             "                                       0:02:0  200MB:64.0MB \n",
             " 5    Mirror 64.0MB            Valid   1:02:0  100MB:64.0MB \n"
             " /dev/rdsk/c0t5d0                      0:00:0  200MB:64.0MB \n"})
        EXPECT_NE(list.find(row), std::string::npos) << row << "\n" << list;
    // After a restart on the same disks the listing must match the earlier one character for
    // character, so every container must be restored with the same numbers, labels and extents.
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start(kDisks, true)) << emu.lastError();
    EXPECT_EQ(List(), list);
}

// The search restarts one past each hit, so overlapping hits count: "aa" occurs twice in "aaa".
size_t Occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The jobs start held, so a wait can end only once the test finishes the
// job: the batch runs on a thread of its own meanwhile.
TEST_F(ContainerCreate, WaitReturnsOnlyAfterTheJobHasEnded) {
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    struct Case {
        std::vector<std::string> commands;
        std::string kind;  // the job kind the creation starts
        const char* shown;
    };
    // The first case starts a job of kind 107. In the second, the volume is built first, and the
    // waiting mirror of it starts a job of kind 103; its only output check is that the batch
    // reached close.
    const Case cases[] = {
        {{"container create raid5 /wait=TRUE ((0,0),100M) (0,1) (0,2)"}, "107", "Container 0 created at /dev/rdsk/c0t0d0"},
        {{"container create volume ((1,0),100M)", "container create mirror /wait=TRUE 1 (1,1)"}, "103",
         "Executing: close"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands.back());
        // The test sets finished just before it finishes the job. returnedBeforeTheEnd records
        // whether Batch came back before that, which would happen with a create that did not wait.
        std::atomic<bool> finished{false}, returned{false}, returnedBeforeTheEnd{false};
        CliRun r;
        std::thread batch([&] {
            r = Batch(c.commands);
            returnedBeforeTheEnd = !finished.load();
            returned = true;
        });
        // The job is there, held, and the wait has asked the adapter about
        // the jobs twice since (a command that did not wait has ended by
        // then).
        unsigned job = 0;
        // The poll stops either when a held job of the case's kind appears or when the batch has
        // already returned, so a command that does not wait cannot stall the test.
        const bool started = vyxclitest::WaitUntil(
            [&] {
                job = vyxclitest::JobIn(Jobs(), c.kind + ":held");
                return job != 0 || returned;
            },
            30);
        // The baseline is taken after the held job is seen, so only the adapter queries made while
        // the job is held count toward the two more that are awaited.
        const size_t asked = Occurrences(emu.log(), "fib 700 ");
        vyxclitest::WaitUntil([&] { return returned || Occurrences(emu.log(), "fib 700 ") >= asked + 2; }, 30);
        finished = true;
        // The job is finished only if one was found; a missing job is reported by the ASSERT after
        // the join.
        if (job != 0) {
            EXPECT_EQ(emu.ctl("job 0 finish " + std::to_string(job)), "ok");
        }
        // The join comes before any ASSERT. A fatal failure while the thread was still joinable
        // would destroy it and call std::terminate, and the thread also writes r and the flags
        // through references.
        batch.join();
        ASSERT_TRUE(started && job != 0) << Jobs() << "\n" << r.out;
        EXPECT_FALSE(returnedBeforeTheEnd) << r.out;
        // The job's entry must read "<n>:<kind>:ended/1:".
        EXPECT_NE(Jobs().find(std::to_string(job) + ":" + c.kind + ":ended/1:"), std::string::npos) << Jobs();
        // The wait showed the job's end.
        EXPECT_NE(r.out.find("State:DNE 100.0%"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    }
    // Case one's RAID-5 is container 0. Case two's volume on (1,0) becomes container 1 and must
    // now list as a mirror.
    EXPECT_NE(List().find(" 1    Mirror  100MB            Valid   1:00:0 64.0KB: 100MB "), std::string::npos) << List();
}

// Pairs a command with the exact text its refusal must print.
struct Refusal {
    const char* command;
    const char* message;
};

TEST_F(ContainerCreate, RefusedCreationsPrintTheirMessageAndChangeNothing) {
    // A container is built first, so the unchanged check below compares against a non-empty
    // configuration.
    ASSERT_EQ(Batch({"container create volume ((0,0),1G)"}).out.find("Command Error"), std::string::npos);
    const std::string before = List();
    const std::string configured = emu.ctl("container 0 list");
    std::string many = "container create volume";
    // Thirty-three extents is one over the 32 the message names. raid17 holds 1 + 16 = 17 extents,
    // one over its limit of 16.
    for (int i = 0; i < 33; ++i) many += " ((1,0),64M)";
    std::string raid17 = "container create raid5 ((1,0),64M)";
    for (int i = 0; i < 16; ++i) raid17 += " (1,1)";
    std::string mmirror25 = "container create mmirror 0";
    for (int i = 0; i < 25; ++i) mmirror25 += " (1,0)";
    char text[320] = {};
    // The expected mmirror text comes from FsaGetErrorTextA(583) rather than being written out
    // here, so the test follows the library's wording.
    EXPECT_EQ(FsaGetErrorTextA(583, text), 1);
    const std::string mmirrorPrimary = std::string("Command Error: <") + text + ">";
    // Each refusal prints the requested size in bytes: 9G is 9 × 1,073,741,824 = 9,663,676,416,
    // and 100M is 104,857,600.
    const Refusal cases[] = {
        {"container create volume ((0,0),9G)", "Command Error: <9,663,676,416  bytes cannot be found on device (BUS=0,ID=0,LUN=0)>"},
        {"container create volume ((0,7),100M)", "Command Error: <104,857,600  bytes cannot be found on device (BUS=0,ID=7,LUN=0)>"},
        {many.c_str(), "Command Error: <CLI does not support more than 32 free space elements on container create.>"},
        {raid17.c_str(), "Command Error: <CLI does not support more than 16 free spaces for RAID-5 creation.>"},
        {"container create raid5 /clear=TRUE /scrub=TRUE ((1,0),64M) (1,1) (1,2)",
         "Command Error: <Conflicting values specified for /clear and /scrub switches.>"},
        {"container create raid5 /clear=FALSE /scrub=FALSE ((1,0),64M) (1,1) (1,2)",
         "Command Error: <Conflicting values specified for /clear and /scrub switches.>"},
        {mmirror25.c_str(),
         "Command Error: <CLI does not support creation of secondary container with more then 48 elements.>"},
        {"container create mmirror 0 (1,0)", mmirrorPrimary.c_str()},
        {"container create mirror /io_delay=0 0 (1,0)",
         "Command Error: <The I/O delay specified is not valid. The delay must be at least 1 millisecond.>"},
    };
    for (const Refusal& c : cases) {
        CliRun r = Batch({c.command});
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.command << "\n" << r.out;
        EXPECT_EQ(r.out.find("created"), std::string::npos) << c.command << "\n" << r.out;
    }
    // After all the refusals the emulator's count for command 179 must still be 1, so no refused
    // creation sent it.
    EXPECT_EQ(emu.ctl("count ct 179"), "ok 1");
    EXPECT_EQ(emu.ctl("container 0 list"), configured);
    EXPECT_EQ(List(), before);
}

// The adapter builds the stripe of containers but answers another status:
// the stripe stands with its members at hidden numbers, is presented to the
// host, and no member comes back at a number the host sees.
TEST_F(ContainerCreate, AStripeTheAdapterBuiltUnderAnotherStatusKeepsItsMembersHidden) {
    ASSERT_EQ(Batch({"container create volume ((0,0),100M)", "container create volume ((0,1),100M)",
                     "container create volume ((0,2),100M)"})
                  .out.find("Command Error"),
              std::string::npos);
    // The next command 172 is made to answer status 9, once.
    ASSERT_EQ(emu.ctl("fail ct 172 status 9 once"), "ok");
    const CliRun r = Batch({"container create mstripe 0 1 2"});
    EXPECT_NE(r.out.find("Container 0 created at /dev/rdsk/c0t0d0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    // "ok 0" shows that the one-shot failure was used up by the mstripe creation.
    EXPECT_EQ(emu.ctl("faults"), "ok 0");
    // The three volumes moved to hidden numbers 63, 62 and 61 under stripe 0.
    EXPECT_EQ(emu.ctl("container 0 list"), "ok 63 62 61 0");
    const std::string list = List();
    EXPECT_NE(list.find(" 0    Stripe  300MB       64KB Valid   \n /dev/rdsk/c0t0d0     \n"
                        "  63  Volume  100MB                    0:00:0 64.0KB: 100MB \n"
                        "  62  Volume  100MB                    0:01:0 64.0KB: 100MB \n"
                        "  61  Volume  100MB                    0:02:0 64.0KB: 100MB \n"),
              std::string::npos)
        << list;
    // Neither of the former numbers 1 and 2 may show as a host-visible row.
    EXPECT_EQ(list.find("\n 1 "), std::string::npos) << list;
    EXPECT_EQ(list.find("\n 2 "), std::string::npos) << list;
}

// A volume of 1500G and 700G would carry its total cut to 32 bits of
// sectors: refused before anything is sent, with a text that says why; a
// volume just inside the limit is built.
TEST(ContainerCreateSizes, AVolumePastTwoTebibytesIsRefusedWithWhatIsWrong) {
    // Two drives of 2,199,023,255,552 bytes (2 TiB) each. 1500G + 700G = 2200G is past the 2048G
    // limit, while 1000G + 1000G = 2000G is inside it.
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0,"disks":[
        {"bus":0,"target":1,"lun":0,"size":2199023255552},{"bus":0,"target":3,"lun":0,"size":2199023255552}]}]})",
                          true))
        << emu.lastError();
    // This test starts its own emulator outside the fixture, so it makes the tmp directory itself.
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    CliRun r = RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "container", "create", "volume", "((0,1),1500G)",
                           "((0,3),700G)", ":", "close"},
                          emu.root());
    EXPECT_NE(r.out.find("Command Error: <The size is beyond what the controller can address"), std::string::npos)
        << r.out;
    // A count of 0 for command 179 shows the oversized volume was refused before any creation was
    // sent.
    EXPECT_EQ(emu.ctl("count ct 179"), "ok 0");
    EXPECT_EQ(emu.ctl("container 0 list"), "ok");
    r = RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "container", "create", "volume", "((0,1),1000G)",
                    "((0,3),1000G)", ":", "close"},
                   emu.root());
    EXPECT_NE(r.out.find("Container 0 created at /dev/rdsk/c0t0d0"), std::string::npos) << r.out;
    EXPECT_EQ(emu.ctl("container 0 list"), "ok 0");
}

TEST_F(ContainerCreate, SnapshotIsOfferedWithClusterForAllAndRefusedByThisHost) {
    ASSERT_EQ(Batch({"container create volume ((0,0),1G)", "container create volume ((0,1),1G)"}).out.find("Command Error"),
              std::string::npos);
    const std::string before = List();
    CliRun r = Batch({"container create snapshot 0 1"});
    EXPECT_NE(r.out.find("Parsing Error: <Unrecognized subcommand>"), std::string::npos) << r.out;
    const std::string refused =
        "Command Error: <The requested function is not supported by this controller or this version of the software.>";
    for (const char* command : {"container create snapshot 0 1", "container create snapshot /compact=TRUE /safe_mode=TRUE 0 1",
                                "container create snapshot /stripe_size=32768 0 1"}) {
        // With the clusterforall option each snapshot form parses, and is then refused by the
        // adapter rather than by the parser.
        r = Batch({command}, "clusterforall");
        EXPECT_NE(r.out.find(refused), std::string::npos) << command << "\n" << r.out;
    }
    EXPECT_EQ(List(), before);
    EXPECT_EQ(emu.ctl("container 0 list"), "ok 0 1");
}

TEST_F(ContainerCreate, LabelsChunksAndParityReachTheAdapterAsTheSwitchesSay) {
    // Numbers in order: volumes 0 and 1, stripes 2 and 3, then mstripe 2 3 becomes 2, with its
    // members at hidden 63 and 62, and the RAID-5 sets become 3 and 4.
    CliRun r = Batch({"container create volume /label=ABCDEFGHIJKLMNOPQRST ((0,0),64M)",
                      "container create volume /label=abc ((0,0),64M)",
                      "container create stripe /chunk_size=32768 /stripe_size=16384 ((0,1),64M) (0,2)",
                      "container create stripe /chunk_size=32768 ((1,0),64M) (1,1)",
                      "container create mstripe /label=ms /chunk_size=32768 2 3",
                      "container create raid5 /clear=TRUE ((0,0),64M) (0,1) (0,2)",
                      "container create raid5 /scrub=FALSE ((1,0),64M) (1,1) (1,2)"});
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()));
    std::map<unsigned, nlohmann::json> byNumber;
    for (const nlohmann::json& c : state["adapters"][0]["containers"]) byNumber[c["number"].get<unsigned>()] = c;
    // A 20-character label is cut to its first 16. The volume label "abc" is padded with spaces to
    // 16, while the mstripe label "ms" is stored unpadded.
    EXPECT_EQ(byNumber[0]["name"], "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(byNumber[1]["name"], "abc             ");
    EXPECT_EQ(byNumber[2]["name"], "ms");
    // The mstripe's stored chunk is 65536 despite /chunk_size=32768. The first stripe stores its
    // /stripe_size of 16384, and the second stores 32768.
    EXPECT_EQ(byNumber[2]["chunk"], 65536);
    EXPECT_EQ(byNumber[63]["chunk"], 16384);
    EXPECT_EQ(byNumber[62]["chunk"], 32768);
    // Parity set up by clearing: the clear job (101) on both RAID-5 sets.
    const std::string jobs = Jobs();
    EXPECT_NE(jobs.find(":101:"), std::string::npos) << jobs;
    EXPECT_EQ(jobs.find(":107:"), std::string::npos) << jobs;
}

TEST_F(ContainerCreate, AReadOnlySessionSeesTheNewContainerWithoutReopening) {
    // vyxcli reads its commands from the FIFO and writes its output to a file, so the test can
    // feed it commands and read its replies as it goes.
    const std::string fifo = emu.root() + "/input", output = emu.root() + "/reader.out";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Opening a FIFO blocks until the other end is opened, so the child's read open and the
        // parent's write open below wait for each other.
        int in = open(fifo.c_str(), O_RDONLY);
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        setenv("VYX_ROOT", emu.root().c_str(), 1);
        execl(VYXCLI_BIN, VYXCLI_BIN, "-k", "open", "/readonly", "vyx0", ":", "container", "list",
              static_cast<char*>(nullptr));
        // If exec fails, the child exits at once with 127 and never returns into the test.
        _exit(127);
    }
    int input = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(input, 0);
    // Polls the output file every 50 ms, up to tries times; the default 300 tries is 15 s.
    auto waitFor = [&](const std::string& text, int tries = 300) {
        for (int i = 0; i < tries; ++i) {
            if (Slurp(output).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // The first listing, drawn whole (the prompt follows it), shows no
    // container yet.
    auto firstListing = [&] {
        const std::string text = Slurp(output);
        const size_t at = text.find("Executing: container list");
        // The listing is taken only once the next "VYX0> " prompt follows it, so a listing still
        // being written reads as empty.
        const size_t end = at == std::string::npos ? at : text.find("VYX0> ", at);
        return end == std::string::npos ? std::string() : text.substr(at, end - at);
    };
    std::string first;
    // Waits up to 600 × 50 ms = 30 s for the first complete listing.
    for (int i = 0; i < 600 && (first = firstListing()).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(first, "") << Slurp(output);
    EXPECT_NE(first.find("No containers found."), std::string::npos) << first;
    EXPECT_EQ(first.find(" 0    Volume"), std::string::npos) << first;
    // The creation runs in a separate vyxcli process while the read-only session stays open.
    ASSERT_EQ(Batch({"container create volume /label=Seen ((0,0),100M)"}).out.find("Command Error"), std::string::npos);
    bool seen = false;
    // Sends "container list" up to 30 times, each followed by a wait of 20 × 50 ms = 1 s, since
    // the read-only session may show the change only on a later listing.
    for (int i = 0; i < 30 && !seen; ++i) {
        const std::string line = "container list\n";
        ASSERT_EQ(write(input, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        seen = waitFor(" 0    Volume  100MB            Valid   0:00:0 64.0KB: 100MB \n /dev/rdsk/c0t0d0     Seen", 20);
    }
    EXPECT_TRUE(seen) << Slurp(output);
    // "exit" is sent, then the write end is closed, so the child reads end of input.
    const std::string quit = "exit\n";
    ASSERT_EQ(write(input, quit.data(), quit.size()), static_cast<ssize_t>(quit.size()));
    close(input);
    int status = 0;
    // Waits up to 200 × 50 ms = 10 s for the child to exit. After that it is killed and reaped, so
    // the test leaves no child process behind.
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

}  // namespace
