// The library's driver seam against a running vyxemu daemon: what a program
// sees through faux_DevOpen / faux_DevIoctl / faux_DevClose.
#include "ct_request.h"
#include "emulator_fixture.h"
#include "protocol.h"
#include "fsa/unix/driver_seam.h"
#include "vyx_wire.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

using emutest::Fib;

// Closes a seam descriptor at the end of a scope.
struct Dev {
    explicit Dev(const std::string& path) : fd(faux_DevOpen(path.c_str(), O_RDWR)), err(errno) {}
    ~Dev() {
        if (fd >= 0) (void)faux_DevClose(fd);
    }
    int fd;
    int err;
};

std::uint32_t OpenChannel(int fd) {
    std::uint32_t channel = 0;
    EXPECT_EQ(faux_DevIoctl(fd, FSACTL_OPEN_GET_ADAPTER_FIB, &channel), 0) << strerror(errno);
    return channel;
}

// 0 with the FIB, or the errno of the failing fetch.
int NextFib(int fd, std::uint32_t channel, _FIB& fib) {
    FSA_GET_NEXT_ADAPTER_FIB_ARGS args{channel, 0, &fib};
    return faux_DevIoctl(fd, FSACTL_GET_NEXT_ADAPTER_FIB, &args) == 0 ? 0 : errno;
}

constexpr const char* kConfig = R"({"adapters":[
  {"index":0,"platform":13,"oem":2,"featureFlags":"0x385","clusterWords":[17,18],
   "infoWords":{"3":3,"19":19},"firmwareRevision":{"external":"0x02000300","build":3172},
   "driverRevision":{"external":"0x01000400","build":5300},
   "hostDisks":[{"container":1,"instance":0,"bus":0,"target":1,"lun":0,"name":"c0t1d0"}]},
  {"index":2,"platform":19,"oem":3}]})";

class SeamWithEmulator : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(emu.start(kConfig)) << emu.lastError(); }
    EmulatorFixture emu;
};

TEST_F(SeamWithEmulator, AdapterInformationComesBackAsConfigured) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0) << strerror(dev.err);
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    fib.Header.XferState = FIB_XFER_DIRECT;
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), 0) << strerror(errno);
    EXPECT_EQ(FibDataWord(fib, 0), 13u);
    EXPECT_EQ(FibDataWord(fib, 3), 3u);
    EXPECT_EQ(FibDataWord(fib, 17), 17u);
    EXPECT_EQ(FibDataWord(fib, 18), 18u);
    EXPECT_EQ(FibDataWord(fib, 19), 19u);
    EXPECT_EQ(FibDataWord(fib, 20), 0x385u);
    EXPECT_EQ(FibDataWord(fib, 21), 2u);

    Dev second(emu.devicePath(2));
    ASSERT_GE(second.fd, 0);
    fib = Fib(FIB_RequestAdapterInfo);
    ASSERT_EQ(faux_DevIoctl(second.fd, FSACTL_SENDFIB, &fib), 0);
    EXPECT_EQ(FibDataWord(fib, 0), 19u);
    EXPECT_EQ(FibDataWord(fib, 21), 3u);
    EXPECT_EQ(emu.ctl("count fib 703 adapter 0"), "ok 1");
    EXPECT_EQ(emu.ctl("count fib 703"), "ok 2");
}

TEST_F(SeamWithEmulator, MissingAdapterGivesEnoent) {
    struct stat st;
    EXPECT_EQ(stat(emu.devicePath(1).c_str(), &st), -1);
    errno = 0;
    EXPECT_EQ(faux_DevOpen(emu.devicePath(1).c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(SeamWithEmulator, InjectedErrnoComesBackUnchanged) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    ASSERT_EQ(emu.ctl("fail ioctl SENDFIB errno 5 count 1"), "ok");
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    errno = 0;
    EXPECT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), 0);

    ASSERT_EQ(emu.ctl("fail ioctl MINIPORT_REV_CHECK errno 0"), "ok");
    FSA_MINIPORT_REV_CHECK rev{4, 0x01000400, 5263};
    errno = 77;
    EXPECT_EQ(faux_DevIoctl(dev.fd, FSACTL_MINIPORT_REV_CHECK, &rev), -1);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(rev.ComponentOrCompatible, 4u);  // nothing written on failure

    ASSERT_EQ(emu.ctl("fail open errno EACCES"), "ok");
    errno = 0;
    EXPECT_EQ(faux_DevOpen(emu.devicePath(0).c_str(), O_RDWR), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(emu.ctl("clients 0"), "ok 1");
}

TEST_F(SeamWithEmulator, RevisionCheckAndDiskRequestsCarryTheirRecords) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    FSA_MINIPORT_REV_CHECK rev{4, 0x01000400, 5263};
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_MINIPORT_REV_CHECK, &rev), 0);
    EXPECT_EQ(rev.ComponentOrCompatible, 1u);
    EXPECT_EQ(rev.BuildNumber, 5300u);

    _UNIX_QUERY_DISK q;
    std::memset(&q, 0, sizeof q);
    q.ContainerNumber = 1;
    q.Bus = q.Target = q.Lun = q.Instance = -1;
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_QUERY_DISK, &q), 0);
    EXPECT_EQ(q.Instance, 0);
    EXPECT_EQ(q.Target, 1);
    EXPECT_EQ(q.Valid, 1);
    EXPECT_STREQ(q.DiskDeviceName, "c0t1d0");

    int removal = 0;
    FSA_DELETE_DISK_ARGS del{0, 1, &removal};
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_DELETE_DISK, &del), 0);
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_QUERY_DISK, &q), 0);
    EXPECT_EQ(q.Deleted, 1);
}

