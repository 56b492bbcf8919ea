// The device requests of the device layer (operation codes of the SCSI
// request form), the 108-byte device information reply as the device
// queries read it, and the unguarded forms of the device and SMART queries
// that the device operations and the blink manager call inside a guarded
// entry point.
#ifndef FSA_SERVICES_STORAGE_DEVICE_H
#define FSA_SERVICES_STORAGE_DEVICE_H

#include <cstdint>

#include "fsa_devices.h"

struct FSAAPI_CONTEXT;

enum : uint32_t {
    SCSI_OP_WALK = 1,           // 12 bytes {id, id, mode}: word 0 the device found
    SCSI_OP_DEVICE_INFO = 5,    // 108-byte device information
    SCSI_OP_CAPACITY = 6,       // 12 bytes: blocks, block size
    SCSI_OP_MODE_SENSE = 17,    // 140 bytes, page 0x1C (0x5C: the changeable mask)
    SCSI_OP_MODE_SELECT = 18,   // 140 bytes
    SCSI_OP_START_JOB = 48,     // 40 bytes: verify or zero
    SCSI_OP_DEFECT_COUNTS = 65, // 12 bytes: primary, grown
    SCSI_OP_DEFECTS = 66,       // 140 bytes: a piece of a defect list
    SCSI_OP_SMART_ERRORS = 67,  // 8 bytes: the error count
    SCSI_OP_SMART_CLEAR = 68,   // 4 bytes {1}
    SCSI_OP_SMART_UPDATE = 70,  // 8 bytes {7, 0}
};
enum : uint32_t { SCSI_WALK_FIRST = 1, SCSI_WALK_NEXT = 2 };
enum : uint32_t { SCSI_MODE_PAGE_BUFFER = 140, SCSI_DEVICE_INFO_SIZE = 108 };

enum : FSA_STATUS {
    FSA_STS_BAD_PARAMETER = 7,
    FSA_STS_NO_MORE_DEVICES = 10,
    FSA_STS_SMART_NOT_SUPPORTED = 383,
};

// Byte offsets of the device information reply.
namespace devinfo {
enum : unsigned {
    Vendor = 0, Product = 8, Revision = 24, Type = 36, Removable = 44, Identity = 60, Status = 80,
    Bus = 92, Target = 96, Lun = 100, Transfer = 104, Width = 105, Rate = 106,
};
}

// One step of a device walk (request 1): the device after *key (mode 2), or
// the first device when key is null (mode 1). 1 with *found; 10 when the
// adapter answers that there is none (the walk's end); any other failure of
// the request (no answer, a broken connection) is its own status, never the
// end of the walk.
FSA_NODISCARD FSA_STATUS SD_WalkNext(FSAAPI_CONTEXT* context, const uint32_t* key, uint32_t* found);

// FsaGetStorageDeviceInfo and FsaGetSmartDeviceInfo without the guard: the
// caller holds the API mutex. Statuses as the entry points; a failing
// throwing request is thrown.
FSA_NODISCARD FSA_STATUS SD_GetStorageDeviceInfo(FSAAPI_CONTEXT* context, int next, const FSA_STORAGE_DEVICE* device,
                                   FSA_STORAGE_DEVICE_INFO* info);
FSA_NODISCARD FSA_STATUS SD_GetSmartDeviceInfo(FSAAPI_CONTEXT* context, int next, const FSA_STORAGE_DEVICE* device,
                                 FSA_SMART_DATA* data);

#endif
