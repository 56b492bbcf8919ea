// Start-up, batch and prompt loop of vyxcli.
#include "framework/program.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/framework/curses_manager.h"
#include "cli/framework/history.h"
#include "framework/command_tree.h"
#include "framework/handler_support.h"
#include "framework/vcos.h"
#include "fsa_threads.h"
#include "fsa_trace.h"

MyCli cliInstance;

namespace {

// A terminal result of 0 is Ctrl-C at the pager: the program ends.
void EndOnInterrupt(int result) {
    if (result == 0) vcos_exit(1);
}

// Program text that is not command output (prompts, the line breaks around
// commands): shown, never logged, never paged.
void ShowProgramText(const char* text) { EndOnInterrupt(vcux_PrintOutput(VCUX_PAGING_NEVER, VCUX_DISPLAY_ON, text)); }

std::string g_promptCopy;
const char* CurrentPrompt() {
    CVCString prompt;
    cliInstance.GetPrompt(prompt);
    g_promptCopy = prompt.GetString();
    return g_promptCopy.c_str();
}

void ConnectTerminal() { vcux_SetPromptSource(CurrentPrompt); }

// After a command, before the next prompt: the first failure to write the
// output log or the trace file is told, once each; the command's own output
// went to the screen whole.
void TellFileFailures(CVornCmdCLI* cli) {
    cli->TellLogFailure();
    const int traceFailure = FsaUxDbgFileTakeWriteFailure();
    if (traceFailure != 0) {
        char text[400];
        snprintf(text, sizeof text, "Could not write debug file %s, %d=%s; the trace is incomplete.",
                 FsaUxDbgFileGetName(), traceFailure, strerror(traceFailure));
        cli->DisplayCommandError(text);
    }
}

void RunBatch(CVornCmdCLI* cli, int argc, char** argv) {
    std::string line = VcJoinBatchWords(argc, argv);
    for (const std::string& piece : VcSplitBatch(line, mbSeparator[0])) {
        ShowProgramText("\n");
        vcux_AddCommandToList(static_cast<unsigned>(cli->GetHistorySize()), piece.c_str());
        // The command shows its own error; the next piece runs either way.
        (void)cli->SendLine(piece.c_str());
        TellFileFailures(cli);
    }
}

[[noreturn]] void PromptLoop(CVornCmdCLI* cli) {
    char line[VC_LINE_BUFFER];
    for (;;) {
        vcux_InitOutputToScreen();
        ShowProgramText(CurrentPrompt());
        memset(line, 0, sizeof line);
        if (vcux_GetUserInput(line, sizeof line) == 0) {
            // Ctrl-C in the editor raised an interrupt: the library's
            // handling ends curses and the signal ends the process.
            FsaUxDispatchPendingSignals();
            vcos_exit(1);
        }
        ShowProgramText("\n");
        vcux_AddCommandToList(static_cast<unsigned>(cli->GetHistorySize()), line);
        if (line[0] != '\0')
            (void)cli->SendLine(line);  // its error is shown by it; the prompt comes back either way
        else
            cli->PopCommandTable();
        TellFileFailures(cli);
    }
}

}  // namespace

// ---- outputs ----------------------------------------------------------------------

void MyCli::DisplayOutput(const char* text) {
    VCUX_ENUM_DISPLAY_TOGGLE toggle = vcos_TestOutputToDisplay() ? VCUX_DISPLAY_ON : VCUX_DISPLAY_OFF;
    EndOnInterrupt(vcux_PrintOutput(VCUX_PAGING_ALLOWED, toggle, text));
}

void MyCli::DisplayAsyncOutput(const char* text) {
    EndOnInterrupt(vcux_PrintOutput(VCUX_PAGING_NEVER, VCUX_DISPLAY_OFF, text));
}

void MyCli::DisplayStatusOutput(const char* text) { vcux_PrintStatus(text); }

void MyCli::DisplayCleanLine(const char* text) {
    EndOnInterrupt(vcux_PrintOutput(VCUX_PAGING_NEVER, VCUX_DISPLAY_ECHO, text));
}

void MyCli::FetchContextFacts(VC_CONTEXT_FACTS& facts) { VcFetchAdapterContextFacts(this, facts); }

// ---- main -----------------------------------------------------------------------------

int VcProgramMain(int argc, char** argv) {
    CVornCmdCLI* cli = &cliInstance;
    ConnectTerminal();
    mbSeparator[0] = ':';
    mbSeparator[1] = '\0';

    doArgs(argc, argv, cli);
    if (bTraceNameTooLong) return 0;

    // Tracing: the trace file is emptied at start; a trace file that cannot
    // be opened ends the program before the terminal is touched.
    FSA_STATUS trace = FsaUxDbgFileInUse();
    if (trace == 1) trace = FsaUxDbgFileOpenEmptyClose();
    if (trace == 502) {
        // Shows the error; the program ends below whatever it returns.
        (void)FsaCheckStatus(trace, cli);
        // The name as it was tried: the option's name is taken in lower
        // case, which a directory of capitals does not survive.
        cli->DisplayOutputF("Debug file: %s\n", FsaUxDbgFileGetName());
        return 0;
    }

    // Curses only on a terminal: without one the plain display serves.
    if (bUseFancyDisplayRoutines && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) vcux_initCurses();
    vcux_displayBanner(cli);

    cli->SetCurrentContext();
    VcAddRootTables(cli, bDkiTable, bTestTable);

    if (bLeftOvers) {
        RunBatch(cli, argc, argv);
        if (bExitWhenDone) vcos_exit(1);
    }
    PromptLoop(cli);
}
