// vyxcli's disk_set commands against two clustered adapters of the
// emulator: a set made on one adapter is listed by both, moves between them
// with its containers, is refused to the partner while owned, can be
// forced, and every change is seen by both adapters; more disk sets than the
// list record holds inline are listed completely.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <vector>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::Slurp;

// Adapter 0 and 1 share bus 2 (the same three disks); volume 5 of adapter 0
// lies on disk 2:1:0.
std::string ClusterConfig(const std::string& diskSets = "", const std::string& moreContainers = "") {
    std::string doc = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296},{"bus":2,"target":3,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "name": "Shared", "members": [{"disk": [2,1,0], "size": 1073741824}]})" +
                      moreContainers + R"(]},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}])";
    if (!diskSets.empty()) doc += R"(, "diskSets": )" + diskSets;
    return doc + "}";
}

const char* kOwnedBy0 = R"([{"number": "0x0123456789abcdef", "creator": "0x0a1b2c00", "label": "Data",
  "owner": "0x0a1b2c00", "changeCount": 3, "members": [[0, 2, 1, 0], [0, 2, 2, 0]]}])";
const char* kOwnedBy1 = R"([{"number": "0x0123456789abcdef", "creator": "0x0a1b2c00", "label": "Data",
  "owner": "0x0a1b2c01", "changeCount": 3, "members": [[0, 2, 1, 0], [0, 2, 2, 0]]}])";
const char* kSet = "0x0123456789abcdef 0x0a1b2c00";
const char* kOwnedElsewhere = "Command Error: <The disk set is owned by another controller.>";
const char* kNoSet = "Command Error: <The disk set was not found. Check the label or number of the disk set.>";

