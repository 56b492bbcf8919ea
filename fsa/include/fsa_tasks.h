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
FSA_NODISCARD FSA_STATUS FsaGetTaskList(void* handle, const FSA_STORAGE_DEVICE* device, const tag_FSA_CONTAINER* container,
                          FSA_TASK_DESCRIPTOR* list, unsigned* count, unsigned length);
// State and progress of one task: 1; 100 no such task; 111 the task is gone.
FSA_NODISCARD FSA_STATUS FsaGetTaskDetails(void* handle, unsigned taskId, FSA_TASK_INFO* info);

// Progress callback: code 1 for progress, 99 when the task it was
// registered for has ended; runs on the adapter's event thread.
typedef void (*FSA_TASK_PROGRESS_CALLBACK)(FSA_STATUS code, const FSA_TASK_INFO* info, void* userData);
enum : FSA_STATUS { FSA_TASK_PROGRESS = 1, FSA_TASK_FINISHED = 99 };

// Registers callback for the progress of one task (0: of every task),
// called when the progress grew by step thousandths (every report for task
// 0), and reports the current progress of every listed task at once. A
// null callback removes the task's registrations (task 0: all of them).
FSA_NODISCARD FSA_STATUS FsaGetTaskProgress(void* handle, unsigned taskId, unsigned step, FSA_TASK_PROGRESS_CALLBACK callback,
                              void* userData);
// Waits until the task has ended (task id given, no object), or until no
// live task is listed for the container or the device (task id 0, exactly
// one object). 1; 7 for another combination; the status of a failed
// request (an adapter closed or gone ends the wait with it).
FSA_NODISCARD FSA_STATUS FsaWaitForTaskComplete(void* handle, unsigned taskId, const tag_FSA_CONTAINER* container,
                                  const FSA_STORAGE_DEVICE* device);

enum FSA_TASK_OPERATION { FSA_TASK_SUSPEND = 0, FSA_TASK_RESUME = 1, FSA_TASK_STOP = 2 };
// Suspends, resumes or stops a task: 1; 92 unknown operation; 155 suspend or
// resume of a device task; 367 of a host-run job; 176 stop of a RAID-5
// rebuild; 6, 100, 111, 112, 113 from the adapter.
FSA_NODISCARD FSA_STATUS FsaTask(void* handle, unsigned taskId, FSA_TASK_OPERATION operation);
// As FsaTask, on the clustered adapter whose serial number is given (this
// one when none matches).
FSA_NODISCARD FSA_STATUS FsaTaskEx(void* handle, unsigned serial, unsigned taskId, FSA_TASK_OPERATION operation);

// Jobs a host program runs and reports itself. Start: the new job id, 0 on
// refusal. Update: 1, 2 (the adapter holds the job suspended), 3 no such
// job, 4 refused, 5 other. Finish: 1, 3, 4 or 5.
FSA_NODISCARD unsigned FtaStartJob(void* handle, unsigned valueA, unsigned valueB);
FSA_NODISCARD unsigned FtaUpdateJob(void* handle, unsigned jobId, unsigned progress);
FSA_NODISCARD unsigned FtaFinishJob(void* handle, unsigned jobId, unsigned finalState);

#endif
