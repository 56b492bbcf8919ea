// Containers as callers see them: the records that name containers, drives
// and free space, the information record of one container and of one
// partition, and the information entry points.
#ifndef FSA_CONTAINER_H
#define FSA_CONTAINER_H

#include <cstddef>
#include <cstdint>

#include "fsa_types.h"

#pragma pack(push, 4)

// One container: its number on the adapter that owns it, its unique id (0
// when unknown) and that adapter's serial number.
struct tag_FSA_CONTAINER {
    uint32_t id;
    uint32_t uid;
    uint32_t serial;
};
static_assert(sizeof(tag_FSA_CONTAINER) == 12, "container address is 12 bytes");

// One drive, in the bus numbering of the adapter with that serial.
struct FSA_SCSI_DEVICE {
    uint8_t bus;
    uint8_t target;
    uint8_t lun;
    uint8_t pad;
    uint32_t serial;
};
static_assert(sizeof(FSA_SCSI_DEVICE) == 8, "SCSI device is 8 bytes");

// A zero word, then the drive.
struct FSA_STORAGE_DEVICE {
    uint32_t zero;
    FSA_SCSI_DEVICE scsi;
};
static_assert(sizeof(FSA_STORAGE_DEVICE) == 12, "storage device is 12 bytes");

// An extent of a drive in bytes (multiples of 64 KiB).
struct FSA_STORAGE_DEVICE_SPACE {
    FSA_STORAGE_DEVICE device;
    uint64_t start;
    uint64_t size;
};
static_assert(sizeof(FSA_STORAGE_DEVICE_SPACE) == 28, "device space is 28 bytes");
static_assert(offsetof(FSA_STORAGE_DEVICE_SPACE, start) == 12, "start at 12");

typedef uint32_t FSA_CONTAINER_TYPE;
enum : FSA_CONTAINER_TYPE {
    FSA_CT_NONE = 0,
    FSA_CT_MIRROR = 1,
    FSA_CT_STRIPE = 2,
    FSA_CT_VOLUME = 3,
    FSA_CT_RAID5 = 4,
    FSA_CT_SNAPSHOT_SOURCE = 5,
    FSA_CT_SNAPSHOT = 6,
    FSA_CT_RAID10 = 13,
    FSA_CT_RECONFIG = 16,
    FSA_CT_LEGACY = 21,
    FSA_CT_UNKNOWN = 22,
};

typedef uint32_t FSA_CONTAINER_USAGE;
enum : FSA_CONTAINER_USAGE {
    FSA_CU_NONE = 0,
    FSA_CU_UX_VALID = 12,
    FSA_CU_UX_OPEN = 13,
    FSA_CU_UX_DELETED = 14,
    FSA_CU_UX_UNMAPPED = 16,
    FSA_CU_UX_UNKNOWN = 17,
};

// A disk set of a clustered adapter.
struct FSA_DISK_SET {
    uint64_t number;
    uint64_t creator;
    uint32_t unused[4];
};
static_assert(sizeof(FSA_DISK_SET) == 32, "disk set is 32 bytes");

struct FSA_DISK_SET_TIME {
    uint16_t year, month, day, hour, minute, second, zero1, zero2;
};

struct FSA_DISK_SET_INFO {
    uint64_t number;
    uint64_t creator;
    uint8_t notSet[16];
    char label[32];
    uint64_t owner;          // 0 unowned
    uint32_t memberCount;
    uint32_t sparePool;
    uint32_t attached;       // 2 attached here, 1 not attached, 0 partner's
    uint32_t hostManaged;
    uint32_t channelKind;    // 1 shared, 2 private, 3 mixed
    FSA_DISK_SET_TIME created;
    uint8_t rest[44];
};
static_assert(sizeof(FSA_DISK_SET_INFO) == 152, "disk-set information is 152 bytes");
static_assert(offsetof(FSA_DISK_SET_INFO, channelKind) == 88, "channel kind is the 23rd word");

