#include "controller_config.h"

#include "config.h"

#include <cerrno>
#include <cstdlib>
#include <tuple>

namespace vyxemu {

using nlohmann::json;

namespace {

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    throw ConfigError(where + ": " + what);
}

std::uint32_t U32(const json& v, const std::string& where) {
    if (v.is_number_unsigned()) {
        auto n = v.get<std::uint64_t>();
        if (n > 0xFFFFFFFFull) Fail(where, "value out of range");
        return static_cast<std::uint32_t>(n);
    }
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        errno = 0;
        char* end = nullptr;
        unsigned long long n = std::strtoull(s.c_str(), &end, 0);
        if (s.empty() || s[0] == '-' || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull)
            Fail(where, "not a 32-bit number: \"" + s + "\"");
        return static_cast<std::uint32_t>(n);
    }
    Fail(where, "expected a non-negative 32-bit number");
}

// An object of word number to value: {"11": 16, ...}.
template <std::size_t N>
void Words(const json& v, const std::string& where, std::array<std::uint32_t, N>& out,
           std::size_t skipA = N, std::size_t skipB = N) {
    if (!v.is_object()) Fail(where, "expected an object of word number to value");
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string at = where + "." + it.key();
        char* end = nullptr;
        errno = 0;
        unsigned long n = std::strtoul(it.key().c_str(), &end, 10);
        if (it.key().empty() || *end != '\0' || errno != 0 || n >= N)
            Fail(at, "word number must be 0 to " + std::to_string(N - 1));
        if (n == skipA || n == skipB) Fail(at, "this word is set elsewhere");
        out[n] = U32(it.value(), at);
    }
}

template <std::size_t N>
json WordsJson(const std::array<std::uint32_t, N>& words, std::size_t skipA = N, std::size_t skipB = N) {
    json out = json::object();
    for (std::size_t i = 0; i < N; ++i)
        if (i != skipA && i != skipB) out[std::to_string(i)] = words[i];
    return out;
}

}  // namespace

ControllerConfig::ControllerConfig() {
    // Container parameters: limits in words 1, 10 and 28; word 8 of each
    // block; sizes in 512-byte sectors in words 5, 11 (smallest chunk), 12
    // (largest chunk) and 13 (chunk multiple).
    containerParams[1] = 64;
    containerParams[10] = 32;
    containerParams[28] = 8;
    for (std::size_t block = 0; block < 8; ++block) containerParams[block * 9 + 8] = 16 + 8 * block;
    containerParams[5] = 128;
    containerParams[11] = 16;
    containerParams[12] = 2048;
    containerParams[13] = 16;
    miscWords[0] = 1;
}

bool ControllerConfig::operator==(const ControllerConfig& o) const {
    return std::tie(containerParams, miscWords, containerSlots, hostContainers) ==
           std::tie(o.containerParams, o.miscWords, o.containerSlots, o.hostContainers);
}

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
        else Fail(at, "unknown key");
    }
    return c;
}

json ControllerConfigToJson(const ControllerConfig& c) {
    return json{
        {"containerParams", WordsJson(c.containerParams)},
        {"miscWords", WordsJson(c.miscWords, 4, 5)},
        {"containerSlots", c.containerSlots},
        {"hostContainers", c.hostContainers},
    };
}

}  // namespace vyxemu
