/*
 * Host-side container work for Unix. A removal is done in two calls: faos_PrepareCtrForRemoval
 * makes a record, and the caller hands it to faos_CtrRemovalComplete, which asks the driver to
 * withdraw the disk and deletes the record. Exposing a container clears the start of its raw disk
 * device. The exported Fsa* forms resolve the handle, refuse a remote host through HostCall, and
 * run the faos_ routines, which may throw statuses. The drive-letter and link entry points pass
 * LinkGuard and access checks, then reach faos_NTLinkForContainer on the adapter chosen by serial.
 * Many faos_ routines only trace that they are missing or put off.
 */
#include "fsa/unix/host_containers.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "fsa/container/pck.h"
#include <vector>
#include <cstdlib>
#include "fsa/container/ct_send.h"
#include "fsa/unix/adapter_device.h"
#include "fsa/core/ident.h"
#include "fsa/core/fib.h"
#include "fsa/core/adapter_params.h"
#include "fsa/core/absent.h"
#include "fsa/container/ct_ops_containers.h"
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

// Status returned by every HostCall for a remote context whose host has OsType2 other than 1.
constexpr FSA_STATUS kRemoteAnswer = 66;
// 0x100000 bytes cleared in 4096-byte blocks is 256 writes.
constexpr unsigned kExposeBytes = 0x100000;
constexpr unsigned kExposeBlock = 4096;

// The exported forms look the handle up only; a remote context whose host is
// not of the first OS type gets the remote answer.
template <class Body>
FSA_NODISCARD FSA_STATUS HostCall(void* handle, Body&& body) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    // This check comes before the body, so nothing runs for such a host.
    if (ctx->connectionType == FSA_CONNECTION_REMOTE && ctx->generalInfo.OsType2 != 1) return kRemoteAnswer;
    // The body may throw statuses (faos_PrepareCtrForRemoval and faos_CtrRemovalComplete do); it
    // runs inside FsaCatchStatus.
    return FsaCatchStatus([&] { return body(ctx); });
}

}  // namespace

// Returns nullptr, making no record, when the context has no host driver. Otherwise the caller
// owns the record and passes it to faos_CtrRemovalComplete. permanent only shows in the trace.
FAOS_CTR_REMOVE_BASE* faos_PrepareCtrForRemoval(FSAAPI_CONTEXT* ctx, uint32_t container, int permanent,
                                                int deleteAnyway) {
    if (PCK_HasNoHostDriver(ctx)) return nullptr;
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 3, "-- faos_PrepareCtrForRemoval: ctr=%u, permanent=%s, delete=%s\n", container,
                       permanent ? "TRUE" : "FALSE", deleteAnyway ? "No Matter What" : "Maybe");
    // A usage of 13 blocks the removal unless deleteAnyway is set.
    if (!deleteAnyway && faos_CtrGetUsage(ctx, container) == 13) FsaThrowStatus(FSA_STS_CONTAINER_OPEN_ON_HOST);
    FAOS_CTR_REMOVE_BASE* record = new (std::nothrow) FAOS_CTR_REMOVE_BASE{container, deleteAnyway};
    if (record == nullptr) FsaThrowStatus(91);
    return record;
}

// Takes the record: it is deleted on each return and before the throw.
void faos_CtrRemovalComplete(FSAAPI_CONTEXT* ctx, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record) {
    if (PCK_HasNoHostDriver(ctx)) {
        delete record;
        return;
    }
    if (failed) {
        delete record;
        return;
    }
    // The driver receives the record pointer, so the delete waits until the ioctl has returned.
    FSA_DELETE_DISK_ARGS args{0, container, record};
    // -1 when the context has no channel.
    const int fd = ctx->unixChannel != nullptr ? ctx->unixChannel->fd : -1;
    const int rc = faux_DevIoctl(fd, FSACTL_DELETE_DISK, &args);
    // Saved before the delete, so the test below sees the ioctl's error.
    const int err = errno;
    delete record;
    // ENXIO: the host has no disk for the container (a hidden number, or
    // one never shown to it), so there is nothing to withdraw.
    if (rc < 0 && err != ENXIO) {
        (void)faux_FmtIoctlFailure("DELETE_DISK", err);  // the detail only adds to the status thrown
        FsaThrowStatus(FSA_STS_UX_DRIVER_REQUEST);
    }
}

