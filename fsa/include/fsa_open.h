// Opening and closing adapters, the general information of an open adapter,
// the clustered-adapter table, pause and resume, adapter parameters and the
// small process-wide switches.
#ifndef FSA_OPEN_H
#define FSA_OPEN_H

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "fsa_adapter.h"
#include "fsa_types.h"

// Statuses of opening, closing and the adapter-wide calls.
enum : FSA_STATUS {
    FSA_STS_BAD_ADAPTER_NAME = 8,
    FSA_STS_PARAMETER_TOO_SMALL = 5,
    FSA_STS_INVALID_SCSI_BUS = 36,
    FSA_STS_BAD_API_REVISION = 82,
    FSA_STS_ADAPTER_INCOMPATIBLE = 85,
    FSA_STS_ADAPTER_REVISION_CHECK = 88,
    FSA_STS_INVALID_OPERATION = 92,
    FSA_STS_NO_HANDLE = 73,
    FSA_STS_PAUSE_FAILED = 115,
    FSA_STS_RELEASE_FAILED = 116,
    FSA_STS_OPENED_READ_WRITE = 134,
    FSA_STS_HOST_OS_NOT_SUPPORTED = 213,
    FSA_STS_PAUSE_TOO_LONG = 225,
    FSA_STS_NAME_TOO_LONG = 233,
    FSA_STS_TWO_DOMAINS = 234,
    FSA_STS_NOT_PAUSED = 299,
    FSA_STS_OPEN_ADAPTER_PAUSED = 301,
    FSA_STS_NO_SUCH_BOOT_PARAMETER = 312,
    FSA_STS_BOOT_PARAMETER_SLOTS_FULL = 313,
    FSA_STS_FILE_EXISTS = 414,
    FSA_STS_FILE_OPEN_FAILED = 415,
    FSA_STS_FILE_WRITE_FAILED = 416,
    FSA_STS_PARTNER_CLOSE_FAILED = 498,
    FSA_STS_CLUSTERING_ADAPTER = 575,
};

// The general information of an adapter, as the open reads it (844 bytes).
// Revisions and words are the adapter's; fields the open does not fill are
// zero.
struct FSA_GENERAL_INFO {
    wchar_t Reserved0[52];            // 0: empty
    wchar_t HostName[52];             // 208: empty for this host
    wchar_t AdapterName[16];          // 416
    FsaRevision ApiRevision;          // 480: this library
    FsaRevision ServiceRevision;      // 488
    FsaRevision RemoteApiRevision;    // 496
    FsaRevision FileSystemDriverRevision;  // 504
    FsaRevision MiniportDriverRevision;    // 512
    FsaRevision AdapterRevision;      // 520: the adapter's software (revision check)
    FsaRevision MonitorRevision;      // 528: adapter information words 9-10
    FsaRevision BiosRevision;         // 536: words 11-12
    FSA_ADAPTER_TYPE AdapterType;     // 544
    uint32_t AdapterState;            // 548
    uint32_t ProcessorType;           // 552: adapter information word 3
    uint32_t ProcessorVariant;        // 556: word 6
    uint32_t ProcessorSpeed;          // 560: word 4
    uint32_t MemorySize;              // 564: word 5
    uint32_t NumberOfBuses;           // 568: SCSI channel reply word 1
    uint32_t DevicesPerBus;           // 572: SCSI channel reply word 2
    uint32_t LargestContainerLimit;   // 576: the largest of the next three
    uint32_t ContainerLimits[3];      // 580: container-parameter words 1, 10, 28
    uint32_t SmallestLimit[2];        // 592: both the smallest of word 8 of each block
    uint32_t MiscStatus;              // 600: 1 when the miscellaneous status word 0 is set
    uint32_t Constant1;               // 604: 1
    uint32_t MinChunkSize;            // 608: bytes
    uint32_t ChunkMultiple;           // 612: bytes
    uint32_t MaxChunkSize;            // 616: bytes
    uint32_t FourthSize;              // 620: bytes
    uint32_t MinContainerSize;        // 624: 0xA00000
    uint32_t HighestContainer;        // 628
    uint32_t MaxAccessibleContainers; // 632
    uint32_t Reserved1;               // 636
    uint32_t PartitionLimit;          // 640: 30
    uint32_t SerialNumber;            // 644
    uint32_t SerialNumber2;           // 648: the serial signature word
    uint32_t OsType;                  // 652
    uint32_t OsType2;                 // 656: takes precedence when non-zero
    uint16_t PciBus;                  // 660
    uint16_t PciSlot;                 // 662
    uint32_t OcePresent;              // 664
    uint32_t NotSet;                  // 668
    uint32_t OemFlavour;              // 672
    wchar_t AdapterTypeText[18];      // 676
    FsaRevision HardwareRevision;     // 748: words 13-14
    uint32_t ClusterMode;             // 756
    uint32_t ClusterFlag;             // 760
    uint32_t Access;                  // 764: FSA_ACCESS of the open
    uint32_t InfoWord19;              // 768
    uint32_t FeatureFlags;            // 772
    uint32_t BatteryWord;             // 776: not set by the open
    uint32_t AdapterFeatures;         // 780
    uint32_t MaintenanceMode;         // 784
    uint32_t DirtyFileSystem;         // 788
    uint32_t Reserved2[13];           // 792
};
static_assert(sizeof(FSA_GENERAL_INFO) == 844, "general information is 844 bytes");
static_assert(offsetof(FSA_GENERAL_INFO, HostName) == 208, "host name at 208");
static_assert(offsetof(FSA_GENERAL_INFO, AdapterName) == 416, "adapter name at 416");
static_assert(offsetof(FSA_GENERAL_INFO, ApiRevision) == 480, "revisions at 480");
static_assert(offsetof(FSA_GENERAL_INFO, AdapterType) == 544, "adapter type at 544");
static_assert(offsetof(FSA_GENERAL_INFO, NumberOfBuses) == 568, "bus count at 568");
static_assert(offsetof(FSA_GENERAL_INFO, HighestContainer) == 628, "highest container at 628");
static_assert(offsetof(FSA_GENERAL_INFO, SerialNumber) == 644, "serial number at 644");
static_assert(offsetof(FSA_GENERAL_INFO, OsType) == 652, "OS type at 652");
static_assert(offsetof(FSA_GENERAL_INFO, OemFlavour) == 672, "OEM flavour at 672");
static_assert(offsetof(FSA_GENERAL_INFO, AdapterTypeText) == 676, "type text at 676");
static_assert(offsetof(FSA_GENERAL_INFO, HardwareRevision) == 748, "hardware revision at 748");
static_assert(offsetof(FSA_GENERAL_INFO, Access) == 764, "access at 764");
static_assert(offsetof(FSA_GENERAL_INFO, FeatureFlags) == 772, "feature flags at 772");

