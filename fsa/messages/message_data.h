// Reading the catalogue's data file (fsa/messages/messages.txt, compiled
// into the library byte for byte).
//
// Format, one text per line:
//   NUMBER<TAB>TEXT
// Lines that are empty or start with '#' are comments. NUMBER is decimal;
// numbers rise strictly from line to line. TEXT runs to the end of the line
// and holds printable ASCII; everything else is written as an escape:
//   \n  line feed      \t  tab      \\  backslash
//   \xHH  any byte 01..FF (two hex digits)
// A text may not end in a raw blank (write its last blank as \x20, so that
// an editor that strips trailing blanks cannot change it) and may not be
// empty. Any other byte or escape is an error.
#ifndef FSA_MESSAGES_MESSAGE_DATA_H
#define FSA_MESSAGES_MESSAGE_DATA_H

#include "fsa_types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct FsaMessageText {
    uint32_t number;
    std::string text;
};

// Highest message number and text-buffer size of the catalogue. 8015 to
// 8033 give the statuses the library returns that had no text of their own;
// 8034 and 8035 are the part-done report's format and slot; 8036 tells that
// the connection to the adapter was lost; 8037 that a container is the
// cluster partner's, 8038 that a drive holds one, 8039 that a drive is in
// the partner's disk set, 8040 that a drive of an attached set is
// initialized already.
constexpr uint32_t kFsaMsgTotalRecord = 8040;
constexpr uint32_t kFsaMsgTotalBufferSize = 102932;

// One text line of the data, not yet decoded: where its text lies in the
// data (offset and length in bytes, escapes as written).
struct FsaMessageLine {
    uint32_t number;
    uint32_t line;    // line number in the data file, for faults
    uint32_t text;
    uint32_t length;
};

// Finds the text lines of data (numbers, order, the tab), without decoding
// the texts. On a fault returns false and sets error to "line N: what is
// wrong".
FSA_NODISCARD bool FsaScanMessageLines(const char* data, size_t size, std::vector<FsaMessageLine>& out,
                         std::string& error);
// Decodes the text of one line found in data; faults as for the whole file.
FSA_NODISCARD bool FsaDecodeMessageText(const char* data, const FsaMessageLine& line, std::string& text,
                          std::string& error);

// Parses data of the format above into out. On a fault returns false and
// sets error to "line N: what is wrong".
FSA_NODISCARD bool FsaParseMessageData(const char* data, size_t size, std::vector<FsaMessageText>& out,
                         std::string& error);

// Checks that texts are exactly the catalogue's numbers (1 to 1240, then
// 8000 to 8040) and that they fit the text buffer, each with its terminator.
FSA_NODISCARD bool FsaCheckMessageSet(const std::vector<FsaMessageText>& texts, std::string& error);

// The data file as compiled into the library.
const char* FsaEmbeddedMessageData(size_t* size);

#endif
