// The emulator's container-command dispatcher: table lookups, the
// continuation protocol for long answers and the container-command faults,
// driven without sockets.
#include "ct_adapter.h"
#include "ct_dispatch.h"
#include "ct_request.h"
#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <unistd.h>

#include "config.h"
#include "test_names.h"

using vyxemu::Emulator;
using vyxemu::WireReply;

namespace {

using emutest::Get;
using emutest::Put;
using emutest::Raw;

class CtDispatch : public ::testing::Test {
protected:
    CtDispatch() : emu(vyxemu::DefaultConfig()) { client = Open(); }

    int Open() { return emutest::OpenClient(emu, 0); }

    static _FIB Ct(std::uint32_t command, std::uint32_t w0 = 0, std::uint32_t destLength = 0) {
        return emutest::CtRequest(command, w0, 0, 0, destLength);
    }

    WireReply Send(int id, const _FIB& fib) { return emu.Handle(id, FSACTL_SENDFIB, Raw(&fib, sizeof fib)); }

    _FIB SendOk(const _FIB& fib, int id = 0) { return emutest::SendFib(emu, id == 0 ? client : id, fib); }

    // Fetches a continued answer the way the library does.
    std::vector<std::uint8_t> Fetch(const _FIB& first, std::uint32_t* finalStatus) {
        return emutest::FetchContinued(emu, client, first, finalStatus);
    }

    Emulator emu;
    int client = 0;
};

TEST_F(CtDispatch, TableIsSortedWithoutDuplicatesAndHasNoContinuationRows) {
    std::size_t n = 0;
    const vyxemu::CtHandlerEntry* table = vyxemu::CtHandlerTable(n);
    ASSERT_GT(n, 0u);
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_NE(table[i].command, VYX_CT_CONTINUE_DATA);
        EXPECT_NE(table[i].command, VYX_CT_STOP_DATA);
        ASSERT_NE(table[i].handler, nullptr) << table[i].name;
        if (i > 0) {
            EXPECT_LT(table[i - 1].command, table[i].command) << table[i].name;
        }
    }
}

TEST_F(CtDispatch, OnePacketAnswerCarriesStatusWordsAndPayloadEchoingTheCommand) {
    _FIB r = SendOk(Ct(73, 0, 288));
    EXPECT_EQ(Get(r, VYX_CT_VM_COMMAND), 0u);
    EXPECT_EQ(Get(r, VYX_CT_COMMAND), 73u);
    EXPECT_EQ(Get(r, VYX_CT_WORD0), 192u);
    EXPECT_EQ(r.Header.Size, VYX_CT_BLOCK_SIZE);
    EXPECT_EQ(Get(r, VYX_CT_PAYLOAD + 4 * 11), 16u);  // smallest chunk, sectors
    _FIB misc = SendOk(Ct(87, 0, 40));
    EXPECT_EQ(Get(misc, VYX_CT_WORD0), 205u);
    EXPECT_EQ(Get(misc, VYX_CT_PAYLOAD + 16), emu.Adapter(0)->Config().serial[0]);
    _FIB count = SendOk(Ct(4));
    EXPECT_EQ(Get(count, VYX_CT_WORD0), 64u);
    EXPECT_EQ(Get(count, VYX_CT_WORD1), 24u);
    EXPECT_EQ(emu.Control("count ct 73"), "ok 1");
}

TEST_F(CtDispatch, AnswerOfExactlyOnePacketIsNotContinued) {
    _FIB r = SendOk(Ct(96, 0x1000, 432));
    EXPECT_EQ(Get(r, VYX_CT_WORD0), 214u);
    for (std::uint32_t i = 0; i < 432; ++i)
        ASSERT_EQ(r.data[VYX_CT_PAYLOAD + i], vyxemu::AdapterMemoryByte(0x1000 + i)) << i;
}

