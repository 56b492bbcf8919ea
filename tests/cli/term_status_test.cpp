// Status line layout and the terminal size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/framework/curses_manager.h"

namespace {

TEST(StatusInfo, InsertStateAtTheRight) {
    int column = -1;
    std::string text;
    ASSERT_TRUE(VcuxStatusInfoLayout(80, nullptr, "<INS>", &column, &text));
    EXPECT_EQ(column, 71);
    EXPECT_EQ(text, " <INS>");
    ASSERT_TRUE(VcuxStatusInfoLayout(80, "/tmp/dbg.api", "<OVR>", &column, &text));
    EXPECT_EQ(column, 80 - 2 - 11 - 12);
    EXPECT_EQ(text, " </tmp/dbg.api> <OVR>");
}

TEST(StatusInfo, NarrowScreensAndLongNames) {
    int column = -1;
    std::string text;
    ASSERT_TRUE(VcuxStatusInfoLayout(5, nullptr, "<INS>", &column, &text));
    EXPECT_EQ(column, 0);
    EXPECT_EQ(text, " <INS");  // cut to the width
    std::string name(245, 'n');
    EXPECT_TRUE(VcuxStatusInfoLayout(300, name.c_str(), "<INS>", &column, &text));
    name += 'n';  // 246 + 5 + 4 > 254: nothing is drawn
    EXPECT_FALSE(VcuxStatusInfoLayout(300, name.c_str(), "<INS>", &column, &text));
}

TEST(StatusText, PaddedOrCutToItsField) {
    EXPECT_EQ(VcuxStatusTextField(20, nullptr, "progress"), "progress   ");  // 11 wide
    EXPECT_EQ(VcuxStatusTextField(20, nullptr, "a very long progress text"), "a very long");
    EXPECT_EQ(VcuxStatusTextField(30, "dbg", "x"), std::string("x") + std::string(13, ' '));
    // A negative field takes the whole width.
    EXPECT_EQ(VcuxStatusTextField(5, nullptr, "abcdefgh"), "abcde");
    EXPECT_EQ(VcuxStatusTextField(5000, nullptr, "x").size(), 2047u);
}

// The status line is one row and its right part holds the insert state:
// whatever the text, the left part is exactly its field wide and holds no
// control character, so drawing it never reaches the insert state.
TEST(StatusText, LineBreaksAndControlsNeverLeaveTheField) {
    const std::string progress = "Stat:OK!, Task:   1, Func:R5S Ctr: 2, State:RUN   0.0%";
    struct {
        const char* name;
        std::string text;
        std::string shown;  // before the padding
    } cases[] = {
        {"progress ending in a line break", progress + "\n", progress},
        {"carriage return and line break", progress + "\r\n", progress},
        {"two lines", "first\nsecond", "first"},
        {"a lone line break", "\n", ""},
        {"tab and escape", "a\tb\033c", "a b c"},
        {"plain", progress, progress},
    };
    for (const auto& c : cases) {
        for (const char* trace : {static_cast<const char*>(nullptr), "/tmp/dbg.api"}) {
            const int width = 80;
            std::string field = VcuxStatusTextField(width, trace, c.text.c_str());
            int info = 0;
            std::string right;
            ASSERT_TRUE(VcuxStatusInfoLayout(width, trace, "<INS>", &info, &right));
            EXPECT_EQ(static_cast<int>(field.size()), trace ? width - 13 - 12 : width - 9) << c.name;
            EXPECT_LE(static_cast<int>(field.size()), info) << c.name;
            EXPECT_EQ(field.find_first_of(std::string("\r\n\t\033")), std::string::npos) << c.name;
            EXPECT_EQ(field.substr(0, c.shown.size()), c.shown) << c.name;
            EXPECT_EQ(field.find_first_not_of(' ', c.shown.size()), std::string::npos) << c.name;
        }
    }
}

class WindowSize : public ::testing::Test {
protected:
    void SetUp() override { m_saved = dup(STDOUT_FILENO); }
    void TearDown() override {
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
    }
    int m_saved = -1;
};

TEST_F(WindowSize, FromTheTerminalAndPublished) {
    int master, slave;
    struct winsize size = {};
    size.ws_row = 31;
    size.ws_col = 97;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    dup2(slave, STDOUT_FILENO);
    EXPECT_EQ(VcuxWindowHeight(), 31);
    EXPECT_EQ(VcuxWindowWidth(), 97);
    EXPECT_STREQ(std::getenv("LINES"), "31");
    EXPECT_STREQ(std::getenv("COLUMNS"), "97");
    // A changed size is seen at the next ask.
    size.ws_row = 40;
    size.ws_col = 120;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(VcuxWindowHeight(), 40);
    EXPECT_EQ(VcuxWindowWidth(), 120);
    // A terminal that reports no size counts as unreadable.
    size.ws_row = 0;
    size.ws_col = 0;
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
    EXPECT_EQ(VcuxWindowHeight(), 25);
    EXPECT_EQ(VcuxWindowWidth(), 80);
    close(slave);
    close(master);
}

TEST_F(WindowSize, FallbackWithoutATerminal) {
    int devnull = open("/dev/null", O_WRONLY);
    ASSERT_GE(devnull, 0);
    dup2(devnull, STDOUT_FILENO);
    close(devnull);
    EXPECT_EQ(VcuxWindowHeight(), 25);
    EXPECT_EQ(VcuxWindowWidth(), 80);
    EXPECT_STREQ(std::getenv("LINES"), "25");
    EXPECT_STREQ(std::getenv("COLUMNS"), "80");
}

// Without curses the front is plain: the status goes to standard output and
// the width is 79.
TEST(PlainFront, WidthAndOutputSwitches) {
    EXPECT_EQ(clsC.GetUseCurses(), 0);
    EXPECT_EQ(vcux_TermGetOutputScreenWidth(), 79);
    vcux_TurnOffOutputToDisplay();
    EXPECT_EQ(vcux_TestOutputToDisplay(), 0);
    vcux_ForceOutputToDisplay();
    EXPECT_EQ(vcux_TestOutputToDisplay(), 1);
    vcux_TurnOffOutputToDisplay();
    vcux_InitOutputToScreen();
    EXPECT_EQ(vcux_TestOutputToDisplay(), 1);
    // Ending or resetting curses that never started does nothing.
    vcux_endCurses();
    vcux_resetCurses();
    EXPECT_EQ(clsC.GetNeedToResetCurses(), 0);
}

TEST(StatusText, KeyStateTextFollowsTheToggle) {
    CCursesManager m;
    EXPECT_STREQ(m.GetKeyStateText(), "<INS>");
    m.ToggleKeyState();
    EXPECT_STREQ(m.GetKeyStateText(), "<OVR>");
}

}  // namespace
