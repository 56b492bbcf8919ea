// vyxsnmpd run for real behind net-snmp's snmpd, driven by snmpget and
// snmpwalk; its exit statuses, daemon start and files.
#include "snmp_harness.h"

using namespace snmptest;

namespace {

// The exact line snmpwalk prints for the version scalar under -On: a leading dot, the base,
// ".1.0", then the quoted text. The tests compare whole walk outputs against this line and
// kCountLine, so any change in the agent's version text must be made here too.
const std::string kVersionLine = std::string(".") + kBase + ".1.0 = STRING: \"VYX SNMP Version: 1.0-0 (Build #5263)\"";
// The adapter-count scalar as walked. It reads 0 in these tests because none of them starts
// emulated adapters.
const std::string kCountLine = std::string(".") + kBase + ".2.0 = INTEGER: 0";

// Gives a numeric OID below the base with no leading dot, which is how snmpget and snmpwalk take
// it. Printed lines carry the dot, hence the "." + Oid(...) in the expectations.
std::string Oid(const std::string& tail) { return std::string(kBase) + tail; }

// True once snmpd answers the version scalar with a STRING, that is, once the agent's subtree is
// registered and served. The STRING check also rules out an answer such as "No Such Object", which
// has no STRING in it.
bool Served(const Snmpd& snmpd) {
    CommandResult r = snmpd.Get(Oid(".1.0"));
    return r.status == 0 && r.output.find("STRING") != std::string::npos;
}

class SnmpAgent : public ::testing::Test {
protected:
    // snmpd starts first because the agent's files must name the SMUX port that Start chooses. If
    // it fails, snmpd's own output is shown. The agent is not started here, so a test can rewrite
    // the files before starting it.
    void SetUp() override {
        ASSERT_TRUE(snmpd.Start()) << Slurp(dir.path() + "/snmpd.out");
        WriteAgentFiles(dir, snmpd.smuxPort());
    }
    // Starts the agent with the default -v and allows 20 s for the subtree to become visible
    // through snmpd. On timeout it prints the agent's output.
    void StartAgentAndWait() {
        agent.Start();
        ASSERT_TRUE(WaitFor([&] { return Served(snmpd); }, 20000)) << agent.Output();
    }
    // Declaration order matters. snmpd and agent hold references to dir, so dir is built first and
    // destroyed last, after their Process members have killed their children.
    TempDir dir;
    Snmpd snmpd{dir};
    Agent agent{dir};
};

}  // namespace

TEST_F(SnmpAgent, ServesItsScalarsThroughSnmpd) {
    StartAgentAndWait();
    CommandResult walk = snmpd.Walk(kBase);
    EXPECT_EQ(walk.status, 0);
    // The walk must hold exactly the two scalars, in order, each ending in a newline, and nothing
    // else.
    EXPECT_EQ(walk.output, kVersionLine + "\n" + kCountLine + "\n");

    // A walk that starts before the subtree finds the same objects.
    CommandResult wide = snmpd.Walk("1.3.6.1.4.1.32473");
    EXPECT_EQ(wide.output, walk.output);

    // Three names in one GET. The instance .2.0 answers normally. The column .2 without an
    // instance, and .2.0.0 below the instance, each get v2c's noSuchInstance exception, and the
    // request as a whole still succeeds.
    CommandResult get = snmpd.Get(Oid(".2.0") + " " + Oid(".2") + " " + Oid(".2.0.0"));
    EXPECT_EQ(get.output, kCountLine + "\n." + Oid(".2") + " = No Such Instance currently exists at this OID\n." +
                              Oid(".2.0.0") + " = No Such Instance currently exists at this OID\n");

    // SNMPv1: the missing instance is the noSuchName error.
    CommandResult v1 = snmpd.Get(Oid(".2.1"), "1");
    EXPECT_NE(v1.output.find("Reason: (noSuchName) There is no such variable name in this MIB."), std::string::npos)
        << v1.output;
    // The v1 error must also name the requested OID, with its leading dot, as the failed object.
    EXPECT_NE(v1.output.find("Failed object: ." + Oid(".2.1")), std::string::npos);

    std::string log = agent.Output();
    // rfind with position 0 can only match at the start, so this checks that the log begins with
    // its header line.
    EXPECT_EQ(log.rfind("Agent Log File = stdout\n\n", 0), 0u) << log;
    EXPECT_NE(log.find("aps_initialize: complete, sending Agentup trap\n"), std::string::npos);
    EXPECT_NE(log.find("Trap 24 sent successfully.\n"), std::string::npos);
    // kPassword is written into both the agent's peer file and snmpd.conf, and it must not show up
    // anywhere in the agent's output.
    EXPECT_EQ(log.find(kPassword), std::string::npos);  // never logged
}

