/*
 * Models the enclosure management processors that sit on an emulated adapter. It reads their
 * settings from JSON and writes them back, packs them into the fixed-layout configuration and
 * status pages, and serves host requests that read or change them. A text control line can also
 * fail parts, change temperatures, and insert or remove drives. All state lives in the adapter's
 * AdapterConfig enclosures, which are read through Config() and written only through
 * MutableConfig(). HandleEnclosureRequest decodes a FIB, applies injected faults, takes a queued
 * answer or calls Serve, and sends oversized payloads through a continuation; every path that
 * edits state calls NotifyChanged.
 */
#include "enclosures.h"

#include "adapter_model.h"
#include "config.h"
#include "config_values.h"
#include "disk_model.h"
#include "emulator.h"
#include "fib_handlers.h"
#include "vyx_encl_wire.h"
#include "vyx_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <sstream>
#include <tuple>

namespace vyxemu {

using nlohmann::json;

// Compares slots field by field through std::tie, so a slot that differs only in insert count or
// identify flag still counts as changed.
bool EnclosureSlot::operator==(const EnclosureSlot& o) const {
    return std::tie(bus, target, lun, inserts, status, identifying) ==
           std::tie(o.bus, o.target, o.lun, o.inserts, o.status, o.identifying);
}

// Equality goes over the fields named in both tie lists; a field added to EnclosureConfig but left
// out here would let two differing configurations compare equal.
bool EnclosureConfig::operator==(const EnclosureConfig& o) const {
    return std::tie(bus, target, lun, standard, diagnostic, vendor, product, firmware, id, fans, fanSpeeds, supplies,
                    temperatures, doors, doorState, speaker, alarm, threshold, interval, uptime, powerCycles, slots,
                    silent) ==
           std::tie(o.bus, o.target, o.lun, o.standard, o.diagnostic, o.vendor, o.product, o.firmware, o.id, o.fans,
                    o.fanSpeeds, o.supplies, o.temperatures, o.doors, o.doorState, o.speaker, o.alarm, o.threshold,
                    o.interval, o.uptime, o.powerCycles, o.slots, o.silent);
}

namespace {

// A drive pushed into an empty slot that gives an address no drive had
// holds this many blocks unless the control command says otherwise.
constexpr std::uint64_t kInsertedDriveBlocks = 35843670;

// Slot status bits.
constexpr std::uint32_t kSlotOk = 0x1;
// Set while a drive sits in the slot; SetSlotPresence is the only code here that flips it after
// parsing.
constexpr std::uint32_t kSlotPresent = 1u << 24;
constexpr std::uint32_t kSlotReady = 1u << 25;    // ready for insertion or removal
// ACTIVATE sets this bit and clears kSlotReady, and PREPARE does the reverse, so those two
// commands leave at most one of the pair set.
constexpr std::uint32_t kSlotActive = 1u << 26;

// Enclosure event sub-codes (notify word 3 of AIF code 13).
constexpr std::uint32_t kEventGeneral = 0;
// Failure codes are raised by the control "fan"/"power" fail command and the matching restored
// codes by "ok", each tagged with the unit number.
constexpr std::uint32_t kEventFanFailed = 1;
constexpr std::uint32_t kEventSupplyFailed = 2;
constexpr std::uint32_t kEventTemperatureAbnormal = 3;
constexpr std::uint32_t kEventOverThreshold = 4;
constexpr std::uint32_t kEventFanRestored = 18;
constexpr std::uint32_t kEventSupplyRestored = 19;
constexpr std::uint32_t kEventTemperatureNormal = 26;
// Raised with the words {enclosure number, unit, sub-code}; see the raise lambda in
// EnclosureControl.
constexpr std::uint32_t kAifEnclosure = 13;
// Sensors report abnormal readings at or above this.
constexpr int kAbnormalDegrees = 200;

std::uint32_t U32(const json& v, const std::string& where) { return ConfigU32(v, where); }

// Accepts only JSON integers and reads them as long long, so a value outside int is rejected by
// the inclusive [lo, hi] check before the narrowing cast; for example 17 against 0..16 fails with
// "must be 0 to 16".
int Int(const json& v, const std::string& where, int lo, int hi) {
    if (!v.is_number_integer()) ConfigFail(where, "expected an integer");
    const long long n = v.get<long long>();
    if (n < lo || n > hi) ConfigFail(where, "must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return static_cast<int>(n);
}

// Allows only printable ASCII 0x20 to 0x7E, and the length limits used by callers (8, 16, 4) match
// the fixed-width fields that PutText fills in the configuration page.
std::string Text(const json& v, const std::string& where, std::size_t max) {
    if (!v.is_string()) ConfigFail(where, "expected a string");
    std::string s = v.get<std::string>();
    if (s.size() > max) ConfigFail(where, "at most " + std::to_string(max) + " characters");
    for (unsigned char c : s)
        if (c < 0x20 || c > 0x7E) ConfigFail(where, "printable characters only");
    return s;
}

bool Bool(const json& v, const std::string& where) {
    if (!v.is_boolean()) ConfigFail(where, "expected true or false");
    return v.get<bool>();
}

// Each entry must be an unsigned 32-bit value no greater than maxValue; an error names the
// element, such as "fans[2]", and the count limit keeps the vector within the status page arrays.
std::vector<std::uint32_t> Words(const json& v, const std::string& where, std::uint32_t maxValue) {
    if (!v.is_array()) ConfigFail(where, "expected an array");
    if (v.size() > VYX_ECM_MAX_COMPONENTS) ConfigFail(where, "at most 16 entries");
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::uint32_t n = U32(v[i], where + "[" + std::to_string(i) + "]");
        if (n > maxValue) ConfigFail(where + "[" + std::to_string(i) + "]", "at most " + std::to_string(maxValue));
        out.push_back(n);
    }
    return out;
}

// Keys may come in any order and unknown keys are rejected. The default status is worked out after
// the loop, so "empty" takes effect whether it comes before or after the other keys.
EnclosureSlot ParseSlot(const json& v, const std::string& where) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    EnclosureSlot s;
    bool haveStatus = false;
    bool empty = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        const std::string& k = it.key();
        if (k == "device") {
            if (!it.value().is_array() || it.value().size() != 3) ConfigFail(at, "expected [bus, target, lun]");
            s.bus = Int(it.value()[0], at + "[0]", 0, kMaxBuses - 1);
            s.target = Int(it.value()[1], at + "[1]", 0, kMaxTargets - 1);
            s.lun = Int(it.value()[2], at + "[2]", 0, kMaxLuns - 1);
        } else if (k == "inserts") {
            s.inserts = U32(it.value(), at);
            if (s.inserts > 0xFFFF) ConfigFail(at, "at most 65535");
        } else if (k == "status") {
            s.status = U32(it.value(), at);
            haveStatus = true;
        } else if (k == "empty") {
            empty = Bool(it.value(), at);
        } else if (k == "identifying") {
            s.identifying = Bool(it.value(), at);
        } else {
            ConfigFail(at, "unknown key");
        }
    }
    // An explicit "status" wins outright and "empty" is then ignored. Without it, the status is
    // kSlotOk | kSlotActive = 0x4000001 for an empty slot, or 0x5000001 once kSlotPresent is
    // added.
    if (!haveStatus) s.status = kSlotOk | kSlotActive | (empty ? 0 : kSlotPresent);
    return s;
}

