// The container-command sender on the scripted driver: one-packet answers,
// continued answers and their stop, refused and mismatched replies; and what
// a walk's check sends to learn whether the configuration moved under it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsa/container/ct_ops.h"
#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/ct_send.h"
#include "fsa/container/partition_cache.h"
#include "fsa/container/phantom.h"
#include "fsa/container/walk.h"
#include "fsa/core/fib.h"
#include "fsa/core/status.h"
#include "fsa/services/enclosure.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"
#include "test_names.h"

namespace {

void SetWord(_FIB& fib, unsigned byteOffset, uint32_t v) { std::memcpy(reinterpret_cast<uint8_t*>(&fib) + byteOffset, &v, 4); }

// A reply as the adapter writes it: FIB status 0, the echo, three words.
std::function<void(_FIB&)> Answer(uint32_t echo, uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t cookie = 0,
                                  uint8_t fill = 0, uint32_t fibStatus = 0) {
    return [=](_FIB& fib) {
        SetWord(fib, 32, fibStatus);
        SetWord(fib, 36, echo);
        SetWord(fib, 40, w0);
        SetWord(fib, 44, w1);
        SetWord(fib, 48, w2);
        SetWord(fib, 52, cookie);
        std::memset(fib.data + 32, fill, 432);
    };
}

class CtSend : public ::testing::Test {
protected:
    ScriptedDriver driver;
    TestAdapterContext adapter;
    FSAAPI_CONTEXT* ctx() { return &adapter.context; }
};

TEST_F(CtSend, OnePacketAnswerFillsWordsAndPayload) {
    driver.ExpectFib(500, 464).Word(32, 2).Word(36, 87).Word(40, 5).Word(44, 6).Word(48, 0).Word(60, 40)
        .ReplyFib(Answer(87, 205, 11, 12, 0, 0xAB));
    uint32_t w0 = 5, w1 = 6;
    std::vector<uint8_t> dest(40, 0);
    EXPECT_EQ(1u, CT_SendReceiveFIB(ctx(), 87, &w0, &w1, nullptr, nullptr, 0, dest.data(), 40, 1));
    EXPECT_EQ(205u, w0);
    EXPECT_EQ(11u, w1);
    EXPECT_EQ(std::vector<uint8_t>(40, 0xAB), dest);
    driver.End();
}

struct ContinuedCase {
    uint32_t total;
    unsigned pieces;
    uint32_t destLength;  // caller's area; the rest of the buffer must stay untouched
};

class CtContinued : public CtSend, public ::testing::WithParamInterface<ContinuedCase> {};

TEST_P(CtContinued, FetchesEveryPieceThenStops) {
    const ContinuedCase c = GetParam();
    driver.ExpectFib(500, 464).Word(36, 178).ReplyFib(Answer(178, CT_CONTINUATION_DATA, c.total, 206, 0x77));
    for (unsigned n = 0; n < c.pieces; ++n)
        driver.ExpectFib(500, 464).Word(32, 2).Word(36, 83).Word(52, 0x77).Word(56, n)
            .ReplyFib(Answer(83, 200, 0, 0, 0x77, static_cast<uint8_t>(n + 1)));
    driver.ExpectFib(500, 464).Word(32, 2).Word(36, 84).Word(52, 0x77).ReplyFib(Answer(84, CT_CONTINUATION_STOP_OK, 99, 98));

    std::vector<uint8_t> buffer(c.destLength + 64, 0xEE);
    uint32_t w0 = 0, w1 = 1234, w2 = 5678;
    EXPECT_EQ(1u, CT_SendReceiveFIB(ctx(), 178, &w0, &w1, &w2, nullptr, 0, buffer.data(), c.destLength, 1));
    EXPECT_EQ(206u, w0) << "the real status of the first reply";
    EXPECT_EQ(1234u, w1);
    EXPECT_EQ(5678u, w2);
    const uint32_t copied = std::min(c.total, c.destLength);
    for (uint32_t i = 0; i < copied; ++i) ASSERT_EQ(i / 432 + 1, buffer[i]) << "byte " << i;
    for (size_t i = copied; i < buffer.size(); ++i) ASSERT_EQ(0xEE, buffer[i]) << "byte " << i << " written";
    driver.End();
}

INSTANTIATE_TEST_SUITE_P(Pieces, CtContinued,
                         ::testing::Values(ContinuedCase{432, 1, 432}, ContinuedCase{433, 2, 433},
                                           ContinuedCase{0, 0, 100}, ContinuedCase{2000, 5, 2000},
                                           ContinuedCase{1000, 3, 2000}),  // an answer shorter than the area
                         [](const ::testing::TestParamInfo<ContinuedCase>& info) {
                             return "total_" + std::to_string(info.param.total) + "_in_" +
                                    std::to_string(info.param.pieces) + "_into_" + std::to_string(info.param.destLength);
                         });

// An answer announced longer than the caller's area is an inconsistent
// reply: no piece is fetched, no stop sent, nothing copied, no word written.
struct PastRoomCase {
    const char* name;
    uint32_t total;
    uint32_t destLength;  // 0: no area at all
};

class CtContinuedPastRoom : public CtSend, public ::testing::WithParamInterface<PastRoomCase> {};

TEST_P(CtContinuedPastRoom, IsAnInconsistentReplyWithNothingMoreSent) {
    const PastRoomCase c = GetParam();
    driver.ExpectFib(500, 464).Word(36, 178).ReplyFib(Answer(178, CT_CONTINUATION_DATA, c.total, 206, 0x77));
    std::vector<uint8_t> buffer(c.destLength + 64, 0xEE);
    uint32_t w0 = 5, w1 = 1234, w2 = 5678;
    EXPECT_EQ(38u, CT_SendReceiveFIB(ctx(), 178, &w0, &w1, &w2, nullptr, 0, c.destLength != 0 ? buffer.data() : nullptr,
                                     c.destLength, 0));
    EXPECT_EQ(5u, w0);
    EXPECT_EQ(1234u, w1);
    EXPECT_EQ(5678u, w2);
    for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(0xEE, buffer[i]) << "byte " << i << " written";
    driver.End();
}

INSTANTIATE_TEST_SUITE_P(Totals, CtContinuedPastRoom,
                         ::testing::Values(PastRoomCase{"OnePastOnePiece", 433, 432},
                                           PastRoomCase{"OnePastManyPieces", 2001, 2000},
                                           PastRoomCase{"LongerThanTheArea", 2000, 500},
                                           PastRoomCase{"Absurd", 0xFFFFFFFF, 40},
                                           PastRoomCase{"AnyForNoArea", 1, 0}),
                         [](const ::testing::TestParamInfo<PastRoomCase>& info) { return info.param.name; });

TEST_F(CtSend, StopAnsweredAsOnePacketGivesItsWords) {
    driver.ExpectFib(500).ReplyFib(Answer(178, CT_CONTINUATION_DATA, 10, 206, 5));
    driver.ExpectFib(500).Word(36, 83).ReplyFib(Answer(83, 200, 0, 0, 5, 1));
    driver.ExpectFib(500).Word(36, 84).ReplyFib(Answer(84, 197, 3, 4, 0, 9));
    uint32_t w0 = 0, w1 = 0, w2 = 0;
    std::vector<uint8_t> dest(10, 0);
    EXPECT_EQ(1u, CT_SendReceiveFIB(ctx(), 178, &w0, &w1, &w2, nullptr, 0, dest.data(), 10, 1));
    EXPECT_EQ(197u, w0);
    EXPECT_EQ(3u, w1);
    EXPECT_EQ(4u, w2);
    EXPECT_EQ(std::vector<uint8_t>(10, 9), dest);
    driver.End();
}

TEST_F(CtSend, OnePacketAnswerToALongAreaIs110AndCopiesNothing) {
    driver.ExpectFib(500).ReplyFib(Answer(178, 206, 1, 2, 0, 0x11));
    std::vector<uint8_t> dest(452, 0);
    uint32_t w0 = 7;
    EXPECT_EQ(110u, CT_SendReceiveFIB(ctx(), 178, &w0, nullptr, nullptr, nullptr, 0, dest.data(), 452, 0));
    EXPECT_EQ(7u, w0);
    EXPECT_EQ(std::vector<uint8_t>(452, 0), dest);
    driver.End();
}

TEST_F(CtSend, RefusedOrMismatchedRepliesFailWithoutCopying) {
    driver.ExpectFib(500).ReplyFib(Answer(178, 206, 0, 0, 0, 0, /*fibStatus=*/3));
    driver.ExpectFib(500).ReplyFib(Answer(65, 206));
    driver.ExpectFib(500).ReplyFib(Answer(65, 206));
    uint32_t w0 = 7;
    EXPECT_EQ(37u, CT_SendReceiveFIB(ctx(), 178, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 0));
    EXPECT_EQ(38u, CT_SendReceiveFIB(ctx(), 178, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 0));
    EXPECT_EQ(7u, w0);
    try {
        (void)CT_SendReceiveFIB(ctx(), 178, &w0, nullptr, nullptr, nullptr, 0, nullptr, 0, 1);  // throws
        ADD_FAILURE() << "38 not thrown";
    } catch (const FSA_THROWN_STATUS& thrown) {
        EXPECT_EQ(38u, thrown.status);
    }
    driver.End();
}

TEST_F(CtSend, TransportFailureOfAContinuationIsThrownEvenWithoutThrowFlag) {
    driver.ExpectFib(500).ReplyFib(Answer(178, CT_CONTINUATION_DATA, 100, 206, 5));
    driver.ExpectFib(500).Word(36, 83).Fail(EIO);
    std::vector<uint8_t> dest(100);
    try {
        (void)CT_SendReceiveFIB(ctx(), 178, nullptr, nullptr, nullptr, nullptr, 0, dest.data(), 100, 0);  // throws
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& thrown) {
        EXPECT_EQ(479u, thrown.status);
    }
    driver.End();
}

// Both senders that fetch continued answers (the container command's and
// the enclosure command's), one row a fault met at the first piece or at
// the stop (a length past the room, at the first reply): each ends the
// exchange with its sender's own result (returned or thrown, with the
// caller's throw flag clear), nothing more is sent, and the caller's words
// and nothing past its area are written.
enum class Sender { Container, Enclosure };
enum class ContinuedFault { None, PastRoom, Refused, WrongEcho, SendFails };
enum class FaultAt { Piece, Stop };
struct Outcome {
    FSA_STATUS status;
    bool thrown;
};
struct ContinuedFaultCase {
    const char* name;
    ContinuedFault fault;
    // By sender, the fault met at the first piece and at the stop.
    Outcome container[2], enclosure[2];
};

constexpr Outcome kWhole{1, false}, kEio{479, false}, kEioThrown{479, true};
const ContinuedFaultCase kContinuedFaultCases[] = {
    {"whole at its room", ContinuedFault::None, {kWhole, kWhole}, {kWhole, kWhole}},
    {"one byte past its room", ContinuedFault::PastRoom, {{38, false}, {38, false}}, {{38, false}, {38, false}}},
    {"refused", ContinuedFault::Refused, {{37, false}, {37, false}}, {{262, true}, {262, true}}},
    {"of another command", ContinuedFault::WrongEcho, {{38, false}, {38, false}}, {{257, false}, {257, false}}},
    {"not sent", ContinuedFault::SendFails, {kEioThrown, kEioThrown}, {kEio, kEio}},
};

// One exchange of a row, on a driver of its own.
void RunContinuedFault(const ContinuedFaultCase& c, Sender sender, FaultAt at) {
    ScriptedDriver driver;
    TestAdapterContext adapter;
    FSAAPI_CONTEXT* ctx = &adapter.context;
    constexpr uint32_t kRoom = 433;  // two pieces, the second of 1 byte
    constexpr uint32_t kEnclosureWord = 2u << 16 | 0x4300u;
    const bool enclosure = sender == Sender::Enclosure;
    const Outcome& want = (enclosure ? c.enclosure : c.container)[at == FaultAt::Piece ? 0 : 1];
    const uint32_t command = enclosure ? kEnclosureWord : 178u;
    const uint32_t total = c.fault == ContinuedFault::PastRoom ? kRoom + 1 : kRoom;
    // A refusal as each sender reads it: the enclosure's status 16 is 262.
    constexpr uint32_t kRefusal = 16;
    // The first piece, or the stop.
    const auto reply = [&](FaultAt packet, uint32_t echo, uint32_t w0, uint32_t w1, uint32_t w2, uint8_t fill) {
        const bool faulted = at == packet;
        ScriptedDriver::Entry& e = driver.ExpectFib(500, 464);
        e.Word(32, 2).Word(52, 0x77);
        if (packet == FaultAt::Piece) e.Word(56, 0);
        if (faulted && c.fault == ContinuedFault::SendFails) {
            e.Fail(EIO);
            return;
        }
        const uint32_t refusal = faulted && c.fault == ContinuedFault::Refused ? kRefusal : 0;
        e.Word(36, echo).ReplyFib(
            Answer(faulted && c.fault == ContinuedFault::WrongEcho ? echo + 1 : echo, w0, w1, w2, 0x77, fill, refusal));
    };
    driver.ExpectFib(500, 464).Word(32, enclosure ? 12 : 2).Word(36, command)
        .ReplyFib(Answer(command, CT_CONTINUATION_DATA, total, 206, 0x77));
    const bool pastRoom = c.fault == ContinuedFault::PastRoom;
    if (!pastRoom) {
        reply(FaultAt::Piece, 83, 200, 0, 0, 1);
        // A piece that ends the exchange leaves the second piece and the
        // stop unsent.
        const bool pieceEnds = at == FaultAt::Piece && c.fault != ContinuedFault::None;
        if (!pieceEnds) {
            driver.ExpectFib(500, 464).Word(32, 2).Word(36, 83).Word(52, 0x77).Word(56, 1)
                .ReplyFib(Answer(83, 200, 0, 0, 0x77, 2));
            reply(FaultAt::Stop, 84, CT_CONTINUATION_STOP_OK, 99, 98, 9);
        }
    }
    std::vector<uint8_t> buffer(kRoom + 64, 0xEE);
    uint32_t w0 = 5, w1 = 1234, w2 = 5678;
    FSA_STATUS result = 0;
    bool thrown = false;
    try {
        result = enclosure ? ECM_SendReceiveFIB(ctx, command, &w0, &w1, &w2, nullptr, 0, buffer.data(), kRoom, 0)
                           : CT_SendReceiveFIB(ctx, command, &w0, &w1, &w2, nullptr, 0, buffer.data(), kRoom, 0);
    } catch (const FSA_THROWN_STATUS& failure) {
        result = failure.status;
        thrown = true;
    }
    EXPECT_EQ(want.status, result);
    EXPECT_EQ(want.thrown, thrown);
    // Only the container sender's whole answer gives the first reply's real
    // status in word 0; no other word is written.
    EXPECT_EQ(result == 1 && !enclosure ? 206u : 5u, w0);
    EXPECT_EQ(1234u, w1);
    EXPECT_EQ(5678u, w2);
    if (result == 1) {
        for (uint32_t i = 0; i < kRoom; ++i) ASSERT_EQ(i / 432 + 1, buffer[i]) << "byte " << i;
    } else if (pastRoom) {
        for (uint32_t i = 0; i < kRoom; ++i) ASSERT_EQ(0xEE, buffer[i]) << "byte " << i << " written";
    }
    for (size_t i = kRoom; i < buffer.size(); ++i) ASSERT_EQ(0xEE, buffer[i]) << "byte " << i << " written";
    driver.End();
}

TEST(ContinuedAnswerFault, EndsTheExchangeWithTheSendersOwnResult) {
    for (const ContinuedFaultCase& c : kContinuedFaultCases)
        for (const Sender sender : {Sender::Container, Sender::Enclosure})
            for (const FaultAt at : {FaultAt::Piece, FaultAt::Stop}) {
                SCOPED_TRACE(std::string(c.name) + (sender == Sender::Enclosure ? ", enclosure" : ", container") +
                             (at == FaultAt::Piece ? ", first piece" : ", stop"));
                RunContinuedFault(c, sender, at);
            }
}

TEST_F(CtSend, AdapterQueriesThrowTheirOwnStatusOnAnUnexpectedCtStatus) {
    driver.ExpectFib(500).Word(36, 73).ReplyFib(Answer(73, 219));
    driver.ExpectFib(500).Word(36, 87).ReplyFib(Answer(87, 219));
    _ContainerParametersT params;
    MiscAdapterStatus misc;
    try {
        CT_ContainerParams(ctx(), &params);
        ADD_FAILURE();
    } catch (const FSA_THROWN_STATUS& t) {
        EXPECT_EQ(117u, t.status);
    }
    try {
        CT_GetMiscStatus(ctx(), &misc);
        ADD_FAILURE();
    } catch (const FSA_THROWN_STATUS& t) {
        EXPECT_EQ(118u, t.status);
    }
    driver.End();
}

TEST_F(CtSend, ReadWriteNoticeGoesOutOncePerReadWriteOpen) {
    driver.ExpectFib(500).Word(36, 155).ReplyFib(Answer(155, 218));
    CT_UpdateEvents(ctx());
    CT_UpdateEvents(ctx());
    driver.End();
    TestAdapterContext readOnly(FSA_ACC_READ_ONLY);
    CT_UpdateEvents(&readOnly.context);
    EXPECT_EQ(0u, readOnly.context.readWriteNoticeSent);
}

// Commands whose answer is a number in word 0, answered in one packet with
// the values the exchange also uses as marks (the continuation statuses 197
// to 201, and 0xFFFFFFFF): each caller gets the number its command answers,
// judged by that command's own rule, and nothing more is sent (no piece, no
// stop). A caller's result is the number, or 1 << 32 | the status thrown.
constexpr uint64_t kThrown = uint64_t{1} << 32;

struct NumberCommand {
    const char* name;
    uint32_t command;
    std::function<uint64_t(FSAAPI_CONTEXT*)> call;
    // What the caller gets for an answer of this value.
    std::function<uint64_t(uint32_t)> expected;
    // Further requests the caller makes with the number (none for most).
    std::function<void(ScriptedDriver&, uint32_t)> more;
};

struct NumberAnswerCase {
    const NumberCommand* command;
    uint32_t value;
};

constexpr uint32_t kAskedDrive = (1u << 7) | (1u << 4) | 9u;  // (1,9,1), the 202nd drive of 10 x 16 x 8

std::vector<uint8_t> SliceRecordOf(uint32_t drive) {
    std::vector<uint8_t> rec(vyxct::SLICE_INFO_SIZE, 0);
    vyxct::Set32(rec.data(), vyxct::slice::DriveHandle, drive);
    vyxct::Set32(rec.data(), vyxct::slice::Type, 6);
    vyxct::Set32(rec.data(), vyxct::slice::UsableSectors, 1000);
    return rec;
}

uint64_t Itself(uint32_t v) { return v; }

const std::vector<NumberCommand>& NumberCommands() {
    static const std::vector<NumberCommand> rows = {
        {"SliceCount", 1, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetSliceCount(c)}; }, Itself, nullptr},
        {"PartitionTableSize", 2, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetPartitionTableSize(c)}; }, Itself,
         nullptr},
        {"ContainerCount", 4, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetContainerCount(c, nullptr, nullptr)}; },
         // Container numbers fit a byte: a count past 256 is no count.
         [](uint32_t v) { return v <= CT_MAX_CONTAINERS ? uint64_t{v} : kThrown | FSA_STS_WRONG_RESPONSE; }, nullptr},
        {"ConfigAge", 11, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetConfigAge(c)}; }, Itself, nullptr},
        {"SliceSize", 19, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetSliceSize(c, 3)}; }, Itself, nullptr},
        {"LastDrive", 22, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_ReadLastDrive(c)}; }, Itself, nullptr},
        {"ScsiMethod", 64, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetScsiMethod(c)}; }, Itself, nullptr},
        {"NvParamSize", 76, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_NvParamSize(c)}; }, Itself, nullptr},
        {"CommonParamSize", 77, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_CommonParamSize(c)}; }, Itself, nullptr},
        {"PlatformParamSize", 78, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_PlatformParamSize(c)}; }, Itself,
         nullptr},
        // Bytes of the dump, cut to 64 KiB and one more added, in sectors.
        {"DumpSize", 123, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetDumpSize(c)}; },
         [](uint32_t v) { return uint64_t{((v & 0xFFFF0000u) + 65536u) / 512u}; }, nullptr},
        // 0 or 1: any other word is no answer to whether the number is used.
        {"ContainerExists", 153, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_CheckConflicts(c, 5)}; },
         [](uint32_t v) { return v <= 1 ? uint64_t{v} : kThrown | FSA_STS_WRONG_RESPONSE; }, nullptr},
        // The drive's slice, read back as this drive's; 0xFFFFFFFF: no such
        // drive (that command's own mark).
        {"SliceOfDrive", 154, [](FSAAPI_CONTEXT* c) { return uint64_t{CT_GetSliceFromDriveHandle(c, kAskedDrive, 0, nullptr)}; },
         Itself,
         [](ScriptedDriver& d, uint32_t v) {
             if (v == 0xFFFFFFFFu) return;
             d.ExpectFib(500, 464).Word(36, 63).Word(40, v).ReplyFib([](_FIB& fib) {
                 SetWord(fib, 32, 0);
                 SetWord(fib, 36, 63);
                 SetWord(fib, 40, 218);
                 const std::vector<uint8_t> rec = SliceRecordOf(kAskedDrive);
                 std::memcpy(fib.data + 32, rec.data(), rec.size());
             });
         }},
    };
    return rows;
}