class DiskSetCommands : public ::testing::Test {
protected:
    void Start(const std::string& diskSets = "") {
        ASSERT_TRUE(emu.start(ClusterConfig(diskSets))) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    // Runs the commands on one adapter (one per line) and returns the output.
    std::string On(int adapter, const std::string& commands) {
        return vyxclitest::OnClusterAdapter(emu.root(), adapter, commands);
    }
    static bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
    // The row of a set in a listing, from its ids to the end of its line.
    static std::string RowOf(const std::string& out, const std::string& ids) {
        const size_t at = out.find(ids);
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    }
    EmulatorFixture emu;
};

TEST_F(DiskSetCommands, CreatedSetIsListedByBothAndMovesWithItsContainer) {
    Start();
    const std::string created = On(0, "disk_set create /label=DS1 (2,1,0) (2,0,0)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(created, m, std::regex("Diskset ID\n-{36}  \n(0x[0-9a-f]+) (0x[0-9a-f]+)\n")))
        << created;
    const std::string ids = m[1].str() + " " + m[2].str();
    EXPECT_EQ(m[2].str(), "0xa1b2c00");  // created by adapter 0

    const std::string on0 = On(0, "disk_set list /members\ncontainer list");
    char wide[64];
    std::snprintf(wide, sizeof wide, "0x%016llx 0x%016llx ", std::stoull(m[1].str(), nullptr, 16),
                  std::stoull(m[2].str(), nullptr, 16));
    EXPECT_EQ(RowOf(on0, wide), std::string(wide) + "VYX0                    2       NO") << on0;
    EXPECT_TRUE(Has(on0, "NO                 DS1                                      YES       NO\n")) << on0;
    EXPECT_TRUE(Has(on0, "\n\nMembers of the Disk Set:\n\n    C:ID:L\n    ------\n    2:01:0\n    2:00:0\n")) << on0;
    EXPECT_TRUE(Has(on0, " 5    Volume 1.00GB")) << on0;
    const std::string on1 = On(1, "disk_set list\ncontainer list");
    EXPECT_EQ(RowOf(on1, wide), std::string(wide) + "Unknown                 2       NO") << on1;
    EXPECT_TRUE(Has(on1, "No containers found.")) << on1;

    // The partner cannot take a set adapter 0 owns.
    const std::string refused = On(1, "disk_set takeownership " + ids);
    EXPECT_TRUE(Has(refused, kOwnedElsewhere)) << refused;

    const std::string released = On(0, "disk_set releaseownership " + ids + "\ndisk_set list\ncontainer list");
    EXPECT_EQ(RowOf(released, wide), std::string(wide) + "Unowned                 2       NO") << released;
    EXPECT_TRUE(Has(released, "No containers found.")) << released;

    const std::string taken = On(1, "disk_set takeownership " + ids + "\ndisk_set list\ncontainer list");
    EXPECT_FALSE(Has(taken, "Command Error")) << taken;
    EXPECT_EQ(RowOf(taken, wide), std::string(wide) + "VYX1                    2       NO") << taken;
    EXPECT_TRUE(Has(taken, "Volume 1.00GB            Valid   2:01:0")) << taken;
    const std::string after = On(0, "container list");
    EXPECT_TRUE(Has(after, "No containers found.")) << after;
}

TEST_F(DiskSetCommands, TakeIsRefusedWhileThePartnerOwnsTheSetAndForceTakesIt) {
    Start(kOwnedBy1);
    const std::string refused = On(0, std::string("disk_set takeownership ") + kSet);
    EXPECT_TRUE(Has(refused, kOwnedElsewhere)) << refused;
    EXPECT_TRUE(Has(On(1, "disk_set list"), "VYX1  ")) << "the owner is unchanged";

    const std::string forced = On(0, std::string("disk_set forceownership ") + kSet + "\ndisk_set list\ncontainer list");
    EXPECT_FALSE(Has(forced, "Command Error")) << forced;
    EXPECT_TRUE(Has(forced, "0x0123456789abcdef 0x000000000a1b2c00 VYX0 ")) << forced;
    EXPECT_TRUE(Has(forced, " 5    Volume 1.00GB")) << forced;
    EXPECT_TRUE(Has(On(1, "disk_set list"), "0x000000000a1b2c00 Unknown ")) << "the partner sees the new owner";
}

TEST_F(DiskSetCommands, ChangesAreSeenByBothAdapters) {
    Start(kOwnedBy0);
    std::string out = On(0, std::string("disk_set changelabel ") + kSet + " Renamed\n" +
                                "disk_set changesparepool " + kSet + " spare\n" +
                                "disk_set add " + kSet + " (2,3,0)\n" +
                                "disk_set remove " + kSet + " (2,2,0)\n" +
                                "disk_set attach " + kSet);
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    out = On(1, "disk_set list /members");
    EXPECT_TRUE(Has(out, "0x000000000a1b2c00 Unknown                 2       NO\n")) << out;  // attached to its owner only
    EXPECT_TRUE(Has(out, "NO                 Renamed                                  YES      YES\n")) << out;
    EXPECT_TRUE(Has(out, "    2:01:0\n    2:03:0\n")) << out;
    out = On(0, "disk_set list");
    EXPECT_TRUE(Has(out, "VYX0                    2      YES\n")) << out;

    out = On(0, std::string("disk_set detach ") + kSet + "\ndisk_set OSmanaged " + kSet + "\ndisk_set list");
    EXPECT_TRUE(Has(out, "VYX0                    2       NO\nYES                Renamed")) << out;
    // A set the host manages keeps its pool.
    out = On(0, std::string("disk_set changesparepool ") + kSet + " nonspare");
    EXPECT_TRUE(Has(out, "Command Error: <The disk set is managed by the host. The request needs the unconditional "
                         "option.>")) << out;
    // Told to, the pool of a set the host manages changes (the option's
    // help says so), and the set stays host-managed either way.
    out = On(0, std::string("disk_set changesparepool /unconditional ") + kSet + " nonspare");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_TRUE(Has(On(1, "disk_set list"), "YES                Renamed                                  YES       NO\n"));
    out = On(0, std::string("disk_set changesparepool /unconditional ") + kSet + " spare");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_TRUE(Has(On(1, "disk_set list"), "YES                Renamed                                  YES      YES\n"));
    out = On(0, std::string("disk_set OSmanaged /false ") + kSet + "\ndisk_set changesparepool " + kSet + " nonspare");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_TRUE(Has(On(1, "disk_set list"), "NO                 Renamed                                  YES       NO\n"));

    out = On(0, std::string("disk_set delete ") + kSet + "\ndisk_set list");
    EXPECT_TRUE(Has(out, kNoSet)) << out;
    EXPECT_TRUE(Has(On(1, "disk_set list"), kNoSet));
}

TEST_F(DiskSetCommands, RemovingEveryDriveAndChangingAnotherAdaptersSetAreRefused) {
    Start(kOwnedBy0);
    std::string out = On(0, std::string("disk_set remove ") + kSet + " (2,1,0) (2,2,0)");
    EXPECT_TRUE(Has(out, "Command Error: <")) << out;
    out = On(1, std::string("disk_set changelabel ") + kSet + " Other\ndisk_set delete " + kSet);
    EXPECT_EQ(std::count(out.begin(), out.end(), '<'), 2) << out;
    EXPECT_TRUE(Has(On(0, "disk_set list /members"), "    2:01:0\n    2:02:0\n"));
}

TEST_F(DiskSetCommands, DeletingAnAttachedSetWithContainersNeedsUnconditionalAndInitDeletesThem) {
    Start(kOwnedBy0);
    std::string out = On(0, std::string("disk_set attach ") + kSet + "\ndisk_set delete " + kSet);
    EXPECT_TRUE(Has(out, "Command Error: <The disk set holds containers. Use the /unconditional switch to delete it.>"))
        << out;
    out = On(0, std::string("disk_set delete /unconditional /init ") + kSet + "\ndisk_set list\ncontainer list");
    EXPECT_TRUE(Has(out, kNoSet)) << out;
    EXPECT_TRUE(Has(out, "No containers found.")) << out;
}

// Hidden containers on the set's disks: 30 locked (a container of its own,
// taken with the set), 31 not locked, 32 and 33 locked members of the
// volume 34 (which the set's containers do not include).
const char* kHidden = R"(,
 {"number": 30, "type": "volume", "locked": true, "members": [{"disk": [2,1,0], "size": 67108864}]},
 {"number": 31, "type": "volume", "members": [{"disk": [2,2,0], "size": 67108864}]},
 {"number": 32, "type": "volume", "locked": true, "members": [{"disk": [2,1,0], "size": 67108864}]},
 {"number": 33, "type": "volume", "locked": true, "members": [{"disk": [2,2,0], "size": 67108864}]},
 {"number": 34, "type": "volume", "members": [{"container": 32}, {"container": 33}]})";

// The saved containers and host disks of adapter 0, by number.
struct Saved {
    std::map<unsigned, nlohmann::json> containers, hostDisks;
};
Saved SavedState(const EmulatorFixture& emu) {
    const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()));
    Saved s;
    const nlohmann::json& a = state["adapters"][0];
    for (const nlohmann::json& c : a["containers"]) s.containers[c["number"].get<unsigned>()] = c;
    if (a.contains("hostDisks"))
        for (const nlohmann::json& h : a["hostDisks"]) s.hostDisks[h["container"].get<unsigned>()] = h;
    return s;
}
bool Offline(const Saved& s, unsigned n) {
    auto it = s.containers.find(n);
    return it != s.containers.end() && it->second.value("offline", false);
}

