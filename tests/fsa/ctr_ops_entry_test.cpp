// The container operations entry point against the in-process emulator:
// each operation changes the adapter as it should, refusals change nothing.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "container_fixture.h"
#include "emulator.h"
#include "fsa/container/ct_send.h"
#include "fsa_errors.h"
#include "fsa_tasks.h"

namespace {

const char* kLayout = R"({"adapters":[{"index":0,"buses":2,
 "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592},
          {"bus":0,"target":2,"size":8589934592},{"bus":1,"target":0,"size":8589934592}],
 "containers":[
  {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":1073741824},{"disk":[0,2,0],"size":1073741824}]},
  {"number":2,"type":"raid5","members":[{"disk":[0,0,0],"size":536870912},{"disk":[0,1,0],"size":536870912},{"disk":[0,2,0],"size":536870912}]},
  {"number":3,"type":"volume","members":[{"disk":[1,0,0],"size":268435456}]},
  {"number":11,"type":"snapshot","source":3,"backing":12,
   "stats":{"compact":true,"backingTotal":2000,"backingUsed":500,"totalIos":40,"dataCopyIos":7,"compactIos":3}},
  {"number":12,"type":"volume","members":[{"disk":[1,0,0],"size":268435456}]}
 ],
 "jobs":[{"id":5,"kind":105,"container":2,"total":100,"hold":true}]}]})";

std::vector<vyxemu::ContainerConfig> Containers(EmulatedAdapter& a) {
    return a.emu.Emulator().CurrentConfig().adapters[0].containers;
}

const vyxemu::ContainerConfig* Find(const std::vector<vyxemu::ContainerConfig>& list, uint32_t n) {
    for (const auto& c : list)
        if (c.configured && c.number == n) return &c;
    return nullptr;
}

tag_FSA_CONTAINER Tag(EmulatedAdapter& a, uint32_t n) {
    tag_FSA_CONTAINER t;
    CT_GetStandardID(a.ctx(), &t, n);
    return t;
}

FSA_STATUS Op(EmulatedAdapter& a, uint32_t n, uint32_t op, FSA_CONTAINER_ARGS* args = nullptr) {
    tag_FSA_CONTAINER t = Tag(a, n);
    return FsaContainer(a.handle(), &t, op, args);
}

TEST(FsaContainerOps, FlagsChangeTheAdapterAndComeBack) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    struct Case {
        uint32_t op;
        bool locked, readOnly;
    } cases[] = {{FSA_CO_LOCK, true, false}, {FSA_CO_UNLOCK, false, false},
                 {FSA_CO_READ_ONLY, false, true}, {FSA_CO_READ_WRITE, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op);
        ASSERT_EQ(Op(a, 0, c.op), FSA_STS_SUCCESS);
        const auto list = Containers(a);
        const auto* x = Find(list, 0);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->locked, c.locked);
        EXPECT_EQ(x->readOnly, c.readOnly);
    }
    // A locked container cannot be made read-only, renamed or deleted.
    ASSERT_EQ(Op(a, 0, FSA_CO_LOCK), FSA_STS_SUCCESS);
    FSA_CONTAINER_ARGS name = {};
    std::memcpy(name.name, "renamed", 7);
    EXPECT_EQ(Op(a, 0, FSA_CO_READ_ONLY), 42u);
    EXPECT_EQ(Op(a, 0, FSA_CO_RENAME, &name), 42u);
    EXPECT_EQ(Op(a, 0, FSA_CO_DELETE), 42u);
    EXPECT_NE(Find(Containers(a), 0), nullptr);
}

TEST(FsaContainerOps, StatusesWithoutACommand) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    const auto before = Containers(a);
    FSA_CONTAINER_ARGS delay = {};
    delay.delay = 101;
    FSA_CONTAINER_ARGS target = {};
    target.target = Tag(a, 3);
    struct Case {
        uint32_t n, op;
        FSA_CONTAINER_ARGS* args;
        FSA_STATUS status;
    } cases[] = {
        {0, 27, nullptr, 92},                    // no such operation
        {1, FSA_CO_IO_DELAY, &delay, 226},       // delay above 100
        {1, FSA_CO_IO_DELAY, nullptr, 7},        // no argument
        {0, FSA_CO_COPY, &target, 66},
        {0, FSA_CO_COPY_16, nullptr, 66},
        {0, FSA_CO_COPY_ALWAYS, nullptr, 66},
        {0, FSA_CO_MOVE, &target, 23},           // the target number is taken
        {0, FSA_CO_SCRUB, nullptr, 180},         // neither a mirror nor a RAID-5
        {0, FSA_CO_ENABLE_RAID5, nullptr, 403},  // not a RAID-5
        {2, FSA_CO_ENABLE_RAID5, nullptr, 405},  // no dead partition
        {2, FSA_CO_DELETE, nullptr, 145},        // a task runs on it
        {12, FSA_CO_DELETE, nullptr, 212},       // it backs a snapshot
        {3, FSA_CO_MOVE, &target, 186},          // a snapshotted source stays where it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("container " + std::to_string(c.n) + " op " + std::to_string(c.op));
        EXPECT_EQ(Op(a, c.n, c.op, c.args), c.status);
    }
    EXPECT_EQ(Containers(a), before);
    delay.delay = 100;
    EXPECT_EQ(Op(a, 1, FSA_CO_IO_DELAY, &delay), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 1)->delay, 100u);
}

