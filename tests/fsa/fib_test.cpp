// Interface blocks: builders, the send through the driver and the raw
// exported calls, on the scripted driver.
#include <cerrno>
#include <cstring>
#include <random>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "fsa/core/fib.h"
#include "fsa/core/status.h"
#include "fsa_api.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"
#include "test_names.h"

namespace {

// Expected header fields and leading data words for one builder; every other byte of the block
// must be zero.
struct BuilderCase {
    const char* name;
    _FIB (*build)();
    uint32_t xfer;
    uint16_t command;
    uint16_t size;
    uint16_t senderSize;
    std::vector<uint32_t> dataWords;  // leading data words; the rest is zero
};

void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

class FibBuilder : public ::testing::TestWithParam<BuilderCase> {};

// Starts from an all-zero block, sets five header fields and the data words, then compares the
// whole block byte by byte, so a builder that leaves any other byte set fails.
TEST_P(FibBuilder, FillsHeaderAndDataAndNothingElse) {
    const BuilderCase& c = GetParam();
    _FIB expected;
    std::memset(&expected, 0, sizeof expected);
    expected.Header.XferState = c.xfer;
    expected.Header.Command = c.command;
    expected.Header.StructType = 1;
    expected.Header.Size = c.size;
    expected.Header.SenderSize = c.senderSize;
    // Data word i sits at byte 4 * i of the data area, in host byte order.
    for (size_t i = 0; i < c.dataWords.size(); ++i) std::memcpy(expected.data + 4 * i, &c.dataWords[i], 4);
    _FIB built = c.build();
    EXPECT_EQ(0, std::memcmp(&expected, &built, sizeof built)) << c.name;
}

// The three adapter requests share XferState 0x21 and no SenderSize; the direct information form
// differs only by XferState 1 and SenderSize 512, and the revision block carries 12 bytes, the
// three words also sent by the driver check.
INSTANTIATE_TEST_SUITE_P(
    AdapterRequests, FibBuilder,
    ::testing::Values(BuilderCase{"paused", FsaBuildIsPausedFib, 0x21, 704, 4, 0, {}},
                      BuilderCase{"revision", FsaBuildCheckRevisionFib, 0x21, 701, 12, 0, {4, 0x01000400, 5263}},
                      BuilderCase{"info", FsaBuildAdapterInfoFib, 0x21, 703, 4, 0, {0}},
                      BuilderCase{"direct info", FsaBuildDirectAdapterInfoFib, 1, 703, 4, 512, {0}}),
                         vyxtest::PrintedName());

// 480 bytes fill the data area exactly and are copied as given; one byte more throws status 110
// instead of returning a block, and the fixed seed makes the pattern repeatable.
TEST(FibBuilder, CopiesDataAndRefusesMoreThanTheDataArea) {
    std::vector<uint8_t> payload(480);
    std::mt19937 rng(7);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    _FIB fib = FsaBuildFib(700, 480, payload.data(), payload.size());
    EXPECT_EQ(0, std::memcmp(fib.data, payload.data(), 480));
    try {
        FsaBuildFib(700, 481, payload.data(), 481);
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(110u, s.status);
    }
}

class FibTransport : public ::testing::Test {
protected:
    ScriptedDriver driver;
};

// The script expects fixed values at word 0, bytes 10 and 11 and word 20 whatever the test planted
// in the header, while data word 0 = 2 passes through; the reply lands in the same block, so data
// word 1 reads 55 afterwards.
TEST_F(FibTransport, SendRewritesHeaderAndLeavesReplyInPlace) {
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(500, 464);
    // Whatever the builder left in the words the sender owns.
    fib.Header.Reserved2 = 0xDEADBEEF;
    fib.Header.StructType = 9;
    SetFibDataWord(fib, 0, 2);
    driver.ExpectFib(500, 464)
        .Word(0, 0x100001)
        .Bytes(10, {0x00, 0x02})
        .Word(20, 0)
        .DataWord(0, 2)
        .ReplyDataWords({{0, 0}, {1, 55}});
    EXPECT_EQ(1u, FsaInternalSendReceiveFib(&adapter.context, &fib, 1));
    EXPECT_EQ(55u, FibDataWord(fib, 1));
    driver.End();
}

TEST_F(FibTransport, ReplyContentsAreLeftToTheBuildingLayer) {
    // The transport does not look at the reply: a block answered with
    // another command still counts as sent; the building layer checks echoes.
    TestAdapterContext adapter;
    // The reply handler rewrites Command to 701 and the send still returns 1, with the block left
    // holding the rewritten value.
    _FIB fib = FsaBuildFib(700, 8);
    driver.ExpectFib(700, 8).ReplyFib([](_FIB& f) { f.Header.Command = 701; });
    EXPECT_EQ(1u, FsaInternalSendReceiveFib(&adapter.context, &fib, 1));
    EXPECT_EQ(701, fib.Header.Command);
    driver.End();
}

// The last argument chooses the failure path: 0 returns 479, 1 throws; Fail(0), an ioctl failure
// with errno 0, still counts as failed.
TEST_F(FibTransport, FailedIoctlGives479ReturnedOrThrown) {
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(550, 40);
    driver.ExpectFib(550, 40).Fail(EIO);
    EXPECT_EQ(479u, FsaInternalSendReceiveFib(&adapter.context, &fib, 0));
    driver.ExpectFib(550, 40).Fail(0);
    EXPECT_THROW((void)FsaInternalSendReceiveFib(&adapter.context, &fib, 1), FSA_THROWN_STATUS);
    driver.End();
}

// The text reflects the most recent failure, so it is read right after each send.
std::string StatusText(FSA_STATUS status) {
    char text[1024] = {};
    (void)FsaGetErrorTextA(status, text);  // the general text for a status without its own
    return text;
}

// The 479 text names the request and the errno, padded to width 3, followed by its system message;
// errno 0 leaves the message after "=" empty.
TEST_F(FibTransport, FailedSendLeavesRequestAndErrnoInTheStatusText) {
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(500, 464);
    driver.ExpectFib(500, 464).Fail(EIO);
    EXPECT_EQ(479u, FsaInternalSendReceiveFib(&adapter.context, &fib, 0));
    EXPECT_EQ("The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.", StatusText(479));
    driver.ExpectFib(500, 464).Fail(0);
    EXPECT_EQ(479u, FsaInternalSendReceiveFib(&adapter.context, &fib, 0));
    EXPECT_EQ("The driver could not execute the requested IOCTL SENDFIB,   0=.", StatusText(479));
    driver.End();
}

// A remote connection gives 514 and an unknown type value such as 5 gives 60, both before any
// driver call.
TEST_F(FibTransport, RemoteAndUnknownConnectionsNeverReachTheDriver) {
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(300, 4);
    adapter.context.connectionType = FSA_CONNECTION_REMOTE;
    EXPECT_EQ(514u, FsaInternalSendReceiveFib(&adapter.context, &fib, 0));
    adapter.context.connectionType = 5;
    EXPECT_EQ(60u, FsaInternalSendReceiveFib(&adapter.context, &fib, 0));
    EXPECT_EQ(0u, driver.calls);
}

// The synchronous send throws 66 on a local connection without calling the driver.
TEST_F(FibTransport, SynchronousSendThrows66Locally) {
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(121, 0);
    try {
        FsaInternalSendReceiveSynchFib(&adapter.context, &fib);
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(66u, s.status);
    }
    EXPECT_EQ(0u, driver.calls);
}

class RawSendAccess : public ::testing::TestWithParam<uint32_t> {};

// Of access modes 0 to 9 only 1, 2, 3, 6, 8 and 9 may send: they get 1 from the raw block send and
// 514 from the device-driver call with no ioctl scripted, while every other mode gets 124 from
// both.
TEST_P(RawSendAccess, OnlyRawModesSend) {
    ScriptedDriver driver;
    uint32_t access = GetParam();
    TestAdapterContext adapter(access);
    bool allowed = access == 1 || access == 2 || access == 3 || access == 6 || access == 8 || access == 9;
    _FIB fib = FsaBuildFib(704, 4);
    if (allowed) driver.ExpectFib(704, 4).ReplyDataWords({{0, 0}});
    EXPECT_EQ(allowed ? 1u : 124u, FsaSendReceiveFib(adapter.Handle(), &fib));
    unsigned returned = 0;
    EXPECT_EQ(allowed ? 514u : 124u, FsaDeviceDriverCall(adapter.Handle(), 1, nullptr, 0, nullptr, 0, &returned));
    driver.End();
}

INSTANTIATE_TEST_SUITE_P(AllAccessModes, RawSendAccess, ::testing::Range(0u, 10u),
                         vyxtest::PrintedName());

// The raw call throws on a failed send but still clears busy and unlocks apiMutex; the second send
// returning 1 shows the handle is usable again.
TEST_F(FibTransport, RawSendThrowsAndFreesTheApiMutex) {
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(703, 4);
    driver.ExpectFib(703, 4).Fail(EIO);
    try {
        (void)FsaSendReceiveFib(adapter.Handle(), &fib);  // throws
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(479u, s.status);
    }
    EXPECT_EQ(0u, adapter.context.busy);
    EXPECT_EQ(0, faux_locked(adapter.context.apiMutex));
    driver.ExpectFib(703, 4);
    EXPECT_EQ(1u, FsaSendReceiveFib(adapter.Handle(), &fib));
    driver.End();
}

}  // namespace