TEST_F(DiskSetCommands, DeletingAnAttachedSetWithdrawsItsContainersFromTheHost) {
    ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0, kHidden), true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    std::string out = On(0, std::string("disk_set attach ") + kSet + "\ncontainer list");
    ASSERT_FALSE(Has(out, "Command Error")) << out;
    ASSERT_TRUE(Has(out, " /dev/rdsk/c0t5d0     Shared")) << out;
    EXPECT_TRUE(SavedState(emu).hostDisks.empty());
    ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);

    out = On(0, std::string("disk_set delete /unconditional ") + kSet + "\ndisk_set list\ncontainer list");
    EXPECT_TRUE(Has(out, kNoSet)) << out;
    // The host no longer has a disk for container 5: the driver was asked
    // to delete it (and the hidden 30's, which the host never had), and it
    // is saved as deleted.
    EXPECT_EQ(emu.ctl("count ioctl DELETE_DISK"), "ok 2");
    const Saved after = SavedState(emu);
    ASSERT_EQ(after.hostDisks.count(5u), 1u) << Slurp(emu.statePath());
    EXPECT_EQ(after.hostDisks.at(5).value("deleted", false), true);
    EXPECT_EQ(after.hostDisks.at(5).value("valid", true), false);
    EXPECT_TRUE(Has(out, " 5    Volume 1.00GB            Deleted 2:01:0")) << out;
    // The set's containers were taken offline: 5 and the locked hidden
    // container that stands on its own; not the unlocked one, nor the
    // members of volume 34, nor 34.
    EXPECT_TRUE(Offline(after, 5));
    EXPECT_TRUE(Offline(after, 30));
    for (unsigned n : {31u, 32u, 33u, 34u}) EXPECT_FALSE(Offline(after, n)) << n;
}

