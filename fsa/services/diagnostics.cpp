// Engineers' views of the adapter: the text dumps of the partition and
// container tables, of the cache battery and of the adapter's history log,
// handed line by line to the caller's output function; the configuration
// dump; reloading the configuration; the adapter's performance profile; the
// interrupt moderation values.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa/services/diagnostics_text.h"
#include "fsa/services/scsi_port.h"
#include "fsa/unix/config_dump.h"
#include "fsa/unix/trace.h"
#include "fsa_cache_nvram.h"
#include "fsa_open.h"
#include "vyx_wire.h"

namespace {

// Statuses this file returns or tests for itself, next to the FSA_STS_ names it takes from its
// headers.
enum : FSA_STATUS {
    kStsGeneralFailure = 6,
    kStsNullArgument = 7,
    kStsBadOperation = 92,
    kStsNoLogEntry = 168,
    kStsBadProfileOp = 456,
};

// Every dump line is formatted into a buffer of this size: a longer line is cut to 539 characters.
constexpr unsigned kLineBuffer = 540;
// The history dump asks for entries 0 to 99 of a log, and stops early at the first index the
// adapter answers with kStsNoLogEntry.
constexpr unsigned kHistoryEntries = 100;
// Each history entry is read as 61 bytes of text, with one more byte kept for a terminator.
constexpr unsigned kLogEntryBytes = 61;
// Container numbers from this value up are never shown, and the shown_ table has one flag per
// number below it.
constexpr unsigned kShownContainers = 96;
// These two values select DumpBattery's single-request path; the dump compares them and gives them
// no other meaning.
constexpr uint32_t kFeatureBatteryAll = 0x200;
constexpr uint32_t kAdapterTypeBatteryAll = 18;
// A profile buffer larger than this is not a buffer the adapter can hold:
// the record is refused rather than read.
constexpr uint64_t kMaxProfileBytes = 64ull << 20;

// Wraps the caller's output function with printf-style formatting, so that each dump step can
// write one formatted line per call.
class DumpOutput {
public:
    DumpOutput(FSA_DIAG_OUTPUT output, void* user) : output_(output), user_(user) {}
    void operator()(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // With no output function nothing is formatted at all, so a dump still sends its requests
        // but prints nothing.
        if (output_ == nullptr) return;
        char line[kLineBuffer];
        va_list args;
        va_start(args, format);
        // vsnprintf always terminates the line, and cuts it to fit the buffer.
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        output_(line, user_);
    }

private:
    FSA_DIAG_OUTPUT output_;
    void* user_;
};

const char* TypeWord(uint32_t kind, bool containerTable) {
    switch (kind) {
    case 0: return "NONE";
    case 1: return "VOLUME";
    case 2: return "MIRROR";
    case 3: return "STRIPE";
    case 4: return "RAID5";
    case 5: return "SSRW";
    case 6: return "SSRO";
    case 8: return containerTable ? "PASSTHRU" : "???";
    default: return "???";
    }
}

// The chunk column is filled only for kinds 3 and 4; every other kind gets four spaces so that the
// later columns stay aligned.
std::string ChunkText(uint32_t kind, uint32_t chunkSectors) {
    if (kind != 3 && kind != 4) return "    ";
    char out[16];
    // The chunk size arrives in 512-byte sectors, and two sectors make 1 KB: 128 sectors print as
    // "64KB".
    std::snprintf(out, sizeof out, "%2dKB", static_cast<int>(chunkSectors / 2));
    return out;
}

// The serial number as four 16-bit groups.
void SerialGroups(uint32_t w0, uint32_t w1, unsigned g[4]) {
    // For example, w0 = 0x12345678 gives the groups 1234 and 5678, which the dumps print as %04X.
    g[0] = w0 >> 16;
    g[1] = w0 & 0xFFFF;
    g[2] = w1 >> 16;
    g[3] = w1 & 0xFFFF;
}

// --- partitions -----------------------------------------------------------

void DumpPartitions(FSAAPI_CONTEXT* ctx, DumpOutput& out) {
    // The scope keeps the partition cache for the whole loop, and the elements pointer taken from
    // it is only used while the scope lives.
    CtCacheScope cache(ctx);
    const uint32_t count = cache.Count();
    const FSA_PARTITION_CACHE_ELEMENT* elements = cache.Elements();
    out("Partitions:%d\n", static_cast<int>(count));
    out("     Start   Sector Drv       Pri Sec Cnt Cfg Dsk     Cn Cn\n");
    out("Par  Sector   Count Num Flags Cnt Cnt Ent Drv Par Age Ty Of R/W Orp Dirty Loc Date     Time     Serial "
        "Number       BN   A\n");
    out("---  ------  ------ --- ----- --- --- --- --- --- --- -- -- --- --- ----- --- -------- -------- "
        "------------------- ---- -\n");
    for (uint32_t i = 0; i < count; ++i) {
        const FSA_PARTITION_CACHE_ELEMENT& e = elements[i];
        using namespace vyxct::par;
        // Sector numbers are unsigned 32-bit words: a partition or free
        // space of 1 TiB and more is printed whole, not as a negative number.
        const unsigned start = PceStart(e);
        const unsigned sectors = PceCount(e);
        // Only the low byte of the drive handle is printed, and it appears in both the Drv and the
        // Cfg Drv columns.
        const int drive = static_cast<int>(PceDrive(e) & 0xFF);
        // A free-space element gets a short line with its start, size and drive, and none of the
        // configuration columns.
        if (PceIsFree(e)) {
            out("NA %8u %7u %2d (Free Space)\n", start, sectors, drive);
            continue;
        }
        const uint32_t flags = PceWord(e, Flags);
        const uint32_t kind = PceWord(e, FirstType);
        std::string line;
        char piece[kLineBuffer];
        // The line is built from three pieces because the condition column and the flag byte
        // between them change with the kind.
        std::snprintf(piece, sizeof piece, "%2d %8u %7u %2d  %3s:%s  %2d %2d %3d %3d %3d %4d  %s %2d %2s",
                      static_cast<int>(i), start, sectors, drive, (flags & FLAG_CONFIGURED) ? "CFG" : "UNC",
                      PceWord(e, MemberMask) != 0 ? "D" : "-", static_cast<int>(PceHalf(e, PartCount)),
                      static_cast<int>(PceHalf(e, SecondCount)), static_cast<int>(PceHalf(e, FirstNumber)),
                      drive, static_cast<int>(PceHalf(e, Position)), static_cast<int>(PceWord(e, ConfigAge)),
                      kind <= 9 ? std::to_string(kind).c_str() : "?", static_cast<int>(PceHalf(e, SecondPosition)),
                      PceWord(e, ReadOnly) != 0 ? "RO" : "RW");
        line = piece;
        // The condition byte is shown only for kinds 2 and 4; other kinds get six spaces to keep
        // the columns in place.
        if (kind == 2 || kind == 4) {
            std::snprintf(piece, sizeof piece, "  %02x  ", static_cast<unsigned>(PceWord(e, Condition) & 0xFF));
            line += piece;
        } else {
            line += "      ";
        }
        std::snprintf(piece, sizeof piece, "0x%02x ", static_cast<unsigned>(flags & 0xFF));
        line += piece;
        const uint32_t date = PceWord(e, CreationDate);
        unsigned g[4];
        SerialGroups(PceWord(e, CreatorSerial0), PceWord(e, CreatorSerial1), g);
        // The date word is split by the shifts below: bits 0-3, bits 4-8, bits 10-15, bits 16-21
        // and bits 22-27. The year comes from its own byte, taken modulo 100. The BN and A columns
        // are always printed as 0.
        std::snprintf(piece, sizeof piece, "%s %2d/%2d/%02d %2d:%2d:%2d %04X-%04X-%04X-%04X %04d %1d\n",
                      TypeWord(kind, false), static_cast<int>(date & 0xF), static_cast<int>((date >> 4) & 0x1F),
                      static_cast<int>(PceByte(e, CreationYear) % 100), static_cast<int>((date >> 10) & 0x3F),
                      static_cast<int>((date >> 16) & 0x3F), static_cast<int>((date >> 22) & 0x3F), g[0], g[1], g[2],
                      g[3], 0, 0);
        line += piece;
        out("%s", line.c_str());
    }
    out("\n\n");
}

// --- containers -----------------------------------------------------------

class ContainerDump {
public:
    // Holds a reference to the caller's DumpOutput, so the object must not outlive it.
    ContainerDump(FSAAPI_CONTEXT* ctx, void* handle, DumpOutput& out) : ctx_(ctx), handle_(handle), out_(out) {}

