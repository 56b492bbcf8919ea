/*
 * Table-driven wrappers for the container commands. Each names its command number, sends through
 * SendT and passes the CT status it gets back to Judge. Judge takes an Outcome listing the
 * statuses that mean success, a map from failure statuses to FSA statuses, a default failure and
 * two flags. The locked flag checks status 3 before the map. The invalidate flag marks the
 * container cache stale after success; the rows that destroy, move, mirror, split, add, promote or
 * snapshot set it. A few functions call CT_SendReceiveFIB directly to keep the sender's result or
 * use the returning mode, and some read the CT status themselves.
 */
#include "fsa/container/ct_ops_containers.h"

#include <cstring>
#include <initializer_list>

#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/unix/ctr_host_query.h"
#include "vyx_ct_wire.h"

namespace {

// One mapping from a CT status to the FSA status thrown for it.
struct StatusMap {
    uint32_t ct;
    FSA_STATUS status;
};

// How a row treats its answer: the statuses that mean success, the map of
// the others (the "locked" row first where the row has it) and the default.
struct Outcome {
    std::initializer_list<uint32_t> success;
    std::initializer_list<StatusMap> map;
    FSA_STATUS other;
    // locked checks kLocked before the row's map. invalidate calls CT_InvalidateCache on success
    // only.
    bool locked = false;
    bool invalidate = false;
};

// CT status 3 becomes FSA status 42 in every row that sets locked. It is tested before the row's
// own map, so no row can remap it.
constexpr StatusMap kLocked{3, 42};
// The controller rejected the request.
constexpr FSA_STATUS kStsRejected = 37;
// The CT status of a master block written (CT_WMBR_DONE).
constexpr uint32_t kWmbrDone = 139;

bool In(std::initializer_list<uint32_t> list, uint32_t v) {
    for (uint32_t x : list)
        if (x == v) return true;
    return false;
}

// The mapped failure of a CT status that is not a success status.
FSA_NODISCARD FSA_STATUS Mapped(const Outcome& o, uint32_t status) {
    // Example: kMorph with status 255 finds {255, 324} and returns 324, while status 300 matches
    // nothing and returns the default 323.
    if (o.locked && status == kLocked.ct) return kLocked.status;
    for (const StatusMap& m : o.map)
        if (m.ct == status) return m.status;
    return o.other;
}

// Compares the answer with the row: success invalidates the cache where the
// row says so and returns the status; anything else is printed and thrown.
uint32_t Judge(FSAAPI_CONTEXT* ctx, const Outcome& o, uint32_t status) {
    // Returning the status lets rows with several success codes tell the caller which one came
    // back, as with CT_AbortMirror (146 or 147).
    if (In(o.success, status)) {
        if (o.invalidate) CT_InvalidateCache(ctx);
        return status;
    }
    CT_DebugPrintStatus(status);
    FsaThrowStatus(Mapped(o, status));
}

// Mode T: transport failures are thrown by the sender.
FSA_NODISCARD uint32_t SendT(FSAAPI_CONTEXT* ctx, uint32_t command, uint32_t w0, uint32_t* w1 = nullptr, uint32_t* w2 = nullptr,
               const void* payload = nullptr, uint32_t payloadLength = 0, void* dest = nullptr, uint32_t destLength = 0) {
    // A null w1 or w2 sends 0 in that word and drops its reply. The result is the CT status left
    // in w0.
    uint32_t one = w1 != nullptr ? *w1 : 0, two = w2 != nullptr ? *w2 : 0;
    // A failure is thrown; only success returns.
    (void)CT_SendReceiveFIB(ctx, command, &w0, &one, &two, payload, payloadLength, dest, destLength, 1);
    if (w1 != nullptr) *w1 = one;
    if (w2 != nullptr) *w2 = two;
    return w0;
}

// The scrub and check rows share the same CT statuses (163 success; 166, 168 and 176 mapped) but
// map them to different FSA statuses, and each pair of commands shares one row.
const Outcome kScrub{{163}, {{166, 96}, {168, 41}, {176, 97}}, 98};
const Outcome kCheck{{163}, {{166, 364}, {168, 41}, {176, 365}}, 366};
// 251 and 252 map to 323, the same as the default, so they cannot be told apart from an unmapped
// status.
const Outcome kMorph{{253},
                     {{251, 323}, {252, 323}, {255, 324}, {256, 41}, {257, 325}, {258, 326}, {259, 327}, {260, 91},
                      {261, 31}, {331, 496}, {332, 497}},
                     323};

}  // namespace

