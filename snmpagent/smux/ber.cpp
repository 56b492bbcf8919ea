/*
 * Turns Pdu structures into SMUX and SNMPv1 BER bytes and back, using net-snmp's ASN.1 routines.
 * Encoding goes through Builder, which writes from the back of its buffer toward the front. Each
 * PDU's fields are therefore added in reverse wire order and then wrapped by a sequence header
 * that covers everything added since a mark. Decoding first uses FramePdu to check that the buffer
 * holds exactly one PDU. It then walks that PDU with Reader, which narrows into each constructed
 * element through Enter. Value and its factories carry variable-binding values, and only the field
 * that matches the type is in use.
 */
#include "smux/ber.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/types.h>
#include <net-snmp/library/asn1.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace smux {

Value Value::Null() { return Value(); }

Value Value::Integer(long v) {
    Value x;
    x.type = kAsnInteger;
    x.integer = v;
    return x;
}

Value Value::Octets(const std::string& s, uint8_t type) {
    Value x;
    x.type = type;
    x.octets = s;
    return x;
}

Value Value::ObjectId(const Oid& o) {
    Value x;
    x.type = kAsnObjectId;
    x.oid = o;
    return x;
}

Value Value::Unsigned(uint8_t type, unsigned long v) {
    Value x;
    x.type = type;
    x.uinteger = v;
    return x;
}

// Only the field that belongs to the type is compared: two INTEGER values with equal integer but
// different octets are equal. Any type not listed, such as OCTET STRING, IpAddress or Opaque,
// compares its octets.
bool Value::operator==(const Value& o) const {
    if (type != o.type) return false;
    switch (type) {
    case kAsnInteger: return integer == o.integer;
    case kAsnNull: return true;
    case kAsnObjectId: return oid == o.oid;
    case kAsnCounter:
    case kAsnGauge:
    case kAsnTimeTicks: return uinteger == o.uinteger;
    default: return octets == o.octets;
    }
}

