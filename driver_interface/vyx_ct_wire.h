// Container-command records shared by the library and the adapter emulator:
// the partition record, the slice and master-block records, the container
// description, and the cluster and task records the container queries read.
// Little-endian, fixed-width, no dependency on either side. Byte offsets are
// given as named constants so both sides read the same places.
#ifndef VYX_CT_WIRE_H
#define VYX_CT_WIRE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vyxct {

// ---------------------------------------------------------------------------
// CT commands (word at data offset 4 of a VM 2 block)
enum : std::uint32_t {
    CT_GET_SLICE_COUNT = 1,
    CT_GET_PARTITION_COUNT = 2,
    CT_GET_PARTITION_INFO = 3,
    CT_GET_CONTAINER_COUNT = 4,
    CT_GET_CONTAINER_INFO_OLD = 5,
    CT_WRITE_MBR = 6,
    CT_WRITE_PARTITION = 7,
    CT_UPDATE_PARTITION = 8,
    CT_CONFIG_SINGLE_PRIMARY = 10,
    CT_READ_CONFIG_AGE = 11,
    CT_WRITE_CONFIG_AGE = 12,
    CT_READ_SERIAL_NUMBER = 13,
    CT_ZERO_PAR_ENTRY = 14,
    CT_READ_MBR = 15,
    CT_READ_PARTITION = 16,
    CT_DESTROY_CONTAINER = 17,
    CT_SLICE_SIZE = 19,
    CT_MOVE_CONTAINER = 21,
    CT_READ_LAST_DRIVE = 22,
    CT_RECONFIG = 34,
    CT_LOCK_CONTAINER = 50,
    CT_UNLOCK_CONTAINER = 49,
    CT_MAKE_READ_ONLY = 51,
    CT_MAKE_READ_WRITE = 52,
    CT_GET_DELAY = 58,
    CT_GET_SLICE_INFO = 63,
    CT_GET_SCSI_METHOD = 64,
    CT_CONTAINER_OPTIONS = 73,
    CT_CONTINUE_DATA = 83,
    CT_STOP_DATA = 84,
    CT_GET_PARTITION_TABLE = 85,
    CT_GET_DISK_PARTITIONS = 86,
    CT_GET_MISC_STATUS = 87,
    CT_READ_NAME = 130,
    CT_WRITE_NAME = 131,
    CT_CONTAINER_EXISTS = 153,
    CT_GET_SLICE_FROM_DEVT = 154,
    CT_OPEN_READ_WRITE = 155,
    CT_CID_TO_32BITS_UID = 165,
    CT_PAR_TO_32BITS_UID = 167,
    CT_GET_CONTAINER_INFO = 178,
    // Creating containers.
    CT_GEN_MIRROR = 26,
    CT_GEN_MIRROR2 = 27,
    CT_VOLUME_ADD = 44,
    CT_VOLUME_ADD2 = 45,
    CT_ZERO_CONTAINER_SPACE = 59,
    CT_SCRUB = 61,
    CT_READ_DATA = 90,
    CT_CREATE_CONTAINER_OLD = 124,
    CT_CREATE_VOLUME_SET = 171,
    CT_CREATE_STRIPE_SET = 172,
    CT_CREATE_CONTAINER = 179,
};

// Commands whose answer is a number in word 0 (a count, a slice, a size, an
// age, a method, 0 or 1), where every other command answers a CT status
// there. Word 0 of such an answer is that number whatever its value: 201 is
// the 202nd slice or a count there, not CT_CONTINUATION_DATA, and 198 or
// 0xFFFFFFFF are numbers too (0xFFFFFFFF is "no such drive" only in the
// answer of GET_SLICE_FROM_DEVT, and "no such slice" in that of SLICE_SIZE).
// So an answer of these commands is never continued: the adapter sends it
// in one packet (its payload fits one), and a reader takes word 0 of that
// packet as the number, never as the start of a continued answer.
constexpr std::uint32_t kCtNumberAnswers[] = {
    CT_GET_SLICE_COUNT,      // slices
    CT_GET_PARTITION_COUNT,  // entries of the in-memory partition table
    CT_GET_CONTAINER_COUNT,  // container slots
    CT_READ_CONFIG_AGE,      // the configuration's age
    CT_SLICE_SIZE,           // sectors of a slice
    CT_READ_LAST_DRIVE,      // the last drive
    CT_GET_SCSI_METHOD,      // the SCSI method
    76,                      // NV_PARAM_SIZE: NVRAM parameter slots
    77,                      // COMMON_PARAM_SIZE: common parameters
    78,                      // PLATFORM_PARAM_SIZE: platform parameters
    123,                     // GET_CORE_SIZE: bytes of the adapter's dump
    CT_CONTAINER_EXISTS,     // 1 when the number is in use, else 0
    CT_GET_SLICE_FROM_DEVT,  // the drive's slice, 0xFFFFFFFF for none
};

