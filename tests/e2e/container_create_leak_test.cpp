// Creating and deleting 200 containers in one process against the emulator
// daemon leaves no descriptor, no heap memory and no emulator connection
// behind.
#include <gtest/gtest.h>

#include <malloc.h>

#include "emulator_fixture.h"
#include "fsa_container.h"
#include "fsa_open.h"
#include "open_support.h"

namespace {

using open_test::CountOpenFds;
using open_test::OpenEnv;

// Three 8 GiB disks at bus/target (0,0), (0,1) and (1,0); each round's spaces pick these same
// three by index.
const char* kDisks = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":1,"target":0,"lun":0,"size":8589934592}]}]})";

FSA_STATUS Delete(void* handle, const tag_FSA_CONTAINER& c) {
    return FsaContainer(handle, &c, FSA_CO_DELETE_ALWAYS, nullptr);
}

// Bytes the allocator currently hands out from the main arena, so frees count as well as
// allocations.
size_t HeapInUse() { return mallinfo2().uordblks; }

TEST(ContainerCreateLeaks, TwoHundredCreationsAndDeletionsLeaveNothingBehind) {
    OpenEnv env(kDisks);
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, open_test::kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    const FSA_CONTAINER_TYPE kinds[3] = {3, 2, 7};
    auto round = [&](int i) {
        FSA_STORAGE_DEVICE_SPACE spaces[3] = {};
        for (int d = 0; d < 3; ++d) {
            // d / 2 and d % 2 map d = 0, 1, 2 to (0,0), (0,1), (1,0), matching kDisks.
            spaces[d].device.scsi.bus = static_cast<uint8_t>(d / 2);
            spaces[d].device.scsi.target = static_cast<uint8_t>(d % 2);
            spaces[d].start = 65536;
            spaces[d].size = 64ull << 20;
        }
        const FSA_CONTAINER_TYPE type = kinds[i % 3];
        // The device count follows the type: 3 takes one space, 2 takes two, and any other type
        // takes all three.
        const unsigned count = type == 3 ? 1 : type == 2 ? 2 : 3;
        tag_FSA_CONTAINER made{};
        const char label[16] = {'L', 'e', 'a', 'k'};
        EXPECT_EQ(FsaCreatePrimaryContainer(handle, &made, type, label, count, spaces, 65536, nullptr), 1u) << i;
        EXPECT_EQ(Delete(handle, made), 1u) << i;
    };
    // Six rounds run each of the three types twice before the baseline, so one-time growth is not
    // counted as a leak.
    for (int i = 0; i < 6; ++i) round(i);  // caches and buffers reach their size
    const int fds = CountOpenFds();
    const size_t heap = HeapInUse();
    ASSERT_EQ(env.emu.ctl("clients 0"), "ok 1");
    for (int i = 0; i < 200; ++i) round(i);
    EXPECT_EQ(CountOpenFds(), fds);
    // Allows 2048 bytes of allocator noise over 200 rounds.
    EXPECT_LT(HeapInUse(), heap + 2048) << "heap grew from " << heap << " to " << HeapInUse();
    EXPECT_EQ(env.emu.ctl("clients 0"), "ok 1");
    // A bare "ok" with no numbers means every created container was deleted.
    EXPECT_EQ(env.emu.ctl("container 0 list"), "ok");
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    EXPECT_TRUE(env.AdapterIdle());
}

}  // namespace
