// The terminal layer in a real terminal: the demo program runs in a tmux
// pane under a shell; the tests type keys and read the screen back. Each
// test has its own tmux server (socket) and directory.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const char* kLongPrompt =
    "( <SPACEBAR>:next screen, <Enter>:next line, <C>:Continuous, <Q>:Quit Early )";

// Runs a program with `args` and returns its standard output.
std::string RunProgram(const std::vector<std::string>& args, int* status = nullptr) {
    int out[2];
    if (pipe(out) != 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        unsetenv("TMUX");
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof(buf))) > 0)
        text.append(buf, n);
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status)
        *status = st;
    return text;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TermSession : public ::testing::Test {
protected:
    void Start(int width, int height, const std::string& demoArgs = "",
               const std::string& demoEnv = "") {
        char tmpl[] = "/tmp/vyxterm.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_dir = tmpl;
        m_socket = "vyxterm-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        int status = 0;
        RunProgram({"tmux", "-L", m_socket, "-f", "/dev/null", "new-session", "-d", "-x",
             std::to_string(width), "-y", std::to_string(height), "-s", "t",
             "env PS1='$ ' ENV= sh"},
            &status);
        ASSERT_EQ(status, 0) << "tmux did not start";
        m_started = true;
        ASSERT_TRUE(WaitFor([](const std::string& s) { return s.find("$") != std::string::npos; }));
        // The shell records the terminal modes before and after the program
        // and how the program ended.
        // A shell of its own runs the list: an interactive shell would drop
        // the rest of it when the program dies of an interrupt.
        std::string command = "sh -c 'stty -g > " + m_dir + "/before; " + demoEnv + " TERM_DEMO_PIDFILE=" +
                              m_dir + "/pid " + TERM_DEMO_PROG_BIN + " " + demoArgs +
                              "; echo \"EX\"\"IT=$?\"; stty -g > " + m_dir +
                              "/after; echo \"DO\"\"NE\"'";
        Type(command);
        Keys({"Enter"});
        ASSERT_TRUE(WaitForText("DEMO>")) << Screen();
    }

    void TearDown() override {
        if (m_started)
            RunProgram({"tmux", "-L", m_socket, "kill-server"});
        if (!m_dir.empty())
            RunProgram({"rm", "-rf", m_dir});
        if (!m_root.empty())
            RunProgram({"rm", "-rf", m_root});
    }

    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"tmux", "-L", m_socket, "send-keys", "-t", "t"};
        args.insert(args.end(), keys.begin(), keys.end());
        RunProgram(args);
    }
    void Type(const std::string& text) {
        RunProgram({"tmux", "-L", m_socket, "send-keys", "-t", "t", "-l", text});
    }
    std::string Screen() { return RunProgram({"tmux", "-L", m_socket, "capture-pane", "-p", "-t", "t"}); }
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        std::stringstream s(Screen());
        std::string row;
        while (std::getline(s, row)) {
            row.erase(row.find_last_not_of(' ') + 1);
            rows.push_back(row);
        }
        return rows;
    }

    // Waits until `ok` holds of a screen that has stopped changing: the
    // terminal takes a large redraw in pieces, and a capture between two
    // of them shows a page half drawn (its prompt already at the bottom, the
    // rows above it still blank). A screen counts as drawn once a second
    // capture 50 ms later shows it the same.
    bool WaitFor(const std::function<bool(const std::string&)>& ok, int seconds = 10) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string seen;
        while (std::chrono::steady_clock::now() < end) {
            const std::string now = Screen();
            if (now == seen && ok(now))
                return true;
            seen = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    bool WaitForText(const std::string& text) {
        return WaitFor([&](const std::string& s) { return s.find(text) != std::string::npos; });
    }
    // The row of the screen that holds the cursor's prompt, once it shows
    // exactly `row` (trailing blanks aside).
    bool WaitForRow(const std::string& row) {
        return WaitFor([&](const std::string&) {
            for (const std::string& r : Rows())
                if (r == row)
                    return true;
            return false;
        });
    }

    // Makes the window 40 columns by 15 rows and waits until the pager's
    // prompt stands as `prompt` on the row above the input row.
    bool ResizeTo40x15(const std::string& prompt) {
        RunProgram({"tmux", "-L", m_socket, "resize-window", "-t", "t", "-x", "40", "-y", "15"});
        return WaitFor([&](const std::string&) {
            std::vector<std::string> r = Rows();
            return r.size() == 15 && r[13] == prompt;
        });
    }

    // Waits until the row that holds the cursor (the line being typed) is
    // exactly `row`: rows that earlier lines left on the screen do not count.
    bool WaitForCursorRow(const std::string& row) {
        return WaitFor([&](const std::string&) {
            std::string y = RunProgram({"tmux", "-L", m_socket, "display-message", "-p", "-t", "t",
                                        "#{cursor_y}"});
            if (y.empty())
                return false;
            std::vector<std::string> rows = Rows();
            size_t at = static_cast<size_t>(std::atoi(y.c_str()));
            return at < rows.size() && rows[at] == row;
        });
    }

    // Waits for the program to end; checks that the shell is back and the
    // terminal modes are those from before. Returns the program's status.
    int Finished() {
        EXPECT_TRUE(WaitForRow("DONE")) << Screen();
        std::string screen = Screen();
        size_t at = screen.find("\nEXIT=");
        EXPECT_NE(at, std::string::npos) << screen;
        if (at != std::string::npos)
            ++at;
        std::string before = ReadFile(m_dir + "/before");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before, ReadFile(m_dir + "/after")) << "terminal modes not restored";
        EXPECT_NE(Rows().size(), 0u);
        return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 5);
    }

    pid_t DemoPid() {
        std::string pid = ReadFile(m_dir + "/pid");
        return pid.empty() ? -1 : std::atoi(pid.c_str());
    }

    std::string m_dir;
    std::string m_root;  // a VYX_ROOT of the test's own, when it needs one
    std::string m_socket;
    bool m_started = false;
};