// Table: answer lengths around the piece size.
class CtContinuedLengths : public CtDispatch, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(CtContinuedLengths, LongAnswerArrivesWholeInPiecesAndStops) {
    const std::uint32_t length = GetParam();
    _FIB first = SendOk(Ct(96, 0x2000, length));
    ASSERT_EQ(Get(first, VYX_CT_WORD0), VYX_CT_CONTINUATION_DATA);
    EXPECT_EQ(Get(first, VYX_CT_WORD1), length);
    EXPECT_EQ(Get(first, VYX_CT_WORD2), 214u);
    EXPECT_NE(Get(first, VYX_CT_COOKIE), 0u);
    std::uint32_t status = 0;
    std::vector<std::uint8_t> data = Fetch(first, &status);
    EXPECT_EQ(status, VYX_CT_CONTINUATION_STOP_OK);
    ASSERT_EQ(data.size(), length);
    for (std::uint32_t i = 0; i < length; ++i)
        ASSERT_EQ(data[i], vyxemu::AdapterMemoryByte(0x2000 + i)) << i;
    EXPECT_EQ(emu.Adapter(0)->Continuations().Size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CtContinuedLengths, ::testing::Values(433u, 864u, 865u, 4000u, 65536u),
                         vyxtest::PrintedName());

// A command whose answer is a number in word 0 answers in one packet
// whatever room the caller gives, and a number that equals a continuation
// mark (here put there by a status fault) goes out as that number: no
// cookie, nothing kept to fetch.
TEST_F(CtDispatch, NumberAnswersAreNeverContinued) {
    for (std::uint32_t command : vyxct::kCtNumberAnswers) {
        for (bool marked : {false, true}) {
            if (marked) {
                ASSERT_EQ(emu.Control("fail ct " + std::to_string(command) + " status 201"), "ok");
            }
            _FIB r = SendOk(Ct(command, 0, 4000));
            EXPECT_EQ(Get(r, VYX_CT_COMMAND), command);
            EXPECT_EQ(Get(r, VYX_CT_COOKIE), 0u) << "ct " << command;
            if (marked) {
                EXPECT_EQ(Get(r, VYX_CT_WORD0), 201u) << "ct " << command;
            } else {
                EXPECT_NE(Get(r, VYX_CT_WORD0), VYX_CT_CONTINUATION_DATA) << "ct " << command;
            }
            EXPECT_EQ(emu.Adapter(0)->Continuations().Size(), 0u) << "ct " << command;
        }
    }
    EXPECT_EQ(emu.Control("faults"), "ok 0");
}

TEST_F(CtDispatch, StaleOrForeignCookiesAreRefusedNotServed) {
    _FIB first = SendOk(Ct(96, 0, 1000));
    const std::uint32_t cookie = Get(first, VYX_CT_COOKIE);
    // Another client cannot read or stop this answer.
    int other = Open();
    _FIB c = Ct(VYX_CT_CONTINUE_DATA);
    Put(c, VYX_CT_COOKIE, cookie);
    EXPECT_EQ(Get(SendOk(c, other), VYX_CT_WORD0), VYX_CT_CONTINUATION_ERROR);
    _FIB s = Ct(VYX_CT_STOP_DATA);
    Put(s, VYX_CT_COOKIE, cookie);
    EXPECT_EQ(Get(SendOk(s, other), VYX_CT_WORD0), VYX_CT_CONTINUATION_STOP_ERROR);
    // A piece past the end.
    Put(c, VYX_CT_PIECE, 3);
    EXPECT_EQ(Get(SendOk(c), VYX_CT_WORD0), VYX_CT_CONTINUATION_ERROR);
    // Stopped twice: the second stop is an error.
    EXPECT_EQ(Get(SendOk(s), VYX_CT_WORD0), VYX_CT_CONTINUATION_STOP_OK);
    EXPECT_EQ(Get(SendOk(s), VYX_CT_WORD0), VYX_CT_CONTINUATION_STOP_ERROR);
}

TEST_F(CtDispatch, PendingAnswersAreBoundedAndGoWithTheirClient) {
    for (int i = 0; i < 100; ++i) SendOk(Ct(96, 0, 1000));
    EXPECT_EQ(emu.Adapter(0)->Continuations().Size(), vyxemu::CtContinuations::kMaxPending);
    emu.ClientGone(client);
    EXPECT_EQ(emu.Adapter(0)->Continuations().Size(), 0u);
}

TEST_F(CtDispatch, UnknownCommandsAndVmCommands) {
    _FIB r = SendOk(Ct(9999));
    EXPECT_EQ(Get(r, VYX_CT_VM_COMMAND), 0u);
    EXPECT_EQ(Get(r, VYX_CT_COMMAND), 9999u);
    EXPECT_EQ(Get(r, VYX_CT_WORD0), VYX_CT_INVALID_ARGUMENT);
    _FIB vm = Ct(73);
    Put(vm, VYX_CT_VM_COMMAND, 7);
    EXPECT_NE(Get(SendOk(vm), VYX_CT_VM_COMMAND), 0u);
}

TEST_F(CtDispatch, FaultsOfContainerCommands) {
    // A chosen CT status, once.
    ASSERT_EQ(emu.Control("fail ct 73 status 193"), "ok");
    EXPECT_EQ(Get(SendOk(Ct(73)), VYX_CT_WORD0), 193u);
    EXPECT_EQ(Get(SendOk(Ct(73)), VYX_CT_WORD0), 192u);
    // The driver request fails.
    ASSERT_EQ(emu.Control("fail ct 87 errno EIO"), "ok");
    WireReply r = Send(client, Ct(87));
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.errnoValue, EIO);
    // errno 0 still fails the request.
    ASSERT_EQ(emu.Control("fail ct 87 errno 0"), "ok");
    EXPECT_EQ(Send(client, Ct(87)).result, -1);
    // A refused block and a wrong echo through raw words.
    ASSERT_EQ(emu.Control("fail ct 4 word 0 value 5"), "ok");
    EXPECT_EQ(Get(SendOk(Ct(4)), VYX_CT_VM_COMMAND), 5u);
    ASSERT_EQ(emu.Control("fail ct 4 word 1 value 3"), "ok");
    EXPECT_EQ(Get(SendOk(Ct(4)), VYX_CT_COMMAND), 3u);
    // Only the named command is hit.
    ASSERT_EQ(emu.Control("fail ct 73 status 1 adapter 0 always"), "ok");
    EXPECT_EQ(Get(SendOk(Ct(87)), VYX_CT_WORD0), 205u);
    EXPECT_EQ(Get(SendOk(Ct(73)), VYX_CT_WORD0), 1u);
    EXPECT_EQ(Get(SendOk(Ct(73)), VYX_CT_WORD0), 1u);
    EXPECT_EQ(emu.Control("clear faults"), "ok");
    EXPECT_NE(emu.Control("fail ct 73 word 200 value 1").rfind("error", 0), std::string::npos);
}

