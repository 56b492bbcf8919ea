// An emulated adapter that stops answering (the emulator stopped with
// SIGSTOP, later resumed with SIGCONT): the request that is not answered in
// time fails, and so does every later request and wait on that open, at once
// and with the same error, until the adapter is opened again; a reply that
// comes late is never taken for the answer to another request. vyxcli ends
// within one time-out and stays usable. The time-out is shortened through
// the driver seam's test hook (quick_timeout_prog for the real programs).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "open_support.h"
#include "vyxcli_harness.h"

#include "fsa/core/fib.h"
#include "fsa/core/status.h"
#include "fsa/unix/driver_seam.h"
#include "fsa_fib.h"
#include "fsa_messages.h"
#include "vyx_wire.h"

using open_test::kApiRevision;
using open_test::OpenEnv;

namespace {

using Clock = std::chrono::steady_clock;

// One raw exchange: its status (thrown or returned) and the reply.
struct RawReply {
    FSA_STATUS status = 0;
    _FIB fib{};
};

RawReply SendRaw(void* handle, uint16_t command) {
    RawReply r;
    r.fib = FsaBuildFib(command, 4);
    try {
        r.status = FsaSendReceiveFib(handle, &r.fib);
    } catch (const FSA_THROWN_STATUS& s) {
        r.status = s.status;
    }
    return r;
}

std::string IoctlDetail() {
    char text[512] = {};
    unsigned len = sizeof text;
    EXPECT_EQ(FsaGetStringA(text, &len, 1181), 0u);
    return text;
}

// The request log's lines from offset on that name a FIB sent to the adapter.
std::vector<std::string> SentFibs(const std::string& log, size_t from) {
    std::vector<std::string> lines;
    size_t at = from;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (line.find("SENDFIB fib") != std::string::npos) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

class StoppedEmulator {
public:
    explicit StoppedEmulator(pid_t pid) : pid_(pid) { kill(pid_, SIGSTOP); }
    ~StoppedEmulator() { Resume(); }
    void Resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_;
};

// A request on a connection an earlier request broke.
constexpr FSA_STATUS kConnectionLost = 630;

TEST(ReplyTimeout, ALateReplyNeverAnswersAnotherRequest) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    faux_SetReplyTimeoutForTest(300);
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    const size_t logBefore = env.emu.log().size();
    {
        StoppedEmulator stopped(env.emu.pid());
        RawReply info = SendRaw(handle, 703);
        EXPECT_EQ(info.status, 479u);
        EXPECT_NE(IoctlDetail().find(std::strerror(ETIMEDOUT)), std::string::npos) << IoctlDetail();
        // The connection is given up: the next request does not reach the
        // adapter and says that the adapter must be opened again.
        RawReply paused = SendRaw(handle, 704);
        EXPECT_EQ(paused.status, kConnectionLost);
        stopped.Resume();
        // The adapter answers the stopped request now; its reply waits on
        // the given-up connection and is not read as the answer to this one.
        ASSERT_EQ(env.emu.ctl("clients 0"), "ok 1");
        paused = SendRaw(handle, 704);
        EXPECT_EQ(paused.status, kConnectionLost);
    }
    // Only the request that timed out reached the adapter.
    const std::vector<std::string> sent = SentFibs(env.emu.log(), logBefore);
    ASSERT_EQ(sent.size(), 1u) << env.emu.log().substr(logBefore);
    EXPECT_NE(sent[0].find("fib 703"), std::string::npos) << sent[0];
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(handle));
    EXPECT_TRUE(env.AdapterIdle());

    // Opened again, each request gets its own reply.
    faux_SetReplyTimeoutForTest(0);
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    RawReply paused = SendRaw(handle, 704);
    EXPECT_EQ(paused.status, 1u);
    EXPECT_EQ(paused.fib.Header.Command, 704);
    EXPECT_EQ(FibDataWord(paused.fib, 0), 0u);  // not paused
    RawReply info = SendRaw(handle, 703);
    EXPECT_EQ(info.status, 1u);
    EXPECT_EQ(info.fib.Header.Command, 703);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    EXPECT_TRUE(env.AdapterIdle());
}

// A real program run with pipes for its standard input and output.
class Program {
public:
    Program(const std::vector<std::string>& args, const std::string& root) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
            vyxclitest::ExecProgram(args, root);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
        fcntl(out_, F_SETFL, O_NONBLOCK);
    }
    ~Program() {
        if (in_ >= 0) close(in_);
        if (out_ >= 0) close(out_);
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void Type(const std::string& text) {
        ssize_t ignored = write(in_, text.data(), text.size());
        (void)ignored;
    }
    void EndInput() {
        close(in_);
        in_ = -1;
    }
    // Output so far.
    const std::string& Out() {
        char buf[4096];
        ssize_t n;
        while ((n = read(out_, buf, sizeof buf)) > 0) out_text_.append(buf, static_cast<size_t>(n));
        return out_text_;
    }
    // Waits (bounded) until the output holds text count times from offset from.
    bool WaitForOutput(const std::string& text, size_t from = 0, int seconds = 60) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            const std::string& out = Out();
            if (out.size() > from && out.find(text, from) != std::string::npos) return true;
            pollfd p{out_, POLLIN, 0};
            poll(&p, 1, 50);
        }
        return false;
    }
    // Waits (bounded) for the program to end; true when it did.
    bool WaitExit(int seconds = 120) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            Out();
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                status_ = status;
                Out();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    bool exited_ = false;
    int status_ = -1;
    std::string out_text_;
};

