// container list: the pure formatters (heading, rows, every state, task and
// usage word, sizes at unit boundaries, widths) by tables, and the
// collection (snapshot pairs, multilevel members, reconfiguration partners,
// tasks, failures) against a scripted source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands/container_list.h"
#include "test_names.h"

namespace {

// The "none" identification: Info sets every family and partner link to it, and Ctr(kNone) makes a
// member slot holding no container.
const uint32_t kNone = 0xFFFFFFFFu;

// A container tag with number n; the two other fields are fixed, and a kNone member in Ctr uses
// zeros for them instead.
tag_FSA_CONTAINER Tag(uint32_t n) { return tag_FSA_CONTAINER{n, 0, 0x1111}; }

// A record with every identification "none", like the library's fill.
FSA_CONTAINER_INFO Info(uint32_t number, uint32_t type, uint64_t size) {
    // Zero-filled, then usage 12 (shown as "Valid") and a fixed creation time, which full rows
    // print as "030226 09:15:07": month, day and two-digit year, then the time.
    FSA_CONTAINER_INFO c;
    std::memset(&c, 0, sizeof c);
    c.Container = Tag(number);
    c.Type = type;
    c.Size = size;
    c.Usage = 12;
    for (tag_FSA_CONTAINER* t : {&c.FamilyHead, &c.FamilySource, &c.FamilyDest, &c.FamilyCopy, &c.FamilyTemp,
                                 &c.FamilyRaid5, &c.MirrorOther, &c.LinkedContainer, &c.SnapshotPartner})
        t->id = kNone;
    c.CreationMonth = 3;
    c.CreationDay = 2;
    c.CreationYear = 2026;
    c.CreationHour = 9;
    c.CreationMinute = 15;
    c.CreationSecond = 7;
    return c;
}

// A disk member: bus, target and lun form the C:ID:L column, start and size the Offset:Size
// column.
FSA_CONTAINER_MEMBER Disk(uint8_t bus, uint8_t target, uint8_t lun, uint64_t start, uint64_t size) {
    FSA_CONTAINER_MEMBER m;
    std::memset(&m, 0, sizeof m);
    m.space.device.scsi.bus = bus;
    m.space.device.scsi.target = target;
    m.space.device.scsi.lun = lun;
    m.space.start = start;
    m.space.size = size;
    return m;
}

FSA_CONTAINER_MEMBER Ctr(uint32_t n) {
    FSA_CONTAINER_MEMBER m;
    std::memset(&m, 0, sizeof m);
    m.container = n == kNone ? tag_FSA_CONTAINER{kNone, 0, 0} : Tag(n);
    return m;
}

// Binary units: K is 1024 bytes, T is 1024 to the fourth power.
const uint64_t K = 1024, M = K * K, G = M * K, T = G * K;

// A primary volume of one 1 GiB member at 64 KiB, no label, no special file.
VC_CTR_ROW Volume(uint32_t number = 0, int rowKind = VC_ROW_PRIMARY) {
    VC_CTR_ROW r;
    r.info = Info(number, FSA_CT_VOLUME, G);
    r.info.HasDeviceMembers = 1;
    r.members = {Disk(0, 1, 0, 64 * K, G)};
    // One dead flag per member; 0 means alive.
    r.deadMember = {0};
    r.rowKind = rowKind;
    r.withLabel = 1;
    return r;
}

// The default layout; tests treat it as the Unix host and get another host by clearing unixHost.
VC_CTR_LIST_LAYOUT Unix() { return VC_CTR_LIST_LAYOUT(); }

// ---- heading -----------------------------------------------------------------------------------

struct HeadingCase {
    const char* name;
    int nt, cluster, unixHost;
    unsigned oem;
    int full;
    const char* expected;
};
void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }

class Heading : public ::testing::TestWithParam<HeadingCase> {};

// Only the host, clustering and flavour fields and the full switch are set, so the heading depends
// on nothing else.
TEST_P(Heading, LinesByHostAdapterAndSwitch) {
    const HeadingCase& c = GetParam();
    VC_CTR_LIST_LAYOUT l;
    l.ntHost = c.nt;
    l.clusteringAdapter = c.cluster;
    l.unixHost = c.unixHost;
    l.oemFlavour = c.oem;
    EXPECT_EQ(c.expected, VcFormatContainerListHeading(l, c.full));
}

// Flavour 3 says "Chunk" and "B:ID:L" where others say "Stripe" and "C:ID:L"; flavour 2 prints two
// empty title lines over the dashes; clustering adds the drive and partner columns only with an NT
// host; the full switch adds the state and task columns, and a non-Unix host also adds a boot
// device column.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Heading,
    ::testing::Values(
        HeadingCase{"Generic", 0, 0, 1, 1, 0,
                    "Num          Total  Oth Stripe          Scsi   Partition    \n"
                    "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size  \n"
                    "----- ------ ------ --- ------ ------- ------ -------------\n"},
        HeadingCase{"Quenmark", 0, 0, 1, 4, 0,
                    "Num          Total  Oth Stripe          Scsi   Partition    \n"
                    "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size  \n"
                    "----- ------ ------ --- ------ ------- ------ -------------\n"},
        HeadingCase{"Tolvar", 0, 0, 1, 3, 0,
                    "Num          Total  Oth Chunk          Scsi   Partition    \n"
                    "Label Type   Size   Ctr Size   Usage   B:ID:L Offset:Size  \n"
                    "----- ------ ------ --- ------ ------- ------ -------------\n"},
        HeadingCase{"OtherFlavourHasNoTitles", 0, 0, 1, 2, 0,
                    "\n\n----- ------ ------ --- ------ ------- ------ -------------\n"},
        HeadingCase{"ClusteringWithoutNtAddsNothing", 0, 1, 1, 1, 0,
                    "Num          Total  Oth Stripe          Scsi   Partition    \n"
                    "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size  \n"
                    "----- ------ ------ --- ------ ------- ------ -------------\n"},
        HeadingCase{"NtClustered", 1, 1, 0, 1, 0,
                    "   Cluster Num          Total  Oth Stripe          Scsi   Partition    \n"
                    "Dr Partner Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size  \n"
                    "-- ------- ----- ------ ------ --- ------ ------- ------ -------------\n"},
        HeadingCase{"FullUnix", 0, 0, 1, 1, 1,
                    "Num          Total  Oth Stripe          Scsi   Partition                                      "
                    "Creation        System\n"
                    "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size   State   RO Lk Task    Done%  Ent "
                    "Date   Time      Files\n"
                    "----- ------ ------ --- ------ ------- ------ ------------- ------- -- -- ------- ------ --- "
                    "------ -------- ------\n"},
        HeadingCase{"FullNotUnixHasBootColumn", 0, 0, 0, 1, 1,
                    "Num          Total  Oth Stripe          Scsi   Partition                                      "
                    "Creation        Boot   System\n"
                    "Label Type   Size   Ctr Size   Usage   C:ID:L Offset:Size   State   RO Lk Task    Done%  Ent "
                    "Date   Time     Device  Files\n"
                    "----- ------ ------ --- ------ ------- ------ ------------- ------- -- -- ------- ------ --- "
                    "------ -------- ------ ------\n"}),
    [](const ::testing::TestParamInfo<HeadingCase>& i) { return i.param.name; });

