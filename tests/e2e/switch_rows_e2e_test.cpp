// Every command row with switches, run through the real vyxcli against
// vyxemu: left out, a switch changes nothing (the row sends exactly the
// requests it sends with its booleans spelled at their defaults: no
// unasked-for setting, no wait), and given, it changes what it stands for.
// The rows come from the command tree itself, so a new row with switches
// is run here without being listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "emulator_fixture.h"
#include "framework/cli_object.h"
#include "framework/command_tree.h"
#include "vyxcli_harness.h"
#include "test_names.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

const char* kLayout = R"({"adapters":[{"index":0,"buses":2,
 "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592},
          {"bus":0,"target":2,"size":8589934592},{"bus":0,"target":3,"size":8589934592},
          {"bus":1,"target":0,"size":8589934592},{"bus":1,"target":1,"size":8589934592}],
 "containers":[
  {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":536870912},{"disk":[0,2,0],"size":536870912}]},
  {"number":2,"type":"volume","members":[{"disk":[1,0,0],"size":268435456}]}
 ]}]})";

struct Row {
    std::string path;  // the command words
    std::string format;
    std::vector<const SVornCmdSwitchEntry*> switches;
};

std::string Trim(const char* word) {
    std::string s(word);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void Collect(const CVornCmdCommandTable* t, const std::string& path, std::set<const void*>& seen,
             std::map<std::string, Row>& out) {
    if (!seen.insert(t).second) return;
    for (unsigned i = 0; i < t->Count(); ++i) {
        const SVornCmdCommandEntry& e = t->Row(i);
        const std::string here = path.empty() ? Trim(e.word) : path + " " + Trim(e.word);
        if (e.format == nullptr) {
            Collect(e.subTable, here, seen, out);
            continue;
        }
        if (e.switchTable == nullptr) continue;
        Row& row = out[here];  // rows of one path for several contexts share one run
        row.path = here;
        row.format = e.format;
        for (unsigned s = 0; s < e.switchTable->Count(); ++s) {
            const SVornCmdSwitchEntry* sw = &e.switchTable->Row(s);
            bool known = false;
            for (const SVornCmdSwitchEntry* k : row.switches) known = known || std::string(k->name) == sw->name;
            if (!known) row.switches.push_back(sw);
        }
    }
}

const std::map<std::string, Row>& RowsWithSwitches() {
    static const std::map<std::string, Row> rows = [] {
        std::map<std::string, Row> out;
        std::set<const void*> seen;
        for (const CVornCmdCommandTable* root :
             {&CommandTableForNonAdpt, &CommandTableForDki, &CommandTableForStd, &CommandTableForTest})
            Collect(root, "", seen, out);
        return out;
    }();
    return rows;
}

// Parameters that make a row do its work against the layout above; rows
// not listed take one plain value of each kind of their format.
const std::map<std::string, std::string> kArguments = {
    {"open", "vyx0"},
    {"container create volume", "((0,3),64M)"},
    {"container create stripe", "((0,3),64M) ((1,1),64M)"},
    {"container create raid5", "((0,3),64M) (1,1) (0,0)"},
    {"container create mirror", "2 (0,3)"},
    {"container create mmirror", "2 (0,3)"},
    {"container create mstripe", "0 2"},
    {"container create mvolume", "0 2"},
    {"container delete", "2"},
    {"container clear", "2"},
    {"container scrub", "1"},
    {"container reconfigure", "2 (0,3)"},
    {"container extend volume", "2 ((0,3),64M)"},
    {"container set cache", "1"},
    {"container show cache", "1"},
    {"disk blink", "(0,3) 1"},
    {"disk verify", "(0,3)"},
    {"disk zero", "(0,3)"},
    {"disk initialize", "(0,3)"},
    {"disk show smart", "(0,3)"},
    {"disk set smart", "(0,3)"},
    {"disk show space", "(0,3)"},
    {"enclosure set alarm", "0"},
    {"enclosure set door", "0 0"},
    {"enclosure set fan", "0 0"},
    {"enclosure set power", "0 0"},
    {"logfile start", "\"swlog.txt\""},
};

std::string Filler(const std::string& token) {
    const std::string type = token.substr(1);
    if (type == "boolean") return "true";
    if (type == "string") return "x";
    if (type == "scsi_device") return "(0,3)";
    if (type == "free_space") return "((0,3),64M)";
    if (type == "container") return "2";
    return "1";
}

std::string Arguments(const Row& row) {
    auto given = kArguments.find(row.path);
    if (given != kArguments.end()) return given->second;
    std::string out;
    std::istringstream tokens(row.format);
    std::string token;
    while (tokens >> token) {
        if (token[0] != '!') break;
        out += (out.empty() ? "" : " ") + Filler(token);
    }
    return out;
}

// Switches whose absence is a third state of its own (neither true nor
// false), with what spells the row's default out; the others default to
// false.
const std::map<std::string, std::string> kSpelledDefaults = {
    {"open /netware", ""},                              // absent: the plain connection
    {"container create raid5 /clear", ""},              // absent: the negation of /scrub
    {"container create raid5 /scrub", "/scrub=true"},   // absent with /clear absent: scrubbing
    {"container create snapshot /compact", ""},         // absent: sized from the backing container
    {"controller set container_verify /verify_enabled", "/verify_enabled=true"},
    {"controller set automatic_failover /failover_enabled", ""},
    {"container set cache /read_cache_enable", ""},     // absent: as the container has it
    {"container set cache /write_cache_enable", ""},
    {"container set cache /unprotected", ""},
    {"disk set smart /enable_exceptions", ""},          // absent: as the drive has it
    {"disk set smart /logerr", ""},
    {"disk set smart /perf", ""},
    {"config disk set smart /test", ""},
    {"diagnostic show history /old", ""},               // neither: "/current" with a note
    {"diagnostic show history /current", ""},
    // These select by their presence alone, whatever the value typed.
    {"container clear /wait", ""},
    {"container scrub /wait", ""},
    {"container scrub /no_repair", ""},
    {"container create mmirror /wait", ""},
    {"config taskcount /wait", ""},
};

struct Outcome {
    std::string out;
    std::vector<std::string> requests;  // sorted, without client numbers
    std::string state;
};

Outcome RunRow(const Row& row, const std::string& switches) {
    EmulatorFixture emu;
    Outcome o;
    if (!emu.start(kLayout, true)) {
        ADD_FAILURE() << emu.lastError();
        return o;
    }
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    // With the engineering and test tables, so that every root's rows exist;
    // the library's pause after making a mirror is left out (it sends
    // nothing).
    const std::vector<std::string> args = {QUICK_TIMEOUT_PROG_BIN, "0", "mirror_settle", "0", "cli", "lqd", "ttbl", "-s"};
    std::string line = row.path + (switches.empty() ? "" : " " + switches);
    const std::string params = Arguments(row);
    if (!params.empty()) line += " " + params;
    const std::string opener = row.path == "open" ? "" : "open vyx0\n";
    const CliRun r = RunProgram(args, emu.root(), opener + line + "\nexit\n", emu.root());
    o.out = r.out;
    emu.stop();
    std::istringstream log(Slurp(emu.logPath()));
    std::string entry;
    while (std::getline(log, entry)) {
        // Fetches of the event channel come at the pace of the event thread
        // and of the jobs' reports, whatever the command, and so does the
        // drive query (a cluster block) by which that thread names the drive
        // of a device event; a wait shows in its own requests and its
        // progress lines.
        if (entry.find("GET_NEXT_ADAPTER_FIB") != std::string::npos) continue;
        if (entry.find("SENDFIB fib 550 ") != std::string::npos) continue;
        const size_t client = entry.find(" client ");
        if (client != std::string::npos) entry.erase(client, entry.find(' ', client + 8) - client);
        o.requests.push_back(entry);
    }
    std::sort(o.requests.begin(), o.requests.end());
    // The state without the creation times of what the run made.
    nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()), nullptr, false);
    if (!state.is_discarded())
        for (nlohmann::json& adapter : state["adapters"]) {
            for (nlohmann::json& c : adapter["containers"]) c.erase("created");
            for (nlohmann::json& j : adapter["jobs"]) j.erase("done");  // jobs advance in real time
        }
    o.state = state.dump(1);
    return o;
}

