#include "commands/failover_cache_cmds.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "framework/cli_object.h"
#include "framework/handler_support.h"
#include "fsa_api.h"

namespace {

// Spare lists are asked for with room for 40 devices, and again with the
// room the library says a longer list needs (up to a bound no adapter's
// list reaches); the set and remove commands take at most 32.
const uint32_t kListRoom = 40;
const uint32_t kMaxListRoom = 4096;
const int kListAsks = 4;
const unsigned kMaxGivenDevices = 32;
const unsigned kOemTolvar = 3;
const uint32_t kAutoFailoverOn = 4;
const unsigned kInfoBytes = 4084;
const FSA_STATUS kStsBufferTooSmall = 5;
const FSA_STATUS kStsNoMoreContainers = 17;
// A container's spare list could not be read.
const FSA_STATUS kStsFailoverUnread = 50;




unsigned OpenHandle(CVornCmdCLI* cli) { return cli->GetCommonInfo()->adapterHandle; }

FSA_GENERAL_INFO GeneralInfo(unsigned handle) {
    FSA_GENERAL_INFO info;
    FsaGetGeneralInformation(VcHandle(handle), &info);
    return info;
}

tag_FSA_CONTAINER ContainerOf(const CParamContainer& c) {
    return tag_FSA_CONTAINER{c.GetContainerNumber(), c.GetContainerUid(), c.GetContainerSerialNumber()};
}

// The devices of the command line from position first on, each completed
// from the device before it (the first from the default device).
FSA_NODISCARD bool GivenDevices(CVornCmdCLI* cli, CParamValueArray& params, unsigned first, std::vector<FSA_STORAGE_DEVICE>& out) {
    const uint32_t serial = GeneralInfo(OpenHandle(cli)).SerialNumber;
    for (unsigned i = first; i < params.GetParameterCount(); ++i) {
        CParamValue& value = params.P(i);
        if (value.GetType() != VC_SCSI_DEVICE) continue;
        CParamScsiDevice& device = value;
        if (!device.Specified()) continue;
        if (out.size() >= kMaxGivenDevices) {
            cli->DisplayOutputF("\nAt most %u devices can be given.\n", kMaxGivenDevices);
            return false;
        }
        if (!FixUpScsiDevice(cli, device, out.empty() ? 0 : 1)) return false;
        FSA_STORAGE_DEVICE d{};
        d.scsi.bus = static_cast<uint8_t>(device.Bus());
        d.scsi.target = static_cast<uint8_t>(device.Id());
        d.scsi.lun = static_cast<uint8_t>(device.Lun());
        d.scsi.serial = serial;
        out.push_back(d);
    }
    return true;
}

FSA_NODISCARD int FailoverChange(CVornCmdCLI* cli, CParamValueArray& params, bool withContainer, FSA_FAILOVER_FUNCTION function) {
    tag_FSA_CONTAINER container{};
    if (withContainer) {
        CParamContainer& c = params.P(0);
        if (!FixUpExistingContainer(cli, c)) return 0;
        container = ContainerOf(c);
    }
    if (!CheckAdapterOpen(cli)) return 0;
    std::vector<FSA_STORAGE_DEVICE> devices;
    if (!GivenDevices(cli, params, withContainer ? 1 : 0, devices)) return 0;
    uint32_t count = static_cast<uint32_t>(devices.size());
    return FsaCheckStatus(FsaFailoverSpace(VcHandle(OpenHandle(cli)), withContainer ? &container : nullptr, function, &count,
                                          devices.data()),
                          cli);
}

// The spares of one list (a container's, or the global ones when container
// is null). A list longer than the room asked for is asked for again with
// the room it needs; one that grows past the bound, or keeps growing, is
// shown as far as it was received.
FSA_NODISCARD FSA_STATUS SpareList(void* handle, const tag_FSA_CONTAINER* container, FSA_FAILOVER_FUNCTION function,
                     std::vector<VC_SPARE>& out) {
    out.clear();
    std::vector<FSA_STORAGE_DEVICE> devices(kListRoom);
    uint32_t count = kListRoom;
    FSA_STATUS status = FSA_STS_SUCCESS;
    for (int ask = 0; ask < kListAsks; ++ask) {
        count = static_cast<uint32_t>(devices.size());
        status = FsaFailoverSpace(handle, container, function, &count, devices.data());
        if (status != FSA_STS_SUCCESS || count <= devices.size() || count > kMaxListRoom) break;
        devices.assign(count, FSA_STORAGE_DEVICE{});
    }
    if (status != FSA_STS_SUCCESS) return status;
    if (count > devices.size()) count = static_cast<uint32_t>(devices.size());
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(VC_SPARE{devices[i].scsi.bus, devices[i].scsi.target, devices[i].scsi.lun});
    return status;
}

}  // namespace

