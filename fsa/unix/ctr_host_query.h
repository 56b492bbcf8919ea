// The host's view of a container through the driver's query-disk request:
// its usage and its raw disk special file.
#ifndef FSA_UNIX_CTR_HOST_QUERY_H
#define FSA_UNIX_CTR_HOST_QUERY_H

#include <cstdint>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS { FSA_STS_UX_DRIVER_REQUEST = 479 };

// 0 for a number at or above the container limit (no request), else by the
// disk query: 13 open, 14 deleted, 16 unmapped, 12 valid, 17 unknown.
uint32_t faos_CtrGetUsage(FSAAPI_CONTEXT* context, uint32_t container);
// Instance (99 when the driver does not know it), bus, target, lun and the
// 10-character disk device name (buffer of at least 11 bytes).
void faux_CtrGetInstanceBusTargetLunAndDiskDeviceName(FSAAPI_CONTEXT* context, uint32_t container, int* instance,
                                                      int* bus, int* target, int* lun, char* name);
// "/dev/rdsk/c%dt%dd%d" for containers 0 to 23, else empty; buffer holds
// at least 52 bytes.
char* faos_ContainerSpecialFile(void* handle, char* unused, char* buffer, int container);

#endif
