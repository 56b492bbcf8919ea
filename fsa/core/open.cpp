// Opening and closing an adapter: the name parser, the channel to the
// special file, the context's initialisation from the adapter's answers and
// the unwinding of every failure.
#include "fsa/core/open.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <fcntl.h>
#include <new>
#include <string>

#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_send.h"
#include "fsa/core/adapter_enum.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/open_registry.h"
#include "fsa/core/revision.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/blink.h"
#include "fsa/services/scsi_port.h"
#include "fsa/services/task_callbacks.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/lockfile.h"
#include "fsa/unix/adapter_device.h"

// When set, opens of an adapter in a clustering mode are kept instead of refused with
// FSA_STS_CLUSTERING_ADAPTER.
int g_bClusterForAll = 0;
int g_bRunningAsService = 0;
// When set, opens that start an event thread mark their context notThreadOwner, which lets the
// close skip the stop when no thread was started.
int g_bFsaNotThreadOwner = 0;

namespace {

// Copies at most capacity-1 units of src and terminates.
void CopyPart(wchar_t* out, unsigned capacity, const std::wstring& src) {
    // A null output or a zero capacity writes nothing; capacity 16 with a 20-unit source copies 15
    // units and a terminator.
    if (out == nullptr || capacity == 0) return;
    size_t n = std::min<size_t>(src.size(), capacity - 1);
    std::copy(src.begin(), src.begin() + static_cast<long>(n), out);
    out[n] = L'\0';
}

// Widens each byte to the wide unit of the same value, with no multibyte decoding; null gives an
// empty string.
std::wstring Widen(const char* s) {
    std::wstring out;
    if (s == nullptr) return out;
    for (; *s != '\0'; ++s) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
    return out;
}

// Only the first 51 units of each name are compared, and an empty name never matches, so an
// unknown local host name makes every named host remote.
bool SameHostName(const std::wstring& host) {
    wchar_t own[256] = {};
    unsigned length = 256;
    // Always 1: an unknown host name is an empty one.
    (void)faos_GetHostName(own, &length);
    std::wstring mine(own);
    // The parser upper-cases the name; host names compare without case.
    const size_t n = 51;
    std::wstring a = host.substr(0, n), b = mine.substr(0, n);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towupper(a[i]) != std::towupper(b[i])) return false;
    return !a.empty();
}

// Maps the adapter's state word and detail to AdapterState. State 2 passes a detail of 1 to 4
// through (detail 3 gives 3), and any other detail gives 6, as any unlisted state does.
uint32_t AdapterStateFrom(uint32_t state, uint32_t detail) {
    switch (state) {
    case 1: return 0;
    case 2: return detail >= 1 && detail <= 4 ? detail : 6;
    case 3: return 5;
    case 5: return 7;
    default: return 6;
    }
}

// Several OEM codes share the generic flavour; unlisted codes give FSA_OEM_UNKNOWN.
uint32_t OemFlavourFrom(uint32_t oem) {
    switch (oem) {
    case 1: case 4: case 5: return FSA_OEM_GENERIC;
    case 2: return FSA_OEM_TOLVAR;
    case 3: return FSA_OEM_QUENMARK;
    default: return FSA_OEM_UNKNOWN;
    }
}

// Clears the slot before closing, so a second call or a thrown close cannot close the same channel
// twice.
void CloseReceiveChannel(FSAAPI_CONTEXT* context, void*& channel) {
    if (channel == nullptr) return;
    void* c = channel;
    channel = nullptr;
    try {
        faos_CloseAIFReceiveChannel(context, c);
    } catch (const FSA_THROWN_STATUS&) {
        // The slot is freed all the same.
    }
}

