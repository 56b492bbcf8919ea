// Reaching adapters end to end: the library against a running vyxemu under
// a private root, with separate processes where the behaviour is between
// processes.
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_fixture.h"
#include "fsa/core/status.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/lockfile.h"
#include "fsa/unix/adapter_device.h"
#include "fsa_api.h"
#include "fsa_test_context.h"

namespace {

// Adapters 0 and 2 only, so index 1 has no adapter; 0 and 2 report adapter types 12 and 5.
constexpr const char* kTwoAdapters = R"({"adapters":[{"index":0,"platform":19,"oem":4},{"index":2,"platform":9}]})";

// Each wide character is cut to its low byte, so only single-byte names come through unchanged.
std::string Narrow(const wchar_t* w) {
    std::string s;
    while (*w) s.push_back(static_cast<char>(*w++));
    return s;
}

struct Reported {
    FSA_STATUS code;
    std::string name;
    uint32_t lockState;
};

// The enumeration callback: data is the test's vector. A call without info, which ends the
// enumeration with code 4, is recorded with an empty name and lock state 0. Every call returns 1.
FSA_STATUS Record(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data) {
    auto* seen = static_cast<std::vector<Reported>*>(data);
    seen->push_back(info ? Reported{code, Narrow(info->adapterName), info->lockState} : Reported{code, "", 0});
    return 1;
}

// The buffer is zeroed, so the text is empty if nothing is written into it.
std::string StatusText(FSA_STATUS status) {
    char text[1024] = {};
    (void)FsaGetErrorTextA(status, text);  // the general text for a status without its own
    return text;
}

// A forked child running body(in, out) with a pipe each way.
class Child {
public:
    // If either pipe fails, pid_ stays -1 and no child runs. The child closes the parent's ends,
    // and _exit(0) after body stops it from going on into the test runner or running the parent's
    // destructors.
    template <class Body>
    explicit Child(Body body) {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(down[1]);
            close(up[0]);
            body(down[0], up[1]);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        in_ = up[0];
        out_ = down[1];
    }
    // A child still running is killed with SIGKILL and reaped, so a test that stops early leaves
    // no process holding a lock or a channel.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Reap();
        }
        close(in_);
        close(out_);
    }
    bool Send(char c) { return write(out_, &c, 1) == 1; }
    // Next line the child wrote, "" when it is gone.
    std::string ReadLine() {
        std::string line;
        char c;
        while (read(in_, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    }
    void Kill9() {
        kill(pid_, SIGKILL);
        Reap();
    }
    // Returns the raw waitpid status, so 0 means a normal exit with code 0; after a reap pid_ is
    // -1, and later calls return -1 and kill nothing.
    int Reap() {
        int status = -1;
        if (pid_ > 0) waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
};

// A child that cannot report its line exits with code 3.
void WriteLine(int fd, const std::string& line) {
    std::string l = line + "\n";
    if (write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) _exit(3);
}

// A child holding vyx0's read-write lock until told to go ('x').
void HoldLock(int in, int out) {
    // A nonzero result from TakeAdapter means the lock is held. The loop ends on 'x' or on end of
    // input, when the parent closes its end; the child then returns and exits.
    int taken = clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE);
    WriteLine(out, taken ? "held" : "refused");
    char c;
    while (read(in, &c, 1) == 1 && c != 'x') {
    }
}

class Adapters : public ::testing::Test {
protected:
    // The library finds the emulator's root through VYX_ROOT, and the lock files live under its
    // tmp directory, which has to exist first.
    void Start(const char* config) {
        ASSERT_TRUE(emu.start(config)) << emu.lastError();
        setenv("VYX_ROOT", emu.root().c_str(), 1);
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    std::vector<Reported> Enumerate(FSA_STATUS* result) {
        std::vector<Reported> seen;
        *result = FsaEnumAdaptersA(nullptr, nullptr, &seen, Record);
        return seen;
    }
    // Returns 0 when vyx0 is not among the reported adapters.
    uint32_t LockStateOfVyx0() {
        FSA_STATUS result;
        for (const Reported& r : Enumerate(&result))
            if (r.name == "vyx0") return r.lockState;
        return 0;
    }
    void TearDown() override { unsetenv("VYX_ROOT"); }
    EmulatorFixture emu;
};

// Two adapter calls with code 1, then a last call with code 4; the overall result is 1. Index 1
// has no adapter and gives 3.
TEST_F(Adapters, EnumerationReportsAdaptersZeroAndTwo) {
    Start(kTwoAdapters);
    FSA_STATUS result = 0;
    std::vector<Reported> seen = Enumerate(&result);
    EXPECT_EQ(1u, result);
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(1u, seen[0].code);
    EXPECT_EQ("vyx0", seen[0].name);
    EXPECT_EQ(3u, seen[0].lockState);
    EXPECT_EQ(1u, seen[1].code);
    EXPECT_EQ("vyx2", seen[1].name);
    EXPECT_EQ(4u, seen[2].code);

    _tagFSA_ADAPTER_ENUM_INFO info;
    EXPECT_EQ(1u, FsaGetLocalAdapterInfo(0, &info));
    EXPECT_EQ(12u, info.adapterType);
    EXPECT_EQ(3u, FsaGetLocalAdapterInfo(1, &info));
    EXPECT_EQ(1u, FsaGetLocalAdapterInfo(2, &info));
    EXPECT_EQ(5u, info.adapterType);
}

// With no adapters, the only call is the one with code 4, and the overall result is 3.
TEST_F(Adapters, EnumerationWithoutAdaptersEndsAt3) {
    Start(R"({"adapters":[]})");
    FSA_STATUS result = 0;
    std::vector<Reported> seen = Enumerate(&result);
    EXPECT_EQ(3u, result);
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(4u, seen[0].code);
}

// A lock held by another process shows as state 2, a free adapter as 3, and a second process is
// refused while the first holds it.
TEST_F(Adapters, ReadWriteLockOfAnotherProcessShowsTheAdapterTaken) {
    Start(kTwoAdapters);
    {
        Child holder(HoldLock);
        ASSERT_EQ("held", holder.ReadLine());
        EXPECT_EQ(2u, LockStateOfVyx0());
        Child second(HoldLock);
        EXPECT_EQ("refused", second.ReadLine());
        holder.Send('x');
        holder.Reap();
    }
    EXPECT_EQ(3u, LockStateOfVyx0());

    Child killed(HoldLock);
    ASSERT_EQ("held", killed.ReadLine());
    EXPECT_EQ(2u, LockStateOfVyx0());
    // The holder dies without releasing anything, yet the state goes back to 3.
    killed.Kill9();
    EXPECT_EQ(3u, LockStateOfVyx0());
}

// A child with its own open channel on vyx0: reports "ready", then the
// command and data word 2 of the first block it receives.
void ReceiveOneEvent(int, int out) {
    // The child inherits VYX_ROOT from Start, so it opens the same emulator's device.
    int fd = faux_DevOpen((std::string(getenv("VYX_ROOT")) + "/dev/vyx0").c_str(), O_RDWR);
    if (fd < 0) {
        WriteLine(out, "open failed");
        return;
    }
    TestAdapterContext adapter(FSA_ACC_READ_ONLY, fd);
    void* channel = faos_OpenAIFReceiveChannel(&adapter.context);
    WriteLine(out, channel ? "ready" : "no channel");
    _FIB fib;
    int got = faos_GetAIF(&adapter.context, channel, 1, &fib);
    WriteLine(out, std::to_string(got) + " " + std::to_string(fib.Header.Command) + " " +
                       std::to_string(FibDataWord(fib, 2)));
    faos_CloseAIFReceiveChannel(&adapter.context, channel);
    (void)faux_DevClose(fd);
}

TEST_F(Adapters, EventReachesAnOpenChannelInEachOfTwoProcesses) {
    Start(kTwoAdapters);
    Child first(ReceiveOneEvent);
    Child second(ReceiveOneEvent);
    ASSERT_EQ("ready", first.ReadLine());
    ASSERT_EQ("ready", second.ReadLine());
    // Both children print result 0, command 700 and data word 9, so the one event reaches each
    // process's channel; Reap then checks that both exited normally with 0.
    EXPECT_EQ("ok 2", emu.ctl("aif 0 700 1 0 9"));
    EXPECT_EQ("0 700 9", first.ReadLine());
    EXPECT_EQ("0 700 9", second.ReadLine());
    EXPECT_EQ(0, first.Reap());
    EXPECT_EQ(0, second.Reap());
}

// The waiting thread sets result and done, and the test's thread polls done.
struct Waiter {
    FSAAPI_CONTEXT* context;
    void* channel;
    int result = -1;
    int done = 0;
};

void* WaitOnChannel(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    _FIB fib;
    w->result = faos_GetAIF(w->context, w->channel, 1, &fib);
    w->done = 1;
    return nullptr;
}

// The emulator counts one channel while the wait is parked. The close has to end the wait within
// 40 steps of 50 ms, with 2, and leave no channel open.
TEST_F(Adapters, CloseWhileAnotherThreadWaitsEndsTheWaitWith2) {
    Start(kTwoAdapters);
    int fd = faux_DevOpen(emu.devicePath(0).c_str(), O_RDWR);
    ASSERT_GE(fd, 0) << strerror(errno);
    {
        TestAdapterContext adapter(FSA_ACC_READ_ONLY, fd);
        void* channel = faos_OpenAIFReceiveChannel(&adapter.context);
        ASSERT_NE(nullptr, channel);
        EXPECT_EQ("ok 1", emu.ctl("channels 0"));
        Waiter w{&adapter.context, channel};
        faos_CreateThread(WaitOnChannel, &w);
        faos_Sleep(200);
        EXPECT_EQ(0, w.done);
        faos_CloseAIFReceiveChannel(&adapter.context, channel);
        for (int i = 0; i < 40 && !w.done; ++i) faos_Sleep(50);
        ASSERT_TRUE(w.done);
        EXPECT_EQ(2, w.result);
        EXPECT_EQ("ok 0", emu.ctl("channels 0"));
    }
    (void)faux_DevClose(fd);
}

// The injected failure hits once, with errno 5. The enumeration reports nothing and returns 479,
// the general text for 479 names the request and the errno, and the emulator counts no clients
// afterwards.
TEST_F(Adapters, InjectedIoctlFailureGives479WithRequestAndErrnoInTheText) {
    Start(kTwoAdapters);
    ASSERT_EQ("ok", emu.ctl("fail ioctl SENDFIB errno 5 count 1"));
    std::vector<Reported> seen;
    EXPECT_EQ(479u, FsaLocalEnumAdapters(&seen, Record));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ("The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.", StatusText(479));
    EXPECT_EQ("ok 0", emu.ctl("clients 0"));  // the descriptor was closed

    int fd = faux_DevOpen(emu.devicePath(0).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        TestAdapterContext adapter(FSA_ACC_READ_ONLY, fd);
        // A failed channel open throws. The next open gets slot 0, the same slot the failed open
        // did not keep.
        ASSERT_EQ("ok", emu.ctl("fail ioctl OPEN_GET_ADAPTER_FIB errno 22 count 1"));
        EXPECT_THROW(faos_OpenAIFReceiveChannel(&adapter.context), FSA_THROWN_STATUS);
        EXPECT_EQ("The driver could not execute the requested IOCTL OPEN_GET_ADAPTER_FIB,  22=Invalid argument.",
                  StatusText(479));
        void* channel = faos_OpenAIFReceiveChannel(&adapter.context);  // the slot was given back
        EXPECT_EQ(&adapter.context.unixChannel->slots[0], channel);
        faos_CloseAIFReceiveChannel(&adapter.context, channel);
    }
    (void)faux_DevClose(fd);
}

// The lock path is a symlink to a file that does not exist: the state reads 1, and taking the lock
// throws 475 without creating the link's target.
TEST_F(Adapters, PlantedSymlinkAndPathNamesAreRefused) {
    Start(kTwoAdapters);
    std::string victim = emu.root() + "/victim";
    ASSERT_EQ(0, symlink(victim.c_str(), (emu.root() + "/tmp/.vyx0lock").c_str()));
    EXPECT_EQ(1u, LockStateOfVyx0());  // unknown: the link is not followed
    try {
        (void)clsALH.TakeAdapter("vyx0", FSA_ACC_READ_WRITE);
        ADD_FAILURE() << "lock taken through a symlink";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(475u, s.status);
    }
    struct stat st;
    EXPECT_NE(0, lstat(victim.c_str(), &st)) << "the symlink was followed";

    // Names with ".." and "vyx16" are invalid: taking them gives 0 and the full name is empty.
    // Afterwards neither path checked below exists.
    for (const char* name : {"vyx0/../x", "../vyx0", "vyx16"}) {
        EXPECT_EQ(0, faux_IsAdapterNameValid(name)) << name;
        EXPECT_EQ(0, clsALH.TakeAdapter(name, FSA_ACC_READ_WRITE)) << name;
        char path[512];
        faux_mbFullAdapterName(name, path, sizeof path);
        EXPECT_STREQ("", path) << name;
    }
    EXPECT_NE(0, lstat((emu.root() + "/x").c_str(), &st));
    EXPECT_NE(0, lstat((emu.root() + "/tmp/.vyx0").c_str(), &st));
}

}  // namespace
