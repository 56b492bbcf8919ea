/*
 * Runs the emulator's Unix sockets: one listener per adapter plus a control listener, and every
 * accepted connection. All of them are kept in one map keyed by descriptor and served by a single
 * ppoll loop. Device connections carry framed binary requests that are handed to the emulator;
 * control connections carry text lines, each answered by one line. Each pass of Run first fails
 * the requests held by adapters that were reset and sends the delayed replies that are due. It
 * then polls with a time-out taken from the emulator's tick and the nearest held reply. Replies
 * queue in each connection's out buffer and are written as the socket accepts them.
 */
#include "server.h"

#include "vyx_wire.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vyxemu {

namespace {

// A control connection whose unfinished line grows past this gets an error line and is closed.
constexpr std::size_t kMaxControlLine = 4096;
// A peer that sends requests without reading the replies is not read from
// until it has caught up, so its unread replies stay bounded.
constexpr std::size_t kMaxPendingOutput = 64 * 1024;

// An existing directory counts as success, so Start can run over a root made earlier. lstat makes
// a symlink fail, even one pointing to a directory.
bool MakeDir(const std::string& path, std::string& error) {
    if (mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st;
    if (errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    error = path + ": " + (errno == EEXIST ? "exists and is not a directory" : std::strerror(errno));
    return false;
}

// The path must fit in sun_path together with its terminating NUL, and the copy includes that NUL.
bool FillAddress(const std::string& path, sockaddr_un& addr, std::string& error) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        error = path + ": path too long for a socket";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A socket left behind by an emulator that died may be replaced; a live one
// or anything that is not a socket may not.
bool ClearStaleSocket(const std::string& path, std::string& error) {
    struct stat st;
    // With no file at the path there is nothing to clear.
    if (lstat(path.c_str(), &st) != 0) return true;
    if (!S_ISSOCK(st.st_mode)) {
        error = path + ": exists and is not a socket";
        return false;
    }
    sockaddr_un addr;
    if (!FillAddress(path, addr, error)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // A successful connect means a live server holds the path. Any failure to connect is taken as
    // a stale socket, which is then unlinked.
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    close(fd);
    if (rc == 0) {
        error = path + ": another emulator is serving it";
        return false;
    }
    unlink(path.c_str());
    return true;
}

}  // namespace

std::string Server::DevicePath(int index) const { return root_ + "/dev/vyx" + std::to_string(index); }

std::string Server::ControlPath() const { return root_ + "/" + VYX_EMU_CONTROL_SOCKET; }

// ClearStaleSocket runs before bind, because bind fails on an existing path. The path is recorded
// only after listen succeeds, so Shutdown unlinks only sockets this server bound. Listeners go
// into the same map as connections, marked by kind, so Run polls them alike.
bool Server::Listen(const std::string& path, Kind kind, int adapter, std::string& error) {
    sockaddr_un addr;
    if (!FillAddress(path, addr, error) || !ClearStaleSocket(path, error)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return false;
    }
    socketPaths_.push_back(path);
    Connection c;
    c.kind = kind;
    c.adapter = adapter;
    connections_.emplace(fd, std::move(c));
    return true;
}

bool Server::Start(std::string& error) {
    // The root stands for a host: besides the device directory it has the
    // shared directories the programs keep their lock, trace and pid files in.
    if (!MakeDir(root_, error) || !MakeDir(root_ + "/dev", error) || !MakeDir(root_ + "/tmp", error) ||
        !MakeDir(root_ + "/etc", error))
        return false;
    struct stat tmp;
    // The shared tmp gets the sticky, world-writable mode, but only when this process owns the
    // directory. A failing chmod is ignored.
    if (lstat((root_ + "/tmp").c_str(), &tmp) == 0 && S_ISDIR(tmp.st_mode) && tmp.st_uid == geteuid())
        chmod((root_ + "/tmp").c_str(), 01777);
    // For each adapter the socket is made before its event page, and the page's sequence is handed
    // to the adapter model. Any failure tears down everything made so far.
    for (int index : emulator_.AdapterIndices()) {
        if (!Listen(DevicePath(index), Kind::DeviceListener, index, error)) {
            Shutdown();
            return false;
        }
        auto page = std::make_unique<EventPage>();
        if (!page->Create(DevicePath(index) + VYX_EVENT_PAGE_SUFFIX, error)) {
            Shutdown();
            return false;
        }
        emulator_.Adapter(index)->SetEventSequence(page->Sequence());
        eventPages_[index] = std::move(page);
    }
    if (!Listen(ControlPath(), Kind::ControlListener, -1, error)) {
        Shutdown();
        return false;
    }
    return true;
}

void Server::Shutdown() {
    while (!connections_.empty()) CloseConnection(connections_.begin()->first);
    for (const std::string& path : socketPaths_) unlink(path.c_str());
    socketPaths_.clear();
    for (auto& [index, page] : eventPages_) {
        (void)page;
        if (AdapterModel* adapter = emulator_.Adapter(index)) adapter->SetEventSequence(nullptr);
    }
    eventPages_.clear();
}

void Server::CloseConnection(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    // A device connection tells the emulator its client left before the descriptor is closed. An
    // fd not in the map is ignored.
    if (it->second.kind == Kind::Device) emulator_.ClientGone(it->second.client);
    connections_.erase(it);
    close(fd);
}

void Server::Accept(int listenFd, const Connection& listener) {
    // Accepts until accept4 fails, because the listener is non-blocking and one poll event may
    // stand for several pending connections. Each device connection gets a new client id from the
    // emulator for the listener's adapter.
    for (;;) {
        int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;  // EAGAIN, or a connection that went away
        Connection c;
        if (listener.kind == Kind::DeviceListener) {
            c.kind = Kind::Device;
            c.adapter = listener.adapter;
            c.client = emulator_.NewClient(listener.adapter);
        } else {
            c.kind = Kind::Control;
        }
        connections_.emplace(fd, std::move(c));
    }
}

bool Server::ReadFrom(int fd, Connection& c) {
    std::uint8_t buf[8192];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    // EAGAIN, EWOULDBLOCK and EINTR keep the connection. Any other receive error, and end of
    // stream, close it.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (n == 0) return false;
    if (c.kind == Kind::Device) {
        // Bytes from a hung connection are read and discarded, so its end is still noticed but
        // nothing more is served.
        if (c.hung) return true;
        c.frames.Append(buf, static_cast<std::size_t>(n));
        return ServeFrames(c);
    }
    c.lineBuffer.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    std::size_t nl;
    // Complete lines are answered in arrival order, and a trailing CR is dropped so that CRLF
    // clients work. A partial line waits in lineBuffer.
    while ((nl = c.lineBuffer.find('\n')) != std::string::npos) {
        std::string line = c.lineBuffer.substr(0, nl);
        c.lineBuffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string answer = emulator_.Control(line) + "\n";
        c.out.insert(c.out.end(), answer.begin(), answer.end());
    }
    // This is checked after splitting, so only the unfinished tail counts. For example, 5000 bytes
    // with no newline trips it, and the connection closes once the error line is written.
    if (c.lineBuffer.size() > kMaxControlLine) {
        static const std::string tooLong = "error line too long\n";
        c.out.insert(c.out.end(), tooLong.begin(), tooLong.end());
        c.lineBuffer.clear();
        c.closeAfterWrite = true;
    }
    return true;
}

bool Server::ServeFrames(Connection& c) {
    // Serving stops at the first request that hangs or is delayed, so replies leave in request
    // order.
    while (!c.hung && !c.holding) {
        std::uint32_t request = 0;
        std::vector<std::uint8_t> arg;
        std::string why;
        FrameReader::Status s = c.frames.Next(request, arg, why);
        if (s == FrameReader::Status::NeedMore) return true;
        if (s == FrameReader::Status::Bad) return false;
        const WireReply answer = emulator_.Handle(c.client, request, arg);
        if (answer.noReply) {
            c.hung = true;
            c.hungByAdapter = answer.heldByHang;
            // The buffered frames are dropped, and ReadFrom discards anything that arrives later,
            // so no later request on this connection is answered.
            c.frames = FrameReader();
            return true;
        }
        std::vector<std::uint8_t> reply = EncodeReply(answer);
        // A delayed reply is parked. The loop ends because holding is now set, and SendDueReplies
        // resumes serving the requests behind it.
        if (answer.delayMs > 0) {
            c.held = std::move(reply);
            c.holding = true;
            c.heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(answer.delayMs);
            return true;
        }
        c.out.insert(c.out.end(), reply.begin(), reply.end());
    }
    return true;
}

int Server::SendDueReplies() {
    const auto now = std::chrono::steady_clock::now();
    long long next = -1;
    for (auto& [fd, c] : connections_) {
        (void)fd;
        if (!c.holding) continue;
        if (c.heldUntil > now) {
            const long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.heldUntil - now).count() + 1;
            if (next < 0 || ms < next) next = ms;
            continue;
        }
        c.out.insert(c.out.end(), c.held.begin(), c.held.end());
        c.held.clear();
        c.holding = false;
        // The requests that came behind it are served now, in order; a
        // stream that cannot be trusted is closed once what went before is
        // sent.
        if (!ServeFrames(c)) {
            c.frames = FrameReader();
            c.closeAfterWrite = true;
        }
        // Serving the requests behind the sent reply may park another one, and its due time joins
        // the minimum.
        if (c.holding) {
            const long long ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(c.heldUntil - now).count() + 1;
            if (next < 0 || ms < next) next = ms;
        }
    }
    // -1 when no connection holds a reply.
    return static_cast<int>(next);
}

void Server::ResetHeld() {
    for (int adapter : emulator_.TakeReset()) {
        for (auto& [fd, c] : connections_) {
            (void)fd;
            // Only connections held by their own adapter's hang are released. Those held by a
            // fault on a single request stay silent until the client closes.
            if (c.kind != Kind::Device || c.adapter != adapter || !c.hung || !c.hungByAdapter) continue;
            // As a driver completes the requests outstanding on an adapter
            // it reset: failed, and the connection answers again.
            std::vector<std::uint8_t> reply = EncodeReply(WireReply::Fail(kResetErrno));
            c.out.insert(c.out.end(), reply.begin(), reply.end());
            c.hung = c.hungByAdapter = false;
            emulator_.LogLine("adapter " + std::to_string(adapter) + " client " + std::to_string(c.client) +
                              " the request the hang held, failed by the reset -> -1 errno " +
                              std::to_string(kResetErrno));
        }
    }
}

bool Server::WriteTo(int fd, Connection& c) {
    while (!c.out.empty()) {
        // MSG_NOSIGNAL makes a vanished peer return an error instead of raising SIGPIPE. A
        // would-block keeps the rest of out for the next POLLOUT.
        ssize_t n = send(fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        c.out.erase(c.out.begin(), c.out.begin() + n);
    }
    // Once everything is written, closeAfterWrite decides whether the connection survives.
    return !c.closeAfterWrite;
}

void Server::Run(volatile std::sig_atomic_t* stop, const sigset_t* waitMask) {
    std::vector<pollfd> fds;
    while (*stop == 0) {
        // Requests held by a hang that ended are failed, replies held back
        // that are due go out (with the requests behind them).
        ResetHeld();
        const int held = SendDueReplies();
        fds.clear();
        for (const auto& [fd, c] : connections_) {
            // A connection whose reply is held back is not read meanwhile
            // (its end is still seen).
            short events = c.out.size() < kMaxPendingOutput && !c.holding ? POLLIN : 0;
            if (!c.out.empty()) events |= POLLOUT;
            fds.push_back(pollfd{fd, events, 0});
        }
        // Running jobs move in real time: wake up for them even when no
        // client asks anything; and for a held reply when it is due.
        int delay = emulator_.TickDelayMs();
        // The wait is the shorter of the emulator's tick and the next held reply. When both are
        // -1, the poll waits without limit.
        if (held >= 0 && (delay < 0 || held < delay)) delay = held;
        // For example, a delay of 2500 becomes 2 s and 500000000 ns.
        timespec tick{delay / 1000, static_cast<long>(delay % 1000) * 1000000L};
        int rc = ppoll(fds.data(), fds.size(), delay < 0 ? nullptr : &tick, waitMask);
        // Time advances after every wake, whether it came from an event, the time-out or a signal.
        emulator_.AdvanceTime();
        if (rc <= 0) continue;  // EINTR (a stop signal, checked above) or the tick
        for (const pollfd& p : fds) {
            if (p.revents == 0) continue;
            auto it = connections_.find(p.fd);
            // A descriptor no longer in the map is skipped.
            if (it == connections_.end()) continue;
            Connection& c = it->second;
            if (c.kind == Kind::DeviceListener || c.kind == Kind::ControlListener) {
                Accept(p.fd, c);
                continue;
            }
            bool keep = true;
            // POLLHUP and POLLERR also go through recv, which then reports the end of stream or
            // the error.
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) keep = ReadFrom(p.fd, c);
            // Pending output is flushed in the same pass that read the requests producing it.
            if (keep) keep = WriteTo(p.fd, c);
            if (!keep) CloseConnection(p.fd);
        }
    }
}

}  // namespace vyxemu
