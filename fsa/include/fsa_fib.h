// Raw interface-block and driver calls for engineering use.
#ifndef FSA_FIB_H
#define FSA_FIB_H

#include "fsa_types.h"
#include "vyx_wire.h"

// Sends a caller-built block to the adapter and leaves the reply in it.
// Opens 1, 2, 3, 6, 8 and 9 only (else 124). A transport failure is thrown
// to the caller as FSA_THROWN_STATUS, not returned.
FSA_NODISCARD FSA_STATUS FsaSendReceiveFib(void* handle, _FIB* fib);

// Driver call by code; not available on this platform (514).
FSA_NODISCARD FSA_STATUS FsaDeviceDriverCall(void* handle, unsigned code, void* in, unsigned inLength, void* out, unsigned outLength,
                               unsigned* returned);

// Waits for the next adapter-initiated block of an open adapter: 1 with
// *got = 1 when one arrived; 194 with *got = 0 when none came (the event
// thread stops); 9 for an unknown handle. No guard: a server thread calls it.
FSA_NODISCARD FSA_STATUS FsaSrvWaitAndGetAsyncFib(void* handle, _FIB* fib, int* got);

// The adapter's SCSI method word; 0 for an unknown handle.
unsigned FsaGetScsiMethod(void* handle);

// Host and adapter names of an open adapter.
struct FSA_NODE_INFO {
    wchar_t HostName[259];
    wchar_t AdapterName[16];
};
// Fills record with the open's host and adapter names (both empty for an
// unknown handle) and returns the address of the adapter name, or of the
// record itself for an unknown handle; a null record is left alone.
void* FsaGetNodeInfo(void* handle, FSA_NODE_INFO* record);

#endif
