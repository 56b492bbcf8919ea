// The easy-container layer's creation: a container of any supported type in
// one call, with the partitions placed by best fit on the free extents of
// each named drive.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ctr_info.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa_cache_nvram.h"
#include "fsa_easy.h"

namespace {

enum : FSA_STATUS {
    kStsBadRequest = 66,
    kStsRaid5TooFew = 211,
    kStsNoFreeExtent = 290,
    kStsGenerationChanged = 330,
    kStsMirrorNotTwo = 334,
    kStsOddCount = 335,
};

constexpr uint64_t kRound = 65536;

bool SameDrive(const FSA_STORAGE_DEVICE& a, const FSA_STORAGE_DEVICE& b) {
    return a.scsi.bus == b.scsi.bus && a.scsi.target == b.scsi.target && a.scsi.lun == b.scsi.lun;
}

void Check(FSA_STATUS status) {
    if (status != FSA_STS_SUCCESS) FsaThrowStatus(status);
}

// Places each space on a free extent of its drive: the smallest extent that
// holds the requested length, or the largest one for a length of 0. Lengths
// end rounded down to 64 KiB.
void GetPartitionOffsets(FSAAPI_CONTEXT* ctx, void* handle, std::vector<FSA_STORAGE_DEVICE_SPACE>& spaces) {
    for (FSA_STORAGE_DEVICE_SPACE& s : spaces) s.start = 0;
    for (size_t i = 0; i < spaces.size(); ++i)
        for (size_t j = i + 1; j < spaces.size(); ++j)
            if (SameDrive(spaces[i].device, spaces[j].device)) FsaThrowStatus(kStsBadRequest);
    (void)ctx;
    for (FSA_STORAGE_DEVICE_SPACE& s : spaces) {
        const uint64_t wanted = s.size;
        bool found = false;
        FSA_PARTITION best{};
        FSA_PARTITION_INFO info;
        std::memset(&info, 0, sizeof info);
        FSA_STATUS st = FsaGetFsaPartitionInfo(handle, 1, nullptr, &info);
        // The walk ends when the adapter has no further partition; the
        // bound keeps a walk that never ends from holding the call.
        for (int guard = 0; st == FSA_STS_SUCCESS && guard < 100000; ++guard) {
            const FSA_PARTITION& p = info.Partition;
            if (info.State == 0 && SameDrive(p.device, s.device) && p.size >= wanted && p.size > 0) {
                if (!found || (wanted == 0 ? p.size > best.size : p.size < best.size)) best = p;
                found = true;
            }
            const FSA_PARTITION cursor = info.Partition;
            st = FsaGetFsaPartitionInfo(handle, 1, &cursor, &info);
        }
        if (found) {
            s.start = best.start;
            if (wanted == 0) s.size = best.size;
        }
        if (s.start == 0) FsaThrowStatus(kStsNoFreeExtent);
        s.size -= s.size % kRound;
    }
}

// Gives every space the smallest placed length, rounded down to 64 KiB.
void Equalise(std::vector<FSA_STORAGE_DEVICE_SPACE>& spaces) {
    uint64_t smallest = spaces.front().size;
    for (const FSA_STORAGE_DEVICE_SPACE& s : spaces) smallest = std::min(smallest, uint64_t{s.size});
    smallest -= smallest % kRound;
    for (FSA_STORAGE_DEVICE_SPACE& s : spaces) s.size = smallest;
}

// A volume on one extent, unnamed.
tag_FSA_CONTAINER Volume(void* handle, const FSA_STORAGE_DEVICE_SPACE& space, unsigned chunk,
                         const tag_FSA_CONTAINER_PARAMS* params) {
    tag_FSA_CONTAINER v;
    std::memset(&v, 0, sizeof v);
    Check(FsaCreatePrimaryContainer(handle, &v, FSA_CT_VOLUME, nullptr, 1, &space, chunk, params));
    return v;
}

void Create(FSAAPI_CONTEXT* ctx, void* handle, const char* name, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type,
            unsigned chunk, const tag_FSA_CONTAINER_PARAMS* params, std::vector<FSA_STORAGE_DEVICE_SPACE>& spaces) {
    const unsigned count = static_cast<unsigned>(spaces.size());
    switch (type) {
    case FSA_CT_MIRROR: {
        if (count != 2) FsaThrowStatus(kStsMirrorNotTwo);
        GetPartitionOffsets(ctx, handle, spaces);
        Equalise(spaces);
        Check(FsaCreatePrimaryContainer(handle, out, FSA_CT_VOLUME, name, 1, &spaces[0], chunk, params));
        Check(FsaCreateMirrorFromVolume(handle, out, 1, &spaces[1].device));
        return;
    }
    case FSA_CT_STRIPE:
        GetPartitionOffsets(ctx, handle, spaces);
        Equalise(spaces);
        Check(FsaCreatePrimaryContainer(handle, out, FSA_CT_STRIPE, name, count, spaces.data(), chunk, params));
        return;
    case FSA_CT_VOLUME:
        GetPartitionOffsets(ctx, handle, spaces);
        Check(FsaCreatePrimaryContainer(handle, out, FSA_CT_VOLUME, name, count, spaces.data(), chunk, params));
        return;
    case FSA_CT_RAID5:
    case FSA_CT_RAID5_NO_SCRUB:
    case FSA_CT_RAID5_CLEAR:
        if (count < 3) FsaThrowStatus(kStsRaid5TooFew);
        GetPartitionOffsets(ctx, handle, spaces);
        Equalise(spaces);
        Check(FsaCreatePrimaryContainer(handle, out, type, name, count, spaces.data(), chunk, params));
        return;
    case FSA_CT_RAID10:
    case 15: {
        if (count % 2 != 0) FsaThrowStatus(kStsOddCount);
        GetPartitionOffsets(ctx, handle, spaces);
        Equalise(spaces);
        std::vector<tag_FSA_CONTAINER> volumes;
        std::vector<FSA_STORAGE_DEVICE> mirrors;
        try {
            volumes.reserve(count / 2);
            mirrors.reserve(count / 2);
        } catch (const std::bad_alloc&) {
            FsaThrowStatus(FSA_STS_NO_MEMORY);
        }
        for (unsigned i = 0; i < count / 2; ++i) {
            volumes.push_back(Volume(handle, spaces[2 * i], chunk, params));
            mirrors.push_back(spaces[2 * i + 1].device);
        }
        Check(FsaCreateSecondaryContainer(handle, out, type == FSA_CT_RAID10 ? FSA_CT_STRIPE : FSA_CT_VOLUME, name,
                                          count / 2, volumes.data(), chunk));
        char label[16] = {};
        if (name != nullptr) std::memcpy(label, name, strnlen(name, sizeof label));
        Check(CT_SetName(ctx, out->id, label));
        if (params != nullptr) Check(FsaContainerSetCacheParams(handle, out, params));
        Check(FsaCreateMirrorFromVolume(handle, out, count / 2, mirrors.data()));
        return;
    }
    case 20: {
        GetPartitionOffsets(ctx, handle, spaces);
        std::vector<tag_FSA_CONTAINER> volumes;
        try {
            volumes.reserve(count);
        } catch (const std::bad_alloc&) {
            FsaThrowStatus(FSA_STS_NO_MEMORY);
        }
        for (const FSA_STORAGE_DEVICE_SPACE& s : spaces) volumes.push_back(Volume(handle, s, chunk, nullptr));
        Check(FsaCreateSecondaryContainer(handle, out, FSA_CT_VOLUME, name, count, volumes.data(), chunk));
        if (params != nullptr) Check(FsaContainerSetCacheParams(handle, out, params));
        return;
    }
    default:
        FsaThrowStatus(kStsBadRequest);
    }
}

}  // namespace

