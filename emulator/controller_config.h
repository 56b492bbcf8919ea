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
#include <vector>

namespace vyxemu {

// A boot parameter: its name (at most 59 characters) and current value.
struct BootParam {
    std::string name;
    std::uint32_t value = 0;
    bool operator==(const BootParam& o) const { return name == o.name && value == o.value; }
};

// An NVRAM boot-parameter slot: the parameter number (0xFF empty) and value.
struct NvSlot {
    std::uint32_t param = 0xFF;
    std::uint32_t value = 0;
    bool operator==(const NvSlot& o) const { return param == o.param && value == o.value; }
};

struct ControllerConfig {
    static constexpr std::size_t kParamWords = 72;  // eight blocks of nine words
    static constexpr std::size_t kMiscWords = 10;

    std::array<std::uint32_t, kParamWords> containerParams{};  // CT 73 reply
    std::array<std::uint32_t, kMiscWords> miscWords{};          // CT 87 reply (words 4, 5: the serial)
    std::uint32_t containerSlots = 64;   // CT 4 word 0
    std::uint32_t hostContainers = 24;   // CT 4 word 1
    std::uint32_t scsiMethod = 1;        // CT 64 word 0
    std::uint32_t devicesPerBus = 16;    // SCSI request 9, word 2
    std::vector<BootParam> commonParams;    // CT 75 numbers 0..n-1
    std::vector<BootParam> platformParams;  // CT 75 numbers 0x80 | i
    std::vector<NvSlot> nvSlots;            // CT 74 / 79, one per slot
    std::array<std::uint32_t, 2> factorySerial{{0, 0}};  // CT 119 restores it
    bool panicOnBreak = false;           // CT 126

    ControllerConfig();
    bool operator==(const ControllerConfig& o) const;
};

// Throws ConfigError naming the offending key (where is the key's path).
ControllerConfig ParseControllerConfig(const nlohmann::json& v, const std::string& where,
                                       ControllerConfig base);
nlohmann::json ControllerConfigToJson(const ControllerConfig& c);

}  // namespace vyxemu

#endif
