// vyxcli's enclosure commands against the emulator: every field of the
// listing and the status tables, the set and slot commands changing the
// emulated enclosure, a fan failed through the control channel shown as
// failed and announced to another open process, the SCSI id change that
// needs paused I/O, and an enclosure that does not answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fsa_enclosure.h"
#include "fsa_errors.h"
#include "fsa_open.h"
#include "open_support.h"
#include "vyxcli_harness.h"

namespace {

using open_test::kApiRevision;
using open_test::OpenEnv;
using open_test::WaitFor;
using vyxclitest::CliRun;
using vyxclitest::RunProgram;

// Builds the exact error line vyxcli prints for a failed command, so a test can search the output
// for one status. For example, status 262 gives "Command Error: <" followed by the library's text
// for 262 and then ">".
std::string ErrorLine(FSA_STATUS status) {
    char text[1024] = {};
    (void)FsaGetErrorTextA(status, text);  // the general text for a status without its own
    return std::string("Command Error: <") + text + ">";
}

// Two enclosures: the default one and a second at 1:05:0 without door and
// speaker.
const char kConfig[] = R"({"adapters":[{"index":0,"enclosures":[
  {},
  {"address":[1,5,0],"vendor":"ACME","product":"JBOD-8","firmware":"A1","id":"0x1122334455667788",
   "fans":[1,4],"supplies":[2,8,16,32,3],"temperatures":[90],"doors":0,"speaker":false,"diagnostic":2,
   "standard":3,"uptime":61,"powerCycles":12,"interval":15,"threshold":85,
   "slots":[{"device":[1,0,0],"inserts":7,"status":"0x3000081"}]}
]}]})";

// Every test here runs against the two enclosures of kConfig. A test that opens its own adapter
// handle in this process leaves it in handle, and TearDown closes it.
class VyxcliEnclosure : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(env.ok()) << env.emu.lastError(); }
    // Only tests that called FsaOpenAdapterA set handle. Closing it must succeed, so an event
    // callback that was left registered cannot pass without notice.
    void TearDown() override {
        if (handle != nullptr) { EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(handle)); }
    }
    // Each call is a new vyxcli process that reads commands from its standard input, not a batch.
    // For example, Cli("enclosure list 1\n") sends "open vyx0\nenclosure list 1\nexit\n". Whatever
    // the set commands change stays in the emulator, so a later Cli call can read it back.
    CliRun Cli(const std::string& lines, std::vector<std::string> args = {}) {
        args.insert(args.begin(), VYXCLI_BIN);
        return RunProgram(args, env.emu.root(), "open vyx0\n" + lines + "exit\n");
    }
    OpenEnv env{kConfig};
    void* handle = nullptr;
};

// "/full" adds four columns to the listing: EnclosureId, VendorId, ProductId and Firmware.
// "enclosure list 1" leaves them out and limits the rows to enclosure 1. The first expectation
// checks both enclosures' rows of the full listing.
TEST_F(VyxcliEnclosure, ListShowsEveryField) {
    CliRun r = Cli("enclosure list /full\nenclosure list 1\n");
    EXPECT_NE(r.out.find("\n                       \nEnclosure\n"
                         "ID (C:ID:L) Fan Power Slot Sensor Door Speaker  Standard Diagnostic EnclosureId      VendorId "
                         "ProductId        Firmware\n"
                         "----------- --- ----- ---- ------ ---- -------- -------- ---------- ---------------- -------- "
                         "---------------- --------\n"
                         " 0  0:06:0   3    2    4     2     1     Yes    SAF-TE   PASSED     5000c50000a1b200 VYX      "
                         "SAFTE-BP6        0112 \n"
                         " 1  1:05:0   2    5    1     1     0     No     UNKNOWN  FAILED     1122334455667788 ACME     "
                         "JBOD-8           A1   \n"),
              std::string::npos)
        << r.out;
    // The short form ends its heading and its row just after the Diagnostic column. The trailing
    // blank after "FAILED" is part of the match.
    EXPECT_NE(r.out.find("ID (C:ID:L) Fan Power Slot Sensor Door Speaker  Standard Diagnostic \n"
                         "----------- --- ----- ---- ------ ---- -------- -------- ---------- \n"
                         " 1  1:05:0   2    5    1     1     0     No     UNKNOWN  FAILED     \n"),
              std::string::npos)
        << r.out;
}

