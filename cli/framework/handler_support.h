// The toolbox every command handler uses: reporting a library status as a
// command error, checking that an adapter is open, completing the devices,
// free-space extents and containers typed on the line against the open
// adapter, choosing a cluster partner, waiting for an adapter task, byte
// counts and container types as text, and the task-progress status line.
//
// A handler has the form int Do<Words>(CVornCmdCLI*, CParamValueArray&),
// returns 1 on success and 0 on failure, and reports a failed library call
// through FsaCheckStatus only.
#ifndef CLI_FRAMEWORK_HANDLER_SUPPORT_H
#define CLI_FRAMEWORK_HANDLER_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "framework/cli_object.h"
#include "framework/handler_support_lib.h"
#include "framework/param_values.h"
#include "fsa_types.h"

// The library handle an adapter handle number stands for, and back.
inline void* VcHandle(unsigned handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }
inline unsigned VcHandleNumber(void* handle) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(handle)); }
// What the user typed for one switch of the command's row. The parser puts
// every switch of the row in the array, the ones the line left out as
// unspecified values; a switch counts as given only when the line carried
// it. Every handler reads its switches through this one reader:
//   VcSwitch(params, "/wait").On()            given and true
//   VcSwitch(params, "/io_delay").Given()     typed at all
//   VcSwitch(params, "/stripe_size").Integer(kDefault)
class VcSwitch {
public:
    VcSwitch(CParamValueArray& params, const char* name);
    bool Given() const { return m_value != nullptr; }
    // The typed value, or otherwise when the switch was left out.
    bool On(bool otherwise = false) const;
    long long Integer(long long otherwise) const;
    std::string Text(const std::string& otherwise = std::string()) const;
    // The typed text, or null when left out (for calls that take null as
    // "none"); it lives as long as the parameter array.
    const char* TextOrNull() const;
    // The typed value of the switch's own class; null when left out.
    template <class T>
    T* Value() const {
        return m_value != nullptr ? &static_cast<T&>(*m_value) : nullptr;
    }

private:
    CParamValue* m_value = nullptr;
};

// The library handle of the adapter the session has open.
void* VcOpenHandle(CVornCmdCLI* cli);

// printf into a string, whatever its length.
std::string VcFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// How many times a command's reading walks the adapter's configuration, at
// most, while each walk meets a change; the library's walk budget
// (CT_WALK_BUDGET_MS for the whole reading, the library's own retries
// inside it included) bounds it in time. Another client whose changes come
// about as often as a walk lasts leaves room for one walk in twenty or
// fewer: the bound leaves such a reading whole all the same.
constexpr int VC_MAX_WALKS = 256;
// Test hook: the clock the walk budget reads, in milliseconds (null: the
// system's monotonic clock).
void VcSetWalkClockForTest(uint64_t (*nowMs)());

// Reads that walk the adapter's configuration in several library calls
// while the adapter may move under them, under the library's walk rule
// (CtWalkRule). walk(changed) makes one walk from the start, keeps what it
// read for the caller, and returns its failure (1 none), setting *changed
// when the failure, though not of the library's list
// (CT_FailureMayBeAChange), may say that something it followed went under
// it. Such a failure, or one of the list, makes the walk again from the
// start only on evidence that the configuration moved since the walk
// began: another generation than the one read before the walk, or what the
// library's check finds (CT_WalkMetChange). Without evidence it is the
// adapter's own failure, shown as it is, at once. A walk that succeeded
// while the generation moved, or while a change event came (a drive that
// left or came back moves no generation), is made again too. At most
// VC_MAX_WALKS walks within the budget. Returns 1 (the last walk is whole,
// or its failure is the adapter's own: the caller shows it);
// FSA_STS_CONFIGURATION_CHANGED when the bound was reached while every walk still met
// a change (the caller shows that alone, no reading); or the failure of a
// generation read before a walk, or of a generation read or a check after
// one that succeeded (then the walk's reading is not known to be one
// picture of the adapter).
FSA_NODISCARD FSA_STATUS VcReadWhole(unsigned handle, const std::function<FSA_STATUS(bool* changed)>& walk);

