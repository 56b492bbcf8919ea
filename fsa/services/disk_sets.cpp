// Disk-set identity and the read-only queries and enumerations over the
// disk sets of a clustered adapter.
#include "fsa/services/disk_sets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <vector>

#include "fsa/container/partition_cache.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/phantom.h"
#include "fsa/core/adapter_enum.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/open.h"
#include "fsa/core/status.h"
#include "fsa/services/cluster_query.h"
#include "fsa/services/device_query.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"
#include "fsa_api.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

uint32_t faos_GetOEMWithNoContext();  // fsa/unix/adapter_device.cpp

namespace {

// Milliseconds that GenerateDiskSetNumber sleeps after building a number. A value of 0 skips the
// sleep, and only DS_SetNumberSleepForTest changes it.
unsigned g_numberSleepMs = 1000;

// Reads and writes 8 bytes at a byte offset through memcpy, so the offset need not be aligned. The
// bytes keep host order.
uint64_t Get64(const uint8_t* p, size_t off) {
    uint64_t v;
    std::memcpy(&v, p + off, 8);
    return v;
}
void Set64(uint8_t* p, size_t off, uint64_t v) { std::memcpy(p + off, &v, 8); }

// Each disk-set query below checks this and refuses a remote context before any command is sent.
bool IsRemote(const FSAAPI_CONTEXT* context) { return context->connectionType == FSA_CONNECTION_REMOTE; }

}  // namespace

void DS_SetNumberSleepForTest(unsigned ms) { g_numberSleepMs = ms; }

FSA_STATUS DS_SendReceiveSynchFIB(FSAAPI_CONTEXT* context, uint32_t code, const void* request,
                                  uint32_t requestLength, void* reply, uint32_t replyLength) {
    // Both lengths are checked before anything is copied, so neither the request copy nor the
    // reply copy can run past CLUSTER_MAX_PAYLOAD bytes of the payload.
    if (requestLength > CLUSTER_MAX_PAYLOAD || replyLength > CLUSTER_MAX_PAYLOAD) return FSA_STS_DS_PAYLOAD_TOO_LARGE;
    _FIB fib = FsaBuildFib(FIB_CMD_CLUSTER, 480);
    // Word 0 carries the command code going out and the adapter's status word coming back, which
    // is read after the send.
    SetFibDataWord(fib, 0, code);
    if (request != nullptr && requestLength != 0) std::memcpy(fib.data + CLUSTER_PAYLOAD_OFFSET, request, requestLength);
    try {
        // A status thrown by the transport is returned as it is, and reply is left untouched.
        FsaInternalSendReceiveSynchFib(context, &fib);
    } catch (const FSA_THROWN_STATUS& t) {
        return t.status;
    }
    // The reply is read from the same payload offset the request was written to. It is copied
    // before the status word is examined, so a caller gets the returned bytes even when the status
    // is a failure.
    if (reply != nullptr && replyLength != 0) std::memcpy(reply, fib.data + CLUSTER_PAYLOAD_OFFSET, replyLength);
    const uint32_t s = FibDataWord(fib, 0);
    // These three status words are all reported as FSA_STS_DS_FAILED. Every other word goes
    // through DS_MapClusterStatus.
    if (s == 24 || s == 9 || s == 17) return FSA_STS_DS_FAILED;
    return DS_MapClusterStatus(s);
}

