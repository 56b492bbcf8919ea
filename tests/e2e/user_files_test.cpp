// The files a user names to vyxcli (the output log, a command file, the
// trace file) and the files the emulator writes, under the faults a shared
// directory or a full disk gives them: a symbolic link planted at the name
// is never followed, a FIFO there never blocks the program, and a write that
// fails is told once, never passed over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "emulator_fixture.h"
#include "fsa_enclosure.h"
#include "fsa_errors.h"
#include "fsa_open.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

const char* const kVictimText = "the file a planted link names\n";

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- a planted link or FIFO at each name the user gives -------------------

enum class Planted { Link, Fifo };

struct NamedFile {
    const char* name;  // for the test's name
    // The arguments of a vyxcli run that uses the file at path.
    std::function<std::vector<std::string>(const std::string& path)> args;
    // What the run must print for the refused file.
    std::function<std::string(const std::string& path)> refusal;
    // The name in the test's directory where the link or FIFO is planted.
    const char* planted = "named.file";
};

// The line vyxcli prints for a failed call's status.
std::string ErrorLine(FSA_STATUS status) {
    char text[1024] = {};
    (void)FsaGetErrorTextA(status, text);  // the general text for a status without its own
    return std::string("Command Error: <") + text + ">\n";
}

std::vector<std::string> OnTheAdapter(std::vector<std::string> commands) {
    commands.insert(commands.begin(), {"open", "vyx0", ":"});
    return commands;
}

// The same with the engineering rows available.
std::vector<std::string> OnTheAdapterEngineering(std::vector<std::string> commands) {
    commands = OnTheAdapter(commands);
    commands.insert(commands.begin(), "lqd");
    return commands;
}

const NamedFile kNamedFiles[] = {
    {"LogfileStart",
     [](const std::string& path) {
         return std::vector<std::string>{"logfile", "start", "\"" + path + "\"", ":", "logfile", "end"};
     },
     [](const std::string&) { return std::string("Command Error: <Could not open log file.>\n"); }},
    {"LogfileStartAppend",
     [](const std::string& path) {
         return std::vector<std::string>{"logfile", "start", "/append", "\"" + path + "\""};
     },
     [](const std::string&) { return std::string("Command Error: <Could not open log file.>\n"); }},
    {"CommandFile",
     [](const std::string& path) { return std::vector<std::string>{"@" + path}; },
     [](const std::string& path) { return "The file '" + path + "' was not found.\n"; }},
    {"TraceFile",
     [](const std::string& path) { return std::vector<std::string>{"-l3", "-f" + path, "close"}; },
     [](const std::string& path) { return "Debug file: " + path + "\n"; }},
    {"MemoryDump",
     [](const std::string& path) {
         return OnTheAdapterEngineering({"config", "dump_memory", "/over_write", "0", "16", "\"" + path + "\""});
     },
     [](const std::string&) { return ErrorLine(FSA_STS_FILE_OPEN_FAILED); }},
    {"ProfileFile",
     [](const std::string& path) {
         return OnTheAdapterEngineering({"config", "profile", "start", ":", "config", "profile", "stop", ":", "config", "profile",
                              "terminate", "\"" + path + "\""});
     },
     [](const std::string&) { return ErrorLine(FSA_STS_FILE_OPEN_FAILED); }},
    {"StructuresDump",
     [](const std::string& path) { return OnTheAdapter({"diagnostic", "dump", "structures", "\"" + path + "\""}); },
     [](const std::string&) { return ErrorLine(162); }},
    // The image's first chunk is named after the base: named.ufi gives
    // named01.ufi.
    {"FirmwareImageChunk",
     [](const std::string& path) {
         return OnTheAdapter({"controller", "firmware", "save", "/unconditional",
                              "\"" + path.substr(0, path.size() - 6) + ".ufi\""});
     },
     [](const std::string&) { return ErrorLine(FSA_STS_FLASH_FILE_WRITE_FAILED); }, "named01.ufi"},
};

struct PlantedRow {
    NamedFile file;
    Planted planted;
};

class PlantedAtTheName : public ::testing::TestWithParam<PlantedRow> {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start()) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    EmulatorFixture emu;
};

