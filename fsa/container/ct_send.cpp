/*
 * Builds container-command blocks, sends them through the adapter's block transport and reads each
 * reply back into the caller's three words and buffer. CT_SendReceiveFIB lays out the block, sends
 * it, checks that the reply reports acceptance and echoes the same command, then either copies a
 * one-packet answer or hands a continued answer to FetchContinued. Its throwFlag, applied through
 * Finish, chooses between returning a failed FSA status and throwing it. The routines after it use
 * that sender for parameters, misc status, serial numbers, counts and the once-per-context
 * read-write notice; CT_GetNameSrvObj builds its own block, and the rest name CT statuses for
 * debug output and map adapter container codes.
 */
#include "fsa/container/ct_send.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/status.h"
#include "vyx_ct_wire.h"

namespace {

// Byte offsets inside the data area of a container-command block.
enum : unsigned {
    // Offsets count from fib.data: the VM and CT command words, the three answer words, two
    // further words, the destination length told to the adapter and, from byte 32, the payload;
    // every field is four bytes, which Get and Set assume.
    kVmCommand = 0,
    kCtCommand = 4,
    kWord0 = 8,
    kWord1 = 12,
    kWord2 = 16,
    kCookie = 20,
    kPiece = 24,
    kDestLength = 28,
    kPayload = 32,
};
// Every block CT_SendReceiveFIB builds has this size; CT_GetNameSrvObj builds its own with 12.
constexpr uint16_t kContainerBlockSize = 464;

// memcpy instead of a pointer cast reads the word at any offset without alignment or aliasing
// trouble; the value keeps host byte order.
uint32_t Get(const _FIB& fib, unsigned offset) {
    uint32_t v;
    std::memcpy(&v, fib.data + offset, 4);
    return v;
}

void Set(_FIB& fib, unsigned offset, uint32_t v) { std::memcpy(fib.data + offset, &v, 4); }

// The index is the CT status value, so CT_StatusName relies on the order: inserting or dropping a
// name shifts every later one, for example moving what 201 prints away from CT_CONTINUATION_DATA.
const char* const general_status[] = {
    "CT_DELAY_SET",
    "CT_DELAY_BAD_CONTAINER",
    "CT_CONTAINER_NOT_LOCKED",
    "CT_CONTAINER_IS_LOCKED",
    "CT_VOLUME_NO_DEVICE",
    "CT_VOLUME_NOT_VOLUME",
    "CT_VOLUME_CANT_UPDATE",
    "CT_VOLUME_UPDATED",
    "CT_VOLUME_WRONG_LEVEL",
    "CT_VOLUME_NO_SPACE",
    "CT_CONTAINER_TOO_LARGE",
    "CT_LOCK_OK",
    "CT_NO_CONTAINER",
    "CT_UNLOCK_OK",
    "CT_COPY_NO_DEVICE",
    "CT_COPY_NO_MEMORY",
    "CT_COPY_BAD_CAPACITY",
    "CT_COPY_DIFFERENT_CAPACITIES",
    "CT_COPY_WORKING",
    "CT_COPY_CANT_READ",
    "CT_COPY_CANT_WRITE",
    "CT_COPY_DONE",
    "CT_COPY_NO_STACK_SPACE",
    "CT_COPY_BAD_CREATE",
    "CT_COPY_STARTED",
    "CT_COPY_STATUS_OK",
    "CT_BREAK_SUCCESS",
    "CT_BREAK_NOT_MIRRORING",
    "CT_BREAK_PARTITION_MISSING",
    "CT_BREAK_DEAD_PARTITION",
    "CT_BREAK_NO_MEMORY",
    "CT_BREAK_CANT_UPDATE",
    "CT_BREAK_NOT_MIRROR",
    "CT_BREAK_SAME_CONTAINER",
    "CT_BREAK_NOT_EMPTY",
    "CT_BREAK_BAD_CONTAINER",
    "CT_BREAK_CONTAINER_NOT_LOCKED",
    "CT_MIRROR_START",
    "CT_MIRROR_NO_MEMORY",
    "CT_MIRROR_CANT_CREATE_TASK",
    "CT_MIRROR_NOT_LOCKED",
    "CT_MIRROR_NOT_VOLUME",
    "CT_MIRROR_NO_DEVICE",
    "CT_MIRROR_BAD_COMMAND",
    "CT_MERGE_SUCCESS",
    "CT_MERGE_NOT_MIRROR",
    "CT_MERGE_NO_DEVICE",
    "CT_MERGE_NOT_BROKEN",
    "CT_MERGE_MISSING_HALF",
    "CT_MERGE_NO_BREAK_SPACE",
    "CT_MERGE_CANT_CREATE",
    "CT_MERGE_STARTED",
    "CT_MERGE_CONTAINER_NOT_LOCKED",
    "CT_MERGE2_STARTED",
    "CT_MERGE2_NOT_POSSIBLE",
    "CT_UNLOAD_CONTAINER_TO_LARGE",
    "CT_UNLOAD_NO_CONTAINER",
    "CT_UNLOAD_BAD_CONTAINER",
    "CT_UNLOAD_DONE",
    "CT_DESTROY_DONE",
    "CT_MOVE_NO_CONTAINER",
    "CT_MOVE_CONTAINER_TO_LARGE",
    "CT_MOVE_CONTAINER_NOT_CONFIGED",
    "CT_MOVE_BAD_DESTINATION",
    "CT_MOVE_DONE",
    "CT_MOVE_FAILED",
    "CT_MIRROR_STATUS_OK",
    "CT_MIRROR_STATUS_NO_MIRROR",
    "CT_GET_PARTITION_OK",
    "CT_GET_PARTITION_FAILED",
    "CT_GEN_SECONDARY_BAD_AGE",
    "CT_GEN_SECONDARY_BAD_CONTAINER",
    "CT_GEN_SECONDARY_BAD_NAME",
    "CT_GEN_SECONDARY_BAD_COMMAND",
    "CT_GEN_SECONDARY_CONTAINER_CONFLICTS",
    "CT_GEN_SECONDARY_BAD_CHUNKSIZE",
    "CT_GEN_SECONDARY_TO_MANY_CONTAINERS",
    "CT_GEN_SECONDARY_BAD_CONTAINER_LIST",
    "CT_GEN_SECONDARY_NO_MEMORY",
    "CT_GEN_SECONDARY_AGE_WRITE_FAILURE",
    "CT_GEN_SECONDARY_DONE",
    "CT_FAILOVER_CANT_READ",
    "CT_FAILOVER_WRITTEN",
    "CT_FAILOVER_CANT_SET",
    "CT_FAILOVER_BAD_CONTAINER",
    "CT_FAILOVER_BAD_DEVICE",
    "CT_FAILOVER_DATA_DONE",
    "CT_FAILOVER_WRITE_DONE",
    "CT_UNMIRROR_NOT_MIRROR",
    "CT_UNMIRROR_DONE",
    "CT_TEST_BAD_CONTAINER",
    "CT_TEST_BAD_OPTION",
    "CT_TEST_PASSED",
    "CT_TEST_FAILED",
    "CT_TEST_NO_CONTAINER",
    "CT_STRIPE_FAIL_READ_AGE",
    "CT_STRIPE_BAD_PRIMARY_ENTRY",
    "CT_STRIPE_PRIMARY_TO_LARGE",
    "CT_STRIPE_BAD_NAME",
    "CT_STRIPE_ERROR_READING_SERIALNUMBER",
    "CT_STRIPE_MISSING_SIZE",
    "CT_STRIPE_MISSING_CHUNKSIZE",
    "CT_STRIPE_BAD_CHUNKSIZE",
    "CT_STRIPE_TOMANY_PARTITIONS",
    "CT_STRIPE_BAD_DRIVE_LIST",
    "CT_STRIPE_ERROR_READING_MBR",
    "CT_STRIPE_NON_FSA_SLICE",
    "CT_STRIPE_ERROR_READING_PARTITION",
    "CT_STRIPE_NO_SPACE",
    "CT_STRIPE_ID_CONFLICT",
    "CT_STRIPE_ERROR_WRITING_PARTITION",
    "CT_STRIPE_ERROR_CONFIGING",
    "CT_STRIPE_CREATED",
    "CT_STRIPE_CONTAINER_CONFLICTS",
    "CT_STRIPE_ERROR_WRITING_CONFIG_AGE",
    "CT_RAID5_CREATED",
    "CT_VOLUME_ERROR_READING_AGE",
    "CT_VOLUME_BAD_PRIMARY",
    "CT_VOLUME_PRIMARY_TO_LARGE",
    "CT_VOLUME_BAD_NAME",
    "CT_VOLUME_CONFLICTING_ENTRY",
    "CT_VOLUME_ERROR_READING_SERIALNUMBER",
    "CT_VOLUME_TO_MANY_DRIVES",
    "CT_VOLUME_BAD_DRIVE_LIST",
    "CT_VOLUME_ERROR_READING_MBR",
    "CT_VOLUME_NON_FSA_COOKIE",
    "CT_VOLUME_ERROR_READING_PARTITION",
    "CT_VOLUME_SIZE_TO_LARGE",
    "CT_VOLUME_ERROR_WRITING_PARTITION",
    "CT_VOLUME_ERROR_WRITING_AGE",
    "CT_VOLUME_ERROR_CONFIGING",
    "CT_VOLUME_ADDED",
    "CT_READ_MBR_OK",
    "CT_READ_MBR_FAILED",
    "CT_SPLIT_DONE",
    "CT_SPLIT_NOT_MIRROR",
    "CT_SPLIT_CANT_UPDATE",
    "CT_SPLIT2_BAD_CONTAINER",
    "CT_WMBR_BAD_COMMAND",
    "CT_WMBR_DONE",
    "CT_WMBR_FAILED",
    "CT_PROTECTION_CHANGE_DONE",
    "CT_PROTECTION_CHANGE_FAILED",
    "CT_CLEAN_DEAD_DONE",
    "CT_ABORT_WRONG_STATE",
    "CT_ABORT_NOT_MIRROR",
    "CT_ABORT_CREATE_DONE",
    "CT_ABORT_MERGE_DONE",
    "CT_DATA_WRITTEN",
    "CT_DATA_READ",
    "CT_NVLOG_OK",
    "CT_NVLOG_NONE",
    "CT_GET_DELAY",
    "CT_ZERO_DONE",
    "CT_ZERO_BAD_CONTAINER",
    "CT_ZERO_NO_MEMORY",
    "CT_ZERO_CANT_WRITE",
    "CT_NO_SECONDARY_SLOTS",
    "CT_ZEROING_ALLREADY",
    "CT_ZERO_STARTED",
    "CT_ZERO_CANT_START",
    "CT_ZERO_NO_SPACE",
    "CT_ZERO_STATUS_OK",
    "CT_SCRUB_STARTED",
    "CT_RAID5_BAD_CONTAINER",
    "CT_RAID5_WRONG_STATE",
    "CT_SCRUB_NO_SPACE",
    "CT_SCRUB_CANT_START",
    "CT_SCRUB_BAD_CONTAINER",
    "CT_SCRUB_STATUS_OK",
    "CT_SCRUB_ABORTING",
    "CT_SCRUB_CANT_ABORT",
    "CT_FAIL_ALREADY_PAUSED",
    "CT_PAUSE_SUCCESS",
    "CT_RELEASE_NOT_PAUSED",
    "CT_RELEASE_SUCCESS",
    "CT_SCRUB_WRONG_STATE",
    "CT_MIRROR_CHECK_STARTED",
    "CT_MIRROR_CHECK_CANT_START",
    "CT_MIRROR_UTILITY_BAD_CONTAINER",
    "CT_CORRUPT_STARTED",
    "CT_CORRUPT_CANT_START",
    "CT_CONFIG_WRONG_STATE",
    "CT_TASK_COUNT_OK",
    "CT_PAUSED_COMMAND_NOT_RELEASE",
    "CT_PAUSE_FAIL_ACTIVE_TASKS",
    "CT_PROMOTED",
    "CT_CANT_PROMOTE",
    "CT_NO_DEVICE",
    "CT_PROMOTE_BAD_TYPE",
    "CT_SET_DEAD_OK",
    "CT_SET_DEAD_FAILED",
    "CT_PARAMETERS_OK",
    "CT_PARAM_BAD_OFFSET",
    "CT_INVALID_CONTAINER_ID",
    "CT_LABEL_DONE",
    "CT_LABEL_FAILED",
    "CT_CONTINUATION_STOP_ERROR",
    "CT_CONTINUATION_STOP_OK",
    "CT_CONTINUATION_ERROR",
    "CT_CONTINUATION_OK",
    "CT_CONTINUATION_DATA",
    "CT_GET_PARTITION_TABLE_DONE",
    "CT_NON_FSA_DRIVE",
    "CT_READ_PARTITIONS_DONE",
    "CT_MISC_STATUS_OK",
    "CT_CONTAINER_INFO_OK",
    "CT_DATA_READ_ERROR",
    "CT_DATA_READ_OK",
    "CT_CTR_DONE",
    "CT_CTL_DONE",
    "CT_RELEASE_DONE",
    "CT_DRAIN_DONE",
    "CT_GET_NVRAM_OK",
    "CT_GET_MEMORY_DONE",
    "CT_PRINT_LOG_DONE",
    "CT_ADD_LEVEL_OK",
    "CT_ADD_LEVEL_FAILED",
    "CT_OK",
    "CT_INVALID_ARGUMENT",
    "CT_NV_BAD_TYPE",
    "CT_NV_ZERO_OK",
    "CT_DEAD_DRIVES",
    "CT_RAID5_START",
    "CT_RAID5_REBUILD_NO_SPACE",
    "CT_RAID5_CANT_CREATE_TASK",
    "CT_GENERIC_ERROR",
    "CT_THROTTLE_BAD_DRIVE",
    "CT_THROTTLE_BAD_LOW_LIMIT",
    "CT_THROTTLE_OK",
    "CT_ELEVATOR_BAD_MODE",
    "CT_GET_THROTTLE_STATS_OK",
    "CT_MAKE_SNAPSHOT_OK",
    "CT_MAKE_SS_MOVE1_FAILED",
    "CT_REMOVE_SNAPSHOT_OK",
    "CT_REMOVE_SNAPSHOT_FAILED",
    "CT_WRITE_USER_FLAGS_OK",
    "CT_READ_USER_FLAGS_OK",
    "CT_WRITE_USER_FLAGS_FAILED",
    "CT_READ_USER_FLAGS_FAILED",
    "CT_MAKE_SS_MOVE2_FAILED",
    "CT_MAKE_SS_NO_R5_INIT",
    "CT_MAKE_SS_BAD_CHUNK_SIZE",
    "CT_MAKE_SS_BITMAP_TOO_BIG",
    "CT_MAKE_SS_BAD_READ",
    "CT_MAKE_SS_BAD_WRITE",
    "CT_MAKE_SS_CANT_ALLOC",
    "CT_MAKE_SS_RO_CONFLICT",
    "CT_MAKE_SS_BACK_TOO_SMALL",
    "CT_MAKE_SS_BAD_MAP_MODE",
    "CT_MAKE_SS_NVRAM_EXHAUSTED",
    "CT_MORPH_OK",
    "CT_MORPH_ERROR",
    "CT_MORPH_STARTED",
    "CT_MORPH_FAILED",
    "CT_MORPH_BAD_CHUNKSIZE",
    "CT_MORPH_BAD_CONTAINER",
    "CT_MORPH_TOO_SMALL",
    "CT_MORPH_BAD_TYPE",
    "CT_MORPH_CONFLICT",
    "CT_MORPH_NO_MEMORY",
    "CT_MORPH_NOT_SUPPORT",
    "CT_GETSSINFO_SUCCESS",
    "CT_GETSSINFO_FAILURE",
    "CT_CACHE_INSERT_SUCCESS",
    "CT_CACHE_INSERT_FAILURE",
    "CT_CACHE_REMOVE_SUCCESS",
    "CT_CACHE_REMOVE_FAILURE",
    "CT_FAIL_READ_AGE",
    "CT_BAD_PRIMARY_ENTRY",
    "CT_PRIMARY_TO_LARGE",
    "CT_BAD_NAME",
    "CT_ERROR_READING_SERIALNUMBER",
    "CT_MISSING_SIZE",
    "CT_MISSING_CHUNKSIZE",
    "CT_BAD_CHUNKSIZE",
    "CT_TOO_MANY_PARTITIONS",
    "CT_BAD_DRIVE_LIST",
    "CT_ERROR_READING_MBR",
    "CT_NON_FSA_SLICE",
    "CT_ERROR_READING_PARTITION",
    "CT_NO_SPACE",
    "CT_ID_CONFLICT",
    "CT_ERROR_WRITING_PARTITION",
    "CT_ERROR_CONFIGING",
    "CT_CONTAINER_CONFLICTS",
    "CT_ERROR_WRITING_CONFIG_AGE",
    "CT_ENABLE_DONE",
    "CT_ENABLE_FAILED",
    "CT_RAID4_CREATED",
    "CT_MIRROR_BAD_PRIMARY",
    "CT_MIRROR_NO_SPACE",
    "CT_MIRROR_ERROR_WRITING_PARTITION",
    "CT_MIRROR_GENERATED",
    "CT_RAID5_MISSING_SIZE",
    "CT_RAID5_MISSING_CHUNKSIZE",
    "CT_RAID5_BAD_CHUNKSIZE",
    "CT_RAID10_CREATED",
    "CT_RAID10_BAD_PRIMARY_ENTRY",
    "CT_RAID10_MISSING_SIZE",
    "CT_RAID10_MISSING_CHUNKSIZE",
    "CT_RAID10_BAD_CHUNKSIZE",
    "CT_RAID10_TOMANY_PARTITIONS",
    "CT_RAID10_BAD_DRIVE_LIST",
    "CT_RAID10_BAD_SECONDARY_ENTRY",
    "CT_VOLUME_OF_MIRRORS_CREATED",
    "CT_VOLUME_OF_MIRRORS_BAD_SECONDARY_ENTRY",
    "CT_TOMANY_PARTITIONS",
};
constexpr uint32_t kStatusNames = sizeof(general_status) / sizeof(general_status[0]);
// Pins the table at 308 names, so a change in its length fails the build instead of silently
// moving the bound CT_StatusName checks.
static_assert(kStatusNames == 308, "CT status names 0 to 307");

// With throwFlag set, any non-success status leaves through FsaThrowStatus; with it clear the
// status is returned unchanged, so a caller passing 0 must test the result itself.
FSA_NODISCARD FSA_STATUS Finish(FSA_STATUS result, int throwFlag) {
    if (throwFlag && result != FSA_STS_SUCCESS) FsaThrowStatus(result);
    return result;
}

// A refused block: the container sender's own status for it.
FSA_STATUS RefusedBlock(uint32_t fibStatus) {
    // Any nonzero block status counts as refused, whatever its value; kContinued hands this
    // judgement to the piece fetcher for each block of a continued answer.
    return fibStatus != 0 ? FSA_STATUS{FSA_STS_FIB_REFUSED} : FSA_STATUS{FSA_STS_SUCCESS};
}

// The pieces and the stop of a container command's answer: a failed send is
// thrown, a refused packet is 37 and a reply to another command 38.
constexpr FsaContinuedAnswer kContinued{1, RefusedBlock, FSA_STS_WRONG_RESPONSE, CT_DebugPrint};

// A continued answer: fetches every piece, then stops the exchange and reads
// the stop's answer.
FSA_NODISCARD FSA_STATUS FetchContinued(FSAAPI_CONTEXT* context, _FIB& fib, uint32_t* word0, uint32_t* word1, uint32_t* word2,
                          uint8_t* destination, uint32_t destLength) {
    // Read before the fetch because the fetch reuses fib for the pieces and the stop; on a clean
    // stop this word 2 of the first reply is what the caller gets as word 0, since word 0 there
    // only held the continuation mark.
    const uint32_t realStatus = Get(fib, kWord2);
    const FSA_STATUS fetched = FsaFetchContinuedAnswer(context, &fib, destination, destLength, kContinued);
    // On a failed fetch none of the caller's words is written.
    if (fetched != FSA_STS_SUCCESS) return fetched;
    if (Get(fib, kWord0) == CT_CONTINUATION_STOP_OK) {
        // A clean stop writes word 0 only; word1 and word2 keep what the caller passed in, and
        // destination keeps what the fetch left in it.
        if (word0 != nullptr) *word0 = realStatus;
        return FSA_STS_SUCCESS;
    }
    // The stop was answered as a one-packet reply.
    if (word0 != nullptr) *word0 = Get(fib, kWord0);
    if (word1 != nullptr) *word1 = Get(fib, kWord1);
    if (word2 != nullptr) *word2 = Get(fib, kWord2);
    if (destination != nullptr && destLength != 0)
        std::memcpy(destination, fib.data + kPayload, std::min<uint32_t>(destLength, CT_PACKET_PAYLOAD));
    return FSA_STS_SUCCESS;
}

}  // namespace