// Starts from the default enclosure, so omitted keys keep its values, including its four slots and
// two sensors; a key that is given replaces the whole value, arrays included.
EnclosureConfig ParseEnclosure(const json& v, const std::string& where) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    EnclosureConfig e = DefaultEnclosures().front();
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        const std::string& k = it.key();
        const json& x = it.value();
        if (k == "address") {
            if (!x.is_array() || x.size() != 3) ConfigFail(at, "expected [bus, target, lun]");
            e.bus = Int(x[0], at + "[0]", 0, kMaxBuses - 1);
            e.target = Int(x[1], at + "[1]", 0, kMaxTargets - 1);
            e.lun = Int(x[2], at + "[2]", 0, kMaxLuns - 1);
        } else if (k == "standard") e.standard = U32(x, at);
        else if (k == "diagnostic") e.diagnostic = U32(x, at);
        else if (k == "vendor") e.vendor = Text(x, at, 8);
        else if (k == "product") e.product = Text(x, at, 16);
        else if (k == "firmware") e.firmware = Text(x, at, 4);
        else if (k == "id") {
            // A string id is parsed with base 0, so "0x5000..." (hex) and decimal both work; a
            // leading 0 makes it octal.
            if (x.is_string()) {
                const std::string s = x.get<std::string>();
                char* end = nullptr;
                errno = 0;
                e.id = std::strtoull(s.c_str(), &end, 0);
                // The empty check is needed because strtoull on "" leaves end at the terminator
                // and sets no errno, which would otherwise pass as 0. ERANGE catches overflow.
                if (s.empty() || *end != '\0' || errno != 0) ConfigFail(at, "not a 64-bit number");
            } else if (x.is_number_unsigned() || x.is_number_integer()) {
                e.id = x.get<std::uint64_t>();
            } else {
                ConfigFail(at, "expected a number");
            }
        }
        else if (k == "fans") e.fans = Words(x, at, 255);
        else if (k == "fanSpeeds") e.fanSpeeds = Words(x, at, 4);
        else if (k == "supplies") e.supplies = Words(x, at, 255);
        else if (k == "temperatures") {
            // The range is that of a signed 16-bit value because StatusPage stores each reading as
            // int16.
            if (!x.is_array() || x.size() > VYX_ECM_MAX_COMPONENTS) ConfigFail(at, "expected at most 16 numbers");
            e.temperatures.clear();
            for (std::size_t i = 0; i < x.size(); ++i)
                e.temperatures.push_back(Int(x[i], at + "[" + std::to_string(i) + "]", -32768, 32767));
        }
        else if (k == "doors") e.doors = static_cast<std::uint32_t>(Int(x, at, 0, 16));
        else if (k == "doorState") e.doorState = U32(x, at);
        else if (k == "speaker") e.speaker = Bool(x, at);
        else if (k == "alarm") e.alarm = Bool(x, at);
        else if (k == "threshold") e.threshold = U32(x, at);
        else if (k == "interval") e.interval = U32(x, at);
        else if (k == "uptime") e.uptime = U32(x, at);
        else if (k == "powerCycles") e.powerCycles = U32(x, at);
        else if (k == "silent") e.silent = Bool(x, at);
        else if (k == "slots") {
            if (!x.is_array() || x.size() > VYX_ECM_MAX_COMPONENTS) ConfigFail(at, "expected at most 16 slots");
            e.slots.clear();
            for (std::size_t i = 0; i < x.size(); ++i) e.slots.push_back(ParseSlot(x[i], at + "[" + std::to_string(i) + "]"));
        }
        else ConfigFail(at, "unknown key");
    }
    // Keeps one speed per fan: missing entries get speed 2 and extra ones are dropped. A config
    // that changes "fans" without "fanSpeeds" therefore still indexes safely in Serve's fan
    // commands.
    e.fanSpeeds.resize(e.fans.size(), 2);
    return e;
}

