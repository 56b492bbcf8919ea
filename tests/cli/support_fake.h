// A scripted library for the handler support and the adapter commands: one
// adapter with partitions, containers and tasks held in plain vectors; every
// call is counted. Install() makes it the library the command line calls.
#ifndef TESTS_CLI_SUPPORT_FAKE_H
#define TESTS_CLI_SUPPORT_FAKE_H

#include <string>
#include <vector>

#include "framework/handler_support_lib.h"

struct FakeLibrary {
    // Open.
    FSA_STATUS openStatus = 1;
    unsigned nextHandle = 4096;
    unsigned partnerHandle = 0;
    std::vector<std::string> opened;     // names, in order
    std::vector<FSA_ACCESS> accesses;
    std::vector<unsigned> closed;        // handles, in order
    unsigned openHandles = 0;
    int clusterForAllCalls = 0;
    VC_ADAPTER_FACTS adapter;            // general information of an open adapter
    VC_ADAPTER_FACTS library;            // the library's own
    std::vector<uint32_t> clustered = {0x1111};
    int progressRegistrations = 0;
    // Storage.
    std::vector<VC_PARTITION> partitions;  // in the adapter's order
    std::vector<VC_CONTAINER_FACTS> containers;
    std::vector<VC_TASK> tasks;
    FSA_STATUS waitStatus = 1;
    int waits = 0;
    // Task control calls: {serial, task id, operation}, and the status each answers.
    std::vector<std::vector<uint32_t>> taskControls;
    FSA_STATUS taskControlStatus = 1;
    // The configuration's generations, read in turn (none: one that never
    // moves), and whether a walk's check finds a change event.
    std::vector<uint32_t> generations;
    size_t generationReads = 0;
    FSA_STATUS generationStatus = 1;
    int walkMoved = 0;
    // How many checks of a whole walk in turn find a change event.
    int eventsMoved = 0;
    // What every check of a walk answers (1: it was made).
    FSA_STATUS checkStatus = 1;
    // A clustered adapter whose handle cannot be had (-1: none), and the status that answers.
    int unreachableIndex = -1;
    FSA_STATUS unreachableStatus = 3;

    static FakeLibrary*& Current() {
        static FakeLibrary* current = nullptr;
        return current;
    }