void CT_DebugPrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_end(args);
}

// Returns nullptr past the table: 307 gets the last name, while 308 and above get nothing, which
// CT_DebugPrintStatus turns into its no-text message.
const char* CT_StatusName(uint32_t ctStatus) { return ctStatus < kStatusNames ? general_status[ctStatus] : nullptr; }

// The int cast makes statuses above INT_MAX print as negative numbers.
void CT_DebugPrintStatus(uint32_t ctStatus) {
    const char* name = CT_StatusName(ctStatus);
    if (name != nullptr)
        CT_DebugPrint("*** ERROR ***, Status = %d (%s)\n", static_cast<int>(ctStatus), name);
    else
        CT_DebugPrint("*** ERROR ***, Status = %d (no text available)\n", static_cast<int>(ctStatus));
}

// Each word pointer is in and out: a null one sends 0 and discards the reply's word, so one call
// can pass arguments and collect results in the same variables.
FSA_STATUS CT_SendReceiveFIB(FSAAPI_CONTEXT* context, uint32_t ctCommand, uint32_t* word0, uint32_t* word1,
                             uint32_t* word2, const void* payload, uint32_t payloadLength, void* destination,
                             uint32_t destLength, int throwFlag) {
    _FIB fib = FsaBuildFib(FIB_CMD_CONTAINER, kContainerBlockSize);
    Set(fib, kVmCommand, VM_ContainerConfig);
    Set(fib, kCtCommand, ctCommand);
    // The copy is cut to CT_PACKET_PAYLOAD bytes; payloadLength itself is checked only after the
    // reply, and only for one-packet answers.
    if (payload != nullptr && payloadLength != 0)
        std::memcpy(fib.data + kPayload, payload, std::min<uint32_t>(payloadLength, CT_PACKET_PAYLOAD));
    Set(fib, kWord0, word0 != nullptr ? *word0 : 0);
    Set(fib, kWord1, word1 != nullptr ? *word1 : 0);
    Set(fib, kWord2, word2 != nullptr ? *word2 : 0);
    // The adapter is told how many bytes the caller can take back.
    Set(fib, kDestLength, destLength);

    // Sent with 0 as the last argument, where CT_GetNameSrvObj passes 1 and relies on failures
    // being thrown, so a transport failure comes back here and throwFlag decides through Finish.
    FSA_STATUS sent = FsaInternalSendReceiveFib(context, &fib, 0);
    if (sent != FSA_STS_SUCCESS) return Finish(sent, throwFlag);
    // A nonzero first word in the reply means the adapter refused the block, whatever the CT
    // command word holds.
    if (Get(fib, kVmCommand) != 0) return Finish(FSA_STS_FIB_REFUSED, throwFlag);
    // The reply must echo the command sent; anything else is reported as a wrong response, and no
    // caller word or buffer is touched.
    if (Get(fib, kCtCommand) != ctCommand) {
        CT_DebugPrint("Received wrong response, aborting command\n");
        return Finish(FSA_STS_WRONG_RESPONSE, throwFlag);
    }

    auto* dest = static_cast<uint8_t*>(destination);
    // Word 0 of a reply is the command's answer: a CT status for most
    // commands, where 201 (CT_CONTINUATION_DATA) says the answer continues;
    // a number for the commands the wire header lists (a slice, a count, a
    // size), whose answers always come in one packet. For those, 201 is the
    // number (slice 201 is the 202nd drive), so a reply is read as a
    // continued answer only for a command whose answer can continue. The
    // stop's 198 (CT_CONTINUATION_STOP_OK) is then met only in the stop of a
    // status answer, and the number commands' own marks (0xFFFFFFFF for "no
    // such drive") are left to their callers.
    if (Get(fib, kWord0) == CT_CONTINUATION_DATA && !vyxct::CtAnswerIsNumber(ctCommand)) {
        // A destLength of 0 hands the fetch a null destination; this continued path skips the size
        // check below, so destLength may exceed one packet here.
        FSA_STATUS result = FetchContinued(context, fib, word0, word1, word2, destLength != 0 ? dest : nullptr, destLength);
        return Finish(result, throwFlag);
    }

    // Reached only for one-packet answers; on failure the caller's words and buffer stay as they
    // were, even though the block was already sent and answered.
    if (payloadLength > CT_PACKET_PAYLOAD || destLength > CT_PACKET_PAYLOAD) {
        CT_DebugPrint("Error: count larger then packet size fcount:%d tcount:%d\n", static_cast<int>(payloadLength),
                      static_cast<int>(destLength));
        return Finish(FSA_STS_PACKET_TOO_LARGE, throwFlag);
    }
    if (word0 != nullptr) *word0 = Get(fib, kWord0);
    if (word1 != nullptr) *word1 = Get(fib, kWord1);
    if (word2 != nullptr) *word2 = Get(fib, kWord2);
    // After the check destLength fits in one packet, so exactly destLength bytes are copied from
    // the reply payload.
    if (dest != nullptr && destLength != 0) std::memcpy(dest, fib.data + kPayload, destLength);
    return Finish(FSA_STS_SUCCESS, throwFlag);
}

