// The state file: every value a control command sets is saved with the
// change and loads again; a file the previous release wrote loads; a
// directory, an empty or a cut file is refused with a message naming it and
// is left as it was; a state that cannot be written is reported in the
// control answer and the request log, and saved once it can be; a date or
// a deadline the adapter cannot keep is refused.
#include "config.h"
#include "container_model.h"
#include "ct_request.h"
#include "emulator.h"
#include "emulator_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using nlohmann::json;
using vyxemu::Emulator;
using vyxemu::EmulatorConfig;

namespace {

const std::string kPreviousRelease = std::string(VYX_SOURCE_DIR) + "/tests/emulator/data/state_previous_release.json";

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Spit(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// An emulator whose change handler "saves" as the daemon does: the text the
// state file would hold after each change.
struct SavingEmulator {
    explicit SavingEmulator(const EmulatorConfig& config) : emu(config) {
        emu.SetChangeHandler([this] {
            saved = vyxemu::ConfigToJson(emu.CurrentConfig()).dump(2);
            ++saves;
        });
    }
    Emulator emu;
    std::string saved;
    int saves = 0;
};

struct CommandRow {
    std::vector<const char*> before;  // commands that set the stage
    const char* command;              // the command whose value is saved
};

// Every control command that changes what an adapter keeps, at the edges
// of what it takes.
const CommandRow kCommands[] = {
    {{}, "pause 0 on"},
    {{"pause 0 on"}, "pause 0 off"},
    {{}, "container 0 forget 1"},
    {{"container 0 forget 1"}, "container 0 restore 1"},
    {{}, "job 0 start 103 container 1 total 4294967295 rate 4294967295 hold"},
    {{}, "job 0 start 3 disk 2 4 0 total 10 done 4 suspended id 4294967295"},
    {{}, "job 0 start 400 total 5 done 9"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 advance 1 37"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 advance 1 100"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 finish 1"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 fail 1"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 fail 1 status 1"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 fail 1 status 7"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 fail 1 status 99"},
    {{"job 0 start 105 container 1 total 100"}, "job 0 hold 1"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 release 1"},
    {{"job 0 start 105 container 1 total 100 hold"}, "job 0 rate 1 4294967295"},
    {{}, "disk 0 smart 0 0 0 4"},
    {{}, "disk 0 grown 1 0 0 16777215 255 4294967295"},
    {{}, "disk 0 dead 0 1 0"},
    {{}, "disk 0 fail 1 0 0"},
    {{}, "disk 0 remove 0 2 0"},
    {{"disk 0 fail 1 0 0"}, "disk 0 restore 1 0 0"},
    {{"disk 0 remove 0 2 0"}, "disk 0 restore 0 2 0"},
    {{}, "battery 0 low"},
    {{}, "battery 0 none"},
    {{}, "battery 0 reconditioning"},
    {{"battery 0 low"}, "battery 0 normal"},
    {{}, "member 0 fail 1 1"},
    {{}, "member 0 fail 2 2"},
    {{}, "enclosure 0 0 fan 2 fail"},
    {{"enclosure 0 0 fan 2 fail"}, "enclosure 0 0 fan 2 ok"},
    {{}, "enclosure 0 0 power 1 fail"},
    {{}, "enclosure 0 0 temperature 1 -32768"},
    {{}, "enclosure 0 0 temperature 0 32767"},
    {{}, "enclosure 0 0 slot 3 insert 1"},
    {{}, "enclosure 0 0 slot 3 insert 4294967295"},
    {{}, "enclosure 0 0 slot 0 remove"},
    {{"enclosure 0 0 slot 1 remove"}, "enclosure 0 0 slot 1 insert"},
    {{}, "enclosure 0 0 silent on"},
    {{"enclosure 0 0 silent on"}, "enclosure 0 0 silent off"},
};

TEST(StateFile, EveryValueAControlCommandSetsIsSavedAndLoadsAgain) {
    for (const CommandRow& row : kCommands) {
        SCOPED_TRACE(row.command);
        SavingEmulator s(vyxemu::DefaultConfig());
        for (const char* c : row.before) ASSERT_EQ("ok", s.emu.Control(c).substr(0, 2)) << c;
        const EmulatorConfig before = s.emu.CurrentConfig();
        const int saves = s.saves;
        const std::string answer = s.emu.Control(row.command);
        ASSERT_EQ("ok", answer.substr(0, 2)) << answer;
        const EmulatorConfig now = s.emu.CurrentConfig();
        EXPECT_FALSE(now == before) << "the command changed nothing the state keeps";
        // Saved with the change, and what was saved is what the adapter holds.
        ASSERT_GT(s.saves, saves);
        EmulatorConfig loaded;
        ASSERT_NO_THROW(loaded = vyxemu::ParseConfig(json::parse(s.saved)));
        EXPECT_TRUE(loaded == now);
        // An emulator started from it saves the same again.
        Emulator again(loaded);
        EXPECT_EQ(s.saved, vyxemu::ConfigToJson(again.CurrentConfig()).dump(2));
    }
}

TEST(StateFile, TwoAdaptersOfOneHostInstanceAreRefused) {
    const struct {
        const char* adapters;
        const char* error;  // empty: accepted
    } rows[] = {
        {R"([{"index":0},{"index":1}])", ""},
        {R"([{"index":0,"hostInstance":5},{"index":1,"hostInstance":5}])", "adapters[1].hostInstance"},
        {R"([{"index":0,"hostInstance":1},{"index":1}])", "adapters[1].hostInstance"},
        {R"([{"index":3},{"index":1,"hostInstance":3}])", "adapters[1].hostInstance"},
        {R"([{"index":0,"hostInstance":1},{"index":1,"hostInstance":0}])", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.adapters);
        const json doc = json::parse(std::string(R"({"adapters":)") + r.adapters + "}");
        if (*r.error == '\0') {
            EXPECT_NO_THROW(vyxemu::ParseConfig(doc));
            continue;
        }
        try {
            vyxemu::ParseConfig(doc);
            ADD_FAILURE() << "accepted";
        } catch (const vyxemu::ConfigError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(r.error)) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find("used twice")) << e.what();
        }
    }
}

// Runs vyxemu in the foreground; a start that fails ends it at once.
struct EmulatorRun {
    int status = -1;
    std::string err;
};

EmulatorRun RunEmulator(const std::vector<std::string>& args) {
    char dir[] = "/tmp/vyxemu-run-XXXXXX";
    EmulatorRun r;
    if (mkdtemp(dir) == nullptr) return r;
    const std::string errors = std::string(dir) + "/stderr";
    std::vector<std::string> all{VYXEMU_BIN, "--root", std::string(dir) + "/root"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        // Should the start succeed, the emulator stops at once.
        alarm(20);
        execv(argv[0], argv.data());
        _exit(127);
    }
    waitpid(pid, &r.status, 0);
    r.err = Slurp(errors);
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) {}
    return r;
}

// What a state or configuration file holds: its bytes, or that it is a
// directory.
std::string Snapshot(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "(none)";
    if (S_ISDIR(st.st_mode)) return "(directory)";
    return Slurp(path);
}

TEST(StateFile, BadFilesAreRefusedNamingThemAndKept) {
    char dir[] = "/tmp/vyxemu-files-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string base = dir;
    const std::string whole = vyxemu::ConfigToJson(vyxemu::DefaultConfig()).dump(2);
    struct Row {
        const char* name;
        std::string content;  // "(directory)": a directory in its place
        const char* why;
    };
    const Row rows[] = {
        {"directory", "(directory)", "is a directory"},
        {"empty", "", "empty"},
        {"blank", "\n  \n", "empty"},
        {"truncated", whole.substr(0, whole.size() / 2), "not a whole JSON document"},
        {"cut at the last brace", whole.substr(0, whole.rfind('}')), "not a whole JSON document"},
        {"not json", "adapters: 1\n", "not a whole JSON document"},
        {"unknown key", R"({"adapters":[{"index":0,"nvram":{"flux":1}}]})", "adapters[0].nvram.flux: unknown key"},
    };
    for (const char* option : {"--config", "--state"}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(option) + " " + row.name);
            const std::string path = base + "/" + (option[2] == 'c' ? "config" : "state") + "-" +
                                     std::to_string(&row - rows) + ".json";
            if (row.content == "(directory)") ASSERT_EQ(0, mkdir(path.c_str(), 0755));
            else Spit(path, row.content);
            const std::string before = Snapshot(path);
            const EmulatorRun r = RunEmulator({option, path});
            ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status << ": " << r.err;
            EXPECT_EQ(1, WEXITSTATUS(r.status)) << r.err;
            EXPECT_NE(std::string::npos, r.err.find("vyxemu: " + path + ": ")) << r.err;
            EXPECT_NE(std::string::npos, r.err.find(row.why)) << r.err;
            EXPECT_EQ(before, Snapshot(path));
        }
    }
    std::string cleanup = "rm -rf " + base;
    if (std::system(cleanup.c_str()) != 0) {}
}

