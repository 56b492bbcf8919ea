/*
 * Keeps the runtime side of one emulated adapter: a process-wide configuration generation count,
 * per-client channels that queue copies of adapter-raised FIBs, and paused I/O with an optional
 * deadline. Raising an event copies the FIB into every open channel's bounded queue and then steps
 * the shared event sequence when one is set. Each client drains its own channel with NextFib.
 * Pause and resume step the generation, save their state in the configuration and announce the
 * change as event notifications. A timed pause runs on the steady clock and ends through
 * CheckPauseDeadline.
 */
#include "adapter_model.h"

#include <cstdint>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace vyxemu {

namespace {
// Emulators of one process (tests run several) share the count: a step
// for one only makes the others build their models again.
std::atomic<std::uint64_t> generation{1};
}  // namespace

// Relaxed ordering: the count is only compared for equality with an earlier reading, and no other
// data is published through it.
std::uint64_t ConfigGeneration() { return generation.load(std::memory_order_relaxed); }
void StepConfigGeneration() { generation.fetch_add(1, std::memory_order_relaxed); }

// Numbers are handed out in rising order, passing over any number still open; after a wrap the
// search restarts at 1, so a long-lived channel 1 is skipped rather than reused.
std::uint32_t AdapterModel::OpenChannel(int client) {
    std::uint32_t number;
    do {
        number = nextChannel_++;
        // Keeps the counter off 0 after it wraps, so 0xFFFFFFFF is followed by 1.
        if (nextChannel_ == 0) nextChannel_ = 1;
    } while (number == 0 || channels_.count(number) != 0);
    channels_[number] = Channel{client, {}};
    return number;
}

bool AdapterModel::CloseChannel(int client, std::uint32_t channel) {
    auto it = channels_.find(channel);
    // An unknown channel and another client's channel both answer false, so one client cannot
    // close another's channel.
    if (it == channels_.end() || it->second.client != client) return false;
    channels_.erase(it);
    return true;
}

int AdapterModel::NextFib(int client, std::uint32_t channel, _FIB& out, std::uint32_t* dropped) {
    auto it = channels_.find(channel);
    // Ownership is checked before emptiness, so a foreign channel answers EINVAL even when its
    // queue is empty.
    if (it == channels_.end() || it->second.client != client) return EINVAL;
    if (it->second.queue.empty()) return EAGAIN;
    out = it->second.queue.front();
    it->second.queue.pop_front();
    // The drop count is reset only when the caller takes it; a fetch without `dropped` leaves it
    // growing for a later reporting fetch.
    if (dropped != nullptr) {
        *dropped = it->second.dropped;
        it->second.dropped = 0;
    }
    return 0;
}

std::size_t AdapterModel::RaiseEvent(const _FIB& fib) {
    // Counted before the loop, so a raise with no channel open still counts.
    ++raised_;
    for (auto& [number, channel] : channels_) {
        (void)number;
        // A full queue loses its oldest FIB before the new one goes in, so its length stays at
        // kMaxQueuedFibs; the drop count stops at UINT32_MAX instead of wrapping.
        if (channel.queue.size() >= kMaxQueuedFibs) {
            channel.queue.pop_front();
            if (channel.dropped != UINT32_MAX) ++channel.dropped;
        }
        channel.queue.push_back(fib);
    }
    StepEventSequence();
    return channels_.size();
}

void AdapterModel::StepEventSequence() {
    // The GCC builtin increments the plain shared word; release ordering puts writes made before
    // the increment ahead of it for a reader that loads the sequence with acquire.
    if (eventSequence_ != nullptr) __atomic_add_fetch(eventSequence_, 1, __ATOMIC_RELEASE);
}

void AdapterModel::DropClient(int client) {
    continuations_.DropClient(client);
    if (flash_.client == client) flash_ = FlashSession();  // an interrupted write leaves the old image
    for (auto it = channels_.begin(); it != channels_.end();) {
        if (it->second.client == client)
            it = channels_.erase(it);
        else
            ++it;
    }
}

