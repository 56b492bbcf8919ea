// Fixed-width rows at the largest values their words hold: the columns keep
// their widths, and a value wider than its column still has a blank between
// it and the next field, so every value reads back as a word of its own.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "commands/container_show_fs.h"
#include "commands/disk_cmds.h"
#include "commands/disk_set_cmds.h"
#include "commands/enclosure_cmds.h"
#include "commands/task_cmds.h"
#include "vyx_encl_wire.h"

namespace {

const uint32_t kMax32 = 0xFFFFFFFFu;

// Splitting on whitespace means two values with no blank between them read back as one word, and
// that word then matches neither expected value.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

struct Row {
    const char* name;
    std::string line;
    std::vector<std::string> words;  // each must stand as a word of its own, in this order
};

// The interval is printed divided by ten: 600 shows as 60, and 4294967295 as 429496729. The report
// and error counts print whole.
FSA_SMART_DATA Smart() {
    FSA_SMART_DATA s{};
    s.Valid = 1;
    s.Device.scsi.bus = 9;
    s.Device.scsi.target = 15;
    s.Device.scsi.lun = 7;
    s.Mrie = 6;
    s.IntervalTimer = kMax32;
    s.ReportCount = kMax32;
    s.ErrorCount = kMax32;
    return s;
}

// memcpy copies exactly the given lengths, so no terminating zero is copied into Vendor, Product
// or Revision.
FSA_STORAGE_DEVICE_INFO Disk() {
    FSA_STORAGE_DEVICE_INFO d{};
    d.Device.scsi.bus = 9;
    d.Device.scsi.target = 15;
    d.Device.scsi.lun = 7;
    d.DeviceType = 0;
    d.Blocks = kMax32;
    d.BlockSize = kMax32;
    d.Rate = kMax32;
    std::memcpy(d.Vendor, "VENDOR78", 8);
    std::memcpy(d.Product, "PRODUCT890123456", 16);
    std::memcpy(d.Revision, "REV4", 4);
    return d;
}

// Every byte of the three fields is 0xFF, so they read as 4294967295 in either byte order. Uptime
// in minutes shows as days:hours:minutes: 4294967295 / 1440 = 2982616 days, and the remaining 255
// minutes are 04:15.
std::string EnclosureStatus() {
    uint8_t page[VYX_ECM_ST_SIZE] = {};
    for (size_t at : {VYX_ECM_ST_UPTIME, VYX_ECM_ST_POWER_CYCLES, VYX_ECM_ST_INTERVAL})
        std::memcpy(page + at, &kMax32, 4);
    VC_ENCL_PRINT p;
    p.id = "9:15:7";
    p.count = 1;
    p.heading = false;
    return VcEnclosureRows(page, p);
}

// -32768 is the lowest int16 temperature. With all false, component is set to 0 and only that
// sensor's row is printed, and the expected words then drop the F and the threshold shows its own
// value.
std::string Temperatures(int32_t threshold, bool all) {
    uint8_t page[VYX_ECM_ST_SIZE] = {};
    std::memcpy(page + VYX_ECM_ST_THRESHOLD, &threshold, 4);
    const int16_t t = -32768;
    std::memcpy(page + VYX_ECM_ST_TEMPS, &t, 2);
    VC_ENCL_PRINT p;
    p.id = "9:15:7";
    p.count = 1;
    p.heading = false;
    if (!all) p.component = 0;
    return VcTemperatureRows(page, p);
}

// 65535 is the largest 16-bit insert count. The three slot address bytes print as 63:15:7.
std::string Slots() {
    uint8_t page[VYX_ECM_ST_SIZE] = {};
    const uint16_t inserts = 0xFFFF;
    std::memcpy(page + VYX_ECM_ST_INSERTS, &inserts, 2);
    page[VYX_ECM_ST_SLOT_ADDR] = 63;
    page[VYX_ECM_ST_SLOT_ADDR + 1] = 15;
    page[VYX_ECM_ST_SLOT_ADDR + 2] = 7;
    VC_ENCL_PRINT p;
    p.id = "9:15:7";
    p.count = 1;
    p.heading = false;
    return VcSlotRows(page, p);
}

// A progress of 1000 prints as 100.0%. The two specific words print in hex, as FFFFFFFF.
std::string Task() {
    VC_TASK t;
    t.id = kMax32;
    t.function = 1;
    t.container = 63;
    t.progress = 1000;
    t.specific1 = kMax32;
    t.specific2 = kMax32;
    return VcFormatTaskRow(t);
}

std::string FileSystem() {
    FSA_FILE_SYSTEM_PARAMETERS p{};
    p.BlockSize = kMax32;
    p.FragmentSize = kMax32;
    p.MaxExtension = ~0ull;
    p.InodeDensity = kMax32;
    FSA_FILE_SYSTEM_INFO i{};
    i.ContainerNumber = 63;
    i.TotalSize = ~0ull;
    i.FreeSpace = ~0ull;
    return VcFormatFileSystemRow(p, i);
}

std::string DiskSet() {
    FSA_DISK_SET_INFO s{};
    s.number = ~0ull;
    s.creator = 0xfafaf0010a1b2c00ull;
    s.memberCount = kMax32;
    s.attached = 2;
    return VcFormatDiskSetLines(s, "OWNER-NAME-19-CHARS", false);
}

// Expected words must appear in order as whole words. Each search resumes after the last match, so
// unmatched words between them are skipped. Once one word is missing, every later word of that row
// also fails.
TEST(FieldSeparation, EveryFixedWidthRowKeepsABlankBetweenFieldsAtItsLargestValues) {
    const Row rows[] = {
        {"disk show smart /full", VcFormatSmartLine(Smart(), true, false),
         {"9:15:7", "Y", "6", "Y", "N", "N", "429496729", "4294967295", "4294967295"}},
        {"disk show smart", VcFormatSmartLine(Smart(), false, false), {"9:15:7", "Y", "6", "Y", "N", "4294967295"}},
        {"disk list", VcFormatDiskListLine(Disk(), false), {"9:15:7", "Disk", "4294967295", "4294967295"}},
        {"disk list /full", VcFormatDiskListLine(Disk(), true),
         {"9:15:7", "Disk", "N", "VENDOR78", "PRODUCT890123456", "REV4", "4294967295", "4294967295"}},
        {"enclosure show status", EnclosureStatus(), {"0", "9:15:7", "2982616:04:15", "4294967295", "4294967295"}},
        {"enclosure show temperature", Temperatures(-2147483647 - 1, true),
         {"0", "9:15:7", "0", "-32768", "F", "-2147483648", "NORMAL"}},
        {"enclosure show temperature one sensor", Temperatures(2147483647, false),
         {"0", "9:15:7", "0", "-32768", "2147483647", "NORMAL"}},
        {"enclosure show slot", Slots(), {"0", "9:15:7", "0", "63:15:7", "65535"}},
        {"task list", Task(), {"4294967295", "100.0%", "63", "FFFFFFFF", "FFFFFFFF"}},
        {"container show file_system", FileSystem(), {"63", "4294967295", "4294967295"}},
        {"disk_set list", DiskSet(), {"0xffffffffffffffff", "0xfafaf0010a1b2c00", "OWNER-NAME-19-CHARS", "4294967295"}},
    };
    for (const Row& row : rows) {
        // The trace names the row and shows its line, so a failure reads alongside the text it
        // came from.
        SCOPED_TRACE(std::string(row.name) + ": " + row.line);
        const std::vector<std::string> words = Words(row.line);
        size_t at = 0;
        for (const std::string& w : row.words) {
            while (at < words.size() && words[at] != w) ++at;
            EXPECT_LT(at, words.size()) << "\"" << w << "\" is not a word of its own";
            if (at < words.size()) ++at;
        }
    }
}

// Below the column width nothing moves: the widths are the layout's own.
TEST(FieldSeparation, ValuesThatFitKeepTheirColumns) {
    // With values that fit, the whole line is compared exactly, so the column widths themselves
    // are fixed. The interval 600 shows as 60, and the short form shows the error count but not
    // the interval or report count.
    FSA_SMART_DATA s = Smart();
    s.IntervalTimer = 600;
    s.ReportCount = 3;
    s.ErrorCount = 1234567;
    EXPECT_EQ(VcFormatSmartLine(s, true, false),
              "9:15:7     Y            6             Y           N          N         60             3 1234567\n");
    s.ErrorCount = 7;
    EXPECT_EQ(VcFormatSmartLine(s, false, false), "9:15:7     Y            6             Y           N             7\n");
}

}  // namespace
