// Physical devices behind an adapter and the adapter's own facts: the
// adapter's SCSI channels, its general information by cluster index and of
// its partner, its paused state; each device's identity, capacity and use
// (FsaGetStorageDeviceInfo), its SMART settings, its defect lists, and the
// device operations (verify, zero, dead partitions, blinking, preparing a
// drive for containers).
#ifndef FSA_DEVICES_H
#define FSA_DEVICES_H

#include <cstddef>
#include <cstdint>

#include "fsa_container.h"
#include "fsa_open.h"
#include "fsa_types.h"

#pragma pack(push, 4)

typedef uint32_t FSA_CHANNEL_TYPE;
enum : FSA_CHANNEL_TYPE {
    FSA_CHT_NO_INFO = 0,
    FSA_CHT_SLOW = 1,
    FSA_CHT_SLOW_WIDE = 2,
    FSA_CHT_FAST = 3,
    FSA_CHT_FAST_WIDE = 4,
    FSA_CHT_ULTRA = 5,
    FSA_CHT_ULTRA_WIDE = 6,
    FSA_CHT_ULTRA2_LVD = 7,
    FSA_CHT_FIBRE = 8,
    FSA_CHT_ULTRA160 = 9,
    FSA_CHT_ULTRA320 = 10,
};

// One SCSI channel of an adapter, as FsaEnumChannels reports it.
struct _tagFSA_CHANNEL_ENUM_INFO {
    uint32_t Channel;
    int32_t ChannelId;
    uint32_t ChannelWord;
    FSA_CHANNEL_TYPE Type;
    uint32_t Reserved;
    uint32_t IsShared;
    uint32_t PartnerFirst;
    uint32_t PartnerSecond;
    uint32_t Kind;
};
static_assert(sizeof(_tagFSA_CHANNEL_ENUM_INFO) == 36, "channel record is nine words");

typedef void (*FSA_ENUM_CHANNELS_CALLBACK)(unsigned channelCount, const _tagFSA_CHANNEL_ENUM_INFO* info,
                                           void* user);

// Availability and initialisation states of a device.
enum : uint32_t {
    FSA_DEV_AVAILABLE = 0,
    FSA_DEV_NOT_A_DISK = 2,
    FSA_DEV_HELD_ELSEWHERE = 3,
};
enum : uint32_t {
    FSA_INIT_NONE = 0,
    FSA_INIT_DONE = 1,
    FSA_INIT_DOS = 2,
    FSA_INIT_OFFLINE = 3,
    FSA_INIT_UNOWNED = 4,
    FSA_INIT_DETACHED = 5,
};

struct FSA_STORAGE_DEVICE_INFO {
    FSA_STORAGE_DEVICE Device;
    uint32_t Availability;
    uint32_t InitState;
    uint32_t HasTasks;
    uint32_t FailoverCount;
    uint32_t IsReady;
    uint32_t DeviceType;       // SCSI peripheral type; 3 for every enclosure processor
    uint32_t EnclosureKind;    // 0 none, 1 SAF-TE, 2 other processor, 3 PPCMGR or type 14
    uint32_t IsRemovable;
    char Vendor[8];            // not terminated
    char Product[16];
    char Revision[4];
    uint8_t Identity[20];
    uint32_t Blocks;
    uint32_t BlockSize;
    uint32_t IsBlinking;
    FSA_CHANNEL_TYPE TransferType;
    uint32_t Rate;
    uint32_t SliceInfoSecond;
    uint32_t SliceInfoFirst;
    FSA_DISK_SET_INFO DriveInfo;
    uint32_t IsShared;
};
static_assert(sizeof(FSA_STORAGE_DEVICE_INFO) == 276, "device information is 276 bytes");
static_assert(offsetof(FSA_STORAGE_DEVICE_INFO, Vendor) == 44, "vendor at 44");
static_assert(offsetof(FSA_STORAGE_DEVICE_INFO, DriveInfo) == 120, "drive information at 120");

