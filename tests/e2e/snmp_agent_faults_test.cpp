// vyxsnmpd through adapter faults, run for real behind net-snmp's snmpd
// against the emulator: every adapter given up while the emulator is
// stopped, killed or restarted under the agent; an adapter that hangs beside
// one that answers; a stop while the adapters hang; a burst of events larger
// than an adapter keeps. After each, the four tables are those the agent
// served before the fault (as an agent started on the same adapters would)
// and every adapter's events give their traps again.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "snmp_agent_fixture.h"
#include "test_names.h"

using namespace snmptest;

namespace {

// The bound on serving adapters that answer again: the agent tries to open
// them at most 2 s apart; the rest is margin for a loaded machine.
constexpr int kServedAgainMs = 20000;
// Logged when a request is served the rows read before because a reload
// still waits for an adapter.
constexpr const char* kSlowReload = "checkRebuildMIB: an adapter is slow to answer: ";

class SnmpAgentFaults : public SnmpAgentEdges {
protected:
    struct Tables {
        std::string adapters, containers, devices, links;
    };
    Tables Snapshot() { return {WalkTable(3), WalkTable(4), WalkTable(5), WalkTable(6)}; }
    bool SameAs(const Tables& t) {
        return WalkTable(5) == t.devices && WalkTable(4) == t.containers && WalkTable(6) == t.links &&
               WalkTable(3) == t.adapters;
    }
    // As before, the second adapter (of two) and its rows as read or, once
    // it is found not to answer, unknown.
    bool SameOrSecondUnknown(const Tables& t) {
        const std::string adapters = WalkTable(3), containers = WalkTable(4), devices = WalkTable(5);
        return WalkTable(6) == t.links &&
               (adapters == t.adapters || adapters == UnknownAfter(t.adapters, Oid(".3.1.6."), 1)) &&
               (containers == t.containers || containers == UnknownAfter(t.containers, Oid(".4.1.8."), 1)) &&
               (devices == t.devices || devices == UnknownAfter(t.devices, Oid(".5.1.13."), 2));
    }
    // Each adapter's container event gives its trap (only an adapter with
    // a row and an event channel gives one).
    ::testing::AssertionResult TrapsFlow(int adapters) {
        for (int i = 0; i < adapters; ++i)
            if (!AskForReload(i)) return ::testing::AssertionFailure() << "no trap from adapter " << i;
        return ::testing::AssertionSuccess();
    }
    // The served tables and the traps, once the adapters answer again.
    void ExpectServedAsBefore(const Tables& before, int adapters) {
        EXPECT_TRUE(WaitFor([&] { return SameAs(before); }, kServedAgainMs)) << agent->Output();
        EXPECT_TRUE(TrapsFlow(adapters)) << agent->Output();
        EXPECT_TRUE(SameAs(before)) << WalkTable(3) << WalkTable(5);
    }
    // Whether every adapter is shown with status unknown (2).
    bool AllUnknown(int adapters) {
        const std::string shown = WalkTable(3);
        for (int i = 1; i <= adapters; ++i)
            if (shown.find(Oid(".3.1.6." + std::to_string(i)) + " = INTEGER: 2") == std::string::npos) return false;
        return true;
    }
    void SignalEmulator(int sig) { ASSERT_EQ(kill(emu.pid(), sig), 0); }
    long Counted(const std::string& what) {
        const std::string answer = emu.ctl("count " + what);
        return answer.rfind("ok ", 0) == 0 ? std::stol(answer.substr(3)) : -1;
    }
};

}  // namespace

// The emulator goes away under a running agent in three ways: stopped while
// a reload is pending (every request, and every reopen, goes unanswered
// until it resumes), killed until the agent has given every adapter up and
// then started again, and restarted before the agent noticed (its event
// channels are gone). In each the agent opens the adapters again by itself,
// without an event, and serves them as before.
enum class Outage { Stopped, KilledAndStarted, Restarted };

class SnmpAgentOutage : public SnmpAgentFaults, public ::testing::WithParamInterface<Outage> {};

