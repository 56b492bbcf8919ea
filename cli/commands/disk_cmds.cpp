/*
 * Holds the handlers of the disk commands and the functions that lay out their rows. Most handlers
 * check that the adapter is open, complete the given SCSI address with FixUpScsiDevice, turn it
 * into the library's device record, make one fsa call and hand its status to FsaCheckStatus. Disk
 * list, show partition and show space build their whole text inside VcReadWhole and show it only
 * afterwards, so a walk that is read again after a configuration change is shown once. Show smart
 * and set smart print device by device instead. DeviceWalk holds the one-device-or-all stepping
 * that disk list and both smart commands share.
 */
#include "commands/disk_cmds.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_container.h"
#include "fsa_devices.h"
#include "fsa_threads.h"

namespace {

// Both are end-of-walk answers, not errors: a walk that gets one stops normally and still shows
// its heading.
constexpr FSA_STATUS kNoMoreDevices = 10, kNoMorePartitions = 13;
// The flavour that keeps the "B:ID:L" column word; every other flavour gets "C:ID:L".
constexpr unsigned kFlavourTolvar = 3;
// Passed to CliWaitForTask to say which kind of running task a /wait waits for.
constexpr unsigned kFunctionDiskClear = 0, kFunctionVerify = 1;
// Disk rows carry the block, usage, shared and rate columns; processor rows stop after the type.
constexpr unsigned kTypeDisk = 0, kTypeProcessor = 3;
// Most defects one listing takes (count + 10 entries are asked for): a
// count from the drive beyond it is not sized from.
constexpr unsigned kMaxDefectsListed = 65536;

// Swaps the first "B:ID:L" in a heading template for the flavour's word. With flavour 0, "B:ID:L
// Device" becomes "C:ID:L  Device". Six characters are replaced, the length of both words, so the
// columns below stay aligned. A line without the placeholder comes back unchanged.
std::string WithDeviceWord(const char* line, unsigned flavour) {
    std::string s(line);
    const size_t at = s.find("B:ID:L");
    if (at != std::string::npos) s.replace(at, 6, VcDeviceColumnWord(flavour));
    return s;
}

unsigned Flavour(CVornCmdCLI* cli) { return cli->GetCommonInfo()->generalInfo.oemFlavour; }

// Value-initialising out keeps every member other than bus, target and lun at zero. Bus, id and
// lun are narrowed to 8 bits.
FSA_STORAGE_DEVICE ToDevice(const CParamScsiDevice& d) {
    FSA_STORAGE_DEVICE out{};
    out.scsi.bus = static_cast<uint8_t>(d.Bus());
    out.scsi.target = static_cast<uint8_t>(d.Id());
    out.scsi.lun = static_cast<uint8_t>(d.Lun());
    return out;
}

// The VC_DEVICE form that CliWaitForTask takes for a /wait.
VC_DEVICE ToVcDevice(const CParamScsiDevice& d) {
    VC_DEVICE out;
    out.bus = d.Bus();
    out.id = d.Id();
    out.lun = d.Lun();
    return out;
}

// The target is zero-padded to two digits, so bus 0, target 3, lun 0 prints "0:03:0", six wide
// like the "B:ID:L" column.
std::string Address(const FSA_STORAGE_DEVICE& d) {
    return VcFormat("%1d:%02d:%1d", d.scsi.bus, d.scsi.target, d.scsi.lun);
}

std::string AdapterText(const char* text, size_t width) { return VcAdapterTextForDisplay(text, width); }

// A listing's heading, shown before its first row or at its quiet end: a
// listing whose first request fails shows its error alone.
class ListHeading {
public:
    ListHeading(CVornCmdCLI* cli, std::string text) : cli_(cli), text_(std::move(text)) {}
    // Only the first call shows the text; later calls do nothing, so callers can call it before
    // every row and again at the end.
    void Show() {
        if (shown_) return;
        shown_ = true;
        VcShowText(cli_, text_);
    }

private:
    CVornCmdCLI* cli_;
    std::string text_;
    bool shown_ = false;
};

// The one-device-or-all walk of disk list, show smart and set smart.
struct DeviceWalk {
    // The walk's mode, passed with Key() on each read. It is 1 for a walk over all devices, which
    // starts at the first device with no key and then moves past the key. It is 0 for a single
    // device read by its own key, as disk blink also reads one.
    int next = 1;
    bool haveKey = false;
    bool single = false;
    FSA_STORAGE_DEVICE key{};

