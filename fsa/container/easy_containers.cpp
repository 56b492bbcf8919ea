// The easy-container layer: generation, container list and the partition
// walk of one container.
#include <cstring>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ctr_info.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/container/walk.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa_easy.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {


// A walk reports at most this many partitions.
const size_t kMaxWalkPartitions = 48;
// Snapshots name another container to walk; a chain longer than this is
// refused rather than followed.
const int kMaxSnapshotHops = 4;

void ThrowIfStale(FSAAPI_CONTEXT* ctx, const tag_FSA_GENERATION* generation) {
    if (!CT_IsGenerationCurrent(ctx, generation)) FsaThrowStatus(FSA_STS_CONFIGURATION_CHANGED);
}

// In-memory partition `index` of container `owner` as the walk reports it:
// the drive, start 0 and the length in bytes; the generation is checked
// before and after each read. A record that names another container, or
// that names another slice when read again after its slice (a drive that
// left or came back renumbers both), is a mismatch.
FSA_PARTITION GetPartitionInfo(FSAAPI_CONTEXT* ctx, uint32_t index, uint32_t owner, const tag_FSA_GENERATION* generation,
                               uint8_t record[PARTITION_SIZE]) {
    ThrowIfStale(ctx, generation);
    CT_GetPartitionInMemory(ctx, index, record);
    ThrowIfStale(ctx, generation);
    if (Get16(record, par::FirstNumber) != owner) throw CtWalkMismatch{};
    uint32_t drive = 0;
    CT_GetSliceInfo(ctx, Get32(record, par::Slice), nullptr, nullptr, nullptr, &drive);
    ThrowIfStale(ctx, generation);
    uint8_t again[PARTITION_SIZE];
    CT_GetPartitionInMemory(ctx, index, again);
    if (Get32(again, par::Slice) != Get32(record, par::Slice) || Get16(again, par::FirstNumber) != owner ||
        Get32(again, par::StartSector) != Get32(record, par::StartSector))
        throw CtWalkMismatch{};
    FSA_PARTITION p;
    std::memset(&p, 0, sizeof p);
    SCSI_GetStandardID(ctx, &p.device, drive);
    p.size = static_cast<uint64_t>(Get32(record, par::SectorCount)) * 512;
    return p;
}

// The in-memory partition indices a description lists.
std::vector<uint32_t> Members(const uint8_t* description) {
    std::vector<uint32_t> out;
    const uint32_t n = std::min<uint32_t>(Get32(description, cttype::PartitionCount), CTTYPE_MEMBERS);
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t index = Get32(description, cttype::Members + 4 * i);
        if (index != 0) out.push_back(index);
    }
    return out;
}

void Collect(std::vector<FSA_PARTITION>& list, const FSA_PARTITION& p) {
    if (list.size() < kMaxWalkPartitions) list.push_back(p);
}

