/*
 * Runs the task commands of the open adapter: it lists the long-running tasks of one controller or
 * of every clustered controller, and it stops, resumes or suspends them. Both paths read a
 * controller's list through ListOf, which caps it at kMaxListed entries and empties it when the
 * request failed. DoTaskList finds all controller handles first. It then builds the whole listing
 * inside VcReadWhole, fetching each task's details and formatting rows with the VcFormat
 * functions, and shows the text only after the read ends. TaskControl sends the operation either
 * to every listed task (/all) or to the one task ID given as the first parameter.
 */
#include "commands/task_cmds.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"

namespace {

// The library reports at most 28 tasks of one controller; the list buffer
// has room for 32 (1152 bytes).
const unsigned kListRoom = 32;
const unsigned kMaxListed = 28;
// Tasks with this function code are never shown as rows; a controller whose only task has it is
// shown as having no tasks.
const unsigned kFunctionHidden = 19;
// A task asked about that the adapter no longer holds.
const FSA_STATUS kStsNoSuchTask = 100, kStsTaskGone = 111;
// Suspend with /all compares each task's detailed state with this and skips tasks already
// suspended.
const unsigned kStateSuspended = 1;

// Passed unchanged as the operation argument of the library's taskControl.
enum Operation : unsigned { kSuspend = 0, kResume = 1, kStop = 2 };




// The selected controller's list; 1 (5: not every task fitted) or the
// status of the failed request, whose list is empty.
FSA_NODISCARD FSA_STATUS ListOf(unsigned handle, std::vector<VC_TASK>& tasks) {
    // The vector is filled to the full room before the call so the library can write up to
    // kListRoom records; it is cut to the reported count afterwards.
    tasks.assign(kListRoom, VC_TASK());
    unsigned count = 0;
    const FSA_STATUS status = VcLibrary().taskList(handle, nullptr, nullptr, tasks.data(), kListRoom, &count);
    // With any other status the count is not trusted and the list comes back empty, while the
    // status still tells a failure from a controller without tasks.
    if (status != 1 && status != 5) count = 0;
    // For example, a reported count of 30 keeps only the first 28 records.
    if (count > kMaxListed) count = kMaxListed;
    tasks.resize(count);
    return status;
}

// Both 1 and 5 give a usable list; 5 only means that some tasks did not fit.
bool Listed(FSA_STATUS status) { return status == 1 || status == 5; }

// Stop, resume and suspend.
FSA_NODISCARD int TaskControl(CVornCmdCLI* cli, CParamValueArray& params, Operation operation) {
    if (!CheckAdapterOpen(cli)) return 0;
    const VC_LIBRARY& lib = VcLibrary();
    // The operation goes through the open adapter's handle, while the list and the details are
    // read from the selected controller's handle.
    const unsigned open = cli->GetCommonInfo()->adapterHandle;
    const unsigned selected = CheckAdapterPartner(cli, VcSwitch(params, "/cluster_partner").Value<CParamInt>());
    // A zero handle from the partner check ends the command with 0.
    if (selected == 0) return 0;
    std::vector<VC_TASK> tasks;
    FSA_STATUS status = ListOf(selected, tasks);
    // A list that could not be read is reported, not taken for a
    // controller without tasks.
    if (!Listed(status)) return FsaCheckStatus(status, cli);
    // Reset so that /all over an empty list checks status 1, not the listing's 5.
    status = 1;
    if (VcSwitch(params, "/all").On()) {
        for (const VC_TASK& t : tasks) {
            if (operation == kSuspend) {
                VC_TASK details;
                status = lib.taskDetails(selected, t.id, &details);
                if (status != 1) return FsaCheckStatus(status, cli);
                if (details.state == kStateSuspended) continue;
            }
            // Each control overwrites the status, so only the last task's result reaches
            // FsaCheckStatus; a failed control does not stop the loop.
            status = lib.taskControl(open, t.serial, t.id, operation);
        }
        return FsaCheckStatus(status, cli);
    }
    CParamInt& id = static_cast<CParamInt&>(params.P(0));
    if (!id.Specified()) {
        cli->DisplayCommandError("Bad parameter, expecting to find task ID.");
        return 0;
    }
    // The serial of the first listed task is sent whatever ID was given; with no listed task the
    // serial is 0.
    const uint32_t serial = tasks.empty() ? 0 : tasks.front().serial;
    status = lib.taskControl(open, serial, static_cast<uint32_t>(static_cast<long long>(id)), operation);
    return FsaCheckStatus(status, cli);
}

}  // namespace

// Each word is padded to seven characters for the Function column; codes not in the switch, for
// example 6 or 19, give an empty string.
const char* VcTaskFunctionWord(unsigned function) {
    switch (function) {
    case 0: return "Zero   ";
    case 1: return "Verify ";
    case 2: return "Exer   ";
    case 3: return "Clear  ";
    case 4: return "Copy   ";
    case 5: return "Create ";
    case 7: return "Scrub  ";
    case 8: return "Rebuild";
    case 9: return "Scrub  ";
    case 12: return "Verify ";
    case 14: return "Reconfg";
    case 15: return "NTFSfmt";
    case 16: return "FATfmt ";
    case 17: return "Rebuild";
    case 18: return "SS updt";
    case 20: return "Unknown";
    default: return "";
    }
}

const char* VcTaskStateWord(unsigned state) {
    switch (state) {
    case 0: return "RUN";
    case 1: return "SUS";
    case 2: return "DNE";
    case 3: return "BAD";
    case 5: return "UNK";
    default: return "???";
    }
}