    // A walk covers every device when /all is on or no device was given; otherwise it reads only
    // the given device.
    DeviceWalk(CVornCmdCLI* cli, CParamValueArray& params, bool all) {
        CParamScsiDevice& given = static_cast<CParamScsiDevice&>(params.P(0).As<CParamScsiDevice>());
        if (!all && given.Specified()) {
            // Always 1: it only fills in the parts not given.
            (void)FixUpScsiDevice(cli, given, 0);
            key = ToDevice(given);
            haveKey = true;
            single = true;
            next = 0;
        }
    }
    // Null until the walk has a key, which asks the library for the first device.
    const FSA_STORAGE_DEVICE* Key() const { return haveKey ? &key : nullptr; }
    // After a record: false when the walk is over.
    bool Advance(const FSA_STORAGE_DEVICE& device) {
        // A single-device walk ends after its one record. Otherwise the record's device becomes
        // the key, so the next read moves past it.
        if (single) return false;
        key = device;
        haveKey = true;
        return true;
    }
};

// One start of a verify or zero task, with its wait.
FSA_NODISCARD int StartDeviceTask(CVornCmdCLI* cli, CParamValueArray& params, unsigned operation, unsigned function) {
    // Parameter 0 is the device; its missing parts come from FixUpScsiDevice before the address is
    // taken.
    CParamScsiDevice& given = params.P(0).As<CParamScsiDevice>();
    // Always 1: it only fills in the parts not given.
    (void)FixUpScsiDevice(cli, given, 0);
    const FSA_STORAGE_DEVICE device = ToDevice(given);
    // No operation record is sent: the operation code alone picks verify, verify with repair, zero
    // or forced zero.
    const FSA_STATUS status = FsaStorageDevice(VcOpenHandle(cli), &device, operation, nullptr);
    // A task that never started is not waited for.
    if (status == FSA_STS_SUCCESS && VcSwitch(params, "/wait").On()) {
        (void)FsaPHSleep(2000);  // always 1
        // The wait names the device in the VC_DEVICE form, built from the same completed
        // parameter.
        const VC_DEVICE vc = ToVcDevice(given);
        // A task that ended badly fails the command after its message.
        if (!VcCheckWait(CliWaitForTask(cli, function, 0, nullptr, &vc), cli)) return 0;
    }
    // After a successful wait, the start's own status still decides the result.
    return FsaCheckStatus(status, cli);
}

}  // namespace

const char* VcDeviceColumnWord(unsigned flavour) { return flavour == kFlavourTolvar ? "B:ID:L" : "C:ID:L"; }

// Every word is 15 characters wide, the width of "Not Initialized", so the Shared column after it
// stays aligned. Unknown states print question marks padded to the same width.
const char* VcDiskUsageWord(unsigned state) {
    switch (state) {
    case 0: return "Not Initialized";
    case 1: return "Initialized    ";
    case 2: return "DOS            ";
    case 3: return "Offline        ";
    case 4: return "Unowned        ";
    case 5: return "Detached       ";
    default: return "???????        ";
    }
}

// Indices 0 to 7 pick a padded word. Any other kind gives "", which leaves the row without its
// usage text.
const char* VcSpaceUsageWord(unsigned kind) {
    static const char* const kWords[] = {"Free      ", "Container ", "Orphan    ", "Rebuild   ",
                                         "Dead      ", "Conflict  ", "Unconfig  ", "Unknown   "};
    return kind < 8 ? kWords[kind] : "";
}

