// The full-screen prompt in a tmux pane: Ctrl-C while a command waits (for
// a task, or for the reply to a request the adapter never answers) ends the
// program at once with the terminal restored, the task going on on the
// adapter; and a listing whose rows wrap stops at the pager once the window
// is full, whatever the width.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::TmuxPane;
using vyxclitest::WaitUntil;

// Three buses of fifteen empty 8 GiB disks.
std::string FortyFiveDisks() {
    std::string disks;
    for (int bus = 0; bus < 3; ++bus)
        for (int target = 0; target < 15; ++target)
            disks += std::string(disks.empty() ? "" : ",") + R"({"bus":)" + std::to_string(bus) +
                     R"(,"target":)" + std::to_string(target) + R"(,"lun":0,"size":8589934592})";
    return R"({"adapters":[{"index":0,"disks":[)" + disks + "]}]}";
}

class FullScreen : public ::testing::Test {
protected:
    // vyxcli in a pane of width x 25 with vyx0 open; the shell around it
    // prints "EXIT=<status>" when it ends (a signal's status is 128 + its
    // number). The shell itself outlives the interrupt.
    void Open(int width, const std::string& config = "") {
        ASSERT_TRUE(emu.start(config)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        const std::string script = emu.root() + "/run.sh";
        std::ofstream(script) << "trap : INT\nVYX_ROOT=" << emu.root() << " " << VYXCLI_BIN << "\necho \"EXIT=$?\"\n";
        ASSERT_TRUE(pane.Start(width, 25)) << "tmux did not start";
        pane.Type("sh " + script);
        pane.Keys({"Enter"});
        ASSERT_TRUE(pane.WaitForRow("CLI >")) << pane.Screen();
        pane.Type("open vyx0");
        pane.Keys({"Enter"});
        ASSERT_TRUE(pane.WaitForRow("VYX0>")) << pane.Screen();
    }

    void Enter(const std::string& line) {
        pane.Type(line);
        pane.Keys({"Enter"});
    }

    // The program ended by the interrupt and curses is gone: the shell's
    // lines are on a plain screen, no status line is left.
    void ExpectEndedByTheInterrupt() {
        ASSERT_TRUE(pane.WaitForText("EXIT=130")) << pane.Screen();
        const std::string screen = pane.Screen();
        EXPECT_EQ(screen.find("<INS>"), std::string::npos) << screen;
        std::vector<std::string> rows = pane.Rows();
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back(), "$") << screen;
        // The terminal is back in its line mode: what is typed is echoed.
        pane.Type("echo typed-$((6*7))");
        pane.Keys({"Enter"});
        EXPECT_TRUE(pane.WaitForRow("typed-42")) << pane.Screen();
    }

    EmulatorFixture emu;
    TmuxPane pane;
};

// The wait never ends by itself (the job is held): only the interrupt can
// end the program, and the job stays on the adapter.
TEST_F(FullScreen, CtrlCDuringATaskWaitEndsTheProgramAndTheTaskGoesOn) {
    Open(80);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    Enter("disk verify /wait (1,0,0)");
    ASSERT_TRUE(WaitUntil([&] { return emu.ctl("job 0 list").find(" 1:3:held") != std::string::npos; }, 30));
    ASSERT_TRUE(pane.WaitForText("State:RUN   0.0%")) << pane.Screen();
    pane.Keys({"C-c"});
    ExpectEndedByTheInterrupt();
    EXPECT_EQ(emu.ctl("job 0 list"), "ok 1:3:held:0/1000");
}

// The adapter answers nothing: the request would wait out its 30-second
// reply time-out; the interrupt ends the program while it waits.
TEST_F(FullScreen, CtrlCWhileARequestWaitsForItsReplyEndsTheProgram) {
    Open(80);
    ASSERT_EQ(emu.ctl("hang 0 on"), "ok");
    Enter("container list");
    ASSERT_TRUE(WaitUntil([&] { return emu.log().find("-> no reply") != std::string::npos; }, 20)) << emu.log();
    pane.Keys({"C-c"});
    ExpectEndedByTheInterrupt();
}

// At the pager Ctrl-C stays a key and ends the program with status 1.
TEST_F(FullScreen, CtrlCAtThePagerStillEndsWithStatusOne) {
    Open(80, FortyFiveDisks());
    Enter("disk list");
    ASSERT_TRUE(pane.WaitForText("( <SPACEBAR>:next screen")) << pane.Screen();
    pane.Keys({"C-c"});
    ASSERT_TRUE(pane.WaitForText("EXIT=1\n")) << pane.Screen();
}

// Every row of the listing is a text of its own that wraps at these widths:
// the first pager stop comes with the command's own line still on the
// screen, so no row has scrolled away unseen.
class WrappedListing : public FullScreen, public ::testing::WithParamInterface<int> {};

TEST_P(WrappedListing, FirstPageStopsAtTheWindowsHeight) {
    const int width = GetParam();
    Open(width, FortyFiveDisks());
    Enter("disk list /full");
    ASSERT_TRUE(pane.WaitFor([&] {
        const std::string screen = pane.Screen();
        return screen.find("(<SPACEBAR>,<Enter>,<C>,<Q>)") != std::string::npos ||
               screen.find("( <SPACEBAR>:next screen") != std::string::npos;
    })) << pane.Screen();
    const std::string screen = pane.Screen();
    EXPECT_NE(screen.find("VYX0> disk list /full\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("0:00:0   Disk"), std::string::npos) << screen;
    // The rest follows on the space; q ends the listing at the next stop.
    pane.Keys({"Space"});
    ASSERT_TRUE(pane.WaitFor([&] { return pane.Screen().find("0:00:0   Disk") == std::string::npos; })) << pane.Screen();
    pane.Keys({"q"});
    ASSERT_TRUE(pane.WaitForRow("VYX0>")) << pane.Screen();
    Enter("exit");
    ASSERT_TRUE(pane.WaitForText("EXIT=0")) << pane.Screen();
}

INSTANTIATE_TEST_SUITE_P(Widths, WrappedListing, ::testing::Values(80, 70, 60),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Columns" + std::to_string(info.param);
                         });

}  // namespace
