// The easy-container layer's creation: a container of any supported type in
// one call, with the partitions placed by best fit on the free extents of
// each named drive.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_steps.h"
#include "fsa/container/ctr_info.h"
#include "fsa/container/create_records.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/walk.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa/core/ident.h"
#include "fsa_cache_nvram.h"
#include "fsa_container.h"
#include "fsa_easy.h"
#include "fsa_errors.h"

namespace {

enum : FSA_STATUS {
    kStsBadRequest = 66,
    kStsRaid5TooFew = 211,
    kStsNoFreeExtent = 290,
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
    // One time budget for every drive's walk, the cache reads inside them
    // included.
    CtWalkBudget budget;
    for (FSA_STORAGE_DEVICE_SPACE& s : spaces) {
        const uint64_t wanted = s.size;
        bool found = false;
        FSA_PARTITION best{};
        // Free space of the drive that is another owner's (a disk set of the
        // partner, of a node outside the pair, or of nobody).
        bool others = false;
        FSA_PARTITION othersSpace{};
        // The adapter may change under the walk: the drive is looked at
        // again from the start under the walk rule. A failure it does not
        // take for a change is the adapter's answer, not an extent that is
        // not there.
        CT_Walk(ctx, [&](int) {
            found = others = false;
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
                if (info.State == 6 && info.Container.id == 0xFFFFFFFFu && SameDrive(p.device, s.device) && !others) {
                    othersSpace = p;
                    others = true;
                }
                const FSA_PARTITION cursor = info.Partition;
                st = FsaGetFsaPartitionInfo(handle, 1, &cursor, &info);
            }
            if (st != FSA_STS_SUCCESS && st != FSA_STS_NO_MORE_PARTITIONS) FsaThrowStatus(st);
        });
        // Not this adapter's to use: whose it is, as a creation on that
        // space is told.
        if (!found && others) PCK_ThrowIfFreeSpaceNotOurs(ctx, othersSpace.device, othersSpace.start);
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

// What a creation of a container of containers made so far: its volumes
// (at their own numbers), then the container that joins them and the
// hidden numbers its members moved to. A step that fails deletes what was
// made, newest first, and fails with the step's status; what could not be
// deleted, or a step left part done, is reported with the commands that
// delete what is left.
class MadeSoFar {
public:
    MadeSoFar(FSAAPI_CONTEXT* ctx, void* handle, const char* kind) : ctx_(ctx), handle_(handle), kind_(kind) {}
    void Volume(uint32_t number) { volumes_.push_back(number); }
    void Joined(uint32_t number) {
        joined_ = number;
        joinedMade_ = true;
    }
    void Members(const std::vector<uint32_t>& hidden) { members_ = hidden; }
    // Runs step; a status it throws ends the creation as said above.
    void Run(const std::function<void()>& step) {
        const FSA_STATUS st = FsaCatchStatus([&] {
            step();
            return FSA_STS_SUCCESS;
        });
        if (st != FSA_STS_SUCCESS) Fail(st);
    }

private:
    // The numbers of what was made, in the order they are deleted: the
    // joining container before its members.
    std::vector<uint32_t> Made() const {
        if (!joinedMade_) return {volumes_.rbegin(), volumes_.rend()};
        std::vector<uint32_t> made = {joined_};
        made.insert(made.end(), members_.begin(), members_.end());
        return made;
    }
    static std::string Deletes(const std::vector<uint32_t>& numbers) {
        std::string out;
        for (size_t i = 0; i < numbers.size(); ++i)
            out += (i == 0 ? "" : ", then ") + std::string("\"container delete /always ") +
                   std::to_string(numbers[i]) + "\"";
        return out;
    }
    [[noreturn]] void Fail(FSA_STATUS cause) {
        if (cause == FSA_STS_LEFT_PART_DONE) {
            // The step's own report says what it left and how to finish;
            // what was made before it follows, to be deleted after.
            const std::string inner = CT_TakePartDoneCommands();
            char text[320] = {};
            (void)FsaGetErrorTextA(FSA_STS_LEFT_PART_DONE, text);  // 604 has its text: the report
            std::string what = text;
            const std::string prefix = "The operation was not completed as a whole: ";
            if (what.rfind(prefix, 0) == 0) what = what.substr(prefix.size());
            const std::vector<uint32_t> made = Made();
            if (made.empty()) CT_ThrowPartDoneWithCommands(what, inner);
            const std::string deletes =
                Deletes(made) + (made.size() == 1 ? " deletes the container" : " delete the containers");
            CT_ThrowPartDoneWithCommands(what,
                                         (inner.empty() ? "" : inner + ", then ") + deletes + " made for the " + kind_);
        }
        std::vector<uint32_t> left;
        FSA_STATUS undo = FSA_STS_SUCCESS;
        for (uint32_t n : Made()) {
            // Once one could not be deleted, the rest stay too (a member
            // stays while the container it belongs to does).
            if (undo == FSA_STS_SUCCESS)
                undo = FsaCatchStatus([&] {
                    tag_FSA_CONTAINER id;
                    CT_GetStandardID(ctx_, &id, n);
                    FSA_CONTAINER_ARGS args{};
                    return FsaContainer(handle_, &id, FSA_CO_DELETE_ALWAYS, &args);
                });
            if (undo != FSA_STS_SUCCESS) left.push_back(n);
        }
        if (left.empty()) FsaThrowStatus(cause);
        CT_ThrowFitted({"The " + kind_ + " was not created, and what was made for it could not all be deleted"},
                       Deletes(left) + (left.size() == 1 ? " deletes it" : " delete them"),
                       "The " + kind_ + " was not created, and what was made for it could not all be deleted; "
                       "\"container list\" shows it",
                       cause);
    }