// Steps of the context's initialisation that read the adapter.
FSA_NODISCARD FSA_STATUS FsaInternalCommonContextInit(FSAAPI_CONTEXT* context, unsigned apiRevision) {
    // The caller's revision is checked before anything is sent to the adapter.
    if (!RevCheckCompatibility(REV_COMPONENT_LIBRARY, REV_COMPONENT_CALLER, apiRevision))
        return FSA_STS_BAD_API_REVISION;
    context->connectionType = FSA_CONNECTION_LOCAL;
    // Made before the first request so that a failure at any later step can be undone through
    // context->handle by UnwindOpen; 0 means the table could not grow.
    context->handle = UtilCreateHandle(context);
    if (context->handle == 0) return FSA_STS_NO_HANDLE;
    context->apiRevision = apiRevision;

    // A paused adapter is refused before its revision is read.
    if (FsaIsAdapterPaused(context)) return FSA_STS_OPEN_ADAPTER_PAUSED;
    context->scsiMethod = CT_GetScsiMethod(context);
    // Always 1 on this platform.
    (void)faos_CheckAdapterAccess(context, static_cast<FSA_ACCESS>(context->access));

    FSA_GENERAL_INFO& info = context->generalInfo;
    _FIB revision = FsaBuildCheckRevisionFib();
    // A failure is thrown; only success returns.
    (void)FsaInternalSendReceiveFib(context, &revision, 1);
    // A zero word 0 fails the revision check. Word 2 is both tested for compatibility and stored
    // with word 1 as AdapterRevision.
    if (FibDataWord(revision, 0) == 0) return FSA_STS_ADAPTER_REVISION_CHECK;
    if (!RevCheckCompatibility(REV_COMPONENT_LIBRARY, REV_COMPONENT_FIRMWARE, FibDataWord(revision, 2)))
        return FSA_STS_ADAPTER_INCOMPATIBLE;
    RevGetFullRevision(&info.ApiRevision);
    info.AdapterRevision = {FibDataWord(revision, 1), FibDataWord(revision, 2)};

    _FIB adapter = FsaBuildAdapterInfoFib();
    // A failure is thrown; only success returns.
    (void)FsaInternalSendReceiveFib(context, &adapter, 1);
    auto w = [&](unsigned n) { return FibDataWord(adapter, n); };
    // Word 21 feeds both the adapter-type translation and, further down, the OEM flavour.
    info.AdapterType = TranslatePLATtoAT(w(0), w(21));
    info.AdapterState = AdapterStateFrom(w(1), w(2));
    info.ProcessorType = w(3);
    info.ProcessorVariant = w(6);
    info.ProcessorSpeed = w(4);
    info.MemorySize = w(5);
    info.MonitorRevision = {w(9), w(10)};
    info.BiosRevision = {w(11), w(12)};
    info.HardwareRevision = {w(13), w(14)};
    info.ClusterMode = w(15);
    info.ClusterFlag = w(16);
    info.InfoWord19 = w(19);
    info.FeatureFlags = w(20);
    const uint32_t adapterOem = w(21);

    // The driver check runs after the adapter has answered; it fills the driver revisions copied
    // on the next lines.
    FSA_STATUS driver = faos_CheckDriverCompatibility(context);
    if (driver != FSA_STS_SUCCESS) return driver;
    info.FileSystemDriverRevision = context->fileSystemDriverRevision;
    info.MiniportDriverRevision = context->miniportDriverRevision;

    info.ServiceRevision = {};
    info.RemoteApiRevision = {};
    SCSI_CHANNEL_REPLY channels;
    SCSI_GetChannelInfo(context, &channels);
    info.NumberOfBuses = channels.channelCount;
    info.DevicesPerBus = channels.commonWord;

    _ContainerParametersT params;
    std::memset(&params, 0, sizeof params);
    CT_ContainerParams(context, &params);
    // Parameters and misc status are zeroed first, so a word the adapter leaves unset reads as 0.
    const uint32_t* p = &params.block[0][0];
    MiscAdapterStatus misc;
    std::memset(&misc, 0, sizeof misc);
    CT_GetMiscStatus(context, &misc);
    uint32_t hostLimit = 0;
    const uint32_t count = CT_GetContainerCount(context, &hostLimit, nullptr);

    info.ContainerLimits[0] = p[1];
    info.ContainerLimits[1] = p[10];
    info.ContainerLimits[2] = p[28];
    info.LargestContainerLimit = std::max({p[1], p[10], p[28]});
    // The smallest limit is word 8 of each of the eight 9-word blocks (words 8, 17 and so on up to
    // 71), compared as signed; both SmallestLimit slots get it.
    int32_t smallest = static_cast<int32_t>(p[8]);
    for (unsigned block = 1; block < 8; ++block) smallest = std::min(smallest, static_cast<int32_t>(p[block * 9 + 8]));
    info.SmallestLimit[0] = info.SmallestLimit[1] = static_cast<uint32_t>(smallest);
    info.MiscStatus = misc.word[0] != 0 ? 1 : 0;
    info.Constant1 = 1;
    // Shifting left by 9 multiplies each count by 512, as CT_LoadAdapterInfo does.
    info.MinChunkSize = p[11] << 9;
    info.ChunkMultiple = p[13] << 9;
    info.MaxChunkSize = p[12] << 9;
    info.FourthSize = p[5] << 9;
    info.MinContainerSize = FSA_MIN_CONTAINER_SIZE;
    info.HighestContainer = count - 1;
    info.MaxAccessibleContainers = hostLimit;
    info.Reserved1 = 0;
    info.PartitionLimit = FSA_PARTITION_LIMIT;
    // Misc status words 4 and 5 become the serials that identify this adapter in the cluster rows
    // and in container records.
    info.SerialNumber = misc.word[4];
    info.SerialNumber2 = misc.word[5];
    info.Reserved0[0] = L'\0';
    info.HostName[0] = L'\0';
    info.OemFlavour = OemFlavourFrom(adapterOem);
    TranslateAdapterTypeToText(info.AdapterType, info.AdapterTypeText);
    info.OsType = static_cast<uint32_t>(faos_GetOSType());
    info.OsType2 = 0;
    short pciBus = 0;
    short pciSlot = 0;
    faos_GetPCIBusAndSlotInfo(context, &pciBus, &pciSlot);
    info.PciBus = static_cast<uint16_t>(pciBus);
    info.PciSlot = static_cast<uint16_t>(pciSlot);
    info.OcePresent = static_cast<uint32_t>(faos_IsThereOCE(context));

    // The task callbacks exist before the event thread can deliver a report.
    if (context->taskCallbacks == nullptr) context->taskCallbacks = new CTaskCallbackManager();
    // Only these access modes start an event thread; other opens get neither the thread nor
    // threadStartStatus.
    const uint32_t access = context->access;
    if (access == FSA_ACC_READ_ONLY || access == FSA_ACC_READ_WRITE || access == FSA_ACC_SNAPSHOT ||
        access == FSA_VYX_CLUSTER_MANAGER) {
        // Reset so that UnwindOpen and the close see only a thread that this open started.
        context->threadStarted = 0;
        if (g_bFsaNotThreadOwner) context->notThreadOwner = 1;
        // A failed start reports the status the start left in the context.
        if (!AIF_StartThreadProcessing(context)) return context->threadStartStatus;
    }
    info.Access = access;
    // The drive-blinking manager lives as long as the context.
    if (context->blinkManager == nullptr) context->blinkManager = BlinkCreateManager();
    return FSA_STS_SUCCESS;
}

