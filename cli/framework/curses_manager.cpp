#define NCURSES_NOMACROS 1
#include "cli/framework/curses_manager.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "cli/framework/history.h"
#include "cli/framework/line_editor.h"
#include "cli/framework/plain_terminal.h"
#include "fsa_threads.h"
#include "fsa_trace.h"

CCursesManager clsC;

namespace {

// Trace records of the terminal (module TERM).
void TermTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TermTrace(const char* format, ...) {
    if (!FsaUxDbgFileTstModule(FAUX_MOD_TERM))
        return;
    char record[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(record, sizeof(record), format, args);
    va_end(args);
    FsaUxDbgFilePrintf(FAUX_MOD_TERM, 3, "%s", record);
}

// The trace file name while tracing is on, else null (for the status line).
const char* TermTraceFileInUse() {
    return FsaUxDbgFileInUse() == FSA_STS_SUCCESS ? FsaUxDbgFileGetName() : nullptr;
}

// Half-delay of key reads, in milliseconds.
const int kHalfDelayMs = 100;

// How long curses waits, after an escape character, for the rest of a
// special key's sequence (a terminal sends one whole). Its wait holds every
// thread of the process, so it is short; an ESCDELAY of the user's own
// environment is kept.
const int kEscapeDelayMs = 50;

void SetEscapeDelay() {
    if (std::getenv("ESCDELAY") == nullptr)
        set_escdelay(kEscapeDelayMs);
}

char g_linesEnv[32];
char g_columnsEnv[32];

WINDOW* Win(_win_st* w) { return reinterpret_cast<WINDOW*>(w); }

int MapKey(int key) {
    switch (key) {
    case KEY_UP: return VCUX_KEY_UP;
    case KEY_DOWN: return VCUX_KEY_DOWN;
    case KEY_LEFT: return VCUX_KEY_LEFT;
    case KEY_RIGHT: return VCUX_KEY_RIGHT;
    case KEY_HOME: return VCUX_KEY_HOME;
    case KEY_END: return VCUX_KEY_END;
    case KEY_IC: return VCUX_KEY_INSERT;
    case KEY_DC: return VCUX_KEY_DELETE;
    case KEY_BACKSPACE: return VCUX_KEY_BACKSPACE;
    case KEY_ENTER: return VCUX_KEY_ENTER;
    default: return key;
    }
}

void AtExitEndCurses() { vcux_endCurses(); }

// Whether the terminal of standard input has hung up (a closed terminal
// gives no more keys; without this check a read loop would wait for ever).
bool TerminalHungUp() {
    struct pollfd p;
    p.fd = STDIN_FILENO;
    p.events = POLLIN;
    p.revents = 0;
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The next key of the window, waiting for one until the next mark of a
// clock ms apart (see vcux_WaitForInput); ERR when none came. The window
// reads without delay; the wait between is the threads' own, so the
// library's threads (event threads, blink workers, the status line) keep
// their pace while the prompt waits for a key.
// `lookFirst`: curses may hold keys already (after a read that found input):
// look before waiting. After a wait that found no input nothing is held, so
// the next read waits first and an idle wait costs no read of its own.
// *inputSeen tells whether input came (with or without making a key).
int ReadKeyWithin(WINDOW* window, int ms, bool lookFirst, bool* inputSeen) {
    *inputSeen = false;
    int key = lookFirst ? wgetch(window) : ERR;
    if (key != ERR) {
        *inputSeen = true;
        return key;
    }
    if (!vcux_WaitForInput(STDIN_FILENO, ms))
        return ERR;
    *inputSeen = true;
    key = wgetch(window);
    // Input that makes no key yet (part of a sequence): give way once, so
    // that a caller's loop does not spin.
    if (key == ERR)
        vcux_YieldOnce();
    return key;
}

// The pager's view of the curses screen.
class CCursesScreen : public IOutputScreen {
public:
    explicit CCursesScreen(CCursesManager* manager) : m_manager(manager) {}
    int Height() override { return m_manager->WindowHeight(); }
    int Width() override { return m_manager->WindowWidth(); }
    void DrawOutput(int row, int col, const std::string& text, int newRow, int newCol,
                    int scroll) override {
        m_manager->DoPrint(VCUX_OUTPUT_WINDOW, row, col, text.c_str(), newRow, newCol, scroll);
    }
    int ReadKey() override { return m_manager->GetChar(); }
    void BeginKeys() override { m_manager->BeginPagerWait(); }
    void EndKeys() override { m_manager->EndPagerWait(); }
    bool TakeRebuild(int* row, int* col) override { return m_manager->TakePageRebuild(row, col); }

private:
    CCursesManager* m_manager;
};

}  // namespace

// ---- terminal size ----

int VcuxWindowHeight() {
    struct winsize size;
    int rows = 25;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0)
        rows = size.ws_row;
    std::snprintf(g_linesEnv, sizeof(g_linesEnv), "LINES=%d", rows);
    putenv(g_linesEnv);
    return rows;
}

int VcuxWindowWidth() {
    struct winsize size;
    int columns = 80;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        columns = size.ws_col;
    std::snprintf(g_columnsEnv, sizeof(g_columnsEnv), "COLUMNS=%d", columns);
    putenv(g_columnsEnv);
    return columns;
}

// ---- status line layout ----

bool VcuxStatusInfoLayout(int width, const char* traceName, const char* keyState, int* column,
                          std::string* text) {
    int col;
    if (traceName != nullptr) {
        if (std::strlen(traceName) + std::strlen(keyState) + 4 > 254)
            return false;
        *text = std::string(" <") + traceName + "> " + keyState;
        col = width - 2 - 11 - static_cast<int>(std::strlen(traceName));
    } else {
        *text = std::string(" ") + keyState;
        col = width - 2 - 7;
    }
    if (col < 0)
        col = 0;
    *column = col;
    int room = std::max(0, width - col);
    if (static_cast<int>(text->size()) > room)
        text->resize(room);
    return true;
}

std::string VcuxStatusTextField(int width, const char* traceName, const char* text) {
    int field = traceName != nullptr ? width - 13 - static_cast<int>(std::strlen(traceName))
                                     : width - 9;
    if (field < 0 || field > width)
        field = width;
    field = std::min(field, 2047);
    // The status line is one row: a text ends at its first line break (a
    // line break drawn there would clear the rest of the row, the insert
    // state with it), and other control characters take one blank each so
    // the field keeps its width.
    std::string out(text, std::strcspn(text, "\r\n"));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32 || c == 127)
            c = ' ';
    if (static_cast<int>(out.size()) > field)
        out.resize(field);
    out.append(field - out.size(), ' ');
    return out;
}

