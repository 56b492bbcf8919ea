// The disk-set layer on the scripted driver: the cluster sender's limits
// and status maps, short and inconsistent replies, creation stamps and
// disk-set numbers, enumeration callbacks, default names, the fixed
// answers of this platform and the bounded cluster-configuration copy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fsa/services/cluster_query.h"
#include "fsa/services/disk_sets.h"
#include "fsa_api.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr size_t kPayload = 32 + CLUSTER_PAYLOAD_OFFSET;  // payload offset in the block

class DiskSetLayer : public ::testing::Test {
protected:
    ScriptedDriver driver;
    TestAdapterContext adapter;
};

// A 473-byte payload is refused with 423 in either direction before any request is expected, while
// 472 bytes still go out as one command 550 of size 480 whose last payload byte, at kPayload +
// 471, must carry the 0xA5 fill.
TEST_F(DiskSetLayer, PayloadsAboveTheBlockAreRefusedBeforeSending) {
    std::vector<uint8_t> request(473, 0xA5);
    EXPECT_EQ(423u, DS_SendReceiveFIB(&adapter.context, CL_HOST_INFO, request.data(), 473, nullptr, 0));
    EXPECT_EQ(423u, DS_SendReceiveFIB(&adapter.context, CL_HOST_INFO, nullptr, 0, request.data(), 473));
    // Reply word 0 is the cluster status, and 1 maps to the caller's 1 (first row of the table
    // below).
    driver.ExpectFib(550, 480).DataWord(0, CL_HOST_INFO).Bytes(kPayload + 471, {0xA5}).ReplyDataWords({{0, 1}});
    EXPECT_EQ(1u, DS_SendReceiveFIB(&adapter.context, CL_HOST_INFO, request.data(), 472, nullptr, 0));
    driver.End();
}

// Each row pairs a cluster status with the FSA status the sender returns; 0xFF, a code with no row
// of its own, lands on 427 like 2.
TEST_F(DiskSetLayer, ClusterStatusesMapByTheTable) {
    const std::vector<std::pair<uint32_t, FSA_STATUS>> table = {
        {1, 1}, {7, 12}, {12, 426}, {19, 536}, {21, 537}, {22, 538}, {23, 539}, {24, 550}, {9, 582}, {17, 459},
        {2, 427}, {0xFF, 427}};
    for (const auto& [cluster, status] : table) EXPECT_EQ(status, DS_MapClusterStatus(cluster)) << cluster;
    // The synchronous path does not exist on this platform.
    EXPECT_EQ(66u, DS_SendReceiveSynchFIB(&adapter.context, CL_ARBITRATE, nullptr, 0, nullptr, 0));
}

// Header.Size covers only 100 payload bytes, fewer than the DRIVE_INFO_SIZE bytes the caller asked
// for, so the reply counts as an error even though its status word is CLS_OK.
TEST_F(DiskSetLayer, AReplyTooShortForItsPayloadIsAnError) {
    driver.ExpectFib(550).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        f.Header.Size = static_cast<uint16_t>(CLUSTER_PAYLOAD_OFFSET + 100);
    });
    uint8_t reply[ds::DRIVE_INFO_SIZE];
    EXPECT_EQ(427u, DS_SendReceiveFIB(&adapter.context, CL_DRIVE_INFO, nullptr, 0, reply, sizeof reply));
    driver.End();
}

TEST_F(DiskSetLayer, InconsistentListsAndMemberCountsAreErrors) {
    // A list count beyond what the host buffer holds.
    driver.ExpectFib(550).DataWord(0, CL_LIST_SETS).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + dsl::Count, 257);
    });
    FSA_DISK_SET list[4];
    // Starts at 99, so the check below proves the failed listing clears the count to 0 and does
    // not leave it stale.
    uint32_t count = 99;
    EXPECT_EQ(38u, DS_GetAllDiskSets(&adapter.context, list, 4, &count));
    EXPECT_EQ(0u, count);
    // More members than the record holds.
    driver.ExpectFib(550).DataWord(0, CL_LIST_MEMBERS).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + dsm::Count, 65);
    });
    FSA_DISK_SET set{};
    set.number = 5;
    std::vector<FSA_STATUS> calls;
    auto member = [](FSA_STATUS s, void* user, FSA_STORAGE_DEVICE*) -> FSA_STATUS {
        static_cast<std::vector<FSA_STATUS>*>(user)->push_back(s);
        return 1;
    };
    // The caller hears the reading's own failure; the callback, 12.
    EXPECT_EQ(38u, FsaEnumDiskSetMembers(adapter.Handle(), &set, member, &calls));
    EXPECT_EQ(std::vector<FSA_STATUS>({12}), calls);
    // A set record, and a drive's record of its set, of more members than a
    // set holds.
    driver.ExpectFib(550).DataWord(0, CL_SET_INFO).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::Number, 5);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::State, ds::STATE_SHARED);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::MemberCount, ds::MAX_MEMBERS + 1);
    });
    // Filled by neither failing call below, then reused for the mismatched-number read; only
    // memberCount is checked, after the drive-info refusal has zeroed it.
    FSA_DISK_SET_INFO info;
    EXPECT_EQ(38u, FsaGetDiskSetInfo(adapter.Handle(), &set, &info));
    driver.ExpectFib(550).DataWord(0, CL_DRIVE_INFO).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::State, ds::STATE_SHARED);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::MemberCount, ds::MAX_MEMBERS + 1);
    });
    uint32_t kind = 0;
    EXPECT_EQ(38u, DS_GetDriveInfo(&adapter.context, 0x100, &info, &kind));
    EXPECT_EQ(0u, info.memberCount);
    // A record of another set than the one asked for.
    driver.ExpectFib(550).DataWord(0, CL_SET_INFO).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::Number, 6);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::State, ds::STATE_SHARED);
    });
    EXPECT_EQ(427u, FsaGetDiskSetInfo(adapter.Handle(), &set, &info));
    driver.End();
}

