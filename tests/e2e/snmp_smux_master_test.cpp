// vyxsnmpd against a scripted SMUX master: what snmpd cannot show, such as
// several bindings in one request, a refused registration, a close from the
// master and malformed PDUs.
#include "emulator_fixture.h"
#include "snmp_harness.h"

using namespace snmptest;
using smux::Pdu;

namespace {

class ScriptedSmux : public ::testing::Test {
protected:
    void SetUp() override {
        WriteAgentFiles(dir, master.port());
        agent.Start();
        ASSERT_TRUE(master.Handshake(10000)) << agent.Output();
    }
    // A get of the adapter count on the current connection is answered.
    ::testing::AssertionResult Answers(long id) {
        if (!master.Send(Request(smux::kTagGet, id, {BaseOid({2, 0})})))
            return ::testing::AssertionFailure() << "send failed";
        auto rsp = master.Read(5000);
        if (!rsp) return ::testing::AssertionFailure() << "no answer\n" << agent.Output();
        if (rsp->tag != smux::kTagGetResponse || rsp->requestId != id || rsp->errorStatus != 0 ||
            rsp->varbinds.size() != 1 || !(rsp->varbinds[0].value == smux::Value::Integer(0)))
            return ::testing::AssertionFailure() << "wrong answer";
        return ::testing::AssertionSuccess();
    }
    TempDir dir;
    ScriptedMaster master;
    Agent agent{dir};
};

}  // namespace

TEST_F(ScriptedSmux, OpensAndRegistersWithItsPeerEntry) {
    EXPECT_EQ(master.open.version, 0);
    EXPECT_EQ(master.open.identity, BaseOid());
    EXPECT_EQ(master.open.description, "SMUX NEWD daemon");
    EXPECT_EQ(master.open.password, kPassword);
    EXPECT_EQ(master.rreq.subtree, BaseOid());
    EXPECT_EQ(master.rreq.priority, -1);
    EXPECT_EQ(master.rreq.operation, 2);
    // The agent-up trap: enterprise-specific 24 with the peer identity.
    ASSERT_TRUE(Answers(1));
    ASSERT_EQ(master.traps.size(), 1u);
    EXPECT_EQ(master.traps[0].generic, 6);
    EXPECT_EQ(master.traps[0].specific, 24);
    EXPECT_EQ(master.traps[0].enterprise, BaseOid());
    EXPECT_EQ(master.traps[0].agentAddr, std::string("\x7f\0\0\x01", 4));
    EXPECT_TRUE(master.traps[0].varbinds.empty());
}