TEST(FsaContainerOps, ReadOnlyOpenIsRefusedEveryChange) {
    EmulatedAdapter a(kLayout, FSA_ACC_READ_ONLY);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    const auto before = Containers(a);
    for (uint32_t op = 0; op <= 27; ++op) {
        SCOPED_TRACE(op);
        EXPECT_EQ(Op(a, 0, op), 122u);
    }
    tag_FSA_CONTAINER other = {};
    EXPECT_EQ(FsaMirror(a.handle(), FSA_MIRROR_SPLIT, &other, &other), 122u);
    EXPECT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_REMOVE, &other, nullptr, nullptr, 0), 122u);
    EXPECT_EQ(Containers(a), before);
}

TEST(FsaContainerOps, DeleteRemovesOnlyThatContainer) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    auto before = Containers(a);
    ASSERT_EQ(Op(a, 0, FSA_CO_DELETE), FSA_STS_SUCCESS);
    auto after = Containers(a);
    EXPECT_EQ(Find(after, 0), nullptr);
    EXPECT_EQ(after.size(), before.size() - 1);
    for (const auto& c : after) EXPECT_EQ(c, *Find(before, c.number));
    // Gone from the library's view too; a second delete finds nothing.
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    tag_FSA_CONTAINER t{0, 0, a.ctx()->generalInfo.SerialNumber};
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &t, reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data()),
                                  FSA_CONTAINER_INFO_BUFFER),
              11u);
    EXPECT_EQ(FsaContainer(a.handle(), &t, FSA_CO_DELETE, nullptr), 11u);
}

TEST(FsaContainerOps, ForcedDeleteEndsTheContainersTasks) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    ASSERT_EQ(Op(a, 2, FSA_CO_DELETE_ALWAYS), 145u);
    ASSERT_EQ(Op(a, 2, FSA_CO_DELETE_FORCED), FSA_STS_SUCCESS);
    const auto cfg = a.emu.Emulator().CurrentConfig().adapters[0];
    EXPECT_EQ(Find(cfg.containers, 2), nullptr);
    EXPECT_TRUE(cfg.jobs.empty());
}

TEST(FsaContainerOps, DeleteOfASnapshotRemovesItAndKeepsItsContainers) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    ASSERT_EQ(Op(a, 11, FSA_CO_DELETE), FSA_STS_SUCCESS);
    const auto after = Containers(a);
    EXPECT_EQ(Find(after, 11), nullptr);
    EXPECT_NE(Find(after, 3), nullptr);
    EXPECT_NE(Find(after, 12), nullptr);
    // With the snapshot gone its backing container may go.
    EXPECT_EQ(Op(a, 12, FSA_CO_DELETE), FSA_STS_SUCCESS);
}

TEST(FsaContainerOps, MoveRenameAndUserFlags) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    FSA_CONTAINER_ARGS target = {};
    target.target = {9, 0, a.ctx()->generalInfo.SerialNumber};
    const uint32_t uid = Tag(a, 0).uid;
    ASSERT_EQ(Op(a, 0, FSA_CO_MOVE, &target), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 0), nullptr);
    ASSERT_NE(Find(Containers(a), 9), nullptr);
    EXPECT_EQ(Tag(a, 9).uid, uid);  // the same container under its new number

    FSA_CONTAINER_ARGS name = {};
    std::memcpy(name.name, "SIXTEEN-CHARS-OK", 16);
    ASSERT_EQ(Op(a, 9, FSA_CO_RENAME, &name), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 9)->name, "SIXTEEN-CHARS-OK");

    FSA_CONTAINER_ARGS flags = {};
    flags.flags = 0x0105;
    ASSERT_EQ(Op(a, 9, FSA_CO_SET_USER_FLAGS, &flags), FSA_STS_SUCCESS);
    flags.flags = 0x0004;
    ASSERT_EQ(Op(a, 9, FSA_CO_CLEAR_USER_FLAGS, &flags), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 9)->userFlags, 0x0101u);
}

