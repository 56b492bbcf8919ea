// Platform hooks of the command line and its program-wide mode flags. The
// framework and the handlers reach the terminal and the process only
// through these one-line hooks, which rest on the terminal's vcux_ front.
#ifndef CLI_FRAMEWORK_VCOS_H
#define CLI_FRAMEWORK_VCOS_H

#include <cwchar>

class CVornCmdCLI;

extern int clusterForAll;
extern int bQATestMode;
extern int bAllowedForLab;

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
