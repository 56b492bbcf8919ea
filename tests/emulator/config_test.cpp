// Configuration and state files of the emulator.
#include "config.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

using nlohmann::json;
using vyxemu::AdapterConfig;
using vyxemu::ConfigError;
using vyxemu::EmulatorConfig;

namespace {

// Owns a fresh directory under /tmp for one test and deletes it with all its contents when the
// test ends.
class TempDir {
public:
    TempDir() {
        // mkdtemp rewrites the XXXXXX in place, so the template has to be a writable array, not a
        // string literal.
        char buf[] = "/tmp/vyxemu-config-XXXXXX";
        path_ = mkdtemp(buf);
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps remove_all from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(EmulatorConfig, DefaultIsOneAdapterWithDisksOnSeveralBuses) {
    EmulatorConfig c = vyxemu::DefaultConfig();
    ASSERT_EQ(c.adapters.size(), 1u);
    const AdapterConfig& a = c.adapters[0];
    EXPECT_EQ(a.index, 0);
    std::set<int> buses;
    for (const auto& d : a.disks) {
        buses.insert(d.bus);
        EXPECT_FALSE(d.vendor.empty());
        EXPECT_FALSE(d.product.empty());
        // Disk sizes are whole 512-byte sectors; the rejects table refuses a size of 1000.
        EXPECT_EQ(d.size % 512, 0u);
    }
    EXPECT_GE(buses.size(), 2u);
    EXPECT_GE(a.disks.size(), 4u);
}

TEST(EmulatorConfig, JsonRoundTripKeepsEveryField) {
    EmulatorConfig c = vyxemu::DefaultConfig();
    // A second adapter at index 2 with non-default values in many fields, so the round trip checks
    // more than the defaults.
    AdapterConfig b = vyxemu::DefaultAdapter(2);
    b.platform = 13;
    b.oem = 2;
    b.clusterMode = 2;
    b.clusterFlag = 1;
    b.clusterWords = {7, 8};
    b.infoWords[19] = 0xDEADBEEF;
    b.paused = true;
    b.driverCompatible = false;
    b.hostDisks.push_back({3, 0, 0, 1, 0, true, true, false, false, "c0t1d0"});
    // A leftover of container 0's number over its partition, written at an
    // age of its own.
    ASSERT_FALSE(b.containers.empty());
    // A copy of container 0 marked not configured, with its own age and uid: the only kind of
    // container allowed to keep a configAge, as a case in the rejects table shows.
    vyxemu::ContainerConfig leftover = b.containers[0];
    leftover.configured = false;
    leftover.configAge = 3;
    leftover.uid = 77;
    b.containers.push_back(leftover);
    c.adapters.push_back(b);
    // Equality after ConfigToJson and ParseConfig shows that every field set above is both written
    // and read.
    EXPECT_EQ(vyxemu::ParseConfig(vyxemu::ConfigToJson(c)), c);
}

// Numbers may be hex strings such as "0x385" and may sit beside plain decimal numbers, like build
// 3172, in the same object.
TEST(EmulatorConfig, NumbersMayBeHexStrings) {
    EmulatorConfig c = vyxemu::ParseConfig(json::parse(R"({"adapters":[{"index":1,
        "featureFlags":"0x385","firmwareRevision":{"external":"0x02000300","build":3172}}]})"));
    ASSERT_EQ(c.adapters.size(), 1u);
    EXPECT_EQ(c.adapters[0].featureFlags, 0x385u);
    EXPECT_EQ(c.adapters[0].firmwareRevision.external, 0x02000300u);
}

// Without a disks key the adapter gets default disks only on its own buses (one bus here, so all
// on bus 0); an explicit empty list means no disks at all.
TEST(EmulatorConfig, AdapterWithoutDiskListKeepsDefaultDisksOfItsBuses) {
    EmulatorConfig c = vyxemu::ParseConfig(json::parse(R"({"adapters":[{"index":0,"buses":1}]})"));
    ASSERT_FALSE(c.adapters[0].disks.empty());
    for (const auto& d : c.adapters[0].disks) EXPECT_EQ(d.bus, 0);
    EmulatorConfig empty = vyxemu::ParseConfig(json::parse(R"({"adapters":[{"index":0,"disks":[]}]})"));
    EXPECT_TRUE(empty.adapters[0].disks.empty());
}

struct BadConfig {
    const char* json;
    const char* mentions;
};

class EmulatorConfigRejects : public ::testing::TestWithParam<BadConfig> {};

// The message only has to contain the key anywhere, unlike the prefix check in the cache tests;
// FAIL() ends the test when a document is accepted.
TEST_P(EmulatorConfigRejects, NamesTheOffendingKey) {
    try {
        vyxemu::ParseConfig(json::parse(GetParam().json));
        FAIL() << "accepted " << GetParam().json;
    } catch (const ConfigError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().mentions), std::string::npos) << e.what();
    }
}