// The user flags, which no command of vyxcli sets: a write carried out but
// answered otherwise (either status) is read back as done; one refused as a
// block is told as refused and changes nothing; one whose read-back fails
// too is reported not known, and the same operation again finishes it.
TEST(FsaContainerOps, UserFlagsAnsweredOtherwiseAreReadBack) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    FSA_CONTAINER_ARGS flags = {};
    uint16_t expected = 0;
    for (const char* otherwise : {"fail ct 106 status 9", "fail ct 106 status 219"}) {
        SCOPED_TRACE(otherwise);
        flags.flags = static_cast<uint16_t>(expected == 0 ? 0x0105 : 0x0010);
        expected = static_cast<uint16_t>(expected | flags.flags);
        ASSERT_EQ(a.emu.Control(otherwise), "ok");
        EXPECT_EQ(Op(a, 0, FSA_CO_SET_USER_FLAGS, &flags), FSA_STS_SUCCESS);
        EXPECT_EQ(a.emu.Control("faults"), "ok 0");
        EXPECT_EQ(Find(Containers(a), 0)->userFlags, expected);
    }
    ASSERT_EQ(a.emu.Control("fail ct 106 word 0 value 1"), "ok");
    flags.flags = 0x0100;
    const FSA_STATUS refused = Op(a, 0, FSA_CO_CLEAR_USER_FLAGS, &flags);
    EXPECT_NE(refused, FSA_STS_SUCCESS);
    EXPECT_NE(refused, 604u);
    EXPECT_EQ(Find(Containers(a), 0)->userFlags, expected);
    // The operation reads the flags (107), writes them (106), then reads
    // them back: the second read fails.
    ASSERT_EQ(a.emu.Control("fail ct 106 status 9"), "ok");
    ASSERT_EQ(a.emu.Control("fail ct 107 errno EIO skip 1"), "ok");
    EXPECT_EQ(Op(a, 0, FSA_CO_CLEAR_USER_FLAGS, &flags), 604u);
    EXPECT_EQ(a.emu.Control("faults"), "ok 0");
    char text[320] = {};
    (void)FsaGetErrorTextA(604, text);
    EXPECT_NE(std::string(text).find("The controller did not confirm the user flags of container 0 and could not be "
                                     "asked."),
              std::string::npos)
        << text;
    EXPECT_EQ(Op(a, 0, FSA_CO_CLEAR_USER_FLAGS, &flags), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 0)->userFlags, static_cast<uint16_t>(expected & ~0x0100));
}

TEST(FsaContainerOps, ScrubClearAndVerifyStartJobs) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    ASSERT_EQ(Op(a, 1, FSA_CO_SCRUB), FSA_STS_SUCCESS);
    ASSERT_EQ(Op(a, 12, FSA_CO_CLEAR_ALWAYS), 212u);  // it backs a snapshot
    ASSERT_EQ(Op(a, 0, FSA_CO_CLEAR_ALWAYS), FSA_STS_SUCCESS);
    ASSERT_EQ(FsaVerifyContainer(a.handle(), 0), 506u);
    ASSERT_EQ(FsaVerifyContainer(a.handle(), 1), FSA_STS_SUCCESS);
    uint32_t info[3] = {};
    ASSERT_EQ(FsaVerifyContainerGetInfo(a.handle(), info), FSA_STS_SUCCESS);
    EXPECT_EQ(info[0], 1u);
    std::vector<uint32_t> kinds;
    const auto config = a.emu.Emulator().CurrentConfig();
    for (const auto& j : config.adapters[0].jobs) kinds.push_back(j.kind);
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 105u), kinds.end());  // scrub
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 101u), kinds.end());  // clear
    EXPECT_NE(std::find(kinds.begin(), kinds.end(), 400u), kinds.end());  // verify
    ASSERT_EQ(FsaVerifyContainer(a.handle(), 0), FSA_STS_SUCCESS);
    ASSERT_EQ(FsaVerifyContainerGetInfo(a.handle(), info), FSA_STS_SUCCESS);
    EXPECT_EQ(info[0], 0u);
}

// The live jobs (suspended or running) of a kind on a container.
unsigned LiveJobs(EmulatedAdapter& a, uint32_t kind, uint32_t container) {
    unsigned n = 0;
    const auto config = a.emu.Emulator().CurrentConfig();
    for (const auto& j : config.adapters[0].jobs)
        if (j.kind == kind && j.object == container && (j.status == 101 || j.status == 102)) ++n;
    return n;
}

