// The line editor as pure logic: keys in; line, cursor and screen out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/framework/history.h"
#include "cli/framework/line_editor.h"

namespace {

// A character grid that behaves like a scrolling curses window: text added
// at the end of a row continues on the next one, and adding at the bottom
// right scrolls the window up.
class FakeWindow {
public:
    // Each row starts as a string of cols blanks. Add overwrites cells and never changes a row's
    // length.
    FakeWindow(int rows, int cols) : m_rows(rows), m_cols(cols), m_grid(rows, std::string(cols, ' ')) {}

    // A start outside the grid draws nothing. Text that runs past the last column goes on at
    // column 0 of the next row. Past the bottom-right cell, the window drops row 0, adds a blank
    // last row and keeps writing there, so every row number known before is then one too high.
    void Add(int row, int col, const std::string& text) {
        if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
            return;  // a failed move draws nothing
        for (char c : text) {
            m_grid[row][col] = c;
            if (++col == m_cols) {
                col = 0;
                if (++row == m_rows) {
                    m_grid.erase(m_grid.begin());
                    m_grid.push_back(std::string(m_cols, ' '));
                    row = m_rows - 1;
                }
            }
        }
    }
    // The text of the rows from `row` on, rows joined, trailing blanks cut.
    std::string From(int row) const {
        std::string s;
        for (int r = std::max(0, row); r < m_rows; ++r)
            s += m_grid[r];
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }

private:
    int m_rows, m_cols;
    std::vector<std::string> m_grid;
};

// Runs an editor on a fake screen of `height` rows (the output window has
// height - 1) and `width` columns, the prompt at `promptRow`.
struct EditorRig {
    // The editor is given the address of insert and flips it on the insert key. The fake window
    // has height - 1 rows because the last screen row is outside the output window. The prompt is
    // drawn first, so draws of the line land after it.
    EditorRig(int len, int width, int height, int promptRow, const std::string& prompt,
              CTextList* history = nullptr)
        : editor(len, &insert, history), window(height - 1, width), width(width),
          height(height), promptRow(promptRow), prompt(prompt) {
        window.Add(promptRow, 0, prompt);
    }

    // Keys are fed one at a time. Each draw request the editor returns goes through
    // PlanInputPaint, which turns it into a screen position and a text piece. The rig keeps the
    // prompt row and cursor that PlanInputPaint returns, because painting can scroll. The first
    // result other than KEEP_GOING stops the loop, and later keys are never read.
    CLineEditor::Result Keys(const std::vector<int>& keys) {
        CLineEditor::Result r = CLineEditor::KEEP_GOING;
        for (int key : keys) {
            std::vector<SEditorDraw> draws;
            bool toggled = false;
            r = editor.Key(key, &draws, &toggled);
            if (toggled)
                ++toggles;
            for (const SEditorDraw& d : draws) {
                SInputPaint p = PlanInputPaint(d, editor.Text(), promptRow,
                                               static_cast<int>(prompt.size()), width, height);
                window.Add(p.row, p.col, p.piece);
                promptRow = p.promptRow;
                cursorRow = p.cursorRow;
                cursorCol = p.cursorCol;
            }
            if (r != CLineEditor::KEEP_GOING)
                break;
        }
        return r;
    }

    int insert = 1;
    int toggles = 0;
    CLineEditor editor;
    FakeWindow window;
    // A cursor row of -1 means no draw has happened yet.
    int width, height, promptRow, cursorRow = -1, cursorCol = -1;
    std::string prompt;
};

// Each character becomes its own key code.
std::vector<int> Typed(const std::string& s) { return std::vector<int>(s.begin(), s.end()); }

std::vector<int> Join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const int L = VCUX_KEY_LEFT, R = VCUX_KEY_RIGHT, HOME = VCUX_KEY_HOME, END = VCUX_KEY_END,
          INS = VCUX_KEY_INSERT, DEL = VCUX_KEY_DELETE, BS = VCUX_KEY_CTRL_H;

// The expected state after the keys: the line text, the cursor index in it, and the value the
// insert flag ends with (1 insert, 0 overwrite).
struct EditCase {
    const char* name;
    std::vector<int> keys;
    const char* text;
    int cursor;
    int insertAfter;
};

class EditorKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditorKeys, LineCursorAndScreen) {
    const EditCase& c = GetParam();
    // The prompt "CLI > " is 6 wide and sits on row 3, so the cursor's screen column is 6 plus its
    // index in the line.
    EditorRig rig(1024, 80, 25, 3, "CLI > ");
    EXPECT_EQ(rig.Keys(c.keys), CLineEditor::KEEP_GOING);
    EXPECT_EQ(rig.editor.Text(), c.text);
    EXPECT_EQ(rig.editor.Cursor(), c.cursor);
    EXPECT_EQ(rig.insert, c.insertAfter);
    // What the screen shows is the prompt and the line, nothing left over.
    EXPECT_EQ(rig.window.From(3), std::string("CLI > ") + c.text);
    // Only keys that cause a draw set the cursor, so the position is checked only when something
    // was painted.
    if (rig.cursorRow >= 0) {
        EXPECT_EQ(rig.cursorRow, 3);
        EXPECT_EQ(rig.cursorCol, 6 + c.cursor);
    }
}

