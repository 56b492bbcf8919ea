// Wire format shared by the library's driver seam and the adapter emulator:
// the 512-byte interface block, the driver's ioctl requests with their
// argument records, and the framed request/reply protocol the seam speaks to
// vyxemu over a Unix-domain socket. Everything here is little-endian and
// fixed-width; nothing here depends on either side's code.
#ifndef VYX_WIRE_H
#define VYX_WIRE_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the wire records are laid out for a little-endian host"
#endif

// ---------------------------------------------------------------------------
// The interface block (FIB)

constexpr std::size_t FIB_SIZE = 512;
constexpr std::size_t FIB_HEADER_SIZE = 32;
constexpr std::size_t FIB_DATA_SIZE = 480;
constexpr std::size_t FIB_DATA_WORDS = FIB_DATA_SIZE / 4;

// Transfer states: what builders write, what the send function writes just
// before the ioctl, and what the enumeration's direct request carries.
constexpr std::uint32_t FIB_XFER_BUILT = 0x21;
constexpr std::uint32_t FIB_XFER_SENT = 0x100001;
constexpr std::uint32_t FIB_XFER_DIRECT = 1;

// StructType values.
constexpr std::uint8_t FIB_STRUCT_TFIB = 1;
constexpr std::uint8_t FIB_STRUCT_TQE = 2;
constexpr std::uint8_t FIB_STRUCT_TCTPERF = 3;

constexpr std::uint16_t FIB_SENDER_SIZE = 512;

// FIB commands the library sends.
enum VyxFibCommand : std::uint16_t {
    FIB_StartProfile = 121,
    FIB_TermProfile = 122,
    FIB_TakeABreakPt = 124,
    FIB_SetInterruptDefTimer = 126,
    FIB_SetInterruptDefCount = 127,
    FIB_GetInterruptDefStatus = 128,
    FIB_NuFileSystem = 300,
    FIB_ContainerCommand = 500,
    FIB_ClusterCommand = 550,
    FIB_AifRequest = 700,
    FIB_CheckRevision = 701,
    FIB_RequestAdapterInfo = 703,
    FIB_IsAdapterPaused = 704,
};

struct _FIB_HEADER {
    std::uint32_t XferState;     // 0
    std::uint16_t Command;       // 4
    std::uint8_t StructType;     // 6
    std::uint8_t Flags;          // 7
    std::uint16_t Size;          // 8: meaningful data bytes
    std::uint16_t SenderSize;    // 10: 512
    std::uint32_t Reserved1[2];  // 12
    std::uint32_t Reserved2;     // 20: cleared by the send function
    std::uint32_t Reserved3[2];  // 24
};

struct _FIB {
    _FIB_HEADER Header;
    std::uint8_t data[FIB_DATA_SIZE];
};

static_assert(sizeof(_FIB_HEADER) == FIB_HEADER_SIZE, "FIB header is 32 bytes");
static_assert(sizeof(_FIB) == FIB_SIZE, "FIB is 512 bytes");
static_assert(offsetof(_FIB_HEADER, XferState) == 0, "XferState at 0");
static_assert(offsetof(_FIB_HEADER, Command) == 4, "Command at 4");
static_assert(offsetof(_FIB_HEADER, StructType) == 6, "StructType at 6");
static_assert(offsetof(_FIB_HEADER, Flags) == 7, "flags at 7");
static_assert(offsetof(_FIB_HEADER, Size) == 8, "Size at 8");
static_assert(offsetof(_FIB_HEADER, SenderSize) == 10, "sender size at 10");
static_assert(offsetof(_FIB_HEADER, Reserved1) == 12, "reserved words at 12");
static_assert(offsetof(_FIB_HEADER, Reserved2) == 20, "reserved word at 20");
static_assert(offsetof(_FIB_HEADER, Reserved3) == 24, "reserved words at 24");
static_assert(offsetof(_FIB, data) == 32, "data at 32");