uint32_t CT_WriteMBR(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b) {
    // a goes in word 0 and b in word 2, and word 1 is sent as 0.
    uint32_t w2 = b;
    // Only a success status (the adapter's general one, or the write's own
    // "written") says the label was written; any other answer (a failure, or
    // one that does not say) is thrown as the controller's rejection. A label
    // is written whole each time, so the caller may simply write it again.
    Judge(ctx, {{vyxct::CTS_OK, kWmbrDone}, {}, kStsRejected}, SendT(ctx, 6, a, nullptr, &w2));
    return FSA_STS_SUCCESS;
}

uint32_t CT_WritePartitionToDisk(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b, const uint8_t partition[160]) {
    uint32_t w0 = a, w2 = b;
    // The 160-byte partition record is the payload. The sender's result is returned, and the CT
    // status is not checked.
    return CT_SendReceiveFIB(ctx, 7, &w0, nullptr, &w2, partition, 160, nullptr, 0, 1);
}

void CT_DestroyContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b, int flag) {
    // A nonzero flag sends 2 in word 2, otherwise 0. Only 59 succeeds; status 3 throws 42 and
    // anything else throws 44.
    uint32_t w1 = b, w2 = flag != 0 ? 2 : 0;
    Judge(ctx, {{59}, {}, 44, true, true}, SendT(ctx, 17, ctr, &w1, &w2));
}

void CT_MoveContainer(FSAAPI_CONTEXT* ctx, uint32_t from, uint32_t to) {
    uint32_t w1 = to;
    // Example: status 62 throws 11, 63 throws 41, 3 throws 42 because it is checked first, and any
    // unlisted status throws 43.
    Judge(ctx, {{64}, {{60, 11}, {62, 11}, {61, 41}, {63, 41}}, 43, true, true}, SendT(ctx, 21, from, &w1));
}

uint32_t CT_WriteLastDrive(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    uint32_t w0 = ctr;
    // The CT status is not checked; the sender's result is returned.
    return CT_SendReceiveFIB(ctx, 23, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);
}

void CT_UnMirror(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{89}, {}, 51, true, true}, SendT(ctx, 24, ctr)); }

void CT_SetMirrorDelay(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t delay) {
    uint32_t w1 = delay;
    // Success here is CT status 0, and 1 throws 41. This row sets neither flag.
    Judge(ctx, {{0}, {{1, 41}}, 44}, SendT(ctx, 25, ctr, &w1));
}

void CT_GenerateMirror(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b) {
    // The partition check runs before sending, here with a count of 1.
    CT_CheckMaxNumberOfPartitions(ctx, 1);
    uint32_t w1 = b;
    Judge(ctx, {{37}, {}, 47, true, true}, SendT(ctx, 26, ctr, &w1));
}

void CT_GenerateMirror2(FSAAPI_CONTEXT* ctx, const uint8_t mirrorCommand[136]) {
    // The count for the check is the 16-bit field at offset 2 of the 136-byte command. The command
    // is then sent whole as the payload, with word 0 set to 0.
    CT_CheckMaxNumberOfPartitions(ctx, vyxct::Get16(mirrorCommand, 2));
    Judge(ctx, {{37}, {}, 47, true, true}, SendT(ctx, 27, 0, nullptr, nullptr, mirrorCommand, 136));
}

