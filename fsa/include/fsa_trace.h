// The library's trace file: settings the programs hand over from their
// command line, and the trace entry every part of the library writes
// through. A line is written only when its module is switched on and its
// level is within the chosen verbosity (1 to 5; 0 writes nothing).
#ifndef FSA_TRACE_H
#define FSA_TRACE_H

#include "fsa_types.h"

// One bit of the 64-bit module mask per module.
typedef unsigned long long FAUX_MODULE;

enum : FAUX_MODULE {
    // In every group.
    FAUX_MOD_DEBUG = 0x100ULL,
    FAUX_MOD_THROW = 0x200ULL,
    // ADAPTER group.
    FAUX_MOD_AIF = 0x100000ULL,
    FAUX_MOD_DRIVER = 0x200000ULL,
    FAUX_MOD_FIB = 0x400000ULL,
    FAUX_MOD_IOCTL = 0x800000ULL,
    FAUX_MOD_SNMP = 0x1000000ULL,
    // INFRA group.
    FAUX_MOD_LOCK = 0x100000000ULL,
    FAUX_MOD_MUTEX = 0x200000000ULL,
    FAUX_MOD_SEMA = 0x400000000ULL,
    FAUX_MOD_SIGNAL = 0x800000000ULL,
    FAUX_MOD_THREAD = 0x1000000000ULL,
    // OTHER group.
    FAUX_MOD_LATER = 0x100000000000ULL,
    FAUX_MOD_MISC = 0x200000000000ULL,
    FAUX_MOD_MISSED = 0x400000000000ULL,
    FAUX_MOD_TERM = 0x800000000000ULL,
    FAUX_MOD_TEXT = 0x1000000000000ULL,
};

enum : FAUX_MODULE {
    FAUX_GROUP_ADAPTER = FAUX_MOD_DEBUG | FAUX_MOD_THROW | FAUX_MOD_AIF | FAUX_MOD_DRIVER |
                         FAUX_MOD_FIB | FAUX_MOD_IOCTL | FAUX_MOD_SNMP,
    FAUX_GROUP_INFRA = FAUX_MOD_DEBUG | FAUX_MOD_THROW | FAUX_MOD_LOCK | FAUX_MOD_MUTEX |
                       FAUX_MOD_SEMA | FAUX_MOD_SIGNAL | FAUX_MOD_THREAD,
    FAUX_GROUP_OTHER = FAUX_MOD_DEBUG | FAUX_MOD_THROW | FAUX_MOD_LATER | FAUX_MOD_MISC |
                       FAUX_MOD_MISSED | FAUX_MOD_TERM | FAUX_MOD_TEXT,
};

// Writes one trace line "%5d %2d %-5.5s %s" (process id, thread number,
// module name, message) when due. The message is at most 1023 characters
// and carries its own newline. For the modules MISSED and LATER the caller
// passes the source-file name and the routine name, and the line reads
// "-- <file>.cpp: <routine>() is missing" / "is put off".
// Returns 0 when nothing was due, the level when it is above the setting,
// else the result of closing the file.
int FsaUxDbgFilePrintf(FAUX_MODULE module, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void FsaUxDbgFileSetLevel(int level);
void FsaUxDbgFileSetModule(FAUX_MODULE module);
void FsaUxDbgFileClrModule(FAUX_MODULE module);
int FsaUxDbgFileTstModule(FAUX_MODULE module);

void FsaUxDbgFileSetAdapter();
void FsaUxDbgFileSetInfra();
void FsaUxDbgFileSetOther();
void FsaUxDbgFileSetAll();

// Lower-cases name in place and makes it the trace file's name (at most
// 255 characters). A leading VYX_ROOT directory keeps its own spelling.
void FsaUxDbgFileSetName(char* name);
// The trace file's name; VYX_ROOT-prefixed "/tmp/dbg.api" unless one was set.
const char* FsaUxDbgFileGetName();

// One command-line word: 1 when it was a trace option ("-l<0-5>",
// "-f<file>", "-m<all|adapter|infra|other>", any case) and was taken, else
// 0. The word is upper-cased in place. A value longer than
// FAUX_OPTION_VALUE_MAX characters is refused.
const unsigned FAUX_OPTION_VALUE_MAX = 95;
FSA_NODISCARD int FsaUxParseCmdLineArg(char* arg);

// 1: the trace file can be opened for appending; 6: tracing is off or the
// file is open right now; 502: it cannot be opened (details in the text of
// status 502).
FSA_NODISCARD FSA_STATUS FsaUxDbgFileInUse();
// Empties the trace file: 1, 502, or the result of FsaUxDbgFileInUse.
FSA_NODISCARD FSA_STATUS FsaUxDbgFileOpenEmptyClose();

// The errno of the first trace line that could not be written whole (the
// file could not be opened, or a write, flush or close failed), handed out
// once so that a program tells it once: 0 when every line was written or
// the failure was handed out before.
FSA_NODISCARD int FsaUxDbgFileTakeWriteFailure();

#endif
