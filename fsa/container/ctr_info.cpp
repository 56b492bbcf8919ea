#include "fsa/container/ctr_info.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/pck.h"
#include "fsa/container/phantom.h"
#include "fsa/container/walk.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa/unix/ctr_host_query.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kMaxContainerNumbers = 256;
// The configuration changed under a walk in a way it cannot read past.

struct Desc {
    uint8_t b[CTTYPE_SIZE];
    uint32_t kind = 0;
    // A kind the information does not know is told by the information
    // itself (61 and the unknown type).
    FSA_NODISCARD bool Read(FSAAPI_CONTEXT* ctx, uint32_t n) { return CT_GetContainerOfAnyKind(ctx, n, b, &kind) != 0; }
    uint32_t Flags() const { return Get32(b, cttype::Flags); }
    uint32_t Count() const {
        const uint32_t n = Get32(b, cttype::PartitionCount);
        return n < CTTYPE_MEMBERS ? n : CTTYPE_MEMBERS;
    }
    uint32_t Member(uint32_t i) const { return Get32(b, cttype::Members + 4 * i); }
    uint32_t Related(int slot) const { return Get32(b, cttype::Related1 + 4 * static_cast<size_t>(slot - 1)); }
    uint64_t Sectors() const {
        return (static_cast<uint64_t>(Get32(b, cttype::SizeHigh)) << 32) | Get32(b, cttype::SizeLow);
    }
    uint32_t FirstNonZero() const {
        for (uint32_t i = 0; i < Count(); ++i)
            if (Member(i) != 0) return Member(i);
        return 0;
    }
};

// A member record that contradicts the description it was read by: the
// description is asked for again, and another answer (the container's
// members moved; the container went) shows the container moved under the
// read, which neither the configuration age nor the slice count may tell.
[[noreturn]] void Contradicted(FSAAPI_CONTEXT* ctx, uint32_t n, const Desc& d) {
    Desc again;
    bool moved = !again.Read(ctx, n) || again.kind != d.kind || again.Count() != d.Count();
    for (uint32_t i = 0; !moved && i < d.Count(); ++i) moved = again.Member(i) != d.Member(i);
    throw CtWalkMismatch{moved};
}

struct Skip {};     // the container is not shown

tag_FSA_CONTAINER None() { return tag_FSA_CONTAINER{kNone, 0, 0}; }

tag_FSA_CONTAINER StdTag(FSAAPI_CONTEXT* ctx, uint32_t n) {
    tag_FSA_CONTAINER t;
    CT_GetStandardID(ctx, &t, n);
    return t;
}

void ReadPartition(FSAAPI_CONTEXT* ctx, uint32_t index, uint8_t* p) { CT_GetPartitionInMemory(ctx, index, p); }

bool OnContainer(const uint8_t* p) { return Get32(p, par::StartSector) == 0 && Get32(p, par::FirstType) != CTT_LEGACY; }

// Link rule: two link numbers (54, 55) and their keys (58, 59).
FSA_NODISCARD bool LinkOf(const uint8_t* p, uint32_t n, uint32_t* link) {
    if (Get8(p, par::SnapKeyFirst) == n && (Get8(p, par::SnapFirst) || Get8(p, par::SnapSecond))) {
        *link = Get8(p, par::SnapFirst);
        return true;
    }
    if (Get8(p, par::SnapKeySecond) == n && (Get8(p, par::SnapFirst) || Get8(p, par::SnapSecond))) {
        *link = Get8(p, par::SnapSecond);
        return true;
    }
    return false;
}

bool AnyLink(const uint8_t* p) {
    return Get8(p, par::SnapFirst) || Get8(p, par::SnapSecond) || Get8(p, par::SnapKeyFirst) || Get8(p, par::SnapKeySecond);
}

uint32_t SameKindOfMembers(FSAAPI_CONTEXT* ctx, const Desc& d, bool* allSame) {
    uint32_t kind = 0;
    *allSame = true;
    for (uint32_t i = 0; i < d.Count(); ++i) {
        if (d.Member(i) == 0) continue;
        uint8_t p[PARTITION_SIZE];
        ReadPartition(ctx, d.Member(i), p);
        Desc md;
        if (!OnContainer(p) || !md.Read(ctx, Get16(p, par::FirstNumber))) {
            *allSame = false;
            return 0;
        }
        if (kind == 0) kind = md.kind;
        else if (md.kind != kind) *allSame = false;
    }
    return kind;
}

void FillKind2Mirror(FSAAPI_CONTEXT* ctx, uint32_t n, const uint8_t* p, FSA_CONTAINER_INFO* info, size_t ownerOff,
                     size_t otherOff) {
    info->MirrorState = CT_MirrorStateOf(Get32(p, par::MirrorState));
    if ((info->MirrorState == 2 || info->MirrorState == 3)) {
        const uint32_t owner = Get16(p, ownerOff), other = Get16(p, otherOff);
        if (owner == n) {
            info->IsMirrorSnapshot = 0;
            info->MirrorOther = StdTag(ctx, other);
        } else if (other == n) {
            info->IsMirrorSnapshot = 1;
            info->MirrorOther = StdTag(ctx, owner);
        } else {
            info->MirrorState = 0;
        }
    }
}

