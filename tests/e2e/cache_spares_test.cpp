// Cache settings, failover spares, NVRAM and the diagnostic calls through
// the real library and a running emulator: the cache bounds and settings,
// the statistics' sizes and status codes, orphan raw buffers, spares of a
// container and global spares with their refusals, a member failure that
// takes a spare and rebuilds onto it (its events reaching another
// process), the NVRAM status and clear, the new-battery notice, history
// dumps, moderation and the profile.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <array>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fsa/services/diagnostics_text.h"
#include "fsa/services/failover_internal.h"
#include "fsa_cache_nvram.h"
#include "open_support.h"
#include "vyxcli_harness.h"

namespace {

using open_test::kApiRevision;
using open_test::OpenEnv;
using open_test::WaitFor;

// Six disks: a volume (0) and a mirror (1) on four of them, a RAID-5 (2)
// on three, and disks left for spares.
const char* const kConfig = R"({"adapters":[{"index":0,"featureFlags":"0x105","disks":[
 {"bus":0,"target":0,"lun":0,"size":1073741824},{"bus":0,"target":1,"lun":0,"size":1073741824},
 {"bus":1,"target":0,"lun":0,"size":1073741824},{"bus":1,"target":1,"lun":0,"size":1073741824},
 {"bus":2,"target":0,"lun":0,"size":1073741824},{"bus":2,"target":1,"lun":0,"size":1073741824},
 {"bus":2,"target":2,"lun":0,"size":1073741824}],
 "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":65536000}]},
  {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":65536000},{"disk":[1,0,0],"size":65536000}]},
  {"number":2,"type":"raid5","members":[{"disk":[0,0,0],"size":65536000},{"disk":[0,1,0],"size":65536000},
   {"disk":[1,1,0],"size":65536000}]},
  {"number":30,"type":"volume","members":[{"disk":[1,1,0],"size":65536000}]}],
 "cache":{"minRead":64,"maxRead":1024,"minWrite":32,"maxWrite":2048,"readSize":256,"writeSize":512,
  "counters":[1,2,3,4,5,6,7,8,9,10],
  "containers":[{"number":1,"read":1,"write":2,"words":[0,0,0,0,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]},
   {"number":5,"rawBuffers":3},{"number":63,"rawBuffers":4}]}}]})";

// Builds a device address with only bus, target and LUN set; every other field, the adapter serial
// included, stays zero, so callers that send it to the adapter fill the serial themselves, as D
// and the spare rows below do.
FSA_STORAGE_DEVICE Drive(unsigned bus, unsigned target, unsigned lun = 0) {
    FSA_STORAGE_DEVICE d{};
    d.scsi.bus = static_cast<uint8_t>(bus);
    d.scsi.target = static_cast<uint8_t>(target);
    d.scsi.lun = static_cast<uint8_t>(lun);
    return d;
}

// gtest builds a new fixture for each test, so each test starts its own emulator from kConfig, and
// the settings, spares, battery states and injected faults of one test never reach the next. SetUp
// opens one read-write handle and keeps the adapter's serial, which every container and device
// identifier built here carries.
class CacheSparesE2e : public ::testing::Test {
protected:
    CacheSparesE2e() : env(kConfig) {}
    void SetUp() override {
        // A failed start stops the test before the open, so h stays null and TearDown skips the
        // close.
        ASSERT_TRUE(env.ok()) << env.emu.lastError();
        ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &h, nullptr), 1u);
        FSA_GENERAL_INFO g;
        FsaGetGeneralInformation(h, &g);
        serial = g.SerialNumber;
    }
    void TearDown() override {
        // Closing only a non-null handle keeps a test that failed before or during the open from
        // closing a handle it never got.
        if (h != nullptr) { EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(h)); }
    }
    // The serial kept in SetUp ties the container to this adapter; the middle field is always zero
    // here.
    tag_FSA_CONTAINER Ctr(uint32_t n) { return tag_FSA_CONTAINER{n, 0, serial}; }
    FSA_STORAGE_DEVICE D(unsigned bus, unsigned target) {
        FSA_STORAGE_DEVICE d = Drive(bus, target);
        d.scsi.serial = serial;
        return d;
    }
    // Lists spares into a fixed 40-entry array: count goes in as the room and comes back as the
    // number reported, and the loop also stops at 40, so a larger reported count never reads past
    // the array. Each drive becomes "bus:target:lun"; bus 2, target 0 gives "2:0:0".
    std::vector<std::string> Listed(const tag_FSA_CONTAINER* c, FSA_FAILOVER_FUNCTION f) {
        FSA_STORAGE_DEVICE out[40];
        uint32_t count = 40;
        EXPECT_EQ(FsaFailoverSpace(h, c, f, &count, out), 1u);
        std::vector<std::string> r;
        for (uint32_t i = 0; i < count && i < 40; ++i)
            r.push_back(std::to_string(out[i].scsi.bus) + ":" + std::to_string(out[i].scsi.target) + ":" +
                        std::to_string(out[i].scsi.lun));
        return r;
    }
    // Sends one line to the emulator's control channel and returns its reply text, such as "ok" or
    // "ok 1".
    std::string Ctl(const std::string& line) { return env.emu.ctl(line); }

    OpenEnv env;
    void* h = nullptr;
    uint32_t serial = 0;
};

TEST_F(CacheSparesE2e, GlobalSizesAreCheckedAgainstTheAdaptersBoundsInOrder) {
    FSA_GLOBAL_CACHE_PARAMS p{};
    // The first values come from the cache block of kConfig: word 1 is readSize 256, word 2
    // writeSize 512, words 3 and 4 maxRead 1024 and maxWrite 2048, words 5 and 6 minRead 64 and
    // minWrite 32.
    ASSERT_EQ(FsaContainerGetGlobalCacheParams(h, &p), 1u);
    EXPECT_EQ(p.word[0], 4096u);
    EXPECT_EQ(p.word[1], 256u);
    EXPECT_EQ(p.word[2], 512u);
    EXPECT_EQ(p.word[3], 1024u);
    EXPECT_EQ(p.word[4], 2048u);
    EXPECT_EQ(p.word[5], 64u);
    EXPECT_EQ(p.word[6], 32u);
    struct Case {
        uint32_t read, write;
        FSA_STATUS expected;
    };
    // Each bad read case also carries a bad write of 1, yet the read's status comes back, so read
    // is checked first: 63 is under minRead 64 and 1025 over maxRead 1024. With read 64 valid,
    // write 31 is under minWrite 32 and 2049 over maxWrite 2048. The last two cases sit on the
    // bounds and pass.
    const Case cases[] = {{63, 1, 340}, {1025, 1, 332}, {64, 31, 341}, {64, 2049, 333}, {64, 2048, 1}, {1024, 32, 1}};
    for (const Case& c : cases) {
        FSA_GLOBAL_CACHE_PARAMS s{};
        s.word[1] = c.read;
        s.word[2] = c.write;
        EXPECT_EQ(FsaContainerSetGlobalCacheParams(h, &s), c.expected) << c.read << " " << c.write;
    }
    // Refused sets leave nothing behind: the last accepted case, read 1024 and write 32, is what
    // reads back.
    ASSERT_EQ(FsaContainerGetGlobalCacheParams(h, &p), 1u);
    EXPECT_EQ(p.word[1], 1024u);
    EXPECT_EQ(p.word[2], 32u);
    // The read-only open may read but not change.
    void* ro = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &ro, nullptr), 1u);
    // The read-only handle gets 122 on the set, the same status every changing call on a read-only
    // handle gets in these tests, while its get still succeeds.
    EXPECT_EQ(FsaContainerSetGlobalCacheParams(ro, &p), 122u);
    EXPECT_EQ(FsaContainerGetGlobalCacheParams(ro, &p), 1u);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(ro));
}

