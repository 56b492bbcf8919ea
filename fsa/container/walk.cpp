#include "fsa/container/walk.h"

#include <pth.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "fsa/container/partition_cache.h"
#include "fsa/core/guard.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/faos.h"

bool CT_FailureMayBeAChange(FSA_STATUS status) {
    switch (status) {
    case FSA_STS_NO_SUCH_CONTAINER:  // a container looked up by number is not there
    case FSA_STS_DRIVE_UNAVAILABLE:  // the container asked for does not exist
    case FSA_STS_PARTITION_READ_FAILED:  // a partition or table read the adapter refused
    case FSA_STS_CONTAINER_MOVE_FAILED:  // a container's partitions could not be read
    case FSA_STS_SCSI_DEVICE_FAILED:  // a device refused a request after the walk found it
    case FSA_STS_CONFIGURATION_CHANGED:  // the configuration was seen moving during the request
    case FSA_STS_NAME_READ_FAILED:  // a container's label could not be read
        return true;
    default:
        return false;
    }
}

// ---- the budget -------------------------------------------------------------------

namespace {
uint64_t SystemNowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}
uint64_t (*g_walkClock)() = SystemNowMs;

// The open budgets, one a thread (the library's threads are pth threads
// inside system threads: both name the thread).
struct OpenBudget {
    pth_t pth;
    std::thread::id system;
    int depth;
    uint64_t startMs;
};
std::mutex g_budgetMutex;
std::vector<OpenBudget> g_budgets;

OpenBudget* Mine() {
    const pth_t pth = pth_self();
    const std::thread::id system = std::this_thread::get_id();
    for (OpenBudget& b : g_budgets)
        if (b.pth == pth && b.system == system) return &b;
    return nullptr;
}
}  // namespace

void CT_SetWalkClockForTest(uint64_t (*nowMs)()) { g_walkClock = nowMs != nullptr ? nowMs : SystemNowMs; }

CtWalkBudget::CtWalkBudget() {
    std::lock_guard<std::mutex> lock(g_budgetMutex);
    if (OpenBudget* b = Mine()) {
        ++b->depth;
        return;
    }
    g_budgets.push_back(OpenBudget{pth_self(), std::this_thread::get_id(), 1, g_walkClock()});
}

CtWalkBudget::~CtWalkBudget() {
    std::lock_guard<std::mutex> lock(g_budgetMutex);
    OpenBudget* b = Mine();
    if (b == nullptr || --b->depth > 0) return;
    *b = g_budgets.back();
    g_budgets.pop_back();
}

unsigned CtWalkBudget::LeftMs() {
    std::lock_guard<std::mutex> lock(g_budgetMutex);
    const OpenBudget* b = Mine();
    if (b == nullptr) return CT_WALK_BUDGET_MS;
    const uint64_t now = g_walkClock();
    const uint64_t spent = now > b->startMs ? now - b->startMs : 0;
    return spent >= CT_WALK_BUDGET_MS ? 0 : static_cast<unsigned>(CT_WALK_BUDGET_MS - spent);
}

// ---- the rule ---------------------------------------------------------------------

CtWalkNext CtWalkRule::After(FSA_STATUS failure, bool walkSaysChange, const std::function<bool()>& wholeMoved,
                             const std::function<bool()>& failedMoved) {
    bool moved;
    if (failure == 1) {
        moved = wholeMoved && wholeMoved();
    } else {
        // A failure no change explains, or one met while nothing shows the
        // configuration moved, is the adapter's own: shown at once.
        if (!walkSaysChange && !CT_FailureMayBeAChange(failure)) return CtWalkNext::Show;
        moved = failedMoved && failedMoved();
    }
    if (!moved) return CtWalkNext::Show;
    if (made_ >= maxWalks_ || CtWalkBudget::Spent()) return CtWalkNext::StillMoving;
    ++made_;
    return CtWalkNext::Again;
}

// ---- the evidence -----------------------------------------------------------------