TEST_F(SnmpAgent, ReconnectsWhenSnmpdRestarts) {
    StartAgentAndWait();
    // Stop keeps snmpd's ports, so the restarted snmpd listens on the SMUX port named in the
    // agent's files. The agent must stay alive through the outage and reconnect on its own.
    snmpd.Stop();
    ASSERT_TRUE(agent.proc().Running());
    ASSERT_TRUE(snmpd.Start());
    EXPECT_TRUE(WaitFor([&] { return Served(snmpd); }, 20000)) << agent.Output();
    EXPECT_EQ(snmpd.Walk(kBase).output, kVersionLine + "\n" + kCountLine + "\n");
    // The dropped connection is logged under this exact reason.
    EXPECT_NE(agent.Output().find("smux_wait: youLoseBig [connection closed by the SNMP agent]\n"),
              std::string::npos);
}

TEST_F(SnmpAgent, SigtermWithdrawsTheSubtreeAndExitsZero) {
    StartAgentAndWait();
    agent.proc().Signal(SIGTERM);
    // The expected value means the agent exited with status 0 within 10 s. nullopt would mean it
    // was still running; 128 plus the signal number would mean it was killed by a signal.
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
    // After exit, snmpd answers "No Such Object" rather than "No Such Instance", so the
    // registration itself was withdrawn.
    EXPECT_EQ(snmpd.Get(Oid(".1.0")).output, "." + Oid(".1.0") + " = No Such Object available on this agent at this OID\n");
}

TEST_F(SnmpAgent, SighupAndSigintAlsoEndWithZero) {
    // The same Agent object is restarted for each signal: Process::Start forks again and clears
    // the previously reaped status.
    for (int sig : {SIGHUP, SIGINT}) {
        StartAgentAndWait();
        agent.proc().Signal(sig);
        EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0)) << sig;
        // Polls for up to 5 s until snmpd no longer serves the version scalar.
        EXPECT_TRUE(WaitFor([&] { return !Served(snmpd); }, 5000));
    }
}

