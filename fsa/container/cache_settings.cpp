// The adapter's container cache: the global read and write cache sizes,
// each container's read and write cache settings, the cache statistics
// (read in continuation packets), the release and flush of one container's
// cache, and the raw buffers left behind by containers that no longer
// exist.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fsa/container/ct_send.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/nvram_internal.h"
#include "fsa_cache_nvram.h"
#include "vyx_ct_wire.h"

namespace {

enum : uint32_t {
    CT_CACHE_SET = 111,
    CT_CACHE_STAT = 112,
    CT_FLUSH_CACHE = 129,
    CT_TOSS_CACHE = 132,
    CT_SET_CACHE_SIZE = 135,
    CT_OK = 218,
    CT_CACHE_INSERT_SUCCESS = 264,
};

enum : FSA_STATUS {
    kStsBufferTooSmall = 5,
    kStsLocked = 42,
    kStsNoMemory = 91,
    kStsCacheSetFailed = 321,
    kStsTossFailed = 328,
    kStsStatFailed = 329,
    kStsReadTooLarge = 332,
    kStsWriteTooLarge = 333,
    kStsSizeRefused = 339,
    kStsReadTooSmall = 340,
    kStsWriteTooSmall = 341,
    kStsFlushFailed = 352,
    kStsContainerAbove23 = 401,
};

constexpr uint32_t kEventGlobalCacheChanged = 0x10000;
constexpr uint32_t kStatsGlobalBytes = 80;
constexpr uint32_t kStatsEntryBytes = 92;
constexpr uint32_t kHeaderBytes = FSA_CACHE_STATS_HEADER_WORDS * 4;
constexpr uint32_t kEntryBytes = FSA_CACHE_STATS_ENTRY_WORDS * 4;
constexpr uint32_t kContainerInfoArea = 4096;
constexpr uint32_t kFeatureWriteCache = 0x4;

// The adapter's statistics reply: the global part and one entry per
// container number up to the highest.
class CacheStats {
public:
    explicit CacheStats(FSAAPI_CONTEXT* ctx) : highest_(ctx->generalInfo.HighestContainer) {
        length_ = 172 + kStatsEntryBytes * (highest_ + 1);
        buffer_.reset(static_cast<uint8_t*>(std::calloc(length_, 1)));
        if (!buffer_) FsaThrowStatus(kStsNoMemory);
    }
    // CACHE_STAT: 1, or 329 when the adapter refused.
    FSA_NODISCARD FSA_STATUS Read(FSAAPI_CONTEXT* ctx, uint32_t clear) {
        uint32_t w0 = 0, w1 = clear, w2 = 0;
        // A failure is thrown; only success returns.
        (void)CT_SendReceiveFIB(ctx, CT_CACHE_STAT, &w0, &w1, &w2, nullptr, 0, buffer_.get(), length_, 1);
        if (w0 != CT_OK) {
            CT_DebugPrintStatus(w0);
            return kStsStatFailed;
        }
        return FSA_STS_SUCCESS;
    }
    void ReadOrThrow(FSAAPI_CONTEXT* ctx) {
        FSA_STATUS st = Read(ctx, 0);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    }
    uint32_t Global(uint32_t offset) const { return Word(offset); }
    uint32_t Entry(uint32_t container, uint32_t offset) const {
        return Word(kStatsGlobalBytes + kStatsEntryBytes * container + offset);
    }
    uint32_t Highest() const { return highest_; }

private:
    uint32_t Word(uint32_t offset) const {
        uint32_t v = 0;
        if (offset + 4 <= length_) std::memcpy(&v, buffer_.get() + offset, 4);
        return v;
    }
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    uint32_t highest_;
    uint32_t length_;
    std::unique_ptr<uint8_t, Free> buffer_;
};

uint32_t Bit0Or(uint32_t setting, uint32_t mask) { return (setting & mask) != 0 ? setting : 0; }

// Write-cache status code of one container entry.
uint32_t WriteCacheStatus(FSAAPI_CONTEXT* ctx, uint32_t container, uint32_t writeSetting, uint32_t battery) {
    if ((ctx->generalInfo.FeatureFlags & kFeatureWriteCache) == 0) return 11;
    FSA_DISK_SET_INFO ds;
    std::memset(&ds, 0, sizeof ds);
    CT_GetCtrDiskSetInfo(ctx, container, &ds);
    if (ds.channelKind == 1) return 7;
    if (((writeSetting & 1) != 0 && battery == 3) || (writeSetting & 2) != 0) {
        switch (battery) {
        case 3: return 1;
        case 1: return 3;
        case 2: return 2;
        case 0: return 4;
        default: return 5;
        }
    }
    switch (battery) {
    case 1: return 9;
    case 0: return 10;
    case 2: return 8;
    default: return 6;
    }
}

void PutWord(uint8_t* buffer, uint32_t offset, uint32_t value) { std::memcpy(buffer + offset, &value, 4); }

FSA_NODISCARD FSA_STATUS GetCacheParams(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* container,
                                        tag_FSA_CONTAINER_PARAMS* params);

// The release of one container number's cache (TOSS_CACHE). One answered
// otherwise is read back: the number's statistics entry holds no raw
// buffers once it took. again is what releases it when that read cannot be
// made either.
void ReleaseCache(FSAAPI_CONTEXT* ctx, uint32_t id, uint32_t* count, const std::string& again) {
    uint32_t held = count != nullptr ? *count : 0;
    CT_ChangeStep(
        ctx, "the release of the cache of container " + std::to_string(id),
        [&] {
            uint32_t w0 = id, w1 = held;
            // A failure is thrown; only success returns.
            (void)CT_SendReceiveFIB(ctx, CT_TOSS_CACHE, &w0, &w1, nullptr, nullptr, 0, nullptr, 0, 1);
            if (w0 != CT_OK) {
                CT_DebugPrintStatus(w0);
                FsaThrowStatus(kStsTossFailed);
            }
            held = w1;
        },
        [&] {
            CacheStats stats(ctx);
            stats.ReadOrThrow(ctx);
            if (id > stats.Highest()) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
            return stats.Entry(id, 8) == 0;
        },
        again, "");
    if (count != nullptr) *count = held;
}

}  // namespace

