/*
 * Adapter device files and the driver requests that need no open context. Valid adapter names come
 * only from the flavour's prefix and an index of 0 to 15, and only such names become special-file
 * paths under the device directory. Enumeration scans indices upward, opening each path and
 * filling the enumeration record from one adapter-information block plus the lock files. A
 * context's blocks go through faos_SendReceiveFIB, and the driver's revision is checked and kept
 * in the context. The remaining small services answer from the C library or with fixed values.
 */
#include "fsa/unix/adapter_device.h"

#include "fsa/container/pck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <regex.h>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "fsa/core/adapter_enum.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/revision.h"
#include "fsa/core/status.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/lockfile.h"
#include "fsa/unix/trace.h"
#include "fsa/unix/vyx_root.h"

const uint32_t faux_oemtype = FSA_OEM_GENERIC;

uint32_t faos_GetOEMWithNoContext() { return faux_oemtype; }

const char* faux_OemPrefix(uint32_t oem) {
    switch (oem) {
    case FSA_OEM_GENERIC: return "vyx";
    case FSA_OEM_TOLVAR: return "ozm";
    case FSA_OEM_QUENMARK: return "qrn";
    default: return "";
    }
}

char* FsaUxGetDeviceNamePrefix(char* out) {
    std::strcpy(out, faux_OemPrefix(faos_GetOEMWithNoContext()));
    return out;
}

// Worked cases for the generic prefix: "VYX12" lowers to match, its digits give 12 and it is
// accepted; "vyx07" has a leading zero, "vyx16" is above 15 and "vyx123" has three digits, so each
// gives -1.
int faux_AdapterIndexFromName(const char* name) {
    if (name == nullptr) return -1;
    const char* prefix = faux_OemPrefix(faos_GetOEMWithNoContext());
    size_t prefixLength = std::strlen(prefix);
    if (prefixLength == 0) return -1;
    size_t length = std::strlen(name);
    if (length > FAUX_ADAPTER_NAME_MAX || length <= prefixLength) return -1;
    for (size_t i = 0; i < prefixLength; ++i) {
        char c = name[i];
        // Only the prefix is lowered here; the digits that follow must be 0 to 9 anyway.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return -1;
    }
    const char* digits = name + prefixLength;
    size_t count = length - prefixLength;
    if (count > 2) return -1;
    int index = 0;
    for (size_t i = 0; i < count; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return -1;
        index = index * 10 + (digits[i] - '0');
    }
    if (count == 2 && digits[0] == '0') return -1;  // no leading zeros
    return index <= FAUX_MAX_ADAPTER_INDEX ? index : -1;
}

int faux_IsAdapterNameValid(const char* name) { return faux_AdapterIndexFromName(name) >= 0 ? 1 : 0; }

void faux_mbFullAdapterName(const char* name, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    // A valid name holds only letters and digits, so lowering it and appending it after "/" cannot
    // step out of the device directory.
    if (size < 23 || !faux_IsAdapterNameValid(name)) return;
    std::string path = VyxRootedPath("/dev") + "/";
    for (const char* p = name; *p; ++p) path.push_back(static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p - 'A' + 'a' : *p));
    // Rejects a path with no room for its terminator, so out is either the whole path or empty.
    if (path.size() >= static_cast<size_t>(size)) return;
    std::memcpy(out, path.c_str(), path.size() + 1);
}

