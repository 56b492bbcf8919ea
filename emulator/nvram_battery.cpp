#include "nvram_battery.h"

#include "config.h"
#include "config_values.h"
#include "ct_adapter.h"
#include "ct_dispatch.h"
#include "emulator.h"
#include "fib_handlers.h"
#include "scsi_dispatch.h"
#include "vyx_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <tuple>

namespace vyxemu {

bool NvramConfig::operator==(const NvramConfig& o) const {
    return std::tie(state, battery, size, word428, reconditions, reconditionSeconds, reconditionRunning, newBattery,
                    history, lastHistory, moderationTimer, moderationCount, profiling, profileRuns) ==
           std::tie(o.state, o.battery, o.size, o.word428, o.reconditions, o.reconditionSeconds, o.reconditionRunning,
                    o.newBattery, o.history, o.lastHistory, o.moderationTimer, o.moderationCount, o.profiling,
                    o.profileRuns);
}

namespace {

constexpr std::size_t kHistoryText = 60;   // an entry is 61 bytes with its NUL
constexpr std::size_t kHistoryEntries = 100;

// NVRAM request words and reply offsets (FIB 300).
enum : std::uint32_t { kNvramRequest = 30, kNvramStatus = 1, kNvramRecondition = 10 };
enum : std::size_t { kReplyCommandStatus = 4, kReplyState = 8, kReplyBattery = 12, kReplyWord428 = 428, kReplySize = 432, kReplyLength = 436 };

// CT statuses of the history log.
enum : std::uint32_t { kNvLogOk = 150, kNvLogNone = 151, kCtOk = 218 };

// The profile buffer the adapter fills while profiling: its address and the
// two factors of its length.
constexpr std::uint32_t kProfileAddress = 0x00200000;
constexpr std::uint32_t kProfileRecords = 32;
constexpr std::uint32_t kProfileRecordSize = 16;

// The battery's values (fixed: the emulated battery is healthy).
struct BatteryValue {
    std::uint32_t operation;
    std::uint32_t value;
    std::size_t bytes;
};
constexpr BatteryValue kBatteryValues[] = {
    {0x80000, 4711, 2},          // serial number
    {0x80, 1850, 2},             // full charge capacity, mAh
    {0xF0, 2000, 2},             // design capacity, mAh
    {0x70, 1700, 2},             // remaining capacity, mAh
    {VYX_SCSI_OP_BATTERY_VOLTAGE, 4100, 2},  // voltage, mV
    {0x20, 0xFFCE, 2},           // current, mA (-50: discharging slowly)
    {0x100, 0x0021, 2},          // the 0x100 information word
    {0x8, 2981, 2},              // temperature, tenths of a kelvin
    {0x800, 0x2C4A, 4},          // last recondition date
    {0xA0000, 0x2D10, 4},        // next recondition date
};

std::vector<std::string> Texts(const nlohmann::json& v, const std::string& at) {
    if (!v.is_array() || v.size() > kHistoryEntries) ConfigFail(at, "expected at most 100 texts");
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string e = at + "[" + std::to_string(i) + "]";
        if (!v[i].is_string()) ConfigFail(e, "expected a text");
        std::string t = v[i].get<std::string>();
        if (t.size() > kHistoryText) ConfigFail(e, "longer than 60 characters");
        out.push_back(t);
    }
    return out;
}

void RaiseBatteryEvent(AdapterModel& adapter, std::uint32_t current, std::uint32_t prior) {
    adapter.RaiseEventCode(14, {0, current, prior});
}

// Moves the battery to a state, raising its event when it changes.
void SetBattery(AdapterModel& adapter, std::uint32_t state) {
    NvramConfig& n = adapter.MutableConfig().nvram;
    const std::uint32_t prior = n.battery;
    n.battery = state;
    if (prior != state) RaiseBatteryEvent(adapter, state, prior);
}

// A reconditioning started by request (if one runs) ends and the battery
// takes the state: normal when the reconditioning ran its time or a new
// battery went in, any state the control channel sets.
void EndRecondition(AdapterModel& adapter, std::uint32_t state = kBatteryNormal) {
    adapter.MutableConfig().nvram.reconditionRunning = false;
    SetBattery(adapter, state);
}

// Starts a reconditioning (the battery reads reconditioning until it ends);
// one already running goes on. The cached writes stay where they are. A
// missing battery cannot be reconditioned: false.
bool StartRecondition(AdapterModel& adapter) {
    const NvramConfig& now = adapter.Config().nvram;
    if (now.battery == kBatteryNone) return false;
    if (now.reconditionRunning) return true;
    NvramConfig& n = adapter.MutableConfig().nvram;
    n.reconditionRunning = true;
    ++n.reconditions;
    n.reconditionEnd = std::chrono::steady_clock::now() + std::chrono::seconds(n.reconditionSeconds);
    SetBattery(adapter, kBatteryReconditioning);
    return true;
}

}  // namespace

