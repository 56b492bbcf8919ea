// Container commands of the host's drive letters and file system.
#include "commands/remaining_cmds.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_api.h"
#include "commands/container_create.h"
#include "fsa_cache_nvram.h"
#include "fsa_tasks.h"
#include "fsa_threads.h"

namespace {

// Turns the adapter handle, stored as an integer in the console's shared info, into the pointer
// form the Fsa calls here take. Every Do handler runs CheckAdapterOpen before its first use.
void* Handle(CVornCmdCLI* cli) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(cli->GetCommonInfo()->adapterHandle));
}

// Packs a container parameter into the number, uid and serial triple the library calls take.
// Handlers call it after FixUpExistingContainer, which gets the parameter by non-const reference.
tag_FSA_CONTAINER Tag(const CParamContainer& c) {
    return {c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
}

bool Given(CParamValueArray& params, const char* name) { return params.Exists(name) != 0; }
// An absent switch reads as off, and a given switch is true only when its boolean value is
// nonzero.
bool True(CParamValueArray& params, const char* name) {
    return Given(params, name) && static_cast<int>(static_cast<CParamBool&>(params.SW(name))) != 0;
}
// Leaves out untouched when the switch is absent or has no value, so each caller presets the
// default before the call (allocation 0, chunk 0).
bool Integer(CParamValueArray& params, const char* name, long long& out) {
    if (!params.Exists(name)) return false;
    CParamInt& v = params.SW(name);
    if (!v.Specified()) return false;
    out = static_cast<long long>(v);
    return true;
}
// Gives the fallback for an absent switch or one without a value; otherwise gives the switch's own
// string, which stays owned by params.
const char* Text(CParamValueArray& params, const char* name, const char* fallback) {
    if (!params.Exists(name)) return fallback;
    const CParamString& v = static_cast<CParamString&>(params.SW(name));
    return v.Specified() ? v.GetString() : fallback;
}

// Positional values a reconfigure or extend command line may carry.
const unsigned kMaxValues = 32;
// The information did not fit: the fixed part read is enough here.
const FSA_STATUS kStsTooSmall = 5;

// Copies the same three fields into the id form that CliWaitForTask takes for the reconfiguration
// wait.
VC_CONTAINER_ID IdOf(const tag_FSA_CONTAINER& c) {
    VC_CONTAINER_ID id;
    id.number = c.id;
    id.uid = c.uid;
    id.serial = c.serial;
    return id;
}

// The task function of a reconfiguration and of a format.
const unsigned kReconfigureTask = 14;
const unsigned kFormatTask = 20;

}  // namespace

int ExtendAnyFileSystem(CVornCmdCLI* cli, const tag_FSA_CONTAINER* container) {
    // The buffer is the fixed part of the container information plus 28 zeroed bytes. Nothing in
    // it is read afterwards.
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_FIXED + 28, 0);
    FSA_STATUS st = FsaGetContainerInfo(Handle(cli), 0, container, reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data()),
                                        static_cast<unsigned>(buffer.size()));
    // A too-small status is accepted because only the query's success matters here, before the
    // extend is requested.
    if (st != FSA_STS_SUCCESS && st != kStsTooSmall) return FsaCheckStatus(st, cli);
    // The extend is only scheduled, and the two lines below tell the user that a reboot applies
    // it.
    st = FsaNTExtendNativeFileSystem(Handle(cli), container);
    if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    cli->DisplayOutputF("The system has been marked to expand the file system on the next reboot.\n");
    cli->DisplayOutputF("Reboot the system to get the file system to expand to show the new space.\n");
    return 1;
}

int DoContainerExtendFileSystem(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& given = static_cast<CParamContainer&>(params.P(0));
    // A failed fix-up has already been reported, and the handler returns 0 before any adapter
    // call.
    if (!FixUpExistingContainer(cli, given)) return 0;
    const tag_FSA_CONTAINER c = Tag(given);
    return ExtendAnyFileSystem(cli, &c);
}

