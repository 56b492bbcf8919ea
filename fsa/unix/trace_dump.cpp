// Record dumps: trace lines that show a record field by field. Records in
// driver format are read at their fixed offsets.
#include "fsa/unix/trace.h"

#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace {

// Reads a 32-bit field at any byte offset of a driver-format record; memcpy avoids an unaligned
// load, and the value keeps host byte order.
uint32_t Word(const void* record, size_t offset) {
    uint32_t v;
    memcpy(&v, static_cast<const unsigned char*>(record) + offset, sizeof v);
    return v;
}

// Reinterprets the word as signed, so a field holding 0xFFFFFFFF prints as -1 rather than
// 4294967295.
int SignedWord(const void* record, size_t offset) { return static_cast<int32_t>(Word(record, offset)); }

// The 16-bit counterpart of Word, used for the FIB header's Command and Size fields.
uint16_t Half(const void* record, size_t offset) {
    uint16_t v;
    memcpy(&v, static_cast<const unsigned char*>(record) + offset, sizeof v);
    return v;
}

// Any nonzero flag word prints as TRUE, not only 1.
const char* TrueFalse(uint32_t flag) { return flag != 0 ? "TRUE" : "FALSE"; }

}  // namespace

void fauxPrint_FIB(FAUX_MODULE module, int level, const char* label, const _FIB* fib) {
    // The level and module test comes first, so the table lookups and TFib decoding are skipped
    // whenever FsaUxDbgFilePrintf would drop the line anyway.
    if (!faux_TraceWanted(module, level)) return;
    if (fib == nullptr) return;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(fib);
    // Size is the 16-bit word at offset 8, StructType the byte at 6 and Command the 16-bit word at
    // 4; the text after the colon is empty unless the block is a container-command TFib.
    FsaUxDbgFilePrintf(module, level, "-- %s: Size=%d, StructType=%s, Command=%s:%s\n", label,
                       Half(bytes, 8), fauxAscii_FSA_FIBStructType(bytes[6]),
                       fauxAscii_FSA_FIBCommand(Half(bytes, 4)), fauxAscii_FSA_TFibCommand(fib));
}

void fauxPrint_REVISION(FAUX_MODULE module, int level, const char* label, const FsaRevision* rev) {
    if (!faux_TraceWanted(module, level)) return;
    if (rev == nullptr) return;
    // External revision word (little-endian): dash, type, minor, major.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(rev);
    // BN is the signed word at offset 4; the four bytes at 0 to 3 are printed in memory order as
    // dash, type, minor, major.
    FsaUxDbgFilePrintf(module, level, "-- %s: BN=%d, dash=%d, type=%d, minor=%d, major=%d\n", label,
                       SignedWord(bytes, 4), bytes[0], bytes[1], bytes[2], bytes[3]);
}

void fauxPrint_UnixQueryDisk(FAUX_MODULE module, int level, const char* label,
                             const _UNIX_QUERY_DISK* query) {
    if (!faux_TraceWanted(module, level)) return;
    if (query == nullptr) return;
    // Record offsets: ctr 0, Bus 4, Target 8, Lun 12, Valid 16, Locked 20, Deleted 24, Instance
    // 28; Instance is printed second even though it is the last field.
    FsaUxDbgFilePrintf(module, level,
                       "%s: ctr=%d, Instance=%d, Bus=%d, Target=%d, Lun=%d, Valid=%s, Locked=%s, "
                       "Deleted=%s\n",
                       label, SignedWord(query, 0), SignedWord(query, 28), SignedWord(query, 4),
                       SignedWord(query, 8), SignedWord(query, 12), TrueFalse(Word(query, 16)),
                       TrueFalse(Word(query, 20)), TrueFalse(Word(query, 24)));
}