// A clear carried out but answered otherwise, whose read-back (the
// container's task list, the request right after it) fails: reported not
// known, with the clear that finishes it; that clear starts no second job.
TEST(FsaContainerOps, AClearNotConfirmedIsFinishedByTheClearItNames) {
    // The task-list reads of the clear with its start answered otherwise:
    // the last is the read-back.
    uint64_t reads = 0;
    {
        EmulatedAdapter a(kLayout);
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        ASSERT_EQ(a.emu.Control("fail ct 59 status 9"), "ok");
        a.emu.ResetCounters();
        EXPECT_EQ(Op(a, 0, FSA_CO_CLEAR_ALWAYS), FSA_STS_SUCCESS);
        reads = a.emu.FibCount(700);
    }
    ASSERT_GT(reads, 0u);
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    ASSERT_EQ(a.emu.Control("fail ct 59 status 9"), "ok");
    ASSERT_EQ(a.emu.Control("fail fib 700 errno EIO skip " + std::to_string(reads - 1)), "ok");
    EXPECT_EQ(Op(a, 0, FSA_CO_CLEAR_ALWAYS), 604u);
    EXPECT_EQ(a.emu.Control("faults"), "ok 0");
    char text[320] = {};
    (void)FsaGetErrorTextA(604, text);
    EXPECT_NE(std::string(text).find("The controller did not confirm the clear of container 0 and could not be asked"),
              std::string::npos)
        << text;
    EXPECT_NE(std::string(text).find("\"container clear /always 0\" finishes the clear."), std::string::npos) << text;
    ASSERT_EQ(a.emu.Control("clear faults"), "ok");
    EXPECT_EQ(LiveJobs(a, 101, 0), 1u);
    EXPECT_EQ(Op(a, 0, FSA_CO_CLEAR_ALWAYS), FSA_STS_SUCCESS);
    EXPECT_EQ(LiveJobs(a, 101, 0), 1u);
}

// A scrub asked for while the container's scrub runs starts none (so that a
// scrub whose start could not be confirmed is asked for again safely); one
// asked for once that scrub ended starts a new one.
TEST(FsaContainerOps, AScrubWhileTheContainersScrubRunsStartsNoSecond) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    ASSERT_EQ(LiveJobs(a, 105, 2), 1u);
    EXPECT_EQ(Op(a, 2, FSA_CO_SCRUB), FSA_STS_SUCCESS);
    EXPECT_EQ(LiveJobs(a, 105, 2), 1u);
    ASSERT_EQ(a.emu.Control("job 0 fail 5"), "ok");
    ASSERT_EQ(LiveJobs(a, 105, 2) + LiveJobs(a, 107, 2), 0u);
    EXPECT_EQ(Op(a, 2, FSA_CO_SCRUB), FSA_STS_SUCCESS);
    EXPECT_EQ(LiveJobs(a, 105, 2) + LiveJobs(a, 107, 2), 1u);
}

TEST(FsaMirrorOps, SplitMakesTwoVolumesAndUnmirrorOne) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_CONTAINER mirror = Tag(a, 1), other = {};
    ASSERT_EQ(FsaMirror(a.handle(), FSA_MIRROR_SPLIT, &mirror, &other), FSA_STS_SUCCESS);
    const auto after = Containers(a);
    ASSERT_NE(Find(after, other.id), nullptr);
    EXPECT_EQ(Find(after, 1)->type, "volume");
    EXPECT_EQ(Find(after, other.id)->type, "volume");
    EXPECT_EQ(Find(after, 1)->members.size(), 1u);
    EXPECT_EQ(Find(after, other.id)->members.size(), 1u);
    EXPECT_EQ(FsaMirror(a.handle(), FSA_MIRROR_SPLIT, &mirror, nullptr), 7u);
    EXPECT_EQ(FsaMirror(a.handle(), 2, &mirror, &other), 30u);
}

TEST(FsaSnapshotOps, InformationSizeAndRemoval) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_CONTAINER snap = Tag(a, 11), volume = Tag(a, 0);
    FSA_SNAPSHOT_INFO info = {};
    ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_INFO, &snap, nullptr, &info, 0), FSA_STS_SUCCESS);
    EXPECT_EQ(info.word[0], 1u);    // compact
    EXPECT_EQ(info.word[1], 250u);  // 500 of 2000, in thousandths
    EXPECT_EQ(info.word[2], 40u);
    EXPECT_EQ(info.word[3], 7u);
    EXPECT_EQ(info.word[4], 3u);
    EXPECT_EQ(info.word[6], 3u);    // the source
    EXPECT_EQ(info.word[8], 11u);   // the snapshot
    EXPECT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_INFO, &volume, nullptr, &info, 0), 185u);
    EXPECT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_SIZE, &volume, nullptr, &info, 511), 26u);
    ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_SIZE, &volume, nullptr, &info, 65536), FSA_STS_SUCCESS);
    const uint64_t blocks = 2097152;  // 1 GiB
    EXPECT_EQ(info.word[0], 10485760u);
    EXPECT_EQ(info.word[2], static_cast<uint32_t>((blocks + ((blocks / 128 + 7) / 8 + 511) / 512 + 8) * 512));
    EXPECT_EQ(info.word[4], 16u * 512);
    EXPECT_EQ(FsaSnapshot(a.handle(), 8, &volume, nullptr, &info, 0), 92u);
    ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_REMOVE, &snap, nullptr, nullptr, 0), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 11), nullptr);
    EXPECT_NE(Find(Containers(a), 12), nullptr);
}

