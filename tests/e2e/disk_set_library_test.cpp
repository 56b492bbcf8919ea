// The disk-set entry points against two clustered adapters of the emulator:
// the adapter of a shared set (one, none, two), the disk-set limit of a
// create, the default name, enumerations past the inline list, owner ids,
// and a create whose first drive the adapter refuses.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsa/container/ct_steps.h"
#include "fsa/services/disk_sets.h"
#include "fsa_api.h"
#include "open_support.h"

namespace {

using open_test::kApiRevision;
using open_test::OpenEnv;

std::string Config(int sets, const std::string& firstLabel = "Set") {
    std::string doc = R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x0A1B2C00", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},
            {"bus":2,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296},
            {"bus":2,"target":2,"lun":0,"size":4294967296}], "containers": []},
 {"index": 1, "clusterMode": 1, "serial": ["0x0A1B2C01", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}], "diskSets": [)";
    for (int i = 0; i < sets; ++i) {
        char one[200];
        std::snprintf(one, sizeof one, R"(%s{"number": "0x%x", "creator": "0x0a1b2c00", "label": "%s%d", "owner": "0x0a1b2c00"%s})",
                      i == 0 ? "" : ",", 0x2000 + i, firstLabel.c_str(), i + 1,
                      i == 0 ? R"(, "members": [[0, 2, 0, 0]])" : "");
        doc += one;
    }
    return doc + "]}";
}

// Disk-set events seen by a listening handle.
std::vector<std::pair<unsigned, uint32_t>> g_events;  // {event bit, kind word}
int RecordEvent(void*, unsigned bit, const FSA_EVENT_DETAILS* details, uint32_t) {
    g_events.emplace_back(bit, details != nullptr ? details->word[8] : 0u);
    return 1;
}

class DiskSetLibrary : public ::testing::Test {
protected:
    void Start(const std::string& config) {
        env = std::make_unique<OpenEnv>(config);
        ASSERT_TRUE(env->ok()) << env->emu.lastError();
        FsaSetClusterForAll();
        DS_SetNumberSleepForTest(0);
    }
    void TearDown() override {
        if (listener != nullptr) {
            EXPECT_EQ(FSA_STS_SUCCESS, FsaRegisterGeneralCallback(listener, 0, nullptr, 0));
        }
        for (void* h : opened) EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(h));
        DS_SetNumberSleepForTest(1000);
    }
    void* Open(const char* name) {
        void* handle = nullptr;
        EXPECT_EQ(1u, FsaOpenAdapterA(name, nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr));
        if (handle != nullptr) opened.push_back(handle);
        return handle;
    }
    // The set of Config(1), shared by both adapters.
    static FSA_DISK_SET SharedSet() {
        FSA_DISK_SET set{};
        set.number = 0x2000;
        set.creator = 0x0A1B2C00;
        return set;
    }
    // Config(1) with adapter 0 open (returned) and the disk-set events of
    // another handle, of listenOn, recorded (g_events) until the test ends.
    void* StartListening(const char* listenOn) {
        Start(Config(1));
        void* h0 = Open("vyx0");
        g_events.clear();
        listener = Open(listenOn);
        if (listener != nullptr) {
            EXPECT_EQ(1u, FsaRegisterGeneralCallback(listener, 0x400000, RecordEvent, 0));
        }
        return h0;
    }
    static FSA_DISKSET_CREATE_ARGS CreateArgs(const char* label, std::vector<std::array<uint8_t, 3>> drives) {
        FSA_DISKSET_CREATE_ARGS a{};
        std::strncpy(a.label, label, sizeof a.label);
        for (const auto& d : drives) {
            a.drives[a.count].scsi.bus = d[0];
            a.drives[a.count].scsi.target = d[1];
            a.drives[a.count].scsi.lun = d[2];
            ++a.count;
        }
        return a;
    }
    std::unique_ptr<OpenEnv> env;
    std::vector<void*> opened;
    void* listener = nullptr;
};

TEST_F(DiskSetLibrary, TheAdapterOfASharedSetIsFoundOnlyWhenItIsUnique) {
    Start(Config(1));
    FSA_DISK_SET set = SharedSet();
    void* handle = reinterpret_cast<void*>(1);
    char name[16] = "x";
    // Both partners see a shared set.
    EXPECT_EQ(545u, FsaGetAdapterNamebyDiskSet(&set, &handle, name));
    EXPECT_EQ(nullptr, handle);
    EXPECT_TRUE(env->AdapterIdle(0));
    EXPECT_TRUE(env->AdapterIdle(1));
    set.number = 0x9999;
    EXPECT_EQ(3u, FsaGetAdapterNamebyDiskSet(&set, &handle, name));
    EXPECT_EQ(nullptr, handle);
}