TEST_F(TermSession, TypingEditingKeysAndHistory) {
    Start(80, 25);
    // Insert inside the line.
    Type("abc");
    Keys({"Left", "Left"});
    Type("X");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [aXbc]")) << Screen();
    // The Insert key switches to overwrite; the status line says so.
    Keys({"IC"});
    ASSERT_TRUE(WaitForText("<OVR>")) << Screen();
    Type("abc");
    Keys({"Left", "Left"});
    Type("Z");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [aZc]")) << Screen();
    Keys({"IC"});
    ASSERT_TRUE(WaitForText("<INS>")) << Screen();
    // Backspace and Delete.
    Type("hello");
    Keys({"BSpace", "Home", "DC"});
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [ell]")) << Screen();
    // The history: up shows the last lines, down comes back.
    Keys({"Up"});
    ASSERT_TRUE(WaitForCursorRow("DEMO> ell")) << Screen();
    Keys({"Up", "Up"});
    ASSERT_TRUE(WaitForCursorRow("DEMO> aXbc")) << Screen();
    Keys({"Down"});
    ASSERT_TRUE(WaitForCursorRow("DEMO> aZc")) << Screen();
    Keys({"End", "BSpace"});
    Type("Q");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [aZQ]")) << Screen();
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

// An escape typed alone is ignored and the keys typed after it are kept,
// however soon they follow; keys the terminal sends with an escape are
// still its special keys, and a sequence no key of the terminal description
// has is ignored as a whole.
TEST_F(TermSession, EscapeAloneIsIgnoredAndTheKeysAfterItAreKept) {
    Start(80, 25);
    Type("ab");
    Keys({"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Type("xcd");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [abxcd]")) << Screen();
    // The escape and what follows it in one write.
    Type("ab");
    Keys({"Escape", "x", "Escape", "Left"});
    Type("Y");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [abYx]")) << Screen();
    Type("ab");
    Type("\x1b[99~c\x1b[2~d");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [abcd]")) << Screen();
    // The Insert key's sequence among them switched to overwrite.
    ASSERT_TRUE(WaitForText("<OVR>")) << Screen();
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(TermSession, LongOutputStopsAtThePager) {
    Start(80, 25);
    Type("long 100");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow(kLongPrompt)) << Screen();
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 25u);
    // The prompt was on row 1: the screen fills first, then the output
    // scrolls until 21 lines have come since the prompt.
    EXPECT_EQ(rows[23], kLongPrompt);  // the last output row
    EXPECT_EQ(rows[22], "line 22");
    EXPECT_EQ(rows[24].find("<INS>") != std::string::npos, true) << rows[24];
    // Space: the next screen.
    Keys({"Space"});
    ASSERT_TRUE(WaitForRow("line 43")) << Screen();
    rows = Rows();
    EXPECT_EQ(rows[22], "line 43");
    EXPECT_EQ(rows[23], kLongPrompt);
    // Enter: one more line.
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow("line 44")) << Screen();
    EXPECT_EQ(Rows()[22], "line 44");
    EXPECT_EQ(Rows()[23], kLongPrompt);
    // C: the rest runs through.
    Keys({"c"});
    ASSERT_TRUE(WaitForRow("line 100")) << Screen();
    ASSERT_TRUE(WaitForRow("DEMO>")) << Screen();
    // Q drops the rest and the next prompt comes normally.
    Type("long 100");
    Keys({"Enter"});
    // Now the prompt was on the last row: the line break and 20 lines.
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        return r.size() == 25 && r[22] == "line 20" && r[23] == kLongPrompt;
    })) << Screen();
    Keys({"q"});
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        return r.size() == 25 && r[23] == "DEMO>";
    })) << Screen();
    EXPECT_EQ(Screen().find("line 21"), std::string::npos);
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(TermSession, NarrowTerminalsGetShorterPagerPrompts) {
    Start(40, 12);
    Type("long 30");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow("(<SPACEBAR>,<Enter>,<C>,<Q>)")) << Screen();
    Keys({"q"});
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(TermSession, ResizeRedrawsTheLineBeingTyped) {
    Start(80, 25);
    Type("long 5");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow("line 5")) << Screen();
    Type("abc");
    RunProgram({"tmux", "-L", m_socket, "resize-window", "-t", "t", "-x", "60", "-y", "15"});
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        return r.size() == 15 && r[0] == "DEMO> abc" && r[14].find("<INS>") != std::string::npos;
    })) << Screen();
    Type("d");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [abcd]")) << Screen();
    // The pager uses the new size.
    Type("long 40");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        return r.size() == 15 && r[13] == "(<SPACEBAR>,<Enter>,<C>,<Q>)";
    })) << Screen();
    Keys({"q"});
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

