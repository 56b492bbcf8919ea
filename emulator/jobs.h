// Jobs the emulated adapter runs on its own (verify, scrub, rebuild,
// create, ...): each adapter's "jobs" list in the configuration, the job
// model that moves them (real-time progress, progress reports on every
// event channel, the final report and the change a job stands for), the
// answers to the host's job requests of FIB 700 (lists, progress, stop,
// suspend, resume, jobs a host program runs) and the "job" control
// commands that let tests move a job without waiting for it.
#ifndef VYXEMU_JOBS_H
#define VYXEMU_JOBS_H

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vyx_wire.h"

namespace vyxemu {

class AdapterModel;
class Emulator;
struct AdapterConfig;
struct ContainerConfig;
struct DiskConfig;
struct FibRequest;

// Every job report fits in one reply block: (512 - 40) / 36.
constexpr std::size_t kMaxJobs = 13;

// Report status codes: 1 and 2 finished well, 3 stopped, 4 failed (the
// library shows 3 as "terminated" and 4 as "failed"), 101 and 102 live.
enum : std::uint32_t {
    kJobFinished = 1,
    kJobStopped = 3,
    kJobFailed = 4,
    kMaxEndedJobStatus = 99,  // an ended job's status: 1 to 99
    kJobSuspended = 101,
    kJobRunning = 102,
};

// A job that runs without its own rate takes about this long from 0 to its
// total.
constexpr std::uint32_t kDefaultJobSeconds = 4;
// A job that failed stays listed (with its final status) this long, so a
// host that waited for it can still see how it ended.
constexpr std::chrono::seconds kFailedJobLinger{10};
// Progress reports of a running job are sent at most this often.
constexpr std::chrono::milliseconds kJobTick{200};

using JobClock = std::chrono::steady_clock;

struct JobConfig {
    std::uint32_t id = 0;          // non-zero, unique on the adapter
    std::uint32_t kind = 0;        // job kind code
    std::uint32_t object = 0;      // container number or drive handle, by the kind
    std::uint32_t status = kJobRunning;
    std::uint32_t total = 0;
    std::uint32_t done = 0;        // at most total
    std::uint32_t extra1 = 0, extra2 = 0;
    std::uint32_t rate = 0;        // work per second; 0: the total in kDefaultJobSeconds
    bool hold = false;             // does not advance by itself (tests move it)
    bool buildsParity = false;     // a scrub or clear that builds a RAID-5's parity
    // A zero: the partitions on its disk when it started, as {container,
    // start in 64 KiB units}; its end clears only these (unknown, as in a
    // configuration that lists none: the whole disk).
    bool partitionsKnown = false;
    std::vector<std::array<std::uint32_t, 2>> partitionsAtStart;
    bool operator==(const JobConfig& o) const;  // the saved fields

    // Runtime only (not saved, not compared).
    JobClock::time_point last{};         // last advance; epoch: not yet seen
    double carry = 0;                    // work done since the last whole unit
    JobClock::time_point lingerUntil{};  // an ended job is listed until then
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

// Requests 100 to 106 and 108 to 110; false (block untouched) for any
// other code.
bool HandleJobRequest(FibRequest& request, _FIB& fib);

// Starts a job on the adapter: assigns a free id when job.id is 0, appends
// it (dropping the oldest ended job when the list is full), sends its first
// progress report on every open channel and returns its id; 0 when the
// adapter already runs kMaxJobs live jobs or the id is taken. The job then
// advances by itself (unless held or run by a host program), reports its
// progress, ends with a final report and applies its kind's end effect.
// The caller saves the configuration (Emulator::NotifyChanged) as after any
// change.
std::uint32_t StartJob(AdapterModel& adapter, JobConfig job);

// Starts the create job (kind 103) of mirror number, which is being
// created; when the adapter already runs kMaxJobs live jobs (or other
// create jobs wait already) the job waits in the mirror's createQueued, to
// start when a slot frees, in the order the jobs were queued. Returns the
// job's id, or 0 when it waits (or there is no such container).
std::uint32_t StartMirrorCreateJob(AdapterModel& adapter, std::uint32_t number);
// Starts the create jobs that wait, first queued first, while slots are
// free (the emulator calls it after every change). True when the
// configuration changed.
bool StartQueuedJobs(AdapterModel& adapter);

// Ends a live job with a final report of status: done becomes the total
// for a job that finished well, the kind's end effect runs, and a job that
// did not finish well stays listed for kFailedJobLinger when linger is set.
// False for an unknown or ended job.
bool EndJob(AdapterModel& adapter, std::uint32_t id, std::uint32_t status, bool linger,
            JobClock::time_point now = JobClock::now());

// Moves the adapter's running jobs to now (reports, ends). True when a job
// ended (the configuration changed).
bool AdvanceJobs(AdapterModel& adapter, JobClock::time_point now = JobClock::now());
// True while a job of the adapter advances by itself.
bool JobsMoving(const AdapterModel& adapter);
// Milliseconds until a failed job that is still listed is listed no more
// (AdvanceJobs then announces its container's change); -1 without one.
long JobLingerDelayMs(const AdapterModel& adapter, JobClock::time_point now);

// Sends one progress report (AIF kind 2) of the job on every open channel.
void RaiseJobReport(AdapterModel& adapter, const JobConfig& job);

// What a job changes on the adapter when it ends: one row per job kind
// that changes something (jobs.cpp). succeeded is false for a job that
// was stopped or failed.
using JobEndEffect = void (*)(AdapterModel& adapter, const JobConfig& job, bool succeeded);
struct JobEffectRow {
    std::uint32_t kind;
    JobEndEffect effect;
};

// The control command "job N ..." (README.md).
std::string JobControl(Emulator& emulator, const std::string& line);

}  // namespace vyxemu

#endif
