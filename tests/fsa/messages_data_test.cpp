// The catalogue's texts: the data file's format, its numbering and size, and
// the texts the rest of the system depends on word for word.
#include "fsa/messages/message_data.h"
#include "fsa_messages.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<FsaMessageText> ParseOrFail(const std::string& data) {
    // A parse failure is reported with the parser's own error, and whatever texts were read are
    // still returned.
    std::vector<FsaMessageText> texts;
    std::string error;
    EXPECT_TRUE(FsaParseMessageData(data.data(), data.size(), texts, error)) << error;
    return texts;
}

std::vector<FsaMessageText> ReadTestData(const char* name) {
    std::string path = std::string(VYX_SOURCE_DIR) + "/tests/fsa/data/" + name;
    // Read in binary so the parser sees the file's bytes unchanged.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream ss;
    ss << in.rdbuf();
    return ParseOrFail(ss.str());
}

// Fragment files may name one number on several lines, so they are read
// without the rising-number rule of the catalogue's own file.
std::multimap<uint32_t, std::string> ReadFragments(const char* name) {
    std::string path = std::string(VYX_SOURCE_DIR) + "/tests/fsa/data/" + name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::multimap<uint32_t, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        // getline drops the newline; it is put back so that each line is parsed as a one-line
        // file. Comment and blank lines parse to nothing and are skipped.
        line += '\n';
        std::vector<FsaMessageText> one = ParseOrFail(line);
        if (!one.empty()) out.emplace(one[0].number, one[0].text);
    }
    return out;
}

std::vector<FsaMessageText> Embedded() {
    size_t size = 0;
    // The embedded data comes with its size, so the string is built from that size rather than
    // from a terminator.
    const char* data = FsaEmbeddedMessageData(&size);
    return ParseOrFail(std::string(data, size));
}

// The catalogue's text of id through the exported lookup.
std::string Lookup(uint32_t id) {
    unsigned len = 0;
    // The first call, with no buffer and length 0, must answer too small and store the size
    // including the terminator. Any other answer, such as not found, gives "<absent>". The
    // terminator is then cut off with resize.
    if (FsaGetStringA(nullptr, &len, id) != FSA_MSG_BUFFER_TOO_SMALL) return "<absent>";
    std::string buf(len, '\0');
    EXPECT_EQ(FSA_MSG_OK, FsaGetStringA(&buf[0], &len, id));
    buf.resize(len - 1);
    return buf;
}

TEST(MessageDataTest, TheCompiledFileHoldsExactly1281NumberedTextsNoneEmpty) {
    std::vector<FsaMessageText> texts = Embedded();
    ASSERT_EQ(1281u, texts.size());
    std::string error;
    EXPECT_TRUE(FsaCheckMessageSet(texts, error)) << error;
    for (size_t i = 0; i < texts.size(); ++i) {
        // The first 1240 entries are numbered 1 to 1240, and the rest continue from 8000: index
        // 1240 is 8000, and the last index, 1280, is 8040.
        uint32_t expected = i < 1240 ? static_cast<uint32_t>(i + 1) : static_cast<uint32_t>(8000 + i - 1240);
        ASSERT_EQ(expected, texts[i].number);
        ASSERT_FALSE(texts[i].text.empty()) << texts[i].number;
    }
}

TEST(MessageDataTest, TheTextsFillTheTextBufferExactly) {
    size_t bytes = 0;
    // Each text takes its length plus one terminator byte in the buffer.
    for (const FsaMessageText& t : Embedded()) bytes += t.text.size() + 1;
    EXPECT_EQ(static_cast<size_t>(kFsaMsgTotalBufferSize), bytes);
}

TEST(MessageDataTest, EveryTextIsServedByTheLookupAsWritten) {
    // Freeing first rebuilds the catalogue from the data, so no earlier Put in the process has
    // changed a slot being compared.
    FsaFreeStringResources();
    for (const FsaMessageText& t : Embedded()) ASSERT_EQ(t.text, Lookup(t.number)) << t.number;
}

TEST(MessageDataTest, QuotedTextsAreHeldWordForWord) {
    FsaFreeStringResources();
    std::vector<FsaMessageText> quoted = ReadTestData("quoted_messages.txt");
    // The lower bound guards against a missing or short data file passing with few comparisons.
    ASSERT_GT(quoted.size(), 350u);
    for (const FsaMessageText& q : quoted) EXPECT_EQ(q.text, Lookup(q.number)) << "message " << q.number;
}

