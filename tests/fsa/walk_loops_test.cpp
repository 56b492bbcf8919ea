// Library reads that once kept their own idea of a change, their own bound
// or their own wait, on the in-process emulator: each reads again only on
// evidence that the configuration moved, and otherwise shows what it read
// at once. Held by the requests each sends, counted on the emulator.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/ctr_info.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/walk.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr unsigned long kSendFib = 0x42008;

// Two volumes of 64 MiB on disk (0,0,0), one after the other, and a third on
// disk (0,1,0).
const char* kLayout = R"({"adapters":[{"index":0,"buses":1,
  "disks":[{"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824}],
  "containers":[
    {"number":0,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":67108864}]},
    {"number":1,"type":"volume","members":[{"disk":[0,0,0],"start":67174400,"size":67108864}]},
    {"number":2,"type":"volume","members":[{"disk":[0,1,0],"start":65536,"size":67108864}]}
  ]}]})";

// Counts the container commands the adapter answers, by command, and moves
// the configuration age the adapter answers from a given age read on.
struct Counter {
    explicit Counter(EmulatedAdapter& a) {
        a.emu.replyHook = [this](unsigned long request, uint8_t* block) {
            if (request != kSendFib || Get16(block, 4) != 500) return;
            const uint32_t ct = Get32(block, 36);
            ++sent[ct < 256 ? ct : 255];
            if (ct != CT_READ_CONFIG_AGE) return;
            if (moveFromAgeRead != 0 && ++ageReads >= moveFromAgeRead) shift += 1000;
            Set32(block, 40, Get32(block, 40) + shift);
        };
    }
    void Reset() {
        for (unsigned& s : sent) s = 0;
        ageReads = 0;
    }
    unsigned sent[256] = {};
    unsigned moveFromAgeRead = 0;  // 0: the age never moves
    unsigned ageReads = 0;
    uint32_t shift = 0;  // what the answered age is moved by, from then on
};

// The requests a read sent, by container command.
struct Sent {
    unsigned by[256] = {};
    unsigned Of(uint32_t ct) const { return by[ct]; }
};

