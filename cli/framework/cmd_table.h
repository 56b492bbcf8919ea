// Command and switch tables: the static rows of the command language, the
// context-mask rule that decides which rows exist for the user, and the
// matching, parameter parsing and help output over one table.
#ifndef CLI_FRAMEWORK_CMD_TABLE_H
#define CLI_FRAMEWORK_CMD_TABLE_H

#include "framework/param_values.h"
#include "framework/vc_string.h"
#include "fsa_types.h"

class CVornCmdCLI;
class CVornCmdCommandTable;
class CVornCmdSwitchTable;

// A command handler: 1 success, 0 failure.
typedef int (*VC_COMMAND_HANDLER)(CVornCmdCLI*, CParamValueArray&);

struct SVornCmdCommandEntry {
    const char* word;               // command word
    const char* format;             // null: group row; "": no positional parameters
    unsigned help;                  // catalogue message number
    VC_COMMAND_HANDLER handler;     // null for a group row
    unsigned mask;                  // context mask, 0 = always
    const CVornCmdCommandTable* subTable;    // the group's table
    const CVornCmdSwitchTable* switchTable;  // null: no switches
    unsigned extraContext;          // 0 in every row
    VC_INT_FIELD intField = VC_FIELD_U32;  // the field its integer parameters fill
};

struct SVornCmdSwitchEntry {
    const char* name;  // with its slash, as "/wait"
    const char* type;  // type word of the format language
    unsigned mask;
    unsigned help;
    VC_INT_FIELD field = VC_FIELD_U32;  // the field an integer value fills
};

// Result of ParseCommand.
enum {
    VC_MATCH_NONE = 0,
    VC_MATCH_AMBIGUOUS = 1,
    VC_MATCH_ABBREVIATION = 2,
    VC_MATCH_EXACT = 3,
    VC_MATCH_HELP = 4,
};

int CompareContext(unsigned rowMask, unsigned current);
FSA_NODISCARD int GetFormatType(const CVCString& format, int& pos, VC_VALUE_TYPE& type);

class CVornCmdSwitchTable {
public:
    constexpr CVornCmdSwitchTable(const SVornCmdSwitchEntry* rows, unsigned count) : m_count(count), m_rows(rows) {}
    template <unsigned N>
    constexpr explicit CVornCmdSwitchTable(const SVornCmdSwitchEntry (&rows)[N]) : m_count(N), m_rows(rows) {}

    unsigned Count() const { return m_count; }
    const SVornCmdSwitchEntry& Row(unsigned i) const { return m_rows[i]; }

    FSA_NODISCARD int ParseAllSwitches(CVornCmdCLI* cli, const CVCString& line, int& pos, CVCString& path,
                         CParamValueArray& params) const;
    void AddUnusedSwitches(CParamValueArray& params) const;
    void OutputSummaryHelp(CVornCmdCLI* cli) const;

private:
    unsigned m_count;
    const SVornCmdSwitchEntry* m_rows;
};

class CVornCmdCommandTable {
public:
    constexpr CVornCmdCommandTable(const SVornCmdCommandEntry* rows, unsigned count) : m_count(count), m_rows(rows) {}
    template <unsigned N>
    constexpr explicit CVornCmdCommandTable(const SVornCmdCommandEntry (&rows)[N]) : m_count(N), m_rows(rows) {}

    unsigned Count() const { return m_count; }
    const SVornCmdCommandEntry& Row(unsigned i) const { return m_rows[i]; }

    FSA_NODISCARD int ParseCommand(CVornCmdCLI* cli, const CVCString& line, int& pos, CVCString& path,
                     const CVornCmdCommandTable** outTable, int* outRow) const;
    FSA_NODISCARD int ParseCommandParameters(CVornCmdCLI* cli, const CVCString& line, int& pos, CVCString& path,
                               CParamValueArray& params, int row) const;
    FSA_NODISCARD int ExecuteCommand(CVornCmdCLI* cli, int row, CParamValueArray& params) const;
    void OutputHelp(CVornCmdCLI* cli, const CVCString& path, int indent, int full) const;
    void OutputSummaryHelp(CVornCmdCLI* cli, const CVCString& path, int row) const;

private:
    unsigned m_count;
    const SVornCmdCommandEntry* m_rows;
};

#endif
