// What a manager sees, get after get, while an adapter stops answering or
// only answers slowly, and on the way back: snmpget through net-snmp's
// snmpd every half second of the second adapter's status, of its drive
// (0,1,0) and of its container. An adapter that does not answer is served
// with status unknown (2) within seconds, whether or not an event asked for
// a reading; a slow answer is waited for (the library's own time-out is far
// off), and meanwhile the last whole reading is served with its status;
// once the adapter answers again, or the slow reply came, it is served as
// it is within seconds. An adapter that turns slow at every reply is not
// taken for silent once it has shown that it answers late, and its hang is
// still seen within a few of its own reply times.
#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <thread>

#include "snmp_agent_fixture.h"

using namespace snmptest;

namespace {

using Ms = std::chrono::milliseconds;

// From the adapter's silence to status unknown: a heartbeat (every
// second), the probe after its request waited 2 s, the probe's own 2 s; the
// rest is margin for a loaded machine.
constexpr long long kNoticedMs = 8000;
// From the adapter answering again (or the slow reply) to its true status.
constexpr long long kBackMs = 3500;
// How long a hang lasts: long enough to see it served as unknown a while.
constexpr long long kHangMs = kNoticedMs + 3000;
// The sampling step.
constexpr long long kStepMs = 500;

// The adapter, its drive (0,1,0) and its container.
const char* const kColumns[] = {".3.1.6.2", ".5.1.13.4", ".4.1.8.2"};

struct Sample {
    long long atMs;  // from the fault
    int adapter = -1, drive = -1, container = -1;  // -1: not answered
    std::string Text() const {
        std::ostringstream s;
        s << atMs << " ms: " << adapter << " " << drive << " " << container;
        return s.str();
    }
};

enum class Way { Hang, Delay };

struct TimelineRow {
    const char* name;
    Way way;
    // Control commands that make the fault (an event that asks for a
    // reading among them), in order.
    std::vector<std::string> fault;
    long long delayMs;  // Delay: the reply's delay
    // What the drive and the adapter show once it answers again (4: the
    // SMART warning the event announced).
    int driveAfter, adapterAfter;
};

class TimelineBase : public SnmpAgentEdges {
protected:
    Sample Take(Clock::time_point zero) {
        Sample s;
        const CommandResult r =
            snmpd.Get(Oid(kColumns[0]) + " " + Oid(kColumns[1]) + " " + Oid(kColumns[2]));
        s.atMs = std::chrono::duration_cast<Ms>(Clock::now() - zero).count();
        int* into[] = {&s.adapter, &s.drive, &s.container};
        for (int i = 0; i < 3; ++i) {
            const std::string want = Oid(kColumns[i]) + " = INTEGER: ";
            const size_t at = r.output.find(want);
            if (at != std::string::npos) *into[i] = std::atoi(r.output.c_str() + at + want.size());
        }
        return s;
    }
};

class SnmpTimeline : public TimelineBase, public ::testing::WithParamInterface<TimelineRow> {};

// The lines of a timeline, for a failure's message.
std::string Shown(const std::vector<Sample>& samples) {
    std::string out;
    for (const Sample& s : samples) out += s.Text() + "\n";
    return out;
}

}  // namespace

