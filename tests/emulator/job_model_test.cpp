// Jobs that run by themselves: real-time progress, the reports every open
// channel receives, the final report and the change a job stands for, the
// host's job control (stop, suspend, resume, host-run jobs) and the "job"
// control commands tests use instead of waiting.
#include "config.h"
#include "emulator.h"
#include "emulator_fixture.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

using nlohmann::json;
using vyxemu::JobClock;
using vyxemu::JobConfig;

namespace {

// Gives the bytes at p as the vector form that emu.Handle takes for a request body; n must not
// exceed the object's size.
std::vector<std::uint8_t> Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

// The six 32-bit fields of one job-progress record, read by ReportsOf at the vyxct::job offsets
// from the record that starts 40 bytes into a FIB.
struct Report {
    std::uint32_t id, kind, object, status, total, done;
};

// Every test starts with one opened client and one adapter-FIB channel on it, so reports and
// events queued by jobs can be drained from that channel.
class JobModel : public ::testing::Test {
protected:
    // Default adapter: volume 0, mirror 1, RAID-5 2. Container 1 is made a
    // mirror being created, and the RAID-5 has a dead member.
    JobModel() : emu(Config()) {
        // The client has to be opened before a channel can be asked for on it.
        client = Open();
        channel = OpenChannel(client);
    }

    // Edits the default configuration through its JSON form and parses it back, so any edit that
    // ParseConfig rejects fails construction.
    static vyxemu::EmulatorConfig Config() {
        json doc = vyxemu::ConfigToJson(vyxemu::DefaultConfig());
        doc["adapters"][0]["containers"][1]["mirrorState"] = "creating";
        doc["adapters"][0]["containers"][2]["members"][0]["dead"] = true;
        return vyxemu::ParseConfig(doc);
    }

    int Open() {
        int c = emu.NewClient(0);
        std::uint32_t flags = 2;
        // A client only answers further requests after VYX_WIRE_OPEN succeeds with result 0.
        EXPECT_EQ(emu.Handle(c, VYX_WIRE_OPEN, Raw(&flags, 4)).result, 0);
        return c;
    }

    std::uint32_t OpenChannel(int c) {
        std::uint32_t zero = 0;
        // The channel number is the reply's first 4 bytes; a shorter reply leaves 0.
        vyxemu::WireReply r = emu.Handle(c, FSACTL_OPEN_GET_ADAPTER_FIB, Raw(&zero, 4));
        std::uint32_t ch = 0;
        if (r.bytes.size() >= 4) std::memcpy(&ch, r.bytes.data(), 4);
        return ch;
    }

    // Every FIB queued on the channel, oldest first.
    std::vector<_FIB> Drain(int c, std::uint32_t ch) {
        std::vector<_FIB> out;
        // Reads until the emulator refuses with a nonzero result, which ends the queue. Each reply
        // holds the request record and then the FIB, so the FIB is copied from sizeof rec onwards.
        for (;;) {
            VYX_WIRE_GET_NEXT_ADAPTER_FIB rec{};
            rec.Channel = ch;
            vyxemu::WireReply r = emu.Handle(c, FSACTL_GET_NEXT_ADAPTER_FIB, Raw(&rec, sizeof rec));
            if (r.result != 0) break;
            _FIB fib;
            std::memcpy(&fib, r.bytes.data() + sizeof rec, sizeof fib);
            out.push_back(fib);
        }
        return out;
    }

    // The job-progress reports among the channel's FIBs.
    std::vector<Report> Reports() { return ReportsOf(Drain(client, channel)); }

    static std::vector<Report> ReportsOf(const std::vector<_FIB>& fibs) {
        std::vector<Report> out;
        for (const _FIB& f : fibs) {
            // Word 0 equal to 2 marks a job-progress report; its size must be the 40 bytes before
            // the record plus the 36-byte record.
            if (FibDataWord(f, 0) != 2) continue;
            EXPECT_EQ(f.Header.Size, 40u + 36u);
            const std::uint8_t* rec = reinterpret_cast<const std::uint8_t*>(&f) + 40;
            using namespace vyxct;
            out.push_back({Get32(rec, job::Id), Get32(rec, job::Kind), Get32(rec, job::Object), Get32(rec, job::Status),
                           Get32(rec, job::Total), Get32(rec, job::Done)});
        }
        return out;
    }

