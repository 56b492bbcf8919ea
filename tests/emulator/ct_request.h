// Container-command requests handed straight to an in-process emulator, as
// the library's driver seam would send them: the FIB, the client's open and
// one exchange.
#pragma once

#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace emutest {

inline std::vector<std::uint8_t> Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

inline std::uint32_t Get(const _FIB& fib, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, fib.data + offset, 4);
    return v;
}

inline void Put(_FIB& fib, std::size_t offset, std::uint32_t v) { std::memcpy(fib.data + offset, &v, 4); }

// A new client of the adapter with its read-write open done.
inline int OpenClient(vyxemu::Emulator& emu, int adapter) {
    const int id = emu.NewClient(adapter);
    std::uint32_t flags = 2;
    EXPECT_EQ(emu.Handle(id, VYX_WIRE_OPEN, Raw(&flags, 4)).result, 0);
    return id;
}

// A block of a command, as the host sends it, with `size` bytes of data
// (all zero).
inline _FIB Fib(std::uint16_t command, std::uint16_t size = 4) {
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    fib.Header.XferState = FIB_XFER_SENT;
    fib.Header.Command = command;
    fib.Header.StructType = FIB_STRUCT_TFIB;
    fib.Header.Size = size;
    fib.Header.SenderSize = FIB_SENDER_SIZE;
    return fib;
}

// A container-configuration command with its words, reply room and payload.
inline _FIB CtRequest(std::uint32_t command, std::uint32_t w0 = 0, std::uint32_t w1 = 0, std::uint32_t w2 = 0,
                      std::uint32_t destLength = 0, const void* payload = nullptr, std::size_t payloadLength = 0) {
    _FIB fib = Fib(FIB_ContainerCommand, VYX_CT_BLOCK_SIZE);
    Put(fib, VYX_CT_VM_COMMAND, VYX_VM_CONTAINER_CONFIG);
    Put(fib, VYX_CT_COMMAND, command);
    Put(fib, VYX_CT_WORD0, w0);
    Put(fib, VYX_CT_WORD1, w1);
    Put(fib, VYX_CT_WORD2, w2);
    Put(fib, VYX_CT_DEST_LENGTH, destLength);
    if (payload != nullptr) std::memcpy(fib.data + VYX_CT_PAYLOAD, payload, payloadLength);
    return fib;
}

// One exchange; the reply FIB (zeroed when none came back).
inline _FIB SendFib(vyxemu::Emulator& emu, int client, const _FIB& fib) {
    const vyxemu::WireReply r = emu.Handle(client, FSACTL_SENDFIB, Raw(&fib, sizeof fib));
    EXPECT_EQ(r.result, 0) << "errno " << r.errnoValue;
    _FIB out;
    std::memset(&out, 0, sizeof out);
    if (r.bytes.size() == sizeof out) std::memcpy(&out, r.bytes.data(), sizeof out);
    return out;
}

// One cluster command of a client: the code in data word 0, the rest of
// fib as the caller set it; the reply is left in fib, its status returned.
// The header of a cluster command block, and its code in word 0.
inline void SetClusterHeader(_FIB& fib, std::uint32_t code) {
    fib.Header.XferState = FIB_XFER_SENT;
    fib.Header.Command = FIB_ClusterCommand;
    fib.Header.StructType = FIB_STRUCT_TFIB;
    fib.Header.Size = 480;
    fib.Header.SenderSize = FIB_SENDER_SIZE;
    SetFibDataWord(fib, 0, code);
}

inline std::uint32_t ClusterCommand(vyxemu::Emulator& emu, int client, std::uint32_t code, _FIB& fib) {
    SetClusterHeader(fib, code);
    const vyxemu::WireReply r = emu.Handle(client, FSACTL_SENDFIB, Raw(&fib, sizeof fib));
    EXPECT_EQ(0, r.result);
    if (r.bytes.size() == sizeof fib) std::memcpy(&fib, r.bytes.data(), sizeof fib);
    return FibDataWord(fib, 0);
}

// Every block queued on a client's event channel, in order, without waiting.
inline std::vector<_FIB> QueuedEvents(vyxemu::Emulator& emu, int client, std::uint32_t channel) {
    std::vector<_FIB> out;
    for (;;) {
        VYX_WIRE_GET_NEXT_ADAPTER_FIB record{channel, 0, 0};
        const vyxemu::WireReply r = emu.Handle(client, FSACTL_GET_NEXT_ADAPTER_FIB, Raw(&record, sizeof record));
        if (r.result != 0) break;
        _FIB fib;
        std::memcpy(&fib, r.bytes.data() + sizeof record, sizeof fib);
        out.push_back(fib);
    }
    return out;
}

// Fetches the rest of a continued answer (`first` answered
// VYX_CT_CONTINUATION_DATA) the way the library does: each piece, which
// echoes the continuation command, then the stop. The stop's status goes
// to *finalStatus when given.
inline std::vector<std::uint8_t> FetchContinued(vyxemu::Emulator& emu, int client, const _FIB& first,
                                                std::uint32_t* finalStatus = nullptr) {
    const std::uint32_t total = Get(first, VYX_CT_WORD1);
    const std::uint32_t cookie = Get(first, VYX_CT_COOKIE);
    std::vector<std::uint8_t> data;
    for (std::uint32_t n = 0; n * VYX_CT_PAYLOAD_SIZE < total; ++n) {
        _FIB c = CtRequest(VYX_CT_CONTINUE_DATA);
        Put(c, VYX_CT_COOKIE, cookie);
        Put(c, VYX_CT_PIECE, n);
        const _FIB r = SendFib(emu, client, c);
        EXPECT_EQ(Get(r, VYX_CT_VM_COMMAND), 0u);
        EXPECT_EQ(Get(r, VYX_CT_COMMAND), VYX_CT_CONTINUE_DATA);
        const std::size_t piece = std::min<std::size_t>(VYX_CT_PAYLOAD_SIZE, total - data.size());
        data.insert(data.end(), r.data + VYX_CT_PAYLOAD, r.data + VYX_CT_PAYLOAD + piece);
    }
    _FIB stop = CtRequest(VYX_CT_STOP_DATA);
    Put(stop, VYX_CT_COOKIE, cookie);
    const _FIB r = SendFib(emu, client, stop);
    if (finalStatus != nullptr) *finalStatus = Get(r, VYX_CT_WORD0);
    return data;
}

}  // namespace emutest
