// The mail notification commands. The message commands take the computer
// and domain switches and one switch per event or event group.
#include "commands/remote_mail_cmds.h"
#include "framework/tree/tree_rows.h"

namespace {
// Set message switches: the string switches /computer and /domain, then the group switches /all,
// /container, /fatal, /battery and /smart, then one boolean per event. The clear and show message
// tables list the same names in the same order but with their own help numbers. An event added to
// one of the three tables must therefore be added to the other two.
const SVornCmdSwitchEntry SwitchArrayForMailSetMessage[] = {
    {"/computer", "string", 0x309, 845},
    {"/domain", "string", 0x309, 846},
    {"/all", "boolean", 0x309, 850},
    {"/container", "boolean", 0x309, 851},
    {"/fatal", "boolean", 0x309, 852},
    {"/battery", "boolean", 0x309, 853},
    {"/config_change", "boolean", 0x309, 802},
    {"/adapter_failure", "boolean", 0x309, 803},
    {"/battery_dead", "boolean", 0x309, 810},
    {"/battery_low_improving", "boolean", 0x309, 811},
    {"/battery_low_degrading", "boolean", 0x309, 812},
    {"/battery_good", "boolean", 0x309, 813},
    {"/battery_recondition_start", "boolean", 0x309, 814},
    {"/battery_good_finished_recondition", "boolean", 0x309, 817},
    {"/battery_low_finished_recondition", "boolean", 0x309, 816},
    {"/battery_dead_finished_recondition", "boolean", 0x309, 815},
    {"/container_change", "boolean", 0x309, 804},
    {"/drive_letter", "boolean", 0x309, 805},
    {"/file_system", "boolean", 0x309, 806},
    {"/pause", "boolean", 0x309, 807},
    {"/resumed", "boolean", 0x309, 808},
    {"/failover_change", "boolean", 0x309, 809},
    {"/enclosure_fan", "boolean", 0x309, 818},
    {"/enclosure_power", "boolean", 0x1, 819},
    {"/enclosure_temp_abnormal", "boolean", 0x309, 820},
    {"/enclosure_temp_over", "boolean", 0x309, 821},
    {"/enclosure_fan_change", "boolean", 0x309, 822},
    {"/enclosure_power_change", "boolean", 0x309, 823},
    {"/not_mirror", "boolean", 0x309, 824},
    {"/mirror_no_space", "boolean", 0x309, 825},
    {"/no_unmirror", "boolean", 0x309, 826},
    {"/mirror_failover", "boolean", 0x309, 827},
    {"/mirror_no_create", "boolean", 0x309, 828},
    {"/mirror_no_failover", "boolean", 0x309, 829},
    {"/mirror_drive_failure", "boolean", 0x309, 830},
    {"/r5_rebuild_start", "boolean", 0x309, 831},
    {"/r5_rebuild_restart", "boolean", 0x309, 832},
    {"/r5_drive_failure", "boolean", 0x309, 833},
    {"/r5_no_rebuild", "boolean", 0x309, 834},
    {"/r5_no_scrub", "boolean", 0x309, 835},
    {"/r5_no_failover", "boolean", 0x300, 836},
    {"/r5_no_space", "boolean", 0x309, 837},
    {"/r5_rebuild_done", "boolean", 0x309, 840},
    {"/ss_almost_full", "boolean", 0x209, 838},
    {"/ss_full", "boolean", 0x209, 839},
    {"/smart", "boolean", 0x309, 854},
    {"/smart_fpt_exceeded", "boolean", 0x309, 841},
    {"/smart_fpt_test", "boolean", 0x309, 842},
    {"/smart_warning", "boolean", 0x309, 843},
    {"/smart_warning_temp", "boolean", 0x309, 844},
    {"/smart_warning_degraded", "boolean", 0x309, 849},
};
// The command row for set message points at this table object, so it has to be defined before
// CommandArrayForMailSet takes its address.
const CVornCmdSwitchTable SwitchTableForMailSetMessage(SwitchArrayForMailSetMessage);

// Clear message has the same switch names as set message, with help numbers in their own range
// (855 to 905). In all three message tables, /ss_almost_full and /ss_full carry mask 0x209 where
// most rows carry 0x309.
const SVornCmdSwitchEntry SwitchArrayForMailClearMessage[] = {
    {"/computer", "string", 0x309, 855},
    {"/domain", "string", 0x309, 856},
    {"/all", "boolean", 0x309, 901},
    {"/container", "boolean", 0x309, 902},
    {"/fatal", "boolean", 0x309, 903},
    {"/battery", "boolean", 0x309, 904},
    {"/config_change", "boolean", 0x309, 857},
    {"/adapter_failure", "boolean", 0x309, 858},
    {"/battery_dead", "boolean", 0x309, 865},
    {"/battery_low_improving", "boolean", 0x309, 866},
    {"/battery_low_degrading", "boolean", 0x309, 867},
    {"/battery_good", "boolean", 0x309, 868},
    {"/battery_recondition_start", "boolean", 0x309, 869},
    {"/battery_good_finished_recondition", "boolean", 0x309, 872},
    {"/battery_low_finished_recondition", "boolean", 0x309, 871},
    {"/battery_dead_finished_recondition", "boolean", 0x309, 870},
    {"/container_change", "boolean", 0x309, 859},
    {"/drive_letter", "boolean", 0x309, 860},
    {"/file_system", "boolean", 0x309, 861},
    {"/pause", "boolean", 0x309, 862},
    {"/resumed", "boolean", 0x309, 863},
    {"/failover_change", "boolean", 0x309, 864},
    {"/enclosure_fan", "boolean", 0x309, 873},
    {"/enclosure_power", "boolean", 0x301, 874},
    {"/enclosure_temp_abnormal", "boolean", 0x309, 875},
    {"/enclosure_temp_over", "boolean", 0x309, 876},
    {"/enclosure_fan_change", "boolean", 0x309, 877},
    {"/enclosure_power_change", "boolean", 0x309, 878},
    {"/not_mirror", "boolean", 0x309, 879},
    {"/mirror_no_space", "boolean", 0x309, 880},
    {"/no_unmirror", "boolean", 0x309, 881},
    {"/mirror_failover", "boolean", 0x309, 882},
    {"/mirror_no_create", "boolean", 0x309, 883},
    {"/mirror_no_failover", "boolean", 0x309, 884},
    {"/mirror_drive_failure", "boolean", 0x309, 885},
    {"/r5_rebuild_start", "boolean", 0x309, 886},
    {"/r5_rebuild_restart", "boolean", 0x309, 887},
    {"/r5_drive_failure", "boolean", 0x309, 888},
    {"/r5_no_rebuild", "boolean", 0x309, 889},
    {"/r5_no_scrub", "boolean", 0x309, 890},
    {"/r5_no_failover", "boolean", 0x309, 891},
    {"/r5_no_space", "boolean", 0x309, 892},
    {"/r5_rebuild_done", "boolean", 0x309, 895},
    {"/ss_almost_full", "boolean", 0x209, 893},
    {"/ss_full", "boolean", 0x209, 894},
    {"/smart", "boolean", 0x309, 905},
    {"/smart_fpt_exceeded", "boolean", 0x309, 896},
    {"/smart_fpt_test", "boolean", 0x309, 897},
    {"/smart_warning", "boolean", 0x309, 898},
    {"/smart_warning_temp", "boolean", 0x309, 899},
    {"/smart_warning_degraded", "boolean", 0x309, 900},
};
// Used only by the message row of the clear group.
const CVornCmdSwitchTable SwitchTableForMailClearMessage(SwitchArrayForMailClearMessage);

// Show message has the same switch names again, with help numbers from 906 to 958. The /computer
// and /domain numbers 906 and 907 are shared with show server.
const SVornCmdSwitchEntry SwitchArrayForMailShowMessage[] = {
    {"/computer", "string", 0x309, 906},
    {"/domain", "string", 0x309, 907},
    {"/all", "boolean", 0x309, 954},
    {"/container", "boolean", 0x309, 955},
    {"/fatal", "boolean", 0x309, 956},
    {"/battery", "boolean", 0x309, 957},
    {"/config_change", "boolean", 0x309, 908},
    {"/adapter_failure", "boolean", 0x309, 909},
    {"/battery_dead", "boolean", 0x309, 916},
    {"/battery_low_improving", "boolean", 0x309, 917},
    {"/battery_low_degrading", "boolean", 0x309, 918},
    {"/battery_good", "boolean", 0x309, 919},
    {"/battery_recondition_start", "boolean", 0x309, 920},
    {"/battery_good_finished_recondition", "boolean", 0x309, 923},
    {"/battery_low_finished_recondition", "boolean", 0x309, 922},
    {"/battery_dead_finished_recondition", "boolean", 0x309, 921},
    {"/container_change", "boolean", 0x309, 910},
    {"/drive_letter", "boolean", 0x309, 911},
    {"/file_system", "boolean", 0x309, 912},
    {"/pause", "boolean", 0x309, 913},
    {"/resumed", "boolean", 0x309, 914},
    {"/failover_change", "boolean", 0x309, 915},
    {"/enclosure_fan", "boolean", 0x309, 924},
    {"/enclosure_power", "boolean", 0x309, 925},
    {"/enclosure_temp_abnormal", "boolean", 0x309, 926},
    {"/enclosure_temp_over", "boolean", 0x309, 927},
    {"/enclosure_fan_change", "boolean", 0x309, 928},
    {"/enclosure_power_change", "boolean", 0x309, 929},
    {"/not_mirror", "boolean", 0x309, 930},
    {"/mirror_no_space", "boolean", 0x309, 931},
    {"/no_unmirror", "boolean", 0x309, 932},
    {"/mirror_failover", "boolean", 0x309, 933},
    {"/mirror_no_create", "boolean", 0x309, 934},
    {"/mirror_no_failover", "boolean", 0x309, 935},
    {"/mirror_drive_failure", "boolean", 0x309, 936},
    {"/r5_rebuild_start", "boolean", 0x309, 937},
    {"/r5_rebuild_restart", "boolean", 0x309, 938},
    {"/r5_drive_failure", "boolean", 0x309, 939},
    {"/r5_no_rebuild", "boolean", 0x309, 940},
    {"/r5_no_scrub", "boolean", 0x309, 941},
    {"/r5_no_failover", "boolean", 0x309, 942},
    {"/r5_no_space", "boolean", 0x309, 943},
    {"/r5_rebuild_done", "boolean", 0x309, 946},
    {"/ss_almost_full", "boolean", 0x209, 944},
    {"/ss_full", "boolean", 0x209, 945},
    {"/smart", "boolean", 0x309, 958},
    {"/smart_fpt_exceeded", "boolean", 0x309, 947},
    {"/smart_fpt_test", "boolean", 0x309, 948},
    {"/smart_warning", "boolean", 0x309, 949},
    {"/smart_warning_temp", "boolean", 0x309, 950},
    {"/smart_warning_degraded", "boolean", 0x309, 953},
};
// Used only by the message row of the show group.
const CVornCmdSwitchTable SwitchTableForMailShowMessage(SwitchArrayForMailShowMessage);

// Set server shares help numbers 845 and 846 with the /computer and /domain rows of set message,
// rather than having numbers of its own.
const SVornCmdSwitchEntry SwitchArrayForMailSetServer[] = {
    {"/computer", "string", 0x309, 845},
    {"/domain", "string", 0x309, 846},
};
// Used only by the server row of the set group.
const CVornCmdSwitchTable SwitchTableForMailSetServer(SwitchArrayForMailSetServer);

// The test command has its own help numbers 847 and 848 for /computer and /domain. These sit
// inside the range the set message switches use.
const SVornCmdSwitchEntry SwitchArrayForMailTest[] = {
    {"/computer", "string", 0x309, 847},
    {"/domain", "string", 0x309, 848},
};
// Used only by the test row of the top mail table.
const CVornCmdSwitchTable SwitchTableForMailTest(SwitchArrayForMailTest);

// Show server shares help numbers 906 and 907 with the /computer and /domain rows of show message.
const SVornCmdSwitchEntry SwitchArrayForMailShowServer[] = {
    {"/computer", "string", 0x309, 906},
    {"/domain", "string", 0x309, 907},
};
// Used only by the server row of the show group.
const CVornCmdSwitchTable SwitchTableForMailShowServer(SwitchArrayForMailShowServer);

// Clear has a single command, message, with no positional arguments; everything it acts on comes
// from its switches.
const SVornCmdCommandEntry CommandArrayForMailClear[] = {
    VcCommand("message", "", 959, DoMailClearMessage, 0x309, &SwitchTableForMailClearMessage),
};
// The clear group row in CommandArrayForMail points here, so this table must be defined before
// that array.
const CVornCmdCommandTable CommandTableForMailClear(CommandArrayForMailClear);

// Both show commands take no positional arguments and rely on their switch tables alone.
const SVornCmdCommandEntry CommandArrayForMailShow[] = {
    VcCommand("message", "", 951, DoMailShowMessage, 0x309, &SwitchTableForMailShowMessage),
    VcCommand("server", "", 952, DoMailShowServer, 0x309, &SwitchTableForMailShowServer),
};
// Pointed to by the show group row below.
const CVornCmdCommandTable CommandTableForMailShow(CommandArrayForMailShow);

// Set message takes two string arguments and set server takes one; each has its own switch table.
const SVornCmdCommandEntry CommandArrayForMailSet[] = {
    VcCommand("message", "!string !string", 960, DoMailSetMessage, 0x309, &SwitchTableForMailSetMessage),
    VcCommand("server", "!string", 961, DoMailSetServer, 0x309, &SwitchTableForMailSetServer),
};
// Pointed to by the set group row below.
const CVornCmdCommandTable CommandTableForMailSet(CommandArrayForMailSet);

// Top of the mail tree: three groups and one direct command, test, which takes one string. Every
// command and group row in this file carries mask 0x309, the same as the mail row in the standard
// root.
const SVornCmdCommandEntry CommandArrayForMail[] = {
    VcGroup("clear", 962, 0x309, &CommandTableForMailClear),
    VcGroup("show", 963, 0x309, &CommandTableForMailShow),
    VcGroup("set", 964, 0x309, &CommandTableForMailSet),
    VcCommand("test", "!string", 965, DoMailTest, 0x309, &SwitchTableForMailTest),
};
}  // namespace

// This is the only table in the file with external linkage; every other table and array here sits
// in the unnamed namespace.
const CVornCmdCommandTable CommandTableForMail(CommandArrayForMail);
