// Jobs the emulated adapter runs on its own (verify, scrub, rebuild,
// create, ...): each adapter's "jobs" list in the configuration, and the
// answers to the host's job requests of FIB 700 (all jobs, the jobs of one
// container or device, one job's progress).
#ifndef VYXEMU_JOBS_H
#define VYXEMU_JOBS_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "vyx_wire.h"

namespace vyxemu {

struct AdapterConfig;
struct ContainerConfig;
struct DiskConfig;
struct FibRequest;

// Every job report fits in one reply block: (512 - 40) / 36.
constexpr std::size_t kMaxJobs = 13;

// Report status codes.
enum : std::uint32_t {
    kJobFinished = 1,
    kJobSuspended = 101,
    kJobRunning = 102,
};

struct JobConfig {
    std::uint32_t id = 0;          // non-zero, unique on the adapter
    std::uint32_t kind = 0;        // job kind code
    std::uint32_t object = 0;      // container number or drive handle, by the kind
    std::uint32_t status = kJobRunning;
    std::uint32_t total = 0;
    std::uint32_t done = 0;        // at most total
    std::uint32_t extra1 = 0, extra2 = 0;
    bool operator==(const JobConfig& o) const;
};

// What a job kind works on.
enum class JobObject { None, Device, Container };
// False for a kind the adapter does not run.
bool JobKindKnown(std::uint32_t kind, JobObject* object);
// A job whose status says it still runs (running or suspended).
bool JobLive(const JobConfig& job);

// Reads an adapter's "jobs" list against its disks and containers; throws
// ConfigError naming the offending key.
std::vector<JobConfig> ParseJobs(const nlohmann::json& list, const std::string& where,
                                 const std::vector<DiskConfig>& disks,
                                 const std::vector<ContainerConfig>& containers);
nlohmann::json JobsToJson(const std::vector<JobConfig>& jobs);

// Requests 100 to 103; false (block untouched) for any other code.
bool HandleJobRequest(FibRequest& request, _FIB& fib);

}  // namespace vyxemu

#endif