NvramConfig DefaultNvram() {
    NvramConfig n;
    n.history = {"Adapter started, 64MB memory\n", "Containers loaded\n"};
    n.lastHistory = {"Adapter started, 64MB memory\n", "Containers loaded\n", "Shutdown requested\n"};
    return n;
}

NvramConfig ParseNvramConfig(const nlohmann::json& v, const std::string& where) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    NvramConfig n = DefaultNvram();
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        const nlohmann::json& x = it.value();
        if (it.key() == "state") n.state = ConfigU32(x, at);
        else if (it.key() == "battery") n.battery = ConfigU32(x, at);
        else if (it.key() == "size") n.size = ConfigU32(x, at);
        else if (it.key() == "word428") n.word428 = ConfigU32(x, at);
        else if (it.key() == "reconditions") n.reconditions = ConfigU32(x, at);
        else if (it.key() == "reconditionSeconds") n.reconditionSeconds = ConfigU32(x, at);
        else if (it.key() == "reconditionRunning") {
            if (!x.is_boolean()) ConfigFail(at, "expected true or false");
            n.reconditionRunning = x.get<bool>();
        }
        else if (it.key() == "newBattery") n.newBattery = ConfigU32(x, at);
        else if (it.key() == "history") n.history = Texts(x, at);
        else if (it.key() == "lastHistory") n.lastHistory = Texts(x, at);
        else if (it.key() == "moderationTimer") n.moderationTimer = ConfigU32(x, at);
        else if (it.key() == "moderationCount") n.moderationCount = ConfigU32(x, at);
        else if (it.key() == "profiling") {
            if (!x.is_boolean()) ConfigFail(at, "expected true or false");
            n.profiling = x.get<bool>();
        } else if (it.key() == "profileRuns") n.profileRuns = ConfigU32(x, at);
        // Files written before sub-request 10 started a reconditioning
        // counted NVRAM clears here; nothing takes that count now.
        else if (it.key() == "clears") (void)ConfigU32(x, at);
        else ConfigFail(at, "unknown key");
    }
    if (n.battery > kBatteryReconditioning) ConfigFail(where + ".battery", "expected 0 to 3");
    if (n.reconditionSeconds > 86400) ConfigFail(where + ".reconditionSeconds", "expected at most 86400");
    if (n.reconditionRunning && n.battery != kBatteryReconditioning)
        ConfigFail(where + ".reconditionRunning", "the battery is not reconditioning");
    return n;
}

nlohmann::json NvramConfigToJson(const NvramConfig& n) {
    return {{"state", n.state},
            {"battery", n.battery},
            {"size", n.size},
            {"word428", n.word428},
            {"reconditions", n.reconditions},
            {"reconditionSeconds", n.reconditionSeconds},
            {"reconditionRunning", n.reconditionRunning},
            {"newBattery", n.newBattery},
            {"history", n.history},
            {"lastHistory", n.lastHistory},
            {"moderationTimer", n.moderationTimer},
            {"moderationCount", n.moderationCount},
            {"profiling", n.profiling},
            {"profileRuns", n.profileRuns}};
}

