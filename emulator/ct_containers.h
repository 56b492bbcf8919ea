// The container commands the emulated adapter answers (FIB 500, VM 2), with
// the continuation protocol for answers longer than one packet; the cluster
// commands and AIF requests the container queries need (FIB 550 and 700);
// and the "container" control commands.
#ifndef VYXEMU_CT_CONTAINERS_H
#define VYXEMU_CT_CONTAINERS_H

#include "fib_handlers.h"

#include <cstdint>
#include <string>

namespace vyxemu {

class Emulator;

void HandleContainerFib(FibRequest& request, _FIB& fib);   // 500
void HandleClusterFib(FibRequest& request, _FIB& fib);     // 550
void HandleAifRequestFib(FibRequest& request, _FIB& fib);  // 700

// Answer pieces a client still has to fetch are kept up to this many per
// adapter; older unfinished answers are dropped.
constexpr std::size_t kMaxPendingAnswers = 64;

// "container ADAPTER forget N": the adapter no longer describes container
// N, whose partitions stay on the disks (a phantom).
// "container ADAPTER restore N": configures it again.
// "container ADAPTER status CT VALUE [count N]": the next answers to CT
// command CT carry the CT status VALUE.
// "container ADAPTER list": the configured container numbers.
std::string ContainerControl(Emulator& emulator, const std::string& line);

}  // namespace vyxemu

#endif