void fauxPrint_OS_FileLock(FAUX_MODULE module, int level, const char* label, int cmd,
                           struct flock lock) {
    if (!faux_TraceWanted(module, level)) return;
    // The lock arrives by value, so there is no null check; psd is the calling process's id, while
    // l_pid is whatever the lock record holds.
    FsaUxDbgFilePrintf(module, level,
                       "-- %s: psd=%d, cmd=%s, l_type=%s, l_whence=%s, l_start=%ld, l_len=%ld, "
                       "l_pid=%ld\n",
                       label, static_cast<int>(getpid()), fauxAscii_OS_Cmd(cmd),
                       fauxAscii_OS_Type(lock.l_type), fauxAscii_OS_Whence(lock.l_whence),
                       static_cast<long>(lock.l_start), static_cast<long>(lock.l_len),
                       static_cast<long>(lock.l_pid));
}

void fauxPrint_OS_StatStruct(FAUX_MODULE module, int level, const char* label,
                             const struct stat* st) {
    if (!faux_TraceWanted(module, level)) return;
    if (st == nullptr) return;
    if (label == nullptr) label = "";
    char mode[FAUX_MODE_TEXT_SIZE];
    // Each time gets its own buffer because all three conversions are arguments of one call; a
    // shared buffer would show the last time three times.
    char atim[FAUX_TIME_TEXT_SIZE], mtim[FAUX_TIME_TEXT_SIZE], ctim[FAUX_TIME_TEXT_SIZE];
    // The continuation lines print 3 spaces, then indent spaces, then 2 more, matching the width
    // of "-- ", the label and ": ", so their fields start under st_dev.
    int indent = static_cast<int>(strlen(label));
    FsaUxDbgFilePrintf(module, level,
                       "-- %s: st_dev=%lu, st_ino=%lu, st_mode=%s, st_nlink=%lu, st_uid=%lu, "
                       "st_gid=%lu,\n",
                       label, static_cast<unsigned long>(st->st_dev),
                       static_cast<unsigned long>(st->st_ino), fauxAscii_OS_mode(mode, st->st_mode),
                       static_cast<unsigned long>(st->st_nlink), static_cast<unsigned long>(st->st_uid),
                       static_cast<unsigned long>(st->st_gid));
    FsaUxDbgFilePrintf(module, level,
                       "   %*.*s  st_rdev=%lu, st_size=%lu, st_blksize=%lu, st_blocks=%lu,\n", indent,
                       indent, "", static_cast<unsigned long>(st->st_rdev),
                       static_cast<unsigned long>(st->st_size),
                       static_cast<unsigned long>(st->st_blksize),
                       static_cast<unsigned long>(st->st_blocks));
    FsaUxDbgFilePrintf(module, level, "   %*.*s  st_atim=%s, st_mtim=%s, st_ctim=%s\n", indent, indent,
                       "", fauxAscii_OS_time_t(atim, st->st_atime),
                       fauxAscii_OS_time_t(mtim, st->st_mtime), fauxAscii_OS_time_t(ctim, st->st_ctime));
}

void fauxPrint_OS_FStatStruct(FAUX_MODULE module, int level, const char* label, int fd) {
    if (!faux_TraceWanted(module, level)) return;
    struct stat st;
    // When fstat fails, nothing is traced and the failure is not reported.
    if (fstat(fd, &st) == 0) fauxPrint_OS_StatStruct(module, level, label, &st);
}

void fauxPrint_OS_dirent(FAUX_MODULE module, int level, const char* label,
                         const struct dirent* entry) {
    if (!faux_TraceWanted(module, level)) return;
    if (entry == nullptr) return;
    FsaUxDbgFilePrintf(module, level, "-- %s: ino_t=%lu, d_off=%lu, d_reclen=%lu, d_name='%s'\n",
                       label, static_cast<unsigned long>(entry->d_ino),
                       static_cast<unsigned long>(entry->d_off),
                       static_cast<unsigned long>(entry->d_reclen), entry->d_name);
}

// Writes nothing; every argument is ignored.
void fauxPrint_OS_dk_cfio(FAUX_MODULE module, int level, const char* label, const void* cfio) {
    (void)module;
    (void)level;
    (void)label;
    (void)cfio;
}
