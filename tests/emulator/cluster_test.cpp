// Clustered adapters of the emulator without sockets: the configuration of
// clusters and disk sets (errors, shared disks, saved and read back), the
// partners' arbitration by change count, ownership rules, the disk-set
// event on both partners and the list's host buffer.
#include "cluster_model.h"
#include "config.h"
#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include "ct_request.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vyxct;
using vyxemu::Emulator;
using vyxemu::WireReply;

using emutest::Raw;

namespace {

const char* kAdapters = R"("adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x100", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "members": [{"disk": [2,1,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x101", 0], "buses": 3,
  "disks": [{"bus":1,"target":0,"lun":0,"size":4294967296}], "containers": []}])";

vyxemu::EmulatorConfig Parse(const std::string& rest) {
    return vyxemu::ParseConfig(nlohmann::json::parse(std::string("{") + kAdapters + rest + "}"));
}

std::string ParseError(const std::string& rest) {
    try {
        Parse(rest);
    } catch (const vyxemu::ConfigError& e) {
        return e.what();
    }
    return "";
}

TEST(ClusterConfig, SharedBusesGiveThePartnerTheFirstAdaptersDisks) {
    vyxemu::EmulatorConfig c = Parse(R"(, "clusters": [{"adapters": [0, 1], "shared": [[2, 1]]}])");
    const vyxemu::AdapterConfig& b = c.adapters[1];
    ASSERT_EQ(2u, b.disks.size());
    for (const auto& d : b.disks) EXPECT_EQ(1, d.bus);
    EXPECT_EQ(1, b.disks[0].target);
    EXPECT_EQ(2, b.disks[1].target);
}

TEST(ClusterConfig, ErrorsNameTheirPlace) {
    struct Row {
        const char* rest;
        const char* error;
    };
    const Row rows[] = {
        {R"(, "clusters": [{"adapters": [0, 0]}])", "clusters[0].adapters: two different adapters"},
        {R"(, "clusters": [{"adapters": [0, 7]}])", "clusters[0].adapters[1]: no such adapter"},
        {R"(, "clusters": [{"adapters": [0, 1], "shared": [[2, 1], [1, 1]]}])", "clusters[0].shared[1]: bus shared twice"},
        {R"(, "clusters": [{"adapters": [0, 1], "link": 1}])", "clusters[0].link: unknown key"},
        {R"(, "diskSets": [{"creator": 1}])", "diskSets[0].number: required"},
        {R"(, "diskSets": [{"number": 1, "members": [[0, 2, 9, 0]]}])", "diskSets[0].members[0]: no such disk"},
        {R"(, "diskSets": [{"number": 1, "attached": true}])", "diskSets[0].attached: an unowned set cannot be attached"},
        {R"(, "diskSets": [{"number": 1, "members": [[0, 2, 1, 0]]}, {"number": 2, "members": [[0, 2, 1, 0]]}])",
         "diskSets[1].members[0]: disk in two disk sets"},
    };
    for (const Row& r : rows) EXPECT_NE(std::string::npos, ParseError(r.rest).find(r.error)) << r.rest << " -> " << ParseError(r.rest);
}

TEST(ClusterConfig, SavedAndReadBack) {
    vyxemu::EmulatorConfig c = Parse(R"(, "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
        "diskSets": [{"number": "0xfedcba9876543210", "creator": "0x100", "label": "L", "owner": "0x100",
                      "attached": true, "attributes": 3, "changeCount": 9, "members": [[1, 2, 2, 0]]}])");
    ASSERT_EQ(1u, c.cluster.diskSets.size());
    // The partner's name of a shared disk is kept under the first adapter's.
    EXPECT_EQ(0, c.cluster.diskSets[0].members[0].adapter);
    vyxemu::EmulatorConfig again = vyxemu::ParseConfig(vyxemu::ConfigToJson(c));
    EXPECT_TRUE(again == c);
    EXPECT_EQ(0xfedcba9876543210ull, again.cluster.diskSets[0].number);
}

