// Boot parameters kept in the adapter's NVRAM, and the internal pause and
// resume.
#ifndef FSA_CORE_ADAPTER_PARAMS_H
#define FSA_CORE_ADAPTER_PARAMS_H

#include <cstdint>

#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// Boot-parameter names are compared over at most this many characters.
enum : unsigned { FSA_BOOT_PARAM_NAME_MAX = 120 };
enum : uint32_t { FSA_PLATFORM_PARAM_BIT = 0x80 };
enum : unsigned { FSA_PAUSE_MAX_SECONDS = 150 };

// Pause (seconds 1 to 150) or resume (0) one adapter.
FSA_NODISCARD FSA_STATUS internalPauseResumeIo(void* handle, unsigned seconds, int flag);

// 1 with the parameter's current value and number, 0 when no common or
// platform parameter has that name.
FSA_NODISCARD int FsaGetNormalBootParam(FSAAPI_CONTEXT* context, const char* name, unsigned* value, unsigned* number);
// 1; 312 for an unknown name; 313 when no NVRAM slot is free.
FSA_NODISCARD FSA_STATUS FsaSetNvParam(FSAAPI_CONTEXT* context, const char* name, unsigned value);
// 1 with the value (the NVRAM slot's when one holds the parameter); 312 and
// 0 for an unknown name.
FSA_NODISCARD FSA_STATUS FsaGetNvParam(FSAAPI_CONTEXT* context, const char* name, unsigned* value);
FSA_NODISCARD FSA_STATUS FsaClearAllBootParams(FSAAPI_CONTEXT* context);

// True when the context's host OS type is 10.
bool IsTopMostOsW2K(FSAAPI_CONTEXT* context);

#endif