TEST_F(SeamWithEmulator, EventReachesTwoChannelsOfTwoConnections) {
    Dev a(emu.devicePath(0)), b(emu.devicePath(0));
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    const std::uint32_t channels[4] = {OpenChannel(a.fd), OpenChannel(a.fd), OpenChannel(b.fd),
                                       OpenChannel(b.fd)};
    const int fds[4] = {a.fd, a.fd, b.fd, b.fd};
    EXPECT_EQ(emu.ctl("channels 0"), "ok 4");
    _FIB fib;
    EXPECT_EQ(NextFib(a.fd, channels[0], fib), EAGAIN);  // answered at once, never blocks

    ASSERT_EQ(emu.ctl("aif 0 700 1 0 9"), "ok 4");
    for (int i = 0; i < 4; ++i) {
        std::memset(&fib, 0, sizeof fib);
        ASSERT_EQ(NextFib(fds[i], channels[i], fib), 0) << i;
        EXPECT_EQ(fib.Header.Command, FIB_AifRequest);
        EXPECT_EQ(FibDataWord(fib, 0), 1u);
        EXPECT_EQ(FibDataWord(fib, 2), 9u);
        EXPECT_EQ(NextFib(fds[i], channels[i], fib), EAGAIN) << i;
    }

    // Closing by value frees the channel; closing the descriptor frees the rest.
    EXPECT_EQ(faux_DevIoctl(a.fd, FSACTL_CLOSE_GET_ADAPTER_FIB,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(channels[0]))),
              0);
    EXPECT_EQ(emu.ctl("channels 0"), "ok 3");
    (void)faux_DevClose(b.fd);
    b.fd = -1;
    // The emulator sees the hang-up on its next pass; ask until it has.
    std::string answer;
    for (int i = 0; i < 1000 && (answer = emu.ctl("channels 0")) != "ok 1"; ++i) usleep(2000);
    EXPECT_EQ(answer, "ok 1");
}

TEST_F(SeamWithEmulator, BadArgumentsAreRefusedBeforeTheEmulator) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    errno = 0;
    EXPECT_EQ(faux_DevIoctl(dev.fd, 0x4242, nullptr), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    FSA_GET_NEXT_ADAPTER_FIB_ARGS args{OpenChannel(dev.fd), 0, nullptr};
    EXPECT_EQ(faux_DevIoctl(dev.fd, FSACTL_GET_NEXT_ADAPTER_FIB, &args), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(emu.ctl("count ioctl 0x4242"), "ok 0");
}

TEST_F(SeamWithEmulator, EmulatorGoneMakesCallsFailWithEio) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    ASSERT_TRUE(emu.stop());
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    errno = 0;
    EXPECT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), -1);
    EXPECT_EQ(errno, EIO);
    // The sockets went with it.
    struct stat st;
    EXPECT_NE(stat(emu.devicePath(0).c_str(), &st), 0);
    EXPECT_NE(stat((emu.root() + "/vyxemu.ctl").c_str(), &st), 0);
}

// What a connection reports through faux_DevTakeState: the blocks a full
// channel dropped, counted once, in the fetch that answers the first block
// kept after them; a failed connection (the emulator gone, a channel it does
// not know) is failed for good; a fetch that is merely empty, or refused
// with another errno, fails nothing.
TEST_F(SeamWithEmulator, ConnectionStateCountsLostBlocksOnceAndKeepsAFailure) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    const std::uint32_t channel = OpenChannel(dev.fd);
    _FIB fib;
    EXPECT_EQ(NextFib(dev.fd, channel, fib), EAGAIN);
    VyxConnectionState state = faux_DevTakeState(dev.fd);
    EXPECT_EQ(state.lostEvents, 0u);
    EXPECT_FALSE(state.failed);
    // 1024 kept, 3 dropped (the oldest).
    for (int i = 0; i < 1027; ++i) ASSERT_EQ(emu.ctl("aif 0 700 1 0 4 " + std::to_string(i)), "ok 1") << i;
    ASSERT_EQ(NextFib(dev.fd, channel, fib), 0);
    EXPECT_EQ(FibDataWord(fib, 3), 3u);  // the first kept block
    state = faux_DevTakeState(dev.fd);
    EXPECT_EQ(state.lostEvents, 3u);
    EXPECT_FALSE(state.failed);
    ASSERT_EQ(NextFib(dev.fd, channel, fib), 0);
    EXPECT_EQ(faux_DevTakeState(dev.fd).lostEvents, 0u);
    // A refused fetch with another errno is no failure of the connection.
    ASSERT_EQ(emu.ctl("fail ioctl GET_NEXT_ADAPTER_FIB errno EIO count 1"), "ok");
    EXPECT_EQ(NextFib(dev.fd, channel, fib), EIO);
    EXPECT_FALSE(faux_DevTakeState(dev.fd).failed);
    // A channel the driver does not know (as after a driver reload).
    EXPECT_EQ(NextFib(dev.fd, channel + 100, fib), EINVAL);
    EXPECT_TRUE(faux_DevTakeState(dev.fd).failed);
    EXPECT_TRUE(faux_DevTakeState(dev.fd).failed);
    // The emulator gone.
    Dev other(emu.devicePath(0));
    ASSERT_GE(other.fd, 0);
    EXPECT_FALSE(faux_DevTakeState(other.fd).failed);
    ASSERT_TRUE(emu.stop());
    _FIB info = Fib(FIB_RequestAdapterInfo);
    EXPECT_EQ(faux_DevIoctl(other.fd, FSACTL_SENDFIB, &info), -1);
    EXPECT_TRUE(faux_DevTakeState(other.fd).failed);
}

// What the event probe answers for one channel.
bool MayHaveEvents(int fd, std::uint32_t channel) {
    VyxEventProbe probe{fd, channel, false};
    faux_DevProbeEvents(&probe, 1);
    return probe.mayHaveEvents;
}

