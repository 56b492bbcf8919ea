/*
 * Implements the controller commands: listing adapters, the details page, channels, bus reset,
 * rescan, pausing and resuming I/O, container verify, benchmark state, unconfigured snapshots and
 * firmware update, compare and save. Pure formatting functions turn library values into text. The
 * handlers read from the library and pass that text to VcShowText or DisplayOutputF. Most handlers
 * first check that an adapter is open, take its handle from the CLI's common info and return
 * FsaCheckStatus of the last library status. The enumerations hand their callbacks the CLI, or a
 * string to collect into, as user data.
 */
#include "commands/controller_cmds.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa/unix/adapter_device.h"
#include "framework/vcos.h"
#include "fsa_adapter.h"
#include "fsa_devices.h"
#include "fsa_enclosure.h"
#include "fsa_open.h"

namespace {




// The statuses this file reports for its own errors: no host in a UNC-style name, a domain given
// both in the name and by /domain, and a failed allocation.
const FSA_STATUS kStsNoComputer = 227;
const FSA_STATUS kStsTwoDomains = 234;
const FSA_STATUS kStsNoMemory = 91;
// Seconds passed to FsaPauseResumeIo when pause_io is given no count.
const unsigned kDefaultPause = 150;
// SerialNumber2 must equal this value for the serial's last six digits to be shown; any other
// value prints the prototype line.
const uint32_t kSignature = 0xFAFAF001u;

// Indexed by availability 0 to 3. The words are padded to one width so the Clustering column lines
// up.
const char* const availStrings[] = {"Unavailable", "Unknown    ", "read only  ", "read/write "};

// 0 means no adapter is open, which DisplayDetails relies on.
unsigned OpenHandle(CVornCmdCLI* cli) { return cli->GetCommonInfo()->adapterHandle; }

std::string Narrow(const wchar_t* text, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && text[i] != L'\0'; ++i) {
        const wchar_t c = text[i];
        out += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
    }
    return out;
}

// The read is capped at the smaller of room and VCOS_ADAPTER_NAME_MAX, so a name without a
// terminator is not read past either bound.
std::string AdapterText(const wchar_t* text, size_t room) {
    return VcAdapterTextForDisplay(Narrow(text, std::min<size_t>(room, VCOS_ADAPTER_NAME_MAX)));
}

// Called by FsaEnumAdaptersA with the CLI as data. Codes other than FSA_ENUM_ADAPTER, and null
// info, print nothing, and every call returns 1.
FSA_NODISCARD FSA_STATUS DisplayAdapters(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data) {
    if (code != FSA_ENUM_ADAPTER || info == nullptr) return 1;
    auto* cli = static_cast<CVornCmdCLI*>(data);
    VcShowText(cli, VcFormatAdapterRow(AdapterText(info->adapterName, 17), AdapterText(info->adapterTypeText, 18),
                                 info->lockState, info->clustered != 0));
    return 1;
}

// Collects the channel rows: they are shown once the listing succeeded.
void OutputChannelInfo(unsigned, const _tagFSA_CHANNEL_ENUM_INFO* info, void* user) {
    // Appends to the std::string that DoControllerShowChannels passes as user data; nothing is
    // printed from here.
    if (info == nullptr) return;
    *static_cast<std::string*>(user) +=
         VcFormat("%3u  %3d      %3u      %-9s  %-9s\n", static_cast<unsigned>(info->Channel), static_cast<int>(info->ChannelId),
                static_cast<unsigned>(info->ChannelWord), TranslateBusTypeToText(info->Type),
                TranslateBusTypeToText(info->Reserved));
}

// The access codes map in pairs: 0 and 2, 1 and 3, 4 and 5.
const char* AccessWord(uint32_t access) {
    switch (access) {
    case 0:
    case 2: return "READ-ONLY";
    case 1:
    case 3: return "READ-WRITE";
    case 4:
    case 5: return "SNAPSHOT";
    case 6: return "UTILITY";
    default: return "UNKNOWN";
    }
}

const char* ProcessorWord(uint32_t kind) {
    switch (kind) {
    case 0: return "X86 series";
    case 1: return "i960 J series";
    case 2: return "i960 C series";
    case 3: return "i960 H series";
    case 4: return "i960 R series";
    case 5: return "Strong Arm 110";
    case 6: return "Unknown";
    case 7: return "MPC824x";
    default: return "???";
    }
}

