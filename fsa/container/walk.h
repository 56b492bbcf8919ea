// Reads that walk the adapter's configuration in several requests while the
// adapter moves under them: other clients change it, jobs end, drives leave
// and come back. This is the one place that decides whether such a read is
// made again, for the library's own loops and for the command line's
// listings alike:
//  - a walk is read again only on evidence that the configuration moved
//    since the walk began (CT_WalkMetChange): a change this session made or
//    was told of, a configuration age other than the one the walk began
//    with, an event the adapter had queued for the session, two slice
//    counts read during the walk that differ, an answer the walk asked for
//    again and found otherwise (CtWalkMismatch::answerMoved), or, where the
//    events cannot be told, a slice count other than the one the walk began
//    with;
//  - the failures such a change can cause are one list
//    (CT_FailureMayBeAChange); a contradiction between two answers is one
//    of them;
//  - a walk that finds no evidence shows the adapter's failure as it is, at
//    once;
//  - one time budget serves a whole command, its nested retries included
//    (CtWalkBudget);
//  - a read that reaches its bound while every walk still meets a change
//    says so (FSA_STS_CONFIGURATION_CHANGED), rather than showing a walk that may hold
//    two pictures.
#ifndef FSA_CONTAINER_WALK_H
#define FSA_CONTAINER_WALK_H

#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "fsa/core/context.h"
#include "fsa/core/status.h"

// Walks of one of the library's own reads, the first included: the command
// that reads through it walks it again as a whole while time is left.
constexpr int CT_MAX_WALKS = 3;

// How long one command (or one library call made outside a command) may go
// on reading again, nested retries and their waits included.
constexpr unsigned CT_WALK_BUDGET_MS = 10000;

// A read that reached its bound while every walk met a change returns
// FSA_STS_CONFIGURATION_CHANGED (fsa_types.h).

// The failures a change under a walk can cause, and no others: a container
// looked up by number gone (11, 12), a partition or table read refused
// (39), a container's partitions unread (43), a device that refused a
// request after the walk found it (72), the configuration seen moving
// during the request (330), a label no longer to be read (349); and a
// contradiction between two answers (CtWalkMismatch: a record read by the
// number an earlier answer gave names something else, or a count past the
// room an earlier answer gave). Any other failure (an inconsistent reply
// such as a count past its room that no earlier answer of the walk set,
// after which nothing more is sent; a lost connection; a paused adapter) is
// the adapter's own and ends the read at once; one of these ends it at once
// too unless the configuration is seen to have moved.
bool CT_FailureMayBeAChange(FSA_STATUS status);

// Where the configuration stood, as far as this session knows, when a walk
// began: the changes it made or was told of, the configuration age and the
// slice count it last read (CT_SLICES_UNKNOWN when none was read). No
// request is sent for it.
constexpr uint32_t CT_SLICES_UNKNOWN = 0xFFFFFFFFu;
struct CtWalkMark {
    uint32_t changes = 0;
    // Of the changes, those that move no age.
    uint32_t ageless = 0;
    uint32_t age = 0;
    bool ageRead = false;  // whether `age` is one (every value is)
    uint32_t slices = CT_SLICES_UNKNOWN;
    // How many slice counts the session had read: two read after it that
    // differ show a drive that left or came back under the walk.
    uint32_t sliceReads = 0;
};

CtWalkMark CT_WalkBegin(const FSAAPI_CONTEXT* context);
// True when a change this session made or was told of came since the mark,
// or when two slice counts read since it differ (no request is sent,
// nothing is waited for).
bool CT_WalkMetEvent(const FSAAPI_CONTEXT* context, const CtWalkMark& mark);
// Whether the configuration age was read after the walk and found to be the
// mark's: every change that moves the age is then known not to have come
// since the mark, and only one that moves none (a drive's) is evidence. (The
// event of a change made before the mark, whose age the mark holds, may be
// taken only during the walk: it is no evidence.)
enum class CtAgeAfterWalk { Unread, ReadAndSame };
// What taking the adapter's queued events told.
enum class CtEventsSeen { Change, None, CannotTell };
// Takes every event the adapter had queued for the session, within what is
// left of the budget (no request is sent): Change when a change came since
// the mark (with `age` ReadAndSame, only one that moves no age); None when
// every queued block was taken and none was such a change; CannotTell when
// the driver cannot say whether a block is queued (no event page) or the
// channel cannot be emptied (its fetch fails) — then nothing is waited for
// — or it did not empty within the wait. `contradiction`: the walk's
// answers contradicted each other, which a change explains far more often
// than the adapter: a loaded host's slow event thread is waited for longer.
CtEventsSeen CT_WalkTakeEvents(FSAAPI_CONTEXT* context, const CtWalkMark& mark, CtAgeAfterWalk age,
                               bool contradiction = false);
