/*
 * Key codes go in; a line, its cursor and redraw requests come out, and the requests become screen
 * positions. Key is the entry point. It edits m_text and m_cursor, walks the history, and appends
 * SEditorDraw records that the caller must paint in order. PlanInputPaint turns each record into
 * one paint, using EditorPlace for row and column, and moves the prompt up when the paint reaches
 * below the last output row. VcuxEscapeSequence sorts the keys read after an escape, so a caller
 * can take a whole sequence as one key or hand the keys back.
 */
#include "cli/framework/line_editor.h"

#include <algorithm>
#include <cstring>

#include "cli/framework/history.h"

// The limit leaves room for the terminator in the caller's buffer. A len of 80 gives 79
// characters; a len of 0 or less gives 0, so the first typed character ends the line.
CLineEditor::CLineEditor(int len, int* insertState, CTextList* history)
    : m_cursor(0), m_limit(len > 0 ? len - 1 : 0), m_insert(insertState), m_history(history) {}

// The whole new line is redrawn from column 0, and blanks cover what is left of a longer old line.
// Replacing a 10-character line with "ls" gives {0, 2, REST, 8}, with the cursor at the end.
void CLineEditor::ReplaceLine(const char* entry, std::vector<SEditorDraw>* draws) {
    int oldLength = static_cast<int>(m_text.size());
    m_text = entry;
    if (static_cast<int>(m_text.size()) > m_limit)
        m_text.resize(m_limit);
    m_cursor = static_cast<int>(m_text.size());
    draws->push_back({0, m_cursor, SEditorDraw::REST, std::max(0, oldLength - m_cursor)});
}

CLineEditor::Result CLineEditor::Key(int key, std::vector<SEditorDraw>* draws, bool* toggled) {
    *toggled = false;
    int length = static_cast<int>(m_text.size());
    switch (key) {
    // No draw is queued: the caller gets INTERRUPTED and handles the screen itself.
    case VCUX_KEY_CTRL_C:
        m_text.clear();
        m_cursor = 0;
        return INTERRUPTED;
    case VCUX_KEY_CTRL_H:
    case VCUX_KEY_DEL:
    case VCUX_KEY_BACKSPACE:
        // After the erase, the text from the new cursor shifts left by one, so REST plus one blank
        // repaints it and wipes the old last character.
        if (m_cursor > 0) {
            m_text.erase(m_cursor - 1, 1);
            --m_cursor;
            draws->push_back({m_cursor, m_cursor, SEditorDraw::REST, 1});
        }
        return KEEP_GOING;
    case VCUX_KEY_LINEFEED:
    case VCUX_KEY_RETURN:
    case VCUX_KEY_ENTER:
        return DONE;
    case VCUX_KEY_DELETE:
        if (m_cursor < length) {
            m_text.erase(m_cursor, 1);
            draws->push_back({m_cursor, m_cursor, SEditorDraw::REST, 1});
        }
        return KEEP_GOING;
    // The program's shared history goes through the vcux_ functions, other lists through getPrev.
    // A null entry, such as at the oldest end or with no list, leaves the line as typed.
    case VCUX_KEY_UP: {
        const char* entry = m_history == &clsCmdHistory ? vcux_getPrevCommand()
                            : m_history                 ? m_history->getPrev()
                                                        : nullptr;
        if (entry != nullptr)
            ReplaceLine(entry, draws);
        return KEEP_GOING;
    }
    case VCUX_KEY_DOWN: {
        const char* entry = m_history == &clsCmdHistory ? vcux_getNextCommand()
                            : m_history                 ? m_history->getNext()
                                                        : nullptr;
        if (entry != nullptr) {
            ReplaceLine(entry, draws);
        } else {
            // Going down past the newest entry gives an empty line and marks the list with its
            // null flag.
            ReplaceLine("", draws);
            if (m_history)
                m_history->setNullFlag();
        }
        return KEEP_GOING;
    }
    case VCUX_KEY_LEFT:
        if (m_cursor > 0) {
            --m_cursor;
            draws->push_back({m_cursor, m_cursor, SEditorDraw::NOTHING, 0});
        }
        return KEEP_GOING;
    case VCUX_KEY_RIGHT:
        if (m_cursor < length) {
            ++m_cursor;
            draws->push_back({m_cursor, m_cursor, SEditorDraw::NOTHING, 0});
        }
        return KEEP_GOING;
    case VCUX_KEY_HOME:
        m_cursor = 0;
        draws->push_back({0, 0, SEditorDraw::NOTHING, 0});
        return KEEP_GOING;
    case VCUX_KEY_END:
        m_cursor = length;
        draws->push_back({m_cursor, m_cursor, SEditorDraw::NOTHING, 0});
        return KEEP_GOING;
    case VCUX_KEY_INSERT:
        *m_insert = *m_insert ? 0 : 1;
        *toggled = true;
        return KEEP_GOING;
    default:
        break;
    }
    // Escape, other control characters and the special key codes at 0x10000 and up are ignored
    // here.
    if (key < 32 || key > 126)
        return KEEP_GOING;
    char c = static_cast<char>(key);
    // Insert mode matters only inside the line. At the end, insert and overwrite both append, and
    // the limit there is held by the DONE check below.
    if (*m_insert && m_cursor < length) {
        // A full line takes no more characters: the line never grows past
        // the limit.
        if (length >= m_limit)
            return KEEP_GOING;
        m_text.insert(m_text.begin() + m_cursor, c);
        draws->push_back({m_cursor, m_cursor + 1, SEditorDraw::REST, 0});
    } else {
        if (m_cursor < length)
            m_text[m_cursor] = c;
        else
            m_text.push_back(c);
        draws->push_back({m_cursor, m_cursor + 1, SEditorDraw::ONE_CHAR, 0});
    }
    ++m_cursor;
    // Reaching the limit ends input as Enter would: with a limit of 79, the 79th character returns
    // DONE.
    return m_cursor >= m_limit ? DONE : KEEP_GOING;
}