// The two adapters of a cluster, each with a client and an event channel.
class ClusterCommands : public ::testing::Test {
protected:
    ClusterCommands()
        : emu(Parse(R"(, "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
              "diskSets": [{"number": "0x55", "creator": "0x100", "label": "S", "owner": "0x100", "changeCount": 4,
                            "members": [[0, 2, 1, 0]]}])")) {
        for (int a = 0; a < 2; ++a) {
            client[a] = emu.NewClient(a);
            std::uint32_t flags = 2;
            EXPECT_EQ(0, emu.Handle(client[a], VYX_WIRE_OPEN, Raw(&flags, 4)).result);
            channel[a] = 0;
            WireReply r = emu.Handle(client[a], FSACTL_OPEN_GET_ADAPTER_FIB, Raw(&channel[a], 4));
            std::memcpy(&channel[a], r.bytes.data(), 4);
        }
    }
    // One cluster command of adapter a; returns the cluster status and
    // leaves the reply in fib.
    std::uint32_t Cluster(int a, std::uint32_t code, _FIB& fib) {
        return emutest::ClusterCommand(emu, client[a], code, fib);
    }
    std::uint32_t Ownership(int a, std::uint32_t code, std::uint32_t changeCount, std::uint64_t owner) {
        _FIB fib{};
        std::uint8_t* p = fib.data + CLUSTER_PAYLOAD_OFFSET;
        const std::uint64_t number = 0x55, creator = 0x100;
        std::memcpy(p + ds::Number, &number, 8);
        std::memcpy(p + ds::Creator, &creator, 8);
        Set32(p, ds::ChangeCount, changeCount);
        std::memcpy(p + ds::Owner, &owner, 8);
        return Cluster(a, code, fib);
    }
    // A set-list request sent with a mapped host buffer after the block;
    // bufferLength, when not 0, is put in the request's payload.
    static std::vector<std::uint8_t> MappedListSets(std::uint32_t bufferLength) {
        std::vector<std::uint8_t> frame(FIB_SIZE + VYX_WIRE_MAPPED_BUFFER);
        _FIB fib{};
        emutest::SetClusterHeader(fib, CL_LIST_SETS);
        if (bufferLength != 0) Set32(fib.data + CLUSTER_PAYLOAD_OFFSET, dsl::BufferLength, bufferLength);
        std::memcpy(frame.data(), &fib, sizeof fib);
        return frame;
    }
    // Event codes queued on adapter a's channel.
    std::vector<std::uint32_t> Events(int a) {
        std::vector<std::uint32_t> codes;
        for (const _FIB& fib : emutest::QueuedEvents(emu, client[a], channel[a]))
            codes.push_back(FibDataWord(fib, 2) * 100 + FibDataWord(fib, 3));
        return codes;
    }
    Emulator emu;
    int client[2];
    std::uint32_t channel[2];
};

TEST_F(ClusterCommands, TakeNeedsAnUnownedSetAndTheNextChangeCount) {
    EXPECT_EQ(CLS_OWNED, Ownership(1, CL_TAKE, 5, 0x101));     // owned by adapter 0
    EXPECT_EQ(CLS_OWNED, Ownership(1, CL_RELEASE, 5, 0x100));  // only the owner releases
    EXPECT_EQ(CLS_OWNED, Ownership(0, CL_RELEASE, 4, 0x100));  // stale change count
    EXPECT_EQ(CLS_OK, Ownership(0, CL_RELEASE, 5, 0x100));
    EXPECT_EQ(CLS_OWNED, Ownership(1, CL_TAKE, 5, 0x101));     // the count moved on
    EXPECT_EQ(CLS_OK, Ownership(1, CL_TAKE, 6, 0x101));
    EXPECT_EQ(CLS_OWNED, Ownership(0, CL_TAKE, 7, 0x100));     // the partner owns it now
    EXPECT_EQ(CLS_OK, Ownership(0, CL_FORCE, 7, 0x100));
    // Each change raised code 20 (release 6, take 5, force 7) on both; the
    // adapter whose view volume 5 left or entered raised a configuration
    // change (3) and container deleted (16) or added (15) after it.
    EXPECT_EQ(std::vector<std::uint32_t>({2006, 300, 1605, 2005, 2007, 300, 1505}), Events(0));
    EXPECT_EQ(std::vector<std::uint32_t>({2006, 2005, 300, 1505, 2007, 300, 1605}), Events(1));
}

