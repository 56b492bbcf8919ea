// The file-system request sender and the new-battery notice, for the NVRAM
// entry points and the diagnostic dumps.
#ifndef FSA_SERVICES_NVRAM_INTERNAL_H
#define FSA_SERVICES_NVRAM_INTERNAL_H

#include <cstdint>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// Sends one file-system FIB (command 300) with the request as its data and
// copies replyLength bytes of the answer's data area to reply. A transport
// failure is thrown.
FSA_NODISCARD FSA_STATUS FS_SendReceiveFib(FSAAPI_CONTEXT* context, const void* request, uint32_t requestLength, void* reply,
                             uint32_t replyLength);
// Tells the adapter a new cache battery was fitted (the value's low 16 bits
// are sent): 1, or 535 for any failure. The context's SCSI method is kept.
FSA_NODISCARD FSA_STATUS NVRAM_NewBattery(FSAAPI_CONTEXT* context, uint32_t value);
// Releases the raw buffers no container owns any more: 1 when the
// statistics were read and every release went through, else the first
// failure (a failed statistics read is thrown).
FSA_NODISCARD FSA_STATUS CACHE_ReleaseOrphanRawBuffers(FSAAPI_CONTEXT* context, void* handle);

#endif
