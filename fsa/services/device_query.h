// Translation between a caller's drive address and the adapter's internal
// device id (the drive handle).
#ifndef FSA_SERVICES_DEVICE_QUERY_H
#define FSA_SERVICES_DEVICE_QUERY_H

#include <cstdint>

#include "fsa_container.h"

struct FSAAPI_CONTEXT;

// ((bus << 7) & 0x1FFF) | ((lun << 4) & 0x7F) | (target & 0x0F); -1 when the
// leading word is not 0.
uint32_t SCSI_GetInternalID(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE* device);
// The drive's address; its serial is the owner's of the disk set the drive
// belongs to, else this adapter's.
void SCSI_GetStandardID(FSAAPI_CONTEXT* context, FSA_STORAGE_DEVICE* out, uint32_t id);

#endif
