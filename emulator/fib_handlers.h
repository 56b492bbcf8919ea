// What the emulated adapter answers to each FIB command: a table from
// command to handler. A handler reads the request from the block and writes
// its reply into the same block. New FIB families add a row to the table in
// fib_handlers.cpp (and their handler in a file of their own).
#ifndef VYXEMU_FIB_HANDLERS_H
#define VYXEMU_FIB_HANDLERS_H

#include "adapter_model.h"
#include "vyx_wire.h"

#include <cstdint>
#include <vector>

namespace vyxemu {

class Emulator;

struct FibRequest {
    Emulator& emulator;
    AdapterModel& adapter;
    int client;
    // Set (0 or more) by a handler: the driver request fails with it;
    // kNoReply (protocol.h): the request is never answered.
    int errnoValue = -1;
    // The host buffer the driver mapped for this block (4096 bytes), or null.
    std::vector<std::uint8_t>* hostBuffer = nullptr;
};

using FibHandler = void (*)(FibRequest& request, _FIB& fib);

struct FibHandlerEntry {
    std::uint16_t command;
    FibHandler handler;
};

// The handler of a command, or null when the adapter does not know it.
FibHandler FindFibHandler(std::uint16_t command);

// Clears the data area and sets word 0 to status, Size 4: the reply to a
// command the adapter does not know or a block it refuses.
void ReplyFibStatus(_FIB& fib, std::uint32_t status);

// Individual handlers (exposed for tests).
void HandleCheckRevision(FibRequest& request, _FIB& fib);     // 701
void HandleRequestAdapterInfo(FibRequest& request, _FIB& fib);  // 703
void HandleIsAdapterPaused(FibRequest& request, _FIB& fib);   // 704
void HandleTakeABreak(FibRequest& request, _FIB& fib);        // 124

}  // namespace vyxemu

#endif