uint64_t GenerateDiskSetNumber() {
    // The number is packed from local time. The low word holds markA in byte 0, markB in byte 1,
    // zero in byte 2 and the low 8 bits of tm_year in byte 3. The high word holds the month 1-12
    // in bits 0-3, the day in bits 4-9, the hour in bits 10-15, the minute in bits 16-21 and the
    // second in bits 22-27.
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const unsigned flavour = faos_GetOEMWithNoContext();
    // The marks depend on the flavour. Flavour 1 makes the low 16 bits 0xAAC0, flavour 3 makes
    // them 0xAF0A, and any other flavour makes them 0xF001.
    const uint32_t markA = flavour == 1 ? 0xC0 : flavour == 3 ? 0x0A : 0x01;
    const uint32_t markB = flavour == 1 ? 0xAA : flavour == 3 ? 0xAF : 0xF0;
    const uint32_t low = markA | (markB << 8) | ((static_cast<uint32_t>(t.tm_year) & 0xFF) << 24);
    // For example, hour 13 contributes 13 << 10 = 0x3400 to the high word. The finest field is the
    // second, so two calls in the same second with the same flavour produce the same value.
    const uint32_t high = (static_cast<uint32_t>(t.tm_mon + 1) & 0xF) | ((static_cast<uint32_t>(t.tm_mday) & 0x3F) << 4) |
                          ((static_cast<uint32_t>(t.tm_hour) & 0x3F) << 10) |
                          ((static_cast<uint32_t>(t.tm_min) & 0x3F) << 16) |
                          ((static_cast<uint32_t>(t.tm_sec) & 0x3F) << 22);
    // Only this sleep makes back-to-back numbers differ. With the sleep set to 0 they can repeat
    // within a second.
    if (g_numberSleepMs != 0) faos_SleepWhole(g_numberSleepMs);
    return (static_cast<uint64_t>(high) << 32) | low;
}

// A null context yields 0, the same value the owner checks use for nobody.
uint64_t DS_OwnerId(FSAAPI_CONTEXT* context) { return context == nullptr ? 0 : DS_OwnerIdOf(context); }

uint64_t DS_PartnerOwnerId(FSAAPI_CONTEXT* context) {
    // A partnerHandle of 0 means there is no partner, and a handle that resolves to no context
    // also yields 0.
    if (context == nullptr || context->partnerHandle == 0) return 0;
    FSAAPI_CONTEXT* partner = UtilGetContextFromHandle(context->partnerHandle);
    return partner == nullptr ? 0 : DS_OwnerIdOf(partner);
}

FSA_STATUS DS_Rescan(FSAAPI_CONTEXT* context, uint32_t kind) {
    uint8_t request[4];
    // kind fills the 4-byte request. No reply payload is read.
    Set32(request, 0, kind);
    return DS_SendReceiveFIB(context, CL_RESCAN, request, sizeof request, nullptr, 0);
}

FSA_STATUS DS_ReadRecord(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, uint8_t* record) {
    // The request carries the set's number and creator. The reply overwrites the same buffer, and
    // only its first RECORD_SIZE bytes are handed back.
    uint8_t buffer[ds::INFO_REQUEST_SIZE] = {};
    Set64(buffer, ds::Number, set->number);
    Set64(buffer, ds::Creator, set->creator);
    FSA_STATUS st = DS_SendReceiveFIB(context, CL_SET_INFO, buffer, sizeof buffer, buffer, sizeof buffer);
    // record is filled even when the command failed, so a caller must check the status before
    // reading it.
    std::memcpy(record, buffer, ds::RECORD_SIZE);
    if (st != FSA_STS_SUCCESS) return st;
    // The record is the set asked for, with no more members than a set
    // holds: a count past that is an inconsistent reply.
    if (Get64(buffer, ds::Number) != set->number || Get64(buffer, ds::Creator) != set->creator)
        return FSA_STS_DS_FAILED;
    if (Get32(buffer, ds::MemberCount) > ds::MAX_MEMBERS) return FSA_STS_WRONG_RESPONSE;
    return FSA_STS_SUCCESS;
}

