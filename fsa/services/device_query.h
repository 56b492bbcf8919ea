// Translation between a caller's drive address and the adapter's internal
// device id (the drive handle).
#ifndef FSA_SERVICES_DEVICE_QUERY_H
#define FSA_SERVICES_DEVICE_QUERY_H

#include <cstdint>

#include "fsa_container.h"

struct FSAAPI_CONTEXT;

// The largest bus, target and LUN the internal id holds (6, 4 and 3 bits).
constexpr unsigned kScsiMaxBus = 63, kScsiMaxTarget = 15, kScsiMaxLun = 7;
// Status of an address that names no drive.
constexpr uint32_t kStsNoSuchDevice = 12;

// Throws 12 (no such device) when the bus, target or LUN lies past its
// field of the internal id.
void SCSI_ThrowIfAddressPastField(const FSA_SCSI_DEVICE& device);
// The same for each drive of a caller's list (entries whose leading word is
// not 0 name no drive and pass): entry points that read the adapter before
// they pack the ids call it first, so that nothing is sent for such a list.
void SCSI_ThrowIfAnyAddressPastField(const FSA_STORAGE_DEVICE* devices, unsigned count);
void SCSI_ThrowIfAnyAddressPastField(const FSA_STORAGE_DEVICE_SPACE* spaces, unsigned count);
// ((bus << 7) & 0x1FFF) | ((lun << 4) & 0x7F) | (target & 0x0F); -1 when the
// leading word is not 0. A drive address past its fields throws 12, so that
// it never reaches another drive.
uint32_t SCSI_GetInternalID(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE* device);
// The bus, target and LUN an internal id packs, as SCSI_GetInternalID packs
// them.
struct ScsiAddress {
    uint32_t bus, target, lun;
};
ScsiAddress SCSI_AddressOf(uint32_t id);
// The drive's address; its serial is the owner's of the disk set the drive
// belongs to, else this adapter's.
void SCSI_GetStandardID(FSAAPI_CONTEXT* context, FSA_STORAGE_DEVICE* out, uint32_t id);

#endif