TEST_F(CacheSparesE2e, ContainerSettingsTravelWithTheirEnablingBitsOnly) {
    tag_FSA_CONTAINER_PARAMS p{};
    tag_FSA_CONTAINER c0 = Ctr(0), c1 = Ctr(1);
    // Container 1's read 1 and write 2 come from the "read" and "write" fields of its cache entry
    // in kConfig.
    ASSERT_EQ(FsaContainerGetCacheParams(h, &c1, &p), 1u);
    EXPECT_EQ(p.ReadCache, 1u);
    EXPECT_EQ(p.WriteCache, 2u);
    // Read setting 2 has no bit 0: sent as 0; write setting 2 is sent.
    tag_FSA_CONTAINER_PARAMS s{2, 2};
    ASSERT_EQ(FsaContainerSetCacheParams(h, &c0, &s), 1u);
    ASSERT_EQ(FsaContainerGetCacheParams(h, &c0, &p), 1u);
    EXPECT_EQ(p.ReadCache, 0u);
    EXPECT_EQ(p.WriteCache, 2u);
    tag_FSA_CONTAINER none = Ctr(9);
    // Container 9 is not in kConfig, so both the set and the get fail with 11.
    EXPECT_EQ(FsaContainerSetCacheParams(h, &none, &s), 11u);
    EXPECT_EQ(FsaContainerGetCacheParams(h, &none, &p), 11u);
    // Numbers above 23 exist on the adapter but take no cache settings.
    tag_FSA_CONTAINER high = Ctr(30);
    EXPECT_EQ(FsaContainerSetCacheParams(h, &high, &s), 401u);
    // Container 30 still answers a get, so only the set is refused there.
    EXPECT_EQ(FsaContainerGetCacheParams(h, &high, &p), 1u);
    // A locked container keeps its settings.
    tag_FSA_CONTAINER_PARAMS off{0, 0};
    // Locking c0, which holds read 0 and write 2 from the set above, makes the set of 0,0 fail
    // with 42.
    ASSERT_EQ(FsaContainer(h, &c0, FSA_CO_LOCK, nullptr), 1u);
    EXPECT_EQ(FsaContainerSetCacheParams(h, &c0, &off), 42u);
}

// Containers whose first partition record is another container's (a
// stripe of mirrors, a snapshotted source and its snapshot) read back the
// settings set on their own number; their members and the backing keep
// theirs. vyxcli shows what it set.
TEST(CacheSettingsOfContainers, EachContainerReadsWhatWasSetOnIt) {
    // Container 3 stripes over mirrors 4 and 5, and snapshot 6 has source 0 and backing 7; mirror
    // 5 and volume 7 start 134217728 bytes into disks whose first 67108864 bytes hold containers
    // 0, 1 and 4.
    open_test::OpenEnv env(R"({"adapters":[{"index":0,"disks":[
      {"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824},
      {"bus":0,"target":2,"size":1073741824},{"bus":1,"target":0,"size":1073741824}],
     "containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]},
      {"number":1,"type":"volume","members":[{"disk":[0,1,0],"size":67108864}]},
      {"number":3,"type":"stripe","members":[{"container":4},{"container":5}]},
      {"number":4,"type":"mirror","members":[{"disk":[0,2,0],"size":67108864},{"disk":[1,0,0],"size":67108864}]},
      {"number":5,"type":"mirror","members":[{"disk":[0,0,0],"start":134217728,"size":67108864},{"disk":[0,1,0],"start":134217728,"size":67108864}]},
      {"number":6,"type":"snapshot","source":0,"backing":7},
      {"number":7,"type":"volume","members":[{"disk":[1,0,0],"start":134217728,"size":67108864}]}]}]})");
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* h = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &h, nullptr), 1u);
    FSA_GENERAL_INFO g;
    FsaGetGeneralInformation(h, &g);
    // Every get starts from 0xEE in both fields, so a get that succeeds without writing the record
    // would show 0xEE instead of a real setting.
    auto get = [&](uint32_t n) {
        tag_FSA_CONTAINER c{n, 0, g.SerialNumber};
        tag_FSA_CONTAINER_PARAMS p{0xEE, 0xEE};
        EXPECT_EQ(FsaContainerGetCacheParams(h, &c, &p), 1u) << n;
        return std::make_pair(p.ReadCache, p.WriteCache);
    };
    const struct {
        uint32_t container;
        std::vector<uint32_t> others;  // containers whose records it reads, unchanged
    } cases[] = {{1, {}}, {3, {4, 5}}, {0, {7}}, {6, {7, 0}}};
    // The three settings go on each container in turn, so every container in the table ends on
    // read 1, write 2.
    const tag_FSA_CONTAINER_PARAMS settings[] = {{0, 0}, {1, 3}, {1, 2}};
    for (const auto& c : cases) {
        for (const tag_FSA_CONTAINER_PARAMS& want : settings) {
            SCOPED_TRACE("container " + std::to_string(c.container) + " set " + std::to_string(want.ReadCache) + "," +
                         std::to_string(want.WriteCache));
            std::vector<std::pair<uint32_t, uint32_t>> before;
            // The others are read right before each set, so the comparison is with their state
            // just before that set, not with their first state.
            for (uint32_t o : c.others) before.push_back(get(o));
            tag_FSA_CONTAINER t{c.container, 0, g.SerialNumber};
            ASSERT_EQ(FsaContainerSetCacheParams(h, &t, &want), 1u);
            EXPECT_EQ(get(c.container), std::make_pair(want.ReadCache, want.WriteCache));
            for (size_t i = 0; i < c.others.size(); ++i) EXPECT_EQ(get(c.others[i]), before[i]) << c.others[i];
        }
    }
    ASSERT_EQ(FsaCloseAdapter(h), 1u);

    // The program runs against the same emulator root after the handle closed: it enables, then
    // disables read cache on container 3 and shows containers 3 and 4.
    const vyxclitest::CliRun r = vyxclitest::RunProgram(
        {VYXCLI_BIN, "-s"}, env.emu.root(),
        "open vyx0\ncontainer set cache /read_cache_enable=true 3\ncontainer set cache /read_cache_enable=false 3\n"
        "container show cache 3\ncontainer show cache 4\nexit\n");
    const size_t three = r.out.find("Executing: container show cache 3");
    const size_t four = r.out.find("Executing: container show cache 4");
    ASSERT_NE(three, std::string::npos) << r.out;
    ASSERT_NE(four, std::string::npos) << r.out;
    // Each section runs from its own "Executing" marker to the next, so a line found for container
    // 3 cannot come from container 4's output.
    const std::string shown3 = r.out.substr(three, four - three), shown4 = r.out.substr(four);
    EXPECT_NE(shown3.find("Read Cache Setting        : DISABLE"), std::string::npos) << shown3;
    // Write stays at 2 from the loop's last set, shown as ENABLE ALWAYS, since the commands
    // changed only read.
    EXPECT_NE(shown3.find("Write Cache Setting       : ENABLE ALWAYS"), std::string::npos) << shown3;
    // Container 4 still shows read enabled: the disable on stripe 3 did not reach its member. The
    // newline keeps a longer value that starts with ENABLE from matching.
    EXPECT_NE(shown4.find("Read Cache Setting        : ENABLE\n"), std::string::npos) << shown4;
}

