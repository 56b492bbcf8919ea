// The parser and cluster test commands, added with the program option
// "ttbl".
#include "commands/test_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {
// One switch per argument type the all command takes; /integer reads its value as VC_FIELD_ANY.
const SVornCmdSwitchEntry SwitchArrayForClitestAll[] = {
    {"/boolean", "boolean", 0x0, 1001},
    {"/integer", "integer", 0x0, 1002, VC_FIELD_ANY},
    {"/scsi_device", "scsi_device", 0x0, 1003},
    {"/string", "string", 0x0, 1004},
    {"/free_space", "free_space", 0x0, 1005},
    {"/container", "container", 0x0, 1006},
};
const CVornCmdSwitchTable SwitchTableForClitestAll(SwitchArrayForClitestAll);

// Help numbers repeat here: /volume, /vofv and /vofm share 1001, and /stripe, /raid10 and /label
// share 1004.
const SVornCmdSwitchEntry SwitchArrayForClitestCreate[] = {
    {"/volume", "boolean", 0x0, 1001},
    {"/vofv", "boolean", 0x0, 1001},
    {"/vofm", "boolean", 0x0, 1001},
    {"/raid5", "boolean", 0x0, 1002},
    {"/mirror", "boolean", 0x0, 1003},
    {"/stripe", "boolean", 0x0, 1004},
    {"/raid10", "boolean", 0x0, 1004},
    {"/label", "string", 0x0, 1004},
};
const CVornCmdSwitchTable SwitchTableForClitestCreate(SwitchArrayForClitestCreate);

// /offset and /size both read their integers as VC_FIELD_U64 and both use help number 1001.
const SVornCmdSwitchEntry SwitchArrayForClitestFail[] = {
    {"/offset", "integer", 0x0, 1001, VC_FIELD_U64},
    {"/size", "integer", 0x0, 1001, VC_FIELD_U64},
};
const CVornCmdSwitchTable SwitchTableForClitestFail(SwitchArrayForClitestFail);

// All clitest rows except rptbool and defaults use help number 1007. Only all, create and fail
// have switch tables, and all reads its integer argument as VC_FIELD_ANY.
const SVornCmdCommandEntry CommandArrayForClitest[] = {
    VcCommand("all", "!boolean !integer !string !scsi_device !free_space ?container", 1007, DoCmdtestAll, 0x0,
              &SwitchTableForClitestAll, VC_FIELD_ANY),
    VcCommand("rptbool", "~boolean", 1008, DoCmdtestRptbool, 0x0),
    VcCommand("defaults", "!scsi_device !scsi_device !scsi_device !free_space !free_space", 1009, DoCmdtestDefaults, 0x0),
    VcCommand("partitionList", "!container", 1007, DoTestPartitionList, 0x0),
    VcCommand("create", "!free_space ~free_space", 1007, DoTestContainerCreate, 0x0, &SwitchTableForClitestCreate),
    VcCommand("list", "", 1007, DoTestListContainers, 0x0),
    VcCommand("event", "", 1007, DoTestGetEvent, 0x0),
    VcCommand("fail", "!scsi_device", 1007, DoTestFailDevice, 0x0, &SwitchTableForClitestFail),
    VcCommand("flush", "!container", 1007, DoTestFlushCache, 0x0),
};
const CVornCmdCommandTable CommandTableForClitest(CommandArrayForClitest);

// Every clutest row uses help number 1008, and none has switches. The rows with two integers pass
// nullptr for switches only so that they can read those integers as VC_FIELD_ID64.
const SVornCmdCommandEntry CommandArrayForClutest[] = {
    VcCommand("GetAdapterByDiskSet", "!integer !integer", 1008, DoClutestOpenAdapterByDS, 0x0, nullptr, VC_FIELD_ID64),
    VcCommand("sendhostid", "", 1008, DoClutestSendHostId, 0x0),
    VcCommand("expose", "", 1008, DoClutestExpose, 0x0),
    VcCommand("listctr", "!integer !integer", 1008, DoClutestListContainer, 0x0, nullptr, VC_FIELD_ID64),
    VcCommand("keepalive", "!integer !integer", 1008, DoClutestKeepAlive, 0x0, nullptr, VC_FIELD_ID64),
    VcCommand("arbitrate", "!integer !integer", 1008, DoClutestArbitrate, 0x0, nullptr, VC_FIELD_ID64),
    VcCommand("release", "!integer !integer", 1008, DoClutestRelease, 0x0, nullptr, VC_FIELD_ID64),
    VcCommand("dsstartevent", "", 1008, DoClutestAifDSStartEvent, 0x0),
    VcCommand("dsfinishevent", "", 1008, DoClutestAifDSFinishEvent, 0x0),
};
const CVornCmdCommandTable CommandTableForClutest(CommandArrayForClutest);

// The two test groups share help number 1010.
const SVornCmdCommandEntry CommandArrayForTest[] = {
    VcGroup("clitest", 1010, 0x0, &CommandTableForClitest),
    VcGroup("clutest", 1010, 0x0, &CommandTableForClutest),
};
}  // namespace

// VcAddRootTables adds this table last, and only when its withTest argument is nonzero.
const CVornCmdCommandTable CommandTableForTest(CommandArrayForTest);
