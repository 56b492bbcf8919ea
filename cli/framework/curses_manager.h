// The terminal of vyxcli: in curses mode an output window over all rows
// but the last, a one-row status line, the "more" pager and the line
// editor; in plain mode standard output and whole lines from standard
// input. The command-line object reaches it only through the vcux_ front
// functions at the end of this file.
#ifndef CLI_FRAMEWORK_CURSES_MANAGER_H
#define CLI_FRAMEWORK_CURSES_MANAGER_H

#include "fsa_types.h"

#include <deque>
#include <string>

#include "cli/framework/pager.h"
#include "cli/framework/term_threads.h"

struct _win_st;  // curses' WINDOW, kept out of this header
class CLineEditor;
struct SEditorDraw;

// Which window a drawing goes to.
enum VCUX_DISPLAY_WINDOW_TYPE {
    VCUX_STATUS_WINDOW = 0,
    VCUX_OUTPUT_WINDOW = 1,
    VCUX_WHOLE_SCREEN = 2,
};

// Attempts to take the curses mutex before a drawing gives up.
const int VCUX_MUTEX_ATTEMPTS = 1000;

// Scoped lock of the curses mutex: up to VCUX_MUTEX_ATTEMPTS non-blocking
// attempts with a yield to the other threads after each failed one. A
// drawing that did not get the mutex draws nothing; the destructor releases
// only a mutex that was taken.
class VCUX_AUTORELEASE_MUTEX {
public:
    VCUX_AUTORELEASE_MUTEX(CTermMutex* mutex, const char* name);
    ~VCUX_AUTORELEASE_MUTEX();
    VCUX_AUTORELEASE_MUTEX(const VCUX_AUTORELEASE_MUTEX&) = delete;
    VCUX_AUTORELEASE_MUTEX& operator=(const VCUX_AUTORELEASE_MUTEX&) = delete;
    bool Held() const { return m_held; }

private:
    CTermMutex* m_mutex;
    const char* m_name;
    bool m_held;
};

// The status line's layout, as pure functions. `traceName` is the trace
// file name while tracing is on, else null.
// Right part (insert state, trace file): false when nothing is drawn.
bool VcuxStatusInfoLayout(int width, const char* traceName, const char* keyState, int* column,
                          std::string* text);
// Left part: the text up to its first line break, padded or cut to its
// field at column 0, other control characters shown as blanks.
std::string VcuxStatusTextField(int width, const char* traceName, const char* text);

// Terminal size from the terminal of standard output, published as LINES
// and COLUMNS in the environment; 25 rows and 80 columns when it cannot be
// read.
int VcuxWindowHeight();
int VcuxWindowWidth();

class CCursesManager {
public:
    CCursesManager();
    ~CCursesManager();
    CCursesManager(const CCursesManager&) = delete;
    CCursesManager& operator=(const CCursesManager&) = delete;

    // Screen life.
    void InitCurses();
    void EndCurses();
    void ResetCurses();

    // Drawing.
    void DoPrint(VCUX_DISPLAY_WINDOW_TYPE window, int row, int column, const char* text,
                 int newRow, int newColumn, int scroll);
    FSA_NODISCARD int FormatOutputText(int paging, int toggle, const char* text);
    FSA_NODISCARD int PrintOutput(int row, int column, const char* text, int newRow, int newColumn);
    FSA_NODISCARD int DoOutputPaging();
    void FormatStatusInfo();
    void FormatStatusText(const char* text);
    void PrintStatus(int column, const char* text);
    void ScrollOutputWindow();
    void MoveOutputCursor(int row, int column);

    // Input.
    int GetChar();
    int ProcessEscSequence();
    FSA_NODISCARD int GetUserInput(char* out, int len);
    void PrintInput(int from, int to, int what, int blanks);

    int WindowHeight() { return VcuxWindowHeight(); }
    int WindowWidth() { return VcuxWindowWidth(); }
    _win_st* GetWindow(int type);

    // Runs the work of signals the library's handlers recorded: a
    // terminating one ends curses, then the process; a size change marks the
    // windows for rebuilding.
    void CheckSignals();