TEST_F(CacheSparesE2e, StatisticsSizesAndTheWriteCacheStatus) {
    tag_FSA_CONTAINER c1 = Ctr(1);
    // No buffer: the size needed comes back with 5.
    uint32_t size = 0;
    EXPECT_EQ(FsaGetContainerCacheStats(h, &c1, 0, &size, nullptr), 5u);
    // 168 bytes are 42 words: an 18-word header (words 0 to 17), the entry count at word 18, and
    // one 23-word entry at words 19 to 41.
    EXPECT_EQ(size, 168u);
    // 100 bytes: the header (no entry) is filled, 5 with the size needed.
    std::vector<uint32_t> buf(64, 0xEEEEEEEEu);
    size = 100;
    EXPECT_EQ(FsaGetContainerCacheStats(h, &c1, 0, &size, buf.data()), 5u);
    EXPECT_EQ(size, 168u);
    // 100 bytes hold 25 words; the header and the count, 19 words, fit, so the count is written as
    // 0 with no entry, and word 25 is the first word the call must not touch.
    EXPECT_EQ(buf[18], 0u);
    EXPECT_EQ(buf[25], 0xEEEEEEEEu) << "nothing past the 100 bytes";
    size = 168;
    ASSERT_EQ(FsaGetContainerCacheStats(h, &c1, 0, &size, buf.data()), 1u);
    EXPECT_EQ(buf[0], 1024u);   // largest read
    EXPECT_EQ(buf[1], 2048u);   // largest write
    EXPECT_EQ(buf[6], 256u);    // read size
    EXPECT_EQ(buf[8], 1u);      // first counter
    EXPECT_EQ(buf[17], 10u);    // last counter
    EXPECT_EQ(buf[18], 1u);
    const uint32_t* e = &buf[19];
    // The entry's first word is the container number, 1.
    EXPECT_EQ(e[0], 1u);
    EXPECT_EQ(e[5], 1u);   // read setting
    EXPECT_EQ(e[6], 2u);   // write setting
    EXPECT_EQ(e[7], 11u);  // first counter of the entry
    EXPECT_EQ(e[22], 1u) << "write cache always on, normal battery: active, protected";
    // The battery state changes the status code.
    struct Case {
        const char* battery;
        uint32_t code;
    };
    for (const Case& c : {Case{"low", 2}, Case{"reconditioning", 3}, Case{"none", 4}}) {
        ASSERT_EQ(Ctl(std::string("battery 0 ") + c.battery), "ok");
        size = 168;
        ASSERT_EQ(FsaGetContainerCacheStats(h, &c1, 0, &size, buf.data()), 1u);
        // Word 19 + 22 is the entry's status word, e[22] above.
        EXPECT_EQ(buf[19 + 22], c.code) << c.battery;
    }
    // Clearing reads the counters, then zeroes them on the adapter.
    size = 168;
    ASSERT_EQ(FsaGetContainerCacheStats(h, &c1, 1, &size, buf.data()), 1u);
    EXPECT_EQ(buf[8], 1u);
    // The read after the clearing call sees both the header's first counter and the entry's first
    // counter at 0, so the clear reaches the container's entry as well as the header.
    ASSERT_EQ(FsaGetContainerCacheStats(h, &c1, 0, &size, buf.data()), 1u);
    EXPECT_EQ(buf[8], 0u);
    EXPECT_EQ(buf[19 + 7], 0u);
}

TEST(CacheStatsE2e, WithoutWriteCacheSupportEveryEntryHasStatusEleven) {
    std::string config = kConfig;
    // Changing featureFlags from 0x105 to 0x101 clears only bit 0x4; with it clear, the entry of
    // container 0, which has no cache settings in kConfig, reports 11.
    config.replace(config.find("0x105"), 5, "0x101");
    OpenEnv env(config);
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* h = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &h, nullptr), 1u);
    FSA_GENERAL_INFO g;
    FsaGetGeneralInformation(h, &g);
    tag_FSA_CONTAINER c0{0, 0, g.SerialNumber};
    // 42 words are exactly the 168 bytes asked for.
    std::vector<uint32_t> buf(42, 0);
    uint32_t size = 168;
    ASSERT_EQ(FsaGetContainerCacheStats(h, &c0, 0, &size, buf.data()), 1u);
    EXPECT_EQ(buf[19 + 22], 11u);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(h));
}

TEST_F(CacheSparesE2e, OrphanRawBuffersBelowTheHighestNumberAreFoundAndReleased) {
    // Containers 5 and 63 carry raw buffers in kConfig, so the first check reports 1.
    EXPECT_EQ(FsaAreThereOphanRawBuffers(h, 0), 1u);
    FSA_NVRAM_INFO info{};
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_STATUS, &info), 1u);
    EXPECT_EQ(info.State, 2u) << "orphaned raw buffers make the state 2";
    // Resetting the counters here makes the counts below cover only the release.
    ASSERT_EQ(Ctl("reset counters"), "ok");
    // Operation 1 releases them without any file-system request.
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_RELEASE_RAW_BUFFERS, nullptr), 1u);
    EXPECT_EQ(Ctl("count fib 300"), "ok 0");
    EXPECT_EQ(Ctl("count ct 132"), "ok 1") << "container 5 only: the highest number (63) is never looked at";
    EXPECT_EQ(FsaAreThereOphanRawBuffers(h, 0), 0u);
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_STATUS, &info), 1u);
    EXPECT_EQ(info.State, 1u);
    // Battery 3 is the state the battery event test reads as normal.
    EXPECT_EQ(info.Battery, 3u);
    EXPECT_EQ(info.TotalSize, 8388608u);
    uint32_t count = 99;
    tag_FSA_CONTAINER c1 = Ctr(1);
    // count starts at 99, so the 0 that comes back shows the call wrote it.
    EXPECT_EQ(FsaReleaseContainerCache(h, &c1, &count), 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(FsaFlushContainerCache(h, &c1), 1u);
}