// One read counted on an adapter of `layout`: set(a) makes the scene (its
// requests are not counted), the age then moves from the given age read on
// (0: never), and read(a) runs; *sent holds the requests of the read alone.
template <class Set, class Read>
void CountRead(const char* layout, unsigned moveFromAgeRead, Set&& set, Read&& read, Sent* sent) {
    EmulatedAdapter a(layout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    Counter counter(a);
    set(a);
    if (::testing::Test::HasFatalFailure()) return;
    counter.Reset();
    counter.moveFromAgeRead = moveFromAgeRead;
    read(a);
    std::copy(std::begin(counter.sent), std::end(counter.sent), std::begin(sent->by));
}

// The clock the walk budget reads, moved by the test.
uint64_t g_walkClockMs = 0;
uint64_t WalkClock() { return g_walkClockMs; }
// A command's budget opened and spent before a read: the read's own walks
// share it, as a library call's do inside a command.
class SpentBudget {
public:
    SpentBudget() {
        g_walkClockMs = 1000;
        CT_SetWalkClockForTest(WalkClock);
        budget_.emplace();
        g_walkClockMs += CT_WALK_BUDGET_MS;
    }
    ~SpentBudget() {
        budget_.reset();
        CT_SetWalkClockForTest(nullptr);
    }

private:
    std::optional<CtWalkBudget> budget_;
};

// Two in-memory records at one start (the second volume's record moved to
// the first's start in every table the adapter sends) are a mirror being
// made only when the configuration is seen to move: with nothing moving the
// list is read once and the first record taken as it is, at once; with the
// age moving the list is read again, under the walk rule's bound.
struct TwoAtOneStartRow {
    const char* name;
    unsigned moveFromAgeRead;
    FSA_STATUS status;
    unsigned tableReads;
};
void PrintTo(const TwoAtOneStartRow& r, std::ostream* os) { *os << r.name; }

class TwoInMemoryAtOneStart : public ::testing::TestWithParam<TwoAtOneStartRow> {};

TEST_P(TwoInMemoryAtOneStart, AreReadAgainOnlyOnEvidence) {
    const TwoAtOneStartRow& row = GetParam();
    FSA_STATUS status = 0;
    Sent sent;
    ASSERT_NO_FATAL_FAILURE(CountRead(
        kLayout, row.moveFromAgeRead,
        [&](EmulatedAdapter& a) {
            const unsigned startWord = (2 * PARTITION_SIZE + par::StartSector) / 4;
            ASSERT_EQ(a.emu.Control("fail ct 85 answer " + std::to_string(startWord) + " value 128 always").rfind("ok", 0),
                      0u);
        },
        [&](EmulatedAdapter& a) {
            unsigned n = 0;
            FSA_PARTITION_CACHE_ELEMENT* list = nullptr;
            status = FsaGetSortedPartitionList(a.handle(), &n, &list);
            std::free(list);
        },
        &sent));
    EXPECT_EQ(row.status, status);
    EXPECT_EQ(row.tableReads, sent.Of(CT_GET_PARTITION_TABLE));
}

const TwoAtOneStartRow kTwoAtOneStartRows[] = {
    {"NothingMovingOneRead", 0, FSA_STS_SUCCESS, 1},
    {"TheAgeMovingReadsAgainToTheBound", 1, 330, CT_MAX_WALKS},
};
INSTANTIATE_TEST_SUITE_P(Table, TwoInMemoryAtOneStart, ::testing::ValuesIn(kTwoAtOneStartRows),
                         [](const ::testing::TestParamInfo<TwoAtOneStartRow>& info) { return std::string(info.param.name); });

// A partition looked up that the list read before the call does not hold:
// the list is asked for again once (a failover leaves no age, slice count
// or event behind: the list itself is the evidence), whether or not the
// age moved. Found the same, the partition is not there, answered at
// once; found otherwise (another client deleted the second volume after
// the list was read, and the free space sought is the one its space joined),
// the lookup is made again in it, under the walk rule's budget: with the
// command's budget spent, the configuration kept changing. Never a second
// read of the list; each reading of it begins with its age.
struct LookupRow {
    const char* name;
    bool deletedMeanwhile;
    unsigned moveFromAgeRead;
    bool budgetSpent;
    FSA_STATUS status;
    unsigned tableReads;
    unsigned ageReads;
};
void PrintTo(const LookupRow& r, std::ostream* os) { *os << r.name; }

class PartitionLookupMiss : public ::testing::TestWithParam<LookupRow> {};

TEST_P(PartitionLookupMiss, ReadsTheListAgainOnceAsTheRulesEvidence) {
    const LookupRow& row = GetParam();
    // The second volume: 64 MiB at 67174400 on disk (0,0,0), free space
    // after it.
    constexpr uint64_t kSecondStart = 67174400, kSecondSize = 67108864;
    FSA_PARTITION_INFO info;
    std::memset(&info, 0, sizeof info);
    FSA_PARTITION sought;
    std::memset(&sought, 0, sizeof sought);
    FSA_STATUS status = 0;
    Sent sent;
    ASSERT_NO_FATAL_FAILURE(CountRead(
        kLayout, row.moveFromAgeRead,
        [&](EmulatedAdapter& a) {
            // The list as it stands, walked to the free space after the
            // second volume.
            FSA_STATUS st = FsaGetFsaPartitionInfo(a.handle(), 1, nullptr, &info);
            bool free = false;
            for (int n = 0; st == FSA_STS_SUCCESS && n < 64 && !free; ++n) {
                free = info.State == 0 && info.Partition.device.scsi.target == 0 &&
                       info.Partition.start == kSecondStart + kSecondSize;
                if (free) break;
                const FSA_PARTITION at = info.Partition;
                st = FsaGetFsaPartitionInfo(a.handle(), 1, &at, &info);
            }
            ASSERT_TRUE(free) << st;
            sought = info.Partition;
            if (row.deletedMeanwhile) {
                ASSERT_EQ(a.emu.Control("container 0 delete 1"), "ok");
                sought.start = kSecondStart;
                sought.size += kSecondSize;
            } else {
                sought.start = 3 * 65536 + 512;  // no partition starts there
            }
        },
        [&](EmulatedAdapter& a) {
            std::optional<SpentBudget> spent;
            if (row.budgetSpent) spent.emplace();
            status = FsaGetFsaPartitionInfo(a.handle(), 0, &sought, &info);
        },
        &sent));
    EXPECT_EQ(row.status, status);
    if (status == FSA_STS_SUCCESS) {
        EXPECT_EQ(sought.start, info.Partition.start);
        EXPECT_EQ(sought.size, info.Partition.size);
        EXPECT_EQ(0u, info.State);  // free
    }
    EXPECT_EQ(row.tableReads, sent.Of(CT_GET_PARTITION_TABLE));
    EXPECT_EQ(row.ageReads, sent.Of(CT_READ_CONFIG_AGE));
}

const LookupRow kLookupRows[] = {
    {"NothingMovedAskedAgainOnce", false, 0, false, FSA_STS_NO_MORE_PARTITIONS, 1, 1},
    {"TheAgeMovedOneRead", false, 1, false, FSA_STS_NO_MORE_PARTITIONS, 1, 1},
    {"FoundOtherwiseLookedUpAgainInIt", true, 0, false, FSA_STS_SUCCESS, 1, 1},
    {"FoundOtherwiseWithTheBudgetSpentStillMoving", true, 0, true, FSA_STS_CONFIGURATION_CHANGED, 1, 1},
    {"FoundTheSameWithTheBudgetSpentNotThere", false, 0, true, FSA_STS_NO_MORE_PARTITIONS, 1, 1},
};
INSTANTIATE_TEST_SUITE_P(Table, PartitionLookupMiss, ::testing::ValuesIn(kLookupRows),
                         [](const ::testing::TestParamInfo<LookupRow>& info) { return std::string(info.param.name); });

// A container's description, then its first partition read by the number
// the description gave (whether the container is offline, read-only, a
// mirror, made of containers): a drive that leaves between the two reads
// takes the partition away, or gives its number to another container's
// partition (the in-memory table is numbered again without the drive).
// Read again on the evidence of the move, the answer is the adapter's as it
// stands; without evidence the failure is the adapter's own: its refusal as
// it is, another container's record as its inconsistent reply (38).
struct ReadNowRow {
    const char* name;
    uint32_t container;
    const char* fault;
    FSA_STATUS status;
    bool offline;           // the answer, when there is one
    unsigned descriptions;  // requests for a description (CT 178)
    unsigned partitionReads;
};

// The layout above with the third volume offline: a reading of another
// container's record tells the first volume offline.
std::string WithTheThirdOffline() {
    std::string layout = kLayout;
    const std::string third = R"("number":2,)";
    layout.insert(layout.find(third) + third.size(), R"("offline":true,)");
    return layout;
}

constexpr const char* kDriveLeaves = "fail ct 3 meanwhile disk 0 remove 0 0 0";
const ReadNowRow kReadNowRows[] = {
    // Container 2's partition, numbered 3, is numbered 1 once (0,0,0) left:
    // the read of 3 is refused; read again, container 2 is whole.
    {"ThePartitionWentWithTheDrive", 2, kDriveLeaves, FSA_STS_SUCCESS, true, 2, 2},
    // Container 0's number 1 now names container 2's partition: the
    // description asked again names none (its member is missing), and so
    // does the reading made again.
    {"TheNumberNamesAnotherContainersPartition", 0, kDriveLeaves, FSA_STS_SUCCESS, false, 3, 1},
    // Word 13 holds the record's container number: 2, with nothing moved.
    {"AnotherContainersRecordWithNothingMoved", 0, "fail ct 3 answer 13 value 2", FSA_STS_WRONG_RESPONSE, false, 2, 1},
    {"ARefusalWithNothingMoved", 0, "fail ct 3 status 69", FSA_STS_PARTITION_READ_FAILED, false, 1, 1},
};

TEST(ReadNowWhileADriveMoves, IsReadAgainOnlyOnEvidence) {
    const std::string layout = WithTheThirdOffline();
    for (const ReadNowRow& row : kReadNowRows) {
        SCOPED_TRACE(row.name);
        FSA_STATUS status = 0;
        bool offline = !row.offline;
        Sent sent;
        ASSERT_NO_FATAL_FAILURE(CountRead(
            layout.c_str(), 0,
            [&](EmulatedAdapter& a) {
                // The session knows the slice count and the age, as after any
                // listing.
                ASSERT_EQ(FSA_STS_SUCCESS, FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }));
                ASSERT_EQ(a.emu.Control(row.fault).rfind("ok", 0), 0u);
            },
            [&](EmulatedAdapter& a) {
                status = FsaCatchStatus([&] { offline = CT_IsOfflineNow(a.ctx(), row.container); });
            },
            &sent));
        EXPECT_EQ(row.status, status);
        if (row.status == FSA_STS_SUCCESS) {
            EXPECT_EQ(row.offline, offline);
        }
        EXPECT_EQ(row.descriptions, sent.Of(CT_GET_CONTAINER_INFO));
        EXPECT_EQ(row.partitionReads, sent.Of(CT_GET_PARTITION_INFO));
    }
}