// Undoes a failed open after its channel was made: the event thread and
// receive channels, the channel (with the lock), the handle, the context.
void UnwindOpen(FSAAPI_CONTEXT* context) {
    // The thread stops first, before the channels it reads from are closed.
    try {
        if (context->threadStarted || context->eventThread != 0) AIF_StopThreadProcessing(context);
    } catch (const FSA_THROWN_STATUS&) {
        // The open failed already and is undone all the same; its own failure is the one returned.
    }
    CloseReceiveChannel(context, context->threadChannel);
    CloseReceiveChannel(context, context->pollChannel);
    // Ends the blink manager and then closes the device channel, which also gives back the adapter
    // lock the open took.
    FsaCloseLocalAdapter(context);
    // Handle 0 means creation failed, so there is no row to remove.
    if (context->handle != 0) UtilDeleteHandle(context->handle);
    delete context;
}

}  // namespace

// ---------------------------------------------------------------------------
// Name parser

FSA_STATUS FsaParseAdapterName(const wchar_t* name, wchar_t* adapterOut, unsigned adapterMax, wchar_t* hostOut,
                               unsigned hostMax, wchar_t* domainOut, unsigned domainMax) {
    // Accepts ADAPTER, \ADAPTER, \\HOST, \\HOST\ADAPTER, \\\DOMAIN, \\\DOMAIN\\HOST and
    // \\\DOMAIN\\HOST\ADAPTER. For example \\H\A goes through Bs1, Bs2, Host and HostEnd and ends
    // in Adapter, with host H and adapter A.
    if (name == nullptr) return FSA_STS_BAD_ADAPTER_NAME;
    const size_t length = std::wcslen(name);
    // Longer names are refused before any parsing.
    if (length > FSA_NAME_PARSE_LIMIT) return FSA_STS_NAME_TOO_LONG;

    enum State { Start, Bs1, Bs2, Bs3, Domain, DomainEnd, DomainEnd2, Host, HostEnd, Adapter, AdapterBs, Error };
    State state = Start;
    std::wstring adapter, host, domain;
    // A part may hold at most its buffer's capacity less the terminator.
    auto store = [&](std::wstring& part, unsigned max, wchar_t c, State next) {
        part.push_back(c);
        // With max 16, the sixteenth unit makes the size 16, which is more than 15, and ends
        // parsing in Error; max 0 fails on the first unit.
        return max == 0 || part.size() > max - 1 ? Error : next;
    };
    for (size_t i = 0; i < length && state != Error; ++i) {
        // Each unit is upper-cased before the state test, so all stored parts are upper-case.
        const wchar_t c = static_cast<wchar_t>(std::towupper(name[i]));
        const bool bs = c == L'\\';
        switch (state) {
        case Start:
            // Blanks keep the parser in Start, and only a character in the first position starts
            // an adapter name.
            if (c == L' ' || c == L'\n' || c == L'\r' || c == L'\t') state = Start;
            else if (bs) state = Bs1;
            else if (i == 0) state = store(adapter, adapterMax, c, Adapter);
            // A later character after leading blanks is ignored.
            break;
        case Bs1: state = bs ? Bs2 : store(adapter, adapterMax, c, Adapter); break;
        case Bs2: state = bs ? Bs3 : store(host, hostMax, c, Host); break;
        case Bs3: state = bs ? Error : store(domain, domainMax, c, Domain); break;
        case Domain: state = bs ? DomainEnd : store(domain, domainMax, c, Domain); break;
        case DomainEnd: state = bs ? DomainEnd2 : Error; break;
        case DomainEnd2: state = bs ? Error : store(host, hostMax, c, Host); break;
        case Host: state = bs ? HostEnd : store(host, hostMax, c, Host); break;
        case HostEnd: state = bs ? Error : store(adapter, adapterMax, c, Adapter); break;
        // Inside the adapter part a single backslash is stored as part of the name; two in a row
        // are an error.
        case Adapter: state = store(adapter, adapterMax, c, bs ? AdapterBs : Adapter); break;
        case AdapterBs: state = bs ? Error : store(adapter, adapterMax, c, Adapter); break;
        case Error: break;
        }
    }
    // Ending in Start, after a trailing separator or in Error fails. A name that ends in Host or
    // Domain passes with an empty adapter part, which the open then rejects.
    if (state != Adapter && state != Host && state != Domain) return FSA_STS_BAD_ADAPTER_NAME;
    CopyPart(adapterOut, adapterMax, adapter);
    CopyPart(hostOut, hostMax, host);
    CopyPart(domainOut, domainMax, domain);
    return FSA_STS_SUCCESS;
}

