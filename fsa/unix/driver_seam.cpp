// The driver seam's default backend. A special file that is a Unix-domain
// socket belongs to the adapter emulator: each open descriptor is one
// connection to it and each request one framed exchange (see vyx_wire.h).
// Any other special file is a real driver, reached with the system calls.
// This is the only place in the library that calls ioctl().
#include "fsa/unix/driver_seam.h"

#include "vyx_wire.h"

#include "vyx_ct_wire.h"
#include "fsa_threads.h"
#include "fsa/unix/faos.h"

#include <pth.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <thread>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

// A request to the emulator is answered at once; a silent peer is a broken
// one, and this bounds how long a call can stall the process (tests may
// shorten it for the connections opened after).
constexpr int kReplyTimeoutSeconds = 30;
std::atomic<unsigned> g_replyTimeoutMs{kReplyTimeoutSeconds * 1000u};
// Test hook: bumped (from a signal handler too) to end the waits for
// replies that are under way as if their time-out had run out.
std::atomic<unsigned> g_giveUps{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "bumped from a signal handler");

// One request waiting for its reply (event fetches are not counted: they
// belong to no request in flight), from the moment it is sent: listed so
// that a caller can tell how long a connection's request has waited and
// end that wait (faux_DevEndReplyWait).
struct ReplyWait {
    int fd;
    long long sinceUs;
    std::atomic<bool> endNow{false};
};
std::mutex g_waitMutex;
std::vector<ReplyWait*> g_waits;

class ListedWait {
public:
    ListedWait(int fd, long long sinceUs, bool listed) : listed_(listed) {
        wait_.fd = fd;
        wait_.sinceUs = sinceUs;
        if (!listed_) return;
        std::lock_guard<std::mutex> lock(g_waitMutex);
        g_waits.push_back(&wait_);
    }
    ~ListedWait() {
        if (!listed_) return;
        std::lock_guard<std::mutex> lock(g_waitMutex);
        const auto at = std::find(g_waits.begin(), g_waits.end(), &wait_);
        if (at != g_waits.end()) g_waits.erase(at);
    }
    ListedWait(const ListedWait&) = delete;
    ListedWait& operator=(const ListedWait&) = delete;
    const std::atomic<bool>* endNow() const { return listed_ ? &wait_.endNow : nullptr; }

private:
    ReplyWait wait_;
    bool listed_;
};

// Whether the waits of an exchange that began at giveUps are to end now
// (an event fetch is never given up: it belongs to no request in flight),
// for the whole process or for its connection alone (endNow).
bool GivenUp(unsigned giveUps, const std::atomic<bool>* endNow) {
    return (giveUps != ~0u && g_giveUps.load() != giveUps) || (endNow != nullptr && endNow->load());
}

// Reply time-outs of single threads (faux_SetThreadReplyTimeout), by the
// Pth thread and the system thread that set them; the count spares the
// usual exchange the look.
struct ThreadTimeout {
    pth_t pth;
    std::thread::id system;
    unsigned ms;
};
std::mutex g_threadTimeoutMutex;
std::vector<ThreadTimeout> g_threadTimeouts;
std::atomic<unsigned> g_threadTimeoutCount{0};

// The calling thread's own reply time-out in microseconds, 0 for none.
long long ThreadTimeoutUs() {
    if (g_threadTimeoutCount.load() == 0) return 0;
    const pth_t pth = pth_self();
    const std::thread::id system = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(g_threadTimeoutMutex);
    for (const ThreadTimeout& t : g_threadTimeouts)
        if (t.pth == pth && t.system == system) return static_cast<long long>(t.ms) * 1000;
    return 0;
}

bool IsSocketFd(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// False with errno ETIMEDOUT or EIO, as ReadAll.
FSA_NODISCARD bool WriteAll(int fd, const void* buf, std::size_t len) {
    const auto* p = static_cast<const std::uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            errno = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : EIO;
            return false;
        }
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

// Waits for replies in a way that lets the process's other threads run
// (faux_SetCooperativeReplyWaits), and the limit a shutdown puts on every
// wait (faux_LimitReplyWaits): the steady-clock time after which no wait
// goes on, 0 for none.
std::atomic<bool> g_cooperative{false};
std::atomic<long long> g_limitSetAtUs{0};
std::atomic<long long> g_limitUs{0};

// The monotonic clock in microseconds (safe in a signal handler).
long long NowUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// A reply normally comes within this: the wait for it blocks the process
// no longer than that, and goes on as a wait of the calling thread alone.
constexpr int kQuickLookMs = 5;
// A waiting thread looks at the shutdown limit at least this often.
constexpr int kWaitSliceMs = 50;

// The connection's reply time-out, as set on the socket, or the calling
// thread's own when that is shorter.
long long ReplyTimeoutUs(int fd) {
    timeval tv{};
    socklen_t len = sizeof tv;
    long long us;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0 || (tv.tv_sec == 0 && tv.tv_usec == 0))
        us = static_cast<long long>(g_replyTimeoutMs.load()) * 1000;
    else
        us = static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
    const long long own = ThreadTimeoutUs();
    return own != 0 ? std::min(us, own) : us;
}