TEST_P(SnmpAgentOutage, EveryAdapterLostIsServedAgainOnceTheEmulatorAnswers) {
    const Outage outage = GetParam();
    keepState = true;
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2", 400));
    const Tables before = Snapshot();
    ASSERT_EQ(Count(before.devices, Oid(".5.1.2.")), 4u);
    switch (outage) {
    case Outage::Stopped:
        // Each adapter is read on its own: both are to be read again.
        ASSERT_TRUE(AskForReload(0)) << agent->Output();
        ASSERT_TRUE(AskForReload(1)) << agent->Output();
        ASSERT_NO_FATAL_FAILURE(SignalEmulator(SIGSTOP));
        // The pending reload finds no adapter answering.
        EXPECT_TRUE(WaitFor([&] { return AllUnknown(2); }, kServedAgainMs)) << agent->Output();
        // The rows read before stand, unknown as their adapters.
        EXPECT_EQ(WalkTable(4), UnknownAfter(before.containers, Oid(".4.1.8."), 0));
        EXPECT_EQ(WalkTable(5), UnknownAfter(before.devices, Oid(".5.1.13."), 0));
        ASSERT_NO_FATAL_FAILURE(SignalEmulator(SIGCONT));
        break;
    case Outage::KilledAndStarted:
        ASSERT_TRUE(emu.stop());
        EXPECT_TRUE(WaitFor([&] { return AllUnknown(2); }, kServedAgainMs)) << agent->Output();
        EXPECT_EQ(WalkTable(5), UnknownAfter(before.devices, Oid(".5.1.13."), 0));
        EXPECT_EQ(WalkTable(6), before.links);
        ASSERT_TRUE(emu.start(Adapters(2), true)) << emu.lastError();
        break;
    case Outage::Restarted:
        ASSERT_TRUE(emu.stop());
        ASSERT_TRUE(emu.start(Adapters(2), true)) << emu.lastError();
        // Nothing tells the agent but its lost connections (looked at about
        // once a second): events raised before it opened the adapters again
        // have no channel to reach it by.
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string log = agent->Output();
                return log.find("adapter VYX0 answers again") != std::string::npos &&
                       log.find("adapter VYX1 answers again") != std::string::npos;
            },
            kServedAgainMs))
            << agent->Output();
        break;
    }
    ExpectServedAsBefore(before, 2);
    if (outage != Outage::Stopped) {
        // Found by the watch of the adapters, or by a reload's device walk.
        const std::string log = agent->Output();
        EXPECT_TRUE(log.find("aps_watchAdapters: adapter VYX1 lost its driver connection (the driver went "
                             "away or was reloaded): it is opened again\n") != std::string::npos ||
                    log.find("RefreshDiskTable: adapter VYX1 does not answer: it is opened again once it answers\n") !=
                        std::string::npos)
            << log;
    }
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(Outages, SnmpAgentOutage,
                         ::testing::Values(Outage::Stopped, Outage::KilledAndStarted, Outage::Restarted),
                         [](const ::testing::TestParamInfo<Outage>& info) {
                             switch (info.param) {
                             case Outage::Stopped: return std::string("Stopped");
                             case Outage::KilledAndStarted: return std::string("KilledAndStarted");
                             case Outage::Restarted: return std::string("Restarted");
                             }
                             return std::string("Unknown");
                         });

// While one adapter hangs (its reply time-out, 3 s, is longer than a
// client waits), the other's rows and traps keep flowing: once the agent
// found it silent it sends it nothing but the attempts to open it again,
// which wait on a thread of their own. Answering again, it is served within
// the bound as before.
TEST_F(SnmpAgentFaults, AHungAdapterHoldsUpNeitherRequestsNorTheOthersTraps) {
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2", 3000));
    const Tables before = Snapshot();
    ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
    // A change of its own asks for its reload (its event's trap waits for
    // its answers); the reload that finds it silent waits out one reply
    // time-out.
    ASSERT_EQ(emu.ctl("aif 1 700 1 0 4 0").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor(
        [&] {
            WalkTable(3);
            return agent->Output().find("adapter VYX1 does not answer") != std::string::npos;
        },
        kServedAgainMs))
        << agent->Output();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // An attempt to open it again is waiting for its reply meanwhile.
        const long asked = Counted("fib 703 adapter 1");
        ASSERT_TRUE(WaitFor([&] { return Counted("fib 703 adapter 1") > asked; }, kServedAgainMs));
        EXPECT_EQ(snmpd.Get(Oid(".2.0")).status, 0);
        EXPECT_TRUE(AskForReload(0)) << agent->Output();
        // Its rows read before stand, unknown.
        EXPECT_EQ(WalkTable(5), UnknownAfter(before.devices, Oid(".5.1.13."), 2));
        EXPECT_EQ(WalkTable(4), UnknownAfter(before.containers, Oid(".4.1.8."), 1));
    }
    ASSERT_EQ(emu.ctl("hang 1 off"), "ok");
    ExpectServedAsBefore(before, 2);
    StopAgent();
}

// A request to an adapter that hangs waits out its reply time-out (the
// default, 30 s) on the thread that made it, holding nothing the others
// need: meanwhile every request is answered within the client's time from
// the rows read before, and the other adapter's events give their traps.
// Each row is a thread of the agent that asks the adapter: the reload a
// container event asks for, and the mapping of an event about a container
// past the accessible ones (it reads the container first).
struct HangRow {
    const char* name;
    std::vector<std::string> faults;  // given to the emulator, in order
    bool reloadMeetsIt;               // the first request after it logs the slow reload
};

class SnmpAgentHang : public SnmpAgentFaults, public ::testing::WithParamInterface<HangRow> {};