std::vector<NumberAnswerCase> NumberAnswerCases() {
    std::vector<NumberAnswerCase> cases;
    for (const NumberCommand& c : NumberCommands())
        for (uint32_t v : {uint32_t{CT_CONTINUATION_DATA}, uint32_t{CT_CONTINUATION_STOP_OK}, 197u, 199u, 200u,
                           0xFFFFFFFFu})
            cases.push_back({&c, v});
    return cases;
}

class CtNumberAnswer : public CtSend, public ::testing::WithParamInterface<NumberAnswerCase> {};

TEST_P(CtNumberAnswer, IsReadAsTheNumberInOnePacket) {
    const NumberCommand& c = *GetParam().command;
    const uint32_t value = GetParam().value;
    driver.ExpectFib(500, 464).Word(36, c.command).ReplyFib([&](_FIB& fib) {
        Answer(c.command, value, 0, 0, 0x77)(fib);
        if (c.command == 154) {
            const std::vector<uint8_t> rec = SliceRecordOf(kAskedDrive);
            std::memcpy(fib.data + 32, rec.data(), rec.size());
        }
    });
    if (c.more) c.more(driver, value);
    uint64_t got = 0;
    try {
        got = c.call(ctx());
    } catch (const FSA_THROWN_STATUS& thrown) {
        got = kThrown | thrown.status;
    }
    EXPECT_EQ(c.expected(value), got);
    driver.End();
    for (const _FIB& sent : driver.sentFibs) {
        uint32_t ct = 0;
        std::memcpy(&ct, reinterpret_cast<const uint8_t*>(&sent) + 36, 4);
        EXPECT_NE(uint32_t{CT_CONTINUE_DATA}, ct);
        EXPECT_NE(uint32_t{CT_STOP_DATA}, ct);
    }
}

