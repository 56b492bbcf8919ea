// open, close and exit: bind the command line to one adapter and let go of
// it again.
#ifndef CLI_COMMANDS_ADAPTER_CMDS_H
#define CLI_COMMANDS_ADAPTER_CMDS_H

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoOpen(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClose(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoExit(CVornCmdCLI* cli, CParamValueArray& params);

#endif
