// Framing of the emulator's socket protocol and the emulator's answers to
// each driver request, driven without sockets.
#include "ct_request.h"
#include "emulator.h"
#include "fib_handlers.h"
#include "protocol.h"
#include "vyx_wire.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using vyxemu::Emulator;
using vyxemu::FrameReader;
using vyxemu::WireReply;

namespace {

using emutest::Raw;

// ---- framing ---------------------------------------------------------------

TEST(WireFraming, FrameFedByteByByteComesOutWhole) {
    // An arbitrary request code with a four-byte argument.
    const std::uint8_t arg[4] = {1, 2, 3, 4};
    std::vector<std::uint8_t> bytes = vyxemu::EncodeRequest(0x420D0, arg, 4);
    FrameReader reader;
    std::uint32_t request = 0;
    std::vector<std::uint8_t> got;
    std::string why;
    // Every byte but the last leaves the frame incomplete, so the reader must keep the partial
    // header and argument buffered between calls.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        reader.Append(&bytes[i], 1);
        ASSERT_EQ(reader.Next(request, got, why), FrameReader::Status::NeedMore) << i;
    }
    reader.Append(&bytes.back(), 1);
    ASSERT_EQ(reader.Next(request, got, why), FrameReader::Status::Frame);
    EXPECT_EQ(request, 0x420D0u);
    EXPECT_EQ(got, std::vector<std::uint8_t>(arg, arg + 4));
    // Nothing is left buffered once the frame is taken.
    EXPECT_EQ(reader.Buffered(), 0u);
}

TEST(WireFraming, BackToBackFramesAreSplit) {
    std::vector<std::uint8_t> a = vyxemu::EncodeRequest(1, nullptr, 0);
    std::vector<std::uint8_t> b = vyxemu::EncodeRequest(2, "xy", 2);
    // Both frames go in one buffer, appended in a single call.
    a.insert(a.end(), b.begin(), b.end());
    FrameReader reader;
    reader.Append(a.data(), a.size());
    std::uint32_t request;
    std::vector<std::uint8_t> got;
    std::string why;
    ASSERT_EQ(reader.Next(request, got, why), FrameReader::Status::Frame);
    EXPECT_EQ(request, 1u);
    // A zero-length argument gives an empty vector.
    EXPECT_TRUE(got.empty());
    ASSERT_EQ(reader.Next(request, got, why), FrameReader::Status::Frame);
    EXPECT_EQ(request, 2u);
    EXPECT_EQ(got.size(), 2u);
    // With both frames taken, the reader asks for more rather than reading past them.
    EXPECT_EQ(reader.Next(request, got, why), FrameReader::Status::NeedMore);
}

TEST(WireFraming, OversizedLengthIsRejectedBeforeItsBytesArrive) {
    // Only the header is appended. A length one above VYX_WIRE_MAX_ARG is refused at once, with a
    // message naming the length, without waiting for the bytes.
    VYX_WIRE_REQUEST header{VYX_WIRE_MAGIC, 0x42008, VYX_WIRE_MAX_ARG + 1};
    FrameReader reader;
    reader.Append(&header, sizeof header);
    std::uint32_t request;
    std::vector<std::uint8_t> got;
    std::string why;
    EXPECT_EQ(reader.Next(request, got, why), FrameReader::Status::Bad);
    EXPECT_NE(why.find("length"), std::string::npos);
    VYX_WIRE_REQUEST huge{VYX_WIRE_MAGIC, 0x42008, 0xFFFFFFFFu};
    // A fresh reader checks the largest 32-bit length on its own, apart from the first reader's
    // state.
    FrameReader second;
    second.Append(&huge, sizeof huge);
    EXPECT_EQ(second.Next(request, got, why), FrameReader::Status::Bad);
}