INSTANTIATE_TEST_SUITE_P(MarkValues, CtNumberAnswer, ::testing::ValuesIn(NumberAnswerCases()),
                         [](const ::testing::TestParamInfo<NumberAnswerCase>& info) {
                             return std::string(info.param.command->name) + "_" + std::to_string(info.param.value);
                         });

// Every command whose answer is a number has its row above.
TEST(CtNumberAnswers, EveryNumberCommandHasARow) {
    for (uint32_t command : vyxct::kCtNumberAnswers) {
        bool found = false;
        for (const NumberCommand& c : NumberCommands()) found = found || c.command == command;
        EXPECT_TRUE(found) << "ct " << command;
    }
    for (const NumberCommand& c : NumberCommands()) EXPECT_TRUE(vyxct::CtAnswerIsNumber(c.command)) << c.name;
    // A command answering a status still continues on 201.
    EXPECT_FALSE(vyxct::CtAnswerIsNumber(vyxct::CT_GET_PARTITION_TABLE));
    EXPECT_FALSE(vyxct::CtAnswerIsNumber(vyxct::CT_GET_CONTAINER_INFO));
}

// A configuration age of 0 is an age: a walk that read it and meets age 1
// has met a change, and the caches are marked stale, as for any other age.
TEST_F(CtSend, AnAgeOfZeroIsAnAgeLikeAnyOther) {
    driver.ExpectFib(500, 464).Word(36, 11).ReplyFib(Answer(11, 0));
    driver.ExpectFib(500, 464).Word(36, 11).ReplyFib(Answer(11, 1));
    const CtWalkMark mark = CT_WalkBegin(ctx());
    EXPECT_EQ(0u, CT_GetConfigAge(ctx()));  // the walk's own read
    EXPECT_EQ(mark.changes, ctx()->configChanges);
    EXPECT_TRUE(CT_WalkMetChange(ctx(), mark));
    EXPECT_EQ(mark.changes + 1, ctx()->configChanges);
    driver.End();
}

