// The file-system query of a container: routed to the cluster partner that
// owns the container, else answered by the host side (which this platform
// lacks) or, for a remote open, by the network stub.
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa_file_system.h"

FSA_STATUS FsaGetFileSystemData(void* handle, const tag_FSA_CONTAINER* container,
                                FSA_FILE_SYSTEM_PARAMETERS* parameters, FSA_FILE_SYSTEM_INFO* info) {
    return FsaGuardedCall(handle, FsaAccessSet::Read, [&](FSAAPI_CONTEXT* ctx) {
        if (container != nullptr)
            if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container))
                return FsaGetFileSystemData(FsaHandlePointer(partner), container, parameters, info);
        if (ctx->connectionType == FSA_CONNECTION_REMOTE) return FSA_STATUS{FSA_STS_NOT_AVAILABLE_ON_OS};
        return faos_OZMGetFileSystemData(ctx, container, parameters, info);
    });
}
