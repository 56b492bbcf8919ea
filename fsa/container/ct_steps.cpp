#include "fsa/container/ct_steps.h"

#include <algorithm>
#include <cstring>

#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/container/walk.h"
#include "fsa/core/context.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_requests.h"
#include "fsa/unix/trace.h"
#include "fsa_container.h"
#include "fsa_errors.h"
#include "vyx_ct_wire.h"

namespace {

// The part-done text: a format and the slot it is written into.
constexpr int kPartDoneFormat = 8034;
constexpr int kPartDoneSlot = 8035;
// The adapter device layer's status of a connection lost at an earlier
// request.
constexpr FSA_STATUS kConnectionLost = 630;

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
        out += items[i];
    }
    return out;
}

}  // namespace

namespace {
// Kept, as the part-done text's slot is, until the next report.
std::string g_partDoneCommands;
}  // namespace

void CT_ThrowPartDone(const std::string& what) {
    g_partDoneCommands.clear();
    (void)faux_FmtString(kPartDoneFormat, kPartDoneSlot, what.c_str());  // the detail only adds to the status thrown
    FsaThrowStatus(FSA_STS_LEFT_PART_DONE);
}

void CT_ThrowPartDoneWithCommands(const std::string& what, const std::string& commands) {
    (void)faux_FmtString(kPartDoneFormat, kPartDoneSlot, what.c_str());  // the detail only adds to the status thrown
    g_partDoneCommands = commands;
    FsaThrowStatus(FSA_STS_LEFT_PART_DONE);
}

void CT_ThrowFitted(const std::vector<std::string>& whats, const std::string& commands, const std::string& apart,
                    FSA_STATUS cause) {
    for (const std::string& what : whats) {
        const std::string text = what + ": " + commands + ".";
        if (text.size() <= CT_PART_DONE_ROOM) CT_ThrowPartDone(text, cause);
    }
    CT_ThrowPartDoneWithCommands(CT_WithCause(apart, cause), commands);
}

std::string CT_TakePartDoneCommands() {
    std::string commands;
    commands.swap(g_partDoneCommands);
    return commands;
}

void CT_ThrowPartDone(const std::string& what, FSA_STATUS cause) { CT_ThrowPartDone(CT_WithCause(what, cause)); }

std::string CT_WithCause(std::string what, FSA_STATUS cause) {
    const std::string why = " (" + CT_StatusText(cause) + ")";
    if (what.size() + why.size() <= CT_PART_DONE_ROOM) what += why;
    return what;
}

std::string CT_DriveText(const FSA_STORAGE_DEVICE& drive) {
    return "(" + std::to_string(drive.scsi.bus) + "," + std::to_string(drive.scsi.target) + "," +
           std::to_string(drive.scsi.lun) + ")";
}

std::string CT_StatusText(FSA_STATUS status) {
    // The catalogue's text of a lost connection would take half the room of
    // the text that quotes it.
    if (status == kConnectionLost)
        return "The connection to the controller was lost: close the controller and open it again.";
    char text[320] = {};
    // 0 for a status without a text of its own: text then holds the general
    // text for such statuses, or stays empty.
    (void)FsaGetErrorTextA(status, text);
    return text;
}

CtStep CT_RunStep(FSAAPI_CONTEXT* ctx, const std::function<void()>& step, const std::function<bool()>& done) {
    CtStep r;
    r.failure = FsaCatchStatus([&] { step(); });
    if (r.failure == FSA_STS_SUCCESS) return r;
    // Answered otherwise, the step may have changed the adapter all the
    // same: what the session keeps of the configuration is read afresh, by
    // the read-back and by every read after it, as a new open would.
    FsaMarkCachesStaleByChange(ctx);
    bool took = false;
    const FSA_STATUS read = FsaCatchStatus([&] { took = done(); });
    if (read != FSA_STS_SUCCESS) {
        r.outcome = CtOutcome::Unknown;
        r.failure = read;
    } else {
        r.outcome = took ? CtOutcome::Done : CtOutcome::NotDone;
    }
    return r;
}

bool CT_HoldsNumber(FSAAPI_CONTEXT* ctx, uint32_t number) {
    // The unique id of the number: found (the adapter holds it) or no such
    // container. Any other status does not say which, and is no answer.
    uint32_t w0 = number, uid = 0;
    // A failed exchange is thrown.
    (void)CT_SendReceiveFIB(ctx, vyxct::CT_CID_TO_32BITS_UID, &w0, &uid, nullptr, nullptr, 0, nullptr, 0, 1);
    if (w0 == vyxct::CTS_OK) return true;
    if (w0 == vyxct::CTS_NO_CONTAINER || w0 == vyxct::CTS_INVALID_CONTAINER_ID) return false;
    FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
}

