// Reads that fail are failures wherever they are sent, and no count the
// adapter answers is walked past its room: the real vyxcli against vyxemu,
// each fault put on the request it names through the emulator's control
// channel. The requests faulted are counted in a healthy run of the same
// command first, and each is failed in turn.
//
// - a disk-set operation whose drive-information read fails destroys
//   nothing (the set's containers stay, no drive is initialised);
// - a disk-set operation whose read of the set fails says why, not that the
//   set does not exist;
// - a drive whose capacity or SMART reads get no answer is no offline or
//   SMART-less drive: the failure is shown;
// - a device walk the adapter refuses midway says so;
// - an enclosure, defect, spare or channel count past its room is an
//   inconsistent reply: an error, and nothing more is asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Shown;
using vyxclitest::Slurp;

const char* const kEio = "5=Input/output error.>";
const char* const kNoSet = "The disk set was not found.";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The number a control answer "ok N" gives.
unsigned long Counted(const std::string& answer) {
    EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
    return answer.rfind("ok ", 0) == 0 ? std::stoul(answer.substr(3)) : 0;
}

void Control(const EmulatorFixture& emu, const std::string& command) {
    ASSERT_EQ(emu.ctl(command).rfind("ok", 0), 0u) << command << ": " << emu.ctl(command);
}

// The saved state as the emulator holds it now.
std::string SavedState(const EmulatorFixture& emu) {
    EXPECT_EQ(emu.ctl("save"), "ok");
    return Slurp(emu.statePath());
}

// ---------------------------------------------------------------------------
// Disk sets: adapters 0 and 1 share bus 2; the set owned by adapter 0 holds
// drives 2:1:0 and 2:2:0, and volume 5 of adapter 0 lies on 2:1:0.

const char* const kCluster = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296},{"bus":2,"target":3,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "name": "Shared", "members": [{"disk": [2,1,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": [{"number": "0x0123456789abcdef", "creator": "0x0a1b2c00", "label": "Data",
  "owner": "0x0a1b2c00", "changeCount": 3, "members": [[0, 2, 1, 0], [0, 2, 2, 0]]}]})";
const std::string kSet = "0x0123456789abcdef 0x0a1b2c00";

// An emulator of the pair, its set attached (or not) by adapter 0.
std::unique_ptr<EmulatorFixture> StartCluster(bool attached) {
    auto emu = std::make_unique<EmulatorFixture>();
    EXPECT_TRUE(emu->start(kCluster, true)) << emu->lastError();
    mkdir((emu->root() + "/tmp").c_str(), 0777);
    if (attached) {
        const std::string out = vyxclitest::OnClusterAdapter(emu->root(), 0, "disk_set attach " + kSet);
        EXPECT_FALSE(Has(out, "Command Error")) << out;
    }
    return emu;
}

struct DiskSetRow {
    const char* name;
    std::string command;  // typed on adapter 0
    bool attached;        // the set attached first
    unsigned code;        // the cluster command failed in turn
};

std::string RowName(const ::testing::TestParamInfo<DiskSetRow>& info) { return info.param.name; }

// Each request of the command with the code of the row, failed with EIO in
// turn: the command either ends as the healthy one did, or shows the
// failure and leaves the adapters as they were (no container deleted, no
// drive initialised).
class DiskSetReadFaults : public ::testing::TestWithParam<DiskSetRow> {};

