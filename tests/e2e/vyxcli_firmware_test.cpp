// vyxcli's controller commands against the emulator: list, details,
// channels, pause and resume, and the firmware save, compare and update
// with image files saved by the program, built by the test, or damaged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "fsa_enclosure.h"
#include "fsa_errors.h"
#include "ufi_builder.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using namespace ufitest;

// Builds the exact line vyxcli prints when a command fails with status, for searching the output.
// Status 225 gives "Command Error: <" followed by its library text and ">".
std::string ErrorLine(FSA_STATUS status) {
    char text[1024] = {};
    (void)FsaGetErrorTextA(status, text);  // the general text for a status without its own
    return std::string("Command Error: <") + text + ">";
}

// The serial word 0x12ABCDEF is the source of "Last Six Digits = ABCDEF" in the controller
// details. Those are its last six hex digits.
const char kConfig[] = R"({"adapters":[{"index":0,"infoWords":{"3":4,"4":100,"5":"0x4000000","6":0},
  "serial":["0x12ABCDEF","0xFAFAF001"]}]})";

class VyxcliController : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
        // The adapter's lock file is kept under root/tmp, so the directory must exist before any
        // session opens vyx0.
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        // Every run starts in this directory, so the relative image names given to the firmware
        // commands are read and written here.
        work = emu.root() + "/work";
        mkdir(work.c_str(), 0777);
    }
    // Runs the commands (one per line) in the work directory.
    CliRun Cli(const std::string& lines, std::vector<std::string> args = {}) {
        args.insert(args.begin(), VYXCLI_BIN);
        return RunProgram(args, emu.root(), lines + "exit\n", work);
    }
    // The emulator's description of flash 0, compared as a whole string. Any difference counts as
    // a write to the flash.
    std::string Flash() { return emu.ctl("flash 0 info"); }

    EmulatorFixture emu;
    std::string work;
};

// "controller list" runs before "open vyx0", so the listing needs no open adapter. The details and
// the channel table need the adapter opened in the same session.
TEST_F(VyxcliController, ListDetailsAndChannels) {
    CliRun r = Cli("controller list\nopen vyx0\ncontroller details\ncontroller show channels\n");
    EXPECT_NE(r.out.find("Adapter Name       Adapter Type       Availability       Clustering\n"
                         "------------       -------------      ------------       ------------\n"
                         "vyx0               Vyx 3400S 2ch      read/write         No\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Controller Information\n----------------------\n"
                         "             Device Name: VYX0\n"
                         "         Controller Type: Vyx 3400S 2ch\n"
                         "             Access Mode: READ-WRITE\n"
                         "Controller Serial Number: Last Six Digits = ABCDEF\n"
                         "         Number of Buses: 3\n"
                         "         Devices per Bus: 16\n"
                         "          Controller CPU: i960 R series\n"
                         "    Controller CPU Speed: 100 Mhz\n"
                         "       Controller Memory: 64 Mbytes\n"
                         "           Battery State: Ok\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Remote Computer"), std::string::npos);
    EXPECT_NE(r.out.find("                CLI: 1.0-0 (Build #5263)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Controller Software: 2.0-0 Beta (Build #3172)\n"), std::string::npos);
    EXPECT_NE(r.out.find("Controller Firmware: (Build #3172)\n"), std::string::npos);
    EXPECT_NE(r.out.find("\nCh#  Host ID  Targets  Type       Max Usage\n"
                         "---  -------  -------  ---------  ---------\n"
                         "  0    7       16      Ultra160   NoInfo   \n"
                         "  1    7       16      Ultra160   NoInfo   \n"
                         "  2    7       16      Ultra160   NoInfo   \n"),
              std::string::npos)
        << r.out;
}

// Without an open adapter, the details print only the component revisions and no controller
// section.
TEST_F(VyxcliController, DetailsWithoutAnOpenControllerShowOnlyRevisions) {
    CliRun r = Cli("controller details\n");
    EXPECT_NE(r.out.find("Component Revisions\n-------------------\n                CLI: 1.0-0 (Build #5263)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Controller Information"), std::string::npos);
}

// The session sends two pauses with a length, one without, two bus resets and the benchmark
// commands. The output must hold all four listed error lines.
TEST_F(VyxcliController, PauseResumeAndBusReset) {
    CliRun r = Cli("open vyx0\ncontroller pause_io 151\ncontroller pause_io 30\ncontroller pause_io\n"
                   "controller resume_io\ncontroller rescan\ncontroller reset_scsi_bus 1\ncontroller reset_scsi_bus 3\n"
                   "controller set benchmark\ncontroller show benchmark\n",
                   {"clusterforall"});
    const std::string out = r.out;
    EXPECT_NE(out.find(ErrorLine(225)), std::string::npos) << out;
    EXPECT_NE(out.find(ErrorLine(129)), std::string::npos) << out;
    EXPECT_NE(out.find(ErrorLine(36)), std::string::npos) << out;
    EXPECT_NE(out.find(ErrorLine(514)), std::string::npos) << out;
    EXPECT_EQ(out.find("\nState\n"), std::string::npos);
    // The emulator's counters show what reached the adapter, apart from what the CLI printed.
    EXPECT_EQ(emu.ctl("count scsi 22"), "ok 1");
    EXPECT_EQ(emu.ctl("count ct 65"), "ok 2");  // 30 and the rescan's 1: refused pauses are not sent
}

