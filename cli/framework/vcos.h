// Platform hooks of the command line and its program-wide mode flags. The
// framework and the handlers reach the terminal and the process only
// through these; the terminal layer plugs its functions in with
// vcos_SetTerminal.
#ifndef CLI_FRAMEWORK_VCOS_H
#define CLI_FRAMEWORK_VCOS_H

#include <cwchar>

class CVornCmdCLI;

extern int clusterForAll;
extern int bQATestMode;
extern int bAllowedForLab;

// What the terminal layer provides; any member may be null (plain mode).
struct VCOS_TERMINAL {
    int (*cursesRunning)();           // non-zero while curses owns the screen
    void (*endCurses)();
    void (*resetCurses)(CVornCmdCLI*);
    int (*columns)();                 // the screen's column count
};
void vcos_SetTerminal(const VCOS_TERMINAL* terminal);
// The terminal's output-to-screen switch behind vcos_TestOutputToDisplay,
// vcos_ForceOutputToDisplay and vcos_TurnOffOutputToDisplay (null: a flag
// of this layer's own).
void vcos_SetOutputToDisplayHooks(int (*test)(), void (*force)(), void (*turnOff)());

[[noreturn]] void vcos_exit(int status);
int vcos_TestOutputToDisplay();
void vcos_ForceOutputToDisplay();
void vcos_TurnOffOutputToDisplay();
int vcos_getScreenWidth();
void vcos_resetWindow(CVornCmdCLI* cli);

int vcos_IsQATesting();
int vcos_IsAllowedForLab();
int getQATestingMode();
void setQATestingModeTrue();
void setQATestingModeFalse();
int getAllowedForLab();
void setAllowedForLabTrue();
void setAllowedForLabFalse();

// Password callback handed to the library at open: asks nothing, returns
// status 6 (general failure).
unsigned vcos_LoginCallback(char* user, char* password, void* context);

// Longest adapter name vcos_GetAdapterName writes (out needs one more byte).
const int VCOS_ADAPTER_NAME_MAX = 17;
void vcos_GetAdapterName(char* out, const wchar_t* name, void* unused);

void* SwitchToEnglish();
void SwitchToOldLanguage(void* previous);

#endif
