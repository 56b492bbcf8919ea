#include "framework/handler_support.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <wchar.h>

#include "framework/vcos.h"
#include "fsa/container/ct_steps.h"
#include "fsa/unix/adapter_device.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/trace.h"
#include "fsa_disksets.h"
#include "fsa_errors.h"

// ---- status ----------------------------------------------------------------------

namespace {
unsigned g_breaksAtStart = 0;
bool g_breakShown = false;
}  // namespace

void VcCommandStarts() {
    g_breaksAtStart = faux_DevBreaks(nullptr, nullptr);
    g_breakShown = false;
}

void VcSetWalkClockForTest(uint64_t (*nowMs)()) { CT_SetWalkClockForTest(nowMs); }

FSA_STATUS VcReadWhole(unsigned handle, const std::function<FSA_STATUS(bool* changed)>& walk) {
    CtWalkRule rule(VC_MAX_WALKS);
    for (;;) {
        // The mark first (it takes what the adapter had queued), then the
        // generation the walk goes by, which the mark then holds.
        CtWalkMark mark;
        FSA_STATUS read = VcLibrary().walkMark(handle, &mark);
        if (read != FSA_STS_SUCCESS) return read;
        uint32_t before = 0;
        read = VcLibrary().generation(handle, &before);
        if (read != FSA_STS_SUCCESS) return read;
        mark.age = before;
        mark.ageRead = true;
        bool changed = false;
        const FSA_STATUS failure = walk(&changed);
        // The generation is compared with the one read before the walk: a
        // request of the walk may have read the new one already.
        FSA_STATUS unread = FSA_STS_SUCCESS;
        const auto generationMoved = [&] {
            uint32_t after = 0;
            unread = VcLibrary().generation(handle, &after);
            return unread == FSA_STS_SUCCESS && after != before;
        };
        // A walk that ended whole, during which the generation moved or a
        // drive came or went (its event tells), may hold pieces of two
        // configurations. A check that could not be made proves nothing: its
        // failure is the reading's, as a generation that could not be read
        // again is.
        const auto wholeMoved = [&] {
            if (generationMoved()) return true;
            if (unread != FSA_STS_SUCCESS) return false;
            int moved = 0;
            unread = VcLibrary().walkMetEvent(handle, mark, &moved);
            return unread == FSA_STS_SUCCESS && moved != 0;
        };
        // A failed walk: a check that cannot be made leaves its failure.
        const auto failedMoved = [&] {
            if (generationMoved()) return true;
            int moved = 0;
            return unread == FSA_STS_SUCCESS && VcLibrary().walkMetChange(handle, mark, &moved) == FSA_STS_SUCCESS &&
                   moved != 0;
        };
        switch (rule.After(failure, changed, wholeMoved, failedMoved)) {
        case CtWalkNext::Again:
            continue;
        case CtWalkNext::StillMoving:
            return FSA_STS_CONFIGURATION_CHANGED;
        case CtWalkNext::Show:
            break;
        }
        // A whole walk whose generation could not be read again, or whose
        // check could not be made, is not known to be one picture.
        return failure == FSA_STS_SUCCESS ? unread : FSA_STS_SUCCESS;
    }
}

int FsaCheckStatus(FSA_STATUS status, CVornCmdCLI* cli) {
    if (status == 1) return 1;
    int breakErrno = 0;
    const char* breakRequest = "";
    if (status == FSA_STS_UX_CONNECTION_LOST && faux_DevBreaks(&breakRequest, &breakErrno) != g_breaksAtStart) {
        // The command broke the connection itself: the request that broke
        // it is the failure to name, and it is named once.
        if (g_breakShown) return 0;
        (void)faux_FmtIoctlFailure(breakRequest, breakErrno);  // the detail only adds to the text shown
        status = FSA_STS_UX_IOCTL_FAILED;
    }
    if ((status == FSA_STS_UX_IOCTL_FAILED || status == FSA_STS_UX_CONNECTION_LOST) &&
        faux_DevBreaks(nullptr, nullptr) != g_breaksAtStart)
        g_breakShown = true;
    void* previous = SwitchToEnglish();
    // Zeroed first: a text the library cannot copy leaves the buffer as is.
    char text[1024] = {};
    // 0 for a status without a text of its own: the general text is shown.
    (void)FsaGetErrorTextA(status, text);
    text[sizeof text - 1] = '\0';
    cli->DisplayCommandError(text);
    // A part-done report whose text had no room for every command it names
    // gives them whole apart: they follow on a line of their own.
    if (status == FSA_STS_LEFT_PART_DONE) {
        const std::string commands = CT_TakePartDoneCommands();
        if (!commands.empty()) cli->DisplayOutputF("The commands in full: %s.\n", commands.c_str());
    }
    SwitchToOldLanguage(previous);
    return 0;
}

