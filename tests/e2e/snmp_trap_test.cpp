// Adapter events and a failed rebuild raised in the emulator reach
// snmptrapd, through vyxsnmpd and net-snmp's snmpd, as the traps they map
// to, with their bindings; container events make the next walk show the
// change; traps and walks at once do not block each other.
#include <memory>

#include "snmp_trap_stack.h"

using namespace snmptest;

namespace {

std::string Oid(const std::string& tail) { return std::string(kBase) + tail; }

// The bindings of a trap as snmptrapd logs them, after the trap identifier.
std::string Bind(int which, const std::string& typeAndValue) {
    return std::string(".") + kBase + ".9000." + std::to_string(which) + " = " + typeAndValue;
}
std::string Adapter() { return Bind(1, "STRING: \"VYX0\""); }
std::string Int(int which, int v) { return Bind(which, "INTEGER: " + std::to_string(v)); }

// The trap line's bindings: between the trap identifier and the enterprise.
std::string BindingsOf(const std::string& line) {
    size_t at = line.find(".1.3.6.1.6.3.1.1.4.1.0 = OID: ");
    if (at == std::string::npos) return "";
    size_t from = line.find('\t', at);
    size_t to = line.find("\t.1.3.6.1.6.3.1.1.4.3.0 = ");
    if (from == std::string::npos || (to != std::string::npos && from >= to)) return "";
    return line.substr(from + 1, to == std::string::npos ? std::string::npos : to - from - 1);
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "\t") + p;
    return out;
}

// An event notification of adapter 0: notify code and its words.
std::string Notify(const std::string& codeAndWords) { return "aif 0 700 1 0 " + codeAndWords; }

constexpr int kTrapWaitMs = 10000;

// The trap path, with a column of the walk as its values.
struct Stack : TrapStack {
    std::vector<std::string> Column(const std::string& column) {
        CommandResult walk = snmpd->Walk(Oid(column));
        std::vector<std::string> out;
        std::istringstream in(walk.output);
        std::string line;
        while (std::getline(in, line)) {
            size_t at = line.find(" = ");
            if (at != std::string::npos && line.find("No more variables") == std::string::npos)
                out.push_back(line.substr(line.find(": ", at) + 2));
        }
        return out;
    }
};

}  // namespace

