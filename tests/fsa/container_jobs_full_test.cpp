// Creations and scrubs while every job slot of the adapter (13) is taken,
// through the library against the emulator in the test process. A mirror
// made then is being created all the same: its create job waits, is kept
// with the adapter's state, and starts when a slot frees, first queued
// first, until the mirror is normal. A scrub that cannot start says so (not
// that space is short), and a creation whose last step is that scrub
// reports the container made and the command that finishes it.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "creation_fixture.h"
#include "fsa/container/create_records.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/dead_partitions.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa_errors.h"
#include "test_names.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;

// Eight empty disks of 8 GiB on two buses; volume 0 of one partition,
// volume 1 of the single-partition volumes 30 and 31, a normal mirror 2.
const char* kLayout = R"({"adapters":[{"index":0,"buses":2,"disks":[
 {"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592},{"bus":0,"target":2,"size":8589934592},
 {"bus":0,"target":3,"size":8589934592},{"bus":1,"target":0,"size":8589934592},{"bus":1,"target":1,"size":8589934592},
 {"bus":1,"target":2,"size":8589934592},{"bus":1,"target":3,"size":8589934592}],
 "containers":[
  {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":134217728}]},
  {"number":30,"type":"volume","members":[{"disk":[0,1,0],"size":134217728}]},
  {"number":31,"type":"volume","members":[{"disk":[0,2,0],"size":134217728}]},
  {"number":1,"type":"volume","members":[{"container":30},{"container":31}]},
  {"number":2,"type":"mirror","members":[{"disk":[0,3,0],"size":134217728},{"disk":[1,0,0],"size":134217728}]}]}]})";

FSA_STORAGE_DEVICE Drive(int bus, int target) {
    FSA_STORAGE_DEVICE d{};
    d.scsi.bus = static_cast<uint8_t>(bus);
    d.scsi.target = static_cast<uint8_t>(target);
    return d;
}

struct Full : CreationAdapter {
    Full() : CreationAdapter(kLayout) {
        CT_SetMirrorSettleForTest(0);
        CT_SetDeadPartitionPausePercentForTest(0);
        // Jobs move only when told: 13 held jobs take every slot.
        EXPECT_EQ(emu.Control("job 0 hold new"), "ok");
        for (int i = 0; i < 13; ++i) EXPECT_EQ(emu.Control("job 0 start 400 total 1000"), "ok " + std::to_string(i + 1));
    }
    ~Full() { CT_SetMirrorSettleForTest(1000); }
    // The live create jobs, as "container " per job, in job order.
    std::string CreateJobs() {
        std::string out;
        for (const vyxemu::JobConfig& j : Config().jobs)
            if (j.kind == 103 && vyxemu::JobLive(j)) out += std::to_string(j.object) + " ";
        return out;
    }
    // The mirrors being created whose job waits, in the order they wait.
    std::vector<std::pair<uint32_t, uint32_t>> Waiting() {
        std::vector<std::pair<uint32_t, uint32_t>> w;
        for (const vyxemu::ContainerConfig& c : Config().containers)
            if (c.createQueued != 0) w.emplace_back(c.createQueued, c.number);
        std::sort(w.begin(), w.end());
        return w;
    }
    std::string WaitingNumbers() {
        std::string out;
        for (const auto& w : Waiting()) out += std::to_string(w.second) + " ";
        return out;
    }
    tag_FSA_CONTAINER Tag(uint32_t number) {
        tag_FSA_CONTAINER t{};
        EXPECT_EQ(FsaCatchStatus([&] { CT_GetStandardID(ctx(), &t, number); }), 1u);
        return t;
    }
};

struct MirrorCase {
    const char* what;
    int how;                 // 0 from free space, 1 of volume 0, 2 of the multilevel volume 1
    const char* waiting;     // the mirrors whose create job waits
};
void PrintTo(const MirrorCase& c, std::ostream* os) { *os << c.what; }

