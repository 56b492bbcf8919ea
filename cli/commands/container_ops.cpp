/*
 * Command handlers for single container operations on the open adapter. Most handlers follow the
 * same order: check that an adapter is open, resolve the first parameter to a container tag, make
 * one library call (FsaContainer, FsaMirror, FsaSnapshot or a drive-letter call), and return what
 * FsaCheckStatus makes of the status. The zero, scrub and update-snapshot handlers can wait on a
 * container after a successful call instead of checking the status. VcDeleteOperation and
 * VcFormatSnapshotInfo are pure helpers that turn switches or a snapshot record into an operation
 * or text.
 */
#include "commands/container_ops.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/container_create.h"
#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "framework/program.h"
#include "fsa_api.h"
#include "fsa_tasks.h"

namespace {

// The tag's fields are filled in order: container number, uid, serial number.
tag_FSA_CONTAINER Tag(const CParamContainer& c) {
    return {c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
}

// Resolves the first parameter to an existing container: false after the
// message when there is none.
FSA_NODISCARD bool Resolve(CVornCmdCLI* cli, CParamValueArray& params, tag_FSA_CONTAINER& out, unsigned index = 0) {
    // The parameter at index is cast to CParamContainer, so the command's definition must put a
    // container there.
    CParamContainer& given = static_cast<CParamContainer&>(params.P(index));
    if (!FixUpExistingContainer(cli, given)) return false;
    out = Tag(given);
    return true;
}

// The one-call family: resolve, one operation, its status.
FSA_NODISCARD int OneCall(CVornCmdCLI* cli, CParamValueArray& params, FSA_CONTAINER_OPERATION op) {
    // The adapter is checked before the container is resolved, so no lookup runs without an open
    // adapter.
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    // FsaCheckStatus's result is the command's return value.
    return FsaCheckStatus(FsaContainer(VcOpenHandle(cli), &c, op, nullptr), cli);
}


}  // namespace

// Forced wins over always: with both switches on, the result is FSA_CO_DELETE_FORCED. With neither
// on, it is FSA_CO_DELETE.
FSA_CONTAINER_OPERATION VcDeleteOperation(bool always, bool unconditional) {
    if (unconditional) return FSA_CO_DELETE_FORCED;
    if (always) return FSA_CO_DELETE_ALWAYS;
    return FSA_CO_DELETE;
}

std::string VcFormatSnapshotInfo(unsigned container, const FSA_SNAPSHOT_INFO& info) {
    // A nonzero word[0] means compact mode, and only then are the backing-used and compact-mode
    // I/O lines added.
    const bool compact = info.word[0] != 0;
    std::string out = VcFormat("\nSnapshot information for container #%d:\n", static_cast<int>(container));
    out += VcFormat("             Mode: %s\n", compact ? "Compact" : "Non-Compact");
    // Integer division by ten: a word[1] of 457 prints as 45 percent.
    if (compact) out += VcFormat("     Backing Used: %u percent\n", static_cast<unsigned>(info.word[1] / 10));
    out += VcFormat("       Total I/Os: %u\n", static_cast<unsigned>(info.word[2]));
    out += VcFormat("   Data Copy I/Os: %u\n", static_cast<unsigned>(info.word[3]));
    if (compact) out += VcFormat("Compact Mode I/Os: %u\n", static_cast<unsigned>(info.word[4]));
    return out;
}

int DoContainerLock(CVornCmdCLI* cli, CParamValueArray& p) { return OneCall(cli, p, FSA_CO_LOCK); }
int DoContainerUnlock(CVornCmdCLI* cli, CParamValueArray& p) { return OneCall(cli, p, FSA_CO_UNLOCK); }
int DoContainerReadonly(CVornCmdCLI* cli, CParamValueArray& p) { return OneCall(cli, p, FSA_CO_READ_ONLY); }
int DoContainerReadwrite(CVornCmdCLI* cli, CParamValueArray& p) { return OneCall(cli, p, FSA_CO_READ_WRITE); }
int DoContainerPromote(CVornCmdCLI* cli, CParamValueArray& p) { return OneCall(cli, p, FSA_CO_PROMOTE); }
int DoContainerAdd_level(CVornCmdCLI* cli, CParamValueArray& p) { return OneCall(cli, p, FSA_CO_ADD_LEVEL); }
int DoContainerOffline(CVornCmdCLI* cli, CParamValueArray& p) { return OneCall(cli, p, FSA_CO_OFFLINE); }

int DoContainerDelete(CVornCmdCLI* cli, CParamValueArray& params) {
    // Both switches are read with On(), and VcDeleteOperation decides which one applies.
    return OneCall(cli, params, VcDeleteOperation(VcSwitch(params, "/always").On(), VcSwitch(params, "/unconditional").On()));
}

int DoContainerMove(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER from;
    if (!Resolve(cli, params, from)) return 0;
    CParamContainer& to = static_cast<CParamContainer&>(params.P(1));
    // The target is fixed up as a new container with the source's serial number.
    if (!FixUpNewContainer(cli, to, from.serial)) return 0;
    // The arguments start zeroed, so target is the only field the move carries.
    FSA_CONTAINER_ARGS args = {};
    args.target = Tag(to);
    return FsaCheckStatus(FsaContainer(VcOpenHandle(cli), &from, FSA_CO_MOVE, &args), cli);
}

int DoContainerZero(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    FSA_STATUS status;
    if (VcSwitch(params, "/always").On()) {
        status = FsaContainer(VcOpenHandle(cli), &c, FSA_CO_CLEAR_ALWAYS, nullptr);
    } else {
        status = FsaContainer(VcOpenHandle(cli), &c, FSA_CO_CLEAR_IF_UNUSED, nullptr);
        // A 93 from the if-unused clear is reported as 527. The always clear keeps its own status.
        if (status == 93) status = 527;
    }
    // With status 1 and /wait given, the wait's result is returned instead of the status check.
    // Here /wait is tested with Given, not On.
    if (status == 1 && VcSwitch(params, "/wait").Given()) return WaitforMultiContainer(cli, &c);
    return FsaCheckStatus(status, cli);
}

int DoContainerScrub(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    const VcSwitch delaySwitch(params, "/io_delay");
    if (delaySwitch.Given()) {
        FSA_CONTAINER_ARGS delay = {};
        // The switch's integer, with 0 as its default, is cast to 32 bits for the delay field.
        delay.delay = static_cast<uint32_t>(delaySwitch.Integer(0));
        // The delay's own status is not reported; the scrub's is.
        (void)FsaContainer(VcOpenHandle(cli), &c, FSA_CO_IO_DELAY, &delay);
    }
    // With /no_repair given, the container is only checked; otherwise it is scrubbed.
    const FSA_STATUS status =
        FsaContainer(VcOpenHandle(cli), &c, VcSwitch(params, "/no_repair").Given() ? FSA_CO_CHECK : FSA_CO_SCRUB, nullptr);
    if (status == 1 && VcSwitch(params, "/wait").Given()) return WaitforMultiContainer(cli, &c);
    return FsaCheckStatus(status, cli);
}

int DoContainerSplit(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c, fresh = {};
    if (!Resolve(cli, params, c)) return 0;
    // The split fills fresh with the new container, and on success its id is shown before the
    // status is reported.
    const FSA_STATUS status = FsaMirror(VcOpenHandle(cli), FSA_MIRROR_SPLIT, &c, &fresh);
    if (status == FSA_STS_SUCCESS) {
        const VC_CONTAINER_ID id{fresh.id, fresh.uid, fresh.serial};
        vcos_displayCreateSuccess(cli, &id);
    }
    return FsaCheckStatus(status, cli);
}

int DoContainerUnmirror(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c, none = {};
    if (!Resolve(cli, params, c)) return 0;
    // A zeroed tag goes in the second container slot.
    return FsaCheckStatus(FsaMirror(VcOpenHandle(cli), FSA_MIRROR_UNMIRROR, &c, &none), cli);
}

int DoContainerSetIo_delay(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    FSA_CONTAINER_ARGS args = {};
    // The second parameter's integer value is narrowed through long long to 32 bits.
    args.delay = static_cast<uint32_t>(static_cast<long long>(static_cast<CParamInt&>(params.P(1))));
    return FsaCheckStatus(FsaContainer(VcOpenHandle(cli), &c, FSA_CO_IO_DELAY, &args), cli);
}

int DoContainerSetLabel(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    const CParamString& label = static_cast<CParamString&>(params.P(1));
    const size_t length = static_cast<size_t>(label.GetLength());
    // The limit counts characters, not bytes.
    if (VcCharacterCount(label.GetString(), length) > 16) {
        cli->DisplayCommandError("16 characters allowed for label");
        return 0;
    }
    // The label in 16 bytes filled with zero bytes, and a zero word after:
    // as many of its characters as fit whole, as a new container's label.
    struct {
        FSA_CONTAINER_ARGS args;
        uint32_t zero;
    } record = {};
    // Only the bytes of whole characters that fit in 16 bytes are copied. The rest of the name
    // stays zero from the zero initialisation.
    std::memcpy(record.args.name, label.GetString(), VcWholeCharactersIn(label.GetString(), length, 16));
    return FsaCheckStatus(FsaContainer(VcOpenHandle(cli), &c, FSA_CO_RENAME, &record.args), cli);
}

int DoContainerRemoveSnapshot(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    // /unconditional selects forced removal.
    const FSA_SNAPSHOT_OPERATION op = VcSwitch(params, "/unconditional").On() ? FSA_SNAP_REMOVE_FORCED : FSA_SNAP_REMOVE;
    return FsaCheckStatus(FsaSnapshot(VcOpenHandle(cli), op, &c, nullptr, nullptr, 0), cli);
}

int DoContainerShowSnapshot(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    FSA_SNAPSHOT_INFO info = {};
    const FSA_STATUS status = FsaSnapshot(VcOpenHandle(cli), FSA_SNAP_INFO, &c, nullptr, &info, 0);
    // On failure nothing is printed and the status is reported.
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    // On success the handler returns 1 directly, without going through FsaCheckStatus.
    cli->DisplayOutputF("%s", VcFormatSnapshotInfo(c.id, info).c_str());
    return 1;
}

int DoContainerUpdateSnapshot(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    const bool wait = VcSwitch(params, "/wait").On();
    FSA_SNAPSHOT_INFO info = {};
    const FSA_STATUS status = FsaSnapshot(VcOpenHandle(cli), FSA_SNAP_INFO, &c, nullptr, &info, 0);
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    // The update goes from the snapshot's backing to its source: the two
    // containers the information names, on this adapter.
    const tag_FSA_CONTAINER first{info.word[6], 0, c.serial}, second{info.word[8], 0, c.serial};
    // The update runs between the containers numbered by word[6] and word[8]. Both get uid 0 and
    // the given container's serial number.
    const FSA_STATUS update = FsaNTUpdateSnapshotA(VcOpenHandle(cli), &first, &second, 0);
    if (update == FSA_STS_SUCCESS && wait) {
        // The wait is on the container numbered by word[6], not on the one typed. The tag is
        // copied because WaitforMultiContainer takes a non-const pointer.
        tag_FSA_CONTAINER waited = first;
        return WaitforMultiContainer(cli, &waited);
    }
    return FsaCheckStatus(update, cli);
}

int DoContainerAssignDrive_letter(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    tag_FSA_CONTAINER c;
    if (!Resolve(cli, params, c)) return 0;
    CParamString& given = static_cast<CParamString&>(params.P(1));
    char letter = 0;
    // Only the first character of a typed letter is used.
    if (given.Specified() && given.GetLength() > 0) {
        letter = given.GetString()[0];
    } else {
        // The first free letter from D to Z.
        int usage[26] = {};
        const FSA_STATUS read = FsaGetDriveLetterUsage(VcOpenHandle(cli), usage);
        if (read != FSA_STS_SUCCESS) return FsaCheckStatus(read, cli);
        // Index 3 is D, and a usage of -1 marks a free letter: if usage[3] is -1 the letter is
        // 'D'. The loop stops at the first free letter.
        for (int i = 3; i < 26 && letter == 0; ++i)
            if (usage[i] == -1) letter = static_cast<char>('A' + i);
        if (letter == 0) {
            cli->DisplayCommandError("No more drive letters available.");
            return 0;
        }
    }
    // Passing 1 with a container assigns the letter. The remove handler below passes 4 and no
    // container.
    const FSA_STATUS status = FsaNTLinkForContainer(VcOpenHandle(cli), 1, &c, &letter);
    if (status == FSA_STS_SUCCESS)
        cli->DisplayOutputF("Drive Letter %c: assigned to Container %d", letter, static_cast<int>(c.id));
    return FsaCheckStatus(status, cli);
}

int DoContainerRemoveDrive_letter(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const CParamString& given = static_cast<CParamString&>(params.P(0));
    // An empty parameter sends letter 0 to the library.
    char letter = given.GetLength() > 0 ? given.GetString()[0] : 0;
    return FsaCheckStatus(FsaNTLinkForContainer(VcOpenHandle(cli), 4, nullptr, &letter), cli);
}

int DoContainerRemoveFile_system(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The container as typed: it is not looked up on the adapter first.
    const tag_FSA_CONTAINER c = Tag(static_cast<CParamContainer&>(params.P(0)));
    // The tag is not fixed up, so its uid and serial number are exactly what the parameter holds.
    return FsaCheckStatus(FsaRemoveFileSystem(VcOpenHandle(cli), &c), cli);
}
