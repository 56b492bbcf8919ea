// Adapter-wide calls on an open adapter against the emulator: pause and
// resume with their events, bus reset, boot parameters, the serial number
// and the take-a-break switch.
#include <string>
#include <vector>

#include "open_support.h"

using open_test::kApiRevision;
using open_test::OpenEnv;
using open_test::WaitFor;

namespace {

class OpenAdapterCalls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(env.ok()) << env.emu.lastError();
        ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &rw, nullptr), 1u);
        ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &ro, nullptr), 1u);
        ASSERT_TRUE(WaitFor([&] { return env.emu.ctl("channels 0") == "ok 2"; }));
    }
    void TearDown() override {
        if (ro != nullptr) {
            EXPECT_EQ(FsaCloseAdapter(ro), 1u);
        }
        if (rw != nullptr) {
            EXPECT_EQ(FsaCloseAdapter(rw), 1u);
        }
        EXPECT_TRUE(env.AdapterIdle());
    }

    // A guarded call that only reads: 129 while the handle is paused.
    static FSA_STATUS Guarded(void* handle) {
        unsigned value = 0;
        return FsaAdapterParameters(handle, FSA_PARAM_GET, "BootDelay", &value);
    }

    OpenEnv env;
    void* rw = nullptr;
    void* ro = nullptr;
};

TEST_F(OpenAdapterCalls, PausedAdapterAnswers129UntilTheResume) {
    FSA_STATUS state = 0;
    EXPECT_EQ(FsaPauseResumeIoStatus(rw, &state), 1u);
    EXPECT_EQ(state, 299u);
    EXPECT_EQ(FsaPauseResumeIo(rw, 151), 225u);
    EXPECT_EQ(FsaPauseResumeIo(ro, 10), 122u);  // read-only opens cannot pause

    ASSERT_EQ(FsaPauseResumeIo(rw, 30), 1u);
    EXPECT_EQ(Guarded(rw), 129u);
    EXPECT_EQ(FsaResetScsiBus(rw, 0), 129u);
    EXPECT_EQ(FsaPauseResumeIoStatus(rw, &state), 1u);
    EXPECT_EQ(state, 129u);
    EXPECT_EQ(FsaPauseResumeIo(rw, 10), 129u);  // already paused
    // The other open learns it from the adapter's event.
    EXPECT_TRUE(WaitFor([&] { return Guarded(ro) == 129u; }));
    // A new open of a paused adapter is refused.
    void* third = nullptr;
    EXPECT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &third, nullptr), 301u);

    ASSERT_EQ(FsaPauseResumeIo(rw, 0), 1u);
    EXPECT_EQ(Guarded(rw), 1u);
    EXPECT_TRUE(WaitFor([&] { return Guarded(ro) == 1u; }));
    EXPECT_EQ(env.emu.ctl("count ct 65"), "ok 1");
    EXPECT_EQ(env.emu.ctl("count ct 66"), "ok 1");
}

TEST_F(OpenAdapterCalls, ResumeWithoutPauseSendsAPauseFirst) {
    ASSERT_EQ(FsaPauseResumeIo(rw, 0), 1u);
    EXPECT_EQ(env.emu.ctl("count ct 65"), "ok 1");
    EXPECT_EQ(env.emu.ctl("count ct 66"), "ok 1");
    EXPECT_EQ(Guarded(rw), 1u);
    // The adapter paused and resumed: the other open went through both.
    EXPECT_TRUE(WaitFor([&] { return Guarded(ro) == 1u; }));
}

TEST_F(OpenAdapterCalls, FailedReleaseLeavesTheAdapterMarkedPaused) {
    ASSERT_EQ(FsaPauseResumeIo(rw, 30), 1u);
    ASSERT_EQ(env.emu.ctl("fail ct 66 status 1"), "ok");
    EXPECT_EQ(FsaPauseResumeIo(rw, 0), 116u);
    FSA_STATUS state = 0;
    EXPECT_EQ(FsaPauseResumeIoStatus(rw, &state), 1u);
    EXPECT_EQ(state, 129u);  // as the adapter still is
    EXPECT_EQ(FsaPauseResumeIo(rw, 0), 1u);
    EXPECT_EQ(Guarded(rw), 1u);
}

