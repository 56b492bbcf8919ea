#include "commands/disk_set_cmds.h"

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "framework/vcos.h"
#include "fsa_api.h"

namespace {

// A set's record or member list the adapter refused (the callback hears
// FSA_STS_DS_CALLBACK_FAILURE for it).
const FSA_STATUS kStsSetRefused = 12;

// The disk set the first two integers name.
FSA_DISK_SET SetOf(CParamValueArray& params) {
    FSA_DISK_SET set{};
    set.number = static_cast<uint64_t>(static_cast<long long>(static_cast<CParamInt&>(params.P(0))));
    set.creator = static_cast<uint64_t>(static_cast<long long>(static_cast<CParamInt&>(params.P(1))));
    return set;
}

// A label field: its first characters, as many as fit whole in 32 bytes,
// the rest zero.
void CopyLabel(char* field, const char* text) {
    std::memset(field, 0, FSA_DISKSET_LABEL);
    if (text != nullptr) std::memcpy(field, text, VcWholeCharactersIn(text, std::strlen(text), FSA_DISKSET_LABEL));
}

// The drives from parameter first on, each completed from the one before
// it; at most 64 are kept, *count says how many were given.
void Drives(CVornCmdCLI* cli, CParamValueArray& params, unsigned first, FSA_STORAGE_DEVICE* drives,
            uint32_t* count) {
    const uint32_t serial = static_cast<uint32_t>(FsaGetOwnerId(VcOpenHandle(cli)));
    uint32_t n = 0;
    for (unsigned i = first; i < params.GetParameterCount(); ++i, ++n) {
        CParamScsiDevice& d = params.P(i);
        // Always 1: it only fills in the parts not given.
        (void)FixUpScsiDevice(cli, d, n > 0);
        if (n >= FSA_DISKSET_MAX_DRIVES) continue;
        drives[n] = FSA_STORAGE_DEVICE{};
        drives[n].scsi.bus = static_cast<uint8_t>(d.Bus());
        drives[n].scsi.target = static_cast<uint8_t>(d.Id());
        drives[n].scsi.lun = static_cast<uint8_t>(d.Lun());
        drives[n].scsi.serial = serial;
    }
    *count = n;
}

// The filter and switches of one listing.
struct DISK_SET_FILTER {
    CVornCmdCLI* cli;
    int allSets;
    int members;
    int full;
    char label[FSA_DISKSET_LABEL];
    bool headed;  // the heading is in text
    FSA_STATUS membersFailure;  // a member list that could not be read (it ends the walk)
    std::string text;  // what the walk read, shown after it
};

// The listing's heading, once: before the first disk set, or at the end of
// a walk that read the list and found none to show.
void ShowDiskSetHeading(DISK_SET_FILTER* filter) {
    if (filter->headed) return;
    filter->headed = true;
    filter->text += "\n" + VcFormatDiskSetHeading(filter->full != 0);
}

FSA_NODISCARD FSA_STATUS DisplayDiskSetMembers(FSA_STATUS status, void* user, FSA_STORAGE_DEVICE* device) {
    auto* filter = static_cast<DISK_SET_FILTER*>(user);
    if (status == FSA_STS_SUCCESS && device != nullptr)
        filter->text += VcFormat("    %1d:%02d:%1d\n", device->scsi.bus, device->scsi.target, device->scsi.lun);
    return status;
}

std::string OwnerName(CVornCmdCLI* cli, uint64_t owner) {
    if (owner == 0) return "Unowned";
    for (unsigned index = 0; index < 2; ++index) {
        if (owner != FsaGetOwnerIdEx(VcOpenHandle(cli), index)) continue;
        FSA_GENERAL_INFO info{};
        if (FsaGetGeneralInformationEx(VcOpenHandle(cli), index, &info) != FSA_STS_SUCCESS) break;
        char name[VCOS_ADAPTER_NAME_MAX + 1] = {};
        vcos_GetAdapterName(name, info.AdapterName, nullptr);
        return std::string(name).substr(0, 70);
    }
    return "Unknown";
}

FSA_NODISCARD FSA_STATUS DisplayDiskSets(FSA_STATUS status, void* user, FSA_DISK_SET_INFO* info) {
    if (status != FSA_STS_SUCCESS || info == nullptr) return status;
    auto* filter = static_cast<DISK_SET_FILTER*>(user);
    CVornCmdCLI* cli = filter->cli;
    if (!filter->allSets) {
        // The filter is lower case; so is the label it is compared with, or
        // a label with capitals could never be chosen.
        char label[FSA_DISKSET_LABEL];
        for (size_t i = 0; i < FSA_DISKSET_LABEL; ++i)
            label[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(info->label[i])));
        if (std::strncmp(filter->label, label, FSA_DISKSET_LABEL) != 0) return FSA_STS_SUCCESS;
    }
    ShowDiskSetHeading(filter);
    filter->text += VcFormatDiskSetLines(*info, OwnerName(cli, info->owner), filter->full != 0);
    FSA_STATUS result = FSA_STS_SUCCESS;
    if (filter->members) {
        filter->text += "\n\nMembers of the Disk Set:\n";
        filter->text += cli->GetCommonInfo()->generalInfo.oemFlavour == 3 ? "\n    B:ID:L\n" : "\n    C:ID:L\n";
        filter->text += "    ------\n";
        FSA_DISK_SET set{};
        set.number = info->number;
        set.creator = info->creator;
        result = FsaEnumDiskSetMembers(VcOpenHandle(cli), &set, DisplayDiskSetMembers, filter);
        if (result != FSA_STS_SUCCESS) filter->membersFailure = result;
    }
    if (!filter->allSets) {
        filter->text += "\n";
        return FSA_STS_DS_CALLBACK_FAILURE;  // the first match ends the listing
    }
    return result;
}

