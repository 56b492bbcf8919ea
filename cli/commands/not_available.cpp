/*
 * Prints a fixed notice that the command is not available yet and returns 0.
 */
#include "commands/not_available.h"

#include "framework/cli_object.h"

int VcCommandNotAvailable(CVornCmdCLI* cli, CParamValueArray&) {
    cli->DisplayOutputF("This command is not available yet.\n");
    return 0;
}
