// The read-only view of one container (FsaGetContainerInfo and the
// container enumeration) and of the partitions of the disks.
#ifndef FSA_CONTAINER_CTR_INFO_H
#define FSA_CONTAINER_CTR_INFO_H

#include <cstdint>

#include "fsa/core/status.h"
#include "fsa_container.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_BUFFER_TOO_SMALL = 5,
    FSA_STS_NO_MORE_PARTITIONS = 13,
    FSA_STS_NO_MORE_CONTAINERS = 17,
    FSA_STS_UNKNOWN_CONTAINER_KIND = 61,
};

// The extended type of container n whose description (kind, 840 bytes) was read.
uint32_t GetExtendedType(FSAAPI_CONTEXT* context, uint32_t container, uint32_t kind, const uint8_t* description);

// The bodies of the entry points, for callers that already passed the guard.
FSA_NODISCARD FSA_STATUS CT_GetMostContainerInfo(FSAAPI_CONTEXT* context, int next, const tag_FSA_CONTAINER* container,
                                   FSA_CONTAINER_INFO* info, uint32_t length);
FSA_NODISCARD FSA_STATUS CT_GetExtendedInfo(FSAAPI_CONTEXT* context, FSA_CONTAINER_INFO* info);

#endif
