// The output log and task commands.
#include "commands/option_cmds.h"
#include "commands/task_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {

// The start command's only switch; logfile end has no switch table.
const SVornCmdSwitchEntry SwitchArrayForLogfileStart[] = {
    {"/append", "boolean", 0xff00, 782},
};
const CVornCmdSwitchTable SwitchTableForLogfileStart(SwitchArrayForLogfileStart);

// Start takes one string argument plus /append, and end takes no argument; both rows use mask 0x0,
// like the logfile group in the standard root.
const SVornCmdCommandEntry CommandArrayForLogfile[] = {
    VcCommand("end", "", 783, DoLogfileEnd, 0x0),
    VcCommand("start", "!string", 784, DoLogfileStart, 0x0, &SwitchTableForLogfileStart),
};

// Each of the four task commands has its own table with the same two switches. Only the help
// numbers differ (785 to 792), so each command shows its own help for /all and /cluster_partner.
const SVornCmdSwitchEntry SwitchArrayForTaskList[] = {
    {"/all", "boolean", 0xff00, 785},
    {"/cluster_partner", "integer", 0x4ff09, 786, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForTaskList(SwitchArrayForTaskList);

// /cluster_partner reads its integer as VC_FIELD_ANY, while the command row reads its task id as
// VC_FIELD_W32.
const SVornCmdSwitchEntry SwitchArrayForTaskResume[] = {
    {"/all", "boolean", 0xff00, 787},
    {"/cluster_partner", "integer", 0x4ff09, 788, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForTaskResume(SwitchArrayForTaskResume);

const SVornCmdSwitchEntry SwitchArrayForTaskStop[] = {
    {"/all", "boolean", 0xff00, 789},
    {"/cluster_partner", "integer", 0x4ff09, 790, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForTaskStop(SwitchArrayForTaskStop);

const SVornCmdSwitchEntry SwitchArrayForTaskSuspend[] = {
    {"/all", "boolean", 0xff00, 791},
    {"/cluster_partner", "integer", 0x4ff09, 792, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForTaskSuspend(SwitchArrayForTaskSuspend);

// A task id is a 32-bit word: the task list prints it unsigned, the
// progress line ("Task:%4d") signed; either form names the task.
const SVornCmdCommandEntry CommandArrayForTask[] = {
    VcCommand("list", "?integer", 793, DoTaskList, 0x0, &SwitchTableForTaskList, VC_FIELD_W32),
    VcCommand("resume", "?integer", 794, DoTaskResume, 0x0, &SwitchTableForTaskResume, VC_FIELD_W32),
    VcCommand("stop", "?integer", 795, DoTaskStop, 0x0, &SwitchTableForTaskStop, VC_FIELD_W32),
    VcCommand("suspend", "?integer", 796, DoTaskSuspend, 0x0, &SwitchTableForTaskSuspend, VC_FIELD_W32),
};
}  // namespace

// The standard root reaches these two tables under the words logfile and task.
const CVornCmdCommandTable CommandTableForLogfile(CommandArrayForLogfile);
const CVornCmdCommandTable CommandTableForTask(CommandArrayForTask);
