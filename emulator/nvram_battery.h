// The adapter's non-volatile write cache and its battery: the NVRAM status
// and battery-reconditioning requests (FIB 300), the reconditioning running
// by itself, the new-battery request and the battery's
// values (SCSI requests), the battery state the control channel changes
// (with its events), the adapter's history log (CT 57), the performance
// profile (FIB 121, 122, CT 159) and the interrupt moderation values (FIB
// 126, 127, 128).
//
// Kept under the adapter's "nvram" key (see README.md).
#ifndef VYXEMU_NVRAM_BATTERY_H
#define VYXEMU_NVRAM_BATTERY_H

#include <nlohmann/json.hpp>

#include <chrono>

#include <cstdint>
#include <string>
#include <vector>

#include "vyx_wire.h"

namespace vyxemu {

class AdapterModel;
class Emulator;
struct CtRequest;
struct FibRequest;
struct CtReply;
struct ScsiRequest;

// Battery states as the NVRAM reply carries them.
enum : std::uint32_t {
    kBatteryNone = 0,
    kBatteryLow = 1,
    kBatteryNormal = 2,
    kBatteryReconditioning = 3,
};

struct NvramConfig {
    std::uint32_t state = 1;                 // NVRAM state 0-3
    std::uint32_t battery = kBatteryNormal;  // reply offset 12
    std::uint32_t size = 8388608;            // reply offset 432: bytes of NVRAM
    std::uint32_t word428 = 0;               // reply offset 428
    std::uint32_t reconditions = 0;          // reconditionings started by request
    std::uint32_t reconditionSeconds = 5;    // how long one runs
    bool reconditionRunning = false;         // one started by request is under way
    // When the running reconditioning ends (not saved: epoch until the
    // emulator first sees it running, then its full time from there).
    std::chrono::steady_clock::time_point reconditionEnd{};
    std::uint32_t newBattery = 0;            // last new-battery value
    std::vector<std::string> history;        // current run, entries of at most 60 characters
    std::vector<std::string> lastHistory;    // previous run
    std::uint32_t moderationTimer = 0;
    std::uint32_t moderationCount = 0;
    bool profiling = false;
    std::uint32_t profileRuns = 0;           // profiles run to their end
    bool operator==(const NvramConfig& o) const;
};

NvramConfig DefaultNvram();
NvramConfig ParseNvramConfig(const nlohmann::json& v, const std::string& where);
nlohmann::json NvramConfigToJson(const NvramConfig& n);

// FIB handlers (rows of fib_handlers.cpp).
void HandleFileSystemFib(FibRequest& request, _FIB& fib);   // 300
void HandleProfileFib(FibRequest& request, _FIB& fib);      // 121, 122
void HandleModerationFib(FibRequest& request, _FIB& fib);   // 126, 127, 128

// CT handlers (rows of ct_dispatch.cpp).
void CtGetNvLogEntry(const CtRequest& r, CtReply& reply);    // 57
// GET_NVRAM: the 64 KB NVRAM image, byte i being NvramImageByte(i); 213.
void CtGetNvram(const CtRequest& r, CtReply& reply);         // 95
constexpr std::uint32_t kNvramImageBytes = 65536;
inline std::uint8_t NvramImageByte(std::uint32_t offset) {
    return static_cast<std::uint8_t>(offset ^ (offset >> 8) ^ 0x5A);
}
void CtGetProfileStruct(const CtRequest& r, CtReply& reply); // 159

// SCSI operations (rows of scsi_dispatch.cpp).
std::uint32_t ScsiNewBattery(ScsiRequest& request);    // 0xF0000
std::uint32_t ScsiBatteryValue(ScsiRequest& request);  // the per-value requests
std::uint32_t ScsiBatteryAll(ScsiRequest& request);    // 0x500000
// The operation codes of the battery's values.
bool IsBatteryValueOperation(std::uint32_t operation);

// Ends a running reconditioning whose time is up (battery normal, with its
// event); true when one ended. BatteryDelayMs: milliseconds until that
// happens, -1 when none runs.
bool AdvanceBattery(AdapterModel& adapter, std::chrono::steady_clock::time_point now);
long BatteryDelayMs(const AdapterModel& adapter, std::chrono::steady_clock::time_point now);

// "battery N normal|low|reconditioning|none", "battery N finish" and
// "battery N show" (README.md).
std::string BatteryControl(Emulator& emulator, const std::string& line);

}  // namespace vyxemu

#endif
