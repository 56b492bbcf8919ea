// Reads that walk the adapter's configuration in several requests while the
// adapter moves under them: other clients change it, jobs end, drives leave
// and come back. A walk that meets such a change reads again from the start,
// a bounded number of times, so that what it reports is one picture of the
// adapter; only a walk that keeps failing reports its failure.
#ifndef FSA_CONTAINER_WALK_H
#define FSA_CONTAINER_WALK_H

#include <cstdint>
#include <type_traits>

#include "fsa/core/context.h"
#include "fsa/core/status.h"

// Walks of one read, the first included, before its failure is reported.
constexpr int CT_MAX_WALKS = 3;

// Where the configuration stood, as far as this session knows, when a walk
// began: the changes it made or was told of.
struct CtWalkMark {
    uint32_t changes = 0;
};

CtWalkMark CT_WalkBegin(const FSAAPI_CONTEXT* context);
// True when a change this session made or was told of came since the mark
// (no request is sent).
bool CT_WalkMetEvent(const FSAAPI_CONTEXT* context, const CtWalkMark& mark);
// CT_WalkMetEvent once the event thread has taken what the adapter had
// queued for the session (waited for; no request is sent). A drive that
// leaves or comes back moves no configuration age: only its event tells a
// walk that met it.
bool CT_WalkMetEventTaken(FSAAPI_CONTEXT* context, const CtWalkMark& mark);
// True when the configuration moved since the mark: a change this session
// made or was told of, a configuration age other than the one the walk read
// (the age is read: a failed read is thrown), or an event the adapter had
// queued for the session (CT_WalkMetEventTaken).
bool CT_WalkMetChange(FSAAPI_CONTEXT* context, const CtWalkMark& mark);
// CT_WalkMetChange, waiting longer for the event: for answers that
// contradict each other, which a change explains far more often than the
// adapter does, so a loaded host's late event is not taken for a fault.
bool CT_WalkMetChangeLong(FSAAPI_CONTEXT* context, const CtWalkMark& mark);

// The mark and the check for a walk made of several entry-point calls (the
// command line's listings), through the adapter's handle: 1, or the guard's
// refusal or the failure of the age read.
FSA_NODISCARD FSA_STATUS CT_WalkBeginOn(void* handle, CtWalkMark* mark);
FSA_NODISCARD FSA_STATUS CT_WalkMetChangeOn(void* handle, const CtWalkMark& mark, bool* moved);
// CT_WalkMetEventTaken through the handle: for a walk that succeeded, to
// learn whether a drive came and went under it (no request is sent).
FSA_NODISCARD FSA_STATUS CT_WalkMetEventOn(void* handle, const CtWalkMark& mark, bool* moved);

// Failures a change under a walk can cause: a partition or table read the
// adapter refused (39), a container it was reading gone (11) or its label
// no longer to be read (349). Any other (an inconsistent reply, a lost
// connection) is the adapter's own: it is reported at once, with nothing
// more sent.
inline bool CT_WalkFailureMayBeAChange(FSA_STATUS status) { return status == 39 || status == 11 || status == 349; }

// Thrown by a walk whose answers contradict each other (a record read by
// the number an earlier answer gave names something else): a change met
// between the two reads, or the adapter's inconsistent reply (38).
struct CtWalkMismatch {};

// Runs walk(attempt) (attempt counts from 1). A walk that throws a failure
// a change can cause, or a mismatch, is run again from the start when the
// configuration moved under it, up to CT_MAX_WALKS walks; otherwise, and
// after the last, its failure is thrown (a mismatch as 38).
template <class Walk>
auto CT_Walk(FSAAPI_CONTEXT* context, Walk&& walk) -> decltype(walk(1)) {
    constexpr FSA_STATUS kInconsistentReply = 38;
    for (int attempt = 1;; ++attempt) {
        const CtWalkMark mark = CT_WalkBegin(context);
        FSA_STATUS failed = 0;
        try {
            return walk(attempt);
        } catch (const FSA_THROWN_STATUS& failure) {
            if (attempt >= CT_MAX_WALKS || !CT_WalkFailureMayBeAChange(failure.status)) throw;
            failed = failure.status;
        } catch (const CtWalkMismatch&) {
            if (attempt >= CT_MAX_WALKS) FsaThrowStatus(kInconsistentReply);
            failed = kInconsistentReply;
        }
        bool moved = false;
        // A check that cannot be made leaves the walk's own failure.
        try {
            moved = failed == kInconsistentReply ? CT_WalkMetChangeLong(context, mark) : CT_WalkMetChange(context, mark);
        } catch (const FSA_THROWN_STATUS&) {
        }
        if (!moved) FsaThrowStatus(failed);
    }
}

#endif