TEST(MessageDataTest, QuotedFragmentsAreHeld) {
    FsaFreeStringResources();
    std::multimap<uint32_t, std::string> fragments = ReadFragments("quoted_fragments.txt");
    ASSERT_FALSE(fragments.empty());
    for (const auto& f : fragments)
        EXPECT_NE(std::string::npos, Lookup(f.first).find(f.second)) << "message " << f.first << ": " << f.second;
}

// Each detail slot is the sentence of its format with the conversions
// written out at their widths, so a formatted result fits it exactly.
TEST(MessageDataTest, DetailSlotsAreTheirFormatsWrittenOut) {
    FsaFreeStringResources();
    // Each pair is a format and the slot that follows it.
    const std::pair<uint32_t, uint32_t> pairs[] = {{1170, 1171}, {1172, 1173}, {1174, 1175},
                                                   {1176, 1177}, {1178, 1179}, {1180, 1181},
                                                   {1183, 1184}, {1186, 1187}, {8034, 8035}};
    // Each conversion is written out at its width: 1172's "%3d=%.30s" becomes "nnn=" followed by
    // 30 's', which is exactly kSlot1173 of the catalogue test. The find restarts from the front,
    // which works because the replacements carry no '%'.
    const std::pair<std::string, std::string> widths[] = {
        {"%3d", "nnn"},         {"%.30s", std::string(30, 's')},   {"%.25s", std::string(25, 's')},
        {"%.10s", std::string(10, 's')}, {"%.275s", std::string(275, 's')}};
    for (const auto& p : pairs) {
        std::string expected = Lookup(p.first);
        for (const auto& w : widths)
            for (size_t at; (at = expected.find(w.first)) != std::string::npos;)
                expected.replace(at, w.first.size(), w.second);
        // A '%' left over would be a conversion missing from the widths table.
        EXPECT_EQ(std::string::npos, expected.find('%')) << p.first;
        EXPECT_EQ(expected, Lookup(p.second)) << p.second;
    }
}

// Only the detail formats (the part-done report's 8034 among them) and
// 8000 carry conversions; any other '%' is part
// of a doubled-percent placeholder of the event templates.
TEST(MessageDataTest, NoOtherTextCarriesAConversion) {
    for (const FsaMessageText& t : Embedded()) {
        const uint32_t formats[] = {1170, 1172, 1174, 1176, 1178, 1180, 1183, 1186, 8000, 8034};
        bool format = std::find(std::begin(formats), std::end(formats), t.number) != std::end(formats);
        if (format) continue;
        std::string s = t.text;
        // Doubled percents are removed first, so only a single '%' counts as a conversion.
        for (size_t at; (at = s.find("%%")) != std::string::npos;) s.erase(at, 2);
        EXPECT_EQ(std::string::npos, s.find('%')) << t.number << ": " << t.text;
    }
}

// The callers fetch texts into fixed buffers: status texts into 320 bytes,
// help texts into 400, the usage screen into 256, the banner lines into 255,
// the pager prompts into 499 and the disk-set name base into 29 with room
// for a number behind it.
TEST(MessageDataTest, TextsFitTheBuffersTheirCallersUse) {
    auto in = [](uint32_t n, uint32_t lo, uint32_t hi) { return n >= lo && n <= hi; };
    for (const FsaMessageText& t : Embedded()) {
        // The bound is strict because the terminator needs a byte too. For 1238, 26 leaves room: a
        // text of at most 25 characters, three more characters and a terminator fit in 29.
        size_t room = 320;
        if ((in(t.number, 577, 1169) && !in(t.number, 1094, 1096) && !in(t.number, 1104, 1111) &&
             !in(t.number, 1123, 1129) && !in(t.number, 1135, 1138) && t.number != 1027 &&
             t.number != 1148 && t.number != 1167) ||
            t.number == 1199 || t.number == 8002 || t.number == 8004 || t.number == 8005)
            room = 400;
        else if (in(t.number, 1200, 1230) || t.number == 1234)
            room = 256;
        else if (in(t.number, 1231, 1233))
            room = 255;
        else if (in(t.number, 1235, 1237))
            room = 499;
        else if (t.number == 1238)
            room = 29 - 3;
        EXPECT_LT(t.text.size(), room) << t.number;
    }
}

struct BadData {
    const char* data;
    // Only a substring of the parser's error has to match.
    const char* error;  // expected in the message
};

class BadMessageDataTest : public ::testing::TestWithParam<BadData> {};