FSA_STATUS FsaContainerSetGlobalCacheParams(void* handle, const FSA_GLOBAL_CACHE_PARAMS* params) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (params == nullptr) return FSA_STS_NULL_ARGUMENT;
        CacheStats stats(ctx);
        stats.ReadOrThrow(ctx);
        const int32_t read = static_cast<int32_t>(params->word[1]);
        const int32_t write = static_cast<int32_t>(params->word[2]);
        if (read < static_cast<int32_t>(stats.Global(12))) return kStsReadTooSmall;
        if (read > static_cast<int32_t>(stats.Global(4))) return kStsReadTooLarge;
        if (write < static_cast<int32_t>(stats.Global(16))) return kStsWriteTooSmall;
        if (write > static_cast<int32_t>(stats.Global(24))) return kStsWriteTooLarge;
        uint32_t w0 = params->word[1], w1 = params->word[2];
        // A failure is thrown; only success returns.
        (void)CT_SendReceiveFIB(ctx, CT_SET_CACHE_SIZE, &w0, &w1, nullptr, nullptr, 0, nullptr, 0, 1);
        if (w0 != CT_OK) {
            CT_DebugPrintStatus(w0);
            return kStsSizeRefused;
        }
        FSA_EVENT_DETAILS details;
        std::memset(&details, 0, sizeof details);
        AIF_SendEventToAllClients(ctx, kEventGlobalCacheChanged, &details);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaContainerGetGlobalCacheParams(void* handle, FSA_GLOBAL_CACHE_PARAMS* params) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (params == nullptr) return FSA_STS_NULL_ARGUMENT;
        CacheStats stats(ctx);
        stats.ReadOrThrow(ctx);
        params->word[0] = stats.Global(76);
        params->word[1] = stats.Global(20);
        params->word[2] = stats.Global(32);
        params->word[3] = stats.Global(4);
        params->word[4] = stats.Global(24);
        params->word[5] = stats.Global(12);
        params->word[6] = stats.Global(16);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaContainerSetCacheParams(void* handle, const tag_FSA_CONTAINER* container,
                                      const tag_FSA_CONTAINER_PARAMS* params) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (container == nullptr || params == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaContainerSetCacheParams(FsaHandlePointer(partner), container, params);
        const uint32_t id = CT_GetInternalID(container);
        if (CT_CheckConflicts(ctx, id) == 0) return FSA_STS_NO_SUCH_CONTAINER;
        if (id > 23) return kStsContainerAbove23;
        std::vector<uint8_t> area(kContainerInfoArea, 0);
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(area.data());
        FSA_STATUS st = FsaGetContainerInfo(handle, 0, container, info, kContainerInfoArea);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        if (info->IsLocked) return kStsLocked;
        uint32_t request[7] = {id, Bit0Or(params->ReadCache, 1), Bit0Or(params->WriteCache, 3), 0, 0, 0, 0};
        // A set answered otherwise is read back: the settings read as the
        // ones sent once it took. The same settings set again set them
        // either way.
        const std::string n = std::to_string(id);
        const std::string again =
            std::string(" \"container set cache /read_cache_enable=") + (request[1] != 0 ? "TRUE" : "FALSE") +
            " /write_cache_enable=" + (request[2] != 0 ? "TRUE" : "FALSE") +
            ((request[2] & 2) != 0 ? " /unprotected=TRUE " : " ") + n + "\" sets them either way.";
        CT_ChangeStep(
            ctx, "the cache settings of container " + n,
            [&] {
                uint32_t w0 = 0;
                // A failure is thrown; only success returns.
                (void)CT_SendReceiveFIB(ctx, CT_CACHE_SET, &w0, nullptr, nullptr, request, sizeof request, nullptr, 0,
                                        1);
                if (w0 != CT_CACHE_INSERT_SUCCESS) {
                    CT_DebugPrintStatus(w0);
                    FsaThrowStatus(kStsCacheSetFailed);
                }
            },
            [&] {
                tag_FSA_CONTAINER_PARAMS now{0, 0};
                const FSA_STATUS st = GetCacheParams(ctx, container, &now);
                if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
                return now.ReadCache == request[1] && now.WriteCache == request[2];
            },
            again, "\"container show cache " + n + "\" shows them.");
        return FSA_STS_SUCCESS;
    });
}

