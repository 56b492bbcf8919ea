// Controller rows that call library services built elsewhere (NVRAM status,
// container verify, unconfigured snapshot space). Until the library offers
// those entry points each call answers "not available" (514); then each
// becomes the one library call named beside it.
#include "commands/controller_cmds.h"

#include "framework/handler_support_lib.h"

// FsaNvram(handle, 0, info): the battery state word of the NVRAM status.
FSA_STATUS VcNvramBatteryState(unsigned, int*) { return VC_STS_NOT_AVAILABLE; }
// FsaVerifyContainer(handle, enabled).
FSA_STATUS VcVerifyContainer(unsigned, int) { return VC_STS_NOT_AVAILABLE; }
// FsaVerifyContainerGetInfo(handle, info): enabled, errors found, a third word.
FSA_STATUS VcVerifyContainerGetInfo(unsigned, uint32_t*) { return VC_STS_NOT_AVAILABLE; }
// FsaFreeUnconfigSnapshotBuffersEx(handle).
FSA_STATUS VcFreeUnconfigSnapshots(unsigned) { return VC_STS_NOT_AVAILABLE; }
// FsaHasUnconfigSnapshotBuffersEx(handle, &inUse).
FSA_STATUS VcHasUnconfigSnapshots(unsigned, int*) { return VC_STS_NOT_AVAILABLE; }
