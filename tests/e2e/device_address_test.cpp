// Drive addresses past the fields of the adapter's device id (bus 6 bits,
// target 4 bits, LUN 3 bits) against the emulator: every library entry
// point that takes a drive, and every vyxcli row that takes one, refuses
// them before anything is sent (the library as no such device, 12; the
// command line as a bad parameter), leaves the adapter as it was, and the
// largest address that fits reaches exactly its own drive.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "emulator_fixture.h"
#include "fsa_api.h"
#include "fsa_easy.h"
#include "open_support.h"
#include "vyxcli_harness.h"

namespace {

using open_test::kApiRevision;
using open_test::OpenEnv;

// Container 0 lives on 0:00:0, the drive every wrapped address lands on;
// 9:15:7 is the largest address the emulator holds.
const char* kConfig = R"({"adapters":[{"index":0,"clusterMode":1,"serial":["0x0A1B2C00",0],"buses":10,"disks":[
  {"bus":0,"target":0,"lun":0,"size":4294967296},
  {"bus":0,"target":1,"lun":0,"size":4294967296},
  {"bus":1,"target":0,"lun":0,"size":4294967296},
  {"bus":9,"target":15,"lun":7,"size":4294967296}],
  "containers":[{"number":0,"type":"volume","name":"Vol","members":[{"disk":[0,0,0],"size":1073741824}]}]}]})";

struct Address {
    const char* text;  // as typed on the command line
    uint8_t bus, target, lun;
};
const Address kPastField[] = {{"(0,16)", 0, 16, 0}, {"(0,0,8)", 0, 0, 8}, {"(64,0)", 64, 0, 0}};
const Address kLargest = {"(9,15,7)", 9, 15, 7};

// Builds a zeroed device record with only the three address fields set, so the address is the only
// thing that differs between calls.
FSA_STORAGE_DEVICE Device(const Address& a) {
    FSA_STORAGE_DEVICE d{};
    d.scsi.bus = a.bus;
    d.scsi.target = a.target;
    d.scsi.lun = a.lun;
    return d;
}

// Counts matches that may overlap, because each search restarts one character after the last
// match; for example, CountOf("aaa", "aa") is 2.
size_t CountOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Requests that reach the adapter (blocks sent), as the emulator logs them.
size_t Requests(const EmulatorFixture& emu) { return CountOf(emu.log(), "SENDFIB"); }

// The adapter's configuration generation, read when the fixture opens it
// (the easy creation takes it, and brings it up to date when it creates).
tag_FSA_GENERATION gGeneration{};

// One library entry point called with one drive address.
struct EntryRow {
    // The row's name is only used to label failure messages.
    const char* name;
    // A status of 1 is treated as success throughout these tests, and 12 as the refusal of a drive
    // address.
    std::function<FSA_STATUS(void* handle, const FSA_STORAGE_DEVICE& device)> call;
    // Rows marked this way are exempt, in the fitting-address test, from having to send a request.
    bool fromCache = false;  // answered from the library's partition cache when the drive holds nothing
};

// Describes a 64 MiB piece of the given drive (64 << 20 = 67108864 bytes); every other field is
// zeroed.
FSA_STORAGE_DEVICE_SPACE Space(const FSA_STORAGE_DEVICE& device) {
    FSA_STORAGE_DEVICE_SPACE s{};
    s.device = device;
    s.size = 64ull << 20;
    return s;
}

