/*
 * Enclosure commands of the CLI: tables of fans, power supplies, slots, temperatures and whole
 * status, a list of the enclosures' configuration, and requests that change alarms, doors, fans,
 * power, slots and thresholds. Each enclosure request goes through Send, which fills an
 * FSA_ENCLOSURE_MGT and hands it to FsaEnclosureMgt on the CLI's open handle; the reply's data
 * page is then read at offsets from the wire header. A read builds a VC_ENCL_PRINT with Layout
 * (processor address, component count, heading flag, bus form) and gives it with the page to a row
 * printer, which returns text instead of printing it. The handlers that walk every enclosure
 * gather their text and show it once at the end, so a transport failure ends the command with its
 * status alone. The changing handlers send one request and print nothing when it succeeds.
 */
#include "commands/enclosure_cmds.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa/unix/adapter_device.h"
#include "fsa_enclosure.h"
#include "fsa_open.h"
#include "vyx_encl_wire.h"

namespace {




// Passed as the component to ask for every component of a kind; ShowComponents turns it into -1
// for the printers.
const uint32_t kAll = 0xFFFFFFFFu;
const FSA_STATUS kStsNotPaused = 299;
const FSA_STATUS kPausedAnswer = 129;
const uint32_t kReservedId = 7;

// Component kinds of EnclosureGetComponentCount.
enum CountKind { kFans = 1, kSupplies = 2, kSlots = 3, kSensors = 4, kDoors = 5, kSpeaker = 6 };

// Reads a 32-bit word at a byte offset of a page; memcpy needs no alignment of page + at, and the
// value comes in the host's byte order.
uint32_t Word(const uint8_t* page, size_t at) {
    uint32_t v;
    std::memcpy(&v, page + at, 4);
    return v;
}
// The signed 16-bit field at a byte offset, read like Word; temperatures use it so values below
// zero stay negative.
int16_t Short(const uint8_t* page, size_t at) {
    int16_t v;
    std::memcpy(&v, page + at, 2);
    return v;
}
// The unsigned 16-bit field at a byte offset, read like Word.
uint16_t UShort(const uint8_t* page, size_t at) {
    uint16_t v;
    std::memcpy(&v, page + at, 2);
    return v;
}

// Zeroes the whole request first, so the reply page and any argument not set here start as zero;
// the enclosure, component and argument fill argument[0..2] in that order. The reply is read from
// request.data by the caller, and the returned status says whether that page holds an answer.
FSA_NODISCARD FSA_STATUS Send(CVornCmdCLI* cli, uint32_t kind, uint32_t code, uint32_t enclosure, uint32_t component,
                uint32_t argument, FSA_ENCLOSURE_MGT& request) {
    std::memset(&request, 0, sizeof request);
    request.command = static_cast<int32_t>(kind);
    request.subCommand = code;
    request.argument[0] = enclosure;
    request.argument[1] = component;
    request.argument[2] = argument;
    return FsaEnclosureMgt(VcOpenHandle(cli), &request);
}

// True only when the general information's OemFlavour is 3; Heading then puts B in place of C in
// the address column. The request's own status is not consulted.
bool BusForm(CVornCmdCLI* cli) {
    FSA_GENERAL_INFO info;
    FsaGetGeneralInformation(VcOpenHandle(cli), &info);
    return info.OemFlavour == 3;
}

// A failure of the way to the adapter (the driver's request failed, or the
// connection is gone) rather than an enclosure's own answer: nothing more
// can be read, so the command ends with it.
bool TransportFailure(FSA_STATUS status) {
    return status == FSA_STS_UX_IOCTL_FAILED || status == FSA_STS_UX_CONNECTION_LOST;
}

// Builds a table's heading: a blank line, an "Enclosure" line, then the column line and the rule.
// With busForm the fifth character is replaced, so "ID (C:ID:L)" becomes "ID (B:ID:L)".
std::string Heading(const char* heading, const char* rule, bool busForm) {
    std::string h = heading;
    if (busForm) h.replace(4, 1, "B");
    return std::string("\n") + "Enclosure\n" + h + rule;
}

// The library's status of a reply that contradicts itself.

// The number of components of one kind, from the configuration page. The
// pages hold at most 16 of a kind.
FSA_NODISCARD FSA_STATUS EnclosureGetComponentCount(CVornCmdCLI* cli, uint32_t enclosure, int kind, int& count) {
    // Cleared first so a failed read or an unknown kind leaves the count at zero, which makes Rows
    // print no rows.
    count = 0;
    FSA_ENCLOSURE_MGT request;
    const FSA_STATUS status = Send(cli, VYX_ECM_ENCLOSURE, VYX_ECM_CONFIG_PAGE, enclosure, 0, 0, request);
    if (status != FSA_STS_SUCCESS) return status;
    size_t at;
    switch (kind) {
    case kFans: at = VYX_ECM_CFG_FANS; break;
    case kSupplies: at = VYX_ECM_CFG_SUPPLIES; break;
    case kSlots: at = VYX_ECM_CFG_SLOTS; break;
    case kSensors: at = VYX_ECM_CFG_SENSORS; break;
    case kDoors: at = VYX_ECM_CFG_DOORS; break;
    case kSpeaker: at = VYX_ECM_CFG_SPEAKER; break;
    // A kind outside the enum is no error: success with count 0.
    default: return FSA_STS_SUCCESS;
    }
    const uint32_t n = Word(request.data, at);
    // A count the pages have no room for is no answer the enclosure can give.
    if (n > VYX_ECM_MAX_COMPONENTS) return FSA_STS_WRONG_RESPONSE;
    count = static_cast<int>(n);
    return FSA_STS_SUCCESS;
}

// The configuration page's counts of the components the status pages hold
// a state of, each within the pages' room.
bool ConfigCountsFit(const uint8_t* page) {
    // Only the four kinds that have per-component rows on the status pages are checked; doors and
    // speaker are not, as VcConfigRow prints them as plain numbers.
    for (size_t at : {VYX_ECM_CFG_FANS, VYX_ECM_CFG_SUPPLIES, VYX_ECM_CFG_SLOTS, VYX_ECM_CFG_SENSORS})
        if (Word(page, at) > VYX_ECM_MAX_COMPONENTS) return false;
    return true;
}

// The number of enclosures; the walk of them stops at the first that
// cannot be read, so no count makes it go on past the adapter's answers.
FSA_NODISCARD FSA_STATUS EnclosureGetEMPCount(CVornCmdCLI* cli, int& count) {
    // Zero until the adapter answers, so a caller that ignores the status walks no enclosures.
    count = 0;
    FSA_ENCLOSURE_MGT request;
    const FSA_STATUS status = Send(cli, VYX_ECM_COUNT, 0, 0, 0, 0, request);
    if (status != FSA_STS_SUCCESS) return status;
    // Clamped to the largest int so the cast never turns negative: an answer of 0x80000000 gives
    // 0x7FFFFFFF, not a negative count that would skip the walk.
    count = static_cast<int>(Word(request.data, 0) > 0x7FFFFFFF ? 0x7FFFFFFF : Word(request.data, 0));
    return FSA_STS_SUCCESS;
}

// The processor's address, from its configuration page; a processor that
// refuses its configuration shows dashes, a failed request is returned.
FSA_NODISCARD FSA_STATUS FormatEnclosureScsiId(CVornCmdCLI* cli, uint32_t enclosure, std::string& id) {
    FSA_ENCLOSURE_MGT request;
    const FSA_STATUS status = Send(cli, VYX_ECM_ENCLOSURE, VYX_ECM_CONFIG_PAGE, enclosure, 0, 0, request);
    // Only a transport failure is passed up; any other refusal still yields a row, with the
    // address shown as dashes.
    if (TransportFailure(status)) return status;
    if (status != FSA_STS_SUCCESS) {
        id = "-:--:-";
        return FSA_STS_SUCCESS;
    }
    // The three address bytes printed as C:ID:L; for bytes 0, 5 and 0 this gives "0:05:0".
    id = VcFormat("%1d:%02d:%1d", request.data[VYX_ECM_CFG_ADDRESS], request.data[VYX_ECM_CFG_ADDRESS + 1],
                  request.data[VYX_ECM_CFG_ADDRESS + 2]);
    return FSA_STS_SUCCESS;
}

// Rows of the components a printer covers: one, or all that the count
// names (none when the count could not be read).
template <class Row>
std::string Rows(const VC_ENCL_PRINT& p, Row row) {
    // component >= 0 asks for one row (the bool argument false); -1 asks for one row per counted
    // component (true), and the printers use that flag to change spacing only.
    std::string out;
    if (p.component >= 0) {
        // A single component past the pages' room prints nothing, so row never indexes beyond the
        // page's per-component arrays.
        if (p.component < static_cast<int>(VYX_ECM_MAX_COMPONENTS)) out += row(p.component, false);
        return out;
    }
    // Capped twice: by the count read from the configuration page and by the pages' room, so a
    // count of 0 from a failed read prints only the heading.
    for (int i = 0; i < p.count && i < static_cast<int>(VYX_ECM_MAX_COMPONENTS); ++i) out += row(i, true);
    return out;
}

// What a printer needs of an enclosure; the status of the first of its
// reads that failed.
FSA_NODISCARD FSA_STATUS Layout(CVornCmdCLI* cli, uint32_t enclosure, int component, int countKind, bool heading, VC_ENCL_PRINT& p) {
    // Reset so fields from an earlier enclosure never carry over; count stays 0 when it is not
    // read.
    p = VC_ENCL_PRINT();
    p.enclosure = static_cast<int>(enclosure);
    p.component = component;
    p.heading = heading;
    FSA_STATUS status = FormatEnclosureScsiId(cli, enclosure, p.id);
    // The count is read only when all components are asked for and a kind is given; countKind 0
    // (the enclosure row, the configuration list) needs none.
    if (status == FSA_STS_SUCCESS && component < 0 && countKind != 0)
        status = EnclosureGetComponentCount(cli, enclosure, countKind, p.count);
    // Set even after a failed read, though callers do not print a failed layout.
    p.busForm = BusForm(cli);
    return status;
}

using Printer = std::string (*)(const uint8_t*, const VC_ENCL_PRINT&);

// Which request reads a kind's status page, which configuration count sizes its table, and which
// printer turns the page into rows.
struct ShowKind {
    uint32_t kind, code;
    int countKind;
    Printer printer;
};

const ShowKind kShowFan = {VYX_ECM_FAN, VYX_ECM_FAN_STATUS, kFans, VcFanRows};
const ShowKind kShowPower = {VYX_ECM_POWER, VYX_ECM_POWER_STATUS, kSupplies, VcPowerRows};
const ShowKind kShowSlot = {VYX_ECM_SLOT, VYX_ECM_SLOT_STATUS, kSlots, VcSlotRows};
const ShowKind kShowTemperature = {VYX_ECM_TEMPERATURE, VYX_ECM_TEMP_STATUS, kSensors, VcTemperatureRows};

// Returns 1 when a table was shown and 0 when the adapter is not open or no enclosure exists;
// other failures return whatever FsaCheckStatus makes of the status.
FSA_NODISCARD int ShowComponents(CVornCmdCLI* cli, CParamValueArray& params, const ShowKind& show) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamEnclosure& enclosureParam = static_cast<CParamEnclosure&>(params.P(0));
    CParamComponent& componentParam = static_cast<CParamComponent&>(params.P(1));
    // An unspecified enclosure means enclosure 0 and an unspecified component means all of them,
    // but only when the other of the two was given; with neither, every enclosure is walked below.
    const uint32_t enclosure = enclosureParam.Specified() ? static_cast<uint32_t>(enclosureParam) : 0;
    const uint32_t component = componentParam.Specified() ? static_cast<uint32_t>(componentParam) : kAll;
    FSA_ENCLOSURE_MGT request;
    VC_ENCL_PRINT p;
    // Every enclosure is read whole before anything is shown: a request
    // that fails shows its error alone, with no table cut short.
    std::string out;
    // With neither parameter, each enclosure in the adapter's count is asked in turn, and only the
    // first gets a heading.
    if (!enclosureParam.Specified() && !componentParam.Specified()) {
        int count = 0;
        const FSA_STATUS counted = EnclosureGetEMPCount(cli, count);
        if (counted != FSA_STS_SUCCESS) return FsaCheckStatus(counted, cli);
        if (count < 1) {
            VcShowText(cli, "No enclosures found.\n");
            return 0;
        }
        for (int i = 0; i < count; ++i) {
            FSA_STATUS status = Send(cli, show.kind, show.code, static_cast<uint32_t>(i), kAll, 0, request);
            // An enclosure's own refusal is noted in the text and the walk goes on; a transport
            // failure falls through to the return below, so nothing gathered so far is shown.
            if (status != FSA_STS_SUCCESS && !TransportFailure(status)) {
                out += VcFormat("\n%2d Attempt to communicate with the enclosure failed!!\n\n", i);
                continue;
            }
            // Layout's reads use their own requests, so request.data still holds this enclosure's
            // status page when the printer reads it.
            if (status == FSA_STS_SUCCESS) status = Layout(cli, static_cast<uint32_t>(i), -1, show.countKind, i == 0, p);
            if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
            out += show.printer(request.data, p);
        }
        VcShowText(cli, out);
        return 1;
    }
    // One enclosure: component kAll asks for all rows, sized by the count, any other value for
    // that one row.
    FSA_STATUS status = Send(cli, show.kind, show.code, enclosure, component, 0, request);
    if (status == FSA_STS_SUCCESS)
        status = Layout(cli, enclosure, component == kAll ? -1 : static_cast<int>(component), show.countKind, true, p);
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    VcShowText(cli, show.printer(request.data, p));
    return 1;
}

