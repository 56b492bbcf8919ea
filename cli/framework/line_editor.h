// The one-line command editor: pure editing logic, no curses. Keys go in;
// the line, the cursor and the pieces of the screen to redraw come out.
// The curses manager feeds it keys and paints what it asks for.
#ifndef CLI_FRAMEWORK_LINE_EDITOR_H
#define CLI_FRAMEWORK_LINE_EDITOR_H

#include <string>
#include <vector>

class CTextList;

// Key codes of the editor. Control and printable characters are their own
// codes; the terminal maps its special keys onto these.
enum VCUX_EDIT_KEY {
    VCUX_KEY_NONE = -1,        // no key within the half-delay
    VCUX_KEY_HANGUP = -2,      // the terminal is gone: no key will ever come
    VCUX_KEY_CTRL_C = 3,
    VCUX_KEY_CTRL_H = 8,
    VCUX_KEY_LINEFEED = 10,
    VCUX_KEY_RETURN = 13,
    VCUX_KEY_ESCAPE = 27,
    VCUX_KEY_DEL = 127,        // the key most terminals send for Backspace
    VCUX_KEY_UP = 0x10000,
    VCUX_KEY_DOWN,
    VCUX_KEY_LEFT,
    VCUX_KEY_RIGHT,
    VCUX_KEY_HOME,
    VCUX_KEY_END,
    VCUX_KEY_INSERT,
    VCUX_KEY_DELETE,           // the Delete key (delete-character)
    VCUX_KEY_BACKSPACE,        // the terminal's own backspace key code
    VCUX_KEY_ENTER,            // the keypad Enter key code
};

// What an escape character and the keys read after it make. A terminal's
// escape sequence is "[" or "O", then parameter and intermediate characters
// (blank to "?"), and ends at its final character ("@" to "~"), five keys
// at most; "[" "2" "~" is the Insert key, any other sequence is ignored as a
// whole. Keys that do not complete such a sequence (another key, a control
// character, a special key, a sequence cut short) are not part of it: the
// escape alone is ignored and they are keys of their own.
struct SEscapeRead {
    int key;      // VCUX_KEY_INSERT, or VCUX_KEY_ESCAPE (ignored by the editor)
    int used;     // how many of the keys after the escape belong to it
    bool open;    // the keys so far begin a sequence that has not ended yet
};
const int kEscapeSequenceMax = 5;
SEscapeRead VcuxEscapeSequence(const std::vector<int>& after);

// What to draw after a key: nothing, the character at `from`, or the text
// from `from` to its end; then `blanks` blanks; then put the cursor at
// position `to` of the line.
struct SEditorDraw {
    enum What { NOTHING = 0, ONE_CHAR = 1, REST = 2 };
    int from;
    int to;
    What what;
    int blanks;
};

class CLineEditor {
public:
    enum Result { KEEP_GOING, DONE, INTERRUPTED };

    // `len` is the size of the caller's buffer: the line holds at most
    // len - 1 characters. `insertState` is 1 for insert, 0 for overwrite;
    // the Insert key flips it. `history` is walked by the arrows.
    CLineEditor(int len, int* insertState, CTextList* history);

    // Handles one key. Appends the drawing it needs to `draws`; sets
    // `*toggled` when the insert state flipped.
    Result Key(int key, std::vector<SEditorDraw>* draws, bool* toggled);

    const std::string& Text() const { return m_text; }
    int Cursor() const { return m_cursor; }
    int Limit() const { return m_limit; }

private:
    void ReplaceLine(const char* entry, std::vector<SEditorDraw>* draws);

    std::string m_text;
    int m_cursor;
    int m_limit;
    int* m_insert;
    CTextList* m_history;
};

// Where position `pos` of the line lies on the screen: the line starts
// behind the prompt and continues on the next rows.
void EditorPlace(int promptRow, int promptLen, int width, int pos, int* row, int* col);

// One paint of the output window for an editor drawing.
struct SInputPaint {
    int row, col;          // where the piece starts
    std::string piece;     // what to add there (may be empty)
    int cursorRow, cursorCol;
    int promptRow;         // the prompt row after the window scrolled
};

// Plans the paint of `draw` for the line `text` behind a prompt of
// `promptLen` characters at `promptRow`, on a screen of `height` rows and
// `width` columns whose last output row is height - 2. When the piece or the
// cursor reaches below that row the window scrolls, so the prompt row moves
// up by the excess.
SInputPaint PlanInputPaint(const SEditorDraw& draw, const std::string& text, int promptRow,
                           int promptLen, int width, int height);

#endif
