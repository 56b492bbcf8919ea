// A container description's answer status is the container's kind. The
// readers of a description decide by it (which side of a snapshot pair,
// what a delete removes first, which checks hold, how the partitions and
// cache settings are found), so an answer whose status is no kind of the
// adapter's containers must end the call as an inconsistent reply (38),
// never pass for a container of some kind; the container information tells
// a kind it does not know with its own status (61). Each reader below is
// called with each description read of its healthy call answered, in turn,
// with such a status (the description itself left as the adapter sent it),
// up to the first request that changes the adapter; the call must end with
// one of those two statuses and leave the adapter as it was, or, where the
// answer decides nothing, end as the healthy call does.
#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "config.h"
#include "container_fixture.h"
#include "emulator.h"
#include "fsa/container/ct_send.h"
#include "fsa_cache_nvram.h"
#include "fsa_easy.h"
#include "vyx_ct_wire.h"

namespace {

using namespace vyxct;

constexpr unsigned long kSendFib = 0x42008;
// Block offsets of a container-command reply.
constexpr size_t kCt = 36, kW0 = 40, kW2 = 48;
// The container information's status for a description of a kind it does
// not know.
constexpr FSA_STATUS kUnknownKind = 61;

// Volume 0 with its snapshot 6 (backing 7), volume 1, a RAID-5 2.
const char* const kLayout = R"({"adapters":[{"index":0,"buses":2,
  "disks":[{"bus":0,"target":0,"size":4294967296},{"bus":0,"target":1,"size":4294967296},
           {"bus":0,"target":2,"size":4294967296},{"bus":1,"target":0,"size":4294967296}],
  "containers":[
    {"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]},
    {"number":1,"type":"volume","members":[{"disk":[1,0,0],"size":67108864}]},
    {"number":2,"type":"raid5","members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864},
      {"disk":[0,2,0],"size":67108864}]},
    {"number":6,"type":"snapshot","source":0,"backing":7},
    {"number":7,"type":"volume","members":[{"disk":[0,1,0],"size":67108864}]}]}]})";

// The container commands that only read (the description, partitions,
// slices, master blocks, names, existence and identity queries, the
// configuration re-read); any other one changes the adapter.
bool OnlyReads(uint32_t ct) {
    static const std::vector<uint32_t> reads = {1,  2,  3,  4,  5,  11, 13, 15,  16,  19,  20,  22,  34,  43,  58, 62,
                                                63, 64, 83, 84, 85, 86, 87, 90, 107, 110, 130, 153, 154, 165, 167, 178};
    return std::find(reads.begin(), reads.end(), ct) != reads.end();
}

FSA_STATUS Operation(EmulatedAdapter& a, uint32_t n, uint32_t op) {
    tag_FSA_CONTAINER t;
    CT_GetStandardID(a.ctx(), &t, n);
    return FsaContainer(a.handle(), &t, static_cast<FSA_CONTAINER_OPERATION>(op), nullptr);
}

FSA_STATUS CountPartition(unsigned, void*, const tag_FSA_CONTAINER*, const FSA_PARTITION*, void*) { return 1; }

struct Reader {
    const char* what;
    std::function<FSA_STATUS(EmulatedAdapter&)> call;
};

const std::vector<Reader>& Readers() {
    static const std::vector<Reader> readers = {
        {"the partitions of a RAID-5",
         [](EmulatedAdapter& a) {
             tag_FSA_CONTAINER c = {2, 0, 0};
             tag_FSA_GENERATION g = {0};
             return FsaEnumPartitionsByContainer(a.handle(), &g, &c, CountPartition, nullptr);
         }},
        {"the cache settings of a snapshot",
         [](EmulatedAdapter& a) {
             tag_FSA_CONTAINER t;
             CT_GetStandardID(a.ctx(), &t, 6);
             tag_FSA_CONTAINER_PARAMS params{};
             return FsaContainerGetCacheParams(a.handle(), &t, &params);
         }},
        {"the lock of a volume", [](EmulatedAdapter& a) { return Operation(a, 1, FSA_CO_LOCK); }},
        {"the scrub of a RAID-5", [](EmulatedAdapter& a) { return Operation(a, 2, FSA_CO_SCRUB); }},
        {"the delete of a volume", [](EmulatedAdapter& a) { return Operation(a, 1, FSA_CO_DELETE_ALWAYS); }},
        // Which side of the pair it is decides what goes first: the snapshot.
        {"the delete of a snapshot's source", [](EmulatedAdapter& a) { return Operation(a, 0, FSA_CO_DELETE_ALWAYS); }},
        {"the delete of a snapshot", [](EmulatedAdapter& a) { return Operation(a, 6, FSA_CO_DELETE_ALWAYS); }},
    };
    return readers;
}

// A healthy call: its description reads before its first change, its
// status and the adapter it leaves.
struct Healthy {
    unsigned reads = 0;
    FSA_STATUS status = 0;
    std::string after;
};

std::string Adapter(EmulatedAdapter& a) { return vyxemu::ConfigToJson(a.emu.Emulator().CurrentConfig()).dump(); }

Healthy HealthyCall(const Reader& r) {
    EmulatedAdapter a(kLayout);
    Healthy h;
    bool changed = false;
    a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
        if (request != kSendFib || Get16(block, 4) != 500 || changed) return;
        const uint32_t ct = Get32(block, kCt);
        if (ct == CT_GET_CONTAINER_INFO) ++h.reads;
        else if (!OnlyReads(ct)) changed = true;
    };
    h.status = r.call(a);
    a.emu.replyHook = nullptr;
    h.after = Adapter(a);
    return h;
}

class DescriptionKinds : public ::testing::TestWithParam<Reader> {};

TEST_P(DescriptionKinds, AStatusThatIsNoKindIsAnInconsistentReply) {
    const Reader& r = GetParam();
    const Healthy healthy = HealthyCall(r);
    ASSERT_EQ(healthy.status, FSA_STS_SUCCESS) << r.what;
    ASSERT_GT(healthy.reads, 0u) << r.what;
    // No container kind: below the first, past the last (a legacy
    // container, 8), a status the adapter's refusals use (9), and the top
    // of the partition records' type codes (14).
    for (uint32_t status : {0u, 9u, 14u}) {
        for (unsigned k = 1; k <= healthy.reads; ++k) {
            SCOPED_TRACE(std::string(r.what) + ", description read " + std::to_string(k) + " answered with status " +
                         std::to_string(status));
            EmulatedAdapter a(kLayout);
            ASSERT_EQ(a.load, FSA_STS_SUCCESS);
            const std::string before = Adapter(a);
            unsigned seen = 0;
            a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
                if (request != kSendFib || Get16(block, 4) != 500 || Get32(block, kCt) != CT_GET_CONTAINER_INFO)
                    return;
                if (++seen != k) return;
                // A continued answer carries its status in word 2.
                Set32(block, Get32(block, kW0) == CTS_CONTINUATION_DATA ? kW2 : kW0, status);
            };
            const FSA_STATUS st = r.call(a);
            a.emu.replyHook = nullptr;
            // Refused, changing nothing; or, where the answer decides
            // nothing (a member's kind the information names unknown), the
            // healthy call's outcome.
            if (st == FSA_STS_WRONG_RESPONSE || st == kUnknownKind) {
                EXPECT_EQ(Adapter(a), before);
            } else {
                EXPECT_EQ(st, healthy.status);
                EXPECT_EQ(Adapter(a), healthy.after);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, DescriptionKinds, ::testing::ValuesIn(Readers()),
                         [](const ::testing::TestParamInfo<Reader>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

}  // namespace
