// The trace file: line format of every record kind, level and module
// filtering, the command-line options, one open per line, and the refusal
// of anything but a regular file at the trace file's name.
#include "fsa/unix/trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <pth.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Reads the whole trace file in binary mode so the bytes match exactly.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits on '\n' and drops the newline characters. A trailing newline does not add an empty last
// line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

// Uses lstat, so a symlink counts as present even when it is dangling, and a planted link is never
// followed.
bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Same prefix as the trace lines: pid in five columns, thread number in two, module padded or cut
// to five characters.
std::string Head(int thread, const char* module) {
    char head[64];
    snprintf(head, sizeof head, "%5d %2d %-5.5s ", static_cast<int>(getpid()), thread, module);
    return head;
}

// Every test starts with tracing off (level 0, mask 0) and a fresh root. Clearing the name buffer
// along with bDbgFileNameSet drops any name set by an earlier -f or FsaUxDbgFileSetName.
class TraceFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vyxTraceXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VYX_ROOT", root_.c_str(), 1);
        ASSERT_EQ(mkdir((root_ + "/tmp").c_str(), 0755), 0);
        faux_nLevel = 0;
        faux_nU64Modules = 0;
        bDbgFileNameSet = 0;
        mbDbgFileNameBuffer[0] = '\0';
        pDbgFileStream = nullptr;
        trace_ = root_ + "/tmp/dbg.api";
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        unsetenv("VYX_ROOT");
    }
    // Turns on the given level, 5 by default, and every module group.
    void TraceAll(int level = 5) {
        FsaUxDbgFileSetLevel(level);
        FsaUxDbgFileSetAll();
    }

    std::string root_;
    std::string trace_;
};

// With no name set, the default is VYX_ROOT followed by /tmp/dbg.api.
TEST_F(TraceFile, DefaultNameIsUnderTheRoot) {
    EXPECT_EQ(std::string(FsaUxDbgFileGetName()), trace_);
}

struct LineCase {
    FAUX_MODULE module;
    const char* name;     // module name as written
    const char* message;  // the formatted message
};

// Every record kind, every module name (cut at five characters), and a mask
// of two modules.
TEST_F(TraceFile, WritesEachRecordKindExactly) {
    const LineCase cases[] = {
        {FAUX_MOD_DEBUG, "DEBUG", "-> FsaOpenAdapter2W\n"},
        {FAUX_MOD_THROW, "THROW", "-- faos_OpenLock: throw FSA_STS_UX_LOCK_OPEN_FAILED\n"},
        {FAUX_MOD_AIF, "AIF", "<- faos_OpenAIFReceiveChannel:(AIF=0)\n"},
        {FAUX_MOD_DRIVER, "DRIVE", "-- driver\n"},
        {FAUX_MOD_FIB, "FIB", "-- fib\n"},
        {FAUX_MOD_IOCTL, "IOCTL", "-- ioctl\n"},
        {FAUX_MOD_SNMP, "SNMP", "snmp text\n"},
        {FAUX_MOD_LOCK, "LOCK", "-- lock\n"},
        {FAUX_MOD_MUTEX, "MUTEX", "-- mutex\n"},
        {FAUX_MOD_SEMA, "SEMA", "-- sema\n"},
        {FAUX_MOD_SIGNAL, "SIGNA", "-- signal\n"},
        {FAUX_MOD_THREAD, "THREA", "-- thread\n"},
        {FAUX_MOD_MISC, "MISC", "-- misc\n"},
        {FAUX_MOD_TERM, "TERM", "<> vcux_PrintStatus: [ready]\n"},
        {FAUX_MOD_TEXT, "TEXT", "-- text\n"},
        {FAUX_MOD_DEBUG | FAUX_MOD_TERM, "????", "-- two modules\n"},
    };
    TraceAll();
    std::string expected;
    for (const LineCase& c : cases) {
        EXPECT_EQ(FsaUxDbgFilePrintf(c.module, 2, "%s", c.message), 0) << c.message;
        // The line is exactly the head plus the message, with nothing added after it.
        expected += Head(1, c.name) + c.message;
    }
    EXPECT_EQ(ReadFile(trace_), expected);
}