// The spare list holds 64 drives: a count past it is an inconsistent reply,
// not 65 drives made up from the words after the list.
TEST_F(CacheSparesE2e, ASpareCountPastTheListIsAnInconsistentReply) {
    // The same injected count is tried on the global list and on container 1's list; the container
    // pointer is null only for the global one.
    for (FSA_FAILOVER_FUNCTION f : {FSA_FAILOVER_LIST_GLOBAL, FSA_FAILOVER_LIST}) {
        SCOPED_TRACE(f);
        tag_FSA_CONTAINER c1 = Ctr(1);
        const tag_FSA_CONTAINER* c = f == FSA_FAILOVER_LIST ? &c1 : nullptr;
        // Sets word 8 of the next reply to 65, one more than the 64 entries the list holds; the
        // call must fail with 38 and not fill 65 entries of out.
        ASSERT_EQ(Ctl("fail ct 43 word 8 value 65"), "ok");
        FSA_STORAGE_DEVICE out[70];
        uint32_t count = 70;
        EXPECT_EQ(FsaFailoverSpace(h, c, f, &count, out), 38u);
        // The faults query reads 0 afterwards, so the next call gets the adapter's reply
        // unaltered.
        EXPECT_EQ(Ctl("faults"), "ok 0");
        // Answered whole again, the list reads.
        count = 70;
        EXPECT_EQ(FsaFailoverSpace(h, c, f, &count, out), 1u);
        // count is checked against 64 because that is the list's capacity.
        EXPECT_LE(count, 64u);
    }
}

TEST_F(CacheSparesE2e, SparesOfAContainerAndGlobalSparesWithTheirRefusals) {
    tag_FSA_CONTAINER c1 = Ctr(1);
    // No container in kConfig lies on bus 2, so its drives are free to become spares: 2:0 for
    // container 1, 2:1 and 2:2 global.
    FSA_STORAGE_DEVICE mine[] = {D(2, 0)};
    uint32_t n = 1;
    ASSERT_EQ(FsaFailoverSpace(h, &c1, FSA_FAILOVER_ASSIGN, &n, mine), 1u);
    FSA_STORAGE_DEVICE global[] = {D(2, 1), D(2, 2)};
    n = 2;
    ASSERT_EQ(FsaFailoverSpace(h, nullptr, FSA_FAILOVER_ASSIGN_GLOBAL, &n, global), 1u);
    EXPECT_EQ(Listed(&c1, FSA_FAILOVER_LIST), std::vector<std::string>{"2:0:0"});
    EXPECT_EQ(Listed(nullptr, FSA_FAILOVER_LIST_GLOBAL), (std::vector<std::string>{"2:1:0", "2:2:0"}));
    // Room 0: the count, nothing copied.
    uint32_t room = 0;
    // A null array with room 0 copies nothing yet returns the full count.
    EXPECT_EQ(FsaFailoverSpace(h, nullptr, FSA_FAILOVER_LIST_GLOBAL, &room, nullptr), 1u);
    EXPECT_EQ(room, 2u);
    // Removing a drive that is not a spare of the container removes none.
    FSA_STORAGE_DEVICE both[] = {D(2, 0), D(2, 1)};
    n = 2;
    // 2:0 is container 1's spare but 2:1 is a global one; the call fails with 553 and the list
    // still holds 2:0, so one unknown drive refuses the whole request and not only its own part.
    EXPECT_EQ(FsaFailoverSpace(h, &c1, FSA_FAILOVER_REMOVE, &n, both), 553u);
    EXPECT_EQ(Listed(&c1, FSA_FAILOVER_LIST), std::vector<std::string>{"2:0:0"});
    // Target 16 is refused before anything reaches the adapter.
    ASSERT_EQ(Ctl("reset counters"), "ok");
    FSA_STORAGE_DEVICE bad[] = {D(2, 16)};
    n = 1;
    EXPECT_EQ(FsaFailoverSpace(h, &c1, FSA_FAILOVER_ASSIGN, &n, bad), 12u);
    EXPECT_EQ(Ctl("count ct 41"), "ok 0");
    n = 1;
    // Function number 6 is none of the named functions used here and comes back 29.
    EXPECT_EQ(FsaFailoverSpace(h, &c1, 6, &n, mine), 29u);
    // A read-only open lists but does not change.
    void* ro = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &ro, nullptr), 1u);
    n = 1;
    EXPECT_EQ(FsaFailoverSpace(ro, &c1, FSA_FAILOVER_REMOVE, &n, mine), 122u);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(ro));
    n = 1;
    // With the read-only handle closed, the same removal through h succeeds and empties container
    // 1's list.
    EXPECT_EQ(FsaFailoverSpace(h, &c1, FSA_FAILOVER_REMOVE, &n, mine), 1u);
    n = 1;
    // n is 1, so only global[0], drive 2:1, is removed and 2:2 remains.
    EXPECT_EQ(FsaFailoverSpace(h, nullptr, FSA_FAILOVER_REMOVE_GLOBAL, &n, global), 1u);
    EXPECT_TRUE(Listed(&c1, FSA_FAILOVER_LIST).empty());
    EXPECT_EQ(Listed(nullptr, FSA_FAILOVER_LIST_GLOBAL), std::vector<std::string>{"2:2:0"});
    // Automatic failover.
    uint32_t on = 9;
    ASSERT_EQ(FsaGetAutomaticFailover(h, &on), 1u);
    EXPECT_EQ(on, 0u);
    // Setting 4 on adapter 0 and reading 4 back shows the Ex calls keep the value as given, not
    // reduced to 0 or 1.
    ASSERT_EQ(FsaSetAutomaticFailoverEx(h, 0, 4), 1u);
    ASSERT_EQ(FsaGetAutomaticFailoverEx(h, 0, &on), 1u);
    EXPECT_EQ(on, 4u);
}

// The child process of the failover test: opens the adapter, says it is
// ready, and exits 0 once the failover event (0x1000) and the container
// event of the failover (0x100) arrived.
unsigned g_seen = 0;
// Runs from the library's event delivery; it ORs every event bit into g_seen, which the child's
// wait polls.
int OnEvent(void*, unsigned bit, const FSA_EVENT_DETAILS*, uint32_t) {
    g_seen |= bit;
    return 1;  // keep receiving
}

TEST(FailoverEventChild, WaitsForTheFailoverEvents) {
    const char* ready = std::getenv("VYX_FAILOVER_CHILD");
    if (ready == nullptr) return;  // only the child of the failover test runs this
    (void)faos_InitThreads();
    void* h = nullptr;
    if (FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &h, nullptr) != 1) _exit(3);
    // Registering for all bits before the ready file exists matters: the parent fails the member
    // only after it sees that file, so the events cannot come before the child listens.
    EXPECT_EQ(FSA_STS_SUCCESS, FsaRegisterGeneralCallback(h, 0xFFFFFFFFu, OnEvent, 0));
    std::ofstream(ready) << "ready\n";
    const bool seen = WaitFor([] { return (g_seen & 0x1000) && (g_seen & 0x100); }, 20000);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(h));
    // _exit ends the child at once, skipping gtest's end-of-run work; 0 tells the parent both bits
    // arrived, 1 that they did not within the wait, and 3 above that the open failed.
    _exit(seen ? 0 : 1);
}