void faux_mbAdapterNameFromWide(const wchar_t* name, char* out, int size) {
    if (size <= 0) return;
    out[0] = '\0';
    if (size < 17 || name == nullptr) return;
    int i = 0;
    // Each wide character is cut to its low byte before lowering; the copy stops at size-1
    // characters so the terminator always fits.
    for (; i < size - 1 && name[i] != 0; ++i) {
        char c = static_cast<char>(name[i]);
        out[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    out[i] = '\0';
}

int faux_MatchString(const char* pattern, const char* text) {
    regex_t re;
    if (regcomp(&re, pattern, REG_EXTENDED) != 0) return 0;
    regmatch_t match;
    int result = 0;
    // Only the end offset is kept: "ab+" against "xabbby" matches from 1 to 5 and gives 5, while
    // an empty match at the start gives 0, the same as no match.
    if (regexec(&re, text, 1, &match, 0) == 0) result = static_cast<int>(match.rm_eo);
    regfree(&re);
    return result;
}

void faux_ThrowIoctlFailed(const char* request, int err) {
    (void)faux_FmtIoctlFailure(request, err);  // the detail only adds to the status thrown
    FsaThrowStatus(FSA_STS_UX_IOCTL_FAILED);
}

FSA_STATUS faos_SendReceiveFIB(FSAAPI_CONTEXT* context, _FIB* fib) {
    int fd = context->unixChannel != nullptr ? context->unixChannel->fd : -1;
    // The header is set before the trace, so the trace shows the block exactly as it is sent.
    fib->Header.XferState = FIB_XFER_SENT;
    fib->Header.StructType = FIB_STRUCT_TFIB;
    fib->Header.Reserved2 = 0;
    fib->Header.SenderSize = FIB_SENDER_SIZE;
    fauxPrint_FIB(FAUX_MOD_FIB, 3, "faos_SendReceiveFIB", fib);
    // A connection that an earlier request broke off fails every request:
    // its failure names that, not the earlier request's error again.
    const bool brokenBefore = faux_DevConnectionBroken(fd);
    errno = 0;
    if (faux_DevIoctl(fd, FSACTL_SENDFIB, fib) == 0) return FSA_STS_SUCCESS;
    int err = errno;
    FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3, "-- faos_SendReceiveFIB, Failed FSACTL_SENDFIB, errno=%d:%s\n", err,
                       faux_ErrnoText(err));
    (void)faux_FmtIoctlFailure("SENDFIB", err);  // the detail only adds to the status returned
    return brokenBefore ? FSA_STS_UX_CONNECTION_LOST : FSA_STS_UX_IOCTL_FAILED;
}

int faux_FillAdapterInfoStruct(int fd, const char* name, _tagFSA_ADAPTER_ENUM_INFO* info) {
    // Zeroing first leaves clustered at 0 for any cluster mode other than 1 or 2, and keeps the
    // name terminated when it is shorter than 16 characters.
    std::memset(info, 0, sizeof *info);
    for (int i = 0; i < 16 && name[i] != '\0'; ++i) info->adapterName[i] = static_cast<unsigned char>(name[i]);

    _FIB fib = FsaBuildDirectAdapterInfoFib();
    errno = 0;
    if (faux_DevIoctl(fd, FSACTL_SENDFIB, &fib) != 0) faux_ThrowIoctlFailed("SENDFIB", errno);

    uint32_t clusterMode = FibDataWord(fib, 15);
    if (clusterMode == 1)
        info->clustered = 1;
    else if (clusterMode == 2)
        info->clustered = FibDataWord(fib, 16) != 0 ? 1 : 0;
    info->infoWords[0] = FibDataWord(fib, 17);
    info->infoWords[1] = FibDataWord(fib, 18);
    info->adapterType = TranslatePLATtoAT(FibDataWord(fib, 0), FibDataWord(fib, 21));
    // The lock state comes from the lock files, not from the adapter's answer.
    info->lockState = clsALH.QuerryAdapter(name);
    unsigned length = 52;
    // Always 1: an unknown host name is an empty one.
    (void)faos_GetHostName(info->hostName, &length);
    return 1;
}

int faux_GetAdapterInfoAt(unsigned index, _tagFSA_ADAPTER_ENUM_INFO* info) {
    std::memset(info, 0, sizeof *info);
    if (index > FAUX_MAX_ADAPTER_INDEX) return 0;
    char name[32];
    char path[4096];
    std::snprintf(name, sizeof name, "%s%u", faux_OemPrefix(faos_GetOEMWithNoContext()), index);
    // The name is built from the flavour's own prefix, so it is valid whenever index is at most
    // 15; an empty path is only possible with an unknown flavour.
    faux_mbFullAdapterName(name, path, sizeof path);
    if (path[0] == '\0') return 0;
    errno = 0;
    int fd = faux_DevOpen(path, O_RDONLY);
    if (fd < 0) {
        int err = errno;
        // A missing special file is the usual result of scanning an index that has no adapter, so
        // only other errors are traced.
        if (err != ENOENT)
            FsaUxDbgFilePrintf(FAUX_MOD_DRIVER, 3, "-- faos_GetAdapterInfo, open %s, errno=%d:%s\n", path, err,
                               faux_ErrnoText(err));
        return 0;
    }
    // The descriptor is closed on both paths, and an information request that fails is still
    // passed on to the caller.
    try {
        // Only 1 returns: a failed information request is thrown.
        (void)faux_FillAdapterInfoStruct(fd, name, info);
    } catch (...) {
        // The descriptor is released whatever close answers; nothing was written through it to lose.
        (void)faux_DevClose(fd);
        throw;
    }
    // The descriptor is released whatever close answers; nothing was written through it to lose.
    (void)faux_DevClose(fd);
    return 1;
}

int faos_GetAdapterInfo(unsigned start, _tagFSA_ADAPTER_ENUM_INFO* info) {
    // A thrown failure at one index ends the scan instead of moving on to the next index.
    for (unsigned n = start; n <= FAUX_MAX_ADAPTER_INDEX; ++n)
        if (faux_GetAdapterInfoAt(n, info)) return static_cast<int>(n);
    // Cleared so that a caller never reads the last adapter tried as if it had been found.
    std::memset(info, 0, sizeof *info);
    return -1;
}

FSA_STATUS faux_CheckDriverRevision(int fd, FsaRevision* driver) {
    FSA_MINIPORT_REV_CHECK block = {4, FSA_LIBRARY_EXTERNAL_REV, FSA_LIBRARY_BUILD};
    auto* buffer = static_cast<FSA_MINIPORT_REV_CHECK*>(std::malloc(sizeof block));
    if (buffer == nullptr) return FSA_STS_NO_MEMORY;
    std::memcpy(buffer, &block, sizeof block);
    errno = 0;
    // The buffer is freed before the throw, because faux_ThrowIoctlFailed does not return.
    if (faux_DevIoctl(fd, FSACTL_MINIPORT_REV_CHECK, buffer) != 0) {
        int err = errno;
        std::free(buffer);
        faux_ThrowIoctlFailed("FSACTL_MINIPORT_REV_CHECK", err);
    }
    uint32_t compatible = buffer->ComponentOrCompatible;
    FsaRevision reply = {buffer->ExternalRevision, buffer->BuildNumber};
    std::free(buffer);
    // The compatibility word is checked first, so a driver that marks itself incompatible reports
    // 87 whatever its build number is; *driver is written only on success.
    if (compatible == 0) return FSA_STS_MINIPORT_DRV_TOO_NEW;
    if (!RevCheckCompatibility(4, 6, reply.buildNumber)) return FSA_STS_MINIPORT_DRV_TOO_OLD;
    *driver = reply;
    return FSA_STS_SUCCESS;
}

FSA_STATUS faos_CheckDriverCompatibility(FSAAPI_CONTEXT* context) {
    // With no channel the request goes to descriptor -1, fails, and throws 479.
    int fd = context->unixChannel != nullptr ? context->unixChannel->fd : -1;
    FsaRevision driver = {};
    FSA_STATUS status = faux_CheckDriverRevision(fd, &driver);
    if (status == FSA_STS_SUCCESS) {
        // Both the miniport and file-system revisions get the same value, taken from the one
        // check.
        context->miniportDriverRevision = driver;
        context->fileSystemDriverRevision = driver;
    }
    return status;
}

int faos_GetLastError() { return errno; }

void faos_GetTime(int utc, FAOS_TIME_INFO* out) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    struct tm broken;
    if (utc)
        gmtime_r(&seconds, &broken);
    else
        localtime_r(&seconds, &broken);
    out->year = static_cast<uint16_t>(broken.tm_year + 1900);
    out->month = static_cast<uint16_t>(broken.tm_mon + 1);
    out->dayOfWeek = static_cast<uint16_t>(broken.tm_wday);
    out->day = static_cast<uint16_t>(broken.tm_mday);
    out->hour = static_cast<uint16_t>(broken.tm_hour);
    out->minute = static_cast<uint16_t>(broken.tm_min);
    out->second = static_cast<uint16_t>(broken.tm_sec);
    // Nanoseconds become milliseconds by truncation: 123456789 ns gives 123.
    out->milliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
}