// The entries of missing members say so in the form of the container's
// other entries. Among container members a missing one names no container
// (-1). Otherwise the entries are device entries (first word 1 for a missing
// one), also when no member is there at all: the record must not read as a
// container made of containers, whose entries' first word would name
// container 1.
void MarkMissingMembers(FSA_CONTAINER_INFO* info, const std::vector<uint32_t>& missing, bool containerMembers) {
    if (!containerMembers) {
        info->HasDeviceMembers = 1;
        return;
    }
    for (uint32_t i : missing) {
        FSA_CONTAINER_MEMBER& m = info->Members[i];
        std::memset(&m, 0, sizeof m);
        m.container = None();
    }
}

// A container none of whose members is there has no partition of its own to
// name the container it is a member of; the partition that container holds
// for it (one on a container, in the partition cache) names it instead.
void LinkToParent(FSAAPI_CONTEXT* ctx, uint32_t n, FSA_CONTAINER_INFO* info) {
    uint32_t parent = kNone;
    {
        CtCacheScope cache(ctx);
        for (uint32_t i = 0; i < cache.Count() && parent == kNone; ++i) {
            const uint8_t* p = cache.Elements()[i].partition;
            if (OnContainer(p) && Get16(p, par::FirstNumber) == n && Get16(p, par::SecondCount) != 0)
                parent = Get16(p, par::SecondNumber);
        }
    }
    if (parent == kNone) return;
    info->Usage = 0;
    info->LinkedContainer = StdTag(ctx, parent);
}

