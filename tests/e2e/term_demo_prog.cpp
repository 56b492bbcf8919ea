// A small program on the terminal layer for the end-to-end tests: it shows
// a prompt, echoes the lines typed, pages long output and ends as the
// command line would.
//   term_demo_prog        curses screen
//   term_demo_prog -s     plain output
// Lines: "long N" prints N numbered lines; "status TEXT" shows TEXT on the
// status line; "ticker N" starts a thread that shows "tick 1" to "tick N"
// there, one every 100 ms; "quit" ends with status 0; anything else is
// echoed.
// TERM_DEMO_PIDFILE names a file that receives the process id.
// TERM_DEMO_TRACE names a trace file for the terminal's records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/framework/curses_manager.h"
#include "cli/framework/history.h"
#include "fsa/unix/faos.h"
#include "fsa_trace.h"

namespace {

const char* Prompt() { return "DEMO> "; }

// A thread of the library's kind that shows progress on the status line,
// as an adapter's event thread does.
void* Ticker(void* arg) {
    int count = static_cast<int>(reinterpret_cast<long>(arg));
    char text[32];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(text, sizeof(text), "tick %d", i);
        vcux_PrintStatus(text);
        faos_Sleep(100);
    }
    return nullptr;
}

[[noreturn]] void Exit(int status) {
    vcux_endCurses();
    std::exit(status);
}

void Print(const char* text) {
    if (vcux_PrintOutput(VCUX_PAGING_ALLOWED, VCUX_DISPLAY_ON, text) == 0)
        Exit(1);  // Ctrl-C at the pager
}

}  // namespace

int main(int argc, char** argv) {
    bool curses = !(argc > 1 && std::strcmp(argv[1], "-s") == 0);
    if (const char* pidFile = std::getenv("TERM_DEMO_PIDFILE")) {
        if (FILE* f = std::fopen(pidFile, "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(getpid()));
            std::fclose(f);
        }
    }
    // TERM_DEMO_TRACE names a trace file: terminal records at level 3.
    if (const char* trace = std::getenv("TERM_DEMO_TRACE")) {
        std::string name = trace;
        FsaUxDbgFileSetName(&name[0]);
        FsaUxDbgFileSetLevel(3);
        FsaUxDbgFileSetOther();
    }
    vcux_SetPromptSource(Prompt);
    if (curses)
        vcux_initCurses();
    Print("terminal demo\n");
    char line[1024];
    for (;;) {
        vcux_InitOutputToScreen();
        Print(Prompt());
        if (vcux_GetUserInput(line, sizeof(line)) == 0)
            Exit(1);
        Print("\n");
        vcux_AddCommandToList(200, line);
        int count = 0;
        if (std::strcmp(line, "quit") == 0) {
            Exit(0);
        } else if (std::sscanf(line, "long %d", &count) == 1) {
            char text[64];
            for (int i = 1; i <= count; ++i) {
                std::snprintf(text, sizeof(text), "line %d\n", i);
                Print(text);
            }
        } else if (std::sscanf(line, "wide %d", &count) == 1) {
            // Lines of 68 characters: one row of a wide screen, two of a
            // narrow one.
            char text[96];
            for (int i = 1; i <= count; ++i) {
                std::snprintf(text, sizeof(text), "wide %2d:%s\n", i,
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
                Print(text);
            }
        } else if (std::sscanf(line, "ticker %d", &count) == 1) {
            faos_CreateThread(Ticker, reinterpret_cast<void*>(static_cast<long>(count)));
        } else if (std::strncmp(line, "status ", 7) == 0) {
            vcux_PrintStatus(line + 7);
        } else if (line[0] != '\0') {
            std::string echo = std::string("echo: [") + line + "]\n";
            Print(echo.c_str());
        }
    }
}
