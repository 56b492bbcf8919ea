// The command line's calls into the storage library that the handler
// support and the adapter commands make, gathered behind one table of
// functions. The records here carry only the fields the command line reads.
//
// The default table calls the library; tests install a table of their own
// (VcSetLibrary) to drive the handler support without an adapter.
#ifndef CLI_FRAMEWORK_HANDLER_SUPPORT_LIB_H
#define CLI_FRAMEWORK_HANDLER_SUPPORT_LIB_H

#include <cstdint>

#include "fsa/container/walk.h"
#include "fsa_types.h"

// What the command line reads of an adapter's general information.
struct VC_ADAPTER_FACTS {
    unsigned apiBuild = 5263;    // build number of the library's full revision
    unsigned osType = 11;        // first OS-type word
    unsigned osType2 = 0;        // second OS-type word (wins when non-zero)
    unsigned oemFlavour = 1;     // FSA_OEM_*
    unsigned featureWord = 0;    // bit 0 snapshots, bit 1 cluster partner
    unsigned batteryWord = 0;
    unsigned maintenanceMode = 0;
    unsigned dirtyFileSystems = 0;
    unsigned clusterMode = 0;
    unsigned clusterPartner = 0;
};

struct VC_DEVICE {
    unsigned bus = 0, id = 0, lun = 0;
};

// One partition of the adapter's partition order (device, then start);
// kind 0 is free space.
struct VC_PARTITION {
    VC_DEVICE device;
    uint64_t start = 0;
    uint64_t size = 0;
    unsigned kind = 0;
    // Space on a drive of a disk set the cluster partner owns (shown
    // unconfigured, no container of this adapter).
    bool partners = false;
    // Space on a drive of a disk set nobody owns (shown unconfigured, no
    // container, no owner's serial).
    bool unowned = false;
    // Space on a drive of a disk set a node outside the cluster pair owns
    // (shown as the partner's is: unconfigured, that node's serial).
    bool outside = false;
};

struct VC_CONTAINER_ID {
    uint32_t number = 0, uid = 0, serial = 0;
};

struct VC_CONTAINER_FACTS {
    VC_CONTAINER_ID id;
    unsigned present = 0;        // the container exists on that adapter
    char hostDevice[64] = {};    // host special-file name, empty when none
};

struct VC_TASK {
    uint32_t id = 0;
    uint32_t function = 0;
    uint32_t state = 0;
    uint32_t serial = 0;         // adapter that runs the task
    uint32_t container = 0xFFFFFFFFu;  // details only: -1 none
    uint32_t progress = 0;       // details only: thousandths
    uint32_t specific1 = 0, specific2 = 0;  // details only
};

// On the table's entries that return a status, so that a status nobody looks
// at fails the build as it does for a direct call (nodiscard cannot be put on
// a pointer). A status dropped on purpose goes to VcStatusDropped, with a
// comment saying why that is safe there: a cast to void does not silence it.
#define VC_STATUS_RESULT __attribute__((warn_unused_result))
inline void VcStatusDropped(FSA_STATUS) {}

// Handles are the library's adapter handles (0: none).
struct VC_LIBRARY {
    // Opens an adapter: 1 or 418 opened (*handle valid), else not opened.
    FSA_STATUS (*open)(const char* name, const char* domain, FSA_ACCESS access, unsigned connection,
                       void* cliForLogin, unsigned* handle, unsigned* partnerHandle) VC_STATUS_RESULT;
    FSA_STATUS (*close)(unsigned handle) VC_STATUS_RESULT;
    // General information of an open adapter, or the library's own for 0.
    void (*generalInfo)(unsigned handle, VC_ADAPTER_FACTS* facts);
    FSA_STATUS (*clusteredAdapters)(unsigned handle, unsigned* count, uint32_t* serials, unsigned bytes) VC_STATUS_RESULT;
    // Registers the command line's task-progress callback for every task.
    FSA_STATUS (*registerProgress)(unsigned handle, void* cli) VC_STATUS_RESULT;
    void (*setClusterForAll)();
    FSA_STATUS (*unload)() VC_STATUS_RESULT;
    FSA_STATUS (*serialFromIndex)(unsigned handle, unsigned index, uint32_t* serial) VC_STATUS_RESULT;
    FSA_STATUS (*handleFromIndex)(unsigned handle, unsigned index, unsigned* out) VC_STATUS_RESULT;
    FSA_STATUS (*handleFromSerial)(unsigned handle, uint32_t serial, unsigned* out) VC_STATUS_RESULT;
    FSA_STATUS (*containerInfo)(unsigned handle, const VC_CONTAINER_ID* id, VC_CONTAINER_FACTS* facts) VC_STATUS_RESULT;
    // The partition after *inout in the adapter's order (the first of the
    // device when start and size are 0); 13 when none is left.
    FSA_STATUS (*nextPartition)(unsigned handle, VC_PARTITION* inout) VC_STATUS_RESULT;
    FSA_STATUS (*waitForTask)(unsigned handle, uint32_t taskId, const VC_CONTAINER_ID* container,
                              const VC_DEVICE* device) VC_STATUS_RESULT;
    FSA_STATUS (*taskList)(unsigned handle, const VC_CONTAINER_ID* container, const VC_DEVICE* device,
                           VC_TASK* tasks, unsigned room, unsigned* count) VC_STATUS_RESULT;
    FSA_STATUS (*taskDetails)(unsigned handle, uint32_t taskId, VC_TASK* task) VC_STATUS_RESULT;
    // Suspends (0), resumes (1) or stops (2) a task on the clustered adapter
    // with that serial number.
    FSA_STATUS (*taskControl)(unsigned handle, uint32_t serial, uint32_t taskId, unsigned operation) VC_STATUS_RESULT;
    // The configuration's generation now (its age): a walk read while it
    // moved is read again.
    FSA_STATUS (*generation)(unsigned handle, uint32_t* generation) VC_STATUS_RESULT;
    // Where the configuration stands as this session knows it, taken when a
    // walk begins (CT_WalkBegin); and whether it moved since that mark
    // (CT_WalkMetChange: a change told of, another age, a change event the
    // adapter had queued for the session, or where the events cannot be
    // told another slice count).
    FSA_STATUS (*walkMark)(unsigned handle, CtWalkMark* mark) VC_STATUS_RESULT;
    FSA_STATUS (*walkMetChange)(unsigned handle, const CtWalkMark& mark, int* moved) VC_STATUS_RESULT;
    // Whether a change event came since the mark, once every event the
    // adapter had queued for the session was taken (no request is sent;
    // nothing is waited for where the events cannot be told): a drive that
    // left and came back under a walk moves no generation.
    FSA_STATUS (*walkMetEvent)(unsigned handle, const CtWalkMark& mark, int* moved) VC_STATUS_RESULT;
};

const VC_LIBRARY& VcLibrary();
// Installs a table (null: the default one again).
void VcSetLibrary(const VC_LIBRARY* library);

// Status the default table answers for an entry point this build of the
// library does not offer yet.
const FSA_STATUS VC_STS_NOT_AVAILABLE = 514;

#endif