// What a walk's check takes for evidence that the configuration moved under
// it, on a context whose events cannot be told (no event thread), and what it
// sends to find out: the age is read and compared with the one the walk
// began with; the event of a drive, which moves no age, counts at once; an
// event of a change the age shows counts only while the age is not known
// (once the age is found as the walk began, that change came before the
// walk); where nothing else tells, the slice count does.
// Walk: a walk under the rule whose first walk meets a contradiction (its
// answers contradict each other), judged on the same evidence; moved: it is
// walked again, else the inconsistent reply (38) is thrown.
enum class Check { MetChange, WholeAfterAgeRead, WholeNoRequest, Walk };
// The contradiction the first walk meets.
enum class Contradiction {
    None,
    AnswerAskedAgainMoved,  // the answer the walk followed, asked for again, is another (a failover)
    AnswerAskedAgainStood,  // asked for again, it is the same
    SliceTablePastItsRoom,  // the partition list: a slice's table holds more entries than its master block gave
};
struct EvidenceCase {
    const char* name;
    Check check;
    bool markHasAge;
    int changesOfTheAge;  // events of changes that move the age, told of during the walk
    int drivesChanged;    // events of drives, told of during the walk
    int ageRead;          // the age the check reads (-1: none is read)
    int slicesRead;       // the slice count it reads (-1: none is read; -2: the read fails)
    bool moved;
    std::vector<uint32_t> walkSlices = {};  // slice counts the walk itself read
    Contradiction contradiction = Contradiction::None;
};
void PrintTo(const EvidenceCase& c, std::ostream* os) { *os << c.name; }