namespace {
void SplitCommand(FSAAPI_CONTEXT* ctx, uint32_t code, uint32_t ctr, uint32_t w1, uint32_t w2) {
    // All four split commands succeed only on 134 and otherwise throw 54, or 42 for status 3. The
    // whole forms send n with CT_FAKE_SIM_SIGNATURE, and the broken forms send zeros.
    Judge(ctx, {{134}, {}, 54, true, true}, SendT(ctx, code, ctr, &w1, &w2));
}
FSA_NODISCARD uint32_t Failover(FSAAPI_CONTEXT* ctx, uint32_t code, uint32_t ctr, uint32_t b) {
    // Container 99 sends 0 in word 2; any other container sends 2.
    uint32_t w1 = b, w2 = ctr == 99 ? 0 : 2;
    return Judge(ctx, {{82}, {}, 49}, SendT(ctx, code, ctr, &w1, &w2));
}
}  // namespace

void CT_Split(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t n) { SplitCommand(ctx, 30, ctr, n, CT_FAKE_SIM_SIGNATURE); }
void CT_SplitTwo(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t n) { SplitCommand(ctx, 31, ctr, n, CT_FAKE_SIM_SIGNATURE); }
void CT_SplitBroken(FSAAPI_CONTEXT* ctx, uint32_t ctr) { SplitCommand(ctx, 32, ctr, 0, 0); }
void CT_SplitBrokenTwo(FSAAPI_CONTEXT* ctx, uint32_t ctr) { SplitCommand(ctx, 33, ctr, 0, 0); }

uint32_t CT_AssignFailover(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b) { return Failover(ctx, 41, ctr, b); }
uint32_t CT_ClearFailover(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b) { return Failover(ctx, 42, ctr, b); }

uint32_t CT_GetFailover(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint8_t slices[260]) {
    // The same 99 rule applies, but in word 1. 260 bytes of reply land in slices.
    uint32_t w1 = ctr == 99 ? 0 : 2;
    return Judge(ctx, {{86}, {}, 50}, SendT(ctx, 43, ctr, &w1, nullptr, nullptr, 0, slices, 260));
}

void CT_VolumeAdd(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b, uint32_t c) {
    CT_CheckMaxNumberOfPartitions(ctx, 1);
    uint32_t w1 = b, w2 = c;
    // Either 7 or 131 counts as success.
    Judge(ctx, {{7, 131}, {}, 46, true, true}, SendT(ctx, 44, ctr, &w1, &w2));
}

void CT_VolumeAdd2(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b) {
    uint32_t w1 = b;
    // Only this form maps status 2, which throws 80.
    Judge(ctx, {{7, 131}, {{2, 80}}, 46, true, true}, SendT(ctx, 45, ctr, &w1));
}

uint32_t CT_MirrorStatus(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint8_t status[44]) {
    return Judge(ctx, {{66}, {}, 48}, SendT(ctx, 46, ctr, nullptr, nullptr, nullptr, 0, status, 44));
}

uint32_t CT_Copy(FSAAPI_CONTEXT* ctx, uint32_t source, uint32_t target) {
    uint32_t w1 = target;
    // Both 16 and 17 throw 101. Success returns 24.
    return Judge(ctx, {{24}, {{16, 101}, {17, 101}}, 102}, SendT(ctx, 48, source, &w1));
}

void CT_UnlockContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{13}, {}, 57}, SendT(ctx, 49, ctr)); }
void CT_LockContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{11}, {}, 56}, SendT(ctx, 50, ctr)); }
// These two rows share success status 141 but throw 104 and 105 respectively.
void CT_MakeReadOnly(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{141}, {}, 104}, SendT(ctx, 51, ctr)); }
void CT_MakeReadWrite(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{141}, {}, 105}, SendT(ctx, 52, ctr)); }

