// The data behind the MIB: gathered from the library at start-up, turned
// into MIB rows by rebuildMIB, read again on request at the next get.
//
// Two layers: the data tables hold what the library reports about every
// adapter, disk and container (with ordinals, texts and status values); the
// MIB rows (mib.h) are built from them and are what requests read. Both are
// read and written only under the MIB mutex, except during the start-up
// listing of the adapters, which runs before any other thread. A reload
// reads one adapter on a thread of its own without the MIB mutex, and puts
// what it read in under it.
#ifndef SNMPAGENT_MIB_DATA_H
#define SNMPAGENT_MIB_DATA_H

#include <cstdint>
#include <string>
#include <vector>

#include "fsa_container.h"
#include "fsa_types.h"
#include "mib.h"

// Appends a revision text: "label: major.minor-dash kind(Build #n)" and its
// shorter forms; the text is kept at most 255 characters.
void RevPrintf(std::string* text, const char* label, uint32_t revision, uint32_t build);

struct AdapterData {
    void* handle = nullptr;  // null until opened, and again once its open is given up
    int number = 0;          // 1-based, enumeration order
    std::string name;        // at most 15 characters
    std::string type;        // at most 15 characters
    std::string version;
    int channels = 0;
    int status = 3;
    // Its rows are those of a whole reading through its current open; until
    // then (and once the open is given up) its status is unknown, and so is
    // that of the rows read before, which stand.
    bool readWhole = false;
    // It does not answer: a request of its open has waited for its reply
    // and a new open was not answered either. It and its rows are served
    // with status unknown meanwhile; the data kept are the last whole
    // reading, served as read again once it answers (adapter_watch.h).
    bool silent = false;
    std::string bios, kernel, monitor, hardware;
    uint32_t memory = 0, afterMemory1 = 0, afterMemory2 = 0;
};

struct DiskData {
    int adapter = 0;
    int ordinal = 0;      // on its adapter, 1-based
    int allOrdinal = 0;   // over all adapters, 1-based
    int bus = 0, target = 0, lun = 0;
    int deviceType = 0;
    // Kept in the record itself: an adapter can have 1280 drives.
    mib::FixedText<8> vendor;
    mib::FixedText<16> product;
    mib::FixedText<4> revision;
    uint32_t blocks = 0, bytesPerBlock = 0;
    const char* usage = "";  // one of the agent's own texts (never freed)
    int status = 3;
};

struct ContainerData {
    int adapter = 0;
    int ordinal = 0;
    int allOrdinal = 0;
    uint32_t number = 0;
    uint32_t sizeMiB = 0;
    std::string mountPoint, type, usage;
    int status = 3;
    uint32_t chunkSize = 0;
};

struct LinkData {
    int index = 0;
    int adapter = 0;
    int containerOrdinal = 0;
    int deviceOrdinal = 0;  // -1 when the device is not in the device list
    uint32_t startLow = 0;
    uint32_t startHigh = 0;  // the extent's upper 32 bits (0 below 4 GiB)
    uint32_t sizeLow = 0;
    uint32_t sizeHigh = 0;
};

struct AgentTables {
    std::string versionText;
    std::vector<AdapterData> adapters;
    std::vector<DiskData> disks;
    std::vector<ContainerData> containers;
    std::vector<LinkData> links;
};

// The data tables (under the MIB mutex once the agent runs).
AgentTables& TheTables();

// Starts the agent's data tables: lists the adapters the driver has, each
// with its row and index from now on and status unknown until it is opened
// and read (by the adapter watch, adapter_watch.h); 1 on success. No
// adapter is asked anything here.
FSA_NODISCARD int initFsaTables();
// Lists the driver's adapters into an empty adapter table (without the MIB
// mutex; takes it): their count, 0 when there is none, -1 when the listing
// failed (logged). A table that has adapters is kept as it is: the adapters
// are listed once. The watch tries again every kEnumerateAgainMs while the
// table is empty.
FSA_NODISCARD int aps_enumerateAdapters();
constexpr int kEnumerateAgainMs = 2000;
// A reload re-reads the disks and containers of one adapter found at
// start-up and its status (no adapter is enumerated again); each adapter is
// read and put in on its own, so that an adapter slow to answer keeps
// neither the others' rows nor requests waiting. An
// adapter without an open (its open failed, or was given up because a
// driver request failed: a request that got no reply leaves the open
// failing every later one) has no rows; the main loop opens it again
// (adapter_watch.h).
//
// Stops reloads for good and waits until none runs (the agent stops;
// adapters answer soon then, see faux_LimitReplyWaits).
void aps_stopReloads();
// Opens an adapter read-only as at start-up (the agent's signal handlers
// are put back after it); fills an open adapter's record from its general
// information; gives an open up (caller holds the MIB mutex): its handle is
// closed later by aps_closeGivenUpAdapters, its status is unknown.
FSA_NODISCARD FSA_STATUS aps_openAdapter(const std::string& name, void** handle);
void aps_fillAdapter(AdapterData& a);
void aps_giveUpOpen(AdapterData& a, const char* who);
// Reads the adapter's disks and containers now and waits until they are in
// the rows (caller holds the MIB mutex, released meanwhile); returns at
// once when the agent stops. Requests do not wait for this reading.
void aps_readAdapter(int number);
// Closes the opens given up by a reload, unless a reload is still reading;
// without the MIB mutex (a callback of the adapter may be waiting for it).
void aps_closeGivenUpAdapters();
// Whether the handle is an open given up and not yet closed (caller holds
// the MIB mutex): its events are not mapped.
bool aps_isGivenUp(void* handle);
// Whether a status of a library call means that the adapter's driver failed
// the request (no reply in time, an error of the driver, a connection
// lost): its open serves nothing more and is given up.
bool aps_driverFailed(FSA_STATUS status);
// The adapter's maximum of accessible containers and its highest container
// number, from its general information.
void getContainerMaximums(void* handle, uint32_t* maxAccessible, uint32_t* highest);

// Texts and status values the MIB shows.
const char* ContainerTypeText(uint32_t code, int* status);
const char* ContainerUsageText(uint32_t code, int* status);
const char* DeviceUsageText(uint32_t state, int* status);
// The container table's facts of one container information record (type,
// usage, mount point, status, size); adapter and ordinals are not set.
ContainerData ContainerFacts(const FSA_CONTAINER_INFO& info);

// Builds the MIB rows from the data tables (caller holds the MIB mutex);
// 1 on success, 0 leaves the MIB empty.
FSA_NODISCARD int rebuildMIB();
// Asks for a rebuild at the next get or get-next; reload also re-reads the
// disks and containers of the adapter open as handle (null, or a handle no
// adapter has: of every adapter). Caller holds the MIB mutex.
void requestDelayedMIBRebuild(int reload, void* handle = nullptr);
// The same for the adapter numbered number.
void requestAdapterReload(int number);
// Runs a pending rebuild (caller holds the MIB mutex, taken once). Reloads
// asked for before are started, each adapter's on its own, and waited for
// together, at most 1.5 s and while their adapters answer: a reload that
// waits for an answer (an adapter slow to answer or hung) leaves that
// adapter's rows read before served, and is not waited for again by later
// requests.
void checkRebuildMIB();
// Whether a rebuild is pending (tests).
bool MIBRebuildPending();

// The agent's software version text and adapter count as gathered.
const std::string& AgentVersionText();
int AgentAdapterCount();

#endif