// A success whose result flags say that some drives were left out is
// reported as the partial result it is.
FSA_NODISCARD FSA_STATUS WithResultFlags(FSA_STATUS status, uint32_t flags, FSA_STATUS partial) {
    return status == FSA_STS_SUCCESS && flags != 0 ? partial : status;
}

// The set as the disk_set commands take it: "0x... 0x...".
std::string SetWords(const FSA_DISK_SET& set) {
    return VcFormat("0x%016llx 0x%016llx", static_cast<unsigned long long>(set.number),
                    static_cast<unsigned long long>(set.creator));
}

FSA_NODISCARD FSA_STATUS CollectMember(FSA_STATUS status, void* user, FSA_STORAGE_DEVICE* device) {
    if (status == FSA_STS_SUCCESS && device != nullptr)
        static_cast<std::vector<FSA_STORAGE_DEVICE>*>(user)->push_back(*device);
    return status;
}

// The drives given that are not among members, as " (b,t,l)" each, and
// how many they are.
std::string DrivesOutside(const FSA_STORAGE_DEVICE* given, uint32_t givenCount,
                          const std::vector<FSA_STORAGE_DEVICE>& members, unsigned* count) {
    std::string outside;
    *count = 0;
    for (uint32_t i = 0; i < givenCount && i < FSA_DISKSET_MAX_DRIVES; ++i) {
        const FSA_STORAGE_DEVICE& d = given[i];
        const bool in = std::any_of(members.begin(), members.end(), [&](const FSA_STORAGE_DEVICE& m) {
            return m.scsi.bus == d.scsi.bus && m.scsi.target == d.scsi.target && m.scsi.lun == d.scsi.lun;
        });
        if (in) continue;
        outside += VcFormat(" (%u,%u,%u)", d.scsi.bus, d.scsi.target, d.scsi.lun);
        ++*count;
    }
    return outside;
}

// A set made without some of the drives asked for: which drives it lacks
// (read back from its members) and the commands that add them or delete
// the set.
void ShowDrivesLeftOut(CVornCmdCLI* cli, const FSA_DISK_SET& set, const FSA_DISKSET_CREATE_ARGS& args) {
    const std::string ids = SetWords(set);
    const std::string remove = "\"disk_set delete " + ids + "\" deletes the set";
    std::vector<FSA_STORAGE_DEVICE> members;
    if (FsaEnumDiskSetMembers(VcOpenHandle(cli), &set, CollectMember, &members) != FSA_STS_SUCCESS) {
        cli->DisplayOutputF("\"disk_set list /members\" shows the drives of disk set %s; %s.\n", ids.c_str(),
                            remove.c_str());
        return;
    }
    unsigned count = 0;
    const std::string left = DrivesOutside(args.drives, args.count, members, &count);
    if (count == 0) return;
    cli->DisplayOutputF("%s%s %s not in disk set %s: \"disk_set add %s%s\" adds %s; %s.\n",
                        count == 1 ? "The drive" : "The drives", left.c_str(), count == 1 ? "is" : "are", ids.c_str(),
                        ids.c_str(), left.c_str(), count == 1 ? "it" : "them", remove.c_str());
}

