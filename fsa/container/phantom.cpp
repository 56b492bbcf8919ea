#include "fsa/container/phantom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/context.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"

using namespace vyxct;

namespace {

constexpr uint32_t kNone = 0xFFFFFFFFu;

bool IsCodeContainer(uint32_t code) { return code >= 1 && code <= 14; }

// A snapshot pair's bytes mean something only when the pair is set, and a
// mirror's other-half number only while the mirror is merging or broken:
// container 0 must not match fields that are merely unused.
bool SnapshotNames(const FSA_PARTITION_CACHE_ELEMENT& e, uint32_t n) {
    const uint8_t a = PceByte(e, par::SnapFirst), b = PceByte(e, par::SnapSecond);
    return (a != 0 || b != 0) && (a == n || b == n);
}
bool MirrorHalfNames(const FSA_PARTITION_CACHE_ELEMENT& e, uint32_t n) {
    const uint32_t ms = PceWord(e, par::MirrorState);
    if (ms != MS_MERGING && ms != MS_BROKEN) return false;
    return (PceWord(e, par::FirstType) == CTT_MIRROR && PceHalf(e, par::MirrorOther) == n) ||
           (PceWord(e, par::SecondType) == CTT_MIRROR && PceHalf(e, par::SecondMirrorOther) == n);
}
bool HasFamily(const FSA_PARTITION_CACHE_ELEMENT& e) {
    return PceByte(e, par::FamilySource) || PceByte(e, par::FamilyDest) || PceByte(e, par::FamilyTemp) ||
           PceByte(e, par::FamilyCopy) || PceByte(e, par::FamilyRaid5);
}

// A partition of container N itself (N its first container). All the
// partitions one creation made carry its creation information whole; the
// partitions of a container made of containers carry their members' own.
bool OwnPartition(const FSA_PARTITION_CACHE_ELEMENT& e, uint32_t n) {
    return IsCodeContainer(PceWord(e, par::FirstType)) && PceHalf(e, par::FirstNumber) == n;
}

// The creation date and time of two creation records (the year byte and the
// packed date word).
bool SameCreationDate(const uint8_t* a, const uint8_t* b) { return a[3] == b[3] && Get32(a, 4) == Get32(b, 4); }

bool DiskSetZero(const FSA_DISK_SET_INFO& ds) { return ds.number == 0 && ds.creator == 0; }

// A creation date and time in the order of time: the packed word keeps the
// month in its lowest bits, so its value alone does not order two dates.
uint64_t CreationTime(const uint8_t* creation) {
    const uint32_t d = Get32(creation, 4);
    const uint64_t month = d & 0xF, day = (d >> 4) & 0x1F, hour = (d >> 10) & 0x3F, minute = (d >> 16) & 0x3F,
                   second = (d >> 22) & 0x3F;
    return ((((static_cast<uint64_t>(creation[3]) * 16 + month) * 32 + day) * 64 + hour) * 64 + minute) * 64 + second;
}

uint32_t Derive(FSAAPI_CONTEXT* ctx, const FSA_PARTITION_CACHE_ELEMENT& e, uint32_t form) {
    uint32_t uid = 0;
    if (CT_GetContainerUIDFromPartition(ctx, e.partition, &uid, form) != FSA_STS_SUCCESS) return 0;
    return uid;
}

tag_FSA_CONTAINER Tag(FSAAPI_CONTEXT* ctx, uint32_t number, uint32_t uid) {
    tag_FSA_CONTAINER t{number, uid, CtOwnSerial(ctx)};
    return t;
}

tag_FSA_CONTAINER NoneTag() { return tag_FSA_CONTAINER{kNone, 0, 0}; }

uint64_t Sectors(uint32_t n) { return static_cast<uint64_t>(n) * 512; }

}  // namespace

uint32_t CT_PhantomType(uint32_t code) {
    switch (code) {
    case 1: return FSA_CT_VOLUME;
    case 2: return FSA_CT_MIRROR;
    case 3: return FSA_CT_STRIPE;
    case 4: return FSA_CT_RAID5;
    default: return FSA_CT_UNKNOWN;
    }
}

uint32_t CT_MirrorStateOf(uint32_t code) {
    switch (code) {
    case 1: return 4;
    case 2: return 1;
    case 3: return 3;
    case 4: return 2;
    default: return 0;
    }
}

int DoPartitionContainerNumbersMatch(const FSA_PARTITION_CACHE_ELEMENT* a, const FSA_PARTITION_CACHE_ELEMENT* b) {
    auto numbers = [](const FSA_PARTITION_CACHE_ELEMENT* e, int32_t out[2]) {
        out[0] = IsCodeContainer(PceWord(*e, par::FirstType)) ? PceHalf(*e, par::FirstNumber) : -1;
        out[1] = IsCodeContainer(PceWord(*e, par::SecondType)) ? PceHalf(*e, par::SecondNumber) : -1;
    };
    int32_t na[2], nb[2];
    numbers(a, na);
    numbers(b, nb);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (na[i] >= 0 && na[i] == nb[j]) return 1;
    return 0;
}

