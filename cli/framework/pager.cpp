/*
 * Output texts are cut into window rows and shown one page at a time. FormatOutputText splits a
 * text at newlines and at the window width, and hands each piece to PrintOutput. PrintOutput
 * counts lines, scrolls at the last output row, and calls DoOutputPaging once more than height - 5
 * lines have gone by. The three share SOutputState through m_state: the output place, the line
 * count and the flags a pager key sets, which FormatOutputText checks to drop the rest of a text.
 * SelectPagerPrompt fits one of three catalogue or built-in prompt texts to the width.
 * VcuxRelayPage reflows the rows of a page for a new width.
 */
#include "cli/framework/pager.h"

#include <algorithm>
#include <cstddef>

#include "cli/framework/line_editor.h"
#include "fsa_trace.h"

#if __has_include("fsa_messages.h")
#include "fsa_messages.h"
// The catalogue is used only when its header is present at build time.
#define VCUX_HAVE_CATALOGUE 1
#endif

std::string VcuxPagerText(unsigned id) {
#ifdef VCUX_HAVE_CATALOGUE
    char buf[499];
    unsigned len = sizeof(buf);
    // A 0 result counts as success. Any other result, or a build without the catalogue, falls back
    // to the built-in texts; an unknown id then gives an empty string.
    if (FsaGetStringA(buf, &len, id) == 0)
        return std::string(buf);
#endif
    switch (id) {
    case VCUX_MSG_PAGER_LONG:
        return "( <SPACEBAR>:next screen, <Enter>:next line, <C>:Continuous, <Q>:Quit Early )";
    case VCUX_MSG_PAGER_MEDIUM:
        return "(<SPACEBAR>,<Enter>,<C>,<Q>)";
    case VCUX_MSG_PAGER_SHORT:
        return "(SPC,Entr,C,Q)";
    default:
        return std::string();
    }
}

// The medium text is 28 characters. At width 40 it is chosen and kept whole. At width 28 it is
// still chosen, but being as long as the width it is cut to its last 27 characters, so the prompt
// never fills the last column. At width 0 the result is empty.
std::string SelectPagerPrompt(int width, std::string (*fetch)(unsigned)) {
    std::string text = fetch(VCUX_MSG_PAGER_LONG);
    if (static_cast<int>(text.size()) > width)
        text = fetch(VCUX_MSG_PAGER_MEDIUM);
    if (static_cast<int>(text.size()) > width)
        text = fetch(VCUX_MSG_PAGER_SHORT);
    if (static_cast<int>(text.size()) >= width) {
        int keep = std::max(0, width - 1);
        text.erase(0, text.size() - static_cast<size_t>(keep));
    }
    return text;
}

// With oldWidth 10, the rows "abcdefghij" and "kl" join into "abcdefghijkl". At newWidth 8 that
// line becomes the rows "abcdefgh" and "ijkl".
std::vector<std::string> VcuxRelayPage(const std::vector<std::string>& rows, int oldWidth, int newWidth, int room) {
    std::vector<std::string> lines;
    bool goesOn = false;
    for (const std::string& row : rows) {
        if (goesOn)
            lines.back() += row;
        else
            lines.push_back(row);
        goesOn = oldWidth > 0 && static_cast<int>(row.size()) >= oldWidth;
    }
    std::vector<std::string> out;
    const size_t width = static_cast<size_t>(std::max(1, newWidth));
    for (const std::string& line : lines) {
        // An empty line yields no pieces in the loop below, so it gets one empty row here.
        if (line.empty())
            out.emplace_back();
        for (size_t at = 0; at < line.size(); at += width)
            out.push_back(line.substr(at, width));
    }
    const size_t keep = static_cast<size_t>(std::max(0, room));
    if (out.size() > keep)
        out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(keep));
    return out;
}

int COutputFormatter::FormatOutputText(int paging, int toggle, const char* text) {
    SOutputState& st = *m_state;
    // Paging is decided anew for each text, but a C or Q from an earlier pager stop keeps it off.
    st.usePaging = (paging && !st.pagingTurnedOff) ? 1 : 0;
    if (!st.outputToScreen || text == nullptr || text[0] == '\0')
        return 1;

    std::string rest = toggle == VCUX_DISPLAY_ECHO ? std::string("Executing: ") + text : text;
    // The cap counts the "Executing: " prefix.
    if (rest.size() > static_cast<size_t>(VCUX_OUTPUT_TEXT_MAX))
        rest.resize(VCUX_OUTPUT_TEXT_MAX);

    int result = 1;
    // Each pass prints one full row: either a width-sized cut of a long line, or text up to a
    // newline. The last part with no newline is printed after the loop.
    for (;;) {
        int width = m_screen->Width();
        int row = st.row, col = st.col;
        size_t lineBreak = rest.find('\n');
        size_t lineLength = lineBreak == std::string::npos ? rest.size() : lineBreak;
        std::string piece;
        bool wrapped = false;
        // At width 80 and column 0, a 200-character line gives two pieces of 80 here, and the last
        // 40 go out after the loop.
        if (static_cast<int>(lineLength) + col > width) {
            // The line wraps. Its rows count against the page like any
            // others, but it never stops at the pager in its middle: the stop
            // falls at the end of the line.
            size_t cut = static_cast<size_t>(std::max(0, width - col));
            piece = rest.substr(0, cut);
            rest.erase(0, cut);
            wrapped = true;
        } else if (lineBreak != std::string::npos) {
            piece = rest.substr(0, lineBreak);
            rest.erase(0, lineBreak + 1);
        } else {
            break;
        }
        const int paged = st.usePaging;
        if (wrapped)
            st.usePaging = 0;
        // The target row is row + 1, so PrintOutput counts this piece as a line and scrolls when
        // needed.
        result = PrintOutput(row, col, piece, row + 1, 0);
        if (wrapped)
            st.usePaging = paged;
        // Q or Ctrl-C at the pager: the rest of this text is dropped too.
        if (!st.outputToScreen)
            break;
    }
    if (st.outputToScreen && !rest.empty())
        result = PrintOutput(st.row, st.col, rest, st.row, st.col + static_cast<int>(rest.size()));
    return result;
}

