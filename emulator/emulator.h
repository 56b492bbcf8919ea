// The emulator's core, apart from sockets: adapters, clients, the driver
// requests, fault injection, counters and the control commands. The server
// (server.h) feeds it frames and lines; tests can drive it directly.
#ifndef VYXEMU_EMULATOR_H
#define VYXEMU_EMULATOR_H

#include "adapter_model.h"
#include "config.h"
#include "faults.h"
#include "protocol.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vyxemu {

class Emulator;
void ContainerConfigChanged(Emulator& emulator);  // ct_containers.cpp

class Emulator {
public:
    explicit Emulator(const EmulatorConfig& config);

    std::vector<int> AdapterIndices() const;
    AdapterModel* Adapter(int index);

    // A client is one open descriptor of one adapter's special file.
    int NewClient(int adapterIndex);
    void ClientGone(int client);
    std::size_t ClientCount(int adapterIndex) const;

    // One driver request of a client (the open pseudo request or an ioctl).
    WireReply Handle(int client, std::uint32_t request, const std::vector<std::uint8_t>& arg);

    // One control command line; the answer is one line without newline,
    // starting with "ok" or "error".
    std::string Control(const std::string& line);

    EmulatorConfig CurrentConfig() const;
    // Receives one line per driver request (without newline).
    void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
    // Called after every change of the adapters' configuration.
    void SetChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }
    // The change handler tells how saving the state went: an empty text
    // when it was written, else what failed ("PATH: reason"). A failure is
    // written to the request log and turns the answer of the control
    // command that made the change into an error; the next save that
    // succeeds is logged too.
    void SaveOutcome(const std::string& failure);
    // What the last save failed on; empty while the state is saved.
    const std::string& SaveFailure() const { return saveFailure_; }
    // What the state file holds after a save that succeeded (the text was
    // made from it): a driver request whose change cannot be saved brings
    // the adapters back to it, so that the change the client is told failed
    // is not there either.
    void KeepSaved(EmulatorConfig saved) {
        lastSaved_ = std::move(saved);
        haveLastSaved_ = true;
    }

    std::uint64_t FibCount(int adapter, std::uint16_t command) const;      // adapter -1: all
    std::uint64_t IoctlCount(int adapter, std::uint32_t request) const;    // adapter -1: all
    std::uint64_t CtCount(int adapter, std::uint32_t command) const;       // adapter -1: all
    void CountCt(int adapter, std::uint32_t command) { ++ctCounts_[{adapter, command}]; }
    std::uint64_t ScsiCount(int adapter, std::uint32_t operation) const;  // adapter -1: all
    void CountScsi(int adapter, std::uint32_t operation) { ++scsiCounts_[{adapter, operation}]; }
    std::uint64_t ClusterCount(int adapter, std::uint32_t code) const;  // adapter -1: all
    void CountCluster(int adapter, std::uint32_t code) { ++clusterCounts_[{adapter, code}]; }
    // For handlers that change the adapters' configuration (it is saved).
    void NotifyChanged() { Changed(); }
    // Resumes adapters whose timed pause ran out (raising their events).
    void CheckPauseDeadlines();
    // Brings the adapters to the present: timed pauses and running jobs.
    void AdvanceTime();
    // How long the server may wait before AdvanceTime has work: -1 for as
    // long as it likes (no job moves and no timed pause runs by itself).
    int TickDelayMs() const;
    void ResetCounters();
    FaultSet& Faults() { return faults_; }
    // Runs the control commands of the meanwhile faults the request takes,
    // before it is served: another client's change between two requests.
    void RunMeanwhile(FaultTarget target, std::uint32_t code, int adapter);
    // Takes the delay faults the request meets: its reply goes back that
    // much later (Handle puts it in the reply).
    void TakeDelay(FaultTarget target, std::uint32_t code, int adapter);
    // A hung adapter answers no block sent to it (SENDFIB, mapped or not);
    // the driver's own requests are still answered. Not saved. When it
    // answers again it has been reset, as a driver resets an adapter that
    // stopped answering: every request the hang held fails (the server
    // takes the adapters with TakeReset and answers them with kResetErrno).
    void SetHung(int adapter, bool hung);
    std::vector<int> TakeReset();
    // Logs a line of the request log (the server's own events).
    void LogLine(const std::string& line) {
        if (log_) log_(line);
    }
    bool Hung(int adapter) const { return hungAdapters_.count(adapter) != 0; }
    // Clustered pairs and their disk sets (cluster_model.h); changes are
    // saved with NotifyChanged.
    ClusterSetup& Cluster() {
        StepConfigGeneration();
        return cluster_;
    }
    // The same, to read only.
    const ClusterSetup& ClusterNow() const { return cluster_; }
    ClusterView ClusterViewNow() const;
    // What each shared drive's entry held when both partners' entries were
    // last made equal (disk_model.cpp, SyncSharedDrives); runtime only.
    std::map<std::array<int, 4>, DiskModelConfig>& SharedDriveModels() { return sharedDriveModels_; }

private:
    friend void ContainerConfigChanged(Emulator& emulator);
    struct Client {
        int adapter;
        bool opened;
    };

    WireReply HandleRequest(int client, std::uint32_t request, const std::vector<std::uint8_t>& arg);
    WireReply HandleSendFib(Client& client, AdapterModel& adapter, int clientId,
                            const std::vector<std::uint8_t>& arg);
    WireReply HandleSendFibMapped(Client& client, AdapterModel& adapter, int clientId,
                                  const std::vector<std::uint8_t>& arg);
    WireReply HandleRevCheck(AdapterModel& adapter, const std::vector<std::uint8_t>& arg);
    WireReply HandleQueryDisk(AdapterModel& adapter, const std::vector<std::uint8_t>& arg);
    WireReply HandleDeleteDisk(AdapterModel& adapter, const std::vector<std::uint8_t>& arg);
    void Changed();
    void RevertToSaved();
    std::string ControlCommand(const std::string& line);

    std::map<int, std::unique_ptr<AdapterModel>> adapters_;
    std::map<int, Client> clients_;
    int nextClient_ = 1;
    FaultSet faults_;
    std::set<int> hungAdapters_;
    std::vector<int> resetAdapters_;  // answering again since the server last looked
    long pendingDelayMs_ = 0;         // of the request being served
    ClusterSetup cluster_;
    std::map<std::array<int, 4>, DiskModelConfig> sharedDriveModels_;
    std::vector<std::uint8_t>* mappedBuffer_ = nullptr;  // the host buffer of the block being answered
    std::map<std::pair<int, std::uint16_t>, std::uint64_t> fibCounts_;
    std::map<std::pair<int, std::uint32_t>, std::uint64_t> ioctlCounts_;
    std::map<std::pair<int, std::uint32_t>, std::uint64_t> ctCounts_;
    std::map<std::pair<int, std::uint32_t>, std::uint64_t> scsiCounts_;
    std::map<std::pair<int, std::uint32_t>, std::uint64_t> clusterCounts_;
    std::function<void()> onChange_;
    std::string saveFailure_;
    bool saveFailedNow_ = false;  // a save failed during the current control command or request
    EmulatorConfig lastSaved_;
    bool haveLastSaved_ = false;
    std::function<void(const std::string&)> log_;
};

// What a request held by a hang is failed with once its adapter was reset.
constexpr int kResetErrno = EIO;

// Names of the driver requests as the control commands take them
// ("SENDFIB" or "FSACTL_SENDFIB"); false for an unknown name.
bool IoctlFromName(const std::string& name, std::uint32_t& request);
std::string IoctlName(std::uint32_t request);

}  // namespace vyxemu

#endif