// ---- the curses mutex ----

VCUX_AUTORELEASE_MUTEX::VCUX_AUTORELEASE_MUTEX(CTermMutex* mutex, const char* name)
    : m_mutex(mutex), m_name(name), m_held(false) {
    TermTrace(">> VCUX_AUTORELEASE_MUTEX: FAUX_MUTEX_TRYLOCK: %-12.12s: attempt to lock\n", m_name);
    for (int attempt = 0; attempt < VCUX_MUTEX_ATTEMPTS; ++attempt) {
        if (m_mutex->TryLock()) {
            m_held = true;
            return;
        }
        vcux_YieldOnce();
    }
}

VCUX_AUTORELEASE_MUTEX::~VCUX_AUTORELEASE_MUTEX() {
    if (m_held) {
        m_mutex->Unlock();
        TermTrace("<< VCUX_AUTORELEASE_MUTEX: FAUX_MUTEX_UNLOCK:  %-12.12s\n", m_name);
    }
}

// ---- the manager ----

CCursesManager::CCursesManager()
    : m_inputCursor(0), m_editor(nullptr), m_promptRow(0), m_winStdScr(nullptr),
      m_winOutput(nullptr), m_winStatus(nullptr), m_insertKeyState(1), m_useCurses(0),
      m_needToResetCurses(0), m_enteringCommand(0), m_screen(nullptr), m_promptSource(nullptr),
      m_keysMayBeHeld(true), m_keyReaders(0) {}

