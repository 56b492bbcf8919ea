// The thread layer's waits with the time of day stepped back and forward
// while they are under way (the host's clock untouched: the program runs
// with the clock shift preloaded, which steps the time of day it and GNU
// Pth see). A nap, a wait to a clock mark, a semaphore's time-out, an idle
// wait, a poll with a time-out (each beside a thread that wakes for its
// descriptor every 20 ms, as in a busy program), an idle wait alone and the
// 50 ms mark nap a stand-in steps for: each ends on time,
// measured on the monotonic clock, neither later by the step back nor
// early by the step forward, and the marks go on being stepped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct StepRow {
    const char* kind;
    long long seconds;  // the step: negative back, positive forward
    long long leastMs;  // the wait's own length, at least
    int result;         // what the wait returns
};

struct Outcome {
    bool ended = false;  // within the limit
    int status = -1;
    std::string out;
    long long waitedMs = -1, wallMs = 0;
    int result = -99, steps = -1;
};

// A step back would hold a wait on the time of day for at least a minute:
// a wait still running after this limit has not ended on time.
constexpr int kLimitMs = 20000;
// A wait of about a second ends within this however loaded the host.
constexpr long long kOnTimeMs = 10000;

Outcome RunStep(const StepRow& row, const std::string& shiftFile) {
    Outcome o;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return o;
    const std::string seconds = std::to_string(row.seconds);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        setenv("LD_PRELOAD", CLOCK_SHIFT_PRELOAD_BIN, 1);
        setenv("VYX_TEST_CLOCK_SHIFT_FILE", shiftFile.c_str(), 1);
        execl(CLOCK_STEP_PROG_BIN, CLOCK_STEP_PROG_BIN, row.kind, seconds.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
    for (;;) {
        const long long left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) {
            o.ended = true;
            break;
        }
        o.out.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (!o.ended) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    o.status = status;
    std::sscanf(o.out.c_str(), "waited %lld result %d wall %lld steps %d", &o.waitedMs, &o.result, &o.wallMs,
                &o.steps);
    return o;
}

class ClockSteps : public ::testing::TestWithParam<StepRow> {
protected:
    void SetUp() override {
        char dir[] = "/tmp/vyx-clock-step-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override {
        std::remove((dir_ + "/shift").c_str());
        std::remove((dir_ + "/shift.new").c_str());
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

}  // namespace

TEST_P(ClockSteps, AWaitUnderWayEndsOnTheMonotonicClock) {
    const StepRow& row = GetParam();
    const Outcome o = RunStep(row, dir_ + "/shift");
    ASSERT_TRUE(o.ended) << row.kind << ": still waiting after " << kLimitMs << " ms\n" << o.out;
    ASSERT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << o.status << "\n" << o.out;
    // The program's time of day was stepped while it waited.
    EXPECT_NEAR(o.wallMs, row.seconds * 1000, 1000) << o.out;
    EXPECT_EQ(o.result, row.result) << o.out;
    EXPECT_GE(o.waitedMs, row.leastMs) << "ended early\n" << o.out;
    EXPECT_LT(o.waitedMs, kOnTimeMs) << o.out;
    // The stand-in went on stepping the 50 ms marks after the step.
    if (std::string(row.kind) == "ticker") {
        EXPECT_GE(o.steps, 2) << o.out;
    }
}

namespace {

std::vector<StepRow> Rows() {
    struct Kind {
        const char* kind;
        long long leastMs;
        int result;
    };
    // A mark of the 1 s clock is half a second to one and a half away.
    const Kind kinds[] = {{"sleep", 1000, 0},
                          {"nap", 1000, 0},
                          {"mark", 500, 0},
                          {"semaphore", 1000, 0},
                          {"idle", 500, 0},
                          {"idle-beside-activity", 500, 0},
                          {"poll", 1000, 0},
                          {"ticker", 1000, 0}};
    std::vector<StepRow> rows;
    for (const Kind& k : kinds)
        for (long long seconds : {-60LL, -3600LL, 3600LL}) rows.push_back({k.kind, seconds, k.leastMs, k.result});
    return rows;
}

std::string RowName(const ::testing::TestParamInfo<StepRow>& info) {
    std::string name = info.param.kind;
    for (char& c : name)
        if (c == '-') c = '_';
    const long long s = info.param.seconds;
    return name + (s < 0 ? "_back" : "_forward") + std::to_string(s < 0 ? -s : s) + "s";
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Rows, ClockSteps, ::testing::ValuesIn(Rows()), RowName);