// The pager's prompt follows a size change while it waits: narrowed, the
// screen shows one prompt, the one that fits, on the new last output row,
// however often it is shown again (every ignored key shows it again). The
// rebuilt screen starts a new page: Enter then shows the lines up to the
// next stop (the count of lines starts again at a rebuild).
TEST_F(TermSession, PagerPromptFollowsAResizeWhileItWaits) {
    Start(80, 25);
    Type("long 100");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow(kLongPrompt)) << Screen();
    const std::string medium = "(<SPACEBAR>,<Enter>,<C>,<Q>)";
    ASSERT_TRUE(ResizeTo40x15(medium)) << Screen();
    Type("xxxxx");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow("line 33")) << Screen();
    std::vector<std::string> rows = Rows();
    ASSERT_EQ(rows.size(), 15u) << Screen();
    int prompts = 0;
    for (const std::string& r : rows) {
        EXPECT_EQ(r.find("Quit Early"), std::string::npos) << Screen();
        EXPECT_EQ(r.find("next screen"), std::string::npos) << Screen();
        if (r.find("SPACEBAR") != std::string::npos)
            ++prompts;
    }
    EXPECT_EQ(prompts, 1) << Screen();
    EXPECT_EQ(rows[2], "line 23") << Screen();
    EXPECT_EQ(rows[12], "line 33") << Screen();
    EXPECT_EQ(rows[13], medium) << Screen();
    EXPECT_NE(rows[14].find("<INS>"), std::string::npos) << Screen();
    Keys({"c"});
    ASSERT_TRUE(WaitForRow("line 100")) << Screen();
    ASSERT_TRUE(WaitForRow("DEMO>")) << Screen();
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