// Fills the record of container n whose description was read. Throws Skip
// for a container that is not shown. A member found missing while the
// container does not say one is sets *memberWentMissing: the member is
// marked missing all the same.
FSA_NODISCARD FSA_STATUS Fill(FSAAPI_CONTEXT* ctx, uint32_t n, const Desc& d, FSA_CONTAINER_INFO* info, uint32_t length,
                              bool* memberWentMissing) {
    std::memset(info, 0, FSA_CONTAINER_INFO_FIXED);
    info->Container = StdTag(ctx, n);
    info->FamilyHead = info->FamilySource = info->FamilyDest = info->FamilyCopy = info->FamilyTemp = info->FamilyRaid5 = None();
    info->MirrorOther = info->LinkedContainer = info->SnapshotPartner = None();
    info->Usage = 3;
    info->DiskNumber = -1;

    const uint32_t flags = d.Flags();
    uint32_t kind = d.kind;
    bool becomingMirror = false;
    info->IsReadOnly = (flags >> 28) & 1;
    info->IsLocked = (flags >> 31) & 1;
    info->Size = d.Sectors() * 512;
    if (kind != CTT_LEGACY) info->SkipsPartitionDetails = (flags >> 7) & 1;
    info->ExtendedType = GetExtendedType(ctx, n, kind, d.b);

    switch (kind) {
    case CTT_VOLUME: {
        info->Type = FSA_CT_VOLUME;
        if (d.Count() == 1 && d.Member(0) != 0) {
            uint8_t p[PARTITION_SIZE];
            ReadPartition(ctx, d.Member(0), p);
            if (Get32(p, par::Flags) & par::FLAG_BECOMING_MIRROR) {
                becomingMirror = true;
                kind = CTT_MIRROR;
                info->Type = FSA_CT_MIRROR;
                info->MirrorState = 5;
            }
        }
        break;
    }
    case CTT_MIRROR: {
        info->Type = FSA_CT_MIRROR;
        const uint32_t index = d.Member(0) != 0 ? d.Member(0) : (d.Count() > 1 ? d.Member(1) : 0);
        if (index != 0) {
            uint8_t p[PARTITION_SIZE];
            ReadPartition(ctx, index, p);
            info->MirrorState = CT_MirrorStateOf(Get32(p, par::MirrorState));
            if ((info->MirrorState == 2 || info->MirrorState == 3) && Get32(p, par::StartSector) != 0)
                FillKind2Mirror(ctx, n, p, info, par::FirstNumber, par::MirrorOther);
            if (info->MirrorState == 0) throw Skip{};
        }
        // A mirror none of whose halves is there (their drives left) has no
        // partition to tell a hidden half by: it is shown, its members
        // missing.
        break;
    }
    case CTT_STRIPE:
        info->Type = FSA_CT_STRIPE;
        info->ChunkSize = Get32(d.b, cttype::Chunk) * 512;
        if (info->ExtendedType == FSA_CT_RAID10) {
            for (uint32_t i = 0; i < d.Count(); ++i) {
                uint8_t p[PARTITION_SIZE];
                Desc md;
                bool ok = d.Member(i) != 0;
                if (ok) {
                    ReadPartition(ctx, d.Member(i), p);
                    ok = OnContainer(p) && md.Read(ctx, Get16(p, par::FirstNumber)) && md.kind == CTT_MIRROR;
                }
                for (uint32_t j = 0; ok && j < md.Count(); ++j) {
                    if (md.Member(j) == 0) {
                        ok = false;
                        break;
                    }
                    uint8_t mp[PARTITION_SIZE];
                    ReadPartition(ctx, md.Member(j), mp);
                    if (Get32(mp, par::Condition) != 0) ok = false;
                }
                if (!ok) info->IsUnprotected = 1;
            }
        }
        break;
    case CTT_RAID5:
        info->Type = FSA_CT_RAID5;
        info->ChunkSize = Get32(d.b, cttype::Chunk) * 512;
        if (d.Member(0) != 0) {
            uint8_t p[PARTITION_SIZE];
            ReadPartition(ctx, d.Member(0), p);
            info->Raid5Flag = (Get32(p, par::Condition) & par::CONDITION_RAID5_NOT_INITIALISED) == 0;
        }
        break;
    case CTT_SNAPSHOT_SOURCE:
    case CTT_SNAPSHOT: {
        const bool source = kind == CTT_SNAPSHOT_SOURCE;
        info->Type = source ? FSA_CT_SNAPSHOT_SOURCE : FSA_CT_SNAPSHOT;
        info->MemberCount = 1;
        info->SnapshotPartner = StdTag(ctx, Get32(d.b, cttype::SnapPartnerSlot(kind)));
        info->Members[0].container = StdTag(ctx, Get32(d.b, cttype::SnapMemberSlot(kind)));
        info->ChunkSize = Get32(d.b, cttype::Chunk) * 512;
        if (!source && Get8(d.b, cttype::SnapshotByte) != 0) info->Usage = 6;
        else info->Usage = CT_GetContainerUsage(ctx, n);
        break;
    }
    case CTT_RECONFIG: {
        info->Type = FSA_CT_RECONFIG;
        info->FamilyRole = 1;
        info->HasFamily = 1;
        info->FamilyHead = info->Container;
        tag_FSA_CONTAINER* tags[] = {&info->FamilyRaid5, &info->FamilyTemp, &info->FamilyCopy, &info->FamilyDest,
                                     &info->FamilySource};
        const uint32_t capacity = (length - FSA_CONTAINER_INFO_FIXED) / 28;
        info->MemberCount = 0;
        for (int slot = 5; slot >= 1; --slot) {
            const uint32_t r = d.Related(slot);
            if (r == 0) continue;
            *tags[5 - slot] = StdTag(ctx, r);
            if (info->MemberCount >= capacity) FsaThrowStatus(FSA_STS_BUFFER_TOO_SMALL);
            std::memset(&info->Members[info->MemberCount], 0, 28);
            info->Members[info->MemberCount++].container = *tags[5 - slot];
        }
        info->Usage = CT_GetContainerUsage(ctx, n);
        info->DriveLetter = 0;
        info->DiskNumber = -1;
        CT_GetCtrDiskSetInfo(ctx, n, &info->DiskSetInfo);
        CT_GetContainerDelay(ctx, n, &info->Delay);
        // A label the adapter would not give is no blank label.
        if (info->FamilySource.id != kNone) {
            const FSA_STATUS named = CT_GetName(ctx, info->FamilySource.id, info->Name);
            if (named != FSA_STS_SUCCESS) FsaThrowStatus(named);
        }
        return FSA_STS_SUCCESS;
    }
    case CTT_LEGACY:
        info->Type = FSA_CT_LEGACY;
        info->ChunkSize = 0;
        break;
    default:
        CT_DebugPrint("FsaGetContainerInfo: Container Type is UNKNOWN!!\n");
        info->Type = FSA_CT_UNKNOWN;
        return FSA_STS_UNKNOWN_CONTAINER_KIND;
    }

    CT_GetContainerDelay(ctx, n, &info->Delay);
    info->HasFamily = PCK_ContainerIs(ctx, n, 0x40, FSA_RETURN_IT);
    if (!info->SkipsPartitionDetails && d.Member(0) != 0 && info->Type != 5 && info->Type != 6) {
        uint8_t p[PARTITION_SIZE];
        ReadPartition(ctx, d.Member(0), p);
        const uint8_t src = Get8(p, par::FamilySource), dst = Get8(p, par::FamilyDest), tmp = Get8(p, par::FamilyTemp);
        if (src || dst || tmp) {
            info->HasFamily = 1;
            info->FamilyHead = StdTag(ctx, Get8(p, par::FamilyHead));
            struct { size_t off; tag_FSA_CONTAINER* tag; uint32_t role; } slots[] = {
                {par::FamilySource, &info->FamilySource, 2}, {par::FamilyDest, &info->FamilyDest, 3},
                {par::FamilyCopy, &info->FamilyCopy, 4},     {par::FamilyRaid5, &info->FamilyRaid5, 5},
                {par::FamilyTemp, &info->FamilyTemp, 7}};
            const uint32_t own = Get16(p, par::FirstNumber);
            for (auto& s : slots) {
                const uint8_t v = Get8(p, s.off);
                if (v == 0) continue;
                *s.tag = StdTag(ctx, v);
                if (src && own == v) info->FamilyRole = s.role;
            }
        }
    }
    if (info->Type != 5 && info->Type != 6) info->Usage = CT_GetContainerUsage(ctx, n);
    const bool snapshotKind = info->Type == 5 || info->Type == 6;
    if (!snapshotKind) info->MemberCount = becomingMirror ? 2 : d.Count();
    if (length < FSA_CONTAINER_INFO_FIXED + static_cast<uint64_t>(info->MemberCount) * 28)
        FsaThrowStatus(FSA_STS_BUFFER_TOO_SMALL);
    if (snapshotKind) {
        info->DriveLetter = 0;
        info->DiskNumber = -1;
        CT_GetCtrDiskSetInfo(ctx, n, &info->DiskSetInfo);
        info->IsSystemDevice = 0;
        info->IsSystemBootDevice = 0;
        return FSA_STS_SUCCESS;
    }

    bool firstPresent = true, anyContainerMember = false;
    std::vector<uint32_t> missing;
    for (uint32_t i = 0; i < info->MemberCount; ++i) {
        FSA_CONTAINER_MEMBER& m = info->Members[i];
        std::memset(&m, 0, sizeof m);
        const uint32_t index = i < d.Count() ? d.Member(i) : 0;
        uint8_t p[PARTITION_SIZE] = {};
        if (index != 0) ReadPartition(ctx, index, p);
        if (index == 0 || (!OnContainer(p) && Get32(p, par::Slice) == kNone)) {
            if (PCK_ContainerIs(ctx, n, 0x2, FSA_RETURN_IT) != 1) {
                *memberWentMissing = true;
            }
            m.space.device.zero = 1;
            if (kind == CTT_RAID5 && info->MemberCount > 1) m.space.size = info->Size / (info->MemberCount - 1);
            else if (kind == CTT_MIRROR) m.space.size = info->Size;
            missing.push_back(i);
            continue;
        }
        // The member's record names the container and the member's place in
        // it; one that names another was read by a number the description
        // gave before the adapter's table changed.
        if (!OnContainer(p) && (Get16(p, par::FirstNumber) != n || Get16(p, par::Position) != i)) Contradicted(ctx, n, d);
        CT_MoveCreationInfo(p, info);
        if (OnContainer(p)) {
            anyContainerMember = true;
            const uint32_t member = Get16(p, par::FirstNumber);
            m.container = StdTag(ctx, member);
            Desc md;
            const bool known = md.Read(ctx, member);
            if (firstPresent) {
                info->MemberAttribute = Get16(p, par::Attribute);
                uint8_t mp[PARTITION_SIZE];
                uint32_t link = 0;
                if (known && md.FirstNonZero() != 0) {
                    ReadPartition(ctx, md.FirstNonZero(), mp);
                    if (LinkOf(mp, n, &link)) info->LinkedContainer = StdTag(ctx, link);
                }
            }
            if (known && md.kind == CTT_MIRROR && (info->MirrorState == 0 || info->MirrorState == 4) &&
                md.FirstNonZero() != 0) {
                uint8_t mp[PARTITION_SIZE];
                ReadPartition(ctx, md.FirstNonZero(), mp);
                FillKind2Mirror(ctx, n, mp, info, par::SecondNumber, par::SecondMirrorOther);
                if (CT_MirrorStateOf(Get32(mp, par::MirrorState)) == 2 || CT_MirrorStateOf(Get32(mp, par::MirrorState)) == 3)
                    if (info->MirrorState == 0) throw Skip{};
            }
        } else {
            if (firstPresent) info->HasDeviceMembers = 1;
            if (PCK_ContainerIs(ctx, n, 0x8, FSA_RETURN_IT) == 1) {
                info->Usage = 0;
                info->LinkedContainer =
                    StdTag(ctx, info->IsMirrorSnapshot ? Get16(p, par::SecondMirrorOther) : Get16(p, par::SecondNumber));
            }
            info->MemberAttribute = Get16(p, par::Attribute);
            if ((kind == CTT_RAID5 || kind == CTT_MIRROR) && Get32(p, par::Condition) != 0) info->IsUnprotected = 1;
            uint32_t link = 0;
            if (AnyLink(p) && LinkOf(p, n, &link)) info->LinkedContainer = StdTag(ctx, link);
            uint32_t drive = 0;
            CT_GetSliceInfo(ctx, Get32(p, par::Slice), nullptr, nullptr, nullptr, &drive);
            // A drive that left or came back between the two reads renumbers
            // the slices (and the partitions after it): the record read again
            // must still name the same slice, container and place, or the
            // slice read was another drive's. The record asked for twice and
            // answered otherwise is itself the evidence that it moved (a
            // failover puts the member on its spare under the same number).
            uint8_t again[PARTITION_SIZE];
            ReadPartition(ctx, index, again);
            if (Get32(again, par::Slice) != Get32(p, par::Slice) || Get16(again, par::FirstNumber) != n ||
                Get16(again, par::Position) != i || Get32(again, par::StartSector) != Get32(p, par::StartSector))
                throw CtWalkMismatch{true};
            SCSI_GetStandardID(ctx, &m.space.device, drive);
            m.space.start = static_cast<uint64_t>(Get32(p, par::StartSector)) * 512;
            m.space.size = static_cast<uint64_t>(Get32(p, par::SectorCount)) * 512;
        }
        firstPresent = false;
    }
    if (!missing.empty()) MarkMissingMembers(info, missing, anyContainerMember);
    if (info->MemberCount > 0 && missing.size() == info->MemberCount) LinkToParent(ctx, n, info);

    if ((info->MirrorState == 4 && info->IsMirrorSnapshot) || CT_CheckConflicts(ctx, n) == 0) throw Skip{};
    {
        const FSA_STATUS named = CT_GetName(ctx, n, info->Name);
        if (named != FSA_STS_SUCCESS) FsaThrowStatus(named);
    }
    CT_GetCtrDiskSetInfo(ctx, n, &info->DiskSetInfo);
    if ((info->IsMirrorSnapshot && info->MirrorState == 3) || PCK_ContainerIs(ctx, n, 0x40000, FSA_RETURN_IT) == 1) {
        info->Usage = 0;
        info->DriveLetter = 0;
        info->DiskNumber = -1;
        info->MaxFileSystemExtension = 0;
    } else {
        // The host side of this platform: no drive letters or disk numbers,
        // no limit on file-system growth, no system or boot containers.
        info->DriveLetter = 0;
        info->DiskNumber = -1;
        info->MaxFileSystemExtension = ~0ull;
        info->MaxExtensionQualifier = 0;
        info->FileSystemSmaller = 0;
        info->IsSystemDevice = 0;
        info->IsSystemBootDevice = 0;
    }
    return FSA_STS_SUCCESS;
}

