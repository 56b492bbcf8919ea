// vyxcli as a user runs it without a terminal: options, the usage screen,
// batches split at their separator, the prompt loop on standard input, the
// output log, the trace-file check, refused opens and the exit statuses.
// Every test has an emulator of its own and runs the program with its root.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "emulator_fixture.h"
#include "fsa_errors.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::Banner;
using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

const char* const kUsage =
    "\n\n"
    "vyxcli {-d [c]} {-h} {-k} {-s}\n"
    "\n"
    "General description of the cli, i.e. what is it?\n"
    "\n"
    "    -d [c] Deliminator change from default of ':'.\n"
    "    -h     Help for command line arguments for cli.\n"
    "    -k     Keep going when finished with command line arguments.\n"
    "    -s     Simple window processing, don't hit return to continue, etc.\n"
    "\n"
    "    -l [n] Select a level of debug messages, 1=fewest messages, 5=most messages, default=no messages\n"
    "\n"
    "    -f [filename] Enter a name for the debug file, default is '/tmp/dbg.api'\n"
    "\n"
    "    select a module for debug messages\n"
    "    -m all        Output every kind of messages\n"
    "         DEBUG     - debuggin info, should be none of these\n"
    "         THROW     - exceptions\n"
    "    -m ADAPTER    Output all messages going to/from adapter\n"
    "         AIF       - messages from adapter\n"
    "         DRIVER    - messages around calls to adapter\n"
    "         FIB       - all fibs to adapter\n"
    "         IOCTL     - all ioctls to adapter\n"
    "         SNMP      - snmp\n"
    "    -m infra      Output infra-structure\n"
    "         LOCK      - locks on adapters\n"
    "         MUTEX     - mutexes\n"
    "         SEMA      - semaphores\n"
    "         SIGNAL    - signal handling\n"
    "         THREAD    - threads\n"
    "    -m other      Output anything else\n"
    "         LATER     - functions put off untill later\n"
    "         MISC      - miscellaneous function calls\n"
    "         MISSED    - functions inadvertenly overlooked\n"
    "         TERM      - termio stuff\n"
    "         TEXT      - window text stuff\n"
    "\n\n";

const char* const kNoAdapter = "Command Error: <Adapter must be opened before this command is used.>\n";

class Vyxcli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start()) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    CliRun Cli(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), VYXCLI_BIN);
        return RunProgram(args, emu.root(), input);
    }
    EmulatorFixture emu;
};

TEST_F(Vyxcli, UsageScreenAndStatusZeroIgnoringLaterWords) {
    CliRun r = Cli({"-h", "open", "vyx0"});
    EXPECT_EQ(r.out, kUsage);
    EXPECT_TRUE(r.Exited(0)) << r.status;
    // Batch words before -h do not matter either.
    r = Cli({"close", "-h"});
    EXPECT_EQ(r.out, kUsage);
    EXPECT_TRUE(r.Exited(0));
}

// The two commands of a batch run in order, each after a line break, with
// their echo; then the program ends with status 1.
void ExpectOpenThenClose(const CliRun& r) {
    std::string out = r.out;
    ASSERT_EQ(out.rfind(Banner(), 0), 0u) << out;
    size_t open = out.find("\n\nExecuting: open \"vyx0\" \n");
    size_t close = out.find("\n\nExecuting: close \n");
    EXPECT_NE(open, std::string::npos) << out;
    EXPECT_NE(close, std::string::npos) << out;
    EXPECT_LT(open, close) << out;
    EXPECT_EQ(out.find("CLI > "), std::string::npos) << "no prompt after a batch";
    EXPECT_TRUE(r.Exited(1)) << r.status;
}

TEST_F(Vyxcli, BatchSplitAtColonRunsBothCommandsAndEndsWithStatusOne) {
    ExpectOpenThenClose(Cli({"open", "vyx0", ":", "close"}));
    // The separator needs no blanks around it.
    ExpectOpenThenClose(Cli({"open", "vyx0:close"}));
}