// Re-runs this test binary filtered to the child test: the environment variable carries the
// ready-file path and switches the child test on. Returns -1 when the binary's path cannot be
// read, otherwise the pid from fork.
pid_t StartEventChild(const std::string& ready) {
    char self[4096];
    // One byte is kept back for the terminating zero, which readlink does not write.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    pid_t pid = fork();
    if (pid == 0) {
        setenv("VYX_FAILOVER_CHILD", ready.c_str(), 1);
        std::string filter = "--gtest_filter=FailoverEventChild.WaitsForTheFailoverEvents";
        char* argv[] = {self, &filter[0], nullptr};
        // The child's stdout goes to /dev/null so its gtest output does not mix with the parent's.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execv(self, argv);
        // Reached only if execv fails; 250 sets this apart from the child test's own exit codes.
        _exit(250);
    }
    return pid;
}

TEST_F(CacheSparesE2e, AFailedMirrorMemberIsRebuiltOntoItsSpareAndAnotherProcessHearsOfIt) {
    tag_FSA_CONTAINER c1 = Ctr(1);
    FSA_STORAGE_DEVICE spare[] = {D(2, 0)};
    uint32_t n = 1;
    ASSERT_EQ(FsaFailoverSpace(h, &c1, FSA_FAILOVER_ASSIGN, &n, spare), 1u);
    // The ready file sits under this test's emulator root.
    const std::string ready = env.emu.root() + "/child-ready";
    pid_t child = StartEventChild(ready);
    ASSERT_GT(child, 0);
    struct stat st;
    // Waits until the child has written the file, that is, until it has registered its callback.
    ASSERT_TRUE(WaitFor([&] { return stat(ready.c_str(), &st) == 0; }, 15000));
    // The second member fails: the spare takes its place and a rebuild runs.
    ASSERT_EQ(Ctl("member 0 fail 1 1"), "ok rebuild 1");
    // One rebuild job is listed, running at 0 of 1000.
    EXPECT_EQ(Ctl("job 0 list"), "ok 1:110:running:0/1000");
    EXPECT_TRUE(Listed(&c1, FSA_FAILOVER_LIST).empty()) << "the spare is in use";
    // A zeroed 4084-byte area receives the container info, and its size is passed so the call
    // knows the room it has.
    std::vector<uint8_t> area(4084, 0);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(area.data());
    ASSERT_EQ(FsaGetContainerInfo(h, 0, &c1, info, 4084), 1u);
    // Member 1 now lives on bus 2, target 0, the spare assigned above.
    EXPECT_EQ(info->Members[1].space.device.scsi.bus, 2u);
    EXPECT_EQ(info->Members[1].space.device.scsi.target, 0u);
    EXPECT_TRUE(info->IsUnprotected) << "redundancy is lost until the rebuild ends";
    // Finishing the job lets the wait below see the mirror reach state 4 and the unprotected flag
    // clear.
    ASSERT_EQ(Ctl("job 0 finish 1"), "ok");
    EXPECT_TRUE(WaitFor([&] {
        return FsaGetContainerInfo(h, 0, &c1, info, 4084) == 1 && info->MirrorState == 4 && !info->IsUnprotected;
    }));
    // rfind at 0 checks only the prefix: job 1 has ended, whatever follows.
    EXPECT_EQ(Ctl("job 0 list").rfind("ok 1:110:ended/1:", 0), 0u);
    int status = -1;
    // The child's exit status is read only after the rebuild ended, so 0 means both event bits
    // reached the other process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Without a spare a failure only marks the member dead.
    ASSERT_EQ(Ctl("member 0 fail 2 0"), "ok no spare");
    // Container 7 is not in kConfig.
    EXPECT_EQ(Ctl("member 0 fail 7 0"), "error no container 7");
}

TEST_F(CacheSparesE2e, AGlobalSpareServesARaid5) {
    FSA_STORAGE_DEVICE spare[] = {D(2, 2)};
    uint32_t n = 1;
    ASSERT_EQ(FsaFailoverSpace(h, nullptr, FSA_FAILOVER_ASSIGN_GLOBAL, &n, spare), 1u);
    // RAID-5 container 2 has its member 2 on 1:1; the global spare 2:2 replaces it, and the listed
    // job carries 106 where the mirror's carried 110.
    ASSERT_EQ(Ctl("member 0 fail 2 2"), "ok rebuild 1");
    EXPECT_EQ(Ctl("job 0 list"), "ok 1:106:running:0/1000");
    // The global list is empty afterwards, so the spare was taken from the global pool.
    EXPECT_TRUE(Listed(nullptr, FSA_FAILOVER_LIST_GLOBAL).empty());
}

// The next container event (0x100) of a container, with its sub-code.
bool NextContainerEvent(void* h, uint32_t container, uint32_t* subCode) {
    open_test::PolledEvent e;
    // Skips polled events until one has bit 0x100 and the container in word 0; returns false once
    // none is left.
    if (!open_test::NextPolledEvent(
            h, [container](const open_test::PolledEvent& p) { return p.bit == 0x100 && p.details.word[0] == container; },
            &e))
        return false;
    *subCode = e.details.word[3];
    return true;
}

