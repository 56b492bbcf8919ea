// Contents a host keeps on a container (partitions, file systems, drive
// letters, formatting, snapshot updates, benchmark state). Each entry point
// checks the request, routes it to the adapter that owns the container and
// hands it to the host's back end; this host keeps no such contents, so the
// back ends answer 514 and the two container checks answer "no".
#include <cstring>
#include <cwchar>
#include <vector>

#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa_container.h"

namespace {

// The status every local back end in this file returns, and the answer of every routed call made
// over a remote connection.
constexpr FSA_STATUS kNotOnThisHost = FSA_STS_NOT_AVAILABLE_ON_OS;
// Returned by FsaNTFormatA, before any guard or handle check, when the label is longer than
// kMaxLabel bytes.
constexpr FSA_STATUS kBadLabel = 5;
// The answer a remote connection gets from both benchmark entry points; a local one gets
// kNotOnThisHost.
constexpr FSA_STATUS kRemoteBenchmark = 92;
// The answer a remote connection gets from FsaNTCheckDynamicDiskOnContainer; a local one gets
// success.
constexpr FSA_STATUS kRemoteDynamicCheck = 66;
// Counted in bytes, without the terminator: a 256-byte label passes and a 257-byte one gets
// kBadLabel.
constexpr size_t kMaxLabel = 256;

// The guard, the remote answer, the owner of the container (when routed),
// then the local back end.
template <class Partner, class Local>
FSA_NODISCARD FSA_STATUS Routed(void* handle, FsaAccessSet set, bool pausedCheck, const tag_FSA_CONTAINER* container,
                  Partner&& partner, Local&& local) {
    // The order matters: a remote connection is answered before any routing, and a null container
    // skips the owner lookup, so calls that name no container go straight to the local back end. A
    // nonzero relevant handle reissues the same entry point against the owning adapter through
    // partner.
    auto body = [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return kNotOnThisHost;
        if (container != nullptr)
            if (uint32_t other = CTR_GET_RELEVANT_HANDLE(ctx, container)) return partner(FsaHandlePointer(other));
        return local(ctx);
    };
    // Only FsaNTAssignDriveLetter passes false, so it alone goes through
    // FsaGuardedCallWhilePaused.
    return pausedCheck ? FsaGuardedCall(handle, set, body) : FsaGuardedCallWhilePaused(handle, set, body);
}

// The local back end shared by every routed entry point that has no local work of its own.
FSA_NODISCARD FSA_STATUS Unavailable(FSAAPI_CONTEXT*) { return kNotOnThisHost; }

}  // namespace

// On the local path out is left as the caller passed it; only the owning adapter's call can fill
// it.
FSA_STATUS FsaNTCreatePartition(void* handle, const tag_FSA_CONTAINER* container, unsigned kind,
                                unsigned long long start, unsigned long long size, uint32_t* out) {
    return Routed(handle, FsaAccessSet::Change, true, container,
                  [&](void* p) { return FsaNTCreatePartition(p, container, kind, start, size, out); }, Unavailable);
}

FSA_STATUS FsaNTCreateFileSystem(void* handle, const tag_FSA_CONTAINER* container, unsigned partition,
                                 FSA_FILESYSTEM_TYPE type) {
    return Routed(handle, FsaAccessSet::Change, true, container,
                  [&](void* p) { return FsaNTCreateFileSystem(p, container, partition, type); }, Unavailable);
}

FSA_STATUS FsaNTRemovePartition(void* handle, const tag_FSA_CONTAINER* container, unsigned partition) {
    return Routed(handle, FsaAccessSet::Change, true, container,
                  [&](void* p) { return FsaNTRemovePartition(p, container, partition); }, Unavailable);
}

// Needs ChangeOrCluster access, not Change, and is the one routed call that takes the paused
// guard.
FSA_STATUS FsaNTAssignDriveLetter(void* handle, char letter, const tag_FSA_CONTAINER* container, unsigned partition) {
    return Routed(handle, FsaAccessSet::ChangeOrCluster, false, container,
                  [&](void* p) { return FsaNTAssignDriveLetter(p, letter, container, partition); }, Unavailable);
}

// With no container the partner lambda is never reached, so the result is kNotOnThisHost on every
// connection once the guard admits the call.
FSA_STATUS FsaNTRemoveDriveLetter(void* handle, char) {
    return Routed(handle, FsaAccessSet::Change, true, nullptr, [](void*) { return kNotOnThisHost; }, Unavailable);
}

FSA_STATUS FsaNTRemoveDriveLetters(void* handle, const tag_FSA_CONTAINER* container, unsigned partition) {
    return Routed(handle, FsaAccessSet::Change, true, container,
                  [&](void* p) { return FsaNTRemoveDriveLetters(p, container, partition); }, Unavailable);
}

FSA_STATUS FsaNTGetByContainer(void* handle, const tag_FSA_CONTAINER* container, unsigned partition,
                               FSA_NT_PARTITION_INFO* info) {
    return Routed(handle, FsaAccessSet::Read, true, container,
                  [&](void* p) { return FsaNTGetByContainer(p, container, partition, info); }, Unavailable);
}

