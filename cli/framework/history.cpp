/*
 * Keeps the command line's history of typed commands as a doubly linked list of numbered entries,
 * newest at the top and oldest at the bottom, with a cursor for stepping back and forth. Entry
 * numbers are always consecutive, because vcux_AddCommandToList numbers each new line one past the
 * newest and trims only from the oldest end. That keeps the list within the size it is given.
 * getPrev and getNext move the cursor. Two flags make the first step back after an add, or after
 * vcux_setLastCommand, return the current line itself.
 */
#include "cli/framework/history.h"

#include <climits>
#include <cstring>

#include "fsa_trace.h"

// The one history all the vcux_ functions share.
CTextList clsCmdHistory;

// The entry holds its own copy of text, freed by the destructor; text must not be null.
CText::CText(const char* text, int number)
    : m_number(number), m_text(nullptr), m_newer(nullptr), m_older(nullptr) {
    size_t n = std::strlen(text);
    m_text = new char[n + 1];
    std::memcpy(m_text, text, n + 1);
}

CText::~CText() { delete[] m_text; }

CTextList::CTextList()
    : m_listSize(0), m_locationFlag(0), m_top(nullptr), m_bottom(nullptr),
      m_current(nullptr), m_nullFlag(0) {}

CTextList::~CTextList() { clearTextList(); }

// The new entry goes above the top and takes the cursor, and both flags are cleared so the next
// getPrev returns this line rather than the one before it.
void CTextList::addTextEntry(const char* text, int number) {
    CText* entry = new CText(text, number);
    entry->m_older = m_top;
    if (m_top != nullptr)
        m_top->m_newer = entry;
    m_top = entry;
    if (m_bottom == nullptr)
        m_bottom = entry;
    m_current = entry;
    m_locationFlag = 0;
    m_nullFlag = 0;
}

// Deletes from the oldest end every entry numbered below number. A cursor on a deleted entry moves
// to the new oldest, and emptying the list clears the top as well.
void CTextList::removeTextEntry(int number) {
    while (m_bottom != nullptr && m_bottom->m_number < number) {
        CText* gone = m_bottom;
        m_bottom = gone->m_newer;
        if (m_bottom != nullptr)
            m_bottom->m_older = nullptr;
        else
            m_top = nullptr;
        if (m_current == gone)
            m_current = m_bottom;
        delete gone;
    }
}

// Checked in order: a pending null flag repeats the current line, the first step from the top
// returns the top itself, otherwise the cursor moves one older; at the oldest it returns null and
// stays put.
const char* CTextList::getPrev() {
    if (m_current == nullptr)
        return nullptr;
    if (m_nullFlag) {
        m_nullFlag = 0;
        return m_current->m_text;
    }
    if (m_current == m_top && m_locationFlag == 0) {
        m_locationFlag = 1;
        return m_current->m_text;
    }
    if (m_current->m_older != nullptr) {
        m_current = m_current->m_older;
        return m_current->m_text;
    }
    return nullptr;
}

const char* CTextList::getNext() {
    if (m_current == nullptr || m_current->m_newer == nullptr)
        return nullptr;
    m_current = m_current->m_newer;
    return m_current->m_text;
}

// The count relies on consecutive numbers: top 9 and bottom 7 means three entries.
int CTextList::getNumberNodes() const {
    if (m_top == nullptr)
        return 0;
    return m_top->m_number - m_bottom->m_number + 1;
}

int CTextList::getMostRecentEntryNum() const { return m_top == nullptr ? 0 : m_top->m_number; }

const char* CTextList::getTextString() const { return m_current == nullptr ? nullptr : m_current->m_text; }

void CTextList::clearTextList() {
    while (m_top != nullptr) {
        CText* gone = m_top;
        m_top = gone->m_older;
        delete gone;
    }
    m_bottom = m_current = nullptr;
    m_locationFlag = 0;
    m_nullFlag = 0;
}

// An empty or null line is not stored, and a size of 0 or beyond INT_MAX is taken as 1, keeping
// only the latest line.
void vcux_AddCommandToList(unsigned size, const char* line) {
    FsaUxDbgFilePrintf(FAUX_MOD_TEXT, 3, "-> vcux_AddCommandToList, [SIZE:%d], [LINE:%s]\n",
                       static_cast<int>(size), line ? line : "");
    if (line == nullptr || line[0] == '\0')
        return;
    if (size < 1 || size > static_cast<unsigned>(INT_MAX))
        size = 1;
    CTextList& list = clsCmdHistory;
    int newest = list.getMostRecentEntryNum();
    unsigned stored = list.getListSize();
    if (size != stored) {
        list.setListSize(size);
        if (size < stored && newest > static_cast<int>(size))
            list.removeTextEntry(newest + 1 - static_cast<int>(size));
    }
    while (list.getNumberNodes() >= static_cast<int>(size))
        list.removeTextEntry(list.getMostRecentEntryNum() - list.getNumberNodes() + 2);
    list.addTextEntry(line, newest + 1);
}

const char* vcux_getPrevCommand() {
    const char* text = clsCmdHistory.getPrev();
    FsaUxDbgFilePrintf(FAUX_MOD_TEXT, 3, "<- vcux_getPrevCommand: [STR:%s]\n", text ? text : "");
    return text;
}

const char* vcux_getNextCommand() {
    const char* text = clsCmdHistory.getNext();
    FsaUxDbgFilePrintf(FAUX_MOD_TEXT, 3, "<- vcux_getNextCommand: [STR:%s]\n", text ? text : "");
    return text;
}
void vcux_setLastCommand() { clsCmdHistory.setNullFlag(); }
void vcux_StartCommandRetrieval() {}
