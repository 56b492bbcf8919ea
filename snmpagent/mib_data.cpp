#include "mib_data.h"

#include <malloc.h>
#include <pth.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>
#include <new>

#include "adapter_watch.h"
#include "agent.h"
#include "agent_log.h"
#include "device_source.h"
#include "fsa/container/walk.h"
#include "fsa/unix/adapter_device.h"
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
constexpr FSA_STATUS kStsContainerWalkEnd = 17;
// A driver request failed (no reply in time, the driver gone, ...), or the
// connection was lost at an earlier one: the open serves nothing more.
constexpr FSA_STATUS kStsDriverRequestFailed = 479, kStsConnectionLost = 630;
bool DriverFailed(FSA_STATUS status) { return status == kStsDriverRequestFailed || status == kStsConnectionLost; }
constexpr uint32_t kNoContainer = 0xFFFFFFFFu;
// Adapter indexes a host can have (vyx0 to vyx15).
constexpr unsigned kMaxAdapters = 16;

AgentTables tables;
bool MIBRebuildNeeded = false;

// Reloads of the tables, one adapter at a time. Each runs on a thread of
// its own (the adapter is read without the MIB mutex, which is taken only
// to copy what the reload starts from and to put in what it read), so that
// an adapter slow to answer holds up neither requests nor the other
// adapters' rows and traps. A request waits for the reloads asked for
// before it while their requests to the adapters get answers, and at most
// kReloadWaitMs (below what a client waits); a reload that got no answer
// for kReloadStallMs is not waited for again by later requests. Meanwhile
// requests are served the rows read before.
struct AdapterReload {
    unsigned long long asked = 0;    // reloads asked for
    unsigned long long unwaited = 0; // the asks up to here are not waited for by requests
    unsigned long long covered = 0;  // asks made before the last reload that ended began
    bool running = false;
    unsigned long long runAsk = 0;   // asks made before the running one began
    unsigned runs = 0;               // reloads started
    unsigned waitedOut = 0;          // the reload found waiting for an answer (0: none)
    long long answeredUs = 0;        // when the running reload's last library call returned
    pth_t thread = nullptr;          // the thread of the running reload
    void* handle = nullptr;          // the open the running reload reads through
    int number = 0;
};
struct Reloads {
    std::map<int, AdapterReload> of;  // by adapter number; nodes stay where they are
    unsigned long long ended = 0;     // reloads ended, of any adapter
    bool stopped = false;             // the agent stops: no reload starts or reads on
};
Reloads reloads;
// A request waits this long at most for reloads; a reload that ends
// meanwhile is put in within the rest of the agent's limit (1.5 s).
constexpr long long kReloadWaitMs = 1200;
constexpr long long kReloadStallMs = 1000;

// A reading of many disks or containers gives the other threads their turn
// now and then (an adapter that answers at once never makes it wait), so
// that a request's wait for it ends on time.
constexpr long long kReadTurnUs = 5000;
long long lastTurnUs = 0;
void GiveWay() {
    const long long now = faos_MonotonicUs();
    if (now - lastTurnUs < kReadTurnUs) return;
    lastTurnUs = now;
    pth_yield(nullptr);
}

// The library call of a reload returned: the adapter answers.
void NoteAnswer() {
    const pth_t self = pth_self();
    for (auto& entry : reloads.of)
        if (entry.second.running && entry.second.thread == self) entry.second.answeredUs = faos_MonotonicUs();
}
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
        NoteAnswer();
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