// Reads container n: 1 filled, 11 not shown, other statuses thrown. The
// container is read in many requests: a read that fails after the
// configuration moved under it, or one that found a member missing that
// the container does not say is missing, while it moved, reads the
// container again from its description (11 when it went meanwhile).
// Without evidence of a move the member is shown missing, at once.
FSA_NODISCARD FSA_STATUS Query(FSAAPI_CONTEXT* ctx, uint32_t n, const Desc& first, FSA_CONTAINER_INFO* info,
                               uint32_t length) {
    bool memberWentMissing = false;
    return CT_WalkChecked(
        ctx,
        [&](int walk) -> FSA_STATUS {
            memberWentMissing = false;
            Desc again;
            if (walk > 1 && !again.Read(ctx, n)) return FSA_STS_NO_SUCH_CONTAINER;
            const Desc& d = walk > 1 ? again : first;
            try {
                return Fill(ctx, n, d, info, length, &memberWentMissing);
            } catch (const Skip&) {
                return FSA_STS_NO_SUCH_CONTAINER;
            }
        },
        [&](const CtWalkMark& mark) { return memberWentMissing && CT_WalkMetChange(ctx, mark); });
}

uint32_t IndexFromSerial(FSAAPI_CONTEXT* ctx, uint32_t serial) {
    for (uint32_t i = 0; i < ctx->clusteredCount && i < 16; ++i)
        if (ctx->clustered[i].serial == serial) return i;
    return 0;
}