int DoContainerExtendVolume(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& given = static_cast<CParamContainer&>(params.P(0));
    if (!FixUpExistingContainer(cli, given)) return 0;
    const tag_FSA_CONTAINER volume = Tag(given);
    const bool fileSystem = True(params, "/file_system");
    // Parameter 0 is the volume and parameters 1 to n-1 are free-space pieces, so n counts the
    // volume too: a volume and three pieces give n = 4.
    const unsigned n = params.GetParameterCount();
    if (n > kMaxValues) {
        cli->DisplayCommandError("CLI does not support more than 32 free space elements for volume expansion.");
        return 0;
    }
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    for (unsigned i = 1; i < n; ++i) {
        CParamFreeSpace& space = params.P(i);
        // Fix-up gets the index among the free spaces (i - 1), so the first piece is 0. Any
        // failure ends the command before any growth is requested.
        if (!FixUpFreeSpace(cli, space, static_cast<int>(i - 1))) return 0;
        spaces.push_back(VcFreeSpaceOf(cli, space));
    }
    // Pieces are added one call at a time after all of them were parsed. A failure midway returns
    // with the earlier pieces already added.
    for (const FSA_STORAGE_DEVICE_SPACE& s : spaces) {
        FSA_STATUS st = FsaGrowPrimaryVolumeSet(Handle(cli), &volume, &s, 0);
        if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    }
    cli->DisplayOutputF("Container %d expanded.\n", static_cast<int>(volume.id));
    // The file-system extend runs only after every grow succeeded, and its result becomes the
    // command's result.
    return fileSystem ? ExtendAnyFileSystem(cli, &volume) : 1;
}

int DoContainerExtendMvolume(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const unsigned n = params.GetParameterCount();
    // Container 0 is the set that grows, and each later container is added to it in command-line
    // order.
    std::vector<tag_FSA_CONTAINER> containers;
    for (unsigned i = 0; i < n; ++i) {
        CParamContainer& given = static_cast<CParamContainer&>(params.P(i));
        if (!FixUpExistingContainer(cli, given)) return 0;
        containers.push_back(Tag(given));
    }
    const bool fileSystem = True(params, "/file_system");
    if (n > kMaxValues) {
        cli->DisplayCommandError(
            "CLI does not support more than 32 primary containers for multi-level volume expansion.");
        return 0;
    }
    std::vector<uint8_t> buffer(1024, 0);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    // Each container to be added is queried first. A usage other than 0 or 4 ends the command with
    // status 296 before any grow call is made.
    for (unsigned i = 1; i < n; ++i) {
        FSA_STATUS st = FsaGetContainerInfo(Handle(cli), 0, &containers[i], info, static_cast<unsigned>(buffer.size()));
        if (st != FSA_STS_SUCCESS && st != kStsTooSmall) return FsaCheckStatus(st, cli);
        if (info->Usage != 0 && info->Usage != 4) return FsaCheckStatus(296, cli);
    }
    for (unsigned i = 1; i < n; ++i) {
        FSA_STATUS st = FsaGrowSecondaryVolumeSet(Handle(cli), &containers[0], &containers[i], 0);
        if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    }
    cli->DisplayOutputF("Container %d extended.\n", static_cast<int>(containers[0].id));
    return fileSystem ? ExtendAnyFileSystem(cli, &containers[0]) : 1;
}

// Only exact all-lower or all-upper spellings match. A mixed case such as "Ntfs" gives 0, which
// the format handler reports as an invalid type.
unsigned VcFormatFileSystemType(const char* word) {
    if (std::strcmp(word, "ntfs") == 0 || std::strcmp(word, "NTFS") == 0) return 2;
    if (std::strcmp(word, "fat") == 0 || std::strcmp(word, "FAT") == 0) return 3;
    if (std::strcmp(word, "fat32") == 0 || std::strcmp(word, "FAT32") == 0) return 8;
    return 0;
}

char VcFormatDriveLetter(const char* text) {
    const size_t n = std::strlen(text);
    // Only the length and the colon are checked, and the first character comes back as typed. "e"
    // gives 'e', while "E:\" has length 3 and gives 0.
    if (n == 1 || (n == 2 && text[1] == ':')) return text[0];
    return 0;
}