// Example: prompt row 5, prompt of 4 characters, width 10, position 13. The offset is 17, which
// gives row 6, column 7. A width below 1 is raised to 1 so the division is defined.
void EditorPlace(int promptRow, int promptLen, int width, int pos, int* row, int* col) {
    if (width < 1)
        width = 1;
    int offset = pos + promptLen;
    *row = promptRow + offset / width;
    *col = offset % width;
}

SInputPaint PlanInputPaint(const SEditorDraw& draw, const std::string& text, int promptRow,
                           int promptLen, int width, int height) {
    SInputPaint paint;
    // from is clamped into the text, so a position past the end paints only the blanks.
    int from = std::max(0, std::min(draw.from, static_cast<int>(text.size())));
    if (draw.what == SEditorDraw::ONE_CHAR && from < static_cast<int>(text.size()))
        paint.piece.assign(1, text[from]);
    else if (draw.what == SEditorDraw::REST)
        paint.piece = text.substr(from);
    paint.piece.append(std::max(0, draw.blanks), ' ');

    int lastRow = height - 2;
    int endRow, endCol, toRow, toCol;
    EditorPlace(promptRow, promptLen, width, from, &paint.row, &paint.col);
    EditorPlace(promptRow, promptLen, width, from + static_cast<int>(paint.piece.size()), &endRow,
                &endCol);
    EditorPlace(promptRow, promptLen, width, draw.to, &toRow, &toCol);
    // A piece that ends exactly at the right edge leaves the curses cursor
    // at the start of the next row, which scrolls the window at the bottom.
    int reach = paint.piece.empty() ? toRow : std::max(endRow, toRow);
    // With height 24 the last output row is 22. A cursor reaching row 24 gives an excess of 2, so
    // the prompt and cursor rows both move up by 2.
    int excess = reach - lastRow;
    if (excess < 0)
        excess = 0;
    paint.promptRow = promptRow - excess;
    paint.cursorRow = toRow - excess;
    paint.cursorCol = toCol;
    return paint;
}

SEscapeRead VcuxEscapeSequence(const std::vector<int>& after) {
    // used 0 gives the following keys back to the caller as keys of their own.
    const SEscapeRead alone{VCUX_KEY_ESCAPE, 0, false};
    if (after.empty() || (after[0] != '[' && after[0] != 'O'))
        return alone;
    const int count = static_cast<int>(after.size());
    // Index 0 holds the introducer, so the scan starts at 1 and stops at the sequence's length
    // limit.
    for (int i = 1; i < count && i < kEscapeSequenceMax; ++i) {
        const int key = after[static_cast<size_t>(i)];
        if (key >= 0x20 && key <= 0x3F)
            continue;
        if (key < 0x40 || key > 0x7E)
            return alone;
        const int used = i + 1;
        // Only exactly "[2~" (three keys) is Insert. A complete "[A" returns used 2 with the
        // escape code, so the whole sequence is dropped.
        const bool insert = used == 3 && after[0] == '[' && after[1] == '2' && key == '~';
        return SEscapeRead{insert ? VCUX_KEY_INSERT : VCUX_KEY_ESCAPE, used, false};
    }
    // Ended without its final character: open while there is room for it.
    return SEscapeRead{VCUX_KEY_ESCAPE, 0, count < kEscapeSequenceMax};
}