    // One container with its members; false when nothing was printed.
    FSA_NODISCARD bool Show(uint32_t number, bool header, bool top) {
        // The header is printed before any check, so it appears even when the first container then
        // prints nothing.
        if (header) {
            out_("               TOTAL        FSA         CHUNK  SCSI       PARTI                                    "
                 "          SLICE         USER\n");
            out_("CONTR TYPE     SIZE   PROT  LOCK SIZE   SIZE  B:T:L SLICE TION  DATE     TIME     SERIAL NUMBER    "
                 "   BN   A OFFSET     R5 FLAG\n");
            out_("----- ------ ------- ----- ---- ------ ------ ----- ----- ---- -------- -------- -------------------"
                 " ---- - ---------- -- ----\n");
            // Clearing shown_ here starts a new dump; in every call without a header, the flags
            // from earlier calls are kept.
            std::memset(shown_, 0, sizeof shown_);
        }
        // A container that is out of range, or was printed already (as a member of another, for
        // example), is skipped.
        if (number >= kShownContainers || shown_[number]) return false;
        uint8_t description[vyxct::CTTYPE_SIZE];
        uint32_t kind = 0;
        if (!CT_GetContainer(ctx_, number, description, &kind)) return false;
        std::vector<uint8_t> area(4096, 0);
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(area.data());
        tag_FSA_CONTAINER id;
        CT_GetStandardID(ctx_, &id, number);
        // The reply goes into a zeroed 4096-byte area, and the call is given 4084 of it as the
        // room.
        if (FsaGetContainerInfo(handle_, 0, &id, info, 4084) != FSA_STS_SUCCESS) return false;
        const bool snapshot = kind == 5 || kind == 6;
        // A container with no members is left unmarked and prints nothing, unless it is a snapshot
        // (kind 5 or 6).
        if (info->MemberCount == 0 && !snapshot) return false;
        // The container is marked before its members are walked, so a member that refers back to
        // it stops at the shown_ check.
        shown_[number] = true;
        const std::string size = SizeString(static_cast<uint64_t>(info->Size / 512));
        const char* prot = (kind == 2 || kind == 4) ? "YES" : "NO ";
        const std::string chunk = ChunkText(kind, info->ChunkSize / 512);
        // A snapshot gets one line with its partner and linked container ids in place of member
        // rows.
        if (snapshot) {
            out_("%-2d    %6s %7s       %-3s  %s      ", static_cast<int>(number), TypeWord(kind, true), size.c_str(),
                 prot, chunk.c_str());
            out_(" SNAPSHOT(rw:%d ro:%d original:%d)\n", static_cast<int>(number),
                 static_cast<int>(info->SnapshotPartner.id), static_cast<int>(info->LinkedContainer.id));
            return true;
        }
        // A container whose members are other containers (and that is not kind 8) prints its own
        // line, then each member through a recursive Show that prints no header and is not marked
        // as top level.
        if (!info->HasDeviceMembers && kind != 8) {
            out_("%-2d    %6s %7s         %-3s %s\n", static_cast<int>(number), TypeWord(kind, true), size.c_str(), prot,
                 chunk.c_str());
            const uint32_t members = std::min<uint32_t>(info->MemberCount, 128);
            // A member shown already or not readable leaves no line, as a
            // container of the top level does: the dump shows what it can.
            for (uint32_t m = 0; m < members; ++m) (void)Show(info->Members[m].container.id, false, false);
            return true;
        }
        // A container that is not top level is indented by three spaces, and the padding after its
        // number shrinks so that the columns still line up.
        out_("%s%-2d%s %-7s%7s  %3s    %s %s", top ? "" : "   ", static_cast<int>(number), top ? "   " : "",
             TypeWord(kind, true), size.c_str(), info->IsReadOnly ? "RO" : "RW", prot, chunk.c_str());
        const uint32_t members = std::min<uint32_t>(info->MemberCount, 128);
        // A RAID-5 whose parity is still being built (its partitions carry
        // the not-initialised flag, which Raid5Flag reports clear).
        const bool initialising = kind == 4 && info->Raid5Flag == 0;
        unsigned g[4];
        SerialGroups(info->CreatorSerial[0], info->CreatorSerial[1], g);
        for (uint32_t m = 0; m < members; ++m) {
            const FSA_STORAGE_DEVICE_SPACE& s = info->Members[m].space;
            const std::string psize = SizeString(s.size / 512);
            // The first member row continues the container's line; each later row starts with 39
            // spaces to line up under it. The partition index and slice columns both show the
            // member index m.
            out_("%s%6s %d:%x:%d %3d   %3d   %2d/%2d/%02d %2d:%2d:%2d %04X-%04X-%04X-%04X %04d %1d 0x%08x %2s %04X\n",
                 m == 0 ? "  " : "                                       ", psize.c_str(), s.device.scsi.bus,
                 s.device.scsi.target, s.device.scsi.lun, static_cast<int>(m), static_cast<int>(m),
                 info->CreationMonth, info->CreationDay, info->CreationYear % 100, info->CreationHour,
                 info->CreationMinute, info->CreationSecond, g[0], g[1], g[2], g[3], 0, 0,
                 static_cast<unsigned>(s.start / 512), initialising ? "I" : "", 0u);
        }
        // A container with device members but no member rows still needs its line ended.
        if (members == 0) out_("\n");
        return true;
    }

private:
    FSAAPI_CONTEXT* ctx_;
    void* handle_;
    DumpOutput& out_;
    static bool shown_[kShownContainers];
};
// One table is shared by every ContainerDump object and every call, and only a Show with a header
// clears it.
bool ContainerDump::shown_[kShownContainers];

void DumpContainers(FSAAPI_CONTEXT* ctx, void* handle, DumpOutput& out) {
    const uint32_t count = CT_GetContainerCount(ctx, nullptr, nullptr);
    ContainerDump dump(ctx, handle, out);
    bool header = true;
    // Container numbers are walked in order up to the count reported or 96, whichever is lower.
    // Only the first call prints the header, and a blank line follows each container that printed
    // something.
    for (uint32_t i = 0; i < count && i < kShownContainers; ++i) {
        if (dump.Show(i, header, true)) out("\n");
        header = false;
    }
    out("\n\n");
}

// --- history --------------------------------------------------------------

void DumpHistory(FSAAPI_CONTEXT* ctx, DumpOutput& out, uint32_t kind) {
    out(kind == 1 ? "\n\n *** HISTORY BUFFER FROM LAST RUN ***\n\n"
                  : "\n\n *** HISTORY BUFFER FROM CURRENT CONTROLLER RUN ***\n\n");
    bool lineStart = true;
    // An entry need not end a line: its text may run on into the next entry.
    for (uint32_t i = 0; i < kHistoryEntries; ++i) {
        uint8_t entry[kLogEntryBytes + 1] = {};
        try {
            CT_GetNvLogEntry(ctx, i, kind, entry);
        } catch (const FSA_THROWN_STATUS& thrown) {
            // The break ends the dump early when the log holds fewer entries; any other thrown
            // status is rethrown to the caller.
            if (thrown.status == kStsNoLogEntry) break;  // the log holds fewer entries
            throw;
        }
        // The terminator is written even when the 61 bytes have no NUL, so strlen stays within the
        // entry.
        entry[kLogEntryBytes] = 0;
        const char* text = reinterpret_cast<const char*>(entry);
        // The "[NN]: " prefix is printed only at the start of a line. If entry 3 ends without
        // '\n', entry 4 runs on without a prefix.
        if (lineStart) out("[%02d]: %s", static_cast<int>(i), text);
        else out("%s", text);
        const size_t n = std::strlen(text);
        lineStart = n > 0 && text[n - 1] == '\n';
    }
    out("\n");
}

// --- battery --------------------------------------------------------------

// One value through its own request: the number of bytes asked for, or
// false when the request did not answer 1.
FSA_NODISCARD bool BatteryValue(FSAAPI_CONTEXT* ctx, uint32_t operation, unsigned bytes, uint32_t* value) {
    // Up to four reply bytes are read; bytes must not be more than 4.
    uint8_t payload[4] = {};
    if (SCSI_sendfib(ctx, 0, operation, payload, bytes, 0) != FSA_STS_SUCCESS) return false;
    *value = 0;
    // The reply is read little-endian. With bytes = 2 and payload {0x34, 0x12}, the value is
    // 0x1234.
    for (unsigned i = 0; i < bytes; ++i) *value |= static_cast<uint32_t>(payload[i]) << (8 * i);
    return true;
}

void DumpBattery(FSAAPI_CONTEXT* ctx, DumpOutput& out) {
    out("\n\nBattery Information");
    out("\n-------------------");
    const FSA_GENERAL_INFO& g = ctx->generalInfo;
    char text[64];
    // When the adapter type and feature flag both match, a single 24-byte request answers every
    // field. Otherwise each field is asked for through its own request.
    if (g.AdapterType == kAdapterTypeBatteryAll && (g.FeatureFlags & kFeatureBatteryAll)) {
        uint8_t reply[24] = {};
        const bool ok = SCSI_sendfib(ctx, 0, VYX_SCSI_OP_BATTERY_ALL, reply, sizeof reply, 0) == FSA_STS_SUCCESS;
        auto field = [&](unsigned offset, const char* unit) -> std::string {
            // If the single request failed, every field reads "Unknown", and the lines are still
            // printed.
            if (!ok) return "Unknown";
            int16_t v;
            // Each field is a signed 16-bit value at a fixed offset in the reply, copied out with
            // memcpy so that no alignment is needed.
            std::memcpy(&v, reply + offset, 2);
            std::snprintf(text, sizeof text, "%d%s", static_cast<int>(v), unit);
            return text;
        };
        out("\nBattery Serial Number:     NONE");
        out("\nFull Charge Capacity:      %s", field(16, " mAh").c_str());
        out("\nDesign capacity:           %s", field(14, " mAh").c_str());
        out("\nRemaining Capacity:        %s", field(18, " mAh").c_str());
        out("\nVoltage:                   %s", field(10, " mV").c_str());
        out("\nCurrent:                   %s", field(12, " mA").c_str());
        out("\nSpecification Information: NONE");
        out("\nTemperature:               %s", field(8, " C").c_str());
        out("\nLast recondition date:     NONE");
        out("\nNext recondition date:     NONE");
        return;
    }
    // kind 0: "%d" and the unit; 1: a signed 16-bit value; 2: tenths of a
    // kelvin; 3: a date word.
    auto value = [&](uint32_t op, unsigned bytes, const char* unit, int kind) -> std::string {
        // text is reused by every call, but each result is copied into a std::string before the
        // next call overwrites it.
        uint32_t v = 0;
        if (!BatteryValue(ctx, op, bytes, &v)) return "Unknown";
        // With kind 1, a reply of 0xFFF6 prints as "-10 mA". With kind 2, a reply of 2981 prints
        // as "298.1 K".
        if (kind == 1) std::snprintf(text, sizeof text, "%d%s", static_cast<int>(static_cast<int16_t>(v)), unit);
        else if (kind == 2) std::snprintf(text, sizeof text, "%d.%d K", static_cast<int>(v / 10), static_cast<int>(v % 10));
        else if (kind == 3) std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(v));
        else std::snprintf(text, sizeof text, "%d%s", static_cast<int>(v), unit);
        return text;
    };
    out("\nBattery Serial Number:     %s", value(VYX_SCSI_OP_BATTERY_SERIAL, 2, "", 0).c_str());
    out("\nFull Charge Capacity:      %s", value(VYX_SCSI_OP_BATTERY_FULL_CHARGE, 2, " mAh", 0).c_str());
    out("\nDesign capacity:           %s", value(VYX_SCSI_OP_BATTERY_DESIGN, 2, " mAh", 0).c_str());
    out("\nRemaining Capacity:        %s", value(VYX_SCSI_OP_BATTERY_REMAINING, 2, " mAh", 0).c_str());
    out("\nVoltage:                   %s", value(VYX_SCSI_OP_BATTERY_VOLTAGE, 2, " mV", 0).c_str());
    out("\nCurrent:                   %s", value(VYX_SCSI_OP_BATTERY_CURRENT, 2, " mA", 1).c_str());
    out("\nSpecification Information: %s", value(VYX_SCSI_OP_BATTERY_SPECIFICATION, 2, "", 0).c_str());
    out("\nTemperature:               %s", value(VYX_SCSI_OP_BATTERY_TEMPERATURE, 2, "", 2).c_str());
    out("\nLast recondition date:     %s", value(VYX_SCSI_OP_BATTERY_LAST_RECONDITION, 4, "", 3).c_str());
    out("\nNext recondition date:     %s", value(VYX_SCSI_OP_BATTERY_NEXT_RECONDITION, 4, "", 3).c_str());
}

