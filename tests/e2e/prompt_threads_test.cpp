// While vyxcli's prompt waits for a key, the library's threads keep their
// pace: a drive blinked from the idle prompt is read as often as one that a
// plain library caller blinks meanwhile on a second adapter of the same
// emulator (its thread only sleeps, as a /wait does). Both rates come from
// the emulator's per-drive read counters over the same stretch of time, so
// a loaded machine slows both alike.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "emulator_fixture.h"
#include "fsa/unix/faos.h"
#include "fsa_api.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::TmuxPane;

constexpr unsigned kApiRevision = 5263;

unsigned long Reads(const EmulatorFixture& emu, int adapter, const std::string& drive) {
    const std::string answer = emu.ctl("disk " + std::to_string(adapter) + " reads " + drive);
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0;
}

FSA_STATUS Blink(void* handle, const FSA_STORAGE_DEVICE& drive, int seconds) {
    FSA_DEVICE_OPERATION_RECORD record{};
    record.Operation = FSA_DEVOP_BLINK;
    record.Seconds = seconds;
    return FsaStorageDevice(handle, &drive, FSA_DEVOP_BLINK, &record);
}

TEST(PromptThreads, ABlinkFromTheIdlePromptKeepsItsPace) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0},{"index":1}]})")) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    std::ofstream(emu.root() + "/run.sh") << "VYX_ROOT=" << emu.root() << " exec " << VYXCLI_BIN << "\n";

    TmuxPane pane;
    ASSERT_TRUE(pane.Start(80, 25)) << "tmux did not start";
    pane.Type("sh " + emu.root() + "/run.sh");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForRow("CLI >")) << pane.Screen();
    pane.Type("open vyx0");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitForText("VYX0>")) << pane.Screen();
    pane.Type("disk blink (2,4,0) 600");
    pane.Keys({"Enter"});
    ASSERT_TRUE(pane.WaitFor([&] { return Reads(emu, 0, "2 4 0") > 0; })) << pane.Screen();

    // The reference: this process blinks the same drive of the second
    // adapter while its own thread only sleeps.
    setenv("VYX_ROOT", emu.root().c_str(), 1);
    void* reference = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx1", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &reference, nullptr), 1u);
    FSA_STORAGE_DEVICE drive{};
    drive.scsi.bus = 2;
    drive.scsi.target = 4;
    ASSERT_EQ(Blink(reference, drive, 600), 1u);
    faos_Sleep(1000);

    const unsigned long promptBefore = Reads(emu, 0, "2 4 0"), referenceBefore = Reads(emu, 1, "2 4 0");
    faos_Sleep(6000);
    const unsigned long promptReads = Reads(emu, 0, "2 4 0") - promptBefore;
    const unsigned long referenceReads = Reads(emu, 1, "2 4 0") - referenceBefore;

    EXPECT_EQ(Blink(reference, drive, 0), 1u);
    EXPECT_EQ(FsaCloseAdapter(reference), 1u);
    unsetenv("VYX_ROOT");
    pane.Type("disk blink (2,4,0) 0");
    pane.Keys({"Enter"});
    pane.Type("exit");
    pane.Keys({"Enter"});

    // About three reads a second each; a prompt that held the threads up
    // let its worker read about one.
    ASSERT_GE(referenceReads, 6u);
    EXPECT_GE(promptReads * 10, referenceReads * 7) << "prompt " << promptReads << ", reference " << referenceReads;
}

}  // namespace
