// The disk-set commands of clustered adapters.
#include "commands/disk_set_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {
// /full is numbered 8002, as are the /init rows of create and add (8004 and 8005). The other
// switch rows in this file use numbers in the 1100s.
const SVornCmdSwitchEntry SwitchArrayForDisk_setList[] = {
    {"/members", "boolean", 0x309, 1113},
    {"/full", "boolean", 0x309, 8002},
};
const CVornCmdSwitchTable SwitchTableForDisk_setList(SwitchArrayForDisk_setList);

// Of create's four switches, /label is the only string; the rest are boolean. create and list are
// the only commands here without a trailing VC_FIELD_ID64.
const SVornCmdSwitchEntry SwitchArrayForDisk_setCreate[] = {
    {"/label", "string", 0x309, 1115},
    {"/partner", "boolean", 0x309, 1121},
    {"/spare", "boolean", 0x309, 1122},
    {"/init", "boolean", 0x309, 8004},
};
const CVornCmdSwitchTable SwitchTableForDisk_setCreate(SwitchArrayForDisk_setCreate);

const SVornCmdSwitchEntry SwitchArrayForDisk_setAdd[] = {
    {"/init", "boolean", 0x309, 8005},
};
const CVornCmdSwitchTable SwitchTableForDisk_setAdd(SwitchArrayForDisk_setAdd);

// remove and delete each pair /unconditional with /init, using distinct numbers: 1117 and 1147 for
// remove, 1116 and 1146 for delete.
const SVornCmdSwitchEntry SwitchArrayForDisk_setRemove[] = {
    {"/unconditional", "boolean", 0x309, 1117},
    {"/init", "boolean", 0x309, 1147},
};
const CVornCmdSwitchTable SwitchTableForDisk_setRemove(SwitchArrayForDisk_setRemove);

const SVornCmdSwitchEntry SwitchArrayForDisk_setDelete[] = {
    {"/unconditional", "boolean", 0x309, 1116},
    {"/init", "boolean", 0x309, 1146},
};
const CVornCmdSwitchTable SwitchTableForDisk_setDelete(SwitchArrayForDisk_setDelete);

// The /unconditional rows of takeownership, releaseownership, forceownership, changelabel and
// changesparepool all share number 1156. remove, delete, attach and detach give that switch their
// own numbers.
const SVornCmdSwitchEntry SwitchArrayForDisk_setTakeOwnership[] = {
    {"/partner", "boolean", 0x309, 1142},
    {"/unconditional", "boolean", 0x309, 1156},
};
const CVornCmdSwitchTable SwitchTableForDisk_setTakeOwnership(SwitchArrayForDisk_setTakeOwnership);

const SVornCmdSwitchEntry SwitchArrayForDisk_setReleaseOwnership[] = {
    {"/unconditional", "boolean", 0x309, 1156},
};
const CVornCmdSwitchTable SwitchTableForDisk_setReleaseOwnership(SwitchArrayForDisk_setReleaseOwnership);

const SVornCmdSwitchEntry SwitchArrayForDisk_setForceOwnership[] = {
    {"/partner", "boolean", 0x309, 1141},
    {"/unconditional", "boolean", 0x309, 1156},
};
const CVornCmdSwitchTable SwitchTableForDisk_setForceOwnership(SwitchArrayForDisk_setForceOwnership);

const SVornCmdSwitchEntry SwitchArrayForDisk_setChangeLabel[] = {
    {"/unconditional", "boolean", 0x309, 1156},
};
const CVornCmdSwitchTable SwitchTableForDisk_setChangeLabel(SwitchArrayForDisk_setChangeLabel);

const SVornCmdSwitchEntry SwitchArrayForDisk_setChangeSparePool[] = {
    {"/unconditional", "boolean", 0x309, 1156},
};
const CVornCmdSwitchTable SwitchTableForDisk_setChangeSparePool(SwitchArrayForDisk_setChangeSparePool);

