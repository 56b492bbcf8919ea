// The layouts of the controller and enclosure commands: revision lines,
// the controller facts, list rows, slot status words and the rows of the
// enclosure printers from crafted reply pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "commands/controller_cmds.h"
#include "commands/enclosure_cmds.h"
#include "fsa/core/adapter_enum.h"
#include "vyx_encl_wire.h"

namespace {

// Packs major, minor, type and dash into one word with major in the top byte and dash in the low
// byte, so Rev(2, 3, 1, 4, 77) gives 0x02030104 with build 77.
FsaRevision Rev(unsigned major, unsigned minor, unsigned type, unsigned dash, unsigned build) {
    return {(major << 24) | (minor << 16) | (type << 8) | dash, build};
}

TEST(ControllerFormat, RevisionLines) {
    EXPECT_EQ(VcRevisionLine("API", Rev(1, 0, 4, 0, 5263)), "API: 1.0-0 (Build #5263)\n");
    EXPECT_EQ(VcRevisionLine("X", Rev(2, 3, 1, 4, 77)), "X: 2.3-4 Internal (Build #77)\n");
    EXPECT_EQ(VcRevisionLine("X", Rev(2, 3, 9, 4, 77)), "X: 2.3-4 ??? (Build #77)\n");
    // With build 0 both the dash part and the build are left off, although a dash of 0 is still
    // printed when a build is present.
    EXPECT_EQ(VcRevisionLine("X", Rev(2, 3, 3, 0, 0)), "X: 2.3\n");
    EXPECT_EQ(VcRevisionLine("X", Rev(0, 5, 0, 7, 0)), "");  // major, type and build all 0
    // The build-only line needs both a nonzero type and a nonzero build, and is empty when either
    // is 0.
    EXPECT_EQ(VcBuildOnlyRevisionLine("F", Rev(2, 0, 3, 0, 3172)), "F: (Build #3172)\n");
    EXPECT_EQ(VcBuildOnlyRevisionLine("F", Rev(2, 0, 0, 0, 3172)), "");
    EXPECT_EQ(VcBuildOnlyRevisionLine("F", Rev(2, 0, 3, 0, 0)), "");
}

TEST(ControllerFormat, SerialNumberAndFlavourLines) {
    VC_CONTROLLER_DETAILS d;
    d.deviceName = "VYX0";
    d.typeText = "Vyx 2200S";
    d.access = 9;
    d.serial = 0x12ABCDEF;
    d.signature = 0xFAFAF001u;
    d.battery = 3;
    std::string out = VcFormatControllerFacts(d);
    // Serial 0x12ABCDEF keeps only its low six hex digits, so the leading 12 is dropped.
    EXPECT_NE(out.find("Controller Serial Number: Last Six Digits = ABCDEF\n"), std::string::npos);
    // Access value 9 has no word of its own and falls back to UNKNOWN.
    EXPECT_NE(out.find("             Access Mode: UNKNOWN\n"), std::string::npos);
    EXPECT_NE(out.find("         Number of Buses: 0\n"), std::string::npos);
    EXPECT_NE(out.find("           Battery State: Ok\n"), std::string::npos);
    EXPECT_EQ(out.find("CPU Speed"), std::string::npos);
    d.serial = 0xABC;  // blank-padded: two blanks dropped
    d.channels = true;
    d.hostName = "far";
    out = VcFormatControllerFacts(d);
    // A short serial is right-aligned in six columns, so 0xABC gets three blanks after the
    // separator.
    EXPECT_NE(out.find("Last Six Digits =    ABC\n"), std::string::npos) << out;
    // With channels set, the buses line gives way to a channels line and a devices-per-channel
    // line.
    EXPECT_NE(out.find("      Number of Channels: 0\n     Devices per Channel: 0\n"), std::string::npos);
    EXPECT_NE(out.find("         Remote Computer: far\n"), std::string::npos);
    d.signature = 0;
    // A zero signature replaces the whole serial text with the prototype wording.
    EXPECT_NE(VcFormatControllerFacts(d).find("Controller Serial Number: Engineering Prototype\n"), std::string::npos);
}

TEST(ControllerFormat, ListRowsAndChannelWords) {
    // The type text is cut to 13 characters, and each column is 19 wide, as in "vyx0" plus 15
    // blanks.
    EXPECT_EQ(VcFormatAdapterRow("vyx0", "ABCDEFGHIJKLMNOPQ", 3, false),
              "vyx0               ABCDEFGHIJKLM      read/write         No\n");
    EXPECT_EQ(VcFormatAdapterRow("vyx1", "T", 0, true), "vyx1               T                  Unavailable        Yes\n");
    // An access value outside the known ones, such as 99, prints Unknown, and the last argument
    // fills the Yes/No column.
    EXPECT_EQ(VcFormatAdapterRow("vyx1", "T", 99, false), "vyx1               T                  Unknown            No\n");
    EXPECT_STREQ(TranslateBusTypeToText(8), "FibreChnl");
    // Bus type 8 has a name, while 11 falls outside the named values and prints Unknown.
    EXPECT_STREQ(TranslateBusTypeToText(11), "Unknown");
}

// Every adapter type's text, as the library gives it, is shown whole in
// the list's type column.
TEST(ControllerFormat, EveryAdapterTypeTextFitsTheListColumn) {
    for (FSA_ADAPTER_TYPE type = 0; type <= 21; ++type) {
        // The zeroed 18-element buffer keeps the text terminated even if the call writes fewer
        // characters.
        wchar_t wide[18] = {};
        TranslateAdapterTypeToText(type, wide);
        std::string text;
        // Each wide character is narrowed by a plain cast, which keeps ASCII text as it is.
        for (size_t i = 0; wide[i] != 0; ++i) text += static_cast<char>(wide[i]);
        ASSERT_FALSE(text.empty()) << type;
        const std::string row = VcFormatAdapterRow("vyx0", text, 3, false);
        // The type column starts at offset 19 and spans 13 characters plus 6 blanks, so any text
        // longer than 13 would be cut and fail this comparison.
        EXPECT_EQ(row.substr(19, 13 + 6), text + std::string(13 + 6 - text.size(), ' ')) << type << " " << text;
    }
}

TEST(EnclosureFormat, SlotStatusWords) {
    // Each word is followed by one blank, including the last, and with bit 26 clear the last word
    // is NOTACTIVATE.
    EXPECT_EQ(VcSlotStatusWords(0x1 | 0x80 | (1u << 24) | (1u << 25)), "OK UNCONFIG I/R READY NOTACTIVATE ");
    // Bit 0 is clear here, so OK is absent, and setting bit 26 turns the final word into ACTIVATE.
    EXPECT_EQ(VcSlotStatusWords(0x3FE | (1u << 26)),
              "ERROR FAULTY REBUILD FAILED CRITICAL SCRUB WARNING UNCONFIG HOTSPARE REBUILDSTOP EMPTY ACTIVATE ");
}

TEST(EnclosureFormat, RowsFromAStatusPage) {
    // The page starts zeroed, and values are copied in host byte order at the wire offsets, so
    // unset fields read as 0.
    uint8_t page[VYX_ECM_ST_SIZE] = {};
    const uint32_t uptime = 1501, threshold = 100, alert = 1;
    std::memcpy(page + VYX_ECM_ST_UPTIME, &uptime, 4);
    std::memcpy(page + VYX_ECM_ST_THRESHOLD, &threshold, 4);
    std::memcpy(page + VYX_ECM_ST_TEMP_ALERT, &alert, 4);
    page[VYX_ECM_ST_SUPPLIES] = 3;  // no words
    const int16_t temp = -5;
    std::memcpy(page + VYX_ECM_ST_TEMPS, &temp, 2);
    page[VYX_ECM_ST_DOOR] = 7;
    VC_ENCL_PRINT p;
    p.id = "0:06:0";
    p.count = 1;
    p.busForm = true;
    // Uptime 1501 minutes is 1440 + 60 + 1, shown as 1:01:01 in days, hours and minutes; the
    // heading is printed because it has not yet been turned off.
    EXPECT_EQ(VcEnclosureRows(page, p),
              "\nEnclosure\nID (B:ID:L) UpTime D:H:M   PowerCycle Interval Door     Alarm \n"
              "----------- -------------- ---------- -------- -------- ----- \n"
              " 0  0:06:0         1:01:01        0        0   OFF    \n");
    p.heading = false;
    EXPECT_EQ(VcPowerRows(page, p), " 0  0:06:0   0     \n");
    // The temperature is stored as a signed 16-bit value, so -5 keeps its sign, and the alert flag
    // of 1 gives ABNORMAL against the threshold of 100.
    EXPECT_EQ(VcTemperatureRows(page, p), " 0  0:06:0   0       -5 F         100    ABNORMAL\n");
    p.component = 0;
    // Selecting component 0 changes the layout: the unit letter disappears and the columns shift.
    EXPECT_EQ(VcTemperatureRows(page, p), " 0  0:06:0   0        -5          100   ABNORMAL\n");
    // A count or a component beyond the page prints no row from outside it.
    p.component = 16;
    EXPECT_EQ(VcFanRows(page, p), "");
    p.component = -1;
    p.count = 40;
    const std::string rows = VcFanRows(page, p);
    // Component -1 with a count of 40 still yields only 16 lines.
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 16);
}

}  // namespace