TEST_F(DiskSetCommands, RemovingADriveRemovesTheContainersOnIt) {
    for (const char* sw : {"", "/unconditional "}) {
        SCOPED_TRACE(sw);
        emu.stop();
        unlink(emu.statePath().c_str());
        ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        const std::string out =
            On(0, std::string("disk_set remove ") + sw + kSet + " (2,1,0)\ndisk_set list /members\ncontainer list");
        EXPECT_FALSE(Has(out, "Command Error")) << out;
        EXPECT_TRUE(Has(out, "    C:ID:L\n    ------\n    2:02:0\n")) << out;
        EXPECT_TRUE(Has(out, "No containers found.")) << out;
        EXPECT_EQ(SavedState(emu).containers.count(5u), 0u) << Slurp(emu.statePath());
    }
}

TEST_F(DiskSetCommands, AttachingASetBringsItsContainersOnlineAndRescansTheAdapter) {
    ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    std::string out = On(0, std::string("disk_set attach ") + kSet + "\ndisk_set detach " + kSet);
    ASSERT_FALSE(Has(out, "Command Error")) << out;
    ASSERT_TRUE(Offline(SavedState(emu), 5)) << "a detached set's containers are offline";
    ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);

    out = On(0, std::string("disk_set attach ") + kSet + "\ncontainer list");
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_FALSE(Offline(SavedState(emu), 5));
    EXPECT_TRUE(Has(out, " /dev/rdsk/c0t5d0     Shared")) << out;
    // The adapter asked for a rescan: I/O paused once and released once.
    EXPECT_EQ(emu.ctl("count ct 65"), "ok 1");
    EXPECT_EQ(emu.ctl("count ct 66"), "ok 1");

    // Attaching a set whose containers are online asks for no rescan.
    ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);
    On(0, std::string("disk_set detach ") + kSet);
    ASSERT_TRUE(Offline(SavedState(emu), 5));
    ASSERT_EQ(emu.ctl("container 0 forget 5"), "ok");
    out = On(0, std::string("disk_set attach ") + kSet);
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_EQ(emu.ctl("count ct 65"), "ok 0");
}

TEST_F(DiskSetCommands, OwnershipSurvivesARestartOfTheEmulator) {
    ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    std::string out = On(0, std::string("disk_set releaseownership ") + kSet);
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    out = On(1, std::string("disk_set takeownership ") + kSet);
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    emu.stop();
    ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
    out = On(1, "disk_set list\ncontainer list");
    EXPECT_TRUE(Has(out, "0x000000000a1b2c00 VYX1                    2       NO\n")) << out;
    EXPECT_TRUE(Has(out, " 5    Volume 1.00GB")) << out;
}

