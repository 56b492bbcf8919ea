// The lines clitest event prints for one polled event record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "commands/test_cmds.h"

namespace {

// A zeroed 328-byte event record; Set copies a 32-bit value into it at a byte offset, in host byte
// order.
struct Record {
    unsigned char bytes[328] = {};
    void Set(unsigned offset, uint32_t v) { std::memcpy(bytes + offset, &v, 4); }
};

// Builds a job progress record: kind 0x8000 at offset 0, the task function at 12, the container at
// 28 (-1 is stored as 0xFFFFFFFF), the state at 44 and the progress at 48. The expected texts show
// the progress in tenths of a percent: 125 prints as 12.5 and 1000 as 100.0.
Record Progress(uint32_t function, int32_t container, uint32_t state, uint32_t progress) {
    Record r;
    r.Set(0, 0x8000);
    r.Set(12, function);
    r.Set(28, static_cast<uint32_t>(container));
    r.Set(44, state);
    r.Set(48, progress);
    return r;
}

// Function codes 6 and 25 fall back to the bogus task type text, and state 9 to UNKNOWN.
TEST(TestEventFormat, JobProgressReports) {
    struct Case {
        Record record;
        const char* text;
    } cases[] = {
        {Progress(9, 2, 0, 125),
         "\nReceived a job progress event.\n Task Type : Raid5 Scrub\n Container : 2\n  TaskState : RUNNING\n"
         "  Percent Done : 12.5\n"},
        // Device jobs name no container.
        {Progress(0, -1, 2, 1000),
         "\nReceived a job progress event.\n Task Type : Device Zero\n  TaskState : FINISHED\n"
         "  Percent Done : 100.0\n"},
        {Progress(6, 1, 9, 7),
         "\nReceived a job progress event.\n Task Type : Some Bogus task type.\n  TaskState : UNKNOWN\n"
         "  Percent Done : 0.7\n"},
        {Progress(25, 1, 4, 0),
         "\nReceived a job progress event.\n Task Type : Some Bogus task type.\n  TaskState : TERMINATED\n"
         "  Percent Done : 0.0\n"},
    };
    // The whole formatted text is compared, so every line break and leading space counts.
    for (const Case& c : cases) EXPECT_EQ(c.text, VcFormatTestEvent(c.record.bytes));
}

// Only the kind at offset 0 and the word at offset 8 are set: the container events print that
// word, the others ignore it, and kind 3 matches no event and gives a bare line break.
TEST(TestEventFormat, EventKinds) {
    struct Case {
        uint32_t kind;
        uint32_t word2;
        const char* text;
    } cases[] = {
        {32, 4, "\nReceived a container change event.\n Container : 4\n"},
        {262144, 7, "\nReceived a container delete event.\n Container : 7\n"},
        {1024, 0, "\nReceived an adapter paused event."},
        {8192, 3, "\nReceived an enclosure event.\n"},
        {4294967295u, 0, "\nGot all events.  This is broken. \n"},
        {3, 0, "\n"},
    };
    for (const Case& c : cases) {
        Record r;
        r.Set(0, c.kind);
        r.Set(8, c.word2);
        EXPECT_EQ(c.text, VcFormatTestEvent(r.bytes)) << c.kind;
    }
}

}  // namespace