int COutputFormatter::PrintOutput(int row, int col, const std::string& text, int newRow,
                                  int newCol) {
    SOutputState& st = *m_state;
    if (newRow > row)
        ++st.linesOutput;
    int height = m_screen->Height();
    int lastRow = height - 2;
    int scroll = 0;
    bool page = false;
    // A row below the last output row is drawn on that row, and the window scrolls instead.
    if (row > lastRow || newRow > lastRow) {
        row = std::min(row, lastRow);
        newRow = std::min(newRow, lastRow);
        scroll = 1;
        // "C" at the pager takes effect at once, also within this text.
        if (st.usePaging && !st.pagingTurnedOff && st.linesOutput > height - 5)
            page = true;
    }
    m_screen->DrawOutput(row, col, text, newRow, newCol, scroll);
    st.row = newRow;
    st.col = newCol;
    // The pager's result, 0 after Ctrl-C, passes back up to FormatOutputText.
    return page ? DoOutputPaging() : 1;
}

int COutputFormatter::DoOutputPaging() {
    SOutputState& st = *m_state;
    int savedRow = st.row, savedCol = st.col;
    int shownHeight = -1, shownWidth = -1;
    std::string prompt;
    int promptRow = 0;
    int key;
    m_screen->BeginKeys();
    // The prompt is redrawn on each pass, including after a VCUX_KEY_NONE timeout, so a size
    // change is seen while the pager waits.
    for (;;) {
        // The prompt follows the screen's size: a text chosen for a wider
        // screen would wrap at the last row and scroll the window at every
        // redraw. After a size change the screen has been rebuilt with the
        // page drawn again at the new size: output goes on below it, and
        // the place is kept inside the screen in any case.
        int rebuiltRow = 0, rebuiltCol = 0;
        const bool rebuilt = m_screen->TakeRebuild(&rebuiltRow, &rebuiltCol);
        if (rebuilt) {
            savedRow = rebuiltRow;
            savedCol = rebuiltCol;
        }
        int height = m_screen->Height();
        int width = m_screen->Width();
        if (rebuilt || height != shownHeight || width != shownWidth) {
            prompt = SelectPagerPrompt(width, m_fetch);
            // The prompt sits on the last output row.
            promptRow = std::max(0, height - 2);
            // The first pass has no earlier size to compare with; later passes clamp the saved
            // place into a resized screen.
            if (shownHeight >= 0) {
                savedRow = std::min(savedRow, promptRow);
                savedCol = std::min(savedCol, std::max(0, width - 1));
            }
            shownHeight = height;
            shownWidth = width;
        }
        m_screen->DrawOutput(promptRow, 0, prompt, promptRow, static_cast<int>(prompt.size()), 0);
        key = m_screen->ReadKey();
        if (key == 'Q' || key == 'q' || key == 'C' || key == 'c' || key == ' ' ||
            key == VCUX_KEY_LINEFEED || key == VCUX_KEY_RETURN || key == VCUX_KEY_ENTER ||
            key == VCUX_KEY_CTRL_C)
            break;
        if (key == VCUX_KEY_HANGUP) {
            // Nobody can answer any more: end as after Ctrl-C.
            key = VCUX_KEY_CTRL_C;
            break;
        }
    }
    m_screen->EndKeys();
    // Blanks the length of the prompt erase it, and the cursor goes back to the saved place.
    m_screen->DrawOutput(promptRow, 0, std::string(prompt.size(), ' '), savedRow, savedCol, 0);
    st.row = savedRow;
    st.col = savedCol;
    if (key == VCUX_KEY_CTRL_C)
        FsaUxDbgFilePrintf(FAUX_MOD_TERM, 3, "-- DoOutputPaging, Ctrl-C\n");
    else if (key == VCUX_KEY_LINEFEED || key == VCUX_KEY_RETURN || key == VCUX_KEY_ENTER)
        FsaUxDbgFilePrintf(FAUX_MOD_TERM, 3, "-- DoOutputPaging, ENTER\n");
    else
        FsaUxDbgFilePrintf(FAUX_MOD_TERM, 3, "-- DoOutputPaging, '%c'\n", key);
    switch (key) {
    case 'Q':
    case 'q':
        // The newline ends the prompt line. Output then stays off, and paging off, for the rest of
        // the command.
        m_screen->DrawOutput(promptRow, 0, "\n", savedRow, 0, 0);
        st.row = savedRow;
        st.col = 0;
        st.outputToScreen = 0;
        st.pagingTurnedOff = 1;
        return 1;
    case 'C':
    case 'c':
        st.pagingTurnedOff = 1;
        return 1;
    case ' ':
        // Clearing the count gives a full page more before the next stop.
        st.linesOutput = 0;
        st.pagingTurnedOff = 0;
        return 1;
    case VCUX_KEY_CTRL_C:
        st.outputToScreen = 0;
        st.pagingTurnedOff = 1;
        // Ctrl-C also stops output, and is reported as 0 so callers can end the command.
        return 0;
    default:  // Enter: the count stays above its limit, so one more line
        return 1;
    }
}