    // Event notifications (kind 1): code and word 1.
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> EventsOf(const std::vector<_FIB>& fibs) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const _FIB& f : fibs)
            if (FibDataWord(f, 0) == 1) out.emplace_back(FibDataWord(f, 2), FibDataWord(f, 3));
        return out;
    }

    // Sends one AIF request with the code in word 0 and the given values in words 1 onwards. A
    // reply whose length differs from a FIB leaves the result all zeros, so its words read as 0.
    _FIB Ask(std::uint32_t code, std::vector<std::uint32_t> words) {
        _FIB fib;
        std::memset(&fib, 0, sizeof fib);
        fib.Header.XferState = FIB_XFER_SENT;
        fib.Header.Command = FIB_AifRequest;
        fib.Header.StructType = FIB_STRUCT_TFIB;
        fib.Header.Size = 68;
        fib.Header.SenderSize = FIB_SENDER_SIZE;
        SetFibDataWord(fib, 0, code);
        for (std::size_t i = 0; i < words.size(); ++i) SetFibDataWord(fib, i + 1, words[i]);
        vyxemu::WireReply r = emu.Handle(client, FSACTL_SENDFIB, Raw(&fib, sizeof fib));
        EXPECT_EQ(r.result, 0);
        _FIB out;
        std::memset(&out, 0, sizeof out);
        if (r.bytes.size() == sizeof out) std::memcpy(&out, r.bytes.data(), sizeof out);
        return out;
    }

    // Ids listed by request 100.
    std::vector<std::uint32_t> Listed() {
        _FIB r = Ask(vyxct::AIF_REQ_ALL_JOBS, {});
        std::vector<std::uint32_t> ids;
        // Records are 16 bytes each after 40 header bytes, with the id first; a Size of 72 gives
        // (72 - 40) / 16 = 2 ids.
        for (std::size_t i = 0; i < (r.Header.Size - 40u) / 16; ++i)
            ids.push_back(vyxct::Get32(reinterpret_cast<const std::uint8_t*>(&r) + 40 + 16 * i, 0));
        return ids;
    }

    // Returns a reference into the adapter's mutable job list, so tests set hold, last or
    // lingerUntil directly. An unknown id records a failure and hands back a static placeholder,
    // so writes to it never reach the adapter.
    JobConfig& Job(std::uint32_t id) {
        for (JobConfig& j : emu.Adapter(0)->MutableConfig().jobs)
            if (j.id == id) return j;
        ADD_FAILURE() << "no job " << id;
        static JobConfig none;
        return none;
    }

    // Starts a job and pins its clock to t0, so the test decides time.
    std::uint32_t Start(std::uint32_t kind, std::uint32_t object, std::uint32_t total, std::uint32_t rate) {
        JobConfig j;
        j.kind = kind;
        j.object = object;
        j.total = total;
        j.rate = rate;
        const std::uint32_t id = vyxemu::StartJob(*emu.Adapter(0), j);
        // With last set to t0, the time passed to AdvanceJobs is measured from t0 rather than from
        // the real start.
        Job(id).last = t0;
        return id;
    }

    vyxemu::Emulator emu;
    int client = 0;
    std::uint32_t channel = 0;
    // An hour ahead of the real clock, so a linger counted from t0 is still running when a test
    // compares it with JobClock::now().
    const JobClock::time_point t0 = JobClock::now() + std::chrono::hours(1);
};

TEST_F(JobModel, AJobAdvancesInRealTimeReportsAndEndsWithItsEffect) {
    // 100 units at 40 a second ends after 2.5 s; being the first job it gets id 1.
    const std::uint32_t id = Start(103, 1, 100, 40);  // mirror creation, 2.5 s
    EXPECT_EQ(id, 1u);
    std::vector<Report> r = Reports();
    ASSERT_EQ(r.size(), 1u);  // the start is reported at once
    EXPECT_EQ(r[0].status, 102u);
    EXPECT_EQ(r[0].done, 0u);

    vyxemu::AdapterModel& a = *emu.Adapter(0);
    // AdvanceJobs returns true only when a job ended; after one second the job is at 40 of 100 and
    // still running.
    EXPECT_FALSE(vyxemu::AdvanceJobs(a, t0 + std::chrono::milliseconds(100)));  // below one tick: nothing
    EXPECT_TRUE(Reports().empty());
    EXPECT_FALSE(vyxemu::AdvanceJobs(a, t0 + std::chrono::seconds(1)));
    r = Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].done, 40u);
    EXPECT_EQ(r[0].total, 100u);
    EXPECT_EQ(r[0].status, 102u);
    EXPECT_EQ(a.Config().containers[1].mirrorState, "creating");

    // At 3 s the job would reach 120, so done is held at the total of 100, the job ends and the
    // mirror becomes normal.
    EXPECT_TRUE(vyxemu::AdvanceJobs(a, t0 + std::chrono::seconds(3)));  // past the total: ends
    std::vector<_FIB> fibs = Drain(client, channel);
    r = ReportsOf(fibs);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].status, 1u);  // the final report
    EXPECT_EQ(r[0].done, 100u);
    EXPECT_EQ(a.Config().containers[1].mirrorState, "normal");
    const auto events = EventsOf(fibs);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(4u, 1u));  // container 1 changed
    // A job that ended well leaves the list; its id answers "gone".
    EXPECT_TRUE(Listed().empty());
    // Word 1 of 5 is the answer for a job id that is gone.
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_JOB_PROGRESS, {id}), 1), 5u);
    EXPECT_FALSE(vyxemu::JobsMoving(a));
}

