// The host's side of a container change: the removal and change brackets
// around an adapter command that withdraws or alters a container's host
// disk, and the exposure of a container's disk to the host.
#ifndef FSA_UNIX_HOST_CONTAINERS_H
#define FSA_UNIX_HOST_CONTAINERS_H

#include <cstdint>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// The record a removal begins with and hands back at its completion.
struct FAOS_CTR_REMOVE_BASE {
    uint32_t container;
    int32_t deleteAnyway;
};
// A change record: none is made on this host.
struct FAOS_CTR_CHANGE_BASE;

enum : FSA_STATUS {
    FSA_STS_NO_REMOVAL_RECORD = 399,
    FSA_STS_CONTAINER_OPEN_ON_HOST = 480,
};

// Begins a removal: null for a context without a host driver; a disk open
// on the host (usage 13) throws 480 unless deleteAnyway is set. The caller
// hands the record to faos_CtrRemovalComplete.
FAOS_CTR_REMOVE_BASE* faos_PrepareCtrForRemoval(FSAAPI_CONTEXT* context, uint32_t container, int permanent,
                                                int deleteAnyway);
// Completes a removal and frees the record. A removal that completes
// after a failure (failed non-zero) leaves the host disk in place: the
// container it belongs to is still there. Otherwise the driver deletes the
// container's host disk (failure throws 479).
void faos_CtrRemovalComplete(FSAAPI_CONTEXT* context, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record);
// Shows a new container's disk to the host: with data set, or for a number
// above 23, nothing happens; else the first megabyte of its raw disk is
// cleared.
void faux_ExposeCtrToOs(FSAAPI_CONTEXT* context, uint32_t container, int data);

// Exported forms (handle lookup only; a remote context answers 66).
FSA_STATUS FsaPrepareCtrForRemoval(void* handle, uint32_t container, int permanent, int deleteAnyway,
                                   FAOS_CTR_REMOVE_BASE** record);
FSA_STATUS FsaCtrRemovalComplete(void* handle, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record);
FSA_STATUS FsaExposeCtrToOs(void* handle, uint32_t container, int data);
FSA_STATUS FsaPrepareCtrForChange(void* handle, uint32_t container, FAOS_CTR_CHANGE_BASE** record);
FSA_STATUS FsaCtrChangeComplete(void* handle, uint32_t container, int failed, FAOS_CTR_CHANGE_BASE* record);
FSA_STATUS FsaCtrIsSystemBootDevice(void* handle, uint32_t container, int* isBoot);

#endif
