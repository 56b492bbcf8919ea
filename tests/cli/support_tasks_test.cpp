// The command line's task support on the real library and an emulated
// adapter: the progress callback registered by the open (status lines for
// every report), CliWaitForTask for a job that ends well, one that fails and
// an emulator that dies meanwhile, and the task commands' output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "cli_capture.h"
#include "emulator_fixture.h"
#include "framework/handler_support.h"
#include "framework/program.h"
#include "fsa/services/task_callbacks.h"
#include "fsa/unix/faos.h"
#include "fsa_tasks.h"

namespace {

// Runs fn on a library thread after ms, while the test's thread waits.
struct Later {
    std::function<void()> fn;
    unsigned ms;
    static void* Run(void* self) {
        auto* l = static_cast<Later*>(self);
        faos_Sleep(l->ms);
        l->fn();
        return nullptr;
    }
    void Start() { faos_CreateThread(Run, this); }
};

// The listing of the last command (from its heading), without the echo.
std::string Listing(const std::string& out) {
    const std::size_t at = out.rfind("\nController Tasks");
    return at == std::string::npos ? out : out.substr(at);
}

bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 100 && !pred(); ++i) faos_Sleep(50);
    return pred();
}

class TasksOnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        (void)faos_InitThreads();
        ASSERT_TRUE(emu.start()) << emu.lastError();
        setenv("VYX_ROOT", emu.root().c_str(), 1);
        mkdir((emu.root() + "/tmp").c_str(), 0755);
        CTaskCallbackManager::SetRecheckForTest(100);
        ASSERT_EQ(emu.ctl("job 0 start 107 container 2 total 1000 done 250 hold"), "ok 1");
        SetUpCli(cli, HostFacts());
        ASSERT_EQ(cli.SendLine("open vyx0"), 1) << cli.Take();
        cli.Take();
    }
    void TearDown() override {
        cli.SendLine("close");
        unsetenv("VYX_ROOT");
        CTaskCallbackManager::SetRecheckForTest(0);
    }
    EmulatorFixture emu;
    CaptureCli cli;
    VC_CONTAINER_ID scrubbed{2, 0, 0};
};

TEST_F(TasksOnEmulator, TheOpenRegistersTheProgressLine) {
    // At once: the current progress of every task.
    EXPECT_EQ(cli.status, "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:RUN  25.0%\n");
    cli.status.clear();
    ASSERT_EQ(emu.ctl("job 0 advance 1 250"), "ok 500");
    ASSERT_TRUE(WaitFor([&] { return !cli.status.empty(); }));
    EXPECT_EQ(cli.status, "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:RUN  50.0%\n");
    cli.status.clear();
    ASSERT_EQ(emu.ctl("job 0 finish 1"), "ok");
    ASSERT_TRUE(WaitFor([&] { return !cli.status.empty(); }));
    EXPECT_EQ(cli.status, "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:DNE 100.0%\n");
}

// The last progress line of the job is on the status line when the wait
// returns, whether the final report or the wait's own look at the adapter
// found the end first.
const char* const kDoneLine = "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:DNE 100.0%\n";
const char* const kFailedLine = "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:BAD  25.0%\n";

bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(TasksOnEmulator, WaitingForAJobThatEndsWell) {
    Later finish{[&] { emu.ctl("job 0 finish 1"); }, 200};
    finish.Start();
    VC_TASK_WAIT waited = CliWaitForTask(&cli, 9, 0, &scrubbed, nullptr);
    EXPECT_EQ(waited.status, 1u);
    EXPECT_FALSE(waited.taskFailed);
    EXPECT_TRUE(EndsWith(cli.status, kDoneLine)) << cli.status;
    EXPECT_EQ(cli.Take(), "");
    // A task that has left the list: 1 at once, no message.
    waited = CliWaitForTask(&cli, 9, 0, &scrubbed, nullptr);
    EXPECT_EQ(waited.status, 1u);
    EXPECT_FALSE(waited.taskFailed);
    EXPECT_EQ(VcCheckWait(waited, &cli), 1);
    EXPECT_EQ(cli.Take(), "");
}

TEST_F(TasksOnEmulator, WaitingForAJobThatFails) {
    Later fail{[&] { emu.ctl("job 0 fail 1"); }, 200};
    fail.Start();
    // The message alone tells the failure: the wait's status passes the
    // status check without a second line, and the wait fails the command.
    const VC_TASK_WAIT waited = CliWaitForTask(&cli, 9, 0, &scrubbed, nullptr);
    EXPECT_TRUE(EndsWith(cli.status, kFailedLine)) << cli.status;
    EXPECT_EQ(waited.status, 1u);
    EXPECT_TRUE(waited.taskFailed);
    EXPECT_EQ(VcCheckWait(waited, &cli), 0);
    EXPECT_EQ(cli.Take(), "\nThe raid5 scrub operation failed to complete successfully\n");
}

// The wait's own look at the adapter (a job report lost on the way is what
// it is for) meets a job that has ended while its final report is still
// queued for the event thread: the wait lets the report through first.
TEST_F(TasksOnEmulator, AnEndFoundByAskingStillShowsTheFinalReport) {
    CTaskCallbackManager::SetRecheckForTest(50);
    for (int round = 0; round < 5; ++round) {
        const std::string id = std::to_string(round + 2);
        ASSERT_EQ(emu.ctl("job 0 start 107 container 2 total 1000 hold"), "ok " + id);
        Later finish{[&] { emu.ctl("job 0 finish " + id); }, 120};
        finish.Start();
        ASSERT_EQ(FsaWaitForTaskComplete(VcOpenHandle(&cli), std::stoul(id), nullptr, nullptr), 1u);
        EXPECT_TRUE(EndsWith(cli.status, "Stat:OK!, Task:   " + id + ", Func:R5S Ctr: 2, State:DNE 100.0%\n"))
            << cli.status;
    }
}