// ---- byte counts and container types -------------------------------------------

namespace {

// The length of the well-formed UTF-8 character that starts at text[i]
// (2 to 4 bytes, shortest form, no surrogate, at most U+10FFFF, wholly
// inside the first size bytes), or 0 when none starts there.
size_t Utf8CharacterAt(const unsigned char* text, size_t i, size_t size) {
    const unsigned char lead = text[i];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;       // shorter forms
        else if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;       // shorter forms
        else if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
    } else {
        return 0;
    }
    if (size - i < length) return 0;
    if (text[i + 1] < low || text[i + 1] > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (text[i + k] < 0x80 || text[i + k] > 0xBF) return 0;
    return length;
}

// The code point of the well-formed character of length bytes at text.
wchar_t CodePoint(const unsigned char* text, size_t length) {
    static const unsigned char kLeadBits[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t c = text[0] & kLeadBits[length];
    for (size_t k = 1; k < length; ++k) c = (c << 6) | (text[k] & 0x3Fu);
    return static_cast<wchar_t>(c);
}

int g_terminalUtf8ForTest = -1;

bool EnvironmentTakesUtf8() {
    const locale_t named = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (named == static_cast<locale_t>(0)) return false;
    const char* codeset = nl_langinfo_l(CODESET, named);
    const bool utf8 = codeset != nullptr && (strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0);
    freelocale(named);
    return utf8;
}

// The columns one character takes on a UTF-8 terminal, by the width tables
// of the host's UTF-8 locale; one when the host has none, or for a
// character those tables do not name.
size_t CharacterColumns(wchar_t c) {
    static const locale_t widths = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (c < 0x80 || widths == static_cast<locale_t>(0)) return 1;
    const locale_t previous = uselocale(widths);
    const int columns = wcwidth(c);
    uselocale(previous);
    return columns < 0 ? 1 : static_cast<size_t>(columns);
}

// Calls each(bytes, columns) for every character of shown text in turn.
template <typename Each>
void ForEachShownCharacter(const std::string& shown, Each each) {
    const bool utf8 = VcTerminalTakesUtf8();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(shown.data());
    for (size_t i = 0; i < shown.size();) {
        const size_t length = utf8 && bytes[i] >= 0x80 ? Utf8CharacterAt(bytes, i, shown.size()) : 0;
        const size_t n = length > 0 ? length : 1;
        if (!each(n, length > 0 ? CharacterColumns(CodePoint(bytes + i, length)) : size_t{1})) return;
        i += n;
    }
}

}  // namespace

bool VcTerminalTakesUtf8() {
    if (g_terminalUtf8ForTest >= 0) return g_terminalUtf8ForTest != 0;
    static const bool utf8 = EnvironmentTakesUtf8();
    return utf8;
}

void VcSetTerminalUtf8ForTest(int utf8) { g_terminalUtf8ForTest = utf8 < 0 ? -1 : utf8 != 0 ? 1 : 0; }

std::string VcTextForTerminal(const char* text, size_t size, bool utf8) {
    std::string out;
    if (text == nullptr) return out;
    size_t end = 0;
    while (end < size && text[end] != '\0') ++end;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    out.reserve(end);
    for (size_t i = 0; i < end;) {
        const unsigned char c = bytes[i];
        const size_t length = utf8 && c >= 0x80 ? Utf8CharacterAt(bytes, i, end) : 0;
        if (length > 0) {
            // A whole character is kept, unless it is itself one of the C1
            // controls (U+0080 to U+009F): then each of its bytes is a '?'.
            const bool control = c == 0xC2 && bytes[i + 1] <= 0x9F;
            for (size_t k = 0; k < length; ++k) out += control ? '?' : static_cast<char>(bytes[i + k]);
            i += length;
            continue;
        }
        // A byte of no whole character (any byte, on a terminal that does
        // not take UTF-8): C0 controls, DEL and 0x80-0x9F are shown as '?';
        // any other byte stands as it came.
        const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
        out += control ? '?' : static_cast<char>(c);
        ++i;
    }
    return out;
}

std::string VcAdapterTextForDisplay(const char* text, size_t size) {
    return VcTextForTerminal(text, size, VcTerminalTakesUtf8());
}

std::string VcTypedTextForDisplay(const char* text) {
    return text == nullptr ? std::string() : VcAdapterTextForDisplay(text, std::strlen(text));
}

size_t VcColumnsShown(const std::string& shown) {
    size_t columns = 0;
    ForEachShownCharacter(shown, [&](size_t, size_t width) {
        columns += width;
        return true;
    });
    return columns;
}

std::string VcInColumns(const std::string& shown, size_t width) {
    size_t bytes = 0, columns = 0;
    ForEachShownCharacter(shown, [&](size_t n, size_t w) {
        if (columns + w > width) return false;
        bytes += n;
        columns += w;
        return true;
    });
    return shown.substr(0, bytes) + std::string(width - columns, ' ');
}

std::string VcPaddedToColumns(const std::string& shown, size_t width) {
    const size_t columns = VcColumnsShown(shown);
    return columns >= width ? shown : shown + std::string(width - columns, ' ');
}

size_t VcWholeCharactersIn(const char* text, size_t length, size_t room) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t taken = 0;
    while (taken < length) {
        const size_t whole = bytes[taken] >= 0x80 ? Utf8CharacterAt(bytes, taken, length) : 0;
        const size_t n = whole > 0 ? whole : 1;
        if (taken + n > room) break;
        taken += n;
    }
    return taken;
}

