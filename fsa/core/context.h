// The library's record of one open adapter.
#ifndef FSA_CORE_CONTEXT_H
#define FSA_CORE_CONTEXT_H

#include <cstdint>
#include "fsa_types.h"
#include "fsa_adapter.h"

struct FAUX_COMM_CONTEXT;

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
};

// Container identity cache: {container number, unique id, owner serial}.
struct FSA_CONTAINER_CACHE_ENTRY {
    uint32_t number;
    uint32_t uid;
    uint32_t serial;
};
struct FSA_CONTAINER_CACHE {
    uint32_t count = 0;
    FSA_CONTAINER_CACHE_ENTRY* entries = nullptr;
    void* mutex = nullptr;
};

// What the container layer reads of the adapter's general information
// (serial numbers, container limits, chunk sizes). Filled at open.
struct FSA_CT_ADAPTER_INFO {
    uint32_t serial = 0;             // misc status word 4
    uint32_t serial2 = 0;            // misc status word 5
    uint32_t highestContainer = 0;   // container count - 1
    uint32_t containerLimit = 0;     // containers the host can address
    uint32_t largestLimit = 0;       // partitions per container
    uint32_t partitionLimit = 30;
    uint32_t minChunk = 0;           // bytes
    uint32_t chunkMultiple = 0;      // bytes
    uint32_t maxChunk = 0;           // bytes
    uint32_t minContainerSize = 0xA00000;
    uint32_t osType = 11;
    uint32_t secondOsType = 0;
    uint32_t buses = 0;
    wchar_t adapterName[16] = {};
};

// Partition-layout cache: lives only for one API call.
struct FSA_PARTITION_LAYOUT_CACHE {
    void* buffer = nullptr;
    void* mutex = nullptr;
};

struct FSA_CLUSTERED_ADAPTER {
    uint32_t handle;
    uint32_t serial;
    uint32_t serial2;
};

struct FSAAPI_CONTEXT;
// Frees the partition cache and the container identity cache of a context
// (fsa/container/partition_cache.cpp).
void CT_ReleaseContextCaches(FSAAPI_CONTEXT* context);

struct FSAAPI_CONTEXT {
    virtual ~FSAAPI_CONTEXT() { CT_ReleaseContextCaches(this); }

    uint32_t connectionType = FSA_CONNECTION_LOCAL;
    uint32_t handle = 0;
    uint32_t access = FSA_ACC_READ_ONLY;
    FSA_PARTITION_LIST_HOLDER* partitionList = nullptr;
    FSA_CLUSTERED_ADAPTER clustered[16] = {};
    uint32_t clusteredCount = 0;
    uint32_t partnerCameOnline = 0;
    uint32_t paused = 0;
    uint32_t busy = 0;
    void* apiMutex = nullptr;
    FSA_PARTITION_LAYOUT_CACHE layoutCache;
    FAUX_COMM_CONTEXT* unixChannel = nullptr;  // the special file and receive channels
    uint32_t simulator = 0;
    uint32_t readWriteNoticeSent = 0;  // the read-write notice goes out once per open
    uint32_t scsiMethod = 0;
    uint32_t partnerHandle = 0;        // the cluster partner's context, 0 when none
    FSA_CONTAINER_CACHE containerCache;
    FSA_CT_ADAPTER_INFO ctInfo;
    // Driver revision from the check at open (kept in the general information
    // once that record exists).
    FsaRevision fileSystemDriverRevision = {};
    FsaRevision miniportDriverRevision = {};
};

#endif