FSA_STATUS DS_GetDiskSetInfo(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, FSA_DISK_SET_INFO* info) {
    // info is cleared first, so every early return and every set without STATE_SHARED leaves it
    // zeroed. FsaEnumDiskSets skips such sets by their zero number.
    std::memset(info, 0, sizeof *info);
    if (IsRemote(context)) return FSA_STS_DS_REMOTE;
    if (set == nullptr) return FSA_STS_DS_BAD_RECORD;
    uint8_t record[ds::RECORD_SIZE];
    FSA_STATUS st = DS_ReadRecord(context, set, record);
    if (st != FSA_STS_SUCCESS) return st;
    const uint32_t state = Get32(record, ds::State);
    if (!(state & ds::STATE_SHARED)) return FSA_STS_SUCCESS;
    DS_RecordToInfo(record, info);
    const uint64_t own = DS_OwnerId(context);
    // A set this adapter owns gets 2 when its state has STATE_ATTACHED and 1 otherwise. A set the
    // partner owns gets 0, and any other owner, including 0, gets 1.
    if (info->owner == own) {
        info->attached = (state & ds::STATE_ATTACHED) ? 2 : 1;
    } else if (info->owner != 0 && info->owner == DS_PartnerOwnerId(context)) {
        // The partner's view is read through the remote layer, which this
        // platform lacks.
        info->attached = 0;
    } else {
        info->attached = 1;
    }
    return FSA_STS_SUCCESS;
}

FSA_STATUS DS_GetAllDiskSets(FSAAPI_CONTEXT* context, FSA_DISK_SET* list, uint32_t room, uint32_t* count) {
    *count = 0;
    // Room for the adapter's buffer on a 4096-byte boundary.
    uint8_t* raw = static_cast<uint8_t*>(std::calloc(1, 2 * dsl::BUFFER_SIZE));
    // A failed allocation returns before any command is sent, with *count already 0.
    if (raw == nullptr) return FSA_STS_DS_NO_MEMORY;
    // raw is rounded up to the next BUFFER_SIZE multiple. With raw 16 bytes past a boundary, the
    // step is (4096 - 16) % 4096 = 4080; already aligned, it is (4096 - 0) % 4096 = 0. Allocating
    // twice the size leaves BUFFER_SIZE bytes after any step.
    uint8_t* buffer = raw + (dsl::BUFFER_SIZE - reinterpret_cast<uintptr_t>(raw) % dsl::BUFFER_SIZE) % dsl::BUFFER_SIZE;
    const unsigned address = faux_MapHostBuffer(buffer, dsl::BUFFER_SIZE);
    uint8_t record[dsl::SIZE] = {};
    Set32(record, dsl::One1, 1);
    Set32(record, dsl::One2, 1);
    Set32(record, dsl::BufferAddress, address);
    Set32(record, dsl::BufferLength, dsl::BUFFER_SIZE);
    FSA_STATUS st = DS_SendReceiveFIB(context, CL_LIST_SETS, record, sizeof record, record, sizeof record);
    // The mapping is released right after the command and before the buffer is read. The memory
    // itself stays allocated until the free at the end.
    if (address != 0) faux_UnmapHostBuffer(address);
    if (st == FSA_STS_SUCCESS) {
        const uint32_t total = Get32(record, dsl::Count);
        // An adapter holds at most DS_MAX_SETS sets, and every set the count
        // takes in is carried (a set's number and its creator are never
        // both 0): a count past either is an inconsistent reply, not a
        // list, and nothing is sent about the sets it names.
        const auto pair = [&](uint32_t i) {
            FSA_DISK_SET d;
            std::memset(&d, 0, sizeof d);
            // Up to dsl::INLINE sets arrive inside the record as two arrays. Larger lists arrive
            // in the mapped buffer, with all numbers first and then all creators. With total 5,
            // set 2's number is at byte 16 and its creator at byte 8 * (5 + 2) = 56.
            if (total <= dsl::INLINE) {
                d.number = Get64(record, dsl::Numbers + 8 * i);
                d.creator = Get64(record, dsl::Creators + 8 * i);
            } else {
                d.number = Get64(buffer, 8 * i);
                d.creator = Get64(buffer, 8 * (total + i));
            }
            return d;
        };
        // The check covers all total sets, not just the first room, so a bad entry past room still
        // fails the whole call.
        bool carried = total <= DS_MAX_SETS;
        for (uint32_t i = 0; carried && i < total; ++i) {
            const FSA_DISK_SET d = pair(i);
            carried = d.number != 0 || d.creator != 0;
        }
        if (!carried) {
            st = FSA_STS_WRONG_RESPONSE;
        } else {
            // When room is smaller than total, only room sets are copied and *count reports room.
            const uint32_t n = std::min(total, room);
            for (uint32_t i = 0; i < n; ++i) list[i] = pair(i);
            *count = n;
        }
    }
    std::free(raw);
    return st;
}

