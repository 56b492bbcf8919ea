// vyxsnmpd at its edges, run for real behind net-snmp's snmpd against the
// emulator: an adapter that fails while adapters are enumerated, a second
// agent started beside a running one, a wrong SMUX password, an adapter
// paused while the MIB reloads, an adapter that stops answering, the logs'
// texts and the stop on SIGTERM.
#include "snmp_agent_fixture.h"

#include <cerrno>
#include <cstring>

using namespace snmptest;

// An adapter whose information request always fails keeps its row and its
// index, with status unknown, and the adapter after it keeps its own index.
TEST_F(SnmpAgentEdges, AnAdapterFailingEnumerationLeavesTheOthersServed) {
    ASSERT_NO_FATAL_FAILURE(StartAll(ThreeAdapters(), {"fail fib 703 adapter 1 errno EIO always"}, "3"));
    const std::string adapters = WalkTable(3);
    EXPECT_NE(adapters.find(Oid(".3.1.2.1") + " = STRING: \"VYX0\""), std::string::npos) << adapters;
    EXPECT_NE(adapters.find(Oid(".3.1.2.2") + " = STRING: \"VYX1\""), std::string::npos) << adapters;
    EXPECT_NE(adapters.find(Oid(".3.1.2.3") + " = STRING: \"VYX2\""), std::string::npos) << adapters;
    EXPECT_NE(adapters.find(Oid(".3.1.6.2") + " = INTEGER: 2"), std::string::npos) << adapters;
    // Each served adapter's disks and volume, under its own index.
    const std::string devices = WalkTable(5);
    EXPECT_EQ(Count(devices, Oid(".5.1.2.")), 4u) << devices;
    EXPECT_NE(devices.find(Oid(".5.1.2.4") + " = INTEGER: 3"), std::string::npos) << devices;
    const std::string containers = WalkTable(4);
    EXPECT_NE(containers.find(Oid(".4.1.2.2") + " = INTEGER: 3"), std::string::npos) << containers;
    EXPECT_NE(agent->Output().find("initFsaTables: FsaOpenAdapter failed: 479\n"), std::string::npos)
        << agent->Output();
    StopAgent();
}

// The pid file names the running agent; a second agent stops with a message
// and leaves it alone; once the first is gone another may start.
TEST_F(SnmpAgentEdges, ASecondAgentLeavesThePidFileToTheRunningOne) {
    ASSERT_NO_FATAL_FAILURE(StartAll("", {}, "1"));
    const std::string pidFile = emu.root() + "/etc/vyx_gen.pid";
    const std::string first = std::to_string(agent->proc().pid()) + "\n";
    EXPECT_EQ(Slurp(pidFile), first);
    // In the foreground and as a daemon (which stops before it forks).
    for (const char* option : {"-v", ""}) {
        std::vector<std::string> argv{VYXSNMPD_BIN};
        if (*option) argv.push_back(option);
        Process second;
        second.Start(argv, {{"VYX_ROOT", emu.root()}}, dir.path() + "/second.out");
        EXPECT_EQ(second.WaitExit(20000), std::optional<int>(255));
        EXPECT_NE(Slurp(dir.path() + "/second.out")
                      .find("another agent (pid " + std::to_string(agent->proc().pid()) + ") is running: " + pidFile +
                            " left as it is\n"),
                  std::string::npos)
            << Slurp(dir.path() + "/second.out");
        EXPECT_EQ(Slurp(pidFile), first);
    }
    // The first one still serves.
    EXPECT_NE(snmpd.Get(Oid(".2.0")).output.find("INTEGER: 1"), std::string::npos);
    StopAgent();
    EXPECT_EQ(Slurp(pidFile), first);  // never removed

    Process third;
    third.Start({VYXSNMPD_BIN, "-v"}, {{"VYX_ROOT", emu.root()}}, dir.path() + "/third.out");
    EXPECT_TRUE(WaitFor([&] { return Slurp(pidFile) == std::to_string(third.pid()) + "\n"; }, 20000))
        << Slurp(dir.path() + "/third.out");
    ASSERT_TRUE(WaitFor([&] { return Slurp(dir.path() + "/third.out").find("aps_initialize: complete") != std::string::npos; },
                        20000));
    third.Signal(SIGTERM);
    EXPECT_EQ(third.WaitExit(20000), std::optional<int>(0));
}

