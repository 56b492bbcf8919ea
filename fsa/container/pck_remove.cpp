// The two checks that need the task list and the container operations: the
// task-list check and the removal of every container on a drive.
#include <cstdlib>
#include <memory>

#include "fsa/container/ct_ops.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa_tasks.h"

namespace {

enum : FSA_STATUS { kStsGeneralFailure = 6, kStsNotAllFitted = 5, kStsNoMemory = 91, kStsContainersOnDrive = 137 };
constexpr unsigned kListRoom = 32;
constexpr unsigned kTaskRoom = 32;

struct Freer {
    void operator()(void* p) const { std::free(p); }
};

}  // namespace

FSA_STATUS PCK_ValidateNoFSTaskIsRunning(FSAAPI_CONTEXT* ctx) {
    FSA_TASK_DESCRIPTOR list[kTaskRoom];
    unsigned count = 0;
    const FSA_STATUS st = FsaGetTaskList(FsaHandlePointer(ctx->handle), nullptr, nullptr, list, &count, sizeof list);
    if (st != FSA_STS_SUCCESS && st != kStsNotAllFitted) FsaThrowStatus(st);
    return st;
}

void PCK_CheckAndRemoveActiveCtrs(FSAAPI_CONTEXT* ctx, uint32_t deviceId, int remove, int deleteKind) {
    std::unique_ptr<tag_FSA_CONTAINER, Freer> toDelete(
        static_cast<tag_FSA_CONTAINER*>(std::calloc(kListRoom, sizeof(tag_FSA_CONTAINER))));
    std::unique_ptr<tag_FSA_CONTAINER, Freer> affected(
        static_cast<tag_FSA_CONTAINER*>(std::calloc(kListRoom, sizeof(tag_FSA_CONTAINER))));
    if (!toDelete || !affected) FsaThrowStatus(kStsNoMemory);
    FSA_STORAGE_DEVICE device{};
    SCSI_GetStandardID(ctx, &device, deviceId);
    const FSA_CONTAINER_OPERATION op = deleteKind ? FSA_CO_DELETE_FORCED : FSA_CO_DELETE_ALWAYS;
    const uint32_t bytes = kListRoom * sizeof(tag_FSA_CONTAINER);
    bool haveLast = false;
    tag_FSA_CONTAINER last{};
    for (;;) {
        uint32_t n = 0, m = 0;
        CT_FindContainersToDeleteByDisk(ctx, &device, 1, toDelete.get(), &n, bytes, affected.get(), &m, bytes);
        if (n == 0) break;
        if (!remove) FsaThrowStatus(kStsContainersOnDrive);
        const tag_FSA_CONTAINER first = toDelete.get()[0];
        // A deletion that reported success but left its container listed
        // would repeat without end.
        if (haveLast && first.id == last.id && first.serial == last.serial) FsaThrowStatus(kStsGeneralFailure);
        const FSA_STATUS st = FsaContainer(FsaHandlePointer(ctx->handle), &first, op, nullptr);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        last = first;
        haveLast = true;
    }
    toDelete.reset();
    affected.reset();
    CT_InvalidateCache(ctx);
    // The guard refused the call already if the partner came online (the only other answer).
    (void)CT_UpdateCache(ctx);
}