// File-system requests: the NVRAM request (word 0 30) with word 1 1
// (status) or 10 (start a battery reconditioning; without a battery the
// NVRAM command status is 1). Any other request answers reply status 1.
void HandleFileSystemFib(FibRequest& request, _FIB& fib) {
    const NvramConfig& n = request.adapter.Config().nvram;
    const std::uint32_t kind = FibDataWord(fib, 0);
    const std::uint32_t sub = FibDataWord(fib, 1);
    std::memset(fib.data, 0, sizeof fib.data);
    fib.Header.Size = kReplyLength;
    if (kind != kNvramRequest || (sub != kNvramStatus && sub != kNvramRecondition)) {
        SetFibDataWord(fib, 0, 1);
        return;
    }
    if (sub == kNvramRecondition) {
        if (!StartRecondition(request.adapter)) SetFibDataWord(fib, kReplyCommandStatus / 4, 1);
        request.emulator.NotifyChanged();
    }
    SetFibDataWord(fib, kReplyState / 4, n.state);
    SetFibDataWord(fib, kReplyBattery / 4, n.battery);
    SetFibDataWord(fib, kReplyWord428 / 4, n.word428);
    SetFibDataWord(fib, kReplySize / 4, n.size);
}

void HandleProfileFib(FibRequest& request, _FIB& fib) {
    const bool start = fib.Header.Command == FIB_StartProfile;
    if (start != request.adapter.Config().nvram.profiling) {
        NvramConfig& n = request.adapter.MutableConfig().nvram;
        n.profiling = start;
        if (!start) ++n.profileRuns;
        request.emulator.NotifyChanged();
    }
    ReplyFibStatus(fib, 0);
}

void HandleModerationFib(FibRequest& request, _FIB& fib) {
    const std::uint16_t command = fib.Header.Command;
    if (command == FIB_GetInterruptDefStatus) {
        const NvramConfig& n = request.adapter.Config().nvram;
        std::memset(fib.data, 0, sizeof fib.data);
        SetFibDataWord(fib, 1, n.moderationTimer);
        SetFibDataWord(fib, 2, n.moderationCount);
        fib.Header.Size = 12;
        return;
    }
    const std::uint32_t value = FibDataWord(fib, 0);
    NvramConfig& n = request.adapter.MutableConfig().nvram;
    if (command == FIB_SetInterruptDefTimer) n.moderationTimer = value;
    else n.moderationCount = value;
    request.emulator.NotifyChanged();
    ReplyFibStatus(fib, 0);
}

// GET_NVLOG_ENTRY: word 0 the entry, word 1 the run (0 current, 1 the
// previous); the 61-byte text, or 151 past the last entry.
void CtGetNvLogEntry(const CtRequest& r, CtReply& reply) {
    const NvramConfig& n = r.adapter.Config().nvram;
    const std::vector<std::string>& log = r.word1 == 1 ? n.lastHistory : n.history;
    if (r.word0 >= log.size()) {
        reply.status = kNvLogNone;
        return;
    }
    reply.status = kNvLogOk;
    reply.payload.assign(kHistoryText + 1, 0);
    std::memcpy(reply.payload.data(), log[r.word0].data(), std::min(log[r.word0].size(), kHistoryText));
}

void CtGetNvram(const CtRequest&, CtReply& reply) {
    constexpr std::uint32_t kGetNvramOk = 213;
    reply.status = kGetNvramOk;
    reply.payload.resize(kNvramImageBytes);
    for (std::uint32_t i = 0; i < kNvramImageBytes; ++i) reply.payload[i] = NvramImageByte(i);
}

// GET_PROFILE_STRUCT: six words; while a profile has been taken, word 3 is
// the buffer's address and words 1 and 2 the factors of its length.
void CtGetProfileStruct(const CtRequest& r, CtReply& reply) {
    const NvramConfig& n = r.adapter.Config().nvram;
    std::uint32_t w[6] = {};
    if (n.profiling || n.profileRuns != 0) {
        w[1] = kProfileRecords;
        w[2] = kProfileRecordSize;
        w[3] = kProfileAddress;
    }
    reply.status = kCtOk;
    reply.Append(w);
}

std::uint32_t ScsiNewBattery(ScsiRequest& request) {
    if (request.payloadLength < 2) return 1;
    NvramConfig& n = request.fib.adapter.MutableConfig().nvram;
    n.newBattery = static_cast<std::uint32_t>(request.payload[0]) | (static_cast<std::uint32_t>(request.payload[1]) << 8);
    EndRecondition(request.fib.adapter);
    request.fib.emulator.NotifyChanged();
    return 0;
}

