// The program's option reading and batch assembly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_capture.h"
#include "framework/program.h"

namespace {

struct OptionCase {
    std::vector<std::string> words;  // after the program name
    std::string batch;               // the words left, joined
    int dki, test, exitWhenDone, fancy, leftOvers;
    char separator;
};

std::ostream& operator<<(std::ostream& os, const OptionCase& c) {
    for (const std::string& w : c.words) os << "[" << w << "]";
    return os;
}

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, ConsumeWhatTheyTakeAndLeaveTheBatch) {
    const OptionCase& c = GetParam();
    VcResetProgramOptions();
    std::vector<std::string> storage = {"vyxcli"};
    storage.insert(storage.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(&s[0]);
    CaptureCli cli;
    doArgs(static_cast<int>(argv.size()), argv.data(), &cli);
    EXPECT_EQ(VcJoinBatchWords(static_cast<int>(argv.size()), argv.data()), c.batch);
    EXPECT_EQ(bDkiTable, c.dki);
    EXPECT_EQ(bTestTable, c.test);
    EXPECT_EQ(bExitWhenDone, c.exitWhenDone);
    EXPECT_EQ(bUseFancyDisplayRoutines, c.fancy);
    EXPECT_EQ(bLeftOvers, c.leftOvers);
    EXPECT_EQ(mbSeparator[0], c.separator);
    EXPECT_EQ(cli.out, "");
    VcResetProgramOptions();
}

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
    {{"-f" + std::string(40, 'x'), "close"}, "-f" + std::string(40, 'x') + " close ", 0, 0, 1, 0, 1, ':'},
};

INSTANTIATE_TEST_SUITE_P(Table, Options, ::testing::ValuesIn(kOptions));

TEST(Batch, SplitSkipsEmptyPiecesAndKeepsBlanks) {
    EXPECT_EQ(VcSplitBatch("open vyx0 : close ", ':'), (std::vector<std::string>{"open vyx0 ", " close "}));
    EXPECT_EQ(VcSplitBatch("::a::b:", ':'), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(VcSplitBatch("", ':').empty());
}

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
