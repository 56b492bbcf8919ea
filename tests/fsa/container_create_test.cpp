// Creating containers through the library against the emulator running in
// the test process: each kind from free space lands on the adapter as asked
// (type, members, starts, sizes, chunk) with the job it implies; refused
// requests change nothing and send no creation; containers from containers,
// mirrors of volumes and grown volume sets; the older creation command when
// the adapter refuses the block; records that cannot carry 2 TiB.
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "creation_fixture.h"
#include "fsa/container/create_records.h"
#include "fsa/container/dead_partitions.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/pck.h"
#include "fsa/unix/host_containers.h"
#include "fsa/core/context.h"
#include "fsa/core/status.h"
#include "fsa_errors.h"
#include "vyx_ct_wire.h"
#include "test_names.h"

namespace {

// Binary units: 2 * TiB is 2^41 bytes, which is 2^32 sectors of 512 bytes, one more than a 32-bit
// sector count can hold.
constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB, TiB = 1024 * GiB;
// Every extent begins 64 KiB into its disk, which is sector 128 (65536 / 512); the partition
// lookup further down expects exactly that start sector.
constexpr uint64_t kStart = 64 * KiB;

// Six empty 8 GiB disks on two buses (or disks of the given size).
std::string Disks(uint64_t size = 8 * GiB, int count = 6) {
    std::string disks;
    // Disk i goes to bus i / 3 and target i % 3, so the default six disks take targets 0 to 2 on
    // buses 0 and 1; for example, disk 4 is bus 1, target 1.
    for (int i = 0; i < count; ++i)
        disks += std::string(i ? "," : "") + "{\"bus\":" + std::to_string(i / 3) + ",\"target\":" + std::to_string(i % 3) +
                 ",\"lun\":0,\"size\":" + std::to_string(size) + "}";
    // All disks belong to adapter index 0, and the configuration declares no containers, so every
    // creation starts on empty disks.
    return R"({"adapters":[{"index":0,"disks":[)" + disks + "]}]}";
}

// The fixture over the emulated adapter, loaded with Disks() unless a test passes its own
// configuration.
struct Creation : CreationAdapter {
    explicit Creation(const std::string& config = Disks()) : CreationAdapter(config) {}
    // Joins the kinds of the emulator's jobs whose object is the given container, each followed by
    // a space, in the emulator's order; an empty string means no job was started.
    std::string JobKinds(uint32_t container) {
        std::string out;
        for (const vyxemu::JobConfig& j : Config().jobs)
            if (j.object == container) out += std::to_string(j.kind) + " ";
        return out;
    }
    // The emulator answers "ok N". substr(3) drops the "ok " prefix so stoull can parse N, the
    // number of CT 179 commands the adapter has received.
    uint64_t Creates() { return std::stoull(emu.Control("count ct 179").substr(3)); }
    // Passes the extent count and array from the vector. The name may be null, and the last
    // argument is always null here.
    FSA_STATUS Primary(FSA_CONTAINER_TYPE type, const std::vector<FSA_STORAGE_DEVICE_SPACE>& spaces, uint32_t chunk,
                       tag_FSA_CONTAINER* out, const char* name = nullptr) {
        return FsaCreatePrimaryContainer(handle(), out, type, name, static_cast<unsigned>(spaces.size()), spaces.data(),
                                         chunk, nullptr);
    }
};

// One row of the creation table: the request, what the emulator must record, and what the library
// then reports back.
struct KindCase {
    const char* what;
    FSA_CONTAINER_TYPE type;
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    uint32_t chunk;
    // The type string the emulator stores for the built container; listedType and size are what
    // FsaGetContainerInfo returns afterwards.
    const char* emulatorType;
    FSA_CONTAINER_TYPE listedType;
    uint64_t size;
    const char* jobs;  // job kinds the creation started on the container
};

// A row is shown by its name: its bytes hold padding that nothing sets.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class CreateKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(CreateKinds, LandsOnTheAdapterAsAsked) {
    const KindCase& c = GetParam();
    Creation a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(a.Primary(c.type, c.spaces, c.chunk, &out, "Label0123456789ABCDEF"), 1u) << c.what;
    // The adapter starts with no containers, so the first creation takes number 0.
    EXPECT_EQ(out.id, 0u);
    const vyxemu::ContainerConfig* made = a.Find(out.id);
    ASSERT_NE(made, nullptr) << c.what;
    EXPECT_EQ(made->type, c.emulatorType);
    // The 21-character label asked for is stored cut to its first 16 characters.
    EXPECT_EQ(made->name, "Label0123456789A");
    ASSERT_EQ(made->members.size(), c.spaces.size());
    for (size_t i = 0; i < c.spaces.size(); ++i) {
        EXPECT_EQ(made->members[i].bus, c.spaces[i].device.scsi.bus) << i;
        EXPECT_EQ(made->members[i].target, c.spaces[i].device.scsi.target) << i;
        EXPECT_EQ(made->members[i].start, uint64_t{c.spaces[i].start}) << i;
        // A volume (type 3) keeps each extent's own size. For the other kinds, every member is
        // compared with the first extent's size, and the rows give all members equal sizes.
        EXPECT_EQ(made->members[i].size, uint64_t{c.type == 3 ? c.spaces[i].size : c.spaces[0].size}) << i;
    }
    // The volume and mirror rows pass chunk 0, so no chunk is compared for them.
    if (c.chunk != 0) {
        EXPECT_EQ(made->chunk, c.chunk);
    }
    EXPECT_EQ(a.JobKinds(out.id), c.jobs) << c.what;
    // The info record is read into a byte buffer of the documented size and viewed through the
    // structure.
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &out, info, FSA_CONTAINER_INFO_BUFFER), 1u);
    EXPECT_EQ(info->Type, c.listedType);
    EXPECT_EQ(uint64_t{info->Size}, c.size);
}

