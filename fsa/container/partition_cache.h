// The partition cache: the adapter's in-memory and on-disk partition tables
// merged into one list ordered by disk and position, with the free gaps made
// explicit; the container identity cache rebuilt with it; the partition,
// slice, master-block and configuration-age commands; lookups by container
// and by drive; and the partition-count limits.
#ifndef FSA_CONTAINER_PARTITION_CACHE_H
#define FSA_CONTAINER_PARTITION_CACHE_H

#include <cstdint>

#include "fsa/container/ct_ops.h"
#include "fsa_container.h"
#include "fsa_easy.h"
#include "vyx_ct_wire.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_NO_MEMORY = 91,
    FSA_STS_UPDATE_PARTITION_FAILED = 302,
};

// Element states.
enum : uint32_t {
    PCE_IN_MEMORY = 1,
    PCE_ON_DISK = 2,
    PCE_BOTH = 3,
    PCE_NO_POSITION = 4,
    PCE_FREE = 5,
    PCE_CONSUMED = 6,
    PCE_NO_MBR = 7,
    PCE_FREE_NO_MBR = 8,
};


// Bounds on counts the adapter reports: an answer above them is an
// inconsistent reply (38), refused rather than sized from.
constexpr uint32_t CT_MAX_TABLE_ENTRIES = 4096;
constexpr uint32_t CT_MAX_SLICES = 1280;  // 10 buses x 16 targets x 8 LUNs
constexpr uint32_t CT_MAX_DISK_ENTRIES = 256;

// Field access on an element's partition record.
inline uint32_t PceWord(const FSA_PARTITION_CACHE_ELEMENT& e, size_t off) { return vyxct::Get32(e.partition, off); }
inline uint16_t PceHalf(const FSA_PARTITION_CACHE_ELEMENT& e, size_t off) { return vyxct::Get16(e.partition, off); }
inline uint8_t PceByte(const FSA_PARTITION_CACHE_ELEMENT& e, size_t off) { return vyxct::Get8(e.partition, off); }
inline uint32_t PceStart(const FSA_PARTITION_CACHE_ELEMENT& e) { return PceWord(e, vyxct::par::StartSector); }
inline uint32_t PceCount(const FSA_PARTITION_CACHE_ELEMENT& e) { return PceWord(e, vyxct::par::SectorCount); }
inline uint32_t PceDrive(const FSA_PARTITION_CACHE_ELEMENT& e) { return PceWord(e, vyxct::par::Slice); }
inline bool PceIsFree(const FSA_PARTITION_CACHE_ELEMENT& e) { return e.state == PCE_FREE || e.state == PCE_FREE_NO_MBR; }
inline bool LOCAL_ATTACHED(const FSA_PARTITION_CACHE_ELEMENT* e) { return PceDrive(*e) != 0xFFFFFFFFu; }

// Partition, slice, master-block and configuration-age commands.
uint32_t CT_GetSliceCount(FSAAPI_CONTEXT* context);
void CT_GetPartitionInMemory(FSAAPI_CONTEXT* context, uint32_t index, uint8_t partition[160]);
void CT_GetPartitionsInMemory(FSAAPI_CONTEXT* context, uint8_t* partitions, uint32_t length);
void CT_GetDiskPartitions(FSAAPI_CONTEXT* context, uint32_t slice, uint8_t* partitions, uint32_t count);
FSA_NODISCARD FSA_STATUS CT_GetPartitionOnDisk(FSAAPI_CONTEXT* context, uint32_t slice, uint32_t index, uint8_t partition[160]);
FSA_NODISCARD FSA_STATUS CT_UpdatePartition(FSAAPI_CONTEXT* context, const uint8_t partition[160]);
FSA_NODISCARD FSA_STATUS CT_PartitionEntryZero(FSAAPI_CONTEXT* context, uint32_t index);
FSA_NODISCARD int CT_ReadMBR(FSAAPI_CONTEXT* context, uint32_t slice, uint8_t mbr[24]);
FSA_NODISCARD int CT_MbrExists(FSAAPI_CONTEXT* context, uint32_t slice);
uint32_t CT_GetConfigAge(FSAAPI_CONTEXT* context);
FSA_NODISCARD FSA_STATUS CT_SetConfigAge(FSAAPI_CONTEXT* context, uint32_t age);
void CT_GetGenerationId(FSAAPI_CONTEXT* context, tag_FSA_GENERATION* generation);
void CT_ConfigContainer(FSAAPI_CONTEXT* context, uint32_t container);
void CT_ReConfig(FSAAPI_CONTEXT* context, uint32_t value);
uint32_t CT_CheckConflicts(FSAAPI_CONTEXT* context, uint32_t container);
uint32_t CT_GetSliceSize(FSAAPI_CONTEXT* context, uint32_t slice);
void CT_GetSliceInfo(FSAAPI_CONTEXT* context, uint32_t slice, uint32_t* usable, uint32_t* word28, uint32_t* word4,
                     uint32_t* driveHandle, uint32_t* scsiMethod = nullptr, uint32_t* sliceType = nullptr);
