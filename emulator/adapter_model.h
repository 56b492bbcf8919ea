// One emulated adapter: its configuration (buses, disks, host disks and the
// values it answers with) and its runtime state (adapter-initiated FIB
// channels). Later FIB families add partitions, containers and tasks here.
#ifndef VYXEMU_ADAPTER_MODEL_H
#define VYXEMU_ADAPTER_MODEL_H

#include "config.h"
#include "ct_continuation.h"
#include "flash_store.h"
#include "vyx_wire.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <array>
#include <vector>

namespace vyxemu {

// Steps at every change of any adapter's configuration or of the clusters
// (one count for the whole process: what an adapter's container commands
// see also depends on its partner's disk sets). What is built from the
// configuration is kept while the count stands.
std::uint64_t ConfigGeneration();
void StepConfigGeneration();
// Held for one request or control command: when the generation moved
// meanwhile it steps once more at the end, since a handler may change the
// configuration through a reference it took before a model was built.
class GenerationFence {
public:
    GenerationFence() : at_(ConfigGeneration()) {}
    ~GenerationFence() {
        if (ConfigGeneration() != at_) StepConfigGeneration();
    }
    GenerationFence(const GenerationFence&) = delete;
    GenerationFence& operator=(const GenerationFence&) = delete;

private:
    std::uint64_t at_;
};

class AdapterModel {
public:
    // FIBs queued on one channel beyond this drop the oldest: a client that
    // never reads its channel must not grow the emulator without bound.
    static constexpr std::size_t kMaxQueuedFibs = 1024;

    // A timed pause saved with the configuration runs on to its deadline.
    explicit AdapterModel(AdapterConfig config);

    int Index() const { return config_.index; }
    const AdapterConfig& Config() const { return config_; }
    // Every change goes through here: it steps the configuration generation.
    // The emulator steps it again after a request or control command that
    // asked for it, so changes made through the reference later in the same
    // request are seen too.
    AdapterConfig& MutableConfig() {
        StepConfigGeneration();
        return config_;
    }
    // The adapter's jobs, changed without stepping the generation: nothing
    // built from the configuration reads them (a job's end effect on its
    // container goes through MutableConfig), and running jobs change them at
    // every request.
    std::vector<JobConfig>& MutableJobs() { return config_.jobs; }

    // The container model the container queries answer from, kept while the
    // configuration generation stands; `build` makes a new one when it has
    // moved.
    template <typename Build>
    const ContainerModel& KeptContainers(Build build) {
        const std::uint64_t now = ConfigGeneration();
        if (keptContainers_ == nullptr || keptGeneration_ != now) {
            keptContainers_ = build();
            keptGeneration_ = now;
        }
        return *keptContainers_;
    }

    // Adapter-initiated FIB channels. Channel numbers are never 0.
    std::uint32_t OpenChannel(int client);
    // False when the channel does not exist or is not the client's.
    bool CloseChannel(int client, std::uint32_t channel);
    // 0 with the oldest queued FIB; EAGAIN when the queue is empty; EINVAL
    // for a channel that does not exist or is not the client's.
    // The oldest FIB of the channel; *dropped (when given) takes the number
    // of FIBs the channel dropped for want of room since the last fetch that
    // reported them (a count that does not fit stays at the largest word).
    int NextFib(int client, std::uint32_t channel, _FIB& out, std::uint32_t* dropped = nullptr);
    // Queues a copy on every open channel; returns how many channels got it.
    // The adapter's event sequence steps up.
    std::size_t RaiseEvent(const _FIB& fib);
    // Blocks raised on the channels so far (events and job reports alike),
    // whether or not a channel was open.
    std::uint64_t RaisedCount() const { return raised_; }
    // The event sequence clients read without asking (the event page the
    // server maps, see vyx_wire.h); null keeps none.
    void SetEventSequence(std::uint64_t* sequence) { eventSequence_ = sequence; }
    void StepEventSequence();
    void DropClient(int client);
    std::size_t ChannelCount() const { return channels_.size(); }

    // Host disks are no input of the container model: a change through the
    // pointer does not step the generation.
    HostDiskConfig* FindHostDisk(std::uint32_t container);

    // Container-command answers being fetched in continuation pieces.
    CtContinuations& Continuations() { return continuations_; }
    // The flash write in progress (flash_store.h).
    FlashSession& Flash() { return flash_; }
    // Enclosure statuses the next enclosure requests answer (enclosures.cpp).
    std::deque<std::uint32_t>& EnclosureAnswers() { return enclosureAnswers_; }

    // Paused I/O. Pause raises event code 9 on every channel when the adapter
    // was running; resume (release, or the pause's time running out) raises
    // code 10. seconds 0 pauses without a time limit. Both return whether
    // the paused state or its deadline (both saved) changed.
    bool PauseIo(std::uint32_t seconds);
    bool ResumeIo();
    // Resumes when a timed pause has run out by now; true when it did.
    bool CheckPauseDeadline(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // Milliseconds until a timed pause runs out (0 when it has); -1 without one.
    long PauseDelayMs() const;
    // Queues an event notification (kind 1) with the code and words.
    std::size_t RaiseEventCode(std::uint32_t code, std::initializer_list<std::uint32_t> words = {});

    // The highest job id handed out (jobs.cpp): ids of ended jobs are not
    // handed out again while the emulator runs.
    std::uint32_t HighestJobId() const { return highestJobId_; }
    void SetHighestJobId(std::uint32_t id) { highestJobId_ = id; }
    // Jobs the adapter starts begin held (control `job N hold new`); runtime only.
    bool HoldNewJobs() const { return holdNewJobs_; }
    void SetHoldNewJobs(bool on) { holdNewJobs_ = on; }
    // The rate every job started from now on takes (0: its own).
    std::uint32_t NewJobRate() const { return newJobRate_; }
    void SetNewJobRate(std::uint32_t rate) { newJobRate_ = rate; }

    // Blocks read from each drive (CT 90), by internal id; runtime only.
    std::map<std::uint32_t, std::uint64_t>& DriveReads() { return driveReads_; }
    // The in-memory partition table as the host last read it whole (CT 85):
    // the host names entries by their index in it, and removing one entry
    // must not move the others under the host's feet.
    std::vector<std::array<std::uint8_t, 160>>& PartitionSnapshot() { return partitionSnapshot_; }

private:
    struct Channel {
        int client;
        std::deque<_FIB> queue;
        std::uint32_t dropped = 0;  // FIBs dropped since the last fetch that reported them
    };
    AdapterConfig config_;
    std::map<std::uint32_t, Channel> channels_;
    std::uint32_t nextChannel_ = 1;
    CtContinuations continuations_;
    FlashSession flash_;
    std::deque<std::uint32_t> enclosureAnswers_;
    bool pauseTimed_ = false;
    std::uint32_t highestJobId_ = 0;
    bool holdNewJobs_ = false;
    std::uint32_t newJobRate_ = 0;
    std::map<std::uint32_t, std::uint64_t> driveReads_;
    std::vector<std::array<std::uint8_t, 160>> partitionSnapshot_;
    std::chrono::steady_clock::time_point pauseDeadline_{};
    std::uint64_t* eventSequence_ = nullptr;
    std::uint64_t raised_ = 0;
    std::unique_ptr<ContainerModel> keptContainers_;
    std::uint64_t keptGeneration_ = 0;
};

}  // namespace vyxemu

#endif
