// Tasks: lists and details (AIF requests 100 to 103, with the routing of a
// device's or container's tasks to the cluster partner that owns it),
// progress callbacks, waits for a task's end, task control (104 to 106) and
// the jobs a host program runs (108 to 110).
#include <cstring>

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/aif_requests.h"
#include "fsa/services/device_query.h"
#include "fsa/services/task_callbacks.h"
#include "fsa/unix/faos.h"
#include "fsa_fib.h"
#include "fsa_tasks.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

enum : FSA_STATUS {
    kStsNotAllFitted = 5,
    kStsFailed = 6,
    kStsBadOperation = 92,
    kStsDeviceTask = 155,
    kStsRebuildNotStopped = 176,
    kStsHostRunTask = 367,
    kStsBadCombination = 7,
    kStsNoSuchTask = 100,
    kStsTaskGone = 111,
};

// Request 100: one 16-byte job description per task from block offset 40.
unsigned TaskListForAll(FSAAPI_CONTEXT* context, FSA_TASK_DESCRIPTOR* list) {
    uint32_t request[1] = {AIF_REQ_ALL_JOBS};
    _FIB reply;
    // A failure is thrown; only success returns.
    (void)AIF_SendFIB(context, request, sizeof request, &reply, 1);
    return AIF_TranslateJobRecords(context, reply, AIF_JOB_DESC_SIZE, list);
}

// Request 103: the task's information; a transport failure is thrown.
FSA_STATUS TaskDetails(FSAAPI_CONTEXT* ctx, uint32_t taskId, FSA_TASK_INFO* info) {
    uint32_t request[2] = {AIF_REQ_JOB_PROGRESS, taskId};
    _FIB reply;
    // A failure is thrown; only success returns.
    (void)AIF_SendFIB(ctx, request, sizeof request, &reply, 1);
    const uint32_t word1 = FibDataWord(reply, 1);
    if (word1 == 4) return kStsNoSuchTask;
    if (word1 == 5) return kStsTaskGone;
    // A reply too short to hold the report names no task.
    if (reply.Header.Size < AIF_RECORDS_OFFSET + AIF_JOB_PROGRESS_SIZE) return kStsNoSuchTask;
    CB_JobPRToTaskInfo(ctx, nullptr, reinterpret_cast<const uint8_t*>(&reply) + AIF_RECORDS_OFFSET, info);
    return FSA_STS_SUCCESS;
}

// The cluster partner that owns the device or the container, or 0.
uint32_t TaskPartner(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* device, const tag_FSA_CONTAINER* container) {
    if (device != nullptr) return GetRelevantAdapterForScsi(ctx, &device->scsi);
    if (container != nullptr) return CTR_GET_RELEVANT_HANDLE(ctx, container);
    return 0;
}

CTaskCallbackManager& Callbacks(FSAAPI_CONTEXT* ctx) {
    if (ctx->taskCallbacks == nullptr) ctx->taskCallbacks = new CTaskCallbackManager();
    return *ctx->taskCallbacks;
}

bool DeviceTask(uint32_t function) { return function == 0 || function == 1 || function == 2 || function == 12; }
bool HostRunTask(uint32_t function) { return function == 15 || function == 16 || function == 18 || function == 21; }

// Answer words of a host-run job request built and sent through the raw
// FIB call. A failure the raw call throws leaves the block as it was sent,
// so it reads as a refusal and nothing is thrown out of the entry point.
_FIB SendJobRequest(void* handle, const uint32_t* words, unsigned count) {
    _FIB fib = FsaBuildFib(FIB_CMD_AIF_REQUEST, 68, words, count * 4);
    try {
        // A status returned leaves the block as sent too, read as a refusal.
        (void)FsaSendReceiveFib(handle, &fib);
    } catch (const FSA_THROWN_STATUS&) {
    }
    return fib;
}

FSA_NODISCARD unsigned JobAnswer(const _FIB& fib) {
    if (FibDataWord(fib, 0) == 0 && FibDataWord(fib, 1) == 1) return 1;
    if (FibDataWord(fib, 0) != 0) return 4;
    return FibDataWord(fib, 1) == 4 ? 3 : 5;
}