uint32_t CT_GetSliceFromDriveHandle(FSAAPI_CONTEXT* context, uint32_t driveHandle, int throwFlag, int* isType7);
// A slice's record as the lookup by drive read it back.
struct CtSliceInfo {
    uint32_t usable = 0, word28 = 0, driveHandle = 0, type = 0;
};
// CT_GetSliceFromDriveHandle, also giving the slice's record (info may be
// null). A slice read back as another drive's (or as none) after a change
// of the drives the session saw is looked up again, a bounded number of
// times; otherwise it is an inconsistent reply (38), thrown.
uint32_t CT_GetDriveSlice(FSAAPI_CONTEXT* context, uint32_t driveHandle, int throwFlag, int* isType7, CtSliceInfo* info);
// Reads the slice's record again after requests that named the slice: one
// that no longer names the drive (the drives changed since the lookup)
// throws 38, so that what those requests read is not taken for the drive's.
void CT_ConfirmDriveSlice(FSAAPI_CONTEXT* context, uint32_t slice, uint32_t driveHandle);
uint32_t CT_ReadLastDrive(FSAAPI_CONTEXT* context);

// Makes the cache current: 512 without a rebuild when the partner came
// online (non-cluster-manager opens), else 1; failures are thrown.
FSA_NODISCARD FSA_STATUS CT_UpdateCache(FSAAPI_CONTEXT* context);
struct CtWalkMark;
// A new malloc'd sorted list (the caller frees it), read in one walk that
// begins with its configuration age read: *begun is the walk's mark, taken
// once that age is read. *twoInMemoryAtOneStart tells two in-memory
// records found at one start (a mirror being made, when the configuration
// is seen to move); the list holds the first of them.
FSA_PARTITION_CACHE_ELEMENT* CT_GetSortedPartitionList(FSAAPI_CONTEXT* context, uint32_t* count, CtWalkMark* begun,
                                                       bool* twoInMemoryAtOneStart);
void CT_ClusterModifySortedPartitionList(FSAAPI_CONTEXT* context);

// Holds the cache's mutex for a scope (re-entrant for its owner).
class CtCacheLock {
public:
    explicit CtCacheLock(FSAAPI_CONTEXT* context);
    ~CtCacheLock();
    CtCacheLock(const CtCacheLock&) = delete;
    CtCacheLock& operator=(const CtCacheLock&) = delete;
    uint32_t Count() const;
    FSA_PARTITION_CACHE_ELEMENT* Elements() const;

private:
    FSAAPI_CONTEXT* context_;
};
// Refreshes the cache (CT_UpdateCache) and takes its mutex.
class CtCacheScope : public CtCacheLock {
public:
    explicit CtCacheScope(FSAAPI_CONTEXT* context);
};

// Lookups (each refreshes the cache first). Pointers stay valid until the
// next rebuild.
FSA_PARTITION_CACHE_ELEMENT* CT_GetScsiPCE(FSAAPI_CONTEXT* context, uint32_t driveHandle);
FSA_PARTITION_CACHE_ELEMENT* CT_GetCtrPCE(FSAAPI_CONTEXT* context, uint32_t container);
int CT_DoesCtrExistLocally(FSAAPI_CONTEXT* context, uint32_t container);
void CT_GetCtrDiskSetInfo(FSAAPI_CONTEXT* context, uint32_t container, FSA_DISK_SET_INFO* info);
uint32_t CT_GetCtrSerialNumber(FSAAPI_CONTEXT* context, uint32_t container);
// Whether the element lies on a drive of a disk set another controller owns
// (the cluster partner): its space is reserved to that controller.
bool CT_IsPartnersSpace(const FSAAPI_CONTEXT* context, const FSA_PARTITION_CACHE_ELEMENT& element);
// Whether the element lies on a drive of a disk set nobody owns: its space
// is the set's, usable by no controller until one takes the set.
bool CT_IsUnownedSetSpace(const FSA_PARTITION_CACHE_ELEMENT& element);
uint32_t CT_GetCtrUid(FSAAPI_CONTEXT* context, uint32_t container);

// Partition-count limits.
uint32_t CT_GetMaxNumberOfCtrPartitions(FSAAPI_CONTEXT* context);
uint32_t CT_GetNumberOfPartitionsAlreadyOnDevice(FSAAPI_CONTEXT* context, const FSA_SCSI_DEVICE* device);
// The most partitions an adapter's partition table holds.
constexpr uint32_t CT_PARTITION_LIMIT = 256;
// The partitions the adapter holds (its own elements of the cache that are
// not free space).
uint32_t CT_CountPartitionsHeld(FSAAPI_CONTEXT* context);
// Throws 528 when the partitions held and n more exceed the limit.
void CT_CheckMaxNumberOfPartitions(FSAAPI_CONTEXT* context, uint32_t n);

#endif
