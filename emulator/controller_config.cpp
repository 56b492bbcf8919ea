/*
 * Reads and writes the controller part of an adapter's configuration as JSON.
 * ParseControllerConfig takes a base ControllerConfig by value and overlays only the keys it
 * finds, so keys that are absent keep the base's values. ControllerConfigToJson writes every field
 * back in the shape the parser reads. The helpers in the anonymous namespace check each sub-value
 * and call Fail with a dotted path such as "controller.nvSlots[2].param", so the first bad key
 * stops the whole parse.
 */
#include "controller_config.h"

#include "config.h"
#include "config_values.h"

#include <cerrno>
#include <cstdlib>
#include <tuple>

namespace vyxemu {

using nlohmann::json;

namespace {

// Marked noreturn, so callers can test a condition and fall through to the success path without an
// else branch.
[[noreturn]] void Fail(const std::string& where, const std::string& what) { ConfigFail(where, what); }

std::uint32_t U32(const json& v, const std::string& where) { return ConfigU32(v, where); }

// An object of word number to value: {"11": 16, ...}.
template <std::size_t N>
void Words(const json& v, const std::string& where, std::array<std::uint32_t, N>& out,
           std::size_t skipA = N, std::size_t skipB = N) {
    // Only the words named as keys are written into out; the others keep what they held, so a
    // partial object changes just those words.
    if (!v.is_object()) Fail(where, "expected an object of word number to value");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        char* end = nullptr;
        errno = 0;
        // strtoul with base 10 accepts leading zeros, so "07" sets word 7; a key such as "-1"
        // wraps to a huge number and fails the range test.
        unsigned long n = std::strtoul(it.key().c_str(), &end, 10);
        // errno is cleared before the call because strtoul only sets it on overflow; end must
        // reach the terminator, so "3a" is refused.
        if (it.key().empty() || *end != '\0' || errno != 0 || n >= N)
            Fail(at, "word number must be 0 to " + std::to_string(N - 1));
        // skipA and skipB default to N, which no valid index equals; miscWords passes 4 and 5
        // because those words are answered from the adapter's serial number.
        if (n == skipA || n == skipB) Fail(at, "this word is set elsewhere");
        out[n] = U32(it.value(), at);
    }
}

// Writes every word except the skipped ones, keyed by decimal index, which is exactly what Words
// accepts back.
template <std::size_t N>
json WordsJson(const std::array<std::uint32_t, N>& words, std::size_t skipA = N, std::size_t skipB = N) {
    json out = json::object();
    for (std::size_t i = 0; i < N; ++i)
        if (i != skipA && i != skipB) out[std::to_string(i)] = words[i];
    return out;
}

// Each entry needs a name; a missing "value" leaves it at 0. The whole list replaces the old one
// rather than merging with it.
std::vector<BootParam> Params(const json& v, const std::string& where) {
    if (!v.is_array()) Fail(where, "expected an array of {\"name\": ..., \"value\": ...}");
    if (v.size() > 127) Fail(where, "at most 127 parameters");
    std::vector<BootParam> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        const json& p = v[i];
        if (!p.is_object()) Fail(at, "expected an object");
        BootParam b;
        bool named = false;
        for (auto it = p.begin(); it != p.end(); ++it) {
            if (it.key() == "name") {
                if (!it.value().is_string()) Fail(at + ".name", "expected a string");
                b.name = it.value().get<std::string>();
                // 59 characters at most, so CtGetParam can copy the name into its 60-byte field
                // and still end it with a zero byte.
                if (b.name.empty() || b.name.size() > 59) Fail(at + ".name", "1 to 59 characters");
                for (unsigned char c : b.name)
                    if (c < 0x21 || c > 0x7E) Fail(at + ".name", "printable ASCII without blanks");
                named = true;
            } else if (it.key() == "value") {
                b.value = U32(it.value(), at + ".value");
            } else {
                Fail(at + "." + it.key(), "unknown key");
            }
        }
        if (!named) Fail(at + ".name", "required");
        out.push_back(b);
    }
    return out;
}

// Keys missing from an entry keep the NvSlot defaults: param 0xFF (empty) and value 0. An empty
// array is allowed and leaves no slots.
std::vector<NvSlot> Slots(const json& v, const std::string& where) {
    if (!v.is_array()) Fail(where, "expected an array of {\"param\": ..., \"value\": ...}");
    if (v.size() > 64) Fail(where, "at most 64 slots");
    std::vector<NvSlot> out;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        if (!v[i].is_object()) Fail(at, "expected an object");
        NvSlot s;
        for (auto it = v[i].begin(); it != v[i].end(); ++it) {
            if (it.key() == "param") {
                s.param = U32(it.value(), at + ".param");
                // The limit of 0xFF keeps the parameter to one byte, the width CtSetNvParam writes
                // and CtGetNvParam reports.
                if (s.param > 0xFF) Fail(at + ".param", "0 to 255 (255: empty)");
            } else if (it.key() == "value") {
                s.value = U32(it.value(), at + ".value");
            } else {
                Fail(at + "." + it.key(), "unknown key");
            }
        }
        out.push_back(s);
    }
    return out;
}

}  // namespace