// Two member handles give two callbacks with status 1, then a closing third call with status 10
// that still carries the last drive (target 3), so three entries are seen for two members.
TEST_F(DiskSetLayer, MembersEndWithOneCallCarryingTen) {
    driver.ExpectFib(550).DataWord(0, CL_LIST_MEMBERS).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + dsm::Count, 2);
        // DriveHandle(bus, target, lun): this one must come back as bus 2, target 1, lun 0 in the
        // first callback.
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + dsm::Handles, DriveHandle(2, 1, 0));
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + dsm::Handles + 4, DriveHandle(2, 3, 1));
    });
    // Repeatedly() lets this one reply answer the drive-information read of each listed member.
    driver.ExpectFib(550).DataWord(0, CL_DRIVE_INFO).Repeatedly().ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        Set32(f.data, CLUSTER_PAYLOAD_OFFSET + ds::State, ds::STATE_PRIVATE);
    });
    struct Seen {
        FSA_STATUS status;
        unsigned bus, target, lun;
    };
    std::vector<Seen> seen;
    auto member = [](FSA_STATUS s, void* user, FSA_STORAGE_DEVICE* d) -> FSA_STATUS {
        static_cast<std::vector<Seen>*>(user)->push_back({s, d->scsi.bus, d->scsi.target, d->scsi.lun});
        return 1;
    };
    FSA_DISK_SET set{};
    set.number = 5;
    EXPECT_EQ(1u, FsaEnumDiskSetMembers(adapter.Handle(), &set, member, &seen));
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(1u, seen[0].status);
    EXPECT_EQ(2u, seen[0].bus);
    EXPECT_EQ(1u, seen[0].target);
    EXPECT_EQ(3u, seen[1].target);
    EXPECT_EQ(1u, seen[1].lun);
    EXPECT_EQ(10u, seen[2].status);
    EXPECT_EQ(3u, seen[2].target);
    driver.End();
}

// A list the adapter refused is that refusal (here cluster status 2), not
// an adapter without disk sets (425).
TEST_F(DiskSetLayer, AFailedListCallsBackOnceWith424) {
    driver.ExpectFib(550).DataWord(0, CL_LIST_SETS).ReplyDataWords({{0, 2}});
    std::vector<FSA_STATUS> calls;
    // A refused list gives the callback no record, so info must be null in the single 424 call.
    auto cb = [](FSA_STATUS s, void* user, FSA_DISK_SET_INFO* info) -> FSA_STATUS {
        EXPECT_EQ(nullptr, info);
        static_cast<std::vector<FSA_STATUS>*>(user)->push_back(s);
        return 1;
    };
    EXPECT_EQ(427u, FsaEnumDiskSets(adapter.Handle(), nullptr, cb, &calls));
    EXPECT_EQ(std::vector<FSA_STATUS>({424}), calls);
    driver.End();
}

// The stamp's high word packs month in bits 0-3, day from bit 4, hour from 10, minute from 16 and
// second from 22; the low word holds the year byte in bits 24-31 over the 0xAAC0 mark. Bytes 0 and
// 96 decode as 2000 and 2096, while 97 and 126 decode as 1997 and 2026, so a byte up to 96 adds
// 2000 and one from 97 adds 1900.
TEST(DiskSetIdentity, CreationStampsDecode) {
    struct Row {
        uint32_t yearByte;
        uint16_t year;
    };
    for (const Row& r : {Row{0, 2000}, Row{96, 2096}, Row{97, 1997}, Row{126, 2026}}) {
        const uint64_t stamp = (static_cast<uint64_t>(12 | (31 << 4) | (23 << 10) | (59 << 16) | (58 << 22)) << 32) |
                               (r.yearByte << 24) | 0xAAC0;
        const FSA_DISK_SET_TIME t = ConvertDiskSetCreationTimeStampToFsaTime(stamp);
        EXPECT_EQ(r.year, t.year) << r.yearByte;
        EXPECT_EQ(12, t.month);
        EXPECT_EQ(31, t.day);
        EXPECT_EQ(23, t.hour);
        EXPECT_EQ(59, t.minute);
        EXPECT_EQ(58, t.second);
        EXPECT_EQ(0, t.zero1);
    }
}

