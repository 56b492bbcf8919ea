// The program vyxcli: its options, the single command-line object that
// routes its outputs to the terminal, the usage screen and banner, the batch
// given on the command line and the prompt loop.
#ifndef CLI_FRAMEWORK_PROGRAM_H
#define CLI_FRAMEWORK_PROGRAM_H

#include <string>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support_lib.h"
#include "fsa_trace.h"

// Program-wide state set by the options.
extern int bDkiTable;                 // "lqd": the engineering table
extern int bTestTable;                // "ttbl": the test tables
extern int bExitWhenDone;             // end after the batch
extern int bUseFancyDisplayRoutines;  // run the curses screen
extern int bLeftOvers;                // the command line holds batch words
extern char mbSeparator[2];           // batch separator
extern int bTraceNameTooLong;         // "-f" named a file longer than the library takes

// The command-line object of the program: every output goes to the
// terminal; Ctrl-C at the pager ends the program with status 1.
class MyCli : public CVornCmdCLI {
public:
    MyCli() = default;
    void DisplayOutput(const char* text) override;
    void DisplayAsyncOutput(const char* text) override;
    void DisplayStatusOutput(const char* text) override;
    void DisplayCleanLine(const char* text) override;
    void FetchContextFacts(VC_CONTEXT_FACTS& facts) override;
};

extern MyCli cliInstance;

// Longest option word with its value: the option letters and the longest
// value the library's option parser takes, so that a trace file name the
// library can use is taken whole.
const int VC_OPTION_MAX = 2 + static_cast<int>(FAUX_OPTION_VALUE_MAX);
// The line buffer of the batch and the prompt loop.
const int VC_LINE_BUFFER = 1024;

// Sets every option back to its value at start (for tests).
void VcResetProgramOptions();
// Reads the options and clears (sets to null) every word it consumed; what
// stays non-null is batch material. "-h" shows the usage screen and ends the
// program with status 0. A "-f" whose file name is too long for the library
// is said so and sets bTraceNameTooLong (the program then ends as for a
// trace file that cannot be opened).
void doArgs(int argc, char** argv, CVornCmdCLI* cli);
// The words doArgs left, each followed by a blank, as long as the line stays
// within VC_LINE_BUFFER - 1 characters (a word that does not fit is left
// out, later words are still tried).
std::string VcJoinBatchWords(int argc, char** argv);
// The pieces of a batch line between separators, empty pieces left out.
std::vector<std::string> VcSplitBatch(const std::string& line, char separator);

void vcux_displayHelp(CVornCmdCLI* cli);
char* vcux_GetString(char* buf, unsigned* len, unsigned id);
void vcux_displayBanner(CVornCmdCLI* cli);
void vcos_displayCreateSuccess(CVornCmdCLI* cli, const VC_CONTAINER_ID* container);

// The whole program; never returns except with the status of a failed
// trace-file check.
int VcProgramMain(int argc, char** argv);

#endif