CtWalkMark CT_WalkBegin(const FSAAPI_CONTEXT* ctx) {
    CtWalkMark mark;
    mark.changes = ctx->configChanges;
    mark.ageless = ctx->agelessChanges;
    mark.age = ctx->lastConfigAge;
    mark.ageRead = ctx->configAgeRead;
    mark.slices = ctx->lastSliceCount;
    mark.sliceReads = ctx->sliceCountReads;
    return mark;
}

namespace {
// Two slice counts read since the mark differ: a drive left or came back
// under the walk, whatever its event and the age say.
bool SliceCountMovedUnderWalk(const FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    return ctx->sliceCountMovedAt > mark.sliceReads + 1;
}
}  // namespace

bool CT_WalkMetEvent(const FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    return ctx->configChanges != mark.changes || SliceCountMovedUnderWalk(ctx, mark);
}

bool CT_WalkVerdictHolds(const CtWalkMark& outer, const CtWalkMark& inner) {
    return outer.changes == inner.changes && outer.ageless == inner.ageless && outer.ageRead == inner.ageRead &&
           (!outer.ageRead || outer.age == inner.age) && outer.slices == inner.slices;
}

// Where the configuration stood, as the session knew it, when a walk that
// showed its failure as the adapter's own began, and once it was judged.
struct CtWalkVerdict {
    CtWalkMark began, judged;
};

namespace {
// Whether the failure a library walk showed last is the verdict for a walk
// that began at `mark`: that walk began where `mark` stands, and nothing
// was told, read or taken since it was judged.
bool ShownVerdictHolds(const FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    const CtWalkVerdict* verdict = ctx->walkVerdict.get();
    return verdict != nullptr && CT_WalkVerdictHolds(mark, verdict->began) &&
           CT_WalkVerdictHolds(verdict->judged, CT_WalkBegin(ctx));
}
}  // namespace

void CT_WalkNoteShown(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    ctx->walkVerdict = std::make_shared<const CtWalkVerdict>(CtWalkVerdict{mark, CT_WalkBegin(ctx)});
}

namespace {
// How long a walk waits for the event thread to take what the adapter had
// queued for this session when it was looked at (the thread may be slow to
// run on a loaded host).
constexpr unsigned kEventTakenWithinMs = 120;
// The same, once the age was found as the walk began: only a drive's event
// is looked for, and a channel that does not empty this soon (another
// client changing the configuration without pause queues events behind
// every one taken) leaves the slice count to tell.
constexpr unsigned kDriveEventTakenWithinMs = 30;
// How long a walk waits, before its mark, for the thread to take what was
// queued already (a channel another client keeps filling never empties:
// the walk then begins all the same).
constexpr unsigned kQueuedBeforeWalkWithinMs = 30;
// How long a walk whose answers contradict each other waits for it.
constexpr unsigned kMismatchEventWithinMs = 600;

// Where the events cannot tell: a drive that left or came back renumbers
// the slices, which the slice count shows while it is out, and which a
// count the walk read shows against the one read now. (A mark taken before
// the session read any is compared with the count the walk read.)
bool SliceCountMoved(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    const uint32_t before = mark.slices != CT_SLICES_UNKNOWN ? mark.slices : ctx->lastSliceCount;
    if (before == CT_SLICES_UNKNOWN) return false;
    return CT_GetSliceCount(ctx) != before || SliceCountMovedUnderWalk(ctx, mark);
}
}  // namespace

CtEventsSeen CT_WalkTakeEvents(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark, CtAgeAfterWalk age, bool contradiction) {
    // An age read after the walk and found as the mark holds it says no
    // change that moves it came since: the events of the changes before the
    // mark, which the thread may take only now, tell nothing; one of a drive
    // still does.
    const bool ageStill = age == CtAgeAfterWalk::ReadAndSame && mark.ageRead && ctx->lastConfigAge == mark.age;
    const auto met = [&] {
        return ageStill ? ctx->agelessChanges != mark.ageless || SliceCountMovedUnderWalk(ctx, mark)
                        : CT_WalkMetEvent(ctx, mark);
    };
    if (met()) return CtEventsSeen::Change;
    if (ctx->threadStarted == 0) return CtEventsSeen::CannotTell;
    // The adapter raises the event of a change as it makes it, so a change
    // a walk met is queued by the time the walk looks: what the thread takes
    // is waited for, nothing else, and never past the budget, but for the
    // short look the bound itself needs: a walk that ended as the budget ran
    // out is judged by what was queued, as every walk before it (a drive's
    // event at every walk ends the reading as still moving, whatever it
    // reads).
    const unsigned wait = contradiction ? kMismatchEventWithinMs : ageStill ? kDriveEventTakenWithinMs : kEventTakenWithinMs;
    const unsigned left = std::max(CtWalkBudget::LeftMs(), kDriveEventTakenWithinMs);
    const FauxEventsTaken taken = faos_TakeQueuedEvents(ctx, std::min(wait, left), met);
    if (met()) return CtEventsSeen::Change;
    return taken == FauxEventsTaken::All ? CtEventsSeen::None : CtEventsSeen::CannotTell;
}