class WalkEvidence : public CtSend, public ::testing::WithParamInterface<EvidenceCase> {};

TEST_P(WalkEvidence, IsTakenFromTheAgeTheDrivesEventsAndTheSliceCount) {
    const EvidenceCase& c = GetParam();
    constexpr uint32_t kAge = 7, kSlices = 6;
    ctx()->lastConfigAge = kAge;
    ctx()->configAgeRead = c.markHasAge;
    ctx()->lastSliceCount = kSlices;
    const CtWalkMark mark = CT_WalkBegin(ctx());
    // What the session is told of during the walk.
    const auto toldDuringTheWalk = [&] {
        ctx()->configChanges += c.changesOfTheAge + c.drivesChanged;
        ctx()->agelessChanges += c.drivesChanged;
    };
    if (c.check != Check::Walk) toldDuringTheWalk();
    for (const uint32_t slices : c.walkSlices) {
        driver.ExpectFib(500, 464).Word(36, 1).ReplyFib(Answer(1, slices));
        EXPECT_EQ(slices, CT_GetSliceCount(ctx()));
    }
    if (c.contradiction == Contradiction::SliceTablePastItsRoom) {
        // The list's walk up to the slice whose table is past its room: the
        // age, no partition in memory, one slice, its master block (one
        // entry), and its table announced at two entries.
        driver.ExpectFib(500, 464).Word(36, 11).ReplyFib(Answer(11, kAge));
        driver.ExpectFib(500, 464).Word(36, 2).ReplyFib(Answer(2, 0));
        driver.ExpectFib(500, 464).Word(36, 1).ReplyFib(Answer(1, kSlices));
        driver.ExpectFib(500, 464).Word(36, 15).Word(40, 0).ReplyFib([](_FIB& fib) {
            Answer(15, 132)(fib);
            const uint32_t mbr[2] = {vyxct::kMbrMagic, 1};
            std::memcpy(fib.data + 32, mbr, sizeof mbr);
        });
        driver.ExpectFib(500, 464).Word(36, 86).ReplyFib(Answer(86, CT_CONTINUATION_DATA, 2 * 160, 204, 0x77));
    }
    if (c.ageRead >= 0) driver.ExpectFib(500, 464).Word(36, 11).ReplyFib(Answer(11, c.ageRead));
    if (c.slicesRead >= 0) driver.ExpectFib(500, 464).Word(36, 1).ReplyFib(Answer(1, c.slicesRead));
    if (c.slicesRead == -2) driver.ExpectFib(500, 464).Word(36, 1).Fail(EIO);
    bool moved = false;
    if (c.slicesRead == -2) {
        // A check that could not be made is no answer either way.
        const auto check = [&] {
            return c.check == Check::MetChange ? CT_WalkMetChange(ctx(), mark)
                                               : CT_WalkMetEventTaken(ctx(), mark, CtAgeAfterWalk::ReadAndSame);
        };
        EXPECT_THROW(check(), FSA_THROWN_STATUS);
        driver.End();
        return;
    }
    switch (c.check) {
    case Check::MetChange:
        moved = CT_WalkMetChange(ctx(), mark);
        break;
    case Check::WholeAfterAgeRead:
        moved = CT_WalkMetEventTaken(ctx(), mark, CtAgeAfterWalk::ReadAndSame);
        break;
    case Check::WholeNoRequest:
        moved = CT_WalkMetEventTaken(ctx(), mark, CtAgeAfterWalk::Unread);
        break;
    case Check::Walk: {
        int walks = 0;
        FSA_STATUS thrown = 1;
        try {
            CT_Walk(ctx(), [&](int attempt) {
                ++walks;
                if (attempt > 1) return;
                toldDuringTheWalk();
                switch (c.contradiction) {
                case Contradiction::SliceTablePastItsRoom: {
                    uint32_t n = 0;
                    CtWalkMark begun;
                    bool twoInMemoryAtOneStart = false;
                    std::free(CT_GetSortedPartitionList(ctx(), &n, &begun, &twoInMemoryAtOneStart));
                    ADD_FAILURE() << "the list was read whole";
                    return;
                }
                case Contradiction::AnswerAskedAgainMoved:
                    throw CtWalkMismatch{true};
                default:
                    throw CtWalkMismatch{};
                }
            });
        } catch (const FSA_THROWN_STATUS& failure) {
            thrown = failure.status;
        }
        moved = walks == 2;
        EXPECT_EQ(moved ? 1u : 38u, thrown);
        break;
    }
    }
    EXPECT_EQ(c.moved, moved);
    driver.End();
}