// The commands name an enclosure, a unit or neither. "slot 1 0" is enclosure 1, slot 0, and
// "temperature 0 1" is enclosure 0, sensor 1. "power" without numbers covers both enclosures.
TEST_F(VyxcliEnclosure, StatusTablesOfBothEnclosures) {
    CliRun r = Cli("enclosure show status 1\nenclosure show power\nenclosure show slot 1 0\nenclosure show temperature 0 1\n");
    const std::string& out = r.out;
    // Enclosure 1's uptime of 61 is shown as 0:01:01 under D:H:M, which is 0 days, 1 hour and 1
    // minute. PowerCycle 12 and Interval 15 come straight from kConfig.
    EXPECT_NE(out.find("ID (C:ID:L) UpTime D:H:M   PowerCycle Interval Door     Alarm \n"
                       "----------- -------------- ---------- -------- -------- ----- \n"
                       " 1  1:05:0         0:01:01       12       15   UNKNOWN  OFF    \n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(" 1  1:05:0   0   OK           \n 1  1:05:0   1   NOT INSTALLED\n"), std::string::npos) << out;
    // Power: every state word, and a state without words; enclosure 1 follows
    // enclosure 0 without a heading of its own.
    EXPECT_NE(out.find(" 0  0:06:0   0     ON            OK     \n 0  0:06:0   1     ON            OK     \n"
                       " 1  1:05:0   0     OFF           OK     \n 1  1:05:0   1     OFF           BAD    \n"
                       " 1  1:05:0   2     INSTALLED     UNKNOWN\n 1  1:05:0   3     NOT INSTALLED -------\n"
                       " 1  1:05:0   4     \n"),
              std::string::npos)
        << out;
    // One slot: bits 0, 7, 24 and 25 set.
    EXPECT_NE(out.find(" 1  1:05:0   0    1:00:0     7   OK UNCONFIG I/R READY NOTACTIVATE \n"), std::string::npos) << out;
    // One sensor: no F after the temperature.
    EXPECT_NE(out.find(" 0  0:06:0   1        82          120   NORMAL  \n"), std::string::npos) << out;
    // Enclosure 1 is over its threshold.
    EXPECT_NE(out.find(" 1  1:05:0   0       90 F          85    ABNORMAL\n"), std::string::npos) << out;
}

// All the set commands run in one session, so the order matters. The fan on/off changes happen
// before the status is shown. "door 0 3" is sent last so that its error does not stop the earlier
// commands.
TEST_F(VyxcliEnclosure, SetCommandsChangeTheEnclosure) {
    CliRun r = Cli("enclosure set alarm /on 0\nenclosure set door 0 0\nenclosure set interval 45\n"
                   "enclosure set temperature 0 100\nenclosure set power /off 0 1\nenclosure set fan /off=false 0 1\n"
                   "enclosure set fan /off 0 2\nenclosure set fan 0 0 3\n"
                   "enclosure set door 0 3\nenclosure show status 0\n");
    const std::string& out = r.out;
    // The alarm and door were set by the first two commands, and the interval 45 by the third. The
    // power-cycle count of 3 and the uptime are the default enclosure's own values.
    EXPECT_NE(out.find(" 0  0:06:0         1:01:01        3       45   UNLOCKED ON     \n"), std::string::npos) << out;
    // "set power /off 0 1" turned off supply 1 of enclosure 0. This row of the status output shows
    // it OFF while its health is still OK.
    EXPECT_NE(out.find(" 0  0:06:0   1     OFF           OK     \n"), std::string::npos) << out;
    // "set temperature 0 100" raised the threshold of enclosure 0's sensor 0 to 100. 78 F is below
    // it, so the sensor stays NORMAL.
    EXPECT_NE(out.find(" 0  0:06:0   0       78 F         100    NORMAL  \n"), std::string::npos) << out;
    // The emulator's speed list for enclosure 0 is read after this. Fan 0 was set to 3, fan 1 had
    // "/off=false" and reads 4, and fan 2 was turned off and reads 0, giving "ok 3 4 0".
    EXPECT_NE(out.find(ErrorLine(262)), std::string::npos) << out;  // no door 3
    // "/off=false" does not turn the fan off: it gets the other speed.
    EXPECT_EQ(env.emu.ctl("enclosure 0 0 speeds"), "ok 3 4 0");
    // A read-only open changes nothing.
    r = RunProgram({VYXCLI_BIN}, env.emu.root(), "open /readonly vyx0\nenclosure set alarm 0\nexit\n");
    // The read-only session is refused before anything reaches the enclosure, with the
    // access-denied-for-write text.
    EXPECT_NE(r.out.find(ErrorLine(FSA_STS_ACCESS_DENIED_WRITE)), std::string::npos) << r.out;
    // A fresh read-write session still sees UNLOCKED ON. This proves the refused "set alarm 0"
    // left the alarm as the first session set it.
    r = Cli("enclosure show status 0\n");
    EXPECT_NE(r.out.find("UNLOCKED ON     \n"), std::string::npos) << r.out;
}

// In the listing of all slots, the device column is one space narrower than in a one-slot listing.
// Compare this test's first row format with the row it checks after the insert.
TEST_F(VyxcliEnclosure, SlotCommands) {
    CliRun r = Cli("enclosure prepare slot 0 1\nenclosure identify slot 0 2\nenclosure activate slot 0 3\n"
                   "enclosure show slot 0\n");
    // Slot 1 was prepared, which leaves its drive NOTACTIVATE. Slot 3 was activated and is still
    // EMPTY, with an insert count of 0.
    EXPECT_NE(r.out.find(" 0  0:06:0   1   0:01:0     1   OK I/R READY NOTACTIVATE \n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 0  0:06:0   3   0:03:0     0   OK EMPTY ACTIVATE \n"), std::string::npos) << r.out;
    // The emulator's control channel pushes a drive into slot 3. A new session then shows EMPTY
    // gone and the insert count raised from 0 to 1.
    ASSERT_EQ(env.emu.ctl("enclosure 0 0 slot 3 insert"), "ok 0");
    r = Cli("enclosure show slot 0 3\n");
    EXPECT_NE(r.out.find(" 0  0:06:0   3    0:03:0     1   OK ACTIVATE \n"), std::string::npos) << r.out;
}

// The callback writes these and the test reads them. g_fanEvents counts every event with bit
// 0x2000, whichever unit it names, and g_details keeps only the last one's first four words.
int g_fanEvents = 0;
uint32_t g_details[4];

// Events of any other bit, or without details, are ignored. Returning 1 in every case keeps the
// callback registered as far as this test relies on.
int OnEnclosureEvent(void*, unsigned bit, const FSA_EVENT_DETAILS* details, uint32_t) {
    if (bit == 0x2000 && details != nullptr) {
        std::memcpy(g_details, details->word, sizeof g_details);
        ++g_fanEvents;
    }
    return 1;
}

// The test's own read-only handle receives the event, while separate vyxcli processes read the
// enclosure. The announcement and the CLI's view are checked against one emulated fan.
TEST_F(VyxcliEnclosure, AFailedFanShowsAndIsAnnounced) {
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr), 1u);
    g_fanEvents = 0;
    // The counter is cleared before registering, so that only events raised from here on are
    // counted.
    ASSERT_EQ(FsaRegisterGeneralCallback(handle, 0x2000, OnEnclosureEvent, 0), 1u);
    ASSERT_EQ(env.emu.ctl("enclosure 0 0 fan 1 fail"), "ok 1");
    ASSERT_TRUE(WaitFor([] { return g_fanEvents == 1; }, 15000));
    EXPECT_EQ(g_details[0], 0u);  // enclosure
    EXPECT_EQ(g_details[1], 1u);  // fan
    EXPECT_EQ(g_details[2], 1u);  // fan failure
    // A separate vyxcli process sees the same failure. Its fan 1 row of enclosure 0 reads BAD.
    CliRun r = Cli("enclosure show fan 0 1\n");
    EXPECT_NE(r.out.find(" 0  0:06:0   1   BAD          \n"), std::string::npos) << r.out;

    // Each control must raise exactly one new event. Its unit goes in word 1 and its code in word
    // 2. Word 0 is not checked in the loop. The last row, a bare enclosure error, carries unit 0
    // and code 0.
    const struct {
        const char* control;
        uint32_t unit, code;
    } rows[] = {{"enclosure 0 0 fan 1 ok", 1, 18},          {"enclosure 0 0 power 0 fail", 0, 2},
                {"enclosure 0 0 power 0 ok", 0, 19},        {"enclosure 0 0 temperature 1 130", 1, 4},
                {"enclosure 0 0 temperature 1 80", 1, 20},  {"enclosure 0 0 temperature 0 250", 0, 3},
                {"enclosure 0 0 error", 0, 0}};
    for (const auto& row : rows) {
        // The count is taken before the control is sent. An event that arrives quickly still lands
        // after seen, and the wait needs exactly one more.
        const int seen = g_fanEvents;
        ASSERT_EQ(env.emu.ctl(row.control), "ok 1") << row.control;
        ASSERT_TRUE(WaitFor([&] { return g_fanEvents == seen + 1; }, 15000)) << row.control;
        EXPECT_EQ(g_details[1], row.unit) << row.control;
        EXPECT_EQ(g_details[2], row.code) << row.control;
    }
}

