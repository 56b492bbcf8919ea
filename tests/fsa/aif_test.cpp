// Adapter-initiated blocks without an adapter: the translation of event
// notifications, the filter's effects on the context, the general callback
// and the queue with its duplicate rule.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "fsa/core/context.h"
#include "fsa/services/aif_events.h"
#include "fsa_test_context.h"
#include "test_names.h"

namespace {

// An event notification block: kind 1, the code at offset 40, then words.
_FIB EventFib(uint32_t code, std::vector<uint32_t> words = {}) {
    // Builds a zeroed block and writes the kind into word 0, the code into word 2 and any extra
    // words from word 3 on.
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    SetFibDataWord(fib, 0, AIF_KIND_EVENT);
    SetFibDataWord(fib, 2, code);
    for (size_t i = 0; i < words.size(); ++i) SetFibDataWord(fib, 3 + static_cast<unsigned>(i), words[i]);
    // The size covers the header and code plus four bytes per extra word; two extra words give 52.
    fib.Header.Size = static_cast<uint16_t>(44 + 4 * words.size());
    return fib;
}

// A job-progress block with reports of 36 bytes: {job id, ..., status at
// word 4, done at word 6}.
_FIB JobFib(std::vector<std::vector<uint32_t>> reports) {
    // Report r occupies nine words starting at word 2 + 9r, which is 36 bytes. Three reports
    // therefore give a size of 40 + 108 = 148.
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    SetFibDataWord(fib, 0, AIF_KIND_JOB_PROGRESS);
    for (size_t r = 0; r < reports.size(); ++r)
        for (size_t w = 0; w < reports[r].size(); ++w)
            SetFibDataWord(fib, static_cast<unsigned>(2 + 9 * r + w), reports[r][w]);
    fib.Header.Size = static_cast<uint16_t>(40 + 36 * reports.size());
    return fib;
}

// One row of the translation table. It holds the event code and the words after it, whether the
// parser should accept the block, the bit it should report, and the detail words to check as
// word/value pairs.
struct TranslationCase {
    const char* what;
    uint32_t code;
    std::vector<uint32_t> words;
    bool accepted;
    uint32_t bit;
    std::vector<std::pair<unsigned, uint32_t>> details;  // word, value
};

// Lets gtest print a case by its description.
std::ostream& operator<<(std::ostream& os, const TranslationCase& c) { return os << c.what; }

// Put into the adapter's serial number; several codes copy it into a detail word.
constexpr uint32_t kSerial = 0x0A1B2C00;

// In the disk failure row, the input packs three fields at bits 7 and up, bits 4 to 6 and bits 0
// to 3: 2<<7 | 3<<4 | 4 = 0x134. The parser moves them into bytes 0, 2 and 1 of detail word 1,
// giving 2 | 4<<8 | 3<<16 = 0x30402. Container event kinds 4, 24 and 39 are kept, while 2 and 40
// are dropped. The failover container must not pass HighestContainer: 31 is accepted and 40 is
// refused.
const TranslationCase kTranslations[] = {
    {"configuration changed", 3, {}, true, 0x4, {}},
    {"container changed", 4, {5}, true, 0x20, {{0, 5}, {1, 0}, {2, kSerial}}},
    {"disk failure", 5, {(2u << 7) | (3u << 4) | 4u}, true, 0x8, {{0, 0}, {1, 2u | (4u << 8) | (3u << 16)}, {2, kSerial}}},
    {"container event kind 4", 7, {6, 4}, true, 0x100, {{0, 6}, {3, 1}}},
    {"container event kind 24", 7, {6, 24}, true, 0x100, {{3, 18}}},
    {"container event kind 39", 7, {6, 39}, true, 0x100, {{3, 0}}},
    {"container event kind 2 dropped", 7, {6, 2}, false, 0, {}},
    {"container event kind 40 dropped", 7, {6, 40}, false, 0, {}},
    {"paused", 9, {}, true, 0x400, {}},
    {"resumed", 10, {}, true, 0x800, {}},
    {"failover within the containers", 11, {31}, true, 0x1000, {{0, 31}}},
    {"failover beyond the highest container", 11, {40}, false, 0, {}},
    {"rebuild done", 12, {2}, true, 0x100, {{0, 2}, {3, 19}}},
    {"enclosure", 13, {1, 2, 7}, true, 0x2000, {{0, 1}, {1, 2}, {2, 7}, {3, kSerial}}},
    {"enclosure 26", 13, {1, 2, 26}, true, 0x2000, {{2, 20}, {3, kSerial}}},
    {"enclosure 20 kept empty", 13, {1, 2, 20}, true, 0x2000, {{2, 0}, {3, 0}}},
    {"SMART through the enclosure", 13, {1, 0x83, 22}, true, 0x100000, {{0, 0}, {1, 1u | (3u << 8)}, {3, 1}}},
    // States are mapped (0 0, 1 2, 2 3, 3 1); the condition reads the adapter's
    // own states: 0 dead, 1 low, 2 good, 3 reconditioning.
    {"battery low after reconditioning", 14, {0, 1, 3}, true, 0x4000, {{0, 1}, {1, 2}, {2, 7}, {3, kSerial}}},
    {"battery low after dead", 14, {0, 1, 0}, true, 0x4000, {{0, 0}, {1, 2}, {2, 2}}},
    {"battery low after good", 14, {0, 1, 2}, true, 0x4000, {{0, 3}, {1, 2}, {2, 3}}},
    {"battery dead after good", 14, {0, 0, 2}, true, 0x4000, {{0, 3}, {1, 0}, {2, 1}}},
    {"battery dead after reconditioning", 14, {0, 0, 3}, true, 0x4000, {{0, 1}, {1, 0}, {2, 6}}},
    {"battery reconditioning", 14, {0, 3, 0}, true, 0x4000, {{0, 0}, {1, 1}, {2, 5}}},
    {"battery good after good", 14, {0, 2, 2}, true, 0x4000, {{0, 3}, {1, 3}, {2, 4}}},
    {"battery good after reconditioning", 14, {0, 2, 3}, true, 0x4000, {{0, 1}, {1, 3}, {2, 8}}},
    {"battery state beyond 3", 14, {0, 7, 2}, true, 0x4000, {{0, 3}, {1, 0}, {2, 0}}},
    {"partner up", 19, {1}, true, 0x2000000, {{0, 2}}},
    {"partner down", 19, {2}, true, 0x2000000, {{0, 1}}},
    {"disk set", 20, {13, 1, 2, 3, 4}, true, 0x400000, {{0, 2}, {1, 1}, {2, 4}, {3, 3}, {8, 15}, {9, kSerial}}},
    {"code 2 has no bit", 2, {}, true, 0, {}},
    {"code 22 has no bit", 22, {}, true, 0, {}},
};

// Gives every case the same adapter serial and a highest container of 31, which bounds the
// failover rows.
class AifTranslation : public ::testing::TestWithParam<TranslationCase> {
protected:
    AifTranslation() {
        adapter.context.generalInfo.SerialNumber = kSerial;
        adapter.context.generalInfo.HighestContainer = 31;
    }
    TestAdapterContext adapter{FSA_ACC_READ_ONLY};
};

TEST_P(AifTranslation, CodeGivesBitAndDetails) {
    const TranslationCase& c = GetParam();
    _FIB fib = EventFib(c.code, c.words);
    // The bit is preset to 0xDEAD and the details are filled with 0xEE, so each checked value must
    // have been written by the parser.
    uint32_t bit = 0xDEAD;
    FSA_EVENT_DETAILS details;
    std::memset(&details, 0xEE, sizeof details);
    // The parser receives only the body, starting at AIF_OFFSET_BODY, with the rest of the block
    // as its length, and no partner context.
    const bool accepted = ParseAifEventNotifyFib(&adapter.context, nullptr,
                                                 reinterpret_cast<const uint8_t*>(&fib) + AIF_OFFSET_BODY,
                                                 sizeof fib - AIF_OFFSET_BODY, &bit, &details);
    ASSERT_EQ(accepted, c.accepted);
    // For a dropped block, neither the bit nor the details are checked.
    if (!accepted) return;
    EXPECT_EQ(bit, c.bit);
    for (const auto& [word, value] : c.details) EXPECT_EQ(details.word[word], value) << "word " << word;
    EXPECT_EQ(details.word[79], 0u);  // cleared before it is filled
}

INSTANTIATE_TEST_SUITE_P(Codes, AifTranslation, ::testing::ValuesIn(kTranslations),
                         vyxtest::PrintedName());

// Each call of Record appends the bit and the user data it was given, and returns g_result, which
// tests change to steer delivery.
std::vector<std::pair<unsigned, uint32_t>> g_calls;
int g_result = 1;
int Record(void*, unsigned bit, const FSA_EVENT_DETAILS*, uint32_t data) {
    g_calls.push_back({bit, data});
    return g_result;
}

class AifFilter : public ::testing::Test {
protected:
    // The mask lets every bit through, and the user data 42 shows up as the data of each recorded
    // call.
    AifFilter() {
        g_calls.clear();
        g_result = 1;
        adapter.context.generalCallback = Record;
        adapter.context.userData = 42;
        adapter.context.eventMask = 0xFFFFFFFF;
    }
    TestAdapterContext adapter{FSA_ACC_READ_ONLY};
};

TEST_F(AifFilter, PauseAndResumeEventsSetAndClearThePausedFlag) {
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(9));
    EXPECT_EQ(adapter.context.paused, 1u);
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(10));
    EXPECT_EQ(adapter.context.paused, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::pair<unsigned, uint32_t>>{{0x400, 42}, {0x800, 42}}));
    // Processed for a cluster partner, the flag stays.
    TestAdapterContext partner{FSA_ACC_READ_ONLY};
    // Given a partner context, the pause event leaves this adapter's flag at 0.
    AIF_ParseAndProcessFib(&adapter.context, &partner.context, EventFib(9));
    EXPECT_EQ(adapter.context.paused, 0u);
}

