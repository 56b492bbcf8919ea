/*
 * Sends queries to the adapter's cluster service and decodes its disk-set and cluster records.
 * Every request goes through DS_SendReceiveFIB, which puts a request code in word 0 of a 480-byte
 * cluster block and the payload at CLUSTER_PAYLOAD_OFFSET. It then copies the payload back and
 * maps the status the adapter leaves in word 0 with DS_MapClusterStatus. Drive info decodes a
 * disk-set record and decides whether this adapter owns the set; cluster info returns the names,
 * the partner id and a table of bus pairs whose first word is the partner's bus. The bus mappings
 * read that table in either direction, and the exported Fsa functions check the handle and turn
 * thrown statuses into results.
 */
#include "fsa/services/cluster_query.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fsa/container/ct_send.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/status.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

// The block Size given to FsaBuildFib for every cluster request.
constexpr uint16_t kClusterFibSize = 480;

// memcpy allows an unaligned offset; the value is read in host byte order.
uint64_t Get64(const uint8_t* p, size_t off) {
    uint64_t v;
    std::memcpy(&v, p + off, 8);
    return v;
}

}  // namespace

// The low word's top byte holds the year since 1900, and the high word packs month (bits 0-3), day
// (4-9), hour (10-15), minute (16-21) and second (22-27).
FSA_DISK_SET_TIME ConvertDiskSetCreationTimeStampToFsaTime(uint64_t stamp) {
    FSA_DISK_SET_TIME t{};
    const uint32_t low = static_cast<uint32_t>(stamp);
    const uint32_t high = static_cast<uint32_t>(stamp >> 32);
    // For example, top byte 120 gives 2020.
    unsigned year = ((low >> 24) & 0xFF) + 1900;
    // Years up to 1996 are moved a century on: byte 5 gives 1905, which becomes 2005, while byte
    // 97 stays 1997.
    if (year <= 1996) year += 100;
    t.year = static_cast<uint16_t>(year);
    // The masks are not range-checked, so a raw field of 15 becomes month 15.
    t.month = high & 0xF;
    t.day = (high >> 4) & 0x3F;
    t.hour = (high >> 10) & 0x3F;
    t.minute = (high >> 16) & 0x3F;
    t.second = (high >> 22) & 0x3F;
    return t;
}

// Clears info first, so any field the record does not set stays zero.
void DS_RecordToInfo(const uint8_t* record, FSA_DISK_SET_INFO* info) {
    std::memset(info, 0, sizeof *info);
    info->number = Get64(record, ds::Number);
    info->creator = Get64(record, ds::Creator);
    std::memcpy(info->label, record + ds::Label, sizeof info->label);
    info->owner = Get64(record, ds::Owner);
    info->memberCount = Get32(record, ds::MemberCount);
    const uint32_t attributes = Get32(record, ds::Attributes);
    // Attribute bit 0 sets sparePool and bit 1 sets hostManaged.
    info->sparePool = attributes & 1;
    info->hostManaged = (attributes >> 1) & 1;
    const uint32_t state = Get32(record, ds::State);
    // Shared is tested first, so a state with both bits set counts as 1; neither bit gives 3.
    info->channelKind = (state & ds::STATE_SHARED) ? 1 : (state & ds::STATE_PRIVATE) ? 2 : 3;
    info->created = ConvertDiskSetCreationTimeStampToFsaTime(Get64(record, ds::Stamp));
    // Defaults to 1; DS_GetDriveInfo raises it to 2 when this adapter owns an attached set.
    info->attached = 1;
}

// Translates the adapter's cluster status word into an FSA status; any code not listed becomes
// FSA_STS_DS_FAILED.
FSA_STATUS DS_MapClusterStatus(uint32_t s) {
    switch (s) {
    case 1: return 1;
    case 7: return 12;
    case 12: return FSA_STS_DS_NOT_IN_SET;
    case 19: return 536;
    case 21: return 537;
    case 22: return 538;
    case 23: return 539;
    case 24: return 550;
    case 9: return 582;
    case 17: return 459;
    default: return FSA_STS_DS_FAILED;
    }
}