namespace {

bool IsUnsignedType(uint8_t t) { return t == kAsnCounter || t == kAsnGauge || t == kAsnTimeTicks; }

// Reverse builder over net-snmp's realloc builders: elements are added last
// first, and a sequence header is put in front of what was built after its
// mark.
class Builder {
public:
    // If malloc fails, len_ is 0 and Ok() stays false, so every later add is skipped and EncodePdu
    // reports failure.
    Builder() : buf_(static_cast<u_char*>(std::malloc(256))), len_(buf_ ? 256 : 0) {}
    ~Builder() { std::free(buf_); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // Marks are byte counts measured from the end of the buffer; since elements grow toward the
    // front, a mark stays meaningful after the buffer is reallocated.
    size_t Mark() const { return offset_; }
    bool Ok() const { return ok_ && buf_ != nullptr; }

    void Int(uint8_t type, long v) {
        // A value outside the 32-bit signed range marks the builder failed instead of being
        // written; for example 2147483648 fails while -2147483648 is kept.
        if (v < INT32_MIN || v > INT32_MAX) ok_ = false;  // SNMP integers are 32 bits
        if (Ok()) ok_ = asn_realloc_rbuild_int(&buf_, &len_, &offset_, 1, type, &v, sizeof v) != 0;
    }
    void Unsigned(uint8_t type, unsigned long v) {
        // Counter, Gauge and TimeTicks are 32-bit unsigned, so 4294967296 fails the build.
        if (v > 0xFFFFFFFFul) ok_ = false;
        u_long x = v;
        if (Ok()) ok_ = asn_realloc_rbuild_unsigned_int(&buf_, &len_, &offset_, 1, type, &x, sizeof x) != 0;
    }
    void Octets(uint8_t type, const std::string& s) {
        if (Ok())
            ok_ = asn_realloc_rbuild_string(&buf_, &len_, &offset_, 1, type,
                                            reinterpret_cast<const u_char*>(s.data()), s.size()) != 0;
    }
    void Null(uint8_t type) {
        if (Ok()) ok_ = asn_realloc_rbuild_null(&buf_, &len_, &offset_, 1, type) != 0;
    }
    void ObjectId(const Oid& o) {
        if (!Ok()) return;
        // An identifier must have two to kMaxOidLength elements; its elements are copied into an
        // array of net-snmp's oid type because that is what its builder takes.
        if (o.size() < 2 || o.size() > kMaxOidLength) {
            ok_ = false;
            return;
        }
        oid tmp[kMaxOidLength];
        for (size_t i = 0; i < o.size(); ++i) tmp[i] = o[i];
        ok_ = asn_realloc_rbuild_objid(&buf_, &len_, &offset_, 1, kAsnObjectId, tmp, o.size()) != 0;
    }
    // Wraps the offset_ - mark bytes added since mark in a header of the given tag; for example 10
    // content bytes under tag 0x30 gain the header 30 0A, making offset_ 12 when mark was 0.
    void Sequence(uint8_t type, size_t mark) {
        if (Ok()) ok_ = asn_realloc_rbuild_sequence(&buf_, &len_, &offset_, 1, type, offset_ - mark) != 0;
    }
    // Picks the encoder from the value's tag. 0x20 is the constructed bit. Every other primitive
    // tag is written as raw octets under its own tag, which matches how Reader::Value keeps
    // unknown primitives.
    void Value(const smux::Value& v) {
        switch (v.type) {
        case kAsnInteger: Int(v.type, v.integer); break;
        case kAsnNull: Null(v.type); break;
        case kAsnObjectId: ObjectId(v.oid); break;
        default:
            if (IsUnsignedType(v.type))
                Unsigned(v.type, v.uinteger);
            else if (v.type & 0x20)
                ok_ = false;  // constructed values are not SNMPv1 values
            else
                Octets(v.type, v.octets);
        }
    }
    // Bindings are added from last to first, and within each binding the value goes before the
    // name. On the wire the list therefore reads name, value in the original order. An empty list
    // still becomes an empty 0x30 sequence.
    void VarBindList(const std::vector<VarBind>& list) {
        size_t listMark = Mark();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            size_t vbMark = Mark();
            Value(it->value);
            ObjectId(it->name);
            Sequence(0x30, vbMark);
        }
        Sequence(0x30, listMark);
    }
    std::vector<uint8_t> Bytes() const {
        // The encoded PDU is the last offset_ bytes of the buffer.
        const u_char* start = buf_ + len_ - offset_;
        return std::vector<uint8_t>(start, start + offset_);
    }

private:
    u_char* buf_;
    size_t len_;
    size_t offset_ = 0;
    bool ok_ = true;
};

// Forward reader: a window of bytes that net-snmp's parsers consume.
struct Reader {
    // p points at the next unread byte and left counts the bytes remaining in this window; every
    // successful read advances p and lowers left by the same amount.
    u_char* p;
    size_t left;

