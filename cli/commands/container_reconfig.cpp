/*
 * Implements container reconfigure, extend file_system, format, extend volume and extend mvolume.
 * Each handler first checks that an adapter is open. Most then turn positional parameter 0 into a
 * container through Resolve and drive the library calls in order. A library status is handed to
 * FsaCheckStatus, whose result becomes the handler's return. Reconfigure's /wait and /extend_fs
 * pause for g_pauseMs and then wait for the container's reconfiguration task. ExtendAnyFileSystem
 * is the shared last step wherever the host file system is to grow with the container.
 */
#include "commands/container_reconfig.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa/container/ct_steps.h"
#include "fsa_api.h"

namespace {

// Passed as the task function when waiting for a reconfiguration; kFunctionFormat plays the same
// part for a format wait.
constexpr unsigned kFunctionReconfigure = 14;
constexpr unsigned kFunctionFormat = 20;
// Compared with the whole parameter count, which includes the container in position 0 as well as
// the devices, spaces or containers after it.
constexpr unsigned kMaxPositional = 32;
// Shared by every later wait in the process; only VcSetReconfigureWaitPauseForTest changes it.
unsigned g_pauseMs = 2000;

// Position 0 must hold a container parameter; FixUpExistingContainer checks it against the
// adapter, and on failure out is left unwritten and false is returned.
FSA_NODISCARD bool Resolve(CVornCmdCLI* cli, CParamValueArray& params, tag_FSA_CONTAINER& out) {
    CParamContainer& given = static_cast<CParamContainer&>(params.P(0));
    if (!FixUpExistingContainer(cli, given)) return false;
    out = {given.GetContainerNumber(), given.GetContainerUid(), given.GetContainerSerialNumber()};
    return true;
}

// Waits for the container's reconfiguration task after the pause.
FSA_NODISCARD int WaitForReconfiguration(CVornCmdCLI* cli, const tag_FSA_CONTAINER& c) {
    (void)FsaPHSleep(g_pauseMs);  // always 1
    // The wait finds the task by function and by this number/uid/serial triple, with task id 0,
    // rather than by a task id.
    const VC_CONTAINER_ID id{c.id, c.uid, c.serial};
    return VcCheckWait(CliWaitForTask(cli, kFunctionReconfigure, 0, &id, nullptr), cli);
}

}  // namespace

// Takes effect for all reconfiguration waits after the call, including those of later commands.
void VcSetReconfigureWaitPauseForTest(unsigned ms) { g_pauseMs = ms; }

// Reads the container's information only to confirm the container can be queried; the data read is
// not looked at. It then asks the library to mark the native file system for extension. Returns 1
// after printing the reboot notice, or the FsaCheckStatus result of the first failing call.
int ExtendAnyFileSystem(CVornCmdCLI* cli, const tag_FSA_CONTAINER* container) {
    std::vector<uint8_t> buffer(sizeof(FSA_CONTAINER_INFO));
    FSA_STATUS status = FsaGetContainerInfo(VcOpenHandle(cli), 0, container, reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data()),
                                            static_cast<unsigned>(buffer.size()));
    // Both status 1 and status 5 let the marking go ahead; any other status ends the function
    // here.
    if (status != 1 && status != 5) return FsaCheckStatus(status, cli);
    status = FsaNTExtendNativeFileSystem(VcOpenHandle(cli), container);
    if (status != 1) return FsaCheckStatus(status, cli);
    cli->DisplayOutputF("The system has been marked to expand the file system on the next reboot.\n");
    cli->DisplayOutputF("Reboot the system to get the file system to expand to show the new space.\n");
    return 1;
}

int DoContainerExtendFileSystem(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    return ExtendAnyFileSystem(cli, &c);
}

