// Finding the adapters of this host and describing them.
#ifndef FSA_ADAPTER_H
#define FSA_ADAPTER_H

#include <cstddef>
#include <cstdint>
#include <cwchar>

#include "fsa_types.h"

static_assert(sizeof(wchar_t) == 4, "wide characters are 32-bit units");

// Revision of a component: external revision, then build number.
struct FsaRevision {
    uint32_t external;
    uint32_t buildNumber;
};
static_assert(sizeof(FsaRevision) == 8, "revision is two words");

// OEM flavours and their device-name prefixes ("vyx", "ozm", "qrn").
enum : uint32_t {
    FSA_OEM_GENERIC = 1,
    FSA_OEM_UNKNOWN = 2,
    FSA_OEM_TOLVAR = 3,
    FSA_OEM_QUENMARK = 4,
};

typedef uint32_t FSA_ADAPTER_TYPE;
enum : FSA_ADAPTER_TYPE {
    FSA_AT_NO_INFO = 0,
    FSA_AT_SW_SIMULATOR = 1,
    FSA_AT_HARDWARE = 2,
};

// Availability of an adapter for a read-write open.
typedef uint32_t FSA_ADAPTER_AVAIL_TYPE;
enum : FSA_ADAPTER_AVAIL_TYPE {
    FSA_AVL_UNKNOWN = 1,
    FSA_AVL_READ_ONLY = 2,   // another process holds it read-write
    FSA_AVL_READ_WRITE = 3,  // free, or held by this process
};

// What enumeration reports of one adapter.
struct _tagFSA_ADAPTER_ENUM_INFO {
    wchar_t reserved[52];
    wchar_t hostName[52];
    wchar_t adapterName[17];
    wchar_t adapterTypeText[18];
    FSA_ADAPTER_TYPE adapterType;
    uint32_t lockState;          // FSA_ADAPTER_AVAIL_TYPE
    uint32_t clustered;          // 1 when the adapter belongs to a cluster
    uint32_t infoWords[2];       // adapter-information reply words 17 and 18
    uint32_t reserved2[14];
};
static_assert(sizeof(_tagFSA_ADAPTER_ENUM_INFO) == 632, "enumeration record is 632 bytes");
static_assert(offsetof(_tagFSA_ADAPTER_ENUM_INFO, hostName) == 208, "host name at 208");
static_assert(offsetof(_tagFSA_ADAPTER_ENUM_INFO, adapterName) == 416, "adapter name at 416");
static_assert(offsetof(_tagFSA_ADAPTER_ENUM_INFO, adapterType) == 556, "adapter type at 556");

// Enumeration status codes given to the callback.
enum : FSA_STATUS {
    FSA_ENUM_ADAPTER = 1,     // a filled record follows
    FSA_ENUM_END = 4,         // after the last adapter, with a null record
    FSA_STS_NO_ADAPTER = 3,
};

// Called with FSA_ENUM_ADAPTER and a record per adapter, then FSA_ENUM_END
// and null. A result other than 1 stops the enumeration.
typedef FSA_STATUS (*FSA_ENUM_ADAPTERS_CALLBACK)(FSA_STATUS code, _tagFSA_ADAPTER_ENUM_INFO* info, void* data);

// Enumerates the adapters of host (null, empty or beginning with "." means
// this host; another host answers 514). 1 when an adapter was reported,
// else 3.
FSA_NODISCARD FSA_STATUS FsaEnumAdaptersW(const wchar_t* host, const wchar_t* domain, void* data, FSA_ENUM_ADAPTERS_CALLBACK callback);
FSA_NODISCARD FSA_STATUS FsaEnumAdaptersA(const char* host, const char* domain, void* data, FSA_ENUM_ADAPTERS_CALLBACK callback);
FSA_NODISCARD FSA_STATUS FsaLocalEnumAdapters(void* data, FSA_ENUM_ADAPTERS_CALLBACK callback);

// Describes the adapter at exactly that index: 1, or 3 when it does not answer.
FSA_NODISCARD FSA_STATUS FsaGetLocalAdapterInfo(unsigned index, _tagFSA_ADAPTER_ENUM_INFO* info);

#endif
