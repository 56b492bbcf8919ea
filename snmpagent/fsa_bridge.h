// The subagent's few calls into the storage library that are not yet served
// by it, gathered in one place so each can be switched to the library call
// when that lands.
#ifndef SNMPAGENT_FSA_BRIDGE_H
#define SNMPAGENT_FSA_BRIDGE_H

#include <string>

// Number of adapters on the host, found once at start-up.
int AgentCountAdapters();

// The library trace as the API log: name it, empty it, level 5, ADAPTER group.
void AgentApiTraceStart(const std::string& fileName);
// One text into the library trace (SNMP module, level 1).
void AgentApiTracePrintf(const char* text);

#endif
