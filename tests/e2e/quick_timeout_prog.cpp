// vyxcli or vyxsnmpd with a short reply time-out for emulated adapters, for
// the tests of an adapter that stops answering, and with the library's
// fixed pauses shortened for tests that make many containers:
//   quick_timeout_prog MS cli ARGS...     vyxcli ARGS...
//   quick_timeout_prog MS agent ARGS...   vyxsnmpd ARGS...
//   quick_timeout_prog MS mirror_settle SETTLE cli ARGS...
//   quick_timeout_prog MS pauses PERCENT cli ARGS...
// (Built as quick_cli_prog too, without the agent, which starts faster.)
// MS is the reply time-out in milliseconds (0: the program's own); SETTLE
// the pause after a mirror is made from a volume; PERCENT how much of each
// of the library's fixed pauses is taken (a pause between two requests the
// emulator answers at once only makes a run longer). The options may be
// given together, in any order.
// SIGUSR2 ends the waits for replies under way as the time-out would (the
// test sends it once the emulator holds a request it will never answer), so
// the time-out itself can stay long enough for a loaded machine.
// Everything else is the real program.
#include <csignal>
#include <cstdlib>
#include <cstring>

#ifndef QUICK_TIMEOUT_CLI_ONLY
#include "agent.h"
#endif
#include "cli/framework/program.h"
#include "fsa/container/create_records.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/driver_seam.h"

namespace {

unsigned Number(const char* text) { return static_cast<unsigned>(std::strtoul(text, nullptr, 10)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    faux_SetReplyTimeoutForTest(Number(argv[1]));
    // Without SA_RESTART, so that a blocking read of a reply is interrupted.
    struct sigaction giveUp = {};
    giveUp.sa_handler = [](int) { faux_GiveUpReplyWaitsForTest(); };
    sigemptyset(&giveUp.sa_mask);
    sigaction(SIGUSR2, &giveUp, nullptr);
    int first = 2;
    for (;;) {
        const bool settle = std::strcmp(argv[first], "mirror_settle") == 0;
        if (!settle && std::strcmp(argv[first], "pauses") != 0) break;
        if (argc < first + 3) return 2;
        if (settle) CT_SetMirrorSettleForTest(Number(argv[first + 1]));
        else faos_SetSleepPercentForTest(Number(argv[first + 1]));
        first += 2;
    }
    // The program sees its own name and arguments.
    char** args = argv + first;
    const int count = argc - first;
    if (std::strcmp(args[0], "cli") == 0) return VcProgramMain(count, args);
#ifndef QUICK_TIMEOUT_CLI_ONLY
    if (std::strcmp(args[0], "agent") == 0) return AgentMain(count, args);
#endif
    return 2;
}
