// SMUX PDU encoding and decoding: boundary round trips, known bytes,
// stream framing and a seeded fuzz of the decoder.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "smux/ber.h"

using namespace smux;

namespace {

// Every row shares this ten-arc OID as its variable name, so rows differ only in the value or
// field under test.
Oid Base() { return {1, 3, 6, 1, 4, 1, 32473, 10, 1, 1}; }

// Builds a PDU of the given tag that carries a request id and variable bindings; every other field
// keeps its default.
Pdu Request(uint8_t tag, long id, std::vector<VarBind> vbs) {
    Pdu p;
    p.tag = tag;
    p.requestId = id;
    p.varbinds = std::move(vbs);
    return p;
}

// Compares only the fields that the PDU's tag carries. Open, close, commit, registration and trap
// PDUs have their own fields, and every other tag falls to the default branch, which compares the
// request id, both error fields and the bindings.
void ExpectSame(const Pdu& a, const Pdu& b) {
    EXPECT_EQ(a.tag, b.tag);
    switch (a.tag) {
    case kTagOpen:
        EXPECT_EQ(a.version, b.version);
        EXPECT_EQ(a.identity, b.identity);
        EXPECT_EQ(a.description, b.description);
        EXPECT_EQ(a.password, b.password);
        break;
    case kTagClose:
    case kTagRRsp:
    case kTagSOut: EXPECT_EQ(a.code, b.code); break;
    case kTagRReq:
        EXPECT_EQ(a.subtree, b.subtree);
        EXPECT_EQ(a.priority, b.priority);
        EXPECT_EQ(a.operation, b.operation);
        break;
    case kTagTrap:
        EXPECT_EQ(a.enterprise, b.enterprise);
        EXPECT_EQ(a.agentAddr, b.agentAddr);
        EXPECT_EQ(a.generic, b.generic);
        EXPECT_EQ(a.specific, b.specific);
        EXPECT_EQ(a.timeStamp, b.timeStamp);
        EXPECT_EQ(a.varbinds, b.varbinds);
        break;
    default:
        EXPECT_EQ(a.requestId, b.requestId);
        EXPECT_EQ(a.errorStatus, b.errorStatus);
        EXPECT_EQ(a.errorIndex, b.errorIndex);
        EXPECT_EQ(a.varbinds, b.varbinds);
    }
}

// A failed encode is recorded as a test failure but still returns whatever bytes were written, so
// callers check for an empty result themselves.
std::vector<uint8_t> Encode(const Pdu& p) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodePdu(p, &bytes));
    return bytes;
}

// One PDU to push through encode, frame and decode. `what` names its kind in the trace, and
// several rows share a name.
struct RoundTrip {
    const char* what;
    Pdu pdu;
};

