// Process-wide table from adapter handles to contexts.
#ifndef FSA_CORE_HANDLE_TABLE_H
#define FSA_CORE_HANDLE_TABLE_H

#include <cstdint>
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

uint32_t UtilCreateHandle(FSAAPI_CONTEXT* context);
FSAAPI_CONTEXT* UtilGetContextFromHandle(uint32_t handle);
void UtilDeleteHandle(uint32_t handle);
FSAAPI_CONTEXT* UtilGetContextFromHandleForClose(uint32_t handle);
void UtilInvalidServerCache(uint32_t handle);
FSA_NODISCARD int UtilFreeHandleResources();
// Rows allocated in the table (tests check its growth).
uint32_t UtilHandleTableSizeForTest();

// Handles travel through the API as opaque pointers holding the number.
inline uint32_t FsaHandleValue(void* handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }
inline void* FsaHandlePointer(uint32_t handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }

#endif