// As a daemon: the parent ends with 0, the pid file names the child, the
// debug switch file sends the log to its file, and links are not followed.
TEST(SnmpAgentDaemon, StartsDetachedWithPidFileAndDebugLog) {
    TempDir dir;
    Snmpd snmpd(dir);
    ASSERT_TRUE(snmpd.Start());
    WriteAgentFiles(dir, snmpd.smuxPort());
    // An empty dbgsnmp file under the root, which the test then expects to route the log to
    // dbgsnmp.log.
    WriteFile(dir.root() + "/tmp/dbgsnmp", "");
    std::string victim = dir.path() + "/victim";
    WriteFile(victim, "keep\n");
    ASSERT_EQ(symlink(victim.c_str(), (dir.root() + "/tmp/dbgapi.log").c_str()), 0);
    WriteFile(dir.root() + "/tmp/dbgapi", "");

    Agent agent(dir);
    // With no arguments (no -v) the agent detaches, so the process this test started is only the
    // parent.
    agent.Start({});
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
    std::string pidFile = dir.root() + "/etc/vyx_gen.pid";
    // Waits for a complete line in the pid file, so stol never parses a number that is still being
    // written.
    ASSERT_TRUE(WaitFor([&] { return Slurp(pidFile).find('\n') != std::string::npos; }, 10000));
    pid_t pid = static_cast<pid_t>(std::stol(Slurp(pidFile)));
    // Guards the kill calls below: kill with 0 or -1 would signal a process group or every
    // process, and 1 is init.
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(WaitFor([&] { return Served(snmpd); }, 20000));

    std::string log = Slurp(dir.root() + "/tmp/dbgsnmp.log");
    EXPECT_EQ(log.rfind("Agent Log File = " + dir.root() + "/tmp/dbgsnmp.log\n\n", 0), 0u) << log;
    EXPECT_NE(log.find("rebuildMIB: MIB successfully rebuilt\n"), std::string::npos);
    EXPECT_EQ(Slurp(victim), "keep\n");

    // The daemon is not the test's child and cannot be reaped here, so gone() reads its state from
    // /proc instead.
    kill(pid, SIGTERM);
    auto gone = [&] {
        std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        // The state letter sits two characters after the last ')' that closes the command name.
        // rfind is used because the name itself may contain ')'. An empty read means the process
        // no longer exists, and 'Z' means it has exited but awaits reaping by its own parent.
        return stat.empty() || (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z');
    };
    EXPECT_TRUE(WaitFor(gone, 10000));
    // A last SIGKILL keeps a daemon that ignored SIGTERM from outliving the test.
    if (!gone()) kill(pid, SIGKILL);
}

// Definitions without the subtree's line: the agent goes on without a
// subtree and serves nothing, and says so where whoever started it looks
// (standard error, before the daemon's fork) and in its log.
TEST(SnmpAgentDaemon, DefinitionsWithoutTheSubtreeAreToldOnStandardErrorAndInTheLog) {
    TempDir dir;
    Snmpd snmpd(dir);
    ASSERT_TRUE(snmpd.Start());
    WriteAgentFiles(dir, snmpd.smuxPort());
    const std::string defsFile = dir.root() + "/etc/snmp/vyx.defs";
    // The definitions hold only an enterprises line, with no vyx-generic entry.
    WriteFile(defsFile, "enterprises 1.3.6.1.4.1\n");
    WriteFile(dir.root() + "/tmp/dbgsnmp", "");
    // The two lines the daemon is expected to write to its debug log after the fork.
    const std::string told = "mibinit: text2obj (\"vyx-generic\") fails\nmibinit: " + defsFile +
                             " does not define vyx-generic: no subtree is registered and nothing is served\n";
    Agent agent(dir);
    agent.Start({});
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
    // Before the fork, each message goes to standard error prefixed with the binary's path.
    // agent.Output() holds it because Process::Start sends both stdout and stderr to the same
    // file.
    const std::string prefix = std::string(VYXSNMPD_BIN) + ": ";
    // The parent's output must be exactly these two prefixed lines and nothing more.
    EXPECT_EQ(agent.Output(), prefix + "mibinit: text2obj (\"vyx-generic\") fails\n" + prefix + "mibinit: " +
                                  defsFile +
                                  " does not define vyx-generic: no subtree is registered and nothing is served\n");
    std::string pidFile = dir.root() + "/etc/vyx_gen.pid";
    ASSERT_TRUE(WaitFor([&] { return Slurp(pidFile).find('\n') != std::string::npos; }, 10000));
    pid_t pid = static_cast<pid_t>(std::stol(Slurp(pidFile)));
    ASSERT_GT(pid, 1);
    // The daemon writes its log on its own schedule, so the test polls for the text rather than
    // reading once.
    EXPECT_TRUE(WaitFor([&] { return Slurp(dir.root() + "/tmp/dbgsnmp.log").find(told) != std::string::npos; },
                        10000))
        << Slurp(dir.root() + "/tmp/dbgsnmp.log");
    // It serves nothing, as it said.
    EXPECT_FALSE(Served(snmpd));
    // Same shutdown as in the daemon test above: SIGTERM, wait via /proc, then SIGKILL if needed.
    kill(pid, SIGTERM);
    auto gone = [&] {
        std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z');
    };
    EXPECT_TRUE(WaitFor(gone, 10000));
    if (!gone()) kill(pid, SIGKILL);
}

TEST(SnmpAgentExit, BadArgumentsAndMissingSetup) {
    // One TempDir serves every row; each iteration rebuilds the two files it changes.
    TempDir dir;
    const std::string defsFile = dir.root() + "/etc/snmp/vyx.defs";
    // The third line names no object defined before it.
    const char* const kBadThirdLine = "# names\nenterprises 1.3.6.1.4.1\nvyx-generic vyx.10.1.1\n";
    // Each row gives the arguments, which files to break and how, and the exact exit status and
    // combined output expected.
    struct Row {
        const char* what;
        std::vector<std::string> args;
        bool peers, defs;
        int status;
        std::string output;
        const char* directory = nullptr;  // the file a directory stands in for
        const char* defsText = nullptr;   // the definitions, when not the good ones
    } rows[] = {
        {"unknown option", {"-x"}, true, true, 255, std::string("usage: ") + VYXSNMPD_BIN + " [-v]\n"},
        {"word without dash", {"v"}, true, true, 255, std::string("usage: ") + VYXSNMPD_BIN + " [-v]\n"},
        {"bad word after -v", {"-v", "x"}, true, true, 255, std::string("usage: ") + VYXSNMPD_BIN + " [-v]\n"},
        {"no peer entry", {"-v"}, false, true, 255, "Agent Log File = stdout\n\nNo SMUX entry for vyx_gen\n"},
        {"no definitions", {"-v"}, true, false, 255,
         "Agent Log File = stdout\n\nreadobjects: " + defsFile + ": No such file or directory\nreadobjects failed\n"},
        // Before the fork, so the reason reaches standard error.
        {"no peer entry, daemon", {}, false, true, 255,
         std::string(VYXSNMPD_BIN) + ": No SMUX entry for vyx_gen\n"},
        {"no definitions, daemon", {}, true, false, 255,
         "readobjects: " + defsFile + ": No such file or directory\n" + VYXSNMPD_BIN + ": readobjects failed\n"},
        // A directory in a file's place is a file that cannot be read, never
        // an empty one.
        {"definitions a directory", {"-v"}, true, true, 255,
         "Agent Log File = stdout\n\nreadobjects: " + defsFile + ": Is a directory\nreadobjects failed\n", "vyx.defs"},
        {"definitions a directory, daemon", {}, true, true, 255,
         "readobjects: " + defsFile + ": Is a directory\n" + VYXSNMPD_BIN + ": readobjects failed\n", "vyx.defs"},
        // A bad line is named by its number.
        {"definitions with a bad line", {"-v"}, true, true, 255,
         "Agent Log File = stdout\n\nreadobjects: " + defsFile + ": line 3: bad definition\nreadobjects failed\n",
         nullptr, kBadThirdLine},
        {"definitions with a bad line, daemon", {}, true, true, 255,
         "readobjects: " + defsFile + ": line 3: bad definition\n" + VYXSNMPD_BIN + ": readobjects failed\n", nullptr,
         kBadThirdLine},
        {"peers a directory", {"-v"}, true, true, 255,
         "Agent Log File = stdout\n\n" + dir.root() + "/etc/snmp/vyx.peers: Is a directory\nNo SMUX entry for vyx_gen\n",
         "vyx.peers"},
        {"peers a directory, daemon", {}, true, true, 255,
         dir.root() + "/etc/snmp/vyx.peers: Is a directory\n" + VYXSNMPD_BIN + ": No SMUX entry for vyx_gen\n",
         "vyx.peers"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Clears both files whatever the previous row left. unlink removes a plain file and rmdir
        // removes an empty directory; whichever call does not match the current kind simply fails.
        for (const char* name : {"vyx.peers", "vyx.defs"}) {
            unlink((dir.root() + "/etc/snmp/" + name).c_str());
            rmdir((dir.root() + "/etc/snmp/" + name).c_str());
        }
        // Port 1 is named as the SMUX endpoint; no snmpd runs in this test.
        WriteAgentFiles(dir, 1);
        if (r.directory != nullptr) {
            const std::string path = dir.root() + "/etc/snmp/" + r.directory;
            unlink(path.c_str());
            // The file is replaced by an empty directory of the same name.
            ASSERT_EQ(0, mkdir(path.c_str(), 0755)) << path;
        }
        // A peer file whose only entry is for another name, so vyx_gen has no entry.
        if (!r.peers) WriteFile(dir.root() + "/etc/snmp/vyx.peers", "someone_else 1.3.6.1.4.1.9 pw\n");
        if (!r.defs) unlink((dir.root() + "/etc/snmp/vyx.defs").c_str());
        // Overrides the good definitions that WriteAgentFiles wrote just before.
        if (r.defsText != nullptr) WriteFile(defsFile, r.defsText);
        Agent agent(dir);
        agent.Start(r.args);
        EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(r.status));
        // Output is compared whole, so any extra line from the agent fails the row.
        EXPECT_EQ(agent.Output(), r.output);
    }
}

// A password snmpd refuses: the reason of its close is logged once, the
// retries go on.
TEST_F(SnmpAgent, RefusedPasswordIsNamedOnce) {
    // Rewrites the agent's files with a different password after SetUp wrote the right one;
    // snmpd.conf keeps kPassword.
    WriteAgentFiles(dir, snmpd.smuxPort(), "not-the-password");
    agent.Start();
    // Counts the refusals in snmpd's own log. Searching again from at + 1 counts each occurrence
    // once.
    auto refusals = [&] {
        std::string log = Slurp(dir.path() + "/snmpd.log");
        size_t n = 0;
        for (size_t at = log.find("refused smux peer"); at != std::string::npos; at = log.find("refused smux peer", at + 1))
            ++n;
        return n;
    };
    // Three refusals show the agent kept reconnecting after the first one.
    ASSERT_TRUE(WaitFor([&] { return refusals() >= 3; }, 20000)) << Slurp(dir.path() + "/snmpd.log");
    std::string log = agent.Output();
    const std::string named = "smux_wait: SNMP agent closed the connection: authenticationFailure (5)\n";
    size_t first = log.find(named);
    ASSERT_NE(first, std::string::npos) << log;
    // A second search starting past the first match must find nothing, so the reason appears
    // exactly once.
    EXPECT_EQ(log.find(named, first + 1), std::string::npos) << log;
    EXPECT_EQ(log.find("not-the-password"), std::string::npos);
    // The refusals must not end the agent.
    EXPECT_TRUE(agent.proc().Running());
}
