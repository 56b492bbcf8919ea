// Helpers of the subagent's end-to-end tests: a private root, free loopback
// ports, processes started and stopped by pid, net-snmp's snmpd as the SMUX
// master, its clients, and a scripted SMUX master of our own.
#ifndef TESTS_E2E_SNMP_HARNESS_H
#define TESTS_E2E_SNMP_HARNESS_H

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "smux/ber.h"

namespace snmptest {

using Clock = std::chrono::steady_clock;

// Reads a whole file into a string. A missing or unreadable file yields an empty string, which the
// callers' polls treat as "not yet" or "gone".
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream is closed at the end of the statement, so the content is on disk before the
// next line runs. Write failures pass silently.
inline void WriteFile(const std::string& path, const std::string& content) { std::ofstream(path) << content; }

// Polls cond every 20 ms until it holds or the limit passes.
inline bool WaitFor(const std::function<bool()>& cond, int limitMs) {
    auto end = Clock::now() + std::chrono::milliseconds(limitMs);
    while (Clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check after the deadline, so a condition that became true during the final sleep
    // still counts. With a limit of 0, cond runs exactly once.
    return cond();
}

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/vyx-snmp-e2e-XXXXXX";
        // mkdtemp fills in the XXXXXX of tmpl in place. root, with etc, etc/snmp and tmp, is the
        // agent's VYX_ROOT. persist is net-snmp's persistent directory.
        path_ = mkdtemp(tmpl);
        mkdir((path_ + "/root").c_str(), 0755);
        mkdir((path_ + "/root/etc").c_str(), 0755);
        mkdir((path_ + "/root/etc/snmp").c_str(), 0755);
        mkdir((path_ + "/root/tmp").c_str(), 0755);
        mkdir((path_ + "/persist").c_str(), 0755);
    }
    // Removes the whole tree; the result of the command is ignored.
    ~TempDir() {
        if (std::system(("rm -rf '" + path_ + "'").c_str()) != 0) {
        }
    }
    const std::string& path() const { return path_; }
    std::string root() const { return path_ + "/root"; }

private:
    std::string path_;
};

// A loopback port free at the time of asking (the kernel picks it).
inline int FreePort(int type) {
    int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding port 0 on loopback lets the kernel choose a port, which getsockname then reads back
    // in network order. The socket is closed before the port is returned.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    close(fd);
    return port;
}

// A child process, stopped by its pid when the object goes.
class Process {
public:
    Process() = default;
    // Not copyable, because the destructor kills by pid and two copies would act on the same
    // child.
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process() { Kill(); }

    void Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& outFile) {
        // In the child, the variables in env are set with overwrite, and both stdout and stderr go
        // to outFile, truncated. execv takes argv[0] as a path with no PATH search. Exit status
        // 127 means exec failed. If fork fails, pid_ is -1 and Running reports false.
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
            int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        // Clears the status of an earlier run, so a restarted Process reports Running.
        status_.reset();
    }
    pid_t pid() const { return pid_; }
    bool Running() {
        // A non-blocking reap first, so a child that has already exited is recorded before the
        // answer is given.
        Reap(0);
        return pid_ > 0 && !status_;
    }
    void Signal(int sig) {
        // Only a child still unreaped is signalled, never a pid that has already been collected.
        if (Running()) kill(pid_, sig);
    }
    // The exit status, or nothing when it is still running at the limit.
    std::optional<int> WaitExit(int limitMs) {
        WaitFor([&] { return !Running(); }, limitMs);
        if (!status_) return std::nullopt;
        if (WIFEXITED(*status_)) return WEXITSTATUS(*status_);
        // Death by signal is shown shell-style: SIGKILL (9) gives 137.
        return 128 + WTERMSIG(*status_);
    }
    void Kill() {
        if (pid_ > 0 && Running()) {
            kill(pid_, SIGKILL);
            // A blocking reap after SIGKILL leaves no zombie. pid_ is then -1, so later Signal,
            // Running and Kill do nothing.
            Reap(1);
        }
        pid_ = -1;
    }