// memcpy writes in host byte order at any byte offset, with no alignment needed.
void Put32(std::uint8_t* p, std::size_t at, std::uint32_t v) { std::memcpy(p + at, &v, 4); }
void Put16(std::uint8_t* p, std::size_t at, std::uint16_t v) { std::memcpy(p + at, &v, 2); }

// Pads with spaces and truncates anything longer, so "ABC" at width 8 becomes "ABC" followed by
// five spaces.
void PutText(std::uint8_t* p, std::size_t at, const std::string& s, std::size_t width) {
    std::memset(p + at, ' ', width);
    std::memcpy(p + at, s.data(), std::min(width, s.size()));
}

// Builds a zero-filled page of fixed size. The counts come from vector sizes, address bytes are
// cut to 8 bits, and the 64-bit id is split into low and high 32-bit words.
std::vector<std::uint8_t> ConfigPage(const EnclosureConfig& e) {
    std::vector<std::uint8_t> page(VYX_ECM_CFG_SIZE, 0);
    std::uint8_t* p = page.data();
    Put32(p, VYX_ECM_CFG_STANDARD, e.standard);
    Put32(p, VYX_ECM_CFG_FANS, static_cast<std::uint32_t>(e.fans.size()));
    Put32(p, VYX_ECM_CFG_SUPPLIES, static_cast<std::uint32_t>(e.supplies.size()));
    Put32(p, VYX_ECM_CFG_SLOTS, static_cast<std::uint32_t>(e.slots.size()));
    Put32(p, VYX_ECM_CFG_DOORS, e.doors);
    Put32(p, VYX_ECM_CFG_SENSORS, static_cast<std::uint32_t>(e.temperatures.size()));
    Put32(p, VYX_ECM_CFG_SPEAKER, e.speaker ? 1 : 0);
    p[VYX_ECM_CFG_ADDRESS] = static_cast<std::uint8_t>(e.bus);
    p[VYX_ECM_CFG_ADDRESS + 1] = static_cast<std::uint8_t>(e.target);
    p[VYX_ECM_CFG_ADDRESS + 2] = static_cast<std::uint8_t>(e.lun);
    p[VYX_ECM_CFG_DIAGNOSTIC] = static_cast<std::uint8_t>(e.diagnostic);
    PutText(p, VYX_ECM_CFG_VENDOR, e.vendor, 8);
    PutText(p, VYX_ECM_CFG_PRODUCT, e.product, 16);
    PutText(p, VYX_ECM_CFG_FIRMWARE, e.firmware, 4);
    Put32(p, VYX_ECM_CFG_ID_LOW, static_cast<std::uint32_t>(e.id));
    Put32(p, VYX_ECM_CFG_ID_HIGH, static_cast<std::uint32_t>(e.id >> 32));
    return page;
}

// True if any sensor reads at or above the configured threshold or at or above 200. With threshold
// 90, readings {78, 82} give false; raising one to 95 gives true.
bool OverThreshold(const EnclosureConfig& e) {
    for (int t : e.temperatures)
        if (t >= static_cast<int>(e.threshold) || t >= kAbnormalDegrees) return true;
    return false;
}

// Each loop is also capped at VYX_ECM_MAX_COMPONENTS, so oversized vectors cannot write past the
// page's fixed arrays. The door byte reads 0 when the enclosure has no doors.
std::vector<std::uint8_t> StatusPage(const EnclosureConfig& e) {
    std::vector<std::uint8_t> page(VYX_ECM_ST_SIZE, 0);
    std::uint8_t* p = page.data();
    Put32(p, VYX_ECM_ST_UPTIME, e.uptime);
    Put32(p, VYX_ECM_ST_POWER_CYCLES, e.powerCycles);
    Put32(p, VYX_ECM_ST_ALARM, e.alarm ? 1 : 0);
    Put32(p, VYX_ECM_ST_TEMP_ALERT, OverThreshold(e) ? 1 : 0);
    Put32(p, VYX_ECM_ST_THRESHOLD, e.threshold);
    Put32(p, VYX_ECM_ST_INTERVAL, e.interval);
    for (std::size_t i = 0; i < e.fans.size() && i < VYX_ECM_MAX_COMPONENTS; ++i)
        p[VYX_ECM_ST_FANS + i] = static_cast<std::uint8_t>(e.fans[i]);
    for (std::size_t i = 0; i < e.supplies.size() && i < VYX_ECM_MAX_COMPONENTS; ++i)
        p[VYX_ECM_ST_SUPPLIES + i] = static_cast<std::uint8_t>(e.supplies[i]);
    p[VYX_ECM_ST_DOOR] = static_cast<std::uint8_t>(e.doors != 0 ? e.doorState : 0);
    for (std::size_t i = 0; i < e.temperatures.size() && i < VYX_ECM_MAX_COMPONENTS; ++i)
        Put16(p, VYX_ECM_ST_TEMPS + 2 * i, static_cast<std::uint16_t>(static_cast<std::int16_t>(e.temperatures[i])));
    // Each slot's address uses an 8-byte stride, with 2 bytes for its insert count and 4 for its
    // status word.
    for (std::size_t i = 0; i < e.slots.size() && i < VYX_ECM_MAX_COMPONENTS; ++i) {
        const EnclosureSlot& s = e.slots[i];
        p[VYX_ECM_ST_SLOT_ADDR + 8 * i] = static_cast<std::uint8_t>(s.bus);
        p[VYX_ECM_ST_SLOT_ADDR + 8 * i + 1] = static_cast<std::uint8_t>(s.target);
        p[VYX_ECM_ST_SLOT_ADDR + 8 * i + 2] = static_cast<std::uint8_t>(s.lun);
        Put16(p, VYX_ECM_ST_INSERTS + 2 * i, static_cast<std::uint16_t>(s.inserts));
        Put32(p, VYX_ECM_ST_SLOT_STATUS + 4 * i, s.status);
    }
    return page;
}