// Data word n (byte offset 32 + 4n of the block). Out-of-range words read as
// 0 and are not written.
inline std::uint32_t FibDataWord(const _FIB& fib, std::size_t n) {
    std::uint32_t v = 0;
    if (n < FIB_DATA_WORDS) std::memcpy(&v, fib.data + 4 * n, 4);
    return v;
}
inline void SetFibDataWord(_FIB& fib, std::size_t n, std::uint32_t v) {
    if (n < FIB_DATA_WORDS) std::memcpy(fib.data + 4 * n, &v, 4);
}

// Data word 0 of a reply to a FIB command the adapter does not know. Any
// non-zero word 0 is a refusal for the container-style replies; this value
// is what the emulator writes, so tests can tell it apart.
constexpr std::uint32_t VYX_FIB_STATUS_UNKNOWN_COMMAND = 0xFFFFFFF0u;
// Data word 0 of a reply to a block the adapter refuses as malformed.
constexpr std::uint32_t VYX_FIB_STATUS_BAD_BLOCK = 0xFFFFFFF1u;

// ---------------------------------------------------------------------------
// Container-command blocks (FIB command 500)
//
// Byte offsets inside the data area (add 32 for the offset in the block).
// The request carries the VM command, the CT command, three argument words,
// the continuation cookie and piece index, the caller's destination length
// and up to 432 bytes of payload; the reply overwrites it with the FIB status
// (0: taken), the CT command echoed, the CT status in word 0, words 1 and 2,
// the cookie of a continued answer and up to 432 bytes of reply payload.
constexpr std::size_t VYX_CT_VM_COMMAND = 0;
constexpr std::size_t VYX_CT_COMMAND = 4;
constexpr std::size_t VYX_CT_WORD0 = 8;
constexpr std::size_t VYX_CT_WORD1 = 12;
constexpr std::size_t VYX_CT_WORD2 = 16;
constexpr std::size_t VYX_CT_COOKIE = 20;
constexpr std::size_t VYX_CT_PIECE = 24;
constexpr std::size_t VYX_CT_DEST_LENGTH = 28;
constexpr std::size_t VYX_CT_PAYLOAD = 32;
constexpr std::size_t VYX_CT_PAYLOAD_SIZE = 432;
constexpr std::uint16_t VYX_CT_BLOCK_SIZE = 464;
static_assert(VYX_CT_PAYLOAD + VYX_CT_PAYLOAD_SIZE <= FIB_DATA_SIZE, "CT payload fits the block");

constexpr std::uint32_t VYX_VM_NAME_SERVE = 1;
constexpr std::uint32_t VYX_VM_CONTAINER_CONFIG = 2;
constexpr std::uint32_t VYX_VM_SCSI = 3;  // SCSI requests (layout below)

// SCSI requests: data word 0 the family 3, word 1 9, word 2 the SCSI method,
// word 3 the device's internal id, word 4 the operation, the payload from
// data byte 20 (at most 456 bytes; Size = payload + 20). The reply's word 0
// is the device status (0 success) and the answer overwrites the payload.
constexpr std::size_t VYX_SCSI_PAYLOAD = 20;
constexpr std::size_t VYX_SCSI_PAYLOAD_MAX = 456;
constexpr std::uint32_t VYX_SCSI_OP_CHANNEL_INFO = 9;
// The device status of a device walk (operation 1) that has no device after
// the one given: the walk's end. Any other status is a refusal.
constexpr std::uint32_t VYX_SCSI_STATUS_NO_DEVICE = 2;
constexpr std::uint32_t VYX_SCSI_OP_RESET_BUS = 22;
// The cache battery's requests (device id 0): one value each (2 bytes, 4
// for the dates), all values at once on type-18 adapters (24 bytes), and
// the new-battery notice (2-byte payload).
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_TEMPERATURE = 0x8;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_CURRENT = 0x20;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_VOLTAGE = 0x40;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_REMAINING = 0x70;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_FULL_CHARGE = 0x80;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_DESIGN = 0xF0;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_SPECIFICATION = 0x100;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_LAST_RECONDITION = 0x800;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_SERIAL = 0x80000;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_NEXT_RECONDITION = 0xA0000;
constexpr std::uint32_t VYX_SCSI_OP_NEW_BATTERY = 0xF0000;
constexpr std::uint32_t VYX_SCSI_OP_BATTERY_ALL = 0x500000;