// A meanwhile fault makes another client's change between two requests: its
// control command runs just before the request it takes, which is then
// served as usual, once unless counted.
TEST_F(CtDispatch, AMeanwhileFaultChangesTheAdapterJustBeforeTheRequestItTakes) {
    const std::string before = emu.Control("container 0 list");
    ASSERT_NE(before.find(" 1"), std::string::npos) << before;
    ASSERT_EQ(emu.Control("fail ct 73 adapter 0 skip 1 meanwhile container 0 forget 1"), "ok");
    EXPECT_EQ(Get(SendOk(Ct(73)), VYX_CT_WORD0), 192u);
    EXPECT_EQ(emu.Control("container 0 list"), before);
    EXPECT_EQ(Get(SendOk(Ct(73)), VYX_CT_WORD0), 192u);
    const std::string after = emu.Control("container 0 list");
    EXPECT_NE(after, before);
    EXPECT_EQ(emu.Faults().Size(), 0u);
    ASSERT_EQ(emu.Control("container 0 restore 1"), "ok");
    EXPECT_EQ(Get(SendOk(Ct(73)), VYX_CT_WORD0), 192u);
    EXPECT_EQ(emu.Control("container 0 list"), before);
    for (const char* line : {"fail ct 73 meanwhile", "fail open meanwhile ping", "fail ioctl SENDFIB meanwhile ping",
                             "fail ct 73 meanwhile fail ct 1 errno EIO"})
        EXPECT_EQ(emu.Control(line).rfind("error ", 0), 0u) << line;
}