std::string VcFormatFailoverHeading(unsigned oemFlavour) {
    std::string out = oemFlavour == kOemTolvar ? "\nContainer Scsi B:ID:L                       \n"
                                               : "\nContainer Scsi C:ID:L                       \n";
    return out + "--------- ----------------------------------\n";
}

std::string VcFormatFailoverRow(int container, const std::vector<VC_SPARE>& spares) {
    std::string row = container < 0 ? std::string(" GLOBAL  ") : VcFormat(" %2d      ", container);
    for (const VC_SPARE& s : spares) {
        row += VcFormat(" %1d", s.bus);
        row += VcFormat(":%02d", s.target);
        row += VcFormat(":%1d ", s.lun);
    }
    if (container >= 0 && spares.empty()) row += " --- No Devices Assigned ---";
    return row + "\n";
}

const char* VcWriteCacheStatusText(unsigned code) {
    switch (code) {
    case 1: return "Active, protected";
    case 2: return "Active, not protected, battery low";
    case 3: return "Active, not protected, battery reconditioning";
    case 4: return "Active, not protected, battery not present";
    case 5: return "Active, not protected";
    case 6: return "Inactive, cache disabled";
    case 7: return "Inactive, container on cluster's shared channel";
    case 8: return "Inactive, battery low";
    case 9: return "Inactive, battery reconditioning";
    case 10: return "Inactive, battery not present";
    case 11: return "Inactive, write cache not supported";
    default: return "Unknown";
    }
}

std::string VcFormatCacheShow(const VC_CACHE_SHOW& s) {
    std::string out;
    if (s.haveGlobal) {
        out += VcFormat("\nGlobal Container Read Cache Size  : %llu\n",
                        static_cast<unsigned long long>(s.blockSize) * s.readBlocks);
        out += VcFormat("Global Container Write Cache Size : %llu\n",
                        static_cast<unsigned long long>(s.blockSize) * s.writeBlocks);
    }
    if (s.haveSettings) {
        out += "\nRead Cache Setting        : ";
        out += (s.read & 1) ? "ENABLE\n" : "DISABLE\n";
        out += "Write Cache Setting       : ";
        if (s.write & 1) out += "ENABLE WHEN PROTECTED\n";
        else if (s.write & 2) out += "ENABLE ALWAYS \n";
        else out += "DISABLE\n";
    }
    if (s.haveStatus) out += VcFormat("Write Cache Status        : %s\n", VcWriteCacheStatusText(s.status));
    return out;
}

std::string VcFormatCacheStats(const std::vector<uint32_t>& w) {
    auto word = [&](size_t i) { return static_cast<unsigned>(i < w.size() ? w[i] : 0); };
    std::string out = "\n** Global Cache Settings **\n";
    static const char* const kGlobal[] = {
        "Total Adapter Read Buffers                                        : %u\n",
        "Total Adapter Write Buffers                                       : %u\n",
        "Total Adapter RAW Read Blocks with an Ozm File System installed   : %u\n",
        "Total Adapter RAW Write Blocks with an Ozm File System installed  : %u\n",
        "Total Adapter Free Cache Blocks                                   : %u\n",
        "Total Adapter Read Cache Blocks on the LRU                        : %u\n",
        "Total Adapter Free Write Cache Blocks                             : %u\n",
        "Total Adapter Write Cache Blocks on the LRU                       : %u\n",
        "Total Available NV Buffers                                        : %u\n",
        "Total Number of NV Writes                                         : %u\n",
        "Total Number of NV Waits                                          : %u\n",
    };
    static const size_t kGlobalWords[] = {0, 1, 2, 3, 11, 12, 13, 14, 15, 16, 17};
    char line[256];
    for (size_t i = 0; i < 11; ++i) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(line, sizeof line, kGlobal[i], word(kGlobalWords[i]));
#pragma GCC diagnostic pop
        out += line;
    }
    const size_t entries = static_cast<size_t>(word(18));
    for (size_t e = 0; e < entries; ++e) {
        const size_t b = FSA_CACHE_STATS_HEADER_WORDS + FSA_CACHE_STATS_ENTRY_WORDS * e;
        if (b + FSA_CACHE_STATS_ENTRY_WORDS > w.size()) break;
        out += "-----------------------------------------------------------------------\n";
        out += VcFormat("Caching Stastics for Container %u\n", word(b));
        out += VcFormat("Total RAW Read Accesses   : %5u   Total RAW Write Accesses      : %u\n", word(b + 7), word(b + 16));
        out += VcFormat("Total RAW Read Sectors    : %5u   Total RAW Write Sectors       : %u\n", word(b + 8), word(b + 17));
        out += VcFormat("Total RAW Read Hits       : %5u   Total RAW Write Hits          : %u\n", word(b + 10), word(b + 19));
        out += VcFormat("Total RAW Requests        : %5u   Total RAW Write Requests      : %u\n", word(b + 15), word(b + 21));
        out += VcFormat("Total RAW Sectors Read    : %5u   Total RAW Sectors Written     : %u\n", word(b + 14), word(b + 20));
        out += VcFormat("Total RAW Stream Checks   : %5u\n", word(b + 11));
        out += VcFormat("Total RAW Dirty Write Hits: %5u\n", word(b + 13));
        out += VcFormat("Internal Read Flags       : %5u\n", word(b + 5));
        out += VcFormat("Internal Write Flags      : %5u\n", word(b + 6));
    }
    return out;
}

