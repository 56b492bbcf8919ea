// Container commands (FIB command 500, VM command 2): a table from CT command
// number to handler, and the continuation protocol, done once here for every
// answer longer than one packet.
//
// A handler reads the request's words and payload and fills a CtReply: the CT
// status, words 1 and 2 and the reply payload, of any length. Answers of up
// to 432 bytes go back in the one reply packet; longer ones (or one a handler
// marks continued) are announced with CT_CONTINUATION_DATA and fetched by the
// library with CONTINUE_DATA packets and ended with STOP_DATA. A command
// whose answer is a number in word 0 (vyxct::CtAnswerIsNumber) is never
// continued: its word 0 carries the number, whatever its value.
//
// A new CT command is a handler and one row of the table in ct_dispatch.cpp.
#ifndef VYXEMU_CT_DISPATCH_H
#define VYXEMU_CT_DISPATCH_H

#include "fib_handlers.h"
#include "vyx_wire.h"

#include <cstdint>
#include <vector>

namespace vyxemu {

class Emulator;
class AdapterModel;

struct CtRequest {
    Emulator& emulator;
    AdapterModel& adapter;
    int client;
    std::uint32_t command;
    std::uint32_t word0;
    std::uint32_t word1;
    std::uint32_t word2;
    std::uint32_t destLength;     // what the caller can take (informational)
    const std::uint8_t* payload;  // VYX_CT_PAYLOAD_SIZE bytes of request payload
};

struct CtReply {
    std::uint32_t status = 0;  // word 0: the CT status
    std::uint32_t word1 = 0;
    std::uint32_t word2 = 0;
    std::vector<std::uint8_t> payload;  // over 432 bytes: sent in continuation pieces
    bool continued = false;             // continue even a short (or empty) answer

    // Appends a record to the payload.
    template <typename T>
    void Append(const T& record) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&record);
        payload.insert(payload.end(), b, b + sizeof record);
    }
    void AppendWord(std::uint32_t w) { Append(w); }
};

using CtHandler = void (*)(const CtRequest& request, CtReply& reply);

struct CtHandlerEntry {
    std::uint32_t command;
    const char* name;
    CtHandler handler;
};

// The row of a CT command, or null when the adapter does not know it (it
// then answers VYX_CT_INVALID_ARGUMENT).
const CtHandlerEntry* FindCtHandler(std::uint32_t command);
// Every row of the table (for tests).
const CtHandlerEntry* CtHandlerTable(std::size_t& count);

// FIB command 500: the VM command dispatch, the CT table, the continuation
// packets and the container-command faults of the control interface.
void HandleContainerCommand(FibRequest& request, _FIB& fib);

}  // namespace vyxemu

#endif
