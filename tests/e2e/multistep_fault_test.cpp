// Every multi-step operation of vyxcli against the emulator, with each of
// its requests failed in turn: refused (the block rejected), unanswered (no
// reply: the connection is lost), carried out but answered otherwise, a
// read that fails, and an emulator killed while the request is under way.
// Whatever the fault, the run must tell the truth:
//   - a success leaves exactly what a run without the fault leaves (the
//     listing, the disk sets, the saved containers, the host disks, the
//     jobs started);
//   - a plain failure leaves the adapter as it was before;
//   - a report that the operation was not completed as a whole names the
//     commands that finish or undo it, and running them (after the
//     emulator is started again on its saved state, when it was killed)
//     leaves the adapter either as before or as after a clean run;
// and afterwards the same command (from the state before) or its undo
// (from the state after) works.
//
// One table, one row type, one runner. An operation is its set-up, its
// command, the requests it sends and its undo; a row is one operation, one
// request and one kind of fault, and those rows are compared with a clean
// run of the same operation. Rows whose outcome is told by a text rather
// than by the clean run (a step reported left done, the disk-set cluster's
// answers) state what the run says and leaves. Rows for other operations
// are added to the operation lists below.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "emulator_fixture.h"
#include "vyxcli_harness.h"

namespace {

using vyxclitest::CliRun;
using vyxclitest::RunProgram;
using vyxclitest::RunUntilHeld;
using vyxclitest::Slurp;

const char* const kDisks = vyxclitest::kSixEmptyDisks;

// The same disks with a normal two-way mirror 0 of 100 MiB.
const char* kMirror = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592},
    {"bus":1,"target":1,"lun":0,"size":8589934592},{"bus":1,"target":2,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"mirror","mirrorState":"normal",
      "members":[{"disk":[0,0,0],"size":104857600},{"disk":[1,0,0],"size":104857600}]}]}]})";

// Volume 0 of the two mirrors 63 and 62.
const char* kVolumeOfMirrors = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":1,"target":0,"lun":0,"size":8589934592},{"bus":1,"target":1,"lun":0,"size":8589934592}],
    "containers":[{"number":63,"type":"mirror","members":[{"disk":[0,0,0],"size":67108864},{"disk":[1,0,0],"size":67108864}]},
      {"number":62,"type":"mirror","members":[{"disk":[0,1,0],"size":67108864},{"disk":[1,1,0],"size":67108864}]},
      {"number":0,"type":"volume","members":[{"container":63},{"container":62}]}]}]})";

// Volume 0 with its snapshot 1, whose backing volume is kept at hidden
// number 40 (and goes back to 1 when the snapshot is removed).
const char* kSnapshotPair = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":1,"target":0,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]},
      {"number":40,"type":"volume","members":[{"disk":[0,1,0],"size":67108864}]},
      {"number":1,"type":"snapshot","source":0,"backing":40,"backingWas":1}]}]})";

// Two clustered adapters sharing bus 2; volume 5 of adapter 0 lies on disk
// 2:1:0, a member of the set (offline as a detached set leaves it, when
// asked); disk 2:3:0 is in no set.
std::string Cluster(const std::string& diskSets, bool offline = false) {
    return std::string(R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296},{"bus":2,"target":3,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "name": "Shared", )") + (offline ? R"("offline": true, )" : "") + R"("members": [{"disk": [2,1,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": )" + diskSets + "}";
}

std::string Set(const char* owner, bool attached, int attributes = 0) {
    return std::string(R"([{"number": "0x0123456789abcdef", "creator": "0x0a1b2c00", "label": "Data", "owner": ")") +
           owner + R"(", "changeCount": 3, "attributes": )" + std::to_string(attributes) + R"(, "attached": )" +
           (attached ? "true" : "false") + R"(, "members": [[0, 2, 1, 0], [0, 2, 2, 0]]}])";
}

const std::string kAttachedBy0 = Cluster(Set("0x0a1b2c00", true));
const std::string kDetachedBy0 = Cluster(Set("0x0a1b2c00", false));
const std::string kUnowned = Cluster(Set("0", false));
const std::string kOwnedBy1 = Cluster(Set("0x0a1b2c01", false));
const std::string kDetachedOffline = Cluster(Set("0x0a1b2c00", false), true);
// The attached set with a second container, volume 6 on disk 2:2:0.
const std::string kAttachedTwoContainers = [] {
    std::string c = kAttachedBy0;
    const std::string five = R"("members": [{"disk": [2,1,0], "size": 1073741824}]})";
    c.insert(c.find(five) + five.size(),
             R"(, {"number": 6, "type": "volume", "name": "Other", "members": [{"disk": [2,2,0], "size": 1073741824}]})");
    return c;
}();

// A second set of this adapter, detached and holding no container, over the
// drives 2:3:0 and 2:0:0, neither of which carries the adapter's master
// block yet (so that a drive initialised shows).
const char* const kNewSetIds = "0x0d464cec7e00aac0 0x0a1b2c00";
const std::string kSecondSetFreshDrives = [] {
    std::string sets = Set("0x0a1b2c00", false);
    sets.insert(sets.size() - 1, R"(, {"number": "0x0d464cec7e00aac0", "creator": "0x0a1b2c00", "label": "New",
      "owner": "0x0a1b2c00", "changeCount": 1, "attributes": 0, "attached": false, "members": [[0, 2, 3, 0], [0, 2, 0, 0]]})");
    std::string c = Cluster(sets);
    for (const char* disk : {R"({"bus":2,"target":0,"lun":0,"size":4294967296)", R"({"bus":2,"target":3,"lun":0,"size":4294967296)"})
        c.insert(c.find(disk) + std::string(disk).size(), R"(,"initialized":false)");
    return c;
}();

// Slot 5 holds raw buffers of no container; container 1 is a mirror with
// cached data; container 0 a volume.
const char* const kCached = R"({"adapters":[{"index":0,"featureFlags":"0x105","disks":[
 {"bus":0,"target":0,"lun":0,"size":1073741824},{"bus":0,"target":1,"lun":0,"size":1073741824},
 {"bus":1,"target":0,"lun":0,"size":1073741824},{"bus":2,"target":0,"lun":0,"size":1073741824}],
 "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":65536000}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":65536000},{"disk":[1,0,0],"size":65536000}]},
  {"number":2,"type":"volume","members":[{"disk":[2,0,0],"size":65536000}]}],
 "cache":{"containers":[{"number":1,"rawBuffers":7},{"number":5,"rawBuffers":3}]}}]})";

const char* kIds = "0x0123456789abcdef 0x0a1b2c00";

// Volume 0 whose reconfiguration into a mirror is pending with no task
// running, as a power cycle leaves it.
const char* const kPendingReconfigure = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}],
      "reconfigure":{"type":"mirror","chunk":65536,"disks":[[0,0,0,67108864],[0,1,0,67108864]]}}]}]})";

// The two-way mirror 0 of kMirror, with raw buffers in its cache.
const char* const kMirrorCached = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592},
    {"bus":1,"target":1,"lun":0,"size":8589934592},{"bus":1,"target":2,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"mirror","mirrorState":"normal",
      "members":[{"disk":[0,0,0],"size":104857600},{"disk":[1,0,0],"size":104857600}]}],
    "cache":{"containers":[{"number":0,"rawBuffers":7}]}}]})";

// RAID-5 0 with a dead member.
const char* const kRaid5MemberDead = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"raid5","members":[{"disk":[0,0,0],"size":67108864},
      {"disk":[0,1,0],"size":67108864},{"disk":[0,2,0],"size":67108864,"dead":true}]}]}]})";

// Two disks, the second without the adapter's master block.
const char* const kTwoDisksOneFresh = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},
    {"bus":0,"target":1,"lun":0,"size":8589934592,"initialized":false}]}]})";

// OtherwiseAsInvalid: carried out but answered as an invalid request (CT
// status 219), a second "otherwise" for the one-request changes.
enum class Fault { Refused, Unanswered, Otherwise, ReadFails, Killed, OtherwiseAsInvalid };

const char* FaultName(Fault f) {
    switch (f) {
    case Fault::Refused: return "Refused";
    case Fault::Unanswered: return "Unanswered";
    case Fault::Otherwise: return "Otherwise";
    case Fault::ReadFails: return "ReadFails";
    case Fault::Killed: return "Killed";
    case Fault::OtherwiseAsInvalid: return "OtherwiseAsInvalid";
    }
    return "";
}

// A request of an operation: "ct N", "cluster N", "fib N" or "ioctl NAME",
// how many earlier requests of the same kind pass before the fault fires,
// whether it is a read (which fails rather than being refused or answered
// otherwise), and whether the emulator is also killed while it is under
// way.
struct Request {
    std::string target;
    unsigned skip = 0;
    bool read = false;
    bool kill = false;
};

struct Operation {
    std::string name;
    std::string config;               // the emulator's configuration
    std::vector<std::string> setup;   // run first, without faults
    std::string command;              // the operation
    std::vector<Request> requests;    // each failed in turn
    std::string undo;                 // undoes a finished operation ("": none)
    std::string option;               // vyxcli option word the commands need
    // The operation must refuse before it sends any of its requests (the
    // fault stays unused) with this text.
    std::string refusedBefore;
};

// What a row whose outcome is told by a text says and leaves (unset: not
// checked).
struct Told {
    std::string says;                  // shown by the command
    std::optional<bool> fails;         // whether it shows a command error
    std::string neverSays;             // never shown
    // Adapter 0 of the cluster afterwards, also after the emulator is
    // started again on its saved state: the set is listed, container 5 is
    // listed, the host disk of container 5 was kept.
    std::optional<bool> setListed, container5, hostDiskKept;
    // The same command once more without the fault: it shows againSays
    // (empty: no error).
    std::optional<std::string> again;
    std::string counter, count;        // an emulator counter and what it reads
    std::optional<int> rawBuffers5;    // the raw buffers of cache slot 5
    std::string listed;                // container list shows this
};

struct Row {
    std::string name;
    Operation op;
    Request request;
    Fault fault;
    std::string rule;   // the emulator's fail row ("" for none)
    std::optional<Told> told;  // unset: compared with a clean run
};

// The fault rule of a request for the emulator, "" when the kind does not
// apply to the request (a driver request has no status to answer
// otherwise).
std::string FaultRule(const Request& r, Fault f) {
    const bool ioctl = r.target.rfind("ioctl ", 0) == 0;
    const bool cluster = r.target.rfind("cluster ", 0) == 0;
    std::string action;
    switch (f) {
    case Fault::Refused: action = ioctl ? "errno EIO" : cluster ? "word 0 value 9" : "word 0 value 1"; break;
    case Fault::ReadFails: action = "errno EIO"; break;
    case Fault::Unanswered:
    case Fault::Killed: action = "hang"; break;
    case Fault::Otherwise:
        if (ioctl) return "";
        action = "status 9";
        break;
    case Fault::OtherwiseAsInvalid: return "";
    }
    std::string rule = "fail " + r.target + " " + action;
    if (r.skip > 0) rule += " skip " + std::to_string(r.skip);
    return rule;
}

