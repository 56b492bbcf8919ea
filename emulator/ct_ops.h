// Container commands that change existing containers: destroy, move,
// unmirror, split, clear and zero, scrub and check, promote, add level,
// user flags, snapshot removal and information, offline, the restart of a
// reconfiguration, enabling a RAID-5, the container verify and the
// unconfigured snapshot space. Each acts on the adapter's configuration,
// raises the events the adapter raises and has the state saved.
#ifndef VYXEMU_CT_OPS_H
#define VYXEMU_CT_OPS_H

#include "ct_dispatch.h"

#include <cstdint>

namespace vyxemu {

void CtContainerOperation(const CtRequest& request, CtReply& reply);

struct JobConfig;
struct ScsiRequest;
// SCSI request 85 (240 bytes, answered in place): sub-command 5 reads the
// soft-error state, 6 sets it, 7 lists the disks (count 0 asks the total;
// else up to 28 entries from the first key: bus, target, LUN, flags (bit 0
// set state, bit 1 supported), key). Status at offset 12.
std::uint32_t ScsiSoftErrors(ScsiRequest& request);
// The end of a reconfiguration job: the container takes its new kind,
// chunk and members; one that did not finish stays pending for a restart.
void ApplyReconfiguration(AdapterModel& adapter, const JobConfig& job, bool succeeded);

}  // namespace vyxemu

#endif
