// The partition walk, the request routed to the cluster partner, and the
// containers that removing disks would destroy or affect.
#include <cstring>
#include <vector>

#include "container_fixture.h"
#include "fsa/container/phantom.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;

// Three 1 GiB disks: stripe 0 spans disks 0 and 1 at 64 MiB each, mirror 1 spans disks 1 and 2 at
// 32 MiB each, and unconfigured volume 2 sits on disk 2. Disk 1 is shared by the stripe and the
// mirror, and disk 2 by the mirror and the volume, which the deletion cases below rely on.
const char* kLayout = R"({"adapters":[{"index":0,"buses":1,
 "disks":[{"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824},
          {"bus":0,"target":2,"size":1073741824}],
 "containers":[
  {"number":0,"type":"stripe","members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":33554432},{"disk":[0,2,0],"size":33554432}]},
  {"number":2,"type":"volume","configured":false,"members":[{"disk":[0,2,0],"size":16777216}]}
 ]}]})";

TEST(PartitionWalk, VisitsEveryPartitionOfTheDisksThenEnds) {
    EmulatedAdapter a(kLayout);
    FSA_PARTITION_INFO info;
    std::vector<FSA_PARTITION_INFO> seen;
    // Flag 1 with no partition starts the walk at the first partition; each later step passes the
    // partition just returned.
    FSA_STATUS st = FsaGetFsaPartitionInfo(a.handle(), 1, nullptr, &info);
    // The cap of 50 stops a walk that never ends, and the size assertion below then fails.
    while (st == FSA_STS_SUCCESS && seen.size() < 50) {
        seen.push_back(info);
        const FSA_PARTITION p = info.Partition;
        st = FsaGetFsaPartitionInfo(a.handle(), 1, &p, &info);
    }
    // The walk must end on status 13, the same status an adapter with no disks returns at once.
    EXPECT_EQ(st, 13u);
    // Disk 0: stripe, free; disk 1: stripe, mirror, free; disk 2: mirror,
    // the unconfigured volume, free.
    struct Row { uint8_t target; uint32_t state; uint32_t container; uint64_t size; };
    // State 1 marks a configured container's member, 6 the unconfigured volume's partition, and 0
    // free space owned by container 0xFFFFFFFF. A size of 0 leaves the free rows' sizes unchecked.
    const std::vector<Row> expected = {
        {0, 1, 0, 64 * MiB}, {0, 0, 0xFFFFFFFF, 0},
        {1, 1, 0, 64 * MiB}, {1, 1, 1, 32 * MiB}, {1, 0, 0xFFFFFFFF, 0},
        {2, 1, 1, 32 * MiB}, {2, 6, 2, 16 * MiB}, {2, 0, 0xFFFFFFFF, 0},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE("partition " + std::to_string(i));
        EXPECT_EQ(seen[i].Partition.device.scsi.target, expected[i].target);
        EXPECT_EQ(seen[i].State, expected[i].state);
        EXPECT_EQ(seen[i].Container.id, expected[i].container);
        if (expected[i].size != 0) {
            EXPECT_EQ(+seen[i].Partition.size, expected[i].size);
        }
        // Every partition, free space included, starts on a 64 KiB boundary.
        EXPECT_EQ(seen[i].Partition.start % 65536, 0u);
    }
    EXPECT_EQ(seen[0].ContainerType, FSA_CT_STRIPE);
    // seen[3] is the mirror's half on disk 1 and seen[5] its half on disk 2.
    EXPECT_EQ(seen[3].HasMemberIndex, 0u);
    EXPECT_EQ(seen[5].HasMemberIndex, 1u);

    // A single query of a given partition, and a step from one that is not
    // the last returned: the cache is searched again.
    FSA_PARTITION p = seen[3].Partition;
    ASSERT_EQ(FsaGetFsaPartitionInfo(a.handle(), 0, &p, &info), FSA_STS_SUCCESS);
    EXPECT_EQ(info.Container.id, 1u);
    p = seen[0].Partition;
    // Stepping from seen[0] yields seen[1], even though the cursor last stood at the final
    // partition.
    ASSERT_EQ(FsaGetFsaPartitionInfo(a.handle(), 1, &p, &info), FSA_STS_SUCCESS);
    EXPECT_EQ(info.State, 0u) << "the free space after the stripe's first member";
    // A single query (flag 0) needs a partition, so null fails with 7.
    EXPECT_EQ(FsaGetFsaPartitionInfo(a.handle(), 0, nullptr, &info), 7u);
}

