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
void faos_ExposeCtrToOs(FSAAPI_CONTEXT* context, uint32_t container, int data);

// Exported forms (handle lookup only; a remote context answers 66).
FSA_NODISCARD FSA_STATUS FsaPrepareCtrForRemoval(void* handle, uint32_t container, int permanent, int deleteAnyway,
                                   FAOS_CTR_REMOVE_BASE** record);
FSA_NODISCARD FSA_STATUS FsaCtrRemovalComplete(void* handle, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record);
FSA_NODISCARD FSA_STATUS FsaExposeCtrToOs(void* handle, uint32_t container, int data);
FSA_NODISCARD FSA_STATUS FsaPrepareCtrForChange(void* handle, uint32_t container, FAOS_CTR_CHANGE_BASE** record);
FSA_NODISCARD FSA_STATUS FsaCtrChangeComplete(void* handle, uint32_t container, int failed, FAOS_CTR_CHANGE_BASE* record);
FSA_NODISCARD FSA_STATUS FsaCtrIsSystemBootDevice(void* handle, uint32_t container, int* isBoot);

// ---- the rest of the host side ----------------------------------------------------------------
#include "fsa_container.h"

enum : FSA_STATUS {
    FSA_STS_SNAPSHOT_TYPE = 31,
    FSA_STS_LINK_ON_W2K = 533,
};

// Every container number is one the host can use.
int faos_CtrValid(FSAAPI_CONTEXT* context, uint32_t container);
// The host's local time as year, month, day, hour, minute, second.
void faos_LocalTimeFields(unsigned out[6]);
void faos_UnExposeCtrToOs(FSAAPI_CONTEXT* context, uint32_t container);
FSA_NODISCARD int faos_RestoreDriveLetters(FSAAPI_CONTEXT* context, const tag_FSA_CONTAINER* container);

// Growth hooks and boot tests: nothing on this platform (a trace line each).
void faos_ExposeExtendedContainer(FSAAPI_CONTEXT* context, uint32_t container);
int faos_DoesFileSystemNotTakeUpFullContainer(FSAAPI_CONTEXT* context, uint32_t container);
FSA_NODISCARD int faos_GetMaxExtensionForFileSys(FSAAPI_CONTEXT* context, uint32_t container, int* max);
int faos_CtrIsSystemBootDevice(FSAAPI_CONTEXT* context, uint32_t container);
int faos_DrvLtrIsSystemDevice(FSAAPI_CONTEXT* context, char letter);
int faos_CtrIsSystemDevice(FSAAPI_CONTEXT* context, uint32_t container);
void faos_PauseContainerIO(FSAAPI_CONTEXT* context, uint32_t container);
void faos_ResumeContainerIO(FSAAPI_CONTEXT* context, uint32_t container);
void faos_FlushDataOnContainer(FSAAPI_CONTEXT* context, uint32_t container);
void faos_updateDriveLetter(FSAAPI_CONTEXT* context, uint32_t container);

// The configuration dump file (config_dump.cpp, whose header holds its
// layout and statuses).
void faos_MiscDumpConfigData(FSAAPI_CONTEXT* context, const char* path);

// The copy-on-write request handed to the snapshot split.
struct FAOS_COW_INFO {
    uint32_t smallBacking;
    uint32_t chunk;
    uint32_t number;
    uint32_t flag;
    uint32_t signature;
    uint32_t letter;
};
typedef uint32_t FAOS_SNAPSHOT_TYPE;
// Types 2 (split the primary) and 3 (split the secondary); others throw 31.
void faos_TakeContainerSnapshot(FSAAPI_CONTEXT* context, FAOS_SNAPSHOT_TYPE type, const FAOS_COW_INFO* cow, uint32_t a,
                                uint32_t b);

#endif
