// The default library table: opening, closing, general information and the
// clustered-adapter table call the library. The container, partition and
// task queries are not in this build of the library yet: they answer
// VC_STS_NOT_AVAILABLE, so the commands report them as command errors, and
// each becomes the library call as the library gains it.
#include "framework/handler_support_lib.h"

#include <cstdint>

#include "fsa_api.h"
#include "fsa_open.h"

namespace {

void* H(unsigned handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }
unsigned U(void* handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }

// The interface build the command line was written for.
const unsigned kInterfaceBuild = 5263;

// Opens through the library's local open: the connection kind of the
// command line (NetWare or not) means nothing on this platform.
FSA_STATUS LibOpen(const char* name, const char* domain, FSA_ACCESS access, unsigned, void*, unsigned* handle,
                   unsigned* partnerHandle) {
    void* h = nullptr;
    void* partner = nullptr;
    FSA_STATUS status = FsaOpenAdapterA(name, domain, kInterfaceBuild, access, &h, &partner);
    *handle = (status == 1 || status == 418) ? U(h) : 0;
    *partnerHandle = (status == 1 || status == 418) ? U(partner) : 0;
    return status;
}

FSA_STATUS LibClose(unsigned handle) { return FsaCloseAdapter(H(handle)); }

void LibGeneralInfo(unsigned handle, VC_ADAPTER_FACTS* facts) {
    FSA_GENERAL_INFO info;
    FsaGetGeneralInformation(H(handle), &info);
    *facts = VC_ADAPTER_FACTS();
    facts->apiBuild = info.ApiRevision.buildNumber;
    facts->osType = info.OsType;
    facts->osType2 = info.OsType2;
    facts->oemFlavour = info.OemFlavour;
    facts->featureWord = info.FeatureFlags;
    facts->batteryWord = info.BatteryWord;
    facts->maintenanceMode = info.MaintenanceMode;
    facts->dirtyFileSystems = info.DirtyFileSystem;
    facts->clusterMode = info.ClusterMode;
    facts->clusterPartner = info.ClusterFlag;
}

FSA_STATUS LibClustered(unsigned handle, unsigned* count, uint32_t* serials, unsigned bytes) {
    unsigned n = 0;
    FSA_STATUS status = FsaGetClusteredAdapters(H(handle), reinterpret_cast<unsigned*>(serials), bytes, &n);
    *count = status == 1 ? n : 0;
    return status;
}

FSA_STATUS LibRegisterProgress(unsigned, void*) { return VC_STS_NOT_AVAILABLE; }
void LibSetClusterForAll() { FsaSetClusterForAll(); }
FSA_STATUS LibUnload() { return FsaUnloadAPI(); }

FSA_STATUS LibSerialFromIndex(unsigned handle, unsigned index, uint32_t* serial) {
    unsigned out = 0;
    FSA_STATUS status = FsaGetSerialNumFromIndex(H(handle), index, &out);
    *serial = out;
    return status;
}

FSA_STATUS LibHandleFromIndex(unsigned handle, unsigned index, unsigned* out) {
    void* h = nullptr;
    FSA_STATUS status = FsaGetHandleFromIndex(H(handle), index, &h);
    *out = U(h);
    return status;
}

FSA_STATUS LibHandleFromSerial(unsigned handle, uint32_t serial, unsigned* out) {
    void* h = nullptr;
    FSA_STATUS status = FsaGetHandleFromSerial(H(handle), serial, &h);
    *out = U(h);
    return status;
}

FSA_STATUS LibContainerInfo(unsigned, const VC_CONTAINER_ID*, VC_CONTAINER_FACTS* facts) {
    *facts = VC_CONTAINER_FACTS();
    return VC_STS_NOT_AVAILABLE;
}

FSA_STATUS LibNextPartition(unsigned, VC_PARTITION*) { return VC_STS_NOT_AVAILABLE; }

FSA_STATUS LibWaitForTask(unsigned, uint32_t, const VC_CONTAINER_ID*, const VC_DEVICE*) {
    return VC_STS_NOT_AVAILABLE;
}

FSA_STATUS LibTaskList(unsigned, const VC_CONTAINER_ID*, const VC_DEVICE*, VC_TASK*, unsigned,
                       unsigned* count) {
    *count = 0;
    return VC_STS_NOT_AVAILABLE;
}

FSA_STATUS LibTaskDetails(unsigned, uint32_t, VC_TASK*) { return VC_STS_NOT_AVAILABLE; }

const VC_LIBRARY kDefault = {
    LibOpen,           LibClose,           LibGeneralInfo,      LibClustered,     LibRegisterProgress,
    LibSetClusterForAll, LibUnload,        LibSerialFromIndex,  LibHandleFromIndex, LibHandleFromSerial,
    LibContainerInfo,  LibNextPartition,   LibWaitForTask,      LibTaskList,      LibTaskDetails,
};

const VC_LIBRARY* g_library = &kDefault;

}  // namespace

const VC_LIBRARY& VcLibrary() { return *g_library; }

void VcSetLibrary(const VC_LIBRARY* library) { g_library = library ? library : &kDefault; }