namespace {

// A container's settings are the bytes of a partition record only when the
// record is the container's own. A container made of containers, a
// snapshot pair's side and a container being reconfigured read a record of
// another container (a member, the data, the new layout), whose settings
// are not the ones set on this number: those are read from the adapter's
// statistics entry of the number itself, which the cache-set request
// changes.
FSA_NODISCARD FSA_STATUS GetCacheParams(FSAAPI_CONTEXT* ctx, const tag_FSA_CONTAINER* container, tag_FSA_CONTAINER_PARAMS* params) {
    params->ReadCache = 0;
    params->WriteCache = 0;
    const uint32_t asked = CT_GetInternalID(container);
    uint32_t id = asked;
    uint8_t description[vyxct::CTTYPE_SIZE];
    uint32_t kind = 0;
    if (!CT_GetContainer(ctx, id, description, &kind)) {
        std::vector<uint8_t> area(sizeof(FSA_CONTAINER_INFO) + 128 * sizeof(FSA_CONTAINER_MEMBER), 0);
        if (CT_GetPhantomContainer(ctx, id, reinterpret_cast<FSA_CONTAINER_INFO*>(area.data()), 4084))
            return FSA_STS_SUCCESS;
        return FSA_STS_NO_SUCH_CONTAINER;
    }
    bool own = kind != 7;
    if (kind == 5 || kind == 6) {
        id = vyxct::Get32(description, vyxct::cttype::SnapMemberSlot(kind));
        if (!CT_GetContainer(ctx, id, description, &kind)) return FSA_STS_NO_SUCH_CONTAINER;
    }
    if (own) {
        uint8_t partition[160];
        CT_GetPartitionInMemory(ctx, vyxct::Get32(description, vyxct::cttype::Members), partition);
        own = vyxct::Get16(partition, vyxct::par::FirstNumber) == asked;
        if (own) {
            params->ReadCache = partition[vyxct::par::ReadCache];
            params->WriteCache = partition[vyxct::par::WriteCache];
            return FSA_STS_SUCCESS;
        }
    }
    CacheStats stats(ctx);
    stats.ReadOrThrow(ctx);
    if (asked > stats.Highest()) return FSA_STS_NO_SUCH_CONTAINER;
    params->ReadCache = stats.Entry(asked, 16);
    params->WriteCache = stats.Entry(asked, 20);
    return FSA_STS_SUCCESS;
}

}  // namespace

FSA_STATUS FsaContainerGetCacheParams(void* handle, const tag_FSA_CONTAINER* container,
                                      tag_FSA_CONTAINER_PARAMS* params) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return NetworkContainerGetCacheParams(ctx, container, params);
        if (container == nullptr || params == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaContainerGetCacheParams(FsaHandlePointer(partner), container, params);
        return GetCacheParams(ctx, container, params);
    });
}