void CT_ChangeStep(FSAAPI_CONTEXT* ctx, const std::string& what, const std::function<void()>& step,
                   const std::function<bool()>& done, const std::string& then, const std::string& shows) {
    const CtStep s = CT_RunStep(ctx, step, [&] {
        CT_InvalidateCache(ctx);
        return done();
    });
    CT_InvalidateCache(ctx);
    if (s.outcome == CtOutcome::NotDone) FsaThrowStatus(s.failure);
    if (s.outcome == CtOutcome::Unknown)
        CT_ThrowPartDone("The controller did not confirm " + what + " and could not be asked" +
                             (shows.empty() ? "." : "; " + shows) + then,
                         s.failure);
}


bool CT_DescribedNow(FSAAPI_CONTEXT* ctx, uint32_t number, uint8_t* d, uint32_t* kind) {
    uint32_t k = 0;
    // An answer whose status is no kind is thrown by the read itself.
    if (!CT_GetContainer(ctx, number, d, &k)) return false;
    if (kind != nullptr) *kind = k;
    return true;
}

namespace {

using namespace vyxct;

// Kinds whose first partition record names the container and the first
// place in it (a container made of containers names its member instead).
bool FirstPartitionNamesItsContainer(uint32_t kind, const uint8_t* first) {
    const bool onContainer = Get32(first, par::StartSector) == 0 && Get32(first, par::FirstType) != CTT_LEGACY;
    return !onContainer && (kind == CTT_VOLUME || kind == CTT_MIRROR || kind == CTT_STRIPE || kind == CTT_RAID5);
}

// The description of a container and its first partition as the adapter
// holds them now; false when it describes none. The partition is read by
// the number the description gives: a drive that leaves or comes back, or
// another client's change, may take it away or give the number to another
// container's partition between the two reads. The two reads are a walk
// under the walk rule: read again on evidence of a change, the adapter's
// own failure (or its inconsistent reply) without it.
FSA_NODISCARD bool DescribedNow(FSAAPI_CONTEXT* ctx, uint32_t number, uint8_t* d, uint32_t* kind, uint8_t* first) {
    return CT_Walk(ctx, [&](int) {
        if (!CT_DescribedNow(ctx, number, d, kind)) return false;
        std::memset(first, 0, PARTITION_SIZE);
        const uint32_t index = Get32(d, cttype::Members);
        if (index == 0) return true;
        CT_GetPartitionInMemory(ctx, index, first);
        if (!FirstPartitionNamesItsContainer(*kind, first) || Get32(first, par::Slice) == 0xFFFFFFFFu ||
            (Get16(first, par::FirstNumber) == number && Get16(first, par::Position) == 0))
            return true;
        // Another container's partition: the description, asked for again,
        // answered otherwise shows the container moved under the read.
        uint8_t again[CTTYPE_SIZE];
        uint32_t againKind = 0;
        const bool moved = !CT_DescribedNow(ctx, number, again, &againKind) || againKind != *kind ||
                           std::memcmp(again + cttype::Members, d + cttype::Members, 4 * CTTYPE_MEMBERS) != 0;
        throw CtWalkMismatch{moved};
    });
}

}  // namespace

bool CT_IsMirrorNow(FSAAPI_CONTEXT* ctx, uint32_t number) {
    using namespace vyxct;
    uint8_t d[CTTYPE_SIZE], p[PARTITION_SIZE];
    uint32_t kind = 0;
    return DescribedNow(ctx, number, d, &kind, p) && kind == CTT_MIRROR;
}

bool CT_IsMultilevelNow(FSAAPI_CONTEXT* ctx, uint32_t number) {
    using namespace vyxct;
    uint8_t d[CTTYPE_SIZE], p[PARTITION_SIZE];
    uint32_t kind = 0;
    return DescribedNow(ctx, number, d, &kind, p) && Get32(d, cttype::Members) != 0 &&
           Get32(p, par::StartSector) == 0 && Get32(p, par::FirstType) != CTT_LEGACY;
}

bool CT_IsReadOnlyNow(FSAAPI_CONTEXT* ctx, uint32_t number) {
    using namespace vyxct;
    uint8_t d[CTTYPE_SIZE], p[PARTITION_SIZE];
    uint32_t kind = 0;
    return DescribedNow(ctx, number, d, &kind, p) && (Get32(d, cttype::Flags) & cttype::FLAG_READ_ONLY) != 0;
}