// The status page of an enclosure as its five tables; the status of the
// first read that failed (out is then incomplete and not to be shown).
FSA_NODISCARD FSA_STATUS AllStatus(CVornCmdCLI* cli, const uint8_t* page, uint32_t enclosure, std::string& out) {
    using RowPrinter = std::string (*)(const uint8_t*, const VC_ENCL_PRINT&);
    // The five tables in the order shown: the enclosure's own row, then fans, supplies, slots and
    // sensors, each printed from the same status page.
    const struct {
        int countKind;
        RowPrinter printer;
    } tables[] = {{0, VcEnclosureRows}, {kFans, VcFanRows}, {kSupplies, VcPowerRows}, {kSlots, VcSlotRows},
                  {kSensors, VcTemperatureRows}};
    for (const auto& t : tables) {
        VC_ENCL_PRINT p;
        // Each table has its own heading and its own Layout, so the configuration page is read
        // again per table; a failure stops at once with out partly filled.
        const FSA_STATUS status = Layout(cli, enclosure, -1, t.countKind, true, p);
        if (status != FSA_STS_SUCCESS) return status;
        out += t.printer(page, p);
    }
    return FSA_STS_SUCCESS;
}

// One changing request: nothing printed on success.
FSA_NODISCARD int SendOne(CVornCmdCLI* cli, uint32_t kind, uint32_t code, uint32_t enclosure, uint32_t component, uint32_t argument) {
    // The reply page is not looked at; only the status counts.
    FSA_ENCLOSURE_MGT request;
    return FsaCheckStatus(Send(cli, kind, code, enclosure, component, argument, request), cli);
}