struct FSA_SMART_DATA {
    uint32_t Valid;
    FSA_STORAGE_DEVICE Device;
    uint32_t Mrie;
    uint32_t Dexcpt;
    uint32_t LogErr;
    uint32_t Perf;
    uint32_t ReportCount;
    uint32_t ErrorCount;
    uint32_t IntervalTimer;    // tenths of a second
    uint32_t Test;
    uint32_t MrieChangeable;
    uint32_t DexcptChangeable;
    uint32_t LogErrChangeable;
    uint32_t PerfChangeable;
    uint32_t ReportCountChangeable;
    uint32_t IntervalTimerChangeable;
    uint32_t TestChangeable;
};
static_assert(sizeof(FSA_SMART_DATA) == 76, "SMART record is 76 bytes");

// One defect of a defect list.
struct FSA_DISK_DEFECT {
    uint32_t Cylinder;
    uint32_t Head;
    uint32_t Sector;
};
static_assert(sizeof(FSA_DISK_DEFECT) == 12, "defect is three words");

// The argument record of FsaStorageDevice: the operation again, the seconds
// to blink (operation 7: -1 without end, 0 stop) and the partition whose
// dead entries go (operation 6, from the fourth word).
struct FSA_DEVICE_OPERATION_RECORD {
    uint32_t Operation;
    int32_t Seconds;
    uint32_t Reserved;
    FSA_PARTITION Partition;
};
static_assert(offsetof(FSA_DEVICE_OPERATION_RECORD, Partition) == 12, "partition from the fourth word");

#pragma pack(pop)

// FsaStorageDevice operations.
enum : unsigned {
    FSA_DEVOP_VERIFY = 0,
    FSA_DEVOP_VERIFY_FIX = 1,
    FSA_DEVOP_ZERO = 2,
    FSA_DEVOP_ZERO_NO_MBR = 3,
    FSA_DEVOP_ZERO_REMOVE = 4,
    FSA_DEVOP_ZERO_FORCE = 5,
    FSA_DEVOP_REMOVE_DEAD = 6,
    FSA_DEVOP_BLINK = 7,
    FSA_DEVOP_NOT_HERE = 8,
};

// Adapter facts.
FSA_NODISCARD FSA_STATUS FsaGetGeneralInformationEx(void* handle, unsigned index, FSA_GENERAL_INFO* info);
void FsaGetPartnerGeneralInformation(void* handle, unsigned unused, FSA_GENERAL_INFO* info);
FSA_NODISCARD FSA_STATUS FsaIsAdapterPaused(void* handle, int* paused);
FSA_NODISCARD FSA_STATUS FsaIsAdapterPausedEx(void* handle, int* paused);
// The callback is called once per channel, in order; 66 when the channel
// request fails.
FSA_NODISCARD FSA_STATUS FsaEnumChannels(void* handle, void* user, FSA_ENUM_CHANNELS_CALLBACK callback);

// Devices: next 0 describes device; next non-zero the device after it, or
// the first when device is null. 10 ends a walk.
FSA_NODISCARD FSA_STATUS FsaGetStorageDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device,
                                   FSA_STORAGE_DEVICE_INFO* info);
FSA_NODISCARD FSA_STATUS FsaGetSmartDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* data);
FSA_NODISCARD FSA_STATUS FsaSetSmartDeviceInfo(void* handle, int next, const FSA_STORAGE_DEVICE* device, FSA_SMART_DATA* data);
FSA_NODISCARD FSA_STATUS FsaUpdateSmartDevice(void* handle, const FSA_STORAGE_DEVICE* device);
FSA_NODISCARD FSA_STATUS FsaClearSmartDevice(void* handle, const FSA_STORAGE_DEVICE* device);
// list 0 primary, 1 grown. count receives the list's length; up to
// capacity defects are stored (5 when more are listed); defects may be null.
FSA_NODISCARD FSA_STATUS FsaGetDiskDefects(void* handle, const FSA_STORAGE_DEVICE* device, int list, unsigned* count,
                             FSA_DISK_DEFECT* defects, unsigned capacity);
FSA_NODISCARD FSA_STATUS FsaStorageDevice(void* handle, const FSA_STORAGE_DEVICE* device, unsigned operation,
                            const FSA_DEVICE_OPERATION_RECORD* record);
FSA_NODISCARD FSA_STATUS FsaInitStorageDeviceForFsa(void* handle, int override, const FSA_STORAGE_DEVICE* drive, int stopTasks);

#endif