    FSA_NODISCARD bool Peek(uint8_t* type) const {
        if (left < 1) return false;
        *type = *p;
        return true;
    }
    // Reads an integer whose tag must equal want and whose value must fit 32 bits signed; on
    // failure p and left may already have moved.
    FSA_NODISCARD bool Int(uint8_t want, long* v) {
        uint8_t type = 0;
        if (!Peek(&type) || type != want) return false;
        u_char t = 0;
        if (type == kAsnInteger) {
            u_char* next = asn_parse_int(p, &left, &t, v, sizeof *v);
            if (!next || *v < INT32_MIN || *v > INT32_MAX) return false;
            p = next;
            return true;
        }
        // An integer under an application tag (close, registration
        // response, commit): parsed as an INTEGER of the same content.
        size_t len = left;
        u_char* content = asn_parse_header(p, &len, &t);
        if (!content) return false;
        size_t header = static_cast<size_t>(content - p);
        // Compares header and content length against left without adding them, so a huge length
        // cannot wrap around; for example with left 5, a 2-byte header and length 4 fails because
        // 4 > 3.
        if (header > left || len > left - header) return false;
        // The copy holds exactly the header plus content, so its first byte can be rewritten to
        // INTEGER without touching the caller's bytes; copyLeft must then reach 0, meaning
        // asn_parse_int used the whole element.
        std::vector<u_char> copy(p, content + len);
        copy[0] = kAsnInteger;
        size_t copyLeft = copy.size();
        if (!asn_parse_int(copy.data(), &copyLeft, &t, v, sizeof *v) || copyLeft != 0) return false;
        if (*v < INT32_MIN || *v > INT32_MAX) return false;
        p = content + len;
        left -= header + len;
        return true;
    }
    FSA_NODISCARD bool Unsigned(uint8_t want, unsigned long* v) {
        uint8_t type = 0;
        if (!Peek(&type) || type != want) return false;
        u_char t = 0;
        u_long x = 0;
        u_char* next = asn_parse_unsigned_int(p, &left, &t, &x, sizeof x);
        if (!next || x > 0xFFFFFFFFul) return false;
        *v = x;
        p = next;
        return true;
    }
    FSA_NODISCARD bool Octets(uint8_t want, std::string* s) {
        uint8_t type = 0;
        if (!Peek(&type) || type != want) return false;
        return AnyOctets(s);
    }
    FSA_NODISCARD bool AnyOctets(std::string* s) {
        // The buffer holds at most kMaxOctets bytes and never more than the window, since content
        // cannot be longer than the bytes left; got goes in as that capacity and comes back as the
        // length read.
        size_t cap = left < kMaxOctets ? left : kMaxOctets;
        std::unique_ptr<u_char[]> tmp(new u_char[cap + 1]);
        size_t got = cap;
        u_char t = 0;
        u_char* next = asn_parse_string(p, &left, &t, tmp.get(), &got);
        if (!next || got > cap) return false;
        s->assign(reinterpret_cast<char*>(tmp.get()), got);
        p = next;
        return true;
    }
    FSA_NODISCARD bool ObjectId(Oid* o) {
        uint8_t type = 0;
        if (!Peek(&type) || type != kAsnObjectId) return false;
        oid tmp[kMaxOidLength];
        size_t n = kMaxOidLength;
        u_char t = 0;
        u_char* next = asn_parse_objid(p, &left, &t, tmp, &n);
        // n comes back as the element count; each element must also fit 32 bits because net-snmp's
        // oid may be wider than an Oid element.
        if (!next || n > kMaxOidLength) return false;
        o->clear();
        for (size_t i = 0; i < n; ++i) {
            if (tmp[i] > 0xFFFFFFFFul) return false;
            o->push_back(static_cast<uint32_t>(tmp[i]));
        }
        p = next;
        return true;
    }
    // Enters a constructed element of the given type: *inner is its content,
    // and this reader moves past it.
    FSA_NODISCARD bool Enter(uint8_t want, Reader* inner) {
        uint8_t type = 0;
        if (!Peek(&type) || type != want) return false;
        size_t len = left;
        u_char t = 0;
        u_char* content = asn_parse_header(p, &len, &t);
        if (!content) return false;
        size_t header = static_cast<size_t>(content - p);
        // This is the same non-wrapping bounds check as in Int. On success the outer reader skips
        // the whole element, so callers check inner->left themselves to catch trailing bytes.
        if (header > left || len > left - header) return false;
        inner->p = content;
        inner->left = len;
        p = content + len;
        left -= header + len;
        return true;
    }
    FSA_NODISCARD bool Value(smux::Value* v) {
        uint8_t type = 0;
        if (!Peek(&type)) return false;
        // The tag is stored before parsing, so after a failure *v carries the tag but no usable
        // content.
        v->type = type;
        switch (type) {
        case kAsnInteger: return Int(type, &v->integer);
        case kAsnObjectId: return ObjectId(&v->oid);
        case kAsnNull: {
            u_char t = 0;
            u_char* next = asn_parse_null(p, &left, &t);
            if (!next) return false;
            p = next;
            return true;
        }
        default:
            if (IsUnsignedType(type)) return Unsigned(type, &v->uinteger);
            if (type & 0x20) return false;        // constructed
            // A tag byte with all five low bits set begins a multi-byte tag, which these parsers
            // do not handle.
            if ((type & 0x1f) == 0x1f) return false;  // multi-byte tag
            if (type == kAsnOctetString || type == kAsnIpAddress || type == kAsnOpaque)
                return AnyOctets(&v->octets);
            // Another primitive type: kept as its content bytes.
            size_t len = left;
            u_char t = 0;
            u_char* content = asn_parse_header(p, &len, &t);
            if (!content) return false;
            size_t header = static_cast<size_t>(content - p);
            if (header > left || len > left - header) return false;
            // Any other primitive tag keeps its raw content in octets; Builder::Value writes it
            // back under the same tag.
            v->octets.assign(reinterpret_cast<char*>(content), len);
            p = content + len;
            left -= header + len;
            return true;
        }
    }
    // Reads a 0x30 list of 0x30 bindings, each exactly an identifier followed by a value. Bindings
    // are appended to *list, which is not cleared first, and an empty sequence adds none.
    FSA_NODISCARD bool VarBindList(std::vector<VarBind>* list) {
        Reader seq{};
        if (!Enter(0x30, &seq)) return false;
        while (seq.left > 0) {
            Reader vb{};
            VarBind bind;
            if (!seq.Enter(0x30, &vb)) return false;
            if (!vb.ObjectId(&bind.name)) return false;
            if (!vb.Value(&bind.value)) return false;
            if (vb.left != 0) return false;
            list->push_back(std::move(bind));
        }
        return true;
    }
};

}  // namespace

