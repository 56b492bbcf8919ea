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
FSA_STATUS FsaGetContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                               unsigned length);
FSA_STATUS FsaGetMostContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container,
                                   FSA_CONTAINER_INFO* info, unsigned length);
FSA_STATUS FsaGetExtendedInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                              unsigned length);
// One partition, or a walk over the partitions (13 ends it).
FSA_STATUS FsaGetFsaPartitionInfo(void* handle, int next, const FSA_PARTITION* partition, FSA_PARTITION_INFO* info);
// The sorted partition list of the adapter; the caller frees it with free().
FSA_STATUS FsaGetSortedPartitionList(void* handle, unsigned* count, FSA_PARTITION_CACHE_ELEMENT** list);

// Disk-set and cluster queries the container layer reads.
FSA_STATUS FsaGetDriveInfo(void* handle, uint32_t device, FSA_DISK_SET_INFO* info, uint32_t* channelKind);
FSA_STATUS FsaGetClusterInfo(void* handle, char* name51, char* name16, uint64_t* partnerId, uint32_t* sharedMask,
                             uint32_t* busCount, uint32_t* busRecords);
FSA_STATUS FsaMapToPartnersPerspective(void* handle, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out);
FSA_STATUS FsaMapToLocalPerspective(void* handle, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out);
int32_t FsaMapToPartnerBus(void* handle, uint32_t bus);
int32_t FsaMapPartnerToLocalBus(void* handle, uint32_t partnerBus);

// ---- creating containers --------------------------------------------------------------------
// Per-container cache settings: read-cache flags, then write-cache flags.
#ifndef FSA_CONTAINER_PARAMS_DECLARED
#define FSA_CONTAINER_PARAMS_DECLARED
struct tag_FSA_CONTAINER_PARAMS {
    uint32_t read;
    uint32_t write;
};
#endif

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
FSA_STATUS FsaCreatePrimaryContainer(void* handle, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type, const char* name,
                                     unsigned count, const FSA_STORAGE_DEVICE_SPACE* spaces, unsigned chunk,
                                     const tag_FSA_CONTAINER_PARAMS* params);
// A multilevel stripe (2) or volume (3) over existing containers.
FSA_STATUS FsaCreateSecondaryContainer(void* handle, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type,
                                       const char* name, unsigned count, const tag_FSA_CONTAINER* sources,
                                       unsigned chunk);
FSA_STATUS FsaGrowPrimaryVolumeSet(void* handle, const tag_FSA_CONTAINER* volume, const FSA_STORAGE_DEVICE_SPACE* space,
                                   int partnerArgument);
FSA_STATUS FsaGrowSecondaryVolumeSet(void* handle, const tag_FSA_CONTAINER* volume, const tag_FSA_CONTAINER* added,
                                     int partnerArgument);
// Mirrors each partition of a volume (or each single-partition member of a
// multilevel volume) onto a drive.
FSA_STATUS FsaCreateMirrorFromVolume(void* handle, tag_FSA_CONTAINER* volume, unsigned count,
                                     const FSA_STORAGE_DEVICE* drives);

// ---- the host side of containers ------------------------------------------------------------
struct FAOS_CTR_REMOVE_BASE {
    virtual ~FAOS_CTR_REMOVE_BASE() = default;
};
struct FAOS_CTR_CHANGE_BASE {
    virtual ~FAOS_CTR_CHANGE_BASE() = default;
};
FSA_STATUS FsaPrepareCtrForRemoval(void* handle, const tag_FSA_CONTAINER* container, int permanent, int deleteAnyway,
                                   FAOS_CTR_REMOVE_BASE** record);
// Deletes the host disk and frees the record.
FSA_STATUS FsaCtrRemovalComplete(void* handle, const tag_FSA_CONTAINER* container, int failed,
                                 FAOS_CTR_REMOVE_BASE* record);
FSA_STATUS FsaExposeCtrToOs(void* handle, const tag_FSA_CONTAINER* container, int data);
FSA_STATUS FsaPrepareCtrForChange(void* handle, const tag_FSA_CONTAINER* container, FAOS_CTR_CHANGE_BASE** record);
FSA_STATUS FsaCtrChangeComplete(void* handle, const tag_FSA_CONTAINER* container, int failed,
                                FAOS_CTR_CHANGE_BASE* record);
FSA_STATUS FsaCtrIsSystemBootDevice(void* handle, const tag_FSA_CONTAINER* container, int* isBoot);
FSA_STATUS FsaGetDriveLetterUsage(void* handle, int* usage);
FSA_STATUS FsaGetDriveLetterUsageEx(void* handle, unsigned index, int* usage);
FSA_STATUS FsaNTLinkForContainer(void* handle, unsigned operation, tag_FSA_CONTAINER* container, char* letter);
FSA_STATUS FsaLinkForContainerExInternal(void* handle, uint32_t serial, unsigned operation,
                                         tag_FSA_CONTAINER* container, char* letter);
FSA_STATUS FsaNTLinkForContainerEx(void* handle, unsigned index, unsigned operation, tag_FSA_CONTAINER* container,
                                   char* letter);

#endif
