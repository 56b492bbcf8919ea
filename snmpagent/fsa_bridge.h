// The subagent's calls into the storage library for enumeration and the
// library trace, gathered in one place.
#ifndef SNMPAGENT_FSA_BRIDGE_H
#define SNMPAGENT_FSA_BRIDGE_H

#include <string>

#include "fsa_types.h"

// Counts the adapters of this host (found once, at start-up). A host
// without adapters gives status 1 and a count of 0.
FSA_NODISCARD FSA_STATUS AgentCountAdapters(int* count);

// The library trace as the API log: name it, level 5, empty it, ADAPTER group.
void AgentApiTraceStart(const std::string& fileName);
// One text into the library trace (SNMP module, level 1).
void AgentApiTracePrintf(const char* text);

#endif
