// The container-command wrappers on the scripted driver: the words each one
// sends, the status each answer maps to, and the cache invalidated only
// after success.
#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/status.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"

namespace {

// Writes v in host byte order at a byte offset inside the FIB. There is no bounds check, so
// offsets must stay within _FIB.
void SetWord(_FIB& fib, unsigned byteOffset, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&fib) + byteOffset, &v, 4); }

// Builds a scripted reply. Offset 36 echoes the command number the request carried there, and
// offset 40 holds the CT status that the wrapper maps. Offset 44 carries any second result word.
std::function<void(_FIB&)> Answer(uint32_t echo, uint32_t w0, uint32_t w1 = 0) {
    return [=](_FIB& fib) {
        SetWord(fib, 32, 0);
        SetWord(fib, 36, echo);
        SetWord(fib, 40, w0);
        SetWord(fib, 44, w1);
    };
}

struct OpCase {
    const char* what;
    uint32_t ct;
    uint32_t w0, w1, w2;      // words the wrapper must send
    uint32_t reply;           // CT status answered
    // 1 when the call returns normally; otherwise the status FsaCatchStatus catches.
    FSA_STATUS status;        // what the wrapper gives (1 or thrown)
    // True when the wrapper must clear holder.valid, meaning the partition cache is dropped.
    bool invalidates;
    std::function<void(FSAAPI_CONTEXT*)> call;
};

class ContainerOps : public ::testing::TestWithParam<OpCase> {};

// Each row expects exactly one request carrying 2 at offset 32, the command number at 36 and three
// argument words from 40, then answers with the row's CT status.
TEST_P(ContainerOps, SendsItsWordsAndMapsTheAnswer) {
    const OpCase& c = GetParam();
    ScriptedDriver driver;
    TestAdapterContext adapter;
    FSA_PARTITION_LIST_HOLDER holder{};
    // Starts valid so that clearing is visible; rows that must keep the cache expect it still 1.
    holder.valid = 1;
    adapter.context.partitionList = &holder;
    driver.ExpectFib(500, 464).Word(32, 2).Word(36, c.ct).Word(40, c.w0).Word(44, c.w1).Word(48, c.w2)
        .ReplyFib(Answer(c.ct, c.reply));
    EXPECT_EQ(FsaCatchStatus([&] { c.call(&adapter.context); }), c.status) << c.what;
    EXPECT_EQ(holder.valid, c.invalidates ? 0u : 1u) << c.what;
    // The holder is destroyed before the adapter context, so the context must stop pointing at it
    // first.
    adapter.context.partitionList = nullptr;
    driver.End();
}