// Cooperative waits (and those under a thread's own time-out): until the
// descriptor has something to read (or was closed by the peer) by
// deadlineUs; false when the time ran out. Once the waits are limited, a
// wait begun at startUs ends at most the limit after its start or after the
// limit was set, whichever is later.
FSA_NODISCARD bool WaitReadable(int fd, long long startUs, long long deadlineUs, unsigned giveUps,
                                const std::atomic<bool>* endNow) {
    pollfd p{fd, POLLIN, 0};
    auto left = [&] {
        long long end = deadlineUs;
        const long long setAt = g_limitSetAtUs.load();
        if (setAt != 0) end = std::min(end, std::max(setAt, startUs) + g_limitUs.load());
        return end - NowUs();
    };
    int rc;
    do {
        rc = poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(kQuickLookMs, left() / 1000))));
    } while (rc < 0 && errno == EINTR);
    while (rc == 0) {
        const long long us = left();
        if (us <= 0 || GivenUp(giveUps, endNow)) return false;
        const int sliceMs = static_cast<int>(std::min<long long>(kWaitSliceMs, (us + 999) / 1000));
        rc = g_cooperative.load() ? faos_PollMs(&p, 1, sliceMs) : poll(&p, 1, sliceMs);
        if (rc < 0 && errno == EINTR) rc = 0;
    }
    return true;
}

// Exchanges on one descriptor follow one another: with cooperative waits
// another thread (an adapter's event thread beside a request of the main
// one) could otherwise send between a request and its reply.
std::mutex g_busyMutex;
std::vector<int> g_busy;

FSA_NODISCARD bool ClaimDescriptor(int fd) {
    std::lock_guard<std::mutex> lock(g_busyMutex);
    for (int busy : g_busy)
        if (busy == fd) return false;
    g_busy.push_back(fd);
    return true;
}

void ReleaseDescriptor(int fd) {
    std::lock_guard<std::mutex> lock(g_busyMutex);
    for (std::size_t i = 0; i < g_busy.size(); ++i) {
        if (g_busy[i] != fd) continue;
        g_busy[i] = g_busy.back();
        g_busy.pop_back();
        return;
    }
}

class DescriptorTurn {
public:
    explicit DescriptorTurn(int fd) : fd_(g_cooperative.load() ? fd : -1) {
        if (fd_ < 0) return;
        while (!ClaimDescriptor(fd_)) faos_NapUs(2000);
    }
    ~DescriptorTurn() {
        if (fd_ >= 0) ReleaseDescriptor(fd_);
    }
    DescriptorTurn(const DescriptorTurn&) = delete;
    DescriptorTurn& operator=(const DescriptorTurn&) = delete;

private:
    int fd_;
};

