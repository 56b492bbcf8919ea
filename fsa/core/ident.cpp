/*
 * Translates container identities between the adapter's internal numbers and caller records that
 * carry the owning adapter's serial and a unique id, and finds which adapter handle in a cluster
 * owns an object. A unique id comes first from the context's container cache and, on a miss, from
 * the adapter itself. The routing functions read context->clustered, at most 16 rows of handle and
 * serials, in which row 0 is this adapter. CT_LoadAdapterInfo fills that row and the general
 * information for contexts built without an open.
 */
#include "fsa/core/ident.h"

#include <algorithm>
#include <cstring>

#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/core/handle_table.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/cluster_query.h"
#include "fsa/unix/faos.h"

uint32_t CT_GetInternalID(const tag_FSA_CONTAINER* container) { return container->id; }
uint32_t CT_GetInternalUID(const tag_FSA_CONTAINER* container) { return container->uid; }

// Zeroes the whole record first, then sets serial to this adapter's own serial and the given id.
// The cache is searched only when it has a mutex, and a match needs both the internal id and the
// serial to be equal. Returns false when no uid was found, because a uid of 0 is read as absent.
bool CT_GetStandardIDCached(FSAAPI_CONTEXT* context, tag_FSA_CONTAINER* out, uint32_t id) {
    std::memset(out, 0, sizeof *out);
    out->serial = CtOwnSerial(context);
    out->id = id;
    out->uid = 0;
    FSA_CONTAINER_CACHE& cache = context->containerCache;
    if (cache.mutex != nullptr) {
        // Only 1 returns: a lock not taken is thrown.
        (void)faos_WaitForAndGetMutex(cache.mutex);
        for (uint32_t i = 0; i < cache.count; ++i) {
            if (cache.buffer[i].internalId == id && cache.buffer[i].serial == out->serial) {
                out->uid = cache.buffer[i].uniqueId;
                break;
            }
        }
        // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
        (void)faos_ReleaseMutex(cache.mutex);
    }
    return out->uid != 0;
}

void CT_AskStandardUID(FSAAPI_CONTEXT* context, tag_FSA_CONTAINER* out) {
    uint32_t uid = 0;
    try {
        // A false answer and a thrown status both leave uid 0.
        out->uid = CTGetUid(context, out->id, &uid) ? uid : 0;
    } catch (const FSA_THROWN_STATUS&) {
        out->uid = 0;  // unknown to the adapter: the record keeps uid 0
    }
}

void CT_GetStandardID(FSAAPI_CONTEXT* context, tag_FSA_CONTAINER* out, uint32_t id) {
    if (!CT_GetStandardIDCached(context, out, id)) CT_AskStandardUID(context, out);
}

void AIF_FileSystemChange(FSAAPI_CONTEXT* context, uint32_t id) {
    FSA_EVENT_DETAILS details{};
    tag_FSA_CONTAINER tag;
    CT_GetStandardID(context, &tag, id);
    // The event details carry the raw bytes of the container record.
    std::memcpy(details.word, &tag, sizeof tag);
    AIF_SendEventToAllClients(context, 0x80, &details);
}

uint32_t CTR_GET_RELEVANT_HANDLE(FSAAPI_CONTEXT* context, const tag_FSA_CONTAINER* container) {
    // Returns 0 when the context has no partner handle or no container. The scan starts at row 1,
    // so this adapter's own row 0 never matches, and only the first 16 rows are read.
    if (context->partnerHandle == 0 || container == nullptr) return 0;
    const uint32_t rows = context->clusteredCount < 16 ? context->clusteredCount : 16;
    for (uint32_t i = 1; i < rows; ++i)
        if (context->clustered[i].serial == container->serial) return context->clustered[i].handle;
    return 0;
}

// Unlike the container lookup this scans from row 0, but a device with this adapter's own serial
// gives 0, so only a partner's handle is ever returned.
uint32_t GetRelevantAdapterForScsi(FSAAPI_CONTEXT* context, const FSA_SCSI_DEVICE* device) {
    if (device == nullptr) return 0;
    const uint32_t rows = context->clusteredCount < 16 ? context->clusteredCount : 16;
    for (uint32_t i = 0; i < rows; ++i) {
        if (context->clustered[i].serial == device->serial) {
            if (device->serial == CtOwnSerial(context)) return 0;
            return context->clustered[i].handle;
        }
    }
    return 0;
}