// One member of a container: a device extent, or (multilevel, snapshot and
// reconfiguration containers) a container in the first 12 bytes.
union FSA_CONTAINER_MEMBER {
    FSA_STORAGE_DEVICE_SPACE space;
    tag_FSA_CONTAINER container;
};
static_assert(sizeof(FSA_CONTAINER_MEMBER) == 28, "member entry is 28 bytes");

struct FSA_CONTAINER_INFO {
    tag_FSA_CONTAINER Container;
    char Name[16];
    FSA_CONTAINER_TYPE Type;
    FSA_CONTAINER_TYPE ExtendedType;
    uint32_t MirrorState;    // 0 none, 1 being created, 2 broken, 3 merging, 4 normal, 5 becoming a mirror
    FSA_CONTAINER_USAGE Usage;
    uint32_t IsPhantom;
    uint32_t IsReadOnly;
    uint32_t IsLocked;
    char DriveLetter;
    int32_t DiskNumber;
    uint32_t HasDeviceMembers;
    uint64_t Size;
    uint32_t Delay;
    uint32_t CreatorSerial[2];
    uint8_t CreationMonth;
    uint8_t CreationDay;
    uint16_t CreationYear;
    uint8_t CreationHour;
    uint8_t CreationMinute;
    uint8_t CreationSecond;
    uint8_t CreationExtra;
    uint32_t ChunkSize;
    uint32_t FamilyRole;     // 0 none, 1 being reconfigured, 2 source, 3 destination, 4 copy, 5 RAID-5 member, 7 temporary
    tag_FSA_CONTAINER FamilyHead;
    tag_FSA_CONTAINER FamilySource;
    tag_FSA_CONTAINER FamilyDest;
    tag_FSA_CONTAINER FamilyCopy;
    tag_FSA_CONTAINER FamilyTemp;
    tag_FSA_CONTAINER FamilyRaid5;
    uint32_t IsMirrorSnapshot;
    tag_FSA_CONTAINER MirrorOther;
    uint32_t HasFamily;
    tag_FSA_CONTAINER LinkedContainer;
    uint32_t CreationKind;
    uint64_t MaxFileSystemExtension;
    uint32_t MemberAttribute;
    tag_FSA_CONTAINER SnapshotPartner;
    uint32_t IsUnprotected;
    uint32_t IsSystemBootDevice;
    uint32_t MaxExtensionQualifier;
    uint32_t FileSystemSmaller;
    uint32_t Raid5Flag;
    uint32_t SkipsPartitionDetails;
    uint32_t MemberCount;
    FSA_DISK_SET_INFO DiskSetInfo;
    uint32_t IsSystemDevice;
    char SpecialFile[52];
    FSA_CONTAINER_MEMBER Members[1];
};
static_assert(offsetof(FSA_CONTAINER_INFO, Size) == 68, "size at 68");
static_assert(offsetof(FSA_CONTAINER_INFO, DiskSetInfo) == 264, "disk-set information at 264");
static_assert(offsetof(FSA_CONTAINER_INFO, Members) == 472, "members follow a 472-byte fixed part");
static_assert(sizeof(FSA_CONTAINER_INFO) == 500, "declared record holds one member");

// Callers pass this many bytes: the fixed part and 129 members.
constexpr unsigned FSA_CONTAINER_INFO_FIXED = 472;
constexpr unsigned FSA_CONTAINER_INFO_BUFFER = 4084;
constexpr unsigned FSA_CONTAINER_INFO_MAX_MEMBERS = (FSA_CONTAINER_INFO_BUFFER - FSA_CONTAINER_INFO_FIXED) / 28;

// One partition: device, start and length in bytes.
typedef FSA_STORAGE_DEVICE_SPACE FSA_PARTITION;

struct FSA_PARTITION_INFO {
    FSA_PARTITION Partition;
    uint32_t State;           // 0 free, 1-3 and 5-6 by flags, 4 dead
    FSA_CONTAINER_TYPE ContainerType;
    tag_FSA_CONTAINER Container;
    FSA_CONTAINER_TYPE ParentType;
    tag_FSA_CONTAINER Parent;
    uint32_t IsReadOnly;
    uint32_t HasMemberIndex;
};
static_assert(sizeof(FSA_PARTITION_INFO) == 72, "partition information is 72 bytes");

