// Every help text that a row or switch of the command tree shows, fetched
// through the row's own help number exactly as the help output fetches it,
// and compared byte for byte with the text the command language promises for
// that row. Also: the mail event switches of the three message commands use
// their number ranges and describe their own events, and every row and
// switch of the tree is either checked here or known to carry a text of the
// catalogue's own choosing.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_capture.h"
#include "framework/catalogue_text.h"

namespace {

// All 32 bits are set. HelpNumbers treats this value as "take every row or switch of the name,
// whatever its own mask", so it never compares against a row's or switch's mask. A table entry
// whose own mask held this same value would still be matched only through that skip.
const unsigned kAny = 0xFFFFFFFFu;  // no mask needed to single out the row or switch

// A row (switchName empty) or a switch of the row at path. mask singles out
// one of several rows or switches of the same name (they differ by context);
// number is the help number the row must carry, 0 when any number will do as
// long as the text is right.
struct QuotedHelp {
    // The blank-separated words that RowsAt walks from the roots, one table level per word. Each
    // word is compared with a row's word after Trim has cut its trailing blanks, so the words here
    // must be written bare.
    const char* path;
    // Compared exactly, leading slash included and with no trimming, against the names in the
    // row's switch table. An empty string means the entry checks the row's own help number
    // instead.
    const char* switchName;
    // Tested for equality with the row's or switch's own mask, not as a bit test. For example,
    // 0x100 picks only switches whose mask is exactly 0x100, and skips one whose mask is 0x600.
    unsigned mask;
    // When nonzero, every row or switch that the entry names must carry exactly this number. When
    // 0, only the number comparison is skipped; the text is still fetched under whatever number
    // the table holds and compared in full.
    unsigned number;
    // Compared byte for byte with the fetched text, so trailing blanks, doubled blanks and a
    // missing final period all count. Because it is a C string, the comparison ends at its first
    // NUL.
    const char* text;
};

// Each entry is checked on its own by CheckQuoted. One number may recur with the same text in
// several entries: 1156 serves five disk_set /unconditional switches, and 1063 serves three /cache
// switches. A path may appear both as a row entry and with its switches. Every name listed here
// also joins the known set of the coverage test, so dropping an entry makes that test fail unless
// the name moves to kUnquoted.
const QuotedHelp kQuoted[] = {
    {"close", "", kAny, 592, "Closes the currently opened controller when all access is completed."},
    {"exit", "", kAny, 594, "Closes the currently opened controller and exits the CLI."},
    {"open", "", kAny, 593,
     "Opens a controller for use in the CLI. The open command prepares a particular controller for access by the CLI."},
    {"toggle_more", "", kAny, 1092, "This operation turns on or off the <Press any key to continue> functionality."},
    {"history_size", "", kAny, 1168, "Set size of history buffer."},
    {"reset_window", "", kAny, 1199, "Reset the window."},
    {"logfile end", "", kAny, 783, "Ends and closes the output log file"},
    {"logfile start", "", kAny, 784, "Starts a log file for all outputted information."},
    {"logfile", "", kAny, 999, "Logs CLI output to file."},
    {"open", "/netware", kAny, 797,
     "Specifies whether to open the controller on a NetWare server. A value of TRUE indicates the CLI opens the "
     "controller for access on a NetWare server. Typically, you use this switch if you want to open a controller that "
     "resides on a NetWare system from a Windows NT system."},
    {"open", "/readonly", kAny, 577,
     "Specifies whether to open the controller for read-only access. A value of TRUE indicates that the CLI opens the "
     "controller for read-only access. If you open a controller with read-only access, you can use only the commands "
     "that do not change the controller configuration."},
    {"open", "/snapshot", kAny, 578,
     "Specifies that no configuration commands except snapshot are allowed. This access can be shared."},
    {"open", "/domain", kAny, 579,
     "Specifies the domain (the local domain or a trusted domain) in which the specified computer that contains the "
     "controller resides. If you do not specify this switch, the CLI assumes the local domain."},
    {"logfile start", "/append", kAny, 782, "Specifies the output should be appended to end of the file if it exists."},
    {"container list", "", kAny, 687, "Lists the containers or the specified container on a controller."},
    {"container show file_system", "", kAny, 676, "Shows details about an Ozm file system on a container."},
    {"container list", "/all", kAny, 659, "Lists all containers on the system."},
    {"container list", "/full", kAny, 660, "Lists all details for the container."},
    {"container create", "", kAny, 684, "Creates various containers and items."},
    {"container create volume", "", kAny, 655, "Creates a volume set."},
    {"container create mvolume", "", kAny, 651, "Creates a multilevel volume set."},
    {"container create stripe", "", kAny, 654, "Creates a stripe set."},
    {"container create raid5", "", kAny, 652, "Creates a RAID5 set."},
    {"container create mstripe", "", kAny, 650, "Creates a multilevel stripe set."},
    {"container create snapshot", "", kAny, 653,
     "Creates a snapshot of the first container, using the second container for backing space."},
    {"container create mirror", "", kAny, 648, "Creates a mirror set from a single entry volume set."},
    {"container create mmirror", "", kAny, 649,
     "Creates a multilevel container of mirror sets from a multilevel container of single entry volume sets."},
    {"container create volume", "/cache", kAny, 1063, "Enables the containers RAW mode cache."},
    {"container create volume", "/label", kAny, 647, "Specifies the label to assign to the volume set to be created."},
    {"container create mvolume", "/label", kAny, 630,
     "Specifies the container label to assign to the volume set to be created."},
    {"container create stripe", "/cache", kAny, 1063, "Enables the containers RAW mode cache."},
    {"container create stripe", "/chunk_size", 0x100, 643,
     "Specifies the chunk size for the stripe set. Defaults to 64K."},
    {"container create stripe", "/chunk_size", 0x600, 644, "Same as /stripe_size."},
    {"container create stripe", "/stripe_size", kAny, 645,
     "Specifies the stripe size for the stripe set. Defaults to 64K."},
    {"container create stripe", "/label", kAny, 646,
     "Specifies the container label to assign to the stripe set to be created."},
    {"container create raid5", "/cache", kAny, 1063, "Enables the containers RAW mode cache."},
    {"container create raid5", "/chunk_size", 0x100, 631,
     "Specifies the chunk size for the RAID5 set. Defaults to 64K."},
    {"container create raid5", "/chunk_size", 0x600, 632, "Same as /stripe_size."},
    {"container create raid5", "/stripe_size", kAny, 633,
     "Specifies the stripe size for the RAID5 set. Defaults to 64K."},
    {"container create raid5", "/label", kAny, 634, "Specifies the label to assign to the RAID5 set to be created."},
    {"container create raid5", "/scrub", kAny, 635,
     "Specifies that parity should be created by scrubbing. Access will be allowed immediately. Default is TRUE."},
    {"container create raid5", "/wait", kAny, 636,
     "If specified, command will return only after the parity is created. Default is FALSE."},
    {"container create raid5", "/clear", kAny, 637,
     "If you specify TRUE, the command sets up the parity during RAID-5 creation by clearing the entire RAID-5 set. "
     "The default is FALSE (i.e., the command does not clear the entire RAID-5 set)."},
    {"container create mstripe", "/chunk_size", 0x100, 626,
     "Specifies the chunk size for the stripe set. Defaults to 64K."},
    {"container create mstripe", "/chunk_size", 0x600, 627, "Same as /stripe_size."},
    {"container create mstripe", "/stripe_size", kAny, 628,
     "Specifies the stripe size for the stripe set. Defaults to 64K."},
    {"container create mstripe", "/label", kAny, 629,
     "Specifies the container label to assign to the stripe set to be created."},
    {"container create snapshot", "/chunk_size", 0x10409, 638,
     "Specifies the chunk size for the snapshot. Defaults to 16K"},
    {"container create snapshot", "/chunk_size", 0x10209, 639, "Same as /stripe_size."},
    {"container create snapshot", "/stripe_size", kAny, 640,
     "Specifies the stripe size for the snapshot. Defaults to 16K."},
    {"container create snapshot", "/compact", kAny, 642,
     "Forces usage of compact mode. Default determined by size of backing container."},
    {"container create snapshot", "/safe_mode", kAny, 641,
     "Specify TRUE to use safe mode. Safe mode allows the command to pause all I/O activities on the original "
     "container for a few seconds while it creates the snapshot (backing) container."},
    {"container create mirror", "/wait", kAny, 618, "Specifies synchronous mirror create operation."},
    {"container create mirror", "/io_delay", kAny, 619,
     "Specifies the number of milliseconds between each I/O used for the mirror create."},
    {"container create mmirror", "/io_delay", kAny, 620,
     "Specifies the number of milliseconds between each I/O used for the mirror create."},
    {"container create mmirror", "/wait", kAny, 621, "Specifies synchronous mirror create operation."},
    {"container delete", "", kAny, 685, "Deletes the specified container."},
    {"container delete", "/always", kAny, 678,
     "Specifies that the container will be deleted even if it has data on it. (This switch cannot override open "
     "files.)"},
    {"container delete", "/unconditional", kAny, 679,
     "Specifies that the container will be deleted even if it has data on it. (This switch will override open files.)"},
    {"container move", "", kAny, 696, "Moves the first container specified to the second container number specified."},
    {"container add_level", "", kAny, 682,
     "Creates a multilevel volume container which will contain the specified container as its only element."},
    {"container offline", "", kAny, 695, "takes the specified container offline."},
    {"container lock", "", kAny, 694, "Locks the specified container."},
    {"container unlock", "", kAny, 709, "Unlocks the specified container."},
    {"container readonly", "", kAny, 698, "Sets a container to have read only protection."},
    {"container readwrite", "", kAny, 699, "Sets a container to have read-write protection"},
    {"container clear", "", kAny, 711,
     "Clears the specified container. A container that has open files cannot be cleared. A container with a file "
     "system can be cleared only if you specify the /always switch."},
    {"container clear", "/always", kAny, 680,
     "If you specify TRUE, the command clears the container even if it has data on it. The default is  FALSE (i.e., "
     "the command clears the container only if it has no data on it). In both cases, all user files must be closed; "
     "the /always switch cannot override this restriction."},
    {"container clear", "/wait", kAny, 681,
     "If you set this switch to TRUE,the command clears the container synchronously and the command prompt does not "
     "return until the clear container task completes. The default is FALSE (i.e., the command clears the container "
     "asynchronously and the command prompt returns immediately)."},
    {"container promote", "", kAny, 697, "Changes a container to a multilevel container of single entry volume sets."},
    {"container scrub", "", kAny, 701, "Check and repairs the consistency of RAID5 sets or mirror sets."},
    {"container scrub", "/io_delay", kAny, 668,
     "Specifies the delay time in milliseconds between IOs when scrubbing the mirror."},
    {"container scrub", "/no_repair", kAny, 670,
     "Specifies that the mirror or RAID-5 set scrub operation be performed without repairing the error."},
    {"container scrub", "/wait", kAny, 669,
     "Specifies that the mirror or RAID-5 set scrub operation be performed synchronously."},
    {"container split", "", kAny, 707, "Splits the specified mirror set into two unrelated volume sets."},
    {"container unmirror", "", kAny, 708,
     "Changes the specified mirror set to a volume set and frees the redundant space."},
    {"container set io_delay", "", kAny, 673,
     "Sets the IO delay time in milliseconds between IOs for redundant container background tasks."},
    {"container set label", "", kAny, 674, "Assigns a new label to the specified container."},
    {"container remove snapshot", "", kAny, 666, "Removes a snapshot container."},
    {"container remove snapshot", "/unconditional", kAny, 667,
     "Specifies that the snapshot link will be removed even if the backing container has data on it. (This switch will "
     "override open files.)"},
    {"container show snapshot", "", kAny, 677, "Shows details and statistics for an Ozm snapshot container."},
    {"container update", "", kAny, 704, "Updates container attributes."},
    {"container update snapshot", "", kAny, 705,
     "Updates archive information from the snapshot (backing) container to the original container."},
    {"container update snapshot", "/wait", kAny, 706,
     "Specify TRUE to update the archive information synchronously. In this case, the command prompt does not return "
     "until the update snapshot task completes. Otherwise, specify FALSE to update the archive asynchronously. In this "
     "case, the command prompt returns immediately."},
    {"container assign", "", kAny, 683, "Assigns various items to a container."},
    {"container assign drive_letter", "", kAny, 616, "Assigns a drive letter to a container."},
    {"container remove drive_letter", "", kAny, 662, "Removes a drive letter assignment from a container."},
    {"container remove file_system", "", kAny, 665, "Removes the file system from a container."},
    {"container", "", kAny, 993, "Container operation commands."},
    {"container remove", "", kAny, 700, "Removes various items from a container."},
    {"container set", "", kAny, 702, "Sets various container parameters."},
    {"container show", "", kAny, 703, "Shows various items."},
    {"container reconfigure", "", kAny, 1028, "Change the configuration of a container."},
    {"container extend volume", "", kAny, 658, "Expands a volume set by adding more free space to it."},
    {"container extend mvolume", "", kAny, 657, "Expands a multilevel volume set by adding another container to it."},
    {"container extend file_system", "", kAny, 1046, "Extend the existing Ozm file system."},
    {"container format", "", kAny, 688, "Formats a partition on a container specified by the drive letter."},
    {"container reconfigure", "/chunk_size", 0x100, 1030, "Specifies a containers chunk size."},
    {"container reconfigure", "/chunk_size", 0x600, 1031, "Same as /stripe_size."},
    {"container reconfigure", "/stripe_size", kAny, 1032, "Specifies a containers stripe size."},
    {"container reconfigure", "/extend_fs", kAny, 1044,
     "Expands the file system after waiting for the reconfiguration. (Not for the FAT file system.)"},
    {"container reconfigure", "/mirror", kAny, 1035, "Reconfigure the container into a mirror."},
    {"container reconfigure", "/partition_move", kAny, 1034,
     "Specifies the container will move partitions instead of add extra space."},
    {"container reconfigure", "/partition_size", kAny, 1029, "Specifies the size of a partition."},
    {"container reconfigure", "/raid5", kAny, 1038, "Reconfigure the container into a raid5."},
    {"container reconfigure", "/raid01", kAny, 1039, "Reconfigure the container into a stripe of mirrors (RAID 0/1)."},
    {"container reconfigure", "/raid10", kAny, 1039, "Reconfigure the container into a stripe of mirrors (RAID 0/1)."},
    {"container reconfigure", "/restart", kAny, 1045, "Restart reconfiguring the container."},
    {"container reconfigure", "/stripe", kAny, 1036, "Reconfigure the container into a stripe."},
    {"container reconfigure", "/volume", kAny, 1037, "Reconfigure the container into a volume."},
    {"container reconfigure", "/wait", kAny, 1043, "If specified, waits for reconfig to complete before returning."},
    {"container extend volume", "/file_system", kAny, 656,
     "Expands the file system on the volume set after the volume set is extended. (Does not apply to FAT.)"},
    {"container extend mvolume", "/file_system", kAny, 656,
     "Expands the file system on the volume set after the volume set is extended. (Does not apply to FAT.)"},
    {"container format", "/allocation_size", kAny, 689, "Specifies the allocation size to use for NTFS format."},
    {"container format", "/compressed", kAny, 690, "Specifies the NTFS file system should default to compressed mode."},
    {"container format", "/file_system", kAny, 691, "Specifies the file system type (NTFS or FAT - defaults to NTFS)."},
    {"container format", "/label", kAny, 692, "Specifies the label to be put onto the file system."},
    {"container format", "/quick", kAny, 693, "Specifies a quick format operation is to be done."},
    {"container format", "/wait", kAny, 1089,
     "This switch will cause the format command to execute synchronously. It will not return until the format is "
     "done."},
    {"container set failover", "", kAny, 671, "Assigns failover space to a specific container."},
    {"container remove failover", "", kAny, 663, "Removes the failover space set for a specific redundant container."},
    {"container set global_failover", "", kAny, 672, "Assigns failover space all containers."},
    {"container remove global_failover", "", kAny, 664, "Removes a global failover assignment."},
    {"container show failover", "", kAny, 675, "Shows the failover devices assigned to a container."},
    {"controller set automatic_failover", "", kAny, 1068,
     "Turns on or off automatic failover for the specified controller."},
    {"controller show automatic_failover", "", kAny, 1075,
     "Displays the automatic failover status (enabled or disabled) for the specified controller."},
    {"container set cache", "", kAny, 1017,
     "Sets caching parameters for a container.  Useful only if a native operating system's file system resides on the "
     "container."},
    {"container show cache", "", kAny, 1018, "Display Caching Parameters for a container."},
    {"container release_cache", "", kAny, 1047, "Release the cache buffers associated with a container."},
    {"config cache_stat", "", kAny, 1025, "Shows global statistics for the RAW mode cache."},
    {"controller set automatic_failover", "/cluster_partner", kAny, 1071,
     "Specifies the ID of the controller on which you want to turn on or off automatic failover.  Specify 0 (for the "
     "controlling partner) or 1 (for the peer partner). You must specify a value if your controller resides in a "
     "clustering environment."},
    {"controller set automatic_failover", "/failover_enabled", 0x600, 1069,
     "Specifies whether to turn on or off automatic failover on the specified controller. Specify 1 to enable, 0 to "
     "disable, defaults to 0."},
    {"controller set automatic_failover", "/failover_enabled", 0x100, 1070,
     "Specifies whether to turn on or off automatic failover on the specified controller. Specify 1 to enable, 0 to "
     "disable, defaults to 1."},
    {"controller show automatic_failover", "/cluster_partner", kAny, 1076,
     "Specifies the ID of the controller on which you want to display automatic failover status (enabled or disabled). "
     " Specify 0 (for the controlling partner) or 1 (for the peer partner). You must specify a value if your "
     "controller resides in a clustering environment."},
    {"container set cache", "/read_cache_enable", kAny, 1020,
     "If you set this switch to TRUE, the command enables the read cache for the specified container."},
    {"container set cache", "/unprotected", kAny, 1022,
     "Specifies whether to set the container's write cache to disable, enable when protected, or enable always. You "
     "use this switch in conjunction with the /unprotected switch to accomplish the desired setting. See the CLI "
     "Reference Guide for more information. "},
    {"container set cache", "/write_cache_enable", kAny, 1021,
     "Specifies whether to set the container's write cache to disable, enable when protected, or enable always. You "
     "use this switch in conjunction with the /unprotected switch to accomplish the desired setting. See the CLI "
     "Reference Guide for more information. "},
    {"config cache_stat", "/clear", kAny, 1026, "Clear global statistics for the RAW mode cache."},
    {"disk list", "", kAny, 777, "Lists the disks available on this controller."},
    {"disk verify", "", kAny, 780, "Verifies all the blocks on a SCSI device."},
    {"disk zero", "", kAny, 781, "Zeros entire disk device."},
    {"disk initialize", "", kAny, 776,
     "Initializes the disk structures necessary to use a SCSI device with the controller."},
    {"disk blink", "", kAny, 1082,
     "This command will cause the drive light to blink.  Specify the number of seconds to blink or 0 to stop."},
    {"disk remove dead_partitions", "", kAny, 774, "This command will remove all dead partitions from a disk."},
    {"disk set default", "", kAny, 759, "Sets the various disk defaults for all subsequent CLI commands."},
    {"disk set smart", "", kAny, 1061, "Change a device's SMART configuration."},
    {"disk show default", "", kAny, 764, "Shows the various defaults set for the CLI commands."},
    {"disk show defects", "", kAny, 765, "Shows the number of defects and/or defect list on a particular disk drive."},
    {"disk show partition", "", kAny, 766, "Shows the partitions on the disks attached to this controller."},
    {"disk show smart", "", kAny, 1051, "Displays SMART values and settings for SMART enabled devices."},
    {"disk show space", "", kAny, 767, "Shows space usage on the disks attached to the controller."},
    {"disk list", "/all", kAny, 760, "Displays a list of all SCSI devices on the currently opened controller."},
    {"disk list", "/full", kAny, 761,
     "Displays detailed information for one or all SCSI devices on the currently opened controller."},
    {"disk verify", "/repair", kAny, 770, "Specifies that any bad blocks which are found should be replaced."},
    {"disk verify", "/wait", kAny, 771, "Specifies verify be done synchronously."},
    {"disk zero", "/always", kAny, 772,
     "Specifies that the disk should be zeroed even if old structures are found on it. (This switch cannot override "
     "open files.)"},
    {"disk zero", "/wait", kAny, 773, "Specifies that the disk zero operation be done synchronously."},
    {"disk initialize", "/always", kAny, 768,
     "Creates new on-disk structures even if old structures are found on the disk. (This switch cannot override open "
     "files.)"},
    {"disk initialize", "/unconditional", kAny, 769,
     "Creates new on-disk structures even if old structures are found on the disk. (This switch will override open "
     "files.)"},
    {"disk blink", "/wait", kAny, 1083, "Specifies that the disk blink operation be done synchronously."},
    {"disk set smart", "/all", kAny, 1052, "Sets SMART configurations for all devices."},
    {"disk set smart", "/clear", kAny, 1053, "Clears the SMART error count for the specified device."},
    {"disk set smart", "/enable_exceptions", kAny, 1062, "Enable SMART exception reporting."},
    {"disk set smart", "/logerr", kAny, 1054, "Enable or disable logging of SMART exceptions."},
    {"disk set smart", "/perf", kAny, 1056,
     "Report exceptions according to the MRIE mode FALSE, or do not cause delays while doing exception operations TRUE "
     "(this may disable some or all reporting)."},
    {"disk set smart", "/report_count", kAny, 1057,
     "Specifies the number of times an exception may be reported (0 is no limit to the number of times an exception "
     "may be reported)."},
    {"disk set smart", "/update", kAny, 1059, "Updates the number of device errors found on the specifed SCSI device."},
    {"disk show defects", "/full", kAny, 762, "Specifies that all of the disk defects should be listed."},
    {"disk show smart", "/all", kAny, 1048, "Lists SMART configurations for all devices."},
    {"disk show smart", "/full", kAny, 1049,
     "Displays detailed SMART configuration information for one or all SCSI disks."},
    {"disk show smart", "/view_changeable", kAny, 1050, "Shows which values may be set on a SMART drive."},
    {"disk show space", "/all", kAny, 763, "Lists all space usage on the system."},
    {"disk_set list", "", kAny, 1112, "Lists all the disk sets on the controller."},
    {"disk_set create", "", kAny, 1114, "Create disk set."},
    {"disk_set add", "", kAny, 1118, "Add disks to a disk set."},
    {"disk_set remove", "", kAny, 1119, "Remove disks from a disk set. "},
    {"disk_set delete", "", kAny, 1120, "Delete a disk set."},
    {"disk_set takeownership", "", kAny, 1130, "Take the ownership of a disk set owned by nobody."},
    {"disk_set releaseownership", "", kAny, 1131, "Release the ownership of a disk set."},
    {"disk_set forceownership", "", kAny, 1132, "Force the ownership of a disk set."},
    {"disk_set changelabel", "", kAny, 1133, "Change the label of a disk set."},
    {"disk_set changesparepool", "", kAny, 1134, "Change the attributes of a disk set (spare pool or non-spare pool)."},
    {"disk_set attach", "", kAny, 1143, "Attach the disk set."},
    {"disk_set detach", "", kAny, 1144, "Detach the disk set."},
    {"disk_set OSmanaged", "", kAny, 1154, "Change disk set attribute OSmanaged."},
    {"disk_set list", "/members", kAny, 1113, "Specifies listing all the members of a disk set."},
    {"disk_set list", "/full", kAny, 8002, "Specifies listing all the information of a disk set."},
    {"disk_set create", "/label", kAny, 1115, "Specifies a label for the disk set."},
    {"disk_set create", "/partner", kAny, 1121, "Specifies the disk set owned by the partner."},
    {"disk_set create", "/spare", kAny, 1122, "Specifies the disk set as a spare pool."},
    {"disk_set create", "/init", kAny, 8004, "Create a disk set and initialize all the drives."},
    {"disk_set add", "/init", kAny, 8005, "Add drive(s) to the disk set and initialize the drive(s)."},
    {"disk_set remove", "/unconditional", kAny, 1117, "Specifies unconditional remove disks from a disk set."},
    {"disk_set remove", "/init", kAny, 1147, "Remove drive(s) from disk set and initialize the drive(s)."},
    {"disk_set delete", "/unconditional", kAny, 1116, "Specifies unconditional delete a disk set."},
    {"disk_set delete", "/init", kAny, 1146, "Delete the disk set and initialize all the drives."},
    {"disk_set takeownership", "/partner", kAny, 1142,
     "Take ownership of the disk set which is owned by nobody on the partner node."},
    {"disk_set takeownership", "/unconditional", kAny, 1156, "Change disk set attribute even if it is managed by os."},
    {"disk_set releaseownership", "/unconditional", kAny, 1156,
     "Change disk set attribute even if it is managed by os."},
    {"disk_set forceownership", "/partner", kAny, 1141,
     "Force ownership of the disk set which is owned by someone on the partner node."},
    {"disk_set forceownership", "/unconditional", kAny, 1156, "Change disk set attribute even if it is managed by os."},
    {"disk_set changelabel", "/unconditional", kAny, 1156, "Change disk set attribute even if it is managed by os."},
    {"disk_set changesparepool", "/unconditional", kAny, 1156,
     "Change disk set attribute even if it is managed by os."},
    {"disk_set attach", "/unconditional", kAny, 1139, "Attach the disk set unconditionally."},
    {"disk_set detach", "/unconditional", kAny, 1140, "Detach the disk set unconditionally."},
    {"disk_set OSmanaged", "/false", kAny, 1149, "Set the disk set to be non OS managed. (default is OS managed.)"},
    {"controller list", "", kAny, 600, "Lists all of the controllers on a given system."},
    {"controller list", "/domain", kAny, 596, "Specifies the domain in which the host to be searched resides."},
    {"controller details", "", kAny, 597,
     "Shows details about the controller including revision levels for all components."},
    {"controller show channels", "", kAny, 1088,
     "This command will show all of the channels on the controller with its characteristics."},
    {"controller reset_scsi_bus", "", 0x500, 605, "Resets the specified SCSI bus."},
    {"controller reset_scsi_bus", "/cluster_partner", kAny, 608,
     "Specify the value 0 if you want to perform the operation on the controlling partner. Otherwise, specify the "
     "value 1 if you want to perform the operation on the peer partner. You must specify this switch if you are "
     "working in a clustering environment."},
    {"controller reset_scsi_channel", "", kAny, 606, "Resets the specified SCSI channel."},
    {"controller reset_scsi_bus", "", 0x200, 607, "Same as reset_scsi_channel."},
    {"controller rescan", "", kAny, 603, "Rescans the SCSI buses, and updates all underlying structures."},
    {"controller pause_io", "", kAny, 601, "Stops all IO to allow online manipulation of hardware."},
    {"controller resume_io", "", kAny, 609, "Does rescan operation and then resumes IO after pause_io."},
    {"controller set container_verify", "", kAny, 1081, "Turn on or off the container verify task."},
    {"controller set container_verify", "/verify_enabled", kAny, 1080,
     "Specifies if the container verify task should run.  Specify 1 for yes, 0 for no.  defaults to 1."},
    {"controller show container_verify", "", kAny, 1077,
     "Displays the status of the container verify background task."},
    {"controller set benchmark", "", kAny, 1072,
     "Enables or disables the benchmark performance option for the controller."},
    {"controller set benchmark", "/enabled", kAny, 1073,
     "Specifies whether to turn on or off benchmark performance option on the specified controller."},
    {"controller show benchmark", "", kAny, 1074,
     "Displays the benchmark performance option status (enabled or disabled) for the controller."},
    {"controller free_snapshots", "", kAny, 598, "Clears NVRAM used in snapshots that are unconfigured."},
    {"controller show unconfigured_snapshots", "", kAny, 599,
     "Shows if there is NVRAM being used for unconfigured snapshots."},
    {"controller firmware update", "", kAny, 611,
     "Updates the controller's firmware from a specified flash image file."},
    {"controller firmware save", "", kAny, 612,
     "Saves controller's current firmware to the specified flash image file."},
    {"controller firmware save", "/unconditional", kAny, 613, "Unconditionally overwrites an existing file."},
    {"controller firmware compare", "", kAny, 614,
     "Compares controller's current firmware with the specified flash image file."},
    {"controller set", "", kAny, 1066, "Used to set various controller settings."},
    {"controller show", "", kAny, 1067, "Used to display various controller settings."},
    {"controller firmware", "", kAny, 610, "Updates, saves and compares the controller's firmware."},
    {"controller reset_scsi_channel", "/cluster_partner", kAny, 608,
     "Specify the value 0 if you want to perform the operation on the controlling partner. Otherwise, specify the "
     "value 1 if you want to perform the operation on the peer partner. You must specify this switch if you are "
     "working in a clustering environment."},
    {"task", "", kAny, 1000, "Task operation commands."},
    {"task list", "", kAny, 793, "Lists the specified task or all the tasks running on the controller."},
    {"task resume", "", kAny, 794, "Resumes a task that was suspended or all of the tasks that were suspended."},
    {"task stop", "", kAny, 795, "Stops a task on the controller, or all of the tasks on the controller."},
    {"task suspend", "", kAny, 796, "Suspends a task on the controller, or all of the tasks on the controller."},
    {"task list", "/all", kAny, 0, "Lists all of the tasks on the controller."},
    {"task list", "/cluster_partner", kAny, 0,
     "Specifies the ID of the controller from which you want to display a list of one or all running tasks.  Specify 0 "
     "(for the controlling partner) or 1 (for the peer partner). You must specify a value if your controller resides "
     "in a clustering environment."},
    {"task resume", "/all", kAny, 0, "Resumes all of the tasks on the controller."},
    {"task resume", "/cluster_partner", kAny, 0,
     "Specifies the ID of the controller from which you want to resume one or all tasks previously suspended.  Specify "
     "0 (for the controlling partner) or 1 (for the peer partner). You must specify a value if your controller resides "
     "in a clustering environment."},
    {"task stop", "/all", kAny, 0, "Stops all of the tasks on the controller."},
    {"task stop", "/cluster_partner", kAny, 0,
     "Specifies the ID of the controller from which you want to stop one or all running tasks.  Specify 0 (for the "
     "controlling partner) or 1 (for the peer partner). You must specify a value if your controller resides in a "
     "clustering environment."},
    {"task suspend", "/all", kAny, 0, "Suspends all of the tasks on the controller."},
    {"task suspend", "/cluster_partner", kAny, 0,
     "Specifies the ID of the controller from which you want to suspend one or all running tasks.  Specify 0 (for the "
     "controlling partner) or 1 (for the peer partner). You must specify a value if your controller resides in a "
     "clustering environment."},
    {"diagnostic show history", "", kAny, 745, "Displays the history buffer contained in the controller NVRAM."},
    {"diagnostic show history", "/old", kAny, 736,
     "Specifies that this command use the controller history buffer from the previous boot."},
    {"diagnostic show history", "/current", kAny, 737,
     "Specifies that this command use the current controller history buffer (default)."},
    {"diagnostic dump text", "", kAny, 725, "Displays text output for important internal data structures."},
    {"diagnostic dump structures", "", kAny, 723, "Dumps all of the container structures to the specified files."},
    {"diagnostic show boot_parameter", "", kAny, 739, "Displays the value of the specified boot-time parameter"},
    {"diagnostic set boot_parameter", "", kAny, 727, "Sets the specified controller boot-time parameter."},
    {"diagnostic clear boot_parameters", "", kAny, 712, "Clears all of the controller boot-time parameters."},
    {"diagnostic load_containers", "", kAny, 749,
     "When in maintenance mode, this allows the containers to be loaded so that they can be verified."},
    {"controller battery_recondition", "", kAny, 1084,
     "This command will cause the controller battery to begin reconditioning.  This process will take approximately 8 "
     "hours, during this period performance will be degraded. "},
    {"diagnostic battery_replace", "", kAny, 1086,
     "This command will cause the controller battery to initialize all parameters. This operation should normally only "
     "be done after the controller battery has been replaced."},
    {"diagnostic soft_error set", "", kAny, 754,
     "Sets a flag on the controller that allows disks to report soft errors."},
    {"diagnostic soft_error clear", "", kAny, 755,
     "Clears the flag on the controller that allows disks to report soft errors."},
    {"diagnostic soft_error disable", "", kAny, 756,
     "Causes the controller to relinquish control of the soft error reporting setting. On all disks, including those "
     "added to the controller at a later time, the setting of the soft error reporting flag remains in its current "
     "state."},
    {"diagnostic soft_error show", "", kAny, 757,
     "Displays the setting of the flag on the controller that allows disks to report soft errors."},
    {"diagnostic soft_error show", "/disks", kAny, 758,
     "For each disk, displays the status of the flag that controls soft error reporting and indicates whether the disk "
     "supports this feature."},
    {"diagnostic moderation set Timer", "", kAny, 1162, "Set the Default Interrupt Timer on the controller."},
    {"diagnostic moderation set Count", "", kAny, 1163, "Set the Default Interrupt Count on the controller."},
    {"diagnostic moderation show Timer", "", kAny, 1164, "Display the Default Interrupt Timer on the controller."},
    {"diagnostic moderation show Count", "", kAny, 1165, "Display the Default Interrupt Count on the controller."},
    {"container restore RAID5", "", kAny, 1091,
     "This operation attempts to restore a RAID5 container that has a number of dead partitions as members.  This "
     "operation is not always successful and should be taken as a measure of last resort."},
    {"config DiagnosticShowFs_nvram_cache", "", kAny, 743, "Displays the status of the file system NVRAM cache."},
    {"config DiagnosticClearFs_nvram_cache", "", kAny, 715, "Clears all file system NVRAM cache."},
    {"config DiagnosticClearFs_nvram_cache", "/cluster_partner", kAny, 716,
     "Specify clustered adapter partner number, required for clustered adapters."},
    {"config DiagnosticPanicOnBreak", "", kAny, 731, "Used to turn PanicOnTakeABreak on and off."},
    {"config break", "", kAny, 732,
     "Used to cause the controller to break.  This will cause the controller to cease functioning."},
    {"config DiagnosticFibTimeout", "", kAny, 734, "Used to turn Fib Timeouts on and off."},
    {"diagnostic clear", "", kAny, 746, "Clear operation commands."},
    {"diagnostic dump", "", kAny, 748, "Dump operation commands."},
    {"diagnostic set", "", kAny, 751, "Set operation commands."},
    {"diagnostic show", "", kAny, 752, "Show operation commands."},
    {"diagnostic soft_error", "", kAny, 753,
     "Sets or displays the status of the flag on the controller that allows disks to report soft errors."},
    {"diagnostic moderation", "", kAny, 1166, "Display and set moderation control values on the controller."},
    {"diagnostic moderation set", "", kAny, 1160, "Used to set moderation values on the controller."},
    {"diagnostic moderation show", "", kAny, 1161, "Used to display moderation values on the controller."},
    {"enclosure list", "", kAny, 989, "Lists enclosure information."},
    {"enclosure list", "/all", kAny, 970, "Lists all enclosures on the system."},
    {"enclosure list", "/full", kAny, 971, "Lists all details for the enclosure."},
    {"enclosure show status", "", kAny, 975, "Displays the enclosure general status."},
    {"enclosure show fan", "", kAny, 972, "Displays the enclosure fan status."},
    {"enclosure show power", "", kAny, 973, "Displays the enclosure power supply status."},
    {"enclosure show slot", "", kAny, 974, "Displays the enclosure device slot status."},
    {"enclosure show temperature", "", kAny, 976, "Displays the enclosure temperature sensor status."},
    {"enclosure set alarm", "", kAny, 977, "Sets the enclosure speaker."},
    {"enclosure set alarm", "/on", kAny, 969, "Set the alarm on or off of the enclosure"},
    {"enclosure set door", "", kAny, 978, "Locks or unlocks the enclosure door."},
    {"enclosure set fan", "", kAny, 979, "Sets the enclosure fan speed"},
    {"enclosure set fan", "/off", kAny, 966, "Set the fan to off state."},
    {"enclosure set interval", "", kAny, 980, "Sets the monitor interval in seconds."},
    {"enclosure set power", "", kAny, 981, "Sets enclosure power supply."},
    {"enclosure set power", "/off", kAny, 967, "Set the power supply to off state."},
    {"enclosure set scsiid", "", kAny, 982, "Sets the SCSI id of the device slot."},
    {"enclosure set temperature", "", kAny, 983, "Sets the temperature threshold to report warning."},
    {"enclosure activate slot", "", kAny, 984, "Activates a device in the enclosure."},
    {"enclosure identify slot", "", kAny, 985, "Identifies a device in the enclosure."},
    {"enclosure identify slot", "/stop", kAny, 1169, "Stops identifing the slot."},
    {"enclosure prepare slot", "", kAny, 986, "Prepares a device in the enclosure to be inserted or removed."},
    {"enclosure", "", kAny, 997, "Enclosure management commands."},
    {"enclosure show", "", kAny, 992, "Shows enclosure configuration information."},
    {"enclosure set", "", kAny, 991, "Sets enclosure configuration information."},
    {"enclosure activate", "", kAny, 987, "Activates a device in the enclosure."},
    {"enclosure identify", "", kAny, 988, "Identifies a device in the enclosure."},
    {"enclosure prepare", "", kAny, 990, "Prepares a device in a slot."},
    {"remote", "", kAny, 595, "Remote operation commands."},
    {"mail", "", kAny, 998, "Mail configuration commands."},
    {"mail set", "", kAny, 964, "Sets Mail Configuration Information."},
    {"mail clear", "", kAny, 962, "Clear Event information for an event.  Disable the event."},
    {"mail show", "", kAny, 963, "Shows Mail Configuration Information."},
    {"remote list", "", kAny, 587,
     "Displays a list of all remote computers that are running the Vorn Remote Management Services Agent (network "
     "services software)."},
    {"remote users", "", kAny, 591, "Displays a list of all users who are accessing controllers on a remote computer."},
    {"remote scan", "", kAny, 589,
     "Updates the network connection database with computers running the Vorn Remote Management Services Agent."},
    {"remote add", "", kAny, 585, "Adds a computer's connection information to the network connection database."},
    {"remote delete", "", kAny, 586,
     "Deletes a computer's connection information from the network connection database."},
    {"remote lock", "", kAny, 588,
     "Locks computer's or NetWare server's connection information in the network connection database."},
    {"remote unlock", "", kAny, 590,
     "Unlocks a computer's or NetWare server's connection information in the network connection database."},
    {"mail set server", "", kAny, 961, "Sets the Mail Server used to process mail messages."},
    {"mail set server", "/computer", kAny, 0, "Specifies the computer that is being configured."},
    {"mail set server", "/domain", kAny, 0, "Specifies the domain that the computer resides in."},
    {"mail set message", "", kAny, 960, "Sets the Message Information for an event."},
    {"mail set message", "/computer", kAny, 0, "Specifies the computer that is being configured."},
    {"mail set message", "/domain", kAny, 0, "Specifies the domain that the computer resides in."},
    {"mail clear message", "", kAny, 959, "Disables e-mail notification for the specified events."},
    {"mail clear message", "/computer", kAny, 0, "Specifies the computer that is being configured."},
    {"mail clear message", "/domain", kAny, 0, "Specifies the domain that the computer resides in."},
    {"mail test", "", kAny, 965, "Send a test message from the indicated computer to the recipient."},
    {"mail test", "/computer", kAny, 0, "Specifies the computer that is being configured."},
    {"mail test", "/domain", kAny, 0, "Specifies the domain that the computer resides in."},
    {"mail show message", "", kAny, 951, "Display the Mail Message Information for an event."},
    {"mail show message", "/computer", kAny, 0, "Specifies the computer that is being configured."},
    {"mail show message", "/domain", kAny, 0, "Specifies the domain that the computer resides in."},
    {"mail show server", "", kAny, 952, "Display the Mail Server used to process mail messages."},
    {"mail show server", "/computer", kAny, 0, "Specifies the computer that is being configured."},
    {"mail show server", "/domain", kAny, 0, "Specifies the domain that the computer resides in."},
    {"config", "", kAny, 0, "a subset of FSU config commands."},
    {"config diskadmin", "", kAny, 0, "return Disk Administrator number."},
    {"config dump_memory", "", kAny, 0,
     "Causes the contents of the specified memory address to be dumped to the specified file.  Usage - diagnostic dump "
     "memory <address> <number of bytes to dump> <name of file to receive the data>."},
    {"config profile start", "", kAny, 0, "Start controller profiling."},
    {"config profile stop", "", kAny, 0, "Stops controller profiling."},
    {"config profile terminate", "", kAny, 0,
     "Terminates profiling on the controller.  Saves the profile data in the specified file."},
    {"config serial_number set", "", kAny, 0,
     "USE ONLY WHEN DIRECTED BY YOUR CONTROLLERS TECHNICAL SUPPORT.  Modify the factory set controller serial number."},
    {"config serial_number reset", "", kAny, 0,
     "USE ONLY WHEN DIRECTED BY YOUR CONTROLLERS TECHNICAL SUPPORT.  Restore and display the factory set serial "
     "number."},
    {"config setdead", "", kAny, 0, "Sets partition in container to dead state"},
    {"config showcache", "", kAny, 0, "Show cache debug information."},
    {"config smart", "", kAny, 0, "Shows space usage on the disks attached to the controller."},
    {"config taskcount", "", kAny, 0, "return taskcount."},
    {"config profile", "", kAny, 0, "Controller profile commands.  Starts, Stops, or Terminates Controller Profiling."},
    {"config serial_number", "", kAny, 0,
     "USE ONLY WHEN DIRECTED BY YOUR CONTROLLERS TECHNICAL SUPPORT.  Commands use to change and restore controller "
     "serial numbers."},
    {"config dump_memory", "/over_write", kAny, 0,
     "If this flag is set to TRUE then the dump file will be overwritten if it exists."},
    {"config smart", "/all", kAny, 0, "Sets SMART configurations for all devices."},
    {"config smart", "/clear", kAny, 0, "Clears the SMART error count for the specified device."},
    {"config smart", "/mrie", kAny, 1055,
     "Specifies the Method of Reporting Informational Exceptions field (MRIE).  The available choices are: (0) Do not "
     "report exception conditions (3) Report exceptions after a SCSI command if reporting recovered error allowed (4) "
     "Report exceptions after a SCSI command unconditionally (5) Report exceptions after a SCSI command as no sense "
     "and (6) Report only when polled."},
    {"config smart", "/test", kAny, 0, "Generates a test SMART error event."},
    {"config taskcount", "/wait", kAny, 0, "Wait until all tasks complete"},
    {"clitest", "", kAny, 1010, "clitest {keyword} [params]"},
    {"clitest all", "", kAny, 1007, "cmdtest all {boolean} {integer} {string} {scsi_device} {free_space} {container}"},
    {"clitest rptbool", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clitest defaults", "", kAny, 1009, "cmdtest defaults {scsi_device} {free_space}"},
    {"clitest partitionList", "", kAny, 1007,
     "cmdtest all {boolean} {integer} {string} {scsi_device} {free_space} {container}"},
    {"clitest create", "", kAny, 1007,
     "cmdtest all {boolean} {integer} {string} {scsi_device} {free_space} {container}"},
    {"clitest list", "", kAny, 1007, "cmdtest all {boolean} {integer} {string} {scsi_device} {free_space} {container}"},
    {"clitest event", "", kAny, 1007,
     "cmdtest all {boolean} {integer} {string} {scsi_device} {free_space} {container}"},
    {"clitest fail", "", kAny, 1007, "cmdtest all {boolean} {integer} {string} {scsi_device} {free_space} {container}"},
    {"clitest flush", "", kAny, 1007,
     "cmdtest all {boolean} {integer} {string} {scsi_device} {free_space} {container}"},
    {"clutest", "", kAny, 1010, "clitest {keyword} [params]"},
    {"clutest GetAdapterByDiskSet", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest sendhostid", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest expose", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest listctr", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest keepalive", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest arbitrate", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest release", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest dsstartevent", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clutest dsfinishevent", "", kAny, 1008, "cmdtest rptbool {bool...}"},
    {"clitest all", "/boolean", kAny, 1001, "/bool={Boolean test}"},
    {"clitest all", "/integer", kAny, 1002, "/int={Integer test}"},
    {"clitest all", "/scsi_device", kAny, 1003, "/scsi={SCSI Device test"},
    {"clitest all", "/string", kAny, 1004, "/string={String test value"},
    {"clitest all", "/free_space", kAny, 1005, "/free_space={Free Space test value"},
    {"clitest all", "/container", kAny, 1006, "/container={Container test value}"},
    {"clitest create", "/volume", kAny, 1001, "/bool={Boolean test}"},
    {"clitest create", "/vofv", kAny, 1001, "/bool={Boolean test}"},
    {"clitest create", "/vofm", kAny, 1001, "/bool={Boolean test}"},
    {"clitest create", "/raid5", kAny, 1002, "/int={Integer test}"},
    {"clitest create", "/mirror", kAny, 1003, "/scsi={SCSI Device test"},
    {"clitest create", "/stripe", kAny, 1004, "/string={String test value"},
    {"clitest create", "/raid10", kAny, 1004, "/string={String test value"},
    {"clitest create", "/label", kAny, 1004, "/string={String test value"},
    {"clitest fail", "/offset", kAny, 1001, "/bool={Boolean test}"},
    {"clitest fail", "/size", kAny, 1001, "/bool={Boolean test}"},
};

// The /cluster_partner switches whose texts are fixed in part: the head, a
// phrase that names the operation, and the common tail.
struct PartnerHelp {
    // Walked by RowsAt exactly as QuotedHelp::path is.
    const char* path;
    // Every entry in kPartner uses "/cluster_partner". It is still a field so that Name and
    // HelpNumbers take it the same way as in kQuoted.
    const char* switchName;
    // Always checked: unlike QuotedHelp, a zero here has no "any number" meaning, so an entry with
    // 0 would expect the help number 0.
    unsigned number;
    // Searched for anywhere in the text with find, not at a fixed offset. Several phrases repeat
    // the head in full, which also pins whether the text says "from which" or "on which" right
    // after "controller".
    const char* phrase;
};

// Must be the exact prefix of each partner text. As a std::string it is 35 bytes long, so the
// trailing NUL of the array is not part of the comparison.
const char kPartnerHead[] = "Specifies the ID of the controller ";
// Must be the exact suffix. It starts with two blanks, so a text with only one blank before
// "Specify 0" fails. A text shorter than this tail fails the ASSERT_GE before any substring is
// taken.
const char kPartnerTail[] =
    "  Specify 0 (for the controlling partner) or 1 (for the peer partner). You must specify a value if your "
    "controller resides in a clustering environment.";

// There are 14 switches, each with its own number. No mask field exists, so every same-named
// switch under every row of the path is checked with kAny. Their names join the known set of the
// coverage test.
const PartnerHelp kPartner[] = {
    {"controller show container_verify", "/cluster_partner", 1078,
     "on which you want to display container verify status (enabled or disabled)"},
    {"controller set container_verify", "/cluster_partner", 1079,
     "on which you want to turn on or off container verify"},
    {"diagnostic show history", "/cluster_partner", 738, "Specifies the ID of the controller from which you want to"},
    {"diagnostic dump text", "/cluster_partner", 726, "Specifies the ID of the controller from which you want to"},
    {"diagnostic dump structures", "/cluster_partner", 724,
     "Specifies the ID of the controller from which you want to"},
    {"diagnostic show boot_parameter", "/cluster_partner", 740,
     "Specifies the ID of the controller from which you want to"},
    {"diagnostic set boot_parameter", "/cluster_partner", 728,
     "Specifies the ID of the controller from which you want to"},
    {"diagnostic clear boot_parameters", "/cluster_partner", 713,
     "Specifies the ID of the controller from which you want to"},
    {"diagnostic load_containers", "/cluster_partner", 750,
     "Specifies the ID of the controller from which you want to"},
    {"controller battery_recondition", "/cluster_partner", 1085,
     "Specifies the ID of the controller on which you want to"},
    {"diagnostic battery_replace", "/cluster_partner", 1087, "Specifies the ID of the controller on which you want to"},
    {"config DiagnosticShowFs_nvram_cache", "/cluster_partner", 744,
     "Specifies the ID of the controller from which you want to"},
    {"config DiagnosticPanicOnBreak", "/cluster_partner", 733,
     "Specifies the ID of the controller from which you want to"},
    {"config DiagnosticFibTimeout", "/cluster_partner", 735,
     "Specifies the ID of the controller from which you want to"},
};

// These are the top-level tables. RowsAt searches the first word of a path in all four, and
// Collect walks each one. A path whose first word stands in more than one root therefore yields
// several rows, and each of them must pass.
const CVornCmdCommandTable* const kRoots[] = {&CommandTableForNonAdpt, &CommandTableForDki, &CommandTableForStd,
                                              &CommandTableForTest};

// Cuts only trailing blanks, so a row word stored with blanks after it still equals the bare word
// of a path. Leading blanks and any other whitespace stay, and an all-blank word becomes empty.
std::string Trim(const char* word) {
    // This copies the word. The table's own storage is never changed.
    std::string s(word);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    // This is returned by value, so callers may compare or concatenate the result freely.
    return s;
}

// Splits on any run of whitespace through operator>>. For example, "logfile  start" and "logfile
// start" both give {"logfile", "start"}. An empty or all-blank path gives no words.
std::vector<std::string> Words(const std::string& path) {
    // The stream reads a copy of path, so the caller's string is never touched.
    std::istringstream in(path);
    std::vector<std::string> words;
    // The loop ends when extraction fails at the end of the string. A trailing blank therefore
    // adds no empty word.
    for (std::string w; in >> w;) words.push_back(w);
    // The words keep their path order, which RowsAt relies on to descend one level per word.
    return words;
}

// The rows a path names (several when one word stands twice in a table).
std::vector<const SVornCmdCommandEntry*> RowsAt(const std::string& path) {
    // An empty path gives no words. The loop then never runs and RowsAt returns no rows, which
    // CheckQuoted reports as "no such row or switch".
    std::vector<std::string> words = Words(path);
    // The first word is looked up in all four roots at once. This is how one path can reach rows
    // in several roots.
    std::vector<const CVornCmdCommandTable*> tables(std::begin(kRoots), std::end(kRoots));
    std::vector<const SVornCmdCommandEntry*> rows;
    // Each pass narrows the search to the rows that match word w among the current tables. The sub
    // tables of those rows become the tables searched for word w+1.
    for (size_t w = 0; w < words.size(); ++w) {
        // Only the rows that match the last word should survive, so the rows found for earlier
        // words are dropped here before each new pass.
        rows.clear();
        for (const CVornCmdCommandTable* t : tables)
            for (unsigned i = 0; i < t->Count(); ++i)
                if (Trim(t->Row(i).word) == words[w]) rows.push_back(&t->Row(i));
        // From here on, only the sub tables of this level's matches are searched. If a word
        // matched nothing, the list stays empty and every later word finds nothing too.
        tables.clear();
        for (const SVornCmdCommandEntry* r : rows)
            if (r->subTable) tables.push_back(r->subTable);
    }
    // The rows matching the final word, from every branch that reached it, in the order of kRoots
    // and then of table rows.
    return rows;
}

// The help numbers that a row or one of its switches shows.
std::vector<unsigned> HelpNumbers(const std::string& path, const std::string& switchName, unsigned mask) {
    // This holds one number per matching row or switch, duplicates included, so a path that
    // reaches two rows is checked twice.
    std::vector<unsigned> numbers;
    // Each row the path names is taken in turn, and each can add its own number or the numbers of
    // its switches.
    for (const SVornCmdCommandEntry* row : RowsAt(path)) {
        // This is the row case. The row's own mask is compared, and `continue` keeps the row's
        // number from being mixed with its switches' numbers.
        if (switchName.empty()) {
            // For example, "controller reset_scsi_bus" with mask 0x200 takes only the row whose
            // mask equals 0x200, while kAny takes both rows.
            if (mask == kAny || row->mask == mask) numbers.push_back(row->help);
            continue;
        }
        // A row with no switch table adds nothing for a switch name. If no row of the path has
        // that switch, the result is empty.
        if (!row->switchTable) continue;
        for (unsigned i = 0; i < row->switchTable->Count(); ++i) {
            const SVornCmdSwitchEntry& sw = row->switchTable->Row(i);
            // The comparison is exact, as a std::string against a C string, and the switch name is
            // not trimmed. The switch's own mask is compared, not the row's.
            if (switchName == sw.name && (mask == kAny || sw.mask == mask)) numbers.push_back(sw.help);
        }
    }
    // Empty means nothing matched. Every caller treats that as a failure, either as an error
    // message or by failing an ASSERT.
    return numbers;
}

// The text that help shows for number, fetched into the help output's own
// buffer; a text that the buffer cannot hold whole is an error.
bool HelpText(unsigned number, std::string& text) {
    // The size comes from the help output's own constant, so a text that fits here fits there, and
    // one that is cut here would be cut there too.
    char buf[CVornCmdCLI::kHelpTextSize];
    // Only a return of 1 counts as "the whole text fit", as the comment above says. Any other
    // value makes HelpText return false.
    int whole = VcGetCatalogueText(number, buf, sizeof buf);
    // The buffer is copied even when the fetch failed. The caller can then also report the text as
    // it was fetched, cut or not.
    text = buf;
    // The text stays filled in on failure. Callers check this result and the text separately.
    return whole == 1;
}

// Empty when every row or switch that q names shows q's text under q's
// number; otherwise what is wrong.
std::string CheckQuoted(const QuotedHelp& q) {
    // A path that reaches several rows, or a switch standing under several of them, gives several
    // numbers. Each one is checked in full.
    std::vector<unsigned> numbers = HelpNumbers(q.path, q.switchName, q.mask);
    // An entry that names nothing fails rather than passing with no checks. Without this, a
    // misspelled path or switch in kQuoted would go unnoticed.
    if (numbers.empty()) return "no such row or switch";
    // Problems for all numbers are collected into one message, so a single failure reports every
    // mismatch at once.
    std::ostringstream err;
    for (unsigned number : numbers) {
        // This check is skipped when the entry's number is 0. For example, if "container create
        // stripe /chunk_size" with mask 0x100 showed 644, the message would be "help number 644,
        // expected 643; ".
        if (q.number != 0 && number != q.number) err << "help number " << number << ", expected " << q.number << "; ";
        std::string text;
        // The next check runs even after this one fails. A cut text can then also be reported as a
        // mismatch, showing how much of it was fetched.
        if (!HelpText(number, text)) err << "text " << number << " missing or too long for help; ";
        // The fetched text is quoted in full, so the message shows exactly which bytes differ from
        // the expected text.
        if (text != q.text) err << "text " << number << " is \"" << text << "\"; ";
    }
    // Each problem ends in "; ". The string is empty only when every number passed the number,
    // length and text checks.
    return err.str();
}

// Joins path and switch with one blank, the same way Collect builds the names it gathers. The
// coverage test relies on these two formats being equal.
std::string Name(const char* path, const char* switchName) {
    // *switchName tests only the first byte. For example, "open" with "/readonly" gives "open
    // /readonly", while "open" with "" gives just "open".
    return *switchName ? std::string(path) + " " + switchName : std::string(path);
}

// EXPECT rather than ASSERT, so one run reports every failing entry and not just the first.
TEST(HelpTexts, EveryQuotedRowAndSwitchShowsItsTextByteForByte) {
    // The streamed Name labels each failure with the row or switch it concerns.
    for (const QuotedHelp& q : kQuoted) EXPECT_EQ("", CheckQuoted(q)) << Name(q.path, q.switchName);
}

// Checks that CheckQuoted really rejects near misses. A checker that always returned empty would
// otherwise let the first test pass unnoticed.
TEST(HelpTexts, ATextThatDiffersByOneByteIsCaught) {
    // A row, a switch, a text that ends in a blank, and a switch singled out
    // by its context.
    const QuotedHelp picks[] = {
        {"disk_set remove", "", kAny, 1119, "Remove disks from a disk set. "},
        {"config taskcount", "/wait", kAny, 0, "Wait until all tasks complete"},
        {"task stop", "/all", kAny, 0, "Stops all of the tasks on the controller."},
        {"container create stripe", "/chunk_size", 0x100, 643,
         "Specifies the chunk size for the stripe set. Defaults to 64K."},
    };
    // The two picks with number 0 show that the text is still checked when the number check is
    // skipped.
    for (const QuotedHelp& q : picks) {
        // The unchanged entry must pass first. Every later failure can then only come from the
        // change made to it. This is an ASSERT, so a failing pick ends the whole test.
        ASSERT_EQ("", CheckQuoted(q)) << Name(q.path, q.switchName);
        // A copy. The three changed texts below are built from it, and the original q.text is
        // never changed.
        std::string good = q.text;
        // The three changes are: drop the last byte, add a blank, and change one byte. For "Remove
        // disks from a disk set. " (30 bytes), the first change removes exactly the trailing blank
        // that the text ends in.
        std::vector<std::string> bad = {good.substr(0, good.size() - 1), good + " ", good};
        // XOR with 0x20 swaps the case of an ASCII letter. In the 30-byte example, byte 15 'o'
        // becomes 'O'. On a blank it would give a NUL, which ends the C string early, so the text
        // still differs.
        bad.back()[good.size() / 2] ^= 0x20;
        // Each changed text must now fail on its own, against the same row or switch that just
        // passed.
        for (const std::string& b : bad) {
            QuotedHelp changed = q;
            // b lives in bad for the whole loop, so the pointer from c_str() stays valid while
            // CheckQuoted runs.
            changed.text = b.c_str();
            // The message shows the changed text, so a change the checker missed can be seen
            // directly in the output.
            EXPECT_NE("", CheckQuoted(changed)) << Name(q.path, q.switchName) << ": \"" << b << "\"";
        }
        // The text stays the right one here, so this failure can only come from the number check.
        QuotedHelp wrongNumber = q;
        // For the two picks with number 0, this turns the number check on. The expected failure
        // relies on none of the four picked rows or switches carrying 577.
        wrongNumber.number = 577;
        // The text is unchanged here, so this must fail on the number alone.
        EXPECT_NE("", CheckQuoted(wrongNumber)) << Name(q.path, q.switchName);
    }
}

// Checks the texts whose middle differs per switch. Each text is pinned by its number, its head,
// its phrase and its tail, not by the full text.
TEST(HelpTexts, PartnerSwitchesNameTheirOperation) {
    for (const PartnerHelp& p : kPartner) {
        // kAny, so every same-named switch under every row that the path reaches is checked.
        std::vector<unsigned> numbers = HelpNumbers(p.path, p.switchName, kAny);
        // An ASSERT: a missing switch stops the test instead of letting the loop below run zero
        // times and pass.
        ASSERT_FALSE(numbers.empty()) << Name(p.path, p.switchName);
        for (unsigned number : numbers) {
            // The number is always checked here. kPartner has no "any number" case.
            EXPECT_EQ(p.number, number) << Name(p.path, p.switchName);
            std::string text;
            // EXPECT, so a text that was cut is still checked for head, phrase and tail, which
            // shows where it was cut.
            EXPECT_TRUE(HelpText(number, text)) << number;
            // These are copied into strings so that their sizes and the comparisons below ignore
            // the trailing NUL of the arrays.
            const std::string head = kPartnerHead, tail = kPartnerTail;
            // compare returns 0 only when the first 35 bytes equal the head. A shorter text is
            // compared against the whole head and gives a nonzero result.
            EXPECT_EQ(0u, text.compare(0, head.size(), head)) << number << ": " << text;
            // The phrase may sit anywhere in the text, the head included, because find searches
            // the whole string.
            EXPECT_NE(std::string::npos, text.find(p.phrase)) << number << ": " << text;
            // This guard comes first: for a text shorter than the tail, text.size() - tail.size()
            // would wrap around and substr would throw out_of_range.
            ASSERT_GE(text.size(), tail.size()) << number;
            // The tail must end the text exactly, with nothing after its final period.
            EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << number;
        }
    }
}

// ---- the event switches of the mail message commands ----------------------------------------------

// Each event switch and the event its help describes, the same words in all
// three commands.
struct MailEvent {
    // Looked up, with its slash, in the switch table of each of the three message commands.
    const char* switchName;
    // Must end the help text, after a blank, in every one of the three commands.
    const char* event;
};

// The list has 49 entries, shared by all three commands. The last five name groups of events
// rather than single ones. The same list also adds 147 names to the known set of the coverage
// test.
const MailEvent kMailEvents[] = {
    {"/config_change", "when the configuration of the controller changes."},
    {"/adapter_failure", "when the controller fails."},
    {"/container_change", "when a container is created, deleted or changed."},
    {"/drive_letter", "when a drive letter assignment changes."},
    {"/file_system", "when a file system on a container changes."},
    {"/pause", "when I/O on the controller is paused."},
    {"/resumed", "when I/O on the controller is resumed."},
    {"/failover_change", "when the failover space assignments change."},
    {"/battery_dead", "when the controller battery is dead."},
    {"/battery_low_improving", "when the controller battery is low and improving."},
    {"/battery_low_degrading", "when the controller battery is low and degrading."},
    {"/battery_good", "when the controller battery is good."},
    {"/battery_recondition_start", "when the controller battery starts reconditioning."},
    {"/battery_dead_finished_recondition", "when the controller battery is dead after reconditioning."},
    {"/battery_low_finished_recondition", "when the controller battery is low after reconditioning."},
    {"/battery_good_finished_recondition", "when the controller battery is good after reconditioning."},
    {"/enclosure_fan", "when an enclosure fan fails."},
    {"/enclosure_power", "when an enclosure power supply fails."},
    {"/enclosure_temp_abnormal", "when an enclosure reports an abnormal temperature."},
    {"/enclosure_temp_over", "when an enclosure temperature rises above its threshold."},
    {"/enclosure_fan_change", "when the status of an enclosure fan changes."},
    {"/enclosure_power_change", "when the status of an enclosure power supply changes."},
    {"/not_mirror", "when a container is no longer mirrored."},
    {"/mirror_no_space", "when there is not enough space to mirror a container."},
    {"/no_unmirror", "when a mirror set cannot be unmirrored."},
    {"/mirror_failover", "when a mirror set starts a failover to a spare."},
    {"/mirror_no_create", "when a mirror set cannot be created."},
    {"/mirror_no_failover", "when a mirror set cannot fail over to a spare."},
    {"/mirror_drive_failure", "when a drive of a mirror set fails."},
    {"/r5_rebuild_start", "when a RAID-5 rebuild starts."},
    {"/r5_rebuild_restart", "when a RAID-5 rebuild restarts."},
    {"/r5_drive_failure", "when a drive of a RAID-5 set fails."},
    {"/r5_no_rebuild", "when a RAID-5 set cannot be rebuilt."},
    {"/r5_no_scrub", "when a RAID-5 set cannot be scrubbed."},
    {"/r5_no_failover", "when a RAID-5 set cannot fail over to a spare."},
    {"/r5_no_space", "when there is not enough space to rebuild a RAID-5 set."},
    {"/ss_almost_full", "when a snapshot backing container is almost full."},
    {"/ss_full", "when a snapshot backing container is full."},
    {"/r5_rebuild_done", "when a RAID-5 rebuild completes."},
    {"/smart_fpt_exceeded", "when a SMART device exceeds its failure prediction threshold."},
    {"/smart_fpt_test", "when a SMART device reports a test failure prediction."},
    {"/smart_warning", "when a SMART device reports a warning."},
    {"/smart_warning_temp", "when a SMART device reports a temperature warning."},
    {"/smart_warning_degraded", "when a SMART device reports a degraded condition."},
    {"/all", "all of the events."},
    {"/container", "all of the container events."},
    {"/fatal", "all of the fatal events."},
    {"/battery", "all of the battery events."},
    {"/smart", "all of the SMART events."},
};

// One of the three message commands, with the rules its event texts must keep.
struct MailCommand {
    // The path of the command, walked by RowsAt like any other row path.
    const char* path;
    // Each verb is tested as an exact prefix, trailing blank included. This lets "Displays " and
    // "Display " both pass for one command.
    std::vector<const char*> verbs;  // one of them begins every event text
    // The exact set of numbers the event switches must use, all of them and each one once.
    std::set<unsigned> numbers;      // the numbers the event switches use, one each
};

// Inclusive at both ends. If from is greater than to, nothing is added.
std::set<unsigned> Range(unsigned from, unsigned to, std::set<unsigned> more = {}) {
    // more is taken by value and returned filled, so nested calls build unions: Range(802, 844,
    // Range(849, 854)) gives 43 + 6 = 49 numbers.
    for (unsigned n = from; n <= to; ++n) more.insert(n);
    // The result can seed another Range call or be stored directly in MailCommand::numbers.
    return more;
}

// For each message command, checks that each of the 49 event switches uses its own number from the
// command's range and that its text begins with the command's verb and ends with its event.
TEST(HelpTexts, MailEventSwitchesUseTheirRangesAndDescribeTheirEvents) {
    // Each range set has exactly 49 members, one per kMailEvents entry. For example, clear uses
    // 857..905 = 49, and show uses 908..950 plus 953..958 = 43 + 6.
    const MailCommand commands[] = {
        {"mail set message", {"Enables "}, Range(802, 844, Range(849, 854))},
        {"mail clear message", {"Clears ", "Disables "}, Range(857, 905)},
        {"mail show message", {"Displays ", "Display "}, Range(908, 950, Range(953, 958))},
    };
    // The commands are checked independently, each with its own set of used numbers.
    for (const MailCommand& c : commands) {
        // This fills as switches are checked, to catch two switches sharing one number within a
        // command.
        std::set<unsigned> used;
        // Every event is checked under every command, so a switch missing from any one of them
        // fails.
        for (const MailEvent& e : kMailEvents) {
            // kAny, so a switch that stands twice under the path shows up here as two numbers.
            std::vector<unsigned> numbers = HelpNumbers(c.path, e.switchName, kAny);
            // Exactly one switch must match. This is an ASSERT because numbers[0] below would be
            // out of range on an empty result.
            ASSERT_EQ(1u, numbers.size()) << c.path << " " << e.switchName;
            // The only number, now that the ASSERT has proved there is exactly one.
            unsigned number = numbers[0];
            // The number must lie inside the command's own set. A switch using another command's
            // number fails here.
            EXPECT_EQ(1u, c.numbers.count(number)) << c.path << " " << e.switchName << ": " << number;
            // insert().second is false when the number was already used under this command, so two
            // switches sharing a number are caught.
            EXPECT_TRUE(used.insert(number).second) << c.path << " " << e.switchName << ": " << number << " twice";
            std::string text, event = e.event;
            // EXPECT, so a text that was cut is still checked for its verb and its event below.
            EXPECT_TRUE(HelpText(number, text)) << number;
            bool verbFirst = false;
            // True if any one of the verbs prefixes the text. compare with the verb's length fails
            // for a text shorter than the verb.
            for (const char* verb : c.verbs) verbFirst = verbFirst || text.compare(0, strlen(verb), verb) == 0;
            EXPECT_TRUE(verbFirst) << c.path << " " << e.switchName << ": " << text;
            // The strict greater-than keeps the index of the byte before the event valid. The
            // blank check requires the event to be a whole phrase: for "/pause", the text must end
            // in " when I/O on the controller is paused.".
            bool eventLast = text.size() > event.size() &&
                             text.compare(text.size() - event.size(), event.size(), event) == 0 &&
                             text[text.size() - event.size() - 1] == ' ';
            // The message gives the command, the switch, its number and the full text.
            EXPECT_TRUE(eventLast) << c.path << " " << e.switchName << " (" << number << "): " << text;
        }
        // Together with the membership and no-repeat checks, this equality means the 49 switches
        // map onto all 49 numbers, with none left unused.
        EXPECT_EQ(c.numbers, used) << c.path;
    }
}

// ---- every row and switch accounted for --------------------------------------------------------------

// Rows and switches whose texts are the catalogue's own choice.
const char* const kUnquoted[] = {
    "container extend",
    "container restore",
    "controller",
    "diagnostic",
    "disk",
    "disk remove",
    "disk set",
    "disk show",
    "disk_set",
    "enclosure set door /lock",
    "remote delete /domain",
    "remote delete /netware",
    "remote list /netware",
    "remote lock /domain",
    "remote lock /netware",
    "remote unlock /domain",
    "remote unlock /netware",
    "remote users /domain",
};

// Walks the tree depth first in table order, pushing every row path and every switch name it
// finds. A name standing twice is pushed twice, so the total counts both.
void Collect(const CVornCmdCommandTable* t, const std::string& path, std::vector<std::string>& names) {
    // Rows are taken in table order, each one followed at once by its switches and then its sub
    // rows.
    for (unsigned i = 0; i < t->Count(); ++i) {
        const SVornCmdCommandEntry& e = t->Row(i);
        // Top-level rows have no prefix, so their names have no leading blank. Row words are
        // trimmed so that the names match the bare words in kQuoted and kPartner.
        std::string p = path.empty() ? Trim(e.word) : path + " " + Trim(e.word);
        // The row's own name is pushed before its switches and sub rows.
        names.push_back(p);
        if (e.switchTable)
            for (unsigned s = 0; s < e.switchTable->Count(); ++s) names.push_back(p + " " + e.switchTable->Row(s).name);
        // The row's full path becomes the prefix for its sub rows, so every level adds one word.
        if (e.subTable) Collect(e.subTable, p, names);
    }
}

// Every name in the tree must be listed somewhere in this file, and the total number of names is
// pinned.
TEST(HelpTexts, EveryRowAndSwitchIsCheckedOrKnownToBeFree) {
    // Starts from the rows and switches whose text the catalogue may choose freely.
    std::set<std::string> known(std::begin(kUnquoted), std::end(kUnquoted));
    // Every row and switch checked for its full text is added here.
    for (const QuotedHelp& q : kQuoted) known.insert(Name(q.path, q.switchName));
    // Every /cluster_partner switch checked by head, phrase and tail is added here.
    for (const PartnerHelp& p : kPartner) known.insert(Name(p.path, p.switchName));
    // The 49 event switches under each of the three message commands, 147 names in all.
    for (const char* path : {"mail set message", "mail clear message", "mail show message"})
        for (const MailEvent& e : kMailEvents) known.insert(Name(path, e.switchName));
    // This gathers the names of every row and switch in the four roots.
    std::vector<std::string> names;
    // Each root starts with an empty prefix, so its top-level words stand alone.
    for (const CVornCmdCommandTable* root : kRoots) Collect(root, "", names);
    // The total is pinned, duplicates included. Adding or removing any row or switch in any table
    // fails here even when its name is already known.
    EXPECT_EQ(575u, names.size());
    // count on a set is 0 or 1, so each collected name must appear in at least one list. Only this
    // direction is checked: a listed name with no row or switch in the tree does not fail here.
    for (const std::string& n : names) EXPECT_EQ(1u, known.count(n)) << n << " has no help text to check";
}

}  // namespace
