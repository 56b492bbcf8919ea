/*
 * Turns adapter events and task-progress reports into prepared traps under baseOID, then sends
 * them. An event arrives through aps_eventHandler: ReadEventFacts first queries the adapter
 * without the MIB mutex, then processTraps finds the event's row in kEvents, may request a delayed
 * MIB rebuild, picks a trap number from the row or from a sub-code table, and fills the bindings
 * through the send*Trap helpers. Task reports are queued by aps_taskEventHandler and mapped later
 * by aps_processPendingTaskReports on the main loop. The flag mappingStopped and the queue
 * pendingTasks are shared by both paths, and aps_stopEventMapping clears them.
 */
#include "traps.h"

#include <cstring>
#include <deque>

#include "agent.h"
#include "agent_log.h"
#include "mib_data.h"

namespace {

// Arc placed after baseOID in every binding name, ahead of the binding's own number.
constexpr uint32_t kTrapArc = 9000;
enum : uint32_t {
    ADAP_TRAP_OID = 1,
    CONT_TRAP_OID = 2,
    DEV_BUS_TRAP_OID = 3,
    DEV_ID_TRAP_OID = 4,
    DEV_LUN_TRAP_OID = 5,
    ENCL_PROC_ID_TRAP_OID = 6,
    ENCL_COMP_UNIT_TRAP_OID = 7,
};

enum : unsigned {
    FSA_EM_ACKNOWLEDGE = 0x1,
    FSA_EM_CONFIG_CHANGE = 0x4,
    FSA_EM_DISK_FAILURE = 0x8,
    FSA_EM_CONTAINER_CHANGE = 0x20,
    FSA_EM_DRIVE_LETTER_CHANGE = 0x40,
    FSA_EM_FILE_SYSTEM_CHANGE = 0x80,
    FSA_EM_CONTAINER_EVENT = 0x100,
    FSA_EM_ADAPTER_PAUSED = 0x400,
    FSA_EM_ADAPTER_RESUMED = 0x800,
    FSA_EM_FAILOVER_CHANGE = 0x1000,
    FSA_EM_ENCLOSURE_MANAGEMENT = 0x2000,
    FSA_EM_BATTERY_CHANGE = 0x4000,
    FSA_EM_CONTAINER_ADD = 0x20000,
    FSA_EM_CONTAINER_DELETE = 0x40000,
    FSA_EM_BATT_RECOND_REQD = 0x80000,
    FSA_EM_SMART = 0x100000,
    FSA_EM_DISK_SET_CHANGE = 0x400000,
};

constexpr uint32_t FSA_TS_FAILURE = 3;
// Task states up to this one are a task still on the adapter (running,
// suspended).
constexpr uint32_t kTaskSuspended = 1;
constexpr uint32_t FSA_TF_CTR_R5REBUILD = 8;
constexpr uint32_t FSA_TF_CTR_MREBUILD = 17;
constexpr int kFailoverFailedTrap = 11;

// One sub-code of an event and the trap number it maps to; name is only used in log lines.
struct SubEvent {
    uint32_t code;
    const char* name;
    int trap;
};

// Codes missing from this table (6, 7, 13, 14) find no entry, so such container events are logged
// as not handled and give no trap.
const SubEvent kContainerSubEvents[] = {
    {0, "FSA_CE_GENERAL_ERROR", 6},
    {1, "FSA_CE_M_NOT_MIRRORING", 7},
    {2, "FSA_CE_M_NO_SPACE", 8},
    {3, "FSA_CE_M_NO_UNMIRROR", 9},
    {4, "FSA_CE_M_FAILOVER_STARTED", 10},
    {5, "FSA_CE_M_FAILOVER_FAILED", 11},
    {8, "FSA_CE_M_NO_FAILOVER_ASSIGNED", 12},
    {9, "FSA_CE_M_DRIVE_FAILURE", 13},
    {10, "FSA_CE_R5_REBUILD_START", 14},
    {11, "FSA_CE_R5_REBUILD_RESTART", 15},
    {12, "FSA_CE_R5_DRIVE_FAILURE", 16},
    {15, "FSA_CE_R5_NO_FAILOVER_ASSIGNED", 17},
    {16, "FSA_CE_R5_NO_SPACE", 18},
    {17, "FSA_CE_SS_80_PERCENT_FULL", 19},
    {18, "FSA_CE_SS_BACKING_FULL", 20},
    {19, "FSA_CE_R5_REBUILD_DONE", 21},
};

const SubEvent kEnclosureSubEvents[] = {
    {0, "FSA_ECM_GENERAL_ERROR", 26},
    {1, "FSA_ECM_FAN_FAILURE", 27},
    {2, "FSA_ECM_POWER_SUPPLY_FAILURE", 28},
    {3, "FSA_ECM_TEMPERATURE_ABNORMAL", 29},
    {4, "FSA_ECM_TEMPERATURE_OVER_THRESHOLD", 30},
};

// Two codes can share one trap: 1 and 6 both give 31, 2 and 7 give 32, 4 and 8 give 34.
const SubEvent kBatterySubEvents[] = {
    {1, "FSA_BATTERY_DEAD/FSA_BATTERY_DEAD_DONE_RECOND", 31},
    {6, "FSA_BATTERY_DEAD/FSA_BATTERY_DEAD_DONE_RECOND", 31},
    {2, "FSA_BATTERY_LOW_IMPROVE/FSA_BATTERY_LOW_DONE_RECOND", 32},
    {7, "FSA_BATTERY_LOW_IMPROVE/FSA_BATTERY_LOW_DONE_RECOND", 32},
    {3, "FSA_BATTERY_LOW_DEGRADING", 33},
    {4, "FSA_BATTERY_GOOD/FSA_BATTERY_GOOD_DONE_RECOND", 34},
    {8, "FSA_BATTERY_GOOD/FSA_BATTERY_GOOD_DONE_RECOND", 34},
};

const SubEvent kSmartSubEvents[] = {
    {0, "FSA_SMART_FPT_EXCEEDED", 38},
    {1, "FSA_SMART_FPT_EXCEEDED_TEST", 39},
    {2, "FSA_SMART_WARNING", 40},
    {3, "FSA_SMART_WARNING_TEMPERATURE", 41},
    {4, "FSA_SMART_WARNING_DEGRADED", 42},
};

// Linear scan that returns the first entry whose code matches, or nullptr when none does; callers
// treat nullptr as "no trap".
template <size_t N>
const SubEvent* FindSub(const SubEvent (&table)[N], uint32_t code) {
    for (const SubEvent& s : table)
        if (s.code == code) return &s;
    return nullptr;
}

enum class TrapKind { None, Adapter, Container, Enclosure, Device };

// rebuild asks processTraps to request a delayed rebuild of the adapter's tables; trap 0 means the
// number comes from the matching sub-code table instead.
struct EventRow {
    unsigned kind;
    const char* name;
    bool rebuild;
    TrapKind trapKind;
    int trap;  // 0: by sub-code
};

const EventRow kEvents[] = {
    // No trap: what the adapter holds changed (a drive pushed into an
    // empty slot, a drive's disk set or owner), so its rows are read again.
    {FSA_EM_CONFIG_CHANGE, "FSA_EM_CONFIG_CHANGE", true, TrapKind::None, 0},
    {FSA_EM_DISK_SET_CHANGE, "FSA_EM_DISK_SET_CHANGE", true, TrapKind::None, 0},
    {FSA_EM_DISK_FAILURE, "FSA_EM_DISK_FAILURE", true, TrapKind::Device, 22},
    {FSA_EM_CONTAINER_CHANGE, "FSA_EM_CONTAINER_CHANGE", true, TrapKind::Container, 3},
    {FSA_EM_DRIVE_LETTER_CHANGE, "FSA_EM_DRIVE_LETTER_CHANGE", true, TrapKind::Container, 1},
    {FSA_EM_FILE_SYSTEM_CHANGE, "FSA_EM_FILE_SYSTEM_CHANGE", true, TrapKind::Container, 4},
    {FSA_EM_CONTAINER_EVENT, "FSA_EM_CONTAINER_EVENT", true, TrapKind::Container, 0},
    {FSA_EM_ADAPTER_PAUSED, "FSA_EM_ADAPTER_PAUSED", false, TrapKind::Adapter, 35},
    {FSA_EM_ADAPTER_RESUMED, "FSA_EM_ADAPTER_RESUMED", true, TrapKind::Adapter, 23},
    {FSA_EM_FAILOVER_CHANGE, "FSA_EM_FAILOVER_CHANGE", true, TrapKind::Container, 2},
    {FSA_EM_ENCLOSURE_MANAGEMENT, "FSA_EM_ENCLOSURE_MANAGEMENT", false, TrapKind::Enclosure, 0},
    {FSA_EM_BATTERY_CHANGE, "FSA_EM_BATTERY_CHANGE", false, TrapKind::Adapter, 0},
    {FSA_EM_CONTAINER_ADD, "FSA_EM_CONTAINER_ADD", true, TrapKind::Container, 36},
    {FSA_EM_CONTAINER_DELETE, "FSA_EM_CONTAINER_DELETE", true, TrapKind::Container, 37},
    {FSA_EM_BATT_RECOND_REQD, "FSA_EM_BATT_RECOND_REQD", true, TrapKind::Adapter, 25},
    {FSA_EM_SMART, "FSA_EM_SMART", true, TrapKind::Device, 0},
};

// Set by aps_stopEventMapping; both callbacks and the queue drain check it and then map nothing.
bool mappingStopped = false;

// Copies of a task report, kept until the main loop maps them; handle is the adapter the report
// came from.
struct PendingTask {
    FSA_STATUS code;
    FSA_TASK_INFO info;
    void* handle;
};
std::deque<PendingTask> pendingTasks;
// Bound on queued task reports; when reached, the oldest report is dropped to make room.
constexpr size_t kMaxPendingTasks = 1024;

// For example, which = 2 gives baseOID followed by 9000 and 2.
mib::Oid TrapOid(uint32_t which) {
    mib::Oid o = mib::baseOID;
    o.push_back(kTrapArc);
    o.push_back(which);
    return o;
}

void encode_integer(mib::ValueRecord* vb, uint32_t which, long value) {
    vb->name = TrapOid(which);
    vb->kind = mib::kInteger;
    vb->integer = value;
}

void encode_displaystring(mib::ValueRecord* vb, uint32_t which, const std::string& text) {
    vb->name = TrapOid(which);
    vb->kind = mib::kDisplayString;
    vb->text = text;
}

// Every prepared trap carries baseOID as enterprise and the given number as specific trap.
void finish_up(PreparedTrap* trap, std::vector<mib::ValueRecord> varbinds, int number) {
    trap->enterprise = mib::baseOID;
    trap->varbinds = std::move(varbinds);
    trap->specific = number;
}

// Returns 0 for a null handle or an adapter with no row; index 0 is then refused by
// getAdapterDescription, so such an adapter gives no trap.
int getAdapterIndex(void* handle) {
    for (const mib::AdapterRow& row : mib::TheMib().adapters)
        if (row.handle == handle && handle != nullptr) return row.index;
    apsLog("getAdapterIndex: adapter not found: %d\n", static_cast<int>(reinterpret_cast<uintptr_t>(handle)));
    return 0;
}

// Index 0 never matches, even if a row holds it.
const mib::AdapterRow* getAdapterDescription(int index) {
    for (const mib::AdapterRow& row : mib::TheMib().adapters)
        if (row.index == index && index != 0) return &row;
    return nullptr;
}

// 0 when set; 1 when the adapter has no row.
FSA_NODISCARD int setAdapterDescVarBind(mib::ValueRecord* vb, int index) {
    const mib::AdapterRow* row = getAdapterDescription(index);
    if (row == nullptr) {
        apsLog("setAdapterDescVarBind: Could not get Adapter Info\n");
        return 1;
    }
    encode_displaystring(vb, ADAP_TRAP_OID, row->description);
    return 0;
}

// Each send*Trap helper returns 1 when trap was filled and 0 when the adapter description is
// missing, in which case trap is left untouched.
FSA_NODISCARD int sendAdapterTrap(PreparedTrap* trap, int index, int number) {
    std::vector<mib::ValueRecord> vbs(1);
    if (setAdapterDescVarBind(&vbs[0], index)) return 0;
    finish_up(trap, std::move(vbs), number);
    return 1;
}

FSA_NODISCARD int sendContainerTrap(PreparedTrap* trap, int index, uint32_t container, int number) {
    std::vector<mib::ValueRecord> vbs(2);
    if (setAdapterDescVarBind(&vbs[0], index)) return 0;
    encode_integer(&vbs[1], CONT_TRAP_OID, static_cast<int32_t>(container));
    finish_up(trap, std::move(vbs), number);
    return 1;
}

FSA_NODISCARD int sendEnclosureTrap(PreparedTrap* trap, int index, uint32_t processor, uint32_t unit, int number) {
    std::vector<mib::ValueRecord> vbs(3);
    if (setAdapterDescVarBind(&vbs[0], index)) return 0;
    encode_integer(&vbs[1], ENCL_PROC_ID_TRAP_OID, static_cast<int32_t>(processor));
    encode_integer(&vbs[2], ENCL_COMP_UNIT_TRAP_OID, static_cast<int32_t>(unit));
    finish_up(trap, std::move(vbs), number);
    return 1;
}

// Example: word[1] = 0x00030201 gives bus 1, target 2 and LUN 3; the top byte is ignored.
FSA_NODISCARD int sendDeviceTrap(PreparedTrap* trap, int index, const FSA_EVENT_DETAILS& details, int number) {
    std::vector<mib::ValueRecord> vbs(4);
    if (setAdapterDescVarBind(&vbs[0], index)) return 0;
    // The device's address: a zero word, then bus, target and LUN bytes.
    const uint32_t address = details.word[1];
    encode_integer(&vbs[1], DEV_BUS_TRAP_OID, address & 0xFF);
    encode_integer(&vbs[2], DEV_ID_TRAP_OID, (address >> 8) & 0xFF);
    encode_integer(&vbs[3], DEV_LUN_TRAP_OID, (address >> 16) & 0xFF);
    finish_up(trap, std::move(vbs), number);
    return 1;
}

// The buffer holds FSA_CONTAINER_INFO_BUFFER / 4 + 1 zeroed words, enough bytes for the library's
// record; the container to query is copied from the leading bytes of the event words. True only
// when the library reports success.
FSA_NODISCARD bool ReadContainerInfo(void* handle, const FSA_EVENT_DETAILS& details, std::vector<uint32_t>* buffer) {
    buffer->assign(FSA_CONTAINER_INFO_BUFFER / 4 + 1, 0);
    tag_FSA_CONTAINER which;
    std::memcpy(&which, details.word, sizeof which);
    return FsaGetContainerInfo(handle, 0, &which, reinterpret_cast<FSA_CONTAINER_INFO*>(buffer->data()),
                               FSA_CONTAINER_INFO_BUFFER) == FSA_STS_SUCCESS;
}

// Views the word buffer filled by ReadContainerInfo as the library's record; only meaningful when
// haveInfo is true.
const FSA_CONTAINER_INFO& Info(const std::vector<uint32_t>& buffer) {
    return *reinterpret_cast<const FSA_CONTAINER_INFO*>(buffer.data());
}

void LogSub(const SubEvent* sub, uint32_t code) {
    if (sub)
        apsLog("processTraps: subevent %s\n", sub->name);
    else
        apsLog("processTraps: subevent not handled: %x\n", code);
}

}  // namespace