// Sizes follow each kind. The volume sums its extents (100 + 200 = 300 MiB). The stripe of three
// 100 MiB extents gives 300 MiB. The three-member RAID-5 keeps two members' worth (200 MiB). The
// mirror keeps one copy (1 GiB). Types 7 and 8 are both listed as 4 and differ only in the job
// started, or in no job at all.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateKinds,
    ::testing::Values(
        KindCase{"volume of two extents", 3, {Space(0, 0, kStart, 100 * MiB), Space(1, 0, kStart + 64 * MiB, 200 * MiB)},
                 0, "volume", 3, 300 * MiB, ""},
        KindCase{"stripe", 2, {Space(0, 0, kStart, 100 * MiB), Space(0, 1, kStart, 100 * MiB), Space(0, 2, kStart, 100 * MiB)},
                 32768, "stripe", 2, 300 * MiB, ""},
        KindCase{"RAID-5 scrubbed", 4, {Space(0, 0, kStart, 100 * MiB), Space(0, 1, kStart, 100 * MiB), Space(1, 1, kStart, 100 * MiB)},
                 65536, "raid5", 4, 200 * MiB, "107 "},
        KindCase{"RAID-5 without a scrub", 7, {Space(0, 0, kStart, 100 * MiB), Space(0, 1, kStart, 100 * MiB), Space(1, 1, kStart, 100 * MiB)},
                 65536, "raid5", 4, 200 * MiB, ""},
        KindCase{"RAID-5 cleared", 8, {Space(0, 0, kStart, 100 * MiB), Space(0, 1, kStart, 100 * MiB), Space(1, 1, kStart, 100 * MiB)},
                 65536, "raid5", 4, 200 * MiB, "101 "},
        KindCase{"mirror", 1, {Space(0, 0, kStart, 1 * GiB), Space(1, 2, kStart, 1 * GiB)}, 0, "mirror", 1, 1 * GiB, "103 "}),
                         vyxtest::FieldName(&KindCase::what));

// One refused request and the exact status the entry point must return for it.
struct RefusalCase {
    const char* what;
    FSA_CONTAINER_TYPE type;
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    FSA_STATUS status;
};

class CreateRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CreateRefusals, ChangeNothingOnTheAdapter) {
    const RefusalCase& c = GetParam();
    // Container 0 already holds 1 GiB from byte 65536 of disk 0:0, so any extent placed there
    // collides with it.
    Creation a(R"({"adapters":[{"index":0,"disks":[
        {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
        {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592}],
        "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":1073741824}]}]}]})");
    ASSERT_EQ(a.load, 1u);
    // The container listing is captured before the request so the test can prove the refusal
    // changed nothing.
    const std::string before = a.emu.Control("container 0 list");
    tag_FSA_CONTAINER out{};
    // Every row is sent with chunk 65536, and no out tag value is checked.
    EXPECT_EQ(a.Primary(c.type, c.spaces, 65536, &out), c.status) << c.what;
    EXPECT_EQ(a.emu.Control("container 0 list"), before) << c.what;
    EXPECT_EQ(a.Creates(), 0u) << c.what;
}

// Overlap case: the second extent starts 64 MiB after the first, which is 100 MiB long, so they
// share 36 MiB. Beyond-disk case: it starts 64 MiB before the end of the 8 GiB disk and runs 36
// MiB past it. Missing-disk case: bus 2, target 9 is not in the configuration.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateRefusals,
    ::testing::Values(
        RefusalCase{"space taken by container 0", 3, {Space(0, 0, kStart, 100 * MiB)}, 148},
        RefusalCase{"two extents overlapping", 3, {Space(0, 1, kStart, 100 * MiB), Space(0, 1, kStart + 64 * MiB, 100 * MiB)}, 150},
        RefusalCase{"beyond the disk", 3, {Space(0, 1, 8 * GiB - 64 * MiB, 100 * MiB)}, 149},
        RefusalCase{"a disk that does not exist", 3, {Space(2, 9, kStart, 100 * MiB)}, 149},
        RefusalCase{"RAID-5 of two extents", 4, {Space(0, 1, kStart, 100 * MiB), Space(0, 2, kStart, 100 * MiB)}, 211},
        RefusalCase{"a type creation does not know", 5, {Space(0, 1, kStart, 100 * MiB)}, 22},
        RefusalCase{"mirror of three", 1, {Space(0, 1, kStart, 100 * MiB), Space(0, 2, kStart, 100 * MiB), Space(1, 0, kStart, 100 * MiB)}, 521},
        RefusalCase{"RAID-10 of three", 13, {Space(0, 1, kStart, 100 * MiB), Space(0, 2, kStart, 100 * MiB), Space(1, 0, kStart, 100 * MiB)}, 523},
        RefusalCase{"RAID-5 set of RAID-5 sets with no grouping", 26,
                    {Space(0, 1, kStart, 64 * MiB), Space(0, 1, kStart + 64 * MiB, 64 * MiB), Space(0, 1, kStart + 128 * MiB, 64 * MiB),
                     Space(0, 2, kStart, 64 * MiB), Space(0, 2, kStart + 64 * MiB, 64 * MiB), Space(0, 2, kStart + 128 * MiB, 64 * MiB),
                     Space(1, 0, kStart, 64 * MiB)},
                    543}),
                         vyxtest::FieldName(&RefusalCase::what));

// The boundary of every total a creation record carries in 32 bits of
// sectors, through the entry point on disks of 2 TiB: the largest total the
// extents can make fits and is built; one 64 KiB step more is refused with
// the status that says so, and nothing is sent.
// One extent of each size from the start of its own disk, three disks a
// bus.
std::vector<FSA_STORAGE_DEVICE_SPACE> ExtentPerDisk(const std::vector<uint64_t>& sizes) {
    // Extent i sits on bus i / 3, target i % 3, always at kStart, so up to six extents use six
    // different disks.
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    for (size_t i = 0; i < sizes.size(); ++i) spaces.push_back(Space(static_cast<int>(i / 3), i % 3, kStart, sizes[i]));
    return spaces;
}