// The rows are built fresh on each call and run in this order on one handle. Anything a
// fitting-address row creates or fails therefore stays in place for the rows after it.
std::vector<EntryRow> EntryRows() {
    std::vector<EntryRow> rows = {
        // First: the fitting drive has no task yet, so the wait ends at once.
        {"FsaWaitForTaskComplete",
         [](void* h, const FSA_STORAGE_DEVICE& d) { return FsaWaitForTaskComplete(h, 0, nullptr, &d); }},
        {"FsaGetStorageDeviceInfo",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_STORAGE_DEVICE_INFO info{};
             return FsaGetStorageDeviceInfo(h, 0, &d, &info);
         }},
        {"FsaGetSmartDeviceInfo",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_SMART_DATA data{};
             return FsaGetSmartDeviceInfo(h, 0, &d, &data);
         }},
        {"FsaSetSmartDeviceInfo",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_SMART_DATA data{};
             return FsaSetSmartDeviceInfo(h, 0, &d, &data);
         }},
        {"FsaUpdateSmartDevice", [](void* h, const FSA_STORAGE_DEVICE& d) { return FsaUpdateSmartDevice(h, &d); }},
        {"FsaClearSmartDevice", [](void* h, const FSA_STORAGE_DEVICE& d) { return FsaClearSmartDevice(h, &d); }},
        {"FsaGetDiskDefects",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             // A zero count with no buffer asks only for the size, so no defect list is copied.
             unsigned count = 0;
             return FsaGetDiskDefects(h, &d, 0, &count, nullptr, 0);
         }},
        {"FsaInitStorageDeviceForFsa",
         [](void* h, const FSA_STORAGE_DEVICE& d) { return FsaInitStorageDeviceForFsa(h, 1, &d, 1); }},
        {"FsaGetTaskList",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             unsigned count = 0;
             return FsaGetTaskList(h, &d, nullptr, nullptr, &count, 0);
         }},
        {"FsaFindNumberOfCtrPartitionsonDisk",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             int count = 0;
             // This entry point takes only the SCSI part of the device, not the whole record.
             return FsaFindNumberOfCtrPartitionsonDisk(h, &d.scsi, &count);
         },
         true},
        {"FsaCreatePrimaryContainer",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             tag_FSA_CONTAINER made{};
             const FSA_STORAGE_DEVICE_SPACE s = Space(d);
             return FsaCreatePrimaryContainer(h, &made, FSA_CT_VOLUME, "New", 1, &s, 0, nullptr);
         }},
        {"FsaGrowPrimaryVolumeSet",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             tag_FSA_CONTAINER vol{};
             const FSA_STORAGE_DEVICE_SPACE s = Space(d);
             return FsaGrowPrimaryVolumeSet(h, &vol, &s, 0);
         }},
        {"FsaCreateMirrorFromVolume",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             tag_FSA_CONTAINER vol{};
             return FsaCreateMirrorFromVolume(h, &vol, 1, &d);
         }},
        {"FsaMorphContainer",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             tag_FSA_CONTAINER vol{};
             // The first member is the fitting drive 0:01:0, so only the second member carries the
             // address under test.
             const FSA_STORAGE_DEVICE drives[2] = {Device({"", 0, 1, 0}), d};
             return FsaMorphContainer(h, &vol, 2, 2, drives, 65536, 0, 0);
         }},
        {"FsaFailoverSpace assign",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             tag_FSA_CONTAINER vol{};
             // The device is copied because this entry point takes a pointer it may write through,
             // and the row's device is const.
             FSA_STORAGE_DEVICE drive = d;
             uint32_t count = 1;
             return FsaFailoverSpace(h, &vol, FSA_FAILOVER_ASSIGN, &count, &drive);
         }},
        {"FsaFailoverSpace assign global",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_STORAGE_DEVICE drive = d;
             uint32_t count = 1;
             // The global variant names no container, so none is passed.
             return FsaFailoverSpace(h, nullptr, FSA_FAILOVER_ASSIGN_GLOBAL, &count, &drive);
         }},
        {"FsaFailPartition",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             const FSA_STORAGE_DEVICE_SPACE s = Space(d);
             return FsaFailPartition(h, 0, &s);
         },
         true},
        {"FsaFailoverSpaceByUniqueCtrID assign",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_STORAGE_DEVICE drive = d;
             uint32_t count = 1;
             return FsaFailoverSpaceByUniqueCtrID(h, 0, FSA_FAILOVER_ASSIGN, &count, &drive);
         }},
        {"FsaCreateContainer",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             tag_FSA_CONTAINER made{};
             FSA_STORAGE_DEVICE_SPACE s = Space(d);
             // This uses the generation read in SetUp, so the call matches the adapter's current
             // configuration.
             return FsaCreateContainer(h, &gGeneration, "New", &made, FSA_CT_VOLUME, 0, 1, nullptr, &s);
         }},
        {"FsaFindContainersToDeleteByDisk",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_STORAGE_DEVICE drive = d;
             tag_FSA_CONTAINER list[4], list2[4];
             unsigned n = 0, m = 0;
             // The capacities are passed in bytes: sizeof list is four container records.
             return FsaFindContainersToDeleteByDisk(h, &drive, 1, list, &n, sizeof list, list2, &m, sizeof list2);
         },
         true},
        {"FsaGetFsaPartitionInfo",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             const FSA_PARTITION p = Space(d);
             FSA_PARTITION_INFO info{};
             return FsaGetFsaPartitionInfo(h, 0, &p, &info);
         },
         true},
        {"FsaDiskSet create",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_DISK_SET set{};
             FSA_DISKSET_CREATE_ARGS a{};
             // Gives the new disk set a short label.
             std::strcpy(a.label, "S");
             a.count = 1;
             a.drives[0] = d;
             return FsaDiskSet(h, &set, FSA_DISKSET_CREATE, &a);
         }},
        {"FsaDiskSet add",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_DISK_SET set{};
             FSA_DISKSET_ADD_ARGS a{};
             a.count = 1;
             a.drives[0] = d;
             return FsaDiskSet(h, &set, FSA_DISKSET_ADD, &a);
         }},
        {"FsaDiskSet remove",
         [](void* h, const FSA_STORAGE_DEVICE& d) {
             FSA_DISK_SET set{};
             FSA_DISKSET_REMOVE_ARGS a{};
             a.count = 1;
             a.drives[0] = d;
             return FsaDiskSet(h, &set, FSA_DISKSET_REMOVE, &a);
         }},
    };
    // Every operation of the device entry point.
    for (unsigned op : {FSA_DEVOP_VERIFY, FSA_DEVOP_VERIFY_FIX, FSA_DEVOP_ZERO, FSA_DEVOP_ZERO_NO_MBR,
                        FSA_DEVOP_ZERO_REMOVE, FSA_DEVOP_ZERO_FORCE, FSA_DEVOP_REMOVE_DEAD, FSA_DEVOP_BLINK}) {
        // The names are looked up by the operation value itself. This needs every op to be below
        // 8, and the eight constants to run in the order listed for each name to match its
        // operation.
        static const char* const kNames[] = {"verify", "verify fix", "zero", "zero no MBR", "zero remove",
                                             "zero force", "remove dead", "blink"};
        rows.push_back({kNames[op], [op](void* h, const FSA_STORAGE_DEVICE& d) {
                            FSA_DEVICE_OPERATION_RECORD r{};
                            r.Operation = op;
                            // Removing dead partitions is the only operation that passes no
                            // operation record.
                            return FsaStorageDevice(h, &d, op, op == FSA_DEVOP_REMOVE_DEAD ? nullptr : &r);
                        }});
    }
    return rows;
}

