#include "commands/adapter_cmds.h"

#include <string>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "framework/vcos.h"

namespace {

const int kNameMax = 255;  // characters of an adapter or domain name used
const FSA_STATUS kPartnerNotOpened = 418;
const FSA_STATUS kLibraryTooOld = 81;

void SetTopPrompt(CVornCmdCLI* cli) { cli->SetPrompt("CLI > ", "_%s> "); }

// The open through the interface the command line was built for: a library
// of build 256 or older is refused.
FSA_NODISCARD FSA_STATUS FsaOpenAdapter2(const char* name, const char* domain, FSA_ACCESS access, unsigned connection,
                           CVornCmdCLI* cli, unsigned* handle, unsigned* partner) {
    VC_ADAPTER_FACTS library;
    VcLibrary().generalInfo(0, &library);
    *handle = 0;
    *partner = 0;
    if (library.apiBuild <= 256) return kLibraryTooOld;
    return VcLibrary().open(name, domain, access, connection, cli, handle, partner);
}

}  // namespace

int DoOpen(CVornCmdCLI* cli, CParamValueArray& params) {
    CVCCommonCommandInfo* info = cli->GetCommonInfo();
    std::string name = static_cast<CParamString&>(params.P(0)).GetString();
    if (name.size() > static_cast<size_t>(kNameMax)) name.resize(kNameMax);
    const VcSwitch domainValue(params, "/domain"), netware(params, "/netware");
    std::string domain = domainValue.Text();
    if (domain.size() > static_cast<size_t>(kNameMax)) domain.resize(kNameMax);
    const bool readOnly = VcSwitch(params, "/readonly").On(), snapshot = VcSwitch(params, "/snapshot").On();

    if (info->allowOpenCloseExit == 0) {
        cli->DisplayNoCommandError();
        return 0;
    }

    // Whatever happens next, the adapter that was open is closed first; its
    // handle is forgotten whatever the close answers.
    (void)CloseOpenAdapter(cli);
    SetTopPrompt(cli);

    if (readOnly && snapshot) {
        cli->SetCurrentContext();
        cli->DisplayCommandError("Conflicting switch settings.");
        return 0;
    }

    FSA_ACCESS access = readOnly ? FSA_ACC_READ_ONLY : snapshot ? FSA_ACC_SNAPSHOT : FSA_ACC_READ_WRITE;
    unsigned connection = !netware.Given() ? 1 : netware.On() ? 2 : 3;

    if (clusterForAll) VcLibrary().setClusterForAll();

    unsigned handle = 0, partner = 0;
    FSA_STATUS status = FsaOpenAdapter2(name.c_str(), domainValue.Given() ? domain.c_str() : nullptr, access,
                                        connection, cli, &handle, &partner);
    if (status != 1 && status != kPartnerNotOpened) {
        cli->SetCurrentContext();
        return FsaCheckStatus(status, cli);
    }

    // The adapter is open either way; a progress callback not registered only
    // leaves progress lines unshown.
    (void)OpenedFromCLIUser(cli, handle, info->allowOpenCloseExit);
    const VC_ADAPTER_FACTS& g = info->generalInfo;
    if (g.maintenanceMode) cli->DisplayOutputF("************* Adapter In Maintenance Mode *************\n");
    if (g.dirtyFileSystems) cli->DisplayOutputF("*** Full Verify File System Required For Dirty File Systems ***\n");

    if (status == 1 && partner == 0 && (g.clusterMode == 1 || (g.clusterMode == 2 && g.clusterPartner != 0)))
        status = kPartnerNotOpened;

    std::string prompt = name;
    for (char& c : prompt) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    prompt += "> ";
    cli->SetPrompt(prompt.c_str(), "_%s> ");

    if (partner != 0) {
        cli->DisplayOutputF("************* Adapter In Cluster Configuration *************\n");
    } else if (status == kPartnerNotOpened) {
        cli->DisplayOutputF("************* Couldn't Open Partner Adapter *************\n");
        status = 1;
    }
    cli->SetCurrentContext();
    return FsaCheckStatus(status, cli);
}

int DoClose(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    if (cli->GetCommonInfo()->allowOpenCloseExit == 0) {
        cli->DisplayNoCommandError();
        return 0;
    }
    FSA_STATUS status = CloseOpenAdapter(cli);
    cli->SetCurrentContext();
    SetTopPrompt(cli);
    return FsaCheckStatus(status, cli);
}

int DoExit(CVornCmdCLI* cli, CParamValueArray&) {
    if (cli->GetCommonInfo()->allowOpenCloseExit == 0) {
        cli->DisplayNoCommandError();
        return 0;
    }
    // The program ends here; a close the adapter refused changes nothing left.
    (void)CloseOpenAdapter(cli);
    // A log that lost output, or whose close failed, says so before the
    // program ends.
    cli->EndLogTellingFailure();
    // The program ends here: an unload that failed leaves nothing to undo.
    VcStatusDropped(VcLibrary().unload());
    vcos_exit(0);
}