// Operations compared with a clean run.
const std::vector<Operation>& Operations() {
    static const std::vector<Operation> ops = {
        {"CreateVolume", kDisks, {}, "container create volume /label=NV ((0,0,0),100M) ((0,1,0),100M)",
         {{"ct 179"}, {"ct 34"}, {"ct 131"}, {"ct 59"}, {"ioctl QUERY_DISK"}}, "container delete 0", "", ""},
        {"CreateStripe", kDisks, {}, "container create stripe /label=ST ((0,0,0),100M) (0,1,0)",
         {{"ct 179"}, {"ct 131"}, {"ct 59"}}, "container delete 0", "", ""},
        // A RAID-5 whose parity task runs is deleted with /unconditional,
        // a switch this host offers with the option word "clusterforall".
        {"CreateRaid5Scrub", kDisks, {}, "container create raid5 /label=R5 ((0,0,0),100M) (0,1,0) (0,2,0)",
         {{"ct 179"}, {"ct 131"}, {"ct 59"}, {"ct 61"}}, "container delete /unconditional 0", "clusterforall", ""},
        {"CreateRaid5Clear", kDisks, {}, "container create raid5 /clear=TRUE ((0,0,0),100M) (0,1,0) (0,2,0)",
         {{"ct 179"}, {"ct 59"}, {"ct 59", 1}}, "container delete /unconditional 0", "clusterforall", ""},
        {"CreateMvolume", kDisks, {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)"},
         "container create mvolume /label=MV 0 1",
         {{"ct 21"}, {"ct 21", 1, false, true}, {"ct 171", 0, false, true}, {"ct 59"}, {"ct 131"}},
         "container delete 0", "", ""},
        {"CreateMstripe", kDisks, {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)"},
         "container create mstripe /label=MS 0 1", {{"ct 21"}, {"ct 21", 1, false, true}, {"ct 172", 0, false, true}},
         "container delete 0", "", ""},
        {"ExtendMvolume", kDisks,
         {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)",
          "container create volume ((0,2,0),64M)", "container create mvolume 0 1", "container move 2 30"},
         "container extend mvolume 0 30", {{"ct 21"}, {"ct 45", 0, false, true}}, "", "clusterforall", ""},
        {"CreateMirror", kDisks, {"container create volume ((0,0,0),100M)"}, "container create mirror 0 (1,0,0)",
         {{"ct 26"}}, "container unmirror 0", "", ""},
        {"CreateMmirror", kDisks,
         {"container create volume ((0,0,0),64M)", "container create volume ((0,1,0),64M)",
          "container create mvolume 0 1"},
         "container create mmirror 0 (1,0,0) (1,1,0)", {{"ct 27"}}, "", "", ""},
        {"Split", kMirror, {}, "container split 0", {{"ct 30"}}, "container delete 1", "clusterforall", ""},
        {"ExtendVolume", kDisks, {"container create volume ((0,0,0),64M)"},
         "container extend volume 0 ((1,0,0),64M) ((1,1,0),64M)", {{"ct 44"}, {"ct 44", 1}}, "", "clusterforall", ""},
        {"Move", kDisks, {"container create volume ((0,0,0),64M)"}, "container move 0 5",
         {{"ct 21"}, {"ioctl DELETE_DISK"}},
         "container move 5 0", "", ""},
        // The host layer cannot take the snapshot request: refused before
        // the backing container moves or the adapter is asked.
        {"Snapshot", kDisks, {"container create volume ((0,0,0),1G)", "container create volume ((0,1,0),1G)"},
         "container create snapshot 0 1", {{"ct 21"}, {"ct 104"}}, "", "clusterforall",
         "Command Error: <The requested function is not supported by this controller or this version of the "
         "software.>"},
        {"Reconfigure", kDisks, {"container create volume ((0,0,0),64M)"}, "container reconfigure /stripe 0 (1,0,0)",
         {{"ct 109"}}, "", "", ""},
        // The snapshot removed (its backing moved back and cleared), then
        // the source deleted; and the snapshot's removal alone.
        {"DeleteSnapshotSource", kSnapshotPair, {}, "container delete /always 0", {}, "", "", ""},
        {"RemoveSnapshot", kSnapshotPair, {}, "container remove snapshot 0", {}, "", "clusterforall", ""},
        // Clear the file-system area, destroy, remove the host disk.
        {"Delete", kDisks, {"container create volume /label=DV ((0,0,0),100M)"}, "container delete 0",
         {{"ct 59"}, {"ct 17"}, {"ioctl DELETE_DISK"}}, "", "", ""},
        // Disk sets: the drive read, then the request; the change read back.
        {"DiskSetAdd", kDetachedBy0, {}, std::string("disk_set add ") + kIds + " (2,3,0)",
         {{"cluster 12", 0, true}, {"cluster 5"}}, std::string("disk_set remove ") + kIds + " (2,3,0)",
         "clusterforall", ""},
        // With /init the set is attached for the drives' labels, then
        // detached again.
        {"DiskSetAddInit", kDetachedOffline, {}, std::string("disk_set add /init ") + kIds + " (2,3,0)",
         {{"cluster 17"}, {"cluster 5"}, {"cluster 18"}}, std::string("disk_set remove ") + kIds + " (2,3,0)",
         "clusterforall", ""},
        // An attached set is detached (its containers taken offline) first.
        {"DiskSetReleaseAttached", kAttachedBy0, {}, std::string("disk_set releaseownership /unconditional ") + kIds,
         {{"cluster 18"}, {"ct 134"}, {"cluster 9"}}, "", "clusterforall", ""},
        {"DiskSetRelease", kDetachedBy0, {}, std::string("disk_set releaseownership ") + kIds,
         {{"cluster 11", 0, true}, {"cluster 9"}}, std::string("disk_set takeownership ") + kIds, "clusterforall",
         ""},
        {"DiskSetChangeLabel", kDetachedBy0, {}, std::string("disk_set changelabel ") + kIds + " Other",
         {{"cluster 16"}}, std::string("disk_set changelabel ") + kIds + " Data", "clusterforall", ""},
        {"DiskSetChangeSparePool", kDetachedBy0, {}, std::string("disk_set changesparepool ") + kIds + " spare",
         {{"cluster 16"}}, std::string("disk_set changesparepool ") + kIds + " nonspare", "clusterforall", ""},
        {"DiskSetOsManaged", kDetachedBy0, {}, std::string("disk_set OSmanaged ") + kIds, {{"cluster 16"}},
         std::string("disk_set OSmanaged /false ") + kIds, "clusterforall", ""},
        // Changes of one request, carried out but answered otherwise as well.
        {"Unmirror", kMirror, {}, "container unmirror 0", {{"ct 24"}}, "", "", ""},
        {"Promote", kDisks, {"container create stripe ((0,0,0),64M) (0,1,0)"}, "container promote 0", {{"ct 71"}}, "",
         "", ""},
        {"AddLevel", kMirror, {}, "container add_level 0", {{"ct 98"}}, "", "", ""},
        {"ReadOnly", kMirror, {}, "container readonly 0", {{"ct 51"}}, "container readwrite 0", "", ""},
        {"Offline", kMirror, {}, "container offline 0", {{"ct 134"}}, "", "", ""},
        // More changes of one request, each read back when answered
        // otherwise: the description's flags, the delay, the label, the
        // task list, the dead partitions, the cache settings and buffers.
        {"ReadWrite", kMirror, {"container readonly 0"}, "container readwrite 0", {{"ct 52"}}, "container readonly 0",
         "", ""},
        {"Lock", kMirror, {}, "container lock 0", {{"ct 50"}}, "container unlock 0", "", ""},
        {"Unlock", kMirror, {"container lock 0"}, "container unlock 0", {{"ct 49"}}, "container lock 0", "", ""},
        {"IoDelay", kMirror, {}, "container set io_delay 0 50", {{"ct 25"}}, "container set io_delay 0 0", "", ""},
        {"SetLabel", kMirror, {}, "container set label 0 NEWLABEL", {{"ct 131"}}, "container set label 0 OTHER", "",
         ""},
        {"Scrub", kMirror, {}, "container scrub 0", {{"ct 61"}}, "", "", ""},
        {"Check", kMirror, {}, "container scrub /no_repair 0", {{"ct 141"}}, "", "", ""},
        {"RestartReconfigure", kPendingReconfigure, {}, "container reconfigure /restart 0", {{"ct 149"}}, "", "", ""},
        {"RestoreRaid5", kRaid5MemberDead, {}, "container restore RAID5 0", {{"ct 120"}}, "", "", ""},
        {"SetCache", kMirror, {}, "container set cache /read_cache_enable=FALSE 0", {{"ct 111"}},
         "container set cache /read_cache_enable=TRUE 0", "", ""},
        {"ReleaseCache", kMirrorCached, {}, "container release_cache 0", {{"ct 132"}}, "", "", ""},
        // Failover spares of a container and global ones, assigned and
        // removed.
        {"SetFailover", kMirror, {}, "container set failover 0 (0,1,0)", {{"ct 41"}},
         "container remove failover 0 (0,1,0)", "", ""},
        {"RemoveFailover", kMirror, {"container set failover 0 (0,1,0)"}, "container remove failover 0 (0,1,0)",
         {{"ct 43", 0, true}, {"ct 42"}}, "container set failover 0 (0,1,0)", "", ""},
        {"SetGlobalFailover", kMirror, {}, "container set global_failover (0,1,0)", {{"ct 41"}},
         "container remove global_failover (0,1,0)", "", ""},
        {"RemoveGlobalFailover", kMirror, {"container set global_failover (0,1,0)"},
         "container remove global_failover (0,1,0)", {{"ct 42"}}, "container set global_failover (0,1,0)", "", ""},
        // Controller settings and drive changes of one request, carried
        // out but answered otherwise as well: the setting read back, the
        // task list of the drive or the controller, the drive's label.
        {"AutoFailoverOn", kMirror, {}, "controller set automatic_failover /failover_enabled=TRUE", {{"ct 168"}},
         "controller set automatic_failover /failover_enabled=FALSE", "", ""},
        {"ContainerVerifyOn", kMirror, {}, "controller set container_verify", {{"ct 173"}},
         "controller set container_verify /verify_enabled=FALSE", "", ""},
        {"ContainerVerifyOff", kMirror, {"controller set container_verify"},
         "controller set container_verify /verify_enabled=FALSE", {{"ct 173"}}, "controller set container_verify", "",
         ""},
        // (Zero is offered with the option word "clusterforall".)
        {"DiskZero", kTwoDisksOneFresh, {}, "disk zero /always (0,0,0)", {{"scsi 48"}}, "", "clusterforall", ""},
        {"DiskVerify", kTwoDisksOneFresh, {}, "disk verify (0,0,0)", {{"scsi 48"}}, "", "", ""},
        {"DiskInitialize", kTwoDisksOneFresh, {}, "disk initialize (0,1,0)", {{"ct 6"}}, "", "", ""},
        // The SMART page is written twice, the second select after the first.
        {"DiskSetSmart", kTwoDisksOneFresh, {}, "disk set smart /perf=TRUE (0,0,0)", {{"scsi 18"}, {"scsi 18", 1}},
         "disk set smart /perf=FALSE (0,0,0)", "", ""},
        // Several objects in one command: the second object's step fails.
        {"SetFailoverTwoDrives", kMirror, {}, "container set failover 0 (0,1,0) (0,2,0)", {{"ct 41", 1}},
         "container remove failover 0 (0,1,0) (0,2,0)", "", ""},
        {"RemoveGlobalFailoverTwoDrives", kMirror, {"container set global_failover (0,1,0) (0,2,0)"},
         "container remove global_failover (0,1,0) (0,2,0)", {{"ct 42", 1}},
         "container set global_failover (0,1,0) (0,2,0)", "", ""},
        // Deleting a set of two containers with /init: the second
        // container's destroy, and each drive's label written after both
        // containers went.
        {"DiskSetDeleteInitTwoContainers", kAttachedTwoContainers, {},
         std::string("disk_set delete /init /unconditional ") + kIds, {{"ct 17", 1}, {"ct 6"}, {"ct 6", 1}}, "",
         "clusterforall", ""},
        {"UnmirrorVolumeOfMirrors", kVolumeOfMirrors, {}, "container unmirror 0", {{"ct 24", 1}}, "", "", ""},
        // Removing two drives of a set of three: the second drive's removal.
        {"DiskSetRemoveTwoDrives", kDetachedBy0, {std::string("disk_set add ") + kIds + " (2,3,0)"},
         std::string("disk_set remove ") + kIds + " (2,2,0) (2,3,0)", {{"cluster 6", 1}},
         std::string("disk_set add ") + kIds + " (2,2,0) (2,3,0)", "clusterforall", ""},
        // Removing a drive with /init: the set is attached, the drive's label
        // written, the drive removed and the set detached again.
        {"DiskSetRemoveInit", kDetachedOffline, {}, std::string("disk_set remove /init /unconditional ") + kIds + " (2,2,0)",
         {{"ct 6"}, {"cluster 6"}}, std::string("disk_set add ") + kIds + " (2,2,0)", "clusterforall", ""},
        // Deleting with /init a set that holds no container: the second
        // drive's label, once the first drive's was written.
        {"DiskSetDeleteInitNoContainers", kSecondSetFreshDrives, {},
         std::string("disk_set delete /init /unconditional ") + kNewSetIds, {{"ct 6", 1}}, "", "clusterforall", ""},
        // Failed only request by request, from the healthy run's log.
        {"DiskSetCreate", kDetachedBy0, {}, "disk_set create /label=New (2,3,0)", {}, "", "clusterforall", ""},
        {"DiskSetDelete", kAttachedBy0, {}, std::string("disk_set delete /unconditional ") + kIds, {}, "",
         "clusterforall", ""},
        {"DiskSetDeleteInit", kAttachedBy0, {}, std::string("disk_set delete /init /unconditional ") + kIds, {}, "",
         "clusterforall", ""},
        {"DiskSetDetach", kAttachedBy0, {}, std::string("disk_set detach ") + kIds, {},
         std::string("disk_set attach ") + kIds, "clusterforall", ""},
        {"DiskSetAttach", kDetachedBy0, {}, std::string("disk_set attach ") + kIds, {},
         std::string("disk_set detach ") + kIds, "clusterforall", ""},
        {"DiskSetRemove", kDetachedBy0, {}, std::string("disk_set remove /unconditional ") + kIds + " (2,1,0)", {},
         std::string("disk_set add ") + kIds + " (2,1,0)", "clusterforall", ""},
        {"DiskSetTake", kUnowned, {}, std::string("disk_set takeownership ") + kIds, {},
         std::string("disk_set releaseownership ") + kIds, "clusterforall", ""},
        {"DiskSetForce", kOwnedBy1, {}, std::string("disk_set forceownership ") + kIds, {}, "", "clusterforall", ""},
        // The test table's creations of several steps: a volume on each
        // first space, the container joining them, its label and cache,
        // then the mirrors on the other spaces' drives. (Not in the
        // every-request table: their partition walks send some 780
        // requests, some 250 fault points for each kind of fault.)
        {"ClitestRaid10", kDisks, {}, "clitest create /raid10 ((0,0,0),64M) ((1,0,0),64M) ((0,1,0),64M) ((1,1,0),64M)",
         {{"ct 179", 1}, {"ct 172"}, {"ct 131", 1}, {"ct 27"}}, "", "ttbl", ""},
        {"ClitestVofm", kDisks, {}, "clitest create /vofm ((0,0,0),64M) ((1,0,0),64M) ((0,1,0),64M) ((1,1,0),64M)",
         {{"ct 179", 1}, {"ct 171"}, {"ct 131", 1}, {"ct 27"}}, "", "ttbl", ""},
    };
    return ops;
}