// Data word 0 holds the kind, word 2 the code and the given words follow from word 3, while word 1
// stays 0. Size covers a 32-byte header plus data words up to the last one written: two extra
// words give n = 5 and Size 32 + 20 = 52.
std::size_t AdapterModel::RaiseEventCode(std::uint32_t code, std::initializer_list<std::uint32_t> words) {
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    fib.Header.XferState = FIB_XFER_SENT;
    fib.Header.Command = FIB_AifRequest;
    fib.Header.StructType = FIB_STRUCT_TFIB;
    fib.Header.SenderSize = FIB_SENDER_SIZE;
    SetFibDataWord(fib, 0, 1);  // event notification
    SetFibDataWord(fib, 2, code);
    std::size_t n = 3;
    for (std::uint32_t w : words) SetFibDataWord(fib, n++, w);
    fib.Header.Size = static_cast<std::uint16_t>(32 + 4 * n);
    return RaiseEvent(fib);
}

namespace {
// Wall-clock milliseconds, used only for the deadline saved in the configuration; the timing
// itself runs on the steady clock.
std::uint64_t EpochMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}
}  // namespace

AdapterModel::AdapterModel(AdapterConfig config) : config_(std::move(config)) {
    if (config_.paused && config_.pauseUntil != 0) {
        const std::uint64_t now = EpochMs();
        // A deadline already passed leaves 0 ms, so the first CheckPauseDeadline resumes; one 5000
        // ms ahead leaves 5000.
        std::uint64_t left = config_.pauseUntil > now ? config_.pauseUntil - now : 0;
        // No further than the steady clock reaches (a wall clock far behind).
        const auto steadyNow = std::chrono::steady_clock::now();
        const auto reach = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::time_point::max() - steadyNow);
        left = std::min<std::uint64_t>(left, static_cast<std::uint64_t>(reach.count()));
        pauseTimed_ = true;
        pauseDeadline_ = steadyNow + std::chrono::milliseconds(left);
    } else {
        // An untimed pause and a running adapter both keep pauseUntil at 0.
        config_.pauseUntil = 0;
    }
}

bool AdapterModel::PauseIo(std::uint32_t seconds) {
    StepConfigGeneration();
    const bool was = config_.paused;
    const std::uint64_t until = config_.pauseUntil;
    config_.paused = true;
    pauseTimed_ = seconds != 0;
    pauseDeadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // seconds is widened to 64 bits before the multiplication, so large values cannot overflow 32
    // bits.
    config_.pauseUntil = seconds != 0 ? EpochMs() + std::uint64_t{seconds} * 1000 : 0;
    if (!was) RaiseEventCode(9);
    // A repeated untimed pause answers false; a repeated timed pause answers true whenever the
    // saved wall-clock deadline moved.
    return !was || until != config_.pauseUntil;
}

bool AdapterModel::ResumeIo() {
    StepConfigGeneration();
    const bool was = config_.paused;
    config_.paused = false;
    config_.pauseUntil = 0;
    pauseTimed_ = false;
    // The generation steps and the state is cleared even when the adapter was running, but event
    // 10 is raised only on a real change.
    if (was) RaiseEventCode(10);
    return was;
}

bool AdapterModel::CheckPauseDeadline(std::chrono::steady_clock::time_point now) {
    // A deadline equal to now counts as reached.
    if (!config_.paused || !pauseTimed_ || now < pauseDeadline_) return false;
    return ResumeIo();
}

long AdapterModel::PauseDelayMs() const {
    if (!config_.paused || !pauseTimed_) return -1;
    // Rounded up, so 0.2 ms left reports 1 and a caller that sleeps that long does not wake before
    // the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(pauseDeadline_ - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<long>(left.count()) : 0;
}

HostDiskConfig* AdapterModel::FindHostDisk(std::uint32_t container) {
    // The first match wins; the pointer goes into config_.hostDisks and lives only until that
    // vector is reallocated.
    for (HostDiskConfig& h : config_.hostDisks)
        if (h.container == container) return &h;
    return nullptr;
}

}  // namespace vyxemu