// The probe answers from the adapter's event page: a channel seen empty is
// "nothing" until the adapter raises something or a control command may
// change the next answer; a channel never fetched from, one whose last fetch
// brought a block or failed, and a closed one are always worth a fetch.
TEST_F(SeamWithEmulator, EventProbeSaysNothingOnlyWhileTheChannelIsSurelyEmpty) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    const std::uint32_t channel = OpenChannel(dev.fd);
    _FIB fib;
    EXPECT_TRUE(MayHaveEvents(dev.fd, channel));
    ASSERT_EQ(NextFib(dev.fd, channel, fib), EAGAIN);
    EXPECT_FALSE(MayHaveEvents(dev.fd, channel));
    _FIB info = Fib(FIB_RequestAdapterInfo);
    info.Header.XferState = FIB_XFER_DIRECT;
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &info), 0);
    EXPECT_FALSE(MayHaveEvents(dev.fd, channel)) << "a request that raises nothing";

    ASSERT_EQ(emu.ctl("aif 0 700 1 0 9"), "ok 1");
    EXPECT_TRUE(MayHaveEvents(dev.fd, channel));
    ASSERT_EQ(NextFib(dev.fd, channel, fib), 0);
    EXPECT_EQ(FibDataWord(fib, 2), 9u);
    EXPECT_TRUE(MayHaveEvents(dev.fd, channel)) << "more may be queued";
    ASSERT_EQ(NextFib(dev.fd, channel, fib), EAGAIN);
    EXPECT_FALSE(MayHaveEvents(dev.fd, channel));

    // An injected failure of the fetch is reached, and leaves the channel unknown.
    ASSERT_EQ(emu.ctl("fail ioctl GET_NEXT_ADAPTER_FIB errno 5 count 1"), "ok");
    EXPECT_TRUE(MayHaveEvents(dev.fd, channel));
    EXPECT_EQ(NextFib(dev.fd, channel, fib), EIO);
    EXPECT_TRUE(MayHaveEvents(dev.fd, channel));
    ASSERT_EQ(NextFib(dev.fd, channel, fib), EAGAIN);
    EXPECT_FALSE(MayHaveEvents(dev.fd, channel));

    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_CLOSE_GET_ADAPTER_FIB,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(channel))), 0);
    EXPECT_TRUE(MayHaveEvents(dev.fd, channel));
}

// Killed, the emulator leaves no trace in its pages: the connections show
// it, all at the probe's next look at its quiet connections (one probe in
// twenty looks), and the fetch then fails as it always did.
TEST_F(SeamWithEmulator, EventProbeShowsALostEmulator) {
    Dev a(emu.devicePath(0)), b(emu.devicePath(0)), c(emu.devicePath(2));
    ASSERT_GE(a.fd, 0);
    ASSERT_GE(b.fd, 0);
    ASSERT_GE(c.fd, 0);
    VyxEventProbe probes[3] = {{a.fd, OpenChannel(a.fd), true}, {b.fd, OpenChannel(b.fd), true},
                               {c.fd, OpenChannel(c.fd), true}};
    _FIB fib;
    for (VyxEventProbe& p : probes) ASSERT_EQ(NextFib(p.fd, p.channel, fib), EAGAIN);
    for (int call = 0; call < 3; ++call) {
        faux_DevProbeEvents(probes, 3);
        for (const VyxEventProbe& p : probes) EXPECT_FALSE(p.mayHaveEvents) << "call " << call;
    }

    const pid_t pid = emu.pid();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(emu.waitDead(5000));
    bool shown[3] = {false, false, false};
    int calls = 0;
    while (calls < 20 && !(shown[0] && shown[1] && shown[2])) {
        faux_DevProbeEvents(probes, 3);
        ++calls;
        for (int i = 0; i < 3; ++i) shown[i] = shown[i] || probes[i].mayHaveEvents;
        // One look shows every lost connection at once.
        EXPECT_TRUE(shown[0] == shown[1] && shown[1] == shown[2]) << "call " << calls;
    }
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(shown[i]) << "channel " << i;
    for (VyxEventProbe& p : probes) EXPECT_EQ(NextFib(p.fd, p.channel, fib), EIO);
}

// An emulator without an event page (or a real driver) leaves every probe
// worth a fetch.
TEST_F(SeamWithEmulator, WithoutAnEventPageEveryProbeIsWorthAFetch) {
    ASSERT_EQ(unlink((emu.devicePath(0) + VYX_EVENT_PAGE_SUFFIX).c_str()), 0);
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    const std::uint32_t channel = OpenChannel(dev.fd);
    _FIB fib;
    ASSERT_EQ(NextFib(dev.fd, channel, fib), EAGAIN);
    EXPECT_TRUE(MayHaveEvents(dev.fd, channel));
}

