// The partition cache: the sorted list with its free gaps, the merge of
// in-memory and on-disk partitions, staleness and rebuilds, the merge with a
// cluster partner's list, and the partition-count limits.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container_fixture.h"
#include "fsa/container/partition_cache.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr uint64_t MiB = 1ull << 20;

// Disk 0:0 holds volume 0 and the unconfigured partition of container 2;
// disk 0:1 is covered by container 1 from end to end; disk 0:2 is empty.
// A disk of 2 GiB has 4194304 sectors, 4194176 usable after 128.
const char* kLayout = R"({"adapters":[{"index":0,"buses":1,
 "disks":[{"bus":0,"target":0,"size":2147483648},{"bus":0,"target":1,"size":2147483648},
          {"bus":0,"target":2,"size":2147483648}],
 "containers":[
  {"number":0,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":268435456}]},
  {"number":1,"type":"volume","members":[{"disk":[0,1,0],"start":65536,"size":2147418112}]},
  {"number":2,"type":"volume","configured":false,"members":[{"disk":[0,0,0],"start":1073741824,"size":134217728}]}
 ]}]})";

std::vector<FSA_PARTITION_CACHE_ELEMENT> Sorted(void* handle) {
    unsigned n = 0;
    FSA_PARTITION_CACHE_ELEMENT* list = nullptr;
    EXPECT_EQ(FsaGetSortedPartitionList(handle, &n, &list), FSA_STS_SUCCESS);
    std::vector<FSA_PARTITION_CACHE_ELEMENT> v(list, list + n);
    std::free(list);
    return v;
}

struct Row {
    uint32_t drive, state, start, count;
};

TEST(PartitionCache, SortedListByDiskAndPositionWithFreeGaps) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    auto list = Sorted(a.handle());
    const uint32_t end = 128 + 4194176;
    const std::vector<Row> expected = {
        {0x000, PCE_BOTH, 128, 524288},               // volume 0: in memory and on disk, one element
        {0x000, PCE_FREE, 128 + 524288, 2097152 - 128 - 524288},
        {0x000, PCE_ON_DISK, 2097152, 262144},        // the unconfigured partition: on disk only
        {0x000, PCE_FREE, 2097152 + 262144, end - 2097152 - 262144},
        {0x001, PCE_BOTH, 128, 4194176},              // disk covered end to end: no free element
        {0x002, PCE_FREE, 128, 4194176},              // an empty disk with a master block: one free element
    };
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE("element " + std::to_string(i));
        EXPECT_EQ(PceDrive(list[i]), expected[i].drive);
        EXPECT_EQ(list[i].state, expected[i].state);
        EXPECT_EQ(PceStart(list[i]), expected[i].start);
        EXPECT_EQ(PceCount(list[i]), expected[i].count);
        EXPECT_EQ(list[i].origin, -1);
        if (PceIsFree(list[i])) {
            EXPECT_EQ(PceWord(list[i], par::OwnerSerial0), 0u);
        }
    }
    // Entry 0 of the in-memory table never appears; the in-memory entries
    // carry their index.
    EXPECT_EQ(PceWord(list[0], par::Index), 1u);
}

TEST(PartitionCache, StaysCurrentUntilMarkedStale) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }), FSA_STS_SUCCESS);
    a.emu.ResetCounters();
    ASSERT_EQ(FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }), FSA_STS_SUCCESS);
    EXPECT_EQ(a.emu.FibCount(500), 0u) << "a current cache is not read again";

    // The adapter forgets container 0; the cache still shows it configured
    // until it is marked stale.
    ASSERT_EQ(a.emu.Control("container 0 forget 0"), "ok");
    auto configured = [&] {
        CtCacheScope lock(a.ctx());
        return (PceWord(lock.Elements()[0], par::Flags) & par::FLAG_CONFIGURED) != 0;
    };
    bool flag = false;
    ASSERT_EQ(FsaCatchStatus([&] { flag = configured(); }), FSA_STS_SUCCESS);
    EXPECT_TRUE(flag);
    CT_InvalidateCache(a.ctx());
    ASSERT_EQ(FsaCatchStatus([&] { flag = configured(); }), FSA_STS_SUCCESS);
    EXPECT_FALSE(flag);
    EXPECT_GT(a.emu.FibCount(500), 0u);
}

