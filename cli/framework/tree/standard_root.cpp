// The standard root: the top words of the commands that work on an open
// adapter, and the registration of all roots.
#include "framework/cli_object.h"
#include "framework/tree/tree_rows.h"

namespace {
const SVornCmdCommandEntry CommandArrayForStd[] = {
    VcGroup("container", 993, 0x0, &CommandTableForContainer),
    VcGroup("controller", 994, 0x0, &CommandTableForController),
    VcGroup("diagnostic", 995, 0x0, &CommandTableForDiagnostic),
    VcGroup("disk", 996, 0x0, &CommandTableForDisk),
    VcGroup("enclosure", 997, 0x0, &CommandTableForEnclosure),
    VcGroup("mail", 998, 0x309, &CommandTableForMail),
    VcGroup("logfile", 999, 0x0, &CommandTableForLogfile),
    VcGroup("task", 1000, 0x0, &CommandTableForTask),
    VcGroup("disk_set", 996, 0x309, &CommandTableForDisk_set),
};
}  // namespace

const CVornCmdCommandTable CommandTableForStd(CommandArrayForStd);

void VcAddRootTables(CVornCmdCLI* cli, int withEngineering, int withTest) {
    cli->AddTablePointer(&CommandTableForNonAdpt);
    if (withEngineering) cli->AddTablePointer(&CommandTableForDki);
    cli->AddTablePointer(&CommandTableForStd);
    if (withTest) cli->AddTablePointer(&CommandTableForTest);
}