TEST_F(DiskSetCommands, MoreSetsThanTheListRecordHoldsInlineAreAllListed) {
    std::string sets = "[";
    for (int i = 0; i < 20; ++i) {
        char one[160];
        std::snprintf(one, sizeof one, R"(%s{"number": "0x%x", "creator": "0x0a1b2c00", "label": "Set%02d", "owner": "0x0a1b2c00"})",
                      i == 0 ? "" : ",", 0x1000 + i, i);
        sets += one;
    }
    Start(sets + "]");
    for (int adapter = 0; adapter < 2; ++adapter) {
        const std::string out = On(adapter, "disk_set list");
        for (int i = 0; i < 20; ++i) {
            char label[16];
            std::snprintf(label, sizeof label, " Set%02d ", i);
            EXPECT_TRUE(Has(out, label)) << "adapter " << adapter << " lacks" << label << "\n" << out;
        }
        EXPECT_FALSE(Has(out, "Command Error")) << out;
    }
}

// A list that could not be read shows its error alone (no heading, and not
// "not found" as for an adapter without disk sets); a member list that could
// not be read ends the listing with its error. Nothing changes, and the
// list reads whole once the adapter answers.
TEST_F(DiskSetCommands, AListThatCouldNotBeReadShowsItsErrorAlone) {
    ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_FALSE(Slurp(emu.statePath()).empty());
    const std::string refused = "Command Error: <The controller refused the disk set request.>\n";
    const std::string inconsistent =
        "Command Error: <The controller's reply was not consistent: it answered another command than the one sent, "
        "or gave a count or length larger than the reply can hold. The request was not completed.>\n";
    const std::string failed =
        "Command Error: <The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.>\n";
    const std::string timedOut =
        "Command Error: <The driver could not execute the requested IOCTL SENDFIB, 110=Connection timed out.>\n";
    const std::string paused =
        "Command Error: <The controller is paused. It must be resumed before the request can be executed.>\n";
    struct Row {
        const char* name;
        const char* fault;  // none: the session pauses the adapter around the listing
        const char* command;
        const char* echoed;
        std::string shown;  // what the listing shows (its end, for a member list)
        bool alone;
    };
    const Row kRows[] = {
        // Data word 68 is the list record's count.
        {"inconsistent count", "fail fib 550 word 68 value 300 always", "disk_set list", "disk_set list", inconsistent,
         true},
        // A count past the sets the reply carries (the one set inline, or
        // twenty in a buffer holding none) or past the 32 sets an adapter
        // holds, wherever the list is read: the listing, a new label's
        // check, a creation.
        {"count past the sets carried", "fail cluster 14 adapter 0 word 68 value 2 always", "disk_set list",
         "disk_set list", inconsistent, true},
        {"count past the sets in the buffer", "fail cluster 14 adapter 0 word 68 value 20 always",
         "disk_set changelabel 0x0123456789abcdef 0x0a1b2c00 Other",
         "disk_set changelabel 81,985,529,216,486,895  169,552,896  \"Other\"", "\n" + inconsistent, true},
        {"count past the adapter's sets", "fail cluster 14 adapter 0 word 68 value 33 always",
         "disk_set create /label=New (2,3,0)", "disk_set create /label=\"New\" (BUS=2,ID=3,LUN=0)",
         "\n\n" + inconsistent, true},
        {"refused", "fail cluster 14 adapter 0 word 0 value 5", "disk_set list", "disk_set list", refused, true},
        {"connection failed", "fail cluster 14 adapter 0 errno EIO", "disk_set list", "disk_set list", failed, true},
        {"hung", "fail cluster 14 adapter 0 hang", "disk_set list /full", "disk_set list /full=TRUE", timedOut, true},
        {"paused", nullptr, "disk_set list", "disk_set list", paused, true},
        {"members unreadable", "fail cluster 15 adapter 0 errno EIO", "disk_set list /members",
         "disk_set list /members=TRUE", "    ------\n\n" + failed, false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const std::string before = Slurp(emu.statePath());
        if (row.fault != nullptr) {
            ASSERT_EQ(emu.ctl(row.fault).rfind("ok", 0), 0u) << row.fault;
        }
        const std::string commands = row.fault != nullptr
                                         ? std::string(row.command)
                                         : "controller pause_io 30 : " + std::string(row.command) + " : controller resume_io";
        // Replies wait 300 ms here, so that the hung request ends soon.
        const CliRun run = RunProgram({QUICK_TIMEOUT_PROG_BIN, "300", "cli", "clusterforall",
                                       "open vyx0 : " + commands + " : close"},
                                      emu.root());
        const std::string shown = vyxclitest::Shown(run.out, row.echoed);
        if (row.alone) {
            EXPECT_EQ(shown, row.shown) << run.out;
        } else {
            ASSERT_GE(shown.size(), row.shown.size()) << run.out;
            EXPECT_EQ(shown.substr(shown.size() - row.shown.size()), row.shown) << run.out;
            EXPECT_TRUE(Has(shown, "0x0123456789abcdef 0x000000000a1b2c00 VYX0")) << run.out;
        }
        ASSERT_EQ(emu.ctl("clear faults").rfind("ok", 0), 0u);
        EXPECT_EQ(Slurp(emu.statePath()), before);
        const std::string again = On(0, "disk_set list /members");
        EXPECT_TRUE(Has(again, "0x0123456789abcdef 0x000000000a1b2c00 VYX0")) << again;
        EXPECT_TRUE(Has(again, "    ------\n    2:01:0\n    2:02:0\n")) << again;
    }
}

// The adapter refuses a set's record or its members (cluster status 7: it
// holds no such set) while nothing changes: no generation moves, no event
// comes. The refusal is the adapter's answer, shown at once with the set's
// own text, after what was read before it: the set is read once, not walked
// again. Nothing changes, and the list reads whole once the adapter answers.
TEST_F(DiskSetCommands, ASetRefusedWithNothingChangedIsShownAtOnceWithTheSetsText) {
    Start(kOwnedBy0);
    const std::string healthy = vyxclitest::Shown(On(0, "disk_set list /members"), "disk_set list /members=TRUE");
    ASSERT_TRUE(Has(healthy, "    ------\n    2:01:0\n    2:02:0\n")) << healthy;
    const std::string unread =
        "Command Error: <The disk set information could not be read, or no free disk set name is left.>\n";
    struct Row {
        const char* code;  // 11 reads a set's record, 15 its members
        bool headed;       // the set's lines come before the failure
    };
    for (const Row row : {Row{"11", false}, Row{"15", true}}) {
        SCOPED_TRACE(row.code);
        const std::string before = Slurp(emu.statePath());
        const std::string count = std::string("count cluster ") + row.code + " adapter 0";
        ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);
        (void)On(0, "disk_set list /members");
        const std::string whole = emu.ctl(count);
        ASSERT_EQ(emu.ctl("reset counters").rfind("ok", 0), 0u);
        ASSERT_EQ(emu.ctl(std::string("fail cluster ") + row.code + " adapter 0 word 0 value 7 always"), "ok");
        const std::string out = vyxclitest::Shown(On(0, "disk_set list /members"), "disk_set list /members=TRUE");
        // Read up to the refusal, once: no more than a whole listing reads.
        EXPECT_LE(std::stoi(emu.ctl(count).substr(3)), std::stoi(whole.substr(3))) << out;
        EXPECT_TRUE(Has(out, unread)) << out;
        EXPECT_EQ(row.headed, Has(out, "0x0123456789abcdef 0x000000000a1b2c00 VYX0")) << out;
        ASSERT_EQ(emu.ctl("clear faults").rfind("ok", 0), 0u);
        EXPECT_EQ(Slurp(emu.statePath()), before);
        EXPECT_EQ(vyxclitest::Shown(On(0, "disk_set list /members"), "disk_set list /members=TRUE"), healthy);
    }
}

