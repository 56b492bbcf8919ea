// vyxcli against the emulator where one run is not enough: a spare taking
// a failed member's place while the rebuild runs and after it ended, the
// battery state the control channel sets as the cache and NVRAM commands
// and the battery dump show it, the battery reconditioning and the clearing
// of the file-system NVRAM cache.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;

const char* const kConfig = R"({"adapters":[{"index":0,"featureFlags":"0x105","disks":[
 {"bus":0,"target":0,"lun":0,"size":1073741824},{"bus":0,"target":1,"lun":0,"size":1073741824},
 {"bus":1,"target":0,"lun":0,"size":1073741824},{"bus":2,"target":0,"lun":0,"size":1073741824}],
 "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":65536000}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":65536000},{"disk":[1,0,0],"size":65536000}]}],
 "spares":{"containers":[{"number":1,"disks":[[2,0,0]]}]},
 "cache":{"containers":[{"number":1,"rawBuffers":7},{"number":5,"rawBuffers":3}]}}]})";

class DiagnosticCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    // One batch of commands after "open vyx0", with the engineering tables.
    std::string Run(const std::vector<std::string>& commands) {
        std::vector<std::string> args = {VYXCLI_BIN, "lqd", "-s", "open", "vyx0"};
        for (const std::string& c : commands) {
            args.push_back(":");
            args.push_back(c);
        }
        CliRun r = RunProgram(args, emu.root());
        return r.out;
    }
    // The emulator's saved state.
    nlohmann::json State() const {
        std::ifstream in(emu.statePath());
        return nlohmann::json::parse(in);
    }
    static bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
    EmulatorFixture emu;
};

TEST_F(DiagnosticCli, ASpareTakesAFailedMembersPlaceAndTheMirrorIsNormalAfterTheRebuild) {
    std::string out = Run({"container show failover 1"});
    EXPECT_TRUE(Has(out, "  1       2:00:0 \n")) << out;
    // The rebuild is held from its start, so that it has not moved when
    // the listing reads it.
    ASSERT_EQ(emu.ctl("job 0 hold new"), "ok");
    ASSERT_EQ(emu.ctl("member 0 fail 1 1"), "ok rebuild 1");
    out = Run({"container list /full 1", "container show failover 1"});
    // The spare's partition is being rebuilt, not dead: no "!" mark.
    EXPECT_TRUE(Has(out, "2:00:0 64.0KB:62.5MB UnProt        Rebuild   0%    1")) << "the spare rebuilds: " << out;
    EXPECT_TRUE(Has(out, "2:00:0")) << "the spare is a member now: " << out;
    EXPECT_TRUE(Has(out, "  1       --- No Devices Assigned ---\n")) << out;
    ASSERT_EQ(emu.ctl("job 0 finish 1"), "ok");
    out = Run({"container list /full 1"});
    EXPECT_FALSE(Has(out, "Rebuild")) << out;
    EXPECT_TRUE(Has(out, "2:00:0 64.0KB:62.5MB Normal")) << out;
}