// The evidence that the configuration moved since the mark: a change this
// session made or was told of; a configuration age other than the mark's
// (the age is read: a failed read is thrown); a change event the adapter
// had queued; where the events cannot be told, a slice count other than the
// mark's (read too). A drive that leaves or comes back moves no age: its
// event, or the slice count, tells.
bool CT_WalkMetChange(FSAAPI_CONTEXT* context, const CtWalkMark& mark, bool contradiction = false);
// For a walk that ended whole, or one whose failure allows no more
// requests (`age` Unread: nothing is sent): a change told of or an event
// taken. With `age` ReadAndSame (the caller read the age after the walk and
// found the mark's, as the command line's walks do before asking), only a
// change that moves no age counts, and where the events cannot tell, a
// slice count other than the mark's does (read: a failed read is thrown).
bool CT_WalkMetEventTaken(FSAAPI_CONTEXT* context, const CtWalkMark& mark, CtAgeAfterWalk age);

// The mark and the checks for a walk made of several entry-point calls (the
// command line's listings), through the adapter's handle: 1, or the guard's
// refusal or the failure of a read the check made.
FSA_NODISCARD FSA_STATUS CT_WalkBeginOn(void* handle, CtWalkMark* mark);
FSA_NODISCARD FSA_STATUS CT_WalkMetChangeOn(void* handle, const CtWalkMark& mark, bool* moved);
FSA_NODISCARD FSA_STATUS CT_WalkMetEventOn(void* handle, const CtWalkMark& mark, bool* moved);

// One time budget for the reads of a command. The first budget a thread
// opens starts the clock; budgets opened inside it (a library call's own
// retries inside a command's walk) share it; it ends with the outermost.
// No walk is made again, and no wait for events is begun, once it is spent.
class CtWalkBudget {
public:
    CtWalkBudget();
    ~CtWalkBudget();
    CtWalkBudget(const CtWalkBudget&) = delete;
    CtWalkBudget& operator=(const CtWalkBudget&) = delete;
    // Milliseconds left of the calling thread's budget (the whole budget
    // when none is open).
    static unsigned LeftMs();
    static bool Spent() { return LeftMs() == 0; }
};
// Test hook: the clock the budget reads, in milliseconds (null: the
// system's monotonic clock).
void CT_SetWalkClockForTest(uint64_t (*nowMs)());

// Thrown by a walk whose answers contradict each other (a record read by
// the number an earlier answer gave names something else; a count past the
// room an earlier answer gave): a change met between the two reads, or the
// adapter's inconsistent reply (38). `answerMoved`: the walk asked the
// earlier question again and had another answer, which is evidence of a
// change in itself (a failover moves a container's members, and neither
// the configuration age nor the slice count).
struct CtWalkMismatch {
    bool answerMoved = false;
};

// What follows a walk.
enum class CtWalkNext {
    Show,        // the walk's reading, or its failure, as it is
    Again,       // read again from the start
    StillMoving  // the bound was reached while every walk met a change
};

// The rule, for one read made of walks. After each walk, After() says what
// follows. A walk that ended whole is read again when `wholeMoved` says the
// configuration moved under it; a failure of the list (or one the walk
// itself says a change may explain) when `failedMoved` says so. Either
// check is asked only when needed. At most `maxWalks` walks, and none once
// the budget is spent.
class CtWalkRule {
public:
    explicit CtWalkRule(int maxWalks) : maxWalks_(maxWalks) {}
    CtWalkNext After(FSA_STATUS failure, bool walkSaysChange, const std::function<bool()>& wholeMoved,
                     const std::function<bool()>& failedMoved);
    int Made() const { return made_; }

private:
    CtWalkBudget budget_;
    int maxWalks_;
    int made_ = 1;
};

// How a library walk that ended whole is checked: not at all, or for a
// change the session made or was told of meanwhile (no request, no wait).
enum class CtWholeCheck { None, ChangesToldOf };

// A failure a walk already judged: the rule showed it, finding nothing
// moved since `mark`, or found the bound while every walk met a change. A
// walk around it that began where `mark` stands (nothing told, read or
// taken between the two marks) shows it as it is, with no check of its own:
// one failure, one verdict. It is caught as FSA_THROWN_STATUS everywhere
// else.
struct CtJudgedFailure : FSA_THROWN_STATUS {
    CtJudgedFailure(FSA_STATUS failure, const CtWalkMark& judgedFrom)
        : FSA_THROWN_STATUS{failure}, mark(judgedFrom) {}
    CtWalkMark mark;
};
// Whether a verdict given from `inner` holds for a walk that began at
// `outer`: the session knew of no change, and read no other age or slice
// count, between the two.
bool CT_WalkVerdictHolds(const CtWalkMark& outer, const CtWalkMark& inner);
// Keeps the verdict of a walk that began at `mark` and showed its failure
// as the adapter's own, for CT_WalkMetChangeOn.
void CT_WalkNoteShown(FSAAPI_CONTEXT* context, const CtWalkMark& mark);

