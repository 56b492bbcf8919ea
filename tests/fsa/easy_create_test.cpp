// Creating containers through the easy-container layer against the emulator
// running in the test process: extents placed by best fit on drives whose
// free space is broken up by existing containers, the kind each type makes,
// and the requests refused before anything is created.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "creation_fixture.h"
#include "fsa_easy.h"
#include "fsa/container/walk.h"
#include "test_names.h"
#include "vyx_ct_wire.h"

namespace {

constexpr uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

// Drive 0:0 of 8 GiB holds containers at [1, 2) GiB and [2.5, 3) GiB, so
// its free extents are about 1 GiB at the front, 0.5 GiB at 2 GiB and 5 GiB
// from 3 GiB on. Drives 0:1, 0:2, 1:0 and 1:1 are empty.
const char* kFragmented = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592},
    {"bus":1,"target":1,"lun":0,"size":8589934592}],
    "containers":[
      {"number":0,"type":"volume","members":[{"disk":[0,0,0],"start":1073741824,"size":1073741824}]},
      {"number":1,"type":"volume","members":[{"disk":[0,0,0],"start":2684354560,"size":536870912}]}]}]})";

FSA_STORAGE_DEVICE_SPACE Space(int bus, int target, uint64_t size) {
    FSA_STORAGE_DEVICE_SPACE s{};
    s.device.scsi.bus = static_cast<uint8_t>(bus);
    s.device.scsi.target = static_cast<uint8_t>(target);
    s.start = 12345;  // ignored: the layer places every extent
    s.size = size;
    return s;
}

struct Easy : CreationAdapter {
    Easy() : CreationAdapter(kFragmented) {}
    FSA_STATUS Create(FSA_CONTAINER_TYPE type, std::vector<FSA_STORAGE_DEVICE_SPACE>& spaces, tag_FSA_CONTAINER* out,
                      const tag_FSA_CONTAINER_PARAMS* params = nullptr) {
        tag_FSA_GENERATION g{};
        FSA_STATUS st = FsaGetCurrentGeneration(handle(), &g);
        if (st != 1) return st;
        return FsaCreateContainer(handle(), &g, "Easy", out, type, 65536, static_cast<unsigned>(spaces.size()), params,
                                  spaces.data());
    }
};

struct FitCase {
    const char* what;
    uint64_t wanted;
    uint64_t start;  // where the extent lands on drive 0:0
    uint64_t size;   // its placed length (0: at least 4 GiB, the largest extent)
};

class BestFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(BestFit, PlacesOnTheSmallestFreeExtentThatHolds) {
    const FitCase& c = GetParam();
    Easy a;
    ASSERT_EQ(a.load, 1u);
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces{Space(0, 0, c.wanted)};
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(a.Create(3, spaces, &out), 1u) << c.what;
    EXPECT_EQ(uint64_t{spaces[0].start}, c.start) << c.what;
    if (c.size != 0) {
        EXPECT_EQ(uint64_t{spaces[0].size}, c.size) << c.what;
    } else {
        EXPECT_GE(uint64_t{spaces[0].size}, 4 * GiB) << c.what;
        EXPECT_EQ(uint64_t{spaces[0].size} % (64 * KiB), 0u) << c.what;
    }
    const vyxemu::ContainerConfig* made = a.Find(out.id);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->members.size(), 1u);
    EXPECT_EQ(made->members[0].start, uint64_t{spaces[0].start});
    EXPECT_EQ(made->members[0].size, uint64_t{spaces[0].size});
}

INSTANTIATE_TEST_SUITE_P(
    Table, BestFit,
    ::testing::Values(FitCase{"fits the half-gigabyte gap", 300 * MiB, 2 * GiB, 300 * MiB},
                      FitCase{"too long for the gap: the front extent", 700 * MiB, 64 * KiB, 700 * MiB},
                      FitCase{"length 0: the largest extent", 0, 3 * GiB, 0},
                      FitCase{"rounded down to 64 KiB", 300 * MiB + 1000, 2 * GiB, 300 * MiB}),
                         vyxtest::FieldName(&FitCase::what));