// The adapter's identity as a set owner: SerialNumber2 in the high 32 bits and SerialNumber in the
// low 32.
uint64_t DS_OwnerIdOf(const FSAAPI_CONTEXT* context) {
    return (static_cast<uint64_t>(context->generalInfo.SerialNumber2) << 32) | context->generalInfo.SerialNumber;
}

// Returns the transport status when sending fails, else the adapter's mapped status; thrown
// failures are caught and returned.
FSA_STATUS DS_SendReceiveFIB(FSAAPI_CONTEXT* context, uint32_t code, const void* request, uint32_t requestLength,
                             void* reply, uint32_t replyLength) {
    // Checked before anything is built, so oversized requests never reach the adapter.
    if (requestLength > CLUSTER_MAX_PAYLOAD || replyLength > CLUSTER_MAX_PAYLOAD) return FSA_STS_DS_PAYLOAD_TOO_LARGE;
    _FIB fib = FsaBuildFib(FIB_CMD_CLUSTER, kClusterFibSize);
    SetFibDataWord(fib, 0, code);
    // A null or empty request sends only the code word.
    if (request != nullptr && requestLength != 0) std::memcpy(fib.data + CLUSTER_PAYLOAD_OFFSET, request, requestLength);
    FSA_STATUS sent;
    try {
        sent = FsaInternalSendReceiveFib(context, &fib, 0);
    } catch (const FSA_THROWN_STATUS& t) {
        sent = t.status;
    }
    // On a failed send, reply is not touched.
    if (sent != FSA_STS_SUCCESS) return sent;
    // The reply is copied before the size check, so a caller's buffer may hold data even when the
    // status below is DS_FAILED.
    if (reply != nullptr && replyLength != 0) std::memcpy(reply, fib.data + CLUSTER_PAYLOAD_OFFSET, replyLength);
    // A reply whose block is too short for the payload asked for is not one.
    if (fib.Header.Size < 4 || (reply != nullptr && fib.Header.Size < CLUSTER_PAYLOAD_OFFSET + replyLength))
        return FSA_STS_DS_FAILED;
    // The same word 0 that carried the request code now carries the adapter's status.
    return DS_MapClusterStatus(FibDataWord(fib, 0));
}

// The one record buffer serves as both request and reply, so after a successful exchange every
// field read below comes from the adapter.
FSA_STATUS DS_GetDriveInfo(FSAAPI_CONTEXT* context, uint32_t device, FSA_DISK_SET_INFO* info, uint32_t* channelKind,
                           uint64_t* owner) {
    uint8_t record[ds::DRIVE_INFO_SIZE] = {};
    Set32(record, ds::Drive, device);
    Set32(record, ds::Selector, 1);
    // The selector in word ds::Selector is always 1 here.
    FSA_STATUS st = DS_SendReceiveFIB(context, CL_DRIVE_INFO, record, sizeof record, record, sizeof record);
    // channelKind is written whatever the status.
    if (channelKind != nullptr) *channelKind = Get32(record, ds::ChannelKind);
    // The owner is reported only for a successful answer naming a set (nonzero number); otherwise
    // it is 0.
    if (owner != nullptr) *owner = st == FSA_STS_SUCCESS && Get64(record, ds::Number) != 0 ? Get64(record, ds::Owner) : 0;
    const uint32_t state = Get32(record, ds::State);
    if (info != nullptr) std::memset(info, 0, sizeof *info);
    // A failed query or a private drive yields no set description, only attached 1; a private
    // drive returns FSA_STS_DS_NOT_IN_SET.
    if (st != FSA_STS_SUCCESS || (state & ds::STATE_PRIVATE)) {
        if (info != nullptr) info->attached = 1;
        return (st == FSA_STS_SUCCESS) ? FSA_STS_DS_NOT_IN_SET : st;
    }
    // A set of more members than a set holds is no answer to describe the
    // drive's set by.
    if (Get32(record, ds::MemberCount) > ds::MAX_MEMBERS) {
        if (info != nullptr) info->attached = 1;
        return FSA_STS_WRONG_RESPONSE;
    }
    // info->attached becomes 2 only when the set is attached and its owner equals DS_OwnerIdOf for
    // this adapter, otherwise 1.
    if (info != nullptr) {
        DS_RecordToInfo(record, info);
        info->attached = ((state & ds::STATE_ATTACHED) && info->owner == DS_OwnerIdOf(context)) ? 2 : 1;
    }
    return FSA_STS_SUCCESS;
}

