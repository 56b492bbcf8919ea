// vyxcli with an adapter of the emulator: open and close in batches and at
// the prompt, the adapter prompt, the lock held while open and released by
// close and exit, and library failures shown as command errors.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "emulator_fixture.h"
#include "fsa_errors.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::Banner;
using vyxclitest::CliRun;
using vyxclitest::PlainSession;
using vyxclitest::RunProgram;

class VyxcliAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start()) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    CliRun Cli(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), VYXCLI_BIN);
        return RunProgram(args, emu.root(), input);
    }
    // Whether a process other than this one holds the adapter's lock.
    bool LockHeldElsewhere() {
        int fd = open((emu.root() + "/tmp/.vyx0lock").c_str(), O_RDWR);
        if (fd < 0) return false;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        bool held = fcntl(fd, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        close(fd);
        return held;
    }
    // Starts `vyxcli -k open vyx0` at its plain prompt and waits until it
    // holds the adapter's lock.
    bool StartSessionHoldingTheAdapter(PlainSession& session) {
        if (!session.Start(emu.root(), {VYXCLI_BIN, "-k", "open", "vyx0"})) return false;
        for (int i = 0; i < 200 && !LockHeldElsewhere(); ++i) usleep(20000);
        return LockHeldElsewhere();
    }
    EmulatorFixture emu;
};

TEST_F(VyxcliAdapter, OpenThenCloseInABatch) {
    CliRun r = Cli({"open", "vyx0", ":", "close"});
    EXPECT_EQ(r.out, Banner() + "\nExecuting: open \"vyx0\" \n\n" + "\nExecuting: close \n\n");
    EXPECT_TRUE(r.Exited(1)) << r.status;
}

TEST_F(VyxcliAdapter, OpenTwiceAndThePromptOfTheAdapter) {
    CliRun r = Cli({"-k", "open", "vyx0", ":", "open", "VYX0"}, "close\nexit\n");
    EXPECT_EQ(r.out, Banner() + "\nExecuting: open \"vyx0\" \n\n" + "\nExecuting: open \"VYX0\" \n\n" +
                         "VYX0> \nExecuting: close \n\n" + "CLI > \nExecuting: exit \n");
    EXPECT_TRUE(r.Exited(0)) << r.status;
}

TEST_F(VyxcliAdapter, ExitReleasesTheLock) {
    CliRun r = Cli({"-k", "open", "vyx0"}, "exit\n");
    EXPECT_TRUE(r.Exited(0)) << r.out;
    EXPECT_FALSE(LockHeldElsewhere());
    // A second program can open it read-write at once.
    r = Cli({"open", "vyx0"});
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
}

TEST_F(VyxcliAdapter, SecondReadWriteOpenIsRefusedWithTheStatusText) {
    char text[1024] = {};
    EXPECT_EQ(FsaGetErrorTextA(134, text), 1);
    // The first program holds the adapter while the second tries.
    PlainSession holder;
    ASSERT_TRUE(StartSessionHoldingTheAdapter(holder));
    CliRun r = Cli({"open", "vyx0", ":", "open", "/readonly", "vyx0"});
    EXPECT_NE(r.out.find(std::string("Executing: open \"vyx0\" \nCommand Error: <") + text + ">\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Executing: open /readonly=TRUE \"vyx0\" \n\n"), std::string::npos)
        << "a read-only open takes no lock\n"
        << r.out;
    holder.Send("exit");
    holder.Close();
    int status = 0;
    ASSERT_TRUE(holder.Ended(10, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(VyxcliAdapter, InjectedIoctlFailureShowsItsDetails) {
    ASSERT_EQ(emu.ctl("fail ioctl SENDFIB errno 5").rfind("ok", 0), 0u);
    CliRun r = Cli({"open", "vyx0"});
    EXPECT_NE(r.out.find("Command Error: <"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5=Input/output error"), std::string::npos) << r.out;
}

TEST_F(VyxcliAdapter, SigtermEndsAPlainSessionWithAnAdapterOpen) {
    // The library's handlers record the signal; the wait for input acts on
    // it, so the program does not hang.
    PlainSession session;
    ASSERT_TRUE(StartSessionHoldingTheAdapter(session));
    ASSERT_EQ(kill(session.Pid(), SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(session.Ended(5, &status)) << "SIGTERM did not end the program";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_FALSE(LockHeldElsewhere());
}

}  // namespace
