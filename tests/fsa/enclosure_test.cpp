// FsaEnclosureMgt against the emulated adapter: the range checks before
// anything is sent, transfer kinds and reply lengths, the serial number in
// short answers, write access for changing commands, the status map, wrong
// echoes, and answers longer than one packet.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_fixture.h"
#include "fsa/services/enclosure.h"
#include "fsa_enclosure.h"
#include "vyx_encl_wire.h"

namespace {

FSA_ENCLOSURE_MGT Request(int32_t command, uint32_t sub, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    FSA_ENCLOSURE_MGT r;
    std::memset(&r, 0, sizeof r);
    r.command = command;
    r.subCommand = sub;
    r.argument[0] = a0;
    r.argument[1] = a1;
    r.argument[2] = a2;
    return r;
}

uint32_t Word(const uint8_t* p, size_t at) {
    uint32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

class Enclosure : public ::testing::Test {
protected:
    void SetUp() override { a.ctx()->generalInfo.SerialNumber = 0x0A1B2C00; }
    uint64_t Fibs() { return a.emu.FibCount(500); }
    EmulatedAdapter a;
};

TEST_F(Enclosure, RangeChecksComeBeforeAnyRequest) {
    const uint64_t before = Fibs();
    FSA_ENCLOSURE_MGT r = Request(102, 0);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ENCL_BAD_COMMAND);
    r = Request(-1, 0);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ENCL_BAD_COMMAND);
    r = Request(2, 0x8003);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ENCL_BAD_SUBCOMMAND);
    // What is sent must fit one packet.
    std::vector<uint8_t> big(433, 1);
    r = Request(2, 0x8001);
    r.bufferLength = 433;
    FsaEnclosureSetBuffer(&r, big.data());
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ENCL_FAILED);
    EXPECT_EQ(Fibs(), before);
    // One below the limit passes the check and reaches the processor.
    r = Request(2, 0x8002);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ENCL_BAD_COMMAND);
    EXPECT_EQ(Fibs(), before + 1);
    EXPECT_EQ(r.transferKind, 0x8000u);
}

TEST_F(Enclosure, AnswersByTransferKind) {
    FSA_ENCLOSURE_MGT r = Request(1, 0);
    r.transferKind = 77;
    ASSERT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    EXPECT_EQ(r.transferKind, 0u);
    EXPECT_EQ(Word(r.data, 0), 1u);  // one enclosure
    EXPECT_EQ(Word(r.data, 4), 0u);  // 4 bytes only

    r = Request(2, 0x240, 0);
    ASSERT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    EXPECT_EQ(r.transferKind, 0x40u);
    EXPECT_EQ(Word(r.data, 36), 0x0A1B2C00u);  // the adapter's serial
    EXPECT_EQ(r.data[32], 0);
    EXPECT_EQ(r.data[33], 6);
    EXPECT_EQ(Word(r.data, 4), 3u);  // fans
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data + 45), 3), "VYX");
    EXPECT_EQ(Word(r.data, 132), 0u);  // nothing beyond 132 bytes

    r = Request(4, 0x680, 0, 0xFFFFFFFFu);
    ASSERT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    EXPECT_EQ(r.transferKind, 0x80u);
    EXPECT_EQ(Word(r.data, 0), 1501u);         // uptime
    EXPECT_EQ(r.data[28], 1);                  // fan 0 OK
    EXPECT_EQ(Word(r.data, 268), 0x5000001u);  // slot 0: OK, present, activated

    // A kind the library does not know moves nothing and is not written.
    r = Request(2, 0x00C0);
    r.transferKind = 77;
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ENCL_BAD_COMMAND);
    EXPECT_EQ(r.transferKind, 77u);
}

TEST_F(Enclosure, ChangingCommandsNeedWriteAccess) {
    a.ctx()->access = FSA_ACC_READ_ONLY;
    FSA_ENCLOSURE_MGT r = Request(1, 0);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    r = Request(2, 0x240);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    const uint64_t before = Fibs();
    r = Request(6, 0x1000, 0, 0, 100);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ACCESS_DENIED_WRITE);
    r = Request(3, 0x401, 0, 1);  // prepare slot: refused before any partner lookup
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ACCESS_DENIED_WRITE);
    EXPECT_EQ(Fibs(), before);
    a.ctx()->access = FSA_ACC_READ_WRITE;
    r = Request(6, 0x1000, 0, 0, 100);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    r = Request(3, 0x401, 0, 1);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    r = Request(3, 0x483, 0, 0xFFFFFFFFu);
    ASSERT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    EXPECT_EQ(Word(r.data, 16), 100u);                  // threshold
    EXPECT_EQ(Word(r.data, 268 + 4) & (3u << 25), 1u << 25);  // slot 1 ready, no longer active
}