// snmpd refuses a peer with a wrong password (and drops its traps): the log
// never says a trap went out.
// A pid file that cannot be opened (a FIFO planted at its name, a link, no
// directory) is logged, and a second agent is still kept out.
TEST_F(SnmpAgentEdges, APidFileThatCannotBeOpenedStillKeepsASecondAgentOut) {
    ASSERT_NO_FATAL_FAILURE(Prepare(""));
    const std::string pidFile = emu.root() + "/etc/vyx_gen.pid";
    ASSERT_EQ(mkfifo(pidFile.c_str(), 0644), 0);
    agent->Start();
    ASSERT_TRUE(WaitFor([&] { return snmpd.Get(Oid(".2.0")).output.find("INTEGER: 1") != std::string::npos; }, 20000))
        << agent->Output();
    // Told once (a FIFO without a reader cannot be opened for writing).
    EXPECT_EQ(Count(agent->Output(), "pid file " + pidFile + " cannot be opened (" + std::strerror(ENXIO) +
                                         "): not written; a second agent is still refused\n"),
              1u)
        << agent->Output();
    for (const char* option : {"-v", ""}) {
        std::vector<std::string> argv{VYXSNMPD_BIN};
        if (*option) argv.push_back(option);
        Process second;
        second.Start(argv, {{"VYX_ROOT", emu.root()}}, dir.path() + "/second.out");
        EXPECT_EQ(second.WaitExit(20000), std::optional<int>(255)) << Slurp(dir.path() + "/second.out");
        EXPECT_NE(Slurp(dir.path() + "/second.out").find("another agent is running: " + pidFile + " left as it is\n"),
                  std::string::npos)
            << Slurp(dir.path() + "/second.out");
    }
    struct stat st {};
    ASSERT_EQ(lstat(pidFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_NE(snmpd.Get(Oid(".2.0")).output.find("INTEGER: 1"), std::string::npos);
    StopAgent();
}

TEST_F(SnmpAgentEdges, AWrongPasswordNeverLogsATrapAsSent) {
    ASSERT_NO_FATAL_FAILURE(Prepare("", "not-the-password"));
    agent->Start();
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("aps_initialize: complete") != std::string::npos; }, 20000))
        << agent->Output();
    // An adapter event asks for a trap while the agent is refused.
    ASSERT_EQ(emu.ctl("aif 0 700 1 0 4 0").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("scoSendTrap: error sending trap -- ") != std::string::npos; },
                        10000))
        << agent->Output();
    const std::string log = agent->Output();
    // Neither the agent-up trap nor the event's.
    EXPECT_EQ(log.find("sent successfully"), std::string::npos) << log;
    StopAgent();
}

// While an adapter is paused a reload keeps its devices and containers; it
// is read again after it resumes.
TEST_F(SnmpAgentEdges, APausedAdapterKeepsItsRowsUntilItResumes) {
    ASSERT_NO_FATAL_FAILURE(StartAll(ThreeAdapters(), {}, "3"));
    const std::string containers = WalkTable(4);
    const std::string devices = WalkTable(5);
    const std::string links = WalkTable(6);
    ASSERT_EQ(Count(containers, Oid(".4.1.3.")), 3u) << containers;

    ASSERT_EQ(emu.ctl("pause 1 on"), "ok");
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("Trap 35 sent successfully.\n") != std::string::npos; },
                        10000))
        << agent->Output();
    // A container event of the paused adapter asks for its reload.
    const size_t reloadsPaused = Reloads();
    ASSERT_TRUE(AskForReload(1)) << agent->Output();
    EXPECT_EQ(WalkTable(4), containers);
    EXPECT_EQ(WalkTable(5), devices);
    EXPECT_EQ(WalkTable(6), links);
    EXPECT_GT(Reloads(), reloadsPaused);
    EXPECT_NE(agent->Output().find("RefreshContainerTable: adapter VYX1 is paused: its rows are kept until it "
                                   "resumes\n"),
              std::string::npos)
        << agent->Output();
    EXPECT_NE(WalkTable(3).find(Oid(".3.1.6.2") + " = INTEGER: 3"), std::string::npos);

    // Resumed: read again (the reload after the resume finds the adapter).
    const size_t reloads = Reloads();
    ASSERT_EQ(emu.ctl("pause 1 off"), "ok");
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("Trap 23 sent successfully.\n") != std::string::npos; },
                        10000))
        << agent->Output();
    EXPECT_EQ(WalkTable(4), containers);
    EXPECT_EQ(WalkTable(5), devices);
    EXPECT_GT(Reloads(), reloads);
    StopAgent();
}

