#include "fsa/container/walk.h"

#include "fsa/container/partition_cache.h"
#include "fsa/core/guard.h"
#include "fsa/unix/faos.h"

CtWalkMark CT_WalkBegin(const FSAAPI_CONTEXT* ctx) {
    CtWalkMark mark;
    mark.changes = ctx->configChanges;
    return mark;
}

bool CT_WalkMetEvent(const FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) { return ctx->configChanges != mark.changes; }

namespace {
// The event thread takes what the adapter announced at its next poll (one
// every 50 ms); a loaded host may take longer. A change is looked for in
// steps, up to this long after the announcement.
constexpr unsigned kEventTakenWithinMs = 120, kEventLookStepMs = 10;
// How long a walk whose answers contradict each other looks for the event.
constexpr unsigned kMismatchEventWithinMs = 600;

bool WaitForEvent(const FSAAPI_CONTEXT* ctx, const CtWalkMark& mark, unsigned withinMs) {
    if (CT_WalkMetEvent(ctx, mark)) return true;
    if (ctx->threadStarted == 0) return false;
    for (unsigned waited = 0; waited < withinMs; waited += kEventLookStepMs) {
        faos_Sleep(kEventLookStepMs);
        if (CT_WalkMetEvent(ctx, mark)) return true;
    }
    return false;
}
}  // namespace

bool CT_WalkMetChangeLong(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    return CT_WalkMetChange(ctx, mark) || WaitForEvent(ctx, mark, kMismatchEventWithinMs - kEventTakenWithinMs);
}

bool CT_WalkMetChange(FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    if (CT_WalkMetEvent(ctx, mark)) return true;
    // The age the walk read (a walk that reads none compares the one read
    // last before it; 0 when the session read none yet, which compares
    // nothing).
    const uint32_t seen = ctx->lastConfigAge;
    if (CT_GetConfigAge(ctx) != seen && seen != 0) return true;
    // A drive that left or came back moves no configuration age: its events
    // say so, and one the adapter already sent is waited for.
    return CT_WalkMetEventWaited(ctx, mark);
}

bool CT_WalkMetEventWaited(const FSAAPI_CONTEXT* ctx, const CtWalkMark& mark) {
    return WaitForEvent(ctx, mark, kEventTakenWithinMs);
}

FSA_STATUS CT_WalkBeginOn(void* handle, CtWalkMark* mark) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) { *mark = CT_WalkBegin(ctx); });
}

FSA_STATUS CT_WalkMetChangeOn(void* handle, const CtWalkMark& mark, bool* moved) {
    *moved = false;
    return FsaGuardedCall(handle, FsaAccessSet::Read,
                          [&](FSAAPI_CONTEXT* ctx) { *moved = CT_WalkMetChange(ctx, mark); });
}