TEST(DiskSetIdentity, NumbersCarryTheFlavourMarksAndTheDate) {
    // Zero sleep lets the number be made at once; setting 1000 afterwards puts back the value the
    // other tests run with.
    DS_SetNumberSleepForTest(0);
    const uint64_t n = GenerateDiskSetNumber();
    DS_SetNumberSleepForTest(1000);
    // The low two bytes are the same 0xC0 and 0xAA marks the stamps above carry, and byte 2 stays
    // zero.
    EXPECT_EQ(0xC0u, n & 0xFF);
    EXPECT_EQ(0xAAu, (n >> 8) & 0xFF);
    EXPECT_EQ(0u, (n >> 16) & 0xFF);
    // The number decodes as a creation stamp, so its date must come out with a month from 1 to 12.
    const FSA_DISK_SET_TIME t = ConvertDiskSetCreationTimeStampToFsaTime(n);
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
}

TEST_F(DiskSetLayer, DefaultNamesNeedRoomForTheNumber) {
    // A length of 11 is refused with 5 before any list request is expected; 12 is accepted, and
    // the call writes back 10, the length of "Untitled-1" without its terminator.
    uint32_t length = 11;
    char text[40] = {};
    EXPECT_EQ(5u, FsaGetNextDiskSetName(adapter.Handle(), &length, text));
    driver.ExpectFib(550).DataWord(0, CL_LIST_SETS).ReplyDataWords({{0, 1}});
    length = 12;
    EXPECT_EQ(1u, FsaGetNextDiskSetName(adapter.Handle(), &length, text));
    EXPECT_STREQ("Untitled-1", text);
    EXPECT_EQ(10u, length);
    driver.End();
}

TEST_F(DiskSetLayer, FixedAnswersOfThisPlatform) {
    FSA_DISK_SET set{};
    FSA_DISKSET_DELETE_ARGS args{};
    // NONE gives 66 like the synchronous sender and the keep-alive; an unknown operation (15) or
    // null arguments give 7; a null handle gives 9.
    EXPECT_EQ(66u, FsaDiskSet(adapter.Handle(), &set, FSA_DISKSET_NONE, &args));
    EXPECT_EQ(7u, FsaDiskSet(adapter.Handle(), &set, 15, &args));
    EXPECT_EQ(7u, FsaDiskSet(adapter.Handle(), &set, FSA_DISKSET_DELETE, nullptr));
    EXPECT_EQ(66u, FsaKeepClaimAlive(adapter.Handle(), &set));
    EXPECT_EQ(9u, FsaDiskSet(nullptr, &set, FSA_DISKSET_DELETE, &args));
    FSA_DISKSET_CREATE_ARGS create{};
    // 65 members is one more than the member record refused at 315 holds, and the create is turned
    // down with 24.
    create.count = 65;
    EXPECT_EQ(24u, FsaDiskSet(adapter.Handle(), &set, FSA_DISKSET_CREATE, &create));
    driver.End();
}

TEST_F(DiskSetLayer, ReadOnlyOpensMayNotChangeDiskSets) {
    // A read-only open may not take ownership: the call ends with 122.
    TestAdapterContext readOnly{FSA_ACC_READ_ONLY, 8};
    FSA_DISK_SET set{};
    FSA_DISKSET_OWNERSHIP_ARGS args{};
    EXPECT_EQ(122u, FsaDiskSet(readOnly.Handle(), &set, FSA_DISKSET_TAKE_OWNERSHIP, &args));
    driver.End();
}

TEST_F(DiskSetLayer, MyConfigCopiesNoMoreThanTheReplyHolds) {
    driver.ExpectFib(550).DataWord(0, CL_CLUSTER_INFO).ReplyFib([](_FIB& f) {
        SetFibDataWord(f, 0, CLS_OK);
        uint8_t* p = f.data + CLUSTER_PAYLOAD_OFFSET;
        Set32(p, cli::BusCount, 16);
        Set32(p, cli::PartnerId, 0x0A1B2C01);
        // Each bus record is 8 bytes with the partner bus first; the values run from 15 down to 0,
        // so records[0] must read 15 and records[15] must read 0.
        for (uint32_t b = 0; b < 16; ++b) Set32(p, cli::BusRecords + 8 * b, 15 - b);
    });
    // 100 zeroed records give room far beyond the 16 the reply holds; records[16] staying zero
    // proves the copy stops at the reply's bus count and does not run on to the caller's 100.
    std::vector<FSA_MY_CONFIG> records(100);
    unsigned count = 100;
    // Starts at 7, so the check below shows the call writes 0 to it.
    uint32_t flag = 7;
    EXPECT_EQ(1u, GetMyConfig(adapter.Handle(), records.data(), &count, 0, &flag));
    EXPECT_EQ(16u, count);
    EXPECT_EQ(0u, flag);
    EXPECT_EQ(0x0A1B2C01u, records[0].partnerId);
    EXPECT_EQ(15u, records[0].partnerBus);
    EXPECT_EQ(0u, records[15].partnerBus);
    EXPECT_EQ(0u, records[16].partnerId);
    driver.End();
}

}  // namespace
