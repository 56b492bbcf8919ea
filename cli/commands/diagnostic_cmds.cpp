/*
 * Diagnostic command handlers that check a controller is open, pick a handle, make one library
 * call and turn its status into the handler's 0 or 1 through FsaCheckStatus. The handle is either
 * the open controller or, with /cluster_partner, the partner that CheckAdapterPartner resolves.
 * Text dumps stream back piece by piece through DiagDumpOutputCallback, which masks control
 * characters in adapter text. Soft-error disk rows arrive through DiagSoftErrorCallback. The
 * soft-error and moderation commands share helpers that map each command to a numeric operation
 * code.
 */
#include "commands/diagnostic_cmds.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/controller_cmds.h"
#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_api.h"

namespace {

// These are selection bits for FSA_DIAG_TEXT_DUMP: /old sets kSelectLast and /current sets
// kSelectCurrent, while the full text dump sends every bit set.
const unsigned kSelectLast = 4;
const unsigned kSelectCurrent = 8;
const unsigned kSelectEverything = 0xFFFFFFFFu;
// This is sent through FsaSetPanicOnTakeABreak in place of the 0 or 1 that panic on break sends.
const int kBreakNow = 3;

// This is the handle of the controller the CLI has open; callers run CheckAdapterOpen before using
// it.
unsigned OpenHandle(CVornCmdCLI* cli) { return cli->GetCommonInfo()->adapterHandle; }

// The controller the command addresses: the clustered controller that
// /cluster_partner chooses (0 after CheckAdapterPartner's message).
unsigned Selected(CVornCmdCLI* cli, CParamValueArray& params) {
    // The open check comes first, so with no controller open the partner switch is never resolved
    // and 0 is returned after CheckAdapterOpen's message.
    if (!CheckAdapterOpen(cli)) return 0;
    return CheckAdapterPartner(cli, VcSwitch(params, "/cluster_partner").Value<CParamInt>());
}

// The soft-error (PER) state of the controller as the show command prints it.
const char* PerStateText(int state) {
    // State 2 reads SET, 0 reads DISABLED and any other value reads CLEARED; each text is padded
    // to the same width and ends the line.
    return state == 2 ? "  SET     \n" : state == 0 ? "  DISABLED\n" : "  CLEARED \n";
}

// The state is 2 to set, 1 to clear and 0 to disable, and it always goes to the open controller,
// never a cluster partner.
FSA_NODISCARD int SoftErrorState(CVornCmdCLI* cli, unsigned state) {
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaSetSoftErrorState(VcHandle(OpenHandle(cli)), static_cast<int>(state)), cli);
}

FSA_NODISCARD int Moderation(CVornCmdCLI* cli, CParamValueArray& params, unsigned op) {
    int value = 0;
    // Only the set operations 1 and 2 read the first parameter; the show operations 3 and 4 send 0
    // and read back what the library writes into value.
    if (op <= 2) value = static_cast<int>(static_cast<long long>(static_cast<CParamInt&>(params.P(0))));
    if (!CheckAdapterOpen(cli)) return 0;
    const FSA_STATUS status = FsaModeration(VcHandle(OpenHandle(cli)), op, &value);
    // The current value is printed only on success; a failing status is still reported by
    // FsaCheckStatus below.
    if (status == FSA_STS_SUCCESS && op == 3) cli->DisplayOutputF("The moderation timer is currently set to %d.\n", value);
    if (status == FSA_STS_SUCCESS && op == 4) cli->DisplayOutputF("The moderation count is currently set to %d.\n", value);
    return FsaCheckStatus(status, cli);
}

}  // namespace

// The dumps carry the adapter's own texts (history entries): control
// characters other than the line breaks of the layout are shown as '?'.
void DiagDumpOutputCallback(const char* text, void* cli) {
    // If either pointer is null, nothing is printed.
    if (text == nullptr || cli == nullptr) return;
    std::string shown;
    // The text is split at each '\n' and each line is filtered apart, with the break added back.
    // For example, "ab\ncd" gives "ab", '\n', "cd", and a trailing '\n' is kept because p then
    // steps onto the terminator and the loop ends.
    for (const char* p = text; *p != '\0'; ++p) {
        const char* next = std::strchr(p, '\n');
        const size_t n = next != nullptr ? static_cast<size_t>(next - p) : std::strlen(p);
        shown += VcAdapterTextForDisplay(p, n);
        if (next == nullptr) break;
        shown += '\n';
        p = next;
    }
    // The assembled text is passed as a "%s" argument, so a '%' in adapter text is never read as a
    // format.
    static_cast<CVornCmdCLI*>(cli)->DisplayOutputF("%s", shown.c_str());
}