std::string Alnum(std::string s) {
    for (char& c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return s;
}

// The compared rows of a list of operations: each request with each fault
// that applies to it.
void AddCompared(std::vector<Row>& rows, const std::vector<Operation>& ops) {
    for (const Operation& op : ops)
        for (const Request& r : op.requests) {
            std::vector<Fault> faults = r.read ? std::vector<Fault>{Fault::ReadFails, Fault::Unanswered}
                                               : std::vector<Fault>{Fault::Refused, Fault::Unanswered, Fault::Otherwise};
            if (r.kill) faults.push_back(Fault::Killed);
            for (Fault f : faults) {
                const std::string rule = FaultRule(r, f);
                if (rule.empty()) continue;
                rows.push_back({op.name + "_" + Alnum(r.target) + (r.skip ? "_next" : "") + "_" + FaultName(f), op, r,
                                f, rule, std::nullopt});
            }
        }
}

// A row told by its text: the operation is its command on a configuration.
Row Stated(const std::string& name, const std::string& config, const std::string& option, const std::string& command,
           const std::string& rule, Fault fault, const Told& told) {
    Operation op{name, config, {}, command, {}, "", option, ""};
    return {name, op, {}, fault, rule, told};
}

const char* kEio = "5=Input/output error";

// Disk sets on two clustered adapters: what the user is told, the adapter's
// disk sets and containers afterwards (also once the emulator is started
// again on its saved state), the host disk of the set's container, and
// that running the command again without the fault does what it says.
void AddDiskSetRows(std::vector<Row>& rows) {
    const std::string del = std::string("disk_set delete /unconditional ") + kIds;
    const std::string detach = std::string("disk_set detach ") + kIds;
    const std::string take = std::string("disk_set takeownership ") + kIds;
    const std::string force = std::string("disk_set forceownership ") + kIds;
    const std::string attach = std::string("disk_set attach ") + kIds;
    const std::string create = "disk_set create /label=New (2,3,0)";
    const std::string remove = std::string("disk_set remove /unconditional ") + kIds + " (2,1,0)";
    auto cl = [](int code, const std::string& how) { return "fail cluster " + std::to_string(code) + " " + how; };
    const std::string refuse = "word 0 value 9", lost = "status 9", hang = "hang";
    const char* refusedAsItStands = "The controller refused the disk set request.";
    // Cluster status 9: the adapter refused the drive or the set as they are.
    const char* refusedNotAllowed = "The controller refused the disk set request: the drive or the disk set is not in "
                                    "a state that allows it.";
    const char* deleteAfterPrepared = "The disk set could not be deleted after its containers were prepared.";
    // The set was detached and its containers taken from the host before
    // the delete itself failed: the report says so and how to finish.
    const char* deleteAfterDetached =
        "taken offline and from the host, but it was not deleted: \"disk_set delete /unconditional "
        "0x0123456789abcdef 0x000000000a1b2c00\" deletes it; \"disk_set attach 0x0123456789abcdef "
        "0x000000000a1b2c00\" puts it back.";
    // The delete itself unanswered: whether the set is gone cannot be
    // asked, and the report says so with what deletes it and what puts it
    // back.
    const char* deleteNotKnown =
        "The controller did not confirm the deletion of the disk set after it was detached and its containers taken "
        "offline and from the host and could not be asked; \"disk_set list\" shows it. (The connection to the "
        "controller was lost: close the controller and open it again.)>\nThe commands in full: \"disk_set delete "
        "/unconditional 0x0123456789abcdef 0x000000000a1b2c00\" deletes it if it is still listed, or \"disk_set "
        "attach 0x0123456789abcdef 0x000000000a1b2c00\" puts it back.";
    // The set is detached with its containers online: attaching it again
    // puts it back.
    const char* offlineRefused = "some of its containers could not be taken offline: \"disk_set attach "
                                 "0x0123456789abcdef 0x000000000a1b2c00\" attaches it again.";
    const char* notFound = "The disk set was not found.";
    const char* driveInASet = "The drive already belongs to a disk set.";
    const std::string deleteInit = std::string("disk_set delete /init /unconditional ") + kIds;
    const std::string removeInit = std::string("disk_set remove /init /unconditional ") + kIds + " (2,2,0)";
    const char* labelRejected = "Command Error: <The controller rejected the request.";
    // Cluster command codes.
    enum : int { kCreate = 3, kDelete = 4, kAdd = 5, kRemove = 6, kTake = 8, kForce = 10, kDriveInfo = 12,
                 kAttach = 17, kDetach = 18, kContainersOnline = 19 };
    struct S {
        const char* name;
        std::string config, command, rule;
        Fault fault;
        std::string says;
        bool fails, setListed, container5, hostDiskKept;
        std::string again;
    };
    const std::vector<S> table = {
        // A container list that could not be read stops the operation
        // before any of its steps.
        {"DeleteListReadFails", kAttachedBy0, del, "fail ct 11 errno EIO", Fault::ReadFails, kEio, true, true, true, true, ""},
        {"DetachListReadFails", kAttachedBy0, detach, "fail ct 11 errno EIO", Fault::ReadFails, kEio, true, true, true, true, ""},
        {"DeleteInitListReadFails", kAttachedBy0, std::string("disk_set delete /init /unconditional ") + kIds,
         "fail ct 11 errno EIO", Fault::ReadFails, kEio, true, true, true, true, ""},
        // delete of an attached set: detach, containers offline, host
        // disks, delete.
        {"DeleteDetachRefused", kAttachedBy0, del, cl(kDetach, refuse), Fault::Refused, deleteAfterPrepared, true, true,
         true, true, ""},
        {"DeleteDetachAnsweredOtherwise", kAttachedBy0, del, cl(kDetach, lost), Fault::Otherwise, "", false, false, true,
         false, notFound},
        {"DeleteOfflineRefused", kAttachedBy0, del, "fail ct 134 word 0 value 1", Fault::Refused, offlineRefused, true,
         true, true, true, ""},
        {"DeleteHostDiskFails", kAttachedBy0, del, "fail ioctl DELETE_DISK errno EIO", Fault::Refused,
         "The disk set was deleted, but the host disks of some of its containers could not be removed: \"container "
         "offline 5\" removes it.", true, false,
         true, true, notFound},
        {"DeleteRefused", kAttachedBy0, del, cl(kDelete, refuse), Fault::Refused, deleteAfterDetached, true, true, true,
         false, ""},
        {"DeleteAnsweredOtherwise", kAttachedBy0, del, cl(kDelete, lost), Fault::Otherwise, "", false, false, true,
         false, notFound},
        {"DeleteRefusedNotOwner", kDetachedBy0, del, cl(kDelete, "word 0 value 17"), Fault::Refused, refusedAsItStands,
         true, true, true, true, ""},
        // detach: the set, then its containers.
        {"DetachRefused", kAttachedBy0, detach, cl(kDetach, refuse), Fault::Refused, refusedAsItStands, true, true, true,
         true, ""},
        {"DetachAnsweredOtherwise", kAttachedBy0, detach, cl(kDetach, lost), Fault::Otherwise, "", false, true, true,
         true, ""},
        {"DetachOfflineRefused", kAttachedBy0, detach, "fail ct 134 word 0 value 1", Fault::Refused, offlineRefused, true,
         true, true, true, ""},
        // attach: the set, then its containers.
        {"AttachRefused", kDetachedBy0, attach, cl(kAttach, refuse), Fault::Refused, "The disk set could not be attached.",
         true, true, true, true, ""},
        {"AttachAnsweredOtherwise", kDetachedBy0, attach, cl(kAttach, lost), Fault::Otherwise, "", false, true, true,
         true, ""},
        {"AttachContainersRefused", kDetachedBy0, attach, cl(kContainersOnline, refuse), Fault::Refused,
         "The disk set could not be attached.", true, true, true, true, ""},
        // ownership
        {"TakeRefused", kUnowned, take, cl(kTake, refuse), Fault::Refused, refusedAsItStands, true, true, false, true, ""},
        {"TakeAnsweredOtherwise", kUnowned, take, cl(kTake, lost), Fault::Otherwise, "", false, true, true, true, ""},
        {"ForceRefused", kOwnedBy1, force, cl(kForce, refuse), Fault::Refused,
         "The disk set is owned by another controller.", true, true, false, true, ""},
        {"ForceAnsweredOtherwise", kOwnedBy1, force, cl(kForce, lost), Fault::Otherwise, "", false, true, true, true, ""},
        // create: a drive that could not be read, the set, the next drive.
        {"CreateDriveReadFails", kDetachedBy0, create, cl(kDriveInfo, "errno EIO"), Fault::ReadFails, kEio, true, true,
         true, true, ""},
        {"CreateRefused", kDetachedBy0, create, cl(kCreate, refuse), Fault::Refused,
         refusedNotAllowed, true, true, true, true, ""},
        {"CreateAnsweredOtherwise", kDetachedBy0, create, cl(kCreate, lost), Fault::Otherwise, "Diskset ID", false, true,
         true, true, driveInASet},
        {"CreateSecondDriveRefused", kDetachedBy0, "disk_set create /label=New (2,3,0) (2,0,0)", cl(kAdd, refuse),
         Fault::Refused, "The disk set was created, but some drives could not be added to it or initialized.", true,
         true, true, true, driveInASet},
        // remove: the adapter is asked before the drive's containers go.
        {"RemoveRefused", kDetachedBy0, remove, cl(kRemove, refuse), Fault::Refused,
         refusedNotAllowed, true, true, true, true, ""},
        {"RemoveAnsweredOtherwise", kDetachedBy0, remove, cl(kRemove, lost), Fault::Otherwise, "", false, true, false,
         true, "All drives of a disk set cannot be removed."},
        // unanswered requests: the connection is gone; a change that may
        // have been made is told as not known.
        {"DeleteUnanswered", kAttachedBy0, del, cl(kDelete, hang), Fault::Unanswered, deleteNotKnown, true, true,
         true, false, ""},
        {"DetachUnanswered", kAttachedBy0, detach, cl(kDetach, hang), Fault::Unanswered,
         "The controller did not confirm the detach of the disk set and could not be asked; \"disk_set list\" shows "
         "it. \"disk_set attach 0x0123456789abcdef 0x000000000a1b2c00\" attaches it again, then \"disk_set detach "
         "0x0123456789abcdef 0x000000000a1b2c00\" detaches it.", true, true, true, true, ""},
        // A drive's label write answered otherwise is no label written:
        // told as such with what the steps before it did, and the command
        // once more finishes.
        {"DeleteInitLabelAnsweredOtherwise", kAttachedBy0, deleteInit, "fail ct 6 status 9", Fault::Otherwise,
         "Container 5 of the disk set was deleted, but its drives could not be initialized; the disk set remains: "
         "\"disk_set delete /init /unconditional 0x0123456789abcdef 0x000000000a1b2c00\" finishes the delete.",
         true, true, false, true, ""},
        {"AddInitLabelAnsweredOtherwise", kDetachedOffline, std::string("disk_set add /init ") + kIds + " (2,3,0)",
         "fail ct 6 status 9", Fault::Otherwise,
         "The drive (2,3,0) was added to the disk set but could not be initialized: \"disk_set remove "
         "0x0123456789abcdef 0x000000000a1b2c00 (2,3,0)\" takes the drive added out again.",
         true, true, true, true, driveInASet},
        // Removed with /init from a set attached here for the labels, and
        // from one attached already (the drive initialised as a drive).
        {"RemoveInitLabelAnsweredOtherwise", kDetachedBy0, removeInit, "fail ct 6 status 9", Fault::Otherwise,
         labelRejected, true, true, true, true, ""},
        {"RemoveInitAttachedLabelAnsweredOtherwise", kAttachedBy0, removeInit, "fail ct 6 status 9", Fault::Otherwise,
         labelRejected, true, true, true, true, ""},
    };
    for (const S& s : table) {
        Told t;
        t.says = s.says;
        t.fails = s.fails;
        t.setListed = s.setListed;
        t.container5 = s.container5;
        t.hostDiskKept = s.hostDiskKept;
        t.again = s.again;
        rows.push_back(Stated(std::string("DiskSet") + s.name, s.config, "clusterforall", s.command, s.rule, s.fault, t));
    }
}

// Commands whose later step fails, and values past the word that carries
// them: clearing the file-system NVRAM cache when the statistics cannot be
// read or a release is refused, a snapshot whose NVRAM status cannot be
// read, a container delete whose destroy fails after its file system was
// cleared, and clitest fail with an offset or size that 32 bits of blocks
// cannot carry.
void AddStepRows(std::vector<Row>& rows) {
    struct S {
        const char* name;
        const char* option;
        std::string rule;
        std::string command;
        Fault fault;
        std::string says, neverSays, counter, count;
        int rawBuffers5;     // -1: not checked
        std::string listed;
    };
    const std::string nvram = "config DiagnosticClearFs_nvram_cache";
    const std::vector<S> table = {
        {"NvramClearStatisticsReadFails", "lqd", "fail ct 112 errno EIO", nvram, Fault::ReadFails, kEio, "", "", "", 3, ""},
        {"NvramClearStatisticsRefused", "lqd", "fail ct 112 word 0 value 1", nvram, Fault::Refused, "Command Error: <",
         "", "", "", 3, ""},
        {"NvramClearStatisticsUnanswered", "lqd", "fail ct 112 hang", nvram, Fault::Unanswered, "Command Error: <", "",
         "", "", 3, ""},
        {"NvramClearReleaseNotCarriedOut", "lqd", "fail ct 132 word 0 value 1", nvram, Fault::Refused,
         "Command Error: <", "", "", "", 3, ""},
        // A release carried out but answered otherwise is read back as
        // done: no refusal is told, and the buffers are gone.
        {"NvramClearReleaseAnsweredOtherwise", "lqd", "fail ct 132 status 1", nvram, Fault::Otherwise, "",
         "Command Error", "", "", 0, ""},
        {"SnapshotNvramReadFails", "clusterforall", "fail fib 300 errno EIO", "container create snapshot 0 2",
         Fault::ReadFails, kEio, "battery", "ct 21", "ok 0", -1, " 0    Volume"},
        {"ClitestFailOffsetPastTheWord", "ttbl", "", "clitest fail /offset=2199023321088 /size=65536 (0,0,0)",
         Fault::Refused, "The offset is beyond what the controller can address", "", "ct 72", "ok 0", -1, ""},
        {"ClitestFailSizePastTheWord", "ttbl", "", "clitest fail /offset=65536 /size=2199023321088 (0,0,0)",
         Fault::Refused, "The size is beyond what the controller can address", "", "ct 72", "ok 0", -1, ""},
        {"ClitestFailLastOffsetThatFits", "ttbl", "", "clitest fail /offset=2199023255040 /size=512 (0,0,0)",
         Fault::Refused, "", "beyond what the controller can address", "", "", -1, ""},
        {"DeleteDestroyRefusedAfterClear", "lqd", "fail ct 17 word 0 value 1", "container delete /always 0",
         Fault::Refused, "The file system of the container was cleared, but the container could not be deleted.", "",
         "", "", -1, " 0    Volume"},
        {"DeleteDestroyAnsweredOtherwise", "lqd", "fail ct 17 status 44", "container delete /always 0", Fault::Otherwise,
         "", "Command Error", "", "", -1, ""},
        // A part-done report whose cause is the lost connection is shown
        // whole, to its closing bracket.
        {"ReconfigureUnansweredToldWhole", "", "fail ct 109 hang", "container reconfigure /stripe 0 (2,0,0)",
         Fault::Unanswered,
         "shows whether it is being reconfigured. (The connection to the controller was lost: close the controller and "
         "open it again.)>",
         "", "", "", -1, ""},
    };
    // A source's destroy unanswered once its snapshot was removed: the
    // report says the snapshot is gone.
    {
        Told t;
        t.says = "The snapshot of container 0 was removed. The controller did not confirm the delete of container 0";
        t.fails = true;
        rows.push_back(Stated("StepDeleteSourceUnansweredSaysTheSnapshotIsGone", kSnapshotPair, "",
                              "container delete /always 0", "fail ct 17 hang", Fault::Unanswered, t));
    }
    // A RAID-5 whose controller stops answering while its parity is waited
    // for: created, and its parity not known to be built.
    {
        Told t;
        t.says = "Container 0 created\nThe parity of container 0 is not known to be built: \"task list\" shows its "
                 "scrub.";
        t.fails = true;
        t.listed = " 0    RAID-5";
        rows.push_back(Stated("StepRaid5WaitUnansweredSaysParityNotKnown", kDisks, "",
                              "container create raid5 /wait ((0,0,0),64M) (0,1,0) (0,2,0)", "fail fib 700 hang skip 5",
                              Fault::Unanswered, t));
    }
    for (const S& s : table) {
        Told t;
        t.says = s.says;
        t.neverSays = s.neverSays;
        t.counter = s.counter;
        t.count = s.count;
        if (s.rawBuffers5 >= 0) t.rawBuffers5 = s.rawBuffers5;
        t.listed = s.listed;
        rows.push_back(Stated(std::string("Step") + s.name, kCached, s.option, s.command, s.rule, s.fault, t));
    }
}

std::vector<Row> Rows() {
    std::vector<Row> rows;
    AddCompared(rows, Operations());
    AddDiskSetRows(rows);
    AddStepRows(rows);
    return rows;
}


// A set created by a run gets a number of its own each time: two runs that
// made the same set list alike.
std::string NewSetsNamedAlike(const std::string& text) {
    static const std::regex number("0x[0-9a-fA-F]{9,16}");
    std::string out;
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
        const std::string n = (*it)[0].str();
        const unsigned long long v = std::stoull(n, nullptr, 16);
        const bool known = v == 0x0123456789abcdefull || v == 0x0a1b2c00ull || v == 0x0a1b2c01ull;
        out.append(last, (*it)[0].first);
        out += known ? n : "0xNEWSET";
        last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return out;
}

// A drive taken out of a set and added back is listed last: the members of
// a set are compared as a set, in the order of their addresses.
std::string MembersInOrder(const std::string& listing) {
    static const std::regex member(R"(^ +\d+:\d+:\d+ *$)");
    std::istringstream in(listing);
    std::string line, out;
    std::vector<std::string> run;
    auto flush = [&] {
        std::sort(run.begin(), run.end());
        for (const std::string& m : run) out += m + "\n";
        run.clear();
    };
    while (std::getline(in, line)) {
        if (std::regex_match(line, member)) {
            run.push_back(line);
            continue;
        }
        flush();
        out += line + "\n";
    }
    flush();
    return out;
}

// The lines without the blanks that end them: a label is listed as stored,
// and the blanks the creation fills it with end the line of a container of
// containers where a label set later, filled with zero bytes, ends without.
std::string WithoutTrailingBlanks(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

// One adapter of the table: the emulator, and the commands run on it.
// What an emulator holds that a run left: its saved state and the host's
// raw disks, as files under its root.
using Saved = std::vector<std::pair<std::string, std::string>>;

class Adapter {
public:
    bool Start(const Operation& op) { return StartFrom(op, {}); }
    // Started on what another adapter saved (its set-up already run), so
    // that a row does not run the set-up again.
    bool StartFrom(const Operation& op, const Saved& saved) {
        config_ = op.config;
        for (const auto& [name, content] : saved)
            if (!emu.seed(name, content)) return false;
        if (!emu.start(config_, true)) return false;
        mkdir((emu.root() + "/tmp").c_str(), 0777);
        // Jobs stay where they start, so that two runs list alike.
        return emu.ctl("job 0 hold new") == "ok";
    }
    Saved Save() const {
        Saved saved = {{"state.json", Slurp(emu.statePath())}};
        for (const auto& [name, size] : RawDisks()) {
            (void)size;
            saved.push_back({"dev/rdsk/" + name, Slurp(emu.root() + "/dev/rdsk/" + name)});
        }
        return saved;
    }
    // The host's raw disks: the regular files of the root's dev/rdsk, by
    // name, with their sizes.
    std::map<std::string, off_t> RawDisks() const {
        std::map<std::string, off_t> disks;
        const std::string dir = emu.root() + "/dev/rdsk";
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string name = e->d_name;
                struct stat st;
                if (name[0] != '.' && stat((dir + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                    disks[name] = st.st_size;
            }
            closedir(d);
        }
        return disks;
    }
    // The emulator again, on the state it saved.
    bool Restart() {
        emu.stop();
        return emu.start(config_, true) && emu.ctl("job 0 hold new") == "ok";
    }
    CliRun Run(const std::vector<std::string>& commands, const std::string& option, Fault fault = Fault::Refused) {
        const bool unanswered = fault == Fault::Unanswered || fault == Fault::Killed;
        // The library's fixed pauses (a mirror's settling, the waits for a
        // stopped task) only make a run longer here: the emulator answers at
        // once and its jobs are held. A twentieth of each is kept.
        std::vector<std::string> args = {QUICK_CLI_PROG_BIN, unanswered ? vyxclitest::kHeldReplyTimeoutMs : "0",
                                          "pauses", "5", "cli"};
        if (!option.empty()) args.push_back(option);
        args.push_back("open");
        args.push_back("vyx0");
        for (const std::string& c : commands) {
            args.push_back(":");
            args.push_back(c);
        }
        args.push_back(":");
        args.push_back("close");
        if (!unanswered) return RunProgram(args, emu.root());
        // Once the emulator holds the request it will not answer, the
        // program gives up its wait, or the emulator is killed.
        const pid_t emulator = emu.pid();
        auto held = [this] { return emu.ctl("faults") == "ok 0"; };
        if (fault == Fault::Killed)
            return RunUntilHeld(args, emu.root(), held, [emulator](pid_t) { kill(emulator, SIGKILL); });
        return RunUntilHeld(args, emu.root(), held);
    }
    // What the adapter holds, as the user and the saved state see it.
    struct View {
        std::string listing, numbers, jobs, containers, hostDisks, rdsk, sets;
        bool operator==(const View& o) const {
            return listing == o.listing && numbers == o.numbers && jobs == o.jobs && containers == o.containers &&
                   hostDisks == o.hostDisks && rdsk == o.rdsk && sets == o.sets;
        }
    };
    View Look(const std::string& option) {
        View v;
        const bool cluster = option.find("clusterforall") != std::string::npos;
        std::vector<std::string> commands = {"container list"};
        if (cluster) commands.push_back("disk_set list /members");
        const std::string out = Run(commands, option).out;
        const size_t at = out.find("Executing: container list");
        const size_t end = out.find("Executing: close");
        v.listing = WithoutTrailingBlanks(
            MembersInOrder(NewSetsNamedAlike(at == std::string::npos ? out : out.substr(at, end - at))));
        v.numbers = emu.ctl("container 0 list");
        // Job kinds and states, without their ids.
        std::vector<std::string> jobs;
        const std::string list = emu.ctl("job 0 list");
        size_t p = 3;
        while (p < list.size()) {
            size_t q = list.find(' ', p);
            if (q == std::string::npos) q = list.size();
            const std::string job = list.substr(p, q - p);
            const size_t colon = job.find(':');
            if (colon != std::string::npos) jobs.push_back(job.substr(colon + 1));
            p = q + 1;
        }
        std::sort(jobs.begin(), jobs.end());
        for (const std::string& j : jobs) v.jobs += j + " ";
        const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()), nullptr, false);
        if (!state.is_discarded()) {
            nlohmann::json containers = state["adapters"][0].value("containers", nlohmann::json::array());
            // A unique id left out is the default one of the number. A label
            // is its text: the creation fills the 16 bytes with blanks where
            // "container set label" fills them with zero bytes, and the
            // listing shows the two alike.
            for (nlohmann::json& c : containers) {
                c.erase("created");
                if (c.value("uid", 0u) == 0) c["uid"] = 0x00C70000u + 0x101u * c["number"].get<unsigned>();
                if (c.contains("name") && c["name"].is_string()) {
                    std::string label = c["name"].get<std::string>();
                    while (!label.empty() && label.back() == ' ') label.pop_back();
                    c["name"] = label;
                }
            }
            // The failover spares go with the containers they serve, and the
            // drives (a drive initialised or not) with the partitions on them.
            // The cache settings and raw buffers go with the containers too.
            v.containers = containers.dump() + " spares " +
                           state["adapters"][0].value("spares", nlohmann::json::object()).dump() + " disks " +
                           state["adapters"][0].value("disks", nlohmann::json::array()).dump() + " cache " +
                           state["adapters"][0].value("cache", nlohmann::json::object()).dump();
            v.hostDisks = state["adapters"][0].value("hostDisks", nlohmann::json::array()).dump();
            nlohmann::json sets = state.value("diskSets", nlohmann::json::array());
            for (nlohmann::json& set : sets)
                if (set.contains("members")) std::sort(set["members"].begin(), set["members"].end());
            v.sets = NewSetsNamedAlike(sets.dump());
        }
        // The host's raw disks the runs cleared, with their sizes.
        for (const auto& [name, size] : RawDisks()) v.rdsk += name + ":" + std::to_string(size) + " ";
        return v;
    }
    // Whether the saved state records the host disk of container 5 of
    // adapter 0 as deleted.
    bool HostDiskDeleted() {
        const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()), nullptr, false);
        if (state.is_discarded()) return false;
        for (const nlohmann::json& h : state["adapters"][0].value("hostDisks", nlohmann::json::array()))
            if (h.value("container", -1) == 5 && h.value("deleted", false)) return true;
        return false;
    }
    int RawBuffers(int number) {
        const nlohmann::json state = nlohmann::json::parse(Slurp(emu.statePath()), nullptr, false);
        if (state.is_discarded()) return -1;
        for (const nlohmann::json& c : state["adapters"][0]["cache"]["containers"])
            if (c["number"] == number) return c["rawBuffers"].get<int>();
        return -1;
    }
    EmulatorFixture emu;

private:
    std::string config_;
};

