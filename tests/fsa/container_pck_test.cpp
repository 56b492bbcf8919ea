// Parameter checks: container predicates by mask, chunk sizes and free
// space, each as a table of records with the status they must give.
#include <string>
#include <vector>

#include "container_fixture.h"
#include "fsa/container/pck.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

const char* kLayout = R"({"adapters":[{"index":0,"buses":2,
 "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592},
          {"bus":0,"target":2,"size":8589934592},{"bus":1,"target":0,"size":8589934592},
          {"bus":1,"target":1,"size":8589934592},{"bus":1,"target":2,"size":8589934592}],
 "containers":[
  {"number":0,"type":"volume","readOnly":true,"members":[{"disk":[0,0,0],"start":65536,"size":1073741824}]},
  {"number":1,"type":"mirror","locked":true,"members":[{"disk":[0,2,0],"size":1073741824},{"disk":[1,0,0],"size":1073741824}]},
  {"number":2,"type":"stripe","members":[{"disk":[1,1,0],"size":1073741824},{"disk":[1,2,0],"size":1073741824}]},
  {"number":3,"type":"raid5","members":[{"disk":[0,0,0],"size":536870912},{"disk":[0,1,0],"size":536870912},{"disk":[0,2,0],"size":536870912}]},
  {"number":4,"type":"mirror","members":[{"disk":[1,0,0],"size":268435456},{"disk":[1,1,0],"size":268435456}]},
  {"number":5,"type":"mirror","members":[{"disk":[1,2,0],"size":268435456},{"disk":[0,0,0],"size":268435456}]},
  {"number":6,"type":"volume","members":[{"container":4},{"container":5}]},
  {"number":7,"type":"raid5","members":[{"disk":[0,1,0],"size":67108864},{"disk":[0,2,0],"size":67108864,"dead":true},{"disk":[1,0,0],"size":67108864}]},
  {"number":11,"type":"snapshot","source":2,"backing":12},
  {"number":12,"type":"volume","members":[{"disk":[1,2,0],"size":67108864}]}
 ]}]})";

struct MaskCase {
    uint32_t id;
    uint64_t mask;
    FSA_STATUS status;
    int found;
};

std::string Name(const MaskCase& c) { return "container " + std::to_string(c.id) + " mask " + std::to_string(c.mask); }

TEST(ContainerMask, EachPredicateGivesItsStatus) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    const MaskCase cases[] = {
        {64, 0, 41, 1},              // above the highest container number, whatever the mask
        {30, 0x400, 173, 0},         // not addressable by the host
        {20, 0x100, 11, 0},          // no such container
        {0, 0, 1, 1},                // no predicate asked
        {0, 0x100, 153, 1},          // it exists
        {0, 0x10, 143, 1},           // read-only
        {1, 0x10, 1, 1},
        {1, 0x20, 144, 1},           // read-write
        {0, 0x20, 1, 1},
        {1, 0x40000000, 42, 1},      // locked
        {1, 0x80, 151, 1},           // not a volume
        {0, 0x80, 1, 1},
        {3, 0x100000, 223, 1},       // RAID-5
        {6, 0x4, 107, 1},            // multilevel
        {0, 0x2, 141, 1},            // not multilevel
        {6, 0x2, 1, 1},
        {4, 0x8, 142, 1},            // used inside a multilevel container
        {1, 0x8, 1, 1},
        {0, 0x1000, 103, 1},         // not a mirror
        {1, 0x1000, 1, 1},
        {6, 0x1000, 1, 1},           // its members are mirrors
        {2, 0x2000, 180, 1},         // neither mirror nor RAID-5 (its data, at 63)
        {3, 0x2000, 1, 1},
        {0, 0x8000, 185, 1},         // not a snapshot
        {11, 0x4000, 186, 1},        // a snapshot
        {11, 0x4, 107, 1},           // a snapshot counts as multilevel
        {12, 0x80000, 212, 1},       // part of a snapshot
        {2, 0x8000, 1, 1},           // the snapshotted source is a snapshot container
        {2, 0x4000, 186, 1},
        {2, 0x4, 107, 1},
        {63, 0x80000, 212, 1},       // the source's data is part of the snapshot
        {63, 0x8000, 185, 1},
        {3, 0x8000000, 405, 1},      // no dead partition
        {7, 0x8000000, 1, 1},        // one dead partition
        {3, 0x40, 1, 1},             // no task runs
        {3, 0x80000000ull, 1, 1},    // not on a shared channel
    };
    for (const MaskCase& c : cases) {
        int found = -1;
        FSA_STATUS st = 0;
        ASSERT_EQ(FsaCatchStatus([&] { st = PCK_ContainerIsRet(a.ctx(), c.id, c.mask, &found); }), FSA_STS_SUCCESS) << Name(c);
        EXPECT_EQ(st, c.status) << Name(c);
        EXPECT_EQ(found, c.found) << Name(c);
        int predicate = -1;
        EXPECT_EQ(FSA_STS_SUCCESS, FsaCatchStatus([&] { predicate = PCK_ContainerIs(a.ctx(), c.id, c.mask, FSA_RETURN_IT); }));
        EXPECT_EQ(predicate, (c.status != 1 && c.found == 1) ? 1 : 0) << Name(c);
        EXPECT_EQ(FsaCatchStatus([&] { PCK_ThrowIfContainerIs(a.ctx(), c.id, c.mask); }), c.status) << Name(c);
    }
}