// A raw connection to an adapter socket, for what the seam never sends.
int RawConnect(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool ReadExactly(int fd, void* buf, std::size_t len) {
    auto* p = static_cast<std::uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = recv(fd, p, len, 0);
        if (n <= 0) return false;
        p += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}

TEST_F(SeamWithEmulator, MalformedFrameClosesOnlyThatConnection) {
    Dev good(emu.devicePath(0));
    ASSERT_GE(good.fd, 0);
    int raw = RawConnect(emu.devicePath(0));
    ASSERT_GE(raw, 0);
    VYX_WIRE_REQUEST header{VYX_WIRE_MAGIC, static_cast<std::uint32_t>(FSACTL_SENDFIB), 0xFFFFFFF0u};
    ASSERT_EQ(send(raw, &header, sizeof header, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof header));
    char c;
    EXPECT_EQ(recv(raw, &c, 1, 0), 0);  // closed, nothing answered
    close(raw);
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    EXPECT_EQ(faux_DevIoctl(good.fd, FSACTL_SENDFIB, &fib), 0);
}

TEST_F(SeamWithEmulator, PipelinedRequestsAreAllAnsweredInOrder) {
    int raw = RawConnect(emu.devicePath(0));
    ASSERT_GE(raw, 0);
    std::vector<std::uint8_t> frames;
    auto add = [&](std::uint32_t request, const void* arg, std::uint32_t len) {
        VYX_WIRE_REQUEST h{VYX_WIRE_MAGIC, request, len};
        const auto* hp = reinterpret_cast<const std::uint8_t*>(&h);
        frames.insert(frames.end(), hp, hp + sizeof h);
        const auto* ap = static_cast<const std::uint8_t*>(arg);
        frames.insert(frames.end(), ap, ap + len);
    };
    std::uint32_t flags = O_RDWR;
    add(VYX_WIRE_OPEN, &flags, 4);
    constexpr int kCount = 150;
    for (int i = 0; i < kCount; ++i) {
        _FIB fib = Fib(i % 2 == 0 ? FIB_RequestAdapterInfo : FIB_IsAdapterPaused);
        add(static_cast<std::uint32_t>(FSACTL_SENDFIB), &fib, sizeof fib);
    }
    ASSERT_EQ(send(raw, frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
    VYX_WIRE_REPLY reply;
    ASSERT_TRUE(ReadExactly(raw, &reply, sizeof reply));
    EXPECT_EQ(reply.Result, 0);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(ReadExactly(raw, &reply, sizeof reply)) << i;
        ASSERT_EQ(reply.ArgLength, sizeof(_FIB));
        _FIB fib;
        ASSERT_TRUE(ReadExactly(raw, &fib, sizeof fib));
        EXPECT_EQ(fib.Header.Command, i % 2 == 0 ? FIB_RequestAdapterInfo : FIB_IsAdapterPaused);
    }
    close(raw);
    EXPECT_EQ(emu.ctl("count fib 703"), "ok 75");
}

// A raw client of the emulator's socket protocol, for requests the seam
// would give up on: sends frames and waits a bounded time for a reply.
class RawClient {
public:
    explicit RawClient(const std::string& path) : fd_(RawConnect(path)) {}
    ~RawClient() { Close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool connected() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool Send(std::uint32_t request, const void* arg, std::uint32_t length) {
        const std::vector<std::uint8_t> frame = vyxemu::EncodeRequest(request, arg, length);
        return send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }
    // The next reply's result with its bytes, or nothing when no reply
    // begins within waitMs.
    std::optional<std::int32_t> Reply(int waitMs, std::vector<std::uint8_t>* bytes = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) != 1) return std::nullopt;
        VYX_WIRE_REPLY header;
        if (!ReadExactly(fd_, &header, sizeof header)) return std::nullopt;
        std::vector<std::uint8_t> body(header.ArgLength);
        if (!body.empty() && !ReadExactly(fd_, body.data(), body.size())) return std::nullopt;
        if (bytes != nullptr) *bytes = std::move(body);
        return header.Result;
    }

private:
    int fd_;
};

// The request a hang is tried on.
enum class HungRequest { Open, Info, Ct, Scsi };

_FIB RequestFib(HungRequest kind) {
    if (kind == HungRequest::Ct) return emutest::CtRequest(42);
    if (kind == HungRequest::Scsi) {
        _FIB fib = Fib(FIB_ContainerCommand, VYX_SCSI_PAYLOAD);
        emutest::Put(fib, 0, VYX_VM_SCSI);
        emutest::Put(fib, 4, 9);
        emutest::Put(fib, 16, 18);  // inquiry
        return fib;
    }
    return Fib(FIB_RequestAdapterInfo);
}

// Sends the request (after the open, unless the open is the request); true
// when it was sent.
bool SendRequest(RawClient& c, HungRequest kind) {
    std::uint32_t flags = O_RDWR;
    if (!c.Send(VYX_WIRE_OPEN, &flags, 4)) return false;
    if (kind == HungRequest::Open) return true;
    if (c.Reply(5000) != std::optional<std::int32_t>(0)) return false;
    const _FIB fib = RequestFib(kind);
    return c.Send(static_cast<std::uint32_t>(FSACTL_SENDFIB), &fib, sizeof fib);
}

// How long a reply that does not come is waited for.
constexpr int kSilenceMs = 300;

struct HangCase {
    const char* fault;
    const char* clear;          // empty: the fault is used up by the one request
    HungRequest request;
    bool sameAdapterHangs;      // a second client of adapter 0 hangs too
    bool clearResets = false;   // the clear is the adapter's reset: the held request fails
};

class EmulatorHang : public SeamWithEmulator, public ::testing::WithParamInterface<HangCase> {
protected:
    // Opened connections of adapter 0, once the server has caught up with
    // the closes.
    bool ClientsBecome(int n) {
        const std::string want = "ok " + std::to_string(n);
        for (int i = 0; i < 250; ++i) {
            if (emu.ctl("clients 0") == want) return true;
            usleep(20000);
        }
        return false;
    }
};

// A hung request gets no reply and its connection answers nothing more, also
// once a fault is gone; every other adapter is served meanwhile; the
// emulator lets the hung client go when it closes, and a new client is
// answered. A hung adapter's reset (it answers again) fails the request it
// held, as a driver fails the requests outstanding on an adapter it resets,
// and the connection answers again.
TEST_P(EmulatorHang, HungRequestGetsNoReplyWhileOtherAdaptersAreServed) {
    const HangCase& c = GetParam();
    ASSERT_EQ(emu.ctl(c.fault), "ok");
    RawClient hung(emu.devicePath(0));
    ASSERT_TRUE(hung.connected());
    ASSERT_TRUE(SendRequest(hung, c.request));
    EXPECT_EQ(hung.Reply(kSilenceMs), std::nullopt);

    // The other adapter answers while the request hangs.
    {
        Dev other(emu.devicePath(2));
        ASSERT_GE(other.fd, 0) << strerror(other.err);
        _FIB fib = Fib(FIB_RequestAdapterInfo);
        ASSERT_EQ(faux_DevIoctl(other.fd, FSACTL_SENDFIB, &fib), 0) << strerror(errno);
        EXPECT_EQ(FibDataWord(fib, 0), 19u);  // its platform
    }
    // A second client of the same adapter hangs as well only while the
    // fault lasts.
    {
        RawClient second(emu.devicePath(0));
        ASSERT_TRUE(SendRequest(second, c.request));
        EXPECT_EQ(second.Reply(kSilenceMs).has_value(), !c.sameAdapterHangs);
    }
    // Later requests on the hung connection are not answered either.
    const _FIB paused = Fib(FIB_IsAdapterPaused);
    ASSERT_TRUE(hung.Send(static_cast<std::uint32_t>(FSACTL_SENDFIB), &paused, sizeof paused));
    EXPECT_EQ(hung.Reply(kSilenceMs), std::nullopt);

    if (*c.clear) {
        ASSERT_EQ(emu.ctl(c.clear), "ok");
    }
    EXPECT_EQ(emu.ctl("faults"), "ok 0");
    if (c.clearResets) {
        // The held request fails; nothing sent while it was held was served.
        std::vector<std::uint8_t> failed;
        EXPECT_EQ(hung.Reply(5000, &failed), std::optional<std::int32_t>(-1));
        EXPECT_TRUE(failed.empty());
        EXPECT_NE(emu.log().find(" the request the hang held, failed by the reset -> -1 errno 5\n"),
                  std::string::npos)
            << emu.log();
        EXPECT_EQ(emu.log().find("fib 704"), std::string::npos) << emu.log();
    }
    ASSERT_TRUE(hung.Send(static_cast<std::uint32_t>(FSACTL_SENDFIB), &paused, sizeof paused));
    EXPECT_EQ(hung.Reply(c.clearResets ? 5000 : kSilenceMs).has_value(), c.clearResets);

    // The log shows each hung request once; nothing sent after it on that
    // connection reached the adapter while it was held.
    const std::string log = emu.log();
    size_t noReply = 0;
    for (size_t at = log.find("-> no reply\n"); at != std::string::npos; at = log.find("-> no reply\n", at + 1))
        ++noReply;
    EXPECT_EQ(noReply, c.sameAdapterHangs ? 2u : 1u) << log;
    EXPECT_EQ(log.find("fib 704") != std::string::npos, c.clearResets) << log;

    // The client gives up: the emulator lets it go and serves a new one.
    hung.Close();
    ASSERT_TRUE(ClientsBecome(0)) << emu.ctl("clients 0");
    RawClient fresh(emu.devicePath(0));
    ASSERT_TRUE(SendRequest(fresh, c.request));
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(fresh.Reply(5000, &bytes), std::optional<std::int32_t>(0));
    if (c.request != HungRequest::Open) {
        EXPECT_EQ(bytes.size(), sizeof(_FIB));
    }
    EXPECT_TRUE(ClientsBecome(1));
    EXPECT_EQ(emu.ctl("ping"), "ok");
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EmulatorHang,
    ::testing::Values(HangCase{"fail fib 703 adapter 0 hang", "", HungRequest::Info, false},
                      HangCase{"fail ioctl SENDFIB adapter 0 hang always", "clear faults", HungRequest::Info, true},
                      HangCase{"fail ct 42 adapter 0 hang count 2", "clear faults", HungRequest::Ct, true},
                      HangCase{"fail scsi 18 hang once", "", HungRequest::Scsi, false},
                      HangCase{"fail open adapter 0 hang always", "clear faults", HungRequest::Open, true},
                      HangCase{"hang 0 on", "hang 0 off", HungRequest::Info, true, true},
                      HangCase{"hang 0 on", "hang 0 off", HungRequest::Ct, true, true}),
                         vyxtest::FieldName(&HangCase::fault));

// A slow answer: the request is served at once but its reply comes only
// after the delay; the connection's next request, sent behind it, is
// answered after it, in order; another client of the same adapter and
// another adapter are served meanwhile; a second matching request is
// answered at once when the fault was for one.
struct DelayCase {
    const char* fault;
    HungRequest request;
};

class EmulatorDelay : public SeamWithEmulator, public ::testing::WithParamInterface<DelayCase> {};

// Long enough that two opens and two requests, on a loaded host, are done
// well before the slow reply: served meanwhile, not after it.
constexpr int kDelayMs = 3000;

TEST_P(EmulatorDelay, TheReplyComesLateInOrderWhileOthersAreServed) {
    const DelayCase& c = GetParam();
    ASSERT_EQ(emu.ctl(c.fault), "ok");
    RawClient slow(emu.devicePath(0));
    ASSERT_TRUE(slow.connected());
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(SendRequest(slow, c.request));
    const _FIB paused = Fib(FIB_IsAdapterPaused);
    ASSERT_TRUE(slow.Send(static_cast<std::uint32_t>(FSACTL_SENDFIB), &paused, sizeof paused));
    // Meanwhile the same adapter's other clients and another adapter answer.
    for (int index : {0, 2}) {
        Dev other(emu.devicePath(index));
        ASSERT_GE(other.fd, 0) << strerror(other.err);
        _FIB fib = Fib(FIB_RequestAdapterInfo);
        ASSERT_EQ(faux_DevIoctl(other.fd, FSACTL_SENDFIB, &fib), 0) << strerror(errno);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(kDelayMs));
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(slow.Reply(kDelayMs + 5000, &bytes), std::optional<std::int32_t>(0));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(kDelayMs));
    ASSERT_EQ(bytes.size(), sizeof(_FIB));
    _FIB answered;
    std::memcpy(&answered, bytes.data(), sizeof answered);
    const _FIB asked = RequestFib(c.request);
    EXPECT_EQ(answered.Header.Command, asked.Header.Command);
    // The request behind it, in its turn.
    ASSERT_EQ(slow.Reply(5000, &bytes), std::optional<std::int32_t>(0));
    std::memcpy(&answered, bytes.data(), sizeof answered);
    EXPECT_EQ(answered.Header.Command, FIB_IsAdapterPaused);
    EXPECT_NE(emu.log().find("(reply delayed " + std::to_string(kDelayMs) + " ms)\n"), std::string::npos)
        << emu.log();
    // The fault was for one request: the next is answered without the delay.
    EXPECT_EQ(emu.ctl("faults"), "ok 0");
    const _FIB again = RequestFib(c.request);
    ASSERT_TRUE(slow.Send(static_cast<std::uint32_t>(FSACTL_SENDFIB), &again, sizeof again));
    EXPECT_EQ(slow.Reply(kDelayMs - 1000), std::optional<std::int32_t>(0));
}