bool VcDiskListShows(const FSA_STORAGE_DEVICE_INFO& info) {
    if (info.DeviceType == kTypeDisk) return true;
    return info.DeviceType == kTypeProcessor && info.EnclosureKind != 3;
}

// /full adds the removable, vendor, product and revision columns between Device Type and Blocks.
std::string VcFormatDiskListHeading(unsigned flavour, bool full) {
    if (full)
        return WithDeviceWord("\nB:ID:L  Device Type     Removable media  Vendor-ID Product-ID        Rev   Blocks    Bytes/Block Usage            Shared Rate\n", flavour) +
               "------  --------------  ---------------  --------- ----------------  ----- --------- ----------- ---------------- ------ ----\n";
    return WithDeviceWord("\nB:ID:L  Device Type     Blocks    Bytes/Block Usage            Shared Rate\n", flavour) +
           "------  --------------  --------- ----------- ---------------- ------ ----\n";
}

// A processor row ends after its type, a disk row adds its size and state columns, and /full
// inserts the identity columns in between. Blocks and sizes are cast to unsigned before printing.
std::string VcFormatDiskListLine(const FSA_STORAGE_DEVICE_INFO& info, bool full) {
    const bool disk = info.DeviceType == kTypeDisk;
    std::string out = Address(info.Device);
    out += VcFormat("   %-14s", disk ? "Disk" : "Processor");
    if (full) {
        out += info.IsRemovable ? "  Y           " : "  N           ";
        // Each identity field is read no further than its array size, then padded to its column
        // width: 8 for vendor, 16 for product, 4 for revision.
        out += "     " + VcPaddedToColumns(AdapterText(info.Vendor, sizeof info.Vendor), 8);
        out += "  " + VcPaddedToColumns(AdapterText(info.Product, sizeof info.Product), 16);
        out += "  " + VcPaddedToColumns(AdapterText(info.Revision, sizeof info.Revision), 4);
    }
    if (disk) {
        out += VcFormat("  %-9u", static_cast<unsigned>(info.Blocks));
        out += VcFormat(" %-11u", static_cast<unsigned>(info.BlockSize));
        out += VcFormat(" %-s", VcDiskUsageWord(info.InitState));
        out += info.IsShared ? "  YES" : "  NO ";
        out += VcFormat("    %-4u", static_cast<unsigned>(info.Rate));
    }
    return out + "\n";
}

// Three heading lines come before the dashes; only the third holds the device word, so only it
// goes through WithDeviceWord.
std::string VcFormatSmartHeading(unsigned flavour, bool full) {
    if (full)
        return std::string("\n        Smart    Method of         Enable ") +
               "\n        Capable  Informational     Exception  Performance  Log     Interval       Report  Error  " +
               WithDeviceWord("\nB:ID:L  Device   Exceptions(MRIE)  Control    Enabled      Errors  Timer (secs.)  Count   Count  \n", flavour) +
               "------  -------  ----------------  ---------  -----------  ------  -------------  ------  ------\n";
    return std::string("\n        Smart    Method of         Enable ") +
           "\n        Capable  Informational     Exception  Performance  Error  " +
           WithDeviceWord("\nB:ID:L  Device   Exceptions(MRIE)  Control    Enabled      Count  \n", flavour) +
           "------  -------  ----------------  ---------  -----------  ------\n";
}