TEST(WireFraming, WrongMagicIsRejected) {
    // A header whose magic is not VYX_WIRE_MAGIC is Bad even with a zero length.
    VYX_WIRE_REQUEST header{0x12345678, 0x42008, 0};
    FrameReader reader;
    reader.Append(&header, sizeof header);
    std::uint32_t request;
    std::vector<std::uint8_t> got;
    std::string why;
    EXPECT_EQ(reader.Next(request, got, why), FrameReader::Status::Bad);
}

TEST(WireFraming, ReplyEncodingCarriesResultErrnoAndBytes) {
    std::vector<std::uint8_t> out = vyxemu::EncodeReply(WireReply{-1, EIO, {9, 8}});
    // The header followed directly by the two argument bytes.
    ASSERT_EQ(out.size(), sizeof(VYX_WIRE_REPLY) + 2);
    VYX_WIRE_REPLY header;
    std::memcpy(&header, out.data(), sizeof header);
    EXPECT_EQ(header.Magic, VYX_WIRE_MAGIC);
    EXPECT_EQ(header.Result, -1);
    EXPECT_EQ(header.Errno, EIO);
    EXPECT_EQ(header.ArgLength, 2u);
}

// ---- requests ---------------------------------------------------------------

vyxemu::EmulatorConfig TestConfig() {
    vyxemu::EmulatorConfig c = vyxemu::DefaultConfig();
    vyxemu::AdapterConfig& a = c.adapters[0];
    // Each adapter-information field gets a value distinct enough to show where it lands in the
    // reply below.
    a.platform = 13;
    a.oem = 2;
    a.state = 2;
    a.stateDetail = 3;
    a.featureFlags = 0x385;
    a.clusterMode = 2;
    a.clusterFlag = 1;
    a.clusterWords = {0x11, 0x22};
    a.infoWords = {{3, 33}, {4, 44}, {5, 55}, {6, 66}, {19, 1919}};
    a.monitorRevision = {0x02000100, 901};
    a.biosRevision = {0x02000200, 902};
    a.hardwareRevision = {0x02000300, 903};
    a.firmwareRevision = {0x03000000, 3333};
    a.driverRevision = {0x01000400, 5300};
    // A host disk for container 2 on bus 0, target 1, lun 0, named c0t1d0, valid and locked;
    // QueryAndDeleteDisk reads it back.
    a.hostDisks.push_back({2, -1, 0, 1, 0, true, true, false, false, "c0t1d0"});
    // A second adapter at index 2, so faults and events bound to one adapter can be told apart.
    c.adapters.push_back(vyxemu::DefaultAdapter(2));
    return c;
}

class EmulatorRequests : public ::testing::Test {
protected:
    EmulatorRequests() : emu(TestConfig()) {
        // Opens adapter 0 for client; tests open more clients where they need them.
        client = Open(0);
    }

    int Open(int adapter) { return emutest::OpenClient(emu, adapter); }

    static _FIB Fib(std::uint16_t command, std::uint16_t size = 4) { return emutest::Fib(command, size); }

    WireReply Send(int id, const _FIB& fib) { return emu.Handle(id, FSACTL_SENDFIB, Raw(&fib, sizeof fib)); }

    _FIB SendOk(const _FIB& fib) { return emutest::SendFib(emu, client, fib); }

    // The channel number passed in is 0; the emulator returns the new channel's number in the four
    // reply bytes.
    std::uint32_t OpenChannel(int id) {
        std::uint32_t channel = 0;
        WireReply r = emu.Handle(id, FSACTL_OPEN_GET_ADAPTER_FIB, Raw(&channel, 4));
        EXPECT_EQ(r.result, 0);
        EXPECT_EQ(r.bytes.size(), 4u);
        std::memcpy(&channel, r.bytes.data(), 4);
        return channel;
    }

    WireReply Next(int id, std::uint32_t channel) {
        // Only the channel is set; the other two words are zero.
        VYX_WIRE_GET_NEXT_ADAPTER_FIB record{channel, 0, 0};
        return emu.Handle(id, FSACTL_GET_NEXT_ADAPTER_FIB, Raw(&record, sizeof record));
    }