    void Install() {
        Current() = this;
        static const VC_LIBRARY table = {Open, Close, GeneralInfo, Clustered, Register, ClusterForAll, Unload,
                                         SerialFromIndex, HandleFromIndex, HandleFromSerial, ContainerInfo,
                                         NextPartition, Wait, TaskList, TaskDetails, TaskControl, Generation,
                                         WalkMark, WalkMetChange, WalkMetEvent};
        VcSetLibrary(&table);
    }
    static void Uninstall() {
        VcSetLibrary(nullptr);
        Current() = nullptr;
    }

private:
    static FakeLibrary& F() { return *Current(); }
    static FSA_STATUS Open(const char* name, const char*, FSA_ACCESS access, unsigned, void*, unsigned* handle,
                           unsigned* partner) {
        F().opened.push_back(name);
        F().accesses.push_back(access);
        *handle = 0;
        *partner = 0;
        if (F().openStatus != 1 && F().openStatus != 418) return F().openStatus;
        *handle = F().nextHandle++;
        *partner = F().partnerHandle;
        ++F().openHandles;
        return F().openStatus;
    }
    static FSA_STATUS Close(unsigned handle) {
        F().closed.push_back(handle);
        --F().openHandles;
        return 1;
    }
    static void GeneralInfo(unsigned handle, VC_ADAPTER_FACTS* facts) {
        *facts = handle ? F().adapter : F().library;
    }
    static FSA_STATUS Clustered(unsigned, unsigned* count, uint32_t* serials, unsigned bytes) {
        if (bytes < 4 * F().clustered.size()) return 5;
        for (size_t i = 0; i < F().clustered.size(); ++i) serials[i] = F().clustered[i];
        *count = static_cast<unsigned>(F().clustered.size());
        return 1;
    }
    static FSA_STATUS Register(unsigned, void*) {
        ++F().progressRegistrations;
        return 1;
    }
    static void ClusterForAll() { ++F().clusterForAllCalls; }
    static FSA_STATUS Unload() { return 1; }
    static FSA_STATUS SerialFromIndex(unsigned, unsigned index, uint32_t* serial) {
        if (index >= F().clustered.size()) return 3;
        *serial = F().clustered[index];
        return 1;
    }
    // Partner handles are the open handle plus the index.
    static FSA_STATUS HandleFromIndex(unsigned handle, unsigned index, unsigned* out) {
        *out = 0;
        if (index >= F().clustered.size()) return 3;
        if (static_cast<int>(index) == F().unreachableIndex) return F().unreachableStatus;
        *out = handle + index;
        return 1;
    }
    static FSA_STATUS HandleFromSerial(unsigned handle, uint32_t serial, unsigned* out) {
        for (size_t i = 0; i < F().clustered.size(); ++i)
            if (F().clustered[i] == serial) {
                *out = handle + static_cast<unsigned>(i);
                return 1;
            }
        *out = 0;
        return 3;
    }
    // Containers carry the serial of the adapter that holds them; a partner
    // handle (open handle + index) sees those of its serial.
    static FSA_STATUS ContainerInfo(unsigned handle, const VC_CONTAINER_ID* id, VC_CONTAINER_FACTS* facts) {
        unsigned index = handle >= 4096 ? (handle - 4096) % 16 : 0;
        uint32_t serial = index < F().clustered.size() ? F().clustered[index] : 0;
        for (const VC_CONTAINER_FACTS& c : F().containers) {
            // The open adapter does not hold a partner's containers.
            bool partners = false;
            for (size_t i = 1; i < F().clustered.size(); ++i) partners = partners || c.id.serial == F().clustered[i];
            if (c.id.number == id->number && (c.id.serial == serial || (index == 0 && !partners))) {
                *facts = c;
                return 1;
            }
        }
        return 11;
    }
    static bool Before(const VC_PARTITION& a, const VC_PARTITION& b) {
        if (a.device.bus != b.device.bus) return a.device.bus < b.device.bus;
        if (a.device.id != b.device.id) return a.device.id < b.device.id;
        if (a.device.lun != b.device.lun) return a.device.lun < b.device.lun;
        return a.start < b.start;
    }
    static FSA_STATUS NextPartition(unsigned, VC_PARTITION* inout) {
        bool first = inout->start == 0 && inout->size == 0;
        for (const VC_PARTITION& p : F().partitions) {
            bool after = first ? !Before(p, *inout) : Before(*inout, p);
            if (after) {
                *inout = p;
                return 1;
            }
        }
        return 13;
    }
    static FSA_STATUS Wait(unsigned, uint32_t, const VC_CONTAINER_ID*, const VC_DEVICE*) {
        ++F().waits;
        return F().waitStatus;
    }
    static FSA_STATUS TaskList(unsigned, const VC_CONTAINER_ID*, const VC_DEVICE*, VC_TASK* tasks, unsigned room,
                               unsigned* count) {
        *count = static_cast<unsigned>(F().tasks.size());
        for (unsigned i = 0; i < *count && i < room; ++i) tasks[i] = F().tasks[i];
        return *count > room ? 5 : 1;
    }
    static FSA_STATUS TaskDetails(unsigned, uint32_t id, VC_TASK* task) {
        for (const VC_TASK& t : F().tasks)
            if (t.id == id) {
                *task = t;
                return 1;
            }
        return 100;
    }
    static FSA_STATUS TaskControl(unsigned, uint32_t serial, uint32_t id, unsigned operation) {
        F().taskControls.push_back({serial, id, operation});
        return F().taskControlStatus;
    }
    // The configuration's generation: each read answers the next of
    // generations, the last one once they are used up (1 when empty).
    static FSA_STATUS Generation(unsigned, uint32_t* generation) {
        const auto& g = F().generations;
        const size_t read = F().generationReads++;
        *generation = g.empty() ? 1 : g[read < g.size() ? read : g.size() - 1];
        return F().generationStatus;
    }
    static FSA_STATUS WalkMark(unsigned, CtWalkMark* mark) {
        *mark = CtWalkMark();
        return 1;
    }
    static FSA_STATUS WalkMetChange(unsigned, const CtWalkMark&, int* moved) {
        *moved = F().checkStatus == 1 ? F().walkMoved : 0;
        return F().checkStatus;
    }
    // Events only: what a whole walk is checked against.
    static FSA_STATUS WalkMetEvent(unsigned, const CtWalkMark&, int* moved) {
        if (F().checkStatus != 1) return F().checkStatus;
        *moved = F().eventsMoved > 0 ? 1 : 0;
        if (F().eventsMoved > 0) --F().eventsMoved;
        return 1;
    }
};

#endif
