// The adapter-information entry points: channels, general information by
// cluster index and of the partner, the paused query.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "container_fixture.h"
#include "fsa_devices.h"

namespace {

// Callback handed to FsaEnumChannels, whose user pointer is a Channels vector. Each call appends
// the count passed with the record together with a copy of the record, so a test can check both
// the reported total and every channel's fields.
void Collect(unsigned count, const _tagFSA_CHANNEL_ENUM_INFO* info, void* user) {
    auto* out = static_cast<std::vector<std::pair<unsigned, _tagFSA_CHANNEL_ENUM_INFO>>*>(user);
    out->push_back({count, *info});
}

using Channels = std::vector<std::pair<unsigned, _tagFSA_CHANNEL_ENUM_INFO>>;

TEST(AdapterInfo, ChannelsOfTheEmulatedAdapter) {
    EmulatedAdapter a(R"({"adapters":[{"index":0,"buses":3}]})");
    ASSERT_EQ(a.load, 1u);
    a.ctx()->generalInfo.AdapterType = 18;  // no Ultra320 capability bit
    Channels got;
    // With three buses, every record carries the total 3, and the channels come numbered 0, 1 and
    // 2 in call order.
    ASSERT_EQ(FsaEnumChannels(a.handle(), &got, Collect), 1u);
    ASSERT_EQ(got.size(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].first, 3u);
        EXPECT_EQ(got[i].second.Channel, i);
        EXPECT_EQ(got[i].second.ChannelId, 7);
        EXPECT_EQ(got[i].second.ChannelWord, 16u);
        EXPECT_EQ(got[i].second.Type, FSA_CHT_ULTRA160);
        EXPECT_EQ(got[i].second.Kind, 0u);  // kind byte 1
        EXPECT_EQ(got[i].second.IsShared, 0u);
    }
    // The adapter type stays 18 and only this feature bit is added, yet the type turns to
    // Ultra320, so the capability is read from FeatureFlags at each enumeration.
    a.ctx()->generalInfo.FeatureFlags |= FSA_FEATURE_ULTRA320;
    got.clear();
    ASSERT_EQ(FsaEnumChannels(a.handle(), &got, Collect), 1u);
    EXPECT_EQ(got[0].second.Type, FSA_CHT_ULTRA320);
}

TEST(AdapterInfo, ChannelTypesByAdapterType) {
    EmulatedAdapter a(R"({"adapters":[{"index":0,"buses":1}]})");
    // Adapter types 5, 7 and 9, 10 and 17 each give a distinct channel type; 4 and 19, on either
    // side of them, give no information.
    const struct {
        uint32_t type;
        FSA_CHANNEL_TYPE want;
    } rows[] = {{5, FSA_CHT_ULTRA_WIDE}, {7, FSA_CHT_ULTRA2_LVD}, {9, FSA_CHT_ULTRA2_LVD},
                {10, FSA_CHT_ULTRA160},  {17, FSA_CHT_ULTRA160},  {4, FSA_CHT_NO_INFO}, {19, FSA_CHT_NO_INFO}};
    // One emulated adapter serves every row, and only AdapterType changes between them, so each
    // enumeration must read the type anew.
    for (const auto& row : rows) {
        a.ctx()->generalInfo.AdapterType = row.type;
        Channels got;
        ASSERT_EQ(FsaEnumChannels(a.handle(), &got, Collect), 1u);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].second.Type, row.want) << "adapter type " << row.type;
    }
}

TEST(AdapterInfo, ChannelCountBeyondTheReplyIsAnInconsistentReply) {
    // The 32-byte reply has room for ten channels: ten are listed, a count
    // past them is an inconsistent reply (38) with no channel listed.
    const struct {
        uint32_t count;
        FSA_STATUS want;
        size_t listed;
    } rows[] = {{10, 1, 10}, {11, 38, 0}, {200, 38, 0}};
    for (const auto& row : rows) {
        EmulatedAdapter a(R"({"adapters":[{"index":0,"buses":2}]})");
        // Rewrites the reply in place: for command 500 whose words at bytes 4 and 16 are both 9,
        // the count at byte 24 is replaced with the row's count. The hook captures the loop's row
        // by reference, so it is cleared before the adapter goes out of scope.
        a.emu.replyHook = [&row](unsigned long, uint8_t* arg) {
            _FIB* fib = reinterpret_cast<_FIB*>(arg);
            uint32_t request = 0, op = 0;
            std::memcpy(&request, fib->data + 4, 4);
            std::memcpy(&op, fib->data + 16, 4);
            if (fib->Header.Command == 500 && request == 9 && op == 9) std::memcpy(fib->data + 24, &row.count, 4);
        };
        Channels got;
        EXPECT_EQ(FsaEnumChannels(a.handle(), &got, Collect), row.want) << row.count;
        EXPECT_EQ(got.size(), row.listed) << row.count;
        a.emu.replyHook = nullptr;
    }
}