bool IsBatteryValueOperation(std::uint32_t operation) {
    for (const BatteryValue& v : kBatteryValues)
        if (v.operation == operation) return true;
    return false;
}

std::uint32_t ScsiBatteryValue(ScsiRequest& request) {
    const std::uint32_t operation = request.operation;
    if (request.fib.adapter.Config().nvram.battery == kBatteryNone) return 2;  // no battery answers
    for (const BatteryValue& v : kBatteryValues) {
        if (v.operation != operation) continue;
        std::memset(request.payload, 0, request.payloadLength);
        const std::size_t n = std::min(v.bytes, request.payloadLength);
        for (std::size_t i = 0; i < n; ++i) request.payload[i] = static_cast<std::uint8_t>(v.value >> (8 * i));
        return 0;
    }
    return 1;
}

// The all-values request of type-18 adapters: signed 16-bit temperature
// (degrees), voltage, current, design, full charge and remaining capacity
// at 8 to 18.
std::uint32_t ScsiBatteryAll(ScsiRequest& request) {
    if (request.fib.adapter.Config().nvram.battery == kBatteryNone) return 2;
    const std::int16_t values[6] = {25, 4100, -50, 2000, 1850, 1700};
    std::memset(request.payload, 0, request.payloadLength);
    for (std::size_t i = 0; i < 6; ++i)
        if (8 + 2 * i + 2 <= request.payloadLength) std::memcpy(request.payload + 8 + 2 * i, &values[i], 2);
    return 0;
}

// Runs at every request: it reads until there is something to change.
bool AdvanceBattery(AdapterModel& adapter, std::chrono::steady_clock::time_point now) {
    const NvramConfig& n = adapter.Config().nvram;
    if (!n.reconditionRunning) return false;
    if (n.reconditionEnd == std::chrono::steady_clock::time_point{}) {
        NvramConfig& started = adapter.MutableConfig().nvram;
        started.reconditionEnd = now + std::chrono::seconds(started.reconditionSeconds);
        return false;
    }
    if (now < n.reconditionEnd) return false;
    EndRecondition(adapter);
    return true;
}

long BatteryDelayMs(const AdapterModel& adapter, std::chrono::steady_clock::time_point now) {
    const NvramConfig& n = adapter.Config().nvram;
    if (!n.reconditionRunning) return -1;
    if (n.reconditionEnd == std::chrono::steady_clock::time_point{}) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(n.reconditionEnd - now);
    return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

std::string BatteryControl(Emulator& emulator, const std::string& line) {
    std::istringstream in(line);
    std::string verb, adapterText, what, extra;
    in >> verb >> adapterText >> what >> extra;
    char* end = nullptr;
    errno = 0;
    const unsigned long index = std::strtoul(adapterText.c_str(), &end, 0);
    if (adapterText.empty() || *end != '\0' || errno != 0 || index >= static_cast<unsigned long>(kMaxAdapters))
        return "error bad adapter: " + adapterText;
    AdapterModel* adapter = emulator.Adapter(static_cast<int>(index));
    if (adapter == nullptr) return "error no adapter " + adapterText;
    if (!extra.empty()) return "error unexpected word: " + extra;
    static const char* const kNames[] = {"none", "low", "normal", "reconditioning"};
    if (what == "show") {
        const NvramConfig& n = adapter->Config().nvram;
        return "ok " + std::string(kNames[n.battery]) + (n.reconditionRunning ? " running" : "") + " reconditions " +
               std::to_string(n.reconditions) + " new " + std::to_string(n.newBattery);
    }
    if (what == "finish") {
        if (!adapter->Config().nvram.reconditionRunning) return "error no reconditioning runs";
        EndRecondition(*adapter);
        emulator.NotifyChanged();
        return "ok";
    }
    for (std::uint32_t state = 0; state < 4; ++state) {
        if (what != kNames[state]) continue;
        EndRecondition(*adapter, state);
        emulator.NotifyChanged();
        return "ok";
    }
    return "error battery state: " + what;
}

}  // namespace vyxemu