FSA_NODISCARD FSA_STATUS TaskOperation(void* handle, FSAAPI_CONTEXT* ctx, unsigned taskId, FSA_TASK_OPERATION operation) {
    uint32_t code;
    switch (operation) {
    case FSA_TASK_SUSPEND: code = AIF_REQ_SUSPEND_JOB; break;
    case FSA_TASK_RESUME: code = AIF_REQ_RESUME_JOB; break;
    case FSA_TASK_STOP: code = AIF_REQ_STOP_JOB; break;
    default: return kStsBadOperation;
    }
    FSA_TASK_INFO info;
    FSA_STATUS status = TaskDetails(ctx, taskId, &info);
    if (status != FSA_STS_SUCCESS) return status;
    const uint32_t function = info.descriptor.function;
    if (operation != FSA_TASK_STOP) {
        if (DeviceTask(function)) return kStsDeviceTask;
        if (function == 15 || function == 16 || function == 21) return kStsHostRunTask;
    } else {
        if (function == 8) return kStsRebuildNotStopped;
        if (HostRunTask(function)) return FtaFinishJob(handle, taskId, 3) == 1 ? FSA_STATUS{FSA_STS_SUCCESS} : FSA_STATUS{kStsFailed};
    }
    uint32_t request[2] = {code, taskId};
    _FIB reply;
    // A failure is thrown; only success returns.
    (void)AIF_SendFIB(ctx, request, sizeof request, &reply, 1);
    if (operation != FSA_TASK_STOP) {
        // The adapter takes a moment to change the task's state.
        for (int i = 0; i < 10; ++i) {
            faos_Sleep(1000);
            FSA_TASK_INFO now;
            if (TaskDetails(ctx, taskId, &now) != FSA_STS_SUCCESS) break;
            if (!(operation == FSA_TASK_SUSPEND ? now.state == 0 : now.state == 1)) break;
        }
    }
    switch (FibDataWord(reply, 1)) {
    case 1: return FSA_STS_SUCCESS;
    case 4: return kStsNoSuchTask;
    case 5: return kStsTaskGone;
    case 6: return 112;
    case 7: return 113;
    default: return kStsFailed;
    }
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
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
                              if (info == nullptr) return FSA_STS_NULL_ARGUMENT;
                              return TaskDetails(ctx, taskId, info);
                          });
}

