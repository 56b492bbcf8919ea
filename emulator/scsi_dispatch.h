// SCSI requests (FIB 500, VM command 3): a table from operation code to
// handler. A handler reads and rewrites the request's payload and returns
// the device status (0 success).
#ifndef VYXEMU_SCSI_DISPATCH_H
#define VYXEMU_SCSI_DISPATCH_H

#include "fib_handlers.h"
#include "vyx_wire.h"

#include <cstdint>

namespace vyxemu {

struct ScsiRequest {
    FibRequest& fib;
    std::uint32_t deviceId;
    std::uint8_t* payload;      // the request's payload, answered in place
    std::size_t payloadLength;  // Size - 20, at most 456
    std::uint32_t operation;    // data word 4
};

using ScsiHandler = std::uint32_t (*)(ScsiRequest& request);

struct ScsiHandlerEntry {
    std::uint32_t operation;
    const char* name;
    ScsiHandler handler;
};

const ScsiHandlerEntry* FindScsiHandler(std::uint32_t operation);

// Device status of a request the adapter does not know.
constexpr std::uint32_t kScsiUnknownOperation = 0xFFFFFFF0u;

void HandleScsiRequest(FibRequest& request, _FIB& fib);

// Operation 9: word 1 the bus count, word 2 the devices per bus, a byte per
// bus from 12 (its SCSI id) and a kind byte per bus from 22.
std::uint32_t ScsiChannelInfo(ScsiRequest& request);
// Operation 22: resets the bus in word 0; status 2 for a bus the adapter
// does not have.
std::uint32_t ScsiResetBus(ScsiRequest& request);

}  // namespace vyxemu

#endif