INSTANTIATE_TEST_SUITE_P(Faults, EmulatorDelay,
                         ::testing::Values(DelayCase{"fail fib 703 adapter 0 delay 3000", HungRequest::Info},
                                           DelayCase{"fail ct 42 delay 3000 count 1", HungRequest::Ct},
                                           DelayCase{"fail scsi 18 adapter 0 delay 3000", HungRequest::Scsi}),
                         vyxtest::FieldName(&DelayCase::fault));

TEST_F(SeamWithEmulator, LogShowsEachRequest) {
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), 0);
    ASSERT_EQ(emu.ctl("fail fib 704 errno 5"), "ok");
    fib = Fib(FIB_IsAdapterPaused);
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), -1);
    const std::string log = emu.log();
    EXPECT_NE(log.find("adapter 0 client 1 OPEN -> 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("adapter 0 client 1 SENDFIB fib 703 word0 13 -> 0\n"), std::string::npos) << log;
    EXPECT_NE(log.find("adapter 0 client 1 SENDFIB fib 704 -> -1 errno 5\n"), std::string::npos) << log;
}

class SeamEmulatorSignals : public ::testing::TestWithParam<int> {};

TEST_P(SeamEmulatorSignals, StopSignalRemovesSocketsAndPidFile) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    ASSERT_EQ(kill(emu.pid(), GetParam()), 0);
    struct stat st;
    bool gone = false;
    for (int i = 0; i < 5000 && !gone; ++i) {
        gone = stat((emu.root() + "/vyxemu.pid").c_str(), &st) != 0;
        if (!gone) usleep(2000);
    }
    EXPECT_TRUE(gone);
    EXPECT_NE(stat(emu.devicePath(0).c_str(), &st), 0);
    EXPECT_NE(stat((emu.root() + "/vyxemu.ctl").c_str(), &st), 0);
    EXPECT_TRUE(emu.stop());
}

