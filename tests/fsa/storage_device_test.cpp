// The device queries and operations against the emulator in this process:
// the device walk and each device's description, SMART read and write with
// the drive's refusals, defect lists (with crafted replies that claim more
// than the buffer holds), the device operations' refusals and disk
// initialisation.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_fixture.h"
#include "fsa/services/blink.h"
#include "fsa/services/device_query.h"
#include "fsa/unix/faos.h"
#include "fsa_devices.h"

namespace {

FSA_STORAGE_DEVICE Dev(unsigned bus, unsigned target, unsigned lun = 0) {
    FSA_STORAGE_DEVICE d{};
    d.scsi.bus = static_cast<uint8_t>(bus);
    d.scsi.target = static_cast<uint8_t>(target);
    d.scsi.lun = static_cast<uint8_t>(lun);
    return d;
}

std::string Text(const char* p, size_t n) { return std::string(p, n); }

std::vector<FSA_STORAGE_DEVICE_INFO> Walk(void* handle, FSA_STATUS* end = nullptr) {
    std::vector<FSA_STORAGE_DEVICE_INFO> out;
    FSA_STORAGE_DEVICE_INFO info;
    FSA_STATUS st = FsaGetStorageDeviceInfo(handle, 1, nullptr, &info);
    for (int guard = 0; st == 1 && guard < 100; ++guard) {
        out.push_back(info);
        const FSA_STORAGE_DEVICE key = info.Device;
        st = FsaGetStorageDeviceInfo(handle, 1, &key, &info);
    }
    if (end != nullptr) *end = st;
    return out;
}

// SCSI request operation of a reply block (FIB 500, word 1 9), or 0.
uint32_t ScsiOp(const uint8_t* arg) {
    const _FIB* fib = reinterpret_cast<const _FIB*>(arg);
    uint32_t request = 0, op = 0;
    std::memcpy(&request, fib->data + 4, 4);
    std::memcpy(&op, fib->data + 16, 4);
    return fib->Header.Command == 500 && request == 9 ? op : 0;
}

const char* kMixedBuses = R"({"adapters":[{"index":0,"buses":3,"disks":[
  {"bus":0,"target":0,"size":1073741824,"vendor":"VYXEMU","product":"DISK-1G","revision":"1.0",
   "primaryDefects":[[1,2,3],[70000,5,123456]],"grownDefects":[[9,1,77]]},
  {"bus":0,"target":6,"size":512,"type":3,"identity":"00000000SAF-TE","vendor":"VYX","product":"ENCL"},
  {"bus":1,"target":2,"size":2147483648,"wide":false,"ultra":false,"fast":true,"syncRate":20,"initialized":false},
  {"bus":1,"target":5,"lun":0,"size":512,"type":3,"identity":"00000000PPCMGR"},
  {"bus":1,"target":5,"lun":2,"size":512,"type":3,"identity":"00000000PPCMGR"},
  {"bus":1,"target":5,"lun":4,"size":512,"type":3,"identity":"00000000SAF-TE"},
  {"bus":2,"target":3,"size":1073741824,"dosPartition":true,"initialized":false,
   "smartPage":{"mrie":3},"smartMask":{"flags":1,"mrie":0,"interval":0,"reportCount":"0xFFFFFFFF"}}]}]})";

