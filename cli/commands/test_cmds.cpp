/*
 * Handlers of the test and cluster-test commands: they echo parsed parameters and call the adapter
 * library's partition, container, event, failover and disk-set entry points, printing what comes
 * back. Most handlers need an open adapter and pass the handle from VcOpenHandle to one library
 * call, turning its status into the result through FsaCheckStatus. Several disk-set handlers
 * instead return the raw library status as the command result. Listings that can change under the
 * adapter are built into a string inside VcReadWhole and shown once the read ends.
 * VcFormatTestEvent turns raw event records into text by reading words at fixed byte offsets.
 */
#include "commands/test_cmds.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_api.h"

namespace {

// A parameter as it was given, its control characters shown as '?'.
std::string Text(CParamValue& value) {
    // Get returns null for a parameter that carries no value; that case shows
    // CParamBase::kNoValueText instead of formatted text.
    CParamBase* base = const_cast<CParamBase*>(value.Get());
    if (base == nullptr) return CParamBase::kNoValueText;
    return VcTypedTextForDisplay(base->GetFormattedText().GetString());
}

tag_FSA_CONTAINER Tag(const CParamContainer& c) {
    // The library tag takes the container's number, UID and serial number in that order.
    return {c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
}

uint32_t Word(const unsigned char* record, unsigned offset) {
    uint32_t v;
    // memcpy reads a 32-bit word at any offset without alignment needs, in the host's byte order.
    std::memcpy(&v, record + offset, 4);
    return v;
}

// The disk set the two integer parameters name.
FSA_DISK_SET DiskSet(CParamValueArray& params) {
    FSA_DISK_SET set;
    // Zeroed so every field other than number and creator is 0.
    std::memset(&set, 0, sizeof set);
    // Parameters 0 and 1 pass through long long, so a negative value becomes a large unsigned
    // number.
    set.number = static_cast<uint64_t>(static_cast<long long>(static_cast<CParamInt&>(params.P(0))));
    set.creator = static_cast<uint64_t>(static_cast<long long>(static_cast<CParamInt&>(params.P(1))));
    return set;
}

// Adds a partition's line to the text (a std::string) the walk shows once
// it is read whole.
FSA_NODISCARD FSA_STATUS PrintPartition(unsigned event, void*, const tag_FSA_CONTAINER*, const FSA_PARTITION* partition,
                          void* user) {
    // Only events for a single partition that carry partition data add a line; any other event is
    // ignored. Success is always returned so the walk goes on.
    if (event == FSA_PARTITION_EVENT_ONE && partition != nullptr)
        *static_cast<std::string*>(user) += VcFormat("Bus : %d ID : %d LUN : %d\n", partition->device.scsi.bus,
                                                     partition->device.scsi.target, partition->device.scsi.lun);
    return FSA_STS_SUCCESS;
}

// Codes without text return null, and the caller prints a bogus-type line and no container line.
const char* TaskTypeText(uint32_t function) {
    switch (function) {
    case 0: return "Device Zero\n";
    case 1: return "Verify\n";
    case 2: return "Exercise\n";
    case 3: return "Container Clear\n";
    case 4: return "Container Copy \n";
    case 5: return "Mirror Create\n";
    case 7: return "Mirror Scrub\n";
    case 8: return "Raid5 Rebuild\n";
    case 9: return "Raid5 Scrub\n";
    case 12: return "Device Replace \n";
    case 14: return "Morph\n";
    case 15: return "Format to NTFS\n";
    case 16: return "Format to FAT\n";
    case 17: return "Mirror Rebuild\n";
    case 18: return "Snapshot Update\n";
    default: return nullptr;
    }
}

// Each event kind is one bit; kinds not listed return null and print only the leading blank line.
const char* EventText(uint32_t kind) {
    switch (kind) {
    case 1: return "Received an acknowledge event.\n";
    case 2: return "Received a close event.\n";
    case 4: return "Received a config change event.\n";
    case 8: return "Received a disk failure event.\n";
    case 16: return "Received an adapter text event.\n";
    case 32: return "Received a container change event.\n";
    case 64: return "Received a drive letter change.\n";
    case 128: return "Received a file system change event.\n";
    case 256: return "Received a container event.\n";
    case 512: return "Received a network failure event.\n";
    case 1024: return "Received an adapter paused event.";
    case 2048: return "Received an adapter resumed event.";
    case 4096: return "Received a failover change event.\n";
    case 8192: return "Received an enclosure event.\n";
    case 16384: return "Received a battery change event.\n";
    case 65536: return "Received a Global Cache change event.\n";
    case 131072: return "Received a container add event.\n";
    case 262144: return "Received a container delete event.\n";
    case 4294967295u: return "Got all events.  This is broken. \n";
    default: return nullptr;
    }
}

}  // namespace

// The record holds the event kind at offset 0; a task-progress record carries its task words from
// offset 8 on, and container events carry the container number at offset 8.
std::string VcFormatTestEvent(const unsigned char* record) {
    std::string out = "\n";
    char line[64];
    const uint32_t kind = Word(record, 0);
    if (kind == FSA_EVENT_TASK_PROGRESS) {
        // The task information from offset 8: descriptor (id, function,
        // device, container, serial), state, progress in thousandths.
        const uint32_t function = Word(record, 12);
        // Read as signed, so a container word of 0xFFFFFFFF prints as -1.
        const int32_t container = static_cast<int32_t>(Word(record, 28));
        const uint32_t state = Word(record, 44);
        const uint32_t progress = Word(record, 48);
        out += "Received a job progress event.\n";
        out += " Task Type : ";
        const char* type = TaskTypeText(function);
        out += type != nullptr ? type : "Some Bogus task type.\n";
        // The container line appears only for known task types other than codes 0 and 2.
        if (function != 0 && function != 2 && type != nullptr) {
            std::snprintf(line, sizeof line, " Container : %d\n", container);
            out += line;
        }
        out += "  TaskState : ";
        static const char* const kStates[] = {"RUNNING\n", "SUSPENDED\n", "FINISHED\n", "FAILURE\n", "TERMINATED\n"};
        // States 0 to 4 index the table, for example 3 prints FAILURE; any larger value prints
        // UNKNOWN.
        out += state < 5 ? kStates[state] : "UNKNOWN\n";
        // Progress is split into whole and tenths: 537 prints "53.7".
        std::snprintf(line, sizeof line, "  Percent Done : %d.%d\n", static_cast<int>(progress / 10),
                      static_cast<int>(progress % 10));
        out += line;
        return out;
    }
    const char* text = EventText(kind);
    if (text == nullptr) return out;
    out += text;
    // Only these kinds carry a container number worth printing.
    if (kind == 32 || kind == 64 || kind == 128 || kind == 131072 || kind == 262144) {
        std::snprintf(line, sizeof line, " Container : %d\n", static_cast<int>(Word(record, 8)));
        out += line;
    }
    return out;
}

// Prints every positional parameter and switch as typed, then converts the free-space values; the
// command returns 1 even when a conversion fails.
int DoCmdtestAll(CVornCmdCLI* cli, CParamValueArray& params) {
    cli->DisplayOutputF("Parameter FA_BOOL: %s\n", Text(params.P(0)).c_str());
    cli->DisplayOutputF("Parameter INTEGER: %s\n", Text(params.P(1)).c_str());
    cli->DisplayOutputF("Parameter STRING: %s\n", Text(params.P(2)).c_str());
    cli->DisplayOutputF("Parameter SCSI DEVICE: %s\n", Text(params.P(3)).c_str());
    cli->DisplayOutputF("Parameter FREE SPACE: %s\n", Text(params.P(4)).c_str());
    cli->DisplayOutputF("Parameter CONTAINER: %s\n\n", Text(params.P(5)).c_str());
    cli->DisplayOutputF("Switch FA_BOOL: %s\n", Text(params.SW("/boolean")).c_str());
    cli->DisplayOutputF("Switch INTEGER: %s\n", Text(params.SW("/integer")).c_str());
    cli->DisplayOutputF("Switch STRING: %s\n", Text(params.SW("/string")).c_str());
    cli->DisplayOutputF("Switch SCSI DEVICE: %s\n", Text(params.SW("/scsi_device")).c_str());
    cli->DisplayOutputF("Switch FREE SPACE: %s\n", Text(params.SW("/free_space")).c_str());
    cli->DisplayOutputF("Switch CONTAINER: %s\n", Text(params.SW("/container")).c_str());
    // The library forms of the values: only the free space can fail to
    // convert, when no default disk completes it.
    CParamFreeSpace& space = params.P(4);
    // A free space that cannot be completed gets a hint about setting a default disk.
    if (!FixUpFreeSpace(cli, space, 0))
        cli->DisplayOutputF("Try setting a valid default disk with \"disk set default\".\n");
    if (CParamFreeSpace* sw = VcSwitch(params, "/free_space").Value<CParamFreeSpace>()) {
        // The switch is only completed: a failure shows its error, and the command goes on as before.
        (void)FixUpFreeSpace(cli, *sw, 0);
    }
    return 1;
}

int DoCmdtestRptbool(CVornCmdCLI* cli, CParamValueArray& params) {
    const unsigned n = params.GetParameterCount();
    // The count covers however many repeated boolean parameters were given; the command always
    // returns 0.
    cli->DisplayOutputF("Number of parameters specified: %d\n", static_cast<int>(n));
    for (unsigned i = 0; i < n; ++i) cli->DisplayOutputF("Boolean parameter #%d: %s\n", static_cast<int>(i + 1), Text(params.P(i)).c_str());
    return 0;
}

int DoCmdtestDefaults(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    bool ok = true;
    // The call comes before "&& ok", so every fix-up runs even after an earlier one failed. The
    // first device and the first free space get argument 0, and the others get 1.
    for (unsigned i = 0; i < 3; ++i) ok = FixUpScsiDevice(cli, params.P(i), i == 0 ? 0 : 1) && ok;
    for (unsigned i = 3; i < 5; ++i) ok = FixUpFreeSpace(cli, params.P(i), i == 3 ? 0 : 1) && ok;
    cli->DisplayOutputF("Fixed up SCSI DEVICE 1: %s\n", Text(params.P(0)).c_str());
    cli->DisplayOutputF("Fixed up SCSI DEVICE 2: %s\n", Text(params.P(1)).c_str());
    cli->DisplayOutputF("Fixed up SCSI DEVICE 3: %s\n", Text(params.P(2)).c_str());
    cli->DisplayOutputF("\nFixed up FREE SPACE 1: %s\n", Text(params.P(3)).c_str());
    cli->DisplayOutputF("Fixed up FREE SPACE 2: %s\n", Text(params.P(4)).c_str());
    return ok ? 1 : 0;
}

int DoTestPartitionList(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& container = params.P(0);
    // A container that is not found ends the command with 0.
    if (!FixUpExistingContainer(cli, container)) return 0;
    const tag_FSA_CONTAINER tag = Tag(container);
    // A read that failed is shown, not a list without its rows. The
    // partitions are walked under the generation read first: a walk during
    // which it moved is made again.
    FSA_STATUS listed = FSA_STS_SUCCESS;
    std::string text;
    // The lambda never sets the change flag; it clears the text so a repeated read does not double
    // the lines.
    const FSA_STATUS whole = VcReadWhole(cli->GetCommonInfo()->adapterHandle, [&](bool*) {
        text.clear();
        FSA_STORAGE_DEVICE drives[64];
        uint32_t count = 64;
        // Up to 64 drives may be returned; a failover listing failure ends the read before
        // partitions are walked.
        listed = FsaFailoverSpace(VcOpenHandle(cli), &tag, FSA_FAILOVER_LIST, &count, drives);
        if (listed != FSA_STS_SUCCESS) return listed;
        tag_FSA_GENERATION generation{};
        listed = FsaEnumPartitionsByContainer(VcOpenHandle(cli), &generation, &tag, PrintPartition, &text);
        return listed;
    });
    if (whole == FSA_STS_CONFIGURATION_CHANGED) return FsaCheckStatus(whole, cli);
    VcShowText(cli, text);
    if (listed != FSA_STS_SUCCESS) return FsaCheckStatus(listed, cli);
    return FsaCheckStatus(whole, cli);
}

int DoTestContainerCreate(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const auto on = [&](const char* name) { return VcSwitch(params, name).On(); };
    // Volume is the default; when several type switches are on, the first in this order wins, for
    // example /stripe before /raid5.
    FSA_CONTAINER_TYPE type = 3;
    if (on("/volume")) type = 3;
    else if (on("/stripe")) type = 2;
    else if (on("/raid5")) type = 4;
    else if (on("/mirror")) type = 1;
    else if (on("/raid10")) type = 13;
    else if (on("/vofm")) type = 15;
    else if (on("/vofv")) type = 20;
    // The label buffer has 16 bytes of text plus a zero that stays in place; VcWholeCharactersIn
    // caps the copy at 16 bytes without cutting a character.
    char label[17] = {};
    const std::string labelText = VcSwitch(params, "/label").Text();
    std::memcpy(label, labelText.data(), VcWholeCharactersIn(labelText.c_str(), std::strlen(labelText.c_str()), 16));
    // Only the drive and the length of each extent count: the library
    // places it.
    FSA_STORAGE_DEVICE_SPACE spaces[VC_USED_EXTENTS_MAX];
    std::memset(spaces, 0, sizeof spaces);
    unsigned count = 0;
    // Every positional parameter is read as a free space; unspecified ones are skipped, and at
    // most VC_USED_EXTENTS_MAX extents are collected.
    for (unsigned i = 0; i < params.GetParameterCount() && count < VC_USED_EXTENTS_MAX; ++i) {
        CParamFreeSpace& space = params.P(i);
        if (!space.Specified()) continue;
        unsigned long long size = 0;
        space.GetSize(size);
        // Bus, target and LUN are cut to 8 bits each.
        spaces[count].device.scsi.bus = static_cast<uint8_t>(space.Device().Bus());
        spaces[count].device.scsi.target = static_cast<uint8_t>(space.Device().Id());
        spaces[count].device.scsi.lun = static_cast<uint8_t>(space.Device().Lun());
        spaces[count].start = 0;
        spaces[count].size = size;
        ++count;
    }
    tag_FSA_GENERATION generation{};
    // clitest shows what it prints, not the library's status.
    (void)FsaGetCurrentGeneration(VcOpenHandle(cli), &generation);
    tag_FSA_CONTAINER created{};
    const tag_FSA_CONTAINER_PARAMS request{3, 1};
    // A creation that failed is shown: a creation of several steps undoes
    // what it made, or names what is left with the command that deletes it.
    return FsaCheckStatus(
        FsaCreateContainer(VcOpenHandle(cli), &generation, label, &created, type, 32768, count, &request, spaces), cli);
}

int DoTestListContainers(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    const unsigned bytes = 32768;
    // A 32768-byte buffer holds bytes / sizeof(tag_FSA_CONTAINER) entries, and the same byte size
    // is passed to the library.
    std::vector<tag_FSA_CONTAINER> list(bytes / sizeof(tag_FSA_CONTAINER));
    tag_FSA_GENERATION generation{};
    unsigned count = 0;
    const FSA_STATUS status = FsaGetContainerList(VcOpenHandle(cli), &generation, bytes, &count, list.data());
    // A walk that failed shows its error, not an empty or short list.
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    cli->DisplayOutputF("\nContainers Found : \n");
    // The reported count is clipped to the entries the buffer holds, so a larger count cannot read
    // past it.
    if (count > list.size()) count = static_cast<unsigned>(list.size());
    for (unsigned i = 0; i < count; ++i) cli->DisplayOutputF("%d\n", static_cast<int>(list[i].id));
    return 1;
}

int DoTestGetEvent(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    std::vector<unsigned char> buffer(10240);
    bool any = false;
    // Events are drained until the poll returns anything but success; each event reuses the same
    // 10240-byte buffer.
    while (FsaPollForEvent(VcOpenHandle(cli), static_cast<unsigned>(buffer.size()), buffer.data()) == FSA_STS_SUCCESS) {
        any = true;
        cli->DisplayOutputF("%s", VcFormatTestEvent(buffer.data()).c_str());
    }
    if (!any) cli->DisplayOutputF("No Events\n");
    return 1;
}

int DoTestFailDevice(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamScsiDevice& device = params.P(0);
    FSA_STORAGE_DEVICE_SPACE space;
    std::memset(&space, 0, sizeof space);
    space.device.scsi.bus = static_cast<uint8_t>(device.Bus());
    space.device.scsi.target = static_cast<uint8_t>(device.Id());
    space.device.scsi.lun = static_cast<uint8_t>(device.Lun());
    const VcSwitch offset(params, "/offset"), size(params, "/size");
    // The extent is set only when both /offset and /size are given; otherwise start and size stay
    // 0.
    if (offset.Given() && size.Given()) {
        space.start = static_cast<uint64_t>(offset.Integer(0));
        space.size = static_cast<uint64_t>(size.Integer(0));
    }
    // An extent the library cannot carry is refused, and said so.
    const FSA_STATUS status = FsaFailPartition(VcOpenHandle(cli), 1, &space);
    // Only the two out-of-range statuses are reported; any other status, including other failures,
    // gives 1.
    if (status == FSA_STS_OFFSET_BEYOND_WORD || status == FSA_STS_SIZE_BEYOND_WORD) return FsaCheckStatus(status, cli);
    return 1;
}

int DoTestFlushCache(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& container = params.P(0);
    if (!FixUpExistingContainer(cli, container)) return 0;
    const tag_FSA_CONTAINER tag = Tag(container);
    (void)FsaFlushContainerCache(VcOpenHandle(cli), &tag);  // clitest shows what it prints, not the library's status.
    return 1;
}

int DoClutestOpenAdapterByDS(CVornCmdCLI* cli, CParamValueArray& params) {
    const FSA_DISK_SET set = DiskSet(params);
    void* handle = nullptr;
    char name[260] = {};
    const FSA_STATUS status = FsaGetAdapterNamebyDiskSet(&set, &handle, name);
    if (status == FSA_STS_SUCCESS) {
        // The name is forced to end inside its 260 bytes before it is shown.
        name[sizeof name - 1] = '\0';
        cli->DisplayOutputF("The adapter that has the disk set is found: %s\n",
                            VcAdapterTextForDisplay(name, sizeof name).c_str());
        cli->DisplayOutputF("\n");
        // An open made only for this answer; the status shown is the search's.
        if (handle != nullptr) (void)FsaCloseAdapter(handle);
    }
    return FsaCheckStatus(status, cli);
}

// Needs no open adapter and returns the library's status itself as the result.
int DoClutestSendHostId(CVornCmdCLI*, CParamValueArray&) { return static_cast<int>(FsaSendHostInfoToAdapters()); }

int DoClutestExpose(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    return FsaCheckStatus(FaclExposeContainers(), cli);
}

int DoClutestListContainer(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const FSA_DISK_SET set = DiskSet(params);
    uint32_t list[64] = {};
    uint32_t count = 64;
    const FSA_STATUS status = FaclGetContainersByDiskSet(VcOpenHandle(cli), &set, &count, list);
    if (status == FSA_STS_SUCCESS) {
        cli->DisplayOutputF("The containers that are part of the disk set are:\n");
        // The count is clipped to the 64 entries of the list.
        if (count > 64) count = 64;
        for (uint32_t i = 0; i < count; ++i) cli->DisplayOutputF("%d ", static_cast<int>(list[i]));
        cli->DisplayOutputF("\n");
    }
    return FsaCheckStatus(status, cli);
}

int DoClutestKeepAlive(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const FSA_DISK_SET set = DiskSet(params);
    // The raw library status is the command result, as it is for arbitrate and release.
    return static_cast<int>(FsaKeepClaimAlive(VcOpenHandle(cli), &set));
}

int DoClutestArbitrate(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const FSA_DISK_SET set = DiskSet(params);
    return static_cast<int>(FsaArbitrate(VcOpenHandle(cli), &set));
}

int DoClutestRelease(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const FSA_DISK_SET set = DiskSet(params);
    return static_cast<int>(FsaRelease(VcOpenHandle(cli), &set));
}

int DoClutestAifDSStartEvent(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    return static_cast<int>(FsaSendAifDSStartEvent(VcOpenHandle(cli)));
}

int DoClutestAifDSFinishEvent(CVornCmdCLI* cli, CParamValueArray&) {
    if (!CheckAdapterOpen(cli)) return 0;
    return static_cast<int>(FsaSendAifDSFinishEvent(VcOpenHandle(cli)));
}
