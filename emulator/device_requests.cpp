/*
 * Answers the host's SCSI device requests and several container commands against the emulated
 * adapter's configuration. Each SCSI handler reads its arguments from the request payload, writes
 * its answer into the same buffer and returns 0 or an error status. Reads go through Config, and a
 * handler edits the disk through Edit only once it knows a value changes, then calls
 * NotifyChanged. The container commands rewrite a drive's partition table or drop one table entry;
 * each member they take from a configured container is marked missing, and that container raises
 * event 4. DiskZeroed ends a zero job started by ScsiStartJob, using the partitions that the start
 * recorded.
 */
#include "device_requests.h"

#include "adapter_model.h"
#include "config.h"
#include "container_model.h"
#include "ct_containers.h"
#include "ct_dispatch.h"
#include "disk_model.h"
#include "emulator.h"
#include "jobs.h"
#include "scsi_dispatch.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace vyxemu {

namespace {

constexpr std::uint32_t kBlockSize = 512;
constexpr std::size_t kInquirySize = 108;
constexpr std::size_t kPageBufferSize = 140;
// Job codes the host sends in word 0 of a start request; ScsiStartJob maps them to the adapter
// kinds below.
constexpr std::uint32_t kJobVerify = 4, kJobZero = 6;
// Adapter job kinds of device jobs.
constexpr std::uint32_t kKindZero = 2, kKindVerify = 3, kKindVerifyReplace = 5;
// The progress total given to every device job.
constexpr std::uint32_t kDeviceJobTotal = 1000;

// Reads a word in host byte order; an offset past the payload reads as 0 instead of failing, so a
// short payload sees a missing argument as zero.
std::uint32_t GetWord(const ScsiRequest& r, std::size_t offset) {
    std::uint32_t v = 0;
    if (offset + 4 <= r.payloadLength) std::memcpy(&v, r.payload + offset, 4);
    return v;
}

// A write past the payload's end is dropped, so a short buffer gets a truncated answer.
void PutWord(ScsiRequest& r, std::size_t offset, std::uint32_t v) {
    if (offset + 4 <= r.payloadLength) std::memcpy(r.payload + offset, &v, 4);
}

// Big-endian, as the mode page and defect fields use; the word helpers above keep host order.
void PutBig32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

std::uint32_t GetBig32(const std::uint8_t* p) {
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

// Requests read through this; one that changes the disk takes it through
// Edit, once it knows it will change it.
const AdapterConfig& Config(ScsiRequest& r) { return r.fib.adapter.Config(); }

// Any device, whatever its state; inquiry and mode sense use it, so they answer for a disk that is
// not ready or is failing.
const DiskConfig* Device(ScsiRequest& r) { return FindDevice(Config(r), r.deviceId); }

// Dereferences the lookup, so it is reached only after Device or WorkingDisk has found the disk.
DiskConfig& Edit(ScsiRequest& r) { return *FindDevice(r.fib.adapter.MutableConfig(), r.deviceId); }

// A disk that answers data requests: present, a disk, ready and not failing.
const DiskConfig* WorkingDisk(ScsiRequest& r) {
    const DiskConfig* d = Device(r);
    // Type 0 is the only kind that counts as a disk here.
    if (d == nullptr || d->model.type != 0 || !d->model.ready || d->model.failing) return nullptr;
    return d;
}

// Space-pads the fixed-width field and cuts longer text, with no terminator: "ab" in width 4 gives
// 'a', 'b', ' ', ' '.
void CopyText(std::uint8_t* out, const std::string& text, std::size_t width) {
    std::memset(out, ' ', width);
    std::memcpy(out, text.data(), std::min(text.size(), width));
}

}  // namespace

// Word 0 carries an address in and the found device id out; word 8 picks mode 1 (the first present
// device) or mode 2 (the next one after the address). Any other mode is an error, and no match
// gives the no-device status with word 0 left as it was.
std::uint32_t ScsiWalk(ScsiRequest& r) {
    if (r.payloadLength < 12) return kScsiDeviceError;
    const std::uint32_t from = GetWord(r, 0);
    const std::uint32_t mode = GetWord(r, 8);
    const std::vector<const DiskConfig*> devices = PresentDevices(Config(r));
    const DiskConfig* found = nullptr;
    if (mode == 1) {
        if (!devices.empty()) found = devices.front();
    } else if (mode == 2) {
        // The device after the given address in (bus, target, LUN) order,
        // whether or not the given one is still there.
        const int bus = static_cast<int>((from >> 7) & 0x3F), target = static_cast<int>(from & 0x0F),
                  lun = static_cast<int>((from >> 4) & 0x07);
        // Takes the first device, in the list's order, whose address sorts after the given one.
        // With from 0x123 the address is bus 2, target 3, LUN 2, so (2,4,0) or (3,0,0) qualify but
        // (2,3,1) does not.
        for (const DiskConfig* d : devices)
            if (std::tie(d->bus, d->target, d->lun) > std::tie(bus, target, lun)) {
                found = d;
                break;
            }
    } else {
        return kScsiDeviceError;
    }
    if (found == nullptr) return VYX_SCSI_STATUS_NO_DEVICE;
    PutWord(r, 0, DeviceId(*found));
    return 0;
}

// Fills a fixed 108-byte record: space-padded vendor, product and revision at 0, 8 and 24; type,
// removable and ready words at 36, 44 and 80; up to 20 identity bytes at 60; the address words at
// 92, 96 and 100; and speed bytes at 104-106 (ultra bit 0, fast bit 2, wide, sync rate).
std::uint32_t ScsiInquiry(ScsiRequest& r) {
    const DiskConfig* d = Device(r);
    if (d == nullptr || r.payloadLength < kInquirySize) return kScsiDeviceError;
    std::uint8_t* p = r.payload;
    std::memset(p, 0, kInquirySize);
    CopyText(p, d->vendor, 8);
    CopyText(p + 8, d->product, 16);
    CopyText(p + 24, d->revision, 4);
    PutWord(r, 36, d->model.type & 0x1F);
    PutWord(r, 44, d->model.removable ? 0x80u : 0u);
    std::memcpy(p + 60, d->model.identity.data(), std::min<std::size_t>(d->model.identity.size(), 20));
    PutWord(r, 80, d->model.ready ? 0x2u : 0u);
    PutWord(r, 92, static_cast<std::uint32_t>(d->bus));
    PutWord(r, 96, static_cast<std::uint32_t>(d->target));
    PutWord(r, 100, static_cast<std::uint32_t>(d->lun));
    p[104] = static_cast<std::uint8_t>((d->model.ultra ? 0x1 : 0) | (d->model.fast ? 0x4 : 0));
    p[105] = d->model.wide ? 0x1 : 0;
    p[106] = static_cast<std::uint8_t>(d->model.syncRate);
    return 0;
}

std::uint32_t ScsiCapacity(ScsiRequest& r) {
    const DiskConfig* d = WorkingDisk(r);
    if (d == nullptr || r.payloadLength < 8) return kScsiDeviceError;
    // The block count saturates at 0xFFFFFFFF; a 1 GiB disk gives 1073741824 / 512 = 2097152.
    PutWord(r, 0, static_cast<std::uint32_t>(std::min<std::uint64_t>(d->size / kBlockSize, 0xFFFFFFFFu)));
    PutWord(r, 4, kBlockSize);
    return 0;
}

// The caller's byte 0 names the page, and top bits 01 ask for the changeable-bit mask instead of
// the current values; the answer then overwrites that request byte.
std::uint32_t ScsiModeSense(ScsiRequest& r) {
    const DiskConfig* d = Device(r);
    if (d == nullptr || r.payloadLength < 21) return kScsiDeviceError;
    std::uint8_t* p = r.payload;
    if ((p[0] & 0x3F) != 0x1C) return kScsiDeviceError;  // only the informational-exceptions page
    const bool mask = (p[0] & 0xC0) == 0x40;
    const SmartPage& page = mask ? d->model.smartMask : d->model.smartPage;
    // Clears at most 140 bytes, so a larger buffer keeps whatever lies beyond them.
    std::memset(p, 0, kPageBufferSize < r.payloadLength ? kPageBufferSize : r.payloadLength);
    p[0] = 20;  // mode data length
    // Page code and page length at 9 and 10, then flags, MRIE and the two big-endian fields at 13
    // and 17.
    p[9] = 0x1C;
    p[10] = 10;
    p[11] = page.flags;
    p[12] = page.mrie;
    PutBig32(p + 13, page.interval);
    PutBig32(p + 17, page.reportCount);
    return 0;
}

// Takes a page laid out one byte later than the sense answer: code at 10, length 10 at 11, flags,
// MRIE, interval at 14 and report count at 18.
std::uint32_t ScsiModeSelect(ScsiRequest& r) {
    const DiskConfig* d = WorkingDisk(r);
    if (d == nullptr || r.payloadLength < 22) return kScsiDeviceError;
    const std::uint8_t* p = r.payload;
    if ((p[10] & 0x3F) != 0x1C || p[11] != 10) return kScsiDeviceError;
    // Only the bits the mask lets change take the new value.
    const SmartPage& old = d->model.smartPage;
    const SmartPage& m = d->model.smartMask;
    SmartPage cur = old;
    // Example: flags 0x00 with mask 0x0C and host byte 0xFF become 0x0C. MRIE takes only its low
    // four bits from the host, even where the mask allows more.
    cur.flags = static_cast<std::uint8_t>((cur.flags & ~m.flags) | (p[12] & m.flags));
    cur.mrie = static_cast<std::uint8_t>((cur.mrie & ~m.mrie) | (p[13] & m.mrie & 0x0F));
    cur.interval = (cur.interval & ~m.interval) | (GetBig32(p + 14) & m.interval);
    cur.reportCount = (cur.reportCount & ~m.reportCount) | (GetBig32(p + 18) & m.reportCount);
    // An unchanged page writes nothing and raises no change notification.
    if (!(old == cur)) {
        Edit(r).model.smartPage = cur;
        r.fib.emulator.NotifyChanged();
    }
    return 0;
}

std::uint32_t ScsiStartJob(ScsiRequest& r) {
    if (r.payloadLength < 24) return kScsiDeviceError;
    // Word 0 is the job code, word 8 a nonzero flag that turns a verify into verify-and-replace,
    // and word 12 the target device id; the 24-byte minimum covers more than these words.
    const std::uint32_t job = GetWord(r, 0), fix = GetWord(r, 8), id = GetWord(r, 12);
    if (job != kJobVerify && job != kJobZero) return kScsiDeviceError;
    const DiskConfig* d = FindDevice(Config(r), id);
    if (d == nullptr || d->model.type != 0 || d->model.failing || !d->model.ready) return kScsiDeviceError;
    JobConfig j;
    // Host code 6 becomes kind 2; host code 4 becomes kind 5 with the flag set, or kind 3 without
    // it.
    j.kind = job == kJobZero ? kKindZero : (fix != 0 ? kKindVerifyReplace : kKindVerify);
    j.object = id;
    j.total = kDeviceJobTotal;
    if (j.kind == kKindZero) {
        // What the zero clears: the partitions the disk holds now, not those
        // made on it while the zero runs.
        j.partitionsKnown = true;
        // Each recorded pair is (container number, member start in kExtentUnit units), the key
        // DiskZeroed matches members against.
        for (const ContainerConfig& c : Config(r).containers)
            for (const CtrMemberConfig& m : c.members)
                if (!m.isContainer && vyxct::DriveHandle(static_cast<unsigned>(m.bus), static_cast<unsigned>(m.target),
                                                  static_cast<unsigned>(m.lun)) == id)
                    j.partitionsAtStart.push_back({c.number, static_cast<std::uint32_t>(m.start / kExtentUnit)});
    }
    // StartJob returning 0 counts as a refusal, and then nothing is announced.
    if (StartJob(r.fib.adapter, j) == 0) return kScsiDeviceError;
    r.fib.emulator.NotifyChanged();
    return 0;
}

// The sizes of the primary and grown defect lists go to words 0 and 4; word 8 is always 0.
std::uint32_t ScsiDefectCounts(ScsiRequest& r) {
    const DiskConfig* d = WorkingDisk(r);
    if (d == nullptr || r.payloadLength < 12) return kScsiDeviceError;
    PutWord(r, 0, static_cast<std::uint32_t>(d->model.primaryDefects.size()));
    PutWord(r, 4, static_cast<std::uint32_t>(d->model.grownDefects.size()));
    PutWord(r, 8, 0);
    return 0;
}

// Byte 0 chooses the list ('p' primary, 'g' grown), word 12 the first index and word 16 how many,
// at most 15. Eight-byte entries start at offset 20: a 3-byte big-endian cylinder, a head byte and
// a big-endian sector. Slots past the list stay zero.
std::uint32_t ScsiDefects(ScsiRequest& r) {
    const DiskConfig* d = WorkingDisk(r);
    if (d == nullptr || r.payloadLength < 20) return kScsiDeviceError;
    const std::uint8_t letter = r.payload[0];
    const std::vector<DiskDefect>* list = letter == 'p' ? &d->model.primaryDefects
                                          : letter == 'g' ? &d->model.grownDefects
                                                          : nullptr;
    if (list == nullptr) return kScsiDeviceError;
    const std::uint32_t first = GetWord(r, 12);
    const std::uint32_t wanted = std::min<std::uint32_t>(GetWord(r, 16), 15);
    std::memset(r.payload + 20, 0, r.payloadLength - 20);
    for (std::uint32_t i = 0; i < wanted && first + i < list->size(); ++i) {
        const std::size_t at = 20 + 8 * static_cast<std::size_t>(i);
        // A buffer too short for the next whole entry ends the answer there; a 44-byte payload
        // holds 3 entries.
        if (at + 8 > r.payloadLength) break;
        const DiskDefect& e = (*list)[first + i];
        std::uint8_t* p = r.payload + at;
        p[0] = static_cast<std::uint8_t>(e.cylinder >> 16);
        p[1] = static_cast<std::uint8_t>(e.cylinder >> 8);
        p[2] = static_cast<std::uint8_t>(e.cylinder);
        p[3] = static_cast<std::uint8_t>(e.head);
        PutBig32(p + 4, e.sector);
    }
    return 0;
}

// Needs a SMART-capable working disk; the kept error count goes to word 0, and word 4 is zero.
std::uint32_t ScsiSmartErrors(ScsiRequest& r) {
    const DiskConfig* d = WorkingDisk(r);
    if (d == nullptr || !d->model.smart || r.payloadLength < 8) return kScsiDeviceError;
    PutWord(r, 0, d->model.smartErrors);
    PutWord(r, 4, 0);
    return 0;
}

std::uint32_t ScsiSmartClear(ScsiRequest& r) {
    const DiskConfig* d = WorkingDisk(r);
    // Word 0 must be 1 for the request to count as a clear.
    if (d == nullptr || !d->model.smart || r.payloadLength < 4 || GetWord(r, 0) != 1) return kScsiDeviceError;
    // Only a nonzero count is edited and announced.
    if (d->model.smartErrors != 0) {
        Edit(r).model.smartErrors = 0;
        r.fib.emulator.NotifyChanged();
    }
    return 0;
}

std::uint32_t ScsiSmartUpdate(ScsiRequest& r) {
    const DiskConfig* d = WorkingDisk(r);
    // Word 0 must be 7; the request is then only checked, and nothing changes.
    if (d == nullptr || !d->model.smart || r.payloadLength < 8 || GetWord(r, 0) != 7) return kScsiDeviceError;
    return 0;  // the count the disk keeps is always current
}

// --- container commands -------------------------------------------------------

namespace {

// The slices are the adapter's answering disks, whichever containers it may
// use: the kept model has them.
DiskConfig* DiskOfSlice(const CtRequest& r, std::uint32_t slice) {
    // Null for a slice index past the model, or for a drive no longer in the configuration; the
    // disk is returned writable so the command can change it.
    const ContainerModel& model = KeptContainerModel(r);
    if (slice >= model.Slices().size()) return nullptr;
    return FindDevice(r.adapter.MutableConfig(), model.Slices()[slice].driveHandle);
}

// A member that is a container never matches; the drive is matched by address, not by device id.
bool OnDisk(const CtrMemberConfig& m, const DiskConfig& d) {
    return !m.isContainer && m.bus == d.bus && m.target == d.target && m.lun == d.lun;
}

}  // namespace

// Word 0 names the slice; an unknown slice answers CTS_INVALID_ARGUMENT and changes nothing.
void CtWriteMbr(const CtRequest& r, CtReply& reply) {
    DiskConfig* d = DiskOfSlice(r, r.word0);
    if (d == nullptr) {
        reply.status = vyxct::CTS_INVALID_ARGUMENT;
        return;
    }
    // A fresh partition table on the drive, for every adapter that sees it
    // (a drive on a shared bus is one drive for both partners): partitions
    // an adapter does not describe (left by containers it no longer knows)
    // are gone from it, and a container of either adapter that kept a
    // member there has lost it. Each adapter announces its changed
    // configuration (code 3: the drive's usage and table), then each
    // container that lost a member (code 4).
    for (const DriveSeen& v : SameDrive(r.emulator, r.adapter, d->bus, d->target, d->lun)) {
        // Code 3 goes out before any code 4 from the same adapter.
        v.adapter->RaiseEventCode(3);
        DiskConfig& disk = *v.disk;
        disk.model.initialized = true;
        disk.model.dosPartition = false;
        AdapterConfig& config = v.adapter->MutableConfig();
        for (ContainerConfig& c : config.containers) {
            // An unconfigured container simply drops its members on the drive, while a configured
            // one keeps them, marked missing.
            if (!c.configured) {
                c.members.erase(std::remove_if(c.members.begin(), c.members.end(),
                                               [&](const CtrMemberConfig& m) { return OnDisk(m, disk); }),
                                c.members.end());
                continue;
            }
            bool lost = false;
            for (CtrMemberConfig& m : c.members)
                if (OnDisk(m, disk) && !m.missing) {
                    // A member already missing is left alone, so a container raises code 4 at most
                    // once, and only when something changed.
                    m.missing = true;
                    m.dead = false;
                    lost = true;
                }
            if (lost) v.adapter->RaiseEventCode(4, {c.number});
        }
        // Unconfigured containers left with no members are removed entirely.
        config.containers.erase(
            std::remove_if(config.containers.begin(), config.containers.end(),
                           [](const ContainerConfig& c) { return !c.configured && c.members.empty(); }),
            config.containers.end());
    }
    r.emulator.NotifyChanged();
    reply.status = vyxct::CTS_OK;
}

// Word 0 indexes the partition table. Entry 0, an index past the table, an entry whose container
// is gone or unconfigured, and a member that is a container or already missing all still answer
// CTS_OK with nothing changed.
void CtZeroPartitionEntry(const CtRequest& r, CtReply& reply) {
    reply.status = vyxct::CTS_OK;
    AdapterConfig& config = r.adapter.MutableConfig();
    ContainerModel model(config);
    // The index is the one the host read; entries removed since keep their
    // places in that table.
    const auto& table = r.adapter.PartitionSnapshot().empty() ? model.InMemory() : r.adapter.PartitionSnapshot();
    if (r.word0 == 0 || r.word0 >= table.size()) return;
    const std::uint8_t* p = table[r.word0].data();
    // Each entry carries the container's number and the member's position in it.
    const std::uint32_t number = vyxct::Get16(p, vyxct::par::FirstNumber);
    const std::uint32_t position = vyxct::Get16(p, vyxct::par::Position);
    for (ContainerConfig& c : config.containers) {
        if (!c.configured || c.number != number || position >= c.members.size()) continue;
        CtrMemberConfig& m = c.members[position];
        if (m.isContainer || m.missing) return;
        m.missing = true;
        m.dead = false;
        r.adapter.RaiseEventCode(4, {c.number});
        r.emulator.NotifyChanged();
        return;
    }
}

// Runs when a zero job ends; a failed job or a disk that is gone changes nothing. Otherwise the
// disk loses its initialized and DOS-partition state, unless a partition appeared on it during the
// zero.
void DiskZeroed(AdapterModel& adapter, const JobConfig& job, bool succeeded) {
    AdapterConfig& config = adapter.MutableConfig();
    DiskConfig* d = FindDevice(config, job.object);
    if (!succeeded || d == nullptr) return;
    if (job.partitionsKnown) {
        // A partition made on the disk after the zero started (and the master
        // block written for it) is not the zero's to clear: the disk keeps
        // its master block, and the partitions the zero found are dead.
        auto found = [&](const ContainerConfig& c, const CtrMemberConfig& m) {
            // The same key ScsiStartJob recorded: (container number, start / kExtentUnit).
            const std::array<std::uint32_t, 2> at{c.number, static_cast<std::uint32_t>(m.start / kExtentUnit)};
            return std::find(job.partitionsAtStart.begin(), job.partitionsAtStart.end(), at) !=
                   job.partitionsAtStart.end();
        };
        bool made = false;
        for (const ContainerConfig& c : config.containers)
            for (const CtrMemberConfig& m : c.members) made = made || (OnDisk(m, *d) && !found(c, m));
        if (made) {
            for (ContainerConfig& c : config.containers) {
                bool changed = false;
                for (CtrMemberConfig& m : c.members)
                    if (OnDisk(m, *d) && found(c, m) && c.configured && !m.dead && !m.missing) {
                        m.dead = true;
                        changed = true;
                    }
                if (changed) adapter.RaiseEventCode(4, {c.number});
            }
            // Returns before the clearing below, so the disk keeps its master block for the new
            // partition.
            return;
        }
    }
    d->model.initialized = false;
    d->model.dosPartition = false;
}

}  // namespace vyxemu