TEST_P(SnmpAgentHang, AnAdapterThatHangsHoldsUpNothingElse) {
    const HangRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2"));
    const Tables before = Snapshot();
    const auto start = std::chrono::steady_clock::now();
    // A reload of the adapter is asked for before it hangs (a change of its
    // own); the next request starts it.
    if (row.reloadMeetsIt) {
        ASSERT_TRUE(AskForReload(1)) << agent->Output();
    }
    for (const std::string& fault : row.faults) ASSERT_EQ(emu.ctl(fault).rfind("ok", 0), 0u) << fault;
    if (row.reloadMeetsIt) {
        ASSERT_TRUE(AskForReload(0)) << agent->Output();
        EXPECT_EQ(snmpd.Get(Oid(".2.0")).status, 0);
        EXPECT_NE(agent->Output().find(kSlowReload), std::string::npos) << agent->Output();
    } else {
        // The mapping waits for the adapter's answer (a slow one is waited
        // for); the adapter then answers nobody, so that a new open that
        // looks whether it answers is not answered either.
        ASSERT_TRUE(WaitFor([&] { return Counted("ct 178 adapter 1") > 0; }, 10000)) << agent->Output();
        ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(AskForReload(0)) << agent->Output();
        // The hung adapter is served as read until it is found silent, then
        // with status unknown; the other as read.
        EXPECT_TRUE(SameOrSecondUnknown(before)) << WalkTable(3) << WalkTable(5);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    // Still waiting for the hung adapter's reply: its open is not given up.
    EXPECT_EQ(agent->Output().find("adapter VYX1 does not answer: it is opened again"), std::string::npos)
        << agent->Output();
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(
    Threads, SnmpAgentHang,
    ::testing::Values(HangRow{"Reload", {"hang 1 on"}, true},
                      HangRow{"EventMapping", {"reset counters", "fail ct 178 adapter 1 hang", "aif 1 700 1 0 4 200"},
                              false}),
    [](const ::testing::TestParamInfo<HangRow>& info) { return std::string(info.param.name); });

// An adapter that hung is served whole again (its rows as before, its
// events giving their traps) within a few seconds of answering again (far
// below the reply time-out, 30 s), whatever the agent
// was asking it when it hung: a reading waiting for a reply the adapter
// dropped (its time-out far from over), the attempts to open it again once
// the open was given up, and its first open when the agent starts. Each
// row lets the adapter answer again only once a request of that phase has
// reached it (a new connection's first request, counted by the emulator).
enum class HangPhase { Reading, Reopening, FirstOpen };
struct AnswerAgainRow {
    const char* name;
    HangPhase phase;
};

class SnmpAgentAnswersAgain : public SnmpAgentFaults, public ::testing::WithParamInterface<AnswerAgainRow> {};

// From the adapter answering again to its rows served whole: a few seconds,
// with room for a loaded machine.
constexpr long long kAnswersAgainMs = 6000;

TEST_P(SnmpAgentAnswersAgain, ItsRowsAreServedWholeWithinSeconds) {
    const AnswerAgainRow& row = GetParam();
    // The agent's own reply time-out (30 s).
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2"));
    const Tables before = Snapshot();
    ASSERT_NE(before.adapters.find(Oid(".3.1.6.2") + " = INTEGER: 3"), std::string::npos) << before.adapters;
    // A request of a new connection reached the hung adapter.
    auto aNewRequestReachesIt = [&] {
        const long asked = Counted("fib 703 adapter 1");
        return WaitFor([&] { return Counted("fib 703 adapter 1") > asked; }, 20000);
    };
    switch (row.phase) {
    case HangPhase::Reading:
        // Its reading is asked for, then it hangs; the next request starts
        // the reading, which waits for the reply it will never get while
        // the adapter is looked at again by a new open.
        ASSERT_TRUE(AskForReload(1)) << agent->Output();
        ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
        EXPECT_EQ(snmpd.Get(Oid(".2.0")).status, 0);
        ASSERT_TRUE(WaitFor([&] { return agent->Output().find(kSlowReload) != std::string::npos; }, 20000))
            << agent->Output();
        ASSERT_TRUE(aNewRequestReachesIt()) << agent->Output();
        break;
    case HangPhase::Reopening:
        // It hangs, and its driver refuses the fetch of a change of its
        // own (as a driver reloaded under the agent): its open is given up
        // and attempted again while it hangs.
        ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
        ASSERT_EQ(emu.ctl("fail ioctl GET_NEXT_ADAPTER_FIB adapter 1 errno ENODEV once"), "ok");
        ASSERT_EQ(emu.ctl("aif 1 700 1 0 4 0").rfind("ok", 0), 0u);
        ASSERT_TRUE(WaitFor(
            [&] {
                WalkTable(3);
                return agent->Output().find("adapter VYX1 does not answer") != std::string::npos;
            },
            20000))
            << agent->Output();
        ASSERT_TRUE(aNewRequestReachesIt()) << agent->Output();
        break;
    case HangPhase::FirstOpen:
        StopAgent();
        ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
        agent = std::make_unique<Agent>(dir, emu.root());
        agent->Start();
        ASSERT_TRUE(aNewRequestReachesIt()) << agent->Output();
        break;
    }
    // Served whole: its rows as before, read through an open that gets its
    // events (a change of its own gives its trap; one raised before the
    // new open gives none).
    auto servedWhole = [&] {
        if (!SameAs(before)) return false;
        const size_t sent = Count(agent->Output(), "Trap 3 sent successfully.\n");
        return emu.ctl("aif 1 700 1 0 4 0").rfind("ok", 0) == 0 &&
               WaitFor([&] { return Count(agent->Output(), "Trap 3 sent successfully.\n") > sent; }, 500);
    };
    ASSERT_EQ(emu.ctl("hang 1 off"), "ok");
    const auto answering = std::chrono::steady_clock::now();
    const bool served = WaitFor(servedWhole, 40000);
    const long long tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::steady_clock::now() - answering)
                                 .count();
    EXPECT_TRUE(served) << WalkTable(3) << WalkTable(5) << agent->Output();
    EXPECT_LT(tookMs, kAnswersAgainMs) << agent->Output();
    // Its events give their traps again.
    EXPECT_TRUE(TrapsFlow(2)) << agent->Output();
    EXPECT_TRUE(SameAs(before)) << WalkTable(3) << WalkTable(5);
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(Phases, SnmpAgentAnswersAgain,
                         ::testing::Values(AnswerAgainRow{"Reading", HangPhase::Reading},
                                           AnswerAgainRow{"Reopening", HangPhase::Reopening},
                                           AnswerAgainRow{"FirstOpen", HangPhase::FirstOpen}),
                         [](const ::testing::TestParamInfo<AnswerAgainRow>& info) {
                             return std::string(info.param.name);
                         });

// SIGTERM ends the agent at once whatever its adapters do: with the
// emulator stopped, idle or with a reload waiting on the adapters (whose
// reply time-out is the default, 30 s each).
class SnmpAgentStop : public SnmpAgentFaults, public ::testing::WithParamInterface<bool> {};

TEST_P(SnmpAgentStop, SigtermEndsTheAgentAtOnceWhileEveryAdapterHangs) {
    const bool reloadWaiting = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAll(ThreeAdapters(), {}, "3"));
    if (reloadWaiting) {
        ASSERT_TRUE(AskForReload(0)) << agent->Output();
    }
    ASSERT_NO_FATAL_FAILURE(SignalEmulator(SIGSTOP));
    // The request that starts the reload is answered from the rows read
    // before; the reload goes on waiting for the adapters.
    if (reloadWaiting) {
        EXPECT_EQ(snmpd.Get(Oid(".2.0")).status, 0);
        EXPECT_NE(agent->Output().find(kSlowReload), std::string::npos) << agent->Output();
    }
    agent->proc().Signal(SIGTERM);
    // Far below one adapter's reply time-out.
    EXPECT_EQ(agent->proc().WaitExit(5000), std::optional<int>(0)) << agent->Output();
    ASSERT_NO_FATAL_FAILURE(SignalEmulator(SIGCONT));
}

INSTANTIATE_TEST_SUITE_P(Idle, SnmpAgentStop, ::testing::Values(false),
                         vyxtest::PrintedName());
INSTANTIATE_TEST_SUITE_P(ReloadWaiting, SnmpAgentStop, ::testing::Values(true),
                         vyxtest::PrintedName());

// A burst larger than the adapter keeps for a channel (1024 blocks): the
// agent, held while the burst is raised, says how many it lost, sends a
// trap for every one it got, draining them together, and reads its tables
// again.
TEST_F(SnmpAgentFaults, AnEventBurstIsDrainedAndItsLossLogged) {
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2"));
    const Tables before = Snapshot();
    const size_t sent = Count(agent->Output(), "Trap 3 sent successfully.\n");
    ASSERT_EQ(kill(agent->proc().pid(), SIGSTOP), 0);
    for (int i = 0; i < 1100; ++i) ASSERT_EQ(emu.ctl("aif 0 700 1 0 4 0").rfind("ok", 0), 0u) << i;
    ASSERT_EQ(kill(agent->proc().pid(), SIGCONT), 0);
    EXPECT_TRUE(WaitFor([&] { return Count(agent->Output(), "Trap 3 sent successfully.\n") >= sent + 1024; }, 40000))
        << Count(agent->Output(), "Trap 3 sent successfully.\n") - sent;
    // The agent looks at its adapters' channels at least once a second.
    EXPECT_TRUE(WaitFor(
        [&] {
            return agent->Output().find("aps_watchAdapters: adapter VYX0 dropped 76 events before the agent read "
                                        "them: its tables are read again\n") != std::string::npos;
        },
        10000));
    EXPECT_EQ(Count(agent->Output(), "Trap 3 sent successfully.\n"), sent + 1024);
    EXPECT_TRUE(SameAs(before));
    EXPECT_TRUE(TrapsFlow(2)) << agent->Output();
    StopAgent();
}

// An adapter that cannot be reached or read while the agent starts keeps its row
// and its index from the start, with status unknown and without rows, while
// the others are served under their own indexes, all within a few seconds
// (far below the adapters' reply time-out, 30 s): the opens and first
// readings are the watch's, on threads of their own. Once the adapter
// answers it is opened and served, and its events give their traps.
struct StartFaultRow {
    const char* name;
    int adapter;                  // the adapter that cannot be reached; -1: all of them
    std::string fault;            // given to the emulator before the start ("": it is stopped)
    std::vector<std::string> answer;  // what makes it answer ("": the emulator continues)
    bool endWaits;                // the waits for replies under way end then (a hung connection stays hung)
};

class SnmpAgentStartFault : public SnmpAgentFaults, public ::testing::WithParamInterface<StartFaultRow> {
protected:
    // The values of one column of a table walk, in row order.
    static std::vector<std::string> Column(const std::string& walk, const std::string& column) {
        std::vector<std::string> values;
        std::istringstream in(walk);
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(column) == std::string::npos) continue;
            const size_t eq = line.find(" = ");
            if (eq != std::string::npos) values.push_back(line.substr(eq + 3));
        }
        return values;
    }
    // Each served adapter's two disks and one volume, under its index.
    static std::vector<std::string> Indexes(const std::vector<int>& served, int each) {
        std::vector<std::string> out;
        for (int adapter : served)
            for (int i = 0; i < each; ++i) out.push_back("INTEGER: " + std::to_string(adapter + 1));
        return out;
    }
    // Whether the agent serves three adapter rows under their own indexes,
    // the unreachable ones with status unknown and no rows, the others
    // with theirs.
    ::testing::AssertionResult Serves(const std::vector<int>& served) {
        const std::string count = snmpd.Get(Oid(".2.0")).output;
        if (count.find("INTEGER: 3") == std::string::npos) return ::testing::AssertionFailure() << count;
        const std::string adapters = WalkTable(3);
        for (int i = 0; i < 3; ++i) {
            const std::string index = std::to_string(i + 1);
            if (adapters.find(Oid(".3.1.2." + index) + " = STRING: \"VYX" + std::to_string(i) + "\"") ==
                std::string::npos)
                return ::testing::AssertionFailure() << adapters;
            const bool up = std::find(served.begin(), served.end(), i) != served.end();
            if (adapters.find(Oid(".3.1.6." + index) + " = INTEGER: " + (up ? "3" : "2")) == std::string::npos)
                return ::testing::AssertionFailure() << adapters;
        }
        const std::string devices = WalkTable(5), containers = WalkTable(4);
        if (Column(devices, Oid(".5.1.2.")) != Indexes(served, 2) ||
            Column(containers, Oid(".4.1.2.")) != Indexes(served, 1))
            return ::testing::AssertionFailure() << devices << containers;
        return ::testing::AssertionSuccess();
    }
};

