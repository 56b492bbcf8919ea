// Device events through the library and a running emulator: an injected
// SMART exception, a failing disk and a change of SMART settings reach an
// open handle as the events of their classes, naming the device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fsa_devices.h"
#include "open_support.h"

namespace {

using open_test::kApiRevision;
using open_test::OpenEnv;

using Polled = open_test::PolledEvent;

// The next event of a class the test looks for (others are passed over).
bool Next(void* h, uint32_t bit, Polled* out) {
    return open_test::NextPolledEvent(h, [bit](const Polled& e) { return e.bit == bit; }, out);
}

TEST(DeviceEvents, SmartExceptionFailingDiskAndSettingsChange) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* h = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &h, nullptr), 1u);
    uint8_t first[FSA_POLLED_EVENT_SIZE];
    (void)FsaPollForEvent(h, sizeof first, first);  // opens the polling channel; what it answers is not looked at

    ASSERT_EQ(env.emu.ctl("disk 0 smart 1 1 0 2"), "ok 1");
    Polled e;
    ASSERT_TRUE(Next(h, 0x100000, &e));
    FSA_STORAGE_DEVICE d;
    std::memcpy(&d, &e.details, sizeof d);
    EXPECT_EQ(d.scsi.bus, 1);
    EXPECT_EQ(d.scsi.target, 1);
    EXPECT_EQ(e.details.word[3], 2u);  // the SMART sub-code

    ASSERT_EQ(env.emu.ctl("disk 0 fail 0 2 0"), "ok");
    ASSERT_TRUE(Next(h, 0x8, &e));
    std::memcpy(&d, &e.details, sizeof d);
    EXPECT_EQ(d.scsi.target, 2);
    ASSERT_TRUE(Next(h, 0x20, &e));  // the RAID-5 with a member there changed

    FSA_STORAGE_DEVICE dev{};
    dev.scsi.bus = 2;
    dev.scsi.target = 4;
    FSA_SMART_DATA s;
    ASSERT_EQ(FsaGetSmartDeviceInfo(h, 0, &dev, &s), 1u);
    s.ReportCount = 3;
    ASSERT_EQ(FsaSetSmartDeviceInfo(h, 0, &dev, &s), 1u);
    ASSERT_TRUE(Next(h, 0x100000, &e));
    std::memcpy(&d, &e.details, sizeof d);
    EXPECT_EQ(d.scsi.bus, 2);
    EXPECT_EQ(d.scsi.target, 4);
    EXPECT_EQ(e.details.word[3], 5u);  // a settings change
    EXPECT_EQ(FsaCloseAdapter(h), 1u);
}

}  // namespace