constexpr bool CtAnswerIsNumber(std::uint32_t command) {
    for (std::uint32_t c : kCtNumberAnswers)
        if (c == command) return true;
    return false;
}

// CT statuses both sides name.
enum : std::uint32_t {
    CTS_LOCK_OK = 11,
    CTS_NO_CONTAINER = 12,
    CTS_UNLOCK_OK = 13,
    CTS_GET_PARTITION_OK = 68,
    CTS_READ_MBR_OK = 132,
    CTS_READ_MBR_FAILED = 133,
    CTS_PROTECTION_CHANGE_DONE = 141,
    CTS_PARAMETERS_OK = 192,
    CTS_INVALID_CONTAINER_ID = 194,
    CTS_CONTINUATION_STOP_ERROR = 197,
    CTS_CONTINUATION_STOP_OK = 198,
    CTS_CONTINUATION_ERROR = 199,
    CTS_CONTINUATION_DATA = 201,
    CTS_GET_PARTITION_TABLE_DONE = 202,
    CTS_READ_PARTITIONS_DONE = 204,
    CTS_MISC_STATUS_OK = 205,
    CTS_CONTAINER_INFO_OK = 206,
    CTS_OK = 218,
    CTS_INVALID_ARGUMENT = 219,
};

constexpr std::uint32_t VM_CONTAINER_CONFIG = 2;
constexpr std::uint32_t kPacketPayload = 432;
constexpr std::uint32_t kMbrMagic = 0x21956;
constexpr std::uint32_t kReservedSectors = 128;  // usable area starts here

// Adapter container-type codes (partition records, descriptions).
enum : std::uint32_t {
    CTT_NONE = 0,
    CTT_VOLUME = 1,
    CTT_MIRROR = 2,
    CTT_STRIPE = 3,
    CTT_RAID5 = 4,
    CTT_SNAPSHOT_SOURCE = 5,
    CTT_SNAPSHOT = 6,
    CTT_RECONFIG = 7,
    CTT_LEGACY = 8,
};

// Mirror state codes of the partition record.
enum : std::uint32_t { MS_NORMAL = 1, MS_CREATING = 2, MS_MERGING = 3, MS_BROKEN = 4 };

