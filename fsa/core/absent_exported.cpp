// Exported entry points of features this platform lacks.
#include "fsa_remote.h"

#include "fsa/core/fib.h"

namespace {
// Shared answer of every entry here that reports a feature as unavailable on this OS. The Facl
// entries, FsaEnableContainerByDiskSet and the cluster-partner entry at the end answer
// differently.
constexpr FSA_STATUS kAbsent = FSA_STS_NOT_AVAILABLE_ON_OS;
}

// Parameters are left unnamed because none is read. Each A and W pair differs only in narrow or
// wide text, and both return kAbsent, so a caller gets the same status whichever it uses.
FSA_STATUS FsaEnumHostsA(const char*, FSA_HOST_CALLBACK_A, void*, int) { return kAbsent; }
FSA_STATUS FsaEnumHostsW(const wchar_t*, FSA_HOST_CALLBACK_W, void*, int) { return kAbsent; }
FSA_STATUS FsaGetRemoteUsersA(const char*, const char*, void*, FSA_USERS_CALLBACK) { return kAbsent; }
FSA_STATUS FsaGetRemoteUsersW(const wchar_t*, const wchar_t*, void*, FSA_USERS_CALLBACK) { return kAbsent; }
FSA_STATUS FsaScanDomainForHostsA(const char*, int, int) { return kAbsent; }
FSA_STATUS FsaScanDomainForHostsW(const wchar_t*, int, int) { return kAbsent; }
FSA_STATUS FsaAddHostRecordA(const char*, unsigned, char*, unsigned, char*, unsigned) { return kAbsent; }
FSA_STATUS FsaAddHostRecordW(const wchar_t*, unsigned, wchar_t*, unsigned, wchar_t*, unsigned) { return kAbsent; }
FSA_STATUS FsaDeleteHostRecordA(const char*, const char*) { return kAbsent; }
FSA_STATUS FsaDeleteHostRecordW(const wchar_t*, const wchar_t*) { return kAbsent; }
FSA_STATUS FsaSetLockHostRecordA(const char*, const char*, int) { return kAbsent; }
FSA_STATUS FsaSetLockHostRecordW(const wchar_t*, const wchar_t*, int) { return kAbsent; }

// Mail-server settings, event messages and test mail all return kAbsent without writing their
// output buffers, so a caller's char or wchar_t buffers keep whatever they held before the call.
FSA_STATUS FsaMailSetMailServerA(const char*, const char*, const char*) { return kAbsent; }
FSA_STATUS FsaMailSetMailServerW(const wchar_t*, const wchar_t*, const wchar_t*) { return kAbsent; }
FSA_STATUS FsaMailSetEventMessageA(const char*, const char*, unsigned, unsigned, const char*, const char*, const char*) {
    return kAbsent;
}
FSA_STATUS FsaMailSetEventMessageW(const wchar_t*, const wchar_t*, unsigned, unsigned, const wchar_t*, const wchar_t*,
                                   const wchar_t*) {
    return kAbsent;
}
FSA_STATUS FsaMailGetDefaultMessageA(const char*, const char*, unsigned, unsigned, unsigned, char*) { return kAbsent; }
FSA_STATUS FsaMailGetDefaultMessageW(const wchar_t*, const wchar_t*, unsigned, unsigned, unsigned, wchar_t*) {
    return kAbsent;
}
FSA_STATUS FsaMailClearEventA(const char*, const char*, unsigned, unsigned) { return kAbsent; }
FSA_STATUS FsaMailClearEventW(const wchar_t*, const wchar_t*, unsigned, unsigned) { return kAbsent; }
FSA_STATUS FsaMailSendTestMessageA(const char*, const char*, const char*, const char*, const char*) { return kAbsent; }
FSA_STATUS FsaMailSendTestMessageW(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*) {
    return kAbsent;
}
FSA_STATUS FsaMailGetEventInfoA(const char*, const char*, unsigned, unsigned, unsigned, unsigned, unsigned, char*, char*,
                                char*) {
    return kAbsent;
}
FSA_STATUS FsaMailGetEventInfoW(const wchar_t*, const wchar_t*, unsigned, unsigned, unsigned, unsigned, unsigned,
                                wchar_t*, wchar_t*, wchar_t*) {
    return kAbsent;
}
FSA_STATUS FsaMailGetServerNameA(const char*, const char*, unsigned, char*) { return kAbsent; }
FSA_STATUS FsaMailGetServerNameW(const wchar_t*, const wchar_t*, unsigned, wchar_t*) { return kAbsent; }

// Dump and core-file entries take a leading pointer and then an ellipsis, so any further arguments
// compile at the call site and are ignored.
FSA_STATUS FsaCreateDumpContainer(void*, ...) { return kAbsent; }
FSA_STATUS FsaForceCoreDump(void*, ...) { return kAbsent; }
FSA_STATUS FsaCreateCoreFileA(void*, ...) { return kAbsent; }
FSA_STATUS FsaCreateCoreFileW(void*, ...) { return kAbsent; }
FSA_STATUS FsaRemoveDumpContainer(void*, ...) { return kAbsent; }
FSA_STATUS FsaGetDumpInfo(void*, ...) { return kAbsent; }
FSA_STATUS FsaClearCoreDumpContainer(void*, ...) { return kAbsent; }

// Switching FIB timeouts is reported unavailable too, and the int switch is not read.
FSA_STATUS FsaSetFibTimeoutEnable(void*, int) { return kAbsent; }

// These three report FSA_STS_SUCCESS while doing nothing, so a caller that chains them into a
// larger container operation carries on past them.
FSA_STATUS FaclExposeContainers(...) { return FSA_STS_SUCCESS; }
FSA_STATUS FaclPrepareCtrForOffline(...) { return FSA_STS_SUCCESS; }
FSA_STATUS FsaEnableContainerByDiskSet(...) { return FSA_STS_SUCCESS; }
// These return FSA_STS_NOT_IMPLEMENTED rather than kAbsent, which lets a caller tell them apart
// from the OS-unavailable entries above.
FSA_STATUS FaclGetContainersByDiskSet(...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS FaclMoveDriveLetterToContainer(...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS FaclCheckAndRepairFileSystem(...) { return FSA_STS_NOT_IMPLEMENTED; }
FSA_STATUS FaclCtrOffline(...) { return FSA_STS_NOT_IMPLEMENTED; }

// Returns a literal 0 rather than a named status constant, and reads no argument.
FSA_STATUS FsaNTPreOpenClusterPartnerUpW(...) { return 0; }
