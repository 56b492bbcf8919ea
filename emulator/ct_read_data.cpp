// CT 90 READ_DATA: one 512-byte block of a slice. The emulator keeps no
// data; it answers zeros and counts the reads per drive, so a test sees
// which drive a host program read (the blink worker's reads).
#include "device_requests.h"

#include "adapter_model.h"
#include "config.h"
#include "container_model.h"
#include "ct_dispatch.h"
#include "disk_model.h"

namespace vyxemu {

namespace {
constexpr std::uint32_t kBlockSize = 512;
constexpr std::uint32_t kReadDone = 208, kReadFailed = 209;
}  // namespace

void CtReadData(const CtRequest& r, CtReply& reply) {
    reply.payload.assign(kBlockSize, 0);
    reply.continued = true;
    ContainerModel model(r.adapter.Config());
    if (r.word0 >= model.Slices().size()) {
        reply.status = kReadFailed;
        return;
    }
    const std::uint32_t drive = model.Slices()[r.word0].driveHandle;
    const DiskConfig* d = FindDevice(r.adapter.MutableConfig(), drive);
    if (d == nullptr || d->model.failing || static_cast<std::uint64_t>(r.word1) * kBlockSize >= d->size) {
        reply.status = kReadFailed;
        return;
    }
    ++r.adapter.DriveReads()[drive];
    reply.status = kReadDone;
}

}  // namespace vyxemu