// Uses a 12-byte block of three words: VM_NameServe, object type 3 and the object number; the
// reply must carry status 0, echo type 3 and hold a nonzero count in the same three slots before
// the object is copied from byte 12.
int CT_GetNameSrvObj(FSAAPI_CONTEXT* context, uint32_t objectNumber, _MNTOBJ* object) {
    _FIB fib = FsaBuildFib(FIB_CMD_CONTAINER, 12);
    Set(fib, 0, VM_NameServe);
    Set(fib, 4, 3);
    Set(fib, 8, objectNumber);
    // A failure is thrown; only success returns.
    (void)FsaInternalSendReceiveFib(context, &fib, 1);
    // Each rejected reply returns 0 with object unwritten; only a reply passing all three checks
    // returns 1.
    if (Get(fib, 0) != 0) {
        CT_DebugPrint("CT_GetNameSrvObj: Bad status in response packet\n");
        return 0;
    }
    if (Get(fib, 4) != 3) {
        CT_DebugPrint("CT_GetNameSrvObj: Requested type = %d, Received type = %d\n", 3, static_cast<int>(Get(fib, 4)));
        return 0;
    }
    if (Get(fib, 8) == 0) {
        CT_DebugPrint("CT_GetNameSrvObj: No objects of type %d returned from adapter\n", 3);
        return 0;
    }
    std::memcpy(object, fib.data + 12, sizeof(*object));
    return 1;
}

