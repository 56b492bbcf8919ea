// Task lists and task details on the scripted driver: what a request 100 to
// 103 reply turns into, the room of the caller's buffer, and the refusals.
#include <cstring>

#include <gtest/gtest.h>

#include "fsa_api.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"
#include "vyx_ct_wire.h"

namespace {

// Offsets count from the start of the whole block, header included. The value is copied in host
// byte order.
void Put32(_FIB& f, size_t offset, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&f) + offset, &v, 4); }

// A request-100 reply describing jobs of the given kinds, ids 11, 12, ...
std::function<void(_FIB&)> AllJobs(std::vector<uint32_t> kinds) {
    // Each job takes a 16-byte entry from offset 40, with its id at +0 and its kind at +4. Three
    // kinds fill 40, 56 and 72, and ids run 11, 12, 13 in the order given.
    return [kinds](_FIB& f) {
        for (size_t i = 0; i < kinds.size(); ++i) {
            Put32(f, 40 + 16 * i, static_cast<uint32_t>(11 + i));
            Put32(f, 44 + 16 * i, kinds[i]);
        }
        // The reply size is what tells the reader how many entries follow offset 40. For example,
        // three kinds give 40 + 48 = 88.
        f.Header.Size = static_cast<uint16_t>(40 + 16 * kinds.size());
    };
}

class Tasks : public ::testing::Test {
protected:
    ScriptedDriver driver;
    TestAdapterContext adapter;
};

TEST_F(Tasks, ListFillsWhatFitsAndCountsEveryTask) {
    // The reply lists three jobs, but 72 bytes hold only two descriptors. The call returns 5,
    // still counts all three, and fills only the first two.
    driver.ExpectFib(700, 68).DataWord(0, 100).ReplyFib(AllJobs({400, 104, 999}));
    FSA_TASK_DESCRIPTOR list[3];
    // The 0xAB fill shows which descriptors the call never wrote.
    std::memset(list, 0xAB, sizeof list);
    unsigned count = 0;
    EXPECT_EQ(5u, FsaGetTaskList(adapter.Handle(), nullptr, nullptr, list, &count, 72));
    EXPECT_EQ(3u, count);
    // Kind 400 becomes function 19 on no container, with an all-ones id. Kind 104 becomes function
    // 20.
    EXPECT_EQ(11u, list[0].taskId);
    EXPECT_EQ(19u, list[0].function);
    EXPECT_EQ(1u, list[0].device.zero);
    EXPECT_EQ(0xFFFFFFFFu, list[0].container.id);
    EXPECT_EQ(12u, list[1].taskId);
    EXPECT_EQ(20u, list[1].function);
    EXPECT_EQ(0xABABABABu, list[2].taskId) << "the third descriptor had no room";

    driver.ExpectFib(700, 68).DataWord(0, 100).ReplyFib(AllJobs({400, 104}));
    count = 0;
    // With no list and no room, the call returns 1 and only reports the count.
    EXPECT_EQ(1u, FsaGetTaskList(adapter.Handle(), nullptr, nullptr, nullptr, &count, 0));
    EXPECT_EQ(2u, count);
    driver.End();
}

TEST_F(Tasks, ADeviceAndAContainerTogetherAreRefusedUnsent) {
    FSA_STORAGE_DEVICE device{};
    tag_FSA_CONTAINER container{1, 0, 0};
    unsigned count = 77;
    // Giving both a device and a container is refused with 7 before any request reaches the
    // driver, and count keeps its earlier 77.
    EXPECT_EQ(7u, FsaGetTaskList(adapter.Handle(), &device, &container, nullptr, &count, 0));
    EXPECT_EQ(77u, count);
    EXPECT_EQ(0u, driver.calls);
}

