// The easy-container layer on the in-process emulator: the generation, the
// container list with its repeat when the configuration changes under it,
// and the partition walk of each kind of container.
#include <cstring>
#include <vector>

#include "container_fixture.h"
#include "fsa/container/walk.h"
#include "fsa_easy.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr unsigned long kSendFib = 0x42008;
constexpr uint32_t kMiB64 = 67108864;

const char* kLayout = R"({"adapters":[{"index":0,"buses":2,
  "disks":[{"bus":0,"target":0,"size":4294967296},{"bus":0,"target":1,"size":4294967296},
           {"bus":0,"target":2,"size":4294967296},{"bus":1,"target":0,"size":4294967296},
           {"bus":1,"target":1,"size":4294967296}],
  "containers":[
    {"number":0,"type":"volume","name":"Vol","members":[{"disk":[0,0,0],"size":67108864}]},
    {"number":2,"type":"raid5","chunk":32768,"members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864},
      {"disk":[0,2,0],"size":67108864},{"disk":[1,1,0],"size":67108864}]},
    {"number":3,"type":"stripe","members":[{"container":4},{"container":5}]},
    {"number":4,"type":"mirror","members":[{"disk":[0,2,0],"size":67108864},{"disk":[1,0,0],"size":67108864}]},
    {"number":5,"type":"mirror","members":[{"disk":[0,0,0],"size":67108864},{"disk":[1,1,0],"size":67108864}]},
    {"number":6,"type":"snapshot","source":0,"backing":7},
    {"number":7,"type":"volume","members":[{"disk":[1,1,0],"size":67108864}]}
  ]}]})";

struct Walked {
    std::vector<FSA_PARTITION> partitions;
    std::vector<unsigned> events;
    unsigned stopAfter = ~0u;
};

FSA_STATUS Record(unsigned event, void*, const tag_FSA_CONTAINER*, const FSA_PARTITION* p, void* user) {
    Walked* w = static_cast<Walked*>(user);
    w->events.push_back(event);
    if (event == FSA_PARTITION_EVENT_ONE) w->partitions.push_back(*p);
    return w->partitions.size() >= w->stopAfter ? 0 : 1;
}

Walked Walk(EmulatedAdapter& a, uint32_t number, FSA_STATUS* status) {
    Walked w;
    tag_FSA_CONTAINER c = {number, 0, 0};
    tag_FSA_GENERATION g = {0};
    *status = FsaEnumPartitionsByContainer(a.handle(), &g, &c, Record, &w);
    return w;
}

std::vector<uint32_t> Numbers(const std::vector<tag_FSA_CONTAINER>& list, unsigned count) {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < count; ++i) out.push_back(list[i].id);
    return out;
}

TEST(EasyContainers, ListHoldsTheContainersThatExistAndNeedsRoomForAll) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_GENERATION now = {0}, listed = {0xFFFFFFFF};
    ASSERT_EQ(FSA_STS_SUCCESS, FsaGetCurrentGeneration(a.handle(), &now));
    std::vector<tag_FSA_CONTAINER> list(64);
    unsigned count = 0;
    ASSERT_EQ(FSA_STS_SUCCESS, FsaGetContainerList(a.handle(), &listed, 7 * 12, &count, list.data()));
    EXPECT_EQ((std::vector<uint32_t>{0, 2, 3, 4, 5, 6, 7}), Numbers(list, count));
    EXPECT_EQ(now.generation, listed.generation);
    EXPECT_EQ(0u, list[1].uid);
    EXPECT_EQ(0u, list[1].serial);
    EXPECT_EQ(5u, FsaGetContainerList(a.handle(), &listed, 6 * 12, &count, list.data()));
}