int CTConfigedIn(FSAAPI_CONTEXT*, const uint8_t* partition) { return Get32(partition, par::Flags) & par::FLAG_CONFIGURED; }

int CT_CompareIncarnations(const uint8_t* a, const uint8_t* b) {
    const uint64_t ta = CreationTime(a + par::CreationKind), tb = CreationTime(b + par::CreationKind);
    if (ta != tb) return ta > tb ? 1 : -1;
    const uint32_t ageA = Get32(a, par::ConfigAge), ageB = Get32(b, par::ConfigAge);
    if (ageA != ageB) return ageA > ageB ? 1 : -1;
    return 0;
}

int CT_IsConflictingPartition(FSAAPI_CONTEXT* ctx, const FSA_PARTITION_CACHE_ELEMENT* e) {
    if (PceIsFree(*e) || e->state == PCE_NO_MBR || CTConfigedIn(ctx, e->partition)) return 0;
    FSA_PARTITION_LIST_HOLDER* h = ctx->partitionList;
    if (h == nullptr) return 0;
    for (uint32_t i = 0; i < h->count; ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& o = h->elements[i];
        if (PceIsFree(o) || o.state == PCE_NO_MBR) continue;
        if (DoPartitionContainerNumbersMatch(e, &o) && CTConfigedIn(ctx, o.partition)) return 1;
    }
    return 0;
}

void CT_MoveCreationInfo(const uint8_t* p, FSA_CONTAINER_INFO* info) {
    info->CreationKind = Get8(p, par::CreationKind);
    info->CreatorSerial[0] = Get32(p, par::CreatorSerial0);
    info->CreatorSerial[1] = Get32(p, par::CreatorSerial1);
    const uint32_t d = Get32(p, par::CreationDate);
    info->CreationMonth = d & 0xF;
    info->CreationDay = (d >> 4) & 0x1F;
    info->CreationYear = static_cast<uint16_t>(Get8(p, par::CreationYear) + 1900);
    info->CreationHour = (d >> 10) & 0x3F;
    info->CreationMinute = (d >> 16) & 0x3F;
    info->CreationSecond = (d >> 22) & 0x3F;
    info->CreationExtra = Get8(p, par::CreationExtra);
}

int CTGetUid(FSAAPI_CONTEXT* ctx, uint32_t container, uint32_t* uid) {
    uint32_t fromAdapter = 0;
    if (CT_ContainerUidFromAdapter(ctx, container, &fromAdapter) == FSA_STS_SUCCESS) {
        *uid = fromAdapter;
        return 1;
    }
    *uid = 0;
    CtCacheScope lock(ctx);
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
        if (PceIsFree(e) || PceWord(e, par::OwnerSerial0) != CtOwnSerial(ctx)) continue;
        int form = -1;
        const uint32_t first = PceHalf(e, par::FirstNumber);
        if (IsCodeContainer(PceWord(e, par::FirstType)) && first == container) form = 0;
        else if (HasFamily(e) && PceByte(e, par::FamilyHead) == container &&
                 PceByte(e, par::FamilyDest) != PceByte(e, par::FamilyHead))
            form = 2;
        else if (SnapshotNames(e, container) &&
                 ((PceByte(e, par::SnapSecond) == container && PceByte(e, par::SnapKeySecond) == first) ||
                  (PceByte(e, par::SnapFirst) == container && PceByte(e, par::SnapKeyFirst) == first)))
            form = 2;
        if (form >= 0) {
            *uid = Derive(ctx, e, static_cast<uint32_t>(form));
            return *uid != 0;
        }
    }
    return 0;
}

