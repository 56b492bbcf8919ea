// The diagnostic commands: the controller's history buffer and text dumps,
// the container structures dump, loading containers in maintenance mode,
// boot-time parameters, the file-system NVRAM cache and the battery, the
// soft-error flag, interrupt moderation, restoring a RAID-5 with dead
// members, and the engineering switches (panic on break, break, FIB
// time-outs).
#ifndef CLI_COMMANDS_DIAGNOSTIC_CMDS_H
#define CLI_COMMANDS_DIAGNOSTIC_CMDS_H

#include <cstdint>
#include <string>

#include "framework/param_values.h"
#include "fsa_types.h"

class CVornCmdCLI;

FSA_NODISCARD int DoDiagnosticShowHistory(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticDumpText(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticDumpStructures(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticLoad_containers(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticShowBoot_parameter(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticSetBoot_parameter(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticClearBoot_parameters(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticShowFs_nvram_cache(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticClearFs_nvram_cache(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoControllerBattery_recondition(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticBattery_replace(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticSoftErrorSet(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticSoftErrorClear(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticSoftErrorDisable(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticSoftErrorShow(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticPanicOnBreak(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticBreak(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDiagnosticFibTimeout(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigModerationSetDefTimer(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigModerationSetDefCount(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigModerationShowDefTimer(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoConfigModerationShowDefCount(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoContainerRestoreRaid5(CVornCmdCLI* cli, CParamValueArray& params);

// The output callback of the library's text dumps: each piece as it comes.
void DiagDumpOutputCallback(const char* text, void* cli);
// The per-disk lines of diagnostic soft_error show /disks.
void DiagSoftErrorCallback(int bus, int target, int lun, int flag, int supported, void* cli);

// What config DiagnosticShowFs_nvram_cache prints for an NVRAM status
// (state, battery, total size in bytes).
std::string VcFormatNvramInfo(uint32_t state, uint32_t battery, uint32_t totalBytes);

#endif
