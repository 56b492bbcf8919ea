// Clustered adapters and their disk sets.
//
// Two adapters of one emulator can be cluster partners: some of their buses
// are shared (the same disks seen by both, each adapter with its own bus
// number for them) and the rest are private. A disk set is a group of disks
// that one partner owns at a time; a partner that does not own a set sees
// its disks but cannot use the containers on them.
//
// Disks are named canonically: a disk on a shared bus by the first adapter
// of its cluster and that adapter's bus number, any other disk by its own
// adapter. Disk sets keep their members in that form.
#ifndef VYXEMU_CLUSTER_MODEL_H
#define VYXEMU_CLUSTER_MODEL_H

#include "container_model.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vyxemu {

struct AdapterConfig;
struct EmulatorConfig;

struct ClusterConfig {
    std::array<int, 2> adapters{{0, 1}};
    // Shared buses: {bus on the first adapter, bus on the second}.
    std::vector<std::pair<int, int>> shared;
    bool operator==(const ClusterConfig& o) const { return adapters == o.adapters && shared == o.shared; }
};

struct DiskRef {
    int adapter = 0;
    int bus = 0, target = 0, lun = 0;
    bool operator==(const DiskRef& o) const {
        return adapter == o.adapter && bus == o.bus && target == o.target && lun == o.lun;
    }
};

struct DiskSetConfig {
    std::uint64_t number = 0;
    std::uint64_t creator = 0;
    std::string label;              // at most 32 bytes
    std::uint32_t changeCount = 1;
    std::uint64_t owner = 0;        // 0: unowned
    std::uint64_t stamp = 0;        // creation stamp, packed as a disk-set number
    std::uint32_t attributes = 0;   // bit 0 spare pool, bit 1 managed by the host
    bool attached = false;
    std::vector<DiskRef> members;   // canonical names, at most 64
    bool operator==(const DiskSetConfig& o) const;
};

struct ClusterSetup {
    std::vector<ClusterConfig> clusters;
    std::vector<DiskSetConfig> diskSets;
    bool operator==(const ClusterSetup& o) const { return clusters == o.clusters && diskSets == o.diskSets; }
};

constexpr std::size_t kMaxDiskSetMembers = 64;
// Disk sets the emulator keeps (the adapter's list buffer holds 256 pairs).
constexpr std::size_t kMaxDiskSets = 256;

// Reads "clusters" and "diskSets" of the configuration (either may be
// missing) against its adapters; gives the shared buses of the second
// adapter of each cluster the first one's disks. Throws ConfigError.
void ParseClusterSetup(const nlohmann::json& doc, EmulatorConfig& config);
// Adds "clusters" and "diskSets" to doc when there are any.
void ClusterSetupToJson(const ClusterSetup& setup, nlohmann::json& doc);

// Owner id of an adapter: its second serial word above its first.
std::uint64_t AdapterOwnerId(const AdapterConfig& adapter);

// Questions about a cluster setup, given the adapters' configurations.
class ClusterView {
public:
    ClusterView(const ClusterSetup& setup, const std::vector<const AdapterConfig*>& adapters)
        : setup_(setup), adapters_(adapters) {}

    const ClusterConfig* ClusterOf(int adapter) const;
    // The other adapter of the cluster, or -1.
    int PartnerOf(int adapter) const;
    const AdapterConfig* Adapter(int index) const;
    // A disk of an adapter in canonical form; false when the adapter has no
    // such disk.
    bool Canonical(int adapter, int bus, int target, int lun, DiskRef& out) const;
    // A canonical disk as the adapter numbers it; false when it cannot see it.
    bool LocalName(int adapter, const DiskRef& disk, int& bus) const;
    bool IsSharedBus(int adapter, int bus) const;
    // Whether the adapter sees the set: shared sets of its cluster, private
    // sets of its own disks.
    bool Sees(int adapter, const DiskSetConfig& set) const;
    // 0x4 every member on shared buses, 0x8 none, 0x10 both (empty: 0x4).
    std::uint32_t ChannelState(const DiskSetConfig& set) const;
    // The set a canonical disk belongs to, or null.
    const DiskSetConfig* SetOfDisk(const DiskRef& disk) const;
    // Whether a container on this adapter's disk may be used: the disk is in
    // no set, or in a set this adapter owns.
    bool DiskUsable(int adapter, int bus, int target, int lun) const;

private:
    const ClusterSetup& setup_;
    std::vector<const AdapterConfig*> adapters_;
};

// An adapter's containers as its container commands see them: containers
// on disks of sets it does not own are left out.
std::vector<ContainerConfig> UsableContainers(const AdapterConfig& adapter, const ClusterView& view);

// A drive on a shared bus is one drive with one partition table: what the
// cluster partner's containers hold of the shared drives, as this adapter
// numbers them. Each comes as a container the adapter does not describe
// (configured false, its partitions only), so that the drive's table lists
// them and free space leaves them out. Empty outside a cluster. With
// `readable`, only on the drives the adapter may use (in no disk set, or in
// one it owns): a drive of a set the partner (or nobody) owns is reserved,
// and its table is not the adapter's to read.
std::vector<ContainerConfig> PartnerPartitions(const AdapterConfig& adapter, const ClusterView& view,
                                               bool readable = true);
// The extents of the partner's partitions on every shared drive, for the
// checks of a change.
std::vector<CtrMemberConfig> PartnerExtents(const AdapterConfig& adapter, const ClusterView& view);
// Whether the partner holds a partition of one of its containers on this
// adapter's drive.
bool PartnerUsesDrive(const AdapterConfig& adapter, const ClusterView& view, int bus, int target, int lun);

}  // namespace vyxemu

#endif