TEST_P(DiskSetReadFaults, AFailedReadChangesNothingAndIsShown) {
    const DiskSetRow& row = GetParam();
    std::string healthyOut, healthyState;
    unsigned long requests = 0;
    {
        auto emu = StartCluster(row.attached);
        Control(*emu, "reset counters");
        healthyOut = vyxclitest::OnClusterAdapter(emu->root(), 0, row.command);
        requests = Counted(emu->ctl("count cluster " + std::to_string(row.code) + " adapter 0"));
        healthyState = SavedState(*emu);
    }
    ASSERT_GT(requests, 0u) << healthyOut;
    for (unsigned long k = 0; k < requests; ++k) {
        SCOPED_TRACE("request " + std::to_string(k) + " of " + std::to_string(requests));
        auto emu = StartCluster(row.attached);
        const std::string before = SavedState(*emu);
        Control(*emu, "fail cluster " + std::to_string(row.code) + " adapter 0 errno EIO skip " + std::to_string(k));
        const std::string out = vyxclitest::OnClusterAdapter(emu->root(), 0, row.command + "\ncontainer list");
        const std::string after = SavedState(*emu);
        if (Has(out, "Command Error")) {
            EXPECT_TRUE(Has(out, kEio)) << out;
            EXPECT_FALSE(Has(out, kNoSet)) << out;
            EXPECT_EQ(after, before) << out;
            EXPECT_EQ(emu->ctl("container 0 list"), "ok 5") << out;
        } else {
            EXPECT_EQ(out.substr(0, healthyOut.rfind("exit")), healthyOut.substr(0, healthyOut.rfind("exit"))) << out;
            EXPECT_EQ(after, healthyState) << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    DriveInformation, DiskSetReadFaults,
    ::testing::Values(
        DiskSetRow{"DeleteInitUnconditional", "disk_set delete /init /unconditional " + kSet, true, 12},
        DiskSetRow{"DeleteUnconditional", "disk_set delete /unconditional " + kSet, true, 12},
        DiskSetRow{"Detach", "disk_set detach " + kSet, true, 12},
        DiskSetRow{"ReleaseUnconditional", "disk_set releaseownership /unconditional " + kSet, true, 12}),
    RowName);

INSTANTIATE_TEST_SUITE_P(
    SetRecord, DiskSetReadFaults,
    ::testing::Values(DiskSetRow{"Take", "disk_set takeownership " + kSet, false, 11},
                      DiskSetRow{"Force", "disk_set forceownership " + kSet, false, 11},
                      DiskSetRow{"Release", "disk_set releaseownership " + kSet, false, 11},
                      DiskSetRow{"Attach", "disk_set attach " + kSet, false, 11},
                      DiskSetRow{"DetachSet", "disk_set detach " + kSet, true, 11},
                      DiskSetRow{"DeleteSet", "disk_set delete " + kSet, false, 11},
                      DiskSetRow{"Add", "disk_set add " + kSet + " (2,3,0)", false, 11},
                      DiskSetRow{"Remove", "disk_set remove " + kSet + " (2,2,0)", false, 11}),
    RowName);

// A set the adapter answers it does not hold is still not found.
TEST(DiskSetReadFaultsNotThere, ASetTheAdapterDoesNotHoldIsNotFound) {
    auto emu = StartCluster(false);
    const std::string before = SavedState(*emu);
    for (const char* op : {"takeownership", "forceownership", "releaseownership", "attach", "detach", "delete"}) {
        const std::string out =
            vyxclitest::OnClusterAdapter(emu->root(), 0, std::string("disk_set ") + op + " 0x1111 0x0a1b2c00");
        EXPECT_TRUE(Has(out, kNoSet)) << op << "\n" << out;
    }
    EXPECT_EQ(SavedState(*emu), before);
}

// Whether every line of shown but its error is a line of healthy.
bool RowsAreHealthy(const std::string& shown, const std::string& healthy) {
    size_t at = 0;
    while (at < shown.size()) {
        const size_t end = shown.find('\n', at);
        const std::string line = shown.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        at = end == std::string::npos ? shown.size() : end + 1;
        if (line.rfind("Command Error", 0) == 0 || line == "\n") continue;
        if (!Has(healthy, line)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// The default adapter: six drives on buses 0-2, enclosures on bus 2.

class AdapterReadFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start("", true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    CliRun Run(const std::vector<std::string>& commands, const std::string& option = "clusterforall") {
        return vyxclitest::RunBatch(emu.root(), "vyx0", commands, option);
    }
    // Requests of one kind ("scsi 6", "fib 500") a bare open and close
    // sends, and those the commands send on top.
    unsigned long Opens(const std::string& what) {
        Control(emu, "reset counters");
        Run({});
        return Counted(emu.ctl("count " + what));
    }
    unsigned long Sent(const std::string& what, const std::vector<std::string>& commands,
                       const std::string& option = "clusterforall") {
        const unsigned long opens = Opens(what);
        Control(emu, "reset counters");
        Run(commands, option);
        return Counted(emu.ctl("count " + what)) - opens;
    }
    EmulatorFixture emu;
};

// Every capacity, inquiry and SMART request of a listing, failed with EIO
// in turn: the listing shows the failure, never a drive made offline or
// without SMART by it. The drive's own refusal of its capacity is its
// answer: that drive shows offline and the listing is whole.
TEST_F(AdapterReadFaults, ADriveReadWithoutAnAnswerIsAFailureNotAnOfflineDrive) {
    struct Row {
        const char* name;
        const char* listing;
        unsigned op;
    };
    const Row kRows[] = {
        {"capacity, disk list", "disk list", 6},
        {"inquiry, disk show smart", "disk show smart", 5},
        {"SMART error count, disk show smart", "disk show smart", 67},
        {"SMART page, disk show smart", "disk show smart", 17},
    };
    for (const Row& row : kRows) {
        const std::string healthy = Shown(Run({row.listing}).out, row.listing);
        const unsigned long opens = Opens("scsi " + std::to_string(row.op));
        const unsigned long n = Sent("scsi " + std::to_string(row.op), {row.listing});
        ASSERT_GT(n, 0u) << row.name;
        const std::string before = SavedState(emu);
        for (unsigned long k = 0; k < n; ++k) {
            SCOPED_TRACE(std::string(row.name) + ", request " + std::to_string(k));
            Control(emu, "fail scsi " + std::to_string(row.op) + " errno EIO skip " + std::to_string(opens + k));
            const std::string shown = Shown(Run({row.listing}).out, row.listing);
            Control(emu, "clear faults");
            EXPECT_TRUE(Has(shown, kEio)) << shown;
            // Rows read before the failure may stay, as the healthy listing
            // has them; no row the failure made up.
            EXPECT_TRUE(RowsAreHealthy(shown, healthy)) << shown << "\nhealthy:\n" << healthy;
            EXPECT_EQ(SavedState(emu), before);
        }
        EXPECT_EQ(Shown(Run({row.listing}).out, row.listing), healthy);
    }
    // The drive refuses its capacity read: the adapter's own answer, a
    // partial record.
    const unsigned long opens = Opens("scsi 6");
    Control(emu, "fail scsi 6 status 2 skip " + std::to_string(opens));
    const std::string shown = Shown(Run({"disk list"}).out, "disk list");
    EXPECT_FALSE(Has(shown, "Command Error")) << shown;
    EXPECT_TRUE(Has(shown, "Offline")) << shown;
    EXPECT_TRUE(Has(shown, "2:04:0")) << shown;
}

// A walk the adapter refuses midway (a status other than its end of walk)
// ends with that refusal shown after the drives read before; a command that
// sets every drive shows what it set, then the refusal. The adapter's own
// end of walk ends it quietly.
TEST_F(AdapterReadFaults, AWalkRefusedMidwayIsReported) {
    const unsigned long opens = Opens("scsi 1");
    struct Row {
        const char* name;
        const char* typed;
        const char* echoed;
    };
    const Row kRows[] = {
        {"disk list", "disk list", "disk list"},
        {"disk show smart", "disk show smart", "disk show smart"},
        {"disk set smart", "disk set smart /perf=FALSE", "disk set smart /perf=FALSE"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const unsigned long n = Sent("scsi 1", {row.typed});
        ASSERT_GE(n, 3u);
        for (unsigned long k = 0; k + 1 < n; ++k) {
            SCOPED_TRACE("walk request " + std::to_string(k));
            Control(emu, "fail scsi 1 status 8 skip " + std::to_string(opens + k));
            const std::string shown = Shown(Run({row.typed}).out, row.echoed);
            Control(emu, "clear faults");
            EXPECT_TRUE(Has(shown, "Command Error: <")) << shown;
            EXPECT_FALSE(Has(shown, "2:04:0")) << shown;
            if (std::string(row.name) == "disk set smart") {
                // What it had set before the refusal, then the refusal.
                EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n') - 1, static_cast<long>(k)) << shown;
            }
        }
    }
    Control(emu, "fail scsi 1 status 2 skip " + std::to_string(opens + 2));
    const std::string shown = Shown(Run({"disk list"}).out, "disk list");
    EXPECT_FALSE(Has(shown, "Command Error")) << shown;
    EXPECT_TRUE(Has(shown, "0:01:0")) << shown;
    EXPECT_FALSE(Has(shown, "0:02:0")) << shown;
}

// Counts past their room: an inconsistent reply shown as an error, and no
// request after the one that gave the count (every request the command
// would send next is set to fail once; none of them fires).
TEST_F(AdapterReadFaults, ACountPastItsRoomIsAnErrorAndNothingMoreIsAsked) {
    const std::vector<std::string> kNextEnclosure = {"fail enclosure 2 errno EIO", "fail enclosure 3 errno EIO",
                                                     "fail enclosure 4 errno EIO", "fail enclosure 5 errno EIO",
                                                     "fail enclosure 6 errno EIO"};
    struct Row {
        const char* name;
        const char* typed;
        std::string fault;
        std::vector<std::string> next;
        const char* option;
        unsigned later = 0;  // requests of its kind the command sends before the faulted one
    };
    // Three buses of 16 targets and 8 LUNs hold 384 enclosure addresses.
    const Row kRows[] = {
        {"enclosure count all ones, status", "enclosure show status", "fail enclosure 1 word 8 value 0xFFFFFFFF",
         kNextEnclosure, "clusterforall"},
        {"enclosure count one past, status", "enclosure show status", "fail enclosure 1 word 8 value 385",
         kNextEnclosure, "clusterforall"},
        {"enclosure count one past, fan", "enclosure show fan", "fail enclosure 1 word 8 value 385", kNextEnclosure,
         "clusterforall"},
        {"enclosure count one past, temperature", "enclosure show temperature", "fail enclosure 1 word 8 value 385",
         kNextEnclosure, "clusterforall"},
        {"enclosure count one past, list", "enclosure list", "fail enclosure 1 word 8 value 385", kNextEnclosure,
         "clusterforall"},
        {"defect count one past", "disk show defects /full (0,0,0)", "fail scsi 65 word 5 value 8192",
         {"fail scsi 66 errno EIO"}, "clusterforall"},
        {"channel count one past", "controller show channels", "fail scsi 9 word 6 value 11 skip ", {}, "clusterforall"},
        {"channel count one past at the open", "controller show channels", "fail scsi 9 word 6 value 11", {},
         "clusterforall"},
        // The second step of a walk answers the first device again.
        {"device walk going back", "disk list", "fail scsi 1 word 5 value 0 skip ", {}, "clusterforall", 1},
        // The engineering sender: the cache figures' continued answer
        // announced past their buffer (172 bytes and 92 for each of the 64
        // containers) fetches no piece and sends no stop; a container count
        // past 256 reads no figures.
        {"cache figures' total one past", "config showcache", "fail ct 112 word 3 value 6061",
         {"fail ct 83 errno EIO", "fail ct 84 errno EIO"}, "lqd"},
        {"cache figures' total all ones", "config showcache", "fail ct 112 word 3 value 0xFFFFFFFF",
         {"fail ct 83 errno EIO", "fail ct 84 errno EIO"}, "lqd"},
        {"container count one past, cache figures", "config showcache", "fail ct 4 word 2 value 257 skip ",
         {"fail ct 112 errno EIO"}, "lqd"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string healthy = Run({row.typed}, row.option).out;
        ASSERT_FALSE(Has(healthy, "Command Error")) << healthy;
        // A fault that ends in "skip " passes the requests a bare session
        // sends of its kind (the open reads the channels too).
        const bool afterOpen = row.fault.compare(row.fault.size() - 5, 5, "skip ") == 0;
        const std::string kind = row.fault.substr(5, row.fault.find(" word") - 5);
        Control(emu, afterOpen ? row.fault + std::to_string(Opens(kind) + row.later) : row.fault);
        for (const std::string& next : row.next) Control(emu, next);
        const CliRun r = Run({row.typed}, row.option);
        EXPECT_EQ(emu.ctl("faults"), "ok " + std::to_string(row.next.size()))
            << "the count was not asked, or more was asked after it";
        Control(emu, "clear faults");
        EXPECT_TRUE(Has(r.out, "Command Error: <")) << r.out;
        EXPECT_FALSE(Has(r.out, "No enclosures found")) << r.out;
        EXPECT_FALSE(Has(r.out, "Number of PRIMARY defects")) << r.out;
    }
}

}  // namespace
