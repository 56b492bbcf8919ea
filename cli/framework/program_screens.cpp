// The fixed screens of vyxcli: usage, edition banner and the message after
// a container was created.
#include <string>

#include "framework/program.h"
#include "framework/vcos.h"
#include "fsa_adapter.h"
#include "fsa_messages.h"

// Returns buf itself so the result can go straight into a printf argument, as PrintText does.
char* vcux_GetString(char* buf, unsigned* len, unsigned id) {
    // A text the catalogue cannot give (missing, or longer than buf) is the
    // empty text, not what buf held.
    if (FsaGetStringA(buf, len, id) != FSA_MSG_OK && buf != nullptr) buf[0] = '\0';
    return buf;
}

namespace {

// Asks the library's general info for adapter 0; the help and the banner both choose their text
// ids by the flavour returned.
unsigned LibraryFlavour() {
    VC_ADAPTER_FACTS facts;
    VcLibrary().generalInfo(0, &facts);
    return facts.oemFlavour;
}

// Text id printed with "%s\n" (empty when the catalogue cannot give it).
void PrintText(CVornCmdCLI* cli, unsigned id) {
    // Zeroed and sized afresh for every text, so one text's leftovers never show in the next.
    char buf[256] = {};
    unsigned len = sizeof buf;
    cli->DisplayOutputF("%s\n", vcux_GetString(buf, &len, id));
}

}  // namespace

void vcux_displayHelp(CVornCmdCLI* cli) {
    cli->DisplayOutputF("\n\n");
    // TOLVAR libraries get text 1200 at the top, every other flavour 1201.
    PrintText(cli, LibraryFlavour() == FSA_OEM_TOLVAR ? 1200 : 1201);
    cli->DisplayOutputF("\n");
    PrintText(cli, 1202);
    cli->DisplayOutputF("\n");
    PrintText(cli, 1203);
    PrintText(cli, 1204);
    PrintText(cli, 1205);
    PrintText(cli, 1206);
    cli->DisplayOutputF("\n");
    PrintText(cli, 1207);
    cli->DisplayOutputF("\n");
    PrintText(cli, 1208);
    cli->DisplayOutputF("\n");
    PrintText(cli, 1209);
    // Ids 1210 to 1230 inclusive: 21 lines.
    for (unsigned id = 1210; id <= 1230; ++id) PrintText(cli, id);
    cli->DisplayOutputF("\n\n");
}

void vcux_displayBanner(CVornCmdCLI* cli) {
    // One dash more than the screen width, for example 81 dashes on an 80-column screen.
    std::string dashes(static_cast<size_t>(vcos_getScreenWidth() + 1), '-');
    unsigned flavour = LibraryFlavour();
    // TOLVAR gives 1231, QUENMARK 1232, any other flavour 1233.
    unsigned editionId = flavour == FSA_OEM_TOLVAR ? 1231 : flavour == FSA_OEM_QUENMARK ? 1232 : 1233;
    char edition[255] = {};
    unsigned editionLen = sizeof edition;
    // Fetched directly instead of through vcux_GetString, so a missing text prints no line at all
    // rather than an empty one.
    bool haveEdition = FsaGetStringA(edition, &editionLen, editionId) == FSA_MSG_OK;
    char copyright[256] = {};
    unsigned copyrightLen = sizeof copyright;
    bool haveCopyright = FsaGetStringA(copyright, &copyrightLen, 1234) == FSA_MSG_OK;

    cli->DisplayOutputF("%s\n", dashes.c_str());
    if (haveEdition) cli->DisplayOutputF("%s\n", edition);
    if (haveCopyright) cli->DisplayOutputF("%s\n", copyright);
    cli->DisplayOutputF("%s\n", dashes.c_str());
    cli->DisplayOutputF("\n");
}

void vcos_displayCreateSuccess(CVornCmdCLI* cli, const VC_CONTAINER_ID* container) {
    VC_CONTAINER_FACTS facts;
    FSA_STATUS status = VcLibrary().containerInfo(cli->GetCommonInfo()->adapterHandle, container, &facts);
    // Terminated whatever the status, so the emptiness test and the %s below never run past the
    // array.
    facts.hostDevice[sizeof facts.hostDevice - 1] = '\0';
    // The host device is named only when the number is below 24, the query returned 1 and the name
    // is non-empty; neither message ends with a newline.
    if (container->number < 24 && status == 1 && facts.hostDevice[0] != '\0')
        cli->DisplayOutputF("Container %d created at %s", static_cast<int>(container->number), facts.hostDevice);
    else
        cli->DisplayOutputF("Container %d created", static_cast<int>(container->number));
}
