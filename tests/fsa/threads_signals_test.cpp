// The signal table and the recorded-then-dispatched signal handling.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "fsa/unix/faos.h"
#include "fsa_threads.h"
#include "threads_support.h"

namespace {

// One expected table row: the SVR4 number, this host's number (0 where the host has no such
// signal), the name and the mode.
struct ExpectedRow {
    int svr4;
    int host;
    const char* name;
    FAUX_SIGNAL_MODE mode;
};

// Rows are compared by position, so this order must match the library table.
const ExpectedRow kTable[] = {
    {1, SIGHUP, "SIGHUP", FAUX_SIG_GENERAL},     {20, SIGWINCH, "SIGWINCH", FAUX_SIG_GENERAL},
    {2, SIGINT, "SIGINT", FAUX_SIG_DEFAULT},     {6, SIGABRT, "SIGABRT", FAUX_SIG_DEFAULT},
    {7, 0, "SIGEMT", FAUX_SIG_DEFAULT},          {8, SIGFPE, "SIGFPE", FAUX_SIG_DEFAULT},
    {10, SIGBUS, "SIGBUS", FAUX_SIG_DEFAULT},    {11, SIGSEGV, "SIGSEGV", FAUX_SIG_DEFAULT},
    {12, SIGSYS, "SIGSYS", FAUX_SIG_DEFAULT},    {15, SIGTERM, "SIGTERM", FAUX_SIG_DEFAULT},
    {19, SIGPWR, "SIGPWR", FAUX_SIG_DEFAULT},
};
constexpr int kRows = sizeof kTable / sizeof kTable[0];

// Reads the current disposition without changing it. It counts as ours only for a plain handler
// (no SA_SIGINFO) equal to faux_generalHandler.
bool HandlerIsOurs(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == faux_generalHandler;
}

TEST(FauxSignalTable, RowsMapSvr4NumbersToThisHostByName) {
    int row = 0;
    // The library table ends at the first row whose SVR4 number is 0. The assertion stops the test
    // from reading past kTable if the library table is longer.
    for (; faux_clsSignals[row].svr4Signal != 0; ++row) {
        ASSERT_LT(row, kRows);
        const FAUX_SIGNAL_ROW& got = faux_clsSignals[row];
        EXPECT_EQ(got.svr4Signal, kTable[row].svr4) << row;
        EXPECT_EQ(got.hostSignal, kTable[row].host) << kTable[row].name;
        EXPECT_STREQ(got.name, kTable[row].name);
        EXPECT_EQ(got.mode, kTable[row].mode) << kTable[row].name;
        EXPECT_NE(got.action, nullptr);
        // Lookup by host number is only checked for rows this host has. A host number of 0 finds
        // no name, as checked below.
        if (kTable[row].host != 0) {
            EXPECT_STREQ(faux_mbSignalName(kTable[row].host), kTable[row].name);
        }
    }
    // The library table must have exactly as many rows as kTable, no fewer.
    EXPECT_EQ(row, kRows);
    // The SVR4 numbers mean other signals here and must not be caught as
    // the table's: 20 is SIGTSTP, 10 SIGUSR1, 12 SIGUSR2.
    EXPECT_EQ(faux_mbSignalName(SIGTSTP), nullptr);
    EXPECT_EQ(faux_mbSignalName(SIGUSR1), nullptr);
    EXPECT_EQ(faux_mbSignalName(SIGUSR2), nullptr);
    EXPECT_EQ(faux_mbSignalName(0), nullptr);
    EXPECT_STREQ(faux_SignalModeName(FAUX_SIG_DEFAULT), "DEFAULT");
    EXPECT_STREQ(faux_SignalModeName(FAUX_SIG_NO_CHANGE), "NO_CHANGE");
    EXPECT_STREQ(faux_SignalModeName(FAUX_SIG_GENERAL), "GENERAL");
}

// Tests that install the handlers in this process put the previous
// dispositions back afterwards.
class FauxSignals : public ::testing::Test {
protected:
    // These are the table's host signals plus SIGTSTP and SIGUSR1, which the tests inspect. Every
    // disposition a test may change is saved here.
    static constexpr int kSaved[] = {SIGHUP,  SIGWINCH, SIGINT,  SIGABRT, SIGFPE,  SIGBUS,
                                     SIGSEGV, SIGSYS,   SIGTERM, SIGPWR,  SIGTSTP, SIGUSR1};
    void SetUp() override {
        for (size_t i = 0; i < std::size(kSaved); ++i) sigaction(kSaved[i], nullptr, &saved_[i]);
        resets = 0;
        exits = 0;
    }
    // Reinitialising with null callbacks comes first. The saved dispositions are put back after
    // it, so they are what the next test sees.
    void TearDown() override {
        FsaUxInitSignal(nullptr, nullptr);
        for (size_t i = 0; i < std::size(kSaved); ++i) sigaction(kSaved[i], &saved_[i], nullptr);
    }
    // The callbacks take no argument, so they count into static fields that SetUp resets.
    static void CountReset() { ++resets; }
    static void CountExit() { ++exits; }
    static int resets;
    static int exits;

private:
    // Indexed in step with kSaved.
    struct sigaction saved_[std::size(kSaved)] {};
};
int FauxSignals::resets = 0;
int FauxSignals::exits = 0;

TEST_F(FauxSignals, InstallsEveryRowThisHostHasAndNothingElse) {
    FsaUxInitSignal(CountExit, CountReset);
    // Rows with host number 0 have nothing to install and are skipped.
    for (const ExpectedRow& row : kTable)
        if (row.host != 0) {
            EXPECT_TRUE(HandlerIsOurs(row.host)) << row.name;
        }
    // SIGTSTP and SIGUSR1 carry the host numbers that the table's SVR4 numbers 20 and 10 would
    // name, and they must not get the handler.
    EXPECT_FALSE(HandlerIsOurs(SIGTSTP));
    EXPECT_FALSE(HandlerIsOurs(SIGUSR1));
}

TEST_F(FauxSignals, WindowChangeRunsResetFromTheLoopAndStaysCaught) {
    FsaUxInitSignal(CountExit, CountReset);
    // This descriptor becomes readable when the handler records a signal, so a poll loop can wake
    // for it.
    int fd = FsaUxPendingSignalFd();
    ASSERT_GE(fd, 0);
    raise(SIGWINCH);
    EXPECT_EQ(resets, 0);  // the handler only records
    struct pollfd ready = {fd, POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 1);  // a loop waiting for input wakes up
    FsaUxDispatchPendingSignals();
    EXPECT_EQ(resets, 1);
    // Dispatching drains the descriptor, so it is no longer readable.
    EXPECT_EQ(poll(&ready, 1, 0), 0);
    FsaUxDispatchPendingSignals();  // nothing pending: nothing runs
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(HandlerIsOurs(SIGWINCH));
    raise(SIGWINCH);
    // Waiting inside the library dispatches pending signals too, so the second reset runs with no
    // explicit dispatch.
    faos_Sleep(50);  // library waits dispatch too
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(exits, 0);
    EXPECT_TRUE(HandlerIsOurs(SIGWINCH));
}

TEST_F(FauxSignals, HangUpOnlyRecordsAndStaysCaught) {
    FsaUxInitSignal(CountExit, CountReset);
    raise(SIGHUP);
    FsaUxDispatchPendingSignals();
    // SIGHUP is a GENERAL row and runs neither callback.
    EXPECT_EQ(resets + exits, 0);
    EXPECT_TRUE(HandlerIsOurs(SIGHUP));
}

// The hang-up's action and the left-over catcher only leave trace records
// (SIGNAL module) naming the signal; the left-over catcher then runs the
// exit callback.
TEST_F(FauxSignals, HangUpAndLeftOverSignalsAreTraced) {
    // Captures the trace records so their text can be searched below.
    vyx_test::TraceToTempFile trace;
    FsaUxInitSignal(CountExit, CountReset);
    raise(SIGHUP);
    FsaUxDispatchPendingSignals();
    EXPECT_EQ(exits, 0);
    // SIGUSR1 is not in the table, so its trace says "unknown", yet the exit callback still runs.
    faux_catchLeftOverSignal(SIGUSR1);
    EXPECT_EQ(exits, 1);
    faux_catchLeftOverSignal(SIGTERM);
    EXPECT_EQ(exits, 2);
    std::string text = trace.Text();
    EXPECT_NE(text.find(" SIGNA -- faux_catchKillAifThread: SIGHUP\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" SIGNA -- faux_catchLeftOverSignal: unknown\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" SIGNA -- faux_catchLeftOverSignal: SIGTERM\n"), std::string::npos) << text;
}

TEST_F(FauxSignals, WindowResizeAloneInstallsOnlySigwinch) {
    FsaUxInitSignal(nullptr, nullptr);
    signal(SIGTERM, SIG_DFL);
    signal(SIGWINCH, SIG_DFL);
    FsaUxInitWindowResizeSignal();
    EXPECT_TRUE(HandlerIsOurs(SIGWINCH));
    EXPECT_FALSE(HandlerIsOurs(SIGTERM));
}

TEST_F(FauxSignals, SignalToAnEventThreadIsRecordedAsHangUp) {
    FsaUxInitSignal(CountExit, CountReset);
    bool stop = false;
    // The thread lambda must convert to a plain function pointer, so it reaches this flag as a
    // static rather than a capture.
    static bool threadRan;
    threadRan = false;
    struct Arg {
        bool* stop;
    } arg{&stop};
    unsigned long thread = faos_CreateThread(
        [](void* a) -> void* {
            threadRan = true;
            while (!*static_cast<Arg*>(a)->stop) faos_SwitchThread();
            return nullptr;
        },
        &arg);
    faos_Sleep(50);
    ASSERT_TRUE(threadRan);
    // 0 means the signal reached the thread. The thread 0 call below finds no such thread and
    // gives ESRCH.
    EXPECT_EQ(faux_killAifThread(thread), 0);
    faos_Sleep(100);  // the thread runs, gets SIGHUP, which is only recorded
    stop = true;
    faos_Sleep(100);
    EXPECT_EQ(resets + exits, 0);
    EXPECT_EQ(faux_killAifThread(0), ESRCH);
}

// Terminating signals: in a child process, the exit callback runs from the
// dispatch (not in the handler), then the process ends by the same signal.
struct DeathCase {
    int signal;
    const char* name;
};
void PrintTo(const DeathCase& death, std::ostream* out) { *out << death.name; }

class FauxTerminatingSignal : public ::testing::TestWithParam<DeathCase> {
protected:
    // The threadsafe style runs the child in a freshly executed copy of the test program instead
    // of forking this one.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// write goes straight to descriptor 2, so the text is out before the signal ends the process; no
// stdio buffer is left unflushed.
void SayExit() {
    const char text[] = "exit callback ran\n";
    ssize_t ignored = write(2, text, sizeof text - 1);
    (void)ignored;
}

// The expected stderr puts "recorded" before the callback's line, which shows the callback runs
// from dispatch and not from the handler. "still alive" and _exit(0) are reached only if the
// process survives, and that would fail the death test.
void RaiseAndDispatch(int signal, bool byLibraryWait) {
    FsaUxInitSignal(SayExit, nullptr);
    raise(signal);
    std::fprintf(stderr, "recorded\n");
    std::fflush(stderr);
    if (byLibraryWait)
        faos_Sleep(100);
    else
        FsaUxDispatchPendingSignals();
    std::fprintf(stderr, "still alive\n");
    std::fflush(stderr);
    _exit(0);
}

TEST_P(FauxTerminatingSignal, ExitCallbackThenDefaultAction) {
    // The $ anchor means nothing may follow the callback's line, so the default action must end
    // the process first.
    EXPECT_EXIT(RaiseAndDispatch(GetParam().signal, false), ::testing::KilledBySignal(GetParam().signal),
                "recorded\nexit callback ran\n$");
}

INSTANTIATE_TEST_SUITE_P(Rows, FauxTerminatingSignal,
                         ::testing::Values(DeathCase{SIGTERM, "SIGTERM"}, DeathCase{SIGINT, "SIGINT"},
                                           DeathCase{SIGPWR, "SIGPWR"}, DeathCase{SIGSYS, "SIGSYS"},
                                           DeathCase{SIGSEGV, "SIGSEGV"}, DeathCase{SIGBUS, "SIGBUS"},
                                           DeathCase{SIGFPE, "SIGFPE"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The same check, with the dispatch coming from a library wait.
TEST(FauxTerminatingSignalWait, LibraryWaitDispatchesSigterm) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RaiseAndDispatch(SIGTERM, true), ::testing::KilledBySignal(SIGTERM),
                "recorded\nexit callback ran\n$");
}

// A real memory fault must end the process at once: returning from the
// handler to the faulting instruction must not loop.
TEST(FauxTerminatingSignalWait, RealFaultEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child writes to a read-only page. It must die by SIGSEGV. If the handler instead returns
    // to the fault again and again, the alarm ends the child by SIGALRM, which fails the
    // expectation.
    EXPECT_EXIT(
        {
            alarm(10);  // a handler that loops on the fault ends by SIGALRM instead
            FsaUxInitSignal(SayExit, nullptr);
            void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile char*>(page) = 1;
            _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

}  // namespace
