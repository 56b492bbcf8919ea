// vyxemu: stands in for the Vyx adapter driver and its adapters.
//
//   vyxemu --root DIR [--config FILE] [--state FILE] [--log FILE] [--daemon --pidfile FILE]
//   vyxemu --root DIR --ctl "COMMAND"
#include "config.h"
#include "emulator.h"
#include "server.h"
#include "vyx_wire.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStopSignal(int) { g_stop = 1; }

struct Options {
    std::string root;
    std::string config;
    std::string state;
    std::string pidfile;
    std::string ctl;
    std::string log;
    bool daemon = false;
    bool haveCtl = false;
};

void Usage() {
    std::fprintf(stderr,
                 "usage: vyxemu --root DIR [--config FILE] [--state FILE] [--log FILE]\n"
                 "              [--daemon --pidfile FILE]\n"
                 "       vyxemu --root DIR --ctl COMMAND\n");
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        bool ok = true;
        if (a == "--root") ok = value(o.root);
        else if (a == "--config") ok = value(o.config);
        else if (a == "--state") ok = value(o.state);
        else if (a == "--pidfile") ok = value(o.pidfile);
        else if (a == "--log") ok = value(o.log);
        else if (a == "--ctl") ok = (o.haveCtl = value(o.ctl));
        else if (a == "--daemon") o.daemon = true;
        else ok = false;
        if (!ok) return false;
    }
    if (o.root.empty()) return false;
    if (o.daemon && o.pidfile.empty()) return false;
    return true;
}

int RunControl(const Options& o) {
    const std::string path = o.root + "/" + VYX_EMU_CONTROL_SOCKET;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path || o.ctl.find('\n') != std::string::npos) {
        std::fprintf(stderr, "vyxemu: bad control path or command\n");
        return 2;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "vyxemu: %s: %s\n", path.c_str(), std::strerror(errno));
        if (fd >= 0) close(fd);
        return 2;
    }
    std::string line = o.ctl + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::fprintf(stderr, "vyxemu: %s\n", std::strerror(errno));
            close(fd);
            return 2;
        }
        done += static_cast<std::size_t>(n);
    }
    std::string answer;
    char c;
    for (;;) {
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        answer.push_back(c);
    }
    close(fd);
    std::printf("%s\n", answer.c_str());
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}

bool WritePidFile(const std::string& path) {
    const std::string temp = path + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::string text = std::to_string(getpid()) + "\n";
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ok = close(fd) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
    return ok;
}

void RemovePidFile(const std::string& path) {
    char buf[32] = {0};
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n > 0 && std::atol(buf) == static_cast<long>(getpid())) unlink(path.c_str());
}

// Removes what saves of the state file killed midway left behind
// (PATH.tmp.PID): those of this process id and of processes that no longer
// run. A temporary file of an emulator still running is left alone.
void RemoveSaveLeftovers(const std::string& state) {
    const std::size_t slash = state.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : state.substr(0, slash == 0 ? 1 : slash);
    const std::string prefix = (slash == std::string::npos ? state : state.substr(slash + 1)) + ".tmp.";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t owner = static_cast<pid_t>(std::atol(digits.c_str()));
        if (owner != getpid() && (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH)) continue;
        // The name only: a link planted there is removed, never followed.
        if (unlinkat(dirfd(d), name.c_str(), 0) != 0 && errno != ENOENT)
            std::fprintf(stderr, "vyxemu: %s/%s: %s\n", dir.c_str(), name.c_str(), std::strerror(errno));
    }
    closedir(d);
}

// Tells the waiting parent how the start went: "R" ready, else the error.
void Report(int fd, const std::string& text) {
    if (fd < 0) return;
    ssize_t n = write(fd, text.data(), text.size());
    (void)n;
    close(fd);
}