TEST_P(SnmpAgentStartFault, EveryAdapterKeepsItsRowAndIndexAndIsServedOnceItAnswers) {
    const StartFaultRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(ThreeAdapters()));
    if (row.fault.empty()) {
        ASSERT_NO_FATAL_FAILURE(SignalEmulator(SIGSTOP));
    } else {
        ASSERT_EQ(emu.ctl(row.fault), "ok") << row.fault;
    }
    // The agent's own reply time-out, through the program that can end the
    // waits under way.
    agent->StartWithReplyTimeout(30000);
    std::vector<int> served;
    for (int i = 0; i < 3; ++i)
        if (row.adapter >= 0 && i != row.adapter) served.push_back(i);
    ASSERT_TRUE(WaitFor([&] { return Serves(served); }, 15000)) << Serves(served).message() << agent->Output();
    // Still so while it does not answer.
    EXPECT_TRUE(Serves(served));

    if (row.fault.empty()) {
        ASSERT_NO_FATAL_FAILURE(SignalEmulator(SIGCONT));
    }
    for (const std::string& command : row.answer) ASSERT_EQ(emu.ctl(command), "ok") << command;
    if (row.endWaits) {
        ASSERT_EQ(kill(agent->proc().pid(), SIGUSR2), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return Serves({0, 1, 2}); }, 60000)) << Serves({0, 1, 2}).message() << agent->Output();
    EXPECT_TRUE(WaitFor([&] { return agent->Output().find("aps_initialize: complete") != std::string::npos; }, 60000));
    EXPECT_TRUE(TrapsFlow(3)) << agent->Output();
    EXPECT_TRUE(Serves({0, 1, 2}));
    StopAgent();
}

