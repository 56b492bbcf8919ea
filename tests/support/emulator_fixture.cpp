#include "emulator_fixture.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 10000;
constexpr int kControlTimeoutSeconds = 10;

using Clock = std::chrono::steady_clock;

void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(5)); }

// The digits at p of text when a blank follows them, else "".
std::string NumberAt(const std::string& text, size_t p) {
    size_t q = p;
    while (q < text.size() && text[q] >= '0' && text[q] <= '9') ++q;
    return q > p && q < text.size() && text[q] == ' ' ? text.substr(p, q - p) : "";
}

// True when the process has exited (gone, or a zombie waiting for init).
bool ProcessGone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A descriptor that becomes readable when the process ends (-1 where the
// kernel has none): waits wake at the end itself instead of at the next of
// many short naps.
int ProcessFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Waits until fd (from ProcessFd) is readable or the deadline passes; a
// descriptor already readable gets a nap, so that a caller asking again
// never spins.
void WaitReadable(int fd, Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, 0) != 0) {
        Nap();
        return;
    }
    poll(&p, 1, static_cast<int>(left));
}

// Where the roots go without TMPDIR: a memory file system when the host has
// one with room to spare, since the emulator writes its state through to the
// disk at every change, else /tmp.
std::string RootBase() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && *tmp != '\0') return tmp;
    constexpr long kTmpfsMagic = 0x01021994;
    constexpr unsigned long long kRoomNeeded = 1ull << 30;
    struct statfs fs;
    if (statfs("/dev/shm", &fs) == 0 && fs.f_type == kTmpfsMagic && access("/dev/shm", W_OK | X_OK) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * static_cast<unsigned long long>(fs.f_bsize) >= kRoomNeeded)
        return "/dev/shm";
    return "/tmp";
}

bool IsEmulator(pid_t pid) {
    std::ifstream cmd("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    return text.find("vyxemu") != std::string::npos;
}

}  // namespace

EmulatorFixture::EmulatorFixture(std::string binary) : binary_(std::move(binary)) {
    if (binary_.empty()) {
        const char* env = std::getenv("VYXEMU_BIN");
        if (env != nullptr) binary_ = env;
    }
}