// busCount is in and out: the room the caller has in busRecords (two words per bus) on entry, and
// the buses written on return.
FSA_STATUS DS_GetClusterInfo(FSAAPI_CONTEXT* context, char* name51, char* name16, uint64_t* partnerId,
                             uint32_t* sharedMask, uint32_t* busCount, uint32_t* busRecords) {
    // Room is 0 unless both busCount and busRecords are given, so no bus pair is written without
    // both.
    const uint32_t room = (busCount != nullptr && busRecords != nullptr) ? *busCount : 0;
    // Prefilling with all-ones leaves every slot the reply does not cover marked unmapped, even if
    // the query then fails.
    for (uint32_t i = 0; i < room; ++i) busRecords[2 * i] = busRecords[2 * i + 1] = 0xFFFFFFFFu;
    uint8_t record[cli::SIZE] = {};
    // Cluster info sends no payload, only the code.
    FSA_STATUS st = DS_SendReceiveFIB(context, CL_CLUSTER_INFO, nullptr, 0, record, sizeof record);
    if (st != FSA_STS_SUCCESS) return st;
    // More buses than the record holds is no answer to map buses by; a
    // caller with less room gets the buses it has room for.
    if (Get32(record, cli::BusCount) > cli::MAX_BUS_RECORDS) return FSA_STS_WRONG_RESPONSE;
    // For example, a reply listing 6 buses to a caller with room 4 copies 4 pairs and sets
    // *busCount to 4.
    const uint32_t count = std::min<uint32_t>(Get32(record, cli::BusCount), room);
    // 8 bytes per bus: the partner's bus and a second word, in the record's order.
    if (busRecords != nullptr) std::memcpy(busRecords, record + cli::BusRecords, count * 8);
    if (busCount != nullptr) *busCount = count;
    if (partnerId != nullptr) *partnerId = Get64(record, cli::PartnerId);
    if (sharedMask != nullptr) *sharedMask = Get32(record, cli::SharedMask);
    // An empty name in the record leaves the caller's buffer unchanged; a copied one is cut to 50
    // or 15 characters and terminated.
    if (name51 != nullptr && record[cli::Name51] != 0) {
        std::memcpy(name51, record + cli::Name51, 51);
        name51[50] = 0;
    }
    if (name16 != nullptr && record[cli::Name16] != 0) {
        std::memcpy(name16, record + cli::Name16, 16);
        name16[15] = 0;
    }
    return FSA_STS_SUCCESS;
}

// Returns the partner's bus for a local bus, or -1 when the query fails or the bus is beyond the
// count returned.
int32_t DS_MapToPartnerBus(FSAAPI_CONTEXT* context, uint32_t bus) {
    // The adapter's bus count sizes the table, falling back to the record's maximum when it is 0
    // and capped at that maximum.
    uint32_t room = context->generalInfo.NumberOfBuses != 0 ? context->generalInfo.NumberOfBuses : cli::MAX_BUS_RECORDS;
    if (room > cli::MAX_BUS_RECORDS) room = cli::MAX_BUS_RECORDS;
    std::vector<uint32_t> records(2 * room);
    uint32_t count = room;
    if (DS_GetClusterInfo(context, nullptr, nullptr, nullptr, nullptr, &count, records.data()) != FSA_STS_SUCCESS)
        return -1;
    if (bus >= count) return -1;
    // An unmapped slot holds all-ones, which as an int32_t is also -1.
    return static_cast<int32_t>(records[2 * bus]);
}

