// vyxcli or vyxsnmpd with a short reply time-out for emulated adapters, for
// the tests of an adapter that stops answering:
//   quick_timeout_prog MS cli ARGS...     vyxcli ARGS...
//   quick_timeout_prog MS agent ARGS...   vyxsnmpd ARGS...
// SIGUSR2 ends the waits for replies under way as the time-out would (the
// test sends it once the emulator holds a request it will never answer), so
// the time-out itself can stay long enough for a loaded machine.
// Everything else is the real program.
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "agent.h"
#include "cli/framework/program.h"
#include "fsa/unix/driver_seam.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    faux_SetReplyTimeoutForTest(static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)));
    // Without SA_RESTART, so that a blocking read of a reply is interrupted.
    struct sigaction giveUp = {};
    giveUp.sa_handler = [](int) { faux_GiveUpReplyWaitsForTest(); };
    sigemptyset(&giveUp.sa_mask);
    sigaction(SIGUSR2, &giveUp, nullptr);
    // The program sees its own name and arguments.
    char** args = argv + 2;
    const int count = argc - 2;
    if (std::strcmp(argv[2], "cli") == 0) return VcProgramMain(count, args);
    if (std::strcmp(argv[2], "agent") == 0) return AgentMain(count, args);
    return 2;
}
