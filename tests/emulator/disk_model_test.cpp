// The emulator's disk model: its configuration keys (read, refused, saved
// only when they differ from a plain disk) and the "disk" control commands
// with the events they raise.
#include "config.h"
#include "emulator.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vyxemu::ConfigError;

namespace {

// Wraps a disks array in a config holding one adapter at index 0, so each test row below only
// needs to write the disk objects.
vyxemu::EmulatorConfig Parse(const std::string& disks) {
    return vyxemu::ParseConfig(json::parse(R"({"adapters":[{"index":0,"disks":)" + disks + "}]}"));
}

TEST(DiskModel, KeysRoundTripAndPlainDisksStayPlain) {
    // Three disks: one with a type and identity, one setting every model key, and one with only
    // its place and size.
    const auto c = Parse(R"([{"bus":0,"target":0,"size":512,"type":3,"identity":"00000000SAF-TE"},
        {"bus":1,"target":2,"size":1048576,"primaryDefects":[[1,2,3]],"grownDefects":[[16777215,255,4294967295]],
         "smartPage":{"mrie":3,"interval":100},"smartMask":{"flags":1},"smartErrors":4,"initialized":false,
         "dosPartition":true,"failing":true,"wide":false,"syncRate":20},
        {"bus":2,"target":3,"size":1048576}])");
    const auto& d = c.adapters[0].disks;
    EXPECT_EQ(d[0].model.type, 3u);
    EXPECT_EQ(d[1].model.grownDefects[0].cylinder, 16777215u);
    EXPECT_EQ(d[1].model.smartPage.mrie, 3u);
    EXPECT_EQ(d[1].model.smartPage.interval, 100u);
    EXPECT_EQ(d[1].model.smartMask.flags, 1u);
    EXPECT_EQ(d[1].model.smartMask.reportCount, 0xFFFFFFFFu);  // the rest of the default mask
    // Saving and parsing again must give an equal config, including mask fields filled from the
    // default.
    const json saved = vyxemu::ConfigToJson(c);
    EXPECT_EQ(vyxemu::ParseConfig(saved), c);
    // A plain disk is saved with its identity only.
    EXPECT_EQ(saved["adapters"][0]["disks"][2].size(), 8u) << saved["adapters"][0]["disks"][2].dump();
}

// Each row holds a disk that must be refused and the key path its error must name.
TEST(DiskModel, BadKeysAreRefusedWithTheirPath) {
    // The values sit just past what is accepted: cylinder 16777216 against the 16777215 taken
    // above, head 256, a defect of two numbers instead of three, mrie 16, an unknown key, a
    // 21-character identity and a number where a boolean belongs.
    const struct {
        const char* disk;
        const char* where;
    } rows[] = {
        {R"({"bus":0,"target":0,"size":512,"grownDefects":[[16777216,0,0]]})", "grownDefects[0]"},
        {R"({"bus":0,"target":0,"size":512,"primaryDefects":[[1,256,0]]})", "primaryDefects[0]"},
        {R"({"bus":0,"target":0,"size":512,"primaryDefects":[[1,2]]})", "primaryDefects[0]"},
        {R"({"bus":0,"target":0,"size":512,"smartPage":{"mrie":16}})", "smartPage.mrie"},
        {R"({"bus":0,"target":0,"size":512,"smartPage":{"colour":1}})", "smartPage.colour"},
        {R"({"bus":0,"target":0,"size":512,"identity":"012345678901234567890"})", "identity"},
        {R"({"bus":0,"target":0,"size":512,"failing":1})", "failing"},
    };
    for (const auto& row : rows) {
        try {
            Parse(std::string("[") + row.disk + "]");
            // Reached only when Parse accepted the row.
            ADD_FAILURE() << row.disk;
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(row.where), std::string::npos) << e.what();
        }
    }
}

TEST(DiskModel, ControlCommandsChangeTheDiskAndRaiseEvents) {
    vyxemu::Emulator emu(vyxemu::DefaultConfig());
    int changes = 0;
    emu.SetChangeHandler([&] { ++changes; });
    const int client = emu.NewClient(0);
    vyxemu::AdapterModel& a = *emu.Adapter(0);
    a.OpenChannel(client);
    // Drains every queued block without waiting and returns data word 2 of each, the event code,
    // so each call sees only the events since the previous one.
    auto events = [&] {
        std::vector<std::uint32_t> codes;
        _FIB fib;
        while (a.NextFib(client, 1, fib) == 0) codes.push_back(FibDataWord(fib, 2));
        return codes;
    };
    // The default config's six disks, written as bus:target:lun.
    EXPECT_EQ(emu.Control("disk 0 list"), "ok 0:0:0 0:1:0 0:2:0 1:0:0 1:1:0 2:4:0");
    EXPECT_EQ(emu.Control("disk 0 smart 0 1 0"), "ok 1");
    EXPECT_EQ(events(), std::vector<std::uint32_t>({13}));
    // A fourth argument to smart is refused and raises no event.
    EXPECT_EQ(emu.Control("disk 0 smart 0 1 0 5"), "error bad sub-code: 5");
    EXPECT_EQ(emu.Control("disk 0 grown 0 1 0 1 2 3"), "ok 1");
    // The out-of-range cylinder is refused, so the events check that follows finds only the one
    // code 5 from the accepted grown defect.
    EXPECT_EQ(emu.Control("disk 0 grown 0 1 0 16777216 2 3"), "error defect out of range");
    EXPECT_EQ(events(), std::vector<std::uint32_t>({5}));
    // Disk 0:1:0 holds half of mirror 1.
    EXPECT_EQ(emu.Control("disk 0 dead 0 1 0"), "ok 1");
    EXPECT_EQ(events(), std::vector<std::uint32_t>({4}));
    EXPECT_EQ(emu.Control("disk 0 remove 2 4 0"), "ok");
    EXPECT_EQ(emu.Control("disk 0 list"), "ok 0:0:0 0:1:0 0:2:0 1:0:0 1:1:0 2:4:0(missing)");
    EXPECT_EQ(emu.Control("disk 0 restore 2 4 0"), "ok");
    EXPECT_EQ(emu.Control("disk 0 fail 1 1 0"), "ok");
    EXPECT_EQ(emu.Control("disk 0 list"), "ok 0:0:0 0:1:0 0:2:0 1:0:0 1:1:0(failing) 2:4:0");
    EXPECT_EQ(emu.Control("disk 0 reads 1 1 0"), "ok 0");
    EXPECT_EQ(emu.Control("disk 0 smart 3 3 3"), "error no device at 3:3:3");
    EXPECT_EQ(emu.Control("disk 7 list"), "error no adapter 7");
    // The six changes are smart, grown, dead, remove, restore and fail; list, reads and refused
    // commands do not call the handler.
    EXPECT_EQ(changes, 6);  // each change is saved
    const vyxemu::EmulatorConfig current = emu.CurrentConfig();
    const auto& disk = current.adapters[0].disks[1];
    // Disk index 1 is 0:1:0, which took one smart error and one grown defect above.
    EXPECT_EQ(disk.model.smartErrors, 1u);
    EXPECT_EQ(disk.model.grownDefects.size(), 1u);
}

}  // namespace
