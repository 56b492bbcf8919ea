// Disk sets of clustered adapters: queries, enumerations, owner ids and the
// operations that create, change, move and delete disk sets.
#ifndef FSA_DISKSETS_H
#define FSA_DISKSETS_H

#include <cstdint>

#include "fsa_container.h"
#include "fsa_types.h"

constexpr unsigned FSA_DISKSET_MAX_DRIVES = 64;
constexpr unsigned FSA_DISKSET_LABEL = 32;

#pragma pack(push, 4)
struct FSA_DISKSET_CREATE_ARGS {
    uint32_t sparePool;
    uint32_t initialize;
    uint32_t onPartner;
    uint32_t resultFlags;  // out: 1 a drive could not be added or initialised
    uint32_t count;
    FSA_STORAGE_DEVICE drives[FSA_DISKSET_MAX_DRIVES];
    char label[FSA_DISKSET_LABEL];
};
struct FSA_DISKSET_DELETE_ARGS {
    uint32_t unconditional;
    uint32_t initialize;
};
struct FSA_DISKSET_ADD_ARGS {
    uint32_t initialize;
    uint32_t resultFlags;  // out: 2 a drive could not be added or initialised
    uint32_t count;
    FSA_STORAGE_DEVICE drives[FSA_DISKSET_MAX_DRIVES];
};
struct FSA_DISKSET_REMOVE_ARGS {
    uint32_t resultFlags;  // out: 4 a drive could not be removed
    uint32_t unconditional;
    uint32_t initialize;
    uint32_t count;
    FSA_STORAGE_DEVICE drives[FSA_DISKSET_MAX_DRIVES];
};
struct FSA_DISKSET_OWNERSHIP_ARGS {
    uint32_t unused;
    uint32_t unconditional;
    uint32_t onPartner;
};
struct FSA_DISKSET_CHANGE_LABEL_ARGS {
    uint32_t unconditional;
    char label[FSA_DISKSET_LABEL];
};
struct FSA_DISKSET_CHANGE_SPARE_POOL_ARGS {
    uint32_t unconditional;  // changes a set the host manages
    uint32_t sparePool;
};
struct FSA_DISKSET_ONLINE_OFFLINE_ARGS {
    uint32_t unconditional;
};
struct FSA_DISKSET_CHANGE_OS_MANAGED_ARGS {
    uint32_t managed;
};
#pragma pack(pop)
static_assert(sizeof(FSA_DISKSET_CREATE_ARGS) == 20 + 64 * 12 + 32, "create record");
static_assert(sizeof(FSA_DISKSET_REMOVE_ARGS) == 16 + 64 * 12, "remove record");

typedef uint32_t FSA_DISKSET_OPERATION;
enum : FSA_DISKSET_OPERATION {
    FSA_DISKSET_CREATE = 0,
    FSA_DISKSET_DELETE = 1,
    FSA_DISKSET_ADD = 2,
    FSA_DISKSET_REMOVE = 3,
    FSA_DISKSET_NONE = 4,
    FSA_DISKSET_TAKE_OWNERSHIP = 5,
    FSA_DISKSET_FORCE_OWNERSHIP = 6,
    FSA_DISKSET_RELEASE_OWNERSHIP = 7,
    FSA_DISKSET_CHANGE_LABEL = 8,
    FSA_DISKSET_CHANGE_SPARE_POOL = 9,
    FSA_DISKSET_RESOURCE_ONLINE = 10,
    FSA_DISKSET_RESOURCE_OFFLINE = 11,
    FSA_DISKSET_CHANGE_OS_MANAGED = 12,
    FSA_DISKSET_ONLINE = 13,
    FSA_DISKSET_OFFLINE = 14,
};

// Disk-set statuses.
enum : FSA_STATUS {
    FSA_STS_DS_NO_PARTNER = 3,
    FSA_STS_DS_BAD_RECORD = 7,
    FSA_STS_DS_MEMBERS_FAILED = 12,
    FSA_STS_DS_TOO_MANY_DRIVES = 24,
    FSA_STS_DS_REMOTE = 66,
    FSA_STS_DS_NO_MEMORY = 91,
    FSA_STS_DS_TASKS_DO_NOT_STOP = 113,
    FSA_STS_DS_TASK_RUNNING = 145,
    FSA_STS_DS_CALLBACK_FAILURE = 424,
    FSA_STS_DS_NOT_FOUND = 425,
    // The drive is in no disk set, or in a set neither adapter of the pair
    // may use (another set, another node's).
    FSA_STS_DS_NOT_IN_SET = 426,
    FSA_STS_DS_IN_A_SET = 428,
    FSA_STS_DS_MIXED = 429,
    FSA_STS_DS_MAP_CREATE = 430,
    FSA_STS_DS_MAP_ADD = 431,
    FSA_STS_DS_MAP_REMOVE = 432,
    FSA_STS_DS_NOT_OWNER = 434,
    FSA_STS_DS_OWNED = 435,
    FSA_STS_DS_ALL_DRIVES = 439,
    FSA_STS_DS_HOST_MANAGED = 449,
    FSA_STS_DS_CANNOT_ATTACH = 450,
    FSA_STS_DS_ATTACHED = 451,
    FSA_STS_DS_DELETE_FAILED = 452,
    FSA_STS_DS_PARTNER_OWNS = 458,
    FSA_STS_DS_NOT_SHARED = 510,
    FSA_STS_DS_DUPLICATE_LABEL = 511,
    FSA_STS_DS_TOO_MANY_SETS = 519,
    FSA_STS_DS_CONTAINERS_PRESENT = 534,
    FSA_STS_DS_LEGACY_DRIVE = 542,
    FSA_STS_DS_ON_TWO_ADAPTERS = 545,
    FSA_STS_DS_RESCAN_NEEDED = 550,
    // A step after the change itself failed: each says what was done.
    FSA_STS_DS_ATTACHED_CONTAINERS_OFFLINE = 610,
    FSA_STS_DS_DETACHED_CONTAINERS_ONLINE = 611,
    FSA_STS_DS_DELETED_HOST_DISKS_LEFT = 612,
    // Partial results of create, add and remove (result flags 1, 2 and 4).
    FSA_STS_DS_CREATE_PARTIAL = 613,
    FSA_STS_DS_ADD_PARTIAL = 614,
    FSA_STS_DS_REMOVE_PARTIAL = 615,
    FSA_STS_DS_DRIVE_LEFT_CONTAINERS_KEPT = 616,
    FSA_STS_DS_INITIALIZED_NOT_DELETED = 617,
    // A drive refused for a set holds a container of the cluster partner.
    FSA_STS_DS_PARTNERS_CONTAINER_ON_DRIVE = 632,
    // A drive of the cluster partner's disk set, to be written on this
    // adapter without a handle of the partner: the partner changes it.
    FSA_STS_DS_PARTNERS_DRIVE = 633,
    // A drive of an attached set, initialized already, removed with
    // initialisation without the unconditional flag.
    FSA_STS_DS_DRIVE_INITIALIZED_IN_SET = 634,
};