size_t VcCharacterCount(const char* text, size_t length) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t count = 0;
    for (size_t i = 0; i < length; ++count) {
        const size_t whole = bytes[i] >= 0x80 ? Utf8CharacterAt(bytes, i, length) : 0;
        i += whole > 0 ? whole : 1;
    }
    return count;
}

char* SpaceSize2Text(uint64_t bytes, char* out, int withFraction) {
    static const uint64_t K = 1024ULL;
    uint64_t whole;
    uint64_t remainder;
    char unit;
    if (bytes < K) {
        whole = bytes;
        remainder = 0;
        unit = ' ';
    } else if (bytes < K * K) {
        whole = bytes / K;
        remainder = bytes % K;
        unit = 'K';
    } else if (bytes < K * K * K) {
        whole = bytes / (K * K);
        remainder = (bytes % (K * K)) / K;
        unit = 'M';
    } else if (bytes < K * K * K * K) {
        whole = bytes / (K * K * K);
        remainder = (bytes % (K * K * K)) / (K * K);
        unit = 'G';
    } else {
        whole = bytes / (K * K * K * K);
        remainder = (bytes % (K * K * K * K)) / (K * K * K);
        unit = 'T';
    }
    unsigned thousandths = static_cast<unsigned>(remainder * 1000 / 1024);
    // The largest whole part (2^64 / 2^40) has 8 digits: 16 characters hold
    // every result.
    int n = snprintf(out, 16, "%llu", static_cast<unsigned long long>(whole));
    if (n < 3 && withFraction) {
        char fraction[8];
        snprintf(fraction, sizeof fraction, "%03u", thousandths);
        // Digits and point together take at most four characters.
        int room = 4 - n - 1;
        out[n++] = '.';
        for (int i = 0; i < room; ++i) out[n++] = fraction[i];
    }
    out[n++] = unit;
    out[n++] = 'B';
    out[n] = '\0';
    return out;
}

VcSwitch::VcSwitch(CParamValueArray& params, const char* name) {
    if (!params.Exists(name)) return;  // not a switch of this row
    CParamValue& value = params.SW(name);
    if (value.Get() != nullptr && value.Get()->Specified()) m_value = &value;
}

bool VcSwitch::On(bool otherwise) const {
    return m_value != nullptr ? static_cast<int>(static_cast<CParamBool&>(*m_value)) != 0 : otherwise;
}

long long VcSwitch::Integer(long long otherwise) const {
    return m_value != nullptr ? static_cast<long long>(static_cast<CParamInt&>(*m_value)) : otherwise;
}

std::string VcSwitch::Text(const std::string& otherwise) const {
    return m_value != nullptr ? std::string(TextOrNull()) : otherwise;
}

const char* VcSwitch::TextOrNull() const {
    return m_value != nullptr ? static_cast<CParamString&>(*m_value).GetString() : nullptr;
}

const char* VcContainerTypeWord(unsigned type) {
    switch (type) {
    case 0: return "None  ";
    case 1: return "Mirror";
    case 2: return "Stripe";
    case 3: return "Volume";
    case 4: return "RAID-5";
    case 16: return "Reconf";
    case 21: return "Legacy";
    case 22: return "Unknwn";
    default: return "??????";
    }
}

