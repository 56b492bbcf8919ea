/*
 * Builds adapter requests for a container's or a device's job list and turns the reply's
 * fixed-size job records into task descriptors or task infos. Each request is an 8-byte block
 * holding the request code and the object's id, sent with AIF_SendFIB so that a failure is thrown.
 * AIF_TranslateJobRecords counts the records and bounds the count by the block, and each record
 * goes through AIF_JobRecordToDescriptor, which maps the job kind with AIF_TaskFunctionOfJobKind.
 * The task-info variant uses only the counting pass and converts each record with
 * CB_JobPRToTaskInfo instead.
 */
#include "fsa/services/aif_requests.h"

#include <cstring>

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/device_query.h"
#include "fsa/services/task_callbacks.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

// Shared by the container and device lists, which differ only in the request code.
unsigned TaskList(FSAAPI_CONTEXT* context, uint32_t code, uint32_t id, FSA_TASK_DESCRIPTOR* list) {
    uint32_t request[2] = {code, id};
    _FIB reply;
    // A failure is thrown; only success returns.
    (void)AIF_SendFIB(context, request, sizeof request, &reply, 1);
    // Records are read as progress reports here, so the AIF_JOB_PROGRESS_SIZE stride applies to
    // both request codes.
    return AIF_TranslateJobRecords(context, reply, AIF_JOB_PROGRESS_SIZE, list);
}
}  // namespace

// The record's word 0 is the task id, word 4 the job kind and word 8 the object's internal id.
void AIF_JobRecordToDescriptor(FSAAPI_CONTEXT* context, const uint8_t* record, FSA_TASK_DESCRIPTOR* descriptor) {
    FSA_TASK_DESCRIPTOR& d = *descriptor;
    // Zeroing first means that a kind with no object leaves both the device and the container
    // identity at these defaults.
    std::memset(&d, 0, sizeof d);
    d.taskId = Get32(record, 0);
    int object = 0;
    // The table also says which kind of object word 8 names; for example, kind 101 gives function
    // 3 and object 2, so word 8 is resolved as a container id.
    d.function = AIF_TaskFunctionOfJobKind(Get32(record, 4), &object);
    d.device.zero = 1;
    // The all-ones id stays unless the job's object is a container.
    d.container.id = 0xFFFFFFFFu;
    d.serial = CtOwnSerial(context);
    // Object 0 (kind 400 or any unlisted kind) resolves no identity at all.
    if (object == 1) SCSI_GetStandardID(context, &d.device, Get32(record, 8));
    else if (object == 2) CT_GetStandardID(context, &d.container, Get32(record, 8));
}

// Returns the count the reply holds, which can exceed the 28 descriptors filled, so callers must
// not index the list by the returned value.
unsigned AIF_TranslateJobRecords(FSAAPI_CONTEXT* context, const _FIB& reply, unsigned recordSize,
                                 FSA_TASK_DESCRIPTOR* list) {
    // The header's Size is taken as the used length of the block, from offset 0.
    const unsigned size = reply.Header.Size;
    // Records start at block offset 40; an answer whose size does not reach
    // them holds none, and no count can run past the block.
    unsigned count = size > AIF_RECORDS_OFFSET ? (size - AIF_RECORDS_OFFSET) / recordSize : 0;
    // Caps the count to records that fit in a 512-byte block: with 36-byte records this is
    // (512-40)/36 = 13, and with 16-byte records it is 29, which the next line cuts to 28.
    const unsigned fit = (512 - AIF_RECORDS_OFFSET) / recordSize;
    if (count > fit) count = fit;
    // Never more than AIF_MAX_TASKS entries are written, so list needs room for 28.
    const unsigned filled = count < AIF_MAX_TASKS ? count : AIF_MAX_TASKS;
    // Records are read straight out of the reply block, starting at its records offset.
    const uint8_t* records = reinterpret_cast<const uint8_t*>(&reply) + AIF_RECORDS_OFFSET;
    // With a null list nothing is written and only the count is computed.
    for (unsigned i = 0; list != nullptr && i < filled; ++i)
        AIF_JobRecordToDescriptor(context, records + i * recordSize, &list[i]);
    // For example, Size 148 with 36-byte records gives (148-40)/36 = 3.
    return count;
}

// Linear lookup of job kind to task function; object receives 0, 1 or 2 when it is not null.
uint32_t AIF_TaskFunctionOfJobKind(uint32_t kind, int* object) {
    struct Row { uint32_t kind, function; int object; };
    static const Row rows[] = {{2, 0, 1},    {3, 1, 1},    {4, 2, 1},    {5, 12, 1},   {101, 3, 2},  {102, 4, 2},
                               {103, 5, 2},  {105, 7, 2},  {106, 8, 2},  {107, 9, 2},  {108, 14, 2}, {110, 17, 2},
                               {111, 20, 2}, {300, 15, 2}, {301, 16, 2}, {302, 18, 2}, {303, 21, 2}, {400, 19, 0}};
    // The first row with a matching kind wins; the kinds in the table are distinct.
    for (const Row& r : rows)
        if (r.kind == kind) {
            if (object != nullptr) *object = r.object;
            return r.function;
        }
    // Unknown kinds map to function 20 with no object, and kind 111 also yields 20.
    if (object != nullptr) *object = 0;
    return 20;
}

// The caller's id is sent as given, and the result is the count as returned by
// AIF_TranslateJobRecords.
unsigned AIF_GetTaskListForContainer(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_DESCRIPTOR* list) {
    return TaskList(context, AIF_REQ_CONTAINER_JOBS, id, list);
}

// Same request as the container task list, but fills FSA_TASK_INFO entries from the progress
// fields of each record.
unsigned AIF_GetTaskInfoListForContainer(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_INFO* list) {
    uint32_t request[2] = {AIF_REQ_CONTAINER_JOBS, id};
    _FIB reply;
    // A failure is thrown; only success returns.
    (void)AIF_SendFIB(context, request, sizeof request, &reply, 1);
    // Runs with a null list only to get the block-bounded record count.
    const unsigned count = AIF_TranslateJobRecords(context, reply, AIF_JOB_PROGRESS_SIZE, nullptr);
    const unsigned filled = count < AIF_MAX_TASKS ? count : AIF_MAX_TASKS;
    const uint8_t* records = reinterpret_cast<const uint8_t*>(&reply) + AIF_RECORDS_OFFSET;
    // The records are passed raw to CB_JobPRToTaskInfo with no receiving context; at most 28 are
    // converted.
    for (unsigned i = 0; i < filled; ++i)
        CB_JobPRToTaskInfo(context, nullptr, records + i * AIF_JOB_PROGRESS_SIZE, &list[i]);
    return count;
}

// Same as the container list but with the device request code.
unsigned AIF_GetTaskListForScsi(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_DESCRIPTOR* list) {
    return TaskList(context, AIF_REQ_DEVICE_JOBS, id, list);
}
