// The library's own ASCII and wide-string functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsa/core/fa_string.h"

namespace {

// Every destination buffer is filled with this value before a call, so any unit a call writes past
// the expected ones shows up as a mismatch.
constexpr wchar_t kSentinel = 0x5A5A5A5A;

// Both narrow functions must return their argument and change only 'a'..'z' and 'A'..'Z', by 32
// either way. The wide pair must leave 0xE9, 0x161, -1 and 0x10061 alone. The low byte of 0x10061
// is 'a', so this shows the whole unit is compared, not a narrowed byte.
TEST(FaString, CaseChangesTouchOnlyAsciiLetters) {
    std::string all;
    // Byte 0 is left out because it would end the C string the functions walk, and every later
    // byte would go unchecked.
    for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
    std::string upper = all;
    std::string lower = all;
    EXPECT_EQ(FA_strupr(upper.data()), upper.data());
    EXPECT_EQ(FA_strlwr(lower.data()), lower.data());
    for (size_t i = 0; i < all.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(all[i]);
        // The expectation is computed here rather than taken from the library; for example 'a'
        // (97) must become 'A' (65), and '{' (123) must stay as it is.
        char up = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : all[i];
        char down = byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + 32) : all[i];
        EXPECT_EQ(upper[i], up) << "byte " << int(byte);
        EXPECT_EQ(lower[i], down) << "byte " << int(byte);
    }
    // The edges by name: z and Z change; backquote, braces, at sign, brackets do not.
    char edges[] = "az`{AZ@[09";
    FA_strupr(edges);
    EXPECT_STREQ(edges, "AZ`{AZ@[09");
    FA_strlwr(edges);
    EXPECT_STREQ(edges, "az`{az@[09");

    std::vector<wchar_t> wide = {L'a', L'z', L'`', L'{', L'A', L'Z', L'@', L'[', 0xE9, 0x161, -1, 0x10061, 0};
    std::vector<wchar_t> wideUpper = wide;
    EXPECT_EQ(FA_wcsupr(wideUpper.data()), wideUpper.data());
    EXPECT_EQ(wideUpper, (std::vector<wchar_t>{L'A', L'Z', L'`', L'{', L'A', L'Z', L'@', L'[', 0xE9, 0x161, -1,
                                               0x10061, 0}));
    std::vector<wchar_t> wideLower = wide;
    EXPECT_EQ(FA_wcslwr(wideLower.data()), wideLower.data());
    EXPECT_EQ(wideLower, (std::vector<wchar_t>{L'a', L'z', L'`', L'{', L'a', L'z', L'@', L'[', 0xE9, 0x161, -1,
                                               0x10061, 0}));
}

// n is the limit passed to both FA_mbstowcs and FA_wcstombs, and result is what both must return.
// units holds exactly the units written, so the slot right after them must still hold the
// sentinel.
struct ConvertCase {
    const char* name;
    std::vector<char> bytes;     // source of FA_mbstowcs
    std::vector<wchar_t> units;  // what it writes
    size_t n;
    size_t result;
};