int Serve(const Options& o, int readyFd) {
    auto fail = [&](const std::string& text) {
        std::fprintf(stderr, "vyxemu: %s\n", text.c_str());
        Report(readyFd, text);
        return 1;
    };
    vyxemu::EmulatorConfig config;
    struct stat st;
    // A state file that exists is loaded; only a missing one is made anew
    // (from --config): one that cannot be looked at is an error, never
    // written over.
    bool haveState = false;
    if (!o.state.empty()) RemoveSaveLeftovers(o.state);
    if (!o.state.empty()) {
        if (stat(o.state.c_str(), &st) == 0) haveState = true;
        else if (errno != ENOENT) return fail(o.state + ": " + std::strerror(errno));
    }
    try {
        if (haveState)
            config = vyxemu::LoadConfigFile(o.state);
        else if (!o.config.empty())
            config = vyxemu::LoadConfigFile(o.config);
        else
            config = vyxemu::DefaultConfig();
    } catch (const vyxemu::ConfigError& e) {
        return fail(e.what());
    }
    vyxemu::Emulator emulator(config);
    int logFd = -1;
    if (!o.log.empty()) {
        logFd = open(o.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (logFd < 0) return fail(o.log + ": " + std::strerror(errno));
        // A full disk loses log lines, never requests: the first line lost
        // is told on the error output, once.
        emulator.SetLog([logFd, name = o.log, told = false](const std::string& line) mutable {
            std::string text = line + "\n";
            const ssize_t n = write(logFd, text.data(), text.size());
            if (n == static_cast<ssize_t>(text.size()) || told) return;
            told = true;
            const int err = n < 0 ? errno : ENOSPC;
            std::fprintf(stderr, "vyxemu: request log not written: %s: %s; lines are lost from here\n", name.c_str(),
                         std::strerror(err));
        });
    }
    // Saves the state; a failure is reported (stderr, the request log and
    // the answer of the control command that made the change) and the next
    // change, the control command `save` or the exit tries again.
    auto save = [&emulator, &o] {
        vyxemu::EmulatorConfig current = emulator.CurrentConfig();
        if (vyxemu::SaveConfigFile(o.state, current)) {
            emulator.SaveOutcome("");
            emulator.KeepSaved(std::move(current));
            return true;
        }
        const std::string failure = o.state + ": " + std::strerror(errno);
        std::fprintf(stderr, "vyxemu: state not saved: %s\n", failure.c_str());
        emulator.SaveOutcome(failure);
        return false;
    };
    if (!o.state.empty()) {
        if (!vyxemu::SaveConfigFile(o.state, config)) {
            const std::string failure = o.state + ": " + std::strerror(errno);
            if (logFd >= 0) close(logFd);
            return fail(failure);
        }
        emulator.KeepSaved(emulator.CurrentConfig());
        emulator.SetChangeHandler([&save] { save(); });
    }

    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    struct sigaction sa{};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    vyxemu::Server server(emulator, o.root);
    std::string error;
    if (!server.Start(error)) return fail(error);
    if (!o.pidfile.empty() && !WritePidFile(o.pidfile)) {
        server.Shutdown();
        return fail(o.pidfile + ": " + std::strerror(errno));
    }
    if (readyFd >= 0) {
        Report(readyFd, "R");
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            close(null);
        }
    }
    server.Run(&g_stop, &waitMask);
    server.Shutdown();
    // A state that cannot be written at the end loses the changes since the
    // last save: said in the log and by the exit status.
    const bool saved = o.state.empty() || save();
    if (logFd >= 0) close(logFd);
    if (!o.pidfile.empty()) RemovePidFile(o.pidfile);
    return saved ? 0 : 1;
}

int Daemonize(const Options& o) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("vyxemu: pipe");
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("vyxemu: fork");
        return 1;
    }
    if (pid == 0) {
        close(pipeFds[0]);
        // Keep nothing of the caller open (a pipe held here would keep its
        // reader waiting for the daemon's end); stdio is closed once ready.
        int ready = pipeFds[1];
        if (ready > 3) close_range(3, static_cast<unsigned>(ready) - 1, 0);
        close_range(static_cast<unsigned>(ready) + 1, ~0U, 0);
        setsid();
        if (chdir("/") != 0) {}
        return Serve(o, pipeFds[1]);
    }
    close(pipeFds[1]);
    // The child answers as soon as its sockets exist or it failed; a child
    // that dies closes the pipe, which ends the wait as well.
    std::string answer;
    char buf[512];
    for (;;) {
        pollfd p{pipeFds[0], POLLIN, 0};
        int rc = poll(&p, 1, 30000);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) break;
        ssize_t n = read(pipeFds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    if (answer == "R") return 0;
    if (answer.empty()) std::fprintf(stderr, "vyxemu: the emulator did not start\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage();
        return 2;
    }
    if (o.haveCtl) return RunControl(o);
    // Paths are kept absolute: the daemon leaves its working directory.
    if (o.daemon) {
        for (std::string* p : {&o.root, &o.config, &o.state, &o.pidfile, &o.log}) {
            if (p->empty() || (*p)[0] == '/') continue;
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
            *p = std::string(cwd) + "/" + *p;
        }
        return Daemonize(o);
    }
    return Serve(o, -1);
}
