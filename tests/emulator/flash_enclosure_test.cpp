// The emulator's flash store and enclosures without sockets: the transfer
// session (only a complete write replaces an image; a client that goes
// away, a piece out of order or another client's piece leave the old one),
// the images and enclosures in the configuration and the state file.
#include "config.h"
#include "emulator.h"
#include "flash_store.h"
#include "vyx_encl_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <cstring>

using vyxemu::Emulator;
using vyxemu::WireReply;

namespace {

std::vector<std::uint8_t> Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

class FlashStore : public ::testing::Test {
protected:
    FlashStore() : emu(vyxemu::DefaultConfig()) {}

    int Open() {
        int id = emu.NewClient(0);
        std::uint32_t flags = 2;
        EXPECT_EQ(emu.Handle(id, VYX_WIRE_OPEN, Raw(&flags, 4)).result, 0);
        return id;
    }
    // One flash request; the device status, the answer in *piece.
    std::uint32_t Flash(int client, std::uint32_t sub, std::uint32_t offset, std::uint32_t length,
                        const std::uint8_t* data = nullptr, std::uint8_t* piece = nullptr) {
        _FIB fib;
        std::memset(&fib, 0, sizeof fib);
        fib.Header.XferState = FIB_XFER_SENT;
        fib.Header.Command = FIB_ContainerCommand;
        fib.Header.StructType = FIB_STRUCT_TFIB;
        fib.Header.SenderSize = FIB_SENDER_SIZE;
        fib.Header.Size = static_cast<std::uint16_t>(VYX_SCSI_PAYLOAD + VYX_FLASH_PAYLOAD);
        SetFibDataWord(fib, 0, VYX_VM_SCSI);
        SetFibDataWord(fib, 1, 9);
        SetFibDataWord(fib, 3, VYX_FLASH_DEVICE_ID);
        SetFibDataWord(fib, 4, VYX_SCSI_OP_FLASH);
        std::uint8_t* p = fib.data + VYX_SCSI_PAYLOAD;
        std::memcpy(p, &offset, 4);
        std::memcpy(p + 4, &length, 4);
        std::memcpy(p + 8, &sub, 4);
        if (data != nullptr) std::memcpy(p + 12, data, length);
        WireReply r = emu.Handle(client, FSACTL_SENDFIB, Raw(&fib, sizeof fib));
        EXPECT_EQ(r.result, 0);
        std::memcpy(&fib, r.bytes.data(), sizeof fib);
        if (piece != nullptr) std::memcpy(piece, fib.data + VYX_SCSI_PAYLOAD + 12, VYX_FLASH_PIECE);
        return FibDataWord(fib, 0);
    }
    // Writes length bytes of value v as a BIOS image, without completing.
    void WriteBios(int client, std::uint32_t length, std::uint8_t v) {
        ASSERT_EQ(Flash(client, VYX_FLASH_START_BIOS, 0, length), 0u);
        std::uint8_t piece[VYX_FLASH_PIECE];
        std::memset(piece, v, sizeof piece);
        for (std::uint32_t at = 0; at < length; at += VYX_FLASH_PIECE) {
            const std::uint32_t n = std::min<std::uint32_t>(VYX_FLASH_PIECE, length - at);
            ASSERT_EQ(Flash(client, VYX_FLASH_WRITE, at, n, piece), 0u);
        }
    }
    std::vector<std::uint8_t> Bios() { return emu.CurrentConfig().adapters[0].flash.bios.bytes(); }