// Reshapes a container: reads its current information, gathers the new devices, picks the target
// type from the switches, works out the piece size and calls FsaMorphContainer. /restart takes a
// shorter path that only restarts a reconfiguration. /wait or /extend_fs then waits for the task,
// and /extend_fs also grows the file system.
int DoContainerReconfigure(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    // ExtendedType, Type and Size are read from this buffer further down, so it must stay alive
    // until FsaGetPartitionSize has run.
    std::vector<uint8_t> buffer(1024);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    FSA_STATUS status = FsaGetContainerInfo(VcOpenHandle(cli), 0, &c, info, static_cast<unsigned>(buffer.size()));
    if (status != 1) return FsaCheckStatus(status, cli);
    if (params.GetParameterCount() > kMaxPositional) {
        cli->DisplayCommandError("CLI does not support more than 32 free space elements on container create.");
        return 0;
    }
    std::vector<FSA_STORAGE_DEVICE> devices;
    // Devices are read from position 1 until the first unspecified one. FixUpScsiDevice gets the
    // zero-based device index, so the device in position 1 is device 0. Each device is stamped
    // with the container's serial.
    for (unsigned i = 1; i < params.GetParameterCount(); ++i) {
        CParamScsiDevice& d = static_cast<CParamScsiDevice&>(params.P(i));
        if (!d.Specified()) break;
        if (!FixUpScsiDevice(cli, d, static_cast<int>(i - 1))) return 0;
        FSA_STORAGE_DEVICE s{};
        s.scsi.bus = static_cast<uint8_t>(d.Bus());
        s.scsi.target = static_cast<uint8_t>(d.Id());
        s.scsi.lun = static_cast<uint8_t>(d.Lun());
        s.scsi.serial = c.serial;
        devices.push_back(s);
    }

    // /restart ignores the devices and type switches gathered above and only asks for the stopped
    // reconfiguration to go on; /wait still applies.
    if (VcSwitch(params, "/restart").On()) {
        status = FsaContainer(VcOpenHandle(cli), &c, FSA_CO_RESTART_RECONFIG, nullptr);
        if (status != 1) return FsaCheckStatus(status, cli);
        if (VcSwitch(params, "/wait").On() && !WaitForReconfiguration(cli, c)) return 0;
        return 1;
    }

    // 0 with /partition_move or with no devices, else 1. Example: two devices and no
    // /partition_move give 1.
    const int newSpace = VcSwitch(params, "/partition_move").On() ? 0 : (devices.empty() ? 0 : 1);
    // /stripe_size wins over /chunk_size, and 0 is used when neither is given. Example:
    // /chunk_size=64 alone gives 64.
    const long long chunk = VcSwitch(params, "/stripe_size").Integer(VcSwitch(params, "/chunk_size").Integer(0));
    // With no type switch the container keeps its current extended type, so devices can be added
    // without changing the layout.
    FSA_CONTAINER_TYPE type = info->ExtendedType;
    int kinds = 0;
    const struct {
        const char* word;
        FSA_CONTAINER_TYPE type;
    } choices[] = {{"/mirror", FSA_CT_MIRROR}, {"/stripe", FSA_CT_STRIPE}, {"/volume", FSA_CT_VOLUME},
                   {"/raid5", FSA_CT_RAID5}};
    // Each matching switch overwrites the type and is counted, so the last one listed wins until
    // the count check below refuses them all.
    for (const auto& choice : choices)
        if (VcSwitch(params, choice.word).On()) {
            type = choice.type;
            ++kinds;
        }
    // /raid10 and /raid01 both map to FSA_CT_RAID10 and together count as one kind.
    if (VcSwitch(params, "/raid10").On() || VcSwitch(params, "/raid01").On()) {
        type = FSA_CT_RAID10;
        ++kinds;
    }
    if (kinds > 1) {
        cli->DisplayOutputF("Too many container types specified");
        return 0;
    }
    // Stays 0 when the container is already being reconfigured and no /partition_size is given.
    unsigned long long pieceSize = 0;
    const VcSwitch pieceSwitch(params, "/partition_size");
    // A container already being reconfigured has no members of its own to
    // divide its size among: the library refuses the new reconfiguration
    // and says why.
    if (pieceSwitch.Given()) {
        pieceSize = static_cast<unsigned long long>(pieceSwitch.Integer(0));
    } else if (info->Type != FSA_CT_RECONFIG) {
        status = FsaGetPartitionSize(VcOpenHandle(cli), &pieceSize, &c, type, newSpace, static_cast<unsigned>(devices.size()),
                                     info->Size);
        if (status != 1) return FsaCheckStatus(status, cli);
    }
    // A null device pointer is passed when no devices were given, together with a count of 0.
    status = FsaMorphContainer(VcOpenHandle(cli), &c, type, static_cast<unsigned>(devices.size()),
                               devices.empty() ? nullptr : devices.data(), static_cast<unsigned>(chunk), pieceSize,
                               newSpace);
    if (status != 1) return FsaCheckStatus(status, cli);
    // /extend_fs implies waiting, because the file system is marked only after the reconfiguration
    // task has finished.
    const bool extendFs = VcSwitch(params, "/extend_fs").On();
    if (!extendFs && !VcSwitch(params, "/wait").On()) return 1;
    if (!WaitForReconfiguration(cli, c)) return 0;
    return extendFs ? ExtendAnyFileSystem(cli, &c) : 1;
}

