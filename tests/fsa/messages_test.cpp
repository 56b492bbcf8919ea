// Lookup and in-place overwrite of the message catalogue.
#include "fsa_messages.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// 33 characters, so it needs 34 bytes with its terminator.
const char kText1[] = "OK: The operation was successful.";
// Slot of the trace-file failure: the sentence with its values written out.
const char kSlot1173[] = "Failed to open debug file, nnn=ssssssssssssssssssssssssssssss.";

std::string Get(unsigned id) {
    // The text ends at the first NUL, so a zero-padded slot reads as its short text.
    std::vector<char> buf(2048, 'X');
    unsigned len = static_cast<unsigned>(buf.size());
    EXPECT_EQ(FSA_MSG_OK, FsaGetStringA(buf.data(), &len, id)) << id;
    return std::string(buf.data());
}

class CatalogueTest : public ::testing::Test {
protected:
    // Every test starts from and leaves a freshly built catalogue.
    void SetUp() override { FsaFreeStringResources(); }
    void TearDown() override { FsaFreeStringResources(); }
};

TEST_F(CatalogueTest, GetCopiesTextWhenTheBufferHoldsItAndItsTerminator) {
    char buf[34];
    unsigned len = sizeof buf;
    ASSERT_EQ(FSA_MSG_OK, FsaGetStringA(buf, &len, 1));
    // A buffer of exactly text plus terminator is enough, and len comes back as that size.
    EXPECT_EQ(34u, len);
    EXPECT_STREQ(kText1, buf);
}

TEST_F(CatalogueTest, GetReportsTheNeededSizeAndCopiesNothingIntoTooSmallABuffer) {
    // 33 is one byte short. In every case len comes back as the needed 34 and not a byte is
    // written.
    for (unsigned size : {0u, 1u, 33u}) {
        char buf[40];
        std::memset(buf, 'X', sizeof buf);
        unsigned len = size;
        EXPECT_EQ(FSA_MSG_BUFFER_TOO_SMALL, FsaGetStringA(buf, &len, 1)) << size;
        EXPECT_EQ(34u, len);
        for (char c : buf) ASSERT_EQ('X', c);
    }
}

class AbsentNumberTest : public CatalogueTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(AbsentNumberTest, EveryOperationAnswersFourAndTouchesNothing) {
    unsigned id = GetParam();
    char buf[64];
    std::memset(buf, 'X', sizeof buf);
    unsigned len = sizeof buf;
    // The narrow and wide gets and puts all leave both the length and the buffer as they were. The
    // numbers lie just outside both ranges, at 0 and at large values.
    EXPECT_EQ(FSA_MSG_NOT_FOUND, FsaGetStringA(buf, &len, id));
    EXPECT_EQ(sizeof buf, len);
    EXPECT_EQ('X', buf[0]);

    wchar_t wbuf[64];
    wbuf[0] = L'X';
    len = 64;
    EXPECT_EQ(FSA_MSG_NOT_FOUND, FsaGetStringW(wbuf, &len, id));
    EXPECT_EQ(64u, len);
    EXPECT_EQ(L'X', wbuf[0]);

    len = 5;
    EXPECT_EQ(FSA_MSG_NOT_FOUND, FsaPutStringA("abcde", &len, id));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(FSA_MSG_NOT_FOUND, FsaPutStringW(L"abcde", &len, id));
    EXPECT_EQ(5u, len);
}

INSTANTIATE_TEST_SUITE_P(Numbers, AbsentNumberTest,
                         ::testing::Values(0u, 1241u, 2000u, 7999u, 8041u, 8042u, 65535u,
                                           0x80000000u, 0xFFFFFFFFu),
                         vyxtest::PrintedName());

TEST_F(CatalogueTest, TheEdgesOfBothNumberRangesArePresent) {
    for (unsigned id : {1u, 2u, 1239u, 1240u, 8000u, 8001u, 8039u, 8040u}) {
        char buf[1024];
        unsigned len = sizeof buf;
        EXPECT_EQ(FSA_MSG_OK, FsaGetStringA(buf, &len, id)) << id;
        EXPECT_GT(len, 1u) << id;
        // len counts the terminator, so it is one more than strlen.
        EXPECT_EQ(std::strlen(buf) + 1, len) << id;
    }
}

TEST_F(CatalogueTest, PutFillsTheSlotAndLeavesItsNeighboursAlone) {
    const std::string before1172 = Get(1172), before1174 = Get(1174), before1171 = Get(1171);
    ASSERT_EQ(kSlot1173, Get(1173));
    // What the detail formatter writes for a trace file that does not exist.
    const std::string filled = "Failed to open debug file,   2=No such file or directory.";
    // len comes back as the slot's stored length, 62, not as the 57 characters written. The
    // neighbours show that the write stayed inside slot 1173.
    unsigned len = 320;
    ASSERT_EQ(FSA_MSG_OK, FsaPutStringA(filled.c_str(), &len, 1173));
    EXPECT_EQ(62u, len);
    EXPECT_EQ(filled, Get(1173));
    EXPECT_EQ(before1172, Get(1172));
    EXPECT_EQ(before1174, Get(1174));
    EXPECT_EQ(before1171, Get(1171));
}