// A spare that already holds a member of the failing container is passed
// over: the next spare that fits takes the member's place, and when none
// fits the adapter says that no failover was possible (sub-code 8 for a
// mirror, 15 for a RAID-5) and the member stays dead.
TEST(SparesE2e, ASpareHoldingAMemberOfTheContainerIsNeverTaken) {
    // Each row names the container and member to fail, the global spares in order, the emulator's
    // answer, the sub-code the container event must carry, and, when a spare was taken, the drive
    // the member must end up on.
    struct Row {
        uint32_t container, member;
        std::vector<std::array<unsigned, 2>> spares;  // global, in this order: bus, target
        const char* answer;
        uint32_t subCode;
        const char* rebuiltOn;
    };
    // Container 2 has members on 0:0, 0:1 and 1:1, so failing member 1 (0:1) passes over 0:0 and
    // takes 2:1, and with 0:0 and 1:1 as spares nothing fits. Container 1 has members on 0:1 and
    // 1:0; failing member 0 passes over 1:0 and takes 2:1, or with 1:0 alone finds none.
    const std::vector<Row> rows = {
        {2, 1, {{0, 0}, {2, 1}}, "ok rebuild 1", 10, "2:1"},
        {2, 1, {{0, 0}, {1, 1}}, "ok no spare", 15, nullptr},
        {1, 0, {{1, 0}, {2, 1}}, "ok rebuild 1", 4, "2:1"},
        {1, 0, {{1, 0}}, "ok no spare", 8, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("container " + std::to_string(r.container) + " " + r.answer);
        // A new emulator for each row, so spares taken or members failed in one row never reach
        // the next.
        OpenEnv env(kConfig);
        ASSERT_TRUE(env.ok()) << env.emu.lastError();
        void* h = nullptr;
        ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &h, nullptr), 1u);
        FSA_GENERAL_INFO g;
        FsaGetGeneralInformation(h, &g);
        uint8_t first[FSA_POLLED_EVENT_SIZE];
        (void)FsaPollForEvent(h, sizeof first, first);  // opens the polling channel; what it answers is not looked at
        std::vector<FSA_STORAGE_DEVICE> spares;
        for (const auto& d : r.spares) {
            spares.push_back(Drive(d[0], d[1]));
            // Drive leaves the serial zero, so this row's adapter serial is set here.
            spares.back().scsi.serial = g.SerialNumber;
        }
        uint32_t n = static_cast<uint32_t>(spares.size());
        ASSERT_EQ(FsaFailoverSpace(h, nullptr, FSA_FAILOVER_ASSIGN_GLOBAL, &n, spares.data()), 1u);
        ASSERT_EQ(env.emu.ctl("job 0 hold new"), "ok");
        ASSERT_EQ(env.emu.ctl("member 0 fail " + std::to_string(r.container) + " " + std::to_string(r.member)),
                  r.answer);
        uint32_t sub = 0;
        bool found = false;
        while (!found && NextContainerEvent(h, r.container, &sub)) found = sub == r.subCode;
        EXPECT_TRUE(found) << "no container event with sub-code " << r.subCode;
        std::vector<uint8_t> area(4084, 0);
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(area.data());
        tag_FSA_CONTAINER c{r.container, 0, g.SerialNumber};
        ASSERT_EQ(FsaGetContainerInfo(h, 0, &c, info, 4084), 1u);
        // No two members of the container share a drive.
        for (uint32_t i = 0; i < info->MemberCount && i < 8; ++i)
            for (uint32_t j = i + 1; j < info->MemberCount && j < 8; ++j) {
                const FSA_SCSI_DEVICE& a = info->Members[i].space.device.scsi;
                const FSA_SCSI_DEVICE& b = info->Members[j].space.device.scsi;
                EXPECT_FALSE(a.bus == b.bus && a.target == b.target && a.lun == b.lun) << i << " and " << j;
            }
        // The failed member's slot is read in every row, but only rows where a spare was taken
        // compare its drive.
        const FSA_SCSI_DEVICE& on = info->Members[r.member].space.device.scsi;
        if (r.rebuiltOn != nullptr) {
            EXPECT_EQ(std::to_string(on.bus) + ":" + std::to_string(on.target), r.rebuiltOn);
        }
        // Every row, rebuilt or not, still reads unprotected: no rebuild here is finished.
        EXPECT_TRUE(info->IsUnprotected);
        EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(h));
    }
}

TEST_F(CacheSparesE2e, NvramReconditionNewBatteryAndTheirRefusals) {
    // Feature bit 0x200 clear: the reconditioning request is sent
    // (sub-request 10) and the battery reconditions until it ends.
    FSA_NVRAM_INFO info{};
    // The NVRAM state is kept to show below that reconditioning leaves it alone.
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_STATUS, &info), 1u);
    const uint32_t state = info.State;
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_RECONDITION_BATTERY, &info), 1u);
    // The emulator now counts one reconditioning and no new-battery notice.
    EXPECT_EQ(Ctl("battery 0 show"), "ok reconditioning running reconditions 1 new 0");
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_STATUS, &info), 1u);
    EXPECT_EQ(info.Battery, 1u) << "reconditioning";
    EXPECT_EQ(info.State, state) << "the NVRAM's state stays";
    ASSERT_EQ(Ctl("battery 0 finish"), "ok");
    EXPECT_EQ(Ctl("battery 0 show"), "ok normal reconditions 1 new 0");
    // A second finish is refused because nothing runs any more.
    EXPECT_EQ(Ctl("battery 0 finish"), "error no reconditioning runs");
    // Without a battery the adapter refuses (NVRAM command status).
    ASSERT_EQ(Ctl("battery 0 none"), "ok");
    // With no battery the request gets 167 and the reconditioning count stays 1.
    EXPECT_EQ(FsaNvram(h, FSA_NVRAM_RECONDITION_BATTERY, &info), 167u);
    EXPECT_EQ(Ctl("battery 0 show"), "ok none reconditions 1 new 0");
    // 0x12345 is wider than 16 bits, so the cut is visible; the battery is set low first, and
    // after the notice it reads normal.
    info.NewBattery = 0x12345;
    ASSERT_EQ(Ctl("battery 0 low"), "ok");
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_NEW_BATTERY, &info), 1u);
    EXPECT_EQ(Ctl("battery 0 show"), "ok normal reconditions 1 new 9029") << "only the low 16 bits (0x2345) travel";
    // Operation 4 gets 92, the same status as FsaDiagnostic type 4 and FsaModeration operation 5.
    EXPECT_EQ(FsaNvram(h, 4, &info), 92u);
    ASSERT_EQ(Ctl("fail scsi 983040 status 2"), "ok");
    // The injected SCSI status turns the next new-battery notice into 535.
    EXPECT_EQ(FsaNvram(h, FSA_NVRAM_NEW_BATTERY, &info), 535u);
    ASSERT_EQ(Ctl("fail fib 300 word 1 value 7"), "ok");
    // A reply whose word 1 is 7 gives 167, the same status as the no-battery refusal; a reply with
    // status 3 gives 166.
    EXPECT_EQ(FsaNvram(h, FSA_NVRAM_STATUS, &info), 167u);
    ASSERT_EQ(Ctl("fail fib 300 status 3"), "ok");
    EXPECT_EQ(FsaNvram(h, FSA_NVRAM_STATUS, &info), 166u);
    void* ro = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &ro, nullptr), 1u);
    // The read-only handle is refused the release with 122, while its status read still works.
    EXPECT_EQ(FsaNvram(ro, FSA_NVRAM_RELEASE_RAW_BUFFERS, nullptr), 122u);
    EXPECT_EQ(FsaNvram(ro, FSA_NVRAM_STATUS, &info), 1u);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(ro));
}

// Gathers the text of every callback call in order; Collect is passed with a pointer to it as the
// user data.
struct Collected {
    std::string text;
};
void Collect(const char* text, void* user) { static_cast<Collected*>(user)->text += text; }

