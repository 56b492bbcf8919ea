// Container-command operations: one wrapper per adapter command. Each fills
// the command words and payload, sends through CT_SendReceiveFIB, looks at
// the CT status in word 0 and returns or throws. Rows follow the adapter's
// command numbers.
#ifndef FSA_CONTAINER_CT_OPS_H
#define FSA_CONTAINER_CT_OPS_H

#include <cstdint>

#include "fsa/container/ct_send.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// CT commands of the wrappers below.
enum : uint32_t {
    CT_GET = 56,
    CT_GET_SCSI_METHOD = 64,
    CT_PAUSE_IO = 65,
    CT_RELEASE_IO = 66,
    CT_GET_NV_PARAM = 74,
    CT_GET_PARAM = 75,
    CT_NV_PARAM_SIZE = 76,
    CT_COMMON_PARAM_SIZE = 77,
    CT_PLATFORM_PARAM_SIZE = 78,
    CT_SET_NV_PARAM = 79,
    CT_GET_MEMORY = 96,
    CT_SET_SERIAL_NUMBER = 118,
    CT_RESET_SERIAL_NUMBER = 119,
    CT_PANIC_ON_TAKE_A_BREAK = 126,
};

// CT statuses the wrappers compare with.
enum : uint32_t {
    CT_FAIL_ALREADY_PAUSED = 172,
    CT_PAUSE_SUCCESS = 173,
    CT_RELEASE_NOT_PAUSED = 174,
    CT_RELEASE_SUCCESS = 175,
    CT_GET_MEMORY_DONE = 214,
    CT_GENERIC_ERROR = 226,
};

enum : FSA_STATUS {
    FSA_STS_GENERAL_FAILURE = 6,
    FSA_STS_NV_PARAM_FAILED = 161,
};

// An NVRAM boot-parameter slot: the parameter's number (0xFF: empty) and
// its value.
#pragma pack(push, 1)
struct NvParam {
    uint8_t index;
    uint8_t pad[3];
    uint32_t value;
};
#pragma pack(pop)
static_assert(sizeof(NvParam) == 8, "NVRAM slot is 8 bytes");
enum : uint8_t { NV_PARAM_EMPTY = 0xFF };
enum : unsigned { CT_PARAM_NAME_SIZE = 60 };

// For a change: marks the context's container list stale, so the next
// lookup re-reads the adapter, and counts the change, so that a walk under
// way notices it; a remote open invalidates the remote cache too, and a
// server's cache callback is told (fsa/container/ctr_ops_entry.cpp).
void CT_InvalidateCache(FSAAPI_CONTEXT* context);
// For a read's own refresh (it wants the configuration fresh, nothing
// changed): the same, except that nothing counts it as a change.
void CT_RefreshCacheForRead(FSAAPI_CONTEXT* context);

// 56 GET: word 0 id, word 1 *value; reply word 1 stored back. The sender's
// result.
FSA_NODISCARD FSA_STATUS CT_Get(FSAAPI_CONTEXT* context, uint32_t id, uint32_t* value);
// 64 GET_SCSI_METHOD: reply word 0 (open keeps it in the context).
uint32_t CT_GetScsiMethod(FSAAPI_CONTEXT* context);
// 65 PAUSE_IO (a, b, c): 173, else throws 115.
FSA_NODISCARD FSA_STATUS CT_PauseIo(FSAAPI_CONTEXT* context, uint32_t a, uint32_t b, uint32_t c);
// 66 RELEASE_IO: 174 (nothing more) or 175 (the container cache is
// invalidated), else throws 116.
FSA_NODISCARD FSA_STATUS CT_ReleaseIo(FSAAPI_CONTEXT* context);
// 74 GET_NV_PARAM: word 0 the slot; 8-byte reply; returns reply word 0.
FSA_NODISCARD uint32_t CT_GetNvParam(FSAAPI_CONTEXT* context, uint32_t index, NvParam* param);
// 75 GET_PARAM: word 0 id, word 1 *value (stored back); 60-byte name
// reply; returns reply word 0.
FSA_NODISCARD uint32_t CT_GetParam(FSAAPI_CONTEXT* context, uint32_t id, uint32_t* value, char* name);
// 76, 77, 78: the number of NVRAM slots, common and platform parameters.
uint32_t CT_NvParamSize(FSAAPI_CONTEXT* context);
uint32_t CT_CommonParamSize(FSAAPI_CONTEXT* context);
uint32_t CT_PlatformParamSize(FSAAPI_CONTEXT* context);
// 79 SET_NV_PARAM: word 0 the slot; 8-byte payload; CT_PARAMETERS_OK, else
// throws 161.
FSA_NODISCARD FSA_STATUS CT_SetNvParam(FSAAPI_CONTEXT* context, uint32_t index, const NvParam* param);
// 96 GET_MEMORY: word 0 address; length bytes of reply. 1 on
// CT_GET_MEMORY_DONE, else 6.
FSA_NODISCARD FSA_STATUS CT_GetMemory(FSAAPI_CONTEXT* context, uint32_t address, uint32_t length, void* buffer);
// 118 SET_SERIAL_NUMBER and 119 RESET_SERIAL_NUMBER (word 0 226): the
// sender's result; the CT status is not looked at.
FSA_NODISCARD FSA_STATUS CT_SetSerialNumber(FSAAPI_CONTEXT* context, SerialNumberT* serial);
FSA_NODISCARD FSA_STATUS CT_ResetSerialNumber(FSAAPI_CONTEXT* context, SerialNumberT* serial);
// 126 PANIC_ON_TAKE_A_BREAK: word 0 1 when on, else 0. Returns the sender's
// result (transport failures returned, not thrown).
FSA_NODISCARD FSA_STATUS CT_SetPanicOnTakeABreak(FSAAPI_CONTEXT* context, int on);
// The take-a-break request (FIB 124): 1, or the transport's thrown status.
FSA_NODISCARD FSA_STATUS CT_DoBreak(FSAAPI_CONTEXT* context);

#endif