std::string VcFormatNvramInfo(uint32_t state, uint32_t battery, uint32_t totalBytes) {
    static const char* const kStates[] = {"Disabled", "Enabled", "Error", "Not Checked (Battery low or dead)",
                                          "Unknown"};
    static const char* const kBatteries[] = {"None or Dead", "Reconditioning", "Low power", "Normal"};
    char size[16];
    SpaceSize2Text(totalBytes, size, 1);
    std::string out = "\nNVRAM Information\n=================\n";
    out += "General State: ";
    out += state <= 4 ? kStates[state] : "?????";
    out += "\nBattery State: ";
    out += battery <= 3 ? kBatteries[battery] : "?????";
    out += "\n   Total size: ";
    out += size;
    out += "\n";
    return out;
}

int DoDiagnosticShowHistory(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const VcSwitch oldSwitch(params, "/old"), currentSwitch(params, "/current");
    // Given tells whether a switch was typed at all, and On whether it was typed as true. Both are
    // needed to tell an absent switch from one set false.
    const bool oldGiven = oldSwitch.Given(), currentGiven = currentSwitch.Given();
    const unsigned handle = CheckAdapterPartner(cli, VcSwitch(params, "/cluster_partner").Value<CParamInt>());
    if (handle == 0) return 0;
    unsigned selection = 0;
    if (oldSwitch.On()) selection |= kSelectLast;
    // With neither switch typed, the default is /current (8). Typing only "/old" as false
    // suppresses the default, leaves selection at 0 and reaches "Nothing to do!".
    if (!oldGiven && !currentGiven) {
        cli->DisplayOutputF("No switches specified, defaulting to \"/current\".\n\n");
        selection |= kSelectCurrent;
    }
    if (currentSwitch.On()) selection |= kSelectCurrent;
    // Nothing selected is not an error: the command returns 1 without calling the library.
    if (selection == 0) {
        cli->DisplayOutputF("Switches \"/old\" and \"/current\" both specified as FA_FALSE.\n");
        cli->DisplayOutputF("Nothing to do!");
        return 1;
    }
    // Selection is passed by address; the output arrives through DiagDumpOutputCallback with cli
    // as its context.
    if (!FsaCheckStatus(FsaDiagnostic(VcHandle(handle), FSA_DIAG_TEXT_DUMP, &selection, DiagDumpOutputCallback, cli), cli))
        return 0;
    cli->DisplayOutputF("\n========================\n");
    cli->DisplayOutputF("History Output Complete.\n");
    return 1;
}

int DoDiagnosticDumpText(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    std::vector<unsigned> handles;
    CParamInt* partner = VcSwitch(params, "/cluster_partner").Value<CParamInt>();
    // With /cluster_partner, only that controller is dumped. Otherwise, one handle is gathered for
    // each clustered controller, or one handle when there is no cluster.
    if (partner != nullptr) {
        const unsigned handle = CheckAdapterPartner(cli, partner);
        if (handle == 0) return 0;
        handles.push_back(handle);
    } else {
        const unsigned count = cli->GetClusteredCount() > 1 ? cli->GetClusteredCount() : 1;
        for (unsigned i = 0; i < count; ++i) {
            void* h = nullptr;
            const FSA_STATUS found = FsaGetHandleFromIndex(VcHandle(OpenHandle(cli)), i, &h);
            // A failing index stops the command before anything is dumped.
            if (found != FSA_STS_SUCCESS) return FsaCheckStatus(found, cli);
            // The library hands back a void* handle, kept in the unsigned form that the other
            // handlers carry.
            handles.push_back(static_cast<unsigned>(reinterpret_cast<uintptr_t>(h)));
        }
    }
    for (unsigned handle : handles) {
        // For each controller, the details screen is printed before its full dump.
        if (!DisplayDetails(cli)) return 0;
        cli->DisplayOutputF("\n");
        unsigned selection = kSelectEverything;
        if (!FsaCheckStatus(FsaDiagnostic(VcHandle(handle), FSA_DIAG_TEXT_DUMP, &selection, DiagDumpOutputCallback, cli), cli))
            return 0;
    }
    cli->DisplayOutputF("\n==============\n");
    cli->DisplayOutputF("Dump Complete.\n");
    return 1;
}

