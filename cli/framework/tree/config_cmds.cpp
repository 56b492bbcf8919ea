// The engineering commands under "config", added with the program option
// "lqd".
#include "commands/diagnostic_cmds.h"
#include "commands/engineering_cmds.h"
#include "commands/failover_cache_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {
// Rows give a switch name, its value type, a third value and a help text id; cache_stat's only
// switch is the boolean /clear.
const SVornCmdSwitchEntry SwitchArrayForConfigCache_stat[] = {
    {"/clear", "boolean", 0x0, 1026},
};
const CVornCmdSwitchTable SwitchTableForConfigCache_stat(SwitchArrayForConfigCache_stat);

// The dump_memory row below takes two integers and a string besides this one switch.
const SVornCmdSwitchEntry SwitchArrayForConfigDump_memory[] = {
    {"/over_write", "boolean", 0x0, 1064},
};
const CVornCmdSwitchTable SwitchTableForConfigDump_memory(SwitchArrayForConfigDump_memory);

// Of the three profile commands only terminate takes an argument.
const SVornCmdCommandEntry CommandArrayForConfigProfile[] = {
    VcCommand("start", "", 1015, DoConfigProfileStart, 0x0),
    VcCommand("stop", "", 1016, DoConfigProfileStop, 0x0),
    VcCommand("terminate", "!string", 1019, DoConfigProfileTerminate, 0x0),
};
const CVornCmdCommandTable CommandTableForConfigProfile(CommandArrayForConfigProfile);

// set takes two integers; reset takes none.
const SVornCmdCommandEntry CommandArrayForConfigSerialNumber[] = {
    VcCommand("set", "!integer !integer", 1024, DoConfigSetSerialNumber, 0x0),
    VcCommand("reset", "", 1033, DoConfigResetSerialNumber, 0x0),
};
const CVornCmdCommandTable CommandTableForConfigSerialNumber(CommandArrayForConfigSerialNumber);

// /mrie is the only integer switch of the four; the smart row itself uses text 767, beside the 7xx
// ids of break and the Diagnostic rows.
const SVornCmdSwitchEntry SwitchArrayForConfigSmart[] = {
    {"/all", "boolean", 0x0, 1052},
    {"/clear", "boolean", 0x0, 1053},
    {"/test", "boolean", 0x0, 1060},
    {"/mrie", "integer", 0x0, 1055},
};
const CVornCmdSwitchTable SwitchTableForConfigSmart(SwitchArrayForConfigSmart);

// taskcount's single switch; the command takes "?integer".
const SVornCmdSwitchEntry SwitchArrayForConfigTaskcount[] = {
    {"/wait", "boolean", 0x0, 1065},
};
const CVornCmdSwitchTable SwitchTableForConfigTaskcount(SwitchArrayForConfigTaskcount);

// This and the next three tables each hold one /cluster_partner integer row with VC_FIELD_ANY as
// fifth value, differing only in text id: 733, 735, 716 and 744.
const SVornCmdSwitchEntry SwitchArrayForConfigDiagnosticPanicOnBreak[] = {
    {"/cluster_partner", "integer", 0x0, 733, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForConfigDiagnosticPanicOnBreak(SwitchArrayForConfigDiagnosticPanicOnBreak);

const SVornCmdSwitchEntry SwitchArrayForConfigDiagnosticFibTimeout[] = {
    {"/cluster_partner", "integer", 0x0, 735, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForConfigDiagnosticFibTimeout(SwitchArrayForConfigDiagnosticFibTimeout);

const SVornCmdSwitchEntry SwitchArrayForConfigDiagnosticClearFs_nvram_cache[] = {
    {"/cluster_partner", "integer", 0x0, 716, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForConfigDiagnosticClearFs_nvram_cache(
    SwitchArrayForConfigDiagnosticClearFs_nvram_cache);

const SVornCmdSwitchEntry SwitchArrayForConfigDiagnosticShowFs_nvram_cache[] = {
    {"/cluster_partner", "integer", 0x0, 744, VC_FIELD_ANY},
};
const CVornCmdSwitchTable SwitchTableForConfigDiagnosticShowFs_nvram_cache(
    SwitchArrayForConfigDiagnosticShowFs_nvram_cache);

// Every row here carries 0x0; ten of the fourteen point to a switch or command table, the rest
// (break, diskadmin, setdead, showcache) to none.
const SVornCmdCommandEntry CommandArrayForConfig[] = {
    VcCommand("break", "", 732, DoDiagnosticBreak, 0x0),
    VcCommand("cache_stat", "", 1025, DoContainerShowCacheStat, 0x0, &SwitchTableForConfigCache_stat),
    VcCommand("diskadmin", "!container", 1012, DoConfigDiskAdmin, 0x0),
    VcCommand("dump_memory", "!integer !integer !string", 1013, DoConfigDumpMemory, 0x0, &SwitchTableForConfigDump_memory),
    VcGroup("profile", 1014, 0x0, &CommandTableForConfigProfile),
    VcGroup("serial_number", 1023, 0x0, &CommandTableForConfigSerialNumber),
    VcCommand("setdead", "!container !integer", 1040, DoConfigSetDead, 0x0),
    VcCommand("showcache", "", 1041, DoConfigShowCache, 0x0),
    VcCommand("smart", "?scsi_device", 767, DoConfigDiskSetSmart, 0x0, &SwitchTableForConfigSmart),
    VcCommand("taskcount", "?integer", 1042, DoConfigTaskCount, 0x0, &SwitchTableForConfigTaskcount),
    VcCommand("DiagnosticPanicOnBreak", "!boolean", 731, DoDiagnosticPanicOnBreak, 0x0, &SwitchTableForConfigDiagnosticPanicOnBreak),
    VcCommand("DiagnosticFibTimeout", "!boolean", 734, DoDiagnosticFibTimeout, 0x0, &SwitchTableForConfigDiagnosticFibTimeout),
    VcCommand("DiagnosticClearFs_nvram_cache", "", 715, DoDiagnosticClearFs_nvram_cache, 0x0,
              &SwitchTableForConfigDiagnosticClearFs_nvram_cache),
    VcCommand("DiagnosticShowFs_nvram_cache", "", 743, DoDiagnosticShowFs_nvram_cache, 0x0, &SwitchTableForConfigDiagnosticShowFs_nvram_cache),
};
// Defined after every table its rows point at, so within this file those are initialized first.
const CVornCmdCommandTable CommandTableForConfig(CommandArrayForConfig);

// The root of this tree holds the single group config, text 1011.
const SVornCmdCommandEntry CommandArrayForDki[] = {
    VcGroup("config", 1011, 0x0, &CommandTableForConfig),
};
}  // namespace

// The only object in this file with external linkage; every table above is reached only through
// it.
const CVornCmdCommandTable CommandTableForDki(CommandArrayForDki);