// The processor's event log: one line per component, as long as asked.
std::vector<std::uint8_t> EventLog(const EnclosureConfig& e, std::uint32_t length) {
    // Appends whole lines until the text reaches the requested length, then truncates. The last
    // line may be cut, and a length of 0 yields an empty log.
    std::string text;
    for (std::uint32_t line = 0; text.size() < length; ++line) {
        text += "EMP " + e.vendor + " " + e.product + " entry " + std::to_string(line) + ": uptime " +
                std::to_string(e.uptime) + " min, fans " + std::to_string(e.fans.size()) + ", supplies " +
                std::to_string(e.supplies.size()) + "\n";
    }
    text.resize(length);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Reads a 32-bit word at a byte offset into the FIB data, in host byte order, through memcpy.
std::uint32_t Word(const _FIB& fib, std::size_t offset) {
    std::uint32_t v;
    std::memcpy(&v, fib.data + offset, 4);
    return v;
}
void SetWord(_FIB& fib, std::size_t offset, std::uint32_t v) { std::memcpy(fib.data + offset, &v, 4); }

// Checks a component number of a request: -1 (all) or one that exists.
bool ComponentOk(std::uint32_t component, std::size_t count, bool allowAll) {
    // 0xFFFFFFFF is -1 sent as unsigned. Only the status reads pass allowAll, so change commands
    // always need a real component index.
    if (component == 0xFFFFFFFFu) return allowAll;
    return component < count;
}

// Result of one request: the status word, an optional payload, and a flag that tells the caller to
// NotifyChanged.
struct Answer {
    std::uint32_t status = 0;
    std::vector<std::uint8_t> data;
    bool changed = false;
};

// One request of the processor.
// Reads through the adapter's configuration; takes the enclosure to change
// it (edit) only on the way to a change.
Answer Serve(AdapterModel& adapter, std::uint32_t command, std::uint32_t sub, std::uint32_t n, std::uint32_t component,
             std::uint32_t argument, std::uint32_t destLength) {
    // a and e are read-only views. The edit lambda calls MutableConfig only on paths that actually
    // change something, so pure reads never touch the mutable configuration.
    const AdapterConfig& a = adapter.Config();
    Answer out;
    // COUNT needs no enclosure number, and it answers even when every enclosure is silent.
    if (command == VYX_ECM_COUNT) {
        if (sub != 0) {
            out.status = VYX_ECM_STS_BAD_COMMAND;
            return out;
        }
        out.data.assign(4, 0);
        Put32(out.data.data(), 0, static_cast<std::uint32_t>(a.enclosures.size()));
        return out;
    }
    // Checks the enclosure index before a.enclosures[n] is used below.
    if (n >= a.enclosures.size()) {
        out.status = VYX_ECM_STS_BAD_COMPONENT;
        return out;
    }
    const EnclosureConfig& e = a.enclosures[n];
    auto edit = [&]() -> EnclosureConfig& { return adapter.MutableConfig().enclosures[n]; };
    // A silent enclosure answers BUSY to every command except COUNT, including reads.
    if (e.silent) {
        out.status = VYX_ECM_STS_BUSY;
        return out;
    }
    // Sets the status and returns the answer with no data and changed still false.
    auto bad = [&](std::uint32_t status) {
        out.status = status;
        return out;
    };
    switch (command) {
    case VYX_ECM_ENCLOSURE:
        switch (sub) {
        case VYX_ECM_CONFIG_PAGE: out.data = ConfigPage(e); return out;
        case VYX_ECM_STATUS_PAGE: out.data = StatusPage(e); return out;
        case VYX_ECM_ALARM_ON:
        case VYX_ECM_ALARM_OFF:
            edit().alarm = sub == VYX_ECM_ALARM_ON;
            out.changed = true;
            return out;
        case VYX_ECM_DOOR_LOCK:
        case VYX_ECM_DOOR_UNLOCK:
            // A door command needs a specific door below the configured count; -1 (all) is
            // refused.
            if (!ComponentOk(component, e.doors, false)) return bad(VYX_ECM_STS_BAD_COMPONENT);
            // Lock is stored as door state 1 and unlock as 2.
            edit().doorState = sub == VYX_ECM_DOOR_LOCK ? 1 : 2;
            out.changed = true;
            return out;
        case VYX_ECM_SET_INTERVAL:
            // The interval must be 1 to 3600, inclusive.
            if (argument == 0 || argument > 3600) return bad(VYX_ECM_STS_BAD_ARGUMENT);
            edit().interval = argument;
            out.changed = true;
            return out;
        case VYX_ECM_EVENT_LOG:
            // The log length comes from the host's destination length, capped at 65536 bytes;
            // larger logs leave through the continuation path in HandleEnclosureRequest.
            if (destLength > 65536) return bad(VYX_ECM_STS_BAD_ARGUMENT);
            out.data = EventLog(e, destLength);
            return out;
        default: return bad(VYX_ECM_STS_BAD_COMMAND);
        }
    case VYX_ECM_SLOT:
        if (sub == VYX_ECM_SLOT_STATUS) {
            // The component is only validated; the reply is always the whole status page. The fan,
            // power and temperature status reads below work the same way.
            if (!ComponentOk(component, e.slots.size(), true)) return bad(VYX_ECM_STS_BAD_COMPONENT);
            out.data = StatusPage(e);
            return out;
        }
        // Relies on the sub-codes from ACTIVATE through SET_ID being contiguous; SET_ID falls to
        // the default branch of the inner switch.
        if (sub < VYX_ECM_SLOT_ACTIVATE || sub > VYX_ECM_SLOT_SET_ID) return bad(VYX_ECM_STS_BAD_COMMAND);
        if (!ComponentOk(component, e.slots.size(), false)) return bad(VYX_ECM_STS_BAD_COMPONENT);
        // A new target must be below kMaxTargets and must not be 7.
        if (sub == VYX_ECM_SLOT_SET_ID && (argument >= static_cast<std::uint32_t>(kMaxTargets) || argument == 7))
            return bad(VYX_ECM_STS_BAD_ARGUMENT);
        {
            EnclosureSlot& s = edit().slots[component];
            switch (sub) {
            // ACTIVATE and PREPARE each set one of the active/ready bits and clear the other;
            // identify only flips the flag reported in JSON.
            case VYX_ECM_SLOT_ACTIVATE: s.status = (s.status | kSlotActive) & ~kSlotReady; break;
            case VYX_ECM_SLOT_PREPARE: s.status = (s.status | kSlotReady) & ~kSlotActive; break;
            case VYX_ECM_SLOT_IDENTIFY: s.identifying = true; break;
            case VYX_ECM_SLOT_IDENTIFY_STOP: s.identifying = false; break;
            default: s.target = static_cast<int>(argument); break;
            }
        }
        out.changed = true;
        return out;
    case VYX_ECM_FAN:
        if (sub == VYX_ECM_FAN_STATUS) {
            if (!ComponentOk(component, e.fans.size(), true)) return bad(VYX_ECM_STS_BAD_COMPONENT);
            out.data = StatusPage(e);
            return out;
        }
        // The speed is the sub-code's distance from FAN_OFF, so FAN_OFF stores 0 and each later
        // sub-code stores one more, up to FAN_SPEED_OTHER.
        if (sub < VYX_ECM_FAN_OFF || sub > VYX_ECM_FAN_SPEED_OTHER) return bad(VYX_ECM_STS_BAD_COMMAND);
        if (!ComponentOk(component, e.fans.size(), false)) return bad(VYX_ECM_STS_BAD_COMPONENT);
        // A fan whose state is 4 is answered as not installed and its speed is left alone.
        if (e.fans[component] == 4) return bad(VYX_ECM_STS_NOT_INSTALLED);
        edit().fanSpeeds[component] = sub - VYX_ECM_FAN_OFF;
        out.changed = true;
        return out;
    case VYX_ECM_POWER:
        if (sub == VYX_ECM_POWER_STATUS) {
            if (!ComponentOk(component, e.supplies.size(), true)) return bad(VYX_ECM_STS_BAD_COMPONENT);
            out.data = StatusPage(e);
            return out;
        }
        if (sub != VYX_ECM_POWER_ON && sub != VYX_ECM_POWER_OFF) return bad(VYX_ECM_STS_BAD_COMMAND);
        if (!ComponentOk(component, e.supplies.size(), false)) return bad(VYX_ECM_STS_BAD_COMPONENT);
        {
            const std::uint32_t state = e.supplies[component];
            const bool on = sub == VYX_ECM_POWER_ON;
            // Supply states come in pairs: 1/2 and 4/8. On picks the first of the pair and off the
            // second, so a unit stays in its pair; the 4/8 pair is the one the control "power
            // fail" command sets. Any other value is answered as not installed.
            if (state == 1 || state == 2) edit().supplies[component] = on ? 1 : 2;
            else if (state == 4 || state == 8) edit().supplies[component] = on ? 4 : 8;
            else return bad(VYX_ECM_STS_NOT_INSTALLED);
        }
        out.changed = true;
        return out;
    case VYX_ECM_TEMPERATURE:
        if (sub == VYX_ECM_TEMP_STATUS) {
            if (!ComponentOk(component, e.temperatures.size(), true)) return bad(VYX_ECM_STS_BAD_COMPONENT);
            out.data = StatusPage(e);
            return out;
        }
        if (sub != VYX_ECM_SET_THRESHOLD) return bad(VYX_ECM_STS_BAD_COMMAND);
        // The threshold must be 1 to 255; OverThreshold compares against it.
        if (argument == 0 || argument > 255) return bad(VYX_ECM_STS_BAD_ARGUMENT);
        edit().threshold = argument;
        out.changed = true;
        return out;
    default: return bad(VYX_ECM_STS_BAD_COMMAND);
    }
}

}  // namespace

