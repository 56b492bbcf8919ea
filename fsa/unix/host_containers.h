// The host side of containers on this platform: preparing a container's
// disk for removal and deleting it through the driver, exposing a new
// container's disk to the host, the snapshot split, and the hooks the
// container layer calls that do nothing here.
#ifndef FSA_UNIX_HOST_CONTAINERS_H
#define FSA_UNIX_HOST_CONTAINERS_H

#include <cstdint>

#include "fsa_container.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_SNAPSHOT_TYPE = 31,
    FSA_STS_NO_REMOVAL_RECORD = 399,
    FSA_STS_CTR_OPEN_ON_HOST = 480,
    FSA_STS_LINK_ON_W2K = 533,
};

// The removal record: the container and the delete-anyway flag.
struct FAOS_CTR_REMOVE : FAOS_CTR_REMOVE_BASE {
    uint32_t container = 0;
    int deleteAnyway = 0;
};

int faos_CtrValid(FSAAPI_CONTEXT* context, uint32_t container);
// Null for a simulator context; throws 480 when the disk is open on the host
// and deleteAnyway is 0. The caller frees the record with
// faos_CtrRemovalComplete.
FAOS_CTR_REMOVE* faos_PrepareCtrForRemoval(FSAAPI_CONTEXT* context, uint32_t container, int permanent,
                                           int deleteAnyway);
// Deletes the container's host disk (FSACTL_DELETE_DISK) and frees the
// record (null allowed). Throws 479 when the driver refuses.
void faos_CtrRemovalComplete(FSAAPI_CONTEXT* context, uint32_t container, int failed, FAOS_CTR_REMOVE_BASE* record);
// Writes the first megabyte of the new container's raw host disk with
// zeros (containers 0 to 23, data 0). The disk is never created.
void faos_ExposeCtrToOs(FSAAPI_CONTEXT* context, uint32_t container, int data);
void faos_UnExposeCtrToOs(FSAAPI_CONTEXT* context, uint32_t container);
int faos_RestoreDriveLetters(FSAAPI_CONTEXT* context, const tag_FSA_CONTAINER* container);

// Growth hooks and boot tests: nothing on this platform.
void faos_ExposeExtendedContainer(FSAAPI_CONTEXT* context, uint32_t container);
int faos_DoesFileSystemNotTakeUpFullContainer(FSAAPI_CONTEXT* context, uint32_t container);
int faos_GetMaxExtensionForFileSys(FSAAPI_CONTEXT* context, uint32_t container, int* max);
int faos_CtrIsSystemBootDevice(FSAAPI_CONTEXT* context, uint32_t container);
int faos_DrvLtrIsSystemDevice(FSAAPI_CONTEXT* context, char letter);
int faos_CtrIsSystemDevice(FSAAPI_CONTEXT* context, uint32_t container);
void faos_PauseContainerIO(FSAAPI_CONTEXT* context, uint32_t container);
void faos_ResumeContainerIO(FSAAPI_CONTEXT* context, uint32_t container);
void faos_FlushDataOnContainer(FSAAPI_CONTEXT* context, uint32_t container);
void faos_updateDriveLetter(FSAAPI_CONTEXT* context, uint32_t container);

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

// The host's local time as year, month, day, hour, minute, second.
void faos_LocalTimeFields(unsigned out[6]);

// Test hook: the raw-disk directory the expose writes under (null: the
// rooted "/dev/rdsk").
void faos_SetRawDiskDirForTest(const char* dir);

#endif