// Reads into buf[*got .. room) until at least `least` bytes are there,
// taking whatever else has come as far as the room goes. False with errno
// ETIMEDOUT when the peer stays silent past the reply time-out, EIO when it
// is gone.
FSA_NODISCARD bool ReadAtLeast(int fd, std::uint8_t* buf, std::size_t room, std::size_t least, std::size_t* got,
                 long long startUs, long long deadlineUs, unsigned giveUps, const std::atomic<bool>* endNow) {
    while (*got < least) {
        if (GivenUp(giveUps, endNow) ||
            (deadlineUs != 0 && !WaitReadable(fd, startUs, deadlineUs, giveUps, endNow))) {
            errno = ETIMEDOUT;
            return false;
        }
        ssize_t n = recv(fd, buf + *got, room - *got, deadlineUs != 0 ? MSG_DONTWAIT : 0);
        if (n < 0) {
            if (errno == EINTR) {
                // A signal during the wait for a reply has its work done now
                // (an interrupt ends the program at once), not after the
                // reply or its time-out.
                FsaUxDispatchPendingSignals();
                continue;
            }
            errno = errno == EAGAIN || errno == EWOULDBLOCK ? ETIMEDOUT : EIO;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

// Connections whose exchange broke off (a reply that did not come in time,
// a peer gone, a reply that is not one): what is still in flight on them
// would be read as the answer to the next request, so every later exchange
// on the descriptor fails at once with the error that broke it, until the
// descriptor is closed. Kept apart from the device list because the open's
// own exchange comes before the descriptor is registered.
struct BrokenConnection {
    int fd;
    int error;
};
std::mutex g_brokenMutex;
std::vector<BrokenConnection> g_broken;

int BrokenError(int fd) {
    std::lock_guard<std::mutex> lock(g_brokenMutex);
    for (const BrokenConnection& b : g_broken)
        if (b.fd == fd) return b.error;
    return 0;
}

void MarkBroken(int fd, int error) {
    std::lock_guard<std::mutex> lock(g_brokenMutex);
    for (const BrokenConnection& b : g_broken)
        if (b.fd == fd) return;
    g_broken.push_back(BrokenConnection{fd, error});
}

void ForgetBroken(int fd) {
    std::lock_guard<std::mutex> lock(g_brokenMutex);
    for (std::size_t i = g_broken.size(); i-- > 0;) {
        if (g_broken[i].fd != fd) continue;
        g_broken[i] = g_broken.back();
        g_broken.pop_back();
    }
}

// The breaks so far, and the request and errno of the last one.
std::atomic<unsigned> g_breaks{0};
std::atomic<unsigned long> g_lastBreakRequest{0};
std::atomic<int> g_lastBreakErrno{0};

// Fails the exchange and, from now on, the connection.
FSA_NODISCARD int BreakOff(int fd, std::uint32_t request, int error) {
    if (BrokenError(fd) == 0) {
        g_lastBreakRequest.store(request);
        g_lastBreakErrno.store(error);
        g_breaks.fetch_add(1);
    }
    MarkBroken(fd, error);
    errno = error;
    return -1;
}

// Frames of a block and its record fit here; larger ones (a block with a
// mapped buffer) go through the heap.
constexpr std::size_t kInlineFrame = sizeof(VYX_WIRE_REPLY) + FIB_SIZE + 64;

// One request/reply exchange: one send, and in the common case one read.
// On success copies exactly replyLength bytes into reply and returns the
// peer's result; a failing call returns -1 with the peer's errno. A broken
// exchange fails the connection (see above): ETIMEDOUT when the reply did
// not come in time, EIO otherwise.
// With cooperative waits, a long run of exchanges that are answered at
// once (one library call that reads every drive of a large adapter) gives
// the process's other threads their turn at least this often, as a wait
// for a slow reply does.
constexpr long long kTurnEveryUs = 5000;
std::atomic<long long> g_lastTurnUs{0};

void GiveTurnNowAndThen() {
    const long long now = NowUs();
    if (now - g_lastTurnUs.load() < kTurnEveryUs) return;
    g_lastTurnUs.store(now);
    pth_yield(nullptr);
}

FSA_NODISCARD int Exchange(int fd, std::uint32_t request, const void* arg, std::uint32_t argLength,
             void* reply, std::uint32_t replyLength) {
    if (g_cooperative.load()) GiveTurnNowAndThen();
    DescriptorTurn turn(fd);
    if (int error = BrokenError(fd)) {
        errno = error;
        return -1;
    }
    std::uint8_t inlineOut[kInlineFrame];
    std::vector<std::uint8_t> largeOut;
    const std::size_t outLength = sizeof(VYX_WIRE_REQUEST) + argLength;
    std::uint8_t* out = inlineOut;
    if (outLength > sizeof inlineOut) {
        largeOut.resize(outLength);
        out = largeOut.data();
    }
    // Taken before the request goes, so that a give-up that comes while it
    // is on its way ends its wait.
    const bool eventFetch = request == FSACTL_GET_NEXT_ADAPTER_FIB || request == FSACTL_OPEN_GET_ADAPTER_FIB ||
                            request == FSACTL_CLOSE_GET_ADAPTER_FIB;
    const unsigned giveUps = eventFetch ? ~0u : g_giveUps.load() & ~0u >> 1;
    // The reply is waited for by deadline (not by a blocking read) with
    // cooperative waits and under a thread's own time-out.
    const long long startUs = g_cooperative.load() || ThreadTimeoutUs() != 0 ? NowUs() : 0;
    const ListedWait wait(fd, startUs != 0 ? startUs : NowUs(), !eventFetch);
    VYX_WIRE_REQUEST header{VYX_WIRE_MAGIC, request, argLength};
    std::memcpy(out, &header, sizeof header);
    if (argLength > 0) std::memcpy(out + sizeof header, arg, argLength);
    if (!WriteAll(fd, out, outLength)) return BreakOff(fd, request, errno);

    // The reply's header and, as far as they have come, the bytes the
    // caller expects; never more, so nothing after this reply is taken.
    std::uint8_t inlineIn[kInlineFrame];
    std::vector<std::uint8_t> largeIn;
    std::size_t room = sizeof(VYX_WIRE_REPLY) + replyLength;
    std::uint8_t* in = inlineIn;
    if (room > sizeof inlineIn) {
        largeIn.resize(room);
        in = largeIn.data();
    }
    std::size_t got = 0;
    // Such waits end at the reply time-out as a blocking read would.
    const long long deadlineUs = startUs != 0 ? startUs + ReplyTimeoutUs(fd) : 0;
    if (!ReadAtLeast(fd, in, room, sizeof(VYX_WIRE_REPLY), &got, startUs, deadlineUs, giveUps, wait.endNow()))
        return BreakOff(fd, request, errno);
    VYX_WIRE_REPLY answer;
    std::memcpy(&answer, in, sizeof answer);
    if (answer.Magic != VYX_WIRE_MAGIC || answer.ArgLength > VYX_WIRE_MAX_ARG) return BreakOff(fd, request, EIO);
    const std::size_t total = sizeof answer + answer.ArgLength;
    // Bytes past a shorter reply are no part of any answer: the peer is
    // out of step, and the next exchange would read them as its reply.
    if (got > total) MarkBroken(fd, EIO);
    if (total > room) {
        // Longer than asked for (the length check below refuses it): read
        // to its end all the same, so that the connection stays in step.
        std::vector<std::uint8_t> whole(total);
        std::memcpy(whole.data(), in, got);
        largeIn.swap(whole);
        in = largeIn.data();
    }
    if (!ReadAtLeast(fd, in, total, total, &got, startUs, deadlineUs, giveUps, wait.endNow()))
        return BreakOff(fd, request, errno);
    if (answer.Result < 0) {
        errno = answer.Errno;
        return -1;
    }
    if (answer.ArgLength != replyLength) {
        errno = EIO;
        return -1;
    }
    if (replyLength > 0) std::memcpy(reply, in + sizeof answer, replyLength);
    return answer.Result;
}

// Mapped host buffers: bus address -> buffer.
struct HostMapping {
    std::uint32_t address;
    void* buffer;
    std::uint32_t length;
};
constexpr std::size_t kMappings = 16;
constexpr std::uint32_t kMappingBase = 0x10000000u;
std::mutex g_mappingMutex;
HostMapping g_mappings[kMappings] = {};

FSA_NODISCARD bool FindMapping(std::uint32_t address, HostMapping& out) {
    if (address == 0) return false;
    std::lock_guard<std::mutex> lock(g_mappingMutex);
    for (const HostMapping& m : g_mappings) {
        if (m.address == address && m.buffer != nullptr) {
            out = m;
            return true;
        }
    }
    return false;
}

// The host buffer a block carries the address of, when it carries one.
FSA_NODISCARD bool MappedBufferOf(const _FIB& fib, HostMapping& out) {
    if (fib.Header.Command != FIB_ClusterCommand || FibDataWord(fib, 0) != vyxct::CL_LIST_SETS) return false;
    const std::uint8_t* payload = fib.data + vyxct::CLUSTER_PAYLOAD_OFFSET;
    if (!FindMapping(vyxct::Get32(payload, vyxct::dsl::BufferAddress), out)) return false;
    return out.length >= VYX_WIRE_MAPPED_BUFFER;
}

FSA_NODISCARD int SendFibEmulated(int fd, void* arg) {
    _FIB* fib = static_cast<_FIB*>(arg);
    HostMapping mapping;
    if (!MappedBufferOf(*fib, mapping)) return Exchange(fd, FSACTL_SENDFIB, arg, FIB_SIZE, arg, FIB_SIZE);
    std::vector<std::uint8_t> frame(FIB_SIZE + VYX_WIRE_MAPPED_BUFFER);
    std::memcpy(frame.data(), fib, FIB_SIZE);
    std::memcpy(frame.data() + FIB_SIZE, mapping.buffer, VYX_WIRE_MAPPED_BUFFER);
    int rc = Exchange(fd, VYX_WIRE_SENDFIB_MAPPED, frame.data(), static_cast<std::uint32_t>(frame.size()),
                      frame.data(), static_cast<std::uint32_t>(frame.size()));
    if (rc < 0) return rc;
    std::memcpy(fib, frame.data(), FIB_SIZE);
    std::memcpy(mapping.buffer, frame.data() + FIB_SIZE, VYX_WIRE_MAPPED_BUFFER);
    return rc;
}

// Emulated descriptors this seam opened, with the adapter's event page
// (null when the emulator offers none), and the receive channels known to
// be empty: each with the sequence its page showed just before the fetch
// that found nothing. A channel is surely empty while its page still shows
// that sequence. Both are small flat lists, so that a probe of idle channels
// touches little memory.
struct EmulatedDevice {
    int fd;
    const VYX_EVENT_PAGE* page;
    std::uint32_t lostEvents;  // dropped by the driver, not yet taken
    bool channelRefused;       // a fetch named a channel the driver does not know
};
struct QuietChannel {
    int fd;
    std::uint32_t channel;
    const VYX_EVENT_PAGE* page;
    std::uint64_t emptyAt;
};
std::mutex g_deviceMutex;
std::vector<EmulatedDevice> g_devices;
std::vector<QuietChannel> g_quiet;

EmulatedDevice* FindDevice(int fd) {
    for (EmulatedDevice& d : g_devices)
        if (d.fd == fd) return &d;
    return nullptr;
}

QuietChannel* FindQuiet(int fd, std::uint32_t channel) {
    for (QuietChannel& q : g_quiet)
        if (q.fd == fd && q.channel == channel) return &q;
    return nullptr;
}

void DropQuiet(int fd, const std::uint32_t* channel) {
    for (std::size_t i = g_quiet.size(); i-- > 0;) {
        if (g_quiet[i].fd != fd || (channel != nullptr && g_quiet[i].channel != *channel)) continue;
        g_quiet[i] = g_quiet.back();
        g_quiet.pop_back();
    }
}

const VYX_EVENT_PAGE* MapEventPage(const char* devicePath) {
    const std::string path = std::string(devicePath) + VYX_EVENT_PAGE_SUFFIX;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    struct stat st;
    void* map = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(VYX_EVENT_PAGE_SIZE))
        map = mmap(nullptr, VYX_EVENT_PAGE_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return nullptr;
    const auto* page = static_cast<const VYX_EVENT_PAGE*>(map);
    if (__atomic_load_n(&page->Magic, __ATOMIC_ACQUIRE) != VYX_EVENT_PAGE_MAGIC) {
        munmap(map, VYX_EVENT_PAGE_SIZE);
        return nullptr;
    }
    return page;
}

void UnmapEventPage(const VYX_EVENT_PAGE* page) {
    if (page != nullptr) munmap(const_cast<VYX_EVENT_PAGE*>(page), VYX_EVENT_PAGE_SIZE);
}

std::uint64_t SequenceOf(const VYX_EVENT_PAGE* page) { return __atomic_load_n(&page->Sequence, __ATOMIC_ACQUIRE); }

void ForgetDeviceLocked(int fd) {
    DropQuiet(fd, nullptr);
    for (std::size_t i = 0; i < g_devices.size(); ++i) {
        if (g_devices[i].fd != fd) continue;
        UnmapEventPage(g_devices[i].page);
        g_devices[i] = g_devices.back();
        g_devices.pop_back();
        return;
    }
}

void RegisterDevice(int fd, const VYX_EVENT_PAGE* page) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    ForgetDeviceLocked(fd);  // a descriptor closed behind the seam's back
    g_devices.push_back(EmulatedDevice{fd, page, 0, false});
}

void ForgetDevice(int fd) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    ForgetDeviceLocked(fd);
}

// Whether the seam opened the descriptor as an emulated adapter: known
// without a system call.
bool IsEmulatedDevice(int fd) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return FindDevice(fd) != nullptr;
}

