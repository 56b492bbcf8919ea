// The handler every command row is bound to until its command is written.
#ifndef CLI_COMMANDS_NOT_AVAILABLE_H
#define CLI_COMMANDS_NOT_AVAILABLE_H

#include "framework/param_values.h"

class CVornCmdCLI;

// Says plainly that the command is not available yet; returns 0.
int VcCommandNotAvailable(CVornCmdCLI* cli, CParamValueArray& params);

#endif