void OutputContainerType(CVornCmdCLI* cli, unsigned type) { cli->DisplayOutputF("%s", VcContainerTypeWord(type)); }

static unsigned HostOsType() {
    VC_ADAPTER_FACTS host;
    VcLibrary().generalInfo(0, &host);
    return host.osType2 ? host.osType2 : host.osType;
}

int bPrintIfNotUnix() {
    unsigned os = HostOsType();
    return (os == 4 || os == 5 || os == 9 || os == 11) ? 0 : 1;
}

// ---- the open adapter ----------------------------------------------------------------

int CheckAdapterOpen(CVornCmdCLI* cli) {
    CVCCommonCommandInfo* info = cli->GetCommonInfo();
    if (info->adapterHandle == 0) {
        cli->DisplayCommandError("Adapter must be opened before this command is used.");
        return 0;
    }
    if (info->generalInfo.maintenanceMode)
        cli->DisplayOutputF("************* Adapter In Maintenance Mode *************\n");
    if (info->generalInfo.dirtyFileSystems)
        cli->DisplayOutputF("*** Full Verify File System Required For Dirty File Systems ***\n");
    return 1;
}

FSA_STATUS OpenedFromCLIUser(CVornCmdCLI* cli, unsigned handle, int allow) {
    CVCCommonCommandInfo* info = cli->GetCommonInfo();
    const VC_LIBRARY& lib = VcLibrary();
    info->allowOpenCloseExit = allow;
    info->adapterHandle = handle;
    lib.generalInfo(handle, &info->generalInfo);
    unsigned count = 0;
    uint32_t serials[16] = {};
    if (lib.clusteredAdapters(handle, &count, serials, sizeof serials) == 1) {
        cli->SetClustered(serials, count);
    } else {
        cli->SetClustered(serials, 0);
    }
    return lib.registerProgress(handle, cli);
}

FSA_STATUS CloseOpenAdapter(CVornCmdCLI* cli) {
    CVCCommonCommandInfo* info = cli->GetCommonInfo();
    if (info->adapterHandle == 0) return 1;
    FSA_STATUS status = VcLibrary().close(info->adapterHandle);
    info->adapterHandle = 0;
    info->generalInfo = VC_ADAPTER_FACTS();
    uint32_t none[1] = {0};
    cli->SetClustered(none, 0);
    return status;
}

void VcFetchAdapterContextFacts(CVornCmdCLI* cli, VC_CONTEXT_FACTS& facts) {
    facts = VC_CONTEXT_FACTS();
    CVCCommonCommandInfo* info = cli->GetCommonInfo();
    facts.hostOsType = HostOsType();
    facts.adapterOpen = info->adapterHandle != 0;
    const VC_ADAPTER_FACTS& g = facts.adapterOpen ? info->generalInfo : VC_ADAPTER_FACTS();
    if (facts.adapterOpen) {
        facts.osType = g.osType;
        facts.osType2 = g.osType2;
        facts.featureWord = g.featureWord;
        facts.batteryWord = g.batteryWord;
        facts.oemFlavour = g.oemFlavour;
    } else {
        VC_ADAPTER_FACTS host;
        VcLibrary().generalInfo(0, &host);
        facts.osType = host.osType;
        facts.osType2 = host.osType2;
        facts.oemFlavour = host.oemFlavour;
    }
}

// ---- devices, free space, containers -------------------------------------------------

void SetScsiDeviceDefault(CVornCmdCLI* cli, CParamScsiDevice& device) { cli->GetCommonInfo()->defaultDevice = device; }

int FixUpScsiDevice(CVornCmdCLI* cli, CParamScsiDevice& device, int continued) {
    CVCCommonCommandInfo* info = cli->GetCommonInfo();
    device.FillUnspecifiedComponents(continued ? info->lastDevice : info->defaultDevice);
    info->lastDevice = device;
    return 1;
}