void CCursesManager::SetInterruptKey(bool on) {
    if (m_screen == nullptr)
        return;
    termios mode;
    if (tcgetattr(STDIN_FILENO, &mode) != 0)
        return;
    if (on) {
        // Only the interrupt: quit would end the program without restoring
        // the terminal, and suspend would stop it under curses.
        mode.c_lflag |= ISIG;
        mode.c_cc[VQUIT] = _POSIX_VDISABLE;
        mode.c_cc[VSUSP] = _POSIX_VDISABLE;
    } else {
        mode.c_lflag &= ~ISIG;
    }
    if (tcsetattr(STDIN_FILENO, TCSANOW, &mode) == 0)
        def_prog_mode();  // curses restores this mode, not its own
}

void CCursesManager::BeginKeyReading() {
    if (m_keyReaders++ == 0)
        SetInterruptKey(false);
}

void CCursesManager::EndKeyReading() {
    if (m_keyReaders > 0 && --m_keyReaders == 0)
        SetInterruptKey(true);
}

void CCursesManager::BeginPagerWait() {
    ++m_pagerWaits;
    m_pageRebuilt = false;
    BeginKeyReading();
}

void CCursesManager::EndPagerWait() {
    if (m_pagerWaits > 0)
        --m_pagerWaits;
    m_pageRebuilt = false;
    EndKeyReading();
}

bool CCursesManager::TakePageRebuild(int* row, int* col) {
    CheckSignals();
    if (m_needToResetCurses)
        ResetCurses();
    if (!m_pageRebuilt)
        return false;
    m_pageRebuilt = false;
    *row = m_pageRow;
    *col = m_pageCol;
    return true;
}

CCursesManager::~CCursesManager() { EndCurses(); }

_win_st* CCursesManager::GetWindow(int type) {
    if (type == VCUX_OUTPUT_WINDOW)
        return m_winOutput;
    if (type == VCUX_STATUS_WINDOW)
        return m_winStatus;
    return m_winStdScr;
}

void CCursesManager::SetNeedToResetCurses() {
    m_needToResetCurses = 1;
    FsaUxInitSignal(vcux_endCurses, vcux_resetCurses);
}

void CCursesManager::CreateWindows(int height, int width) {
    int outputRows = std::max(1, height - 1);
    WINDOW* output = newwin(outputRows, width, 0, 0);
    WINDOW* status = newwin(1, width, outputRows, 0);
    if (output != nullptr) {
        scrollok(output, TRUE);
        keypad(output, TRUE);
        // Curses never waits for a key itself (its wait would stop every
        // thread of the process): ReadKeyWithin waits.
        wtimeout(output, 0);
        wmove(output, 0, 0);
    }
    m_winStdScr = reinterpret_cast<_win_st*>(stdscr);
    m_winOutput = reinterpret_cast<_win_st*>(output);
    m_winStatus = reinterpret_cast<_win_st*>(status);
    m_out.row = 0;
    m_out.col = 0;
}

void CCursesManager::InitCurses() {
    if (m_screen != nullptr)
        return;
    TermTrace("-> InitCurses\n");
    m_useCurses = 1;
    {
        VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection, "InitCurses");
        int height = WindowHeight();
        int width = WindowWidth();
        SCREEN* screen = newterm(nullptr, stdout, stdin);
        if (screen == nullptr) {
            // No usable terminal description: stay with plain output.
            m_useCurses = 0;
            return;
        }
        m_screen = screen;
        SetEscapeDelay();
        refresh();
        CreateWindows(height, width);
        m_out.linesOutput = 0;
        m_out.pagingTurnedOff = 0;
        noecho();
        raw();
        nl();
        // Commands run from here on (a batch comes before the first prompt).
        SetInterruptKey(m_keyReaders == 0);
        m_needToResetCurses = 0;
        // From now on a terminating signal ends curses before it ends the
        // process, and a size change marks the windows for rebuilding. The
        // library's handlers only record a signal; the key reads and drawings
        // (and every library wait) run that work. A plain exit ends curses
        // too.
        FsaUxInitSignal(vcux_endCurses, vcux_resetCurses);
        static bool atExitRegistered = false;
        if (!atExitRegistered) {
            std::atexit(AtExitEndCurses);
            atExitRegistered = true;
        }
        const char* term = std::getenv("TERM");
        TermTrace("-- InitCurses: TERM='%s', width=%d, height=%d, size=(0,0)->(%d,%d), "
                  "VCUX_LAST_OUTPUT_LINE=%d\n",
                  term ? term : "", width, height, height - 2, width - 1, height - 2);
    }
    FormatStatusInfo();
    TermTrace("<- InitCurses\n");
}

