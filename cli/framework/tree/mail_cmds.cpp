// The mail notification commands. The message commands take the computer
// and domain switches and one switch per event or event group.
#include "framework/tree/tree_rows.h"

namespace {
VC_COMMAND_HANDLER const NA = VcCommandNotAvailable;

const SVornCmdSwitchEntry SwitchArrayForMailSetMessage[] = {
    {"/computer", "string", 0x309, 845},
    {"/domain", "string", 0x309, 846},
    {"/all", "boolean", 0x309, 802},
    {"/container", "boolean", 0x309, 803},
    {"/fatal", "boolean", 0x309, 804},
    {"/battery", "boolean", 0x309, 805},
    {"/config_change", "boolean", 0x309, 806},
    {"/adapter_failure", "boolean", 0x309, 807},
    {"/battery_dead", "boolean", 0x309, 808},
    {"/battery_low_improving", "boolean", 0x309, 809},
    {"/battery_low_degrading", "boolean", 0x309, 810},
    {"/battery_good", "boolean", 0x309, 811},
    {"/battery_recondition_start", "boolean", 0x309, 812},
    {"/battery_good_finished_recondition", "boolean", 0x309, 813},
    {"/battery_low_finished_recondition", "boolean", 0x309, 814},
    {"/battery_dead_finished_recondition", "boolean", 0x309, 815},
    {"/container_change", "boolean", 0x309, 816},
    {"/drive_letter", "boolean", 0x309, 817},
    {"/file_system", "boolean", 0x309, 818},
    {"/pause", "boolean", 0x309, 819},
    {"/resumed", "boolean", 0x309, 820},
    {"/failover_change", "boolean", 0x309, 821},
    {"/enclosure_fan", "boolean", 0x309, 822},
    {"/enclosure_power", "boolean", 0x1, 823},
    {"/enclosure_temp_abnormal", "boolean", 0x309, 824},
    {"/enclosure_temp_over", "boolean", 0x309, 825},
    {"/enclosure_fan_change", "boolean", 0x309, 826},
    {"/enclosure_power_change", "boolean", 0x309, 827},
    {"/not_mirror", "boolean", 0x309, 828},
    {"/mirror_no_space", "boolean", 0x309, 829},
    {"/no_unmirror", "boolean", 0x309, 830},
    {"/mirror_failover", "boolean", 0x309, 831},
    {"/mirror_no_create", "boolean", 0x309, 832},
    {"/mirror_no_failover", "boolean", 0x309, 833},
    {"/mirror_drive_failure", "boolean", 0x309, 834},
    {"/r5_rebuild_start", "boolean", 0x309, 835},
    {"/r5_rebuild_restart", "boolean", 0x309, 836},
    {"/r5_drive_failure", "boolean", 0x309, 837},
    {"/r5_no_rebuild", "boolean", 0x309, 838},
    {"/r5_no_scrub", "boolean", 0x309, 839},
    {"/r5_no_failover", "boolean", 0x300, 840},
    {"/r5_no_space", "boolean", 0x309, 841},
    {"/r5_rebuild_done", "boolean", 0x309, 842},
    {"/ss_almost_full", "boolean", 0x209, 843},
    {"/ss_full", "boolean", 0x209, 844},
    {"/smart", "boolean", 0x309, 849},
    {"/smart_fpt_exceeded", "boolean", 0x309, 850},
    {"/smart_fpt_test", "boolean", 0x309, 851},
    {"/smart_warning", "boolean", 0x309, 852},
    {"/smart_warning_temp", "boolean", 0x309, 853},
    {"/smart_warning_degraded", "boolean", 0x309, 854},
};
const CVornCmdSwitchTable SwitchTableForMailSetMessage(SwitchArrayForMailSetMessage);

const SVornCmdSwitchEntry SwitchArrayForMailClearMessage[] = {
    {"/computer", "string", 0x309, 855},
    {"/domain", "string", 0x309, 856},
    {"/all", "boolean", 0x309, 857},
    {"/container", "boolean", 0x309, 858},
    {"/fatal", "boolean", 0x309, 859},
    {"/battery", "boolean", 0x309, 860},
    {"/config_change", "boolean", 0x309, 861},
    {"/adapter_failure", "boolean", 0x309, 862},
    {"/battery_dead", "boolean", 0x309, 863},
    {"/battery_low_improving", "boolean", 0x309, 864},
    {"/battery_low_degrading", "boolean", 0x309, 865},
    {"/battery_good", "boolean", 0x309, 866},
    {"/battery_recondition_start", "boolean", 0x309, 867},
    {"/battery_good_finished_recondition", "boolean", 0x309, 868},
    {"/battery_low_finished_recondition", "boolean", 0x309, 869},
    {"/battery_dead_finished_recondition", "boolean", 0x309, 870},
    {"/container_change", "boolean", 0x309, 871},
    {"/drive_letter", "boolean", 0x309, 872},
    {"/file_system", "boolean", 0x309, 873},
    {"/pause", "boolean", 0x309, 874},
    {"/resumed", "boolean", 0x309, 875},
    {"/failover_change", "boolean", 0x309, 876},
    {"/enclosure_fan", "boolean", 0x309, 877},
    {"/enclosure_power", "boolean", 0x301, 878},
    {"/enclosure_temp_abnormal", "boolean", 0x309, 879},
    {"/enclosure_temp_over", "boolean", 0x309, 880},
    {"/enclosure_fan_change", "boolean", 0x309, 881},
    {"/enclosure_power_change", "boolean", 0x309, 882},
    {"/not_mirror", "boolean", 0x309, 883},
    {"/mirror_no_space", "boolean", 0x309, 884},
    {"/no_unmirror", "boolean", 0x309, 885},
    {"/mirror_failover", "boolean", 0x309, 886},
    {"/mirror_no_create", "boolean", 0x309, 887},
    {"/mirror_no_failover", "boolean", 0x309, 888},
    {"/mirror_drive_failure", "boolean", 0x309, 889},
    {"/r5_rebuild_start", "boolean", 0x309, 890},
    {"/r5_rebuild_restart", "boolean", 0x309, 891},
    {"/r5_drive_failure", "boolean", 0x309, 892},
    {"/r5_no_rebuild", "boolean", 0x309, 893},
    {"/r5_no_scrub", "boolean", 0x309, 894},
    {"/r5_no_failover", "boolean", 0x309, 895},
    {"/r5_no_space", "boolean", 0x309, 896},
    {"/r5_rebuild_done", "boolean", 0x309, 897},
    {"/ss_almost_full", "boolean", 0x209, 898},
    {"/ss_full", "boolean", 0x209, 899},
    {"/smart", "boolean", 0x309, 900},
    {"/smart_fpt_exceeded", "boolean", 0x309, 901},
    {"/smart_fpt_test", "boolean", 0x309, 902},
    {"/smart_warning", "boolean", 0x309, 903},
    {"/smart_warning_temp", "boolean", 0x309, 904},
    {"/smart_warning_degraded", "boolean", 0x309, 905},
};
const CVornCmdSwitchTable SwitchTableForMailClearMessage(SwitchArrayForMailClearMessage);

const SVornCmdSwitchEntry SwitchArrayForMailShowMessage[] = {
    {"/computer", "string", 0x309, 906},
    {"/domain", "string", 0x309, 907},
    {"/all", "boolean", 0x309, 908},
    {"/container", "boolean", 0x309, 909},
    {"/fatal", "boolean", 0x309, 910},
    {"/battery", "boolean", 0x309, 911},
    {"/config_change", "boolean", 0x309, 912},
    {"/adapter_failure", "boolean", 0x309, 913},
    {"/battery_dead", "boolean", 0x309, 914},
    {"/battery_low_improving", "boolean", 0x309, 915},
    {"/battery_low_degrading", "boolean", 0x309, 916},
    {"/battery_good", "boolean", 0x309, 917},
    {"/battery_recondition_start", "boolean", 0x309, 918},
    {"/battery_good_finished_recondition", "boolean", 0x309, 919},
    {"/battery_low_finished_recondition", "boolean", 0x309, 920},
    {"/battery_dead_finished_recondition", "boolean", 0x309, 921},
    {"/container_change", "boolean", 0x309, 922},
    {"/drive_letter", "boolean", 0x309, 923},
    {"/file_system", "boolean", 0x309, 924},
    {"/pause", "boolean", 0x309, 925},
    {"/resumed", "boolean", 0x309, 926},
    {"/failover_change", "boolean", 0x309, 927},
    {"/enclosure_fan", "boolean", 0x309, 928},
    {"/enclosure_power", "boolean", 0x309, 929},
    {"/enclosure_temp_abnormal", "boolean", 0x309, 930},
    {"/enclosure_temp_over", "boolean", 0x309, 931},
    {"/enclosure_fan_change", "boolean", 0x309, 932},
    {"/enclosure_power_change", "boolean", 0x309, 933},
    {"/not_mirror", "boolean", 0x309, 934},
    {"/mirror_no_space", "boolean", 0x309, 935},
    {"/no_unmirror", "boolean", 0x309, 936},
    {"/mirror_failover", "boolean", 0x309, 937},
    {"/mirror_no_create", "boolean", 0x309, 938},
    {"/mirror_no_failover", "boolean", 0x309, 939},
    {"/mirror_drive_failure", "boolean", 0x309, 940},
    {"/r5_rebuild_start", "boolean", 0x309, 941},
    {"/r5_rebuild_restart", "boolean", 0x309, 942},
    {"/r5_drive_failure", "boolean", 0x309, 943},
    {"/r5_no_rebuild", "boolean", 0x309, 944},
    {"/r5_no_scrub", "boolean", 0x309, 945},
    {"/r5_no_failover", "boolean", 0x309, 946},
    {"/r5_no_space", "boolean", 0x309, 947},
    {"/r5_rebuild_done", "boolean", 0x309, 948},
    {"/ss_almost_full", "boolean", 0x209, 949},
    {"/ss_full", "boolean", 0x209, 950},
    {"/smart", "boolean", 0x309, 953},
    {"/smart_fpt_exceeded", "boolean", 0x309, 954},
    {"/smart_fpt_test", "boolean", 0x309, 955},
    {"/smart_warning", "boolean", 0x309, 956},
    {"/smart_warning_temp", "boolean", 0x309, 957},
    {"/smart_warning_degraded", "boolean", 0x309, 958},
};
const CVornCmdSwitchTable SwitchTableForMailShowMessage(SwitchArrayForMailShowMessage);

const SVornCmdSwitchEntry SwitchArrayForMailSetServer[] = {
    {"/computer", "string", 0x309, 845},
    {"/domain", "string", 0x309, 846},
};
const CVornCmdSwitchTable SwitchTableForMailSetServer(SwitchArrayForMailSetServer);

const SVornCmdSwitchEntry SwitchArrayForMailTest[] = {
    {"/computer", "string", 0x309, 847},
    {"/domain", "string", 0x309, 848},
};
const CVornCmdSwitchTable SwitchTableForMailTest(SwitchArrayForMailTest);

const SVornCmdSwitchEntry SwitchArrayForMailShowServer[] = {
    {"/computer", "string", 0x309, 906},
    {"/domain", "string", 0x309, 907},
};
const CVornCmdSwitchTable SwitchTableForMailShowServer(SwitchArrayForMailShowServer);

const SVornCmdCommandEntry CommandArrayForMailClear[] = {
    VcCommand("message", "", 959, NA, 0x309, &SwitchTableForMailClearMessage),
};
const CVornCmdCommandTable CommandTableForMailClear(CommandArrayForMailClear);

const SVornCmdCommandEntry CommandArrayForMailShow[] = {
    VcCommand("message", "", 951, NA, 0x309, &SwitchTableForMailShowMessage),
    VcCommand("server", "", 952, NA, 0x309, &SwitchTableForMailShowServer),
};
const CVornCmdCommandTable CommandTableForMailShow(CommandArrayForMailShow);

const SVornCmdCommandEntry CommandArrayForMailSet[] = {
    VcCommand("message", "!string !string", 960, NA, 0x309, &SwitchTableForMailSetMessage),
    VcCommand("server", "!string", 961, NA, 0x309, &SwitchTableForMailSetServer),
};
const CVornCmdCommandTable CommandTableForMailSet(CommandArrayForMailSet);

const SVornCmdCommandEntry CommandArrayForMail[] = {
    VcGroup("clear", 962, 0x309, &CommandTableForMailClear),
    VcGroup("show", 963, 0x309, &CommandTableForMailShow),
    VcGroup("set", 964, 0x309, &CommandTableForMailSet),
    VcCommand("test", "!string", 965, NA, 0x309, &SwitchTableForMailTest),
};
}  // namespace

const CVornCmdCommandTable CommandTableForMail(CommandArrayForMail);