TEST_F(DiskSetLibrary, OwnerIdsAreTheSerialWords) {
    Start(Config(1));
    void* h = Open("vyx1");
    EXPECT_EQ(0x0A1B2C01u, FsaGetOwnerId(h));
    EXPECT_EQ(0x0A1B2C01u, FsaGetOwnerIdEx(h, 0));
    EXPECT_EQ(0u, FsaGetOwnerIdEx(h, 1));  // the partner is never opened here
    EXPECT_EQ(0u, FsaGetOwnerId(nullptr));
    EXPECT_EQ(1, IsAdapterClustering(h));
}

TEST_F(DiskSetLibrary, ACreateNeedsRoomForAnotherSet) {
    Start(Config(32));
    void* h = Open("vyx0");
    FSA_DISK_SET set{};
    FSA_DISKSET_CREATE_ARGS a = CreateArgs("New", {{2, 1, 0}});
    EXPECT_EQ(519u, FsaDiskSet(h, &set, FSA_DISKSET_CREATE, &a));
    // Every set is enumerated.
    unsigned seen = 0;
    auto count = [](FSA_STATUS, void* user, FSA_DISK_SET_INFO*) -> FSA_STATUS {
        ++*static_cast<unsigned*>(user);
        return 1;
    };
    EXPECT_EQ(1u, FsaEnumDiskSets(h, nullptr, count, &seen));
    EXPECT_EQ(32u, seen);
}

TEST_F(DiskSetLibrary, CreateChecksItsDrivesAndTakesTheNextFreeName) {
    Start(Config(2, "Untitled-"));
    void* h = Open("vyx0");
    char text[40] = {};
    uint32_t length = 32;
    EXPECT_EQ(1u, FsaGetNextDiskSetName(h, &length, text));
    EXPECT_STREQ("Untitled-3", text);
    EXPECT_EQ(511u, FsaCheckDupDiskSetName(h, "Untitled-2"));
    EXPECT_EQ(1u, FsaCheckDupDiskSetName(h, "Untitled-3"));

    FSA_DISK_SET set{};
    FSA_DISKSET_CREATE_ARGS inSet = CreateArgs("A", {{2, 0, 0}});
    EXPECT_EQ(428u, FsaDiskSet(h, &set, FSA_DISKSET_CREATE, &inSet));
    FSA_DISKSET_CREATE_ARGS privateDrive = CreateArgs("A", {{0, 0, 0}, {2, 1, 0}});
    EXPECT_EQ(429u, FsaDiskSet(h, &set, FSA_DISKSET_CREATE, &privateDrive));
    FSA_DISKSET_CREATE_ARGS duplicate = CreateArgs("Untitled-1", {{2, 1, 0}});
    EXPECT_EQ(511u, FsaDiskSet(h, &set, FSA_DISKSET_CREATE, &duplicate));

    // The adapter refuses the first drive: the set starts with the next one
    // and the flags tell of the drive left out.
    ASSERT_EQ("ok", env->emu.ctl("fail fib 550 errno EIO skip 6"));
    FSA_DISKSET_CREATE_ARGS two = CreateArgs("Two", {{2, 1, 0}, {2, 2, 0}});
    ASSERT_EQ(1u, FsaDiskSet(h, &set, FSA_DISKSET_CREATE, &two));
    EXPECT_EQ(1u, two.resultFlags);
    EXPECT_EQ(0x0A1B2C00u, set.creator);
    FSA_DISK_SET_INFO info{};
    ASSERT_EQ(1u, FsaGetDiskSetInfo(h, &set, &info));
    EXPECT_STREQ("Two", info.label);
    EXPECT_EQ(1u, info.memberCount);
    EXPECT_EQ(0x0A1B2C00u, info.owner);
    EXPECT_EQ(1u, info.channelKind);
}