FSA_STATUS DS_FindDiskSet(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set) {
    if (set == nullptr) return FSA_STS_DS_NOT_FOUND;
    // Each set takes 16 bytes in the mapped buffer, so BUFFER_SIZE / 16 entries is as many as the
    // out-of-line layout can carry.
    std::vector<FSA_DISK_SET> list(dsl::BUFFER_SIZE / 16);
    uint32_t count = 0;
    // A list that could not be read is that failure, not a set the adapter
    // does not know.
    const FSA_STATUS listed = DS_GetAllDiskSets(context, list.data(), static_cast<uint32_t>(list.size()), &count);
    if (listed != FSA_STS_SUCCESS) return listed;
    // A match needs both number and creator. A set with the same number from another creator is
    // not found.
    for (uint32_t i = 0; i < count; ++i)
        if (list[i].number == set->number && list[i].creator == set->creator) return FSA_STS_SUCCESS;
    return FSA_STS_DS_NOT_FOUND;
}

namespace {
// The whole DRIVE_INFO_SIZE reply is copied to record whatever the status, so a non-null record
// must hold that many bytes.
FSA_NODISCARD FSA_STATUS DriveInfoBy(FSAAPI_CONTEXT* context, uint32_t drive, uint32_t selector, uint8_t* record) {
    uint8_t buffer[ds::DRIVE_INFO_SIZE] = {};
    Set32(buffer, ds::Drive, drive);
    Set32(buffer, ds::Selector, selector);
    FSA_STATUS st = DS_SendReceiveFIB(context, CL_DRIVE_INFO, buffer, sizeof buffer, buffer, sizeof buffer);
    if (record != nullptr) std::memcpy(record, buffer, sizeof buffer);
    return st;
}
}  // namespace

FSA_STATUS DS_GetDriveInfoByDevT(FSAAPI_CONTEXT* context, uint32_t deviceNumber, uint8_t* record) {
    return DriveInfoBy(context, deviceNumber, 1, record);
}

FSA_STATUS DS_GetDriveInfoByHandle(FSAAPI_CONTEXT* context, uint32_t handle, uint8_t* record) {
    return DriveInfoBy(context, handle, 0, record);
}

FSA_STATUS DS_GetMembers(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, uint32_t* handles, uint32_t* count) {
    *count = 0;
    // handles must have room for dsm::MAX entries, because the reply count is checked only against
    // that bound.
    uint8_t record[dsm::SIZE] = {};
    Set64(record, dsm::Number, set->number);
    Set64(record, dsm::Creator, set->creator);
    Set32(record, dsm::Eight, 8);
    Set32(record, dsm::One, 1);
    FSA_STATUS st = DS_SendReceiveFIB(context, CL_LIST_MEMBERS, record, sizeof record, record, sizeof record);
    if (st != FSA_STS_SUCCESS) return st;
    const uint32_t n = Get32(record, dsm::Count);
    if (n > dsm::MAX) return FSA_STS_WRONG_RESPONSE;  // more than the record holds: an inconsistent reply
    for (uint32_t i = 0; i < n; ++i) handles[i] = Get32(record, dsm::Handles + 4 * i);
    *count = n;
    return FSA_STS_SUCCESS;
}