TEST_F(DiskSetCommands, ListWithALabelShowsTheFirstMatchOnly) {
    Start(kOwnedBy0);
    std::string out = On(0, "disk_set list data");
    EXPECT_TRUE(Has(out, "Data")) << out;
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    out = On(0, "disk_set list nothing");
    EXPECT_FALSE(Has(out, "0x0123456789abcdef")) << out;
    EXPECT_FALSE(Has(out, "Command Error")) << out;
}

// A creator id with a production signature in its high word has bit 63 set;
// the set number here too. Every row that takes a set id or creator id
// takes them as the list prints them.
TEST_F(DiskSetCommands, EveryRowTakesTheIdsAsTheListPrintsThemWithBit63Set) {
    Start(R"([{"number": "0xfafaf0010a1b2c01", "creator": "0xfafaf0010a1b2c00", "label": "Prod",
  "owner": "0x0a1b2c00", "changeCount": 3, "members": [[0, 2, 1, 0], [0, 2, 2, 0]]}])");
    const std::string listed = On(0, "disk_set list");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(listed, m, std::regex("(0x[0-9a-f]{16}) (0x[0-9a-f]{16}) ")) ) << listed;
    EXPECT_EQ("0xfafaf0010a1b2c01", m[1].str());
    EXPECT_EQ("0xfafaf0010a1b2c00", m[2].str());
    const std::string ids = m[1].str() + " " + m[2].str();
    const std::string shown = "18,085,031,140,914,834,433 ";  // the number as the command echoes it
    struct Row {
        const char* option;  // a further option word the row needs (the adapter is clustered)
        std::string command;
    };
    const Row rows[] = {
        {"", "disk_set changelabel " + ids + " Renamed"},
        {"", "disk_set changesparepool " + ids + " spare"},
        {"", "disk_set add " + ids + " (2,3,0)"},
        {"", "disk_set remove " + ids + " (2,3,0)"},
        {"", "disk_set detach " + ids},
        {"", "disk_set attach " + ids},
        {"", "disk_set OSmanaged /false " + ids},
        {"", "disk_set releaseownership " + ids},
        {"", "disk_set takeownership " + ids},
        {"", "disk_set forceownership " + ids},
        {"ttbl", "clutest GetAdapterByDiskSet " + ids},
        {"ttbl", "clutest listctr " + ids},
        {"ttbl", "clutest keepalive " + ids},
        {"ttbl", "clutest arbitrate " + ids},
        {"ttbl", "clutest release " + ids},
        {"", "disk_set delete /unconditional " + ids},
    };
    for (const Row& row : rows) {
        std::vector<std::string> args = {VYXCLI_BIN, "clusterforall", "-k"};
        if (*row.option != '\0') args.insert(args.begin() + 2, row.option);
        const CliRun r = RunProgram(args, emu.root(), "open vyx0\n" + row.command + "\nexit\n");
        EXPECT_FALSE(Has(r.out, "Bad parameter")) << row.command << "\n" << r.out;
        EXPECT_FALSE(Has(r.out, kNoSet)) << row.command << "\n" << r.out;
        EXPECT_TRUE(Has(r.out, shown)) << row.command << "\n" << r.out;
        EXPECT_FALSE(Has(r.out, "Adapter must be opened")) << row.command << "\n" << r.out;
    }
    // The rows acted on that set: it was renamed, then deleted.
    EXPECT_TRUE(Has(On(0, "disk_set list"), kNoSet));
    // One past 64 bits, and a negative id, are still bad parameters.
    const std::string out = On(0, "disk_set delete 0x10000000000000000 1\ndisk_set delete -1 1");
    EXPECT_EQ(2u, static_cast<size_t>(std::count(out.begin(), out.end(), '^'))) << out;
    EXPECT_TRUE(Has(out, "Bad parameter, expecting to find integer")) << out;
}