class MirrorsWhileJobsAreFull : public ::testing::TestWithParam<MirrorCase> {};

TEST_P(MirrorsWhileJobsAreFull, AreCreatingAndGetTheirJobsAsSlotsFree) {
    const MirrorCase& c = GetParam();
    Full a;
    ASSERT_EQ(a.load, 1u);
    ASSERT_EQ(a.Config().jobs.size(), 13u);
    FSA_STATUS st = 0;
    if (c.how == 0) {
        const FSA_STORAGE_DEVICE_SPACE s[2] = {Space(1, 1, 64 * 1024, 64 * MiB), Space(1, 2, 64 * 1024, 64 * MiB)};
        tag_FSA_CONTAINER out{};
        st = FsaCreatePrimaryContainer(a.handle(), &out, 1, nullptr, 2, s, 0, nullptr);
    } else if (c.how == 1) {
        tag_FSA_CONTAINER v = a.Tag(0);
        const FSA_STORAGE_DEVICE d = Drive(1, 1);
        st = FsaCreateMirrorFromVolume(a.handle(), &v, 1, &d);
    } else {
        tag_FSA_CONTAINER v = a.Tag(1);
        const FSA_STORAGE_DEVICE d[2] = {Drive(1, 1), Drive(1, 2)};
        st = FsaCreateMirrorFromVolume(a.handle(), &v, 2, d);
    }
    ASSERT_EQ(st, 1u) << c.what;
    // Made and being created; no job could start, and none was lost.
    EXPECT_EQ(a.WaitingNumbers(), c.waiting) << c.what;
    for (const auto& w : a.Waiting()) {
        ASSERT_NE(a.Find(w.second), nullptr);
        EXPECT_EQ(a.Find(w.second)->type, "mirror");
        EXPECT_EQ(a.Find(w.second)->mirrorState, "creating");
    }
    EXPECT_EQ(a.CreateJobs(), "") << c.what;
    // A scrub of a mirror whose create job waits rides on that job.
    const uint32_t first = a.Waiting().front().second;
    const tag_FSA_CONTAINER firstTag = a.Tag(first);
    EXPECT_EQ(FsaContainer(a.handle(), &firstTag, FSA_CO_SCRUB, nullptr), 1u) << c.what;
    // Each slot that frees starts the job that waited longest.
    const std::vector<std::pair<uint32_t, uint32_t>> queued = a.Waiting();
    std::string started;
    for (size_t i = 0; i < queued.size(); ++i) {
        EXPECT_EQ(a.emu.Control("job 0 finish " + std::to_string(i + 1)), "ok");
        started += std::to_string(queued[i].second) + " ";
        EXPECT_EQ(a.CreateJobs(), started) << c.what << ", slot " << i + 1 << " freed";
    }
    EXPECT_EQ(a.WaitingNumbers(), "") << c.what;
    // Each create job, run to its end, leaves its mirror normal.
    for (const vyxemu::JobConfig& j : std::vector<vyxemu::JobConfig>(a.Config().jobs))
        if (j.kind == 103) {
            ASSERT_EQ(a.emu.Control("job 0 finish " + std::to_string(j.id)), "ok");
        }
    for (const auto& w : queued) EXPECT_EQ(a.Find(w.second)->mirrorState, "normal") << c.what << " " << w.second;
}

INSTANTIATE_TEST_SUITE_P(Table, MirrorsWhileJobsAreFull,
                         ::testing::Values(MirrorCase{"mirror from free space", 0, "3 "},
                                           MirrorCase{"mirror of a volume", 1, "0 "},
                                           MirrorCase{"mirror of a multilevel volume", 2, "30 31 "}),
                         vyxtest::FieldName(&MirrorCase::what));