std::vector<StartFaultRow> StartFaultRows() {
    std::vector<StartFaultRow> rows;
    static const char* const kOpenFails[] = {"OpenFailsOnVyx0", "OpenFailsOnVyx1", "OpenFailsOnVyx2"};
    static const char* const kHangs[] = {"HangsOnVyx0", "HangsOnVyx1", "HangsOnVyx2"};
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({kOpenFails[i], i, "fail open adapter " + n + " errno EIO always", {"clear faults"}, false});
        rows.push_back({kHangs[i], i, "hang " + n + " on", {"hang " + n + " off"}, true});
    }
    // Opened, but its task list (read as its callbacks are registered and
    // its drives and containers are read) cannot be: it is not served as a
    // healthy adapter without rows.
    rows.push_back({"TaskListFailsOnVyx1", 1, "fail fib 700 adapter 1 errno EIO always", {"clear faults"}, false});
    rows.push_back({"EmulatorStopped", -1, "", {}, false});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Start, SnmpAgentStartFault, ::testing::ValuesIn(StartFaultRows()),
                         [](const ::testing::TestParamInfo<StartFaultRow>& info) {
                             return std::string(info.param.name);
                         });

// With no adapter when it starts (the driver's special files are not
// there yet), the agent serves the empty MIB, says so, and looks for the
// adapters again until they come: then each is served under its index.
TEST_F(SnmpAgentStartFault, AdaptersThatComeAfterTheStartAreFoundAndServed) {
    ASSERT_NO_FATAL_FAILURE(Prepare(ThreeAdapters()));
    ASSERT_TRUE(emu.stop());
    agent->Start();
    ASSERT_TRUE(WaitFor([&] { return snmpd.Get(Oid(".2.0")).output.find("INTEGER: 0") != std::string::npos; }, 20000))
        << agent->Output();
    EXPECT_TRUE(WaitFor([&] { return agent->Output().find("aps_initialize: complete") != std::string::npos; }, 20000));
    EXPECT_NE(agent->Output().find("initFsaTables: no adapter found: looked for again every 2 s\n"), std::string::npos)
        << agent->Output();
    ASSERT_TRUE(emu.start(ThreeAdapters())) << emu.lastError();
    EXPECT_TRUE(WaitFor([&] { return Serves({0, 1, 2}); }, 60000)) << Serves({0, 1, 2}).message() << agent->Output();
    EXPECT_TRUE(TrapsFlow(3)) << agent->Output();
    StopAgent();
}