void MapMembersToLocal(FSAAPI_CONTEXT* ctx, FSA_CONTAINER_INFO* info, uint32_t length) {
    const uint32_t capacity = (length - FSA_CONTAINER_INFO_FIXED) / 28;
    for (uint32_t i = 0; i < info->MemberCount && i < capacity; ++i) {
        FSA_STORAGE_DEVICE& dev = info->Members[i].space.device;
        if (dev.zero == 1) continue;
        const int32_t bus = FsaMapPartnerToLocalBus(FsaHandlePointer(ctx->handle), dev.scsi.bus);
        dev.scsi.bus = static_cast<uint8_t>(bus);
    }
}

}  // namespace

uint32_t GetExtendedType(FSAAPI_CONTEXT* ctx, uint32_t n, uint32_t kind, const uint8_t* description) {
    Desc d;
    std::memcpy(d.b, description, CTTYPE_SIZE);
    d.kind = kind;
    switch (kind) {
    case 1:
    case 3: {
        const uint32_t first = d.Member(0);
        if (first == 0) return kind == 1 ? 3 : 2;
        uint8_t p[PARTITION_SIZE];
        ReadPartition(ctx, first, p);
        Desc md;
        if (!OnContainer(p) || !md.Read(ctx, Get16(p, par::FirstNumber))) return kind == 1 ? 3 : 2;
        bool same = false;
        const uint32_t memberKind = SameKindOfMembers(ctx, d, &same);
        if (!same) return 22;
        if (kind == 1) {
            switch (memberKind) {
            case 1: return 20;
            case 2: return 15;
            case 3: return 17;
            case 4: return 19;
            case 13: return 18;
            default: return 22;
            }
        }
        switch (memberKind) {
        case 2: return 13;
        case 3: return 14;
        case 4: return 26;
        default: return 22;
        }
    }
    case 2: return 1;
    case 4: return 4;
    case 5:
    case 6: {
        const uint32_t r = Get32(d.b, cttype::SnapMemberSlot(kind));
        Desc md;
        if (r == n || !md.Read(ctx, r)) return 6;
        if (md.kind == 5 || md.kind == 6) return 6;  // a pair never nests
        return GetExtendedType(ctx, r, md.kind, md.b);
    }
    case 7: return 16;
    case 8: return 21;
    case 9: return 9;
    case 10: return 13;
    case 11: return 14;
    case 12: return 15;
    case 13: return 11;
    default: return 22;
    }
}