TEST_F(TasksOnEmulator, AnEmulatorKilledDuringTheWaitEndsItWithAnError) {
    Later kill{[&] { emu.stop(); }, 200};
    kill.Start();
    const VC_TASK_WAIT waited = CliWaitForTask(&cli, 9, 0, &scrubbed, nullptr);
    EXPECT_NE(waited.status, 1u);
    EXPECT_EQ(VcCheckWait(waited, &cli), 0);
    EXPECT_EQ(cli.Take().rfind("Command Error: <", 0), 0u);
}

TEST_F(TasksOnEmulator, TaskCommands) {
    ASSERT_EQ(emu.ctl("job 0 start 3 disk 1 1 0 total 100 hold"), "ok 2");
    ASSERT_EQ(emu.ctl("job 0 start 105 container 0 total 100 hold"), "ok 3");
    const std::string heading =
        "\nController Tasks\n"
        "\nTaskId Function  Done%  Container State Specific1 Specific2\n"
        "------ -------- ------- --------- ----- --------- ---------\n";
    EXPECT_EQ(cli.SendLine("task list"), 1);
    EXPECT_EQ(Listing(cli.Take()), heading +
                                       "    1   Scrub    25.0%      2      RUN   00000000  00000000 \n"
                                       "    2   Verify    0.0%             RUN   00000000  00000000 \n"
                                       "    3   Scrub     0.0%      0      RUN   00000000  00000000 \n\n");
    EXPECT_EQ(cli.SendLine("task suspend 1"), 1);
    EXPECT_EQ(cli.SendLine("task list 1"), 1);
    EXPECT_EQ(Listing(cli.Take()), heading + "    1   Scrub    25.0%      2      SUS   00000000  00000000 \n\n");
    EXPECT_EQ(emu.ctl("job 0 list"), "ok 1:107:suspended:250/1000 2:3:held:0/100 3:105:held:0/100");
    // Refusals: suspending a device task, stopping without a task id.
    EXPECT_EQ(cli.SendLine("task suspend 2"), 0);
    EXPECT_NE(cli.Take().find("Command Error: <"), std::string::npos);
    EXPECT_EQ(cli.SendLine("task stop"), 0);
    EXPECT_NE(cli.Take().find("Bad parameter, expecting to find task ID."), std::string::npos);
    EXPECT_EQ(cli.SendLine("task resume /all"), 1);
    EXPECT_EQ(cli.SendLine("task stop 3"), 1);
    EXPECT_EQ(emu.ctl("job 0 list"), "ok 1:107:held:250/1000 2:3:held:0/100 3:105:ended/3:0/100");
    cli.Take();
    EXPECT_EQ(cli.SendLine("task stop /all"), 1);
    EXPECT_EQ(cli.SendLine("task list"), 1);
    EXPECT_EQ(Listing(cli.Take()), heading + "\nNo tasks currently running on controller\n\n");
}

// A task id past 2^31 is printed unsigned by the task list and signed by
// the progress line; each task row takes it in either form and acts on that
// task alone.
TEST_F(TasksOnEmulator, EveryTaskRowTakesTheIdAsEitherLinePrintsIt) {
    ASSERT_EQ(emu.ctl("job 0 start 105 container 0 total 1000 id 4294967295 hold"), "ok 4294967295");
    ASSERT_TRUE(WaitFor([&] { return cli.status.find("Task:  -1,") != std::string::npos; })) << cli.status;
    const std::string row = "  4294967295   Scrub     0.0%      0      %s   00000000  00000000 \n";
    auto listed = [&](const char* state) {
        std::string r = row;
        return r.replace(r.find("%s"), 2, state);
    };
    struct Step {
        const char* line;
        const char* jobs;  // the emulator's jobs after it
    };
    const Step steps[] = {
        {"task suspend -1", "ok 1:107:held:250/1000 4294967295:105:suspended:0/1000"},
        {"task resume 4294967295", "ok 1:107:held:250/1000 4294967295:105:held:0/1000"},
        {"task suspend 4294967295", "ok 1:107:held:250/1000 4294967295:105:suspended:0/1000"},
        {"task resume -1", "ok 1:107:held:250/1000 4294967295:105:held:0/1000"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        EXPECT_EQ(cli.SendLine(step.line), 1) << cli.Take();
        EXPECT_EQ(emu.ctl("job 0 list"), step.jobs);
        for (const char* id : {"-1", "4294967295"}) {
            cli.Take();
            EXPECT_EQ(cli.SendLine((std::string("task list ") + id).c_str()), 1);
            const bool suspended = std::string(step.jobs).find("suspended") != std::string::npos;
            EXPECT_NE(Listing(cli.Take()).find(listed(suspended ? "SUS" : "RUN")), std::string::npos) << id;
        }
    }
    EXPECT_EQ(cli.SendLine("task stop -1"), 1) << cli.Take();
    EXPECT_EQ(emu.ctl("job 0 list"), "ok 1:107:held:250/1000 4294967295:105:ended/3:0/1000");
}

}  // namespace