FSA_STATUS FsaGetTaskProgress(void* handle, unsigned taskId, unsigned step, FSA_TASK_PROGRESS_CALLBACK callback,
                              void* userData) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        CTaskCallbackManager& callbacks = Callbacks(ctx);
        if (callback == nullptr) {
            callbacks.RemoveCallback(taskId);
            return FSA_STS_SUCCESS;
        }
        callbacks.AddCallback({taskId, callback, step, 0, userData});
        // The new registration sees the current progress of every task.
        FSA_TASK_DESCRIPTOR list[100];
        unsigned count = 0;
        FSA_STATUS status = FsaGetTaskList(handle, nullptr, nullptr, list, &count, sizeof list);
        if (status != FSA_STS_SUCCESS && status != kStsNotAllFitted) return status;
        if (count > AIF_MAX_TASKS) count = AIF_MAX_TASKS;
        for (unsigned i = 0; i < count; ++i) {
            uint32_t request[2] = {AIF_REQ_JOB_PROGRESS, list[i].taskId};
            _FIB reply;
            // A failure is thrown; only success returns.
            (void)AIF_SendFIB(ctx, request, sizeof request, &reply, 1);
            const uint32_t word1 = FibDataWord(reply, 1);
            if (word1 == 4 || word1 == 5 || reply.Header.Size < AIF_RECORDS_OFFSET + AIF_JOB_PROGRESS_SIZE) continue;
            callbacks.DoCallback(ctx, nullptr, reinterpret_cast<const uint8_t*>(&reply) + AIF_RECORDS_OFFSET);
        }
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaWaitForTaskComplete(void* handle, unsigned taskId, const tag_FSA_CONTAINER* container,
                                  const FSA_STORAGE_DEVICE* device) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (uint32_t partner = TaskPartner(ctx, device, container))
            return FsaWaitForTaskComplete(FsaHandlePointer(partner), taskId, container, device);
        CTaskCallbackManager& callbacks = Callbacks(ctx);
        if (taskId != 0) {
            if (container != nullptr || device != nullptr) return kStsBadCombination;
            callbacks.WaitForTaskFinish(ctx, taskId);
            return FSA_STS_SUCCESS;
        }
        if ((container == nullptr) == (device == nullptr)) return kStsBadCombination;
        // Task after task until no live task is listed for the object. Only
        // live tasks are waited for: a task that ended badly stays listed a
        // while, and waiting for it again and again would never end.
        for (;;) {
            uint32_t request[2] = {device != nullptr ? AIF_REQ_DEVICE_JOBS : AIF_REQ_CONTAINER_JOBS,
                                   device != nullptr ? SCSI_GetInternalID(ctx, device) : CT_GetInternalID(container)};
            _FIB reply;
            // A failure is thrown; only success returns.
            (void)AIF_SendFIB(ctx, request, sizeof request, &reply, 1);
            const unsigned size = reply.Header.Size < sizeof reply ? reply.Header.Size : sizeof reply;
            const unsigned n = size > AIF_RECORDS_OFFSET ? (size - AIF_RECORDS_OFFSET) / AIF_JOB_PROGRESS_SIZE : 0;
            const uint8_t* records = reinterpret_cast<const uint8_t*>(&reply) + AIF_RECORDS_OFFSET;
            uint32_t live = 0;
            for (unsigned i = 0; i < n && live == 0; ++i) {
                const uint32_t status = Get32(records + i * AIF_JOB_PROGRESS_SIZE, job::Status);
                if (status == 101 || status == 102) live = Get32(records + i * AIF_JOB_PROGRESS_SIZE, job::Id);
            }
            // A job that ended before it was waited for shows its end first
            // (when shown running), as a wait for it by number does.
            for (unsigned i = 0; i < n; ++i) {
                const uint8_t* record = records + i * AIF_JOB_PROGRESS_SIZE;
                if (Get32(record, job::Status) <= 99) callbacks.SettleEnded(ctx, record);
            }
            if (live == 0) {
                // A job that ended well has left the list, possibly before
                // its final report came by: the callbacks show its end first.
                uint32_t listed[AIF_MAX_TASKS];
                unsigned kept = 0;
                for (unsigned i = 0; i < n && kept < AIF_MAX_TASKS; ++i)
                    listed[kept++] = Get32(records + i * AIF_JOB_PROGRESS_SIZE, job::Id);
                callbacks.SettleGone(ctx, device != nullptr, request[1], listed, kept);
                return FSA_STS_SUCCESS;
            }
            try {
                callbacks.WaitForTaskFinish(ctx, live);
            } catch (const FSA_THROWN_STATUS& thrown) {
                // A task that left the list meanwhile has ended.
                if (thrown.status != kStsNoSuchTask && thrown.status != kStsTaskGone) throw;
            }
        }
    });
}

FSA_STATUS FsaTask(void* handle, unsigned taskId, FSA_TASK_OPERATION operation) {
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::ChangeOrCluster, [&](FSAAPI_CONTEXT* ctx) {
        return TaskOperation(handle, ctx, taskId, operation);
    });
}

FSA_STATUS FsaTaskEx(void* handle, unsigned serial, unsigned taskId, FSA_TASK_OPERATION operation) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        const uint32_t other = FindAdapterHandleWithSerialNumber(ctx, serial);
        if (other != 0 && other != ctx->handle) return FsaTaskEx(FsaHandlePointer(other), serial, taskId, operation);
        return TaskOperation(handle, ctx, taskId, operation);
    });
}

unsigned FtaStartJob(void* handle, unsigned valueA, unsigned valueB) {
    const uint32_t words[7] = {AIF_REQ_START_JOB, 120, 0, valueA, valueB, 0, 1000};
    const _FIB fib = SendJobRequest(handle, words, 7);
    return FibDataWord(fib, 0) == 0 && FibDataWord(fib, 1) == 1 ? FibDataWord(fib, 2) : 0;
}

unsigned FtaUpdateJob(void* handle, unsigned jobId, unsigned progress) {
    const uint32_t words[5] = {AIF_REQ_UPDATE_JOB, jobId, progress, 0, 0};
    const _FIB fib = SendJobRequest(handle, words, 5);
    const unsigned answer = JobAnswer(fib);
    if (answer == 1 && FibDataWord(fib, 2) != 0) return 2;
    return answer;
}

unsigned FtaFinishJob(void* handle, unsigned jobId, unsigned finalState) {
    const uint32_t words[3] = {AIF_REQ_FINISH_JOB, jobId, finalState};
    return JobAnswer(SendJobRequest(handle, words, 3));
}
