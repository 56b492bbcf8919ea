// SMUX PDUs (RFC 1227) and the SNMPv1 PDUs they carry, encoded and decoded
// with net-snmp's BER routines. Every length and count read from the wire is
// checked against the bytes at hand; a bad PDU is a decoding error.
#ifndef SNMPAGENT_SMUX_BER_H
#define SNMPAGENT_SMUX_BER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "smux/oid.h"

namespace smux {

// PDU tags.
enum : uint8_t {
    kTagOpen = 0x60,          // simple open (APPLICATION 0, constructed)
    kTagClose = 0x41,         // close (APPLICATION 1, INTEGER reason)
    kTagRReq = 0x62,          // registration request (APPLICATION 2, constructed)
    kTagRRsp = 0x43,          // registration response (APPLICATION 3, INTEGER)
    kTagSOut = 0x44,          // commit or rollback (APPLICATION 4, INTEGER)
    kTagGet = 0xA0,
    kTagGetNext = 0xA1,
    kTagGetResponse = 0xA2,
    kTagSet = 0xA3,
    kTagTrap = 0xA4,
};

// Value types of a variable binding.
enum : uint8_t {
    kAsnInteger = 0x02,
    kAsnOctetString = 0x04,
    kAsnNull = 0x05,
    kAsnObjectId = 0x06,
    kAsnIpAddress = 0x40,
    kAsnCounter = 0x41,
    kAsnGauge = 0x42,
    kAsnTimeTicks = 0x43,
    kAsnOpaque = 0x44,
};

// Close reasons.
enum : long {
    kCloseGoingDown = 0,
    kCloseUnsupportedVersion = 1,
    kClosePacketFormat = 2,
    kCloseProtocolError = 3,
    kCloseInternalError = 4,
    kCloseAuthenticationFailure = 5,
};

// Largest PDU accepted from the master; anything longer is a format error.
constexpr size_t kMaxPduSize = 65536;
// Longest octet string value accepted.
constexpr size_t kMaxOctets = 65535;

struct Value {
    uint8_t type = kAsnNull;
    long integer = 0;            // kAsnInteger
    unsigned long uinteger = 0;  // Counter, Gauge, TimeTicks
    std::string octets;          // OCTET STRING, IpAddress, Opaque, other primitives
    Oid oid;                     // OBJECT IDENTIFIER

    static Value Null();
    static Value Integer(long v);
    static Value Octets(const std::string& s, uint8_t type = kAsnOctetString);
    static Value ObjectId(const Oid& o);
    static Value Unsigned(uint8_t type, unsigned long v);
    bool operator==(const Value& o) const;
};

struct VarBind {
    Oid name;
    Value value;
    bool operator==(const VarBind& o) const { return name == o.name && value == o.value; }
};

struct Pdu {
    uint8_t tag = 0;
    // Open
    long version = 0;
    Oid identity;
    std::string description;
    std::string password;
    // Close, RRsp, SOut: the single integer
    long code = 0;
    // RReq
    Oid subtree;
    long priority = -1;
    long operation = 0;
    // Get, GetNext, Set, GetResponse
    long requestId = 0;
    long errorStatus = 0;
    long errorIndex = 0;
    std::vector<VarBind> varbinds;
    // Trap (varbinds above)
    Oid enterprise;
    std::string agentAddr = std::string(4, '\0');  // 4 bytes
    long generic = 0;
    long specific = 0;
    unsigned long timeStamp = 0;
};

// Encodes pdu; false when it cannot be encoded (bad identifier, wrong tag).
FSA_NODISCARD bool EncodePdu(const Pdu& pdu, std::vector<uint8_t>* out);

enum class FrameStatus { Complete, Incomplete, Malformed };

// Delimits the first PDU of a byte stream: Complete sets *total to its size
// in bytes; Incomplete asks for more bytes; Malformed means the stream cannot
// be delimited (bad length form, longer than kMaxPduSize).
FrameStatus FramePdu(const uint8_t* data, size_t length, size_t* total);

struct DecodeError {
    std::string why;
    bool haveRequestId = false;  // a request whose id was read before the fault
    long requestId = 0;
    uint8_t tag = 0;
};

// Decodes one whole PDU of exactly length bytes.
FSA_NODISCARD bool DecodePdu(const uint8_t* data, size_t length, Pdu* out, DecodeError* error);

}  // namespace smux

#endif
