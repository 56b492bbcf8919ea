// The adapter-name parser: the accepted forms, the refusals and the limits
// of each part.
#include <string>

#include <gtest/gtest.h>

#include "fsa_open.h"
#include "test_names.h"

namespace {

struct ParseCase {
    const wchar_t* name;
    FSA_STATUS status;
    const wchar_t* adapter;
    const wchar_t* host;
    const wchar_t* domain;
};

std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    std::string narrow;
    for (const wchar_t* p = c.name; *p != 0; ++p) narrow.push_back(static_cast<char>(*p));
    return os << '"' << narrow << '"';
}

const ParseCase kCases[] = {
    {L"vyx0", 1, L"VYX0", L"", L""},
    {L"\\vyx0", 1, L"VYX0", L"", L""},
    {L"\\\\host\\vyx0", 1, L"VYX0", L"HOST", L""},
    {L"\\\\\\dom\\\\host\\vyx0", 1, L"VYX0", L"HOST", L"DOM"},
    {L"Vyx12", 1, L"VYX12", L"", L""},
    // Ends in the host or domain part: a name without an adapter part.
    {L"\\\\host", 1, L"", L"HOST", L""},
    {L"\\\\\\dom", 1, L"", L"", L"DOM"},
    // An inner backslash stays in the adapter part; a trailing one does not end well.
    {L"vyx0\\x", 1, L"VYX0\\X", L"", L""},
    {L"vyx0\\", 8, nullptr, nullptr, nullptr},
    {L"vyx0\\\\x", 8, nullptr, nullptr, nullptr},
    {L"\\\\\\\\vyx0", 8, nullptr, nullptr, nullptr},
    {L"\\\\host\\\\vyx0", 8, nullptr, nullptr, nullptr},
    {L"\\\\\\dom\\x", 8, nullptr, nullptr, nullptr},
    {L"\\\\\\dom\\\\\\host", 8, nullptr, nullptr, nullptr},
    {L"", 8, nullptr, nullptr, nullptr},
    {L"   ", 8, nullptr, nullptr, nullptr},
    {L"\t\r\n", 8, nullptr, nullptr, nullptr},
    {L"\\", 8, nullptr, nullptr, nullptr},
    // Characters after leading blanks are not a name.
    {L" vyx0", 8, nullptr, nullptr, nullptr},
    // Blanks between backslashes are ordinary characters.
    {L"\\ vyx0", 1, L" VYX0", L"", L""},
};

class ParseAdapterName : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseAdapterName, GivesPartsOrRefuses) {
    const ParseCase& c = GetParam();
    wchar_t adapter[133], host[260], domain[52];
    std::wmemset(adapter, L'#', 133);
    ASSERT_EQ(FsaParseAdapterName(c.name, adapter, 133, host, 260, domain, 52), c.status);
    if (c.status != 1) return;
    EXPECT_EQ(std::wstring(adapter), std::wstring(c.adapter));
    EXPECT_EQ(std::wstring(host), std::wstring(c.host));
    EXPECT_EQ(std::wstring(domain), std::wstring(c.domain));
}

INSTANTIATE_TEST_SUITE_P(Names, ParseAdapterName, ::testing::ValuesIn(kCases),
                         vyxtest::PrintedName());

TEST(ParseAdapterNameLimits, LongNamesAndPartsBeyondTheirBuffers) {
    wchar_t adapter[8], host[8], domain[8];
    // 829 characters are parsed; 830 are refused unread.
    std::wstring longest(829, L'a');
    EXPECT_EQ(FsaParseAdapterName(longest.c_str(), adapter, 8, host, 8, domain, 8), 8u);  // too long a part
    std::wstring tooLong(830, L'a');
    EXPECT_EQ(FsaParseAdapterName(tooLong.c_str(), adapter, 8, host, 8, domain, 8), 233u);
    // A part fills its buffer with its terminator at most.
    EXPECT_EQ(FsaParseAdapterName(L"abcdefg", adapter, 8, host, 8, domain, 8), 1u);
    EXPECT_EQ(std::wstring(adapter), L"ABCDEFG");
    EXPECT_EQ(FsaParseAdapterName(L"abcdefgh", adapter, 8, host, 8, domain, 8), 8u);
    EXPECT_EQ(FsaParseAdapterName(L"\\\\hostname\\v", adapter, 8, host, 8, domain, 8), 8u);
    EXPECT_EQ(FsaParseAdapterName(L"\\\\\\domainxx\\\\h\\v", adapter, 8, host, 8, domain, 8), 8u);
    EXPECT_EQ(FsaParseAdapterName(nullptr, adapter, 8, host, 8, domain, 8), 8u);
}

}  // namespace