TEST(PartitionWalk, AnAdapterWithoutPartitionsOrDisksHasNone) {
    EmulatedAdapter a(R"({"adapters":[{"index":0,"disks":[]}]})");
    FSA_PARTITION_INFO info;
    EXPECT_EQ(FsaGetFsaPartitionInfo(a.handle(), 1, nullptr, &info), 13u);
}

TEST(FindToDelete, RedundancyDecidesBetweenDestroyedAndAffected) {
    EmulatedAdapter a(kLayout);
    // FsaCatchStatus turns a failure inside the call into a status. Both tag arrays hold 32
    // entries and are passed with their byte sizes, and the found ids are copied out.
    auto find = [&](std::vector<FSA_STORAGE_DEVICE> devices, std::vector<uint32_t>* del, std::vector<uint32_t>* aff) {
        tag_FSA_CONTAINER d[32], f[32];
        uint32_t nd = 0, nf = 0;
        EXPECT_EQ(FsaCatchStatus([&] {
                      CT_FindContainersToDeleteByDisk(a.ctx(), devices.data(), static_cast<uint32_t>(devices.size()), d, &nd,
                                                      sizeof d, f, &nf, sizeof f);
                  }),
                  FSA_STS_SUCCESS);
        del->clear();
        aff->clear();
        for (uint32_t i = 0; i < nd; ++i) del->push_back(d[i].id);
        for (uint32_t i = 0; i < nf; ++i) aff->push_back(f[i].id);
    };
    // Bus 0, the given target, LUN 0, on the adapter whose serial the queries use.
    auto disk = [](uint8_t target) { return FSA_STORAGE_DEVICE{0, {0, target, 0, 0, 0x0A1B2C00}}; };
    std::vector<uint32_t> del, aff;
    find({disk(0)}, &del, &aff);
    EXPECT_EQ(del, std::vector<uint32_t>({0})) << "a stripe loses a member";
    EXPECT_TRUE(aff.empty());
    // Disk 2 also holds the partition of unconfigured volume 2, which goes.
    find({disk(2)}, &del, &aff);
    // Volume 2 loses its only partition, while the mirror keeps its half on disk 1.
    EXPECT_EQ(del, std::vector<uint32_t>({2}));
    EXPECT_EQ(aff, std::vector<uint32_t>({1})) << "a mirror keeps one half";
    // Disk 1 takes a stripe member, and disks 1 and 2 together take both mirror halves and the
    // volume.
    find({disk(1), disk(2)}, &del, &aff);
    EXPECT_EQ(del, std::vector<uint32_t>({0, 1, 2})) << "both halves of the mirror go";
    EXPECT_TRUE(aff.empty());
}

TEST(PartnerRouting, AContainerOfThePartnerIsAskedOfThePartner) {
    const char* two = R"({"adapters":[
      {"index":0,"buses":1,"disks":[{"bus":0,"target":0,"size":1073741824}],
       "containers":[{"number":0,"type":"volume","name":"local","members":[{"disk":[0,0,0],"size":67108864}]}]},
      {"index":1,"buses":1,"serial":[170000001,0],"disks":[{"bus":0,"target":3,"size":1073741824}],
       "containers":[{"number":0,"type":"volume","name":"partner","members":[{"disk":[0,3,0],"size":33554432}]}]}]})";
    EmulatedAdapter a(two);
    // The partner adapter gets its own descriptor and context and is loaded before the first
    // context can route to it.
    const int partnerFd = a.emu.Open("/dev/vyx1", O_RDWR);
    TestAdapterContext partner(FSA_ACC_READ_WRITE, partnerFd);
    ASSERT_EQ(FsaCatchStatus([&] { CT_LoadAdapterInfo(&partner.context); }), FSA_STS_SUCCESS);
    FSAAPI_CONTEXT* c = a.ctx();
    // Slot 1 links the partner's handle to its serial, and a count of 2 makes that slot
    // searchable.
    c->clustered[1] = {partner.context.handle, 170000001, 0};
    c->clusteredCount = 2;
    c->partnerHandle = partner.context.handle;

    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    // Both adapters have a container 0, so the name shows which adapter answered.
    tag_FSA_CONTAINER tag{0, 0, 170000001};
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_STREQ(info->Name, "partner");
    EXPECT_EQ(+info->Size, 32 * MiB);
    EXPECT_EQ(info->Members[0].space.device.scsi.target, 3);
    // The same tag with the local serial goes back to the first adapter.
    tag.serial = 0x0A1B2C00;
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_STREQ(info->Name, "local");
}

}  // namespace