FSA_STATUS CT_GetMostContainerInfo(FSAAPI_CONTEXT* ctx, int next, const tag_FSA_CONTAINER* container,
                                   FSA_CONTAINER_INFO* info, uint32_t length) {
    if (info == nullptr) return FSA_STS_NULL_ARGUMENT;
    if (container != nullptr && next == 0) {
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container)) {
            FSA_STATUS st = FsaGetMostContainerInfo(FsaHandlePointer(partner), 0, container, info, length);
            if (st == FSA_STS_SUCCESS && info->HasDeviceMembers) MapMembersToLocal(ctx, info, length);
            return st;
        }
    }
    if (length < sizeof(FSA_CONTAINER_INFO)) return FSA_STS_BUFFER_TOO_SMALL;
    if (container == nullptr && next == 0) return FSA_STS_NULL_ARGUMENT;

    if (next == 0) {
        const uint32_t n = container->id;
        Desc d;
        if (d.Read(ctx, n)) return Query(ctx, n, d, info, length);
        if (CT_GetPhantomContainer(ctx, n, info, length)) return FSA_STS_SUCCESS;
        if (ctx->partnerHandle != 0 && CT_PhantomOrRealExists(ctx, n)) {
            for (uint32_t i = 1; i < ctx->clusteredCount && i < 16; ++i) {
                tag_FSA_CONTAINER t{n, 0, ctx->clustered[i].serial};
                if (FsaGetMostContainerInfo(FsaHandlePointer(ctx->partnerHandle), 0, &t, info, length) == FSA_STS_SUCCESS &&
                    info->DiskSetInfo.channelKind == 1)
                    return FSA_STS_SUCCESS;
            }
        }
        return FSA_STS_NO_SUCH_CONTAINER;
    }

    const uint32_t adapters = ctx->clusteredCount > 1 ? (ctx->clusteredCount < 16 ? ctx->clusteredCount : 16) : 1;
    uint32_t n = 0, idx = 0;
    if (container != nullptr) {
        n = container->id;
        idx = IndexFromSerial(ctx, container->serial) + 1;
        if (idx >= adapters) {
            ++n;
            idx = 0;
        }
    }
    // Container numbers of this adapter family fit a byte (the snapshot and
    // family fields of a partition hold them): a larger count from the
    // adapter would only make the walk ask for numbers nobody can hold.
    const uint32_t count = std::min<uint32_t>(CT_GetContainerCount(ctx, nullptr, nullptr), kMaxContainerNumbers);
    // One whole record per clustered adapter (slot 0 unused), empty first.
    std::vector<std::unique_ptr<uint8_t, decltype(&std::free)>> slots;
    for (uint32_t i = 0; i < adapters; ++i) {
        slots.emplace_back(static_cast<uint8_t*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER)), &std::free);
        if (!slots.back()) FsaThrowStatus(FSA_STS_NO_MEMORY);
        reinterpret_cast<FSA_CONTAINER_INFO*>(slots.back().get())->Container.id = kNone;
    }
    bool exhausted[16] = {};
    while (n < count) {
        if (idx == 0) {
            Desc d;
            if (d.Read(ctx, n)) {
                FSA_STATUS st = Query(ctx, n, d, info, length);
                if (st != FSA_STS_NO_SUCH_CONTAINER) return st;
            } else if (CT_GetPhantomContainer(ctx, n, info, length)) {
                return FSA_STS_SUCCESS;
            }
        } else if (ctx->partnerHandle != 0 && !exhausted[idx]) {
            auto* slot = reinterpret_cast<FSA_CONTAINER_INFO*>(slots[idx].get());
            if (slot->Container.id == kNone || slot->Container.id < n) {
                tag_FSA_CONTAINER t{n == 0 ? 0 : n - 1, 0, ctx->clustered[idx].serial};
                FSA_STATUS st = FsaGetMostContainerInfo(FsaHandlePointer(ctx->partnerHandle), 1, n == 0 ? nullptr : &t,
                                                        slot, FSA_CONTAINER_INFO_BUFFER);
                if (st == 462) st = FSA_STS_NO_MORE_CONTAINERS;
                if (st == FSA_STS_NO_MORE_CONTAINERS) exhausted[idx] = true;
                else if (st != FSA_STS_SUCCESS) return st;
            }
            if (!exhausted[idx] && slot->Container.id == n && slot->DiskSetInfo.channelKind == 1) {
                MapMembersToLocal(ctx, slot, FSA_CONTAINER_INFO_BUFFER);
                std::memcpy(info, slot, length < FSA_CONTAINER_INFO_BUFFER ? length : FSA_CONTAINER_INFO_BUFFER);
                return FSA_STS_SUCCESS;
            }
        }
        if (++idx >= adapters) {
            ++n;
            idx = 0;
        }
    }
    return FSA_STS_NO_MORE_CONTAINERS;
}

FSA_STATUS CT_GetExtendedInfo(FSAAPI_CONTEXT* ctx, FSA_CONTAINER_INFO* info) {
    if (info == nullptr) return FSA_STS_SUCCESS;
    info->SpecialFile[0] = 0;
    char name[32] = {};
    for (int i = 0; i < 15 && ctx->generalInfo.AdapterName[i] != 0; ++i)
        name[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(ctx->generalInfo.AdapterName[i] & 0x7F)));
    faos_ContainerSpecialFile(FsaHandlePointer(ctx->handle), name, info->SpecialFile, static_cast<int>(info->Container.id));
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaGetMostContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                                   unsigned length) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return FSA_STATUS{FSA_STS_NOT_AVAILABLE_ON_OS};
        return CT_GetMostContainerInfo(ctx, next, container, info, length);
    });
}

FSA_STATUS FsaGetExtendedInfo(void* handle, int, const tag_FSA_CONTAINER*, FSA_CONTAINER_INFO* info, unsigned) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return FSA_STATUS{FSA_STS_NOT_AVAILABLE_ON_OS};
        if (info == nullptr) return FSA_STATUS{FSA_STS_NULL_ARGUMENT};
        return CT_GetExtendedInfo(ctx, info);
    });
}