TEST_P(BadMessageDataTest, IsRefusedWithTheLineAndTheFault) {
    std::vector<FsaMessageText> texts;
    std::string error;
    const BadData& bad = GetParam();
    // The parse must fail. Whatever ended up in texts is not checked.
    EXPECT_FALSE(FsaParseMessageData(bad.data, std::strlen(bad.data), texts, error));
    EXPECT_NE(std::string::npos, error.find(bad.error)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadMessageDataTest,
    ::testing::Values(BadData{"1\tabc\n2\t\n", "line 2: empty text"},
                      BadData{"1\tabc\n2\n", "line 2: expected one tab"},
                      BadData{"x\tabc\n", "line 1: expected a message number"},
                      BadData{"1 abc\n", "expected one tab"},
                      BadData{"1\t\tabc\n", "raw byte 0x09"},
                      BadData{"# c\n2\ta\n1\tb\n", "line 3: message 1 does not follow 2"},
                      BadData{"1\ta\n1\tb\n", "message 1 does not follow 1"},
                      BadData{"1\ta\\qb\n", "unknown escape \\q"},
                      BadData{"1\ta\\x4\n", "\\x needs two hex digits"},
                      BadData{"1\ta\\xg0\n", "\\x needs two hex digits"},
                      BadData{"1\ta\\x00b\n", "\\x00"},
                      BadData{"1\ta\\\n", "backslash at the end"},
                      BadData{"1\ta\x01" "b\n", "raw byte 0x01"},
                      BadData{"1\ta\xc3\xa9\n", "raw byte 0xc3"},
                      BadData{"1\tabc\r\n", "carriage return"},
                      BadData{"1\tabc \n", "raw blank at the end"},
                      BadData{"99999999999\tabc\n", "out of range"}),
                         vyxtest::FieldName(&BadData::error));

TEST(MessageDataTest, EscapesCommentsAndBlankLinesAreRead) {
    // One tab separates the number from the text, and a blank after it is kept as text. Doubled
    // percents stay as written, the last line needs no newline, and the numbers need only rise (5,
    // 7, 9). A closing blank is accepted as \x20 though a raw one is not.
    const std::string data = "# comment\n\n5\t a\\tb\\n\\\\\\x41\\x20\n#x\n7\t%%x%% 100%\n9\tlast";
    std::vector<FsaMessageText> texts = ParseOrFail(data);
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(5u, texts[0].number);
    EXPECT_EQ(" a\tb\n\\A ", texts[0].text);
    EXPECT_EQ("%%x%% 100%", texts[1].text);
    EXPECT_EQ(9u, texts[2].number);
    EXPECT_EQ("last", texts[2].text);
}

std::vector<FsaMessageText> FullSet() {
    // The smallest valid set: every number of both ranges with a one-character text.
    std::vector<FsaMessageText> texts;
    for (uint32_t n = 1; n <= 1240; ++n) texts.push_back({n, "t"});
    for (uint32_t n = 8000; n <= kFsaMsgTotalRecord; ++n) texts.push_back({n, "t"});
    return texts;
}

TEST(MessageDataTest, TheNumberCheckFindsGapsExtrasEmptiesAndOverflow) {
    std::string error;
    std::vector<FsaMessageText> texts = FullSet();
    EXPECT_TRUE(FsaCheckMessageSet(texts, error)) << error;

    // Index 99 holds number 100.
    texts.erase(texts.begin() + 99);
    EXPECT_FALSE(FsaCheckMessageSet(texts, error));
    EXPECT_EQ("message 100 is missing", error);

    texts = FullSet();
    texts.pop_back();
    EXPECT_FALSE(FsaCheckMessageSet(texts, error));
    EXPECT_EQ("message " + std::to_string(kFsaMsgTotalRecord) + " is missing", error);

    texts = FullSet();
    // 1241, placed between 1240 and 8000, is refused as an extra number.
    texts.insert(texts.begin() + 1240, FsaMessageText{1241, "t"});
    EXPECT_FALSE(FsaCheckMessageSet(texts, error));

    texts = FullSet();
    texts.push_back({kFsaMsgTotalRecord + 1, "t"});
    EXPECT_FALSE(FsaCheckMessageSet(texts, error));
    EXPECT_EQ("unexpected message " + std::to_string(kFsaMsgTotalRecord + 1), error);

    texts = FullSet();
    texts[5].text.clear();
    EXPECT_FALSE(FsaCheckMessageSet(texts, error));
    EXPECT_EQ("message 6 is empty", error);

    texts = FullSet();
    // One text as long as the whole buffer overflows it once the terminators are added.
    texts[0].text.assign(kFsaMsgTotalBufferSize, 'a');
    EXPECT_FALSE(FsaCheckMessageSet(texts, error));
    EXPECT_NE(std::string::npos, error.find("text buffer")) << error;
}

}  // namespace
