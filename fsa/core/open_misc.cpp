// The clustered-adapter table, process-wide switches, server functions, the
// general information's copy-out, the adapter-memory dump and the
// performance-monitor switches.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

#include "fsa/container/ct_ops.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/open.h"
#include "fsa/core/open_registry.h"
#include "fsa/core/revision.h"
#include "fsa/core/status.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/trace.h"
#include "fsa/unix/adapter_device.h"

namespace {

// Made by the first RegistryLock and kept for the life of the process.
void* g_registryMutex = nullptr;
// Handles in registration order. Nothing stops a handle from appearing twice.
std::vector<uint32_t> g_openHandles;

// Holds the registry mutex for one scope. If the lock cannot be taken, the constructor throws and
// the destructor never runs, so there is no release without a wait. It cannot be copied, so the
// mutex is released only once.
struct RegistryLock {
    RegistryLock() {
        if (g_registryMutex == nullptr) g_registryMutex = faos_CreateMutex(nullptr);
        // Only 1 returns: a lock not taken is thrown.
        (void)faos_WaitForAndGetMutex(g_registryMutex);
    }
    // A thrown release is swallowed so that the destructor never throws.
    ~RegistryLock() {
        try {
            // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
            (void)faos_ReleaseMutex(g_registryMutex);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

// Turns the caller's opaque pointer into the numeric handle and resolves it. Every caller here
// treats a null result as an unknown handle.
FSAAPI_CONTEXT* Lookup(void* handle) { return UtilGetContextFromHandle(FsaHandleValue(handle)); }

// Compared with std::time values, so it is in seconds. For a last ping at 1000, the open is stale
// at now 1181 (1180 < 1181) but not at now 1180.
constexpr uint32_t kPingTimeout = 180;
// Bytes per memory request. A length of 1300 is read as 512, 512 and 276.
constexpr unsigned kMemoryPiece = 512;

// Widens each byte to its unsigned value without any multibyte decoding. It stops at the
// terminator or after 51 characters. A null pointer gives an empty string, so the wide function
// always receives a string and never null.
std::wstring WidenHost(const char* s) {
    std::wstring out;
    for (size_t i = 0; s != nullptr && s[i] != '\0' && i < 51; ++i)
        out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(s[i])));
    return out;
}

// The platform's switches answer with a thrown status; it is the result.
template <class Fn>
FSA_NODISCARD FSA_STATUS PerfSwitch(Fn fn) {
    return FsaCatchStatus([&]() -> FSA_STATUS { return fn(); });
}

}  // namespace

// Appends without checking for duplicates.
void FsaRegisterOpenContext(uint32_t handle) {
    RegistryLock lock;
    g_openHandles.push_back(handle);
}

// Removes only the first matching entry. A handle that is not registered leaves the list
// unchanged.
void FsaUnregisterOpenContext(uint32_t handle) {
    RegistryLock lock;
    for (auto it = g_openHandles.begin(); it != g_openHandles.end(); ++it) {
        if (*it == handle) {
            g_openHandles.erase(it);
            return;
        }
    }
}

// Returns a copy, so callers can walk the handles and call back into the library without holding
// the registry lock.
std::vector<uint32_t> FsaOpenHandles() {
    RegistryLock lock;
    return g_openHandles;
}

// ---------------------------------------------------------------------------
// General information

void FsaGetGeneralInformation(void* handle, FSA_GENERAL_INFO* info) {
    // A null record gets nothing written.
    if (info == nullptr) return;
    // A null handle and a handle with no context both fall through to the default information.
    FSAAPI_CONTEXT* context = handle != nullptr ? Lookup(handle) : nullptr;
    if (context != nullptr) {
        *info = context->generalInfo;
        return;
    }
    // Zeroing everything also terminates AdapterTypeText, because the copy loop below writes no
    // terminator.
    std::memset(info, 0, sizeof *info);
    RevGetFullRevision(&info->ApiRevision);
    const wchar_t* text = L"No Information";
    for (size_t i = 0; text[i] != L'\0'; ++i) info->AdapterTypeText[i] = text[i];
    info->OemFlavour = faos_GetOEMWithNoContext();
    info->OsType = static_cast<uint32_t>(faos_GetOSType());
}

// ---------------------------------------------------------------------------
// Clustered-adapter table

FSA_STATUS FsaGetClusteredAdapters(void* handle, unsigned* serials, unsigned bytes, unsigned* count) {
    // Each serial takes 4 bytes. Three clustered adapters need bytes >= 12. With none clustered,
    // the call succeeds, writes no serial and sets count to 0.
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    if (serials == nullptr) return FSA_STS_NULL_ARGUMENT;
    // The checks run in order: handle, then the null array, then the size. A bad handle is
    // reported even when the array is also null.
    if (bytes < 4u * context->clusteredCount) return FSA_STS_PARAMETER_TOO_SMALL;
    for (uint32_t i = 0; i < context->clusteredCount; ++i) serials[i] = context->clustered[i].serial;
    if (count != nullptr) *count = context->clusteredCount;
    return FSA_STS_SUCCESS;
}

// Linear search. The first entry with the serial wins, and a serial that is not found sets the
// output to null.
FSA_STATUS FsaGetHandleFromSerial(void* handle, unsigned serial, void** out) {
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    if (out == nullptr) return FSA_STS_NULL_ARGUMENT;
    for (uint32_t i = 0; i < context->clusteredCount; ++i) {
        if (context->clustered[i].serial == serial) {
            *out = FsaHandlePointer(context->clustered[i].handle);
            return FSA_STS_SUCCESS;
        }
    }
    *out = nullptr;
    return FSA_STS_NO_ADAPTER;
}

// Gives the position of the first entry with the serial. A serial that is not found sets the
// output to 0, which is also a valid index, so the status must be checked.
FSA_STATUS FsaGetIndexFromSerial(void* handle, unsigned serial, unsigned* out) {
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    if (out == nullptr) return FSA_STS_NULL_ARGUMENT;
    for (uint32_t i = 0; i < context->clusteredCount; ++i) {
        if (context->clustered[i].serial == serial) {
            *out = i;
            return FSA_STS_SUCCESS;
        }
    }
    *out = 0;
    return FSA_STS_NO_ADAPTER;
}

FSA_STATUS FsaGetHandleFromIndex(void* handle, unsigned index, void** out) {
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    if (out == nullptr) return FSA_STS_NULL_ARGUMENT;
    // Any index at or past clusteredCount is out of range. This includes every index when nothing
    // is clustered.
    if (index >= context->clusteredCount) {
        *out = nullptr;
        return FSA_STS_NO_ADAPTER;
    }
    *out = FsaHandlePointer(context->clustered[index].handle);
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaGetSerialNumFromIndex(void* handle, unsigned index, unsigned* out) {
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    if (out == nullptr) return FSA_STS_NULL_ARGUMENT;
    if (index >= context->clusteredCount) {
        *out = 0;
        return FSA_STS_NO_ADAPTER;
    }
    *out = context->clustered[index].serial;
    return FSA_STS_SUCCESS;
}

unsigned FsaGetSerialFromDSOwner(unsigned owner) { return owner; }

// ---------------------------------------------------------------------------
// Switches

void FsaSetClusterForAll() { g_bClusterForAll = 1; }
void FsaSetServiceApi() { g_bRunningAsService = 1; }
int FsaIsRunningAsServer() { return g_bRunningAsService; }
// Only the value 1 sets the switch, and nothing here clears it again.
void FsaInitCreateThread(int notThreadOwner) {
    // Always 1 on this platform.
    (void)faos_GrantThreadOwnership(notThreadOwner);
    if (notThreadOwner == 1) g_bFsaNotThreadOwner = 1;
}

// ---------------------------------------------------------------------------
// Server functions

FSA_STATUS FsaSetServiceContext(void* handle, uint32_t data, uint32_t revisionWord1, uint32_t revisionWord2,
                                void* registration, FSA_SERVER_CALLBACK callback) {
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    // The server flag is what makes UtilCheckClientPings consider this open.
    context->serverFlag = 1;
    context->serverData = data;
    context->generalInfo.ServiceRevision = {revisionWord1, revisionWord2};
    // The ping clock starts now, so the timeout counts from the moment of registration.
    context->lastPingTime = static_cast<uint32_t>(std::time(nullptr));
    context->serviceRegistration = registration;
    context->serverCallback = callback;
    // A server context takes no events: its thread channel is closed (which
    // ends the event loop) rather than forgotten while a fetch waits on it.
    if (context->threadChannel != nullptr) {
        // The field is cleared before the close, so the context never refers to a channel that is
        // being closed. A failed close is swallowed and the call still succeeds.
        void* channel = context->threadChannel;
        context->threadChannel = nullptr;
        try {
            faos_CloseAIFReceiveChannel(context, channel);
        } catch (const FSA_THROWN_STATUS&) {
            // The channel is forgotten either way: a server context never fetches from it.
        }
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS UtilTimeStampAdapter(void* handle) {
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    // Refreshes the time that UtilCheckClientPings compares against. Only the time changes; the
    // server flag is left as it is.
    context->lastPingTime = static_cast<uint32_t>(std::time(nullptr));
    return FSA_STS_SUCCESS;
}

FSA_STATUS UtilGetServerRegHandle(void* handle, void** out) {
    FSAAPI_CONTEXT* context = Lookup(handle);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    *out = context->serviceRegistration;
    return FSA_STS_SUCCESS;
}

// Closes at most one stale server open per call: the first in registration order whose last ping
// is more than kPingTimeout seconds before now.
void* UtilCheckClientPings(uint32_t now) {
    uint32_t stale = 0;
    void* registration = nullptr;
    // Iterates a snapshot, so the close below does not run while the registry lock is held.
    // Handles whose context is gone, and opens that are not server opens, are skipped.
    for (uint32_t handle : FsaOpenHandles()) {
        FSAAPI_CONTEXT* context = UtilGetContextFromHandle(handle);
        if (context == nullptr || !context->serverFlag) continue;
        // The sum is widened to 64 bits, so a last ping near the top of the 32-bit range does not
        // wrap to a small number.
        if (static_cast<uint64_t>(context->lastPingTime) + kPingTimeout < now) {
            stale = handle;
            // The registration is copied out before FsaCloseAdapter runs, so the result does not
            // depend on the context after the close.
            registration = context->serviceRegistration;
            break;
        }
    }
    // The all-ones pointer tells "nothing stale" apart from a stale open whose registration is
    // null.
    if (stale == 0) return reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    // The stale open is dropped either way; its registration is what the caller wants.
    (void)FsaCloseAdapter(FsaHandlePointer(stale));
    return registration;
}

// ---------------------------------------------------------------------------
// Adapter memory

FSA_STATUS FsaReadAdapterMemory(void* handle, unsigned address, unsigned length, int overwrite, const char* path) {
    // The body runs through FsaGuardedCall with read access requested.
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* context) -> FSA_STATUS {
        // A null path is reported as a failed open.
        if (path == nullptr) return FSA_STS_FILE_OPEN_FAILED;
        // An existing file counts as existing even when it cannot be read.
        struct stat st;
        // lstat does not follow links, so even a dangling symbolic link at the path blocks the
        // dump unless overwrite is set.
        if (overwrite == 0 && lstat(path, &st) == 0) return FSA_STS_FILE_EXISTS;
        // The file is created or truncated, so a dump that fails part-way leaves only the pieces
        // written before the failure.
        std::FILE* file = faux_OpenFixedStream(path, O_WRONLY | O_CREAT | O_TRUNC, "w");
        if (file == nullptr) return FSA_STS_FILE_OPEN_FAILED;
        FSA_STATUS result = FSA_STS_SUCCESS;
        try {
            unsigned char piece[kMemoryPiece];
            // A length of 0 writes nothing and leaves an empty file with success.
            while (length >= 1) {
                const unsigned n = length < kMemoryPiece ? length : kMemoryPiece;
                result = CT_GetMemory(context, address, n, piece);
                // A failed memory read ends the loop, and its status becomes the result.
                if (result != FSA_STS_SUCCESS) break;
                if (std::fwrite(piece, 1, n, file) != n) {
                    result = FSA_STS_FILE_WRITE_FAILED;
                    break;
                }
                address += n;
                length -= n;
            }
        } catch (...) {
            (void)std::fclose(file);  // the thrown failure is the one reported
            // The file is closed first, then the thrown status continues to the guard.
            throw;
        }
        // A failed close only counts when nothing failed earlier, so the first failure is the one
        // reported.
        if (std::fclose(file) != 0 && result == FSA_STS_SUCCESS) result = FSA_STS_FILE_WRITE_FAILED;
        return result;
    });
}

// ---------------------------------------------------------------------------
// Performance-monitor switches

FSA_STATUS FsaUtilSetAdapPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int value) {
    // The W forms pass host and domain straight to the platform switch.
    return PerfSwitch([&] { return faos_UtilSetAdapPerfMonEnabled(host, domain, value); });
}
FSA_STATUS FsaUtilIsAdapPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int* value) {
    return PerfSwitch([&] { return faos_UtilIsAdapPerfMonEnabled(host, domain, value); });
}
FSA_STATUS FsaUtilSetFSPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int value) {
    return PerfSwitch([&] { return faos_UtilSetFSPerfMonEnabled(host, domain, value); });
}
FSA_STATUS FsaUtilIsFSPerfMonEnabledW(const wchar_t* host, const wchar_t* domain, int* value) {
    return PerfSwitch([&] { return faos_UtilIsFSPerfMonEnabled(host, domain, value); });
}
FSA_STATUS FsaUtilSetAdapPerfMonEnabledA(const char* host, const char* domain, int value) {
    // The A forms widen both names first, so a null host or domain reaches the W form as an empty
    // string.
    const std::wstring h = WidenHost(host), d = WidenHost(domain);
    return FsaUtilSetAdapPerfMonEnabledW(h.c_str(), d.c_str(), value);
}
FSA_STATUS FsaUtilIsAdapPerfMonEnabledA(const char* host, const char* domain, int* value) {
    const std::wstring h = WidenHost(host), d = WidenHost(domain);
    return FsaUtilIsAdapPerfMonEnabledW(h.c_str(), d.c_str(), value);
}
FSA_STATUS FsaUtilSetFSPerfMonEnabledA(const char* host, const char* domain, int value) {
    const std::wstring h = WidenHost(host), d = WidenHost(domain);
    return FsaUtilSetFSPerfMonEnabledW(h.c_str(), d.c_str(), value);
}
FSA_STATUS FsaUtilIsFSPerfMonEnabledA(const char* host, const char* domain, int* value) {
    const std::wstring h = WidenHost(host), d = WidenHost(domain);
    return FsaUtilIsFSPerfMonEnabledW(h.c_str(), d.c_str(), value);
}
