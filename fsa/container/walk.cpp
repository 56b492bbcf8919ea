#include "fsa/container/walk.h"

#include "fsa/container/partition_cache.h"
#include "fsa/core/guard.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/faos.h"

CtWalkMark CT_WalkBegin(const FSAAPI_CONTEXT* ctx) {
    CtWalkMark mark;
    mark.changes = ctx->configChanges;
    return mark;
}

bool CT_WalkMetEvent(const FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) { return ctx->configChanges != mark.changes; }

namespace {
// How long a walk waits for the event thread to take what the adapter had
// queued for this session when it was looked at (the thread may be slow to
// run on a loaded host).
constexpr unsigned kEventTakenWithinMs = 120;
// How long a walk whose answers contradict each other waits for it.
constexpr unsigned kMismatchEventWithinMs = 600;

// Whether a change came since the mark, once the event thread has taken
// every block the adapter had queued for the session. The adapter raises
// the event of a change as it makes it, so a change a walk met is queued by
// the time the walk looks; what the thread takes is waited for, nothing
// else.
bool EventSince(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark, unsigned withinMs) {
    if (CT_WalkMetEvent(ctx, mark)) return true;
    if (ctx->threadStarted == 0) return false;
    (void)faos_TakeQueuedEvents(ctx, withinMs, [&] { return CT_WalkMetEvent(ctx, mark); });
    return CT_WalkMetEvent(ctx, mark);
}
}  // namespace

bool CT_WalkMetChangeLong(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    return CT_WalkMetChange(ctx, mark) || EventSince(ctx, mark, kMismatchEventWithinMs);
}

bool CT_WalkMetChange(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    if (CT_WalkMetEvent(ctx, mark)) return true;
    // The age the walk read (a walk that reads none compares the one read
    // last before it; none when the session read none yet, which compares
    // nothing: an age of 0 is an age like any other).
    const bool read = ctx->configAgeRead;
    const uint32_t seen = ctx->lastConfigAge;
    if (CT_GetConfigAge(ctx) != seen && read) return true;
    // A drive that left or came back moves no configuration age: its events
    // say so.
    return CT_WalkMetEventTaken(ctx, mark);
}

bool CT_WalkMetEventTaken(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    return EventSince(ctx, mark, kEventTakenWithinMs);
}

FSA_STATUS CT_WalkBeginOn(void* handle, CtWalkMark* mark) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) { *mark = CT_WalkBegin(ctx); });
}

FSA_STATUS CT_WalkMetChangeOn(void* handle, const CtWalkMark& mark, bool* moved) {
    *moved = false;
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) { *moved = CT_WalkMetChange(ctx, mark); });
}

FSA_STATUS CT_WalkMetEventOn(void* handle, const CtWalkMark& mark, bool* moved) {
    *moved = false;
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) { *moved = CT_WalkMetEventTaken(ctx, mark); });
}