bool CT_WalkMetChange(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark, bool contradiction) {
    // A change that moves no age, told of already: nothing to read. (One
    // that moves it is judged by the age: its event may be of a change the
    // mark's age already holds.)
    if (ctx->agelessChanges != mark.ageless || SliceCountMovedUnderWalk(ctx, mark)) return true;
    if (!mark.ageRead && CT_WalkMetEvent(ctx, mark)) return true;
    // The age the walk began with, not the one a request of the walk read
    // last (none read before the walk compares nothing).
    const uint32_t age = CT_GetConfigAge(ctx);
    if (mark.ageRead && age != mark.age) return true;
    const CtEventsSeen events = CT_WalkTakeEvents(ctx, mark, CtAgeAfterWalk::ReadAndSame, contradiction);
    if (events == CtEventsSeen::Change) return true;
    if (events == CtEventsSeen::None) return false;
    // The events cannot tell (no event page, a channel whose fetch fails,
    // or one that does not empty).
    return SliceCountMoved(ctx, mark);
}

bool CT_WalkMetEventTaken(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark, CtAgeAfterWalk age) {
    switch (CT_WalkTakeEvents(ctx, mark, age)) {
    case CtEventsSeen::Change:
        return true;
    case CtEventsSeen::None:
        return false;
    case CtEventsSeen::CannotTell:
        break;
    }
    // A drive that left during a walk that ended whole moved no age: where
    // the events cannot tell, the slice count does (once requests may be
    // sent).
    return age == CtAgeAfterWalk::ReadAndSame && SliceCountMoved(ctx, mark);
}

FSA_STATUS CT_WalkBeginOn(void* handle, CtWalkMark* mark) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        // What the adapter had queued before the walk tells of changes the
        // walk reads whole: taken first, so that the thread taking it
        // during the walk is not taken for a change under it.
        const bool taken = ctx->threadStarted != 0 &&
                           faos_TakeQueuedEvents(ctx, std::min(kQueuedBeforeWalkWithinMs, CtWalkBudget::LeftMs()),
                                                 nullptr) == FauxEventsTaken::All;
        // Where the events may not tell a drive that leaves (no event page,
        // a channel whose fetch fails, or one that did not empty), the slice
        // count is the walk's evidence: read once a session when none was
        // read yet. An adapter whose events are taken pays nothing for it.
        if (ctx->lastSliceCount == CT_SLICES_UNKNOWN && (!taken || !faos_EventsCanBeTold(ctx)))
            (void)CT_GetSliceCount(ctx);
        ctx->walkVerdict.reset();
        *mark = CT_WalkBegin(ctx);
    });
}

FSA_STATUS CT_WalkMetChangeOn(void* handle, const CtWalkMark& mark, bool* moved) {
    *moved = false;
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        // A failure the library's own walk judged already, from where this
        // walk began: one failure, one verdict.
        if (ShownVerdictHolds(ctx, mark)) return;
        *moved = CT_WalkMetChange(ctx, mark);
    });
}

FSA_STATUS CT_WalkMetEventOn(void* handle, const CtWalkMark& mark, bool* moved) {
    *moved = false;
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) { *moved = CT_WalkMetEventTaken(ctx, mark, CtAgeAfterWalk::ReadAndSame); });
}