uint32_t CT_AbortMirror(FSAAPI_CONTEXT* ctx, uint32_t ctr) { return Judge(ctx, {{146, 147}, {}, 55}, SendT(ctx, 54, ctr)); }

uint32_t CT_Set(FSAAPI_CONTEXT* ctx, uint32_t id, uint32_t value) {
    uint32_t w0 = id, w1 = value;
    // The CT status is not checked; the sender's result is returned.
    return CT_SendReceiveFIB(ctx, 55, &w0, &w1, nullptr, nullptr, 0, nullptr, 0, 1);
}

void CT_GetNvLogEntry(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b, uint8_t entry[61]) {
    uint32_t w1 = b;
    // 61 bytes of reply land in entry. Status 151 throws 168, and any other failure throws 169.
    Judge(ctx, {{150}, {{151, 168}}, 169}, SendT(ctx, 57, a, &w1, nullptr, nullptr, 0, entry, 61));
}

void CT_GetContainerDelay(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t* delay) {
    uint32_t w1 = 0;
    // A transport failure is thrown; the answer's status is not checked for this read.
    (void)SendT(ctx, 58, ctr, &w1);
    *delay = w1;
}

void CT_ClearFileSystem(FSAAPI_CONTEXT* ctx, uint32_t ctr, int announce) {
    // Command 59 with 64 in word 1. CT_Zero sends the same command with 0xFFFFFFFF and expects 159
    // instead of 153.
    uint32_t w1 = 64;
    Judge(ctx, {{153}, {{154, 41}}, 45}, SendT(ctx, 59, ctr, &w1));
    // The announcement follows Judge, so a failed clear sends no notice.
    if (announce) AIF_FileSystemChange(ctx, ctr);
}

void CT_Zero(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    uint32_t w1 = 0xFFFFFFFFu;
    Judge(ctx, {{159}, {}, 106}, SendT(ctx, 59, ctr, &w1));
    // Unlike CT_ClearFileSystem, this always announces the change once the zeroing succeeds.
    AIF_FileSystemChange(ctx, ctr);
}

void CT_ScrubContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, kScrub, SendT(ctx, 61, ctr)); }
void CT_Scrub2Container(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, kScrub, SendT(ctx, 67, ctr)); }

void CT_Promote(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    CT_CheckMaxNumberOfPartitions(ctx, 1);
    // locked is off here, so status 3 falls through to the default 108.
    Judge(ctx, {{186}, {{188, 11}, {189, 22}}, 108, false, true}, SendT(ctx, 71, ctr));
}

uint32_t CT_SetDead(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t b) {
    uint32_t w0 = ctr, w1 = b;
    // The sender is called directly to keep its result. Judge still requires 190 (else 351), but
    // the value returned is the sender's result.
    FSA_STATUS st = CT_SendReceiveFIB(ctx, 72, &w0, &w1, nullptr, nullptr, 0, nullptr, 0, 1);
    Judge(ctx, {{190}, {}, 351}, w0);
    return st;
}

int CT_ReadData(FSAAPI_CONTEXT* ctx, void* buffer, uint32_t length, uint32_t a, uint32_t b) {
    uint32_t w1 = b;
    // Returns 1 only for CT status 208. Any other status becomes 0 rather than a throw.
    return SendT(ctx, 90, a, &w1, nullptr, nullptr, 0, buffer, length) == 208 ? 1 : 0;
}

void CT_GetNvram(FSAAPI_CONTEXT* ctx, uint8_t* buffer) {
    // buffer must hold 65536 bytes, the reply length passed.
    Judge(ctx, {{213}, {}, 161}, SendT(ctx, 95, 0, nullptr, nullptr, nullptr, 0, buffer, 65536));
}

void CT_AddLevel(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    CT_CheckMaxNumberOfPartitions(ctx, 1);
    Judge(ctx, {{216}, {}, 127, false, true}, SendT(ctx, 98, ctr));
}

