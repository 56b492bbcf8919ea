// Container-command requests handed straight to an in-process emulator, as
// the library's driver seam would send them: the FIB, the client's open and
// one exchange.
#pragma once

#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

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

// A container-configuration command with its words, reply room and payload.
inline _FIB CtRequest(std::uint32_t command, std::uint32_t w0 = 0, std::uint32_t w1 = 0, std::uint32_t w2 = 0,
                      std::uint32_t destLength = 0, const void* payload = nullptr, std::size_t payloadLength = 0) {
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    fib.Header.XferState = FIB_XFER_SENT;
    fib.Header.Command = FIB_ContainerCommand;
    fib.Header.StructType = FIB_STRUCT_TFIB;
    fib.Header.Size = VYX_CT_BLOCK_SIZE;
    fib.Header.SenderSize = FIB_SENDER_SIZE;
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

}  // namespace emutest