TEST_F(CacheSparesE2e, HistoryDumpsEndWithTheLogAndTheOtherTypes) {
    Collected out;
    // With both history bits the last run's buffer comes first, then the current one, each behind
    // its own banner and ending with a blank line.
    unsigned selector = FSA_DUMP_LAST_HISTORY | FSA_DUMP_CURRENT_HISTORY;
    ASSERT_EQ(FsaDiagnostic(h, FSA_DIAG_TEXT_DUMP, &selector, Collect, &out), 1u);
    EXPECT_EQ(out.text,
              "\n\n *** HISTORY BUFFER FROM LAST RUN ***\n\n"
              "[00]: Adapter started, 64MB memory\n[01]: Containers loaded\n[02]: Shutdown requested\n\n"
              "\n\n *** HISTORY BUFFER FROM CURRENT CONTROLLER RUN ***\n\n"
              "[00]: Adapter started, 64MB memory\n[01]: Containers loaded\n\n");
    selector = 0;
    out.text.clear();
    ASSERT_EQ(FsaDiagnostic(h, FSA_DIAG_TEXT_DUMP, &selector, Collect, &out), 1u);
    // With no bit set nothing is written, and the call still succeeds.
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(FsaDiagnostic(h, 4, nullptr, nullptr, nullptr), 92u);
    // A null selector with the text dump gives 7.
    EXPECT_EQ(FsaDiagnostic(h, FSA_DIAG_TEXT_DUMP, nullptr, Collect, &out), 7u);
    // A failing log request other than "no entry" fails the dump.
    ASSERT_EQ(Ctl("fail ct 57 status 5"), "ok");
    selector = FSA_DUMP_CURRENT_HISTORY;
    // The log request failing with status 5 fails the whole dump with 169.
    EXPECT_EQ(FsaDiagnostic(h, FSA_DIAG_TEXT_DUMP, &selector, Collect, &out), 169u);
    void* ro = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &ro, nullptr), 1u);
    // Loading containers and setting moderation through the read-only handle both get 122.
    EXPECT_EQ(FsaDiagnostic(ro, FSA_DIAG_LOAD_CONTAINERS, nullptr, nullptr, nullptr), 122u);
    int value = 5;
    EXPECT_EQ(FsaModeration(ro, 1, &value), 122u);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(ro));
    ASSERT_EQ(Ctl("reset counters"), "ok");
    // After the reset, loading containers through the read-write handle sends exactly one ct 34
    // request, the same count the reconfigure type gives in the battery dump test.
    EXPECT_EQ(FsaDiagnostic(h, FSA_DIAG_LOAD_CONTAINERS, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(Ctl("count ct 34"), "ok 1");
}

TEST_F(CacheSparesE2e, ModerationValuesAndTheProfileFile) {
    int value = 20;
    // Operations 1 and 2 set two values and 3 and 4 read them back: 3 gives 20, set by 1, and 4
    // gives 7, set by 2, though value held 20 right before the read of 4.
    ASSERT_EQ(FsaModeration(h, 1, &value), 1u);
    value = 7;
    ASSERT_EQ(FsaModeration(h, 2, &value), 1u);
    ASSERT_EQ(FsaModeration(h, 3, &value), 1u);
    EXPECT_EQ(value, 20);
    ASSERT_EQ(FsaModeration(h, 4, &value), 1u);
    EXPECT_EQ(value, 7);
    // Operation 5 is outside the four and gets 92.
    EXPECT_EQ(FsaModeration(h, 5, &value), 92u);
    const std::string path = env.emu.root() + "/profile.bin";
    // Nothing profiled yet: no file.
    ASSERT_EQ(FsaProfile(h, 3, path.c_str()), 1u);
    struct stat st;
    EXPECT_NE(stat(path.c_str(), &st), 0);
    // Operations 1 and 2 run before operation 3, which now writes the file.
    ASSERT_EQ(FsaProfile(h, 1, nullptr), 1u);
    ASSERT_EQ(FsaProfile(h, 2, nullptr), 1u);
    ASSERT_EQ(FsaProfile(h, 3, path.c_str()), 1u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // 24 + 32 × 16 = 536 bytes.
    EXPECT_EQ(st.st_size, 24 + 32 * 16) << "the record, then the profile buffer";
    // Operation 4 gets 456.
    EXPECT_EQ(FsaProfile(h, 4, nullptr), 456u);
}

TEST(DiagnosticText, SizeStrings) {
    // Every case fits an argument in 512-byte units, right-aligned to six characters: 2048 units
    // are 1 MiB, shown as 1024KB; 4096 units are exactly 2 MiB, shown as 2MB; 4194304 units are 2
    // GiB, shown as 2GB.
    EXPECT_EQ(SizeString(2048), "1024KB");
    // 2050 units are 1 KiB over 1 MiB, so the MB value carries one decimal.
    EXPECT_EQ(SizeString(2050), " 1.0MB");
    EXPECT_EQ(SizeString(4096), "   2MB");
    EXPECT_EQ(SizeString(4194304), "   2GB");
    // 6291458 units are 3 GiB and 1 KiB, so the GB value carries one decimal.
    EXPECT_EQ(SizeString(3145728 * 2 + 2), " 3.0GB");
    // 2^33 units of 512 bytes are 2^42 bytes, 4096 GiB.
    EXPECT_EQ(SizeString(uint64_t{1} << 33), "4096GB") << "4 TiB does not wrap";
}

}  // namespace

namespace {

// Counts the battery events that arrived and keeps the details of the last one; as a global it
// outlives each test, so the battery test resets it first.
struct BatteryEvent {
    unsigned count = 0;
    FSA_EVENT_DETAILS last{};
};
BatteryEvent g_battery;
// Only bit 0x4000 is counted and its details copied; every other bit passes through.
int OnBattery(void*, unsigned bit, const FSA_EVENT_DETAILS* details, uint32_t) {
    if (bit == 0x4000) {
        ++g_battery.count;
        g_battery.last = *details;
    }
    return 1;  // keep receiving
}

TEST_F(CacheSparesE2e, BatteryChangesRaiseTheBatteryEventWithPriorAndCurrentState) {
    g_battery = BatteryEvent();
    ASSERT_EQ(FsaRegisterGeneralCallback(h, 0xFFFFFFFFu, OnBattery, 0), 1u);
    ASSERT_EQ(Ctl("battery 0 reconditioning"), "ok");
    // Waiting for the count to reach exactly 1 shows the single state change raised one event.
    ASSERT_TRUE(WaitFor([] { return g_battery.count == 1; }));
    EXPECT_EQ(g_battery.last.word[0], 3u) << "prior: normal";
    EXPECT_EQ(g_battery.last.word[1], 1u) << "current: reconditioning";
    EXPECT_EQ(g_battery.last.word[2], 5u) << "Battery Reconditioning";
    // The same state again raises nothing; the new-battery notice ends
    // reconditioning with another event.
    ASSERT_EQ(Ctl("battery 0 reconditioning"), "ok");
    FSA_NVRAM_INFO info{};
    // The notice moves the battery from reconditioning (1) back to normal (3).
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_NEW_BATTERY, &info), 1u);
    ASSERT_TRUE(WaitFor([] { return g_battery.count == 2; }));
    EXPECT_EQ(g_battery.last.word[0], 1u);
    EXPECT_EQ(g_battery.last.word[1], 3u);
    EXPECT_EQ(g_battery.last.word[2], 8u) << "battery good finished recondition";
    // Low, then dead: the state and its condition agree.
    ASSERT_EQ(Ctl("battery 0 low"), "ok");
    ASSERT_TRUE(WaitFor([] { return g_battery.count == 3; }));
    EXPECT_EQ(g_battery.last.word[1], 2u) << "current: low";
    EXPECT_EQ(g_battery.last.word[2], 3u) << "Battery Low, Degrading";
    ASSERT_EQ(FsaNvram(h, FSA_NVRAM_STATUS, &info), 1u);
    EXPECT_EQ(info.Battery, 2u) << "the NVRAM status reads low too";
    ASSERT_EQ(Ctl("battery 0 none"), "ok");
    ASSERT_TRUE(WaitFor([] { return g_battery.count == 4; }));
    EXPECT_EQ(g_battery.last.word[1], 0u);
    EXPECT_EQ(g_battery.last.word[2], 1u) << "Battery Dead";
    // An unknown state name is refused by the emulator.
    EXPECT_EQ(Ctl("battery 0 sideways"), "error battery state: sideways");
}

}  // namespace

