// The curses status line follows a running task's progress to its final
// report, in vyxcli with the adapter open read-write and in a second vyxcli
// with it open /readonly: both receive the same reports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::TmuxPane;

class TaskStatusLine : public ::testing::Test {
protected:
    void StartCli(TmuxPane& pane, const std::string& name, const std::string& open) {
        const std::string dir = emu.root() + "/" + name;
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/run.sh") << "VYX_ROOT=" << emu.root() << " exec " << VYXCLI_BIN << "\n";
        ASSERT_TRUE(pane.Start(80, 25, name)) << "tmux did not start";
        pane.Type("sh " + dir + "/run.sh");
        pane.Keys({"Enter"});
        ASSERT_TRUE(pane.WaitForRow("CLI >")) << pane.Screen();
        pane.Type(open);
        pane.Keys({"Enter"});
        ASSERT_TRUE(pane.WaitForText("VYX0>")) << pane.Screen();
    }

    // The progress text at the left of the status line, and the insert
    // state still at its place at the right (a progress text ends with a
    // line break, which must not wipe the rest of the row).
    static bool StatusLineShows(TmuxPane& pane, const std::string& text) {
        return pane.WaitFor([&] {
            std::vector<std::string> rows = pane.Rows();
            return !rows.empty() && rows.back().rfind(text, 0) == 0 &&
                   rows.back().find("<INS>") == 72;
        });
    }

    EmulatorFixture emu;
};

TEST_F(TaskStatusLine, FollowsTheJobToItsEndInEveryOpenProgram) {
    ASSERT_TRUE(emu.start()) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 start 107 container 2 total 1000 hold"), "ok 1");
    TmuxPane writer, reader;
    StartCli(writer, "writer", "open vyx0");
    StartCli(reader, "reader", "open /readonly vyx0");
    for (TmuxPane* pane : {&writer, &reader})
        EXPECT_TRUE(StatusLineShows(*pane, "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:RUN   0.0%")) << pane->Screen();
    ASSERT_EQ(emu.ctl("job 0 advance 1 400"), "ok 400");
    for (TmuxPane* pane : {&writer, &reader})
        EXPECT_TRUE(StatusLineShows(*pane, "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:RUN  40.0%")) << pane->Screen();
    ASSERT_EQ(emu.ctl("job 0 finish 1"), "ok");
    for (TmuxPane* pane : {&writer, &reader})
        EXPECT_TRUE(StatusLineShows(*pane, "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:DNE 100.0%")) << pane->Screen();
    for (TmuxPane* pane : {&writer, &reader}) {
        pane->Type("exit");
        pane->Keys({"Enter"});
    }
}

}  // namespace
