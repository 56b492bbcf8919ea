// The container queries answer from a model the adapter keeps between
// requests. After every kind of change (container commands, control
// commands, disk faults, serial number, cache settings, disk-set ownership)
// the next answers are those of an emulator freshly started from the
// configuration as it now stands, and differ from the answers before. A
// request that only reads keeps the model: it neither steps the
// configuration generation nor builds a model of its own.
#include "cluster_model.h"
#include "config.h"
#include "container_model.h"
#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_encl_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include "ct_request.h"

#include <functional>
#include <string>
#include <vector>

using vyxemu::Emulator;
using vyxemu::WireReply;

namespace {

using emutest::CtRequest;
using emutest::Get;
using emutest::Put;

// Opens a client on the given adapter and leaves it open; callers close it with ClientGone when
// done.
int Open(Emulator& emu, int adapter) { return emutest::OpenClient(emu, adapter); }
// Sends one block on the client and returns the reply block.
_FIB Send(Emulator& emu, int client, const _FIB& fib) { return emutest::SendFib(emu, client, fib); }

// One container query as the library asks it: its status and words, and
// its payload, fetched in pieces when continued.
void Ask(Emulator& emu, int client, const _FIB& request, std::vector<std::uint8_t>& into) {
    // The first reply decides the form: a finished answer is kept from this block alone, while a
    // continued one is fetched to its end.
    const _FIB first = Send(emu, client, request);
    const std::uint32_t status = Get(first, VYX_CT_WORD0);
    if (status != VYX_CT_CONTINUATION_DATA) {
        // Only the low byte of each of the three status words is appended, followed by the whole
        // fixed-size payload area. So two answers compare equal only when exactly these bytes
        // agree.
        for (std::size_t o : {VYX_CT_WORD0, VYX_CT_WORD1, VYX_CT_WORD2}) into.push_back(static_cast<std::uint8_t>(Get(first, o)));
        into.insert(into.end(), first.data + VYX_CT_PAYLOAD, first.data + VYX_CT_PAYLOAD + VYX_CT_PAYLOAD_SIZE);
        return;
    }
    // For a continued answer, only word 2's low byte is kept, then every remaining piece that
    // FetchContinued gathers. Word 0 is the same continuation marker every time, so it is not
    // recorded.
    into.push_back(static_cast<std::uint8_t>(Get(first, VYX_CT_WORD2)));
    const std::vector<std::uint8_t> rest = emutest::FetchContinued(emu, client, first);
    into.insert(into.end(), rest.begin(), rest.end());
}

// Everything the container queries of adapter `adapter` answer: the
// counts, the configuration age, the partition table, each slice and its
// on-disk table, and every container number's description, name, delay and
// UID.
std::vector<std::uint8_t> Answers(Emulator& emu, int adapter) {
    // Uses a client of its own and closes it at the end, so gathering the answers leaves no open
    // client behind.
    const int client = Open(emu, adapter);
    std::vector<std::uint8_t> all;
    // Requests 1, 2 and 11 take no object; 1 is GET_SLICE_COUNT and 11 is READ_CONFIG_AGE, as
    // named in the read-only list below.
    for (std::uint32_t ct : {1u, 2u, 11u}) Ask(emu, client, CtRequest(ct), all);
    // The partition table, with a destination length of 8192 bytes, read by the continued path
    // when it does not fit one block.
    Ask(emu, client, CtRequest(85, 0, 0, 0, 8192), all);
    // Slices 0 to 11, each with GET_SLICE_INFO (63), READ_MBR (15) and GET_DISK_PARTITIONS (86).
    for (std::uint32_t s = 0; s < 12; ++s) {
        Ask(emu, client, CtRequest(63, s), all);
        Ask(emu, client, CtRequest(15, s), all);
        Ask(emu, client, CtRequest(86, s, 0, 0, 8192), all);
    }
    // Container numbers 0 to 63, including numbers with no container. Each is asked
    // GET_CONTAINER_INFO (178, 840 bytes), READ_NAME (130), GET_DELAY (58), CID_TO_32BITS_UID
    // (165) and CONTAINER_EXISTS (153).
    for (std::uint32_t n = 0; n < 64; ++n) {
        Ask(emu, client, CtRequest(178, n, 0, 0, 840), all);
        Ask(emu, client, CtRequest(130, n), all);
        Ask(emu, client, CtRequest(58, n), all);
        Ask(emu, client, CtRequest(165, n), all);
        Ask(emu, client, CtRequest(153, n), all);
    }
    emu.ClientGone(client);
    return all;
}

// What an emulator started afresh from the configuration as it stands answers.
std::vector<std::uint8_t> FreshAnswers(Emulator& emu, int adapter) {
    // Builds a new Emulator from CurrentConfig alone. Matching its answers shows the kept model
    // holds nothing that CurrentConfig lacks.
    Emulator fresh(emu.CurrentConfig());
    return Answers(fresh, adapter);
}

// A named change applied to the emulator. The client passed in is the one ExpectEachStepSeen keeps
// open for the whole run.
struct Step {
    const char* what;
    std::function<void(Emulator&, int client)> change;
};

void Control(Emulator& emu, const std::string& line) {
    const std::string answer = emu.Control(line);
    // An answer counts as success only when it begins with "ok"; rfind from position 0 tests just
    // the prefix.
    EXPECT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
}

void ExpectEachStepSeen(Emulator& emu, int adapter, const std::vector<Step>& steps) {
    // This client stays open for every step, while Answers opens and closes its own on each call.
    const int client = Open(emu, adapter);
    std::vector<std::uint8_t> before = Answers(emu, adapter);
    // The starting answers must already agree with a fresh emulator, so that any later mismatch
    // points at a step.
    ASSERT_EQ(before, FreshAnswers(emu, adapter));
    for (const Step& step : steps) {
        step.change(emu, client);
        const std::vector<std::uint8_t> after = Answers(emu, adapter);
        // Each step is compared with the state the step before left. The order therefore matters:
        // "restore it" differs only because "forget a container" came first, and the disk
        // answering again follows its removal.
        EXPECT_NE(before, after) << step.what << ": the answers did not change";
        EXPECT_EQ(after, FreshAnswers(emu, adapter)) << step.what << ": answered from an old model";
        before = after;
    }
}

TEST(KeptContainerModel, EveryKindOfChangeIsSeenByTheNextQuery) {
    // Every step runs against adapter 0 of the default configuration, in the listed order.
    Emulator emu(vyxemu::DefaultConfig());
    // Sixteen bytes, "Renamed" followed by zero padding, all sent as the request's payload.
    char name[16] = "Renamed";
    const std::uint32_t serial[2] = {0x1234, 0x5678};
    const std::uint32_t cache[3] = {1, 0, 1};
    const std::vector<Step> steps = {
        {"control: forget a container", [](Emulator& e, int) { Control(e, "container 0 forget 1"); }},
        {"control: restore it", [](Emulator& e, int) { Control(e, "container 0 restore 1"); }},
        {"CT WRITE_NAME", [&](Emulator& e, int c) { Send(e, c, CtRequest(131, 0, 0, 0, 0, name, sizeof name)); }},
        {"CT LOCK_CONTAINER", [](Emulator& e, int c) { Send(e, c, CtRequest(50, 0)); }},
        {"CT MAKE_READ_ONLY", [](Emulator& e, int c) { Send(e, c, CtRequest(51, 2)); }},
        {"CT MIRROR_DELAY", [](Emulator& e, int c) { Send(e, c, CtRequest(25, 1, 7)); }},
        {"CT MOVE_CONTAINER", [](Emulator& e, int c) {
             // The move is two requests: 49 on container 0, then 21 with words 0 and 5. Only their
             // combined effect on the answers is checked.
             Send(e, c, CtRequest(49, 0));
             Send(e, c, CtRequest(21, 0, 5));
         }},
        {"CT SET_SERIAL_NUMBER", [&](Emulator& e, int c) { Send(e, c, CtRequest(118, 0, 0, 0, 0, serial, sizeof serial)); }},
        {"CT CACHE_SET", [&](Emulator& e, int c) { Send(e, c, CtRequest(111, 0, 0, 0, 0, cache, sizeof cache)); }},
        {"control: a disk fails", [](Emulator& e, int) { Control(e, "disk 0 fail 0 1 0"); }},
        {"control: a disk is removed", [](Emulator& e, int) { Control(e, "disk 0 remove 2 4 0"); }},
        {"control: the disk answers again", [](Emulator& e, int) { Control(e, "disk 0 restore 2 4 0"); }},
        {"control: a member fails", [](Emulator& e, int) { Control(e, "member 0 fail 1 1"); }},
        {"CT DESTROY_CONTAINER", [](Emulator& e, int c) { Send(e, c, CtRequest(17, 5, 0, 0)); }},
        {"CT WRITE_MBR", [](Emulator& e, int c) { Send(e, c, CtRequest(6, 1)); }},
    };
    ExpectEachStepSeen(emu, 0, steps);
}

// Two clustered adapters sharing bus 2; adapter 0 owns the disk set on it.
vyxemu::EmulatorConfig ClusteredPair() {
    // Both adapters use cluster mode 1. Adapter 0 (serial 0x100) holds container 5 on its disk
    // 2:1:0 and container 6 on 0:0:0. Adapter 1 (serial 0x101) has no containers. Disk set 0x55
    // has one member and is created and owned by 0x100.
    return vyxemu::ParseConfig(nlohmann::json::parse(R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x100", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "members": [{"disk": [2,1,0], "size": 1073741824}]},
                 {"number": 6, "type": "volume", "members": [{"disk": [0,0,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x101", 0], "buses": 3,
  "disks": [{"bus":1,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": [{"number": "0x55", "creator": "0x100", "label": "S", "owner": "0x100", "members": [[0, 2, 1, 0]]}]})"));
}

TEST(KeptContainerModel, DiskSetOwnershipIsSeenByBothPartners) {
    Emulator emu(ClusteredPair());
    // The owner is changed directly in the cluster state, with no request: first to adapter 1's
    // serial, then back. Adapter 0's next answers must follow both changes.
    const std::vector<Step> steps = {
        {"the set's owner changes", [](Emulator& e, int) { e.Cluster().diskSets[0].owner = 0x101; }},
        {"the set is owned again", [](Emulator& e, int) { e.Cluster().diskSets[0].owner = 0x100; }},
    };
    ExpectEachStepSeen(emu, 0, steps);
}

// A block of another command than the container commands, with its data words.
_FIB Block(std::uint16_t command, std::initializer_list<std::uint32_t> words = {}, std::uint16_t size = 0) {
    // Without an explicit size, the data size is four bytes per word, so two words give 8.
    _FIB fib = emutest::Fib(command, size != 0 ? size : static_cast<std::uint16_t>(4 * words.size()));
    std::size_t at = 0;
    // Word i goes at byte 4·i of the data area.
    for (std::uint32_t w : words) Put(fib, 4 * at++, w);
    return fib;
}

// A SCSI pass-through request (container command VM 3) to a device, with
// the first words of its payload.
_FIB Scsi(std::uint32_t operation, std::uint32_t device, std::initializer_list<std::uint32_t> payload = {}) {
    // Always takes the full data area. Its words are VYX_VM_SCSI, 9, 0, the device and the
    // operation, and payload words are placed from VYX_SCSI_PAYLOAD on.
    _FIB fib = Block(FIB_ContainerCommand, {VYX_VM_SCSI, 9, 0, device, operation}, static_cast<std::uint16_t>(FIB_DATA_SIZE));
    std::size_t at = 0;
    for (std::uint32_t w : payload) Put(fib, VYX_SCSI_PAYLOAD + 4 * at++, w);
    return fib;
}

// An enclosure request (container command VM 12) to enclosure 0.
_FIB Enclosure(std::uint32_t command, std::uint32_t sub, std::uint32_t component = 0, std::uint32_t destLength = 0) {
    // The command goes in the upper 16 bits and the sub-command in the lower, so command 2 with
    // sub 3 gives 0x20003. The VM command word is then set to VYX_VM_ENCLOSURE on top of the
    // container request.
    _FIB fib = CtRequest((command << 16) | sub, 0, component, 0, destLength);
    Put(fib, VYX_CT_VM_COMMAND, VYX_VM_ENCLOSURE);
    return fib;
}

struct ReadOnly {
    const char* what;
    std::function<void(Emulator&, int client)> ask;
};

// Requests of every family that change nothing: driver requests, blocks,
// container, SCSI, enclosure and cluster commands, and control commands
// that only show. (`disk` is the device id of the adapter's first disk.)
std::vector<ReadOnly> ReadOnlyRequests(std::uint32_t disk) {
    // Each helper returns a closure. fib captures the block by value, so a request sends the same
    // bytes however often it runs.
    auto fib = [](_FIB block) { return [block](Emulator& e, int c) { Send(e, c, block); }; };
    auto ct = [fib](std::uint32_t command, std::uint32_t w0 = 0, std::uint32_t w1 = 0, std::uint32_t destLength = 0) {
        return fib(CtRequest(command, w0, w1, 0, destLength));
    };
    auto control = [](std::string line) { return [line](Emulator& e, int) { Control(e, line); }; };
    // An ioctl counts as handled only when its result is 0; its reply bytes are ignored.
    auto ioctl = [](std::uint32_t request, std::vector<std::uint8_t> arg) {
        return [request, arg](Emulator& e, int c) { EXPECT_EQ(e.Handle(c, request, arg).result, 0); };
    };
    // Both arguments are zeroed and exactly the size of their structure, because the emulator
    // answers any other length with EINVAL.
    std::vector<std::uint8_t> query(sizeof(_UNIX_QUERY_DISK), 0), revision(sizeof(FSA_MINIPORT_REV_CHECK), 0);
    // Requests are grouped by family. The control lines at the end only count, list or show.
    return {
        {"the time passing (an open and a close)", [](Emulator& e, int) { e.ClientGone(Open(e, 0)); }},
        {"ioctl MINIPORT_REV_CHECK", ioctl(FSACTL_MINIPORT_REV_CHECK, revision)},
        {"ioctl QUERY_DISK", ioctl(FSACTL_QUERY_DISK, query)},
        {"an event channel opened, fetched and closed", [](Emulator& e, int c) {
             // The new channel's number comes back in the first four reply bytes and is copied
             // into the fetch record.
             const WireReply open = e.Handle(c, FSACTL_OPEN_GET_ADAPTER_FIB, std::vector<std::uint8_t>(4, 0));
             ASSERT_EQ(open.result, 0);
             VYX_WIRE_GET_NEXT_ADAPTER_FIB next{};
             std::memcpy(&next.Channel, open.bytes.data(), 4);
             // The fetch result is not checked: with no event queued, the fetch finds nothing, and
             // either way the model must stand.
             e.Handle(c, FSACTL_GET_NEXT_ADAPTER_FIB, emutest::Raw(&next, sizeof next));
             EXPECT_EQ(e.Handle(c, FSACTL_CLOSE_GET_ADAPTER_FIB, emutest::Raw(&next.Channel, 4)).result, 0);
         }},
        {"FIB CheckRevision", fib(Block(FIB_CheckRevision))},
        {"FIB RequestAdapterInfo", fib(Block(FIB_RequestAdapterInfo))},
        {"FIB IsAdapterPaused", fib(Block(FIB_IsAdapterPaused))},
        {"FIB NVRAM status", fib(Block(FIB_NuFileSystem, {30, 1}))},
        {"FIB file system, unknown request", fib(Block(FIB_NuFileSystem, {1, 0}))},
        {"FIB GetInterruptDefStatus", fib(Block(FIB_GetInterruptDefStatus))},
        {"FIB all jobs", fib(Block(FIB_AifRequest, {vyxct::AIF_REQ_ALL_JOBS}))},
        {"FIB a container's jobs", fib(Block(FIB_AifRequest, {vyxct::AIF_REQ_CONTAINER_JOBS, 1}))},
        {"FIB a device's jobs", fib(Block(FIB_AifRequest, {vyxct::AIF_REQ_DEVICE_JOBS, disk}))},
        {"FIB a job's progress", fib(Block(FIB_AifRequest, {vyxct::AIF_REQ_JOB_PROGRESS, 77}))},
        {"cluster DRIVE_INFO", fib(Block(FIB_ClusterCommand, {vyxct::CL_DRIVE_INFO}, 400))},
        {"cluster CLUSTER_INFO", fib(Block(FIB_ClusterCommand, {vyxct::CL_CLUSTER_INFO}, 400))},
        {"cluster LIST_SETS", fib(Block(FIB_ClusterCommand, {vyxct::CL_LIST_SETS}, 400))},
        {"cluster LIST_MEMBERS", fib(Block(FIB_ClusterCommand, {vyxct::CL_LIST_MEMBERS}, 400))},
        {"cluster SET_INFO", fib(Block(FIB_ClusterCommand, {vyxct::CL_SET_INFO}, 400))},
        {"cluster RESCAN", fib(Block(FIB_ClusterCommand, {vyxct::CL_RESCAN}, 400))},
        {"cluster HOST_INFO", fib(Block(FIB_ClusterCommand, {vyxct::CL_HOST_INFO}, 400))},
        {"CT GET_SLICE_COUNT", ct(1)},
        {"CT GET_PARTITION_INFO", ct(3, 1)},
        {"CT GET_CONTAINER_COUNT", ct(4)},
        {"CT READ_CONFIG_AGE", ct(11)},
        {"CT READ_SERIAL_NUMBER", ct(13)},
        {"CT READ_MBR", ct(15, 0)},
        {"CT READ_PARTITION", ct(16, 0)},
        {"CT SLICE_SIZE", ct(19, 0)},
        {"CT READ_LAST_DRIVE", ct(22)},
        {"CT RECONFIG", ct(34, 0)},
        {"CT GET_FAILOVER_DATA", ct(43, 99)},
        {"CT GET", ct(56, 0)},
        {"CT GET_NVLOG_ENTRY", ct(57, 0)},
        {"CT GET_DELAY", ct(58, 1)},
        {"CT GET_SLICE_INFO", ct(63, 0)},
        {"CT GET_SCSI_METHOD", ct(64)},
        {"CT GET_TASK_COUNT", ct(70)},
        {"CT CONTAINER_OPTIONS", ct(73)},
        {"CT GET_NV_PARAM", ct(74, 0)},
        {"CT GET_PARAM", ct(75, 0)},
        {"CT NV_PARAM_SIZE", ct(76)},
        {"CT COMMON_PARAM_SIZE", ct(77)},
        {"CT PLATFORM_PARAM_SIZE", ct(78)},
        {"CT GET_PARTITION_TABLE", ct(85, 0, 0, 8192)},
        {"CT GET_DISK_PARTITIONS", ct(86, 0, 0, 8192)},
        {"CT GET_MISC_STATUS", ct(87)},
        {"CT READ_DATA", ct(90, 0, 0, 512)},
        {"CT GET_NVRAM", ct(95, 0, 0, 8192)},
        {"CT GET_MEMORY", ct(96, 0, 0, 64)},
        {"CT READ_USER_FLAGS", ct(107, 0)},
        {"CT GET_SNAPSHOT_INFO", ct(110, 0)},
        {"CT CACHE_STAT", ct(112, 0, 0, 8192)},
        {"CT FLUSH_CACHE", ct(129, 0)},
        {"CT READ_NAME", ct(130, 0)},
        {"CT LOCK_DRAINIO", ct(133, 0)},
        {"CT CONTAINER_EXISTS", ct(153, 1)},
        {"CT GET_SLICE_FROM_DEVT", ct(154, disk)},
        {"CT OPEN_READ_WRITE", ct(155)},
        {"CT GET_PROFILE_STRUCT", ct(159)},
        {"CT CID_TO_32BITS_UID", ct(165, 1)},
        {"CT PAR_TO_32BITS_UID", ct(167, 1)},
        {"CT GET_FAILOVER_OPTION", ct(169)},
        {"CT GET_UNUSED_SS_SPACE", ct(176)},
        {"CT GET_CONTAINER_INFO", ct(178, 1, 0, 840)},
        {"SCSI CHANNEL_INFO", fib(Scsi(VYX_SCSI_OP_CHANNEL_INFO, 0))},
        {"SCSI RESET_BUS", fib(Scsi(VYX_SCSI_OP_RESET_BUS, 0, {0}))},
        {"SCSI BATTERY_TEMPERATURE", fib(Scsi(0x8, 0))},
        {"SCSI BATTERY_ALL", fib(Scsi(0x500000, 0))},
        {"SCSI WALK", fib(Scsi(1, 0, {0, 0, 1}))},
        {"SCSI INQUIRY", fib(Scsi(5, disk))},
        {"SCSI CAPACITY", fib(Scsi(6, disk))},
        {"SCSI MODE_SENSE", fib(Scsi(17, disk))},
        {"SCSI DEFECT_COUNTS", fib(Scsi(65, disk))},
        {"SCSI DEFECTS", fib(Scsi(66, disk))},
        {"SCSI SMART_ERRORS", fib(Scsi(67, disk))},
        {"SCSI SMART_UPDATE", fib(Scsi(70, disk, {7, 0}))},
        {"SCSI flash CONTROLLER_ID", fib(Scsi(VYX_SCSI_OP_FLASH, VYX_FLASH_DEVICE_ID, {0, 0, VYX_FLASH_CONTROLLER_ID}))},
        {"SCSI SOFT_ERRORS state", fib(Scsi(85, 0, {5}))},
        {"SCSI SOFT_ERRORS list", fib(Scsi(85, 0, {7, 4, 0}))},
        {"enclosure COUNT", fib(Enclosure(VYX_ECM_COUNT, 0))},
        {"enclosure CONFIG_PAGE", fib(Enclosure(VYX_ECM_ENCLOSURE, VYX_ECM_CONFIG_PAGE))},
        {"enclosure STATUS_PAGE", fib(Enclosure(VYX_ECM_ENCLOSURE, VYX_ECM_STATUS_PAGE))},
        {"enclosure EVENT_LOG", fib(Enclosure(VYX_ECM_ENCLOSURE, VYX_ECM_EVENT_LOG, 0, 512))},
        {"enclosure SLOT_STATUS", fib(Enclosure(VYX_ECM_SLOT, VYX_ECM_SLOT_STATUS))},
        {"enclosure FAN_STATUS", fib(Enclosure(VYX_ECM_FAN, VYX_ECM_FAN_STATUS))},
        {"enclosure POWER_STATUS", fib(Enclosure(VYX_ECM_POWER, VYX_ECM_POWER_STATUS))},
        {"enclosure TEMP_STATUS", fib(Enclosure(VYX_ECM_TEMPERATURE, VYX_ECM_TEMP_STATUS))},
        {"control: counts", control("counts")},
        {"control: container list", control("container 0 list")},
        {"control: disk list", control("disk 0 list")},
        {"control: disk reads", control("disk 0 reads 0 0 0")},
        {"control: battery show", control("battery 0 show")},
        {"control: job list", control("job 0 list")},
        {"control: flash info", control("flash 0 info")},
    };
}

// Each request in turn: the generation stands, nothing is saved, no model
// is built, and the container queries answer as before, as an emulator
// started afresh does.
void ExpectEachRequestKeepsTheModel(Emulator& emu, int adapter) {
    // Takes a copy of the configuration, so config and d stay valid while the requests run.
    const vyxemu::EmulatorConfig current = emu.CurrentConfig();
    const vyxemu::AdapterConfig& config = current.adapters[static_cast<std::size_t>(adapter)];
    ASSERT_FALSE(config.disks.empty());
    const vyxemu::DiskConfig& d = config.disks[0];
    // The drive handle of the adapter's first disk, used for the SCSI, slice and device-job
    // requests.
    const std::uint32_t disk = vyxct::DriveHandle(static_cast<unsigned>(d.bus), static_cast<unsigned>(d.target),
                                                  static_cast<unsigned>(d.lun));
    const int client = Open(emu, adapter);
    // The answers before any request; every request must leave them unchanged.
    const std::vector<std::uint8_t> before = Answers(emu, adapter);
    ASSERT_EQ(before, FreshAnswers(emu, adapter));
    int saves = 0;
    // FSACTL_DELETE_DISK calls this handler once, so any call here counts as a save that a
    // read-only request should not cause.
    emu.SetChangeHandler([&saves] { ++saves; });
    for (const ReadOnly& request : ReadOnlyRequests(disk)) {
        // Both counters are read through vyxemu functions rather than through emu. They are read
        // anew before each request, so only what happens between here and the checks is compared.
        const std::uint64_t generation = vyxemu::ConfigGeneration(), built = vyxemu::ContainerModel::Built();
        request.ask(emu, client);
        EXPECT_EQ(vyxemu::ConfigGeneration(), generation) << request.what << ": the configuration generation moved";
        EXPECT_EQ(saves, 0) << request.what << ": the state was saved";
        EXPECT_EQ(Answers(emu, adapter), before) << request.what;
        // Checked after Answers has run, so neither the request nor the container queries that
        // follow it may build a model.
        EXPECT_EQ(vyxemu::ContainerModel::Built(), built) << request.what << ": a model was built";
    }
    // Kept outside the loop, so the fresh emulator that FreshAnswers starts plays no part in the
    // per-request counts.
    EXPECT_EQ(Answers(emu, adapter), FreshAnswers(emu, adapter));
}

TEST(KeptContainerModel, ReadOnlyRequestsKeepIt) {
    Emulator emu(vyxemu::DefaultConfig());
    ExpectEachRequestKeepsTheModel(emu, 0);
}

// The same while the battery is being reconditioned (the adapter's clock
// looks at it at every request) and a job runs.
TEST(KeptContainerModel, ReadOnlyRequestsKeepItWhileTheAdapterWorks) {
    vyxemu::EmulatorConfig config = vyxemu::DefaultConfig();
    // A reconditioning time of 3600 seconds, far longer than the test runs.
    config.adapters[0].nvram.reconditionSeconds = 3600;
    Emulator emu(config);
    const int client = Open(emu, 0);
    // NVRAM request 30 with word 10 starts the reconditioning; word 0 of the reply must be 0.
    const _FIB recondition = Send(emu, client, Block(FIB_NuFileSystem, {30, 10}));
    ASSERT_EQ(Get(recondition, 0), 0u);
    // Starts a job with a large total and rate 1, so the requests below are asked while a job is
    // running.
    Control(emu, "job 0 start 105 container 1 total 1000000 rate 1");
    // Confirms the reconditioning is actually running before the requests start.
    ASSERT_NE(emu.Control("battery 0 show").find("running"), std::string::npos);
    ExpectEachRequestKeepsTheModel(emu, 0);
}

// A clustered adapter: its disk-set requests read the clusters too.
TEST(KeptContainerModel, ReadOnlyRequestsKeepItOnAClusteredAdapter) {
    // Adapter 0 of the pair owns disk set 0x55, so the cluster requests in the list have a set to
    // read.
    Emulator emu(ClusteredPair());
    ExpectEachRequestKeepsTheModel(emu, 0);
}

}  // namespace