int DoContainerFormat(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    long long allocation = 0;
    // A missing /allocation_size leaves 0, and that 0 is passed on as the allocation.
    Integer(params, "/allocation_size", allocation);
    // Without /file_system the word is "NTFS", which gives type 2.
    const unsigned type = VcFormatFileSystemType(Text(params, "/file_system", "NTFS"));
    if (type == 0) {
        cli->DisplayCommandError("The file system type specified is not valid.");
        return 0;
    }
    // /compressed sets bit 0 and /quick sets bit 1, so giving both makes flags 3.
    const uint32_t flags = (True(params, "/compressed") ? 1u : 0u) | (True(params, "/quick") ? 2u : 0u);
    const CParamString& drive = static_cast<CParamString&>(params.P(0));
    const char letter = VcFormatDriveLetter(drive.GetString());
    if (letter == 0) {
        cli->DisplayCommandError("The drive letter specified is invalid.");
        return 0;
    }
    FSA_STATUS st = FsaNTFormatA(Handle(cli), letter, type, Text(params, "/label", ""),
                                 static_cast<uint32_t>(allocation), flags);
    if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    // Without /wait the command ends as soon as the format was started.
    if (!True(params, "/wait")) return 1;
    // The task list needs the container behind the letter: a letter the host
    // cannot name ends the command with that status.
    uint8_t record[512] = {};
    tag_FSA_CONTAINER behind{};
    // Only the first sizeof(tag_FSA_CONTAINER) bytes of the returned record are copied out, as the
    // container behind the letter.
    st = FsaNTGetByDriveLetter(Handle(cli), letter, 24, reinterpret_cast<FSA_DRIVE_LETTER_INFO*>(record));
    if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    std::memcpy(&behind, record, sizeof behind);
    FSA_TASK_DESCRIPTOR tasks[10] = {};
    unsigned count = 0;
    st = FsaGetTaskList(Handle(cli), nullptr, &behind, tasks, &count, sizeof tasks);
    if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    // The count reported can exceed the ten slots, so at most ten entries are examined.
    const unsigned listed = count < 10 ? count : 10;
    for (unsigned i = 0; i < listed; ++i) {
        // Only the first task with function 15 or 16 is waited on, and the loop returns after it.
        // When no task matches, the format counts as done.
        if (tasks[i].function != 15 && tasks[i].function != 16) continue;
        st = CliWaitForTask(cli, kFormatTask, tasks[i].taskId, nullptr, nullptr);
        // Besides success, status 111 from the wait also gives 1; any other status goes through
        // FsaCheckStatus.
        return st == FSA_STS_SUCCESS || st == 111 ? 1 : FsaCheckStatus(st, cli);
    }
    return 1;
}

int DoContainerReconfigure(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& given = static_cast<CParamContainer&>(params.P(0));
    if (!FixUpExistingContainer(cli, given)) return 0;
    const tag_FSA_CONTAINER c = Tag(given);
    // Gives the current extended type, used as the default type, and the current size, used for
    // the partition-size query.
    std::vector<uint8_t> buffer(1024, 0);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    FSA_STATUS st = FsaGetContainerInfo(Handle(cli), 0, &c, info, static_cast<unsigned>(buffer.size()));
    if (st != FSA_STS_SUCCESS && st != kStsTooSmall) return FsaCheckStatus(st, cli);
    const unsigned n = params.GetParameterCount();
    if (n > kMaxValues) {
        cli->DisplayCommandError("CLI does not support more than 32 free space elements on container create.");
        return 0;
    }
    std::vector<FSA_STORAGE_DEVICE> devices;
    // Parameters after the container are SCSI devices, fixed up and converted in order. The first
    // device gets index 0.
    for (unsigned i = 1; i < n; ++i) {
        CParamScsiDevice& device = params.P(i);
        if (!FixUpScsiDevice(cli, device, static_cast<int>(i - 1))) return 0;
        devices.push_back(VcDeviceOf(cli, device));
    }
    const VC_CONTAINER_ID id = IdOf(c);
    // With /restart, the devices parsed above and the type switches are not used. Only the restart
    // request and the optional wait run.
    if (True(params, "/restart")) {
        st = FsaContainer(Handle(cli), &c, FSA_CO_RESTART_RECONFIG, nullptr);
        if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
        if (True(params, "/wait")) {
            // Pauses 2000 ms, then waits on the reconfiguration task, passing task id 0 and the
            // container's id.
            FsaPHSleep(2000);
            st = CliWaitForTask(cli, kReconfigureTask, 0, &id, nullptr);
            if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
        }
        return 1;
    }
    // newSpace is 1 only when devices were given and /partition_move is off. Two devices give 1,
    // but two devices with /partition_move give 0.
    const int newSpace = True(params, "/partition_move") ? 0 : (devices.empty() ? 0 : 1);
    long long chunk = 0;
    // /stripe_size is used when given; /chunk_size is read only without it, and with neither the
    // chunk stays 0.
    if (!Integer(params, "/stripe_size", chunk)) Integer(params, "/chunk_size", chunk);
    // The container's current extended type is the default, so a command without a type switch
    // keeps the type.
    FSA_CONTAINER_TYPE type = info->ExtendedType;
    unsigned kinds = 0;
    const struct {
        const char* name;
        FSA_CONTAINER_TYPE type;
    } kTypes[] = {{"/mirror", 1}, {"/stripe", 2}, {"/volume", 3}, {"/raid5", 4}};
    for (const auto& k : kTypes)
        if (True(params, k.name)) {
            type = k.type;
            ++kinds;
        }
    if (True(params, "/raid10") || True(params, "/raid01")) {
        type = 13;
        ++kinds;
    }
    // /mirror together with /raid5 gives kinds 2 and stops the command. /raid10 and /raid01
    // together add only 1.
    if (kinds > 1) {
        cli->DisplayOutputF("Too many container types specified");
        return 0;
    }
    long long partition = 0;
    unsigned long long size = 0;
    // An explicit /partition_size is used as typed. Otherwise the library works out the size from
    // the type, newSpace, the device count and the current size.
    if (Integer(params, "/partition_size", partition)) {
        size = static_cast<unsigned long long>(partition);
    } else {
        st = FsaGetPartitionSize(Handle(cli), &size, &c, type, newSpace, static_cast<unsigned>(devices.size()),
                                 info->Size);
        if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    }
    st = FsaMorphContainer(Handle(cli), &c, type, static_cast<unsigned>(devices.size()), devices.data(),
                           static_cast<unsigned>(chunk), size, newSpace);
    if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    const bool extend = True(params, "/extend_fs");
    // Returns right after the morph unless /extend_fs or /wait is given. /extend_fs also waits for
    // the task, so the file system is extended only after it ends.
    if (!extend && !True(params, "/wait")) return 1;
    FsaPHSleep(2000);
    st = CliWaitForTask(cli, kReconfigureTask, 0, &id, nullptr);
    if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
    return extend ? ExtendAnyFileSystem(cli, &c) : 1;
}