TEST(StorageDevice, WalkDescribesEveryDeviceInOrder) {
    EmulatedAdapter a(kMixedBuses);
    ASSERT_EQ(a.load, 1u);
    FSA_STATUS end = 0;
    auto all = Walk(a.handle(), &end);
    EXPECT_EQ(end, 10u);
    // The PPCMGR processor at LUN 2 sends the walk past LUN 7 of its target:
    // neither it nor the processor at LUN 4 is listed.
    ASSERT_EQ(all.size(), 5u);
    const FSA_STORAGE_DEVICE_INFO& d0 = all[0];
    EXPECT_EQ(d0.Device.scsi.bus, 0);
    EXPECT_EQ(d0.Device.scsi.target, 0);
    EXPECT_EQ(d0.Device.scsi.serial, CtOwnSerial(a.ctx()));
    EXPECT_EQ(Text(d0.Vendor, 8), "VYXEMU  ");
    EXPECT_EQ(Text(d0.Product, 16), "DISK-1G         ");
    EXPECT_EQ(Text(d0.Revision, 4), "1.0 ");
    EXPECT_EQ(d0.DeviceType, 0u);
    EXPECT_EQ(d0.Blocks, 2097152u);
    EXPECT_EQ(d0.BlockSize, 512u);
    EXPECT_EQ(d0.Rate, 160u);
    EXPECT_EQ(d0.TransferType, FSA_CHT_ULTRA160);
    EXPECT_EQ(d0.InitState, FSA_INIT_DONE);
    EXPECT_EQ(d0.Availability, FSA_DEV_AVAILABLE);
    EXPECT_EQ(d0.IsReady, 1u);

    const FSA_STORAGE_DEVICE_INFO& saf = all[1];
    EXPECT_EQ(saf.DeviceType, 3u);
    EXPECT_EQ(saf.EnclosureKind, 1u);
    EXPECT_EQ(saf.Availability, FSA_DEV_NOT_A_DISK);
    EXPECT_EQ(saf.Blocks, 0u);

    const FSA_STORAGE_DEVICE_INFO& narrow = all[2];
    EXPECT_EQ(narrow.Rate, 20u);
    EXPECT_EQ(narrow.TransferType, FSA_CHT_FAST);
    EXPECT_EQ(narrow.InitState, FSA_INIT_NONE);

    EXPECT_EQ(all[3].EnclosureKind, 3u);
    EXPECT_EQ(all[3].Device.scsi.lun, 0);
    EXPECT_EQ(all[4].Device.scsi.bus, 2);
    EXPECT_EQ(all[4].InitState, FSA_INIT_DOS);
}

TEST(StorageDevice, OneDeviceAndItsRefusals) {
    EmulatedAdapter a(kMixedBuses);
    FSA_STORAGE_DEVICE_INFO info;
    FSA_STORAGE_DEVICE d = Dev(0, 0);
    EXPECT_EQ(FsaGetStorageDeviceInfo(a.handle(), 0, nullptr, &info), 7u);
    // A failing disk: capacity unreadable, offline, still a success.
    ASSERT_EQ(a.emu.Control("disk 0 fail 0 0 0"), "ok");
    ASSERT_EQ(FsaGetStorageDeviceInfo(a.handle(), 0, &d, &info), 1u);
    EXPECT_EQ(info.InitState, FSA_INIT_OFFLINE);
    EXPECT_EQ(info.Availability, FSA_DEV_NOT_A_DISK);
    EXPECT_EQ(info.Blocks, 0u);
    // A device that does not answer fails with the request's status.
    FSA_STORAGE_DEVICE gone = Dev(2, 9);
    EXPECT_EQ(FsaGetStorageDeviceInfo(a.handle(), 0, &gone, &info), 72u);
    // A leading word that is not 0 names no drive.
    FSA_STORAGE_DEVICE odd = Dev(0, 0);
    odd.zero = 1;
    EXPECT_EQ(SCSI_GetInternalID(a.ctx(), &odd), 0xFFFFFFFFu);
    FSA_STORAGE_DEVICE d131 = Dev(1, 3);
    EXPECT_EQ(SCSI_GetInternalID(a.ctx(), &d131), 131u);
}