// A size change while the pager waits draws the page again at the new size:
// its last lines fill the rows above the prompt, a line wider than the new
// screen takes two rows, and output goes on below them.
TEST_F(TermSession, PagerPageIsDrawnAgainAfterAResizeWhileItWaits) {
    Start(80, 25);
    Type("long 100");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow(kLongPrompt)) << Screen();
    ASSERT_EQ(Rows()[22], "line 22") << Screen();
    const std::string medium = "(<SPACEBAR>,<Enter>,<C>,<Q>)";
    ASSERT_TRUE(ResizeTo40x15(medium)) << Screen();
    std::vector<std::string> rows = Rows();
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(rows[static_cast<size_t>(i)], "line " + std::to_string(10 + i)) << Screen();
    // Space: the next page follows the redrawn one.
    Keys({"Space"});
    ASSERT_TRUE(WaitForRow("line 33")) << Screen();
    rows = Rows();
    EXPECT_EQ(rows[12], "line 33") << Screen();
    EXPECT_EQ(rows[11], "line 32") << Screen();
    EXPECT_EQ(rows[13], medium) << Screen();
    Keys({"q"});
    ASSERT_TRUE(WaitForRow("DEMO>")) << Screen();

    // Lines that fit 80 columns take two rows of 40.
    RunProgram({"tmux", "-L", m_socket, "resize-window", "-t", "t", "-x", "80", "-y", "25"});
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Rows().size() == 25; })) << Screen();
    Type("wide 40");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow(kLongPrompt)) << Screen();
    rows = Rows();
    ASSERT_EQ(rows[22].substr(0, 5), "wide ") << Screen();
    ASSERT_EQ(rows[21].substr(0, 5), "wide ") << Screen();
    const std::string last = rows[22], before = rows[21];
    RunProgram({"tmux", "-L", m_socket, "resize-window", "-t", "t", "-x", "40", "-y", "15"});
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        return r.size() == 15 && r[13] == medium;
    })) << Screen();
    rows = Rows();
    EXPECT_EQ(rows[11], last.substr(0, 40)) << Screen();
    EXPECT_EQ(rows[12], last.substr(40)) << Screen();
    EXPECT_EQ(rows[9], before.substr(0, 40)) << Screen();
    EXPECT_EQ(rows[10], before.substr(40)) << Screen();
    Keys({"c"});
    ASSERT_TRUE(WaitForRow("DEMO>")) << Screen();
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(TermSession, StatusLine) {
    Start(80, 25);
    Type("status task 42% done");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        return r.size() == 25 && r[24].rfind("task 42% done", 0) == 0 &&
               r[24].find("<INS>") == 72;
    })) << Screen();
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

// The library's threads run while the prompt waits for a key: progress
// from another thread reaches the status line with no key pressed.
TEST_F(TermSession, OtherThreadsDrawWhileThePromptWaits) {
    Start(80, 25);
    Type("ticker 15");
    Keys({"Enter"});
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        return r.size() == 25 && r[24].rfind("tick 15", 0) == 0;
    })) << Screen();
    // The prompt and the cursor's line are intact.
    Type("after");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [after]")) << Screen();
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

// A line longer than the width goes on on the next row; what follows it is
// shown below all of it, wherever the cursor was when Enter came.
TEST_F(TermSession, LongLinesWrapAndOutputGoesBelowThem) {
    Start(40, 12);
    std::string line;
    for (int i = 0; i < 60; ++i)
        line += static_cast<char>('a' + i % 26);
    Type(line);
    ASSERT_TRUE(WaitForRow(line.substr(34))) << Screen();
    Keys({"Home"});
    Type("_");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [_abc")) << Screen();
    std::vector<std::string> r = Rows();
    size_t at = 0;
    while (at < r.size() && r[at].rfind("DEMO> _", 0) != 0)
        ++at;
    ASSERT_LT(at + 2, r.size()) << Screen();
    EXPECT_EQ(r[at], "DEMO> _" + line.substr(0, 33));
    EXPECT_EQ(r[at + 1], line.substr(33));
    EXPECT_EQ(r[at + 2], "echo: [_" + line.substr(0, 32));
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

TEST_F(TermSession, CtrlCAtThePagerEndsWithStatusOne) {
    Start(80, 25);
    Type("long 100");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow(kLongPrompt)) << Screen();
    Keys({"C-c"});
    EXPECT_EQ(Finished(), 1);
}

TEST_F(TermSession, CtrlCAtThePromptEndsByTheInterrupt) {
    Start(80, 25);
    Type("half typed");
    Keys({"C-c"});
    EXPECT_EQ(Finished(), 128 + SIGINT);
}

TEST_F(TermSession, TerminationSignalRestoresTheTerminal) {
    Start(80, 25);
    pid_t pid = DemoPid();
    ASSERT_GT(pid, 0);
    Type("abc");
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(Finished(), 128 + SIGTERM);
}

TEST_F(TermSession, TerminationWhileThePagerWaits) {
    Start(80, 25);
    Type("long 100");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow(kLongPrompt)) << Screen();
    pid_t pid = DemoPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGPWR), 0);
    EXPECT_EQ(Finished(), 128 + SIGPWR);
}