// Runs without the adapter's API mutex: the handle and access checks only.
FSA_STATUS FsaNTGetByDriveLetter(void* handle, char, unsigned, FSA_DRIVE_LETTER_INFO*) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    // Asks for the same ChangeOrCluster set as assigning a letter; a handle without it gets
    // FSA_STS_ACCESS_DENIED_WRITE.
    if (!FsaAccessAllowed(FsaAccessSet::ChangeOrCluster, ctx->access)) return FSA_STS_ACCESS_DENIED_WRITE;
    return kNotOnThisHost;
}

FSA_STATUS FsaNTCheckFTDiskOnContainer(void* handle, const tag_FSA_CONTAINER* container, uint32_t* isFt) {
    return Routed(handle, FsaAccessSet::Read, true, container,
                  [&](void* p) { return FsaNTCheckFTDiskOnContainer(p, container, isFt); },
                  [&](FSAAPI_CONTEXT*) {
                      // Unlike the other local back ends, this one succeeds: a container this host
                      // holds is reported as not FT, with 0 written only when isFt is given.
                      if (isFt != nullptr) *isFt = 0;
                      return FSA_STATUS{FSA_STS_SUCCESS};
                  });
}

FSA_STATUS FsaNTCheckDynamicDiskOnContainer(void* handle, const tag_FSA_CONTAINER* container, uint32_t* partitions,
                                            int* dynamic, int* spans, int* hasFileSystem) {
    // The outputs are zeroed before the guard runs, so a bad handle, a denied access or a remote
    // answer still leaves every given output at 0.
    if (partitions != nullptr) *partitions = 0;
    if (dynamic != nullptr) *dynamic = 0;
    if (spans != nullptr) *spans = 0;
    if (hasFileSystem != nullptr) *hasFileSystem = 0;
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        (void)container;
        // The container is never looked at or routed; only the connection type picks the status.
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return kRemoteDynamicCheck;
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaNTFormatW(void* handle, char, FSA_FILESYSTEM_TYPE, const wchar_t*, uint32_t, uint32_t) {
    // The drive letter, type, label and options are all ignored; the guard and connection check
    // alone decide the status.
    return Routed(handle, FsaAccessSet::Change, true, nullptr, [](void*) { return kNotOnThisHost; }, Unavailable);
}

FSA_STATUS FsaNTFormatA(void* handle, char letter, FSA_FILESYSTEM_TYPE type, const char* label, uint32_t option1,
                        uint32_t option2) {
    // A null label is taken as an empty one, so FsaNTFormatW receives a single terminator.
    const char* text = label != nullptr ? label : "";
    const size_t n = std::strlen(text);
    if (n > kMaxLabel) return kBadLabel;
    // One slot more than the label keeps the copy terminated by the zero fill.
    std::vector<wchar_t> wide(n + 1, 0);
    // Each byte is zero-extended with no multibyte decoding; a byte 0xE9 becomes the wide
    // character 0xE9, not a sign-extended negative value.
    for (size_t i = 0; i < n; ++i) wide[i] = static_cast<unsigned char>(text[i]);
    return FsaNTFormatW(handle, letter, type, wide.data(), option1, option2);
}

FSA_STATUS FsaNTUpdateSnapshotW(void* handle, const tag_FSA_CONTAINER*, const tag_FSA_CONTAINER*, uint32_t) {
    return Routed(handle, FsaAccessSet::Change, true, nullptr, [](void*) { return kNotOnThisHost; }, Unavailable);
}

FSA_STATUS FsaNTUpdateSnapshotA(void* handle, const tag_FSA_CONTAINER* source, const tag_FSA_CONTAINER* snapshot,
                                uint32_t option) {
    // The narrow variant takes no text, so its arguments are passed on unchanged.
    return FsaNTUpdateSnapshotW(handle, source, snapshot, option);
}

FSA_STATUS FsaNTExtendNativeFileSystem(void* handle, const tag_FSA_CONTAINER* container) {
    // Routed like the partition calls: the owning adapter gets the request, and otherwise the
    // local back end answers.
    return Routed(handle, FsaAccessSet::Change, true, container,
                  [&](void* p) { return FsaNTExtendNativeFileSystem(p, container); }, Unavailable);
}

FSA_STATUS FsaSetBenchmarkState(void* handle, int) {
    // The benchmark value is ignored and no container is involved, so this calls the guard
    // directly instead of going through Routed.
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) {
        return ctx->connectionType == FSA_CONNECTION_REMOTE ? kRemoteBenchmark : kNotOnThisHost;
    });
}

FSA_STATUS FsaGetBenchmarkState(void* handle, int*) {
    // The output pointer is never written, so the caller's value stays as it was on every path.
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        return ctx->connectionType == FSA_CONNECTION_REMOTE ? kRemoteBenchmark : kNotOnThisHost;
    });
}
