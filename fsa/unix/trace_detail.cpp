// Detail texts: a failing platform call leaves its errno and error text in
// the fixed-width catalogue text that the status it throws shows.
#include "fsa/unix/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#if __has_include("fsa_messages.h")
#include "fsa_messages.h"
#else
// Until the catalogue is part of the build every text is missing, so
// detail slots stay as they are.
int FsaGetStringA(char* buf, unsigned* len, unsigned id);
int FsaPutStringA(const char* text, unsigned* len, unsigned id);
int FsaGetStringA(char*, unsigned*, unsigned) { return 4; }
int FsaPutStringA(const char*, unsigned*, unsigned) { return 4; }
#endif

namespace {

const FAUX_DETAIL_PAIR kPairs[] = {
    {1170, 1171, 475, 0},  // FAUX_DETAIL_LOCK_OPEN
    {1172, 1173, 502, 0},  // FAUX_DETAIL_TRACE_OPEN
    {1174, 1175, 476, 0},  // FAUX_DETAIL_LOCK_CLOSE
    {1176, 1177, 477, 0},  // FAUX_DETAIL_LOCK_CREATE
    {1178, 1179, 478, 0},  // FAUX_DETAIL_LOCK_FCNTL
    {1180, 1181, 479, 1},  // FAUX_DETAIL_IOCTL
    {1183, 1184, 481, 0},  // FAUX_DETAIL_MARK_DELETE
    {1186, 1187, 483, 1},  // FAUX_DETAIL_TEMP_FILE
};

const unsigned kTextSize = 320;
const unsigned kResultSize = 640;

}  // namespace

const FAUX_DETAIL_PAIR& faux_DetailPair(FAUX_DETAIL which) { return kPairs[which]; }

const char* faux_ErrnoText(int err) { return err == 0 ? "" : strerror(err); }

int faux_FmtString(int formatId, int slotId, ...) {
    char format[kTextSize] = {};
    char slot[kTextSize] = {};
    unsigned len = sizeof format;
    if (FsaGetStringA(format, &len, static_cast<unsigned>(formatId)) != 0) return 0;
    len = sizeof slot;
    if (FsaGetStringA(slot, &len, static_cast<unsigned>(slotId)) != 0) return 0;

    char result[kResultSize] = {};
    va_list args;
    va_start(args, slotId);
    vsnprintf(result, sizeof result, format, args);
    va_end(args);

    // The catalogue cuts the text at the slot's own length.
    len = static_cast<unsigned>(strlen(result));
    return FsaPutStringA(result, &len, static_cast<unsigned>(slotId));
}

int faux_FmtErrnoDetail(FAUX_DETAIL which, int err) {
    const FAUX_DETAIL_PAIR& pair = faux_DetailPair(which);
    if (pair.hasName) return -1;
    return faux_FmtString(static_cast<int>(pair.formatId), static_cast<int>(pair.slotId), err,
                          faux_ErrnoText(err));
}

int faux_FmtNamedErrnoDetail(FAUX_DETAIL which, const char* name, int err) {
    const FAUX_DETAIL_PAIR& pair = faux_DetailPair(which);
    if (!pair.hasName) return -1;
    return faux_FmtString(static_cast<int>(pair.formatId), static_cast<int>(pair.slotId),
                          name != nullptr ? name : "", err, faux_ErrnoText(err));
}

int faux_FmtIoctlFailure(const char* request, int err) {
    return faux_FmtNamedErrnoDetail(FAUX_DETAIL_IOCTL, request, err);
}