TEST_F(CatalogueTest, PutCutsALongerTextAtTheStoredLength) {
    const std::string longer(200, 'a');
    unsigned len = 200;
    // Only the 62 stored characters are written, and the next slot, 1174, still holds its format.
    ASSERT_EQ(FSA_MSG_OK, FsaPutStringA(longer.c_str(), &len, 1173));
    EXPECT_EQ(62u, len);
    EXPECT_EQ(std::string(62, 'a'), Get(1173));
    EXPECT_EQ("Failed to close adapter lock file, %3d=%.30s.", Get(1174));
}

TEST_F(CatalogueTest, PutOfAShorterTextPadsWithZerosAndKeepsTheStoredLength) {
    // The 60 bytes behind "abc" become zeros. The get still reports and copies the whole 63-byte
    // slot, leaving byte 63 of the buffer untouched.
    unsigned len = 3;
    ASSERT_EQ(FSA_MSG_OK, FsaPutStringA("abc", &len, 1173));
    EXPECT_EQ(3u, len);  // smaller than the stored length: kept
    char buf[100];
    std::memset(buf, 'X', sizeof buf);
    unsigned size = sizeof buf;
    ASSERT_EQ(FSA_MSG_OK, FsaGetStringA(buf, &size, 1173));
    EXPECT_EQ(63u, size);  // still the old length + 1
    EXPECT_STREQ("abc", buf);
    for (unsigned i = 3; i < 63; ++i) ASSERT_EQ('\0', buf[i]) << i;
    EXPECT_EQ('X', buf[63]);
    // A buffer that fits the new text but not the stored one is too small.
    size = 10;
    EXPECT_EQ(FSA_MSG_BUFFER_TOO_SMALL, FsaGetStringA(buf, &size, 1173));
    EXPECT_EQ(63u, size);
}

TEST_F(CatalogueTest, PutOfAnEmptyTextEmptiesTheSlot) {
    unsigned len = 0;
    // The neighbouring formats, 1170 and 1172, stay as they were.
    ASSERT_EQ(FSA_MSG_OK, FsaPutStringA("", &len, 1171));
    EXPECT_EQ("", Get(1171));
    EXPECT_EQ("Failed to open adapter lock file, %3d=%.30s.", Get(1170));
    EXPECT_EQ("Failed to open debug file, %3d=%.30s.", Get(1172));
}

TEST_F(CatalogueTest, WideGetWidensTheTextAndCountsCharacters) {
    wchar_t buf[34];
    // The length counts wchar_t elements, including the terminator.
    unsigned len = 34;
    ASSERT_EQ(FSA_MSG_OK, FsaGetStringW(buf, &len, 1));
    EXPECT_EQ(34u, len);
    EXPECT_EQ(std::wstring(L"OK: The operation was successful."), std::wstring(buf));
    len = 33;
    buf[0] = L'X';
    EXPECT_EQ(FSA_MSG_BUFFER_TOO_SMALL, FsaGetStringW(buf, &len, 1));
    EXPECT_EQ(34u, len);
    EXPECT_EQ(L'X', buf[0]);
}

TEST_F(CatalogueTest, WidePutFollowsTheNarrowRules) {
    unsigned len = 500;
    // A character that fits in no single byte is stored as '?'. Lengths follow the narrow rules:
    // the stored 62 for a put, and 63 for a get.
    ASSERT_EQ(FSA_MSG_OK, FsaPutStringW(L"Failed \x263a here", &len, 1173));
    EXPECT_EQ(62u, len);
    EXPECT_EQ("Failed ? here", Get(1173));  // a character beyond one byte
    std::wstring longer(100, L'w');
    len = 100;
    ASSERT_EQ(FSA_MSG_OK, FsaPutStringW(longer.c_str(), &len, 1173));
    EXPECT_EQ(62u, len);
    wchar_t buf[100];
    unsigned size = 100;
    ASSERT_EQ(FSA_MSG_OK, FsaGetStringW(buf, &size, 1173));
    EXPECT_EQ(63u, size);
    EXPECT_EQ(std::wstring(62, L'w'), std::wstring(buf));
}

TEST_F(CatalogueTest, FreeThenUseBuildsTheCatalogueAgain) {
    // SetUp has already freed the catalogue, so this free finds nothing built. Repeated frees also
    // answer OK, and each operation below rebuilds the original texts by itself.
    EXPECT_EQ(FSA_MSG_OK, FsaFreeStringResources());  // nothing built: still 0
    unsigned len = 320;
    ASSERT_EQ(FSA_MSG_OK, FsaPutStringA("overwritten", &len, 1173));
    ASSERT_EQ("overwritten", Get(1173));
    EXPECT_EQ(FSA_MSG_OK, FsaFreeStringResources());
    EXPECT_EQ(FSA_MSG_OK, FsaFreeStringResources());
    // Every operation rebuilds on its own after a free.
    EXPECT_EQ(kSlot1173, Get(1173));
    FsaFreeStringResources();
    wchar_t wbuf[40];
    len = 40;
    EXPECT_EQ(FSA_MSG_OK, FsaGetStringW(wbuf, &len, 1));
    FsaFreeStringResources();
    len = 3;
    EXPECT_EQ(FSA_MSG_OK, FsaPutStringA("abc", &len, 1173));
    EXPECT_EQ("abc", Get(1173));
    FsaFreeStringResources();
    len = 3;
    EXPECT_EQ(FSA_MSG_OK, FsaPutStringW(L"xyz", &len, 1173));
    EXPECT_EQ("xyz", Get(1173));
    FsaFreeStringResources();
    EXPECT_EQ(kText1, Get(1));
}

}  // namespace
