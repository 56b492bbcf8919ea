// A drive on a bus two clustered adapters share is written only by the
// owner of its disk set. Every vyxcli command that writes a drive or its
// partitions, given a drive in each state a drive of the pair can be in
// (in this adapter's set, attached or not; in the partner's set; in a set
// of a node outside the pair, on a shared bus or on one of this adapter's
// own; in a set nobody owns; in no set; on a bus that is not shared),
// through adapter 0 of the pair, which never opens
// its partner: a refused command leaves the saved state as it was and sends
// nothing but reads; an accepted one runs as it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "emulator_fixture.h"
#include "fsa_api.h"
#include "open_support.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::OnClusterAdapter;
using vyxclitest::Slurp;

// Adapter 0 (0x0a1b2c00) and its partner 1 (0x0a1b2c01) share bus 2. Each
// disk-set state lies on a drive of its own, each set with a second member
// so that one drive can leave it; volume 40 of adapter 0 lies on the drive
// of the outside node's set (it is that node's now). A second set of that
// node lies on 0:4:0 and 0:5:0, on a bus only adapter 0 sees. Volumes 0 to
// 6, 8 and 9 on 0:0:0 are the volumes the commands grow or mirror, one per
// drive state; mirror 7 the container the dedicated spares are for.
const char* const kLayout = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},{"bus":0,"target":1,"lun":0,"size":4294967296},
            {"bus":0,"target":2,"lun":0,"size":4294967296},{"bus":0,"target":3,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296},{"bus":2,"target":3,"lun":0,"size":4294967296},
            {"bus":2,"target":4,"lun":0,"size":4294967296},{"bus":2,"target":5,"lun":0,"size":4294967296},
            {"bus":2,"target":7,"lun":0,"size":4294967296},{"bus":2,"target":8,"lun":0,"size":4294967296},
            {"bus":2,"target":9,"lun":0,"size":4294967296},{"bus":2,"target":10,"lun":0,"size":4294967296},
            {"bus":2,"target":11,"lun":0,"size":4294967296},
            {"bus":0,"target":4,"lun":0,"size":4294967296},{"bus":0,"target":5,"lun":0,"size":4294967296}],
  "containers": [
   {"number": 0, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 1, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 2, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 3, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 4, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 6, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 8, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 9, "type": "volume", "members": [{"disk": [0,0,0], "size": 67108864}]},
   {"number": 7, "type": "mirror", "members": [{"disk": [0,2,0], "size": 67108864}, {"disk": [0,3,0], "size": 67108864}]},
   {"number": 40, "type": "volume", "name": "Shared", "members": [{"disk": [2,4,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": [
  {"number": "0x0123456789abcd01", "creator": "0x0a1b2c00", "label": "Attached", "owner": "0x0a1b2c00",
   "changeCount": 1, "attached": true, "members": [[0, 2, 1, 0], [0, 2, 7, 0]]},
  {"number": "0x0123456789abcd02", "creator": "0x0a1b2c00", "label": "Detached", "owner": "0x0a1b2c00",
   "changeCount": 1, "attached": false, "members": [[0, 2, 2, 0], [0, 2, 8, 0]]},
  {"number": "0x0123456789abcd03", "creator": "0x0a1b2c01", "label": "Partner", "owner": "0x0a1b2c01",
   "changeCount": 1, "attached": false, "members": [[0, 2, 3, 0], [0, 2, 9, 0]]},
  {"number": "0x0123456789abcd04", "creator": "0x0badbeef", "label": "Outside", "owner": "0x0badbeef",
   "changeCount": 1, "attached": false, "members": [[0, 2, 4, 0], [0, 2, 10, 0]]},
  {"number": "0x0123456789abcd05", "creator": "0x0a1b2c00", "label": "Nobody", "owner": "0",
   "changeCount": 1, "attached": false, "members": [[0, 2, 5, 0], [0, 2, 11, 0]]},
  {"number": "0x0123456789abcd06", "creator": "0x0badbeef", "label": "OutsidePrivate", "owner": "0x0badbeef",
   "changeCount": 1, "attached": false, "members": [[0, 0, 4, 0], [0, 0, 5, 0]]}]})";

// One drive state: the drive, the set it is in (the ids the disk_set
// commands take; the attached set's for a drive in none), and the volume
// on 0:0:0 its row grows or mirrors.
struct State {
    const char* name;
    const char* drive;
    const char* set;
    const char* volume;
};

const State kStates[] = {
    {"ThisAdaptersAttachedSet", "(2,1,0)", "0x0123456789abcd01 0x0a1b2c00", "0"},
    {"ThisAdaptersDetachedSet", "(2,2,0)", "0x0123456789abcd02 0x0a1b2c00", "1"},
    {"PartnersSet", "(2,3,0)", "0x0123456789abcd03 0x0a1b2c01", "2"},
    {"OutsideNodesSet", "(2,4,0)", "0x0123456789abcd04 0x0badbeef", "3"},
    {"SetNobodyOwns", "(2,5,0)", "0x0123456789abcd05 0x0a1b2c00", "4"},
    {"NoSet", "(2,0,0)", "0x0123456789abcd01 0x0a1b2c00", "6"},
    {"BusNotShared", "(0,1,0)", "0x0123456789abcd01 0x0a1b2c00", "8"},
    {"OutsideNodesSetOnAPrivateBus", "(0,4,0)", "0x0123456789abcd06 0x0badbeef", "9"},
};

const char* const kNotOwned = "Command Error: <The drive is in no disk set or in another disk set.>";
const char* const kPartnerOwnsTheSet = "Command Error: <The partner controller owns the disk set.>";
const char* const kNobodyOwnsTheSet = "Command Error: <This controller does not own the disk set.>";
const char* const kPartners =
    "Command Error: <The drive is in a disk set of the cluster partner controller: initialize or change it on that "
    "controller.>";

// What a command does with a drive of each state, in the order of kStates:
// "" accepted (no error), else the text it is refused with ("!" any
// refusal: the command has reasons of its own).
struct Command {
    const char* name;
    const char* pattern;  // %d the drive, %s its set, %v its volume
    std::vector<std::string> outcome;
    // Whether an accepted run sends a change (a drive without dead
    // partitions leaves their removal nothing to do).
    bool writes = true;
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"DiskInitialize", "disk initialize /always %d", {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}},
        {"DiskZero", "disk zero /always %d", {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}},
        {"DiskVerifyRepair", "disk verify /repair %d", {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}},
        {"DiskRemoveDeadPartitions", "disk remove dead_partitions %d",
         {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}, false},
        // The space of a set the partner or nobody owns is not free here:
        // the creation's own check of the space says so first.
        {"CreateVolume", "container create volume (%d,64M)",
         {"", "", kPartnerOwnsTheSet, kNotOwned, kNobodyOwnsTheSet, "", "", kNotOwned}},
        {"ExtendVolume", "container extend volume %v (%d,64M)",
         {"", "", kPartnerOwnsTheSet, kNotOwned, kNobodyOwnsTheSet, "", "", kNotOwned}},
        {"MirrorVolume", "container create mirror %v %d", {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}},
        {"Reconfigure", "container reconfigure %v %d", {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}},
        {"DedicatedSpare", "container set failover 7 %d", {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}},
        {"GlobalSpare", "container set global_failover %d",
         {"", "", kPartners, kNotOwned, kNotOwned, "", "", kNotOwned}},
        // A drive joins a set only from no set and on a channel of the
        // set's kind.
        {"DiskSetAdd", "disk_set add 0x0123456789abcd01 0x0a1b2c00 %d", {"!", "!", "!", "!", "!", "", "!", "!"}},
        // Only the owner removes a drive from its set; a drive of no set, or
        // of another, is not removed from the one named.
        {"DiskSetRemoveInit", "disk_set remove /init /unconditional %s %d", {"", "", "!", "!", "!", "!", "!", "!"}},
    };
    return commands;
}

