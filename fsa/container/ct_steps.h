// Steps of container operations that send several requests. A request
// whose answer does not say what the adapter did (no reply, a broken
// connection, a status the step does not expect) is followed by a read of
// what the adapter holds, so the operation finishes what the adapter did or
// undoes it, and reports what is true. A read that fails is a failure, never
// an empty answer; what cannot be finished or undone is reported with the
// place it was left and the command that puts it back.
#ifndef FSA_CONTAINER_CT_STEPS_H
#define FSA_CONTAINER_CT_STEPS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;
struct FSA_STORAGE_DEVICE;

// The operation was left part done; its status text (filled by
// CT_ThrowPartDone) says what the adapter holds now and how to finish or
// undo it.
enum : FSA_STATUS { FSA_STS_LEFT_PART_DONE = 604 };

// The room of a part-done text: what follows "The operation was not
// completed as a whole: " in a status text of 320 bytes.
constexpr size_t CT_PART_DONE_ROOM = 275;

// Fills the part-done text and throws FSA_STS_LEFT_PART_DONE.
[[noreturn]] void CT_ThrowPartDone(const std::string& what);
// The same with the cause added at the end, " (cause)", where the text has
// room for it: what the text names to run is never cut for it.
[[noreturn]] void CT_ThrowPartDone(const std::string& what, FSA_STATUS cause);

// The same for a text too short to carry every command it should name:
// commands holds them all (as "\"command\" does this, then ..."), for the
// program that shows the text to show after it.
[[noreturn]] void CT_ThrowPartDoneWithCommands(const std::string& what, const std::string& commands);
// A report that never loses a command: "what: commands." with the first of
// whats (the most detailed first) that leaves room for them, the cause added
// where it has room; when none does, apart (a shorter text, which points to
// a listing), the cause added where it has room, with the commands apart.
[[noreturn]] void CT_ThrowFitted(const std::vector<std::string>& whats, const std::string& commands,
                                 const std::string& apart, FSA_STATUS cause);
// The commands of the last part-done report that its text could not carry
// ("" when it carried them all, or no report was made since they were last
// taken); taking them empties them.
std::string CT_TakePartDoneCommands();

// The text that names a status as the cause in a part-done text: the
// catalogue text, or for a lost connection a short form of it.
std::string CT_StatusText(FSA_STATUS status);

// what with " (cause)" added where the part-done text has room for it.
std::string CT_WithCause(std::string what, FSA_STATUS cause);
// A drive as the reports and the commands they name write it: "(0,1,0)".
std::string CT_DriveText(const FSA_STORAGE_DEVICE& drive);

// The outcome of one step: done (answered as asked, or read back as done),
// not done (read back as not done), or unknown (the read failed too).
enum class CtOutcome { Done, NotDone, Unknown };

struct CtStep {
    CtOutcome outcome = CtOutcome::Done;
    // The step's own failure when it did not answer as asked; for Unknown
    // the failure of the read, which says why the adapter could not be
    // asked.
    FSA_STATUS failure = 1;
};

// Runs step; when it fails, done() reads the adapter and says whether the
// step took effect anyway. A read that throws gives Unknown. A step that
// failed leaves the session's caches stale (it may have changed the adapter
// all the same), so that the read-back and every read after it find what a
// new open would.
CtStep CT_RunStep(FSAAPI_CONTEXT* context, const std::function<void()>& step, const std::function<bool()>& done);

// Whether the adapter holds a container at number (a failed read throws).
bool CT_HoldsNumber(FSAAPI_CONTEXT* context, uint32_t number);

// A change of one request: an answer other than success is read back
// (done: the adapter carried it out). Not done: its failure is thrown;
// unknown: reported part done, with what the change was ("the unmirror of
// container 3"), what shows it (the listing unless the caller names
// another; "" for nothing the user can run) and then, what the caller's
// operation left undone with the command that finishes it.
void CT_ChangeStep(FSAAPI_CONTEXT* context, const std::string& what, const std::function<void()>& step,
                   const std::function<bool()>& done, const std::string& then = std::string(),
                   const std::string& shows = "\"container list\" shows it.");

// The adapter's description of container number read back after a step:
// true when it describes one, with its kind. A read that fails throws, and
// so does an answer whose status is no kind a container of the adapter has
// (1 to 8), as every description read does: that status does not say what
// the container is.
bool CT_DescribedNow(FSAAPI_CONTEXT* context, uint32_t number, uint8_t* description, uint32_t* kind);