// ---- rows ----------------------------------------------------------------------------------------

TEST(ContainerRow, PrimaryVolumeColumnByColumn) {
    // number 6, type 6, " size " 8, other 4, chunk 7, usage 8: the member
    // columns start at column 39.
    EXPECT_EQ(" 0    Volume 1.00GB            Valid   0:01:0 64.0KB:1.00GB \n", VcFormatContainerRow(Unix(), Volume()));
}

// The second member's line carries the special file and the label in the left area; the last
// member line leaves it blank.
TEST(ContainerRow, ContinuationLinesCarryTheSpecialFileAndLabel) {
    VC_CTR_ROW r = Volume(3);
    r.members.push_back(Disk(1, 12, 7, 2 * G, 512 * M));
    r.members.push_back(Disk(255, 0, 0, 3 * G, 10 * G + 512 * M));
    // The second member is flagged dead and prints '!' instead of ':' between offset and size; bus
    // 255 prints as '?', and 10 GiB plus 512 MiB is 10.5GB.
    r.deadMember = {0, 1, 0};
    std::memcpy(r.info.Name, "ABCDEFGHIJKLMNOPQRS", 16);  // no terminator
    std::strcpy(r.info.SpecialFile, "/dev/rdsk/c0t3d0");
    // The 16 name bytes are shown in full although they carry no terminator.
    EXPECT_EQ(" 3    Volume 1.00GB            Valid   0:01:0 64.0KB:1.00GB \n"
              " /dev/rdsk/c0t3d0     ABCDEFGHIJKLMNOP 1:12:7 2.00GB! 512MB \n"
              "                                       ?:00:0 3.00GB:10.5GB \n",
              VcFormatContainerRow(Unix(), r));
}

// The special file is cut to 20 characters ("/dev/rdsk/c10t15d7-a"), so blank, file, blank,
// 16-character label and blank fill 1+20+1+16+1 = 39 columns and the member columns stay at column
// 39.
TEST(ContainerRow, LongSpecialFileIsCutAndTheLeftAreaKeepsItsWidth) {
    VC_CTR_ROW r = Volume(3);
    r.members.push_back(Disk(1, 2, 0, 2 * G, G));
    std::strcpy(r.info.SpecialFile, "/dev/rdsk/c10t15d7-and-more");
    std::memcpy(r.info.Name, "ABCDEFGHIJKLMNOP", 16);
    std::string out = VcFormatContainerRow(Unix(), r);
    EXPECT_NE(std::string::npos, out.find("\n /dev/rdsk/c10t15d7-a ABCDEFGHIJKLMNOP 1:02:0 2.00GB:1.00GB \n")) << out;
}

// With one member there is no continuation line, so the file and label get a line of their own
// after the row; the file is padded to 20 characters, the label is not.
TEST(ContainerRow, LabelOfASingleMemberContainerFollowsItsRow) {
    VC_CTR_ROW r = Volume(0);
    std::strcpy(r.info.Name, "Data");
    std::strcpy(r.info.SpecialFile, "/dev/rdsk/c0t0d0");
    EXPECT_EQ(" 0    Volume 1.00GB            Valid   0:01:0 64.0KB:1.00GB \n"
              " /dev/rdsk/c0t0d0     Data\n",
              VcFormatContainerRow(Unix(), r));
}

// A label from the adapter holding control characters (ESC [2J clears the
// screen, BEL rings the bell) is shown with each of them as '?', in the same
// width; the stored label is left as it was.
TEST(ContainerRow, ControlCharactersOfALabelAreShownAsQuestionMarks) {
    VC_CTR_ROW r = Volume(3);
    r.members.push_back(Disk(1, 2, 0, 2 * G, G));
    const char label[16] = {'\x1b', '[', '2', 'J', ' ', '\x07', 'A', '\x7f', '\x9b', 'B', '\r', '\n', 'C', 'D', 'E', '\t'};
    std::memcpy(r.info.Name, label, 16);
    std::strcpy(r.info.SpecialFile, "/dev/rdsk/c0t3d0");
    EXPECT_EQ(" 3    Volume 1.00GB            Valid   0:01:0 64.0KB:1.00GB \n"
              " /dev/rdsk/c0t3d0     ?[2J ?A??B??CDE? 1:02:0 2.00GB:1.00GB \n",
              VcFormatContainerRow(Unix(), r));
    EXPECT_EQ(0, std::memcmp(r.info.Name, label, 16));
}

struct LabelCase {
    const char* name;
    const char* special;
    const char* label;
    int withLabel, qa, unixHost;
    // An empty string means the formatter must write nothing after the row's line end.
    const char* labelLine;  // after the one-member row; "" none
};
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }
class LabelLine : public ::testing::TestWithParam<LabelCase> {};

// The row line itself is the same in every case; only what follows it changes.
TEST_P(LabelLine, DueByFileHostModeAndLabel) {
    const LabelCase& c = GetParam();
    VC_CTR_ROW r = Volume(0);
    std::strcpy(r.info.Name, c.label);
    std::strcpy(r.info.SpecialFile, c.special);
    r.withLabel = c.withLabel;
    VC_CTR_LIST_LAYOUT l;
    l.qaTesting = c.qa;
    l.unixHost = c.unixHost;
    const std::string row = " 0    Volume 1.00GB            Valid   0:01:0 64.0KB:1.00GB ";
    EXPECT_EQ(row + "\n" + c.labelLine, VcFormatContainerRow(l, r));
}

// With a special file, withLabel 0 still prints the padded file with no label; QA mode hides the
// file and its label but still shows a label that has no file; a non-Unix host prints neither.
INSTANTIATE_TEST_SUITE_P(
    Rules, LabelLine,
    ::testing::Values(LabelCase{"FileAndLabel", "/dev/x", "L1", 1, 0, 1, " /dev/x               L1\n"},
                      LabelCase{"FileWithoutLabelRow", "/dev/x", "L1", 0, 0, 1, " /dev/x               \n"},
                      LabelCase{"QaHidesFileAndLabel", "/dev/x", "L1", 1, 1, 1, ""},
                      LabelCase{"NoFileLabelOnly", "", "L1", 1, 0, 1, " L1\n"},
                      LabelCase{"NoFileNoLabelNothing", "", "", 1, 0, 1, ""},
                      LabelCase{"NoFileLabelNotAsked", "", "L1", 0, 0, 1, ""},
                      LabelCase{"QaShowsLabelWithoutFile", "", "L1", 1, 1, 1, " L1\n"},
                      LabelCase{"NotUnixHostIgnoresTheFile", "/dev/x", "L1", 1, 0, 0, ""}),
    [](const ::testing::TestParamInfo<LabelCase>& i) { return i.param.name; });