// The configuration age moves while the list is walked: the walk runs again
// and the answer carries the new generation.
TEST(EasyContainers, ListIsWalkedAgainWhenTheGenerationChanges) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_GENERATION before = {0};
    ASSERT_EQ(FSA_STS_SUCCESS, FsaGetCurrentGeneration(a.handle(), &before));
    unsigned ageReads = 0, existsQueries = 0;
    a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
        if (request != kSendFib || Get16(block, 4) != 500) return;
        const uint32_t ct = Get32(block, 36);
        if (ct == 153) ++existsQueries;
        // The first two reads (start and end of the first walk) differ.
        if (ct == 11 && ++ageReads >= 2) Set32(block, 40, Get32(block, 40) + 5);
    };
    std::vector<tag_FSA_CONTAINER> list(64);
    unsigned count = 0;
    tag_FSA_GENERATION listed = {0};
    ASSERT_EQ(FSA_STS_SUCCESS, FsaGetContainerList(a.handle(), &listed, 64 * 12, &count, list.data()));
    EXPECT_EQ(before.generation + 5, listed.generation);
    EXPECT_EQ(7u, count);
    EXPECT_EQ(4u, ageReads);
    EXPECT_EQ(2 * a.ctx()->generalInfo.MaxAccessibleContainers, existsQueries);
}

TEST(EasyContainers, AnAdapterThatNeverSettlesEndsTheListWith330) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    uint32_t age = 100;
    a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
        if (request == kSendFib && Get16(block, 4) == 500 && Get32(block, 36) == 11) Set32(block, 40, ++age);
    };
    std::vector<tag_FSA_CONTAINER> list(64);
    unsigned count = 0;
    tag_FSA_GENERATION listed = {0};
    EXPECT_EQ(330u, FsaGetContainerList(a.handle(), &listed, 64 * 12, &count, list.data()));
}

TEST(EasyContainers, PartitionWalkOfEachKind) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    struct Case {
        uint32_t container;
        std::vector<std::pair<int, int>> drives;  // bus, target of each partition in order
    };
    const Case cases[] = {
        {0, {{0, 0}}},   // the snapshotted source walks its data (its first slot: the hidden home)
        {63, {{0, 0}}},  // that home itself
        {2, {{0, 0}, {0, 1}, {0, 2}, {1, 1}}},
        {3, {{0, 2}, {1, 0}, {0, 0}, {1, 1}}},  // a stripe of two mirrors
        {4, {{0, 2}, {1, 0}}},
        {6, {{1, 1}}},  // a snapshot walks the container its second slot names (the backing one)
    };
    for (const Case& c : cases) {
        FSA_STATUS st = 0;
        Walked w = Walk(a, c.container, &st);
        ASSERT_EQ(FSA_STS_SUCCESS, st) << c.container;
        ASSERT_EQ(c.drives.size(), w.partitions.size()) << c.container;
        for (size_t i = 0; i < c.drives.size(); ++i) {
            EXPECT_EQ(c.drives[i].first, w.partitions[i].device.scsi.bus) << c.container << " #" << i;
            EXPECT_EQ(c.drives[i].second, w.partitions[i].device.scsi.target) << c.container << " #" << i;
            EXPECT_EQ(kMiB64, uint64_t{w.partitions[i].size}) << c.container;
            EXPECT_EQ(0u, uint64_t{w.partitions[i].start});
        }
        std::vector<unsigned> events(c.drives.size(), FSA_PARTITION_EVENT_ONE);
        events.push_back(FSA_PARTITION_EVENT_END);
        EXPECT_EQ(events, w.events) << c.container;
    }
}

TEST(EasyContainers, PartitionWalkEndsWhereTheCallerSaysAndRefusesUnknownContainers) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    Walked w;
    w.stopAfter = 2;
    tag_FSA_CONTAINER c = {2, 0, 0};
    tag_FSA_GENERATION g = {0};
    EXPECT_EQ(FSA_STS_SUCCESS, FsaEnumPartitionsByContainer(a.handle(), &g, &c, Record, &w));
    EXPECT_EQ((std::vector<unsigned>{1, 1}), w.events);
    FSA_STATUS st = 0;
    w = Walk(a, 9, &st);
    EXPECT_EQ(11u, st);
    EXPECT_TRUE(w.events.empty());
}

// The list under an age that moves at every read from a given read on:
// walked again from the start only while each walk met a change, at most
// CT_MAX_WALKS walks in one time budget, never more, and 330 at the bound.
// The budget is told by a clock the test moves at each age read, so a
// spent budget is a count of walks, not a wall time.
struct ListRow {
    const char* name;
    std::vector<unsigned> movesAtReads;  // the age reads (from 1) whose answer moves; 0: every one
    unsigned msPerAgeRead;   // how far the walk clock moves at each age read
    FSA_STATUS status;
    unsigned walks;
};
void PrintTo(const ListRow& r, std::ostream* os) { *os << r.name; }