private:
    void Reap(int block) {
        // Nothing to do without a child, or once its status is known. block selects a waiting
        // waitpid instead of WNOHANG.
        if (pid_ <= 0 || status_) return;
        int st = 0;
        pid_t r = waitpid(pid_, &st, block ? 0 : WNOHANG);
        // Stores the raw wait status only when this child was the one collected.
        if (r == pid_) status_ = st;
    }
    pid_t pid_ = -1;
    std::optional<int> status_;
};

struct CommandResult {
    // Stays -1 when popen fails or when the shell did not exit normally.
    int status = -1;
    std::string output;
};

// Runs a command line of our own making, stdout and stderr together.
inline CommandResult Run(const std::string& command) {
    CommandResult r;
    // popen runs the line through /bin/sh, so quoting is up to the caller. The appended 2>&1
    // merges stderr into what is read.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int st = pclose(p);
    // pclose returns a wait status, decoded here the same way as in Process.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Numeric OID with no leading dot. It appears in the agent's peer entry and definitions and in
// snmpd's smuxpeer line.
constexpr const char* kBase = "1.3.6.1.4.1.32473.10.1.1";
// The same password is written to both sides, the agent's peer file and snmpd.conf.
constexpr const char* kPassword = "e2e-only-pw";

// The agent's files under the root: peer entry, endpoint and definitions.
inline void WriteAgentFilesAt(const std::string& root, int smuxPort, const std::string& password = kPassword) {
    // The results of mkdir are ignored, so a root that already has these directories, such as the
    // emulator's, works too.
    mkdir((root + "/etc").c_str(), 0755);
    mkdir((root + "/etc/snmp").c_str(), 0755);
    // Peer file: a comment line, the master's endpoint, then the vyx_gen entry with the base OID
    // and the password.
    WriteFile(root + "/etc/snmp/vyx.peers", "# test peer\nsmuxsocket 127.0.0.1:" + std::to_string(smuxPort) +
                                                      "\nvyx_gen " + kBase + " " + password + "\n");
    // The definitions map vyx-generic to the base.
    WriteFile(root + "/etc/snmp/vyx.defs", std::string("vyx-generic ") + kBase + "\n");
}

inline void WriteAgentFiles(const TempDir& dir, int smuxPort, const std::string& password = kPassword) {
    WriteAgentFilesAt(dir.root(), smuxPort, password);
}

// net-snmp's snmptrapd on a loopback port of its own, logging every trap it
// receives (numeric identifiers, one trap per two lines).
class Snmptrapd {
public:
    // Keeps a reference, so dir must outlive this object.
    explicit Snmptrapd(const TempDir& dir) : dir_(dir) {}

    bool Start() {
        // Up to three attempts, each on a newly chosen UDP port. disableAuthorization lets traps
        // of any community be logged.
        for (int attempt = 0; attempt < 3; ++attempt) {
            port_ = FreePort(SOCK_DGRAM);
            WriteFile(dir_.path() + "/snmptrapd.conf", "disableAuthorization yes\ndoNotLogTraps no\n");
            // The old log is removed so the readiness check cannot see an earlier run's banner.
            std::remove(log().c_str());
            // -f keeps it in the foreground, so the pid held is snmptrapd itself. -On gives
            // numeric OIDs. MIBS is empty so no MIB modules are loaded.
            proc_.Start({"/usr/sbin/snmptrapd", "-f", "-C", "-c", dir_.path() + "/snmptrapd.conf", "-On", "-Lf", log(),
                         "-p", dir_.path() + "/snmptrapd.pid", "udp:127.0.0.1:" + std::to_string(port_)},
                        {{"SNMP_PERSISTENT_DIR", dir_.path() + "/persist"}, {"MIBS", ""}},
                        dir_.path() + "/snmptrapd.out");
            // Ready only if the banner was logged and the process is still running; an early exit
            // breaks the wait at once.
            if (WaitFor([&] { return !proc_.Running() || Slurp(log()).find("NET-SNMP version") != std::string::npos; },
                        15000) &&
                proc_.Running())
                return true;
            proc_.Kill();
        }
        return false;
    }
    int port() const { return port_; }
    std::string log() const { return dir_.path() + "/traps.log"; }

    // The logged traps, one line each (bindings separated by tabs).
    std::vector<std::string> Traps() const {
        std::vector<std::string> out;
        std::istringstream in(Slurp(log()));
        std::string line;
        while (std::getline(in, line))
            if (line.find(".1.3.6.1.6.3.1.1.4.1.0 = OID: ") != std::string::npos) out.push_back(line);
        return out;
    }
    // Waits for the number-th trap (0-based) whose trap identifier is the
    // agent's enterprise .0.specific; the line, or empty at the limit.
    std::string WaitTrap(int specific, int limitMs, size_t skip = 0) const {
        // want ends in a tab, so specific 2 cannot match ".20". Each line also gets a tab
        // appended, so a binding that ends its line still matches. For specific 3, want ends in
        // "...1.1.0.3\t".
        std::string want = std::string(".1.3.6.1.6.3.1.1.4.1.0 = OID: .") + "1.3.6.1.4.1.32473.10.1.1.0." +
                           std::to_string(specific) + "\t";
        std::string found;
        WaitFor(
            [&] {
                // Traps() rereads the whole log on every poll, so seen restarts at 0 each time.
                // skip 1 returns the second matching trap.
                size_t seen = 0;
                for (const std::string& t : Traps()) {
                    if ((t + "\t").find(want) == std::string::npos) continue;
                    if (seen++ == skip) {
                        found = t;
                        return true;
                    }
                }
                return false;
            },
            limitMs);
        return found;
    }

private:
    const TempDir& dir_;
    Process proc_;
    int port_ = 0;
};

// net-snmp's snmpd as the SMUX master, on loopback ports of its own.
class Snmpd {
public:
    // trapPort 0 adds no trap2sink line.
    explicit Snmpd(const TempDir& dir, int trapPort = 0) : dir_(dir), trapPort_(trapPort) {}

    bool Start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Ports are chosen only when none are held. After Stop they are kept, so a restart
            // reuses the SMUX port the agent's files name.
            if (udpPort_ == 0) {
                udpPort_ = FreePort(SOCK_DGRAM);
                smuxPort_ = FreePort(SOCK_STREAM);
            }
            // Both communities are limited to 127.0.0.1. smuxpeer takes the base with a leading
            // dot and kPassword.
            WriteFile(dir_.path() + "/snmpd.conf",
                      "agentaddress udp:127.0.0.1:" + std::to_string(udpPort_) + "\n" +
                          "rocommunity public 127.0.0.1\n" + "rwcommunity private 127.0.0.1\n" +
                          "smuxsocket 127.0.0.1:" + std::to_string(smuxPort_) +
                          "\n" + "smuxpeer ." + kBase + " " + kPassword + "\n" +
                          (trapPort_ ? "trap2sink 127.0.0.1:" + std::to_string(trapPort_) + " public\n" : ""));
            proc_.Start({"/usr/sbin/snmpd", "-f", "-C", "-c", dir_.path() + "/snmpd.conf", "-Lf",
                         dir_.path() + "/snmpd.log", "-p", dir_.path() + "/snmpd.pid"},
                        {{"SNMP_PERSISTENT_DIR", dir_.path() + "/persist"}, {"MIBS", ""}},
                        dir_.path() + "/snmpd.out");
            // Ready when sysUpTime.0 can be read; an early exit ends the wait at once.
            if (WaitFor([&] { return !proc_.Running() || Get("1.3.6.1.2.1.1.3.0").status == 0; }, 15000) &&
                proc_.Running())
                return true;
            proc_.Kill();
            udpPort_ = 0;  // taken meanwhile: choose others
        }
        return false;
    }
    // Stops by pid and waits; the ports stay for a restart.
    void Stop() {
        // SIGTERM, up to 10 s, then SIGKILL.
        proc_.Signal(SIGTERM);
        if (!proc_.WaitExit(10000)) proc_.Kill();
    }
    int udpPort() const { return udpPort_; }
    int smuxPort() const { return smuxPort_; }

    CommandResult Client(const std::string& tool, const std::string& args) const {
        // MIBS is empty, and the persistent and configuration paths point at the private
        // directory. -t 2 -r 0 means one try with a 2 s timeout, so an unanswered request fails
        // quickly. -On keeps OIDs numeric.
        return Run("env MIBS= SNMP_PERSISTENT_DIR='" + dir_.path() + "/persist' SNMPCONFPATH='" + dir_.path() +
                   "/persist' /usr/bin/" + tool + " -t 2 -r 0 -On " + args);
    }
    CommandResult Get(const std::string& oids, const std::string& version = "2c") const {
        // oids may hold several names separated by spaces; version is "1" or "2c".
        return Client("snmpget", "-v" + version + " -c public 127.0.0.1:" + std::to_string(udpPort_) + " " + oids);
    }
    CommandResult Walk(const std::string& oid) const {
        return Client("snmpwalk", "-v2c -c public 127.0.0.1:" + std::to_string(udpPort_) + " " + oid);
    }
    // snmpset with the write community: "OID TYPE VALUE" triples.
    CommandResult Set(const std::string& args, const std::string& version = "2c") const {
        return Client("snmpset", "-v" + version + " -c private 127.0.0.1:" + std::to_string(udpPort_) + " " + args);
    }
    CommandResult BulkWalk(const std::string& oid) const {
        return Client("snmpbulkwalk", "-v2c -c public 127.0.0.1:" + std::to_string(udpPort_) + " " + oid);
    }

