// Adapter answers that are short, too long or inconsistent end the query
// with an error status: no crash, no write past a buffer, no endless loop.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "fsa/container/partition_cache.h"
#include "fsa_cache_nvram.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr unsigned long kSendFib = 0x42008;

// Block offsets of a container-command reply.
constexpr size_t kVm = 32, kCt = 36, kW0 = 40, kW1 = 44, kW2 = 48, kDestLength = 60, kPayload = 64;

// A query of the library: its status, and whether it wrote past its record.
using Query = std::function<FSA_STATUS(EmulatedAdapter&, bool* wrotePast)>;

// A container description (CT 178), with the partition cache it builds
// first (CT 2, 1, 15, 85, 86).
FSA_STATUS DescriptionQuery(EmulatedAdapter& a, bool* wrotePast) {
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER + 64, 0xEE);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{2, 0, 0x0A1B2C00};
    const FSA_STATUS st = FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER);
    for (size_t i = FSA_CONTAINER_INFO_BUFFER; i < buffer.size(); ++i)
        if (buffer[i] != 0xEE) *wrotePast = true;
    return st;
}

// The adapter's cache figures (CT 112, a continued answer sized by the
// container numbers).
FSA_STATUS CacheQuery(EmulatedAdapter& a, bool*) {
    FSA_GLOBAL_CACHE_PARAMS params;
    return FsaContainerGetGlobalCacheParams(a.handle(), &params);
}

struct Craft {
    const char* what;
    uint32_t ct;      // CT command whose first reply is changed
    std::function<void(uint8_t*)> change;
    FSA_STATUS expected;
    // The reply changed is the last one read: nothing is sent after it.
    bool last = false;
    Query query = DescriptionQuery;
    // With last: a count past its room in a walk of the partition list,
    // which a drive that left may explain (it renumbers the slices between
    // two reads), is followed by the walk rule's evidence reads alone (the
    // configuration age, the slice count); nothing of the answer (no piece,
    // no stop) nor of another walk.
    bool evidenceAfter = false;
};

// Applies change to the first reply of CT command ct (not to continuation
// packets); *after counts the container commands sent once it was changed.
void Install(EmulatedAdapter& a, uint32_t ct, std::function<void(uint8_t*)> change, unsigned* after = nullptr,
             std::vector<uint32_t>* sentAfter = nullptr) {
    auto changed = std::make_shared<bool>(false);
    a.emu.replyHook = [ct, change, after, sentAfter, changed](unsigned long request, uint8_t* block) {
        if (request != kSendFib || Get16(block, 4) != 500) return;
        if (*changed && after != nullptr) ++*after;
        if (*changed && sentAfter != nullptr) sentAfter->push_back(Get32(block, kCt));
        if (Get32(block, kCt) != ct) return;
        change(block);
        *changed = true;
    };
}

// A continued answer announced one byte longer than the area the library
// gave for it (the request's destination length, which the reply keeps); an
// answer that fits one packet is announced as continued to the same end.
void OnePastTheArea(uint8_t* b) {
    if (Get32(b, kW0) != vyxct::CTS_CONTINUATION_DATA) {
        Set32(b, kW2, Get32(b, kW0));
        Set32(b, kW0, vyxct::CTS_CONTINUATION_DATA);
    }
    Set32(b, kW1, Get32(b, kDestLength) + 1);
}

class ContainerFaults : public ::testing::TestWithParam<Craft> {};

TEST_P(ContainerFaults, QueryEndsWithAnErrorStatus) {
    const Craft& c = GetParam();
    EmulatedAdapter a;
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    unsigned after = 0;
    std::vector<uint32_t> sentAfter;
    Install(a, c.ct, c.change, &after, &sentAfter);
    bool wrotePast = false;
    EXPECT_EQ(c.query(a, &wrotePast), c.expected) << c.what;
    EXPECT_FALSE(wrotePast) << "written past the record";
    if (c.last && !c.evidenceAfter) {
        EXPECT_EQ(after, 0u) << "requests sent after the inconsistent reply";
    }
    if (c.last && c.evidenceAfter) {
        // At most one age and one slice count, once each.
        std::vector<uint32_t> evidence;
        for (const uint32_t ct : sentAfter)
            if (ct == vyxct::CT_READ_CONFIG_AGE || ct == vyxct::CT_GET_SLICE_COUNT) evidence.push_back(ct);
        EXPECT_EQ(evidence, sentAfter) << "other requests than the evidence after the inconsistent reply";
        EXPECT_LE(sentAfter.size(), 2u);
        EXPECT_LE(std::count(sentAfter.begin(), sentAfter.end(), uint32_t{vyxct::CT_READ_CONFIG_AGE}), 1);
    }
    // Once the adapter answers properly again, the same query succeeds.
    a.emu.replyHook = nullptr;
    EXPECT_EQ(c.query(a, &wrotePast), FSA_STS_SUCCESS);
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
              38},
        // Continued answers announced one byte longer than the area the
        // library sized for them: the in-memory partition table (sized by
        // CT 2), a disk's partitions (sized by its master block), the
        // description and the cache figures (sized by the container count).
        Craft{"partition table total", vyxct::CT_GET_PARTITION_TABLE, OnePastTheArea, 38, true, DescriptionQuery, true},
        Craft{"disk partitions total", vyxct::CT_GET_DISK_PARTITIONS, OnePastTheArea, 38, true, DescriptionQuery, true},
        Craft{"description total", vyxct::CT_GET_CONTAINER_INFO, OnePastTheArea, 38, true},
        Craft{"cache figures total", 112, OnePastTheArea, 38, true, CacheQuery}),
    [](const ::testing::TestParamInfo<Craft>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != 0; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(ContainerFaultsTotal, AnAnnouncedTotalLongerThanTheRecordIsAnInconsistentReply) {
    EmulatedAdapter a;
    // The description is announced as 1000 bytes, longer than its 840: no
    // piece of it is fetched and no stop sent.
    unsigned after = 0;
    Install(a, vyxct::CT_GET_CONTAINER_INFO, [](uint8_t* b) {
        if (Get32(b, kW0) == vyxct::CTS_CONTINUATION_DATA) Set32(b, kW1, 1000);
    }, &after);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{0, 0, 0x0A1B2C00};
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), 38u);
    EXPECT_EQ(after, 0u) << "requests sent after the inconsistent reply";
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
