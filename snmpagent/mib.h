// The subagent's private MIB: object identifiers, the rows it serves, and
// get and get-next over them.
#ifndef SNMPAGENT_MIB_H
#define SNMPAGENT_MIB_H

#include "fsa_types.h"

#include <cstdint>
#include <string>
#include <vector>

#include "smux/ber.h"
#include "smux/oid.h"

namespace mib {

using smux::Oid;

extern const Oid baseOID;      // 1.3.6.1.4.1.32473.10.1.1
extern const Oid smallestOID;  // base.1
extern const Oid largestOID;   // base.27

// Value kinds of a value record.
// kGauge: an unsigned 32-bit count or size (SNMP Gauge32, encoded as
// Unsigned32 is), for the columns that can pass 2^31.
enum : int { kInteger = 1, kOctetString = 2, kObjectId = 3, kCounter = 4, kDisplayString = 5, kGauge = 6 };

// Result codes of get and get-next.
enum : int { kAnswered = 1, kBeforeMib = 2, kAfterMib = 3, kNoInstance = 4, kInternalFailure = 98 };

// SNMP error statuses. notWritable is SNMPv2's: a master relays it as such
// to SNMPv2c managers and as noSuchName to SNMPv1 ones.
enum : long { kNoError = 0, kNoSuchName = 2, kGenErr = 5, kNotWritable = 17 };

// One answer: the instance answered and its value. Texts are copied out of
// the rows, so a record outlives a rebuild.
struct ValueRecord {
    Oid name;
    int kind = 0;
    long integer = 0;
    std::string text;
    Oid oid;
};

// Status values of adapters, containers and devices.
enum : int32_t { kStatusUnknown = 2, kStatusOk = 3, kStatusWarning = 4, kStatusFailed = 5, kStatusContainer6 = 6 };

struct AdapterRow {
    uint32_t number = 0;  // instance number
    void* handle = nullptr;  // the open adapter's handle
    int32_t index = 0;
    std::string description;  // at most 15 characters
    std::string type;         // at most 15 characters
    std::string version;      // at most 255 characters
    int32_t channels = 0;
    int32_t status = kStatusOk;
    std::string bios, kernel, monitor, hardware;
    uint32_t memory = 0;  // bytes, served whole as a Gauge32
    // Unsigned words of the adapter, served as INTEGERs (never as negatives).
    uint32_t afterMemory1 = 0;
    uint32_t afterMemory2 = 0;
};

struct ContainerRow {
    uint32_t number = 0;
    int32_t index = 0;
    int32_t adapterIndex = 0;
    int32_t containerNumber = 0;
    uint32_t sizeMiB = 0;  // served whole as a Gauge32
    std::string mountPoint;  // at most 23 characters
    std::string type;        // at most 23 characters
    std::string usage;       // at most 23 characters
    int32_t status = kStatusOk;
    uint32_t chunkSize = 0;
};

// A text of at most N bytes kept in the row itself (a drive's vendor,
// product and revision, as the adapter gives them: not terminated when the
// field is full), so that the rows of an adapter of many drives cost no
// allocation each. The text ends at its first zero byte.
template <size_t N>
struct FixedText {
    char bytes[N] = {};
    void assign(const char* field, size_t size) {
        size_t n = 0;
        for (; n < N && n < size && field[n] != 0; ++n) bytes[n] = field[n];
        for (; n < N; ++n) bytes[n] = 0;
    }
    std::string str() const {
        size_t n = 0;
        while (n < N && bytes[n] != 0) ++n;
        return std::string(bytes, n);
    }
};

struct DeviceRow {
    uint32_t number = 0;
    int32_t index = 0;
    int32_t adapterIndex = 0;
    int32_t bus = 0, target = 0, lun = 0;
    int32_t deviceType = 0;
    FixedText<8> vendor;
    FixedText<16> product;
    FixedText<4> revision;
    uint32_t blocks = 0;  // served whole as a Gauge32
    uint32_t bytesPerBlock = 0;
    const char* usage = "";  // one of the agent's own texts (never freed)
    int32_t status = kStatusOk;
};

struct LinkRow {
    uint32_t number = 0;
    int32_t index = 0;
    int32_t adapterIndex = 0;
    int32_t containerOrdinal = 0;
    int32_t deviceOrdinal = 0;
    // The extent's start and size in bytes, each as two unsigned words
    // (Gauge32): bytes = high x 2^32 + low.
    uint32_t startLow = 0;
    uint32_t startHigh = 0;
    uint32_t sizeLow = 0;
    uint32_t sizeHigh = 0;
};

// Everything the MIB serves. A scalar that is not built answers nothing.
struct MibRows {
    bool haveSoftwareVersion = false;
    std::string softwareVersion;  // at most 255 characters
    bool haveAdapterCount = false;
    int32_t adapterCount = 0;
    std::vector<AdapterRow> adapters;
    std::vector<ContainerRow> containers;
    std::vector<DeviceRow> devices;
    std::vector<LinkRow> links;
};

// The served MIB; read and changed only under the MIB mutex.
MibRows& TheMib();
// Frees every row and scalar.
void destroyMIB();

// Column accessors: one per table, used for get, get-next and trap
// bindings. False for a column the table does not have.
FSA_NODISCARD bool AdapterColumn(const AdapterRow& row, uint32_t column, ValueRecord* rec);
FSA_NODISCARD bool ContainerColumn(const ContainerRow& row, uint32_t column, ValueRecord* rec);
FSA_NODISCARD bool DeviceColumn(const DeviceRow& row, uint32_t column, ValueRecord* rec);
FSA_NODISCARD bool LinkColumn(const LinkRow& row, uint32_t column, ValueRecord* rec);

int compareOID(const Oid& a, const Oid& b, size_t count);

// Get and get-next over given rows, without lock or rebuild.
FSA_NODISCARD int MibGet(const MibRows& rows, ValueRecord* rec);
FSA_NODISCARD int MibGetNext(const MibRows& rows, ValueRecord* rec);

// Get and get-next of the served MIB: under the MIB mutex, after any
// pending rebuild.
FSA_NODISCARD int aps_get(ValueRecord* rec);
FSA_NODISCARD int aps_getnext(ValueRecord* rec);

// One variable binding of a request: name and value replaced when answered;
// the SNMP error status.
FSA_NODISCARD long processGetRequest(smux::VarBind* vb);
FSA_NODISCARD long processGetNextRequest(smux::VarBind* vb);
// A binding of a set: nothing in the MIB can be written, so every one is
// refused with notWritable and left as it came; the MIB is not looked at.
FSA_NODISCARD long processSetRequest(smux::VarBind* vb);

// Fills a binding from a value record; 1 success, 0 failure.
FSA_NODISCARD int encodeVarbind(const ValueRecord& rec, smux::VarBind* vb);

}  // namespace mib

#endif