bool CT_IsOfflineNow(FSAAPI_CONTEXT* ctx, uint32_t number) {
    using namespace vyxct;
    uint8_t d[CTTYPE_SIZE], p[PARTITION_SIZE];
    uint32_t kind = 0;
    return DescribedNow(ctx, number, d, &kind, p) && (Get32(p, par::Flags) & par::FLAG_OFFLINE) != 0;
}

bool CT_IsLockedNow(FSAAPI_CONTEXT* ctx, uint32_t number) {
    using namespace vyxct;
    uint8_t d[CTTYPE_SIZE];
    uint32_t kind = 0;
    return CT_DescribedNow(ctx, number, d, &kind) && (Get32(d, cttype::Flags) & cttype::FLAG_LOCKED) != 0;
}

uint32_t CT_DelayNow(FSAAPI_CONTEXT* ctx, uint32_t number) {
    uint32_t w0 = number, delay = 0;
    // A failed exchange is thrown. The delay read's own status (152) or the
    // general one (218) carries the delay; any other (no such container
    // among them) does not answer the read.
    constexpr uint32_t kDelayRead = 152;
    (void)CT_SendReceiveFIB(ctx, vyxct::CT_GET_DELAY, &w0, &delay, nullptr, nullptr, 0, nullptr, 0, 1);
    if (w0 != kDelayRead && w0 != vyxct::CTS_OK) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
    return delay;
}

std::string CT_LabelNow(FSAAPI_CONTEXT* ctx, uint32_t number) {
    char name[16] = {};
    const FSA_STATUS st = CT_GetName(ctx, number, name);
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    return std::string(name, strnlen(name, sizeof name));
}

bool CT_TaskRuns(FSAAPI_CONTEXT* ctx, uint32_t number, std::initializer_list<uint32_t> functions) {
    FSA_TASK_DESCRIPTOR tasks[AIF_MAX_TASKS] = {};
    const unsigned n = std::min(AIF_GetTaskListForContainer(ctx, number, tasks), AIF_MAX_TASKS);
    for (unsigned i = 0; i < n; ++i)
        for (uint32_t f : functions)
            if (tasks[i].function == f && tasks[i].container.id == number) return true;
    return false;
}

bool CT_TaskLive(FSAAPI_CONTEXT* ctx, uint32_t number, std::initializer_list<uint32_t> functions, bool runningOnly) {
    FSA_TASK_INFO tasks[AIF_MAX_TASKS] = {};
    const unsigned n = std::min(AIF_GetTaskInfoListForContainer(ctx, number, tasks), AIF_MAX_TASKS);
    for (unsigned i = 0; i < n; ++i) {
        const FSA_TASK_DESCRIPTOR& t = tasks[i].descriptor;
        // States 0 and 1: running and suspended.
        if (tasks[i].state > (runningOnly ? 0u : 1u) || t.container.id != number) continue;
        for (uint32_t f : functions)
            if (t.function == f) return true;
    }
    return false;
}

CtStep CT_MoveStep(FSAAPI_CONTEXT* ctx, uint32_t from, uint32_t to) {
    CtStep r = CT_RunStep(ctx, [&] { CT_MoveContainer(ctx, from, to); },
                          [&] {
                              const bool atTo = CT_HoldsNumber(ctx, to), atFrom = CT_HoldsNumber(ctx, from);
                              // Held at both or at neither: not the answer
                              // to this move.
                              if (atTo == atFrom) FsaThrowStatus(FSA_STS_WRONG_RESPONSE);
                              return atTo;
                          });
    if (r.failure != FSA_STS_SUCCESS) CT_InvalidateCache(ctx);
    return r;
}

void CtHiddenMoves::Move(uint32_t from, uint32_t to) {
    const CtStep s = CT_MoveStep(ctx_, from, to);
    if (s.outcome == CtOutcome::Done) {
        moves_.emplace_back(from, to);
        return;
    }
    if (s.outcome == CtOutcome::NotDone) UndoAndThrow(s.failure);
    // Where the source is cannot be read: it is reported at both numbers.
    moves_.emplace_back(from, to);
    UndoAndThrow(s.failure, "The controller did not confirm the move of container " + std::to_string(from) +
                                " to number " + std::to_string(to) + ".");
}

std::string CtHiddenMoves::Places() const {
    std::vector<std::string> from, to;
    for (const auto& m : moves_) {
        from.push_back(std::to_string(m.first));
        to.push_back(std::to_string(m.second));
    }
    return moves_.size() == 1 ? "Container " + from[0] + " was left at hidden number " + to[0]
                              : "Containers " + Joined(from) + " were left at hidden numbers " + Joined(to);
}