// Only data 0 and containers 0 to 23 are cleared. Callers passing 1 (change complete, drive-letter
// restore) leave the contents alone. The device comes from instance, target and lun; bus is not
// used. For example, instance 1, target 2 and lun 0 give /dev/rdsk/c1t2d0s0, under the library's
// root.
void faos_ExposeCtrToOs(FSAAPI_CONTEXT* ctx, uint32_t container, int data) {
    if (data != 0 || container > 23) return;
    int instance = 0, bus = 0, target = 0, lun = 0;
    faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(ctx, container, &instance, &bus, &target, &lun, nullptr);
    char path[64];
    std::snprintf(path, sizeof path, "/dev/rdsk/c%dt%dd%ds0", instance, target, lun);
    // O_NOFOLLOW: a symbolic link at the final name makes the open fail, and nothing is written.
    const int fd = open(VyxRootedPath(path).c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) {
        FsaUxDbgFilePrintf(FAUX_MOD_MISC, 3, "-- faux_ExposeCtrToOs: file open failed\n");
        return;
    }
    static const char zeros[kExposeBlock] = {};
    // Stops at the first short or failed write; the blocks already written stay cleared.
    for (unsigned written = 0; written < kExposeBytes; written += kExposeBlock) {
        if (write(fd, zeros, kExposeBlock) != static_cast<ssize_t>(kExposeBlock)) {
            FsaUxDbgFilePrintf(FAUX_MOD_MISC, 3, "-- faux_ExposeCtrToOs: write failed\n");
            break;
        }
    }
    // The clearing is a courtesy to the host, as a failed write above is:
    // the container is made either way.
    (void)fsync(fd);
    (void)close(fd);
}

// *record is cleared first, so a caller sees nullptr after any failure or when no host driver
// exists.
FSA_STATUS FsaPrepareCtrForRemoval(void* handle, uint32_t container, int permanent, int deleteAnyway,
                                   FAOS_CTR_REMOVE_BASE** record) {
    if (record != nullptr) *record = nullptr;
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (PCK_HasNoHostDriver(ctx)) return FSA_STS_SUCCESS;
        FAOS_CTR_REMOVE_BASE* made = faos_PrepareCtrForRemoval(ctx, container, permanent, deleteAnyway);
        if (made == nullptr) return FSA_STS_NO_REMOVAL_RECORD;
        // Without a place for the record, it is deleted at once and the removal is still prepared.
        if (record != nullptr) *record = made;
        else delete made;
        return FSA_STS_SUCCESS;
    });
}