// A row made of containers has no member columns and ends without a line end; a label then comes
// on the next line, itself without a line end.
TEST(ContainerRow, MultilevelRowEndsWithoutLineEndAndPutsItsLabelBelow) {
    VC_CTR_ROW r;
    r.info = Info(4, FSA_CT_VOLUME, 2 * G);
    r.members = {Ctr(5), Ctr(6)};
    r.rowKind = VC_ROW_CONTAINER;
    r.withLabel = 1;
    EXPECT_EQ(" 4    Volume 2.00GB            Valid   ", VcFormatContainerRow(Unix(), r));
    std::strcpy(r.info.Name, "MultiVol");
    std::strcpy(r.info.SpecialFile, "/dev/rdsk/c0t4d0");
    EXPECT_EQ(" 4    Volume 2.00GB            Valid   \n /dev/rdsk/c0t4d0     MultiVol", VcFormatContainerRow(Unix(), r));
}

// A member row indents its number, and leaves the other container, usage and RO columns blank, but
// the lock column still shows L.
TEST(ContainerRow, MemberRowHidesOtherUsageAndReadOnly) {
    VC_CTR_ROW r = Volume(5, VC_ROW_MEMBER | VC_ROW_FULL);
    r.info.MirrorOther = Tag(9);
    r.info.IsReadOnly = 1;
    r.info.IsLocked = 1;
    EXPECT_EQ("   5  Volume 1.00GB                    0:01:0 64.0KB:1.00GB            L                  0  "
              "030226 09:15:07        \n",
              VcFormatContainerRow(Unix(), r));
}

// On the full RAID-5 row a member with start 0 is shown as "--- Missing ---"; on the plain Legacy
// row the same member is shown as an ordinary 0:00:0 member of size 1.00GB.
TEST(ContainerRow, MissingMemberAndLegacyStartZero) {
    VC_CTR_ROW r = Volume(2, VC_ROW_PRIMARY | VC_ROW_FULL);
    r.info.Type = FSA_CT_RAID5;
    r.info.ChunkSize = 32 * K;
    r.members = {Disk(0, 1, 0, 64 * K, G), Disk(0, 0, 0, 0, G)};
    r.deadMember = {0, 0};
    EXPECT_EQ(" 2    RAID-5 1.00GB       32KB Valid   0:01:0 64.0KB:1.00GB                               0  "
              "030226 09:15:07        \n"
              "                                         --- Missing ---\n",
              VcFormatContainerRow(Unix(), r));
    r.info.Type = FSA_CT_LEGACY;
    r.info.ChunkSize = 0;
    r.rowKind = VC_ROW_PRIMARY;
    EXPECT_EQ(" 2    Legacy 1.00GB            Valid   0:01:0 64.0KB:1.00GB \n"
              "                                       0:00:0 0.00 B:1.00GB \n",
              VcFormatContainerRow(Unix(), r));
}

struct NumberCase {
    const char* name;
    uint32_t number;
    int rowKind;
    int boot, system;
    uint32_t other;
    // Compared by prefix, so later columns do not affect these cases.
    const char* start;  // the first 16 characters: number, type, and a blank
};
void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }
class NumberColumn : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberColumn, ByKindPairAndFlags) {
    const NumberCase& c = GetParam();
    VC_CTR_ROW r = Volume(c.number, c.rowKind);
    r.info.IsSystemBootDevice = c.boot;
    r.info.IsSystemDevice = c.system;
    r.info.MirrorOther.id = c.other;
    std::string out = VcFormatContainerRow(Unix(), r);
    EXPECT_EQ(c.start, out.substr(0, std::strlen(c.start))) << out;
}

// A boot or system flag adds '*' after the number, but a member row indents the number and shows
// no star. The Other column shows MirrorOther unless it is kNone. Bits from 16 up of rowKind carry
// the pair's other number: a snapshot pair prints "7+ 8", a snapped pair with the system flag
// prints "12* 0".
INSTANTIATE_TEST_SUITE_P(
    Kinds, NumberColumn,
    ::testing::Values(NumberCase{"Plain", 7, VC_ROW_PRIMARY, 0, 0, kNone, " 7    Volume 1.00GB     "},
                      NumberCase{"TwoDigits", 63, VC_ROW_PRIMARY, 0, 0, kNone, "63    Volume 1.00GB     "},
                      NumberCase{"BootStar", 7, VC_ROW_PRIMARY, 1, 0, kNone, " 7*   Volume 1.00GB     "},
                      NumberCase{"SystemStar", 7, VC_ROW_CONTAINER, 0, 1, kNone, " 7*   Volume"},
                      NumberCase{"Member", 7, VC_ROW_MEMBER, 1, 1, 3, "   7  Volume 1.00GB     "},
                      NumberCase{"Other", 7, VC_ROW_PRIMARY, 0, 0, 12, " 7    Volume 1.00GB 12  "},
                      NumberCase{"SnapshotPair", 8, VC_ROW_PRIMARY | VC_ROW_SNAPSHOT | (7 << 16), 0, 0, 0,
                                 " 7+ 8 Volume 1.00GB  0  "},
                      NumberCase{"SnappedPairStar", 0, VC_ROW_PRIMARY | VC_ROW_SNAPPED | (12 << 16), 0, 1, kNone,
                                 "12* 0 Volume"}),
    [](const ::testing::TestParamInfo<NumberCase>& i) { return i.param.name; });

// size is the total in bytes; chunk is in bytes and a zero chunk leaves its column blank.
struct SizeCase {
    const char* name;
    uint64_t size;
    uint32_t chunk;
    const char* columns;  // size and chunk columns: " %6s " and "%6s " / 7 blanks
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
class SizeColumns : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeColumns, UnitBoundariesAndWidths) {
    const SizeCase& c = GetParam();
    VC_CTR_ROW r = Volume(1);
    // Size and chunk are printed from the record fields; the members stay at one GiB.
    r.info.Size = c.size;
    r.info.ChunkSize = c.chunk;
    std::string out = VcFormatContainerRow(Unix(), r);
    // After the number (6) and type (6); other (4) lies between the two.
    EXPECT_EQ(c.columns, out.substr(12, 8) + out.substr(24, 7)) << out;
}