FSA_STATUS FsaGetContainerInfo(void* handle, int next, const tag_FSA_CONTAINER* container, FSA_CONTAINER_INFO* info,
                               unsigned length) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return FSA_STATUS{FSA_STS_NOT_AVAILABLE_ON_OS};
        // A walk from its start reads the configuration fresh (a read's own
        // refresh, not a change): a walk made again after a change then
        // reads what the adapter holds now, as a partition walk does.
        if (next != 0 && container == nullptr) CT_RefreshCacheForRead(ctx);
        FSA_STATUS st = CT_GetMostContainerInfo(ctx, next, container, info, length);
        // The host's disk is part of the record: a query of it that failed
        // fails the record.
        if (st == FSA_STS_SUCCESS) st = FsaCatchStatus([&] { return CT_GetExtendedInfo(ctx, info); });
        return st;
    });
}

// ---------------------------------------------------------------------------
// Partition walk

namespace {

void FillPartitionInfo(FSAAPI_CONTEXT* ctx, const FSA_PARTITION_CACHE_ELEMENT& e, FSA_PARTITION_INFO* info) {
    std::memset(info, 0, sizeof *info);
    SCSI_GetStandardID(ctx, &info->Partition.device, PceDrive(e));
    info->Partition.start = static_cast<uint64_t>(PceStart(e)) * 512;
    info->Partition.size = static_cast<uint64_t>(PceCount(e)) * 512;
    const uint32_t flags = PceWord(e, par::Flags);
    const uint32_t position = PceHalf(e, par::Position);
    uint32_t state;
    // Space on a drive of a disk set the partner owns is the partner's, as
    // its partitions on a shared drive are: not free here. Space on a drive
    // of a set nobody owns is the set's: not free either, and no
    // controller's (no container, serial 0).
    const bool partners = PceIsFree(e) && CT_IsPartnersSpace(ctx, e);
    const bool unowned = PceIsFree(e) && !partners && CT_IsUnownedSetSpace(e);
    if (partners || unowned) state = 6;
    else if (PceIsFree(e)) state = 0;
    else if (e.state == PCE_ON_DISK) state = 6;
    else if (flags & par::FLAG_REBUILDING) state = 3;
    else if (((PceWord(e, par::MemberMask) >> (position % 32)) & 1) || e.state == PCE_NO_MBR) state = 4;
    else if (flags & par::FLAG_OFFLINE) state = 5;
    else if (flags & par::FLAG_CONFIGURED) state = 1;
    else state = 2;
    info->State = state;
    info->ContainerType = CT_GetFsaCtrType(PceWord(e, par::FirstType));
    info->Container = None();
    info->Parent = None();
    if (state >= 1 && state <= 6 && state != 5 && !partners && !unowned) {
        info->Container = tag_FSA_CONTAINER{PceHalf(e, par::FirstNumber), 0, CtOwnSerial(ctx)};
        CT_GetStandardID(ctx, &info->Container, PceHalf(e, par::FirstNumber));
        if (e.diskSet.channelKind == 1)
            info->Container.serial = FsaGetSerialFromDSOwner(static_cast<uint32_t>(e.diskSet.owner),
                                                             static_cast<uint32_t>(e.diskSet.owner >> 32));
    }
    // Reserved to the partner: no container, the owner's serial.
    if (partners) info->Container.serial = FsaGetSerialFromDSOwner(static_cast<uint32_t>(e.diskSet.owner),
                                                                   static_cast<uint32_t>(e.diskSet.owner >> 32));
    info->ParentType = CT_GetFsaCtrType(PceWord(e, par::SecondType));
    if (state == 1 && PceHalf(e, par::SecondCount) != 0) CT_GetStandardID(ctx, &info->Parent, PceHalf(e, par::SecondNumber));
    info->IsReadOnly = PceWord(e, par::ReadOnly) != 0;
    info->HasMemberIndex = position != 0;
}

bool SameAsLast(const FSA_PARTITION_LIST_HOLDER* h, const FSA_PARTITION* p) {
    return std::memcmp(h->lastPartition, p, sizeof h->lastPartition) == 0;
}

// Whether the list the lock holds answers every lookup as `before` does:
// the same elements, each with the same record, state and disk set, in the
// same order.
bool SameList(const std::vector<FSA_PARTITION_CACHE_ELEMENT>& before, const CtCacheLock& now) {
    if (before.size() != now.Count()) return false;
    const FSA_PARTITION_CACHE_ELEMENT* els = now.Elements();
    for (size_t i = 0; i < before.size(); ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& a = before[i];
        const FSA_PARTITION_CACHE_ELEMENT& b = els[i];
        if (std::memcmp(a.partition, b.partition, sizeof a.partition) != 0 || a.state != b.state ||
            std::memcmp(&a.diskSet, &b.diskSet, sizeof a.diskSet) != 0)
            return false;
    }
    return true;
}

// A partition the adapter's list does not hold: a walk that followed it
// has met a change; any other lookup finds no partition there.
FSA_STATUS NotHeld(bool following) {
    return following ? FSA_STATUS{FSA_STS_CONFIGURATION_CHANGED} : FSA_STATUS{FSA_STS_NO_MORE_PARTITIONS};
}

// One lookup of the partition walk in the list as it stands. `readsBefore`
// is how many lists the holder had read when the call began; `following`,
// whether the caller named the partition the walk returned last. A
// partition the list does not hold is answered as the list answers it
// (13), or as a change (330) where the walk lost the partition it followed
// to a list read since. On the walk's first lookup, a list read before the
// call is asked for again first: found otherwise, the mismatch that says
// the answer moved is thrown.
FSA_STATUS LookUpPartition(FSAAPI_CONTEXT* ctx, int next, const FSA_PARTITION* partition, FSA_PARTITION_INFO* info,
                           uint32_t readsBefore, bool following, bool askAgain) {
    std::vector<FSA_PARTITION_CACHE_ELEMENT> asked;
    {
        CtCacheScope lock(ctx);
        FSA_PARTITION_LIST_HOLDER* h = ctx->partitionList;
        const int32_t count = static_cast<int32_t>(lock.Count());
        const FSA_PARTITION_CACHE_ELEMENT* els = lock.Elements();
        bool missed = false;
        if (partition == nullptr) {
            if (count == 0) return FSA_STS_NO_MORE_PARTITIONS;
            h->lastIndex = -1;
            for (int32_t i = 0; i < count; ++i)
                if (LOCAL_ATTACHED(&els[i])) {
                    h->lastIndex = i;
                    break;
                }
        } else if (h->lastIndex < 0 || next == 0 || !SameAsLast(h, partition)) {
            const uint32_t drive = SCSI_GetInternalID(ctx, &partition->device);
            h->lastIndex = -1;
            for (int32_t i = 0; i < count; ++i) {
                const FSA_PARTITION_CACHE_ELEMENT& e = els[i];
                if (PceDrive(e) != drive) continue;
                if (partition->start == 0) {
                    h->lastIndex = i;
                    break;
                }
                if (static_cast<uint64_t>(PceStart(e)) * 512 == partition->start &&
                    static_cast<uint64_t>(PceCount(e)) * 512 == partition->size) {
                    h->lastIndex = next != 0 ? i + 1 : i;
                    break;
                }
            }
            missed = h->lastIndex < 0;
        } else {
            int32_t i = h->lastIndex + 1;
            while (i < count && !LOCAL_ATTACHED(&els[i])) ++i;
            h->lastIndex = i;
        }
        if (!missed) {
            if (h->lastIndex < 0 || h->lastIndex >= count) {
                if (h->lastIndex >= count) CT_DebugPrint("FsaGetFsaPartitionInfo: Internal Error:\n");
                return FSA_STS_NO_MORE_PARTITIONS;
            }
            const FSA_PARTITION_CACHE_ELEMENT& e = els[h->lastIndex];
            if (e.state == PCE_NO_POSITION && PceWord(e, par::FirstType) != CTT_LEGACY) return FSA_STS_NO_MORE_PARTITIONS;
            FillPartitionInfo(ctx, e, info);
            std::memcpy(h->lastPartition, &info->Partition, sizeof h->lastPartition);
            return FSA_STS_SUCCESS;
        }
        // A walk that lost the partition it followed to a list read since
        // has met a change.
        if (following && h->reads != readsBefore) return FSA_STS_CONFIGURATION_CHANGED;
        // A list read in this call is the adapter's answer already.
        if (!askAgain || h->reads != readsBefore) return NotHeld(following);
        asked.assign(els, els + count);
    }
    // A partition the list read before this call does not hold: the list
    // may be older than what the caller read from the adapter. A failover
    // moves a member to its spare's partition and leaves neither an age nor
    // a slice count behind (nor an event, where the session's events are
    // unheard): the list asked for again and found otherwise is the
    // evidence that it moved, and the lookup is made again in it; found the
    // same, the partition is not there.
    CT_RefreshCacheForRead(ctx);
    CtCacheScope again(ctx);
    if (!SameList(asked, again)) throw CtWalkMismatch{true};
    return NotHeld(following);
}

}  // namespace

