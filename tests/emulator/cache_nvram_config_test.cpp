// The cache, spares and NVRAM keys of an adapter's configuration: they
// survive the state file, and bad values are refused with their path.
#include "config.h"

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;

namespace {

json Adapter(const std::string& extra) {
    return json::parse(R"({"adapters":[{"index":0)" + extra + "}]}");
}

TEST(CacheNvramConfig, SurvivesTheStateFile) {
    const json doc = Adapter(R"(,
      "cache":{"blockSize":512,"minRead":1,"maxRead":9,"counters":[1,2,3],
               "containers":[{"number":2,"read":0,"write":2,"rawBuffers":5,"words":[7,8]}]},
      "spares":{"global":[[2,4,0]],"containers":[{"number":1,"disks":[[0,2,0],[1,1,0]]}],"autoFailover":4},
      "nvram":{"state":3,"battery":1,"size":"0x100000","history":["a\n"],"lastHistory":[],"moderationTimer":9})");
    const vyxemu::EmulatorConfig first = vyxemu::ParseConfig(doc);
    const vyxemu::AdapterConfig& a = first.adapters[0];
    EXPECT_EQ(a.cache.blockSize, 512u);
    EXPECT_EQ(a.cache.counters[2], 3u);
    EXPECT_EQ(a.cache.containers.at(2).rawBuffers, 5u);
    EXPECT_EQ(a.spares.containers.at(1).size(), 2u);
    EXPECT_EQ(a.spares.autoFailover, 4u);
    EXPECT_EQ(a.nvram.size, 0x100000u);
    EXPECT_EQ(a.nvram.history.size(), 1u);
    EXPECT_TRUE(vyxemu::ParseConfig(vyxemu::ConfigToJson(first)) == first);
    // The defaults: a healthy battery and two history entries.
    const vyxemu::EmulatorConfig plain = vyxemu::ParseConfig(Adapter(""));
    EXPECT_EQ(plain.adapters[0].nvram.battery, 2u);
    EXPECT_EQ(plain.adapters[0].nvram.history.size(), 2u);
}

TEST(CacheNvramConfig, BadValuesNameTheirKey) {
    struct Case {
        const char* extra;
        const char* where;
    };
    const Case cases[] = {
        {R"(,"cache":{"colour":1})", "adapters[0].cache.colour"},
        {R"(,"cache":{"minRead":10,"maxRead":9})", "adapters[0].cache"},
        {R"(,"cache":{"containers":[{"number":64}]})", "adapters[0].cache.containers[0].number"},
        {R"(,"spares":{"global":[[0,16,0]]})", "adapters[0].spares.global[0]"},
        {R"(,"spares":{"containers":[{"number":1}]})", "adapters[0].spares.containers[0]"},
        {R"(,"nvram":{"battery":4})", "adapters[0].nvram.battery"},
        {R"(,"nvram":{"history":["0123456789012345678901234567890123456789012345678901234567890"]})",
         "adapters[0].nvram.history[0]"},
    };
    for (const Case& c : cases) {
        try {
            vyxemu::ParseConfig(Adapter(c.extra));
            ADD_FAILURE() << c.extra << " was accepted";
        } catch (const vyxemu::ConfigError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
        }
    }
}

}  // namespace