TEST_F(TraceFile, FormatsArgumentsAndFillsMissingAndPutOffLines) {
    TraceAll();
    FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3, "-- faos_X, Failed ioctl:%s, errno=%d:%s\n", "QUERY_DISK", 22,
                       "Invalid argument");
    // These helpers write their own lines under the MISSE and LATER heads, adding ".cpp" to the
    // first argument and "()" to the second.
    faux_TraceMissing(2, "faux_ctrexpand", "faos_ExposeExtendedContainer");
    faux_TracePutOff(2, "faux_ctrprep", "faos_updateDriveLetter");
    EXPECT_EQ(ReadFile(trace_),
              Head(1, "IOCTL") + "-- faos_X, Failed ioctl:QUERY_DISK, errno=22:Invalid argument\n" +
                  Head(1, "MISSE") + "-- faux_ctrexpand.cpp: faos_ExposeExtendedContainer() is missing\n" +
                  Head(1, "LATER") + "-- faux_ctrprep.cpp: faos_updateDriveLetter() is put off\n");
}

// `setting` goes into faux_nLevel and `mask` into faux_nU64Modules. `result` is the expected
// return, and `written` says whether the file exists afterwards.
struct FilterCase {
    int setting;
    FAUX_MODULE mask;
    FAUX_MODULE module;
    int level;
    int result;
    bool written;
};

TEST_F(TraceFile, WritesOnlyWhenLevelAndModuleAreDue) {
    // A line is written only when the setting is above 0, the level runs from 1 to the setting,
    // and the module shares a bit with the mask. A level above the setting is returned as is (1
    // with setting 0, 3 with setting 2). The other cases return 0.
    const FilterCase cases[] = {
        {0, ~0ULL, FAUX_MOD_DEBUG, 1, 1, false},           // level 0 writes nothing
        {0, ~0ULL, FAUX_MOD_DEBUG, 0, 0, false},
        {5, ~0ULL, FAUX_MOD_DEBUG, 0, 0, false},           // a line of level 0
        {5, ~0ULL, FAUX_MOD_DEBUG, -1, 0, false},
        {2, ~0ULL, FAUX_MOD_DEBUG, 3, 3, false},           // above the setting
        {2, ~0ULL, FAUX_MOD_DEBUG, 2, 0, true},
        {5, FAUX_GROUP_ADAPTER, FAUX_MOD_LOCK, 5, 0, false},  // module off
        {5, FAUX_GROUP_ADAPTER, FAUX_MOD_SNMP, 5, 0, true},
        {5, FAUX_MOD_TERM, FAUX_MOD_TERM | FAUX_MOD_LOCK, 1, 0, true},  // any bit on
    };
    for (const FilterCase& c : cases) {
        // The file is created only by a write, so removing it first makes Exists reflect this case
        // alone.
        unlink(trace_.c_str());
        faux_nLevel = c.setting;
        faux_nU64Modules = c.mask;
        EXPECT_EQ(FsaUxDbgFilePrintf(c.module, c.level, "-- line\n"), c.result)
            << "setting " << c.setting << " level " << c.level;
        EXPECT_EQ(Exists(trace_), c.written) << "setting " << c.setting << " level " << c.level;
    }
}

TEST_F(TraceFile, GroupsSwitchOnTheirModules) {
    FsaUxDbgFileSetAdapter();
    // Each group mask holds 0x300 as well as its own bits, so FsaUxDbgFileSetAll equals the OR of
    // the three: 0x1F00300 | 0x1F00000300 | 0x1F00000000300 = 0x1F01F01F00300.
    EXPECT_EQ(faux_nU64Modules, 0x1F00300ULL);
    faux_nU64Modules = 0;
    FsaUxDbgFileSetInfra();
    EXPECT_EQ(faux_nU64Modules, 0x1F00000300ULL);
    faux_nU64Modules = 0;
    FsaUxDbgFileSetOther();
    EXPECT_EQ(faux_nU64Modules, 0x1F00000000300ULL);
    faux_nU64Modules = 0;
    FsaUxDbgFileSetAll();
    EXPECT_EQ(faux_nU64Modules, 0x1F01F01F00300ULL);
    FsaUxDbgFileClrModule(FAUX_MOD_DEBUG | FAUX_MOD_TERM);
    EXPECT_FALSE(FsaUxDbgFileTstModule(FAUX_MOD_DEBUG));
    EXPECT_FALSE(FsaUxDbgFileTstModule(FAUX_MOD_TERM));
    // FsaUxDbgFileTstModule is true when any bit of its argument is on. THROW is still set, so the
    // pair tests true even though TERM is off.
    EXPECT_TRUE(FsaUxDbgFileTstModule(FAUX_MOD_TERM | FAUX_MOD_THROW));
}

