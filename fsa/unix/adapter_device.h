// Adapter device files: names and paths, the driver requests made without
// an open context (adapter information, driver revision), the send of one
// block through the driver, and the small operating-system services.
#ifndef FSA_UNIX_ADAPTER_DEVICE_H
#define FSA_UNIX_ADAPTER_DEVICE_H

#include <cstdint>
#include <cwchar>

#include "vyx_wire.h"
#include "fsa_adapter.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

enum : FSA_STATUS {
    FSA_STS_MINIPORT_DRV_TOO_OLD = 84,
    FSA_STS_MINIPORT_DRV_TOO_NEW = 87,
    FSA_STS_NO_MEMORY = 91,
    FSA_STS_UX_INVALID_ADAPTER_TYPE = 473,
    FSA_STS_UX_LOCK_OPEN_FAILED = 475,
    FSA_STS_UX_LOCK_CLOSE_FAILED = 476,
    FSA_STS_UX_LOCK_CREATE_FAILED = 477,
    FSA_STS_UX_LOCK_FCNTL_FAILED = 478,
    FSA_STS_UX_IOCTL_FAILED = 479,
    // The connection to the driver broke off at an earlier request (no
    // answer in time, the driver gone): nothing passes until the adapter is
    // opened again.
    FSA_STS_UX_CONNECTION_LOST = 630,
    FSA_STS_UX_AUTH_REQUIRED = 484,
};

// Highest adapter index of a flavour; names run prefix0 .. prefix15.
enum { FAUX_MAX_ADAPTER_INDEX = 15, FAUX_ADAPTER_NAME_MAX = 16 };

// The library's OEM flavour, fixed at build time (1, generic: "vyx").
extern const uint32_t faux_oemtype;
uint32_t faos_GetOEMWithNoContext();
// Device-name prefix of an OEM flavour ("" for an unknown one).
const char* faux_OemPrefix(uint32_t oem);
char* FsaUxGetDeviceNamePrefix(char* out);

// Adapter names are the flavour's prefix and a decimal 0 to 15 without
// leading zeros, compared in lower case; nothing else is a name, so no name
// can lead outside the device directory. Returns the index, or -1.
int faux_AdapterIndexFromName(const char* name);
// 1 when the name is a valid adapter name of this flavour, else 0.
int faux_IsAdapterNameValid(const char* name);
// Special-file path of a valid name: the device directory, "/" and the name
// in lower case. An invalid name, size below 23 or a path that does not fit
// gives the empty string.
void faux_mbFullAdapterName(const char* name, char* out, int size);
// Narrows a wide name (at most size-1 characters) and lower-cases it; size
// below 17 gives the empty string.
void faux_mbAdapterNameFromWide(const wchar_t* name, char* out, int size);
// End offset of the first match of an extended regular expression, 0 when
// it does not compile or does not match.
int faux_MatchString(const char* pattern, const char* text);

// Fills the detail text of a failed driver request (request name, errno and
// its text, shown by the text of status 479) and throws 479.
[[noreturn]] void faux_ThrowIoctlFailed(const char* request, int err);

// Sends one block through the context's special file: 1, or 479.
FSA_NODISCARD FSA_STATUS faos_SendReceiveFIB(FSAAPI_CONTEXT* context, _FIB* fib);

// Fills info from the adapter-information request on an open descriptor and
// the lock files; throws 479 when the request fails. Returns 1.
FSA_NODISCARD int faux_FillAdapterInfoStruct(int fd, const char* name, _tagFSA_ADAPTER_ENUM_INFO* info);
// The adapter at exactly index: 1 with info filled, 0 when it does not
// answer (info cleared); throws 479 when its information request fails.
FSA_NODISCARD int faux_GetAdapterInfoAt(unsigned index, _tagFSA_ADAPTER_ENUM_INFO* info);
// First adapter at index start or above: its index with info filled, or -1.
FSA_NODISCARD int faos_GetAdapterInfo(unsigned start, _tagFSA_ADAPTER_ENUM_INFO* info);

// Driver revision check on an open descriptor: 1, 84, 87 or 91 (driver's
// revision in *driver on 1); throws 479.
FSA_NODISCARD FSA_STATUS faux_CheckDriverRevision(int fd, FsaRevision* driver);
// The same on a context's channel; on 1 the driver's revision is kept in the
// context.
FSA_NODISCARD FSA_STATUS faos_CheckDriverCompatibility(FSAAPI_CONTEXT* context);

// Operating-system services.
struct FAOS_TIME_INFO {
    uint16_t year;
    uint16_t month;        // 1 to 12
    uint16_t dayOfWeek;    // 0 to 6
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(FAOS_TIME_INFO) == 16, "eight 16-bit fields");

int faos_GetLastError();
void faos_GetTime(int utc, FAOS_TIME_INFO* out);
// Host name widened into out, cut to fit *length units including the
// terminator; *length is raised to the name's length when that is longer.
FSA_NODISCARD int faos_GetHostName(wchar_t* out, unsigned* length);
int faos_GetOSType();
int faos_IsThereOCE(FSAAPI_CONTEXT* context);
// PCI bus and slot of the adapter: both -1 when the adapter has a host
// driver (this platform does not report them); left alone otherwise.
void faos_GetPCIBusAndSlotInfo(FSAAPI_CONTEXT* context, short* bus, short* slot);
FSA_NODISCARD int faos_CheckAdapterAccess(FSAAPI_CONTEXT* context, FSA_ACCESS access);
FSA_NODISCARD int faos_GetPartnerAdapterInfo(int index, _tagFSA_ADAPTER_ENUM_INFO* info);
FSA_NODISCARD int faos_OpenClusterPartnerAdapter(FSAAPI_CONTEXT* context);
FSA_NODISCARD int faos_GrantThreadOwnership(int owner);

#endif