// Trace: the first container event is recorded as 0x100 and returns 0. The second identical event
// is then no longer delivered, while code 3, with bit 0x4, still is.
TEST_F(AifFilter, CallbackReturning0StopsThatBitOnly) {
    g_result = 0;
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(7, {1, 4}));
    g_result = 1;
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(7, {1, 4}));
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(3));
    EXPECT_EQ(g_calls, (std::vector<std::pair<unsigned, uint32_t>>{{0x100, 42}, {0x4, 42}}));
}

TEST_F(AifFilter, ContainerEventsMarkTheContainerListStale) {
    FSA_PARTITION_LIST_HOLDER holder{};
    holder.valid = 1;
    adapter.context.partitionList = &holder;
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(7, {1, 4}));  // details kind 1: kept
    EXPECT_EQ(holder.valid, 1u);
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(7, {1, 7}));  // details kind 4: stale
    EXPECT_EQ(holder.valid, 0u);
    holder.valid = 1;
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(12, {1}));  // rebuild done: 19
    EXPECT_EQ(holder.valid, 0u);
    holder.valid = 1;
    // Code 15 also clears the flag, though it has no row in the translation table.
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(15, {1}));
    EXPECT_EQ(holder.valid, 0u);
    // The holder is a local, so the context's pointer is dropped before the holder goes out of
    // scope.
    adapter.context.partitionList = nullptr;
}

