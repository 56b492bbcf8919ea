// The container commands: listing, creation, operations, reconfiguration,
// failover and cache settings.
#include "commands/container_create.h"
#include "commands/container_list.h"
#include "commands/container_show_fs.h"
#include "commands/container_ops.h"
#include "commands/container_reconfig.h"
#include "commands/diagnostic_cmds.h"
#include "commands/failover_cache_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {

// ---- container create --------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForContainerCreateVolume[] = {
    {"/cache", "boolean", 0xff00, 1063},
    {"/label", "string", 0xff00, 647},
};
// /cache shares text 1063 with the stripe and raid5 tables, so a change to that text shows in all
// three.
const CVornCmdSwitchTable SwitchTableForContainerCreateVolume(SwitchArrayForContainerCreateVolume);

const SVornCmdSwitchEntry SwitchArrayForContainerCreateMvolume[] = {
    {"/label", "string", 0xff00, 630},
};
// Only /label, with text 630 instead of the 647 of plain volume.
const CVornCmdSwitchTable SwitchTableForContainerCreateMvolume(SwitchArrayForContainerCreateMvolume);

const SVornCmdSwitchEntry SwitchArrayForContainerCreateStripe[] = {
    {"/cache", "boolean", 0xff00, 1063},
    {"/chunk_size", "integer", 0x100, 643},
    {"/chunk_size", "integer", 0x600, 644},
    {"/stripe_size", "integer", 0x600, 645},
    {"/label", "string", 0xff00, 646},
};
// The two /chunk_size rows share name and type and differ only in third value (0x100, 0x600) and
// text id (643, 644); /stripe_size carries the same 0x600 as the second.
const CVornCmdSwitchTable SwitchTableForContainerCreateStripe(SwitchArrayForContainerCreateStripe);

const SVornCmdSwitchEntry SwitchArrayForContainerCreateRaid5[] = {
    {"/cache", "boolean", 0xff00, 1063},
    {"/chunk_size", "integer", 0x100, 631},
    {"/chunk_size", "integer", 0x600, 632},
    {"/stripe_size", "integer", 0x600, 633},
    {"/label", "string", 0xff00, 634},
    {"/scrub", "boolean", 0x50f, 635},
    {"/wait", "boolean", 0xff00, 636},
    {"/clear", "boolean", 0x1000050f, 637},
};
// The stripe layout again with texts 631 to 637; /scrub (0x50f) and /clear (0x1000050f) are the
// only rows whose third value is neither 0xff00 nor one of the chunk-size values.
const CVornCmdSwitchTable SwitchTableForContainerCreateRaid5(SwitchArrayForContainerCreateRaid5);

const SVornCmdSwitchEntry SwitchArrayForContainerCreateMstripe[] = {
    {"/chunk_size", "integer", 0x100, 626},
    {"/chunk_size", "integer", 0x600, 627},
    {"/stripe_size", "integer", 0x600, 628},
    {"/label", "string", 0xff00, 629},
};
// Repeats stripe's chunk and stripe-size rows with texts 626 to 629, but has no /cache switch.
const CVornCmdSwitchTable SwitchTableForContainerCreateMstripe(SwitchArrayForContainerCreateMstripe);

const SVornCmdSwitchEntry SwitchArrayForContainerCreateSnapshot[] = {
    {"/chunk_size", "integer", 0x10409, 638},
    {"/chunk_size", "integer", 0x10209, 639},
    {"/stripe_size", "integer", 0x10609, 640},
    {"/compact", "boolean", 0x10609, 642},
    {"/safe_mode", "boolean", 0x10609, 641},
};
// Every third value here starts with 0x10, and 0x10609 is also the fifth value of the snapshot
// command row below.
const CVornCmdSwitchTable SwitchTableForContainerCreateSnapshot(SwitchArrayForContainerCreateSnapshot);

const SVornCmdSwitchEntry SwitchArrayForContainerCreateMirror[] = {
    {"/wait", "boolean", 0xff00, 618},
    // Read signed, so that a delay below 1 meets the handler's own refusal.
    {"/io_delay", "integer", 0xff00, 619, VC_FIELD_W32},
};
// Unlike the mmirror table, /io_delay here carries a fifth value; rows written without one get
// that member's default.
const CVornCmdSwitchTable SwitchTableForContainerCreateMirror(SwitchArrayForContainerCreateMirror);

const SVornCmdSwitchEntry SwitchArrayForContainerCreateMmirror[] = {
    {"/io_delay", "integer", 0xff00, 620},
    {"/wait", "boolean", 0xff00, 621},
};
// The same two switches as mirror in the other order, texts 620 and 621, with /io_delay given no
// fifth value.
const CVornCmdSwitchTable SwitchTableForContainerCreateMmirror(SwitchArrayForContainerCreateMmirror);

