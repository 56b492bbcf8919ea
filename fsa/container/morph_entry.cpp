// Reconfiguring an existing container into another type, or onto further
// devices, as an adapter task.
#include <vector>

#include "fsa/container/create_records.h"
#include "fsa/container/ctr_info.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa_container.h"

namespace {
// A chunk size given for a type that has no chunks.
const FSA_STATUS kStsChunkNotAllowed = 577;
}  // namespace

FSA_STATUS FsaMorphContainer(void* handle, const tag_FSA_CONTAINER* container, FSA_CONTAINER_TYPE type,
                             unsigned count, const FSA_STORAGE_DEVICE* devices, unsigned chunk,
                             unsigned long long size, int flag) {
    if (chunk != 0 && (type == FSA_CT_VOLUME || type == FSA_CT_MIRROR)) return kStsChunkNotAllowed;
    return FsaGuardedCall(handle, FsaAccessSet::Change, [&](FSAAPI_CONTEXT* ctx) -> FSA_STATUS {
        if (ctx->connectionType == FSA_CONNECTION_REMOTE)
            return NetworkMorphContainer(ctx, container, type, count, devices, chunk, size, flag);
        if (container == nullptr || (count > 0 && devices == nullptr)) return FSA_STS_NULL_ARGUMENT;
        if (uint32_t partner = CTR_GET_RELEVANT_HANDLE(ctx, container)) {
            // The partner names the drives in its own bus numbering.
            std::vector<FSA_STORAGE_DEVICE> mapped(devices, devices + count);
            for (FSA_STORAGE_DEVICE& d : mapped) {
                FSA_STORAGE_DEVICE out = d;
                FSA_STATUS st = FsaMapToPartnersPerspective(handle, &d, &out);
                if (st != FSA_STS_SUCCESS) return st;
                d = out;
            }
            return FsaMorphContainer(FsaHandlePointer(partner), container, type, count, mapped.data(), chunk, size,
                                     flag);
        }
        CT_MorphContainer(ctx, container, type, count, devices, chunk, size, flag);
        return FSA_STS_SUCCESS;
    });
}