typedef FSA_STATUS (*FSA_DISK_SET_CALLBACK)(FSA_STATUS status, void* user, FSA_DISK_SET_INFO* info);
typedef FSA_STATUS (*FSA_DISK_SET_MEMBER_CALLBACK)(FSA_STATUS status, void* user, FSA_STORAGE_DEVICE* device);

// Queries.
FSA_NODISCARD FSA_STATUS FsaGetDiskSetInfo(void* handle, const FSA_DISK_SET* set, FSA_DISK_SET_INFO* info);
// Every disk set (set null) or the one given: the callback gets 1 and each
// set's information, or 424 and null once when the list or a read fails.
// 1 when a set reached the callback, else 425; a list or read that failed
// returns its own status.
FSA_NODISCARD FSA_STATUS FsaEnumDiskSets(void* handle, const FSA_DISK_SET* set, FSA_DISK_SET_CALLBACK callback, void* user);
// Each member with 1, then once more with 10; a member list that could not
// be read calls back once with 12 and null and returns the request's status.
FSA_NODISCARD FSA_STATUS FsaEnumDiskSetMembers(void* handle, const FSA_DISK_SET* set, FSA_DISK_SET_MEMBER_CALLBACK callback,
                                 void* user);
// 1 when the adapter lists the set, 425 when it does not; a list that could
// not be read returns its own status.
FSA_NODISCARD FSA_STATUS FsaFindDiskSet(void* handle, const FSA_DISK_SET* set);
uint64_t FsaGetOwnerId(void* handle);
// index 0 this adapter, 1 its cluster partner; 0 when there is none.
uint64_t FsaGetOwnerIdEx(void* handle, unsigned index);
// One 12-byte record {partner id, partner bus} per bus record.
#pragma pack(push, 4)
struct FSA_MY_CONFIG {
    uint64_t partnerId;
    uint8_t partnerBus;
    uint8_t pad[3];
};
#pragma pack(pop)
static_assert(sizeof(FSA_MY_CONFIG) == 12, "configuration record is 12 bytes");
FSA_NODISCARD FSA_STATUS GetMyConfig(void* handle, FSA_MY_CONFIG* records, unsigned* count, unsigned ignored, uint32_t* flag);
int IsAdapterClustering(void* handle);
// The one adapter on which the shared disk set lives: its name (16 bytes)
// and a handle the caller closes. 545 when two adapters have it, else the
// failure (3 when no adapter has it).
FSA_NODISCARD FSA_STATUS FsaGetAdapterNamebyDiskSet(const FSA_DISK_SET* set, void** handle, char* name);

// Operations. args is the record of the operation (null 7).
FSA_NODISCARD FSA_STATUS FsaDiskSet(void* handle, FSA_DISK_SET* set, FSA_DISKSET_OPERATION operation, void* args);
FSA_NODISCARD FSA_STATUS FsaDiskSetRescan(void* handle, uint32_t kind);
FSA_NODISCARD FSA_STATUS FsaSetDiskSetParameters(void* handle, const FSA_DISK_SET* set, const char* label, uint32_t flags);
FSA_NODISCARD FSA_STATUS FsaDiskSetSetAttributes(void* handle, const FSA_DISK_SET* set, const FSA_DISK_SET_INFO* wanted,
                                   uint32_t unconditional);
// The first free name "Untitled-N" (N 1 to 64); *length: room in, length out.
FSA_NODISCARD FSA_STATUS FsaGetNextDiskSetName(void* handle, uint32_t* length, char* text);
FSA_NODISCARD FSA_STATUS FsaCheckDupDiskSetName(void* handle, const char* name);
FSA_NODISCARD FSA_STATUS FsaSendAifDSStartEvent(void* handle);
FSA_NODISCARD FSA_STATUS FsaSendAifDSFinishEvent(void* handle);
FSA_NODISCARD FSA_STATUS FsaArbitrate(void* handle, const FSA_DISK_SET* set);
FSA_NODISCARD FSA_STATUS FsaRelease(void* handle, const FSA_DISK_SET* set);
FSA_NODISCARD FSA_STATUS FsaKeepClaimAlive(void* handle, const FSA_DISK_SET* set);
FSA_NODISCARD FSA_STATUS FsaSendHostInfoToAdapters();

#endif
