// What the emulator saves in its state and reads back: texts of any bytes,
// the other half of a mirror kept apart from "none" (and files written
// before that), a timed pause's deadline, each adapter's host instance.
#include "adapter_model.h"
#include "config.h"
#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"
#include "ct_request.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

using vyxemu::Emulator;
using vyxemu::EmulatorConfig;

namespace {

EmulatorConfig ReadBack(const EmulatorConfig& c) {
    const std::string text = vyxemu::ConfigToJson(c).dump(2);
    return vyxemu::ParseConfig(nlohmann::json::parse(text));
}

using emutest::Raw;

_FIB Ct(std::uint32_t command, std::uint32_t w0, std::uint32_t w1 = 0) { return emutest::CtRequest(command, w0, w1); }

// One request on a client of its own; the reply's status word.
std::uint32_t Send(Emulator& emu, int adapter, const _FIB& request) {
    const int id = emutest::OpenClient(emu, adapter);
    const _FIB out = emutest::SendFib(emu, id, request);
    emu.ClientGone(id);
    return FibDataWord(out, 2);
}

// Every text an adapter command can set holds any bytes through a save.
TEST(SavedState, TextsOfAnyBytesAreReadBackUnchanged) {
    const std::string texts[] = {std::string("\xC3\x28", 2), std::string("\xFF\xFE\x80", 3), "caf\xC3\xA9",
                                 std::string("\xED\xA0\x80", 3), std::string("a\x01\x7F", 3), ""};
    for (const std::string& t : texts) {
        EmulatorConfig c = vyxemu::DefaultConfig();
        vyxemu::AdapterConfig& a = c.adapters[0];
        a.containers[0].name = t;
        a.nvram.history.push_back(t);
        a.nvram.lastHistory.push_back(t);
        vyxemu::DiskSetConfig s;
        s.number = 7;
        s.label = t;
        c.cluster.diskSets.push_back(s);
        EmulatorConfig again;
        ASSERT_NO_THROW(again = ReadBack(c)) << t;
        EXPECT_TRUE(again == c) << t;
        EXPECT_EQ(t, again.adapters[0].containers[0].name);
        EXPECT_EQ(t, again.cluster.diskSets[0].label);
    }
}

TEST(SavedState, MovingContainerZeroLeavesMirrorsWithoutAnOtherHalfAlone) {
    Emulator emu(vyxemu::DefaultConfig());
    ASSERT_EQ(64u, Send(emu, 0, Ct(21, 0, 5)));
    const EmulatorConfig c = emu.CurrentConfig();
    for (const vyxemu::ContainerConfig& x : c.adapters[0].containers)
        EXPECT_EQ(vyxemu::kNoContainer, x.other) << x.number;
    // A broken mirror whose other half is container 0 follows the move.
    EmulatorConfig broken = vyxemu::DefaultConfig();
    broken.adapters[0].containers[1].mirrorState = "broken";
    broken.adapters[0].containers[1].other = 0;
    Emulator moved(ReadBack(broken));
    ASSERT_EQ(64u, Send(moved, 0, Ct(21, 0, 5)));
    EXPECT_EQ(5u, moved.CurrentConfig().adapters[0].containers[1].other);
}

TEST(SavedState, OtherHalfOfFilesWrittenBeforeAndAfter) {
    struct Row {
        const char* key;
        std::uint32_t expected;
    };
    const Row rows[] = {
        {R"("other": 0)", vyxemu::kNoContainer},  // the earlier files' "none"
        {R"("other": 3)", 3},
        {R"("otherHalf": 0)", 0},
        {R"("mirrorState": "normal")", vyxemu::kNoContainer},
    };
    for (const Row& r : rows) {
        const std::string doc = std::string(R"({"adapters":[{"index":0,"containers":[{"number":1,"type":"mirror",)") + r.key +
                                R"(,"members":[{"disk":[0,1,0],"size":1073741824},{"disk":[1,0,0],"size":1073741824}]}]}]})";
        const EmulatorConfig c = vyxemu::ParseConfig(nlohmann::json::parse(doc));
        EXPECT_EQ(r.expected, c.adapters[0].containers[0].other) << r.key;
        EXPECT_EQ(r.expected, ReadBack(c).adapters[0].containers[0].other) << r.key;
    }
}

TEST(SavedState, ATimedPauseKeepsItsDeadlineOverARestart) {
    Emulator emu(vyxemu::DefaultConfig());
    // The longest pause: the bounds below leave a loaded machine most of
    // a minute between the pause and the restart.
    ASSERT_EQ(173u, Send(emu, 0, Ct(65, 150)));
    const EmulatorConfig saved = ReadBack(emu.CurrentConfig());
    ASSERT_TRUE(saved.adapters[0].paused);
    ASSERT_NE(0u, saved.adapters[0].pauseUntil);
    Emulator restarted(saved);
    const long left = restarted.Adapter(0)->PauseDelayMs();
    EXPECT_GT(left, 100000);
    EXPECT_LE(left, 150000);
    // A deadline that passed while the emulator was down ends the pause at once.
    EmulatorConfig late = saved;
    late.adapters[0].pauseUntil = 1;
    Emulator after(late);
    EXPECT_EQ(0, after.Adapter(0)->PauseDelayMs());
    after.AdvanceTime();
    EXPECT_FALSE(after.CurrentConfig().adapters[0].paused);
    EXPECT_EQ(0u, after.CurrentConfig().adapters[0].pauseUntil);
    // A pause without a time limit stays one.
    Emulator untimed(ReadBack(vyxemu::DefaultConfig()));
    EXPECT_EQ("ok", untimed.Control("pause 0 on").substr(0, 2));
    Emulator untimedAgain(ReadBack(untimed.CurrentConfig()));
    EXPECT_EQ(-1, untimedAgain.Adapter(0)->PauseDelayMs());
    EXPECT_TRUE(untimedAgain.CurrentConfig().adapters[0].paused);
}

TEST(SavedState, EachAdapterHasItsOwnHostInstance) {
    const EmulatorConfig c = vyxemu::ParseConfig(nlohmann::json::parse(
        R"({"adapters":[{"index":0},{"index":1},{"index":2,"hostInstance":9}]})"));
    Emulator emu(ReadBack(c));
    for (int a : {0, 1, 2}) {
        const int expected = a == 2 ? 9 : a;
        EXPECT_EQ(expected, emu.CurrentConfig().adapters[static_cast<std::size_t>(a)].hostInstance);
        const int id = emu.NewClient(a);
        std::uint32_t flags = 2;
        ASSERT_EQ(0, emu.Handle(id, VYX_WIRE_OPEN, Raw(&flags, 4)).result);
        _UNIX_QUERY_DISK q;
        std::memset(&q, 0, sizeof q);
        q.ContainerNumber = 1;
        const vyxemu::WireReply r = emu.Handle(id, FSACTL_QUERY_DISK, Raw(&q, sizeof q));
        ASSERT_EQ(0, r.result);
        std::memcpy(&q, r.bytes.data(), sizeof q);
        EXPECT_EQ(expected, q.Instance);
        EXPECT_EQ("c" + std::to_string(expected) + "t1d0", std::string(q.DiskDeviceName, strnlen(q.DiskDeviceName, 10)));
    }
}

}  // namespace