// The page's sequence for a fetch about to be made; false when the
// descriptor has no page.
FSA_NODISCARD bool SequenceBeforeFetch(int fd, std::uint64_t& sequence) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    EmulatedDevice* device = FindDevice(fd);
    if (device == nullptr || device->page == nullptr) return false;
    sequence = SequenceOf(device->page);
    return true;
}

// After a fetch: an empty answer marks the channel empty as of the sequence
// read before it; anything else (a block, a failure) leaves it unknown.
void NoteFetch(int fd, std::uint32_t channel, bool empty, std::uint64_t sequence) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (!empty) {
        DropQuiet(fd, &channel);
        return;
    }
    EmulatedDevice* device = FindDevice(fd);
    if (device == nullptr || device->page == nullptr) return;
    if (QuietChannel* quiet = FindQuiet(fd, channel))
        quiet->emptyAt = sequence;
    else
        g_quiet.push_back(QuietChannel{fd, channel, device->page, sequence});
}

void NoteLostEvents(int fd, std::uint32_t lost) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (EmulatedDevice* device = FindDevice(fd))
        device->lostEvents = lost > UINT32_MAX - device->lostEvents ? UINT32_MAX : device->lostEvents + lost;
}

void NoteRefusedFetch(int fd) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    if (EmulatedDevice* device = FindDevice(fd)) device->channelRefused = true;
}