TEST_P(PlantedAtTheName, IsRefusedAndNeverFollowedOrWaitedOn) {
    const PlantedRow& row = GetParam();
    const std::string victim = emu.root() + "/victim";
    const std::string path = emu.root() + "/tmp/" + row.file.planted;
    std::ofstream(victim) << kVictimText;
    if (row.planted == Planted::Link)
        ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    else
        ASSERT_EQ(mkfifo(path.c_str(), 0666), 0);
    // A program that waited on the FIFO would be ended by timeout (124).
    std::vector<std::string> args = {"/usr/bin/timeout", "60", VYXCLI_BIN};
    for (const std::string& a : row.file.args(path)) args.push_back(a);
    const CliRun r = RunProgram(args, emu.root());
    EXPECT_FALSE(r.Exited(124)) << "the program waited on the FIFO";
    EXPECT_NE(r.out.find(row.file.refusal(path)), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(victim), kVictimText);
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(row.planted == Planted::Link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
}

std::vector<PlantedRow> PlantedRows() {
    std::vector<PlantedRow> rows;
    for (const NamedFile& f : kNamedFiles)
        for (Planted p : {Planted::Link, Planted::Fifo}) rows.push_back({f, p});
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedAtTheName, ::testing::ValuesIn(PlantedRows()),
                         [](const ::testing::TestParamInfo<PlantedRow>& info) {
                             return std::string(info.param.file.name) +
                                    (info.param.planted == Planted::Link ? "Link" : "Fifo");
                         });

// A command file that is a regular file still runs, and a log reached
// through a directory link (not at its last name) still opens.
TEST(UserFiles, RegularFilesStillServe) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    const std::string commands = emu.root() + "/commands";
    std::ofstream(commands) << "logfile end\n";
    ASSERT_EQ(symlink(emu.root().c_str(), (emu.root() + "/dirlink").c_str()), 0);
    const std::string log = emu.root() + "/dirlink/out.log";
    const CliRun r = RunProgram({VYXCLI_BIN, "logfile", "start", "\"" + log + "\"", ":", "@" + commands}, emu.root());
    EXPECT_NE(r.out.find("File " + log + " receiving all output.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Executing: logfile end \nLog file closed.\n"), std::string::npos) << r.out;
    EXPECT_NE(Slurp(emu.root() + "/out.log").find("COMMAND: logfile end"), std::string::npos);
}

// A log file named in UTF-8 is echoed by its name as typed on a terminal
// that takes UTF-8; on any other each byte 0x80-0x9F of it is shown as '?'.
// A raw control byte in a name is shown as '?' on both.
TEST(UserFiles, ALogNamedInUtf8IsEchoedAsTyped) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    const std::string utf8 = emu.root() + "/\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE2\x82\xAC" "5.txt";
    const std::string shownElsewhere = emu.root() + "/\xD0?\xD1?\xD1?\xD1?\xD1? \xE2?\xAC" "5.txt";
    for (const auto& [locale, shown] : {std::pair<std::string, std::string>{"C.UTF-8", utf8}, {"C", shownElsewhere}}) {
        SCOPED_TRACE(locale);
        CliRun r = RunProgram({VYXCLI_BIN, "logfile", "start", "\"" + utf8 + "\"", ":", "logfile", "end"}, emu.root(),
                              "", "", {}, locale);
        EXPECT_NE(r.out.find("File " + shown + " receiving all output.\n"), std::string::npos) << r.out;
        EXPECT_NE(Slurp(utf8).find("COMMAND: logfile end"), std::string::npos);
        const std::string control = emu.root() + "/a\x9b" "2Jb.txt";
        r = RunProgram({VYXCLI_BIN, "logfile", "start", "\"" + control + "\"", ":", "logfile", "end"}, emu.root(), "", "",
                       {}, locale);
        EXPECT_NE(r.out.find("File " + emu.root() + "/a?2Jb.txt receiving all output.\n"), std::string::npos) << r.out;
    }
}

// ---- a full file system ----------------------------------------------------------