TEST_F(CtDispatch, StatusFaultOfAContinuedAnswerIsWhatTheStopDelivers) {
    ASSERT_EQ(emu.Control("fail ct 96 status 207"), "ok");
    _FIB first = SendOk(Ct(96, 0, 500));
    ASSERT_EQ(Get(first, VYX_CT_WORD0), VYX_CT_CONTINUATION_DATA);
    EXPECT_EQ(Get(first, VYX_CT_WORD2), 207u);
    // A continuation piece can be failed on its own.
    ASSERT_EQ(emu.Control("fail ct 83 errno EIO"), "ok");
    _FIB c = Ct(VYX_CT_CONTINUE_DATA);
    Put(c, VYX_CT_COOKIE, Get(first, VYX_CT_COOKIE));
    EXPECT_EQ(Send(client, c).errnoValue, EIO);
}

// A status fault of a piece or a stop of a continued answer answers that
// status in place of its own, counted piece by piece as the request log
// shows them; the piece is served and the stop done all the same.
TEST_F(CtDispatch, APieceOrAStopAnswersAStatusFaultCountedPieceByPiece) {
    const _FIB first = SendOk(Ct(96, 0x1000, 1000));  // three pieces
    ASSERT_EQ(Get(first, VYX_CT_WORD0), VYX_CT_CONTINUATION_DATA);
    ASSERT_EQ(emu.Control("fail ct 83 status 9 skip 1"), "ok");
    _FIB c = Ct(VYX_CT_CONTINUE_DATA);
    Put(c, VYX_CT_COOKIE, Get(first, VYX_CT_COOKIE));
    const std::uint32_t told[] = {VYX_CT_CONTINUATION_OK, 9u, VYX_CT_CONTINUATION_OK};
    for (std::uint32_t n = 0; n < 3; ++n) {
        Put(c, VYX_CT_PIECE, n);
        const _FIB r = SendOk(c);
        EXPECT_EQ(Get(r, VYX_CT_WORD0), told[n]) << n;
        EXPECT_EQ(r.data[VYX_CT_PAYLOAD], vyxemu::AdapterMemoryByte(0x1000 + VYX_CT_PAYLOAD_SIZE * n)) << n;
    }
    EXPECT_EQ(emu.Control("faults"), "ok 0");
    ASSERT_EQ(emu.Control("fail ct 84 status 9"), "ok");
    _FIB stop = Ct(VYX_CT_STOP_DATA);
    Put(stop, VYX_CT_COOKIE, Get(first, VYX_CT_COOKIE));
    EXPECT_EQ(Get(SendOk(stop), VYX_CT_WORD0), 9u);
    EXPECT_EQ(emu.Control("faults"), "ok 0");
    EXPECT_EQ(emu.Adapter(0)->Continuations().Size(), 0u);
}

// A single adapter's cluster commands (the drive reads of the container
// commands) take the faults a clustered adapter's take.
TEST_F(CtDispatch, ASingleAdaptersClusterCommandsTakeTheirFaults) {
    struct Row {
        const char* rule;
        int result;          // of the request
        std::uint32_t word0; // of the reply, when answered
    };
    const Row rows[] = {
        {"fail cluster 12 errno EIO", -1, 0},
        {"fail cluster 12 word 0 value 9", 0, 9},
        {"fail cluster 12 status 7", 0, 7},
        {"fail cluster 12 word 3 value 5 skip 1", 0, vyxct::CLS_OK},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(emu.Control(row.rule), "ok") << row.rule;
        _FIB fib{};
        emutest::SetClusterHeader(fib, vyxct::CL_DRIVE_INFO);
        const bool skipped = std::string(row.rule).find("skip") != std::string::npos;
        if (skipped) {
            _FIB before = fib;
            EXPECT_EQ(vyxct::CLS_OK, emutest::ClusterCommand(emu, client, vyxct::CL_DRIVE_INFO, before)) << row.rule;
        }
        const WireReply r = Send(client, fib);
        EXPECT_EQ(r.result, row.result) << row.rule;
        if (r.result == 0 && r.bytes.size() == sizeof fib) {
            std::memcpy(&fib, r.bytes.data(), sizeof fib);
            EXPECT_EQ(FibDataWord(fib, 0), row.word0) << row.rule;
            if (skipped) {
                EXPECT_EQ(FibDataWord(fib, 3), 5u) << row.rule;
            }
        }
        EXPECT_EQ(emu.Control("faults"), "ok 0") << row.rule;
    }
}

