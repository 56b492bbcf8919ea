// The adapter's container cache (global sizes, per-container settings,
// statistics, release and flush), failover spares and automatic failover,
// the non-volatile write cache (NVRAM) and its battery, the file system of
// a container as the host sees it, and the engineers' diagnostic dumps,
// performance profile and interrupt moderation.
#ifndef FSA_CACHE_NVRAM_H
#define FSA_CACHE_NVRAM_H

#include <cstddef>
#include <cstdint>

#include "fsa_container.h"
#include "fsa_file_system.h"
#include "fsa_types.h"

#pragma pack(push, 4)

// A container's cache settings: word 0 bit 0 read cache on; word 1 bit 0
// write cache on while protected, bit 1 on even when unprotected.
struct tag_FSA_CONTAINER_PARAMS {
    uint32_t ReadCache;
    uint32_t WriteCache;
};
static_assert(sizeof(tag_FSA_CONTAINER_PARAMS) == 8, "cache settings are two words");

// The adapter's global cache parameters: 0 the cache block size in bytes,
// 1 and 2 the read and write cache sizes (blocks), 3 and 4 the largest, 5
// and 6 the smallest sizes allowed.
struct FSA_GLOBAL_CACHE_PARAMS {
    uint32_t word[7];
};
static_assert(sizeof(FSA_GLOBAL_CACHE_PARAMS) == 28, "global cache parameters are seven words");

// The statistics buffer of FsaGetContainerCacheStats: a 19-word header,
// then 23-word container entries.
enum : uint32_t {
    FSA_CACHE_STATS_HEADER_WORDS = 19,
    FSA_CACHE_STATS_ENTRY_WORDS = 23,
};

typedef uint32_t FSA_FAILOVER_FUNCTION;
enum : FSA_FAILOVER_FUNCTION {
    FSA_FAILOVER_ASSIGN = 0,
    FSA_FAILOVER_REMOVE = 1,
    FSA_FAILOVER_LIST = 2,
    FSA_FAILOVER_ASSIGN_GLOBAL = 3,
    FSA_FAILOVER_REMOVE_GLOBAL = 4,
    FSA_FAILOVER_LIST_GLOBAL = 5,
};

// What FsaNvram does: 0 reads the NVRAM and battery state; 1 clears the
// file-system NVRAM cache by releasing the host's orphaned raw buffers (no
// request reaches the adapter); 2 starts a battery reconditioning (602 where
// the controller does not allow it); 3 tells the adapter a new battery was
// fitted.
typedef uint32_t FSA_NVRAM_OPERATION;
enum : FSA_NVRAM_OPERATION {
    FSA_NVRAM_STATUS = 0,
    FSA_NVRAM_RELEASE_RAW_BUFFERS = 1,
    FSA_NVRAM_RECONDITION_BATTERY = 2,
    FSA_NVRAM_NEW_BATTERY = 3,
};

// NVRAM state (0 disabled, 1 enabled, 2 error, 3 not checked, 4 other),
// battery (0 none or dead, 1 reconditioning, 2 low, 3 normal), total size
// in bytes, a further word, and the new battery's value (input).
struct FSA_NVRAM_INFO {
    uint32_t State;
    uint32_t Battery;
    uint32_t TotalSize;
    uint32_t Word3;
    uint32_t NewBattery;
};
static_assert(sizeof(FSA_NVRAM_INFO) == 20, "NVRAM information is five words");


#pragma pack(pop)

// Cache settings (every entry point returns an FSA_STATUS).
FSA_NODISCARD FSA_STATUS FsaContainerSetGlobalCacheParams(void* handle, const FSA_GLOBAL_CACHE_PARAMS* params);
FSA_NODISCARD FSA_STATUS FsaContainerGetGlobalCacheParams(void* handle, FSA_GLOBAL_CACHE_PARAMS* params);
FSA_NODISCARD FSA_STATUS FsaContainerSetCacheParams(void* handle, const tag_FSA_CONTAINER* container,
                                      const tag_FSA_CONTAINER_PARAMS* params);
FSA_NODISCARD FSA_STATUS FsaContainerGetCacheParams(void* handle, const tag_FSA_CONTAINER* container,
                                      tag_FSA_CONTAINER_PARAMS* params);
