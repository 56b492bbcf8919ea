// Container commands of the host's drive letters and file system: assign and
// remove a drive letter, remove the file system of a container.
#ifndef CLI_COMMANDS_REMAINING_CMDS_H
#define CLI_COMMANDS_REMAINING_CMDS_H

#include "framework/param_values.h"

class CVornCmdCLI;

int DoContainerAssignDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRemoveDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRemoveFile_system(CVornCmdCLI* cli, CParamValueArray& params);

// The first free drive letter from D to Z of a 26-entry usage table; 0 when
// every one is in use.
char VcFirstFreeDriveLetter(const int usage[26]);

#endif
