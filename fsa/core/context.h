// The library's record of one open adapter.
#ifndef FSA_CORE_CONTEXT_H
#define FSA_CORE_CONTEXT_H

#include <cstdint>
#include "fsa_types.h"
#include "fsa_adapter.h"

struct FAUX_COMM_CONTEXT;

// Container list of the partition cache: a buffer and its mutex. The first
// word of the holder marks the list valid; clearing it marks it stale.
struct FSA_PARTITION_LIST_HOLDER {
    uint32_t valid;
    void* buffer;
    void* mutex;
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

struct FSAAPI_CONTEXT {
    virtual ~FSAAPI_CONTEXT() = default;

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
    // Driver revision from the check at open (kept in the general information
    // once that record exists).
    FsaRevision fileSystemDriverRevision = {};
    FsaRevision miniportDriverRevision = {};
};

#endif