// One row of the 2 TiB boundary: how many extents, their sizes, and the size expected when the
// container is built.
struct BoundaryCase {
    const char* what;
    FSA_CONTAINER_TYPE type;
    int count;        // extents, one per disk
    uint64_t each;    // every extent's size but the last
    uint64_t last;    // the last extent's size
    uint64_t built;   // the size of the container built, 0 when refused
};

class CreateBoundary : public ::testing::TestWithParam<BoundaryCase> {};

TEST_P(CreateBoundary, TheLargestTotalFitsAndOneStepMoreIsRefused) {
    const BoundaryCase& c = GetParam();
    // The six disks are 2 TiB each, so the disks themselves can hold every extent and only the
    // record's limit decides the outcome.
    Creation a(Disks(2 * TiB, 6));
    ASSERT_EQ(a.load, 1u);
    // count copies of each are made, then the last one is replaced by last; a row with count 1
    // would therefore hold only last.
    std::vector<uint64_t> sizes(static_cast<size_t>(c.count), c.each);
    sizes.back() = c.last;
    const std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = ExtentPerDisk(sizes);
    const std::string before = a.emu.Control("container 0 list");
    tag_FSA_CONTAINER out{};
    const FSA_STATUS st = a.Primary(c.type, spaces, 65536, &out);
    // A refused row must show three things: the dedicated status, no creation command counted, and
    // an unchanged container listing.
    if (c.built == 0) {
        EXPECT_EQ(st, FSA_STS_BEYOND_ADDRESSABLE) << c.what;
        EXPECT_EQ(a.Creates(), 0u) << c.what;
        EXPECT_EQ(a.emu.Control("container 0 list"), before) << c.what;
        char text[320] = {};
        // The status's text must explain the refusal, so the status is looked up through the
        // error-text entry point into a 320-byte buffer.
        ASSERT_EQ(FsaGetErrorTextA(st, text), 1);
        EXPECT_NE(std::string(text).find("beyond what the controller can address"), std::string::npos) << text;
        return;
    }
    ASSERT_EQ(st, 1u) << c.what;
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &out, info, FSA_CONTAINER_INFO_BUFFER), 1u);
    EXPECT_EQ(uint64_t{info->Size}, c.built) << c.what;
}

constexpr uint64_t kStep = 64 * KiB;

// Built sizes are the data each kind keeps. Volume: 1 TiB + (1 TiB - 64 KiB) = 2 TiB - 64 KiB.
// Stripe: two members of 1 TiB - 64 KiB each. RAID-5 of three: two members' worth. RAID-10 of
// four: two members' worth. Type 26 of six: four members' worth, so 4 * (512 GiB - 64 KiB) = 2 TiB
// - 4 * kStep. Each partner row reaches exactly 2 TiB, or more (1500 + 700 = 2200 GiB), and is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Table, CreateBoundary,
    ::testing::Values(
        BoundaryCase{"volume just below 2 TiB", 3, 2, 1 * TiB, 1 * TiB - kStep, 2 * TiB - kStep},
        BoundaryCase{"volume of 2 TiB", 3, 2, 1 * TiB, 1 * TiB, 0},
        BoundaryCase{"volume of 1500G and 700G", 3, 2, 1500 * GiB, 700 * GiB, 0},
        BoundaryCase{"stripe just below 2 TiB", 2, 2, 1 * TiB - kStep, 1 * TiB - kStep, 2 * TiB - 2 * kStep},
        BoundaryCase{"stripe of 2 TiB", 2, 2, 1 * TiB, 1 * TiB, 0},
        BoundaryCase{"RAID-5 just below 2 TiB", 7, 3, 1 * TiB - kStep, 1 * TiB - kStep, 2 * TiB - 2 * kStep},
        BoundaryCase{"RAID-5 of 2 TiB", 7, 3, 1 * TiB, 1 * TiB, 0},
        BoundaryCase{"RAID-10 just below 2 TiB", 13, 4, 1 * TiB - kStep, 1 * TiB - kStep, 2 * TiB - 2 * kStep},
        BoundaryCase{"RAID-10 of 2 TiB", 13, 4, 1 * TiB, 1 * TiB, 0},
        BoundaryCase{"RAID-5 groups just below 2 TiB", 26, 6, 512 * GiB - kStep, 512 * GiB - kStep, 2 * TiB - 4 * kStep},
        BoundaryCase{"RAID-5 groups of 2 TiB", 26, 6, 512 * GiB, 512 * GiB, 0}),
                         vyxtest::FieldName(&BoundaryCase::what));

// The same fields at their exact edge, where no disk of the emulator can
// hold the extents: each record of a kind, and the reconfiguration request,
// is sent with the largest count of sectors its word carries (the adapter
// then refuses the space) and refused unsent with one sector more.
struct FieldCase {
    // One record field probed at its exact sector limit, given in sectors rather than bytes.
    const char* what;
    FSA_CONTAINER_TYPE type;  // 0: the reconfiguration request
    // One entry per extent, in sectors. Extents are placed one per disk by ExtentPerDisk.
    std::vector<uint64_t> sectors;
    bool fits;
};

class RecordFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RecordFields, CarryTheirLargestCountAndRefuseOneMore) {
    const FieldCase& c = GetParam();
    Creation a(Disks(2 * TiB, 6));
    ASSERT_EQ(a.load, 1u);
    std::vector<uint64_t> sizes;
    // Entries are in sectors and converted to bytes at 512 each, so kWord sectors becomes kWord *
    // 512 bytes.
    for (uint64_t n : c.sectors) sizes.push_back(n * 512);
    const std::vector<FSA_STORAGE_DEVICE_SPACE> spaces = ExtentPerDisk(sizes);
    // The reconfiguration request is counted as CT 109 and the creation as CT 179, so each row
    // checks only the command it should have sent.
    const char* counter = c.type == 0 ? "count ct 109" : "count ct 179";
    // The status of the call is collected through FsaCatchStatus so both branches can be compared
    // with FSA_STS_BEYOND_ADDRESSABLE.
    const FSA_STATUS st = FsaCatchStatus([&] {
        if (c.type == 0) {
            FSA_STORAGE_DEVICE device = spaces[0].device;
            // The only size given to the reconfiguration is the first entry converted to bytes.
            CT_GenerateMorphContainer(a.ctx(), 0, 3, 1, &device, 0, c.sectors[0] * 512, 0);
        } else {
            CT_CreateNewContainer(a.ctx(), 5, c.type, spaces.data(), static_cast<uint32_t>(spaces.size()), 65536, 1);
        }
    });
    // A fitting row only has to pass the size limit and go out exactly once; its final status is
    // whatever the adapter answers.
    if (c.fits) {
        EXPECT_NE(st, FSA_STS_BEYOND_ADDRESSABLE) << c.what;
        EXPECT_EQ(a.emu.Control(counter), "ok 1") << c.what;
    } else {
        EXPECT_EQ(st, FSA_STS_BEYOND_ADDRESSABLE) << c.what;
        EXPECT_EQ(a.emu.Control(counter), "ok 0") << c.what;
    }
}

// The largest count a 32-bit word holds, 2^32 - 1.
constexpr uint64_t kWord = 0xFFFFFFFFull;

// Sector totals per kind. Stripe: 3 * 0x55555555 = 0xFFFFFFFF, while 3 * 0x55555556 = 0x100000002.
// RAID-5 of three: 2 * 0x7FFFFFFF = 2^32 - 2. RAID-10 of four: two members' worth, the same total.
// Volume of mirrors: one side of each pair, 0x80000000 + 0x7FFFFFFF = 2^32 - 1. Type 26 of six: 4
// * 0x3FFFFFFF = 2^32 - 4. Mirror and reconfiguration rows check a single piece against the word.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordFields,
    ::testing::Values(
        FieldCase{"mirror half of 2^32-1", 1, {kWord, kWord}, true},
        FieldCase{"mirror half of 2^32", 1, {kWord + 1, kWord + 1}, false},
        FieldCase{"volume total of 2^32-1", 3, {0x80000000ull, 0x7FFFFFFFull}, true},
        FieldCase{"volume total of 2^32", 3, {0x80000000ull, 0x80000000ull}, false},
        FieldCase{"stripe total of 2^32-1", 2, {0x55555555ull, 0x55555555ull, 0x55555555ull}, true},
        FieldCase{"stripe total past 2^32-1", 2, {0x55555556ull, 0x55555556ull, 0x55555556ull}, false},
        FieldCase{"RAID-5 total of 2^32-2", 4, {0x7FFFFFFFull, 0x7FFFFFFFull, 0x7FFFFFFFull}, true},
        FieldCase{"RAID-5 total of 2^32", 4, {0x80000000ull, 0x80000000ull, 0x80000000ull}, false},
        FieldCase{"RAID-10 total of 2^32-2", 13, {0x7FFFFFFFull, 0x7FFFFFFFull, 0x7FFFFFFFull, 0x7FFFFFFFull}, true},
        FieldCase{"RAID-10 total of 2^32", 13, {0x80000000ull, 0x80000000ull, 0x80000000ull, 0x80000000ull}, false},
        FieldCase{"volume of mirrors pair of 2^32-1", 15, {kWord, kWord}, true},
        FieldCase{"volume of mirrors pair of 2^32", 15, {kWord + 1, kWord + 1}, false},
        FieldCase{"volume of mirrors total of 2^32-1", 15, {0x80000000ull, 0x80000000ull, 0x7FFFFFFFull, 0x7FFFFFFFull}, true},
        FieldCase{"volume of mirrors total of 2^32", 15, {0x80000000ull, 0x80000000ull, 0x80000000ull, 0x80000000ull}, false},
        FieldCase{"RAID-5 groups total of 2^32-4", 26, {0x3FFFFFFFull, 0x3FFFFFFFull, 0x3FFFFFFFull, 0x3FFFFFFFull, 0x3FFFFFFFull, 0x3FFFFFFFull}, true},
        FieldCase{"RAID-5 groups total of 2^32", 26, {0x40000000ull, 0x40000000ull, 0x40000000ull, 0x40000000ull, 0x40000000ull, 0x40000000ull}, false},
        FieldCase{"reconfiguration piece of 2^32-1", 0, {kWord}, true},
        FieldCase{"reconfiguration piece of 2^32", 0, {kWord + 1}, false}),
                         vyxtest::FieldName(&FieldCase::what));

// A 5 TiB member on a 6 TiB disk must make ParseConfig throw ConfigError, and the message must
// name the member's path in the configuration.
TEST(CreateLimits, TheEmulatorRefusesAMemberOfTwoTebibytes) {
    const char* config = R"({"adapters":[{"index":0,"disks":[{"bus":0,"target":0,"lun":0,"size":6597069766656}],
        "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":5497558138880}]}]}]})";
    try {
        vyxemu::ParseConfig(nlohmann::json::parse(config));
        ADD_FAILURE() << "a 5 TiB member was accepted";
    } catch (const vyxemu::ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find("adapters[0].containers[0].members[0]"), std::string::npos) << e.what();
    }
}