// The first save writes fw.ufi as numbered pieces, fw01.ufi and fw02.ufi. The second save to the
// same name is refused with the exists status, and nothing is overwritten.
TEST_F(VyxcliController, SaveCompareAndUpdateFromABuiltImage) {
    const std::string before = Flash();
    CliRun r = Cli("open vyx0\ncontroller firmware save fw.ufi\ncontroller firmware compare fw.ufi\n"
                   "controller firmware save fw.ufi\n");
    EXPECT_EQ(ReadFile(work + "/fw01.ufi").size(), 1000000u);
    EXPECT_EQ(ReadFile(work + "/fw02.ufi").size(), 116u + 1162804u);
    EXPECT_NE(r.out.find("\nThe controller's firmware matches the firmware in the specified flash image file.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(ErrorLine(FSA_STS_UFI_EXISTS)), std::string::npos) << r.out;

    // A set of build 4600 with a BIOS and a kernel, split after 900000 bytes into pieces named
    // after "new". Comparing before the update must differ, and comparing after must match.
    UfiSet set = MakeSet({{6, Bios(65536, 0x31)}, {5, Kernel(2097152, 4600, 0x47)}}, 4600, 2);
    set.Write(work + "/new", {900000});
    // "/unconditional" lets the save replace the fw.ufi pieces left by the first session. The
    // first piece's header must then carry build 4600, taken from the updated flash.
    r = Cli("open vyx0\ncontroller firmware compare new\ncontroller firmware update new\n"
            "controller firmware compare new\ncontroller firmware save /unconditional fw.ufi\n");
    EXPECT_NE(r.out.find(ErrorLine(FSA_STS_FLASH_COMPARE_DIFFERS)), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n!!The controller's firmware has been successfully updated; you need to restart the "
                         "system!!.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("matches the firmware"), std::string::npos) << r.out;
    EXPECT_NE(Flash(), before);
    UFI_FILE_HEADER h;
    const std::vector<uint8_t> saved = ReadFile(work + "/fw01.ufi");
    ASSERT_GE(saved.size(), sizeof h);
    std::memcpy(&h, saved.data(), sizeof h);
    EXPECT_EQ(h.build, 4600u);

    // The new image is kept across a restart of the adapter.
    const std::string updated = Flash();
    // The emulator is stopped and started with the same configuration. The flash description, and
    // a compare against "new", must show the update survived.
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
    EXPECT_EQ(Flash(), updated);
    r = Cli("open vyx0\ncontroller firmware compare new\n");
    EXPECT_NE(r.out.find("matches the firmware"), std::string::npos) << r.out;
}

// Each damaged or mismatched image must be refused with its own status before the flash changes.
// Flash() is compared after every row.
TEST_F(VyxcliController, DamagedOrForeignFilesLeaveTheFlashAlone) {
    const std::string before = Flash();
    UfiSet good = MakeSet({{6, Bios(65536, 1)}, {5, Kernel(2097152, 4600, 2)}}, 4600, 2);
    // The second piece loses its last 100 bytes, so the set is short of its stated length.
    good.Write(work + "/trunc", {800000});
    std::vector<uint8_t> tail = ReadFile(work + "/trunc02.ufi");
    tail.resize(tail.size() - 100);
    WriteFile(work + "/trunc02.ufi", tail);

    // A copy of the good set with one word of the controller id changed, sealed again so that the
    // id is the only difference from the good set.
    UfiSet foreign = good;
    foreign.header.controllerId[3] = 0x0291;
    foreign.Seal();
    foreign.Write(work + "/foreign", {800000});

    // A kernel-only set of build 4526, written whole because no split point is given. It must be
    // refused as too old.
    UfiSet old = MakeSet({{5, Kernel(2097152, 4526, 2)}}, 4526);
    old.Write(work + "/old", {});

    good.Write(work + "/flip", {800000});
    // One bit at byte 5000 of the first piece is flipped, and the file's size is left unchanged.
    std::vector<uint8_t> one = ReadFile(work + "/flip01.ufi");
    one[5000] ^= 1;
    WriteFile(work + "/flip01.ufi", one);

    const struct {
        const char* file;
        FSA_STATUS status;
    } rows[] = {{"trunc", FSA_STS_UFI_CORRUPT},
                {"foreign", FSA_STS_FLASH_WRONG_CONTROLLER},
                {"old", FSA_STS_FLASH_BUILD_TOO_OLD},
                {"flip", FSA_STS_UFI_CORRUPT},
                {"missing", FSA_STS_UFI_MISSING}};
    for (const auto& row : rows) {
        CliRun r = Cli(std::string("open vyx0\ncontroller firmware update ") + row.file + "\n");
        EXPECT_NE(r.out.find(ErrorLine(row.status)), std::string::npos) << row.file << "\n" << r.out;
        EXPECT_EQ(r.out.find("successfully updated"), std::string::npos) << row.file;
        EXPECT_EQ(Flash(), before) << row.file;
    }
    // A read-only open never writes the flash.
    good.Write(work + "/good", {800000});
    // Even a good image is refused on a read-only open, with the access-denied-for-write text, and
    // the flash keeps its description.
    CliRun r = Cli("open /readonly vyx0\ncontroller firmware update good\n");
    EXPECT_NE(r.out.find(ErrorLine(FSA_STS_ACCESS_DENIED_WRITE)), std::string::npos) << r.out;
    EXPECT_EQ(Flash(), before);
}

}  // namespace
