// Every step of an open failed in turn through the emulator: each returns
// its own status and leaves nothing behind (no handle, lock, descriptor,
// receive channel or thread), so another process can then open the adapter
// read-write.
#include <string>
#include <vector>

#include "open_support.h"

#include "fsa/services/aif_events.h"
#include "test_names.h"

using open_test::kApiRevision;
using open_test::OpenEnv;

namespace {

// Each case sets up one failing open: the emulator configuration, the control commands that inject
// faults, and the name and access passed to FsaOpenAdapterA, along with the status that open must
// return.
struct FailCase {
    const char* what;
    const char* config;                 // emulator configuration ("" default)
    // Each command must be answered "ok" before the open runs, or the test stops there.
    std::vector<const char*> faults;    // control commands before the open
    const char* name;
    // This is cast to FSA_ACCESS; the read-only case passes 0 and all other cases pass 1.
    unsigned access;
    FSA_STATUS status;
};

// Lets gtest print a case by its description when an expectation fails.
std::ostream& operator<<(std::ostream& os, const FailCase& c) { return os << c.what; }

const char* kNoDriver = R"({"adapters":[{"index":0,"driverCompatible":false}]})";
const char* kOldDriver = R"({"adapters":[{"index":0,"driverRevision":{"external":"0x01000000","build":100}}]})";

// The "read-only open fails late" case repeats the misc-status fault with access 0, so cleanup is
// checked for a read-only open as well.
const FailCase kCases[] = {
    {"not a name", "", {}, "ozm0", 1, 473},
    {"index beyond 15", "", {}, "vyx16", 1, 473},
    {"blank name", "", {}, "   ", 1, 8},
    {"absent adapter", "", {}, "vyx5", 1, 3},
    {"special file refused", "", {"fail open errno EACCES"}, "vyx0", 1, 484},
    {"special file fails", "", {"fail open errno EIO"}, "vyx0", 1, 3},
    {"adapter information fails", "", {"fail fib 703 errno EIO"}, "vyx0", 1, 479},
    {"paused query fails", "", {"fail fib 704 errno EIO"}, "vyx0", 1, 479},
    {"adapter paused", "", {"fail fib 704 word 0 value 1"}, "vyx0", 1, 301},
    {"SCSI method refused", "", {"fail ct 64 word 0 value 1"}, "vyx0", 1, 37},
    {"SCSI method echo wrong", "", {"fail ct 64 word 1 value 63"}, "vyx0", 1, 38},
    {"revision check refused", "", {"fail fib 701 word 0 value 0"}, "vyx0", 1, 88},
    {"adapter too old", "", {"fail fib 701 word 2 value 100"}, "vyx0", 1, 85},
    {"second adapter information fails", "", {"fail fib 703 errno EIO skip 1"}, "vyx0", 1, 479},
    {"driver too new", kNoDriver, {}, "vyx0", 1, 87},
    {"driver too old", kOldDriver, {}, "vyx0", 1, 84},
    {"driver check fails", "", {"fail ioctl MINIPORT_REV_CHECK errno EIO"}, "vyx0", 1, 479},
    {"channel reply fails", "", {"fail scsi 9 status 1"}, "vyx0", 1, 72},
    {"channel request fails", "", {"fail scsi 9 errno EIO"}, "vyx0", 1, 479},
    {"container parameters", "", {"fail ct 73 status 193"}, "vyx0", 1, 117},
    {"misc status", "", {"fail ct 87 status 1"}, "vyx0", 1, 118},
    {"container count fails", "", {"fail ct 4 errno EIO"}, "vyx0", 1, 479},
    {"event channel refused", "", {"fail ioctl OPEN_GET_ADAPTER_FIB errno EIO"}, "vyx0", 1, 479},
    {"read-only open fails late", "", {"fail ct 87 status 1"}, "vyx0", 0, 118},
};

class OpenFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(OpenFailure, ReturnsItsStatusAndLeavesNothingBehind) {
    const FailCase& c = GetParam();
    OpenEnv env(c.config);
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    // The baselines are taken after the environment is up, so only descriptors and threads the
    // open itself creates would show as leftovers.
    const int fds = open_test::CountOpenFds();
    const long threads = open_test::LiveThreads();
    for (const char* fault : c.faults) ASSERT_EQ(env.emu.ctl(fault), "ok") << fault;
    // Starting the handle at a non-null value means the check below proves a failing open writes
    // nullptr instead of leaving the handle untouched.
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(FsaOpenAdapterA(c.name, nullptr, kApiRevision, static_cast<FSA_ACCESS>(c.access), &handle, nullptr),
              c.status);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(open_test::CountOpenFds(), fds);
    // Threads can end after the open returns, so the count is polled instead of compared once.
    EXPECT_TRUE(open_test::WaitFor([&] { return open_test::LiveThreads() == threads; }));
    EXPECT_TRUE(env.AdapterIdle());
    // The handle the open would have had names nothing.
    EXPECT_EQ(FsaCloseAdapter(reinterpret_cast<void*>(4096)), 9u);
    // Only the injected faults are cleared. A configuration passed to OpenEnv is still in effect
    // for the child open below.
    EXPECT_EQ(env.emu.ctl("clear faults"), "ok");
    // With the default configuration the child's read-write open succeeds with 1. With a
    // configuration such as kNoDriver, the child meets the same refusal and must return the case's
    // status, 87.
    EXPECT_EQ(open_test::OpenInChild("vyx0", FSA_ACC_READ_WRITE), c.config[0] == '\0' ? 1 : static_cast<int>(c.status));
    // And this process can open it again.
    if (c.config[0] == '\0') {
        ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
        EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, OpenFailure, ::testing::ValuesIn(kCases),
                         vyxtest::PrintedName());

// A thread that does not run in time fails the open with 493, and the late
// thread neither lingers nor touches the freed context.
TEST(OpenThreadStart, ThreadThatDoesNotStartInTimeFailsTheOpen) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    const int fds = open_test::CountOpenFds();
    const long threads = open_test::LiveThreads();
    // The open waits 100 for its thread, but the thread is held back 400 before it runs, so the
    // wait ends first and the open returns 493.
    AIF_SetThreadStartWaitForTest(100);
    AIF_SetThreadStartDelayForTest(400);
    void* handle = nullptr;
    EXPECT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 493u);
    // Both settings go back to 0 before the opens below, which must start their threads normally.
    AIF_SetThreadStartWaitForTest(0);
    AIF_SetThreadStartDelayForTest(0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(env.AdapterIdle());
    EXPECT_EQ(open_test::CountOpenFds(), fds);
    // The delayed thread still starts after its hold-back, so the test polls until it has exited.
    EXPECT_TRUE(open_test::WaitFor([&] { return open_test::LiveThreads() == threads; }));
    // A child's read-write open succeeding shows the failed open released the adapter.
    EXPECT_EQ(open_test::OpenInChild("vyx0", FSA_ACC_READ_WRITE), 1);
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
}

}  // namespace