const EvidenceCase kEvidenceCases[] = {
    {"AnotherAge", Check::MetChange, true, 0, 0, 8, -1, true},
    {"TheSameAgeAndSlices", Check::MetChange, true, 0, 0, 7, 6, false},
    {"ADrivesEventNeedsNoRequest", Check::MetChange, true, 0, 1, -1, -1, true},
    {"EventsOfChangesTheSameAgeHoldsAreNoEvidence", Check::MetChange, true, 3, 0, 7, 6, false},
    {"TheSliceCountTellsADriveThatLeftUnheard", Check::MetChange, true, 3, 0, 7, 5, true},
    {"WithoutAnAgeBeforeTheWalkAnEventCounts", Check::MetChange, false, 1, 0, -1, -1, true},
    {"AWholeWalkMetOnlyChangesTheAgeHolds", Check::WholeAfterAgeRead, true, 3, 0, -1, 6, false},
    {"AWholeWalkMetADrivesEvent", Check::WholeAfterAgeRead, true, 0, 1, -1, -1, true},
    {"AWholeWalkAndADriveThatLeftUnheard", Check::WholeAfterAgeRead, true, 0, 0, -1, 5, true},
    {"AfterAnInconsistentReplyAnEventCounts", Check::WholeNoRequest, true, 1, 0, -1, -1, true},
    {"AfterAnInconsistentReplyNothingIsSent", Check::WholeNoRequest, true, 0, 0, -1, -1, false},
    // Two slice counts the walk read that differ: a drive left or came back
    // under it, whatever the age and the events say; nothing is sent.
    {"TwoSliceCountsOfTheWalkApart", Check::MetChange, true, 0, 0, -1, -1, true, {6, 5}},
    {"TwoSliceCountsOfTheWalkApartUnderAWholeWalk", Check::WholeAfterAgeRead, true, 0, 0, -1, -1, true, {6, 5}},
    {"TwoSliceCountsOfTheWalkAlike", Check::MetChange, true, 0, 0, 7, 6, false, {6, 6}},
    // The count before the walk against the walk's first is the mark's
    // comparison, made by the check's own read.
    {"AMoveBeforeTheWalksFirstCountIsNotUnderIt", Check::MetChange, true, 0, 0, 7, 5, true, {5}},
    // A check that cannot read the slice count proves nothing: thrown.
    {"ACheckThatCannotReadTheSliceCount", Check::MetChange, true, 0, 0, 7, -2, false},
    {"AWholeWalksCheckThatCannotReadTheSliceCount", Check::WholeAfterAgeRead, true, 0, 0, -1, -2, false},
    // A slice's table past the room its master block gave: a drive that left
    // renumbered the slices between the two reads. Judged on evidence (the
    // slice count read, the age) as every contradiction, the adapter's own
    // inconsistent reply only without it.
    {"ASliceTablePastItsRoomWhileADriveIsOut", Check::Walk, true, 0, 0, 7, 5, true, {},
     Contradiction::SliceTablePastItsRoom},
    {"ASliceTablePastItsRoomWithADrivesEvent", Check::Walk, true, 0, 1, -1, -1, true, {},
     Contradiction::SliceTablePastItsRoom},
    {"ASliceTablePastItsRoomWithNothingMoved", Check::Walk, true, 0, 0, 7, 6, false, {},
     Contradiction::SliceTablePastItsRoom},
    // A failover moves neither the age nor the slice count: the answer the
    // walk followed (a container's members, a spare list), asked for again
    // and found otherwise, is the evidence; nothing more is sent.
    {"AFailoverWithNoEventMovedTheAnswerAskedAgain", Check::Walk, true, 0, 0, -1, -1, true, {},
     Contradiction::AnswerAskedAgainMoved},
    {"AContradictionWhoseAnswerStoodWithNothingMoved", Check::Walk, true, 0, 0, 7, 6, false, {},
     Contradiction::AnswerAskedAgainStood},
};
INSTANTIATE_TEST_SUITE_P(Table, WalkEvidence, ::testing::ValuesIn(kEvidenceCases),
                         [](const ::testing::TestParamInfo<EvidenceCase>& info) { return std::string(info.param.name); });