// Each test gets its own library environment and an emulator restarted with kConfig, so state left
// by one test never reaches the next.
class DeviceAddressLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        env = std::make_unique<OpenEnv>();
        ASSERT_TRUE(env->ok());
        // The emulator OpenEnv started is stopped and started again with this file's
        // configuration, including the drive at 9:15:7.
        env->emu.stop();
        ASSERT_TRUE(env->emu.start(kConfig, true)) << env->emu.lastError();
        // This must come before the open, because the adapter is configured in cluster mode.
        FsaSetClusterForAll();
        ASSERT_EQ(1u, FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr));
        // The generation is refreshed for each test because gGeneration is shared by every test in
        // the file.
        ASSERT_EQ(1u, FsaGetCurrentGeneration(handle, &gGeneration));
    }
    void TearDown() override {
        // The handle stays null when an assertion in SetUp stopped it before the open, and then
        // there is nothing to close.
        if (handle != nullptr) { EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(handle)); }
    }
    std::unique_ptr<OpenEnv> env;
    void* handle = nullptr;
};

TEST_F(DeviceAddressLibrary, EveryEntryPointRefusesAnAddressPastItsFieldBeforeSending) {
    // The emulator's state file is taken once; after each refused call it must match byte for
    // byte.
    const std::string state = vyxclitest::Slurp(env->emu.statePath());
    ASSERT_FALSE(state.empty());
    for (const EntryRow& row : EntryRows()) {
        for (const Address& a : kPastField) {
            // The count is taken per call, so a request sent by one row cannot be blamed on
            // another.
            const size_t before = Requests(env->emu);
            // Each row is tried with all three past-field addresses, one per field.
            EXPECT_EQ(12u, row.call(handle, Device(a))) << row.name << " " << a.text;
            EXPECT_EQ(before, Requests(env->emu)) << row.name << " " << a.text << " sent a request";
            EXPECT_EQ(state, vyxclitest::Slurp(env->emu.statePath())) << row.name << " " << a.text;
        }
    }
}

