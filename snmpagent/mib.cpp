/*
 * Answers get and get-next for the private MIB from one MibRows. processGetRequest and
 * processGetNextRequest copy the binding's name into a ValueRecord. aps_get or aps_getnext takes
 * the MIB lock, lets checkRebuildMIB run and walks the rows, and MapResult turns the result code
 * into an SNMP error status, filling the binding through encodeVarbind when answered. MibGet
 * dispatches by prefix to one access function per scalar or table, and MibGetNext tries them in
 * accesstable order until one answers.
 */
#include "mib.h"

#include <algorithm>

#include "agent_log.h"
#include "mib_data.h"

namespace mib {

// The bounds are compared over at most their 11 components, so any name under base.1 through
// base.27 counts as inside the MIB.
const Oid baseOID{1, 3, 6, 1, 4, 1, 32473, 10, 1, 1};
const Oid smallestOID{1, 3, 6, 1, 4, 1, 32473, 10, 1, 1, 1};
const Oid largestOID{1, 3, 6, 1, 4, 1, 32473, 10, 1, 1, 27};

namespace {

// The 10 components of baseOID, the scalar and its trailing 0 make 12; base, table, entry, column
// and row make 14.
constexpr size_t kScalarInstanceLength = 12;  // scalar, then 0
constexpr size_t kCellLength = 14;            // entry, column, row

Oid Under(std::initializer_list<uint32_t> tail) {
    Oid o = baseOID;
    o.insert(o.end(), tail);
    return o;
}

void SetInteger(ValueRecord* rec, int32_t v) {
    rec->kind = kInteger;
    rec->integer = v;
}

// A count or size the adapter gives as an unsigned word. An SNMP INTEGER
// carries 32 signed bits: a count beyond them is served as the largest
// value the column carries, never wrapped to a negative one.
void SetInteger(ValueRecord* rec, uint32_t v) {
    rec->kind = kInteger;
    rec->integer = v > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<long>(v);
}

// A count or size that can pass 2^31, served whole as a Gauge32.
void SetGauge(ValueRecord* rec, uint32_t v) {
    // rec->integer keeps the whole word, and encodeVarbind sends its low 32 bits, so 3000000000
    // goes out unchanged, where SetInteger would serve 2147483647.
    rec->kind = kGauge;
    rec->integer = static_cast<long>(v);
}

void SetText(ValueRecord* rec, const std::string& s) {
    rec->kind = kDisplayString;
    rec->text = s;
}

using AccessFn = int (*)(const MibRows&, ValueRecord*, bool next);

// The instance logic of a scalar: only scalar.0 exists.
FSA_NODISCARD int common_scalar_access(const Oid& scalar, bool present, ValueRecord* rec, bool next,
                         void (*fill)(const MibRows&, ValueRecord*), const MibRows& rows) {
    // A scalar that is not built answers nothing, so get-next moves on to the next subtree.
    if (!present) return kNoInstance;
    const Oid& req = rec->name;
    // A get must name exactly scalar.0: base.1.0 is answered, while base.1, base.1.5 and
    // base.1.0.0 are not.
    if (!next) {
        if (req.size() != kScalarInstanceLength || !smux::OidHasPrefix(req, scalar) || req[scalar.size()] != 0)
            return kNoInstance;
    } else if (req.size() > scalar.size()) {
        // Any instance given: the next one lies beyond this scalar.
        return kNoInstance;
    }
    Oid name = scalar;
    name.push_back(0);
    rec->name = name;
    fill(rows, rec);
    return kAnswered;
}

// The instance logic of a table: entry.column.row, walked column by column
// over the rows' numbers in increasing order.
template <class Row>
FSA_NODISCARD int common_table_access(const std::vector<Row>& rows, const Oid& entry, uint32_t columns,
                        bool (*column)(const Row&, uint32_t, ValueRecord*), ValueRecord* rec, bool next) {
    const Oid& req = rec->name;
    const size_t e = entry.size();
    uint64_t col = 1;
    uint64_t row = 1;
    if (!next) {
        // A get names entry.column.row exactly; column 0, row 0 and columns past the table's count
        // have no instance.
        if (req.size() != kCellLength) return kNoInstance;
        col = req[e];
        row = req[e + 1];
        if (col == 0 || row == 0 || col > columns) return kNoInstance;
        // Rows need not be sorted: the first row with the wanted number answers.
        for (const Row& r : rows) {
            if (r.number != row) continue;
            if (!column(r, static_cast<uint32_t>(col), rec)) return kInternalFailure;
            rec->name = entry;
            rec->name.push_back(static_cast<uint32_t>(col));
            rec->name.push_back(static_cast<uint32_t>(row));
            return kAnswered;
        }
        return kNoInstance;
    }
    // From entry.c.r the walk continues at row r+1 of column c, so a longer name such as
    // entry.2.5.7 also continues at row 6. The largest row, 4294967295, moves straight to column
    // c+1, and row 0 becomes 1 below.
    if (req.size() >= kCellLength) {
        col = req[e];
        if (req[e + 1] == 0xFFFFFFFFu) {
            col += 1;
            row = 0;
        } else {
            row = uint64_t(req[e + 1]) + 1;
        }
    } else if (req.size() == e + 1) {
        col = req[e];
        row = 1;
    }
    if (col > columns) return kNoInstance;
    if (col == 0) {
        col = 1;
        row = 1;
    }
    if (row == 0) row = 1;
    const Row* found = nullptr;
    const Row* larger = nullptr;
    const Row* smallest = nullptr;
    // One pass finds the exact row, the smallest number above the wanted one and the smallest of
    // all.
    for (const Row& r : rows) {
        if (r.number == row) found = &r;
        if (r.number > row && (!larger || r.number < larger->number)) larger = &r;
        if (!smallest || r.number < smallest->number) smallest = &r;
    }
    if (!found) found = larger;
    // With no row at or above the wanted number, the walk goes to the next column's smallest row.
    // Example: with rows 1, 4 and 9, entry.2.5 answers entry.2.9 and entry.2.9 answers entry.3.1.
    // An empty table, or the last column, answers nothing.
    if (!found) {
        col += 1;
        if (col > columns || !smallest) return kNoInstance;
        found = smallest;
    }
    if (!column(*found, static_cast<uint32_t>(col), rec)) return kInternalFailure;
    rec->name = entry;
    rec->name.push_back(static_cast<uint32_t>(col));
    rec->name.push_back(found->number);
    return kAnswered;
}

const Oid kVersionOID = Under({1});
const Oid kAdapterNumberOID = Under({2});
const Oid kAdapterTableOID = Under({3, 1});
const Oid kContainerTableOID = Under({4, 1});
const Oid kDeviceTableOID = Under({5, 1});
const Oid kCont2DiskTableOID = Under({6, 1});

int korvaneArrayControllerSoftwareVersion_access(const MibRows& rows, ValueRecord* rec, bool next) {
    return common_scalar_access(kVersionOID, rows.haveSoftwareVersion, rec, next,
                                [](const MibRows& r, ValueRecord* v) { SetText(v, r.softwareVersion); }, rows);
}

int korvaneArrayControllerAdapterNumber_access(const MibRows& rows, ValueRecord* rec, bool next) {
    return common_scalar_access(kAdapterNumberOID, rows.haveAdapterCount, rec, next,
                                [](const MibRows& r, ValueRecord* v) { SetInteger(v, r.adapterCount); }, rows);
}

// The column counts 13, 9, 13 and 8 must match the cases of the column functions, since a column
// within the count that the function lacks gives kInternalFailure.
int korvaneArrayControllerAdapterTable_access(const MibRows& rows, ValueRecord* rec, bool next) {
    return common_table_access(rows.adapters, kAdapterTableOID, 13, AdapterColumn, rec, next);
}

int korvaneArrayContainerTable_access(const MibRows& rows, ValueRecord* rec, bool next) {
    return common_table_access(rows.containers, kContainerTableOID, 9, ContainerColumn, rec, next);
}

int korvaneArrayDeviceTable_access(const MibRows& rows, ValueRecord* rec, bool next) {
    return common_table_access(rows.devices, kDeviceTableOID, 13, DeviceColumn, rec, next);
}

int korvaneArrayCont2DiskTable_access(const MibRows& rows, ValueRecord* rec, bool next) {
    return common_table_access(rows.links, kCont2DiskTableOID, 8, LinkColumn, rec, next);
}

// accesstable must stay in increasing identifier order, because MibGetNext takes the first subtree
// at or after the request that answers.
struct AccessRow {
    const Oid* oid;
    AccessFn access;
};

// In identifier order.
const AccessRow accesstable[] = {
    {&kVersionOID, korvaneArrayControllerSoftwareVersion_access},
    {&kAdapterNumberOID, korvaneArrayControllerAdapterNumber_access},
    {&kAdapterTableOID, korvaneArrayControllerAdapterTable_access},
    {&kContainerTableOID, korvaneArrayContainerTable_access},
    {&kDeviceTableOID, korvaneArrayDeviceTable_access},
    {&kCont2DiskTableOID, korvaneArrayCont2DiskTable_access},
};

MibRows theMib;

}  // namespace

MibRows& TheMib() { return theMib; }

// A fresh MibRows frees every vector and clears both have-flags, so every scalar and table then
// answers nothing.
void destroyMIB() { theMib = MibRows(); }

bool AdapterColumn(const AdapterRow& row, uint32_t column, ValueRecord* rec) {
    switch (column) {
    case 1: SetInteger(rec, row.index); break;
    case 2: SetText(rec, row.description); break;
    case 3: SetText(rec, row.type); break;
    case 4: SetText(rec, row.version); break;
    case 5: SetInteger(rec, row.channels); break;
    case 6: SetInteger(rec, row.status); break;
    case 7: SetText(rec, row.bios); break;
    case 8: SetText(rec, row.kernel); break;
    case 9: SetText(rec, row.monitor); break;
    case 10: SetText(rec, row.hardware); break;
    case 11: SetGauge(rec, row.memory); break;
    case 12: SetInteger(rec, row.afterMemory1); break;
    case 13: SetInteger(rec, row.afterMemory2); break;
    default: return false;
    }
    return true;
}

bool ContainerColumn(const ContainerRow& row, uint32_t column, ValueRecord* rec) {
    switch (column) {
    case 1: SetInteger(rec, row.index); break;
    case 2: SetInteger(rec, row.adapterIndex); break;
    case 3: SetInteger(rec, row.containerNumber); break;
    case 4: SetGauge(rec, row.sizeMiB); break;
    case 5: SetText(rec, row.mountPoint); break;
    case 6: SetText(rec, row.type); break;
    case 7: SetText(rec, row.usage); break;
    case 8: SetInteger(rec, row.status); break;
    case 9: SetInteger(rec, row.chunkSize); break;
    default: return false;
    }
    return true;
}

bool DeviceColumn(const DeviceRow& row, uint32_t column, ValueRecord* rec) {
    switch (column) {
    case 1: SetInteger(rec, row.index); break;
    case 2: SetInteger(rec, row.adapterIndex); break;
    case 3: SetInteger(rec, row.bus); break;
    case 4: SetInteger(rec, row.target); break;
    case 5: SetInteger(rec, row.lun); break;
    case 6: SetInteger(rec, row.deviceType); break;
    case 7: SetText(rec, row.vendor.str()); break;
    case 8: SetText(rec, row.product.str()); break;
    case 9: SetText(rec, row.revision.str()); break;
    case 10: SetGauge(rec, row.blocks); break;
    case 11: SetInteger(rec, row.bytesPerBlock); break;
    case 12: SetText(rec, row.usage); break;
    case 13: SetInteger(rec, row.status); break;
    default: return false;
    }
    return true;
}

// Each 64-bit extent value is served as two Gauge32 columns. For example, a start of 6442450944
// bytes is high 1, low 2147483648.
bool LinkColumn(const LinkRow& row, uint32_t column, ValueRecord* rec) {
    switch (column) {
    case 1: SetInteger(rec, row.index); break;
    case 2: SetInteger(rec, row.adapterIndex); break;
    case 3: SetInteger(rec, row.containerOrdinal); break;
    case 4: SetInteger(rec, row.deviceOrdinal); break;
    case 5: SetGauge(rec, row.startLow); break;
    case 6: SetGauge(rec, row.startHigh); break;
    case 7: SetGauge(rec, row.sizeLow); break;
    case 8: SetGauge(rec, row.sizeHigh); break;
    default: return false;
    }
    return true;
}

int compareOID(const Oid& a, const Oid& b, size_t count) { return smux::CompareOid(a, b, count); }

// A name shorter than base.1 is compared over its own length. base itself or 1.3.6 gives
// kNoInstance, 1.3.5 is before the MIB and 1.4 after it.
int MibGet(const MibRows& rows, ValueRecord* rec) {
    const Oid& req = rec->name;
    const size_t top = smallestOID.size();
    if (req.size() < top) {
        if (compareOID(req, smallestOID, req.size()) < 0) return kBeforeMib;
        if (compareOID(req, largestOID, req.size()) > 0) return kAfterMib;
        return kNoInstance;
    }
    if (compareOID(req, smallestOID, top) < 0) return kBeforeMib;
    if (compareOID(req, largestOID, top) > 0) return kAfterMib;
    // The first subtree whose root prefixes the name answers, so a name between subtrees, such as
    // base.7.0 or base.3.2.1.1, gives kNoInstance.
    for (const AccessRow& row : accesstable) {
        if (req.size() >= row.oid->size() && compareOID(req, *row.oid, row.oid->size()) == 0)
            return row.access(rows, rec, false);
    }
    return kNoInstance;
}

int MibGetNext(const MibRows& rows, ValueRecord* rec) {
    Oid req = rec->name;
    const size_t top = smallestOID.size();
    int c = compareOID(req, smallestOID, std::min(req.size(), top));
    // A name before base.1, or a prefix of it such as base itself, starts the walk at base.1.
    if (c < 0 || (c == 0 && req.size() < top)) req = smallestOID;
    if (compareOID(req, largestOID, std::min(req.size(), top)) > 0) return kAfterMib;
    for (const AccessRow& row : accesstable) {
        const Oid& at = *row.oid;
        // Subtrees wholly before the name are skipped. One after it, or one the name prefixes, is
        // entered at its root; otherwise the walk continues from the name inside it. Example:
        // base.2.0 skips base.1, finds nothing past base.2.0, then enters base.3.1 and answers the
        // first adapter's column 1.
        c = compareOID(req, at, std::min(req.size(), at.size()));
        if (c > 0) continue;
        if (c < 0 || req.size() < at.size()) req = at;
        rec->name = req;
        if (row.access(rows, rec, true) == kAnswered) return kAnswered;
    }
    return kAfterMib;
}

// The lock is taken before checkRebuildMIB and held through the read, so the rows cannot change
// between the rebuild check and the answer.
int aps_get(ValueRecord* rec) {
    MibLock lock;
    checkRebuildMIB();
    return MibGet(theMib, rec);
}

int aps_getnext(ValueRecord* rec) {
    MibLock lock;
    checkRebuildMIB();
    return MibGetNext(theMib, rec);
}

namespace {
// Every way of not finding an instance becomes noSuchName; an unencodable value, an internal
// failure or an unknown code becomes genErr, and vb is left as it came.
long MapResult(int result, const ValueRecord& rec, smux::VarBind* vb, const char* who) {
    switch (result) {
    case kAnswered: return encodeVarbind(rec, vb) ? kNoError : kGenErr;
    case kBeforeMib:
    case kAfterMib:
    case kNoInstance: return kNoSuchName;
    case kInternalFailure: return kGenErr;
    default: apsLog("%s: unexpected response type\n", who); return kGenErr;
    }
}
}  // namespace

long processGetRequest(smux::VarBind* vb) {
    ValueRecord rec;
    rec.name = vb->name;
    int result = aps_get(&rec);
    return MapResult(result, rec, vb, "processGetRequest");
}

long processGetNextRequest(smux::VarBind* vb) {
    ValueRecord rec;
    rec.name = vb->name;
    int result = aps_getnext(&rec);
    return MapResult(result, rec, vb, "processGetNextRequest");
}

long processSetRequest(smux::VarBind* vb) {
    (void)vb;
    return kNotWritable;
}

int encodeVarbind(const ValueRecord& rec, smux::VarBind* vb) {
    smux::Value value;
    switch (rec.kind) {
    case kInteger: value = smux::Value::Integer(rec.integer); break;
    case kOctetString:
    case kDisplayString: value = smux::Value::Octets(rec.text); break;
    case kObjectId: value = smux::Value::ObjectId(rec.oid); break;
    case kCounter:
        value = smux::Value::Unsigned(smux::kAsnCounter, static_cast<unsigned long>(rec.integer) & 0xFFFFFFFFul);
        break;
    case kGauge:
        value = smux::Value::Unsigned(smux::kAsnGauge, static_cast<unsigned long>(rec.integer) & 0xFFFFFFFFul);
        break;
    default: apsLog("encodeVarbind: unexpected ASN type\n"); return 0;
    }
    // Name and value are written only after the value is built, so an unknown kind leaves vb
    // untouched.
    vb->name = rec.name;
    vb->value = std::move(value);
    return 1;
}

}  // namespace mib