TEST_F(OpenAdapterCalls, TimedPauseEndsByItselfAndTheEventsSayItEverywhere) {
    ASSERT_EQ(FsaPauseResumeIo(rw, 1), 1u);
    EXPECT_TRUE(WaitFor([&] { return Guarded(ro) == 129u; }));
    // The adapter resumes after a second; its event clears both opens.
    EXPECT_TRUE(WaitFor([&] { return Guarded(ro) == 1u && Guarded(rw) == 1u; }, 8000));
}

// A pause is the adapter's: a pause event that another client sends to
// every client (any open may send one) reaches the callbacks, but no open's
// calls are refused, since the adapter is not paused and would never say it
// resumed.
std::vector<unsigned> g_eventsSeen;

int NoteEvent(void*, unsigned bit, const FSA_EVENT_DETAILS*, uint32_t) {
    g_eventsSeen.push_back(bit);
    return 1;
}

TEST_F(OpenAdapterCalls, APauseEventAnotherClientSendsPausesNoOpen) {
    g_eventsSeen.clear();
    ASSERT_EQ(FsaRegisterGeneralCallback(rw, 0x400 | 0x800, NoteEvent, 0), 1u);
    FSA_EVENT_DETAILS details{};
    ASSERT_EQ(FsaSendAifEvent(ro, 0x400, &details), 1u);
    EXPECT_TRUE(WaitFor([&] { return !g_eventsSeen.empty(); }));
    EXPECT_EQ(g_eventsSeen, std::vector<unsigned>{0x400});
    EXPECT_EQ(Guarded(rw), 1u);
    EXPECT_EQ(Guarded(ro), 1u);
    FSA_STATUS state = 0;
    EXPECT_EQ(FsaPauseResumeIoStatus(rw, &state), 1u);
    EXPECT_EQ(state, 299u);
    EXPECT_EQ(env.emu.ctl("count ct 65"), "ok 0");
    // The adapter's own pause still stops both opens.
    ASSERT_EQ(FsaPauseResumeIo(rw, 30), 1u);
    EXPECT_TRUE(WaitFor([&] { return Guarded(ro) == 129u; }));
    ASSERT_EQ(FsaPauseResumeIo(rw, 0), 1u);
    EXPECT_TRUE(WaitFor([&] { return Guarded(ro) == 1u; }));
    ASSERT_EQ(FsaRegisterGeneralCallback(rw, 0, nullptr, 0), 1u);
}

TEST_F(OpenAdapterCalls, ResetScsiBusChecksTheBusCount) {
    EXPECT_EQ(FsaResetScsiBus(rw, 3), 36u);  // the default adapter has 3 buses
    EXPECT_EQ(env.emu.ctl("count scsi 22"), "ok 0");
    EXPECT_EQ(FsaResetScsiBus(rw, 2), 1u);
    EXPECT_EQ(env.emu.ctl("count scsi 22"), "ok 1");
    EXPECT_EQ(FsaResetScsiBus(ro, 0), 122u);
    EXPECT_EQ(FsaResetScsiBusEx(rw, 0, 1), 1u);
    EXPECT_EQ(FsaResetScsiBusEx(rw, 1, 1), 3u);
    ASSERT_EQ(env.emu.ctl("fail scsi 22 status 4"), "ok");
    EXPECT_EQ(FsaResetScsiBus(rw, 0), 72u);
}