std::string VcFormatTaskHeading(int controller) {
    std::string out = controller < 0 ? std::string("\nController Tasks\n")
                                     : VcFormat("\nClustered Partner Controller %d Tasks\n", controller);
    out += "\nTaskId Function  Done%  Container State Specific1 Specific2\n";
    out += "------ -------- ------- --------- ----- --------- ---------\n";
    return out;
}

std::string VcFormatNoTasks(int controller) {
    return controller < 0 ? std::string("\nNo tasks currently running on controller\n")
                          : VcFormat("\nNo tasks currently running on clustered partner controller %d.\n", controller);
}

// Progress is in tenths of a percent: 537 prints as " 53.7% ". A container of 0xFFFFFFFF prints as
// blanks, so the State column stays aligned.
std::string VcFormatTaskRow(const VC_TASK& t) {
    std::string row = VcFormat("  %3u   ", static_cast<unsigned>(t.id));
    row += VcTaskFunctionWord(t.function);
    row += VcFormat(" %5.1f%% ", static_cast<double>(t.progress) / 10.0);
    if (t.container == 0xFFFFFFFFu) row += "           ";
    else row += VcFormat("    %2u     ", static_cast<unsigned>(t.container));
    row += VcFormat(" %s  ", VcTaskStateWord(t.state));
    row += VcFormat(" %08X ", t.specific1);
    row += VcFormat(" %08X ", t.specific2);
    row += "\n";
    return row;
}

int DoTaskList(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const VC_LIBRARY& lib = VcLibrary();
    const unsigned open = cli->GetCommonInfo()->adapterHandle;
    CParamInt& given = static_cast<CParamInt&>(params.P(0));
    const bool one = given.Specified();
    // wanted is only compared when an ID was given; 0 is a placeholder otherwise.
    const uint32_t wanted = one ? static_cast<uint32_t>(static_cast<long long>(given)) : 0;
    // A clustered count of 0 or 1 means a single controller.
    const unsigned controllers = cli->GetClusteredCount() > 1 ? cli->GetClusteredCount() : 1;

    struct Pass {
        unsigned handle;
        int number;
    };
    std::vector<Pass> passes;
    CParamInt* partner = VcSwitch(params, "/cluster_partner").Value<CParamInt>();
    if (partner != nullptr) {
        const unsigned handle = CheckAdapterPartner(cli, partner);
        if (handle == 0) return 0;
        // With /cluster_partner only that controller is listed, labelled with the number given.
        passes.push_back({handle, static_cast<int>(static_cast<long long>(*partner))});
    } else {
        for (unsigned i = 0; i < controllers; ++i) {
            unsigned handle = 0;
            // A partner that cannot be reached ends the command with its error,
            // not with a list of handle 0.
            const FSA_STATUS found = lib.handleFromIndex(open, i, &handle);
            if (found != FSA_STS_SUCCESS) return FsaCheckStatus(found, cli);
            passes.push_back({handle, static_cast<int>(i)});
        }
    }
    // Every controller's list is read whole, then shown: a task that left
    // between the list and its details is a change of the adapter, and the
    // lists are read again.
    std::string text;
    FSA_STATUS failure = FSA_STS_SUCCESS;
    // The lambda can run more than once, so the text and the failure are reset at its start;
    // setting *changed asks VcReadWhole for another read.
    const FSA_STATUS whole = VcReadWhole(open, [&](bool* changed) {
        text.clear();
        failure = FSA_STS_SUCCESS;
        for (const Pass& pass : passes) {
            // A list that could not be read ends the command with its error,
            // as a failed container listing does: it is not a controller
            // without tasks.
            std::vector<VC_TASK> tasks;
            const FSA_STATUS listStatus = ListOf(pass.handle, tasks);
            if (!Listed(listStatus)) return failure = listStatus;
            // Label -1 drops the controller number from the heading when there is one controller,
            // even if a partner switch selected it.
            const int label = controllers == 1 ? -1 : pass.number;
            text += VcFormatTaskHeading(label);
            if (tasks.empty()) {
                text += VcFormatNoTasks(label);
                continue;
            }
            for (const VC_TASK& t : tasks) {
                VC_TASK details;
                const FSA_STATUS status = lib.taskDetails(pass.handle, t.id, &details);
                if (status != 1) {
                    *changed = status == kStsNoSuchTask || status == kStsTaskGone;
                    return failure = status;
                }
                // A row needs the matching ID (when one was given) and a visible function.
                if ((!one || wanted == details.id) && details.function != kFunctionHidden)
                    text += VcFormatTaskRow(details);
                else if (details.function == kFunctionHidden && tasks.size() == 1)
                    text += VcFormatNoTasks(label);
            }
        }
        return failure;
    });
    // A read that never settled shows only the error, without partial text.
    if (whole == FSA_STS_CONFIGURATION_CHANGED) return FsaCheckStatus(whole, cli);
    VcShowText(cli, text);
    // Text gathered before a failure is still shown, and then the failure's status becomes the
    // result.
    if (failure != FSA_STS_SUCCESS) return FsaCheckStatus(failure, cli);
    return FsaCheckStatus(whole, cli);
}

int DoTaskStop(CVornCmdCLI* cli, CParamValueArray& params) { return TaskControl(cli, params, kStop); }
int DoTaskResume(CVornCmdCLI* cli, CParamValueArray& params) { return TaskControl(cli, params, kResume); }
int DoTaskSuspend(CVornCmdCLI* cli, CParamValueArray& params) { return TaskControl(cli, params, kSuspend); }
