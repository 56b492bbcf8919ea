// The devices on the adapter's buses as the SCSI requests see them: each
// disk's inquiry data, capacity, primary and grown defect lists, its
// informational-exceptions (SMART) mode page 0x1C with the mask of the
// fields it lets the host change, its SMART error count, whether it carries
// the adapter's master block or a host DOS partition, and the faults a test
// injects (a disk that fails, a disk that is gone). Every field is part of
// the disk's entry in the configuration and saved with the state; the
// block-read counters are runtime only.
#ifndef VYXEMU_DISK_MODEL_H
#define VYXEMU_DISK_MODEL_H

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vyxemu {

struct AdapterConfig;
struct DiskConfig;
class AdapterModel;
class Emulator;

struct DiskDefect {
    std::uint32_t cylinder = 0;  // 24 bits on the wire
    std::uint32_t head = 0;      // 8 bits
    std::uint32_t sector = 0;
    bool operator==(const DiskDefect& o) const {
        return cylinder == o.cylinder && head == o.head && sector == o.sector;
    }
};

// The informational-exceptions control page (0x1C): flags byte (0x80
// performance, 0x08 exceptions disabled, 0x04 test, 0x01 log errors), the
// reporting method (low 4 bits), the interval timer in tenths of a second
// and the report count.
struct SmartPage {
    std::uint8_t flags = 0;
    std::uint8_t mrie = 6;
    std::uint32_t interval = 6000;
    std::uint32_t reportCount = 0;
    bool operator==(const SmartPage& o) const {
        return flags == o.flags && mrie == o.mrie && interval == o.interval && reportCount == o.reportCount;
    }
};

struct DiskModelConfig {
    std::uint32_t type = 0;        // SCSI peripheral device type: 0 disk, 3 processor
    std::string identity;          // 20 identity bytes (a processor's name at 8-13: "SAF-TE")
    bool removable = false;
    bool ready = true;
    bool ultra = true, fast = true, wide = true;
    std::uint32_t syncRate = 80;   // the transfer byte; 160 MB/s wide
    bool initialized = true;       // carries the adapter's master block
    bool dosPartition = false;     // holds a host DOS partition (slice type 3)
    std::vector<DiskDefect> primaryDefects;
    std::vector<DiskDefect> grownDefects;
    bool smart = true;             // answers the SMART error count
    SmartPage smartPage;           // current values
    SmartPage smartMask{0x8D, 0x0F, 0xFFFFFFFFu, 0xFFFFFFFFu};  // changeable bits
    std::uint32_t smartErrors = 0;
    bool failing = false;          // capacity and data requests fail (offline)
    bool missing = false;          // the device does not answer at all
    bool operator==(const DiskModelConfig& o) const;
};

// Reads one of the keys above from a disk entry; false for a key that is
// not the model's. Throws ConfigError naming the key.
bool ParseDiskModelKey(const std::string& key, const nlohmann::json& value, const std::string& where,
                       DiskModelConfig& model);
// Adds the keys whose value differs from a plain disk's.
void DiskModelToJson(const DiskModelConfig& model, nlohmann::json& out);
// The default disks' defect lists (a few primary defects each).
void DefaultDiskDefects(DiskConfig& disk, unsigned index);

// Devices that answer on the buses, in (bus, target, LUN) order, and a
// lookup by internal id ((bus << 7) | (lun << 4) | target).
std::vector<const DiskConfig*> PresentDevices(const AdapterConfig& config);
DiskConfig* FindDevice(AdapterConfig& config, std::uint32_t id);
const DiskConfig* FindDevice(const AdapterConfig& config, std::uint32_t id);
DiskConfig* FindDeviceAt(AdapterConfig& config, int bus, int target, int lun);
const DiskConfig* FindDeviceAt(const AdapterConfig& config, int bus, int target, int lun);
std::uint32_t DeviceId(const DiskConfig& disk);
// A disk the container layer gives a slice: a present direct-access device.
bool HasSlice(const DiskConfig& disk);
// Slices are numbered over the disks that have one, in the order of the
// adapter's disks: the numbering the slice reports give and every request
// naming a slice uses. A drive that leaves the bus takes its slice away and
// the slices after it move down by one.
const DiskConfig* DiskOfSlice(const AdapterConfig& config, std::uint32_t slice);
// The slice of the disk at an address, or -1 when it has none.
int SliceOfDisk(const AdapterConfig& config, int bus, int target, int lun);

// One physical drive as each adapter that sees it names it: the adapter's
// own entry first, then its cluster partner's when the drive lies on a
// shared bus (both adapters see it, at their own bus numbers).
struct DriveSeen {
    AdapterModel* adapter;
    DiskConfig* disk;
};
std::vector<DriveSeen> SameDrive(Emulator& emulator, AdapterModel& adapter, int bus, int target, int lun);
// The cluster partner that sees the address too (it lies on a shared bus),
// with the partner's bus number for it; null outside a shared bus.
AdapterModel* SharedPartner(Emulator& emulator, const AdapterModel& adapter, int bus, int target, int lun,
                            int& partnerBus);

// A drive pulled out, for every adapter that sees it: it stops answering,
// its partitions are dead in their containers and its enclosure slot reads
// empty. Each adapter raises the disk event (code 5), then a container
// change (4) for each container with a partition on the drive, also one
// whose partition there was dead already (it is missing now). Returns how
// many event channels of `adapter` got the disk event.
std::size_t PullDrive(Emulator& emulator, AdapterModel& adapter, DiskConfig& disk);
// A drive that answers again, for every adapter that sees it: a pulled one
// put back (its slot full again) and, with clearFailing, a failing one
// recovered. Raises the disk event and returns how many channels of
// `adapter` got it.
std::size_t ReturnDrive(Emulator& emulator, AdapterModel& adapter, DiskConfig& disk, bool clearFailing);
// Keeps the partner's entry of every shared drive equal to the entry a
// change was made through (the emulator calls it after every change).
void SyncSharedDrives(Emulator& emulator);

// The "disk" control commands (README.md).
std::string DiskControl(Emulator& emulator, const std::string& line);

}  // namespace vyxemu

#endif