TEST_F(Vyxcli, OtherSeparators) {
    ExpectOpenThenClose(Cli({"-d", "|", "open", "vyx0", "|", "close"}));
    ExpectOpenThenClose(Cli({"-d'|'", "open", "vyx0", "|", "close"}));
    ExpectOpenThenClose(Cli({"-d|", "open", "vyx0|close"}));
    // An unusable value changes nothing: the colon still separates.
    ExpectOpenThenClose(Cli({"-dab", "open", "vyx0", ":", "close"}));
    // With another separator the colon is an ordinary character.
    CliRun r = Cli({"-d", "|", "close", ":", "close"});
    EXPECT_EQ(r.out.find("Executing: close \n"), std::string::npos) << r.out;
}

TEST_F(Vyxcli, KeepGoingStaysAtThePromptWithoutCurses) {
    CliRun r = Cli({"-k", "close"}, "history_size 5\nexit\n");
    EXPECT_EQ(r.out, Banner() + "\nExecuting: close \n" + kNoAdapter + "\n" +
                         "CLI > \nExecuting: history_size 5  \n\t\tHistory size has been set to 5\n\n"
                         "CLI > \nExecuting: exit \n");
    EXPECT_TRUE(r.Exited(0)) << r.status;
}

TEST_F(Vyxcli, PromptLoopGroupsAndEndOfInput) {
    CliRun r = Cli({"-s"}, "logfile\nend\n\nclose\n");
    EXPECT_EQ(r.out, Banner() + "CLI > \n" + "_logfile > \nExecuting: logfile end \n" +
                         "Command Error: <Could not close log file.>\n\n" + "_logfile > \n" + "CLI > \n" +
                         "Executing: close \n" + kNoAdapter + "\n" + "CLI > ");
    EXPECT_TRUE(r.Exited(1)) << "the end of input ends the program with status 1";
}

