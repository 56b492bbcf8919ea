/*
 * Serves each client's driver requests against its adapter model and keeps per-adapter counters of
 * FIB commands, ioctls, container, SCSI and cluster codes. Handle is the entry point: it brings
 * time forward, clears the per-request delay and save-failure flags, dispatches through
 * HandleRequest, then undoes the configuration if a save failed meanwhile and logs one line. Every
 * configuration change goes through Changed, which starts queued jobs, steps the generation, syncs
 * shared drives and calls the change handler, whose result comes back through SaveOutcome. A
 * client must be opened before any other request is served.
 */
#include "emulator.h"

#include "fib_handlers.h"
#include "nvram_battery.h"
#include "vyx_encl_wire.h"
#include "vyx_wire.h"

#include <cerrno>
#include <cstring>

namespace vyxemu {

namespace {

// Pairs a request name, written without the FSACTL_ prefix, with its code; the same table serves
// lookups in both directions.
struct IoctlNameEntry {
    const char* name;
    unsigned long request;
};

// IoctlName returns the first entry whose code matches, so order decides the name if two codes
// were equal; the open pseudo request is not listed and Handle names it itself.
constexpr IoctlNameEntry kIoctlNames[] = {
    {"SENDFIB", FSACTL_SENDFIB},
    {"OPEN_GET_ADAPTER_FIB", FSACTL_OPEN_GET_ADAPTER_FIB},
    {"GET_NEXT_ADAPTER_FIB", FSACTL_GET_NEXT_ADAPTER_FIB},
    {"CLOSE_GET_ADAPTER_FIB", FSACTL_CLOSE_GET_ADAPTER_FIB},
    {"MINIPORT_REV_CHECK", FSACTL_MINIPORT_REV_CHECK},
    {"QUERY_DISK", FSACTL_QUERY_DISK},
    {"DELETE_DISK", FSACTL_DELETE_DISK},
    {"SENDFIB_MAPPED", VYX_WIRE_SENDFIB_MAPPED},
};

// Copies n raw bytes of an object into a new vector, the form in which structs go back to the
// client byte for byte.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

// A reply with its two leading fields zero and the given bytes, the form every successful handler
// returns.
WireReply Ok(std::vector<std::uint8_t> bytes = {}) { return WireReply{0, 0, std::move(bytes)}; }

}  // namespace

bool IoctlFromName(const std::string& name, std::uint32_t& request) {
    std::string n = name;
    // rfind from position 0 only tests the prefix: "FSACTL_SENDFIB" becomes "SENDFIB", while
    // "SENDFIB" is kept as it is; matching stays case-sensitive.
    if (n.rfind("FSACTL_", 0) == 0) n = n.substr(7);
    for (const IoctlNameEntry& e : kIoctlNames) {
        if (n == e.name) {
            request = static_cast<std::uint32_t>(e.request);
            return true;
        }
    }
    return false;
}

std::string IoctlName(std::uint32_t request) {
    for (const IoctlNameEntry& e : kIoctlNames)
        if (e.request == request) return e.name;
    // An unknown code is named by its decimal value, so a request 42 logs as "42".
    return std::to_string(request);
}

Emulator::Emulator(const EmulatorConfig& config) : cluster_(config.cluster) {
    // Adapters are keyed by their configured index, so a later entry with a repeated index
    // replaces the earlier one.
    for (const AdapterConfig& a : config.adapters)
        adapters_[a.index] = std::make_unique<AdapterModel>(a);
    // Create jobs a saved state left waiting start when it has free slots.
    for (auto& [index, adapter] : adapters_) {
        (void)index;
        (void)StartQueuedJobs(*adapter);  // the state written at start keeps what started
    }
    // Both partners' entries of each shared drive start alike: remember
    // them, so that the first change is copied the right way.
    SyncSharedDrives(*this);
}

// Collects a pointer to each adapter's configuration in ascending index order, together with the
// cluster setup.
ClusterView Emulator::ClusterViewNow() const {
    std::vector<const AdapterConfig*> adapters;
    for (const auto& [index, adapter] : adapters_) {
        (void)index;
        adapters.push_back(&adapter->Config());
    }
    return ClusterView(cluster_, adapters);
}

// Ascending order, as std::map iterates.
std::vector<int> Emulator::AdapterIndices() const {
    std::vector<int> out;
    for (const auto& [index, adapter] : adapters_) {
        (void)adapter;
        out.push_back(index);
    }
    return out;
}

// Null for an index with no adapter; callers check before use.
AdapterModel* Emulator::Adapter(int index) {
    auto it = adapters_.find(index);
    return it == adapters_.end() ? nullptr : it->second.get();
}

// Ids start at 1 and only grow, so an id is never reused; the adapter index is not checked here,
// and a client of a missing adapter gets ENXIO on its first request.
int Emulator::NewClient(int adapterIndex) {
    int id = nextClient_++;
    clients_[id] = Client{adapterIndex, false};
    return id;
}

// An unknown id is ignored; the adapter drops the client's own state before the client record is
// erased.
void Emulator::ClientGone(int client) {
    auto it = clients_.find(client);
    if (it == clients_.end()) return;
    if (AdapterModel* a = Adapter(it->second.adapter)) a->DropClient(client);
    clients_.erase(it);
}

// Only clients that passed the open request are counted.
std::size_t Emulator::ClientCount(int adapterIndex) const {
    std::size_t n = 0;
    for (const auto& [id, c] : clients_) {
        (void)id;
        if (c.adapter == adapterIndex && c.opened) ++n;
    }
    return n;
}

// A snapshot in adapter index order plus the cluster setup.
EmulatorConfig Emulator::CurrentConfig() const {
    EmulatorConfig c;
    for (const auto& [index, adapter] : adapters_) {
        (void)index;
        c.adapters.push_back(adapter->Config());
    }
    c.cluster = cluster_;
    return c;
}

// The order matters: jobs start first so their changes are part of this change, then the
// generation steps and the shared drives sync before the handler saves the result.
void Emulator::Changed() {
    // A change may have freed a job slot: create jobs that wait start now.
    for (auto& [index, adapter] : adapters_) {
        (void)index;
        (void)StartQueuedJobs(*adapter);  // what they change is saved with this change
    }
    StepConfigGeneration();
    SyncSharedDrives(*this);
    if (onChange_) onChange_();
}

// Does nothing until KeepSaved has been called; saved adapters no longer present are skipped, and
// the change handler is not called, so nothing is saved again.
void Emulator::RevertToSaved() {
    if (!haveLastSaved_) return;
    for (const AdapterConfig& saved : lastSaved_.adapters) {
        auto it = adapters_.find(saved.index);
        if (it != adapters_.end()) it->second->MutableConfig() = saved;
    }
    cluster_ = lastSaved_.cluster;
    StepConfigGeneration();
    SyncSharedDrives(*this);
    if (log_) log_("change undone: the state before it is the saved one");
}

// A failure marks the current request or command as failed; a success after a failure logs the
// text of that earlier failure before it is cleared.
void Emulator::SaveOutcome(const std::string& failure) {
    if (!failure.empty()) {
        saveFailedNow_ = true;
        if (log_) log_("state not saved: " + failure);
    } else if (!saveFailure_.empty() && log_) {
        log_("state saved again after: " + saveFailure_);
    }
    saveFailure_ = failure;
}

// A linear scan; a negative adapter sums over all adapters. With counts (0,3)=2 and (1,3)=5,
// FibCount(-1,3) is 7 and FibCount(1,3) is 5.
std::uint64_t Emulator::FibCount(int adapter, std::uint16_t command) const {
    std::uint64_t n = 0;
    for (const auto& [key, count] : fibCounts_)
        if (key.second == command && (adapter < 0 || key.first == adapter)) n += count;
    return n;
}

std::uint64_t Emulator::IoctlCount(int adapter, std::uint32_t request) const {
    std::uint64_t n = 0;
    for (const auto& [key, count] : ioctlCounts_)
        if (key.second == request && (adapter < 0 || key.first == adapter)) n += count;
    return n;
}

std::uint64_t Emulator::CtCount(int adapter, std::uint32_t command) const {
    std::uint64_t n = 0;
    for (const auto& [key, count] : ctCounts_)
        if (key.second == command && (adapter < 0 || key.first == adapter)) n += count;
    return n;
}

std::uint64_t Emulator::ScsiCount(int adapter, std::uint32_t operation) const {
    std::uint64_t n = 0;
    for (const auto& [key, count] : scsiCounts_)
        if (key.second == operation && (adapter < 0 || key.first == adapter)) n += count;
    return n;
}

std::uint64_t Emulator::ClusterCount(int adapter, std::uint32_t code) const {
    std::uint64_t n = 0;
    for (const auto& [key, count] : clusterCounts_)
        if (key.second == code && (adapter < 0 || key.first == adapter)) n += count;
    return n;
}

// However many adapters resume, Changed runs at most once.
void Emulator::CheckPauseDeadlines() {
    bool changed = false;
    for (auto& [index, adapter] : adapters_) {
        (void)index;
        if (adapter->CheckPauseDeadline()) changed = true;
    }
    if (changed) Changed();
}

// Pause deadlines go first and may save on their own; jobs and battery of all adapters then move
// to the same instant and share a single Changed.
void Emulator::AdvanceTime() {
    const GenerationFence fence;
    CheckPauseDeadlines();
    const JobClock::time_point now = JobClock::now();
    bool changed = false;
    for (auto& [index, adapter] : adapters_) {
        (void)index;
        if (AdvanceJobs(*adapter, now)) changed = true;
        if (AdvanceBattery(*adapter, now)) changed = true;
    }
    if (changed) Changed();
}

// The smallest non-negative wait over every adapter's pause, job tick, job linger and battery
// timer; for a pause of 500 ms and a battery timer of 200 ms with no job moving the result is 200,
// and -1 stays when none applies.
int Emulator::TickDelayMs() const {
    long delay = -1;
    for (const auto& [index, adapter] : adapters_) {
        (void)index;
        // A timed pause ends by itself, also when no client asks anything.
        const long pause = adapter->PauseDelayMs();
        if (pause >= 0 && (delay < 0 || pause < delay)) delay = pause;
        if (JobsMoving(*adapter) && (delay < 0 || kJobTick.count() < delay)) delay = kJobTick.count();
        const long linger = JobLingerDelayMs(*adapter, JobClock::now());
        if (linger >= 0 && (delay < 0 || linger < delay)) delay = linger;
        const long battery = BatteryDelayMs(*adapter, JobClock::now());
        if (battery >= 0 && (delay < 0 || battery < delay)) delay = battery;
    }
    return static_cast<int>(delay);
}

// Each taken rule's command runs as a control command line; its answer only goes to the log and
// never changes the request's reply.
void Emulator::RunMeanwhile(FaultTarget target, std::uint32_t code, int adapter) {
    for (const FaultRule& rule : faults_.TakeRules(target, code, adapter, FaultAction::Meanwhile)) {
        const std::string answer = Control(rule.command);
        if (log_) log_("meanwhile: " + rule.command + ": " + answer);
    }
}

// Delays add up over the rules taken: two rules of 100 and 250 ms give a reply delayed 350 ms.
void Emulator::TakeDelay(FaultTarget target, std::uint32_t code, int adapter) {
    for (const FaultRule& rule : faults_.TakeRules(target, code, adapter, FaultAction::Delay))
        pendingDelayMs_ += rule.delayMs;
}

// Only an adapter that actually was hung is queued for reset, so un-hanging one twice or one never
// hung queues nothing.
void Emulator::SetHung(int adapter, bool hung) {
    if (hung)
        hungAdapters_.insert(adapter);
    else if (hungAdapters_.erase(adapter) != 0)
        resetAdapters_.push_back(adapter);
}

// The swap leaves the list empty, so each reset is reported to the server once.
std::vector<int> Emulator::TakeReset() {
    std::vector<int> taken;
    taken.swap(resetAdapters_);
    return taken;
}

// Per-adapter drive read counts are cleared along with the emulator's own counters.
void Emulator::ResetCounters() {
    scsiCounts_.clear();
    clusterCounts_.clear();
    ctCounts_.clear();
    fibCounts_.clear();
    ioctlCounts_.clear();
    for (auto& [index, adapter] : adapters_) adapter->DriveReads().clear();
}

WireReply Emulator::Handle(int clientId, std::uint32_t request, const std::vector<std::uint8_t>& arg) {
    const GenerationFence fence;
    AdvanceTime();
    // A change the state file did not take is no change done: the client is
    // answered with a failure (the adapter holds the change until the
    // emulator stops, as for a control command), whether or not the request
    // log can tell it.
    saveFailedNow_ = false;
    // Cleared before serving so that only delay faults this request meets reach its reply.
    pendingDelayMs_ = 0;
    WireReply reply = HandleRequest(clientId, request, arg);
    // A request that gets no reply carries no delay.
    if (!reply.noReply) reply.delayMs = pendingDelayMs_;
    pendingDelayMs_ = 0;
    if (saveFailedNow_) {
        // The adapter did not take the change: it is undone, so that a client
        // that reads back finds what it was told.
        RevertToSaved();
        // A request that gets no reply stays without one even when its change was undone.
        if (!reply.noReply) reply = WireReply::Fail(EIO);
    }
    if (log_) {
        // A client that no longer exists, or never did, is logged with adapter -1.
        auto it = clients_.find(clientId);
        std::string line = "adapter " + std::to_string(it != clients_.end() ? it->second.adapter : -1) +
                           " client " + std::to_string(clientId) + " " +
                           (request == VYX_WIRE_OPEN ? std::string("OPEN") : IoctlName(request));
        // A block sent with a mapped buffer is described as any other.
        const bool sendFib = (request == FSACTL_SENDFIB && arg.size() == sizeof(_FIB)) ||
                             (request == VYX_WIRE_SENDFIB_MAPPED && arg.size() >= sizeof(_FIB));
        // The size checks above let the memcpy read a whole FIB: plain SENDFIB must be exactly one
        // FIB, the mapped form a FIB followed by its buffer.
        if (sendFib) {
            _FIB fib;
            std::memcpy(&fib, arg.data(), sizeof fib);
            line += " fib " + std::to_string(fib.Header.Command);
            // Data word 0 picks the sub-command; the detail is word 1 for container config, word 4
            // for SCSI, and for enclosures word 1 split in halves, so 0x00020005 logs as enclosure
            // 2 sub 5.
            if (fib.Header.Command == FIB_ContainerCommand && FibDataWord(fib, 0) == VYX_VM_CONTAINER_CONFIG)
                line += " ct " + std::to_string(FibDataWord(fib, 1));
            if (fib.Header.Command == FIB_ContainerCommand && FibDataWord(fib, 0) == VYX_VM_SCSI)
                line += " scsi " + std::to_string(FibDataWord(fib, 4));
            if (fib.Header.Command == FIB_ClusterCommand) line += " cluster " + std::to_string(FibDataWord(fib, 0));
            if (fib.Header.Command == FIB_ContainerCommand && FibDataWord(fib, 0) == VYX_VM_ENCLOSURE)
                line += " enclosure " + std::to_string(FibDataWord(fib, 1) >> 16) + " sub " +
                        std::to_string(FibDataWord(fib, 1) & 0xFFFF);
            // The answered FIB is the first part of a successful reply; for the mapped form the
            // buffer follows it.
            if (reply.result == 0 && reply.bytes.size() >= sizeof fib) {
                std::memcpy(&fib, reply.bytes.data(), sizeof fib);
                line += " word0 " + std::to_string(FibDataWord(fib, 0));
            }
        }
        if (reply.noReply) {
            line += " -> no reply";
        } else {
            line += " -> " + std::to_string(reply.result);
            if (reply.result < 0) line += " errno " + std::to_string(reply.errnoValue);
            if (reply.delayMs > 0) line += " (reply delayed " + std::to_string(reply.delayMs) + " ms)";
        }
        log_(line);
    }
    return reply;
}

WireReply Emulator::HandleRequest(int clientId, std::uint32_t request,
                                  const std::vector<std::uint8_t>& arg) {
    // The checks run in this order: unknown client EBADF, missing adapter ENXIO, then open
    // handling, then EBADF for an unopened client.
    auto cit = clients_.find(clientId);
    if (cit == clients_.end()) return WireReply::Fail(EBADF);
    Client& client = cit->second;
    AdapterModel* adapter = Adapter(client.adapter);
    if (adapter == nullptr) return WireReply::Fail(ENXIO);
    const VyxWireArgSpec* spec = VyxWireFindArgSpec(request);

    if (request == VYX_WIRE_OPEN) {
        // A second open on the same client fails with EINVAL.
        if (client.opened || arg.size() != spec->SendLength) return WireReply::Fail(EINVAL);
        int e = 0;
        // An open fault leaves the client unopened, so it may try again.
        if (faults_.TakeErrno(FaultTarget::Open, 0, client.adapter, e)) return WireReply::Fail(e);
        client.opened = true;
        return Ok();
    }
    if (!client.opened) return WireReply::Fail(EBADF);
    // Counted before the spec and length checks, so unknown and malformed requests are counted
    // too.
    ++ioctlCounts_[{client.adapter, request}];
    if (spec == nullptr) return WireReply::Fail(ENOTTY);
    // Handlers below copy fixed-size records out of arg and rely on this exact length.
    if (arg.size() != spec->SendLength) return WireReply::Fail(EINVAL);
    int e = 0;
    if (faults_.TakeErrno(FaultTarget::Ioctl, request, client.adapter, e)) return WireReply::Fail(e);

    switch (request) {
    case FSACTL_SENDFIB:
        return HandleSendFib(client, *adapter, clientId, arg);
    case VYX_WIRE_SENDFIB_MAPPED:
        return HandleSendFibMapped(client, *adapter, clientId, arg);
    case FSACTL_MINIPORT_REV_CHECK:
        return HandleRevCheck(*adapter, arg);
    case FSACTL_OPEN_GET_ADAPTER_FIB: {
        // The new channel number goes back as four raw bytes.
        std::uint32_t channel = adapter->OpenChannel(clientId);
        return Ok(Bytes(&channel, sizeof channel));
    }
    case FSACTL_GET_NEXT_ADAPTER_FIB: {
        VYX_WIRE_GET_NEXT_ADAPTER_FIB record;
        std::memcpy(&record, arg.data(), sizeof record);
        _FIB fib;
        std::uint32_t dropped = 0;
        // A nonzero result is the errno the request fails with.
        int rc = adapter->NextFib(clientId, record.Channel, fib, &dropped);
        if (rc != 0) return WireReply::Fail(rc);
        // The address word goes back as the number of FIBs the channel lost.
        record.FibAddress = dropped;
        std::vector<std::uint8_t> out = Bytes(&record, sizeof record);
        // The reply is the record followed by the FIB it names.
        out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&fib),
                   reinterpret_cast<const std::uint8_t*>(&fib) + sizeof fib);
        return Ok(std::move(out));
    }
    case FSACTL_CLOSE_GET_ADAPTER_FIB: {
        std::uint32_t channel;
        std::memcpy(&channel, arg.data(), sizeof channel);
        // A channel the client does not hold fails with EINVAL.
        if (!adapter->CloseChannel(clientId, channel)) return WireReply::Fail(EINVAL);
        return Ok();
    }
    case FSACTL_QUERY_DISK:
        return HandleQueryDisk(*adapter, arg);
    case FSACTL_DELETE_DISK:
        return HandleDeleteDisk(*adapter, arg);
    default:
        return WireReply::Fail(ENOTTY);
    }
}

