// The default library table. Entry points that this build of the library
// does not offer yet answer VC_STS_NOT_AVAILABLE, so the commands report
// them as command errors; each is replaced by the library call as the
// library gains it.
#include "framework/handler_support_lib.h"

#include "fsa_api.h"

namespace {

FSA_STATUS LibOpen(const char*, const char*, FSA_ACCESS, unsigned, void*, unsigned* handle,
                   unsigned* partnerHandle) {
    *handle = 0;
    *partnerHandle = 0;
    return VC_STS_NOT_AVAILABLE;
}

FSA_STATUS LibClose(unsigned handle) { return handle == 0 ? 9 : VC_STS_NOT_AVAILABLE; }

// The library's own general information: its build, this host's OS type,
// the generic flavour.
void LibGeneralInfo(unsigned, VC_ADAPTER_FACTS* facts) { *facts = VC_ADAPTER_FACTS(); }

FSA_STATUS LibClustered(unsigned handle, unsigned* count, uint32_t*, unsigned) {
    *count = 0;
    return handle == 0 ? 9 : VC_STS_NOT_AVAILABLE;
}

FSA_STATUS LibRegisterProgress(unsigned, void*) { return VC_STS_NOT_AVAILABLE; }
void LibSetClusterForAll() {}
FSA_STATUS LibUnload() { return FsaUnloadAPI(); }

FSA_STATUS LibSerialFromIndex(unsigned, unsigned, uint32_t* serial) {
    *serial = 0;
    return VC_STS_NOT_AVAILABLE;
}

FSA_STATUS LibHandleFromIndex(unsigned handle, unsigned index, unsigned* out) {
    // Index 0 is the open adapter itself.
    *out = index == 0 ? handle : 0;
    return index == 0 ? 1 : 3;
}

FSA_STATUS LibHandleFromSerial(unsigned, uint32_t, unsigned* out) {
    *out = 0;
    return 3;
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