TEST_F(JobModel, HeldAndSuspendedJobsDoNotMoveByThemselves) {
    const std::uint32_t id = Start(105, 2, 1000, 100);
    // A held job stays at 0 even across 60 s; with nothing moving, TickDelayMs is -1, and
    // releasing the hold brings back a 200 ms tick.
    Job(id).hold = true;
    vyxemu::AdvanceJobs(*emu.Adapter(0), t0 + std::chrono::seconds(60));
    EXPECT_EQ(Job(id).done, 0u);
    EXPECT_FALSE(vyxemu::JobsMoving(*emu.Adapter(0)));
    EXPECT_EQ(emu.TickDelayMs(), -1);
    Job(id).hold = false;
    EXPECT_EQ(emu.TickDelayMs(), 200);
    // Word 1 of 1 accepts the suspend, and the job's status becomes 101.
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_SUSPEND_JOB, {id}), 1), 1u);
    Job(id).last = t0;
    vyxemu::AdvanceJobs(*emu.Adapter(0), t0 + std::chrono::seconds(60));
    EXPECT_EQ(Job(id).done, 0u);
    EXPECT_EQ(Job(id).status, 101u);
    // Time spent suspended does not count once it runs again.
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_RESUME_JOB, {id}), 1), 1u);
    // With last pinned to t0 again, 2 s at rate 100 gives exactly 200.
    Job(id).last = t0;
    vyxemu::AdvanceJobs(*emu.Adapter(0), t0 + std::chrono::seconds(2));
    EXPECT_EQ(Job(id).done, 200u);
}

TEST_F(JobModel, RebuildMakesTheContainerWholeAndAnnouncesIt) {
    vyxemu::AdapterModel& a = *emu.Adapter(0);
    ASSERT_TRUE(a.Config().containers[2].members[0].dead);
    // Ten units at ten a second; the start report is drained first so that only what finishing
    // produces is checked.
    const std::uint32_t id = Start(106, 2, 10, 10);
    Drain(client, channel);
    EXPECT_EQ(emu.Control("job 0 finish " + std::to_string(id)), "ok");
    const std::vector<_FIB> fibs = Drain(client, channel);
    EXPECT_FALSE(a.Config().containers[2].members[0].dead);
    const auto events = EventsOf(fibs);
    // The container-changed event comes before the rebuild event, both for container 2.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], std::make_pair(4u, 2u));
    EXPECT_EQ(events[1], std::make_pair(12u, 2u));  // rebuild done
    ASSERT_EQ(ReportsOf(fibs).size(), 1u);
    EXPECT_EQ(ReportsOf(fibs)[0].status, 1u);
}