int faos_GetHostName(wchar_t* out, unsigned* length) {
    char name[256] = {};
    // A failed lookup gives the empty name, which is why this function always returns 1.
    if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
    unsigned nameLength = static_cast<unsigned>(std::strlen(name));
    // The caller's field holds *length units, the terminator included.
    unsigned room = *length > 0 ? *length - 1 : 0;
    unsigned copy = nameLength < room ? nameLength : room;
    if (*length > 0) {
        for (unsigned i = 0; i < copy; ++i) out[i] = static_cast<unsigned char>(name[i]);
        out[copy] = 0;
    }
    // For example, with *length 8 and "storagehost" (11 characters), seven characters and a
    // terminator are written and *length becomes 11, so the caller can retry with more room.
    if (*length < nameLength) *length = nameLength;
    return 1;
}

// Fixed answers on this platform: none of these queries the adapter or the driver.
int faos_GetOSType() { return 11; }
int faos_IsThereOCE(FSAAPI_CONTEXT*) { return 1; }
int faos_CheckAdapterAccess(FSAAPI_CONTEXT*, FSA_ACCESS) { return 1; }
int faos_GetPartnerAdapterInfo(int, _tagFSA_ADAPTER_ENUM_INFO*) { return 0; }
int faos_OpenClusterPartnerAdapter(FSAAPI_CONTEXT*) { return 1; }
int faos_GrantThreadOwnership(int) { return 1; }

void faos_GetPCIBusAndSlotInfo(FSAAPI_CONTEXT* context, short* bus, short* slot) {
    // When PCK_HasNoHostDriver is true, bus and slot are returned unchanged; otherwise both become
    // -1.
    if (PCK_HasNoHostDriver(context)) return;
    *bus = -1;
    *slot = -1;
}
