// The diagnostic commands: history, dumps, boot parameters, container
// loading, battery, soft errors and interrupt moderation.
#include "commands/diagnostic_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {

// battery_replace carries 0xcff09 on /cluster_partner, the same value as battery_recondition among
// the controller commands. Every other /cluster_partner row in this file carries 0x4ff09.
const SVornCmdSwitchEntry SwitchArrayForDiagnosticBattery_replace[] = {
    {"/cluster_partner", "integer", 0xcff09, 1087, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticBattery_replace(SwitchArrayForDiagnosticBattery_replace);

const SVornCmdSwitchEntry SwitchArrayForDiagnosticClearBoot_parameters[] = {
    {"/cluster_partner", "integer", 0x4ff09, 713, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticClearBoot_parameters(SwitchArrayForDiagnosticClearBoot_parameters);

// The clear group holds one command, spelled boot_parameters in the plural. The set and show
// groups below spell it boot_parameter.
const SVornCmdCommandEntry CommandArrayForDiagnosticClear[] = {
    VcCommand("boot_parameters", "", 712, DoDiagnosticClearBoot_parameters, 0x0, &SwitchTableForDiagnosticClearBoot_parameters),
};
const CVornCmdCommandTable CommandTableForDiagnosticClear(CommandArrayForDiagnosticClear);

const SVornCmdSwitchEntry SwitchArrayForDiagnosticDumpStructures[] = {
    {"/cluster_partner", "integer", 0x4ff09, 724, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticDumpStructures(SwitchArrayForDiagnosticDumpStructures);

const SVornCmdSwitchEntry SwitchArrayForDiagnosticDumpText[] = {
    {"/cluster_partner", "integer", 0x4ff09, 726, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticDumpText(SwitchArrayForDiagnosticDumpText);

// structures requires a "!string" argument and text takes none. Each row still points at its own
// one-row switch table, and the two tables differ only in number (724 and 726).
const SVornCmdCommandEntry CommandArrayForDiagnosticDump[] = {
    VcCommand("structures", "!string", 723, DoDiagnosticDumpStructures, 0x0, &SwitchTableForDiagnosticDumpStructures),
    VcCommand("text", "", 725, DoDiagnosticDumpText, 0x0, &SwitchTableForDiagnosticDumpText),
};
const CVornCmdCommandTable CommandTableForDiagnosticDump(CommandArrayForDiagnosticDump);

const SVornCmdSwitchEntry SwitchArrayForDiagnosticLoad_containers[] = {
    {"/cluster_partner", "integer", 0x4ff09, 750, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticLoad_containers(SwitchArrayForDiagnosticLoad_containers);

// ---- diagnostic moderation ------------------------------------------------------------------
const SVornCmdCommandEntry CommandArrayForConfigModerationShow[] = {
    VcCommand("Timer", "", 1164, DoConfigModerationShowDefTimer, 0x0),
    VcCommand("Count", "", 1165, DoConfigModerationShowDefCount, 0x0),
};
// Timer and Count are capitalised, unlike every other typed word in this file. Their handler names
// carry a Config prefix even though the table hangs under the diagnostic moderation group.
const CVornCmdCommandTable CommandTableForConfigModerationShow(CommandArrayForConfigModerationShow);

// Both set rows pass nullptr for the switch table so that VC_FIELD_S32 can fill the trailing
// position. Each row takes a single "!integer".
const SVornCmdCommandEntry CommandArrayForConfigModerationSet[] = {
    VcCommand("Timer", "!integer", 1162, DoConfigModerationSetDefTimer, 0x0, nullptr, VC_FIELD_S32),
    VcCommand("Count", "!integer", 1163, DoConfigModerationSetDefCount, 0x0, nullptr, VC_FIELD_S32),
};
const CVornCmdCommandTable CommandTableForConfigModerationSet(CommandArrayForConfigModerationSet);

// This table holds show and set as nested groups. It is reached only through the moderation row of
// the diagnostic array.
const SVornCmdCommandEntry CommandArrayForConfigModeration[] = {
    VcGroup("show", 1161, 0x0, &CommandTableForConfigModerationShow),
    VcGroup("set", 1160, 0x0, &CommandTableForConfigModerationSet),
};
const CVornCmdCommandTable CommandTableForConfigModeration(CommandArrayForConfigModeration);

// ---- diagnostic set, show -----------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForDiagnosticSetBoot_parameter[] = {
    {"/cluster_partner", "integer", 0x4ff09, 728, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticSetBoot_parameter(SwitchArrayForDiagnosticSetBoot_parameter);

// boot_parameter takes two arguments, a string followed by an integer. After its switch table it
// passes VC_FIELD_W32, where the moderation set rows pass VC_FIELD_S32.
const SVornCmdCommandEntry CommandArrayForDiagnosticSet[] = {
    VcCommand("boot_parameter", "!string !integer", 727, DoDiagnosticSetBoot_parameter, 0x0, &SwitchTableForDiagnosticSetBoot_parameter, VC_FIELD_W32),
};
const CVornCmdCommandTable CommandTableForDiagnosticSet(CommandArrayForDiagnosticSet);

const SVornCmdSwitchEntry SwitchArrayForDiagnosticShowBoot_parameter[] = {
    {"/cluster_partner", "integer", 0x4ff09, 740, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticShowBoot_parameter(SwitchArrayForDiagnosticShowBoot_parameter);

// /old and /current are both booleans carrying 0xff00. Here /cluster_partner comes third, while in
// the other arrays of this file it stands alone.
const SVornCmdSwitchEntry SwitchArrayForDiagnosticShowHistory[] = {
    {"/old", "boolean", 0xff00, 736},
    {"/current", "boolean", 0xff00, 737},
    {"/cluster_partner", "integer", 0x4ff09, 738, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticShowHistory(SwitchArrayForDiagnosticShowHistory);

const SVornCmdCommandEntry CommandArrayForDiagnosticShow[] = {
    VcCommand("boot_parameter", "!string", 739, DoDiagnosticShowBoot_parameter, 0x0, &SwitchTableForDiagnosticShowBoot_parameter),
    VcCommand("history", "", 745, DoDiagnosticShowHistory, 0x0, &SwitchTableForDiagnosticShowHistory),
};
const CVornCmdCommandTable CommandTableForDiagnosticShow(CommandArrayForDiagnosticShow);

// ---- diagnostic soft_error -------------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForDiagnosticSoftErrorShow[] = {
    {"/disks", "boolean", 0x100609, 758},
};
const CVornCmdSwitchTable SwitchTableForDiagnosticSoftErrorShow(SwitchArrayForDiagnosticSoftErrorShow);

// The soft_error group row, all four commands under it and the /disks switch all carry 0x100609.
// Only show points at a switch table.
const SVornCmdCommandEntry CommandArrayForDiagnosticSoftError[] = {
    VcCommand("set", "", 754, DoDiagnosticSoftErrorSet, 0x100609),
    VcCommand("clear", "", 755, DoDiagnosticSoftErrorClear, 0x100609),
    VcCommand("disable", "", 756, DoDiagnosticSoftErrorDisable, 0x100609),
    VcCommand("show", "", 757, DoDiagnosticSoftErrorShow, 0x100609, &SwitchTableForDiagnosticSoftErrorShow),
};
const CVornCmdCommandTable CommandTableForDiagnosticSoftError(CommandArrayForDiagnosticSoftError);

// ---- the diagnostic group ---------------------------------------------------------------------------
const SVornCmdCommandEntry CommandArrayForDiagnostic[] = {
    VcCommand("battery_replace", "", 1086, DoDiagnosticBattery_replace, 0x800ff, &SwitchTableForDiagnosticBattery_replace),
    VcGroup("clear", 746, 0x0, &CommandTableForDiagnosticClear),
    VcGroup("dump", 748, 0x0, &CommandTableForDiagnosticDump),
    VcCommand("load_containers", "", 749, DoDiagnosticLoad_containers, 0x0, &SwitchTableForDiagnosticLoad_containers),
    VcGroup("moderation", 1166, 0x0, &CommandTableForConfigModeration),
    VcGroup("set", 751, 0x0, &CommandTableForDiagnosticSet),
    VcGroup("show", 752, 0x0, &CommandTableForDiagnosticShow),
    VcGroup("soft_error", 753, 0x100609, &CommandTableForDiagnosticSoftError),
};
}  // namespace

// The diagnostic root holds eight rows. Six are groups and two are commands: battery_replace and
// load_containers. The moderation row points at CommandTableForConfigModeration rather than at a
// table with a Diagnostic name.
const CVornCmdCommandTable CommandTableForDiagnostic(CommandArrayForDiagnostic);