std::string Diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> onlyA, onlyB;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
    std::string s;
    for (const std::string& x : onlyA) s += "- " + x + "\n";
    for (const std::string& x : onlyB) s += "+ " + x + "\n";
    return s;
}

// The context the open emulated adapter gives (generic flavour, snapshot
// and partner features, a battery): a switch outside it is not one the
// line may carry.
class ContextCli : public CVornCmdCLI {
public:
    ContextCli() {
        VC_CONTEXT_FACTS facts;
        facts.adapterOpen = 1;
        facts.oemFlavour = 1;
        facts.featureWord = 773;
        facts.batteryWord = 2;
        SetCurrentContext(facts);
    }
    void DisplayOutput(const char*) override {}
    void DisplayAsyncOutput(const char*) override {}
    void DisplayStatusOutput(const char*) override {}
};

bool Available(const SVornCmdSwitchEntry* sw) {
    static ContextCli cli;
    return CompareContext(sw->mask, cli.GetCurrentContext()) != 0;
}

std::string SpelledDefaults(const Row& row) {
    std::string out;
    for (const SVornCmdSwitchEntry* sw : row.switches) {
        if (!Available(sw)) continue;
        const auto special = kSpelledDefaults.find(row.path + " " + sw->name);
        std::string spelled;
        if (special != kSpelledDefaults.end()) spelled = special->second;
        else if (std::string(sw->type) == "boolean") spelled = std::string(sw->name) + "=false";
        if (!spelled.empty()) out += (out.empty() ? "" : " ") + spelled;
    }
    return out;
}

