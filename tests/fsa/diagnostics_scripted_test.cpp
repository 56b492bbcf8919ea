// The history dump and the NVRAM request on the scripted driver: an entry
// that fills the whole reply without a terminator is cut at its 61 bytes,
// the log's end stops the dump, and the NVRAM request's layout.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fsa_cache_nvram.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"

namespace {

void SetWord(_FIB& fib, unsigned byteOffset, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&fib) + byteOffset, &v, 4); }

std::function<void(_FIB&)> LogAnswer(uint32_t status, char fill) {
    return [=](_FIB& fib) {
        SetWord(fib, 32, 0);
        SetWord(fib, 36, 57);
        std::memset(fib.data + 32, fill, 432);
        SetWord(fib, 40, status);
        SetWord(fib, 44, 0);
        SetWord(fib, 48, 0);
        SetWord(fib, 52, 0);
    };
}

void Collect(const char* text, void* user) { *static_cast<std::string*>(user) += text; }

TEST(DiagnosticsScripted, AnUnterminatedLogEntryIsCutAtItsSixtyOneBytes) {
    ScriptedDriver driver;
    TestAdapterContext adapter;
    // Entry 0 of the current run (word 0 the entry, word 1 the run).
    driver.ExpectFib(500).Word(36, 57).Word(40, 0).Word(44, 0).ReplyFib(LogAnswer(150, 'A'));
    driver.ExpectFib(500).Word(36, 57).Word(40, 1).Word(44, 0).ReplyFib(LogAnswer(151, 0));
    std::string out;
    unsigned selector = FSA_DUMP_CURRENT_HISTORY;
    EXPECT_EQ(FsaDiagnostic(adapter.Handle(), FSA_DIAG_TEXT_DUMP, &selector, Collect, &out), 1u);
    EXPECT_EQ(out, "\n\n *** HISTORY BUFFER FROM CURRENT CONTROLLER RUN ***\n\n[00]: " + std::string(61, 'A') + "\n");
    driver.End();
}

TEST(DiagnosticsScripted, TheNvramStatusRequestAndItsReply) {
    ScriptedDriver driver;
    TestAdapterContext adapter;
    adapter.context.generalInfo.HighestContainer = 0;
    // The orphan check reads the statistics first (refused here: the status
    // then comes from the NVRAM reply alone).
    driver.ExpectFib(500).Word(36, 112).ReplyFib([](_FIB& fib) {
        SetWord(fib, 32, 0);
        SetWord(fib, 36, 112);
        SetWord(fib, 40, 329);
    });
    driver.ExpectFib(300, 56).DataWord(0, 30).DataWord(1, 1).ReplyFib([](_FIB& fib) {
        std::memset(fib.data, 0, sizeof fib.data);
        SetWord(fib, 32 + 8, 9);      // an NVRAM state beyond 3
        SetWord(fib, 32 + 12, 3);     // reconditioning
        SetWord(fib, 32 + 428, 77);
        SetWord(fib, 32 + 432, 4096);
    });
    FSA_NVRAM_INFO info{};
    EXPECT_EQ(FsaNvram(adapter.Handle(), FSA_NVRAM_STATUS, &info), 1u);
    EXPECT_EQ(info.State, 4u);
    EXPECT_EQ(info.Battery, 1u);
    EXPECT_EQ(info.TotalSize, 4096u);
    EXPECT_EQ(info.Word3, 77u);
    driver.End();
}

}  // namespace
