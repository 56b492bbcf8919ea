// The engineering ("lqd") config commands of the real vyxcli against the
// emulator: task counters (and waiting for them to fall to zero, and Ctrl-C
// ending that wait), cache statistics, marking a member dead, memory dump
// and profile files, the serial number and SMART settings.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;

class EngineeringE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start()) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    CliRun Cli(const std::string& batch) { return RunProgram({VYXCLI_BIN, "lqd", batch}, emu.root(), "", emu.root()); }
    static bool Has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }
    // vyxcli running the batch in the background, its output discarded.
    pid_t Start(const char* batch) {
        const pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            vyxclitest::ExecProgram({VYXCLI_BIN, "lqd", batch}, emu.root());
        }
        return pid;
    }
    EmulatorFixture emu;
};

TEST_F(EngineeringE2e, TaskCountListsTheTwelveCountersOfTheLiveJobs) {
    ASSERT_EQ(0u, emu.ctl("job 0 start 107 container 0 hold").rfind("ok", 0));
    ASSERT_EQ(0u, emu.ctl("job 0 start 103 container 1 hold").rfind("ok", 0));
    CliRun r = Cli("open vyx0 : config taskcount");
    EXPECT_TRUE(Has(r.out, "CT_CREATE_ONE         1\nCT_CREATE_TWO         0\nCT_MERGE_ONE          0\n"
                           "CT_MERGE_TWO          0\nCT_MIRROR_SCRUB_ONE   0\nCT_MIRROR_CORRUPT_ONE 0\n"
                           "CT_RAID5_SCRUB_ONE    1\nCT_CCOPY              0\nCT_ZERO               0\n"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "CT_TASK_COUNT_OK"));
}

TEST_F(EngineeringE2e, TaskCountWaitReturnsOnceTheJobsHaveEnded) {
    std::string started = emu.ctl("job 0 start 107 container 0 hold");
    ASSERT_EQ(0u, started.rfind("ok ", 0)) << started;
    const std::string id = started.substr(3);
    CliRun r;
    std::thread cli([&] { r = Cli("open vyx0 : config taskcount /wait"); });
    // The wait keeps asking while the job lives.
    for (int i = 0; i < 500 && emu.log().find("fib 500 ct 70 ") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(0u, emu.ctl("job 0 finish " + id).rfind("ok", 0));
    cli.join();
    const size_t at = r.out.find("Executing: config taskcount /wait=TRUE \n");
    ASSERT_NE(std::string::npos, at) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("CT_TASK_COUNT_OK\n", at)) << r.out;
}