    FSAAPI_CONTEXT* ctx_;
    void* handle_;
    std::string kind_;
    std::vector<uint32_t> volumes_, members_;
    uint32_t joined_ = 0;
    bool joinedMade_ = false;
};

// A volume on one extent, unnamed, noted as made once the creation filled
// it in, also when a step after its build failed (its cache settings, or
// one its own report tells: the delete named after that report's commands
// then takes it).
tag_FSA_CONTAINER Volume(MadeSoFar& made, void* handle, const FSA_STORAGE_DEVICE_SPACE& space, unsigned chunk,
                         const tag_FSA_CONTAINER_PARAMS* params) {
    tag_FSA_CONTAINER v, none;
    std::memset(&v, 0xFF, sizeof v);
    none = v;
    const FSA_STATUS st = FsaCreatePrimaryContainer(handle, &v, FSA_CT_VOLUME, nullptr, 1, &space, chunk, params);
    if (std::memcmp(&v, &none, sizeof v) != 0) made.Volume(v.id);
    Check(st);
    return v;
}

// The container joined from the volumes, noted as made with the numbers its
// members moved to once its creation is whole.
void Join(MadeSoFar& made, void* handle, tag_FSA_CONTAINER* out, FSA_CONTAINER_TYPE type, const char* name,
          const std::vector<tag_FSA_CONTAINER>& volumes, unsigned chunk) {
    (void)CT_TakeJoinedMembers();  // those of an earlier creation
    Check(FsaCreateSecondaryContainer(handle, out, type, name, static_cast<unsigned>(volumes.size()), volumes.data(),
                                      chunk));
    made.Joined(out->id);
    made.Members(CT_TakeJoinedMembers());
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
        MadeSoFar made(ctx, handle, type == FSA_CT_RAID10 ? "RAID-10" : "volume of mirrors");
        for (unsigned i = 0; i < count / 2; ++i) {
            made.Run([&] { volumes.push_back(Volume(made, handle, spaces[2 * i], chunk, params)); });
            mirrors.push_back(spaces[2 * i + 1].device);
        }
        made.Run([&] {
            Join(made, handle, out, type == FSA_CT_RAID10 ? FSA_CT_STRIPE : FSA_CT_VOLUME, name, volumes, chunk);
        });
        char label[16] = {};
        if (name != nullptr) std::memcpy(label, name, strnlen(name, sizeof label));
        made.Run([&] { Check(CT_SetName(ctx, out->id, label)); });
        if (params != nullptr) made.Run([&] { Check(FsaContainerSetCacheParams(handle, out, params)); });
        made.Run([&] { Check(FsaCreateMirrorFromVolume(handle, out, count / 2, mirrors.data())); });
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
        MadeSoFar made(ctx, handle, "volume of volumes");
        for (const FSA_STORAGE_DEVICE_SPACE& s : spaces)
            made.Run([&] { volumes.push_back(Volume(made, handle, s, chunk, nullptr)); });
        made.Run([&] { Join(made, handle, out, FSA_CT_VOLUME, name, volumes, chunk); });
        if (params != nullptr) made.Run([&] { Check(FsaContainerSetCacheParams(handle, out, params)); });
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
        if (!CT_IsGenerationCurrent(ctx, generation)) FsaThrowStatus(FSA_STS_CONFIGURATION_CHANGED);
        FsaMarkCachesStaleByChange(ctx);
        // The guard refused the call already if the partner came online (the only other answer).
        (void)CT_UpdateCache(ctx);
        std::vector<FSA_STORAGE_DEVICE_SPACE> work(spaces, spaces + count);
        for (FSA_STORAGE_DEVICE_SPACE& s : work) s.start = 0;
        Create(ctx, handle, name, out, type, chunk, cacheParams, work);
        // The container stands. A generation that cannot be read leaves the
        // caller's as it was: stale, so that its next call is refused (330)
        // rather than acting on the view this one changed.
        (void)FsaCatchStatus([&] {
            CT_GetGenerationId(ctx, generation);
            return FSA_STS_SUCCESS;
        });
        for (unsigned i = 0; i < count; ++i) {
            spaces[i].start = work[i].start;
            spaces[i].size = work[i].size;
        }
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}