// Where writes fail for want of room: a small tmpfs mounted for the test
// when the system lets it (the writes then fail with ENOSPC), else a limit
// on the size of the files the programs run meanwhile write (EFBIG).
class FullPlace {
public:
    // dir is made; bytes is the room it has.
    bool Make(const std::string& dir, unsigned bytes) {
        dir_ = dir;
        if (mkdir(dir.c_str(), 0777) != 0) return false;
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
        mounted_ = mount("vyx-full", dir.c_str(), "tmpfs", 0, options.c_str()) == 0;
        bytes_ = bytes;
        return true;
    }
    ~FullPlace() {
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    bool Mounted() const { return mounted_; }
    // Takes what room is left, with a file of its own.
    bool Fill() const {
        const int fd = open((dir_ + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0) return false;
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        while (write(fd, "f", 1) > 0) {
        }
        close(fd);
        return true;
    }
    // Runs f with the file-size limit in force when there is no tmpfs.
    template <typename F>
    auto Within(F f) {
        if (mounted_) return f();
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = bytes_;
        struct sigaction ignore {}, oldAction {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction);
        setrlimit(RLIMIT_FSIZE, &small);
        auto result = f();
        setrlimit(RLIMIT_FSIZE, &old);
        sigaction(SIGXFSZ, &oldAction, nullptr);
        return result;
    }
    std::string Reason() const { return mounted_ ? "28=No space left on device" : "27=File too large"; }

private:
    std::string dir_;
    unsigned bytes_ = 0;
    bool mounted_ = false;
};

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(vyxclitest::kSixEmptyDisks)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        ASSERT_TRUE(full.Make(emu.root() + "/full", 16384));
    }
    // A batch of vyxcli: the option words, "open vyx0", each command.
    CliRun Batch(const std::vector<std::string>& options, const std::vector<std::string>& commands) {
        std::vector<std::string> args = {VYXCLI_BIN};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"open", "vyx0"});
        for (const std::string& c : commands) {
            args.push_back(":");
            args.push_back(c);
        }
        return full.Within([&] { return RunProgram(args, emu.root()); });
    }
    EmulatorFixture emu;
    FullPlace full;
};

// The log fills the room left: the first failed write is told once, after
// the command, whose output goes on to the screen whole; logfile end says the
// log is incomplete; what the log holds is a whole head of the output.
TEST_F(FullDisk, TheOutputLogsLostTailIsToldOnceAndAtItsEnd) {
    const std::string log = emu.root() + "/full/cli.log";
    std::vector<std::string> commands = {"logfile start \"" + log + "\""};
    for (int i = 0; i < 40; ++i) commands.push_back("disk list");
    commands.push_back("logfile end");
    const CliRun r = Batch({}, commands);
    const std::string told =
        "Command Error: <Could not write log file " + log + ", " + full.Reason() + "; the log is incomplete.>\n";
    EXPECT_EQ(Count(r.out, told), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "Executing: disk list \n"), 40u);
    EXPECT_EQ(Count(r.out, "0:02:0   Disk"), 40u);
    EXPECT_NE(r.out.find("Executing: logfile end \nCommand Error: <Log file closed, but it is incomplete: " +
                         full.Reason() + ".>\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Log file closed.\n"), std::string::npos);
    // Told after the command whose output did not fit, before the next.
    const size_t at = r.out.find(told);
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(r.out.rfind("Executing: disk list", at), at);
    const std::string kept = Slurp(log);
    ASSERT_GT(kept.size(), 0u);
    EXPECT_EQ(kept.rfind("File " + log + " receiving all output.\n", 0), 0u) << kept.substr(0, 200);
    EXPECT_LE(kept.size(), 16384u);
}

// The trace file fills the room: told once, the commands run on.
TEST_F(FullDisk, TheTraceFilesLostTailIsToldOnce) {
    const std::string trace = emu.root() + "/full/dbg.api";
    std::vector<std::string> commands;
    for (int i = 0; i < 10; ++i) commands.push_back("disk list");
    const CliRun r = Batch({"-l5", "-mall", "-f" + trace}, commands);
    const std::string told =
        "Command Error: <Could not write debug file " + trace + ", " + full.Reason() + "; the trace is incomplete.>\n";
    EXPECT_EQ(Count(r.out, told), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "0:02:0   Disk"), 10u) << r.out;
    EXPECT_GT(Slurp(trace).size(), 0u);
}

