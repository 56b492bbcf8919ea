// The library's record of one open adapter.
#ifndef FSA_CORE_CONTEXT_H
#define FSA_CORE_CONTEXT_H

#include <cstdint>
#include <memory>
#include "fsa_types.h"
#include "fsa_adapter.h"
#include "fsa_open.h"

struct FAUX_COMM_CONTEXT;
struct FSA_BLINK_MANAGER;
struct FSA_RECONNECTOR;
class CTaskCallbackManager;

struct FSA_PARTITION_CACHE_ELEMENT;

// Container list of the partition cache. The first word of the holder marks
// the list valid; clearing it marks it stale. lastIndex and lastPartition
// are the cursor of the partition walk (-1: nothing returned yet).
struct FSA_PARTITION_LIST_HOLDER {
    uint32_t valid;
    uint32_t count;
    FSA_PARTITION_CACHE_ELEMENT* elements;
    int32_t lastIndex;
    void* mutex;
    uint32_t lastPartition[7];
    // Lists read into the holder so far: a lookup can tell whether the list
    // was read again since it last looked.
    uint32_t reads;
};
// Frees a context's partition-list holder (fsa/container/partition_cache.cpp).
struct FSAAPI_CONTEXT;
struct CtWalkVerdict;
void CT_ReleasePartitionList(FSAAPI_CONTEXT* context);

// Partition-layout cache: lives only for one API call.
struct FSA_PARTITION_LAYOUT_CACHE {
    void* buffer = nullptr;
    void* mutex = nullptr;
};

// Container identity cache: {internal id, unique id, adapter serial} rows.
struct FSA_CONTAINER_CACHE_ENTRY {
    uint32_t internalId;
    uint32_t uniqueId;
    uint32_t serial;
};
struct FSA_CONTAINER_CACHE {
    uint32_t count = 0;
    FSA_CONTAINER_CACHE_ENTRY* buffer = nullptr;
    void* mutex = nullptr;
};

// Adapter-initiated blocks received and not yet processed: a first-in
// first-out list of copies.
struct FSA_ASYNC_FIB_NODE;
struct FSA_ASYNC_FIB_CACHE {
    FSA_ASYNC_FIB_NODE* head = nullptr;
    FSA_ASYNC_FIB_NODE* tail = nullptr;
    void* mutex = nullptr;
};

struct FSA_CLUSTERED_ADAPTER {
    uint32_t handle;
    uint32_t serial;
    uint32_t serial2;
};

struct FSAAPI_CONTEXT {
    // Creates the caches' mutexes; every other field starts cleared.
    FSAAPI_CONTEXT();
    // Destroys the API mutex (when set), the reconnector, the caches and the
    // task callbacks. It neither closes the channel nor removes the handle.
    virtual ~FSAAPI_CONTEXT();
    FSAAPI_CONTEXT(const FSAAPI_CONTEXT&) = delete;
    FSAAPI_CONTEXT& operator=(const FSAAPI_CONTEXT&) = delete;

    uint32_t connectionType = FSA_CONNECTION_LOCAL;
    uint32_t handle = 0;
    uint32_t access = FSA_ACC_READ_ONLY;
    void* serviceRegistration = nullptr;
    uint32_t reserved0 = 0;
    FSA_PARTITION_LIST_HOLDER* partitionList = nullptr;
    FSA_GENERAL_CALLBACK generalCallback = nullptr;
    uint32_t eventMask = 0;
    uint32_t userData = 0;
    uint32_t scsiMethod = 0;
    uint32_t apiRevision = 0;
    uint32_t serverFlag = 0;
    uint32_t serverData = 0;
    uint32_t lastPingTime = 0;
    FSA_CLUSTERED_ADAPTER clustered[16] = {};
    uint32_t clusteredCount = 0;
    uint32_t isPartner = 0;
    FSAAPI_CONTEXT* partnerContext = nullptr;
    FSA_SERVER_CALLBACK serverCallback = nullptr;

    // Event thread.
    uint32_t threadStarted = 0;
    void* pollChannel = nullptr;
    void* threadChannel = nullptr;
    uint32_t threadWaiting = 0;
    uint32_t threadStopping = 0;
    void* stopSemaphore = nullptr;
    void* exitedSemaphore = nullptr;
    void* startedSemaphore = nullptr;
    unsigned long eventThread = 0;
    // What the thread found when it began: 1 when it runs, else the status
    // that kept it from running.
    FSA_STATUS threadStartStatus = 0;

    CTaskCallbackManager* taskCallbacks = nullptr;
    uint32_t paused = 0;
    FSA_GENERAL_INFO generalInfo = {};
    FSA_BLINK_MANAGER* blinkManager = nullptr;
    uint32_t reserved1 = 0;
    void* apiMutex = nullptr;
    uint32_t busy = 0;
    uint32_t partnerHandle = 0;
    FAUX_COMM_CONTEXT* unixChannel = nullptr;  // the special file and receive channels
    FSA_RECONNECTOR* reconnector = nullptr;
    uint32_t notThreadOwner = 0;
    uint32_t partnerCameOnline = 0;
    uint32_t uiCallback[3] = {};
    FSA_CONTAINER_CACHE containerCache;
    FSA_ASYNC_FIB_CACHE eventCache;
    FSA_PARTITION_LAYOUT_CACHE layoutCache;
    uint32_t simulator = 0;

    uint32_t readWriteNoticeSent = 0;  // the read-write notice goes out once per open
    // Changes this session made or was told of (each marks the caches
    // stale): a read that walks the configuration in several requests
    // compares it before and after, to notice a change under it.
    uint32_t configChanges = 0;
    // Of them, those that move no configuration age (a drive that left,
    // came back or changed; a container's state): the age cannot tell them.
    uint32_t agelessChanges = 0;
    // The configuration age this session last read from the adapter, once
    // one was read (every value, 0 included, is an age).
    uint32_t lastConfigAge = 0;
    bool configAgeRead = false;
    // The slice count this session last read (0xFFFFFFFF: none yet).
    uint32_t lastSliceCount = 0xFFFFFFFFu;
    // How many slice counts this session read, and which of those reads
    // last found the count other than the read before it (0: none did): a
    // walk that read two counts apart saw a drive leave or come back.
    uint32_t sliceCountReads = 0;
    uint32_t sliceCountMovedAt = 0;
    // The last failure a library walk showed as the adapter's own, as the
    // walk rule keeps it (fsa/container/walk.cpp); none when empty.
    std::shared_ptr<const CtWalkVerdict> walkVerdict;
    // Driver revision from the check at open (also kept in the general
    // information).
    FsaRevision fileSystemDriverRevision = {};
    FsaRevision miniportDriverRevision = {};
};

// The two ways of marking the caches stale. For a read that wants the
// configuration fresh (its own refresh): the partition cache (and the
// container identity cache rebuilt with it) is read again by the next
// lookup, and nothing counts it as a change.
inline void FsaMarkCachesStaleForRead(FSAAPI_CONTEXT* context) {
    if (context->partitionList != nullptr) context->partitionList->valid = 0;
}

// For a change (one this session made or was told of): marks the caches
// stale and counts the change, so that a walk under way notices it.
inline void FsaMarkCachesStaleByChange(FSAAPI_CONTEXT* context) {
    ++context->configChanges;
    FsaMarkCachesStaleForRead(context);
}

// For a change told of that moves no configuration age: counted apart too,
// for a walk that found the age as it began cannot see it otherwise.
inline void FsaMarkCachesStaleByAgelessChange(FSAAPI_CONTEXT* context) {
    ++context->agelessChanges;
    FsaMarkCachesStaleByChange(context);
}

#endif
