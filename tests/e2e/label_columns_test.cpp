// Labels and the columns that show outside text, through the real vyxcli
// against vyxemu, on a terminal that takes UTF-8 and on one that does not:
// a label is stored as whole characters at the edge of its field, in each
// command that writes it; a listing keeps its columns however many bytes a
// character takes; a byte 0x80-0x9F reaches a terminal only inside a
// character that the terminal reads as UTF-8.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

// Two clustered adapters sharing bus 2; adapter 1 is of the other 3400S
// edition (OEM value 3). Volume 0 lies on 0:0:0, volume 3 on two extents
// (its label shows beside its second member). Disk set "Plain" and the set of eight
// two-byte letters lie on 2:1:0 and 2:2:0; 2:3:0 is in no set.
const char* const kLayout = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":0,"target":1,"lun":0,"size":4294967296},{"bus":0,"target":2,"lun":0,"size":4294967296},
            {"bus":2,"target":1,"lun":0,"size":4294967296},{"bus":2,"target":2,"lun":0,"size":4294967296},
            {"bus":2,"target":3,"lun":0,"size":4294967296}],
  "containers": [{"number": 0, "type": "volume", "name": "Old", "members": [{"disk": [0,0,0], "size": 67108864}]},
                 {"number": 3, "type": "volume", "name": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
                  "members": [{"disk": [0,0,0], "size": 67108864}, {"disk": [0,2,0], "size": 67108864}]}]},
 {"index": 1, "clusterMode": 1, "oem": 3, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": [
  {"number": "0x0123456789abcd01", "creator": "0x0a1b2c00", "label": "Plain", "owner": "0x0a1b2c00",
   "changeCount": 1, "attached": false, "members": [[0, 2, 1, 0]]},
  {"number": "0x0123456789abcd02", "creator": "0x0a1b2c00",
   "label": "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", "owner": "0x0a1b2c00",
   "changeCount": 1, "attached": false, "members": [[0, 2, 2, 0]]}]})";

const std::string kUtf8 = "C.UTF-8";
const std::string kPlain = "C";

const std::string kEuro = "\xE2\x82\xAC";          // three bytes, one character
const std::string kE = "\xC3\xA9";                 // two bytes, one character
const std::string kEight = [] {
    std::string s;
    for (int i = 0; i < 8; ++i) s += kE;
    return s;
}();
// A character whose bytes hold 0x80-0x9F (the 0x9B of CSI among them).
const std::string kCsiInside = "A\xE2\x80\x9B" "2J";

struct Row {
    const char* what;
    std::string locale;
    std::string command;
    std::vector<std::string> shown;  // lines (or parts of lines) the command prints
    std::string notShown;            // a text it must not print ("" none)
    std::string state;               // a JSON pointer into the saved state ("" none)
    nlohmann::json stored;           // what the state holds there afterwards
};