// A remove that left out drives given that were not in the set (flag 4
// with success): which they were, from the members read before it.
void ShowDrivesNotInSet(CVornCmdCLI* cli, const FSA_DISK_SET& set, const FSA_DISKSET_REMOVE_ARGS& args,
                        const std::vector<FSA_STORAGE_DEVICE>* before) {
    const std::string ids = SetWords(set);
    if (before == nullptr) {
        cli->DisplayOutputF("\"disk_set list /members\" shows the drives of disk set %s.\n", ids.c_str());
        return;
    }
    unsigned count = 0;
    const std::string outside = DrivesOutside(args.drives, args.count, *before, &count);
    if (count == 0) return;
    cli->DisplayOutputF("%s%s %s not in disk set %s; the other drives given left it.\n",
                        count == 1 ? "The drive" : "The drives", outside.c_str(), count == 1 ? "was" : "were",
                        ids.c_str());
}

// One operation of the family that names a disk set by its two integers.
FSA_NODISCARD int RunOperation(CVornCmdCLI* cli, CParamValueArray& params, FSA_DISKSET_OPERATION operation, void* args,
                 const uint32_t* resultFlags = nullptr, FSA_STATUS partial = FSA_STS_SUCCESS) {
    FSA_DISK_SET set = SetOf(params);
    FSA_STATUS status = FsaDiskSet(VcOpenHandle(cli), &set, operation, args);
    if (resultFlags != nullptr) status = WithResultFlags(status, *resultFlags, partial);
    cli->DisplayOutputF("\n");
    return FsaCheckStatus(status, cli);
}

}  // namespace

std::string VcFormatDiskSetHeading(bool full) {
    std::string out = "\n";
    if (full) {
        out += VcFormat("%s%s%s%s\n%s%s%s%s%s\n", "Diskset ID         Creator ID         ", "Owner              ",
                      "Disks  ", "Attached ", "OS Managed         ", "Label                                 ",
                      "Shared ", "Spare    ", "Created");
        out += VcFormat("%s%s%s%s%s\n", "------------------ ------------------ ", "------------------ ", "------ ",
                      "-------- ", "---------------");
    } else {
        out += VcFormat("%s%s%s%s\n%s%s%s%s\n", "Diskset ID         Creator ID         ", "Owner              ",
                      "Disks  ", "Attached", "OS Managed         ", "Label                                 ",
                      "Shared ", "Spare");
        out += VcFormat("%s%s%s%s\n", "------------------ ------------------ ", "------------------ ", "------ ",
                      "-------- ");
    }
    return out;
}

std::string VcFormatDiskSetLines(const FSA_DISK_SET_INFO& info, const std::string& owner, bool full) {
    std::string out = VcFormat("0x%08x%08x ", static_cast<unsigned>(info.number >> 32),
                             static_cast<unsigned>(info.number & 0xFFFFFFFFu));
    out += VcFormat("0x%08x%08x ", static_cast<unsigned>(info.creator >> 32),
                  static_cast<unsigned>(info.creator & 0xFFFFFFFFu));
    out += VcPaddedToColumns(owner, 19);
    out += VcFormat(" %5u ", static_cast<unsigned>(info.memberCount));
    out += VcFormat("     %s", info.attached == 2 ? "YES" : info.attached == 1 ? " NO" : "???");
    out += "\n";
    out += info.hostManaged ? "YES" : "NO ";
    out += "               ";
    out += " " + VcPaddedToColumns(VcAdapterTextForDisplay(info.label, sizeof info.label), 39);
    const char* shared = info.channelKind == 1 ? "YES" : info.channelKind == 2 ? " NO" : info.channelKind == 3 ? "MIX" : "???";
    out += VcFormat("  %s", shared);
    out += VcFormat("      %s", info.sparePool ? "YES" : " NO");
    if (full) {
        const FSA_DISK_SET_TIME& t = info.created;
        out += VcFormat(" %d/%d/%d-%d:%d:%d ", t.month, t.day, t.year, t.hour, t.minute, t.second);
    }
    out += "\n";
    return out;
}