// Below 1024 a size is shown in bytes; above that it is cut, not rounded, to three digits, so 2
// GiB minus one byte gives 1.99GB and a 1536-byte chunk gives 1KB. A value of 1000 or more in a
// unit is shown whole, as in 1023GB, and TB is the largest unit, so 5000 TiB stays 5000TB.
INSTANTIATE_TEST_SUITE_P(
    Units, SizeColumns,
    ::testing::Values(SizeCase{"Zero", 0, 0, " 0.00 B        "},
                      SizeCase{"Bytes1023", 1023, 512, " 1023 B  512 B "},
                      SizeCase{"OneK", 1024, 1024, " 1.00KB    1KB "},
                      SizeCase{"KiloTop", M - 1, 16 * K, " 1023KB   16KB "},
                      SizeCase{"OneAndAHalfM", M + M / 2, 64 * K, " 1.50MB   64KB "},
                      SizeCase{"TwelveAndAHalfG", 12 * G + G / 2, 128 * K, " 12.5GB  128KB "},
                      SizeCase{"TruncatedNotRounded", 2 * G - 1, 1536, " 1.99GB    1KB "},
                      SizeCase{"GigaTop", T - 1, 0, " 1023GB        "},
                      SizeCase{"OneT", T, 0, " 1.00TB        "},
                      SizeCase{"ThousandsOfT", 5000 * T, 0, " 5000TB        "}),
    [](const ::testing::TestParamInfo<SizeCase>& i) { return i.param.name; });

struct UsageCase {
    unsigned usage;
    const char* word;
};
class UsageWord : public ::testing::TestWithParam<UsageCase> {};

// The usage column starts at column 31, after number 6, type 6, size 8, other 4 and chunk 7
// characters.
TEST_P(UsageWord, EightCharactersEach) {
    const UsageCase& c = GetParam();
    EXPECT_STREQ(c.word, VcContainerUsageWord(c.usage));
    EXPECT_EQ(8u, std::strlen(c.word));
    VC_CTR_ROW r = Volume(1);
    r.info.Usage = c.usage;
    EXPECT_EQ(c.word, VcFormatContainerRow(Unix(), r).substr(31, 8));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, UsageWord,
    ::testing::Values(UsageCase{0, "None    "}, UsageCase{1, "??????  "}, UsageCase{2, "MultPart"},
                      UsageCase{3, "UnCfged "}, UsageCase{4, "Unknown "}, UsageCase{5, "??????  "},
                      UsageCase{6, "DeadSnp "}, UsageCase{7, "NTFS    "}, UsageCase{8, "FAT     "},
                      UsageCase{9, "??????  "}, UsageCase{10, "Unknown "}, UsageCase{11, "Netware "},
                      UsageCase{12, "Valid   "}, UsageCase{13, "Open    "}, UsageCase{14, "Deleted "},
                      UsageCase{15, "FAT32   "}, UsageCase{16, "UnMap'd "}, UsageCase{17, "Unknown "},
                      UsageCase{18, "??????  "}, UsageCase{0xFFFFFFFF, "??????  "}),
                         [](const ::testing::TestParamInfo<UsageCase>& info) {
                             // The test name combines the code and the word, together with the
                             // parameter index.
                             return vyxtest::RowName(std::to_string(info.param.usage) + " " + info.param.word, info.index);
                         });

// With usage 2 and the dynamic disk flag a Unix host still shows MultPart; an NT host shows
// Dynamic, and its usage column starts 3 characters later, at 34.
TEST(ContainerRow, DynamicUsageOnlyOnNtHosts) {
    VC_CTR_ROW r = Volume(1);
    r.info.Usage = 2;
    r.dynamicDisk = 1;
    EXPECT_EQ("MultPart", VcFormatContainerRow(Unix(), r).substr(31, 8));
    VC_CTR_LIST_LAYOUT nt;
    nt.ntHost = 1;
    nt.unixHost = 0;
    EXPECT_EQ("Dynamic ", VcFormatContainerRow(nt, r).substr(34, 8));
}

// With the clustered serials {0x2222, 0x1111} the container's serial 0x1111 is found second and
// printed as index 1 after the drive letter E:. The left area grows from 39 to 50 columns, so the
// continuation line starts at column 50.
TEST(ContainerRow, NtHostDriveLetterClusterIndexAndWiderLeftArea) {
    VC_CTR_LIST_LAYOUT nt;
    nt.ntHost = 1;
    nt.unixHost = 0;
    nt.clusteringAdapter = 1;
    nt.clusteredSerials = {0x2222, 0x1111};
    VC_CTR_ROW r = Volume(1);
    r.info.DriveLetter = 'E';
    r.members.push_back(Disk(0, 2, 0, 64 * K, G));
    EXPECT_EQ("E:    1     1    Volume 1.00GB            Valid   0:01:0 64.0KB:1.00GB \n" +
                  std::string(50, ' ') + "0:02:0 64.0KB:1.00GB \n",
              VcFormatContainerRow(nt, r));
    // With the serial no longer in the list and no drive letter, the row shows "unknown" in the
    // partner column.
    nt.clusteredSerials = {0x2222};
    r.info.DriveLetter = 0;
    EXPECT_EQ("   unknown  1    Volume", VcFormatContainerRow(nt, r).substr(0, 23));
}

struct StateCase {
    const char* name;
    int pair;
    uint32_t mirrorState, role, unprotected, mirrorSnapshot;
    const char* word;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }
class StateWord : public ::testing::TestWithParam<StateCase> {};

// The state word starts at column 60: 39, then "0:01:0 " (7) and "64.0KB:1.00GB " (14).
TEST_P(StateWord, FirstMatchWins) {
    const StateCase& c = GetParam();
    VC_CTR_ROW r = Volume(1, VC_ROW_PRIMARY | VC_ROW_FULL | c.pair);
    r.info.MirrorState = c.mirrorState;
    r.info.FamilyRole = c.role;
    r.info.IsUnprotected = c.unprotected;
    r.info.IsMirrorSnapshot = c.mirrorSnapshot;
    EXPECT_STREQ(c.word, VcContainerStateWord(r));
    EXPECT_EQ(std::string(c.word) + " ", VcFormatContainerRow(Unix(), r).substr(60, 8));
}

// The cases fix the order of the checks: a snapped pair, then a snapshot pair, then the family
// role (2 Source, 3 Dest, 4 Copy, 5 Raid5, 7 Temp), then the mirror flags, where UnProt wins over
// MirSnap, and last the mirror state (1 Create, 2 Broken, 3 Merge, 4 Normal). Role 1 and states 0
// and 5 give seven blanks.
INSTANTIATE_TEST_SUITE_P(
    Words, StateWord,
    ::testing::Values(StateCase{"SnappedCreating", VC_ROW_SNAPPED, 1, 3, 1, 1, "SnpdCrt"},
                      StateCase{"Snapped", VC_ROW_SNAPPED, 4, 0, 0, 0, "Snapped"},
                      StateCase{"SnapshotCreating", VC_ROW_SNAPSHOT, 1, 0, 0, 0, "SnpCrt "},
                      StateCase{"Snapshot", VC_ROW_SNAPSHOT, 0, 2, 0, 0, "SnpShot"},
                      StateCase{"Dest", 0, 4, 3, 1, 1, "Dest   "}, StateCase{"Source", 0, 0, 2, 0, 0, "Source "},
                      StateCase{"Copy", 0, 0, 4, 0, 0, "Copy   "}, StateCase{"Raid5", 0, 0, 5, 0, 0, "Raid5  "},
                      StateCase{"Temp", 0, 0, 7, 0, 0, "Temp   "},
                      StateCase{"UnderReconfigurationFallsThrough", 0, 0, 1, 0, 0, "       "},
                      StateCase{"UnProt", 0, 4, 0, 1, 1, "UnProt "}, StateCase{"MirSnap", 0, 2, 0, 0, 1, "MirSnap"},
                      StateCase{"Create", 0, 1, 0, 0, 0, "Create "}, StateCase{"Broken", 0, 2, 0, 0, 0, "Broken "},
                      StateCase{"Merge", 0, 3, 0, 0, 0, "Merge  "}, StateCase{"Normal", 0, 4, 0, 0, 0, "Normal "},
                      StateCase{"BecomingMirror", 0, 5, 0, 0, 0, "       "},
                      StateCase{"None", 0, 0, 0, 0, 0, "       "}),
    [](const ::testing::TestParamInfo<StateCase>& i) { return i.param.name; });

