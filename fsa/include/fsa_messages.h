// The message catalogue: the library's numbered English texts (status texts,
// help texts, the fixed screens of the command line) with lookup and in-place
// overwrite by number.
//
// Results are the catalogue's own codes, not FSA_STATUS values.
#ifndef FSA_MESSAGES_H
#define FSA_MESSAGES_H

#include <cwchar>

#include "fsa_types.h"

enum : unsigned {
    FSA_MSG_OK = 0,                // done
    FSA_MSG_BUFFER_TOO_SMALL = 1,  // *len holds the size needed
    FSA_MSG_NOT_FOUND = 4,         // no text has that number
};

// Copies text id and its terminator into buf. On entry *len is the size of
// buf in bytes; on results 0 and 1 it becomes the text's length + 1.
// Result 1 and 4 leave buf untouched (4 leaves *len untouched too).
FSA_NODISCARD unsigned FsaGetStringA(char* buf, unsigned* len, unsigned id);

// Overwrites text id in place with text: cut at the stored length, the rest
// of the stored room filled with NUL bytes; the stored length stays.
// *len becomes the smaller of *len and the stored length. Result 0 or 4.
FSA_NODISCARD unsigned FsaPutStringA(const char* text, unsigned* len, unsigned id);

// Wide forms of the two above; sizes are counted in characters.
FSA_NODISCARD unsigned FsaGetStringW(wchar_t* buf, unsigned* len, unsigned id);
FSA_NODISCARD unsigned FsaPutStringW(const wchar_t* text, unsigned* len, unsigned id);

// Frees the catalogue's storage. The next lookup or overwrite builds it
// again from the texts compiled into the program (overwrites are lost).
unsigned FsaFreeStringResources();

#endif