// While one adapter hangs with a reload of it under way (its reply
// time-out, 30 s, is far longer than a client waits), a change made with
// vyxcli on another adapter is in the MIB within a few seconds: each
// adapter is read and put in on its own. The hung adapter keeps the rows
// read before, with status unknown once it is found not to answer, and its
// open is not given up while its reply may still come.
TEST_F(SnmpAgentFaults, AChangeOfOneAdapterIsServedWhileAnotherHangs) {
    ASSERT_NO_FATAL_FAILURE(StartAll(ThreeAdapters(), {}, "3"));
    const Tables before = Snapshot();
    ASSERT_EQ(Count(before.containers, Oid(".4.1.2.")), 3u);
    // Its reload is asked for, then it hangs; the next request starts the
    // reload, which waits for its answers.
    ASSERT_TRUE(AskForReload(1)) << agent->Output();
    ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
    EXPECT_EQ(snmpd.Get(Oid(".2.0")).status, 0);
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find(kSlowReload) != std::string::npos; }, 20000))
        << agent->Output();

    const std::string out = snmptest::Run("env VYX_ROOT='" + emu.root() + "' " + VYXCLI_BIN +
                                " open vyx0 : container create volume \"((0,1),100M)\" : close")
                                .output;
    ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    // The new container of vyx0 comes right after vyx0's first one.
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::string containers = WalkTable(4);
            return Count(containers, Oid(".4.1.2.")) == 4u &&
                   containers.find(Oid(".4.1.2.2") + " = INTEGER: 1") != std::string::npos;
        },
        20000))
        << WalkTable(4) << agent->Output();
    // The hung adapter's rows as read before, unknown once it is found
    // silent; the others' as read.
    ASSERT_TRUE(WaitFor([&] { return agent->Output().find("adapter VYX1 does not answer: a request") != std::string::npos; },
                        20000))
        << agent->Output();
    std::string unknown = before.devices;
    for (const char* row : {".5.1.13.3", ".5.1.13.4"}) {
        const std::string was = Oid(row) + " = INTEGER: 3";
        ASSERT_NE(unknown.find(was), std::string::npos) << unknown;
        unknown.replace(unknown.find(was), was.size(), Oid(row) + " = INTEGER: 2");
    }
    EXPECT_EQ(WalkTable(5), unknown);
    const std::string adapters = WalkTable(3);
    EXPECT_NE(adapters.find(Oid(".3.1.6.1") + " = INTEGER: 3"), std::string::npos) << adapters;
    EXPECT_NE(adapters.find(Oid(".3.1.6.2") + " = INTEGER: 2"), std::string::npos) << adapters;
    EXPECT_NE(adapters.find(Oid(".3.1.6.3") + " = INTEGER: 3"), std::string::npos) << adapters;
    EXPECT_EQ(agent->Output().find("adapter VYX1 does not answer: it is opened again"), std::string::npos)
        << agent->Output();
    ASSERT_EQ(emu.ctl("hang 1 off"), "ok");
    StopAgent();
}