struct TaskCase {
    uint32_t function;
    const char* word;
};
class TaskWord : public ::testing::TestWithParam<TaskCase> {};

// The task word starts at column 74, after state 8, RO 3 and Lk 3 characters; progress is in
// thousandths and cut to whole percent, so 456 shows as 45%. The entity column then shows 0.
TEST_P(TaskWord, SevenCharactersThenProgress) {
    const TaskCase& c = GetParam();
    EXPECT_STREQ(c.word, VcContainerTaskWord(c.function));
    VC_CTR_ROW r = Volume(1, VC_ROW_PRIMARY | VC_ROW_FULL);
    r.info.HasFamily = 1;
    r.taskCount = 2;
    r.taskFunction = c.function;
    r.taskProgressKnown = 1;
    r.taskProgress = 456;  // 45%
    std::string out = VcFormatContainerRow(Unix(), r);
    EXPECT_EQ(std::string(c.word) + "  45% " + "   0 ", out.substr(74, std::strlen(c.word) + 11)) << out;
}

// Functions 7 and 9 both give Scrub, 8 and 17 both give Rebuild; 6, 10, 11, 13, 19 and 21 give an
// empty word.
INSTANTIATE_TEST_SUITE_P(
    Functions, TaskWord,
    ::testing::Values(TaskCase{0, "Zero   "}, TaskCase{1, "Verify "}, TaskCase{2, "Exer   "}, TaskCase{3, "Clear  "},
                      TaskCase{4, "Copy   "}, TaskCase{5, "Create "}, TaskCase{6, ""}, TaskCase{7, "Scrub  "},
                      TaskCase{8, "Rebuild"}, TaskCase{9, "Scrub  "}, TaskCase{10, ""}, TaskCase{11, ""},
                      TaskCase{12, "VfyRepl"}, TaskCase{13, ""}, TaskCase{14, "Reconfg"}, TaskCase{15, "FmtNTFS"},
                      TaskCase{16, "FmtFAT "}, TaskCase{17, "Rebuild"}, TaskCase{18, "SS updt"}, TaskCase{19, ""},
                      TaskCase{20, "Unknown"}, TaskCase{21, ""}),
                         [](const ::testing::TestParamInfo<TaskCase>& info) {
                             return vyxtest::RowName(std::to_string(info.param.function) + " " + info.param.word, info.index);
                         });

// The task column stays blank without the family flag even when tasks exist, and also with the
// flag but no tasks; progress 1000 is 100%, and unknown progress shows only the word.
TEST(ContainerRow, TaskColumnBlankWithoutPendingFlagOrTasks) {
    VC_CTR_ROW r = Volume(1, VC_ROW_PRIMARY | VC_ROW_FULL);
    r.taskCount = 1;
    r.taskFunction = 9;
    r.taskProgressKnown = 1;
    EXPECT_EQ(std::string(13, ' '), VcFormatContainerRow(Unix(), r).substr(74, 13));
    r.info.HasFamily = 1;
    r.taskCount = 0;
    EXPECT_EQ(std::string(13, ' '), VcFormatContainerRow(Unix(), r).substr(74, 13));
    r.taskCount = 1;
    r.taskProgress = 1000;
    EXPECT_EQ("Scrub   100% ", VcFormatContainerRow(Unix(), r).substr(74, 13));
    r.taskProgressKnown = 0;
    EXPECT_EQ("Scrub        ", VcFormatContainerRow(Unix(), r).substr(74, 13));
}

// On a non-Unix host every member line of a full mirror row repeats the state, RO and creation
// columns, with the boot and system flags as X in two columns; the year 1999 prints as 99.
TEST(ContainerRow, FullColumnsOfEveryMemberLineWithFlagsOnOtherHosts) {
    VC_CTR_LIST_LAYOUT other;
    other.unixHost = 0;
    VC_CTR_ROW r = Volume(1, VC_ROW_PRIMARY | VC_ROW_FULL);
    r.info.Type = FSA_CT_MIRROR;
    r.info.MirrorState = 4;
    r.info.IsReadOnly = 1;
    r.info.IsSystemBootDevice = 1;
    r.info.IsSystemDevice = 1;
    r.info.CreationYear = 1999;
    r.members.push_back(Disk(1, 0, 0, 64 * K, G));
    EXPECT_EQ(" 1*   Mirror 1.00GB            Valid   0:01:0 64.0KB:1.00GB Normal  RO                    0  "
              "030299 09:15:07   X       X   \n"
              "                                       1:00:0 64.0KB:1.00GB Normal  RO                    1  "
              "030299 09:15:07   X       X   \n",
              VcFormatContainerRow(other, r));
}

// ---- collection ----------------------------------------------------------------------------------

// A scripted adapter: containers by number, walked in number order.
class FakeSource : public VcContainerListSource {
public:
    // A container with listed false is never returned by the walk, only by a direct query for its
    // number.
    struct Ctr {
        FSA_CONTAINER_INFO info;
        std::vector<FSA_CONTAINER_MEMBER> members;
        bool listed = true;  // enumeration returns it
    };
    std::map<uint32_t, Ctr> ctrs;
    // A status given here is returned by a direct query of that container before any lookup.
    std::map<uint32_t, FSA_STATUS> failQuery;  // container -> status for single queries
    // Returned when the walk finds no further listed container; with 17 the collector reports
    // success (1), as the walk test shows.
    FSA_STATUS walkEnd = 17;
    // Any value other than 1 is returned by every walk step, before any container is looked at.
    FSA_STATUS firstFailure = 1;               // the first walk step answers this
    // Partitions starting at one of these offsets report state 4, which the collector turns into a
    // dead member flag.
    std::vector<uint64_t> deadStarts;
    std::map<uint32_t, std::vector<FSA_TASK_DESCRIPTOR>> tasks;  // owner -> tasks
    std::map<uint32_t, uint32_t> progress;                       // task -> thousandths
    // Log of "next <n>", "get <n>" and "tasks <n>", with "-" for a walk from the start.
    std::vector<std::string> calls;