TEST_F(Tasks, AnOversizedReplyNeverRunsPastTheBlock) {
    // A size of 0xFFFF claims more entries than the block can hold. The count must stay within the
    // entries that fit after offset 40 in 512 bytes, which is (512 - 40) / 16 = 29.
    driver.ExpectFib(700, 68).DataWord(0, 100).ReplyFib([](_FIB& f) { f.Header.Size = 0xFFFF; });
    FSA_TASK_DESCRIPTOR list[40];
    unsigned count = 0;
    FSA_STATUS st = FsaGetTaskList(adapter.Handle(), nullptr, nullptr, list, &count, sizeof list);
    EXPECT_LE(count, (512u - 40u) / 16u);
    // Either status is accepted; the test pins only the bound on count.
    EXPECT_TRUE(st == 1 || st == 5) << st;
    driver.End();
}

struct DetailCase {
    const char* name;
    // 4 and 5 make the call return 100 and 111 without reading a report. Only 0 lets the report at
    // offset 40 be read.
    uint32_t word1;      // 4 / 5 / 0 (report follows)
    uint32_t status;     // report status
    uint32_t total, done;
    FSA_STATUS result;
    uint32_t state, progress;
};
void PrintTo(const DetailCase& c, std::ostream* os) { *os << c.name; }

class TaskDetails : public ::testing::TestWithParam<DetailCase> {
protected:
    ScriptedDriver driver;
    TestAdapterContext adapter;
};

TEST_P(TaskDetails, ReportBecomesStateAndProgress) {
    const DetailCase& c = GetParam();
    // Request 103 asks for task 42. The report carries id, kind, status, total, done and the two
    // specific words at offsets 40, 44, 56, 60, 64, 68 and 72, so 36 bytes follow the 40-byte
    // start.
    driver.ExpectFib(700, 68).DataWord(0, 103).DataWord(1, 42).ReplyFib([c](_FIB& f) {
        Put32(f, 36, c.word1);
        Put32(f, 40, 42);
        Put32(f, 44, 400);  // a job on no object
        Put32(f, 56, c.status);
        Put32(f, 60, c.total);
        Put32(f, 64, c.done);
        Put32(f, 68, 5);
        Put32(f, 72, 6);
        f.Header.Size = 40 + 36;
    });
    FSA_TASK_INFO info;
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(c.result, FsaGetTaskDetails(adapter.Handle(), 42, &info));
    // Only a result of 1 fills info, so the other cases check the status alone.
    if (c.result == 1) {
        EXPECT_EQ(42u, info.descriptor.taskId);
        EXPECT_EQ(c.state, info.state);
        EXPECT_EQ(c.progress, info.progress);
        EXPECT_EQ(5u, info.specific1);
        EXPECT_EQ(6u, info.specific2);
    }
}

// Progress is done per 1000 of total: 1 of 3 gives 333, 500 of 1000 gives 500, and 2 of 10 gives
// 200. A finished status gives 1000 whatever the amounts, and a zero total gives 0. The huge pair
// needs 64-bit products: 0x7FFFFFFF × 1000 / 0xFFFFFFFF is just under 500, so 499. Status 102 maps
// to state 0, 101 to 1, 1 to 2, 4 to 3, 3 to 4, and any other status to 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, TaskDetails,
    ::testing::Values(DetailCase{"NoSuchTask", 4, 102, 10, 1, 100, 0, 0},
                      DetailCase{"TaskGone", 5, 102, 10, 1, 111, 0, 0},
                      DetailCase{"RunningThird", 0, 102, 3, 1, 1, 0, 333},
                      DetailCase{"Suspended", 0, 101, 1000, 500, 1, 1, 500},
                      DetailCase{"FinishedIsWhole", 0, 1, 10, 2, 1, 2, 1000},
                      DetailCase{"EndedStatus3", 0, 3, 10, 2, 1, 4, 200},
                      DetailCase{"EndedStatus4", 0, 4, 10, 2, 1, 3, 200},
                      DetailCase{"UnknownStatus", 0, 77, 10, 2, 1, 5, 200},
                      DetailCase{"ZeroTotalNoFault", 0, 102, 0, 9, 1, 0, 0},
                      DetailCase{"HugeAmountsIn64Bits", 0, 102, 0xFFFFFFFFu, 0x7FFFFFFFu, 1, 0, 499}),
    [](const ::testing::TestParamInfo<DetailCase>& i) { return i.param.name; });

}  // namespace