// A delay whose milliseconds do not fit in 32 bits is slept whole: 4294968 s
// is 704 ms once cut to 32 bits of milliseconds. The window is another
// vyxcli's delay of 3 s on a second adapter, begun after the first one's:
// once that one has asked for its counters, the first, cut, would have
// asked long before, however slowly a loaded host runs them both.
TEST_F(EngineeringE2e, TaskCountDelayPastThirtyTwoBitsOfMillisecondsIsNotCut) {
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0},{"index":1}]})")) << emu.lastError();
    // The counters' questions to the adapter.
    auto asked = [&](int adapter) {
        size_t n = 0;
        std::istringstream lines(emu.log());
        for (std::string line; std::getline(lines, line);)
            n += line.rfind("adapter " + std::to_string(adapter) + " ", 0) == 0 && Has(line, "fib 500 ct 70 ");
        return n;
    };
    const pid_t pid = Start("open vyx0 : config taskcount 4294968");
    ASSERT_GT(pid, 0);
    // Its open is done (its first requests are in): its delay has begun.
    for (int i = 0; i < 1500 && !Has(emu.log(), "fib 702") && !Has(emu.log(), "fib 500"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Has(emu.log(), "fib 702") || Has(emu.log(), "fib 500")) << emu.log();
    const pid_t window = Start("open vyx1 : config taskcount 3");
    ASSERT_GT(window, 0);
    int status = 0;
    pid_t windowDone = 0;
    for (int i = 0; i < 3000 && windowDone == 0; ++i) {
        windowDone = waitpid(window, &status, WNOHANG);
        if (windowDone == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(window, windowDone) << "the 3 s delay did not end";
    EXPECT_EQ(1u, asked(1)) << emu.log();
    // The long delay still runs, its question not asked.
    EXPECT_EQ(0u, asked(0)) << emu.log();
    EXPECT_EQ(0, waitpid(pid, &status, WNOHANG)) << "the delay ended early";
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    if (windowDone == 0) {
        kill(window, SIGKILL);
        waitpid(window, &status, 0);
    }
}

TEST_F(EngineeringE2e, CtrlCEndsTheTaskCountWait) {
    ASSERT_EQ(0u, emu.ctl("job 0 start 107 container 0 hold").rfind("ok", 0));
    const pid_t pid = Start("open vyx0 : config taskcount /wait");
    ASSERT_GT(pid, 0);
    // Once the wait has asked for the counters it is in its loop.
    for (int i = 0; i < 500 && emu.log().find("fib 500 ct 70 ") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int status = 0;
    EXPECT_EQ(0, waitpid(pid, &status, WNOHANG)) << "the wait ended by itself";
    kill(pid, SIGINT);
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_EQ(pid, done) << "Ctrl-C did not end the wait";
}

TEST_F(EngineeringE2e, RowsReachTheControllerAndWriteTheirFiles) {
    CliRun r = Cli("open vyx0 : config showcache : config diskadmin 0 : config dump_memory 0 16 mem.bin : "
                   "config profile start : config profile stop : config profile terminate prof.out : "
                   "config serial_number reset : config smart : config smart (0,0,0) /mrie=4");
    EXPECT_TRUE(Has(r.out, "Executing: config showcache \n\nGlobal\n  nBuffers:               ")) << r.out;
    EXPECT_TRUE(Has(r.out, " Read\n  FreeEntries:")) << r.out;
    EXPECT_TRUE(Has(r.out, "    Container[00] Suspend:0\n")) << r.out;
    EXPECT_TRUE(Has(r.out, "Disk Administrator number")) << r.out;
    EXPECT_TRUE(Has(r.out, "Executing: config serial_number reset \nSerial number restored to 0x")) << r.out;
    EXPECT_FALSE(Has(r.out, "Command Error")) << r.out;
    struct stat st {};
    ASSERT_EQ(0, stat((emu.root() + "/mem.bin").c_str(), &st));
    EXPECT_EQ(16, st.st_size);
    EXPECT_EQ(0, stat((emu.root() + "/prof.out").c_str(), &st));
    // Without /over_write the dump file is not replaced.
    r = Cli("open vyx0 : config dump_memory 0 32 mem.bin");
    EXPECT_TRUE(Has(r.out, "Command Error: <")) << r.out;
    ASSERT_EQ(0, stat((emu.root() + "/mem.bin").c_str(), &st));
    EXPECT_EQ(16, st.st_size);
}

TEST(EngineeringSetDead, MarksTheNamedMemberDead) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    CliRun r = RunProgram({VYXCLI_BIN, "lqd", "open vyx0 : config setdead 1 1 : container list"}, emu.root());
    EXPECT_EQ(std::string::npos, r.out.find("Command Error")) << r.out;
    // The listing right after it shows the dead member, whether or not the
    // adapter's event about it has come in yet.
    EXPECT_NE(std::string::npos, r.out.find("1:00:0 64.0KB!2.00GB")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("0:01:0 64.0KB:2.00GB")) << r.out;
    // The adapter keeps the member's state: the second member of mirror 1.
    const std::string state = vyxclitest::Slurp(emu.statePath());
    const size_t mirror = state.find("\"name\": \"Mirror\"");
    ASSERT_NE(std::string::npos, mirror) << state;
    EXPECT_NE(std::string::npos, state.find("\"dead\": true")) << state;
}

TEST_F(EngineeringE2e, NoOpenAdapterIsRefused) {
    CliRun r = Cli("config taskcount : config showcache : config dump_memory 0 16 x.bin");
    EXPECT_FALSE(Has(r.out, "CT_CREATE_ONE")) << r.out;
    EXPECT_FALSE(Has(r.out, "Global")) << r.out;
    struct stat st {};
    EXPECT_NE(0, stat((emu.root() + "/x.bin").c_str(), &st));
}

TEST_F(EngineeringE2e, ShowCacheFetchesEveryChunkAndEndsTheTransfer) {
    CliRun r = Cli("open vyx0 : config showcache");
    ASSERT_NE(std::string::npos, r.out.find("    Container[63] Suspend:0\n")) << r.out;
    // 80 global bytes and 64 records of 92: 5968 bytes in 14 chunks of 432.
    size_t chunks = 0, stops = 0;
    const std::string log = emu.log();
    for (size_t at = log.find("fib 500 ct 83 "); at != std::string::npos; at = log.find("fib 500 ct 83 ", at + 1))
        ++chunks;
    for (size_t at = log.find("fib 500 ct 84 "); at != std::string::npos; at = log.find("fib 500 ct 84 ", at + 1))
        ++stops;
    EXPECT_EQ(14u, chunks);
    EXPECT_EQ(1u, stops);
}

// The status text of an inconsistent reply (38).
const char* const kInconsistent =
    "Command Error: <The controller's reply was not consistent: it answered another command than the one sent, or "
    "gave a count or length larger than the reply can hold. The request was not completed.>\n";

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A continued answer announced longer than the buffer it fills (the cache
// statistics' 172 bytes and 92 per container: 6060 bytes for the 64
// containers the adapter counts), or a container count past the 256 an
// adapter has, is an inconsistent reply: shown as such, with no chunk
// fetched, no stop sent and no page shown; the next command runs as usual.
TEST_F(EngineeringE2e, AnAnswerPastItsBufferIsAnInconsistentReplyAndNothingMoreIsAsked) {
    // The container counts the open itself asks for are let pass.
    Cli("open vyx0");
    const size_t countsAtOpen = Count(emu.log(), "fib 500 ct 4 ");
    ASSERT_GT(countsAtOpen, 0u) << emu.log();
    const std::string skip = " skip " + std::to_string(countsAtOpen);
    struct Case {
        std::string name;
        std::string fault;
    } cases[] = {
        {"total one past the buffer", "fail ct 112 word 3 value 6061"},
        {"total of 4 GB", "fail ct 112 word 3 value 0xFFFFFFFF"},
        {"container count past 256", "fail ct 4 word 2 value 257" + skip},
    };
    for (const Case& c : cases) {
        ASSERT_EQ("ok", emu.ctl(c.fault)) << c.name;
        const std::string before = emu.log();
        CliRun r = Cli("open vyx0 : config showcache : config taskcount");
        const std::string log = emu.log().substr(before.size());
        EXPECT_EQ("ok 0", emu.ctl("faults")) << c.name;
        EXPECT_EQ(1u, Count(r.out, "Command Error")) << c.name << "\n" << r.out;
        EXPECT_TRUE(Has(r.out, "Executing: config showcache \n" + std::string(kInconsistent))) << c.name << "\n" << r.out;
        EXPECT_FALSE(Has(r.out, "\nGlobal\n")) << c.name << "\n" << r.out;
        EXPECT_TRUE(Has(r.out, "CT_ZERO               0\n")) << c.name << "\n" << r.out;
        EXPECT_EQ(0u, Count(log, "fib 500 ct 83 ")) << c.name << "\n" << log;
        EXPECT_EQ(0u, Count(log, "fib 500 ct 84 ")) << c.name << "\n" << log;
        EXPECT_EQ(c.fault.find("ct 4 ") != std::string::npos ? 0u : 1u, Count(log, "fib 500 ct 112 "))
            << c.name << "\n" << log;
        emu.ctl("clear faults");
    }
}

TEST_F(EngineeringE2e, ExchangeFailuresAreReportedAndTheProgramGoesOn) {
    struct Case {
        const char* fault;
        const char* line;
        const char* expected;
    } cases[] = {
        {"fail ct 70 word 1 value 71", "config taskcount", "Received wrong response, aborting command\nCommand Error: <"},
        {"fail ct 70 status 5", "config taskcount /wait", "error reading task count\n"},
        {"fail ct 72 word 0 value 1", "config setdead 1 0", "Command Error: <"},
        {"fail ct 72 errno EIO", "config setdead 1 0", "Command Error: <"},
        // A statistics page that could not be read whole shows its failure,
        // not a zeroed page.
        {"fail ct 83 word 1 value 84", "config showcache",
         "Received wrong response2, aborting command\nCommand Error: <"},
        // A member the adapter did not set dead is no success.
        {"fail ct 72 status 191", "config setdead 1 0", "Command Error: <"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ("ok", emu.ctl(c.fault)) << c.fault;
        CliRun r = Cli(std::string("open vyx0 : ") + c.line + " : config taskcount");
        EXPECT_NE(std::string::npos, r.out.find(c.expected)) << c.fault << "\n" << r.out;
        EXPECT_NE(std::string::npos, r.out.find("CT_ZERO               0\n")) << c.fault << "\n" << r.out;
        EXPECT_EQ(std::string::npos, r.out.find("\nGlobal\n")) << c.fault << "\n" << r.out;
        emu.ctl("clear faults");
    }
}

// A direct request the open does not allow names that cause, not a refusal
// by the controller, and nothing is listed.
TEST_F(EngineeringE2e, ADirectRequestTheOpenDoesNotAllowNamesItsCause) {
    for (const char* line : {"config taskcount", "config showcache"}) {
        CliRun r = Cli(std::string("open /readonly vyx0 : ") + line);
        EXPECT_TRUE(Has(r.out, "The access mode of the open does not allow direct requests to the controller."))
            << line << "\n" << r.out;
        EXPECT_FALSE(Has(r.out, "The controller rejected the request.")) << line << "\n" << r.out;
        EXPECT_FALSE(Has(r.out, "CT_CREATE_ONE")) << line << "\n" << r.out;
        EXPECT_FALSE(Has(r.out, "\nGlobal\n")) << line << "\n" << r.out;
    }
}

}  // namespace