// Runs without the MIB mutex. The container record is read only for a change or add whose
// container number is at or past maxAccessible, the only cases where processTraps inspects it.
EventFacts ReadEventFacts(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details) {
    EventFacts facts;
    // Kinds that only ask for a reload need nothing of the adapter.
    if (eventKind == FSA_EM_CONFIG_CHANGE || eventKind == FSA_EM_DISK_SET_CHANGE) return facts;
    getContainerMaximums(handle, &facts.maxAccessible, &facts.highest);
    // With no details the container number is taken as 0.
    const uint32_t n = details != nullptr ? details->word[0] : 0;
    // A container past the accessible ones is looked at before its event
    // is mapped.
    if ((eventKind == FSA_EM_CONTAINER_CHANGE || eventKind == FSA_EM_CONTAINER_ADD) && n >= facts.maxAccessible &&
        details != nullptr)
        facts.haveInfo = ReadContainerInfo(handle, *details, &facts.info);
    return facts;
}

// Reads the facts itself, so this form queries the adapter while the caller holds the MIB mutex.
int processTraps(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details, PreparedTrap* trap) {
    return processTraps(handle, eventKind, details, ReadEventFacts(handle, eventKind, details), trap);
}

int processTraps(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details, const EventFacts& facts,
                 PreparedTrap* trap) {
    // A null details pointer is replaced by zeroed words, so every later word read gives 0 rather
    // than dereferencing null.
    FSA_EVENT_DETAILS none;
    if (details == nullptr) {
        std::memset(&none, 0, sizeof none);
        details = &none;
    }
    const int index = getAdapterIndex(handle);
    const uint32_t maxAccessible = facts.maxAccessible, highest = facts.highest;

    const EventRow* row = nullptr;
    // Event kinds in kEvents are distinct, so at most one row matches.
    for (const EventRow& r : kEvents)
        if (r.kind == eventKind) row = &r;
    // Unknown kinds also request a rebuild; a paused adapter or a battery or enclosure event does
    // not.
    if (row == nullptr || row->rebuild) {
        requestDelayedMIBRebuild(1, handle);
        apsLog("processTraps: event requested delayed MIB rebuild of all tables\n");
    }
    if (row == nullptr) {
        apsLog("processTraps: event not handled %x\n", eventKind);
        return 0;
    }
    apsLog("processTraps: event %s\n", row->name);

    // Word 0 is the container number for container events and the processor id for enclosure
    // events.
    const uint32_t n = details->word[0];
    const std::vector<uint32_t>& buffer = facts.info;
    switch (eventKind) {
    case FSA_EM_DISK_FAILURE:
        return sendDeviceTrap(trap, index, *details, row->trap);
    case FSA_EM_SMART: {
        const SubEvent* sub = FindSub(kSmartSubEvents, details->word[3]);
        LogSub(sub, details->word[3]);
        return sub ? sendDeviceTrap(trap, index, *details, sub->trap) : 0;
    }
    case FSA_EM_CONTAINER_CHANGE:
        // Containers past the accessible ones need their record; without it the event is dropped.
        if (n >= maxAccessible) {
            if (!facts.haveInfo) {
                apsLog("processTraps: out of range container event dropped(1)\n");
                return 0;
            }
            const FSA_CONTAINER_INFO& info = Info(buffer);
            // Kept only when the family head and destination ids agree or the event's container is
            // the family head itself.
            if (info.FamilyHead.id != info.FamilyDest.id && n != info.FamilyHead.id) {
                apsLog("processTraps: out of range container event dropped(2)\n");
                return 0;
            }
        }
        return sendContainerTrap(trap, index, n, row->trap);
    case FSA_EM_CONTAINER_ADD:
        if (n >= maxAccessible) {
            if (!facts.haveInfo) return 0;
            const FSA_CONTAINER_INFO& info = Info(buffer);
            if (info.FamilyHead.id != info.FamilyDest.id && n != info.FamilyHead.id) {
                apsLog("processTraps: out of range container event dropped(1)\n");
                return 0;
            }
            // An added container past the accessible ones also needs a linked container id of
            // 0xFFFFFFFF to be reported.
            if (info.LinkedContainer.id != 0xFFFFFFFFu) {
                apsLog("processTraps: out of range container event dropped(2)\n");
                return 0;
            }
        }
        return sendContainerTrap(trap, index, n, row->trap);
    case FSA_EM_CONTAINER_DELETE:
        // No record is read for a delete, so any out-of-range container is dropped outright.
        if (n >= maxAccessible) return 0;
        return sendContainerTrap(trap, index, n, row->trap);
    case FSA_EM_CONTAINER_EVENT: {
        const uint32_t code = details->word[3];
        const SubEvent* sub = FindSub(kContainerSubEvents, code);
        LogSub(sub, code);
        if (sub == nullptr) return 0;
        // A container number above highest is dropped for every sub-code; codes 17 and 18 must
        // also be below maxAccessible. Example: with highest 5 and maxAccessible 4, container 4
        // passes for code 10 but not for code 17.
        if (n > highest) {
            apsLog("processTraps: out of range container event dropped\n");
            return 0;
        }
        if ((code == 17 || code == 18) && n >= maxAccessible) {
            apsLog("processTraps: greater than maxAccessibleContainers (dropped)\n");
            return 0;
        }
        return sendContainerTrap(trap, index, n, sub->trap);
    }
    case FSA_EM_DRIVE_LETTER_CHANGE:
    case FSA_EM_FILE_SYSTEM_CHANGE:
    case FSA_EM_FAILOVER_CHANGE:
        return sendContainerTrap(trap, index, n, row->trap);
    case FSA_EM_ADAPTER_PAUSED:
    case FSA_EM_ADAPTER_RESUMED:
    case FSA_EM_BATT_RECOND_REQD:
        return sendAdapterTrap(trap, index, row->trap);
    case FSA_EM_BATTERY_CHANGE: {
        // Battery and enclosure sub-codes sit in word 2, while SMART and container sub-codes sit
        // in word 3.
        const SubEvent* sub = FindSub(kBatterySubEvents, details->word[2]);
        LogSub(sub, details->word[2]);
        return sub ? sendAdapterTrap(trap, index, sub->trap) : 0;
    }
    case FSA_EM_ENCLOSURE_MANAGEMENT: {
        const SubEvent* sub = FindSub(kEnclosureSubEvents, details->word[2]);
        LogSub(sub, details->word[2]);
        // Word 0 gives the processor id and word 1 the component unit.
        return sub ? sendEnclosureTrap(trap, index, details->word[0], details->word[1], sub->trap) : 0;
    }
    default:
        return 0;
    }
}

