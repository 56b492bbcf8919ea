// While vyxcli's prompt waits for a key, the library's threads keep their
// pace: a drive blinked from the idle prompt is read as often as one that a
// plain library caller blinks meanwhile on a second adapter of the same
// emulator (its thread only sleeps, as a /wait does). Both rates come from
// the emulator's per-drive read counters over the same stretch of time, so
// a loaded machine slows both alike.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "emulator_fixture.h"
#include "fsa/unix/faos.h"
#include "fsa_api.h"
#include "vyxcli_harness.h"
#include "test_names.h"

namespace {

using vyxclitest::PlainSession;
using vyxclitest::TmuxPane;
using vyxclitest::WaitUntil;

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

// vyxcli at one kind of prompt with the adapter open.
class Prompt {
public:
    virtual ~Prompt() = default;
    virtual bool Start(const EmulatorFixture& emu) = 0;
    virtual void Type(const std::string& line) = 0;
};

class CursesPrompt : public Prompt {
public:
    bool Start(const EmulatorFixture& emu) override {
        std::ofstream(emu.root() + "/run.sh") << "VYX_ROOT=" << emu.root() << " exec " << VYXCLI_BIN << "\n";
        if (!pane_.Start(80, 25)) return false;
        pane_.Type("sh " + emu.root() + "/run.sh");
        pane_.Keys({"Enter"});
        if (!pane_.WaitForRow("CLI >")) return false;
        Type("open vyx0");
        return pane_.WaitForText("VYX0>");
    }
    void Type(const std::string& line) override {
        pane_.Type(line);
        pane_.Keys({"Enter"});
    }

private:
    TmuxPane pane_;
};

class PlainPrompt : public Prompt {
public:
    bool Start(const EmulatorFixture& emu) override {
        if (!session_.Start(emu.root(), {VYXCLI_BIN, "-k", "open", "vyx0"})) return false;
        // The adapter is open once vyxcli's event thread has its channel.
        for (int i = 0; i < 500; ++i) {
            if (emu.ctl("channels 0") == "ok 1") return true;
            usleep(20000);
        }
        return false;
    }
    void Type(const std::string& line) override { session_.Send(line); }

private:
    PlainSession session_;
};

class PromptThreads : public ::testing::TestWithParam<const char*> {};

TEST_P(PromptThreads, ABlinkFromTheIdlePromptKeepsItsPace) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0},{"index":1}]})")) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    std::unique_ptr<Prompt> prompt;
    if (std::string(GetParam()) == "curses") prompt.reset(new CursesPrompt);
    else prompt.reset(new PlainPrompt);
    ASSERT_TRUE(prompt->Start(emu));
    prompt->Type("disk blink (2,4,0) 600");
    ASSERT_TRUE(WaitUntil([&] { return Reads(emu, 0, "2 4 0") > 0; }, 15));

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
    prompt->Type("disk blink (2,4,0) 0");
    prompt->Type("exit");

    // About three reads a second each; a prompt that held the threads up
    // let its worker read about one.
    ASSERT_GE(referenceReads, 6u);
    EXPECT_GE(promptReads * 10, referenceReads * 7) << "prompt " << promptReads << ", reference " << referenceReads;
}

INSTANTIATE_TEST_SUITE_P(Prompts, PromptThreads, ::testing::Values("curses", "plain"),
                         vyxtest::PrintedName());

}  // namespace