// ---------------------------------------------------------------------------
// Channel, mutex, paused query

int faos_OpenChannelToAdapter(FSAAPI_CONTEXT* context, const wchar_t* adapter) {
    // The block is deleted on every failure path below, up to the point where it is handed to the
    // context.
    auto* comm = new (std::nothrow) FAUX_COMM_CONTEXT;
    if (comm == nullptr) FsaThrowStatus(FSA_STS_NO_MEMORY);
    char name[FAUX_ADAPTER_NAME_MAX + 1] = {};
    faux_mbAdapterNameFromWide(adapter, name, sizeof name);
    if (!faux_IsAdapterNameValid(name)) {
        delete comm;
        FsaThrowStatus(FSA_STS_UX_INVALID_ADAPTER_TYPE);
    }
    char path[4096];
    // The full device path is built from the converted narrow name.
    faux_mbFullAdapterName(name, path, sizeof path);
    std::snprintf(comm->name, sizeof comm->name, "%s", name);

    const auto access = static_cast<FSA_ACCESS>(context->access);
    int taken = 0;
    try {
        // The adapter lock for this access mode is taken before the device opens; a thrown lock
        // failure frees the block and is passed on.
        taken = clsALH.TakeAdapter(name, access);
    } catch (...) {
        delete comm;
        throw;
    }
    // A refused lock is reported as FSA_STS_OPENED_READ_WRITE.
    if (!taken) {
        delete comm;
        FsaThrowStatus(FSA_STS_OPENED_READ_WRITE);
    }
    // errno is cleared so that the code read after a failed open belongs to that open.
    errno = 0;
    int fd = faux_DevOpen(path, O_RDWR);
    if (fd < 0) {
        int err = errno;
        clsALH.ReleaseAdapter(name, access);
        delete comm;
        // Only a permission failure is thrown; any other failure returns 0, which the open reports
        // as FSA_STS_NO_ADAPTER.
        if (err == EACCES) FsaThrowStatus(FSA_STS_UX_AUTH_REQUIRED);
        return 0;
    }
    try {
        // The adapter information request only probes the new descriptor; its filled structure is
        // discarded.
        _tagFSA_ADAPTER_ENUM_INFO info;
        // Only 1 returns: a failed information request is thrown.
        (void)faux_FillAdapterInfoStruct(fd, name, &info);
    } catch (...) {
        // The descriptor is released whatever close answers; nothing was written through it to lose.
        (void)faux_DevClose(fd);
        clsALH.ReleaseAdapter(name, access);
        delete comm;
        throw;
    }
    // The block passes to the context only after every step has succeeded.
    comm->fd = fd;
    context->unixChannel = comm;
    return 1;
}

