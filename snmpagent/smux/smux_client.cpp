/*
 * Runs the peer side of a SMUX session over a non-blocking TCP socket. init starts the connection
 * and returns its descriptor for polling, and simple_open finishes the connect and sends the open
 * PDU. Only after that are register_subtree, wait, response and trap accepted. Outgoing PDUs are
 * encoded into output_ and written as far as the socket allows, with flush sending the rest later.
 * Incoming bytes gather in input_ until FramePdu finds a whole PDU, and every failure goes through
 * Fail, which records err and info and returns -1.
 */
#include "smux/smux_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace smux {

namespace {
// At most 1 MiB of unsent output is held before sends fail with congestion.
constexpr size_t kMaxQueued = 1 << 20;
constexpr size_t kReadChunk = 16384;
}  // namespace

const char* smux_error(int code) {
    switch (code) {
    case kErrNone: return "no error";
    case kErrInvalidOperation: return "invalidOperation";
    case kErrParameterMissing: return "parameterMissing";
    case kErrSystemError: return "systemError";
    case kErrYouLoseBig: return "youLoseBig";
    case kErrCongestion: return "congestion";
    case kErrInProgress: return "inProgress";
    case kErrPacketFormat: return "packetFormat";
    default: return "unknown SMUX error";
    }
}

SmuxClient::SmuxClient() : started_(std::chrono::steady_clock::now()) {}

SmuxClient::~SmuxClient() { drop(); }

int SmuxClient::Fail(int code, const std::string& detail) {
    err = code;
    info = detail;
    return -1;
}

int SmuxClient::init() {
    // Any earlier socket and its buffers are discarded first.
    drop();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric host and port only, so no name lookup takes place; only the first address returned
    // is tried.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* res = nullptr;
    int rc = getaddrinfo(endpoint_.host.c_str(), endpoint_.port.c_str(), &hints, &res);
    if (rc != 0 || res == nullptr)
        return Fail(kErrParameterMissing, "bad SMUX address " + endpoint_.host + ":" + endpoint_.port);
    int fd = socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        int e = errno;
        freeaddrinfo(res);
        return Fail(kErrSystemError, std::string("socket: ") + std::strerror(e));
    }
    // Every PDU goes out whole in one write: nothing is gained by holding
    // a small answer back until an earlier trap is acknowledged.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    rc = connect(fd, res->ai_addr, res->ai_addrlen);
    int e = errno;
    freeaddrinfo(res);
    // EINPROGRESS means the connect continues in the background; simple_open later checks its
    // outcome.
    if (rc != 0 && e != EINPROGRESS) {
        ::close(fd);
        return Fail(kErrSystemError, std::string("connect: ") + std::strerror(e));
    }
    fd_ = fd;
    connecting_ = rc != 0;
    opened_ = false;
    accepted_ = false;
    input_.clear();
    output_.clear();
    err = kErrNone;
    info.clear();
    return fd_;
}

int SmuxClient::simple_open(const Oid& identity, const std::string& description, const std::string& password) {
    if (fd_ < 0) return Fail(kErrInvalidOperation, "not connected");
    if (identity.size() < 2) return Fail(kErrParameterMissing, "no identity");
    // A zero-timeout poll tests whether the connect has ended; SO_ERROR then tells whether it
    // succeeded.
    if (connecting_) {
        pollfd p{fd_, POLLOUT, 0};
        int n = poll(&p, 1, 0);
        if (n == 0) return Fail(kErrInProgress, "connecting");
        if (n < 0) return Fail(kErrSystemError, std::string("poll: ") + std::strerror(errno));
        int soerr = 0;
        socklen_t len = sizeof soerr;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soerr, &len) != 0) soerr = errno;
        if (soerr != 0) return Fail(kErrSystemError, std::string("connect: ") + std::strerror(soerr));
        connecting_ = false;
    }
    Pdu open;
    open.tag = kTagOpen;
    open.version = 0;
    open.identity = identity;
    open.description = description;
    open.password = password;
    // opened_ is set once the open PDU is queued, even if part of it still waits in output_.
    if (Send(open) != 0) return -1;
    identity_ = identity;
    opened_ = true;
    return 0;
}

int SmuxClient::register_subtree(const Oid& subtree, long priority, long operation) {
    if (subtree.size() < 2) return Fail(kErrParameterMissing, "no subtree");
    if (fd_ < 0 || !opened_) return Fail(kErrInvalidOperation, "SMUX not open");
    Pdu rreq;
    rreq.tag = kTagRReq;
    rreq.subtree = subtree;
    rreq.priority = priority;
    rreq.operation = operation;
    return Send(rreq);
}

bool SmuxClient::HasWholePdu() const {
    size_t total = 0;
    // This is also true for a malformed header, so the caller still calls wait, which reports and
    // discards it.
    return !input_.empty() && FramePdu(input_.data(), input_.size(), &total) != FrameStatus::Incomplete;
}

