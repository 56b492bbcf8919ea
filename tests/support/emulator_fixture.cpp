#include "emulator_fixture.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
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

// True when the process has exited (gone, or a zombie waiting for init).
bool ProcessGone(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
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
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    std::string pattern = base + "/vyxemu-XXXXXX";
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
    std::vector<std::string> args{binary_, "--root", root_, "--daemon", "--pidfile", pidfile,
                                  "--log", logPath()};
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

    pid_t launcher = fork();
    if (launcher < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    if (launcher == 0) {
        int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            dup2(fd, 2);
            dup2(fd, 1);
        }
        // The daemon keeps nothing of the test process open.
        close_range(3, ~0U, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The launcher exits once the daemon's sockets exist or it failed.
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    for (;;) {
        pid_t rc = waitpid(launcher, &status, WNOHANG);
        if (rc == launcher) break;
        if (rc < 0 && errno != EINTR) {
            error_ = std::string("waitpid: ") + std::strerror(errno);
            return false;
        }
        if (Clock::now() > deadline) {
            kill(launcher, SIGKILL);
            waitpid(launcher, &status, 0);
            error_ = "vyxemu did not start in time";
            return false;
        }
        Nap();
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream in(errors);
        std::stringstream text;
        text << in.rdbuf();
        error_ = "vyxemu failed to start: " + text.str();
        return false;
    }
    std::ifstream in(pidfile);
    long pid = 0;
    if (!(in >> pid) || pid <= 1) {
        error_ = "vyxemu wrote no pid file";
        return false;
    }
    pid_ = static_cast<pid_t>(pid);
    struct stat st;
    if (stat((root_ + "/vyxemu.ctl").c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        error_ = "vyxemu is up but its control socket is missing";
        stop();
        return false;
    }
    return true;
}

bool EmulatorFixture::waitGone(int timeoutMs) const {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ProcessGone(pid_)) {
        if (Clock::now() > deadline) return false;
        Nap();
    }
    return true;
}

bool EmulatorFixture::stop() {
    if (pid_ <= 0) return true;
    bool gone = true;
    if (kill(pid_, SIGTERM) == 0 && !waitGone(kStopTimeoutMs)) {
        if (IsEmulator(pid_)) kill(pid_, SIGKILL);
        gone = waitGone(kStopTimeoutMs);
    }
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
