// The adapter's storage as containers see it: containers of every kind
// (volume, mirror, stripe, RAID-5, snapshot, and volumes and stripes made
// of containers), their partitions on the disks, and the adapter's tables
// derived from them: the in-memory partition table, each disk's on-disk
// table and master block, the container descriptions.
//
// The configuration (ContainerConfig) is what the --config and --state files
// hold; ContainerModel is built from an adapter's configuration. The
// container queries answer from one the adapter keeps until its
// configuration changes (AdapterModel::KeptContainers).
#ifndef VYXEMU_CONTAINER_MODEL_H
#define VYXEMU_CONTAINER_MODEL_H

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vyxemu {

struct AdapterConfig;
struct DiskConfig;

constexpr std::uint32_t kContainerSlots = 64;     // GET_CONTAINER_COUNT word 0
constexpr std::uint32_t kHostContainerLimit = 24; // containers the host can address
constexpr std::uint64_t kExtentUnit = 65536;      // starts and sizes are multiples of 64 KiB
constexpr std::uint32_t kSameNumber = 0xFFFFFFFFu;
// A container number no container has (a mirror without another half).
constexpr std::uint32_t kNoContainer = 0xFFFFFFFFu;

struct CtrMemberConfig {
    bool isContainer = false;
    std::uint32_t container = 0;       // member container (multilevel)
    int bus = 0, target = 0, lun = 0;  // member partition's disk
    std::uint64_t start = 0;           // bytes; 0: placed on load
    std::uint64_t size = 0;            // bytes
    bool dead = false;                 // the adapter marks the partition dead
    bool rebuilding = false;           // a spare's partition being rebuilt (dead until the rebuild ends)
    bool missing = false;              // the partition is gone (redundant kinds)
    bool operator==(const CtrMemberConfig& o) const;
};

struct ContainerConfig {
    std::uint32_t number = 0;
    std::string type;                  // volume, mirror, stripe, raid5, snapshot
    std::string name;                  // at most 16 characters
    bool configured = true;            // false: partitions on the disks only
    bool readOnly = false;
    bool locked = false;
    std::uint32_t chunk = 65536;       // bytes (stripes, RAID-5)
    std::string mirrorState = "normal";  // normal, creating, merging, broken
    std::uint32_t other = kNoContainer;  // other half of a merging or broken mirror
    std::uint32_t delay = 0;
    std::uint32_t uid = 0;             // 0: derived from the number
    std::uint32_t source = 0;          // snapshot: the container it shows
    std::uint32_t backing = 0;         // snapshot: the container holding its data
    // Snapshot: the hidden number that presents its source's data while the
    // source's own number describes the snapshotted source (0: the first free
    // hidden number from the top, chosen when the list is checked), and the
    // number the backing had before the snapshot (kSameNumber: its own).
    std::uint32_t home = 0;
    std::uint32_t backingWas = kSameNumber;
    std::array<int, 6> created{{2026, 1, 15, 10, 30, 0}};  // year, month, day, hour, minute, second
    // The configuration age a container the adapter does not describe had
    // its partitions written at (0: the adapter's present age).
    std::uint32_t configAge = 0;
    std::vector<CtrMemberConfig> members;
    std::uint32_t userFlags = 0;       // 16 bits the host keeps with the container
    bool offline = false;              // taken offline
    // A RAID-5 whose parity has not been built (made by a creation, until a
    // scrub or clear that builds it ends well): its partitions carry the
    // not-initialised condition.
    bool parityBuilt = true;
    // A mirror being created whose create job waits for one of the
    // adapter's job slots: the order it was queued in (1 first), 0 when
    // no job waits. The job starts when a slot frees.
    std::uint32_t createQueued = 0;
    // A snapshot's counters (the adapter's snapshot information).
    struct SnapshotStats {
        bool compact = false;
        std::uint32_t backingTotal = 1000;  // backing blocks; used/total in thousandths
        std::uint32_t backingUsed = 0;
        std::uint32_t totalIos = 0;
        std::uint32_t dataCopyIos = 0;
        std::uint32_t compactIos = 0;
        bool operator==(const SnapshotStats& o) const;
    } stats;
    // A reconfiguration under way (its job, kind 108, carries it out): the
    // new kind, chunk and members (placed when it starts). While it runs
    // the adapter describes the container as a reconfiguration (kind 7)
    // whose source, the old layout, and destination, the new one, sit at
    // the hidden numbers source and dest.
    struct Reconfiguration {
        bool pending = false;
        std::string type;
        std::uint32_t chunk = 65536;
        std::vector<CtrMemberConfig> members;
        std::uint32_t source = 0, dest = 0;  // 0: chosen when the list is checked
        // type "raid10" (a stripe of mirrors): the hidden numbers of the
        // mirrors, one per pair of members (chosen when the list is checked).
        std::vector<std::uint32_t> groups;
        bool operator==(const Reconfiguration& o) const;
    } reconfigure;
    // The containers a reconfiguration's members make: the container itself
    // with its new kind, and for "raid10" its mirrors at the group numbers.
    // Members keep their starts (0: placed when the list is checked).
    std::vector<ContainerConfig> Reconfigured(const Reconfiguration& r) const;
    // Partitions a cluster partner's container holds on a shared drive: the
    // partner's serial words, which its partition records carry as their
    // owner (0: this adapter's). Made when the shared drives are read;
    // neither saved nor compared.
    std::array<std::uint32_t, 2> heldFor{{0, 0}};
    bool operator==(const ContainerConfig& o) const;
};

// Reads an adapter's "containers" list against its disks; places members
// without a start; throws ConfigError naming the offending key.
std::vector<ContainerConfig> ParseContainers(const nlohmann::json& list, const std::string& where,
                                             const std::vector<DiskConfig>& disks, std::uint32_t slots = kContainerSlots);
nlohmann::json ContainersToJson(const std::vector<ContainerConfig>& containers);
// Checks a list (numbers, kinds, members, extents) and places members that
// have no start; throws ConfigError. `held` are extents on the disks that
// other adapters' containers hold (a cluster partner's, on shared drives):
// configured partitions may not overlap them and members are placed clear
// of them. Hidden numbers chosen for the list lie below `slots`.
void ValidateContainers(std::vector<ContainerConfig>& containers, const std::vector<DiskConfig>& disks,
                        const std::string& where, const std::vector<CtrMemberConfig>& held = {},
                        std::uint32_t slots = kContainerSlots);
// A volume, a mirror and a RAID-5 on the default disks.
std::vector<ContainerConfig> DefaultContainers(const std::vector<DiskConfig>& disks);

std::uint32_t ContainerUid(const ContainerConfig& c);
// Whether a partition record can hold the creation date [year, month, day,
// hour, minute, second]: its year is one byte counted from 1900, and the
// rest a date of the calendar. Empty when it can; otherwise what is wrong,
// and *field the index of the value at fault.
std::string CreationDateFault(const std::array<int, 6>& created, std::size_t* field);
// True when number is the source or destination of a reconfiguration that
// runs on one of the containers (or one of its new mirrors).
bool ReconfigurationPartner(const std::vector<ContainerConfig>& containers, std::uint32_t number);
// The container slots an adapter has: its configured `containerSlots`, at
// most kContainerSlots. No container is made or moved at or above it.
std::uint32_t ContainerSlots(const AdapterConfig& config);
// The highest number below `slots` and at or above the host's limit that no
// container (nor a phantom, a reconfiguration partner or a number in
// `also`) uses.
bool FreeHiddenNumber(const std::vector<ContainerConfig>& containers, std::uint32_t& out,
                      const std::vector<std::uint32_t>& also = {}, std::uint32_t slots = kContainerSlots);
// The UID of the container a snapshot's home presents.
std::uint32_t HomeUid(std::uint32_t home);
// The snapshot whose source's data a hidden number presents, or null.
const ContainerConfig* SnapshotAtHome(const std::vector<ContainerConfig>& list, std::uint32_t number);
// A container number in use: by a container, or as a snapshot source's home.
bool ContainerNumberUsed(const std::vector<ContainerConfig>& list, std::uint32_t number);
std::uint32_t BackingWas(const ContainerConfig& snapshot);
struct HostDiskConfig;
// The host disk of a configured container numbered below the host's limit
// that has no hostDisks entry: the valid disk c<instance>t<number>d0 of the
// adapter's host instance.
bool ImpliedHostDisk(const AdapterConfig& config, std::uint32_t container, HostDiskConfig& out);
// The adapter's configured container of that number, or null.
const ContainerConfig* ConfiguredContainer(const AdapterConfig& config, std::uint32_t number);
ContainerConfig* ConfiguredContainer(AdapterConfig& config, std::uint32_t number);
std::uint32_t ContainerTypeCode(const std::string& type);

// The adapter's tables, built from its configuration.
class ContainerModel {
public:
    explicit ContainerModel(const AdapterConfig& config);
    // The tables of `containers` (a part of the adapter's own, such as the
    // ones it may use in a cluster) on the adapter's disks. The model keeps
    // no reference to either.
    ContainerModel(const AdapterConfig& config, const std::vector<ContainerConfig>& containers);
    // How many models the process has built so far: a request that only
    // reads builds none (the container queries use the one kept).
    static std::uint64_t Built();

    struct Slice {
        std::uint32_t driveHandle;
        std::uint32_t usableSectors;
        std::vector<std::array<std::uint8_t, 160>> onDisk;
        bool masterBlock = true;   // carries the adapter's master block
        bool dosPartition = false; // slice type 3
    };
    struct Description {
        std::uint32_t kind;
        std::array<std::uint8_t, 840> bytes;
    };

    const std::vector<Slice>& Slices() const { return slices_; }
    // Index 0 is never used.
    const std::vector<std::array<std::uint8_t, 160>>& InMemory() const { return inMemory_; }
    const Description* Find(std::uint32_t container) const;
    const ContainerConfig* Config(std::uint32_t container, bool configuredOnly) const;
    std::uint32_t Age() const { return age_; }
    std::uint64_t SizeSectors(std::uint32_t container) const;
    int SliceOfDrive(std::uint32_t driveHandle) const;

private:
    // Builds the tables of the described containers (shown_) on the
    // adapter config's disks.
    void Build(const AdapterConfig& config);
    std::uint32_t age_ = 1;
    std::vector<Slice> slices_;
    std::vector<std::array<std::uint8_t, 160>> inMemory_;
    std::map<std::uint32_t, Description> descriptions_;
    std::map<std::uint32_t, std::uint64_t> sizes_;
    // The containers as described: the configured ones, with the two
    // partners of each reconfiguration under way added.
    std::vector<ContainerConfig> shown_;
};

}  // namespace vyxemu

#endif