// One element of the partition cache: the adapter's 160-byte partition
// record, the element state, the drive's disk-set information, the origin
// (-1 this adapter, 0 the cluster partner) and spare words.
struct FSA_PARTITION_CACHE_ELEMENT {
    uint8_t partition[160];
    uint32_t state;
    FSA_DISK_SET_INFO diskSet;
    int32_t origin;
    uint32_t spare[19];
};
static_assert(sizeof(FSA_PARTITION_CACHE_ELEMENT) == 396, "cache element is 396 bytes");

#pragma pack(pop)

// Information of one container (next 0) or of the container after the given
// one (next non-zero; the first one when container is null). length is the
// caller's buffer size; 4084 bytes hold 129 members. 17 ends a walk.
FSA_NODISCARD FSA_STATUS FsaGetContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                               unsigned length);
FSA_NODISCARD FSA_STATUS FsaGetMostContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container,
                                   FSA_CONTAINER_INFO* info, unsigned length);
FSA_NODISCARD FSA_STATUS FsaGetExtendedInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                              unsigned length);
// One partition, or a walk over the partitions (13 ends it).
FSA_NODISCARD FSA_STATUS FsaGetFsaPartitionInfo(void* handle, int next, const FSA_PARTITION* partition, FSA_PARTITION_INFO* info);
// The sorted partition list of the adapter; the caller frees it with free().
FSA_NODISCARD FSA_STATUS FsaGetSortedPartitionList(void* handle, unsigned* count, FSA_PARTITION_CACHE_ELEMENT** list);
// Gives back the memory of the adapter's partition cache: the list is freed
// and read again by the next call that needs it, as after a change (the
// container identity cache stays, so events still name their containers).
// For a program that keeps what it read in its own form between readings of
// a large adapter. No request to the adapter. 1, or the guard's refusal.
FSA_NODISCARD FSA_STATUS FsaReleasePartitionCache(void* handle);

// Disk-set and cluster queries the container layer reads.
FSA_NODISCARD FSA_STATUS FsaGetDriveInfo(void* handle, uint32_t device, FSA_DISK_SET_INFO* info, uint32_t* channelKind);
FSA_NODISCARD FSA_STATUS FsaGetClusterInfo(void* handle, char* name51, char* name16, uint64_t* partnerId, uint32_t* sharedMask,
                             uint32_t* busCount, uint32_t* busRecords);
FSA_NODISCARD FSA_STATUS FsaMapToPartnersPerspective(void* handle, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out);
FSA_NODISCARD FSA_STATUS FsaMapToLocalPerspective(void* handle, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out);
int32_t FsaMapToPartnerBus(void* handle, uint32_t bus);
int32_t FsaMapPartnerToLocalBus(void* handle, uint32_t partnerBus);

// ---------------------------------------------------------------------------
// Operations on existing containers.

typedef uint32_t FSA_CONTAINER_OPERATION;
enum : FSA_CONTAINER_OPERATION {
    FSA_CO_LOCK = 0,
    FSA_CO_UNLOCK = 1,
    FSA_CO_READ_ONLY = 2,
    FSA_CO_READ_WRITE = 3,
    FSA_CO_IO_DELAY = 4,
    FSA_CO_CLEAR_IF_UNUSED = 5,
    FSA_CO_CLEAR_NO_DATA_CHECK = 6,
    FSA_CO_CLEAR_ALWAYS = 7,
    FSA_CO_CLEAR = 8,
    FSA_CO_PROMOTE = 9,
    FSA_CO_DELETE = 10,
    FSA_CO_DELETE_IF_UNUSED = 11,
    FSA_CO_DELETE_ALWAYS = 12,
    FSA_CO_DELETE_FORCED = 13,
    FSA_CO_MOVE = 14,
    FSA_CO_COPY = 15,
    FSA_CO_COPY_16 = 16,
    FSA_CO_COPY_ALWAYS = 17,
    FSA_CO_ADD_LEVEL = 18,
    FSA_CO_SET_USER_FLAGS = 19,
    FSA_CO_CLEAR_USER_FLAGS = 20,
    FSA_CO_SCRUB = 21,
    FSA_CO_RENAME = 22,
    FSA_CO_CHECK = 23,
    FSA_CO_OFFLINE = 24,
    FSA_CO_RESTART_RECONFIG = 25,
    FSA_CO_ENABLE_RAID5 = 26,
};