TEST_F(DeviceAddressLibrary, TheLargestAddressThatFitsReachesItsOwnDrive) {
    for (const EntryRow& row : EntryRows()) {
        const size_t before = Requests(env->emu);
        // Only the refusal is ruled out here. Other failures are accepted, such as a drive without
        // room, because this test checks that the address gets through, not that the operation
        // succeeds.
        EXPECT_NE(12u, row.call(handle, Device(kLargest))) << row.name;
        // Rows answered from the partition cache may finish without asking the adapter.
        if (!row.fromCache) {
            EXPECT_LT(before, Requests(env->emu)) << row.name << " sent nothing";
        }
    }
    FSA_STORAGE_DEVICE_INFO info{};
    const FSA_STORAGE_DEVICE d = Device(kLargest);
    // The record read back must carry 9, 15 and 7 as sent, not values cut down to fewer bits.
    ASSERT_EQ(1u, FsaGetStorageDeviceInfo(handle, 0, &d, &info));
    EXPECT_EQ(9, info.Device.scsi.bus);
    EXPECT_EQ(15, info.Device.scsi.target);
    EXPECT_EQ(7, info.Device.scsi.lun);
    // Container 0 on 0:00:0 was never touched by any of it.
    tag_FSA_CONTAINER c{};
    FSA_CONTAINER_USAGE usage{};
    EXPECT_EQ(1u, FsaGetContainerUsage(handle, &c, &usage));
}

// The vyxcli rows that take a drive; %s stands for the address.
struct CliRow {
    // Each pattern holds exactly one %s.
    const char* command;
};
const CliRow kCliRows[] = {
    {"disk list %s"},
    {"disk list /all %s"},
    {"disk initialize /always %s"},
    {"disk zero /always %s"},
    {"disk verify /repair %s"},
    {"disk verify %s"},
    {"disk remove dead_partitions %s"},
    {"disk blink %s 1"},
    {"disk set smart /perf %s"},
    {"disk set default %s"},
    {"disk show smart %s"},
    {"disk show space %s"},
    {"disk show defects %s"},
    {"container create volume (%s,64M)"},
    {"container create stripe (%s,64M) (0,1)"},
    {"container create stripe ((0,1),64M) %s"},
    {"container create raid5 ((0,1),64M) (1,0) %s"},
    {"container create mirror 0 %s"},
    {"container create mmirror 0 %s"},
    {"container extend volume 0 (%s,64M)"},
    {"container set failover 0 %s"},
    {"container set global_failover %s"},
    {"container remove failover 0 %s"},
    {"container remove global_failover %s"},
    {"container reconfigure 0 %s"},
    {"disk_set create %s"},
    {"disk_set add 1 2 %s"},
    {"disk_set remove 1 2 %s"},
    {"config smart %s"},
    {"clitest fail %s"},
    {"clitest create (%s,64M)"},
    {"clitest defaults %s (0,1) (0,1) ((0,1),1M) ((0,1),1M)"},
};

// Only the first %s is replaced. A pattern without one would give npos, and replace would then
// throw std::out_of_range.
std::string Fill(const char* pattern, const std::string& address) {
    std::string s = pattern;
    const size_t at = s.find("%s");
    return s.replace(at, 2, address);
}

class DeviceAddressCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(kConfig, true)) << emu.lastError();
        // The result is not checked, so a tmp directory that already exists is not an error.
        mkdir((emu.root() + "/tmp").c_str(), 0777);
    }
    // The adapter is clustered: only a cluster host opens it, and that
    // option word, with the engineering and test words, shows every row
    // that takes a drive.
    vyxclitest::CliRun Run(const std::string& command) {
        // The whole session goes in as one argument, with its commands joined by " : ".
        std::vector<std::string> args = {VYXCLI_BIN};
        args.push_back("clusterforall");
        args.push_back("lqd");
        args.push_back("ttbl");
        args.push_back("open vyx0 : " + command + " : close");
        return vyxclitest::RunProgram(args, emu.root());
    }
    EmulatorFixture emu;
};