TEST_F(JobModel, AFailedJobStaysListedWithItsStatusThenGoes) {
    vyxemu::AdapterModel& a = *emu.Adapter(0);
    const std::uint32_t id = Start(106, 2, 10, 10);
    // The true flag keeps the ended job listed, and t0 is the time its linger is counted from.
    ASSERT_TRUE(vyxemu::EndJob(a, id, vyxemu::kJobFailed, true, t0));
    EXPECT_TRUE(a.Config().containers[2].members[0].dead);  // no effect for a failure
    std::vector<Report> r = Reports();
    // The start report and then the final one, with status 4 and done still 0.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].status, 4u);
    EXPECT_EQ(r[1].done, 0u);
    // Listed now (real time is before t0 + the linger), with its report.
    EXPECT_EQ(Listed(), std::vector<std::uint32_t>{id});
    _FIB p = Ask(vyxct::AIF_REQ_JOB_PROGRESS, {id});
    EXPECT_EQ(vyxct::Get32(reinterpret_cast<const std::uint8_t*>(&p) + 40, vyxct::job::Status), 4u);
    _FIB c = Ask(vyxct::AIF_REQ_CONTAINER_JOBS, {2});
    // Container 2's job list holds exactly one 36-byte record, this job's.
    EXPECT_EQ(c.Header.Size, 40u + 36u);
    // Control of an ended job answers "gone".
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_STOP_JOB, {id}), 1), 5u);
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_SUSPEND_JOB, {id}), 1), 5u);
    // Ending a job that has already ended returns false and changes nothing.
    EXPECT_FALSE(vyxemu::EndJob(a, id, 1, false));
    // After the linger it is gone like any ended job.
    Job(id).lingerUntil = JobClock::now() - std::chrono::seconds(1);
    EXPECT_TRUE(Listed().empty());
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_JOB_PROGRESS, {id}), 1), 5u);
}

TEST_F(JobModel, HostStopSuspendAndResume) {
    const std::uint32_t id = Start(105, 0, 1000, 1);
    Drain(client, channel);
    // Each step gives the request, the id it targets, the expected word 1 of the reply and the
    // job's status afterwards.
    struct Step {
        std::uint32_t code, id, word1, status;
    };
    const Step steps[] = {
        {vyxct::AIF_REQ_SUSPEND_JOB, id, 1, 101},
        {vyxct::AIF_REQ_SUSPEND_JOB, id, 6, 101},  // already suspended
        {vyxct::AIF_REQ_RESUME_JOB, id, 1, 102},
        {vyxct::AIF_REQ_RESUME_JOB, id, 1, 102},   // running: nothing to do
        {vyxct::AIF_REQ_STOP_JOB, 77, 4, 102},     // no such job
        {vyxct::AIF_REQ_STOP_JOB, id, 1, 3},
        {vyxct::AIF_REQ_RESUME_JOB, id, 5, 3},     // gone
    };
    for (const Step& s : steps) {
        _FIB r = Ask(s.code, {s.id});
        EXPECT_EQ(FibDataWord(r, 0), 0u) << s.code;
        EXPECT_EQ(FibDataWord(r, 1), s.word1) << s.code;
        EXPECT_EQ(Job(id).status, s.status) << s.code;
    }
    const std::vector<Report> r = Reports();
    // Only requests that changed the status produce a report: the repeated suspend, the idle
    // resume and the refusals produce none.
    ASSERT_EQ(r.size(), 3u);  // suspended, running, stopped
    EXPECT_EQ(r[0].status, 101u);
    EXPECT_EQ(r[1].status, 102u);
    EXPECT_EQ(r[2].status, 3u);
    EXPECT_TRUE(Listed().empty());  // a stopped job is not listed
}

TEST_F(JobModel, HostRunJobsMoveOnlyByTheHost) {
    // Request 108: kind and object from the caller's two values, the total.
    _FIB r = Ask(vyxct::AIF_REQ_START_JOB, {120, 0, 301, 0, 0, 1000});
    ASSERT_EQ(FibDataWord(r, 0), 0u);
    ASSERT_EQ(FibDataWord(r, 1), 1u);
    const std::uint32_t id = FibDataWord(r, 2);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Job(id).kind, 301u);
    // A job run by the host is never counted as moving, and AdvanceJobs leaves it at 0 even after
    // 100 s.
    EXPECT_FALSE(vyxemu::JobsMoving(*emu.Adapter(0)));
    vyxemu::AdvanceJobs(*emu.Adapter(0), t0);
    vyxemu::AdvanceJobs(*emu.Adapter(0), t0 + std::chrono::seconds(100));
    EXPECT_EQ(Job(id).done, 0u);
    // The update sets done to 400 and is reported on the channel.
    r = Ask(vyxct::AIF_REQ_UPDATE_JOB, {id, 400, 0, 0});
    EXPECT_EQ(FibDataWord(r, 1), 1u);
    EXPECT_EQ(FibDataWord(r, 2), 0u);
    EXPECT_EQ(Job(id).done, 400u);
    // Finishing sets done to the total, 1000, as the final report shows.
    r = Ask(vyxct::AIF_REQ_FINISH_JOB, {id, 1});
    EXPECT_EQ(FibDataWord(r, 1), 1u);
    // After the finish an update answers 5 (gone); an unknown id answers 4.
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_UPDATE_JOB, {id, 500}), 1), 5u);
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_FINISH_JOB, {99, 1}), 1), 4u);
    const std::vector<Report> reports = Reports();
    ASSERT_EQ(reports.size(), 3u);  // start, update, final
    EXPECT_EQ(reports[1].done, 400u);
    EXPECT_EQ(reports[2].status, 1u);
    EXPECT_EQ(reports[2].done, 1000u);
    // Refusals: a kind the host does not run, a container that is not there.
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_START_JOB, {120, 0, 105, 0, 0, 1000}), 1), 2u);
    EXPECT_EQ(FibDataWord(Ask(vyxct::AIF_REQ_START_JOB, {120, 0, 300, 40, 0, 1000}), 1), 2u);
}