// size in: the buffer's bytes (a null buffer counts as 0); out: the bytes
// needed. 5 when the buffer is too small.
FSA_NODISCARD FSA_STATUS FsaGetContainerCacheStats(void* handle, const tag_FSA_CONTAINER* container, int clear, uint32_t* size,
                                     void* buffer);
FSA_NODISCARD FSA_STATUS FsaReleaseContainerCache(void* handle, const tag_FSA_CONTAINER* container, uint32_t* count);
FSA_NODISCARD FSA_STATUS FsaFlushContainerCache(void* handle, const tag_FSA_CONTAINER* container);
// 1 when a container number no container uses holds raw buffers, else 0
// (or a failure status); release non-zero gives them back.
FSA_NODISCARD FSA_STATUS FsaAreThereOphanRawBuffers(void* handle, int release);

// Failover spares.
FSA_NODISCARD FSA_STATUS FsaFailoverSpace(void* handle, const tag_FSA_CONTAINER* container, FSA_FAILOVER_FUNCTION function,
                            uint32_t* count, FSA_STORAGE_DEVICE* drives);
FSA_NODISCARD FSA_STATUS FsaFailoverSpaceByUniqueCtrID(void* handle, uint32_t uid, FSA_FAILOVER_FUNCTION function, uint32_t* count,
                                         FSA_STORAGE_DEVICE* drives);
FSA_NODISCARD FSA_STATUS FsaSetAutomaticFailover(void* handle, uint32_t on);
FSA_NODISCARD FSA_STATUS FsaSetAutomaticFailoverEx(void* handle, unsigned index, uint32_t on);
FSA_NODISCARD FSA_STATUS FsaGetAutomaticFailover(void* handle, uint32_t* on);
FSA_NODISCARD FSA_STATUS FsaGetAutomaticFailoverEx(void* handle, unsigned index, uint32_t* on);
FSA_NODISCARD FSA_STATUS FsaFailPartition(void* handle, uint32_t ignored, const FSA_STORAGE_DEVICE_SPACE* space);

// NVRAM, battery and the host's file system of a container.
FSA_NODISCARD FSA_STATUS FsaNvram(void* handle, FSA_NVRAM_OPERATION operation, FSA_NVRAM_INFO* info);
FSA_NODISCARD FSA_STATUS FsaNvramEx(void* handle, unsigned index, FSA_NVRAM_OPERATION operation, FSA_NVRAM_INFO* info);
FSA_NODISCARD FSA_STATUS FsaRemoveFileSystem(void* handle, const tag_FSA_CONTAINER* container);
FSA_NODISCARD FSA_STATUS FsaUpdateFileSystem(void* handle, const tag_FSA_CONTAINER* container,
                               const FSA_FILE_SYSTEM_PARAMETERS* parameters);

// Diagnostics. The output function receives each piece of dump text.
typedef void (*FSA_DIAG_OUTPUT)(const char* text, void* user);
enum : unsigned {
    FSA_DIAG_TEXT_DUMP = 0,       // argument: the selector word
    FSA_DIAG_CONFIG_DUMP = 1,     // argument: the file name
    FSA_DIAG_LOAD_CONTAINERS = 2,
    FSA_DIAG_RECONFIGURE = 3,
    FSA_DIAG_BATTERY = 5,
};
// Selector bits of the text dump.
enum : unsigned {
    FSA_DUMP_PARTITIONS = 0x1,
    FSA_DUMP_CONTAINERS = 0x2,
    FSA_DUMP_LAST_HISTORY = 0x4,
    FSA_DUMP_CURRENT_HISTORY = 0x8,
    FSA_DUMP_BATTERY = 0x10,
};
FSA_NODISCARD FSA_STATUS FsaDiagnostic(void* handle, unsigned type, void* argument, FSA_DIAG_OUTPUT output, void* user);
FSA_NODISCARD FSA_STATUS FsaDiagnosticEx(void* handle, unsigned index, unsigned type, void* argument, FSA_DIAG_OUTPUT output,
                           void* user);
// op 1 start, 2 stop, 3 save to path.
FSA_NODISCARD FSA_STATUS FsaProfile(void* handle, int op, const char* path);
// op 1 set the timer, 2 set the count, 3 read the timer, 4 read the count.
FSA_NODISCARD FSA_STATUS FsaModeration(void* handle, unsigned op, int* value);

#endif