// Formats the host volume behind a drive letter. With /wait it finds the container behind the
// letter and waits on that container's format task. Failing to find the container or the task
// still counts as success.
int DoContainerFormat(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const long long allocation = VcSwitch(params, "/allocation_size").Integer(0);
    const bool compressed = VcSwitch(params, "/compressed").On(), quick = VcSwitch(params, "/quick").On(), wait = VcSwitch(params, "/wait").On();
    const std::string fileSystem = VcSwitch(params, "/file_system").Text("NTFS");
    const std::string label = VcSwitch(params, "/label").Text();
    FSA_FILESYSTEM_TYPE type;
    // Only the all-lowercase or all-uppercase spelling is accepted, so "Ntfs" is refused as
    // invalid. The file system defaults to NTFS when /file_system is not given.
    if (fileSystem == "ntfs" || fileSystem == "NTFS") type = 2;
    else if (fileSystem == "fat" || fileSystem == "FAT") type = 3;
    else if (fileSystem == "fat32" || fileSystem == "FAT32") type = 8;
    else {
        cli->DisplayCommandError("The file system type specified is not valid.");
        return 0;
    }
    // Bit 0 is /compressed and bit 1 is /quick; both switches together give 3.
    const uint32_t flags = (compressed ? 1u : 0u) | (quick ? 2u : 0u);
    const std::string letter = static_cast<CParamString&>(params.P(0)).GetString();
    // Accepts "E" or "E:"; in both cases only the first character is passed on.
    if (!(letter.size() == 1 || (letter.size() == 2 && letter[1] == ':'))) {
        cli->DisplayCommandError("The drive letter specified is invalid.");
        return 0;
    }
    if (!FsaCheckStatus(FsaNTFormatA(VcOpenHandle(cli), letter[0], type, label.c_str(), static_cast<uint32_t>(allocation),
                                     flags),
                        cli))
        return 0;
    if (!wait) return 1;
    // The container behind the letter, then its format task.
    uint8_t record[64] = {};
    // If the letter's container cannot be found, the format request already made stands and 1 is
    // returned.
    if (FsaNTGetByDriveLetter(VcOpenHandle(cli), letter[0], 24, reinterpret_cast<FSA_DRIVE_LETTER_INFO*>(record)) != 1)
        return 1;
    tag_FSA_CONTAINER c;
    // The first bytes of the record are taken as the container's number/uid/serial triple.
    std::memcpy(&c, record, sizeof c);
    // At most 10 tasks are read; the loop bound also stops at 10 whatever count reports.
    FSA_TASK_DESCRIPTOR tasks[10];
    unsigned count = 0;
    FSA_STATUS status = FsaGetTaskList(VcOpenHandle(cli), nullptr, &c, tasks, &count, sizeof tasks);
    if (status != 1 && status != 5) return FsaCheckStatus(status, cli);
    for (unsigned i = 0; i < count && i < 10; ++i) {
        // Only the first task with function 15 or 16 is waited on. If no task matches, the loop
        // ends and 1 is returned.
        if (tasks[i].function != 15 && tasks[i].function != 16) continue;
        VC_TASK_WAIT waited = CliWaitForTask(cli, kFunctionFormat, tasks[i].taskId, nullptr, nullptr);
        if (waited.status == 111) waited.status = 1;  // the task has ended and left
        return VcCheckWait(waited, cli);
    }
    return 1;
}