// Out-of-range cases: index 16 and -1, platform 4294967296 (2^32, past 32 bits), target 16, buses
// 11, and bus 1 on an adapter with one bus; a misspelled key such as "platfrom" is named as given.
INSTANTIATE_TEST_SUITE_P(
    Table, EmulatorConfigRejects,
    ::testing::Values(
        BadConfig{R"([])", "config"},
        BadConfig{R"({})", "adapters"},
        BadConfig{R"({"adapters":[],"extra":1})", "extra"},
        BadConfig{R"({"adapters":[{}]})", "index"},
        BadConfig{R"({"adapters":[{"index":16}]})", "index"},
        BadConfig{R"({"adapters":[{"index":-1}]})", "index"},
        BadConfig{R"({"adapters":[{"index":0},{"index":0}]})", "used twice"},
        BadConfig{R"({"adapters":[{"index":0,"platfrom":1}]})", "platfrom"},
        BadConfig{R"({"adapters":[{"index":0,"platform":-3}]})", "platform"},
        BadConfig{R"({"adapters":[{"index":0,"platform":4294967296}]})", "platform"},
        BadConfig{R"({"adapters":[{"index":0,"platform":"0x1zz"}]})", "platform"},
        BadConfig{R"({"adapters":[{"index":0,"buses":11}]})", "buses"},
        BadConfig{R"({"adapters":[{"index":0,"infoWords":{"0":1}}]})", "infoWords.0"},
        BadConfig{R"({"adapters":[{"index":0,"serial":[1]}]})", "serial"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"bus":0,"target":0}]}]})", "size"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"bus":0,"target":0,"size":1000}]}]})", "size"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"bus":0,"target":16,"size":512}]}]})", "target"},
        BadConfig{R"({"adapters":[{"index":0,"buses":1,"disks":[{"bus":1,"target":0,"size":512}]}]})", "bus"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"target":1,"size":512},{"target":1,"size":512}]}]})",
                  "two disks"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":512,"vendor":"TOOLONGVENDOR"}]}]})", "vendor"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":512,"product":"a\nb"}]}]})", "product"},
        BadConfig{R"({"adapters":[{"index":0,"hostDisks":[{"name":"x"}]}]})", "container"},
        BadConfig{R"({"adapters":[{"index":0,"hostDisks":[{"container":1,"name":"c0t0d0s0xyz"}]}]})", "name"},
        BadConfig{R"({"adapters":[{"index":0,"hostDisks":[{"container":1},{"container":1}]}]})", "twice"},
        // Only a container the adapter does not describe keeps an age of its own.
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":8589934592}],"containers":[{"number":0,"type":"volume",
                   "configAge":2,"members":[{"disk":[0,0,0],"size":1048576}]}]}]})",
                  "configAge"},
        // The hidden numbers of a reconfiguration under way: at or above the
        // host's limit, used by nothing else.
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":8589934592}],"containers":[{"number":0,"type":"volume",
                   "members":[{"disk":[0,0,0],"size":1048576}],"reconfigure":{"type":"stripe","source":5}}]}]})",
                  "partner 5"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":8589934592}],"containers":[{"number":0,"type":"volume",
                   "members":[{"disk":[0,0,0],"size":1048576}],"reconfigure":{"type":"stripe","source":40,"dest":40}}]}]})",
                  "partner 40"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":8589934592}],"containers":[
                   {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":1048576}],
                    "reconfigure":{"type":"stripe","dest":30}},
                   {"number":30,"type":"volume","members":[{"disk":[0,0,0],"size":1048576}]}]}]})",
                  "partner 30"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":8589934592}],"containers":[{"number":0,"type":"volume",
                   "members":[{"disk":[0,0,0],"size":1048576}],"reconfigure":{"type":"stripe","disks":[[0,0,0,1000]]}}]}]})",
                  "64 KiB"},
        BadConfig{R"({"adapters":[{"index":0,"disks":[{"size":8589934592}],"containers":[{"number":0,"type":"volume",
                   "members":[{"disk":[0,0,0],"size":1048576}],"reconfigure":{"type":"raid10",
                   "disks":[[0,0,0,1048576],[0,0,0,1048576],[0,0,0,1048576]]}}]}]})",
                  "even number"}),
                         vyxtest::FieldName(&BadConfig::mentions));

TEST(EmulatorState, SaveAndLoadRoundTripWithoutLeftovers) {
    TempDir dir;
    const std::string path = dir.path() + "/state.json";
    EmulatorConfig c = vyxemu::DefaultConfig();
    c.adapters[0].paused = true;
    c.adapters.push_back(vyxemu::DefaultAdapter(5));
    // Saving reports failure by returning false, while loading throws ConfigError.
    ASSERT_TRUE(vyxemu::SaveConfigFile(path, c));
    EXPECT_EQ(vyxemu::LoadConfigFile(path), c);
    // Saving again replaces the file whole and leaves no temporary behind.
    c.adapters.pop_back();
    ASSERT_TRUE(vyxemu::SaveConfigFile(path, c));
    EXPECT_EQ(vyxemu::LoadConfigFile(path), c);
    // Exactly one entry in the directory shows that the save left no temporary file next to
    // state.json.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

TEST(EmulatorState, LoadReportsUnreadableAndMalformedFiles) {
    TempDir dir;
    EXPECT_THROW(vyxemu::LoadConfigFile(dir.path() + "/missing.json"), ConfigError);
    const std::string bad = dir.path() + "/bad.json";
    // A truncated document, cut off inside the adapters array, has to fail to parse, just as a
    // missing file does.
    std::ofstream(bad) << "{\"adapters\": [";
    EXPECT_THROW(vyxemu::LoadConfigFile(bad), ConfigError);
}

TEST(EmulatorState, SaveIntoMissingDirectoryFails) {
    TempDir dir;
    // The save does not create missing parent directories; it returns false.
    EXPECT_FALSE(vyxemu::SaveConfigFile(dir.path() + "/no/such/state.json", vyxemu::DefaultConfig()));
}

}  // namespace
