/*
 * Serves FIB command 500 by its VM command word: name-serve, enclosure and SCSI requests go to
 * their own handlers, and container-config requests pass through the fault hooks, the CT handler
 * table and then the reply packing. Answers too long for one packet are moved into the adapter's
 * continuation store under a cookie for that client; CONTINUE_DATA reads them piece by piece and
 * STOP_DATA drops them. Raw word faults are taken before the command runs but written last, so
 * they override whatever the packet would otherwise carry.
 */
#include "ct_dispatch.h"

#include "adapter_model.h"
#include "cache_spares.h"
#include "ct_adapter.h"
#include "ct_containers.h"
#include "ct_create.h"
#include "ct_ops.h"
#include "ct_task_count.h"
#include "device_requests.h"
#include "emulator.h"
#include "nvram_battery.h"
#include "enclosures.h"
#include "vyx_encl_wire.h"
#include "vyx_ct_wire.h"
#include "scsi_dispatch.h"

#include <algorithm>
#include <cstring>

namespace vyxemu {

namespace {

// Sorted by CT command number. Continuation packets (83, 84) are handled by
// the dispatcher itself and have no row.
constexpr CtHandlerEntry kCtHandlers[] = {
    {1, "GET_SLICE_COUNT", CtContainerRequest},
    {2, "GET_PARTITION_COUNT", CtContainerRequest},
    {3, "GET_PARTITION_INFO", CtContainerRequest},
    {4, "GET_CONTAINER_COUNT", CtGetContainerCount},
    {6, "WRITE_MBR", CtWriteMbr},
    {11, "READ_CONFIG_AGE", CtContainerRequest},
    {13, "READ_SERIAL_NUMBER", CtReadSerialNumber},
    {14, "ZERO_PAR_ENTRY", CtZeroPartitionEntry},
    {15, "READ_MBR", CtContainerRequest},
    {16, "READ_PARTITION", CtContainerRequest},
    {17, "DESTROY_CONTAINER", CtContainerOperation},
    {19, "SLICE_SIZE", CtContainerRequest},
    {21, "MOVE_CONTAINER", CtContainerOperation},
    {22, "READ_LAST_DRIVE", CtContainerRequest},
    {24, "UNMIRROR", CtContainerOperation},
    {25, "MIRROR_DELAY", CtContainerOperation},
    {26, "GEN_MIRROR", CtCreateRequest},
    {27, "GEN_MIRROR2", CtCreateRequest},
    {30, "SPLIT", CtContainerOperation},
    {31, "SPLIT2", CtContainerOperation},
    {34, "RECONFIG", CtContainerOperation},
    {41, "ASSIGN_FAILOVER", CtAssignFailover},
    {42, "CLEAR_FAILOVER", CtClearFailover},
    {43, "GET_FAILOVER_DATA", CtGetFailover},
    {44, "VOLUME_ADD", CtCreateRequest},
    {45, "VOLUME_ADD2", CtCreateRequest},
    {49, "UNLOCK_CONTAINER", CtContainerRequest},
    {50, "LOCK_CONTAINER", CtContainerRequest},
    {51, "MAKE_READ_ONLY", CtContainerRequest},
    {52, "MAKE_READ_WRITE", CtContainerRequest},
    {56, "GET", CtGet},
    {57, "GET_NVLOG_ENTRY", CtGetNvLogEntry},
    {58, "GET_DELAY", CtContainerRequest},
    {59, "ZERO_CONTAINER_SPACE", CtContainerOperation},
    {61, "SCRUB", CtContainerOperation},
    {63, "GET_SLICE_INFO", CtContainerRequest},
    {64, "GET_SCSI_METHOD", CtGetScsiMethod},
    {65, "PAUSE_IO", CtPauseIo},
    {66, "RELEASE_IO", CtReleaseIo},
    {67, "SCRUB2", CtContainerOperation},
    {70, "GET_TASK_COUNT", CtGetTaskCount},
    {71, "PROMOTE", CtContainerOperation},
    {72, "SET_DEAD", CtSetDead},
    {73, "CONTAINER_OPTIONS", CtContainerOptions},
    {74, "GET_NV_PARAM", CtGetNvParam},
    {75, "GET_PARAM", CtGetParam},
    {76, "NV_PARAM_SIZE", CtNvParamSize},
    {77, "COMMON_PARAM_SIZE", CtCommonParamSize},
    {78, "PLATFORM_PARAM_SIZE", CtPlatformParamSize},
    {79, "SET_NV_PARAM", CtSetNvParam},
    {85, "GET_PARTITION_TABLE", CtContainerRequest},
    {86, "GET_DISK_PARTITIONS", CtContainerRequest},
    {87, "GET_MISC_STATUS", CtGetMiscStatus},
    {90, "READ_DATA", CtReadData},
    {95, "GET_NVRAM", CtGetNvram},
    {96, "GET_MEMORY", CtGetMemory},
    {98, "ADD_LEVEL", CtContainerOperation},
    {104, "MAKE_SNAPSHOT", CtContainerOperation},
    {105, "REMOVE_SNAPSHOT", CtContainerOperation},
    {106, "WRITE_USER_FLAGS", CtContainerOperation},
    {107, "READ_USER_FLAGS", CtContainerOperation},
    {109, "GEN_MORPH", CtContainerOperation},
    {110, "GET_SNAPSHOT_INFO", CtContainerOperation},
    {111, "CACHE_SET", CtCacheSet},
    {112, "CACHE_STAT", CtCacheStat},
    {118, "SET_SERIAL_NUMBER", CtSetSerialNumber},
    {119, "RESET_SERIAL_NUMBER", CtResetSerialNumber},
    {120, "ENABLE_RAID5", CtContainerOperation},
    {124, "CREATE_CONTAINER_OLD", CtCreateRequest},
    {126, "PANIC_ON_TAKE_A_BREAK", CtPanicOnTakeABreak},
    {129, "FLUSH_CACHE", CtFlushCache},
    {130, "READ_NAME", CtContainerRequest},
    {131, "WRITE_NAME", CtContainerRequest},
    {132, "TOSS_CACHE", CtTossCache},
    {133, "LOCK_DRAINIO", CtContainerOperation},
    {134, "CONTAINER_OFFLINE", CtContainerOperation},
    {135, "SET_CACHE_SIZE", CtSetCacheSize},
    {141, "SCRUB_NOFIX", CtContainerOperation},
    {142, "SCRUB2_NOFIX", CtContainerOperation},
    {149, "RESTART_MORPH", CtContainerOperation},
    {153, "CONTAINER_EXISTS", CtContainerRequest},
    {154, "GET_SLICE_FROM_DEVT", CtContainerRequest},
    {155, "OPEN_READ_WRITE", CtOpenReadWrite},
    {159, "GET_PROFILE_STRUCT", CtGetProfileStruct},
    {165, "CID_TO_32BITS_UID", CtContainerRequest},
    {167, "PAR_TO_32BITS_UID", CtContainerRequest},
    {168, "SET_FAILOVER_OPTION", CtSetFailoverOption},
    {169, "GET_FAILOVER_OPTION", CtGetFailoverOption},
    {171, "CREATE_VOLUME_SET", CtCreateRequest},
    {172, "CREATE_STRIPE_SET", CtCreateRequest},
    {173, "START_CONTAINER_VERIFY", CtContainerOperation},
    {175, "VERIFY_TASK_ON", CtContainerOperation},
    {176, "GET_UNUSED_SS_SPACE", CtContainerOperation},
    {177, "CLEAR_SS_SPACE", CtContainerOperation},
    {178, "GET_CONTAINER_INFO", CtContainerRequest},
    {179, "CREATE_CONTAINER", CtCreateRequest},
};

// Reads a 32-bit word in host byte order at a byte offset; memcpy allows unaligned offsets, but
// nothing checks that offset + 4 lies inside fib.data.
std::uint32_t Word(const _FIB& fib, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, fib.data + offset, 4);
    return v;
}

void SetWord(_FIB& fib, std::size_t offset, std::uint32_t v) { std::memcpy(fib.data + offset, &v, 4); }

// The whole payload area is zeroed first, so a short answer leaves none of the request's bytes
// behind; data longer than one payload is cut to VYX_CT_PAYLOAD_SIZE. With length 0 the data
// pointer is never read, so null is allowed.
void SetPayload(_FIB& fib, const std::uint8_t* data, std::size_t length) {
    std::memset(fib.data + VYX_CT_PAYLOAD, 0, VYX_CT_PAYLOAD_SIZE);
    if (length != 0) std::memcpy(fib.data + VYX_CT_PAYLOAD, data, std::min(length, VYX_CT_PAYLOAD_SIZE));
}

// CONTINUE_DATA: piece n of a pending answer. An unknown cookie or a piece
// past the end answers CT_CONTINUATION_ERROR with no payload.
void ContinueData(FibRequest& request, _FIB& fib) {
    const std::uint32_t cookie = Word(fib, VYX_CT_COOKIE);
    const std::uint32_t piece = Word(fib, VYX_CT_PIECE);
    const CtContinuations::Pending* p = request.adapter.Continuations().Find(request.client, cookie);
    // The product is taken in 64 bits so a huge piece number cannot wrap back into range. With
    // 432-byte pieces and a 1000-byte answer, piece 2 starts at 864 and piece 3 at 1296 is past
    // the end.
    const std::uint64_t at = static_cast<std::uint64_t>(piece) * VYX_CT_PAYLOAD_SIZE;
    // Find leaves the entry in place, so a piece can be fetched again; in this file only StopData
    // removes an answer.
    if (p == nullptr || at >= p->data.size()) {
        SetWord(fib, VYX_CT_WORD0, VYX_CT_CONTINUATION_ERROR);
        SetPayload(fib, nullptr, 0);
        return;
    }
    // Only the last piece is short: 1000 - 864 = 136 bytes in the example above, and the rest of
    // the payload reads as zeros.
    const std::size_t n = std::min<std::size_t>(VYX_CT_PAYLOAD_SIZE, p->data.size() - at);
    SetWord(fib, VYX_CT_WORD0, VYX_CT_CONTINUATION_OK);
    SetPayload(fib, p->data.data() + at, n);
}

// STOP_DATA: ends a pending answer.
void StopData(FibRequest& request, _FIB& fib) {
    const std::uint32_t cookie = Word(fib, VYX_CT_COOKIE);
    // Remove looks the cookie up under this client only, so a cookie issued to another client
    // answers STOP_ERROR.
    bool known = request.adapter.Continuations().Remove(request.client, cookie);
    SetWord(fib, VYX_CT_WORD0, known ? VYX_CT_CONTINUATION_STOP_OK : VYX_CT_CONTINUATION_STOP_ERROR);
    SetWord(fib, VYX_CT_WORD1, 0);
    SetWord(fib, VYX_CT_WORD2, 0);
    SetPayload(fib, nullptr, 0);
}

// The name service: this adapter publishes no objects.
void NameServe(_FIB& fib) {
    // Fills exactly three words and sets the size to those 12 bytes, so none of the CT block
    // layout is sent back.
    SetWord(fib, 0, 0);
    SetWord(fib, 4, 3);
    SetWord(fib, 8, 0);
    fib.Header.Size = 12;
}

}  // namespace