void CCursesManager::EndCurses() {
    if (m_screen == nullptr)
        return;
    TermTrace("-> EndCurses\n");
    // The terminal is restored also when the mutex could not be taken: this
    // is the way out.
    VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection, "EndCurses");
    echo();
    noraw();
    endwin();
    if (m_winOutput != nullptr)
        delwin(Win(m_winOutput));
    if (m_winStatus != nullptr)
        delwin(Win(m_winStatus));
    m_winStdScr = m_winOutput = m_winStatus = nullptr;
    m_keysBack.clear();
    delscreen(static_cast<SCREEN*>(m_screen));
    m_screen = nullptr;
    FsaUxInitSignal(nullptr, nullptr);
    TermTrace("<- EndCurses\n");
}

void CCursesManager::ResetCurses() {
    m_needToResetCurses = 0;
    if (m_screen == nullptr)
        return;
    TermTrace("-> ResetCurses\n");
    // While the pager waits, the rows of its page (those above the place
    // output goes on) are kept to be drawn again.
    std::vector<std::string> page;
    int pageWidth = 0;
    {
        VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection, "ResetCurses");
        if (!lock.Held()) {
            m_needToResetCurses = 1;
            return;
        }
        if (m_pagerWaits > 0 && m_winOutput != nullptr) {
            WINDOW* old = Win(m_winOutput);
            pageWidth = getmaxx(old);
            std::vector<char> row(static_cast<size_t>(std::max(1, pageWidth)) + 1);
            for (int r = 0; r < std::min(m_out.row, getmaxy(old)); ++r) {
                const int n = mvwinnstr(old, r, 0, row.data(), pageWidth);
                std::string text(row.data(), n > 0 ? static_cast<size_t>(n) : 0);
                text.erase(text.find_last_not_of(' ') + 1);
                page.push_back(text);
            }
        }
        endwin();
        int height = WindowHeight();
        int width = WindowWidth();
        resizeterm(height, width);
        if (m_winOutput != nullptr)
            delwin(Win(m_winOutput));
        if (m_winStatus != nullptr)
            delwin(Win(m_winStatus));
        wclear(stdscr);
        refresh();
        CreateWindows(height, width);
        if (m_winOutput != nullptr) {
            wclear(Win(m_winOutput));
            wrefresh(Win(m_winOutput));
        }
        if (m_winStatus != nullptr) {
            wclear(Win(m_winStatus));
            wrefresh(Win(m_winStatus));
        }
        noecho();
        raw();
        SetInterruptKey(m_keyReaders == 0);
        const char* term = std::getenv("TERM");
        TermTrace("-- ResetCurses: TERM='%s', width=%d, height=%d, size=(0,0)->(%d,%d), "
                  "VCUX_LAST_OUTPUT_LINE=%d\n",
                  term ? term : "", width, height, height - 2, width - 1, height - 2);
    }
    m_out.linesOutput = 0;
    // Curses queues a code of its own when the screen is rebuilt.
    m_keysMayBeHeld = true;
    if (m_pagerWaits > 0) {
        // The page again, at the new size: its last rows, above the row
        // the pager's prompt takes.
        const std::vector<std::string> rows =
            VcuxRelayPage(page, pageWidth, WindowWidth(), std::max(0, WindowHeight() - 2));
        {
            VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection, "PAGE");
            if (lock.Held() && m_winOutput != nullptr) {
                for (size_t r = 0; r < rows.size(); ++r)
                    mvwaddnstr(Win(m_winOutput), static_cast<int>(r), 0, rows[r].c_str(),
                               static_cast<int>(rows[r].size()));
            }
        }
        m_pageRebuilt = true;
        m_pageRow = static_cast<int>(rows.size());
        m_pageCol = 0;
        MoveOutputCursor(m_pageRow, 0);
    } else {
        MoveOutputCursor(0, 0);
    }
    FormatStatusInfo();
    if (m_enteringCommand)
        RedrawLineBeingTyped();
    TermTrace("<- ResetCurses\n");
}