void CT_FindUidForCtrWithPartition(FSAAPI_CONTEXT* ctx, uint32_t n, const uint8_t* p, uint32_t* uid, int strict) {
    *uid = 0;
    CtCacheScope lock(ctx);
    for (int pass = strict ? 1 : 0; pass >= 0; --pass) {
        auto candidate = [&](const FSA_PARTITION_CACHE_ELEMENT& e) {
            if (PceIsFree(e)) return false;
            if (PceWord(e, par::OwnerSerial0) != Get32(p, par::OwnerSerial0) ||
                PceWord(e, par::OwnerSerial1) != Get32(p, par::OwnerSerial1))
                return false;
            if (pass == 1) return PceWord(e, par::ConfigAge) == Get32(p, par::ConfigAge);
            return PceByte(e, par::SnapFirst) == Get8(p, par::SnapFirst) &&
                   PceByte(e, par::SnapSecond) == Get8(p, par::SnapSecond) &&
                   PceByte(e, par::SnapKeyFirst) == Get8(p, par::SnapKeyFirst) &&
                   PceByte(e, par::SnapKeySecond) == Get8(p, par::SnapKeySecond);
        };
        for (int rule = 0; rule < 4; ++rule) {
            for (uint32_t i = 0; i < lock.Count(); ++i) {
                const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
                if (!candidate(e)) continue;
                int form = -1;
                const uint8_t a = PceByte(e, par::SnapFirst), b = PceByte(e, par::SnapSecond);
                if (rule == 0 && IsCodeContainer(PceWord(e, par::FirstType)) && PceHalf(e, par::FirstNumber) == n) form = 0;
                if (rule == 1 && PceHalf(e, par::SecondCount) != 0 && PceHalf(e, par::SecondNumber) == n) form = 1;
                if (rule == 2 && a != b && (a == n || b == n)) {
                    const uint32_t first = PceHalf(e, par::FirstNumber), second = PceHalf(e, par::SecondNumber);
                    const uint8_t k1 = PceByte(e, par::SnapKeyFirst), k2 = PceByte(e, par::SnapKeySecond);
                    if (k1 == first || k2 == first || k1 == second || k2 == second) form = 2;
                }
                if (rule == 3 && HasFamily(e) && PceByte(e, par::FamilyHead) == n &&
                    PceByte(e, par::FamilyDest) != PceByte(e, par::FamilyRaid5))
                    form = 2;
                if (form >= 0) {
                    *uid = Derive(ctx, e, static_cast<uint32_t>(form));
                    return;
                }
            }
        }
    }
}

namespace {

// The highest type code a container description carries.
constexpr uint32_t kHighestTypeCode = 14;

// The kinds a container of the adapter is described as: volume, mirror,
// stripe, RAID-5, the two sides of a snapshot pair, a reconfiguration and a
// legacy container. The readers of a description decide by the kind (which
// side of a pair, what to delete, which checks hold), so an answer whose
// status is none of them does not say what the container is.
bool IsContainerKind(uint32_t status) { return status >= CTT_VOLUME && status <= CTT_LEGACY; }

// The description read. The status of a container that exists must be one
// of the kinds (any type code up to the highest, for a reader that tells an
// unknown kind itself), and an empty description must come with the status
// of a free number; any other answer is thrown as an inconsistent reply.
int ReadDescription(FSAAPI_CONTEXT* ctx, uint32_t container, uint8_t* d, uint32_t* kind, bool anyKind) {
    std::memset(d, 0, CTTYPE_SIZE);
    uint32_t w0 = container;
    FSA_STATUS st = CT_SendReceiveFIB(ctx, CT_GET_CONTAINER_INFO, &w0, nullptr, nullptr, nullptr, 0, d, CTTYPE_SIZE, 0);
    if (st == FSA_STS_FIB_REFUSED) {
        uint8_t old[CTTYPE_OLD_SIZE] = {};
        w0 = container;
        st = CT_SendReceiveFIB(ctx, CT_GET_CONTAINER_INFO_OLD, &w0, nullptr, nullptr, nullptr, 0, old, sizeof old, 0);
        if (st == FSA_STS_FIB_REFUSED) return 0;
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        std::memset(d, 0, CTTYPE_SIZE);
        Set32(d, 0, Get32(old, 0));
        Set32(d, 4, Get32(old, 4));
        Set32(d, 12, Get32(old, 8));
        Set32(d, 16, Get32(old, 140));
        Set32(d, 8, 0);
        std::memcpy(d + 20, old + 12, 32 * 4);
        std::memcpy(d + 532, old + 144, 308);
    } else if (st != FSA_STS_SUCCESS) {
        FsaThrowStatus(st);
    }
    if (kind != nullptr) *kind = w0;
    const int exists = (Get32(d, cttype::Exists) != 0 || w0 == 5 || w0 == 6) ? 1 : 0;
    // A description that lists more partitions than it has room for does
    // not describe a container: the answer is not the one asked for.
    if (exists && Get32(d, cttype::PartitionCount) > CTTYPE_MEMBERS) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    // The status of a container that exists is its kind; a status no kind
    // has (the adapter refused the read, or answered it otherwise) does not
    // describe it.
    if (exists && (anyKind ? w0 > kHighestTypeCode : !IsContainerKind(w0))) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    // A number the adapter holds no container at is answered with the
    // status that says so. Any other status with an empty description (a
    // continued answer whose stop was answered otherwise leaves only the
    // stop's own packet) says nothing of the container, and taking it for
    // a free number would make a container that is there look gone.
    if (!exists && w0 != CTS_NO_CONTAINER && w0 != CTS_INVALID_CONTAINER_ID) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    return exists;
}

}  // namespace

int CT_GetContainer(FSAAPI_CONTEXT* ctx, uint32_t container, uint8_t* d, uint32_t* kind) {
    return ReadDescription(ctx, container, d, kind, false);
}

int CT_GetContainerOfAnyKind(FSAAPI_CONTEXT* ctx, uint32_t container, uint8_t* d, uint32_t* kind) {
    return ReadDescription(ctx, container, d, kind, true);
}

