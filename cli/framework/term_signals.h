// Signals while the curses screen runs. The handlers only record what
// arrived; the terminal's own loop (key reads and drawing) acts on it: a
// size change marks the windows for rebuilding, a terminating signal ends
// curses and then lets the signal end the process. Faults that cannot
// return to the program (segmentation fault and the like) restore the saved
// terminal modes with async-signal-safe calls before the process ends.
#ifndef CLI_FRAMEWORK_TERM_SIGNALS_H
#define CLI_FRAMEWORK_TERM_SIGNALS_H

// Saves the terminal modes of standard input for the fault handler. Call
// before curses starts.
void vcux_SaveTerminalForFaults();
// The bytes that leave the full-screen mode (null: none), for the fault
// handler.
void vcux_SetFaultLeaveSequence(const char* leaveSequence);

// Installs the recording handlers (size change, interrupt, termination,
// hang-up, power failure) and the fault handlers; remembers what was there.
void vcux_InstallSignalRecorders();
// Puts back what was there before.
void vcux_RemoveSignalRecorders();

// Whether a size change was recorded since the last call (clears it).
bool vcux_TakeResizeSignal();
// The terminating signal recorded first, or 0 (does not clear it).
int vcux_PendingTerminatingSignal();

// Ends the process by `sig` with its default action (falls back to an exit
// with status 128 + sig).
[[noreturn]] void vcux_DieBySignal(int sig);

#endif