// A state file the previous release wrote (its NVRAM counted clears, its
// mirrors named their other half "other") starts the emulator with what it
// held, and is saved in today's form. The file was written by the emulator
// of commit f288830 from a clustered pair with a disk set, after job, disk,
// battery, member, enclosure, container and pause control commands.
TEST(StateFile, AFileOfThePreviousReleaseLoads) {
    const std::string text = Slurp(kPreviousRelease);
    ASSERT_NE(std::string::npos, text.find("\"clears\"")) << kPreviousRelease;
    EmulatorConfig c;
    ASSERT_NO_THROW(c = vyxemu::LoadConfigFile(kPreviousRelease));
    const json old = json::parse(text);
    ASSERT_EQ(old["adapters"].size(), c.adapters.size());
    for (std::size_t i = 0; i < c.adapters.size(); ++i) {
        const json& a = old["adapters"][i];
        EXPECT_EQ(a["containers"].size(), c.adapters[i].containers.size());
        EXPECT_EQ(a["jobs"].size(), c.adapters[i].jobs.size());
        EXPECT_EQ(a["nvram"]["battery"].get<std::uint32_t>(), c.adapters[i].nvram.battery);
        EXPECT_EQ(a["paused"].get<bool>(), c.adapters[i].paused);
    }
    EXPECT_EQ(old["diskSets"].size(), c.cluster.diskSets.size());
    // Read back in today's form, unchanged.
    EXPECT_TRUE(vyxemu::ParseConfig(vyxemu::ConfigToJson(c)) == c);

    // The daemon starts on it and keeps it.
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    ASSERT_TRUE(emu.stop());
    Spit(emu.statePath(), text);
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    EXPECT_EQ("ok", emu.ctl("ping"));
    ASSERT_TRUE(emu.stop());
    EXPECT_TRUE(vyxemu::LoadConfigFile(emu.statePath()) == c);
}