TEST_F(OpenAdapterCalls, BootParametersLiveInNvramSlots) {
    unsigned value = 99;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_GET, "ScsiResetDelay", &value), 1u);
    EXPECT_EQ(value, 3u);  // the parameter's own value: no slot holds it
    value = 5;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "BootDelay", &value), 1u);
    value = 0;
    EXPECT_EQ(FsaAdapterParameters(ro, FSA_PARAM_GET, "BootDelay", &value), 1u);
    EXPECT_EQ(value, 5u);
    // Setting it again overwrites its slot; a platform parameter works too.
    value = 7;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "BootDelay", &value), 1u);
    value = 1;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "FlashLed", &value), 1u);
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_GET, "BootDelay", &value), 1u);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_GET, "FlashLed", &value), 1u);
    EXPECT_EQ(value, 1u);

    value = 1;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "NoSuchParameter", &value), 312u);
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_GET, "NoSuchParameter", &value), 312u);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(FsaAdapterParameters(ro, FSA_PARAM_SET, "BootDelay", &value), 122u);
    EXPECT_EQ(FsaAdapterParameters(ro, FSA_PARAM_CLEAR_ALL, nullptr, nullptr), 122u);
    EXPECT_EQ(FsaAdapterParameters(rw, 2, "BootDelay", &value), 66u);
    EXPECT_EQ(FsaAdapterParameters(ro, 2, "BootDelay", &value), 122u);
    EXPECT_EQ(FsaAdapterParameters(rw, 3, "BootDelay", &value), 66u);
    EXPECT_EQ(FsaAdapterParameters(rw, 7, "BootDelay", &value), 92u);

    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_CLEAR_ALL, nullptr, nullptr), 1u);
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_GET, "BootDelay", &value), 1u);
    EXPECT_EQ(value, 0u);
}

TEST(OpenAdapterNvram, FullSlotsRefuseAnotherParameterButNotAnUpdate) {
    OpenEnv env(R"({"adapters":[{"index":0,"controller":{"nvSlots":[{"param":255},{"param":255}]}}]})");
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* rw = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &rw, nullptr), 1u);
    unsigned value = 4;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "BootDelay", &value), 1u);
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "MemoryTest", &value), 1u);
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "FlashLed", &value), 313u);
    value = 9;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_SET, "MemoryTest", &value), 1u);
    value = 0;
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_GET, "MemoryTest", &value), 1u);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(FsaAdapterParameters(rw, FSA_PARAM_GET, "FlashLed", &value), 1u);
    EXPECT_EQ(value, 0u);  // never stored: its own value
    EXPECT_EQ(FsaCloseAdapter(rw), 1u);
}

TEST_F(OpenAdapterCalls, SerialNumberSetAndResetAndTakeABreak) {
    unsigned first = 0x11111111, second = 0x22222222;
    EXPECT_EQ(FsaControllerSerialNumber(rw, 1, &first, &second), 1u);
    EXPECT_EQ(first, 0x11111111u);
    first = second = 0;
    EXPECT_EQ(FsaControllerSerialNumber(rw, 2, &first, &second), 1u);
    EXPECT_EQ(first, 0x0A1B2C00u);  // the factory serial of adapter 0
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(FsaControllerSerialNumber(rw, 3, &first, &second), 66u);
    EXPECT_EQ(FsaControllerSerialNumber(ro, 1, &first, &second), 122u);

    EXPECT_EQ(FsaSetPanicOnTakeABreak(rw, 1), 1u);
    EXPECT_EQ(env.emu.ctl("count ct 126"), "ok 1");
    EXPECT_EQ(FsaSetPanicOnTakeABreak(rw, 3), 1u);
    EXPECT_EQ(env.emu.ctl("count fib 124"), "ok 1");
    EXPECT_EQ(FsaExposeNewPhysicalSpace(rw, nullptr), 1u);
    EXPECT_EQ(FsaSetUiThreadCallBack(ro, 1, 2, 3), 1u);
}

TEST(OsTypes, HostIsUnix) {
    EXPECT_EQ(FsaGetOSType(), 11);
    EXPECT_EQ(FsaValidHostOs(), 1u);
    EXPECT_EQ(FsaIsUnixOS(11), 1);
    EXPECT_EQ(FsaIsUnixOS(10), 0);
    EXPECT_EQ(FsaIsNTOS(10), 1);
    EXPECT_EQ(FsaIsNTOS(11), 0);
}

}  // namespace
