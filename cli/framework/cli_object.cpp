#include "framework/cli_object.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "framework/catalogue_text.h"
#include "framework/handler_support.h"
#include "framework/vcos.h"
#include "fsa/unix/trace.h"

CVornCmdCLI::CVornCmdCLI() : m_common(new CVCCommonCommandInfo()) {}

CVornCmdCLI::~CVornCmdCLI() {
    // A log still open when the program ends is closed here: a failure of
    // its last writes or of the close that the prompt has not told goes to
    // the error output, the one place left to tell it.
    if (m_log) {
        const bool told = m_logFailureTold && m_logFailure != 0;
        (void)StopLoggingOutput();  // 1: a log is open; its failure is read below
        if (m_closedLogFailure != 0 && !told)
            std::fprintf(stderr, "vyxcli: Could not write log file %s, %d=%s; the log is incomplete.\n",
                         m_logName.c_str(), m_closedLogFailure, strerror(m_closedLogFailure));
    }
    delete m_common;
}

// ---- tables and groups ------------------------------------------------------------

void CVornCmdCLI::AddTablePointer(const CVornCmdCommandTable* table) { m_roots.push_back(table); }

void CVornCmdCLI::PushCommandTable(const CVornCmdCommandTable* table, CVCString path) {
    if (m_depth >= kMaxDepth) return;
    m_groupTables[m_depth] = table;
    m_groupPaths[m_depth] = path;
    ++m_depth;
    m_currentPath = path;
}

void CVornCmdCLI::PopCommandTable() {
    if (m_depth <= 0) return;
    --m_depth;
    m_groupTables[m_depth] = nullptr;
    m_groupPaths[m_depth] = "";
    m_currentPath = m_depth > 0 ? m_groupPaths[m_depth - 1] : CVCString();
}

const CVornCmdCommandTable* CVornCmdCLI::GetTopCommandTable() const {
    return m_depth > 0 ? m_groupTables[m_depth - 1] : nullptr;
}

CVCString CVornCmdCLI::GetTopCommand() const { return m_depth > 0 ? m_groupPaths[m_depth - 1] : CVCString(); }

void CVornCmdCLI::SetPrompt(const CVCString& prompt, const CVCString& groupFormat) {
    m_prompt = prompt;
    m_groupFormat = groupFormat;
}

void CVornCmdCLI::GetPrompt(CVCString& out) const {
    if (m_depth == 0) {
        out = m_prompt;
        return;
    }
    // The group format holds one %s, filled with the current path.
    std::string fmt = m_groupFormat.str();
    std::string result;
    size_t at = fmt.find("%s");
    if (at == std::string::npos) {
        result = fmt;
    } else {
        result = fmt.substr(0, at) + m_currentPath.str() + fmt.substr(at + 2);
    }
    out = result.c_str();
}

void CVornCmdCLI::SetClustered(const uint32_t* serials, unsigned count) {
    if (count > 16) count = 16;
    m_clusteredCount = count;
    for (unsigned i = 0; i < count; ++i) m_clusteredSerials[i] = serials[i];
}

// ---- context ------------------------------------------------------------------------------

void CVornCmdCLI::FetchContextFacts(VC_CONTEXT_FACTS& facts) {
    facts = VC_CONTEXT_FACTS();
    facts.adapterOpen = m_common->adapterHandle != 0;
}

void CVornCmdCLI::SetCurrentContext() {
    VC_CONTEXT_FACTS facts;
    FetchContextFacts(facts);
    SetCurrentContext(facts);
}

static bool IsNtOs(unsigned os) { return os == 1 || os == 8 || os == 10; }

void CVornCmdCLI::SetCurrentContext(const VC_CONTEXT_FACTS& f) {
    m_facts = f;
    unsigned m = 0xFFFFFFFFu;
    m &= ~0x20000u;
    unsigned os = f.osType2 ? f.osType2 : f.osType;
    switch (os) {
    case 10: m &= ~(0x1u | 0x2u | 0x4u); break;
    case 1: m &= ~(0x2u | 0x4u | 0x8u); break;
    case 3: m &= ~(0x1u | 0x4u | 0x8u | 0x10000u); break;
    case 4: case 5: case 9: case 11: m &= ~(0x1u | 0x2u | 0x8u | 0x10000u); break;
    default: break;
    }
    if (f.adapterOpen && !(f.featureWord & 1)) m &= ~0x10000u;
    m &= ~0x100000u;
    if (f.adapterOpen && !((f.featureWord & 2) && IsNtOs(f.hostOsType))) m &= ~0x40000u;
    if (f.adapterOpen && (f.batteryWord == 4 || f.batteryWord == 5)) m &= ~0x80000u;
    if (f.adapterOpen && !vcos_IsAllowedForLab()) m &= ~0x10000000u;
    m &= ~0xFF00u;
    m |= f.oemFlavour == 3 ? 0x100u : f.oemFlavour == 4 ? 0x200u : 0x400u;
    m_context = m;
}