std::string Fill(const Command& c, const State& s) {
    std::string out = c.pattern;
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"%d", s.drive}, {"%s", s.set}, {"%v", s.volume}})
        for (size_t at = out.find(key); at != std::string::npos; at = out.find(key, at + value.size()))
            out.replace(at, key.size(), value);
    return out;
}

// The requests that change nothing a drive holds: the container commands
// that get, read or look up, the adapter's rereading of its configuration
// (34), the disk-set cluster's reads and rescans, the
// device walk, inquiry, capacity, mode sense, defect and SMART reads, the
// job and event requests, the open's and the host's queries.
bool OnlyReads(const std::string& request) {
    static const std::vector<std::string> reads = {
        "ct 1", "ct 2", "ct 3", "ct 4", "ct 5", "ct 11", "ct 13", "ct 15", "ct 16", "ct 19", "ct 22", "ct 34",
        "ct 43", "ct 58", "ct 63", "ct 64", "ct 73", "ct 83", "ct 84", "ct 85", "ct 86", "ct 87", "ct 90", "ct 130",
        "ct 153", "ct 154", "ct 165", "ct 167", "ct 169", "ct 178", "cluster 2", "cluster 11", "cluster 12",
        "cluster 14", "cluster 15", "cluster 256", "cluster 258", "scsi 1", "scsi 5", "scsi 6", "scsi 9", "scsi 17",
        "scsi 65", "scsi 66", "scsi 67", "fib 700", "fib 701", "fib 703", "fib 704", "ioctl QUERY_DISK"};
    return std::find(reads.begin(), reads.end(), request) != reads.end();
}

