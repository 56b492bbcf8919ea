// Device operations shared by the device entry points and disk
// initialisation: the verify and zero job starts, and making a drive free
// of containers.
#ifndef FSA_SERVICES_DEVICE_OPS_H
#define FSA_SERVICES_DEVICE_OPS_H

#include <cstdint>

#include "fsa_container.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_DEVICE_IN_USE = 20,
    FSA_STS_NOT_HERE = 66,
    FSA_STS_BAD_OPERATION = 92,
    FSA_STS_CONTAINERS_ON_DRIVE = 137,
    FSA_STS_VERIFY_REFUSED = 518,
};

// Operation 48 with job 4 (verify; fix 1 repairs) or 6 (zero); thrown on
// failure (a device refusal of a verify becomes 518).
void SCSI_StartVerify(FSAAPI_CONTEXT* context, uint32_t id, int fix);
void SCSI_StartZero(FSAAPI_CONTEXT* context, uint32_t id);

// Makes the drive free of containers: with remove 0 a drive that holds any
// throws 137; otherwise each is deleted (deleteKind non-zero: the
// unconditional delete) until none is left. Failures are thrown.
void DEV_RemoveActiveContainers(FSAAPI_CONTEXT* context, uint32_t id, int remove, int deleteKind);

#endif