void MassiveTextDump(FSAAPI_CONTEXT* ctx, void* handle, unsigned selector, DumpOutput& out) {
    // Each selected section is dumped in this fixed order, whatever the order of the bits.
    if (selector & FSA_DUMP_PARTITIONS) DumpPartitions(ctx, out);
    if (selector & FSA_DUMP_CONTAINERS) DumpContainers(ctx, handle, out);
    if (selector & FSA_DUMP_BATTERY) DumpBattery(ctx, out);
    if (selector & FSA_DUMP_LAST_HISTORY) DumpHistory(ctx, out, 1);
    if (selector & FSA_DUMP_CURRENT_HISTORY) DumpHistory(ctx, out, 0);
}

// The configuration dump file belongs to the host side of containers.
FSA_NODISCARD FSA_STATUS DumpConfiguration(FSAAPI_CONTEXT* ctx, const char* path) {
    // The result is success whatever the dump did, since the call returns nothing to check.
    faos_MiscDumpConfigData(ctx, path);
    return FSA_STS_SUCCESS;
}

void SendRaw(FSAAPI_CONTEXT* ctx, uint16_t command, uint16_t size, const uint32_t* word0 = nullptr) {
    // The FIB carries the one word word0 points to when it is given, and no data otherwise.
    _FIB fib = FsaBuildFib(command, size, word0, word0 != nullptr ? 4 : 0);
    // A failure is thrown; only success returns.
    (void)FsaInternalSendReceiveFib(ctx, &fib, 1);
}