TEST_F(Enclosure, StatusMap) {
    const struct {
        uint32_t answer;
        FSA_STATUS want;
    } rows[] = {{16, 262}, {17, 263}, {18, 264}, {19, 265}, {20, 266}, {21, 257}, {22, 369}, {23, 515}, {99, 257}};
    for (const auto& row : rows) {
        ASSERT_EQ(a.emu.Control("enclosure 0 answer " + std::to_string(row.answer)), "ok");
        FSA_ENCLOSURE_MGT r = Request(2, 0x240);
        EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), row.want) << row.answer;
    }
    EXPECT_EQ(ECM_CheckError(0, 0), 0u);
    // An enclosure that does not exist.
    FSA_ENCLOSURE_MGT r = Request(2, 0x240, 5);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), 262u);
}

TEST_F(Enclosure, WrongEchoIsRefused) {
    a.emu.replyHook = [](unsigned long, uint8_t* arg) {
        auto* fib = reinterpret_cast<_FIB*>(arg);
        if (fib->Header.Command == 500) fib->data[4] ^= 1;
    };
    FSA_ENCLOSURE_MGT r = Request(2, 0x240);
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), FSA_STS_ENCL_FAILED);
    a.emu.replyHook = nullptr;
}

TEST_F(Enclosure, LongAnswersComeInPieces) {
    std::vector<uint8_t> log(2000, 0xEE);
    FSA_ENCLOSURE_MGT r = Request(2, 0x4300);
    r.bufferLength = 2000;
    FsaEnclosureSetBuffer(&r, log.data());
    const uint64_t before = Fibs();
    ASSERT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    EXPECT_EQ(r.transferKind, 0x4000u);
    EXPECT_EQ(Fibs(), before + 1 + 5 + 1);  // the request, five pieces, the stop
    EXPECT_EQ(std::string(reinterpret_cast<char*>(log.data()), 8), "EMP VYX ");
    // The pieces join up: the one-packet answer of the same log is its start.
    std::vector<uint8_t> head(400, 0);
    r = Request(2, 0x4300);
    r.bufferLength = 400;
    FsaEnclosureSetBuffer(&r, head.data());
    ASSERT_EQ(FsaEnclosureMgt(a.handle(), &r), 1u);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), log.begin()));
    EXPECT_NE(log[1999], 0xEE);
}

// A long answer announced one byte longer than the receive area is an
// inconsistent reply: no piece is fetched, no stop sent, nothing written.
TEST_F(Enclosure, LongAnswerAnnouncedPastTheAreaIsAnInconsistentReply) {
    a.emu.replyHook = [](unsigned long, uint8_t* arg) {
        auto* fib = reinterpret_cast<_FIB*>(arg);
        if (fib->Header.Command == 500 && Word(fib->data, 8) == 201) {
            const uint32_t total = 2001;
            std::memcpy(fib->data + 12, &total, 4);
        }
    };
    std::vector<uint8_t> log(2000, 0xEE);
    FSA_ENCLOSURE_MGT r = Request(2, 0x4300);
    r.bufferLength = 2000;
    FsaEnclosureSetBuffer(&r, log.data());
    const uint64_t before = Fibs();
    EXPECT_EQ(FsaEnclosureMgt(a.handle(), &r), 38u);
    EXPECT_EQ(Fibs(), before + 1);
    EXPECT_EQ(log, std::vector<uint8_t>(2000, 0xEE));
    a.emu.replyHook = nullptr;
}

