// task list, task stop, task suspend, task resume: the long-running tasks of
// the open controller (or of each controller of a cluster).
//
// task list collects each controller's tasks with their details into plain
// records, then formats them with the pure functions below.
#ifndef CLI_COMMANDS_TASK_CMDS_H
#define CLI_COMMANDS_TASK_CMDS_H

#include <string>

#include "framework/handler_support_lib.h"
#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoTaskList(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTaskStop(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTaskResume(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTaskSuspend(CVornCmdCLI* cli, CParamValueArray& params);

// The seven-character function word of a task (empty for codes without one).
const char* VcTaskFunctionWord(unsigned function);
// The three-character state word.
const char* VcTaskStateWord(unsigned state);
// The heading of one controller's listing (controller -1: the only one).
std::string VcFormatTaskHeading(int controller);
// "No tasks" line of one controller (controller -1: the only one).
std::string VcFormatNoTasks(int controller);
// One task's row from its details.
std::string VcFormatTaskRow(const VC_TASK& details);

#endif