// The argument of an operation (16 bytes): the I/O delay (4), the target
// container (14 to 17), a user-flag mask (19, 20), the name (22) or the
// removal mode (24).
union FSA_CONTAINER_ARGS {
    uint32_t delay;
    tag_FSA_CONTAINER target;
    uint16_t flags;
    char name[16];
    uint32_t removalMode;
    uint8_t bytes[16];
};
static_assert(sizeof(FSA_CONTAINER_ARGS) == 16, "container operation argument is 16 bytes");

FSA_NODISCARD FSA_STATUS FsaContainer(void* handle, const tag_FSA_CONTAINER* container, FSA_CONTAINER_OPERATION operation,
                        FSA_CONTAINER_ARGS* args);
// Reconfigures a container into type over the devices given; the adapter
// runs the change as a task.
FSA_NODISCARD FSA_STATUS FsaMorphContainer(void* handle, const tag_FSA_CONTAINER* container, FSA_CONTAINER_TYPE type,
                             unsigned count, const FSA_STORAGE_DEVICE* devices, unsigned chunk,
                             unsigned long long size, int flag);
FSA_NODISCARD FSA_STATUS FsaGetContainerUsage(void* handle, const tag_FSA_CONTAINER* container, FSA_CONTAINER_USAGE* usage);
FSA_NODISCARD FSA_STATUS FsaFindContainersToDeleteByDisk(void* handle, FSA_STORAGE_DEVICE* devices, unsigned count,
                                           tag_FSA_CONTAINER* list, unsigned* listCount, unsigned listBytes,
                                           tag_FSA_CONTAINER* list2, unsigned* list2Count, unsigned list2Bytes);
FSA_NODISCARD FSA_STATUS FsaFindMaxNumberOfPartitionsPerDisk(void* handle, int* count);
FSA_NODISCARD FSA_STATUS FsaFindNumberOfCtrPartitionsonDisk(void* handle, const FSA_SCSI_DEVICE* device, int* count);
// Sends eventCode with the container's record to every client of the adapter.
FSA_NODISCARD FSA_STATUS SendAifContainerEvent(void* handle, const tag_FSA_CONTAINER* container, unsigned eventCode);

// ---------------------------------------------------------------------------
// Snapshots, the older mirror calls, piece sizes, verify and soft errors.

typedef uint32_t FSA_SNAPSHOT_OPERATION;
enum : FSA_SNAPSHOT_OPERATION {
    FSA_SNAP_CREATE = 0,
    FSA_SNAP_CREATE_SMALL = 1,
    FSA_SNAP_REMOVE = 2,
    FSA_SNAP_SIZE = 3,
    FSA_SNAP_INFO = 4,
    FSA_SNAP_REMOVE_FORCED = 5,
    FSA_SNAP_CREATE_COMPACT = 6,
    FSA_SNAP_CREATE_COMPACT_SMALL = 7,
};
struct FSA_SNAPSHOT_INFO {
    uint32_t word[10];
};
static_assert(sizeof(FSA_SNAPSHOT_INFO) == 40, "snapshot information is ten words");

typedef uint32_t FSA_MIRROR_FUNCTION;
enum : FSA_MIRROR_FUNCTION { FSA_MIRROR_UNMIRROR = 0, FSA_MIRROR_SPLIT = 1, FSA_MIRROR_SCRUB = 4, FSA_MIRROR_CHECK = 5 };

FSA_NODISCARD FSA_STATUS FsaSnapshot(void* handle, FSA_SNAPSHOT_OPERATION operation, const tag_FSA_CONTAINER* source,
                       const tag_FSA_CONTAINER* backing, FSA_SNAPSHOT_INFO* info, unsigned chunkBytes);
