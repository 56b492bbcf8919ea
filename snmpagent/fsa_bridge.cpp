#include "fsa_bridge.h"

// Adapter enumeration is not in the library yet; until it is, the host is
// seen without adapters.
int AgentCountAdapters() { return 0; }

// The library's trace file is not in the library yet; the API log stays
// silent until it is.
void AgentApiTraceStart(const std::string& fileName) { (void)fileName; }

void AgentApiTracePrintf(const char* text) { (void)text; }
