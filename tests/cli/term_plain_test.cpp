// Plain-mode line reading: whole lines, the length limit, end of input.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

#include "cli/framework/plain_terminal.h"

namespace {

// Reads lines from a pipe fed with `input` until the end of input.
std::vector<std::string> ReadAll(const std::string& input, int len, int* zeros) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    std::vector<std::string> lines;
    std::vector<char> buf(len);
    while (PlainReadLine(fds[0], buf.data(), len) == 1)
        lines.push_back(buf.data());
    // The end of input stays the end: no empty lines for ever.
    *zeros = 0;
    for (int i = 0; i < 3; ++i)
        *zeros += PlainReadLine(fds[0], buf.data(), len) == 0;
    close(fds[0]);
    return lines;
}

TEST(PlainRead, Lines) {
    struct {
        std::string input;
        int len;
        std::vector<std::string> lines;
    } cases[] = {
        {"open vyx0\ncontainer list\n", 1024, {"open vyx0", "container list"}},
        {"\n\nx\n", 1024, {"", "", "x"}},
        {"last line without break", 1024, {"last line without break"}},
        {"dos line\r\n", 1024, {"dos line"}},
        {"", 1024, {}},
        // A line longer than the buffer: the rest is skipped, never run as
        // a line of its own.
        {"abcdefgh\nnext\n", 5, {"abcd", "next"}},
        {std::string(2000, 'x') + "\n", 1024, {std::string(1023, 'x')}},
    };
    for (const auto& c : cases) {
        int zeros = 0;
        EXPECT_EQ(ReadAll(c.input, c.len, &zeros), c.lines) << c.input.substr(0, 40);
        EXPECT_EQ(zeros, 3);
    }
}

TEST(PlainRead, WaitsForInputThatComesLater) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        usleep(300000);
        ssize_t ignored = write(fds[1], "late\n", 5);
        (void)ignored;
        _exit(0);
    }
    close(fds[1]);
    char buf[64];
    EXPECT_EQ(PlainReadLine(fds[0], buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "late");
    close(fds[0]);
}

TEST(PlainRead, BadArguments) {
    char buf[4];
    EXPECT_EQ(PlainReadLine(0, nullptr, 4), 0);
    EXPECT_EQ(PlainReadLine(0, buf, 0), 0);
    EXPECT_EQ(PlainReadLine(-1, buf, sizeof(buf)), 0);
}

}  // namespace