// A word of a command's whole answer: set before the answer is cut into
// pieces, so a count inside any piece of a continued answer can be reached.
TEST_F(CtDispatch, AnswerWordFaultSetsAWordOfTheWholeAnswerInWhicheverPieceItFalls) {
    // Word 200 (bytes 800-803) lies in the second piece; skip 1 lets the
    // first command of that number through whole.
    ASSERT_EQ(emu.Control("fail ct 96 answer 200 value 0xDEADBEEF skip 1"), "ok");
    std::uint32_t status = 0;
    std::vector<std::uint8_t> whole = Fetch(SendOk(Ct(96, 0x3000, 1000)), &status);
    ASSERT_EQ(whole.size(), 1000u);
    for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(whole[i], vyxemu::AdapterMemoryByte(0x3000 + i)) << i;
    EXPECT_EQ(emu.Control("faults"), "ok 1");
    std::vector<std::uint8_t> changed = Fetch(SendOk(Ct(96, 0x3000, 1000)), &status);
    EXPECT_EQ(status, VYX_CT_CONTINUATION_STOP_OK);
    ASSERT_EQ(changed.size(), 1000u);
    std::uint32_t word;
    std::memcpy(&word, changed.data() + 800, 4);
    EXPECT_EQ(word, 0xDEADBEEFu);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        if (i < 800 || i >= 804) {
            ASSERT_EQ(changed[i], whole[i]) << i;
        }
    }
    EXPECT_EQ(emu.Control("faults"), "ok 0");
    // The pieces of the faulted answer were not faults of their own: the
    // next answer is whole again.
    EXPECT_EQ(Fetch(SendOk(Ct(96, 0x3000, 1000)), &status), whole);

    // A one-packet answer: word 11 of the container options.
    ASSERT_EQ(emu.Control("fail ct 73 answer 11 value 77"), "ok");
    EXPECT_EQ(Get(SendOk(Ct(73, 0, 288)), VYX_CT_PAYLOAD + 4 * 11), 77u);
    EXPECT_EQ(Get(SendOk(Ct(73, 0, 288)), VYX_CT_PAYLOAD + 4 * 11), 16u);
    // A word past the answer's end is used up and changes nothing.
    ASSERT_EQ(emu.Control("fail ct 87 answer 10 value 1"), "ok");
    _FIB misc = SendOk(Ct(87, 0, 40));
    EXPECT_EQ(Get(misc, VYX_CT_WORD0), 205u);
    EXPECT_EQ(Get(misc, VYX_CT_PAYLOAD + 40), 0u);
    EXPECT_EQ(emu.Control("faults"), "ok 0");
    // Only container commands have an answer of this kind, and it needs a value.
    EXPECT_EQ(emu.Control("fail scsi 9 answer 1 value 2").rfind("error", 0), 0u);
    EXPECT_EQ(emu.Control("fail ct 96 answer 1").rfind("error", 0), 0u);
    EXPECT_EQ(emu.Control("fail ct 96 answer 0x100000 value 1").rfind("error", 0), 0u);
}

}  // namespace

