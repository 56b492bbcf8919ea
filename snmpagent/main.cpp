// vyxsnmpd: the SNMP subagent of the Vyx RAID adapters.
#include "agent.h"

int main(int argc, char** argv) { return AgentMain(argc, argv); }