INSTANTIATE_TEST_SUITE_P(TermAndInt, SeamEmulatorSignals, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string("SIG") + sigabbrev_np(info.param);
                         });

TEST(SeamEmulatorControl, ControlModeExitStatus) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    struct Row {
        std::string root;
        std::string command;
        int status;
    } rows[] = {
        {emu.root(), "ping", 0},
        {emu.root(), "no such command", 1},
        {emu.root() + "/nowhere", "ping", 2},
    };
    for (const Row& row : rows) {
        std::string cmd = std::string(VYXEMU_BIN) + " --root " + row.root + " --ctl '" + row.command +
                          "' >/dev/null 2>&1";
        int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << cmd;
        EXPECT_EQ(WEXITSTATUS(rc), row.status) << cmd;
    }
}

TEST(SeamEmulatorState, PausedStateSurvivesARestart) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    ASSERT_EQ(emu.ctl("pause 0 on"), "ok");
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    Dev dev(emu.devicePath(0));
    ASSERT_GE(dev.fd, 0);
    _FIB fib = Fib(FIB_IsAdapterPaused);
    ASSERT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), 0);
    EXPECT_EQ(fib.data[0], 1);
}

TEST(SeamEmulatorStart, BadConfigurationFailsWithItsMessage) {
    EmulatorFixture emu;
    EXPECT_FALSE(emu.start(R"({"adapters":[{"index":0,"bogus":1}]})"));
    EXPECT_NE(emu.lastError().find("bogus"), std::string::npos) << emu.lastError();
    EXPECT_FALSE(emu.running());
}

TEST(SeamEmulatorStart, SecondEmulatorOnOneRootIsRefused) {
    EmulatorFixture first;
    ASSERT_TRUE(first.start()) << first.lastError();
    // Same root as the first: start the binary directly.
    std::string cmd = std::string(VYXEMU_BIN) + " --root " + first.root() + " --daemon --pidfile " +
                      first.root() + "/second.pid 2>/dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_EQ(first.ctl("ping"), "ok");
    Dev dev(first.devicePath(0));
    EXPECT_GE(dev.fd, 0) << strerror(dev.err);
}

TEST(SeamEmulatorStart, StaleSocketIsReplaced) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    const std::string root = emu.root();
    const pid_t pid = emu.pid();
    // Kill it hard so its sockets stay behind, then start again on the same root.
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    for (int i = 0; i < 2000 && kill(pid, 0) == 0; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        if (line.find(") Z") != std::string::npos) break;
        usleep(2000);
    }
    struct stat st;
    ASSERT_EQ(stat(emu.devicePath(0).c_str(), &st), 0);
    emu.stop();
    ASSERT_TRUE(emu.start()) << emu.lastError();
    EXPECT_EQ(emu.ctl("ping"), "ok");
}

// A scripted backend replaces the default one for the whole process.
struct CountingBackend : VyxDriverBackend {
    int opens = 0;
    int Open(const char*, int) override {
        ++opens;
        return 42;
    }
    int Ioctl(int, unsigned long, void*) override {
        errno = EPERM;
        return -1;
    }
    int Close(int) override { return 0; }
};