uint32_t EnclosureAt(CParamValueArray& params, unsigned i) {
    return static_cast<uint32_t>(static_cast<CParamEnclosure&>(params.P(i)));
}
uint32_t ComponentAt(CParamValueArray& params, unsigned i) {
    return static_cast<uint32_t>(static_cast<CParamComponent&>(params.P(i)));
}
// The parameter's 64-bit value cut to 32 bits for the request's argument field.
uint32_t IntegerAt(CParamValueArray& params, unsigned i) {
    return static_cast<uint32_t>(static_cast<long long>(static_cast<CParamInt&>(params.P(i))));
}

}  // namespace

// ---- printers ---------------------------------------------------------------------------------------

std::string VcSlotStatusWords(uint32_t s) {
    // Bit 0 picks OK or ERROR, bits 1 to 9 add one word each, bit 24 clear adds EMPTY and bit 26
    // picks ACTIVATE or NOTACTIVATE. For 0x1000001: OK, bit 24 set so no EMPTY, bit 26 clear,
    // giving "OK NOTACTIVATE ".
    std::string out = (s & 0x1) ? "OK " : "ERROR ";
    if (s & 0x2) out += "FAULTY ";
    if (s & 0x4) out += "REBUILD ";
    if (s & 0x8) out += "FAILED ";
    if (s & 0x10) out += "CRITICAL ";
    if (s & 0x20) out += "SCRUB ";
    if (s & 0x40) out += "WARNING ";
    if (s & 0x80) out += "UNCONFIG ";
    if (s & 0x100) out += "HOTSPARE ";
    if (s & 0x200) out += "REBUILDSTOP ";
    if (!(s & (1u << 24))) out += "EMPTY ";
    if (s & (1u << 25)) out += "I/R READY ";
    out += (s & (1u << 26)) ? "ACTIVATE " : "NOTACTIVATE ";
    return out;
}

