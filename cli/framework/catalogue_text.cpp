#include "framework/catalogue_text.h"

// The catalogue lives in the library; until it is linked in, lookups find
// nothing.
extern "C++" int FsaGetStringA(char*, unsigned*, unsigned) __attribute__((weak));

int VcGetCatalogueText(unsigned id, char* buf, unsigned size) {
    if (size == 0) return 0;
    buf[0] = '\0';
    if (!FsaGetStringA) return 0;
    unsigned len = size;
    if (FsaGetStringA(buf, &len, id) != 0) {
        buf[0] = '\0';
        return 0;
    }
    buf[size - 1] = '\0';
    return 1;
}