// Shows text with one output call per line: one call holds a bounded amount
// of text, so a long table in one call would be cut short.
void VcShowText(CVornCmdCLI* cli, const std::string& text);

// 1 for status 1; otherwise "Command Error: <%s>" with the status text, 0.
// A connection lost within the command that reports it (an earlier request
// of the command got no answer, and its failure went unreported) is shown
// as that request's failure, once: the command's later requests that
// found the connection gone show nothing more.
FSA_NODISCARD int FsaCheckStatus(FSA_STATUS status, CVornCmdCLI* cli);
// Called as each command starts: what FsaCheckStatus counts from.
void VcCommandStarts();

// Text that comes from the adapter (container labels, names, vendor and
// product strings) as the command line shows it on the terminal and writes
// it to its output log: the bytes up to the first NUL, at most size of them,
// with every control character shown as '?' (0x00-0x1F, 0x7F and every
// byte 0x80-0x9F), so that such text cannot move the cursor, clear the
// screen or ring the bell. On a terminal that takes UTF-8 (below) the bytes
// of a well-formed UTF-8 character are kept whole, unless the character is
// itself a C1 control (U+0080-U+009F); elsewhere a byte 0x80-0x9F is a
// control of its own (0x9B starts a sequence on a terminal of 8-bit
// controls) and is shown as '?' wherever it stands. One byte out for every
// byte in. Handlers pass every adapter text through it before formatting
// it; the stored text is unchanged.
std::string VcAdapterTextForDisplay(const char* text, size_t size);
inline std::string VcAdapterTextForDisplay(const std::string& text) {
    return VcAdapterTextForDisplay(text.data(), text.size());
}
// The same for a terminal that takes UTF-8 (utf8) or not, whatever this
// one takes.
std::string VcTextForTerminal(const char* text, size_t size, bool utf8);

// Whether the terminal takes UTF-8: the codeset (nl_langinfo(CODESET)) of
// the character locale the environment names (LC_ALL, LC_CTYPE, LANG), read
// once; the program's own locale is left as it is. A locale the host does
// not have counts as "C".
bool VcTerminalTakesUtf8();
// For tests: 1 a UTF-8 terminal, 0 another, -1 the environment's again.
void VcSetTerminalUtf8ForTest(int utf8);

// The columns text already shown through the filters above takes on this
// terminal: on a UTF-8 terminal one per character (wide characters two,
// combining ones none), elsewhere one per byte.
size_t VcColumnsShown(const std::string& shown);
// Shown text in a column of width columns, as "%-*.*s" does it for text of
// one byte a column: cut after the last character that ends within width
// columns, then padded with blanks to width columns.
std::string VcInColumns(const std::string& shown, size_t width);
// Shown text padded with blanks to at least width columns, never cut
// ("%-*s").
std::string VcPaddedToColumns(const std::string& shown, size_t width);

// The number of bytes of text (length bytes, NUL bytes included as they
// stand) that a field of room bytes takes whole: the characters that fit,
// never part of one. A character is a well-formed UTF-8 character; any other
// byte is one of its own.
size_t VcWholeCharactersIn(const char* text, size_t length, size_t room);
// The number of characters in text, counted as above.
size_t VcCharacterCount(const char* text, size_t length);

// Text the user gave (a typed or batch command line, a command file's line,
// a file or parameter name) as the command line echoes it on the terminal
// and in its output log: control characters shown as '?' as in adapter
// text, so that an escape sequence in it is shown, never acted on. What
// runs is the text as it was given.
std::string VcTypedTextForDisplay(const char* text);

// The byte count with one unit letter (blank for bytes) and B; a whole part
// of one or two digits may carry a point and truncated thousandths so that
// digits and point take four characters (1.50GB, 12.5GB). out must hold 16
// characters; returns out.
char* SpaceSize2Text(uint64_t bytes, char* out, int withFraction);

// The six-character word of a container type ("Mirror", "RAID-5", ...).
const char* VcContainerTypeWord(unsigned type);
void OutputContainerType(CVornCmdCLI* cli, unsigned type);

// 1 when the host's OS type is not a Unix type.
int bPrintIfNotUnix();