std::string VcEnclosureRows(const uint8_t* page, const VC_ENCL_PRINT& p) {
    std::string out;
    if (p.heading)
        out += Heading("ID (C:ID:L) UpTime D:H:M   PowerCycle Interval Door     Alarm \n",
                       "----------- -------------- ---------- -------- -------- ----- \n", p.busForm);
    // Uptime is split into days, hours and minutes to match the D:H:M column: 3000 gives 3000 /
    // 1440 = 2 days, 120 / 60 = 2 hours, 0 minutes, printed as "2:02:00".
    const uint32_t uptime = Word(page, VYX_ECM_ST_UPTIME);
    out += VcFormat("%2d  %s  %8u:%02u:%02u ", p.enclosure, p.id.c_str(), uptime / 1440, uptime % 1440 / 60,
                  uptime % 60);
    out += VcFormat("%8u    %5u   ", static_cast<unsigned>(Word(page, VYX_ECM_ST_POWER_CYCLES)),
                  static_cast<unsigned>(Word(page, VYX_ECM_ST_INTERVAL)));
    // Door values other than 0, 1 and 2 add nothing, leaving the column empty for that row.
    switch (page[VYX_ECM_ST_DOOR]) {
    case 0: out += "UNKNOWN  "; break;
    case 1: out += "LOCKED   "; break;
    case 2: out += "UNLOCKED "; break;
    default: break;
    }
    out += Word(page, VYX_ECM_ST_ALARM) != 0 ? "ON     " : "OFF    ";
    out += "\n";
    return out;
}

