// Helpers of the end-to-end tests of vyxcli: runs of the real program with
// its own VYX_ROOT (an emulator's root) and a given standard input, and a
// tmux pane of its own for the curses screen.
#ifndef TESTS_E2E_VYXCLI_HARNESS_H
#define TESTS_E2E_VYXCLI_HARNESS_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vyxclitest {

// An emulator configuration of six empty 8 GiB disks: bus 0 targets 0-2,
// bus 1 targets 0-2.
inline const char* const kSixEmptyDisks = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592},
    {"bus":1,"target":1,"lun":0,"size":8589934592},{"bus":1,"target":2,"lun":0,"size":8589934592}]}]})";

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CliRun {
    std::string out;   // standard output
    std::string err;   // standard error
    int status = -1;   // raw wait status
    bool Exited(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

// In a forked child: becomes `args` (args[0] the program) with VYX_ROOT=root
// (none when empty); exits 127 when the program cannot be run.
[[noreturn]] inline void ExecProgram(const std::vector<std::string>& args, const std::string& root) {
    if (!root.empty())
        setenv("VYX_ROOT", root.c_str(), 1);
    else
        unsetenv("VYX_ROOT");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// The environment of a program run with VYX_ROOT=root (none when empty)
// and, when locale is given, LC_ALL=locale: this process's own otherwise.
inline std::vector<std::string> ProgramEnvironment(const std::string& root, const std::string& locale = "") {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "VYX_ROOT=", 9) != 0 && (locale.empty() || std::strncmp(*e, "LC_ALL=", 7) != 0))
            env.push_back(*e);
    if (!root.empty()) env.push_back("VYX_ROOT=" + root);
    if (!locale.empty()) env.push_back("LC_ALL=" + locale);
    return env;
}

// Runs `args` (args[0] the program) with VYX_ROOT=root (none when empty)
// and `input` on standard input; standard output and error are collected.
// started, when given, learns the program's pid before its output is read.
// The program is spawned (posix_spawn) rather than forked: a fork of a large
// test process copies its page tables and leaves every page it writes next
// to a fault, which costs more than many a run of the program itself. A
// program that cannot be run ends as with status 127; one that cannot enter
// cwd, with 126. locale, when given, is the program's LC_ALL.
inline CliRun RunProgram(const std::vector<std::string>& args, const std::string& root, const std::string& input = "",
                      const std::string& cwd = "", const std::function<void(pid_t)>& started = {},
                      const std::string& locale = "") {
    char tmpl[] = "/tmp/vyxcli-run-XXXXXX";
    int errFd = mkostemp(tmpl, O_CLOEXEC);
    int in[2], out[2];
    CliRun run;
    if (errFd < 0 || pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = ProgramEnvironment(root, locale);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (spawned != 0) {
        // As a forked child that could not become the program would end.
        close(in[1]);
        close(out[0]);
        close(errFd);
        unlink(tmpl);
        const bool noDirectory = !cwd.empty() && access(cwd.c_str(), X_OK) != 0;
        run.status = (noDirectory ? 126 : 127) << 8;
        return run;
    }
    if (started) started(pid);
    // The input is small: written whole before the output is read.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t ignored = write(in[1], input.data(), input.size());
        (void)ignored;
    }
    close(in[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) run.out.append(buf, static_cast<size_t>(n));
    close(out[0]);
    waitpid(pid, &run.status, 0);
    close(errFd);
    run.err = Slurp(tmpl);
    unlink(tmpl);
    return run;
}

// A run of quick_timeout_prog (args) whose adapter stops answering: once
// held() says the adapter holds a request it will never answer (its fault
// used up), act(pid) is called once, by default telling the program to
// give up its wait (SIGUSR2), so that the run never waits out its reply
// time-out, which can stay long enough for a loaded machine. held() is
// asked every 10 ms while the program runs.
inline CliRun RunUntilHeld(const std::vector<std::string>& args, const std::string& root,
                           const std::function<bool()>& held,
                           const std::function<void(pid_t)>& act = [](pid_t pid) { kill(pid, SIGUSR2); }) {
    std::atomic<bool> ended{false};
    std::thread watcher;
    auto started = [&](pid_t program) {
        watcher = std::thread([&ended, &held, &act, program] {
            while (!ended.load()) {
                if (held()) {
                    act(program);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    };
    CliRun r = RunProgram(args, root, "", "", started);
    ended = true;
    if (watcher.joinable()) watcher.join();
    return r;
}

// The reply time-out to give quick_timeout_prog for RunUntilHeld: never
// waited out unless the give-up went wrong.
inline const char* const kHeldReplyTimeoutMs = "20000";

// One batch of vyxcli under root: the option (when given), "open adapter",
// each command, "close", the words of the batch joined by ":".
inline CliRun RunBatch(const std::string& root, const std::string& adapter, const std::vector<std::string>& commands,
                       const std::string& option = "") {
    std::vector<std::string> args = {VYXCLI_BIN};
    if (!option.empty()) args.push_back(option);
    args.push_back("open");
    args.push_back(adapter);
    for (const std::string& c : commands) {
        args.push_back(":");
        args.push_back(c);
    }
    args.push_back(":");
    args.push_back("close");
    return RunProgram(args, root);
}

// The commands (one a line) typed into a clustered vyxcli session of one
// adapter ("clusterforall -k", "open vyxN", ..., "exit"); the session must
// end well. What it printed.
inline std::string OnClusterAdapter(const std::string& root, int adapter, const std::string& commands) {
    const CliRun r = RunProgram({VYXCLI_BIN, "clusterforall", "-k"}, root,
                                "open vyx" + std::to_string(adapter) + "\n" + commands + "\nexit\n");
    EXPECT_TRUE(r.Exited(0)) << r.out << r.err;
    return r.out;
}

// What one command of a batch printed, up to the next command's echo, its
// trailing blank lines cut to one line end.
inline std::string Shown(const std::string& out, const std::string& command) {
    size_t at = out.find("Executing: " + command + " \n");
    if (at == std::string::npos) return "<not run>";
    at = out.find('\n', at) + 1;
    const size_t end = out.find("Executing: ", at);
    std::string text = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
    return text;
}

// Asks ok every 20 ms until it holds, for seconds at most; its last answer.
inline bool WaitUntil(const std::function<bool()>& ok, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ok();
}

// The id of the first job of the kind and state given ("108:held") in an
// answer of the emulator's "job N list", or 0.
inline unsigned JobIn(const std::string& listing, const std::string& kindAndState) {
    std::stringstream s(listing);
    for (std::string word; s >> word;) {
        const size_t colon = word.find(':');
        if (colon != std::string::npos && word.compare(colon + 1, kindAndState.size(), kindAndState) == 0)
            return static_cast<unsigned>(std::stoul(word.substr(0, colon)));
    }
    return 0;
}

inline std::string Banner() {
    std::string dashes(80, '-');
    return dashes + "\nKorvane SCSI RAID Controller Command Line Interface\n"
                    "Copyright (c) Korvane Corporation 2002. All rights reserved.\n" +
           dashes + "\n\n";
}

// A tmux server of its own (-L socket) with one pane running a shell.
class TmuxPane {
public:
    TmuxPane() = default;
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    ~TmuxPane() {
        if (started_) Tmux({"kill-server"});
    }

    // suffix tells apart two panes of one test.
    bool Start(int width, int height, const std::string& suffix = "") {
        socket_ = "vyxcli-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name() + suffix;
        // A parameterised test's name holds a slash, which a socket name
        // cannot.
        for (char& c : socket_)
            if (c == '/') c = '_';
        CliRun r = Tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(width), "-y",
                      std::to_string(height), "-s", "t", "env PS1='$ ' ENV= sh"});
        started_ = r.Exited(0);
        return started_ && WaitForText("$");
    }
    void Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"send-keys", "-t", "t"};
        args.insert(args.end(), keys.begin(), keys.end());
        Tmux(args);
    }
    void Type(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }
    std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "t"}).out; }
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
    bool WaitFor(const std::function<bool()>& ok, int seconds = 15) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (ok()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return ok();
    }
    bool WaitForText(const std::string& text) {
        return WaitFor([&] { return Screen().find(text) != std::string::npos; });
    }
    bool WaitForRow(const std::string& row) {
        return WaitFor([&] {
            for (const std::string& r : Rows())
                if (r == row) return true;
            return false;
        });
    }
    // The row that holds the cursor (the line being typed), trailing blanks
    // aside; empty when the cursor cannot be read.
    std::string CursorRow() {
        CliRun r = Tmux({"display-message", "-p", "-t", "t", "#{cursor_y}"});
        if (!r.Exited(0) || r.out.empty()) return "";
        const size_t y = static_cast<size_t>(std::atoi(r.out.c_str()));
        std::vector<std::string> rows = Rows();
        return y < rows.size() ? rows[y] : "";
    }
    // Waits until the cursor's row is exactly `row`: rows that earlier
    // lines left on the screen do not count.
    bool WaitForCursorRow(const std::string& row) {
        return WaitFor([&] { return CursorRow() == row; });
    }

