// Output formatting and the "more" pager as pure logic, on a fake screen
// that records what is drawn and answers the pager with scripted keys.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cli/framework/line_editor.h"
#include "cli/framework/pager.h"

namespace {

const char* kLong = "( <SPACEBAR>:next screen, <Enter>:next line, <C>:Continuous, <Q>:Quit Early )";
const char* kMedium = "(<SPACEBAR>,<Enter>,<C>,<Q>)";
const char* kShort = "(SPC,Entr,C,Q)";

// Records the pieces drawn and every pager stop. Each stop is a "PAGER"
// event; between two stops the drawn pieces of output are listed.
class FakeScreen : public IOutputScreen {
public:
    FakeScreen(int height, int width) : height(height), width(width) {}
    int Height() override { return height; }
    int Width() override { return width; }
    void DrawOutput(int row, int col, const std::string& text, int newRow, int newCol,
                    int scroll) override {
        if (row == height - 2 && col == 0 && (text == lastPrompt || IsPrompt(text))) {
            lastPrompt = text;
            return;  // the pager prompt itself
        }
        if (!text.empty() && text.find_first_not_of(' ') == std::string::npos)
            return;  // the prompt being wiped
        events.push_back(text);
        rows.push_back(row);
        (void)newRow;
        (void)newCol;
        (void)scroll;
    }
    int ReadKey() override {
        events.push_back("PAGER");
        ++stops;
        if (keys.empty())
            return VCUX_KEY_CTRL_C;  // a test that runs out of keys ends
        int k = keys.front();
        keys.pop_front();
        return k;
    }
    bool IsPrompt(const std::string& t) const {
        return t == SelectPagerPrompt(width);
    }

    // Number of output pieces between pager stops.
    std::vector<int> Runs() const {
        std::vector<int> out(1, 0);
        for (const std::string& e : events) {
            if (e == "PAGER")
                out.push_back(0);
            else
                ++out.back();
        }
        return out;
    }