// The snapshotted source answers for its snapshot: the same information,
// and removing the snapshot through it gives the source back its own
// number and kind.
TEST(FsaSnapshotOps, TheSourceAnswersForItsSnapshot) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_CONTAINER source = Tag(a, 3);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* ci = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &source, ci, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(ci->Type, FSA_CT_SNAPSHOT_SOURCE);
    EXPECT_EQ(ci->SnapshotPartner.id, 11u);
    ASSERT_EQ(ci->MemberCount, 1u);
    const uint32_t home = ci->Members[0].container.id;
    EXPECT_GE(home, 24u);  // a hidden number holds the source's data
    // Its label is the source's.
    FSA_CONTAINER_ARGS name = {};
    std::memcpy(name.name, "viaHome", 7);
    ASSERT_EQ(Op(a, home, FSA_CO_RENAME, &name), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 3)->name, "viaHome");
    FSA_SNAPSHOT_INFO info = {};
    ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_INFO, &source, nullptr, &info, 0), FSA_STS_SUCCESS);
    EXPECT_EQ(info.word[0], 1u);
    EXPECT_EQ(info.word[1], 250u);
    EXPECT_EQ(info.word[8], 11u);
    ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_REMOVE, &source, nullptr, nullptr, 0), FSA_STS_SUCCESS);
    EXPECT_EQ(Find(Containers(a), 11), nullptr);
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &source, ci, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(ci->Type, FSA_CT_VOLUME);
    EXPECT_EQ(ci->HasDeviceMembers, 1u);
    EXPECT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_INFO, &source, nullptr, &info, 0), 185u);
    tag_FSA_CONTAINER hidden = Tag(a, home);
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &hidden, ci, FSA_CONTAINER_INFO_BUFFER), 11u);
    const auto after = Containers(a);
    const auto* back = Find(after, 12);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type, "volume");
}

// A backing kept at a hidden number goes back to the number it had, read
// from either side of the pair.
TEST(FsaSnapshotOps, RemovalReturnsTheBackingToItsEarlierNumber) {
    const std::string layout = R"({"adapters":[{"index":0,"buses":1,
     "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592}],
     "containers":[
      {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}]},
      {"number":40,"type":"volume","members":[{"disk":[0,1,0],"size":1073741824}]},
      {"number":7,"type":"snapshot","source":0,"backing":40,"backingWas":9}]}]})";
    for (uint32_t named : {0u, 7u}) {
        SCOPED_TRACE(named);
        EmulatedAdapter a(layout.c_str());
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        tag_FSA_CONTAINER t = Tag(a, named);
        ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_REMOVE, &t, nullptr, nullptr, 0), FSA_STS_SUCCESS);
        const auto list = Containers(a);
        EXPECT_EQ(Find(list, 7), nullptr);
        EXPECT_EQ(Find(list, 40), nullptr);
        ASSERT_NE(Find(list, 9), nullptr);
        EXPECT_EQ(Find(list, 9)->type, "volume");
    }
}

// Deleting a container that holds a snapshot removes the snapshot first;
// the backing container stays.
TEST(FsaSnapshotOps, DeletingTheSourceRemovesItsSnapshotFirst) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    ASSERT_EQ(Op(a, 3, FSA_CO_DELETE_ALWAYS), FSA_STS_SUCCESS);
    const auto list = Containers(a);
    EXPECT_EQ(Find(list, 3), nullptr);
    EXPECT_EQ(Find(list, 11), nullptr);
    ASSERT_NE(Find(list, 12), nullptr);
    EXPECT_NE(Find(list, 0), nullptr);
}