TEST(SnmpTrapsEndToEnd, EveryEventKindReachesTheTrapSink) {
    Stack st;
    ASSERT_TRUE(st.Start());
    EmulatorFixture& emu = st.emu;
    Snmptrapd& trapd = st.trapd;
    Agent& agent = *st.agent;
    EXPECT_EQ(BindingsOf(trapd.WaitTrap(24, 0)), "");

    struct Row {
        const char* what;
        std::vector<std::string> commands;
        int trap;
        std::vector<std::string> bindings;
    } rows[] = {
        // Drives: bus 1 target 0 (internal id 128); bus 2 target 4 (260).
        {"disk failure", {Notify("5 128")}, 22, {Adapter(), Int(3, 1), Int(4, 0), Int(5, 0)}},
        {"SMART trip, threshold exceeded", {Notify("13 0 260 21")}, 38, {Adapter(), Int(3, 2), Int(4, 4), Int(5, 0)}},
        {"SMART warning, degraded", {Notify("13 0 128 25")}, 42, {Adapter(), Int(3, 1), Int(4, 0), Int(5, 0)}},
        {"enclosure fan failure", {Notify("13 7 2 1")}, 27, {Adapter(), Int(6, 7), Int(7, 2)}},
        {"enclosure temperature", {Notify("13 7 0 4")}, 30, {Adapter(), Int(6, 7), Int(7, 0)}},
        // Battery: current and prior raw states (0 dead, 1 low, 2 good, 3
        // reconditioning).
        {"battery dead", {Notify("14 0 0 1")}, 31, {Adapter()}},
        {"battery low, improving", {Notify("14 0 1 0")}, 32, {Adapter()}},
        {"battery low, degrading", {Notify("14 0 1 2")}, 33, {Adapter()}},
        {"battery good", {Notify("14 0 2 0")}, 34, {Adapter()}},
        {"battery reconditioning needed", {Notify("18")}, 25, {Adapter()}},
        {"container created", {Notify("15 1")}, 36, {Adapter(), Int(2, 1)}},
        {"container deleted", {Notify("16 2")}, 37, {Adapter(), Int(2, 2)}},
        {"container changed", {Notify("4 0")}, 3, {Adapter(), Int(2, 0)}},
        {"file system changed", {Notify("8 1")}, 4, {Adapter(), Int(2, 1)}},
        {"failover changed", {Notify("11 1")}, 2, {Adapter(), Int(2, 1)}},
        {"mirror drive failure", {Notify("7 1 12")}, 13, {Adapter(), Int(2, 1)}},
        {"RAID-5 rebuild started", {Notify("7 2 16")}, 14, {Adapter(), Int(2, 2)}},
        {"RAID-5 rebuild done", {Notify("12 2")}, 21, {Adapter(), Int(2, 2)}},
        {"adapter paused", {Notify("9")}, 35, {Adapter()}},
        {"adapter resumed", {Notify("10")}, 23, {Adapter()}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        for (const std::string& c : r.commands) ASSERT_EQ(emu.ctl(c).rfind("ok", 0), 0u) << c;
        std::string line = trapd.WaitTrap(r.trap, kTrapWaitMs);
        ASSERT_NE(line, "") << agent.Output();
        EXPECT_EQ(BindingsOf(line), Join(r.bindings));
        // The enterprise is the agent's identity.
        EXPECT_NE(line.find(".1.3.6.1.6.3.1.1.4.3.0 = OID: ." + std::string(kBase)), std::string::npos) << line;
    }

    // Events that map to nothing send nothing: an unhandled container event
    // (sub-code 7) and a reconditioning battery. Counted while no job runs:
    // a job's end and its leaving the list announce changes of its
    // container, with traps of their own.
    size_t before = trapd.Traps().size();
    ASSERT_EQ(emu.ctl(Notify("7 1 10")).rfind("ok", 0), 0u);
    ASSERT_EQ(emu.ctl(Notify("14 0 3 0")).rfind("ok", 0), 0u);
    ASSERT_EQ(emu.ctl(Notify("5 0")).rfind("ok", 0), 0u);  // a marker that does map
    ASSERT_NE(trapd.WaitTrap(22, kTrapWaitMs, 1), "");
    {
        const std::vector<std::string> traps = trapd.Traps();
        std::string after;
        for (size_t i = before; i < traps.size(); ++i) after += traps[i] + "\n";
        EXPECT_EQ(traps.size(), before + 1) << "the traps after the last row's:\n" << after;
    }

    // A failed RAID-5 rebuild: the task trap with the task's container. The
    // job's start and its end each change container 2 (trap 3), the end's
    // change announced after the failure's report, so its trap may come
    // after the task trap.
    std::string started = emu.ctl("job 0 start 106 container 2 total 100 hold");
    ASSERT_EQ(started.rfind("ok ", 0), 0u) << started;
    std::string line = trapd.WaitTrap(3, kTrapWaitMs, 1);
    ASSERT_NE(line, "") << agent.Output();
    EXPECT_EQ(BindingsOf(line), Join({Adapter(), Int(2, 2)}));
    ASSERT_EQ(emu.ctl("job 0 fail " + started.substr(3)).rfind("ok", 0), 0u);
    line = trapd.WaitTrap(11, kTrapWaitMs);
    ASSERT_NE(line, "") << agent.Output();
    EXPECT_EQ(BindingsOf(line), Join({Adapter(), Int(2, 2)}));
    line = trapd.WaitTrap(3, kTrapWaitMs, 2);
    ASSERT_NE(line, "") << agent.Output();
    EXPECT_EQ(BindingsOf(line), Join({Adapter(), Int(2, 2)}));

    std::string log = agent.Output();
    EXPECT_NE(log.find("processTraps: subevent not handled: 7\n"), std::string::npos);
    EXPECT_NE(log.find("processTaskTraps: subevent FSA_TF_CTR_R5REBUILD/FSA_TF_CTR_MREBUILD\n"), std::string::npos);

    agent.proc().Signal(SIGTERM);
    EXPECT_EQ(agent.proc().WaitExit(20000), std::optional<int>(0)) << agent.Output();
}

// Container events mark the MIB for a rebuild: the next walk reads the
// adapter again. Events between two requests cost one reload.
TEST(SnmpTrapsEndToEnd, ContainerEventsRebuildTheMib) {
    Stack st;
    ASSERT_TRUE(st.Start());
    EXPECT_EQ(st.Column(".4.1.3"), (std::vector<std::string>{"0", "1", "2"}));

    EXPECT_EQ(st.Column(".4.1.7"), (std::vector<std::string>{"\"Valid\"", "\"Valid\"", "\"Valid\""}));

    // The adapter forgets container 2 (its partitions stay: the library
    // shows it unconfigured) and announces the delete.
    ASSERT_EQ(st.emu.ctl("container 0 forget 2"), "ok");
    ASSERT_EQ(st.emu.ctl(Notify("16 2")).rfind("ok", 0), 0u);
    ASSERT_NE(st.trapd.WaitTrap(37, kTrapWaitMs), "");
    EXPECT_EQ(st.Column(".4.1.7"), (std::vector<std::string>{"\"Valid\"", "\"Valid\"", "\"Not Available\""}));
    EXPECT_EQ(st.Column(".2.0"), (std::vector<std::string>{"1"}));

    // Several events before the next request: one reload.
    ASSERT_EQ(st.emu.ctl("container 0 restore 2"), "ok");
    for (int i = 0; i < 5; ++i) ASSERT_EQ(st.emu.ctl(Notify("15 2")).rfind("ok", 0), 0u);
    ASSERT_NE(st.trapd.WaitTrap(36, kTrapWaitMs), "");
    ASSERT_TRUE(WaitFor([&] { return st.agent->Output().find("Trap 36 sent") != std::string::npos; }, kTrapWaitMs));
    // Let the rest of the events arrive before counting reloads.
    ASSERT_EQ(st.emu.ctl(Notify("4 0")).rfind("ok", 0), 0u);
    ASSERT_NE(st.trapd.WaitTrap(3, kTrapWaitMs), "");
    auto reloads = [&] {
        std::string log = st.agent->Output();
        size_t n = 0;
        for (size_t at = log.find("checkRebuildMIB: main tables reloaded"); at != std::string::npos;
             at = log.find("checkRebuildMIB: main tables reloaded", at + 1))
            ++n;
        return n;
    };
    size_t before = reloads();
    EXPECT_EQ(st.Column(".4.1.7"), (std::vector<std::string>{"\"Valid\"", "\"Valid\"", "\"Valid\""}));
    EXPECT_EQ(reloads(), before + 1);
    // A battery event changes nothing in the tables: no reload.
    ASSERT_EQ(st.emu.ctl(Notify("14 0 2 0")).rfind("ok", 0), 0u);
    ASSERT_NE(st.trapd.WaitTrap(34, kTrapWaitMs), "");
    EXPECT_EQ(st.Column(".4.1.3"), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(reloads(), before + 1);
    EXPECT_EQ(st.Stop(), std::optional<int>(0));
}

// Events mapped on the adapter's event thread while the main thread answers
// walks (each get may reload the tables): neither waits for the other for
// good, and every event gives its trap.
TEST(SnmpTrapsEndToEnd, TrapsDuringWalksDoNotBlock) {
    Stack st;
    ASSERT_TRUE(st.Start());
    constexpr int kEvents = 45;
    int mapped = 0;
    std::thread raiser([&] {
        for (int i = 0; i < kEvents; ++i) {
            // Drive failures of different drives (so none is a duplicate),
            // container changes (a rebuild each), and changes of a container
            // beyond the accessible ones, whose range check reads the
            // container on the event thread (and drops the event).
            switch (i % 3) {
            case 0: st.emu.ctl(Notify("5 " + std::to_string(i))); ++mapped; break;
            case 1: st.emu.ctl(Notify("4 " + std::to_string(i % 24))); ++mapped; break;
            default: st.emu.ctl(Notify("4 " + std::to_string(40 + i))); break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    int walks = 0;
    // At least two walks while the events run; a loaded machine may need
    // longer than the three seconds for them.
    auto end = Clock::now() + std::chrono::seconds(3);
    const auto limit = Clock::now() + std::chrono::seconds(60);
    while ((Clock::now() < end || walks < 2) && Clock::now() < limit) {
        CommandResult walk = st.snmpd->Walk(kBase);
        EXPECT_EQ(walk.status, 0) << walk.output;
        EXPECT_NE(walk.output.find(Oid(".6.1.8.")), std::string::npos) << walk.output;
        ++walks;
    }
    raiser.join();
    EXPECT_GT(walks, 1);
    auto count = [&] {
        size_t n = 0;
        for (const std::string& t : st.trapd.Traps())
            if (t.find(std::string(kBase) + ".0.22\t") != std::string::npos ||
                t.find(std::string(kBase) + ".0.3\t") != std::string::npos)
                ++n;
        return n;
    };
    EXPECT_TRUE(WaitFor([&] { return count() == static_cast<size_t>(mapped); }, kTrapWaitMs)) << count();
    EXPECT_NE(st.agent->Output().find("processTraps: out of range container event dropped(1)\n"), std::string::npos);
    EXPECT_EQ(st.Stop(), std::optional<int>(0));
}
