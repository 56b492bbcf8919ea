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

class CVornCmdCLI;

int DoDiagnosticShowHistory(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticDumpText(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticDumpStructures(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticLoad_containers(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticShowBoot_parameter(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticSetBoot_parameter(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticClearBoot_parameters(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticShowFs_nvram_cache(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticClearFs_nvram_cache(CVornCmdCLI* cli, CParamValueArray& params);
int DoControllerBattery_recondition(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticBattery_replace(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticSoftErrorSet(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticSoftErrorClear(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticSoftErrorDisable(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticSoftErrorShow(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticPanicOnBreak(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticBreak(CVornCmdCLI* cli, CParamValueArray& params);
int DoDiagnosticFibTimeout(CVornCmdCLI* cli, CParamValueArray& params);
int DoConfigModerationSetDefTimer(CVornCmdCLI* cli, CParamValueArray& params);
int DoConfigModerationSetDefCount(CVornCmdCLI* cli, CParamValueArray& params);
int DoConfigModerationShowDefTimer(CVornCmdCLI* cli, CParamValueArray& params);
int DoConfigModerationShowDefCount(CVornCmdCLI* cli, CParamValueArray& params);
int DoContainerRestoreRaid5(CVornCmdCLI* cli, CParamValueArray& params);

// The output callback of the library's text dumps: each piece as it comes.
void DiagDumpOutputCallback(const char* text, void* cli);
// The per-disk lines of diagnostic soft_error show /disks.
void DiagSoftErrorCallback(int bus, int target, int lun, int flag, int supported, void* cli);

// What config DiagnosticShowFs_nvram_cache prints for an NVRAM status
// (state, battery, total size in bytes).
std::string VcFormatNvramInfo(uint32_t state, uint32_t battery, uint32_t totalBytes);

#endif
