// State the command handlers share between commands.
#ifndef CLI_FRAMEWORK_COMMON_INFO_H
#define CLI_FRAMEWORK_COMMON_INFO_H

#include "framework/handler_support_lib.h"
#include "framework/param_values.h"

struct CVCCommonCommandInfo {
    unsigned adapterHandle = 0;  // 0: no adapter open
    VC_ADAPTER_FACTS generalInfo;  // of the open adapter, read at open
    int allowOpenCloseExit = 1;
    CParamScsiDevice lastDevice;
    CParamScsiDevice defaultDevice{0, 0, 0};
};

#endif
