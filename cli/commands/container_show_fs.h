// container show file_system: the file system on each container as the host
// sees it. The row carries a context bit the command context never has, so
// the command is never offered; the handler and its layout stay whole.
#ifndef CLI_COMMANDS_CONTAINER_SHOW_FS_H
#define CLI_COMMANDS_CONTAINER_SHOW_FS_H

#include <string>

#include "framework/param_values.h"
#include "fsa_types.h"
#include "fsa_file_system.h"

class CVornCmdCLI;

FSA_NODISCARD int DoContainerShowFile_system(CVornCmdCLI* cli, CParamValueArray& params);

// The three heading lines and one container's row.
std::string VcFormatFileSystemHeading();
std::string VcFormatFileSystemRow(const FSA_FILE_SYSTEM_PARAMETERS& parameters, const FSA_FILE_SYSTEM_INFO& info);

#endif