TEST(AdapterInfo, FailedChannelRequestIs66) {
    EmulatedAdapter a;
    // The emulator's control command injects a failure; the enumeration then answers 66 and
    // Collect is never called.
    a.emu.Control("fail scsi 9 status 3");
    Channels got;
    EXPECT_EQ(FsaEnumChannels(a.handle(), &got, Collect), 66u);
    EXPECT_TRUE(got.empty());
}

TEST(AdapterInfo, PausedQueryAnswersWhilePaused) {
    EmulatedAdapter a;
    // Preset to a nonzero value so the first query proves it writes 0.
    int paused = 5;
    EXPECT_EQ(FsaIsAdapterPaused(a.handle(), &paused), 1u);
    EXPECT_EQ(paused, 0);
    ASSERT_EQ(a.emu.Control("pause 0 on"), "ok");
    a.ctx()->paused = 1;  // as the event thread sets it
    EXPECT_EQ(FsaIsAdapterPaused(a.handle(), &paused), 1u);
    EXPECT_EQ(paused, 1);
    Channels got;
    // With the context flag set, channel enumeration and general information both answer 129.
    EXPECT_EQ(FsaEnumChannels(a.handle(), &got, Collect), 129u);
    FSA_GENERAL_INFO info;
    EXPECT_EQ(FsaGetGeneralInformationEx(a.handle(), 0, &info), 129u);
    a.ctx()->paused = 0;
}

TEST(AdapterInfo, PausedExOnOneAdapterAnswersAsPaused) {
    EmulatedAdapter a;
    // A cluster of one whose only entry is the adapter's own handle, so the clustered query covers
    // just this adapter.
    a.ctx()->clusteredCount = 1;
    a.ctx()->clustered[0].handle = a.ctx()->handle;
    int one = -1, ex = -1;
    EXPECT_EQ(FsaIsAdapterPaused(a.handle(), &one), 1u);
    EXPECT_EQ(FsaIsAdapterPausedEx(a.handle(), &ex), 1u);
    EXPECT_EQ(one, ex);
    ASSERT_EQ(a.emu.Control("pause 0 on"), "ok");
    // Unlike the single query in the previous test, no context flag is set here: the pause of the
    // emulated adapter alone makes the clustered query report 1.
    EXPECT_EQ(FsaIsAdapterPausedEx(a.handle(), &ex), 1u);
    EXPECT_EQ(ex, 1);
}

TEST(AdapterInfo, GeneralInformationByIndexAndOfThePartner) {
    EmulatedAdapter a;
    a.ctx()->clusteredCount = 1;
    a.ctx()->clustered[0].handle = a.ctx()->handle;
    a.ctx()->generalInfo.SerialNumber = 0x1234;
    FSA_GENERAL_INFO info;
    std::memset(&info, 0, sizeof info);
    EXPECT_EQ(FsaGetGeneralInformationEx(a.handle(), 0, &info), 1u);
    EXPECT_EQ(info.SerialNumber, 0x1234u);
    // Index 1 lies beyond clusteredCount 1 and fails.
    EXPECT_NE(FsaGetGeneralInformationEx(a.handle(), 1, &info), 1u);

    // No partner: the default record.
    std::memset(&info, 0x55, sizeof info);
    // The record was filled with 0x55 first, so each checked field proves that the call wrote it.
    FsaGetPartnerGeneralInformation(a.handle(), 0, &info);
    EXPECT_EQ(info.SerialNumber, 0u);
    EXPECT_EQ(std::wstring(info.AdapterTypeText), L"No Information");
    EXPECT_EQ(info.ApiRevision.external, 0x01000400u);
    EXPECT_EQ(info.ApiRevision.buildNumber, 5263u);
}

}  // namespace