namespace {

TEST_F(CacheSparesE2e, FailingADrivesPartitionsStartsTheFailover) {
    // Turned on here and off at the end of this test.
    FsaSetFailPartitionWaitForTest(1);
    tag_FSA_CONTAINER c1 = Ctr(1);
    FSA_STORAGE_DEVICE spare[] = {D(2, 0)};
    uint32_t n = 1;
    ASSERT_EQ(FsaFailoverSpace(h, &c1, FSA_FAILOVER_ASSIGN, &n, spare), 1u);
    FSA_STORAGE_DEVICE_SPACE space{};
    space.device = D(1, 0);
    // No partition of the drive starts there.
    space.start = 65536 * 3;
    space.size = 65536000;
    EXPECT_EQ(FsaFailPartition(h, 0, &space), 14u);
    EXPECT_EQ(Ctl("job 0 list"), "ok");
    // Start and size 0: every partition of the drive.
    space.start = 0;
    space.size = 0;
    // Disk 1:0 holds mirror 1's second member, so failing all its partitions takes spare 2:0 and
    // starts the rebuild.
    ASSERT_EQ(FsaFailPartition(h, 0, &space), 1u);
    EXPECT_EQ(Ctl("job 0 list"), "ok 1:110:running:0/1000") << "the mirror's second member failed";
    void* ro = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &ro, nullptr), 1u);
    // The read-only handle gets 122.
    EXPECT_EQ(FsaFailPartition(ro, 0, &space), 122u);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(ro));
    FsaSetFailPartitionWaitForTest(0);
}

}  // namespace

namespace {

// A statistics answer that claims more bytes than the library asked for is
// fetched only up to its buffer; one that claims fewer leaves the rest zero.
TEST_F(CacheSparesE2e, AStatisticsAnswerOfTheWrongLengthNeverOverflows) {
    tag_FSA_CONTAINER c1 = Ctr(1);
    std::vector<uint32_t> buf(64, 0xEEEEEEEEu);
    // Word 1 of the next statistics reply is set first to 100000, then to 200; with either, the
    // call succeeds and writes nothing past word 41.
    for (const char* total : {"100000", "200"}) {
        ASSERT_EQ(Ctl(std::string("fail ct 112 word 1 value ") + total), "ok");
        uint32_t size = 168;
        const FSA_STATUS st = FsaGetContainerCacheStats(h, &c1, 0, &size, buf.data());
        EXPECT_EQ(st, 1u) << total;
        // buf[42] is the first word past 168 bytes (42 × 4).
        EXPECT_EQ(buf[42], 0xEEEEEEEEu) << total << ": nothing past the caller's 168 bytes";
        // The adapter still answers afterwards.
        size = 168;
        EXPECT_EQ(FsaGetContainerCacheStats(h, &c1, 0, &size, buf.data()), 1u) << total;
        // The second call, without the fault, reads the entry's first counter as 11 from kConfig
        // again.
        EXPECT_EQ(buf[19 + 7], 11u);
    }
}

}  // namespace

namespace {

TEST_F(CacheSparesE2e, RemovingAFileSystemClearsItAndAnnouncesTheChange) {
    tag_FSA_CONTAINER c0 = Ctr(0);
    ASSERT_EQ(Ctl("reset counters"), "ok");
    // One ct 59 request is counted after the reset.
    EXPECT_EQ(FsaRemoveFileSystem(h, &c0), 1u);
    EXPECT_EQ(Ctl("count ct 59"), "ok 1");
    tag_FSA_CONTAINER none = Ctr(9);
    // Container 9 is not in kConfig; only a failure is checked, not its status.
    EXPECT_NE(FsaRemoveFileSystem(h, &none), 1u);
    FSA_FILE_SYSTEM_PARAMETERS p{};
    // Zeroed parameters get 209.
    EXPECT_EQ(FsaUpdateFileSystem(h, &c0, &p), 209u) << "the adapter's miscellaneous status is set";
}

}  // namespace

namespace {

// Counts the bit 0x10000 events seen by the second handle's callback.
unsigned g_cacheEvents = 0;
int OnCacheEvent(void*, unsigned bit, const FSA_EVENT_DETAILS*, uint32_t) {
    if (bit == 0x10000) ++g_cacheEvents;
    return 1;
}

TEST_F(CacheSparesE2e, NewGlobalSizesAreAnnouncedToEveryClient) {
    void* other = nullptr;
    // A second, read-only handle stands for another client; the change is made through h.
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &other, nullptr), 1u);
    g_cacheEvents = 0;
    ASSERT_EQ(FsaRegisterGeneralCallback(other, 0xFFFFFFFFu, OnCacheEvent, 0), 1u);
    FSA_GLOBAL_CACHE_PARAMS p{};
    p.word[1] = 128;
    p.word[2] = 128;
    ASSERT_EQ(FsaContainerSetGlobalCacheParams(h, &p), 1u);
    EXPECT_TRUE(WaitFor([] { return g_cacheEvents == 1; }));
    // A refused size announces nothing.
    p.word[1] = 1;
    EXPECT_EQ(FsaContainerSetGlobalCacheParams(h, &p), 340u);
    // After a 200 pause the count is still 1: the refused set raised no event.
    faos_Sleep(200);
    EXPECT_EQ(g_cacheEvents, 1u);
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCloseAdapter(other));
}

TEST_F(CacheSparesE2e, TheBatteryDumpAndTheOtherDiagnosticTypes) {
    Collected out;
    // Adapter index 0 through the Ex call; the text starts with two newlines and the heading.
    ASSERT_EQ(FsaDiagnosticEx(h, 0, FSA_DIAG_BATTERY, nullptr, Collect, &out), 1u);
    EXPECT_EQ(out.text.rfind("\n\nBattery Information\n-------------------\nBattery Serial Number:     4711", 0), 0u)
        << out.text;
    EXPECT_NE(out.text.find("\nTemperature:               298.1 K"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("\nCurrent:                   -50 mA"), std::string::npos) << out.text;
    // One value the adapter does not answer shows as unknown.
    ASSERT_EQ(Ctl("fail scsi 8 status 2"), "ok");
    out.text.clear();
    ASSERT_EQ(FsaDiagnostic(h, FSA_DIAG_BATTERY, nullptr, Collect, &out), 1u);
    EXPECT_NE(out.text.find("\nTemperature:               Unknown"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("\nVoltage:                   4100 mV"), std::string::npos) << out.text;
    EXPECT_NE(FsaDiagnosticEx(h, 3, FSA_DIAG_BATTERY, nullptr, Collect, &out), 1u) << "no clustered adapter 3";
    ASSERT_EQ(Ctl("reset counters"), "ok");
    // Reconfigure sends one ct 34 request, the same count loading containers gives.
    EXPECT_EQ(FsaDiagnostic(h, FSA_DIAG_RECONFIGURE, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(Ctl("count ct 34"), "ok 1");
}

}  // namespace