void CT_MakeSnapshot(FSAAPI_CONTEXT* ctx, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t signature) {
    // Checks room for 2 partitions. In the request, e sits in word 3 and d in word 4, a zero
    // signature is replaced by CT_GetFakeSimSignature(), and the last four words are 0.
    CT_CheckMaxNumberOfPartitions(ctx, 2);
    uint32_t request[10] = {a, b, c, e, d, signature != 0 ? signature : CT_GetFakeSimSignature(), 0, 0, 0, 0};
    Judge(ctx, {{232}, {{242, 245}, {250, 190}, {327, 472}}, 183, true, true},
          SendT(ctx, 104, 0, nullptr, nullptr, request, sizeof request));
}

void CT_RemoveSnapshot(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{234}, {}, 184, true, true}, SendT(ctx, 105, ctr)); }

void CT_WriteUserFlags(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint16_t flags) {
    uint32_t w1 = flags;
    Judge(ctx, {{236}, {}, 182}, SendT(ctx, 106, ctr, &w1));
}

void CT_ReadUserFlags(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint16_t* flags) {
    uint32_t w1 = 0;
    uint32_t st = SendT(ctx, 107, ctr, &w1);
    *flags = static_cast<uint16_t>(w1 & 0xFFFF);
    Judge(ctx, {{237}, {}, 181}, st);
}

void CT_GetSnapshotInfo(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint8_t info[68]) {
    Judge(ctx, {{262}, {}, 219}, SendT(ctx, 110, ctr, nullptr, nullptr, nullptr, 0, info, 68));
}

void CT_SetDumpContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    uint32_t w0 = ctr, w1 = 0;
    FSA_STATUS st = CT_SendReceiveFIB(ctx, 113, &w0, &w1, nullptr, nullptr, 0, nullptr, 0, 0);
    // Mode 0 makes the sender return transport failures, which are rethrown here before the CT
    // status is judged.
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    Judge(ctx, {{218}, {}, 292}, w0);
}

uint32_t CT_TraceStop(FSAAPI_CONTEXT* ctx, uint8_t traceResult[16]) {
    uint32_t w0 = 0;
    // traceResult is both the 16-byte payload and the reply buffer. w0 is returned unchecked.
    FSA_STATUS st = CT_SendReceiveFIB(ctx, 114, &w0, nullptr, nullptr, traceResult, 16, traceResult, 16, 0);
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    return w0;
}

void CT_ForceDump(FSAAPI_CONTEXT* ctx) { Judge(ctx, {{218}, {}, 291}, SendT(ctx, 117, 0)); }

// The CT status never throws here: 287 gives 1, and anything else gives 404 as a plain value.
int CT_EnableRaid5(FSAAPI_CONTEXT* ctx, uint32_t ctr) { return SendT(ctx, 120, ctr) == 287 ? 1 : 404; }

uint32_t CT_ClearValidDumpFlag(FSAAPI_CONTEXT* ctx) {
    // No command words are sent at all.
    FSA_STATUS st = CT_SendReceiveFIB(ctx, 121, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, 0);
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    return 1;
}

uint32_t CT_GetDumpSize(FSAAPI_CONTEXT* ctx) {
    uint32_t bytes = SendT(ctx, 123, 0);
    // The reply is rounded down to 64 KiB, one 64 KiB block is added, and the result is converted
    // to 512-byte sectors. Example: 0x00012345 gives 0x00010000 + 65536 = 131072 bytes, which is
    // 256 sectors.
    return ((bytes & 0xFFFF0000u) + 65536u) / 512u;
}

void CT_StopDumps(FSAAPI_CONTEXT* ctx) { Judge(ctx, {{218}, {}, 295}, SendT(ctx, 125, 0)); }

FSA_STATUS CT_GetName(FSAAPI_CONTEXT* ctx, uint32_t ctr, char name[16]) {
    // 218 gives success, otherwise 349; CT_SetName uses 348 in the same way.
    return SendT(ctx, 130, ctr, nullptr, nullptr, nullptr, 0, name, 16) == 218 ? FSA_STATUS{FSA_STS_SUCCESS} : FSA_STATUS{349};
}

