/*
 * Handlers that start and stop copying all console output to a log file, flip the press-any-key
 * paging pause, set the command-history length and reset the terminal window. Each takes the
 * console object and the parsed parameters and returns 1 on success, or 0 after printing an error.
 * Every setting they change is held by the console object, not here.
 */
#include "commands/option_cmds.h"

#include <cstdio>
#include <cstring>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "framework/vcos.h"

int DoLogfileStart(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamString& name = params.P(0);
    const int append = VcSwitch(params, "/append").On() ? 1 : 0;
    // The /append switch is passed as 1 or 0, and only a return of exactly 1 counts as opened.
    if (cli->StartLoggingOutput(name.GetString(), append) == 1) {
        cli->DisplayOutputF("File %s receiving all output.\n", VcTypedTextForDisplay(name.GetString()).c_str());
        return 1;
    }
    cli->DisplayCommandError("Could not open log file.");
    return 0;
}

int DoLogfileEnd(CVornCmdCLI* cli, CParamValueArray&) {
    if (cli->StopLoggingOutput() == 1) {
        // LastLogFailure is read only after a close that returned 1, and its value is printed
        // through strerror, so it is an errno-style code.
        const int failure = cli->LastLogFailure();
        if (failure != 0) {
            // Closed, but not all the output reached it: never "closed" as
            // if it were whole.
            char text[200];
            snprintf(text, sizeof text, "Log file closed, but it is incomplete: %d=%s.", failure,
                     strerror(failure));
            cli->DisplayCommandError(text);
            return 0;
        }
        cli->DisplayOutputF("Log file closed.");
        return 1;
    }
    cli->DisplayCommandError("Could not close log file.");
    return 0;
}

int DoToggleMore(CVornCmdCLI* cli, CParamValueArray&) {
    // The flag is read back after it is set, so the message reports the value the console now
    // holds.
    cli->SetMoreFlag(cli->GetMoreFlag() ? 0 : 1);
    if (cli->GetMoreFlag())
        cli->DisplayOutputF("     <Press any key to continue> has been turned on.\n");
    else
        cli->DisplayOutputF("     <Press any key to continue> has been turned off.\n");
    return 1;
}

int DoHistorySize(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamInt& size = params.P(0);
    long long value = size;
    cli->SetHistorySize(static_cast<int>(value));
    cli->DisplayOutputF("\t\tHistory size has been set to %ld\n", static_cast<long>(cli->GetHistorySize()));
    return 1;
}

int DoResetWindow(CVornCmdCLI* cli, CParamValueArray&) {
    vcos_resetWindow(cli);
    return 1;
}