    int height, width;
    int stops = 0;
    std::deque<int> keys;
    std::vector<std::string> events;
    std::vector<int> rows;
    std::string lastPrompt;
};

// One command's output as the prompt loop makes it: the prompt sits on the
// last output row, the line break after the typed line, then `count` lines
// each given as a text of its own.
struct Command {
    Command(int height, int width) : screen(height, width), fmt(&state, &screen) {
        state.row = height - 2;
        state.col = 6;  // behind "CLI > "
    }
    int Run(int count, int paging = VCUX_PAGING_ALLOWED) {
        int r = fmt.FormatOutputText(paging, VCUX_DISPLAY_ON, "\n");
        for (int i = 1; i <= count && r; ++i)
            r = fmt.FormatOutputText(paging, VCUX_DISPLAY_ON, ("line " + std::to_string(i) + "\n").c_str());
        return r;
    }
    SOutputState state;
    FakeScreen screen;
    COutputFormatter fmt;
};

TEST(PagerPrompt, ChosenByWidth) {
    struct {
        int width;
        std::string expected;
    } cases[] = {
        {80, kLong},
        {78, kLong},
        {77, std::string(kLong).substr(1)},  // as wide as the text: last W-1
        {76, kMedium},
        {29, kMedium},
        {28, std::string(kMedium).substr(1)},
        {27, kShort},
        {15, kShort},
        {14, std::string(kShort).substr(1)},
        {10, std::string(kShort).substr(5)},
        {1, ""},
        {0, ""},
    };
    EXPECT_EQ(std::string(kLong).size(), 77u);
    for (const auto& c : cases)
        EXPECT_EQ(SelectPagerPrompt(c.width), c.expected) << c.width;
}

TEST(PagerPrompt, TextsAreTheCatalogueTexts) {
    EXPECT_EQ(VcuxPagerText(VCUX_MSG_PAGER_LONG), kLong);
    EXPECT_EQ(VcuxPagerText(VCUX_MSG_PAGER_MEDIUM), kMedium);
    EXPECT_EQ(VcuxPagerText(VCUX_MSG_PAGER_SHORT), kShort);
}

TEST(Pager, SpaceShowsTheNextScreenEnterOneLine) {
    Command cmd(25, 80);
    cmd.screen.keys = {' ', ' ', VCUX_KEY_LINEFEED, VCUX_KEY_LINEFEED, ' ', 'c'};
    EXPECT_EQ(cmd.Run(100), 1);
    std::vector<int> runs = cmd.screen.Runs();
    ASSERT_GE(runs.size(), 6u);
    // The line break plus 20 lines fill the screen; then 21 lines per
    // screen, one per Enter, and after a space again 21.
    EXPECT_EQ(runs[0], 21);
    EXPECT_EQ(runs[1], 21);
    EXPECT_EQ(runs[2], 21);
    EXPECT_EQ(runs[3], 1);
    EXPECT_EQ(runs[4], 1);
    EXPECT_EQ(runs[5], 21);
}

TEST(Pager, ScreenHeightSetsThePage) {
    Command cmd(10, 80);
    cmd.screen.keys = {' ', 'c'};
    EXPECT_EQ(cmd.Run(40), 1);
    EXPECT_EQ(cmd.screen.Runs(), (std::vector<int>{6, 6, 41 - 12}));
}

TEST(Pager, ContinuousRunsToTheEnd) {
    Command cmd(25, 80);
    cmd.screen.keys = {'C'};
    EXPECT_EQ(cmd.Run(100), 1);
    EXPECT_EQ(cmd.screen.stops, 1);
    EXPECT_EQ(cmd.screen.events.back(), "line 100");
    // The next command pages again.
    cmd.state.outputToScreen = 1;
    cmd.state.linesOutput = 0;
    cmd.state.pagingTurnedOff = 0;
    cmd.screen.keys = {'q'};
    cmd.Run(100);
    EXPECT_EQ(cmd.screen.stops, 2);
}

TEST(Pager, QuitDropsTheRestOfTheCommand) {
    Command cmd(25, 80);
    cmd.screen.keys = {'Q'};
    EXPECT_EQ(cmd.Run(100), 1);
    EXPECT_EQ(cmd.screen.stops, 1);
    EXPECT_EQ(cmd.state.outputToScreen, 0);
    // After the prompt only the line break that Q prints.
    EXPECT_EQ(cmd.screen.Runs(), (std::vector<int>{21, 1}));
    EXPECT_EQ(cmd.screen.events.back(), "\n");
}

TEST(Pager, CtrlCGivesZero) {
    Command cmd(25, 80);
    cmd.screen.keys = {VCUX_KEY_CTRL_C};
    EXPECT_EQ(cmd.Run(100), 0);
    EXPECT_EQ(cmd.state.outputToScreen, 0);
    EXPECT_EQ(cmd.state.pagingTurnedOff, 1);
}

TEST(Pager, OtherKeysAndTimeoutsShowThePromptAgain) {
    Command cmd(25, 80);
    cmd.screen.keys = {VCUX_KEY_NONE, 'x', VCUX_KEY_UP, VCUX_KEY_NONE, 'q'};
    cmd.Run(100);
    EXPECT_EQ(cmd.screen.stops, 5);
    EXPECT_EQ(cmd.screen.Runs().front(), 21);
}

// A screen whose size changes while the pager waits: every drawing is
// recorded with the size the screen had then.
class ResizingScreen : public IOutputScreen {
public:
    struct Draw {
        int height, width, row, col;
        std::string text;
        int newRow, newCol, scroll;
    };
    // Sizes taken in turn, one per key read (the last one stays).
    std::deque<std::pair<int, int>> sizes;
    std::deque<int> keys;
    std::vector<Draw> draws;
    int height, width;
    ResizingScreen(int h, int w) : height(h), width(w) {}
    int Height() override { return height; }
    int Width() override { return width; }
    void DrawOutput(int row, int col, const std::string& text, int newRow, int newCol,
                    int scroll) override {
        draws.push_back({height, width, row, col, text, newRow, newCol, scroll});
    }
    int ReadKey() override {
        if (!sizes.empty()) {
            height = sizes.front().first;
            width = sizes.front().second;
            sizes.pop_front();
        }
        if (keys.empty())
            return VCUX_KEY_CTRL_C;
        int k = keys.front();
        keys.pop_front();
        return k;
    }
};

// The pager's prompt follows every size change while it waits: each
// showing is the text chosen for the width of that moment, on the last
// output row of that moment, and fits within the row (a wrapped prompt
// would scroll the window at every showing). Output then goes on inside the
// new screen.
TEST(Pager, PromptFollowsTheScreenSizeWhileItWaits) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> sizes;  // after each key read
        int finalRowAtMost;
    } cases[] = {
        {"narrower", {{25, 60}, {25, 40}, {25, 20}}, 23},
        {"lower", {{12, 80}, {12, 80}}, 10},
        {"narrower and lower", {{15, 50}, {8, 30}, {8, 30}}, 6},
        {"wider and higher", {{40, 120}, {40, 120}}, 23},
        {"below the shortest prompt", {{25, 10}, {25, 3}}, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SOutputState state;
        state.row = 23;
        state.col = 70;
        state.linesOutput = 30;
        ResizingScreen screen(25, 80);
        for (const auto& s : c.sizes)
            screen.sizes.push_back(s);
        for (size_t i = 0; i < c.sizes.size(); ++i)
            screen.keys.push_back(i % 2 ? static_cast<int>('x') : static_cast<int>(VCUX_KEY_NONE));
        screen.keys.push_back(' ');
        COutputFormatter fmt(&state, &screen);
        EXPECT_EQ(fmt.DoOutputPaging(), 1);
        int shown = 0;
        for (size_t i = 0; i + 1 < screen.draws.size(); ++i) {
            const ResizingScreen::Draw& d = screen.draws[i];
            ++shown;
            EXPECT_EQ(d.text, SelectPagerPrompt(d.width)) << d.width;
            EXPECT_EQ(d.row, d.height - 2);
            EXPECT_LT(static_cast<int>(d.text.size()), std::max(1, d.width));
            EXPECT_EQ(d.scroll, 0);
        }
        EXPECT_EQ(shown, static_cast<int>(c.sizes.size()) + 1);
        // The last showing is wiped with as many blanks as it had.
        ASSERT_GE(screen.draws.size(), 2u);
        const ResizingScreen::Draw& shownLast = screen.draws[screen.draws.size() - 2];
        const ResizingScreen::Draw& wipe = screen.draws.back();
        EXPECT_EQ(wipe.text, std::string(shownLast.text.size(), ' '));
        EXPECT_EQ(wipe.row, screen.height - 2);
        // Output goes on within the screen as it is now.
        EXPECT_LE(state.row, c.finalRowAtMost);
        EXPECT_LE(state.row, screen.height - 2);
        EXPECT_LT(state.col, std::max(1, screen.width));
        EXPECT_EQ(wipe.newRow, state.row);
        EXPECT_EQ(wipe.newCol, state.col);
    }
}