// What one command of the session printed: the text after its echo, up to
// the next echo.
std::string Section(const std::string& out) {
    const std::string echo = "Executing: ";
    size_t at = out.find(echo);
    if (at != std::string::npos) at = out.find(echo, at + echo.size());
    if (at == std::string::npos) return "<not run>";
    const size_t end = out.find(echo, at + echo.size());
    return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

nlohmann::json At(const std::string& stateJson, const std::string& pointer) {
    const nlohmann::json state = nlohmann::json::parse(stateJson);
    const nlohmann::json::json_pointer p(pointer);
    return state.contains(p) ? state[p] : nlohmann::json();
}

std::string Pad(const std::string& s, size_t n) { return s + std::string(n, ' '); }

// The second line of a shared disk set: the label in the 39 columns after
// the "OS Managed" column, the shared and spare columns after it.
std::string SetLine(const std::string& label, size_t columns) {
    return "NO" + std::string(17, ' ') + Pad(label, 39 - columns) + "  YES       NO\n";
}

std::vector<Row> Rows() {
    const std::string sixteen = "ABCDEFGHIJKLMNO" + kEuro;  // 16 characters, 18 bytes
    const std::string seventeen = "ABCDEFGHIJKLMNOP" + kEuro;
    const std::string atTheEdge = "ABCDEFGHIJKLM" + kEuro;  // 16 bytes
    return {
        // The 16-byte field takes the characters that fit whole: the
        // euro, across the edge, is left out (and the field filled).
        {"CreateAcrossTheEdgeUtf8", kUtf8, "container create volume /label=" + sixteen + " ((0,0,0),16M)",
         {"Container 1 created"}, "", "/adapters/0/containers/2/name", "ABCDEFGHIJKLMNO "},
        {"CreateAcrossTheEdgePlain", kPlain, "container create volume /label=" + sixteen + " ((0,0,0),16M)",
         {"Container 2 created"}, "", "/adapters/0/containers/3/name", "ABCDEFGHIJKLMNO "},
        // Seventeen characters: creation keeps the first sixteen.
        {"CreateSeventeenCharacters", kUtf8, "container create volume /label=ABCDEFGHIJKLMNOPQ ((0,0,0),16M)",
         {"Container 4 created"}, "", "/adapters/0/containers/4/name", "ABCDEFGHIJKLMNOP"},
        // Setting a label counts characters, as its refusal says, and
        // stores them as creation does.
        {"SetSixteenCharactersUtf8", kUtf8, "container set label 1 \"" + sixteen + "\"", {}, "Command Error",
         "/adapters/0/containers/2/name", "ABCDEFGHIJKLMNO"},
        {"SetSixteenCharactersPlain", kPlain, "container set label 2 \"" + sixteen + "\"", {}, "Command Error",
         "/adapters/0/containers/3/name", "ABCDEFGHIJKLMNO"},
        {"SetSeventeenCharactersRefused", kUtf8, "container set label 1 \"" + seventeen + "\"",
         {"Command Error: <16 characters allowed for label>"}, "", "/adapters/0/containers/2/name",
         "ABCDEFGHIJKLMNO"},
        {"SetSixteenBytesWhole", kUtf8, "container set label 4 \"" + atTheEdge + "\"", {}, "Command Error",
         "/adapters/0/containers/4/name", atTheEdge},
        // Listed whole on a UTF-8 terminal; elsewhere the euro's 0x82 is a
        // control of its own.
        {"ListWholeCharacterUtf8", kUtf8, "container list", {"/dev/rdsk/c0t4d0     " + atTheEdge + "\n"}, "", "", {}},
        {"ListWholeCharacterPlain", kPlain, "container list",
         {"/dev/rdsk/c0t4d0     ABCDEFGHIJKLM\xE2?\xAC\n"}, "", "", {}},
        // A label carrying CSI inside a character: raw only to a terminal
        // that reads the character whole.
        {"SetCsiInsideACharacter", kUtf8, "container set label 0 \"" + kCsiInside + "\"", {}, "Command Error",
         "/adapters/0/containers/0/name", kCsiInside},
        {"ListCsiInsideUtf8", kUtf8, "container list", {"/dev/rdsk/c0t0d0     " + kCsiInside + "\n"}, "", "", {}},
        {"ListCsiInsidePlain", kPlain, "container list", {"/dev/rdsk/c0t0d0     A\xE2??2J\n"}, "\x9B", "", {}},
        // The label beside a second member keeps the member's columns.
        {"MemberColumnsUtf8", kUtf8, "container list",
         {"\n /dev/rdsk/c0t3d0     " + Pad(kEight, 9) + "0:02:0 "}, "", "", {}},
        {"MemberColumnsPlain", kPlain, "container list",
         {"\n /dev/rdsk/c0t3d0     " + Pad(kEight, 1) + "0:02:0 "}, "", "", {}},
        // Disk sets: a label of eight two-byte letters takes eight columns.
        {"DiskSetColumnsUtf8", kUtf8, "disk_set list", {SetLine("Plain", 5), SetLine(kEight, 8)}, "", "", {}},
        {"DiskSetColumnsPlain", kPlain, "disk_set list", {SetLine("Plain", 5), SetLine(kEight, 16)}, "", "", {}},
        // A set's 32-byte label takes whole characters too.
        {"DiskSetLabelAcrossTheEdge", kUtf8,
         "disk_set create /label=ABCDEFGHIJKLMNOPQRSTUVWXYZ01234" + kE + " (2,3,0)", {}, "Command Error",
         "/diskSets/2/label", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"},
        // The adapter type column shows each type whole.
        {"ControllerTypes", kPlain, "controller list",
         {"vyx0               Vyx 3400S 2ch      read/write         Yes\n",
          "vyx1               Vyx 3400S 4ch      read/write         Yes\n"},
         "", "", {}},
    };
}

TEST(LabelColumns, LabelsAndColumnsOfOutsideText) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    for (const Row& row : Rows()) {
        SCOPED_TRACE(row.what);
        const std::string before = row.state.empty() ? std::string() : Slurp(emu.statePath());
        const CliRun r = RunProgram({VYXCLI_BIN, "clusterforall", "-k"}, emu.root(),
                                    "open vyx0\n" + row.command + "\nexit\n", "", {}, row.locale);
        EXPECT_TRUE(r.Exited(0)) << r.out << r.err;
        const std::string shown = Section(r.out);
        for (const std::string& line : row.shown) EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
        if (!row.notShown.empty()) {
            EXPECT_EQ(shown.find(row.notShown), std::string::npos) << shown;
        }
        if (!row.state.empty()) {
            EXPECT_EQ(At(Slurp(emu.statePath()), row.state), row.stored) << before;
        }
    }
}

}  // namespace