// ---------------------------------------------------------------------------
// Partition record (160 bytes): payload of CT 3, 8, 16, 85, 86, 167.
constexpr std::size_t PARTITION_SIZE = 160;
namespace par {
enum : std::size_t {
    Index = 0,           // 32: in-memory table index (written by the library's cache)
    CreationKind = 4,    // 8: 1 for containers this system creates
    CreationExtra = 6,   // 8: 2
    CreationYear = 7,    // 8: years since 1900
    CreationDate = 8,    // 32: month 0-3, day 4-8, hour 10-15, minute 16-21, second 22-27
    CreatorSerial0 = 12, // 32: creation stamp, word 0
    CreatorSerial1 = 16, // 32: creation stamp, word 1
    ConfigAge = 20,      // 32
    StartSector = 24,    // 32
    SectorCount = 28,    // 32
    OwnerSerial0 = 32,   // 32: 0 marks an empty entry
    OwnerSerial1 = 36,   // 32
    Slice = 40,          // 32: slice as sent; drive handle in the library's cache
    SliceOfOrigin = 44,  // 32
    FirstType = 48,      // 32
    FirstNumber = 52,    // 16
    SnapFirst = 54,      // 8: link 1
    SnapSecond = 55,     // 8: link 2
    PartCount = 56,      // 16: partitions of the first container
    SnapKeyFirst = 58,   // 8: key 1
    SnapKeySecond = 59,  // 8: key 2
    Position = 60,       // 16: position among the first container's partitions
    MemberMask = 64,     // 32: dead-member mask
    SecondType = 68,     // 32
    SecondNumber = 72,   // 16
    SecondCount = 76,    // 16
    SnapChunk = 78,      // 8
    FamilyHead = 79,     // 8
    SecondPosition = 80, // 16
    Condition = 84,      // 32: non-zero: lost redundancy; 0x40 RAID-5 not initialised
    Attribute = 88,      // 16: member attribute
    FamilySource = 90,   // 8
    FamilyDest = 91,     // 8
    FirstChunk = 92,     // 32: sectors
    SecondChunk = 96,    // 32: sectors
    MirrorState = 100,   // 32
    MirrorOther = 104,   // 16
    FamilyTemp = 106,    // 8
    SecondMirrorOther = 108,  // 16
    Flags = 112,         // 32: bit 0 configured in, bit 7 shared start, 0x100 volume becoming mirror
    ReadOnly = 128,      // 32
    WriteCache = 136,    // 8: the container's write cache setting
    ReadCache = 137,     // 8: its read cache setting
    FamilyCopy = 142,    // 8
    FamilyRaid5 = 143,   // 8
};
enum : std::uint32_t {
    FLAG_CONFIGURED = 0x1,
    FLAG_SHARED_START = 0x80,
    FLAG_BECOMING_MIRROR = 0x100,
    FLAG_REBUILDING = 0x1000,
    FLAG_OFFLINE = 0x40000000,
};
constexpr std::uint32_t CONDITION_RAID5_NOT_INITIALISED = 0x40;
}  // namespace par

// ---------------------------------------------------------------------------
// Slice information (32 bytes): payload of CT 63 and 154.
constexpr std::size_t SLICE_INFO_SIZE = 32;
namespace slice {
enum : std::size_t { Word4 = 4, ScsiMethod = 8, DriveHandle = 12, Type = 20, UsableSectors = 24, Word28 = 28 };
constexpr std::uint32_t TYPE_DOS = 3;  // holds a host DOS partition
constexpr std::uint32_t TYPE_CONTAINER_DISK = 6;
}  // namespace slice

// Master block (24 bytes): payload of CT 15.
constexpr std::size_t SLICE_MBR_SIZE = 24;
namespace mbr {
enum : std::size_t { Magic = 0, Entries = 4 };
}

// ---------------------------------------------------------------------------
// Container description, cttype (840 bytes): payload of CT 178. The real CT
// status of the answer is the description kind (adapter type code 1 to 8).
constexpr std::size_t CTTYPE_SIZE = 840;
constexpr std::size_t CTTYPE_OLD_SIZE = 452;  // CT 5
constexpr std::size_t CTTYPE_MEMBERS = 128;
namespace cttype {
enum : std::size_t {
    Exists = 0,         // 32: non-zero when the container exists
    SizeLow = 4,        // 32: size in sectors, low word
    SizeHigh = 8,       // 32: high word
    Flags = 12,         // 32: bit 7 skips partition details / hidden parts missing, 28 read-only, 31 locked
    Chunk = 16,         // 32: chunk size in sectors
    Members = 20,       // 128 x 32: in-memory partition indices (0: none)
    PartitionCount = 532,  // 32
    Related1 = 540,     // 32: related container slots 1 to 5
    Related2 = 544,
    Related3 = 548,
    Related4 = 552,
    Related5 = 556,
    SnapshotByte = 560, // 8
};
enum : std::uint32_t { FLAG_SKIP_DETAILS = 0x80, FLAG_READ_ONLY = 0x10000000, FLAG_LOCKED = 0x80000000 };

// The related slots of the two sides of a snapshot pair. The snapshotted
// source (kind 5) keeps its own number while its data lives at a hidden
// number; the snapshot (kind 6) presents the backing container's data.
namespace snapsource {
constexpr std::size_t Data = Related1;      // the hidden number holding the source's data (its member)
constexpr std::size_t Self = Related2;      // the source's own number
constexpr std::size_t Backing = Related3;   // the number the backing container had before the snapshot
constexpr std::size_t Snapshot = Related4;  // the snapshot (its partner)
}  // namespace snapsource
namespace snapshot {
constexpr std::size_t Source = Related1;    // the snapshotted source
constexpr std::size_t Data = Related2;      // the number holding the backing container's data (its member)
constexpr std::size_t Partner = Related3;   // the source again, as its partner
constexpr std::size_t Backing = Related4;   // the number the backing container had before the snapshot
}  // namespace snapshot
// Either side: the container whose data it presents, its partner, and the
// backing's earlier number.
constexpr std::size_t SnapMemberSlot(std::uint32_t kind) { return kind == 5 ? snapsource::Data : snapshot::Data; }
constexpr std::size_t SnapPartnerSlot(std::uint32_t kind) { return kind == 5 ? snapsource::Snapshot : snapshot::Partner; }
constexpr std::size_t SnapBackingSlot(std::uint32_t kind) { return kind == 5 ? snapsource::Backing : snapshot::Backing; }
// The other container of the pair examined with the container checks: for
// the source its data, for the snapshot its source.
constexpr std::size_t SnapOtherSlot(std::uint32_t kind) { return kind == 5 ? snapsource::Data : snapshot::Source; }
}  // namespace cttype