// A device without valid SMART data gets only its address and "N". With changeable, an X marks
// each field the drive lets be changed, and no values or error count follow.
std::string VcFormatSmartLine(const FSA_SMART_DATA& s, bool full, bool changeable) {
    std::string out = Address(s.Device);
    if (!s.Valid) return out + "     N\n";
    out += "     Y";
    if (changeable) {
        out += s.MrieChangeable ? "           X" : "            ";
        out += s.DexcptChangeable ? "               X" : "                ";
        out += s.PerfChangeable ? "           X" : "            ";
        if (full) {
            out += s.LogErrChangeable ? "          X" : "           ";
            out += s.IntervalTimerChangeable ? "          X" : "           ";
            out += s.ReportCountChangeable ? "           X" : "            ";
        }
        return out + "\n";
    }
    out += VcFormat("            %1u", static_cast<unsigned>(s.Mrie));
    // Dexcpt set prints N under "Enable Exception Control", so this column reads opposite to the
    // field.
    out += s.Dexcpt ? "             N" : "             Y";
    out += s.Perf ? "           Y" : "           N";
    if (full) {
        out += s.LogErr ? "          Y" : "          N";
        // The stored timer is divided by 10 before printing: 600 shows as 60.
        out += VcFormat("  %9u", static_cast<unsigned>(s.IntervalTimer / 10));
        out += VcFormat("     %9u", static_cast<unsigned>(s.ReportCount));
    } else {
        // The short layout pads where the log, timer and report columns would be, so the error
        // count lines up under its heading.
        out += "      ";
    }
    // The column is 8 wide; a wider count still keeps a blank before it.
    out += VcFormat(" %7u", static_cast<unsigned>(s.ErrorCount));
    return out + "\n";
}

int DoDiskList(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const bool full = VcSwitch(params, "/full").On();
    // Kept const so that every read of the walk starts from a fresh copy (see the copy inside the
    // read).
    const DeviceWalk start(cli, params, VcSwitch(params, "/all").On());
    const std::string heading = VcFormatDiskListHeading(Flavour(cli), full);
    // The walk over the devices is read whole, then shown: one during which
    // the configuration changed is read again. A device that refuses its
    // description is the adapter's answer, shown as it is: a refusal alone
    // does not tell that the device went.
    std::string text;
    FSA_STATUS failure = FSA_STS_SUCCESS;
    // The text and failure are reset on each pass, so a walk read again after a change does not
    // repeat rows or keep an old failure.
    const FSA_STATUS whole = VcReadWhole(cli->GetCommonInfo()->adapterHandle, [&](bool*) {
        text.clear();
        failure = FSA_STS_SUCCESS;
        DeviceWalk walk = start;
        bool headed = false;
        for (;;) {
            FSA_STORAGE_DEVICE_INFO info;
            std::memset(&info, 0, sizeof info);
            const FSA_STATUS status = FsaGetStorageDeviceInfo(VcOpenHandle(cli), walk.next, walk.Key(), &info);
            // A failure other than the end stops the walk with the rows read so far. If it is the
            // very first answer, no heading is added, and the error stands alone.
            if (status != FSA_STS_SUCCESS && status != kNoMoreDevices) return failure = status;
            // The heading goes in on the first good or end answer, so an adapter with no devices
            // still shows it.
            if (!headed) text += heading;
            headed = true;
            if (status == kNoMoreDevices) return failure;
            if (VcDiskListShows(info)) text += VcFormatDiskListLine(info, full);
            // Advance is reached only after a good record, so a single-device walk ends here after
            // its one row.
            if (!walk.Advance(info.Device)) return failure;
        }
    });
    // The walk could not be read steadily, so nothing read is shown, only the status.
    if (whole == FSA_STS_CONFIGURATION_CHANGED) return FsaCheckStatus(whole, cli);
    VcShowText(cli, text);
    // The rows before a failed device are shown first, then its error.
    if (failure != FSA_STS_SUCCESS) return FsaCheckStatus(failure, cli);
    if (whole != FSA_STS_SUCCESS) return FsaCheckStatus(whole, cli);
    return 1;
}