namespace ct_walk_detail {
// A walk is called with its attempt (from 1) and, when it takes one, the
// mark it began from: a walk whose first request reads what the mark holds
// (the configuration age) takes the mark again after it, where the walk
// really begins, so that an age this session had not read yet is no change.
template <class Walk, bool = std::is_invocable_v<Walk&, int, CtWalkMark&>>
struct Result {
    using type = std::invoke_result_t<Walk&, int, CtWalkMark&>;
};
template <class Walk>
struct Result<Walk, false> {
    using type = std::invoke_result_t<Walk&, int>;
};
template <class Walk>
decltype(auto) Call(Walk& walk, int attempt, CtWalkMark& mark) {
    if constexpr (std::is_invocable_v<Walk&, int, CtWalkMark&>) return walk(attempt, mark);
    else return walk(attempt);
}
}  // namespace ct_walk_detail

// Runs walk(attempt) (or walk(attempt, mark)) under the rule, up to
// CT_MAX_WALKS walks. A walk that throws a failure of the list, or a
// mismatch, is run again when the configuration moved since it began;
// otherwise its failure is thrown at once (a mismatch as the adapter's
// inconsistent reply, 38), judged. A walk that ended whole is run again
// when wholeMoved(mark) says the configuration moved under it (asked only
// then). At the bound, a walk that still met a change throws
// FSA_STS_CONFIGURATION_CHANGED. A failure already judged by a walk inside this one
// is thrown on as it is.
template <class Walk, class WholeMoved>
auto CT_WalkChecked(FSAAPI_CONTEXT* context, Walk&& walk, WholeMoved&& wholeMoved) ->
    typename ct_walk_detail::Result<Walk>::type {
    using Result = typename ct_walk_detail::Result<Walk>::type;
    if constexpr (std::is_void_v<Result>) {
        // The same walks, with nothing to give back.
        (void)CT_WalkChecked(
            context,
            [&](int attempt, CtWalkMark& mark) {
                ct_walk_detail::Call(walk, attempt, mark);
                return true;
            },
            wholeMoved);
    } else {
        CtWalkRule rule(CT_MAX_WALKS);
        for (;;) {
            // A verdict kept from an earlier walk is no verdict for this one.
            context->walkVerdict.reset();
            CtWalkMark mark = CT_WalkBegin(context);
            FSA_STATUS failed = 1;
            bool contradiction = false, answerMoved = false;
            std::optional<Result> result;
            try {
                result.emplace(ct_walk_detail::Call(walk, rule.Made(), mark));
            } catch (const CtJudgedFailure& judged) {
                if (judged.status == FSA_STS_CONFIGURATION_CHANGED || CT_WalkVerdictHolds(mark, judged.mark)) throw;
                failed = judged.status;
            } catch (const FSA_THROWN_STATUS& failure) {
                failed = failure.status;
            } catch (const CtWalkMismatch& mismatch) {
                failed = FSA_STS_WRONG_RESPONSE;
                contradiction = true;
                answerMoved = mismatch.answerMoved;
            }
            const auto check = [&] {
                if (answerMoved) return true;
                // A check that cannot be made leaves the walk's own failure.
                try {
                    return CT_WalkMetChange(context, mark, contradiction);
                } catch (const FSA_THROWN_STATUS&) {
                    return false;
                }
            };
            const auto wholeCheck = [&] { return wholeMoved(static_cast<const CtWalkMark&>(mark)); };
            const CtWalkNext next = rule.After(failed, contradiction, wholeCheck, check);
            if (next == CtWalkNext::Again) continue;
            if (next == CtWalkNext::StillMoving) throw CtJudgedFailure(FSA_STS_CONFIGURATION_CHANGED, mark);
            if (failed != 1) {
                CT_WalkNoteShown(context, mark);
                throw CtJudgedFailure(failed, mark);
            }
            return std::move(*result);
        }
    }
}

template <class Walk>
auto CT_Walk(FSAAPI_CONTEXT* context, Walk&& walk, CtWholeCheck whole = CtWholeCheck::None) ->
    typename ct_walk_detail::Result<Walk>::type {
    return CT_WalkChecked(context, std::forward<Walk>(walk), [context, whole](const CtWalkMark& mark) {
        return whole == CtWholeCheck::ChangesToldOf && CT_WalkMetEvent(context, mark);
    });
}

#endif