    Emulator emu;
    int client = 0;
};

TEST_F(EmulatorRequests, AdapterInformationCarriesConfiguredWords) {
    _FIB reply = SendOk(Fib(FIB_RequestAdapterInfo));
    // infoWords entries are index/value pairs placed at their index: {3, 33} fills word 3 and {19,
    // 1919} fills word 19. Words 7 and 8 have no entry and stay 0. Words 9 to 14 hold the monitor,
    // BIOS and hardware revisions, 15 and 16 the cluster mode and flag, 17 and 18 the cluster
    // words, and 20 the feature flags.
    const std::uint32_t expected[22] = {13, 2, 3, 33, 44, 55, 66, 0, 0, 0x02000100, 901,
                                        0x02000200, 902, 0x02000300, 903, 2, 1, 0x11, 0x22,
                                        1919, 0x385, 2};
    for (std::size_t w = 0; w < 22; ++w) EXPECT_EQ(FibDataWord(reply, w), expected[w]) << "word " << w;
    EXPECT_EQ(reply.Header.Command, FIB_RequestAdapterInfo);
}

TEST_F(EmulatorRequests, EnumerationFormOfAdapterInformationIsAnswered) {
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    // A block in the direct transfer state is answered like a sent one.
    fib.Header.XferState = FIB_XFER_DIRECT;
    EXPECT_EQ(FibDataWord(SendOk(fib), 0), 13u);
}

TEST_F(EmulatorRequests, RevisionCheckAndPausedQuery) {
    _FIB rev = Fib(FIB_CheckRevision, 12);
    // Words 1 and 2 carry the driver's revision. The reply gives 1 in word 0 and the configured
    // firmware revision 0x03000000, build 3333, in words 1 and 2.
    SetFibDataWord(rev, 0, 4);
    SetFibDataWord(rev, 1, 0x01000400);
    SetFibDataWord(rev, 2, 5263);
    _FIB reply = SendOk(rev);
    EXPECT_EQ(FibDataWord(reply, 0), 1u);
    EXPECT_EQ(FibDataWord(reply, 1), 0x03000000u);
    EXPECT_EQ(FibDataWord(reply, 2), 3333u);

    EXPECT_EQ(SendOk(Fib(FIB_IsAdapterPaused)).data[0], 0);
    // Pausing through the control line flips the reply's first data byte from 0 to 1.
    ASSERT_EQ(emu.Control("pause 0 on"), "ok");
    EXPECT_EQ(SendOk(Fib(FIB_IsAdapterPaused)).data[0], 1);
}

TEST_F(EmulatorRequests, DriverRevisionCheckAnswersInPlace) {
    FSA_MINIPORT_REV_CHECK rec{4, 0x01000400, 5263};
    WireReply r = emu.Handle(client, FSACTL_MINIPORT_REV_CHECK, Raw(&rec, sizeof rec));
    ASSERT_EQ(r.result, 0);
    ASSERT_EQ(r.bytes.size(), sizeof rec);
    std::memcpy(&rec, r.bytes.data(), sizeof rec);
    EXPECT_EQ(rec.ComponentOrCompatible, 1u);
    EXPECT_EQ(rec.ExternalRevision, 0x01000400u);
    // The build number is the configured driver build 5300, not the 5263 sent, so the record comes
    // back rewritten rather than echoed.
    EXPECT_EQ(rec.BuildNumber, 5300u);
}

TEST_F(EmulatorRequests, UnknownFibCommandGetsErrorStatusNotACrash) {
    _FIB fib = Fib(9999, 480);
    // Filling the data with 0xAB shows that word 1 of the reply is written as 0, not left over
    // from the request.
    std::memset(fib.data, 0xAB, sizeof fib.data);
    _FIB reply = SendOk(fib);
    EXPECT_EQ(FibDataWord(reply, 0), VYX_FIB_STATUS_UNKNOWN_COMMAND);
    EXPECT_EQ(FibDataWord(reply, 1), 0u);
}

