// container reconfigure, container extend file_system and container format:
// commands that change a container's shape or the host file system on it.
#ifndef CLI_COMMANDS_CONTAINER_RECONFIG_H
#define CLI_COMMANDS_CONTAINER_RECONFIG_H

#include "framework/param_values.h"
#include "fsa_types.h"
#include "fsa_container.h"

class CVornCmdCLI;

FSA_NODISCARD int DoContainerReconfigure(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerExtendFileSystem(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerFormat(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerExtendVolume(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerExtendMvolume(CVornCmdCLI* cli, CParamValueArray& params);

// Marks the host file system on the container to grow at the next restart:
// 1, or 0 after the failure is reported.
FSA_NODISCARD int ExtendAnyFileSystem(CVornCmdCLI* cli, const tag_FSA_CONTAINER* container);

// The pause before a reconfiguration is waited for (2000 ms); tests may
// shorten it.
void VcSetReconfigureWaitPauseForTest(unsigned ms);

#endif