TEST_F(AifFilter, PartnerEventComesOnlyWhenThePartnerIsUp) {
    adapter.context.clusteredCount = 2;
    // Partner down: no flag and no callback. Only the following up event is recorded.
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(19, {2}));
    EXPECT_EQ(adapter.context.partnerCameOnline, 0u);
    AIF_ParseAndProcessFib(&adapter.context, nullptr, EventFib(19, {1}));
    EXPECT_EQ(adapter.context.partnerCameOnline, 1u);
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(AifFilter, ApiReportsCarryTheirOwnBitAndDetails) {
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    SetFibDataWord(fib, 0, AIF_KIND_API_REPORT);
    SetFibDataWord(fib, 2, 0x80);
    SetFibDataWord(fib, 3, 17);
    FSA_EVENT_DETAILS seen{};
    // Replaces Record with a callback that records detail word 0 in place of the user data,
    // showing that word 3 of an API report lands in details word 0 and word 2 gives the bit.
    adapter.context.generalCallback = [](void*, unsigned bit, const FSA_EVENT_DETAILS* d, uint32_t) {
        g_calls.push_back({bit, d->word[0]});
        return 1;
    };
    (void)seen;
    AIF_ParseAndProcessFib(&adapter.context, nullptr, fib);
    EXPECT_EQ(g_calls, (std::vector<std::pair<unsigned, uint32_t>>{{0x80, 17}}));
}

TEST_F(AifFilter, AnotherClientsReportCannotPauseThisOpen) {
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    SetFibDataWord(fib, 0, AIF_KIND_API_REPORT);
    SetFibDataWord(fib, 2, 0x400);
    AIF_ParseAndProcessFib(&adapter.context, nullptr, fib);
    EXPECT_EQ(adapter.context.paused, 0u);
    EXPECT_EQ(g_calls, (std::vector<std::pair<unsigned, uint32_t>>{{0x400, 42}}));  // still delivered
    adapter.context.paused = 1;
    SetFibDataWord(fib, 2, 0x800);
    AIF_ParseAndProcessFib(&adapter.context, nullptr, fib);
    EXPECT_EQ(adapter.context.paused, 1u);
}