int DoDiagnosticDumpStructures(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamInt defaultPartner;
    // Without /cluster_partner, a partner value of 0 is passed, so CheckAdapterPartner always
    // receives a non-null parameter.
    defaultPartner = 0;
    CParamInt* partner = VcSwitch(params, "/cluster_partner").Value<CParamInt>();
    const unsigned handle = CheckAdapterPartner(cli, partner != nullptr ? partner : &defaultPartner);
    if (handle == 0) return 0;
    CParamString& file = params.P(0);
    const char* name = file.GetString();
    // The file name rides in the data argument of the config dump, with no callback; const_cast
    // only matches the library's non-const parameter.
    if (!FsaCheckStatus(FsaDiagnostic(VcHandle(handle), FSA_DIAG_CONFIG_DUMP, const_cast<char*>(name), nullptr, nullptr), cli))
        return 0;
    cli->DisplayOutputF("Important internal container structure were dumped to file \"%s\"",
                        VcTypedTextForDisplay(name).c_str());
    return 1;
}

int DoDiagnosticLoad_containers(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    return FsaCheckStatus(FsaDiagnostic(VcHandle(handle), FSA_DIAG_LOAD_CONTAINERS, nullptr, nullptr, nullptr), cli);
}

int DoDiagnosticShowBoot_parameter(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    const char* name = static_cast<CParamString&>(params.P(0)).GetString();
    unsigned value = 0;
    // FsaAdapterParameters is called with operation 1 to read here, 0 to write in the set command
    // and 4 to clear all.
    if (!FsaCheckStatus(FsaAdapterParameters(VcHandle(handle), 1, name, &value), cli)) return 0;
    // The value prints as hex and as signed decimal, so 0xFFFFFFFF shows "(-1 decimal)".
    cli->DisplayOutputF("Parameter %s has value 0x%08X (%d decimal)", VcTypedTextForDisplay(name).c_str(), value,
                        static_cast<int>(value));
    return 1;
}

int DoDiagnosticSetBoot_parameter(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    const char* name = static_cast<CParamString&>(params.P(0)).GetString();
    // The integer parameter is narrowed to unsigned, so -1 is sent as 0xFFFFFFFF. The message
    // prints value as it stands after the call.
    unsigned value = static_cast<unsigned>(static_cast<long long>(static_cast<CParamInt&>(params.P(1))));
    if (!FsaCheckStatus(FsaAdapterParameters(VcHandle(handle), 0, name, &value), cli)) return 0;
    cli->DisplayOutputF("Parameter %s has been set to 0x%08X (%d decimal)", VcTypedTextForDisplay(name).c_str(), value,
                        static_cast<int>(value));
    return 1;
}

int DoDiagnosticClearBoot_parameters(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    if (!FsaCheckStatus(FsaAdapterParameters(VcHandle(handle), 4, nullptr, nullptr), cli)) return 0;
    cli->DisplayOutputF("All boot time parameters cleared to default values.\n");
    return 1;
}

int DoDiagnosticShowFs_nvram_cache(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    FSA_NVRAM_INFO info{};
    // The info block is zero-initialised; only State, Battery and TotalSize reach the formatted
    // screen.
    if (!FsaCheckStatus(FsaNvram(VcHandle(handle), FSA_NVRAM_STATUS, &info), cli)) return 0;
    cli->DisplayOutputF("%s", VcFormatNvramInfo(info.State, info.Battery, info.TotalSize).c_str());
    return 1;
}

// Clears the file-system NVRAM cache: the orphaned raw buffers are released.
int DoDiagnosticClearFs_nvram_cache(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    // Releasing the raw buffers takes no info block.
    return FsaCheckStatus(FsaNvram(VcHandle(handle), FSA_NVRAM_RELEASE_RAW_BUFFERS, nullptr), cli);
}

// Starts the battery's reconditioning; nothing else is printed.
int DoControllerBattery_recondition(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    FSA_NVRAM_INFO info{};
    return FsaCheckStatus(FsaNvram(VcHandle(handle), FSA_NVRAM_RECONDITION_BATTERY, &info), cli);
}

int DoDiagnosticBattery_replace(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    FSA_NVRAM_INFO info{};
    // NewBattery is set to 0 explicitly before FSA_NVRAM_NEW_BATTERY is sent.
    info.NewBattery = 0;
    return FsaCheckStatus(FsaNvram(VcHandle(handle), FSA_NVRAM_NEW_BATTERY, &info), cli);
}