// The disk fills while a log is open and the exit command's own lines are
// what does not fit: the failure is told once before the program ends, and
// nothing more is said of the log at its close.
TEST_F(FullDisk, ALogThatCannotTakeTheExitIsToldOnceBeforeTheEnd) {
    if (!full.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string log = emu.root() + "/full/cli.log";
    const std::string output = emu.root() + "/cli.stdout";
    const std::string errors = emu.root() + "/cli.stderr";
    vyxclitest::PlainSession session;
    ASSERT_TRUE(session.Start(emu.root(), {"/bin/sh", "-c",
                                            std::string("exec '") + VYXCLI_BIN + "' >'" + output + "' 2>'" + errors + "'"}));
    // Appending: the next line goes past what the test fills below.
    session.Send("logfile start /append \"" + log + "\"");
    ASSERT_TRUE(vyxclitest::WaitUntil([&] { return Slurp(log).find("receiving all output") != std::string::npos; }, 60));
    {
        ASSERT_TRUE(full.Fill());
        // The log's last page, which has room without taking more, is
        // filled too.
        const int logFd = open(log.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(logFd, 0);
        while (write(logFd, "\n", 1) > 0) {
            struct stat st {};
            if (fstat(logFd, &st) == 0 && st.st_size % 4096 == 0) break;
        }
        close(logFd);
    }
    session.Send("exit");
    int status = 0;
    ASSERT_TRUE(session.Ended(60, &status));
    const std::string told =
        "Could not write log file " + log + ", 28=No space left on device; the log is incomplete.";
    const std::string out = Slurp(output);
    EXPECT_EQ(Count(out, told), 1u) << out;
    EXPECT_LT(out.find("Executing: exit"), out.find(told)) << out;
    EXPECT_EQ(Slurp(errors), "");
}

// An emulator root of its own, beside a full place (the emulator itself
// needs room to start).
std::string MakeEmulatorRoot(const std::string& root) {
    mkdir(root.c_str(), 0755);
    mkdir((root + "/tmp").c_str(), 0777);
    return root;
}

// The emulator's request log on a full file system: requests are served,
// and the first line lost is told on its error output, once.
TEST(EmulatorLog, AFullDiskUnderTheRequestLogIsToldOnce) {
    const std::string dir = "/tmp/vyx-fulllog-" + std::to_string(getpid());
    FullPlace full;
    ASSERT_TRUE(full.Make(dir, 65536));
    if (!full.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string emuRoot = MakeEmulatorRoot(dir + "-root");
    const std::string log = dir + "/emu.log";
    const std::string errors = emuRoot + "/emu.stderr";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
        execl(VYXEMU_BIN, VYXEMU_BIN, "--root", emuRoot.c_str(), "--log", log.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    struct stat st {};
    ASSERT_TRUE(vyxclitest::WaitUntil([&] { return stat((emuRoot + "/vyxemu.ctl").c_str(), &st) == 0; }, 60));
    ASSERT_TRUE(full.Fill());
    const CliRun r = RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "container", "list", ":", "close"}, emuRoot);
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Executing: container list"), std::string::npos) << r.out;
    kill(pid, SIGTERM);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(Slurp(errors),
              "vyxemu: request log not written: " + log + ": No space left on device; lines are lost from here\n");
    const std::string removeRoot = "rm -rf '" + emuRoot + "'";
    EXPECT_EQ(system(removeRoot.c_str()), 0);
}

// ---- the files the library writes for a command -------------------------------
// (run in the lab mode, which the memory dump needs)

struct LibraryFileRow {
    const char* name;  // for the test's name
    // The command that writes the file at path.
    std::function<std::string(const std::string& path)> command;
};

const LibraryFileRow kLibraryFiles[] = {
    {"DumpMemory", [](const std::string& path) { return "config dump_memory 0 65536 \"" + path + "\""; }},
    {"DumpStructures", [](const std::string& path) { return "diagnostic dump structures \"" + path + "\""; }},
    {"FirmwareSave", [](const std::string& path) { return "controller firmware save \"" + path + "\""; }},
};

class LibraryFileOnAFullDisk : public FullDisk, public ::testing::WithParamInterface<LibraryFileRow> {};

// Where the whole file fits the command succeeds; where the disk takes only
// its head, the command fails with an error instead of reporting the file
// written.
TEST_P(LibraryFileOnAFullDisk, AFileCutShortFailsTheCommand) {
    const LibraryFileRow& row = GetParam();
    const std::string roomy = emu.root() + "/tmp/" + row.name;
    const CliRun healthy = RunProgram({VYXCLI_BIN, "lqd", "open", "vyx0", ":", row.command(roomy)}, emu.root());
    EXPECT_EQ(healthy.out.find("Command Error"), std::string::npos) << healthy.out;

    const std::string cramped = emu.root() + "/full/" + row.name;
    const CliRun r = Batch({"lqd"}, {row.command(cramped)});
    const std::string verb = row.command("").substr(0, row.command("").find(' '));
    const size_t ran = r.out.find("Executing: " + verb);
    ASSERT_NE(ran, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Command Error: <", ran), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("were dumped to file"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Commands, LibraryFileOnAFullDisk, ::testing::ValuesIn(kLibraryFiles),
                         [](const ::testing::TestParamInfo<LibraryFileRow>& info) { return std::string(info.param.name); });

// ---- the emulator's state that cannot be saved ----------------------------------

// A change the state file cannot take is answered to the client as a
// failure, not as done; after a restart the adapter does not hold it, as
// the client was told.
TEST(EmulatorState, AChangeThatCannotBeSavedFailsTheRequest) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(vyxclitest::kSixEmptyDisks, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    // A directory where the state goes: no save can replace it.
    const std::string state = emu.statePath();
    ASSERT_EQ(unlink(state.c_str()), 0);
    ASSERT_EQ(mkdir(state.c_str(), 0755), 0);
    const CliRun r = RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "container", "create", "volume", "((0,0),64M)"},
                                emu.root());
    EXPECT_EQ(vyxclitest::Shown(r.out, "container create volume ((BUS=0,ID=0),67,108,864 )"),
              "Command Error: <The controller refused to create the container.>\n")
        << r.out;
    EXPECT_NE(emu.log().find("state not saved: " + state), std::string::npos) << emu.log();
    // The state saved before the change is what the next start finds.
    ASSERT_EQ(rmdir(state.c_str()), 0);
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    const CliRun list = RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "container", "list"}, emu.root());
    EXPECT_EQ(list.out.find("Volume"), std::string::npos) << list.out;
}