TEST_F(ClusterCommands, TakingMovesTheContainersOfTheSet) {
    ASSERT_EQ(CLS_OK, Ownership(0, CL_RELEASE, 5, 0x100));
    ASSERT_EQ(CLS_OK, Ownership(1, CL_TAKE, 6, 0x101));
    const vyxemu::EmulatorConfig c = emu.CurrentConfig();
    EXPECT_TRUE(c.adapters[0].containers.empty());
    ASSERT_EQ(1u, c.adapters[1].containers.size());
    EXPECT_EQ(5u, c.adapters[1].containers[0].number);
    EXPECT_EQ(2, c.adapters[1].containers[0].members[0].bus);
}

TEST_F(ClusterCommands, ManySetsGoToTheHostBufferOnlyWhenOneIsMapped) {
    for (std::uint64_t n = 0; n < 20; ++n) {
        vyxemu::DiskSetConfig s;
        s.number = 0x1000 + n;
        s.creator = 0x100;
        s.owner = 0x100;
        emu.Cluster().diskSets.push_back(s);
    }
    _FIB fib{};
    Set32(fib.data + CLUSTER_PAYLOAD_OFFSET, dsl::BufferLength, dsl::BUFFER_SIZE);
    EXPECT_EQ(CLS_FAILED, Cluster(0, CL_LIST_SETS, fib));

    const std::vector<std::uint8_t> frame = MappedListSets(dsl::BUFFER_SIZE);
    WireReply r = emu.Handle(client[1], VYX_WIRE_SENDFIB_MAPPED, frame);
    ASSERT_EQ(0, r.result);
    ASSERT_EQ(frame.size(), r.bytes.size());
    std::memcpy(&fib, r.bytes.data(), sizeof fib);
    EXPECT_EQ(CLS_OK, FibDataWord(fib, 0));
    EXPECT_EQ(21u, Get32(fib.data + CLUSTER_PAYLOAD_OFFSET, dsl::Count));
    const std::uint8_t* buffer = r.bytes.data() + FIB_SIZE;
    EXPECT_EQ(0x55u, Get32(buffer, 0));
    EXPECT_EQ(0x1013u, Get32(buffer, 8 * 20));
    EXPECT_EQ(0x100u, Get32(buffer, 8 * 21));
}

// A word fault of a cluster command: word 0 refuses it, any other word is
// set in the reply of the command carried out; the request log names the
// command's code, also for a block sent with a mapped buffer.
TEST_F(ClusterCommands, AWordFaultSetsAnyWordOfTheReplyAndTheLogNamesTheCode) {
    std::vector<std::string> log;
    emu.SetLog([&log](const std::string& line) { log.push_back(line); });
    ASSERT_EQ("ok", emu.Control("fail cluster 15 word 8 value 65"));
    _FIB fib{};
    std::uint8_t* p = fib.data + CLUSTER_PAYLOAD_OFFSET;
    const std::uint64_t number = 0x55, creator = 0x100;
    std::memcpy(p + dsm::Number, &number, 8);
    std::memcpy(p + dsm::Creator, &creator, 8);
    EXPECT_EQ(CLS_OK, Cluster(0, CL_LIST_MEMBERS, fib));
    EXPECT_EQ(65u, FibDataWord(fib, 8));
    EXPECT_EQ(65u, Get32(fib.data + CLUSTER_PAYLOAD_OFFSET, dsm::Count));
    EXPECT_EQ(DriveHandle(2, 1, 0), Get32(fib.data + CLUSTER_PAYLOAD_OFFSET, dsm::Handles));
    // The fault is used up: the next answer is the adapter's own.
    EXPECT_EQ(CLS_OK, Cluster(0, CL_LIST_MEMBERS, fib));
    EXPECT_EQ(1u, Get32(fib.data + CLUSTER_PAYLOAD_OFFSET, dsm::Count));
    // Word 0 still refuses the command.
    ASSERT_EQ("ok", emu.Control("fail cluster 15 word 0 value 9"));
    EXPECT_EQ(9u, Cluster(0, CL_LIST_MEMBERS, fib));

    ASSERT_EQ(0, emu.Handle(client[1], VYX_WIRE_SENDFIB_MAPPED, MappedListSets(0)).result);
    ASSERT_EQ(4u, log.size());
    for (int i = 0; i < 3; ++i) EXPECT_NE(log[i].find(" SENDFIB fib 550 cluster 15 word0 "), std::string::npos) << log[i];
    EXPECT_NE(log[3].find(" SENDFIB_MAPPED fib 550 cluster 14 word0 1 "), std::string::npos) << log[3];
}

}  // namespace