// Grows a primary volume by free-space extents from position 1 on, adding them one library call at
// a time in the order given. On failure it prints how far it got and the command that adds the
// remainder. On success /file_system then grows the host file system.
int DoContainerExtendVolume(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    const bool fileSystem = VcSwitch(params, "/file_system").On();
    if (params.GetParameterCount() > kMaxPositional) {
        cli->DisplayCommandError("CLI does not support more than 32 free space elements for volume expansion.");
        return 0;
    }
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces;
    for (unsigned i = 1; i < params.GetParameterCount(); ++i) {
        CParamFreeSpace& f = static_cast<CParamFreeSpace&>(params.P(i));
        if (!f.Specified()) break;
        // FixUpFreeSpace gets the zero-based extent index, as FixUpScsiDevice does in reconfigure.
        if (!FixUpFreeSpace(cli, f, static_cast<int>(i - 1))) return 0;
        FSA_STORAGE_DEVICE_SPACE s{};
        s.device.scsi.bus = static_cast<uint8_t>(f.Device().Bus());
        s.device.scsi.target = static_cast<uint8_t>(f.Device().Id());
        s.device.scsi.lun = static_cast<uint8_t>(f.Device().Lun());
        s.device.scsi.serial = c.serial;
        // v is reused: GetOffset fills it for start, then GetSize overwrites it for size.
        unsigned long long v = 0;
        f.GetOffset(v);
        s.start = v;
        f.GetSize(v);
        s.size = v;
        spaces.push_back(s);
    }
    // Extents added before a failure stay in the volume: the output says
    // how many, so that the rest can be added again. An extent whose
    // addition the library could not confirm (a part-done report) may be in
    // the volume: the command that adds the rest names it, and the one
    // without it follows, for when the listing shows it taken in.
    auto extents = [&](size_t from) {
        // Example: from 1 with extents on (0,1,0) of size 100 and (0,2,0) of size 200 gives "
        // ((0,2,0),200)". That is the argument text to type after "container extend volume N".
        std::string text;
        for (size_t j = from; j < spaces.size(); ++j)
            text += " ((" + std::to_string(spaces[j].device.scsi.bus) + "," +
                    std::to_string(spaces[j].device.scsi.target) + "," + std::to_string(spaces[j].device.scsi.lun) +
                    ")," + std::to_string(spaces[j].size) + ")";
        return text;
    };
    // The first failure stops the loop, so later extents are never tried.
    for (size_t i = 0; i < spaces.size(); ++i) {
        const FSA_STATUS status = FsaGrowPrimaryVolumeSet(VcOpenHandle(cli), &c, &spaces[i], 0);
        if (status == 1) continue;
        const int n = static_cast<int>(c.id);
        // A part-done report on a single extent falls through to the branch below. Since i is then
        // 0, only the status is reported.
        if (status == FSA_STS_LEFT_PART_DONE && spaces.size() > 1) {
            const std::string drive = "(" + std::to_string(spaces[i].device.scsi.bus) + "," +
                                      std::to_string(spaces[i].device.scsi.target) + "," +
                                      std::to_string(spaces[i].device.scsi.lun) + ")";
            // Example: failing on the third of four extents of container 2 gives "container 2 took
            // in the first 2 of the 4 spaces, and whether it".
            const std::string done = i == 0 ? "whether container " + std::to_string(n)
                                            : "container " + std::to_string(n) + " took in the first " +
                                                  std::to_string(i) + " of the " + std::to_string(spaces.size()) +
                                                  " spaces, and whether it";
            // In pieces: 32 extents may not fit one formatted line.
            cli->DisplayOutputF("The extension was not completed as a whole: %s took in the space on %s is not known: "
                                "if \"container list\" does not show it, \"container extend volume %d",
                                done.c_str(), drive.c_str(), n);
            cli->DisplayOutputF("%s", extents(i).c_str());
            // On the last extent there is one command, which re-adds it. Otherwise two commands
            // are printed: one from this extent on, for when it was not taken in, and one from the
            // next extent, for when it was.
            if (i + 1 == spaces.size()) {
                cli->DisplayOutputF("\" adds it.\n");
            } else {
                cli->DisplayOutputF("\" adds the rest; if it does, \"container extend volume %d", n);
                cli->DisplayOutputF("%s", extents(i + 1).c_str());
                cli->DisplayOutputF("\" does.\n");
            }
        } else if (i > 0) {
            cli->DisplayOutputF("The extension was not completed as a whole: container %d took in the first %u of the "
                                "%u spaces; \"container extend volume %d",
                                n, static_cast<unsigned>(i), static_cast<unsigned>(spaces.size()), n);
            cli->DisplayOutputF("%s", extents(i).c_str());
            cli->DisplayOutputF("\" adds the others.\n");
        }
        // Reached on every failure path; the handler returns FsaCheckStatus's result.
        return FsaCheckStatus(status, cli);
    }
    cli->DisplayOutputF("Container %d expanded.\n", static_cast<int>(c.id));
    return fileSystem ? ExtendAnyFileSystem(cli, &c) : 1;
}