// 1 when an adapter is open (after the maintenance-mode and dirty
// file-system warnings), else the command error and 0.
FSA_NODISCARD int CheckAdapterOpen(CVornCmdCLI* cli);

// Makes an adapter the caller opened the command line's open adapter:
// stores the allow flag and handle, reads its general information and
// clustered adapters and registers the task-progress callback. Returns the
// registration's status.
FSA_NODISCARD FSA_STATUS OpenedFromCLIUser(CVornCmdCLI* cli, unsigned handle, int allow);
// Closes the open adapter, if any, and forgets it. Returns the close status
// (1 when nothing was open).
FSA_NODISCARD FSA_STATUS CloseOpenAdapter(CVornCmdCLI* cli);

// The context facts of the open adapter (or of the host when none is open),
// for CVornCmdCLI::FetchContextFacts.
void VcFetchAdapterContextFacts(CVornCmdCLI* cli, VC_CONTEXT_FACTS& facts);

void SetScsiDeviceDefault(CVornCmdCLI* cli, CParamScsiDevice& device);
FSA_NODISCARD int FixUpScsiDevice(CVornCmdCLI* cli, CParamScsiDevice& device, int continued);
FSA_NODISCARD int FixUpFreeSpace(CVornCmdCLI* cli, CParamFreeSpace& space, int continued);
FSA_NODISCARD int FixUpContainer(CVornCmdCLI* cli, CParamContainer& container);
FSA_NODISCARD int FixUpExistingContainer(CVornCmdCLI* cli, CParamContainer& container);
FSA_NODISCARD int FixUpNewContainer(CVornCmdCLI* cli, CParamContainer& container, uint32_t serial);
// The handle of the chosen clustered adapter, or 0 after the message.
FSA_NODISCARD unsigned CheckAdapterPartner(CVornCmdCLI* cli, CParamInt* partner);
FSA_NODISCARD unsigned GetHandleFromSerialNumber(CVornCmdCLI* cli, uint32_t serial);

// Most extents the free-space parameters of one command may take.
const int VC_USED_EXTENTS_MAX = 32;

// What a wait for adapter tasks found: the status of its library calls (1,
// or the first that failed, not shown yet) and whether a task it judged
// ended badly (its failure message is shown already, and no status text
// is due for it).
struct VC_TASK_WAIT {
    FSA_STATUS status = 1;
    bool taskFailed = false;
};

// Waits for an adapter task and judges its outcome: status 1 when it
// finished (or has left the task list); status 1 and taskFailed after the
// function's failure message for a task that ended in another state than
// done; or the failure status of a library call.
FSA_NODISCARD VC_TASK_WAIT CliWaitForTask(CVornCmdCLI* cli, unsigned function, uint32_t taskId,
                                          const VC_CONTAINER_ID* container, const VC_DEVICE* device);
// After a wait for a container's tasks: the failure message (as
// CliWaitForTask shows it) of each of its listed tasks that ended badly,
// and taskFailed when there was one; the status of the task list.
FSA_NODISCARD VC_TASK_WAIT VcReportFailedTasks(CVornCmdCLI* cli, const VC_CONTAINER_ID* container);
// A handler's result for a wait: 0 after the status text of a failed call
// (FsaCheckStatus), 0 for a task that ended badly (its message is the
// report), else 1.
FSA_NODISCARD int VcCheckWait(const VC_TASK_WAIT& waited, CVornCmdCLI* cli);

// One task-progress report as the library's event thread delivers it.
struct VC_TASK_PROGRESS {
    uint32_t taskId = 0;
    uint32_t function = 0;
    int32_t container = -1;   // -1: none
    uint32_t state = 0;
    uint32_t progress = 0;    // thousandths
};
// The status-line text of a report; false for a report that shows nothing
// (function 19).
bool VcFormatTaskProgress(FSA_STATUS status, const VC_TASK_PROGRESS& report, char* out, unsigned size);
// Shows one report on the status line of cli.
void VcShowTaskProgress(FSA_STATUS status, const VC_TASK_PROGRESS& report, CVornCmdCLI* cli);

#endif
