// CVornCmdCLI: the command interpreter. It holds the root command tables,
// the stack of entered command groups with their prompts, the output log and
// the current context mask, and runs typed lines (SendLine) and command
// files. Every text goes through its output operations, which copy it to the
// log and hand it to the virtual outputs that the terminal side implements.
#ifndef CLI_FRAMEWORK_CLI_OBJECT_H
#define CLI_FRAMEWORK_CLI_OBJECT_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/cmd_table.h"
#include "framework/common_info.h"
#include "framework/vc_string.h"

// What the context mask is computed from: the open adapter's general
// information, or the host's when none is open.
struct VC_CONTEXT_FACTS {
    int adapterOpen = 0;
    unsigned osType = 11;        // first OS-type word
    unsigned osType2 = 0;        // second OS-type word (used when non-zero)
    unsigned featureWord = 0;    // bit 0 snapshots, bit 1 cluster partner switches
    unsigned batteryWord = 0;
    unsigned oemFlavour = 0;     // 3 TOLVAR, 4 QUENMARK, other generic
    unsigned hostOsType = 11;    // the host's own OS type
};

class CVornCmdCLI {
public:
    static const int kMaxDepth = 16;        // entered groups
    static const int kMaxLineLength = 1023; // characters of one input line
    static const int kMaxFileLineLength = 511;
    static const int kMaxFileLines = 4098;
    static const int kMaxFileNesting = 16;  // command files run from command files
    static const int kOutputLimit = 1024;
    static const int kAsyncLimit = 1055;
    static const int kHelpTextSize = 400;

    CVornCmdCLI();
    virtual ~CVornCmdCLI();
    CVornCmdCLI(const CVornCmdCLI&) = delete;
    CVornCmdCLI& operator=(const CVornCmdCLI&) = delete;

    virtual void DisplayOutput(const char* text) = 0;
    virtual void DisplayAsyncOutput(const char* text) = 0;
    virtual void DisplayStatusOutput(const char* text) = 0;
    virtual void DisplayCleanLine(const char*) {}

    // Tables and groups.
    void AddTablePointer(const CVornCmdCommandTable* table);
    unsigned GetRootCount() const { return static_cast<unsigned>(m_roots.size()); }
    const CVornCmdCommandTable* GetRoot(unsigned i) const { return m_roots[i]; }
    void PushCommandTable(const CVornCmdCommandTable* table, CVCString path);
    void PopCommandTable();
    const CVornCmdCommandTable* GetTopCommandTable() const;
    CVCString GetTopCommand() const;
    int GetDepth() const { return m_depth; }
    const CVCString& GetCurrentPath() const { return m_currentPath; }
    void SetPrompt(const CVCString& prompt, const CVCString& groupFormat);
    void GetPrompt(CVCString& out) const;

    // Context.
    unsigned GetCurrentContext() const { return m_context; }
    void SetCurrentContext();
    void SetCurrentContext(const VC_CONTEXT_FACTS& facts);
    // Supplies the facts SetCurrentContext() works from. This default knows
    // only the host: a Unix OS type, no adapter open, the generic flavour.
    virtual void FetchContextFacts(VC_CONTEXT_FACTS& facts);

    // Output.
    void DisplayOutputF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void DisplayAsyncOutputF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void DisplayStatusOutputF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void InternalDisplayCleanLine(const char* line);
    void DisplayNoCommandError();
    void DisplayCommandError(const char* text);
    void DisplayParsingError(const char* message, const char* line, int column);
    void DisplayI64(uint64_t value);
    void DisplayHelpTranslate(int indent, int width, const char* head, unsigned msgId);
    void DisplayHelp(int indent, int width, const char* head, const char* text);
    void DebugOutputF(unsigned, const char*, ...) {}

    // Output log. The log is opened without following a symbolic link and
    // only as a regular file (a FIFO at the name is refused, never waited
    // on). Every write and flush is looked at: after the first failure
    // nothing more is written, so the log is a whole head of the output.
    FSA_NODISCARD int StartLoggingOutput(const char* path, int append);
    // 1 when a log was open and is closed now, whole or not; 0 when none
    // was open.
    int StopLoggingOutput();
    int IsLogging() const { return m_log != nullptr; }
    // After StopLoggingOutput: 0 when the closed log holds all it was
    // given, else the errno of its first failed write, flush or close.
    int LastLogFailure() const { return m_closedLogFailure; }
    // Tells the open log's first write failure, once (a command error
    // naming the log and the cause); nothing when there is none or it was
    // told before.
    void TellLogFailure();
    // Closes the log at the program's end: its first write failure, or
    // else the failure of its last flush or of the close, is told once.
    void EndLogTellingFailure();

    // Lines.
    int SendLine(const char* line);
    // 0 ran to its end, 1 could not be opened or read (a directory, a read
    // error), 2 stopped at the line limit,
    // 3 not run: command files nested too deeply.
    FSA_NODISCARD int ExecFromFile(const char* name);

    // State the handlers share.
    CVCCommonCommandInfo* GetCommonInfo() { return m_common; }
    int GetMoreFlag() const { return m_more; }
    void SetMoreFlag(int on) { m_more = on; }
    int GetHistorySize() const { return m_historySize; }
    void SetHistorySize(int size) { m_historySize = size; }
    unsigned GetClusteredCount() const { return m_clusteredCount; }
    const uint32_t* GetClusteredSerials() const { return m_clusteredSerials; }
    void SetClustered(const uint32_t* serials, unsigned count);
    const VC_CONTEXT_FACTS& GetContextFacts() const { return m_facts; }

private:
    void Emit(const char* text);
    void WriteLog(const char* text);

    unsigned m_context = 0xFFFFFFFFu;
    std::vector<const CVornCmdCommandTable*> m_roots;
    CVCString m_groupPaths[kMaxDepth];
    const CVornCmdCommandTable* m_groupTables[kMaxDepth] = {};
    int m_depth = 0;
    CVCString m_prompt = "CLI > ";
    CVCString m_groupFormat = "_%s> ";
    CVCString m_currentPath;
    FILE* m_log = nullptr;
    std::string m_logName;
    int m_logFailure = 0;        // errno of the open log's first failure
    bool m_logFailureTold = false;
    int m_closedLogFailure = 0;  // the same of the log closed last
    int m_more = 0;
    int m_historySize = 200;
    CVCCommonCommandInfo* m_common;
    unsigned m_clusteredCount = 0;
    uint32_t m_clusteredSerials[16] = {};
    VC_CONTEXT_FACTS m_facts;
    int m_fileNesting = 0;
    bool m_fileAbort = false;  // a nesting error unwinds every open command file
};

// A command-line object that writes every output to standard output: plain
// mode until a terminal layer routes the outputs elsewhere.
class CVornCmdPlainCLI : public CVornCmdCLI {
public:
    void DisplayOutput(const char* text) override;
    void DisplayAsyncOutput(const char* text) override;
    void DisplayStatusOutput(const char* text) override;
};

#endif