// A program that keeps what it read in its own rows gives the list back
// between readings: the next lookup reads it again, with whatever changed
// meanwhile (here without an event), and the container identities that
// events are named by stay.
TEST(PartitionCache, AReleasedListIsReadAgainWithWhatChangedMeanwhile) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }), FSA_STS_SUCCESS);
    const uint32_t identities = a.ctx()->containerCache.count;
    ASSERT_GT(identities, 0u);
    ASSERT_EQ(FsaReleasePartitionCache(a.handle()), FSA_STS_SUCCESS);
    EXPECT_EQ(a.ctx()->partitionList->elements, nullptr);
    EXPECT_EQ(a.ctx()->partitionList->count, 0u);
    EXPECT_EQ(a.ctx()->containerCache.count, identities);

    ASSERT_EQ(a.emu.Control("container 0 forget 0"), "ok");
    a.emu.ResetCounters();
    bool configured = true;
    uint32_t count = 0;
    ASSERT_EQ(FsaCatchStatus([&] {
                  CtCacheScope lock(a.ctx());
                  configured = (PceWord(lock.Elements()[0], par::Flags) & par::FLAG_CONFIGURED) != 0;
                  count = lock.Count();
              }),
              FSA_STS_SUCCESS);
    EXPECT_GT(a.emu.FibCount(500), 0u) << "read again";
    EXPECT_FALSE(configured);
    EXPECT_EQ(count, 6u);
    // Released again, then once more with nothing left to give back.
    EXPECT_EQ(FsaReleasePartitionCache(a.handle()), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaReleasePartitionCache(a.handle()), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaReleasePartitionCache(reinterpret_cast<void*>(uintptr_t{77})), FSA_STS_INVALID_HANDLE);
}

TEST(PartitionCache, AFailedRebuildLeavesTheCacheStaleForTheNextTry) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.emu.Control("fail ct 85 status 199"), "ok");
    EXPECT_EQ(FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }), 39u);
    EXPECT_EQ(a.ctx()->partitionList->valid, 0u);
    EXPECT_EQ(FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }), FSA_STS_SUCCESS);
    EXPECT_EQ(a.ctx()->partitionList->count, 6u);
}

TEST(PartitionCache, LookupsByContainerAndDrive) {
    EmulatedAdapter a(kLayout);
    FSA_PARTITION_CACHE_ELEMENT* e = nullptr;
    ASSERT_EQ(FsaCatchStatus([&] { e = CT_GetScsiPCE(a.ctx(), 0x001); }), FSA_STS_SUCCESS);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(PceHalf(*e, par::FirstNumber), 1u);
    ASSERT_EQ(FsaCatchStatus([&] { e = CT_GetScsiPCE(a.ctx(), 0x7F); }), FSA_STS_SUCCESS);
    EXPECT_EQ(e, nullptr);
    // A single adapter's disks lie on no shared disk set: no element passes
    // the container lookup, and its disk-set information stays zero.
    FSA_DISK_SET_INFO ds;
    std::memset(&ds, 0xAB, sizeof ds);
    ASSERT_EQ(FsaCatchStatus([&] { CT_GetCtrDiskSetInfo(a.ctx(), 0, &ds); }), FSA_STS_SUCCESS);
    EXPECT_EQ(+ds.number, 0u);
    EXPECT_EQ(ds.channelKind, 0u);
}

TEST(PartitionCache, PartitionLimits) {
    EmulatedAdapter a(kLayout);
    uint32_t max = 0, onDrive = 0, onEmpty = 9;
    FSA_SCSI_DEVICE d0{0, 0, 0, 0, 0}, d2{0, 2, 0, 0, 0};
    ASSERT_EQ(FsaCatchStatus([&] {
                  max = CT_GetMaxNumberOfCtrPartitions(a.ctx());
                  onDrive = CT_GetNumberOfPartitionsAlreadyOnDevice(a.ctx(), &d0);
                  onEmpty = CT_GetNumberOfPartitionsAlreadyOnDevice(a.ctx(), &d2);
              }),
              FSA_STS_SUCCESS);
    EXPECT_EQ(max, 10u);
    EXPECT_EQ(onDrive, 2u) << "the volume and the unconfigured partition";
    EXPECT_EQ(onEmpty, 0u);
    EXPECT_EQ(CT_GetNumberOfPartitionsAlreadyOnDevice(a.ctx(), nullptr), 0u);
    // The partitions held count (3: the volumes and the unconfigured
    // partition), not the 3 free elements between them.
    uint32_t held = 0;
    ASSERT_EQ(FsaCatchStatus([&] { held = CT_CountPartitionsHeld(a.ctx()); }), FSA_STS_SUCCESS);
    EXPECT_EQ(held, 3u);
    EXPECT_EQ(FsaCatchStatus([&] { CT_CheckMaxNumberOfPartitions(a.ctx(), 253); }), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaCatchStatus([&] { CT_CheckMaxNumberOfPartitions(a.ctx(), 254); }), 528u);
}