TEST_F(JobModel, EveryOpenChannelOfEveryClientGetsTheReports) {
    const int other = Open();
    const std::uint32_t second = OpenChannel(other);
    const std::uint32_t third = OpenChannel(client);
    // Held, so only advance moves it: 20, then 20 + 40 = 60, which passes the total of 50, ends
    // the job and holds done at 50.
    EXPECT_EQ(emu.Control("job 0 start 105 container 0 total 50 hold"), "ok 1");
    EXPECT_EQ(emu.Control("job 0 advance 1 20"), "ok 20");
    EXPECT_EQ(emu.Control("job 0 advance 1 40"), "ok ended");
    // Each channel, including a second channel of the same client, receives its own copy of all
    // three reports.
    for (auto [c, ch] : {std::make_pair(client, channel), std::make_pair(other, second), std::make_pair(client, third)}) {
        const std::vector<Report> r = ReportsOf(Drain(c, ch));
        ASSERT_EQ(r.size(), 3u) << ch;
        EXPECT_EQ(r[0].done, 0u);
        EXPECT_EQ(r[1].done, 20u);
        EXPECT_EQ(r[2].done, 50u);
        EXPECT_EQ(r[2].status, 1u);
    }
}

TEST_F(JobModel, ControlCommands) {
    struct Case {
        const char* line;
        const char* answer;
    };
    // The ids show that a new job takes one past the highest id, so the job after id 9 is 10. The
    // list entries read id:kind:state:done/total, with the status after the slash for ended jobs;
    // fail with no status gives 4. A request aimed at an ended job is answered with "has ended"
    // before its verb is looked at, which is why the unknown verb bounce does so for job 1.
    const Case cases[] = {
        {"job 0 start 3 disk 1 1 0 total 10 hold", "ok 1"},
        {"job 0 start 105 container 2 total 100 rate 5 id 9 suspended", "ok 9"},
        {"job 0 start 400 total 3 hold", "ok 10"},
        {"job 0 list", "ok 1:3:held:0/10 9:105:suspended:0/100 10:400:held:0/3"},
        {"job 0 advance 1 4", "ok 4"},
        {"job 0 release 1", "ok"},
        {"job 0 hold 1", "ok"},
        {"job 0 rate 1 7", "ok"},
        {"job 0 fail 1 status 3", "ok"},
        {"job 0 fail 10", "ok"},
        {"job 0 finish 9", "ok"},
        {"job 0 list", "ok 1:3:ended-listed/3:4/10 9:105:ended/1:100/100 10:400:ended-listed/4:0/3"},
        {"job 0 finish 9", "error job 9 has ended"},
        {"job 0 advance 55 1", "error no job 55"},
        {"job 0 start 104 container 2", "error not a job kind the adapter runs"},
        {"job 0 start 105 container 40", "error no such container for this kind"},
        {"job 0 start 105", "error this kind needs its container or disk"},
        {"job 0 start 3 disk 1 9 0", "error no such disk for this kind"},
        {"job 0 start 105 container 2 id 9", "error no room for another job, or the id is taken"},
        {"job 0 fail 1 status 102", "error job 1 has ended"},
        {"job 3 list", "error no adapter 3"},
        {"job 0 bounce 1", "error job 1 has ended"},
    };
    for (const Case& c : cases) EXPECT_EQ(emu.Control(c.line), c.answer) << c.line;
    // Job 11 is live, so the range check on the status and the unknown-verb error are reached.
    EXPECT_EQ(emu.Control("job 0 start 105 container 2 hold"), "ok 11");
    EXPECT_EQ(emu.Control("job 0 fail 11 status 100"), "error an ended job's status is 1 to 99");
    EXPECT_EQ(emu.Control("job 0 bounce 11"), "error job what: bounce");
}