VyxConnectionState TakeEmulatedState(int fd) {
    VyxConnectionState state;
    {
        std::lock_guard<std::mutex> lock(g_deviceMutex);
        EmulatedDevice* device = FindDevice(fd);
        if (device == nullptr) return state;
        state.lostEvents = device->lostEvents;
        device->lostEvents = 0;
        state.failed = device->channelRefused;
    }
    if (BrokenError(fd) != 0) state.failed = true;
    return state;
}

void ForgetChannel(int fd, std::uint32_t channel) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    DropQuiet(fd, &channel);
}

// Between exchanges the emulator has nothing to say: a connection that
// reads (end of file) or errs lost its emulator, and its fetch must ask to
// find out. The quiet connections are looked at together, in one poll, at
// one probe in this many (about once a second at the ticker's 50 ms step),
// so that an idle probe makes no system call and a lost emulator still
// shows within a second.
constexpr unsigned kQuietLookEvery = 20;

void ProbeEmulated(VyxEventProbe* probes, std::size_t count) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    // Kept from call to call (under the lock): an idle probe allocates nothing.
    static std::vector<std::size_t> quiet;
    static std::vector<pollfd> looks;
    static unsigned calls = 0;
    quiet.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const QuietChannel* known = FindQuiet(probes[i].fd, probes[i].channel);
        probes[i].mayHaveEvents = known == nullptr || SequenceOf(known->page) != known->emptyAt;
        const EmulatedDevice* device = known != nullptr ? nullptr : FindDevice(probes[i].fd);
        probes[i].canTell = known != nullptr || (device != nullptr && device->page != nullptr);
        if (!probes[i].mayHaveEvents) quiet.push_back(i);
    }
    if (quiet.empty() || calls++ % kQuietLookEvery != 0) return;
    looks.clear();
    for (std::size_t i : quiet) looks.push_back(pollfd{probes[i].fd, POLLIN, 0});
    int rc;
    do {
        rc = poll(looks.data(), looks.size(), 0);
    } while (rc < 0 && errno == EINTR);
    // A failed look counts as a sign on every connection.
    for (std::size_t k = 0; k < quiet.size(); ++k)
        if (rc < 0 || looks[k].revents != 0) probes[quiet[k]].mayHaveEvents = true;
}