// ---------------------------------------------------------------------------
// Mirror command of GEN_MIRROR2 (136 bytes): the number of partitions of the
// multilevel volume, the volume's number, then one slice per partition.
namespace mirror2 {
enum : std::size_t { Count = 2, Volume = 4, Slices = 8, SIZE = 136 };
constexpr std::uint32_t MAX_SLICES = 32;
}  // namespace mirror2

// ---------------------------------------------------------------------------
// Cluster commands (FIB 550): code in data word 0, payload from data byte 8.
enum : std::uint32_t { CL_RESCAN = 2, CL_CREATE = 3, CL_DELETE = 4, CL_ADD_DRIVE = 5, CL_REMOVE_DRIVE = 6,
                       CL_TAKE = 8, CL_RELEASE = 9, CL_FORCE = 10, CL_SET_INFO = 11, CL_DRIVE_INFO = 12,
                       CL_LIST_SETS = 14, CL_LIST_MEMBERS = 15, CL_SET_ATTRIBUTES = 16, CL_ONLINE = 17,
                       CL_OFFLINE = 18, CL_CONTAINERS_ONLINE = 19, CL_HOST_INFO = 256, CL_CLUSTER_INFO = 258,
                       CL_ARBITRATE = 768 };
enum : std::uint32_t { CLS_OK = 1, CLS_NO_SUCH = 7, CLS_REFUSED = 9, CLS_NO_DISK_SET = 12, CLS_OWNED = 17,
                       CLS_RESCAN_NEEDED = 24, CLS_FAILED = 0xFF };
constexpr std::size_t CLUSTER_PAYLOAD_OFFSET = 8;
constexpr std::size_t CLUSTER_MAX_PAYLOAD = 472;
// Disk-set record (120 bytes) and drive information (140 bytes).
namespace ds {
enum : std::size_t { Number = 0, Creator = 8, Label = 16, ChangeCount = 48, State = 52, Owner = 56, Stamp = 64,
                     Attributes = 72, MemberCount = 116, Drive = 120, Selector = 128, ChannelKind = 132 };
enum : std::uint32_t { STATE_SHARED = 0x4, STATE_PRIVATE = 0x8, STATE_MIXED = 0x10, STATE_ATTACHED = 0x20 };
constexpr std::size_t RECORD_SIZE = 120;       // the disk-set record
constexpr std::size_t DRIVE_RECORD_SIZE = 128;  // record, internal drive id at 120, the value 1 at 124
constexpr std::size_t DRIVE_INFO_SIZE = 140;
constexpr std::size_t INFO_REQUEST_SIZE = 384;  // command 11
enum : std::size_t { DriveId = 120, DriveOne = 124 };
constexpr std::size_t MAX_MEMBERS = 64;
}  // namespace ds
// List of all disk sets (command 14, 284 bytes): sixteen pairs inline; more
// go to the host buffer whose address and length the record carries.
namespace dsl {
enum : std::size_t { Numbers = 8, Creators = 136, Count = 264, One1 = 268, One2 = 272, BufferAddress = 276,
                     BufferLength = 280 };
constexpr std::size_t SIZE = 284;
constexpr std::size_t INLINE = 16;
constexpr std::uint32_t BUFFER_SIZE = 4096;
}  // namespace dsl
// Members of a disk set (command 15, 292 bytes).
namespace dsm {
enum : std::size_t { Number = 8, Creator = 16, Count = 24, Handles = 28, Eight = 284, One = 288 };
constexpr std::size_t SIZE = 292;
constexpr std::size_t MAX = 64;
}  // namespace dsm
// Containers online (command 19, 260 bytes), host information (256, 128
// bytes), arbitration (768, 24 bytes).
namespace dsx {
enum : std::size_t { OnlineNumbers = 0, OnlineCreators = 128, OnlineCount = 256 };
constexpr std::size_t ONLINE_SIZE = 260;
constexpr std::uint32_t ONLINE_MAX = 16;  // set pairs one request carries
constexpr std::size_t HOST_INFO_SIZE = 128;
enum : std::size_t { HostName = 0, AdapterName = 64 };
constexpr std::size_t ARBITRATE_SIZE = 24;
enum : std::size_t { ArbNumber = 0, ArbCreator = 8, ArbOperation = 16 };
}  // namespace dsx
// Cluster information (272 bytes).
namespace cli {
enum : std::size_t { Name51 = 0, Name16 = 64, PartnerId = 128, BusCount = 136, SharedMask = 140, BusRecords = 144 };
constexpr std::size_t SIZE = 272;
constexpr std::size_t MAX_BUS_RECORDS = 16;
}  // namespace cli