// DisplayDetails starts the state at -1, which shows as "Unknown" if the read leaves it unset.
const char* BatteryWord(int state) {
    switch (state) {
    case 0: return "Not Present";
    case 1: return "Reconditioning";
    case 2: return "Low";
    case 3: return "Ok";
    default: return "Unknown";
    }
}

// Codes 0 and 4 print no word, so only other build types get a prefix before "(Build #…)".
const char* BuildTypeWord(unsigned type) {
    switch (type) {
    case 0:
    case 4: return "";
    case 1: return "Internal ";
    case 2: return "Alpha ";
    case 3: return "Beta ";
    default: return "??? ";
    }
}

// The program's own revision: 1.0-0, build 5263.
const FsaRevision kCliRevision = {(1u << 24) | (0u << 16) | (4u << 8) | 0u, 5263};

// Lines whose revision is all zero come back empty from VcRevisionLine and so drop out. The
// firmware line uses the build-only form.
std::string RevisionLines(const FSA_GENERAL_INFO& info, bool withCli) {
    std::string out;
    if (withCli) out += VcRevisionLine("                CLI", kCliRevision);
    out += VcRevisionLine("                API", info.ApiRevision);
    out += VcRevisionLine("            Service", info.ServiceRevision);
    out += VcRevisionLine("         Remote API", info.RemoteApiRevision);
    out += VcRevisionLine("    Miniport Driver", info.MiniportDriverRevision);
    out += VcRevisionLine("Controller Software", info.AdapterRevision);
    out += VcRevisionLine("    Controller BIOS", info.BiosRevision);
    out += VcBuildOnlyRevisionLine("Controller Firmware", info.MonitorRevision);
    out += VcRevisionLine("Controller Hardware", info.HardwareRevision);
    return out;
}

// Update and compare share everything but the mode and the success line.
FSA_NODISCARD int FirmwareUpdateOrCompare(CVornCmdCLI* cli, CParamValueArray& params, unsigned mode, const char* success) {
    if (!CheckAdapterOpen(cli)) return 0;
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[FSA_UFI_BUFFER_SIZE]);
    if (!buffer) return FsaCheckStatus(kStsNoMemory, cli);
    const char* file = static_cast<CParamString&>(params.P(0));
    FSA_STATUS status = FsaCreateUFIfromFileEx(file, buffer.get(), FSA_UFI_BUFFER_SIZE);
    if (status == FSA_STS_SUCCESS) {
        status = FsaUpdateFlashImages(buffer.get(), mode, VcHandle(OpenHandle(cli)));
        if (status == FSA_STS_SUCCESS) VcShowText(cli, success);
    }
    return FsaCheckStatus(status, cli);
}

}  // namespace

// ---- formatting ---------------------------------------------------------------------------------

std::string VcRevisionLine(const char* label, const FsaRevision& r) {
    // Byte 3 of external is the major number, byte 2 the minor, byte 1 the build type and byte 0
    // the dash number. Example: 0x01020300 with build 7 gives "label: 1.2-0 Beta (Build #7)".
    const unsigned dash = r.external & 0xFF, type = (r.external >> 8) & 0xFF;
    const unsigned minor = (r.external >> 16) & 0xFF, major = r.external >> 24;
    // A revision with no major, no type and no build yields no line at all.
    if (major == 0 && type == 0 && r.buildNumber == 0) return "";
    if (r.buildNumber != 0)
        return VcFormat("%s: %u.%u-%u %s(Build #%u)\n", label, major, minor, dash, BuildTypeWord(type),
                        static_cast<unsigned>(r.buildNumber));
    // With build 0 but a nonzero major or type, only "major.minor" is shown, for example "1.2".
    return VcFormat("%s: %u.%u\n", label, major, minor);
}

std::string VcBuildOnlyRevisionLine(const char* label, const FsaRevision& r) {
    const unsigned type = (r.external >> 8) & 0xFF;
    // Both a nonzero type and a nonzero build are needed; otherwise the firmware line is left out.
    if (type == 0 || r.buildNumber == 0) return "";
    return VcFormat("%s: (Build #%u)\n", label, static_cast<unsigned>(r.buildNumber));
}

