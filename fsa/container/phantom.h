// Containers described from their partitions: number matching, conflicts,
// container UIDs, the read of a configured container's description, the
// assembly of a phantom container (one the adapter does not describe but
// whose partitions remain) and the search for containers that removing
// disks would destroy or affect.
#ifndef FSA_CONTAINER_PHANTOM_H
#define FSA_CONTAINER_PHANTOM_H

#include <cstdint>

#include "fsa_container.h"

struct FSAAPI_CONTEXT;

int DoPartitionContainerNumbersMatch(const FSA_PARTITION_CACHE_ELEMENT* a, const FSA_PARTITION_CACHE_ELEMENT* b);
// Which of two partition records of one container number is the newer
// incarnation's: the later creation date and time; for one date and time
// (an adapter stamps every container it makes alike) the record written at
// the higher configuration age. 1 when a is newer, -1 when b is, 0 when
// neither.
int CT_CompareIncarnations(const uint8_t* a, const uint8_t* b);
int CT_IsConflictingPartition(FSAAPI_CONTEXT* context, const FSA_PARTITION_CACHE_ELEMENT* e);
int CTConfigedIn(FSAAPI_CONTEXT* context, const uint8_t* partition);
void CT_MoveCreationInfo(const uint8_t* partition, FSA_CONTAINER_INFO* info);
FSA_NODISCARD int CTGetUid(FSAAPI_CONTEXT* context, uint32_t container, uint32_t* uid);
void CT_FindUidForCtrWithPartition(FSAAPI_CONTEXT* context, uint32_t container, const uint8_t* partition, uint32_t* uid,
                                   int strict);
// Reads the 840-byte description; 1 when the container exists, 0 when not;
// other failures are thrown, and so is the description of a container whose
// status is no kind (1 to 8): 38, an inconsistent reply. kind (the answer's
// CT status) may be null.
FSA_NODISCARD int CT_GetContainer(FSAAPI_CONTEXT* context, uint32_t container, uint8_t* description, uint32_t* kind);
// The same read for the container information, which tells a kind it does
// not know itself (with its own status and the unknown type): the status of
// an existing container is handed back up to the highest type code (14); a
// higher one is thrown (38).
FSA_NODISCARD int CT_GetContainerOfAnyKind(FSAAPI_CONTEXT* context, uint32_t container, uint8_t* description,
                                           uint32_t* kind);
FSA_NODISCARD int CT_GetPhantomContainer(FSAAPI_CONTEXT* context, uint32_t container, FSA_CONTAINER_INFO* info, uint32_t length);
// 1 when a phantom can be assembled or the adapter describes the container.
int CT_PhantomOrRealExists(FSAAPI_CONTEXT* context, uint32_t container);
void CT_FindContainersToDeleteByDisk(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE* devices, uint32_t n,
                                     tag_FSA_CONTAINER* toDelete, uint32_t* toDeleteCount, uint32_t toDeleteBytes,
                                     tag_FSA_CONTAINER* affected, uint32_t* affectedCount, uint32_t affectedBytes);

// Adapter container-type code as FSA_CONTAINER_TYPE, without the legacy row.
uint32_t CT_PhantomType(uint32_t code);
// Mirror state code of a partition record as the record's MirrorState.
uint32_t CT_MirrorStateOf(uint32_t code);

#endif