// A fixed table: codes 0, 1, 2, 3, 4 and 8 map to 0, 3, 1, 2, 4 and 21; every other code, such as
// 5 or 9, falls to 22.
uint32_t CT_GetFsaCtrType(uint32_t adapterCode) {
    switch (adapterCode) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 1;
    case 3: return 2;
    case 4: return 4;
    case 8: return 21;
    default: return 22;
    }
}

void CT_ContainerParams(FSAAPI_CONTEXT* context, _ContainerParametersT* params) {
    uint32_t status = 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_CONTAINER_OPTIONS, &status, nullptr, nullptr, nullptr, 0, params, sizeof(*params), 1);
    // Two layers of failure: a transport, refusal, wrong-response or size failure is thrown inside
    // the send because throwFlag is 1, and a delivered reply whose word 0 is not CT_PARAMETERS_OK
    // is printed and thrown here, with params already overwritten by the reply.
    if (status != CT_PARAMETERS_OK) {
        CT_DebugPrintStatus(status);
        FsaThrowStatus(FSA_STS_CONTAINER_PARAMS_FAILED);
    }
}

void CT_GetMiscStatus(FSAAPI_CONTEXT* context, MiscAdapterStatus* misc) {
    uint32_t status = 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_GET_MISC_STATUS, &status, nullptr, nullptr, nullptr, 0, misc, sizeof(*misc), 1);
    // Same pattern as CT_ContainerParams: misc is filled with sizeof(MiscAdapterStatus) bytes
    // before the status is tested, so it is overwritten even when FSA_STS_MISC_STATUS_FAILED is
    // thrown.
    if (status != CT_MISC_STATUS_OK) {
        CT_DebugPrintStatus(status);
        FsaThrowStatus(FSA_STS_MISC_STATUS_FAILED);
    }
}