// attach and detach each have a single /unconditional switch, numbered 1139 and 1140.
const SVornCmdSwitchEntry SwitchArrayForDisk_setAttach[] = {
    {"/unconditional", "boolean", 0x309, 1139},
};
const CVornCmdSwitchTable SwitchTableForDisk_setAttach(SwitchArrayForDisk_setAttach);

const SVornCmdSwitchEntry SwitchArrayForDisk_setDetach[] = {
    {"/unconditional", "boolean", 0x309, 1140},
};
const CVornCmdSwitchTable SwitchTableForDisk_setDetach(SwitchArrayForDisk_setDetach);

// OSmanaged has one boolean switch, named /false.
const SVornCmdSwitchEntry SwitchArrayForDisk_setOSmanaged[] = {
    {"/false", "boolean", 0x309, 1149},
};
const CVornCmdSwitchTable SwitchTableForDisk_setOSmanaged(SwitchArrayForDisk_setOSmanaged);

// Every row and every switch row in this file carries 0x309. Eleven commands start with two
// "!integer" arguments and pass VC_FIELD_ID64. attach calls DoDisk_setOnline and detach calls
// DoDisk_setOffline, so the handler names do not follow the typed words.
const SVornCmdCommandEntry CommandArrayForDisk_set[] = {
    VcCommand("list", "?string", 1112, DoDisk_setList, 0x309, &SwitchTableForDisk_setList),
    VcCommand("create", "!scsi_device ~scsi_device", 1114, DoDisk_setCreate, 0x309, &SwitchTableForDisk_setCreate),
    VcCommand("add", "!integer !integer !scsi_device ~scsi_device", 1118, DoDisk_setAdd, 0x309, &SwitchTableForDisk_setAdd, VC_FIELD_ID64),
    VcCommand("remove", "!integer !integer !scsi_device ~scsi_device", 1119, DoDisk_setRemove, 0x309,
              &SwitchTableForDisk_setRemove, VC_FIELD_ID64),
    VcCommand("delete", "!integer !integer", 1120, DoDisk_setDelete, 0x309, &SwitchTableForDisk_setDelete, VC_FIELD_ID64),
    VcCommand("takeownership", "!integer !integer", 1130, DoDisk_setTakeOwnership, 0x309, &SwitchTableForDisk_setTakeOwnership, VC_FIELD_ID64),
    VcCommand("releaseownership", "!integer !integer", 1131, DoDisk_setReleaseOwnership, 0x309, &SwitchTableForDisk_setReleaseOwnership, VC_FIELD_ID64),
    VcCommand("forceownership", "!integer !integer", 1132, DoDisk_setForceOwnership, 0x309, &SwitchTableForDisk_setForceOwnership, VC_FIELD_ID64),
    VcCommand("changelabel", "!integer !integer !string", 1133, DoDisk_setChangeLabel, 0x309, &SwitchTableForDisk_setChangeLabel, VC_FIELD_ID64),
    VcCommand("changesparepool", "!integer !integer !string", 1134, DoDisk_setChangeSparePool, 0x309,
              &SwitchTableForDisk_setChangeSparePool, VC_FIELD_ID64),
    VcCommand("attach", "!integer !integer", 1143, DoDisk_setOnline, 0x309, &SwitchTableForDisk_setAttach, VC_FIELD_ID64),
    VcCommand("detach", "!integer !integer", 1144, DoDisk_setOffline, 0x309, &SwitchTableForDisk_setDetach, VC_FIELD_ID64),
    VcCommand("OSmanaged", "!integer !integer", 1154, DoDisk_setOsManaged, 0x309, &SwitchTableForDisk_setOSmanaged, VC_FIELD_ID64),
};
}  // namespace

// The disk-set table holds thirteen rows, all of them commands; it contains no groups.
const CVornCmdCommandTable CommandTableForDisk_set(CommandArrayForDisk_set);