// Rewrites path as the profile record followed by what the dump wrote.
FSA_NODISCARD FSA_STATUS PrependRecord(const char* path, const uint8_t record[24]) {
    // The file the memory dump just wrote is copied behind the record into a temporary file, and
    // then copied back over path.
    std::FILE* dumped = faux_OpenFixedStream(path, O_RDONLY, "rb");
    if (dumped == nullptr) return kStsGeneralFailure;
    std::FILE* temp = std::tmpfile();
    if (temp == nullptr) {
        (void)std::fclose(dumped);  // read only: nothing to lose
        return kStsGeneralFailure;
    }
    // Every write is looked at: a copy cut short (a full temporary
    // directory) must not replace the dump.
    bool copied = std::fwrite(record, 1, 24, temp) == 24;
    char buffer[4096];
    size_t n;
    while (copied && (n = std::fread(buffer, 1, sizeof buffer, dumped)) > 0) copied = std::fwrite(buffer, 1, n, temp) == n;
    copied = copied && !std::ferror(dumped) && std::fflush(temp) == 0;
    (void)std::fclose(dumped);  // read only: nothing to lose
    if (!copied) {
        (void)std::fclose(temp);  // the copy is given up
        return kStsGeneralFailure;
    }
    // The temporary file is read back from its start; the standard library deletes it when it is
    // closed.
    std::rewind(temp);
    std::FILE* outFile = faux_OpenFixedStream(path, O_WRONLY | O_CREAT | O_TRUNC, "wb");
    if (outFile == nullptr) {
        (void)std::fclose(temp);  // the copy is given up
        return kStsGeneralFailure;
    }
    bool ok = true;
    while ((n = std::fread(buffer, 1, sizeof buffer, temp)) > 0) ok = ok && std::fwrite(buffer, 1, n, outFile) == n;
    (void)std::fclose(temp);  // read back only: nothing to lose
    // A close that fails counts as a failed write, since buffered data may not have reached the
    // file.
    ok = std::fclose(outFile) == 0 && ok;
    return ok ? FSA_STS_SUCCESS : FSA_STATUS{kStsGeneralFailure};
}

}  // namespace