FSA_NODISCARD FSA_STATUS FsaMirror(void* handle, FSA_MIRROR_FUNCTION function, tag_FSA_CONTAINER* container,
                     tag_FSA_CONTAINER* other);
FSA_NODISCARD FSA_STATUS FsaGetPartitionSize(void* handle, unsigned long long* size, const tag_FSA_CONTAINER* container,
                               FSA_CONTAINER_TYPE type, int add, unsigned count, unsigned long long totalBytes);
FSA_NODISCARD FSA_STATUS FsaVerifyContainer(void* handle, int start);
// Three words: verify task present, then two progress words of its task.
FSA_NODISCARD FSA_STATUS FsaVerifyContainerGetInfo(void* handle, uint32_t* info);
FSA_NODISCARD FSA_STATUS FsaHasUnconfigSnapshotBuffers(void* handle, int* has);
FSA_NODISCARD FSA_STATUS FsaFreeUnconfigSnapshotBuffers(void* handle);
FSA_NODISCARD FSA_STATUS FsaHasUnconfigSnapshotBuffersEx(void* handle, int* has);
FSA_NODISCARD FSA_STATUS FsaFreeUnconfigSnapshotBuffersEx(void* handle);
FSA_NODISCARD FSA_STATUS FsaSetSoftErrorState(void* handle, int state);
FSA_NODISCARD FSA_STATUS FsaShowSoftError(void* handle, int* state);
typedef void (*FSA_SOFT_ERROR_DISK_CALLBACK)(int bus, int target, int lun, int flag, int supported, void* user);
FSA_NODISCARD FSA_STATUS FsaShowSoftErrorDisks(void* handle, FSA_SOFT_ERROR_DISK_CALLBACK callback, void* user);

// ---------------------------------------------------------------------------
// Contents a host keeps on a container. This host keeps none: the calls that
// would change or read them answer 514, the two checks answer "no".

typedef uint32_t FSA_FILESYSTEM_TYPE;
struct FSA_NT_PARTITION_INFO;
struct FSA_DRIVE_LETTER_INFO;

FSA_NODISCARD FSA_STATUS FsaNTCreatePartition(void* handle, const tag_FSA_CONTAINER* container, unsigned kind,
                                unsigned long long start, unsigned long long size, uint32_t* out);
FSA_NODISCARD FSA_STATUS FsaNTCreateFileSystem(void* handle, const tag_FSA_CONTAINER* container, unsigned partition,
                                 FSA_FILESYSTEM_TYPE type);
FSA_NODISCARD FSA_STATUS FsaNTRemovePartition(void* handle, const tag_FSA_CONTAINER* container, unsigned partition);
FSA_NODISCARD FSA_STATUS FsaNTAssignDriveLetter(void* handle, char letter, const tag_FSA_CONTAINER* container, unsigned partition);
FSA_NODISCARD FSA_STATUS FsaNTRemoveDriveLetter(void* handle, char letter);
FSA_NODISCARD FSA_STATUS FsaNTRemoveDriveLetters(void* handle, const tag_FSA_CONTAINER* container, unsigned partition);
FSA_NODISCARD FSA_STATUS FsaNTGetByContainer(void* handle, const tag_FSA_CONTAINER* container, unsigned partition,
                               FSA_NT_PARTITION_INFO* info);
FSA_NODISCARD FSA_STATUS FsaNTGetByDriveLetter(void* handle, char letter, unsigned partition, FSA_DRIVE_LETTER_INFO* info);
FSA_NODISCARD FSA_STATUS FsaNTCheckFTDiskOnContainer(void* handle, const tag_FSA_CONTAINER* container, uint32_t* isFt);
FSA_NODISCARD FSA_STATUS FsaNTCheckDynamicDiskOnContainer(void* handle, const tag_FSA_CONTAINER* container, uint32_t* partitions,
                                            int* dynamic, int* spans, int* hasFileSystem);