// The status code is not consulted; only the task's state and function decide.
int processTaskTraps(FSA_STATUS, const FSA_TASK_INFO* info, void* handle, PreparedTrap* trap) {
    if (info == nullptr) return 0;
    if (info->state != FSA_TS_FAILURE) {
        apsLog("processTaskTraps: event not handled: %x\n", info->state);
        return 0;
    }
    apsLog("processTaskTraps: event FSA_TS_FAILURE\n");
    const uint32_t function = info->descriptor.function;
    // Only a failed rebuild of either type gives a trap, always number 11 for the task's
    // container.
    if (function != FSA_TF_CTR_R5REBUILD && function != FSA_TF_CTR_MREBUILD) {
        apsLog("processTaskTraps: subevent not handled: %x\n", function);
        return 0;
    }
    apsLog("processTaskTraps: subevent FSA_TF_CTR_R5REBUILD/FSA_TF_CTR_MREBUILD\n");
    const int index = getAdapterIndex(handle);
    return sendContainerTrap(trap, index, info->descriptor.container.id, kFailoverFailedTrap);
}

// Returns what scoSendTrap returns.
int os_sendTrap(const PreparedTrap& trap) { return scoSendTrap(trap); }

// Carries no bindings; enterprise keeps its default of baseOID.
int sendAgentupTrap() {
    PreparedTrap trap;
    trap.specific = kAgentUpTrap;
    return os_sendTrap(trap);
}

