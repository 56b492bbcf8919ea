// The adapter-side records that make and reconfigure containers: the
// creation stamp, the creation record of CREATE_CONTAINER (with the older
// command as the fall-back), the multilevel creation payload and the
// reconfiguration request; the choice of a free container number and the
// look-ups on a container's first partition.
#ifndef FSA_CONTAINER_CREATE_RECORDS_H
#define FSA_CONTAINER_CREATE_RECORDS_H

#include <cstdint>
#include <vector>

#include "fsa_container.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// The command numbers are vyxct's (vyx_ct_wire.h): CT_CREATE_CONTAINER,
// CT_CREATE_CONTAINER_OLD, CT_CREATE_VOLUME_SET, CT_CREATE_STRIPE_SET.
enum : uint32_t {
    CT_GEN_MORPH = 109,
    CT_CREATE_RECORD_SIZE = 432,
    CT_CREATE_OLD_AREA = 800,
    CT_SECONDARY_PAYLOAD_SIZE = 200,
    CT_MORPH_REQUEST_SIZE = 72,
    CT_SECONDARY_MAX_MEMBERS = 48,
    CT_MORPH_MAX_DEVICES = 48,
};

enum : FSA_STATUS {
    FSA_STS_NO_FREE_NUMBER = 17,
    FSA_STS_BAD_CONTAINER_TYPE = 22,
    FSA_STS_TOO_MANY_MEMBERS = 24,
    FSA_STS_NOT_BROKEN_MIRROR = 75,
    FSA_STS_PARTITION_ON_CONTAINER = 107,
    FSA_STS_TASK_RUNNING = 145,
    FSA_STS_NO_PARTITION = 128,
    FSA_STS_SECONDARY_REFUSED = 210,
    FSA_STS_MORPH_REFUSED = 323,
    FSA_STS_MIRROR_NEEDS_TWO = 521,
    FSA_STS_CREATE_REFUSED = 522,
    FSA_STS_RAID10_ODD = 523,
    FSA_STS_TYPE15_ODD = 524,
    FSA_STS_NO_GROUPING = 543,
    FSA_STS_DEVICE_FULL = 581,
    // A size or start that the adapter's 32-bit sector counts cannot carry.
    FSA_STS_BEYOND_ADDRESSABLE = 138,
};

// The 16-byte creation stamp: 1, 0, 2, year - 1900, the packed date and
// time, the adapter's serial number.
void CT_GenCreateInfo(FSAAPI_CONTEXT* context, uint8_t info[16]);
// The start sector of a byte offset: all ones stays all ones.
uint32_t CT_FindDiskOffset(uint64_t offset);
// Builds the creation record of a container over free space and sends it.
// Types 1, 2, 3, 4, 13, 15 and 26. An extent, or a total of the record,
// that a 32-bit sector count or start cannot carry (2 TiB and beyond) is
// refused with FSA_STS_BEYOND_ADDRESSABLE before anything is sent.
void CT_CreateNewContainer(FSAAPI_CONTEXT* context, uint32_t number, FSA_CONTAINER_TYPE type,
                           const FSA_STORAGE_DEVICE_SPACE* spaces, uint32_t count, uint32_t chunk, int unused);
// Sends a 432-byte creation record, falling back to the older command when
// the adapter refuses the block.
void CT_ContainerCreate(FSAAPI_CONTEXT* context, const uint8_t record[CT_CREATE_RECORD_SIZE]);
// The older record built from a creation record (800 bytes, zeroed first).
void CT_ConvertToOldCreateRecord(const uint8_t record[CT_CREATE_RECORD_SIZE], uint8_t area[CT_CREATE_OLD_AREA]);
// A multilevel stripe (type 2) or volume (type 3) over existing containers.
void CT_GenerateSecondary(FSAAPI_CONTEXT* context, uint32_t number, FSA_CONTAINER_TYPE type, const uint32_t* members,
                          uint32_t count, uint32_t chunk);
// A container number no real or phantom container uses: from the highest
// number down when fromTop is set, else from 0 up. Throws 17 when none.
uint32_t CT_GetNextFreeContainer(FSAAPI_CONTEXT* context, int fromTop, int localOnly);
// 1 when the adapter or a partition of the cache uses the number.
int CT_PhantomOrRealExists(FSAAPI_CONTEXT* context, uint32_t number, int localOnly);
// The container's first partition record (on a disk, following one level
// of container-on-container).
FSA_NODISCARD FSA_STATUS CT_GetPartitionForContainer(FSAAPI_CONTEXT* context, uint32_t number, int stop, uint8_t partition[160],
                                       FSA_THROW_MODE mode);
void CT_GetPartsOfBrokenMirror(FSAAPI_CONTEXT* context, uint32_t number, uint32_t* first, uint32_t* second);
// Reconfiguration: checks, then the request.
void CT_MorphContainer(FSAAPI_CONTEXT* context, const tag_FSA_CONTAINER* container, FSA_CONTAINER_TYPE type,
                       uint32_t count, const FSA_STORAGE_DEVICE* devices, uint32_t chunk, uint64_t size, int add);
void CT_GenerateMorphContainer(FSAAPI_CONTEXT* context, uint32_t number, FSA_CONTAINER_TYPE type, uint32_t count,
                               const FSA_STORAGE_DEVICE* devices, uint32_t chunk, uint64_t size, int add);
// The reconfiguration request's adapter type of a container type, or 0.
uint32_t CT_MorphTypeCode(FSA_CONTAINER_TYPE type);

// Test hook: the time the creation stamp takes, as year, month, day, hour,
// minute, second (null: the host's local time).
void CT_SetCreateTimeForTest(const unsigned* time);
// Test hook: the pause after a mirror is made from a volume (default
// 1000 ms).
void CT_SetMirrorSettleForTest(unsigned ms);

// The numbers the members of the container last built from containers
// stand at (the hidden numbers its sources moved to, in source order);
// taking them empties them.
std::vector<uint32_t> CT_TakeJoinedMembers();

#endif
