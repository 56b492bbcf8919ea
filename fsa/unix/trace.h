// Inside of the trace file: its settings, the safe opening of files at
// fixed names, the detail texts that failing platform calls leave in the
// message catalogue, the enumeration-to-text functions and the record dumps.
#ifndef FSA_UNIX_TRACE_H
#define FSA_UNIX_TRACE_H

#include "fsa_trace.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

// Trace settings: plain process-wide globals, written at start-up.
extern int faux_nLevel;
extern FAUX_MODULE faux_nU64Modules;
extern int bDbgFileNameSet;
extern char mbDbgFileNameBuffer[256];
extern FILE* pDbgFileStream;  // the trace file while one line is written

// Whether FsaUxDbgFilePrintf would write a line of the module at the level:
// what a line costs to prepare is spent only then.
bool faux_TraceWanted(FAUX_MODULE module, int level);

// Name of one module ("DEBUG", ..., "TEXT"); "????" for anything that is not
// exactly one module.
const char* faux_ModuleName(FAUX_MODULE module);

// Number of the calling thread for trace lines: 1 for the process's main
// thread, then 2, 3, ... in the order other threads first write a line.
int faux_TraceThreadNumber();

// The second trace entry of the event code: writes nothing.
void UtilPrintDebugFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Lines of the modules MISSED and LATER for routines this platform lacks or
// puts off: "-- <source>.cpp: <routine>() is missing" / "is put off".
int faux_TraceMissing(int level, const char* source, const char* routine);
int faux_TracePutOff(int level, const char* source, const char* routine);

// Opens a file at a fixed name in a shared directory (trace file, lock
// files, logs) without following a symbolic link in its last component.
// flags: O_RDONLY, O_WRONLY or O_RDWR, optionally with O_APPEND and
// O_CREAT; with O_CREAT an absent file is created exclusively with mode
// (less the umask). Anything but a regular file is refused (EISDIR for a
// directory, EINVAL otherwise). Never truncates: use ftruncate on the
// descriptor. Returns the descriptor (close-on-exec) or -1 with errno set.
FSA_NODISCARD int faux_OpenFixedFile(const char* path, int flags, mode_t mode);
// The same as a stream for a file the user names: flags as above, plus
// O_TRUNC to empty it once opened; mode is the stream's fopen mode. nullptr
// with errno set when it cannot be opened.
FILE* faux_OpenFixedStream(const char* path, int flags, const char* mode);

// ---- detail texts ---------------------------------------------------------
// Formats the arguments with catalogue text formatId as the printf format
// and writes the result over catalogue text slotId, cut at that text's
// length. 0 when done or when either text is missing, else the result of
// FsaPutStringA. Callers use the typed helpers below.
FSA_NODISCARD int faux_FmtString(int formatId, int slotId, ...);

// The failing operations whose errno and error text the catalogue keeps,
// one (format, slot) pair each, shown by the text of the status thrown.
enum FAUX_DETAIL {
    FAUX_DETAIL_LOCK_OPEN,     // 1170, 1171: status 475
    FAUX_DETAIL_TRACE_OPEN,    // 1172, 1173: status 502
    FAUX_DETAIL_LOCK_CLOSE,    // 1174, 1175: status 476
    FAUX_DETAIL_LOCK_CREATE,   // 1176, 1177: status 477
    FAUX_DETAIL_LOCK_FCNTL,    // 1178, 1179: status 478
    FAUX_DETAIL_IOCTL,         // 1180, 1181: status 479, with the request name
    FAUX_DETAIL_MARK_DELETE,   // 1183, 1184: status 481
    FAUX_DETAIL_TEMP_FILE,     // 1186, 1187: status 483, with the operation name
};

struct FAUX_DETAIL_PAIR {
    unsigned formatId;
    unsigned slotId;
    FSA_STATUS status;
    int hasName;  // the format takes a name before errno and its text
};

const FAUX_DETAIL_PAIR& faux_DetailPair(FAUX_DETAIL which);

// strerror(err), or "" when err is 0.
const char* faux_ErrnoText(int err);

// Fills the slot of a pair without a name with err and its text. A pair
// that takes a name is left alone (-1).
FSA_NODISCARD int faux_FmtErrnoDetail(FAUX_DETAIL which, int err);
// Fills the slot of a pair with a name (driver request, file operation).
// A pair without a name is left alone (-1).
FSA_NODISCARD int faux_FmtNamedErrnoDetail(FAUX_DETAIL which, const char* name, int err);
// A failed driver request: "SENDFIB", "OPEN_GET_ADAPTER_FIB", ...
FSA_NODISCARD int faux_FmtIoctlFailure(const char* request, int err);

// ---- enumeration-to-text functions ------------------------------------------
// Each returns a static buffer that the next call of the same function
// overwrites.
struct _FIB;               // the 512-byte interface block (driver format)
struct FsaRevision;        // external revision word, then build number
struct _UNIX_QUERY_DISK;   // 48-byte argument of the query-disk request

const char* fauxAscii_FSA_Access(int access);
const char* fauxAscii_FSA_Avail(int availability);
const char* fauxAscii_FSA_FIBStructType(int structType);
const char* fauxAscii_FSA_FIBCommand(int command);
const char* fauxAscii_FSA_TFibCommand(const _FIB* fib);
const char* fauxAscii_FSA_Usage(int usage);
const char* fauxAscii_FSA_CtCommand(int ctCommand);  // nullptr when unnamed
const char* fauxAscii_OS_Cmd(int fcntlCommand);
const char* fauxAscii_OS_Type(int lockType);
const char* fauxAscii_OS_Whence(int whence);

// These write into the caller's buffer, which holds at least
// FAUX_MODE_TEXT_SIZE / FAUX_TIME_TEXT_SIZE / FAUX_DKI_TEXT_SIZE bytes,
// and return it.
enum { FAUX_MODE_TEXT_SIZE = 32, FAUX_TIME_TEXT_SIZE = 32, FAUX_DKI_TEXT_SIZE = 8 };
char* fauxAscii_OS_mode(char* dst, unsigned long mode);
char* fauxAscii_OS_time_t(char* dst, time_t time);
char* fauxAscii_OS_dki_ctype(char* dst, int type);

// ---- record dumps -------------------------------------------------------------
// Each writes its lines through FsaUxDbgFilePrintf with the caller's module
// and level; label names the caller.
void fauxPrint_FIB(FAUX_MODULE module, int level, const char* label, const _FIB* fib);
void fauxPrint_REVISION(FAUX_MODULE module, int level, const char* label, const FsaRevision* rev);
void fauxPrint_UnixQueryDisk(FAUX_MODULE module, int level, const char* label,
                             const _UNIX_QUERY_DISK* query);
void fauxPrint_OS_FileLock(FAUX_MODULE module, int level, const char* label, int cmd,
                           struct flock lock);
void fauxPrint_OS_StatStruct(FAUX_MODULE module, int level, const char* label,
                             const struct stat* st);
void fauxPrint_OS_FStatStruct(FAUX_MODULE module, int level, const char* label, int fd);
void fauxPrint_OS_dirent(FAUX_MODULE module, int level, const char* label,
                         const struct dirent* entry);
void fauxPrint_OS_dk_cfio(FAUX_MODULE module, int level, const char* label, const void* cfio);

#endif
