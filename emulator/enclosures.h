// Drive enclosures with their own management processor (EMP) on the
// adapter's buses: fans, power supplies, temperature sensors, doors, drive
// slots, the alarm. The adapter answers the enclosure requests (FIB 500, VM
// command 12; layout in driver_interface/vyx_encl_wire.h) from this model;
// the control channel fails fans and supplies and changes temperatures,
// raising the enclosure events (AIF code 13).
#ifndef VYXEMU_ENCLOSURES_H
#define VYXEMU_ENCLOSURES_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct _FIB;

namespace vyxemu {

class Emulator;
struct AdapterConfig;
struct FibRequest;

struct EnclosureSlot {
    int bus = 0, target = 0, lun = 0;   // the device address the slot gives its drive
    std::uint32_t inserts = 0;          // insert count
    std::uint32_t status = 0;           // the slot's status word (bits as the status page)
    bool identifying = false;
    bool operator==(const EnclosureSlot& o) const;
};

struct EnclosureConfig {
    int bus = 0, target = 6, lun = 0;   // the processor's own address
    std::uint32_t standard = 16;        // 16: SAF-TE
    std::uint32_t diagnostic = 1;       // 0 none, 1 passed, 2 failed
    std::string vendor = "VYX";         // at most 8 characters
    std::string product = "SAFTE-BP6";  // at most 16
    std::string firmware = "0112";      // at most 4
    std::uint64_t id = 0;               // 64-bit enclosure id
    std::vector<std::uint32_t> fans;      // states: 0 unknown, 1 OK, 2 bad, 4 not installed
    std::vector<std::uint32_t> fanSpeeds; // 0 off, 1-3, 4 other
    std::vector<std::uint32_t> supplies;  // states: 1 on OK, 2 off OK, 4 on bad, 8 off bad, 16, 32
    std::vector<int> temperatures;        // degrees F, one per sensor
    std::uint32_t doors = 1;
    std::uint32_t doorState = 1;          // 0 unknown, 1 locked, 2 unlocked
    bool speaker = true;
    bool alarm = false;
    std::uint32_t threshold = 120;        // degrees F, one for the enclosure
    std::uint32_t interval = 30;          // monitor interval, seconds
    std::uint32_t uptime = 1501;          // minutes
    std::uint32_t powerCycles = 3;
    std::vector<EnclosureSlot> slots;
    bool silent = false;                  // answers nothing but "busy" (control channel)
    bool operator==(const EnclosureConfig& o) const;
};

// The default adapter's enclosure: an EMP at 0:06:0 with three fans, two
// supplies, two sensors, one door and four slots for bus 0 targets 0 to 3.
std::vector<EnclosureConfig> DefaultEnclosures();

// Throws ConfigError naming the offending key.
std::vector<EnclosureConfig> ParseEnclosures(const nlohmann::json& v, const std::string& where);
nlohmann::json EnclosuresToJson(const std::vector<EnclosureConfig>& enclosures);

// FIB 500 with VM command 12.
void HandleEnclosureRequest(FibRequest& request, _FIB& fib);

// "enclosure N ..." control commands (README.md).
std::string EnclosureControl(Emulator& emulator, const std::string& line);

// The slots that give their drive the address bus:target:lun follow that
// drive: one that leaves empties its slot, one that comes back fills it and
// counts an insert. Returns how many slots changed.
unsigned SetSlotPresence(AdapterConfig& config, int bus, int target, int lun, bool present);

}  // namespace vyxemu

#endif