// Built with the library's exported headers alone.
FSA_STATUS ExportedCallerRawSend(void* handle, _FIB* fib);

namespace {

// The helper is built from the exported headers alone, so catching 479 there shows the thrown type
// is visible to such callers; the next send returns 1 normally.
TEST_F(FibTransport, ACallerOfTheExportedHeadersCatchesTheThrownFailure) {
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(703, 4);
    driver.ExpectFib(703, 4).Fail(EIO);
    EXPECT_EQ(479u, ExportedCallerRawSend(adapter.Handle(), &fib));
    driver.ExpectFib(703, 4);
    EXPECT_EQ(1u, ExportedCallerRawSend(adapter.Handle(), &fib));
    driver.End();
}

// A handle value that was never opened gives 9 from both raw calls with no driver call.
TEST_F(FibTransport, RawCallsOnUnknownHandleGive9) {
    _FIB fib = FsaBuildFib(703, 4);
    EXPECT_EQ(9u, FsaSendReceiveFib(FsaHandlePointer(1), &fib));
    EXPECT_EQ(9u, FsaDeviceDriverCall(FsaHandlePointer(1), 0, nullptr, 0, nullptr, 0, nullptr));
    EXPECT_EQ(0u, driver.calls);
}

// A paused adapter gives 129 before anything is sent.
TEST_F(FibTransport, PausedAdapterRefusesBeforeSending) {
    TestAdapterContext adapter;
    adapter.context.paused = 1;
    _FIB fib = FsaBuildFib(703, 4);
    EXPECT_EQ(129u, FsaSendReceiveFib(adapter.Handle(), &fib));
    EXPECT_EQ(0u, driver.calls);
}

// The scripted driver itself: mismatches and leftovers fail the test.
TEST(ScriptedDriverSelf, MismatchNamesWhatCameAndWhatWasExpected) {
    // Each block below holds its own driver so EXPECT_NONFATAL_FAILURE catches its complaint and
    // matches it by substring.
    TestAdapterContext adapter;
    _FIB fib = FsaBuildFib(704, 4);
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDriver driver;
            driver.ExpectFib(703, 4);
            // Only the scripted driver's complaint is looked at.
            (void)FsaInternalSendReceiveFib(&adapter.context, &fib, 0);
        },
        "got ioctl(0x42008, FIB Command=704 StructType=1 Size=4), expected ioctl(0x42008, FIB Command=703");
    // Data word 0 is reported as byte 32, so the data area starts 32 bytes into the block.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDriver driver;
            driver.ExpectFib(704, 4).DataWord(0, 7);
            // Only the scripted driver's complaint is looked at.
            (void)FsaInternalSendReceiveFib(&adapter.context, &fib, 0);
        },
        "byte 32 = 0, expected 7");
    // A queued close that never came is reported by End.
    EXPECT_NONFATAL_FAILURE(
        {
            ScriptedDriver driver;
            driver.ExpectClose();
            driver.End();
        },
        "expected request never came: close()");
}

}  // namespace