// The task-progress callback is registered only when the general one succeeded, with the adapter
// handle as its user data; the status returned is that of the last registration tried.
FSA_STATUS aps_registerCallbacks(void* handle, const char* caller) {
    apsLog("aps_libInitialize: register Event Handler function with FSAAPI:AdapterHandle = %d\n",
           static_cast<int>(reinterpret_cast<uintptr_t>(handle)));
    FSA_STATUS status = FsaRegisterGeneralCallback(handle, kAgentEventMask, aps_eventHandler, 0);
    if (status != FSA_STS_SUCCESS) {
        apsLog("%s: registration with the Event Handler function with FSAAPI failed: Status = %d\n", caller,
               static_cast<int>(status));
        return status;
    }
    status = FsaGetTaskProgress(handle, 0, 0, aps_taskEventHandler, handle);
    if (status != FSA_STS_SUCCESS)
        apsLog("%s: registration with the Task Event Handler function with FSAAPI failed: Status = %d\n", caller,
               static_cast<int>(status));
    return status;
}

// Returns 1 on every path, including acknowledgements and stopped mapping.
int aps_eventHandler(void* handle, unsigned eventKind, const FSA_EVENT_DETAILS* details, uint32_t) {
    if (eventKind == FSA_EM_ACKNOWLEDGE) return 1;
    if (mappingStopped) return 1;
    apsLog("aps_EventHandler: Event received with handle and mask: %d, %x\n",
           static_cast<int>(reinterpret_cast<uintptr_t>(handle)), eventKind);
    // What the mapping asks of the adapter is read first, without the MIB
    // mutex: requests and the other adapters' events do not wait for this
    // adapter's answers.
    const EventFacts facts = ReadEventFacts(handle, eventKind, details);
    PreparedTrap trap;
    int prepared;
    {
        // The stop flag is checked again under the mutex, since closing can start while this
        // thread was reading facts or waiting for the lock.
        MibLock lock;
        // The adapters, or this one, may have begun closing while this
        // thread waited.
        if (mappingStopped || aps_isGivenUp(handle)) return 1;
        prepared = processTraps(handle, eventKind, details, facts, &trap);
    }
    // The trap is sent after the mutex is released, so a slow send does not hold up requests.
    if (prepared) {
        apsLog("aps_EventHandler: Sending trap with number of Varbinds: % d, TrapId: %d\n",
               static_cast<int>(trap.varbinds.size()), trap.specific);
        // A failed send is logged by it; the event is not sent again.
        (void)os_sendTrap(trap);
    }
    return 1;
}