class SwitchRows : public ::testing::TestWithParam<std::string> {};

// The output without the echo of the command line (which names the
// switches given).
std::string Shown(const std::string& out) {
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("Executing: ", 0) != 0) kept += line + "\n";
    return kept;
}

// Values typed for switches that take one; the rest take 1 or "swtest".
const std::map<std::string, std::string> kSwitchValues = {
    {"/io_delay", "50"},         {"/stripe_size", "16384"}, {"/chunk_size", "16384"},
    {"/partition_size", "64M"},  {"/file_system", "FAT"},   {"/report_count", "3"},
    {"/mrie", "4"},              {"/cluster_partner", "0"}, {"/allocation_size", "4096"},
    {"/domain", "swtest"},       {"/computer", "swtest"},
};

std::string Typed(const SVornCmdSwitchEntry* sw) {
    const std::string type = sw->type;
    if (type == "boolean") return sw->name;
    const auto value = kSwitchValues.find(sw->name);
    if (value != kSwitchValues.end()) return std::string(sw->name) + "=" + value->second;
    return std::string(sw->name) + (type == "string" ? "=swtest" : type == "scsi_device" ? "=(0,3)" : "=1");
}

// Switches whose effect this run cannot show: the choice of the one
// clustered adapter there is; a switch given at the value its row takes
// by default; rows that stop before the switch matters against this
// layout (no such enclosure or slot, an empty container, a test row the
// emulator answers alike). Their parsed values are checked by the command
// line's unit tests instead.
const std::set<std::string> kParsedOnly = {
    "/cluster_partner",
    "clitest create /volume", "clitest fail /offset", "clitest fail /size", "config cache_stat /clear",
    "config dump_memory /over_write", "config smart /all", "container create mmirror /io_delay",
    "container create mmirror /wait", "container create mstripe /label", "container create mstripe /stripe_size",
    "container create raid5 /scrub", "container delete /always", "container list /all",
    "container reconfigure /volume", "container set cache /read_cache_enable",
    "container set cache /write_cache_enable", "controller firmware save /unconditional",
    "controller set container_verify /verify_enabled", "disk list /all", "disk set smart /enable_exceptions",
    "disk show defects /full", "enclosure identify slot /stop", "enclosure list /all", "logfile start /append",
    "open /readonly", "task list /all",
};