int DoDiskVerify(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /repair picks the verify that also fixes; both wait on the verify kind of task.
    return StartDeviceTask(cli, params, VcSwitch(params, "/repair").On() ? FSA_DEVOP_VERIFY_FIX : FSA_DEVOP_VERIFY,
                           kFunctionVerify);
}

int DoDiskZero(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /always picks the forced zero; both wait on the disk-clear kind of task.
    return StartDeviceTask(cli, params, VcSwitch(params, "/always").On() ? FSA_DEVOP_ZERO_FORCE : FSA_DEVOP_ZERO,
                           kFunctionDiskClear);
}

int DoDiskInitialize(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamScsiDevice& given = params.P(0).As<CParamScsiDevice>();
    // Always 1: it only fills in the parts not given.
    (void)FixUpScsiDevice(cli, given, 0);
    const FSA_STORAGE_DEVICE device = ToDevice(given);
    // /always and /unconditional each pass as a 1 or 0 flag to the initialise call.
    return FsaCheckStatus(FsaInitStorageDeviceForFsa(VcOpenHandle(cli), VcSwitch(params, "/always").On() ? 1 : 0, &device,
                                                     VcSwitch(params, "/unconditional").On() ? 1 : 0),
                          cli);
}

int DoDiskBlink(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamScsiDevice& given = params.P(0).As<CParamScsiDevice>();
    // Always 1: it only fills in the parts not given.
    (void)FixUpScsiDevice(cli, given, 0);
    const FSA_STORAGE_DEVICE device = ToDevice(given);
    // Parameter 1 is the blink time, narrowed to 32 bits for the record.
    const long long seconds = static_cast<CParamInt&>(params.P(1));
    FSA_DEVICE_OPERATION_RECORD record;
    std::memset(&record, 0, sizeof record);
    record.Operation = FSA_DEVOP_BLINK;
    record.Seconds = static_cast<int32_t>(seconds);
    // Unlike verify and zero, blink sends a record carrying the operation and its seconds.
    const FSA_STATUS status = FsaStorageDevice(VcOpenHandle(cli), &device, FSA_DEVOP_BLINK, &record);
    if (status == FSA_STS_SUCCESS && VcSwitch(params, "/wait").On()) {
        // With /wait, the device is polled in rounds until it reports it is no longer blinking. A
        // failed poll returns that poll's status in place of the blink's.
        for (;;) {
            (void)FsaPHSleep(1000);  // always 1
            FSA_STORAGE_DEVICE_INFO info;
            const FSA_STATUS st = FsaGetStorageDeviceInfo(VcOpenHandle(cli), 0, &device, &info);
            if (st != FSA_STS_SUCCESS) return FsaCheckStatus(st, cli);
            if (!info.IsBlinking) break;
        }
    }
    return FsaCheckStatus(status, cli);
}

int DoDiskRemoveDeadPartitions(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // CheckAdapterPartner takes the /cluster_partner value, and a 0 from it stops the command
    // before anything is removed.
    CParamInt* partner = VcSwitch(params, "/cluster_partner").Value<CParamInt>();
    if (CheckAdapterPartner(cli, partner) == 0) return 0;
    CParamScsiDevice& given = params.P(0).As<CParamScsiDevice>();
    // Always 1: it only fills in the parts not given.
    (void)FixUpScsiDevice(cli, given, 0);
    const FSA_STORAGE_DEVICE device = ToDevice(given);
    return FsaCheckStatus(FsaStorageDevice(VcOpenHandle(cli), &device, FSA_DEVOP_REMOVE_DEAD, nullptr), cli);
}

int DoDiskSetDefault(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamScsiDevice& given = params.P(0).As<CParamScsiDevice>();
    // Without a device there is nothing to store, so the default is left as it was.
    if (!given.Specified()) {
        cli->DisplayCommandError("Switch Required for SET DEFAULTS command.");
        return 0;
    }
    // Always 1: it only fills in the parts not given.
    (void)FixUpScsiDevice(cli, given, 0);
    // The completed address is stored, so later commands that leave parts of an address out use
    // it.
    SetScsiDeviceDefault(cli, given);
    return 1;
}

