// The program's option reading and batch assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_capture.h"
#include "framework/program.h"
#include "fsa_trace.h"
#include "test_names.h"

namespace {

// One row of the option table. It holds the words after the program name, the batch expected from
// what is left, and the expected values of the program's option globals, in the order dki, test,
// exitWhenDone, fancy, leftOvers, then separator. An empty traceName skips the name check, and
// tooLong expects the long-name message.
struct OptionCase {
    std::vector<std::string> words;  // after the program name
    std::string batch;               // the words left, joined
    int dki, test, exitWhenDone, fancy, leftOvers;
    char separator;
    std::string traceName = "";  // the trace file name taken, when one is
    int tooLong = 0;             // a trace file name too long was said so
};

// Prints each word in brackets, so a case given {"-d", "|"} shows as [-d][|] when it fails.
std::ostream& operator<<(std::ostream& os, const OptionCase& c) {
    for (const std::string& w : c.words) os << "[" << w << "]";
    return os;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

// Options live in program globals, so they are reset before the run and after it, and no case sees
// another case's settings.
TEST_P(Options, ConsumeWhatTheyTakeAndLeaveTheBatch) {
    const OptionCase& c = GetParam();
    VcResetProgramOptions();
    std::vector<std::string> storage = {"vyxcli"};
    storage.insert(storage.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    // argv points into storage's strings, so storage must not grow or be resized while argv is in
    // use.
    for (std::string& s : storage) argv.push_back(&s[0]);
    CaptureCli cli;
    doArgs(static_cast<int>(argv.size()), argv.data(), &cli);
    // The batch is joined from the same argv after doArgs has read it. For {"-d", "|", "open",
    // "vyx0"} the taken "-d |" is gone and each remaining word is followed by one space, giving
    // "open vyx0 ".
    EXPECT_EQ(VcJoinBatchWords(static_cast<int>(argv.size()), argv.data()), c.batch);
    EXPECT_EQ(bDkiTable, c.dki);
    EXPECT_EQ(bTestTable, c.test);
    EXPECT_EQ(bExitWhenDone, c.exitWhenDone);
    EXPECT_EQ(bUseFancyDisplayRoutines, c.fancy);
    EXPECT_EQ(bLeftOvers, c.leftOvers);
    EXPECT_EQ(mbSeparator[0], c.separator);
    if (!c.traceName.empty()) {
        EXPECT_EQ(std::string(FsaUxDbgFileGetName()), c.traceName);
    }
    EXPECT_EQ(bTraceNameTooLong, c.tooLong);
    // When "-f" is a word of its own, the name in the message is the next word; otherwise it is
    // the rest of the first word after "-f".
    if (c.tooLong)
        EXPECT_EQ(cli.out, "The trace file name after -f is longer than 95 characters: " +
                               c.words[0].substr(2) + (c.words[0].size() == 2 ? c.words[1] : "") + "\n");
    else
        EXPECT_EQ(cli.out, "");
    // Reset again so later tests start from the defaults.
    VcResetProgramOptions();
}

// Rows whose words start no command leave leftOvers at 0 and fancy at 1, as the empty row shows.
const OptionCase kOptions[] = {
    {{}, "", 0, 0, 1, 1, 0, ':'},
    {{"lqd", "ttbl"}, "", 1, 1, 1, 1, 0, ':'},
    {{"dki"}, "dki ", 0, 0, 1, 0, 1, ':'},  // not the engineering word here
    {{"-k"}, "", 0, 0, 0, 0, 0, ':'},
    {{"-s"}, "", 0, 0, 1, 0, 0, ':'},
    {{"-qa"}, "", 0, 0, 0, 0, 0, ':'},
    {{"open", "vyx0", ":", "close"}, "open vyx0 : close ", 0, 0, 1, 0, 1, ':'},
    {{"-d", "|", "open", "vyx0"}, "open vyx0 ", 0, 0, 1, 0, 1, '|'},
    {{"-d'|'", "open"}, "open ", 0, 0, 1, 0, 1, '|'},
    {{"-d|", "open"}, "open ", 0, 0, 1, 0, 1, '|'},
    {{"-dab", "open"}, "open ", 0, 0, 1, 0, 1, ':'},
    {{"-d", "ab", "open"}, "open ", 0, 0, 1, 0, 1, ':'},
    {{"-l9", "close"}, "-l9 close ", 0, 0, 1, 0, 1, ':'},  // refused: stays
    {{"-x"}, "-x ", 0, 0, 1, 1, 0, ':'},                   // stays, starts no batch
    {{"container", "li"}, "container li ", 0, 0, 1, 0, 1, ':'},
    {{"li"}, "li ", 0, 0, 1, 1, 0, ':'},                   // a last two-character word alone
    {{"-d"}, "-d ", 0, 0, 1, 1, 0, ':'},
    // A trace file name is taken whole up to the 95 characters the library
    // takes, in one word or as the word after "-f"; a longer one is said so
    // and runs as no command.
    {{"-f" + std::string(40, 'x'), "close"}, "close ", 0, 0, 1, 0, 1, ':', std::string(40, 'x')},
    {{"-f/tmp/" + std::string(21, 'a'), "close"}, "close ", 0, 0, 1, 0, 1, ':', "/tmp/" + std::string(21, 'a')},
    {{"-F/TMP/" + std::string(22, 'B')}, "", 0, 0, 1, 1, 0, ':', "/tmp/" + std::string(22, 'b')},
    {{"-f", "/tmp/" + std::string(90, 'c'), "close"}, "close ", 0, 0, 1, 0, 1, ':', "/tmp/" + std::string(90, 'c')},
    {{"-f/" + std::string(95, 'd'), "close"}, "close ", 0, 0, 1, 0, 1, ':', "", 1},
    {{"-f", "/" + std::string(95, 'e')}, "", 0, 0, 1, 1, 0, ':', "", 1},
    {{"-d", std::string(200, '|'), "open"}, "open ", 0, 0, 1, 0, 1, ':'},
    {{"-m" + std::string(100, 'm'), "close"}, "-m" + std::string(100, 'm') + " close ", 0, 0, 1, 0, 1, ':'},
};

INSTANTIATE_TEST_SUITE_P(Table, Options, ::testing::ValuesIn(kOptions),
                         vyxtest::PrintedName());

// Empty pieces between or around separators are dropped, while blanks inside a piece are kept.
TEST(Batch, SplitSkipsEmptyPiecesAndKeepsBlanks) {
    EXPECT_EQ(VcSplitBatch("open vyx0 : close ", ':'), (std::vector<std::string>{"open vyx0 ", " close "}));
    EXPECT_EQ(VcSplitBatch("::a::b:", ':'), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(VcSplitBatch("", ':').empty());
}

// The line holds 1023 characters. big takes 1001 of them with its space, so tooBig would reach
// 1032 and is skipped, while fits ends at 1022.
TEST(Batch, WordsThatDoNotFitTheLineAreLeftOut) {
    std::string big(1000, 'a');
    std::string fits(20, 'b');
    std::string tooBig(30, 'c');
    std::vector<std::string> storage = {"vyxcli", big, tooBig, fits};
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    std::string line = VcJoinBatchWords(4, argv.data());
    EXPECT_EQ(line, big + " " + fits + " ");
    EXPECT_LE(line.size(), 1023u);
}

}  // namespace