// A drive whose SMART read fails in the driver during a reload is not served
// as a drive without its warning: the reading ends there, the adapter is
// opened again and read whole, and the drive's warning is served again.
// The fault is put, in turn, on each SMART read of the reload (the error
// count of the first, third and last drive).
class SnmpAgentSmartFault : public SnmpAgentFaults, public ::testing::WithParamInterface<int> {};

TEST_P(SnmpAgentSmartFault, ADriveWhoseSmartReadFailsIsNeverServedWithoutItsWarning) {
    ASSERT_NO_FATAL_FAILURE(StartAll("", {}, "1"));
    // A SMART exception on drive 2:04:0: its row warns.
    ASSERT_EQ(emu.ctl("disk 0 smart 2 4 0 1").rfind("ok", 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return WalkTable(5).find("STRING: \"FAILURE PREDICTION\"") != std::string::npos; },
                        kServedAgainMs))
        << WalkTable(5) << agent->Output();
    const Tables before = Snapshot();
    // The next reload's k-th SMART error-count read fails with EIO.
    ASSERT_EQ(emu.ctl("fail scsi 67 errno EIO skip " + std::to_string(GetParam())), "ok");
    ASSERT_TRUE(AskForReload(0)) << agent->Output();
    // Served only whole: every walk a manager gets shows every drive, the
    // warning among them, whether read before, unknown or read again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServedAgainMs);
    bool fired = false;
    int answered = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const CommandResult walk = snmpd.Walk(Oid(".5"));
        // A walk that snmpd did not answer in time shows no table at all.
        if (walk.status == 0) {
            ++answered;
            EXPECT_EQ(Count(walk.output, Oid(".5.1.2.")), 6u) << walk.output;
            EXPECT_NE(walk.output.find("STRING: \"FAILURE PREDICTION\""), std::string::npos) << walk.output;
        }
        fired = fired || emu.ctl("faults") == "ok 0";
        if (fired && SameAs(before)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(fired) << agent->Output();
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(SameAs(before)) << WalkTable(5) << agent->Output();
    EXPECT_NE(agent->Output().find("RefreshDiskTable: adapter VYX0 does not answer: it is opened again once it answers\n"),
              std::string::npos)
        << agent->Output();
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(SmartReads, SnmpAgentSmartFault, ::testing::Values(0, 2, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Drive" + std::to_string(info.param + 1);
                         });

// A drive walk the adapter refuses part-way (a device status on the third
// drive's step) is no list of the adapter's drives: the rows read before
// stand, and the refusal is logged.
TEST_F(SnmpAgentFaults, ADriveWalkRefusedPartWayKeepsTheRowsReadBefore) {
    ASSERT_NO_FATAL_FAILURE(StartAll("", {}, "1"));
    const Tables before = Snapshot();
    ASSERT_EQ(Count(before.devices, Oid(".5.1.2.")), 6u);
    const size_t reloads = Reloads();
    ASSERT_EQ(emu.ctl("fail scsi 1 status 8 skip 2"), "ok");
    ASSERT_TRUE(AskForReload(0)) << agent->Output();
    EXPECT_TRUE(WaitFor(
        [&] {
            EXPECT_EQ(snmpd.Get(Oid(".2.0")).status, 0);
            return emu.ctl("faults") == "ok 0" && Reloads() > reloads;
        },
        kServedAgainMs))
        << agent->Output();
    EXPECT_EQ(WalkTable(5), before.devices);
    EXPECT_EQ(WalkTable(4), before.containers);
    EXPECT_EQ(WalkTable(6), before.links);
    EXPECT_EQ(WalkTable(3), before.adapters);
    EXPECT_NE(agent->Output().find("RefreshDiskTable: FsaGetStorageDeviceInfo failed: "), std::string::npos)
        << agent->Output();
    StopAgent();
}

// ---- the container walk of a reload --------------------------------------------------------

// One adapter, four volumes: 0 and 1 on the first disk, 2 and 3 on the
// second.
std::string FourVolumes() {
    std::string containers;
    for (int n = 0; n < 4; ++n)
        containers += std::string(n ? "," : "") + R"({"number":)" + std::to_string(n) +
                      R"(,"type":"volume","members":[{"disk":[0,)" + std::to_string(n / 2) + R"(,0],"size":268435456}]})";
    return R"({"adapters":[{"index":0,"disks":[{"bus":0,"target":0,"lun":0,"size":8589934592},)"
           R"({"bus":0,"target":1,"lun":0,"size":8589934592}],"containers":[)" +
           containers + "]}]}";
}

// The container numbers a walk of the container table shows, in its order.
std::vector<int> ContainerNumbers(const std::string& walk) {
    std::vector<int> out;
    std::istringstream in(walk);
    const std::string column = Oid(".4.1.3.");
    for (std::string line; std::getline(in, line);) {
        const size_t at = line.find(column), value = line.find(" = INTEGER: ");
        if (at != std::string::npos && value != std::string::npos) out.push_back(std::stoi(line.substr(value + 12)));
    }
    return out;
}

// A reload's walk of the adapter's containers met by what another client
// does, or by a failure with nothing moved. A container deleted by another
// client in the middle of the walk (an age moved and the event queued: the
// walk's evidence) leaves the table as the adapter holds it after the
// delete, and no failure is logged; a container read that fails with a
// failure a change could cause, while nothing moved, is the adapter's own:
// logged once, with the rows read before standing.
struct ContainerWalkRow {
    const char* name;
    const char* fault;          // set once the agent serves the adapter
    const char* happened;       // what the emulator's log shows once it came
    std::vector<int> numbers;   // the container numbers the table shows after the reload
    const char* logged;         // the failure logged for the walk ("" none)
};
void PrintTo(const ContainerWalkRow& r, std::ostream* os) { *os << r.name; }

class SnmpAgentContainerWalk : public SnmpAgentFaults, public ::testing::WithParamInterface<ContainerWalkRow> {};

TEST_P(SnmpAgentContainerWalk, FollowsTheAdapterOrKeepsTheRowsReadBefore) {
    const ContainerWalkRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAll(FourVolumes(), {}, "1"));
    const Tables before = Snapshot();
    ASSERT_EQ(ContainerNumbers(before.containers), (std::vector<int>{0, 1, 2, 3})) << before.containers;
    const size_t reloads = Reloads();
    const size_t logFrom = emu.log().size();
    ASSERT_EQ(emu.ctl(row.fault), "ok");
    ASSERT_TRUE(AskForReload(0)) << agent->Output();
    // The reload comes with the next request; what a change raised gives
    // its trap and a reload of its own after it.
    ASSERT_TRUE(WaitFor(
        [&] {
            EXPECT_EQ(snmpd.Get(Oid(".2.0")).status, 0);
            return emu.ctl("faults") == "ok 0" && Reloads() > reloads;
        },
        kServedAgainMs))
        << agent->Output();
    EXPECT_NE(emu.log().find(row.happened, logFrom), std::string::npos) << emu.log().substr(logFrom);
    ASSERT_TRUE(WaitFor([&] { return ContainerNumbers(WalkTable(4)) == row.numbers; }, kServedAgainMs))
        << WalkTable(4) << agent->Output();
    const std::string log = agent->Output();
    if (*row.logged != '\0') {
        EXPECT_EQ(Count(log, row.logged), 1u) << log;
        // Nothing the walk read reached the tables.
        EXPECT_TRUE(SameAs(before)) << WalkTable(4);
    } else {
        EXPECT_EQ(log.find("RefreshContainerTable: FsaGetContainerInfo failed: "), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("RefreshContainerTable: adapter VYX0 kept changing: walk ended"), std::string::npos) << log;
    StopAgent();
}

const ContainerWalkRow kContainerWalkRows[] = {
    // Before the walk reads the second container's description: the third
    // is gone when the walk comes to it.
    {"AContainerDeletedAheadOfTheWalk", "fail ct 178 skip 1 meanwhile container 0 delete 2",
     "meanwhile: container 0 delete 2: ok", {0, 1, 3}, ""},
    // Between the second container's description and its first partition
    // read: what it was read by names another container's record, or none.
    {"AContainerDeletedWhileItIsRead", "fail ct 3 skip 2 meanwhile container 0 delete 1",
     "meanwhile: container 0 delete 1: ok", {0, 2, 3}, ""},
    // The second container's first partition read refused.
    {"AReadFailedWithNothingMoved", "fail ct 3 status 70 skip 2", "SENDFIB fib 500 ct 3", {0, 1, 2, 3},
     "RefreshContainerTable: FsaGetContainerInfo failed: 39 (adapter VYX0)\n"},
};

INSTANTIATE_TEST_SUITE_P(Rows, SnmpAgentContainerWalk, ::testing::ValuesIn(kContainerWalkRows),
                         [](const ::testing::TestParamInfo<ContainerWalkRow>& info) { return std::string(info.param.name); });