std::string SizeString(uint64_t blocks) {
    // The size is converted from 512-byte blocks to KB first: 2048 blocks are 1024 KB.
    const uint64_t kb = blocks / 2;
    char out[32];
    if (kb <= 1048576) {
        // For example, 3000 blocks (1500 KB) give " 1.5MB", 4096 blocks give "   2MB", and 4194304
        // blocks give "   2GB".
        if (kb <= 1024) std::snprintf(out, sizeof out, "%4dKB", static_cast<int>(kb));
        else if (kb % 1024 != 0) std::snprintf(out, sizeof out, "%4.1fMB", static_cast<double>(kb) / 1024.0);
        else std::snprintf(out, sizeof out, "%4dMB", static_cast<int>(kb / 1024));
    } else if (kb % 1048576 != 0) {
        std::snprintf(out, sizeof out, "%4.1fGB", static_cast<double>(kb) / 1048576.0);
    } else {
        std::snprintf(out, sizeof out, "%4lluGB", static_cast<unsigned long long>(kb / 1048576));
    }
    return out;
}

FSA_STATUS FsaDiagnostic(void* handle, unsigned type, void* argument, FSA_DIAG_OUTPUT output, void* user) {
    // Every case runs under the read-access guard, with the adapter context it supplies.
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        DumpOutput out(output, user);
        switch (type) {
        // The argument points to an unsigned bit mask that selects the dump sections.
        case FSA_DIAG_TEXT_DUMP:
            if (argument == nullptr) return kStsNullArgument;
            MassiveTextDump(ctx, handle, *static_cast<const unsigned*>(argument), out);
            return FSA_STS_SUCCESS;
        case FSA_DIAG_CONFIG_DUMP:
            if (argument == nullptr) return kStsNullArgument;
            return DumpConfiguration(ctx, static_cast<const char*>(argument));
        case FSA_DIAG_LOAD_CONTAINERS:
            // Loading containers also needs change access; the reconfigure case below is allowed
            // with read access alone.
            if (!FsaAccessAllowed(FsaAccessSet::Change, ctx->access)) return FSA_STS_ACCESS_DENIED_WRITE;
            CT_ReConfig(ctx, 2);
            return FSA_STS_SUCCESS;
        case FSA_DIAG_RECONFIGURE:
            CT_ReConfig(ctx, 1);
            return FSA_STS_SUCCESS;
        case FSA_DIAG_BATTERY:
            DumpBattery(ctx, out);
            return FSA_STS_SUCCESS;
        default:
            return kStsBadOperation;
        }
    });
}

