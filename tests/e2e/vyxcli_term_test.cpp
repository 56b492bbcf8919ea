// vyxcli on a real terminal: a tmux pane of its own per test runs the
// program under a shell that records the terminal modes before and after it
// and how it ended. Covers the banner and prompt, typing and editing keys,
// the history, the pager, Ctrl-C at the pager and in the editor, and the
// terminal after exit and after SIGTERM.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::Slurp;
using vyxclitest::TmuxPane;

const char* const kLongPagerPrompt =
    "( <SPACEBAR>:next screen, <Enter>:next line, <C>:Continuous, <Q>:Quit Early )";

class VyxcliTerm : public ::testing::Test {
protected:
    void Start(int width = 80, int height = 25, const std::string& config = "") {
        ASSERT_TRUE(emu.start(config)) << emu.lastError();
        dir = emu.root() + "/session";
        mkdir(dir.c_str(), 0755);
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        std::ofstream(dir + "/run.sh") << "stty -g > " << dir << "/before\n"
                                       << "VYX_ROOT=" << emu.root() << " sh -c 'echo $$ > " << dir
                                       << "/pid; exec " << VYXCLI_BIN << "'\n"
                                       << "echo \"EXIT=$?\"\n"
                                       << "stty -g > " << dir << "/after\n"
                                       << "echo DONE\n";
        ASSERT_TRUE(pane.Start(width, height)) << "tmux did not start";
        pane.Type("sh " + dir + "/run.sh");
        pane.Keys({"Enter"});
        ASSERT_TRUE(pane.WaitForRow("CLI >")) << pane.Screen();
    }

    // Waits for the program to end; checks that the terminal modes are
    // those from before. Returns the shell's $? for the program.
    int Finished() {
        EXPECT_TRUE(pane.WaitForRow("DONE")) << pane.Screen();
        std::string screen = pane.Screen();
        size_t at = screen.find("EXIT=");
        EXPECT_NE(at, std::string::npos) << screen;
        std::string before = Slurp(dir + "/before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before, Slurp(dir + "/after")) << "terminal modes not restored";
        return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 5);
    }

    pid_t Pid() { return static_cast<pid_t>(std::atoi(Slurp(dir + "/pid").c_str())); }

    EmulatorFixture emu;
    TmuxPane pane;
    std::string dir;
};

TEST_F(VyxcliTerm, BannerPromptEditingHistoryAndExit) {
    Start();
    std::vector<std::string> rows = pane.Rows();
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], std::string(80, '-'));
    EXPECT_EQ(rows[1], "Korvane SCSI RAID Controller Command Line Interface");
    EXPECT_EQ(rows[3], std::string(80, '-'));
    EXPECT_NE(pane.Screen().find("<INS>"), std::string::npos) << "status line";

    // Typing with the editing keys: "clXse" -> "close".
    pane.Type("clXse");
    pane.Keys({"Left", "Left", "BSpace"});
    pane.Type("o");
    pane.Keys({"End", "Enter"});
    ASSERT_TRUE(pane.WaitForText("Executing: close")) << pane.Screen();
    ASSERT_TRUE(pane.WaitForText("Command Error: <Adapter must be opened before this command is used.>"))
        << pane.Screen();
    // History: the up arrow brings the line back. Only the row being typed
    // counts: the commands left the same texts on rows above it.
    pane.Type("history_size 7");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForText("History size has been set to 7")) << pane.Screen();
    ASSERT_TRUE(pane.WaitForCursorRow("CLI >")) << pane.Screen();
    pane.Keys({"Up", "Up"});
    ASSERT_TRUE(pane.WaitForCursorRow("CLI > close")) << pane.Screen();
    pane.Keys({"Down"});
    ASSERT_TRUE(pane.WaitForCursorRow("CLI > history_size 7")) << pane.Screen();
    pane.Keys({"Down"});
    ASSERT_TRUE(pane.WaitForCursorRow("CLI >")) << pane.Screen();
    // Past the newest entry the line is empty: type exit.
    pane.Type("exit");
    pane.Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(VyxcliTerm, HistorySizeKeepsOnlyTheNewestLines) {
    Start();
    for (const char* line : {"history_size 3", "close", "logfile end", "history_size 3"}) {
        pane.Type(line);
        pane.Keys({"Enter"});
    }
    ASSERT_TRUE(pane.WaitFor([&] {
        std::string s = pane.Screen();
        return s.rfind("History size has been set to 3") != s.find("History size has been set to 3");
    })) << pane.Screen();
    // Three entries: the newest first; a fourth up arrow stays at the oldest.
    // Only the row being typed counts (the commands left their texts on the
    // rows above it); the mark typed behind the arrows shows that all of
    // them were read before the row is looked at.
    ASSERT_TRUE(pane.WaitForCursorRow("CLI >")) << pane.Screen();
    pane.Keys({"Up"});
    ASSERT_TRUE(pane.WaitForCursorRow("CLI > history_size 3")) << pane.Screen();
    pane.Keys({"Up", "Up", "Up"});
    pane.Type("#");
    ASSERT_TRUE(pane.WaitForCursorRow("CLI > close#")) << pane.Screen();
    pane.Keys({"Down", "Down", "Down"});
    ASSERT_TRUE(pane.WaitForCursorRow("CLI >")) << pane.Screen();
    pane.Type("exit");
    pane.Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(VyxcliTerm, PagerStopsLongOutputAndQuitDropsTheRest) {
    Start();
    pane.Type("help");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForText(kLongPagerPrompt)) << pane.Screen();
    std::vector<std::string> rows = pane.Rows();
    ASSERT_GE(rows.size(), 24u);
    EXPECT_EQ(rows[23], kLongPagerPrompt) << pane.Screen();
    // Space: the next screen, and the prompt again.
    pane.Keys({"Space"});
    ASSERT_TRUE(pane.WaitFor([&] {
        std::vector<std::string> now = pane.Rows();
        return now.size() >= 24 && now != rows && now[23] == kLongPagerPrompt;
    })) << pane.Screen();
    // Q drops the rest of this command's output; the prompt comes back.
    pane.Keys({"q"});
    ASSERT_TRUE(pane.WaitForRow("CLI >")) << pane.Screen();
    EXPECT_EQ(pane.Screen().find(kLongPagerPrompt), std::string::npos) << pane.Screen();
    pane.Type("exit");
    pane.Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(VyxcliTerm, CtrlCAtThePagerEndsWithStatusOne) {
    Start();
    pane.Type("help");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForText(kLongPagerPrompt)) << pane.Screen();
    pane.Keys({"C-c"});
    EXPECT_EQ(Finished(), 1);
}