// Traces: in OverwriteInside, "abc" then two lefts puts the cursor at 1, INS sets the flag to 0,
// and X replaces b, giving "aXc" with the cursor at 2. In BackspaceOnB, the cursor at 1 removes
// the character before it, 'a', giving "bc" with the cursor at 0. In LongerTextWiped, six deletes
// at HOME remove "hello ".
INSTANTIATE_TEST_SUITE_P(
    Table, EditorKeys,
    ::testing::Values(
        EditCase{"Typing", Typed("abc"), "abc", 3, 1},
        EditCase{"InsertInside", Join({Typed("abc"), {L, L}, Typed("X")}), "aXbc", 2, 1},
        EditCase{"OverwriteInside", Join({Typed("abc"), {L, L, INS}, Typed("X")}), "aXc", 2, 0},
        EditCase{"OverwriteAtEndAppends", Join({{INS}, Typed("ab")}), "ab", 2, 0},
        EditCase{"InsertTwiceBackToInsert", Join({Typed("abc"), {L, INS, INS}, Typed("X")}),
                 "abXc", 3, 1},
        EditCase{"BackspaceOnB", Join({Typed("abc"), {L, L, BS}}), "bc", 0, 1},
        EditCase{"DelKeyIsBackspace", Join({Typed("abc"), {VCUX_KEY_DEL}}), "ab", 2, 1},
        EditCase{"TerminalBackspaceKey", Join({Typed("abc"), {VCUX_KEY_BACKSPACE}}), "ab", 2, 1},
        EditCase{"BackspaceAtStartNothing", Join({Typed("abc"), {HOME, BS}}), "abc", 0, 1},
        EditCase{"DeleteUnderCursor", Join({Typed("abc"), {HOME, DEL}}), "bc", 0, 1},
        EditCase{"DeleteAtEndNothing", Join({Typed("abc"), {DEL}}), "abc", 3, 1},
        EditCase{"LeftStopsAtStart", Join({Typed("ab"), {L, L, L, L}}), "ab", 0, 1},
        EditCase{"RightStopsAtEnd", Join({Typed("ab"), {HOME, R, R, R, R}}), "ab", 2, 1},
        EditCase{"HomeThenType", Join({Typed("bc"), {HOME}, Typed("a")}), "abc", 1, 1},
        EditCase{"EndAfterHome", Join({Typed("abc"), {HOME, END}, Typed("d")}), "abcd", 4, 1},
        EditCase{"IgnoredCodes", Join({Typed("a"), {VCUX_KEY_NONE, VCUX_KEY_ESCAPE, 1, 200, 0x20000}}),
                 "a", 1, 1},
        EditCase{"LongerTextWipedByBackspaces",
                 Join({Typed("hello world"), {HOME, DEL, DEL, DEL, DEL, DEL, DEL}}), "world", 0, 1}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

// Linefeed, return and enter each end the read with DONE and keep the text. Ctrl-C ends it with
// INTERRUPTED and an empty line.
TEST(Editor, EnterAndCtrlCEndTheRead) {
    EditorRig enter(1024, 80, 25, 0, "> ");
    EXPECT_EQ(enter.Keys(Join({Typed("ls"), {VCUX_KEY_LINEFEED}})), CLineEditor::DONE);
    EXPECT_EQ(enter.editor.Text(), "ls");
    for (int key : {VCUX_KEY_RETURN, VCUX_KEY_ENTER}) {
        EditorRig rig(1024, 80, 25, 0, "> ");
        EXPECT_EQ(rig.Keys({'x', key}), CLineEditor::DONE);
    }
    EditorRig interrupt(1024, 80, 25, 0, "> ");
    EXPECT_EQ(interrupt.Keys(Join({Typed("abc"), {VCUX_KEY_CTRL_C}})), CLineEditor::INTERRUPTED);
    EXPECT_EQ(interrupt.editor.Text(), "");
}

// A buffer of n holds n - 1 characters. The character that fills it ends the read with DONE at
// once, without waiting for Enter.
TEST(Editor, TheLengthLimitEndsTheRead) {
    EditorRig rig(5, 80, 25, 0, "> ");  // buffer of 5: 4 characters
    EXPECT_EQ(rig.Keys(Typed("abc")), CLineEditor::KEEP_GOING);
    EXPECT_EQ(rig.Keys(Typed("d")), CLineEditor::DONE);
    EXPECT_EQ(rig.editor.Text(), "abcd");

    // The prompt loop's buffer of 1024 takes 1023 characters.
    EditorRig full(1024, 80, 25, 0, "> ");
    EXPECT_EQ(full.Keys(Typed(std::string(1022, 'x'))), CLineEditor::KEEP_GOING);
    EXPECT_EQ(full.Keys(Typed("y")), CLineEditor::DONE);
    EXPECT_EQ(full.editor.Text().size(), 1023u);
}

// Recalling "abcd" fills the 5-byte buffer, and two lefts put the cursor at index 2. Insertion is
// then refused. INS switches from insert to overwrite, and X replaces the 'c' at index 2, so the
// length stays at 4.
TEST(Editor, AFullLineTakesNoInsertion) {
    CTextList history;
    history.addTextEntry("abcd", 1);
    EditorRig rig(5, 80, 25, 0, "> ", &history);
    EXPECT_EQ(rig.Keys({VCUX_KEY_UP, L, L}), CLineEditor::KEEP_GOING);
    EXPECT_EQ(rig.editor.Text(), "abcd");
    EXPECT_EQ(rig.Keys(Typed("X")), CLineEditor::KEEP_GOING);
    EXPECT_EQ(rig.editor.Text(), "abcd");  // never past the limit
    EXPECT_EQ(rig.Keys({INS, 'X'}), CLineEditor::KEEP_GOING);
    EXPECT_EQ(rig.editor.Text(), "abXd");  // overwrite still works
}

// A recalled entry is cut to the buffer's capacity, here 5 - 1 = 4 characters.
TEST(Editor, HistoryEntriesLongerThanTheLineAreCut) {
    CTextList history;
    history.addTextEntry("abcdefgh", 1);
    EditorRig rig(5, 80, 25, 0, "> ", &history);
    rig.Keys({VCUX_KEY_UP});
    EXPECT_EQ(rig.editor.Text(), "abcd");
}

// Up recalls the newest entry, "B", first, then older ones, and Down walks back. Going from
// "container list" to "B" must blank the old tail on screen. A second Down passes the newest entry
// and leaves an empty line, which From shows as "CLI >" once the trailing blank is cut. After each
// recall, the cursor sits at the end of the line.
TEST(Editor, ArrowsWalkTheHistoryAndWipeLongerLines) {
    CTextList history;
    history.addTextEntry("container list", 1);
    history.addTextEntry("B", 2);
    EditorRig rig(1024, 80, 25, 2, "CLI > ", &history);
    std::vector<std::string> shown;
    for (int key : {VCUX_KEY_UP, VCUX_KEY_UP, VCUX_KEY_DOWN, VCUX_KEY_DOWN, VCUX_KEY_UP}) {
        rig.Keys({key});
        shown.push_back(rig.window.From(2));
        EXPECT_EQ(rig.editor.Cursor(), static_cast<int>(rig.editor.Text().size()));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"CLI > B", "CLI > container list", "CLI > B",
                                               "CLI >", "CLI > B"}));
}