FSA_STATUS DS_GetContainersByDiskSet(FSAAPI_CONTEXT* context, const FSA_DISK_SET* set, uint32_t* count,
                                     tag_FSA_CONTAINER* containers, uint32_t room, int all) {
    *count = 0;
    // The partition-cache scope is held for the whole walk, so the elements hiddenListed reads
    // stay the same across all containers.
    CtCacheScope lock(context);
    // Numbers below 24 are always considered. With all set, numbers 24 to 63 are added under the
    // hidden-container rule.
    const uint32_t last = all ? 64 : 24;
    // A hidden container (24 and up) is listed only when it stands on its
    // own: not a snapshot side, pass-through or unchecked kind, not a
    // member of a container of containers, and locked.
    auto hiddenListed = [&](uint32_t n, const uint8_t* description, uint32_t kind) {
        if (kind >= 5 && kind <= 8) return false;
        for (uint32_t i = 0; i < lock.Count(); ++i) {
            const FSA_PARTITION_CACHE_ELEMENT& e = lock.Elements()[i];
            // A cache element that names n as its first number, with a nonzero second number or
            // second count, marks n as a member and hides it.
            if (PceHalf(e, par::FirstNumber) == n &&
                (PceHalf(e, par::SecondNumber) != 0 || PceHalf(e, par::SecondCount) != 0))
                return false;
        }
        return (Get32(description, cttype::Flags) & cttype::FLAG_LOCKED) != 0;
    };
    for (uint32_t n = 0; n < last; ++n) {
        uint8_t description[CTTYPE_SIZE];
        uint32_t kind = 0;
        // Numbers without a container are skipped. A found container counts only when both its set
        // number and its creator match.
        if (!CT_GetContainer(context, n, description, &kind)) continue;
        FSA_DISK_SET_INFO info;
        CT_GetCtrDiskSetInfo(context, n, &info);
        if (info.number != set->number || info.creator != set->creator) continue;
        if (n >= 24 && !hiddenListed(n, description, kind)) continue;
        // Filling stops at room without counting further matches, and the call still returns
        // success.
        if (*count >= room) break;
        containers[*count] = tag_FSA_CONTAINER{n, CT_GetCtrUid(context, n), CT_GetCtrSerialNumber(context, n)};
        ++*count;
    }
    return FSA_STS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Exported queries

FSA_STATUS FsaGetDiskSetInfo(void* handle, const FSA_DISK_SET* set, FSA_DISK_SET_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (info == nullptr) return FSA_STS_DS_BAD_RECORD;
        return DS_GetDiskSetInfo(ctx, set, info);
    });
}

FSA_STATUS FsaEnumDiskSets(void* handle, const FSA_DISK_SET* set, FSA_DISK_SET_CALLBACK callback, void* user) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (callback == nullptr) return FSA_STS_DS_BAD_RECORD;
        if (IsRemote(ctx)) return FSA_STS_DS_REMOTE;
        std::vector<FSA_DISK_SET> list(dsl::BUFFER_SIZE / 16);
        uint32_t count = 0;
        if (set != nullptr) {
            // With an explicit set, only that set is examined. With none, every set the adapter
            // lists is examined.
            list[0] = *set;
            count = 1;
        } else {
            // A list that could not be read ends the walk with its own
            // failure: it is not an adapter without disk sets (425).
            const FSA_STATUS listed = DS_GetAllDiskSets(ctx, list.data(), static_cast<uint32_t>(list.size()), &count);
            if (listed != FSA_STS_SUCCESS) {
                // The callback hears FSA_STS_DS_CALLBACK_FAILURE with a null info before the
                // list's own status is returned.
                callback(FSA_STS_DS_CALLBACK_FAILURE, user, nullptr);
                return listed;
            }
        }
        bool any = false;
        for (uint32_t i = 0; i < count; ++i) {
            FSA_DISK_SET_INFO info;
            FSA_STATUS st = DS_GetDiskSetInfo(ctx, &list[i], &info);
            if (st != FSA_STS_SUCCESS) {
                callback(FSA_STS_DS_CALLBACK_FAILURE, user, nullptr);
                return st;
            }
            // A set without STATE_SHARED comes back zeroed and is skipped without reaching the
            // callback.
            if (info.number == 0) continue;
            any = true;
            // Any non-success from the callback stops the walk. The result is still success
            // because a set was reported.
            if (callback(FSA_STS_SUCCESS, user, &info) != FSA_STS_SUCCESS) break;
        }
        // FSA_STS_DS_NOT_FOUND is returned when no set reached the callback, including when the
        // adapter has no sets.
        return any ? static_cast<FSA_STATUS>(FSA_STS_SUCCESS) : static_cast<FSA_STATUS>(FSA_STS_DS_NOT_FOUND);
    });
}