// A container description asked for a number without a container, as
// adapters answer it: a continued answer of the whole 840-byte record,
// empty, or of no bytes, its status the free number's (12) or the invalid
// number's (194). Either says "no container" and nothing more is asked; an
// empty record under a kind's status says nothing of the number and is an
// inconsistent reply.
struct EmptyDescriptionCase {
    const char* name;
    uint32_t total;  // bytes of the continued answer
    uint32_t status;
    FSA_STATUS thrown;  // 1: none, the number is free
};
void PrintTo(const EmptyDescriptionCase& c, std::ostream* os) { *os << c.name; }

class EmptyDescription : public CtSend, public ::testing::WithParamInterface<EmptyDescriptionCase> {};

TEST_P(EmptyDescription, IsAFreeNumberOnlyUnderTheStatusThatSaysSo) {
    const EmptyDescriptionCase& c = GetParam();
    driver.ExpectFib(500, 464).Word(36, 178).Word(40, 9).ReplyFib(Answer(178, CT_CONTINUATION_DATA, c.total, c.status, 0x55));
    for (uint32_t piece = 0; piece * 432 < c.total; ++piece)
        driver.ExpectFib(500, 464).Word(36, 83).Word(52, 0x55).Word(56, piece).ReplyFib(Answer(83, 200, 0, 0, 0x55, 0));
    driver.ExpectFib(500, 464).Word(36, 84).Word(52, 0x55).ReplyFib(Answer(84, CT_CONTINUATION_STOP_OK, c.status));
    std::vector<uint8_t> description(vyxct::CTTYPE_SIZE, 0xEE);
    uint32_t kind = 0;
    int exists = -1;
    const FSA_STATUS st = FsaCatchStatus([&] { exists = CT_GetContainer(ctx(), 9, description.data(), &kind); });
    EXPECT_EQ(c.thrown, st);
    if (c.thrown == FSA_STS_SUCCESS) {
        EXPECT_EQ(0, exists);
        EXPECT_EQ(c.status, kind);
        EXPECT_EQ(std::vector<uint8_t>(vyxct::CTTYPE_SIZE, 0), description);
    }
    driver.End();
}