TEST(PartitionCache, MergesTheClusterPartnersList) {
    // Two adapters of one emulator: vyx1 plays the partner.
    const char* two = R"({"adapters":[
      {"index":0,"buses":1,"disks":[{"bus":0,"target":0,"size":2147483648},{"bus":0,"target":5,"size":2147483648}],
       "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":268435456}]}]},
      {"index":1,"buses":1,"serial":[170000001,0],"disks":[{"bus":0,"target":3,"size":2147483648}],
       "containers":[{"number":0,"type":"volume","members":[{"disk":[0,3,0],"size":134217728}]}]}]})";
    EmulatedAdapter a(two);
    const int partnerFd = a.emu.Open("/dev/vyx1", O_RDWR);
    ASSERT_GE(partnerFd, 0);
    TestAdapterContext partner(FSA_ACC_READ_WRITE, partnerFd);
    ASSERT_EQ(FsaCatchStatus([&] { CT_LoadAdapterInfo(&partner.context); }), FSA_STS_SUCCESS);
    a.ctx()->partnerHandle = partner.context.handle;

    ASSERT_EQ(FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }), FSA_STS_SUCCESS);
    const FSA_PARTITION_LIST_HOLDER* h = a.ctx()->partitionList;
    ASSERT_EQ(h->count, 2u + 1u + 2u) << "local: volume, free, free disk; partner: volume, free";
    int fromPartner = 0;
    int32_t lastDrive = -1;
    for (uint32_t i = 0; i < h->count; ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = h->elements[i];
        if (e.origin == 0) ++fromPartner;
        EXPECT_GE(static_cast<int32_t>(PceDrive(e)), lastDrive) << "ordered by drive";
        lastDrive = static_cast<int32_t>(PceDrive(e));
    }
    EXPECT_EQ(fromPartner, 2);
    // The partner's elements carry its serial; its drive keeps its handle
    // (both adapters number their buses alike).
    EXPECT_EQ(PceDrive(h->elements[2]), 0x003u);
    EXPECT_EQ(PceWord(h->elements[2], par::OwnerSerial0), 170000001u);
}

}  // namespace