// The adapter's own snapshot (the simulator's path): the backing goes to a
// hidden number, the snapshot takes the backing's number, and the source is
// described as a configured snapshot is. Removal undoes all of it.
TEST(FsaSnapshotOps, CreatedSnapshotIsDescribedAsAConfiguredOne) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    a.ctx()->generalInfo.FeatureFlags |= FSA_FEATURE_SNAPSHOT;
    a.ctx()->simulator = 1;
    tag_FSA_CONTAINER source = Tag(a, 0), backing = Tag(a, 1);
    FSA_SNAPSHOT_INFO pair = {};
    ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_CREATE_SMALL, &source, &backing, &pair, 8192), FSA_STS_SUCCESS);
    EXPECT_EQ(pair.word[0], 0u);  // the source
    EXPECT_EQ(pair.word[3], 1u);  // the snapshot, at the backing's number
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* ci = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &source, ci, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(ci->Type, FSA_CT_SNAPSHOT_SOURCE);
    EXPECT_EQ(ci->SnapshotPartner.id, 1u);
    const uint32_t home = ci->Members[0].container.id;
    tag_FSA_CONTAINER snap = Tag(a, 1);
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &snap, ci, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(ci->Type, FSA_CT_SNAPSHOT);
    EXPECT_EQ(ci->SnapshotPartner.id, 0u);
    const uint32_t moved = ci->Members[0].container.id;
    EXPECT_GE(moved, 24u);
    EXPECT_GE(home, 24u);
    EXPECT_NE(home, moved);
    const auto described = Containers(a);
    const auto* s = Find(described, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, "snapshot");
    EXPECT_TRUE(s->stats.compact);

    ASSERT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_REMOVE, &source, nullptr, nullptr, 0), FSA_STS_SUCCESS);
    const auto list = Containers(a);
    ASSERT_NE(Find(list, 1), nullptr);
    EXPECT_EQ(Find(list, 1)->type, "mirror");  // the backing is back at its number
    EXPECT_EQ(Find(list, moved), nullptr);
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &source, ci, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(ci->Type, FSA_CT_VOLUME);
}

// The adapter makes the snapshot but answers another status: the pair
// stands and the backing stays its data; a request the adapter did not
// carry out moves the backing back to its number.
TEST(FsaSnapshotOps, ASnapshotTheAdapterMadeUnderAnotherStatusStands) {
    for (const bool made : {true, false}) {
        SCOPED_TRACE(made ? "made" : "not carried out");
        EmulatedAdapter a(kLayout);
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        a.ctx()->generalInfo.FeatureFlags |= FSA_FEATURE_SNAPSHOT;
        a.ctx()->simulator = 1;
        ASSERT_EQ(a.emu.Control(made ? "fail ct 104 status 9 once" : "fail ct 104 word 0 value 1 once"), "ok");
        tag_FSA_CONTAINER source = Tag(a, 0), backing = Tag(a, 1);
        FSA_SNAPSHOT_INFO pair = {};
        const FSA_STATUS st = FsaSnapshot(a.handle(), FSA_SNAP_CREATE_SMALL, &source, &backing, &pair, 8192);
        const auto list = Containers(a);
        ASSERT_NE(Find(list, 1), nullptr);
        if (made) {
            EXPECT_EQ(st, FSA_STS_SUCCESS);
            EXPECT_EQ(pair.word[3], 1u);
            EXPECT_EQ(Find(list, 1)->type, "snapshot");
        } else {
            EXPECT_NE(st, FSA_STS_SUCCESS);
            EXPECT_EQ(Find(list, 1)->type, "mirror");
            for (const auto& c : list) EXPECT_LT(c.number, 24u) << "a container left at a hidden number";
        }
    }
}

// Creation reads the write cache first: any battery but a normal one
// refuses with 525 before the size checks (a chunk too small gives 245).
TEST(FsaSnapshotOps, CreateWantsANormalBattery) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    a.ctx()->generalInfo.FeatureFlags |= FSA_FEATURE_SNAPSHOT;  // as the open reads it from this adapter
    tag_FSA_CONTAINER source = Tag(a, 0), backing = Tag(a, 1);
    struct Case {
        const char* battery;
        FSA_STATUS status;
    } cases[] = {{"low", 525}, {"none", 525}, {"reconditioning", 525}, {"normal", 245}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.battery);
        ASSERT_EQ(a.emu.Control(std::string("battery 0 ") + c.battery).substr(0, 2), "ok");
        EXPECT_EQ(FsaSnapshot(a.handle(), FSA_SNAP_CREATE, &source, &backing, nullptr, 512), c.status);
    }
    ASSERT_NE(Find(Containers(a), 1), nullptr);  // every refusal left the backing where it was
    EXPECT_EQ(Find(Containers(a), 1)->type, "mirror");
}

TEST(FsaPartitionSize, PiecesByType) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_CONTAINER t = Tag(a, 0);
    unsigned long long size = 0;
    ASSERT_EQ(FsaGetPartitionSize(a.handle(), &size, &t, FSA_CT_STRIPE, 0, 4, 4194304), FSA_STS_SUCCESS);
    EXPECT_EQ(size, 1048576u + 65536u);
    EXPECT_EQ(FsaGetPartitionSize(a.handle(), &size, &t, FSA_CT_RAID5, 0, 1, 4194304), 497u);
    ASSERT_EQ(FsaGetPartitionSize(a.handle(), &size, &t, FSA_CT_MIRROR, 0, 2, 1000000), FSA_STS_SUCCESS);
    EXPECT_EQ(size, (1000000u + 65536u) & ~0xFFFFull);
    // Adding one piece to the volume's one existing piece.
    ASSERT_EQ(FsaGetPartitionSize(a.handle(), &size, &t, FSA_CT_VOLUME, 1, 1, 4194304), FSA_STS_SUCCESS);
    EXPECT_EQ(size, 2097152u + 65536u);
}