FSA_NODISCARD int OpenEmulated(const char* path, int flags) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ForgetBroken(fd);  // a descriptor closed behind the seam's back
    const unsigned timeoutMs = g_replyTimeoutMs.load();
    timeval tv{static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // A socket nobody listens on is a device node without its driver.
        int saved = errno == ECONNREFUSED ? ENXIO : errno;
        close(fd);
        errno = saved;
        return -1;
    }
    std::uint32_t wireFlags = static_cast<std::uint32_t>(flags);
    if (Exchange(fd, VYX_WIRE_OPEN, &wireFlags, sizeof wireFlags, nullptr, 0) < 0) {
        int saved = errno;
        ForgetBroken(fd);
        close(fd);
        errno = saved;
        return -1;
    }
    RegisterDevice(fd, MapEventPage(path));
    return fd;
}

FSA_NODISCARD int IoctlEmulated(int fd, unsigned long request, void* arg) {
    const auto req = static_cast<std::uint32_t>(request);
    if (request != req || VyxWireFindArgSpec(req) == nullptr || req == VYX_WIRE_OPEN) {
        errno = ENOTTY;
        return -1;
    }
    if (request == FSACTL_CLOSE_GET_ADAPTER_FIB) {
        auto channel = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(arg));
        ForgetChannel(fd, channel);
        return Exchange(fd, req, &channel, sizeof channel, nullptr, 0);
    }
    if (arg == nullptr) {
        errno = EFAULT;
        return -1;
    }
    switch (request) {
    case FSACTL_SENDFIB:
        return SendFibEmulated(fd, arg);
    case FSACTL_MINIPORT_REV_CHECK:
        return Exchange(fd, req, arg, sizeof(FSA_MINIPORT_REV_CHECK), arg,
                        sizeof(FSA_MINIPORT_REV_CHECK));
    case FSACTL_OPEN_GET_ADAPTER_FIB:
        return Exchange(fd, req, arg, sizeof(std::uint32_t), arg, sizeof(std::uint32_t));
    case FSACTL_QUERY_DISK:
        return Exchange(fd, req, arg, sizeof(_UNIX_QUERY_DISK), arg, sizeof(_UNIX_QUERY_DISK));
    case FSACTL_GET_NEXT_ADAPTER_FIB: {
        auto* args = static_cast<FSA_GET_NEXT_ADAPTER_FIB_ARGS*>(arg);
        if (args->Fib == nullptr) {
            errno = EFAULT;
            return -1;
        }
        VYX_WIRE_GET_NEXT_ADAPTER_FIB wire{args->Channel, args->Wait, 0};
        std::uint8_t reply[sizeof wire + FIB_SIZE];
        std::uint64_t sequence = 0;
        const bool paged = SequenceBeforeFetch(fd, sequence);
        int rc = Exchange(fd, req, &wire, sizeof wire, reply, sizeof reply);
        const int err = errno;
        if (rc >= 0) {
            std::memcpy(args->Fib, reply + sizeof wire, FIB_SIZE);
            VYX_WIRE_GET_NEXT_ADAPTER_FIB answered;
            std::memcpy(&answered, reply, sizeof answered);
            if (answered.FibAddress != 0) NoteLostEvents(fd, answered.FibAddress);
        } else if (err == EINVAL || err == ENODEV) {
            // The driver no longer knows the channel (it was reloaded).
            NoteRefusedFetch(fd);
        }
        if (paged) NoteFetch(fd, args->Channel, rc < 0 && err == EAGAIN, sequence);
        errno = err;
        return rc;
    }
    case FSACTL_DELETE_DISK: {
        auto* args = static_cast<FSA_DELETE_DISK_ARGS*>(arg);
        VYX_WIRE_DELETE_DISK wire{args->Zero, args->ContainerNumber, 0};
        return Exchange(fd, req, &wire, sizeof wire, nullptr, 0);
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

class DefaultBackend final : public VyxDriverBackend {
public:
    int Open(const char* path, int flags) override {
        if (path == nullptr) {
            errno = EFAULT;
            return -1;
        }
        struct stat st;
        if (stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) return OpenEmulated(path, flags);
        int fd;
        do {
            fd = open(path, flags | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) ForgetDevice(fd);  // an emulated one closed behind the seam's back
        return fd;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        // The seam's own emulated descriptors are known; any other socket
        // speaks the emulator's protocol too.
        if (IsEmulatedDevice(fd) || IsSocketFd(fd)) return IoctlEmulated(fd, request, arg);
        return ioctl(fd, request, arg);
    }
    int Close(int fd) override {
        ForgetDevice(fd);
        ForgetBroken(fd);
        return close(fd);
    }
    void ProbeEvents(VyxEventProbe* probes, std::size_t count) override { ProbeEmulated(probes, count); }
    VyxConnectionState TakeState(int fd) override { return TakeEmulatedState(fd); }
};

DefaultBackend g_defaultBackend;
std::atomic<VyxDriverBackend*> g_backend{nullptr};

VyxDriverBackend& Backend() {
    VyxDriverBackend* b = g_backend.load();
    return b != nullptr ? *b : g_defaultBackend;
}

}  // namespace

void faux_SetDriverBackend(VyxDriverBackend* backend) { g_backend.store(backend); }

void faux_SetReplyTimeoutForTest(unsigned ms) { g_replyTimeoutMs.store(ms == 0 ? kReplyTimeoutSeconds * 1000u : ms); }

void faux_GiveUpReplyWaitsForTest() {
    // Kept below the top bit, which marks an exchange that is never given up.
    g_giveUps.store((g_giveUps.load() + 1) & ~0u >> 1);
}

unsigned faux_SetThreadReplyTimeout(unsigned ms) {
    const pth_t pth = pth_self();
    const std::thread::id system = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(g_threadTimeoutMutex);
    for (std::size_t i = 0; i < g_threadTimeouts.size(); ++i) {
        ThreadTimeout& t = g_threadTimeouts[i];
        if (t.pth != pth || t.system != system) continue;
        const unsigned before = t.ms;
        if (ms != 0) {
            t.ms = ms;
        } else {
            t = g_threadTimeouts.back();
            g_threadTimeouts.pop_back();
            g_threadTimeoutCount.fetch_sub(1);
        }
        return before;
    }
    if (ms != 0) {
        g_threadTimeouts.push_back(ThreadTimeout{pth, system, ms});
        g_threadTimeoutCount.fetch_add(1);
    }
    return 0;
}

long long faux_MonotonicUs() { return NowUs(); }

long long faux_DevReplyWaitSince(int fd) {
    long long since = 0;
    std::lock_guard<std::mutex> lock(g_waitMutex);
    for (const ReplyWait* w : g_waits)
        if (w->fd == fd && !w->endNow.load() && (since == 0 || w->sinceUs < since)) since = w->sinceUs;
    return since;
}

bool faux_DevEndReplyWait(int fd, long long sinceUs) {
    bool ended = false;
    std::lock_guard<std::mutex> lock(g_waitMutex);
    for (ReplyWait* w : g_waits) {
        if (w->fd != fd || w->sinceUs != sinceUs || w->endNow.load()) continue;
        w->endNow.store(true);
        ended = true;
    }
    return ended;
}

VyxDriverBackend* faux_DefaultDriverBackend() { return &g_defaultBackend; }

int faux_DevOpen(const char* path, int flags) { return Backend().Open(path, flags); }

int faux_DevIoctl(int fd, unsigned long request, void* arg) {
    return Backend().Ioctl(fd, request, arg);
}

int faux_DevClose(int fd) { return Backend().Close(fd); }

unsigned faux_DevBreaks(const char** request, int* lastErrno) {
    const unsigned n = g_breaks.load();
    if (lastErrno != nullptr) *lastErrno = g_lastBreakErrno.load();
    if (request != nullptr) {
        const unsigned long r = g_lastBreakRequest.load();
        *request = r == FSACTL_QUERY_DISK                 ? "QUERY_DISK"
                   : r == FSACTL_DELETE_DISK              ? "DELETE_DISK"
                   : r == FSACTL_GET_NEXT_ADAPTER_FIB     ? "GET_NEXT_ADAPTER_FIB"
                   : r == FSACTL_OPEN_GET_ADAPTER_FIB     ? "OPEN_GET_ADAPTER_FIB"
                   : r == FSACTL_CLOSE_GET_ADAPTER_FIB    ? "CLOSE_GET_ADAPTER_FIB"
                   : r == FSACTL_MINIPORT_REV_CHECK       ? "MINIPORT_REV_CHECK"
                                                          : "SENDFIB";
    }
    return n;
}

bool faux_DevConnectionBroken(int fd) {
    const int saved = errno;
    const bool broken = BrokenError(fd) != 0;
    errno = saved;
    return broken;
}

void faux_DevProbeEvents(VyxEventProbe* probes, std::size_t count) {
    const int saved = errno;
    Backend().ProbeEvents(probes, count);
    errno = saved;
}

VyxConnectionState faux_DevTakeState(int fd) {
    const int saved = errno;
    VyxConnectionState state = Backend().TakeState(fd);
    errno = saved;
    return state;
}

void faux_SetCooperativeReplyWaits(bool on) { g_cooperative.store(on); }

void faux_LimitReplyWaits(unsigned ms) {
    const long long limitUs = static_cast<long long>(ms == 0 ? 1 : ms) * 1000;
    if (g_limitSetAtUs.load() != 0 && g_limitUs.load() <= limitUs) return;
    g_limitUs.store(limitUs);
    g_limitSetAtUs.store(NowUs());
}

unsigned faux_MapHostBuffer(void* buffer, unsigned length) {
    if (buffer == nullptr || length == 0) return 0;
    std::lock_guard<std::mutex> lock(g_mappingMutex);
    for (std::size_t i = 0; i < kMappings; ++i) {
        if (g_mappings[i].buffer == nullptr) {
            g_mappings[i] = {kMappingBase + static_cast<std::uint32_t>(i) * 0x10000u, buffer, length};
            return g_mappings[i].address;
        }
    }
    return 0;
}

void faux_UnmapHostBuffer(unsigned address) {
    std::lock_guard<std::mutex> lock(g_mappingMutex);
    for (HostMapping& m : g_mappings)
        if (m.address == address) m = HostMapping{};
}