// With an empty history, Up leaves the typed line as it is.
TEST(Editor, UpWithoutHistoryDoesNothing) {
    CTextList history;
    EditorRig rig(1024, 80, 25, 0, "> ", &history);
    rig.Keys(Join({Typed("abc"), {VCUX_KEY_UP}}));
    EXPECT_EQ(rig.editor.Text(), "abc");
}

// Trace: the prompt and 40 characters make 43 characters. Starting on the bottom row 4, they need
// two scrolls, so the prompt ends on row 2 and the cursor at offset 43 lands on row 2 + 43/20 = 4,
// column 43 % 20 = 3.
TEST(Editor, LongLinesWrapAndScrollThePromptUp) {
    // 20 columns, output rows 0..4, prompt on the last output row.
    EditorRig rig(1024, 20, 6, 4, "P> ");
    std::string line;
    for (int i = 0; i < 40; ++i)
        line += static_cast<char>('a' + i % 26);
    rig.Keys(Typed(line));
    // 3 + 40 characters take three rows: the window scrolled twice.
    EXPECT_EQ(rig.promptRow, 2);
    EXPECT_EQ(rig.window.From(2), "P> " + line);
    EXPECT_EQ(rig.cursorRow, 4);
    EXPECT_EQ(rig.cursorCol, 3);

    // Editing near the bottom: an insertion at the start moves the whole
    // text on and pushes it onto a further row.
    rig.Keys({HOME});
    // HOME is line index 0, which is the prompt row at column 3, just past "P> ".
    EXPECT_EQ(rig.cursorRow, 2);
    EXPECT_EQ(rig.cursorCol, 3);
    rig.Keys(Typed(std::string(17, '_')));
    // Trace: 3 + 17 + 40 = 60 characters exactly fill rows 2 to 4. Writing the bottom-right cell
    // scrolls once, so the prompt moves to row 1, and the cursor at offset 3 + 17 = 20 is row 2,
    // column 0.
    EXPECT_EQ(rig.promptRow, 1);
    EXPECT_EQ(rig.window.From(1), "P> " + std::string(17, '_') + line);
    EXPECT_EQ(rig.cursorRow, 2);
    EXPECT_EQ(rig.cursorCol, 0);

    // Deleting back wipes the tail.
    rig.Keys({END});
    // 57 typed characters minus 30 backspaces leave 27: the 17 underscores and 10 letters. The
    // screen must show nothing after them, so the freed cells were blanked.
    for (int i = 0; i < 30; ++i)
        rig.Keys({BS});
    EXPECT_EQ(rig.window.From(1), "P> " + std::string(17, '_') + line.substr(0, 10));
}

