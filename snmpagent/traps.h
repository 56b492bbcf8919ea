// Traps of the subagent: adapter events and task progress mapped to
// enterprise-specific traps 1 to 42. A trap is mapped under the MIB mutex
// and sent after it is released; its bindings are copies, so a rebuild in
// between takes nothing from it.
#ifndef SNMPAGENT_TRAPS_H
#define SNMPAGENT_TRAPS_H

#include <cstdint>
#include <vector>

#include "fsa_open.h"
#include "fsa_tasks.h"
#include "mib.h"

struct PreparedTrap {
    std::vector<mib::ValueRecord> varbinds;
    int specific = 0;
    mib::Oid enterprise = mib::baseOID;  // vyxEnterpriseID
};

constexpr int kAgentUpTrap = 24;
// The event kinds registered for every adapter: the mapped kinds, the
// configuration change (a drive joined the bus, a container was made) and
// the disk-set change (drives taken into or out of a set, or owned by the
// other partner), which give no trap but change what the drive rows show.
constexpr unsigned kAgentEventMask = 0x1E7DED | 0x400000;

// Sends a prepared trap through the SMUX connection; 1 when sent.
FSA_NODISCARD int os_sendTrap(const PreparedTrap& trap);
// The agent-up trap, at the end of a successful start-up.
FSA_NODISCARD int sendAgentupTrap();

// The general callback (always 1) and the task-progress callback (user data:
// the adapter handle).
int aps_eventHandler(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details, uint32_t userData);
void aps_taskEventHandler(FSA_STATUS code, const FSA_TASK_INFO* info, void* userData);

// Registers the general and the task-progress callback with an open
// adapter: 1, or the failing registration's status after a message behind
// caller's name.
FSA_NODISCARD FSA_STATUS aps_registerCallbacks(void* handle, const char* caller);

// What mapping an event needs from its adapter, read without the MIB
// mutex: the container maximums, and the record of a container past the
// accessible ones that the event adds or changes.
struct EventFacts {
    uint32_t maxAccessible = 0;
    uint32_t highest = 0;
    bool haveInfo = false;
    std::vector<uint32_t> info;
};
EventFacts ReadEventFacts(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details);

// Maps one event or task report (caller holds the MIB mutex); 1 when a trap
// was prepared. The first form reads the event's facts itself.
FSA_NODISCARD int processTraps(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details, PreparedTrap* trap);
FSA_NODISCARD int processTraps(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details, const EventFacts& facts,
                 PreparedTrap* trap);
FSA_NODISCARD int processTaskTraps(FSA_STATUS code, const FSA_TASK_INFO* info, void* handle, PreparedTrap* trap);

// Task reports wait here for the main loop: the library calls the task
// callback while it holds its own locks, so the callback never waits for
// the MIB mutex. Maps and sends what is waiting; the number of traps sent.
FSA_NODISCARD int aps_processPendingTaskReports();
// From now on the callbacks map nothing (the adapters are being closed).
void aps_stopEventMapping();
void aps_resumeEventMappingForTest();

#endif