// Reverse lookup: scans every pair for the partner bus and returns the local index, or -1.
int32_t DS_MapPartnerToLocalBus(FSAAPI_CONTEXT* context, uint32_t partnerBus) {
    uint32_t room = context->generalInfo.NumberOfBuses != 0 ? context->generalInfo.NumberOfBuses : cli::MAX_BUS_RECORDS;
    if (room > cli::MAX_BUS_RECORDS) room = cli::MAX_BUS_RECORDS;
    std::vector<uint32_t> records(2 * room);
    uint32_t count = room;
    if (DS_GetClusterInfo(context, nullptr, nullptr, nullptr, nullptr, &count, records.data()) != FSA_STS_SUCCESS)
        return -1;
    int32_t found = -1;
    // With no break, the last match wins: if buses 1 and 3 both list partner bus 0, the result is
    // 3.
    for (uint32_t i = 0; i < count; ++i)
        if (records[2 * i] == partnerBus) found = static_cast<int32_t>(i);
    return found;
}

// The exported wrappers run the DS_ calls through FsaGuardedCall with read access.
FSA_STATUS FsaGetDriveInfo(void* handle, uint32_t device, FSA_DISK_SET_INFO* info, uint32_t* channelKind) {
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) { return DS_GetDriveInfo(ctx, device, info, channelKind); });
}

FSA_STATUS FsaGetClusterInfo(void* handle, char* name51, char* name16, uint64_t* partnerId, uint32_t* sharedMask,
                             uint32_t* busCount, uint32_t* busRecords) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        return DS_GetClusterInfo(ctx, name51, name16, partnerId, sharedMask, busCount, busRecords);
    });
}

// Unlike the guarded wrappers, this checks only the handle and its context, and it reports any
// failure as -1, not as a status.
int32_t FsaMapToPartnerBus(void* handle, uint32_t bus) {
    if (handle == nullptr) return -1;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return -1;
    // A thrown status from the query becomes -1 as well.
    try {
        return DS_MapToPartnerBus(ctx, bus);
    } catch (const FSA_THROWN_STATUS&) {
        return -1;
    }
}

int32_t FsaMapPartnerToLocalBus(void* handle, uint32_t partnerBus) {
    if (handle == nullptr) return -1;
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return -1;
    try {
        return DS_MapPartnerToLocalBus(ctx, partnerBus);
    } catch (const FSA_THROWN_STATUS&) {
        return -1;
    }
}

// Maps only the bus; target and lun pass through unchanged.
FSA_STATUS FsaMapToPartnersPerspective(void* handle, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (device == nullptr || out == nullptr) return FSA_STS_NULL_ARGUMENT;
        // Working on a copy lets out point to the same device as device.
        FSA_STORAGE_DEVICE copy = *device;
        int32_t bus = DS_MapToPartnerBus(ctx, copy.scsi.bus);
        if (bus < 0) return FSA_STS_DS_NO_BUS_MAPPING;
        // The mapped bus is narrowed to 8 bits, the width of the scsi bus field.
        copy.scsi.bus = static_cast<uint8_t>(bus);
        *out = copy;
        return FSA_STS_SUCCESS;
    });
}

// Checks the handle and read access itself before the null arguments, then runs the mapping under
// FsaCatchStatus.
FSA_STATUS FsaMapToLocalPerspective(void* handle, const FSA_STORAGE_DEVICE* device, FSA_STORAGE_DEVICE* out) {
    FSAAPI_CONTEXT* ctx = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (ctx == nullptr) return FSA_STS_INVALID_HANDLE;
    if (!FsaAccessAllowed(FsaAccessSet::Read, ctx->access)) return FsaAccessRefusal(FsaAccessSet::Read);
    if (device == nullptr || out == nullptr) return FSA_STS_NULL_ARGUMENT;
    // FsaCatchStatus turns a status thrown by the cluster query into the returned status.
    return FsaCatchStatus([&]() -> FSA_STATUS {
        FSA_STORAGE_DEVICE copy = *device;
        int32_t bus = DS_MapPartnerToLocalBus(ctx, copy.scsi.bus);
        if (bus < 0) return FSA_STS_DS_NO_BUS_MAPPING;
        copy.scsi.bus = static_cast<uint8_t>(bus);
        *out = copy;
        return FSA_STS_SUCCESS;
    });
}