// ---------------------------------------------------------------------------
// AIF requests (FIB 700): request code at data word 0, words after it.
enum : std::uint32_t { AIF_REQ_ALL_JOBS = 100, AIF_REQ_CONTAINER_JOBS = 101, AIF_REQ_DEVICE_JOBS = 102,
                       AIF_REQ_JOB_PROGRESS = 103, AIF_REQ_STOP_JOB = 104, AIF_REQ_SUSPEND_JOB = 105,
                       AIF_REQ_RESUME_JOB = 106, AIF_REQ_EVENT_TO_ALL = 107, AIF_REQ_START_JOB = 108,
                       AIF_REQ_UPDATE_JOB = 109, AIF_REQ_FINISH_JOB = 110 };
constexpr std::size_t AIF_JOB_PROGRESS_SIZE = 36;
constexpr std::size_t AIF_JOB_DESC_SIZE = 16;
constexpr std::size_t AIF_RECORDS_OFFSET = 40;  // from the start of the block
// A job description (16 bytes) and a job-progress report (36 bytes: the
// description, then status, amounts and two words passed on).
namespace job {
enum : std::size_t { Id = 0, Kind = 4, Object = 8, Status = 16, Total = 20, Done = 24, Extra1 = 28, Extra2 = 32 };
}  // namespace job

// ---------------------------------------------------------------------------
// Little-endian field access over byte buffers.
inline std::uint32_t Get32(const void* base, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, 4);
    return v;
}
inline std::uint16_t Get16(const void* base, std::size_t offset) {
    std::uint16_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(base) + offset, 2);
    return v;
}
inline std::uint8_t Get8(const void* base, std::size_t offset) {
    return static_cast<const std::uint8_t*>(base)[offset];
}
inline void Set32(void* base, std::size_t offset, std::uint32_t v) {
    std::memcpy(static_cast<std::uint8_t*>(base) + offset, &v, 4);
}
inline void Set16(void* base, std::size_t offset, std::uint16_t v) {
    std::memcpy(static_cast<std::uint8_t*>(base) + offset, &v, 2);
}
inline void Set8(void* base, std::size_t offset, std::uint8_t v) { static_cast<std::uint8_t*>(base)[offset] = v; }

// Packed creation date word of the partition record.
inline std::uint32_t PackCreationDate(unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    return (month & 0xF) | ((day & 0x1F) << 4) | ((hour & 0x3F) << 10) | ((minute & 0x3F) << 16) |
           ((second & 0x3F) << 22);
}

// The drive handle of an address: bus in bits 7-12, LUN 4-6, target 0-3.
inline std::uint32_t DriveHandle(unsigned bus, unsigned target, unsigned lun) {
    return ((bus & 0x3F) << 7) | ((lun & 7) << 4) | (target & 0x0F);
}

}  // namespace vyxct

#endif
