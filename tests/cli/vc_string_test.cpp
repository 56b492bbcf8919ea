// Keyword matching and the string helpers the parsers rely on.
#include <gtest/gtest.h>

#include "framework/vc_string.h"
#include "test_names.h"

namespace {

// A position of 0 after a failed match means the matcher left the position where it started.
struct KeywordCase {
    const char* line;
    const char* keyword;
    int partial;     // MatchPartialKeyword result
    int partialEnd;  // position after it
    int full;        // MatchFullKeyword result
    int fullEnd;
};

class KeywordMatch : public ::testing::TestWithParam<KeywordCase> {};

// Both matchers start at position 0; p is reset in between, so the full match does not start after
// the partial one.
TEST_P(KeywordMatch, PartialAndFull) {
    const KeywordCase& c = GetParam();
    CVCString line(c.line);
    int p = 0;
    EXPECT_EQ(line.MatchPartialKeyword(c.keyword, p), c.partial);
    EXPECT_EQ(p, c.partialEnd);
    p = 0;
    EXPECT_EQ(line.MatchFullKeyword(c.keyword, p), c.full);
    EXPECT_EQ(p, c.fullEnd);
}

// Matching ignores case and skips no leading blanks. A partial match accepts a prefix of the
// keyword and stops at the keyword's end even if the word goes on ("opens" gives 1 at 4). A full
// match also needs the word to end at a delimiter or at the end of the line, so "disk_set" fails
// it while "open=1" and "open/x" pass.
const KeywordCase kKeywords[] = {
    {"open", "open", 1, 4, 1, 4},
    {"OPEN vyx0", "open", 1, 4, 1, 4},
    {"op", "open", 1, 2, 0, 0},
    {"opens", "open", 1, 4, 0, 0},  // runs past the keyword: pos left on the s
    {"ox", "open", 0, 0, 0, 0},
    {"", "open", 0, 0, 0, 0},
    {" open", "open", 0, 0, 0, 0},
    {"open=1", "open", 1, 4, 1, 4},
    {"open/x", "open", 1, 4, 1, 4},
    {"disk_set", "disk", 1, 4, 0, 0},
    {"Timer", "timer", 1, 5, 1, 5},
};
// Each row is named from its line and keyword together with its index, so rows with the same text
// still get distinct names.
INSTANTIATE_TEST_SUITE_P(Table, KeywordMatch, ::testing::ValuesIn(kKeywords),
                         [](const ::testing::TestParamInfo<KeywordCase>& info) {
                             return vyxtest::RowName(std::string(info.param.line) + " " + info.param.keyword, info.index);
                         });

// Every character but the final 'a' is a delimiter; ':' and '-' are the only ones that
// CheckStringDelimiter does not accept.
TEST(VcString, DelimitersAndHelpers) {
    CVCString s(" \t\r\n\"'?),:=-+*/a");
    for (int i = 0; i < s.GetLength() - 1; ++i) {
        int p = i;
        EXPECT_TRUE(s.CheckDelimiter(p)) << i;
        bool stringDelim = s.At(i) != ':' && s.At(i) != '-';
        EXPECT_EQ(s.CheckStringDelimiter(p) != 0, stringDelim) << i;
    }
    // A position equal to the length, one past the last character, counts as a delimiter.
    int end = s.GetLength();
    EXPECT_TRUE(s.CheckDelimiter(end)) << "the end of the string is a delimiter";
    int a = s.GetLength() - 1;
    EXPECT_FALSE(s.CheckDelimiter(a));

    CVCString t("ab cd\t \r\n");
    // Tab, carriage return and line feed are trimmed as well as spaces.
    t.TrimTrailingSpaces();
    EXPECT_STREQ(t.GetString(), "ab cd");
    CVCString m;
    // From index 1 up to index 4, not including it: the characters at 1, 2 and 3 of "ab cd".
    m.GetMid(t, 1, 4);
    EXPECT_STREQ(m.GetString(), "b c");
    // A Left longer than the string gives all of it, while a Right of 99 gives an empty string.
    m.GetLeft(t, 99);
    EXPECT_STREQ(m.GetString(), "ab cd");
    m.GetRight(t, 99);
    EXPECT_STREQ(m.GetString(), "");
    // Starting on the space at index 2, the blank is passed: the result is 1 and p moves on to 3.
    int p = 2;
    EXPECT_EQ(t.PassBlankSpace(p), 1);
    EXPECT_EQ(p, 3);
    CVCString f;
    // The 2000-character argument is cut, and the formatted string holds 799 characters.
    f.Format("%s", std::string(2000, 'x').c_str());
    EXPECT_EQ(f.GetLength(), 799);
    // An index outside the string on either side reads as '\0' instead of failing.
    EXPECT_EQ(t.At(-1), '\0');
    EXPECT_EQ(t.At(100), '\0');
}

}  // namespace
