// The remote and mail commands of the real vyxcli on the real library: every
// one that reaches the library ends with the command error of status 514;
// the refusals made before the call show their own texts. The rows are
// offered on this host only with "clusterforall".
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;

// The refusal the library's answer turns into; the trailing newline makes Count match only whole
// lines, so a longer message that starts with the same words is not counted.
const std::string kNotHere =
    "Command Error: <The requested function is not currently available on this operating system.>\n";

class RemoteMailE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start()) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    // The batch travels as one argument, with "clusterforall" placed before it when asked for;
    // each call starts a fresh vyxcli under the emulator's root.
    CliRun Cli(const std::string& batch, bool clusterForAll = true) {
        std::vector<std::string> args{VYXCLI_BIN};
        if (clusterForAll) args.push_back("clusterforall");
        args.push_back(batch);
        return RunProgram(args, emu.root());
    }
    // The search restarts one character past each match, so overlapping matches count too:
    // Count("aaa", "aa") is 2.
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    EmulatorFixture emu;
};

TEST_F(RemoteMailE2e, EveryRowReachingTheLibraryGetsItsAnswer) {
    const char* lines[] = {
        "remote list",          "remote users host",       "remote scan",
        "remote add tcpip 10.0.0.1", "remote delete host", "remote lock host",
        "remote unlock host",   "mail set server smtp",    "mail set message /battery a b",
        "mail clear message /all", "mail test ops",        "mail show message",
        "mail show server",
    };
    // Each row runs in its own process after "open vyx0", so exactly one library answer is
    // expected per run.
    for (const char* line : lines) {
        CliRun r = Cli(std::string("open vyx0 : ") + line);
        EXPECT_EQ(1u, Count(r.out, kNotHere)) << line << "\n" << r.out;
        // Only the rows that reach the library fail, so the process exit status 1 comes from that
        // single error.
        EXPECT_TRUE(r.Exited(1)) << line;
    }
}

TEST_F(RemoteMailE2e, RefusalsAndTheListHeading) {
    // Each of these three rows is refused before any call, so the batch goes on after each refusal
    // and the library text must never appear.
    CliRun r = Cli("remote list /netware dom : remote add ipx host : remote lock /domain=d /netware host");
    EXPECT_NE(std::string::npos, r.out.find("\nLock Status    Computer\n--------------------------------------\n"));
    EXPECT_NE(std::string::npos, r.out.find("Command Error: <A domain cannot be given together with /netware when "
                                            "listing hosts.>\n"));
    EXPECT_NE(std::string::npos, r.out.find("Command Error: <The network protocol specified is not supported. Use "
                                            "TCPIP, NETBEUI or SPX.>\n"));
    EXPECT_NE(std::string::npos, r.out.find("Command Error: <A domain cannot be given together with /netware for "
                                            "this command.>\n"));
    EXPECT_EQ(0u, Count(r.out, kNotHere)) << r.out;
    // Without any event switch nothing is sent.
    r = Cli("mail set message a b : mail clear message");
    EXPECT_NE(std::string::npos, r.out.find("No mail messages were set because no messages were specified.\n"));
    EXPECT_NE(std::string::npos, r.out.find("No mail messages were cleared because none were specified.\n"));
    EXPECT_EQ(0u, Count(r.out, kNotHere)) << r.out;
}

TEST_F(RemoteMailE2e, RowsNeedClusterForAllOnThisHost) {
    // Without "clusterforall" the same rows print neither the library's answer nor the host list
    // heading.
    CliRun r = Cli("mail show server : remote list", false);
    EXPECT_EQ(0u, Count(r.out, kNotHere)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("Lock Status")) << r.out;
}

}  // namespace