bool VcCacheSettingsFromSwitches(uint32_t presentRead, uint32_t presentWrite, int readSwitch, int writeSwitch,
                                 int unprotectedSwitch, uint32_t* read, uint32_t* write) {
    const bool unprotected = unprotectedSwitch == 1;
    bool readOn, writeOn;
    // The write cache keeps "always" when neither write switch is given, so
    // a change of the read cache leaves the write cache as it was.
    bool keepAlways = false;
    if (readSwitch < 0 && writeSwitch < 0) {
        readOn = writeOn = true;
    } else if (writeSwitch < 0) {
        readOn = readSwitch == 1;
        writeOn = (presentWrite & 3) != 0;
        keepAlways = unprotectedSwitch < 0 && (presentWrite & 1) == 0 && (presentWrite & 2) != 0;
    } else if (readSwitch < 0) {
        writeOn = writeSwitch == 1;
        readOn = (presentRead & 1) != 0;
    } else {
        readOn = readSwitch == 1;
        writeOn = writeSwitch == 1;
    }
    if (unprotected && !writeOn) return false;
    *write = !writeOn ? 0 : (unprotected || keepAlways) ? 2 : 1;
    *read = readOn ? (presentRead | 1) : 0;
    return true;
}

int DoContainerSetFailover(CVornCmdCLI* cli, CParamValueArray& params) {
    return FailoverChange(cli, params, true, FSA_FAILOVER_ASSIGN);
}
int DoContainerRemoveFailover(CVornCmdCLI* cli, CParamValueArray& params) {
    return FailoverChange(cli, params, true, FSA_FAILOVER_REMOVE);
}
int DoContainerSetGlobalFailover(CVornCmdCLI* cli, CParamValueArray& params) {
    return FailoverChange(cli, params, false, FSA_FAILOVER_ASSIGN_GLOBAL);
}
int DoContainerRemoveGlobalFailover(CVornCmdCLI* cli, CParamValueArray& params) {
    return FailoverChange(cli, params, false, FSA_FAILOVER_REMOVE_GLOBAL);
}