std::string VcFanRows(const uint8_t* page, const VC_ENCL_PRINT& p) {
    std::string out;
    if (p.heading) out += Heading("ID (C:ID:L) Fan Status       \n", "----------- --- -------------\n", p.busForm);
    out += Rows(p, [&](int i, bool) {
        std::string row = VcFormat("%2d  %s  %2d   ", p.enclosure, p.id.c_str(), i);
        // One status byte per fan, indexed by component; values without a case leave the status
        // column empty.
        switch (page[VYX_ECM_ST_FANS + i]) {
        case 0: row += "UNKNOWN      "; break;
        case 1: row += "OK           "; break;
        case 2: row += "BAD          "; break;
        case 4: row += "NOT INSTALLED"; break;
        default: break;
        }
        return row + "\n";
    });
    return out;
}

std::string VcPowerRows(const uint8_t* page, const VC_ENCL_PRINT& p) {
    std::string out;
    if (p.heading)
        out += Heading("ID (C:ID:L) Power State        Status \n", "----------- ----- ------------ -------\n", p.busForm);
    out += Rows(p, [&](int i, bool) {
        std::string row = VcFormat("%2d  %s  %2d     ", p.enclosure, p.id.c_str(), i);
        // One byte per supply holding a single state that names both the power column and the
        // status column.
        switch (page[VYX_ECM_ST_SUPPLIES + i]) {
        case 0: row += "UNKNOWN       UNKNOWN"; break;
        case 1: row += "ON            OK     "; break;
        case 2: row += "OFF           OK     "; break;
        case 4: row += "ON            BAD    "; break;
        case 8: row += "OFF           BAD    "; break;
        case 16: row += "INSTALLED     UNKNOWN"; break;
        case 32: row += "NOT INSTALLED -------"; break;
        default: break;
        }
        return row + "\n";
    });
    return out;
}

std::string VcSlotRows(const uint8_t* page, const VC_ENCL_PRINT& p) {
    std::string out;
    if (p.heading)
        out += Heading("ID (C:ID:L) Slot scsiId Insert  Status                                    \n",
                       "----------- ---- ------ ------- ------------------------------------------\n", p.busForm);
    out += Rows(p, [&](int i, bool all) {
        std::string row = VcFormat(all ? "%2d  %s  %2d  " : "%2d  %s  %2d   ", p.enclosure, p.id.c_str(), i);
        // Each slot's record on the page is 8 bytes wide; its first three bytes are the drive's
        // C:ID:L address.
        const uint8_t* address = page + VYX_ECM_ST_SLOT_ADDR + 8 * i;
        row += VcFormat(" %1d:%02d:%1d  ", address[0], address[1], address[2]);
        // Insert counts are 2 bytes per slot and status words 4 bytes per slot, each array
        // starting at its own offset.
        row += VcFormat("%4d   ", static_cast<int>(UShort(page, VYX_ECM_ST_INSERTS + 2 * i)));
        row += VcSlotStatusWords(Word(page, VYX_ECM_ST_SLOT_STATUS + 4 * i));
        return row + "\n";
    });
    return out;
}

std::string VcTemperatureRows(const uint8_t* page, const VC_ENCL_PRINT& p) {
    std::string out;
    if (p.heading)
        out += Heading("ID (C:ID:L) Sensor Temperature Threshold Status   \n",
                       "----------- ------ ----------- --------- -------- \n", p.busForm);
    // The threshold and the alert flag are one per enclosure, so every sensor row repeats them.
    const int threshold = static_cast<int>(Word(page, VYX_ECM_ST_THRESHOLD));
    const bool alert = Word(page, VYX_ECM_ST_TEMP_ALERT) != 0;
    out += Rows(p, [&](int i, bool all) {
        const int t = Short(page, VYX_ECM_ST_TEMPS + 2 * i);
        // The all-rows form adds an F after the temperature and the single-row form does not; the
        // columns differ by spacing.
        std::string row = all ? VcFormat("%2d  %s  %2d      %3d F         %3d    ", p.enclosure, p.id.c_str(), i, t, threshold)
                              : VcFormat("%2d  %s  %2d       %3d          %3d   ", p.enclosure, p.id.c_str(), i, t, threshold);
        row += alert ? "ABNORMAL" : "NORMAL  ";
        return row + "\n";
    });
    return out;
}