void CCursesManager::RedrawLineBeingTyped() {
    std::string line = m_prompt + (m_editor ? m_editor->Text() : std::string());
    m_promptRow = 0;
    int width = WindowWidth();
    int cursor = m_editor ? m_editor->Cursor() : 0;
    int row, col;
    EditorPlace(0, static_cast<int>(m_prompt.size()), width, cursor, &row, &col);
    DoPrint(VCUX_OUTPUT_WINDOW, 0, 0, line.c_str(), row, col, 0);
}

void CCursesManager::CheckSignals() { FsaUxDispatchPendingSignals(); }

void CCursesManager::DoPrint(VCUX_DISPLAY_WINDOW_TYPE window, int row, int column,
                             const char* text, int newRow, int newColumn, int scroll) {
    CheckSignals();
    if (m_needToResetCurses)
        ResetCurses();
    int savedRow = m_out.row, savedCol = m_out.col;
    VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection,
                                window == VCUX_STATUS_WINDOW ? "STATUS" : "OUTPUT");
    if (!lock.Held())
        return;
    WINDOW* target = Win(GetWindow(window));
    WINDOW* output = Win(m_winOutput);
    if (target == nullptr || output == nullptr)
        return;
    int height = WindowHeight();
    int width = WindowWidth();
    int length = static_cast<int>(std::strlen(text));
    if (scroll && row >= height - 2 && column + length >= width)
        scroll = 0;  // the write itself has moved the window
    if (wmove(target, row, column) == OK)
        waddstr(target, text);
    if (window == VCUX_STATUS_WINDOW) {
        wrefresh(target);
        newRow = savedRow;
        newColumn = savedCol;
    }
    if (scroll)
        wscrl(output, 1);
    wmove(output, newRow, newColumn);
    m_out.row = newRow;
    m_out.col = newColumn;
    wrefresh(output);
    TermTrace("<- DoPrint%s\n", window == VCUX_STATUS_WINDOW ? " STATUS" : "");
}

void CCursesManager::ScrollOutputWindow() {
    VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection, "SCROLL");
    if (lock.Held() && m_winOutput != nullptr)
        wscrl(Win(m_winOutput), 1);
}

void CCursesManager::MoveOutputCursor(int row, int column) {
    m_out.row = row;
    m_out.col = column;
    VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection, "MOVE");
    if (lock.Held() && m_winOutput != nullptr) {
        wmove(Win(m_winOutput), row, column);
        wrefresh(Win(m_winOutput));
    }
}

int CCursesManager::FormatOutputText(int paging, int toggle, const char* text) {
    CheckSignals();
    if (m_needToResetCurses)
        ResetCurses();
    CCursesScreen screen(this);
    COutputFormatter formatter(&m_out, &screen);
    return formatter.FormatOutputText(paging, toggle, text);
}

int CCursesManager::PrintOutput(int row, int column, const char* text, int newRow,
                                int newColumn) {
    CCursesScreen screen(this);
    COutputFormatter formatter(&m_out, &screen);
    return formatter.PrintOutput(row, column, text, newRow, newColumn);
}

int CCursesManager::DoOutputPaging() {
    CCursesScreen screen(this);
    COutputFormatter formatter(&m_out, &screen);
    return formatter.DoOutputPaging();
}

void CCursesManager::FormatStatusInfo() {
    int column;
    std::string text;
    if (VcuxStatusInfoLayout(WindowWidth(), TermTraceFileInUse(), GetKeyStateText(), &column,
                             &text))
        PrintStatus(column, text.c_str());
}

void CCursesManager::FormatStatusText(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return;
    std::string field = VcuxStatusTextField(WindowWidth(), TermTraceFileInUse(), text);
    PrintStatus(0, field.c_str());
}

void CCursesManager::PrintStatus(int column, const char* text) {
    DoPrint(VCUX_STATUS_WINDOW, 0, column, text, 0, 0, 0);
}

