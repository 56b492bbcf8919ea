// The process-wide handle table and FsaUnloadAPI.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/handle_table.h"
#include "fsa_api.h"

namespace {

// Each test begins and ends with an empty table, with the handle numbering reset.
class HandleTable : public ::testing::Test {
protected:
    // Unloads whatever an earlier test left; its answer is not what is tested.
    void SetUp() override { (void)FsaUnloadAPI(); }
    void TearDown() override { (void)FsaUnloadAPI(); }  // as above

    // The fixture owns every context, so a context outlives any table row that points at it until
    // the test ends.
    FSAAPI_CONTEXT* NewContext() {
        contexts_.push_back(std::make_unique<FSAAPI_CONTEXT>());
        return contexts_.back().get();
    }

private:
    std::vector<std::unique_ptr<FSAAPI_CONTEXT>> contexts_;
};

// The lookup goes through the entry guard, which shows that a removed handle is refused there with
// FSA_STS_INVALID_HANDLE.
FSA_STATUS ReadCall(uint32_t handle) {
    return FsaGuardedCall(FsaHandlePointer(handle), FsaAccessSet::Read, [](FSAAPI_CONTEXT*) {});
}

// Handle 0 is never issued. After an unload the first new handle is 4096 again.
TEST_F(HandleTable, NumberingStartsAt4096AndRestartsAfterUnload) {
    FSAAPI_CONTEXT* first = NewContext();
    FSAAPI_CONTEXT* second = NewContext();
    EXPECT_EQ(UtilCreateHandle(first), 4096u);
    EXPECT_EQ(UtilCreateHandle(second), 4097u);
    EXPECT_EQ(UtilGetContextFromHandle(4096), first);
    EXPECT_EQ(UtilGetContextFromHandle(4097), second);
    EXPECT_EQ(UtilGetContextFromHandle(0), nullptr);
    EXPECT_EQ(FsaUnloadAPI(), FSA_STS_SUCCESS);
    EXPECT_EQ(UtilHandleTableSizeForTest(), 0u);
    EXPECT_EQ(UtilGetContextFromHandle(4096), nullptr);  // the old handles are gone
    EXPECT_EQ(ReadCall(4097), FSA_STS_INVALID_HANDLE);
    EXPECT_EQ(UtilCreateHandle(NewContext()), 4096u);
    EXPECT_EQ(FsaUnloadAPI(), FSA_STS_SUCCESS);
    EXPECT_EQ(FsaUnloadAPI(), FSA_STS_SUCCESS);  // twice in a row is harmless
}

// The table holds ten rows at first. The eleventh handle, 4096 + 10 = 4106, grows it to twenty,
// and all eleven are still found afterwards.
TEST_F(HandleTable, EleventhHandleGrowsTheTableByTen) {
    std::vector<FSAAPI_CONTEXT*> contexts;
    for (int i = 0; i < 10; ++i) {
        contexts.push_back(NewContext());
        UtilCreateHandle(contexts.back());
    }
    EXPECT_EQ(UtilHandleTableSizeForTest(), 10u);
    contexts.push_back(NewContext());
    EXPECT_EQ(UtilCreateHandle(contexts.back()), 4106u);
    EXPECT_EQ(UtilHandleTableSizeForTest(), 20u);
    for (uint32_t i = 0; i < contexts.size(); ++i) EXPECT_EQ(UtilGetContextFromHandle(4096 + i), contexts[i]) << i;
}

// Rows are found by handle, not by position, so b and c keep their handles after a's row is
// refilled.
TEST_F(HandleTable, DeleteMovesTheLastRowIntoTheHole) {
    FSAAPI_CONTEXT* a = NewContext();
    FSAAPI_CONTEXT* b = NewContext();
    FSAAPI_CONTEXT* c = NewContext();
    UtilCreateHandle(a);
    UtilCreateHandle(b);
    UtilCreateHandle(c);
    UtilDeleteHandle(4096);
    EXPECT_EQ(UtilGetContextFromHandle(4096), nullptr);
    EXPECT_EQ(ReadCall(4096), FSA_STS_INVALID_HANDLE);
    EXPECT_EQ(UtilGetContextFromHandle(4097), b);
    EXPECT_EQ(UtilGetContextFromHandle(4098), c);
    // Deleting a handle that is no longer in the table, or one never issued, changes nothing.
    UtilDeleteHandle(4096);  // unknown now: nothing changes
    UtilDeleteHandle(12345);
    EXPECT_EQ(UtilGetContextFromHandle(4097), b);
    EXPECT_EQ(UtilGetContextFromHandle(4098), c);
    // Handles are not reused, and the freed row is: no growth for ten more.
    FSAAPI_CONTEXT* d = NewContext();
    // Numbering goes on from 4099 instead of reusing 4096. Two rows are live after the delete; d
    // and seven more make ten, which still fits without growth.
    EXPECT_EQ(UtilCreateHandle(d), 4099u);
    for (int i = 0; i < 7; ++i) UtilCreateHandle(NewContext());
    EXPECT_EQ(UtilHandleTableSizeForTest(), 10u);
    EXPECT_EQ(UtilGetContextFromHandle(4099), d);
}

TEST_F(HandleTable, LookupForCloseRemovesTheRow) {
    FSAAPI_CONTEXT* a = NewContext();
    FSAAPI_CONTEXT* b = NewContext();
    UtilCreateHandle(a);
    UtilCreateHandle(b);
    // The first lookup for close returns the context and removes its row, so a second one finds
    // nothing.
    EXPECT_EQ(UtilGetContextFromHandleForClose(4096), a);
    EXPECT_EQ(UtilGetContextFromHandleForClose(4096), nullptr);
    EXPECT_EQ(UtilGetContextFromHandle(4096), nullptr);
    EXPECT_EQ(UtilGetContextFromHandle(4097), b);
    EXPECT_EQ(UtilGetContextFromHandleForClose(999), nullptr);
}

// Only a context that has a partition-list holder has its valid word cleared. Unknown handles and
// contexts without a list leave the holder untouched.
TEST_F(HandleTable, InvalidServerCacheClearsTheListValidWord) {
    FSA_PARTITION_LIST_HOLDER holder{};
    holder.valid = 1;
    FSAAPI_CONTEXT* withList = NewContext();
    withList->partitionList = &holder;
    FSAAPI_CONTEXT* withoutList = NewContext();
    uint32_t handle = UtilCreateHandle(withList);
    uint32_t other = UtilCreateHandle(withoutList);
    UtilInvalidServerCache(other);  // no holder: nothing to do
    UtilInvalidServerCache(77);     // unknown handle
    EXPECT_EQ(holder.valid, 1u);
    UtilInvalidServerCache(handle);
    EXPECT_EQ(holder.valid, 0u);
    withList->partitionList = nullptr;  // the holder is this test's, not the context's
}

}  // namespace