// The first session has no paused I/O. Among the three ids tried for slot 3, the output must hold
// both the in-use status text and the text of status 299.
TEST_F(VyxcliEnclosure, ScsiIdNeedsPausedIo) {
    const std::string before = env.emu.ctl("count fib 500");
    CliRun r = Cli("enclosure set scsiid 0 3 7\nenclosure set scsiid 0 3 1\nenclosure set scsiid 0 3 9\n");
    EXPECT_EQ(r.out.find(ErrorLine(FSA_STS_SCSI_ID_IN_USE)) != std::string::npos, true) << r.out;
    EXPECT_NE(r.out.find(ErrorLine(299)), std::string::npos) << r.out;
    // The same move to id 9 succeeds between pause_io and resume_io. Slot 3's device then reads
    // 0:09:0. The one-slot form widens the device column by a space.
    r = Cli("controller pause_io 60\nenclosure set scsiid 0 3 9\ncontroller resume_io\nenclosure show slot 0 3\n",
            {"clusterforall"});
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" 0  0:06:0   3    0:09:0     0   OK EMPTY ACTIVATE \n"), std::string::npos) << r.out;
}

// Only enclosure 0 is made silent. Each command must still go on to enclosure 1, or end with its
// own message for enclosure 0.
TEST_F(VyxcliEnclosure, AnEnclosureThatDoesNotAnswer) {
    ASSERT_EQ(env.emu.ctl("enclosure 0 0 silent on"), "ok 0");
    CliRun r = Cli("enclosure show fan\nenclosure show status\nenclosure list\n");
    // Enclosure 1's rows follow without a heading.
    EXPECT_NE(r.out.find("\n 0 Attempt to communicate with the enclosure failed!!\n\n"
                         " 1  1:05:0   0   OK           \n"),
              std::string::npos)
        << r.out;
    // "enclosure show status" reports the silent enclosure with its number between "!!" marks.
    EXPECT_NE(r.out.find("\n!!Attempt to communicate with enclosure number 0 failed!!\n\n"), std::string::npos) << r.out;
    // "enclosure list" prints its own not-found line for enclosure 0, followed by the error line
    // of status 265.
    EXPECT_NE(r.out.find("Enclosure 0 not found.\n" + ErrorLine(265)), std::string::npos) << r.out;
}

}  // namespace