// The record passes to faos_CtrRemovalComplete whatever it finds, so the caller must not use it
// again.
FSA_STATUS FsaCtrRemovalComplete(void* handle, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record) {
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) {
        faos_CtrRemovalComplete(ctx, container, failed, record);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_STATUS FsaExposeCtrToOs(void* handle, uint32_t container, int data) {
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) {
        faos_ExposeCtrToOs(ctx, container, data);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

// Makes no record; the result is that of HostCall's checks.
FSA_STATUS FsaPrepareCtrForChange(void* handle, uint32_t, FAOS_CTR_CHANGE_BASE** record) {
    if (record != nullptr) *record = nullptr;
    return HostCall(handle, [&](FSAAPI_CONTEXT*) { return FSA_STATUS{FSA_STS_SUCCESS}; });
}

// The changed container's disk is shown to the host again; its contents are
// left as they are.
FSA_STATUS FsaCtrChangeComplete(void* handle, uint32_t container, int, FAOS_CTR_CHANGE_BASE*) {
    return HostCall(handle, [&](FSAAPI_CONTEXT* ctx) {
        faos_ExposeCtrToOs(ctx, container, 1);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

// Never reports a boot device: *isBoot is 0 when given.
FSA_STATUS FsaCtrIsSystemBootDevice(void* handle, uint32_t, int* isBoot) {
    return HostCall(handle, [&](FSAAPI_CONTEXT*) {
        if (isBoot != nullptr) *isBoot = 0;
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

// ---- the rest of the host side ----------------------------------------------------------------

namespace {

// Both trace at level 2, naming the source and the routine; the caller then goes on as if done.
void Missing(const char* source, const char* routine) { faux_TraceMissing(2, source, routine); }
void PutOff(const char* source, const char* routine) { faux_TracePutOff(2, source, routine); }

// The guard of the drive-letter and link entry points: any access but 7,
// not paused, no partner that came online.
FSA_NODISCARD FSA_STATUS LinkGuard(FSAAPI_CONTEXT* ctx) {
    if (ctx->access == FSA_ACC_UNKNOWN) return FSA_STS_ACCESS_DENIED_READ;
    if (ctx->paused) return FSA_STS_ADAPTER_PAUSED;
    if (ctx->access != FSA_VYX_CLUSTER_MANAGER && ctx->access != FSA_VYX_LL_CLUSTER_MANAGER &&
        ctx->clusteredCount > 1 && ctx->partnerCameOnline)
        return FSA_STS_PARTNER_CAME_ONLINE;
    return FSA_STS_SUCCESS;
}

// Op 1 needs access 1, 3, 4, 5 or 6 and a top OS other than W2K. Ops 5 and 6 need nothing beyond
// the guard. Any other op needs access 1, 3 or 6.
FSA_NODISCARD FSA_STATUS Link(FSAAPI_CONTEXT* ctx, unsigned op, tag_FSA_CONTAINER* container, char* letter) {
    FSA_STATUS st = LinkGuard(ctx);
    if (st != FSA_STS_SUCCESS) return st;
    const uint32_t a = ctx->access;
    if (op == 1) {
        if (!(a == 1 || a == 3 || a == 4 || a == 5 || a == 6)) return FSA_STS_ACCESS_DENIED_WRITE;
        if (IsTopMostOsW2K(ctx)) return FSA_STS_LINK_ON_W2K;
    } else if (op != 5 && op != 6) {
        if (!(a == 1 || a == 3 || a == 6)) return FSA_STS_ACCESS_DENIED_WRITE;
    }
    try {
        // A status thrown by the link routine becomes the return value.
        return faos_NTLinkForContainer(ctx, op, container, letter);
    } catch (const FSA_THROWN_STATUS& thrown) {
        return thrown.status;
    }
}

}  // namespace

// Every container number counts as valid.
int faos_CtrValid(FSAAPI_CONTEXT*, uint32_t) { return 1; }

// Fills out with year, month, day, hour, minute and second, in that order, from faos_GetTime(0,
// ...).
void faos_LocalTimeFields(unsigned out[6]) {
    FAOS_TIME_INFO t{};
    faos_GetTime(0, &t);
    const unsigned fields[6] = {t.year, t.month, t.day, t.hour, t.minute, t.second};
    std::memcpy(out, fields, sizeof fields);
}

void faos_UnExposeCtrToOs(FSAAPI_CONTEXT*, uint32_t container) {
    FsaUxDbgFilePrintf(FAUX_MOD_MISC, 3, "-- faux_UnExposeCtrToOs: ctr=%u\n", container);
}

// Passes data 1, so faos_ExposeCtrToOs returns without writing. Always 1.
int faos_RestoreDriveLetters(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* container) {
    faos_ExposeCtrToOs(ctx, container->id, 1);
    return 1;
}

void faos_ExposeExtendedContainer(FSAAPI_CONTEXT*, uint32_t) { Missing("faux_ctrexpand", "faos_ExposeExtendedContainer"); }
int faos_DoesFileSystemNotTakeUpFullContainer(FSAAPI_CONTEXT*, uint32_t) {
    Missing("faux_ctrexpand", "faos_DoesFileSystemNotTakeUpFullContainer");
    return 0;
}
// Reports a maximum of 0 and returns -1.
int faos_GetMaxExtensionForFileSys(FSAAPI_CONTEXT*, uint32_t, int* max) {
    Missing("faux_ctrexpand", "faos_GetMaxExtensionForFileSys");
    if (max != nullptr) *max = 0;
    return -1;
}
int faos_CtrIsSystemBootDevice(FSAAPI_CONTEXT*, uint32_t) {
    Missing("faux_ctrprep", "faos_CtrIsSystemBootDevice");
    return 0;
}
int faos_DrvLtrIsSystemDevice(FSAAPI_CONTEXT*, char) {
    Missing("faux_ctrprep", "faos_DrvLtrIsSystemDevice");
    return 0;
}
int faos_CtrIsSystemDevice(FSAAPI_CONTEXT*, uint32_t) {
    Missing("faux_ctrprep", "faos_CtrIsSystemDevice");
    return 0;
}
void faos_PauseContainerIO(FSAAPI_CONTEXT*, uint32_t) { PutOff("faux_ctrprep", "faos_PauseContainerIO"); }
void faos_ResumeContainerIO(FSAAPI_CONTEXT*, uint32_t) { PutOff("faux_ctrprep", "faos_ResumeContainerIO"); }
void faos_FlushDataOnContainer(FSAAPI_CONTEXT*, uint32_t) { PutOff("faux_ctrprep", "faos_FlushDataOnContainer"); }
void faos_updateDriveLetter(FSAAPI_CONTEXT*, uint32_t) { PutOff("faux_ctrprep", "faos_updateDriveLetter"); }

void faos_TakeContainerSnapshot(FSAAPI_CONTEXT* ctx, FAOS_SNAPSHOT_TYPE type, const FAOS_COW_INFO*, uint32_t a,
                                uint32_t b) {
    // Only types 2 and 3 split; any other throws FSA_STS_SNAPSHOT_TYPE.
    if (type != 2 && type != 3) {
        FsaUxDbgFilePrintf(FAUX_MOD_MISC, 3, "-- faux_snapshot: throw FSA_STS_NOT_SUPPORTED\n");
        FsaThrowStatus(FSA_STS_SNAPSHOT_TYPE);
    }
    // Host buffers are written out before the container is split.
    sync();
    sync();
    if (type == 2) {
        FsaUxDbgFilePrintf(FAUX_MOD_MISC, 3, "-- faux_snapshot: FA_SPLIT_PRIMARY\n");
        CT_Split(ctx, a, b);
    } else {
        FsaUxDbgFilePrintf(FAUX_MOD_MISC, 3, "-- faux_snapshot: FA_SPLIT_SECONDARY\n");
        CT_SplitTwo(ctx, a, b);
    }
}

FSA_STATUS FsaGetDriveLetterUsage(void* handle, int* usage) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    FSA_STATUS st = LinkGuard(ctx);
    if (st != FSA_STS_SUCCESS) return st;
    return fant_GetDriveLetterUsage(ctx, usage);
}

FSA_STATUS FsaGetDriveLetterUsageEx(void* handle, unsigned index, int* usage) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    FSA_STATUS st = LinkGuard(ctx);
    if (st != FSA_STS_SUCCESS) return st;
    // index selects one of the clustered adapters, so it must lie below clusteredCount.
    if (index >= ctx->clusteredCount) return FSA_STS_INVALID_HANDLE;
    return fant_GetDriveLetterUsage(ctx, index, usage);
}

FSA_STATUS FsaNTLinkForContainer(void* handle, unsigned operation, tag_FSA_CONTAINER* container, char* letter) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    return Link(ctx, operation, container, letter);
}

// The guard runs on the caller's context; Link runs it again on the target.
FSA_STATUS FsaLinkForContainerExInternal(void* handle, uint32_t serial, unsigned operation,
                                         tag_FSA_CONTAINER* container, char* letter) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    FSA_STATUS st = LinkGuard(ctx);
    if (st != FSA_STS_SUCCESS) return st;
    FSAAPI_CONTEXT* target = ctx;
    // A serial that is not this adapter's picks the adapter with that serial. When none is found,
    // or it has no context, the call falls back to ctx.
    if (serial != CtOwnSerial(ctx)) {
        const uint32_t other = FindAdapterHandleWithSerialNumber(ctx, serial);
        if (other != 0) {
            FSAAPI_CONTEXT* o = UtilGetContextFromHandle(other);
            if (o != nullptr) target = o;
        }
    }
    return Link(target, operation, container, letter);
}

// Checks here come in a different order from LinkGuard: write access (1, 3 or 6), partner, pause,
// index. A remote context goes to the network form without the operation. Otherwise the call goes
// on by the serial of clustered[index].
FSA_STATUS FsaNTLinkForContainerEx(void* handle, unsigned index, unsigned operation, tag_FSA_CONTAINER* container,
                                   char* letter) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    const uint32_t a = ctx->access;
    if (!(a == 1 || a == 3 || a == 6)) return FSA_STS_ACCESS_DENIED_WRITE;
    if (ctx->access != FSA_VYX_CLUSTER_MANAGER && ctx->access != FSA_VYX_LL_CLUSTER_MANAGER &&
        ctx->clusteredCount > 1 && ctx->partnerCameOnline)
        return FSA_STS_PARTNER_CAME_ONLINE;
    if (ctx->paused) return FSA_STS_ADAPTER_PAUSED;
    if (index >= ctx->clusteredCount) return FSA_STS_INVALID_HANDLE;
    if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkNTLinkForContainerExInternal(ctx);
    return FsaLinkForContainerExInternal(handle, ctx->clustered[index].serial, operation, container, letter);
}

