// Tasks the adapter runs on its own (verification, zeroing, scrubbing,
// rebuilding, reconfiguration, formatting): the records that describe them
// and the entry points that list them and read one task's progress.
#ifndef FSA_TASKS_H
#define FSA_TASKS_H

#include <cstdint>

#include "fsa_container.h"
#include "fsa_types.h"

#pragma pack(push, 4)
// One task as task lists report it (36 bytes).
struct FSA_TASK_DESCRIPTOR {
    uint32_t taskId;
    uint32_t function;              // FSA_TASK_FUNCTION
    FSA_STORAGE_DEVICE device;      // first word 1: no device
    tag_FSA_CONTAINER container;    // id -1: no container
    uint32_t serial;                // adapter that reports the task
};

// One task with its state and progress (56 bytes).
struct FSA_TASK_INFO {
    FSA_TASK_DESCRIPTOR descriptor;
    uint32_t state;                 // 0 running, 1 suspended, 2 finished, 3 and 4 ended, 5 not recognised
    uint32_t progress;              // thousandths; 1000 once finished
    uint32_t specific1;
    uint32_t specific2;
    uint32_t serial;
};
#pragma pack(pop)
static_assert(sizeof(FSA_TASK_DESCRIPTOR) == 36, "task descriptor is 36 bytes");
static_assert(sizeof(FSA_TASK_INFO) == 56, "task information is 56 bytes");

// The tasks of a device, of a container, or (neither given) of the whole
// adapter. *count receives the number of tasks; as many descriptors as
// length bytes hold are copied to list (none when list is null). 1, or 5
// when not every task fitted; 7 when both a device and a container are
// given. A task of the cluster partner is answered by the partner.
FSA_STATUS FsaGetTaskList(void* handle, const FSA_STORAGE_DEVICE* device, const tag_FSA_CONTAINER* container,
                          FSA_TASK_DESCRIPTOR* list, unsigned* count, unsigned length);
// State and progress of one task: 1; 100 no such task; 111 the task is gone.
FSA_STATUS FsaGetTaskDetails(void* handle, unsigned taskId, FSA_TASK_INFO* info);

#endif