void faos_CloseChannelToAdapter(FSAAPI_CONTEXT* context) {
    FAUX_COMM_CONTEXT* comm = context->unixChannel;
    if (comm == nullptr) return;
    // The slot is cleared first, so a second close returns at once.
    context->unixChannel = nullptr;
    try {
        clsALH.ReleaseAdapter(comm->name, static_cast<FSA_ACCESS>(context->access));
    } catch (const FSA_THROWN_STATUS&) {
    }
    // The descriptor is released whatever close answers; nothing was written through it to lose.
    if (comm->fd >= 0) (void)faux_DevClose(comm->fd);
    comm->fd = -1;
    delete comm;
}

void* CreateWrapperMutex(const wchar_t* adapter) {
    std::string name = "OzmWrapperMutex";
    // Each wide unit keeps its low 7 bits and at most 256 units follow the prefix, so each adapter
    // name gets its own named mutex.
    for (size_t i = 0; adapter != nullptr && adapter[i] != L'\0' && i < 256; ++i)
        name.push_back(static_cast<char>(adapter[i] & 0x7F));
    return faos_CreateMutex(name.c_str());
}

int FsaIsAdapterPaused(FSAAPI_CONTEXT* context) {
    _FIB fib = FsaBuildIsPausedFib();
    // A failure is thrown; only success returns.
    (void)FsaInternalSendReceiveFib(context, &fib, 1);
    // Any nonzero first data word counts as paused.
    return fib.data[0] != 0 ? 1 : 0;
}

