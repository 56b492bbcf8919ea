// The benchmark performance option: the adapters of this platform have none.
#include "fsa_enclosure.h"

#include "fsa/core/fib.h"
#include "fsa/core/guard.h"

namespace {
// The answer for a context reached over the network.
constexpr FSA_STATUS kRemoteContext = 92;

// Nothing is sent to the adapter: a remote context gets 92, and every other connection type gets
// 514.
FSA_STATUS Answer(const FSAAPI_CONTEXT* context) {
    return context->connectionType == FSA_CONNECTION_REMOTE ? kRemoteContext : FSA_STS_NOT_AVAILABLE_ON_OS;
}
}  // namespace

// The guard's handle, access, pause and partner refusals come first; only past them does Answer
// decide.
FSA_STATUS FsaSetBenchmarkState(void* handle, int) {
    return FsaGuardedCall(handle, FsaAccessSet::Change, [](FSAAPI_CONTEXT* context) { return Answer(context); });
}

FSA_STATUS FsaGetBenchmarkState(void* handle, int*) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [](FSAAPI_CONTEXT* context) { return Answer(context); });
}
