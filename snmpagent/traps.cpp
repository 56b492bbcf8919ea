#include "traps.h"

#include "agent.h"

int os_sendTrap(const PreparedTrap& trap) { return scoSendTrap(trap); }

int sendAgentupTrap() {
    PreparedTrap trap;
    trap.specific = kAgentUpTrap;
    return os_sendTrap(trap);
}
