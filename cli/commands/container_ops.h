// The commands that change one existing container: delete, move, add_level,
// offline, lock, unlock, readonly, readwrite, clear, promote, scrub, split,
// unmirror, set io_delay, set label and the snapshot commands.
#ifndef CLI_COMMANDS_CONTAINER_OPS_H
#define CLI_COMMANDS_CONTAINER_OPS_H

#include <string>

#include "framework/param_values.h"
#include "fsa_container.h"

class CVornCmdCLI;

int DoContainerDelete(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerMove(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerAdd_level(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerOffline(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerLock(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerUnlock(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerReadonly(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerReadwrite(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerZero(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerPromote(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerScrub(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerSplit(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerUnmirror(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerSetIo_delay(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerSetLabel(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRemoveSnapshot(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerShowSnapshot(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerUpdateSnapshot(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerAssignDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRemoveDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRemoveFile_system(CVornCmdCLI* cli, CParamValueArray& params);

// The delete operation of the switches: 13 with /unconditional, 12 with
// /always, else 10.
FSA_CONTAINER_OPERATION VcDeleteOperation(bool always, bool unconditional);
// The block container show snapshot prints for a snapshot's information.
std::string VcFormatSnapshotInfo(unsigned container, const FSA_SNAPSHOT_INFO& info);

#endif