namespace {

struct PhantomBuild {
    FSAAPI_CONTEXT* ctx;
    uint32_t n;
    FSA_CONTAINER_INFO* info;
    uint32_t capacity;
    int kind = 0;
    bool reconfig = false;
    uint32_t snapType = 22;
    uint32_t lastSize = 0;
    std::vector<bool> seen;

    void SetMemberCount(uint32_t count) {
        if (info->MemberCount == 0) {
            if (count > capacity) FsaThrowStatus(5);
            info->MemberCount = count;
            seen.assign(count, false);
        }
    }
    // Positions come from the disks: only positions inside the record's
    // member count are written.
    FSA_CONTAINER_MEMBER* Member(uint32_t position) {
        if (position >= info->MemberCount || position >= capacity) return nullptr;
        return &info->Members[position];
    }
};

}  // namespace

int CT_GetPhantomContainer(FSAAPI_CONTEXT* ctx, uint32_t n, FSA_CONTAINER_INFO* info, uint32_t length) {
    CtCacheScope lock(ctx);
    if (length < FSA_CONTAINER_INFO_FIXED) FsaThrowStatus(5);
    PhantomBuild b{ctx, n, info, (length - FSA_CONTAINER_INFO_FIXED) / 28, 0, false, 22, 0, {}};
    std::memset(info, 0, length);
    // The unique id: from the identity cache here; from the partitions
    // below; or, when neither gives it, asked of the adapter once the
    // phantom stands (a number no partition names costs no request).
    bool uidKnown = CT_GetStandardIDCached(ctx, &info->Container, n);
    info->IsPhantom = 1;
    info->Usage = 3;
    info->DiskNumber = -1;
    info->FamilyHead = info->FamilySource = info->FamilyDest = info->FamilyCopy = info->FamilyTemp = info->FamilyRaid5 =
        NoneTag();
    info->MirrorOther = info->LinkedContainer = info->SnapshotPartner = NoneTag();

    const uint32_t count = lock.Count();
    FSA_PARTITION_CACHE_ELEMENT* els = lock.Elements();
    const bool clustered = ctx->clusteredCount > 1;

    // First pass: the newest incarnation of the container.
    bool kept = false;
    uint8_t keptCreation[16] = {};
    uint32_t keptAge = 0;
    bool keptOwn = false;  // the kept information is that of one of N's own partitions
    for (uint32_t i = 0; i < count; ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = els[i];
        const bool ownDs = FsaGetSerialFromDSOwner(static_cast<uint32_t>(e.diskSet.owner),
                                                   static_cast<uint32_t>(e.diskSet.owner >> 32)) == CtOwnSerial(ctx);
        if (!(DiskSetZero(e.diskSet) || !clustered || ownDs)) continue;
        // A cluster partner's partitions on a shared drive (its serial their
        // owner) are the partner's container, never one of this adapter.
        if (PceWord(e, par::OwnerSerial0) != CtOwnSerial(ctx)) continue;
        if (CT_IsConflictingPartition(ctx, &e) || PceIsFree(e) || !LOCAL_ATTACHED(&e)) continue;
        if (PceStart(e) == 0 && PceWord(e, par::FirstType) != CTT_LEGACY) break;
        bool belongs = SnapshotNames(e, n) || MirrorHalfNames(e, n) ||
                       (IsCodeContainer(PceWord(e, par::FirstType)) && PceHalf(e, par::FirstNumber) == n) ||
                       (PceHalf(e, par::SecondNumber) == n && PceHalf(e, par::SecondCount) != 0);
        if (HasFamily(e) && PceByte(e, par::FamilyHead) == n && PceByte(e, par::FamilyDest) != n) {
            const uint8_t dest = PceByte(e, par::FamilyDest);
            if ((PceWord(e, par::FirstType) != 0 && PceHalf(e, par::FirstNumber) == dest) ||
                (PceWord(e, par::SecondType) != 0 && PceHalf(e, par::SecondNumber) == dest)) {
                belongs = true;
                b.kind = 3;
                b.reconfig = true;
                info->Container.uid = Derive(ctx, e, 2);
                uidKnown = true;
            }
        }
        if (!belongs) continue;
        const uint8_t* c = e.partition + par::CreationKind;
        const bool own = OwnPartition(e, n);
        if (!kept) {
            kept = true;
            std::memcpy(keptCreation, c, 16);
            keptAge = PceWord(e, par::ConfigAge);
            keptOwn = own;
        } else if (PceWord(e, par::ConfigAge) != keptAge || std::memcmp(c + 8, keptCreation + 8, 8) != 0 ||
                   (own && keptOwn && !SameCreationDate(c, keptCreation))) {
            // The newer incarnation: the later creation date and time; for
            // N's own partitions of one date, the higher configuration age.
            const uint64_t when = CreationTime(c), keptWhen = CreationTime(keptCreation);
            if (when > keptWhen || (when == keptWhen && own && keptOwn && PceWord(e, par::ConfigAge) > keptAge)) {
                std::memcpy(keptCreation, c, 16);
                keptAge = PceWord(e, par::ConfigAge);
                keptOwn = own;
            }
        }
    }

    // The partitions the second pass looks at: placed, and of the kept stamp.
    auto placedOfStamp = [&](const FSA_PARTITION_CACHE_ELEMENT& e) {
        if (PceIsFree(e) || !LOCAL_ATTACHED(&e)) return false;
        if (PceStart(e) == 0 && PceWord(e, par::FirstType) != CTT_LEGACY) return false;
        return std::memcmp(e.partition + par::CreatorSerial0, keptCreation + 8, 8) == 0;
    };
    // Two incarnations made in one second carry one date as well as one
    // stamp: then the configuration age they were written at tells them
    // apart, when a partition of N of another age takes a place among N's
    // partitions that one of the kept age takes too. A partition of another
    // age in a place of its own is a member of the kept incarnation that
    // missed a later write (its drive was away), and stays.
    bool ageTells = false;
    if (kept && keptOwn) {
        std::vector<uint32_t> places;
        auto ofKeptDate = [&](const FSA_PARTITION_CACHE_ELEMENT& e) {
            return placedOfStamp(e) && OwnPartition(e, n) &&
                   SameCreationDate(e.partition + par::CreationKind, keptCreation);
        };
        for (uint32_t i = 0; i < count; ++i)
            if (ofKeptDate(els[i]) && PceWord(els[i], par::ConfigAge) == keptAge)
                places.push_back(PceHalf(els[i], par::Position));
        for (uint32_t i = 0; i < count && !ageTells; ++i)
            ageTells = ofKeptDate(els[i]) && PceWord(els[i], par::ConfigAge) != keptAge &&
                       std::find(places.begin(), places.end(), PceHalf(els[i], par::Position)) != places.end();
    }

    // Second pass: the partitions of that incarnation.
    for (uint32_t i = 0; kept && i < count; ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = els[i];
        if (!placedOfStamp(e)) continue;
        // An adapter stamps every container it makes with its own serial, so
        // two incarnations it made carry one stamp: N's own partitions of
        // another creation date, or of another age where the age tells, are
        // the other incarnation's.
        if (keptOwn && OwnPartition(e, n) &&
            (!SameCreationDate(e.partition + par::CreationKind, keptCreation) ||
             (ageTells && PceWord(e, par::ConfigAge) != keptAge)))
            continue;

        if (HasFamily(e)) {
            auto family = [&](size_t off, tag_FSA_CONTAINER& tag, uint32_t form, uint32_t role, bool roleIfN) {
                const uint8_t num = PceByte(e, off);
                if (num == 0) return;
                tag = Tag(ctx, num, Derive(ctx, e, form));
                if (roleIfN && num == n) info->FamilyRole = role;
            };
            family(par::FamilyCopy, info->FamilyCopy, 0, 4, true);
            if (PceByte(e, par::FamilyDest) != 0) {
                family(par::FamilyDest, info->FamilyDest, 0, 3, true);
                family(par::FamilyHead, info->FamilyHead, 0, 0, false);
            }
            family(par::FamilyTemp, info->FamilyTemp, 0, 7, true);
            if (PceByte(e, par::FamilyHead) != PceByte(e, par::FamilySource)) {
                family(par::FamilyHead, info->FamilyHead, 2, 1, true);
                family(par::FamilySource, info->FamilySource, 0, 2, true);
                family(par::FamilyRaid5, info->FamilyRaid5, 0, 5, true);
            }
        }

        const uint8_t s54 = PceByte(e, par::SnapFirst), s55 = PceByte(e, par::SnapSecond);
        if (SnapshotNames(e, n)) {
            info->DiskSetInfo = e.diskSet;
            b.kind = 3;
            if (b.capacity < 1) FsaThrowStatus(5);
            info->MemberCount = 1;
            info->Size += Sectors(PceCount(e));
            info->ChunkSize = PceByte(e, par::SnapChunk);
            b.lastSize = PceCount(e);
            CT_MoveCreationInfo(e.partition, info);
            b.snapType = CT_PhantomType(PceWord(e, par::SecondType));
            uint32_t partnerNumber, memberNumber;
            if (s55 == n) {
                info->IsReadOnly = 1;
                info->Type = 6;
                partnerNumber = s54;
                memberNumber = PceByte(e, par::SnapKeySecond);
            } else {
                info->IsReadOnly = 0;
                info->Type = 5;
                partnerNumber = s55;
                memberNumber = PceByte(e, par::SnapKeyFirst);
            }
            uint32_t uid = 0;
            CT_FindUidForCtrWithPartition(ctx, partnerNumber, e.partition, &uid, 1);
            info->SnapshotPartner = Tag(ctx, partnerNumber, uid);
            CT_FindUidForCtrWithPartition(ctx, memberNumber, e.partition, &uid, 1);
            info->Members[0].container = Tag(ctx, memberNumber, uid);
        }

        // A place a partition of the kept incarnation took already: two
        // incarnations that nothing tells apart (one date, stamp and age).
        // The first stands whole; the other is not added to it.
        const auto placeTaken = [&](uint32_t pos) { return pos < b.seen.size() && b.seen[pos]; };
        if (IsCodeContainer(PceWord(e, par::FirstType)) && PceHalf(e, par::FirstNumber) == n) {
            if (PceHalf(e, par::PartCount) == 0) continue;
            if (placeTaken(PceHalf(e, par::Position))) continue;
            if (b.kind == 0) b.kind = 1;
            info->Container.uid = Derive(ctx, e, 0);
            uidKnown = true;
            info->DiskSetInfo = e.diskSet;
            info->Type = CT_PhantomType(PceWord(e, par::FirstType));
            info->IsReadOnly = PceWord(e, par::ReadOnly) != 0;
            info->HasDeviceMembers = 1;
            info->Size += Sectors(PceCount(e));
            b.lastSize = PceCount(e);
            CT_MoveCreationInfo(e.partition, info);
            info->ChunkSize = PceWord(e, par::FirstChunk) * 512;
            if (info->Type == FSA_CT_MIRROR) {
                info->MirrorState = CT_MirrorStateOf(PceWord(e, par::MirrorState));
                if (info->MirrorState == 2 || info->MirrorState == 3) {
                    const uint32_t other = PceHalf(e, par::MirrorOther);
                    info->IsMirrorSnapshot = other == n;
                    info->MirrorOther = Tag(ctx, info->IsMirrorSnapshot ? n : other, 0);
                }
            }
            b.SetMemberCount(PceHalf(e, par::PartCount));
            const uint32_t pos = PceHalf(e, par::Position);
            if (FSA_CONTAINER_MEMBER* m = b.Member(pos)) {
                SCSI_GetStandardID(ctx, &m->space.device, PceDrive(e));
                m->space.start = Sectors(PceStart(e));
                m->space.size = Sectors(PceCount(e));
                b.seen[pos] = true;
            }
            if (PceHalf(e, par::SecondCount) != 0) {
                info->LinkedContainer = Tag(ctx, PceHalf(e, par::SecondNumber), 0);
            } else if (s54 != 0 || s55 != 0) {
                info->LinkedContainer = Tag(ctx, n == PceByte(e, par::SnapKeySecond) ? s55 : s54, 0);
            }
        } else if (PceHalf(e, par::SecondNumber) == n && PceHalf(e, par::SecondCount) != 0) {
            if (b.kind == 0) b.kind = 2;
            info->Container.uid = Derive(ctx, e, 1);
            uidKnown = true;
            info->DiskSetInfo = e.diskSet;
            info->Type = CT_PhantomType(PceWord(e, par::SecondType));
            const uint32_t memberType = CT_PhantomType(PceWord(e, par::FirstType));
            info->IsReadOnly = PceWord(e, par::ReadOnly) != 0;
            info->HasDeviceMembers = 0;
            if (!(PceHalf(e, par::Position) == 0 && (memberType == FSA_CT_MIRROR || memberType == FSA_CT_RAID5)))
                info->Size += Sectors(PceCount(e));
            b.lastSize = PceCount(e);
            CT_MoveCreationInfo(e.partition, info);
            info->ChunkSize = PceWord(e, par::SecondChunk) * 512;
            if (memberType == FSA_CT_MIRROR) {
                info->MirrorState = CT_MirrorStateOf(PceWord(e, par::MirrorState));
                if (info->MirrorState == 2 || info->MirrorState == 3) {
                    const uint32_t other = PceHalf(e, par::SecondMirrorOther);
                    info->IsMirrorSnapshot = other == n;
                    info->MirrorOther = Tag(ctx, info->IsMirrorSnapshot ? n : other, 0);
                }
            }
            b.SetMemberCount(PceHalf(e, par::SecondCount));
            const uint32_t pos = PceHalf(e, par::SecondPosition);
            if (FSA_CONTAINER_MEMBER* m = b.Member(pos)) {
                uint32_t uid = 0;
                const uint32_t first = PceHalf(e, par::FirstNumber);
                CT_FindUidForCtrWithPartition(ctx, first, e.partition, &uid, 1);
                std::memset(m, 0, sizeof *m);
                m->container = Tag(ctx, first, uid);
                b.seen[pos] = true;
            }
            if (s54 != 0 || s55 != 0) info->LinkedContainer = Tag(ctx, n == PceByte(e, par::SnapKeySecond) ? s55 : s54, 0);
        }
    }

    if (b.kind == 0) {
        std::memset(info, 0, length);
        info->Container.id = kNone;
        return 0;
    }
    if (b.reconfig) {
        info->Type = info->ExtendedType = FSA_CT_RECONFIG;
        info->MirrorState = 0;
        info->Usage = 3;
        info->IsPhantom = 1;
        info->IsReadOnly = 0;
        info->DriveLetter = '?';
        info->HasDeviceMembers = 0;
        info->LinkedContainer = NoneTag();
        info->FamilyRole = 1;
        if (info->FamilyDest.id != kNone && info->FamilyDest.id != n) {
            std::unique_ptr<uint8_t, decltype(&std::free)> work(static_cast<uint8_t*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER)),
                                                                &std::free);
            if (!work) FsaThrowStatus(FSA_STS_NO_MEMORY);
            auto* dest = reinterpret_cast<FSA_CONTAINER_INFO*>(work.get());
            if (CT_GetPhantomContainer(ctx, info->FamilyDest.id, dest, FSA_CONTAINER_INFO_BUFFER)) info->Size = dest->Size;
        }
        info->MemberCount = 0;
        const tag_FSA_CONTAINER* order[] = {&info->FamilyCopy, &info->FamilyDest, &info->FamilyHead,
                                            &info->FamilySource, &info->FamilyRaid5, &info->FamilyTemp};
        for (const tag_FSA_CONTAINER* t : order) {
            if (t->id == kNone) continue;
            if (info->MemberCount >= b.capacity) FsaThrowStatus(5);
            std::memset(&info->Members[info->MemberCount], 0, 28);
            info->Members[info->MemberCount++].container = *t;
        }
    } else if (b.kind == 1) {
        for (uint32_t i = 0; i < info->MemberCount && i < b.capacity; ++i) {
            if (b.seen[i]) continue;
            FSA_CONTAINER_MEMBER& m = info->Members[i];
            std::memset(&m, 0, sizeof m);
            m.space.device.zero = 1;
            if (info->Type == 1 || info->Type == 2 || info->Type == 4) m.space.size = Sectors(b.lastSize);
            if (info->Type == 2 || info->Type == 4) info->Size += Sectors(b.lastSize);
        }
    } else if (b.kind == 2) {
        for (uint32_t i = 0; i < info->MemberCount && i < b.capacity; ++i) {
            if (b.seen[i]) continue;
            info->Members[i].container.id = kNone;
            if (info->Type == 2 || info->Type == 4) info->Size += Sectors(b.lastSize);
        }
    }
    if (info->Type == 4 || b.snapType == 4) {
        const uint64_t size = info->Size, last = Sectors(b.lastSize);
        info->Size = size > last ? size - last : 0;
    }
    if (info->Type == 1 || b.snapType == 1) info->Size = Sectors(b.lastSize);

    for (uint32_t i = 0; i < count; ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = els[i];
        if (PceIsFree(e) || (PceStart(e) == 0 && PceWord(e, par::FirstType) != CTT_LEGACY)) continue;
        const uint32_t first = PceHalf(e, par::FirstNumber);
        if (b.kind == 2) {
            for (uint32_t m = 0; m < info->MemberCount && m < b.capacity; ++m)
                if (info->Members[m].container.id == first && PceHalf(e, par::SecondNumber) != n)
                    info->Members[m].container.id = kNone;
        } else if (b.kind == 1 && info->LinkedContainer.id != kNone && first == info->LinkedContainer.id &&
                   IsCodeContainer(PceWord(e, par::FirstType))) {
            std::memset(info, 0, length);
            info->Container.id = kNone;
            return 0;
        }
    }
    if (!uidKnown) CT_AskStandardUID(ctx, &info->Container);
    return 1;
}

