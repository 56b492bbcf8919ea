// Small ASCII and wide-string functions the library uses in place of the
// standard library's. Wide characters are 32-bit units.
#ifndef FSA_CORE_FA_STRING_H
#define FSA_CORE_FA_STRING_H

#include <cstddef>
#include <cwchar>

char* FA_strupr(char* s);
char* FA_strlwr(char* s);
wchar_t* FA_wcsupr(wchar_t* s);
wchar_t* FA_wcslwr(wchar_t* s);
size_t FA_mbstowcs(wchar_t* dst, const char* src, size_t n);
size_t FA_wcstombs(char* dst, const wchar_t* src, size_t n);
size_t FA_wcslen(const wchar_t* s);
wchar_t* FA_wcscpy(wchar_t* dst, const wchar_t* src);
wchar_t* FA_wcsncpy(wchar_t* dst, const wchar_t* src, size_t n);
wchar_t* FA_wcscat(wchar_t* dst, const wchar_t* src);
wchar_t* FA_wcsncat(wchar_t* dst, const wchar_t* src, size_t n);
int FA_wcscmp(const wchar_t* a, const wchar_t* b);
int FA_wcsncmp(const wchar_t* a, const wchar_t* b, size_t n);
long FA_wcstol(const wchar_t* s, wchar_t** end, int base);

#endif