// Fields are added last first because Builder writes backwards. An open PDU is thus sent as
// version, identity, description, password, the order DecodePdu reads.
bool EncodePdu(const Pdu& pdu, std::vector<uint8_t>* out) {
    Builder b;
    size_t top = b.Mark();
    switch (pdu.tag) {
    case kTagOpen:
        b.Octets(kAsnOctetString, pdu.password);
        b.Octets(kAsnOctetString, pdu.description);
        b.ObjectId(pdu.identity);
        b.Int(kAsnInteger, pdu.version);
        b.Sequence(kTagOpen, top);
        break;
    case kTagClose:
    case kTagRRsp:
    case kTagSOut:
        // Close, RRsp and SOut are a bare integer carrying the PDU's own application tag, with no
        // sequence around it.
        b.Int(pdu.tag, pdu.code);
        break;
    case kTagRReq:
        b.Int(kAsnInteger, pdu.operation);
        b.Int(kAsnInteger, pdu.priority);
        b.ObjectId(pdu.subtree);
        b.Sequence(kTagRReq, top);
        break;
    case kTagGet:
    case kTagGetNext:
    case kTagGetResponse:
    case kTagSet:
        b.VarBindList(pdu.varbinds);
        b.Int(kAsnInteger, pdu.errorIndex);
        b.Int(kAsnInteger, pdu.errorStatus);
        b.Int(kAsnInteger, pdu.requestId);
        b.Sequence(pdu.tag, top);
        break;
    case kTagTrap:
        // A trap needs exactly four address bytes; Pdu's default agentAddr is four zero bytes.
        if (pdu.agentAddr.size() != 4) return false;
        b.VarBindList(pdu.varbinds);
        b.Unsigned(kAsnTimeTicks, pdu.timeStamp);
        b.Int(kAsnInteger, pdu.specific);
        b.Int(kAsnInteger, pdu.generic);
        b.Octets(kAsnIpAddress, pdu.agentAddr);
        b.ObjectId(pdu.enterprise);
        b.Sequence(kTagTrap, top);
        break;
    default:
        return false;
    }
    // Any step that failed, such as an out-of-range integer or a short identifier, leaves the
    // builder not Ok, and *out is then left untouched.
    if (!b.Ok()) return false;
    *out = b.Bytes();
    return true;
}