TEST(FsaContentEntries, FixedAnswersOnThisHost) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_CONTAINER t = Tag(a, 0);
    uint32_t ft = 7;
    EXPECT_EQ(FsaNTCheckFTDiskOnContainer(a.handle(), &t, &ft), FSA_STS_SUCCESS);
    EXPECT_EQ(ft, 0u);
    uint32_t parts = 9;
    int dyn = 9, spans = 9, fs = 9;
    EXPECT_EQ(FsaNTCheckDynamicDiskOnContainer(FsaHandlePointer(0xdead), &t, &parts, &dyn, &spans, &fs), 9u);
    EXPECT_EQ(parts + dyn + spans + fs, 0u);
    EXPECT_EQ(FsaNTCreateFileSystem(a.handle(), &t, 0, 2), 514u);
    EXPECT_EQ(FsaNTExtendNativeFileSystem(a.handle(), &t), 514u);
    EXPECT_EQ(FsaNTUpdateSnapshotA(a.handle(), &t, &t, 0), 514u);
    EXPECT_EQ(FsaGetBenchmarkState(a.handle(), &dyn), 514u);
    const std::string longest(256, 'x'), tooLong(257, 'x');
    EXPECT_EQ(FsaNTFormatA(a.handle(), 'E', 2, longest.c_str(), 0, 0), 514u);
    EXPECT_EQ(FsaNTFormatA(FsaHandlePointer(0xdead), 'E', 2, tooLong.c_str(), 0, 0), 5u);
    a.ctx()->paused = 1;
    EXPECT_EQ(FsaNTAssignDriveLetter(a.handle(), 'E', &t, 0), 514u);
    EXPECT_EQ(FsaNTRemoveDriveLetter(a.handle(), 'E'), 129u);
    a.ctx()->paused = 0;
}

}  // namespace

namespace {

// The reconfiguration request as the library sends it (72 bytes).
FSA_STATUS SendMorph(EmulatedAdapter& a, uint32_t number, uint32_t code, std::vector<uint8_t> slices, uint32_t mode,
                     uint32_t pieceSectors, uint32_t* ct) {
    uint8_t req[72] = {};
    auto put = [&](size_t off, uint32_t v) { std::memcpy(req + off, &v, 4); };
    put(0, number);
    put(4, code);
    put(8, static_cast<uint32_t>(slices.size()));
    put(12, 128);
    put(16, pieceSectors);
    put(20, mode);
    for (size_t i = 0; i < slices.size(); ++i) req[24 + i] = slices[i];
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    FSA_STATUS st = CT_SendReceiveFIB(a.ctx(), 109, &w0, &w1, &w2, req, sizeof req, nullptr, 0, 0);
    *ct = w0;
    return st;
}

std::string JobId(const std::string& list, uint32_t kind) {
    const std::string key = ":" + std::to_string(kind) + ":";
    const size_t at = list.find(key);
    if (at == std::string::npos) return "";
    const size_t start = list.rfind(' ', at) + 1;
    return list.substr(start, at - start);
}

}  // namespace

TEST(ReconfigureJob, TheContainerTakesItsNewLayoutWhenTheJobEnds) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    uint32_t ct = 0;
    // Volume 0 (one piece on 0:0:0) becomes a stripe over it and 0:2:0 (slice 2).
    ASSERT_EQ(SendMorph(a, 0, 3, {2}, 2, 262144, &ct), FSA_STS_SUCCESS);
    ASSERT_EQ(ct, 253u);
    EXPECT_EQ(Find(Containers(a), 0)->type, "volume");  // not before the job ends
    uint32_t again = 0;
    SendMorph(a, 0, 3, {2}, 2, 262144, &again);
    EXPECT_EQ(again, 252u);  // one reconfiguration at a time
    const std::string id = JobId(a.emu.Control("job 0 list"), 108);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(a.emu.Control("job 0 finish " + id), "ok");
    const auto list = Containers(a);
    const auto* x = Find(list, 0);
    EXPECT_EQ(x->type, "stripe");
    ASSERT_EQ(x->members.size(), 2u);
    EXPECT_EQ(x->members[1].target, 2);
    EXPECT_EQ(x->members[0].size, 262144u * 512);
    EXPECT_FALSE(x->reconfigure.pending);
}