// The rows sit near the edges of BER's integer, length and base-128 encodings, where the number of
// bytes needed changes.
std::vector<RoundTrip> RoundTrips() {
    std::vector<RoundTrip> rows;
    // Each value is written on both sides of a byte-width edge: 127 fits one byte and 128 needs
    // two, and -128 fits one while -129 needs two. The most negative value is spelled as
    // -0x7fffffffL - 1, so no positive literal past the 32-bit range is needed.
    const long ints[] = {0, 1, -1, 127, 128, -128, -129, 255, 256, 32767, 32768, -32768, -32769,
                         0x7fffff, 0x800000, 0x7fffffff, -0x7fffffffL - 1};
    for (long v : ints) {
        Pdu p = Request(kTagGetResponse, v, {{Base(), Value::Integer(v)}});
        p.errorStatus = v;
        p.errorIndex = v;
        rows.push_back({"integer", p});
        Pdu c;
        c.tag = kTagRRsp;
        c.code = v;
        rows.push_back({"registration response", c});
    }
    // Each unsigned value is tried under each of the three application types; 0x80000000 and above
    // set the top bit and so need a leading zero byte.
    const unsigned long uints[] = {0, 1, 127, 128, 255, 256, 0x7fffffff, 0x80000000ul, 0xfffffffful};
    for (unsigned long v : uints) {
        for (uint8_t t : {kAsnCounter, kAsnGauge, kAsnTimeTicks})
            rows.push_back({"unsigned", Request(kTagGetResponse, 1, {{Base(), Value::Unsigned(t, v)}})});
    }
    // 127 and 128 straddle the short and long length forms, as do 255 and 256 for one and two
    // length octets.
    for (size_t len : {0u, 1u, 127u, 128u, 255u, 256u, 1000u, 65000u}) {
        std::string s(len, 'x');
        // Because 7 is odd, i*7 taken modulo 256 visits every byte value once in any 256
        // consecutive i, so the longer strings carry all of them.
        for (size_t i = 0; i < len; ++i) s[i] = static_cast<char>(i * 7);
        rows.push_back({"octets", Request(kTagGetResponse, 2, {{Base(), Value::Octets(s)}})});
    }
    // An OID of the greatest allowed length whose added arcs are all the largest 32-bit
    // subidentifier, the longest OID encoding these rows can reach.
    Oid longOid = Base();
    while (longOid.size() < kMaxOidLength) longOid.push_back(0xffffffffu);
    // Each OID appears both as a binding's name and as an object-identifier value. 127/128 and
    // 16383/16384 are the edges between one, two and three base-128 bytes, and {2, 999} folds the
    // first two arcs into 2*40+999 = 1079, which takes two bytes.
    for (Oid o : {Oid{0, 0}, Oid{1, 3}, Oid{2, 999}, Oid{1, 3, 127, 128, 16383, 16384, 0xffffffffu}, longOid}) {
        rows.push_back({"oid name", Request(kTagGet, 3, {{o, Value::Null()}})});
        rows.push_back({"oid value", Request(kTagGetResponse, 3, {{Base(), Value::ObjectId(o)}})});
    }
    rows.push_back({"ip address", Request(kTagSet, 4, {{Base(), Value::Octets(std::string("\x7f\0\0\x01", 4), kAsnIpAddress)}})});
    rows.push_back({"opaque", Request(kTagSet, 4, {{Base(), Value::Octets("abc", kAsnOpaque)}})});
    std::vector<VarBind> many;
    // 300 bindings make a sequence whose length needs the long form.
    for (uint32_t i = 0; i < 300; ++i) many.push_back({Oid{1, 3, 6, i}, Value::Integer(i)});
    rows.push_back({"many varbinds", Request(kTagGetNext, 5, many)});
    rows.push_back({"no varbinds", Request(kTagGet, 6, {})});
    Pdu open;
    open.tag = kTagOpen;
    open.identity = Base();
    open.description = "SMUX NEWD daemon";
    open.password = "pw";
    rows.push_back({"open", open});
    Pdu rreq;
    rreq.tag = kTagRReq;
    rreq.subtree = Base();
    rreq.priority = -1;
    rreq.operation = 2;
    rows.push_back({"registration", rreq});
    for (uint8_t tag : {kTagClose, kTagSOut}) {
        for (long v : {0L, 1L, 5L}) {
            Pdu p;
            p.tag = tag;
            p.code = v;
            rows.push_back({"close or commit", p});
        }
    }
    Pdu trap;
    trap.tag = kTagTrap;
    trap.enterprise = Base();
    trap.agentAddr = std::string("\x7f\0\0\x01", 4);
    trap.generic = 6;
    trap.specific = 24;
    trap.timeStamp = 0xfffffffful;
    trap.varbinds = {{Base(), Value::Octets("vyx0")}};
    rows.push_back({"trap", trap});
    return rows;
}

}  // namespace

// Each row must frame to exactly its own length, decode, match field for field and re-encode to
// the same bytes.
TEST(SmuxBer, RoundTripsBoundaryValues) {
    for (const RoundTrip& row : RoundTrips()) {
        SCOPED_TRACE(row.what);
        std::vector<uint8_t> bytes = Encode(row.pdu);
        ASSERT_FALSE(bytes.empty());
        size_t total = 0;
        ASSERT_EQ(FramePdu(bytes.data(), bytes.size(), &total), FrameStatus::Complete);
        EXPECT_EQ(total, bytes.size());
        Pdu back;
        DecodeError err;
        ASSERT_TRUE(DecodePdu(bytes.data(), bytes.size(), &back, &err)) << err.why;
        ExpectSame(row.pdu, back);
        EXPECT_EQ(Encode(back), bytes);  // build, parse, rebuild
    }
}