FSA_STATUS FsaCreateContainer(void* handle, tag_FSA_GENERATION* generation, const char* name, tag_FSA_CONTAINER* out,
                              FSA_CONTAINER_TYPE type, unsigned chunk, unsigned count,
                              const tag_FSA_CONTAINER_PARAMS* cacheParams, FSA_STORAGE_DEVICE_SPACE* spaces) {
    // The paused check comes once the API mutex is held.
    return FsaGuardedCallWhilePaused(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) {
        if (ctx->paused) return FSA_STATUS{FSA_STS_ADAPTER_PAUSED};
        if (generation == nullptr || out == nullptr || (count > 0 && spaces == nullptr))
            return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        SCSI_ThrowIfAnyAddressPastField(spaces, count);
        if (!CT_IsGenerationCurrent(ctx, generation)) FsaThrowStatus(kStsGenerationChanged);
        FsaMarkCachesStale(ctx);
        // The guard refused the call already if the partner came online (the only other answer).
        (void)CT_UpdateCache(ctx);
        std::vector<FSA_STORAGE_DEVICE_SPACE> work(spaces, spaces + count);
        for (FSA_STORAGE_DEVICE_SPACE& s : work) s.start = 0;
        Create(ctx, handle, name, out, type, chunk, cacheParams, work);
        CT_GetGenerationId(ctx, generation);
        for (unsigned i = 0; i < count; ++i) {
            spaces[i].start = work[i].start;
            spaces[i].size = work[i].size;
        }
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}
