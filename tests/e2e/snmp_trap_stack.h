// The emulator, snmptrapd, net-snmp's snmpd sending its traps there, and
// vyxsnmpd attached to snmpd: the whole path an adapter event takes to the
// trap sink.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "emulator_fixture.h"
#include "snmp_harness.h"

namespace snmptest {

struct TrapStack {
    // Starts everything; succeeds once the agent's start-up trap (24) has
    // reached the sink.
    ::testing::AssertionResult Start(const std::string& config = "") {
        if (!emu.start(config)) return ::testing::AssertionFailure() << emu.lastError();
        if (!trapd.Start()) return ::testing::AssertionFailure() << Slurp(dir.path() + "/snmptrapd.out");
        snmpd = std::make_unique<Snmpd>(dir, trapd.port());
        if (!snmpd->Start()) return ::testing::AssertionFailure() << Slurp(dir.path() + "/snmpd.out");
        WriteAgentFilesAt(emu.root(), snmpd->smuxPort());
        agent = std::make_unique<Agent>(dir, emu.root());
        agent->Start();
        if (trapd.WaitTrap(24, 20000).empty()) return ::testing::AssertionFailure() << agent->Output();
        return ::testing::AssertionSuccess();
    }
    // SIGTERM to the agent; its exit status.
    std::optional<int> Stop() {
        agent->proc().Signal(SIGTERM);
        return agent->proc().WaitExit(20000);
    }
    TempDir dir;
    EmulatorFixture emu;
    Snmptrapd trapd{dir};
    std::unique_ptr<Snmpd> snmpd;
    std::unique_ptr<Agent> agent;
};

}  // namespace snmptest
