// The message catalogue: built in memory on first use from the data file
// compiled into the library, looked up by number, and overwritten in place
// by the library's error-detail formatter.
//
// Records are filled in ascending message number and the texts lie in one
// buffer in the same order, each followed by a terminator byte. There is no
// lock: callers run on cooperative threads and no routine here yields.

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
    uint32_t length;  // bytes of the text without its terminator
    uint32_t offset;  // where the text starts in MessageBuffer
};

const uint32_t TotalRecord = kFsaMsgTotalRecord;
const uint32_t TotalBufferSize = kFsaMsgTotalBufferSize;

MessageRecord* RecordTable = nullptr;
MessageRecord* RecordPtr = nullptr;  // fill position while building, then the end
char* MessageBuffer = nullptr;
bool tableInitialized = false;

// A data file that does not parse is a fault of the build itself; no caller
// could go on without its texts.
[[noreturn]] void BadCatalogueData(const std::string& error) {
    std::fprintf(stderr, "message catalogue data: %s\n", error.c_str());
    std::abort();
}

void BuildCatalogue() {
    size_t size = 0;
    const char* data = FsaEmbeddedMessageData(&size);
    std::vector<FsaMessageText> texts;
    std::string error;
    if (!FsaParseMessageData(data, size, texts, error)) BadCatalogueData(error);
    if (!FsaCheckMessageSet(texts, error)) BadCatalogueData(error);

    // Only what the loop below fills is ever read: no need to clear either.
    RecordTable = new MessageRecord[TotalRecord + 1];
    MessageBuffer = new char[TotalBufferSize + 1];
    RecordPtr = RecordTable;
    uint32_t offset = 0;
    for (const FsaMessageText& t : texts) {
        uint32_t length = static_cast<uint32_t>(t.text.size());
        std::memcpy(MessageBuffer + offset, t.text.data(), length);
        MessageBuffer[offset + length] = '\0';
        *RecordPtr++ = MessageRecord{t.number, length, offset};
        offset += length + 1;
    }
    tableInitialized = true;
}

// The record of id, building the catalogue first when needed; null when no
// text has that number.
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
    return lo < RecordPtr && lo->number == id ? lo : nullptr;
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
        tableInitialized = false;
    }
    return FSA_MSG_OK;
}
