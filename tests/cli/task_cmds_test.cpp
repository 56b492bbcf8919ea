// The task list's layout: function and state words and the row format.
#include <gtest/gtest.h>

#include "commands/task_cmds.h"

namespace {

// Each case pairs a task's fields with the whole row expected. Progress is in tenths of a percent,
// so 250 shows as 25.0% and 5 as 0.5%. The two specific values print as eight uppercase hex
// digits, so 0xABC becomes 00000ABC.
TEST(TaskListLayout, Rows) {
    struct Case {
        uint32_t id, function, container, state, progress, s1, s2;
        const char* row;
    };
    const Case cases[] = {
        {1, 9, 2, 0, 250, 0, 0, "    1   Scrub    25.0%      2      RUN   00000000  00000000 \n"},
        {12, 1, 0xFFFFFFFFu, 1, 5, 0xABC, 1, "   12   Verify    0.5%             SUS   00000ABC  00000001 \n"},
        {300, 17, 23, 2, 1000, 0, 0, "  300   Rebuild 100.0%     23      DNE   00000000  00000000 \n"},
        // No word for function 6: the following columns move left.
        {4, 6, 1, 3, 0, 0, 0, "    4      0.0%      1      BAD   00000000  00000000 \n"},
        {5, 20, 1, 4, 0, 0, 0, "    5   Unknown   0.0%      1      ???   00000000  00000000 \n"},
        {6, 15, 1, 5, 0, 0, 0, "    6   NTFSfmt   0.0%      1      UNK   00000000  00000000 \n"},
    };
    for (const Case& c : cases) {
        VC_TASK t;
        t.id = c.id;
        t.function = c.function;
        t.container = c.container;
        t.state = c.state;
        t.progress = c.progress;
        t.specific1 = c.s1;
        t.specific2 = c.s2;
        EXPECT_EQ(VcFormatTaskRow(t), c.row) << c.id;
    }
}

TEST(TaskListLayout, HeadingsAndNoTasks) {
    // With -1 the heading names the open controller. The two ruled lines fix the column widths
    // that the rows above must match.
    EXPECT_EQ(VcFormatTaskHeading(-1),
              "\nController Tasks\n\nTaskId Function  Done%  Container State Specific1 Specific2\n"
              "------ -------- ------- --------- ----- --------- ---------\n");
    // A partner number changes only the title; just the first 40 characters are compared, enough
    // to reach the column line.
    EXPECT_EQ(VcFormatTaskHeading(1).substr(0, 40), "\nClustered Partner Controller 1 Tasks\n\nT");
    EXPECT_EQ(VcFormatNoTasks(-1), "\nNo tasks currently running on controller\n");
    EXPECT_EQ(VcFormatNoTasks(0), "\nNo tasks currently running on clustered partner controller 0.\n");
    // Every function that has a word gives exactly seven characters, which keeps the Done% column
    // in line.
    for (unsigned f : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 12u, 14u, 15u, 16u, 17u, 18u, 20u})
        EXPECT_EQ(std::string(VcTaskFunctionWord(f)).size(), 7u) << f;
    // These functions get an empty word, which is why function 6's row in Rows has its later
    // columns shifted left.
    for (unsigned f : {6u, 10u, 11u, 13u, 21u, 99u}) EXPECT_STREQ(VcTaskFunctionWord(f), "") << f;
}

}  // namespace
