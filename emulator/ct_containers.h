// The container commands of the adapter's partitions and containers (rows
// of the CT table in ct_dispatch.cpp, all served by CtContainerRequest); the
// cluster commands and AIF requests the container queries need (FIB 550 and
// 700); and the "container" control commands.
#ifndef VYXEMU_CT_CONTAINERS_H
#define VYXEMU_CT_CONTAINERS_H

#include "fib_handlers.h"

#include <cstdint>
#include <string>

namespace vyxemu {

class Emulator;

struct CtRequest;
struct CtReply;
class ContainerModel;
void CtContainerRequest(const CtRequest& request, CtReply& reply);
// The container model the adapter keeps (built anew only after a change),
// of the containers it may use: what every container query answers from.
const ContainerModel& KeptContainerModel(const CtRequest& request);
void HandleClusterFib(FibRequest& request, _FIB& fib);     // 550
void HandleAifRequestFib(FibRequest& request, _FIB& fib);  // 700

// "container ADAPTER forget N": the adapter no longer describes container
// N, whose partitions stay on the disks (a phantom).
// "container ADAPTER restore N": configures it again.
// "container ADAPTER list": the configured container numbers.
// "container ADAPTER delete N": container N is deleted as another client's
// destroy deletes it (its event, a new age, the state saved).
std::string ContainerControl(Emulator& emulator, const std::string& line);

}  // namespace vyxemu

#endif