TEST(EasyCreate, StripeTakesTheShortestPlacedLengthOnEveryDrive) {
    Easy a;
    ASSERT_EQ(a.load, 1u);
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces{Space(0, 0, 300 * MiB), Space(0, 1, 200 * MiB + 5000),
                                                 Space(1, 0, 400 * MiB)};
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(a.Create(2, spaces, &out), 1u);
    EXPECT_EQ(uint64_t{spaces[0].start}, 2 * GiB);
    for (const FSA_STORAGE_DEVICE_SPACE& s : spaces) EXPECT_EQ(uint64_t{s.size}, 200 * MiB);
    const vyxemu::ContainerConfig* made = a.Find(out.id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->type, "stripe");
    ASSERT_EQ(made->members.size(), 3u);
    EXPECT_EQ(made->members[0].start, 2 * GiB);
}

TEST(EasyCreate, StripeOfWholeExtentsTakesTheShortestLargestExtent) {
    // Length 0 asks for each drive's largest free extent; the stripe then
    // uses the shortest of them (drive 0:0's 5 GiB tail) on every drive.
    Easy a;
    ASSERT_EQ(a.load, 1u);
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces{Space(0, 1, 0), Space(0, 0, 0), Space(1, 0, 0)};
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(a.Create(2, spaces, &out), 1u);
    EXPECT_EQ(uint64_t{spaces[1].start}, 3 * GiB);
    EXPECT_LE(uint64_t{spaces[1].size}, 5 * GiB);
    EXPECT_GT(uint64_t{spaces[1].size}, 4 * GiB);
    EXPECT_EQ(uint64_t{spaces[1].size} % (64 * KiB), 0u);
    for (const FSA_STORAGE_DEVICE_SPACE& s : spaces) EXPECT_EQ(uint64_t{s.size}, uint64_t{spaces[1].size});
}

struct KindCase {
    const char* what;
    FSA_CONTAINER_TYPE type;
    unsigned drives;
    FSA_CONTAINER_TYPE listed;  // the type the container reports
};

class Kinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(Kinds, EachTypeMakesItsKind) {
    const KindCase& c = GetParam();
    Easy a;
    ASSERT_EQ(a.load, 1u);
    const int drives[][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 1}};
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    for (unsigned i = 0; i < c.drives; ++i) spaces.push_back(Space(drives[i][0], drives[i][1], 100 * MiB));
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(a.Create(c.type, spaces, &out), 1u) << c.what;
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &out, info, FSA_CONTAINER_INFO_BUFFER), 1u) << c.what;
    const FSA_CONTAINER_TYPE listed = info->Type;  // by value: the record is packed
    EXPECT_EQ(listed, c.listed) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, Kinds,
                         ::testing::Values(KindCase{"mirror: a volume and its mirror", 1, 2, 1},
                                           KindCase{"stripe", 2, 3, 2}, KindCase{"volume", 3, 2, 3},
                                           KindCase{"RAID-5", 4, 3, 4}, KindCase{"RAID-5 cleared", 8, 3, 4},
                                           KindCase{"RAID-10: a stripe over mirrored volumes", 13, 4, 2},
                                           KindCase{"a volume of volumes", 20, 2, 3}),
                         vyxtest::FieldName(&KindCase::what));

struct RefusalCase {
    const char* what;
    FSA_CONTAINER_TYPE type;
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    FSA_STATUS status;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, CreateNothing) {
    RefusalCase c = GetParam();
    Easy a;
    ASSERT_EQ(a.load, 1u);
    const std::string before = a.emu.Control("container 0 list");
    tag_FSA_CONTAINER out{};
    EXPECT_EQ(a.Create(c.type, c.spaces, &out), c.status) << c.what;
    EXPECT_EQ(a.emu.Control("container 0 list"), before) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(RefusalCase{"no free extent that long", 3, {Space(0, 0, 6 * GiB)}, 290},
                      RefusalCase{"two extents on one drive", 3, {Space(0, 1, 100 * MiB), Space(0, 1, 100 * MiB)}, 66},
                      RefusalCase{"mirror of three", 1, {Space(0, 1, MiB), Space(0, 2, MiB), Space(1, 0, MiB)}, 334},
                      RefusalCase{"RAID-5 of two", 4, {Space(0, 1, MiB), Space(0, 2, MiB)}, 211},
                      RefusalCase{"RAID-10 of three", 13, {Space(0, 1, MiB), Space(0, 2, MiB), Space(1, 0, MiB)}, 335},
                      RefusalCase{"a type the layer does not build", 9, {Space(0, 1, MiB)}, 66}),
                         vyxtest::FieldName(&RefusalCase::what));

