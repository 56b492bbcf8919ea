// Traps of the subagent: a prepared trap is mapped under the MIB mutex and
// sent after it is released.
#ifndef SNMPAGENT_TRAPS_H
#define SNMPAGENT_TRAPS_H

#include <vector>

#include "mib.h"

struct PreparedTrap {
    std::vector<mib::ValueRecord> varbinds;
    int specific = 0;
    mib::Oid enterprise = mib::baseOID;  // vyxEnterpriseID
};

constexpr int kAgentUpTrap = 24;

// Sends a prepared trap through the SMUX connection; 1 when sent.
int os_sendTrap(const PreparedTrap& trap);
// The agent-up trap, at the end of a successful start-up.
int sendAgentupTrap();

#endif
