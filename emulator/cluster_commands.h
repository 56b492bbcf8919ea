// The cluster commands (FIB 550) of clustered adapters: disk sets created,
// changed, moved between the partners and deleted, with the partners'
// arbitration (a change must carry the set's change count + 1) and the
// disk-set event (code 20) both partners raise.
#ifndef VYXEMU_CLUSTER_COMMANDS_H
#define VYXEMU_CLUSTER_COMMANDS_H

#include "fib_handlers.h"

namespace vyxemu {

void HandleClusterCommand(FibRequest& request, _FIB& fib);  // 550

// Kinds of the disk-set event (code 20, data word 3).
enum : std::uint32_t {
    DS_EVENT_CREATED = 1, DS_EVENT_DELETED = 2, DS_EVENT_DRIVE_ADDED = 3, DS_EVENT_DRIVE_REMOVED = 4,
    DS_EVENT_TAKEN = 5, DS_EVENT_RELEASED = 6, DS_EVENT_FORCED = 7, DS_EVENT_CHANGED = 8,
    DS_EVENT_ATTACHED = 9, DS_EVENT_DETACHED = 10,
};

}  // namespace vyxemu

#endif