TEST(FaString, NarrowToWideAndBack) {
    // With n 3 the three letters are written with no terminator and 3 is returned. With n 1 only
    // 'a' is written, and with n 0 nothing is. The high-byte case expects '\xff' to arrive as -1
    // and '\x80' as -128, so each char is widened with its sign.
    const ConvertCase cases[] = {
        {"room_to_spare", {'a', 'b', 'c', 0}, {L'a', L'b', L'c', 0}, 10, 3},
        {"exactly_with_terminator", {'a', 'b', 'c', 0}, {L'a', L'b', L'c', 0}, 4, 3},
        {"no_room_for_terminator", {'a', 'b', 'c', 0}, {L'a', L'b', L'c'}, 3, 3},
        {"cut_short", {'a', 'b', 'c', 0}, {L'a'}, 1, 1},
        {"empty", {0}, {0}, 5, 0},
        {"zero_limit", {'a', 0}, {}, 0, 0},
        {"high_bytes_sign_extend", {'\xff', '\x80', '\x7f', 0}, {-1, -128, 0x7f, 0}, 8, 3},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Twelve units is more than any case writes (at most four), so dst[c.units.size()] is
        // always in range.
        std::vector<wchar_t> dst(12, kSentinel);
        EXPECT_EQ(FA_mbstowcs(dst.data(), c.bytes.data(), c.n), c.result);
        for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(dst[i], c.units[i]) << i;
        EXPECT_EQ(dst[c.units.size()], kSentinel);  // nothing written beyond
        // Back again: the low byte of each unit.
        std::vector<wchar_t> src = c.units;
        // Cases whose units have no terminator get one. For cut_short, {L'a'} becomes {L'a', 0},
        // and with n 1 FA_wcstombs still writes only 'a'.
        if (src.empty() || src.back() != 0) src.push_back(0);
        std::vector<char> narrow(12, '#');
        EXPECT_EQ(FA_wcstombs(narrow.data(), src.data(), c.n), c.result);
        // Going back must give the original bytes, so -1 becomes '\xff' again.
        for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(narrow[i], c.bytes[i]) << i;
        EXPECT_EQ(narrow[c.units.size()], '#');
    }
    // Only the low byte of each unit is kept: 0x141 gives 'A' and 0x1FF gives '\xff'. With n 4
    // there is room, so the terminator is written too, and the count of 2 leaves it out.
    const wchar_t beyondByte[] = {0x141, 0x1FF, 0};
    char narrow[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(FA_wcstombs(narrow, beyondByte, 4), 2u);
    EXPECT_EQ(narrow[0], 'A');
    EXPECT_EQ(narrow[1], '\xff');
    EXPECT_EQ(narrow[2], 0);
}

TEST(FaString, LengthAndCopies) {
    EXPECT_EQ(FA_wcslen(L""), 0u);
    EXPECT_EQ(FA_wcslen(L"abc"), 3u);
    struct CopyCase {
        const char* name;
        size_t n;  // 0: FA_wcscpy
        std::vector<wchar_t> expected;
    };
    // With n 6 the copy stops after the terminator: index 4 still holds the sentinel, so no zero
    // padding up to n happens.
    const CopyCase cases[] = {
        {"full_copy", 0, {L'a', L'b', L'c', 0, kSentinel}},
        {"n_equal_to_length_leaves_unterminated", 3, {L'a', L'b', L'c', kSentinel}},
        {"n_shorter", 2, {L'a', L'b', kSentinel}},
        {"n_longer_stops_after_terminator", 6, {L'a', L'b', L'c', 0, kSentinel}},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<wchar_t> dst(8, kSentinel);
        wchar_t* result = c.n == 0 ? FA_wcscpy(dst.data(), L"abc") : FA_wcsncpy(dst.data(), L"abc", c.n);
        EXPECT_EQ(result, dst.data());
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(dst[i], c.expected[i]) << i;
    }
    wchar_t joined[8] = L"ab";
    EXPECT_EQ(FA_wcscat(joined, L"cd"), joined);
    EXPECT_EQ(std::wstring(joined), L"abcd");
    // Only two units, "ef", are appended, and a terminator follows; eight units hold "abcdef" plus
    // its terminator.
    FA_wcsncat(joined, L"efgh", 2);
    EXPECT_EQ(std::wstring(joined), L"abcdef");
}

// wchar_t units are compared as signed values, and the results are exactly -1, 0 or 1. So {-1}
// sorts before {1}, and 0x7fffffff after {-1}.
TEST(FaString, ComparisonsAreSigned) {
    const wchar_t minusOne[] = {-1, 0};
    const wchar_t one[] = {1, 0};
    const wchar_t big[] = {0x7fffffff, 0};
    struct CompareCase {
        const wchar_t* a;
        const wchar_t* b;
        size_t n;  // 0: FA_wcscmp
        int expected;
    };
    // A nonzero n stops the comparison after n units: "abX" and "abY" are equal for n 2 but not
    // for n 3. An n larger than both strings stops at their terminators.
    const CompareCase cases[] = {
        {L"abc", L"abc", 0, 0},  {L"abc", L"abd", 0, -1}, {L"abd", L"abc", 0, 1},  {L"ab", L"abc", 0, -1},
        {L"abc", L"ab", 0, 1},   {L"", L"", 0, 0},        {minusOne, one, 0, -1},  {one, minusOne, 0, 1},
        {big, minusOne, 0, 1},   {L"abX", L"abY", 2, 0},  {L"abX", L"abY", 3, -1}, {L"a", L"b", 1, -1},
        {L"ab", L"ab", 10, 0},   {L"x", L"y", 1, -1},
    };
    for (const CompareCase& c : cases) {
        int got = c.n == 0 ? FA_wcscmp(c.a, c.b) : FA_wcsncmp(c.a, c.b, c.n);
        EXPECT_EQ(got, c.expected) << "n=" << c.n;
    }
    // Kept out of the table because n 0 there selects FA_wcscmp; here a limit of zero compares
    // nothing and gives 0.
    EXPECT_EQ(FA_wcsncmp(L"x", L"y", 0), 0);
}

// FA_wcstol reads decimal whatever the base: with base 16 or 0, "0x1A" gives 0 and "017" gives 17.
// Leading spaces are skipped, and reading stops at the first non-digit.
TEST(FaString, WideToLongIsDecimalOnNarrowedBytes) {
    struct LongCase {
        const wchar_t* text;
        long expected;
    };
    // The units are narrowed to their low bytes before parsing, which are the digits '1' and '2'.
    const wchar_t narrowedToDigit[] = {0x131, 0x132, 0};  // low bytes "12"
    const LongCase cases[] = {
        {L"123", 123}, {L"-42xyz", -42}, {L"  7", 7}, {L"0x1A", 0}, {L"017", 17}, {L"", 0}, {L"abc", 0},
        {narrowedToDigit, 12},
    };
    for (const LongCase& c : cases) {
        wchar_t* end = nullptr;
        EXPECT_EQ(FA_wcstol(c.text, &end, 16), c.expected);
        EXPECT_EQ(FA_wcstol(c.text, nullptr, 0), c.expected);
    }
}

}  // namespace
