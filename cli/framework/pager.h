// Output formatting and the "more" pager of the curses screen, as pure
// logic: texts go in, cut into window lines; after a full screen the pager
// prompt is shown and a key decides how output goes on. The screen itself
// is behind a small interface so the logic runs without a terminal.
#ifndef CLI_FRAMEWORK_PAGER_H
#define CLI_FRAMEWORK_PAGER_H

#include <string>
#include <vector>

#include "fsa_types.h"

// Whether a text may stop at the "more" prompt.
enum VCUX_ENUM_PAGING { VCUX_PAGING_NEVER = 0, VCUX_PAGING_ALLOWED = 1 };

// 0: the text is the echo of a command and is shown behind "Executing: ";
// 1 and 2: the text is shown unchanged.
enum VCUX_ENUM_DISPLAY_TOGGLE {
    VCUX_DISPLAY_ECHO = 0,
    VCUX_DISPLAY_ON = 1,
    VCUX_DISPLAY_OFF = 2,
};

// Catalogue numbers of the pager prompt, longest first.
const unsigned VCUX_MSG_PAGER_LONG = 1235;
const unsigned VCUX_MSG_PAGER_MEDIUM = 1236;
const unsigned VCUX_MSG_PAGER_SHORT = 1237;

// Fetches a catalogue text (buffer of 499 bytes); the texts the pager needs
// are built in for when the catalogue cannot give them.
std::string VcuxPagerText(unsigned id);

// The pager prompt for a screen `width` columns wide: the longest text that
// fits; when even the chosen one is `width` characters or longer, only its
// last width - 1 characters.
std::string SelectPagerPrompt(int width, std::string (*fetch)(unsigned) = VcuxPagerText);

// Per-command output state of the screen.
struct SOutputState {
    int outputToScreen = 1;    // cleared by Q or Ctrl-C at the pager
    int usePaging = 1;         // the current text may stop at the pager
    int pagingTurnedOff = 0;   // no more stops until the next command
    int linesOutput = 0;       // lines output since the last prompt or page
    int row = 0;               // output cursor
    int col = 0;
};

// The screen the formatter draws on.
class IOutputScreen {
public:
    virtual ~IOutputScreen() = default;
    virtual int Height() = 0;
    virtual int Width() = 0;
    // Draws `text` at row, col of the output window; when `scroll` is set
    // the window scrolls by one line afterwards; the cursor then goes to
    // newRow, newCol. A "\n" in the text moves to the next row.
    virtual void DrawOutput(int row, int col, const std::string& text, int newRow, int newCol,
                            int scroll) = 0;
    // Waits for a key (editor key codes); VCUX_KEY_NONE after the half-delay.
    virtual int ReadKey() = 0;
    // Around the pager's reads of keys: while they last Ctrl-C is a key.
    virtual void BeginKeys() {}
    virtual void EndKeys() {}
    // Rebuilds the screen now if its size changed; true once after each
    // rebuild while the pager waits, with the page drawn again at the new
    // size and *row, *col where output goes on.
    virtual bool TakeRebuild(int* row, int* col) {
        (void)row;
        (void)col;
        return false;
    }
};

// The rows of a page as a screen oldWidth wide showed them (trailing blanks
// cut), laid out again for a screen newWidth wide: a row that filled the old
// width goes on in the next one (one output line wrapped there), and each
// line is cut into rows of the new width. The last `room` rows of the
// result (none for room 0).
std::vector<std::string> VcuxRelayPage(const std::vector<std::string>& rows, int oldWidth, int newWidth, int room);

class COutputFormatter {
public:
    COutputFormatter(SOutputState* state, IOutputScreen* screen,
                     std::string (*fetch)(unsigned) = VcuxPagerText)
        : m_state(state), m_screen(screen), m_fetch(fetch) {}

    // Shows one output text; 1 normally, 0 after Ctrl-C at the pager.
    FSA_NODISCARD int FormatOutputText(int paging, int toggle, const char* text);
    // Prints one piece at row, col with the cursor then at newRow, newCol.
    FSA_NODISCARD int PrintOutput(int row, int col, const std::string& text, int newRow, int newCol);
    // Shows the pager prompt and acts on the key; 0 after Ctrl-C.
    FSA_NODISCARD int DoOutputPaging();

private:
    SOutputState* m_state;
    IOutputScreen* m_screen;
    std::string (*m_fetch)(unsigned);
};

// Longest output text (with the "Executing: " prefix).
const int VCUX_OUTPUT_TEXT_MAX = 2047;

#endif
