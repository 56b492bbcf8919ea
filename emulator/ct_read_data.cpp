// CT 90 READ_DATA: blocks of a slice, as many as the caller can take (one
// at least, at most 64 KB). The emulator keeps no data: it answers zeros,
// except that block 0 of a slice starts with a label naming the slice, and
// counts the reads per drive, so a test sees which drive a host program
// read (the blink worker's reads).
#include "device_requests.h"

#include "adapter_model.h"
#include "config.h"
#include "container_model.h"
#include "ct_containers.h"
#include "ct_dispatch.h"
#include "disk_model.h"

#include <algorithm>
#include <cstring>

namespace vyxemu {

namespace {
constexpr std::uint32_t kBlockSize = 512, kMostBytes = 65536;
constexpr std::uint32_t kReadDone = 208, kReadFailed = 209;
}  // namespace

void CtReadData(const CtRequest& r, CtReply& reply) {
    const std::uint32_t asked = std::min(std::max(r.destLength, kBlockSize), kMostBytes);
    reply.payload.assign((asked + kBlockSize - 1) / kBlockSize * kBlockSize, 0);
    reply.continued = true;
    // The slices are the adapter's answering disks, whichever containers it
    // may use.
    const ContainerModel& model = KeptContainerModel(r);
    if (r.word0 >= model.Slices().size()) {
        reply.status = kReadFailed;
        return;
    }
    const std::uint32_t drive = model.Slices()[r.word0].driveHandle;
    const DiskConfig* d = FindDevice(r.adapter.Config(), drive);
    if (d == nullptr || d->model.failing || static_cast<std::uint64_t>(r.word1) * kBlockSize >= d->size) {
        reply.status = kReadFailed;
        return;
    }
    ++r.adapter.DriveReads()[drive];
    reply.status = kReadDone;
    if (r.word1 == 0) {
        std::memcpy(reply.payload.data(), kSliceLabel, sizeof kSliceLabel);
        for (int i = 0; i < 4; ++i) {
            reply.payload[kSliceLabelSlice + i] = static_cast<std::uint8_t>(r.word0 >> (8 * i));
            reply.payload[kSliceLabelDrive + i] = static_cast<std::uint8_t>(drive >> (8 * i));
        }
    }
}

}  // namespace vyxemu