int DoContainerShowFailover(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamContainer& given = params.P(0);
    const bool one = given.Specified();
    if (one && !FixUpExistingContainer(cli, given)) return 0;
    if (!CheckAdapterOpen(cli)) return 0;
    void* handle = VcHandle(OpenHandle(cli));
    // The rows are shown under the heading once known: a listing whose
    // every read failed shows its error alone. The walk is read whole
    // first: one that met a change of the adapter (a container gone between
    // its information and its spares) is read again.
    std::string rows;
    FSA_STATUS status = FSA_STS_SUCCESS;
    const FSA_STATUS whole = VcReadWhole(OpenHandle(cli), [&](bool* changed) {
        rows.clear();
        status = FSA_STS_SUCCESS;
        std::vector<VC_SPARE> spares;
        if (!one) {
            status = SpareList(handle, nullptr, FSA_FAILOVER_LIST_GLOBAL, spares);
            if (status == FSA_STS_SUCCESS && !spares.empty()) rows += VcFormatFailoverRow(-1, spares);
        }
        std::vector<uint8_t> area(kInfoBytes, 0);
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(area.data());
        tag_FSA_CONTAINER key = ContainerOf(given);
        bool first = true;
        while (status == FSA_STS_SUCCESS) {
            FSA_STATUS st = one ? FsaGetContainerInfo(handle, 0, &key, info, kInfoBytes)
                                : FsaGetContainerInfo(handle, 1, first ? nullptr : &key, info, kInfoBytes);
            first = false;
            // Only the walk's own end is quiet; a read that failed otherwise
            // (a paused or dead adapter), or the one container asked for that
            // is not there, is reported, not shown as a list without it.
            if (st != FSA_STS_SUCCESS) {
                if (one || st != kStsNoMoreContainers) status = st;
                // The next container's partitions moved while they were read.
                if (!one && st == FSA_STS_CONTAINER_MOVE_FAILED) *changed = true;
                break;
            }
            key = info->Container;
            if (info->Type != FSA_CT_SNAPSHOT_SOURCE && info->Type != FSA_CT_SNAPSHOT) {
                // The first spare list that could not be read ends the listing.
                status = SpareList(handle, &key, FSA_FAILOVER_LIST, spares);
                if (status == FSA_STS_SUCCESS) {
                    rows += VcFormatFailoverRow(static_cast<int>(key.id), spares);
                } else if (!one && (status == FSA_STS_NO_SUCH_CONTAINER || status == FSA_STS_DRIVE_UNAVAILABLE)) {
                    // A phantom (the partitions a container the adapter no
                    // longer configures left behind) has no spares: it has
                    // no row and the walk goes on. Any other container the
                    // walk had just read that is gone: the adapter changed
                    // under the walk.
                    if (info->IsPhantom) status = FSA_STS_SUCCESS;
                    else *changed = true;
                } else if (!one && (status == FSA_STS_CONTAINER_MOVE_FAILED || status == kStsFailoverUnread)) {
                    // The spares of a container the walk had just read
                    // could not be read: it may have gone meanwhile.
                    *changed = true;
                }
            }
            if (one) break;
        }
        return status;
    });
    if (whole == FSA_STS_CONFIGURATION_CHANGED) return FsaCheckStatus(whole, cli);
    // A generation that could not be read is the listing's failure.
    if (status == FSA_STS_SUCCESS) status = whole;
    if (status != FSA_STS_SUCCESS && rows.empty()) return FsaCheckStatus(status, cli);
    VcShowText(cli, VcFormatFailoverHeading(GeneralInfo(OpenHandle(cli)).OemFlavour) + rows);
    return FsaCheckStatus(status, cli);
}

int DoControllerSetAutomatic_failover(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const unsigned handle = CheckAdapterPartner(cli, VcSwitch(params, "/cluster_partner").Value<CParamInt>());
    if (handle == 0) return 0;
    const VcSwitch enabledSwitch(params, "/failover_enabled");
    const int enabled = enabledSwitch.Given() ? enabledSwitch.On() : -1;
    uint32_t value;
    if (GeneralInfo(OpenHandle(cli)).OemFlavour == kOemTolvar) value = enabled == 0 ? 0 : kAutoFailoverOn;
    else value = enabled == 1 ? kAutoFailoverOn : 0;
    return FsaCheckStatus(FsaSetAutomaticFailover(VcHandle(handle), value), cli);
}

int DoControllerShowAutomatic_failover(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    const unsigned handle = CheckAdapterPartner(cli, VcSwitch(params, "/cluster_partner").Value<CParamInt>());
    if (handle == 0) return 0;
    uint32_t value = 0;
    if (!FsaCheckStatus(FsaGetAutomaticFailover(VcHandle(handle), &value), cli)) return 0;
    VcShowText(cli, value != 0 ? "Automatic failover ENABLED\n" : "Automatic failover DISABLED\n");
    return 1;
}