    // MemberCount is taken from the member list, and adding a number again replaces the earlier
    // container.
    void Add(const FSA_CONTAINER_INFO& info, std::vector<FSA_CONTAINER_MEMBER> members, bool listed = true) {
        Ctr c{info, std::move(members), listed};
        c.info.MemberCount = static_cast<uint32_t>(c.members.size());
        ctrs[info.Container.id] = c;
    }

    // Status 1 is success. A walk step returns the listed container with the smallest number above
    // the given one (the map is ordered), or the first one when none is given; a direct query
    // returns failQuery, then 11 for an unknown number. The fixed record is copied, then the
    // members at FSA_CONTAINER_INFO_FIXED.
    FSA_STATUS ContainerInfo(int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                             unsigned length) override {
        EXPECT_EQ(4084u, length);
        calls.push_back((next ? "next " : "get ") + (container ? std::to_string(container->id) : std::string("-")));
        const Ctr* found = nullptr;
        if (next) {
            if (firstFailure != 1) return firstFailure;
            for (auto& [n, c] : ctrs)
                if (c.listed && (container == nullptr || n > container->id)) {
                    found = &c;
                    break;
                }
            if (!found) return walkEnd;
        } else {
            auto f = failQuery.find(container->id);
            if (f != failQuery.end()) return f->second;
            auto it = ctrs.find(container->id);
            if (it == ctrs.end()) return 11;
            found = &it->second;
        }
        std::memcpy(info, &found->info, sizeof *info);
        std::memcpy(reinterpret_cast<unsigned char*>(info) + FSA_CONTAINER_INFO_FIXED, found->members.data(),
                    found->members.size() * sizeof(FSA_CONTAINER_MEMBER));
        return 1;
    }
    FSA_STATUS PartitionInfo(const FSA_PARTITION& p, FSA_PARTITION_INFO* info) override {
        std::memset(info, 0, sizeof *info);
        for (uint64_t s : deadStarts)
            if (s == p.start) info->State = 4;
        return 1;
    }
    // Every answer reports the full task count but copies at most length / 36 descriptors, 4 for
    // 144 bytes, and returns 5 when more exist: five tasks give count 5, four copied, status 5.
    FSA_STATUS TaskList(const tag_FSA_CONTAINER& owner, FSA_TASK_DESCRIPTOR* list, unsigned* count,
                        unsigned length) override {
        calls.push_back("tasks " + std::to_string(owner.id));
        EXPECT_EQ(144u, length);
        auto it = tasks.find(owner.id);
        if (it == tasks.end()) {
            *count = 0;
            return 1;
        }
        *count = static_cast<unsigned>(it->second.size());
        for (size_t i = 0; i < it->second.size() && i < length / 36; ++i) list[i] = it->second[i];
        return it->second.size() > length / 36 ? 5 : 1;
    }
    // A task without a progress entry answers 111, like a task that is gone before its details are
    // read.
    FSA_STATUS TaskDetails(uint32_t task, FSA_TASK_INFO* info) override {
        auto it = progress.find(task);
        if (it == progress.end()) return 111;
        std::memset(info, 0, sizeof *info);
        info->progress = it->second;
        return 1;
    }
};

// Like Info, but with the device-members flag set, so the collector treats it as a primary
// container.
FSA_CONTAINER_INFO Primary(uint32_t n, uint32_t type = FSA_CT_VOLUME) {
    FSA_CONTAINER_INFO c = Info(n, type, G);
    c.HasDeviceMembers = 1;
    return c;
}

// The listing as kinds and container numbers: "H", "R<n>/<kind>", "T<text>".
std::vector<std::string> Shape(const VC_CTR_LIST_RESULT& r) {
    std::vector<std::string> out;
    for (const VC_CTR_LIST_ITEM& i : r.items) {
        if (i.kind == VC_CTR_LIST_ITEM::HEADING) out.push_back("H");
        else if (i.kind == VC_CTR_LIST_ITEM::TEXT) out.push_back(i.text == "\n" ? "NL" : "T" + i.text);
        else out.push_back("R" + std::to_string(i.row.info.Container.id) + "/" + std::to_string(i.row.rowKind & 0xF));
    }
    return out;
}

using V = std::vector<std::string>;
// The text the collector writes for an empty member slot of a container.
const char* kUnconfigured = "T     --  No primary container available (unconfigured container)\n";

// An empty walk and a missing container each give one text item, while failure stays 1, the
// success status.
TEST(Collect, EmptyAdapterAndMissingContainer) {
    FakeSource s;
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(V({"TNo containers found.\n"}), Shape(r));
    EXPECT_EQ(1u, r.failure);
    tag_FSA_CONTAINER three = Tag(3);
    r = VcCollectContainerList(s, &three, 0);
    EXPECT_EQ(V({"TContainer not found.\n"}), Shape(r));
    EXPECT_EQ(1u, r.failure);
}

// A failing status on the first step gives no items at all and is returned as the failure, so a
// broken adapter is not reported as having no containers.
TEST(Collect, AFailingFirstQueryIsReportedNotCalledEmpty) {
    FakeSource s;
    s.Add(Primary(0), {Disk(0, 0, 0, 64 * K, G)});
    s.firstFailure = 479;
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(V{}, Shape(r));
    EXPECT_EQ(479u, r.failure);
    s.failQuery[0] = 479;
    tag_FSA_CONTAINER zero = Tag(0);
    r = VcCollectContainerList(s, &zero, 0);
    EXPECT_EQ(V{}, Shape(r));
    EXPECT_EQ(479u, r.failure);
}

// Each step starts after the container just shown. Both members of container 2 start at 64 KiB, so
// both are flagged dead.
TEST(Collect, WalkContinuesFromEachShownContainer) {
    FakeSource s;
    s.Add(Primary(0), {Disk(0, 0, 0, 64 * K, G)});
    s.Add(Primary(2), {Disk(0, 1, 0, 64 * K, G), Disk(0, 2, 0, 64 * K, G)});
    s.deadStarts = {64 * K};
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(V({"H", "R0/2", "R2/2"}), Shape(r));
    EXPECT_EQ(V({"next -", "next 0", "next 2"}), s.calls);
    EXPECT_EQ(std::vector<uint8_t>({1, 1}), r.items[2].row.deadMember);
    EXPECT_EQ(1u, r.failure);
}

// Asking for container 5, a member of 4, gives the heading but no row.
TEST(Collect, SingleContainerOnlyAndMembersOfOthersGiveTheHeadingAlone) {
    FakeSource s;
    s.Add(Primary(0), {Disk(0, 0, 0, 64 * K, G)});
    FSA_CONTAINER_INFO member = Primary(5);
    member.LinkedContainer = Tag(4);
    s.Add(member, {Disk(0, 4, 0, 64 * K, G)});
    tag_FSA_CONTAINER zero = Tag(0), five = Tag(5);
    EXPECT_EQ(V({"H", "R0/2"}), Shape(VcCollectContainerList(s, &zero, 0)));
    EXPECT_EQ(V({"H"}), Shape(VcCollectContainerList(s, &five, 0)));
}

