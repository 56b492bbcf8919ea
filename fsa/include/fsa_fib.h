// Raw interface-block and driver calls for engineering use.
#ifndef FSA_FIB_H
#define FSA_FIB_H

#include "fsa_types.h"
#include "vyx_wire.h"

// Sends a caller-built block to the adapter and leaves the reply in it.
// Opens 1, 2, 3, 6, 8 and 9 only (else 124). A transport failure is thrown
// to the caller as FSA_THROWN_STATUS, not returned.
FSA_STATUS FsaSendReceiveFib(void* handle, _FIB* fib);

// Driver call by code; not available on this platform (514).
FSA_STATUS FsaDeviceDriverCall(void* handle, unsigned code, void* in, unsigned inLength, void* out, unsigned outLength,
                               unsigned* returned);

#endif