// The waiting job is the adapter's state: it is saved with the mirror,
// loaded again, and starts when a slot frees after the load.
TEST(MirrorsWhileJobsAreFull, TheWaitingJobIsSavedAndLoaded) {
    std::string saved;
    {
        Full a;
        ASSERT_EQ(a.load, 1u);
        tag_FSA_CONTAINER v = a.Tag(0);
        const FSA_STORAGE_DEVICE d = Drive(1, 1);
        ASSERT_EQ(FsaCreateMirrorFromVolume(a.handle(), &v, 1, &d), 1u);
        ASSERT_EQ(a.WaitingNumbers(), "0 ");
        const nlohmann::json state = vyxemu::ConfigToJson(a.emu.Emulator().CurrentConfig());
        saved = state.dump();
        EXPECT_NE(saved.find("\"createQueued\":1"), std::string::npos) << saved.substr(0, 2000);
    }
    auto started = [](const vyxemu::AdapterConfig& config) {
        for (const vyxemu::JobConfig& j : config.jobs)
            if (j.kind == 103 && j.object == 0 && vyxemu::JobLive(j)) return true;
        return false;
    };
    {
        // Loaded with every slot still taken: it waits on.
        EmulatedAdapter b(saved);
        ASSERT_EQ(b.load, 1u);
        const vyxemu::AdapterConfig& config = b.emu.Emulator().Adapter(0)->Config();
        EXPECT_FALSE(started(config));
        ASSERT_EQ(b.emu.Control("job 0 finish 1"), "ok");
        EXPECT_TRUE(started(config)) << b.emu.Control("job 0 list");
    }
    // Loaded with a slot free: it starts at once.
    nlohmann::json state = nlohmann::json::parse(saved);
    state["adapters"][0]["jobs"].erase(0);
    EmulatedAdapter c(state.dump());
    ASSERT_EQ(c.load, 1u);
    EXPECT_TRUE(started(c.emu.Emulator().Adapter(0)->Config())) << c.emu.Control("job 0 list");
}

// What a scrub refused for want of a slot tells, alone and as the last
// step of a RAID-5's creation.
TEST(ScrubWhileJobsAreFull, SaysTheScrubCouldNotStartAndNothingAboutSpace) {
    Full a;
    ASSERT_EQ(a.load, 1u);
    const tag_FSA_CONTAINER mirror = a.Tag(2);
    const FSA_STATUS st = FsaContainer(a.handle(), &mirror, FSA_CO_SCRUB, nullptr);
    EXPECT_EQ(st, 98u);
    char text[320] = {};
    ASSERT_EQ(FsaGetErrorTextA(st, text), 1);
    EXPECT_STREQ(text, "The scrub of the container could not be started.");

    const FSA_STORAGE_DEVICE_SPACE s[3] = {Space(1, 1, 64 * 1024, 64 * MiB), Space(1, 2, 64 * 1024, 64 * MiB),
                                           Space(1, 3, 64 * 1024, 64 * MiB)};
    tag_FSA_CONTAINER out{};
    const FSA_STATUS made = FsaCreatePrimaryContainer(a.handle(), &out, 4, nullptr, 3, s, 65536, nullptr);
    ASSERT_EQ(made, FSA_STS_LEFT_PART_DONE);
    ASSERT_EQ(FsaGetErrorTextA(made, text), 1);
    const std::string report = text;
    EXPECT_NE(report.find("Container 3 was created, but its scrub could not be done: \"container scrub 3\" does it."),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("(The scrub of the container could not be started.)"), std::string::npos) << report;
    EXPECT_EQ(report.find("space"), std::string::npos) << report;
    ASSERT_NE(a.Find(3), nullptr);
    EXPECT_EQ(a.Find(3)->type, "raid5");
    // Once a slot frees, the command the report names does it.
    ASSERT_EQ(a.emu.Control("job 0 finish 1"), "ok");
    const tag_FSA_CONTAINER raid5 = a.Tag(3);
    EXPECT_EQ(FsaContainer(a.handle(), &raid5, FSA_CO_SCRUB, nullptr), 1u);
}

}  // namespace
