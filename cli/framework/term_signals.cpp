/*
 * Signal state lives in file-level flags: the recording handler sets a resize flag or keeps the
 * first terminating signal, and the terminal loop reads them through the take and pending calls.
 * Installing saves every earlier disposition in one array, recorded signals first and faults
 * after, and removing walks the same order to put each back. The fault handler writes the saved
 * leave bytes, restores the saved modes and raises the signal again with its default action.
 */
#include "cli/framework/term_signals.h"

#include <csignal>
#include <cstring>
#include <termios.h>
#include <unistd.h>

namespace {

// Holds a signal number; 0 means none arrived yet.
volatile sig_atomic_t g_resize = 0;
volatile sig_atomic_t g_terminating = 0;

bool g_haveModes = false;
struct termios g_modes;
char g_leave[64];
size_t g_leaveLength = 0;

// Five recorded and six fault signals, so kCount is 11 and g_previous has one slot per signal in
// this order.
const int kRecorded[] = {SIGWINCH, SIGINT, SIGTERM, SIGHUP, SIGPWR};
const int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
const int kCount = sizeof(kRecorded) / sizeof(kRecorded[0]) + sizeof(kFaults) / sizeof(kFaults[0]);

bool g_installed = false;
struct sigaction g_previous[kCount];

// Only the first terminating signal is kept; later ones are dropped, and nothing here ever clears
// it.
void RecordSignal(int sig) {
    if (sig == SIGWINCH)
        g_resize = 1;
    else if (g_terminating == 0)
        g_terminating = sig;
}

void FaultSignal(int sig) {
    // Only async-signal-safe calls here: the program cannot go on.
    if (g_leaveLength > 0) {
        ssize_t ignored = write(STDOUT_FILENO, g_leave, g_leaveLength);
        (void)ignored;
    }
    if (g_haveModes)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_modes);
    // With the default action back in place, the raised signal ends the process the way the fault
    // itself would have.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

// A failed read leaves g_haveModes false, and the fault handler then skips the restore.
void vcux_SaveTerminalForFaults() { g_haveModes = tcgetattr(STDIN_FILENO, &g_modes) == 0; }

void vcux_SetFaultLeaveSequence(const char* leaveSequence) {
    g_leaveLength = 0;
    if (leaveSequence != nullptr) {
        size_t n = std::strlen(leaveSequence);
        // A sequence of 64 bytes or more is dropped whole, not cut short; no terminator is stored,
        // since only the length is used.
        if (n < sizeof(g_leave)) {
            std::memcpy(g_leave, leaveSequence, n);
            g_leaveLength = n;
        }
    }
}

void vcux_InstallSignalRecorders() {
    if (g_installed)
        return;
    int i = 0;
    for (int sig : kRecorded) {
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = RecordSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(sig, &action, &g_previous[i++]);
    }
    for (int sig : kFaults) {
        struct sigaction current;
        sigaction(sig, nullptr, &current);
        g_previous[i++] = current;
        // A handler that is already there (a sanitizer's) stays.
        if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO))
            continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof(action));
        action.sa_handler = FaultSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
    g_installed = true;
}

void vcux_RemoveSignalRecorders() {
    if (!g_installed)
        return;
    int i = 0;
    for (int sig : kRecorded)
        sigaction(sig, &g_previous[i++], nullptr);
    for (int sig : kFaults)
        sigaction(sig, &g_previous[i++], nullptr);
    g_installed = false;
}

bool vcux_TakeResizeSignal() {
    // A resize arriving between this test and the clear is merged into the one reported.
    if (!g_resize)
        return false;
    g_resize = 0;
    return true;
}

int vcux_PendingTerminatingSignal() { return g_terminating; }

void vcux_DieBySignal(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Reached only if the raised signal did not end the process; SIGTERM (15), for example, gives
    // status 143.
    _exit(128 + sig);
}