TEST(CreateFallback, AnAdapterThatRefusesTheBlockGetsTheOlderCommand) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    // From here on, the emulator answers CT 179 with word 0 set to 1, the refusal of the block.
    ASSERT_EQ(a.emu.Control("fail ct 179 word 0 value 1"), "ok");
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(a.Primary(2, {Space(0, 0, kStart, 100 * MiB), Space(0, 1, kStart, 100 * MiB)}, 65536, &out), 1u);
    // The stripe is built anyway, through a single CT 124 command.
    EXPECT_EQ(a.emu.Control("count ct 124"), "ok 1");
    ASSERT_NE(a.Find(out.id), nullptr);
    EXPECT_EQ(a.Find(out.id)->type, "stripe");
}

TEST(CreateRecords, OlderFormCarriesWhatFitsItsArea) {
    // A 432-byte creation record, converted into an 800-byte older-form area.
    uint8_t rec[432] = {}, area[800];
    // RAID-5 of 20 members: the older form has room for 16.
    vyxct::Set32(rec, 0, 4);
    vyxct::Set32(rec, 36, 20);
    // Member entries are 8 bytes apart from byte 40; the first word of entry i is 100 + i, so each
    // entry can be traced into the area.
    for (uint32_t i = 0; i < 20; ++i) vyxct::Set32(rec, 40 + 8 * i, 100 + i);
    CT_ConvertToOldCreateRecord(rec, area);
    // The count is copied as 20, while the entries stop after the 16th: entry 15 (value 115) is
    // carried and entry 16 stays zero.
    EXPECT_EQ(vyxct::Get32(area, 36), 20u);
    EXPECT_EQ(vyxct::Get32(area, 40 + 8 * 15), 115u);
    EXPECT_EQ(vyxct::Get32(area, 40 + 8 * 16), 0u);
    // RAID-10: side 1 of device 3 (pair 1) goes to word 64 + 2 + 10.
    std::memset(rec, 0, sizeof rec);
    // A type 10 record with 2 at byte 32 and two words at bytes 240 and 244.
    vyxct::Set32(rec, 0, 10);
    vyxct::Set32(rec, 32, 2);
    vyxct::Set32(rec, 232 + 8, 77);
    vyxct::Set32(rec, 232 + 12, 555);
    CT_ConvertToOldCreateRecord(rec, area);
    // The area is checked by word index: word 76 is byte 304, and word 77 follows it, so the two
    // values keep their order.
    EXPECT_EQ(vyxct::Get32(area, 4 * 76), 77u);
    EXPECT_EQ(vyxct::Get32(area, 4 * 77), 555u);
    // Type 14 has no older form.
    vyxct::Set32(rec, 0, 14);
    CT_ConvertToOldCreateRecord(rec, area);
    // The area still held the RAID-10 words from the previous call, so all 800 bytes being zero
    // shows that the conversion clears the area for this type.
    for (uint8_t b : area) ASSERT_EQ(b, 0);
}

TEST(CreateRecords, CreationStampPacksTheLocalTime) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    const unsigned when[6] = {2026, 12, 31, 23, 59, 58};
    // A fixed local time makes the stamp predictable. It is reset to nullptr right after the call,
    // so later tests see the real clock.
    CT_SetCreateTimeForTest(when);
    uint8_t info[16];
    CT_GenCreateInfo(a.ctx(), info);
    CT_SetCreateTimeForTest(nullptr);
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[2], 2);
    // The year is stored as an offset from 1900: 2026 - 1900 = 126.
    EXPECT_EQ(info[3], 126);
    // The month takes the low 4 bits, then the day starts at bit 4, the hour at bit 10, the minute
    // at bit 16 and the second at bit 22.
    EXPECT_EQ(vyxct::Get32(info, 4), 12u | (31u << 4) | (23u << 10) | (59u << 16) | (58u << 22));
    EXPECT_EQ(vyxct::Get32(info, 8), a.Config().serial[0]);
    // The offset is a sector count: 4 GiB / 512 = 8388608. A byte count whose sectors exceed 32
    // bits comes back as 0xFFFFFFFF.
    EXPECT_EQ(CT_FindDiskOffset(~0ull), 0xFFFFFFFFu);
    EXPECT_EQ(CT_FindDiskOffset(4 * GiB), 8388608u);
}

TEST(CreateFromContainers, MultilevelVolumeTakesTheLowestNumberAndHidesItsMembers) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    // Three containers take numbers 0, 1 and 2 in order: two volumes and then a stripe.
    tag_FSA_CONTAINER v1{}, v2{}, made{};
    ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v1), 1u);
    ASSERT_EQ(a.Primary(3, {Space(0, 1, kStart, 100 * MiB)}, 0, &v2), 1u);
    ASSERT_EQ(a.Primary(2, {Space(0, 2, kStart, 100 * MiB), Space(1, 0, kStart, 100 * MiB)}, 65536, &made), 1u);
    const tag_FSA_CONTAINER mixed[2] = {v1, made};
    // A volume and a stripe together are refused as differing members.
    EXPECT_EQ(FsaCreateSecondaryContainer(a.handle(), &made, 3, nullptr, 2, mixed, 0), FSA_STS_MEMBERS_DIFFER);
    // A count of zero is refused with its own status.
    EXPECT_EQ(FsaCreateSecondaryContainer(a.handle(), &made, 3, nullptr, 0, mixed, 0), 7u);
    const tag_FSA_CONTAINER sources[2] = {v1, v2};
    tag_FSA_CONTAINER mv{};
    // The two volumes are moved out of numbers 0 and 1 before the new container is numbered, so it
    // takes 0, the lowest free number.
    ASSERT_EQ(FsaCreateSecondaryContainer(a.handle(), &mv, 3, "Multi", 2, sources, 0), 1u);
    EXPECT_EQ(mv.id, 0u);
    const vyxemu::ContainerConfig* c = a.Find(0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->members.size(), 2u);
    EXPECT_TRUE(c->members[0].isContainer);
    // The sources are renumbered from the top down, the first to 63 and the second to 62.
    EXPECT_EQ(c->members[0].container, 63u);
    EXPECT_EQ(c->members[1].container, 62u);
    EXPECT_EQ(c->name, "Multi");
    // Number 1, which the second source used to hold, is now free.
    EXPECT_EQ(a.Find(1), nullptr);
}