namespace {

// Records that start where another starts, or inside one, on a 1 GiB disk.
// A leftover (a container the adapter no longer describes) at the start of a
// configured container's partition never shortens it, wherever its record
// lies in the disk's table; two leftovers of one container number are two
// incarnations of it, and the newer stands whole (the later creation date
// and time, for one date the higher configuration age); other records of
// the same standing keep the smaller count. A record starting inside a
// placed one is dropped.
struct SameStartCase {
    const char* name;
    const char* containers;
    std::vector<Row> expected;  // drive 0 for every row
};

TEST(PartitionCacheOverlaps, ASharedStartKeepsOneElementAndTheWalkGoesOn) {
    const uint32_t end = 128 + 2097024;
    const std::vector<SameStartCase> cases = {
        {"a shorter leftover after the configured partition, another inside it",
         R"({"number":0,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":1048576}]},
            {"number":7,"type":"volume","configured":false,"members":[{"disk":[0,0,0],"start":65536,"size":524288}]},
            {"number":8,"type":"volume","configured":false,"members":[{"disk":[0,0,0],"start":327680,"size":131072}]})",
         {{0, PCE_BOTH, 128, 2048}, {0, PCE_FREE, 128 + 2048, end - 128 - 2048}}},
        {"a shorter leftover whose record comes first in the disk's table",
         R"({"number":9,"type":"volume","configured":false,"created":[2020,1,1,0,0,0],"configAge":1,
             "members":[{"disk":[0,0,0],"start":65536,"size":134217728}]},
            {"number":1,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":268435456}]})",
         {{0, PCE_BOTH, 128, 524288}, {0, PCE_FREE, 128 + 524288, end - 128 - 524288}}},
        {"a longer leftover: the configured partition keeps its own count",
         R"({"number":1,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":268435456}]},
            {"number":9,"type":"volume","configured":false,"members":[{"disk":[0,0,0],"start":65536,"size":536870912}]})",
         {{0, PCE_BOTH, 128, 524288}, {0, PCE_FREE, 128 + 524288, end - 128 - 524288}}},
        {"two leftovers at one start: the smaller count",
         R"({"number":7,"type":"volume","configured":false,"members":[{"disk":[0,0,0],"start":65536,"size":1048576}]},
            {"number":8,"type":"volume","configured":false,"members":[{"disk":[0,0,0],"start":65536,"size":524288}]})",
         {{0, PCE_ON_DISK, 128, 1024}, {0, PCE_FREE, 128 + 1024, end - 128 - 1024}}},
        {"two incarnations of one number: the newer smaller one whole, its record second",
         R"({"number":9,"type":"volume","configured":false,"created":[2020,1,1,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":536870912}]},
            {"number":9,"type":"volume","configured":false,"created":[2024,1,1,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":268435456}]})",
         {{0, PCE_ON_DISK, 128, 524288}, {0, PCE_FREE, 128 + 524288, end - 128 - 524288}}},
        {"two incarnations of one number: the newer larger one whole, free space past it",
         R"({"number":9,"type":"volume","configured":false,"created":[2020,1,1,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":268435456}]},
            {"number":9,"type":"volume","configured":false,"created":[2024,1,1,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":536870912}]})",
         {{0, PCE_ON_DISK, 128, 1048576}, {0, PCE_FREE, 128 + 1048576, end - 128 - 1048576}}},
        {"two incarnations of one number: the newer's record first",
         R"({"number":9,"type":"volume","configured":false,"created":[2024,1,1,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":536870912}]},
            {"number":9,"type":"volume","configured":false,"created":[2020,1,1,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":268435456}]})",
         {{0, PCE_ON_DISK, 128, 1048576}, {0, PCE_FREE, 128 + 1048576, end - 128 - 1048576}}},
        {"two incarnations of one date and stamp: the one written at the higher age",
         R"({"number":9,"type":"volume","configured":false,"configAge":2,"created":[2022,1,1,1,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":536870912}]},
            {"number":9,"type":"volume","configured":false,"created":[2022,1,1,1,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":268435456}]})",
         {{0, PCE_ON_DISK, 128, 524288}, {0, PCE_FREE, 128 + 524288, end - 128 - 524288}}},
        {"two incarnations of one date and stamp: the higher age's record first",
         R"({"number":9,"type":"volume","configured":false,"created":[2022,1,1,1,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":536870912}]},
            {"number":9,"type":"volume","configured":false,"configAge":2,"created":[2022,1,1,1,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":268435456}]})",
         {{0, PCE_ON_DISK, 128, 1048576}, {0, PCE_FREE, 128 + 1048576, end - 128 - 1048576}}},
        {"two incarnations a day apart across a month's end: the later day",
         R"({"number":9,"type":"volume","configured":false,"created":[2024,2,1,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":268435456}]},
            {"number":9,"type":"volume","configured":false,"created":[2024,1,31,0,0,0],
             "members":[{"disk":[0,0,0],"start":65536,"size":536870912}]})",
         {{0, PCE_ON_DISK, 128, 524288}, {0, PCE_FREE, 128 + 524288, end - 128 - 524288}}},
    };
    for (const SameStartCase& c : cases) {
        SCOPED_TRACE(c.name);
        EmulatedAdapter a(std::string(R"({"adapters":[{"index":0,"buses":1,"configAge":3,)"
                                      R"("disks":[{"bus":0,"target":0,"size":1073741824}],"containers":[)") +
                          c.containers + "]}]}");
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        auto list = Sorted(a.handle());
        ASSERT_EQ(list.size(), c.expected.size());
        for (size_t i = 0; i < list.size(); ++i) {
            SCOPED_TRACE("element " + std::to_string(i));
            EXPECT_EQ(list[i].state, c.expected[i].state);
            EXPECT_EQ(PceStart(list[i]), c.expected[i].start);
            EXPECT_EQ(PceCount(list[i]), c.expected[i].count);
        }
        // The element kept at a configured partition's start is that
        // partition's, so its container's lookups find it whole.
        if (list[0].state == PCE_BOTH) {
            EXPECT_NE(PceWord(list[0], par::Flags) & par::FLAG_CONFIGURED, 0u);
        }
    }
}

TEST(PartitionCacheOverlaps, AStalePartitionOfANumberInUseConflicts) {
    EmulatedAdapter a(R"({"adapters":[{"index":0,"buses":1,"disks":[{"bus":0,"target":0,"size":1073741824}],
      "containers":[
       {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1048576}]},
       {"number":0,"type":"volume","configured":false,"members":[{"disk":[0,0,0],"start":16777216,"size":1048576}]}]}]})");
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{0, 0, 0x0A1B2C00};
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(info->IsPhantom, 0u);
    EXPECT_EQ(info->MemberCount, 1u);
    EXPECT_EQ(+info->Members[0].space.start, 65536u) << "the configured incarnation, not the stale one";
    FSA_PARTITION_INFO p;
    ASSERT_EQ(FsaGetFsaPartitionInfo(a.handle(), 1, nullptr, &p), FSA_STS_SUCCESS);
    FSA_PARTITION key = p.Partition;
    ASSERT_EQ(FsaGetFsaPartitionInfo(a.handle(), 1, &key, &p), FSA_STS_SUCCESS);  // free space
    key = p.Partition;
    ASSERT_EQ(FsaGetFsaPartitionInfo(a.handle(), 1, &key, &p), FSA_STS_SUCCESS);  // the stale partition
    EXPECT_EQ(p.State, 6u);
    EXPECT_EQ(+p.Partition.start, 16777216u);
}

}  // namespace