TEST_F(AifFilter, RegistrationCallsOnceWithBit1AndNoDetails) {
    std::vector<const FSA_EVENT_DETAILS*> details;
    // A captureless lambda is needed to convert to the callback's function pointer type, so it
    // reaches this local vector through a static.
    static std::vector<const FSA_EVENT_DETAILS*>* seen = &details;
    g_calls.clear();
    auto cb = [](void*, unsigned bit, const FSA_EVENT_DETAILS* d, uint32_t data) {
        seen->push_back(d);
        g_calls.push_back({bit, data});
        return 0;
    };
    // The registration calls the callback once, with bit 1, null details and the given data 5.
    // Afterwards only 0x400 remains in the mask.
    EXPECT_EQ(FsaRegisterGeneralCallback(adapter.Handle(), 0x1 | 0x400, cb, 5), 1u);
    EXPECT_EQ(g_calls, (std::vector<std::pair<unsigned, uint32_t>>{{1, 5}}));
    EXPECT_EQ(details, (std::vector<const FSA_EVENT_DETAILS*>{nullptr}));
    EXPECT_EQ(adapter.context.eventMask, 0x400u);
    // A read-only open sends no read-write notice.
    EXPECT_EQ(adapter.context.readWriteNoticeSent, 0u);
}

class AifQueue : public ::testing::Test {
protected:
    // Pops blocks in queue order until GetFirstAsyncFib reports the queue empty.
    std::vector<_FIB> Drain() {
        std::vector<_FIB> out;
        _FIB fib;
        while (GetFirstAsyncFib(&adapter.context, &fib)) out.push_back(fib);
        return out;
    }
    TestAdapterContext adapter{FSA_ACC_READ_ONLY};
};

TEST_F(AifQueue, EqualEventsOfTheListedCodesAreQueuedOnce) {
    // The two equal code 5 blocks are queued once, while the one with 131 is kept. The two equal
    // code 14 blocks are both kept, so the rule applies only to some codes.
    PushOnList(&adapter.context, EventFib(5, {130}));
    PushOnList(&adapter.context, EventFib(5, {130}));
    PushOnList(&adapter.context, EventFib(5, {131}));
    PushOnList(&adapter.context, EventFib(14, {0, 1, 2}));
    PushOnList(&adapter.context, EventFib(14, {0, 1, 2}));
    std::vector<_FIB> got = Drain();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(FibDataWord(got[0], 3), 130u);
    EXPECT_EQ(FibDataWord(got[1], 3), 131u);
    EXPECT_EQ(FibDataWord(got[2], 2), 14u);
    EXPECT_EQ(FibDataWord(got[3], 2), 14u);
    // Draining the last entry leaves both ends of the queue null.
    EXPECT_EQ(adapter.context.eventCache.head, nullptr);
    EXPECT_EQ(adapter.context.eventCache.tail, nullptr);
}

TEST_F(AifQueue, JobProgressIsSplitAndKeepsTheLatestProgressPerJobAndStatus) {
    // Each report becomes a block of its own with size 40 + 36. Report word 4, the status, is
    // block word 6, and word 6, the done count, is block word 8. Job 2's later report with the
    // same status 2 replaces progress 20 with 25 in its existing place. The report with status 3
    // is appended as a fourth entry.
    PushOnList(&adapter.context, JobFib({{1, 0, 0, 0, 2, 0, 10}, {2, 0, 0, 0, 2, 0, 20}, {3, 0, 0, 0, 2, 0, 30}}));
    PushOnList(&adapter.context, JobFib({{2, 0, 0, 0, 2, 0, 25}}));
    PushOnList(&adapter.context, JobFib({{2, 0, 0, 0, 3, 0, 99}}));
    std::vector<_FIB> got = Drain();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(FibDataWord(got[0], 2), 1u);
    EXPECT_EQ(got[0].Header.Size, 40u + 36u);
    EXPECT_EQ(FibDataWord(got[1], 2), 2u);
    EXPECT_EQ(FibDataWord(got[1], 8), 25u);  // the newer progress
    EXPECT_EQ(FibDataWord(got[2], 2), 3u);
    EXPECT_EQ(FibDataWord(got[3], 6), 3u);  // another status: its own entry
}

TEST_F(AifQueue, OversizedJobBlockReadsOnlyWhatTheBlockHolds) {
    std::vector<std::vector<uint32_t>> reports;
    for (uint32_t job = 1; job <= 13; ++job) reports.push_back({job, 0, 0, 0, 1, 0, job});
    _FIB fib = JobFib(reports);
    // The size claims far more than the block holds, so only the reports that fit inside
    // sizeof(_FIB) after the 40 bytes are read, in 36-byte steps.
    fib.Header.Size = 0xFFFF;
    PushOnList(&adapter.context, fib);
    EXPECT_EQ(Drain().size(), (sizeof(_FIB) - 40) / 36);
}

}  // namespace