std::string VcConfigRow(const uint8_t* page, const VC_ENCL_PRINT& p, bool full) {
    std::string out;
    if (p.heading) {
        // The /full form adds the enclosure id, vendor, product and firmware columns to both the
        // heading and the rule.
        std::string heading = full ? "ID (C:ID:L) Fan Power Slot Sensor Door Speaker  Standard Diagnostic EnclosureId      "
                                     "VendorId ProductId        Firmware\n"
                                   : "ID (C:ID:L) Fan Power Slot Sensor Door Speaker  Standard Diagnostic \n";
        // Done by hand here, as this heading has two rule forms and does not go through Heading.
        if (p.busForm) heading.replace(4, 1, "B");
        out += "\n                       \nEnclosure\n" + heading;
        out += full ? "----------- --- ----- ---- ------ ---- -------- -------- ---------- ---------------- -------- "
                      "---------------- --------\n"
                    : "----------- --- ----- ---- ------ ---- -------- -------- ---------- \n";
    }
    out += VcFormat("%2d  %s  %2d   %2d   %2d    %2d    %2d  ", p.enclosure, p.id.c_str(),
                  static_cast<int>(Word(page, VYX_ECM_CFG_FANS)), static_cast<int>(Word(page, VYX_ECM_CFG_SUPPLIES)),
                  static_cast<int>(Word(page, VYX_ECM_CFG_SLOTS)), static_cast<int>(Word(page, VYX_ECM_CFG_SENSORS)),
                  static_cast<int>(Word(page, VYX_ECM_CFG_DOORS)));
    out += Word(page, VYX_ECM_CFG_SPEAKER) != 0 ? "   Yes  " : "   No   ";
    // Only a standard word of 16 is named SAF-TE; every other value shows UNKNOWN.
    out += Word(page, VYX_ECM_CFG_STANDARD) == 16 ? "  SAF-TE  " : "  UNKNOWN ";
    switch (page[VYX_ECM_CFG_DIAGNOSTIC]) {
    case 0: out += " UNKNOWN    "; break;
    case 1: out += " PASSED     "; break;
    case 2: out += " FAILED     "; break;
    default: break;
    }
    if (full) {
        // The id is printed as one hex number: the high word right-aligned in 8 columns, then the
        // low word zero-padded to 8, so high 1 and low 0xab give "       1000000ab".
        out += VcFormat("%8x", Word(page, VYX_ECM_CFG_ID_HIGH));
        out += VcFormat("%08x ", Word(page, VYX_ECM_CFG_ID_LOW));
        // Reads a fixed-width text field that need not end in a NUL, cuts it at the first NUL if
        // there is one, and passes it through VcAdapterTextForDisplay before it is printed.
        auto text = [&](size_t at, size_t width) {
            std::string s(reinterpret_cast<const char*>(page + at), width);
            const size_t nul = s.find('\0');
            if (nul != std::string::npos) s.resize(nul);
            return VcAdapterTextForDisplay(s) + " ";
        };
        out += text(VYX_ECM_CFG_VENDOR, 8);
        out += text(VYX_ECM_CFG_PRODUCT, 16);
        out += text(VYX_ECM_CFG_FIRMWARE, 4);
    }
    out += "\n";
    return out;
}

// ---- handlers -------------------------------------------------------------------------------------

int DoEnclosureShowFan(CVornCmdCLI* cli, CParamValueArray& params) { return ShowComponents(cli, params, kShowFan); }
int DoEnclosureShowPower(CVornCmdCLI* cli, CParamValueArray& params) { return ShowComponents(cli, params, kShowPower); }
int DoEnclosureShowSlot(CVornCmdCLI* cli, CParamValueArray& params) { return ShowComponents(cli, params, kShowSlot); }
int DoEnclosureShowTemperature(CVornCmdCLI* cli, CParamValueArray& params) {
    return ShowComponents(cli, params, kShowTemperature);
}

// Returns 1 when the tables were shown, 0 when the adapter is not open or no enclosure exists.
int DoEnclosureShowStatus(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamEnclosure& given = static_cast<CParamEnclosure&>(params.P(0));
    FSA_ENCLOSURE_MGT request;
    std::string out;
    // A given enclosure is read alone; any failure, of its status page or of the tables' reads,
    // shows only the error.
    if (given.Specified()) {
        const uint32_t enclosure = static_cast<uint32_t>(given);
        FSA_STATUS status = Send(cli, VYX_ECM_ENCLOSURE, VYX_ECM_STATUS_PAGE, enclosure, kAll, 0, request);
        if (status == FSA_STS_SUCCESS) status = AllStatus(cli, request.data, enclosure, out);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        VcShowText(cli, out);
        return 1;
    }
    int count = 0;
    const FSA_STATUS counted = EnclosureGetEMPCount(cli, count);
    if (counted != FSA_STS_SUCCESS) return FsaCheckStatus(counted, cli);
    if (count < 1) {
        VcShowText(cli, "No enclosures found.\n");
        return 0;
    }
    // Every enclosure is read whole before anything is shown: a request
    // that fails shows its error alone, with no table cut short.
    for (int i = 0; i < count; ++i) {
        FSA_STATUS status = Send(cli, VYX_ECM_ENCLOSURE, VYX_ECM_STATUS_PAGE, static_cast<uint32_t>(i), kAll, 0, request);
        // An enclosure that refuses its status page gets a line in the text and is skipped; a
        // transport failure ends the walk below with nothing shown.
        if (status != FSA_STS_SUCCESS && !TransportFailure(status)) {
            out += VcFormat("\n!!Attempt to communicate with enclosure number %d failed!!\n\n", i);
            continue;
        }
        if (status == FSA_STS_SUCCESS) status = AllStatus(cli, request.data, static_cast<uint32_t>(i), out);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    }
    VcShowText(cli, out);
    return 1;
}

