// The hidden developer commands (added with the program option "ttbl"):
// clitest, parser self-tests and direct calls of single library entry
// points, and clutest, the disk-set calls of clustered adapters.
#ifndef CLI_COMMANDS_TEST_CMDS_H
#define CLI_COMMANDS_TEST_CMDS_H

#include <string>

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

// The lines clitest event prints for one polled event record (328 bytes:
// kind, a zero word, the details or the task information).
std::string VcFormatTestEvent(const unsigned char* record);

FSA_NODISCARD int DoCmdtestAll(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoCmdtestRptbool(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoCmdtestDefaults(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTestPartitionList(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTestContainerCreate(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTestListContainers(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTestGetEvent(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTestFailDevice(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoTestFlushCache(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestOpenAdapterByDS(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestSendHostId(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestExpose(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestListContainer(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestKeepAlive(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestArbitrate(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestRelease(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestAifDSStartEvent(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoClutestAifDSFinishEvent(CVornCmdCLI* cli, CParamValueArray& params);

#endif
