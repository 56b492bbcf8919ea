// Disk-set operations of vyxcli against two clustered adapters of the
// emulator, with each request of an operation failed in turn: refused (not
// carried out), unanswered (a time-out) and carried out but answered
// otherwise (what a lost reply looks like), and a failed read of what the
// operation acts on. For every row: what the user is told, the adapter's
// disk sets and containers afterwards, the host disk of the set's
// container, and that running the command again without the fault does
// what it says. The rows are data, one table for every operation, in the
// shape of the container operations' table.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

// Whether the saved state records the host disk of container 5 of adapter 0
// as deleted.
bool HostDiskDeleted(const std::string& statePath) {
    const nlohmann::json state = nlohmann::json::parse(Slurp(statePath), nullptr, false);
    if (state.is_discarded()) return false;
    for (const nlohmann::json& h : state["adapters"][0].value("hostDisks", nlohmann::json::array()))
        if (h.value("container", -1) == 5 && h.value("deleted", false)) return true;
    return false;
}

// Adapter 0 and 1 share bus 2; volume 5 of adapter 0 lies on disk 2:1:0,
// a member of the set; disk 2:3:0 is in no set.
std::string Config(const std::string& diskSets) {
    return R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296},{"bus":2,"target":3,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "name": "Shared", "members": [{"disk": [2,1,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": )" + diskSets + "}";
}

std::string Set(const char* owner, bool attached) {
    return std::string(R"([{"number": "0x0123456789abcdef", "creator": "0x0a1b2c00", "label": "Data", "owner": ")") +
           owner + R"(", "changeCount": 3, "attached": )" + (attached ? "true" : "false") +
           R"(, "members": [[0, 2, 1, 0], [0, 2, 2, 0]]}])";
}

const char* kIds = "0x0123456789abcdef 0x0a1b2c00";
const char* kListed = "0x0123456789abcdef 0x000000000a1b2c00 ";

// Cluster command codes.
enum : int { kCreate = 3, kDelete = 4, kAdd = 5, kRemove = 6, kTake = 8, kForce = 10, kDriveInfo = 12,
             kAttach = 17, kDetach = 18, kContainersOnline = 19 };

// How the request fails.
enum class Mode { Refused, Unanswered, AnsweredOtherwise, ReadFails };

struct Row {
    const char* name;
    std::string sets;      // the disk sets the emulator starts with
    std::string command;   // run on adapter 0
    std::string fault;     // the emulator's fail row
    Mode mode;
    // What the first run says: a text it shows, and whether it fails.
    std::string says;
    bool fails;
    // The state afterwards.
    bool setListed;       // the set is still listed by adapter 0
    bool container5;      // container 5 is still listed by adapter 0
    bool hostDiskKept;    // the host disk of container 5 was not deleted
    // The second run, without the fault: what it shows (empty: no error).
    std::string againSays;
};

const std::string kAttachedBy0 = Set("0x0a1b2c00", true);
const std::string kDetachedBy0 = Set("0x0a1b2c00", false);
const std::string kUnowned = Set("0", false);
const std::string kOwnedBy1 = Set("0x0a1b2c01", false);

std::string Cluster(int code, const std::string& how) { return "fail cluster " + std::to_string(code) + " " + how; }

const std::string kRefuse = "word 0 value 9";
const std::string kLost = "status 9";
const std::string kHang = "hang";

const char* kRefusedAsItStands = "The controller refused the disk set request.";
const char* kOwnedElsewhere = "The disk set is owned by another controller.";
const char* kDeleteAfterPrepared = "The disk set could not be deleted after its containers were prepared.";
const char* kDriveInASet = "The drive already belongs to a disk set.";
const char* kEio = "5=Input/output error";

std::vector<Row> Rows() {
    const std::string del = std::string("disk_set delete /unconditional ") + kIds;
    const std::string detach = std::string("disk_set detach ") + kIds;
    const std::string take = std::string("disk_set takeownership ") + kIds;
    const std::string force = std::string("disk_set forceownership ") + kIds;
    return {
        // A container list that could not be read stops the operation
        // before any of its steps.
        {"DeleteListReadFails", kAttachedBy0, del, "fail ct 11 errno EIO", Mode::ReadFails, kEio, true, true, true,
         true, ""},
        {"DetachListReadFails", kAttachedBy0, detach, "fail ct 11 errno EIO", Mode::ReadFails, kEio, true, true,
         true, true, ""},
        {"DeleteInitListReadFails", kAttachedBy0, std::string("disk_set delete /init /unconditional ") + kIds,
         "fail ct 11 errno EIO", Mode::ReadFails, kEio, true, true, true, true, ""},
        // delete of an attached set: detach, containers offline, host disks,
        // delete.
        {"DeleteDetachRefused", kAttachedBy0, del, Cluster(kDetach, kRefuse), Mode::Refused,
         "The disk set could not be deleted after its containers were prepared.", true, true, true, true, ""},
        {"DeleteDetachAnsweredOtherwise", kAttachedBy0, del, Cluster(kDetach, kLost), Mode::AnsweredOtherwise, "",
         false, false, true, false, "The disk set was not found."},
        {"DeleteOfflineRefused", kAttachedBy0, del, "fail ct 134 word 0 value 1", Mode::Refused,
         "The disk set was detached, but some of its containers could not be taken offline.", true, true, true, true,
         ""},
        {"DeleteHostDiskFails", kAttachedBy0, del, "fail ioctl DELETE_DISK errno EIO", Mode::Refused,
         "The disk set was deleted, but the host disks of some of its containers could not be removed.", true, false,
         true, true, "The disk set was not found."},
        {"DeleteRefused", kAttachedBy0, del, Cluster(kDelete, kRefuse), Mode::Refused, kDeleteAfterPrepared, true,
         true, true, false, ""},
        {"DeleteAnsweredOtherwise", kAttachedBy0, del, Cluster(kDelete, kLost), Mode::AnsweredOtherwise, "", false,
         false, true, false, "The disk set was not found."},
        {"DeleteRefusedNotOwner", kDetachedBy0, del, Cluster(kDelete, "word 0 value 17"), Mode::Refused,
         "The controller refused the disk set request.", true, true, true, true, ""},
        // detach: the set, then its containers.
        {"DetachRefused", kAttachedBy0, detach, Cluster(kDetach, kRefuse), Mode::Refused,
         "The controller refused the disk set request.", true, true, true, true, ""},
        {"DetachAnsweredOtherwise", kAttachedBy0, detach, Cluster(kDetach, kLost), Mode::AnsweredOtherwise, "", false,
         true, true, true, ""},
        {"DetachOfflineRefused", kAttachedBy0, detach, "fail ct 134 word 0 value 1", Mode::Refused,
         "The disk set was detached, but some of its containers could not be taken offline.", true, true, true,
         true, ""},
        // attach: the set, then its containers.
        {"AttachRefused", kDetachedBy0, std::string("disk_set attach ") + kIds, Cluster(kAttach, kRefuse),
         Mode::Refused, "The disk set could not be attached.", true, true, true, true, ""},
        {"AttachAnsweredOtherwise", kDetachedBy0, std::string("disk_set attach ") + kIds, Cluster(kAttach, kLost),
         Mode::AnsweredOtherwise, "", false, true, true, true, ""},
        {"AttachContainersRefused", kDetachedBy0, std::string("disk_set attach ") + kIds,
         Cluster(kContainersOnline, kRefuse), Mode::Refused, "The disk set could not be attached.", true, true, true,
         true, ""},
        // ownership
        {"TakeRefused", kUnowned, take, Cluster(kTake, kRefuse), Mode::Refused, kRefusedAsItStands, true, true, false, true,
         ""},
        {"TakeAnsweredOtherwise", kUnowned, take, Cluster(kTake, kLost), Mode::AnsweredOtherwise, "", false, true,
         true, true, ""},
        {"ForceRefused", kOwnedBy1, force, Cluster(kForce, kRefuse), Mode::Refused, kOwnedElsewhere, true, true, false,
         true, ""},
        {"ForceAnsweredOtherwise", kOwnedBy1, force, Cluster(kForce, kLost), Mode::AnsweredOtherwise, "", false, true,
         true, true, ""},
        // create: a drive that could not be read, the set, the next drive.
        {"CreateDriveReadFails", kDetachedBy0, "disk_set create /label=New (2,3,0)",
         Cluster(kDriveInfo, "errno EIO"), Mode::ReadFails, kEio, true, true, true, true, ""},
        {"CreateRefused", kDetachedBy0, "disk_set create /label=New (2,3,0)", Cluster(kCreate, kRefuse),
         Mode::Refused, "The drive already belongs to a private disk set.", true, true, true, true, ""},
        {"CreateAnsweredOtherwise", kDetachedBy0, "disk_set create /label=New (2,3,0)", Cluster(kCreate, kLost),
         Mode::AnsweredOtherwise, "Diskset ID", false, true, true, true, kDriveInASet},
        {"CreateSecondDriveRefused", kDetachedBy0, "disk_set create /label=New (2,3,0) (2,0,0)",
         Cluster(kAdd, kRefuse), Mode::Refused,
         "The disk set was created, but some drives could not be added to it or initialized.", true, true, true, true,
         kDriveInASet},
        // remove: the adapter is asked before the drive's containers go.
        {"RemoveRefused", kDetachedBy0, std::string("disk_set remove /unconditional ") + kIds + " (2,1,0)",
         Cluster(kRemove, kRefuse), Mode::Refused, "The drive already belongs to a private disk set.", true, true,
         true, true, ""},
        {"RemoveAnsweredOtherwise", kDetachedBy0, std::string("disk_set remove /unconditional ") + kIds + " (2,1,0)",
         Cluster(kRemove, kLost), Mode::AnsweredOtherwise, "", false, true, false, true,
         "All drives of a disk set cannot be removed."},
        // unanswered requests: the connection is gone, the failure stands.
        {"DeleteUnanswered", kAttachedBy0, del, Cluster(kDelete, kHang), Mode::Unanswered, kDeleteAfterPrepared, true,
         true, true, false, ""},
        {"DetachUnanswered", kAttachedBy0, detach, Cluster(kDetach, kHang), Mode::Unanswered, "Command Error", true,
         true, true, true, ""},
    };
}

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class DiskSetFault : public ::testing::TestWithParam<Row> {
protected:
    std::string Run(const std::string& commands, bool quick) {
        std::vector<std::string> args;
        if (quick) args = {QUICK_TIMEOUT_PROG_BIN, "3000", "cli", "clusterforall", "-k"};
        else args = {VYXCLI_BIN, "clusterforall", "-k"};
        CliRun r = RunProgram(args, emu.root(), "open vyx0\n" + commands + "\nexit\n");
        EXPECT_TRUE(r.Exited(0)) << r.out << r.err;
        return r.out;
    }
    static bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
    EmulatorFixture emu;
};

TEST_P(DiskSetFault, TellsWhatHappenedAndASecondRunWorks) {
    const Row& row = GetParam();
    ASSERT_TRUE(emu.start(Config(row.sets), true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ("ok", emu.ctl(row.fault));

    const std::string first = Run(row.command, row.mode == Mode::Unanswered);
    if (!row.says.empty()) {
        EXPECT_TRUE(Has(first, row.says)) << first;
    }
    EXPECT_EQ(row.fails, Has(first, "Command Error")) << first;
    emu.ctl("clear faults");

    // The adapter as it now stands, and as it was saved.
    const std::string state = Run("disk_set list\ncontainer list", false);
    EXPECT_EQ(row.setListed, Has(state, kListed)) << state;
    EXPECT_EQ(row.container5, Has(state, " 5    Volume 1.00GB")) << state;
    EXPECT_EQ(row.hostDiskKept, !HostDiskDeleted(emu.statePath())) << "host disk";
    emu.stop();
    ASSERT_TRUE(emu.start(Config(row.sets), true)) << emu.lastError();
    const std::string reloaded = Run("disk_set list\ncontainer list", false);
    EXPECT_EQ(row.setListed, Has(reloaded, kListed)) << reloaded;
    EXPECT_EQ(row.container5, Has(reloaded, " 5    Volume 1.00GB")) << reloaded;

    // The same command once more, without the fault.
    const std::string again = Run(row.command, false);
    if (row.againSays.empty()) {
        EXPECT_FALSE(Has(again, "Command Error")) << again;
    } else {
        EXPECT_TRUE(Has(again, row.againSays)) << again;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, DiskSetFault, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
