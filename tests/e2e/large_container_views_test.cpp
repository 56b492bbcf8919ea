// Containers of 2 TiB and more (every member below 2 TiB): a volume of two
// volumes (3 TiB), a stripe (2 TiB), a volume of three partitions and a
// RAID-5, each seen through every view of its size: the agent's container
// table (size in MiB) and container-to-disk table (each extent's start and
// size, low and high words), the diagnostic dump (container sizes and the
// partition table's sector counts) and the container listing. None may
// cut a size to a word.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <string>

#include "snmp_agent_fixture.h"
#include "vyxcli_harness.h"

namespace snmptest {
namespace {

constexpr uint64_t kTiB = 1099511627776ull;

const char* kLarge = R"({"adapters":[{"index":0,"disks":[
 {"bus":0,"target":0,"lun":0,"size":2199023255552},{"bus":0,"target":1,"lun":0,"size":2199023255552},
 {"bus":1,"target":0,"lun":0,"size":2199023255552},{"bus":2,"target":0,"lun":0,"size":2199023255552},
 {"bus":1,"target":1,"lun":0,"size":2199023255552},{"bus":2,"target":1,"lun":0,"size":2199023255552},
 {"bus":2,"target":2,"lun":0,"size":2199023255552}],
 "containers":[{"number":30,"type":"volume","members":[{"disk":[0,0,0],"size":1649267441664}]},
  {"number":31,"type":"volume","members":[{"disk":[0,1,0],"size":1649267441664}]},
  {"number":0,"type":"volume","members":[{"container":30},{"container":31}]},
  {"number":1,"type":"stripe","chunk":65536,"members":[{"disk":[1,0,0],"size":1099511627776},{"disk":[2,0,0],"size":1099511627776}]},
  {"number":2,"type":"volume","members":[{"disk":[1,0,0],"size":1098437885952},{"disk":[2,0,0],"size":1098437885952},
   {"disk":[0,0,0],"size":548682072064}]},
  {"number":3,"type":"raid5","chunk":65536,"members":[{"disk":[1,1,0],"size":1374389534720},
   {"disk":[2,1,0],"size":1374389534720},{"disk":[2,2,0],"size":1374389534720}]}]}]})";

// Each top-level container's whole size in bytes.
const std::map<int, uint64_t> kSizes = {
    {0, 3 * kTiB}, {1, 2 * kTiB}, {2, 2 * 1098437885952ull + 548682072064ull}, {3, 2 * 1374389534720ull}};

// The number cells of a walk (INTEGER, or Gauge32 for the sizes and the
// extents' words): column -> row -> value.
std::map<int, std::map<int, int64_t>> Cells(const std::string& walk, const std::string& table) {
    std::map<int, std::map<int, int64_t>> cells;
    const std::regex cell(std::regex_replace(Oid(table), std::regex("\\."), "\\.") +
                          "\\.1\\.([0-9]+)\\.([0-9]+) = (?:INTEGER|Gauge32): (-?[0-9]+)");
    for (std::sregex_iterator it(walk.begin(), walk.end(), cell), end; it != end; ++it)
        cells[std::stoi((*it)[1])][std::stoi((*it)[2])] = std::stoll((*it)[3]);
    return cells;
}

// A low and a high unsigned 32-bit word of one value.
uint64_t Whole(int64_t low, int64_t high) {
    EXPECT_TRUE(low >= 0 && low <= UINT32_MAX && high >= 0 && high <= UINT32_MAX) << low << " " << high;
    return (static_cast<uint64_t>(high) << 32) | static_cast<uint64_t>(low);
}

TEST_F(SnmpAgentEdges, ContainersOfTwoTebibytesAndMoreAreWholeInEveryView) {
    ASSERT_NO_FATAL_FAILURE(StartAll(kLarge, {}, "1"));

    // The container table: the size in MiB of each container; rows by
    // container number.
    const auto containers = Cells(WalkTable(4), ".4");
    std::map<int, int> ordinalOf;  // container number -> row
    for (const auto& [row, number] : containers.at(3)) ordinalOf[static_cast<int>(number)] = row;
    for (const auto& [number, bytes] : kSizes) {
        ASSERT_TRUE(ordinalOf.count(number)) << "no row for container " << number;
        EXPECT_EQ(containers.at(4).at(ordinalOf[number]), static_cast<int64_t>(bytes >> 20)) << number;
    }

    // The container-to-disk table: the extents of a container add up to
    // its members' sizes; no start lies past the disk.
    const auto links = Cells(WalkTable(6), ".6");
    std::map<int, uint64_t> linked;  // container row -> bytes of its extents
    for (const auto& [index, row] : links.at(3)) {
        const uint64_t start = Whole(links.at(5).at(index), links.at(6).at(index));
        const uint64_t size = Whole(links.at(7).at(index), links.at(8).at(index));
        EXPECT_LT(start + size, 2 * kTiB + 1) << "link " << index;
        linked[static_cast<int>(row)] += size;
    }
    EXPECT_EQ(linked[ordinalOf[0]], 2 * 1649267441664ull);
    EXPECT_EQ(linked[ordinalOf[1]], 2 * kTiB);
    EXPECT_EQ(linked[ordinalOf[2]], kSizes.at(2));
    EXPECT_EQ(linked[ordinalOf[3]], 3 * 1374389534720ull);

    // The diagnostic dump: each container's size in whole GB, and the
    // partition table's sector counts and starts unsigned and whole.
    const std::string dump = vyxclitest::RunBatch(emu.root(), "vyx0", {"diagnostic dump text"}).out;
    for (const char* size : {"VOLUME  3072GB", "STRIPE  2048GB", "VOLUME  2557GB", "RAID5   2560GB"})
        EXPECT_NE(dump.find(size), std::string::npos) << size << "\n" << dump;
    const size_t from = dump.find("Partitions:"), to = dump.find("TOTAL", from);
    ASSERT_NE(from, std::string::npos) << dump;
    const std::string partitions = dump.substr(from, to - from);
    EXPECT_FALSE(std::regex_search(partitions, std::regex(" -[0-9]"))) << partitions;
    for (const char* count : {" 3221225472 ", " 2147483648 ", " 2684354560 ", " 2145386496 "})
        EXPECT_NE(partitions.find(count), std::string::npos) << count << "\n" << partitions;

    // The listing.
    const std::string listing = vyxclitest::RunBatch(emu.root(), "vyx0", {"container list"}).out;
    for (const char* row : {" 0    Volume 3.00TB ", " 1    Stripe 2.00TB ", " 2    Volume 2.49TB ", " 3    RAID-5 2.50TB "})
        EXPECT_NE(listing.find(row), std::string::npos) << row << "\n" << listing;
}

}  // namespace
}  // namespace snmptest
