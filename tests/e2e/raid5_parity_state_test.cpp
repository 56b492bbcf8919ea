// A RAID-5 whose parity has not been built is shown as such, from what the
// adapter holds (its partitions' not-initialised condition), until the
// scrub or clear that builds it has ended: the creation whose scrub or
// clear did not start says so and names the command that starts it; the
// full listing shows the set unprotected, the diagnostic dump marks its
// members "I"; the command named builds the parity and the set lists as an
// ordinary RAID-5.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "snmp_agent_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunBatch;
using vyxclitest::RunProgram;

struct Row {
    const char* name;
    std::string command;  // the creation
    std::string fault;    // the emulator's fail rule for its parity step
    bool unanswered;      // the request is never answered (short time-out)
    bool started;         // the parity task runs after the creation
};

const std::string kScrub = "container create raid5 /label=R5 ((0,0,0),100M) (0,1,0) (0,2,0)";
const std::string kClear = "container create raid5 /clear=TRUE ((0,0,0),100M) (0,1,0) (0,2,0)";

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"ScrubRefused", kScrub, "fail ct 61 word 0 value 1 count 2", false, false},
        {"ScrubUnanswered", kScrub, "fail ct 61 hang", true, false},
        {"ScrubAnsweredOtherwise", kScrub, "fail ct 61 status 9", false, true},
        {"ClearRefused", kClear, "fail ct 59 word 0 value 1 skip 1 count 2", false, false},
        {"ClearUnanswered", kClear, "fail ct 59 hang skip 1", true, false},
        {"ClearAnsweredOtherwise", kClear, "fail ct 59 status 9 skip 1", false, true},
        {"NoFault", kScrub, "", false, true},
    };
    return rows;
}

// The /full row of container 0 (its first line).
std::string FullRow(const std::string& out) {
    const size_t at = out.find("\n 0    RAID-5");
    if (at == std::string::npos) return "<no row>\n" + out;
    return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

// The live jobs of the adapter ("ID:KIND:STATE:..."), ids of kind.
std::vector<std::string> LiveJobs(const std::string& list, const std::string& kind) {
    std::vector<std::string> ids;
    const std::regex job("([0-9]+):" + kind + ":(held|running):");
    for (std::sregex_iterator it(list.begin(), list.end(), job), end; it != end; ++it) ids.push_back((*it)[1]);
    return ids;
}

class Raid5Parity : public ::testing::TestWithParam<Row> {};

TEST_P(Raid5Parity, ShownUntilBuiltAndBuiltByTheCommandNamed) {
    const Row& row = GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(vyxclitest::kSixEmptyDisks, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    if (!row.fault.empty()) {
        ASSERT_EQ(emu.ctl(row.fault), "ok") << row.fault;
    }
    std::vector<std::string> args;
    if (row.unanswered) args = {QUICK_TIMEOUT_PROG_BIN, "2000", "cli"};
    else args = {VYXCLI_BIN};
    for (const char* w : {"open", "vyx0", ":"}) args.push_back(w);
    args.push_back(row.command);
    args.push_back(":");
    args.push_back("close");
    const CliRun created = RunProgram(args, emu.root());
    ASSERT_EQ(emu.ctl("faults"), "ok 0") << "the fault never fired\n" << created.out;
    ASSERT_EQ(emu.ctl("clear faults"), "ok");

    // The parity task runs exactly when the creation did not report it
    // missing; the report names the command that starts it.
    const std::string job = row.command == kScrub ? "107" : "101";
    std::vector<std::string> tasks = LiveJobs(emu.ctl("job 0 list"), job);
    std::smatch named;
    const bool reported = std::regex_search(created.out, named, std::regex("\"(container (scrub|clear /always) 0)\""));
    EXPECT_EQ(tasks.size(), row.started ? 1u : 0u) << created.out;
    EXPECT_EQ(reported, !row.started) << created.out;
    if (row.started) {
        EXPECT_EQ(created.out.find("Command Error"), std::string::npos) << created.out;
    }

    // Until the parity is built the set is unprotected, and its members are
    // being initialised.
    std::string full = RunBatch(emu.root(), "vyx0", {"container list /full"}).out;
    EXPECT_NE(FullRow(full).find("UnProt "), std::string::npos) << full;
    std::string dump = RunBatch(emu.root(), "vyx0", {"diagnostic dump text"}).out;
    EXPECT_TRUE(std::regex_search(dump, std::regex("0x[0-9a-f]{8}  I 0000\n"))) << dump;

    if (!row.started) {
        const CliRun remedy = RunBatch(emu.root(), "vyx0", {named[1].str()});
        EXPECT_EQ(remedy.out.find("Command Error"), std::string::npos) << remedy.out;
        tasks = LiveJobs(emu.ctl("job 0 list"), job);
        ASSERT_EQ(tasks.size(), 1u) << remedy.out;
        // Started, not yet ended: still unprotected.
        full = RunBatch(emu.root(), "vyx0", {"container list /full"}).out;
        EXPECT_NE(FullRow(full).find("UnProt "), std::string::npos) << full;
    }
    ASSERT_EQ(emu.ctl("job 0 finish " + tasks.front()), "ok");
    full = RunBatch(emu.root(), "vyx0", {"container list /full"}).out;
    EXPECT_EQ(FullRow(full).find("UnProt "), std::string::npos) << full;
    dump = RunBatch(emu.root(), "vyx0", {"diagnostic dump text"}).out;
    EXPECT_FALSE(std::regex_search(dump, std::regex("0x[0-9a-f]{8}  I 0000\n"))) << dump;
    EXPECT_EQ(std::string::npos, emu.ctl("job 0 list").find(":held:"));
}

INSTANTIATE_TEST_SUITE_P(Creation, Raid5Parity, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A check (scrub without repair) does not build the parity, nor does a
// scrub that fails; a later scrub that ends well does.
TEST(Raid5ParityJobs, OnlyAScrubThatEndsWellBuildsIt) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(vyxclitest::kSixEmptyDisks, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    ASSERT_EQ(emu.ctl("fail ct 61 word 0 value 1 count 2"), "ok");
    RunBatch(emu.root(), "vyx0", {kScrub});
    ASSERT_EQ(emu.ctl("clear faults"), "ok");
    auto unprotected = [&] {
        return FullRow(RunBatch(emu.root(), "vyx0", {"container list /full"}).out).find("UnProt ") != std::string::npos;
    };
    ASSERT_TRUE(unprotected());

    RunBatch(emu.root(), "vyx0", {"container scrub /no_repair 0"});
    std::vector<std::string> tasks = LiveJobs(emu.ctl("job 0 list"), "107");
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(emu.ctl("job 0 finish " + tasks.front()), "ok");
    EXPECT_TRUE(unprotected()) << "a check built the parity";

    RunBatch(emu.root(), "vyx0", {"container scrub 0"});
    tasks = LiveJobs(emu.ctl("job 0 list"), "107");
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(emu.ctl("job 0 fail " + tasks.front()), "ok");
    EXPECT_TRUE(unprotected()) << "a failed scrub built the parity";

    // A scrub cut by a power cycle still builds the parity when it ends.
    RunBatch(emu.root(), "vyx0", {"container scrub 0"});
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start(vyxclitest::kSixEmptyDisks, true)) << emu.lastError();
    EXPECT_TRUE(unprotected());
    tasks = LiveJobs(emu.ctl("job 0 list"), "107");
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(emu.ctl("job 0 finish " + tasks.front()), "ok");
    EXPECT_FALSE(unprotected());
    // What the adapter holds survives a power cycle.
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start(vyxclitest::kSixEmptyDisks, true)) << emu.lastError();
    EXPECT_FALSE(unprotected());
}

}  // namespace