// The state file cannot be written (a directory where it goes: no write
// can replace it): the change is answered as not saved, the request log
// says so, and the state is saved once it can be.
TEST(StateFile, AChangeThatCannotBeSavedIsReported) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    ASSERT_EQ("ok 1", emu.ctl("disk 0 smart 0 0 0"));
    const std::string state = emu.statePath();
    ASSERT_EQ(0, unlink(state.c_str()));
    ASSERT_EQ(0, mkdir(state.c_str(), 0755));
    const std::string failure = state + ": " + std::strerror(EISDIR);
    EXPECT_EQ("error changed but not saved (" + failure + "): ok 2", emu.ctl("disk 0 smart 0 0 0"));
    EXPECT_NE(std::string::npos, emu.log().find("state not saved: " + failure + "\n")) << emu.log();
    // Commands that change nothing are answered as ever.
    EXPECT_EQ("ok", emu.ctl("ping"));
    EXPECT_EQ("error state not saved: " + failure, emu.ctl("save"));
    // Room again: the next save writes everything the adapter holds.
    ASSERT_EQ(0, rmdir(state.c_str()));
    EXPECT_EQ("ok", emu.ctl("save"));
    EXPECT_NE(std::string::npos, emu.log().find("state saved again after: " + failure + "\n")) << emu.log();
    const EmulatorConfig saved = vyxemu::LoadConfigFile(state);
    EXPECT_EQ(2u, saved.adapters[0].disks[0].model.smartErrors);
    // The last save, at the stop, failing is logged too.
    ASSERT_EQ(0, unlink(state.c_str()));
    ASSERT_EQ(0, mkdir(state.c_str(), 0755));
    const std::size_t failures = emu.log().find("state not saved: ");
    ASSERT_TRUE(emu.stop());
    EXPECT_NE(std::string::npos, emu.log().find("state not saved: ", failures + 1)) << emu.log();
}

}  // namespace

