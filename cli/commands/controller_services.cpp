// The controller rows' calls into the NVRAM, container-verify and
// unconfigured-snapshot services of the library.
#include "commands/controller_cmds.h"

#include <cstdint>

#include "framework/handler_support.h"
#include "fsa_cache_nvram.h"
#include "fsa_container.h"


// Copies the battery word of the NVRAM status into *state only when FsaNvram returns status 1. On
// any other status *state is left as the caller set it, and the status is returned either way.
FSA_STATUS VcNvramBatteryState(unsigned handle, int* state) {
    FSA_NVRAM_INFO info = {};
    const FSA_STATUS status = FsaNvram(VcHandle(handle), FSA_NVRAM_STATUS, &info);
    if (status == 1) *state = static_cast<int>(info.Battery);
    return status;
}

// A thin forward: the stored unsigned handle goes through VcHandle, and the library status comes
// back unchanged.
FSA_STATUS VcVerifyContainer(unsigned handle, int enabled) { return FsaVerifyContainer(VcHandle(handle), enabled); }

// info must have room for three words, which the library call fills.
FSA_STATUS VcVerifyContainerGetInfo(unsigned handle, uint32_t info[3]) {
    return FsaVerifyContainerGetInfo(VcHandle(handle), info);
}

FSA_STATUS VcFreeUnconfigSnapshots(unsigned handle) { return FsaFreeUnconfigSnapshotBuffersEx(VcHandle(handle)); }

// inUse is written by the library call; the status is returned as is.
FSA_STATUS VcHasUnconfigSnapshots(unsigned handle, int* inUse) {
    return FsaHasUnconfigSnapshotBuffersEx(VcHandle(handle), inUse);
}