int DoContainerSetCache(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamContainer& c = params.P(0);
    if (!FixUpExistingContainer(cli, c)) return 0;
    // Each switch as -1 (left out), 0 or 1.
    const VcSwitch readGiven(params, "/read_cache_enable"), writeGiven(params, "/write_cache_enable"),
        unprotectedGiven(params, "/unprotected");
    const int readSwitch = readGiven.Given() ? readGiven.On() : -1;
    const int writeSwitch = writeGiven.Given() ? writeGiven.On() : -1;
    const int unprotectedSwitch = unprotectedGiven.Given() ? unprotectedGiven.On() : -1;
    if (!CheckAdapterOpen(cli)) return 0;
    void* handle = VcHandle(OpenHandle(cli));
    const tag_FSA_CONTAINER container = ContainerOf(c);
    // The present settings decide what the switches left out keep: a read
    // that fails is shown, and nothing is set (taken as all off, it would
    // turn off a write cache the command did not name).
    tag_FSA_CONTAINER_PARAMS present{0, 0};
    const FSA_STATUS read = FsaContainerGetCacheParams(handle, &container, &present);
    if (read != FSA_STS_SUCCESS) return FsaCheckStatus(read, cli);
    tag_FSA_CONTAINER_PARAMS wanted{0, 0};
    if (!VcCacheSettingsFromSwitches(present.ReadCache, present.WriteCache, readSwitch, writeSwitch, unprotectedSwitch,
                                     &wanted.ReadCache, &wanted.WriteCache)) {
        VcShowText(cli, "\nContainer cache set operation failed, if /write_cache_enable is false the /unprotected cannot "
                  "be specified.\n");
        return 0;
    }
    return FsaCheckStatus(FsaContainerSetCacheParams(handle, &container, &wanted), cli);
}

int DoContainerShowCache(CVornCmdCLI* cli, CParamValueArray& params) {
    CParamContainer& c = params.P(0);
    if (!FixUpExistingContainer(cli, c) || !CheckAdapterOpen(cli)) return 0;
    void* handle = VcHandle(OpenHandle(cli));
    const tag_FSA_CONTAINER container = ContainerOf(c);
    // Every read is made before anything is shown: a failed one (a
    // container that is not there, an adapter that does not answer) shows
    // its error alone, never settings of a container it could not read.
    VC_CACHE_SHOW show;
    FSA_GLOBAL_CACHE_PARAMS global{};
    FSA_STATUS status = FsaContainerGetGlobalCacheParams(handle, &global);
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    show.haveGlobal = true;
    show.blockSize = global.word[0];
    show.readBlocks = global.word[1];
    show.writeBlocks = global.word[2];
    tag_FSA_CONTAINER_PARAMS settings{0, 0};
    status = FsaContainerGetCacheParams(handle, &container, &settings);
    if (status != FSA_STS_SUCCESS) return FsaCheckStatus(status, cli);
    show.haveSettings = true;
    show.read = settings.ReadCache;
    show.write = settings.WriteCache;
    uint32_t size = 0;
    FSA_STATUS query = FsaGetContainerCacheStats(handle, &container, 0, &size, nullptr);
    if (query != kStsBufferTooSmall) return FsaCheckStatus(query, cli);
    std::vector<uint32_t> buffer((size + 3) / 4, 0);
    query = FsaGetContainerCacheStats(handle, &container, 0, &size, buffer.data());
    if (query != FSA_STS_SUCCESS) return FsaCheckStatus(query, cli);
    const size_t at = FSA_CACHE_STATS_HEADER_WORDS + FSA_CACHE_STATS_ENTRY_WORDS - 1;
    if (buffer.size() > at && buffer[FSA_CACHE_STATS_HEADER_WORDS - 1] > 0) {
        show.haveStatus = true;
        show.status = buffer[at];
    }
    VcShowText(cli, VcFormatCacheShow(show));
    return 1;
}

int DoContainerShowCacheStat(CVornCmdCLI* cli, CParamValueArray& params) {
    const int clear = VcSwitch(params, "/clear").On() ? 1 : 0;
    if (!CheckAdapterOpen(cli)) return 0;
    void* handle = VcHandle(OpenHandle(cli));
    uint32_t size = 0;
    FSA_STATUS status = FsaGetContainerCacheStats(handle, nullptr, 0, &size, nullptr);
    if (status != kStsBufferTooSmall) return FsaCheckStatus(status, cli);
    std::vector<uint32_t> buffer((size + 3) / 4, 0);
    status = FsaGetContainerCacheStats(handle, nullptr, clear, &size, buffer.data());
    if (status == FSA_STS_SUCCESS) {
        VcShowText(cli, VcFormatCacheStats(buffer));
    }
    return FsaCheckStatus(status, cli);
}

int DoContainerReleaseCache(CVornCmdCLI* cli, CParamValueArray& params) {
    if (!CheckAdapterOpen(cli)) return 0;
    CParamContainer& c = params.P(0);
    if (!FixUpExistingContainer(cli, c)) return 0;
    const tag_FSA_CONTAINER container = ContainerOf(c);
    uint32_t count = 0;
    return FsaCheckStatus(FsaReleaseContainerCache(VcHandle(OpenHandle(cli)), &container, &count), cli);
}