void FsaCloseLocalAdapter(FSAAPI_CONTEXT* context) {
    // Every blink worker ends before the channel it reads through goes.
    BlinkDestroyManager(context->blinkManager);
    context->blinkManager = nullptr;
    faos_CloseChannelToAdapter(context);
}

// Mode 1 always clusters; mode 2 clusters only when its flag is set.
int IsAdapterClustering(FSAAPI_CONTEXT* context) {
    const FSA_GENERAL_INFO& info = context->generalInfo;
    return info.ClusterMode == 1 || (info.ClusterMode == 2 && info.ClusterFlag != 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Open

FSA_STATUS FsaOpenAdapter2W(const wchar_t* name, const wchar_t* domain, unsigned apiRevision, FSA_ACCESS access,
                            unsigned connection, FSA_PASSWORD_CALLBACK_W passwordCallback, void* callbackData,
                            void** handle, void** partnerHandle) {
    // Access values 10 and 11 are aliases for read-only and read-write.
    if (static_cast<unsigned>(access) == 10) access = FSA_ACC_READ_ONLY;
    if (static_cast<unsigned>(access) == 11) access = FSA_ACC_READ_WRITE;
    // The outputs are cleared first, so every failure leaves them null.
    if (partnerHandle != nullptr) *partnerHandle = nullptr;
    if (handle == nullptr) return FSA_STS_NULL_ARGUMENT;  // an open nobody could close
    *handle = nullptr;

    wchar_t adapter[FSA_OPEN_ADAPTER_MAX] = {};
    wchar_t host[FSA_OPEN_HOST_MAX] = {};
    wchar_t domainPart[FSA_OPEN_DOMAIN_MAX] = {};
    FSA_STATUS parsed = FsaParseAdapterName(name, adapter, FSA_OPEN_ADAPTER_MAX, host, FSA_OPEN_HOST_MAX, domainPart,
                                            FSA_OPEN_DOMAIN_MAX);
    if (parsed != FSA_STS_SUCCESS) return parsed;
    // A name with only a host or domain part parses but names no adapter.
    if (adapter[0] == L'\0') return FSA_STS_BAD_ADAPTER_NAME;
    // A domain may come from the argument or from the name, but not from both.
    if (domain != nullptr && domain[0] != L'\0' && domainPart[0] != L'\0') return FSA_STS_TWO_DOMAINS;

    std::wstring hostPart = host;
    // An empty host or this machine's own name means a local open.
    if (hostPart.empty() || SameHostName(hostPart)) hostPart = L".";
    if (hostPart != L".") {
        const wchar_t* remoteDomain = domainPart[0] != L'\0' ? domainPart : domain;
        // The remote open prefers the domain given in the name over the argument.
        FSA_STATUS remote = FsaOpenAndSetRemoteAdapter(adapter, hostPart.c_str(), remoteDomain, apiRevision, access,
                                                       passwordCallback, callbackData, handle);
        // 368: the host serves the adapter locally after all.
        if (remote != FSA_STS_OPEN_LOCALLY) return remote;
        // The retry passes only the adapter part, which parses to itself again, and drops the
        // domain and the password callback.
        return FsaOpenAdapter2W(adapter, nullptr, apiRevision, access, connection, nullptr, nullptr, handle,
                                partnerHandle);
    }

    FSA_STATUS valid = FsaValidHostOs();
    if (valid != FSA_STS_SUCCESS) return valid;

    FSAAPI_CONTEXT* context = nullptr;
    try {
        // Constructing the context can throw a status as well as run out of memory.
        context = new FSAAPI_CONTEXT;
    } catch (const std::bad_alloc&) {
        return FSA_STS_NO_MEMORY;
    } catch (const FSA_THROWN_STATUS& thrown) {
        return thrown.status;
    }
    context->access = access;

    try {
        // Until the channel exists only the context needs deleting; a 0 answer is reported as no
        // adapter.
        if (!faos_OpenChannelToAdapter(context, adapter)) {
            delete context;
            return FSA_STS_NO_ADAPTER;
        }
    } catch (const FSA_THROWN_STATUS& thrown) {
        delete context;
        return thrown.status;
    }

    FSA_STATUS status;
    try {
        context->simulator = 0;
        // From here on every failure goes through UnwindOpen.
        context->apiMutex = CreateWrapperMutex(adapter);
        status = FsaInternalCommonContextInit(context, apiRevision);
    } catch (const FSA_THROWN_STATUS& thrown) {
        status = thrown.status;
    } catch (const std::bad_alloc&) {
        status = FSA_STS_NO_MEMORY;
    }
    if (status != FSA_STS_SUCCESS) {
        UnwindOpen(context);
        return status;
    }

    FSA_GENERAL_INFO& info = context->generalInfo;
    // CopyPart cuts the names to the buffer widths of 16 and 52.
    CopyPart(info.AdapterName, 16, adapter);
    CopyPart(info.HostName, 52, hostPart);
    // The own row is appended only while the 16 cluster rows have room; in an empty table it
    // becomes row 0.
    if (context->clusteredCount < 16) {
        context->clustered[context->clusteredCount++] = {context->handle, info.SerialNumber, info.SerialNumber2};
    }
    // Registered before the clustering check, because the close there unregisters it.
    FsaRegisterOpenContext(context->handle);
    if (handle != nullptr) *handle = FsaHandlePointer(context->handle);
    // The service registration does nothing on this platform.
    if (IsAdapterClustering(context) && !g_bClusterForAll) {
        // The fully built open is undone through the public close, which takes apart every step.
        void* opened = FsaHandlePointer(context->handle);
        // The refusal is the answer; a failed close of this open changes nothing in it.
        (void)FsaCloseAdapter(opened);
        // A refused open leaves the caller no handle.
        if (handle != nullptr) *handle = nullptr;
        return FSA_STS_CLUSTERING_ADAPTER;
    }
    return FSA_STS_SUCCESS;
}

// Opens with FSA_CONNECTION_REMOTE and no password callback.
FSA_STATUS FsaOpenAdapterW(const wchar_t* name, const wchar_t* domain, unsigned apiRevision, FSA_ACCESS access,
                           void** handle, void** partnerHandle) {
    return FsaOpenAdapter2W(name, domain, apiRevision, access, FSA_CONNECTION_REMOTE, nullptr, nullptr, handle,
                            partnerHandle);
}

namespace {
// The narrow caller's password callback behind the wide one.
struct NarrowPassword {
    FSA_PASSWORD_CALLBACK_A callback;
    void* data;
};
// Calls the narrow callback with zeroed 257-byte buffers and widens both answers byte by byte; the
// zero fill makes every unit after a shorter answer 0.
FSA_NODISCARD int WidePasswordShim(wchar_t* user, wchar_t* password, void* data) {
    auto* shim = static_cast<NarrowPassword*>(data);
    char u[257] = {};
    char p[257] = {};
    // The callback's result is passed back unchanged.
    int result = shim->callback(u, p, shim->data);
    // The wide caller's buffers hold 256 units, terminator included.
    for (int i = 0; i < 255; ++i) user[i] = static_cast<wchar_t>(static_cast<unsigned char>(u[i]));
    for (int i = 0; i < 255; ++i) password[i] = static_cast<wchar_t>(static_cast<unsigned char>(p[i]));
    user[255] = password[255] = L'\0';
    return result;
}
}  // namespace

FSA_STATUS FsaOpenAdapter2A(const char* name, const char* domain, unsigned apiRevision, FSA_ACCESS access,
                            unsigned connection, FSA_PASSWORD_CALLBACK_A passwordCallback, void* callbackData,
                            void** handle, void** partnerHandle) {
    const std::wstring wideName = Widen(name);
    const std::wstring wideDomain = Widen(domain);
    NarrowPassword shim{passwordCallback, callbackData};
    // A null narrow argument stays null rather than becoming an empty wide string, so the parser
    // still rejects a missing name. The shim lives on this frame and serves only while this call
    // runs.
    return FsaOpenAdapter2W(name != nullptr ? wideName.c_str() : nullptr, domain != nullptr ? wideDomain.c_str() : nullptr,
                            apiRevision, access, connection, passwordCallback != nullptr ? WidePasswordShim : nullptr,
                            passwordCallback != nullptr ? &shim : nullptr, handle, partnerHandle);
}

FSA_STATUS FsaOpenAdapterA(const char* name, const char* domain, unsigned apiRevision, FSA_ACCESS access,
                           void** handle, void** partnerHandle) {
    return FsaOpenAdapter2A(name, domain, apiRevision, access, FSA_CONNECTION_REMOTE, nullptr, nullptr, handle,
                            partnerHandle);
}

// ---------------------------------------------------------------------------
// Close

FSA_STATUS FsaCloseAdapter(void* handle) {
    // The close looks the handle up twice. The first lookup only reads, so a close refused on the
    // event thread leaves the handle registered; the second removes the row under the table mutex.
    const uint32_t value = FsaHandleValue(handle);
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(value);
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    // The event thread cannot close its own adapter: the close waits for
    // that thread to end.
    if (context->eventThread != 0 && faos_CurrentThread() == context->eventThread) return FSA_STS_GENERAL_FAILURE;
    // From here the handle names nothing: a second close answers 9.
    context = UtilGetContextFromHandleForClose(value);
    // A close on another thread may remove the row between the two lookups; this close then
    // answers as it does for an unknown handle.
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    FsaUnregisterOpenContext(value);
    // Every wait for one of this adapter's tasks ends before anything of it goes.
    if (context->taskCallbacks != nullptr) context->taskCallbacks->Shutdown();

    FSA_STATUS result = FSA_STS_SUCCESS;
    const FSA_STATUS partnerResult = FSA_STS_SUCCESS;
    // A not-thread-owner open leaves the stop to its owner; but a loop that
    // still runs (or semaphores still made) must not outlive the context, so
    // the stop runs whenever there is something to stop.
    try {
        if (!context->notThreadOwner || context->threadStarted || context->eventThread != 0)
            AIF_StopThreadProcessing(context);
    } catch (const FSA_THROWN_STATUS&) {
        // The context goes all the same: nothing of it is used after the close.
    }
    CloseReceiveChannel(context, context->pollChannel);
    CloseReceiveChannel(context, context->threadChannel);
    // Only a local connection closes a device channel; a remote one reports
    // FSA_STS_NOT_AVAILABLE_ON_OS after the shared cleanup.
    switch (context->connectionType) {
    case FSA_CONNECTION_LOCAL:
        FsaCloseLocalAdapter(context);
        break;
    case FSA_CONNECTION_REMOTE:
        result = FSA_STS_NOT_AVAILABLE_ON_OS;
        break;
    default:
        result = FSA_STS_BAD_CONNECTION_TYPE;
        break;
    }
    // The closing event is delivered with the caller's handle value after its row has been removed
    // and its channel closed.
    if ((context->eventMask & FSA_EVENT_ADAPTER_CLOSING) && context->generalCallback != nullptr) {
        if (context->generalCallback(handle, FSA_EVENT_ADAPTER_CLOSING, nullptr, context->userData) == 0)
            context->eventMask &= ~static_cast<uint32_t>(FSA_EVENT_ADAPTER_CLOSING);
    }
    // The partition list is released before the context is deleted.
    CT_ReleasePartitionList(context);
    delete context;
    if (partnerResult != FSA_STS_SUCCESS && result == FSA_STS_SUCCESS) return partnerResult;
    return result;
}