FSA_STATUS CT_GetSerialNumber(FSAAPI_CONTEXT* context, SerialNumberT* serial) {
    uint32_t status = 0;
    // With throwFlag 1 every failure is thrown, so a returned value is always FSA_STS_SUCCESS and
    // serial holds the reply's payload.
    return CT_SendReceiveFIB(context, CT_READ_SERIAL_NUMBER, &status, nullptr, nullptr, nullptr, 0, serial,
                             sizeof(*serial), 1);
}

uint32_t CT_GetContainerCount(FSAAPI_CONTEXT* context, uint32_t* word1, uint32_t* word2) {
    uint32_t w0 = 0;
    // word1 and word2 are in-out: their values go to the adapter, and the reply's words replace
    // them.
    uint32_t w1 = word1 != nullptr ? *word1 : 0;
    uint32_t w2 = word2 != nullptr ? *word2 : 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_GET_CONTAINER_COUNT, &w0, &w1, &w2, nullptr, 0, nullptr, 0, 1);
    // A count above CT_MAX_CONTAINERS is treated as a malformed reply and thrown, leaving word1
    // and word2 unwritten.
    if (w0 > CT_MAX_CONTAINERS) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    if (word1 != nullptr) *word1 = w1;
    if (word2 != nullptr) *word2 = w2;
    return w0;
}

uint32_t CT_GetPartitionTableSize(FSAAPI_CONTEXT* context) {
    uint32_t w0 = 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_GET_PARTITION_COUNT, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);
    // Word 0 is returned as is, without the bound check CT_GetContainerCount applies.
    return w0;
}

void CT_UpdateEvents(FSAAPI_CONTEXT* context) {
    // Sends the read-write notice at most once per context: the flag is set only after a
    // successful send, so a thrown failure leaves it clear and a later call tries again.
    if (context->readWriteNoticeSent) return;
    // Contexts opened with any other access send nothing and never set the flag.
    if (context->access != FSA_ACC_READ_WRITE && context->access != FSA_ACC_LL_READ_WRITE) return;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(context, CT_OPEN_READ_WRITE, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);
    context->readWriteNoticeSent = 1;
}
