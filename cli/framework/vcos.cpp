/*
 * Maps the vcos_ calls onto the curses manager and holds the process-wide flags. bQATestMode and
 * bAllowedForLab start at zero and are set and cleared by the setter pairs below; each flag is
 * read by two differently named getters.
 */
#include "framework/vcos.h"

#include <cstdlib>

#include "framework/curses_manager.h"
#include "fsa_trace.h"

int clusterForAll = 0;
int bQATestMode = 0;
int bAllowedForLab = 0;

void vcos_exit(int status) {
    vcux_endCurses();
    exit(status);
}

int vcos_TestOutputToDisplay() { return vcux_TestOutputToDisplay(); }
void vcos_ForceOutputToDisplay() { vcux_ForceOutputToDisplay(); }
void vcos_TurnOffOutputToDisplay() { vcux_TurnOffOutputToDisplay(); }
int vcos_getScreenWidth() { return vcux_TermGetOutputScreenWidth(); }
void vcos_resetWindow(CVornCmdCLI*) { vcux_resetCurses(); }

int vcos_IsQATesting() { return bQATestMode; }
int vcos_IsAllowedForLab() { return bAllowedForLab; }
int getQATestingMode() { return bQATestMode; }
void setQATestingModeTrue() { bQATestMode = 1; }
void setQATestingModeFalse() { bQATestMode = 0; }
int getAllowedForLab() { return bAllowedForLab; }
void setAllowedForLabTrue() { bAllowedForLab = 1; }
void setAllowedForLabFalse() { bAllowedForLab = 0; }

// Returns 6 whatever arguments it is given.
unsigned vcos_LoginCallback(char*, char*, void*) { return 6; }

// Copies at most VCOS_ADAPTER_NAME_MAX characters and always ends with NUL, so out needs one more
// byte. Non-ASCII characters become '?': 'A', 'b' and an accented letter give "Ab?". A null name
// gives an empty string.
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