// Container 4 has three member slots and is asked for with full set. Member 6 has a role and stays
// a container row (kind 1), member 5 becomes a member row (kind 3) without a label but with the
// full flag, the empty slot gives its text, and a line end follows each container row.
TEST(Collect, MultilevelMembersWithAnUnconfiguredOne) {
    FakeSource s;
    FSA_CONTAINER_INFO ml = Info(4, FSA_CT_VOLUME, 2 * G);
    s.Add(ml, {Ctr(5), Ctr(kNone), Ctr(6)});
    FSA_CONTAINER_INFO m5 = Primary(5), m6 = Primary(6);
    m5.LinkedContainer = Tag(4);
    m6.LinkedContainer = Tag(4);
    m6.FamilyRole = 5;  // a member with a role of its own keeps a container row
    s.Add(m5, {Disk(0, 4, 0, 64 * K, G)}, false);
    s.Add(m6, {Disk(1, 4, 0, 64 * K, G)}, false);
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 1);
    EXPECT_EQ(V({"H", "R4/1", "NL", "R5/3", kUnconfigured, "R6/1", "NL"}), Shape(r));
    EXPECT_EQ(1, r.items[1].row.withLabel);
    EXPECT_EQ(0, r.items[3].row.withLabel);
    EXPECT_EQ(VC_ROW_FULL, r.items[3].row.rowKind & ~0xF);
}

// Container 4's first slot is empty and its other member has a source partner, so only the heading
// is written.
TEST(Collect, MultilevelWhoseFirstMemberIsReconfiguredIsNotWritten) {
    FakeSource s;
    s.Add(Info(4, FSA_CT_STRIPE, 2 * G), {Ctr(kNone), Ctr(5)});
    FSA_CONTAINER_INFO m5 = Primary(5);
    m5.LinkedContainer = Tag(4);
    m5.FamilySource = Tag(9);
    s.Add(m5, {Disk(0, 4, 0, 64 * K, G)}, false);
    EXPECT_EQ(V({"H"}), Shape(VcCollectContainerList(s, nullptr, 0)));
}

TEST(Collect, SnapshotShownThroughItsBase) {
    FakeSource s;
    FSA_CONTAINER_INFO snap = Info(7, FSA_CT_SNAPSHOT, G);
    snap.Usage = 6;
    snap.IsReadOnly = 1;
    snap.DriveLetter = 'F';
    snap.SnapshotPartner = Tag(0);
    s.Add(snap, {Ctr(8)});
    FSA_CONTAINER_INFO backing = Primary(8);
    backing.LinkedContainer = Tag(7);
    backing.Usage = 12;
    s.Add(backing, {Disk(2, 2, 0, 64 * K, G)});
    s.Add(Primary(9), {Disk(2, 3, 0, 64 * K, G)});
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    // 8 is asked for as 7's base; the walk then goes on after 7 (8 is
    // not a top-level container of its own).
    EXPECT_EQ(V({"H", "R8/2", "R9/2"}), Shape(r));
    // The base 8 is queried directly, then the walk resumes after 7, then after 8 and 9; 8 answers
    // the walk itself but is not shown twice.
    EXPECT_EQ(V({"next -", "get 8", "next 7", "next 8", "next 9"}), s.calls);
    const VC_CTR_ROW& row = r.items[1].row;
    // The row is the base's, marked as the snapshot pair with the snapshot's number 7 in the high
    // bits.
    EXPECT_EQ(VC_ROW_PRIMARY | VC_ROW_SNAPSHOT | (7 << 16), row.rowKind);
    EXPECT_EQ(6u, row.info.Usage);
    EXPECT_EQ(1u, row.info.IsReadOnly);
    EXPECT_EQ('F', row.info.DriveLetter);
    // The usage, read-only flag and drive letter come from snapshot 7; MirrorOther takes its
    // partner number 0, and the link to 7 is cleared to kNone.
    EXPECT_EQ(0u, row.info.MirrorOther.id);
    EXPECT_EQ(kNone, row.info.LinkedContainer.id);
    EXPECT_EQ(VC_ROW_PRIMARY, r.items[2].row.rowKind) << "the pair bits do not reach the next container";
    VC_CTR_LIST_LAYOUT l;
    EXPECT_EQ(" 7+ 8 Volume 1.00GB  0         DeadSnp 2:02:0 64.0KB:1.00GB \n", VcFormatContainerRow(l, row));
}

TEST(Collect, SnappedSourceAndAFailingBaseQuery) {
    FakeSource s;
    FSA_CONTAINER_INFO src = Info(3, FSA_CT_SNAPSHOT_SOURCE, G);
    src.SnapshotPartner = Tag(11);
    s.Add(src, {Ctr(1)});
    s.Add(Primary(1), {Disk(0, 1, 0, 64 * K, G)}, false);
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    ASSERT_EQ(V({"H", "R1/2"}), Shape(r));
    // The base row is marked snapped with source number 3, and MirrorOther carries the source's
    // partner 11.
    EXPECT_EQ(VC_ROW_PRIMARY | VC_ROW_SNAPPED | (3 << 16), r.items[1].row.rowKind);
    EXPECT_EQ(11u, r.items[1].row.info.MirrorOther.id);
    // When the query of the base fails, only the heading is kept and the status, 61, becomes the
    // failure.
    s.failQuery[1] = 61;
    r = VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(V({"H"}), Shape(r));
    EXPECT_EQ(61u, r.failure);
}

// A container under reconfiguration with a destination made of containers
// and the other partners.
FakeSource Reconfiguration() {
    // Head 2 under reconfiguration links source 20, destination 21, temporary 22 and copy 23, and
    // has no RAID-5 partner. The destination is a stripe of container 30 and an empty slot; no
    // partner is listed in the walk.
    FakeSource s;
    FSA_CONTAINER_INFO head = Info(2, FSA_CT_RECONFIG, 3 * G);
    head.FamilyRole = 1;
    head.FamilySource = Tag(20);
    head.FamilyDest = Tag(21);
    head.FamilyTemp = Tag(22);
    head.FamilyCopy = Tag(23);
    head.FamilyRaid5 = Tag(kNone);
    s.Add(head, {Ctr(20), Ctr(21), Ctr(22), Ctr(23)});
    for (uint32_t n : {20u, 22u, 23u}) {
        FSA_CONTAINER_INFO p = Primary(n);
        p.FamilyHead = Tag(2);
        s.Add(p, {Disk(0, static_cast<uint8_t>(n - 20), 0, 64 * K, G)}, false);
    }
    FSA_CONTAINER_INFO dest = Info(21, FSA_CT_STRIPE, 3 * G);
    s.Add(dest, {Ctr(30), Ctr(kNone)}, false);
    s.Add(Primary(30), {Disk(1, 0, 0, 64 * K, G)}, false);
    return s;
}