EmulatorFixture::~EmulatorFixture() {
    stop();
    if (!root_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

bool EmulatorFixture::makeRoot() {
    if (!root_.empty()) return true;
    std::string pattern = RootBase() + "/vyxemu-XXXXXX";
    // Socket paths must fit 108 bytes; fall back to /tmp for deep TMPDIRs.
    if (pattern.size() + 32 > sizeof(sockaddr_un::sun_path)) pattern = "/tmp/vyxemu-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        error_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    root_ = buf.data();
    return true;
}

bool EmulatorFixture::seed(const std::string& relative, const std::string& content) {
    if (!makeRoot()) return false;
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (ec || !out.flush()) {
        error_ = "cannot write " + path.string();
        return false;
    }
    return true;
}

std::string EmulatorFixture::devicePath(int index) const {
    return root_ + "/dev/vyx" + std::to_string(index);
}

bool EmulatorFixture::start(const std::string& configJson, bool useState) {
    error_.clear();
    if (pid_ > 0) {
        error_ = "already running";
        return false;
    }
    if (binary_.empty()) {
        error_ = "no vyxemu binary (VYXEMU_BIN)";
        return false;
    }
    if (!makeRoot()) return false;
    const std::string pidfile = root_ + "/vyxemu.pid";
    unlink(pidfile.c_str());
    std::vector<std::string> args{binary_, "--root", root_, "--pidfile", pidfile, "--log", logPath()};
    if (!configJson.empty()) {
        const std::string config = root_ + "/config.json";
        std::ofstream out(config, std::ios::trunc);
        out << configJson;
        if (!out.flush()) {
            error_ = "cannot write " + config;
            return false;
        }
        args.push_back("--config");
        args.push_back(config);
    }
    if (useState) {
        args.push_back("--state");
        args.push_back(statePath());
    }
    const std::string errors = root_ + "/vyxemu.stderr";
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The emulator is spawned as it serves, in a session of its own as its
    // daemon would be, rather than through its --daemon launcher: the
    // launcher's own start and its fork were half the cost of a start. It
    // is ready once it wrote its pid file, which it does once its sockets
    // exist (the file is renamed into place: a watch on the root sees it
    // come). Spawned rather than forked: a fork of a large test process
    // costs more than the start itself. Its output goes to the errors file;
    // it keeps nothing else of the test process open.
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0 && inotify_add_watch(watch, root_.c_str(), IN_MOVED_TO | IN_CREATE) < 0) {
        close(watch);
        return startFailed("inotify: " + std::string(std::strerror(errno)), -1, -1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 2, 1);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        return startFailed(std::string("vyxemu failed to start: ") + argv[0] + ": " + std::strerror(spawned), watch,
                           -1);
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    const int childFd = ProcessFd(child);
    struct stat st;
    for (;;) {
        if (stat(pidfile.c_str(), &st) == 0) break;
        int status = 0;
        const pid_t rc = waitpid(child, &status, WNOHANG);
        if (rc == child) {
            std::ifstream in(errors);
            std::stringstream text;
            text << in.rdbuf();
            return startFailed("vyxemu failed to start: " + text.str(), watch, childFd);
        }
        if (rc < 0 && errno != EINTR) {
            const std::string e = std::string("waitpid: ") + std::strerror(errno);
            kill(child, SIGKILL);
            return startFailed(e, watch, childFd);
        }
        if (Clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return startFailed("vyxemu did not start in time", watch, childFd);
        }
        // Wakes when a file comes into the root or the emulator ends.
        if (watch >= 0) {
            pollfd p[2] = {{watch, POLLIN, 0}, {childFd, POLLIN, 0}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::min(deadline, Clock::now() + std::chrono::seconds(1)) - Clock::now())
                                  .count();
            if (poll(p, childFd >= 0 ? 2 : 1, static_cast<int>(std::max<long long>(left, 1))) > 0 &&
                (p[0].revents & POLLIN)) {
                char events[4096];
                while (read(watch, events, sizeof events) > 0) {
                }
            }
        } else {
            Nap();
        }
    }
    if (watch >= 0) close(watch);
    if (childFd >= 0) close(childFd);
    pid_ = child;
    if (stat((root_ + "/vyxemu.ctl").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        error_ = "vyxemu is up but its control socket is missing";
        stop();
        return false;
    }
    return true;
}

bool EmulatorFixture::startFailed(const std::string& error, int watch, int childFd) {
    error_ = error;
    if (watch >= 0) close(watch);
    if (childFd >= 0) close(childFd);
    return false;
}

bool EmulatorFixture::waitGone(int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ProcessFd(pid_);
    bool gone = true;
    while (!ProcessGone(pid_)) {
        if (Clock::now() > deadline) {
            gone = false;
            break;
        }
        if (fd >= 0) WaitReadable(fd, std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        else Nap();
    }
    if (fd >= 0) close(fd);
    return gone;
}

bool EmulatorFixture::stop() {
    if (pid_ <= 0) return true;
    bool gone = true;
    if (kill(pid_, SIGTERM) == 0 && !waitGone(kStopTimeoutMs)) {
        if (IsEmulator(pid_)) kill(pid_, SIGKILL);
        gone = waitGone(kStopTimeoutMs);
    }
    // The emulator is this process's child: its end is collected here.
    if (gone) waitpid(pid_, nullptr, WNOHANG);
    pid_ = 0;
    return gone;
}

std::string EmulatorFixture::log() const {
    std::ifstream in(logPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string EmulatorFixture::ctl(const std::string& command) const {
    const std::string path = root_ + "/vyxemu.ctl";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return "error transport: path too long";
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("error transport: ") + std::strerror(errno);
    timeval tv{kControlTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::string e = std::string("error transport: ") + std::strerror(errno);
        close(fd);
        return e;
    }
    const std::string line = command + "\n";
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::string e = std::string("error transport: ") + std::strerror(errno);
            close(fd);
            return e;
        }
        done += static_cast<std::size_t>(n);
    }
    std::string answer;
    for (;;) {
        char c;
        ssize_t n = recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            answer = std::string("error transport: ") + std::strerror(errno);
            break;
        }
        if (n == 0 || c == '\n') break;
        answer.push_back(c);
    }
    close(fd);
    return answer;
}

std::string LoggedRequest(const std::string& line) {
    // A block sent with a host buffer mapped for it (SENDFIB_MAPPED) is a
    // request as any other: "SENDFIB[_MAPPED] fib F ", then for F 500
    // "ct N " or "scsi N ", for F 550 "cluster N ".
    for (size_t at = line.find("SENDFIB"); at != std::string::npos; at = line.find("SENDFIB", at + 1)) {
        size_t p = at + 7;
        if (line.compare(p, 7, "_MAPPED") == 0) p += 7;
        if (line.compare(p, 5, " fib ") != 0) continue;
        p += 5;
        const std::string fib = NumberAt(line, p);
        if (fib.empty()) continue;
        p += fib.size() + 1;
        static const struct {
            const char* fib;
            const char* word;
        } kKinds[] = {{"500", "ct "}, {"500", "scsi "}, {"550", "cluster "}};
        for (const auto& kind : kKinds) {
            const size_t n = std::strlen(kind.word);
            if (fib != kind.fib || line.compare(p, n, kind.word) != 0) continue;
            const std::string number = NumberAt(line, p + n);
            if (!number.empty()) return kind.word + number;
        }
        return "fib " + fib;
    }
    // "client N NAME ": a driver request by its name.
    for (size_t at = line.find("client "); at != std::string::npos; at = line.find("client ", at + 1)) {
        const std::string client = NumberAt(line, at + 7);
        if (client.empty()) continue;
        const size_t p = at + 7 + client.size() + 1;
        size_t q = p;
        while (q < line.size() && ((line[q] >= 'A' && line[q] <= 'Z') || line[q] == '_')) ++q;
        if (q == p || q >= line.size() || line[q] != ' ') continue;
        const std::string name = line.substr(p, q - p);
        return name == "QUERY_DISK" || name == "DELETE_DISK" ? "ioctl " + name : "";
    }
    return "";
}