// A set made with /init whose drives could not be initialised (or that
// could not be detached again) is not what was asked for: the run says the
// set was made, and the delete it names puts the drive back in no set.
TEST_F(DiskSetCommands, CreateWithInitThatCannotInitializeNamesTheDeleteThatUndoesIt) {
    struct Row {
        const char* rule;
        const char* says;
    };
    const Row rows[] = {
        {"fail ct 6 word 0 value 1", "its drives could not be initialized"},
        {"fail ct 154 errno EIO skip 1", "its drives could not be initialized"},
        {"fail cluster 18 word 0 value 9", "could not be detached after its drives were initialized"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rule);
        emu.stop();
        unlink(emu.statePath().c_str());
        ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        const std::string before = nlohmann::json::parse(Slurp(emu.statePath()))["diskSets"].dump();
        ASSERT_EQ(emu.ctl(row.rule), "ok");
        const std::string out = On(0, "disk_set create /init /label=New (2,3,0)");
        EXPECT_EQ(emu.ctl("faults"), "ok 0") << out;
        EXPECT_TRUE(Has(out, "not completed as a whole: The disk set 0x")) << out;
        EXPECT_TRUE(Has(out, row.says)) << out;
        std::smatch named;
        ASSERT_TRUE(std::regex_search(out, named, std::regex("\"(disk_set delete 0x[0-9a-f]+ 0x[0-9a-f]+)\" deletes it")))
            << out;
        const std::string undo = On(0, named[1].str() + "\ndisk_set list /members");
        EXPECT_FALSE(Has(undo, "Command Error")) << undo;
        EXPECT_FALSE(Has(undo, "New")) << undo;
        EXPECT_EQ(nlohmann::json::parse(Slurp(emu.statePath()))["diskSets"].dump(), before);
    }
}