// An adapter whose firmware stops answering costs each reload at most one
// reply time-out: the agent keeps answering and serves the other adapter's
// rows unchanged; the hung adapter is shown with status unknown, its rows
// read before standing with status unknown too, and a reload after it
// answers again opens it anew and serves its rows and events as before.
TEST_F(SnmpAgentEdges, AHungAdapterLeavesTheOtherServedAndIsOpenedAgainOnceItAnswers) {
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2", 400));
    const std::string adapters = WalkTable(3);
    const std::string containers = WalkTable(4);
    const std::string devices = WalkTable(5);
    const std::string links = WalkTable(6);
    ASSERT_EQ(Count(devices, Oid(".5.1.2.")), 4u) << devices;
    ASSERT_EQ(Count(containers, Oid(".4.1.2.")), 2u) << containers;
    const std::string clients = emu.ctl("clients 1");

    ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
    // A change of its own asks for its reload, which finds it silent (its
    // event's trap waits for its answers); reloads of the other adapter
    // meanwhile, while it is opened again.
    ASSERT_EQ(emu.ctl("aif 1 700 1 0 4 0").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return WalkTable(3).find(Oid(".3.1.6.2") + " = INTEGER: 2") != std::string::npos; },
                        20000))
        << agent->Output();
    for (int reload = 0; reload < 3; ++reload) {
        const size_t before = Reloads();
        ASSERT_TRUE(AskForReload(0)) << agent->Output();
        EXPECT_EQ(WalkTable(5), UnknownAfter(devices, Oid(".5.1.13."), 2)) << reload << agent->Output();
        EXPECT_GT(Reloads(), before);
        EXPECT_EQ(WalkTable(4), UnknownAfter(containers, Oid(".4.1.8."), 1)) << reload;
        EXPECT_EQ(WalkTable(6), links) << reload;
        const std::string shown = WalkTable(3);
        EXPECT_NE(shown.find(Oid(".3.1.2.2") + " = STRING: \"VYX1\""), std::string::npos) << shown;
        EXPECT_NE(shown.find(Oid(".3.1.6.2") + " = INTEGER: 2"), std::string::npos) << shown;
        EXPECT_NE(snmpd.Get(Oid(".2.0")).output.find("INTEGER: 2"), std::string::npos);
        ASSERT_TRUE(agent->proc().Running()) << agent->Output();
    }

    // The device walk, the first of a reload, meets the silence.
    EXPECT_NE(agent->Output().find("RefreshDiskTable: adapter VYX1 does not answer: it is opened again once "
                                   "it answers\n"),
              std::string::npos)
        << agent->Output();

    // Answering again, it is opened by a reload (once the wait after its
    // last failed open is over).
    ASSERT_EQ(emu.ctl("hang 1 off"), "ok");
    ASSERT_TRUE(WaitFor([&] { return AskForReload(0) && WalkTable(5) == devices; }, 60000)) << agent->Output();
    EXPECT_EQ(WalkTable(4), containers);
    EXPECT_EQ(WalkTable(6), links);
    EXPECT_EQ(WalkTable(3), adapters);
    // Its events reach the agent again, and the silent open is closed.
    ASSERT_TRUE(AskForReload(1)) << agent->Output();
    EXPECT_EQ(WalkTable(5), devices);
    EXPECT_TRUE(WaitFor([&] { return emu.ctl("clients 1") == clients; }, 10000)) << emu.ctl("clients 1");
    StopAgent();
}