TEST(EasyCreate, StaleGenerationIsRefused) {
    Easy a;
    ASSERT_EQ(a.load, 1u);
    tag_FSA_GENERATION g{};
    ASSERT_EQ(FsaGetCurrentGeneration(a.handle(), &g), 1u);
    std::vector<FSA_STORAGE_DEVICE_SPACE> first{Space(0, 1, 100 * MiB)};
    tag_FSA_CONTAINER out{};
    ASSERT_EQ(FsaCreateContainer(a.handle(), &g, "A", &out, 3, 0, 1, nullptr, first.data()), 1u);
    tag_FSA_GENERATION old = g;
    old.generation -= 1;
    std::vector<FSA_STORAGE_DEVICE_SPACE> second{Space(0, 2, 100 * MiB)};
    EXPECT_EQ(FsaCreateContainer(a.handle(), &old, "B", &out, 3, 0, 1, nullptr, second.data()), 330u);
    // The generation the first call returned is current.
    EXPECT_EQ(FsaCreateContainer(a.handle(), &g, "B", &out, 3, 0, 1, nullptr, second.data()), 1u);
}

}  // namespace

namespace {

// The free-space walk has one time budget over every drive. The second
// drive's partition list is refused once (39) while the configuration age
// moves at every read after the generation was checked: a change under the
// walk. With the budget left, the list is read again and the stripe made;
// with the budget spent while the first drive was read (the walk clock
// moves past it at that drive's list read), the creation ends as still
// moving, with nothing made and nothing more read, rather than the second
// drive having a budget of its own.
uint64_t g_createClockMs = 0;
uint64_t CreateClock() { return g_createClockMs; }

struct SharedBudgetRow {
    const char* name;
    bool budgetSpentOnTheFirstDrive;
    FSA_STATUS status;
    unsigned listReads;  // partition tables read by the creation
};

void PrintTo(const SharedBudgetRow& r, std::ostream* os) { *os << r.name; }

class FreeSpaceWalkBudget : public ::testing::TestWithParam<SharedBudgetRow> {};

TEST_P(FreeSpaceWalkBudget, IsOneOverEveryDrive) {
    const SharedBudgetRow& row = GetParam();
    Easy a;
    ASSERT_EQ(a.load, 1u);
    unsigned ageReads = 0, listReads = 0;
    g_createClockMs = 1000;
    a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
        if (request != 0x42008 || vyxct::Get16(block, 4) != 500) return;
        const uint32_t ct = vyxct::Get32(block, 36);
        if (ct == vyxct::CT_GET_PARTITION_TABLE) ++listReads;
        if (ct != vyxct::CT_READ_CONFIG_AGE) return;
        // The first two are the generation the caller took and the one the
        // creation checks it against; each list read begins with one: the
        // creation's own (the third), then the first drive's (the fourth).
        if (++ageReads < 3) return;
        vyxct::Set32(block, 40, vyxct::Get32(block, 40) + 1000 * ageReads);
        if (ageReads == 4 && row.budgetSpentOnTheFirstDrive) g_createClockMs += CT_WALK_BUDGET_MS + 1;
    };
    // The third list read, the second drive's.
    ASSERT_EQ(a.emu.Control("fail ct 85 status 70 skip 2"), "ok");
    CT_SetWalkClockForTest(CreateClock);
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces{Space(0, 1, 100 * MiB), Space(0, 2, 100 * MiB)};
    tag_FSA_CONTAINER out{};
    const FSA_STATUS st = a.Create(FSA_CT_STRIPE, spaces, &out);
    CT_SetWalkClockForTest(nullptr);
    EXPECT_EQ(row.status, st);
    EXPECT_EQ(row.listReads, listReads);
    size_t made = 0;
    for (const vyxemu::ContainerConfig& c : a.emu.Emulator().Adapter(0)->Config().containers)
        if (c.configured) ++made;
    EXPECT_EQ(st == FSA_STS_SUCCESS ? 3u : 2u, made);
}

const SharedBudgetRow kSharedBudgetRows[] = {
    {"BudgetLeftTheSecondDriveReadAgain", false, FSA_STS_SUCCESS, 5},
    {"BudgetSpentOnTheFirstDriveStillMoving", true, FSA_STS_CONFIGURATION_CHANGED, 3},
};
INSTANTIATE_TEST_SUITE_P(Table, FreeSpaceWalkBudget, ::testing::ValuesIn(kSharedBudgetRows),
                         [](const ::testing::TestParamInfo<SharedBudgetRow>& info) { return std::string(info.param.name); });

}  // namespace