// Only the tag and length header are inspected, so this works on a partly received stream.
FrameStatus FramePdu(const uint8_t* data, size_t length, size_t* total) {
    if (length < 2) return FrameStatus::Incomplete;
    // A multi-byte tag cannot be delimited here.
    if ((data[0] & 0x1f) == 0x1f) return FrameStatus::Malformed;
    size_t header = 2;
    // In the long form the low seven bits count the length bytes that follow. For example 30 82 01
    // 00 has two length bytes, header 4 and length 256, so total is 260. The short form 30 05
    // gives header 2 and total 7.
    if (data[1] & 0x80) {
        size_t count = data[1] & 0x7f;
        if (count == 0 || count > 4) return FrameStatus::Malformed;  // indefinite or huge
        header += count;
        if (length < header) return FrameStatus::Incomplete;
    }
    u_long len = 0;
    // asn_parse_length starts at the length byte; every byte it reads was confirmed present above.
    if (!asn_parse_length(const_cast<u_char*>(data + 1), &len)) return FrameStatus::Malformed;
    // Each bound is tested separately, so header + len is only formed once len is known to be
    // small.
    if (len > kMaxPduSize || header + len > kMaxPduSize) return FrameStatus::Malformed;
    if (length < header + len) return FrameStatus::Incomplete;
    *total = header + len;
    return FrameStatus::Complete;
}

// Decodes into a local Pdu and moves it into *out only on success, so *out is unchanged on
// failure.
bool DecodePdu(const uint8_t* data, size_t length, Pdu* out, DecodeError* error) {
    DecodeError scratch;
    // error may be null; faults are then written to a local that is discarded.
    DecodeError& err = error ? *error : scratch;
    err = DecodeError();
    size_t total = 0;
    // The buffer must hold exactly one complete PDU: a trailing byte and a short buffer both fail.
    if (FramePdu(data, length, &total) != FrameStatus::Complete || total != length) {
        err.why = "bad PDU length";
        return false;
    }
    // net-snmp's parsers take non-const buffers; they only read.
    Reader r{const_cast<u_char*>(data), length};
    Pdu pdu;
    // The first byte is the tag; FramePdu has already required length to be at least 2.
    pdu.tag = data[0];
    err.tag = pdu.tag;
    auto fail = [&](const char* why) {
        err.why = why;
        return false;
    };
    switch (pdu.tag) {
    case kTagClose:
    case kTagRRsp:
    case kTagSOut:
        if (!r.Int(pdu.tag, &pdu.code) || r.left != 0) return fail("bad integer PDU");
        break;
    case kTagOpen: {
        Reader in{};
        if (!r.Enter(kTagOpen, &in) || !in.Int(kAsnInteger, &pdu.version) || !in.ObjectId(&pdu.identity) ||
            !in.Octets(kAsnOctetString, &pdu.description) || !in.Octets(kAsnOctetString, &pdu.password) ||
            in.left != 0)
            return fail("bad open PDU");
        break;
    }
    case kTagRReq: {
        Reader in{};
        if (!r.Enter(kTagRReq, &in) || !in.ObjectId(&pdu.subtree) || !in.Int(kAsnInteger, &pdu.priority) ||
            !in.Int(kAsnInteger, &pdu.operation) || in.left != 0)
            return fail("bad registration request");
        break;
    }
    case kTagGet:
    case kTagGetNext:
    case kTagGetResponse:
    case kTagSet: {
        Reader in{};
        if (!r.Enter(pdu.tag, &in) || !in.Int(kAsnInteger, &pdu.requestId)) return fail("bad request header");
        // Once the request id is read, err keeps it even if a later field fails, letting the
        // caller see which request was bad.
        err.haveRequestId = true;
        err.requestId = pdu.requestId;
        if (!in.Int(kAsnInteger, &pdu.errorStatus) || !in.Int(kAsnInteger, &pdu.errorIndex))
            return fail("bad error status or index");
        if (!in.VarBindList(&pdu.varbinds) || in.left != 0) return fail("bad variable bindings");
        break;
    }
    case kTagTrap: {
        Reader in{};
        if (!r.Enter(kTagTrap, &in) || !in.ObjectId(&pdu.enterprise) ||
            !in.Octets(kAsnIpAddress, &pdu.agentAddr) || pdu.agentAddr.size() != 4 ||
            !in.Int(kAsnInteger, &pdu.generic) || !in.Int(kAsnInteger, &pdu.specific) ||
            !in.Unsigned(kAsnTimeTicks, &pdu.timeStamp) || !in.VarBindList(&pdu.varbinds) || in.left != 0)
            return fail("bad trap PDU");
        break;
    }
    default:
        // An unknown PDU: only its tag is of use to the caller.
        break;
    }
    *out = std::move(pdu);
    return true;
}

}  // namespace smux