namespace {

struct UsedExtent {
    VC_DEVICE device;
    uint64_t start;
    uint64_t size;
};
UsedExtent g_used[VC_USED_EXTENTS_MAX];
int g_usedCount = 0;

bool SameDevice(const VC_DEVICE& a, const VC_DEVICE& b) { return a.bus == b.bus && a.id == b.id && a.lun == b.lun; }

// Takes off the front of a partition what earlier parameters of the command
// took of it.
void SubtractUsed(VC_PARTITION& p) {
    bool moved = true;
    while (moved) {
        moved = false;
        for (int i = 0; i < g_usedCount; ++i) {
            if (SameDevice(g_used[i].device, p.device) && g_used[i].start == p.start && g_used[i].size > 0) {
                uint64_t take = g_used[i].size < p.size ? g_used[i].size : p.size;
                p.start += g_used[i].size;
                p.size -= take;
                moved = p.size > 0;
                break;
            }
        }
    }
}

const uint64_t k64K = 64ULL * 1024ULL;
const FSA_STATUS kStsNoMorePartitions = 13;

}  // namespace

int FixUpFreeSpace(CVornCmdCLI* cli, CParamFreeSpace& space, int continued) {
    if (!CheckAdapterOpen(cli)) return 0;
    CVCCommonCommandInfo* info = cli->GetCommonInfo();
    space.FillUnspecifiedScsiComponents(continued ? info->lastDevice : info->defaultDevice);
    info->lastDevice = space.Device();
    if (!continued) g_usedCount = 0;

    unsigned long long offset = 0, size = 0;
    int offsetGiven = space.GetOffset(offset);
    int sizeGiven = space.GetSize(size);

    VC_DEVICE device;
    device.bus = space.Device().Bus();
    device.id = space.Device().Id();
    device.lun = space.Device().Lun();

    VC_PARTITION key;
    key.device = device;
    bool found = false;
    bool partners = false;  // the drive is reserved to the cluster partner
    bool unowned = false;   // the drive is in a disk set nobody owns
    bool outside = false;   // the drive is in a set of a node outside the pair
    uint64_t foundStart = 0, foundSize = 0;
    // The drive's partitions are walked under the library's walk rule.
    CtWalkRule rule(VC_MAX_WALKS);
    CtWalkMark mark;
    FSA_STATUS marked = VcLibrary().walkMark(info->adapterHandle, &mark);
    if (marked != 1) return FsaCheckStatus(marked, cli);
    for (bool first = true;; first = false) {
        VC_PARTITION previous = key;
        // The walk's end (no partition after this one) leaves the space not
        // found; a request that failed says why, not that the bytes are not
        // there.
        const FSA_STATUS walked = VcLibrary().nextPartition(info->adapterHandle, &key);
        if (walked == kStsNoMorePartitions) break;
        if (walked != 1) {
            const CtWalkNext next = rule.After(walked, false, nullptr, [&] {
                int moved = 0;
                return VcLibrary().walkMetChange(info->adapterHandle, mark, &moved) == FSA_STS_SUCCESS && moved != 0;
            });
            if (next == CtWalkNext::StillMoving) return FsaCheckStatus(FSA_STS_CONFIGURATION_CHANGED, cli);
            if (next == CtWalkNext::Show) return FsaCheckStatus(walked, cli);
            // The adapter changed under the walk: the drive is looked at
            // again from its start before the space is refused.
            key = VC_PARTITION();
            key.device = device;
            partners = unowned = outside = false;
            marked = VcLibrary().walkMark(info->adapterHandle, &mark);
            if (marked != 1) return FsaCheckStatus(marked, cli);
            continue;
        }
        if (!SameDevice(key.device, device)) break;
        // A walk that does not move on ends as not found.
        if (!first && key.start == previous.start && key.size == previous.size) break;
        VC_PARTITION p = key;
        partners = partners || p.partners;
        unowned = unowned || p.unowned;
        outside = outside || p.outside;
        SubtractUsed(p);
        if (offsetGiven && sizeGiven) {
            if (p.start == offset && p.size == size) {
                if (p.partners) return FsaCheckStatus(FSA_STS_DS_PARTNER_OWNS, cli);
                if (p.unowned) return FsaCheckStatus(FSA_STS_DS_NOT_OWNER, cli);
                if (p.outside) return FsaCheckStatus(FSA_STS_DS_NOT_IN_SET, cli);
                if (p.kind != 0) {
                    cli->DisplayCommandError("Specified free space is actually used.");
                    return 0;
                }
                found = true;
                foundStart = offset;
                foundSize = size;
                break;
            }
        } else if (!sizeGiven) {
            if (p.kind != 0) continue;
            if (p.size < k64K) {
                CVCString text;
                text.Format("There is less than 64K bytes left on device %s",
                            space.Device().GetFormattedText().GetString());
                cli->DisplayCommandError(text);
                return 0;
            }
            found = true;
            foundStart = p.start;
            foundSize = p.size - p.size % k64K;
            break;
        } else {
            if (p.kind == 0 && p.size >= size) {
                found = true;
                foundStart = p.start;
                foundSize = size;
                break;
            }
        }
    }

    // Not this adapter's to use: say whose it is.
    if (!found && partners) return FsaCheckStatus(FSA_STS_DS_PARTNER_OWNS, cli);
    if (!found && unowned) return FsaCheckStatus(FSA_STS_DS_NOT_OWNER, cli);
    if (!found && outside) return FsaCheckStatus(FSA_STS_DS_NOT_IN_SET, cli);
    if (!found) {
        CVCString text;
        if (sizeGiven) {
            CParamInt sizeValue(static_cast<long long>(size));
            text.Format("%s bytes cannot be found on device %s", sizeValue.GetFormattedText().GetString(),
                        space.Device().GetFormattedText().GetString());
        } else {
            text.Format("Free space %s cannot be located on adapter", space.GetFormattedText().GetString());
        }
        cli->DisplayCommandError(text);
        return 0;
    }
    if (g_usedCount >= VC_USED_EXTENTS_MAX) {
        CVCString text;
        text.Format("No more than %d free spaces can be used in one command.", VC_USED_EXTENTS_MAX);
        cli->DisplayCommandError(text);
        return 0;
    }
    g_used[g_usedCount++] = UsedExtent{device, foundStart, foundSize};
    space.SetOffset(foundStart);
    space.SetSize(foundSize);
    return 1;
}

