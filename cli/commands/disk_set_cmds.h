// disk_set list, create, add, remove, delete, takeownership,
// releaseownership, forceownership, changelabel, changesparepool, attach,
// detach and OSmanaged: the disk sets of clustered controllers.
//
// disk_set list formats each disk set with the pure functions below.
#ifndef CLI_COMMANDS_DISK_SET_CMDS_H
#define CLI_COMMANDS_DISK_SET_CMDS_H

#include <string>

#include "framework/param_values.h"
#include "fsa_types.h"
#include "fsa_disksets.h"

class CVornCmdCLI;

FSA_NODISCARD int DoDisk_setList(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setCreate(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setAdd(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setRemove(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setDelete(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setTakeOwnership(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setReleaseOwnership(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setForceOwnership(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setChangeLabel(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setChangeSparePool(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setOnline(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setOffline(CVornCmdCLI* cli, CParamValueArray& params);
FSA_NODISCARD int DoDisk_setOsManaged(CVornCmdCLI* cli, CParamValueArray& params);

// The heading of disk_set list (with /full: the Created column).
std::string VcFormatDiskSetHeading(bool full);
// The two lines of one disk set; owner is the owner's name.
std::string VcFormatDiskSetLines(const FSA_DISK_SET_INFO& info, const std::string& owner, bool full);

#endif