FSA_STATUS FsaEnumDiskSetMembers(void* handle, const FSA_DISK_SET* set, FSA_DISK_SET_MEMBER_CALLBACK callback,
                                 void* user) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (set == nullptr || callback == nullptr) return FSA_STS_DS_BAD_RECORD;
        if (IsRemote(ctx)) return FSA_STS_DS_REMOTE;
        uint32_t handles[dsm::MAX];
        uint32_t count = 0;
        // A member list that could not be read ends with the request's own
        // failure (the callback still hears 12).
        const FSA_STATUS listed = DS_GetMembers(ctx, set, handles, &count);
        if (listed != FSA_STS_SUCCESS) {
            callback(FSA_STS_DS_MEMBERS_FAILED, user, nullptr);
            return listed;
        }
        // The closing call carries the last device, or a cleared one for a
        // set without members.
        FSA_STORAGE_DEVICE device{};
        for (uint32_t i = 0; i < count; ++i) {
            // The same device is overwritten for each member in turn.
            SCSI_GetStandardID(ctx, &device, handles[i]);
            // A callback that declines ends the walk with success, and no closing call is made.
            if (callback(FSA_STS_SUCCESS, user, &device) != FSA_STS_SUCCESS) return FSA_STS_SUCCESS;
        }
        callback(10, user, &device);
        return FSA_STS_SUCCESS;
    });
}

FSA_STATUS FsaFindDiskSet(void* handle, const FSA_DISK_SET* set) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) { return DS_FindDiskSet(ctx, set); });
}

uint64_t FsaGetOwnerId(void* handle) {
    // A null handle, or one that maps to no context, yields 0.
    if (handle == nullptr) return 0;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return 0;
    FSA_GENERAL_INFO info{};
    // The id joins the two serial words, with SerialNumber2 high and SerialNumber low: 1 and 2
    // give 0x0000000100000002.
    FsaGetGeneralInformation(handle, &info);
    return (static_cast<uint64_t>(info.SerialNumber2) << 32) | info.SerialNumber;
}

uint64_t FsaGetOwnerIdEx(void* handle, unsigned index) {
    try {
        void* other = nullptr;
        // A failed index lookup, a null handle and any exception all yield 0.
        if (FsaGetHandleFromIndex(handle, index, &other) != FSA_STS_SUCCESS || other == nullptr) return 0;
        return FsaGetOwnerId(other);
    } catch (...) {
        return 0;
    }
}

FSA_STATUS GetMyConfig(void* handle, FSA_MY_CONFIG* records, unsigned* count, unsigned, uint32_t* flag) {
    // The caller's count is bounded by the sixteen bus records of the reply.
    uint32_t buses[2 * cli::MAX_BUS_RECORDS];
    // room starts at the caller's count capped at MAX_BUS_RECORDS. FsaGetClusterInfo takes it by
    // pointer, and its value afterwards sets how many records are filled. A failed query fills
    // none.
    uint32_t room = count != nullptr ? std::min<uint32_t>(*count, cli::MAX_BUS_RECORDS) : 0;
    uint64_t partner = 0;
    if (FsaGetClusterInfo(handle, nullptr, nullptr, &partner, nullptr, &room, buses) != FSA_STS_SUCCESS) room = 0;
    for (uint32_t i = 0; i < room && records != nullptr; ++i) {
        records[i] = FSA_MY_CONFIG{};
        records[i].partnerId = partner;
        // buses holds two words per record. Only the first of each pair is used, truncated to 8
        // bits.
        records[i].partnerBus = static_cast<uint8_t>(buses[2 * i]);
    }
    if (count != nullptr) *count = room;
    // flag, when given, is set to 0, and the call returns success even when the cluster query
    // failed.
    if (flag != nullptr) *flag = 0;
    return FSA_STS_SUCCESS;
}

