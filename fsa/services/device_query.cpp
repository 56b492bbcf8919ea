/*
 * Packs a caller's bus, target and LUN into the adapter's internal drive id and unpacks it again,
 * refusing any address whose fields would overflow their bits. The standard address rebuilt from
 * an id takes its serial from the drive's disk-set owner when the cluster layer names one, else
 * from this adapter.
 */
#include "fsa/services/device_query.h"

#include <cstring>

#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/cluster_query.h"

void SCSI_ThrowIfAddressPastField(const FSA_SCSI_DEVICE& device) {
    // Packed as it stands, bus 64 would be bus 0, target 16 target 0 and
    // LUN 8 LUN 0: another drive. No drive answers to such an address.
    if (device.bus > kScsiMaxBus || device.target > kScsiMaxTarget || device.lun > kScsiMaxLun)
        FsaThrowStatus(kStsNoSuchDevice);
}

void SCSI_ThrowIfAnyAddressPastField(const FSA_STORAGE_DEVICE* devices, unsigned count) {
    if (devices == nullptr) return;
    for (unsigned i = 0; i < count; ++i)
        if (devices[i].zero == 0) SCSI_ThrowIfAddressPastField(devices[i].scsi);
}

void SCSI_ThrowIfAnyAddressPastField(const FSA_STORAGE_DEVICE_SPACE* spaces, unsigned count) {
    if (spaces == nullptr) return;
    for (unsigned i = 0; i < count; ++i)
        if (spaces[i].device.zero == 0) SCSI_ThrowIfAddressPastField(spaces[i].device.scsi);
}

uint32_t SCSI_GetInternalID(FSAAPI_CONTEXT*, const FSA_STORAGE_DEVICE* device) {
    // A leading word that is not 0 names no drive, so no address check runs and the all-ones id
    // comes back.
    if (device->zero != 0) return 0xFFFFFFFFu;
    SCSI_ThrowIfAddressPastField(device->scsi);
    // Example: bus 2, target 5, LUN 1 gives 256 | 16 | 5 = 277.
    return ((static_cast<uint32_t>(device->scsi.bus) << 7) & 0x1FFF) |
           ((static_cast<uint32_t>(device->scsi.lun) << 4) & 0x7F) | (device->scsi.target & 0x0F);
}

// Unpacking 277 gives bus 2, target 5 and LUN 1 again.
ScsiAddress SCSI_AddressOf(uint32_t id) { return {(id >> 7) & 0x3F, id & 0x0F, (id >> 4) & 0x07}; }

void SCSI_GetStandardID(FSAAPI_CONTEXT* context, FSA_STORAGE_DEVICE* out, uint32_t id) {
    std::memset(out, 0, sizeof *out);
    const ScsiAddress address = SCSI_AddressOf(id);
    out->scsi.bus = static_cast<uint8_t>(address.bus);
    out->scsi.target = static_cast<uint8_t>(address.target);
    out->scsi.lun = static_cast<uint8_t>(address.lun);
    FSA_DISK_SET_INFO info;
    uint32_t channel = 0;
    FSA_STATUS st = DS_GetDriveInfo(context, id, &info, &channel);
    // A failed lookup, or owner 0 (a drive in no set), falls back to this adapter's serial.
    if (st == FSA_STS_SUCCESS && info.owner != 0)
        out->scsi.serial = FsaGetSerialFromDSOwner(static_cast<uint32_t>(info.owner), static_cast<uint32_t>(info.owner >> 32));
    else
        out->scsi.serial = CtOwnSerial(context);
}