// A stripe of two mirrors on four disks.
const char* kStripeOfMirrors = R"({"adapters":[{"index":0,"buses":1,
  "disks":[{"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824},
           {"bus":0,"target":2,"size":1073741824},{"bus":0,"target":3,"size":1073741824}],
  "containers":[
    {"number":3,"type":"stripe","members":[{"container":4},{"container":5}]},
    {"number":4,"type":"mirror","members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864}]},
    {"number":5,"type":"mirror","members":[{"disk":[0,2,0],"size":67108864},{"disk":[0,3,0],"size":67108864}]}
  ]}]})";

// A container of containers whose description names no partition in a
// member's place while the container does not say a member is missing:
// with nothing moving the member is shown missing at once, the container
// read once; with the age moving it is read again from its description,
// which now names the member.
struct MemberRow {
    const char* name;
    unsigned moveFromAgeRead;
    bool shownMissing;
    unsigned readings;
};
void PrintTo(const MemberRow& r, std::ostream* os) { *os << r.name; }

class MemberGoneWhileRead : public ::testing::TestWithParam<MemberRow> {};

TEST_P(MemberGoneWhileRead, IsReadAgainOnlyOnEvidence) {
    const MemberRow& row = GetParam();
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    FSA_STATUS status = 0;
    Sent sent;
    ASSERT_NO_FATAL_FAILURE(CountRead(
        kStripeOfMirrors, row.moveFromAgeRead,
        [&](EmulatedAdapter& a) {
            // The cache is current before the read, so that the read counts
            // its own requests.
            ASSERT_EQ(FSA_STS_SUCCESS, FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }));
            // The first description of container 3 read names no first member.
            const unsigned memberWord = cttype::Members / 4;
            ASSERT_EQ(a.emu.Control("fail ct 178 answer " + std::to_string(memberWord) + " value 0").rfind("ok", 0),
                      0u);
        },
        [&](EmulatedAdapter& a) {
            tag_FSA_CONTAINER tag{3, 0, 0};
            status = FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER);
        },
        &sent));
    ASSERT_EQ(FSA_STS_SUCCESS, status);
    ASSERT_EQ(2u, info->MemberCount);
    EXPECT_EQ(row.shownMissing, info->Members[0].container.id == 0xFFFFFFFFu);
    EXPECT_EQ(5u, info->Members[1].container.id);
    // Each reading of the container asks for its delay once.
    EXPECT_EQ(row.readings, sent.Of(CT_GET_DELAY));
}

const MemberRow kMemberRows[] = {
    {"NothingMovingShownMissingOnce", 0, true, 1},
    {"TheAgeMovingReadAgainWhole", 1, false, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, MemberGoneWhileRead, ::testing::ValuesIn(kMemberRows),
                         [](const ::testing::TestParamInfo<MemberRow>& info) { return std::string(info.param.name); });

}  // namespace
