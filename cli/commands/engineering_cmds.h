// The engineering commands under "config" (added with the program option
// "lqd"): raw container-command exchanges with the controller (task
// counters, cache statistics, marking a member dead), controller memory
// dumps, profiling, the serial number and SMART settings.
#ifndef CLI_COMMANDS_ENGINEERING_CMDS_H
#define CLI_COMMANDS_ENGINEERING_CMDS_H

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

// Sends one container command of class 2 with the given code and argument
// words to the open controller and collects its reply, fetching a chunked
// reply piece by piece (never more than outSize bytes are stored into out).
// Null word pointers send 0 and receive nothing. Returns 1, or 37 (FIB
// refused), 38 (reply for another code) or 110 (sizes over one packet);
// with throwStatus nonzero those failures are thrown instead.
FSA_NODISCARD FSA_STATUS DKI_CT_SendReceiveFIB(CVornCmdCLI* cli, unsigned code, unsigned* word1, unsigned* word2,
                                 unsigned* word3, const void* in, unsigned inSize, void* out, unsigned outSize,
                                 int throwStatus);

// The names of the twelve task counters of code 70, in reply order.
const char* VcTaskCounterName(unsigned index);

FSA_NODISCARD int DoConfigDiskAdmin(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigDumpMemory(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigProfileStart(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigProfileStop(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigProfileTerminate(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigSetSerialNumber(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigResetSerialNumber(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigSetDead(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigShowCache(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigDiskSetSmart(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigTaskCount(CVornCmdCLI* cli, CParamValueArray& params);

#endif