// ---- output ---------------------------------------------------------------------------------

void CVornCmdCLI::WriteLog(const char* text) {
    if (!m_log || m_logFailure != 0) return;
    // Flushed at once, so that a full disk shows at the text that did not
    // fit, not at some later buffer's end.
    errno = 0;
    if (fputs(text, m_log) == EOF || fflush(m_log) != 0) {
        m_logFailure = errno != 0 ? errno : EIO;
        clearerr(m_log);
    }
}

void CVornCmdCLI::Emit(const char* text) {
    WriteLog(text);
    DisplayOutput(text);
}

void CVornCmdCLI::DisplayOutputF(const char* format, ...) {
    char buf[kOutputLimit + 1];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    if (n < 0) {
        DisplayOutput("INTERNAL ERROR: Could not allocate output buffer.");
        return;
    }
    Emit(buf);
}

void CVornCmdCLI::DisplayAsyncOutputF(const char* format, ...) {
    char buf[kAsyncLimit + 1];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    DisplayAsyncOutput(n < 0 ? "" : buf);
}

void CVornCmdCLI::DisplayStatusOutputF(const char* format, ...) {
    char buf[kAsyncLimit + 1];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    DisplayStatusOutput(n < 0 ? "" : buf);
}

void CVornCmdCLI::InternalDisplayCleanLine(const char* line) {
    // The echo ends with its line break; in what the user gave, control
    // characters show as '?'.
    std::string shown(line ? line : "");
    const bool lineBreak = !shown.empty() && shown.back() == '\n';
    if (lineBreak) shown.pop_back();
    shown = VcTypedTextForDisplay(shown.c_str());
    if (lineBreak) shown += '\n';
    if (m_log) {
        std::string logged = "COMMAND: ";
        logged += shown;
        WriteLog(logged.c_str());
    }
    // The canonical form of a long line can outgrow one output buffer: it
    // goes out in pieces so that none of it (nor its line break) is cut.
    DisplayOutputF("Executing: ");
    std::string rest(shown);
    while (!rest.empty()) {
        std::string piece = rest.substr(0, kOutputLimit);
        rest.erase(0, piece.size());
        DisplayOutputF("%s", piece.c_str());
    }
}

void CVornCmdCLI::DisplayNoCommandError() { DisplayOutputF("Command not found.\n"); }

void CVornCmdCLI::DisplayCommandError(const char* text) {
    int wasOff = !vcos_TestOutputToDisplay();
    if (wasOff) vcos_ForceOutputToDisplay();
    DisplayOutputF("Command Error: <%s>\n", text);
    if (wasOff) vcos_TurnOffOutputToDisplay();
}

void CVornCmdCLI::DisplayParsingError(const char* message, const char* line, int column) {
    // The line and the caret line are written in pieces so that a line of
    // the longest length still fits the output buffer.
    DisplayOutputF("Parsing Error: <%s>\n", message);
    // The line as typed, its control characters shown as '?': one character
    // for each, so the caret stays under its place.
    DisplayOutputF(">>> ");
    DisplayOutputF("%s", VcTypedTextForDisplay(line).c_str());
    DisplayOutputF("\n");
    if (column < 0) column = 0;
    if (column > kMaxLineLength + 1) column = kMaxLineLength + 1;
    std::string blanks(static_cast<size_t>(column), ' ');
    DisplayOutputF(">>> ");
    DisplayOutputF("%s", blanks.c_str());
    DisplayOutputF("^\n");
}

void CVornCmdCLI::DisplayI64(uint64_t value) {
    DisplayOutputF("0x%08x%08x", static_cast<unsigned>(value >> 32), static_cast<unsigned>(value & 0xFFFFFFFFu));
}

void CVornCmdCLI::DisplayHelpTranslate(int indent, int width, const char* head, unsigned msgId) {
    char text[kHelpTextSize];
    // A text the catalogue lacks shows empty, a longer one cut: help only.
    (void)VcGetCatalogueText(msgId, text, sizeof text);
    DisplayHelp(indent, width, head, text);
}