private:
    CliRun Tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"/usr/bin/tmux", "-L", socket_});
        return RunProgram(args, "");
    }
    std::string socket_;
    bool started_ = false;
};

// vyxcli at its plain prompt (no terminal): args (args[0] the program) with
// VYX_ROOT set, reading its input from a FIFO that stays open until Close, its
// output thrown away. Lines are sent one at a time, as a user would type
// them.
class PlainSession {
public:
    PlainSession() = default;
    PlainSession(const PlainSession&) = delete;
    PlainSession& operator=(const PlainSession&) = delete;
    ~PlainSession() {
        Close();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Start(const std::string& root, const std::vector<std::string>& args) {
        const std::string fifo = root + "/plain-input";
        if (mkfifo(fifo.c_str(), 0600) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            int in = open(fifo.c_str(), O_RDONLY);
            dup2(in, STDIN_FILENO);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            ExecProgram(args, root);
        }
        input_ = open(fifo.c_str(), O_WRONLY);
        return pid_ > 0 && input_ >= 0;
    }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        ssize_t ignored = write(input_, text.data(), text.size());
        (void)ignored;
    }
    void Close() {
        if (input_ >= 0) close(input_);
        input_ = -1;
    }
    pid_t Pid() const { return pid_; }
    // The wait status once the program ended within seconds; false
    // otherwise (the program is killed when the session goes).
    bool Ended(int seconds, int* status) {
        for (int i = 0; i < seconds * 50; ++i) {
            if (waitpid(pid_, status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            usleep(20000);
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Text without the progress lines ("Stat:...") of the session's tasks: a
// task reports to the session whenever its event is taken, within another
// command's output too.
inline std::string WithoutProgressLines(const std::string& text) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 5, "Stat:") != 0) out.append(text, at, end - at);
        at = end;
    }
    return out;
}

// vyxcli at its prompt with its output read back through a pipe: args
// (args[0] the program) with VYX_ROOT set. Command sends one line and reads
// what it printed up to the next prompt ("CLI > " or an adapter's).
class PromptSession {
public:
    PromptSession() = default;
    PromptSession(const PromptSession&) = delete;
    PromptSession& operator=(const PromptSession&) = delete;
    ~PromptSession() { Stop(); }
    // Starts the program and waits for its first prompt.
    bool Start(const std::string& root, const std::vector<std::string>& args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            ExecProgram(args, root);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        signal(SIGPIPE, SIG_IGN);
        std::string banner;
        return pid_ > 0 && Read(&banner, 30000, {});
    }
    void Stop() {
        if (input_ >= 0) close(input_);
        if (output_ >= 0) close(output_);
        input_ = output_ = -1;
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    // Sends the line; its output up to the next prompt. False when no
    // prompt came within limitMs (or the program ended). poll() is called
    // every 10 ms while the output is awaited.
    bool Command(const std::string& line, std::string* out, int limitMs = 60000,
                 const std::function<void()>& poll = {}) {
        const std::string text = line + "\n";
        if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return false;
        return Read(out, limitMs, poll);
    }

private:
    bool Read(std::string* out, int limitMs, const std::function<void()>& poll) {
        static const std::regex prompt("(^|\n)(CLI |[A-Z]+[0-9]+)> $");
        out->clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{output_, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                char buf[8192];
                const ssize_t n = read(output_, buf, sizeof buf);
                if (n <= 0) return false;
                out->append(buf, static_cast<size_t>(n));
                std::smatch m;
                if (out->size() >= 2 && out->compare(out->size() - 2, 2, "> ") == 0 &&
                    std::regex_search(*out, m, prompt)) {
                    out->erase(static_cast<size_t>(m.position(0)));
                    return true;
                }
                continue;
            }
            if (poll) poll();
        }
        return false;
    }
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
};

}  // namespace vyxclitest

#endif