// A stripe of containers that the adapter answers with a status other than
// the one asked: when it built the stripe, the creation stands and goes on;
// when it did not carry the request out, the sources go back to their
// numbers. Either way no member of a container is left at a number the host
// sees, and the adapter refuses to move one there.
struct RollbackCase {
    const char* what;
    const char* fault;
    bool built;
};

class SecondaryRollback : public ::testing::TestWithParam<RollbackCase> {};

TEST_P(SecondaryRollback, KeepsWhatTheAdapterBuiltAndUndoesTheRest) {
    const RollbackCase& c = GetParam();
    Creation a;
    ASSERT_EQ(a.load, 1u);
    // Three one-disk volumes take numbers 0, 1 and 2 on bus 0, targets 0 to 2.
    tag_FSA_CONTAINER sources[3] = {};
    for (int i = 0; i < 3; ++i) ASSERT_EQ(a.Primary(3, {Space(0, i, kStart, 100 * MiB)}, 0, &sources[i]), 1u);
    // The fault applies once, to the next CT 172 command.
    ASSERT_EQ(a.emu.Control(c.fault), "ok");
    tag_FSA_CONTAINER made{};
    const FSA_STATUS st = FsaCreateSecondaryContainer(a.handle(), &made, 2, "Kept", 3, sources, 65536);
    // Whatever the outcome, no configured container may keep a container member at a number below
    // 24.
    for (const vyxemu::ContainerConfig& x : a.Config().containers)
        for (const vyxemu::CtrMemberConfig& m : x.members) {
            if (x.configured && m.isContainer) {
                EXPECT_GE(m.container, 24u) << c.what << ": container " << x.number;
            }
        }
    if (c.built) {
        ASSERT_EQ(st, 1u) << c.what;
        EXPECT_EQ(made.id, 0u);
        const vyxemu::ContainerConfig* stripe = a.Find(0);
        ASSERT_NE(stripe, nullptr);
        EXPECT_EQ(stripe->type, "stripe");
        EXPECT_EQ(stripe->name, "Kept");
        ASSERT_EQ(stripe->members.size(), 3u);
        // The sources sit at 63, 62 and 61, taken in the order they were passed.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(stripe->members[i].container, 63u - i) << i;
        EXPECT_EQ(a.Find(1), nullptr);
        EXPECT_EQ(a.Find(2), nullptr);
        // Moving a stripe member back to number 1 is refused, and both numbers stay as they were.
        EXPECT_EQ(FsaCatchStatus([&] { CT_MoveContainer(a.ctx(), 63, 1); }), 43u);
        EXPECT_NE(a.Find(63), nullptr);
        EXPECT_EQ(a.Find(1), nullptr);
    } else {
        EXPECT_NE(st, 1u) << c.what;
        for (uint32_t n = 0; n < 3; ++n) {
            ASSERT_NE(a.Find(n), nullptr) << c.what << ": " << n;
            EXPECT_EQ(a.Find(n)->type, "volume");
        }
        // On failure the sources are back at 0 to 2, and no number from 24 to 63 is left in use.
        for (uint32_t n = 24; n < 64; ++n) EXPECT_EQ(a.Find(n), nullptr) << c.what << ": " << n;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondaryRollback,
    ::testing::Values(RollbackCase{"built, answered another status", "fail ct 172 status 9 once", true},
                      RollbackCase{"block refused, nothing built", "fail ct 172 word 0 value 1 once", false},
                      RollbackCase{"request failed, nothing built", "fail ct 172 errno 5 once", false}),
                         vyxtest::FieldName(&RollbackCase::what));

TEST(CreateMirror, AVolumeBecomesAMirrorWithItsCopyJob) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER v{};
    ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v), 1u);
    std::vector<FSA_STORAGE_DEVICE> drives(33);
    // A request naming 33 drives is refused before any drive is used.
    EXPECT_EQ(FsaCreateMirrorFromVolume(a.handle(), &v, 33, drives.data()), 27u);
    CT_SetDeadPartitionPausePercentForTest(0);
    FSA_STORAGE_DEVICE drive{};
    drive.scsi.bus = 1;
    drive.scsi.target = 2;
    // The second side is bus 1, target 2; it takes the volume's 100 MiB size and starts the same
    // job kind as a mirror created from free space.
    ASSERT_EQ(FsaCreateMirrorFromVolume(a.handle(), &v, 1, &drive), 1u);
    const vyxemu::ContainerConfig* c = a.Find(v.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->type, "mirror");
    EXPECT_EQ(c->mirrorState, "creating");
    ASSERT_EQ(c->members.size(), 2u);
    EXPECT_EQ(c->members[1].bus, 1);
    EXPECT_EQ(c->members[1].size, 100 * MiB);
    EXPECT_EQ(a.JobKinds(v.id), "103 ");
}

TEST(CreateGrow, AVolumeSetGrowsByAtLeast32MiB) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER v{};
    ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v), 1u);
    // A growth 64 KiB short of 32 MiB is refused; exactly 32 MiB is accepted and added as a second
    // member.
    FSA_STORAGE_DEVICE_SPACE small = Space(0, 1, kStart, 32 * MiB - 64 * KiB);
    EXPECT_EQ(FsaGrowPrimaryVolumeSet(a.handle(), &v, &small, 0), 310u);
    FSA_STORAGE_DEVICE_SPACE enough = Space(0, 1, kStart, 32 * MiB);
    ASSERT_EQ(FsaGrowPrimaryVolumeSet(a.handle(), &v, &enough, 0), 1u);
    ASSERT_EQ(a.Find(v.id)->members.size(), 2u);
    EXPECT_EQ(a.Find(v.id)->members[1].size, 32 * MiB);
}

}  // namespace

