// get and get-next of the private MIB over rows made in the test.
#include <gtest/gtest.h>
#include <pth.h>

#include "agent_log.h"
#include "mib.h"
#include "mib_data.h"

using namespace mib;

namespace {

// Appends components to baseOID, so B({2, 0}) names instance 0 of object 2 under the base.
Oid B(std::initializer_list<uint32_t> tail) {
    Oid o = baseOID;
    o.insert(o.end(), tail);
    return o;
}

// Builds the two scalars and four tables with rows numbered 1..n. Adapter i is described
// "vyx<i-1>" and device i has bus 10 + i; device 2's value 12 is what the tests read at
// base.5.1.3.2.
MibRows SampleRows(int adapters, int containers, int devices, int links) {
    MibRows rows;
    // Without these flags the scalars do not answer, as the empty MibRows in
    // GetNextSkipsEmptyTables shows.
    rows.haveSoftwareVersion = true;
    rows.softwareVersion = "VYX SNMP Version: 1.0-0 (Build #5263)";
    rows.haveAdapterCount = true;
    rows.adapterCount = adapters;
    for (int i = 1; i <= adapters; ++i) {
        AdapterRow a;
        a.number = static_cast<uint32_t>(i);
        a.index = i;
        a.description = "vyx" + std::to_string(i - 1);
        rows.adapters.push_back(a);
    }
    for (int i = 1; i <= containers; ++i) {
        ContainerRow c;
        c.number = static_cast<uint32_t>(i);
        c.index = i;
        rows.containers.push_back(c);
    }
    for (int i = 1; i <= devices; ++i) {
        DeviceRow d;
        d.number = static_cast<uint32_t>(i);
        d.index = i;
        d.bus = 10 + i;
        rows.devices.push_back(d);
    }
    for (int i = 1; i <= links; ++i) {
        LinkRow l;
        l.number = static_cast<uint32_t>(i);
        l.index = i;
        rows.links.push_back(l);
    }
    return rows;
}

// One request and its expected outcome; answered is compared only when the result is kAnswered.
struct Case {
    const char* what;
    Oid request;
    int result;
    Oid answered;  // when answered
};

}  // namespace

