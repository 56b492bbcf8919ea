// The default library table: opening, closing, general information, the
// clustered-adapter table and the container and partition queries call the
// library. The task calls are not in this build of the library yet: they answer
// VC_STS_NOT_AVAILABLE, so the commands report them as command errors, and
// each becomes the library call as the library gains it.
#include "framework/handler_support_lib.h"

#include <cstdint>
#include <cstring>

#include "fsa_api.h"
#include "fsa_container.h"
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

FSA_STATUS LibContainerInfo(unsigned handle, const VC_CONTAINER_ID* id, VC_CONTAINER_FACTS* facts) {
    *facts = VC_CONTAINER_FACTS();
    // The whole record with room for every member, aligned for its words.
    alignas(8) unsigned char buffer[FSA_CONTAINER_INFO_BUFFER];
    std::memset(buffer, 0, sizeof buffer);
    FSA_CONTAINER_INFO* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer);
    tag_FSA_CONTAINER container{id->number, id->uid, id->serial};
    FSA_STATUS status = FsaGetContainerInfo(H(handle), 0, &container, info, sizeof buffer);
    if (status != 1) return status;
    facts->id.number = info->Container.id;
    facts->id.uid = info->Container.uid;
    facts->id.serial = info->Container.serial;
    facts->present = 1;
    size_t n = strnlen(info->SpecialFile, sizeof info->SpecialFile);
    if (n >= sizeof facts->hostDevice) n = sizeof facts->hostDevice - 1;
    std::memcpy(facts->hostDevice, info->SpecialFile, n);
    facts->hostDevice[n] = '\0';
    return status;
}

// The walk hands back the record it returned last as the key of the next
// step; the library recognises it by its bytes.
FSA_PARTITION g_lastPartition;
bool g_haveLastPartition = false;

FSA_STATUS LibNextPartition(unsigned handle, VC_PARTITION* inout) {
    FSA_PARTITION key;
    std::memset(&key, 0, sizeof key);
    key.device.scsi.bus = static_cast<uint8_t>(inout->device.bus);
    key.device.scsi.target = static_cast<uint8_t>(inout->device.id);
    key.device.scsi.lun = static_cast<uint8_t>(inout->device.lun);
    key.start = inout->start;
    key.size = inout->size;
    if (g_haveLastPartition && g_lastPartition.device.scsi.bus == key.device.scsi.bus &&
        g_lastPartition.device.scsi.target == key.device.scsi.target &&
        g_lastPartition.device.scsi.lun == key.device.scsi.lun && g_lastPartition.start == key.start &&
        g_lastPartition.size == key.size)
        key = g_lastPartition;
    FSA_PARTITION_INFO info;
    FSA_STATUS status = FsaGetFsaPartitionInfo(H(handle), 1, &key, &info);
    if (status != 1) return status;
    g_lastPartition = info.Partition;
    g_haveLastPartition = true;
    inout->device.bus = info.Partition.device.scsi.bus;
    inout->device.id = info.Partition.device.scsi.target;
    inout->device.lun = info.Partition.device.scsi.lun;
    inout->start = info.Partition.start;
    inout->size = info.Partition.size;
    inout->kind = info.State;
    return status;
}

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