// The same CT command can map differently per answer. For move, 64 gives 1 and drops the cache,
// while 62, 63 and 3 give 11, 41 and 42, and anything else, such as 200, gives 43. Release with
// 174 succeeds but keeps the cache, whereas 175 drops it. Destroy sends 2 as its third word when
// its flag is 1, and failover sends 2 for container 6 but 0 for 99. Rows are named by index
// because the what texts contain spaces and colons, which are not allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Table, ContainerOps,
    ::testing::Values(
        OpCase{"move done", 21, 4, 9, 0, 64, 1, true, [](FSAAPI_CONTEXT* c) { CT_MoveContainer(c, 4, 9); }},
        OpCase{"move: no container", 21, 4, 9, 0, 62, 11, false, [](FSAAPI_CONTEXT* c) { CT_MoveContainer(c, 4, 9); }},
        OpCase{"move: bad destination", 21, 4, 9, 0, 63, 41, false, [](FSAAPI_CONTEXT* c) { CT_MoveContainer(c, 4, 9); }},
        OpCase{"move: locked", 21, 4, 9, 0, 3, 42, false, [](FSAAPI_CONTEXT* c) { CT_MoveContainer(c, 4, 9); }},
        OpCase{"move: other", 21, 4, 9, 0, 200, 43, false, [](FSAAPI_CONTEXT* c) { CT_MoveContainer(c, 4, 9); }},
        OpCase{"destroy with flag", 17, 5, 7, 2, 59, 1, true, [](FSAAPI_CONTEXT* c) { CT_DestroyContainer(c, 5, 7, 1); }},
        OpCase{"destroy: locked", 17, 5, 7, 0, 3, 42, false, [](FSAAPI_CONTEXT* c) { CT_DestroyContainer(c, 5, 7, 0); }},
        OpCase{"failover on 99", 41, 99, 3, 0, 82, 1, false, [](FSAAPI_CONTEXT* c) { (void)CT_AssignFailover(c, 99, 3); }},
        OpCase{"failover on a container", 41, 6, 3, 2, 82, 1, false, [](FSAAPI_CONTEXT* c) { (void)CT_AssignFailover(c, 6, 3); }},
        OpCase{"failover refused", 42, 6, 3, 2, 81, 49, false, [](FSAAPI_CONTEXT* c) { (void)CT_ClearFailover(c, 6, 3); }},
        OpCase{"lock", 50, 2, 0, 0, 11, 1, false, [](FSAAPI_CONTEXT* c) { CT_LockContainer(c, 2); }},
        OpCase{"lock refused", 50, 2, 0, 0, 12, 56, false, [](FSAAPI_CONTEXT* c) { CT_LockContainer(c, 2); }},
        OpCase{"unlock refused", 49, 2, 0, 0, 12, 57, false, [](FSAAPI_CONTEXT* c) { CT_UnlockContainer(c, 2); }},
        OpCase{"split", 30, 1, 8, 0x12346789, 134, 1, true, [](FSAAPI_CONTEXT* c) { CT_Split(c, 1, 8); }},
        OpCase{"split broken", 32, 1, 0, 0, 135, 54, false, [](FSAAPI_CONTEXT* c) { CT_SplitBroken(c, 1); }},
        OpCase{"add volume: updated", 45, 1, 2, 0, 7, 1, true, [](FSAAPI_CONTEXT* c) { CT_VolumeAdd2(c, 1, 2); }},
        OpCase{"add volume: not locked", 45, 1, 2, 0, 2, 80, false, [](FSAAPI_CONTEXT* c) { CT_VolumeAdd2(c, 1, 2); }},
        OpCase{"scrub: no space", 61, 3, 0, 0, 166, 96, false, [](FSAAPI_CONTEXT* c) { CT_ScrubContainer(c, 3); }},
        OpCase{"scrub: bad container", 67, 3, 0, 0, 168, 41, false, [](FSAAPI_CONTEXT* c) { CT_Scrub2Container(c, 3); }},
        OpCase{"check: wrong state", 141, 3, 0, 0, 176, 365, false, [](FSAAPI_CONTEXT* c) { CT_CheckContainer(c, 3); }},
        OpCase{"check: other", 142, 3, 0, 0, 1, 366, false, [](FSAAPI_CONTEXT* c) { CT_Check2Container(c, 3); }},
        OpCase{"morph: too small", 149, 3, 0, 0, 257, 325, false, [](FSAAPI_CONTEXT* c) { (void)CT_RestartMorph(c, 3); }},
        OpCase{"morph: no memory", 149, 3, 0, 0, 260, 91, false, [](FSAAPI_CONTEXT* c) { (void)CT_RestartMorph(c, 3); }},
        OpCase{"morph: unlisted", 149, 3, 0, 0, 12, 323, false, [](FSAAPI_CONTEXT* c) { (void)CT_RestartMorph(c, 3); }},
        OpCase{"remove snapshot", 105, 6, 0, 0, 234, 1, true, [](FSAAPI_CONTEXT* c) { CT_RemoveSnapshot(c, 6); }},
        OpCase{"verify: bad id", 173, 1, 0, 0, 194, 11, false, [](FSAAPI_CONTEXT* c) { CT_StartContainerVerify(c, 5); }},
        OpCase{"dead: yes", 174, 3, 0, 0, 335, 1, false, [](FSAAPI_CONTEXT* c) { EXPECT_EQ(CT_IsContainerDead(c, 3), 1); }},
        OpCase{"dead: other", 174, 3, 0, 0, 12, 41, false, [](FSAAPI_CONTEXT* c) { CT_IsContainerDead(c, 3); }},
        OpCase{"release: not paused", 66, 0, 0, 0, 174, 1, false, [](FSAAPI_CONTEXT* c) { EXPECT_EQ(FSA_STS_SUCCESS, CT_ReleaseIo(c)); }},
        OpCase{"release", 66, 0, 0, 0, 175, 1, true, [](FSAAPI_CONTEXT* c) { EXPECT_EQ(FSA_STS_SUCCESS, CT_ReleaseIo(c)); }},
        OpCase{"release refused", 66, 0, 0, 0, 12, 116, false, [](FSAAPI_CONTEXT* c) { EXPECT_EQ(FSA_STS_SUCCESS, CT_ReleaseIo(c)); }},
        OpCase{"name read refused", 130, 4, 0, 0, 12, 349, false,
               [](FSAAPI_CONTEXT* c) {
                   // These wrappers return their status instead of throwing. FsaThrowStatus turns
                   // the refusal into a thrown status, so FsaCatchStatus can see 349 and, in the
                   // next row, 404.
                   char name[16];
                   FsaThrowStatus(CT_GetName(c, 4, name));
               }},
        OpCase{"enable RAID-5 refused", 120, 4, 0, 0, 12, 404, false,
               [](FSAAPI_CONTEXT* c) { FsaThrowStatus(CT_EnableRaid5(c, 4)); }}),
    [](const ::testing::TestParamInfo<OpCase>& info) { return "row" + std::to_string(info.index); });