// One run of the row without switches is the reference of both checks.
TEST_P(SwitchRows, LeftOutSwitchesSendOnlyTheDefaultPathAndEachGivenChangesTheRun) {
    const Row& row = RowsWithSwitches().at(GetParam());
    const Outcome bare = RunRow(row, "");
    const std::string spelled = SpelledDefaults(row);
    if (!spelled.empty()) {
        SCOPED_TRACE(row.path + " " + Arguments(row) + " against " + spelled);
        const Outcome defaults = RunRow(row, spelled);
        EXPECT_EQ(bare.requests, defaults.requests) << Diff(bare.requests, defaults.requests) << bare.out;
        EXPECT_EQ(bare.state, defaults.state);
    }
    for (const SVornCmdSwitchEntry* sw : row.switches) {
        if (!Available(sw) || kParsedOnly.count(sw->name) || kParsedOnly.count(row.path + " " + sw->name)) continue;
        const std::string typed = Typed(sw);
        SCOPED_TRACE(row.path + " " + typed + " " + Arguments(row));
        const Outcome given = RunRow(row, typed);
        EXPECT_TRUE(given.requests != bare.requests || given.state != bare.state || Shown(given.out) != Shown(bare.out))
            << "the switch changed nothing:\n" << given.out;
    }
}

std::vector<std::string> RowPaths() {
    std::vector<std::string> out;
    for (const auto& r : RowsWithSwitches()) out.push_back(r.first);
    return out;
}

std::string Name(const ::testing::TestParamInfo<std::string>& info) {
    std::string s;
    for (char c : info.param) s += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return s;
}

INSTANTIATE_TEST_SUITE_P(Tree, SwitchRows, ::testing::ValuesIn(RowPaths()), Name);

// What a switch given changes, seen in the request log (a container
// command's number), the output, or the saved state.
struct Given {
    const char* path;
    const char* switches;   // as typed
    const char* changed;    // a request line part the bare run lacks ("ct 25 "), or output text
    bool inOutput;
};

std::ostream& operator<<(std::ostream& os, const Given& g) { return os << g.path << " " << g.switches; }

class GivenSwitches : public ::testing::TestWithParam<Given> {};

bool HasRequest(const Outcome& o, const std::string& part) {
    for (const std::string& r : o.requests)
        if (r.find(part) != std::string::npos) return true;
    return false;
}

TEST_P(GivenSwitches, ChangeWhatTheyStandFor) {
    const Given& g = GetParam();
    const auto found = RowsWithSwitches().find(g.path);
    ASSERT_NE(found, RowsWithSwitches().end());
    const Row& row = found->second;
    const Outcome bare = RunRow(row, "");
    const Outcome given = RunRow(row, g.switches);
    if (g.inOutput) {
        EXPECT_EQ(bare.out.find(g.changed), std::string::npos) << bare.out;
        EXPECT_NE(given.out.find(g.changed), std::string::npos) << given.out;
    } else {
        EXPECT_FALSE(HasRequest(bare, g.changed)) << Diff(bare.requests, given.requests);
        EXPECT_TRUE(HasRequest(given, g.changed)) << Diff(bare.requests, given.requests) << given.out;
    }
}

// Container commands by number: 25 the I/O delay, 61 the repairing scrub,
// 141 the check-only one; a wait shows the task's progress to its end.
const Given kGiven[] = {
    {"container scrub", "/io_delay=50", "ct 25 ", false},
    {"container scrub", "/no_repair", "ct 141 ", false},
    {"container scrub", "/wait", "State:DNE 100.0%", true},
    {"container clear", "/wait", "State:DNE 100.0%", true},
    // Switches that act by their presence alone act when typed false too.
    {"container scrub", "/no_repair=false", "ct 141 ", false},
    {"container scrub", "/wait=false", "State:DNE 100.0%", true},
    {"container clear", "/wait=false", "State:DNE 100.0%", true},
    {"container create mirror", "/io_delay=50", "ct 25 ", false},
    {"container list", "/full", "Creation", true},
    {"container delete", "/always", "Executing: container delete /always=TRUE", true},
    {"disk list", "/all", "Executing: disk list /all=TRUE", true},
};

