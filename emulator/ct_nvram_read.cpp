// CT 95 GET_NVRAM: the adapter's 64 KiB NVRAM image as the configuration
// dump reads it. This adapter keeps no NVRAM log, so the image reads as
// zeros.
#include "ct_dispatch.h"

namespace vyxemu {

void CtGetNvram(const CtRequest&, CtReply& reply) {
    constexpr std::uint32_t kNvramBytes = 65536;
    constexpr std::uint32_t kGetNvramOk = 213;
    reply.status = kGetNvramOk;
    reply.payload.assign(kNvramBytes, 0);
    reply.continued = true;
}

}  // namespace vyxemu