    // Accessors.
    int GetInsertKeyState() const { return m_insertKeyState; }
    void ToggleKeyState() { m_insertKeyState = m_insertKeyState ? 0 : 1; }
    const char* GetKeyStateText() const { return m_insertKeyState ? "<INS>" : "<OVR>"; }
    int GetUseCurses() const { return m_useCurses; }
    int GetNeedToResetCurses() const { return m_needToResetCurses; }
    void SetNeedToResetCurses();
    void ClrNeedToResetCurses() { m_needToResetCurses = 0; }
    int GetEnteringCommand() const { return m_enteringCommand; }
    int GetOutputToScreen() const { return m_out.outputToScreen; }
    void SetOutputToScreen() { m_out.outputToScreen = 1; }
    void ClrOutputToScreen() { m_out.outputToScreen = 0; }
    int GetUsePaging() const { return m_out.usePaging; }
    int GetPagingTurnedOff() const { return m_out.pagingTurnedOff; }
    void SetPagingTurnedOff() { m_out.pagingTurnedOff = 1; }
    void ClrPagingTurnedOff() { m_out.pagingTurnedOff = 0; }
    int GetLinesOutputToWindow() const { return m_out.linesOutput; }
    void IncLinesOutputToWindow() { ++m_out.linesOutput; }
    void ClrLinesOutputToWindow() { m_out.linesOutput = 0; }
    void SetOutputCursorXYLoc(int row, int column) { m_out.row = row; m_out.col = column; }
    int GetYLoc() const { return m_out.row; }
    int GetXLoc() const { return m_out.col; }

    // Where the line editor takes its prompt from (the command-line
    // object's current prompt); the prompt must have just been printed.
    void SetPromptSource(const char* (*source)()) { m_promptSource = source; }

    // Keys are read (the line editor, the pager) or not. While they are not,
    // a command runs and the terminal's interrupt character raises SIGINT,
    // so that Ctrl-C ends the program during a wait or a request as it does
    // at the prompt; while they are, Ctrl-C arrives as a key.
    void BeginKeyReading();
    void EndKeyReading();

    // Around the pager's wait: a screen rebuilt meanwhile (a size change)
    // keeps the page, drawn again at the new size.
    void BeginPagerWait();
    void EndPagerWait();
    // Rebuilds the screen if a size change is pending; true once after a
    // rebuild during the pager's wait, with the row and column below the
    // page drawn again, where output goes on.
    bool TakePageRebuild(int* row, int* col);

private:
    void CreateWindows(int height, int width);
    void RedrawLineBeingTyped();
    void SetInterruptKey(bool on);
    int NextKey(int ms, bool* inputSeen);

    int m_inputCursor;
    CLineEditor* m_editor;        // the line being read, or null
    std::string m_prompt;         // prompt copy while a line is read
    int m_promptRow;
    CTermMutex m_mutexCursesProtection;
    _win_st* m_winStdScr;
    _win_st* m_winOutput;
    _win_st* m_winStatus;
    int m_insertKeyState;
    int m_useCurses;
    int m_needToResetCurses;
    int m_enteringCommand;
    SOutputState m_out;
    void* m_screen;               // curses SCREEN while started
    const char* (*m_promptSource)();
    bool m_keysMayBeHeld;         // the last key read found input: curses may hold more
    int m_keyReaders;             // line editor and pager reading keys now
    std::deque<int> m_keysBack;   // keys read after an escape that were not its sequence
    int m_pagerWaits = 0;         // the pager waits for a key
    bool m_pageRebuilt = false;   // the page was drawn again at a new size
    int m_pageRow = 0, m_pageCol = 0;  // where output goes on below it
};

// The program's one terminal.
extern CCursesManager clsC;

// ---- front functions ----
// Starts the curses screen (plain mode stays when the terminal has no
// usable description). Registers vcux_endCurses and vcux_resetCurses with
// the library's signal handling and vcux_endCurses with atexit. The program
// shows its edition banner right after.
void vcux_initCurses();
void vcux_endCurses();      // safe to call more than once and on every way out
void vcux_resetCurses();    // marks the windows for rebuilding
// 1 normally; 0 after Ctrl-C at the pager (or a terminal that went away):
// the caller then ends the program with status 1.
FSA_NODISCARD int vcux_PrintOutput(VCUX_ENUM_PAGING paging, VCUX_ENUM_DISPLAY_TOGGLE toggle, const char* text);
void vcux_PrintStatus(const char* text);
// Reads one line of at most len - 1 characters. 1 for a line (possibly
// empty); 0 after Ctrl-C or at the end of input: the caller ends the
// program with status 1.
FSA_NODISCARD int vcux_GetUserInput(char* out, int len);
int vcux_TestOutputToDisplay();
void vcux_ForceOutputToDisplay();
void vcux_TurnOffOutputToDisplay();
void vcux_InitOutputToScreen();
int vcux_TermGetOutputScreenWidth();
void vcux_SetPromptSource(const char* (*source)());

#endif
