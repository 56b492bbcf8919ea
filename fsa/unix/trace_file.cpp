// The trace file: settings, the trace entry and the trace-file checks.
#include "fsa/unix/trace.h"

#include "fsa/core/fa_string.h"
#include "fsa/unix/vyx_root.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <unistd.h>

int faux_nLevel = 0;
FAUX_MODULE faux_nU64Modules = 0;
int bDbgFileNameSet = 0;
char mbDbgFileNameBuffer[256] = {};
FILE* pDbgFileStream = nullptr;

namespace {

struct ModuleName {
    FAUX_MODULE module;
    const char* name;
};

const ModuleName kModuleNames[] = {
    {FAUX_MOD_DEBUG, "DEBUG"},   {FAUX_MOD_THROW, "THROW"},   {FAUX_MOD_AIF, "AIF"},
    {FAUX_MOD_DRIVER, "DRIVER"}, {FAUX_MOD_FIB, "FIB"},       {FAUX_MOD_IOCTL, "IOCTL"},
    {FAUX_MOD_SNMP, "SNMP"},     {FAUX_MOD_LOCK, "LOCK"},     {FAUX_MOD_MUTEX, "MUTEX"},
    {FAUX_MOD_SEMA, "SEMA"},     {FAUX_MOD_SIGNAL, "SIGNAL"}, {FAUX_MOD_THREAD, "THREAD"},
    {FAUX_MOD_LATER, "LATER"},   {FAUX_MOD_MISC, "MISC"},     {FAUX_MOD_MISSED, "MISSED"},
    {FAUX_MOD_TERM, "TERM"},     {FAUX_MOD_TEXT, "TEXT"},
};

const int kMessageSize = 1024;

// The first failure to write a trace line, and whether it was handed out.
int g_writeFailure = 0;
bool g_writeFailureTaken = false;

void NoteWriteFailure(int err) {
    if (g_writeFailure == 0) g_writeFailure = err != 0 ? err : EIO;
}
const size_t kOptionValueMax = FAUX_OPTION_VALUE_MAX;

// Opens the trace file as a stream: "a+" appends (creating the file),
// "w" empties it. nullptr with errno set when it cannot be opened.
FILE* OpenTraceStream(const char* mode) {
    const char* name = FsaUxDbgFileGetName();
    bool empty = mode[0] == 'w';
    int flags = empty ? (O_WRONLY | O_CREAT) : (O_RDWR | O_APPEND | O_CREAT);
    int fd = faux_OpenFixedFile(name, flags, 0666);
    if (fd < 0) return nullptr;
    if (empty && ftruncate(fd, 0) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        int err = errno;
        close(fd);
        errno = err;
    }
    return stream;
}

// A trace-file failure: trace it and leave errno and its text in the text
// of status 502.
FSA_NODISCARD FSA_STATUS TraceFileFailed(const char* routine, int err) {
    FsaUxDbgFilePrintf(FAUX_MOD_TERM, 4, "-- %s, errno=%d:%s\n", routine, err, faux_ErrnoText(err));
    (void)faux_FmtErrnoDetail(FAUX_DETAIL_TRACE_OPEN, err);  // the detail only adds to the status returned
    return 502;
}

}  // namespace

const char* faux_ModuleName(FAUX_MODULE module) {
    for (const ModuleName& m : kModuleNames)
        if (m.module == module) return m.name;
    return "????";
}

int faux_OpenFixedFile(const char* path, int flags, mode_t mode) {
    int access = flags & O_ACCMODE;
    int extra = flags & O_APPEND;
    bool create = (flags & O_CREAT) != 0;
    // O_NONBLOCK: a FIFO planted at the name must not hang the open.
    int base = access | extra | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = open(path, base);
        if (fd >= 0 || errno != ENOENT || !create) break;
        fd = open(path, base | O_CREAT | O_EXCL, mode);
        if (fd < 0 && errno != EEXIST) break;  // EEXIST: lost a race, open it
    }
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    int fl = fcntl(fd, F_GETFL);
    if (fl != -1) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