// A linear scan, so the table's order does not affect lookup; if two rows shared a number, the
// first would win.
const CtHandlerEntry* FindCtHandler(std::uint32_t command) {
    for (const CtHandlerEntry& e : kCtHandlers)
        if (e.command == command) return &e;
    return nullptr;
}

const CtHandlerEntry* CtHandlerTable(std::size_t& count) {
    // The count comes from the array itself, so adding a row needs no other change.
    count = sizeof kCtHandlers / sizeof kCtHandlers[0];
    return kCtHandlers;
}

void HandleContainerCommand(FibRequest& request, _FIB& fib) {
    // Non-container VM commands return before the CT counting and fault hooks below, so those
    // hooks see only container-config requests.
    const std::uint32_t vm = Word(fib, VYX_CT_VM_COMMAND);
    if (vm == VYX_VM_NAME_SERVE) {
        NameServe(fib);
        return;
    }
    if (vm == VYX_VM_ENCLOSURE) {
        HandleEnclosureRequest(request, fib);
        return;
    }
    if (vm == VYX_VM_SCSI) {
        HandleScsiRequest(request, fib);
        return;
    }
    if (vm != VYX_VM_CONTAINER_CONFIG) {
        ReplyFibStatus(fib, VYX_FIB_STATUS_UNKNOWN_COMMAND);
        return;
    }
    const std::uint32_t ct = Word(fib, VYX_CT_COMMAND);
    // Counting, the meanwhile action and the delay all happen before any fault can cut the command
    // short, so an errno-faulted command is still counted and delayed.
    request.emulator.CountCt(request.adapter.Index(), ct);
    request.emulator.RunMeanwhile(FaultTarget::Ct, ct, request.adapter.Index());
    request.emulator.TakeDelay(FaultTarget::Ct, ct, request.adapter.Index());
    FaultSet& faults = request.emulator.Faults();
    int e = 0;
    // An errno fault returns with the packet untouched: no status, no echo of the command and no
    // size change; the caller gets only request.errnoValue.
    if (faults.TakeErrno(FaultTarget::Ct, ct, request.adapter.Index(), e)) {
        request.errnoValue = e;
        return;
    }

    // Raw word faults (a refused block, a wrong echo) apply to the packet as
    // sent back; a block refused in word 0 is not carried out.
    const auto wordRules = faults.TakeRules(FaultTarget::Ct, ct, request.adapter.Index(), FaultAction::Word);
    // Only a word-0 rule with a nonzero value stops the command; a word-0 rule of 0, or rules on
    // other words, let it run, and all of them are still written at the end.
    bool refused = false;
    for (const FaultRule& rule : wordRules)
        if (rule.word == 0 && rule.value != 0) refused = true;

    if (refused) {
        // Nothing is done; the packet goes back with the refusal below.
    } else if (ct == VYX_CT_CONTINUE_DATA || ct == VYX_CT_STOP_DATA) {
        // These continuation packets have no table row, and the answer-word faults below do not
        // apply to them.
        if (ct == VYX_CT_CONTINUE_DATA)
            ContinueData(request, fib);
        else
            StopData(request, fib);
        // A status fault answers the piece or the stop with that status in
        // place of its own, as for any other command.
        for (const FaultRule& rule :
             faults.TakeRules(FaultTarget::Ct, ct, request.adapter.Index(), FaultAction::Status))
            SetWord(fib, VYX_CT_WORD0, rule.value);
    } else {
        // CtRequest::payload points into this local copy, so it is valid only while the handler
        // runs.
        std::uint8_t payload[VYX_CT_PAYLOAD_SIZE];
        std::memcpy(payload, fib.data + VYX_CT_PAYLOAD, sizeof payload);
        CtRequest in{request.emulator, request.adapter, request.client, ct,
                     Word(fib, VYX_CT_WORD0), Word(fib, VYX_CT_WORD1), Word(fib, VYX_CT_WORD2),
                     Word(fib, VYX_CT_DEST_LENGTH), payload};
        // A reply starts with status 0, words 0 and an empty payload; a handler sets only what it
        // answers.
        CtReply out;
        if (const CtHandlerEntry* entry = FindCtHandler(ct))
            entry->handler(in, out);
        else
            out.status = VYX_CT_INVALID_ARGUMENT;
        // A status fault replaces the command's own CT status (for a
        // continued answer, the one the caller receives at the stop).
        for (const FaultRule& rule :
             faults.TakeRules(FaultTarget::Ct, ct, request.adapter.Index(), FaultAction::Status))
            out.status = rule.value;
        // An answer-word fault changes the answer before it is cut into
        // pieces, so that a word of a continued answer can be set wherever
        // it falls; a word past the answer's end leaves it as it is.
        for (const FaultRule& rule :
             faults.TakeRules(FaultTarget::Ct, ct, request.adapter.Index(), FaultAction::AnswerWord)) {
            // The word index is scaled in 64 bits. For example, word 200 on a 600-byte answer
            // gives at = 800, and since 804 > 600 the answer is left as it is.
            const std::uint64_t at = static_cast<std::uint64_t>(rule.word) * 4;
            if (at + 4 <= out.payload.size()) std::memcpy(out.payload.data() + at, &rule.value, 4);
        }

        // A command whose answer is a number in word 0 is never continued,
        // whatever room the caller gives: 201 there is the number, and a
        // continuation would put CT_CONTINUATION_DATA where the caller reads
        // it. Its payload fits one packet.
        const bool number = vyxct::CtAnswerIsNumber(ct);
        // An answer is continued when its handler marks it or when it exceeds one packet;
        // CtGetNvram's 65536 zero bytes are continued on both counts. A number-answer command
        // always takes the single-packet branch, where SetPayload cuts any excess.
        if (!number && (out.continued || out.payload.size() > VYX_CT_PAYLOAD_SIZE)) {
            // The total length is cut to 32 bits, as word 1 holds it.
            const auto total = static_cast<std::uint32_t>(out.payload.size());
            std::uint32_t cookie =
                request.adapter.Continuations().Add(request.client, out.status, std::move(out.payload));
            SetWord(fib, VYX_CT_WORD0, VYX_CT_CONTINUATION_DATA);
            SetWord(fib, VYX_CT_WORD1, total);
            // Word 0 now says CT_CONTINUATION_DATA, so the command's own status travels in word 2.
            SetWord(fib, VYX_CT_WORD2, out.status);
            SetWord(fib, VYX_CT_COOKIE, cookie);
            SetPayload(fib, nullptr, 0);
        } else {
            SetWord(fib, VYX_CT_WORD0, out.status);
            SetWord(fib, VYX_CT_WORD1, out.word1);
            SetWord(fib, VYX_CT_WORD2, out.word2);
            // A cookie of 0 tells the caller no answer is pending.
            SetWord(fib, VYX_CT_COOKIE, 0);
            SetPayload(fib, out.payload.data(), out.payload.size());
        }
    }
    // Every path that reaches here clears the VM command word, echoes the CT command and sets the
    // full block size, including refused blocks and continuation packets.
    SetWord(fib, VYX_CT_VM_COMMAND, 0);
    SetWord(fib, VYX_CT_COMMAND, ct);
    fib.Header.Size = VYX_CT_BLOCK_SIZE;
    // Written last so these rules override the status, words and payload set above; a refused
    // block goes back carrying its nonzero word-0 value.
    for (const FaultRule& rule : wordRules) SetFibDataWord(fib, rule.word, rule.value);
}

}  // namespace vyxemu
