// The hidden developer commands (added with the program option "ttbl"):
// clitest, parser self-tests and direct calls of single library entry
// points, and clutest, the disk-set calls of clustered adapters.
#ifndef CLI_COMMANDS_TEST_CMDS_H
#define CLI_COMMANDS_TEST_CMDS_H

#include <string>

#include "framework/param_values.h"

class CVornCmdCLI;

// The lines clitest event prints for one polled event record (328 bytes:
// kind, a zero word, the details or the task information).
std::string VcFormatTestEvent(const unsigned char* record);

int DoCmdtestAll(CVornCmdCLI* cli, CParamValueArray& params);
int DoCmdtestRptbool(CVornCmdCLI* cli, CParamValueArray& params);
int DoCmdtestDefaults(CVornCmdCLI* cli, CParamValueArray& params);
int DoTestPartitionList(CVornCmdCLI* cli, CParamValueArray& params);
int DoTestContainerCreate(CVornCmdCLI* cli, CParamValueArray& params);
int DoTestListContainers(CVornCmdCLI* cli, CParamValueArray& params);
int DoTestGetEvent(CVornCmdCLI* cli, CParamValueArray& params);
int DoTestFailDevice(CVornCmdCLI* cli, CParamValueArray& params);
int DoTestFlushCache(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestOpenAdapterByDS(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestSendHostId(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestExpose(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestListContainer(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestKeepAlive(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestArbitrate(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestRelease(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestAifDSStartEvent(CVornCmdCLI* cli, CParamValueArray& params);
int DoClutestAifDSFinishEvent(CVornCmdCLI* cli, CParamValueArray& params);

#endif