FSA_STATUS FsaGetFsaPartitionInfo(void* handle, int next, const FSA_PARTITION* partition, FSA_PARTITION_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return FSA_STS_NOT_AVAILABLE_ON_OS;
        if ((partition == nullptr && next == 0) || info == nullptr) return FSA_STS_NULL_ARGUMENT;
        if (partition == nullptr) {
            CT_RefreshCacheForRead(ctx);
        }
        // A partition's drive is checked before anything is read from the adapter.
        SCSI_ThrowIfAnyAddressPastField(partition, partition != nullptr ? 1 : 0);
        // The list read when the last partition was returned: a walk whose
        // list was read again since (the adapter changed) and no longer holds
        // the partition it follows has met a change, not its end.
        const uint32_t readsBefore = ctx->partitionList != nullptr ? ctx->partitionList->reads : 0;
        const bool following = partition != nullptr && next != 0 && ctx->partitionList != nullptr &&
                               SameAsLast(ctx->partitionList, partition);
        // The lookup under the walk rule, whose evidence here is the list
        // asked for again and found otherwise: the lookup is made again in
        // it within the command's budget. A failure of the list's own read
        // was judged by that read's walk, and passes as it is: one failure,
        // one verdict.
        std::exception_ptr listFailed;
        const FSA_STATUS found = CT_Walk(ctx, [&](int walk) -> FSA_STATUS {
            try {
                return LookUpPartition(ctx, next, partition, info, readsBefore, following, walk == 1);
            } catch (const FSA_THROWN_STATUS&) {
                listFailed = std::current_exception();
                return FSA_STS_SUCCESS;
            }
        });
        if (listFailed) std::rethrow_exception(listFailed);
        return found;
    });
}