// Scanning starts at index 3, so A, B and C are never offered. With usage[3] nonzero and usage[4]
// zero, the result is 'E'.
char VcFirstFreeDriveLetter(const int usage[26]) {
    for (int i = 3; i < 26; ++i)
        if (usage[i] == 0) return static_cast<char>('A' + i);
    return 0;
}

int DoContainerAssignDrive_letter(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& given = static_cast<CParamContainer&>(params.P(0));
    if (!FixUpExistingContainer(cli, given)) return 0;
    tag_FSA_CONTAINER c = Tag(given);
    char letter = 0;
    const CParamString& named = static_cast<CParamString&>(params.P(1));
    // A letter given as parameter 1 is taken by its first character only. Otherwise the first free
    // letter from the host's usage table is used.
    if (params.GetParameterCount() > 1 && named.Specified() && named.GetLength() > 0) {
        letter = named.GetString()[0];
    } else {
        int usage[26] = {};
        FSA_STATUS st = FsaGetDriveLetterUsage(Handle(cli), usage);
        if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
        letter = VcFirstFreeDriveLetter(usage);
        if (letter == 0) {
            cli->DisplayCommandError("No more drive letters available.");
            return 0;
        }
    }
    // The success line is printed only when linking worked. FsaCheckStatus decides the return
    // value in both cases and reports a failure.
    FSA_STATUS st = FsaNTLinkForContainer(Handle(cli), 1, &c, &letter);
    if (st == FSA_STS_SUCCESS)
        cli->DisplayOutputF("Drive Letter %c: assigned to Container %d", letter, static_cast<int>(c.id));
    return FsaCheckStatus(st, cli);
}

int DoContainerRemoveDrive_letter(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const CParamString& named = static_cast<CParamString&>(params.P(0));
    // An empty parameter passes letter 0, and the call is given only the letter, with a null
    // container.
    char letter = named.GetLength() > 0 ? named.GetString()[0] : 0;
    return FsaCheckStatus(FsaNTLinkForContainer(Handle(cli), 4, nullptr, &letter), cli);
}

int DoContainerRemoveFile_system(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The container as typed: the library resolves it.
    tag_FSA_CONTAINER c = Tag(static_cast<CParamContainer&>(params.P(0)));
    // The container is passed without FixUpExistingContainer, unlike the other container handlers
    // here.
    return FsaCheckStatus(FsaRemoveFileSystem(Handle(cli), &c), cli);
}