// A set attached by disk_set remove /init to write the leaving drive's
// label is detached again, also when the attach was carried out but
// answered otherwise.
TEST_F(DiskSetCommands, RemoveWithInitDetachesTheSetItAttachedWhenTheAttachWasAnsweredOtherwise) {
    ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    ASSERT_EQ(emu.ctl("fail cluster 17 status 9"), "ok");
    const std::string out = On(0, std::string("disk_set remove /init ") + kSet + " (2,2,0)\ndisk_set list /members");
    EXPECT_EQ(emu.ctl("faults"), "ok 0") << out;
    EXPECT_FALSE(Has(out, "Command Error")) << out;
    EXPECT_TRUE(Has(out, "    C:ID:L\n    ------\n    2:01:0\n")) << out;
    const nlohmann::json sets = nlohmann::json::parse(Slurp(emu.statePath()))["diskSets"];
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_FALSE(sets[0].value("attached", false)) << sets.dump();
}

// An add of two drives whose second the adapter refuses names the first
// and the remove that takes it out again; running that leaves the set as
// it was.
TEST_F(DiskSetCommands, AddWhoseSecondDriveIsRefusedNamesTheRemoveOfTheFirst) {
    ASSERT_TRUE(emu.start(ClusterConfig(kOwnedBy0), true)) << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    const std::string before = nlohmann::json::parse(Slurp(emu.statePath()))["diskSets"].dump();
    ASSERT_EQ(emu.ctl("fail cluster 5 word 0 value 9 skip 1"), "ok");
    const std::string out = On(0, std::string("disk_set add ") + kSet + " (2,3,0) (2,0,0)");
    EXPECT_EQ(emu.ctl("faults"), "ok 0") << out;
    EXPECT_TRUE(Has(out, "not completed as a whole: The drive (2,0,0) could not be added to the disk set")) << out;
    std::smatch named;
    ASSERT_TRUE(std::regex_search(out, named, std::regex("\"(disk_set remove [^\"]+)\" takes the drive added out again")))
        << out;
    EXPECT_TRUE(Has(named[1].str(), " (2,3,0)")) << named[1].str();
    EXPECT_FALSE(Has(named[1].str(), " (2,0,0)")) << named[1].str();
    const std::string undo = On(0, named[1].str());
    EXPECT_FALSE(Has(undo, "Command Error")) << undo;
    EXPECT_EQ(nlohmann::json::parse(Slurp(emu.statePath()))["diskSets"].dump(), before);
}

}  // namespace