TEST_F(ScriptedSmux, SeveralBindingsFirstFailureSetsTheStatus) {
    ASSERT_TRUE(master.Send(Request(smux::kTagGet, 42, {BaseOid({2}), BaseOid({1, 0}), BaseOid({9, 9}), BaseOid({2, 0})})));
    auto rsp = master.Read(5000);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->tag, smux::kTagGetResponse);
    EXPECT_EQ(rsp->requestId, 42);
    EXPECT_EQ(rsp->errorStatus, 2);  // noSuchName, from the first binding
    EXPECT_EQ(rsp->errorIndex, 1);
    ASSERT_EQ(rsp->varbinds.size(), 4u);
    EXPECT_EQ(rsp->varbinds[0].name, BaseOid({2}));
    EXPECT_EQ(rsp->varbinds[0].value, smux::Value::Null());
    EXPECT_EQ(rsp->varbinds[1].value, smux::Value::Octets("VYX SNMP Version: 1.0-0 (Build #5263)"));
    EXPECT_EQ(rsp->varbinds[2].value, smux::Value::Null());
    EXPECT_EQ(rsp->varbinds[3].value, smux::Value::Integer(0));

    ASSERT_TRUE(master.Send(Request(smux::kTagGetNext, 43, {{1, 3, 6, 1, 4, 1, 32473}, BaseOid({1, 0}), BaseOid({2, 0})})));
    rsp = master.Read(5000);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->errorStatus, 2);  // the third runs past the end
    EXPECT_EQ(rsp->errorIndex, 3);
    EXPECT_EQ(rsp->varbinds[0].name, BaseOid({1, 0}));
    EXPECT_EQ(rsp->varbinds[1].name, BaseOid({2, 0}));
    EXPECT_EQ(rsp->varbinds[2].name, BaseOid({2, 0}));

    // A set is refused whatever it names (an object, a wrong type, no
    // object at all): notWritable for the first binding, every binding left
    // as it came. The rollback that follows is taken without an answer, and
    // nothing changed.
    const std::vector<std::vector<smux::VarBind>> sets = {
        {{BaseOid({2, 0}), smux::Value::Integer(5)}, {BaseOid({1, 0}), smux::Value::Octets("HACKED")}},
        {{BaseOid({1, 0}), smux::Value::Integer(7)}},
        {{BaseOid({9, 9}), smux::Value::Unsigned(smux::kAsnGauge, 1)}},
    };
    long setId = 44;
    for (const auto& bindings : sets) {
        Pdu set = Request(smux::kTagSet, ++setId, {});
        set.varbinds = bindings;
        ASSERT_TRUE(master.Send(set));
        rsp = master.Read(5000);
        ASSERT_TRUE(rsp);
        EXPECT_EQ(rsp->tag, smux::kTagGetResponse);
        EXPECT_EQ(rsp->requestId, setId);
        EXPECT_EQ(rsp->errorStatus, 17);  // notWritable
        EXPECT_EQ(rsp->errorIndex, 1);
        EXPECT_EQ(rsp->varbinds, bindings);
        Pdu rollback;
        rollback.tag = smux::kTagSOut;
        rollback.code = 1;
        ASSERT_TRUE(master.Send(rollback));
    }
    EXPECT_TRUE(Answers(++setId));  // the adapter count still 0
    ASSERT_TRUE(master.Send(Request(smux::kTagGet, ++setId, {BaseOid({1, 0})})));
    rsp = master.Read(5000);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->varbinds[0].value, smux::Value::Octets("VYX SNMP Version: 1.0-0 (Build #5263)"));
}

TEST_F(ScriptedSmux, SigtermWithdrawsClosesAndExitsZero) {
    ASSERT_TRUE(Answers(1));
    agent.proc().Signal(SIGTERM);
    auto withdraw = master.Read(5000);
    ASSERT_TRUE(withdraw);
    EXPECT_EQ(withdraw->tag, smux::kTagRReq);
    EXPECT_EQ(withdraw->subtree, BaseOid());
    EXPECT_EQ(withdraw->priority, -1);
    EXPECT_EQ(withdraw->operation, 0);
    auto close = master.Read(5000);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->tag, smux::kTagClose);
    EXPECT_EQ(close->code, 0);
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
}

TEST_F(ScriptedSmux, CloseFromTheMasterMakesItReconnect) {
    Pdu close;
    close.tag = smux::kTagClose;
    close.code = 0;
    ASSERT_TRUE(master.Send(close));
    master.CloseConnection();
    ASSERT_TRUE(master.Handshake(10000));
    EXPECT_TRUE(Answers(7));
}

TEST(ScriptedSmuxRefusal, RefusedFirstRegistrationGivesUpButKeepsRunning) {
    TempDir dir;
    ScriptedMaster master;
    WriteAgentFiles(dir, master.port());
    WriteFile(dir.root() + "/tmp/dbgapi", "");  // ignored with -v
    Agent agent(dir);
    agent.Start({"-vx"});  // only "-v" is looked at
    ASSERT_TRUE(master.Handshake(10000, -1));
    auto close = master.Read(5000);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->tag, smux::kTagClose);
    EXPECT_EQ(close->code, 0);
    master.CloseConnection();
    EXPECT_FALSE(master.Accept(1500));  // never comes back
    EXPECT_TRUE(agent.proc().Running());
    EXPECT_NE(agent.Output().find("SMUX registration of vyx_gen failed\n"), std::string::npos);
    EXPECT_NE(access((dir.root() + "/tmp/dbgapi.log").c_str(), F_OK), 0);
    agent.proc().Signal(SIGTERM);
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
}

