// Commands that need no open adapter: open, close, exit, remote, the display
// and history settings.
#include "commands/adapter_cmds.h"
#include "commands/option_cmds.h"
#include "commands/remote_mail_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {
// Open takes the adapter name as one string. Its four switches carry four different masks, and
// /readonly is the only one with 0x0.
const SVornCmdSwitchEntry SwitchArrayForOpen[] = {
    {"/netware", "boolean", 0x1, 797},
    {"/readonly", "boolean", 0x0, 577},
    {"/snapshot", "boolean", 0x20000, 578},
    {"/domain", "string", 0x9, 579},
};
const CVornCmdSwitchTable SwitchTableForOpen(SwitchArrayForOpen);

const SVornCmdSwitchEntry SwitchArrayForRemoteList[] = {
    {"/netware", "boolean", 0x309, 583},
};
const CVornCmdSwitchTable SwitchTableForRemoteList(SwitchArrayForRemoteList);

const SVornCmdSwitchEntry SwitchArrayForRemoteUsers[] = {
    {"/domain", "string", 0x309, 582},
};
const CVornCmdSwitchTable SwitchTableForRemoteUsers(SwitchArrayForRemoteUsers);

// The delete, lock and unlock switch arrays are identical, help numbers 580 and 581 included. Each
// command still points at its own table object.
const SVornCmdSwitchEntry SwitchArrayForRemoteDelete[] = {
    {"/domain", "string", 0x309, 580},
    {"/netware", "boolean", 0x309, 581},
};
const CVornCmdSwitchTable SwitchTableForRemoteDelete(SwitchArrayForRemoteDelete);

const SVornCmdSwitchEntry SwitchArrayForRemoteLock[] = {
    {"/domain", "string", 0x309, 580},
    {"/netware", "boolean", 0x309, 581},
};
const CVornCmdSwitchTable SwitchTableForRemoteLock(SwitchArrayForRemoteLock);

const SVornCmdSwitchEntry SwitchArrayForRemoteUnlock[] = {
    {"/domain", "string", 0x309, 580},
    {"/netware", "boolean", 0x309, 581},
};
const CVornCmdSwitchTable SwitchTableForRemoteUnlock(SwitchArrayForRemoteUnlock);

// Add and scan have no switch table; the other five remote commands each name one.
const SVornCmdCommandEntry CommandArrayForRemote[] = {
    VcCommand("add", "!string !string", 585, DoRemoteAdd, 0x309),
    VcCommand("delete", "!string", 586, DoRemoteDelete, 0x309, &SwitchTableForRemoteDelete),
    VcCommand("list", "?string", 587, DoRemoteList, 0x309, &SwitchTableForRemoteList),
    VcCommand("lock", "!string", 588, DoRemoteLock, 0x309, &SwitchTableForRemoteLock),
    VcCommand("scan", "?string", 589, DoRemoteScan, 0x309),
    VcCommand("unlock", "!string", 590, DoRemoteUnlock, 0x309, &SwitchTableForRemoteUnlock),
    VcCommand("users", "!string", 591, DoRemoteUsers, 0x309, &SwitchTableForRemoteUsers),
};
const CVornCmdCommandTable CommandTableForRemote(CommandArrayForRemote);

// history_size passes nullptr for switches only so that it can reach the last parameter and read
// its integer as VC_FIELD_S32; the other rows keep VC_FIELD_U32. The remote group carries mask 0x9
// while its commands carry 0x309.
const SVornCmdCommandEntry CommandArrayForNonAdpt[] = {
    VcCommand("close", "", 592, DoClose, 0x0),
    VcCommand("exit", "", 594, DoExit, 0x0),
    VcCommand("open", "!string", 593, DoOpen, 0x0, &SwitchTableForOpen),
    VcCommand("toggle_more", "", 1092, DoToggleMore, 0x2),
    VcGroup("remote", 595, 0x9, &CommandTableForRemote),
    VcCommand("history_size", "!integer", 1168, DoHistorySize, 0x4, nullptr, VC_FIELD_S32),
    VcCommand("reset_window", "", 1199, DoResetWindow, 0x4),
};
}  // namespace

// VcAddRootTables adds this table first, before the engineering table (when asked for) and before
// the standard root.
const CVornCmdCommandTable CommandTableForNonAdpt(CommandArrayForNonAdpt);