std::string VcFormatControllerFacts(const VC_CONTROLLER_DETAILS& d) {
    std::string out;
    // The library names this host ".": only another computer is shown.
    if (!d.hostName.empty() && d.hostName != ".") out += VcFormat("         Remote Computer: %s\n", d.hostName.c_str());
    out += VcFormat("             Device Name: %s\n", d.deviceName.c_str());
    out += VcFormat("         Controller Type: %s\n", d.typeText.c_str());
    out += VcFormat("             Access Mode: %s\n", AccessWord(d.access));
    if (d.signature == kSignature) {
        // The serial is printed as eight hex digits padded with spaces, uppercased, and then loses
        // its first two characters. Example: 0x12abcdef becomes "12ABCDEF" and then "ABCDEF".
        std::string serial = VcFormat("%8x", d.serial);
        for (char& c : serial) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out += VcFormat("Controller Serial Number: Last Six Digits = %s\n", serial.substr(2).c_str());
    } else {
        out += "Controller Serial Number: Engineering Prototype\n";
    }
    // Chooses only the wording: the same two values are printed either way.
    if (d.channels) {
        out += VcFormat("      Number of Channels: %u\n", static_cast<unsigned>(d.buses));
        out += VcFormat("     Devices per Channel: %u\n", static_cast<unsigned>(d.devicesPerBus));
    } else {
        out += VcFormat("         Number of Buses: %u\n", static_cast<unsigned>(d.buses));
        out += VcFormat("         Devices per Bus: %u\n", static_cast<unsigned>(d.devicesPerBus));
    }
    out += VcFormat("          Controller CPU: %s\n", ProcessorWord(d.processor));
    if (d.speedMhz != 0) out += VcFormat("    Controller CPU Speed: %u Mhz\n", static_cast<unsigned>(d.speedMhz));
    // Whole megabytes, truncated. Example: 134217728 bytes gives 128.
    out += VcFormat("       Controller Memory: %u Mbytes\n", static_cast<unsigned>(d.memoryBytes >> 20));
    out += VcFormat("           Battery State: %s\n", BatteryWord(d.battery));
    out += "\n";
    return out;
}

const char* TranslateBusTypeToText(uint32_t type) {
    switch (type) {
    case 0: return "NoInfo";
    case 1: return "Slow";
    case 2: return "SlowWide";
    case 3: return "Fast";
    case 4: return "FastWide";
    case 5: return "Ultra";
    case 6: return "UltraWide";
    case 7: return "Ultra2LVD";
    case 8: return "FibreChnl";
    case 9: return "Ultra160";
    case 10: return "Ultra320";
    default: return "Unknown";
    }
}

std::string VcFormatAdapterRow(const std::string& name, const std::string& type, uint32_t availability,
                               bool clustered) {
    // An availability the table lacks shows as unknown.
    const char* word = availability < 4 ? availStrings[availability] : availStrings[1];
    // Name and type are cut to 19 and 13 characters so that long names cannot shift the columns.
    return VcFormat("%-19.19s%-13.13s      %s", name.c_str(), type.c_str(), word) +
           (clustered ? "        Yes\n" : "        No\n");
}

// ---- handlers -------------------------------------------------------------------------------------

int DoControllerList(CVornCmdCLI* cli, CParamValueArray& params) {
    // With no name given, "." stands for this host. A name starting with two backslashes is parsed
    // into a host and a domain, and the host is required.
    CParamString& given = static_cast<CParamString&>(params.P(0));
    std::string computer = given.Specified() ? static_cast<const char*>(given) : ".";
    std::string parsedDomain;
    if (computer.size() >= 2 && computer[0] == '\\' && computer[1] == '\\') {
        // A byte-by-byte widening, which keeps ASCII names unchanged for the wide parser.
        std::wstring wide(computer.begin(), computer.end());
        // Each buffer is one element larger than the limit passed, which leaves room for the
        // terminator.
        wchar_t adapter[261] = {}, host[52] = {}, domain[52] = {};
        const FSA_STATUS status = FsaParseAdapterName(wide.c_str(), adapter, 260, host, 51, domain, 51);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        if (host[0] == L'\0') return FsaCheckStatus(kStsNoComputer, cli);
        computer = Narrow(host, 51);
        parsedDomain = Narrow(domain, 51);
    }
    std::string domain = parsedDomain;
    const VcSwitch domainSwitch(params, "/domain");
    // /domain wins over a domain parsed from the name. If both are given, a warning is reported
    // and the listing goes on.
    if (domainSwitch.Given()) {
        domain = domainSwitch.Text();
        // A warning: the listing goes on with the switch's domain.
        if (!parsedDomain.empty()) (void)FsaCheckStatus(kStsTwoDomains, cli);
    }
    VcShowText(cli, "\n");
    cli->DisplayOutputF("%s%s%s%s\n", "Adapter Name       ", "Adapter Type       ", "Availability       ", "Clustering");
    cli->DisplayOutputF("%s%s%s%s\n", "------------       ", "-------------      ", "------------       ", "------------");
    // Rows are printed by DisplayAdapters as the adapters are enumerated; the status is reported
    // after the closing blank line.
    const FSA_STATUS status = FsaEnumAdaptersA(computer.c_str(), domain.c_str(), cli, DisplayAdapters);
    VcShowText(cli, "\n");
    return FsaCheckStatus(status, cli);
}