// `taken` is the parser's return, 1 when the word is consumed. A level of -9 means the level was
// left untouched.
struct OptionCase {
    std::string word;
    int taken;
    int level;          // level afterwards
    FAUX_MODULE mask;   // mask afterwards
};

TEST_F(TraceFile, ParsesTraceOptions) {
    const std::string long95(93, 'x'), long96(94, 'x');
    // -l and -L take a single digit from 0 to 5. -m takes the group names all, adapter, infra and
    // other in any case. The long -m values, 95 and 96 characters, name no group and are refused.
    const OptionCase cases[] = {
        {"-l5", 1, 5, 0},
        {"-L5", 1, 5, 0},
        {"-l0", 1, 0, 0},
        {"-l6", 0, -9, 0},
        {"-l-1", 0, -9, 0},
        {"-l", 0, -9, 0},
        {"-lab", 0, -9, 0},
        {"-mall", 1, -9, FAUX_GROUP_ADAPTER | FAUX_GROUP_INFRA | FAUX_GROUP_OTHER},
        {"-MAdapter", 1, -9, FAUX_GROUP_ADAPTER},
        {"-minfra", 1, -9, FAUX_GROUP_INFRA},
        {"-mother", 1, -9, FAUX_GROUP_OTHER},
        {"-mterm", 0, -9, 0},
        {"-m", 0, -9, 0},
        {"-f", 0, -9, 0},
        {"-x5", 0, -9, 0},
        {"l5", 0, -9, 0},
        {"", 0, -9, 0},
        {"-m" + long95 + "ab", 0, -9, 0},  // 95 characters, no group
        {"-m" + long96 + "ab", 0, -9, 0},
    };
    for (const OptionCase& c : cases) {
        faux_nLevel = -9;
        faux_nU64Modules = 0;
        std::vector<char> word(c.word.begin(), c.word.end());
        word.push_back('\0');
        EXPECT_EQ(FsaUxParseCmdLineArg(word.data()), c.taken) << c.word;
        EXPECT_EQ(faux_nLevel, c.level) << c.word;
        EXPECT_EQ(faux_nU64Modules, c.mask) << c.word;
    }
}

TEST_F(TraceFile, FileOptionStoresTheNameInLowerCase) {
    // The stored name is lower-cased, while the argument buffer itself ends up upper-cased, so its
    // 'f' reads 'F'.
    char word[] = "-f/Var/Log/Vyx.Trace";
    EXPECT_EQ(FsaUxParseCmdLineArg(word), 1);
    EXPECT_STREQ(FsaUxDbgFileGetName(), "/var/log/vyx.trace");
    EXPECT_EQ(word[1], 'F');  // the word itself was upper-cased first

    // Values up to 95 characters are taken, longer ones refused.
    std::string name95 = "-f/" + std::string(94, 'a');
    std::string name96 = "-f/" + std::string(95, 'b');
    EXPECT_EQ(FsaUxParseCmdLineArg(&name95[0]), 1);
    EXPECT_EQ(std::string(FsaUxDbgFileGetName()), "/" + std::string(94, 'a'));
    EXPECT_EQ(FsaUxParseCmdLineArg(&name96[0]), 0);
    EXPECT_EQ(std::string(FsaUxDbgFileGetName()), "/" + std::string(94, 'a'));
}

