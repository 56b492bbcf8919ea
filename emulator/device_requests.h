// The SCSI requests about the devices on the buses (rows of the table in
// scsi_dispatch.cpp), answered from the disk model (disk_model.h), and the
// container commands that write a disk's master block and clear a
// partition-table entry (rows of the CT table in ct_dispatch.cpp).
#ifndef VYXEMU_DEVICE_REQUESTS_H
#define VYXEMU_DEVICE_REQUESTS_H

#include <cstdint>
#include <cstddef>

namespace vyxemu {

struct ScsiRequest;
struct CtRequest;
struct CtReply;
struct JobConfig;
class AdapterModel;

// Operation codes of the device requests.
enum : std::uint32_t {
    kScsiOpWalk = 1,          // {id, id, mode 1 first / 2 next}: word 0 the device found
    kScsiOpInquiry = 5,       // 108-byte device information
    kScsiOpCapacity = 6,      // {blocks, block size}
    kScsiOpModeSense = 17,    // page 0x1C (0x5C: its changeable mask) from byte 9
    kScsiOpModeSelect = 18,   // page 0x1C from byte 10
    kScsiOpStartJob = 48,     // {4 verify / 6 zero, -, fix, device id, ...}
    kScsiOpDefectCounts = 65, // {primary, grown, 0}
    kScsiOpDefects = 66,      // list letter, first index at 12, count at 16, entries from 20
    kScsiOpSmartErrors = 67,  // {error count, 0}
    kScsiOpSmartClear = 68,   // {1}
    kScsiOpSmartUpdate = 70,  // {7, 0}
};

// Device status of a request the device cannot answer (absent device,
// refused page, failing disk).
constexpr std::uint32_t kScsiDeviceError = 2;

std::uint32_t ScsiWalk(ScsiRequest& request);
std::uint32_t ScsiInquiry(ScsiRequest& request);
std::uint32_t ScsiCapacity(ScsiRequest& request);
std::uint32_t ScsiModeSense(ScsiRequest& request);
std::uint32_t ScsiModeSelect(ScsiRequest& request);
std::uint32_t ScsiStartJob(ScsiRequest& request);
std::uint32_t ScsiDefectCounts(ScsiRequest& request);
std::uint32_t ScsiDefects(ScsiRequest& request);
std::uint32_t ScsiSmartErrors(ScsiRequest& request);
std::uint32_t ScsiSmartClear(ScsiRequest& request);
std::uint32_t ScsiSmartUpdate(ScsiRequest& request);

// CT 6 WRITE_MBR (word 0 the slice): the disk carries the master block and
// an empty partition table; answers 218.
void CtWriteMbr(const CtRequest& request, CtReply& reply);
// CT 14 ZERO_PAR_ENTRY (word 0 an in-memory partition index): the partition
// leaves its container (a dead partition removed); answers 218.
void CtZeroPartitionEntry(const CtRequest& request, CtReply& reply);
// CT 90 READ_DATA (word 0 the slice, word 1 the block): the caller's length
// (512 bytes to 64 KB) of zeros and status 208, counted per drive; block 0
// starts with the label kSliceLabel, the slice number at kSliceLabelSlice
// and the drive handle at kSliceLabelDrive. A failing disk answers 209.
constexpr char kSliceLabel[8] = {'V', 'Y', 'X', 'S', 'L', 'I', 'C', 'E'};
constexpr std::size_t kSliceLabelSlice = 8, kSliceLabelDrive = 12;
void CtReadData(const CtRequest& request, CtReply& reply);  // ct_read_data.cpp

// The end of a zero job (kind 2): the disk no longer carries the master
// block or a DOS partition (a row of the end effects in jobs.cpp).
void DiskZeroed(AdapterModel& adapter, const JobConfig& job, bool succeeded);

}  // namespace vyxemu

#endif
