// Seeded fuzzing of the adapter's container-command replies: whatever words
// of one reply are changed, a walk over every container ends, never writes
// past the caller's record, and succeeds again once the adapter answers
// properly.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr unsigned long kSendFib = 0x42008;
constexpr size_t kBlock = 512, kFirstWord = 32;

// Containers of every kind the emulator models: plain, redundant with a
// missing and a dead member, made of containers, a snapshot and a phantom.
const char* kLayout = R"({"adapters":[{"index":0,"buses":2,
  "disks":[{"bus":0,"target":0,"size":4294967296},{"bus":0,"target":1,"size":4294967296},
           {"bus":0,"target":2,"size":4294967296},{"bus":1,"target":0,"size":4294967296},
           {"bus":1,"target":1,"size":4294967296}],
  "containers":[
    {"number":0,"type":"volume","name":"Vol","members":[{"disk":[0,0,0],"size":67108864}]},
    {"number":1,"type":"mirror","members":[{"disk":[0,1,0],"size":67108864},{"disk":[1,0,0],"size":67108864,"dead":true}]},
    {"number":2,"type":"raid5","chunk":32768,"members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864},
      {"disk":[0,2,0],"size":67108864},{"disk":[1,1,0],"size":67108864,"missing":true}]},
    {"number":3,"type":"stripe","members":[{"container":4},{"container":5}]},
    {"number":4,"type":"mirror","members":[{"disk":[0,2,0],"size":67108864},{"disk":[1,0,0],"size":67108864}]},
    {"number":5,"type":"mirror","members":[{"disk":[0,0,0],"size":67108864},{"disk":[1,1,0],"size":67108864}]},
    {"number":6,"type":"snapshot","source":0,"backing":7},
    {"number":7,"type":"volume","members":[{"disk":[1,1,0],"size":67108864}]},
    {"number":8,"type":"stripe","configured":false,"members":[{"disk":[0,1,0],"size":67108864},{"disk":[1,0,0],"size":67108864}]}
  ]}]})";

// Walks every container into a record with a guard area behind it; false
// when a query wrote past the record.
bool Walk(EmulatedAdapter& a, size_t* shown) {
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER + 256, 0xEE);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    *shown = 0;
    FSA_STATUS st = FsaGetContainerInfo(a.handle(), 1, nullptr, info, FSA_CONTAINER_INFO_BUFFER);
    for (int guard = 0; st == FSA_STS_SUCCESS && guard < 200; ++guard) {
        ++*shown;
        tag_FSA_CONTAINER tag = info->Container;
        // The single query of the same container takes the other path.
        st = FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER);
        if (st != FSA_STS_SUCCESS) break;
        st = FsaGetContainerInfo(a.handle(), 1, &tag, info, FSA_CONTAINER_INFO_BUFFER);
    }
    for (size_t i = FSA_CONTAINER_INFO_BUFFER; i < buffer.size(); ++i)
        if (buffer[i] != 0xEE) return false;
    return true;
}

TEST(ContainerReplyFuzz, AnyChangedReplyEndsTheWalkInsideTheRecord) {
    EmulatedAdapter clean(kLayout);
    ASSERT_EQ(clean.load, FSA_STS_SUCCESS);
    size_t expected = 0;
    ASSERT_TRUE(Walk(clean, &expected));
    ASSERT_EQ(expected, 10u);  // the snapshotted source's data shows at a hidden number too

    // Container-command replies the first walk of a fresh adapter receives.
    EmulatedAdapter counted(kLayout);
    unsigned replies = 0;
    counted.emu.replyHook = [&](unsigned long request, uint8_t* block) {
        if (request == kSendFib && Get16(block, 4) == 500) ++replies;
    };
    size_t shown = 0;
    ASSERT_TRUE(Walk(counted, &shown));
    ASSERT_GT(replies, 20u);

    const uint32_t values[] = {0, 1, 2, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 63, 64, 129, 130, 431, 432, 433, 840, 4084, 65535};
    // Seeds 1 to 100, and seeds of a longer run that once left a trace of
    // the corrupted reply in the library's caches.
    std::vector<unsigned> seeds;
    for (unsigned seed = 1; seed <= 100; ++seed) seeds.push_back(seed);
    for (unsigned seed : {4412u, 9765u, 17433u, 18606u}) seeds.push_back(seed);
    for (unsigned seed : seeds) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        EmulatedAdapter a(kLayout);
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        const unsigned target = rng() % replies;
        const unsigned words = 1 + rng() % 3;
        unsigned seen = 0;
        a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
            if (request != kSendFib || Get16(block, 4) != 500 || seen++ != target) return;
            for (unsigned w = 0; w < words; ++w) {
                // Mostly the status, echo and count words and the start of
                // the data, where every reply has something to say.
                const size_t span = rng() % 2 ? 24 : (kBlock - kFirstWord) / 4;
                const size_t at = kFirstWord + 4 * (rng() % span);
                const uint32_t v = rng() % 4 == 0 ? static_cast<uint32_t>(rng()) : values[rng() % (sizeof values / 4)];
                Set32(block, at, v);
            }
        };
        ASSERT_TRUE(Walk(a, &shown)) << "written past the record";
        EXPECT_LE(shown, 64u);
        // The adapter answers properly again: the whole walk comes back.
        a.emu.replyHook = nullptr;
        ASSERT_TRUE(Walk(a, &shown));
        EXPECT_EQ(shown, expected);
    }
}

// Replies that once left what they said in the caches until the adapter
// was closed: a count that contradicts the partitions the adapter holds.
// The walk they spoil may miss containers; the next walk asks again and
// shows them all.
TEST(ContainerReplyFuzz, ACountThatContradictsTheTableIsNotKept) {
    EmulatedAdapter clean(kLayout);
    ASSERT_EQ(clean.load, FSA_STS_SUCCESS);
    size_t expected = 0;
    ASSERT_TRUE(Walk(clean, &expected));
    const char* faults[] = {
        "fail ct 1 word 2 value 0 once",  // no slices: the unconfigured stripe's partitions unread
        "fail ct 1 word 2 value 2 once",  // fewer slices than the partitions lie on
        "fail ct 2 word 2 value 0 once",  // no partitions in memory beside configured ones on disk
    };
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        EmulatedAdapter a(kLayout);
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        ASSERT_EQ(a.emu.Control(fault), "ok");
        size_t shown = 0;
        ASSERT_TRUE(Walk(a, &shown));
        ASSERT_TRUE(Walk(a, &shown));
        EXPECT_EQ(shown, expected);
    }
}

}  // namespace
