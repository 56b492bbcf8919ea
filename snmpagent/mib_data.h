// The data behind the MIB: gathered from the library at start-up, turned
// into MIB rows by rebuildMIB, rebuilt on request at the next get.
#ifndef SNMPAGENT_MIB_DATA_H
#define SNMPAGENT_MIB_DATA_H

#include <cstdint>
#include <string>

// Appends a revision text: "label: major.minor-dash kind(Build #n)" and its
// shorter forms; the text is kept at most 255 characters.
void RevPrintf(std::string* text, const char* label, uint32_t revision, uint32_t build);

// Gathers the agent's data tables from the library; 1 on success.
int initFsaTables();
// Builds the MIB rows from the data tables (caller holds the MIB mutex);
// 1 on success, 0 leaves the MIB empty.
int rebuildMIB();
// Asks for a rebuild at the next get or get-next; reload also re-reads the
// adapters' disks and containers.
void requestDelayedMIBRebuild(int reload);
// Runs a pending rebuild (caller holds the MIB mutex).
void checkRebuildMIB();

// The agent's software version text and adapter count as gathered.
const std::string& AgentVersionText();
int AgentAdapterCount();

#endif