// When the value starts with the root, the root part keeps its spelling and only the rest is
// lower-cased. The test holds whether or not mkdtemp put capitals in the root.
TEST_F(TraceFile, NameUnderTheRootKeepsTheRootsSpelling) {
    // The temporary root has capitals; the name below it is lower-cased.
    std::string word = "-f" + root_ + "/tmp/My.Trace";
    EXPECT_EQ(FsaUxParseCmdLineArg(&word[0]), 1);
    EXPECT_EQ(std::string(FsaUxDbgFileGetName()), root_ + "/tmp/my.trace");
    TraceAll();
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- here\n");
    EXPECT_EQ(ReadFile(root_ + "/tmp/my.trace"), Head(1, "MISC") + "-- here\n");
}

TEST_F(TraceFile, OpensAndClosesTheFileForEveryLine) {
    TraceAll();
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- first\n");
    // The stream is gone after the line, so the file is opened and closed on each call.
    EXPECT_EQ(pDbgFileStream, nullptr);
    ASSERT_EQ(unlink(trace_.c_str()), 0);
    // The file was removed, so this write recreates it holding only the second line.
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- second\n");
    EXPECT_EQ(ReadFile(trace_), Head(1, "MISC") + "-- second\n");
    // An existing file is appended to.
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- third\n");
    EXPECT_EQ(Lines(ReadFile(trace_)).size(), 2u);
}

// The message is cut to 1023 characters: "-- " (3) plus 1019 letters plus a newline (1). The head
// is not counted, and the line is still ended, so the next record starts on its own line.
TEST_F(TraceFile, CutsAnOverlongMessageAndEndsItsLine) {
    TraceAll();
    std::string big(5000, 'y');
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- %s\n", big.c_str());
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- next\n");
    std::vector<std::string> lines = Lines(ReadFile(trace_));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Head(1, "MISC") + "-- " + std::string(1023 - 4, 'y'));
    EXPECT_EQ(lines[1], Head(1, "MISC") + "-- next");
}