// The adapters the driver has: the special files present, in index order,
// looked at without a request to any adapter (one that does not answer
// keeps its place). 0 with the names in *names, or the errno of a special
// file that could not be looked at.
FSA_NODISCARD int ListDriverAdapters(std::vector<std::string>* names) {
    names->clear();
    for (unsigned index = 0; index < kMaxAdapters; ++index) {
        char name[32];
        char path[4096];
        std::snprintf(name, sizeof name, "%s%u", faux_OemPrefix(faos_GetOEMWithNoContext()), index);
        faux_mbFullAdapterName(name, path, sizeof path);
        if (path[0] == '\0') continue;
        struct stat st;
        if (lstat(path, &st) == 0) {
            names->push_back(name);
            continue;
        }
        if (errno != ENOENT && errno != ENOTDIR) return errno;
    }
    return 0;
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
// its member containers' members (one level deep). *missing is set when one
// of them is missing (it names no device). 1, or the failed driver request
// of a member container's read (its links are then not whole).
FSA_NODISCARD FSA_STATUS AddLinks(AgentTables& t, void* handle, int adapter, int ordinal, const ContainerInfoBuffer& info,
                                  bool* missingOut) {
    bool& missing = *missingOut;
    missing = false;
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
        return FSA_STS_SUCCESS;
    }
    for (uint32_t i = 0; i < info.members(); ++i) {
        const tag_FSA_CONTAINER member = info.member(i).container;
        if (member.id == kNoContainer) continue;
        ContainerInfoBuffer inner;
        const FSA_STATUS read = ReadContainer(handle, member, &inner);
        if (DriverFailed(read)) return read;
        // A member the adapter does not describe (gone meanwhile) adds no link.
        if (read != FSA_STS_SUCCESS) continue;
        // Only extents: a member made of containers in turn adds nothing.
        if (!(*inner).HasDeviceMembers) continue;
        for (uint32_t j = 0; j < inner.members(); ++j) addExtent(inner.member(j).space);
    }
    return FSA_STS_SUCCESS;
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
    a.readWhole = false;
    a.silent = false;
    // Its rows read before stand, as unknown as the adapter itself, until
    // it is read whole again.
    for (DiskData& d : tables.disks)
        if (d.adapter == a.number) d.status = mib::kStatusUnknown;
    for (ContainerData& c : tables.containers)
        if (c.adapter == a.number) c.status = mib::kStatusUnknown;
    AgentWake();
}

// Every container of one adapter, in the adapter's order. 1 when the walk
// reached the adapter's own end; kStsNoMemory; otherwise the status that
// ended it (paused, a failed driver request, a refusal part-way), with what
// was read before it.
// One walk of the adapter's containers from the first: 1 at the adapter's
// end, or the failure that ended it.
FSA_NODISCARD FSA_STATUS WalkContainersOnce(const AdapterData& a, std::vector<ContainerInfoBuffer>* walked) {
    tag_FSA_CONTAINER previous{};
    bool first = true;
    for (;;) {
        ContainerInfoBuffer info;
        FSA_STATUS status;
        {
            ApiCall call("FsaGetContainerInfo");
            status = FsaGetContainerInfo(a.handle, 1, first ? nullptr : &previous, info.get(), FSA_CONTAINER_INFO_BUFFER);
        }
        if (status != FSA_STS_SUCCESS) return status == kStsContainerWalkEnd ? FSA_STATUS{FSA_STS_SUCCESS} : status;
        first = false;
        GiveWay();
        previous = (*info).Container;
        try {
            walked->push_back(std::move(info));
        } catch (const std::bad_alloc&) {
            return kStsNoMemory;
        }
    }
}

// The adapter's containers, walked under the library's walk rule: a walk
// that failed with a failure a change can cause (a container gone while it
// was asked for, 11, among them) is walked again from the start only on
// evidence that the configuration moved since it began, a bounded number of
// times within one time budget; without evidence the failure is the
// adapter's own and ends the walk at once.
FSA_NODISCARD FSA_STATUS WalkContainers(const AdapterData& a, std::vector<ContainerInfoBuffer>* walked) {
    CtWalkRule rule(CT_MAX_WALKS);
    for (;;) {
        walked->clear();
        CtWalkMark mark;
        FSA_STATUS status = CT_WalkBeginOn(a.handle, &mark);
        if (status == FSA_STS_SUCCESS) status = WalkContainersOnce(a, walked);
        if (status == FSA_STS_SUCCESS || status == kStsNoMemory) return status;
        const auto moved = [&] {
            bool met = false;
            return CT_WalkMetChangeOn(a.handle, mark, &met) == FSA_STS_SUCCESS && met;
        };
        switch (rule.After(status, false, nullptr, moved)) {
        case CtWalkNext::Again:
            continue;
        case CtWalkNext::StillMoving:
            apsLog("RefreshContainerTable: adapter %s kept changing: walk ended\n", a.name.c_str());
            return FSA_STS_CONFIGURATION_CHANGED;
        case CtWalkNext::Show:
            break;
        }
        if (status != FSA_STS_ADAPTER_PAUSED)
            apsLog("RefreshContainerTable: FsaGetContainerInfo failed: %d (adapter %s)\n", static_cast<int>(status),
                   a.name.c_str());
        return status;
    }
}

