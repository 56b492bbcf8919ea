/*
 * ASCII case conversion and wide-string copying, joining, comparing and parsing over 32-bit units.
 * The case functions change letters in place and return their argument. The joining functions find
 * the end with FA_wcslen and copy from there, and FA_wcscmp is the bounded compare with no bound.
 */
#include "fsa/core/fa_string.h"

#include <cstdint>
#include <cstdlib>
#include <string>

char* FA_strupr(char* s) {
    for (char* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return s;
}

char* FA_strlwr(char* s) {
    for (char* p = s; *p; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return s;
}

wchar_t* FA_wcsupr(wchar_t* s) {
    for (wchar_t* p = s; *p; ++p)
        if (*p >= L'a' && *p <= L'z') *p = *p - L'a' + L'A';
    return s;
}

wchar_t* FA_wcslwr(wchar_t* s) {
    for (wchar_t* p = s; *p; ++p)
        if (*p >= L'A' && *p <= L'Z') *p = *p - L'A' + L'a';
    return s;
}

// Copies at most n units, including the terminator when it is met. Returns the count before the
// terminator, or n with no terminator written. Each byte goes through signed char, so 0x41 gives
// 0x41 and 0xC3 gives -61.
size_t FA_mbstowcs(wchar_t* dst, const char* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<wchar_t>(static_cast<signed char>(src[i]));
        if (src[i] == 0) return i;
    }
    return n;
}

size_t FA_wcstombs(char* dst, const wchar_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = static_cast<char>(static_cast<uint32_t>(src[i]) & 0xff);
        if (src[i] == 0) return i;
    }
    return n;
}

size_t FA_wcslen(const wchar_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

wchar_t* FA_wcscpy(wchar_t* dst, const wchar_t* src) {
    size_t i = 0;
    do {
        dst[i] = src[i];
    } while (src[i++]);
    return dst;
}

// Stops after copying the terminator and pads nothing. If n comes first, dst is left unterminated.
wchar_t* FA_wcsncpy(wchar_t* dst, const wchar_t* src, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        dst[i] = src[i];
        if (src[i] == 0) break;
    }
    return dst;
}

wchar_t* FA_wcscat(wchar_t* dst, const wchar_t* src) {
    FA_wcscpy(dst + FA_wcslen(dst), src);
    return dst;
}

wchar_t* FA_wcsncat(wchar_t* dst, const wchar_t* src, size_t n) {
    wchar_t* end = dst + FA_wcslen(dst);
    size_t i = 0;
    // At most n units are appended and a terminator always follows, so dst needs room for its
    // length plus n plus one.
    for (; i < n && src[i]; ++i) end[i] = src[i];
    end[i] = 0;
    return dst;
}

int FA_wcsncmp(const wchar_t* a, const wchar_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int32_t x = static_cast<int32_t>(a[i]);
        int32_t y = static_cast<int32_t>(b[i]);
        // Units compare as signed 32-bit values, and the result is only -1, 0 or 1.
        if (x != y) return x > y ? 1 : -1;
        if (x == 0) return 0;
    }
    return 0;
}

int FA_wcscmp(const wchar_t* a, const wchar_t* b) { return FA_wcsncmp(a, b, SIZE_MAX); }

long FA_wcstol(const wchar_t* s, wchar_t** /*end*/, int /*base*/) {
    std::string narrow;
    // Each unit is cut to its low byte, then atol parses the narrow copy as decimal.
    for (const wchar_t* p = s; *p; ++p) narrow.push_back(static_cast<char>(static_cast<uint32_t>(*p) & 0xff));
    return std::atol(narrow.c_str());
}
