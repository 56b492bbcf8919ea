// The fixture of the subagent's end-to-end tests at its edges and through
// faults: the emulator, net-snmp's snmpd and vyxsnmpd under the emulator's
// root, with helpers to walk the tables and to ask for a reload.
#ifndef TESTS_E2E_SNMP_AGENT_FIXTURE_H
#define TESTS_E2E_SNMP_AGENT_FIXTURE_H

#include <memory>

#include "emulator_fixture.h"
#include "snmp_harness.h"

namespace snmptest {

inline std::string Oid(const std::string& tail) { return std::string(kBase) + tail; }

// count adapters, each with two disks and a volume on the first.
inline std::string Adapters(int count) {
    std::string json = R"({"adapters":[)";
    for (int i = 0; i < count; ++i) {
        if (i) json += ",";
        json += R"({"index":)" + std::to_string(i) +
                R"(,"disks":[{"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592}],
                   "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":268435456}]}]})";
    }
    return json + "]}";
}

inline std::string ThreeAdapters() { return Adapters(3); }

// The lines of a walk whose instance (the last number of the name) is at
// most last: the rows of the first adapters, which come first.
inline std::string RowsUpTo(const std::string& walk, int last) {
    std::string out;
    size_t at = 0;
    while (at < walk.size()) {
        size_t end = walk.find('\n', at);
        end = end == std::string::npos ? walk.size() : end + 1;
        const std::string line = walk.substr(at, end - at);
        const size_t eq = line.find(" = ");
        const size_t dot = line.rfind('.', eq);
        if (eq != std::string::npos && dot != std::string::npos && std::stoi(line.substr(dot + 1, eq - dot - 1)) <= last)
            out += line;
        at = end;
    }
    return out;
}

// The walk with the values of one status column (its OID with a trailing
// dot) set to unknown (2) in the rows after last: the rows of an adapter
// that cannot be read, as they stand.
inline std::string UnknownAfter(const std::string& walk, const std::string& column, int last) {
    std::string out;
    size_t at = 0;
    while (at < walk.size()) {
        size_t end = walk.find('\n', at);
        end = end == std::string::npos ? walk.size() : end + 1;
        std::string line = walk.substr(at, end - at);
        const size_t name = line.find(column);
        const size_t eq = line.find(" = ");
        if (name != std::string::npos && eq != std::string::npos &&
            std::stoi(line.substr(name + column.size(), eq - name - column.size())) > last)
            line = line.substr(0, eq) + " = INTEGER: 2\n";
        out += line;
        at = end;
    }
    return out;
}

class SnmpAgentEdges : public ::testing::Test {
protected:
    // The emulator, snmpd, and the agent's files (its peer entry with
    // password) under the emulator's root; the agent is not started.
    void Prepare(const std::string& config, const std::string& password = kPassword) {
        ASSERT_TRUE(emu.start(config, keepState)) << emu.lastError();
        ASSERT_TRUE(snmpd.Start()) << Slurp(dir.path() + "/snmpd.out");
        WriteAgentFilesAt(emu.root(), snmpd.smuxPort(), password);
        mkdir((emu.root() + "/tmp").c_str(), 0755);
        agent = std::make_unique<Agent>(dir, emu.root());
    }
    // Everything prepared, faults given to the emulator and the agent
    // started; returns once the agent serves adapters adapters and its
    // start-up is complete.
    // replyTimeoutMs: the agent's reply time-out for the adapters (0: its own).
    void StartAll(const std::string& config, const std::vector<std::string>& faults, const std::string& adapters,
                  unsigned replyTimeoutMs = 0) {
        ASSERT_NO_FATAL_FAILURE(Prepare(config));
        for (const std::string& f : faults) ASSERT_EQ(emu.ctl(f), "ok") << f;
        if (replyTimeoutMs != 0)
            agent->StartWithReplyTimeout(replyTimeoutMs);
        else
            agent->Start();
        ASSERT_TRUE(WaitFor(
            [&] { return snmpd.Get(Oid(".2.0")).output.find("INTEGER: " + adapters) != std::string::npos; }, 20000))
            << agent->Output();
        // The adapters are opened and read by then, or their first opens
        // failed.
        ASSERT_TRUE(WaitFor([&] { return agent->Output().find("aps_initialize: complete") != std::string::npos; },
                            20000))
            << agent->Output();
    }
    void StopAgent() {
        agent->proc().Signal(SIGTERM);
        EXPECT_EQ(agent->proc().WaitExit(20000), std::optional<int>(0)) << agent->Output();
    }
    // The walk of one table.
    std::string WalkTable(int table) { return snmpd.Walk(Oid("." + std::to_string(table))).output; }
    // Raises a container event on the adapter and waits until its trap is
    // out: the next request reloads the tables. False when it is not.
    bool AskForReload(int adapter) {
        const size_t sent = Count(agent->Output(), "Trap 3 sent successfully.\n");
        return emu.ctl("aif " + std::to_string(adapter) + " 700 1 0 4 0").rfind("ok", 0) == 0 &&
               WaitFor([&] { return Count(agent->Output(), "Trap 3 sent successfully.\n") > sent; }, 10000);
    }
    size_t Reloads() { return Count(agent->Output(), "checkRebuildMIB: main tables reloaded\n"); }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    // The emulator keeps a state file, so that it can be started again as
    // it was.
    bool keepState = false;
    TempDir dir;
    EmulatorFixture emu;
    Snmpd snmpd{dir};
    std::unique_ptr<Agent> agent;
};

}  // namespace snmptest

#endif