TEST_F(DiagnosticCli, TheBatteryStateShowsInTheCacheStatusTheNvramRowAndTheDump) {
    struct Case {
        const char* state;
        const char* writeStatus;  // write cache enabled while protected
        const char* nvram;
    };
    const Case cases[] = {
        {"normal", "Active, protected", "Normal"},
        {"low", "Inactive, battery low", "Low power"},
        {"reconditioning", "Inactive, battery reconditioning", "Reconditioning"},
        {"none", "Inactive, battery not present", "None or Dead"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(emu.ctl(std::string("battery 0 ") + c.state), "ok");
        const std::string out = Run({"container show cache 1", "config DiagnosticShowFs_nvram_cache"});
        EXPECT_TRUE(Has(out, std::string("Write Cache Status        : ") + c.writeStatus + "\n")) << out;
        EXPECT_TRUE(Has(out, std::string("Battery State: ") + c.nvram + "\n")) << out;
    }
    // Without a battery its values are unknown in the dump.
    const std::string out = Run({"diagnostic dump text"});
    EXPECT_TRUE(Has(out, "\nFull Charge Capacity:      Unknown")) << out;
    EXPECT_TRUE(Has(out, "Dump Complete.\n")) << out;
}

// The dump begins with the adapter's details: when they cannot be read (the
// battery's NVRAM request refused or failed) the command ends with that
// failure, and no dump follows it.
TEST_F(DiagnosticCli, ADumpWhoseDetailsCannotBeReadStopsWithTheFailure) {
    const std::string healthy = Run({"diagnostic dump text"});
    ASSERT_TRUE(Has(healthy, "Controller Information\n")) << healthy;
    ASSERT_TRUE(Has(healthy, "\nFull Charge Capacity:")) << healthy;
    ASSERT_TRUE(Has(healthy, "Dump Complete.\n")) << healthy;
    // The NVRAM requests an open alone makes pass; the details' is failed.
    ASSERT_EQ(emu.ctl("reset counters"), "ok");
    (void)Run({});
    const std::string opening = emu.ctl("count fib 300");
    ASSERT_EQ(opening.rfind("ok ", 0), 0u) << opening;
    for (const char* fault : {"status 2", "errno EIO"}) {
        SCOPED_TRACE(fault);
        ASSERT_EQ(emu.ctl(std::string("fail fib 300 ") + fault + " skip " + opening.substr(3)), "ok");
        ASSERT_EQ(emu.ctl("reset counters"), "ok");
        const std::string out = Run({"diagnostic dump text"});
        EXPECT_EQ(emu.ctl("faults"), "ok 0") << "the fault fired";
        const size_t at = out.find("Executing: diagnostic dump text");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string shown = out.substr(at);
        EXPECT_TRUE(Has(shown, "Command Error: <")) << shown;
        EXPECT_FALSE(Has(shown, "Controller Information")) << shown;
        EXPECT_FALSE(Has(shown, "Full Charge Capacity")) << shown;
        EXPECT_FALSE(Has(shown, "Dump Complete.")) << shown;
        ASSERT_EQ(emu.ctl("clear faults"), "ok");
    }
}

// Reconditioning is one request (sub-request 10) after which the battery
// reconditions until the adapter ends it; the NVRAM and every container's
// cached data stay as they were.
TEST_F(DiagnosticCli, BatteryReconditionStartsAReconditioningAndKeepsTheCache) {
    const nlohmann::json before = State();
    std::string out = Run({"controller battery_recondition"});
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_EQ(emu.ctl("count fib 300"), "ok 1");
    EXPECT_EQ(emu.ctl("battery 0 show"), "ok reconditioning running reconditions 1 new 0");
    nlohmann::json after = State();
    EXPECT_EQ(after["adapters"][0]["cache"], before["adapters"][0]["cache"]) << "no cached write was dropped";
    EXPECT_EQ(after["adapters"][0]["nvram"]["state"], before["adapters"][0]["nvram"]["state"]);
    out = Run({"config DiagnosticShowFs_nvram_cache"});
    EXPECT_TRUE(Has(out, "Battery State: Reconditioning\n")) << out;
    // Asked again while it runs: it goes on.
    out = Run({"controller battery_recondition"});
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_EQ(emu.ctl("battery 0 show"), "ok reconditioning running reconditions 1 new 0");
    ASSERT_EQ(emu.ctl("battery 0 finish"), "ok");
    out = Run({"config DiagnosticShowFs_nvram_cache"});
    EXPECT_TRUE(Has(out, "Battery State: Normal\n")) << out;
    after = State();
    EXPECT_EQ(after["adapters"][0]["cache"], before["adapters"][0]["cache"]);
}

// Clearing the file-system NVRAM cache releases the raw buffers of
// container slots that hold no container; the adapter gets no NVRAM request
// and the cached data of the containers that exist stays.
TEST_F(DiagnosticCli, ClearingTheNvramCacheReleasesOrphanedRawBuffersOnly) {
    std::string out = Run({"config DiagnosticShowFs_nvram_cache"});
    EXPECT_TRUE(Has(out, "General State: Error\n")) << "slot 5 holds raw buffers of no container: " << out;
    ASSERT_EQ(emu.ctl("reset counters"), "ok");
    out = Run({"config DiagnosticClearFs_nvram_cache"});
    EXPECT_EQ(out.find("Command Error"), std::string::npos) << out;
    EXPECT_EQ(emu.ctl("count fib 300"), "ok 0") << "no NVRAM request";
    EXPECT_EQ(emu.ctl("battery 0 show"), "ok normal reconditions 0 new 0");
    const nlohmann::json after = State();
    for (const nlohmann::json& c : after["adapters"][0]["cache"]["containers"]) {
        if (c["number"] == 5) {
            EXPECT_EQ(c["rawBuffers"], 0) << c;
        }
        if (c["number"] == 1) {
            EXPECT_EQ(c["rawBuffers"], 7) << "a container's cached data stays: " << c;
        }
    }
    out = Run({"config DiagnosticShowFs_nvram_cache"});
    EXPECT_TRUE(Has(out, "General State: Enabled\n")) << out;
    // A read-only open may not clear.
    CliRun r = RunProgram({VYXCLI_BIN, "lqd", "-s", "open", "/readonly", "vyx0", ":",
                           "config DiagnosticClearFs_nvram_cache"},
                          emu.root());
    EXPECT_TRUE(Has(r.out, "Command Error: <")) << r.out;
}

// A controller that does not allow reconditioning (feature bit 0x200)
// refuses before anything is sent; without a battery the adapter refuses.
// /disks lists the drives' soft-error flags whenever it is typed, whatever
// the value typed with it.
TEST_F(DiagnosticCli, SoftErrorDisksAreListedWheneverTheSwitchIsTyped) {
    const struct {
        const char* line;
        bool listed;
    } rows[] = {{"diagnostic soft_error show", false},
                {"diagnostic soft_error show /disks", true},
                {"diagnostic soft_error show /disks=false", true}};
    for (const auto& row : rows) {
        CliRun r = RunProgram({VYXCLI_BIN, "clusterforall", "-s", "open", "vyx0", ":", row.line}, emu.root());
        EXPECT_TRUE(Has(r.out, "PER State: ")) << row.line << "\n" << r.out;
        EXPECT_EQ(Has(r.out, "PER State  PER Supported\n------  ---------  -------------\n0:00:0  "), row.listed)
            << row.line << "\n" << r.out;
    }
}

TEST(DiagnosticCliRefusals, BatteryReconditionRefusals) {
    struct Case {
        const char* config;
        const char* ctl;  // set up before the command
        const char* error;
        const char* fibs;  // NVRAM requests sent
    };
    const Case cases[] = {
        {R"({"adapters":[{"index":0,"featureFlags":"0x305"}]})", nullptr,
         "Command Error: <This controller does not allow battery reconditioning.>\n", "ok 0"},
        {R"({"adapters":[{"index":0,"featureFlags":"0x105"}]})", "battery 0 none", "Command Error: <", "ok 1"},
    };
    for (const Case& c : cases) {
        EmulatorFixture emu;
        ASSERT_TRUE(emu.start(c.config)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        if (c.ctl != nullptr) {
            ASSERT_EQ(emu.ctl(c.ctl), "ok");
        }
        CliRun r = RunProgram({VYXCLI_BIN, "-s", "open", "vyx0", ":", "controller battery_recondition"}, emu.root());
        EXPECT_NE(r.out.find(c.error), std::string::npos) << c.config << ": " << r.out;
        EXPECT_EQ(emu.ctl("count fib 300"), c.fibs) << c.config;
        EXPECT_EQ(emu.ctl("battery 0 show").find("running"), std::string::npos) << c.config;
    }
}

}  // namespace
