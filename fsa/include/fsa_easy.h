// The easy-container layer: the adapter's configuration generation, the list
// of container numbers, and a walk over the partitions of one container.
// Every call is tied to a generation so that a caller can tell when its view
// of the adapter is stale.
#ifndef FSA_EASY_H
#define FSA_EASY_H

#include <cstdint>

#include "fsa_container.h"

// The adapter's configuration age.
struct tag_FSA_GENERATION {
    uint32_t generation;
};
static_assert(sizeof(tag_FSA_GENERATION) == 4, "generation is one word");

// Events of the partition walk.
enum : unsigned { FSA_PARTITION_EVENT_ONE = 1, FSA_PARTITION_EVENT_END = 99 };
// Called with event 1 and one partition, then once with event 99 and no
// partition; any answer but 1 ends the walk.
typedef FSA_STATUS (*FSA_PARTITION_CALLBACK)(unsigned event, void* handle, const tag_FSA_CONTAINER* container,
                                             const FSA_PARTITION* partition, void* user);

FSA_NODISCARD FSA_STATUS FsaGetCurrentGeneration(void* handle, tag_FSA_GENERATION* out);
// The numbers of the containers that exist, as zeroed records with their
// number; 5 when more than bytes would be needed. A generation that changes
// during the walk makes the walk run again.
FSA_NODISCARD FSA_STATUS FsaGetContainerList(void* handle, tag_FSA_GENERATION* out, unsigned bytes, unsigned* count,
                               tag_FSA_CONTAINER* list);
// The partitions of a container (of its member containers for a volume or
// stripe of containers; of the container a snapshot names), at most 48;
// 330 when the configuration changed during the walk.
FSA_NODISCARD FSA_STATUS FsaEnumPartitionsByContainer(void* handle, tag_FSA_GENERATION* generation,
                                        const tag_FSA_CONTAINER* container, FSA_PARTITION_CALLBACK callback,
                                        void* user);

// A container of the given type over count drives, one extent per drive:
// each extent is placed on the smallest free extent of its drive that holds
// the requested length (a length of 0: the largest free extent), and the
// spaces receive the placed starts and lengths. The generation must be
// current (else 330) and is brought up to date on success. Mirrors take 2
// drives (334), RAID-5 forms at least 3 (211), types 13 and 15 an even count
// (335); other types give 66.
FSA_NODISCARD FSA_STATUS FsaCreateContainer(void* handle, tag_FSA_GENERATION* generation, const char* name, tag_FSA_CONTAINER* out,
                              FSA_CONTAINER_TYPE type, unsigned chunk, unsigned count,
                              const tag_FSA_CONTAINER_PARAMS* cacheParams, FSA_STORAGE_DEVICE_SPACE* spaces);

#endif