TEST_F(DiskSetLibrary, AChangeOnOneAdapterIsAnEventOnBoth) {
    void* h0 = StartListening("vyx1");
    if (HasFailure()) return;
    FSA_DISK_SET set = SharedSet();
    FSA_DISKSET_OWNERSHIP_ARGS args{};
    ASSERT_EQ(1u, FsaDiskSet(h0, &set, FSA_DISKSET_RELEASE_OWNERSHIP, &args));
    EXPECT_TRUE(open_test::WaitFor([] { return !g_events.empty(); }));
    ASSERT_FALSE(g_events.empty());
    EXPECT_EQ(0x400000u, g_events[0].first);
    EXPECT_EQ(6u, g_events[0].second);  // released
}

// An attach by attribute change whose containers could not be brought
// online, and which could not be detached again, is a report of a change
// left part done; the finish event that the start event announced to the
// adapter's clients still comes after it.
TEST_F(DiskSetLibrary, AnAttributeChangeLeftPartDoneStillSendsItsFinishEvent) {
    void* h0 = StartListening("vyx0");
    if (HasFailure()) return;
    FSA_DISK_SET set = SharedSet();
    FSA_DISK_SET_INFO wanted{};
    ASSERT_EQ(1u, FsaGetDiskSetInfo(h0, &set, &wanted));
    ASSERT_NE(2u, wanted.attached);
    wanted.owner = 0;  // this adapter, which owns it
    wanted.attached = 2;
    ASSERT_EQ("ok", env->emu.ctl("fail cluster 19 word 0 value 9"));
    ASSERT_EQ("ok", env->emu.ctl("fail cluster 18 word 0 value 9"));
    EXPECT_EQ(604u, FsaDiskSetSetAttributes(h0, &set, &wanted, 0));
    EXPECT_EQ("ok 0", env->emu.ctl("faults"));
    auto kinds = [] {
        std::vector<uint32_t> k;
        for (const auto& e : g_events)
            if (e.first == 0x400000u && (e.second == 13 || e.second == 14)) k.push_back(e.second);
        return k;
    };
    EXPECT_TRUE(open_test::WaitFor([&] { return kinds().size() >= 2; }));
    EXPECT_EQ((std::vector<uint32_t>{13, 14}), kinds());
}

// The attributes of a set changed and its ownership released in one call:
// the change carried out but answered otherwise, and its read-back failing,
// is not known to be made. The report says so and names the commands that
// finish the call, the release it did not get to among them; the set is
// left spare and still owned.
TEST_F(DiskSetLibrary, AnAttributeChangeNotKnownToBeMadeNamesWhatFinishesTheCall) {
    Start(Config(1));
    void* h0 = Open("vyx0");
    FSA_DISK_SET set{};
    set.number = 0x2000;
    set.creator = 0x0A1B2C00;
    FSA_DISK_SET_INFO wanted{};
    ASSERT_EQ(1u, FsaGetDiskSetInfo(h0, &set, &wanted));
    ASSERT_EQ(0u, wanted.sparePool);
    wanted.sparePool = 1;
    wanted.owner = 2;  // nobody
    // The set read by the call, read again for the change, then read back.
    ASSERT_EQ("ok", env->emu.ctl("fail cluster 16 status 9"));
    ASSERT_EQ("ok", env->emu.ctl("fail cluster 11 errno EIO skip 2"));
    (void)CT_TakePartDoneCommands();
    EXPECT_EQ(604u, FsaDiskSetSetAttributes(h0, &set, &wanted, 0));
    EXPECT_EQ("ok 0", env->emu.ctl("faults"));
    char text[320] = {};
    (void)FsaGetErrorTextA(604, text);
    EXPECT_NE(std::string::npos,
              std::string(text).find("The controller did not confirm the label and attributes of the disk set and "
                                     "could not be asked; \"disk_set list\" shows it."))
        << text;
    const std::string ids = "0x0000000000002000 0x000000000a1b2c00";
    EXPECT_EQ("\"disk_set OSmanaged /false " + ids + "\" sets whether the host manages it, then \"disk_set "
              "changesparepool " + ids + " spare\" makes it a spare pool, then \"disk_set releaseownership "
              "/unconditional " + ids + "\" releases it",
              CT_TakePartDoneCommands());
    FSA_DISK_SET_INFO now{};
    ASSERT_EQ(1u, FsaGetDiskSetInfo(h0, &set, &now));
    EXPECT_EQ(1u, now.sparePool);
    EXPECT_NE(0u, now.owner);
}

}  // namespace