private:
    const TempDir& dir_;
    int trapPort_ = 0;
    Process proc_;
    int udpPort_ = 0;
    int smuxPort_ = 0;
};

// vyxsnmpd under the test's root, stdout to a file.
class Agent {
public:
    // root: the agent's VYX_ROOT when it is not the directory's own.
    explicit Agent(const TempDir& dir, std::string root = "") : dir_(dir), root_(std::move(root)) {}
    // The default -v keeps the agent in the foreground, logging to stdout; Start({}) starts it as
    // a daemon.
    void Start(const std::vector<std::string>& args = {"-v"}) { Run({VYXSNMPD_BIN}, args); }
#ifdef QUICK_TIMEOUT_PROG_BIN
    // The real agent with a reply time-out of ms for emulated adapters, for
    // adapters that stop answering.
    void StartWithReplyTimeout(unsigned ms, const std::vector<std::string>& args = {"-v"}) {
        Run({QUICK_TIMEOUT_PROG_BIN, std::to_string(ms), "agent"}, args);
    }
#endif
    std::string out() const { return dir_.path() + "/agent.out"; }
    // Rereads the whole output file on every call.
    std::string Output() const { return Slurp(out()); }
    Process& proc() { return proc_; }

private:
    void Run(std::vector<std::string> argv, const std::vector<std::string>& args) {
        argv.insert(argv.end(), args.begin(), args.end());
        // VYX_ROOT is the given root when one was set, else the directory's root.
        proc_.Start(argv, {{"VYX_ROOT", root_.empty() ? dir_.root() : root_}}, out());
    }