// Visits every slot of every enclosure whose address matches, skipping those already in the
// requested state. An insert bumps the count, capped at 65535. The return value counts the slots
// changed, so the same address in two enclosures counts twice.
unsigned SetSlotPresence(AdapterConfig& config, int bus, int target, int lun, bool present) {
    unsigned changed = 0;
    for (EnclosureConfig& e : config.enclosures)
        for (EnclosureSlot& s : e.slots) {
            if (s.bus != bus || s.target != target || s.lun != lun) continue;
            if (((s.status & kSlotPresent) != 0) == present) continue;
            if (present) {
                s.status |= kSlotPresent;
                s.inserts = std::min<std::uint32_t>(s.inserts + 1, 0xFFFF);
            } else {
                s.status &= ~kSlotPresent;
            }
            ++changed;
        }
    return changed;
}

// One enclosure with three fans, two supplies and two sensors, plus slots on bus 0 targets 0 to 3.
// Slot 3 is empty and has never been inserted. ParseEnclosure also uses this as the base for each
// parsed enclosure.
std::vector<EnclosureConfig> DefaultEnclosures() {
    EnclosureConfig e;
    e.id = 0x5000C50000A1B200ull;
    e.fans = {1, 1, 1};
    e.fanSpeeds = {2, 2, 2};
    e.supplies = {1, 1};
    e.temperatures = {78, 82};
    for (int t = 0; t < 4; ++t) {
        EnclosureSlot s;
        s.bus = 0;
        s.target = t;
        s.inserts = t == 3 ? 0 : 1;
        s.status = kSlotOk | kSlotActive | (t == 3 ? 0 : kSlotPresent);
        e.slots.push_back(s);
    }
    return {e};
}