namespace {

// Temporary files of saves killed midway (PATH.tmp.PID) are removed by the
// next start: those of processes that no longer run. One of a process that
// still runs (it may be saving now) and names that only look alike stay.
TEST(StateFile, LeftoversOfKilledSavesAreRemovedAtStart) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    ASSERT_TRUE(emu.stop());
    // A process id that ran and ended.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string state = emu.statePath();
    const std::string dead = state + ".tmp." + std::to_string(child);
    const std::string live = state + ".tmp." + std::to_string(getpid());
    const std::string alike = state + ".tmp.12x";
    for (const std::string& f : {dead, live, alike}) Spit(f, "{\"adapters\":[");
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    EXPECT_NE(access(dead.c_str(), F_OK), 0) << dead;
    EXPECT_EQ(access(live.c_str(), F_OK), 0) << live;
    EXPECT_EQ(access(alike.c_str(), F_OK), 0) << alike;
    EXPECT_EQ("ok", emu.ctl("ping"));
}

}  // namespace

namespace {

// Dates and deadlines the adapter keeps, from a file and from a request: a
// creation date its partition record cannot hold (the year is one byte
// from 1900, the rest a calendar date) and a pause deadline it cannot time
// stop the start, naming the file and the value; the values at the edges
// are kept as they were given. A request's creation stamp that is no date
// is kept as one the record and the state file can hold.
enum class DateVia { ConfigFile, StateFile, Request };
struct DateRow {
    const char* name;
    DateVia via;
    std::array<int, 6> created;  // ConfigFile, Request: year, month, day, hour, minute, second
    std::uint64_t pauseUntil;    // StateFile: milliseconds since 1970
    const char* refusedAt;       // the value named at the refusal; "": kept as given
    const char* why;
};

const std::array<int, 6> kReplaced{{2026, 1, 1, 0, 0, 0}};

const DateRow kDateRows[] = {
    {"first date of the record", DateVia::ConfigFile, {{1900, 1, 1, 0, 0, 0}}, 0, "", ""},
    {"last date of the record", DateVia::ConfigFile, {{2155, 12, 31, 23, 59, 59}}, 0, "", ""},
    {"leap day", DateVia::ConfigFile, {{2024, 2, 29, 12, 0, 0}}, 0, "", ""},
    {"leap day of a 400th year", DateVia::ConfigFile, {{2000, 2, 29, 0, 0, 0}}, 0, "", ""},
    {"year before the record", DateVia::ConfigFile, {{1899, 12, 31, 23, 59, 59}}, 0, "created[0]", "1900 to 2155"},
    {"year after the record", DateVia::ConfigFile, {{2156, 1, 1, 0, 0, 0}}, 0, "created[0]", "1900 to 2155"},
    {"month 0", DateVia::ConfigFile, {{2026, 0, 15, 10, 30, 0}}, 0, "created[1]", "1 to 12"},
    {"month 13", DateVia::ConfigFile, {{2026, 13, 15, 10, 30, 0}}, 0, "created[1]", "1 to 12"},
    {"month 16", DateVia::ConfigFile, {{2026, 16, 15, 10, 30, 0}}, 0, "created[1]", "1 to 12"},
    {"day 0", DateVia::ConfigFile, {{2026, 1, 0, 10, 30, 0}}, 0, "created[2]", "1 to 31"},
    {"day 32", DateVia::ConfigFile, {{2026, 1, 32, 10, 30, 0}}, 0, "created[2]", "1 to 31"},
    {"February 31", DateVia::ConfigFile, {{2026, 2, 31, 10, 30, 0}}, 0, "created[2]", "1 to 28 in month 2 of 2026"},
    {"leap day of a common year", DateVia::ConfigFile, {{2026, 2, 29, 0, 0, 0}}, 0, "created[2]", "1 to 28"},
    {"leap day of 1900", DateVia::ConfigFile, {{1900, 2, 29, 0, 0, 0}}, 0, "created[2]", "1 to 28"},
    {"April 31", DateVia::ConfigFile, {{2026, 4, 31, 0, 0, 0}}, 0, "created[2]", "1 to 30"},
    {"hour 24", DateVia::ConfigFile, {{2026, 1, 15, 24, 0, 0}}, 0, "created[3]", "0 to 23"},
    {"minute 60", DateVia::ConfigFile, {{2026, 1, 15, 10, 60, 0}}, 0, "created[4]", "0 to 59"},
    {"minute 64", DateVia::ConfigFile, {{2026, 1, 15, 10, 64, 0}}, 0, "created[4]", "0 to 59"},
    {"second 60", DateVia::ConfigFile, {{2026, 1, 15, 10, 30, 60}}, 0, "created[5]", "0 to 59"},
    {"negative month", DateVia::ConfigFile, {{2026, -1, 15, 10, 30, 0}}, 0, "created[1]", "non-negative"},
    {"deadline in 2038", DateVia::StateFile, {}, 2147483648000ull, "", ""},
    {"deadline in 2100", DateVia::StateFile, {}, 4102444800000ull, "", ""},
    {"last deadline timed", DateVia::StateFile, {}, 9223372036854ull, "", ""},
    {"first deadline past it", DateVia::StateFile, {}, 9223372036855ull, "pauseUntil", "2262-04-11"},
    {"deadline in 3000", DateVia::StateFile, {}, 32503680000000ull, "pauseUntil", "2262-04-11"},
    {"largest deadline", DateVia::StateFile, {}, 18446744073709551615ull, "pauseUntil", "2262-04-11"},
    {"stamp of the record's last date", DateVia::Request, {{2155, 12, 31, 23, 59, 59}}, 0, "", ""},
    {"stamp with month 0", DateVia::Request, {{2030, 0, 15, 10, 30, 0}}, 0, "replaced", ""},
    {"stamp with day 0", DateVia::Request, {{2030, 1, 0, 10, 30, 0}}, 0, "replaced", ""},
    {"stamp of February 31", DateVia::Request, {{2030, 2, 31, 10, 30, 0}}, 0, "replaced", ""},
    {"stamp with hour 24", DateVia::Request, {{2030, 1, 15, 24, 30, 0}}, 0, "replaced", ""},
    {"stamp with minute 63", DateVia::Request, {{2030, 1, 15, 10, 63, 0}}, 0, "replaced", ""},
    {"stamp with second 63", DateVia::Request, {{2030, 1, 15, 10, 30, 63}}, 0, "replaced", ""},
};

// The creation date a partition record carries.
std::array<int, 6> RecordDate(const std::array<std::uint8_t, 160>& r) {
    const std::uint32_t d = vyxct::Get32(r.data(), vyxct::par::CreationDate);
    return {{1900 + vyxct::Get8(r.data(), vyxct::par::CreationYear), static_cast<int>(d & 0xF),
             static_cast<int>((d >> 4) & 0x1F), static_cast<int>((d >> 10) & 0x3F), static_cast<int>((d >> 16) & 0x3F),
             static_cast<int>((d >> 22) & 0x3F)}};
}

std::string DateText(const std::array<int, 6>& d) {
    std::string s;
    for (int v : d) s += (s.empty() ? "" : " ") + std::to_string(v);
    return s;
}

// Every partition record of the adapter's containers carries the date.
void ExpectRecordsCarry(const vyxemu::AdapterConfig& adapter, const std::array<int, 6>& date) {
    const vyxemu::ContainerModel model(adapter);
    int records = 0;
    for (std::size_t i = 1; i < model.InMemory().size(); ++i) {
        const std::array<std::uint8_t, 160>& r = model.InMemory()[i];
        if (vyxct::Get32(r.data(), vyxct::par::OwnerSerial0) == 0) continue;
        ++records;
        EXPECT_EQ(DateText(date), DateText(RecordDate(r))) << "record " << i;
    }
    EXPECT_GT(records, 0);
}

TEST(StateFile, DatesAndDeadlinesTheAdapterCannotKeepAreRefused) {
    char dir[] = "/tmp/vyxemu-dates-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string base = dir;
    for (const DateRow& row : kDateRows) {
        SCOPED_TRACE(row.name);
        const bool kept = *row.refusedAt == '\0';
        json doc;
        if (row.via == DateVia::ConfigFile) {
            doc = json::parse(R"({"adapters":[{"index":0,"containers":[{"number":0,"type":"volume",
                "members":[{"disk":[0,0,0],"size":1048576}]}]}]})");
            doc["adapters"][0]["containers"][0]["created"] = row.created;
        } else if (row.via == DateVia::StateFile) {
            doc = json{{"adapters", json::array({json{{"index", 0}, {"paused", true}, {"pauseUntil", row.pauseUntil}}})}};
        }
        if (row.via == DateVia::Request) {
            // A volume whose creation stamp is the row's: the year's byte
            // from 1900, then the packed date word.
            Emulator emu(vyxemu::DefaultConfig());
            const int client = emutest::OpenClient(emu, 0);
            const _FIB slice = emutest::SendFib(emu, client, emutest::CtRequest(vyxct::CT_GET_SLICE_FROM_DEVT,
                                                                        vyxct::DriveHandle(2, 4, 0)));
            std::uint8_t p[VYX_CT_PAYLOAD_SIZE] = {};
            vyxct::Set32(p, 0, vyxct::CTT_VOLUME);
            vyxct::Set32(p, 4, 5);
            vyxct::Set8(p, 12 + 3, static_cast<std::uint8_t>(row.created[0] - 1900));
            vyxct::Set32(p, 16, vyxct::PackCreationDate(static_cast<unsigned>(row.created[1]),
                                                        static_cast<unsigned>(row.created[2]),
                                                        static_cast<unsigned>(row.created[3]),
                                                        static_cast<unsigned>(row.created[4]),
                                                        static_cast<unsigned>(row.created[5])));
            vyxct::Set32(p, 28, 1);
            vyxct::Set32(p, 36, emutest::Get(slice, VYX_CT_WORD0));
            vyxct::Set32(p, 40, 0xFFFFFFFFu);
            vyxct::Set32(p, 44, 2048);
            const _FIB made = emutest::SendFib(emu, client, emutest::CtRequest(vyxct::CT_CREATE_CONTAINER, 0, 0, 0, 0, p, sizeof p));
            ASSERT_EQ(131u, emutest::Get(made, VYX_CT_WORD0));
            const EmulatorConfig now = emu.CurrentConfig();
            const std::array<int, 6> want = kept ? row.created : kReplaced;
            bool found = false;
            for (const vyxemu::ContainerConfig& c : now.adapters[0].containers) {
                if (c.number != 5) continue;
                found = true;
                EXPECT_EQ(DateText(want), DateText(c.created));
            }
            EXPECT_TRUE(found);
            // What it keeps loads again.
            EmulatorConfig loaded;
            ASSERT_NO_THROW(loaded = vyxemu::ParseConfig(vyxemu::ConfigToJson(now)));
            EXPECT_TRUE(loaded == now);
            continue;
        }
        if (kept) {
            EmulatorConfig config;
            ASSERT_NO_THROW(config = vyxemu::ParseConfig(doc)) << doc.dump();
            Emulator emu(config);
            const EmulatorConfig now = emu.CurrentConfig();
            const vyxemu::AdapterConfig& adapter = now.adapters[0];
            if (row.via == DateVia::ConfigFile) {
                ASSERT_EQ(1u, adapter.containers.size());
                EXPECT_EQ(DateText(row.created), DateText(adapter.containers[0].created));
                ExpectRecordsCarry(adapter, row.created);
            } else {
                EXPECT_EQ(row.pauseUntil, adapter.pauseUntil);
                // Still paused: the deadline is far off, not past.
                const int client = emutest::OpenClient(emu, 0);
                const _FIB reply = emutest::SendFib(emu, client, emutest::Fib(FIB_IsAdapterPaused));
                EXPECT_EQ(1, reply.data[0]);
            }
            continue;
        }
        // Refused at the start, naming the file and the value; left as it was.
        const bool state = row.via == DateVia::StateFile;
        const std::string path = base + "/" + (state ? "state-" : "config-") + std::to_string(&row - kDateRows) + ".json";
        Spit(path, doc.dump(2));
        const std::string before = Snapshot(path);
        const std::string at = std::string(state ? "adapters[0]." : "adapters[0].containers[0].") + row.refusedAt + ": ";
        // The reader refuses it (a start that took it would run on).
        try {
            (void)vyxemu::LoadConfigFile(path);
            ADD_FAILURE() << "loaded: " << doc.dump();
            continue;
        } catch (const vyxemu::ConfigError& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(at)) << e.what();
        }
        const EmulatorRun r = RunEmulator({state ? "--state" : "--config", path});
        ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status << ": " << r.err;
        EXPECT_EQ(1, WEXITSTATUS(r.status)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find("vyxemu: " + path + ": " + at)) << r.err;
        EXPECT_NE(std::string::npos, r.err.find(row.why)) << r.err;
        EXPECT_EQ(before, Snapshot(path));
    }
    std::string cleanup = "rm -rf " + base;
    if (std::system(cleanup.c_str()) != 0) {}
}

}  // namespace