TEST(Pager, NoPagingWhenNotAskedForOrShortOutput) {
    Command never(25, 80);
    EXPECT_EQ(never.Run(100, VCUX_PAGING_NEVER), 1);
    EXPECT_EQ(never.screen.stops, 0);
    // The line break and 19 lines still fit; a 20th line at the bottom
    // makes 21 lines since the prompt, which fills the screen.
    Command shortOutput(25, 80);
    EXPECT_EQ(shortOutput.Run(19), 1);
    EXPECT_EQ(shortOutput.screen.stops, 0);
    Command full(25, 80);
    full.screen.keys = {' '};
    EXPECT_EQ(full.Run(20), 1);
    EXPECT_EQ(full.screen.stops, 1);
}

TEST(Pager, NoStopsWhileTheOutputHasNotReachedTheBottom) {
    Command cmd(25, 80);
    cmd.state.row = 0;
    cmd.state.col = 6;
    cmd.Run(22);
    EXPECT_EQ(cmd.screen.stops, 0);  // rows 1..23 take the line break and 22 lines
    cmd.screen.keys = {'q'};
    cmd.Run(30);
    EXPECT_GE(cmd.screen.stops, 1);
}

// One text of many lines: the pager stops inside it; C and Q act at once.
TEST(Pager, OneTextOfManyLines) {
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "row " + std::to_string(i) + "\n";
    for (int key : {'c', 'q'}) {
        Command cmd(25, 80);
        cmd.screen.keys = {' ', key};
        EXPECT_EQ(cmd.fmt.FormatOutputText(1, VCUX_DISPLAY_ON, text.c_str()), 1);
        EXPECT_EQ(cmd.screen.stops, 2) << static_cast<char>(key);
        if (key == 'c')
            EXPECT_EQ(cmd.screen.events.back(), "row 60");
        else
            EXPECT_EQ(cmd.screen.events.back(), "\n");
    }
}

