// vyxcli's task waits against the emulator, in a batch of two waiting
// commands: the job's last progress line comes before the wait ends (so
// before the next command's echo), a job that fails is told by its message
// alone (no status text after it) and the next command still runs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;

bool WaitUntil(const std::function<bool()>& ok) { return vyxclitest::WaitUntil(ok, 60); }

unsigned long Count(const EmulatorFixture& emu, const std::string& what) {
    const std::string answer = emu.ctl("count " + what);
    return answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0;
}

// Ends job id once vyxcli waits for it: the job is listed, and vyxcli has
// asked the adapter about jobs since (its wait has begun).
void EndOnceWaitedFor(const EmulatorFixture& emu, const std::string& id, const std::string& how) {
    ASSERT_TRUE(WaitUntil([&] { return emu.ctl("job 0 list").find(" " + id + ":3:held") != std::string::npos; }));
    const unsigned long asked = Count(emu, "fib 700");
    ASSERT_TRUE(WaitUntil([&] { return Count(emu, "fib 700") > asked; }));
    ASSERT_EQ(emu.ctl("job 0 " + how + " " + id), "ok");
}

TEST(TaskWaitCli, ABatchOfTwoWaitsShowsEachEndBeforeTheNextCommand) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    CliRun run;
    std::thread cli([&] {
        run = RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "disk", "verify", "/wait", "(1,1,0)", ":", "disk", "verify",
                          "/wait", "(1,0,0)"},
                         emu.root());
    });
    EndOnceWaitedFor(emu, "1", "fail");
    EndOnceWaitedFor(emu, "2", "finish");
    cli.join();

    const std::size_t at = run.out.find("Executing: disk verify");
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(at),
              "Executing: disk verify /wait=TRUE (BUS=1,ID=1,LUN=0) \n"
              "Stat:OK!, Task:   1, Func:SCV Ctr:  , State:RUN   0.0%\n"
              "Stat:OK!, Task:   1, Func:SCV Ctr:  , State:BAD   0.0%\n"
              "\nThe disk verify task failed to completed successfully\n"
              "\n\n"
              "Executing: disk verify /wait=TRUE (BUS=1,ID=0,LUN=0) \n"
              "Stat:OK!, Task:   2, Func:SCV Ctr:  , State:RUN   0.0%\n"
              "Stat:OK!, Task:   2, Func:SCV Ctr:  , State:DNE 100.0%\n"
              "\n");
    // The adapter's side: the first job failed, the second ended well.
    EXPECT_EQ(emu.ctl("job 0 list"), "ok 1:3:ended-listed/4:0/1000 2:3:ended/1:1000/1000");
}

// A terminating signal during a task wait: the handler only records it, and
// the library's waits run its work, so the program ends by the signal and
// leaves the adapter's lock behind it.
TEST(TaskWaitCli, SigtermDuringATaskWaitEndsTheProgram) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    vyxclitest::PlainSession session;
    ASSERT_TRUE(session.Start(emu.root(), {VYXCLI_BIN, "-k", "open", "vyx0"}));
    session.Send("disk verify /wait (1,1,0)");
    ASSERT_TRUE(WaitUntil([&] { return emu.ctl("job 0 list").find(" 1:3:held") != std::string::npos; }));
    const unsigned long asked = Count(emu, "fib 700");
    ASSERT_TRUE(WaitUntil([&] { return Count(emu, "fib 700") > asked; }));
    ASSERT_EQ(kill(session.Pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(session.Ended(10, &status)) << "SIGTERM did not end the waiting program";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // Its descriptors went with it: the adapter has no client left.
    EXPECT_TRUE(WaitUntil([&] { return emu.ctl("clients 0") == "ok 0"; })) << emu.ctl("clients 0");
}

}  // namespace