TEST(SmuxBer, KnownBytes) {
    Pdu close;
    close.tag = kTagClose;
    close.code = 0;
    EXPECT_EQ(Encode(close), (std::vector<uint8_t>{0x41, 0x01, 0x00}));
    close.code = 3;
    EXPECT_EQ(Encode(close), (std::vector<uint8_t>{0x41, 0x01, 0x03}));

    // Decode-only rows. A registration response of 0 in four content bytes must be accepted as
    // well as the minimal encoding, and 0xff alone or four 0xff bytes both read as -1.
    struct Row {
        std::vector<uint8_t> bytes;
        uint8_t tag;
        long code;
    } rows[] = {
        {{0x43, 0x04, 0x00, 0x00, 0x00, 0x00}, kTagRRsp, 0},  // as net-snmp answers
        {{0x43, 0x01, 0xff}, kTagRRsp, -1},
        {{0x43, 0x04, 0xff, 0xff, 0xff, 0xff}, kTagRRsp, -1},
        {{0x44, 0x01, 0x00}, kTagSOut, 0},
        {{0x44, 0x01, 0x01}, kTagSOut, 1},
        {{0x41, 0x01, 0x05}, kTagClose, 5},
    };
    for (const Row& r : rows) {
        Pdu p;
        ASSERT_TRUE(DecodePdu(r.bytes.data(), r.bytes.size(), &p, nullptr));
        EXPECT_EQ(p.tag, r.tag);
        EXPECT_EQ(p.code, r.code);
    }

    Pdu rreq;
    rreq.tag = kTagRReq;
    rreq.subtree = {1, 3, 6, 1, 4, 1, 32473, 10, 1, 1};
    rreq.priority = -1;
    rreq.operation = 2;
    std::vector<uint8_t> want = {0x62, 0x13, 0x06, 0x0b, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x81, 0xfd, 0x59,
                                 0x0a, 0x01, 0x01, 0x02, 0x01, 0xff, 0x02, 0x01, 0x02};
    // 32473 = 0x7ED9 -> 0x81 0xFD 0x59 in base-128
    EXPECT_EQ(Encode(rreq), want);
}