namespace {

// Fills in the serial of the container's adapter and, when the adapter
// knows the container, its uid; the status of the serial's read.
FSA_NODISCARD FSA_STATUS CompleteContainer(CVornCmdCLI* cli, CParamContainer& container) {
    const VC_LIBRARY& lib = VcLibrary();
    unsigned handle = cli->GetCommonInfo()->adapterHandle;
    unsigned index = container.AdapterIndexValid() ? container.AdapterIndex() : 0;
    uint32_t serial = 0;
    const FSA_STATUS read = lib.serialFromIndex(handle, index, &serial);
    if (read != 1) return read;
    container.FillserialNumber(serial);
    VC_CONTAINER_ID id;
    id.number = container.GetContainerNumber();
    id.serial = serial;
    VC_CONTAINER_FACTS facts;
    if (lib.containerInfo(handle, &id, &facts) == 1) container.FillUid(facts.id.uid);
    return 1;
}

}  // namespace

int FixUpContainer(CVornCmdCLI* cli, CParamContainer& container) {
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(CompleteContainer(cli, container), cli);
}

int FixUpExistingContainer(CVornCmdCLI* cli, CParamContainer& container) {
    // With no adapter open there is nothing to complete: the error is shown
    // once and the command fails.
    if (cli->GetCommonInfo()->adapterHandle == 0) return FixUpContainer(cli, container);
    if (!CheckAdapterOpen(cli)) return 0;
    // A container of a partner whose serial cannot be read is not looked
    // for on this adapter instead: the read's failure ends the command.
    // Without a partner the container is looked for below whatever the
    // read of the open adapter's own serial says.
    const FSA_STATUS completed = CompleteContainer(cli, container);
    if (container.AdapterIndexValid()) return FsaCheckStatus(completed, cli);
    const VC_LIBRARY& lib = VcLibrary();
    unsigned handle = cli->GetCommonInfo()->adapterHandle;
    VC_CONTAINER_ID id;
    id.number = container.GetContainerNumber();
    id.serial = container.GetContainerSerialNumber();
    VC_CONTAINER_FACTS facts;
    uint32_t remembered = 0;
    bool haveSerial = false;
    if (lib.containerInfo(handle, &id, &facts) == 1) {
        container.FillserialNumber(facts.id.serial);
        container.FillUid(facts.id.uid);
        remembered = facts.id.serial;
        haveSerial = true;
    }
    unsigned count = cli->GetClusteredCount();
    for (unsigned i = 1; i < count; ++i) {
        unsigned partner = 0;
        if (lib.handleFromIndex(handle, i, &partner) != 1 || partner == 0) continue;
        VC_CONTAINER_ID there = id;
        there.uid = 0;
        there.serial = cli->GetClusteredSerials()[i];
        VC_CONTAINER_FACTS other;
        if (lib.containerInfo(partner, &there, &other) != 1 || other.present != 1) continue;
        if (haveSerial && other.id.serial != remembered) {
            cli->DisplayOutputF("\nMultiple containers with container number %d found, please specify cluster partner number.",
                                static_cast<int>(id.number));
            return 0;
        }
        // A container the open adapter does not hold is the partner's that
        // holds it: the parameter names that adapter and its container.
        if (!haveSerial) {
            container.FillserialNumber(other.id.serial);
            container.FillUid(other.id.uid);
        }
        remembered = other.id.serial;
        haveSerial = true;
    }
    return 1;
}