int DoDiskShowDefault(CVornCmdCLI* cli, CParamValueArray&) {
    // The stored default is the one set disk set default writes.
    CParamScsiDevice& device = cli->GetCommonInfo()->defaultDevice;
    if (device.Specified()) cli->DisplayOutputF("\nDefault Scsi: %s\n", device.GetFormattedText().GetString());
    else cli->DisplayOutputF("\nNo Default\n");
    return 1;
}

int DoDiskShowDefects(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamScsiDevice& given = params.P(0).As<CParamScsiDevice>();
    // Always 1: it only fills in the parts not given.
    (void)FixUpScsiDevice(cli, given, 0);
    const FSA_STORAGE_DEVICE device = ToDevice(given);
    const bool full = VcSwitch(params, "/full").On();
    // List 0 is the primary defects and list 1 the grown ones; each shows its count, and with
    // /full its entries.
    for (int list = 0; list < 2; ++list) {
        unsigned count = 0;
        // A null buffer of size 0 asks only for the count.
        FSA_STATUS status = FsaGetDiskDefects(VcOpenHandle(cli), &device, list, &count, nullptr, 0);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        cli->DisplayOutputF(list == 0 ? "\nNumber of PRIMARY defects on drive: %u\n"
                                      : "\nNumber of GROWN defects on drive: %u\n",
                            count);
        if (!full || count == 0) continue;
        // Room for the count, capped, plus 10 in case the list grew between the two calls. A count
        // of 5 asks for 15 entries; 100000 asks for 65546.
        const unsigned capacity = (count < kMaxDefectsListed ? count : kMaxDefectsListed) + 10;
        std::vector<FSA_DISK_DEFECT> defects(capacity);
        status = FsaGetDiskDefects(VcOpenHandle(cli), &device, list, &count, defects.data(), capacity);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        // The second call may change count, so at most capacity entries are shown.
        const unsigned shown = count < capacity ? count : capacity;
        for (unsigned i = 0; i < shown; ++i)
            cli->DisplayOutputF("Defect %u at cylinder %u, head %u, sector %u\n", i + 1,
                                static_cast<unsigned>(defects[i].Cylinder), static_cast<unsigned>(defects[i].Head),
                                static_cast<unsigned>(defects[i].Sector));
    }
    return 1;
}

namespace {

// Walks the adapter's partitions from `from` (null: the first), read whole
// and then shown: a walk that met a change of the adapter is read again.
// Each partition gives its row (row may add none) after the heading; the
// walk's failure is shown after the rows read before it.
int ShowPartitions(CVornCmdCLI* cli, const std::string& heading, const FSA_PARTITION* from,
                   const std::function<void(const FSA_PARTITION_INFO&, std::string&)>& row) {
    std::string text;
    FSA_STATUS failure = FSA_STS_SUCCESS;
    // Each pass restarts from from, with fresh text and failure, so a walk read again does not
    // repeat rows.
    const FSA_STATUS whole = VcReadWhole(cli->GetCommonInfo()->adapterHandle, [&](bool*) {
        text.clear();
        failure = FSA_STS_SUCCESS;
        FSA_PARTITION key{};
        bool haveKey = from != nullptr, headed = false;
        if (haveKey) key = *from;
        FSA_PARTITION_INFO info;
        std::memset(&info, 0, sizeof info);
        for (;;) {
            // Mode 1 always asks for the partition after the key, or the first one when there is
            // no key yet.
            const FSA_STATUS status = FsaGetFsaPartitionInfo(VcOpenHandle(cli), 1, haveKey ? &key : nullptr, &info);
            if (status != FSA_STS_SUCCESS && status != kNoMorePartitions) return failure = status;
            if (!headed) text += heading;
            headed = true;
            if (status == kNoMorePartitions) return failure;
            // The key moves on before the row callback runs, so a row the callback skips still
            // advances the walk.
            key = info.Partition;
            haveKey = true;
            row(info, text);
        }
    });
    if (whole == FSA_STS_CONFIGURATION_CHANGED) return FsaCheckStatus(whole, cli);
    VcShowText(cli, text);
    if (failure != FSA_STS_SUCCESS) return FsaCheckStatus(failure, cli);
    if (whole != FSA_STS_SUCCESS) return FsaCheckStatus(whole, cli);
    return 1;
}

}  // namespace