// A wrapped line counts its rows against the page and never stops in its
// middle: the stop comes at its end.
TEST(Pager, AWrappedLineNeverStopsInItsMiddle) {
    Command cmd(25, 20);
    cmd.screen.keys = {' ', ' ', ' ', ' '};
    cmd.Run(19);  // the line count is at its limit
    int stopsBefore = cmd.screen.stops;
    EXPECT_EQ(stopsBefore, 0);
    std::string longLine(100, 'w');
    (void)cmd.fmt.FormatOutputText(1, VCUX_DISPLAY_ON, (longLine + "\n").c_str());
    EXPECT_EQ(cmd.screen.stops, 1);
    ASSERT_EQ(cmd.screen.events.back(), "PAGER");
    // All five rows of the line, then the stop.
    std::vector<std::string> pieces(cmd.screen.events.end() - 6, cmd.screen.events.end() - 1);
    EXPECT_EQ(pieces, std::vector<std::string>(5, std::string(20, 'w')));
    // After the space a full page again.
    cmd.Run(10);
    EXPECT_EQ(cmd.screen.stops, 1);
}

// Every row of a listing is a text of its own that wraps at the width: the
// first stop comes once the window is full, whatever the width, and no row
// has scrolled away unseen.
struct WrappedListing {
    int width;
    int rowsPerLine;
};

class PagerWrappedListing : public ::testing::TestWithParam<WrappedListing> {};

TEST_P(PagerWrappedListing, FirstPageStopsAtTheWindowsHeight) {
    const WrappedListing& c = GetParam();
    const int height = 25;
    Command cmd(height, c.width);
    cmd.screen.keys = {'q'};
    const std::string line(static_cast<size_t>(c.width * (c.rowsPerLine - 1) + c.width / 2), 'd');
    int r = cmd.fmt.FormatOutputText(VCUX_PAGING_ALLOWED, VCUX_DISPLAY_ON, "\n");
    for (int i = 0; i < 300 && r && cmd.state.outputToScreen; ++i)
        r = cmd.fmt.FormatOutputText(VCUX_PAGING_ALLOWED, VCUX_DISPLAY_ON, (line + "\n").c_str());
    ASSERT_EQ(cmd.screen.stops, 1);
    const int rowsShown = cmd.screen.Runs()[0];
    // The window shows H-1 rows of output; the prompt's row scrolls first.
    EXPECT_LE(rowsShown, height - 1);
    EXPECT_GE(rowsShown, height - 5 - c.rowsPerLine);
}

INSTANTIATE_TEST_SUITE_P(Widths, PagerWrappedListing,
                         ::testing::Values(WrappedListing{80, 2}, WrappedListing{70, 2}, WrappedListing{60, 2},
                                           WrappedListing{40, 3}, WrappedListing{20, 4}),
                         [](const ::testing::TestParamInfo<WrappedListing>& info) {
                             return "Width" + std::to_string(info.param.width) + "Rows" +
                                    std::to_string(info.param.rowsPerLine);
                         });