namespace {

// Where the line that starts at from ends: the end of the text when it lies
// within limit characters, else the last blank seen, else after limit
// characters. Always past from.
int FindBreak(const std::string& text, int from, int limit) {
    if (limit < 1) limit = 1;
    int len = static_cast<int>(text.size());
    int lastBlank = -1;
    for (int i = 0; i < limit; ++i) {
        int idx = from + i;
        if (idx >= len) return len;
        if (text[static_cast<size_t>(idx)] == ' ') lastBlank = idx;
    }
    if (from + limit >= len) return len;
    return lastBlank > from ? lastBlank : from + limit;
}

}  // namespace

void CVornCmdCLI::DisplayHelp(int indent, int width, const char* head, const char* text) {
    if (indent < 0) indent = 0;
    if (indent > 200) indent = 200;
    std::string start(static_cast<size_t>(indent), ' ');
    start += head ? head : "";
    if (head && *head) start += " - ";
    int h = static_cast<int>(start.size());
    int c = h < width / 3 ? h : width / 3;
    if (c < 0) c = 0;
    std::string t = text ? text : "";
    int len = static_cast<int>(t.size());
    int b = FindBreak(t, 0, width - h);
    if (len == 0) b = 0;
    DisplayOutputF("%s%s\n", start.c_str(), t.substr(0, static_cast<size_t>(b)).c_str());
    while (b < len) {
        int next = t[static_cast<size_t>(b)] == ' ' ? b + 1 : b;
        if (next >= len) break;
        int nb = FindBreak(t, next, width - c);
        std::string piece(static_cast<size_t>(c), ' ');
        piece += t.substr(static_cast<size_t>(next), static_cast<size_t>(nb - next));
        DisplayOutputF("%s\n", piece.c_str());
        b = nb;
    }
}

// ---- output log -------------------------------------------------------------------------------

int CVornCmdCLI::StartLoggingOutput(const char* path, int append) {
    if (m_log) {
        // The log given up for the new one: an unwritten tail of it is
        // told at the prompt like any other.
        (void)StopLoggingOutput();
        if (m_closedLogFailure != 0 && !m_logFailureTold) {
            m_logFailure = m_closedLogFailure;
            TellLogFailure();
        }
    }
    m_logFailure = 0;
    m_logFailureTold = false;
    if (path == nullptr) return 0;
    // As the trace file: no link followed, only a regular file, and a FIFO
    // at the name refused rather than waited on.
    const int fd = faux_OpenFixedFile(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), 0666);
    if (fd < 0) return 0;
    if (!append && ftruncate(fd, 0) != 0) {
        (void)close(fd);  // refused: nothing was written to it
        return 0;
    }
    m_log = fdopen(fd, append ? "a" : "w");
    if (!m_log) {
        (void)close(fd);  // refused: nothing was written to it
        return 0;
    }
    m_logName = path;
    return 1;
}

int CVornCmdCLI::StopLoggingOutput() {
    if (!m_log) return 0;
    int failure = m_logFailure;
    errno = 0;
    if (fflush(m_log) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    errno = 0;
    if (fclose(m_log) != 0 && failure == 0) failure = errno != 0 ? errno : EIO;
    m_log = nullptr;
    m_closedLogFailure = failure;
    m_logFailure = 0;
    return 1;
}

void CVornCmdCLI::EndLogTellingFailure() {
    if (!m_log) return;
    TellLogFailure();
    const bool told = m_logFailureTold;
    (void)StopLoggingOutput();  // 1: a log is open; its failure is read below
    if (m_closedLogFailure != 0 && !told) {
        m_logFailure = m_closedLogFailure;
        TellLogFailure();
    }
}

void CVornCmdCLI::TellLogFailure() {
    if (m_logFailure == 0 || m_logFailureTold) return;
    m_logFailureTold = true;
    char text[kOutputLimit - 64];
    snprintf(text, sizeof text, "Could not write log file %s, %d=%s; the log is incomplete.", m_logName.c_str(),
             m_logFailure, strerror(m_logFailure));
    DisplayCommandError(text);
}

// ---- plain output --------------------------------------------------------------------------------

void CVornCmdPlainCLI::DisplayOutput(const char* text) {
    if (vcos_TestOutputToDisplay()) {
        fputs(text, stdout);
        fflush(stdout);
    }
}

void CVornCmdPlainCLI::DisplayAsyncOutput(const char* text) { DisplayOutput(text); }

void CVornCmdPlainCLI::DisplayStatusOutput(const char* text) {
    fputs(text, stdout);
    fputc('\n', stdout);
    fflush(stdout);
}