// A block with the host buffer the driver mapped for it: the handler may
// write the buffer, and both go back.
WireReply Emulator::HandleSendFibMapped(Client& client, AdapterModel& adapter, int clientId,
                                        const std::vector<std::uint8_t>& arg) {
    // Everything past the first FIB_SIZE bytes is the buffer; handlers reach it only through
    // mappedBuffer_ during the call, and the pointer is cleared right after so later blocks
    // without a buffer see null.
    std::vector<std::uint8_t> buffer(arg.begin() + FIB_SIZE, arg.end());
    mappedBuffer_ = &buffer;
    WireReply reply = HandleSendFib(client, adapter, clientId, std::vector<std::uint8_t>(arg.begin(), arg.begin() + FIB_SIZE));
    mappedBuffer_ = nullptr;
    // A failed block returns no buffer.
    if (reply.result < 0) return reply;
    // The buffer goes back after the FIB with whatever the handler wrote into it.
    reply.bytes.insert(reply.bytes.end(), buffer.begin(), buffer.end());
    return reply;
}

WireReply Emulator::HandleSendFib(Client& client, AdapterModel& adapter, int clientId,
                                  const std::vector<std::uint8_t>& arg) {
    _FIB fib;
    std::memcpy(&fib, arg.data(), sizeof fib);
    const std::uint16_t command = fib.Header.Command;
    // Counted before the length check, so refused blocks are counted as well.
    ++fibCounts_[{client.adapter, command}];
    // A block whose own lengths do not fit it is refused before any handler
    // reads it.
    if (fib.Header.Size > FIB_DATA_SIZE || fib.Header.SenderSize != FIB_SENDER_SIZE)
        return WireReply::Fail(EINVAL);
    // A hung adapter takes the block and answers it only by failing it
    // when it is reset.
    if (Hung(client.adapter)) {
        // The server keeps such a request and fails it with kResetErrno once TakeReset reports the
        // adapter.
        WireReply held = WireReply::Fail(kNoReply);
        held.heldByHang = true;
        return held;
    }
    // Faults are taken only after the hang check, so a hung adapter consumes none; meanwhile
    // commands run before delay and errno faults are taken.
    RunMeanwhile(FaultTarget::Fib, command, client.adapter);
    TakeDelay(FaultTarget::Fib, command, client.adapter);
    int e = 0;
    if (faults_.TakeErrno(FaultTarget::Fib, command, client.adapter, e)) return WireReply::Fail(e);
    if (FibHandler handler = FindFibHandler(command)) {
        FibRequest request{*this, adapter, clientId};
        request.hostBuffer = mappedBuffer_;
        handler(request, fib);
        // A non-negative errnoValue or kNoReply turns the reply into a failure; any other value
        // means the FIB now holds the answer.
        if (request.errnoValue >= 0 || request.errnoValue == kNoReply) return WireReply::Fail(request.errnoValue);
    } else {
        // An unknown command still succeeds as an ioctl; the failure is only in the FIB's status.
        ReplyFibStatus(fib, VYX_FIB_STATUS_UNKNOWN_COMMAND);
    }
    for (const FaultRule& rule : faults_.TakeReplyRules(command, client.adapter))
        SetFibDataWord(fib, rule.action == FaultAction::Status ? 0 : rule.word, rule.value);
    return Ok(Bytes(&fib, sizeof fib));
}