int DoEnclosureList(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /all walks every enclosure even when one is given; /full widens every row.
    const bool all = VcSwitch(params, "/all").On();
    const bool full = VcSwitch(params, "/full").On();
    CParamEnclosure& given = static_cast<CParamEnclosure&>(params.P(0));
    const uint32_t enclosure = given.Specified() ? static_cast<uint32_t>(given) : 0;
    FSA_ENCLOSURE_MGT request;
    // One enclosure: a refused configuration page prints "not found" and then returns the status
    // through FsaCheckStatus.
    if (given.Specified() && !all) {
        FSA_STATUS status = Send(cli, VYX_ECM_ENCLOSURE, VYX_ECM_CONFIG_PAGE, enclosure, 0, 0, request);
        VC_ENCL_PRINT p;
        if (status != FSA_STS_SUCCESS) {
            VcShowText(cli, VcFormat("enclosure %d not found.\n", static_cast<int>(enclosure)));
            return FsaCheckStatus(status, cli);
        }
        // Counts the pages have no room for end the command before any row is printed.
        if (!ConfigCountsFit(request.data)) return FsaCheckStatus(FSA_STS_WRONG_RESPONSE, cli);
        status = Layout(cli, enclosure, -1, 0, true, p);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        VcShowText(cli, VcConfigRow(request.data, p, full));
        return 1;
    }
    int count = 0;
    const FSA_STATUS counted = EnclosureGetEMPCount(cli, count);
    if (counted != FSA_STS_SUCCESS) return FsaCheckStatus(counted, cli);
    if (count < 1) {
        VcShowText(cli, "No enclosures found.\n");
        return 0;
    }
    // Every enclosure is read whole before anything is shown: a request
    // that fails shows its error alone, with no table cut short.
    std::string out;
    for (int i = 0; i < count; ++i) {
        VC_ENCL_PRINT p;
        FSA_STATUS status = Send(cli, VYX_ECM_ENCLOSURE, VYX_ECM_CONFIG_PAGE, static_cast<uint32_t>(i), 0, 0, request);
        // Unlike the other walks, a refusal here stops the walk; a transport failure falls through
        // and returns without the rows gathered so far.
        if (status != FSA_STS_SUCCESS && !TransportFailure(status)) {
            // The enclosures read before stay, as the walk shows them.
            VcShowText(cli, out + VcFormat("Enclosure %d not found.\n", i));
            return FsaCheckStatus(status, cli);
        }
        // A page with counts past the pages' room is treated as a wrong response and ends the walk
        // with nothing shown.
        if (status == FSA_STS_SUCCESS && !ConfigCountsFit(request.data)) status = FSA_STS_WRONG_RESPONSE;
        if (status == FSA_STS_SUCCESS) status = Layout(cli, static_cast<uint32_t>(i), -1, 0, i == 0, p);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        out += VcConfigRow(request.data, p, full);
    }
    VcShowText(cli, out);
    return 1;
}

// The switches of the set commands are read by their value: "/off=false"
// does not turn anything off.
int DoEnclosureSetAlarm(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /on picks the alarm-on request; without it the alarm is turned off.
    return SendOne(cli, VYX_ECM_ENCLOSURE, VcSwitch(params, "/on").On() ? VYX_ECM_ALARM_ON : VYX_ECM_ALARM_OFF,
                   EnclosureAt(params, 0), 0, 0);
}

int DoEnclosureSetDoor(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /lock picks locking; without it the door is unlocked.
    return SendOne(cli, VYX_ECM_ENCLOSURE, VcSwitch(params, "/lock").On() ? VYX_ECM_DOOR_LOCK : VYX_ECM_DOOR_UNLOCK,
                   EnclosureAt(params, 0), ComponentAt(params, 1), 0);
}