uint32_t ScsiAdapterHandle(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out) {
    if (device == nullptr) return 0;
    uint32_t handle = GetRelevantAdapterForScsi(context, &device->scsi);
    // The device is translated into the partner's numbering only when a partner owns it and the
    // caller wants the copy; a failed translation is thrown.
    if (handle != 0 && out != nullptr) {
        FSA_STATUS st = FsaMapToPartnersPerspective(FsaHandlePointer(context->handle), device, out);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    }
    return handle;
}

// Row 0 is included, so this adapter's own serial gives its own handle; an unknown serial gives 0.
uint32_t FindAdapterHandleWithSerialNumber(FSAAPI_CONTEXT* context, uint32_t serial) {
    const uint32_t rows = context->clusteredCount < 16 ? context->clusteredCount : 16;
    for (uint32_t i = 0; i < rows; ++i)
        if (context->clustered[i].serial == serial) return context->clustered[i].handle;
    return 0;
}

// Reverse lookup: the serial of the row whose handle matches, or 0 when no row matches.
uint32_t FindAdapterHandleWithHandle(FSAAPI_CONTEXT* context, void* handle) {
    const uint32_t value = FsaHandleValue(handle);
    const uint32_t rows = context->clusteredCount < 16 ? context->clusteredCount : 16;
    for (uint32_t i = 0; i < rows; ++i)
        if (context->clustered[i].handle == value) return context->clustered[i].serial;
    return 0;
}

bool CTR_BUS_SHARED(FSAAPI_CONTEXT* context, const tag_FSA_CONTAINER* container) {
    FSA_DISK_SET_INFO info;
    CT_GetCtrDiskSetInfo(context, CT_GetInternalID(container), &info);
    return info.channelKind == 1;
}

bool SCD_BUS_SHARED(FSAAPI_CONTEXT* context, const FSA_SCSI_DEVICE* device) {
    uint32_t mask = 0;
    // An adapter whose cluster information cannot be read has no shared bus.
    if (DS_GetClusterInfo(context, nullptr, nullptr, nullptr, &mask, nullptr, nullptr) != FSA_STS_SUCCESS) return false;
    // Tests bit bus%32 of the cluster mask: bus 3 with mask 0x8 gives true, and bus 35 reads the
    // same bit as bus 3.
    return (mask >> (device->bus % 32)) & 1;
}

bool FsaMapDeviceBusToPartner(FSAAPI_CONTEXT* context, FSA_STORAGE_DEVICE& device) {
    int32_t mapped = DS_MapToPartnerBus(context, device.scsi.bus);
    // The mapping answers -1 for no partner bus; as a bus byte that is 255.
    const uint8_t bus = static_cast<uint8_t>(mapped);
    // Any answer whose low byte is 255 fails in the same way.
    if (bus == 255) return false;
    device.scsi.bus = bus;
    return true;
}

void CT_LoadAdapterInfo(FSAAPI_CONTEXT* context) {
    _ContainerParametersT params;
    CT_ContainerParams(context, &params);
    MiscAdapterStatus misc;
    CT_GetMiscStatus(context, &misc);
    FSA_GENERAL_INFO& g = context->generalInfo;
    // The parameter blocks are read as one flat word array, at the same word indexes the open
    // reads.
    const uint32_t* w = &params.block[0][0];
    g.ContainerLimits[0] = w[1];
    g.ContainerLimits[1] = w[10];
    g.ContainerLimits[2] = w[28];
    g.LargestContainerLimit = std::max({w[1], w[10], w[28]});
    // Shifting left by 9 multiplies by 512, so a word of 8 gives 4096.
    g.MinChunkSize = w[11] << 9;
    g.MaxChunkSize = w[12] << 9;
    g.ChunkMultiple = w[13] << 9;
    g.MinContainerSize = 0xA00000;
    g.PartitionLimit = 30;
    g.OsType = 11;
    g.SerialNumber = misc.word[4];
    g.SerialNumber2 = misc.word[5];
    uint32_t limit = 0;
    // HighestContainer is one below the count; the limit comes back through the out argument.
    g.HighestContainer = CT_GetContainerCount(context, &limit, nullptr) - 1;
    g.MaxAccessibleContainers = limit;
    context->scsiMethod = CT_GetScsiMethod(context);
    // A context with no cluster rows gets its own handle as row 0; a row 0 that already exists
    // keeps its handle, and only its serials are refreshed.
    if (context->clusteredCount == 0) {
        context->clustered[0].handle = context->handle;
        context->clusteredCount = 1;
    }
    context->clustered[0].serial = g.SerialNumber;
    context->clustered[0].serial2 = g.SerialNumber2;
}
