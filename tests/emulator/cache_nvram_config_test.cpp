// The cache, spares and NVRAM keys of an adapter's configuration: they
// survive the state file, and bad values are refused with their path.
#include "config.h"

#include "adapter_model.h"
#include "nvram_battery.h"

#include <cerrno>
#include <chrono>

#include <gtest/gtest.h>

#include <string>

using nlohmann::json;

namespace {

// Pastes extra straight after the index key, so extra must be empty or start with a comma;
// Adapter("") gives {"adapters":[{"index":0}]}, and any extra keys land inside adapter 0.
json Adapter(const std::string& extra) {
    return json::parse(R"({"adapters":[{"index":0)" + extra + "}]}");
}

TEST(CacheNvramConfig, SurvivesTheStateFile) {
    // One document sets a value in the cache, spares and NVRAM sections, so a single parse and
    // round trip covers all three; the NVRAM size is given as the hex string "0x100000".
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
    // Writing the parsed config back to JSON and parsing it again must give an equal config, so
    // every key read above is also written by ConfigToJson.
    EXPECT_TRUE(vyxemu::ParseConfig(vyxemu::ConfigToJson(first)) == first);
    // The defaults: a healthy battery and two history entries.
    const vyxemu::EmulatorConfig plain = vyxemu::ParseConfig(Adapter(""));
    // With no nvram key at all, the battery reads as 2, which the reconditioning test below treats
    // as a state that cannot hold a running reconditioning.
    EXPECT_EQ(plain.adapters[0].nvram.battery, 2u);
    EXPECT_EQ(plain.adapters[0].nvram.history.size(), 2u);
}

TEST(CacheNvramConfig, BadValuesNameTheirKey) {
    struct Case {
        const char* extra;
        const char* where;
    };
    // Each case names the path its error message must begin with; an ordering fault such as
    // minRead 10 above maxRead 9 is blamed on the cache object itself, not on either key.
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
            // rfind with position 0 matches only at index 0, so the path has to be the message's
            // prefix; appearing later in the message does not pass.
            EXPECT_EQ(std::string(e.what()).rfind(c.where, 0), 0u) << e.what();
        }
    }
}

}  // namespace

namespace {

// A reconditioning the adapter was asked for runs its configured time from
// when the emulator first sees it, then the battery is normal with its event.
TEST(CacheNvramConfig, AReconditioningEndsByItselfWithItsEvent) {
    const vyxemu::EmulatorConfig config = vyxemu::ParseConfig(
        Adapter(R"(,"nvram":{"battery":3,"reconditionRunning":true,"reconditionSeconds":8,"reconditions":1})"));
    vyxemu::AdapterModel adapter(config.adapters[0]);
    const std::uint32_t channel = adapter.OpenChannel(1);
    // Only differences from t0 matter; one hour past the clock's epoch is an arbitrary fixed
    // start.
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    EXPECT_EQ(vyxemu::BatteryDelayMs(adapter, t0), 0) << "not yet timed";
    // The first AdvanceBattery at t0 starts the 8-second clock and reports no change.
    EXPECT_FALSE(vyxemu::AdvanceBattery(adapter, t0));
    // 3 s into the 8 s run, 8000 - 3000 = 5000 ms remain.
    EXPECT_EQ(vyxemu::BatteryDelayMs(adapter, t0 + std::chrono::seconds(3)), 5000);
    // At 7999 ms the run is still 1 ms short, so the battery stays reconditioning.
    EXPECT_FALSE(vyxemu::AdvanceBattery(adapter, t0 + std::chrono::milliseconds(7999)));
    EXPECT_EQ(adapter.Config().nvram.battery, vyxemu::kBatteryReconditioning);
    _FIB fib;
    EXPECT_EQ(adapter.NextFib(1, channel, fib), EAGAIN) << "no event while it runs";
    // At exactly 8 s the run ends, AdvanceBattery reports the change, and the battery event is
    // queued.
    EXPECT_TRUE(vyxemu::AdvanceBattery(adapter, t0 + std::chrono::seconds(8)));
    EXPECT_EQ(adapter.Config().nvram.battery, vyxemu::kBatteryNormal);
    EXPECT_FALSE(adapter.Config().nvram.reconditionRunning);
    // -1 means no reconditioning is left to wait for.
    EXPECT_EQ(vyxemu::BatteryDelayMs(adapter, t0 + std::chrono::seconds(9)), -1);
    ASSERT_EQ(adapter.NextFib(1, channel, fib), 0) << "the battery event";
    // The end is reported once; a later advance finds nothing running and returns false.
    EXPECT_FALSE(vyxemu::AdvanceBattery(adapter, t0 + std::chrono::seconds(20)));
    // Running is saved; a running reconditioning needs the reconditioning state.
    EXPECT_THROW(vyxemu::ParseConfig(Adapter(R"(,"nvram":{"battery":2,"reconditionRunning":true})")),
                 vyxemu::ConfigError);
}

}  // namespace