TEST_F(EmulatorRequests, BlockWhoseLengthsDoNotFitIsRefused) {
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    // A Size one above FIB_DATA_SIZE and a SenderSize of 1024 are both refused with EINVAL. Size
    // exactly FIB_DATA_SIZE is accepted, which fixes the upper bound.
    fib.Header.Size = FIB_DATA_SIZE + 1;
    EXPECT_EQ(Send(client, fib).errnoValue, EINVAL);
    fib = Fib(FIB_RequestAdapterInfo);
    fib.Header.SenderSize = 1024;
    EXPECT_EQ(Send(client, fib).errnoValue, EINVAL);
    fib = Fib(FIB_RequestAdapterInfo);
    fib.Header.Size = FIB_DATA_SIZE;
    EXPECT_EQ(Send(client, fib).result, 0);
}

// A driver request and the one argument length it accepts.
struct LengthCase {
    unsigned long request;
    std::size_t good;
};

class EmulatorArgLengths : public EmulatorRequests, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(EmulatorArgLengths, WrongArgumentLengthIsEinvalWithNothingWritten) {
    const auto request = static_cast<std::uint32_t>(GetParam().request);
    // Tries an empty argument, one byte short and one byte over. Each must fail with result -1,
    // EINVAL and no reply bytes.
    for (std::size_t len : {std::size_t{0}, GetParam().good - 1, GetParam().good + 1}) {
        std::vector<std::uint8_t> arg(len, 0);
        WireReply r = emu.Handle(client, request, arg);
        EXPECT_EQ(r.result, -1) << len;
        EXPECT_EQ(r.errnoValue, EINVAL) << len;
        EXPECT_TRUE(r.bytes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EmulatorArgLengths,
                         ::testing::Values(LengthCase{FSACTL_SENDFIB, 512},
                                           LengthCase{FSACTL_MINIPORT_REV_CHECK, 12},
                                           LengthCase{FSACTL_OPEN_GET_ADAPTER_FIB, 4},
                                           LengthCase{FSACTL_GET_NEXT_ADAPTER_FIB, 12},
                                           LengthCase{FSACTL_CLOSE_GET_ADAPTER_FIB, 4},
                                           LengthCase{FSACTL_QUERY_DISK, 48},
                                           LengthCase{FSACTL_DELETE_DISK, 12}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                             // Row names are built from the request number and the row index.
                             return vyxtest::RowName("request " + std::to_string(info.param.request), info.index);
                         });

TEST_F(EmulatorRequests, RequestsBeforeOpenAndUnknownRequests) {
    // A client that was created but never opened.
    int raw = emu.NewClient(0);
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    EXPECT_EQ(Send(raw, fib).errnoValue, EBADF);
    // An unknown request code gives ENOTTY even for an opened client.
    EXPECT_EQ(emu.Handle(client, 0x12345, {}).errnoValue, ENOTTY);
    std::uint32_t flags = 2;
    // Opening a client that is already open is refused.
    EXPECT_EQ(emu.Handle(client, VYX_WIRE_OPEN, Raw(&flags, 4)).errnoValue, EINVAL);  // twice
    // Client id 999 was never created.
    EXPECT_EQ(emu.Handle(999, FSACTL_SENDFIB, Raw(&fib, sizeof fib)).errnoValue, EBADF);
}

TEST_F(EmulatorRequests, EventsReachEveryChannelOfEveryClientOnce) {
    int other = Open(0);
    std::uint32_t a1 = OpenChannel(client), a2 = OpenChannel(client), b1 = OpenChannel(other);
    EXPECT_NE(a1, 0u);
    EXPECT_NE(a1, a2);
    EXPECT_NE(a2, b1);
    int elsewhere = Open(2);
    std::uint32_t c1 = OpenChannel(elsewhere);
    EXPECT_EQ(Next(client, a1).errnoValue, EAGAIN);
    // The answer counts the channels reached: a1, a2 and b1 on adapter 0. Channel c1 on adapter 2
    // receives nothing.
    EXPECT_EQ(emu.Control("aif 0 700 1 9 0x400"), "ok 3");
    for (auto [id, ch] : {std::pair{client, a1}, {client, a2}, {other, b1}}) {
        WireReply r = Next(id, ch);
        ASSERT_EQ(r.result, 0);
        // Each event comes as a 12-byte record followed by the whole block.
        ASSERT_EQ(r.bytes.size(), 12 + sizeof(_FIB));
        _FIB fib;
        std::memcpy(&fib, r.bytes.data() + 12, sizeof fib);
        EXPECT_EQ(fib.Header.Command, 700);
        // The three data words 1, 9 and 0x400 give a size of 12.
        EXPECT_EQ(fib.Header.Size, 12);
        EXPECT_EQ(FibDataWord(fib, 1), 9u);
        EXPECT_EQ(FibDataWord(fib, 2), 0x400u);
        // Each channel gets the event once; a second fetch finds the queue empty.
        EXPECT_EQ(Next(id, ch).errnoValue, EAGAIN);
    }
    EXPECT_EQ(Next(elsewhere, c1).errnoValue, EAGAIN);  // another adapter
}

TEST_F(EmulatorRequests, ChannelsBelongToTheirClient) {
    int other = Open(0);
    std::uint32_t mine = OpenChannel(client);
    // A channel opened by client cannot be used by other, neither to fetch nor to close.
    EXPECT_EQ(Next(other, mine).errnoValue, EINVAL);
    EXPECT_EQ(emu.Handle(other, FSACTL_CLOSE_GET_ADAPTER_FIB, Raw(&mine, 4)).errnoValue, EINVAL);
    EXPECT_EQ(emu.Handle(client, FSACTL_CLOSE_GET_ADAPTER_FIB, Raw(&mine, 4)).result, 0);
    // A closed channel cannot be closed again or read from.
    EXPECT_EQ(emu.Handle(client, FSACTL_CLOSE_GET_ADAPTER_FIB, Raw(&mine, 4)).errnoValue, EINVAL);
    EXPECT_EQ(Next(client, mine).errnoValue, EINVAL);
}

TEST_F(EmulatorRequests, ClientGoneDropsItsChannels) {
    int other = Open(0);
    OpenChannel(other);
    OpenChannel(other);
    OpenChannel(client);
    // Three channels on two clients before other goes; one channel and one client after.
    EXPECT_EQ(emu.Control("channels 0"), "ok 3");
    EXPECT_EQ(emu.Control("clients 0"), "ok 2");
    emu.ClientGone(other);
    EXPECT_EQ(emu.Control("channels 0"), "ok 1");
    EXPECT_EQ(emu.Control("clients 0"), "ok 1");
}

TEST_F(EmulatorRequests, QueuesAreBoundedDroppingTheOldest) {
    std::uint32_t ch = OpenChannel(client);
    // Each event carries its index in word 0, and "ok 1" shows that the single open channel
    // received it.
    for (std::size_t i = 0; i < vyxemu::AdapterModel::kMaxQueuedFibs + 5; ++i)
        ASSERT_EQ(emu.Control("aif 0 700 " + std::to_string(i)), "ok 1");
    WireReply first = Next(client, ch);
    ASSERT_EQ(first.result, 0);
    _FIB fib;
    std::memcpy(&fib, first.bytes.data() + 12, sizeof fib);
    // kMaxQueuedFibs + 5 events were queued, and the first one left is event 5. So the five
    // oldest, 0 to 4, were dropped.
    EXPECT_EQ(FibDataWord(fib, 0), 5u);
}

TEST_F(EmulatorRequests, FaultsFireOnceCountedOrAlways) {
    _FIB fib = Fib(FIB_RequestAdapterInfo);
    // With neither count nor always, a fault fires once: errno 5 (EIO) on the next SENDFIB, then
    // normal service.
    ASSERT_EQ(emu.Control("fail ioctl SENDFIB errno 5"), "ok");
    EXPECT_EQ(Send(client, fib).errnoValue, EIO);
    EXPECT_EQ(Send(client, fib).result, 0);

    // count 2 fires on the next two adapter-information blocks only. The IsAdapterPaused block
    // sent first is not affected and does not use up the count.
    ASSERT_EQ(emu.Control("fail fib 703 errno EACCES count 2"), "ok");
    EXPECT_EQ(Send(client, Fib(FIB_IsAdapterPaused)).result, 0);  // other command untouched
    EXPECT_EQ(Send(client, fib).errnoValue, EACCES);
    EXPECT_EQ(Send(client, fib).errnoValue, EACCES);
    EXPECT_EQ(Send(client, fib).result, 0);

    // Two always faults on 701: one sets word 0 to 0 and one sets word 2 to 2119. Both apply to
    // every reply until clear faults.
    ASSERT_EQ(emu.Control("fail fib 701 status 0 always"), "ok");
    ASSERT_EQ(emu.Control("fail fib 701 word 2 value 2119 always"), "ok");
    for (int i = 0; i < 3; ++i) {
        _FIB reply = SendOk(Fib(FIB_CheckRevision, 12));
        EXPECT_EQ(FibDataWord(reply, 0), 0u);
        EXPECT_EQ(FibDataWord(reply, 2), 2119u);
    }
    ASSERT_EQ(emu.Control("clear faults"), "ok");
    EXPECT_EQ(FibDataWord(SendOk(Fib(FIB_CheckRevision, 12)), 0), 1u);

    // errno 0 travels as such; faults may be bound to one adapter.
    ASSERT_EQ(emu.Control("fail ioctl 0x42008 adapter 2 errno 0"), "ok");
    EXPECT_EQ(Send(client, fib).result, 0);
    int other = Open(2);
    WireReply r = Send(other, fib);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.errnoValue, 0);

    ASSERT_EQ(emu.Control("fail open errno EACCES"), "ok");
    // The open fault applies to this client's VYX_WIRE_OPEN.
    int refused = emu.NewClient(0);
    std::uint32_t flags = 2;
    EXPECT_EQ(emu.Handle(refused, VYX_WIRE_OPEN, Raw(&flags, 4)).errnoValue, EACCES);
}

TEST_F(EmulatorRequests, CountersCountFibsPerCommandAndReset) {
    for (int i = 0; i < 3; ++i) SendOk(Fib(FIB_RequestAdapterInfo));
    SendOk(Fib(FIB_IsAdapterPaused));
    // Three 703 blocks and one 704 block, so SENDFIB counts 4. counts lists the three counters
    // touched.
    EXPECT_EQ(emu.Control("count fib 703"), "ok 3");
    EXPECT_EQ(emu.Control("count fib 703 adapter 0"), "ok 3");
    EXPECT_EQ(emu.Control("count fib 703 adapter 2"), "ok 0");
    EXPECT_EQ(emu.Control("count ioctl SENDFIB"), "ok 4");
    EXPECT_EQ(emu.Control("counts"), "ok fib.703=3 fib.704=1 ioctl.SENDFIB=4");
    EXPECT_EQ(emu.Control("reset counters"), "ok");
    EXPECT_EQ(emu.Control("count fib 703"), "ok 0");
}

TEST_F(EmulatorRequests, QueryAndDeleteDisk) {
    _UNIX_QUERY_DISK q;
    std::memset(&q, 0, sizeof q);
    // Container 2 is the one given a host disk in TestConfig. Bus, target and lun are sent as -1
    // and come back filled in.
    q.ContainerNumber = 2;
    q.Bus = q.Target = q.Lun = q.Instance = -1;
    WireReply r = emu.Handle(client, FSACTL_QUERY_DISK, Raw(&q, sizeof q));
    ASSERT_EQ(r.result, 0);
    std::memcpy(&q, r.bytes.data(), sizeof q);
    EXPECT_EQ(q.Bus, 0);
    EXPECT_EQ(q.Target, 1);
    EXPECT_EQ(q.Lun, 0);
    EXPECT_EQ(q.Instance, -1);
    EXPECT_EQ(q.Valid, 1);
    EXPECT_EQ(q.Locked, 1);
    EXPECT_STREQ(q.DiskDeviceName, "c0t1d0");

    int changes = 0;
    // The change handler must run exactly once for the delete.
    emu.SetChangeHandler([&] { ++changes; });
    VYX_WIRE_DELETE_DISK del{0, 2, 0};
    EXPECT_EQ(emu.Handle(client, FSACTL_DELETE_DISK, Raw(&del, sizeof del)).result, 0);
    EXPECT_EQ(changes, 1);
    r = emu.Handle(client, FSACTL_QUERY_DISK, Raw(&q, sizeof q));
    std::memcpy(&q, r.bytes.data(), sizeof q);
    EXPECT_EQ(q.Deleted, 1);
    EXPECT_EQ(q.Valid, 0);
    EXPECT_EQ(q.Locked, 0);

    // A container without a host disk: nothing valid; deleting it fails.
    q.ContainerNumber = 7;
    r = emu.Handle(client, FSACTL_QUERY_DISK, Raw(&q, sizeof q));
    std::memcpy(&q, r.bytes.data(), sizeof q);
    // A zero sum means none of valid, locked, deleted or unmapped is set.
    EXPECT_EQ(q.Valid + q.Locked + q.Deleted + q.Unmapped, 0);
    del.ContainerNumber = 7;
    EXPECT_EQ(emu.Handle(client, FSACTL_DELETE_DISK, Raw(&del, sizeof del)).errnoValue, ENXIO);
    // A negative container number is refused with EINVAL.
    q.ContainerNumber = -4;
    EXPECT_EQ(emu.Handle(client, FSACTL_QUERY_DISK, Raw(&q, sizeof q)).errnoValue, EINVAL);
}

TEST_F(EmulatorRequests, ControlRejectsMalformedCommands) {
    for (const char* line :
         {"", "bogus", "fail", "fail ioctl", "fail ioctl NOPE errno 5", "fail ioctl SENDFIB",
          "fail ioctl SENDFIB errno", "fail ioctl SENDFIB errno 99999", "fail ioctl SENDFIB status 3",
          "fail fib 703 word 120 value 1", "fail fib 703 word 2", "fail fib 70000 status 1",
          "fail fib 703 status 1 count 0", "fail fib 703 status -1", "fail open errno 5 adapter 9",
          "aif 1 700", "aif 0", "aif 0 700 x", "count", "count fib", "count fib 65536", "counts extra", "pause 0",
          "clear", "reset", "channels 16", "hang", "hang 0", "hang 0 maybe", "hang 9 on", "hang 0 on extra",
          "fail fib 703 hang extra", "fail open adapter 9 hang", "fail fib 703 delay", "fail fib 703 delay 0",
          "fail ct 42 delay 3600001", "fail open delay 5", "fail ioctl SENDFIB delay 5", "fail cluster 1 delay 5"}) {
        // Every line must be answered with "error " and some text, never "ok".
        std::string answer = emu.Control(line);
        EXPECT_EQ(answer.rfind("error ", 0), 0u) << "'" << line << "' gave " << answer;
    }
    // Refused fail lines must leave no fault registered.
    EXPECT_EQ(emu.Faults().Size(), 0u);
    std::string words = "aif 0 700";
    // 121 data words after the command and adapter; the answer must start with "error".
    for (int i = 0; i < 121; ++i) words += " 1";
    EXPECT_EQ(emu.Control(words).rfind("error", 0), 0u);
}

}  // namespace