int DoDiskShowPartition(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    const unsigned flavour = Flavour(cli);
    // The two heading lines above the dashes sit under a blank line; only the second holds the
    // device word.
    const std::string heading = std::string("\n") + "\nScsi   Partition     Container  MultiLevel\n" +
                                WithDeviceWord("B:ID:L Offset:Size   Num Type   Num Type   R/W\n", flavour) +
                                "------ ------------- --- ------ --- ------ ---\n";
    return ShowPartitions(cli, heading, nullptr, [](const FSA_PARTITION_INFO& info, std::string& text) {
        // A partition in state 0 adds no row.
        if (info.State == 0) return;
        // Buffers that SpaceSize2Text writes the start and size into.
        char offset[16], size[16];
        const FSA_SCSI_DEVICE& d = info.Partition.device.scsi;
        text += VcFormat("%1d:", d.bus);
        text += VcFormat("%02d:", d.target);
        text += VcFormat("%1d ", d.lun);
        text += VcFormat("%6s:", SpaceSize2Text(info.Partition.start, offset, 1));
        text += VcFormat("%6s ", SpaceSize2Text(info.Partition.size, size, 1));
        // The container number, then its type word; the parent's number and type follow the same
        // way.
        text += VcFormat("%2d  ", static_cast<int>(info.Container.id));
        text += VcContainerTypeWord(info.ContainerType);
        text += VcFormat(" %2d  ", static_cast<int>(info.Parent.id));
        text += VcContainerTypeWord(info.ParentType);
        text += VcFormat("%s ", info.IsReadOnly ? " RO" : " RW");
        text += "\n";
    });
}

int DoDiskShowSmart(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    // /view_changeable shows which fields can be changed instead of their values.
    const bool full = VcSwitch(params, "/full").On(), changeable = VcSwitch(params, "/view_changeable").On();
    DeviceWalk walk(cli, params, VcSwitch(params, "/all").On());
    ListHeading heading(cli, VcFormatSmartHeading(Flavour(cli), full));
    for (;;) {
        FSA_SMART_DATA data;
        std::memset(&data, 0, sizeof data);
        const FSA_STATUS status = FsaGetSmartDeviceInfo(VcOpenHandle(cli), walk.next, walk.Key(), &data);
        // The end shows the heading even when no device came before it, and the listing succeeds.
        if (status == kNoMoreDevices) {
            heading.Show();
            return 1;
        }
        // A failure on the first read leaves the heading unshown, so the error stands alone; a
        // later one follows the rows already printed.
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        heading.Show();
        VcShowText(cli, VcFormatSmartLine(data, full, changeable));
        if (!walk.Advance(data.Device)) return 1;
    }
}