// Continuation commands and the statuses that drive them.
constexpr std::uint32_t VYX_CT_CONTINUE_DATA = 83;
constexpr std::uint32_t VYX_CT_STOP_DATA = 84;
constexpr std::uint32_t VYX_CT_CONTINUATION_STOP_ERROR = 197;
constexpr std::uint32_t VYX_CT_CONTINUATION_STOP_OK = 198;
constexpr std::uint32_t VYX_CT_CONTINUATION_ERROR = 199;
constexpr std::uint32_t VYX_CT_CONTINUATION_OK = 200;
constexpr std::uint32_t VYX_CT_CONTINUATION_DATA = 201;
// CT status of the reply to a CT command the adapter does not know.
constexpr std::uint32_t VYX_CT_INVALID_ARGUMENT = 219;

// ---------------------------------------------------------------------------
// Driver requests (ioctl numbers)

constexpr unsigned long FSACTL_SENDFIB = 0x42008;
constexpr unsigned long FSACTL_OPEN_GET_ADAPTER_FIB = 0x420D0;
constexpr unsigned long FSACTL_GET_NEXT_ADAPTER_FIB = 0x420D4;
constexpr unsigned long FSACTL_CLOSE_GET_ADAPTER_FIB = 0x420D8;
constexpr unsigned long FSACTL_MINIPORT_REV_CHECK = 0x420EC;
constexpr unsigned long FSACTL_DELETE_DISK = 0x163;
constexpr unsigned long FSACTL_QUERY_DISK = 0x173;

// FSACTL_SENDFIB: the argument is the address of a _FIB, answered in place.

// FSACTL_MINIPORT_REV_CHECK: the address of this record, answered in place.
// Sent: 4 (the library component), then the library's external revision and
// build number. Answered: compatible flag (0 = driver too new), then the
// driver's external revision and build number.
struct FSA_MINIPORT_REV_CHECK {
    std::uint32_t ComponentOrCompatible;
    std::uint32_t ExternalRevision;
    std::uint32_t BuildNumber;
};
static_assert(sizeof(FSA_MINIPORT_REV_CHECK) == 12, "rev check record is 12 bytes");

// FSACTL_OPEN_GET_ADAPTER_FIB: the address of a uint32_t that receives the
// new channel number (never 0).

// FSACTL_GET_NEXT_ADAPTER_FIB: the address of this record. The library's
// record carries the address of its 512-byte FIB buffer; the seam maps that
// buffer (the socket reply carries its contents) and the record sent to the
// emulator keeps the stated three 32-bit words, with the address word 0.
struct FSA_GET_NEXT_ADAPTER_FIB_ARGS {
    std::uint32_t Channel;
    std::uint32_t Wait;  // always 0: the driver is never asked to block
    _FIB* Fib;
};
static_assert(offsetof(FSA_GET_NEXT_ADAPTER_FIB_ARGS, Channel) == 0, "channel at 0");
static_assert(offsetof(FSA_GET_NEXT_ADAPTER_FIB_ARGS, Wait) == 4, "wait flag at 4");
static_assert(offsetof(FSA_GET_NEXT_ADAPTER_FIB_ARGS, Fib) == 8, "FIB address at 8");

struct VYX_WIRE_GET_NEXT_ADAPTER_FIB {
    std::uint32_t Channel;
    std::uint32_t Wait;
    // 0 on the wire. In the reply: how many FIBs the channel dropped, for
    // want of room, since the last fetch that reported a count (the oldest
    // go first; a count past a word stays at 0xFFFFFFFF).
    std::uint32_t FibAddress;
};
static_assert(sizeof(VYX_WIRE_GET_NEXT_ADAPTER_FIB) == 12, "get-next record is three words");

