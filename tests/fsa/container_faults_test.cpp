// Adapter answers that are short, too long or inconsistent end the query
// with an error status: no crash, no write past a buffer, no endless loop.
#include <cstring>
#include <functional>
#include <string>

#include "container_fixture.h"
#include "fsa/container/partition_cache.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr unsigned long kSendFib = 0x42008;

// Block offsets of a container-command reply.
constexpr size_t kVm = 32, kCt = 36, kW0 = 40, kW1 = 44, kW2 = 48, kPayload = 64;

struct Craft {
    const char* what;
    uint32_t ct;      // CT command whose first reply is changed
    std::function<void(uint8_t*)> change;
    FSA_STATUS expected;
};

// Applies change to the first reply of CT command ct (not to continuation
// packets).
void Install(EmulatedAdapter& a, uint32_t ct, std::function<void(uint8_t*)> change) {
    a.emu.replyHook = [ct, change](unsigned long request, uint8_t* block) {
        if (request != kSendFib || Get16(block, 4) != 500 || Get32(block, kCt) != ct) return;
        change(block);
    };
}

class ContainerFaults : public ::testing::TestWithParam<Craft> {};

TEST_P(ContainerFaults, QueryEndsWithAnErrorStatus) {
    const Craft& c = GetParam();
    EmulatedAdapter a;
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    Install(a, c.ct, c.change);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER + 64, 0xEE);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{2, 0, 0x0A1B2C00};
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), c.expected) << c.what;
    for (size_t i = FSA_CONTAINER_INFO_BUFFER; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xEE) << "written past the record";
    // Once the adapter answers properly again, the same query succeeds.
    a.emu.replyHook = nullptr;
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ContainerFaults,
    ::testing::Values(
        // The partition table, slice count and master block size what the
        // library allocates: counts past what the adapter can hold are
        // inconsistent replies, one past as well as absurd ones.
        Craft{"table size", vyxct::CT_GET_PARTITION_COUNT, [](uint8_t* b) { Set32(b, kW0, 0x7FFFFFFF); }, 38},
        Craft{"table size one past", vyxct::CT_GET_PARTITION_COUNT, [](uint8_t* b) { Set32(b, kW0, 4097); }, 38},
        Craft{"slice count", vyxct::CT_GET_SLICE_COUNT, [](uint8_t* b) { Set32(b, kW0, 100000); }, 38},
        Craft{"slice count one past", vyxct::CT_GET_SLICE_COUNT, [](uint8_t* b) { Set32(b, kW0, 1281); }, 38},
        Craft{"master block entries", vyxct::CT_READ_MBR, [](uint8_t* b) { Set32(b, kPayload + 4, 1u << 30); }, 38},
        Craft{"master block entries one past", vyxct::CT_READ_MBR,
              [](uint8_t* b) { if (Get32(b, kPayload + 4) != 0) Set32(b, kPayload + 4, 257); }, 38},
        // A description answered in one packet where pieces were due.
        Craft{"one packet for 840 bytes", vyxct::CT_GET_CONTAINER_INFO,
              [](uint8_t* b) { Set32(b, kW0, 4); Set32(b, kW1, 0); }, 110},
        // A reply to another command.
        Craft{"wrong echo", vyxct::CT_GET_CONTAINER_INFO, [](uint8_t* b) { Set32(b, kCt, 3); }, 38},
        // The adapter refuses the block; the older form it then asks for is
        // answered in one packet where 452 bytes were due.
        Craft{"refused", vyxct::CT_GET_CONTAINER_INFO, [](uint8_t* b) { Set32(b, kVm, 1); }, 110},
        // A partition read that fails.
        Craft{"partition read", vyxct::CT_GET_PARTITION_INFO, [](uint8_t* b) { Set32(b, kW0, 69); }, 39},
        // A description whose partition count exceeds its member list.
        Craft{"partition count", vyxct::CT_CONTINUE_DATA,
              [](uint8_t* b) {
                  // The second piece holds bytes 432.. of the description.
                  if (Get32(b, 52) != 0 && Get32(b, kPayload + (532 - 432)) != 0 && Get32(b, kPayload + (532 - 432)) < 200)
                      Set32(b, kPayload + (532 - 432), 5000);
              },
              38}));

TEST(ContainerFaultsTotal, AnAnnouncedTotalLongerThanTheRecordIsCut) {
    EmulatedAdapter a;
    // The description is announced as 1000 bytes, longer than its 840.
    Install(a, vyxct::CT_GET_CONTAINER_INFO, [](uint8_t* b) {
        if (Get32(b, kW0) == vyxct::CTS_CONTINUATION_DATA) Set32(b, kW1, 1000);
    });
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{0, 0, 0x0A1B2C00};
    const FSA_STATUS st = FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER);
    EXPECT_TRUE(st == FSA_STS_SUCCESS || st == 38 || st == 39) << st;
}

// Container numbers fit a byte: a count up to 256 is walked to its end, one
// past it (or an absurd one) is an inconsistent reply before any number is
// asked for.
TEST(ContainerFaultsCount, AContainerCountPastTheNumbersIsAnInconsistentReply) {
    for (uint32_t count : {256u, 257u, 0xFFFFFFFFu}) {
        EmulatedAdapter a;
        Install(a, vyxct::CT_GET_CONTAINER_COUNT, [count](uint8_t* b) { Set32(b, kW0, count); });
        FSA_STATUS end = 0;
        auto list = a.Enumerate(&end);
        if (count == 256u) {
            EXPECT_EQ(end, 17u) << count;
            EXPECT_EQ(list.size(), 3u) << count;
        } else {
            EXPECT_EQ(end, 38u) << count;
            EXPECT_TRUE(list.empty()) << count;
        }
    }
}

TEST(ContainerFaultsStatus, InjectedStatusesMapToTheirFailures) {
    EmulatedAdapter a;
    // A description read whose CT status says "not found" and no record.
    EXPECT_EQ(a.emu.Control("fail ct 3 status 69"), "ok");
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{1, 0, 0x0A1B2C00};
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), 39u);
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(a.emu.Control("container 9 list"), "error no adapter 9");
    EXPECT_EQ(a.emu.Control("container 0 list"), "ok 0 1 2");
}

}  // namespace
