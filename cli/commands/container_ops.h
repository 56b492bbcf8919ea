// The commands that change one existing container: delete, move, add_level,
// offline, lock, unlock, readonly, readwrite, clear, promote, scrub, split,
// unmirror, set io_delay, set label and the snapshot commands.
#ifndef CLI_COMMANDS_CONTAINER_OPS_H
#define CLI_COMMANDS_CONTAINER_OPS_H

#include <string>

#include "framework/param_values.h"
#include "fsa_types.h"
#include "fsa_container.h"

class CVornCmdCLI;

FSA_NODISCARD int DoContainerDelete(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerMove(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerAdd_level(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerOffline(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerLock(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerUnlock(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerReadonly(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerReadwrite(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerZero(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerPromote(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerScrub(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerSplit(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerUnmirror(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerSetIo_delay(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerSetLabel(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerRemoveSnapshot(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerShowSnapshot(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerUpdateSnapshot(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerAssignDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerRemoveDrive_letter(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerRemoveFile_system(CVornCmdCLI* cli, CParamValueArray& params);

// The delete operation of the switches: 13 with /unconditional, 12 with
// /always, else 10.
FSA_CONTAINER_OPERATION VcDeleteOperation(bool always, bool unconditional);
// The block container show snapshot prints for a snapshot's information.
std::string VcFormatSnapshotInfo(unsigned container, const FSA_SNAPSHOT_INFO& info);

#endif