// A hang-up signal alone changes nothing: the program goes on.
TEST_F(TermSession, HangUpSignalIsCaught) {
    Start(80, 25);
    pid_t pid = DemoPid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    Type("still here");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForText("echo: [still here]")) << Screen();
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
}

// With tracing on, the status line names the trace file and the terminal
// writes its records.
TEST_F(TermSession, TraceFileOnTheStatusLineAndRecords) {
    char tmpl[] = "/tmp/vyxterm-root.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_root = tmpl;
    std::string root = m_root;
    std::string trace = root + "/trace.api";
    Start(80, 25, "", "VYX_ROOT=" + root + " TERM_DEMO_TRACE=" + trace);
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        std::vector<std::string> r = Rows();
        std::string right = " <" + trace + "> <INS>";
        return r.size() == 25 && r[24].size() >= right.size() &&
               r[24].compare(r[24].size() - right.size(), right.size(), right) == 0 &&
               static_cast<int>(r[24].size() - right.size()) == 80 - 2 - 11 - static_cast<int>(trace.size());
    })) << Screen();
    Type("long 60");
    Keys({"Enter"});
    ASSERT_TRUE(WaitForRow(kLongPrompt)) << Screen();
    Keys({"q"});
    Type("status busy");
    Keys({"Enter"});
    Type("quit");
    Keys({"Enter"});
    EXPECT_EQ(Finished(), 0);
    std::string records = ReadFile(trace);
    EXPECT_NE(records.find("<> vcux_PrintStatus: [busy]\n"), std::string::npos);
    EXPECT_NE(records.find("-> InitCurses"), std::string::npos) << records.substr(0, 2000);
    EXPECT_NE(records.find("-- InitCurses: TERM='"), std::string::npos);
    EXPECT_NE(records.find("width=80, height=25, size=(0,0)->(23,79), VCUX_LAST_OUTPUT_LINE=23"),
              std::string::npos);
    EXPECT_NE(records.find("-- DoOutputPaging, 'q'"), std::string::npos);
    EXPECT_NE(records.find("FAUX_MUTEX_TRYLOCK: OUTPUT      : attempt to lock"), std::string::npos);
}

bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

// A terminal that goes away ends the program (the hang-up signal does
// not): the read sees the end of input.
TEST_F(TermSession, TerminalGoneEndsTheProgram) {
    Start(80, 25);
    pid_t pid = DemoPid();
    ASSERT_GT(pid, 0);
    RunProgram({"tmux", "-L", m_socket, "kill-server"});
    m_started = false;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Alive(pid) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(Alive(pid));
}

// Without curses: plain text, no pager, the end of input ends the program.
TEST(TermPlain, PlainOutputAndEndOfInput) {
    char tmpl[] = "/tmp/vyxterm-plain.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    {
        std::ofstream in(dir + "/in");
        in << "hello\nlong 60\nstatus busy\n";
    }
    std::string cmd = std::string(TERM_DEMO_PROG_BIN) + " -s < " + dir + "/in > " + dir + "/out";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string out = ReadFile(dir + "/out");
    EXPECT_NE(out.find("terminal demo\nDEMO> \necho: [hello]\n"), std::string::npos) << out;
    EXPECT_NE(out.find("line 60\n"), std::string::npos);
    EXPECT_EQ(out.find("SPACEBAR"), std::string::npos);
    EXPECT_NE(out.find("DEMO> \nbusyDEMO> "), std::string::npos) << out;
    RunProgram({"rm", "-rf", dir});
}

}  // namespace