// Each bad input leaves the agent running and answering: on the same
// connection when the PDU could be delimited and was a request, else on a
// new one after it closed with the reason shown.
TEST_F(ScriptedSmux, MalformedPdusLeaveItRunningAndAnswering) {
    std::vector<uint8_t> goodGet;
    ASSERT_TRUE(smux::EncodePdu(Request(smux::kTagGet, 0x55, {BaseOid({2, 0})}), &goodGet));
    std::vector<uint8_t> cutBindings = goodGet;  // bindings cut short, request id readable
    cutBindings.resize(cutBindings.size() - 4);
    cutBindings[1] = static_cast<uint8_t>(cutBindings.size() - 2);
    std::vector<uint8_t> hugeOctets = {0xa0, 0x0e, 0x02, 0x01, 0x56, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00,
                                       0x30, 0x83, 0xff, 0xff, 0xff};
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
        bool sameConnection;
        long closeReason;  // when the agent closes
        const char* logged;
    } rows[] = {
        {"bindings cut short", cutBindings, true, 0, "smux_wait: packetFormat [bad variable bindings]\n"},
        {"inner length past the end", hugeOctets, true, 0, "smux_wait: packetFormat [bad variable bindings]\n"},
        {"indefinite length", {0xa0, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00}, false, 2,
         "smux_wait: packetFormat [undelimitable PDU]\n"},
        {"length beyond any PDU", {0xa1, 0x84, 0x7f, 0xff, 0xff, 0xff}, false, 2,
         "smux_wait: packetFormat [undelimitable PDU]\n"},
        {"bad close PDU", {0x41, 0x00}, false, 2, "smux_wait: packetFormat [bad integer PDU]\n"},
        {"unknown PDU", {0x45, 0x01, 0x00}, false, 3, "badOperation: 69\n"},
        {"open from the master", {0x60, 0x00}, false, 2, "smux_wait: packetFormat [bad open PDU]\n"},
        {"response from the master", {0xa2, 0x0b, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x00},
         false, 3, "unexpectedOperation: 162\n"},
    };
    long id = 100;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(master.SendBytes(r.bytes));
        if (r.sameConnection) {
            auto rsp = master.Read(5000);
            ASSERT_TRUE(rsp);
            EXPECT_EQ(rsp->tag, smux::kTagGetResponse);
            EXPECT_EQ(rsp->errorStatus, 5);  // genErr
            EXPECT_EQ(rsp->requestId, r.bytes[4]);
        } else {
            auto close = master.Read(5000);
            ASSERT_TRUE(close);
            EXPECT_EQ(close->tag, smux::kTagClose);
            EXPECT_EQ(close->code, r.closeReason);
            master.CloseConnection();
            ASSERT_TRUE(master.Handshake(10000));
        }
        EXPECT_TRUE(Answers(++id));
        EXPECT_NE(agent.Output().find(r.logged), std::string::npos) << agent.Output();
    }
    EXPECT_TRUE(agent.proc().Running());
}

TEST_F(ScriptedSmux, PartialAndCoalescedPdus) {
    std::vector<uint8_t> a, b;
    ASSERT_TRUE(smux::EncodePdu(Request(smux::kTagGet, 61, {BaseOid({2, 0})}), &a));
    ASSERT_TRUE(smux::EncodePdu(Request(smux::kTagGetNext, 62, {BaseOid({1, 0})}), &b));
    // One byte at a time.
    for (uint8_t byte : a) {
        ASSERT_TRUE(master.SendBytes({byte}));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto rsp = master.Read(5000);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->requestId, 61);
    // Two in one write, then a third cut in two writes.
    std::vector<uint8_t> both = a;
    both.insert(both.end(), b.begin(), b.end());
    both.insert(both.end(), a.begin(), a.begin() + 5);
    ASSERT_TRUE(master.SendBytes(both));
    rsp = master.Read(5000);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->requestId, 61);
    rsp = master.Read(5000);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->requestId, 62);
    EXPECT_EQ(rsp->varbinds[0].name, BaseOid({2, 0}));
    ASSERT_TRUE(master.SendBytes(std::vector<uint8_t>(a.begin() + 5, a.end())));
    rsp = master.Read(5000);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->requestId, 61);
}