uint64_t g_listClockMs = 0;
uint64_t ListClock() { return g_listClockMs; }

class ContainerListWalks : public ::testing::TestWithParam<ListRow> {};

TEST_P(ContainerListWalks, AreBoundedByTheWalkRuleAndItsBudget) {
    const ListRow& row = GetParam();
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    g_listClockMs = 1000;
    CT_SetWalkClockForTest(ListClock);
    unsigned ageReads = 0, existsQueries = 0;
    uint32_t moved = 0;
    a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
        if (request != kSendFib || Get16(block, 4) != 500) return;
        const uint32_t ct = Get32(block, 36);
        if (ct == 153) ++existsQueries;
        if (ct != 11) return;
        ++ageReads;
        g_listClockMs += row.msPerAgeRead;
        for (unsigned at : row.movesAtReads)
            if (at == 0 || at == ageReads) moved += 3;
        Set32(block, 40, Get32(block, 40) + moved);
    };
    std::vector<tag_FSA_CONTAINER> list(64);
    unsigned count = 0;
    tag_FSA_GENERATION listed = {0};
    const FSA_STATUS st = FsaGetContainerList(a.handle(), &listed, 64 * 12, &count, list.data());
    CT_SetWalkClockForTest(nullptr);
    EXPECT_EQ(row.status, st);
    const unsigned limit = a.ctx()->generalInfo.MaxAccessibleContainers;
    EXPECT_EQ(row.walks * limit, existsQueries);
    EXPECT_EQ(2 * row.walks, ageReads);
    if (st == FSA_STS_SUCCESS) {
        EXPECT_EQ(7u, count);
    }
}

const ListRow kListRows[] = {
    {"Settled", {}, 0, FSA_STS_SUCCESS, 1},
    {"MovedUnderTheFirstWalk", {2}, 0, FSA_STS_SUCCESS, 2},
    {"MovedUnderTwoWalks", {2, 4}, 0, FSA_STS_SUCCESS, 3},
    {"MovingAtEveryReadEndsAtTheBound", {0}, 0, 330, CT_MAX_WALKS},
    {"MovingWhileTheBudgetIsSpentAfterOneWalk", {0}, CT_WALK_BUDGET_MS / 2, 330, 1},
    {"MovingWhileTheBudgetHoldsTwoWalks", {0}, CT_WALK_BUDGET_MS / 4, 330, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, ContainerListWalks, ::testing::ValuesIn(kListRows),
                         [](const ::testing::TestParamInfo<ListRow>& info) { return std::string(info.param.name); });

// A walk under which the configuration changes is read again from the
// start: one change gives the partitions as they are after it, once; a
// configuration that changes under every walk fails the call with 330
// before any partition is reported.
TEST(EasyContainers, PartitionWalkMetByAChangeIsReadAgainAndFailsOnlyWhileItMoves) {
    FSA_STATUS st = 0;
    Walked whole;
    {
        EmulatedAdapter a(kLayout);
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        whole = Walk(a, 2, &st);
        ASSERT_EQ(FSA_STS_SUCCESS, st);
        ASSERT_FALSE(whole.events.empty());
    }
    for (const bool settles : {true, false}) {
        SCOPED_TRACE(settles ? "one change" : "a change under every walk");
        EmulatedAdapter a(kLayout);
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        unsigned ageReads = 0;
        a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
            if (request == kSendFib && Get16(block, 4) == 500 && Get32(block, 36) == 11 && ++ageReads >= 3)
                Set32(block, 40, Get32(block, 40) + (settles ? 1 : ageReads));
        };
        Walked w = Walk(a, 2, &st);
        if (settles) {
            EXPECT_EQ(FSA_STS_SUCCESS, st);
            EXPECT_EQ(whole.events, w.events);
        } else {
            EXPECT_EQ(330u, st);
            EXPECT_TRUE(w.events.empty());
        }
    }
}

}  // namespace