namespace snmptest {
namespace {

// The agent's container table: a RAID-5 without its parity has the status
// of an unprotected container (6), one with it the ordinary status (3);
// once a scrub has built it, the next request shows the set as ordinary.
TEST_F(SnmpAgentEdges, Raid5WithoutParityIsUnprotectedInTheContainerTable) {
    ASSERT_NO_FATAL_FAILURE(StartAll(R"({"adapters":[{"index":0,"disks":[
        {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
        {"bus":0,"target":2,"lun":0,"size":8589934592}],
      "containers":[
        {"number":0,"type":"raid5","parityBuilt":false,"members":[{"disk":[0,0,0],"size":104857600},
          {"disk":[0,1,0],"size":104857600},{"disk":[0,2,0],"size":104857600}]},
        {"number":1,"type":"raid5","members":[{"disk":[0,0,0],"size":104857600},
          {"disk":[0,1,0],"size":104857600},{"disk":[0,2,0],"size":104857600}]}]}]})",
                                     {"job 0 hold new"}, "1"));
    const std::string status = Oid(".4.1.8.");
    std::string table = WalkTable(4);
    EXPECT_NE(table.find(status + "1 = INTEGER: 6"), std::string::npos) << table;
    EXPECT_NE(table.find(status + "2 = INTEGER: 3"), std::string::npos) << table;

    vyxclitest::RunBatch(emu.root(), "vyx0", {"container scrub 0"});
    const std::vector<std::string> scrubs = LiveJobs(emu.ctl("job 0 list"), "107");
    ASSERT_EQ(scrubs.size(), 1u);
    const size_t reloads = Reloads();
    ASSERT_EQ(emu.ctl("job 0 finish " + scrubs.front()), "ok");
    ASSERT_TRUE(WaitFor(
        [&] {
            table = WalkTable(4);
            return Reloads() > reloads;
        },
        20000))
        << agent->Output();
    EXPECT_NE(table.find(status + "1 = INTEGER: 3"), std::string::npos) << table;
}

}  // namespace
}  // namespace snmptest
