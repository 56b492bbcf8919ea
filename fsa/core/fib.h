// Building interface blocks and handing them to the transport. A builder
// returns a filled block; sending it is a separate call.
#ifndef FSA_CORE_FIB_H
#define FSA_CORE_FIB_H

#include <cstddef>
#include <cstdint>

#include "vyx_wire.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// The FIB commands the library sends (the wire header's numbers).
enum : uint16_t {
    FIB_CMD_START_PROFILE = FIB_StartProfile,
    FIB_CMD_TERM_PROFILE = FIB_TermProfile,
    FIB_CMD_TAKE_A_BREAK = FIB_TakeABreakPt,
    FIB_CMD_SET_INTERRUPT_TIMER = FIB_SetInterruptDefTimer,
    FIB_CMD_SET_INTERRUPT_COUNT = FIB_SetInterruptDefCount,
    FIB_CMD_GET_INTERRUPT_STATUS = FIB_GetInterruptDefStatus,
    FIB_CMD_FILE_SYSTEM = FIB_NuFileSystem,
    FIB_CMD_CONTAINER = FIB_ContainerCommand,
    FIB_CMD_CLUSTER = FIB_ClusterCommand,
    FIB_CMD_AIF_REQUEST = FIB_AifRequest,
    FIB_CMD_CHECK_REVISION = FIB_CheckRevision,
    FIB_CMD_REQUEST_ADAPTER_INFO = FIB_RequestAdapterInfo,
    FIB_CMD_IS_ADAPTER_PAUSED = FIB_IsAdapterPaused,
};

enum : FSA_STATUS {
    FSA_STS_BAD_CONNECTION_TYPE = 60,
    FSA_STS_NOT_IMPLEMENTED = 66,
    FSA_STS_NOT_AVAILABLE_ON_OS = 514,
};

// A zeroed block with transfer state 0x21, the command, structure type 1,
// the data size and, when given, dataLength bytes copied to the data area.
// dataLength above 480 is a programming error and throws 110.
_FIB FsaBuildFib(uint16_t command, uint16_t size, const void* data = nullptr, size_t dataLength = 0);

// Builders of the adapter-wide requests.
_FIB FsaBuildIsPausedFib();                       // 704, size 4
_FIB FsaBuildCheckRevisionFib();                  // 701, size 12: 4, library revision
_FIB FsaBuildAdapterInfoFib();                    // 703, size 4, data word 0 = 0
_FIB FsaBuildDirectAdapterInfoFib();              // 703 as enumeration sends it itself

// Dispatch by the context's connection type: local -> the driver, remote ->
// 514, other -> 60. With throwOnFailure set a failure is thrown.
FSA_NODISCARD FSA_STATUS FsaInternalSendReceiveFib(FSAAPI_CONTEXT* context, _FIB* fib, int throwOnFailure);

// How a sender fetches the rest of an answer the adapter continues in
// packets; the senders differ in these settings only.
struct FsaContinuedAnswer {
    // The transport's throw flag for the piece and stop packets: set, a
    // failed send is thrown; clear, it ends the fetch as its result.
    int sendThrows;
    // What a packet whose FIB status is not 0 gives (it may throw instead);
    // FSA_STS_SUCCESS lets the reply through.
    FSA_STATUS (*refused)(uint32_t fibStatus);
    // What a reply that does not echo its command gives.
    FSA_STATUS wrongReply;
    // The sender's debug print.
    void (*debugPrint)(const char* format, ...);
};
// The block holds a first reply that announced a continued answer (its
// word 1 the total length, its cookie): every piece is fetched into
// destination, then the exchange is stopped. Success leaves the stop's
// reply in the block; any other result ends the exchange with nothing more
// sent. An answer announced longer than destLength (any answer, with no
// destination) is no answer to the request: 38, and no piece is fetched.
FSA_NODISCARD FSA_STATUS FsaFetchContinuedAnswer(FSAAPI_CONTEXT* context, _FIB* fib, uint8_t* destination,
                                                 uint32_t destLength, const FsaContinuedAnswer& how);

// The synchronous form: every call ends in a thrown status on this platform
// (66 for a local adapter).
void FsaInternalSendReceiveSynchFib(FSAAPI_CONTEXT* context, _FIB* fib);
FSA_NODISCARD FSA_STATUS FsaInternalDeviceDriverCall(FSAAPI_CONTEXT* context, unsigned code, void* in, unsigned inLength, void* out,
                                       unsigned outLength, unsigned* returned);

#endif