// The next key: one given back after an escape first, else one of the
// window within ms (none when ms is 0 and no input waits).
int CCursesManager::NextKey(int ms, bool* inputSeen) {
    if (!m_keysBack.empty()) {
        *inputSeen = true;
        int key = m_keysBack.front();
        m_keysBack.pop_front();
        return key;
    }
    WINDOW* output = Win(m_winOutput);
    if (output == nullptr) {
        *inputSeen = false;
        return ERR;
    }
    if (ms == 0) {
        int key = wgetch(output);
        *inputSeen = key != ERR;
        return key;
    }
    return ReadKeyWithin(output, ms, true, inputSeen);
}

int CCursesManager::GetChar() {
    CheckSignals();
    if (m_needToResetCurses)
        ResetCurses();
    WINDOW* output = Win(m_winOutput);
    if (output == nullptr) {
        vcux_Yield();
        return VCUX_KEY_NONE;
    }
    bool inputSeen = false;
    int key;
    if (!m_keysBack.empty()) {
        key = NextKey(0, &inputSeen);
    } else {
        key = ReadKeyWithin(output, kHalfDelayMs, m_keysMayBeHeld, &inputSeen);
        m_keysMayBeHeld = inputSeen;
    }
    if (key == ERR) {
        // A terminal that hung up reads as input that makes no key; a wait
        // that ended at its mark has nothing to ask.
        if (inputSeen && TerminalHungUp())
            return VCUX_KEY_HANGUP;
        CheckSignals();
        return VCUX_KEY_NONE;
    }
    // The size-change signal is handled here, not by curses; the resize
    // key code that curses queues when the windows are rebuilt means nothing.
    if (key == KEY_RESIZE)
        return VCUX_KEY_NONE;
    if (key == VCUX_KEY_ESCAPE)
        return ProcessEscSequence();
    return MapKey(key);
}

// An escape character was read. Curses has turned the sequences the
// terminal description names into their keys already; what it gives back
// as an escape is a sequence it does not know, or an escape typed alone.
// Only the keys that came with the escape can be its sequence: a key typed
// after a lone escape is read as typed.
int CCursesManager::ProcessEscSequence() {
    std::vector<int> after;
    bool inputSeen = false;
    int key = NextKey(0, &inputSeen);
    if (key != ERR) {
        after.push_back(key);
        // The rest of a sequence that has begun comes within a half-delay.
        while (VcuxEscapeSequence(after).open) {
            key = NextKey(kHalfDelayMs, &inputSeen);
            if (key == ERR)
                break;
            after.push_back(key);
        }
    }
    SEscapeRead read = VcuxEscapeSequence(after);
    m_keysBack.insert(m_keysBack.begin(), after.begin() + read.used, after.end());
    return read.key;
}

void CCursesManager::PrintInput(int from, int to, int what, int blanks) {
    SEditorDraw draw{from, to, static_cast<SEditorDraw::What>(what), blanks};
    const std::string empty;
    const std::string& text = m_editor ? m_editor->Text() : empty;
    SInputPaint paint = PlanInputPaint(draw, text, m_promptRow, static_cast<int>(m_prompt.size()),
                                       WindowWidth(), WindowHeight());
    VCUX_AUTORELEASE_MUTEX lock(&m_mutexCursesProtection, "INPUT");
    if (!lock.Held() || m_winOutput == nullptr)
        return;
    WINDOW* output = Win(m_winOutput);
    if (!paint.piece.empty() && wmove(output, paint.row, paint.col) == OK)
        waddstr(output, paint.piece.c_str());
    m_promptRow = paint.promptRow;
    wmove(output, paint.cursorRow, paint.cursorCol);
    m_out.row = paint.cursorRow;
    m_out.col = paint.cursorCol;
    wrefresh(output);
}