// The same on a full file system that holds the state and the request log:
// the client hears of the failure although the log cannot say it.
TEST(EmulatorState, AFullDiskUnderStateAndLogFailsTheRequest) {
    const std::string dir = "/tmp/vyx-full-" + std::to_string(getpid());
    FullPlace full;
    ASSERT_TRUE(full.Make(dir, 65536));
    if (!full.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string emuRoot = MakeEmulatorRoot(dir + "-root");
    const std::string config = emuRoot + "/config.json";
    std::ofstream(config) << vyxclitest::kSixEmptyDisks;
    const CliRun started = RunProgram({VYXEMU_BIN, "--root", emuRoot, "--config", config, "--state", dir + "/state.json",
                                       "--log", dir + "/emu.log", "--daemon", "--pidfile", emuRoot + "/emu.pid"},
                                      "");
    ASSERT_TRUE(started.Exited(0)) << started.err;
    ASSERT_TRUE(full.Fill());
    const CliRun r = RunProgram({VYXCLI_BIN, "open", "vyx0", ":", "container", "create", "volume", "((0,0),64M)"},
                                emuRoot);
    EXPECT_EQ(vyxclitest::Shown(r.out, "container create volume ((BUS=0,ID=0),67,108,864 )"),
              "Command Error: <The controller refused to create the container.>\n")
        << r.out;
    const pid_t pid = static_cast<pid_t>(std::stol(Slurp(emuRoot + "/emu.pid")));
    kill(pid, SIGKILL);
    vyxclitest::WaitUntil([&] { return kill(pid, 0) != 0; }, 30);
    // The state on the disk is the one before the change, as the client
    // was told.
    const vyxemu::EmulatorConfig saved = vyxemu::LoadConfigFile(dir + "/state.json");
    ASSERT_EQ(saved.adapters.size(), 1u);
    EXPECT_TRUE(saved.adapters[0].containers.empty());
    const std::string removeRoot = "rm -rf '" + emuRoot + "'";
    EXPECT_EQ(system(removeRoot.c_str()), 0);
}

}  // namespace
