// The emulator's configuration: which adapters exist and what they answer.
// Read from and written to JSON (the --config file and the --state file use
// the same format; see emulator/README.md).
#ifndef VYXEMU_CONFIG_H
#define VYXEMU_CONFIG_H

#include "cache_spares.h"
#include "controller_config.h"

#include <nlohmann/json.hpp>

#include "cluster_model.h"
#include "container_model.h"
#include "disk_model.h"
#include "enclosures.h"
#include "flash_store.h"
#include "jobs.h"
#include "nvram_battery.h"

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vyxemu {

constexpr int kMaxAdapters = 16;   // vyx0 to vyx15
constexpr int kMaxBuses = 10;      // the channel reply has room for 10
constexpr int kMaxTargets = 16;
constexpr int kMaxLuns = 8;

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Revision {
    std::uint32_t external = 0;
    std::uint32_t build = 0;
    bool operator==(const Revision& o) const { return external == o.external && build == o.build; }
};

struct DiskConfig {
    int bus = 0;
    int target = 0;
    int lun = 0;
    std::uint64_t size = 0;  // bytes, a multiple of 512
    std::string vendor;      // at most 8 characters
    std::string product;     // at most 16
    std::string revision;    // at most 4
    std::string serial;      // at most 20
    DiskModelConfig model;   // inquiry, defects, SMART, faults (disk_model.h)
    bool operator==(const DiskConfig& o) const;
};

// The host's disk device of one container, as the driver's disk query
// reports it.
struct HostDiskConfig {
    std::uint32_t container = 0;
    int instance = -1;
    int bus = -1;
    int target = -1;
    int lun = -1;
    bool valid = true;
    bool locked = false;
    bool deleted = false;
    bool unmapped = false;
    std::string name;  // at most 10 characters
    bool operator==(const HostDiskConfig& o) const;
};

struct AdapterConfig {
    int index = 0;
    // Adapter-information reply (FIB 703) words.
    std::uint32_t platform = 19;      // word 0
    std::uint32_t state = 1;          // word 1
    std::uint32_t stateDetail = 0;    // word 2
    Revision monitorRevision;         // words 9, 10
    Revision biosRevision;            // words 11, 12
    Revision hardwareRevision;        // words 13, 14
    std::uint32_t clusterMode = 0;    // word 15
    std::uint32_t clusterFlag = 0;    // word 16
    std::array<std::uint32_t, 2> clusterWords{{0, 0}};  // words 17, 18
    std::uint32_t featureFlags = 0;   // word 20
    std::uint32_t oem = 1;            // word 21
    std::map<int, std::uint32_t> infoWords;  // other words (3-8, 19), uninterpreted
    // Revision check (FIB 701) and driver check (MINIPORT_REV_CHECK).
    Revision firmwareRevision;
    bool firmwareCompatible = true;
    Revision driverRevision;
    bool driverCompatible = true;
    // Adapter state.
    std::array<std::uint32_t, 2> serial{{0, 0}};
    bool paused = false;
    // The host's instance of the adapter's disks (c<instance>t<container>d0);
    // by default the adapter's index.
    int hostInstance = 0;
    // When a timed pause ends: milliseconds since the epoch (0: the pause,
    // if any, has no time limit). Saved, so a restart keeps the deadline.
    std::uint64_t pauseUntil = 0;
    int buses = 3;
    std::vector<DiskConfig> disks;
    std::vector<HostDiskConfig> hostDisks;
    std::vector<ContainerConfig> containers;  // see container_model.h
    std::uint32_t configAge = 1;              // the configuration's age
    std::vector<JobConfig> jobs;              // see jobs.h
    std::uint32_t softErrorState = 0;         // soft-error reporting: 0 off, 1 cleared, 2 set
    // Answers of the controller's container commands.
    ControllerConfig controller;
    // Cache, failover spares, NVRAM and battery (cache_spares.h,
    // nvram_battery.h).
    CacheConfig cache;
    SparesConfig spares;
    NvramConfig nvram = DefaultNvram();
    std::vector<EnclosureConfig> enclosures;  // see enclosures.h
    FlashConfig flash;                        // see flash_store.h
    bool operator==(const AdapterConfig& o) const;
};

struct EmulatorConfig {
    std::vector<AdapterConfig> adapters;
    ClusterSetup cluster;  // clustered pairs and their disk sets (cluster_model.h)
    bool operator==(const EmulatorConfig& o) const { return adapters == o.adapters && cluster == o.cluster; }
};

// One adapter, vyx0, with six disks on three buses.
EmulatorConfig DefaultConfig();
AdapterConfig DefaultAdapter(int index);

// Throws ConfigError naming the offending key.
EmulatorConfig ParseConfig(const nlohmann::json& doc);
nlohmann::json ConfigToJson(const EmulatorConfig& config);

// Throws ConfigError when the file cannot be read or parsed.
EmulatorConfig LoadConfigFile(const std::string& path);
// Writes a temporary file beside path and renames it over path. Returns
// false (errno set) on failure.
bool SaveConfigFile(const std::string& path, const EmulatorConfig& config);

}  // namespace vyxemu

#endif
