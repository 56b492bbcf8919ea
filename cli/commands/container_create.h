// container create: volume, mvolume, stripe, raid5, mstripe, snapshot,
// mirror and mmirror, each a handler that resolves its parameters, calls one library
// creation entry point and reports its status; and the wait for the tasks
// of a container (or of each of its member containers) after /wait.
#ifndef CLI_COMMANDS_CONTAINER_CREATE_H
#define CLI_COMMANDS_CONTAINER_CREATE_H

#include "framework/param_values.h"
#include "fsa_types.h"
#include "fsa_container.h"

class CVornCmdCLI;

FSA_NODISCARD int DoContainerCreateVolume(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerCreateMvolume(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerCreateStripe(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerCreateRaid5(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerCreateMstripe(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerCreateMirror(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerCreateMmirror(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerCreateSnapshot(CVornCmdCLI* cli, CParamValueArray& params);

// Waits for the tasks of the container (a container of partitions) or of
// each of its members; returns FsaCheckStatus of its container query.
FSA_NODISCARD int WaitforMultiContainer(CVornCmdCLI* cli, tag_FSA_CONTAINER* container);

#endif