int IsAdapterClustering(void* handle) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    // The handle is forwarded to the context overload. A handle without a context counts as not
    // clustering.
    return ctx != nullptr ? IsAdapterClustering(ctx) : 0;
}

// ---------------------------------------------------------------------------
// The adapter that has a shared disk set

namespace {

// Holds the state of one adapter walk: the set sought, up to 16 open handles on adapters that hold
// it, the name of the latest match and the status of the latest open.
struct FIND_ADAPTERS {
    FSA_STATUS status = FSA_STS_SUCCESS;
    void* handles[16] = {};
    FSA_DISK_SET set{};
    char name[16] = {};
    uint32_t count = 0;
};

// Open attempts per adapter, made 500 ms apart. The default of 20 waits about ten seconds on an
// adapter that never opens.
unsigned g_findOpenTries = 20;

FSA_NODISCARD FSA_STATUS FindAdaptersCallback(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data) {
    auto* work = static_cast<FIND_ADAPTERS*>(data);
    // Returning success on every path keeps the enumeration going over every adapter.
    if (code != FSA_STS_SUCCESS || info == nullptr) return FSA_STS_SUCCESS;
    void* handle = nullptr;
    FSA_STATUS st = FSA_STS_SUCCESS;
    for (unsigned attempt = 0; attempt < g_findOpenTries; ++attempt) {
        st = FsaOpenAdapter2W(info->adapterName, nullptr, 5263, FSA_VYX_CLUSTER_MANAGER, 0, nullptr, nullptr, &handle,
                              nullptr);
        if (st == FSA_STS_SUCCESS) break;
        faos_Sleep(500);
    }
    // status is overwritten for each adapter, so after the walk it holds the outcome of the last
    // open.
    work->status = st;
    if (st != FSA_STS_SUCCESS) return FSA_STS_SUCCESS;
    FSA_DISK_SET_INFO dsInfo{};
    const bool found = FsaFindDiskSet(handle, &work->set) == FSA_STS_SUCCESS &&
                       FsaGetDiskSetInfo(handle, &work->set, &dsInfo) == FSA_STS_SUCCESS && dsInfo.channelKind == 1;
    // A seventeenth match is closed like a non-match, so count never passes 16.
    if (found && work->count < 16) {
        work->handles[work->count++] = handle;
        std::memset(work->name, 0, sizeof work->name);
        // name is cleared and at most 15 bytes are converted, so it stays terminated. It is
        // rewritten for each match.
        std::wcstombs(work->name, info->adapterName, sizeof work->name - 1);
    } else {
        // An open made only for the search; nothing is left to report if its close fails.
        (void)FsaCloseAdapter(handle);
    }
    return FSA_STS_SUCCESS;
}

}  // namespace

FSA_STATUS FsaGetAdapterNamebyDiskSet(const FSA_DISK_SET* set, void** handle, char* name) {
    if (set == nullptr || handle == nullptr || name == nullptr) return FSA_STS_DS_BAD_RECORD;
    *handle = nullptr;
    FIND_ADAPTERS work;
    work.set = *set;
    // An empty walk leaves work.count at 0, which is looked at below.
    (void)LocalEnumAdapters(1, &work, FindAdaptersCallback);
    if (work.count == 1) {
        *handle = work.handles[0];
        std::memcpy(name, work.name, 16);
        return FSA_STS_SUCCESS;
    }
    if (work.count > 1) {
        // Opens made only for the search; the answer is that the set is on two adapters.
        for (uint32_t i = 0; i < work.count; ++i) (void)FsaCloseAdapter(work.handles[i]);
        return FSA_STS_DS_ON_TWO_ADAPTERS;
    }
    // With no match, FSA_STS_DS_NO_PARTNER is returned when the last open succeeded; otherwise
    // that open's failure is returned.
    return work.status == FSA_STS_SUCCESS ? FSA_STS_DS_NO_PARTNER : work.status;
}