INSTANTIATE_TEST_SUITE_P(Effects, GivenSwitches, ::testing::ValuesIn(kGiven),
                         vyxtest::PrintedName());

// Switches read by their value: typed false, the row does what it does with
// the switch left out (the fan stays on, the door unlocked); typed alone or
// true it does the other thing, which the enclosure keeps in its state.
struct ByValue {
    const char* path;
    const char* name;
};

std::ostream& operator<<(std::ostream& os, const ByValue& v) { return os << v.path << " " << v.name; }

class ValueSwitches : public ::testing::TestWithParam<ByValue> {};

TEST_P(ValueSwitches, FalseIsTheRowLeftOutAndAloneIsTrue) {
    const ByValue& v = GetParam();
    const Row& row = RowsWithSwitches().at(v.path);
    const Outcome bare = RunRow(row, "");
    const Outcome typedFalse = RunRow(row, std::string(v.name) + "=false");
    const Outcome alone = RunRow(row, v.name);
    EXPECT_EQ(bare.requests, typedFalse.requests) << Diff(bare.requests, typedFalse.requests);
    EXPECT_EQ(bare.state, typedFalse.state);
    EXPECT_EQ(Shown(bare.out), Shown(typedFalse.out));
    EXPECT_NE(bare.state, alone.state) << alone.out;
    EXPECT_EQ(alone.state, RunRow(row, std::string(v.name) + "=true").state);
}

const ByValue kByValue[] = {
    {"enclosure set alarm", "/on"},
    {"enclosure set door", "/lock"},
    {"enclosure set fan", "/off"},
    {"enclosure set power", "/off"},
};

INSTANTIATE_TEST_SUITE_P(Enclosure, ValueSwitches, ::testing::ValuesIn(kByValue),
                         vyxtest::PrintedName());

// The repro: a saved I/O delay survives a plain scrub, which repairs (61)
// and never checks only (141) or sets the delay (25).
TEST(SwitchRowsRepro, PlainScrubKeepsTheSavedDelayAndRepairs) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    CliRun r = RunProgram({VYXCLI_BIN, "-s"}, emu.root(), "open vyx0\ncontainer set io_delay 1 50\nexit\n");
    ASSERT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    const std::string before = Slurp(emu.logPath());
    r = RunProgram({VYXCLI_BIN, "-s"}, emu.root(), "open vyx0\ncontainer scrub 1\nexit\n");
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    const std::string scrub = Slurp(emu.logPath()).substr(before.size());
    EXPECT_NE(scrub.find("ct 61 "), std::string::npos) << scrub;
    EXPECT_EQ(scrub.find("ct 141 "), std::string::npos) << scrub;
    EXPECT_EQ(scrub.find("ct 25 "), std::string::npos) << scrub;
    EXPECT_EQ(r.out.find("State:DNE"), std::string::npos) << "no wait: " << r.out;
    emu.stop();
    const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()));
    bool seen = false;
    for (const nlohmann::json& c : state["adapters"][0]["containers"])
        if (c["number"] == 1) {
            seen = true;
            EXPECT_EQ(c["delay"], 50) << c.dump();
        }
    EXPECT_TRUE(seen);
}

// A number beyond its field is refused before anything is sent: no
// container is made with a stripe cut to 0.
TEST(SwitchRowsRepro, StripeSizeBeyondItsWordIsRefusedAndNothingIsCreated) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    const std::string stateBefore = Slurp(emu.statePath());
    const std::string line = "container create stripe /stripe_size=4294967296 ((0,3),64M) ((1,1),64M)";
    CliRun r = RunProgram({VYXCLI_BIN, "-s"}, emu.root(), "open vyx0\n" + line + "\nexit\n");
    EXPECT_NE(r.out.find("Parsing Error: <Bad parameter, expecting to find integer>\n>>> " + line + "\n>>> " +
                         std::string(std::string("container create stripe /stripe_size=").size(), ' ') + "^\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Executing: container create"), std::string::npos) << r.out;
    emu.stop();
    EXPECT_EQ(Slurp(emu.statePath()), stateBefore);
}

}  // namespace