TEST(StorageDevice, SmartSettingsReadAndWritten) {
    EmulatedAdapter a(kMixedBuses);
    FSA_STORAGE_DEVICE d = Dev(0, 0);
    FSA_SMART_DATA s;
    ASSERT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, &d, &s), 1u);
    EXPECT_EQ(s.Valid, 1u);
    EXPECT_EQ(s.Mrie, 6u);
    EXPECT_EQ(s.IntervalTimer, 6000u);  // tenths: 600 seconds
    EXPECT_EQ(s.Device.scsi.serial, 0u);
    EXPECT_EQ(s.MrieChangeable + s.DexcptChangeable + s.LogErrChangeable + s.PerfChangeable +
                  s.ReportCountChangeable + s.IntervalTimerChangeable + s.TestChangeable,
              7u);
    // An injected exception shows in the error count.
    ASSERT_EQ(a.emu.Control("disk 0 smart 0 0 0"), "ok 1");
    ASSERT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, &d, &s), 1u);
    EXPECT_EQ(s.ErrorCount, 1u);

    s.ReportCount = 5;
    s.LogErr = 1;
    s.Perf = 1;
    ASSERT_EQ(FsaSetSmartDeviceInfo(a.handle(), 0, &d, &s), 1u);
    FSA_SMART_DATA back;
    ASSERT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, &d, &back), 1u);
    EXPECT_EQ(back.ReportCount, 5u);
    EXPECT_EQ(back.LogErr, 1u);
    EXPECT_EQ(back.Perf, 1u);
    EXPECT_EQ(back.Dexcpt, 0u);

    EXPECT_EQ(FsaClearSmartDevice(a.handle(), &d), 1u);
    ASSERT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, &d, &back), 1u);
    EXPECT_EQ(back.ErrorCount, 0u);
    EXPECT_EQ(FsaUpdateSmartDevice(a.handle(), &d), 1u);
    // A clear or update the drive carried out stays done when the notice to
    // the other programs fails after it.
    ASSERT_EQ(a.emu.Control("disk 0 smart 0 0 0"), "ok 1");
    for (const char* call : {"clear", "update"}) {
        ASSERT_EQ(a.emu.Control("fail fib 700 errno EIO"), "ok") << call;
        const bool clear = std::string(call) == "clear";
        EXPECT_EQ(clear ? FsaClearSmartDevice(a.handle(), &d) : FsaUpdateSmartDevice(a.handle(), &d), 1u) << call;
        EXPECT_EQ(a.emu.Control("faults"), "ok 0") << call;
        a.emu.Control("clear faults");
    }
    ASSERT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, &d, &back), 1u);
    EXPECT_EQ(back.ErrorCount, 0u);

    back.Mrie = 1;
    EXPECT_EQ(FsaSetSmartDeviceInfo(a.handle(), 0, &d, &back), 337u);
}

TEST(StorageDevice, SmartRefusalsOfADriveThatLimitsChanges) {
    EmulatedAdapter a(kMixedBuses);
    FSA_STORAGE_DEVICE d = Dev(2, 3);
    FSA_SMART_DATA s;
    ASSERT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, &d, &s), 1u);
    ASSERT_EQ(s.Valid, 1u);
    EXPECT_EQ(s.MrieChangeable, 0u);
    EXPECT_EQ(s.LogErrChangeable, 1u);
    EXPECT_EQ(FsaUpdateSmartDevice(a.handle(), &d), 468u);  // reporting method 3
    const struct {
        void (*change)(FSA_SMART_DATA&);
        FSA_STATUS want;
    } rows[] = {
        {[](FSA_SMART_DATA& r) { r.Mrie = 4; }, 377},
        {[](FSA_SMART_DATA& r) { r.Dexcpt = 1; }, 378},
        {[](FSA_SMART_DATA& r) { r.Perf = 1; }, 380},
        {[](FSA_SMART_DATA& r) { r.IntervalTimer = 100; }, 381},
        {[](FSA_SMART_DATA& r) { r.Test = 1; }, 382},
        {[](FSA_SMART_DATA& r) { r.ReportCount = 7; }, 1},
        {[](FSA_SMART_DATA& r) { r.LogErr = 1; }, 1},
    };
    for (const auto& row : rows) {
        FSA_SMART_DATA r = s;
        row.change(r);
        EXPECT_EQ(FsaSetSmartDeviceInfo(a.handle(), 0, &d, &r), row.want);
    }
    // A drive that takes a select without its effect: 384. The mask read
    // back claims the performance bit may change; the drive keeps it.
    a.emu.replyHook = [](unsigned long, uint8_t* arg) {
        _FIB* fib = reinterpret_cast<_FIB*>(arg);
        if (ScsiOp(arg) == 17 && fib->data[20 + 9] == 0x1C && fib->data[20 + 12] == 0) fib->data[20 + 11] |= 0x80;
    };
    FSA_SMART_DATA r = s;
    r.Perf = 1;
    EXPECT_EQ(FsaSetSmartDeviceInfo(a.handle(), 0, &d, &r), 384u);
    a.emu.replyHook = nullptr;
    // A processor has no SMART settings; a walk ends with 10.
    FSA_STORAGE_DEVICE p = Dev(0, 6);
    ASSERT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, &p, &s), 1u);
    EXPECT_EQ(s.Valid, 0u);
    EXPECT_EQ(s.Device.scsi.target, 6);
    EXPECT_EQ(FsaGetSmartDeviceInfo(a.handle(), 0, nullptr, &s), 7u);
    unsigned n = 0;
    FSA_STATUS st = FsaGetSmartDeviceInfo(a.handle(), 1, nullptr, &s);
    while (st == 1 && n < 20) {
        ++n;
        FSA_STORAGE_DEVICE key = s.Device;
        st = FsaGetSmartDeviceInfo(a.handle(), 1, &key, &s);
    }
    EXPECT_EQ(st, 10u);
    EXPECT_EQ(n, 7u);  // every device that answers
}

