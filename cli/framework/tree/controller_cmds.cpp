// The controller commands: listing, details, bus resets, I/O pause and
// resume, failover and verify settings, benchmark, firmware.
#include "commands/diagnostic_cmds.h"
#include "commands/failover_cache_cmds.h"
#include "commands/controller_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {

const SVornCmdSwitchEntry SwitchArrayForControllerBattery_recondition[] = {
    {"/cluster_partner", "integer", 0xcff09, 1085, VC_FIELD_ANY},
};
// Each switch array is wrapped in a table object defined before the command array that takes its
// address. Within one translation unit, namespace-scope objects are initialised in the order they
// are defined, so this table is ready no later than the command table that points to it.
const CVornCmdSwitchTable SwitchTableForControllerBattery_recondition(SwitchArrayForControllerBattery_recondition);

// list has a single /domain switch of type "string". Every other switch row in this file is
// "integer" or "boolean", and this row also has no trailing VC_FIELD_ANY.
const SVornCmdSwitchEntry SwitchArrayForControllerList[] = {
    {"/domain", "string", 0xff09, 596},
};
const CVornCmdSwitchTable SwitchTableForControllerList(SwitchArrayForControllerList);

// Shared by both reset_scsi_bus rows and reset_scsi_channel.
const SVornCmdSwitchEntry SwitchArrayForControllerReset_scsi_bus[] = {
    {"/cluster_partner", "integer", 0x4ff09, 608, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForControllerReset_scsi_bus(SwitchArrayForControllerReset_scsi_bus);

// ---- controller set ------------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForControllerSetAutomatic_failover[] = {
    {"/cluster_partner", "integer", 0x4ff09, 1071, VC_FIELD_ANY},
    {"/failover_enabled", "boolean", 0x600, 1069},
    {"/failover_enabled", "boolean", 0x100, 1070},
};
// /failover_enabled appears twice in this array. The two rows have different hex values (0x600 and
// 0x100) and different numbers (1069 and 1070), and they are kept in this order. An edit to that
// switch name has to take both rows into account.
const CVornCmdSwitchTable SwitchTableForControllerSetAutomatic_failover(SwitchArrayForControllerSetAutomatic_failover);

const SVornCmdSwitchEntry SwitchArrayForControllerSetContainer_verify[] = {
    {"/cluster_partner", "integer", 0x40609, 1079, VC_FIELD_ANY},
    {"/verify_enabled", "boolean", 0x600, 1080},
};
// The /cluster_partner row here carries 0x40609, while the container_verify command row carries
// 0x600. The show side repeats the same pairing.
const CVornCmdSwitchTable SwitchTableForControllerSetContainer_verify(SwitchArrayForControllerSetContainer_verify);

const SVornCmdSwitchEntry SwitchArrayForControllerSetBenchmark[] = {
    {"/enabled", "boolean", 0x100608, 1073},
};
// The /enabled switch, the set benchmark row and the show benchmark row all carry 0x100608. If
// that value is changed in one place, the other two no longer match it.
const CVornCmdSwitchTable SwitchTableForControllerSetBenchmark(SwitchArrayForControllerSetBenchmark);

// Each VcCommand row gives the typed word, an argument pattern (empty here, so no argument), a
// number, the handler, a hex value and an optional switch-table address. The container_verify
// handlers drop the underscore that the typed word has.
const SVornCmdCommandEntry CommandArrayForControllerSet[] = {
    VcCommand("automatic_failover", "", 1068, DoControllerSetAutomatic_failover, 0x0, &SwitchTableForControllerSetAutomatic_failover),
    VcCommand("container_verify", "", 1081, DoControllerSetContainerVerify, 0x600, &SwitchTableForControllerSetContainer_verify),
    VcCommand("benchmark", "", 1072, DoControllerSetBenchmark, 0x100608, &SwitchTableForControllerSetBenchmark),
};
const CVornCmdCommandTable CommandTableForControllerSet(CommandArrayForControllerSet);

// ---- controller show ----------------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForControllerShowAutomatic_failover[] = {
    {"/cluster_partner", "integer", 0x4ff09, 1076, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForControllerShowAutomatic_failover(SwitchArrayForControllerShowAutomatic_failover);

const SVornCmdSwitchEntry SwitchArrayForControllerShowContainer_verify[] = {
    {"/cluster_partner", "integer", 0x40609, 1078, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForControllerShowContainer_verify(SwitchArrayForControllerShowContainer_verify);

// channels, unconfigured_snapshots and benchmark take no switches, so their rows end at the hex
// value. unconfigured_snapshots carries 0x10609, the same value as free_snapshots in the
// controller array.
const SVornCmdCommandEntry CommandArrayForControllerShow[] = {
    VcCommand("automatic_failover", "", 1075, DoControllerShowAutomatic_failover, 0x0, &SwitchTableForControllerShowAutomatic_failover),
    VcCommand("channels", "", 1088, DoControllerShowChannels, 0x0),
    VcCommand("container_verify", "", 1077, DoControllerShowContainerVerify, 0x600, &SwitchTableForControllerShowContainer_verify),
    VcCommand("unconfigured_snapshots", "", 599, DoControllerShowUnconfigured_snapshots, 0x10609),
    VcCommand("benchmark", "", 1074, DoControllerShowBenchmark, 0x100608),
};
const CVornCmdCommandTable CommandTableForControllerShow(CommandArrayForControllerShow);

// ---- controller firmware ---------------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForControllerFirmwareSave[] = {
    {"/unconditional", "boolean", 0x500, 613},
};
// Only save takes /unconditional. The switch shares the 0x500 value that every firmware row and
// the firmware group row carry.
const CVornCmdSwitchTable SwitchTableForControllerFirmwareSave(SwitchArrayForControllerFirmwareSave);

// All three rows take one "!string" argument and differ only in word, number and handler. compare
// and update take no switches.
const SVornCmdCommandEntry CommandArrayForControllerFirmware[] = {
    VcCommand("update", "!string", 611, DoControllerFirmwareUpdate, 0x500),
    VcCommand("save", "!string", 612, DoControllerFirmwareSave, 0x500, &SwitchTableForControllerFirmwareSave),
    VcCommand("compare", "!string", 614, DoControllerFirmwareCompare, 0x500),
};
const CVornCmdCommandTable CommandTableForControllerFirmware(CommandArrayForControllerFirmware);

// ---- the controller group ----------------------------------------------------------------------------
const SVornCmdCommandEntry CommandArrayForController[] = {
    VcCommand("battery_recondition", "", 1084, DoControllerBattery_recondition, 0x800ff, &SwitchTableForControllerBattery_recondition),
    VcCommand("details", "", 597, DoControllerDetails, 0x0),
    VcCommand("free_snapshots", "", 598, DoControllerFree_snapshots, 0x10609),
    VcCommand("list", "?string", 600, DoControllerList, 0x0, &SwitchTableForControllerList),
    VcCommand("pause_io", "?integer", 601, DoControllerPause_io, 0xff0b),
    VcCommand("rescan", "", 603, DoControllerRescan, 0x0),
    VcCommand("reset_scsi_bus", "!integer", 605, DoControllerReset_scsi_bus, 0x500, &SwitchTableForControllerReset_scsi_bus),
    VcCommand("reset_scsi_bus", "!integer", 607, DoControllerReset_scsi_bus, 0x200, &SwitchTableForControllerReset_scsi_bus),
    VcCommand("reset_scsi_channel", "!integer", 606, DoControllerReset_scsi_bus, 0x200, &SwitchTableForControllerReset_scsi_bus),
    VcCommand("resume_io", "", 609, DoControllerResume_io, 0x0),
    VcGroup("set", 1066, 0x0, &CommandTableForControllerSet),
    VcGroup("show", 1067, 0x0, &CommandTableForControllerShow),
    VcGroup("firmware", 610, 0x500, &CommandTableForControllerFirmware),
};
}  // namespace

// This is the only table in the file placed outside the anonymous namespace. It roots the
// controller tree with thirteen rows, three of them groups (set, show, firmware) pointing at the
// tables above. reset_scsi_bus appears twice, with numbers 605 and 607 and hex 0x500 and 0x200.
// Both of those rows and reset_scsi_channel call DoControllerReset_scsi_bus through one shared
// switch table.
const CVornCmdCommandTable CommandTableForController(CommandArrayForController);