TEST(Output, LinesAreCutAtLineBreaksAndTheWidth) {
    Command cmd(25, 10);
    cmd.state.row = 0;
    cmd.state.col = 0;
    (void)cmd.fmt.FormatOutputText(1, VCUX_DISPLAY_ON, "abc\n0123456789ABCDE\ntail");
    EXPECT_EQ(cmd.screen.events, (std::vector<std::string>{"abc", "0123456789", "ABCDE", "tail"}));
    EXPECT_EQ(cmd.screen.rows, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(cmd.state.row, 3);
    EXPECT_EQ(cmd.state.col, 4);  // behind the text without a line break
    EXPECT_EQ(cmd.state.linesOutput, 3);
    // A following text goes on on the same row.
    (void)cmd.fmt.FormatOutputText(1, VCUX_DISPLAY_ON, "XYZ\n");
    EXPECT_EQ(cmd.screen.events.back(), "XYZ");
    EXPECT_EQ(cmd.screen.rows.back(), 3);
}

TEST(Output, EchoPrefixAndLengthLimit) {
    Command cmd(25, 4000);
    cmd.state.row = 0;
    cmd.state.col = 0;
    (void)cmd.fmt.FormatOutputText(0, VCUX_DISPLAY_ECHO, "container list \n");
    EXPECT_EQ(cmd.screen.events.back(), "Executing: container list ");
    std::string huge(5000, 'h');
    (void)cmd.fmt.FormatOutputText(0, VCUX_DISPLAY_ON, huge.c_str());
    EXPECT_EQ(cmd.screen.events.back().size(), 2047u);
    cmd.state.col = 0;
    (void)cmd.fmt.FormatOutputText(0, VCUX_DISPLAY_ECHO, huge.c_str());
    EXPECT_EQ(cmd.screen.events.back(), "Executing: " + std::string(2047 - 11, 'h'));
}

TEST(Output, NothingWhenOutputIsOffOrEmpty) {
    Command cmd(25, 80);
    cmd.state.outputToScreen = 0;
    EXPECT_EQ(cmd.fmt.FormatOutputText(1, VCUX_DISPLAY_ON, "x\n"), 1);
    cmd.state.outputToScreen = 1;
    EXPECT_EQ(cmd.fmt.FormatOutputText(1, VCUX_DISPLAY_ON, ""), 1);
    EXPECT_EQ(cmd.fmt.FormatOutputText(1, VCUX_DISPLAY_ON, nullptr), 1);
    EXPECT_TRUE(cmd.screen.events.empty());
}

TEST(Output, AtTheBottomEveryLineScrolls) {
    Command cmd(25, 80);
    cmd.Run(5, VCUX_PAGING_NEVER);
    for (int row : cmd.screen.rows)
        EXPECT_EQ(row, 23);
    EXPECT_EQ(cmd.state.row, 23);
    EXPECT_EQ(cmd.state.col, 0);
}

struct RelayCase {
    const char* what;
    std::vector<std::string> rows;
    int oldWidth, newWidth, room;
    std::vector<std::string> shown;
};

// A page drawn again at a new size: wrapped lines joined and cut at the new
// width, blank lines kept, the last rows that fit.
TEST(RelayPage, LinesAreLaidOutAgainAtTheNewWidth) {
    const RelayCase cases[] = {
        {"same width", {"a", "", "bc"}, 10, 10, 5, {"a", "", "bc"}},
        {"narrower", {"abcdef", "gh"}, 10, 4, 5, {"abcd", "ef", "gh"}},
        {"a row that filled the old width goes on", {"abcd", "ef", "g"}, 4, 10, 5, {"abcdef", "g"}},
        {"three rows joined, cut at 3", {"abcd", "efgh", "ij"}, 4, 3, 9, {"abc", "def", "ghi", "j"}},
        {"only the last rows", {"1", "2", "3", "4"}, 10, 10, 2, {"3", "4"}},
        {"cut leaves the last row whole", {"abcdefgh"}, 10, 3, 2, {"def", "gh"}},
        {"no room", {"1"}, 10, 10, 0, {}},
        {"empty page", {}, 10, 10, 3, {}},
    };
    for (const RelayCase& c : cases)
        EXPECT_EQ(VcuxRelayPage(c.rows, c.oldWidth, c.newWidth, c.room), c.shown) << c.what;
}

}  // namespace