FSA_STATUS CT_SetName(FSAAPI_CONTEXT* ctx, uint32_t ctr, const char name[16]) {
    return SendT(ctx, 131, ctr, nullptr, nullptr, name, 16) == 218 ? FSA_STATUS{FSA_STS_SUCCESS} : FSA_STATUS{348};
}

void CT_LockDrainContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{308}, {}, 41}, SendT(ctx, 133, ctr)); }
void CT_OfflineContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, {{309}, {}, 365}, SendT(ctx, 134, ctr)); }
void CT_CheckContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, kCheck, SendT(ctx, 141, ctr)); }
void CT_Check2Container(FSAAPI_CONTEXT* ctx, uint32_t ctr) { Judge(ctx, kCheck, SendT(ctx, 142, ctr)); }
uint32_t CT_FlushContainer(FSAAPI_CONTEXT* ctx, uint32_t ctr) { return Judge(ctx, {{314}, {}, 41}, SendT(ctx, 143, ctr)); }

uint32_t CT_RestartMorph(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    Judge(ctx, kMorph, SendT(ctx, 149, ctr));
    return FSA_STS_SUCCESS;
}

uint32_t CT_GetProfileStruct(FSAAPI_CONTEXT* ctx, uint8_t profile[24]) {
    return CT_SendReceiveFIB(ctx, 159, nullptr, nullptr, nullptr, nullptr, 0, profile, 24, 1);
}

FSA_STATUS CT_ContainerUidFromAdapter(FSAAPI_CONTEXT* ctx, uint32_t ctr, uint32_t* serial) {
    uint32_t w0 = ctr;
    FSA_STATUS st = CT_SendReceiveFIB(ctx, 165, &w0, serial, nullptr, nullptr, 0, nullptr, 0, 0);
    if (st != FSA_STS_SUCCESS) return st;
    // Transport failures come back unthrown because mode is 0. CT status 12 or 194 becomes 11, and
    // anything else counts as success.
    return (w0 == 12 || w0 == 194) ? FSA_STATUS{11} : FSA_STATUS{FSA_STS_SUCCESS};
}

FSA_STATUS CT_GetContainerSerialNumber(void* handle, uint32_t ctr, uint32_t* serial) {
    // FsaGuardedCall resolves the handle to a context under read access before the query runs.
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) { return CT_ContainerUidFromAdapter(ctx, ctr, serial); });
}

FSA_STATUS CT_GetContainerUIDFromPartition(FSAAPI_CONTEXT* ctx, const uint8_t partition[160], uint32_t* uid, uint32_t b) {
    uint32_t w0 = b;
    return CT_SendReceiveFIB(ctx, 167, &w0, uid, nullptr, partition, 160, nullptr, 0, 0);
}

void CT_UseAutoFailover(FSAAPI_CONTEXT* ctx, uint32_t on) { Judge(ctx, {{218}, {}, 469}, SendT(ctx, 168, on)); }

void CT_GetAutoFailover(FSAAPI_CONTEXT* ctx, uint32_t* on) {
    *on = 0;
    // *on is cleared first because SendT sends the current *on as word 1. The reply word is stored
    // back before the status is judged.
    uint32_t st = SendT(ctx, 169, 0, on);
    Judge(ctx, {{218}, {}, 470}, st);
}

void CT_StartContainerVerify(FSAAPI_CONTEXT* ctx, int on) {
    // Any nonzero on is sent as 1. Status 194 throws 11.
    Judge(ctx, {{218}, {{194, 11}}, 504}, SendT(ctx, 173, on != 0 ? 1 : 0));
}

int CT_IsContainerDead(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    uint32_t st = SendT(ctx, 174, ctr);
    // 335 returns 1 and 336 returns 0. Any other status throws 41 without being printed.
    if (st == 335) return 1;
    if (st == 336) return 0;
    FsaThrowStatus(41);
}

