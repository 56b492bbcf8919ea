/*
 * Reads a catalogue text into the caller's buffer; a text too long for it is read again whole and
 * only its head kept.
 */
#include "framework/catalogue_text.h"

#include <cstring>
#include <vector>

#include "fsa_messages.h"

int VcGetCatalogueText(unsigned id, char* buf, unsigned size) {
    // With no room even for the terminator, buf is left untouched.
    if (size == 0) return 0;
    buf[0] = '\0';
    unsigned len = size;
    unsigned rc = FsaGetStringA(buf, &len, id);
    if (rc == FSA_MSG_OK) return 1;
    if (rc != FSA_MSG_BUFFER_TOO_SMALL) {
        buf[0] = '\0';
        return 0;
    }
    // Longer than the caller's buffer: show its head.
    std::vector<char> whole(len);
    unsigned wholeLen = len;
    if (FsaGetStringA(whole.data(), &wholeLen, id) != FSA_MSG_OK) {
        buf[0] = '\0';
        return 0;
    }
    // For size 8, seven characters and the terminator are kept; the result stays 0 because the
    // text was cut.
    memcpy(buf, whole.data(), size - 1);
    buf[size - 1] = '\0';
    return 0;
}