namespace {

TEST(CreateChecks, ContainersOnADriveAreRefusedOrRemoved) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER v{}, s{}, other{};
    // Containers 0 and 1 both use disk 0:0:0, while container 2 lies only on bus 1.
    ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v), 1u);
    ASSERT_EQ(a.Primary(2, {Space(0, 0, kStart + 100 * MiB, 100 * MiB), Space(0, 1, kStart, 100 * MiB)}, 65536, &s), 1u);
    ASSERT_EQ(a.Primary(3, {Space(1, 0, kStart, 100 * MiB)}, 0, &other), 1u);
    EXPECT_EQ(FsaCatchStatus([&] { return PCK_ValidateNoFSTaskIsRunning(a.ctx()); }), 1u);
    const uint32_t drive = vyxct::DriveHandle(0, 0, 0);
    // With the third argument 0 the call refuses and removes nothing. With 1 it removes both
    // containers on the drive, leaving only number 2.
    EXPECT_EQ(FsaCatchStatus([&] { PCK_CheckAndRemoveActiveCtrs(a.ctx(), drive, 0, 0); }), 137u);
    EXPECT_EQ(a.emu.Control("container 0 list"), "ok 0 1 2");
    EXPECT_EQ(FsaCatchStatus([&] { PCK_CheckAndRemoveActiveCtrs(a.ctx(), drive, 1, 0); }), 1u);
    EXPECT_EQ(a.emu.Control("container 0 list"), "ok 2");
}

}  // namespace

namespace {

TEST(HostSide, LinksDriveLettersAndSnapshotSplitAnswerAsThisHostDoes) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    int usage = 7;
    // This host answers drive-letter and link requests with 514. A null handle is refused with 9
    // before the link kind is considered.
    EXPECT_EQ(FsaGetDriveLetterUsage(a.handle(), &usage), 514u);
    tag_FSA_CONTAINER c{0, 0, a.Config().serial[0]};
    char letter = 'E';
    EXPECT_EQ(FsaNTLinkForContainer(a.handle(), 1, &c, &letter), 514u);
    EXPECT_EQ(FsaNTLinkForContainer(a.handle(), 2, &c, &letter), 514u);
    EXPECT_EQ(FsaNTLinkForContainer(nullptr, 2, &c, &letter), 9u);
    // Only the primary and secondary splits exist here.
    EXPECT_EQ(FsaCatchStatus([&] { faos_TakeContainerSnapshot(a.ctx(), 4, nullptr, 0, 1); }), 31u);
    EXPECT_EQ(faos_CtrValid(a.ctx(), 63), 1);
    int max = 5;
    // The call fails with -1 and still writes 0 into max.
    EXPECT_EQ(faos_GetMaxExtensionForFileSys(a.ctx(), 0, &max), -1);
    EXPECT_EQ(max, 0);
}

TEST(HostSide, ReadOnlyOpensMayNotLinkContainers) {
    // The adapter is opened read-only, so link kinds 1 and 3 and any creation are refused with
    // 122. Link kind 5 gets the same 514 that a writable open gets.
    EmulatedAdapter a(Disks(), FSA_ACC_READ_ONLY);
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER c{};
    char letter = 'E';
    EXPECT_EQ(FsaNTLinkForContainer(a.handle(), 1, &c, &letter), 122u);
    EXPECT_EQ(FsaNTLinkForContainer(a.handle(), 3, &c, &letter), 122u);
    EXPECT_EQ(FsaNTLinkForContainer(a.handle(), 5, &c, &letter), 514u);
    tag_FSA_CONTAINER out{};
    FSA_STORAGE_DEVICE_SPACE s = Space(0, 0, kStart, 100 * MiB);
    EXPECT_EQ(FsaCreatePrimaryContainer(a.handle(), &out, 3, nullptr, 1, &s, 0, nullptr), 122u);
}

TEST(DeadPartitions, NoMatchingPartitionIsRefusedAtOnce) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER v{};
    ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v), 1u);
    const uint32_t drive = vyxct::DriveHandle(0, 0, 0);
    // The free space after the volume is no partition to mark.
    EXPECT_EQ(FsaCatchStatus([&] { CT_SetDeadPartition(a.ctx(), drive, 128 + 204800, 1024); }), 14u);
    EXPECT_EQ(FsaCatchStatus([&] { CT_ClearDeadPartition(a.ctx(), drive, 128, 1); }), 14u);
    FSA_STORAGE_DEVICE_SPACE one = Space(0, 0, kStart, 100 * MiB);
    // A single extent and an empty list both pass the same-disk-set check.
    EXPECT_EQ(CT_CheckDisksInSameDiskSet(a.ctx(), 1, &one), 1u);
    EXPECT_EQ(CT_CheckDisksInSameDiskSet(a.ctx(), 0, nullptr), 1u);
}

}  // namespace

