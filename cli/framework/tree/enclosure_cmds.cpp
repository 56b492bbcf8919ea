// The enclosure commands. The words under show, set and the slot groups are
// stored blank-padded (to 11, 12, 7 and 8 characters) so that help lines
// up; a typed word matches them as an abbreviation.
#include "commands/enclosure_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {
// "slot" is followed by three blanks, giving a width of 7 to match identify's row. The prepare row
// is padded to 8.
const SVornCmdCommandEntry CommandArrayForEnclosureActivate[] = {
    VcCommand("slot   ", "!enclosure !slot", 984, DoEnclosureActivateSlot, 0x0),
};
const CVornCmdCommandTable CommandTableForEnclosureActivate(CommandArrayForEnclosureActivate);

// /stop is the only switch of identify slot. It is a boolean carrying 0xff00.
const SVornCmdSwitchEntry SwitchArrayForEnclosureIdentifySlot[] = {
    {"/stop", "boolean", 0xff00, 1169},
};
const CVornCmdSwitchTable SwitchTableForEnclosureIdentifySlot(SwitchArrayForEnclosureIdentifySlot);

const SVornCmdCommandEntry CommandArrayForEnclosureIdentify[] = {
    VcCommand("slot   ", "!enclosure !slot", 985, DoEnclosureIdentifySlot, 0x0, &SwitchTableForEnclosureIdentifySlot),
};
const CVornCmdCommandTable CommandTableForEnclosureIdentify(CommandArrayForEnclosureIdentify);

const SVornCmdSwitchEntry SwitchArrayForEnclosureList[] = {
    {"/all", "boolean", 0xff00, 970},
    {"/full", "boolean", 0xff00, 971},
};
const CVornCmdSwitchTable SwitchTableForEnclosureList(SwitchArrayForEnclosureList);

// This "slot" carries four blanks (width 8), one more than the activate and identify rows. Keep
// that width when adding rows here.
const SVornCmdCommandEntry CommandArrayForEnclosurePrepare[] = {
    VcCommand("slot    ", "!enclosure !slot", 986, DoEnclosurePrepareSlot, 0x0),
};
const CVornCmdCommandTable CommandTableForEnclosurePrepare(CommandArrayForEnclosurePrepare);

// Each set switch table holds one boolean row carrying 0xff00. The alarm, door, fan and power
// tables differ only in name and number.
const SVornCmdSwitchEntry SwitchArrayForEnclosureSetAlarm[] = {
    {"/on", "boolean", 0xff00, 969},
};
const CVornCmdSwitchTable SwitchTableForEnclosureSetAlarm(SwitchArrayForEnclosureSetAlarm);

const SVornCmdSwitchEntry SwitchArrayForEnclosureSetDoor[] = {
    {"/lock", "boolean", 0xff00, 968},
};
const CVornCmdSwitchTable SwitchTableForEnclosureSetDoor(SwitchArrayForEnclosureSetDoor);

const SVornCmdSwitchEntry SwitchArrayForEnclosureSetFan[] = {
    {"/off", "boolean", 0xff00, 966},
};
const CVornCmdSwitchTable SwitchTableForEnclosureSetFan(SwitchArrayForEnclosureSetFan);

const SVornCmdSwitchEntry SwitchArrayForEnclosureSetPower[] = {
    {"/off", "boolean", 0xff00, 967},
};
const CVornCmdSwitchTable SwitchTableForEnclosureSetPower(SwitchArrayForEnclosureSetPower);

// Words are padded to 12 characters. For example, "alarm" is five letters plus seven blanks, and
// "temperature" is eleven letters plus one. interval takes only "!seconds". scsiid and temperature
// pass nullptr so that VC_FIELD_TARGET or VC_FIELD_S32 can follow.
const SVornCmdCommandEntry CommandArrayForEnclosureSet[] = {
    VcCommand("alarm       ", "!enclosure", 977, DoEnclosureSetAlarm, 0x0, &SwitchTableForEnclosureSetAlarm),
    VcCommand("door        ", "!enclosure !door", 978, DoEnclosureSetDoor, 0x0, &SwitchTableForEnclosureSetDoor),
    VcCommand("fan         ", "!enclosure !fan ?speed", 979, DoEnclosureSetFan, 0x0, &SwitchTableForEnclosureSetFan),
    VcCommand("interval    ", "!seconds", 980, DoEnclosureSetInterval, 0x0),
    VcCommand("power       ", "!enclosure !powersupply", 981, DoEnclosureSetPower, 0x0, &SwitchTableForEnclosureSetPower),
    VcCommand("scsiid      ", "!enclosure !slot !device_id", 982, DoEnclosureSetScsiid, 0x0, nullptr, VC_FIELD_TARGET),
    VcCommand("temperature ", "!enclosure !degree", 983, DoEnclosureSetTemperature, 0x0, nullptr, VC_FIELD_S32),
};
const CVornCmdCommandTable CommandTableForEnclosureSet(CommandArrayForEnclosureSet);

// Words are padded to 11 characters, so "temperature" needs no blank. Every argument in this table
// begins with "?".
const SVornCmdCommandEntry CommandArrayForEnclosureShow[] = {
    VcCommand("fan        ", "?enclosure ?fan", 972, DoEnclosureShowFan, 0x0),
    VcCommand("power      ", "?enclosure ?powersupply", 973, DoEnclosureShowPower, 0x0),
    VcCommand("slot       ", "?enclosure ?slot", 974, DoEnclosureShowSlot, 0x0),
    VcCommand("status     ", "?enclosure", 975, DoEnclosureShowStatus, 0x0),
    VcCommand("temperature", "?enclosure ?sensor", 976, DoEnclosureShowTemperature, 0x0),
};
const CVornCmdCommandTable CommandTableForEnclosureShow(CommandArrayForEnclosureShow);

// The group words here are not padded. list is the only direct command, and its switch table holds
// /all and /full.
const SVornCmdCommandEntry CommandArrayForEnclosure[] = {
    VcGroup("activate", 987, 0x0, &CommandTableForEnclosureActivate),
    VcGroup("identify", 988, 0x0, &CommandTableForEnclosureIdentify),
    VcCommand("list", "?enclosure", 989, DoEnclosureList, 0x0, &SwitchTableForEnclosureList),
    VcGroup("prepare", 990, 0x0, &CommandTableForEnclosurePrepare),
    VcGroup("set", 991, 0x0, &CommandTableForEnclosureSet),
    VcGroup("show", 992, 0x0, &CommandTableForEnclosureShow),
};
}  // namespace

// The enclosure root holds six rows: five groups and list.
const CVornCmdCommandTable CommandTableForEnclosure(CommandArrayForEnclosure);