// An adapter whose first open goes unanswered starts with status unknown
// and no rows, and is opened again at once, without waiting for an event:
// its rows and events are served. Every wait is for the event itself.
TEST_F(SnmpAgentEdges, AnAdapterWhoseOpenHungAtStartIsOpenedAgainAtOnce) {
    // The open's information request hangs, once.
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {"fail fib 703 adapter 1 hang once"}, "2", 400));
    EXPECT_NE(agent->Output().find("initFsaTables: FsaOpenAdapter failed: 479\n"), std::string::npos)
        << agent->Output();
    ASSERT_TRUE(WaitFor([&] { return Count(WalkTable(5), Oid(".5.1.2.")) == 4u; }, 60000)) << agent->Output();
    EXPECT_TRUE(WaitFor(
        [&] {
            return agent->Output().find("aps_watchAdapters: adapter VYX1 answers again: opened, its tables are read "
                                        "again\n") != std::string::npos;
        },
        60000))
        << agent->Output();
    EXPECT_NE(WalkTable(4).find(Oid(".4.1.2.2") + " = INTEGER: 2"), std::string::npos);
    EXPECT_TRUE(WaitFor([&] { return WalkTable(3).find(Oid(".3.1.6.2") + " = INTEGER: 3") != std::string::npos; },
                        60000));
    // Its events are mapped from then on.
    ASSERT_TRUE(WaitFor([&] { return AskForReload(1); }, 60000)) << agent->Output();
    EXPECT_EQ(emu.ctl("clients 1"), "ok 1");
    StopAgent();
}

// The API log names each library call before and after it as the texts
// say; every bad line of the peers file is reported behind the file's name.
TEST_F(SnmpAgentEdges, LogTextsAsTheyAreQuoted) {
    ASSERT_NO_FATAL_FAILURE(Prepare(""));
    const std::string peers = emu.root() + "/etc/snmp/vyx.peers";
    WriteFile(peers, Slurp(peers) + "broken notanoid secret-one\nshort 1.3.6\n");
    WriteFile(emu.root() + "/tmp/dbgapi", "");
    agent->Start({});  // as a daemon, so that the API log is on
    EXPECT_EQ(agent->proc().WaitExit(10000), std::optional<int>(0));
    const std::string apiLog = emu.root() + "/tmp/dbgapi.log";
    ASSERT_TRUE(WaitFor([&] { return Slurp(apiLog).find("<< FsaGetContainerInfo") != std::string::npos; }, 20000))
        << Slurp(apiLog);
    const std::string api = Slurp(apiLog);
    EXPECT_NE(api.find(">> FsaGetStorageDeviceInfo\n"), std::string::npos) << api;
    EXPECT_EQ(api.find("<< FsaGetStorageDeviceInfo"), std::string::npos) << api;
    EXPECT_NE(api.find(">> FsaGetContainerInfo\n"), std::string::npos) << api;
    EXPECT_NE(api.find("<< FsaGetContainerInfo\n"), std::string::npos) << api;
    const std::string pidFile = emu.root() + "/etc/vyx_gen.pid";
    ASSERT_TRUE(WaitFor([&] { return Slurp(pidFile).find('\n') != std::string::npos; }, 10000));
    const pid_t pid = static_cast<pid_t>(std::stol(Slurp(pidFile)));
    ASSERT_GT(pid, 1);
    kill(pid, SIGTERM);
    EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; }, 20000));

    // With -v the agent log is standard output: the peers file's problems.
    Agent verbose(dir, emu.root());
    verbose.Start();
    ASSERT_TRUE(WaitFor([&] { return verbose.Output().find("aps_initialize: complete") != std::string::npos; }, 20000))
        << verbose.Output();
    const std::string log = verbose.Output();
    EXPECT_NE(log.find(peers + ": line 4: bad peer entry\n" + peers + ": line 5: bad peer entry\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("secret-one"), std::string::npos);
    verbose.proc().Signal(SIGTERM);
    EXPECT_EQ(verbose.proc().WaitExit(20000), std::optional<int>(0));
}