// The defaults are what a config gets when it is built before parsing, and what
// ParseControllerConfig keeps for any key left out.
ControllerConfig::ControllerConfig() {
    // Container parameters: limits in words 1, 10 and 28; word 8 of each
    // block; sizes in 512-byte sectors in words 5, 11 (smallest chunk), 12
    // (largest chunk) and 13 (chunk multiple).
    containerParams[1] = 64;
    containerParams[10] = 32;
    containerParams[28] = 8;
    // Word 8 of block b is 16 + 8b: block 0 sets word 8 to 16, and block 7 sets word 71 (the last
    // of the 72) to 72.
    for (std::size_t block = 0; block < 8; ++block) containerParams[block * 9 + 8] = 16 + 8 * block;
    containerParams[5] = 128;
    containerParams[11] = 16;
    containerParams[12] = 2048;
    containerParams[13] = 16;
    miscWords[0] = 1;
    commonParams = {{"BootDelay", 0}, {"ScsiResetDelay", 3}, {"CacheFlushInterval", 10}};
    platformParams = {{"MemoryTest", 1}, {"FlashLed", 0}};
    // Eight empty slots, each with param 0xFF, so CT 76 reports 8 before any configuration.
    nvSlots.assign(8, NvSlot{});
}

// std::tie compares every field in order; a field added to the struct must be added to both lists,
// or configs that differ in it compare equal.
bool ControllerConfig::operator==(const ControllerConfig& o) const {
    return std::tie(containerParams, miscWords, containerSlots, hostContainers, scsiMethod, devicesPerBus,
                    commonParams, platformParams, nvSlots, factorySerial, panicOnBreak) ==
           std::tie(o.containerParams, o.miscWords, o.containerSlots, o.hostContainers, o.scsiMethod,
                    o.devicesPerBus, o.commonParams, o.platformParams, o.nvSlots, o.factorySerial,
                    o.panicOnBreak);
}

// c is a copy of the base, so the caller's base is never changed; on failure Fail leaves no partly
// updated result behind.
ControllerConfig ParseControllerConfig(const json& v, const std::string& where, ControllerConfig c) {
    if (!v.is_object()) Fail(where, "expected an object");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const std::string at = where + "." + k;
        const json& x = it.value();
        if (k == "containerParams") Words(x, at, c.containerParams);
        else if (k == "miscWords") Words(x, at, c.miscWords, 4, 5);
        else if (k == "containerSlots") c.containerSlots = U32(x, at);
        else if (k == "hostContainers") c.hostContainers = U32(x, at);
        else if (k == "scsiMethod") c.scsiMethod = U32(x, at);
        else if (k == "devicesPerBus") c.devicesPerBus = U32(x, at);
        else if (k == "commonParams") c.commonParams = Params(x, at);
        else if (k == "platformParams") c.platformParams = Params(x, at);
        else if (k == "nvSlots") c.nvSlots = Slots(x, at);
        else if (k == "factorySerial") {
            // Exactly two elements are required; each element goes through the same 32-bit check
            // as the other numbers.
            if (!x.is_array() || x.size() != 2) Fail(at, "expected two numbers");
            c.factorySerial = {U32(x[0], at + "[0]"), U32(x[1], at + "[1]")};
        }
        else if (k == "panicOnBreak") {
            if (!x.is_boolean()) Fail(at, "expected true or false");
            c.panicOnBreak = x.get<bool>();
        }
        else Fail(at, "unknown key");
    }
    return c;
}

static json ParamsJson(const std::vector<BootParam>& params) {
    json out = json::array();
    for (const BootParam& b : params) out.push_back({{"name", b.name}, {"value", b.value}});
    return out;
}

// The NVRAM slots are written inline as {"param", "value"} objects, the keys Slots reads back;
// miscWords leaves out words 4 and 5, just as the parser refuses them.
json ControllerConfigToJson(const ControllerConfig& c) {
    json slots = json::array();
    for (const NvSlot& s : c.nvSlots) slots.push_back({{"param", s.param}, {"value", s.value}});
    return json{
        {"containerParams", WordsJson(c.containerParams)},
        {"miscWords", WordsJson(c.miscWords, 4, 5)},
        {"containerSlots", c.containerSlots},
        {"hostContainers", c.hostContainers},
        {"scsiMethod", c.scsiMethod},
        {"devicesPerBus", c.devicesPerBus},
        {"commonParams", ParamsJson(c.commonParams)},
        {"platformParams", ParamsJson(c.platformParams)},
        {"nvSlots", slots},
        {"factorySerial", {c.factorySerial[0], c.factorySerial[1]}},
        {"panicOnBreak", c.panicOnBreak},
    };
}

}  // namespace vyxemu
