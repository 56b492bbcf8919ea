// The line layouts of the disk commands: headings of both device-column
// flavours, listing lines of disks and processors, SMART lines with values
// or changeable marks, and adapter text with control characters.
#include "commands/disk_cmds.h"
#include "framework/handler_support.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// The record is zeroed, so fields left unset such as DeviceType and IsShared read as 0; bus 1 and
// target 4 print as 1:04:0, and the inquiry fields are fixed-width and not terminated.
FSA_STORAGE_DEVICE_INFO Disk() {
    FSA_STORAGE_DEVICE_INFO i;
    std::memset(&i, 0, sizeof i);
    i.Device.scsi.bus = 1;
    i.Device.scsi.target = 4;
    std::memcpy(i.Vendor, "SEAGATE ", 8);
    std::memcpy(i.Product, "ST318452LW      ", 16);
    std::memcpy(i.Revision, "0005", 4);
    i.Blocks = 35843670;
    i.BlockSize = 512;
    i.Rate = 160;
    i.InitState = 1;
    return i;
}

TEST(DiskLayouts, HeadingsCarryTheFlavoursDeviceWord) {
    EXPECT_EQ(VcFormatDiskListHeading(3, false), "\nB:ID:L  Device Type     Blocks    Bytes/Block Usage            Shared Rate\n"
                                                 "------  --------------  --------- ----------- ---------------- ------ ----\n");
    // Flavour 3 labels the device column B:ID:L, while flavours 1 and 4 use C:ID:L.
    EXPECT_EQ(VcFormatDiskListHeading(1, true).substr(0, 8), "\nC:ID:L ");
    // The second argument true adds the Errors, Timer and Count columns to the SMART heading.
    EXPECT_NE(VcFormatSmartHeading(3, true).find("\nB:ID:L  Device   Exceptions(MRIE)  Control    Enabled      Errors  Timer (secs.)  Count   Count  \n"),
              std::string::npos);
    EXPECT_NE(VcFormatSmartHeading(4, false).find("\nC:ID:L  Device   Exceptions(MRIE)  Control    Enabled      Count  \n"),
              std::string::npos);
}

// Vendor, product and revision from the drive keep the columns after them
// however many bytes a character takes: on a UTF-8 terminal a two-byte
// letter is one column, elsewhere each byte is one (0x80-0x9F a '?').
TEST(DiskLayouts, InquiryTextsArePaddedByColumns) {
    struct Case {
        int utf8;
        const char* line;
    };
    const Case cases[] = {
        {1, "1:04:0   Disk            N" "                \xC3\x9C" "ber\xC3\xA9     Disk\xC3\xA9             0\xC3\xA9    35843670"},
        {0, "1:04:0   Disk            N" "                \xC3?ber\xC3\xA9   Disk\xC3\xA9            0\xC3\xA9   35843670"},
    };
    FSA_STORAGE_DEVICE_INFO d = Disk();
    // Each copy carries a zero byte inside the field width, so the shown text ends before the
    // field does.
    std::memcpy(d.Vendor, "\xC3\x9C" "ber\xC3\xA9\0", 8);
    std::memcpy(d.Product, "Disk\xC3\xA9\0", 7);
    std::memcpy(d.Revision, "0\xC3\xA9\0", 4);
    for (const Case& c : cases) {
        VcSetTerminalUtf8ForTest(c.utf8);
        EXPECT_EQ(VcFormatDiskListLine(d, true).substr(0, std::strlen(c.line)), c.line) << c.utf8;
    }
    // After the loop the setting is given -1, so the forced terminal mode is not left in place for
    // later tests.
    VcSetTerminalUtf8ForTest(-1);
}

TEST(DiskLayouts, ListLines) {
    FSA_STORAGE_DEVICE_INFO d = Disk();
    // With the second argument false, the removable, vendor, product and revision columns are left
    // out; InitState 1 prints Initialized and IsShared 0 prints NO.
    EXPECT_EQ(VcFormatDiskListLine(d, false), "1:04:0   Disk            35843670  512         Initialized      NO     160 \n");
    d.IsShared = 1;
    d.InitState = 9;
    d.IsRemovable = 1;
    d.Vendor[2] = '\x1b';  // an escape from the adapter is shown, not sent
    EXPECT_EQ(VcFormatDiskListLine(d, true),
              "1:04:0   Disk            Y                SE?GATE   ST318452LW        0005  35843670  512         ???????          YES    160 \n");
    FSA_STORAGE_DEVICE_INFO p = Disk();
    p.DeviceType = 3;
    p.EnclosureKind = 1;
    // DeviceType 3 prints only the address and Processor, with none of the size columns.
    EXPECT_EQ(VcFormatDiskListLine(p, false), "1:04:0   Processor     \n");
    // A processor is listed with EnclosureKind 1 but not with 3, and DeviceType 5 is not listed at
    // all.
    EXPECT_TRUE(VcDiskListShows(p));
    p.EnclosureKind = 3;
    EXPECT_FALSE(VcDiskListShows(p));
    p.DeviceType = 5;
    EXPECT_FALSE(VcDiskListShows(p));
    const struct {
        unsigned state;
        const char* word;
    } usage[] = {{0, "Not Initialized"}, {1, "Initialized    "}, {2, "DOS            "}, {3, "Offline        "},
                 {4, "Unowned        "}, {5, "Detached       "}, {6, "???????        "}};
    for (const auto& u : usage) EXPECT_STREQ(VcDiskUsageWord(u.state), u.word);
    EXPECT_STREQ(VcSpaceUsageWord(4), "Dead      ");
    EXPECT_STREQ(VcSpaceUsageWord(8), "");
}

TEST(DiskLayouts, SmartLines) {
    FSA_SMART_DATA s;
    std::memset(&s, 0, sizeof s);
    s.Device.scsi.bus = 2;
    s.Device.scsi.target = 11;
    // With Valid clear, only N follows the address, whatever the other fields hold.
    EXPECT_EQ(VcFormatSmartLine(s, true, true), "2:11:0     N\n");
    s.Valid = 1;
    s.Mrie = 6;
    s.Dexcpt = 1;
    s.LogErr = 1;
    // The timer is divided by ten with the remainder dropped, so 6009 shows as 600.
    s.IntervalTimer = 6009;  // tenths: shown in whole seconds
    s.ReportCount = 12;
    s.ErrorCount = 3;
    EXPECT_EQ(VcFormatSmartLine(s, false, false), "2:11:0     Y            6             N           N             3\n");
    EXPECT_EQ(VcFormatSmartLine(s, true, false),
              "2:11:0     Y            6             N           N          Y        600            12       3\n");
    s.MrieChangeable = s.PerfChangeable = s.ReportCountChangeable = 1;
    // The third argument true prints X for each changeable field in place of its value and leaves
    // the other columns blank.
    EXPECT_EQ(VcFormatSmartLine(s, false, true), "2:11:0     Y           X                           X\n");
    EXPECT_EQ(VcFormatSmartLine(s, true, true),
              "2:11:0     Y           X                           X                                 X\n");
}

}  // namespace