TEST_P(SnmpTimeline, AManagerIsToldWhetherTheAdapterAnswersAndNeverGivesUpASlowOne) {
    const TimelineRow& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2"));
    std::vector<Sample> samples;
    const Clock::time_point zero = Clock::now();
    // Served whole before the fault.
    const Sample first = Take(zero);
    ASSERT_EQ(first.adapter, 3) << first.Text() << agent->Output();
    ASSERT_EQ(first.drive, 3) << first.Text();
    for (const std::string& command : row.fault) ASSERT_EQ(emu.ctl(command).rfind("ok", 0), 0u) << command;
    const Clock::time_point faulted = Clock::now();
    auto sinceFault = [&] { return std::chrono::duration_cast<Ms>(Clock::now() - faulted).count(); };
    // When the adapter answers again: the hang's end, or the slow reply
    // (not before firstBackMs: the slow request was served between two
    // looks at the emulator's log).
    long long backAtMs = -1;
    long long firstBackMs = -1;
    long long unseenMs = 0;
    const std::string delayed = "(reply delayed " + std::to_string(row.delayMs) + " ms)";
    long long endMs = row.way == Way::Hang ? kHangMs + kBackMs + 2000 : 0;
    while (endMs == 0 || sinceFault() < endMs) {
        const Clock::time_point next = Clock::now() + Ms(kStepMs);
        samples.push_back(Take(faulted));
        if (row.way == Way::Hang && backAtMs < 0 && sinceFault() >= kHangMs) {
            firstBackMs = sinceFault();
            ASSERT_EQ(emu.ctl("hang 1 off"), "ok");
            backAtMs = sinceFault();
        }
        if (row.way == Way::Delay && backAtMs < 0) {
            const long long lookMs = sinceFault();
            if (emu.log().find(delayed) != std::string::npos) {
                // Served since the last look: answered the delay later.
                firstBackMs = unseenMs + row.delayMs;
                backAtMs = lookMs + row.delayMs;
                endMs = backAtMs + kBackMs + 2000;
            } else {
                unseenMs = lookMs;
            }
        }
        // The slow request never came: the table below says so.
        if (row.way == Way::Delay && backAtMs < 0 && sinceFault() > 10000) break;
        std::this_thread::sleep_until(next);
    }
    ASSERT_GE(backAtMs, 0) << "the fault's request never reached the adapter\n" << emu.log() << agent->Output();
    const std::string context =
        Shown(samples) + "answering from " + std::to_string(firstBackMs) + " to " + std::to_string(backAtMs) + " ms\n";
    for (const Sample& s : samples) {
        SCOPED_TRACE(s.Text());
        // Every get is answered.
        ASSERT_NE(s.adapter, -1) << context;
        ASSERT_NE(s.drive, -1) << context;
        ASSERT_NE(s.container, -1) << context;
        if (s.atMs >= backAtMs + kBackMs) {
            // Served as it is once it answers.
            EXPECT_EQ(s.adapter, row.adapterAfter) << context;
            EXPECT_EQ(s.drive, row.driveAfter) << context;
            EXPECT_EQ(s.container, 3) << context;
        } else if (row.way == Way::Hang && s.atMs >= kNoticedMs && s.atMs < backAtMs) {
            // It does not answer: nothing of it is served as read.
            EXPECT_EQ(s.adapter, 2) << context;
            EXPECT_EQ(s.drive, 2) << context;
            EXPECT_EQ(s.container, 2) << context;
        } else if (row.way == Way::Delay && s.atMs < firstBackMs) {
            // Only slow: the last whole reading, with its status.
            EXPECT_EQ(s.adapter, 3) << context;
            EXPECT_EQ(s.drive, 3) << context;
            EXPECT_EQ(s.container, 3) << context;
        } else {
            // On the way: as read before, unknown (only while it does not
            // answer), or as it is now.
            for (int v : {s.adapter, s.drive, s.container})
                EXPECT_TRUE((v == 2 && row.way == Way::Hang) || v == 3 || v == row.driveAfter) << context;
        }
    }
    // The figures a manager met, for the record.
    long long unknownFromMs = -1, trueFromMs = -1;
    for (const Sample& s : samples) {
        if (unknownFromMs < 0 && s.adapter == 2) unknownFromMs = s.atMs;
        const bool asNow = s.adapter == row.adapterAfter && s.drive == row.driveAfter && s.container == 3;
        if (s.atMs >= firstBackMs && asNow && trueFromMs < 0) trueFromMs = s.atMs - firstBackMs;
        if (s.atMs >= firstBackMs && !asNow) trueFromMs = -1;
    }
    std::printf("timeline %s: unknown from %lld ms after the fault; as it is %lld ms after it answered\n", row.name,
                unknownFromMs, trueFromMs);
    const std::string log = agent->Output();
    // What the agent and the adapter did, when a get showed something else.
    if (HasFailure()) std::printf("%s\nrequest log:\n%s", log.c_str(), emu.log().c_str());
    if (row.way == Way::Delay) {
        // Nothing was given up, and it was never taken for silent.
        EXPECT_EQ(log.find("does not answer"), std::string::npos) << log;
        EXPECT_NE(log.find("answers a new open but not yet a request it was sent"), std::string::npos) << log;
    } else {
        EXPECT_NE(log.find("aps_watchAdapters: adapter VYX1 does not answer: a request sent "), std::string::npos)
            << log;
    }
    // The other adapter was served as read all along.
    EXPECT_NE(snmpd.Get(Oid(".3.1.6.1")).output.find("INTEGER: 3"), std::string::npos);
    StopAgent();
}