// Runs in the library's callback, so it only copies the report and wakes the main loop instead of
// taking the MIB mutex.
void aps_taskEventHandler(FSA_STATUS code, const FSA_TASK_INFO* info, void* userData) {
    apsLog("aps_trapEventHandler: Event received with handle: %x\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(userData)));
    if (info == nullptr || mappingStopped) return;
    // Only a failed task can give a trap; every other report is only logged
    // when it is mapped, so keep it short here.
    if (pendingTasks.size() >= kMaxPendingTasks) pendingTasks.pop_front();
    // The report is copied by value, since info belongs to the caller.
    pendingTasks.push_back({code, *info, userData});
    AgentWake();
}

// Pops one report at a time and takes the MIB mutex separately for each, stopping early once
// mapping is stopped.
int aps_processPendingTaskReports() {
    int sent = 0;
    while (!pendingTasks.empty() && !mappingStopped) {
        PendingTask task = pendingTasks.front();
        pendingTasks.pop_front();
        PreparedTrap trap;
        int prepared;
        {
            MibLock lock;
            prepared = processTaskTraps(task.code, &task.info, task.handle, &trap);
            // A task that ended leaves its container or drive listed
            // otherwise (its task gone, what the task changed), whether or
            // not the adapter announces the change: its adapter is read
            // again.
            if (task.info.state > kTaskSuspended && !mappingStopped && !aps_isGivenUp(task.handle)) {
                requestDelayedMIBRebuild(1, task.handle);
                apsLog("aps_taskEventHandler: task %u ended: its adapter's tables are read again\n",
                       task.info.descriptor.taskId);
            }
        }
        if (prepared) {
            apsLog("aps_taskEventHandler: Sending trap with number of Varbinds: % d, TrapId: %d\n",
                   static_cast<int>(trap.varbinds.size()), trap.specific);
            // os_sendTrap gives 1 for a sent trap, so sent counts only traps that went out.
            sent += os_sendTrap(trap);
        }
    }
    return sent;
}

// Queued reports are discarded, so none is mapped after the adapters begin closing.
void aps_stopEventMapping() {
    mappingStopped = true;
    pendingTasks.clear();
}

// Only the flag is reset; reports discarded by the stop do not come back.
void aps_resumeEventMappingForTest() { mappingStopped = false; }