// The client's record goes back with three fields taken from the adapter configuration and the
// rest as sent.
WireReply Emulator::HandleRevCheck(AdapterModel& adapter, const std::vector<std::uint8_t>& arg) {
    FSA_MINIPORT_REV_CHECK record;
    std::memcpy(&record, arg.data(), sizeof record);
    const AdapterConfig& c = adapter.Config();
    record.ComponentOrCompatible = c.driverCompatible ? 1 : 0;
    record.ExternalRevision = c.driverRevision.external;
    record.BuildNumber = c.driverRevision.build;
    return Ok(Bytes(&record, sizeof record));
}

WireReply Emulator::HandleQueryDisk(AdapterModel& adapter, const std::vector<std::uint8_t>& arg) {
    _UNIX_QUERY_DISK q;
    std::memcpy(&q, arg.data(), sizeof q);
    // A negative container fails; the flags and name are cleared first, so an unknown container
    // answers all flags zero.
    if (q.ContainerNumber < 0) return WireReply::Fail(EINVAL);
    q.Valid = q.Locked = q.Deleted = q.Unmapped = 0;
    std::memset(q.DiskDeviceName, 0, sizeof q.DiskDeviceName);
    const HostDiskConfig* h = adapter.FindHostDisk(static_cast<std::uint32_t>(q.ContainerNumber));
    HostDiskConfig implied;
    // An implied disk is only reported here and is not added to the configuration.
    if (h == nullptr && ImpliedHostDisk(adapter.Config(), static_cast<std::uint32_t>(q.ContainerNumber), implied))
        h = &implied;
    if (h != nullptr) {
        q.Bus = h->bus;
        q.Target = h->target;
        q.Lun = h->lun;
        q.Instance = h->instance;
        q.Valid = h->valid ? 1 : 0;
        q.Locked = h->locked ? 1 : 0;
        q.Deleted = h->deleted ? 1 : 0;
        q.Unmapped = h->unmapped ? 1 : 0;
        // At most 10 bytes of the name are copied, so a 12-character name keeps its first 10.
        std::memcpy(q.DiskDeviceName, h->name.data(), std::min<std::size_t>(h->name.size(), 10));
    }
    return Ok(Bytes(&q, sizeof q));
}

WireReply Emulator::HandleDeleteDisk(AdapterModel& adapter, const std::vector<std::uint8_t>& arg) {
    VYX_WIRE_DELETE_DISK record;
    std::memcpy(&record, arg.data(), sizeof record);
    HostDiskConfig* h = adapter.FindHostDisk(record.ContainerNumber);
    HostDiskConfig implied;
    // An implied disk is added to the configuration so its deletion can be saved.
    if (h == nullptr && ImpliedHostDisk(adapter.Config(), record.ContainerNumber, implied)) {
        adapter.MutableConfig().hostDisks.push_back(implied);
        h = adapter.FindHostDisk(record.ContainerNumber);
    }
    if (h == nullptr) return WireReply::Fail(ENXIO);
    // Changed runs only when a flag actually changes, so deleting an already deleted disk causes
    // no save.
    if (!h->deleted || h->valid || h->locked) {
        h->deleted = true;
        h->valid = false;
        h->locked = false;
        Changed();
    }
    return Ok();
}

}  // namespace vyxemu