    const TempDir& dir_;
    std::string root_;
    Process proc_;
};

// A SMUX master of our own on a loopback port: accepts the agent and
// exchanges PDUs under a script.
class ScriptedMaster {
public:
    ScriptedMaster() {
        // SOCK_CLOEXEC keeps the listening socket out of processes the test forks and execs.
        // Binding port 0 lets the kernel choose, read back below.
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listen_, 4);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~ScriptedMaster() {
        CloseConnection();
        close(listen_);
    }
    int port() const { return port_; }

    bool Accept(int limitMs) {
        // Any earlier connection is closed and its buffered input dropped. Returns false if
        // nothing connects within the limit.
        CloseConnection();
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, limitMs) <= 0) return false;
        conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        input_.clear();
        return conn_ >= 0;
    }
    void CloseConnection() {
        if (conn_ >= 0) close(conn_);
        conn_ = -1;
    }
    bool SendBytes(const std::vector<uint8_t>& bytes) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would end the test. True only if every byte went out in the one call.
        return send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    bool Send(const smux::Pdu& pdu) {
        std::vector<uint8_t> bytes;
        return smux::EncodePdu(pdu, &bytes) && SendBytes(bytes);
    }
    // The next PDU from the agent; traps are set aside in traps.
    std::optional<smux::Pdu> Read(int limitMs, bool keepTraps = false) {
        auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        for (;;) {
            size_t total = 0;
            // Decodes from what is already buffered. total is the byte length of the first
            // complete PDU.
            if (smux::FramePdu(input_.data(), input_.size(), &total) == smux::FrameStatus::Complete) {
                smux::Pdu pdu;
                bool ok = smux::DecodePdu(input_.data(), total, &pdu, nullptr);
                // Consumed bytes are dropped even when decoding fails, so the next Read starts
                // after them.
                input_.erase(input_.begin(), input_.begin() + static_cast<long>(total));
                if (!ok) return std::nullopt;
                // Traps go to traps and the wait continues, unless keepTraps asks for them to be
                // returned.
                if (pdu.tag == smux::kTagTrap && !keepTraps) {
                    traps.push_back(pdu);
                    continue;
                }
                return pdu;
            }
            // The time left is recomputed on each pass, so partial reads never extend the overall
            // limit.
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (left <= 0 || conn_ < 0) return std::nullopt;
            pollfd p{conn_, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return std::nullopt;
            uint8_t buf[4096];
            ssize_t n = recv(conn_, buf, sizeof buf, 0);
            // Zero or an error from recv means the agent closed the connection; eof records it.
            if (n <= 0) {
                eof = true;
                return std::nullopt;
            }
            input_.insert(input_.end(), buf, buf + n);
        }
    }
    // Accepts the agent, checks its open and registration and accepts it.
    ::testing::AssertionResult Handshake(int limitMs, long grant = 0) {
        if (!Accept(limitMs)) return ::testing::AssertionFailure() << "no connection from the agent";
        auto open = Read(5000);
        if (!open || open->tag != smux::kTagOpen) return ::testing::AssertionFailure() << "no open";
        // this-> is needed because the local variable shadows the member of the same name.
        this->open = *open;
        auto rreq = Read(5000);
        if (!rreq || rreq->tag != smux::kTagRReq) return ::testing::AssertionFailure() << "no registration";
        this->rreq = *rreq;
        smux::Pdu rrsp;
        rrsp.tag = smux::kTagRRsp;
        // The response carries grant as its code; the default is 0.
        rrsp.code = grant;
        if (!Send(rrsp)) return ::testing::AssertionFailure() << "cannot answer";
        return ::testing::AssertionSuccess();
    }

    smux::Pdu open, rreq;
    std::vector<smux::Pdu> traps;
    bool eof = false;

private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
    std::vector<uint8_t> input_;
};

inline smux::Oid BaseOid(std::initializer_list<uint32_t> tail = {}) {
    // The base's arcs followed by tail. For example, BaseOid({2, 0}) is the count scalar.
    smux::Oid o{1, 3, 6, 1, 4, 1, 32473, 10, 1, 1};
    o.insert(o.end(), tail);
    return o;
}

inline smux::Pdu Request(uint8_t tag, long id, std::vector<smux::Oid> names) {
    smux::Pdu p;
    p.tag = tag;
    p.requestId = id;
    // Every name gets a Null value, as a request carries.
    for (auto& n : names) p.varbinds.push_back({n, smux::Value::Null()});
    return p;
}

}  // namespace snmptest

#endif
