// Row builders for the command tree's static tables (constant-initialised,
// so every table is complete before main runs).
#ifndef CLI_FRAMEWORK_TREE_TREE_ROWS_H
#define CLI_FRAMEWORK_TREE_TREE_ROWS_H

#include "framework/cmd_table.h"
#include "framework/command_tree.h"

// Builds a row that leads into a child table; format, handler and switches stay null.
constexpr SVornCmdCommandEntry VcGroup(const char* word, unsigned help, unsigned mask,
                                       const CVornCmdCommandTable* table) {
    return SVornCmdCommandEntry{word, nullptr, help, nullptr, mask, table, nullptr, 0};
}

// Builds a leaf row with a handler and no child table. Switches default to none and integers to
// VC_FIELD_U32, so a row that needs another integer kind must pass nullptr for switches first.
constexpr SVornCmdCommandEntry VcCommand(const char* word, const char* format, unsigned help,
                                         VC_COMMAND_HANDLER handler, unsigned mask,
                                         const CVornCmdSwitchTable* switches = nullptr,
                                         VC_INT_FIELD intField = VC_FIELD_U32) {
    return SVornCmdCommandEntry{word, format, help, handler, mask, nullptr, switches, 0, intField};
}


#endif