int DoEnclosureSetFan(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // Without /off or a speed of 1 to 3 the other-speed request is sent; /off wins over any speed.
    // A speed of 2 sends VYX_ECM_FAN_OFF + 2, so the speed codes follow the off code in order.
    uint32_t code = VYX_ECM_FAN_SPEED_OTHER;
    CParamInt& speed = static_cast<CParamInt&>(params.P(2));
    if (VcSwitch(params, "/off").On()) {
        code = VYX_ECM_FAN_OFF;
    } else if (speed.Specified()) {
        const long long s = speed;
        if (s >= 1 && s <= 3) code = VYX_ECM_FAN_OFF + static_cast<uint32_t>(s);
    }
    return SendOne(cli, VYX_ECM_FAN, code, EnclosureAt(params, 0), ComponentAt(params, 1), 0);
}

int DoEnclosureSetPower(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /off picks power off; without it the supply is turned on.
    return SendOne(cli, VYX_ECM_POWER, VcSwitch(params, "/off").On() ? VYX_ECM_POWER_OFF : VYX_ECM_POWER_ON,
                   EnclosureAt(params, 0), ComponentAt(params, 1), 0);
}

int DoEnclosureSetInterval(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // Sent to enclosure 0 and component 0 whatever enclosures exist; the interval travels in the
    // argument field.
    return SendOne(cli, VYX_ECM_ENCLOSURE, VYX_ECM_SET_INTERVAL, 0, 0, IntegerAt(params, 0));
}

int DoEnclosureSetTemperature(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The threshold is the third parameter's value, sent as the request's argument for the whole
    // enclosure.
    return SendOne(cli, VYX_ECM_TEMPERATURE, VYX_ECM_SET_THRESHOLD, EnclosureAt(params, 0), 0, IntegerAt(params, 1));
}

int DoEnclosureActivateSlot(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    return SendOne(cli, VYX_ECM_SLOT, VYX_ECM_SLOT_ACTIVATE, EnclosureAt(params, 0), ComponentAt(params, 1), 0);
}

int DoEnclosurePrepareSlot(CVornCmdCLI* cli, CParamValueArray& params) {
    const uint32_t enclosure = EnclosureAt(params, 0), slot = ComponentAt(params, 1);
    if (!CheckAdapterOpen(cli)) return 0;
    return SendOne(cli, VYX_ECM_SLOT, VYX_ECM_SLOT_PREPARE, enclosure, slot, 0);
}

int DoEnclosureIdentifySlot(CVornCmdCLI* cli, CParamValueArray& params) {
    const bool stop = VcSwitch(params, "/stop").On();
    if (!CheckAdapterOpen(cli)) return 0;
    // /stop picks the request that ends identifying; without it identifying starts.
    return SendOne(cli, VYX_ECM_SLOT, stop ? VYX_ECM_SLOT_IDENTIFY_STOP : VYX_ECM_SLOT_IDENTIFY, EnclosureAt(params, 0),
                   ComponentAt(params, 1), 0);
}

int DoEnclosureSetScsiid(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // The new id, the slot and the enclosure are read before any request, as each check below
    // needs them.
    const uint32_t enclosure = EnclosureAt(params, 0), slot = ComponentAt(params, 1), id = IntegerAt(params, 2);
    int count = 0;
    // The slot count bounds the loop below; a failed read ends the command before anything is
    // changed.
    const FSA_STATUS counted = EnclosureGetComponentCount(cli, enclosure, kSlots, count);
    if (counted != FSA_STS_SUCCESS) return FsaCheckStatus(counted, cli);
    FSA_ENCLOSURE_MGT request;
    const FSA_STATUS status = Send(cli, VYX_ECM_SLOT, VYX_ECM_SLOT_STATUS, enclosure, kAll, 0, request);
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    // Checks each counted slot: an id equal to a slot address's middle byte (the ID of C:ID:L) or
    // equal to kReservedId is refused as in use.
    for (int i = 0; i < count; ++i)
        if (id == request.data[VYX_ECM_ST_SLOT_ADDR + 8 * i + 1] || id == kReservedId)
            return FsaCheckStatus(FSA_STS_SCSI_ID_IN_USE, cli);
    FSA_STATUS paused = 0;
    // The adapter's pause state is asked for, and the set is sent only when its answer equals
    // kPausedAnswer; any other answer returns kStsNotPaused.
    const FSA_STATUS asked = FsaPauseResumeIoStatus(VcOpenHandle(cli), &paused);
    if (asked != FSA_STS_SUCCESS) return FsaCheckStatus(asked, cli);
    if (paused != kPausedAnswer) return FsaCheckStatus(kStsNotPaused, cli);
    return SendOne(cli, VYX_ECM_SLOT, VYX_ECM_SLOT_SET_ID, enclosure, slot, id);
}
