// Container commands of the host's drive letters and file system: assign and
// remove a drive letter, remove the file system of a container.
#ifndef CLI_COMMANDS_REMAINING_CMDS_H
#define CLI_COMMANDS_REMAINING_CMDS_H

#include "framework/param_values.h"
#include "fsa_container.h"

class CVornCmdCLI;

int DoContainerAssignDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRemoveDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRemoveFile_system(CVornCmdCLI* cli, CParamValueArray& params);

int DoContainerExtendFileSystem(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerExtendVolume(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerExtendMvolume(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerFormat(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerReconfigure(CVornCmdCLI* cli, CParamValueArray& params);

// Marks the host file system on a container to grow at the next restart: 1
// after the two reboot lines, else 0 after the error.
int ExtendAnyFileSystem(CVornCmdCLI* cli, const tag_FSA_CONTAINER* container);

// The file-system word of container format: 2 NTFS, 3 FAT, 8 FAT32, 0 for
// any other word (the case must be all lower or all upper).
unsigned VcFormatFileSystemType(const char* word);
// The letter of container format's drive parameter ("E" or "E:"), 0 when
// the parameter is not a drive letter.
char VcFormatDriveLetter(const char* text);

// The first free drive letter from D to Z of a 26-entry usage table; 0 when
// every one is in use.
char VcFirstFreeDriveLetter(const int usage[26]);

#endif