// With no adapter open, only the component revisions from the library's general information are
// shown. Otherwise a page is shown for each clustered partner, or one page when there are none.
// Each page has the controller facts and revisions, and the CLI revision appears on the first page
// only.
FSA_NODISCARD int DisplayDetails(CVornCmdCLI* cli) {
    const unsigned open = OpenHandle(cli);
    if (open == 0) {
        VcShowText(cli, "Component Revisions\n-------------------\n");
        FSA_GENERAL_INFO info;
        FsaGetGeneralInformation(nullptr, &info);
        VcShowText(cli, RevisionLines(info, true));
        return 1;
    }
    FSA_GENERAL_INFO openInfo;
    FsaGetGeneralInformation(VcHandle(open), &openInfo);
    // A clustered count of 0 or 1 still gives one page.
    const unsigned count = cli->GetClusteredCount() > 1 ? cli->GetClusteredCount() : 1;
    for (unsigned i = 0; i < count; ++i) {
        void* handle = nullptr;
        // If no handle exists for the index, that page is read through the open adapter's handle.
        if (FsaGetHandleFromIndex(VcHandle(open), i, &handle) != FSA_STS_SUCCESS) handle = VcHandle(open);
        FSA_GENERAL_INFO info;
        FsaGetGeneralInformation(handle, &info);
        // The battery is read before the page is shown: a read that failed,
        // refused or on its way, ends the command with its error rather than
        // a page whose battery is a guess.
        int battery = -1;
        const FSA_STATUS batteryRead = VcNvramBatteryState(VcHandleNumber(handle), &battery);
        if (batteryRead != FSA_STS_SUCCESS) return FsaCheckStatus(batteryRead, cli);
        if (i != 0) VcShowText(cli, "\n\n");
        VcShowText(cli, cli->GetClusteredCount() > 1 ? VcFormat("Clustered Partner Controller %d Information\n", static_cast<int>(i))
                                               : std::string("Controller Information\n"));
        VcShowText(cli, "----------------------\n");
        VC_CONTROLLER_DETAILS d;
        d.hostName = VcAdapterTextForDisplay(Narrow(info.HostName, 52));
        d.deviceName = VcAdapterTextForDisplay(Narrow(info.AdapterName, 16));
        d.typeText = AdapterText(info.AdapterTypeText, 18);
        d.access = info.Access;
        d.serial = info.SerialNumber;
        d.signature = info.SerialNumber2;
        // Whether to say channels or buses is taken from the open adapter, not from each partner.
        d.channels = openInfo.OemFlavour == 4;
        d.buses = info.NumberOfBuses;
        d.devicesPerBus = info.DevicesPerBus;
        d.processor = info.ProcessorType;
        d.speedMhz = info.ProcessorSpeed;
        d.memoryBytes = info.MemorySize;
        d.battery = battery;
        VcShowText(cli, VcFormatControllerFacts(d));
        VcShowText(cli, "Component Revisions\n-------------------\n");
        VcShowText(cli, RevisionLines(info, i == 0));
    }
    return 1;
}

int DoControllerDetails(CVornCmdCLI* cli, CParamValueArray&) { return DisplayDetails(cli); }

int DoControllerShowChannels(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    std::string rows;
    // The rows gather in a string, so the headings are printed only once the enumeration has
    // succeeded.
    const FSA_STATUS status = FsaEnumChannels(VcHandle(OpenHandle(cli)), &rows, OutputChannelInfo);
    // A failed listing shows its error alone, not an empty table.
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    VcShowText(cli, "\nCh#  Host ID  Targets  Type       Max Usage\n");
    VcShowText(cli, "---  -------  -------  ---------  ---------\n");
    VcShowText(cli, rows);
    return 1;
}

int DoControllerReset_scsi_bus(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const long long bus = static_cast<CParamInt&>(params.P(0));
    return FsaCheckStatus(FsaResetScsiBus(VcHandle(OpenHandle(cli)), static_cast<unsigned>(bus)), cli);
}

