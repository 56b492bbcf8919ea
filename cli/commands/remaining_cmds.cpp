// Container commands of the host's drive letters and file system.
#include "commands/remaining_cmds.h"

#include <cstdint>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_api.h"
#include "fsa_cache_nvram.h"

namespace {

void* Handle(CVornCmdCLI* cli) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(cli->GetCommonInfo()->adapterHandle));
}

tag_FSA_CONTAINER Tag(const CParamContainer& c) {
    return {c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
}

}  // namespace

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
    FSA_STATUS st = FsaNTLinkForContainer(Handle(cli), 1, &c, &letter);
    if (st == FSA_STS_SUCCESS)
        cli->DisplayOutputF("Drive Letter %c: assigned to Container %d", letter, static_cast<int>(c.id));
    return FsaCheckStatus(st, cli);
}

int DoContainerRemoveDrive_letter(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const CParamString& named = static_cast<CParamString&>(params.P(0));
    char letter = named.GetLength() > 0 ? named.GetString()[0] : 0;
    return FsaCheckStatus(FsaNTLinkForContainer(Handle(cli), 4, nullptr, &letter), cli);
}

int DoContainerRemoveFile_system(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The container as typed: the library resolves it.
    tag_FSA_CONTAINER c = Tag(static_cast<CParamContainer&>(params.P(0)));
    return FsaCheckStatus(FsaRemoveFileSystem(Handle(cli), &c), cli);
}
