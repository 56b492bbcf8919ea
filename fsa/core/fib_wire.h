// Wire records the library exchanges with the adapter driver: the 512-byte
// interface block and the ioctl requests with their argument records.
// TEMPORARY: stands in until the shared wire header of the emulator lands;
// it is then replaced by an include of "vyx_wire.h".
#ifndef FSA_CORE_FIB_WIRE_H
#define FSA_CORE_FIB_WIRE_H

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct _FIB_HEADER {
    uint32_t XferState;    // builders 0x21; the sender sets 0x100001
    uint16_t Command;
    uint8_t StructType;    // 1 TFib
    uint8_t Flags;
    uint16_t Size;         // meaningful data bytes
    uint16_t SenderSize;   // 512
    uint8_t Reserved1[8];
    uint32_t Reserved2;    // cleared by the sender
    uint8_t Reserved3[8];
};

struct _FIB {
    _FIB_HEADER Header;
    uint8_t data[480];
};
#pragma pack(pop)

static_assert(sizeof(_FIB_HEADER) == 32, "FIB header is 32 bytes");
static_assert(sizeof(_FIB) == 512, "FIB is 512 bytes");
static_assert(offsetof(_FIB_HEADER, Command) == 4, "Command at 4");
static_assert(offsetof(_FIB_HEADER, StructType) == 6, "StructType at 6");
static_assert(offsetof(_FIB_HEADER, Size) == 8, "Size at 8");
static_assert(offsetof(_FIB_HEADER, SenderSize) == 10, "sender size at 10");
static_assert(offsetof(_FIB_HEADER, Reserved2) == 20, "cleared word at 20");
static_assert(offsetof(_FIB, data) == 32, "data at 32");

// Driver requests.
enum : unsigned long {
    FSACTL_SENDFIB = 0x42008,
    FSACTL_OPEN_GET_ADAPTER_FIB = 0x420D0,
    FSACTL_GET_NEXT_ADAPTER_FIB = 0x420D4,
    FSACTL_CLOSE_GET_ADAPTER_FIB = 0x420D8,
    FSACTL_MINIPORT_REV_CHECK = 0x420EC,
};

// Argument of FSACTL_GET_NEXT_ADAPTER_FIB: channel, wait flag (always 0) and
// the address of the 512-byte buffer that receives the next queued block.
struct FSA_GET_ADAPTER_FIB_IOCTL {
    uint32_t AdapterFibContext;
    uint32_t Wait;
    uint64_t AifFib;
};
static_assert(sizeof(FSA_GET_ADAPTER_FIB_IOCTL) == 16, "get-next record");

#endif