// The rows' faults: the adapter hangs with no event (nothing asks it
// anything but the agent's heartbeat), just after an event asked for its
// reading (a SMART warning on its drive (0,1,0), shown once it answers
// again), and during a reading (its container event's reading hangs at its
// second container read); a reading's container read is answered 5 s and
// 20 s late, both well within the library's 30 s.
INSTANTIATE_TEST_SUITE_P(
    Rows, SnmpTimeline,
    ::testing::Values(TimelineRow{"HangWithNoEvent", Way::Hang, {"hang 1 on"}, 0, 3, 3},
                      TimelineRow{"HangAfterAnEvent", Way::Hang, {"disk 1 smart 0 1 0", "hang 1 on"}, 0, 4, 4},
                      TimelineRow{"HangDuringAReading",
                                  Way::Hang,
                                  {"fail ct 3 adapter 1 skip 1 meanwhile hang 1 on", "aif 1 700 1 0 4 0"},
                                  0,
                                  3,
                                  3},
                      TimelineRow{"ReplyDelayed5s",
                                  Way::Delay,
                                  {"fail ct 3 adapter 1 delay 5000", "disk 1 smart 0 1 0"},
                                  5000,
                                  4,
                                  4},
                      TimelineRow{"ReplyDelayed20s",
                                  Way::Delay,
                                  {"fail ct 3 adapter 1 delay 20000", "disk 1 smart 0 1 0"},
                                  20000,
                                  4,
                                  4}),
    [](const ::testing::TestParamInfo<TimelineRow>& info) { return std::string(info.param.name); });

// An adapter that turns slow at every reply: each heartbeat and probe (the
// adapter's paused query, FIB 704) is answered delayMs late, well within
// the library's 30 s time-out.
struct SlowRow {
    const char* name;
    long long delayMs;
};

class SnmpSlowTimeline : public TimelineBase, public ::testing::WithParamInterface<SlowRow> {};

