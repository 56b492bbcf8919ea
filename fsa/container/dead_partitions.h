// Container-layer work beyond one command: dead partitions of a drive
// (marked, cleared, removed), the checks that the devices or containers of a
// new container fit together, the search for a running verify task, the
// failover marks of a slice and the partition list handed to a server.
#ifndef FSA_CONTAINER_DEAD_PARTITIONS_H
#define FSA_CONTAINER_DEAD_PARTITIONS_H

#include <cstdint>

#include "fsa_container.h"
#include "fsa_tasks.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_NO_MATCHING_PARTITION = 14,
    FSA_STS_PARTITION_REBUILDING = 28,
    FSA_STS_MEMBERS_DIFFER = 421,
    FSA_STS_DISK_SETS_DIFFER = 461,
    FSA_STS_PARTITION_PROTECTED_LEFT = 285,
    FSA_STS_PARTITION_PROTECTED = 350,
};

// Number of failover marks in the slice's failover table (0 when it cannot
// be read).
uint32_t CT_GetSliceFailoverCount(FSAAPI_CONTEXT* context, uint32_t slice);
// 1 when every device gives the same disk-set answer, else 461.
FSA_NODISCARD FSA_STATUS CT_CheckDisksInSameDiskSet(FSAAPI_CONTEXT* context, uint32_t count, const FSA_STORAGE_DEVICE_SPACE* spaces);
// 1, 421 (types differ), 24 (over 48 partitions under mirrors) or the
// status of the information query.
FSA_NODISCARD FSA_STATUS CheckMContainerValidity(void* handle, const tag_FSA_CONTAINER* containers, uint32_t count,
                                   FSA_CONTAINER_TYPE type);
// 1 when the adapter reports a verify task (info holds the last match).
FSA_NODISCARD int CtFindVerifyTask(FSAAPI_CONTEXT* context, FSA_TASK_INFO* info);
// A copy of the partition cache for a server: *list is malloc'd (the
// caller frees it), so later refreshes cannot pull it away.
FSA_NODISCARD FSA_STATUS CT_SrvUpdatePartitionList(void* handle, uint32_t* count, FSA_PARTITION_CACHE_ELEMENT** list);
void CT_SetDeadPartitions(FSAAPI_CONTEXT* context, uint32_t drive);
void CT_SetDeadPartition(FSAAPI_CONTEXT* context, uint32_t drive, uint32_t start, uint32_t length);
void CT_ClearDeadPartition(FSAAPI_CONTEXT* context, uint32_t drive, uint32_t start, uint32_t length);
void CT_RemoveDeadPartitions(FSAAPI_CONTEXT* context, uint32_t drive, const FSA_PARTITION* partition);

// Test hook: the pauses of these functions (5000 ms after marking, 200 ms
// between verify-task passes) are multiplied by percent / 100 (100: as
// stated). Returns the previous setting.
unsigned CT_SetDeadPartitionPausePercentForTest(unsigned percent);

#endif