TEST_F(TraceFile, KeepsErrnoWhenTheFileCannotBeOpened) {
    TraceAll();
    char name[] = "/nonexistent-dir/x";
    FsaUxDbgFileSetName(name);
    // The failed open must not leak its errno. The call still returns 0, and the caller's EBUSY
    // survives.
    errno = EBUSY;
    EXPECT_EQ(FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- lost\n"), 0);
    EXPECT_EQ(errno, EBUSY);
}

enum class Planted { Symlink, Fifo, FifoWithReader, Directory, DanglingSymlink };

// Whatever is planted at the trace file's name instead of a regular file is
// refused: no line goes anywhere, the check reports 502, nothing is emptied.
TEST_F(TraceFile, RefusesAnythingButARegularFile) {
    // For each kind: clear what the last round left, plant it, and then check that nothing was
    // written, that both file checks return 502, that no stream stays open, and that the planted
    // object is still not a regular file.
    const Planted kinds[] = {Planted::Symlink, Planted::DanglingSymlink, Planted::Fifo,
                             Planted::FifoWithReader, Planted::Directory};
    const std::string target = root_ + "/victim";
    for (Planted kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        std::string cmd = "rm -rf '" + trace_ + "' '" + target + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        int reader = -1;
        switch (kind) {
        case Planted::Symlink:
            { std::ofstream(target) << "precious\n"; }
            ASSERT_EQ(symlink(target.c_str(), trace_.c_str()), 0);
            break;
        case Planted::DanglingSymlink:
            ASSERT_EQ(symlink(target.c_str(), trace_.c_str()), 0);
            break;
        case Planted::Fifo:
            ASSERT_EQ(mkfifo(trace_.c_str(), 0600), 0);
            break;
        case Planted::FifoWithReader:
            ASSERT_EQ(mkfifo(trace_.c_str(), 0600), 0);
            // The FIFO is opened for reading without blocking, so the trace code meets a FIFO that
            // has a reader.
            reader = open(trace_.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(reader, 0);
            break;
        case Planted::Directory:
            ASSERT_EQ(mkdir(trace_.c_str(), 0755), 0);
            break;
        }
        TraceAll();
        EXPECT_EQ(FsaUxDbgFilePrintf(FAUX_MOD_MISC, 1, "-- planted\n"), 0);
        EXPECT_EQ(FsaUxDbgFileInUse(), 502u);
        EXPECT_EQ(FsaUxDbgFileOpenEmptyClose(), 502u);
        EXPECT_EQ(pDbgFileStream, nullptr);
        if (kind == Planted::Symlink) {
            EXPECT_EQ(ReadFile(target), "precious\n");
        }
        if (kind == Planted::DanglingSymlink) {
            EXPECT_FALSE(Exists(target));
        }
        if (reader >= 0) {
            char buf[64];
            // With no writer, read returns 0 or fails with EAGAIN. Either way, no trace bytes
            // arrived.
            EXPECT_LE(read(reader, buf, sizeof buf), 0);  // nothing was written into it
            close(reader);
        }
        struct stat st;
        ASSERT_EQ(lstat(trace_.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
}

TEST_F(TraceFile, InUseChecksTheFile) {
    // With level 0, the check returns 6 and creates nothing. At level 1 it returns 1 and leaves an
    // empty file. A name in a missing directory gives 502.
    EXPECT_EQ(FsaUxDbgFileInUse(), 6u);  // tracing off
    EXPECT_FALSE(Exists(trace_));
    FsaUxDbgFileSetLevel(1);
    EXPECT_EQ(FsaUxDbgFileInUse(), 1u);
    EXPECT_TRUE(Exists(trace_));
    EXPECT_EQ(ReadFile(trace_), "");
    char name[] = "/nonexistent-dir/x";
    FsaUxDbgFileSetName(name);
    EXPECT_EQ(FsaUxDbgFileInUse(), 502u);
}

TEST_F(TraceFile, OpenEmptyCloseEmptiesTheFile) {
    { std::ofstream(trace_) << "old line\n"; }
    // With tracing off the call returns 6 and keeps the old contents.
    EXPECT_EQ(FsaUxDbgFileOpenEmptyClose(), 6u);  // tracing off: left alone
    EXPECT_EQ(ReadFile(trace_), "old line\n");

    FsaUxDbgFileSetLevel(2);
    // The level is on but the mask is still 0, so the file is emptied and no line of its own is
    // written.
    EXPECT_EQ(FsaUxDbgFileOpenEmptyClose(), 1u);
    EXPECT_EQ(ReadFile(trace_), "");

    { std::ofstream(trace_) << "old line\n"; }
    FsaUxDbgFileSetOther();
    EXPECT_EQ(FsaUxDbgFileOpenEmptyClose(), 1u);
    // With the Other group on, the call writes its own TERM line after emptying the file, so that
    // line is all that remains.
    EXPECT_EQ(ReadFile(trace_), Head(1, "TERM") + "<- FsaUxDbgFileOpenEmptyClose\n");

    char name[] = "/nonexistent-dir/x";
    FsaUxDbgFileSetName(name);
    EXPECT_EQ(FsaUxDbgFileOpenEmptyClose(), 502u);
}

// Two processes appending to one file at the same time: every line whole.
TEST_F(TraceFile, LinesOfTwoProcessesStayWhole) {
    TraceAll();
    const int kLines = 300;
    // The child and the parent each append 300 lines of over 200 characters to the same file. The
    // test then checks that no line was split or mixed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (int i = 0; i < kLines; ++i)
            FsaUxDbgFilePrintf(FAUX_MOD_LOCK, 2, "-- child %d %s\n", i, std::string(200, 'c').c_str());
        // _exit keeps the child from returning into the test framework, which would run further
        // tests and this fixture's TearDown and remove the shared root.
        _exit(0);
    }
    for (int i = 0; i < kLines; ++i)
        FsaUxDbgFilePrintf(FAUX_MOD_MUTEX, 2, "-- parent %d %s\n", i, std::string(200, 'p').c_str());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    std::vector<std::string> lines = Lines(ReadFile(trace_));
    ASSERT_EQ(lines.size(), 2u * kLines);
    // Each line: its own head, its own counter, its own 200 letters, nothing else.
    int child_lines = 0, parent_lines = 0;
    for (const std::string& line : lines) {
        int pid = 0, n = -1, used = 0;
        char module[8] = {}, who[8] = {};
        // Reads the pid, the fixed thread " 1", the module, "--", the writer's word and the
        // counter. %n stores the offset where the 200 letters start and is not counted in the
        // return value of 4.
        ASSERT_EQ(sscanf(line.c_str(), "%d  1 %7s -- %7s %d %n", &pid, module, who, &n, &used), 4) << line;
        bool child_line = strcmp(who, "child") == 0;
        EXPECT_EQ(pid, child_line ? static_cast<int>(child) : static_cast<int>(getpid())) << line;
        EXPECT_STREQ(module, child_line ? "LOCK" : "MUTEX") << line;
        // Everything after that offset must be exactly the writer's own 200 letters. Any mixing
        // from the other process would break this.
        EXPECT_EQ(line.substr(static_cast<size_t>(used)), std::string(200, child_line ? 'c' : 'p')) << line;
        (child_line ? child_lines : parent_lines)++;
    }
    EXPECT_EQ(child_lines, kLines);
    EXPECT_EQ(parent_lines, kLines);
}

void* WriteFromThread(void* arg) {
    // Writes two lines so the test can see that a thread keeps the number it got on its first
    // line.
    FsaUxDbgFilePrintf(FAUX_MOD_THREAD, 2, "-- %s\n", static_cast<const char*>(arg));
    FsaUxDbgFilePrintf(FAUX_MOD_THREAD, 2, "-- %s again\n", static_cast<const char*>(arg));
    return nullptr;
}

// The main thread is 1, before Pth starts and after; each other thread gets
// the next number at its first line and keeps it. Run alone, the first
// thread is 2. In a program whose earlier tests ran threads of their own
// (Pth may still be running), numbers were handed out already: the first
// thread here gets the next free one, which is above 1, and the second the
// one after it.
TEST_F(TraceFile, NumbersThreadsInTheOrderTheyFirstWrite) {
    TraceAll();
    FsaUxDbgFilePrintf(FAUX_MOD_THREAD, 2, "-- before pth\n");
    // pth_init returns false when Pth is already running from an earlier test. In that case
    // pth_self must still name a thread, or the test stops.
    const bool startedHere = pth_init();
    if (!startedHere) {
        ASSERT_NE(pth_self(), nullptr) << "pth_init failed and Pth is not running";
    }
    FsaUxDbgFilePrintf(FAUX_MOD_THREAD, 2, "-- main\n");
    char a[] = "a", b[] = "b";
    pth_t ta = pth_spawn(PTH_ATTR_DEFAULT, WriteFromThread, a);
    ASSERT_NE(ta, nullptr);
    // Thread a is joined before b is spawned, so a writes first and takes the lower number.
    ASSERT_TRUE(pth_join(ta, nullptr));
    pth_t tb = pth_spawn(PTH_ATTR_DEFAULT, WriteFromThread, b);
    ASSERT_NE(tb, nullptr);
    ASSERT_TRUE(pth_join(tb, nullptr));
    FsaUxDbgFilePrintf(FAUX_MOD_THREAD, 2, "-- main again\n");
    // Pth is shut down only when this test started it, so Pth set up by other tests is left
    // running.
    if (startedHere) pth_kill();
    const std::string text = ReadFile(trace_);
    // The number of the first thread: that of the line after main's first.
    const size_t mainLine = text.find("-- main\n");
    ASSERT_NE(mainLine, std::string::npos) << text;
    int first = 0;
    // Skipping the 8 characters of "-- main\n" lands on the next line's head. %*d passes over the
    // pid and reads the thread number.
    ASSERT_EQ(sscanf(text.c_str() + mainLine + 8, "%*d %d", &first), 1) << text;
    EXPECT_GT(first, 1) << text;
    // Head cuts "THREAD" to "THREA", matching how the module name is written.
    EXPECT_EQ(text, Head(1, "THREAD") + "-- before pth\n" + Head(1, "THREAD") + "-- main\n" +
                        Head(first, "THREAD") + "-- a\n" + Head(first, "THREAD") + "-- a again\n" +
                        Head(first + 1, "THREAD") + "-- b\n" + Head(first + 1, "THREAD") + "-- b again\n" +
                        Head(1, "THREAD") + "-- main again\n");
}

}  // namespace