namespace {
// Clock ticks of user and system time the process has used.
long CpuTicks(pid_t pid) {
    std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    return utime + stime;
}
}  // namespace

// With no master listening the agent retries with back-off: it neither
// spins the processor nor floods its log, and still stops cleanly.
TEST(ScriptedSmuxAbsent, RetriesWithoutSpinning) {
    TempDir dir;
    WriteAgentFiles(dir, FreePort(SOCK_STREAM));
    Agent agent(dir);
    agent.Start();
    ASSERT_TRUE(WaitFor([&] { return agent.Output().find("Connection refused") != std::string::npos; }, 10000))
        << agent.Output();
    long before = CpuTicks(agent.proc().pid());
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    long used = CpuTicks(agent.proc().pid()) - before;
    EXPECT_LT(used, sysconf(_SC_CLK_TCK) / 2) << "busy loop";  // well under half of one processor
    std::string out = agent.Output();
    size_t attempts = 0;
    for (size_t at = 0; (at = out.find("Connection refused", at)) != std::string::npos; ++at) ++attempts;
    EXPECT_LE(attempts, 10u);
    EXPECT_EQ(out.find(kPassword), std::string::npos);
    agent.proc().Signal(SIGTERM);
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
}

// The adapter count comes from the library's enumeration of the emulated
// adapters.
TEST(ScriptedSmuxAdapters, CountsTheEmulatedAdapters) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0},{"index":3}]})")) << emu.lastError();
    TempDir dir;
    ScriptedMaster master;
    WriteAgentFilesAt(emu.root(), master.port());
    Agent agent(dir, emu.root());
    agent.Start();
    ASSERT_TRUE(master.Handshake(10000)) << agent.Output();
    ASSERT_TRUE(master.Send(Request(smux::kTagGet, 9, {BaseOid({2, 0})})));
    // The Get is answered once the agent has read its adapters at start-up,
    // which a loaded machine makes slow: a generous limit.
    auto rsp = master.Read(60000);
    ASSERT_TRUE(rsp);
    ASSERT_EQ(rsp->varbinds.size(), 1u);
    EXPECT_EQ(rsp->varbinds[0].value, smux::Value::Integer(2));
    EXPECT_NE(agent.Output().find("initFsaTables: filling adapter table, count: 2\n"), std::string::npos);
    agent.proc().Signal(SIGTERM);
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
}

// Without the subtree's definition the agent registers nothing: the open
// goes out, the registration is refused locally and the agent keeps running.
TEST(ScriptedSmuxNoSubtree, RegistersNothingAndKeepsRunning) {
    TempDir dir;
    ScriptedMaster master;
    WriteAgentFiles(dir, master.port());
    WriteFile(dir.root() + "/etc/snmp/vyx.defs", "something-else 1.3.6.1.4.1.32473.99\n");
    Agent agent(dir);
    agent.Start();
    ASSERT_TRUE(master.Accept(10000));
    auto open = master.Read(5000);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->tag, smux::kTagOpen);
    auto next = master.Read(2000);
    EXPECT_FALSE(next && next->tag == smux::kTagRReq);
    EXPECT_TRUE(agent.proc().Running());
    std::string out = agent.Output();
    EXPECT_NE(out.find("mibinit: text2obj (\"vyx-generic\") fails\nmibinit: " + dir.root() +
                       "/etc/snmp/vyx.defs does not define vyx-generic: no subtree is registered and nothing is "
                       "served\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("smux_register: parameterMissing [no subtree]\n"), std::string::npos) << out;
    agent.proc().Signal(SIGTERM);
    EXPECT_EQ(agent.proc().WaitExit(10000), std::optional<int>(0));
}
