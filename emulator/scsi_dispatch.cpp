/*
 * Answers SCSI requests by looking the operation code up in a single table that maps codes to
 * handlers from the battery, device, flash and soft-error files, plus the two channel handlers
 * here. HandleScsiRequest counts the request and lets the fault set run side effects, delay it or
 * fail it with an errno before any handler runs. It then hands the handler the payload past the
 * FIB's fixed part and writes the handler's status to data word 0. Status and word faults are
 * applied after the handler, so they override what it wrote.
 */
#include "scsi_dispatch.h"

#include "adapter_model.h"
#include "ct_ops.h"
#include "device_requests.h"
#include "emulator.h"
#include "nvram_battery.h"
#include "flash_store.h"
#include "vyx_encl_wire.h"

#include <algorithm>
#include <cstring>

namespace vyxemu {

namespace {

// The table is searched from the top and the first matching code wins. Several battery codes share
// one handler, which gets the code in ScsiRequest::operation.
constexpr ScsiHandlerEntry kScsiHandlers[] = {
    {VYX_SCSI_OP_CHANNEL_INFO, "CHANNEL_INFO", ScsiChannelInfo},
    {VYX_SCSI_OP_RESET_BUS, "RESET_BUS", ScsiResetBus},
    // The battery (nvram_battery.cpp).
    {0x8, "BATTERY_TEMPERATURE", ScsiBatteryValue},
    {0x20, "BATTERY_CURRENT", ScsiBatteryValue},
    {VYX_SCSI_OP_BATTERY_VOLTAGE, "BATTERY_VOLTAGE", ScsiBatteryValue},
    {0x70, "BATTERY_REMAINING", ScsiBatteryValue},
    {0x80, "BATTERY_FULL_CHARGE", ScsiBatteryValue},
    {0xF0, "BATTERY_DESIGN", ScsiBatteryValue},
    {0x100, "BATTERY_SPECIFICATION", ScsiBatteryValue},
    {0x800, "BATTERY_LAST_RECONDITION", ScsiBatteryValue},
    {0x80000, "BATTERY_SERIAL", ScsiBatteryValue},
    {0xA0000, "BATTERY_NEXT_RECONDITION", ScsiBatteryValue},
    {0xF0000, "NEW_BATTERY", ScsiNewBattery},
    {0x500000, "BATTERY_ALL", ScsiBatteryAll},
    // Devices (device_requests.cpp).
    {kScsiOpWalk, "WALK", ScsiWalk},
    {kScsiOpInquiry, "INQUIRY", ScsiInquiry},
    {kScsiOpCapacity, "CAPACITY", ScsiCapacity},
    {kScsiOpModeSense, "MODE_SENSE", ScsiModeSense},
    {kScsiOpModeSelect, "MODE_SELECT", ScsiModeSelect},
    {kScsiOpStartJob, "START_JOB", ScsiStartJob},
    {kScsiOpDefectCounts, "DEFECT_COUNTS", ScsiDefectCounts},
    {kScsiOpDefects, "DEFECTS", ScsiDefects},
    {kScsiOpSmartErrors, "SMART_ERRORS", ScsiSmartErrors},
    {kScsiOpSmartClear, "SMART_CLEAR", ScsiSmartClear},
    {kScsiOpSmartUpdate, "SMART_UPDATE", ScsiSmartUpdate},
    {VYX_SCSI_OP_FLASH, "FLASH", ScsiFlashRequest},
    // Soft-error reporting (ct_ops.cpp).
    {85, "SOFT_ERRORS", ScsiSoftErrors},
};

// A word that would not fit in the payload is skipped, so a short payload gets a truncated answer.
// For example, with length 10 the word at offset 8 is dropped, since 8 + 4 > 10.
void PutWord(std::uint8_t* p, std::size_t length, std::size_t offset, std::uint32_t v) {
    if (offset + 4 <= length) std::memcpy(p + offset, &v, 4);
}

}  // namespace

const ScsiHandlerEntry* FindScsiHandler(std::uint32_t operation) {
    for (const ScsiHandlerEntry& e : kScsiHandlers)
        if (e.operation == operation) return &e;
    return nullptr;
}

std::uint32_t ScsiChannelInfo(ScsiRequest& request) {
    const AdapterConfig& a = request.fib.adapter.Config();
    std::uint8_t* p = request.payload;
    const std::size_t n = request.payloadLength;
    // Clearing first leaves zero in every byte the loop does not set, including the bytes of buses
    // past the adapter's count.
    std::memset(p, 0, n);
    PutWord(p, n, 0, 0);
    PutWord(p, n, 4, static_cast<std::uint32_t>(a.buses));
    PutWord(p, n, 8, a.controller.devicesPerBus);
    // At most 10 buses are described, as the id bytes from 12 and the kind bytes from 22 are 10
    // apart. Each byte is checked against the payload length on its own.
    for (int bus = 0; bus < a.buses && bus < 10; ++bus) {
        if (12 + static_cast<std::size_t>(bus) < n) p[12 + bus] = 7;  // the adapter's own id
        if (22 + static_cast<std::size_t>(bus) < n) p[22 + bus] = 1;
    }
    return 0;
}

std::uint32_t ScsiResetBus(ScsiRequest& request) {
    // Status 1 when the payload is too short to hold the bus number.
    if (request.payloadLength < 4) return 1;
    std::uint32_t bus;
    std::memcpy(&bus, request.payload, 4);
    return bus < static_cast<std::uint32_t>(request.fib.adapter.Config().buses) ? 0 : 2;
}

void HandleScsiRequest(FibRequest& request, _FIB& fib) {
    const std::uint32_t operation = FibDataWord(fib, 4);
    const int adapter = request.adapter.Index();
    request.emulator.CountScsi(adapter, operation);
    request.emulator.RunMeanwhile(FaultTarget::Scsi, operation, adapter);
    request.emulator.TakeDelay(FaultTarget::Scsi, operation, adapter);
    FaultSet& faults = request.emulator.Faults();
    int e = 0;
    // An errno fault ends the request before any handler runs: only request.errnoValue is set and
    // the FIB's words stay untouched.
    if (faults.TakeErrno(FaultTarget::Scsi, operation, adapter, e)) {
        request.errnoValue = e;
        return;
    }
    // The payload is what the FIB carries past the VYX_SCSI_PAYLOAD offset, capped at
    // VYX_SCSI_PAYLOAD_MAX. A Size at or below the offset gives an empty payload.
    std::size_t length = fib.Header.Size > VYX_SCSI_PAYLOAD ? fib.Header.Size - VYX_SCSI_PAYLOAD : 0;
    length = std::min(length, VYX_SCSI_PAYLOAD_MAX);
    std::uint32_t status = kScsiUnknownOperation;
    // Only a request whose word 1 is 9 reaches a handler; any other request, like an unknown code,
    // keeps kScsiUnknownOperation.
    if (FibDataWord(fib, 1) == 9) {
        ScsiRequest in{request, FibDataWord(fib, 3), fib.data + VYX_SCSI_PAYLOAD, length, operation};
        if (const ScsiHandlerEntry* entry = FindScsiHandler(operation)) status = entry->handler(in);
    }
    // Every matching status rule is applied in turn, so the last rule taken sets the status.
    for (const FaultRule& rule : faults.TakeRules(FaultTarget::Scsi, operation, adapter, FaultAction::Status))
        status = rule.value;
    SetFibDataWord(fib, 0, status);
    for (const FaultRule& rule : faults.TakeRules(FaultTarget::Scsi, operation, adapter, FaultAction::Word))
        SetFibDataWord(fib, rule.word, rule.value);
}

}  // namespace vyxemu