int FixUpNewContainer(CVornCmdCLI* cli, CParamContainer& container, uint32_t serial) {
    // A new container's serial is filled from serial below when not given.
    if (CheckAdapterOpen(cli)) VcStatusDropped(CompleteContainer(cli, container));
    if (serial != 0 && !container.Specified()) container.FillserialNumber(serial);
    return 1;
}

unsigned CheckAdapterPartner(CVornCmdCLI* cli, CParamInt* partner) {
    unsigned count = cli->GetClusteredCount();
    if (count < 1) count = 1;  // the open adapter itself
    bool given = partner != nullptr && partner->Specified();
    if (count > 1 && !given) {
        cli->DisplayOutputF("\nClustered adapter, please specify adapter partner number\n");
        return 0;
    }
    long long index = given ? static_cast<long long>(*partner) : 0;
    if (index < 0 || index > static_cast<long long>(count) - 1) {
        cli->DisplayOutputF("\nClustered adapter specified is out of range, clustered adapter number must 0 thru %d inclusive\n",
                            static_cast<int>(count) - 1);
        return 0;
    }
    unsigned out = 0;
    // A handle that cannot be had stays 0, which the callers take as failure.
    VcStatusDropped(VcLibrary().handleFromIndex(cli->GetCommonInfo()->adapterHandle, static_cast<unsigned>(index), &out));
    return out;
}

unsigned GetHandleFromSerialNumber(CVornCmdCLI* cli, uint32_t serial) {
    unsigned out = 0;
    // A handle that cannot be had stays 0, which the callers take as failure.
    VcStatusDropped(VcLibrary().handleFromSerial(cli->GetCommonInfo()->adapterHandle, serial, &out));
    return out;
}

// ---- tasks ----------------------------------------------------------------------------------

namespace {

const char* TaskFailureMessage(unsigned function) {
    switch (function) {
    case 0: return "\nThe disk clear operation failed to complete successfully\n";
    case 1: return "\nThe disk verify task failed to completed successfully\n";
    case 9: return "\nThe raid5 scrub operation failed to complete successfully\n";
    case 14: return "\nThe reconfigure operation failed to complete successfully\n";
    case 15:
    case 16: return "\nThe format task failed to complete successfully\n";
    default: return "\nThe task failed to complete successfully\n";
    }
}

// Task states: 0 running and 1 suspended are live; 2 finished well; any
// other state (3 and 4 ended otherwise, 5 a report the library does not
// know) ended the task badly, as the library's wait itself takes every
// state but the live ones for the end of a task.
const unsigned kTaskRunning = 0;
const unsigned kTaskSuspended = 1;
const unsigned kTaskDone = 2;
const unsigned kFunctionFormat = 20;

bool TaskEndedBadly(unsigned state) { return state != kTaskRunning && state != kTaskSuspended && state != kTaskDone; }

}  // namespace

VC_TASK_WAIT CliWaitForTask(CVornCmdCLI* cli, unsigned function, uint32_t taskId, const VC_CONTAINER_ID* container,
                            const VC_DEVICE* device) {
    const VC_LIBRARY& lib = VcLibrary();
    unsigned handle = cli->GetCommonInfo()->adapterHandle;
    VC_TASK_WAIT out;
    out.status = lib.waitForTask(handle, taskId, container, device);
    if (function == kFunctionFormat && taskId == 0) return out;
    // A wait for an object's tasks that failed (the adapter stopped
    // answering) is the outcome.
    if (taskId == 0 && out.status != 1) return out;

    uint32_t which = taskId;
    if (function != kFunctionFormat) {
        VC_TASK tasks[10];
        unsigned count = 0;
        out.status = lib.taskList(handle, container, device, tasks, 10, &count);
        if (out.status != 1 && out.status != 5) return out;
        out.status = 1;
        if (count > 10) count = 10;
        bool listed = false;
        for (unsigned i = 0; i < count; ++i) {
            if (tasks[i].function == function) {
                which = tasks[i].id;
                listed = true;
                break;
            }
        }
        if (!listed) return out;  // the task has left the list
    }
    VC_TASK details;
    out.status = lib.taskDetails(handle, which, &details);
    if (function == kFunctionFormat && (out.status == 100 || out.status == 111)) {
        out.status = 1;  // gone
        return out;
    }
    if (out.status != 1) return out;
    if (details.state == kTaskDone) return out;
    // The task's failure is told by its message alone: the wait itself went
    // well, so no status text follows; the caller learns of it through
    // taskFailed.
    cli->DisplayOutputF("%s", TaskFailureMessage(function == kFunctionFormat ? details.function : function));
    out.taskFailed = true;
    return out;
}

