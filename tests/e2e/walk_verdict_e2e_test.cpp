// A refusal with nothing moving, as vyxcli lists the adapter: the failure
// is judged once (the library's walk that met it asks whether the
// configuration moved; the listing around it takes that answer), so the
// reading asks the adapter's configuration age one time more than a
// healthy one does, not once at each level of walk it passes through.
#include <gtest/gtest.h>

#include <string>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

// The age reads ("ct 11") in the emulator's request log.
unsigned AgeReads(const std::string& log) {
    unsigned n = 0;
    for (size_t at = log.find(" ct 11 "); at != std::string::npos; at = log.find(" ct 11 ", at + 1)) ++n;
    return n;
}

struct VerdictRow {
    const char* name;
    const char* command;
    const char* fault;  // "": none
    const char* text;   // what the reading shows ("": no failure)
    unsigned ageReads;
};
void PrintTo(const VerdictRow& r, std::ostream* os) { *os << r.name; }

class OneVerdict : public ::testing::TestWithParam<VerdictRow> {};

TEST_P(OneVerdict, AgeReadsOfAReading) {
    const VerdictRow& row = GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start()) << emu.lastError();
    if (*row.fault != '\0') {
        ASSERT_EQ(emu.ctl(row.fault).rfind("ok", 0), 0u);
    }
    const unsigned before = AgeReads(emu.log());
    const vyxclitest::CliRun run = vyxclitest::RunBatch(emu.root(), "vyx0", {row.command});
    const std::string shown = std::string("Command Error: <") + row.text + ">";
    if (*row.text != '\0') {
        EXPECT_NE(run.out.find(shown), std::string::npos) << run.out;
    } else {
        EXPECT_EQ(run.out.find("Command Error"), std::string::npos) << run.out;
    }
    EXPECT_EQ(row.ageReads, AgeReads(emu.log()) - before) << emu.log();
}

constexpr const char* kUnread = "The partition information of the controller could not be read.";
const VerdictRow kVerdictRows[] = {
    {"HealthyListing", "container list", "", "", 3},
    {"ListingWithTheTableRefused", "container list", "fail ct 85 status 5 count 1", kUnread, 4},
    {"FullListingWithTheTableRefused", "container list /full", "fail ct 85 status 5 count 1", kUnread, 4},
    {"HealthySpace", "disk show space", "", "", 3},
    {"SpaceWithTheTableRefused", "disk show space", "fail ct 85 status 5 count 1", kUnread, 4},
    {"PartitionsWithTheTableRefused", "disk show partition", "fail ct 85 status 5 count 1", kUnread, 4},
};
INSTANTIATE_TEST_SUITE_P(Table, OneVerdict, ::testing::ValuesIn(kVerdictRows),
                         [](const ::testing::TestParamInfo<VerdictRow>& info) { return std::string(info.param.name); });

}  // namespace