// The requests of a piece of the log that are not reads.
std::vector<std::string> Writes(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::string r = LoggedRequest(line);
        if (!r.empty() && !OnlyReads(r)) out.push_back(line);
    }
    return out;
}

// What each command of a run printed, in order: the text after each echo
// ("Executing: " and the command as vyxcli spells it) up to the next, the
// open's and the exit's left out.
std::vector<std::string> Shown(const std::string& out) {
    std::vector<std::string> shown;
    const std::string echo = "Executing: ";
    for (size_t at = out.find(echo); at != std::string::npos;) {
        const size_t next = out.find(echo, at + echo.size());
        shown.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    if (shown.size() < 2) return {};
    return std::vector<std::string>(shown.begin() + 1, shown.end() - 1);
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class SharedDriveOwner : public ::testing::TestWithParam<Command> {};

TEST_P(SharedDriveOwner, OnlyTheOwnerOfADrivesSetWritesIt) {
    const Command& command = GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);

    // The refused rows in one run: the saved state stays as it was and the
    // run sends nothing but reads.
    std::vector<std::string> refused, accepted;
    std::vector<const State*> refusedStates, acceptedStates;
    for (size_t i = 0; i < std::size(kStates); ++i) {
        const bool isRefused = !command.outcome[i].empty();
        (isRefused ? refused : accepted).push_back(Fill(command, kStates[i]));
        (isRefused ? refusedStates : acceptedStates).push_back(&kStates[i]);
    }
    const std::string stateBefore = Slurp(emu.statePath());
    size_t mark = emu.log().size();
    std::string batch;
    for (const std::string& c : refused) batch += c + "\n";
    std::string out = OnClusterAdapter(emu.root(), 0, batch);
    std::vector<std::string> shown = Shown(out);
    ASSERT_EQ(shown.size(), refused.size()) << out;
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(refusedStates[i]->name);
        const size_t row = static_cast<size_t>(refusedStates[i] - kStates);
        if (command.outcome[row] == "!") EXPECT_NE(shown[i].find("Command Error: <"), std::string::npos) << shown[i];
        else EXPECT_NE(shown[i].find(command.outcome[row]), std::string::npos) << shown[i];
    }
    EXPECT_EQ(Slurp(emu.statePath()), stateBefore);
    EXPECT_EQ(Lines(Writes(emu.log().substr(mark))), "");

    // The accepted rows in one run: each runs as it did, and writes.
    mark = emu.log().size();
    batch.clear();
    for (const std::string& c : accepted) batch += c + "\n";
    out = OnClusterAdapter(emu.root(), 0, batch);
    shown = Shown(out);
    ASSERT_EQ(shown.size(), accepted.size()) << out;
    for (size_t i = 0; i < accepted.size(); ++i) {
        SCOPED_TRACE(acceptedStates[i]->name);
        EXPECT_EQ(shown[i].find("Command Error"), std::string::npos) << shown[i];
    }
    if (command.writes) {
        EXPECT_FALSE(Writes(emu.log().substr(mark)).empty()) << emu.log().substr(mark);
    }
}

// The hidden creation row ("ttbl"), which places its spaces itself, in each
// of its forms, with the drive of each state that is not this adapter's as
// its first space: refused with the texts of "container create", with the
// saved state as it was and nothing but reads sent. The other spaces lie on
// drives of this adapter's own.
struct TestCreateForm {
    const char* name;
    const char* pattern;  // %d the drive
};

const TestCreateForm kTestCreateForms[] = {
    {"NoSwitch", "clitest create (%d,64M)"},
    {"Volume", "clitest create /volume (%d,64M)"},
    {"Stripe", "clitest create /stripe (%d,64M) ((0,1,0),64M)"},
    {"Mirror", "clitest create /mirror (%d,64M) ((0,1,0),64M)"},
    {"Raid5", "clitest create /raid5 (%d,64M) ((0,1,0),64M) ((0,2,0),64M)"},
    {"Raid10", "clitest create /raid10 (%d,64M) ((0,1,0),64M) ((0,2,0),64M) ((0,3,0),64M)"},
    {"VolumeOfMirrors", "clitest create /vofm (%d,64M) ((0,1,0),64M)"},
    {"VolumeOfVolumes", "clitest create /vofv (%d,64M) ((0,1,0),64M)"},
};

class SharedDriveOwnerTestCreate : public ::testing::TestWithParam<TestCreateForm> {};

