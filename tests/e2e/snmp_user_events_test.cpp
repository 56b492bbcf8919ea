// What an administrator does with vyxcli, and faults the emulator injects,
// reach snmptrapd through vyxsnmpd as their traps, and the next walk shows
// the change.
#include <cstdio>
#include <memory>

#include "snmp_trap_stack.h"

using namespace snmptest;

namespace {

constexpr int kTrapWaitMs = 10000;

std::string Oid(const std::string& tail) { return std::string(kBase) + tail; }

struct Stack : TrapStack {
    std::string Walk(const std::string& tail) { return snmpd->Walk(Oid(tail)).output; }
    std::string Cli(const std::string& commands) {
        return Run("env VYX_ROOT='" + emu.root() + "' " + VYXCLI_BIN + " open vyx0 : " + commands + " : close").output;
    }
};

}  // namespace

// The container's delete is announced as a delete (trap 37), whether the
// adapter announces it (a configured container) or the library does (a
// container the adapter no longer describes, made of partitions only,
// announced to every client of the adapter through the adapter); a new
// container as an add (trap 36). Each trap follows the command's end
// (none of its kind came before), within kTrapWaitMs: the adapter's event
// is what gives it, nothing else would. The next walk shows the change.
TEST(SnmpUserEvents, CreatingAndDeletingContainersWithVyxcli) {
    Stack st;
    // An adapter of firmware 3 (the library deletes a container by its
    // unique id and may delete partitions the adapter no longer describes).
    ASSERT_TRUE(st.Start(R"({"adapters":[{"index":0,"firmwareRevision":{"external":"0x03000300","build":3172}}]})"));
    ASSERT_NE(st.Walk(".4.1.3").find(".4.1.3.3 = INTEGER: 2"), std::string::npos);
    auto traps = [&](int trap) {
        size_t n = 0;
        const std::string id = std::string(kBase) + ".0." + std::to_string(trap) + "\t";
        for (const std::string& t : st.trapd.Traps()) n += t.find(id) != std::string::npos;
        return n;
    };
    // The trap's container binding, and how long after the command it came.
    auto expectTrap = [&](int trap, size_t seen, int container, const std::string& out) {
        const auto end = Clock::now();
        std::string line = st.trapd.WaitTrap(trap, kTrapWaitMs, seen);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - end).count();
        ASSERT_NE(line, "") << "no trap " << trap << " within " << kTrapWaitMs << " ms\n"
                            << out << st.agent->Output();
        EXPECT_NE(line.find(Oid(".9000.2") + " = INTEGER: " + std::to_string(container)), std::string::npos) << line;
        std::printf("trap %d came %lld ms after the command ended\n", trap, static_cast<long long>(ms));
    };
    // No trap of the kind before its command ran: the trap follows it.
    auto expectNoTrapYet = [&](int trap, size_t seen) { ASSERT_EQ(traps(trap), seen) << "trap " << trap; };

    ASSERT_NO_FATAL_FAILURE(expectNoTrapYet(37, 0));
    std::string out = st.Cli("container delete 2");
    ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    expectTrap(37, 0, 2, out);
    std::string walk = st.Walk(".4.1.3");
    EXPECT_EQ(walk.find("INTEGER: 2"), std::string::npos) << walk;
    EXPECT_NE(walk.find(".4.1.3.2 = INTEGER: 1"), std::string::npos) << walk;

    // The new container takes the lowest free number.
    ASSERT_NO_FATAL_FAILURE(expectNoTrapYet(36, 0));
    out = st.Cli("container create volume \"((0,1),100M)\"");
    ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    expectTrap(36, 0, 2, out);
    EXPECT_NE(st.Walk(".4.1.3").find(".4.1.3.3 = INTEGER: 2"), std::string::npos);

    // The adapter forgets container 1: vyxcli deletes what is left of it.
    ASSERT_EQ(st.emu.ctl("container 0 forget 1"), "ok");
    ASSERT_NO_FATAL_FAILURE(expectNoTrapYet(37, 1));
    out = st.Cli("container delete 1");
    ASSERT_EQ(out.find("Command Error"), std::string::npos) << out;
    expectTrap(37, 1, 1, out);
    walk = st.Walk(".4.1.3");
    EXPECT_EQ(walk.find(" = INTEGER: 1\n"), std::string::npos) << walk;
    // One announcement each: no trap 3 or second trap 37 for them.
    EXPECT_EQ(traps(37), 2u);
    EXPECT_EQ(traps(36), 1u);
    EXPECT_EQ(traps(3), 0u);
    st.agent->proc().Signal(SIGTERM);
    EXPECT_EQ(st.agent->proc().WaitExit(20000), std::optional<int>(0));
}

