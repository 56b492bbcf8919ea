#include "framework/vcos.h"

#include <cstdlib>

#include "fsa_trace.h"

int clusterForAll = 0;
int bQATestMode = 0;
int bAllowedForLab = 0;

namespace {
VCOS_TERMINAL g_terminal = {nullptr, nullptr, nullptr, nullptr};
int g_outputToDisplay = 1;
int (*g_testOutput)() = nullptr;
void (*g_forceOutput)() = nullptr;
void (*g_turnOffOutput)() = nullptr;
}  // namespace

void vcos_SetOutputToDisplayHooks(int (*test)(), void (*force)(), void (*turnOff)()) {
    g_testOutput = test;
    g_forceOutput = force;
    g_turnOffOutput = turnOff;
}

void vcos_SetTerminal(const VCOS_TERMINAL* terminal) {
    g_terminal = terminal ? *terminal : VCOS_TERMINAL{nullptr, nullptr, nullptr, nullptr};
}

static int CursesRunning() { return g_terminal.cursesRunning && g_terminal.cursesRunning(); }

void vcos_exit(int status) {
    if (CursesRunning() && g_terminal.endCurses) g_terminal.endCurses();
    exit(status);
}

int vcos_TestOutputToDisplay() { return g_testOutput ? g_testOutput() : g_outputToDisplay; }
void vcos_ForceOutputToDisplay() {
    if (g_forceOutput)
        g_forceOutput();
    else
        g_outputToDisplay = 1;
}
void vcos_TurnOffOutputToDisplay() {
    if (g_turnOffOutput)
        g_turnOffOutput();
    else
        g_outputToDisplay = 0;
}

int vcos_getScreenWidth() {
    if (CursesRunning() && g_terminal.columns) return g_terminal.columns() - 1;
    return 79;
}

void vcos_resetWindow(CVornCmdCLI* cli) {
    if (g_terminal.resetCurses) g_terminal.resetCurses(cli);
}

int vcos_IsQATesting() { return bQATestMode; }
int vcos_IsAllowedForLab() { return bAllowedForLab; }
int getQATestingMode() { return bQATestMode; }
void setQATestingModeTrue() { bQATestMode = 1; }
void setQATestingModeFalse() { bQATestMode = 0; }
int getAllowedForLab() { return bAllowedForLab; }
void setAllowedForLabTrue() { bAllowedForLab = 1; }
void setAllowedForLabFalse() { bAllowedForLab = 0; }

unsigned vcos_LoginCallback(char*, char*, void*) { return 6; }

void vcos_GetAdapterName(char* out, const wchar_t* name, void*) {
    int i = 0;
    if (name) {
        for (; i < VCOS_ADAPTER_NAME_MAX && name[i] != L'\0'; ++i) {
            wchar_t c = name[i];
            out[i] = (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
        }
    }
    out[i] = '\0';
}

// The status texts are English only; these only mark in the trace where a
// lookup happens.
void* SwitchToEnglish() {
    FsaUxDbgFilePrintf(FAUX_MOD_LATER, 2, "%s:%s", "vcux_misc", "SwitchToEnglish");
    return nullptr;
}

void SwitchToOldLanguage(void*) { FsaUxDbgFilePrintf(FAUX_MOD_LATER, 2, "%s:%s", "vcux_misc", "SwitchToOldLanguage"); }