int CT_PhantomOrRealExists(FSAAPI_CONTEXT* ctx, uint32_t container) {
    uint8_t d[CTTYPE_SIZE];
    if (CT_GetContainer(ctx, container, d, nullptr)) return 1;
    std::unique_ptr<uint8_t, decltype(&std::free)> work(static_cast<uint8_t*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER)),
                                                        &std::free);
    if (!work) FsaThrowStatus(FSA_STS_NO_MEMORY);
    return CT_GetPhantomContainer(ctx, container, reinterpret_cast<FSA_CONTAINER_INFO*>(work.get()),
                                  FSA_CONTAINER_INFO_BUFFER);
}

namespace {
struct FindRecord {
    uint32_t number, uid, serial, type, zero, keep, counted, listed, degraded;
    uint32_t second[4], snapFirst[4], snapSecond[4], head[4];
    uint32_t snapMember;
};
}  // namespace

void CT_FindContainersToDeleteByDisk(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* devices, uint32_t n,
                                     tag_FSA_CONTAINER* toDelete, uint32_t* toDeleteCount, uint32_t toDeleteBytes,
                                     tag_FSA_CONTAINER* affected, uint32_t* affectedCount, uint32_t affectedBytes) {
    // The drives are checked before anything is read from the adapter.
    SCSI_ThrowIfAnyAddressPastField(devices, n);
    CtCacheScope lock(ctx);
    *toDeleteCount = *affectedCount = 0;
    std::memset(toDelete, 0, toDeleteBytes);
    std::memset(affected, 0, affectedBytes);
    std::vector<FindRecord> records;
    const size_t room = static_cast<size_t>(n) * 32;
    std::vector<uint32_t> drives;
    for (uint32_t i = 0; i < n; ++i) drives.push_back(SCSI_GetInternalID(ctx, &devices[i]));
    const uint32_t owner = n > 0 ? devices[0].scsi.serial : 0;
    for (uint32_t i = 0; i < lock.Count(); ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
        if (std::find(drives.begin(), drives.end(), PceDrive(e)) == drives.end()) continue;
        if (PceWord(e, par::OwnerSerial0) != owner || PceIsFree(e) || CT_IsConflictingPartition(ctx, &e)) continue;
        const uint32_t first = PceHalf(e, par::FirstNumber);
        FindRecord* r = nullptr;
        for (FindRecord& x : records)
            if (x.number == first && x.serial == owner) r = &x;
        if (r == nullptr) {
            if (records.size() >= room) continue;
            records.push_back(FindRecord{});
            r = &records.back();
            const uint32_t mask = PceWord(e, par::MemberMask) & ~(1u << (PceHalf(e, par::Position) % 32));
            r->counted = static_cast<uint32_t>(__builtin_popcount(mask));
            if (r->counted == 1) r->degraded = 1;
            const uint32_t type = PceWord(e, par::FirstType);
            if ((PceWord(e, par::Condition) & 0x40) && r->counted == 0 &&
                (type == CTT_RAID5 || (type == CTT_MIRROR && (PceWord(e, par::MemberMask) & 1))))
                ++r->counted;
        }
        r->keep = PceWord(e, par::Flags) & par::FLAG_CONFIGURED;
        r->number = first;
        r->uid = Derive(ctx, e, 0);
        r->serial = owner;
        r->type = PceWord(e, par::FirstType);
        ++r->counted;
        if (PceHalf(e, par::SecondCount) != 0)
            r->second[0] = PceHalf(e, par::SecondNumber), r->second[1] = Derive(ctx, e, 1), r->second[2] = owner, r->second[3] = 1;
        if (HasFamily(e) && PceByte(e, par::FamilyHead) != PceByte(e, par::FamilyDest))
            r->head[0] = PceByte(e, par::FamilyHead), r->head[1] = Derive(ctx, e, 2), r->head[2] = owner, r->head[3] = 1;
        const uint8_t a = PceByte(e, par::SnapFirst), bb = PceByte(e, par::SnapSecond);
        if (a != bb) {
            uint32_t uid = 0;
            // 0 leaves uid 0, which is what the record shows for a number neither the adapter nor the cache knows.
            (void)CTGetUid(ctx, a, &uid);
            r->snapFirst[0] = a, r->snapFirst[1] = uid, r->snapFirst[2] = owner, r->snapFirst[3] = 1;
            // 0 leaves uid 0, which is what the record shows for a number neither the adapter nor the cache knows.
            (void)CTGetUid(ctx, bb, &uid);
            r->snapSecond[0] = bb, r->snapSecond[1] = uid, r->snapSecond[2] = owner, r->snapSecond[3] = 1;
            const uint32_t ref = PceHalf(e, par::SecondCount) != 0 ? PceHalf(e, par::SecondNumber) : first;
            r->snapMember = PceByte(e, par::SnapKeySecond) == ref;
        }
    }
    for (FindRecord& r : records)
        if (r.type == CTT_VOLUME || r.type == CTT_STRIPE || r.type == CTT_LEGACY ||
            ((r.type == CTT_MIRROR || r.type == CTT_RAID5) && r.counted > 1))
            r.keep = 0;
    for (FindRecord& r : records) {
        if (r.second[3]) r.number = r.second[0], r.uid = r.second[1];
        if (r.head[3]) r.number = r.head[0], r.uid = r.head[1];
        if (r.snapFirst[3]) {
            if (r.snapMember) r.number = r.snapSecond[0], r.uid = r.snapSecond[1];
            else r.number = r.snapFirst[0], r.uid = r.snapFirst[1];
        }
    }
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t j = i + 1; j < records.size(); ++j)
            if (records[j].number == records[i].number && records[j].serial == records[i].serial && !records[j].keep) {
                records[i].keep = 0;
                records[j].listed = 1;
            }
    const uint32_t maxDelete = toDeleteBytes / sizeof(tag_FSA_CONTAINER), maxAffected = affectedBytes / sizeof(tag_FSA_CONTAINER);
    for (FindRecord& r : records)
        if (!r.listed && !r.keep && *toDeleteCount < maxDelete) {
            toDelete[(*toDeleteCount)++] = tag_FSA_CONTAINER{r.number, r.uid, r.serial};
            r.listed = 1;
        }
    for (FindRecord& r : records)
        if (!r.listed && *affectedCount < maxAffected) {
            affected[(*affectedCount)++] = tag_FSA_CONTAINER{r.number, r.uid, r.serial};
            r.listed = 1;
        }
}
