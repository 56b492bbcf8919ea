// Identifier translation between the caller's records (which carry the
// serial of the adapter that owns an object) and the adapter's internal
// numbers, and the routing of requests to a cluster partner.
#ifndef FSA_CORE_IDENT_H
#define FSA_CORE_IDENT_H

#include <cstdint>
#include <type_traits>
#include <vector>

#include "fsa_container.h"
#include "fsa/core/context.h"
#include "fsa/core/status.h"

enum : FSA_STATUS { FSA_STS_NO_PARTNER_BUS = 461 };

// The adapter's own serial and the container limits of its general
// information.
inline uint32_t CtOwnSerial(const FSAAPI_CONTEXT* context) { return context->generalInfo.SerialNumber; }

uint32_t CT_GetInternalID(const tag_FSA_CONTAINER* container);
uint32_t CT_GetInternalUID(const tag_FSA_CONTAINER* container);
void CT_GetStandardID(FSAAPI_CONTEXT* context, tag_FSA_CONTAINER* out, uint32_t id);
// Its two halves: the record with the unique id the identity cache holds
// (false when it holds none), and the adapter asked for the unique id
// (0 when it knows none).
bool CT_GetStandardIDCached(FSAAPI_CONTEXT* context, tag_FSA_CONTAINER* out, uint32_t id);
void CT_AskStandardUID(FSAAPI_CONTEXT* context, tag_FSA_CONTAINER* out);
// Announces a file-system change of container id to every client.
void AIF_FileSystemChange(FSAAPI_CONTEXT* context, uint32_t id);

// Handle of the clustered adapter that owns the container, 0 for this one.
uint32_t CTR_GET_RELEVANT_HANDLE(FSAAPI_CONTEXT* context, const tag_FSA_CONTAINER* container);
uint32_t GetRelevantAdapterForScsi(FSAAPI_CONTEXT* context, const FSA_SCSI_DEVICE* device);
uint32_t ScsiAdapterHandle(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out);
uint32_t FindAdapterHandleWithSerialNumber(FSAAPI_CONTEXT* context, uint32_t serial);
uint32_t FindAdapterHandleWithHandle(FSAAPI_CONTEXT* context, void* handle);
bool CTR_BUS_SHARED(FSAAPI_CONTEXT* context, const tag_FSA_CONTAINER* container);
bool SCD_BUS_SHARED(FSAAPI_CONTEXT* context, const FSA_SCSI_DEVICE* device);

// Maps one storage device's bus into the partner's view through the local
// adapter's cluster information; false when the bus maps to 255 (the
// mapping's -1 narrowed to a bus byte), i.e. the partner has no such bus.
FSA_NODISCARD bool FsaMapDeviceBusToPartner(FSAAPI_CONTEXT* context, FSA_STORAGE_DEVICE& device);

// A copy of a device array (FSA_STORAGE_DEVICE or FSA_STORAGE_DEVICE_SPACE)
// in the partner's bus numbering; throws 461 when a bus has no partner
// number, so nothing is sent.
template <class Device>
std::vector<Device> FsaMapDevicesToPartner(FSAAPI_CONTEXT* context, const Device* devices, unsigned count) {
    std::vector<Device> copy(devices, devices + count);
    for (Device& d : copy) {
        FSA_STORAGE_DEVICE* sd;
        if constexpr (std::is_same_v<Device, FSA_STORAGE_DEVICE>) sd = &d;
        else sd = &d.device;
        if (!FsaMapDeviceBusToPartner(context, *sd)) FsaThrowStatus(FSA_STS_NO_PARTNER_BUS);
    }
    return copy;
}



// Reads what the container layer needs of the adapter (container
// parameters, serial numbers, container count, SCSI method) into the
// context, as an open does. For contexts built without the open.
void CT_LoadAdapterInfo(FSAAPI_CONTEXT* context);
#endif
