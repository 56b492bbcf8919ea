/*
 * Maps process-wide numeric handles to contexts in one heap array guarded by a lazily created
 * mutex; each public operation but the test views holds that mutex through a HandleAccess guard.
 * Handles come from a counter that starts at 4096 and rises by one per creation, so 0 can signal a
 * failed creation. Rows are kept unordered, because a removal moves the last row into the gap.
 * UtilFreeHandleResources frees the array and the mutex, and the next access creates both again.
 */
#include "fsa/core/handle_table.h"

#include <cstdlib>

#include "fsa/core/context.h"
#include "fsa/unix/faos.h"

namespace {

struct HandleRow {
    uint32_t handle;
    FSAAPI_CONTEXT* context;
};

// The array grows by 10 rows at a time; tableSize counts rows allocated and nextTableEntry counts
// rows in use.
HandleRow* pHandleTable = nullptr;
uint32_t tableSize = 0;
uint32_t nextTableEntry = 0;
// Next handle number to issue; a fresh counter never reaches 0, so UtilCreateHandle can use 0 for
// failure.
uint32_t nextHandleToUse = 4096;
void* utilAccessMutex = nullptr;

void UtilStartHandleAccess() {
    if (utilAccessMutex == nullptr) utilAccessMutex = faos_CreateMutex(nullptr);
    // Only 1 returns: a lock not taken is thrown.
    (void)faos_WaitForAndGetMutex(utilAccessMutex);
}

// 0 only for a mutex this thread does not hold (traced there): nothing to give back.
void UtilFinishHandleAccess() { (void)faos_ReleaseMutex(utilAccessMutex); }

// Holds the table mutex for one table operation.
struct HandleAccess {
    HandleAccess() { UtilStartHandleAccess(); }
    ~HandleAccess() { UtilFinishHandleAccess(); }
    HandleAccess(const HandleAccess&) = delete;
    HandleAccess& operator=(const HandleAccess&) = delete;
};

// Index of the first row holding the handle, or -1; the caller holds the mutex.
int FindFirst(uint32_t handle) {
    for (uint32_t i = 0; i < nextTableEntry; ++i)
        if (pHandleTable[i].handle == handle) return static_cast<int>(i);
    return -1;
}

// Drops a row in constant time by copying the last used row over it, so row order is not kept; row
// must be below nextTableEntry.
void RemoveRow(int row) {
    --nextTableEntry;
    pHandleTable[row] = pHandleTable[nextTableEntry];
}

}  // namespace

uint32_t UtilCreateHandle(FSAAPI_CONTEXT* context) {
    HandleAccess access;
    // Worked growth: the first creation finds 0 >= 0 and allocates 10 rows; the eleventh finds 10
    // >= 10 and grows the array to 20.
    if (nextTableEntry >= tableSize) {
        auto* grown = static_cast<HandleRow*>(std::realloc(pHandleTable, (tableSize + 10) * sizeof(HandleRow)));
        // On allocation failure the old array stays valid and no handle number is used up; 0 tells
        // the caller.
        if (grown == nullptr) return 0;
        pHandleTable = grown;
        tableSize += 10;
    }
    uint32_t handle = nextHandleToUse++;
    pHandleTable[nextTableEntry++] = HandleRow{handle, context};
    return handle;
}

FSAAPI_CONTEXT* UtilGetContextFromHandle(uint32_t handle) {
    HandleAccess access;
    FSAAPI_CONTEXT* found = nullptr;
    // Scans every row and keeps the last match; an unknown handle gives null.
    for (uint32_t i = 0; i < nextTableEntry; ++i)
        if (pHandleTable[i].handle == handle) found = pHandleTable[i].context;
    return found;
}

void UtilDeleteHandle(uint32_t handle) {
    HandleAccess access;
    int row = FindFirst(handle);
    if (row >= 0) RemoveRow(row);
}

FSAAPI_CONTEXT* UtilGetContextFromHandleForClose(uint32_t handle) {
    HandleAccess access;
    int row = FindFirst(handle);
    if (row < 0) return nullptr;
    FSAAPI_CONTEXT* context = pHandleTable[row].context;
    RemoveRow(row);
    return context;
}

// The lookup's lock is released before the caches are marked, so the table mutex is not held
// during the marking.
void UtilInvalidServerCache(uint32_t handle) {
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(handle);
    if (context != nullptr) FsaMarkCachesStaleByChange(context);
}

int UtilFreeHandleResources() {
    {
        HandleAccess access;
        std::free(pHandleTable);
        pHandleTable = nullptr;
        tableSize = 0;
        nextTableEntry = 0;
        nextHandleToUse = 4096;
    }
    // The mutex is destroyed only after the guard's scope has closed, because the guard releases
    // it in its destructor; the null pointer lets the next access create a new one.
    if (utilAccessMutex != nullptr) {
        // 0 only for a null mutex; a failure is thrown.
        (void)faos_DestroyMutex(utilAccessMutex);
        utilAccessMutex = nullptr;
    }
    return 1;
}

// Test views of the table size, to check its growth, and of its mutex.
uint32_t UtilHandleTableSizeForTest() { return tableSize; }
// Creates the mutex if none exists yet, so a test can read it before any table operation.
void* UtilHandleAccessMutexForTest() {
    if (utilAccessMutex == nullptr) utilAccessMutex = faos_CreateMutex(nullptr);
    return utilAccessMutex;
}