TEST_F(VyxcliTerm, CtrlCInTheEditorEndsByTheInterrupt) {
    Start();
    pane.Type("clo");
    pane.Keys({"C-c"});
    EXPECT_EQ(Finished(), 128 + SIGINT);
}

TEST_F(VyxcliTerm, SigtermRestoresTheTerminal) {
    Start();
    pane.Type("half typed");
    ASSERT_TRUE(pane.WaitForText("CLI > half typed")) << pane.Screen();
    pid_t pid = Pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(Finished(), 128 + SIGTERM);
}

TEST_F(VyxcliTerm, SigtermWithAnAdapterOpenRestoresTheTerminal) {
    // The open installs the library's signal handling again: it still ends
    // curses before the signal ends the process.
    Start();
    pane.Type("open vyx0");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForRow("VYX0>")) << pane.Screen();
    ASSERT_EQ(kill(Pid(), SIGTERM), 0);
    EXPECT_EQ(Finished(), 128 + SIGTERM);
}

TEST_F(VyxcliTerm, CtrlCAtThePagerWithAnAdapterOpen) {
    Start();
    pane.Type("open vyx0");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForRow("VYX0>")) << pane.Screen();
    pane.Type("help");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForText(kLongPagerPrompt)) << pane.Screen();
    pane.Keys({"C-c"});
    EXPECT_EQ(Finished(), 1);
}

// A label that would clear the screen and ring the bell (ESC [2J, BEL) is
// shown with '?' for each control character; the screen keeps its banner.
TEST_F(VyxcliTerm, ControlCharactersOfALabelAreShownAsQuestionMarks) {
    Start(80, 25,
          "{\"adapters\":[{\"index\":0,\"buses\":1,\"disks\":[{\"bus\":0,\"target\":0,\"lun\":0,"
          "\"size\":1073741824}],\"containers\":[{\"number\":0,\"type\":\"volume\",\"name\":"
          "\"\\u001b[2J\\u0007Lbl\",\"members\":[{\"disk\":[0,0,0],\"size\":134217728}]}]}]}");
    pane.Type("open vyx0");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForRow("VYX0>")) << pane.Screen();
    pane.Type("container list");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForText("?[2J?Lbl")) << pane.Screen();
    const std::string screen = pane.Screen();
    EXPECT_NE(std::string::npos, screen.find(" /dev/rdsk/c0t0d0     ?[2J?Lbl")) << screen;
    EXPECT_NE(std::string::npos, screen.find("Korvane SCSI RAID Controller Command Line Interface")) << screen;
    pane.Type("exit");
    pane.Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

// Plain mode writes what the user typed back without its control
// characters: a line read from standard input and a batch word, each with
// an escape sequence (reverse video, a window title) and a bell, show '?'
// for each, and the terminal gets no escape character at all.
TEST(VyxcliPlain, TypedControlCharactersAreShownAsQuestionMarks) {
    char tmpl[] = "/tmp/vyxcli-plain-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    mkdir((root + "/tmp").c_str(), 0777);
    const vyxclitest::CliRun typed = vyxclitest::RunProgram(
        {VYXCLI_BIN, "-s"}, root,
        "xyz\x1b[7m\ncontainer set label 1 \"a\x1b]0;t\x07" "b\"\nhistory_size \x07\nexit\n");
    EXPECT_TRUE(typed.Exited(0)) << typed.out << typed.err;
    EXPECT_NE(typed.out.find(">>> xyz?[7m\n"), std::string::npos) << typed.out;
    EXPECT_NE(typed.out.find("Executing: container set label 1 \"a?]0;t?b\" \n"), std::string::npos) << typed.out;
    EXPECT_NE(typed.out.find(">>> history_size ?\n>>>              ^\n"), std::string::npos) << typed.out;
    EXPECT_EQ(typed.out.find_first_of("\x1b\x07"), std::string::npos) << typed.out;
    const vyxclitest::CliRun batch = vyxclitest::RunProgram({VYXCLI_BIN, "xyz\x1b[7m"}, root);
    EXPECT_NE(batch.out.find(">>> xyz?[7m \n"), std::string::npos) << batch.out;
    EXPECT_EQ(batch.out.find('\x1b'), std::string::npos) << batch.out;
    std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