TEST_P(SnmpSlowTimeline, AnAdapterSlowAtEveryReplyIsNotTakenForSilentButItsHangIs) {
    const long long delayMs = GetParam().delayMs;
    ASSERT_NO_FATAL_FAILURE(StartAll(Adapters(2), {}, "2"));
    std::vector<Sample> samples;
    const Clock::time_point faulted = Clock::now();
    auto sinceFault = [&] { return std::chrono::duration_cast<Ms>(Clock::now() - faulted).count(); };
    ASSERT_EQ(emu.ctl("fail fib 704 adapter 1 delay " + std::to_string(delayMs) + " always"), "ok");
    // Samples every kStepMs until done() says the phase is over (or
    // limitMs from the fault); the sample that ended it is the last.
    auto sampleUntil = [&](long long limitMs, const std::function<bool(const Sample&)>& done) {
        while (sinceFault() < limitMs) {
            const Clock::time_point next = Clock::now() + Ms(kStepMs);
            samples.push_back(Take(faulted));
            if (done(samples.back())) return true;
            std::this_thread::sleep_until(next);
        }
        return false;
    };
    auto context = [&] { return Shown(samples) + agent->Output(); };
    // Its first slow reply: a request was served with the delay by the time
    // of a look, so its reply came delayMs after that look at the latest.
    const std::string delayed = "(reply delayed " + std::to_string(delayMs) + " ms)";
    long long shownMs = -1;
    ASSERT_TRUE(sampleUntil(delayMs + 20000, [&](const Sample&) {
        if (emu.log().find(delayed) == std::string::npos) return false;
        shownMs = sinceFault() + delayMs;
        return true;
    })) << "no request was answered late\n"
        << emu.log();
    // From then on, while it keeps answering late, it is served as read:
    // never unknown, over a few of its reply cycles.
    const long long calmFromMs = shownMs + kBackMs;
    const long long hangAtMs = calmFromMs + 3 * delayMs + 6000;
    (void)sampleUntil(hangAtMs, [](const Sample&) { return false; });
    const size_t calm = samples.size();
    const std::string before = agent->Output();
    // A hang: every request, heartbeats and probes included, goes
    // unanswered. Served as unknown within a few of its own reply times: a
    // heartbeat under way may still be answered, the next one waits, and
    // a probe waits twice its reply time (after one under way ends).
    ASSERT_EQ(emu.ctl("hang 1 on"), "ok");
    const long long hungMs = sinceFault();
    const long long noticeLimitMs = 4 * delayMs + kNoticedMs;
    const bool noticed = sampleUntil(hungMs + noticeLimitMs, [](const Sample& s) { return s.adapter == 2; });
    const long long noticedMs = samples.back().atMs;
    // It stays unknown while it hangs.
    const long long offAtMs = sinceFault() + 2000;
    (void)sampleUntil(offAtMs, [](const Sample&) { return false; });
    const size_t hung = samples.size();
    ASSERT_EQ(emu.ctl("hang 1 off"), "ok");
    // Reset, it is opened again (its opens wait for its slow replies) and
    // served as it is.
    const long long backLimitMs = kBackMs + 3 * delayMs + 2000;
    const long long resetMs = sinceFault();
    const bool back = sampleUntil(resetMs + backLimitMs, [](const Sample& s) {
        return s.adapter == 3 && s.drive == 3 && s.container == 3;
    });
    std::printf("slow timeline %s: shown slow at %lld ms, hang at %lld ms noticed at %lld ms, reset at %lld ms, "
                "served again at %lld ms\n",
                GetParam().name, shownMs, hungMs, noticedMs, resetMs, samples.back().atMs);
    for (size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        SCOPED_TRACE(s.Text());
        // Every get is answered.
        ASSERT_NE(s.adapter, -1) << context();
        ASSERT_NE(s.drive, -1) << context();
        ASSERT_NE(s.container, -1) << context();
        if (i < calm && s.atMs >= calmFromMs) {
            // Slow, and shown to be: its last whole reading, with its status.
            EXPECT_EQ(s.adapter, 3) << context();
            EXPECT_EQ(s.drive, 3) << context();
            EXPECT_EQ(s.container, 3) << context();
        } else if (i < hung && s.atMs > noticedMs) {
            // Hung and found so: nothing of it is served as read.
            EXPECT_EQ(s.adapter, 2) << context();
            EXPECT_EQ(s.drive, 2) << context();
            EXPECT_EQ(s.container, 2) << context();
        } else {
            for (int v : {s.adapter, s.drive, s.container}) EXPECT_TRUE(v == 2 || v == 3) << context();
        }
    }
    EXPECT_TRUE(noticed) << "the hang was not served as unknown within " << noticeLimitMs << " ms\n" << context();
    EXPECT_TRUE(back) << "not served again within " << backLimitMs << " ms of the reset\n" << context();
    // Before the hang it was taken for silent at most once (before its
    // first slow reply came), and the log says that it answers late.
    size_t silentLines = 0;
    for (size_t at = before.find("adapter VYX1 does not answer"); at != std::string::npos;
         at = before.find("adapter VYX1 does not answer", at + 1))
        ++silentLines;
    EXPECT_LE(silentLines, 1u) << before;
    EXPECT_NE(before.find("aps_watchAdapters: adapter VYX1 answers late"), std::string::npos) << before;
    if (HasFailure()) std::printf("request log:\n%s", emu.log().c_str());
    // The other adapter was served as read all along.
    EXPECT_NE(snmpd.Get(Oid(".3.1.6.1")).output.find("INTEGER: 3"), std::string::npos);
    StopAgent();
}

INSTANTIATE_TEST_SUITE_P(Rows, SnmpSlowTimeline,
                         ::testing::Values(SlowRow{"EveryReply3sLate", 3000}, SlowRow{"EveryReply5sLate", 5000},
                                           SlowRow{"EveryReply10sLate", 10000}),
                         [](const ::testing::TestParamInfo<SlowRow>& info) { return std::string(info.param.name); });