constexpr int kTimeoutMs = 3000;

std::vector<std::string> Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {QUICK_TIMEOUT_PROG_BIN, std::to_string(kTimeoutMs), "cli"});
    return args;
}

double SecondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Three 8 GiB disks on bus 0.
const char* kDisks = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592}]}]})";
// And a volume, so that a listing has something to show. It is configured,
// not created in the session: the events a creation raises are fetched once
// the prompt waits again, and a fetch that met the stopped adapter would be
// the request that times out.
const char* kDisksAndVolume = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":104857600}]}]}]})";

TEST(ReplyTimeout, ListingOnAStoppedAdapterEndsWithinOneTimeOutAndTheSessionGoesOn) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kDisksAndVolume)) << emu.lastError();
    Program cli(Cli({}), emu.root());
    cli.Type("open vyx0\n");
    ASSERT_TRUE(cli.WaitForOutput("Executing: open")) << cli.Out();
    ASSERT_TRUE(cli.WaitForOutput("> ", cli.Out().find("Executing: open"))) << cli.Out();
    // The event thread's first fetch (it finds nothing; then nothing is
    // fetched until an event comes) is over before the adapter stops.
    bool fetched = false;
    for (int i = 0; i < 600 && !fetched; ++i) {
        const std::string count = emu.ctl("count ioctl GET_NEXT_ADAPTER_FIB adapter 0");
        ASSERT_EQ(count.rfind("ok ", 0), 0u) << count;
        fetched = count != "ok 0";
        if (!fetched) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fetched) << emu.ctl("counts");
    size_t mark = cli.Out().size();
    Clock::time_point t0;
    {
        StoppedEmulator stopped(emu.pid());
        t0 = Clock::now();
        cli.Type("container list\nclose\n");
        ASSERT_TRUE(cli.WaitForOutput("Executing: close", mark)) << cli.Out();
        ASSERT_TRUE(cli.WaitForOutput("> ", cli.Out().find("Executing: close", mark))) << cli.Out();
        // One time-out for the listing; the close does not wait out another.
        EXPECT_LT(SecondsSince(t0), 2.0 * kTimeoutMs / 1000) << cli.Out().substr(mark);
        EXPECT_NE(cli.Out().find(std::strerror(ETIMEDOUT), mark), std::string::npos) << cli.Out().substr(mark);
    }
    // Resumed: the same session opens the adapter again and lists it.
    mark = cli.Out().size();
    cli.Type("open vyx0\ncontainer list\nclose\n");
    cli.EndInput();
    ASSERT_TRUE(cli.WaitExit()) << cli.Out();
    const std::string after = cli.Out().substr(mark);
    EXPECT_EQ(after.find("Command Error"), std::string::npos) << after;
    EXPECT_NE(after.find(" 0    Volume  100MB"), std::string::npos) << after;
    EXPECT_EQ(emu.ctl("clients 0"), "ok 0");
}

TEST(ReplyTimeout, WaitOnAStoppedAdapterEndsWithinOneTimeOut) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kDisks)) << emu.lastError();
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    Program cli(Cli({"open", "vyx0", ":", "container", "create", "raid5", "/wait=TRUE", "((0,0),100M)", "(0,1)",
                     "(0,2)", ":", "close"}),
                emu.root());
    // Stopped while the command waits for the held creation job.
    bool held = false;
    for (int i = 0; i < 600 && !held; ++i) {
        held = emu.ctl("job 0 list").find(":held:") != std::string::npos;
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(held) << emu.ctl("job 0 list") << cli.Out();
    StoppedEmulator stopped(emu.pid());
    const Clock::time_point t0 = Clock::now();
    ASSERT_TRUE(cli.WaitExit()) << cli.Out();
    // One time-out ends it, not one per poll of the job; the limit leaves a
    // loaded machine its slowness.
    EXPECT_LT(SecondsSince(t0), 5.0 * kTimeoutMs / 1000) << cli.Out();
    // The wait ends on the time-out, or on the request after it, which
    // says that the adapter must be opened again.
    EXPECT_TRUE(cli.Out().find(std::strerror(ETIMEDOUT)) != std::string::npos ||
                cli.Out().find("Close the controller and open it again.") != std::string::npos)
        << cli.Out();
    stopped.Resume();
    // The adapter kept the container and its job; nobody holds it open.
    EXPECT_EQ(emu.ctl("clients 0"), "ok 0");
    EXPECT_NE(emu.ctl("job 0 list").find(":held:"), std::string::npos);
    Program list(Cli({"open", "vyx0", ":", "container", "list", ":", "close"}), emu.root());
    ASSERT_TRUE(list.WaitExit()) << list.Out();
    EXPECT_NE(list.Out().find(" 0    RAID-5"), std::string::npos) << list.Out();
}

}  // namespace
