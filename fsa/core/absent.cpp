/*
 * Gives fixed answers for the remote-adapter, remote-host, simulator, NT drive-letter and
 * partition, dynamic-disk, benchmark, performance-monitor, watchdog and reconnector entry points,
 * so callers link against them and get a definite outcome while no request is sent anywhere. None
 * of the functions reads its arguments: most take a C variadic list, so one definition accepts
 * whatever argument list a caller passes. Some raise their status through FsaThrowStatus, others
 * return it, and a few return a plain 0, -1, 1 or null, so how a caller sees the result depends on
 * which form the stub uses. They share no state, and the order of calls does not matter.
 */
#include "fsa/core/absent.h"

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/status.h"

// File-system update and query of a local adapter: throw 514.
FSA_STATUS faos_OZMUpdateFileSystem(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
// Like the update above, the query leaves only by the throw, so its declared FSA_STATUS result is
// never produced and a caller sees the failure only where the thrown status is caught.
FSA_STATUS faos_OZMGetFileSystemData(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }

// Remote adapter transport: throw 514.
FSA_STATUS NetworkInvalidateCache(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
// A caller waiting here for an asynchronous FIB does not block: the throw ends its wait at once,
// and the ping and general-information calls below end the same way.
FSA_STATUS NetworkWaitAndGetAsyncFib(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NetworkStopPingOnAdapter(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NetworkGetGeneralInformation(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }

// Remote adapter operations: 514.
FSA_STATUS NetworkSendReceiveFib(FSAAPI_CONTEXT*, _FIB*) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// The output buffer and the unsigned count pointer are left untouched, so after this status they
// still hold whatever the caller put there.
FSA_STATUS NetworkDeviceDriverCall(FSAAPI_CONTEXT*, unsigned, void*, unsigned, void*, unsigned, unsigned*) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// The callback is never called, so a network enumeration reports no adapters, only this status.
FSA_STATUS NetworkEnumAdapters(const wchar_t*, const wchar_t*, void*, FSA_ENUM_ADAPTERS_CALLBACK) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkGetContainerUsage(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkCreatePrimaryContainer(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkCreateSecondaryContainer(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkContainer(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTLinkForContainerExInternal(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkTaskEx(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkFaclCheckContainerByDriveLetter(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkCancelAsyncFib(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkMorphContainer(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkSnapshot(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTCreatePartition(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTCreateFileSystem(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTRemovePartition(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTAssignDriveLetter(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTRemoveDriveLetter(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTRemoveDriveLetters(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTGetByContainer(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTGetByDriveLetter(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTCheckFTDiskOnContainer(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkCreateFileSystem(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkUpdateFileSystem(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// The sorted list is not filled in; any output the caller passed keeps its previous contents, as
// with every returning stub here.
FSA_STATUS NetworkGetSortedPartitionList(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkCloseAdapter(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// Opening returns the status without creating anything, so closing above has nothing to release
// and answers the same way.
FSA_STATUS NetworkOpenAdapter(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkGetDriveLetterUsage(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkGetContainerInfo(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkGetFsaPartitionInfo(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkGetStorageDeviceInfo(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkGetFileSystemData(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkGetWorkstationDomain(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTFormatW(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTUpdateSnapshotW(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkNTExtendNativeFileSystem(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkBlinkDrive(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkCluGetDriveLetterInfo(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NetworkMirror(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }

// Remote adapter operations, newer set: 66.
FSA_STATUS NetworkNvram(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
// This set answers 66 where the older set answers 514, so a caller that tests only for the 514
// status does not match these results.
FSA_STATUS NetworkStorageDevice(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkSetSmartDeviceInfo(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkClearSmartDevice(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkInitStorageDeviceForFsa(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkSetAutomaticFailoverEx(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkNvramEx(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkContainerGetCacheParams(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkEnumDiskSets(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkEnumDiskSetMembers(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkFsaDiskSet(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkFsaDiskSetRescan(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkGetDiskSetInfo(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkFailoverSpace(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkSetDiskSetParameters(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkDiskSetSetAttributes(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkRemoveFileSystem(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkFailoverSpaceByUniqueCtrID(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS NetworkNTCheckDynamicDiskOnContainer(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }

// Remote service registration.
void* NetworkRegisterOpenWithService(FSAAPI_CONTEXT*, ...) { return nullptr; }
// Deregistering takes no action, so calling it with the null the registration above returned
// changes nothing.
void NetworkDeregisterWithService(FSAAPI_CONTEXT*, ...) {  }

// Remote host side of containers: 66.
FSA_STATUS FsaPrepareCtrForRemovalREM(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS FsaExposeCtrToOsREM(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS FsaPrepareCtrForChangeREM(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS FsaCtrChangeCompleteREM(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
// The boot-device query also answers with the 66 status rather than a yes or no, like the other
// remote-host container calls.
FSA_STATUS FsaCtrIsSystemBootDeviceREM(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS FsaCtrRemovalCompleteREM(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }

// Cluster partner start-up.
FSA_STATUS NetworkNTPreOpenClusterPartnerUp(FSAAPI_CONTEXT*, ...) { return FSA_STS_SUCCESS; }

// Simulator.
int GetSimulatorInfo(...) { return 0; }
// Connecting and disconnecting throw rather than return, so a connect-then-disconnect sequence
// ends at its first call and no connection is ever recorded.
FSA_STATUS ConnectToSimulator(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS DisconnectFromSimulator(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS SimulatorWaitAndGetAsyncFib(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
// Unlike the simulator wait above, which throws, a simulator send returns its 514 status to the
// caller.
FSA_STATUS SimulatorSendReceiveFib(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// The channel open reports 66 and the close does nothing, so opening and closing in pairs leaves
// nothing behind.
FSA_STATUS faos_OpenChannelToAdapterForSimulator(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_IMPLEMENTED; }
void faos_CloseChannelToAdapterForSimulator(FSAAPI_CONTEXT*, ...) {  }

// Synchronous send: throws 66.
void faos_SendReceiveSynchFIB(FSAAPI_CONTEXT*, _FIB*) { FsaThrowStatus(FSA_STS_NOT_IMPLEMENTED); }

// Watchdog.
void SignalWatchDog(...) {  }

// NT drive letters and partitions.
FSA_STATUS NTC_lcl_AssignDriveLetter(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NTC_lcl_RemoveDriveLetter(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NTC_lcl_RemoveDriveLetters(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NTC_lcl_CreatePartition(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NTC_lcl_CreateFileSystem(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NTC_lcl_RemovePartition(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NTC_lcl_GetByContainer(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS NTC_lcl_GetByDriveLetter(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS faos_NTLinkForContainer(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS fant_InitForRemote(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS fant_DeleteForRemote(FSAAPI_CONTEXT*, ...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
// From here the NT formatting, snapshot and extension calls return 514 instead of throwing it as
// the drive-letter and partition calls above do.
FSA_STATUS NTC_lcl_FormatW(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NTC_lcl_UpdateSnapshotW(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS NTC_lcl_ExtendNativeFileSystem(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
FSA_STATUS fant_GetDriveLetterUsage(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// Same shape as the network device-driver call: nothing is written to the output buffer or the
// returned count.
FSA_STATUS fant_DeviceDriverCall(FSAAPI_CONTEXT*, unsigned, void*, unsigned, void*, unsigned, unsigned*) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// The drive letter and disk signature lookups both answer 0, and the FT-disk check below answers 0
// as well.
int fant_GetDriveLetter(FSAAPI_CONTEXT*, ...) { return 0; }
int fant_GetDiskSignature(FSAAPI_CONTEXT*, ...) { return 0; }
int NTC_lcl_CheckFTDiskOnContainer(FSAAPI_CONTEXT*, ...) { return 0; }
// The disk-number lookup answers -1, while the neighbouring lookups answer 0.
int fant_GetDiskNumber(FSAAPI_CONTEXT*, ...) { return -1; }

// NT dynamic disks: 0.
int NTV_DoesCtrDynamicDiskHaveFs(FSAAPI_CONTEXT*, ...) { return 0; }
int NTV_DoesDynamicDiskHaveFs(FSAAPI_CONTEXT*, ...) { return 0; }
int NTV_DoesCtrDynamicDiskSpanCtrs(FSAAPI_CONTEXT*, ...) { return 0; }
int NTV_DoesDynamicDiskSpanCtrs(FSAAPI_CONTEXT*, ...) { return 0; }
int NTV_IsDynamicDiskContainer(FSAAPI_CONTEXT*, ...) { return 0; }
int NTV_IsDynamicDisk(FSAAPI_CONTEXT*, ...) { return 0; }
// The partition count is 0 too, so a loop bounded by it runs no times, matching the other
// dynamic-disk queries that all answer 0.
int NTV_GetDynamicDiskPartitionCountCtr(FSAAPI_CONTEXT*, ...) { return 0; }
int GetDynamicDiskDL(FSAAPI_CONTEXT*, ...) { return 0; }

// NT benchmark state: 514.
FSA_STATUS NTV_lcl_GetBenchmarkState(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }
// Setting stores nothing, so a later get still returns 514 whatever was set.
FSA_STATUS NTV_lcl_SetBenchmarkState(FSAAPI_CONTEXT*, ...) { return FSA_STS_NOT_AVAILABLE_ON_OS; }

// NT performance monitor: throw 514.
FSA_STATUS faos_UtilSetAdapPerfMonEnabled(...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
// The queries throw just as the setters do, so a caller asking whether monitoring is enabled never
// receives an answer value.
FSA_STATUS faos_UtilIsAdapPerfMonEnabled(...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS faos_UtilSetFSPerfMonEnabled(...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }
FSA_STATUS faos_UtilIsFSPerfMonEnabled(...) { FsaThrowStatus(FSA_STS_NOT_AVAILABLE_ON_OS); }

// Reconnector.
FSA_RECONNECTOR::FSA_RECONNECTOR() : words_{0, 0, 0, 0, 0} {}
// Reconnect returns 1 at once without reading or changing the five zeroed words the constructor
// set.
int FSA_RECONNECTOR::Reconnect() { return 1; }
// The void* argument is ignored and 1 is returned immediately, so a thread whose body is this
// function ends as soon as it starts.
int FSA_RECONNECTOR::ReconnectorThread(void*) { return 1; }