// Allows at most 14 enclosures; each one's error path carries its index, such as
// "enclosures[2].fans".
std::vector<EnclosureConfig> ParseEnclosures(const json& v, const std::string& where) {
    if (!v.is_array()) ConfigFail(where, "expected an array");
    if (v.size() > 14) ConfigFail(where, "at most 14 enclosures");
    std::vector<EnclosureConfig> out;
    for (std::size_t i = 0; i < v.size(); ++i) out.push_back(ParseEnclosure(v[i], where + "[" + std::to_string(i) + "]"));
    return out;
}

// Writes the same keys that ParseEnclosure and ParseSlot accept. Slots are saved with an explicit
// status and no "empty" key, so a round trip keeps their exact status bits.
json EnclosuresToJson(const std::vector<EnclosureConfig>& enclosures) {
    json out = json::array();
    for (const EnclosureConfig& e : enclosures) {
        json slots = json::array();
        for (const EnclosureSlot& s : e.slots)
            slots.push_back({{"device", {s.bus, s.target, s.lun}}, {"inserts", s.inserts}, {"status", s.status},
                             {"identifying", s.identifying}});
        out.push_back({{"address", {e.bus, e.target, e.lun}}, {"standard", e.standard}, {"diagnostic", e.diagnostic},
                       {"vendor", e.vendor}, {"product", e.product}, {"firmware", e.firmware}, {"id", e.id},
                       {"fans", e.fans}, {"fanSpeeds", e.fanSpeeds}, {"supplies", e.supplies},
                       {"temperatures", e.temperatures}, {"doors", e.doors}, {"doorState", e.doorState},
                       {"speaker", e.speaker}, {"alarm", e.alarm}, {"threshold", e.threshold},
                       {"interval", e.interval}, {"uptime", e.uptime}, {"powerCycles", e.powerCycles},
                       {"silent", e.silent}, {"slots", slots}});
    }
    return out;
}

void HandleEnclosureRequest(FibRequest& request, _FIB& fib) {
    // The command sits in the high 16 bits and the sub-code in the low 16, so a word of 0x00020003
    // means command 2, sub-code 3.
    const std::uint32_t word = Word(fib, VYX_CT_COMMAND);
    const std::uint32_t command = word >> 16;
    const std::uint32_t sub = word & 0xFFFF;
    const std::uint32_t destLength = Word(fib, VYX_CT_DEST_LENGTH);
    FaultSet& faults = request.emulator.Faults();
    int e = 0;
    // An injected errno fails the whole request; the FIB is returned untouched and no state
    // changes.
    if (faults.TakeErrno(FaultTarget::Enclosure, command, request.adapter.Index(), e, static_cast<long>(sub))) {
        request.errnoValue = e;
        return;
    }
    // A status set through the control channel answers instead, changing
    // nothing.
    Answer answer;
    // Statuses queued by the control "answer" command are used first-in first-out, one per
    // request, and Serve is skipped entirely, so the data is empty and nothing changes.
    std::deque<std::uint32_t>& pending = request.adapter.EnclosureAnswers();
    if (!pending.empty()) {
        answer.status = pending.front();
        pending.pop_front();
    } else {
        answer = Serve(request.adapter, command, sub, Word(fib, VYX_CT_WORD0), Word(fib, VYX_CT_WORD1),
                       Word(fib, VYX_CT_WORD2), destLength);
    }
    if (answer.changed) request.emulator.NotifyChanged();

    // Clears the whole FIB so no request words are left behind in the reply; the command word is
    // then echoed back.
    std::memset(fib.data, 0, sizeof fib.data);
    SetWord(fib, VYX_CT_VM_COMMAND, answer.status);
    SetWord(fib, VYX_CT_COMMAND, word);
    // A payload too big for the inline area is stored as a continuation for this client. The reply
    // then carries the marker, the total length, offset 0 and the cookie the host uses to fetch
    // the rest.
    if (answer.data.size() > VYX_CT_PAYLOAD_SIZE) {
        const auto total = static_cast<std::uint32_t>(answer.data.size());
        const std::uint32_t cookie = request.adapter.Continuations().Add(request.client, 0, std::move(answer.data));
        SetWord(fib, VYX_CT_WORD0, VYX_CT_CONTINUATION_DATA);
        SetWord(fib, VYX_CT_WORD1, total);
        SetWord(fib, VYX_CT_WORD2, 0);
        SetWord(fib, VYX_CT_COOKIE, cookie);
    } else if (!answer.data.empty()) {
        std::memcpy(fib.data + VYX_CT_PAYLOAD, answer.data.data(), answer.data.size());
    }
    fib.Header.Size = VYX_CT_BLOCK_SIZE;
    // Word faults are applied last so they can overwrite any reply word; rule.word counts 32-bit
    // words from the start of the FIB data.
    for (const FaultRule& rule :
         faults.TakeRules(FaultTarget::Enclosure, command, request.adapter.Index(), FaultAction::Word,
                          static_cast<long>(sub)))
        SetWord(fib, rule.word * 4, rule.value);
}