// A drive pulled from its slot and pushed back is a drive leaving the bus and
// coming back: the slot, the device list, the containers on it and the
// events all agree; a drive pushed into a slot that never had one appears
// as a new device. The disk controls move the slot the same way.
uint32_t g_bits = 0;

// The callback may run while the test loop reads g_bits. The atomic OR here, and the atomic store
// and load in the loop, keep each bit that arrives. Several events between two reads add up rather
// than replace each other.
int OnDriveEvent(void*, unsigned bit, const FSA_EVENT_DETAILS*, uint32_t) {
    __atomic_or_fetch(&g_bits, bit, __ATOMIC_SEQ_CST);
    return 1;
}

// Each row drives one control through the emulator. It then checks the answer, the event classes
// that arrived, one slot row from a fresh vyxcli session, and the emulator's disk list. A null
// slot or disks field skips that check.
TEST_F(VyxcliEnclosure, SlotsAndDrivesLeaveAndComeBackTogether) {
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr), 1u);
    // The mask registers all four classes that any row expects. A row expecting 0x8 | 0x20 gets
    // both from this one registration.
    ASSERT_EQ(FsaRegisterGeneralCallback(handle, 0x8 | 0x4 | 0x20 | 0x2000, OnDriveEvent, 0), 1u);
    const struct {
        const char* control;
        const char* answer;
        uint32_t bits;      // event classes that must arrive
        const char* slot;   // the slot row afterwards
        const char* disks;  // the emulator's device list afterwards
    } rows[] = {
        {"enclosure 0 0 slot 1 remove", "ok 1", 0x8 | 0x20, " 0  0:06:0   1   0:01:0     1   OK EMPTY ACTIVATE \n",
         "ok 0:0:0 0:1:0(missing) 0:2:0 1:0:0 1:1:0 2:4:0"},
        {"enclosure 0 0 slot 1 remove", "error slot 1 is empty", 0, nullptr, nullptr},
        {"enclosure 0 0 slot 1 insert", "ok 1", 0x8, " 0  0:06:0   1   0:01:0     2   OK ACTIVATE \n",
         "ok 0:0:0 0:1:0 0:2:0 1:0:0 1:1:0 2:4:0"},
        {"enclosure 0 0 slot 1 insert", "error slot 1 holds a drive", 0, nullptr, nullptr},
        {"enclosure 0 0 slot 3 insert 4194304", "ok 1", 0x4, " 0  0:06:0   3   0:03:0     1   OK ACTIVATE \n",
         "ok 0:0:0 0:1:0 0:2:0 1:0:0 1:1:0 2:4:0 0:3:0"},
        {"enclosure 0 0 slot 3 remove", "ok 1", 0x8, " 0  0:06:0   3   0:03:0     1   OK EMPTY ACTIVATE \n",
         "ok 0:0:0 0:1:0 0:2:0 1:0:0 1:1:0 2:4:0 0:3:0(missing)"},
        {"disk 0 remove 0 2 0", "ok", 0x8, " 0  0:06:0   2   0:02:0     1   OK EMPTY ACTIVATE \n", nullptr},
        {"disk 0 restore 0 2 0", "ok", 0x8, " 0  0:06:0   2   0:02:0     2   OK ACTIVATE \n", nullptr},
        {"enclosure 0 0 slot 0 insert 0", "error bad blocks: 0", 0, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        // Cleared before each control, so that bits from the previous row cannot satisfy this
        // row's wait.
        __atomic_store_n(&g_bits, 0u, __ATOMIC_SEQ_CST);
        ASSERT_EQ(env.emu.ctl(row.control), row.answer) << row.control;
        // Rows with bits 0 are refused by the emulator ("slot 1 is empty", "bad blocks: 0"). Only
        // their answer is checked, and nothing is awaited.
        if (row.bits != 0) {
            // The match needs every expected bit. Extra bits are allowed, so the insert into slot
            // 3 passes with 0x4 even if another class arrives as well.
            EXPECT_TRUE(WaitFor([&] { return (__atomic_load_n(&g_bits, __ATOMIC_SEQ_CST) & row.bits) == row.bits; },
                                15000))
                << row.control << " got events 0x" << std::hex << g_bits;
        }
        // The insert count climbs with each push: slot 1 goes from 1 to 2 when its drive returns.
        // A pulled drive turns the row to EMPTY without resetting its count.
        if (row.slot != nullptr) {
            CliRun r = Cli("enclosure show slot 0\n");
            EXPECT_NE(r.out.find(row.slot), std::string::npos) << row.control << "\n" << r.out;
        }
        // A pulled drive stays in the list, marked "(missing)", instead of leaving it. The new
        // drive 0:3:0 is appended after the six drives the emulator started with.
        if (row.disks != nullptr) {
            EXPECT_EQ(env.emu.ctl("disk 0 list"), row.disks) << row.control;
        }
    }
    // The drive pushed into the empty slot is a device vyxcli lists, of the
    // size given, in address order.
    ASSERT_EQ(env.emu.ctl("enclosure 0 0 slot 3 insert"), "ok 1");
    // The slot 3 drive, removed by the loop's last successful row, is pushed back without a size.
    // It returns with the 4194304 blocks it was first given, listed right after 0:02:0.
    CliRun r = Cli("disk list\n");
    EXPECT_NE(r.out.find("0:02:0   Disk            71687372  512         Initialized      NO     160 \n"
                         "0:03:0   Disk            4194304   512         "),
              std::string::npos)
        << r.out;
}
