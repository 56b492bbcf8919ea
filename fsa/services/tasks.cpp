// Task lists and task details (AIF requests 100 to 103), with the routing
// of a device's or container's tasks to the cluster partner that owns it.
#include <cstring>

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/device_query.h"
#include "fsa_tasks.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

enum : FSA_STATUS {
    kStsNotAllFitted = 5,
    kStsBadCombination = 7,
    kStsNoSuchTask = 100,
    kStsTaskGone = 111,
};

// Request 100: one 16-byte job description per task from block offset 40.
unsigned TaskListForAll(FSAAPI_CONTEXT* context, FSA_TASK_DESCRIPTOR* list) {
    uint32_t request[1] = {AIF_REQ_ALL_JOBS};
    _FIB reply;
    AIF_SendFIB(context, request, sizeof request, &reply, 1);
    return AIF_TranslateJobRecords(context, reply, AIF_JOB_DESC_SIZE, list);
}

// A job-progress report as the caller's task information.
void JobReportToTaskInfo(FSAAPI_CONTEXT* context, const uint8_t* report, FSA_TASK_INFO* info) {
    std::memset(info, 0, sizeof *info);
    AIF_JobRecordToDescriptor(context, report, &info->descriptor);
    const uint32_t status = Get32(report, 16);
    const uint32_t total = Get32(report, 20);
    const uint32_t done = Get32(report, 24);
    // A report without a total has made no measurable progress.
    info->progress = total != 0 ? static_cast<uint32_t>(static_cast<uint64_t>(done) * 1000 / total) : 0;
    switch (status) {
    case 1:
    case 2: info->state = 2; info->progress = 1000; break;
    case 3: info->state = 4; break;
    case 4: info->state = 3; break;
    case 101: info->state = 1; break;
    case 102: info->state = 0; break;
    default: info->state = 5; break;
    }
    info->specific1 = Get32(report, 28);
    info->specific2 = Get32(report, 32);
    info->serial = CtOwnSerial(context);
}

}  // namespace

FSA_STATUS FsaGetTaskList(void* handle, const FSA_STORAGE_DEVICE* device, const tag_FSA_CONTAINER* container,
                          FSA_TASK_DESCRIPTOR* list, unsigned* count, unsigned length) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (device != nullptr && container != nullptr) return kStsBadCombination;
        if (device != nullptr) {
            if (uint32_t partner = GetRelevantAdapterForScsi(ctx, &device->scsi)) {
                FSA_STORAGE_DEVICE mapped;
                FSA_STATUS st = FsaMapToPartnersPerspective(handle, device, &mapped);
                if (st != FSA_STS_SUCCESS) return st;
                return FsaGetTaskList(FsaHandlePointer(partner), &mapped, nullptr, list, count, length);
            }
        } else if (container != nullptr) {
            if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
                return FsaGetTaskList(FsaHandlePointer(partner), nullptr, container, list, count, length);
        }
        FSA_TASK_DESCRIPTOR found[AIF_MAX_TASKS];
        unsigned n;
        if (device != nullptr) n = AIF_GetTaskListForScsi(ctx, SCSI_GetInternalID(ctx, device), found);
        else if (container != nullptr) n = AIF_GetTaskListForContainer(ctx, CT_GetInternalID(container), found);
        else n = TaskListForAll(ctx, found);
        if (count != nullptr) *count = n;
        if (list == nullptr) return FSA_STS_SUCCESS;
        unsigned copy = length / sizeof(FSA_TASK_DESCRIPTOR);
        if (copy > n) copy = n;
        // Only the descriptors the reply carried can be handed on.
        const unsigned held = n < AIF_MAX_TASKS ? n : AIF_MAX_TASKS;
        std::memcpy(list, found, sizeof(FSA_TASK_DESCRIPTOR) * (copy < held ? copy : held));
        return copy == n ? FSA_STATUS{FSA_STS_SUCCESS} : FSA_STATUS{kStsNotAllFitted};
    });
}

FSA_STATUS FsaGetTaskDetails(void* handle, unsigned taskId, FSA_TASK_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        uint32_t request[2] = {AIF_REQ_JOB_PROGRESS, taskId};
        _FIB reply;
        AIF_SendFIB(ctx, request, sizeof request, &reply, 1);
        const uint32_t word1 = FibDataWord(reply, 1);
        if (word1 == 4) return kStsNoSuchTask;
        if (word1 == 5) return kStsTaskGone;
        // A reply too short to hold the report names no task.
        if (reply.Header.Size < AIF_RECORDS_OFFSET + AIF_JOB_PROGRESS_SIZE) return kStsNoSuchTask;
        JobReportToTaskInfo(ctx, reinterpret_cast<const uint8_t*>(&reply) + AIF_RECORDS_OFFSET, info);
        return FSA_STS_SUCCESS;
    });
}