TEST(StorageDevice, DefectLists) {
    EmulatedAdapter a(kMixedBuses);
    FSA_STORAGE_DEVICE d = Dev(0, 0);
    unsigned count = 99;
    EXPECT_EQ(FsaGetDiskDefects(a.handle(), &d, 0, &count, nullptr, 0), 1u);
    EXPECT_EQ(count, 2u);
    FSA_DISK_DEFECT list[4] = {};
    ASSERT_EQ(FsaGetDiskDefects(a.handle(), &d, 0, &count, list, 4), 1u);
    EXPECT_EQ(list[1].Cylinder, 70000u);
    EXPECT_EQ(list[1].Head, 5u);
    EXPECT_EQ(list[1].Sector, 123456u);
    ASSERT_EQ(FsaGetDiskDefects(a.handle(), &d, 1, &count, list, 4), 1u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(list[0].Sector, 77u);
    EXPECT_EQ(FsaGetDiskDefects(a.handle(), &d, 2, &count, list, 4), 92u);
    for (int i = 0; i < 19; ++i) ASSERT_NE(a.emu.Control("disk 0 grown 0 0 0 " + std::to_string(i) + " 1 2"), "");
    FSA_DISK_DEFECT ten[10];
    EXPECT_EQ(FsaGetDiskDefects(a.handle(), &d, 1, &count, ten, 10), 5u);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(ten[9].Cylinder, 8u);
}

// Replies that claim more entries than the buffers hold: the library stores
// at most the caller's capacity and never reads past an answer.
TEST(StorageDevice, CraftedDefectCountsAreBounded) {
    const struct {
        uint32_t primary;
        unsigned capacity;
        FSA_STATUS want;
        unsigned stored;
        uint32_t counted;  // the count handed back
    } rows[] = {
        // A defect list holds at most 8191 entries: a count past it is an
        // inconsistent reply, and no piece is asked for.
        {0xFFFFFFFFu, 8, 38, 0, 0},
        {100000, 16, 38, 0, 0},
        {8192, 16, 38, 0, 0},
        {8191, 16, 5, 16, 8191},
        {16, 0, 5, 0, 16},
        {3, 3, 1, 3, 3},
    };
    for (const auto& row : rows) {
        EmulatedAdapter a(kMixedBuses);
        unsigned pieces = 0;
        a.emu.replyHook = [&](unsigned long, uint8_t* arg) {
            const uint32_t op = ScsiOp(arg);
            _FIB* fib = reinterpret_cast<_FIB*>(arg);
            if (op == 65) std::memcpy(fib->data + 20, &row.primary, 4);
            if (op == 66) {
                ++pieces;
                std::memset(fib->data + 40, 0xAB, 120);  // fifteen entries, all filled
            }
        };
        FSA_STORAGE_DEVICE d = Dev(0, 0);
        std::vector<FSA_DISK_DEFECT> out(row.capacity + 1, FSA_DISK_DEFECT{7, 7, 7});
        unsigned count = 0;
        EXPECT_EQ(FsaGetDiskDefects(a.handle(), &d, 0, &count, out.data(), row.capacity), row.want);
        EXPECT_EQ(count, row.counted);
        // The entry past the capacity is untouched.
        EXPECT_EQ(out[row.capacity].Cylinder, 7u) << row.primary;
        EXPECT_LE(pieces, row.capacity / 15 + 1);
        if (row.want == 38) {
            EXPECT_EQ(pieces, 0u) << row.primary;
        }
        a.emu.replyHook = nullptr;
    }
}

TEST(StorageDevice, OperationsAndTheirRefusals) {
    EmulatedAdapter a(kMixedBuses);
    FSA_STORAGE_DEVICE d = Dev(0, 0);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &d, 8, nullptr), 66u);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &d, 9, nullptr), 92u);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &d, 7, nullptr), 7u);
    // A disk with the adapter's master block is not zeroed by operation 2 or 3.
    EXPECT_EQ(FsaStorageDevice(a.handle(), &d, 2, nullptr), 20u);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &d, 3, nullptr), 20u);
    // A DOS disk is refused by 2 only.
    FSA_STORAGE_DEVICE dos = Dev(2, 3);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &dos, 2, nullptr), 20u);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &dos, 3, nullptr), 1u);
    // Verify starts a job on that drive; a second one is refused while it runs.
    FSA_STORAGE_DEVICE plain = Dev(1, 2);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &plain, 0, nullptr), 1u);
    EXPECT_EQ(FsaStorageDevice(a.handle(), &plain, 1, nullptr), 270u);
    EXPECT_NE(a.emu.Control("job 0 list").find(":3:running"), std::string::npos) << a.emu.Control("job 0 list");
    // A verify the adapter starts but answers otherwise: the drive's task
    // list shows it started.
    a.emu.Control("fail scsi 48 status 4");
    EXPECT_EQ(FsaStorageDevice(a.handle(), &d, 0, nullptr), 1u);
    EXPECT_NE(a.emu.Control("job 0 list").find(":3:running"), a.emu.Control("job 0 list").rfind(":3:running"))
        << a.emu.Control("job 0 list");
    // A device the adapter refuses a verify for (a failing drive): 518, and
    // no task.
    EmulatedAdapter failing(kMixedBuses);
    EXPECT_EQ(failing.emu.Control("disk 0 fail 0 0 0"), "ok");
    EXPECT_EQ(FsaStorageDevice(failing.handle(), &d, 0, nullptr), 518u);
    EXPECT_EQ(failing.emu.Control("job 0 list"), "ok");
    // Read-only opens may not change devices.
    EmulatedAdapter ro(kMixedBuses, FSA_ACC_READ_ONLY);
    EXPECT_EQ(FsaStorageDevice(ro.handle(), &d, 0, nullptr), 122u);
}