VC_TASK_WAIT VcReportFailedTasks(CVornCmdCLI* cli, const VC_CONTAINER_ID* container) {
    VC_TASK tasks[10];
    unsigned count = 0;
    VC_TASK_WAIT out;
    out.status = VcLibrary().taskList(cli->GetCommonInfo()->adapterHandle, container, nullptr, tasks, 10, &count);
    if (out.status != 1 && out.status != 5) return out;
    out.status = 1;
    if (count > 10) count = 10;
    for (unsigned i = 0; i < count; ++i) {
        VC_TASK details;
        const FSA_STATUS read = VcLibrary().taskDetails(cli->GetCommonInfo()->adapterHandle, tasks[i].id, &details);
        if (read == 100 || read == 111) continue;  // gone meanwhile
        if (read != 1) {
            out.status = read;
            return out;
        }
        // A task still live (another one the adapter started meanwhile) has
        // not failed.
        if (TaskEndedBadly(details.state)) {
            cli->DisplayOutputF("%s", TaskFailureMessage(tasks[i].function));
            out.taskFailed = true;
        }
    }
    return out;
}

int VcCheckWait(const VC_TASK_WAIT& waited, CVornCmdCLI* cli) {
    if (!FsaCheckStatus(waited.status, cli)) return 0;
    return waited.taskFailed ? 0 : 1;
}

bool VcFormatTaskProgress(FSA_STATUS status, const VC_TASK_PROGRESS& r, char* out, unsigned size) {
    if (r.function == 19) return false;
    const char* stat = status == 1 ? "OK!" : status == 99 ? "LCB" : "UNK";
    const char* func;
    switch (r.function) {
    case 0: func = "SCZ"; break;
    case 1: func = "SCV"; break;
    case 2: func = "SCX"; break;
    case 3: func = "CTC"; break;
    case 4: func = "CCP"; break;
    case 5: func = "MCR"; break;
    case 7: func = "MSC"; break;
    case 8: func = "R5R"; break;
    case 9: func = "R5S"; break;
    case 12: func = "SVR"; break;
    case 14: func = "RCF"; break;
    case 15: func = "NTF"; break;
    case 16: func = "FTF"; break;
    case 17: func = "MRB"; break;
    case 18: func = "SSU"; break;
    case 20: func = "UNK"; break;
    default: func = "???"; break;
    }
    const char* state;
    switch (r.state) {
    case 0: state = "RUN"; break;
    case 1: state = "SUS"; break;
    case 2: state = "DNE"; break;
    case 3: state = "BAD"; break;
    case 5: state = "UNK"; break;
    default: state = "???"; break;
    }
    char task[16], ctr[16], progress[32];
    snprintf(task, sizeof task, "%4d", static_cast<int>(r.taskId));
    if (r.container == -1)
        snprintf(ctr, sizeof ctr, "  ");
    else
        snprintf(ctr, sizeof ctr, "%2d", static_cast<int>(r.container));
    snprintf(progress, sizeof progress, "%5.1f", static_cast<double>(r.progress) / 10.0);
    snprintf(out, size, "Stat:%3.3s, Task:%s, Func:%3.3s Ctr:%s, State:%3.3s %s%%\n", stat, task, func, ctr, state,
             progress);
    return true;
}

void VcShowTaskProgress(FSA_STATUS status, const VC_TASK_PROGRESS& report, CVornCmdCLI* cli) {
    char text[160];
    if (VcFormatTaskProgress(status, report, text, sizeof text)) cli->DisplayStatusOutputF("%s", text);
}

std::string VcFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

void* VcOpenHandle(CVornCmdCLI* cli) { return VcHandle(cli->GetCommonInfo()->adapterHandle); }

void VcShowText(CVornCmdCLI* cli, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        cli->DisplayOutputF("%s", text.substr(at, end - at).c_str());
        at = end;
    }
}
