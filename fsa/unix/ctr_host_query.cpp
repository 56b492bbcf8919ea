/*
 * Asks the driver, over the context's Unix channel, for one container's host-disk record and
 * derives results from it. Query fills the 48-byte record and throws when the driver refuses. The
 * rest read from that record: faos_CtrGetUsage gives a usage code,
 * faux_CtrGetInstanceBusTargetLunAndDiskDeviceName gives the disk's address and name, and
 * faos_ContainerSpecialFile builds a raw device path from that address.
 */
#include "fsa/unix/ctr_host_query.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/trace.h"

namespace {

// The driver's query-disk record (48 bytes).
struct QueryDisk {
    int32_t container, bus, target, lun, valid, locked, deleted, instance;
    char name[12];
    int32_t unmapped;
};
static_assert(sizeof(QueryDisk) == 48, "query-disk record is 48 bytes");
constexpr unsigned long kQueryDisk = 0x173;

// Asks the driver for the container's host disk; routine names the caller
// in the trace.
QueryDisk Query(FSAAPI_CONTEXT* ctx, uint32_t container, const char* routine) {
    QueryDisk q;
    std::memset(&q, 0, sizeof q);
    q.container = static_cast<int32_t>(container);
    // Bus, target, lun and instance start at -1 and container names the disk asked for.
    q.bus = q.target = q.lun = q.instance = -1;
    // A context without a Unix channel passes fd -1.
    const int fd = ctx->unixChannel != nullptr ? ctx->unixChannel->fd : -1;
    if (faux_DevIoctl(fd, kQueryDisk, &q) < 0) {
        const int err = errno;
        FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3, "-- %s, Failed ioctl:FSACTL_QUERY_DISK, errno=%d:%s\n", routine, err,
                           err != 0 ? std::strerror(err) : "");
        (void)faux_FmtIoctlFailure("QUERY_DISK", err);  // the detail only adds to the status thrown
        FsaThrowStatus(FSA_STS_UX_DRIVER_REQUEST);
    }
    // Terminates the name even when the driver fills all 12 bytes.
    q.name[sizeof q.name - 1] = 0;
    if (faux_TraceWanted(FAUX_MOD_IOCTL, 3)) {
        const std::string label = std::string("-- ") + routine;
        fauxPrint_UnixQueryDisk(FAUX_MOD_IOCTL, 3, label.c_str(), reinterpret_cast<const _UNIX_QUERY_DISK*>(&q));
    }
    return q;
}

}  // namespace

uint32_t faos_CtrGetUsage(FSAAPI_CONTEXT* ctx, uint32_t container) {
    // A container at or beyond MaxAccessibleContainers returns 0 without asking the driver.
    if (container >= ctx->generalInfo.MaxAccessibleContainers) return 0;
    QueryDisk q = Query(ctx, container, "faos_CtrGetUsage");
    // Locked wins over deleted, and deleted over valid. Valid and unmapped gives 16, valid alone
    // gives 12, and no flag set gives 17.
    if (q.locked) return 13;
    if (q.deleted) return 14;
    if (q.valid) return q.unmapped ? 16 : 12;
    return 17;
}

void faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(FSAAPI_CONTEXT* ctx, uint32_t container, int* instance,
                                                      int* bus, int* target, int* lun, char* name) {
    QueryDisk q = Query(ctx, container, "faux_CtrGetInstanceBusTargetLunAndDiskDeviceName");
    if (bus != nullptr) *bus = q.bus;
    if (target != nullptr) *target = q.target;
    if (lun != nullptr) *lun = q.lun;
    if (name != nullptr) {
        // Only 10 name bytes are copied, so name must hold 11 bytes.
        std::memcpy(name, q.name, 10);
        name[10] = 0;
    }
    // An instance of -1 is reported as 99.
    if (instance != nullptr) *instance = q.instance == -1 ? 99 : q.instance;
}

char* faos_ContainerSpecialFile(void* handle, char*, char* buffer, int container) {
    buffer[0] = 0;
    // A container outside 0..23, or a handle with no context, yields an empty string.
    if (container < 0 || container > 23) return buffer;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return buffer;
    int instance = 0, target = 0, lun = 0;
    faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(ctx, static_cast<uint32_t>(container), &instance, nullptr, &target,
                                                     &lun, nullptr);
    // For example, instance 2, target 3 and lun 0 give "/dev/rdsk/c2t3d0". The buffer must hold 52
    // bytes.
    std::snprintf(buffer, 52, "%s/c%dt%dd%d", "/dev/rdsk", instance, target, lun);
    return buffer;
}