// What the adapter describes container number as (a failed read throws):
// a mirror, multilevel (made of containers), read-only, offline.
bool CT_IsMirrorNow(FSAAPI_CONTEXT* context, uint32_t number);
bool CT_IsMultilevelNow(FSAAPI_CONTEXT* context, uint32_t number);
bool CT_IsReadOnlyNow(FSAAPI_CONTEXT* context, uint32_t number);
bool CT_IsOfflineNow(FSAAPI_CONTEXT* context, uint32_t number);
bool CT_IsLockedNow(FSAAPI_CONTEXT* context, uint32_t number);

// What the adapter holds for container number now, each read with its
// status checked (a failed read or another status throws): its I/O delay,
// its label (up to its first zero byte).
uint32_t CT_DelayNow(FSAAPI_CONTEXT* context, uint32_t number);
std::string CT_LabelNow(FSAAPI_CONTEXT* context, uint32_t number);

// Task functions of the jobs a container operation starts.
enum : uint32_t { CT_TASK_CLEAR = 3, CT_TASK_SCRUB = 7, CT_TASK_PARITY_SCRUB = 9, CT_TASK_RECONFIGURE = 14 };

// True when the adapter lists a task of one of the functions on the
// container (a failed read throws).
bool CT_TaskRuns(FSAAPI_CONTEXT* context, uint32_t number, std::initializer_list<uint32_t> functions);

// True when a task of one of the functions runs on the container now
// (running or suspended, or with runningOnly running only; one that ended
// does not count; a failed read throws).
bool CT_TaskLive(FSAAPI_CONTEXT* context, uint32_t number, std::initializer_list<uint32_t> functions,
                 bool runningOnly = false);

// Moves a container from one number to another that was free, reading back
// where it is when the answer does not say.
CtStep CT_MoveStep(FSAAPI_CONTEXT* context, uint32_t from, uint32_t to);

// The sources an operation moved to hidden numbers. A move the adapter
// carried out is recorded even when its answer said otherwise, so that a
// later failure moves it back; a move back that fails or cannot be
// confirmed is reported with where each source was left.
class CtHiddenMoves {
public:
    explicit CtHiddenMoves(FSAAPI_CONTEXT* context) : ctx_(context) {}
    // Moves from to the hidden number to. Not done: the earlier moves are
    // undone and the move's status thrown. Unknown: undone as far as can be
    // and reported part done.
    void Move(uint32_t from, uint32_t to);
    // Moves every source back, latest first (skip names sources that are to
    // stay where they are, such as members of a container the adapter
    // built), then throws cause; a source left at a hidden number turns the
    // throw into a part-done report whose text begins with what.
    [[noreturn]] void UndoAndThrow(FSA_STATUS cause, const std::string& what = "",
                                   const std::function<bool(uint32_t hidden)>& skip = {});
    // Where the sources are now: "Containers 3 and 4 were left at hidden
    // numbers 63 and 62".
    std::string Places() const;
    // The commands that put them back: "container move 63 3" ...
    std::string Remedy() const;
    const std::vector<std::pair<uint32_t, uint32_t>>& moves() const { return moves_; }

private:
    FSAAPI_CONTEXT* ctx_;
    std::vector<std::pair<uint32_t, uint32_t>> moves_;  // from, to
};

// The steps that finish a container the adapter built (its label, its
// file-system area, its host disk, the parity task): each runs in turn; one
// that fails is run once more unless a read shows it done; a step that
// still fails is noted, the others still run, and Report() tells every
// step left undone with the command that does it.
class CtFinishing {
public:
    CtFinishing(FSAAPI_CONTEXT* context, uint32_t number) : ctx_(context), number_(number) {}
    // what names the step ("its label"); remedy is the command that does it
    // ("container set label 3 NV"), empty when deleting the container and
    // creating it again is the way. A step that leaves the same whether it
    // runs once or twice (a label written) is repeatable: one whose outcome
    // cannot be read back is run once more as well, and its own answer then
    // says.
    void Step(const std::string& what, const std::string& remedy, const std::function<void()>& step,
              const std::function<bool()>& done = {}, bool repeatable = false);
    // What to run after deleting the container to put back what the
    // operation changed besides (sources it moved).
    void AfterDelete(const std::string& commands) { afterDelete_ = commands; }
    // Throws the part-done report when a step was left undone.
    void Report() const;

private:
    FSAAPI_CONTEXT* ctx_;
    uint32_t number_;
    std::vector<std::string> undone_, remedies_;
    std::string afterDelete_;
    FSA_STATUS cause_ = 1;
};

// The part-done report of a container whose building the adapter did not
// confirm and could not be asked about.
[[noreturn]] void CT_ThrowBuildUnknown(uint32_t number, FSA_STATUS cause, const std::string& more = "");

#endif