const SVornCmdCommandEntry CommandArrayForContainerCreate[] = {
    VcCommand("mirror", "!container !scsi_device", 648, DoContainerCreateMirror, 0x0, &SwitchTableForContainerCreateMirror),
    VcCommand("mmirror", "!container !scsi_device ~scsi_device", 649, DoContainerCreateMmirror, 0x0, &SwitchTableForContainerCreateMmirror),
    VcCommand("mstripe", "!container ~container", 650, DoContainerCreateMstripe, 0x0, &SwitchTableForContainerCreateMstripe),
    VcCommand("mvolume", "!container ~container", 651, DoContainerCreateMvolume, 0x0, &SwitchTableForContainerCreateMvolume),
    VcCommand("raid5", "!free_space ~scsi_device", 652, DoContainerCreateRaid5, 0x0, &SwitchTableForContainerCreateRaid5),
    VcCommand("snapshot", "!container !container", 653, DoContainerCreateSnapshot, 0x10609, &SwitchTableForContainerCreateSnapshot),
    VcCommand("stripe", "!free_space ~scsi_device", 654, DoContainerCreateStripe, 0x0, &SwitchTableForContainerCreateStripe),
    VcCommand("volume", "!free_space ~free_space", 655, DoContainerCreateVolume, 0x0, &SwitchTableForContainerCreateVolume),
};
// snapshot is the only row here whose fifth value is not 0x0; raid5, stripe and volume take
// "!free_space" as first argument where the others take "!container".
const CVornCmdCommandTable CommandTableForContainerCreate(CommandArrayForContainerCreate);

// ---- container assign, extend ----------------------------------------------------------------
const SVornCmdCommandEntry CommandArrayForContainerAssign[] = {
    VcCommand("drive_letter", "!container ?string", 616, DoContainerAssignDrive_letter, 0x1),
};
// drive_letter takes "!container ?string"; like the assign group row in the container table it
// carries 0x1.
const CVornCmdCommandTable CommandTableForContainerAssign(CommandArrayForContainerAssign);

const SVornCmdSwitchEntry SwitchArrayForContainerExtendVolume[] = {
    {"/file_system", "boolean", 0xff01, 656},
};
// The same single row as the mvolume table below, text 656 included; the two arrays are separate,
// so editing one leaves the other as it is.
const CVornCmdSwitchTable SwitchTableForContainerExtendVolume(SwitchArrayForContainerExtendVolume);

const SVornCmdSwitchEntry SwitchArrayForContainerExtendMvolume[] = {
    {"/file_system", "boolean", 0xff01, 656},
};
// The file_system command of the extend group shares this switch's name but has no switch table.
const CVornCmdSwitchTable SwitchTableForContainerExtendMvolume(SwitchArrayForContainerExtendMvolume);

const SVornCmdCommandEntry CommandArrayForContainerExtend[] = {
    VcCommand("file_system", "!container", 1046, DoContainerExtendFileSystem, 0x1),
    VcCommand("mvolume", "!container !container ~container", 657, DoContainerExtendMvolume, 0x1, &SwitchTableForContainerExtendMvolume),
    VcCommand("volume", "!container !free_space ~free_space", 658, DoContainerExtendVolume, 0x1, &SwitchTableForContainerExtendVolume),
};
// All three extend commands carry 0x1, as does the extend group row in the container table.
const CVornCmdCommandTable CommandTableForContainerExtend(CommandArrayForContainerExtend);

// ---- container operations ----------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForContainerDelete[] = {
    {"/always", "boolean", 0xff00, 678},
    {"/unconditional", "boolean", 0xff0b, 679},
};
// /unconditional carries 0xff0b, the only switch here not on 0xff00.
const CVornCmdSwitchTable SwitchTableForContainerDelete(SwitchArrayForContainerDelete);

const SVornCmdSwitchEntry SwitchArrayForContainerFormat[] = {
    {"/allocation_size", "integer", 0xff01, 689},
    {"/compressed", "boolean", 0xff01, 690},
    {"/file_system", "string", 0xff01, 691},
    {"/label", "string", 0xff01, 692},
    {"/quick", "boolean", 0xff01, 693},
    {"/wait", "boolean", 0xff01, 1089},
};
// Every format switch carries 0xff01, the same value as /file_system in the extend tables and
// /extend_fs in reconfigure; the format row itself carries 0x1 and takes "!string", not a
// container.
const CVornCmdSwitchTable SwitchTableForContainerFormat(SwitchArrayForContainerFormat);

const SVornCmdSwitchEntry SwitchArrayForContainerList[] = {
    {"/all", "boolean", 0xff00, 659},
    {"/full", "boolean", 0xff00, 660},
};
// The list row takes "?container" along with these two switches.
const CVornCmdSwitchTable SwitchTableForContainerList(SwitchArrayForContainerList);

