// The SMUX peer side of a connection to the host's SNMP agent (RFC 1227 over
// TCP). Nothing here blocks: connecting, reading and writing are attempted
// and report "in progress" when they cannot finish yet.
#ifndef SNMPAGENT_SMUX_SMUX_CLIENT_H
#define SNMPAGENT_SMUX_SMUX_CLIENT_H

#include <chrono>
#include <string>
#include <vector>

#include "smux/ber.h"
#include "smux/peer_files.h"

namespace smux {

// Error codes of the last failed call (SmuxClient::err).
enum : int {
    kErrNone = 0,
    kErrInvalidOperation = -1,
    kErrParameterMissing = -2,
    kErrSystemError = -3,
    kErrYouLoseBig = -4,
    kErrCongestion = -5,
    kErrInProgress = -6,
    kErrPacketFormat = -7,
};

// The text of an error code.
const char* smux_error(int code);

class SmuxClient {
public:
    SmuxClient();
    ~SmuxClient();
    SmuxClient(const SmuxClient&) = delete;
    SmuxClient& operator=(const SmuxClient&) = delete;

    void SetEndpoint(const Endpoint& ep) { endpoint_ = ep; }
    const Endpoint& endpoint() const { return endpoint_; }

    // Starts a non-blocking connection; the descriptor or -1.
    FSA_NODISCARD int init();
    // Sends the simple open once connected; -1 with err kErrInProgress while
    // the connection is still being made.
    FSA_NODISCARD int simple_open(const Oid& identity, const std::string& description, const std::string& password);
    // Sends a registration request (operation 0 withdraws).
    FSA_NODISCARD int register_subtree(const Oid& subtree, long priority, long operation);
    // Reads one PDU; -1 with kErrInProgress when no whole PDU has arrived.
    // A PDU that cannot be decoded gives -1 with kErrPacketFormat and its
    // details in last_bad(); the bytes of a well delimited one are consumed.
    FSA_NODISCARD int wait(Pdu* pdu);
    // Sends a get-response.
    FSA_NODISCARD int response(const Pdu& pdu);
    // Sends a trap with this peer's identity as enterprise.
    // Only once the SNMP agent accepted a registration on this connection:
    // before that (an open it may still refuse, a wrong password) a trap
    // would be dropped unseen, so it fails with kErrInvalidOperation.
    FSA_NODISCARD int trap(long generic, long specific, const std::vector<VarBind>& varbinds);
    // The SNMP agent accepted a registration on this connection.
    void set_accepted() { accepted_ = fd_ >= 0 && opened_; }
    bool accepted() const { return accepted_; }
    // Sends a close with the reason when the open was sent, then drops the
    // connection.
    FSA_NODISCARD int close(long reason);
    // Drops the connection without a word.
    void drop();
    // Sends what is queued; -1 on a write failure.
    FSA_NODISCARD int flush();

    int fd() const { return fd_; }
    bool opened() const { return opened_; }
    bool HasWholePdu() const;
    bool WantsWrite() const { return fd_ >= 0 && (connecting_ || !output_.empty()); }

    int err = kErrNone;
    std::string info;
    const DecodeError& last_bad() const { return lastBad_; }
    bool last_bad_delimited() const { return lastBadDelimited_; }

private:
    FSA_NODISCARD int Fail(int code, const std::string& detail);
    FSA_NODISCARD int Send(const Pdu& pdu);

    Endpoint endpoint_;
    int fd_ = -1;
    bool connecting_ = false;
    bool opened_ = false;
    bool accepted_ = false;
    Oid identity_;
    std::vector<uint8_t> input_;
    std::vector<uint8_t> output_;
    DecodeError lastBad_;
    bool lastBadDelimited_ = false;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace smux

#endif
