// What the adapter's controller answers to the container commands of an
// open and of the adapter-parameter calls: container parameters,
// miscellaneous status, container counts. Kept under the adapter's
// "controller" key of the configuration (see README.md).
#ifndef VYXEMU_CONTROLLER_CONFIG_H
#define VYXEMU_CONTROLLER_CONFIG_H

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace vyxemu {

struct ControllerConfig {
    static constexpr std::size_t kParamWords = 72;  // eight blocks of nine words
    static constexpr std::size_t kMiscWords = 10;

    std::array<std::uint32_t, kParamWords> containerParams{};  // CT 73 reply
    std::array<std::uint32_t, kMiscWords> miscWords{};          // CT 87 reply (words 4, 5: the serial)
    std::uint32_t containerSlots = 64;   // CT 4 word 0
    std::uint32_t hostContainers = 24;   // CT 4 word 1

    ControllerConfig();
    bool operator==(const ControllerConfig& o) const;
};

// Throws ConfigError naming the offending key (where is the key's path).
ControllerConfig ParseControllerConfig(const nlohmann::json& v, const std::string& where,
                                       ControllerConfig base);
nlohmann::json ControllerConfigToJson(const ControllerConfig& c);

}  // namespace vyxemu

#endif