FSA_NODISCARD FSA_STATUS EnumPartitions(FSAAPI_CONTEXT* ctx, void* handle, tag_FSA_GENERATION* generation,
                          const tag_FSA_CONTAINER* container, FSA_PARTITION_CALLBACK callback, void* user,
                          int hops) {
    if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
        return FsaEnumPartitionsByContainer(FsaHandlePointer(partner), generation, container, callback, user);
    tag_FSA_GENERATION now;
    CT_GetGenerationId(ctx, &now);
    std::vector<uint8_t> description(CTTYPE_SIZE, 0);
    uint32_t kind = 0;
    if (!CT_GetContainer(ctx, container->id, description.data(), &kind)) FsaThrowStatus(FSA_STS_NO_SUCH_CONTAINER);
    std::vector<FSA_PARTITION> list;
    uint8_t record[PARTITION_SIZE];
    switch (kind) {
    case 1:
    case 3:
        for (uint32_t index : Members(description.data())) {
            CT_GetPartitionInMemory(ctx, index, record);
            if (Get32(record, par::StartSector) != 0) {
                Collect(list, GetPartitionInfo(ctx, index, container->id, &now, record));
                continue;
            }
            // The member is a container: its partitions.
            std::vector<uint8_t> member(CTTYPE_SIZE, 0);
            if (!CT_GetContainer(ctx, Get32(record, par::Slice), member.data(), nullptr))
                FsaThrowStatus(FSA_STS_NO_SUCH_CONTAINER);
            const uint32_t memberNumber = Get32(record, par::Slice);
            for (uint32_t inner : Members(member.data()))
                Collect(list, GetPartitionInfo(ctx, inner, memberNumber, &now, record));
        }
        break;
    case 2:
    case 4:
    case 7:
    case 8:
        for (uint32_t index : Members(description.data()))
            Collect(list, GetPartitionInfo(ctx, index, container->id, &now, record));
        break;
    case 5:
    case 6: {
        if (hops >= kMaxSnapshotHops) FsaThrowStatus(FSA_STS_NO_SUCH_CONTAINER);
        tag_FSA_CONTAINER related = *container;
        related.id = Get32(description.data(), cttype::SnapMemberSlot(kind));
        return EnumPartitions(ctx, handle, generation, &related, callback, user, hops + 1);
    }
    default:
        break;
    }
    ThrowIfStale(ctx, &now);
    for (const FSA_PARTITION& p : list)
        if (callback(FSA_PARTITION_EVENT_ONE, handle, container, &p, user) != FSA_STS_SUCCESS) return FSA_STS_SUCCESS;
    if (!list.empty()) callback(FSA_PARTITION_EVENT_END, handle, container, nullptr, user);
    return FSA_STS_SUCCESS;
}

}  // namespace

FSA_STATUS FsaGetCurrentGeneration(void* handle, tag_FSA_GENERATION* out) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        if (out == nullptr) return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        CT_GetGenerationId(ctx, out);
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_STATUS FsaGetContainerList(void* handle, tag_FSA_GENERATION* out, unsigned bytes, unsigned* count,
                               tag_FSA_CONTAINER* list) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        if (out == nullptr || count == nullptr || (list == nullptr && bytes != 0))
            return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        const size_t room = bytes / sizeof(tag_FSA_CONTAINER);
        struct Listed {
            tag_FSA_GENERATION generation;
            std::vector<tag_FSA_CONTAINER> found;
        };
        // The walk is one picture when the generation read after it is the
        // one read as it began; otherwise it is walked again from the start
        // under the walk rule (its bound and the command's time budget).
        bool moved = false;
        const Listed listed = CT_WalkChecked(
            ctx,
            [&](int) {
                Listed l;
                CT_GetGenerationId(ctx, &l.generation);
                const uint32_t limit = ctx->generalInfo.MaxAccessibleContainers;
                for (uint32_t n = 0; n < limit; ++n) {
                    if (CT_CheckConflicts(ctx, n) == 0) continue;
                    if (l.found.size() == room) FsaThrowStatus(FSA_STS_BUFFER_TOO_SMALL);
                    tag_FSA_CONTAINER c;
                    std::memset(&c, 0, sizeof c);
                    c.id = n;
                    l.found.push_back(c);
                }
                moved = !CT_IsGenerationCurrent(ctx, &l.generation);
                return l;
            },
            [&](const CtWalkMark&) { return moved; });
        if (!listed.found.empty()) std::memcpy(list, listed.found.data(), listed.found.size() * sizeof(tag_FSA_CONTAINER));
        *count = static_cast<unsigned>(listed.found.size());
        *out = listed.generation;
        return FSA_STATUS{FSA_STS_SUCCESS};
    });
}

FSA_STATUS FsaEnumPartitionsByContainer(void* handle, tag_FSA_GENERATION* generation,
                                        const tag_FSA_CONTAINER* container, FSA_PARTITION_CALLBACK callback,
                                        void* user) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        if (container == nullptr || callback == nullptr) return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        return CT_Walk(ctx, [&](int) { return EnumPartitions(ctx, handle, generation, container, callback, user, 0); });
    });
}
