// The output log and the terminal and history settings: logfile start,
// logfile end, toggle_more, history_size, reset_window.
#ifndef CLI_COMMANDS_OPTION_CMDS_H
#define CLI_COMMANDS_OPTION_CMDS_H

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoLogfileStart(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoLogfileEnd(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoToggleMore(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoHistorySize(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoResetWindow(CVornCmdCLI* cli, CParamValueArray& params);

#endif