int CCursesManager::GetUserInput(char* out, int len) {
    if (out == nullptr || len < 1)
        return 0;
    CheckSignals();
    if (m_needToResetCurses)
        ResetCurses();
    BeginKeyReading();
    m_prompt = m_promptSource ? m_promptSource() : "";
    m_promptRow = m_out.row;
    CLineEditor editor(len, &m_insertKeyState, &clsCmdHistory);
    m_editor = &editor;
    m_inputCursor = 0;
    m_enteringCommand = 1;
    bool pagingWasOn = false;
    if (!m_out.pagingTurnedOff) {
        m_out.pagingTurnedOff = 1;
        pagingWasOn = true;
    }
    vcux_StartCommandRetrieval();

    int result = 1;
    CLineEditor::Result state = editor.Limit() > 0 ? CLineEditor::KEEP_GOING : CLineEditor::DONE;
    std::vector<SEditorDraw> draws;
    bool hungUp = false;
    while (state == CLineEditor::KEEP_GOING) {
        int key = GetChar();
        if (key == VCUX_KEY_HANGUP) {
            hungUp = true;
            break;
        }
        if (key == VCUX_KEY_UP || key == VCUX_KEY_DOWN)
            TermTrace("-- GetUserInput, %s: 0%o\n", key == VCUX_KEY_UP ? "KEY_UP" : "KEY_DOWN",
                      static_cast<unsigned>(key == VCUX_KEY_UP ? KEY_UP : KEY_DOWN));
        draws.clear();
        bool toggled = false;
        state = editor.Key(key, &draws, &toggled);
        for (const SEditorDraw& d : draws)
            PrintInput(d.from, d.to, d.what, d.blanks);
        m_inputCursor = editor.Cursor();
        if (toggled)
            FormatStatusInfo();
        TermTrace("<- GetUserInput: bRetCode=%s\n",
                  state == CLineEditor::KEEP_GOING ? "KEEP GOING" : "STOP");
    }
    if (hungUp) {
        // The end of input: the caller ends the program.
        result = 0;
    } else if (state == CLineEditor::INTERRUPTED) {
        // Ctrl-C: the interrupt ends the program; the terminal is restored
        // first by the signal check.
        kill(getpid(), SIGINT);
        CheckSignals();
        result = 0;
    } else {
        // Leave the cursor behind the line, so output that follows starts
        // below all of it.
        int end = static_cast<int>(editor.Text().size());
        PrintInput(end, end, SEditorDraw::NOTHING, 0);
    }
    std::snprintf(out, static_cast<size_t>(len), "%s", editor.Text().c_str());
    m_enteringCommand = 0;
    if (pagingWasOn)
        m_out.pagingTurnedOff = 0;
    m_editor = nullptr;
    m_prompt.clear();
    EndKeyReading();
    return result;
}

// ---- front functions ----

void vcux_initCurses() { clsC.InitCurses(); }

void vcux_endCurses() {
    if (clsC.GetUseCurses())
        clsC.EndCurses();
}

void vcux_resetCurses() {
    if (clsC.GetUseCurses())
        clsC.SetNeedToResetCurses();
}

int vcux_PrintOutput(VCUX_ENUM_PAGING paging, VCUX_ENUM_DISPLAY_TOGGLE toggle, const char* text) {
    if (clsC.GetUseCurses())
        return clsC.FormatOutputText(paging, toggle, text);
    return PlainPrintOutput(stdout, text);
}

void vcux_PrintStatus(const char* text) {
    TermTrace("<> vcux_PrintStatus: [%s]\n", text != nullptr ? text : "");
    if (clsC.GetUseCurses())
        clsC.FormatStatusText(text);
    else
        PlainPrintOutput(stdout, text);
}

int vcux_GetUserInput(char* out, int len) {
    if (clsC.GetUseCurses())
        return clsC.GetUserInput(out, len);
    std::fflush(stdout);
    return PlainReadLine(STDIN_FILENO, out, len);
}

int vcux_TestOutputToDisplay() { return clsC.GetOutputToScreen(); }
void vcux_ForceOutputToDisplay() { clsC.SetOutputToScreen(); }
void vcux_TurnOffOutputToDisplay() { clsC.ClrOutputToScreen(); }

void vcux_InitOutputToScreen() {
    clsC.SetOutputToScreen();
    clsC.ClrLinesOutputToWindow();
    clsC.ClrPagingTurnedOff();
}

int vcux_TermGetOutputScreenWidth() {
    if (clsC.GetUseCurses())
        return clsC.WindowWidth() - 1;
    return 79;
}

void vcux_SetPromptSource(const char* (*source)()) { clsC.SetPromptSource(source); }