TEST(ChunkSize, LimitsMultipleAndDivisor) {
    EmulatedAdapter a(kLayout);  // 8 KiB to 1 MiB in steps of 8 KiB
    struct Row { uint32_t chunk; uint64_t size; FSA_STATUS status; } rows[] = {
        {65536, 64 * MiB, 1}, {8192, 64 * MiB, 1}, {1048576, GiB, 1}, {4096, 64 * MiB, 26},
        {2097152, GiB, 26},   {24576, 64 * MiB, 26}, {12288, 48 * MiB, 26}, {0, 64 * MiB, 26},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FsaCatchStatus([&] { PCK_ValidateChunkSize(a.ctx(), r.chunk, r.size); }), r.status) << r.chunk;
}

FSA_STORAGE_DEVICE_SPACE Space(uint8_t bus, uint8_t target, uint64_t start, uint64_t size) {
    FSA_STORAGE_DEVICE_SPACE s{};
    s.device = {0, {bus, target, 0, 0, 0x0A1B2C00}};
    s.start = start;
    s.size = size;
    return s;
}

TEST(FreeSpace, ExtentsAreAcceptedOnlyInsideFreeSpace) {
    EmulatedAdapter a(kLayout);
    const uint64_t afterVol = 65536 + GiB + 512 * MiB + 256 * MiB;  // disk 0:0 holds 0, 3 and 5 in turn
    const uint64_t diskEnd = 65536 + 8 * GiB - 65536;               // usable area of an 8 GiB disk
    struct Row {
        const char* what;
        std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
        int skipMinimum;
        FSA_STATUS status;
    };
    const std::vector<Row> rows = {
        {"inside free space", {Space(0, 0, afterVol, 16 * MiB)}, 0, 1},
        {"below the minimum size", {Space(0, 0, afterVol, 64 * 1024)}, 0, 146},
        {"below the minimum, minimum skipped", {Space(0, 0, afterVol, 64 * 1024)}, 1, 1},
        {"misaligned start", {Space(0, 0, afterVol + 512, 16 * MiB)}, 0, 147},
        {"misaligned size", {Space(0, 0, afterVol, 16 * MiB + 4096)}, 0, 147},
        {"inside a partition", {Space(0, 0, MiB, 16 * MiB)}, 0, 148},
        {"in the adapter's reserved area", {Space(0, 0, 0, 16 * MiB)}, 1, 149},
        {"running past the disk's end", {Space(0, 0, diskEnd - 16 * MiB, 32 * MiB)}, 0, 149},
        {"touching end to start", {Space(1, 2, 4 * GiB, 16 * MiB), Space(1, 2, 4 * GiB + 16 * MiB, 16 * MiB)}, 0, 1},
        {"overlapping by 64 KiB", {Space(1, 2, 4 * GiB, 16 * MiB), Space(1, 2, 4 * GiB + 16 * MiB - 65536, 16 * MiB)}, 0, 150},
    };
    for (const Row& r : rows)
        EXPECT_EQ(FsaCatchStatus([&] {
                      PCK_ValidateFreeSpace(a.ctx(), r.spaces.data(), static_cast<uint32_t>(r.spaces.size()), r.skipMinimum);
                  }),
                  r.status)
            << r.what;
}

TEST(FreeSpace, ADriveAtItsPartitionLimitRefusesBeforeAnyOtherTest) {
    EmulatedAdapter a(kLayout);
    // Drive 1:1 holds two partitions and takes ten: nine misaligned extents
    // are refused for their number before their alignment is looked at.
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    for (int i = 0; i < 9; ++i) spaces.push_back(Space(1, 1, 4 * GiB + 512 + i * 32 * MiB, 16 * MiB));
    EXPECT_EQ(FsaCatchStatus([&] { PCK_ValidateFreeSpace(a.ctx(), spaces.data(), 9, 1); }), 581u);
    spaces.resize(8);
    EXPECT_EQ(FsaCatchStatus([&] { PCK_ValidateFreeSpace(a.ctx(), spaces.data(), 8, 1); }), 147u);
}

TEST(Buffers, ZeroingAndReadOnlyChecksAlwaysPass) {
    std::vector<uint8_t> b(10, 0xAA);
    EXPECT_EQ(PCK_ValidateAndZeroBuffer(b.data(), 10, FSA_THROW_IT), 1);
    EXPECT_EQ(b, std::vector<uint8_t>(10, 0));
    EXPECT_EQ(PCK_ValidateReadonlyBuffer(b.data(), 10, FSA_THROW_IT), 1);
    TestAdapterContext c;
    EXPECT_FALSE(PCK_HasNoHostDriver(&c.context));
    c.context.simulator = 1;
    EXPECT_TRUE(PCK_HasNoHostDriver(&c.context));
}

}  // namespace
