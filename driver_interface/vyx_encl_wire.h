// Enclosure requests and flash transfer requests, as both the library and
// the emulator see them on the wire.
//
// Enclosure requests are container-command blocks (FIB 500, layout of
// vyx_wire.h) whose VM word names VYX_VM_ENCLOSURE on the first packet; the
// CT word carries command << 16 | sub-command, the three argument words
// travel in words 0 to 2. The reply's VM word is the enclosure status (0
// success, 16 to 23 the processor's refusals), the command word is echoed,
// words 0 to 2 are answer words and the payload the answer. An answer over
// 432 bytes is continued exactly as a container command's (word 0 201, word
// 1 the total, a cookie; CT 83 and 84 fetch and stop it with VM word 2).
//
// Flash transfers are SCSI requests (VYX_VM_SCSI) of operation 82 to the
// device id VYX_FLASH_DEVICE_ID with a 236-byte payload.
#ifndef VYX_ENCL_WIRE_H
#define VYX_ENCL_WIRE_H

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t VYX_VM_ENCLOSURE = 12;

// Transfer kinds: the sub-command AND 0xC0C0.
constexpr std::uint32_t VYX_ECM_KIND_MASK = 0xC0C0;
constexpr std::uint32_t VYX_ECM_KIND_WORD = 0;          // 4 bytes back
constexpr std::uint32_t VYX_ECM_KIND_SHORT = 0x40;      // 132 bytes back
constexpr std::uint32_t VYX_ECM_KIND_LONG = 0x80;       // 332 bytes back
constexpr std::uint32_t VYX_ECM_KIND_READ = 0x4000;     // the caller's length back
constexpr std::uint32_t VYX_ECM_KIND_WRITE = 0x8000;    // the caller's length sent

// Enclosure statuses the processor answers.
constexpr std::uint32_t VYX_ECM_STS_BAD_COMPONENT = 16;  // no such enclosure or component
constexpr std::uint32_t VYX_ECM_STS_BAD_ARGUMENT = 17;
constexpr std::uint32_t VYX_ECM_STS_BAD_COMMAND = 18;
constexpr std::uint32_t VYX_ECM_STS_BUSY = 19;
constexpr std::uint32_t VYX_ECM_STS_NOT_INSTALLED = 20;

// Component kinds (the command half of the command word).
constexpr std::uint32_t VYX_ECM_COUNT = 1;
constexpr std::uint32_t VYX_ECM_ENCLOSURE = 2;
constexpr std::uint32_t VYX_ECM_SLOT = 3;
constexpr std::uint32_t VYX_ECM_FAN = 4;
constexpr std::uint32_t VYX_ECM_POWER = 5;
constexpr std::uint32_t VYX_ECM_TEMPERATURE = 6;

// Requests (sub-commands).
constexpr std::uint32_t VYX_ECM_CONFIG_PAGE = 0x240;
constexpr std::uint32_t VYX_ECM_STATUS_PAGE = 0x280;
constexpr std::uint32_t VYX_ECM_ALARM_ON = 0x100;
constexpr std::uint32_t VYX_ECM_ALARM_OFF = 0x101;
constexpr std::uint32_t VYX_ECM_DOOR_LOCK = 0x114;
constexpr std::uint32_t VYX_ECM_DOOR_UNLOCK = 0x115;
constexpr std::uint32_t VYX_ECM_SET_INTERVAL = 0x117;
constexpr std::uint32_t VYX_ECM_EVENT_LOG = 0x4300;     // the processor's event log, any length
constexpr std::uint32_t VYX_ECM_SLOT_STATUS = 0x483;
constexpr std::uint32_t VYX_ECM_SLOT_ACTIVATE = 0x400;
constexpr std::uint32_t VYX_ECM_SLOT_PREPARE = 0x401;
constexpr std::uint32_t VYX_ECM_SLOT_IDENTIFY = 0x402;
constexpr std::uint32_t VYX_ECM_SLOT_IDENTIFY_STOP = 0x403;
constexpr std::uint32_t VYX_ECM_SLOT_SET_ID = 0x404;
constexpr std::uint32_t VYX_ECM_FAN_STATUS = 0x680;
constexpr std::uint32_t VYX_ECM_FAN_OFF = 0x600;
constexpr std::uint32_t VYX_ECM_FAN_SPEED_OTHER = 0x604;
constexpr std::uint32_t VYX_ECM_POWER_STATUS = 0x880;
constexpr std::uint32_t VYX_ECM_POWER_ON = 0x800;
constexpr std::uint32_t VYX_ECM_POWER_OFF = 0x801;
constexpr std::uint32_t VYX_ECM_TEMP_STATUS = 0x1081;
constexpr std::uint32_t VYX_ECM_SET_THRESHOLD = 0x1000;