const SVornCmdSwitchEntry SwitchArrayForContainerReconfigure[] = {
    {"/chunk_size", "integer", 0x100, 1030},
    {"/chunk_size", "integer", 0x600, 1031},
    {"/stripe_size", "integer", 0x600, 1032},
    {"/extend_fs", "boolean", 0xff01, 1044},
    {"/mirror", "boolean", 0xff00, 1035},
    {"/partition_move", "boolean", 0xff00, 1034},
    {"/partition_size", "integer", 0xff00, 1029, VC_FIELD_U64},
    {"/raid5", "boolean", 0xff00, 1038},
    {"/raid01", "boolean", 0xff00, 1039},
    {"/raid10", "boolean", 0xff00, 1039},
    {"/restart", "boolean", 0xff00, 1045},
    {"/stripe", "boolean", 0xff00, 1036},
    {"/volume", "boolean", 0xff00, 1037},
    {"/wait", "boolean", 0xff00, 1043},
};
// 14 rows: /chunk_size twice again (0x100 with 1030, 0x600 with 1031), /raid01 and /raid10 sharing
// text 1039, and /partition_size, the only VC_FIELD_U64 row in this file.
const CVornCmdSwitchTable SwitchTableForContainerReconfigure(SwitchArrayForContainerReconfigure);

const SVornCmdSwitchEntry SwitchArrayForContainerScrub[] = {
    {"/io_delay", "integer", 0xff00, 668},
    {"/no_repair", "boolean", 0xff00, 670},
    {"/wait", "boolean", 0xff00, 669},
};
// /io_delay here has no fifth value, unlike the one in the mirror create table.
const CVornCmdSwitchTable SwitchTableForContainerScrub(SwitchArrayForContainerScrub);

const SVornCmdSwitchEntry SwitchArrayForContainerClear[] = {
    {"/always", "boolean", 0x500, 680},
    {"/wait", "boolean", 0x500, 681},
};
// Both switches carry 0x500, while the clear row, handled by DoContainerZero, carries 0x1000050f,
// the value of /clear in the raid5 table.
const CVornCmdSwitchTable SwitchTableForContainerClear(SwitchArrayForContainerClear);

// ---- container remove, restore ---------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForContainerRemoveSnapshot[] = {
    {"/unconditional", "boolean", 0x10609, 667},
};
// One switch on 0x10609, the value every snapshot row in this file carries.
const CVornCmdSwitchTable SwitchTableForContainerRemoveSnapshot(SwitchArrayForContainerRemoveSnapshot);

const SVornCmdCommandEntry CommandArrayForContainerRemove[] = {
    VcCommand("drive_letter", "!string", 662, DoContainerRemoveDrive_letter, 0x1),
    VcCommand("failover", "!container !scsi_device ~scsi_device", 663, DoContainerRemoveFailover, 0x0),
    VcCommand("file_system", "!container", 665, DoContainerRemoveFile_system, 0x1),
    VcCommand("global_failover", "!scsi_device ~scsi_device", 664, DoContainerRemoveGlobalFailover, 0x0),
    VcCommand("snapshot", "!container", 666, DoContainerRemoveSnapshot, 0x10609, &SwitchTableForContainerRemoveSnapshot),
};
// drive_letter and file_system carry 0x1, snapshot 0x10609 with its switch table, the rest 0x0;
// drive_letter takes "!string" where the others take a container or a device.
const CVornCmdCommandTable CommandTableForContainerRemove(CommandArrayForContainerRemove);

const SVornCmdCommandEntry CommandArrayForContainerRestore[] = {
    VcCommand("RAID5", "!container", 1091, DoContainerRestoreRaid5, 0x0),
};
// Named "RAID5" in capitals, unlike "raid5" under create.
const CVornCmdCommandTable CommandTableForContainerRestore(CommandArrayForContainerRestore);

// ---- container set, show, update -------------------------------------------------------------------
const SVornCmdSwitchEntry SwitchArrayForContainerSetCache[] = {
    {"/read_cache_enable", "boolean", 0xff00, 1020},
    {"/unprotected", "boolean", 0xff00, 1022},
    {"/write_cache_enable", "boolean", 0xff00, 1021},
};
// Three boolean switches, all on 0xff00, for the set cache row only.
const CVornCmdSwitchTable SwitchTableForContainerSetCache(SwitchArrayForContainerSetCache);