bool IsSnapshotKind(const FSA_CONTAINER_INFO& info) {
    return info.Type == FSA_CT_SNAPSHOT || info.Type == FSA_CT_SNAPSHOT_SOURCE;
}

// The rows of one adapter's containers, as the container listing shows
// them: a snapshot and its snapshotted source under the user's numbers,
// each with the size and members of the container that holds its data (its
// first member), which is not a row of its own. A driver request that
// fails on the way ends the rows there, its status in *driverFailure.
FSA_NODISCARD FSA_STATUS AddContainerRows(AgentTables& t, const AdapterData& a, std::vector<ContainerInfoBuffer>& walked,
                                          FSA_STATUS* driverFailure) {
    std::vector<uint32_t> homes;
    for (const ContainerInfoBuffer& info : walked)
        if (IsSnapshotKind(*info) && info.members() > 0) homes.push_back(info.member(0).container.id);
    int ordinal = 0;
    for (ContainerInfoBuffer& info : walked) {
        const FSA_CONTAINER_INFO& record = *info;
        if (std::find(homes.begin(), homes.end(), record.Container.id) != homes.end()) continue;
        const ContainerInfoBuffer* shown = &info;
        ContainerInfoBuffer home;
        FSA_STATUS homeRead = 0;  // not read
        if (IsSnapshotKind(record) && info.members() > 0)
            homeRead = ReadContainer(a.handle, info.member(0).container, &home);
        if (DriverFailed(homeRead)) {
            *driverFailure = homeRead;
            return FSA_STS_SUCCESS;
        }
        if (homeRead == FSA_STS_SUCCESS) {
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
            bool missing = false;
            const size_t links = t.links.size();
            if (const FSA_STATUS st = AddLinks(t, a.handle, a.number, c.ordinal, *shown, &missing);
                st != FSA_STS_SUCCESS) {
                // A container whose links could not be read whole has no row.
                t.links.resize(links);
                *driverFailure = st;
                return FSA_STS_SUCCESS;
            }
            // A member container missing a member leaves the container
            // missing storage too (its own state flag still wins).
            if (missing && c.status != mib::kStatusContainer6) c.status = mib::kStatusFailed;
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
    // A Gauge32 stops at its largest value rather than wrap.
    c.sizeMiB = static_cast<uint32_t>(std::min<uint64_t>(info.Size >> 20, UINT32_MAX));
    if (info.DriveLetter != 0) {
        c.mountPoint = std::string(1, info.DriveLetter) + ":";
    } else {
        std::string special = Fixed(info.SpecialFile, sizeof info.SpecialFile);
        c.mountPoint = special.empty() ? "None" : special;
    }
    c.mountPoint = Clip(c.mountPoint, kContainerTextMax);
    // The snapshot kinds are named by the kind itself; every other
    // container by its full (multilevel) type, or, when that has no name (a
    // stripe of volumes, of RAID-5 sets), by its own kind as vyxcli lists it.
    int typeStatus = c.status;
    const uint32_t code =
        info.Type == FSA_CT_SNAPSHOT || info.Type == FSA_CT_SNAPSHOT_SOURCE ? info.Type : info.ExtendedType;
    c.type = ContainerTypeText(code, &typeStatus);
    if (typeStatus == mib::kStatusUnknown) {
        typeStatus = c.status;
        c.type = ContainerTypeText(info.Type, &typeStatus);
    }
    c.status = typeStatus;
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

// One reading of the disks and containers of one adapter: from a copy of
// its record (with the handle it had when the reading began), without the
// MIB mutex. An adapter whose driver request failed is read no further; its
// open is given up when what was read is put in (MergeAdapter). A paused
// adapter keeps the rows it had.
struct ReadFailure {
    int adapter = 0;
    const char* who = "";
};
struct TableRead {
    AgentTables t;  // the one adapter, and the rows read of it
    bool keepDisks = false, keepContainers = false;
    bool drivesRefused = false;  // the drive walk refused part-way: every row is kept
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

FSA_NODISCARD int RefreshDiskTable(TableRead& r) {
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
                r.t.disks.resize(from);
                r.keepDisks = true;
                break;
            }
            if (status != FSA_STS_SUCCESS) {
                if (status != kStsDeviceWalkEnd)
                    apsLog("RefreshDiskTable: FsaGetStorageDeviceInfo failed: %d (adapter %s)\n",
                           static_cast<int>(status), a.name.c_str());
                if (DriverFailed(status)) {
                    r.Failed(a, "RefreshDiskTable");
                } else if (status != kStsDeviceWalkEnd) {
                    // A walk the adapter refused part-way is no list of its
                    // drives: the rows read before stand.
                    r.t.disks.resize(from);
                    r.keepDisks = r.drivesRefused = true;
                }
                break;
            }
            first = false;
            previous = info.Device;
            GiveWay();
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
            d.vendor.assign(info.Vendor, sizeof info.Vendor);
            d.product.assign(info.Product, sizeof info.Product);
            d.revision.assign(info.Revision, sizeof info.Revision);
            d.usage = DeviceUsageText(info.InitState, &d.status);
            if (d.status == mib::kStatusFailed) continue;
            FSA_SMART_DATA smart;
            std::memset(&smart, 0, sizeof smart);
            FSA_STATUS s;
            {
                ApiCall call("FsaGetSmartDeviceInfo");
                s = AgentSmartOf(a.handle, &info.Device, &smart);
            }
            // A drive whose SMART read failed in the driver is not shown
            // without its warning: the rows end before it. A drive's own
            // refusal is its answer (no SMART data).
            if (DriverFailed(s)) {
                r.t.disks.pop_back();
                r.Failed(a, "RefreshDiskTable");
                break;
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

FSA_NODISCARD int RefreshContainerTable(TableRead& r) {
    int result = FSA_STS_SUCCESS;
    for (AdapterData& a : r.t.adapters) {
        if (r.Skipped(a)) continue;
        // The links name the drives by the rows read with them: drives kept
        // from before keep their containers and links too.
        if (r.drivesRefused) {
            r.keepContainers = true;
            continue;
        }
        std::vector<ContainerInfoBuffer> walked;
        const FSA_STATUS status = WalkContainers(a, &walked);
        if (status == FSA_STS_ADAPTER_PAUSED) {
            LogPaused("RefreshContainerTable", a);
            r.keepContainers = true;
            continue;
        }
        if (status != FSA_STS_SUCCESS && status != kStsNoMemory && !DriverFailed(status)) {
            // A walk that ended before the adapter's own end is no list of
            // its containers: the rows read before stand.
            r.keepContainers = true;
            continue;
        }
        if (status == kStsNoMemory) result = status;
        FSA_STATUS rowsFailure = FSA_STS_SUCCESS;
        if (AddContainerRows(r.t, a, walked, &rowsFailure) != FSA_STS_SUCCESS) result = kStsNoMemory;
        if (DriverFailed(status) || DriverFailed(rowsFailure)) r.Failed(a, "RefreshContainerTable");
    }
    return result;
}

AdapterData* FindAdapter(int number) {
    for (AdapterData& a : tables.adapters)
        if (a.number == number) return &a;
    return nullptr;
}

// What a reading of one adapter starts from (caller holds the MIB mutex).
void StartRead(TableRead& r, int number) {
    if (const AdapterData* a = FindAdapter(number)) r.t.adapters.push_back(*a);
}

void UpdateAdapterStatus() {
    for (AdapterData& a : tables.adapters) {
        // Not read whole through its open (not yet, or given up): unknown.
        if (a.handle == nullptr || !a.readWhole) {
            a.status = mib::kStatusUnknown;
            continue;
        }
        int status = mib::kStatusOk;
        for (const ContainerData& c : tables.containers)
            if (c.adapter == a.number) status = std::max(status, c.status);
        for (const DiskData& d : tables.disks)
            if (d.adapter == a.number) status = std::max(status, d.status);
        a.status = status;
    }
}

// The rows of every adapter in the adapters' order, those of `number`
// replaced by `read` (kept as they are when keep).
template <class Row>
void ReplaceRowsOf(std::vector<Row>& rows, int number, std::vector<Row>& read, bool keep) {
    if (keep) return;
    // Sized to what it holds: the rows of many drives are the agent's size.
    size_t others = 0;
    for (const Row& row : rows)
        if (row.adapter != number) ++others;
    std::vector<Row> merged;
    merged.reserve(others + read.size());
    bool placed = false;
    auto place = [&] {
        if (placed) return;
        placed = true;
        for (Row& row : read) merged.push_back(std::move(row));
    };
    for (Row& row : rows) {
        if (row.adapter == number) continue;
        if (row.adapter > number) place();
        merged.push_back(std::move(row));
    }
    place();
    rows.swap(merged);
}

// Puts in what was read of one adapter (caller holds the MIB mutex); the
// other adapters' rows stay as they are. The adapter has the rows read of
// it when it still has the open it was read through and the reading was
// whole; otherwise the rows read before stand: for an adapter whose open
// was given up or renewed meanwhile (its reopening asked for a reading),
// and for one whose driver request failed part-way, whose open is given up
// (its status and its rows' unknown until a reading is whole again).
void MergeAdapter(TableRead& r, int number) {
    AdapterData* a = FindAdapter(number);
    if (a == nullptr) return;
    const bool current = !r.t.adapters.empty() && r.t.adapters[0].handle != nullptr &&
                         a->handle == r.t.adapters[0].handle;
    const ReadFailure* failure = current ? r.FailureOf(number) : nullptr;
    if (!current || failure != nullptr) {
        r.keepDisks = r.keepContainers = true;
        if (failure != nullptr) GiveUpOpen(*a, failure->who);
    } else if (!r.keepDisks && !r.keepContainers) {
        a->readWhole = true;
    }
    ReplaceRowsOf(tables.disks, number, r.t.disks, r.keepDisks);
    ReplaceRowsOf(tables.containers, number, r.t.containers, r.keepContainers);
    ReplaceRowsOf(tables.links, number, r.t.links, r.keepContainers);
    for (size_t i = 0; i < tables.disks.size(); ++i) tables.disks[i].allOrdinal = static_cast<int>(i) + 1;
    for (size_t i = 0; i < tables.containers.size(); ++i) tables.containers[i].allOrdinal = static_cast<int>(i) + 1;
    for (size_t i = 0; i < tables.links.size(); ++i) tables.links[i].index = static_cast<int>(i) + 1;
    UpdateAdapterStatus();
}

// One reload of one adapter, from the copy to the rows requests read.
// Covers the asks made before it began.
void ReloadOnce(AdapterReload& run) {
    TableRead r;
    {
        MibLock lock;
        run.thread = pth_self();
        StartRead(r, run.number);
    }
    // Each adapter's failure is logged and recorded by the refresh itself;
    // the rows read stand until the next reload.
    (void)RefreshDiskTable(r);
    (void)RefreshContainerTable(r);
    // What the library keeps of the adapter's partitions is in the rows now:
    // its list is given back until the next reading, which reads it again
    // (an adapter of 1280 drives keeps about 500 KiB in it).
    for (const AdapterData& a : r.t.adapters)
        if (a.handle != nullptr && !r.Skipped(a)) {
            ApiCall call("FsaReleasePartitionCache");
            // Only memory: a refusal (the adapter paused meanwhile) keeps the
            // list until the next reading.
            (void)FsaReleasePartitionCache(a.handle);
        }
    {
        MibLock lock;
        if (!reloads.stopped) {
            MergeAdapter(r, run.number);
            apsLog("checkRebuildMIB: main tables reloaded\n");
            // A failed build stays pending, so the next request tries again.
            MIBRebuildNeeded = !rebuildMIB();
        }
        run.covered = std::max(run.covered, run.runAsk);
        run.running = false;
        run.thread = nullptr;
        run.handle = nullptr;
        ++reloads.ended;
        os_notifyMIBwaiters();
    }
    // What the reading and the rows before it took is given back to the
    // system, so that the agent's size stays that of its rows.
    r = TableRead();
    malloc_trim(0);
    // Given-up opens wait for the loop to close them.
    AgentWake();
}

void* ReloadThread(void* run) {
    ReloadOnce(*static_cast<AdapterReload*>(run));
    return nullptr;
}

// Starts a reload of one adapter on a thread of its own (caller holds the
// MIB mutex); without a thread, reloads here.
void StartReload(AdapterReload& run) {
    run.running = true;
    run.answeredUs = faos_MonotonicUs();
    run.runAsk = run.asked;
    ++run.runs;
    const AdapterData* a = FindAdapter(run.number);
    run.handle = a != nullptr ? a->handle : nullptr;
    if (!AgentSpawn("reload", ReloadThread, &run)) ReloadOnce(run);
}

struct EndsSeen {
    unsigned long long ended;
};
bool AReloadEnded(void* seen) { return reloads.stopped || reloads.ended != static_cast<EndsSeen*>(seen)->ended; }

bool NoneRunning(void*) {
    for (const auto& entry : reloads.of)
        if (entry.second.running) return false;
    return true;
}

// The reloads asked for before this request: each adapter's started when
// none of it runs, and waited for together (caller holds the MIB mutex).
void AwaitReloads() {
    // The usual request: nothing asked for.
    bool pending = false;
    for (const auto& entry : reloads.of)
        if (std::max(entry.second.covered, entry.second.unwaited) < entry.second.asked) pending = true;
    if (!pending) return;
    std::map<int, unsigned long long> want;
    for (const auto& entry : reloads.of)
        if (std::max(entry.second.covered, entry.second.unwaited) < entry.second.asked)
            want[entry.first] = entry.second.asked;
    const long long deadline = faos_MonotonicUs() + kReloadWaitMs * 1000;
    while (!want.empty() && !reloads.stopped) {
        long long wakeUs = deadline;
        const long long now = faos_MonotonicUs();
        for (auto it = want.begin(); it != want.end();) {
            AdapterReload& run = reloads.of[it->first];
            if (run.covered >= it->second) {
                it = want.erase(it);
                continue;
            }
            if (!run.running) StartReload(run);
            if (!run.running) continue;  // reloaded here: looked at again
            if (run.waitedOut == run.runs) {
                it = want.erase(it);
                continue;
            }
            const long long stall = run.answeredUs + kReloadStallMs * 1000;
            if (stall <= now) {
                run.waitedOut = run.runs;
                apsLog("checkRebuildMIB: an adapter is slow to answer: the rows read before are served until the "
                       "tables are read\n");
                it = want.erase(it);
                continue;
            }
            wakeUs = std::min(wakeUs, stall);
            ++it;
        }
        if (want.empty() || now >= deadline) return;
        EndsSeen seen{reloads.ended};
        // Woken by an end or at wakeUs: the loop looks again either way.
        (void)os_awaitUnderMIBmutex(AReloadEnded, &seen, wakeUs);
    }
}

bool ReadOf(void* run) {
    const auto* r = static_cast<AdapterReload*>(run);
    return reloads.stopped || r->covered >= r->asked;
}

// Read, or the reload that ran has ended (one that began before the ask,
// through an open given up meanwhile, covers it not): another is started.
bool ReadOrEnded(void* run) { return ReadOf(run) || !static_cast<AdapterReload*>(run)->running; }

}  // namespace

void aps_closeGivenUpAdapters() {
    // Nothing to lock for the usual empty look. A reload may still be
    // reading through a given-up open: it is closed once that reload ended.
    for (size_t i = 0; i < givenUp.size();) {
        void* handle;
        {
            MibLock lock;
            handle = givenUp[i];
            // Nor while the watch asks the adapter through it.
            bool reading = aps_watchUses(handle);
            for (const auto& entry : reloads.of)
                if (entry.second.running && entry.second.handle == handle) reading = true;
            if (reading) {
                ++i;
                continue;
            }
        }
        // Still listed while it closes, so its callbacks map nothing.
        {
            ApiCall call("FsaCloseAdapter");
            const FSA_STATUS status = FsaCloseAdapter(handle);
            apsLog("aps_closeGivenUpAdapters: closed the given-up AdapterHandle = %d: %d\n",
                   static_cast<int>(reinterpret_cast<uintptr_t>(handle)), static_cast<int>(status));
        }
        MibLock lock;
        givenUp.erase(std::find(givenUp.begin(), givenUp.end(), handle));
    }
}

bool aps_driverFailed(FSA_STATUS status) { return DriverFailed(status); }

bool aps_isGivenUp(void* handle) { return std::find(givenUp.begin(), givenUp.end(), handle) != givenUp.end(); }

FSA_STATUS aps_openAdapter(const std::string& name, void** handle) { return OpenAdapter(name, handle); }

void aps_fillAdapter(AdapterData& a) { FillAdapter(a); }

void aps_giveUpOpen(AdapterData& a, const char* who) { GiveUpOpen(a, who); }

void aps_readAdapter(int number) {
    AdapterReload& run = reloads.of[number];
    run.number = number;
    // Requests are served the rows there are meanwhile: the agent answers
    // while an adapter is first read, however long that takes.
    run.unwaited = ++run.asked;
    while (!ReadOf(&run)) {
        if (!run.running) StartReload(run);
        if (!run.running) continue;
        // No deadline: it returns when read, or when the reload ends.
        (void)os_awaitUnderMIBmutex(ReadOrEnded, &run, -1);
    }
}

void aps_stopReloads() {
    MibLock lock;
    reloads.stopped = true;
    (void)os_awaitUnderMIBmutex(NoneRunning, nullptr, -1);  // no deadline: it returns when none runs
}

int aps_enumerateAdapters() {
    std::vector<std::string> names;
    const int err = ListDriverAdapters(&names);
    if (err != 0) {
        apsLog("initFsaTables: FsaLocalEnumAdapters failed: %s: tried again every %d s\n", std::strerror(err),
               kEnumerateAgainMs / 1000);
        return -1;
    }
    if (names.empty()) return 0;
    MibLock lock;
    if (!tables.adapters.empty()) return static_cast<int>(tables.adapters.size());
    for (const std::string& name : names) {
        _tagFSA_ADAPTER_ENUM_INFO info;
        std::memset(&info, 0, sizeof info);
        for (size_t i = 0; i < name.size() && i < 16; ++i) info.adapterName[i] = static_cast<unsigned char>(name[i]);
        if (AdapterTableUpdateCB(FSA_ENUM_ADAPTER, &info, nullptr) != FSA_STS_SUCCESS) break;
        // Unknown until it is opened and read.
        tables.adapters.back().status = mib::kStatusUnknown;
        reloads.of[tables.adapters.back().number].number = tables.adapters.back().number;
    }
    apsLog("initFsaTables: filling adapter table, count: %d\n", static_cast<int>(tables.adapters.size()));
    requestDelayedMIBRebuild(0);
    return static_cast<int>(tables.adapters.size());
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
    // The adapters are listed here; each is opened and read by a thread of
    // its own (adapter_watch.h), so that one that does not answer holds up
    // neither the start-up nor the others. A listing that failed or found
    // nothing is tried again by the watch.
    if (aps_enumerateAdapters() == 0)
        apsLog("initFsaTables: no adapter found: looked for again every %d s\n", kEnumerateAgainMs / 1000);
    return FSA_STS_SUCCESS;
}

namespace {

void printMIBInfo(const mib::MibRows& rows) {
    // Some twelve lines a drive: written together.
    ApsLogBatch log;
    log.line(" \n List of all the adapters, containers and device present on the system\n");
    log.line("  Total number of Adapters present: %d\n ", static_cast<int>(rows.adapters.size()));
    log.line("  Total number of Containers present : %d\n ", static_cast<int>(rows.containers.size()));
    log.line("  Total number of Diskes present : %d\n ", static_cast<int>(rows.devices.size()));
    if (!apsAgentLogOn()) return;
    for (const mib::AdapterRow& a : rows.adapters) {
        log.line("  Adapter Index: %d\n ", a.index);
        log.line("  Adapter Description: %s\n ", a.description.c_str());
        log.line("  Adapter status: %d\n ", a.status);
        log.line("  Adapter Type: %s\n ", a.type.c_str());
        log.line("  Adapter Version: %s\n ", a.version.c_str());
        log.line("  Adapter channel count: %d\n ", a.channels);
    }
    for (const mib::ContainerRow& c : rows.containers) {
        log.line(" Container Index: %d\n ", c.index);
        log.line(" Container Adapter Index: %d\n ", c.adapterIndex);
        log.line(" Container Status: %d\n ", c.status);
        log.line(" Container Size : %u\n ", c.sizeMiB);
        log.line(" Container Number : %d\n ", c.containerNumber);
        log.line(" Container Type : %s\n ", c.type.c_str());
        log.line(" ContainerUsage : %s\n ", c.usage.c_str());
        log.line(" Container Mount Point : %s\n ", c.mountPoint.c_str());
    }
    for (const mib::DeviceRow& d : rows.devices) {
        log.line("Device Index : %d\n ", d.index);
        log.line("Device Bus Number: %d\n ", d.bus);
        log.line("Device SCSI ID: %d\n ", d.target);
        log.line("Device Lun : %d\n ", d.lun);
        log.line("Device Adapter Index : %d\n ", d.adapterIndex);
        log.line("Device Type: %d\n ", d.deviceType);
        log.line("Device Number of Blocks : %u\n ", d.blocks);
        log.line("Device Bytes per Block : %u\n ", d.bytesPerBlock);
        log.line("Device Vendor Name: %s\n ", d.vendor.str().c_str());
        log.line("Device Product Name : %s\n ", d.product.str().c_str());
        log.line("Device Usage : %s\n ", d.usage);
        log.line("Device Status : %d\n ", d.status);
    }
}

// Whether the adapter numbered number does not answer: it and its rows are
// served with status unknown, whatever its last whole reading held.
bool Silent(int number) {
    for (const AdapterData& a : tables.adapters)
        if (a.number == number) return a.silent;
    return false;
}

void rebuildAdapters(mib::MibRows& rows) {
    rows.adapters.reserve(tables.adapters.size());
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
        r.status = a.silent ? mib::kStatusUnknown : a.status;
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
    rows.devices.reserve(tables.disks.size());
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
        r.status = Silent(d.adapter) ? mib::kStatusUnknown : d.status;
        rows.devices.push_back(std::move(r));
    }
    apsLog(" rebuildDevices: total number of devices present: %d \n", static_cast<int>(rows.devices.size()));
}

void rebuildContainers(mib::MibRows& rows) {
    rows.containers.reserve(tables.containers.size());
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
        r.status = Silent(c.adapter) ? mib::kStatusUnknown : c.status;
        r.chunkSize = c.chunkSize;
        rows.containers.push_back(std::move(r));
    }
    apsLog(" rebuildContainers: total number of container present: %d \n",
           static_cast<int>(rows.containers.size()));
}

void rebuildCont2Disk(mib::MibRows& rows) {
    rows.links.reserve(tables.links.size());
    uint32_t n = 0;
    for (const LinkData& l : tables.links) {
        mib::LinkRow r;
        r.number = ++n;
        r.index = l.index;
        r.adapterIndex = l.adapter;
        r.containerOrdinal = l.containerOrdinal;
        r.deviceOrdinal = l.deviceOrdinal;
        r.startLow = l.startLow;
        r.startHigh = l.startHigh;
        r.sizeLow = l.sizeLow;
        r.sizeHigh = l.sizeHigh;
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

void requestDelayedMIBRebuild(int reload, void* handle) {
    // A reload rebuilds the rows once it has put in what it read: a request
    // that does not wait for it has nothing new to build.
    if (!reload) {
        MIBRebuildNeeded = true;
        return;
    }
    for (const AdapterData& a : tables.adapters) {
        if (handle != nullptr && a.handle != handle) continue;
        AdapterReload& run = reloads.of[a.number];
        run.number = a.number;
        ++run.asked;
        if (handle != nullptr) return;
    }
    // An open no adapter has (any more): every adapter is read again.
    if (handle != nullptr) requestDelayedMIBRebuild(reload, nullptr);
    // Without adapters, the rows are only built again.
    if (tables.adapters.empty()) MIBRebuildNeeded = true;
}

void requestAdapterReload(int number) {
    AdapterReload& run = reloads.of[number];
    run.number = number;
    ++run.asked;
}

void checkRebuildMIB() {
    AwaitReloads();
    if (!MIBRebuildNeeded) return;
    MIBRebuildNeeded = false;
    // A failed build stays pending, so the next request tries again.
    if (!rebuildMIB()) MIBRebuildNeeded = true;
}

bool MIBRebuildPending() {
    if (MIBRebuildNeeded) return true;
    for (const auto& entry : reloads.of)
        if (entry.second.covered < entry.second.asked) return true;
    return false;
}

const std::string& AgentVersionText() { return tables.versionText; }
int AgentAdapterCount() { return static_cast<int>(tables.adapters.size()); }