FSA_NODISCARD FSA_STATUS FsaNTFormatW(void* handle, char letter, FSA_FILESYSTEM_TYPE type, const wchar_t* label, uint32_t option1,
                        uint32_t option2);
FSA_NODISCARD FSA_STATUS FsaNTFormatA(void* handle, char letter, FSA_FILESYSTEM_TYPE type, const char* label, uint32_t option1,
                        uint32_t option2);
FSA_NODISCARD FSA_STATUS FsaNTUpdateSnapshotW(void* handle, const tag_FSA_CONTAINER* source, const tag_FSA_CONTAINER* snapshot,
                                uint32_t option);
FSA_NODISCARD FSA_STATUS FsaNTUpdateSnapshotA(void* handle, const tag_FSA_CONTAINER* source, const tag_FSA_CONTAINER* snapshot,
                                uint32_t option);
FSA_NODISCARD FSA_STATUS FsaNTExtendNativeFileSystem(void* handle, const tag_FSA_CONTAINER* container);
FSA_NODISCARD FSA_STATUS FsaSetBenchmarkState(void* handle, int state);
FSA_NODISCARD FSA_STATUS FsaGetBenchmarkState(void* handle, int* state);

// ---- creating containers --------------------------------------------------------------------
// Per-container cache settings (fsa_cache_nvram.h).
struct tag_FSA_CONTAINER_PARAMS;

// Creation kinds beyond the container types: RAID-5 without a scrub (7),
// RAID-5 cleared (8), and the cleared forms of the mirror (23), of type 15
// (24), of RAID-10 (25) and of type 26 (27).
enum : FSA_CONTAINER_TYPE {
    FSA_CT_RAID5_NO_SCRUB = 7,
    FSA_CT_RAID5_CLEAR = 8,
};

// A container from free space: count extents (one per partition); label
// is 16 bytes (null: none); chunk in bytes; params null or both words 0:
// the adapter's default caching.
FSA_NODISCARD FSA_STATUS FsaCreatePrimaryContainer(void* handle, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type, const char* name,
                                     unsigned count, const FSA_STORAGE_DEVICE_SPACE* spaces, unsigned chunk,
                                     const tag_FSA_CONTAINER_PARAMS* params);
// A multilevel stripe (2) or volume (3) over existing containers.
FSA_NODISCARD FSA_STATUS FsaCreateSecondaryContainer(void* handle, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type,
                                       const char* name, unsigned count, const tag_FSA_CONTAINER* sources,
                                       unsigned chunk);
FSA_NODISCARD FSA_STATUS FsaGrowPrimaryVolumeSet(void* handle, const tag_FSA_CONTAINER* volume, const FSA_STORAGE_DEVICE_SPACE* space,
                                   int partnerArgument);
FSA_NODISCARD FSA_STATUS FsaGrowSecondaryVolumeSet(void* handle, const tag_FSA_CONTAINER* volume, const tag_FSA_CONTAINER* added,
                                     int partnerArgument);
// Mirrors each partition of a volume (or each single-partition member of a
// multilevel volume) onto a drive.
FSA_NODISCARD FSA_STATUS FsaCreateMirrorFromVolume(void* handle, tag_FSA_CONTAINER* volume, unsigned count,
                                     const FSA_STORAGE_DEVICE* drives);

// ---- drive letters and links (answered by this platform's fixed services) ------------------
FSA_NODISCARD FSA_STATUS FsaGetDriveLetterUsage(void* handle, int* usage);
FSA_NODISCARD FSA_STATUS FsaGetDriveLetterUsageEx(void* handle, unsigned index, int* usage);
FSA_NODISCARD FSA_STATUS FsaNTLinkForContainer(void* handle, unsigned operation, tag_FSA_CONTAINER* container, char* letter);
FSA_NODISCARD FSA_STATUS FsaLinkForContainerExInternal(void* handle, uint32_t serial, unsigned operation,
                                         tag_FSA_CONTAINER* container, char* letter);
FSA_NODISCARD FSA_STATUS FsaNTLinkForContainerEx(void* handle, unsigned index, unsigned operation, tag_FSA_CONTAINER* container,
                                   char* letter);

#endif
