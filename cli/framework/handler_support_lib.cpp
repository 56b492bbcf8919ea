// The default library table: opening, closing, general information, the
// clustered-adapter table, the container and partition queries and the task
// calls (progress callback, waits, lists, details) call the library.
#include "framework/handler_support_lib.h"

#include <cstdint>
#include <cstring>

#include "fsa_api.h"
#include "fsa_container.h"
#include "fsa_easy.h"
#include "fsa_open.h"
#include "fsa_tasks.h"
#include "framework/handler_support.h"
#include "fsa/container/walk.h"

namespace {

// H and U turn an adapter handle number into the library's pointer handle and back, as VcHandle
// and VcHandleNumber do; every entry below passes handles through them.
void* H(unsigned handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }
unsigned U(void* handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }

// The interface build the command line was written for.
const unsigned kInterfaceBuild = 5263;

// Opens through the library's local open: the connection kind of the
// command line (NetWare or not) means nothing on this platform.
FSA_NODISCARD FSA_STATUS LibOpen(const char* name, const char* domain, FSA_ACCESS access, unsigned, void*, unsigned* handle,
                   unsigned* partnerHandle) {
    // Both handles start null, so a failed open reports 0 for each. Only status 1 or 418 counts as
    // opened, and the connection kind and login context arguments are not used.
    void* h = nullptr;
    void* partner = nullptr;
    FSA_STATUS status = FsaOpenAdapterA(name, domain, kInterfaceBuild, access, &h, &partner);
    *handle = (status == 1 || status == 418) ? U(h) : 0;
    *partnerHandle = (status == 1 || status == 418) ? U(partner) : 0;
    return status;
}

FSA_NODISCARD FSA_STATUS LibClose(unsigned handle) { return FsaCloseAdapter(H(handle)); }

// The reading is copied field by field into a record first reset to VC_ADAPTER_FACTS defaults;
// featureWord comes from FeatureFlags and clusterPartner from ClusterFlag.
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

// The serial array is handed to the library with its size in bytes; *count stays 0 unless the call
// returned 1, so a caller can loop over *count without checking the status first.
FSA_NODISCARD FSA_STATUS LibClustered(unsigned handle, unsigned* count, uint32_t* serials, unsigned bytes) {
    unsigned n = 0;
    FSA_STATUS status = FsaGetClusteredAdapters(H(handle), reinterpret_cast<unsigned*>(serials), bytes, &n);
    *count = status == 1 ? n : 0;
    return status;
}

// The command line's progress callback: one status line per report, on the
// library's event thread.
void TestCallback(FSA_STATUS status, const FSA_TASK_INFO* info, void* cli) {
    // A report without task information or without a session is dropped. The container id is cast
    // to a signed value, so the library's 0xFFFFFFFF becomes the report's -1, meaning no
    // container.
    if (info == nullptr || cli == nullptr) return;
    VC_TASK_PROGRESS report;
    report.taskId = info->descriptor.taskId;
    report.function = info->descriptor.function;
    report.container = static_cast<int32_t>(info->descriptor.container.id);
    report.state = info->state;
    report.progress = info->progress;
    VcShowTaskProgress(status, report, static_cast<CVornCmdCLI*>(cli));
}

// TestCallback is registered with the session pointer as its context, which the library hands back
// as the callback's last argument on every report.
FSA_NODISCARD FSA_STATUS LibRegisterProgress(unsigned handle, void* cli) { return FsaGetTaskProgress(H(handle), 0, 0, TestCallback, cli); }
void LibSetClusterForAll() { FsaSetClusterForAll(); }
FSA_NODISCARD FSA_STATUS LibUnload() { return FsaUnloadAPI(); }

// *serial is written whatever the status, 0 when the library left its output untouched; the caller
// must check the status before using it.
FSA_NODISCARD FSA_STATUS LibSerialFromIndex(unsigned handle, unsigned index, uint32_t* serial) {
    unsigned out = 0;
    FSA_STATUS status = FsaGetSerialNumFromIndex(H(handle), index, &out);
    *serial = out;
    return status;
}

FSA_NODISCARD FSA_STATUS LibHandleFromIndex(unsigned handle, unsigned index, unsigned* out) {
    void* h = nullptr;
    FSA_STATUS status = FsaGetHandleFromIndex(H(handle), index, &h);
    *out = U(h);
    return status;
}

FSA_NODISCARD FSA_STATUS LibHandleFromSerial(unsigned handle, uint32_t serial, unsigned* out) {
    void* h = nullptr;
    FSA_STATUS status = FsaGetHandleFromSerial(H(handle), serial, &h);
    *out = U(h);
    return status;
}

// facts is reset first, so a failed query leaves present 0 and an empty hostDevice. The zeroed
// buffer, sized FSA_CONTAINER_INFO_BUFFER rather than the bare struct, is passed with its size.
FSA_NODISCARD FSA_STATUS LibContainerInfo(unsigned handle, const VC_CONTAINER_ID* id, VC_CONTAINER_FACTS* facts) {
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
    // SpecialFile need not end in NUL, so its length is bounded by the field, then cut to 63 bytes
    // to keep room for the terminator in hostDevice: an 80-byte name keeps its first 63 bytes.
    size_t n = strnlen(info->SpecialFile, sizeof info->SpecialFile);
    if (n >= sizeof facts->hostDevice) n = sizeof facts->hostDevice - 1;
    std::memcpy(facts->hostDevice, info->SpecialFile, n);
    facts->hostDevice[n] = '\0';
    return status;
}

// The walk hands back the record it returned last as the key of the next
// step; the library recognises it by its bytes.
FSA_PARTITION g_lastPartition;
// Stays false until the first successful step, so the first lookup always uses a key built from
// the caller's fields alone.
bool g_haveLastPartition = false;

// The key is built from the caller's device, start and size, zero elsewhere. When those match the
// record returned last, the stored record is sent whole instead, so the library gets back the
// exact bytes it produced, including fields VC_PARTITION does not carry.
FSA_NODISCARD FSA_STATUS LibNextPartition(unsigned handle, VC_PARTITION* inout) {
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
    // Only a successful step replaces the stored record; a failure such as 13 at the end leaves
    // the previous one as the match for a retry.
    g_lastPartition = info.Partition;
    g_haveLastPartition = true;
    inout->device.bus = info.Partition.device.scsi.bus;
    inout->device.id = info.Partition.device.scsi.target;
    inout->device.lun = info.Partition.device.scsi.lun;
    inout->start = info.Partition.start;
    inout->size = info.Partition.size;
    inout->kind = info.State;
    // Reserved to an owner other than this adapter: the partner, or a node
    // outside the pair (its serial not the partner's).
    const bool reserved = info.State == 6 && info.Container.id == 0xFFFFFFFFu && info.Container.serial != 0;
    // The partner's id is read only for reserved space; if that read fails its status is returned,
    // with inout already moved to the new partition.
    uint64_t partnerId = 0;
    if (reserved) {
        const FSA_STATUS cluster = FsaGetClusterInfo(H(handle), nullptr, nullptr, &partnerId, nullptr, nullptr, nullptr);
        if (cluster != 1) return cluster;
    }
    // Reserved space belongs to the partner when the low 32 bits of the partner id equal the
    // owner's serial, otherwise to a node outside the pair. State 6, container 0xFFFFFFFF and
    // serial 0 gives unowned, with partners and outside both false.
    inout->partners = reserved && static_cast<uint32_t>(partnerId) == info.Container.serial;
    inout->outside = reserved && !inout->partners;
    inout->unowned = info.State == 6 && info.Container.id == 0xFFFFFFFFu && info.Container.serial == 0;
    return status;
}

tag_FSA_CONTAINER ContainerOf(const VC_CONTAINER_ID* id) { return tag_FSA_CONTAINER{id->number, id->uid, id->serial}; }

// The record is zeroed before bus, target and lun are set, each cut to 8 bits, so a bus of 256
// becomes 0.
FSA_STORAGE_DEVICE DeviceOf(const VC_DEVICE* d) {
    FSA_STORAGE_DEVICE device;
    std::memset(&device, 0, sizeof device);
    device.scsi.bus = static_cast<uint8_t>(d->bus);
    device.scsi.target = static_cast<uint8_t>(d->id);
    device.scsi.lun = static_cast<uint8_t>(d->lun);
    return device;
}

// A null container or device is passed on as null; the local copies are only filled and pointed to
// when the caller gave one.
FSA_NODISCARD FSA_STATUS LibWaitForTask(unsigned handle, uint32_t taskId, const VC_CONTAINER_ID* container, const VC_DEVICE* device) {
    tag_FSA_CONTAINER c;
    FSA_STORAGE_DEVICE d;
    if (container != nullptr) c = ContainerOf(container);
    if (device != nullptr) d = DeviceOf(device);
    return FsaWaitForTaskComplete(H(handle), taskId, container != nullptr ? &c : nullptr, device != nullptr ? &d : nullptr);
}

// room is capped at 32, the size of the local list, and the library is given that room in bytes.
// Status 5 is kept like 1 as a list that was read.
FSA_NODISCARD FSA_STATUS LibTaskList(unsigned handle, const VC_CONTAINER_ID* container, const VC_DEVICE* device, VC_TASK* tasks,
                       unsigned room, unsigned* count) {
    tag_FSA_CONTAINER c;
    FSA_STORAGE_DEVICE d;
    if (container != nullptr) c = ContainerOf(container);
    if (device != nullptr) d = DeviceOf(device);
    FSA_TASK_DESCRIPTOR list[32];
    if (room > 32) room = 32;
    unsigned n = 0;
    FSA_STATUS status = FsaGetTaskList(H(handle), device != nullptr ? &d : nullptr, container != nullptr ? &c : nullptr,
                                       list, &n, room * sizeof(FSA_TASK_DESCRIPTOR));
    *count = (status == 1 || status == 5) ? n : 0;
    const unsigned copy = n < room ? n : room;
    for (unsigned i = 0; (status == 1 || status == 5) && i < copy; ++i) {
        tasks[i].id = list[i].taskId;
        tasks[i].function = list[i].function;
        tasks[i].state = 0;
        tasks[i].serial = list[i].serial;
    }
    return status;
}

// *task is written only on success; every field, including container and progress, comes from the
// task's details.
FSA_NODISCARD FSA_STATUS LibTaskDetails(unsigned handle, uint32_t taskId, VC_TASK* task) {
    FSA_TASK_INFO info;
    FSA_STATUS status = FsaGetTaskDetails(H(handle), taskId, &info);
    if (status != 1) return status;
    task->id = info.descriptor.taskId;
    task->function = info.descriptor.function;
    task->state = info.state;
    task->serial = info.descriptor.serial;
    task->container = info.descriptor.container.id;
    task->progress = info.progress;
    task->specific1 = info.specific1;
    task->specific2 = info.specific2;
    return status;
}

FSA_NODISCARD FSA_STATUS LibTaskControl(unsigned handle, uint32_t serial, uint32_t taskId, unsigned operation) {
    // The operation number is cast straight to the library's enumeration: 0 suspend, 1 resume, 2
    // stop as the table's contract states.
    return FsaTaskEx(H(handle), serial, taskId, static_cast<FSA_TASK_OPERATION>(operation));
}

FSA_NODISCARD FSA_STATUS LibGeneration(unsigned handle, uint32_t* generation) {
    // The record is zero-initialised, so a failed read reports generation 0 together with the
    // failure status.
    tag_FSA_GENERATION g{};
    const FSA_STATUS status = FsaGetCurrentGeneration(H(handle), &g);
    *generation = g.generation;
    return status;
}

FSA_NODISCARD FSA_STATUS LibWalkMark(unsigned handle, CtWalkMark* mark) { return CT_WalkBeginOn(H(handle), mark); }

// A walk's check through the library's entry point `check`.
FSA_NODISCARD FSA_STATUS WalkCheck(FSA_STATUS (*check)(void*, const CtWalkMark&, bool*), unsigned handle,
                                   const CtWalkMark& mark, int* moved) {
    // met starts false, and *moved gets 1 only when the library's check sets it.
    bool met = false;
    const FSA_STATUS status = check(H(handle), mark, &met);
    *moved = met ? 1 : 0;
    return status;
}

FSA_NODISCARD FSA_STATUS LibWalkMetChange(unsigned handle, const CtWalkMark& mark, int* moved) {
    return WalkCheck(CT_WalkMetChangeOn, handle, mark, moved);
}

FSA_NODISCARD FSA_STATUS LibWalkMetEvent(unsigned handle, const CtWalkMark& mark, int* moved) {
    return WalkCheck(CT_WalkMetEventOn, handle, mark, moved);
}

// Positional initialisation: the twenty entries must stay in the member order of VC_LIBRARY, open
// first and walkMetEvent last.
const VC_LIBRARY kDefault = {
    LibOpen,           LibClose,           LibGeneralInfo,      LibClustered,     LibRegisterProgress,
    LibSetClusterForAll, LibUnload,        LibSerialFromIndex,  LibHandleFromIndex, LibHandleFromSerial,
    LibContainerInfo,  LibNextPartition,   LibWaitForTask,      LibTaskList,      LibTaskDetails,
    LibTaskControl,    LibGeneration,      LibWalkMark,         LibWalkMetChange, LibWalkMetEvent,
};

// Points to the default table until VcSetLibrary installs another; every handler support call goes
// through it.
const VC_LIBRARY* g_library = &kDefault;

}  // namespace

const VC_LIBRARY& VcLibrary() { return *g_library; }

// The table is stored by pointer, not copied, so an installed table must outlive its use; null
// brings back the default.
void VcSetLibrary(const VC_LIBRARY* library) { g_library = library ? library : &kDefault; }