// Feature flags (adapter information word 20).
enum : uint32_t {
    FSA_FEATURE_SNAPSHOT = 0x1,
    FSA_FEATURE_CACHE_STATUS = 0x4,
    FSA_FEATURE_ULTRA320 = 0x80,
    FSA_FEATURE_SOFT_ERRORS = 0x100,
    FSA_FEATURE_BATTERY = 0x200,
};

// Asked for a user and password (256 characters each) by a remote open;
// never called on this platform.
typedef int (*FSA_PASSWORD_CALLBACK_A)(char* user, char* password, void* data);
typedef int (*FSA_PASSWORD_CALLBACK_W)(wchar_t* user, wchar_t* password, void* data);

// The general callback: (handle, event bit, details or null, user data);
// returning 0 stops that event bit.
struct FSA_EVENT_DETAILS {
    uint32_t word[80];
};
static_assert(sizeof(FSA_EVENT_DETAILS) == 320, "event details are 320 bytes");
typedef int (*FSA_GENERAL_CALLBACK)(void* handle, unsigned eventBit, const FSA_EVENT_DETAILS* details,
                                    uint32_t userData);

// Event bits the open and the pause calls deal with.
enum : uint32_t {
    FSA_EVENT_REGISTERED = 0x1,
    FSA_EVENT_ADAPTER_CLOSING = 0x2,
    FSA_EVENT_ADAPTER_PAUSED = 0x400,
    FSA_EVENT_ADAPTER_RESUMED = 0x800,
};

// Opening. Names: "vyxN", "\vyxN", "\\host\vyxN", "\\\domain\\host\vyxN"
// (upper or lower case). A null domain is none.
FSA_NODISCARD FSA_STATUS FsaOpenAdapterA(const char* name, const char* domain, unsigned apiRevision, FSA_ACCESS access,
                           void** handle, void** partnerHandle);
FSA_NODISCARD FSA_STATUS FsaOpenAdapterW(const wchar_t* name, const wchar_t* domain, unsigned apiRevision, FSA_ACCESS access,
                           void** handle, void** partnerHandle);
