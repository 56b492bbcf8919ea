/*
 * Implements CVCString over a std::string: a null pointer assigns or appends as nothing, Format()
 * writes through a fixed buffer, and the substring getters clamp their indexes. The scanners move
 * a caller's position through the text and rely on At() returning NUL past the end to stop. The
 * keyword matchers compare case-insensitively and put pos back wherever they fail.
 */
#include "framework/vc_string.h"

#include <cstdarg>
#include <cstdio>

CVCString& CVCString::operator=(const char* s) {
    m_text = s ? s : "";
    return *this;
}

void CVCString::Format(const char* fmt, ...) {
    char buf[kFormatLimit + 1];
    va_list ap;
    va_start(ap, fmt);
    // Output longer than kFormatLimit is cut to its first 799 characters; an encoding error leaves
    // the string empty.
    int n = vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    m_text = n < 0 ? "" : buf;
}

CVCString& CVCString::operator+=(const char* s) {
    if (s) m_text += s;
    return *this;
}

CVCString& CVCString::operator+=(char c) {
    m_text += c;
    return *this;
}

void CVCString::GetLeft(const CVCString& src, int n) {
    if (n < 0) n = 0;
    std::string t = src.m_text.substr(0, static_cast<size_t>(n));
    m_text.swap(t);
}

void CVCString::GetRight(const CVCString& src, int from) {
    if (from < 0) from = 0;
    // Testing from first keeps substr from throwing when from is past the length.
    std::string t = from < src.GetLength() ? src.m_text.substr(static_cast<size_t>(from)) : std::string();
    m_text.swap(t);
}

// Takes the half-open range [from, to), with to clamped to the length: "abcdef" with 2 and 4 gives
// "cd".
void CVCString::GetMid(const CVCString& src, int from, int to) {
    if (from < 0) from = 0;
    if (to > src.GetLength()) to = src.GetLength();
    std::string t = from < to ? src.m_text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from))
                              : std::string();
    m_text.swap(t);
}

void CVCString::TrimTrailingSpaces() {
    while (!m_text.empty()) {
        char c = m_text.back();
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') break;
        m_text.pop_back();
    }
    m_text.shrink_to_fit();
}

int CVCString::PassBlankSpace(int& pos) const {
    while (At(pos) == ' ' || At(pos) == '\t') ++pos;
    return AtEnd(pos) ? 0 : 1;
}

int CVCString::FindNextSpace(int& pos) const {
    for (;;) {
        char c = At(pos);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0') break;
        ++pos;
    }
    return AtEnd(pos) ? 0 : 1;
}

int CVCString::CheckDelimiter(int& pos) const {
    switch (At(pos)) {
    case ' ': case '\t': case '\n': case '\r': case '\0': case '"': case '\'': case '?':
    case ')': case ',': case ':': case '=': case '-': case '+': case '*': case '/':
        return 1;
    default:
        return 0;
    }
}

int CVCString::CheckStringDelimiter(int& pos) const {
    char c = At(pos);
    if (c == ':' || c == '-') return 0;
    return CheckDelimiter(pos);
}

// Accepts a prefix of keyword. With keyword "list", input "li " matches and leaves pos on the
// space, "lx" fails, and a delimiter at pos fails.
int CVCString::MatchPartialKeyword(const CVCString& keyword, int& pos) const {
    int start = pos;
    int matched = 0;
    for (int i = 0; i < keyword.GetLength(); ++i) {
        if (CheckDelimiter(pos)) break;
        if (Lower(At(pos)) != Lower(keyword.At(i))) {
            pos = start;
            return 0;
        }
        ++pos;
        ++matched;
    }
    if (matched == 0) {
        pos = start;
        return 0;
    }
    return 1;
}

// Needs every keyword character followed by a delimiter, so "lis" and "listx" both fail for
// "list". The string's end counts as a delimiter because At() gives NUL there.
int CVCString::MatchFullKeyword(const CVCString& keyword, int& pos) const {
    int start = pos;
    int i = 0;
    for (; i < keyword.GetLength() && !CheckDelimiter(pos); ++i) {
        if (Lower(At(pos)) != Lower(keyword.At(i))) {
            pos = start;
            return 0;
        }
        ++pos;
    }
    if (i == keyword.GetLength() && CheckDelimiter(pos)) return 1;
    pos = start;
    return 0;
}