// The place of a line index is the prompt row plus (prompt width + index) / width, and the column
// is that sum % width. For index 200: 206 / 80 = 2 gives row 7, and 206 % 80 = 46 gives column 46.
TEST(Editor, PlacesOfLinePositions) {
    int row, col;
    EditorPlace(5, 6, 80, 0, &row, &col);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(col, 6);
    EditorPlace(5, 6, 80, 74, &row, &col);
    EXPECT_EQ(row, 6);
    EXPECT_EQ(col, 0);
    EditorPlace(5, 6, 80, 200, &row, &col);
    EXPECT_EQ(row, 7);
    EXPECT_EQ(col, 46);
}

// The keys read after an escape character: which of them its sequence
// takes, and the key it makes. Keys it does not take are typed keys.
struct EscapeCase {
    // after holds the keys read after the escape. key is the key the sequence yields, used is how
    // many of after it consumes, and open means the sequence is incomplete and more keys must be
    // waited for.
    const char* name;
    std::vector<int> after;
    int key;
    int used;
    bool open;
};

class EditorEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EditorEscape, SequenceTakesOnlyItsOwnKeys) {
    const EscapeCase& c = GetParam();
    SEscapeRead read = VcuxEscapeSequence(c.after);
    EXPECT_EQ(read.key, c.key);
    EXPECT_EQ(read.used, c.used);
    EXPECT_EQ(read.open, c.open);
}

const int ESC = VCUX_KEY_ESCAPE;

// Traces: "[2~" yields INSERT and takes 3 keys, leaving "ab" as typed keys. The unknown "[1;5C"
// and the short "OP" are swallowed whole but still yield ESC. A sequence over the length limit, or
// one cut by a control character or by a code of 0x10000 or more, consumes nothing and is not
// open.
INSTANTIATE_TEST_SUITE_P(
    Table, EditorEscape,
    ::testing::Values(
        EscapeCase{"Alone", {}, ESC, 0, false},
        EscapeCase{"ThenTypedKeys", Typed("xcd"), ESC, 0, false},
        EscapeCase{"ThenAnotherEscape", {ESC, '[', 'A'}, ESC, 0, false},
        EscapeCase{"ThenASpecialKey", {0x10000 + 2}, ESC, 0, false},
        EscapeCase{"InsertSequence", Typed("[2~"), VCUX_KEY_INSERT, 3, false},
        EscapeCase{"InsertSequenceThenTyped", Typed("[2~ab"), VCUX_KEY_INSERT, 3, false},
        EscapeCase{"OtherSequenceIgnoredWhole", Typed("[1;5Cab"), ESC, 5, false},
        EscapeCase{"ShortSequence", Typed("OPab"), ESC, 2, false},
        EscapeCase{"CursorSequenceEndsAtItsLetter", Typed("[Dxy"), ESC, 2, false},
        EscapeCase{"BegunWaitsForMore", Typed("[1;"), ESC, 0, true},
        EscapeCase{"IntroducerAloneWaits", Typed("["), ESC, 0, true},
        EscapeCase{"TooLongIsNoSequence", Typed("[1234~"), ESC, 0, false},
        EscapeCase{"CutByAControlCharacter", {'[', '2', '\n'}, ESC, 0, false},
        EscapeCase{"CutByASpecialKey", {'[', '2', 0x10000}, ESC, 0, false}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

}  // namespace