FSA_NODISCARD FSA_STATUS FsaOpenAdapter2A(const char* name, const char* domain, unsigned apiRevision, FSA_ACCESS access,
                            unsigned connection, FSA_PASSWORD_CALLBACK_A passwordCallback, void* callbackData,
                            void** handle, void** partnerHandle);
FSA_NODISCARD FSA_STATUS FsaOpenAdapter2W(const wchar_t* name, const wchar_t* domain, unsigned apiRevision, FSA_ACCESS access,
                            unsigned connection, FSA_PASSWORD_CALLBACK_W passwordCallback, void* callbackData,
                            void** handle, void** partnerHandle);
// 1, 8 (not a name) or 233 (over 829 characters). Each part is copied
// upper-cased and terminated, at most its maximum characters.
FSA_NODISCARD FSA_STATUS FsaParseAdapterName(const wchar_t* name, wchar_t* adapter, unsigned adapterMax, wchar_t* host,
                               unsigned hostMax, wchar_t* domain, unsigned domainMax);
FSA_NODISCARD FSA_STATUS FsaCloseAdapter(void* handle);

// The general information of an open adapter, or the default record for a
// handle that names none.
void FsaGetGeneralInformation(void* handle, FSA_GENERAL_INFO* info);

// The clustered-adapter table of an open adapter (row 0 is the adapter).
FSA_NODISCARD FSA_STATUS FsaGetClusteredAdapters(void* handle, unsigned* serials, unsigned bytes, unsigned* count);
FSA_NODISCARD FSA_STATUS FsaGetHandleFromSerial(void* handle, unsigned serial, void** out);
FSA_NODISCARD FSA_STATUS FsaGetIndexFromSerial(void* handle, unsigned serial, unsigned* out);
FSA_NODISCARD FSA_STATUS FsaGetHandleFromIndex(void* handle, unsigned index, void** out);
FSA_NODISCARD FSA_STATUS FsaGetSerialNumFromIndex(void* handle, unsigned index, unsigned* out);
unsigned FsaGetSerialFromDSOwner(unsigned owner);

// Process-wide switches.
void FsaSetClusterForAll();
void FsaSetServiceApi();
int FsaIsRunningAsServer();
void FsaInitCreateThread(int notThreadOwner);

// Server functions.
typedef void (*FSA_SERVER_CALLBACK)(void* handle);
FSA_NODISCARD FSA_STATUS FsaSetServiceContext(void* handle, uint32_t data, uint32_t revisionWord1, uint32_t revisionWord2,
                                void* registration, FSA_SERVER_CALLBACK callback);
FSA_NODISCARD FSA_STATUS UtilTimeStampAdapter(void* handle);
FSA_NODISCARD FSA_STATUS UtilGetServerRegHandle(void* handle, void** out);
// Closes the first server context not pinged for 180 s before now and
// returns its registration; (void*)-1 when none is stale.
void* UtilCheckClientPings(uint32_t now);

// Copies length bytes of adapter memory from address into the file at path.
FSA_NODISCARD FSA_STATUS FsaReadAdapterMemory(void* handle, unsigned address, unsigned length, int overwrite, const char* path);

// Performance-monitor switches of a host: 514 on this platform.
FSA_NODISCARD FSA_STATUS FsaUtilSetAdapPerfMonEnabledA(const char* host, const char* domain, int value);
FSA_NODISCARD FSA_STATUS FsaUtilSetAdapPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int value);
FSA_NODISCARD FSA_STATUS FsaUtilIsAdapPerfMonEnabledA(const char* host, const char* domain, int* value);
FSA_NODISCARD FSA_STATUS FsaUtilIsAdapPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int* value);
FSA_NODISCARD FSA_STATUS FsaUtilSetFSPerfMonEnabledA(const char* host, const char* domain, int value);
FSA_NODISCARD FSA_STATUS FsaUtilSetFSPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int value);
FSA_NODISCARD FSA_STATUS FsaUtilIsFSPerfMonEnabledA(const char* host, const char* domain, int* value);
FSA_NODISCARD FSA_STATUS FsaUtilIsFSPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int* value);

// Pause and resume of the adapter's I/O: seconds 1 to 150 pause (the
// adapter resumes by itself after that time), 0 resumes.
FSA_NODISCARD FSA_STATUS FsaPauseResumeIo(void* handle, unsigned seconds);
FSA_NODISCARD FSA_STATUS FsaPauseResumeIoStatus(void* handle, FSA_STATUS* state);
FSA_NODISCARD FSA_STATUS FsaPauseResumeIoStatusEx(void* handle, unsigned index, FSA_STATUS* state);
FSA_NODISCARD FSA_STATUS FsaResetScsiBus(void* handle, unsigned bus);
FSA_NODISCARD FSA_STATUS FsaResetScsiBusEx(void* handle, unsigned index, unsigned bus);