// Each row gets a fresh driver and context, so each expects exactly one request. A reply of 0
// bytes still gives 128 sectors, and both 65536 and 131071 bytes give 256.
TEST(ContainerOpsDump, DumpSizeIsCutToSixtyFourKiBPlusOne) {
    struct Row { uint32_t bytes, sectors; } rows[] = {{131071, 256}, {0, 128}, {65536, 256}};
    for (const Row& r : rows) {
        ScriptedDriver driver;
        TestAdapterContext adapter;
        driver.ExpectFib(500, 464).Word(36, 123).ReplyFib(Answer(123, r.bytes));
        uint32_t got = 0;
        EXPECT_EQ(FsaCatchStatus([&] { got = CT_GetDumpSize(&adapter.context); }), FSA_STS_SUCCESS);
        EXPECT_EQ(got, r.sectors) << r.bytes;
        driver.End();
    }
}

// Arguments 1 to 5 go out at offsets 64 to 80, but 5 is sent before 4. Reply 242 becomes a thrown
// 245 and leaves the cache valid. Unlike the table test, the holder gets a real mutex here, which
// is destroyed before the holder goes.
TEST(ContainerOpsSnapshot, RequestSwapsTheFourthAndFifthArguments) {
    ScriptedDriver driver;
    TestAdapterContext adapter;
    FSA_PARTITION_LIST_HOLDER holder{};
    holder.valid = 1;
    holder.count = 0;
    adapter.context.partitionList = &holder;
    holder.mutex = faos_CreateMutex(nullptr);
    driver.ExpectFib(500, 464).Word(36, 104).Word(64, 1).Word(68, 2).Word(72, 3).Word(76, 5).Word(80, 4)
        .Word(84, 0x12346789).ReplyFib(Answer(104, 242));
    EXPECT_EQ(FsaCatchStatus([&] { CT_MakeSnapshot(&adapter.context, 1, 2, 3, 4, 5, 0); }), 245u);
    EXPECT_EQ(holder.valid, 1u);
    (void)faos_DestroyMutex(holder.mutex);
    adapter.context.partitionList = nullptr;
    driver.End();
}

}  // namespace