int SmuxClient::wait(Pdu* pdu) {
    lastBad_ = DecodeError();
    lastBadDelimited_ = false;
    if (fd_ < 0 || !opened_) return Fail(kErrInvalidOperation, "SMUX not open");
    // At most one recv happens per call, and none when input_ already holds a delimitable PDU, so
    // several PDUs read together are returned one per call.
    size_t total = 0;
    FrameStatus fs = FramePdu(input_.data(), input_.size(), &total);
    if (fs == FrameStatus::Incomplete) {
        uint8_t chunk[kReadChunk];
        ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) return Fail(kErrYouLoseBig, "connection closed by the SNMP agent");
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Fail(kErrInProgress, "no data");
            return Fail(kErrSystemError, std::string("recv: ") + std::strerror(errno));
        }
        input_.insert(input_.end(), chunk, chunk + n);
        fs = FramePdu(input_.data(), input_.size(), &total);
    }
    if (fs == FrameStatus::Incomplete) return Fail(kErrInProgress, "partial PDU");
    if (fs == FrameStatus::Malformed) {
        lastBad_.why = "undelimitable PDU";
        lastBad_.tag = input_.empty() ? 0 : input_[0];
        // An undelimitable stream cannot be brought back into step, so every buffered byte is
        // dropped.
        input_.clear();
        return Fail(kErrPacketFormat, "undelimitable PDU");
    }
    Pdu decoded;
    DecodeError bad;
    bool ok = DecodePdu(input_.data(), total, &decoded, &bad);
    // The PDU's bytes are removed even when decoding fails, and lastBadDelimited_ records that the
    // stream stays in step for the next PDU.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(total));
    if (!ok) {
        lastBad_ = bad;
        lastBadDelimited_ = true;
        return Fail(kErrPacketFormat, bad.why);
    }
    *pdu = std::move(decoded);
    return 0;
}

int SmuxClient::response(const Pdu& pdu) {
    if (fd_ < 0 || !opened_) return Fail(kErrInvalidOperation, "SMUX not open");
    // The copy keeps the request's id, error fields and bindings; only the tag changes.
    Pdu rsp = pdu;
    rsp.tag = kTagGetResponse;
    return Send(rsp);
}

int SmuxClient::trap(long generic, long specific, const std::vector<VarBind>& varbinds) {
    if (fd_ < 0 || !opened_) return Fail(kErrInvalidOperation, "SMUX not open");
    if (!accepted_) return Fail(kErrInvalidOperation, "registration not accepted by the SNMP agent");
    Pdu t;
    t.tag = kTagTrap;
    t.enterprise = identity_;
    t.generic = generic;
    t.specific = specific;
    t.varbinds = varbinds;
    sockaddr_storage local{};
    socklen_t len = sizeof local;
    // The agent address is the socket's local IPv4 address; on IPv6 or a failed lookup it stays
    // four zero bytes.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.ss_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(&local);
        t.agentAddr.assign(reinterpret_cast<const char*>(&sin->sin_addr), 4);
    }
    // TimeTicks are hundredths of a second since this client was constructed, wrapping at 32 bits;
    // 12345 ms gives 1234.
    auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_)
                     .count() / 10;
    t.timeStamp = static_cast<unsigned long>(ticks) & 0xFFFFFFFFul;
    return Send(t);
}

int SmuxClient::close(long reason) {
    int rc = 0;
    if (fd_ >= 0 && opened_) {
        Pdu c;
        c.tag = kTagClose;
        c.code = reason;
        // A close PDU is sent only on an opened session; drop follows regardless, discarding any
        // output still queued.
        rc = Send(c);
    }
    drop();
    return rc;
}

void SmuxClient::drop() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    connecting_ = false;
    opened_ = false;
    accepted_ = false;
    input_.clear();
    output_.clear();
}

int SmuxClient::Send(const Pdu& pdu) {
    std::vector<uint8_t> bytes;
    if (!EncodePdu(pdu, &bytes)) return Fail(kErrParameterMissing, "PDU cannot be encoded");
    // Either the whole PDU is queued or none of it is, so this step never leaves part of a PDU in
    // output_.
    if (output_.size() + bytes.size() > kMaxQueued) return Fail(kErrCongestion, "output queue full");
    output_.insert(output_.end(), bytes.begin(), bytes.end());
    return flush();
}

int SmuxClient::flush() {
    if (fd_ < 0) return Fail(kErrInvalidOperation, "not connected");
    while (!output_.empty()) {
        // MSG_NOSIGNAL turns a closed connection into an EPIPE error instead of a SIGPIPE signal.
        ssize_t n = send(fd_, output_.data(), output_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;  // the rest goes when writable
            return Fail(kErrSystemError, std::string("send: ") + std::strerror(errno));
        }
        // A partial send removes just the bytes written, and the loop retries with the rest.
        output_.erase(output_.begin(), output_.begin() + n);
    }
    return 0;
}

}  // namespace smux
