// The adapter's event sequence (the page clients read without asking) and
// the emulator's own wake-ups: what must move it, and what must not wait for
// a client's request.
#include "config.h"
#include "emulator.h"
#include "event_page.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

vyxemu::EmulatorConfig TwoAdapters() {
    return vyxemu::ParseConfig(nlohmann::json::parse(R"({"adapters":[{"index":0},{"index":1}]})"));
}

TEST(EventSequence, StepsWithEveryRaisedBlockAndEveryControlCommand) {
    vyxemu::Emulator emu(TwoAdapters());
    std::uint64_t seq0 = 0, seq1 = 0;
    emu.Adapter(0)->SetEventSequence(&seq0);
    emu.Adapter(1)->SetEventSequence(&seq1);
    emu.Adapter(0)->RaiseEventCode(3);
    EXPECT_EQ(seq0, 1u);
    EXPECT_EQ(seq1, 0u) << "another adapter's event";
    // A command may change what the next fetch answers (an injected failure).
    EXPECT_EQ(emu.Control("ping"), "ok");
    EXPECT_EQ(seq0, 2u);
    EXPECT_EQ(seq1, 1u);
    emu.Adapter(1)->SetEventSequence(nullptr);
    emu.Adapter(1)->RaiseEventCode(3);  // no page: nothing to step
    EXPECT_EQ(seq1, 1u);
}

TEST(EmulatorTicks, ATimedPauseWakesTheServerWithoutAnyRequest) {
    vyxemu::Emulator emu(TwoAdapters());
    EXPECT_EQ(emu.TickDelayMs(), -1);
    // The longest pause: the bounds leave a loaded machine most of a minute.
    ASSERT_TRUE(emu.Adapter(1)->PauseIo(150));
    const int delay = emu.TickDelayMs();
    EXPECT_GT(delay, 100000);
    EXPECT_LE(delay, 150000);
    ASSERT_TRUE(emu.Adapter(0)->PauseIo(0));  // untimed: no wake-up of its own
    EXPECT_LE(emu.TickDelayMs(), delay);
    ASSERT_TRUE(emu.Adapter(1)->ResumeIo());
    EXPECT_EQ(emu.TickDelayMs(), -1);
}

TEST(EventPage, MadeFreshMappedAndRemoved) {
    char tmpl[] = "/tmp/vyx-page-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string path = std::string(tmpl) + "/vyx0" + VYX_EVENT_PAGE_SUFFIX;
    {
        // A page left behind is replaced by a new file, not written
        // through: whoever still holds the old one keeps what it had.
        ASSERT_EQ(system(("echo stale > '" + path + "'").c_str()), 0);
        const int old = open(path.c_str(), O_RDONLY);
        ASSERT_GE(old, 0);
        vyxemu::EventPage page;
        std::string error;
        ASSERT_TRUE(page.Create(path, error)) << error;
        char text[16] = {};
        EXPECT_EQ(pread(old, text, sizeof text, 0), 6);
        EXPECT_STREQ(text, "stale\n");
        close(old);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_size, static_cast<off_t>(VYX_EVENT_PAGE_SIZE));
        ASSERT_NE(page.Sequence(), nullptr);
        EXPECT_EQ(*page.Sequence(), 1u);
    }
    struct stat gone {};
    EXPECT_NE(stat(path.c_str(), &gone), 0) << "removed with the page";
    // Something that is not a regular file is never taken over.
    ASSERT_EQ(symlink("/tmp", path.c_str()), 0);
    vyxemu::EventPage page;
    std::string error;
    EXPECT_FALSE(page.Create(path, error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    unlink(path.c_str());
    rmdir(tmpl);
}

}  // namespace