TEST(StorageDevice, InitialisationRefusesOrPreparesTheDrive) {
    EmulatedAdapter a(kMixedBuses);
    FSA_STORAGE_DEVICE done = Dev(0, 0), fresh = Dev(1, 2), dos = Dev(2, 3);
    EXPECT_EQ(FsaInitStorageDeviceForFsa(a.handle(), 0, &done, 0), 20u);
    EXPECT_EQ(FsaInitStorageDeviceForFsa(a.handle(), 0, &dos, 0), 20u);
    EXPECT_EQ(FsaInitStorageDeviceForFsa(a.handle(), 0, &fresh, 0), 1u);
    FSA_STORAGE_DEVICE_INFO info;
    ASSERT_EQ(FsaGetStorageDeviceInfo(a.handle(), 0, &fresh, &info), 1u);
    EXPECT_EQ(info.InitState, FSA_INIT_DONE);
    EXPECT_EQ(FsaInitStorageDeviceForFsa(a.handle(), 1, &done, 0), 1u);
    EXPECT_EQ(FsaInitStorageDeviceForFsa(a.handle(), 1, &dos, 0), 1u);
    ASSERT_EQ(FsaGetStorageDeviceInfo(a.handle(), 0, &dos, &info), 1u);
    EXPECT_EQ(info.InitState, FSA_INIT_DONE);
    // A drive with a running task.
    ASSERT_EQ(a.emu.Control("job 0 start 3 disk 1 2 0 total 100 hold"), "ok 1");
    EXPECT_EQ(FsaInitStorageDeviceForFsa(a.handle(), 1, &fresh, 0), 145u);
}

TEST(StorageDevice, InitialisationBoundsThePartitionCountOfTheMasterBlock) {
    EmulatedAdapter a(kMixedBuses);
    a.emu.replyHook = [&](unsigned long, uint8_t* arg) {
        _FIB* fib = reinterpret_cast<_FIB*>(arg);
        uint32_t ct = 0, status = 0;
        std::memcpy(&ct, fib->data + 4, 4);
        std::memcpy(&status, fib->data + 8, 4);
        if (fib->Header.Command == 500 && ct == 15 && status == 132) {
            uint32_t many = 1000000;  // a master block that claims a million entries
            std::memcpy(fib->data + 32 + 4, &many, 4);
        }
    };
    // The partition cache refuses the count as an inconsistent reply before
    // sizing anything from it.
    FSA_STORAGE_DEVICE done = Dev(0, 0);
    EXPECT_EQ(FsaInitStorageDeviceForFsa(a.handle(), 1, &done, 0), 38u);
    EXPECT_EQ(a.emu.Control("count ct 86"), "ok 0");
    a.emu.replyHook = nullptr;
}

}  // namespace