int DoDisk_setList(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    DISK_SET_FILTER filter{};
    filter.cli = cli;
    filter.membersFailure = FSA_STS_SUCCESS;
    filter.allSets = 1;
    filter.members = VcSwitch(params, "/members").On();
    filter.full = VcSwitch(params, "/full").On();
    if (params.GetParameterCount() > 0) {
        CParamString& label = params.P(0);
        if (label.Specified()) {
            filter.allSets = 0;
            const char* text = label.GetString();
            const size_t taken = text == nullptr ? 0 : VcWholeCharactersIn(text, std::strlen(text), FSA_DISKSET_LABEL);
            for (size_t i = 0; i < taken; ++i)
                filter.label[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        }
    }
    // The sets are read whole, then shown: a walk that met a change of the
    // adapter (a set gone between the list and its record or its members)
    // is read again. A list that could not be read shows its error alone;
    // an adapter without disk sets (425), or without the one asked for,
    // shows the heading.
    FSA_STATUS status = FSA_STS_SUCCESS;
    const FSA_STATUS whole = VcReadWhole(cli->GetCommonInfo()->adapterHandle, [&](bool*) {
        filter.text.clear();
        filter.headed = false;
        filter.membersFailure = FSA_STS_SUCCESS;
        status = FsaEnumDiskSets(VcOpenHandle(cli), nullptr, DisplayDiskSets, &filter);
        if (status == FSA_STS_SUCCESS || status == FSA_STS_DS_NOT_FOUND) ShowDiskSetHeading(&filter);
        if (filter.headed) filter.text += "\n";
        // The walk stops at a member list it could not read, and its own
        // result then says only that a set was shown.
        if (status == FSA_STS_SUCCESS && filter.membersFailure != FSA_STS_SUCCESS) status = filter.membersFailure;
        return status == FSA_STS_DS_NOT_FOUND ? static_cast<FSA_STATUS>(FSA_STS_SUCCESS) : status;
    });
    if (whole == FSA_STS_CONFIGURATION_CHANGED) return FsaCheckStatus(whole, cli);
    VcShowText(cli, filter.text);
    // A set whose record or members the adapter refused, with nothing seen
    // to change, is that set's failure: its information could not be read.
    if (status == kStsSetRefused) status = FSA_STS_DS_CALLBACK_FAILURE;
    if (status == FSA_STS_SUCCESS) status = whole;
    return FsaCheckStatus(status, cli);
}

int DoDisk_setCreate(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_CREATE_ARGS args{};
    const VcSwitch labelSwitch(params, "/label");
    if (labelSwitch.Given()) {
        CopyLabel(args.label, labelSwitch.Text().c_str());
    } else {
        char name[FSA_DISKSET_LABEL + 1] = {};
        uint32_t length = FSA_DISKSET_LABEL;
        FSA_STATUS status = FsaGetNextDiskSetName(VcOpenHandle(cli), &length, name);
        if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
        CopyLabel(args.label, name);
    }
    cli->DisplayOutputF("\n");
    args.sparePool = VcSwitch(params, "/spare").On() ? 1 : 0;
    args.initialize = VcSwitch(params, "/init").On() ? 1 : 0;
    args.onPartner = VcSwitch(params, "/partner").On() ? 1 : 0;
    Drives(cli, params, 0, args.drives, &args.count);
    FSA_DISK_SET set{};
    FSA_STATUS status = FsaDiskSet(VcOpenHandle(cli), &set, FSA_DISKSET_CREATE, &args);
    if (status == FSA_STS_SUCCESS) {
        cli->DisplayOutputF("\n%s\n%s\n", "Diskset ID", "------------------------------------  ");
        cli->DisplayOutputF("0x%llx 0x%llx", static_cast<unsigned long long>(set.number),
                            static_cast<unsigned long long>(set.creator));
    }
    cli->DisplayOutputF("\n");
    const int result = FsaCheckStatus(WithResultFlags(status, args.resultFlags, FSA_STS_DS_CREATE_PARTIAL), cli);
    // The set exists without some drives: what it lacks, and how to add
    // them or delete it.
    if (status == FSA_STS_SUCCESS && args.resultFlags != 0) ShowDrivesLeftOut(cli, set, args);
    return result;
}

int DoDisk_setAdd(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_ADD_ARGS args{};
    args.initialize = VcSwitch(params, "/init").On() ? 1 : 0;
    Drives(cli, params, 2, args.drives, &args.count);
    return RunOperation(cli, params, FSA_DISKSET_ADD, &args, &args.resultFlags, FSA_STS_DS_ADD_PARTIAL);
}

int DoDisk_setRemove(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_REMOVE_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    args.initialize = VcSwitch(params, "/init").On() ? 1 : 0;
    Drives(cli, params, 2, args.drives, &args.count);
    // The members before the remove: a remove whose only failures are
    // drives given that are not in the set names them from this list (once
    // the others have left, the members alone cannot tell the two apart).
    // A list that cannot be read only leaves those drives unnamed.
    FSA_DISK_SET set = SetOf(params);
    std::vector<FSA_STORAGE_DEVICE> members;
    const bool listed = FsaEnumDiskSetMembers(VcOpenHandle(cli), &set, CollectMember, &members) == FSA_STS_SUCCESS;
    const FSA_STATUS status = FsaDiskSet(VcOpenHandle(cli), &set, FSA_DISKSET_REMOVE, &args);
    cli->DisplayOutputF("\n");
    const int result = FsaCheckStatus(WithResultFlags(status, args.resultFlags, FSA_STS_DS_REMOVE_PARTIAL), cli);
    if (status == FSA_STS_SUCCESS && args.resultFlags != 0)
        ShowDrivesNotInSet(cli, set, args, listed ? &members : nullptr);
    return result;
}

int DoDisk_setDelete(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_DELETE_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    args.initialize = VcSwitch(params, "/init").On() ? 1 : 0;
    return RunOperation(cli, params, FSA_DISKSET_DELETE, &args);
}

int DoDisk_setTakeOwnership(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_OWNERSHIP_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    args.onPartner = VcSwitch(params, "/partner").On() ? 1 : 0;
    return RunOperation(cli, params, FSA_DISKSET_TAKE_OWNERSHIP, &args);
}

int DoDisk_setForceOwnership(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_OWNERSHIP_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    args.onPartner = VcSwitch(params, "/partner").On() ? 1 : 0;
    return RunOperation(cli, params, FSA_DISKSET_FORCE_OWNERSHIP, &args);
}

int DoDisk_setReleaseOwnership(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_OWNERSHIP_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    return RunOperation(cli, params, FSA_DISKSET_RELEASE_OWNERSHIP, &args);
}

int DoDisk_setChangeLabel(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_CHANGE_LABEL_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    CopyLabel(args.label, static_cast<CParamString&>(params.P(2)).GetString());
    return RunOperation(cli, params, FSA_DISKSET_CHANGE_LABEL, &args);
}

int DoDisk_setChangeSparePool(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_CHANGE_SPARE_POOL_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    const char* word = static_cast<CParamString&>(params.P(2)).GetString();
    args.sparePool = word != nullptr && (std::strcmp(word, "spare") == 0 || std::strcmp(word, "SPARE") == 0) ? 1 : 0;
    return RunOperation(cli, params, FSA_DISKSET_CHANGE_SPARE_POOL, &args);
}

int DoDisk_setOnline(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_ONLINE_OFFLINE_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    return RunOperation(cli, params, FSA_DISKSET_RESOURCE_ONLINE, &args);
}

int DoDisk_setOffline(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_ONLINE_OFFLINE_ARGS args{};
    args.unconditional = VcSwitch(params, "/unconditional").On() ? 1 : 0;
    return RunOperation(cli, params, FSA_DISKSET_RESOURCE_OFFLINE, &args);
}

int DoDisk_setOsManaged(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    FSA_DISKSET_CHANGE_OS_MANAGED_ARGS args{};
    args.managed = VcSwitch(params, "/false").On() ? 0 : 1;
    return RunOperation(cli, params, FSA_DISKSET_CHANGE_OS_MANAGED, &args);
}