// Configuration page (132 bytes) offsets.
constexpr std::size_t VYX_ECM_CFG_STANDARD = 0;
constexpr std::size_t VYX_ECM_CFG_FANS = 4;
constexpr std::size_t VYX_ECM_CFG_SUPPLIES = 8;
constexpr std::size_t VYX_ECM_CFG_SLOTS = 12;
constexpr std::size_t VYX_ECM_CFG_DOORS = 16;
constexpr std::size_t VYX_ECM_CFG_SENSORS = 20;
constexpr std::size_t VYX_ECM_CFG_SPEAKER = 24;
constexpr std::size_t VYX_ECM_CFG_ADDRESS = 32;  // bus, target, LUN bytes
constexpr std::size_t VYX_ECM_CFG_SERIAL = 36;   // written by the library
constexpr std::size_t VYX_ECM_CFG_DIAGNOSTIC = 44;
constexpr std::size_t VYX_ECM_CFG_VENDOR = 45;    // 8 characters
constexpr std::size_t VYX_ECM_CFG_PRODUCT = 53;   // 16 characters
constexpr std::size_t VYX_ECM_CFG_FIRMWARE = 69;  // 4 characters
constexpr std::size_t VYX_ECM_CFG_ID_LOW = 76;
constexpr std::size_t VYX_ECM_CFG_ID_HIGH = 80;
constexpr std::size_t VYX_ECM_CFG_SIZE = 132;

// Status page (332 bytes) offsets.
constexpr std::size_t VYX_ECM_ST_UPTIME = 0;
constexpr std::size_t VYX_ECM_ST_POWER_CYCLES = 4;
constexpr std::size_t VYX_ECM_ST_ALARM = 8;
constexpr std::size_t VYX_ECM_ST_TEMP_ALERT = 12;
constexpr std::size_t VYX_ECM_ST_THRESHOLD = 16;
constexpr std::size_t VYX_ECM_ST_INTERVAL = 20;
constexpr std::size_t VYX_ECM_ST_FANS = 28;        // one byte each
constexpr std::size_t VYX_ECM_ST_SUPPLIES = 44;    // one byte each
constexpr std::size_t VYX_ECM_ST_DOOR = 60;
constexpr std::size_t VYX_ECM_ST_TEMPS = 76;       // signed 16-bit each
constexpr std::size_t VYX_ECM_ST_SLOT_ADDR = 108;  // eight bytes each
constexpr std::size_t VYX_ECM_ST_INSERTS = 236;    // 16-bit each
constexpr std::size_t VYX_ECM_ST_SLOT_STATUS = 268;  // 32-bit each
constexpr std::size_t VYX_ECM_ST_SIZE = 332;
constexpr std::size_t VYX_ECM_MAX_COMPONENTS = 16;

// Flash transfers.
constexpr std::uint32_t VYX_FLASH_DEVICE_ID = 0x10610299u;
constexpr std::uint32_t VYX_SCSI_OP_FLASH = 82;
constexpr std::size_t VYX_FLASH_PAYLOAD = 236;
constexpr std::size_t VYX_FLASH_PIECE = 224;  // data bytes of one piece, from payload byte 12
constexpr std::uint32_t VYX_FLASH_CONTROLLER_ID = 17;
constexpr std::uint32_t VYX_FLASH_START_KERNEL = 0x1205A;
constexpr std::uint32_t VYX_FLASH_START_BIOS = 0x1206D;
constexpr std::uint32_t VYX_FLASH_WRITE = 0x12033;
constexpr std::uint32_t VYX_FLASH_COMPLETE = 0x12066;
constexpr std::uint32_t VYX_FLASH_READ_KERNEL = 0x12078;
constexpr std::uint32_t VYX_FLASH_READ_BIOS = 0x120C8;

#endif