// Two clustered adapters of one emulator that both see an enclosure at
// 0:06:0: the interval and threshold settings reach both; other commands
// stay on the adapter they were sent to.
TEST(EnclosureCluster, SettingsAreRepeatedOnEveryClusteredAdapter) {
    InProcessEmulator emu(R"({"adapters":[{"index":0},{"index":1,"enclosures":[{"address":[2,9,0]},{}]},
                              {"index":2,"enclosures":[{"address":[2,9,0]}]}]})");
    TestAdapterContext a(FSA_ACC_READ_WRITE, emu.Open("/dev/vyx0", O_RDWR));
    TestAdapterContext b(FSA_ACC_READ_WRITE, emu.Open("/dev/vyx1", O_RDWR));
    TestAdapterContext c(FSA_ACC_READ_WRITE, emu.Open("/dev/vyx2", O_RDWR));
    a.context.clustered[0].handle = a.context.handle;
    a.context.clustered[1].handle = c.context.handle;  // does not see the enclosure
    a.context.clustered[2].handle = b.context.handle;  // knows it as its enclosure 1
    a.context.clusteredCount = 3;

    FSA_ENCLOSURE_MGT r = Request(2, 0x117, 0, 0, 77);
    ASSERT_EQ(FsaEnclosureMgt(a.Handle(), &r), 1u);
    r = Request(6, 0x1000, 0, 0, 99);
    ASSERT_EQ(FsaEnclosureMgt(a.Handle(), &r), 1u);
    r = Request(2, 0x100, 0);  // alarm: this adapter only
    ASSERT_EQ(FsaEnclosureMgt(a.Handle(), &r), 1u);

    const auto page = [&](TestAdapterContext& t, uint32_t enclosure) {
        FSA_ENCLOSURE_MGT q = Request(2, 0x280, enclosure, 0xFFFFFFFFu);
        EXPECT_EQ(FsaEnclosureMgt(t.Handle(), &q), 1u);
        return std::vector<uint8_t>(q.data, q.data + 332);
    };
    std::vector<uint8_t> here = page(a, 0), there = page(b, 1), other = page(b, 0), third = page(c, 0);
    EXPECT_EQ(Word(here.data(), 20), 77u);
    EXPECT_EQ(Word(here.data(), 16), 99u);
    EXPECT_EQ(Word(here.data(), 8), 1u);
    EXPECT_EQ(Word(there.data(), 20), 77u);
    EXPECT_EQ(Word(there.data(), 16), 99u);
    EXPECT_EQ(Word(there.data(), 8), 0u);
    EXPECT_EQ(Word(other.data(), 20), 30u);
    EXPECT_EQ(Word(third.data(), 20), 30u);
    EXPECT_EQ(Word(third.data(), 16), 120u);
}

// A slot whose drive is in a disk set the cluster partner owns is prepared
// through the partner, under the partner's number for the enclosure; a
// slot of a private drive stays local.
TEST(EnclosureCluster, PreparingASlotOfThePartnersDriveGoesThroughThePartner) {
    InProcessEmulator emu(R"({"adapters":[{"index":0},
        {"index":1,"disks":[],"enclosures":[{"address":[2,9,0]},{"address":[1,6,0],
          "slots":[{"device":[1,0,0]},{"device":[1,1,0]},{"device":[1,2,0]},{"device":[1,3,0]}]}]}],
      "clusters":[{"adapters":[0,1],"shared":[[0,1]]}],
      "diskSets":[{"number":5,"owner":"0x0A1B2C01","attached":true,"members":[[0,0,1,0]]}]})");
    TestAdapterContext a(FSA_ACC_READ_WRITE, emu.Open("/dev/vyx0", O_RDWR));
    TestAdapterContext b(FSA_ACC_READ_WRITE, emu.Open("/dev/vyx1", O_RDWR));
    a.context.generalInfo.SerialNumber = 0x0A1B2C00;
    b.context.generalInfo.SerialNumber = 0x0A1B2C01;
    a.context.clustered[0].handle = a.context.handle;
    a.context.clustered[1].handle = b.context.handle;
    a.context.clusteredCount = 2;

    const auto slotStatus = [&](TestAdapterContext& t, uint32_t enclosure, uint32_t slot) {
        FSA_ENCLOSURE_MGT q = Request(3, 0x483, enclosure, 0xFFFFFFFFu);
        EXPECT_EQ(FsaEnclosureMgt(t.Handle(), &q), 1u);
        return Word(q.data, 268 + 4 * slot);
    };
    const uint32_t ready = 1u << 25;
    FSA_ENCLOSURE_MGT r = Request(3, 0x401, 0, 1);
    ASSERT_EQ(FsaEnclosureMgt(a.Handle(), &r), 1u);
    EXPECT_EQ(slotStatus(b, 1, 1) & ready, ready);  // the partner's enclosure 1
    EXPECT_EQ(slotStatus(a, 0, 1) & ready, 0u);
    r = Request(3, 0x401, 0, 2);  // a private drive
    ASSERT_EQ(FsaEnclosureMgt(a.Handle(), &r), 1u);
    EXPECT_EQ(slotStatus(a, 0, 2) & ready, ready);
    EXPECT_EQ(slotStatus(b, 1, 2) & ready, 0u);
}

}  // namespace