int DoDiskSetSmart(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    DeviceWalk walk(cli, params, VcSwitch(params, "/all").On());
    for (;;) {
        FSA_SMART_DATA data;
        std::memset(&data, 0, sizeof data);
        FSA_STATUS status = FsaGetSmartDeviceInfo(VcOpenHandle(cli), walk.next, walk.Key(), &data);
        // Running out of devices ends the command with success.
        if (status == kNoMoreDevices) return 1;
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        const FSA_SCSI_DEVICE& d = data.Device.scsi;
        // A device without SMART gets a note, and the walk still moves on to the next device.
        if (!data.Valid) {
            cli->DisplayOutputF("Disk (%1d,%02d,%1d) does not support SMART error detection.\n", d.bus, d.target, d.lun);
        } else {
            const FSA_STORAGE_DEVICE device = data.Device;
            // For each device the order is update, then clear, then writing the new settings; a
            // failed update or clear stops the whole command.
            if (VcSwitch(params, "/update").On()) {
                status = FsaUpdateSmartDevice(VcOpenHandle(cli), &device);
                if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
            }
            if (VcSwitch(params, "/clear").On()) {
                status = FsaClearSmartDevice(VcOpenHandle(cli), &device);
                if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
            }
            // Only what the line gives changes; the rest stays as the drive has it.
            const VcSwitch exceptions(params, "/enable_exceptions"), logErr(params, "/logerr"), perf(params, "/perf"),
                reportCount(params, "/report_count");
            // Dexcpt holds the opposite of the switch: /enable_exceptions on stores 0.
            if (exceptions.Given()) data.Dexcpt = exceptions.On() ? 0 : 1;
            if (logErr.Given()) data.LogErr = logErr.On() ? 1 : 0;
            if (perf.Given()) data.Perf = perf.On() ? 1 : 0;
            if (reportCount.Given()) data.ReportCount = static_cast<uint32_t>(reportCount.Integer(0));
            // Writes back the record read from the drive, with only the fields given on the line
            // changed.
            status = FsaSetSmartDeviceInfo(VcOpenHandle(cli), 0, &device, &data);
            switch (status) {
            case FSA_STS_SUCCESS:
                cli->DisplayOutputF("SMART parameters on disk (%1d,%02d,%1d) were successfully set.\n", d.bus, d.target, d.lun);
                break;
            // These statuses say that some fields were not set: a note is printed and the walk
            // goes on. Any other failure ends the command.
            case 377: case 378: case 379: case 380: case 381: case 382: case 384: case 387:
                cli->DisplayOutputF("One or more SMART fields on disk (%1d,%02d,%1d) were not set.\n", d.bus, d.target, d.lun);
                break;
            default:
                return FsaCheckStatus(status, cli);
            }
        }
        if (!walk.Advance(data.Device)) return 1;
    }
}

int DoDiskShowSpace(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamScsiDevice& given = params.P(0).As<CParamScsiDevice>();
    const bool deviceGiven = given.Specified();
    // Without a device every partition is listed, as with /all.
    const bool all = VcSwitch(params, "/all").On() || !deviceGiven;
    // Always 1: it only fills in the parts not given.
    if (deviceGiven) (void)FixUpScsiDevice(cli, given, 0);
    const std::string heading = WithDeviceWord("\nScsi B:ID:L Usage      Size         \n", Flavour(cli)) +
                                "----------- ---------- -------------\n";
    FSA_PARTITION from{};
    // The walk starts from a partition key holding only the given device, with the other members
    // zero.
    if (!all) from.device = ToDevice(given);
    return ShowPartitions(cli, heading, all ? nullptr : &from, [&](const FSA_PARTITION_INFO& info, std::string& text) {
        const FSA_SCSI_DEVICE& d = info.Partition.device.scsi;
        // The walk can run on into other devices' partitions, so rows for any other address are
        // dropped.
        if (!all && (d.bus != given.Bus() || d.target != given.Id() || d.lun != given.Lun())) return;
        char offset[16], size[16];
        text += VcFormat("  %1d", d.bus);
        text += VcFormat(":%02d", d.target);
        text += VcFormat(":%1d     ", d.lun);
        // The partition's state picks the usage word; a state of 8 or above prints nothing there.
        text += VcFormat("%s", VcSpaceUsageWord(info.State));
        text += VcFormat("%6s:", SpaceSize2Text(info.Partition.start, offset, 1));
        text += VcFormat("%6s", SpaceSize2Text(info.Partition.size, size, 1));
        text += "\n";
    });
}