namespace {

// The blink manager on the adapter of this process: a worker reads the
// drive until told to stop; the test's thread sleeps to let it run.
class Blink : public ::testing::Test {
protected:
    void SetUp() override {
        BlinkSetReadPauseForTest(20);
        a.ctx()->blinkManager = BlinkCreateManager();
        ASSERT_NE(a.ctx()->blinkManager, nullptr);
    }
    void TearDown() override {
        BlinkDestroyManager(a.ctx()->blinkManager);
        a.ctx()->blinkManager = nullptr;
        BlinkSetReadPauseForTest(0);
    }
    FSA_STATUS Start(const FSA_STORAGE_DEVICE& d, int32_t seconds) {
        FSA_DEVICE_OPERATION_RECORD r{};
        r.Operation = 7;
        r.Seconds = seconds;
        return FsaStorageDevice(a.handle(), &d, 7, &r);
    }
    uint32_t Blinking(const FSA_STORAGE_DEVICE& d) {
        FSA_STORAGE_DEVICE_INFO info;
        EXPECT_EQ(FsaGetStorageDeviceInfo(a.handle(), 0, &d, &info), 1u);
        return info.IsBlinking;
    }
    // Sleeps in steps until pred holds (at most ms).
    template <class P>
    bool Within(unsigned ms, P pred) {
        for (unsigned t = 0; t < ms; t += 50) {
            if (pred()) return true;
            faos_Sleep(50);
        }
        return pred();
    }
    unsigned long Reads(const char* address) { return std::stoul(a.emu.Control(std::string("disk 0 reads ") + address).substr(3)); }
    EmulatedAdapter a{kMixedBuses};
};

TEST_F(Blink, ReadsThatDriveUntilStoppedAndASecondRequestOnlyChangesTheTime) {
    const FSA_STORAGE_DEVICE d = Dev(0, 0);
    ASSERT_EQ(Start(d, -1), 1u);
    EXPECT_EQ(Blinking(d), 1u);
    EXPECT_TRUE(Within(2000, [&] { return Reads("0 0 0") >= 6; }));
    ASSERT_EQ(Start(d, 5), 1u);
    EXPECT_EQ(BlinkWorkersForTest(a.ctx()->blinkManager), 1u);
    ASSERT_EQ(Start(d, 0), 1u);
    EXPECT_TRUE(Within(2000, [&] { return BlinkWorkersForTest(a.ctx()->blinkManager) == 0; }));
    EXPECT_EQ(Blinking(d), 0u);
    EXPECT_EQ(Reads("1 2 0"), 0u);
    EXPECT_EQ(Reads("2 3 0"), 0u);
}

TEST_F(Blink, ADriveThatCannotBeReadDoesNotBlinkForEver) {
    const FSA_STORAGE_DEVICE d = Dev(1, 2);
    ASSERT_EQ(a.emu.Control("fail scsi 6 status 2 skip 1"), "ok");  // the worker's capacity read
    ASSERT_EQ(Start(d, 10), 1u);
    EXPECT_TRUE(Within(2000, [&] { return BlinkWorkersForTest(a.ctx()->blinkManager) == 0; }));
    EXPECT_EQ(Blinking(d), 0u);
}

TEST_F(Blink, ClosingStopsEveryWorker) {
    ASSERT_EQ(Start(Dev(0, 0), -1), 1u);
    ASSERT_EQ(Start(Dev(2, 3), 30), 1u);
    EXPECT_EQ(BlinkWorkersForTest(a.ctx()->blinkManager), 2u);
    BlinkDestroyManager(a.ctx()->blinkManager);  // returns once both have ended
    a.ctx()->blinkManager = nullptr;
    const FSA_STORAGE_DEVICE d = Dev(0, 0);
    EXPECT_EQ(Start(d, 1), 66u);  // no manager: not available
    a.ctx()->blinkManager = BlinkCreateManager();
}

}  // namespace