int CT_VerifyTaskOn(FSAAPI_CONTEXT* ctx) {
    uint32_t w1 = 0;
    Judge(ctx, {{218}, {}, 520}, SendT(ctx, 175, 0, &w1));
    // After a 218 status, a nonzero word 1 returns 1.
    return w1 != 0;
}

uint32_t CT_GetUnusedSSSpace(FSAAPI_CONTEXT* ctx, uint32_t* amount) {
    uint32_t w0 = 0;
    // The CT status is not checked; word 1 of the reply is stored in *amount.
    return CT_SendReceiveFIB(ctx, 176, &w0, amount, nullptr, nullptr, 0, nullptr, 0, 1);
}

uint32_t CT_ClearSSSpace(FSAAPI_CONTEXT* ctx) {
    uint32_t w0 = 0;
    return CT_SendReceiveFIB(ctx, 177, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);
}

void CT_SetDumpContainerFlag(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    uint16_t flags = 0;
    // Read-modify-write that sets bit 0x0002 and keeps the other bits; a failed read throws before
    // anything is written.
    CT_ReadUserFlags(ctx, ctr, &flags);
    CT_WriteUserFlags(ctx, ctr, static_cast<uint16_t>(flags | 0x0002));
}

void CT_SetDumpActiveFlag(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    uint16_t flags = 0;
    // The same read-modify-write, setting bit 0x0004.
    CT_ReadUserFlags(ctx, ctr, &flags);
    CT_WriteUserFlags(ctx, ctr, static_cast<uint16_t>(flags | 0x0004));
}

uint32_t CT_GetFakeSimSignature() { return CT_FAKE_SIM_SIGNATURE; }

void CT_SaveDumpToBuffer(FSAAPI_CONTEXT*, void*, uint32_t*) {}

int CT_IsGenerationEqual(const tag_FSA_GENERATION* a, const tag_FSA_GENERATION* b) {
    // Only the generation fields are compared.
    return a->generation == b->generation ? 1 : 0;
}

int CT_IsGenerationCurrent(FSAAPI_CONTEXT* ctx, const tag_FSA_GENERATION* generation) {
    tag_FSA_GENERATION now;
    // Fetches the adapter's current generation and compares it with the one given.
    CT_GetGenerationId(ctx, &now);
    return CT_IsGenerationEqual(&now, generation);
}

uint64_t CT_GetContainerSize(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    uint8_t d[vyxct::CTTYPE_SIZE];
    if (!CT_GetContainer(ctx, ctr, d, nullptr)) FsaThrowStatus(11);
    // The size is counted in 512-byte sectors split across two 32-bit fields. Example: high 1 and
    // low 0 give 2^32 sectors, which is 2 TiB. A container that cannot be found throws 11.
    const uint64_t sectors = (static_cast<uint64_t>(vyxct::Get32(d, vyxct::cttype::SizeHigh)) << 32) |
                             vyxct::Get32(d, vyxct::cttype::SizeLow);
    return sectors * 512;
}

uint32_t CT_GetContainerUsage(FSAAPI_CONTEXT* ctx, uint32_t ctr) {
    if (ctx->connectionType == FSA_CONNECTION_REMOTE) {
        // The remote service never answers with a usage on this platform.
        FSA_STATUS st = FsaCatchStatus([&] { return NetworkGetContainerUsage(ctx, ctr); });
        // FsaCatchStatus turns a thrown network failure into st, which is rethrown unchanged; a
        // network success is replaced by FSA_STS_NOT_AVAILABLE_ON_OS.
        FsaThrowStatus(st == FSA_STS_SUCCESS ? FSA_STS_NOT_AVAILABLE_ON_OS : st);
    }
    // Local connections read the usage through the host query.
    return faos_CtrGetUsage(ctx, ctr);
}
