// A caller of the library that sees only its exported headers (all of them,
// listed by the build): whatever they name, they define.
#include "exported_headers.inc"

// Sends a block through the raw call and catches a transport failure, which
// that call throws, by its exported type: the caught status, else what the
// call returned.
FSA_STATUS ExportedCallerRawSend(void* handle, _FIB* fib) {
    try {
        return FsaSendReceiveFib(handle, fib);
    } catch (const FSA_THROWN_STATUS& thrown) {
        return thrown.status;
    }
}