std::string CtHiddenMoves::Remedy() const {
    std::vector<std::string> items;
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it)
        items.push_back("\"container move " + std::to_string(it->second) + " " + std::to_string(it->first) + "\"");
    return Joined(items) + (moves_.size() == 1 ? " puts it back." : " put them back.");
}

void CtHiddenMoves::UndoAndThrow(FSA_STATUS cause, const std::string& what,
                                 const std::function<bool(uint32_t)>& skip) {
    CT_InvalidateCache(ctx_);
    std::vector<std::pair<uint32_t, uint32_t>> left, unknown;
    FSA_STATUS backFailure = FSA_STS_SUCCESS;
    for (auto it = moves_.rbegin(); it != moves_.rend(); ++it) {
        if (skip && skip(it->second)) continue;
        const CtStep back = CT_MoveStep(ctx_, it->second, it->first);
        if (back.outcome == CtOutcome::Done) continue;
        backFailure = back.failure;
        // Named only where a read-back shows the source at its hidden
        // number; one found at its own number was never moved (or is back).
        int at = -1;  // 0 its own number, 1 the hidden one, -1 unknown
        if (back.outcome == CtOutcome::NotDone) at = 1;
        else
            // A read that fails leaves the place unknown.
            (void)FsaCatchStatus([&] {
                CT_InvalidateCache(ctx_);
                const bool hidden = CT_HoldsNumber(ctx_, it->second), own = CT_HoldsNumber(ctx_, it->first);
                if (hidden != own) at = hidden ? 1 : 0;
                return FSA_STS_SUCCESS;
            });
        if (at == 1) left.insert(left.begin(), *it);
        else if (at == -1) unknown.insert(unknown.begin(), *it);
    }
    CT_InvalidateCache(ctx_);
    moves_ = left;
    if (left.empty() && unknown.empty() && what.empty()) FsaThrowStatus(cause);
    std::string text = what;
    if (!left.empty()) {
        if (!text.empty()) text += " ";
        text += Places() + ": " + Remedy();
    }
    if (!unknown.empty()) {
        // Where a source is could not be read: named as maybe moved, with
        // the listing that shows it and the move that puts it back.
        std::vector<std::string> from, to, back;
        for (const auto& u : unknown) {
            from.push_back(std::to_string(u.first));
            to.push_back(std::to_string(u.second));
            back.push_back("\"container move " + to.back() + " " + from.back() + "\"");
        }
        if (!text.empty()) text += " ";
        text += (unknown.size() == 1 ? "Container " + from[0] + " may be at hidden number " + to[0]
                                     : "Containers " + Joined(from) + " may be at hidden numbers " + Joined(to)) +
                " (\"container list\" shows where): " + Joined(back) +
                (unknown.size() == 1 ? " puts it back." : " put them back.");
    }
    text = CT_WithCause(text, backFailure != FSA_STS_SUCCESS ? backFailure : cause);
    CT_ThrowPartDone(text);
}

void CtFinishing::Step(const std::string& what, const std::string& remedy, const std::function<void()>& step,
                       const std::function<bool()>& done, bool repeatable) {
    CtStep s = CT_RunStep(ctx_, step, done ? done : [] { return false; });
    if (s.outcome == CtOutcome::NotDone || (repeatable && s.outcome == CtOutcome::Unknown))
        s = CT_RunStep(ctx_, step, done ? done : [] { return false; });
    if (s.outcome == CtOutcome::Done) return;
    if (cause_ == FSA_STS_SUCCESS) cause_ = s.failure;
    undone_.push_back(what);
    if (!remedy.empty()) remedies_.push_back("\"" + remedy + "\"");
}

void CtFinishing::Report() const {
    if (undone_.empty()) return;
    const std::string n = std::to_string(number_);
    std::string text = "Container " + n + " was created, but " + Joined(undone_) + " could not be done";
    if (remedies_.size() == undone_.size())
        text += ": " + Joined(remedies_) + (remedies_.size() == 1 ? " does it." : " do them.");
    else
        text += ": \"container delete " + n + "\" removes it" + (afterDelete_.empty() ? "." : "; then " + afterDelete_);
    text = CT_WithCause(text, cause_);
    CT_ThrowPartDone(text);
}

void CT_ThrowBuildUnknown(uint32_t number, FSA_STATUS cause, const std::string& more) {
    const std::string n = std::to_string(number);
    std::string text = "The controller did not confirm container " + n + " and could not be asked. If \"container list\" shows it, \"container delete " + n + "\" removes it";
    text += more.empty() ? "." : "; " + more;
    text = CT_WithCause(text, cause);
    CT_ThrowPartDone(text);
}