TEST_F(Vyxcli, LogfileRecordsOutputAndCommandsUntilEnd) {
    std::string log = emu.root() + "/out.log";
    std::ofstream(log) << "old contents\n";
    CliRun r = Cli({"logfile", "start", "\"" + log + "\"", ":", "close", ":", "logfile", "end", ":", "close"});
    EXPECT_NE(r.out.find("File " + log + " receiving all output.\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Executing: logfile end \nLog file closed.\n"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(log), "File " + log + " receiving all output.\n\n" + "COMMAND: close \nExecuting: close \n" +
                              kNoAdapter + "\n" + "COMMAND: logfile end \nExecuting: logfile end \n");
    // /append keeps what is there.
    Cli({"logfile", "start", "/append", "\"" + log + "\"", ":", "close"});
    std::string again = Slurp(log);
    EXPECT_EQ(again.rfind("File " + log + " receiving all output.\n\nCOMMAND: close", 0), 0u) << again;
    EXPECT_NE(again.find("logfile end \nFile " + log + " receiving all output.\n\nCOMMAND: close \n"),
              std::string::npos)
        << again;
}

TEST_F(Vyxcli, TraceFileIsEmptiedAtStartAndAnUnusableOneStopsTheProgram) {
    std::string trace = emu.root() + "/tmp/dbg.api";
    std::ofstream(trace) << "old trace line\n";
    CliRun r = Cli({"-l3", "-k"}, "exit\n");
    EXPECT_TRUE(r.Exited(0)) << r.out;
    EXPECT_EQ(Slurp(trace).find("old trace line"), std::string::npos);
    // A refused level is no option: with a batch it becomes part of it.
    r = Cli({"-l9", "close"});
    EXPECT_NE(r.out.find("Parsing Error: <Unrecognized command>\n>>> -l9 close \n"), std::string::npos) << r.out;
    // The message names the file as it was tried: lower case, directories
    // too.
    r = Cli({"-l3", "-f/nonexistent/Dir/x.log", "close"});
    EXPECT_EQ(r.out, "Command Error: <Failed to open debug file,   2=No such file or directory.>\n"
                     "Debug file: /nonexistent/dir/x.log\n");
    EXPECT_TRUE(r.Exited(0)) << r.status;
}

TEST_F(Vyxcli, LastTwoCharacterWordStaysInTheBatch) {
    CliRun r = Cli({"logfile", "en"});
    EXPECT_NE(r.out.find("Executing: logfile end \n"), std::string::npos) << r.out;
    // Alone it starts no batch: the program reads the prompt.
    r = Cli({"en"}, "");
    EXPECT_EQ(r.out, Banner() + "CLI > ");
    EXPECT_TRUE(r.Exited(1));
}

// A trace file name is taken whole, however long the option word grows
// with it, up to what the library takes; a longer one is said so and ends
// the program as a trace file that cannot be opened does, before any
// command runs.
TEST_F(Vyxcli, TraceFileNamesAreTakenWholeOrSaidTooLong) {
    const std::string dir = emu.root() + "/tmp/";
    struct Case {
        std::vector<std::string> words;  // the trace option, as typed
        std::string file;                // where the trace goes
    };
    const std::string name28 = dir + "trace-" + std::string(28 - 6, 'n');
    const std::string name95 = dir + std::string(95 - dir.size(), 'm');
    ASSERT_LT(dir.size() + 6, 95u);
    const Case cases[] = {
        {{"-f" + name28}, name28},
        {{"-f", name28 + "b"}, name28 + "b"},
        {{"-f" + name95}, name95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"-l3", "-mall"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.insert(args.end(), {"close"});
        CliRun r = Cli(args);
        EXPECT_TRUE(r.Exited(1)) << r.status;
        EXPECT_EQ(r.out.find("Unrecognized command"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Executing: close \n"), std::string::npos) << r.out;
        EXPECT_FALSE(Slurp(c.file).empty()) << "no trace at " << c.file;
    }
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-f" + name95 + "x"}, std::vector<std::string>{"-f", dir + std::string(200, 'x')}}) {
        std::vector<std::string> args = {"-l3"};
        args.insert(args.end(), words.begin(), words.end());
        args.insert(args.end(), {"close"});
        CliRun r = Cli(args);
        const std::string name = words.size() == 1 ? words[0].substr(2) : words[1];
        EXPECT_EQ(r.out, "The trace file name after -f is longer than 95 characters: " + name + "\n");
        EXPECT_TRUE(r.Exited(0)) << r.status;
    }
}

std::string StatusText(FSA_STATUS status) {
    char text[1024] = {};
    (void)FsaGetErrorTextA(status, text);  // the general text for a status without its own
    return text;
}

TEST_F(Vyxcli, OpenRefusedWhileAnotherProcessHoldsTheAdapter) {
    // Another process holds the adapter read-write: this test process takes
    // the lock file's lock as an open would.
    std::string lockPath = emu.root() + "/tmp/.vyx0lock";
    int fd = open(lockPath.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
    CliRun r = Cli({"open", "vyx0", ":", "close"});
    close(fd);
    // 134: held by another process.
    std::string refused = "Executing: open \"vyx0\" \nCommand Error: <" + StatusText(134) + ">\n";
    EXPECT_NE(r.out.find(refused), std::string::npos) << r.out;
    // Nothing stays open.
    EXPECT_NE(r.out.find("Executing: close \n" + std::string(kNoAdapter)), std::string::npos) << r.out;
}

// ---- exit statuses -------------------------------------------------------------------------
// The rows of the program's exit-status table that need no terminal; Ctrl-C
// and signals in curses mode are in the terminal tests.

struct ExitCase {
    const char* name;
    std::vector<std::string> args;
    const char* input;
    int status;
};

std::ostream& operator<<(std::ostream& os, const ExitCase& c) { return os << c.name; }

class ExitStatus : public Vyxcli, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitStatus, AsTheTableSays) {
    CliRun r = Cli(GetParam().args, GetParam().input);
    EXPECT_TRUE(r.Exited(GetParam().status)) << "status " << r.status << "\n" << r.out;
}

const ExitCase kExitCases[] = {
    {"TraceFileCannotBeOpened", {"-l3", "-f/nonexistent/dir/x.log"}, "", 0},
    {"Help", {"-h"}, "", 0},
    {"BatchDone", {"close", ":", "close"}, "", 1},
    {"BatchDoneWithFailures", {"no_such_command"}, "", 1},
    {"EndOfInput", {"-s"}, "close\n", 1},
    {"ExitCommand", {"-s"}, "close\nexit\n", 0},
    {"ExitCommandAfterKeptBatch", {"-k", "close"}, "exit\n", 0},
    {"QaModeKeepsGoing", {"-qa", "close"}, "exit\n", 0},
    {"LabModeKeepsGoing", {"-lab", "close"}, "", 1},
};

INSTANTIATE_TEST_SUITE_P(Table, ExitStatus, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase>& i) { return std::string(i.param.name); });

}  // namespace