int DoControllerRescan(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    // Rescan is a pause with 1 followed by a resume with 0; if the pause fails, no resume is sent.
    const FSA_STATUS paused = FsaPauseResumeIo(VcHandle(OpenHandle(cli)), 1);
    if (paused != FSA_STS_SUCCESS) return FsaCheckStatus(paused, cli);
    return FsaCheckStatus(FsaPauseResumeIo(VcHandle(OpenHandle(cli)), 0), cli);
}

int DoControllerPause_io(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // Refused when two or more controllers are clustered.
    if (cli->GetClusteredCount() >= 2) {
        cli->DisplayCommandError("This command is not available in a clustered environment.");
        return 0;
    }
    CParamInt& given = static_cast<CParamInt&>(params.P(0));
    const unsigned seconds = given.Specified() ? static_cast<unsigned>(static_cast<long long>(given)) : kDefaultPause;
    return FsaCheckStatus(FsaPauseResumeIo(VcHandle(OpenHandle(cli)), seconds), cli);
}

int DoControllerResume_io(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaPauseResumeIo(VcHandle(OpenHandle(cli)), 0), cli);
}

int DoControllerSetContainerVerify(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // A 0 from CheckAdapterPartner ends the command without calling the library.
    const unsigned handle = CheckAdapterPartner(cli, VcSwitch(params, "/cluster_partner").Value<CParamInt>());
    if (handle == 0) return 0;
    const bool enabled = VcSwitch(params, "/verify_enabled").On(true);
    return FsaCheckStatus(VcVerifyContainer(handle, enabled ? 1 : 0), cli);
}

int DoControllerShowContainerVerify(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const unsigned handle = CheckAdapterPartner(cli, VcSwitch(params, "/cluster_partner").Value<CParamInt>());
    if (handle == 0) return 0;
    // info[0] nonzero means enabled and info[1] holds the error count; info[2] is not read.
    uint32_t info[3] = {};
    const FSA_STATUS status = VcVerifyContainerGetInfo(handle, info);
    if (status == FSA_STS_SUCCESS) {
        if (info[0] != 0)
            VcShowText(cli, VcFormat("Container verify ENABLED\nErrors found %u\n", static_cast<unsigned>(info[1])));
        else
            VcShowText(cli, "Container verify DISABLED\n");
    }
    return FsaCheckStatus(status, cli);
}

int DoControllerSetBenchmark(CVornCmdCLI* cli, CParamValueArray& params) {
    // The switch is read before the adapter check; enabled is sent as 1, anything else as 0.
    const int state = VcSwitch(params, "/enabled").On() ? 1 : 0;
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FsaSetBenchmarkState(VcHandle(OpenHandle(cli)), state), cli);
}

int DoControllerShowBenchmark(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    int state = 0;
    const FSA_STATUS status = FsaGetBenchmarkState(VcHandle(OpenHandle(cli)), &state);
    if (status == FSA_STS_SUCCESS) VcShowText(cli, std::string("\nState\n---------\n") + (state ? "ENABLED\n" : "DISABLED\n"));
    return FsaCheckStatus(status, cli);
}

int DoControllerFree_snapshots(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(VcFreeUnconfigSnapshots(OpenHandle(cli)), cli);
}

int DoControllerShowUnconfigured_snapshots(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    int inUse = 0;
    // Any failure reports only its status, with no line about NVRAM.
    const FSA_STATUS status = VcHasUnconfigSnapshots(OpenHandle(cli), &inUse);
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    VcShowText(cli, inUse ? "\nNVRAM is being used for unconfigured snapshots\n"
                    : "\nNo NVRAM is being used for unconfigured snapshots\n");
    return 1;
}

int DoControllerFirmwareUpdate(CVornCmdCLI* cli, CParamValueArray& params) {
    return FirmwareUpdateOrCompare(
        cli, params, 1, "\n!!The controller's firmware has been successfully updated; you need to restart the system!!.\n");
}

int DoControllerFirmwareCompare(CVornCmdCLI* cli, CParamValueArray& params) {
    return FirmwareUpdateOrCompare(cli, params, 0,
                                   "\nThe controller's firmware matches the firmware in the specified flash image file.\n");
}

int DoControllerFirmwareSave(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /unconditional is passed as 1, otherwise 0; the file name comes from position 0.
    const int unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    const char* file = static_cast<CParamString&>(params.P(0));
    return FsaCheckStatus(FsaReadFlashToFile(VcHandle(OpenHandle(cli)), file, unconditional), cli);
}
