// Handler support: byte counts, status reports, the adapter check, the
// free-space and container fix-ups, partner choice, task waits and the
// task-progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_capture.h"
#include "framework/handler_support.h"
#include "support_fake.h"
#include "test_names.h"

namespace {

// ---- SpaceSize2Text -------------------------------------------------------------

struct SizeCase {
    unsigned long long bytes;
    int withFraction;
    const char* text;
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
    return os << c.bytes << (c.withFraction ? " with fraction" : "");
}

class SpaceSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SpaceSize, PrintsUnitAndAtMostFourCharacters) {
    char out[16];
    memset(out, 'x', sizeof out);
    EXPECT_STREQ(SpaceSize2Text(GetParam().bytes, out, GetParam().withFraction), GetParam().text);
}

const unsigned long long KiB = 1024ULL, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB;

const SizeCase kSizes[] = {
    {0, 0, "0 B"},
    {0, 1, "0.00 B"},
    {512, 0, "512 B"},
    {512, 1, "512 B"},             // three digits: no fraction
    {1023, 1, "1023 B"},
    {1024, 1, "1.00KB"},
    {1536, 1, "1.50KB"},
    {1536, 0, "1KB"},
    {1048575, 1, "1023KB"},        // the largest count below a MiB
    {MiB, 1, "1.00MB"},
    {GiB + GiB / 2, 1, "1.50GB"},
    {10 * GiB + GiB / 2, 1, "10.5GB"},
    {12 * GiB + 999 * MiB, 1, "12.9GB"},  // truncated, never rounded
    {99 * GiB + 1023 * MiB, 1, "99.9GB"},
    {300 * GiB, 1, "300GB"},
    {TiB - 1, 1, "1023GB"},
    {TiB, 1, "1.00TB"},
    {5000 * TiB, 1, "5000TB"},
    {~0ULL, 1, "16777215TB"},     // the largest count still fits 16 characters
};

INSTANTIATE_TEST_SUITE_P(Boundaries, SpaceSize, ::testing::ValuesIn(kSizes),
                         vyxtest::PrintedName());

// ---- adapter text ---------------------------------------------------------------

struct AdapterTextCase {
    std::string raw;   // the bytes from the adapter
    size_t size;       // the field's size
    const char* shown;
};

TEST(AdapterText, ControlCharactersAreShownAsQuestionMarksOneForOne) {
    const AdapterTextCase cases[] = {
        {"Data", 16, "Data"},
        {std::string("\x1b[2J \x07", 6), 16, "?[2J ?"},
        {std::string("a\tb\rc\nd\x7f" "e", 9), 16, "a?b?c?d?e"},
        {std::string("\x9b" "1m\x80\x9f\xa0\xe9~", 8), 16, "?1m??\xa0\xe9~"},  // C1 only, not the rest
        {std::string("ABCDEFGHIJKLMNOPQRS", 19), 16, "ABCDEFGHIJKLMNOP"},       // field without terminator
        {std::string("ab\0\x1b" "cd", 6), 16, "ab"},                            // ends at the NUL
        {"", 16, ""},
    };
    for (const AdapterTextCase& c : cases) {
        EXPECT_EQ(c.shown, VcAdapterTextForDisplay(c.raw.data(), std::min(c.size, c.raw.size()))) << c.shown;
    }
    EXPECT_EQ("?x", VcAdapterTextForDisplay(std::string("\x1bx")));
    EXPECT_EQ("", VcAdapterTextForDisplay(nullptr, 4));
}

struct Utf8TextCase {
    const char* what;
    std::string raw;
    const char* utf8;   // as a terminal that takes UTF-8 is given it
    const char* other;  // as any other terminal is given it
};

