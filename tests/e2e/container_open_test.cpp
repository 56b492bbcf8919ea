// Containers of an adapter opened for real (FsaOpenAdapterA on vyxemu's
// special file): the enumeration, single queries and the partition walk
// through the handle the open gives.
#include <cstring>
#include <string>
#include <vector>

#include "open_support.h"

#include "fsa_container.h"

using open_test::kApiRevision;
using open_test::OpenEnv;

namespace {

// Walks the adapter's containers: the first call, with no tag, returns the first container, and
// each later call passes the tag of the one just read to get the next. The walk stops on the first
// status other than success, or after 100 entries so a looping walk cannot hang the test. That
// final status goes to *end.
std::vector<FSA_CONTAINER_INFO> List(void* handle, FSA_STATUS* end) {
    std::vector<FSA_CONTAINER_INFO> out;
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    FSA_STATUS st = FsaGetContainerInfo(handle, 1, nullptr, info, FSA_CONTAINER_INFO_BUFFER);
    for (int i = 0; st == FSA_STS_SUCCESS && i < 100; ++i) {
        // The one buffer is refilled by each call, so each entry is copied out before the next
        // call overwrites it.
        out.push_back(*info);
        // The tag is copied out so the call does not read its input from the buffer it is writing
        // into.
        const tag_FSA_CONTAINER tag = info->Container;
        st = FsaGetContainerInfo(handle, 1, &tag, info, FSA_CONTAINER_INFO_BUFFER);
    }
    *end = st;
    return out;
}

TEST(ContainerOpen, DefaultAdapterShowsItsContainersAtOnce) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    void* partner = nullptr;
    // The second test passes null for the partner handle, so that out-parameter may be omitted.
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, &partner), 1u);
    FSA_STATUS end = 0;
    auto list = List(handle, &end);
    // The walk ended on the adapter's own status after the third entry, not on the 100-entry
    // bound.
    EXPECT_EQ(end, 17u);
    ASSERT_EQ(list.size(), 3u);
    const uint32_t types[] = {FSA_CT_VOLUME, FSA_CT_MIRROR, FSA_CT_RAID5};
    const char* names[] = {"Data", "Mirror", "Raid5"};
    const uint64_t sizes[] = {4ull << 30, 2ull << 30, 4ull << 30};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].Container.id, i);
        EXPECT_EQ(list[i].Container.serial, 0x0A1B2C00u);
        EXPECT_EQ(list[i].Type, types[i]);
        EXPECT_STREQ(list[i].Name, names[i]);
        // Unary plus gives EXPECT_EQ a plain value rather than a reference to the struct field.
        EXPECT_EQ(+list[i].Size, sizes[i]);
        EXPECT_EQ(list[i].IsPhantom, 0u);
    }
    EXPECT_EQ(list[1].MirrorState, 4u);

    // The partition walk sees the volume's partition first.
    FSA_PARTITION_INFO p;
    // A null container starts the partition walk from its beginning.
    ASSERT_EQ(FsaGetFsaPartitionInfo(handle, 1, nullptr, &p), FSA_STS_SUCCESS);
    EXPECT_EQ(p.Container.id, 0u);
    EXPECT_EQ(p.State, 1u);
    EXPECT_EQ(+p.Partition.start, 65536u);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    EXPECT_TRUE(env.AdapterIdle());
}

TEST(ContainerOpen, AForgottenContainerIsListedAsAPhantomAfterTheNextRebuild) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    ASSERT_EQ(env.emu.ctl("container 0 forget 2"), "ok");
    // A partition walk from its start marks the cache stale and rebuilds it.
    FSA_PARTITION_INFO p;
    ASSERT_EQ(FsaGetFsaPartitionInfo(handle, 1, nullptr, &p), FSA_STS_SUCCESS);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{2, 0, 0x0A1B2C00};
    // With 0 instead of 1, the call returns the tagged container itself: its type and size match
    // container 2 of the first test.
    ASSERT_EQ(FsaGetContainerInfo(handle, 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(info->IsPhantom, 1u);
    EXPECT_EQ(info->Type, FSA_CT_RAID5);
    EXPECT_EQ(+info->Size, 4ull << 30);
    EXPECT_EQ(info->Usage, 3u);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
}

}  // namespace
