// The library's one failure path: a status thrown by value inside the
// library and caught at the exported entry point.
#ifndef FSA_CORE_STATUS_H
#define FSA_CORE_STATUS_H

#include "fsa_types.h"

#include <type_traits>

// FSA_THROWN_STATUS is exported (fsa_types.h): the raw block call lets it
// reach callers.
static_assert(sizeof(FSA_THROWN_STATUS) == 4, "thrown status is a 4-byte object");

// A record or argument the caller must give is a null pointer.
constexpr FSA_STATUS FSA_STS_NULL_ARGUMENT = 7;

[[noreturn]] inline void FsaThrowStatus(FSA_STATUS status) { throw FSA_THROWN_STATUS{status}; }

// With mode 0 throws status; with any other mode returns it.
FSA_NODISCARD inline FSA_STATUS FSA_THROW(FSA_THROW_MODE mode, FSA_STATUS status) {
    if (mode == 0) FsaThrowStatus(status);
    return status;
}

// Runs body (returning FSA_STATUS or void) and turns a thrown status into the
// result. For exported entry points that take no adapter handle.
template <class Body>
FSA_NODISCARD FSA_STATUS FsaCatchStatus(Body&& body) {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return FSA_STS_SUCCESS;
        } else {
            return body();
        }
    } catch (const FSA_THROWN_STATUS& thrown) {
        return thrown.status;
    }
}

#endif