TEST_F(DeviceAddressCli, EveryRowRefusesAnAddressPastItsFieldAsABadParameter) {
    // What opening and closing the adapter alone sends.
    size_t before = Requests(emu);
    // An empty command gives "open vyx0 :  : close", the session with nothing in it.
    Run("");
    const size_t openClose = Requests(emu) - before;
    const std::string state = vyxclitest::Slurp(emu.statePath());
    // Every row with one address in as few batches as the program's
    // 1023-character line holds: a refused line runs nothing, and the batch
    // goes on with the next.
    for (const Address& a : kPastField) {
        // The first batch starts out empty; a new one is opened whenever the next command would
        // push the line too far.
        std::vector<std::vector<std::string>> batches(1);
        // The count starts at the 20 characters of the empty session. Each command then adds its
        // own length plus 3 for " : ", which counts 3 more than the joined line really has. For
        // example, three 30-character commands are counted as 119, while the real line is 116.
        size_t length = std::string("open vyx0 :  : close").size();
        for (const CliRow& row : kCliRows) {
            const std::string command = Fill(row.command, a.text);
            // The check uses >=, so no counted line reaches 1023 characters.
            if (length + command.size() + 3 >= 1023) {
                batches.emplace_back();
                length = std::string("open vyx0 :  : close").size();
            }
            batches.back().push_back(command);
            length += command.size() + 3;
        }
        for (const std::vector<std::string>& commands : batches) {
            std::string batch;
            // Commands are joined with " : ", with no separator before the first.
            for (const std::string& command : commands) batch += (batch.empty() ? "" : " : ") + command;
            before = Requests(emu);
            const vyxclitest::CliRun run = Run(batch);
            for (const std::string& command : commands) {
                // The refusal names the line it refuses on the line after it.
                const size_t echo = run.out.find("\n>>>  " + command + " \n");
                ASSERT_NE(std::string::npos, echo) << command << "\n" << run.out;
                // The search goes backward from the echo for the nearest refusal. The next check
                // requires the first newline after that refusal to be the echo's own newline, so
                // the refusal must be the line directly above the echo.
                const size_t refusal = run.out.rfind("\nParsing Error: <Bad parameter, expecting to find", echo);
                EXPECT_TRUE(refusal != std::string::npos && run.out.find('\n', refusal + 1) == echo)
                    << command << "\n" << run.out;
            }
            // No row may get past parsing, either to an error while it runs or to an "Executing:"
            // line for its area.
            EXPECT_EQ(std::string::npos, run.out.find("Command Error")) << run.out;
            for (const char* area : {"disk", "container", "config", "clitest"})
                EXPECT_EQ(std::string::npos, run.out.find(std::string("Executing: ") + area)) << run.out;
            // The batch must send exactly what an empty open and close sends, so every refused row
            // together sent nothing.
            EXPECT_EQ(openClose, Requests(emu) - before) << a.text << ": a refused line sent a request";
            EXPECT_EQ(state, vyxclitest::Slurp(emu.statePath())) << a.text;
        }
    }
}

TEST_F(DeviceAddressCli, TheLargestAddressThatFitsIsTakenAndReachesItsOwnDrive) {
    // Each row runs in its own session, in table order, so creations and failures from earlier
    // rows are still in place for later ones. Only the parser's acceptance of the address is
    // checked here.
    for (const CliRow& row : kCliRows) {
        const std::string command = Fill(row.command, kLargest.text);
        const vyxclitest::CliRun run = Run(command);
        EXPECT_EQ(std::string::npos, run.out.find("Bad parameter")) << command << "\n" << run.out;
    }
    const std::string listed = Run("disk list (9,15,7)").out;
    EXPECT_NE(std::string::npos, listed.find("9:15:7")) << listed;
    // The padded word " Disk " appears once per listed drive, so exactly one row means no other
    // drive answered.
    EXPECT_EQ(1u, CountOf(listed, "   Disk   ")) << listed;  // that drive alone
    // Nothing of it reached 0:00:0, where a wrapped address would land: its
    // volume is still there.
    EXPECT_NE(std::string::npos, Run("container list").out.find("c0t0d0     Vol")) << "volume on 0:00:0 gone";
    // (63,15,7) fits the fields: it is sent and no drive answers there.
    const std::string none = Run("disk list (63,15,7)").out;
    EXPECT_EQ(std::string::npos, none.find("Bad parameter")) << none;
    // Had the bus been cut down on the way, it would land on 0:00:0, which would appear in the
    // listing.
    EXPECT_EQ(std::string::npos, none.find("0:00:0")) << none;
}

}  // namespace