FSA_STATUS FsaGetContainerCacheStats(void* handle, const tag_FSA_CONTAINER* container, int clear, uint32_t* size,
                                     void* buffer) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (size == nullptr) return FSA_STS_NULL_ARGUMENT;  // no container: the adapter's figures
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaGetContainerCacheStats(FsaHandlePointer(partner), container, clear, size, buffer);
        FSA_NVRAM_INFO nvram;
        std::memset(&nvram, 0, sizeof nvram);
        FSA_STATUS st = FsaNvram(handle, FSA_NVRAM_STATUS, &nvram);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        CacheStats stats(ctx);
        // A refused statistics request leaves nothing to copy.
        st = stats.Read(ctx, clear != 0 ? 1 : 0);
        if (st != FSA_STS_SUCCESS) return st;
        const uint32_t room = buffer != nullptr ? *size : 0;
        auto* out = static_cast<uint8_t*>(buffer);
        uint32_t needed = kHeaderBytes;
        FSA_STATUS result = FSA_STS_SUCCESS;
        if (room < kHeaderBytes) result = kStsBufferTooSmall;
        else {
            std::memset(out, 0, kHeaderBytes);
            static const uint32_t kHeaderOffsets[8] = {4, 24, 8, 28, 12, 16, 20, 32};
            for (uint32_t i = 0; i < 8; ++i) PutWord(out, 4 * i, stats.Global(kHeaderOffsets[i]));
            for (uint32_t i = 0; i < 10; ++i) PutWord(out, 32 + 4 * i, stats.Global(36 + 4 * i));
        }
        uint32_t entries = 0;
        for (uint32_t i = 0; i <= stats.Highest(); ++i) {
            if (container == nullptr || CT_GetInternalID(container) != i) continue;
            needed += kEntryBytes;
            if (needed > room) {
                result = kStsBufferTooSmall;
                continue;  // the size needed is still counted
            }
            if (result != FSA_STS_SUCCESS) continue;
            uint8_t* e = out + kHeaderBytes + kEntryBytes * entries;
            std::memset(e, 0, kEntryBytes);
            PutWord(e, 0, i);
            for (uint32_t w = 0; w < 19; ++w) PutWord(e, 12 + 4 * w, stats.Entry(i, 8 + 4 * w));
            PutWord(e, 88, WriteCacheStatus(ctx, i, stats.Entry(i, 20), nvram.Battery));
            PutWord(out, 72, ++entries);
        }
        *size = needed;
        return result;
    });
}

FSA_STATUS FsaReleaseContainerCache(void* handle, const tag_FSA_CONTAINER* container, uint32_t* count) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (container == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaReleaseContainerCache(FsaHandlePointer(partner), container, count);
        const uint32_t id = CT_GetInternalID(container);
        ReleaseCache(ctx, id, count,
                     " \"container release_cache " + std::to_string(id) + "\" releases it either way.");
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaFlushContainerCache(void* handle, const tag_FSA_CONTAINER* container) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (container == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
            return FsaFlushContainerCache(FsaHandlePointer(partner), container);
        uint32_t w0 = CT_GetInternalID(container);
        // A failure is thrown; only success returns.
        (void)CT_SendReceiveFIB(ctx, CT_FLUSH_CACHE, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);
        if (w0 != CT_OK) {
            CT_DebugPrintStatus(w0);
            return kStsFlushFailed;
        }
        return FSA_STS_SUCCESS;
    });
}

namespace {
// The container numbers below the highest whose statistics entry holds raw
// buffers while no container uses the number; with release each of them is
// released, and the first release the adapter refused is kept in
// *releaseFailure (1 when every release went through). A failed statistics
// read is thrown.
FSA_NODISCARD FSA_STATUS OrphanRawBuffers(FSAAPI_CONTEXT* ctx, int release, FSA_STATUS* releaseFailure) {
    CacheStats stats(ctx);
    stats.ReadOrThrow(ctx);
    FSA_STATUS found = 0;
    for (uint32_t i = 0; i < stats.Highest(); ++i) {
        if (stats.Entry(i, 8) == 0 || CT_CheckConflicts(ctx, i) != 0) continue;
        found = 1;
        if (release != 0) {
            // Released as FsaReleaseContainerCache does, with its access
            // check; the number holds no container a user could name, so
            // a release not known to have taken points to the NVRAM
            // cache's clear.
            const FSA_STATUS st =
                !FsaAccessAllowed(FsaAccessSet::Change, ctx->access)
                    ? FsaAccessRefusal(FsaAccessSet::Change)
                    : FsaCatchStatus([&] {
                          ReleaseCache(ctx, i, nullptr,
                                       " Clearing the file-system NVRAM cache again releases it either way.");
                      });
            if (releaseFailure != nullptr && st != FSA_STS_SUCCESS && *releaseFailure == FSA_STS_SUCCESS)
                *releaseFailure = st;
        }
    }
    return found;
}
}  // namespace

FSA_STATUS FsaAreThereOphanRawBuffers(void* handle, int release) {
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) { return OrphanRawBuffers(ctx, release, nullptr); });
}

FSA_STATUS CACHE_ReleaseOrphanRawBuffers(FSAAPI_CONTEXT* ctx, void*) {
    FSA_STATUS failure = FSA_STS_SUCCESS;
    // Whether an orphan was found does not matter here; a refused release is in failure.
    (void)OrphanRawBuffers(ctx, 1, &failure);
    return failure;
}
