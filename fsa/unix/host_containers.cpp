#include "fsa/unix/host_containers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "fsa/container/pck.h"
#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/status.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/ctr_host_query.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/trace.h"
#include "fsa/unix/vyx_root.h"
#include "vyx_wire.h"

namespace {

constexpr FSA_STATUS kRemoteAnswer = 66;
constexpr unsigned kExposeBytes = 0x100000;
constexpr unsigned kExposeBlock = 4096;

// The exported forms look the handle up only; a remote context whose host is
// not of the first OS type gets the remote answer.
template <class Body>
FSA_STATUS HostCall(void* handle, Body&& body) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    if (ctx->connectionType == FSA_CONNECTION_REMOTE && ctx->generalInfo.OsType2 != 1) return kRemoteAnswer;
    return FsaCatchStatus([&] { return body(ctx); });
}

}  // namespace

FAOS_CTR_REMOVE_BASE* faos_PrepareCtrForRemoval(FSAAPI_CONTEXT* ctx, uint32_t container, int permanent,
                                                int deleteAnyway) {
    (void)permanent;
    if (PCK_HasNoHostDriver(ctx)) return nullptr;
    if (!deleteAnyway && faos_CtrGetUsage(ctx, container) == 13) FsaThrowStatus(FSA_STS_CONTAINER_OPEN_ON_HOST);
    FAOS_CTR_REMOVE_BASE* record = new (std::nothrow) FAOS_CTR_REMOVE_BASE{container, deleteAnyway};
    if (record == nullptr) FsaThrowStatus(91);
    return record;
}

void faos_CtrRemovalComplete(FSAAPI_CONTEXT* ctx, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record) {
    if (PCK_HasNoHostDriver(ctx)) {
        delete record;
        return;
    }
    if (failed) {
        delete record;
        return;
    }
    FSA_DELETE_DISK_ARGS args{0, container, record};
    const int fd = ctx->unixChannel != nullptr ? ctx->unixChannel->fd : -1;
    const int rc = faux_DevIoctl(fd, FSACTL_DELETE_DISK, &args);
    const int err = errno;
    delete record;
    // ENXIO: the host has no disk for the container (a hidden number, or
    // one never shown to it), so there is nothing to withdraw.
    if (rc < 0 && err != ENXIO) {
        faux_FmtIoctlFailure("DELETE_DISK", err);
        FsaThrowStatus(FSA_STS_UX_DRIVER_REQUEST);
    }
}

void faux_ExposeCtrToOs(FSAAPI_CONTEXT* ctx, uint32_t container, int data) {
    if (data != 0 || container > 23) return;
    int instance = 0, bus = 0, target = 0, lun = 0;
    faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(ctx, container, &instance, &bus, &target, &lun, nullptr);
    char path[64];
    std::snprintf(path, sizeof path, "/dev/rdsk/c%dt%dd%ds0", instance, target, lun);
    const int fd = open(VyxRootedPath(path).c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) {
        UtilPrintDebugFormatted("-- faux_ExposeCtrToOs: file open failed\n");
        return;
    }
    static const char zeros[kExposeBlock] = {};
    for (unsigned written = 0; written < kExposeBytes; written += kExposeBlock) {
        if (write(fd, zeros, kExposeBlock) != static_cast<ssize_t>(kExposeBlock)) {
            UtilPrintDebugFormatted("-- faux_ExposeCtrToOs: write failed\n");
            break;
        }
    }
    fsync(fd);
    close(fd);
}

FSA_STATUS FsaPrepareCtrForRemoval(void* handle, uint32_t container, int permanent, int deleteAnyway,
                                   FAOS_CTR_REMOVE_BASE** record) {
    if (record != nullptr) *record = nullptr;
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (PCK_HasNoHostDriver(ctx)) return FSA_STS_SUCCESS;
        FAOS_CTR_REMOVE_BASE* made = faos_PrepareCtrForRemoval(ctx, container, permanent, deleteAnyway);
        if (made == nullptr) return FSA_STS_NO_REMOVAL_RECORD;
        if (record != nullptr) *record = made;
        else delete made;
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaCtrRemovalComplete(void* handle, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record) {
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) {
        faos_CtrRemovalComplete(ctx, container, failed, record);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_STATUS FsaExposeCtrToOs(void* handle, uint32_t container, int data) {
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) {
        faux_ExposeCtrToOs(ctx, container, data);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_STATUS FsaPrepareCtrForChange(void* handle, uint32_t, FAOS_CTR_CHANGE_BASE** record) {
    if (record != nullptr) *record = nullptr;
    return HostCall(handle, [&](FSAAPI_CONTEXT*) { return FSA_STATUS{FSA_STS_SUCCESS}; });
}

// The changed container's disk is shown to the host again; its contents are
// left as they are.
FSA_STATUS FsaCtrChangeComplete(void* handle, uint32_t container, int, FAOS_CTR_CHANGE_BASE*) {
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) {
        faux_ExposeCtrToOs(ctx, container, 1);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_STATUS FsaCtrIsSystemBootDevice(void* handle, uint32_t, int* isBoot) {
    return HostCall(handle, [&](FSAAPI_CONTEXT*) {
        if (isBoot != nullptr) *isBoot = 0;
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}
