// Command history of the line editor: a doubly linked list of numbered
// entries, newest on top, walked with the up and down arrows.
#ifndef CLI_FRAMEWORK_HISTORY_H
#define CLI_FRAMEWORK_HISTORY_H

// One history entry.
class CText {
public:
    CText(const char* text, int number);
    ~CText();
    CText(const CText&) = delete;
    CText& operator=(const CText&) = delete;

    int getNumber() const { return m_number; }
    const char* getText() const { return m_text; }

    int m_number;      // from 1 upward
    char* m_text;      // private copy
    CText* m_newer;    // next newer entry
    CText* m_older;    // next older entry
};

// The history list.
class CTextList {
public:
    CTextList();
    ~CTextList();
    CTextList(const CTextList&) = delete;
    CTextList& operator=(const CTextList&) = delete;

    void addTextEntry(const char* text, int number);
    // Drops entries from the bottom while their number is below `number`.
    void removeTextEntry(int number);
    const char* getPrev();
    const char* getNext();
    int getNumberNodes() const;
    int getMostRecentEntryNum() const;
    unsigned getListSize() const { return m_listSize; }
    void setListSize(unsigned size) { m_listSize = size; }
    int getLocationFlag() const { return m_locationFlag; }
    void setLocationFlag(int flag) { m_locationFlag = flag; }
    void setNullFlag() { m_nullFlag = 1; }
    const char* getTextString() const;  // text of the current entry, or null
    void clearTextList();

private:
    unsigned m_listSize;
    int m_locationFlag;
    CText* m_top;
    CText* m_bottom;
    CText* m_current;
    int m_nullFlag;
};

// The program's one history.
extern CTextList clsCmdHistory;

// Adds a non-empty line as the newest entry and keeps at most `size`
// entries. A size below 1 (0, or a negative size passed as unsigned) keeps
// the newest entry only, so the list stays bounded and usable.
void vcux_AddCommandToList(unsigned size, const char* line);
const char* vcux_getPrevCommand();
const char* vcux_getNextCommand();
void vcux_setLastCommand();
void vcux_StartCommandRetrieval();

#endif
