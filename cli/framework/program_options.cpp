// Options of vyxcli and the batch of commands given on its command line.
#include <cstring>
#include <string>
#include <strings.h>

#include "framework/handler_support.h"
#include "framework/program.h"
#include "framework/vcos.h"
#include "fsa_trace.h"

int bDkiTable = 0;
int bTestTable = 0;
int bExitWhenDone = 1;
int bUseFancyDisplayRoutines = 1;
int bLeftOvers = 0;
char mbSeparator[2] = {':', '\0'};
int bTraceNameTooLong = 0;

void VcResetProgramOptions() {
    bDkiTable = 0;
    bTestTable = 0;
    bExitWhenDone = 1;
    bUseFancyDisplayRoutines = 1;
    bLeftOvers = 0;
    mbSeparator[0] = ':';
    mbSeparator[1] = '\0';
    bTraceNameTooLong = 0;
    clusterForAll = 0;
    setQATestingModeFalse();
    setAllowedForLabFalse();
}

namespace {

// "-d" with its value in buf: one character, or a quoted one as 'c'. Any
// other value leaves the separator as it is.
void TakeSeparator(const char* value) {
    size_t n = strlen(value);
    if (n == 1) {
        mbSeparator[0] = value[0];
    } else if (n == 3 && value[0] == value[2]) {
        mbSeparator[0] = value[1];
    }
}

}  // namespace

void doArgs(int argc, char** argv, CVornCmdCLI* cli) {
    if (argc < 2) return;
    for (int i = 1; i < argc; ++i) {
        char* word = argv[i];
        if (word == nullptr) continue;
        if (strcmp(word, "lqd") == 0) {
            bDkiTable = 1;
        } else if (strcmp(word, "ttbl") == 0) {
            bTestTable = 1;
        } else if (strcmp(word, "clusterforall") == 0) {
            clusterForAll = 1;
        } else if (strcmp(word, "-k") == 0) {
            bExitWhenDone = 0;
            bUseFancyDisplayRoutines = 0;
        } else if (strcmp(word, "-s") == 0) {
            bUseFancyDisplayRoutines = 0;
        } else if (strcmp(word, "-h") == 0) {
            vcux_displayHelp(cli);
            vcos_exit(0);
        } else if (strcmp(word, "-qa") == 0) {
            setQATestingModeTrue();
            bExitWhenDone = 0;
            bUseFancyDisplayRoutines = 0;
        } else if (strcmp(word, "-lab") == 0) {
            setAllowedForLabTrue();
            bExitWhenDone = 0;
            bUseFancyDisplayRoutines = 0;
        } else if (strlen(word) == 2 && i == argc - 1) {
            continue;  // a last two-character word is never an option
        } else if (word[0] != '-') {
            bLeftOvers = 1;
            bUseFancyDisplayRoutines = 0;
            continue;
        } else {
            // An option with its value, in a buffer of VC_OPTION_MAX + 1
            // characters; a two-character word takes the next word as its
            // value. A word that does not fit is no option and stays.
            char buf[VC_OPTION_MAX + 1];
            size_t length = strlen(word);
            bool withNext = length == 2 && i + 1 < argc && argv[i + 1] != nullptr;
            size_t total = length + (withNext ? strlen(argv[i + 1]) : 0);
            if (total > static_cast<size_t>(VC_OPTION_MAX)) {
                bool separator = strncmp(word, "-d", 2) == 0;
                bool traceFile = strncasecmp(word, "-f", 2) == 0;
                // A separator that long is no usable value: consumed as any
                // other. A trace file name the library cannot take is said
                // so, instead of the words running as commands.
                if (!separator && !traceFile) continue;
                if (traceFile) {
                    const std::string given = std::string(word + 2) + (withNext ? argv[i + 1] : "");
                    cli->DisplayOutputF("The trace file name after -f is longer than %u characters: %s\n",
                                        FAUX_OPTION_VALUE_MAX, VcTypedTextForDisplay(given.c_str()).c_str());
                    bTraceNameTooLong = 1;
                }
                argv[i] = nullptr;
                if (withNext) argv[++i] = nullptr;
                continue;
            }
            strcpy(buf, word);
            if (withNext) strcat(buf, argv[i + 1]);
            bool consumed;
            if (strncmp(buf, "-d", 2) == 0) {
                TakeSeparator(buf + 2);
                consumed = true;
            } else {
                consumed = FsaUxParseCmdLineArg(buf) == 1;
            }
            if (!consumed) continue;
            argv[i] = nullptr;
            if (withNext) argv[++i] = nullptr;
            continue;
        }
        argv[i] = nullptr;
    }
}

std::string VcJoinBatchWords(int argc, char** argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
        size_t n = strlen(argv[i]) + 1;
        if (line.size() + n > static_cast<size_t>(VC_LINE_BUFFER - 1)) continue;
        line += argv[i];
        line += ' ';
    }
    return line;
}

std::vector<std::string> VcSplitBatch(const std::string& line, char separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    while (from <= line.size()) {
        size_t at = line.find(separator, from);
        if (at == std::string::npos) at = line.size();
        if (at > from) pieces.push_back(line.substr(from, at - from));
        from = at + 1;
    }
    return pieces;
}
