// The library's signal table and handling.
//
// The handler only records a signal (a flag per table row and a byte on a
// pipe). The work of a row (its action, and for a terminating signal the
// default action restored and the signal sent again) runs later, outside
// the handler, in FsaUxDispatchPendingSignals: every library wait runs it,
// and a program's loop calls it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <pth.h>

#include "fsa/unix/faos.h"
#include "fsa/unix/trace.h"
#include "fsa_threads.h"

namespace {

FAUX_SIGNAL_CALLBACK pCliExitFunction = nullptr;
FAUX_SIGNAL_CALLBACK pCliResetFunction = nullptr;

// Interrupting the event thread's driver call is all this signal is for.
void faux_catchKillAifThread() { FsaUxDbgFilePrintf(FAUX_MOD_SIGNAL, 2, "-- faux_catchKillAifThread: SIGHUP\n"); }

void faux_catchResetWindow() {
    if (pCliResetFunction != nullptr) pCliResetFunction();
}

void faux_cleanUpCurses() {
    if (pCliExitFunction != nullptr) pCliExitFunction();
}

constexpr int kNoHostSignal = 0;
#ifdef SIGEMT
constexpr int kHostSigEmt = SIGEMT;
#else
constexpr int kHostSigEmt = kNoHostSignal;  // not on this host: the row stays, nothing is installed
#endif

}  // namespace

// SVR4 numbers with the same signals by name on this host.
const FAUX_SIGNAL_ROW faux_clsSignals[] = {
    {1, SIGHUP, "SIGHUP", faux_catchKillAifThread, FAUX_SIG_GENERAL},
    {20, SIGWINCH, "SIGWINCH", faux_catchResetWindow, FAUX_SIG_GENERAL},
    {2, SIGINT, "SIGINT", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {6, SIGABRT, "SIGABRT", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {7, kHostSigEmt, "SIGEMT", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {8, SIGFPE, "SIGFPE", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {10, SIGBUS, "SIGBUS", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {11, SIGSEGV, "SIGSEGV", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {12, SIGSYS, "SIGSYS", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {15, SIGTERM, "SIGTERM", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {19, SIGPWR, "SIGPWR", faux_cleanUpCurses, FAUX_SIG_DEFAULT},
    {0, kNoHostSignal, nullptr, nullptr, FAUX_SIG_DEFAULT},
};

namespace {

constexpr int kRows = sizeof faux_clsSignals / sizeof faux_clsSignals[0] - 1;

volatile sig_atomic_t pendingRow[kRows];
volatile sig_atomic_t anyPending = 0;
int signalPipe[2] = {-1, -1};
bool dispatching = false;

int RowOf(int signal) {
    if (signal == kNoHostSignal) return -1;
    for (int row = 0; row < kRows; ++row)
        if (faux_clsSignals[row].hostSignal == signal) return row;
    return -1;
}

// A fault raised by the processor itself cannot be survived by returning
// from the handler: the instruction would fault again at once.
bool IsFault(int signal) { return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE; }

void CreatePipe() {
    if (signalPipe[0] >= 0) return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        signalPipe[1] = fds[1];
        signalPipe[0] = fds[0];
    }
}

// Signals whose handlers the program keeps as its own: the library never
// installs its handler over them (FsaUxKeepOwnSignalHandlers).
bool keptOwn[NSIG] = {};

void InstallHandler(int signal) {
    if (signal == kNoHostSignal) return;
    if (signal > 0 && signal < NSIG && keptOwn[signal]) return;
    struct sigaction action {};
    action.sa_handler = faux_generalHandler;
    sigemptyset(&action.sa_mask);
    // Interrupted library calls go on; a loop that blocks for input waits
    // for the signal pipe as well.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

void DrainPipe() {
    if (signalPipe[0] < 0) return;
    char buffer[64];
    while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
    }
}

// The end of a terminating signal's work: the default action again, and the
// same signal once more, which ends the process.
void EndByDefaultAction(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    kill(getpid(), signal);
}

}  // namespace

void faux_generalHandler(int signal) {
    int savedErrno = errno;
    int row = RowOf(signal);
    if (row >= 0) {
        if (IsFault(signal)) {
            // Only async-signal-safe calls here. A real fault then ends the
            // process by the default action; a fault signal sent by kill
            // has its work done by the dispatch like any other.
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, nullptr);
        }
        pendingRow[row] = 1;
        anyPending = 1;
        if (signalPipe[1] >= 0) {
            char byte = static_cast<char>(signal);
            ssize_t ignored = write(signalPipe[1], &byte, 1);
            (void)ignored;
        }
    }
    errno = savedErrno;
}

void FsaUxDispatchPendingSignals() {
    if (!anyPending || dispatching) return;
    dispatching = true;
    anyPending = 0;
    DrainPipe();
    for (int row = 0; row < kRows; ++row) {
        if (!pendingRow[row]) continue;
        pendingRow[row] = 0;
        const FAUX_SIGNAL_ROW& entry = faux_clsSignals[row];
        if (entry.action != nullptr) entry.action();
        if (entry.mode == FAUX_SIG_GENERAL) {
            InstallHandler(entry.hostSignal);
        } else if (entry.mode == FAUX_SIG_DEFAULT) {
            EndByDefaultAction(entry.hostSignal);
        }
    }
    dispatching = false;
}

int FsaUxPendingSignalFd() { return signalPipe[0]; }

void FsaUxKeepOwnSignalHandlers(const int* signals, int count) {
    for (int i = 0; i < count; ++i)
        if (signals[i] > 0 && signals[i] < NSIG) keptOwn[signals[i]] = true;
}

void faux_InitSignal() {
    CreatePipe();
    for (int row = 0; row < kRows; ++row) InstallHandler(faux_clsSignals[row].hostSignal);
}

void FsaUxInitSignal(void (*exitFunction)(), void (*resetFunction)()) {
    pCliExitFunction = exitFunction;
    pCliResetFunction = resetFunction;
    faux_InitSignal();
}

void FsaUxInitWindowResizeSignal() {
    CreatePipe();
    InstallHandler(SIGWINCH);
}

const char* faux_SignalModeName(FAUX_SIGNAL_MODE mode) {
    switch (mode) {
    case FAUX_SIG_DEFAULT: return "DEFAULT";
    case FAUX_SIG_NO_CHANGE: return "NO_CHANGE";
    case FAUX_SIG_GENERAL: return "GENERAL";
    }
    return "";
}

const char* faux_mbSignalName(int signal) {
    int row = RowOf(signal);
    return row < 0 ? nullptr : faux_clsSignals[row].name;
}

void faux_catchLeftOverSignal(int signal) {
    const char* name = faux_mbSignalName(signal);
    FsaUxDbgFilePrintf(FAUX_MOD_SIGNAL, 2, "-- faux_catchLeftOverSignal: %s\n", name != nullptr ? name : "unknown");
    if (pCliExitFunction != nullptr) pCliExitFunction();
}

int faux_killAifThread(unsigned long thread) {
    if (thread == 0) return ESRCH;
    // A scheduler that did not start fails the Pth call that follows, and that failure is reported.
    (void)faos_InitThreads();
    return pth_raise(reinterpret_cast<pth_t>(thread), SIGHUP) ? 0 : (errno != 0 ? errno : ESRCH);
}