// Without full only the head, the destination and the destination's member are shown, and the
// member row takes the destination's role, 3.
TEST(Collect, ReconfigurationShowsItsDestinationOnly) {
    FakeSource s = Reconfiguration();
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(V({"H", "R2/1", "NL", "R21/1", "NL", "R30/1", kUnconfigured, "NL"}), Shape(r));
    EXPECT_EQ(3u, r.items[3].row.info.FamilyRole);
    EXPECT_EQ(3u, r.items[5].row.info.FamilyRole) << "a member takes its partner's role";
}

// With full, the source, temporary and copy partners follow, in that order, with roles 2, 7 and 4.
TEST(Collect, FullReconfigurationShowsEveryPartnerInOrderAndTheirTasks) {
    FakeSource s = Reconfiguration();
    FSA_TASK_DESCRIPTOR t{};
    t.taskId = 77;
    t.function = 14;
    // Five tasks on the head, but only four fit in the list; the row still gets the count 5 and
    // the first task's function.
    s.tasks[2] = {t, t, t, t, t};  // more than fit: still the first one
    s.progress[77] = 250;
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 1);
    EXPECT_EQ(V({"H", "R2/1", "NL", "R21/1", "NL", "R30/1", kUnconfigured, "R20/1", "R22/1", "R23/1", "NL"}),
              Shape(r));
    EXPECT_EQ(2u, r.items[7].row.info.FamilyRole);
    EXPECT_EQ(7u, r.items[8].row.info.FamilyRole);
    EXPECT_EQ(4u, r.items[9].row.info.FamilyRole);
    // Partners with the task-pending flag ask their family head for tasks.
    for (size_t i : {7u, 8u, 9u}) EXPECT_EQ(0u, r.items[i].row.taskCount);
    // Only a partner with the family flag asks its head for tasks; progress 250 thousandths then
    // shows as 25%.
    s.ctrs[20].info.HasFamily = 1;
    s.calls.clear();
    r = VcCollectContainerList(s, nullptr, 1);
    EXPECT_NE(s.calls.end(), std::find(s.calls.begin(), s.calls.end(), "tasks 2"));
    const VC_CTR_ROW& source = r.items[7].row;
    EXPECT_EQ(5u, source.taskCount);
    EXPECT_EQ(14u, source.taskFunction);
    EXPECT_EQ(1, source.taskProgressKnown);
    VC_CTR_LIST_LAYOUT l;
    EXPECT_EQ("20    Volume 1.00GB            Valid   0:00:0 64.0KB:1.00GB Source        Reconfg  25%    0  "
              "030226 09:15:07        \n",
              VcFormatContainerRow(l, source));
}

// A RAID-5 with the family flag lists its own task; the task's details are missing, so the count
// is kept but the progress stays unknown.
TEST(Collect, OwnTasksAndATaskGoneBeforeItsDetails) {
    FakeSource s;
    FSA_CONTAINER_INFO c = Primary(0, FSA_CT_RAID5);
    c.HasFamily = 1;
    s.Add(c, {Disk(0, 0, 0, 64 * K, G)});
    FSA_TASK_DESCRIPTOR t{};
    t.taskId = 5;
    t.function = 9;
    s.tasks[0] = {t};
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 1);
    ASSERT_EQ(V({"H", "R0/2"}), Shape(r));
    EXPECT_EQ(1u, r.items[1].row.taskCount);
    EXPECT_EQ(0, r.items[1].row.taskProgressKnown);
    // Without /full no task is asked for.
    s.calls.clear();
    VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(s.calls.end(), std::find(s.calls.begin(), s.calls.end(), "tasks 0"));
}

// The failed query of member 6 stops the collection: the rows gathered so far are kept, container
// 9 is never reached, and 38 is the failure.
TEST(Collect, AFailedMemberQueryKeepsWhatWasCollected) {
    FakeSource s;
    s.Add(Primary(0), {Disk(0, 0, 0, 64 * K, G)});
    s.Add(Info(4, FSA_CT_VOLUME, 2 * G), {Ctr(5), Ctr(6)});
    FSA_CONTAINER_INFO m5 = Primary(5);
    m5.LinkedContainer = Tag(4);
    s.Add(m5, {Disk(0, 4, 0, 64 * K, G)}, false);
    s.Add(Primary(9), {Disk(0, 5, 0, 64 * K, G)});
    s.failQuery[6] = 38;
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(V({"H", "R0/2", "R4/1", "NL", "R5/3"}), Shape(r));
    EXPECT_EQ(38u, r.failure);
}

// An end status other than 17 is reported as the failure, after the rows already collected.
TEST(Collect, AFailureLaterInTheWalkIsReported) {
    FakeSource s;
    s.Add(Primary(0), {Disk(0, 0, 0, 64 * K, G)});
    s.walkEnd = 479;
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    EXPECT_EQ(V({"H", "R0/2"}), Shape(r));
    EXPECT_EQ(479u, r.failure);
}

// A member count of 100000 is cut to FSA_CONTAINER_INFO_MAX_MEMBERS, so the members are read from
// inside the record only.
TEST(Collect, AnAbsurdMemberCountStaysInsideTheRecord) {
    FakeSource s;
    FSA_CONTAINER_INFO c = Primary(0);
    s.Add(c, {Disk(0, 0, 0, 64 * K, G)});
    s.ctrs[0].info.MemberCount = 100000;
    VC_CTR_LIST_RESULT r = VcCollectContainerList(s, nullptr, 0);
    ASSERT_EQ(2u, r.items.size());
    EXPECT_EQ(FSA_CONTAINER_INFO_MAX_MEMBERS, r.items[1].row.members.size());
}

// Items are formatted in order and joined: the flavour 3 heading, the row with its line end, then
// the text item's line end.
TEST(List, ItemsInOrderWithHeadingAndTexts) {
    VC_CTR_LIST_ITEM h, row, text;
    h.kind = VC_CTR_LIST_ITEM::HEADING;
    row.kind = VC_CTR_LIST_ITEM::ROW;
    row.row = Volume(0);
    text.kind = VC_CTR_LIST_ITEM::TEXT;
    text.text = "\n";
    VC_CTR_LIST_LAYOUT l;
    l.oemFlavour = 3;
    EXPECT_EQ("Num          Total  Oth Chunk          Scsi   Partition    \n"
              "Label Type   Size   Ctr Size   Usage   B:ID:L Offset:Size  \n"
              "----- ------ ------ --- ------ ------- ------ -------------\n"
              " 0    Volume 1.00GB            Valid   0:01:0 64.0KB:1.00GB \n\n",
              VcFormatContainerList(l, 0, {h, row, text}));
}

}  // namespace