FILE* faux_OpenFixedStream(const char* path, int flags, const char* mode) {
    const int fd = faux_OpenFixedFile(path, flags & ~O_TRUNC, 0666);
    if (fd < 0) return nullptr;
    if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return nullptr;
    }
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return stream;
}

bool faux_TraceWanted(FAUX_MODULE module, int level) {
    return level > 0 && level <= faux_nLevel && (module & faux_nU64Modules) != 0;
}

int FsaUxDbgFilePrintf(FAUX_MODULE module, int level, const char* format, ...) {
    if (level <= 0) return 0;
    if (level > faux_nLevel) return level;
    if ((module & faux_nU64Modules) == 0) return 0;

    // Callers trace a failure before they report its errno: keep it.
    int savedErrno = errno;
    const char* used = format;
    if (module == FAUX_MOD_MISSED) used = "-- %s.cpp: %s() is missing\n";
    else if (module == FAUX_MOD_LATER) used = "-- %s.cpp: %s() is put off\n";

    char message[kMessageSize] = {};
    va_list args;
    va_start(args, format);
    int n = vsnprintf(message, sizeof message, used, args);
    va_end(args);
    // A message cut at the buffer still ends its line, so that lines of
    // other writers stay whole.
    if (n >= kMessageSize) message[kMessageSize - 2] = '\n';

    if (pDbgFileStream == nullptr) {
        pDbgFileStream = OpenTraceStream("a+");
        if (pDbgFileStream == nullptr) {
            NoteWriteFailure(errno);
            errno = savedErrno;
            return 0;
        }
    }
    // A full disk must not lose the trace's tail without a word: every
    // write, flush and close is looked at.
    errno = 0;
    if (fprintf(pDbgFileStream, "%5d %2d %-5.5s %s", static_cast<int>(getpid()),
                faux_TraceThreadNumber(), faux_ModuleName(module), message) < 0 ||
        fflush(pDbgFileStream) != 0)
        NoteWriteFailure(errno);
    errno = 0;
    int result = fclose(pDbgFileStream);
    if (result != 0) NoteWriteFailure(errno);
    pDbgFileStream = nullptr;
    errno = savedErrno;
    return result;
}

int faux_TraceMissing(int level, const char* source, const char* routine) {
    return FsaUxDbgFilePrintf(FAUX_MOD_MISSED, level, "-- %s.cpp: %s() is missing\n", source,
                              routine);
}

int faux_TracePutOff(int level, const char* source, const char* routine) {
    return FsaUxDbgFilePrintf(FAUX_MOD_LATER, level, "-- %s.cpp: %s() is put off\n", source,
                              routine);
}

void UtilPrintDebugFormatted(const char* format, ...) { (void)format; }

void FsaUxDbgFileSetLevel(int level) { faux_nLevel = level; }
void FsaUxDbgFileSetModule(FAUX_MODULE module) { faux_nU64Modules |= module; }
void FsaUxDbgFileClrModule(FAUX_MODULE module) { faux_nU64Modules &= ~module; }
int FsaUxDbgFileTstModule(FAUX_MODULE module) { return (faux_nU64Modules & module) != 0; }

void FsaUxDbgFileSetAdapter() { FsaUxDbgFileSetModule(FAUX_GROUP_ADAPTER); }
void FsaUxDbgFileSetInfra() { FsaUxDbgFileSetModule(FAUX_GROUP_INFRA); }
void FsaUxDbgFileSetOther() { FsaUxDbgFileSetModule(FAUX_GROUP_OTHER); }
void FsaUxDbgFileSetAll() {
    FsaUxDbgFileSetAdapter();
    FsaUxDbgFileSetInfra();
    FsaUxDbgFileSetOther();
}