// FSACTL_CLOSE_GET_ADAPTER_FIB: the argument is the channel number itself,
// passed as the pointer-sized value (void*)(uintptr_t)channel.

// FSACTL_QUERY_DISK: the address of this record, answered in place.
struct _UNIX_QUERY_DISK {
    std::int32_t ContainerNumber;  // 0 in
    std::int32_t Bus;              // 4 in -1
    std::int32_t Target;           // 8 in -1
    std::int32_t Lun;              // 12 in -1
    std::int32_t Valid;            // 16 out
    std::int32_t Locked;           // 20 out
    std::int32_t Deleted;          // 24 out
    std::int32_t Instance;         // 28 in -1, out -1 when unknown
    char DiskDeviceName[12];       // 32: 10 characters and termination
    std::int32_t Unmapped;         // 44
};
static_assert(sizeof(_UNIX_QUERY_DISK) == 48, "query-disk record is 48 bytes");
static_assert(offsetof(_UNIX_QUERY_DISK, Bus) == 4, "bus at 4");
static_assert(offsetof(_UNIX_QUERY_DISK, Target) == 8, "target at 8");
static_assert(offsetof(_UNIX_QUERY_DISK, Lun) == 12, "lun at 12");
static_assert(offsetof(_UNIX_QUERY_DISK, Valid) == 16, "valid at 16");
static_assert(offsetof(_UNIX_QUERY_DISK, Locked) == 20, "locked at 20");
static_assert(offsetof(_UNIX_QUERY_DISK, Deleted) == 24, "deleted at 24");
static_assert(offsetof(_UNIX_QUERY_DISK, Instance) == 28, "instance at 28");
static_assert(offsetof(_UNIX_QUERY_DISK, DiskDeviceName) == 32, "name at 32");
static_assert(offsetof(_UNIX_QUERY_DISK, Unmapped) == 44, "unmapped at 44");

// FSACTL_DELETE_DISK: the address of this record: 0, the container number,
// the caller's removal record. The removal record is the library's own
// bookkeeping; the driver does not read it, so the seam sends the stated
// three words with the address word 0 and maps nothing.
struct FSA_DELETE_DISK_ARGS {
    std::uint32_t Zero;
    std::uint32_t ContainerNumber;
    void* RemovalRecord;
};
static_assert(offsetof(FSA_DELETE_DISK_ARGS, ContainerNumber) == 4, "container at 4");
static_assert(offsetof(FSA_DELETE_DISK_ARGS, RemovalRecord) == 8, "record address at 8");

struct VYX_WIRE_DELETE_DISK {
    std::uint32_t Zero;
    std::uint32_t ContainerNumber;
    std::uint32_t RecordAddress;  // 0 on the wire
};
static_assert(sizeof(VYX_WIRE_DELETE_DISK) == 12, "delete-disk record is three words");

// ---------------------------------------------------------------------------
// The emulator's socket protocol
//
// One connection per open descriptor. Each call is one request frame
// answered by one reply frame:
//   request: VYX_WIRE_REQUEST, then ArgLength argument bytes
//   reply:   VYX_WIRE_REPLY, then ArgLength bytes written back
// The first request of a connection is VYX_WIRE_OPEN with the open flags
// (4 bytes); the rest are driver requests by their ioctl number. A failing
// call answers Result -1 with Errno set and no argument bytes; a succeeding
// one writes back exactly the reply length of its request (table below).

constexpr std::uint32_t VYX_WIRE_MAGIC = 0x31585956u;  // "VYX1"
constexpr std::uint32_t VYX_WIRE_OPEN = 0x7FFF0001u;    // pseudo request: open
constexpr std::uint32_t VYX_WIRE_MAX_ARG = 8192;        // larger frames end the connection
// Pseudo request: a SENDFIB whose block carries the address of a host buffer
// for the adapter to fill (the list of all disk sets). The driver maps the
// buffer: the frame carries the block, then the buffer's bytes, and both come
// back.
constexpr std::uint32_t VYX_WIRE_SENDFIB_MAPPED = 0x7FFF0002u;
constexpr std::uint32_t VYX_WIRE_MAPPED_BUFFER = 4096;

