// Task lists (AIF requests 101 and 102) of one container or one device.
#ifndef FSA_SERVICES_AIF_REQUESTS_H
#define FSA_SERVICES_AIF_REQUESTS_H

#include <cstdint>

#include "vyx_wire.h"
#include "fsa_container.h"
#include "fsa_tasks.h"

struct FSAAPI_CONTEXT;

constexpr unsigned AIF_MAX_TASKS = 28;

// Requests 101 and 102: the number of tasks in the reply; at most 28
// descriptors are filled.
unsigned AIF_GetTaskListForContainer(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_DESCRIPTOR* list);
// Request 101 with each task's state and progress (the reply's records are
// progress reports): the number of tasks in the reply; at most 28 are
// filled.
unsigned AIF_GetTaskInfoListForContainer(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_INFO* list);
unsigned AIF_GetTaskListForScsi(FSAAPI_CONTEXT* context, uint32_t id, FSA_TASK_DESCRIPTOR* list);
// One job description or progress report (both begin with the job id, its
// kind and the internal id of its object) as a task descriptor.
void AIF_JobRecordToDescriptor(FSAAPI_CONTEXT* context, const uint8_t* record, FSA_TASK_DESCRIPTOR* descriptor);
// The records of a task-list reply (recordSize bytes each, from block
// offset 40): returns how many the reply holds; at most 28 are filled, none
// when list is null.
unsigned AIF_TranslateJobRecords(FSAAPI_CONTEXT* context, const _FIB& reply, unsigned recordSize,
                                 FSA_TASK_DESCRIPTOR* list);
// Task function of an adapter job kind.
uint32_t AIF_TaskFunctionOfJobKind(uint32_t kind, int* object);  // object: 0 none, 1 device, 2 container

#endif