void FsaUxDbgFileSetName(char* name) {
    if (name == nullptr) return;
    FA_strlwr(name);
    std::string stored(name);
    // The VYX_ROOT directory stands in for "/": only the name below it is
    // the system's own and lower case.
    const char* root = std::getenv("VYX_ROOT");
    if (root != nullptr && *root != '\0') {
        std::string prefix(root);
        while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
        if (!prefix.empty() && strncasecmp(name, prefix.c_str(), prefix.size()) == 0 &&
            (name[prefix.size()] == '/' || name[prefix.size()] == '\0'))
            stored = prefix + (name + prefix.size());
    }
    size_t len = stored.size() < sizeof mbDbgFileNameBuffer - 1 ? stored.size()
                                                                : sizeof mbDbgFileNameBuffer - 1;
    memcpy(mbDbgFileNameBuffer, stored.data(), len);
    mbDbgFileNameBuffer[len] = '\0';
    bDbgFileNameSet = 1;
}

const char* FsaUxDbgFileGetName() {
    if (!bDbgFileNameSet) {
        std::string name = VyxRootedPath("/tmp/dbg.api");
        size_t len = name.size() < sizeof mbDbgFileNameBuffer - 1 ? name.size()
                                                                  : sizeof mbDbgFileNameBuffer - 1;
        memcpy(mbDbgFileNameBuffer, name.data(), len);
        mbDbgFileNameBuffer[len] = '\0';
        bDbgFileNameSet = 1;
    }
    return mbDbgFileNameBuffer;
}

int FsaUxParseCmdLineArg(char* arg) {
    if (arg == nullptr) return 0;
    FA_strupr(arg);
    if (arg[0] != '-' || arg[1] == '\0' || arg[2] == '\0') return 0;
    char* value = arg + 2;
    switch (arg[1]) {
    case 'L': {
        int level = -1;  // a value that is no number is refused
        if (sscanf(value, "%d", &level) != 1 || level < 0 || level > 5) return 0;
        FsaUxDbgFileSetLevel(level);
        return 1;
    }
    case 'F':
        if (strlen(value) > kOptionValueMax) return 0;
        FsaUxDbgFileSetName(value);
        return 1;
    case 'M':
        if (strlen(value) > kOptionValueMax) return 0;
        if (strcmp(value, "ALL") == 0) FsaUxDbgFileSetAll();
        else if (strcmp(value, "ADAPTER") == 0) FsaUxDbgFileSetAdapter();
        else if (strcmp(value, "INFRA") == 0) FsaUxDbgFileSetInfra();
        else if (strcmp(value, "OTHER") == 0) FsaUxDbgFileSetOther();
        else return 0;
        return 1;
    default:
        return 0;
    }
}

FSA_STATUS FsaUxDbgFileInUse() {
    if (faux_nLevel < 1 || pDbgFileStream != nullptr) return 6;
    FILE* stream = OpenTraceStream("a+");
    if (stream == nullptr) return TraceFileFailed("FsaUxDbgFileInUse", errno);
    (void)fclose(stream);  // opened only to see that it can be: nothing written to lose
    return FSA_STS_SUCCESS;
}

int FsaUxDbgFileTakeWriteFailure() {
    if (g_writeFailure == 0 || g_writeFailureTaken) return 0;
    g_writeFailureTaken = true;
    return g_writeFailure;
}

FSA_STATUS FsaUxDbgFileOpenEmptyClose() {
    FSA_STATUS status = FsaUxDbgFileInUse();
    if (status != FSA_STS_SUCCESS) return status;
    bool wasOpen = pDbgFileStream != nullptr;
    if (wasOpen) {
        (void)fclose(pDbgFileStream);  // emptied next: a tail it did not write is lost anyway
        pDbgFileStream = nullptr;
    }
    FILE* stream = OpenTraceStream("w");
    if (stream == nullptr) return TraceFileFailed("FsaUxDbgFileOpenEmptyClose", errno);
    if (wasOpen) pDbgFileStream = stream;
    else (void)fclose(stream);  // emptied by the open: nothing written to lose
    FsaUxDbgFilePrintf(FAUX_MOD_TERM, 2, "<- FsaUxDbgFileOpenEmptyClose\n");
    return FSA_STS_SUCCESS;
}
