// The verify and zero job starts of the device entry points.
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

// Whether the drive answers a capacity read: 1; 12 (not available for
// containers) when the drive refuses it (not ready, failing, not there); the
// request's own status when it got no answer. What a drive holds can only be
// judged, and the drive changed, when it answers.
FSA_NODISCARD FSA_STATUS SCSI_DriveAnswers(FSAAPI_CONTEXT* context, uint32_t id);

// Operation 48 with job 4 (verify; fix 1 repairs) or 6 (zero); thrown on
// failure (a device refusal of a verify becomes 518).
void SCSI_StartVerify(FSAAPI_CONTEXT* context, uint32_t id, int fix);
void SCSI_StartZero(FSAAPI_CONTEXT* context, uint32_t id);

#endif