TEST(ReconfigureJob, RefusedLayoutsChangeNothing) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    const auto before = Containers(a);
    struct Case {
        uint32_t number, code;
        std::vector<uint8_t> slices;
        uint32_t mode, piece, ct;
    } cases[] = {
        {9, 3, {2}, 2, 1024, 256},          // no such container
        {0, 13, {2}, 2, 1024, 258},         // a kind the adapter cannot reconfigure into
        {0, 3, {40}, 2, 1024, 259},         // no such slice
        {0, 4, {2}, 2, 1024, 257},          // a RAID-5 of two pieces
        {0, 1, {}, 1, 0x7FFFFFFF, 257},     // a piece larger than the disk
        {11, 1, {}, 1, 0, 258},             // a snapshot
        {3, 1, {}, 1, 0, 258},              // a snapshot's source
    };
    for (const Case& c : cases) {
        uint32_t ct = 0;
        ASSERT_EQ(SendMorph(a, c.number, c.code, c.slices, c.mode, c.piece, &ct), FSA_STS_SUCCESS);
        EXPECT_EQ(ct, c.ct) << "container " << c.number << " code " << c.code;
    }
    EXPECT_EQ(Containers(a), before);
}

TEST(ReconfigureJob, RestartResumesAnInterruptedReconfiguration) {
    // As the adapter comes back from a power cycle: the reconfiguration is
    // pending and its job ended without finishing.
    const std::string layout = R"({"adapters":[{"index":0,"buses":1,
     "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592}],
     "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1073741824}],
       "reconfigure":{"type":"mirror","chunk":65536,"disks":[[0,0,0,1073741824],[0,1,0,1073741824]]}}]}]})";
    EmulatedAdapter a(layout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    ASSERT_EQ(Op(a, 0, FSA_CO_RESTART_RECONFIG), FSA_STS_SUCCESS);
    const std::string id = JobId(a.emu.Control("job 0 list"), 108);
    ASSERT_FALSE(id.empty());
    // A failed job leaves the reconfiguration pending; a restart runs it again.
    ASSERT_EQ(a.emu.Control("job 0 fail " + id), "ok");
    EXPECT_EQ(Find(Containers(a), 0)->type, "volume");
    ASSERT_EQ(Op(a, 0, FSA_CO_RESTART_RECONFIG), FSA_STS_SUCCESS);
    ASSERT_EQ(a.emu.Control("job 0 finish " + id), "ok");
    EXPECT_EQ(Find(Containers(a), 0)->type, "mirror");
    EXPECT_EQ(Find(Containers(a), 0)->members.size(), 2u);
    // Nothing left to restart.
    EXPECT_EQ(Op(a, 0, FSA_CO_RESTART_RECONFIG), 323u);
    // A locked container is refused before any command.
    ASSERT_EQ(Op(a, 0, FSA_CO_LOCK), FSA_STS_SUCCESS);
    EXPECT_EQ(Op(a, 0, FSA_CO_RESTART_RECONFIG), 42u);
}

TEST(SoftErrors, StateAndDiskListInPieces) {
    std::string disks;
    for (int i = 0; i < 30; ++i)
        disks += std::string(i ? "," : "") + R"({"bus":)" + std::to_string(i / 15) + R"(,"target":)" +
                 std::to_string(i % 15) + R"(,"size":1073741824})";
    EmulatedAdapter a(R"({"adapters":[{"index":0,"buses":2,"disks":[)" + disks + "]}]}");
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    a.ctx()->generalInfo.FeatureFlags = 0x100;  // as the open reads it from this adapter
    int state = -1;
    ASSERT_EQ(FsaShowSoftError(a.handle(), &state), FSA_STS_SUCCESS);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(FsaSetSoftErrorState(a.handle(), 3), 92u);
    ASSERT_EQ(FsaSetSoftErrorState(a.handle(), 2), FSA_STS_SUCCESS);
    ASSERT_EQ(FsaShowSoftError(a.handle(), &state), FSA_STS_SUCCESS);
    EXPECT_EQ(state, 2);
    EXPECT_EQ(a.emu.Emulator().CurrentConfig().adapters[0].softErrorState, 2u);

    struct Seen {
        std::vector<std::string> disks;
    } seen;
    const uint64_t before = a.emu.Emulator().ScsiCount(0, 85);
    ASSERT_EQ(FsaShowSoftErrorDisks(
                  a.handle(),
                  [](int bus, int target, int lun, int set, int supported, void* user) {
                      static_cast<Seen*>(user)->disks.push_back(std::to_string(bus) + ":" + std::to_string(target) + ":" +
                                                                std::to_string(lun) + " " + std::to_string(set) +
                                                                std::to_string(supported));
                  },
                  &seen),
              FSA_STS_SUCCESS);
    EXPECT_EQ(a.emu.Emulator().ScsiCount(0, 85) - before, 3u);  // the total, 28, then 2
    ASSERT_EQ(seen.disks.size(), 30u);
    EXPECT_EQ(seen.disks[0], "0:0:0 12");
    EXPECT_EQ(seen.disks[29], "1:14:0 12");

    a.ctx()->generalInfo.FeatureFlags &= ~0x100u;
    EXPECT_EQ(FsaShowSoftError(a.handle(), &state), 599u);
}
