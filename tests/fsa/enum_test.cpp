// Adapter names and paths, enumeration, adapter types, revisions and the
// driver check, on the scripted driver under a private root.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsa/core/adapter_enum.h"
#include "fsa/core/fib.h"
#include "fsa/core/revision.h"
#include "fsa/core/status.h"
#include "fsa/unix/adapter_device.h"
#include "fsa_api.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"
#include "test_names.h"

namespace {

// Copies each wide character into a char by a plain cast and stops at the first zero, so
// characters above 255 lose their high bits; it is only good for the ASCII names and texts these
// tests compare.
std::string Narrow(const wchar_t* w) {
    std::string s;
    while (*w) s.push_back(static_cast<char>(*w++));
    return s;
}

// One callback invocation flattened into owned copies, so the test can inspect it after the
// enumeration has returned; word17 and word18 hold infoWords[0] and infoWords[1], and hostSet
// keeps only whether the host name is non-empty, not its text.
struct Seen {
    FSA_STATUS code;
    std::string name;
    std::string typeText;
    FSA_ADAPTER_TYPE type;
    uint32_t lockState, clustered, word17, word18;
    bool hostSet;
};

// The enumeration's void* data is the Recorder itself: Callback casts it back, appends one Seen
// per call and returns answer, where 1 lets the enumeration go on and 0 makes it stop after the
// current adapter.
struct Recorder {
    std::vector<Seen> seen;
    FSA_STATUS answer = 1;
    static FSA_STATUS Callback(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data) {
        Recorder* self = static_cast<Recorder*>(data);
        // A null info is the closing call (code 4 in these tests), so only the code is kept and
        // the strings stay empty; this is why the last record's name compares equal to "".
        Seen s{code, "", "", 0, 0, 0, 0, 0, false};
        if (info != nullptr) {
            s = Seen{code,           Narrow(info->adapterName), Narrow(info->adapterTypeText), info->adapterType,
                     info->lockState, info->clustered,           info->infoWords[0],            info->infoWords[1],
                     info->hostName[0] != 0};
        }
        self->seen.push_back(s);
        return self->answer;
    }
};

// Each test gets a fresh private root and a fresh script; expectations are consumed in the order
// they are queued, and driver.End() at the end of a test makes any unconsumed expectation fail it.
class Enumeration : public ::testing::Test {
protected:
    // An adapter answering the adapter-information request.
    void ExpectAdapter(unsigned index, std::vector<std::pair<unsigned, uint32_t>> words) {
        // For adapter N the enumeration must open /dev/vyxN, send one adapter-information block
        // and close, in that order; the given reply data words are written into the block's data
        // area by index.
        driver.ExpectOpen("/dev/vyx" + std::to_string(index), 40 + index);
        // The header checks are the fixed values the information request carries: word 0 = 1,
        // bytes 10 and 11 as 0x00, 0x02 (512 little-endian, the SenderSize of the direct
        // information builder), word 20 and data word 0 zero.
        driver.ExpectFib(703, 4).Word(0, 1).Bytes(10, {0x00, 0x02}).Word(20, 0).DataWord(0, 0).ReplyDataWords(words);
        driver.ExpectClose();
    }
    // ENOENT on open means no adapter at that index; the tests script every index up to 15, so a
    // run that ends cleanly has probed 0 to 15 and no further.
    void ExpectAbsent(unsigned from, unsigned to) {
        for (unsigned i = from; i <= to; ++i) driver.ExpectOpenFails("/dev/vyx" + std::to_string(i), ENOENT);
    }
    TempRoot root;
    ScriptedDriver driver;
};

TEST_F(Enumeration, ReportsEachAdapterThenTheEnd) {
    // Worked reply: word 0 = 19 with word 21 = 4 gives type 12, as row {19, 4, 12} of the mapping
    // table; words 15 = 2 and 16 = 1 give clustered 1; words 17 and 18 come back unchanged as
    // infoWords[0] and infoWords[1].
    ExpectAdapter(0, {{0, 19}, {21, 4}, {15, 2}, {16, 1}, {17, 0xAB}, {18, 0xCD}});
    ExpectAbsent(1, 1);
    // Word 21 is left at 0, so platform 9 maps by row {9, 0, 5} to type 5, and word 15 = 0 gives
    // clustered 0.
    ExpectAdapter(2, {{0, 9}, {15, 0}});
    ExpectAbsent(3, 15);
    Recorder r;
    // Null host and domain mean the local machine, and a run that found adapters returns 1 after
    // the closing call.
    EXPECT_EQ(1u, FsaEnumAdaptersA(nullptr, nullptr, &r, Recorder::Callback));
    driver.End();
    ASSERT_EQ(3u, r.seen.size());
    EXPECT_EQ(1u, r.seen[0].code);
    EXPECT_EQ("vyx0", r.seen[0].name);
    EXPECT_EQ(12u, r.seen[0].type);  // platform 19 with OEM value 4
    EXPECT_EQ("Vyx 3400S 2ch", r.seen[0].typeText);
    EXPECT_EQ(3u, r.seen[0].lockState);  // nobody holds it
    EXPECT_EQ(1u, r.seen[0].clustered);  // mode 2 with the flag set
    EXPECT_EQ(0xABu, r.seen[0].word17);
    EXPECT_EQ(0xCDu, r.seen[0].word18);
    EXPECT_TRUE(r.seen[0].hostSet);
    EXPECT_EQ(1u, r.seen[1].code);
    EXPECT_EQ("vyx2", r.seen[1].name);
    EXPECT_EQ(5u, r.seen[1].type);
    EXPECT_EQ(0u, r.seen[1].clustered);
    EXPECT_EQ(4u, r.seen[2].code);
    EXPECT_EQ("", r.seen[2].name);
}

// With answer 0 the enumeration stops after adapter 0: no open of index 1 is scripted, the closing
// call is not made, and the call still returns 1; platform 1 with OEM 0 maps to type 1, whose text
// is "SW Simulator".
TEST_F(Enumeration, CallbackRefusalStopsWithoutTheEndCall) {
    ExpectAdapter(0, {{0, 1}});
    Recorder r;
    r.answer = 0;
    EXPECT_EQ(1u, FsaLocalEnumAdapters(&r, Recorder::Callback));
    driver.End();
    ASSERT_EQ(1u, r.seen.size());
    EXPECT_EQ("SW Simulator", r.seen[0].typeText);
}

// "." counts as the local host, so every index is probed; with none present the result is 3 and
// the only callback is the closing one with code 4.
TEST_F(Enumeration, NoAdapterGivesOneEndCallAnd3) {
    ExpectAbsent(0, 15);
    Recorder r;
    EXPECT_EQ(3u, FsaEnumAdaptersW(L".", nullptr, &r, Recorder::Callback));
    driver.End();
    ASSERT_EQ(1u, r.seen.size());
    EXPECT_EQ(4u, r.seen[0].code);
}

// EACCES, unlike ENOENT, is a real open failure, yet the enumeration still skips index 0 and goes
// on; the empty host string is local too, and platform 7 with OEM 0 gives type 3.
TEST_F(Enumeration, OtherOpenFailuresSkipTheAdapter) {
    driver.ExpectOpenFails("/dev/vyx0", EACCES);
    ExpectAdapter(1, {{0, 7}});
    ExpectAbsent(2, 15);
    Recorder r;
    EXPECT_EQ(1u, FsaEnumAdaptersA("", nullptr, &r, Recorder::Callback));
    driver.End();
    ASSERT_EQ(2u, r.seen.size());
    EXPECT_EQ("vyx1", r.seen[0].name);
    EXPECT_EQ("Unknown", r.seen[0].typeText);  // type 3 has no text of its own
}

// A failed information request ends the whole enumeration with 479 after closing the file: no
// later index is opened and no callback is made, not even the closing one.
TEST_F(Enumeration, FailedInformationRequestGives479AndClosesTheFile) {
    driver.ExpectOpen("/dev/vyx0");
    driver.ExpectFib(703, 4).Fail(EIO);
    driver.ExpectClose();
    Recorder r;
    EXPECT_EQ(479u, FsaLocalEnumAdapters(&r, Recorder::Callback));
    driver.End();
    EXPECT_TRUE(r.seen.empty());
}

// Any other host name, with or without a domain, is answered with 514 before the driver is touched
// (driver.calls stays 0) and before any callback.
TEST_F(Enumeration, AnotherHostIsRemoteAndAnswers514) {
    Recorder r;
    EXPECT_EQ(514u, FsaEnumAdaptersA("otherhost", "dom", &r, Recorder::Callback));
    EXPECT_EQ(514u, FsaEnumAdaptersW(L"h", nullptr, &r, Recorder::Callback));
    EXPECT_TRUE(r.seen.empty());
    EXPECT_EQ(0u, driver.calls);
}

// Only /dev/vyx2 is opened; platform 20 with OEM word 1 maps by row {20, 1, 18} to type 18, whose
// text is checked.
TEST_F(Enumeration, LocalAdapterInfoByExactIndex) {
    ExpectAdapter(2, {{0, 20}, {21, 1}});
    _tagFSA_ADAPTER_ENUM_INFO info;
    EXPECT_EQ(1u, FsaGetLocalAdapterInfo(2, &info));
    EXPECT_EQ("vyx2", Narrow(info.adapterName));
    EXPECT_EQ(18u, info.adapterType);
    EXPECT_EQ("Vyx 2410SA", Narrow(info.adapterTypeText));
    // Only the adapter asked for is opened: a missing one is 3 even when a
    // later adapter would fail its information request.
    ExpectAbsent(3, 3);
    EXPECT_EQ(3u, FsaGetLocalAdapterInfo(3, &info));
    EXPECT_EQ(0, info.adapterName[0]);
    // Index 16 is past the 0 to 15 range: 3 is returned with no open scripted, so no device is
    // tried.
    EXPECT_EQ(3u, FsaGetLocalAdapterInfo(16, &info));
    driver.ExpectOpen("/dev/vyx5", 45);
    driver.ExpectFib(703, 4).Fail(EIO);
    driver.ExpectClose();
    // A present adapter whose request fails gives 479, as in the enumeration.
    EXPECT_EQ(479u, FsaGetLocalAdapterInfo(5, &info));
    driver.End();
}

// index is what faux_AdapterIndexFromName must return; -1 marks a name that must be refused by all
// three calls.
struct NameCase {
    const char* name;
    int index;
};

// gtest uses this to print a parameter in failure messages; the quotes make empty names and
// trailing spaces visible.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }

class AdapterName : public ::testing::TestWithParam<NameCase> {};

// Accepted names are the prefix in any letter case followed by 0 to 15 without a leading zero;
// extra characters, path parts, spaces, signs, 16 and over all give -1, validity 0 and an empty
// path.
TEST_P(AdapterName, OnlyPrefixAndIndexUpTo15) {
    // The expected path begins with root.Path(), so device paths are resolved under this private
    // root while it exists.
    TempRoot root;
    const NameCase& c = GetParam();
    EXPECT_EQ(c.index, faux_AdapterIndexFromName(c.name));
    EXPECT_EQ(c.index >= 0 ? 1 : 0, faux_IsAdapterNameValid(c.name));
    char path[256];
    faux_mbFullAdapterName(c.name, path, sizeof path);
    if (c.index >= 0)
        EXPECT_EQ(root.Path() + "/dev/vyx" + std::to_string(c.index), path);
    else
        EXPECT_STREQ("", path);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AdapterName,
    ::testing::Values(NameCase{"vyx0", 0}, NameCase{"VYX7", 7}, NameCase{"Vyx15", 15}, NameCase{"vyx10", 10},
                      NameCase{"vyx16", -1}, NameCase{"vyx01", -1}, NameCase{"vyx00", -1}, NameCase{"vyx", -1},
                      NameCase{"ozm0", -1}, NameCase{"vyx0/../x", -1}, NameCase{"../vyx0", -1},
                      NameCase{"vyx/../../x/ab", -1}, NameCase{"vyx-1", -1}, NameCase{"vyx 1", -1},
                      NameCase{"", -1}, NameCase{"vyx1 ", -1}, NameCase{"vyx100", -1}),
                         vyxtest::PrintedName());

TEST(AdapterNames, PathsAndWideNames) {
    char out[64];
    // A result that does not fit the given size is left empty rather than cut short.
    faux_mbFullAdapterName("vyx3", out, 22);
    EXPECT_STREQ("", out);
    // The wide conversion lowercases the name and keeps the same all-or-nothing rule: kept at size
    // 17, empty at size 16.
    faux_mbAdapterNameFromWide(L"VYX12", out, 17);
    EXPECT_STREQ("vyx12", out);
    faux_mbAdapterNameFromWide(L"VYX12", out, 16);
    EXPECT_STREQ("", out);
    EXPECT_STREQ("vyx", FsaUxGetDeviceNamePrefix(out));
    // A match gives a nonzero result, here 4; an invalid pattern such as "(" gives 0 just like no
    // match.
    EXPECT_EQ(4, faux_MatchString("b+c", "abbcd"));
    EXPECT_EQ(0, faux_MatchString("(", "abc"));
    EXPECT_EQ(0, faux_MatchString("z", "abc"));
}

// For platforms 13 to 15 and 17 to 20 the OEM value picks the type and any other OEM value gives
// 0; e.g. 19 gives 10, 11 or 12 for OEM 2, 3 or 4, and 12 for OEM 1 too.
TEST(AdapterTypes, PlatformMappingTable) {
    struct Row {
        uint32_t platform, oem, type;
    } rows[] = {{0, 1, 0},   {1, 0, 1},   {2, 1, 0},   {5, 0, 4},   {6, 0, 4},   {7, 0, 3},   {8, 0, 6},
                {9, 0, 5},   {10, 0, 7},  {11, 1, 0},  {12, 0, 8},  {13, 2, 9},  {13, 1, 0},  {14, 2, 14},
                {14, 1, 0},  {15, 1, 15}, {15, 2, 0},  {16, 1, 16}, {17, 1, 17}, {17, 2, 0},  {18, 2, 13},
                {18, 1, 0},  {19, 2, 10}, {19, 3, 11}, {19, 4, 12}, {19, 1, 12}, {20, 1, 18}, {20, 2, 0},
                {21, 1, 0}};
    for (const Row& r : rows) EXPECT_EQ(r.type, TranslatePLATtoAT(r.platform, r.oem)) << r.platform << "/" << r.oem;
    // 18 wide characters: the loop below checks each text of types 5 to 18 is 1 to 17 characters
    // long, leaving room for the terminator.
    wchar_t text[18];
    // Types 0 to 3 have fixed texts, and 3 shares "Unknown" with the out-of-range type 19.
    const std::pair<uint32_t, const char*> texts[] = {{0, "No Info"}, {1, "SW Simulator"}, {2, "Hardware"},
                                                      {3, "Unknown"}, {19, "Unknown"}};
    for (const auto& t : texts) {
        TranslateAdapterTypeToText(t.first, text);
        EXPECT_EQ(t.second, Narrow(text));
    }
    for (uint32_t type = 5; type <= 18; ++type) {
        TranslateAdapterTypeToText(type, text);
        EXPECT_GT(Narrow(text).size(), 0u);
        EXPECT_LE(Narrow(text).size(), 17u);
        EXPECT_NE("Unknown", Narrow(text));
    }
}

// Each row gives the build a check needs: between revisions 4 and 7 either way, 2119 fails and
// 2120 passes; between 5 and 6 or 6 and 8 the edge is 100; between 4 and 6, 2119 fails while 5263
// passes.
TEST(Revisions, CompatibilityTable) {
    struct Row {
        uint32_t asking, other;
        unsigned long build;
        int result;
    } rows[] = {{4, 7, 2119, 0}, {4, 7, 2120, 1}, {4, 7, 5264, 1}, {7, 4, 2119, 0}, {7, 4, 2120, 1},
                {5, 6, 99, 0},   {6, 5, 100, 1},  {4, 1, 2120, 1}, {1, 4, 2000, 0}, {4, 8, 3000, 0},
                {9, 3, 2120, 1}, {6, 8, 100, 1},  {8, 6, 99, 0},   {4, 6, 5263, 1}, {4, 6, 2119, 0}};
    for (const Row& r : rows)
        EXPECT_EQ(r.result, RevCheckCompatibility(r.asking, r.other, r.build)) << r.asking << "," << r.other << "," << r.build;
    // These are the same three words the revision block carries and the driver check sends: 4,
    // 0x01000400 and 5263.
    FsaRevision rev;
    RevGetFullRevision(&rev);
    EXPECT_EQ(0x01000400u, rev.external);
    EXPECT_EQ(5263u, rev.buildNumber);
}

class DriverCheck : public ::testing::Test {
protected:
    // Scripts one revision-check ioctl whose handler records the three words sent and then
    // overwrites them in place with the reply; [=] captures this, so sentWords is the fixture's
    // member.
    void ExpectCheck(uint32_t compatible, uint32_t build) {
        driver.ExpectIoctl(FSACTL_MINIPORT_REV_CHECK).Reply([=](void* arg) {
            uint32_t* words = static_cast<uint32_t*>(arg);
            sentWords.assign(words, words + 3);
            words[0] = compatible;
            words[1] = 0x01000300;
            words[2] = build;
        });
    }
    ScriptedDriver driver;
    std::vector<uint32_t> sentWords;
};

// Reply flag 1 with build 3000 gives 1 and stores reply word 2 as the miniport build and word 1 as
// the file-system revision; flag 0 gives 87, build 2119 gives 84, and a failed ioctl throws rather
// than returns.
TEST_F(DriverCheck, StatusesByReply) {
    TestAdapterContext adapter;
    ExpectCheck(1, 3000);
    EXPECT_EQ(1u, faos_CheckDriverCompatibility(&adapter.context));
    EXPECT_EQ((std::vector<uint32_t>{4, 0x01000400, 5263}), sentWords);
    EXPECT_EQ(3000u, adapter.context.miniportDriverRevision.buildNumber);
    EXPECT_EQ(0x01000300u, adapter.context.fileSystemDriverRevision.external);
    ExpectCheck(0, 3000);
    EXPECT_EQ(87u, faos_CheckDriverCompatibility(&adapter.context));
    ExpectCheck(1, 2119);
    EXPECT_EQ(84u, faos_CheckDriverCompatibility(&adapter.context));
    driver.ExpectIoctl(FSACTL_MINIPORT_REV_CHECK).Fail(ENOTTY);
    EXPECT_THROW((void)faos_CheckDriverCompatibility(&adapter.context), FSA_THROWN_STATUS);
    driver.End();
}

// A 4-character field takes at most 3 characters of the host name plus a zero, and length comes
// back as the larger of 4 and the full name length.
TEST(OsServices, HostNameIsCutToTheCallersField) {
    wchar_t field[4] = {1, 1, 1, 1};
    unsigned length = 4;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    (void)faos_GetHostName(field, &length);
    size_t expected = std::strlen(host) < 3 ? std::strlen(host) : 3;
    EXPECT_EQ(0, field[expected]);
    EXPECT_EQ(std::max<size_t>(4, std::strlen(host)), length);
    EXPECT_EQ(11, faos_GetOSType());
    FAOS_TIME_INFO t;
    faos_GetTime(1, &t);
    // The time fields are only range-checked, since the real clock is read.
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_LE(t.dayOfWeek, 6);
    EXPECT_LT(t.milliseconds, 1000);
}

}  // namespace
