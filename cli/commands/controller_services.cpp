// The controller rows' calls into the NVRAM, container-verify and
// unconfigured-snapshot services of the library.
#include "commands/controller_cmds.h"

#include <cstdint>

#include "fsa_cache_nvram.h"
#include "fsa_container.h"

namespace {
void* H(unsigned handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }
}  // namespace

FSA_STATUS VcNvramBatteryState(unsigned handle, int* state) {
    FSA_NVRAM_INFO info = {};
    const FSA_STATUS status = FsaNvram(H(handle), FSA_NVRAM_STATUS, &info);
    if (status == 1) *state = static_cast<int>(info.Battery);
    return status;
}

FSA_STATUS VcVerifyContainer(unsigned handle, int enabled) { return FsaVerifyContainer(H(handle), enabled); }

FSA_STATUS VcVerifyContainerGetInfo(unsigned handle, uint32_t info[3]) {
    return FsaVerifyContainerGetInfo(H(handle), info);
}

FSA_STATUS VcFreeUnconfigSnapshots(unsigned handle) { return FsaFreeUnconfigSnapshotBuffersEx(H(handle)); }

FSA_STATUS VcHasUnconfigSnapshots(unsigned handle, int* inUse) {
    return FsaHasUnconfigSnapshotBuffersEx(H(handle), inUse);
}
