// The disk commands: listing, verify, zero, initialise, blink, defaults,
// dead partitions, defects, partitions, SMART and space.
#include "commands/disk_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {
// /wait here carries 0x0. The other disk switches carry 0xff00, 0x5ff or 0xff0b.
const SVornCmdSwitchEntry SwitchArrayForDiskBlink[] = {
    {"/wait", "boolean", 0x0, 1083},
};
const CVornCmdSwitchTable SwitchTableForDiskBlink(SwitchArrayForDiskBlink);

const SVornCmdSwitchEntry SwitchArrayForDiskInitialize[] = {
    {"/always", "boolean", 0xff00, 768},
    {"/unconditional", "boolean", 0xff00, 769},
};
const CVornCmdSwitchTable SwitchTableForDiskInitialize(SwitchArrayForDiskInitialize);

const SVornCmdSwitchEntry SwitchArrayForDiskList[] = {
    {"/all", "boolean", 0xff00, 760},
    {"/full", "boolean", 0xff00, 761},
};
const CVornCmdSwitchTable SwitchTableForDiskList(SwitchArrayForDiskList);

// The remove group holds a single command, dead_partitions, whose pattern requires one
// scsi_device.
const SVornCmdCommandEntry CommandArrayForDiskRemove[] = {
    VcCommand("dead_partitions", "!scsi_device", 774, DoDiskRemoveDeadPartitions, 0x0),
};
const CVornCmdCommandTable CommandTableForDiskRemove(CommandArrayForDiskRemove);

// All seven switches carry 0x5ff, the value the set smart row also carries. /report_count is the
// only integer among them; the other six are boolean.
const SVornCmdSwitchEntry SwitchArrayForDiskSetSmart[] = {
    {"/all", "boolean", 0x5ff, 1052},
    {"/clear", "boolean", 0x5ff, 1053},
    {"/enable_exceptions", "boolean", 0x5ff, 1062},
    {"/logerr", "boolean", 0x5ff, 1054},
    {"/perf", "boolean", 0x5ff, 1056},
    {"/report_count", "integer", 0x5ff, 1057},
    {"/update", "boolean", 0x5ff, 1059},
};
const CVornCmdSwitchTable SwitchTableForDiskSetSmart(SwitchArrayForDiskSetSmart);

// The default pattern begins with "!" and the smart pattern with "?". default carries 0xff and
// takes no switches.
const SVornCmdCommandEntry CommandArrayForDiskSet[] = {
    VcCommand("default", "!scsi_device", 759, DoDiskSetDefault, 0xff),
    VcCommand("smart", "?scsi_device", 1061, DoDiskSetSmart, 0x5ff, &SwitchTableForDiskSetSmart),
};
const CVornCmdCommandTable CommandTableForDiskSet(CommandArrayForDiskSet);

const SVornCmdSwitchEntry SwitchArrayForDiskShowDefects[] = {
    {"/full", "boolean", 0xff00, 762},
};
const CVornCmdSwitchTable SwitchTableForDiskShowDefects(SwitchArrayForDiskShowDefects);

const SVornCmdSwitchEntry SwitchArrayForDiskShowSmart[] = {
    {"/all", "boolean", 0xff00, 1048},
    {"/full", "boolean", 0xff00, 1049},
    {"/view_changeable", "boolean", 0xff00, 1050},
};
const CVornCmdSwitchTable SwitchTableForDiskShowSmart(SwitchArrayForDiskShowSmart);

const SVornCmdSwitchEntry SwitchArrayForDiskShowSpace[] = {
    {"/all", "boolean", 0xff00, 763},
};
const CVornCmdSwitchTable SwitchTableForDiskShowSpace(SwitchArrayForDiskShowSpace);

// default and partition take no argument and no switch table. The other three rows each point at a
// switch table of their own.
const SVornCmdCommandEntry CommandArrayForDiskShow[] = {
    VcCommand("default", "", 764, DoDiskShowDefault, 0x0),
    VcCommand("defects", "!scsi_device", 765, DoDiskShowDefects, 0x0, &SwitchTableForDiskShowDefects),
    VcCommand("partition", "", 766, DoDiskShowPartition, 0x0),
    VcCommand("smart", "?scsi_device", 1051, DoDiskShowSmart, 0x0, &SwitchTableForDiskShowSmart),
    VcCommand("space", "?scsi_device", 767, DoDiskShowSpace, 0x0, &SwitchTableForDiskShowSpace),
};
const CVornCmdCommandTable CommandTableForDiskShow(CommandArrayForDiskShow);

const SVornCmdSwitchEntry SwitchArrayForDiskVerify[] = {
    {"/repair", "boolean", 0xff00, 770},
    {"/wait", "boolean", 0xff00, 771},
};
const CVornCmdSwitchTable SwitchTableForDiskVerify(SwitchArrayForDiskVerify);

// The zero switches carry 0xff0b while the zero row itself carries 0xb, so the two values differ
// even though they belong to one command.
const SVornCmdSwitchEntry SwitchArrayForDiskZero[] = {
    {"/always", "boolean", 0xff0b, 772},
    {"/wait", "boolean", 0xff0b, 773},
};
const CVornCmdSwitchTable SwitchTableForDiskZero(SwitchArrayForDiskZero);

// blink takes a scsi_device followed by an integer. It passes VC_FIELD_S32 after its /wait table.
const SVornCmdCommandEntry CommandArrayForDisk[] = {
    VcCommand("blink", "!scsi_device !integer", 1082, DoDiskBlink, 0x0, &SwitchTableForDiskBlink, VC_FIELD_S32),
    VcCommand("initialize", "!scsi_device", 776, DoDiskInitialize, 0x0, &SwitchTableForDiskInitialize),
    VcCommand("list", "?scsi_device", 777, DoDiskList, 0x0, &SwitchTableForDiskList),
    VcGroup("remove", 778, 0x0, &CommandTableForDiskRemove),
    VcGroup("set", 775, 0x0, &CommandTableForDiskSet),
    VcGroup("show", 779, 0x0, &CommandTableForDiskShow),
    VcCommand("verify", "!scsi_device", 780, DoDiskVerify, 0x0, &SwitchTableForDiskVerify),
    VcCommand("zero", "!scsi_device", 781, DoDiskZero, 0xb, &SwitchTableForDiskZero),
};
}  // namespace

// The disk root holds eight rows. Three of them (remove, set, show) are groups pointing at the
// tables above.
const CVornCmdCommandTable CommandTableForDisk(CommandArrayForDisk);
