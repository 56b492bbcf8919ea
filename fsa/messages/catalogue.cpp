// The message catalogue: indexed in memory on first use from the data file
// compiled into the library, looked up by number, and overwritten in place
// by the library's error-detail formatter.
//
// A program shows a handful of the texts: the first use only finds where
// each text lies in the data, and a text is decoded into its slot the first
// time it is asked for. Records are in ascending message number and the
// slots lie in one buffer in the same order, each as long as the text as
// written in the data (never shorter than the decoded text) and followed by
// a terminator byte. The data's completeness (every number, no empty text)
// is held by the library's tests. There is no lock: callers run on
// cooperative threads and no routine here yields.

#include "fsa_messages.h"

#include "fsa/messages/message_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct MessageRecord {
    uint32_t number;
    uint32_t length;  // bytes of the decoded text without its terminator
    uint32_t offset;  // where the text's slot starts in MessageBuffer
    bool decoded;     // the slot holds the text (length is known)
    FsaMessageLine source;
};

const uint32_t TotalRecord = kFsaMsgTotalRecord;

MessageRecord* RecordTable = nullptr;
MessageRecord* RecordPtr = nullptr;  // the end of the records
char* MessageBuffer = nullptr;
const char* CatalogueData = nullptr;
bool tableInitialized = false;

// A data file that does not parse is a fault of the build itself; no caller
// could go on without its texts.
[[noreturn]] void BadCatalogueData(const std::string& error) {
    std::fprintf(stderr, "message catalogue data: %s\n", error.c_str());
    std::abort();
}

void BuildCatalogue() {
    size_t size = 0;
    CatalogueData = FsaEmbeddedMessageData(&size);
    std::vector<FsaMessageLine> lines;
    std::string error;
    if (!FsaScanMessageLines(CatalogueData, size, lines, error)) BadCatalogueData(error);

    size_t bytes = 0;
    for (const FsaMessageLine& line : lines) bytes += line.length + 1;
    RecordTable = new MessageRecord[lines.size() + 1];
    MessageBuffer = new char[bytes + 1];
    RecordPtr = RecordTable;
    uint32_t offset = 0;
    for (const FsaMessageLine& line : lines) {
        *RecordPtr++ = MessageRecord{line.number, 0, offset, false, line};
        offset += line.length + 1;
    }
    tableInitialized = true;
}

// Decodes the text of rec into its slot.
void DecodeRecord(MessageRecord* rec) {
    std::string text, error;
    if (!FsaDecodeMessageText(CatalogueData, rec->source, text, error)) BadCatalogueData(error);
    char* slot = MessageBuffer + rec->offset;
    std::memcpy(slot, text.data(), text.size());
    slot[text.size()] = '\0';
    rec->length = static_cast<uint32_t>(text.size());
    rec->decoded = true;
}

// The record of id with its text in its slot, building the index first when
// needed; null when no text has that number.
MessageRecord* FindRecord(unsigned id) {
    if (!tableInitialized) BuildCatalogue();
    if (id > TotalRecord) return nullptr;
    MessageRecord* lo = RecordTable;
    MessageRecord* hi = RecordPtr;
    while (lo < hi) {
        MessageRecord* mid = lo + (hi - lo) / 2;
        if (mid->number < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == RecordPtr || lo->number != id) return nullptr;
    if (!lo->decoded) DecodeRecord(lo);
    return lo;
}

// Writes bytes [0, n) of the new text into the slot of rec, fills the rest of
// the slot and its terminator with zero bytes.
template <class Byte>
void OverwriteSlot(const MessageRecord* rec, size_t n, Byte byteAt) {
    char* slot = MessageBuffer + rec->offset;
    for (size_t i = 0; i < n; ++i) slot[i] = byteAt(i);
    std::memset(slot + n, 0, rec->length - n + 1);
}

}  // namespace

unsigned FsaGetStringA(char* buf, unsigned* len, unsigned id) {
    // Without a length nothing can be copied; without a buffer only the
    // needed length is told.
    if (len == nullptr) return FSA_MSG_BUFFER_TOO_SMALL;
    const MessageRecord* rec = FindRecord(id);
    if (rec == nullptr) return FSA_MSG_NOT_FOUND;
    unsigned needed = rec->length + 1;
    if (buf == nullptr || *len < needed) {
        *len = needed;
        return FSA_MSG_BUFFER_TOO_SMALL;
    }
    std::memcpy(buf, MessageBuffer + rec->offset, needed);
    *len = needed;
    return FSA_MSG_OK;
}

unsigned FsaPutStringA(const char* text, unsigned* len, unsigned id) {
    // Without a text or a length the slot stays as it is.
    if (text == nullptr || len == nullptr) return FSA_MSG_BUFFER_TOO_SMALL;
    const MessageRecord* rec = FindRecord(id);
    if (rec == nullptr) return FSA_MSG_NOT_FOUND;
    if (*len > rec->length) *len = rec->length;
    size_t n = strnlen(text, rec->length);
    OverwriteSlot(rec, n, [text](size_t i) { return text[i]; });
    return FSA_MSG_OK;
}

// The catalogue holds bytes; a wide character is the byte's value, and a
// wide character beyond one byte is stored as '?'.
unsigned FsaGetStringW(wchar_t* buf, unsigned* len, unsigned id) {
    // Without a length nothing can be copied; without a buffer only the
    // needed length is told.
    if (len == nullptr) return FSA_MSG_BUFFER_TOO_SMALL;
    const MessageRecord* rec = FindRecord(id);
    if (rec == nullptr) return FSA_MSG_NOT_FOUND;
    unsigned needed = rec->length + 1;
    if (buf == nullptr || *len < needed) {
        *len = needed;
        return FSA_MSG_BUFFER_TOO_SMALL;
    }
    const unsigned char* src = reinterpret_cast<const unsigned char*>(MessageBuffer + rec->offset);
    for (unsigned i = 0; i < needed; ++i) buf[i] = static_cast<wchar_t>(src[i]);
    *len = needed;
    return FSA_MSG_OK;
}

unsigned FsaPutStringW(const wchar_t* text, unsigned* len, unsigned id) {
    // Without a text or a length the slot stays as it is.
    if (text == nullptr || len == nullptr) return FSA_MSG_BUFFER_TOO_SMALL;
    const MessageRecord* rec = FindRecord(id);
    if (rec == nullptr) return FSA_MSG_NOT_FOUND;
    if (*len > rec->length) *len = rec->length;
    size_t n = 0;
    while (n < rec->length && text[n] != L'\0') ++n;
    OverwriteSlot(rec, n, [text](size_t i) {
        wchar_t c = text[i];
        return c > 0 && c <= 0xFF ? static_cast<char>(c) : '?';
    });
    return FSA_MSG_OK;
}

unsigned FsaFreeStringResources() {
    if (tableInitialized) {
        delete[] RecordTable;
        delete[] MessageBuffer;
        RecordTable = RecordPtr = nullptr;
        MessageBuffer = nullptr;
        CatalogueData = nullptr;
        tableInitialized = false;
    }
    return FSA_MSG_OK;
}