TEST_F(JobModel, StartMakesRoomFromEndedJobsOnly) {
    vyxemu::AdapterModel& a = *emu.Adapter(0);
    // Fills every slot with held jobs, which get ids 1 to kMaxJobs in order.
    for (std::uint32_t i = 0; i < vyxemu::kMaxJobs; ++i) {
        JobConfig j;
        j.kind = 105;
        j.hold = true;
        ASSERT_EQ(vyxemu::StartJob(a, j), i + 1);
    }
    JobConfig extra;
    extra.kind = 105;
    EXPECT_EQ(vyxemu::StartJob(a, extra), 0u);  // thirteen live jobs: no room
    // Job 3 fails and stays listed; job 5 finishes unlisted. The next start reuses job 5's slot as
    // id 14, the one after evicts the still-listed job 3 as id 15, and once only live jobs remain
    // starting fails with 0.
    ASSERT_TRUE(vyxemu::EndJob(a, 3, vyxemu::kJobFailed, true));
    ASSERT_TRUE(vyxemu::EndJob(a, 5, vyxemu::kJobFinished, false));
    EXPECT_EQ(vyxemu::StartJob(a, extra), 14u);  // ids are not handed out twice
    std::vector<std::uint32_t> ids;
    for (const JobConfig& j : a.Config().jobs) ids.push_back(j.id);
    // The job no longer listed went first; the failed one is still listed.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 5u), 0);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3u), 1);
    EXPECT_EQ(vyxemu::StartJob(a, extra), 15u);
    ids.clear();
    for (const JobConfig& j : a.Config().jobs) ids.push_back(j.id);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 3u), 0);
    EXPECT_EQ(vyxemu::StartJob(a, extra), 0u);
}

TEST(JobModelConfig, RateAndHoldSurviveTheStateFile) {
    json doc = vyxemu::ConfigToJson(vyxemu::DefaultConfig());
    doc["adapters"][0]["jobs"] = json::parse(
        R"([{"id": 3, "kind": 105, "container": 2, "total": 9, "rate": 3, "hold": true},
            {"id": 4, "kind": 105, "container": 1, "total": 9}])");
    const vyxemu::EmulatorConfig c = vyxemu::ParseConfig(doc);
    EXPECT_EQ(c.adapters[0].jobs[0].rate, 3u);
    EXPECT_TRUE(c.adapters[0].jobs[0].hold);
    // Saving and parsing again gives an equal configuration.
    EXPECT_EQ(vyxemu::ParseConfig(vyxemu::ConfigToJson(c)), c);
    doc["adapters"][0]["jobs"][0]["hold"] = 1;
    // hold must be a JSON boolean; the integer 1 is refused.
    EXPECT_THROW(vyxemu::ParseConfig(doc), vyxemu::ConfigError);
}

// The daemon wakes up for a running job without any client asking, ends it
// and saves its final status. (This one test waits for real time, bounded;
// the job takes about 200 ms.)
TEST(JobModelDaemon, RunsJobsByItselfAndSavesTheEnd) {
    // 20 units at rate 100 takes about 200 ms.
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    ASSERT_EQ(emu.ctl("job 0 start 103 container 1 total 20 rate 100"), "ok 1");
    std::string list;
    // Polls at most 200 times with 25 ms sleeps, about 5 s, and stops as soon as the job has ended
    // or is no longer running.
    for (int i = 0; i < 200; ++i) {
        list = emu.ctl("job 0 list");
        if (list.find("ended") != std::string::npos || list.find("running") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Stopping the emulator writes the state file, which must record the job as finished at 20 of
    // 20.
    EXPECT_EQ(list, "ok 1:103:ended/1:20/20");
    ASSERT_TRUE(emu.stop());
    std::ifstream in(emu.statePath());
    std::stringstream text;
    text << in.rdbuf();
    const json state = json::parse(text.str());
    EXPECT_EQ(state["adapters"][0]["jobs"][0]["status"], "finished");
    EXPECT_EQ(state["adapters"][0]["jobs"][0]["done"], 20);
}

}  // namespace