// Grows a multilevel volume (position 0) by the containers listed after it. Every container is
// checked before any is added, then each is added in order. Partial progress is reported as in
// extend volume.
int DoContainerExtendMvolume(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER volume;
    if (!Resolve(cli, params, volume)) return 0;
    std::vector<tag_FSA_CONTAINER> added;
    for (unsigned i = 1; i < params.GetParameterCount(); ++i) {
        CParamContainer& given = static_cast<CParamContainer&>(params.P(i));
        // The list ends at the first unspecified parameter, as in the other handlers.
        if (!given.Specified()) break;
        if (!FixUpExistingContainer(cli, given)) return 0;
        added.push_back({given.GetContainerNumber(), given.GetContainerUid(), given.GetContainerSerialNumber()});
    }
    const bool fileSystem = VcSwitch(params, "/file_system").On();
    if (params.GetParameterCount() > kMaxPositional) {
        cli->DisplayCommandError(
            "CLI does not support more than 32 primary containers for multi-level volume expansion.");
        return 0;
    }
    std::vector<uint8_t> buffer(1024);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    // If any container has a Usage other than 0 or 4, status 296 is reported and the volume is
    // left untouched.
    for (const tag_FSA_CONTAINER& a : added) {
        const FSA_STATUS status = FsaGetContainerInfo(VcOpenHandle(cli), 0, &a, info, static_cast<unsigned>(buffer.size()));
        if (status != 1) return FsaCheckStatus(status, cli);
        if (info->Usage != 0 && info->Usage != 4) return FsaCheckStatus(296, cli);
    }
    // Containers added before a failure stay in the multilevel volume: the
    // output says how many, with the command that adds the rest. One whose
    // addition the library could not confirm (a part-done report, which
    // names the move that puts it back if it was not taken in) may be in
    // the volume: the additions with and without it follow the report.
    const int v = static_cast<int>(volume.id);
    // Example: container ids 5 and 7 with from 0 give " 5 7"; with from 1 they give " 7".
    auto numbers = [&](size_t from) {
        std::string text;
        for (size_t j = from; j < added.size(); ++j) text += " " + std::to_string(added[j].id);
        return text;
    };
    for (size_t i = 0; i < added.size(); ++i) {
        const FSA_STATUS status = FsaGrowSecondaryVolumeSet(VcOpenHandle(cli), &volume, &added[i], 0);
        if (status == 1) continue;
        const std::string done = "The extension was not completed as a whole: container " + std::to_string(v) +
                                 " took in the first " + std::to_string(i) + " of the " +
                                 std::to_string(added.size()) + " containers";
        // A failure other than part-done prints the count and the command for the rest only when
        // at least one container went in; otherwise it prints just the status.
        if (status != FSA_STS_LEFT_PART_DONE) {
            if (i > 0)
                cli->DisplayOutputF("%s; \"container extend mvolume %d%s\" adds the others.\n", done.c_str(), v,
                                    numbers(i).c_str());
            return FsaCheckStatus(status, cli);
        }
        // On part-done the status is reported before the guidance text. With one container only
        // the status is shown, since no command is left to suggest.
        const int result = FsaCheckStatus(status, cli);
        if (added.size() == 1) return result;
        const int k = static_cast<int>(added[i].id);
        // Example: volume 3, containers 5 and 7, part-done on 5. This prints "…whether container 3
        // took in container 5 is not known: if it did not, once it is back at its number,
        // "container extend mvolume 3 5 7" adds the rest; if it did, "container extend mvolume 3
        // 7" adds the others."
        std::string text = (i > 0 ? done + ", and whether it" : "The extension was not completed as a whole: whether "
                                                                "container " + std::to_string(v)) +
                           " took in container " + std::to_string(k) + " is not known: if it did not, once it is " +
                           "back at its number, \"container extend mvolume " + std::to_string(v) + numbers(i) +
                           "\" adds " + (i + 1 == added.size() ? "it" : "the rest");
        if (i + 1 < added.size())
            text += "; if it did, \"container extend mvolume " + std::to_string(v) + numbers(i + 1) +
                    "\" adds the others";
        cli->DisplayOutputF("%s", text.c_str());
        cli->DisplayOutputF(".\n");
        return result;
    }
    cli->DisplayOutputF("Container %d extended.\n", static_cast<int>(volume.id));
    return fileSystem ? ExtendAnyFileSystem(cli, &volume) : 1;
}