TEST(SnmpUserEvents, DiskFaultsAndBattery) {
    Stack st;
    ASSERT_TRUE(st.Start());
    // A SMART exception on drive 2:04:0: the trap, then the device row warns.
    ASSERT_EQ(st.emu.ctl("disk 0 smart 2 4 0 1").rfind("ok", 0), 0u);
    std::string line = st.trapd.WaitTrap(39, kTrapWaitMs);
    ASSERT_NE(line, "") << st.agent->Output();
    EXPECT_NE(line.find(Oid(".9000.3") + " = INTEGER: 2"), std::string::npos) << line;
    EXPECT_NE(line.find(Oid(".9000.4") + " = INTEGER: 4"), std::string::npos) << line;
    std::string devices = st.Walk(".5.1");
    EXPECT_NE(devices.find("STRING: \"FAILURE PREDICTION\""), std::string::npos) << devices;
    EXPECT_NE(devices.find(" = INTEGER: 4\n"), std::string::npos);

    // A failing drive: the drive trap with its address.
    ASSERT_EQ(st.emu.ctl("disk 0 fail 1 0 0").rfind("ok", 0), 0u);
    line = st.trapd.WaitTrap(22, kTrapWaitMs);
    ASSERT_NE(line, "") << st.agent->Output();
    EXPECT_NE(line.find(Oid(".9000.3") + " = INTEGER: 1"), std::string::npos) << line;

    // The battery runs low from good: "low, degrading" (33); it recovers:
    // "good" (34).
    ASSERT_EQ(st.emu.ctl("battery 0 low").rfind("ok", 0), 0u);
    ASSERT_NE(st.trapd.WaitTrap(33, kTrapWaitMs), "") << st.agent->Output();
    ASSERT_EQ(st.emu.ctl("battery 0 normal").rfind("ok", 0), 0u);
    ASSERT_NE(st.trapd.WaitTrap(34, kTrapWaitMs), "") << st.agent->Output();
    for (int trap : {31, 32}) EXPECT_EQ(st.trapd.WaitTrap(trap, 0), "") << trap;
    st.agent->proc().Signal(SIGTERM);
    EXPECT_EQ(st.agent->proc().WaitExit(20000), std::optional<int>(0));
}

TEST(SnmpUserEvents, FailedRebuildAfterAMemberFails) {
    Stack st;
    ASSERT_TRUE(st.Start());
    std::string failed = st.emu.ctl("member 0 fail 1");
    ASSERT_EQ(failed.rfind("ok", 0), 0u) << failed;
    if (failed.find("rebuild ") != std::string::npos) {
        std::string id = failed.substr(failed.find("rebuild ") + 8);
        ASSERT_EQ(st.emu.ctl("job 0 fail " + id).rfind("ok", 0), 0u);
        std::string line = st.trapd.WaitTrap(11, kTrapWaitMs);
        ASSERT_NE(line, "") << st.agent->Output();
        EXPECT_NE(line.find(Oid(".9000.2") + " = INTEGER: 1"), std::string::npos) << line;
    }
    st.agent->proc().Signal(SIGTERM);
    EXPECT_EQ(st.agent->proc().WaitExit(20000), std::optional<int>(0));
}
