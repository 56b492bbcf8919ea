// Command history: adding, size limits and walking with the arrows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/framework/history.h"

namespace {

class HistoryTest : public ::testing::Test {
protected:
    // The history is the one global clsCmdHistory, so every test starts from an empty list with a
    // size of 0.
    void SetUp() override {
        clsCmdHistory.clearTextList();
        clsCmdHistory.setListSize(0);
    }
    // Resetting again on the way out keeps one test's entries from reaching the next.
    void TearDown() override { SetUp(); }

    static std::string Str(const char* s) { return s ? s : "<none>"; }

    // Texts of every entry, oldest first (walks the list without disturbing
    // the tests' expectations: callers use it last).
    static std::vector<std::string> Entries() {
        std::vector<std::string> out;
        // Each getPrev steps one entry older and gives null past the oldest, so inserting at the
        // front yields oldest first. The walk leaves the position at the oldest entry.
        while (const char* s = clsCmdHistory.getPrev())
            out.insert(out.begin(), s);
        return out;
    }
};

TEST_F(HistoryTest, WalkUpAndDownAsTheArrowsDo) {
    vcux_AddCommandToList(200, "A");
    vcux_AddCommandToList(200, "B");
    EXPECT_EQ(Str(vcux_getPrevCommand()), "B");
    EXPECT_EQ(Str(vcux_getPrevCommand()), "A");
    EXPECT_EQ(Str(vcux_getPrevCommand()), "<none>");  // stops at the oldest
    EXPECT_EQ(Str(vcux_getNextCommand()), "B");
    EXPECT_EQ(Str(vcux_getNextCommand()), "<none>");  // past the newest
    vcux_setLastCommand();                            // the editor emptied the line
    EXPECT_EQ(Str(vcux_getPrevCommand()), "B");       // the newest again
    EXPECT_EQ(Str(vcux_getPrevCommand()), "A");
}

TEST_F(HistoryTest, AnAddResetsTheWalkToTheNewest) {
    vcux_AddCommandToList(200, "A");
    vcux_AddCommandToList(200, "B");
    vcux_getPrevCommand();
    vcux_getPrevCommand();
    vcux_AddCommandToList(200, "C");
    EXPECT_EQ(Str(vcux_getPrevCommand()), "C");
    EXPECT_EQ(Str(vcux_getPrevCommand()), "B");
}

// The empty line is not stored, but the repeated "X" is, giving two nodes and a most recent entry
// number of 2.
TEST_F(HistoryTest, EmptyLinesAreNotAddedEqualLinesAre) {
    vcux_AddCommandToList(200, "");
    vcux_AddCommandToList(200, "X");
    vcux_AddCommandToList(200, "X");
    EXPECT_EQ(clsCmdHistory.getNumberNodes(), 2);
    EXPECT_EQ(clsCmdHistory.getMostRecentEntryNum(), 2);
}

TEST_F(HistoryTest, EmptyHistoryGivesNothing) {
    EXPECT_EQ(vcux_getPrevCommand(), nullptr);
    EXPECT_EQ(vcux_getNextCommand(), nullptr);
    EXPECT_EQ(clsCmdHistory.getNumberNodes(), 0);
    EXPECT_EQ(clsCmdHistory.getMostRecentEntryNum(), 0);
}

// With a limit of 200, the 201st add pushes out cmd1, leaving cmd2 through cmd201.
TEST_F(HistoryTest, TheSizeLimitDropsTheOldest) {
    for (int i = 1; i <= 201; ++i)
        vcux_AddCommandToList(200, ("cmd" + std::to_string(i)).c_str());
    EXPECT_EQ(clsCmdHistory.getNumberNodes(), 200);
    std::vector<std::string> e = Entries();
    ASSERT_EQ(e.size(), 200u);
    EXPECT_EQ(e.front(), "cmd2");
    EXPECT_EQ(e.back(), "cmd201");
}

// The smaller size takes effect at this add: the list is cut to the newest five, counting cmd21,
// and the new size is kept.
TEST_F(HistoryTest, LoweringTheSizeKeepsTheNewestAtTheNextAdd) {
    for (int i = 1; i <= 20; ++i)
        vcux_AddCommandToList(200, ("cmd" + std::to_string(i)).c_str());
    vcux_AddCommandToList(5, "cmd21");
    EXPECT_EQ(clsCmdHistory.getListSize(), 5u);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"cmd17", "cmd18", "cmd19", "cmd20", "cmd21"}));
}

TEST_F(HistoryTest, RaisingTheSizeKeepsEverything) {
    for (int i = 1; i <= 3; ++i)
        vcux_AddCommandToList(3, ("c" + std::to_string(i)).c_str());
    vcux_AddCommandToList(10, "c4");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
}

// history_size takes any integer: 0 and negative sizes keep the newest
// entry and the list stays bounded and usable.
TEST_F(HistoryTest, SizesBelowOneKeepTheNewestOnly) {
    // The casts pass the bit patterns of -1 and -200. Each round clears the list with SetUp, then
    // fifty adds must leave only c50.
    for (unsigned size : {0u, static_cast<unsigned>(-1), static_cast<unsigned>(-200)}) {
        SetUp();
        for (int i = 1; i <= 50; ++i)
            vcux_AddCommandToList(size, ("c" + std::to_string(i)).c_str());
        EXPECT_EQ(clsCmdHistory.getNumberNodes(), 1) << size;
        EXPECT_EQ(Str(vcux_getPrevCommand()), "c50") << size;
    }
}

TEST_F(HistoryTest, RemoveTextEntryDropsFromTheBottom) {
    CTextList list;
    for (int i = 1; i <= 5; ++i)
        list.addTextEntry(("t" + std::to_string(i)).c_str(), i);
    list.removeTextEntry(4);
    EXPECT_EQ(list.getNumberNodes(), 2);
    // Asking to remove more entries than the list holds empties it, and the list still accepts a
    // new entry afterwards.
    list.removeTextEntry(100);
    EXPECT_EQ(list.getNumberNodes(), 0);
    EXPECT_EQ(list.getPrev(), nullptr);
    list.addTextEntry("again", 1);
    EXPECT_STREQ(list.getPrev(), "again");
}

// The stored text must not follow later changes to the caller's buffer.
TEST_F(HistoryTest, EntriesAreCopies) {
    char line[] = "original";
    vcux_AddCommandToList(200, line);
    line[0] = 'X';
    EXPECT_EQ(Str(vcux_getPrevCommand()), "original");
}

}  // namespace
