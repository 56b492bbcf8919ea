// The command tree: four root tables, each a tree of static command and
// switch tables, one file per command area under framework/tree/.
#ifndef CLI_FRAMEWORK_COMMAND_TREE_H
#define CLI_FRAMEWORK_COMMAND_TREE_H

#include "framework/cmd_table.h"

class CVornCmdCLI;

// Roots, in the order the program adds them.
extern const CVornCmdCommandTable CommandTableForNonAdpt;  // always
extern const CVornCmdCommandTable CommandTableForDki;      // with the option "lqd"
extern const CVornCmdCommandTable CommandTableForStd;      // always
extern const CVornCmdCommandTable CommandTableForTest;     // with the option "ttbl"

// Group tables of the standard root's top words.
extern const CVornCmdCommandTable CommandTableForContainer;
extern const CVornCmdCommandTable CommandTableForController;
extern const CVornCmdCommandTable CommandTableForDiagnostic;
extern const CVornCmdCommandTable CommandTableForDisk;
extern const CVornCmdCommandTable CommandTableForEnclosure;
extern const CVornCmdCommandTable CommandTableForMail;
extern const CVornCmdCommandTable CommandTableForLogfile;
extern const CVornCmdCommandTable CommandTableForTask;
extern const CVornCmdCommandTable CommandTableForDisk_set;

// Adds the root tables to the command-line object in their order: the
// commands that need no adapter, the engineering table when asked for, the
// standard tree, the test tables when asked for.
void VcAddRootTables(CVornCmdCLI* cli, int withEngineering, int withTest);

#endif
