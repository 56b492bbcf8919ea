// Parameter checks that container entry points run before any command:
// predicates on a container given as a 64-bit mask, a task check for a
// drive, chunk-size and free-space validation.
#ifndef FSA_CONTAINER_PCK_H
#define FSA_CONTAINER_PCK_H

#include <cstdint>

#include "fsa_container.h"

struct FSAAPI_CONTEXT;

// 1, or the status of the first predicate of mask that holds. *found is 0
// when the status is 173, 11 or 128.
FSA_NODISCARD FSA_STATUS PCK_ContainerIsRet(FSAAPI_CONTEXT* context, uint32_t id, uint64_t mask, int* found);
// Mode 0 throws a failure (else returns 0); other modes answer 1 when a
// predicate holds for a container that exists.
FSA_NODISCARD int PCK_ContainerIs(FSAAPI_CONTEXT* context, uint32_t id, uint64_t mask, FSA_THROW_MODE mode);
void PCK_ThrowIfContainerIs(FSAAPI_CONTEXT* context, uint32_t id, uint64_t mask);
FSA_NODISCARD int PCK_ScsiDeviceIs(FSAAPI_CONTEXT* context, int device, uint32_t mask, FSA_THROW_MODE mode);
void PCK_ValidateChunkSize(FSAAPI_CONTEXT* context, uint32_t chunk, uint64_t size);
void PCK_ValidateFreeSpace(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE_SPACE* spaces, uint32_t count,
                           int skipMinimum);
// The free-space check of PCK_ValidateFreeSpace that says whose space it
// is, for the free extent of the drive that holds start: throws the
// partner-owns status for the partner's disk set, the not-in-set status for
// a set of a node outside the pair, the not-owner status for a set nobody owns; returns for this adapter's space.
void PCK_ThrowIfFreeSpaceNotOurs(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE& device, uint64_t start);
// A drive with a running task that writes all of it (anything but a
// verify: a zero, an exercise) takes no new partition: the task's end
// would clear it. Throws 145.
void PCK_ThrowIfDriveTaskRuns(FSAAPI_CONTEXT* context, uint32_t drive);
bool PCK_HasNoHostDriver(const FSAAPI_CONTEXT* context);
FSA_NODISCARD int PCK_ValidateAndZeroBuffer(void* buffer, uint32_t length, FSA_THROW_MODE mode);
FSA_NODISCARD int PCK_ValidateReadonlyBuffer(void* buffer, uint32_t length, FSA_THROW_MODE mode);
// The adapter's task list can be read: its status (1 or 5); any other
// status is thrown. (pck_remove.cpp)
FSA_NODISCARD FSA_STATUS PCK_ValidateNoFSTaskIsRunning(FSAAPI_CONTEXT* context);
// Deletes every container that uses the drive (operation 13 when deleteKind
// is set, else 12); remove 0 refuses with 137 when there is one. Throws 91,
// 137, 6 when a deletion leaves its container in place, or the status of a
// failed deletion (earlier deletions stay done). (pck_remove.cpp)
void PCK_CheckAndRemoveActiveCtrs(FSAAPI_CONTEXT* context, uint32_t deviceId, int remove, int deleteKind);

#endif
