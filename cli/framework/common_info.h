// State the command handlers share between commands.
#ifndef CLI_FRAMEWORK_COMMON_INFO_H
#define CLI_FRAMEWORK_COMMON_INFO_H

#include "framework/param_values.h"

struct CVCCommonCommandInfo {
    unsigned adapterHandle = 0;  // 0: no adapter open
    int allowOpenCloseExit = 1;
    CParamScsiDevice lastDevice;
    CParamScsiDevice defaultDevice;
};

#endif