namespace {

// Thrown by Bad and caught once at the end of EnclosureControl, where it becomes an "error ..."
// reply.
struct EnclosureCtlError {
    std::string text;
};
[[noreturn]] void Bad(const std::string& text) { throw EnclosureCtlError{text}; }

// Parses in base 0, so "0x10" gives 16. A leading '-' is refused because strtoull would wrap "-1"
// to a huge value, and results above 32 bits are refused too.
std::uint32_t Number(const std::string& token, const char* what) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(token.c_str(), &end, 0);
    if (token.empty() || token[0] == '-' || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull)
        Bad(std::string("bad ") + what + ": " + token);
    return static_cast<std::uint32_t>(n);
}

// Limited to the signed 16-bit range that the status page can store for a temperature.
int SignedNumber(const std::string& token, const char* what) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(token.c_str(), &end, 0);
    if (token.empty() || *end != '\0' || errno != 0 || n < -32768 || n > 32767)
        Bad(std::string("bad ") + what + ": " + token);
    return static_cast<int>(n);
}

}  // namespace

// Splits the line on whitespace and skips the first word. Then come an adapter index and either
// "count", "answer <status>", or an enclosure number with a subcommand. The reply is "ok ..." or
// "error <text>"; on changes it reports the result of the last event raised.
std::string EnclosureControl(Emulator& emulator, const std::string& line) {
    try {
        std::istringstream in(line);
        std::vector<std::string> t;
        for (std::string w; in >> w;) t.push_back(w);
        std::size_t pos = 1;  // after "enclosure"
        auto next = [&](const char* what) -> const std::string& {
            if (pos >= t.size()) Bad(std::string("missing ") + what);
            return t[pos++];
        };
        auto end = [&]() {
            if (pos < t.size()) Bad("unexpected word: " + t[pos]);
        };
        // The index is checked against kMaxAdapters before Adapter is called, and a null adapter
        // is reported as missing.
        const std::uint32_t index = Number(next("adapter"), "adapter");
        AdapterModel* a = index < static_cast<std::uint32_t>(kMaxAdapters) ? emulator.Adapter(static_cast<int>(index))
                                                                          : nullptr;
        if (a == nullptr) Bad("no adapter " + std::to_string(index));
        const AdapterConfig& view = a->Config();
        const std::string first = next("count, answer or an enclosure number");
        if (first == "count") {
            end();
            return "ok " + std::to_string(view.enclosures.size());
        }
        // Queues a status that HandleEnclosureRequest returns in place of the next real answer for
        // this adapter.
        if (first == "answer") {
            const std::uint32_t status = Number(next("status"), "status");
            end();
            a->EnclosureAnswers().push_back(status);
            return "ok";
        }
        const std::uint32_t n = Number(first, "enclosure");
        if (n >= view.enclosures.size()) Bad("no enclosure " + first);
        const std::string what = next("fan, power, temperature, slot, silent or error");
        // Read-only: it returns before MutableConfig and before NotifyChanged.
        if (what == "speeds") {
            end();
            std::string out = "ok";
            for (std::uint32_t speed : view.enclosures[n].fanSpeeds) out += " " + std::to_string(speed);
            return out;
        }
        // Every command from here on changes the adapter.
        AdapterConfig& config = a->MutableConfig();
        EnclosureConfig& e = config.enclosures[n];
        // Holds what the last RaiseEventCode returned; it stays 0 when no event is raised, such as
        // for "silent" or a normal temperature.
        std::size_t raised = 0;
        auto raise = [&](std::uint32_t unit, std::uint32_t code) {
            raised = a->RaiseEventCode(kAifEnclosure, {n, unit, code});
        };
        if (what == "fan" || what == "power") {
            const bool fan = what == "fan";
            std::vector<std::uint32_t>& states = fan ? e.fans : e.supplies;
            const std::uint32_t unit = Number(next("unit"), "unit");
            if (unit >= states.size()) Bad("no " + what + " " + std::to_string(unit));
            const std::string state = next("fail or ok");
            end();
            if (state == "fail") {
                // A fan fail always stores 2. A supply keeps its off/on position: 2 or 8 becomes
                // 8, and any other state becomes 4. On "ok", 2 or 8 becomes 2 and anything else 1,
                // so supply 1 fails to 4 and returns to 1.
                states[unit] = fan ? 2 : (states[unit] == 2 || states[unit] == 8 ? 8 : 4);
                raise(unit, fan ? kEventFanFailed : kEventSupplyFailed);
            } else if (state == "ok") {
                states[unit] = fan ? 1 : (states[unit] == 2 || states[unit] == 8 ? 2 : 1);
                raise(unit, fan ? kEventFanRestored : kEventSupplyRestored);
            } else {
                Bad("expected fail or ok");
            }
        } else if (what == "temperature") {
            const std::uint32_t sensor = Number(next("sensor"), "sensor");
            if (sensor >= e.temperatures.size()) Bad("no sensor " + std::to_string(sensor));
            const int degrees = SignedNumber(next("degrees"), "degrees");
            end();
            // Taken before the write so a return to normal can be detected. With threshold 90 and
            // readings {95, 82}, setting sensor 0 to 80 raises the normal event; setting it to 85
            // when nothing was over raises nothing.
            const bool wasOver = OverThreshold(e);
            e.temperatures[sensor] = degrees;
            if (degrees >= kAbnormalDegrees) raise(sensor, kEventTemperatureAbnormal);
            else if (degrees >= static_cast<int>(e.threshold)) raise(sensor, kEventOverThreshold);
            else if (wasOver && !OverThreshold(e)) raise(sensor, kEventTemperatureNormal);
        } else if (what == "slot") {
            // A drive pulled from or pushed into a slot is a drive leaving or
            // joining the bus: the slot and the drive at its address change
            // together, and the adapter announces the drive as it does any
            // drive that leaves or comes back (there is no enclosure event
            // for a slot).
            const std::uint32_t slot = Number(next("slot"), "slot");
            if (slot >= e.slots.size()) Bad("no slot " + std::to_string(slot));
            const std::string how = next("insert or remove");
            // A copy, so the address and the insert count stay as they were before SetSlotPresence
            // bumps them below; the serial uses this copy.
            const EnclosureSlot s = e.slots[slot];
            const bool full = (s.status & kSlotPresent) != 0;
            // The drive, if any, that the configuration places at the slot's address; it decides
            // which insert or remove path runs.
            DiskConfig* drive = FindDeviceAt(config, s.bus, s.target, s.lun);
            if (how == "insert") {
                std::uint64_t blocks = kInsertedDriveBlocks;
                // An optional block count, used only when a new drive is created; zero is refused.
                if (pos < t.size()) {
                    blocks = Number(next("blocks"), "blocks");
                    if (blocks == 0) Bad("bad blocks: 0");
                }
                end();
                // Checked after end(), so a bad word in the line is reported before the slot's
                // state.
                if (full) Bad("slot " + std::to_string(slot) + " holds a drive");
                // There are three paths. A known but missing drive is returned through
                // ReturnDrive. A drive still in the configuration is marked present on every
                // adapter that sees it, each raising event 5 with its device id; only this
                // adapter's result is reported. With no drive, a new one is made.
                if (drive != nullptr && drive->model.missing) {
                    raised = ReturnDrive(emulator, *a, *drive, false);
                } else if (drive != nullptr) {
                    for (const DriveSeen& v : SameDrive(emulator, *a, s.bus, s.target, s.lun)) {
                        SetSlotPresence(v.adapter->MutableConfig(), v.disk->bus, v.disk->target, v.disk->lun, true);
                        const std::size_t n = v.adapter->RaiseEventCode(5, {DeviceId(*v.disk)});
                        if (v.adapter == a) raised = n;
                    }
                } else {
                    // A new drive needs a bus the adapter actually has.
                    if (s.bus < 0 || s.bus >= config.buses)
                        Bad("slot " + std::to_string(slot) + " is on no bus of the adapter");
                    DiskConfig d;
                    d.bus = s.bus;
                    d.target = s.target;
                    d.lun = s.lun;
                    // Size is in bytes: the default 35843670 blocks times 512 gives 18351959040
                    // bytes.
                    d.size = blocks * 512;
                    d.vendor = "SEAGATE";
                    d.product = "ST318452LW";
                    d.revision = "0005";
                    // Made from the enclosure, the slot and the next insert count; enclosure 0,
                    // slot 3 with 0 inserts gives "E0S3I1".
                    d.serial = "E" + std::to_string(n) + "S" + std::to_string(slot) + "I" + std::to_string(s.inserts + 1);
                    d.model.initialized = false;  // a new blank drive: no master block yet
                    config.disks.push_back(d);
                    SetSlotPresence(config, s.bus, s.target, s.lun, true);
                    raised = a->RaiseEventCode(3);  // a drive the adapter has not seen: its configuration changed
                    // On a shared bus the drive joins the partner's bus too.
                    int partnerBus = 0;
                    AdapterModel* other = SharedPartner(emulator, *a, s.bus, s.target, s.lun, partnerBus);
                    if (other != nullptr && FindDeviceAt(other->Config(), partnerBus, s.target, s.lun) == nullptr) {
                        d.bus = partnerBus;
                        other->MutableConfig().disks.push_back(d);
                        SetSlotPresence(other->MutableConfig(), partnerBus, s.target, s.lun, true);
                        other->RaiseEventCode(3);
                    }
                }
            } else if (how == "remove") {
                // A present drive that is not marked missing is pulled through PullDrive.
                // Otherwise only the slot's present bit is cleared, with no event.
                end();
                if (!full) Bad("slot " + std::to_string(slot) + " is empty");
                if (drive != nullptr && !drive->model.missing)
                    raised = PullDrive(emulator, *a, *drive);
                else
                    SetSlotPresence(config, s.bus, s.target, s.lun, false);
            } else {
                Bad("expected insert or remove");
            }
        } else if (what == "silent") {
            const std::string how = next("on or off");
            end();
            if (how != "on" && how != "off") Bad("expected on or off");
            // While on, Serve answers BUSY to every request except COUNT.
            e.silent = how == "on";
        } else if (what == "error") {
            end();
            // Raises the general event against unit 0.
            raise(0, kEventGeneral);
        } else {
            Bad("unknown enclosure command: " + what);
        }
        // Every change path reaches here, so observers hear of the edit even when no event was
        // raised.
        emulator.NotifyChanged();
        return "ok " + std::to_string(raised);
    } catch (const EnclosureCtlError& e) {
        return "error " + e.text;
    }
}

}  // namespace vyxemu