TEST(DriverSeam, BackendCanBeReplacedAndRestored) {
    CountingBackend backend;
    faux_SetDriverBackend(&backend);
    EXPECT_EQ(faux_DevOpen("/nonexistent/vyx0", O_RDWR), 42);
    EXPECT_EQ(faux_DevIoctl(42, FSACTL_SENDFIB, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    faux_SetDriverBackend(nullptr);
    EXPECT_EQ(faux_DevOpen("/nonexistent/vyx0", O_RDWR), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(backend.opens, 1);
}

TEST(DriverSeam, RegularFileUsesTheRealSystemCalls) {
    char path[] = "/tmp/vyx-seam-XXXXXX";
    int tmp = mkstemp(path);
    ASSERT_GE(tmp, 0);
    close(tmp);
    int fd = faux_DevOpen(path, O_RDWR);
    ASSERT_GE(fd, 0);
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    errno = 0;
    EXPECT_EQ(faux_DevIoctl(fd, FSACTL_SENDFIB, &fib), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_TRUE(MayHaveEvents(fd, 1)) << "a real driver is always asked";
    EXPECT_EQ(faux_DevClose(fd), 0);
    unlink(path);
}

// A peer that speaks the emulator's framing from a script, to see how the
// seam reads replies: it answers the open, then each request with the
// scripted reply, sent in the scripted pieces a little apart.
class ScriptedPeer {
public:
    using Bytes = std::vector<std::uint8_t>;
    explicit ScriptedPeer(std::vector<std::vector<Bytes>> replies) : replies_(std::move(replies)) {
        char dir[] = "/tmp/vyx-peer-XXXXXX";
        dir_ = mkdtemp(dir) != nullptr ? dir : "";
        path_ = dir_ + "/vyx0";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(listener_, 1), 0);
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedPeer() {
        Finish();
        close(listener_);
        unlink(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& Path() const { return path_; }
    // Once the seam has closed its descriptor: how many requests reached
    // the peer after the open.
    std::size_t Finish() {
        if (thread_.joinable()) thread_.join();
        return requests_;
    }

    static Bytes Reply(std::int32_t result, std::int32_t err, const Bytes& body) {
        const VYX_WIRE_REPLY header{VYX_WIRE_MAGIC, result, err, static_cast<std::uint32_t>(body.size())};
        Bytes out(sizeof header);
        std::memcpy(out.data(), &header, sizeof header);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }

private:
    static bool ReadFrame(int fd) {
        VYX_WIRE_REQUEST header;
        if (recv(fd, &header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) return false;
        // The argument is read and dropped in pieces: the scripted replies do
        // not depend on it.
        unsigned char piece[4096];
        for (std::size_t left = header.ArgLength; left > 0;) {
            const std::size_t want = left < sizeof piece ? left : sizeof piece;
            if (recv(fd, piece, want, MSG_WAITALL) != static_cast<ssize_t>(want)) return false;
            left -= want;
        }
        return true;
    }
    void Serve() {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        if (ReadFrame(fd)) {
            const Bytes opened = Reply(0, 0, {});
            send(fd, opened.data(), opened.size(), MSG_NOSIGNAL);
            for (const std::vector<Bytes>& pieces : replies_) {
                if (!ReadFrame(fd)) break;
                ++requests_;
                for (std::size_t i = 0; i < pieces.size(); ++i) {
                    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    send(fd, pieces[i].data(), pieces[i].size(), MSG_NOSIGNAL);
                }
            }
            char drain;
            while (recv(fd, &drain, 1, 0) > 0) ++requests_;  // any further request counts
        }
        close(fd);
    }

    std::vector<std::vector<Bytes>> replies_;
    std::string dir_, path_;
    int listener_ = -1;
    std::thread thread_;
    std::size_t requests_ = 0;
};

// Each exchange reads its own reply and nothing more: a reply in pieces is
// whole, a failure without bytes or a reply longer than the record leaves
// the connection in step for the next exchange, and bytes that follow a
// reply put the connection out of step, so the next exchange fails at once.
TEST(DriverSeam, EachExchangeReadsExactlyItsReply) {
    using Bytes = ScriptedPeer::Bytes;
    _FIB answered = Fib(FIB_RequestAdapterInfo);
    answered.data[0] = 0x5A;
    const Bytes block(reinterpret_cast<const std::uint8_t*>(&answered),
                      reinterpret_cast<const std::uint8_t*>(&answered) + sizeof answered);
    const Bytes whole = ScriptedPeer::Reply(0, 0, block);
    Bytes followed = ScriptedPeer::Reply(-1, ENXIO, {});
    followed.insert(followed.end(), 8, 0xEE);
    struct Case {
        const char* what;
        std::vector<Bytes> pieces;
        int rc, err;          // of the exchange
        int nextErr;          // 0: the next exchange is answered
    };
    const std::vector<Case> cases = {
        {"a reply in two pieces", {Bytes(whole.begin(), whole.begin() + 10), Bytes(whole.begin() + 10, whole.end())}, 0, 0, 0},
        {"a reply split after its header", {Bytes(whole.begin(), whole.begin() + 16), Bytes(whole.begin() + 16, whole.end())}, 0, 0, 0},
        {"a failure without bytes", {ScriptedPeer::Reply(-1, ENXIO, {})}, -1, ENXIO, 0},
        {"a reply longer than the block", {ScriptedPeer::Reply(0, 0, Bytes(FIB_SIZE + 88, 1))}, -1, EIO, 0},
        {"bytes after a reply", {followed}, -1, ENXIO, EIO},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<Bytes>> script = {c.pieces};
        if (c.nextErr == 0) script.push_back({whole});
        ScriptedPeer peer(script);
        {
            Dev dev(peer.Path());
            ASSERT_GE(dev.fd, 0) << c.what << ": " << strerror(dev.err);
            _FIB fib = Fib(FIB_RequestAdapterInfo);
            errno = 0;
            EXPECT_EQ(faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &fib), c.rc) << c.what;
            if (c.rc < 0) EXPECT_EQ(errno, c.err) << c.what;
            else EXPECT_EQ(fib.data[0], 0x5A) << c.what;
            _FIB next = Fib(FIB_RequestAdapterInfo);
            errno = 0;
            const int rc = faux_DevIoctl(dev.fd, FSACTL_SENDFIB, &next);
            if (c.nextErr == 0) {
                EXPECT_EQ(rc, 0) << c.what << ": the next exchange, " << strerror(errno);
                EXPECT_EQ(next.data[0], 0x5A) << c.what;
            } else {
                EXPECT_EQ(rc, -1) << c.what;
                EXPECT_EQ(errno, c.nextErr) << c.what;
            }
        }
        EXPECT_EQ(peer.Finish(), script.size()) << c.what << ": requests that reached the peer";
    }
}

// How long one request on the descriptor of a hung adapter takes to fail,
// in ms; the request must fail with ETIMEDOUT.
long long MsToTimeOut(int fd) {
    const auto start = std::chrono::steady_clock::now();
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    errno = 0;
    EXPECT_EQ(faux_DevIoctl(fd, FSACTL_SENDFIB, &fib), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Puts the connections' reply time-out back at the end of a test.
struct ReplyTimeoutForTest {
    explicit ReplyTimeoutForTest(unsigned ms) { faux_SetReplyTimeoutForTest(ms); }
    ~ReplyTimeoutForTest() { faux_SetReplyTimeoutForTest(0); }
};

// A thread's own reply time-out shortens the waits of that thread only,
// never lengthens the connection's, and does not stay with a connection
// opened under it: the connection's next request, made after it, waits the
// connection's time-out.
TEST_F(SeamWithEmulator, AThreadsOwnReplyTimeOutIsItsAlone) {
    // The connection's time-out far above the thread's, so that a loaded
    // host cannot make the one look like the other.
    constexpr unsigned kConnectionMs = 3000, kShortMs = 100;
    const ReplyTimeoutForTest connections(kConnectionMs);
    ASSERT_EQ(emu.ctl("hang 0 on"), "ok");
    Dev kept(emu.devicePath(0));
    ASSERT_GE(kept.fd, 0);
    {
        const ThreadReplyTimeout quick(kShortMs);
        Dev opened(emu.devicePath(0));
        ASSERT_GE(opened.fd, 0) << strerror(opened.err);
        // Another thread's request meanwhile waits the connection's time.
        long long otherMs = 0;
        std::thread other([&] { otherMs = MsToTimeOut(kept.fd); });
        const long long ms = MsToTimeOut(opened.fd);
        other.join();
        EXPECT_GE(ms, kShortMs - 10);
        EXPECT_LT(ms, kConnectionMs / 2);
        EXPECT_GE(otherMs, kConnectionMs - 10);
        // A longer one of its own is not waited.
        const ThreadReplyTimeout longer(20000);
        Dev third(emu.devicePath(0));
        ASSERT_GE(third.fd, 0);
        const long long thirdMs = MsToTimeOut(third.fd);
        EXPECT_GE(thirdMs, kConnectionMs - 10);
        EXPECT_LT(thirdMs, 4 * kConnectionMs);
        ASSERT_EQ(faux_SetThreadReplyTimeout(20000), 20000u);
    }
    // Ended with its scopes: a connection opened under it waits the
    // connection's own time.
    EXPECT_EQ(faux_SetThreadReplyTimeout(0), 0u);
    ASSERT_EQ(emu.ctl("hang 0 off"), "ok");
    Dev later(emu.devicePath(0));
    ASSERT_GE(later.fd, 0);
    {
        const ThreadReplyTimeout quick(kShortMs);
        _FIB fib = Fib(FIB_RequestAdapterInfo);
        ASSERT_EQ(faux_DevIoctl(later.fd, FSACTL_SENDFIB, &fib), 0) << strerror(errno);
    }
    ASSERT_EQ(emu.ctl("hang 0 on"), "ok");
    EXPECT_GE(MsToTimeOut(later.fd), kConnectionMs - 10);
}

// The wait of one connection's request can be ended alone, by when it was
// sent: it fails as a reply that did not come in time and breaks its
// connection off; a request of another connection goes on waiting, and an
// event fetch is no request that waits.
TEST_F(SeamWithEmulator, OneConnectionsReplyWaitEndsAlone) {
    const ReplyTimeoutForTest connections(20000);
    Dev ended(emu.devicePath(0)), going(emu.devicePath(0));
    ASSERT_GE(ended.fd, 0);
    ASSERT_GE(going.fd, 0);
    const std::uint32_t channel = OpenChannel(ended.fd);
    _FIB event{};
    EXPECT_EQ(NextFib(ended.fd, channel, event), EAGAIN);
    EXPECT_EQ(faux_DevReplyWaitSince(ended.fd), 0);
    ASSERT_EQ(emu.ctl("hang 0 on"), "ok");
    // Waits that another thread can end: under a time-out of their own.
    struct Waiting {
        int rc = 0, err = 0;
        long long ms = 0;
    };
    auto wait = [](int fd, Waiting* w) {
        const ThreadReplyTimeout own(20000);
        const auto start = std::chrono::steady_clock::now();
        _FIB fib = Fib(FIB_RequestAdapterInfo);
        w->rc = faux_DevIoctl(fd, FSACTL_SENDFIB, &fib);
        w->err = errno;
        w->ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    };
    Waiting first, second;
    const long long before = faux_MonotonicUs();
    std::thread one(wait, ended.fd, &first), two(wait, going.fd, &second);
    long long since = 0, sinceOther = 0;
    for (int i = 0; i < 500 && (since == 0 || sinceOther == 0); ++i) {
        since = faux_DevReplyWaitSince(ended.fd);
        sinceOther = faux_DevReplyWaitSince(going.fd);
        if (since == 0 || sinceOther == 0) usleep(10000);
    }
    ASSERT_NE(since, 0);
    ASSERT_NE(sinceOther, 0);
    EXPECT_GE(since, before);
    EXPECT_LE(since, faux_MonotonicUs());
    // Only the wait begun then is ended.
    EXPECT_FALSE(faux_DevEndReplyWait(ended.fd, since + 1));
    EXPECT_TRUE(faux_DevEndReplyWait(ended.fd, since));
    one.join();
    EXPECT_EQ(first.rc, -1);
    EXPECT_EQ(first.err, ETIMEDOUT);
    EXPECT_LT(first.ms, 5000);
    EXPECT_EQ(faux_DevReplyWaitSince(ended.fd), 0);
    EXPECT_FALSE(faux_DevEndReplyWait(ended.fd, since));
    EXPECT_TRUE(faux_DevConnectionBroken(ended.fd));
    // The other still waits, as it began.
    EXPECT_EQ(faux_DevReplyWaitSince(going.fd), sinceOther);
    EXPECT_FALSE(faux_DevConnectionBroken(going.fd));
    EXPECT_TRUE(faux_DevEndReplyWait(going.fd, sinceOther));
    two.join();
    EXPECT_EQ(second.err, ETIMEDOUT);
    // The adapter answers a new connection once it no longer hangs.
    ASSERT_EQ(emu.ctl("hang 0 off"), "ok");
    Dev fresh(emu.devicePath(0));
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    EXPECT_EQ(faux_DevIoctl(fresh.fd, FSACTL_SENDFIB, &fib), 0) << strerror(errno);
}

}  // namespace
