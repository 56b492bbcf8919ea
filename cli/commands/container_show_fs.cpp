#include "commands/container_show_fs.h"

#include <cstdio>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_container.h"

namespace {

// The container walk's own end.
const FSA_STATUS kStsNoMoreContainers = 17;

// The row of one container; false when its file-system data cannot be read.
FSA_NODISCARD bool Row(CVornCmdCLI* cli, unsigned handle, const tag_FSA_CONTAINER& container, FSA_STATUS* status) {
    FSA_FILE_SYSTEM_PARAMETERS parameters = {};
    FSA_FILE_SYSTEM_INFO info = {};
    *status = FsaGetFileSystemData(VcHandle(handle), &container, &parameters, &info);
    if (*status != 1) return false;
    cli->DisplayOutputF("%s", VcFormatFileSystemRow(parameters, info).c_str());
    return true;
}

}  // namespace

std::string VcFormatFileSystemHeading() {
    return "\n    Total  Free   Block Frag   Inode  Max Extend\n"
           "Ctr Size   Space  Size  Size  Density    Size\n"
           "--- ------ ------ ----- ----- ------- -----------\n";
}

std::string VcFormatFileSystemRow(const FSA_FILE_SYSTEM_PARAMETERS& parameters, const FSA_FILE_SYSTEM_INFO& info) {
    char total[16], free[16], density[16], extension[16], row[128];
    SpaceSize2Text(info.TotalSize, total, 1);
    SpaceSize2Text(info.FreeSpace, free, 1);
    SpaceSize2Text(parameters.InodeDensity, density, 1);
    SpaceSize2Text(parameters.MaxExtension, extension, 1);
    std::snprintf(row, sizeof row, "%2d  %6s %6s %6u %6u %6s %11s\n", static_cast<int>(info.ContainerNumber), total,
                  free, static_cast<unsigned>(parameters.BlockSize), static_cast<unsigned>(parameters.FragmentSize), density,
                  extension);
    return row;
}

int DoContainerShowFile_system(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& given = static_cast<CParamContainer&>(params.P(0));
    if (given.Specified() && !FixUpExistingContainer(cli, given)) return 0;
    cli->DisplayOutputF("%s", VcFormatFileSystemHeading().c_str());
    const unsigned handle = cli->GetCommonInfo()->adapterHandle;
    FSA_STATUS status = 1;
    if (given.Specified()) {
        const tag_FSA_CONTAINER container = {given.GetContainerNumber(), given.GetContainerUid(),
                                             given.GetContainerSerialNumber()};
        // Its status is the one reported next.
        (void)Row(cli, handle, container, &status);
        return FsaCheckStatus(status, cli);
    }
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER, 0);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    FSA_STATUS st = FsaGetContainerInfo(VcHandle(handle), 1, nullptr, info, FSA_CONTAINER_INFO_BUFFER);
    while (st == 1) {
        const tag_FSA_CONTAINER container = info->Container;
        // A container whose file-system data cannot be read has no row in
        // the whole listing.
        (void)Row(cli, handle, container, &status);
        st = FsaGetContainerInfo(VcHandle(handle), 1, &container, info, FSA_CONTAINER_INFO_BUFFER);
    }
    // Only the walk's own end is quiet: a read that failed otherwise is
    // reported, not shown as a listing without the containers after it.
    if (st != kStsNoMoreContainers) return FsaCheckStatus(st, cli);
    return 1;
}