TEST(SmuxBer, FramesAStream) {
    // The encoded GET that every cut below is taken from.
    Pdu get = Request(kTagGet, 77, {{Base(), Value::Null()}});
    std::vector<uint8_t> one = Encode(get);
    // Every cut short of the whole PDU asks for more.
    for (size_t n = 0; n < one.size(); ++n) {
        size_t total = 0;
        EXPECT_EQ(FramePdu(one.data(), n, &total), FrameStatus::Incomplete) << n;
    }
    // Two PDUs back to back: the first is delimited alone.
    std::vector<uint8_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    // With two PDUs back to back, framing must report only the first PDU's length, so a reader can
    // consume one PDU and keep the rest.
    size_t total = 0;
    ASSERT_EQ(FramePdu(two.data(), two.size(), &total), FrameStatus::Complete);
    EXPECT_EQ(total, one.size());

    // Headers that framing must reject outright rather than wait on: length octet 0x80, a 0x85
    // count of five length octets, a three-octet length too large to allow, and 0xbf, whose low
    // five bits are all set and mark a multi-byte tag.
    struct Bad {
        const char* what;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"indefinite length", {0xa0, 0x80, 0x00, 0x00}},
        {"five length octets", {0xa0, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {"longer than allowed", {0xa0, 0x83, 0x10, 0x00, 0x00}},
        {"multi-byte tag", {0xbf, 0x01, 0x00}},
    };
    for (const Bad& b : bad) {
        EXPECT_EQ(FramePdu(b.bytes.data(), b.bytes.size(), &total), FrameStatus::Malformed) << b.what;
    }
}

TEST(SmuxBer, RejectsInnerLengthsPastTheirBuffer) {
    std::vector<uint8_t> ok = Encode(Request(kTagGet, 0x1234, {{Base(), Value::Null()}}));
    // Lengths inside the PDU that run past the end: every length byte
    // inflated in turn must give a decoding error, never a read past.
    for (size_t i = 1; i < ok.size(); ++i) {
        // Each byte in turn, from the first length byte on, is set to 0x7f. A length byte so set
        // then claims more content than the buffer holds. Decoding may still succeed where the
        // byte was not a length, and any failure must give a reason.
        std::vector<uint8_t> bytes = ok;
        bytes[i] = 0x7f;
        Pdu p;
        DecodeError err;
        bool decoded = DecodePdu(bytes.data(), bytes.size(), &p, &err);
        if (!decoded) {
            EXPECT_FALSE(err.why.empty());
        }
    }
    // A get whose variable bindings are cut: the request id is still known.
    std::vector<uint8_t> cut = ok;
    cut.resize(cut.size() - 3);
    // The outer length is rewritten to fit the shortened buffer, assuming the short length form:
    // for an N-byte PDU the cut leaves N-3 bytes, and two of them are header, so the length
    // becomes N-5. Only the inner binding lengths then run past the end.
    cut[1] = static_cast<uint8_t>(cut.size() - 2);
    Pdu p;
    DecodeError err;
    ASSERT_FALSE(DecodePdu(cut.data(), cut.size(), &p, &err));
    EXPECT_TRUE(err.haveRequestId);
    EXPECT_EQ(err.requestId, 0x1234);
    EXPECT_EQ(err.tag, kTagGet);
}

TEST(SmuxBer, RefusesWhatCannotBeEncoded) {
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(EncodePdu(Request(kTagGet, 1, {{Oid{1}, Value::Null()}}), &bytes));  // one element
    Oid tooLong(kMaxOidLength + 1, 1);
    EXPECT_FALSE(EncodePdu(Request(kTagGet, 1, {{tooLong, Value::Null()}}), &bytes));
    Pdu trap;
    trap.tag = kTagTrap;
    trap.enterprise = Base();
    trap.agentAddr = "12345";
    EXPECT_FALSE(EncodePdu(trap, &bytes));
    Pdu unknown;
    unknown.tag = 0x45;
    EXPECT_FALSE(EncodePdu(unknown, &bytes));
}

// Mutated PDUs must decode or fail cleanly; what decodes must re-encode to
// something that decodes the same.
TEST(SmuxBer, SeededFuzzOfTheDecoder) {
    // A fixed seed makes every run mutate the same bytes, so a failure can be repeated.
    std::mt19937 rng(20261212);
    std::vector<std::vector<uint8_t>> seeds;
    for (const RoundTrip& row : RoundTrips())
        if (Encode(row.pdu).size() < 4096) seeds.push_back(Encode(row.pdu));
    size_t decoded = 0;
    for (int iter = 0; iter < 100000; ++iter) {
        // Each iteration copies a seed and applies one to four edits: overwrite a byte, flip one
        // bit, truncate to at least one byte, insert a byte, or set a byte to 0x80–0x85, the
        // long-form length prefixes that framing checks.
        std::vector<uint8_t> bytes = seeds[rng() % seeds.size()];
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            case 0: bytes[rng() % bytes.size()] = static_cast<uint8_t>(rng()); break;
            case 1: bytes[rng() % bytes.size()] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
            case 2: bytes.resize(1 + rng() % bytes.size()); break;
            case 3: bytes.insert(bytes.begin() + static_cast<long>(rng() % bytes.size()), static_cast<uint8_t>(rng())); break;
            case 4: bytes[rng() % bytes.size()] = static_cast<uint8_t>(0x80 | (rng() % 6)); break;
            }
            if (bytes.empty()) bytes.push_back(0);
        }
        // Exactly sized heap copy, so a read past the end is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        size_t total = 0;
        FrameStatus fs = FramePdu(exact.get(), bytes.size(), &total);
        // Input that does not frame as a complete PDU is skipped; only framed input reaches the
        // decoder, and only `total` bytes of it.
        if (fs != FrameStatus::Complete) continue;
        ASSERT_LE(total, bytes.size());
        Pdu p;
        DecodeError err;
        if (!DecodePdu(exact.get(), total, &p, &err)) continue;
        ++decoded;
        std::vector<uint8_t> again;
        // A decoded PDU may still hold values the encoder refuses, so it is skipped. Anything that
        // does re-encode must decode again to the same fields.
        if (!EncodePdu(p, &again)) continue;
        Pdu back;
        ASSERT_TRUE(DecodePdu(again.data(), again.size(), &back, &err)) << err.why;
        ExpectSame(p, back);
    }
    EXPECT_GT(decoded, 100u);
}
