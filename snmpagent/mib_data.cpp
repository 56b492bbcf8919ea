#include "mib_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>

#include "agent.h"
#include "agent_log.h"
#include "device_source.h"
#include "fsa/unix/faos.h"
#include "fsa_adapter.h"
#include "fsa_open.h"
#include "mib.h"
#include "traps.h"

namespace {

constexpr size_t kTextMax = 255;
constexpr size_t kNameMax = 15;
constexpr size_t kContainerTextMax = 23;
constexpr unsigned kAgentApiBuild = 5263;
constexpr FSA_STATUS kStsOldLibrary = 81;
constexpr FSA_STATUS kStsNoMemory = 91;
constexpr FSA_STATUS kStsTryAgain = 11;
constexpr FSA_STATUS kStsContainerWalkEnd = 17;
// A driver request failed (no reply in time, the driver gone, ...), or the
// connection was lost at an earlier one: the open serves nothing more.
constexpr FSA_STATUS kStsDriverRequestFailed = 479, kStsConnectionLost = 630;
bool DriverFailed(FSA_STATUS status) { return status == kStsDriverRequestFailed || status == kStsConnectionLost; }
// A container walk that keeps answering "try again" gives up after this
// many repeats of one question.
constexpr int kMaxRetries = 20;
constexpr uint32_t kNoContainer = 0xFFFFFFFFu;
// Adapter indexes a host can have (vyx0 to vyx15).
constexpr unsigned kMaxAdapters = 16;

AgentTables tables;
bool MIBRebuildNeeded = false;

// Reloads of the tables. Each runs on a thread of its own (the adapters are
// read without the MIB mutex, which is taken only to copy what the reload
// starts from and to put in what it read), so that an adapter slow to
// answer holds up neither requests nor the other adapters' traps. A request
// waits for a reload while its requests to the adapters get answers, and at
// most kReloadWaitMs (below what a client waits); a reload that got no
// answer for kReloadStallMs is not waited for again by later requests.
// Meanwhile requests are served the rows read before.
struct Reloads {
    unsigned long long asked = 0;    // reloads asked for
    unsigned long long covered = 0;  // asks made before the last reload that ended began
    bool running = false;
    unsigned long long runAsk = 0;   // asks made before the running one began
    unsigned runs = 0;               // reloads started
    unsigned waitedOut = 0;          // the reload found waiting for an answer (0: none)
    long long answeredUs = 0;        // when the running reload's last library call returned
    bool stopped = false;            // the agent stops: no reload starts or reads on
};
Reloads reloads;
constexpr long long kReloadWaitMs = 1500;
constexpr long long kReloadStallMs = 1000;
// Opens given up by a reload, until the main loop has closed them.
std::vector<void*> givenUp;

const char* KindWord(uint32_t kind) {
    switch (kind) {
    case 0:
    case 4: return "";
    case 1: return "Internal ";
    case 2: return "Alpha ";
    case 3: return "Beta ";
    default: return "??? ";
    }
}

// Library calls are written to the API log before and after, the name
// behind ">> " and "<< " (a call whose closing line is marked ">> " too
// gives that marker).
struct ApiCall {
    explicit ApiCall(const char* name, const char* afterMarker = "<< ") : name_(name), afterMarker_(afterMarker) {
        Write(">> ");
    }
    ~ApiCall() {
        reloads.answeredUs = faos_TimeOfDayUs();
        Write(afterMarker_);
    }
    ApiCall(const ApiCall&) = delete;
    ApiCall& operator=(const ApiCall&) = delete;

private:
    void Write(const char* marker) const {
        char line[128];
        std::snprintf(line, sizeof line, "%s%s\n", marker, name_);
        apiWriteVerboseFile(line);
    }
    const char* name_;
    const char* afterMarker_;
};

std::string Narrow(const wchar_t* wide, size_t max) {
    std::string out;
    for (size_t i = 0; i < max && wide[i] != 0; ++i) {
        wchar_t c = wide[i];
        out.push_back(c > 0 && c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

std::string Fixed(const char* field, size_t size) {
    size_t n = 0;
    while (n < size && field[n] != 0) ++n;
    return std::string(field, n);
}

std::string Clip(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

// One container information record with room for every member.
class ContainerInfoBuffer {
public:
    ContainerInfoBuffer() : words_(FSA_CONTAINER_INFO_BUFFER / 4 + 1) {}
    FSA_CONTAINER_INFO* get() { return reinterpret_cast<FSA_CONTAINER_INFO*>(words_.data()); }
    const FSA_CONTAINER_INFO& operator*() const { return *reinterpret_cast<const FSA_CONTAINER_INFO*>(words_.data()); }
    uint32_t members() const {
        return std::min<uint32_t>((**this).MemberCount, FSA_CONTAINER_INFO_MAX_MEMBERS);
    }
    const FSA_CONTAINER_MEMBER& member(uint32_t i) const { return (**this).Members[i]; }

private:
    std::vector<uint32_t> words_;
};

FSA_NODISCARD FSA_STATUS ReadContainer(void* handle, const tag_FSA_CONTAINER& which, ContainerInfoBuffer* buffer) {
    ApiCall call("FsaGetContainerInfo");
    return FsaGetContainerInfo(handle, 0, &which, buffer->get(), FSA_CONTAINER_INFO_BUFFER);
}

FSA_NODISCARD FSA_STATUS OpenAdapter(const std::string& name, void** handle) {
    FSA_GENERAL_INFO own;
    {
        ApiCall call("FsaGetGeneralInformation");
        FsaGetGeneralInformation(nullptr, &own);
    }
    if (own.ApiRevision.buildNumber <= 256) return kStsOldLibrary;
    FSA_STATUS status;
    {
        ApiCall call("FsaOpenAdapterA");
        status = FsaOpenAdapterA(name.c_str(), nullptr, kAgentApiBuild, FSA_ACC_READ_ONLY, handle, nullptr);
    }
    // The open installed the library's signal handlers (its event thread
    // opened a channel); the agent's own are put back at once, not at the
    // main loop's next look.
    RestoreAgentSignalHandlers();
    return status;
}

FSA_NODISCARD FSA_STATUS AdapterTableUpdateCB(FSA_STATUS status, _tagFSA_ADAPTER_ENUM_INFO* info, void*) {
    apsLog("AdapterTableUpdateCB: entered\n");
    if (status == FSA_ENUM_ADAPTER && info != nullptr) {
        try {
            tables.adapters.emplace_back();
        } catch (const std::bad_alloc&) {
            tables.adapters.clear();
            return kStsNoMemory;
        }
        AdapterData& a = tables.adapters.back();
        wchar_t adapter[18] = {};
        wchar_t host[64] = {};
        wchar_t domain[64] = {};
        wchar_t name[18] = {};
        std::wmemcpy(name, info->adapterName, 17);
        // A name that does not parse is shown as enumerated.
        if (FsaParseAdapterName(name, adapter, 17, host, 63, domain, 63) != FSA_STS_SUCCESS)
            std::wmemcpy(adapter, name, 17);
        a.name = Clip(Narrow(adapter, 17), kNameMax);
        a.number = static_cast<int>(tables.adapters.size());
        apsLog("AdapterTableUpdateCB: adding new adapter: %s\n", a.name.c_str());
        a.channels = 0;
        a.status = mib::kStatusOk;
        a.handle = nullptr;
    }
    apsLog("AdapterTableUpdateCB: exited\n");
    return FSA_STS_SUCCESS;
}

// An adapter that does not answer ends the enumeration, and with it the
// adapters after it. Each adapter is then asked for on its own, so that the
// others are still served; true when one answered.
bool FindAdaptersOneByOne() {
    tables.adapters.clear();
    for (unsigned index = 0; index < kMaxAdapters; ++index) {
        _tagFSA_ADAPTER_ENUM_INFO info;
        std::memset(&info, 0, sizeof info);
        FSA_STATUS s;
        {
            ApiCall call("FsaGetLocalAdapterInfo");
            s = FsaGetLocalAdapterInfo(index, &info);
        }
        if (s == FSA_STS_SUCCESS && AdapterTableUpdateCB(FSA_ENUM_ADAPTER, &info, nullptr) != FSA_STS_SUCCESS) break;
    }
    apsLog("initFsaTables: adapters that answer on their own: %d\n", static_cast<int>(tables.adapters.size()));
    return !tables.adapters.empty();
}

void FillAdapter(AdapterData& a) {
    FSA_GENERAL_INFO gi;
    {
        ApiCall call("FsaGetGeneralInformation");
        FsaGetGeneralInformation(a.handle, &gi);
    }
    a.channels = static_cast<int>(gi.NumberOfBuses);
    a.version.clear();
    RevPrintf(&a.version, "File System", gi.FileSystemDriverRevision.external, gi.FileSystemDriverRevision.buildNumber);
    RevPrintf(&a.version, "Miniport", gi.MiniportDriverRevision.external, gi.MiniportDriverRevision.buildNumber);
    RevPrintf(&a.version, "Software", gi.AdapterRevision.external, gi.AdapterRevision.buildNumber);
    RevPrintf(&a.version, "BIOS", gi.BiosRevision.external, gi.BiosRevision.buildNumber);
    RevPrintf(&a.version, "Hardware", gi.HardwareRevision.external, gi.HardwareRevision.buildNumber);
    a.bios.clear();
    a.kernel.clear();
    a.monitor.clear();
    a.hardware.clear();
    RevPrintf(&a.bios, "BIOS Version", gi.BiosRevision.external, gi.BiosRevision.buildNumber);
    RevPrintf(&a.kernel, "Kernel Version", gi.AdapterRevision.external, gi.AdapterRevision.buildNumber);
    RevPrintf(&a.monitor, "Monitor Version", gi.MonitorRevision.external, gi.MonitorRevision.buildNumber);
    RevPrintf(&a.hardware, "Hardware Version", gi.HardwareRevision.external, gi.HardwareRevision.buildNumber);
    a.memory = gi.MemorySize;
    a.afterMemory1 = gi.NumberOfBuses;
    a.afterMemory2 = gi.DevicesPerBus;
    apsLog("initFsaTables: GenInfo: %s\n", a.version.c_str());
    a.type = Clip(Narrow(gi.AdapterTypeText, 16), kNameMax);
    apsLog("initFsaTables: Adapter type: %s\n", a.type.c_str());
}

// The device's ordinal on its adapter in t, or -1.
int DeviceOrdinal(const AgentTables& t, int adapter, int bus, int target, int lun) {
    for (const DiskData& d : t.disks)
        if (d.adapter == adapter && d.bus == bus && d.target == target && d.lun == lun) return d.ordinal;
    return -1;
}

// The links of one container: one per device extent of its members, or of
// its member containers' members (one level deep). True when one of them is
// missing (it names no device).
bool AddLinks(AgentTables& t, void* handle, int adapter, int ordinal, const ContainerInfoBuffer& info) {
    bool missing = false;
    auto addExtent = [&](const FSA_STORAGE_DEVICE_SPACE& space) {
        LinkData l;
        l.index = static_cast<int>(t.links.size()) + 1;
        l.adapter = adapter;
        l.containerOrdinal = ordinal;
        // A missing member names no device.
        if (space.device.zero != 0) missing = true;
        l.deviceOrdinal = space.device.zero != 0
                              ? -1
                              : DeviceOrdinal(t, adapter, space.device.scsi.bus, space.device.scsi.target,
                                              space.device.scsi.lun);
        l.startLow = static_cast<uint32_t>(space.start);
        l.startHigh = static_cast<uint32_t>(space.start >> 32);
        l.sizeLow = static_cast<uint32_t>(space.size);
        l.sizeHigh = static_cast<uint32_t>(space.size >> 32);
        t.links.push_back(l);
    };
    if ((*info).HasDeviceMembers) {
        for (uint32_t i = 0; i < info.members(); ++i) addExtent(info.member(i).space);
        return missing;
    }
    for (uint32_t i = 0; i < info.members(); ++i) {
        const tag_FSA_CONTAINER member = info.member(i).container;
        if (member.id == kNoContainer) continue;
        ContainerInfoBuffer inner;
        if (ReadContainer(handle, member, &inner) != FSA_STS_SUCCESS) continue;
        // Only extents: a member made of containers in turn adds nothing.
        if (!(*inner).HasDeviceMembers) continue;
        for (uint32_t j = 0; j < inner.members(); ++j) addExtent(inner.member(j).space);
    }
    return missing;
}

// A paused adapter answers no query until it resumes, and its devices and
// containers are still there: the rows of this walk from `from` on give way
// to the ones the adapter had.
template <class Row>
void KeepPreviousRows(std::vector<Row>& rows, size_t from, const std::vector<Row>& previous, int adapter) {
    rows.resize(from);
    for (const Row& r : previous)
        if (r.adapter == adapter) rows.push_back(r);
}

void LogPaused(const char* who, const AdapterData& a) {
    apsLog("%s: adapter %s is paused: its rows are kept until it resumes\n", who, a.name.c_str());
}

// A driver request of the adapter failed: its open fails every request from
// now on, so it is given up (closed later by the main loop, outside the MIB
// mutex) and the main loop opens the adapter again as soon as it answers.
// Until then its status is unknown.
void GiveUpOpen(AdapterData& a, const char* who) {
    apsLog("%s: adapter %s does not answer: it is opened again once it answers\n", who, a.name.c_str());
    givenUp.push_back(a.handle);
    a.handle = nullptr;
    a.status = mib::kStatusUnknown;
    AgentWake();
}

// Every container of one adapter, in the adapter's order. 1, the paused
// status (nothing is kept), or kStsNoMemory; another failure ends the walk
// with what was read before it, and a failed driver request gives its
// status.
FSA_NODISCARD FSA_STATUS WalkContainers(const AdapterData& a, std::vector<ContainerInfoBuffer>* walked) {
    tag_FSA_CONTAINER previous{};
    bool first = true;
    int retries = 0;
    for (;;) {
        ContainerInfoBuffer info;
        FSA_STATUS status;
        {
            ApiCall call("FsaGetContainerInfo");
            status = FsaGetContainerInfo(a.handle, 1, first ? nullptr : &previous, info.get(), FSA_CONTAINER_INFO_BUFFER);
        }
        if (status == kStsTryAgain) {
            if (++retries > kMaxRetries) {
                apsLog("RefreshContainerTable: adapter %s keeps answering %d: walk ended\n", a.name.c_str(),
                       static_cast<int>(status));
                return FSA_STS_SUCCESS;
            }
            continue;
        }
        if (status == FSA_STS_ADAPTER_PAUSED) return status;
        if (status != FSA_STS_SUCCESS) {
            if (status != kStsContainerWalkEnd)
                apsLog("RefreshContainerTable: FsaGetContainerInfo failed: %d (adapter %s)\n",
                       static_cast<int>(status), a.name.c_str());
            return DriverFailed(status) ? status : FSA_STS_SUCCESS;
        }
        retries = 0;
        first = false;
        previous = (*info).Container;
        try {
            walked->push_back(std::move(info));
        } catch (const std::bad_alloc&) {
            return kStsNoMemory;
        }
    }
}

bool IsSnapshotKind(const FSA_CONTAINER_INFO& info) {
    return info.Type == FSA_CT_SNAPSHOT || info.Type == FSA_CT_SNAPSHOT_SOURCE;
}

// The rows of one adapter's containers, as the container listing shows
// them: a snapshot and its snapshotted source under the user's numbers,
// each with the size and members of the container that holds its data (its
// first member), which is not a row of its own.
FSA_NODISCARD FSA_STATUS AddContainerRows(AgentTables& t, const AdapterData& a, std::vector<ContainerInfoBuffer>& walked) {
    std::vector<uint32_t> homes;
    for (const ContainerInfoBuffer& info : walked)
        if (IsSnapshotKind(*info) && info.members() > 0) homes.push_back(info.member(0).container.id);
    int ordinal = 0;
    for (ContainerInfoBuffer& info : walked) {
        const FSA_CONTAINER_INFO& record = *info;
        if (std::find(homes.begin(), homes.end(), record.Container.id) != homes.end()) continue;
        const ContainerInfoBuffer* shown = &info;
        ContainerInfoBuffer home;
        if (IsSnapshotKind(record) && info.members() > 0 &&
            ReadContainer(a.handle, info.member(0).container, &home) == FSA_STS_SUCCESS) {
            FSA_CONTAINER_INFO& h = *home.get();
            h.Container = record.Container;
            h.Type = record.Type;
            h.Usage = record.Usage;
            h.DriveLetter = record.DriveLetter;
            shown = &home;
        }
        ContainerData c = ContainerFacts(**shown);
        c.adapter = a.number;
        c.ordinal = ++ordinal;
        try {
            // A member container missing a member leaves the container
            // missing storage too (its own state flag still wins).
            if (AddLinks(t, a.handle, a.number, c.ordinal, *shown) && c.status != mib::kStatusContainer6)
                c.status = mib::kStatusFailed;
            t.containers.push_back(c);
        } catch (const std::bad_alloc&) {
            return kStsNoMemory;
        }
    }
    return FSA_STS_SUCCESS;
}

}  // namespace

void RevPrintf(std::string* text, const char* label, uint32_t revision, uint32_t build) {
    unsigned major = (revision >> 24) & 0xFF;
    unsigned minor = (revision >> 16) & 0xFF;
    unsigned kind = (revision >> 8) & 0xFF;
    unsigned dash = revision & 0xFF;
    if (major == 0 && kind == 0 && build == 0) return;
    char buf[320];
    if (build != 0) {
        if (label)
            std::snprintf(buf, sizeof buf, "%s: %u.%u-%u %s(Build #%u)", label, major, minor, dash, KindWord(kind),
                          build);
        else
            std::snprintf(buf, sizeof buf, "%u.%u-%u %s(Build #%u)", major, minor, dash, KindWord(kind), build);
    } else if (label) {
        std::snprintf(buf, sizeof buf, "%s: %u.%u", label, major, minor);
    } else {
        std::snprintf(buf, sizeof buf, "%u.%u", major, minor);
    }
    text->append(buf);
    if (text->size() > kTextMax) text->resize(kTextMax);
}

AgentTables& TheTables() { return tables; }

const char* ContainerTypeText(uint32_t code, int* status) {
    static const char* const kTexts[] = {
        "None",       "Mirror",     "Stripe",     "Volume",   "RAID 5",  "Snap Shotted",
        "Snap Shot",  "RAID 5 Nonredundant",      "RAID 5 Zero",        "RAID 4",
        "RAID 4 Zero", "RAID 3",    "RAID 3 Zero", "RAID 10", "RAID 0 0", "Volume Of Mirrors",
        "Morphing",   "Volume of Stripes",        "Volume of RAID3",    "Volume of RAID5",
        "Volume of Volume",         "Pass Through", nullptr,  "Mirror Zero", "Volume of Mirrors Zero",
        "RAID 10 Zero",
    };
    if (code < sizeof kTexts / sizeof kTexts[0] && kTexts[code] != nullptr) return kTexts[code];
    *status = mib::kStatusUnknown;
    return "Unknown";
}

const char* ContainerUsageText(uint32_t code, int* status) {
    switch (code) {
    case 0: return "None";
    case 2: return "Multi-partition";
    case 3: return "Not Available";
    case 6: return "Dead SnapShot";
    case 7: return "NTFS";
    case 8: return "FAT";
    case 9: return "HPFS";
    case 10: return "Busy";
    case 11: return "NetWare";
    case 12: return "Valid";
    case 13: return "Open";
    case 14: return "Deleted";
    case 15: return "FAT32";
    default: *status = mib::kStatusUnknown; return "Unknown";
    }
}

const char* DeviceUsageText(uint32_t state, int* status) {
    *status = mib::kStatusOk;
    switch (state) {
    case 0: return "Not in use.";
    case 1: return "Initialized.";
    case 2: return "Native";
    case 3: *status = mib::kStatusFailed; return "Offline";
    case 4: return "Unowned";
    case 5: return "Detached";
    default: *status = mib::kStatusUnknown; return "UNKNOWN";
    }
}

ContainerData ContainerFacts(const FSA_CONTAINER_INFO& info) {
    ContainerData c;
    c.status = mib::kStatusOk;
    c.number = info.Container.id;
    c.chunkSize = info.ChunkSize;
    c.sizeMiB = static_cast<uint32_t>(info.Size >> 20);
    if (info.DriveLetter != 0) {
        c.mountPoint = std::string(1, info.DriveLetter) + ":";
    } else {
        std::string special = Fixed(info.SpecialFile, sizeof info.SpecialFile);
        c.mountPoint = special.empty() ? "None" : special;
    }
    c.mountPoint = Clip(c.mountPoint, kContainerTextMax);
    // The snapshot kinds are named by the kind itself; every other
    // container by its full (multilevel) type.
    const uint32_t code =
        info.Type == FSA_CT_SNAPSHOT || info.Type == FSA_CT_SNAPSHOT_SOURCE ? info.Type : info.ExtendedType;
    c.type = ContainerTypeText(code, &c.status);
    c.usage = ContainerUsageText(info.Usage, &c.status);
    const uint32_t members = std::min<uint32_t>(info.MemberCount, FSA_CONTAINER_INFO_MAX_MEMBERS);
    if (info.HasDeviceMembers) {
        for (uint32_t i = 0; i < members; ++i)
            if (info.Members[i].space.device.zero != 0) c.status = mib::kStatusFailed;
    }
    if (info.IsUnprotected) c.status = mib::kStatusContainer6;
    return c;
}

void getContainerMaximums(void* handle, uint32_t* maxAccessible, uint32_t* highest) {
    FSA_GENERAL_INFO gi;
    FsaGetGeneralInformation(handle, &gi);
    *maxAccessible = gi.MaxAccessibleContainers;
    *highest = gi.HighestContainer;
}

namespace {

// One reading of the disks and containers of the adapters: from a copy of
// the adapter table (each with the handle it had when the reading began)
// and of the rows before it, without the MIB mutex. An adapter whose driver
// request failed is read no further; its open is given up when what was
// read is put in (Merge).
struct ReadFailure {
    int adapter = 0;
    const char* who = "";
};
struct TableRead {
    AgentTables t;
    std::vector<DiskData> disksBefore;
    std::vector<ContainerData> containersBefore;
    std::vector<LinkData> linksBefore;
    std::vector<ReadFailure> failures;
    const ReadFailure* FailureOf(int adapter) const {
        for (const ReadFailure& f : failures)
            if (f.adapter == adapter) return &f;
        return nullptr;
    }
    bool Skipped(const AdapterData& a) const {
        return a.handle == nullptr || reloads.stopped || FailureOf(a.number) != nullptr;
    }
    void Failed(const AdapterData& a, const char* who) { failures.push_back({a.number, who}); }
};

int RefreshDiskTable(TableRead& r) {
    int result = FSA_STS_SUCCESS;
    for (AdapterData& a : r.t.adapters) {
        if (r.Skipped(a)) continue;
        const size_t from = r.t.disks.size();
        int ordinal = 0;
        FSA_STORAGE_DEVICE previous{};
        bool first = true;
        for (;;) {
            FSA_STORAGE_DEVICE_INFO info;
            std::memset(&info, 0, sizeof info);
            FSA_STATUS status;
            {
                ApiCall call("FsaGetStorageDeviceInfo", ">> ");
                status = AgentNextStorageDevice(a.handle, first ? nullptr : &previous, &info);
            }
            if (status == FSA_STS_ADAPTER_PAUSED) {
                LogPaused("RefreshDiskTable", a);
                KeepPreviousRows(r.t.disks, from, r.disksBefore, a.number);
                break;
            }
            if (status != FSA_STS_SUCCESS) {
                if (status != kStsDeviceWalkEnd)
                    apsLog("RefreshDiskTable: FsaGetStorageDeviceInfo failed: %d (adapter %s)\n",
                           static_cast<int>(status), a.name.c_str());
                if (DriverFailed(status)) r.Failed(a, "RefreshDiskTable");
                break;
            }
            first = false;
            previous = info.Device;
            try {
                r.t.disks.emplace_back();
            } catch (const std::bad_alloc&) {
                result = kStsNoMemory;
                break;
            }
            DiskData& d = r.t.disks.back();
            d.adapter = a.number;
            d.ordinal = ++ordinal;
            d.bus = info.Device.scsi.bus;
            d.target = info.Device.scsi.target;
            d.lun = info.Device.scsi.lun;
            d.blocks = info.Blocks;
            d.bytesPerBlock = info.BlockSize;
            d.deviceType = static_cast<int>(info.DeviceType);
            d.vendor = Fixed(info.Vendor, sizeof info.Vendor);
            d.product = Fixed(info.Product, sizeof info.Product);
            d.revision = Fixed(info.Revision, sizeof info.Revision);
            d.usage = DeviceUsageText(info.InitState, &d.status);
            if (d.status == mib::kStatusFailed) continue;
            FSA_SMART_DATA smart;
            std::memset(&smart, 0, sizeof smart);
            FSA_STATUS s;
            {
                ApiCall call("FsaGetSmartDeviceInfo");
                s = AgentSmartOf(a.handle, &info.Device, &smart);
            }
            // Exceptions are reported unless their control is disabled.
            if (s == FSA_STS_SUCCESS && smart.Valid && !smart.Dexcpt) {
                if (smart.Test) {
                    d.usage = "SMART TEST";
                    d.status = mib::kStatusWarning;
                }
                if (smart.ErrorCount != 0) {
                    d.usage = "FAILURE PREDICTION";
                    d.status = mib::kStatusWarning;
                }
            }
        }
    }
    return result;
}

int RefreshContainerTable(TableRead& r) {
    int result = FSA_STS_SUCCESS;
    for (AdapterData& a : r.t.adapters) {
        if (r.Skipped(a)) continue;
        std::vector<ContainerInfoBuffer> walked;
        const FSA_STATUS status = WalkContainers(a, &walked);
        if (status == FSA_STS_ADAPTER_PAUSED) {
            LogPaused("RefreshContainerTable", a);
            KeepPreviousRows(r.t.containers, r.t.containers.size(), r.containersBefore, a.number);
            KeepPreviousRows(r.t.links, r.t.links.size(), r.linksBefore, a.number);
            continue;
        }
        if (status != FSA_STS_SUCCESS && !DriverFailed(status)) result = status;
        if (AddContainerRows(r.t, a, walked) != FSA_STS_SUCCESS) result = kStsNoMemory;
        if (DriverFailed(status)) r.Failed(a, "RefreshContainerTable");
    }
    return result;
}

// What a reading starts from (caller holds the MIB mutex).
void StartRead(TableRead& r) {
    r.t.adapters = tables.adapters;
    r.disksBefore = tables.disks;
    r.containersBefore = tables.containers;
    r.linksBefore = tables.links;
}

template <class Row>
void AppendRowsOf(std::vector<Row>& into, const std::vector<Row>& read, int adapter) {
    for (const Row& row : read)
        if (row.adapter == adapter) into.push_back(row);
}

void UpdateAdapterStatus() {
    for (AdapterData& a : tables.adapters) {
        if (a.handle == nullptr) continue;
        int status = mib::kStatusOk;
        for (const ContainerData& c : tables.containers)
            if (c.adapter == a.number) status = std::max(status, c.status);
        for (const DiskData& d : tables.disks)
            if (d.adapter == a.number) status = std::max(status, d.status);
        a.status = status;
    }
}

// Puts in what was read (caller holds the MIB mutex). An adapter has the
// rows read of it when it still has the open it was read through; one whose
// open was given up meanwhile has none, one opened again meanwhile has none
// until the next reload (its reopening asked for one). An adapter whose
// driver request failed keeps what was read before the failure, and its
// open is given up.
void Merge(const TableRead& r) {
    tables.disks.clear();
    tables.containers.clear();
    tables.links.clear();
    // The table of adapters never changes its order or size.
    for (size_t i = 0; i < tables.adapters.size() && i < r.t.adapters.size(); ++i) {
        AdapterData& a = tables.adapters[i];
        if (r.t.adapters[i].handle == nullptr || a.handle != r.t.adapters[i].handle) continue;
        const int number = a.number;
        if (const ReadFailure* f = r.FailureOf(number)) GiveUpOpen(a, f->who);
        AppendRowsOf(tables.disks, r.t.disks, number);
        AppendRowsOf(tables.containers, r.t.containers, number);
        AppendRowsOf(tables.links, r.t.links, number);
    }
    for (size_t i = 0; i < tables.disks.size(); ++i) tables.disks[i].allOrdinal = static_cast<int>(i) + 1;
    for (size_t i = 0; i < tables.containers.size(); ++i) tables.containers[i].allOrdinal = static_cast<int>(i) + 1;
    for (size_t i = 0; i < tables.links.size(); ++i) tables.links[i].index = static_cast<int>(i) + 1;
    UpdateAdapterStatus();
}

// One reload, from the copy to the rows requests read. Covers the asks made
// before it began.
void ReloadOnce(unsigned long long ask) {
    TableRead r;
    {
        MibLock lock;
        StartRead(r);
    }
    RefreshDiskTable(r);
    RefreshContainerTable(r);
    {
        MibLock lock;
        if (!reloads.stopped) {
            Merge(r);
            apsLog("checkRebuildMIB: main tables reloaded\n");
            // A failed build stays pending, so the next request tries again.
            MIBRebuildNeeded = !rebuildMIB();
        }
        reloads.covered = std::max(reloads.covered, ask);
        reloads.running = false;
        os_notifyMIBwaiters();
    }
    // Given-up opens wait for the loop to close them.
    AgentWake();
}

void* ReloadThread(void* ask) {
    ReloadOnce(*static_cast<unsigned long long*>(ask));
    return nullptr;
}

// Starts a reload on a thread of its own (caller holds the MIB mutex);
// without a thread, reloads here.
void StartReload() {
    reloads.running = true;
    reloads.answeredUs = faos_TimeOfDayUs();
    reloads.runAsk = reloads.asked;
    ++reloads.runs;
    if (!AgentSpawn("reload", ReloadThread, &reloads.runAsk)) ReloadOnce(reloads.runAsk);
}

bool RunOver(void* run) { return !reloads.running || reloads.runs != *static_cast<unsigned*>(run); }

bool NoneRunning(void*) { return !reloads.running; }

// The reloads asked for before this request: started when none runs and
// waited for (caller holds the MIB mutex).
void AwaitReloads() {
    const unsigned long long want = reloads.asked;
    const long long deadline = faos_TimeOfDayUs() + kReloadWaitMs * 1000;
    while (reloads.covered < want && !reloads.stopped) {
        if (!reloads.running) StartReload();
        if (!reloads.running) continue;
        unsigned run = reloads.runs;
        if (reloads.waitedOut == run) return;
        auto stall = [] { return reloads.answeredUs + kReloadStallMs * 1000; };
        if (os_awaitUnderMIBmutex(RunOver, &run, std::min(stall(), deadline))) continue;
        const long long now = faos_TimeOfDayUs();
        if (!RunOver(&run) && stall() <= now) {
            reloads.waitedOut = run;
            apsLog("checkRebuildMIB: an adapter is slow to answer: the rows read before are served until the tables "
                   "are read\n");
            return;
        }
        if (now >= deadline) return;
    }
}

}  // namespace

void aps_closeGivenUpAdapters() {
    // Nothing to lock for the usual empty look. A reload may still be
    // reading through a given-up open: it is closed once the reload ended.
    while (!givenUp.empty() && !reloads.running) {
        void* handle;
        {
            MibLock lock;
            handle = givenUp.front();
        }
        // Still listed while it closes, so its callbacks map nothing.
        {
            ApiCall call("FsaCloseAdapter");
            const FSA_STATUS status = FsaCloseAdapter(handle);
            apsLog("aps_closeGivenUpAdapters: closed the given-up AdapterHandle = %d: %d\n",
                   static_cast<int>(reinterpret_cast<uintptr_t>(handle)), static_cast<int>(status));
        }
        MibLock lock;
        givenUp.erase(givenUp.begin());
    }
}

bool aps_isGivenUp(void* handle) { return std::find(givenUp.begin(), givenUp.end(), handle) != givenUp.end(); }

FSA_STATUS aps_openAdapter(const std::string& name, void** handle) { return OpenAdapter(name, handle); }

void aps_fillAdapter(AdapterData& a) { FillAdapter(a); }

void aps_giveUpOpen(AdapterData& a, const char* who) { GiveUpOpen(a, who); }

void aps_stopReloads() {
    MibLock lock;
    reloads.stopped = true;
    os_awaitUnderMIBmutex(NoneRunning, nullptr, -1);
}

int initFsaTables() {
    apsLog("initFsaTables: entered\n");
    tables = AgentTables();
    FSA_GENERAL_INFO own;
    {
        ApiCall call("FsaGetGeneralInformation");
        FsaGetGeneralInformation(nullptr, &own);
    }
    {
        ApiCall call("FsaSetClusterForAll");
        FsaSetClusterForAll();
    }
    RevPrintf(&tables.versionText, "VYX SNMP Version", own.ApiRevision.external, own.ApiRevision.buildNumber);
    apsLog("initFsaTables: apiRevLevel: %s\n", tables.versionText.c_str());

    int status = FSA_STS_SUCCESS;
    FSA_STATUS enumStatus;
    {
        ApiCall call("FsaLocalEnumAdapters");
        enumStatus = FsaLocalEnumAdapters(nullptr, AdapterTableUpdateCB);
    }
    // A host without adapters is an empty MIB, not a failure.
    if (enumStatus != FSA_STS_SUCCESS && !(enumStatus == FSA_STS_NO_ADAPTER && tables.adapters.empty())) {
        status = static_cast<int>(enumStatus);
        apsLog("initFsaTables: FsaLocalEnumAdapters failed: %d\n", status);
        if (FindAdaptersOneByOne()) status = FSA_STS_SUCCESS;
    }
    apsLog("initFsaTables: filling adapter table, count: %d\n", static_cast<int>(tables.adapters.size()));

    if (status == FSA_STS_SUCCESS) {
        for (AdapterData& a : tables.adapters) {
            apsLog("initFsaTables: FsaOpenAdapter(%s)\n", a.name.c_str());
            void* handle = nullptr;
            FSA_STATUS open = OpenAdapter(a.name, &handle);
            if (open != FSA_STS_SUCCESS) {
                // The adapter stays in the table without data; the others
                // are served.
                apsLog("initFsaTables: FsaOpenAdapter failed: %d\n", static_cast<int>(open));
                a.handle = nullptr;
                a.status = mib::kStatusUnknown;
                continue;
            }
            a.handle = handle;
            apsLog("initFsaTables: FsaGetGeneralInformation()\n");
            FillAdapter(a);
        }
    }
    // Read as every reload is, before any callback is registered.
    TableRead r;
    StartRead(r);
    apsLog("initFsaTables: filling disk table\n");
    if (status == FSA_STS_SUCCESS) {
        int s = RefreshDiskTable(r);
        if (s != FSA_STS_SUCCESS) {
            status = s;
            apsLog("initFsaTables: RefreshDiskTable failed: %d\n", s);
        }
    }
    apsLog("initFsaTables: filling container table\n");
    if (status == FSA_STS_SUCCESS) {
        int s = RefreshContainerTable(r);
        if (s != FSA_STS_SUCCESS) {
            status = s;
            apsLog("initFsaTables: RefreshContainerTable failed: %d\n", s);
        }
    }
    apsLog("initFsaTables: propagating container/disk status\n");
    if (status == FSA_STS_SUCCESS) Merge(r);
    return status;
}

namespace {

void printMIBInfo(const mib::MibRows& rows) {
    apsLog(" \n List of all the adapters, containers and device present on the system\n");
    apsLog("  Total number of Adapters present: %d\n ", static_cast<int>(rows.adapters.size()));
    apsLog("  Total number of Containers present : %d\n ", static_cast<int>(rows.containers.size()));
    apsLog("  Total number of Diskes present : %d\n ", static_cast<int>(rows.devices.size()));
    if (!apsAgentLogOn()) return;
    for (const mib::AdapterRow& a : rows.adapters) {
        apsLog("  Adapter Index: %d\n ", a.index);
        apsLog("  Adapter Description: %s\n ", a.description.c_str());
        apsLog("  Adapter status: %d\n ", a.status);
        apsLog("  Adapter Type: %s\n ", a.type.c_str());
        apsLog("  Adapter Version: %s\n ", a.version.c_str());
        apsLog("  Adapter channel count: %d\n ", a.channels);
    }
    for (const mib::ContainerRow& c : rows.containers) {
        apsLog(" Container Index: %d\n ", c.index);
        apsLog(" Container Adapter Index: %d\n ", c.adapterIndex);
        apsLog(" Container Status: %d\n ", c.status);
        apsLog(" Container Size : %u\n ", c.sizeMiB);
        apsLog(" Container Number : %d\n ", c.containerNumber);
        apsLog(" Container Type : %s\n ", c.type.c_str());
        apsLog(" ContainerUsage : %s\n ", c.usage.c_str());
        apsLog(" Container Mount Point : %s\n ", c.mountPoint.c_str());
    }
    for (const mib::DeviceRow& d : rows.devices) {
        apsLog("Device Index : %d\n ", d.index);
        apsLog("Device Bus Number: %d\n ", d.bus);
        apsLog("Device SCSI ID: %d\n ", d.target);
        apsLog("Device Lun : %d\n ", d.lun);
        apsLog("Device Adapter Index : %d\n ", d.adapterIndex);
        apsLog("Device Type: %d\n ", d.deviceType);
        apsLog("Device Number of Blocks : %u\n ", d.blocks);
        apsLog("Device Bytes per Block : %u\n ", d.bytesPerBlock);
        apsLog("Device Vendor Name: %s\n ", d.vendor.c_str());
        apsLog("Device Product Name : %s\n ", d.product.c_str());
        apsLog("Device Usage : %s\n ", d.usage.c_str());
        apsLog("Device Status : %d\n ", d.status);
    }
}

void rebuildAdapters(mib::MibRows& rows) {
    uint32_t n = 0;
    for (const AdapterData& a : tables.adapters) {
        mib::AdapterRow r;
        r.number = ++n;
        r.handle = a.handle;
        r.index = a.number;
        r.description = a.name;
        r.type = a.type;
        r.version = a.version;
        r.channels = a.channels;
        r.status = a.status;
        r.bios = a.bios;
        r.kernel = a.kernel;
        r.monitor = a.monitor;
        r.hardware = a.hardware;
        r.memory = a.memory;
        r.afterMemory1 = a.afterMemory1;
        r.afterMemory2 = a.afterMemory2;
        rows.adapters.push_back(std::move(r));
    }
    apsLog(" rebuildAdapters: total number of adapter present: %d \n", static_cast<int>(rows.adapters.size()));
}

void rebuildDevices(mib::MibRows& rows) {
    uint32_t n = 0;
    for (const DiskData& d : tables.disks) {
        mib::DeviceRow r;
        r.number = ++n;
        r.index = d.allOrdinal;
        r.adapterIndex = d.adapter;
        r.bus = d.bus;
        r.target = d.target;
        r.lun = d.lun;
        r.deviceType = d.deviceType;
        r.vendor = d.vendor;
        r.product = d.product;
        r.revision = d.revision;
        r.blocks = d.blocks;
        r.bytesPerBlock = d.bytesPerBlock;
        r.usage = d.usage;
        r.status = d.status;
        rows.devices.push_back(std::move(r));
    }
    apsLog(" rebuildDevices: total number of devices present: %d \n", static_cast<int>(rows.devices.size()));
}

void rebuildContainers(mib::MibRows& rows) {
    uint32_t n = 0;
    for (const ContainerData& c : tables.containers) {
        mib::ContainerRow r;
        r.number = ++n;
        r.index = c.allOrdinal;
        r.adapterIndex = c.adapter;
        r.containerNumber = static_cast<int32_t>(c.number);
        r.sizeMiB = c.sizeMiB;
        r.mountPoint = c.mountPoint;
        r.type = c.type;
        r.usage = c.usage;
        r.status = c.status;
        r.chunkSize = c.chunkSize;
        rows.containers.push_back(std::move(r));
    }
    apsLog(" rebuildContainers: total number of container present: %d \n",
           static_cast<int>(rows.containers.size()));
}

void rebuildCont2Disk(mib::MibRows& rows) {
    uint32_t n = 0;
    for (const LinkData& l : tables.links) {
        mib::LinkRow r;
        r.number = ++n;
        r.index = l.index;
        r.adapterIndex = l.adapter;
        r.containerOrdinal = l.containerOrdinal;
        r.deviceOrdinal = l.deviceOrdinal;
        r.startLow = static_cast<int32_t>(l.startLow);
        r.startHigh = static_cast<int32_t>(l.startHigh);
        r.sizeLow = static_cast<int32_t>(l.sizeLow);
        r.sizeHigh = static_cast<int32_t>(l.sizeHigh);
        rows.links.push_back(r);
    }
}

}  // namespace

int rebuildMIB() {
    mib::destroyMIB();
    mib::MibRows& rows = mib::TheMib();
    try {
        rebuildAdapters(rows);
        rebuildDevices(rows);
        rebuildContainers(rows);
        rebuildCont2Disk(rows);
        rows.haveSoftwareVersion = true;
        rows.softwareVersion = tables.versionText;
        rows.haveAdapterCount = true;
        rows.adapterCount = static_cast<int32_t>(tables.adapters.size());
    } catch (const std::bad_alloc&) {
        mib::destroyMIB();
        apsLog("rebuildMIB: MIB rebuild Error\n");
        return 0;
    }
    apsLog("rebuildMIB: MIB successfully rebuilt\n");
    printMIBInfo(rows);
    return 1;
}

void requestDelayedMIBRebuild(int reload) {
    MIBRebuildNeeded = true;
    if (reload) ++reloads.asked;
}

void checkRebuildMIB() {
    if (reloads.covered < reloads.asked || reloads.running) AwaitReloads();
    if (!MIBRebuildNeeded) return;
    MIBRebuildNeeded = false;
    // A failed build stays pending, so the next request tries again.
    if (!rebuildMIB()) MIBRebuildNeeded = true;
}

bool MIBRebuildPending() { return MIBRebuildNeeded; }

const std::string& AgentVersionText() { return tables.versionText; }
int AgentAdapterCount() { return static_cast<int>(tables.adapters.size()); }