// Text in UTF-8 keeps its characters on a terminal that takes UTF-8; only
// control characters become '?', one for each byte, whether they come as
// raw bytes or as whole characters. Any other terminal takes each byte
// 0x80-0x9F as a control of its own, inside a character or not.
TEST(AdapterText, WellFormedUtf8IsKeptOnlyOnAUtf8Terminal) {
    const Utf8TextCase cases[] = {
        {"two-byte Cyrillic", "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt",
         "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82.txt", "\xD0?\xD1?\xD1?\xD1?\xD1?.txt"},
        {"two-byte, lowest", "\xC2\xA0", "\xC2\xA0", "\xC2\xA0"},
        {"three-byte euro", "\xE2\x82\xAC" "5", "\xE2\x82\xAC" "5", "\xE2?\xAC" "5"},
        {"three-byte, continuation 0x80-0x9F", "\xE2\x80\x94\xEF\xBF\xBD", "\xE2\x80\x94\xEF\xBF\xBD", "\xE2??\xEF\xBF\xBD"},
        {"three-byte CSI inside", "A\xE2\x80\x9B" "2J", "A\xE2\x80\x9B" "2J", "A\xE2??2J"},
        {"three-byte, lowest and highest", "\xE0\xA0\x80\xEF\xBF\xBF", "\xE0\xA0\x80\xEF\xBF\xBF", "\xE0\xA0?\xEF\xBF\xBF"},
        {"four-byte", "\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!", "\xF0???" "!"},
        {"four-byte, highest", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4?\xBF\xBF"},
        {"C1 as raw bytes", "a\x9B" "2J\x85\x80\x9F" "b", "a?2J???b", "a?2J???b"},
        {"C1 written in UTF-8", "\xC2\x9B" "2J\xC2\x80\xC2\x9F", "??2J????", "\xC2?2J\xC2?\xC2?"},
        {"C0 and DEL around a character", "\x1B\xE2\x82\xAC\x7F\x07", "?\xE2\x82\xAC??", "?\xE2?\xAC??"},
        {"truncated at the end", "ab\xE2\x82", "ab\xE2?", "ab\xE2?"},
        {"truncated by ASCII", "\xE2\x82" "x\xF0\x9F\x98" "y", "\xE2?x\xF0??y", "\xE2?x\xF0??y"},
        {"truncated before an escape", "\xD0\x1B[2J", "\xD0?[2J", "\xD0?[2J"},
        {"overlong two-byte", "\xC0\x80\xC1\x9B", "\xC0?\xC1?", "\xC0?\xC1?"},
        {"overlong three-byte", "\xE0\x80\x9B", "\xE0??", "\xE0??"},
        {"overlong four-byte", "\xF0\x80\x80\x80", "\xF0???", "\xF0???"},
        {"surrogate", "\xED\xA0\x80", "\xED\xA0?", "\xED\xA0?"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80\xF5\x80", "\xF4???\xF5?", "\xF4???\xF5?"},
        {"stray continuation", "\x80\xBF", "?\xBF", "?\xBF"},
        {"Latin-1 as before", "caf\xE9 \xA0\xFF", "caf\xE9 \xA0\xFF", "caf\xE9 \xA0\xFF"},
    };
    for (int utf8 = 0; utf8 <= 1; ++utf8) {
        VcSetTerminalUtf8ForTest(utf8);
        for (const Utf8TextCase& c : cases) {
            const std::string expected = utf8 ? c.utf8 : c.other;
            const std::string shown = VcAdapterTextForDisplay(c.raw);
            EXPECT_EQ(expected, shown) << c.what << " utf8=" << utf8;
            EXPECT_EQ(c.raw.size(), shown.size()) << c.what;
            EXPECT_EQ(expected, VcTypedTextForDisplay(c.raw.c_str())) << c.what << " utf8=" << utf8;
            EXPECT_EQ(expected, VcTextForTerminal(c.raw.data(), c.raw.size(), utf8 != 0)) << c.what;
        }
    }
    VcSetTerminalUtf8ForTest(1);
    // A character cut by the field's end is not read past it.
    EXPECT_EQ("ab\xE2?", VcAdapterTextForDisplay("ab\xE2\x82\xAC", 4));
    EXPECT_EQ("ab", VcAdapterTextForDisplay("ab\0\x82\xAC", 5));
    VcSetTerminalUtf8ForTest(-1);
}

struct ColumnsCase {
    const char* what;
    std::string shown;
    size_t width;
    size_t utf8Columns, otherColumns;  // the columns shown takes
    const char* utf8In;                // in width columns on a UTF-8 terminal
    const char* otherIn;               // and on another
};

// Shown text takes a column per character on a UTF-8 terminal (two for a
// wide one, none for a combining one), a column per byte elsewhere; a
// column of text is cut at a character's end and padded by columns.
TEST(AdapterText, ColumnsAreCountedByCharactersShown) {
    const ColumnsCase cases[] = {
        {"ASCII", "abc", 5, 3, 3, "abc  ", "abc  "},
        {"two-byte", "\xC3\xA9t\xC3\xA9", 5, 3, 5, "\xC3\xA9t\xC3\xA9  ", "\xC3\xA9t\xC3\xA9"},
        {"cut after a whole character", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, 3, 6, "\xC3\xA9\xC3\xA9", "\xC3\xA9"},
        {"wide characters", "\xE6\x97\xA5\xE6\x9C\xAC", 5, 4, 6, "\xE6\x97\xA5\xE6\x9C\xAC ", "\xE6\x97\xA5\xE6\x9C"},
        {"a wide one past the edge", "a\xE6\x97\xA5", 2, 3, 4, "a ", "a\xE6"},
        {"combining", "e\xCC\x81x", 3, 2, 4, "e\xCC\x81x ", "e\xCC\x81"},
        {"malformed byte", "\xE9" "ab", 4, 3, 3, "\xE9" "ab ", "\xE9" "ab "},
        {"empty", "", 2, 0, 0, "  ", "  "},
    };
    for (int utf8 = 0; utf8 <= 1; ++utf8) {
        VcSetTerminalUtf8ForTest(utf8);
        for (const ColumnsCase& c : cases) {
            const size_t columns = utf8 ? c.utf8Columns : c.otherColumns;
            EXPECT_EQ(columns, VcColumnsShown(c.shown)) << c.what << " utf8=" << utf8;
            EXPECT_EQ(utf8 ? c.utf8In : c.otherIn, VcInColumns(c.shown, c.width)) << c.what << " utf8=" << utf8;
            const std::string padded = VcPaddedToColumns(c.shown, c.width);
            EXPECT_EQ(c.shown + std::string(columns < c.width ? c.width - columns : 0, ' '), padded) << c.what;
        }
    }
    VcSetTerminalUtf8ForTest(-1);
}

struct WholeCase {
    const char* what;
    std::string text;
    size_t room;
    size_t taken;       // bytes that fit whole in room
    size_t characters;  // characters in the text
};

// A field takes the characters that fit whole, never a part of one.
TEST(AdapterText, AFieldTakesWholeCharactersOnly) {
    const WholeCase cases[] = {
        {"ASCII, shorter", "abc", 16, 3, 3},
        {"ASCII, longer", "ABCDEFGHIJKLMNOPQRST", 16, 16, 20},
        {"three bytes across the edge", "ABCDEFGHIJKLMNO\xE2\x82\xAC", 16, 15, 16},
        {"three bytes at the edge", "ABCDEFGHIJKLM\xE2\x82\xAC", 16, 16, 14},
        {"two bytes across the edge", "ABCDEFGHIJKLMNO\xC3\xA9", 16, 15, 16},
        {"four bytes across", "ABCDEFGHIJKLMN\xF0\x9F\x98\x80", 16, 14, 15},
        {"eight two-byte letters", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9xyz", 16, 16, 11},
        {"malformed bytes count one each", "ABCDEFGHIJKLMNO\xE2\x82", 16, 16, 17},
        {"room for none", "\xE2\x82\xAC", 2, 0, 1},
    };
    for (const WholeCase& c : cases) {
        EXPECT_EQ(c.taken, VcWholeCharactersIn(c.text.data(), c.text.size(), c.room)) << c.what;
        EXPECT_EQ(c.characters, VcCharacterCount(c.text.data(), c.text.size())) << c.what;
    }
}

TEST(ContainerType, SixCharacterWords) {
    EXPECT_STREQ(VcContainerTypeWord(0), "None  ");
    EXPECT_STREQ(VcContainerTypeWord(4), "RAID-5");
    EXPECT_STREQ(VcContainerTypeWord(22), "Unknwn");
    EXPECT_STREQ(VcContainerTypeWord(13), "??????");
}

// ---- status reports and the open adapter -------------------------------------------------

TEST(CheckStatus, SuccessIsSilentFailureShowsTheCatalogueText) {
    CaptureCli cli;
    EXPECT_EQ(FsaCheckStatus(1, &cli), 1);
    EXPECT_EQ(cli.Take(), "");
    EXPECT_EQ(FsaCheckStatus(9, &cli), 0);
    EXPECT_EQ(cli.Take(), "Command Error: <The handle used in the call is not valid for this process.>\n");
    // A status without a text of its own gets the library's general text.
    EXPECT_EQ(FsaCheckStatus(52, &cli), 0);
    EXPECT_EQ(cli.Take(),
              "Command Error: <ERROR TEXT: Could not translate message to its text description. >\n");
}

class WithFake : public ::testing::Test {
protected:
    void SetUp() override { fake.Install(); }
    void TearDown() override { FakeLibrary::Uninstall(); }
    void Open() { ASSERT_EQ(OpenedFromCLIUser(&cli, 4096, 1), 1u); }
    FakeLibrary fake;
    CaptureCli cli;
};

TEST_F(WithFake, CheckAdapterOpenRefusesWithoutAdapterAndWarnsWithOne) {
    EXPECT_EQ(CheckAdapterOpen(&cli), 0);
    EXPECT_EQ(cli.Take(), "Command Error: <Adapter must be opened before this command is used.>\n");
    fake.adapter.maintenanceMode = 1;
    fake.adapter.dirtyFileSystems = 1;
    Open();
    EXPECT_EQ(CheckAdapterOpen(&cli), 1);
    EXPECT_EQ(cli.Take(),
              "************* Adapter In Maintenance Mode *************\n"
              "*** Full Verify File System Required For Dirty File Systems ***\n");
    EXPECT_EQ(fake.progressRegistrations, 1);
}

// ---- devices and free space ------------------------------------------------------------------

VC_PARTITION Part(unsigned bus, unsigned id, uint64_t start, uint64_t size, unsigned kind) {
    VC_PARTITION p;
    p.device.bus = bus;
    p.device.id = id;
    p.start = start;
    p.size = size;
    p.kind = kind;
    return p;
}

CParamFreeSpace Space(CaptureCli&, const char* text) {
    CParamFreeSpace s;
    int pos = 0;
    EXPECT_EQ(s.Parse(text, pos), 1) << text;
    return s;
}

TEST_F(WithFake, DevicesTakeMissingPartsFromDefaultThenLastDevice) {
    CParamScsiDevice def(1, 0, 0);
    SetScsiDeviceDefault(&cli, def);
    CParamScsiDevice a, b;
    int pos = 0;
    ASSERT_EQ(a.Parse("3", pos), 1);
    pos = 0;
    ASSERT_EQ(b.Parse("4", pos), 1);
    (void)FixUpScsiDevice(&cli, a, 0);
    (void)FixUpScsiDevice(&cli, b, 1);
    EXPECT_EQ(a.Bus(), 1u);
    EXPECT_EQ(a.Id(), 3u);
    EXPECT_EQ(b.Bus(), 1u);
    EXPECT_EQ(b.Id(), 4u);
}

TEST_F(WithFake, FreeSpaceWithoutSizeTakesWholeSixtyFourKPiecesOnce) {
    Open();
    fake.partitions = {Part(0, 1, 0, 1 * MiB, 1), Part(0, 1, 1 * MiB, 100 * KiB, 0), Part(0, 2, 0, 10 * MiB, 0)};
    CParamFreeSpace first = Space(cli, "((0,1))");
    ASSERT_EQ(FixUpFreeSpace(&cli, first, 0), 1) << cli.Take();
    unsigned long long offset = 0, size = 0;
    first.GetOffset(offset);
    first.GetSize(size);
    EXPECT_EQ(offset, 1 * MiB);
    EXPECT_EQ(size, 64 * KiB);
    // The rest of that extent is 36K: a second piece of the same command
    // does not fit.
    CParamFreeSpace second = Space(cli, "((0,1))");
    EXPECT_EQ(FixUpFreeSpace(&cli, second, 1), 0);
    EXPECT_EQ(cli.Take(), "Command Error: <There is less than 64K bytes left on device (BUS=0,ID=1,LUN=0)>\n");
}

TEST_F(WithFake, FreeSpacesWithSizesTakeConsecutivePieces) {
    Open();
    fake.partitions = {Part(0, 1, 0, 2 * MiB, 0), Part(0, 1, 2 * MiB, 40 * MiB, 0)};
    CParamFreeSpace a = Space(cli, "((0,1),1M)");
    CParamFreeSpace b = Space(cli, "((0,1),1M)");
    CParamFreeSpace c = Space(cli, "((0,1),1M)");
    ASSERT_EQ(FixUpFreeSpace(&cli, a, 0), 1) << cli.Take();
    ASSERT_EQ(FixUpFreeSpace(&cli, b, 1), 1) << cli.Take();
    ASSERT_EQ(FixUpFreeSpace(&cli, c, 1), 1) << cli.Take();
    unsigned long long oa, ob, oc;
    a.GetOffset(oa);
    b.GetOffset(ob);
    c.GetOffset(oc);
    EXPECT_EQ(oa, 0u);
    EXPECT_EQ(ob, 1 * MiB);
    EXPECT_EQ(oc, 2 * MiB) << "the first extent is used up: the next one serves";
    // A new command starts with an empty list.
    CParamFreeSpace d = Space(cli, "((0,1),1M)");
    ASSERT_EQ(FixUpFreeSpace(&cli, d, 0), 1);
    unsigned long long od;
    d.GetOffset(od);
    EXPECT_EQ(od, 0u);
}

TEST_F(WithFake, FreeSpaceFailures) {
    Open();
    fake.partitions = {Part(0, 1, 0, 1 * MiB, 1), Part(0, 1, 1 * MiB, 1 * MiB, 0)};
    CParamFreeSpace tooBig = Space(cli, "((0,1),2M)");
    EXPECT_EQ(FixUpFreeSpace(&cli, tooBig, 0), 0);
    EXPECT_EQ(cli.Take(), "Command Error: <2,097,152  bytes cannot be found on device (BUS=0,ID=1,LUN=0)>\n");
    CParamFreeSpace none = Space(cli, "((0,5))");
    EXPECT_EQ(FixUpFreeSpace(&cli, none, 0), 0);
    EXPECT_EQ(cli.Take(), "Command Error: <Free space (BUS=0,ID=5,LUN=0) cannot be located on adapter>\n");
    CParamFreeSpace used;
    used.Device().Set(0, 1, 0);
    used.SetOffset(0);
    used.SetSize(1 * MiB);
    EXPECT_EQ(FixUpFreeSpace(&cli, used, 0), 0);
    EXPECT_EQ(cli.Take(), "Command Error: <Specified free space is actually used.>\n");
}

TEST_F(WithFake, NoMoreThanThirtyTwoFreeSpacesInOneCommand) {
    Open();
    fake.partitions = {Part(0, 1, 0, 1024 * MiB, 0)};
    for (int i = 0; i < VC_USED_EXTENTS_MAX; ++i) {
        CParamFreeSpace s = Space(cli, "((0,1),1M)");
        ASSERT_EQ(FixUpFreeSpace(&cli, s, i), 1) << i;
    }
    CParamFreeSpace extra = Space(cli, "((0,1),1M)");
    EXPECT_EQ(FixUpFreeSpace(&cli, extra, 1), 0);
    EXPECT_NE(cli.Take().find("Command Error: <"), std::string::npos);
}

// ---- containers and partners ----------------------------------------------------------------------

TEST_F(WithFake, ExistingContainerOnTwoClusteredAdaptersIsAmbiguous) {
    fake.clustered = {0x1111, 0x2222};
    Open();
    VC_CONTAINER_FACTS mine, theirs;
    mine.id = {3, 77, 0x1111};
    mine.present = 1;
    theirs.id = {3, 88, 0x2222};
    theirs.present = 1;
    fake.containers = {mine};
    CParamContainer c;
    c.Set(3, 0, 0);
    EXPECT_EQ(FixUpExistingContainer(&cli, c), 1);
    EXPECT_EQ(c.GetContainerUid(), 77u);
    EXPECT_EQ(c.GetContainerSerialNumber(), 0x1111u);
    fake.containers = {mine, theirs};
    CParamContainer d;
    d.Set(3, 0, 0);
    EXPECT_EQ(FixUpExistingContainer(&cli, d), 0);
    EXPECT_EQ(cli.Take(), "\nMultiple containers with container number 3 found, please specify cluster partner number.");
}

// A container only the partner holds is resolved to the partner's: its
// serial and uid, not the open adapter's serial.
TEST_F(WithFake, ExistingContainerOnlyOnThePartnerIsThePartners) {
    fake.clustered = {0x1111, 0x2222};
    Open();
    VC_CONTAINER_FACTS theirs;
    theirs.id = {3, 88, 0x2222};
    theirs.present = 1;
    fake.containers = {theirs};
    CParamContainer c;
    c.Set(3, 0, 0);
    EXPECT_EQ(FixUpExistingContainer(&cli, c), 1);
    EXPECT_EQ(c.GetContainerSerialNumber(), 0x2222u);
    EXPECT_EQ(c.GetContainerUid(), 88u);
    EXPECT_EQ(cli.Take(), "");
}

// A partner named whose serial cannot be read: the command fails with the
// read's error, and the container is not looked for on the open adapter.
TEST_F(WithFake, ExistingContainerOfAnUnreadablePartnerShowsTheFailure) {
    fake.clustered = {0x1111};
    Open();
    VC_CONTAINER_FACTS mine;
    mine.id = {3, 77, 0x1111};
    mine.present = 1;
    fake.containers = {mine};
    cli.Take();
    CParamContainer c;
    c.Set(3, 0, 0);
    c.SetAdapterIndex(1);
    EXPECT_EQ(FixUpExistingContainer(&cli, c), 0);
    const std::string shown = cli.Take();
    EXPECT_EQ(shown.rfind("Command Error: <", 0), 0u) << shown;
    EXPECT_GT(shown.size(), std::string("Command Error: <>\n").size()) << shown;
    EXPECT_NE(c.GetContainerUid(), 77u);
    CParamContainer d;
    d.Set(3, 0, 0);
    d.SetAdapterIndex(1);
    EXPECT_EQ(FixUpContainer(&cli, d), 0);
    EXPECT_EQ(cli.Take(), shown);
}

TEST_F(WithFake, PartnerChoice) {
    Open();
    EXPECT_EQ(CheckAdapterPartner(&cli, nullptr), 4096u) << "a single adapter is partner 0";
    cli.Take();
    fake.clustered = {0x1111, 0x2222};
    Open();
    EXPECT_EQ(CheckAdapterPartner(&cli, nullptr), 0u);
    EXPECT_EQ(cli.Take(), "\nClustered adapter, please specify adapter partner number\n");
    CParamInt two(2);
    EXPECT_EQ(CheckAdapterPartner(&cli, &two), 0u);
    EXPECT_EQ(cli.Take(),
              "\nClustered adapter specified is out of range, clustered adapter number must 0 thru 1 inclusive\n");
    CParamInt one(1);
    EXPECT_EQ(CheckAdapterPartner(&cli, &one), 4097u);
}

// ---- tasks ----------------------------------------------------------------------------------------

TEST_F(WithFake, TaskWaitJudgesTheTaskByItsState) {
    Open();
    VC_CONTAINER_ID ctr;
    // Gone from the list: quiet success.
    EXPECT_EQ(VcCheckWait(CliWaitForTask(&cli, 9, 0, &ctr, nullptr), &cli), 1);
    EXPECT_EQ(cli.Take(), "");
    // Done: quiet success.
    fake.tasks = {{5, 9, 2}};
    EXPECT_EQ(VcCheckWait(CliWaitForTask(&cli, 9, 0, &ctr, nullptr), &cli), 1);
    EXPECT_EQ(cli.Take(), "");
    // Ended otherwise: the function's message, and status 1, so that no
    // status text follows it; the wait still fails the command.
    struct Failed {
        unsigned function, state;
        const char* message;
    };
    const Failed failed[] = {
        {0, 3, "\nThe disk clear operation failed to complete successfully\n"},
        {1, 4, "\nThe disk verify task failed to completed successfully\n"},
        {9, 3, "\nThe raid5 scrub operation failed to complete successfully\n"},
        {14, 0, "\nThe reconfigure operation failed to complete successfully\n"},
        {15, 1, "\nThe format task failed to complete successfully\n"},
        {16, 5, "\nThe format task failed to complete successfully\n"},
        {17, 3, "\nThe task failed to complete successfully\n"},
    };
    for (const Failed& f : failed) {
        fake.tasks = {{5, f.function, f.state}};
        const VC_TASK_WAIT waited = CliWaitForTask(&cli, f.function, 0, &ctr, nullptr);
        EXPECT_EQ(waited.status, 1u) << f.function;
        EXPECT_TRUE(waited.taskFailed) << f.function;
        EXPECT_EQ(VcCheckWait(waited, &cli), 0) << f.function;
        EXPECT_EQ(cli.Take(), f.message) << f.function;
    }
    // The format wait follows its own task number and ends quietly once the
    // task has left.
    fake.tasks = {};
    EXPECT_EQ(VcCheckWait(CliWaitForTask(&cli, 20, 12, &ctr, nullptr), &cli), 1);
    EXPECT_EQ(cli.Take(), "");
    fake.waitStatus = 7;
    EXPECT_EQ(CliWaitForTask(&cli, 20, 0, &ctr, nullptr).status, 7u);
}

TEST(TaskProgress, StatusLineFields) {
    char out[160];
    VC_TASK_PROGRESS r;
    r.taskId = 1;
    r.function = 9;
    r.container = 0;
    r.state = 0;
    r.progress = 500;
    ASSERT_TRUE(VcFormatTaskProgress(1, r, out, sizeof out));
    EXPECT_STREQ(out, "Stat:OK!, Task:   1, Func:R5S Ctr: 0, State:RUN  50.0%\n");
    r.container = -1;
    r.function = 42;
    r.state = 3;
    r.progress = 1000;
    ASSERT_TRUE(VcFormatTaskProgress(99, r, out, sizeof out));
    EXPECT_STREQ(out, "Stat:LCB, Task:   1, Func:??? Ctr:  , State:BAD 100.0%\n");
    r.function = 19;
    EXPECT_FALSE(VcFormatTaskProgress(1, r, out, sizeof out));
    CaptureCli cli;
    VcShowTaskProgress(1, r, &cli);
    EXPECT_EQ(cli.status, "");
}

// ---- walks read again while the adapter moves -----------------------------------------

struct WalkRow {
    const char* label;
    // What each walk answers: its status and whether it says something it
    // followed went; the last one repeats.
    std::vector<std::pair<FSA_STATUS, bool>> walks;
    std::vector<uint32_t> generations;  // read in turn; the last one repeats
    int eventSeen;                      // the change check's answer
    int walksMade;
    FSA_STATUS result;
    int wholeEvents = 0;  // checks of a whole walk that find a change event
    FSA_STATUS checkStatus = 1;  // what every check answers (1: it was made)
};

std::ostream& operator<<(std::ostream& os, const WalkRow& r) { return os << r.label; }

// 1, 2, 3, ...: a generation that moves at every read.
std::vector<uint32_t> Rising(uint32_t count) {
    std::vector<uint32_t> out;
    for (uint32_t g = 1; g <= count; ++g) out.push_back(g);
    return out;
}

const WalkRow kWalkRows[] = {
    {"still adapter one walk", {{1, false}}, {}, 0, 1, 1},
    {"generation moved under a whole walk", {{1, false}}, {5, 6, 6, 6}, 0, 2, 1},
    {"a container gone with its event", {{11, true}, {1, false}}, {}, 1, 2, 1},
    {"a container gone without evidence is shown", {{11, true}}, {}, 0, 1, 1},
    {"the generation read before the walk against the one after", {{43, false}, {1, false}}, {7, 8, 8, 8}, 0, 2, 1},
    {"the adapter's own failure is not walked again", {{5, false}}, {}, 1, 1, 1},
    {"a failure the walk marks as a change with evidence", {{5, true}, {1, false}}, {}, 1, 2, 1},
    {"the library's word that it saw a change, with evidence", {{330, false}, {1, false}}, {}, 1, 2, 1},
    {"the library's word that it saw a change, without evidence, is shown at once", {{330, false}, {1, false}}, {}, 0,
     1, 1},
    {"every walk meets a change: bounded, and said so", {{330, false}}, {}, 1, VC_MAX_WALKS, FSA_STS_CONFIGURATION_CHANGED},
    {"a drive came and went under a whole walk", {{1, false}}, {}, 0, 2, 1, 1},
    {"change events under every whole walk: bounded, and said so", {{1, false}}, {}, 0, VC_MAX_WALKS,
     FSA_STS_CONFIGURATION_CHANGED, 2 * VC_MAX_WALKS},
    {"the generation moves under every walk: bounded, and said so", {{1, false}}, Rising(2 * VC_MAX_WALKS + 2), 0,
     VC_MAX_WALKS, FSA_STS_CONFIGURATION_CHANGED},
    {"a failure after a walk that met a change, met with no change, is shown", {{39, false}}, {4, 5}, 0, 2, 1},
    // A check that could not be made (the slice count unread where the
    // events cannot tell) proves nothing: a whole walk is not shown as one
    // picture, the check's failure is; a failed walk keeps its own failure.
    {"a whole walk whose check failed shows the check's failure", {{1, false}}, {}, 0, 1, 5, 0, 5},
    {"a whole walk whose check failed, with events pending, shows the check's failure", {{1, false}}, {}, 0, 1, 5, 3,
     5},
    {"a failed walk whose check failed keeps its own failure", {{11, true}}, {}, 1, 1, 1, 0, 5},
    {"a walk that met a change, then one whose check failed, shows the check's failure", {{1, false}}, {4, 5, 5}, 0,
     2, 5, 0, 5},
};

class ReadWhole : public WithFake, public ::testing::WithParamInterface<WalkRow> {};

TEST_P(ReadWhole, WalksAgainOnlyOnEvidenceAndBoundedly) {
    const WalkRow& row = GetParam();
    fake.generations = row.generations;
    fake.walkMoved = row.eventSeen;
    fake.eventsMoved = row.wholeEvents;
    fake.checkStatus = row.checkStatus;
    int made = 0;
    const FSA_STATUS result = VcReadWhole(4096, [&](bool* changed) {
        const auto& answer = row.walks[std::min<size_t>(made, row.walks.size() - 1)];
        ++made;
        *changed = answer.second;
        return answer.first;
    });
    EXPECT_EQ(row.walksMade, made);
    EXPECT_EQ(row.result, result);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadWhole, ::testing::ValuesIn(kWalkRows), vyxtest::PrintedName());

// Each failure a change can cause is walked again on evidence and shown at
// once without; any other failure is shown at once even with evidence. The
// list is the library's one list, used by every reader.
struct FailureRow {
    FSA_STATUS status;
    bool ofTheList;
};

std::ostream& operator<<(std::ostream& os, const FailureRow& r) {
    return os << "status " << r.status << (r.ofTheList ? " of the list" : " not of the list");
}

const FailureRow kFailureRows[] = {
    {11, true}, {12, true},  {39, true}, {43, true},  {72, true},   {330, true},
    {349, true}, {5, false}, {13, false}, {38, false}, {122, false}, {425, false},
};

class ReadWholeFailure : public WithFake, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ReadWholeFailure, IsWalkedAgainOnlyWhenOfTheListAndWithEvidence) {
    const FailureRow& row = GetParam();
    EXPECT_EQ(row.ofTheList, CT_FailureMayBeAChange(row.status));
    for (const int evidence : {0, 1}) {
        fake.walkMoved = evidence;
        fake.generations = {};
        fake.generationReads = 0;
        int made = 0;
        const FSA_STATUS result = VcReadWhole(4096, [&](bool*) { return ++made == 1 ? row.status : FSA_STATUS{1}; });
        EXPECT_EQ(1u, result) << "evidence " << evidence;
        EXPECT_EQ(row.ofTheList && evidence ? 2 : 1, made) << "evidence " << evidence;
        // Without evidence the failure is shown at once: one generation
        // read before the walk, and for a failure of the list one after.
        if (!evidence) {
            EXPECT_EQ(row.ofTheList ? 2u : 1u, fake.generationReads);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReadWholeFailure, ::testing::ValuesIn(kFailureRows), vyxtest::PrintedName());

TEST_F(WithFake, AReadWholeUnderAGenerationThatCannotBeReadIsThatFailure) {
    fake.generationStatus = 7;
    int made = 0;
    EXPECT_EQ(7u, VcReadWhole(4096, [&](bool*) { return ++made, FSA_STATUS{1}; }));
    EXPECT_EQ(0, made);
}

// Walks that each take long and each meet a change: no more once the
// command's time is spent, and the reading says it is still moving.
uint64_t g_fakeNowMs = 0;
uint64_t FakeClock() { return g_fakeNowMs; }

TEST_F(WithFake, SlowWalksThatEachMeetAChangeStopOnceTheBudgetIsSpent) {
    VcSetWalkClockForTest(FakeClock);
    fake.walkMoved = 1;
    struct Case {
        uint64_t eachMs;
        int walks;
    };
    // As many walks as began before the budget was spent.
    const Case cases[] = {{CT_WALK_BUDGET_MS + 1, 1}, {CT_WALK_BUDGET_MS, 1}, {CT_WALK_BUDGET_MS / 5, 5},
                          {CT_WALK_BUDGET_MS / 5 - 1, 6}, {0, VC_MAX_WALKS}};
    for (const Case& c : cases) {
        g_fakeNowMs = 1000;
        int made = 0;
        EXPECT_EQ(FSA_STS_CONFIGURATION_CHANGED, VcReadWhole(4096, [&](bool*) {
                      ++made;
                      g_fakeNowMs += c.eachMs;
                      return FSA_STATUS{11};
                  }));
        EXPECT_EQ(c.walks, made) << c.eachMs << " ms each";
    }
    VcSetWalkClockForTest(nullptr);
}

// The library's own retries inside a command's walk (a cache build read
// again, a step of a device walk) spend the command's one budget: the
// command does not begin a new one for each of its walks.
TEST_F(WithFake, NestedRetriesSpendTheCommandsOneBudget) {
    VcSetWalkClockForTest(FakeClock);
    fake.walkMoved = 1;
    g_fakeNowMs = 1000;
    int outer = 0, inner = 0;
    const FSA_STATUS result = VcReadWhole(4096, [&](bool*) {
        ++outer;
        // A library loop: every walk of it meets a change and takes 2 s.
        CtWalkRule rule(CT_MAX_WALKS);
        for (;;) {
            ++inner;
            g_fakeNowMs += 2000;
            const CtWalkNext next = rule.After(39, false, nullptr, [] { return true; });
            if (next == CtWalkNext::Again) continue;
            EXPECT_EQ(CtWalkNext::StillMoving, next);
            return FSA_STS_CONFIGURATION_CHANGED;
        }
    });
    EXPECT_EQ(FSA_STS_CONFIGURATION_CHANGED, result);
    // 3 inner walks (6 s), then 2 more (10 s): the budget is spent.
    EXPECT_EQ(2, outer);
    EXPECT_EQ(5, inner);
    VcSetWalkClockForTest(nullptr);
}

}  // namespace