// Get answers only an exact scalar .0 or base.table.1.column.row with a known column and row.
// Anything else inside the MIB's range is kNoInstance, and names sorting outside it are kBeforeMib
// or kAfterMib. A prefix of the base such as ...32473 counts as inside, while the sibling arc
// 32472 sorts before.
TEST(Mib, GetAnswersOnlyExactInstances) {
    MibRows rows = SampleRows(2, 1, 2, 1);
    const Case cases[] = {
        {"adapter count", B({2, 0}), kAnswered, B({2, 0})},
        {"version", B({1, 0}), kAnswered, B({1, 0})},
        {"scalar without instance", B({2}), kNoInstance, {}},
        {"scalar instance too long", B({2, 0, 0}), kNoInstance, {}},
        {"scalar instance 1", B({2, 1}), kNoInstance, {}},
        {"short prefix of the MIB", {1, 3, 6, 1, 4, 1, 32473}, kNoInstance, {}},
        {"before the MIB", {1, 3, 6, 1, 4, 1, 32472}, kBeforeMib, {}},
        {"before the MIB, long", B({0, 5}), kBeforeMib, {}},
        {"after the MIB", B({28}), kAfterMib, {}},
        {"after the MIB, short", {1, 3, 6, 1, 4, 1, 32474}, kAfterMib, {}},
        {"prefix of the MIB", {1, 3, 6, 1, 4, 1, 32473, 10}, kNoInstance, {}},
        {"table cell", B({3, 1, 2, 2}), kAnswered, B({3, 1, 2, 2})},
        {"column above the table", B({4, 1, 10, 1}), kNoInstance, {}},
        {"column 0", B({4, 1, 0, 1}), kNoInstance, {}},
        {"row 0", B({5, 1, 3, 0}), kNoInstance, {}},
        {"missing row", B({5, 1, 3, 3}), kNoInstance, {}},
        {"cell too long", B({5, 1, 3, 1, 0}), kNoInstance, {}},
        {"cell too short", B({5, 1, 3}), kNoInstance, {}},
        {"between tables", B({7, 1, 1, 1}), kNoInstance, {}},
        {"trap varbind", B({9000, 1}), kAfterMib, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueRecord rec;
        rec.name = c.request;
        EXPECT_EQ(MibGet(rows, &rec), c.result);
        if (c.result == kAnswered) {
            EXPECT_EQ(rec.name, c.answered);
        }
    }
    // The adapter count is INTEGER 2, device 2 reads 12 (10 + 2) in column 3, and adapter 1's
    // column 2 is the display string "vyx0".
    ValueRecord rec;
    rec.name = B({2, 0});
    ASSERT_EQ(MibGet(rows, &rec), kAnswered);
    EXPECT_EQ(rec.kind, kInteger);
    EXPECT_EQ(rec.integer, 2);
    rec.name = B({5, 1, 3, 2});
    ASSERT_EQ(MibGet(rows, &rec), kAnswered);
    EXPECT_EQ(rec.integer, 12);
    rec.name = B({3, 1, 2, 1});
    ASSERT_EQ(MibGet(rows, &rec), kAnswered);
    EXPECT_EQ(rec.kind, kDisplayString);
    EXPECT_EQ(rec.text, "vyx0");
}

// GetNext replaces the name with the next instance, column by column: every row of column 1, then
// column 2. Row 0 or column 0 moves to the first row or column, and a name longer than a cell
// counts as after that cell. A row or column of 0xffffffff moves on instead of wrapping. After the
// last link cell, base.6.1.8.1, nothing remains.
TEST(Mib, GetNextEdges) {
    MibRows rows = SampleRows(2, 1, 2, 1);
    const Case cases[] = {
        {"below the subtree", {1, 3, 6, 1, 4, 1, 32473}, kAnswered, B({1, 0})},
        {"the root", {1}, kAnswered, B({1, 0})},
        {"the base", baseOID, kAnswered, B({1, 0})},
        {"base.0", B({0}), kAnswered, B({1, 0})},
        {"version scalar", B({1}), kAnswered, B({1, 0})},
        {"version instance", B({1, 0}), kAnswered, B({2, 0})},
        {"count instance", B({2, 0}), kAnswered, B({3, 1, 1, 1})},
        {"count, odd instance", B({2, 7, 7}), kAnswered, B({3, 1, 1, 1})},
        {"adapter table", B({3}), kAnswered, B({3, 1, 1, 1})},
        {"adapter entry", B({3, 1}), kAnswered, B({3, 1, 1, 1})},
        {"after the adapter entry", B({3, 2}), kAnswered, B({4, 1, 1, 1})},
        {"between columns", B({3, 1, 1, 2}), kAnswered, B({3, 1, 2, 1})},
        {"column given", B({5, 1, 3}), kAnswered, B({5, 1, 3, 1})},
        {"row 1 to row 2", B({5, 1, 3, 1}), kAnswered, B({5, 1, 3, 2})},
        {"last row to next column", B({5, 1, 3, 2}), kAnswered, B({5, 1, 4, 1})},
        {"row 0", B({5, 1, 3, 0}), kAnswered, B({5, 1, 3, 1})},
        {"column 0", B({5, 1, 0, 9}), kAnswered, B({5, 1, 1, 1})},
        {"longer than a cell", B({5, 1, 3, 1, 99}), kAnswered, B({5, 1, 3, 2})},
        {"row overflow", B({5, 1, 3, 0xffffffffu}), kAnswered, B({5, 1, 4, 1})},
        {"column overflow", B({5, 1, 0xffffffffu, 0xffffffffu}), kAnswered, B({6, 1, 1, 1})},
        {"last column of a table", B({4, 1, 9, 1}), kAnswered, B({5, 1, 1, 1})},
        {"last cell", B({6, 1, 8, 1}), kAfterMib, {}},
        {"past the tables", B({7}), kAfterMib, {}},
        {"largest", B({27}), kAfterMib, {}},
        {"above largest", B({28}), kAfterMib, {}},
        {"outside above", {1, 3, 6, 1, 4, 1, 32474}, kAfterMib, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ValueRecord rec;
        rec.name = c.request;
        EXPECT_EQ(MibGetNext(rows, &rec), c.result);
        if (c.result == kAnswered) {
            EXPECT_EQ(rec.name, c.answered);
        }
    }
}

// Empty tables are stepped over. With a single device, the count instance leads straight to
// base.5.1.1.1, and the last device column (13) ends the walk.
TEST(Mib, GetNextSkipsEmptyTables) {
    MibRows rows = SampleRows(0, 0, 1, 0);
    ValueRecord rec;
    rec.name = B({2, 0});
    ASSERT_EQ(MibGetNext(rows, &rec), kAnswered);
    EXPECT_EQ(rec.name, B({5, 1, 1, 1}));
    rec.name = B({5, 1, 13, 1});
    EXPECT_EQ(MibGetNext(rows, &rec), kAfterMib);
    // Nothing built at all: not even the scalars answer.
    MibRows none;
    rec.name = {1};
    EXPECT_EQ(MibGetNext(none, &rec), kAfterMib);
}

// A walk from the root answers every object once, in strictly increasing
// order, column by column, and ends.
TEST(Mib, WalkIsStrictlyIncreasingAndEnds) {
    struct Shape {
        int a, c, d, l;
    } shapes[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 3, 4, 5}, {0, 2, 0, 1}, {16, 24, 30, 40}};
    for (const Shape& s : shapes) {
        MibRows rows = SampleRows(s.a, s.c, s.d, s.l);
        ValueRecord rec;
        rec.name = {1};
        Oid last;
        size_t count = 0;
        while (MibGetNext(rows, &rec) == kAnswered) {
            // Each answer must sort strictly after the previous one, and the 100000 cap stops a
            // walk that never ends.
            ASSERT_TRUE(last.empty() || std::lexicographical_compare(last.begin(), last.end(), rec.name.begin(),
                                                                     rec.name.end()))
                << "walk went back at " << smux::OidToText(rec.name);
            last = rec.name;
            ASSERT_LT(++count, 100000u);
        }
        size_t want = 2 + 13u * s.a + 9u * s.c + 13u * s.d + 8u * s.l;
        EXPECT_EQ(count, want);
    }
}

// Rows are found by their number, not their position. With devices 2, 5 and 9, the next after row
// 2 is row 5, row 9 leads to row 2 of the next column, and row 3 has no instance.
TEST(Mib, RowNumbersNeedNotBeDense) {
    MibRows rows = SampleRows(0, 0, 0, 0);
    for (uint32_t n : {2u, 5u, 9u}) {
        DeviceRow d;
        d.number = n;
        rows.devices.push_back(d);
    }
    ValueRecord rec;
    rec.name = B({5, 1, 1, 2});
    ASSERT_EQ(MibGetNext(rows, &rec), kAnswered);
    EXPECT_EQ(rec.name, B({5, 1, 1, 5}));
    rec.name = B({5, 1, 1, 9});
    ASSERT_EQ(MibGetNext(rows, &rec), kAnswered);
    EXPECT_EQ(rec.name, B({5, 1, 2, 2}));
    rec.name = B({5, 1, 1, 3});
    EXPECT_EQ(MibGet(rows, &rec), kNoInstance);
}

// SetUp initialises pth, creates the MIB mutex and swaps in one adapter while holding MibLock,
// which is released when SetUp returns. TearDown destroys the rows before the mutex.
class ServedMib : public ::testing::Test {
protected:
    void SetUp() override {
        pth_init();
        ASSERT_EQ(os_createMIBmutex(), 1);
        MibLock lock;
        TheMib() = SampleRows(1, 0, 0, 0);
    }
    void TearDown() override {
        destroyMIB();
        os_destroyMIBmutex();
    }
};

// Every outcome other than an answer is reported as kNoSuchName, including names before and after
// the MIB. With no link rows, nothing follows base.6.1.9.
TEST_F(ServedMib, ErrorStatusOfOneBinding) {
    struct Row {
        const char* what;
        Oid name;
        bool next;
        long status;
    } rows[] = {
        {"answered", B({2, 0}), false, kNoError},
        {"no instance", B({2}), false, kNoSuchName},
        {"before", {1, 3, 6}, false, kNoSuchName},
        {"after", B({99, 0}), false, kNoSuchName},
        {"next answered", B({2, 0}), true, kNoError},
        {"next past the end", B({6, 1, 9}), true, kNoSuchName},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        smux::VarBind vb{r.name, smux::Value::Null()};
        long s = r.next ? processGetNextRequest(&vb) : processGetRequest(&vb);
        EXPECT_EQ(s, r.status);
        if (s != kNoError) {
            // A failed binding is left as it came.
            EXPECT_EQ(vb.name, r.name);
            EXPECT_EQ(vb.value.type, smux::kAsnNull);
        }
    }
    // GetNext from the version object without its instance returns base.1.0, with the version text
    // as an OCTET STRING.
    smux::VarBind vb{B({1}), smux::Value::Null()};
    ASSERT_EQ(processGetNextRequest(&vb), kNoError);
    EXPECT_EQ(vb.name, B({1, 0}));
    EXPECT_EQ(vb.value, smux::Value::Octets("VYX SNMP Version: 1.0-0 (Build #5263)"));
}

// The counts and sizes that can pass 2^31 are served whole as Gauge32, the
// others as INTEGERs; an extent's two words are both unsigned.
TEST(Mib, CountsAndSizesPast2To31AreGauges) {
    // Each value lies at or past 2^31 (2147483648), where a signed INTEGER would turn negative.
    // bytesPerBlock 512 and link column 4, left at 0, stay INTEGERs.
    MibRows rows = SampleRows(1, 1, 1, 1);
    rows.adapters[0].memory = 3221225472u;
    rows.containers[0].sizeMiB = 4294967295u;
    rows.devices[0].blocks = 2147483648u;
    rows.devices[0].bytesPerBlock = 512;
    rows.links[0].startLow = 2147549184u;
    rows.links[0].startHigh = 1;
    rows.links[0].sizeLow = 2147483648u;
    rows.links[0].sizeHigh = 4294967295u;
    struct Row {
        Oid cell;
        smux::Value value;
    } const cells[] = {
        {B({3, 1, 11, 1}), smux::Value::Unsigned(smux::kAsnGauge, 3221225472u)},
        {B({4, 1, 4, 1}), smux::Value::Unsigned(smux::kAsnGauge, 4294967295u)},
        {B({5, 1, 10, 1}), smux::Value::Unsigned(smux::kAsnGauge, 2147483648u)},
        {B({5, 1, 11, 1}), smux::Value::Integer(512)},
        {B({6, 1, 4, 1}), smux::Value::Integer(0)},
        {B({6, 1, 5, 1}), smux::Value::Unsigned(smux::kAsnGauge, 2147549184u)},
        {B({6, 1, 6, 1}), smux::Value::Unsigned(smux::kAsnGauge, 1)},
        {B({6, 1, 7, 1}), smux::Value::Unsigned(smux::kAsnGauge, 2147483648u)},
        {B({6, 1, 8, 1}), smux::Value::Unsigned(smux::kAsnGauge, 4294967295u)},
    };
    for (const Row& r : cells) {
        SCOPED_TRACE(smux::OidToText(r.cell));
        ValueRecord rec;
        rec.name = r.cell;
        ASSERT_EQ(MibGet(rows, &rec), kAnswered);
        smux::VarBind vb;
        ASSERT_EQ(encodeVarbind(rec, &vb), 1);
        EXPECT_EQ(vb.name, r.cell);
        EXPECT_EQ(vb.value, r.value);
        // And on the wire, as a whole PDU decoded again.
        smux::Pdu pdu;
        // Encoding and decoding a whole response checks that the Gauge32 type and full value
        // survive the wire form, not just the varbind.
        pdu.tag = smux::kTagGetResponse;
        pdu.varbinds.push_back(vb);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(smux::EncodePdu(pdu, &bytes));
        smux::Pdu back;
        ASSERT_TRUE(smux::DecodePdu(bytes.data(), bytes.size(), &back, nullptr));
        EXPECT_EQ(back.varbinds.at(0).value, r.value);
    }
}

// A display string is sent as an OCTET STRING, and counters and gauges as unsigned values. An
// unknown kind (9) fails with 0.
TEST(Mib, EncodesEachValueKind) {
    ValueRecord rec;
    rec.name = B({1, 0});
    smux::VarBind vb;
    rec.kind = kInteger;
    rec.integer = -5;
    ASSERT_EQ(encodeVarbind(rec, &vb), 1);
    EXPECT_EQ(vb.value, smux::Value::Integer(-5));
    rec.kind = kOctetString;
    rec.text = "abc";
    ASSERT_EQ(encodeVarbind(rec, &vb), 1);
    EXPECT_EQ(vb.value, smux::Value::Octets("abc"));
    rec.kind = kDisplayString;
    ASSERT_EQ(encodeVarbind(rec, &vb), 1);
    EXPECT_EQ(vb.value.type, smux::kAsnOctetString);
    rec.kind = kObjectId;
    rec.oid = baseOID;
    ASSERT_EQ(encodeVarbind(rec, &vb), 1);
    EXPECT_EQ(vb.value, smux::Value::ObjectId(baseOID));
    rec.kind = kCounter;
    rec.integer = 7;
    ASSERT_EQ(encodeVarbind(rec, &vb), 1);
    EXPECT_EQ(vb.value, smux::Value::Unsigned(smux::kAsnCounter, 7));
    rec.kind = kGauge;
    rec.integer = 4294967295;
    ASSERT_EQ(encodeVarbind(rec, &vb), 1);
    EXPECT_EQ(vb.value, smux::Value::Unsigned(smux::kAsnGauge, 4294967295u));
    rec.kind = 9;
    EXPECT_EQ(encodeVarbind(rec, &vb), 0);
}

TEST(Mib, RevisionTexts) {
    struct Row {
        const char* label;
        uint32_t rev, build;
        const char* want;
    } rows[] = {
        {"VYX SNMP Version", 0x01000400, 5263, "VYX SNMP Version: 1.0-0 (Build #5263)"},
        {"L", 0x02030102, 7, "L: 2.3-2 Internal (Build #7)"},
        {"L", 0x02030203, 7, "L: 2.3-3 Alpha (Build #7)"},
        {"L", 0x02030300, 7, "L: 2.3-0 Beta (Build #7)"},
        {"L", 0x0203FF00, 7, "L: 2.3-0 ??? (Build #7)"},
        {"L", 0x02030000, 0, "L: 2.3"},
        {nullptr, 0x02030000, 0, "2.3"},
        {"L", 0x00050000, 0, ""},
    };
    for (const Row& r : rows) {
        std::string text;
        RevPrintf(&text, r.label, r.rev, r.build);
        EXPECT_EQ(text, r.want);
    }
}