const SVornCmdCommandEntry CommandArrayForContainerSet[] = {
    VcCommand("cache", "!container", 1017, DoContainerSetCache, 0x0, &SwitchTableForContainerSetCache),
    VcCommand("failover", "!container !scsi_device ~scsi_device", 671, DoContainerSetFailover, 0x0),
    VcCommand("global_failover", "!scsi_device ~scsi_device", 672, DoContainerSetGlobalFailover, 0x0),
    VcCommand("io_delay", "!container !integer", 673, DoContainerSetIo_delay, 0x0),
    VcCommand("label", "!container !string", 674, DoContainerSetLabel, 0x0),
};
// Only cache has a switch table; failover and global_failover take the same argument strings as
// their counterparts under remove.
const CVornCmdCommandTable CommandTableForContainerSet(CommandArrayForContainerSet);

const SVornCmdCommandEntry CommandArrayForContainerShow[] = {
    VcCommand("cache", "!container", 1018, DoContainerShowCache, 0x0),
    VcCommand("failover", "?container", 675, DoContainerShowFailover, 0x0),
    VcCommand("file_system", "?container", 676, DoContainerShowFile_system, 0x20000),
    VcCommand("snapshot", "!container", 677, DoContainerShowSnapshot, 0x10609),
};
// file_system carries 0x20000, a value used by no other row in this file; snapshot carries
// 0x10609.
const CVornCmdCommandTable CommandTableForContainerShow(CommandArrayForContainerShow);

const SVornCmdSwitchEntry SwitchArrayForContainerUpdateSnapshot[] = {
    {"/wait", "boolean", 0x10609, 706},
};
// The single /wait switch, again on 0x10609.
const CVornCmdSwitchTable SwitchTableForContainerUpdateSnapshot(SwitchArrayForContainerUpdateSnapshot);

const SVornCmdCommandEntry CommandArrayForContainerUpdate[] = {
    VcCommand("snapshot", "!container", 705, DoContainerUpdateSnapshot, 0x10609, &SwitchTableForContainerUpdateSnapshot),
};
// One command; the update group row in the container table carries the same 0x10609.
const CVornCmdCommandTable CommandTableForContainerUpdate(CommandArrayForContainerUpdate);

// ---- the container group -------------------------------------------------------------------------------
const SVornCmdCommandEntry CommandArrayForContainer[] = {
    VcCommand("add_level", "!container", 682, DoContainerAdd_level, 0x0),
    VcGroup("assign", 683, 0x1, &CommandTableForContainerAssign),
    VcGroup("create", 684, 0x0, &CommandTableForContainerCreate),
    VcCommand("delete", "!container", 685, DoContainerDelete, 0x0, &SwitchTableForContainerDelete),
    VcGroup("extend", 686, 0x1, &CommandTableForContainerExtend),
    VcCommand("format", "!string", 688, DoContainerFormat, 0x1, &SwitchTableForContainerFormat),
    VcCommand("list", "?container", 687, DoContainerList, 0x0, &SwitchTableForContainerList),
    VcCommand("lock", "!container", 694, DoContainerLock, 0x0),
    VcCommand("move", "!container !container", 696, DoContainerMove, 0x0),
    VcCommand("offline", "!container", 695, DoContainerOffline, 0x0),
    VcCommand("promote", "!container", 697, DoContainerPromote, 0x0),
    VcCommand("readonly", "!container", 698, DoContainerReadonly, 0x0),
    VcCommand("readwrite", "!container", 699, DoContainerReadwrite, 0x0),
    VcCommand("reconfigure", "!container ~scsi_device", 1028, DoContainerReconfigure, 0x0, &SwitchTableForContainerReconfigure),
    VcCommand("release_cache", "!container", 1047, DoContainerReleaseCache, 0x0),
    VcGroup("remove", 700, 0x0, &CommandTableForContainerRemove),
    VcGroup("restore", 1090, 0x0, &CommandTableForContainerRestore),
    VcCommand("scrub", "!container", 701, DoContainerScrub, 0x0, &SwitchTableForContainerScrub),
    VcGroup("set", 702, 0x0, &CommandTableForContainerSet),
    VcGroup("show", 703, 0x0, &CommandTableForContainerShow),
    VcCommand("split", "!container", 707, DoContainerSplit, 0x5),
    VcCommand("unmirror", "!container", 708, DoContainerUnmirror, 0x0),
    VcCommand("unlock", "!container", 709, DoContainerUnlock, 0x0),
    VcGroup("update", 704, 0x10609, &CommandTableForContainerUpdate),
    VcCommand("clear", "!container", 711, DoContainerZero, 0x1000050f, &SwitchTableForContainerClear),
};
}  // namespace

// The only object here with external linkage; every table its rows point at is defined earlier in
// this file, so they are initialized before it. split carries 0x5, and clear sits last, after
// update, not in alphabetical order.
const CVornCmdCommandTable CommandTableForContainer(CommandArrayForContainer);
