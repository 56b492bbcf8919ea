// Adapter types and the enumeration of the local adapters.
#ifndef FSA_CORE_ADAPTER_ENUM_H
#define FSA_CORE_ADAPTER_ENUM_H

#include <cstdint>
#include <cwchar>

#include "fsa_adapter.h"

// Adapter type from the platform number and the adapter's OEM value.
FSA_ADAPTER_TYPE TranslatePLATtoAT(uint32_t platform, uint32_t adapterOem);
// Display text of an adapter type, at most 17 characters and a terminator.
void TranslateAdapterTypeToText(FSA_ADAPTER_TYPE type, wchar_t* out);

// Calls back per adapter found at 0 to 15, then with code 4; 1 when an
// adapter was reported, else 3.
FSA_NODISCARD FSA_STATUS LocalEnumAdapters(int localOnly, void* data, FSA_ENUM_ADAPTERS_CALLBACK callback);

#endif
