// Internal entry points of features this platform lacks: remote adapters,
// the simulator, NT drive letters, partitions, dynamic disks and performance
// counters, the synchronous send. Each gives its fixed answer and reads none
// of its arguments; the argument lists after the first are those of the
// builds for other systems and are accepted as given.
#ifndef FSA_CORE_ABSENT_H
#define FSA_CORE_ABSENT_H

#include <cwchar>

#include "vyx_wire.h"
#include "fsa_adapter.h"
#include "fsa_remote.h"
#include "fsa_types.h"

// Declared without its members because every entry below takes it only by pointer, so this header
// needs none of its layout.
struct FSAAPI_CONTEXT;

// File-system update and query of a local adapter: throw 514.
FSA_NODISCARD FSA_STATUS faos_OZMUpdateFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS faos_OZMGetFileSystemData(FSAAPI_CONTEXT* context, ...);

// Remote adapter transport: throw 514.
FSA_NODISCARD FSA_STATUS NetworkInvalidateCache(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkWaitAndGetAsyncFib(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkStopPingOnAdapter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetGeneralInformation(FSAAPI_CONTEXT* context, ...);

// Remote adapter operations: 514.
FSA_NODISCARD FSA_STATUS NetworkSendReceiveFib(FSAAPI_CONTEXT* context, _FIB* fib);
// Unlike its neighbours, this keeps a full parameter list: a control code, an input buffer and
// length, an output buffer and length, and the pointer returned. fant_DeviceDriverCall below has
// the same shape.
FSA_NODISCARD FSA_STATUS NetworkDeviceDriverCall(FSAAPI_CONTEXT* context, unsigned code, void* in, unsigned inLength, void* out, unsigned outLength, unsigned* returned);
// Takes no context. FsaEnumAdaptersW calls it for any host that is non-null, non-empty and does
// not start with '.', passing upper-cased copies of host and domain cut to 51 characters. It
// returns this status as the whole enumeration's answer.
FSA_NODISCARD FSA_STATUS NetworkEnumAdapters(const wchar_t* host, const wchar_t* domain, void* data, FSA_ENUM_ADAPTERS_CALLBACK callback);
FSA_NODISCARD FSA_STATUS NetworkGetContainerUsage(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkCreatePrimaryContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkCreateSecondaryContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTLinkForContainerExInternal(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkTaskEx(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkFaclCheckContainerByDriveLetter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkCancelAsyncFib(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkMorphContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkSnapshot(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTCreatePartition(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTCreateFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTRemovePartition(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTAssignDriveLetter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTRemoveDriveLetter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTRemoveDriveLetters(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTGetByContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTGetByDriveLetter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTCheckFTDiskOnContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkCreateFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkUpdateFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetSortedPartitionList(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkCloseAdapter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkOpenAdapter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetDriveLetterUsage(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetContainerInfo(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetFsaPartitionInfo(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetStorageDeviceInfo(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetFileSystemData(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetWorkstationDomain(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTFormatW(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTUpdateSnapshotW(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTExtendNativeFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkBlinkDrive(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkCluGetDriveLetterInfo(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkMirror(FSAAPI_CONTEXT* context, ...);

// Remote adapter operations, newer set: 66.
FSA_NODISCARD FSA_STATUS NetworkNvram(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkStorageDevice(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkSetSmartDeviceInfo(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkClearSmartDevice(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkInitStorageDeviceForFsa(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkSetAutomaticFailoverEx(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNvramEx(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkContainerGetCacheParams(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkEnumDiskSets(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkEnumDiskSetMembers(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkFsaDiskSet(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkFsaDiskSetRescan(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkGetDiskSetInfo(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkFailoverSpace(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkSetDiskSetParameters(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkDiskSetSetAttributes(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkRemoveFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkFailoverSpaceByUniqueCtrID(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NetworkNTCheckDynamicDiskOnContainer(FSAAPI_CONTEXT* context, ...);

// Remote service registration.
void* NetworkRegisterOpenWithService(FSAAPI_CONTEXT* context, ...);
// Returns void, unlike the status entries around it, so a caller has nothing to check after
// deregistering.
void NetworkDeregisterWithService(FSAAPI_CONTEXT* context, ...);

// Remote host side of containers: 66.
FSA_NODISCARD FSA_STATUS FsaPrepareCtrForRemovalREM(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS FsaExposeCtrToOsREM(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS FsaPrepareCtrForChangeREM(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS FsaCtrChangeCompleteREM(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS FsaCtrIsSystemBootDeviceREM(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS FsaCtrRemovalCompleteREM(FSAAPI_CONTEXT* context, ...);

// Cluster partner start-up.
FSA_NODISCARD FSA_STATUS NetworkNTPreOpenClusterPartnerUp(FSAAPI_CONTEXT* context, ...);

// Simulator.
int GetSimulatorInfo(...);
FSA_NODISCARD FSA_STATUS ConnectToSimulator(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS DisconnectFromSimulator(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS SimulatorWaitAndGetAsyncFib(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS SimulatorSendReceiveFib(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS faos_OpenChannelToAdapterForSimulator(FSAAPI_CONTEXT* context, ...);
// Also returns void, so closing the simulator channel gives its caller no answer.
void faos_CloseChannelToAdapterForSimulator(FSAAPI_CONTEXT* context, ...);

// Synchronous send: throws 66.
void faos_SendReceiveSynchFIB(FSAAPI_CONTEXT* context, _FIB* fib);

// Watchdog.
void SignalWatchDog(...);

// NT drive letters and partitions.
FSA_NODISCARD FSA_STATUS NTC_lcl_AssignDriveLetter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_RemoveDriveLetter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_RemoveDriveLetters(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_CreatePartition(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_CreateFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_RemovePartition(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_GetByContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_GetByDriveLetter(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS faos_NTLinkForContainer(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS fant_InitForRemote(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS fant_DeleteForRemote(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_FormatW(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_UpdateSnapshotW(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTC_lcl_ExtendNativeFileSystem(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS fant_GetDriveLetterUsage(FSAAPI_CONTEXT* context, ...);
// Same parameter list as NetworkDeviceDriverCall above, so either fits a caller written for that
// signature.
FSA_NODISCARD FSA_STATUS fant_DeviceDriverCall(FSAAPI_CONTEXT* context, unsigned code, void* in, unsigned inLength, void* out, unsigned outLength, unsigned* returned);
// These four answer with a plain int rather than an FSA_STATUS, so their callers read the value
// itself instead of comparing it with a status code.
int fant_GetDriveLetter(FSAAPI_CONTEXT* context, ...);
int fant_GetDiskSignature(FSAAPI_CONTEXT* context, ...);
int NTC_lcl_CheckFTDiskOnContainer(FSAAPI_CONTEXT* context, ...);
int fant_GetDiskNumber(FSAAPI_CONTEXT* context, ...);

// NT dynamic disks: 0.
int NTV_DoesCtrDynamicDiskHaveFs(FSAAPI_CONTEXT* context, ...);
// Like NTV_DoesCtrDynamicDiskHaveFs above, every entry in this group returns a plain int rather
// than a status.
int NTV_DoesDynamicDiskHaveFs(FSAAPI_CONTEXT* context, ...);
int NTV_DoesCtrDynamicDiskSpanCtrs(FSAAPI_CONTEXT* context, ...);
int NTV_DoesDynamicDiskSpanCtrs(FSAAPI_CONTEXT* context, ...);
int NTV_IsDynamicDiskContainer(FSAAPI_CONTEXT* context, ...);
int NTV_IsDynamicDisk(FSAAPI_CONTEXT* context, ...);
int NTV_GetDynamicDiskPartitionCountCtr(FSAAPI_CONTEXT* context, ...);
int GetDynamicDiskDL(FSAAPI_CONTEXT* context, ...);

// NT benchmark state: 514.
FSA_NODISCARD FSA_STATUS NTV_lcl_GetBenchmarkState(FSAAPI_CONTEXT* context, ...);
FSA_NODISCARD FSA_STATUS NTV_lcl_SetBenchmarkState(FSAAPI_CONTEXT* context, ...);

// NT performance monitor: throw 514.
FSA_NODISCARD FSA_STATUS faos_UtilSetAdapPerfMonEnabled(...);
// Like faos_UtilSetAdapPerfMonEnabled above, these have no named parameter at all, not even a
// context, so any argument list compiles at a call site.
FSA_NODISCARD FSA_STATUS faos_UtilIsAdapPerfMonEnabled(...);
FSA_NODISCARD FSA_STATUS faos_UtilSetFSPerfMonEnabled(...);
FSA_NODISCARD FSA_STATUS faos_UtilIsFSPerfMonEnabled(...);

// Reconnection of remote opens: nothing to reconnect here.
class FSA_RECONNECTOR {
public:
    // Default constructor, the only one declared.
    FSA_RECONNECTOR();
    // Answers with a plain int, not an FSA_STATUS.
    int Reconnect();
    // Static with one untyped pointer argument, so it can be called without an FSA_RECONNECTOR
    // object in hand.
    static int ReconnectorThread(void* argument);

private:
    // The only data member: five unsigned words that set the object's size, and nothing in this
    // header reads or writes them.
    unsigned words_[5];
};

#endif