// Boot parameters: op 0 set, 1 get, 2 and 3 not implemented (66), 4 clear
// all; 5 and above 92.
enum : unsigned {
    FSA_PARAM_SET = 0,
    FSA_PARAM_GET = 1,
    FSA_PARAM_CLEAR_ALL = 4,
};
FSA_NODISCARD FSA_STATUS FsaAdapterParameters(void* handle, unsigned op, const char* name, unsigned* value);
// op 1 sets the serial number, 2 resets it; the record as the adapter left
// it comes back in the two words.
FSA_NODISCARD FSA_STATUS FsaControllerSerialNumber(void* handle, int op, unsigned* first, unsigned* second);
FSA_NODISCARD FSA_STATUS FsaSetPanicOnTakeABreak(void* handle, int mode);
struct tag_FSA_CONTAINER;
FSA_NODISCARD FSA_STATUS FsaExposeNewPhysicalSpace(void* handle, tag_FSA_CONTAINER* container);
FSA_NODISCARD FSA_STATUS FsaSetUiThreadCallBack(void* handle, uint32_t a, uint32_t b, uint32_t c);

// Host operating-system types.
int FsaGetOSType();
FSA_NODISCARD FSA_STATUS FsaValidHostOs();
int FsaIsUnixOS(int type);
int FsaIsNTOS(int type);

// Events: the general callback and the event thread of an open adapter.
FSA_NODISCARD FSA_STATUS FsaRegisterGeneralCallback(void* handle, unsigned mask, FSA_GENERAL_CALLBACK callback, uint32_t userData);
FSA_NODISCARD FSA_STATUS FsaAIFThreadProcessing(void* handle);
FSA_NODISCARD FSA_STATUS FsaAIFStopThreadProcessing(void* handle);
// One event without waiting, from the handle's own poll channel: 1 with the
// 328-byte record (event bit, a word 0, the details; a job-progress report
// gives bit 0x8000 and the task information); 5 when length is below 328
// (nothing is taken); 336 when nothing is waiting.
FSA_NODISCARD FSA_STATUS FsaPollForEvent(void* handle, unsigned length, void* record);
enum : unsigned { FSA_POLLED_EVENT_SIZE = 328, FSA_EVENT_TASK_PROGRESS = 0x8000 };
// What the adapter's events went through since the last call, without a
// request to the driver: *lostEvents the events the driver dropped from the
// handle's receive channels before they were fetched (its queues are full),
// *failed 1 when the connection to the driver failed for good (the driver
// went away or was reloaded, or a request was never answered): no event
// arrives and every request fails until the adapter is opened again. 1, 9
// for an unknown handle, 7 for a null argument.
FSA_NODISCARD FSA_STATUS FsaTakeEventChannelState(void* handle, unsigned* lostEvents, int* failed);
// Since when the handle's oldest request still waits for the adapter's
// reply (the monotonic clock in microseconds, faux_MonotonicUs), 0 when
// none waits; event fetches are not counted. No request to the driver. 1,
// 9 for an unknown handle, 7 for a null argument.
FSA_NODISCARD FSA_STATUS FsaReplyWaitSince(void* handle, long long* sinceUs);
// Ends the wait of the handle's request sent at sinceUs (as
// FsaReplyWaitSince told it) as if its reply time-out had run out: the
// request fails as one the adapter never answered, and so does the
// connection, until the adapter is opened again. *ended 0 when that wait
// was no longer under way. 1, 9 for an unknown handle, 7 for a null
// argument.
FSA_NODISCARD FSA_STATUS FsaEndReplyWait(void* handle, long long sinceUs, int* ended);
// Sends an event to every client of the adapter.
FSA_NODISCARD FSA_STATUS FsaSendAifEvent(void* handle, unsigned eventBit, const FSA_EVENT_DETAILS* details);
// Tells every client that a container's file system changed (event 0x80).
FSA_NODISCARD FSA_STATUS FtaNotifyAppFilesysChanged(void* handle, unsigned containerId);
FSA_NODISCARD FSA_STATUS FtaNotifyFormatComplete(void* handle, char driveLetter);
// Stops the event thread's fetching on the handle (its channel closes).
FSA_NODISCARD FSA_STATUS AIF_StopServerThreadProcessing(void* handle);

#endif