struct VYX_WIRE_REQUEST {
    std::uint32_t Magic;
    std::uint32_t Request;
    std::uint32_t ArgLength;
};
static_assert(sizeof(VYX_WIRE_REQUEST) == 12, "request header is 12 bytes");

struct VYX_WIRE_REPLY {
    std::uint32_t Magic;
    std::int32_t Result;
    std::int32_t Errno;
    std::uint32_t ArgLength;
};
static_assert(sizeof(VYX_WIRE_REPLY) == 16, "reply header is 16 bytes");

// Argument bytes of each request on the wire: sent, and written back on
// success.
struct VyxWireArgSpec {
    std::uint32_t Request;
    std::uint32_t SendLength;
    std::uint32_t ReplyLength;
};

constexpr VyxWireArgSpec kVyxWireArgSpecs[] = {
    {VYX_WIRE_OPEN, 4, 0},
    {static_cast<std::uint32_t>(FSACTL_SENDFIB), FIB_SIZE, FIB_SIZE},
    {static_cast<std::uint32_t>(FSACTL_MINIPORT_REV_CHECK), 12, 12},
    {static_cast<std::uint32_t>(FSACTL_OPEN_GET_ADAPTER_FIB), 4, 4},
    {static_cast<std::uint32_t>(FSACTL_GET_NEXT_ADAPTER_FIB), 12, 12 + FIB_SIZE},
    {static_cast<std::uint32_t>(FSACTL_CLOSE_GET_ADAPTER_FIB), 4, 0},
    {static_cast<std::uint32_t>(FSACTL_QUERY_DISK), 48, 48},
    {static_cast<std::uint32_t>(FSACTL_DELETE_DISK), 12, 0},
    {VYX_WIRE_SENDFIB_MAPPED, FIB_SIZE + VYX_WIRE_MAPPED_BUFFER, FIB_SIZE + VYX_WIRE_MAPPED_BUFFER},
};

// The argument sizes of a request, or null when the request is unknown.
inline const VyxWireArgSpec* VyxWireFindArgSpec(std::uint32_t request) {
    for (const auto& spec : kVyxWireArgSpecs)
        if (spec.Request == request) return &spec;
    return nullptr;
}

// The event page of an emulated adapter: a small file beside the adapter's
// socket (its path with VYX_EVENT_PAGE_SUFFIX appended) that the emulator
// maps and every client maps read-only. Sequence steps up (never down)
// after each block the adapter queues on its channels and after each
// control command, so a client that saw a channel empty at one value knows
// the channel is still empty while the value holds: its idle polls need no
// exchange. Sequence is read and written as one aligned 64-bit word.
constexpr const char* VYX_EVENT_PAGE_SUFFIX = ".events";
constexpr std::uint32_t VYX_EVENT_PAGE_MAGIC = 0x45585956u;  // "VYXE"
constexpr std::size_t VYX_EVENT_PAGE_SIZE = 64;

struct VYX_EVENT_PAGE {
    std::uint32_t Magic;
    std::uint32_t Reserved;
    std::uint64_t Sequence;
};
static_assert(sizeof(VYX_EVENT_PAGE) == 16, "event page header is 16 bytes");
static_assert(offsetof(VYX_EVENT_PAGE, Sequence) == 8, "sequence at 8, aligned");
static_assert(sizeof(VYX_EVENT_PAGE) <= VYX_EVENT_PAGE_SIZE, "the page file holds the header");

// Control socket of the emulator, relative to its root; one command line in,
// one answer line out ("ok ..." or "error ...").
constexpr const char* VYX_EMU_CONTROL_SOCKET = "vyxemu.ctl";

#endif
