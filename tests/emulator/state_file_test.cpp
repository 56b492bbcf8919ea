// The state file: every value a control command sets is saved with the
// change and loads again; a file the previous release wrote loads; a
// directory, an empty or a cut file is refused with a message naming it and
// is left as it was; a state that cannot be written is reported in the
// control answer and the request log, and saved once it can be.
#include "config.h"
#include "emulator.h"
#include "emulator_fixture.h"

#include <gtest/gtest.h>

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