namespace {

TEST(HostSide, ConfigurationDumpHoldsCountSerialNvramAndSlices) {
    Creation a(Disks(8 * GiB, 2));
    ASSERT_EQ(a.load, 1u);
    // The dump is written into a fresh temporary directory, which is removed at the end of the
    // test.
    char dir[] = "/tmp/vyx-dump-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/config.dmp";
    ASSERT_EQ(FsaCatchStatus([&] { faos_MiscDumpConfigData(a.ctx(), path.c_str()); }), 1u);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The buffer is one byte larger than the expected size, so a longer file shows up as a
    // different read count.
    std::vector<uint8_t> bytes(8704 + 2 * 65536 + 1);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // The expected size is 8704 bytes plus 65536 for each of the two disks.
    EXPECT_EQ(n, 8704u + 2 * 65536);
    EXPECT_EQ(vyxct::Get32(bytes.data(), 0), 2u);
    EXPECT_EQ(vyxct::Get32(bytes.data(), 4), a.Config().serial[0]);
    // A path in a directory that does not exist fails with 162.
    EXPECT_EQ(FsaCatchStatus([&] { faos_MiscDumpConfigData(a.ctx(), "/nonexistent-dir/x"); }), 162u);
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace

namespace {

// A volume of containers grows by another container. When the adapter
// answers the growth with another status, the container it added stays a
// member; one it did not add comes back to its number.
TEST(CreateGrow, AVolumeOfContainersTakesAnotherContainer) {
    struct Case {
        const char* what;
        const char* fault;  // null: the adapter answers as asked
        bool added;
    };
    // For each case, null fault means no injection, and added says whether the third volume must
    // end up inside the volume set.
    const Case cases[] = {
        {"answered as asked", nullptr, true},
        {"added, answered another status", "fail ct 45 status 9 once", true},
        {"not carried out", "fail ct 45 word 0 value 1 once", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Creation a;
        ASSERT_EQ(a.load, 1u);
        tag_FSA_CONTAINER v1{}, v2{}, v3{}, mv{};
        ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v1), 1u);
        ASSERT_EQ(a.Primary(3, {Space(0, 1, kStart, 100 * MiB)}, 0, &v2), 1u);
        ASSERT_EQ(a.Primary(3, {Space(0, 2, kStart, 100 * MiB)}, 0, &v3), 1u);
        const tag_FSA_CONTAINER sources[2] = {v1, v2};
        // The volume set takes number 0, and v1 and v2 move to 63 and 62; v3 stays at number 2.
        ASSERT_EQ(FsaCreateSecondaryContainer(a.handle(), &mv, 3, nullptr, 2, sources, 0), 1u);
        if (k.fault != nullptr) {
            ASSERT_EQ(a.emu.Control(k.fault), "ok");
        }
        const FSA_STATUS st = FsaGrowSecondaryVolumeSet(a.handle(), &mv, &v3, 0);
        const vyxemu::ContainerConfig* c = a.Find(mv.id);
        ASSERT_NE(c, nullptr);
        if (k.added) {
            EXPECT_EQ(st, 1u);
            ASSERT_EQ(c->members.size(), 3u);
            // The added volume takes the next number down from the sources, 61, and leaves number
            // 2 empty.
            EXPECT_EQ(c->members[2].container, 61u);
            EXPECT_EQ(a.Find(v3.id), nullptr);
        } else {
            EXPECT_NE(st, 1u);
            EXPECT_EQ(c->members.size(), 2u);
            ASSERT_NE(a.Find(v3.id), nullptr);
            // When the growth is not carried out, v3 keeps its number and 61 stays free.
            EXPECT_EQ(a.Find(61), nullptr);
        }
    }
}

}  // namespace

namespace {

TEST(CreateRecords, ReconfigurationAddingNothingIsRefusedBeforeAnythingIsSent) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER v{};
    ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v), 1u);
    // Both requests are refused, with different statuses, before CT 109 is sent, as the zero count
    // below confirms.
    EXPECT_EQ(FsaCatchStatus([&] { CT_GenerateMorphContainer(a.ctx(), v.id, 2, 0, nullptr, 0, 0, 1); }), 323u);
    EXPECT_EQ(FsaCatchStatus([&] { CT_GenerateMorphContainer(a.ctx(), v.id, 5, 0, nullptr, 0, 0, 0); }), 22u);
    EXPECT_EQ(a.emu.Control("count ct 109"), "ok 0");
    // Only that the request is sent is looked at here, not its answer.
    (void)FsaCatchStatus([&] { CT_GenerateMorphContainer(a.ctx(), v.id, 3, 0, nullptr, 0, 0, 0); });
    EXPECT_EQ(a.emu.Control("count ct 109"), "ok 1");
    // The mapping from type to reconfiguration code: 8 gives 4, 15 gives 12, and a type with no
    // code gives 0.
    EXPECT_EQ(CT_MorphTypeCode(8), 4u);
    EXPECT_EQ(CT_MorphTypeCode(15), 12u);
    EXPECT_EQ(CT_MorphTypeCode(5), 0u);
}

TEST(CreateRecords, FreeNumbersComeFromEitherEnd) {
    Creation a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_CONTAINER v{};
    ASSERT_EQ(a.Primary(3, {Space(0, 0, kStart, 100 * MiB)}, 0, &v), 1u);
    // With only container 0 present, a search from the low end finds 1 and a search from the high
    // end finds 63.
    EXPECT_EQ(CT_GetNextFreeContainer(a.ctx(), 0, 1), 1u);
    EXPECT_EQ(CT_GetNextFreeContainer(a.ctx(), 1, 1), 63u);
    EXPECT_EQ(CT_PhantomOrRealExists(a.ctx(), 0, 1), 1);
    uint8_t p[160] = {};
    EXPECT_EQ(CT_GetPartitionForContainer(a.ctx(), 0, 0, p, FSA_THROW_IT), 1u);
    // The volume's partition starts at sector 128, which is kStart / 512.
    EXPECT_EQ(vyxct::Get32(p, vyxct::par::StartSector), 128u);
    // Container 5 does not exist; with FSA_RETURN_IT the lookup returns its status, 11, instead of
    // raising it.
    EXPECT_EQ(CT_GetPartitionForContainer(a.ctx(), 5, 0, p, FSA_RETURN_IT), 11u);
    uint32_t first = 0, second = 0;
    // Asking for the two sides of a broken mirror on a plain volume fails with 75.
    EXPECT_EQ(FsaCatchStatus([&] { CT_GetPartsOfBrokenMirror(a.ctx(), 0, &first, &second); }), 75u);
}

}  // namespace