namespace {

TEST(ControllerConfig, RoundTripsAndNamesBadKeys) {
    const nlohmann::json doc = nlohmann::json::parse(R"({"adapters":[{"index":0,"controller":{
        "containerParams":{"1":9,"71":"0x10"}, "miscWords":{"0":0,"9":3}, "containerSlots":8,
        "hostContainers":4, "scsiMethod":2, "devicesPerBus":7,
        "commonParams":[{"name":"A","value":1}], "platformParams":[],
        "nvSlots":[{"param":1,"value":2},{"param":255}], "factorySerial":[5,6], "panicOnBreak":true}}]})");
    vyxemu::EmulatorConfig c = vyxemu::ParseConfig(doc);
    const vyxemu::ControllerConfig& k = c.adapters[0].controller;
    EXPECT_EQ(k.containerParams[1], 9u);
    EXPECT_EQ(k.containerParams[71], 16u);
    EXPECT_EQ(k.containerParams[11], 16u);  // unset words keep their defaults
    EXPECT_EQ(k.nvSlots.size(), 2u);
    EXPECT_EQ(k.nvSlots[1].param, 255u);
    EXPECT_EQ(vyxemu::ParseConfig(vyxemu::ConfigToJson(c)), c);

    const char* bad[] = {
        R"({"controller":{"containerParams":{"72":1}}})",
        R"({"controller":{"miscWords":{"4":1}}})",
        R"({"controller":{"nvSlots":[{"param":256}]}})",
        R"({"controller":{"commonParams":[{"name":"has blank"}]}})",
        R"({"controller":{"commonParams":[{"value":1}]}})",
        R"({"controller":{"bogus":1}})",
    };
    for (const char* b : bad) {
        nlohmann::json adapter = nlohmann::json::parse(b);
        adapter["index"] = 0;
        nlohmann::json d = {{"adapters", nlohmann::json::array({adapter})}};
        try {
            vyxemu::ParseConfig(d);
            ADD_FAILURE() << b;
        } catch (const vyxemu::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find("adapters[0].controller."), std::string::npos) << e.what();
        }
    }
}

// Timing is given to the model, never waited for: the deadline is checked
// at chosen moments, and a pause whose time ran out while the emulator was
// down ends at the next control command.
TEST(EmulatorPause, PauseAndResumeRaiseTheirEventsOnceAndTimedPausesEnd) {
    vyxemu::Emulator emu(vyxemu::DefaultConfig());
    int client = emu.NewClient(0);
    std::uint32_t flags = 2;
    ASSERT_EQ(emu.Handle(client, VYX_WIRE_OPEN, Raw(&flags, 4)).result, 0);
    std::uint32_t channel = emu.Adapter(0)->OpenChannel(client);
    vyxemu::AdapterModel& a = *emu.Adapter(0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(a.PauseIo(1));
    // Already paused: a second pause may move the deadline (whether it does
    // depends on the clock), but raises no second event.
    a.PauseIo(1);
    _FIB fib;
    ASSERT_EQ(a.NextFib(client, channel, fib), 0);
    EXPECT_EQ(FibDataWord(fib, 0), 1u);
    EXPECT_EQ(FibDataWord(fib, 2), 9u);
    EXPECT_EQ(a.NextFib(client, channel, fib), EAGAIN);
    // Before its second the pause holds; once a second has passed since the
    // last pause call it ends, with its event.
    EXPECT_FALSE(a.CheckPauseDeadline(before));
    EXPECT_TRUE(a.Config().paused);
    EXPECT_TRUE(a.CheckPauseDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    EXPECT_FALSE(a.Config().paused);
    EXPECT_EQ(0u, a.Config().pauseUntil);
    ASSERT_EQ(a.NextFib(client, channel, fib), 0);
    EXPECT_EQ(FibDataWord(fib, 2), 10u);
    EXPECT_EQ(a.NextFib(client, channel, fib), EAGAIN);
    EXPECT_FALSE(a.ResumeIo());
    EXPECT_EQ(a.NextFib(client, channel, fib), EAGAIN);

    // A timed pause whose deadline has passed ends at the next control
    // command, raising the resume event once.
    vyxemu::EmulatorConfig late = vyxemu::DefaultConfig();
    late.adapters[0].paused = true;
    late.adapters[0].pauseUntil = 1;
    vyxemu::Emulator lateEmu(late);
    // The channel is opened on the model: any request would end the pause.
    const int lateClient = lateEmu.NewClient(0);
    vyxemu::AdapterModel& b = *lateEmu.Adapter(0);
    const std::uint32_t lateChannel = b.OpenChannel(lateClient);
    EXPECT_TRUE(b.Config().paused);
    EXPECT_EQ("ok", lateEmu.Control("ping"));
    EXPECT_FALSE(b.Config().paused);
    ASSERT_EQ(b.NextFib(lateClient, lateChannel, fib), 0);
    EXPECT_EQ(FibDataWord(fib, 2), 10u);
    EXPECT_EQ(lateEmu.Control("ping"), "ok");
    EXPECT_EQ(b.NextFib(lateClient, lateChannel, fib), EAGAIN);
}

}  // namespace
