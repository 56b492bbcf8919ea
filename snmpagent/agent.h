// vyxsnmpd's shell: command line, logs, daemon, SMUX peer connection with
// reconnection, the request loop and the shutdown.
#ifndef SNMPAGENT_AGENT_H
#define SNMPAGENT_AGENT_H

#include <string>

#include "smux/ber.h"
#include "traps.h"

// The peer name: key of the peer entry and name of the pid file.
extern const char* const snmpd_peerNameEntry;  // "vyx_gen"
extern const char* const mibDefsFileName;      // "vyx.defs"

// Where the agent's files are (under VYX_ROOT when set).
std::string AgentPeersFilePath();  // /etc/snmp/vyx.peers
std::string AgentDefsFilePath();   // /etc/snmp/vyx.defs
std::string AgentPidFilePath();    // /etc/vyx_gen.pid

// Wakes the request loop from another thread (work queued for it: task
// reports, given-up opens, a reopened adapter). Costs nothing when a wake is
// already pending.
void AgentWake();

// Starts a detached thread of the agent (a reload, a reopen attempt) with a
// stack of 256 KiB; false when it could not be started.
FSA_NODISCARD bool AgentSpawn(const char* name, void* (*start)(void*), void* argument);

// Runs the agent; the process exit status (255 for -1).
int AgentMain(int argc, char** argv);

// Parses the words after the program name; 0, or -1 after the usage line.
FSA_NODISCARD int arginit(int argc, char** argv);

// Sends a prepared trap over the SMUX connection; 1 when sent.
FSA_NODISCARD int scoSendTrap(const PreparedTrap& trap);

// Commit or rollback from the master: nothing to do.
FSA_NODISCARD int vyx_sync(long code);

#endif