    Emulator emu;
};

TEST_F(FlashStore, OnlyACompleteWriteReplacesTheImage) {
    const int a = Open(), b = Open();
    const std::vector<std::uint8_t> old = Bios();
    WriteBios(a, 1000, 0x11);
    // Another client can neither write into nor complete a's transfer.
    std::uint8_t piece[VYX_FLASH_PIECE] = {};
    EXPECT_EQ(Flash(b, VYX_FLASH_WRITE, 1008, 8, piece), 3u);
    EXPECT_EQ(Flash(b, VYX_FLASH_COMPLETE, 0, 0), 3u);
    // The session is a's; it went away before completing.
    EXPECT_EQ(emu.Control("flash 0 session"), "ok bios 1000/1000");
    emu.ClientGone(a);
    EXPECT_EQ(emu.Control("flash 0 session"), "ok none");
    EXPECT_EQ(Bios(), old);

    // Out of order: the write ends, nothing changes.
    ASSERT_EQ(Flash(b, VYX_FLASH_START_BIOS, 0, 448), 0u);
    EXPECT_EQ(Flash(b, VYX_FLASH_WRITE, 224, 224, piece), 2u);
    EXPECT_EQ(Flash(b, VYX_FLASH_COMPLETE, 0, 0), 3u);
    // Too short: completing refuses.
    WriteBios(b, 1000, 0x22);
    ASSERT_EQ(Flash(b, VYX_FLASH_START_BIOS, 0, 1001), 0u);
    EXPECT_EQ(Flash(b, VYX_FLASH_COMPLETE, 0, 0), 2u);
    EXPECT_EQ(Bios(), old);

    WriteBios(b, 1000, 0x33);
    ASSERT_EQ(Flash(b, VYX_FLASH_COMPLETE, 0, 0), 0u);
    const std::vector<std::uint8_t> now = Bios();
    EXPECT_EQ(now[0], 0x33);
    EXPECT_EQ(now[999], 0x33);
    EXPECT_EQ(now[1000], old[1000]);
    // Reads see the new bytes; reads past the image are refused.
    std::uint8_t got[VYX_FLASH_PIECE];
    ASSERT_EQ(Flash(b, VYX_FLASH_READ_BIOS, 896, 224, nullptr, got), 0u);
    EXPECT_EQ(got[0], 0x33);
    EXPECT_EQ(got[200], old[1096]);
    EXPECT_EQ(Flash(b, VYX_FLASH_READ_BIOS, 65536 - 100, 224), 2u);
    EXPECT_EQ(Flash(b, VYX_FLASH_START_BIOS, 0, 65537), 2u);
    EXPECT_EQ(Flash(b, VYX_FLASH_READ_KERNEL, 0, 225), 2u);
}

TEST_F(FlashStore, ImagesAndEnclosuresSurviveTheStateFile) {
    const int a = Open();
    WriteBios(a, 5000, 0x44);
    ASSERT_EQ(Flash(a, VYX_FLASH_COMPLETE, 0, 0), 0u);
    ASSERT_EQ(emu.Control("enclosure 0 0 fan 2 fail"), "ok 0");
    ASSERT_EQ(emu.Control("enclosure 0 0 temperature 0 101"), "ok 0");
    const vyxemu::EmulatorConfig saved = emu.CurrentConfig();
    const nlohmann::json doc = vyxemu::ConfigToJson(saved);
    // The unchanged kernel is kept as its parameters, the BIOS as one patch.
    EXPECT_FALSE(doc["adapters"][0]["flash"]["kernel"].contains("patches"));
    EXPECT_EQ(doc["adapters"][0]["flash"]["bios"]["patches"].size(), 1u);
    EXPECT_LT(doc.dump().size(), 40000u);
    const vyxemu::EmulatorConfig back = vyxemu::ParseConfig(doc);
    EXPECT_TRUE(back == saved);
    EXPECT_EQ(back.adapters[0].enclosures[0].fans[2], 2u);
    EXPECT_EQ(back.adapters[0].enclosures[0].temperatures[0], 101);
    EXPECT_EQ(vyxemu::FlashDirectoryBuild(back.adapters[0].flash.kernel.bytes()), 3172u);
}

TEST(EmulatorEnclosureConfig, RejectsBadValues) {
    const char* bad[] = {
        R"({"adapters":[{"index":0,"enclosures":[{"fans":[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]}]}]})",
        R"({"adapters":[{"index":0,"enclosures":[{"vendor":"TOOLONGNAME"}]}]})",
        R"({"adapters":[{"index":0,"enclosures":[{"colour":1}]}]})",
        R"({"adapters":[{"index":0,"enclosures":[{"slots":[{"device":[0,16,0]}]}]}]})",
        R"({"adapters":[{"index":0,"enclosures":[{"address":[10,0,0]}]}]})",
        R"({"adapters":[{"index":0,"flash":{"bios":{"patches":[{"at":65535,"hex":"0102"}]}}}]})",
        R"({"adapters":[{"index":0,"flash":{"bios":{"patches":[{"at":0,"hex":"zz"}]}}}]})",
        R"({"adapters":[{"index":0,"flash":{"kernel":{"build":10000}}}]})",
        R"({"adapters":[{"index":0,"flash":{"controllerId":[1]}}]})",
    };
    for (const char* text : bad)
        EXPECT_THROW(vyxemu::ParseConfig(nlohmann::json::parse(text)), vyxemu::ConfigError) << text;
    const auto none = vyxemu::ParseConfig(nlohmann::json::parse(R"({"adapters":[{"index":0,"enclosures":[]}]})"));
    EXPECT_TRUE(none.adapters[0].enclosures.empty());
}

}  // namespace
