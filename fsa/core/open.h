// Internal pieces of opening and closing an adapter.
#ifndef FSA_CORE_OPEN_H
#define FSA_CORE_OPEN_H

#include <cstdint>
#include <cwchar>

#include "fsa_open.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// Maxima the open passes to the name parser (buffer capacities in wide
// units, terminator included).
enum : unsigned { FSA_OPEN_ADAPTER_MAX = 132, FSA_OPEN_HOST_MAX = 259, FSA_OPEN_DOMAIN_MAX = 51 };
enum : unsigned { FSA_NAME_PARSE_LIMIT = 829 };
enum : uint32_t { FSA_MIN_CONTAINER_SIZE = 0xA00000, FSA_PARTITION_LIMIT = 30 };

// Opens the special file, takes the adapter's lock for a read-write open and
// reads the adapter's information: 1; 0 when the special file cannot be
// opened (the open reports 3). Throws 91, 473, 134, 484 or 479. A failure
// leaves nothing behind.
FSA_NODISCARD int faos_OpenChannelToAdapter(FSAAPI_CONTEXT* context, const wchar_t* adapter);
// Releases the adapter's lock of this open and closes the special file.
void faos_CloseChannelToAdapter(FSAAPI_CONTEXT* context);
// The API mutex of an adapter: "OzmWrapperMutex" and the adapter's name.
void* CreateWrapperMutex(const wchar_t* adapter);
// 1 when the adapter answers that it is paused (FIB 704); throws a failed
// transport.
FSA_NODISCARD int FsaIsAdapterPaused(FSAAPI_CONTEXT* context);
// Deletes the blink manager and closes the channel.
void FsaCloseLocalAdapter(FSAAPI_CONTEXT* context);
// 1 when the adapter is a member of a cluster (cluster mode 1, or mode 2
// with the cluster flag set).
int IsAdapterClustering(FSAAPI_CONTEXT* context);

// The process-wide switches.
extern int g_bClusterForAll;
extern int g_bRunningAsService;
extern int g_bFsaNotThreadOwner;

enum : FSA_STATUS { FSA_STS_OPEN_LOCALLY = 368 };

// A remote open: a remote context and its handle are made, the network
// service is asked to open the adapter on the host, and on any answer but 1
// both are removed again. This platform has no such service: the answer is
// 514. A result of 368 asks the caller to open the adapter locally.
FSA_NODISCARD FSA_STATUS FsaOpenAndSetRemoteAdapter(const wchar_t* adapter, const wchar_t* host, const wchar_t* domain,
                                      unsigned apiRevision, FSA_ACCESS access, FSA_PASSWORD_CALLBACK_W passwordCallback,
                                      void* callbackData, void** handle);
// Replaces the network open for tests (null: the platform's own again).
void FsaSetRemoteOpenForTest(FSA_STATUS (*open)(FSAAPI_CONTEXT* context));

#endif