TEST_P(SharedDriveOwnerTestCreate, ADriveOfAnotherOwnerIsRefusedWithItsOwnersText) {
    const TestCreateForm& form = GetParam();
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(kLayout, true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    struct Refused {
        const State& state;
        const char* text;
    };
    const Refused refused[] = {{kStates[2], kPartnerOwnsTheSet},
                               {kStates[3], kNotOwned},
                               {kStates[4], kNobodyOwnsTheSet},
                               {kStates[7], kNotOwned}};
    std::string batch = "open vyx0\n";
    for (const Refused& r : refused) batch += Fill(Command{form.name, form.pattern, {}}, r.state) + "\n";
    const std::string stateBefore = Slurp(emu.statePath());
    const size_t mark = emu.log().size();
    const vyxclitest::CliRun run =
        vyxclitest::RunProgram({VYXCLI_BIN, "clusterforall", "ttbl", "-k"}, emu.root(), batch + "exit\n");
    EXPECT_TRUE(run.Exited(0)) << run.out << run.err;
    const std::vector<std::string> shown = Shown(run.out);
    ASSERT_EQ(shown.size(), std::size(refused)) << run.out;
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(refused[i].state.name);
        EXPECT_NE(shown[i].find(refused[i].text), std::string::npos) << shown[i];
        EXPECT_EQ(shown[i].find("No free space"), std::string::npos) << shown[i];
    }
    EXPECT_EQ(Slurp(emu.statePath()), stateBefore);
    EXPECT_EQ(Lines(Writes(emu.log().substr(mark))), "");

    // A drive on a bus of this adapter's own takes the same form.
    const std::string own = Fill(Command{form.name, form.pattern, {}}, State{"Own", "(0,0,0)", "", ""});
    const vyxclitest::CliRun made = vyxclitest::RunProgram({VYXCLI_BIN, "clusterforall", "ttbl", "-k"}, emu.root(),
                                                           "open vyx0\n" + own + "\nexit\n");
    EXPECT_TRUE(made.Exited(0)) << made.out << made.err;
    EXPECT_EQ(made.out.find("Command Error"), std::string::npos) << made.out;
}

INSTANTIATE_TEST_SUITE_P(Forms, SharedDriveOwnerTestCreate, ::testing::ValuesIn(kTestCreateForms),
                         [](const ::testing::TestParamInfo<TestCreateForm>& info) { return std::string(info.param.name); });

// The library's calls that no command of the table reaches, on the same
// layout: marking a drive's partitions dead, a global spare assigned by the
// adapter's spare number, a zero that keeps the master block. Each refuses
// a drive another node owns with the status of the table's commands and
// sends nothing that writes.
TEST(SharedDriveOwnerLibrary, TheCallsUnderTheCommandsRefuseADriveAnotherNodeOwns) {
    open_test::OpenEnv env(kLayout);
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    FsaSetClusterForAll();
    void* handle = nullptr;
    ASSERT_EQ(1u, FsaOpenAdapterA("vyx0", nullptr, open_test::kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr));
    struct Refused {
        const State& state;
        FSA_STATUS status;
    };
    for (const Refused& r : {Refused{kStates[2], 633}, Refused{kStates[3], 426}, Refused{kStates[4], 426},
                             Refused{kStates[7], 426}}) {
        SCOPED_TRACE(r.state.name);
        unsigned bus = 0, target = 0, lun = 0;
        ASSERT_EQ(3, std::sscanf(r.state.drive, "(%u,%u,%u)", &bus, &target, &lun));
        FSA_STORAGE_DEVICE drive{};
        drive.scsi.bus = static_cast<uint8_t>(bus);
        drive.scsi.target = static_cast<uint8_t>(target);
        drive.scsi.lun = static_cast<uint8_t>(lun);
        const size_t mark = env.emu.log().size();
        FSA_STORAGE_DEVICE_SPACE space{};
        space.device = drive;
        EXPECT_EQ(r.status, FsaFailPartition(handle, 0, &space));
        uint32_t count = 1;
        EXPECT_EQ(r.status, FsaFailoverSpaceByUniqueCtrID(handle, 99, FSA_FAILOVER_ASSIGN_GLOBAL, &count, &drive));
        EXPECT_EQ(r.status, FsaStorageDevice(handle, &drive, FSA_DEVOP_ZERO_NO_MBR, nullptr));
        EXPECT_EQ(Lines(Writes(env.emu.log().substr(mark))), "");
    }
    EXPECT_EQ(1u, FsaCloseAdapter(handle));
}

INSTANTIATE_TEST_SUITE_P(Commands, SharedDriveOwner, ::testing::ValuesIn(Commands()),
                         [](const ::testing::TestParamInfo<Command>& info) { return std::string(info.param.name); });

}  // namespace