FSA_STATUS FsaDiagnosticEx(void* handle, unsigned index, unsigned type, void* argument, FSA_DIAG_OUTPUT output,
                           void* user) {
    // The guard on handle only covers the index lookup. FsaDiagnostic takes its own guard for the
    // handle it finds.
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT*) -> FSA_STATUS {
        void* indexed = nullptr;
        FSA_STATUS st = FsaGetHandleFromIndex(handle, index, &indexed);
        if (st != FSA_STS_SUCCESS) return st;
        return FsaDiagnostic(indexed, type, argument, output, user);
    });
}

FSA_STATUS FsaProfile(void* handle, int op, const char* path) {
    // Profiling needs change access. Op 1 starts a profile, op 2 ends it, and op 3 writes the
    // profile record and the memory it describes to path.
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        switch (op) {
        case 1: SendRaw(ctx, FIB_StartProfile, 0); return FSA_STS_SUCCESS;
        case 2: SendRaw(ctx, FIB_TermProfile, 0); return FSA_STS_SUCCESS;
        case 3: {
            if (path == nullptr) return kStsNullArgument;
            uint8_t record[24] = {};
            // The sender's result: a failure is thrown, only success returns.
            (void)CT_GetProfileStruct(ctx, record);
            uint32_t w[6];
            std::memcpy(w, record, sizeof w);
            // If the record's address, w[1] or w[2] is zero, nothing is read, and no file is
            // written.
            if (w[3] == 0 || w[1] == 0 || w[2] == 0) return FSA_STS_SUCCESS;
            // The product is taken in 64 bits, so 0xFFFFFFFF times 0xFFFFFFFF cannot wrap before
            // the size check.
            const uint64_t length = static_cast<uint64_t>(w[1]) * w[2];
            if (length > kMaxProfileBytes) return kStsGeneralFailure;
            // The memory dump writes path first; the record is then put in front of what it wrote.
            FSA_STATUS st = FsaReadAdapterMemory(handle, w[3], static_cast<unsigned>(length), 1, path);
            if (st != FSA_STS_SUCCESS) return st;
            return PrependRecord(path, record);
        }
        default:
            return kStsBadProfileOp;
        }
    });
}

FSA_STATUS FsaModeration(void* handle, unsigned op, int* value) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        // The op is checked before value, so a bad op with a null value still returns
        // kStsBadOperation.
        if (op < 1 || op > 4) return kStsBadOperation;
        if (value == nullptr) return kStsNullArgument;
        // Ops 1 and 2 send *value to the adapter as a 32-bit word, and ops 3 and 4 read a value
        // back.
        if (op == 1 || op == 2) {
            const uint32_t v = static_cast<uint32_t>(*value);
            SendRaw(ctx, op == 1 ? FIB_SetInterruptDefTimer : FIB_SetInterruptDefCount, 4, &v);
            return FSA_STS_SUCCESS;
        }
        // The status request asks for a 12-byte reply. Op 3 returns its second word and op 4 its
        // third.
        _FIB fib = FsaBuildFib(FIB_GetInterruptDefStatus, 12);
        // A failure is thrown; only success returns.
        (void)FsaInternalSendReceiveFib(ctx, &fib, 1);
        uint32_t reply[3];
        std::memcpy(reply, fib.data, sizeof reply);
        *value = static_cast<int>(op == 3 ? reply[1] : reply[2]);
        return FSA_STS_SUCCESS;
    });
}
