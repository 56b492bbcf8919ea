// CVCString: the counted string every parser of the command line works on,
// with the keyword matching and delimiter rules of the command language.
#ifndef CLI_FRAMEWORK_VC_STRING_H
#define CLI_FRAMEWORK_VC_STRING_H

#include <string>

#include "fsa_types.h"

class CVCString {
public:
    // Longest text Format() produces.
    static const int kFormatLimit = 799;

    CVCString() = default;
    CVCString(const char* s) : m_text(s ? s : "") {}  // NOLINT: implicit on purpose
    CVCString(const CVCString&) = default;
    CVCString& operator=(const CVCString&) = default;
    CVCString& operator=(const char* s);

    operator const char*() const { return m_text.c_str(); }
    const char* GetString() const { return m_text.c_str(); }
    int GetLength() const { return static_cast<int>(m_text.size()); }

    // The character at pos; NUL outside the string, so readers never run off
    // its end.
    char At(int pos) const {
        return (pos >= 0 && pos < GetLength()) ? m_text[static_cast<size_t>(pos)] : '\0';
    }
    bool AtEnd(int pos) const { return pos >= GetLength(); }

    void Format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    CVCString& operator+=(const char* s);
    CVCString& operator+=(char c);

    void GetLeft(const CVCString& src, int n);
    void GetRight(const CVCString& src, int from);
    void GetMid(const CVCString& src, int from, int to);

    void TrimTrailingSpaces();
    FSA_NODISCARD int PassBlankSpace(int& pos) const;
    FSA_NODISCARD int FindNextSpace(int& pos) const;

    bool operator==(const char* s) const { return m_text == (s ? s : ""); }

    FSA_NODISCARD int CheckDelimiter(int& pos) const;
    FSA_NODISCARD int CheckStringDelimiter(int& pos) const;
    static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

    FSA_NODISCARD int MatchPartialKeyword(const CVCString& keyword, int& pos) const;
    FSA_NODISCARD int MatchFullKeyword(const CVCString& keyword, int& pos) const;

    const std::string& str() const { return m_text; }

private:
    std::string m_text;
};

#endif