int DoDiagnosticSoftErrorSet(CVornCmdCLI* cli, CParamValueArray&) { return SoftErrorState(cli, 2); }
int DoDiagnosticSoftErrorClear(CVornCmdCLI* cli, CParamValueArray&) { return SoftErrorState(cli, 1); }
int DoDiagnosticSoftErrorDisable(CVornCmdCLI* cli, CParamValueArray&) { return SoftErrorState(cli, 0); }

void DiagSoftErrorCallback(int bus, int target, int lun, int flag, int supported, void* cli) {
    auto* c = static_cast<CVornCmdCLI*>(cli);
    // A row reads bus:target:lun, so bus 0, target 5 and lun 0 print "0:05:0". Then comes SET for
    // flag 1, otherwise CLEARED, and then Yes or No.
    c->DisplayOutputF("%1d:%02d:%1d", bus, target, lun);
    c->DisplayOutputF("%s", flag == 1 ? "  SET         " : "  CLEARED     ");
    c->DisplayOutputF("%s", supported ? "Yes\n" : "No\n");
}

int DoDiagnosticSoftErrorShow(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    void* handle = VcHandle(OpenHandle(cli));
    int state = 0;
    // status is reused: when /disks lists the disks, that call's status replaces this one, so the
    // final check reports the last call made.
    FSA_STATUS status = FsaShowSoftError(handle, &state);
    if (status == FSA_STS_SUCCESS) {
        cli->DisplayOutputF("\nController Information\n");
        cli->DisplayOutputF("----------------------\n");
        cli->DisplayOutputF("PER State: %s", PerStateText(state));
        // Given at all, whatever its value, the disks are listed.
        if (VcSwitch(params, "/disks").Given()) {
            FSA_GENERAL_INFO g;
            FsaGetGeneralInformation(handle, &g);
            // OEM flavour 3 gets the "B:ID:L" heading, and every other flavour gets "C:ID:L".
            cli->DisplayOutputF("%s", g.OemFlavour == 3 ? "\nB:ID:L  PER State  PER Supported\n"
                                                        : "\nC:ID:L  PER State  PER Supported\n");
            cli->DisplayOutputF("------  ---------  -------------\n");
            status = FsaShowSoftErrorDisks(handle, DiagSoftErrorCallback, cli);
        }
    }
    return FsaCheckStatus(status, cli);
}

int DoDiagnosticPanicOnBreak(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    const int on = static_cast<int>(static_cast<CParamBool&>(params.P(0)));
    // Any non-zero boolean is sent as 1.
    return FsaCheckStatus(FsaSetPanicOnTakeABreak(VcHandle(handle), on ? 1 : 0), cli);
}

int DoDiagnosticBreak(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The break always targets the open controller, never a cluster partner.
    return FsaCheckStatus(FsaSetPanicOnTakeABreak(VcHandle(OpenHandle(cli)), kBreakNow), cli);
}

int DoDiagnosticFibTimeout(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned handle = Selected(cli, params);
    if (handle == 0) return 0;
    const int on = static_cast<int>(static_cast<CParamBool&>(params.P(0)));
    // The integer form of the boolean is passed as converted, with no mapping to 0 or 1.
    return FsaCheckStatus(FsaSetFibTimeoutEnable(VcHandle(handle), on), cli);
}

// The moderation operations are 1 to set the timer, 2 to set the count, 3 to show the timer and 4
// to show the count.
int DoConfigModerationSetDefTimer(CVornCmdCLI* cli, CParamValueArray& params) { return Moderation(cli, params, 1); }
int DoConfigModerationSetDefCount(CVornCmdCLI* cli, CParamValueArray& params) { return Moderation(cli, params, 2); }
int DoConfigModerationShowDefTimer(CVornCmdCLI* cli, CParamValueArray& params) { return Moderation(cli, params, 3); }
int DoConfigModerationShowDefCount(CVornCmdCLI* cli, CParamValueArray& params) { return Moderation(cli, params, 4); }

int DoContainerRestoreRaid5(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamContainer& c = params.P(0);
    // The container fix-up runs before the open check, and either failing returns 0. Because of
    // short-circuiting, a failed fix-up skips the open check's message.
    if (!FixUpExistingContainer(cli, c) || !CheckAdapterOpen(cli)) return 0;
    // The container is named to the library by its number, UID and serial number together.
    const tag_FSA_CONTAINER container{c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
    return FsaCheckStatus(FsaContainer(VcHandle(OpenHandle(cli)), &container, FSA_CO_ENABLE_RAID5, nullptr), cli);
}