const EmptyDescriptionCase kEmptyDescriptionCases[] = {
    {"TheWholeRecordEmptyWithTheFreeNumbersStatus", uint32_t{vyxct::CTTYPE_SIZE}, 12, FSA_STS_SUCCESS},
    {"NoBytesWithTheFreeNumbersStatus", 0, 12, FSA_STS_SUCCESS},
    {"TheWholeRecordEmptyWithTheInvalidNumbersStatus", uint32_t{vyxct::CTTYPE_SIZE}, 194, FSA_STS_SUCCESS},
    {"TheWholeRecordEmptyWithAKindsStatus", uint32_t{vyxct::CTTYPE_SIZE}, 1, 38},
};
INSTANTIATE_TEST_SUITE_P(Table, EmptyDescription, ::testing::ValuesIn(kEmptyDescriptionCases),
                         [](const ::testing::TestParamInfo<EmptyDescriptionCase>& info) { return std::string(info.param.name); });

// The partition cache's build is a walk that begins with its age read: an
// age this session had not read yet (another client's change whose event
// has not come) is where the build begins, not a change under it, and the
// list is built once. A change told of during the build makes it again.
// An empty adapter's build is four requests: the age, the partition
// count, the slice count and the slice count again after the reads.
struct BuildCase {
    const char* name;
    bool ageReadBefore;   // the session read the age 7 before
    uint32_t age;         // what the build's age read answers
    bool changeToldUnderTheFirstBuild;
    int builds;
};
void PrintTo(const BuildCase& c, std::ostream* os) { *os << c.name; }

class CacheBuildRequests : public CtSend, public ::testing::WithParamInterface<BuildCase> {};

TEST_P(CacheBuildRequests, AreOneBuildUnlessAChangeCameUnderIt) {
    const BuildCase& c = GetParam();
    ctx()->lastConfigAge = 7;
    ctx()->configAgeRead = c.ageReadBefore;
    for (int build = 0; build < c.builds; ++build) {
        driver.ExpectFib(500, 464).Word(36, 11).ReplyFib(Answer(11, c.age));
        driver.ExpectFib(500, 464).Word(36, 2).ReplyFib([&, build](_FIB& fib) {
            Answer(2, 0)(fib);
            if (build == 0 && c.changeToldUnderTheFirstBuild) ++ctx()->configChanges;
        });
        driver.ExpectFib(500, 464).Word(36, 1).ReplyFib(Answer(1, 0));
        driver.ExpectFib(500, 464).Word(36, 1).ReplyFib(Answer(1, 0));
    }
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCatchStatus([&] { return CT_UpdateCache(ctx()); }));
    EXPECT_EQ(4u * c.builds, driver.sentFibs.size());
    // Built and current: a lookup now sends nothing.
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCatchStatus([&] { return CT_UpdateCache(ctx()); }));
    EXPECT_EQ(4u * c.builds, driver.sentFibs.size());
    driver.End();
    CT_ReleasePartitionList(ctx());
}

const BuildCase kBuildCases[] = {
    {"TheAgeAsTheSessionReadIt", true, 7, false, 1},
    {"AnotherClientsChangeNotYetRead", true, 8, false, 1},
    {"NoAgeReadBefore", false, 8, false, 1},
    {"AChangeToldUnderTheBuild", true, 7, true, 2},
    {"AChangeToldUnderABuildThatBeganAtANewAge", true, 8, true, 2},
};
INSTANTIATE_TEST_SUITE_P(Table, CacheBuildRequests, ::testing::ValuesIn(kBuildCases),
                         [](const ::testing::TestParamInfo<BuildCase>& info) { return std::string(info.param.name); });

TEST(CtVocabulary, StatusNamesAndTypeMap) {
    EXPECT_STREQ("CT_DELAY_SET", CT_StatusName(0));
    EXPECT_STREQ("CT_CONTINUATION_DATA", CT_StatusName(201));
    EXPECT_STREQ("CT_TOMANY_PARTITIONS", CT_StatusName(307));
    EXPECT_EQ(nullptr, CT_StatusName(308));
    const uint32_t map[][2] = {{0, 0}, {1, 3}, {2, 1}, {3, 2}, {4, 4}, {8, 21}, {5, 22}, {9, 22}};
    for (auto& m : map) EXPECT_EQ(m[1], CT_GetFsaCtrType(m[0])) << m[0];
}

}  // namespace