std::string Describe(const Adapter::View& v) {
    return v.listing + "\nnumbers: " + v.numbers + "\njobs: " + v.jobs + "\ncontainers: " + v.containers +
           "\nhost disks: " + v.hostDisks + "\nrdsk: " + v.rdsk + "\ndisk sets: " + v.sets;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The commands a part-done report names, in its order (a listing it points
// to changes nothing). A report may leave to the listing which of two cases
// holds: whether a space on (b,t,l) was taken in "is not known: if
// "container list" does not show it, "A" adds ...; if it does, "B" does."
// As the user does, the listing now (against the one before the command)
// says which: it shows the space when it shows the drive b:tt:l more often;
// the commands of the other case are not run.
std::vector<std::string> Remedies(const std::string& text, const Adapter::View& before, const Adapter::View& now) {
    size_t notShown = std::string::npos, shown = std::string::npos, end = std::string::npos;
    bool taken = false;
    const std::smatch space = [&] {
        std::smatch m;
        std::regex_search(text, m, std::regex("took in the space on \\((\\d+),(\\d+),(\\d+)\\) is not known"));
        return m;
    }();
    if (!space.empty()) {
        notShown = text.find("if \"container list\" does not show it, ", static_cast<size_t>(space.position(0)));
        if (notShown != std::string::npos) {
            shown = text.find("; if it does, ", notShown);
            end = text.find(".\n", notShown);
            if (shown > end) shown = end;
            char drive[32];
            std::snprintf(drive, sizeof drive, "%d:%02d:%d", std::stoi(space[1].str()), std::stoi(space[2].str()),
                          std::stoi(space[3].str()));
            taken = Count(now.listing, drive) > Count(before.listing, drive);
        }
    }
    std::vector<std::string> out;
    const std::regex quoted("\"((container|disk_set|disk|controller) [^\"]+)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), quoted), last; it != last; ++it) {
        const size_t at = static_cast<size_t>(it->position(0));
        if (notShown != std::string::npos && at > notShown && at < end && (at < shown) == taken) continue;
        const std::string command = (*it)[1].str();
        if (command != "container list" && command != "disk list" && command.rfind("disk show ", 0) != 0 &&
            command.rfind("controller show ", 0) != 0)
            out.push_back(command);
    }
    return out;
}

bool Has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }
bool Failed(const CliRun& r) { return Has(r.out, "Command Error"); }

std::vector<std::string> Targets(const std::string& log);

// The healthy run of an operation, which every row of the operation is
// compared with: the set-up's saved files (each row's emulator starts from
// them), the adapter before and after the command, and the requests a bare
// open and close and the command send. A start from the saved set-up is
// looked at too, so that a difference cannot pass for a row's fault.
struct HealthyRun {
    Saved setUp;
    Adapter::View before, after;
    std::vector<std::string> bare, run;
    CliRun command;
};

void MakeHealthy(const Operation& op, HealthyRun* h) {
    Adapter healthy;
    ASSERT_TRUE(healthy.Start(op)) << healthy.emu.lastError();
    if (!op.setup.empty()) {
        ASSERT_FALSE(Failed(healthy.Run(op.setup, op.option))) << op.name;
    }
    h->setUp = healthy.Save();
    h->before = healthy.Look(op.option);
    {
        Adapter seeded;
        ASSERT_TRUE(seeded.StartFrom(op, h->setUp)) << seeded.emu.lastError();
        const Adapter::View view = seeded.Look(op.option);
        ASSERT_TRUE(view == h->before) << "the saved set-up did not start alike\n"
                                       << Describe(view) << "\n--- set up\n" << Describe(h->before);
    }
    size_t mark = healthy.emu.log().size();
    healthy.Run({}, op.option);
    h->bare = Targets(healthy.emu.log().substr(mark));
    mark = healthy.emu.log().size();
    h->command = healthy.Run({op.command}, op.option);
    h->run = Targets(healthy.emu.log().substr(mark));
    h->after = healthy.Look(op.option);
}

// The healthy runs are the same for every row of an operation, and ctest
// runs each test in a process of its own: a healthy run is kept under the
// build tree for the operation's other tests, by the operation and the
// identity of the programs that made it (a program built again makes it
// again). The first test of an operation makes it while the others wait.
std::string ProgramIdentity(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return "none";
    return std::to_string(st.st_dev) + "." + std::to_string(st.st_ino) + "." + std::to_string(st.st_size) + "." +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// A name for a text in the cache: its 64-bit FNV-1a hash in hexadecimal.
std::string HashName(const std::string& text) {
    unsigned long long hash = 1469598103934665603ull;
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", hash);
    return hex;
}

std::string HealthyKey(const Operation& op) {
    std::string text = op.config + "\n" + op.command + "\n" + op.option + "\n";
    for (const std::string& s : op.setup) text += s + "\n";
    for (const char* program : {VYXEMU_BIN, QUICK_CLI_PROG_BIN, "/proc/self/exe"}) text += ProgramIdentity(program) + "\n";
    return op.name + "-" + HashName(text);
}

std::string CacheDir(const char* kind) { return std::string(VYX_BINARY_DIR) + "/test-cache/" + kind; }

nlohmann::json ViewToJson(const Adapter::View& v) {
    return {v.listing, v.numbers, v.jobs, v.containers, v.hostDisks, v.rdsk, v.sets};
}

Adapter::View ViewFromJson(const nlohmann::json& j) {
    return {j.at(0), j.at(1), j.at(2), j.at(3), j.at(4), j.at(5), j.at(6)};
}

// The saved files go in files/N, the rest in run.json.
bool WriteHealthy(const std::string& temp, const HealthyRun& h) {
    std::error_code ec;
    std::filesystem::create_directories(temp + "/files", ec);
    if (ec) return false;
    nlohmann::json names = nlohmann::json::array();
    for (size_t i = 0; i < h.setUp.size(); ++i) {
        std::ofstream out(temp + "/files/" + std::to_string(i), std::ios::binary);
        out << h.setUp[i].second;
        if (!out.flush()) return false;
        names.push_back(h.setUp[i].first);
    }
    const nlohmann::json run = {{"names", names},  {"before", ViewToJson(h.before)}, {"after", ViewToJson(h.after)},
                                {"bare", h.bare},  {"run", h.run},                   {"out", h.command.out},
                                {"status", h.command.status}};
    std::ofstream out(temp + "/run.json");
    out << run.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (!out.flush()) return false;
    out.close();
    return static_cast<bool>(out);
}

// Written under a temporary name first, so that a test waiting for it never
// reads half of it; whatever fails leaves no temporary directory behind.
bool StoreHealthy(const std::string& dir, const HealthyRun& h) {
    const std::string temp = dir + ".tmp." + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::remove_all(temp, ec);
    if (WriteHealthy(temp, h) && rename(temp.c_str(), dir.c_str()) == 0) return true;
    std::filesystem::remove_all(temp, ec);
    return false;
}

bool LoadHealthy(const std::string& dir, HealthyRun* h) {
    const nlohmann::json run = nlohmann::json::parse(Slurp(dir + "/run.json"), nullptr, false);
    if (run.is_discarded() || !run.is_object()) return false;
    try {
        h->setUp.clear();
        for (size_t i = 0; i < run.at("names").size(); ++i) {
            std::ifstream in(dir + "/files/" + std::to_string(i), std::ios::binary);
            if (!in) return false;
            std::stringstream s;
            s << in.rdbuf();
            h->setUp.push_back({run["names"][i].get<std::string>(), s.str()});
        }
        h->before = ViewFromJson(run.at("before"));
        h->after = ViewFromJson(run.at("after"));
        h->bare = run.at("bare").get<std::vector<std::string>>();
        h->run = run.at("run").get<std::vector<std::string>>();
        h->command.out = run.at("out").get<std::string>();
        h->command.status = run.at("status").get<int>();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

void GetHealthy(const Operation& op, HealthyRun* h) {
    static std::map<std::string, HealthyRun> made;  // this process's
    const std::string key = HealthyKey(op);
    if (const auto it = made.find(key); it != made.end()) {
        *h = it->second;
        return;
    }
    const std::string cache = CacheDir("healthy");
    std::error_code ec;
    std::filesystem::create_directories(cache, ec);
    const std::string dir = cache + "/" + key;
    const int lock = open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    if (!LoadHealthy(dir, h)) {
        MakeHealthy(op, h);
        if (!::testing::Test::HasFatalFailure() && StoreHealthy(dir, *h)) {
            // What earlier builds kept for the operation (its healthy run and
            // its one-fault runs) is of no more use.
            for (const std::string& kept : {cache, CacheDir("one-fault")})
                for (const auto& e : std::filesystem::directory_iterator(kept, ec)) {
                    const std::string name = e.path().filename().string();
                    if (name.rfind(op.name + "-", 0) == 0 && name != key && name != key + ".lock" &&
                        name.find(".tmp.") == std::string::npos)
                        std::filesystem::remove_all(e.path(), ec);
                }
        }
    }
    if (lock >= 0) close(lock);
    if (!::testing::Test::HasFatalFailure()) made[key] = *h;
}

class MultiStepFault : public ::testing::TestWithParam<Row> {
protected:
    void Compared(const Row& row);
    void StatedRow(const Row& row);
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

TEST_P(MultiStepFault, TellsTheTruthAndCanBeRunAgain) {
    const Row& row = GetParam();
    if (row.told) StatedRow(row);
    else Compared(row);
}

// The listing a run appends after its command, as Look makes it: the
// containers, and for a cluster the disk sets with their drives.
std::vector<std::string> SessionListingCommands(const std::string& option) {
    std::vector<std::string> commands = {"container list"};
    if (option.find("clusterforall") != std::string::npos) commands.push_back("disk_set list /members");
    return commands;
}

// Takes the appended listing off a run's output (which keeps the command's
// part) and gives it in the form of Look's listing.
std::string SplitSessionListing(std::string* out) {
    const size_t at = out->find("Executing: container list");
    if (at == std::string::npos) return "(no listing)";
    const size_t end = out->find("Executing: close", at);
    const std::string listing = out->substr(at, end == std::string::npos ? std::string::npos : end - at);
    out->erase(at, end == std::string::npos ? std::string::npos : end - at);
    // A task the operation started reports its progress to this session,
    // within the listing too: those lines are the session's, not the
    // listing's.
    return WithoutTrailingBlanks(MembersInOrder(NewSetsNamedAlike(vyxclitest::WithoutProgressLines(listing))));
}

void MultiStepFault::Compared(const Row& row) {
    const Operation& op = row.op;
    const std::string& rule = row.rule;

    // The clean run: what the operation leaves without a fault.
    HealthyRun clean;
    GetHealthy(op, &clean);
    if (HasFatalFailure()) return;
    const Saved& setUp = clean.setUp;
    const Adapter::View& cleanBefore = clean.before;
    const CliRun& cleanRun = clean.command;
    const Adapter::View& after = clean.after;
    if (op.refusedBefore.empty()) {
        ASSERT_FALSE(Failed(cleanRun)) << cleanRun.out;
    }

    // The faulted run, from the same set-up.
    Adapter adapter;
    ASSERT_TRUE(adapter.StartFrom(op, setUp)) << adapter.emu.lastError();
    const Adapter::View before = adapter.Look(op.option);
    ASSERT_TRUE(before == cleanBefore) << "the saved set-up did not start alike\n"
                                       << Describe(before) << "\n--- set up\n" << Describe(cleanBefore);
    ASSERT_EQ(adapter.emu.ctl(rule), "ok") << rule;
    // A change answered otherwise is read back: the same session then lists
    // the adapter, in the same run, as a new session would.
    const bool readBack = row.fault == Fault::Otherwise || row.fault == Fault::OtherwiseAsInvalid;
    std::vector<std::string> batch = {op.command};
    if (readBack) {
        const std::vector<std::string> listing = SessionListingCommands(op.option);
        batch.insert(batch.end(), listing.begin(), listing.end());
    }
    CliRun run = adapter.Run(batch, op.option, row.fault);
    const std::string sameSession = readBack ? SplitSessionListing(&run.out) : std::string();
    EXPECT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.out;
    // What the user was told, kept with the test's result.
    const size_t told = run.out.find("Executing: ");
    RecordProperty("told", told == std::string::npos ? run.out : run.out.substr(told));
    if (row.fault == Fault::Killed) {
        // Killed while the request was under way: started again on what it
        // saved, with no fault left.
        ASSERT_TRUE(adapter.emu.waitDead(10000));
        ASSERT_TRUE(adapter.Restart()) << adapter.emu.lastError();
    }
    const std::string faults = adapter.emu.ctl("faults");
    ASSERT_EQ(adapter.emu.ctl("clear faults"), "ok");

    if (!op.refusedBefore.empty()) {
        // Refused before anything was sent: the fault is still waiting.
        EXPECT_EQ(faults, "ok 1") << run.out;
        EXPECT_NE(run.out.find(op.refusedBefore), std::string::npos) << run.out;
        EXPECT_TRUE(adapter.Look(op.option) == before) << Describe(adapter.Look(op.option));
        return;
    }
    if (row.fault != Fault::Killed) {
        ASSERT_EQ(faults, "ok 0") << rule << " never fired:\n" << run.out;
    }

    const bool partDone = Has(run.out, "not completed as a whole");
    Adapter::View now = adapter.Look(op.option);
    if (readBack) {
        EXPECT_EQ(now.listing, sameSession) << "the session that read the change back lists otherwise than a new one\n"
                                            << run.out;
    }
    if (row.fault == Fault::Killed) {
        // The emulator went between two requests: the run fails, and when it
        // had changed something, it says what and how to put it back.
        EXPECT_TRUE(Failed(run)) << run.out;
        if (!(now == before)) {
            EXPECT_TRUE(partDone) << "a change left behind must be reported\n" << run.out << "\n" << Describe(now);
        }
    }
    if (!Failed(run)) {
        EXPECT_TRUE(now == after) << "a success must leave what a clean run leaves\n"
                                  << run.out << "\n--- now\n" << Describe(now) << "\n--- clean\n" << Describe(after);
    } else if (!partDone) {
        EXPECT_TRUE(now == before) << "a failure must leave the adapter as it was\n"
                                   << run.out << "\n--- now\n" << Describe(now) << "\n--- before\n"
                                   << Describe(before);
    } else {
        // The report names what to run; running it finishes or undoes.
        const std::vector<std::string> remedies = Remedies(run.out, before, now);
        if (!(now == after)) {
            EXPECT_TRUE(Has(run.out, "\"container ") || Has(run.out, "\"disk_set ") || Has(run.out, "\"disk ") ||
                        Has(run.out, "\"controller "))
                << "the report names no command\n" << run.out;
        }
        // (A command the report names for the case that the listing shows
        // what it acts on may find nothing to act on.)
        for (const std::string& r : remedies) adapter.Run({r}, op.option);
        now = adapter.Look(op.option);
        EXPECT_TRUE(now == before || now == after)
            << run.out << "\n--- now\n" << Describe(now) << "\n--- before\n" << Describe(before) << "\n--- clean\n"
            << Describe(after);
    }

    // Run again: from the state before, the command works; from the state
    // after, its undo does.
    if (now == before) {
        const CliRun again = adapter.Run({op.command}, op.option);
        EXPECT_FALSE(Failed(again)) << again.out;
        EXPECT_TRUE(adapter.Look(op.option) == after)
            << Describe(adapter.Look(op.option)) << "\n--- clean\n" << Describe(after);
    } else if (now == after && !op.undo.empty()) {
        // The undo runs with the operation's option word, and must be a
        // command that word offers: a line refused as it is parsed undoes
        // nothing.
        const CliRun undo = adapter.Run({op.undo}, op.option);
        EXPECT_FALSE(Failed(undo)) << undo.out;
        EXPECT_FALSE(Has(undo.out, "Parsing Error")) << undo.out;
    }
}

void MultiStepFault::StatedRow(const Row& row) {
    const Operation& op = row.op;
    const Told& t = *row.told;
    Adapter adapter;
    ASSERT_TRUE(adapter.Start(op)) << adapter.emu.lastError();
    ASSERT_EQ("ok", adapter.emu.ctl("reset counters"));
    if (!row.rule.empty()) {
        ASSERT_EQ("ok", adapter.emu.ctl(row.rule)) << row.rule;
    }
    const CliRun run = adapter.Run({op.command}, op.option, row.fault);
    EXPECT_TRUE(WIFEXITED(run.status)) << run.status << "\n" << run.out;
    if (!t.says.empty()) {
        EXPECT_TRUE(Has(run.out, t.says)) << run.out;
    }
    if (!t.neverSays.empty()) {
        EXPECT_FALSE(Has(run.out, t.neverSays)) << run.out;
    }
    if (t.fails) {
        EXPECT_EQ(*t.fails, Failed(run)) << run.out;
    }
    adapter.emu.ctl("clear faults");
    if (!t.counter.empty()) {
        EXPECT_EQ(t.count, adapter.emu.ctl("count " + t.counter)) << t.counter;
    }
    if (t.rawBuffers5) {
        EXPECT_EQ(*t.rawBuffers5, adapter.RawBuffers(5));
    }
    if (!t.listed.empty()) {
        const std::string list = adapter.Run({"container list"}, op.option).out;
        EXPECT_TRUE(Has(list, t.listed)) << list;
    }
    if (t.setListed) {
        // The adapter as it now stands, and as it was saved.
        const char* listed = "0x0123456789abcdef 0x000000000a1b2c00 ";
        const char* volume5 = " 5    Volume 1.00GB";
        const std::string state = adapter.Run({"disk_set list", "container list"}, op.option).out;
        EXPECT_EQ(*t.setListed, Has(state, listed)) << state;
        EXPECT_EQ(*t.container5, Has(state, volume5)) << state;
        EXPECT_EQ(*t.hostDiskKept, !adapter.HostDiskDeleted()) << "host disk";
        ASSERT_TRUE(adapter.Restart()) << adapter.emu.lastError();
        const std::string reloaded = adapter.Run({"disk_set list", "container list"}, op.option).out;
        EXPECT_EQ(*t.setListed, Has(reloaded, listed)) << reloaded;
        EXPECT_EQ(*t.container5, Has(reloaded, volume5)) << reloaded;
    }
    if (t.again) {
        // The same command once more, without the fault.
        const CliRun again = adapter.Run({op.command}, op.option);
        if (t.again->empty()) {
            EXPECT_FALSE(Failed(again)) << again.out;
        } else {
            EXPECT_TRUE(Has(again.out, *t.again)) << again.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MultiStepFault, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<Row>& info) { return info.param.name; });

// Operations that lost or destroyed what they did not touch, with no fault
// at all: each row is a short script of commands, control lines and looks
// at the saved state, each with what it must (and must not) show.
struct Step {
    enum Kind { Cli, Ctl, State } kind;
    std::string text;     // the command, the control line, or a JSON pointer into the saved state
    std::string has;      // shown, answered, or in the value's dump
    std::string hasNot;
};

struct Script {
    std::string name, config, option;
    std::vector<Step> steps;
};

void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class MendedStep : public ::testing::TestWithParam<Script> {};

const char* const kNoError = "Command Error";

// The cluster with twenty shared drives on adapter 0, (2,0,0) to (2,9,1),
// for texts that name more drives than their room holds: the set holds
// (2,1,0) and (2,2,0) and volume 5 lies on (2,1,0); with threeVolumes the
// set also holds (2,3,0) and (2,4,0), and volumes 6 and 7 lie on (2,2,0)
// and (2,3,0).
std::string WideCluster(bool threeVolumes) {
    std::string disks = R"({"bus":0,"target":0,"lun":0,"size":4294967296})";
    for (int t = 0; t < 10; ++t)
        for (int l = 0; l < 2; ++l)
            disks += R"(,{"bus":2,"target":)" + std::to_string(t) + R"(,"lun":)" + std::to_string(l) +
                     R"(,"size":1073741824})";
    std::string volumes;
    for (int v = 0; v < (threeVolumes ? 3 : 1); ++v)
        volumes += std::string(v == 0 ? "" : ",") + R"({"number":)" + std::to_string(5 + v) +
                   R"(,"type":"volume","members":[{"disk":[2,)" + std::to_string(1 + v) + R"(,0],"size":104857600}]})";
    const std::string members =
        threeVolumes ? "[[0,2,1,0],[0,2,2,0],[0,2,3,0],[0,2,4,0]]" : "[[0,2,1,0],[0,2,2,0]]";
    return R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3, "disks": [)" + disks +
           R"(], "containers": [)" + volumes + R"(]},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": [{"number": "0x0123456789abcdef", "creator": "0x0a1b2c00", "label": "Data", "owner": "0x0a1b2c00",
   "changeCount": 3, "attributes": 0, "attached": false, "members": )" + members + "}]}";
}

// Eight disks with a volume of 32 MiB at each of the numbers given, spread
// over them in turn.
std::string VolumesAt(const std::vector<int>& numbers) {
    std::string disks, containers;
    for (int d = 0; d < 8; ++d)
        disks += std::string(d ? "," : "") + R"({"bus":)" + std::to_string(d / 4) + R"(,"target":)" +
                 std::to_string(d % 4) + R"(,"lun":0,"size":8589934592})";
    for (size_t i = 0; i < numbers.size(); ++i)
        containers += std::string(i ? "," : "") + R"({"number":)" + std::to_string(numbers[i]) +
                      R"(,"type":"volume","members":[{"disk":[)" + std::to_string(i % 8 / 4) + "," +
                      std::to_string(i % 4) + R"(,0],"size":33554432}]})";
    return R"({"adapters":[{"index":0,"disks":[)" + disks + R"(],"containers":[)" + containers + "]}]}";
}

std::vector<Script> Scripts() {
    const std::string ids = kIds;
    std::vector<int> everyNumber, noHiddenNumber = {0, 1};
    for (int n = 0; n < 64; ++n) everyNumber.push_back(n);
    for (int n = 24; n < 64; ++n) noHiddenNumber.push_back(n);
    // Snapshot 9 of volume 0, its backing kept at hidden number 40 (and
    // going to number 1 when the snapshot is removed).
    const char* const snapshot9 = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":1,"target":0,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]},
      {"number":40,"type":"volume","members":[{"disk":[0,1,0],"size":67108864}]},
      {"number":9,"type":"snapshot","source":0,"backing":40,"backingWas":1}]}]})";
    // The seventeen drives of WideCluster that a set of (2,1,0) and (2,2,0)
    // can take before (2,9,1).
    std::string wideAdded;
    for (int t = 0; t < 10; ++t)
        for (int l = 0; l < 2; ++l)
            if ((l == 1 || (t != 1 && t != 2)) && !(t == 9 && l == 1))
                wideAdded += " (2," + std::to_string(t) + "," + std::to_string(l) + ")";
    // Containers 0 and 1 on disk 0:0:0, a zero of it held: it found only
    // container 0.
    const char* zeroFoundOne = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592}],
    "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"start":65536,"size":104857600}]},
      {"number":1,"type":"volume","members":[{"disk":[0,0,0],"start":104923136,"size":104857600}]}],
    "jobs":[{"id":1,"kind":2,"disk":[0,0,0],"total":1000,"hold":true,"partitionsAtStart":[[0,1]]}]}]})";
    const std::string refusedForTask = "Command Error: <A task is running on the container or drive.";
    return {
        // The spare bit changes alone: a host-managed set stays one.
        {"SparePoolKeepsHostManaged", kDetachedBy0, "clusterforall",
         {{Step::Cli, "disk_set OSmanaged " + ids, "", kNoError},
          {Step::Cli, "disk_set changesparepool /unconditional " + ids + " spare", "", kNoError},
          {Step::State, "/diskSets/0/attributes", "3", ""},
          {Step::Cli, "disk_set list", "YES                Data", ""},
          {Step::Cli, "disk_set changesparepool /unconditional " + ids + " nonspare", "", kNoError},
          {Step::State, "/diskSets/0/attributes", "2", ""}}},
        // A drive being zeroed takes no new partition, whichever command
        // would add it; once the zero ends, it does.
        {"ZeroRunningRefusesEveryPartitionAdded", kDisks, "clusterforall",
         {{Step::Ctl, "job 0 hold new", "ok", ""},
          {Step::Cli, "container create volume ((0,1,0),64M)", "", kNoError},
          {Step::Cli, "disk zero /always (0,0,0)", "", kNoError},
          {Step::Cli, "container create volume ((0,0,0),32M)", refusedForTask, ""},
          {Step::Cli, "container create stripe ((0,0,0),32M) (0,2,0)", refusedForTask, ""},
          {Step::Cli, "container extend volume 0 ((0,0,0),32M)", refusedForTask, ""},
          {Step::Cli, "container create mirror 0 (0,0,0)", refusedForTask, ""},
          {Step::Cli, "container reconfigure /stripe 0 (0,0,0)", refusedForTask, ""},
          {Step::State, "/adapters/0/containers/0/members", "", "[0,0,0]"},
          {Step::Ctl, "job 0 finish 1", "ok", ""},
          {Step::Cli, "disk initialize (0,0,0)", "", kNoError},
          {Step::Cli, "container create volume ((0,0,0),32M)", "", kNoError},
          {Step::Cli, "container list", " 1    Volume 32.0MB            Valid   0:00:0 64.0KB:32.0MB", ""}}},
        // The zero's end clears only what it found: container 0 is dead,
        // container 1, made on the disk since, keeps its partition and the
        // disk its master block.
        {"ZeroEndClearsOnlyWhatItFound", zeroFoundOne, "",
         {{Step::Ctl, "job 0 finish 1", "ok", ""},
          {Step::Cli, "container list", " 1    Volume  100MB            Valid   0:00:0  100MB: 100MB", ""},
          {Step::Cli, "container list", " 0    Volume  100MB            Valid   0:00:0 64.0KB! 100MB", ""},
          {Step::State, "/adapters/0/containers/0/members/0/dead", "true", ""},
          {Step::State, "/adapters/0/containers/1/members/0", "", "dead"},
          {Step::Cli, "disk list (0,0,0)", "", "Not Initialized"}}},
        // A set attached to initialise the drives removed that cannot be
        // detached again says so, and the command it names works.
        {"RemoveInitDetachAgainRefused", kDetachedBy0, "clusterforall",
         {{Step::Ctl, "fail cluster 18 word 0 value 9", "ok", ""},
          {Step::Cli, "disk_set remove /init /unconditional " + ids + " (2,2,0)",
           "could not be detached again: \"disk_set detach 0x0123456789abcdef 0x000000000a1b2c00\" detaches it.", ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/diskSets/0/attached", "true", ""},
          {Step::Cli, "disk_set detach " + ids, "", kNoError},
          {Step::State, "/diskSets/0/attached", "false", ""},
          {Step::State, "/diskSets/0/members", "", "[0,2,2,0]"}}},
        // A creation answered otherwise whose read-back fails stops there:
        // no second drive is tried under the same number, and the report
        // names the drive the set was made on and the one not added.
        {"CreateAnsweredOtherwiseReadBackFails", kDetachedBy0, "clusterforall",
         {{Step::Ctl, "fail cluster 3 status 9", "ok", ""},
          {Step::Ctl, "fail cluster 12 errno EIO skip 2", "ok", ""},
          {Step::Cli, "disk_set create /label=New (2,3,0) (2,0,0)",
           " on drive (2,3,0) and could not be asked; \"disk_set list\" shows whether it was made. The drive (2,0,0) "
           "was not added to it.",
           ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "disk_set list", "New", ""},
          {Step::State, "/diskSets/1/members", "[0,2,3,0]", "[0,2,0,0]"}}},
        // Two faults: the second source's move is refused, and so is the
        // undo of the first. The report names the source left at its
        // hidden number and the move that puts it back, which works.
        {"MvolumeSecondMoveAndItsUndoRefused", kDisks, "",
         {{Step::Cli, "container create volume ((0,0,0),64M)", "", kNoError},
          {Step::Cli, "container create volume ((0,1,0),64M)", "", kNoError},
          {Step::Ctl, "fail ct 21 word 0 value 1 skip 1", "ok", ""},
          {Step::Ctl, "fail ct 21 word 0 value 1 skip 2", "ok", ""},
          {Step::Cli, "container create mvolume 0 1",
           "Container 0 was left at hidden number 63: \"container move 63 0\" puts it back.", "Containers"},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "container move 63 0", "", kNoError},
          {Step::Ctl, "container 0 list", "ok 0 1", ""}}},
        // The container-exists read after both sources were moved fails
        // (the thirteenth read of the run, the hidden numbers looked for
        // first: the next after the second move, as the four moves counted
        // show): both moves are undone, and the read's failure alone is
        // told.
        {"MvolumeReadAfterBothMovesFailsUndoesThem", kDisks, "",
         {{Step::Cli, "container create volume ((0,0,0),64M)", "", kNoError},
          {Step::Cli, "container create volume ((0,1,0),64M)", "", kNoError},
          {Step::Ctl, "reset counters", "ok", ""},
          {Step::Ctl, "fail ct 153 errno EIO skip 12", "ok", ""},
          {Step::Cli, "container create mvolume 0 1",
           "Command Error: <The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.>",
           "not completed as a whole"},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Ctl, "count ct 21", "ok 4", ""},
          {Step::Ctl, "container 0 list", "ok 0 1", ""}}},
        // A drive's slice answered with a status in its place (here 1, the
        // slice of the drive that holds container 0): the command fails,
        // and the other drive keeps its master block and its container.
        {"SliceAnsweredOtherwiseTouchesNoOtherDrive", kDisks, "clusterforall",
         {{Step::Cli, "container create volume ((0,1,0),64M)", "", kNoError},
          {Step::Ctl, "fail ct 154 status 1", "ok", ""},
          {Step::Cli, "disk initialize /always (0,0,0)", "Command Error", ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Ctl, "fail ct 154 status 1", "ok", ""},
          {Step::Cli, "container create volume ((0,0,0),32M)", "Command Error", ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Cli, "container list", " 0    Volume 64.0MB            Valid   0:01:0", " 1    Volume"},
          {Step::Cli, "disk list (0,1,0)", "", "Not Initialized"}}},
        // Deleting a snapshot's source: the backing container is back at
        // the snapshot's number and stays, and so does the host's disk of it.
        {"DeleteSourceKeepsTheBackingsHostDisk", kSnapshotPair, "",
         {{Step::Cli, "container delete /always 0", "", kNoError},
          {Step::State, "/adapters/0/hostDisks", "", "\"deleted\":true"},
          {Step::Cli, "container list", " 1    Volume 64.0MB            Valid   0:01:0", " 0    Volume"}}},
        // The source's destroy refused once its snapshot was removed: the
        // report says the snapshot is gone, and the delete it names works.
        {"DeleteSourceRefusedSaysTheSnapshotIsGone", kSnapshotPair, "",
         {{Step::Ctl, "fail ct 17 word 0 value 1", "ok", ""},
          {Step::Cli, "container delete /always 0",
           "The snapshot of container 0 was removed, but the container was not deleted: \"container delete /always "
           "0\" deletes it.",
           ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "container list", " 0    Volume 64.0MB", "Snap"},
          {Step::Cli, "container delete /always 0", "", kNoError},
          {Step::Cli, "container list", " 1    Volume 64.0MB            Valid", " 0    Volume"}}},
        // A multilevel volume's label refused and its read-back failed:
        // the label is written once more, and the creation ends with the
        // label as a clean run leaves it, followed by blanks.
        {"LabelUnconfirmedIsWrittenAgain", kDisks, "",
         {{Step::Cli, "container create volume ((0,0,0),64M)", "", kNoError},
          {Step::Cli, "container create volume ((0,1,0),64M)", "", kNoError},
          {Step::Ctl, "fail ct 131 word 0 value 1", "ok", ""},
          {Step::Ctl, "fail ct 130 errno EIO skip 6", "ok", ""},
          {Step::Cli, "container create mvolume /label=MV 0 1", "Container 0 created", kNoError},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::State, "/adapters/0/containers/2/name", "\"MV              \"", ""},
          {Step::Cli, "container list", "/dev/rdsk/c0t0d0     MV              \n", ""}}},
        // A source's snapshot removed but answered otherwise, and its
        // read-back failed: the report names the move that puts the backing
        // back for the case that the snapshot is gone (it is), and the
        // delete; both work, and leave what a clean delete leaves.
        {"DeleteSourceRemovalUnconfirmedNamesTheMoveBack", kSnapshotPair, "",
         {{Step::Ctl, "fail ct 105 status 9", "ok", ""},
          {Step::Ctl, "fail ct 178 errno EIO skip 24", "ok", ""},
          {Step::Cli, "container delete /always 0",
           "The controller did not confirm the removal of the snapshot of container 0 and could not be asked; "
           "\"container list\" shows it. If the snapshot is gone, \"container move 40 1\" puts its backing back. "
           "Container 0 was not deleted: \"container delete /always 0\" deletes it.",
           ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Cli, "container list", "40    Volume 64.0MB", ""},
          {Step::Cli, "container move 40 1", "", kNoError},
          {Step::Cli, "container delete /always 0", "", kNoError},
          {Step::Cli, "container list", " 1    Volume 64.0MB            Valid", " 0    Volume"},
          {Step::Ctl, "container 0 list", "ok 1", ""}}},
        // The removal refused and its read-back failed: the snapshot stays,
        // so the named move finds its number taken and changes nothing; the
        // removal run again works.
        {"RemoveRefusedUnconfirmedMoveFindsTheNumberTaken", kSnapshotPair, "clusterforall",
         {{Step::Ctl, "fail ct 105 word 0 value 1", "ok", ""},
          {Step::Ctl, "fail ct 178 errno EIO skip 14", "ok", ""},
          {Step::Cli, "container remove snapshot 0",
           "could not be asked; \"container list\" shows it. If the snapshot is gone, \"container move 40 1\" puts its "
           "backing back.>",
           ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Cli, "container move 40 1", "Command Error", ""},
          {Step::Ctl, "container 0 list", "ok 0 40 1", ""},
          {Step::Cli, "container remove snapshot 0", "", kNoError},
          {Step::Ctl, "container 0 list", "ok 0 1", ""}}},
        // An attached set with no container deleted with /init, the second
        // drive's label refused: the first drive is initialized, which the
        // report says with the delete that finishes; that delete works.
        {"DeleteInitNoContainersNamesTheDriveInitialized", kSecondSetFreshDrives, "clusterforall",
         {{Step::Cli, std::string("disk_set attach ") + kNewSetIds, "", kNoError},
          {Step::Ctl, "fail ct 6 word 0 value 1 skip 1", "ok", ""},
          {Step::Cli, std::string("disk_set delete /init /unconditional ") + kNewSetIds,
           "The drive (2,3,0) was initialized, but (2,0,0) could not be; the disk set remains: \"disk_set delete /init "
           "/unconditional 0x0d464cec7e00aac0 0x000000000a1b2c00\" finishes the delete.",
           ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "disk list", "2:03:0   Disk            8388608   512         Initialized ",
           "2:03:0   Disk            8388608   512         Not"},
          {Step::Cli, "disk list", "2:00:0   Disk            8388608   512         Not Initialized", ""},
          {Step::Cli, "disk_set delete /init /unconditional 0x0d464cec7e00aac0 0x000000000a1b2c00", "", kNoError},
          {Step::Cli, "disk_set list", "0x0123456789abcdef", "0x0d464cec7e00aac0"},
          {Step::Cli, "disk list", "", "Not Initialized"}}},
        // A container the adapter no longer describes is listed as not
        // configured; deleting it removes its partitions, and its drive's
        // space is free again.
        {"ForgottenContainerIsDeleted", kDisks, "",
         {{Step::Cli, "container create volume ((0,0,0),64M)", "", kNoError},
          {Step::Cli, "container create volume ((0,1,0),64M)", "", kNoError},
          {Step::Ctl, "container 0 forget 1", "ok", ""},
          {Step::Cli, "container list", " 1    Volume 64.0MB            UnCfged", ""},
          {Step::Cli, "container delete 1", "", kNoError},
          {Step::Cli, "container list", " 0    Volume 64.0MB", " 1    Volume"},
          {Step::State, "/adapters/0/containers", "\"number\":0", "\"number\":1"},
          {Step::Cli, "disk show space", "  0:01:0     Free      64.0KB:", "Unconfig"}}},
        // The cluster partner's container on a shared drive is the
        // partner's: deleting it here is refused with that cause, and it
        // stays.
        {"PartnersContainerDeleteRefused", kDetachedBy0, "clusterforall",
         {{Step::Cli, "open vyx1 : container create volume ((2,3,0),64M)", "Container 0 created", ""},
          {Step::Cli, "container delete 0",
           "Command Error: <The container belongs to the cluster partner controller: delete it on that controller.>",
           ""},
          {Step::Cli, "open vyx1 : container list", " 0    Volume 64.0MB            Valid   2:03:0", ""}}},
        // A disk set over a drive that holds the partner's container is
        // refused with that cause, not as a drive of a private set; no set
        // is made.
        {"DiskSetCreateOverPartnersContainerRefused", kDetachedBy0, "clusterforall",
         {{Step::Cli, "open vyx1 : container create volume ((2,3,0),64M)", "Container 0 created", ""},
          {Step::Cli, "disk_set create /label=New (2,3,0)",
           "Command Error: <The drive holds a container of the cluster partner controller: delete that container on "
           "the partner first.>",
           "private disk set"},
          {Step::Cli, "disk_set list", "Data", "New"},
          {Step::State, "/diskSets/1", "(none)", ""}}},
        // So is the same drive added to a set: the set keeps its members.
        {"DiskSetAddOverPartnersContainerRefused", kDetachedBy0, "clusterforall",
         {{Step::Cli, "open vyx1 : container create volume ((2,3,0),64M)", "Container 0 created", ""},
          {Step::Cli, "disk_set add " + ids + " (2,3,0)",
           "Command Error: <The drive holds a container of the cluster partner controller: delete that container on "
           "the partner first.>",
           "Some drives"},
          {Step::State, "/diskSets/0/members", "[[0,2,1,0],[0,2,2,0]]", ""}}},
        // Two faults: the second spare's assignment is refused, and so is
        // the removal that undoes the first. The report names the spare
        // left assigned and the removal, which works.
        {"SpareSecondAssignAndItsUndoRefused", kMirror, "",
         {{Step::Ctl, "fail ct 41 word 0 value 1 skip 1", "ok", ""},
          {Step::Ctl, "fail ct 42 word 0 value 1", "ok", ""},
          {Step::Cli, "container set failover 0 (0,1,0) (0,2,0)",
           "Drive (0,1,0) was made a failover spare of container 0, but drive (0,2,0) was not: \"container remove "
           "failover 0 (0,1,0)\" removes it.",
           ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/adapters/0/spares/containers/0/disks", "[[0,1,0]]", ""},
          {Step::Cli, "container remove failover 0 (0,1,0)", "", kNoError},
          {Step::State, "/adapters/0/spares/containers", "[]", ""}}},
        // A delete refused once the set was detached and its container's
        // host disk removed: attaching the set, as the report says, brings
        // back the container and the host's disk of it.
        {"FailedDeleteAttachBringsBackTheHostDisk", kAttachedBy0, "clusterforall",
         {{Step::Ctl, "fail cluster 4 word 0 value 9", "ok", ""},
          {Step::Cli, "disk_set delete /unconditional " + ids,
           "\"disk_set attach 0x0123456789abcdef 0x000000000a1b2c00\" puts it back.", ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/adapters/0/hostDisks", "\"deleted\":true", ""},
          {Step::Cli, "disk_set attach " + ids, "", kNoError},
          {Step::Cli, "container list", " 5    Volume 1.00GB", ""},
          {Step::State, "/adapters/0/containers/0", "", "offline"},
          {Step::State, "/adapters/0/hostDisks", "", "\"deleted\":true"}}},
        // A clear whose host-disk removal fails once the clear started says
        // so with the command that withdraws the disk; run while the clear
        // runs, that command withdraws it and starts no second clear.
        {"ClearStartedHostDiskKept", kDisks, "",
         {{Step::Cli, "container create volume ((0,0,0),64M)", "", kNoError},
          {Step::Ctl, "job 0 hold new", "ok", ""},
          {Step::Ctl, "fail ioctl DELETE_DISK errno EIO", "ok", ""},
          {Step::Cli, "container clear /always 0",
           "The clear of container 0 was started, but the host disk that presented it could not be removed: "
           "\"container clear /always 0\" removes it.", ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/adapters/0/hostDisks", "", "\"deleted\":true"},
          {Step::Cli, "container clear /always 0", "", kNoError},
          {Step::State, "/adapters/0/hostDisks/0/deleted", "true", ""},
          {Step::State, "/adapters/0/jobs/0/container", "0", ""},
          {Step::State, "/adapters/0/jobs/1", "(none)", ""},
          {Step::Cli, "container list", " 0    Volume 64.0MB", ""}}},
        // Two drives removed, the second refused: the report names the drive
        // that left and the remove of the rest, which finishes.
        {"RemoveSecondDriveRefusedNamesTheRest", kDetachedBy0, "clusterforall",
         {{Step::Cli, "disk_set add " + ids + " (2,3,0)", "", kNoError},
          {Step::Ctl, "fail cluster 6 word 0 value 9 skip 1", "ok", ""},
          {Step::Cli, "disk_set remove " + ids + " (2,2,0) (2,3,0)",
           "The drive (2,2,0) left the disk set, but (2,3,0) did not: \"disk_set remove 0x0123456789abcdef "
           "0x000000000a1b2c00 (2,3,0)\" removes the rest.",
           "Some drives could not be removed"},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/diskSets/0/members", "[0,2,3,0]", "[0,2,2,0]"},
          {Step::Cli, "disk_set remove " + ids + " (2,3,0)", "", kNoError},
          {Step::State, "/diskSets/0/members", "[[0,2,1,0]]", ""}}},
        // A drive whose label was written for its removal with /init, but
        // which the controller kept in the set, is named with the command
        // that removes it.
        {"RemoveInitRefusedNamesTheInitializedDrive", kDetachedBy0, "clusterforall",
         {{Step::Ctl, "fail cluster 6 word 0 value 9", "ok", ""},
          {Step::Cli, "disk_set remove /init /unconditional " + ids + " (2,2,0)",
           "The drive (2,2,0) was initialized but did not leave the disk set: \"disk_set remove /unconditional /init "
           "0x0123456789abcdef 0x000000000a1b2c00 (2,2,0)\" removes it.",
           ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/diskSets/0/members", "[0,2,2,0]", ""},
          {Step::State, "/diskSets/0/attached", "false", ""},
          {Step::Cli, "disk_set remove /unconditional /init " + ids + " (2,2,0)", "", kNoError},
          {Step::State, "/diskSets/0/members", "[[0,2,1,0]]", ""}}},
        // A set created without its second drive says which drive it lacks
        // and the commands that add it or delete the set.
        {"CreateSecondDriveRefusedNamesTheCommands", kDetachedBy0, "clusterforall",
         {{Step::Ctl, "fail cluster 5 word 0 value 9", "ok", ""},
          {Step::Cli, "disk_set create /label=New (2,3,0) (2,0,0)",
           " (2,0,0)\" adds it; \"disk_set delete 0x", ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "disk_set list /members New", "    2:03:0", "2:00:0"}}},
        // A remove whose only failure is a drive given that is not in the
        // set names that drive.
        {"RemoveNamesTheDriveNotInTheSet", kDetachedBy0, "clusterforall",
         {{Step::Cli, "disk_set add " + ids + " (2,3,0)", "", kNoError},
          {Step::Cli, "disk_set remove " + ids + " (2,2,0) (2,0,0)",
           "Command Error: <Some drives could not be removed from the disk set.>\nThe drive (2,0,0) was not in disk "
           "set 0x0123456789abcdef 0x000000000a1b2c00; the other drives given left it.",
           "(2,2,0) was not"},
          {Step::State, "/diskSets/0/members", "[[0,2,1,0],[0,2,3,0]]", ""}}},
        // Several drives and a set that could not be detached again: the
        // text drops the detail it has no room for, never a command, and
        // the commands it names finish the remove.
        {"RemoveSeveralDrivesDetachRefusedToldWhole", kDetachedBy0, "clusterforall",
         {{Step::Cli, "disk_set add " + ids + " (2,3,0) (2,0,0)", "", kNoError},
          {Step::Ctl, "fail cluster 6 word 0 value 9 skip 1", "ok", ""},
          {Step::Ctl, "fail cluster 18 word 0 value 9", "ok", ""},
          {Step::Cli, "disk_set remove /init /unconditional " + ids + " (2,2,0) (2,3,0) (2,0,0)",
           "Not all the drives given left the disk set, and the set could not be detached again: \"disk_set detach "
           "0x0123456789abcdef 0x000000000a1b2c00\" detaches it, then \"disk_set remove /unconditional /init "
           "0x0123456789abcdef 0x000000000a1b2c00 (2,3,0)\" removes the rest.>",
           ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/diskSets/0/attached", "true", ""},
          {Step::Cli, "disk_set detach " + ids, "", kNoError},
          {Step::Cli, "disk_set remove /unconditional /init " + ids + " (2,3,0)", "", kNoError},
          {Step::State, "/diskSets/0/members", "[[0,2,1,0]]", ""},
          {Step::State, "/diskSets/0/attached", "false", ""}}},
        // The delete refused after the set was detached, with the host disk
        // of its container kept: the shorter text names every command
        // whole, and attaching the set puts it back.
        {"DeleteRefusedHostDiskKeptToldWhole", kAttachedBy0, "clusterforall",
         {{Step::Ctl, "fail ioctl DELETE_DISK errno EIO", "ok", ""},
          {Step::Ctl, "fail cluster 4 word 0 value 9", "ok", ""},
          {Step::Cli, "disk_set delete /unconditional " + ids,
           "The disk set was detached, but not deleted: \"disk_set delete /unconditional 0x0123456789abcdef "
           "0x000000000a1b2c00\" deletes it, then \"container offline 5\"; \"disk_set attach 0x0123456789abcdef "
           "0x000000000a1b2c00\" puts it back. (The controller refused the disk set request.)>",
           ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "disk_set attach " + ids, "", kNoError},
          {Step::Cli, "container list", " 5    Volume 1.00GB", ""},
          {Step::State, "/adapters/0/hostDisks", "", "\"deleted\":true"}}},
        // Eighteen drives added, the last refused: the text has room only
        // for the listing, and the remove that takes the seventeen added
        // out again follows it whole; it works.
        {"AddManyDrivesLastRefusedNamesTheRemoveWhole", WideCluster(false), "clusterforall",
         {{Step::Ctl, "fail cluster 5 word 0 value 9 skip 17", "ok", ""},
          {Step::Cli, "disk_set add " + ids + wideAdded + " (2,9,1)",
           "Command Error: <The operation was not completed as a whole: Not all the drives given could be added to "
           "the disk set: \"disk_set list /members\" shows the drives in it. (The controller refused the disk set "
           "request: the drive or the disk set is not in a state that allows it.)>\nThe commands in full: "
           "\"disk_set remove 0x0123456789abcdef 0x000000000a1b2c00" + wideAdded +
               "\" takes the drives added out again.\n",
           ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/diskSets/0/members", "[0,2,9,0]", "[0,2,9,1]"},
          {Step::Cli, "disk_set remove " + ids + wideAdded, "", kNoError},
          {Step::State, "/diskSets/0/members", "[[0,2,1,0],[0,2,2,0]]", ""}}},
        // Three drives left the set, and whether their containers went is
        // not known: the text has room only for the listing, the add and
        // remove that finish follow it whole, and they finish.
        {"RemoveThreeDrivesContainersNotKnownNamesEveryCommand", WideCluster(true), "clusterforall",
         {{Step::Ctl, "fail ct 17 word 0 value 1 count 3", "ok", ""},
          {Step::Ctl, "fail ct 11 errno EIO skip 2", "ok", ""},
          {Step::Ctl, "fail ct 11 errno EIO skip 4", "ok", ""},
          {Step::Ctl, "fail ct 11 errno EIO skip 6", "ok", ""},
          {Step::Cli, "disk_set remove /unconditional " + ids + " (2,1,0) (2,2,0) (2,3,0)",
           "Command Error: <The operation was not completed as a whole: Drives left the disk set; whether the "
           "containers on them were deleted is not known: \"container list\" shows the controller's containers. "
           "(The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.)>\nThe commands in "
           "full: \"disk_set add 0x0123456789abcdef 0x000000000a1b2c00 (2,1,0) (2,2,0) (2,3,0)\" puts them back, "
           "then \"disk_set remove /unconditional 0x0123456789abcdef 0x000000000a1b2c00 (2,1,0) (2,2,0) (2,3,0)\" "
           "removes them with their containers.\n",
           ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/diskSets/0/members", "[[0,2,4,0]]", ""},
          {Step::Cli, "disk_set add " + ids + " (2,1,0) (2,2,0) (2,3,0)", "", kNoError},
          {Step::Cli, "disk_set remove /unconditional " + ids + " (2,1,0) (2,2,0) (2,3,0)", "", kNoError},
          {Step::State, "/diskSets/0/members", "[[0,2,4,0]]", ""},
          {Step::State, "/adapters/0/containers", "[]", ""}}},
        // The same drives whose containers were kept: named with the add
        // that puts them back, which does.
        {"RemoveThreeDrivesContainersKeptNamesThem", WideCluster(true), "clusterforall",
         {{Step::Ctl, "fail ct 17 word 0 value 1 count 3", "ok", ""},
          {Step::Cli, "disk_set remove /unconditional " + ids + " (2,1,0) (2,2,0) (2,3,0)",
           "Command Error: <The operation was not completed as a whole: The drives (2,1,0) (2,2,0) (2,3,0) left the "
           "disk set, but the containers on them could not be deleted: \"disk_set add 0x0123456789abcdef "
           "0x000000000a1b2c00 (2,1,0) (2,2,0) (2,3,0)\" puts them back.",
           "The commands in full"},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "disk_set add " + ids + " (2,1,0) (2,2,0) (2,3,0)", "", kNoError},
          {Step::State, "/diskSets/0/members", "[0,2,1,0]", ""},
          {Step::State, "/diskSets/0/members", "[0,2,3,0]", ""},
          {Step::Cli, "container list", " 7    Volume  100MB", ""}}},
        // The first drive's containers not known to be gone, the others'
        // kept: the commands that follow the text put all three back and
        // remove the first again, which leaves with its container.
        {"RemoveThreeDrivesSomeContainersKeptSomeNotKnown", WideCluster(true), "clusterforall",
         {{Step::Ctl, "fail ct 17 word 0 value 1 count 3", "ok", ""},
          {Step::Ctl, "fail ct 11 errno EIO skip 2", "ok", ""},
          {Step::Cli, "disk_set remove /unconditional " + ids + " (2,1,0) (2,2,0) (2,3,0)",
           "Drives left the disk set; not all the containers on them are known to be deleted: \"container list\" "
           "shows the controller's containers. (The file system of the container was cleared, but the container "
           "could not be deleted.)>\nThe commands in full: \"disk_set add 0x0123456789abcdef 0x000000000a1b2c00 "
           "(2,2,0) (2,3,0) (2,1,0)\" puts them back, then \"disk_set remove /unconditional 0x0123456789abcdef "
           "0x000000000a1b2c00 (2,1,0)\" removes it with its containers.\n",
           ""},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::Cli, "disk_set add " + ids + " (2,2,0) (2,3,0) (2,1,0)", "", kNoError},
          {Step::Cli, "disk_set remove /unconditional " + ids + " (2,1,0)", "", kNoError},
          {Step::State, "/diskSets/0/members", "[0,2,3,0]", "[0,2,1,0]"},
          {Step::Cli, "container list", " 6    Volume  100MB", " 5    Volume"}}},
        // A detached set deleted with /init whose drive label is refused and
        // which cannot be detached again: the shorter text names no
        // container but keeps both commands, and they finish the delete.
        {"DeleteInitDetachedLabelAndDetachRefusedToldShort", kDetachedBy0, "clusterforall",
         {{Step::Ctl, "fail ct 6 word 0 value 1", "ok", ""},
          {Step::Ctl, "fail cluster 18 word 0 value 9", "ok", ""},
          {Step::Cli, "disk_set delete /init /unconditional " + ids,
           "Command Error: <The operation was not completed as a whole: Containers were deleted, but its drives could "
           "not be initialized; the disk set remains, attached: \"disk_set detach 0x0123456789abcdef "
           "0x000000000a1b2c00\" detaches it, then \"disk_set delete /init /unconditional 0x0123456789abcdef "
           "0x000000000a1b2c00\" finishes the delete.>",
           "The commands in full"},
          {Step::Ctl, "clear faults", "ok", ""},
          {Step::State, "/diskSets/0/attached", "true", ""},
          {Step::Cli, "disk_set detach " + ids, "", kNoError},
          {Step::Cli, "disk_set delete /init /unconditional " + ids, "", kNoError},
          {Step::State, "/diskSets/0", "(none)", ""},
          {Step::State, "/adapters/0/containers", "[]", ""}}},
        // A multilevel volume on an adapter whose every number is taken is
        // refused before the host is told of any removal: the sources keep
        // their host disks and their numbers.
        {"MvolumeWithoutAFreeNumberKeepsTheSourcesHostDisks", VolumesAt(everyNumber), "",
         {{Step::Cli, "container create mvolume 0 1",
           "Command Error: <There are no more containers, or no free container number is left.>", ""},
          {Step::State, "/adapters/0/hostDisks", "", "\"deleted\":true"},
          {Step::Cli, "container list", " 1    Volume 32.0MB            Valid   0:01:0", " 0    Volume 64"},
          {Step::Ctl, "container 0 list", "ok 0 1 2 3 ", ""}}},
        // Free numbers only where the host addresses them: no source is
        // moved to one of them (the sources would stay in the host's sight
        // as members); refused as an extension is.
        {"MvolumeWithoutAHiddenNumberRefused", VolumesAt(noHiddenNumber), "",
         {{Step::Cli, "container create mvolume 0 1", "Command Error: <No free hidden container number is available.>",
           ""},
          {Step::State, "/adapters/0/hostDisks", "", "\"deleted\":true"},
          {Step::Ctl, "container 0 list", "ok 0 1 24 25 ", ""},
          {Step::Ctl, "count ct 21", "ok 0", ""}}},
        // A drive of an attached set removed with /init alone: what stops it
        // is said, and the remove with /unconditional takes it out.
        {"RemoveInitFromAttachedSetNamesUnconditional", kAttachedBy0, "clusterforall",
         {{Step::Cli, "disk_set remove /init " + ids + " (2,2,0)",
           "Command Error: <The drive belongs to the attached disk set and is initialized already: use the "
           "/unconditional switch to initialize it again as it leaves the set.>",
           "DOS partition"},
          {Step::State, "/diskSets/0/members", "[0,2,2,0]", ""},
          {Step::Cli, "disk_set remove /init /unconditional " + ids + " (2,2,0)", "", kNoError},
          {Step::State, "/diskSets/0/members", "[[0,2,1,0]]", ""}}},
        // The host-managed bit changes alone: a spare pool stays one.
        {"OsManagedKeepsSparePool", kDetachedBy0, "clusterforall",
         {{Step::Cli, "disk_set changesparepool " + ids + " spare", "", kNoError},
          {Step::Cli, "disk_set OSmanaged " + ids, "", kNoError},
          {Step::State, "/diskSets/0/attributes", "3", ""},
          {Step::Cli, "disk_set OSmanaged /false " + ids, "", kNoError},
          {Step::State, "/diskSets/0/attributes", "1", ""}}},
        // The file system removed, the host disk's query failing after it:
        // told with what was done, and the same command finishes.
        {"RemoveFileSystemHostStepFailsAfterTheChange", kDisks, "clusterforall",
         {{Step::Cli, "container create volume ((0,0,0),64M)", "", kNoError},
          {Step::Ctl, "fail ioctl QUERY_DISK errno EIO skip 1", "ok", ""},
          {Step::Cli, "container remove file_system 0",
           "Command Error: <The operation was not completed as a whole: The file system of container 0 was removed, "
           "but its host disk could not be presented again: \"container remove file_system 0\" finishes it.",
           ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Cli, "container remove file_system 0", "", kNoError},
          {Step::Cli, "container list", " 0    Volume 64.0MB", ""}}},
        // A snapshot deleted, the host disk's query failing once it is gone:
        // told with what was done; the backing is back at its number.
        {"DeleteSnapshotHostStepFailsAfterTheRemoval", snapshot9, "",
         {{Step::Ctl, "fail ioctl QUERY_DISK errno EIO skip 7", "ok", ""},
          {Step::Cli, "container delete /always 9",
           "Command Error: <The operation was not completed as a whole: Snapshot 9 was removed, but the host disk "
           "that presented it could not be removed; \"container list\" shows the controller's containers.",
           ""},
          {Step::Ctl, "faults", "ok 0", ""},
          {Step::Ctl, "container 0 list", "ok 0 1", ""}}},
        // Deleting a detached set with /init: its containers go before its
        // drives are wiped, also from the saved state and the host.
        {"DeleteDetachedSetWithInitDeletesItsContainers", kDetachedBy0, "clusterforall",
         {{Step::Cli, "disk_set delete /init /unconditional " + ids, "", kNoError},
          {Step::Cli, "container list", "No containers found.", "Missing"},
          {Step::State, "/adapters/0/containers", "[]", ""},
          {Step::Cli, "disk_set list", "", "0x0123456789abcdef"}}},
    };
}

TEST_P(MendedStep, ShowsAndKeepsWhatItShould) {
    const Script& s = GetParam();
    Adapter adapter;
    ASSERT_TRUE(adapter.Start(Operation{s.name, s.config, {}, "", {}, "", s.option, ""})) << adapter.emu.lastError();
    // Jobs move only when a step moves them.
    ASSERT_EQ("ok", adapter.emu.ctl("job 0 release new"));
    for (const Step& step : s.steps) {
        std::string seen;
        if (step.kind == Step::Cli) {
            seen = adapter.Run({step.text}, s.option).out;
        } else if (step.kind == Step::Ctl) {
            seen = adapter.emu.ctl(step.text);
        } else {
            const nlohmann::json state = nlohmann::json::parse(Slurp(adapter.emu.statePath()), nullptr, false);
            ASSERT_FALSE(state.is_discarded());
            const nlohmann::json::json_pointer at(step.text);
            seen = state.contains(at) ? state[at].dump() : "(none)";
        }
        if (!step.has.empty()) {
            EXPECT_TRUE(Has(seen, step.has)) << step.text << "\n" << seen;
        }
        if (!step.hasNot.empty()) {
            EXPECT_FALSE(Has(seen, step.hasNot)) << step.text << "\n" << seen;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Table, MendedStep, ::testing::ValuesIn(Scripts()),
                         [](const ::testing::TestParamInfo<Script>& info) { return info.param.name; });

// The fault points of an operation taken from the emulator's request log of
// a healthy run: the requests its command sends (those of a bare open and
// close of the same adapter left out), each named by its target and the
// number of earlier requests of that target in the run. The healthy run is
// made once per test and shared by its rows; each row fails one request in
// one way. Which sendings a row fails: see PointsFor.
struct Point {
    std::string target;
    unsigned skip = 0;
};


std::vector<std::string> Targets(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = LoggedRequest(line);
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

// One sending of the command's part of a run: its point, which sending of
// its target it is within the command (from 0) and how many the command
// sends.
struct Sending {
    Point point;
    unsigned n = 0, total = 0;
};

// The command's part of a run: what a bare open and close sends is its
// start and its end.
std::vector<Sending> SendingsOf(const std::vector<std::string>& bare, const std::vector<std::string>& run) {
    size_t head = 0;
    while (head < bare.size() && head < run.size() && bare[head] == run[head]) ++head;
    size_t tail = 0;
    while (tail < bare.size() - head && tail < run.size() - head &&
           bare[bare.size() - 1 - tail] == run[run.size() - 1 - tail])
        ++tail;
    std::map<std::string, unsigned> seen, total;
    for (size_t i = head; i < run.size() - tail; ++i) ++total[run[i]];
    for (size_t i = 0; i < head; ++i) ++seen[run[i]];
    std::vector<Sending> sendings;
    std::map<std::string, unsigned> within;
    for (size_t i = head; i < run.size() - tail; ++i) {
        const unsigned n = within[run[i]]++;
        const unsigned skip = seen[run[i]]++;
        sendings.push_back({{run[i], skip}, n, total[run[i]]});
    }
    return sendings;
}

// Every sending of a target sent once or twice, and the first two and the
// last of one sent more often: failed in every way.
std::vector<Point> PointsOf(const std::vector<std::string>& bare, const std::vector<std::string>& run) {
    std::vector<Point> points;
    for (const Sending& s : SendingsOf(bare, run))
        if (s.n < 2 || s.n + 1 == s.total) points.push_back(s.point);
    return points;
}

// The fault kinds of the generated table that apply to a target, in a fixed
// order (a driver request has no status to answer). A SCSI request has no
// refusal of its block: the device statuses the emulator answers it with
// (the refusal's 2, another 9) come after the request was carried out.
std::vector<Fault> KindsFor(const std::string& target) {
    const bool ioctl = target.rfind("ioctl ", 0) == 0;
    std::vector<Fault> kinds;
    if (!ioctl) kinds.push_back(Fault::Refused);
    kinds.push_back(Fault::ReadFails);
    kinds.push_back(Fault::Unanswered);
    if (!ioctl) kinds.push_back(Fault::Otherwise);
    return kinds;
}

// An operation whose command sends at most this many requests has every
// sending failed in every way.
constexpr size_t kEverySendingUpTo = 24;
// The seed of the spread of the other operations' middle sendings, fixed so
// that a failing row fails again; change it to try another spread.
constexpr unsigned long long kMiddleSeed = 38;

// The points a row of the generated table fails with fault: those of
// PointsOf; and the middle sendings of a target sent three times or more,
// every one where the command sends few requests, else each given to one of
// the fault kinds that apply to its target, in turn from a start drawn by
// target and operation with kMiddleSeed, so that across an operation's rows
// every sending of every target is failed at least once.
std::vector<Point> PointsFor(const std::string& op, Fault fault, const std::vector<std::string>& bare,
                             const std::vector<std::string>& run) {
    const std::vector<Sending> sendings = SendingsOf(bare, run);
    const bool every = sendings.size() <= kEverySendingUpTo;
    std::vector<Point> points;
    for (const Sending& s : sendings) {
        if (every || s.n < 2 || s.n + 1 == s.total) {
            points.push_back(s.point);
            continue;
        }
        const std::vector<Fault> kinds = KindsFor(s.point.target);
        unsigned long long h = 1469598103934665603ull ^ kMiddleSeed;
        for (unsigned char c : op + "/" + s.point.target) h = (h ^ c) * 1099511628211ull;
        if (kinds[(h + s.n) % kinds.size()] == fault) points.push_back(s.point);
    }
    return points;
}

std::string GeneratedRule(const Point& p, Fault f) {
    const bool ioctl = p.target.rfind("ioctl ", 0) == 0, scsi = p.target.rfind("scsi ", 0) == 0,
               cluster = p.target.rfind("cluster ", 0) == 0;
    std::string action;
    switch (f) {
    case Fault::Refused:
        if (ioctl) return "";
        action = scsi ? "status 2" : cluster ? "word 0 value 9" : "word 0 value 1";
        break;
    case Fault::ReadFails: action = "errno EIO"; break;
    case Fault::Unanswered: action = "hang"; break;
    case Fault::Otherwise:
        if (ioctl) return "";
        action = "status 9";
        break;
    case Fault::OtherwiseAsInvalid:
        if (ioctl || scsi || cluster) return "";
        action = "status 219";
        break;
    case Fault::Killed: return "";
    }
    return "fail " + p.target + " " + action + (p.skip ? " skip " + std::to_string(p.skip) : "");
}

struct Generated {
    std::string name;  // the operation's
    Fault fault;
};

// Rows whose run does not yet tell the truth, by "operation/target#skip/
// fault", each with what it shows. The table stays green with them; a row
// named here that passes is reported so that it can be taken out; a row
// that does not yet is added here with what it shows.
const std::map<std::string, std::string>& KnownFailures() {
    static const std::map<std::string, std::string> known = {};
    return known;
}

const Operation* FindOperation(const std::string& name) {
    for (const Operation& op : Operations())
        if (op.name == name) return &op;
    return nullptr;
}

// The operations whose every request is failed in turn.
std::vector<Generated> GeneratedRows() {
    std::vector<Generated> rows;
    for (const char* name : {"CreateMvolume", "CreateMstripe", "Move", "CreateMirror", "DiskSetAdd",
                             "DiskSetChangeSparePool", "Unmirror", "Promote", "AddLevel", "ReadOnly", "Offline",
                             "ReadWrite", "Lock", "Unlock", "IoDelay", "SetLabel", "Scrub", "Check",
                             "RestartReconfigure", "RestoreRaid5", "SetCache", "ReleaseCache",
                             "UnmirrorVolumeOfMirrors", "CreateVolume", "CreateStripe", "CreateRaid5Scrub",
                             "CreateRaid5Clear", "ExtendMvolume", "CreateMmirror", "Split", "ExtendVolume",
                             "Reconfigure", "Delete", "DiskSetAddInit", "DiskSetReleaseAttached", "DiskSetRelease",
                             "DiskSetChangeLabel", "DiskSetOsManaged", "DiskSetCreate", "DiskSetDelete",
                             "DiskSetDeleteInit", "DiskSetDetach", "DiskSetAttach", "DiskSetRemove", "DiskSetTake",
                             "DiskSetForce", "SetFailover", "RemoveFailover", "SetGlobalFailover",
                             "RemoveGlobalFailover", "SetFailoverTwoDrives", "RemoveGlobalFailoverTwoDrives",
                             "DiskSetRemoveTwoDrives", "DiskSetRemoveInit", "DeleteSnapshotSource",
                             "RemoveSnapshot", "AutoFailoverOn", "ContainerVerifyOn", "ContainerVerifyOff",
                             "DiskZero", "DiskVerify", "DiskInitialize", "DiskSetSmart"})
        for (Fault f : {Fault::Refused, Fault::ReadFails, Fault::Unanswered, Fault::Otherwise})
            rows.push_back({name, f});
    // The changes of one request, carried out but answered as invalid too.
    for (const char* name : {"Unmirror", "Promote", "AddLevel", "ReadOnly", "Offline", "ReadWrite", "Lock", "Unlock",
                             "IoDelay", "SetLabel", "Scrub", "Check", "RestartReconfigure", "RestoreRaid5",
                             "SetCache", "ReleaseCache", "SetFailover", "RemoveFailover", "SetGlobalFailover",
                             "RemoveGlobalFailover", "AutoFailoverOn", "ContainerVerifyOn", "ContainerVerifyOff",
                             "DiskInitialize"})
        rows.push_back({name, Fault::OtherwiseAsInvalid});
    return rows;
}

void PrintTo(const Generated& g, std::ostream* os) { *os << g.name << "_" << FaultName(g.fault); }

class EveryRequest : public ::testing::TestWithParam<Generated> {};

// One faulted run against the healthy run's views: "" when the run told the
// truth, else what it did wrong.
// With more than one rule, every rule must fire for the run to be judged
// (*fired, when given, says whether it was); *sent, when given, receives the
// requests of the run.
std::string Faulted(const Operation& op, const Saved& setUp, const std::vector<std::string>& rules, Fault fault,
                    const Adapter::View& before, const Adapter::View& after, std::vector<std::string>* sent = nullptr,
                    bool* fired = nullptr) {
    Adapter adapter;
    if (!adapter.StartFrom(op, setUp)) return "no emulator: " + adapter.emu.lastError();
    for (const std::string& rule : rules)
        if (adapter.emu.ctl(rule) != "ok") return "rule refused: " + rule;
    const size_t mark = adapter.emu.log().size();
    const CliRun run = adapter.Run({op.command}, op.option, fault);
    if (sent != nullptr) *sent = Targets(adapter.emu.log().substr(mark));
    const std::string faults = adapter.emu.ctl("faults");
    adapter.emu.ctl("clear faults");
    if (faults != "ok 0") return "";  // not sent on this run: nothing to judge
    if (fired != nullptr) *fired = true;
    const bool partDone = Has(run.out, "not completed as a whole");
    Adapter::View now = adapter.Look(op.option);
    const size_t at = run.out.find("Executing: " + op.command.substr(0, op.command.find(' ')));
    const std::string told = at == std::string::npos ? run.out : run.out.substr(at);
    if (!Failed(run)) {
        if (!(now == after)) return "success left other than a clean run:\n" + told + "\n" + Describe(now);
    } else if (!partDone) {
        if (!(now == before)) return "failure left a change:\n" + told + "\n" + Describe(now);
    } else {
        for (const std::string& r : Remedies(run.out, before, now)) adapter.Run({r}, op.option);
        now = adapter.Look(op.option);
        if (!(now == before || now == after)) return "the named commands did not restore:\n" + told + "\n" + Describe(now);
    }
    return "";
}

// A run with one fault: the requests it sent and what it did wrong ("" when
// it told the truth). The every-request table makes these runs and the
// two-fault table starts from the same ones (which request follows the
// failed one), so each is kept beside the healthy runs, by the operation's
// healthy key (the programs' identity with it), the rule and the fault, and
// made once: the first test that needs it makes it while the others wait.
// A run that did not tell the truth is not kept, so that it is made (and
// shown) again.
struct OneFaultRun {
    std::vector<std::string> sent;
    std::string wrong;
    bool fired = false;  // the fault met its request
};

bool LoadOneFault(const std::string& file, OneFaultRun* r) {
    const nlohmann::json j = nlohmann::json::parse(Slurp(file), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return false;
    try {
        r->sent = j.at("sent").get<std::vector<std::string>>();
        r->wrong = j.at("wrong").get<std::string>();
        r->fired = j.at("fired").get<bool>();
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}

// Written under a temporary name and renamed, as the healthy runs are.
void StoreOneFault(const std::string& file, const OneFaultRun& r) {
    const std::string temp = file + ".tmp." + std::to_string(getpid());
    std::ofstream out(temp);
    out << nlohmann::json{{"sent", r.sent}, {"wrong", r.wrong}, {"fired", r.fired}}.dump(
        -1, ' ', false, nlohmann::json::error_handler_t::replace);
    out.close();
    if (!out || rename(temp.c_str(), file.c_str()) != 0) std::remove(temp.c_str());
}

OneFaultRun GetOneFault(const Operation& op, const HealthyRun& h, const std::string& rule, Fault fault) {
    const std::string dir = CacheDir("one-fault") + "/" + HealthyKey(op);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string file = dir + "/" + HashName(rule + "\n" + FaultName(fault)) + ".json";
    const int lock = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock >= 0) flock(lock, LOCK_EX);
    OneFaultRun r;
    if (!LoadOneFault(file, &r)) {
        r.wrong = Faulted(op, h.setUp, {rule}, fault, h.before, h.after, &r.sent, &r.fired);
        if (r.wrong.empty()) StoreOneFault(file, r);
    }
    if (lock >= 0) close(lock);
    return r;
}

// Operations whose command looks its container up as another's does (the
// same requests from the command's start, up to where the two runs part):
// that operation's rows fail those requests (each at least once, as
// PointsFor spreads them), so the rows of these fail only the requests
// from there on, the change and its read-back among them. A lookup that
// stops on a failed read fails the command the same way whichever command
// it is.
const std::map<std::string, std::string>& SharedLookup() {
    static const std::map<std::string, std::string> shared = {
        {"ReadWrite", "ReadOnly"}, {"Lock", "ReadOnly"},      {"Unlock", "ReadOnly"},       {"IoDelay", "ReadOnly"},
        {"SetLabel", "ReadOnly"},  {"Scrub", "ReadOnly"},     {"Check", "ReadOnly"},        {"SetCache", "ReadOnly"},
        {"ReleaseCache", "ReadOnly"}, {"RestoreRaid5", "ReadOnly"}};
    return shared;
}

// points without those of the lookup op shares with its operation of
// SharedLookup(), if it has one.
void DropSharedLookup(const Operation& op, const HealthyRun& h, std::vector<Point>* points) {
    const auto it = SharedLookup().find(op.name);
    if (it == SharedLookup().end()) return;
    const Operation* other = FindOperation(it->second);
    ASSERT_NE(other, nullptr) << it->second;
    HealthyRun theirs;
    GetHealthy(*other, &theirs);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<Sending> mine = SendingsOf(h.bare, h.run), others = SendingsOf(theirs.bare, theirs.run);
    size_t common = 0;
    while (common < mine.size() && common < others.size() && mine[common].point.target == others[common].point.target &&
           mine[common].point.skip == others[common].point.skip)
        ++common;
    // The change itself is never part of a shared lookup.
    const std::string change = op.requests.empty() ? "" : op.requests.back().target;
    std::vector<std::pair<std::string, unsigned>> shared;
    for (size_t i = 0; i < common && mine[i].point.target != change; ++i)
        shared.emplace_back(mine[i].point.target, mine[i].point.skip);
    points->erase(std::remove_if(points->begin(), points->end(),
                                 [&](const Point& p) {
                                     return std::find(shared.begin(), shared.end(),
                                                      std::make_pair(p.target, p.skip)) != shared.end();
                                 }),
                  points->end());
}

TEST_P(EveryRequest, FromTheHealthyRunsLogTellsTheTruth) {
    const Operation* op = FindOperation(GetParam().name);
    ASSERT_NE(op, nullptr);
    const Fault fault = GetParam().fault;
    // The healthy run, shared by every row of the operation; each row
    // starts from what its set-up saved.
    HealthyRun healthy;
    GetHealthy(*op, &healthy);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(Failed(healthy.command)) << healthy.command.out;
    // A one-request change answered as invalid: its change alone.
    std::vector<Point> points = PointsFor(op->name, fault, healthy.bare, healthy.run);
    DropSharedLookup(*op, healthy, &points);
    if (HasFatalFailure()) return;
    if (fault == Fault::OtherwiseAsInvalid) {
        const std::string change = op->requests.empty() ? "" : op->requests.back().target;
        points.erase(std::remove_if(points.begin(), points.end(), [&](const Point& p) { return p.target != change; }),
                     points.end());
    }
    ASSERT_FALSE(points.empty());
    RecordProperty("points", static_cast<int>(points.size()));
    std::vector<std::string> unexpected, unfired;
    std::string nowPassing;
    for (const Point& p : points) {
        const std::string rule = GeneratedRule(p, fault);
        if (rule.empty()) continue;
        const std::string row = op->name + "/" + p.target + "#" + std::to_string(p.skip) + "/" + FaultName(fault);
        const OneFaultRun run = GetOneFault(*op, healthy, rule, fault);
        // The run is the healthy run up to the request the fault is put
        // on: a fault that never met it judged nothing.
        if (!run.fired) {
            unfired.push_back(rule);
            continue;
        }
        const bool known = KnownFailures().count(row) != 0;
        if (!run.wrong.empty() && !known) unexpected.push_back(row + " (" + rule + "): " + run.wrong);
        if (run.wrong.empty() && known) nowPassing += (nowPassing.empty() ? "" : "; ") + row;
    }
    if (!nowPassing.empty()) RecordProperty("now_passes", nowPassing);
    EXPECT_TRUE(unfired.empty()) << "faults that never fired:\n" << [&] {
        std::string all;
        for (const std::string& u : unfired) all += u + "\n";
        return all;
    }();
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " of " << points.size() << " rows:\n"
                                    << [&] {
                                           std::string all;
                                           for (const std::string& u : unexpected) all += u + "\n---\n";
                                           return all;
                                       }();
}

INSTANTIATE_TEST_SUITE_P(Log, EveryRequest, ::testing::ValuesIn(GeneratedRows()),
                         [](const ::testing::TestParamInfo<Generated>& info) {
                             return info.param.name + "_" + FaultName(info.param.fault);
                         });

// Two faults in one run: a step fails, and so does what follows it in that
// run. A step is a request of the healthy run's log that changes something
// (OnlyReads says which do not); each is failed first in turn, refused or
// answered otherwise. The run with that fault alone is the every-request
// table's (kept in the cache, made here when that table has not run yet):
// its log shows what the command sends after the failed request. The second
// fault fails the request right after it as a read fails (errno EIO) and
// unanswered, and refuses the next step after it (its undo, or the next
// step of the operation), the first the command sends that a refusal means
// something for: a read refused fails as a read that fails does, and a
// driver request has no block to refuse. A first fault after which the
// command sends nothing more of the kind is left out. Each run is judged as
// a run with one fault is.
//
// Covered: every operation of the every-request table, each step with
// each first fault and each second fault. For the creations that move
// their sources and the delete of a snapshot's source, the reads between
// their steps are failed first as well (second fault EIO), as this table
// did before it took in the other operations. Not covered: a read failed
// first (a read that fails is the every-request table's; what follows it
// is seldom an undo), and a second fault later than the request or the
// step right after the first.
//
// The refusal of the next step goes in the row of the read that fails: an
// operation whose steps are all followed by reads only, or that has one
// step, has no next step to refuse, and a row of its own would judge no run.
struct TwoFaultRow {
    std::string name;  // the operation's
    Fault first;
    std::vector<Fault> seconds;  // each in runs of its own
    // Every point from the operation's first step on (its reads too), not
    // only its steps, for the second faults of the request right after.
    bool everyPoint = false;
};

std::string TwoFaultRowName(const TwoFaultRow& r) {
    std::string name = r.name + "_" + FaultName(r.first) + "_";
    for (size_t i = 0; i < r.seconds.size(); ++i) name += std::string(i ? "And" : "") + FaultName(r.seconds[i]);
    return name;
}

void PrintTo(const TwoFaultRow& r, std::ostream* os) { *os << TwoFaultRowName(r); }

class TwoFaults : public ::testing::TestWithParam<TwoFaultRow> {};

// Two-fault runs that do not yet tell the truth, by "operation/first
// rule/second rule", each with what it shows; one that passes is reported
// so that it can be taken out.
const std::map<std::string, std::string>& TwoFaultKnownFailures() {
    static const std::map<std::string, std::string> known = {};
    return known;
}

// The requests that change nothing the adapter holds: the container
// commands that get, read or look up (the spare list, 43, among them) and
// the adapter's rereading of its configuration (34); the disk-set
// cluster's rescans and its information, drive, list, member and cluster
// reads; the job requests (700: the lists, and the job stops of a drive
// leaving a set, which these operations never send); the host's disk
// query. A refused read fails as a read that fails does, so it is not
// failed both ways; and a step of an operation is a request that is none
// of these.
bool OnlyReads(const std::string& target) {
    static const std::vector<std::string> reads = {
        "ct 1",   "ct 2",   "ct 3",   "ct 4",   "ct 5",   "ct 11",  "ct 13",  "ct 15",  "ct 16",  "ct 19",
        "ct 22",  "ct 58",  "ct 63",  "ct 64",  "ct 83",  "ct 84",  "ct 85",  "ct 86",  "ct 87",  "ct 90",
        "ct 130", "ct 153", "ct 154", "ct 165", "ct 167", "ct 178", "ct 43", "ct 34", "cluster 2", "cluster 11",
        "cluster 12", "cluster 14", "cluster 15", "cluster 256", "cluster 258", "fib 700", "ioctl QUERY_DISK"};
    return std::find(reads.begin(), reads.end(), target) != reads.end();
}

// One past the last request of a run that its command sent: a bare open
// and close of the adapter sends the run's first and last requests.
size_t CommandEnd(const std::vector<std::string>& bare, const std::vector<std::string>& sent) {
    size_t head = 0;
    while (head < bare.size() && head < sent.size() && bare[head] == sent[head]) ++head;
    size_t tail = 0;
    while (tail < bare.size() - head && tail < sent.size() - head &&
           bare[bare.size() - 1 - tail] == sent[sent.size() - 1 - tail])
        ++tail;
    return sent.size() - tail;
}

// The operations of the every-request table, each first fault (refused,
// answered otherwise) with each second fault.
std::vector<TwoFaultRow> TwoFaultRows() {
    std::vector<TwoFaultRow> rows;
    std::vector<std::string> names;
    for (const Generated& g : GeneratedRows())
        if (std::find(names.begin(), names.end(), g.name) == names.end()) names.push_back(g.name);
    // The creations that move their sources and the delete of a
    // snapshot's source also fail each read between their steps first.
    const std::vector<std::string> everyPoint = {"CreateMvolume", "CreateMstripe", "CreateMirror",
                                                 "DeleteSnapshotSource"};
    for (const std::string& name : names)
        for (Fault first : {Fault::Refused, Fault::Otherwise}) {
            rows.push_back({name, first, {Fault::ReadFails, Fault::Refused},
                            std::find(everyPoint.begin(), everyPoint.end(), name) != everyPoint.end()});
            rows.push_back({name, first, {Fault::Unanswered}, false});
        }
    return rows;
}

// Where in a run's requests the second fault goes, the first fault being at
// at: the request right after it, or for a refusal the next step that can be
// refused; end when there is none before the command's end.
size_t SecondAt(const std::vector<std::string>& sent, size_t at, size_t end, Fault second) {
    for (size_t i = at + 1; i < end; ++i)
        if (second != Fault::Refused ||
            (!OnlyReads(sent[i]) && !GeneratedRule({sent[i], 0}, Fault::Refused).empty()))
            return i;
    return end;
}

TEST_P(TwoFaults, AStepAndTheRequestAfterItFailTellsTheTruth) {
    const TwoFaultRow& row = GetParam();
    const Operation* op = FindOperation(row.name);
    ASSERT_NE(op, nullptr);
    HealthyRun healthy;
    GetHealthy(*op, &healthy);
    if (HasFatalFailure()) return;
    ASSERT_FALSE(Failed(healthy.command)) << healthy.command.out;
    const std::vector<Point> points = PointsOf(healthy.bare, healthy.run);
    ASSERT_FALSE(points.empty());
    std::vector<std::string> unexpected, unfired;
    std::string nowPasses;  // known runs that tell the truth now
    unsigned judged = 0;
    bool stepped = false;
    for (const Point& p : points) {
        const bool step = !OnlyReads(p.target);
        stepped = stepped || step;
        if (row.everyPoint ? !stepped : !step) continue;
        const std::string first = GeneratedRule(p, row.first);
        if (first.empty()) continue;
        // The run with the first fault alone: what follows it.
        const OneFaultRun alone = GetOneFault(*op, healthy, first, row.first);
        if (!alone.wrong.empty()) {
            const std::string one = op->name + "/" + p.target + "#" + std::to_string(p.skip) + "/" + FaultName(row.first);
            if (KnownFailures().count(one) == 0) unexpected.push_back(first + " alone: " + alone.wrong);
            continue;
        }
        const std::vector<std::string>& sent = alone.sent;
        size_t at = sent.size();
        for (size_t i = 0, n = 0; i < sent.size(); ++i)
            if (sent[i] == p.target && n++ == p.skip) {
                at = i;
                break;
            }
        const size_t end = CommandEnd(healthy.bare, sent);
        for (Fault kind : row.seconds) {
            // A refusal goes to a step: the reads between are left alone.
            if (kind == Fault::Refused && !step) continue;
            const size_t to = SecondAt(sent, at, end, kind);
            if (to >= end) continue;  // nothing of the kind follows
            const std::string& next = sent[to];
            const unsigned skip =
                static_cast<unsigned>(std::count(sent.begin(), sent.begin() + static_cast<long>(to), next));
            const std::string second = GeneratedRule({next, skip}, kind);
            if (second.empty()) continue;
            bool fired = false;
            // An unanswered request is waited for as a one-fault run waits.
            const Fault mode = kind == Fault::Unanswered ? Fault::Unanswered : row.first;
            const std::string wrong =
                Faulted(*op, healthy.setUp, {first, second}, mode, healthy.before, healthy.after, nullptr, &fired);
            // The run is the one-fault run up to the second fault, which
            // must fire where that run's log shows its request.
            if (!fired) {
                unfired.push_back(first + " then " + second);
                continue;
            }
            ++judged;
            const std::string name = op->name + "/" + first + "/" + second;
            const bool known = TwoFaultKnownFailures().count(name) != 0;
            if (!wrong.empty() && !known) unexpected.push_back(first + " then " + second + ": " + wrong);
            if (wrong.empty() && known) nowPasses += (nowPasses.empty() ? "" : "; ") + name;
        }
    }
    RecordProperty("judged", static_cast<int>(judged));
    if (!nowPasses.empty()) RecordProperty("now_passes", nowPasses);
    // Every row judges at least one run: a row that judges none tests nothing.
    EXPECT_GT(judged, 0u);
    EXPECT_TRUE(unfired.empty()) << "second faults that never fired:\n" << [&] {
        std::string all;
        for (const std::string& u : unfired) all += u + "\n";
        return all;
    }();
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " runs:\n" << [&] {
        std::string all;
        for (const std::string& u : unexpected) all += u + "\n---\n";
        return all;
    }();
}

INSTANTIATE_TEST_SUITE_P(Log, TwoFaults, ::testing::ValuesIn(TwoFaultRows()),
                         [](const ::testing::TestParamInfo<TwoFaultRow>& info) { return TwoFaultRowName(info.param); });

}  // namespace

namespace {

// Containers of 2 TiB and more, each member below it: a volume of two
// volumes, a stripe and a volume of two partitions are listed with their
// whole size, as the information record gives it.
TEST(WholeSizes, ContainersOfTwoTebibytesAndMoreAreShownWhole) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0,"disks":[
 {"bus":0,"target":0,"lun":0,"size":2199023255552},{"bus":0,"target":1,"lun":0,"size":2199023255552},
 {"bus":1,"target":0,"lun":0,"size":2199023255552},{"bus":2,"target":0,"lun":0,"size":2199023255552}],
 "containers":[{"number":30,"type":"volume","members":[{"disk":[0,0,0],"size":1649267441664}]},
  {"number":31,"type":"volume","members":[{"disk":[0,1,0],"size":1649267441664}]},
  {"number":0,"type":"volume","members":[{"container":30},{"container":31}]},
  {"number":1,"type":"stripe","chunk":65536,"members":[{"disk":[1,0,0],"size":1099511627776},{"disk":[2,0,0],"size":1099511627776}]},
  {"number":2,"type":"volume","members":[{"disk":[1,0,0],"size":1098437885952},{"disk":[2,0,0],"size":1098437885952},
   {"disk":[0,0,0],"size":548682072064}]}]}]})"))
        << emu.lastError();
    mkdir((emu.root() + "/tmp").c_str(), 0777);
    const CliRun r = RunProgram({VYXCLI_BIN, "-s", "open", "vyx0", ":", "container list"}, emu.root());
    for (const char* row : {" 0    Volume 3.00TB ", " 1    Stripe 2.00TB ", " 2    Volume 2.49TB "})
        EXPECT_NE(std::string::npos, r.out.find(row)) << row << "\n" << r.out;
}

}  // namespace
