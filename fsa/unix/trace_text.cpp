// Enumeration-to-text functions of trace lines.
#include "fsa/unix/trace.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One row of a number-to-name table; numbers need not be contiguous.
struct NumberName {
    int number;
    const char* name;
};

// Linear scan where the first matching row wins; otherwise is returned when no row matches and may
// be nullptr.
template <size_t N>
const char* Lookup(const NumberName (&table)[N], int number, const char* otherwise) {
    for (const NumberName& row : table)
        if (row.number == number) return row.name;
    return otherwise;
}

// Access codes 0 through 9 have no gaps; any other value prints "unknown".
const NumberName kAccess[] = {
    {0, "FSA_ACC_READ_ONLY"},     {1, "FSA_ACC_READ_WRITE"},  {2, "FSA_ACC_LL_READ_ONLY"},
    {3, "FSA_ACC_LL_READ_WRITE"}, {4, "FSA_ACC_SNAPSHOT"},    {5, "FSA_ACC_LL_SNAPSHOT"},
    {6, "FSA_ACC_UTILITY"},       {7, "FSA_ACC_UNKNOWN"},     {8, "FSA_VYX_CLUSTER_MANAGER"},
    {9, "FSA_VYX_LL_CLUSTER_MANAGER"},
};

// Availability starts at 1, so 0 prints "unknown".
const NumberName kAvail[] = {
    {1, "FSA_AVL_UNKNOWN"}, {2, "FSA_AVL_READ_ONLY"}, {3, "FSA_AVL_READ_WRITE"},
};

// Keyed by the byte at FIB offset 6; only 1 (TFib) leads fauxAscii_FSA_TFibCommand on to decode
// the data area.
const NumberName kStructType[] = {{1, "TFib"}, {2, "TQe"}, {3, "TCtPerf"}};

// The table has gaps: 106 and 705, for example, print "unknown FIB_COMMAND".
const NumberName kFibCommand[] = {
    {1, "TestCommandResponse"},
    {2, "TestAdapterCommand"},
    {100, "LastTestCommand"},
    {101, "ReinitHostNormCommandQueue"},
    {102, "ReinitHostHighCommandQueue"},
    {103, "ReinitHostHighRespQueue"},
    {104, "ReinitHostNormRespQueue"},
    {105, "ReinitAdapNormCommandQueue"},
    {107, "ReinitAdapHighCommandQueue"},
    {108, "ReinitAdapHighRespQueue"},
    {109, "ReinitAdapNormRespQueue"},
    {110, "InterfaceShutdown"},
    {120, "DmaCommandFib"},
    {121, "StartProfile"},
    {122, "TermProfile"},
    {123, "SpeedTest"},
    {124, "TakeABreakPt"},
    {125, "RequestPerfData"},
    {126, "SetInterruptDefTimer"},
    {127, "SetInterruptDefCount"},
    {128, "GetInterruptDefStatus"},
    {129, "LastCommCommand"},
    {300, "NuFileSystem"},
    {301, "UFS"},
    {302, "HostFileSystem"},
    {303, "LastFileSystemCommand"},
    {500, "ContainerCommand"},
    {550, "ClusterCommand"},
    {600, "ScsiPortCommand"},
    {700, "AifRequest"},
    {701, "CheckRevision"},
    {702, "FsaHostShutdown"},
    {703, "RequestAdapterInfo"},
    {704, "IsAdapterPaused"},
    {706, "LastMiscCommand"},
};

// 15 has no row and prints "unknown".
const NumberName kUsage[] = {
    {0, "FSA_CU_NONE"},
    {1, "FSA_CU_RESERVED1"},
    {2, "FSA_CU_MULTI_PARTTN"},
    {3, "FSA_CU_NOT_AVAILABLE"},
    {4, "FSA_CU_UNKNOWN"},
    {5, "FSA_CU_RESERVED2"},
    {6, "FSA_CU_SNAPSHOT_DEAD"},
    {7, "FSA_CU_NTFS"},
    {8, "FSA_CU_FAT"},
    {9, "FSA_CU_HPFS"},
    {10, "FSA_CU_BUSY"},
    {11, "FSA_CU_NETWARE"},
    {12, "FSA_CU_UX_VALID"},
    {13, "FSA_CU_UX_OPEN"},
    {14, "FSA_CU_UX_DELETED"},
    {16, "FSA_CU_UX_UNMAPPED"},
    {17, "FSA_CU_UX_UNKNOWN"},
};

// Container commands carried by container FIBs.
const NumberName kCtCommand[] = {
    {0, "Null"}, {1, "GET_SLICE_COUNT"}, {2, "GET_PARTITION_COUNT"}, {3, "GET_PARTITION_INFO"},
    {4, "GET_CONTAINER_COUNT"}, {6, "WRITE_MBR"}, {7, "WRITE_PARTITION"},
    {8, "UPDATE_PARTITION"}, {9, "UNLOAD_CONTAINER"}, {10, "CONFIG_SINGLE_PRIMARY"},
    {11, "READ_CONFIG_AGE"}, {12, "WRITE_CONFIG_AGE"}, {13, "READ_SERIAL_NUMBER"},
    {14, "ZERO_PAR_ENTRY"}, {15, "READ_MBR"}, {16, "READ_PARTITION"}, {17, "DESTROY_CONTAINER"},
    {18, "DESTROY2_CONTAINER"}, {19, "SLICE_SIZE"}, {20, "CHECK_CONFLICTS"},
    {21, "MOVE_CONTAINER"}, {22, "READ_LAST_DRIVE"}, {23, "WRITE_LAST_DRIVE"}, {24, "UNMIRROR"},
    {25, "MIRROR_DELAY"}, {26, "GEN_MIRROR"}, {27, "GEN_MIRROR2"}, {28, "TEST_CONTAINER"},
    {29, "MOVE2"}, {30, "SPLIT"}, {31, "SPLIT2"}, {32, "SPLIT_BROKEN"}, {33, "SPLIT_BROKEN2"},
    {34, "RECONFIG"}, {35, "BREAK2"}, {36, "BREAK"}, {37, "MERGE2"}, {38, "MERGE"},
    {39, "FORCE_ERROR"}, {40, "CLEAR_ERROR"}, {41, "ASSIGN_FAILOVER"}, {42, "CLEAR_FAILOVER"},
    {43, "GET_FAILOVER_DATA"}, {44, "VOLUME_ADD"}, {45, "VOLUME_ADD2"}, {46, "MIRROR_STATUS"},
    {47, "COPY_STATUS"}, {48, "COPY"}, {49, "UNLOCK_CONTAINER"}, {50, "LOCK_CONTAINER"},
    {51, "MAKE_READ_ONLY"}, {52, "MAKE_READ_WRITE"}, {53, "CLEAN_DEAD"},
    {54, "ABORT_MIRROR_COMMAND"}, {55, "SET"}, {56, "GET"}, {57, "GET_NVLOG_ENTRY"},
    {58, "GET_DELAY"}, {59, "ZERO_CONTAINER_SPACE"}, {60, "GET_ZERO_STATUS"}, {61, "SCRUB"},
    {62, "GET_SCRUB_STATUS"}, {63, "GET_SLICE_INFO"}, {64, "GET_SCSI_METHOD"}, {65, "PAUSE_IO"},
    {66, "RELEASE_IO"}, {67, "SCRUB2"}, {68, "MCHECK"}, {69, "CORRUPT"}, {70, "GET_TASK_COUNT"},
    {71, "PROMOTE"}, {72, "SET_DEAD"}, {73, "CONTAINER_OPTIONS"}, {74, "GET_NV_PARAM"},
    {75, "GET_PARAM"}, {76, "NV_PARAM_SIZE"}, {77, "COMMON_PARAM_SIZE"},
    {78, "PLATFORM_PARAM_SIZE"}, {79, "SET_NV_PARAM"}, {80, "ABORT_SCRUB"},
    {81, "GET_SCRUB_ERROR"}, {82, "LABEL_CONTAINER"}, {83, "CONTINUE_DATA"}, {84, "STOP_DATA"},
    {85, "GET_PARTITION_TABLE"}, {86, "GET_DISK_PARTITIONS"}, {87, "GET_MISC_STATUS"},
    {88, "GET_CONTAINER_PERF_INFO"}, {89, "GET_TIME"}, {90, "READ_DATA"}, {91, "CTR"},
    {92, "CTL"}, {93, "DRAINIO"}, {94, "RELEASEIO"}, {95, "GET_NVRAM"}, {96, "GET_MEMORY"},
    {97, "PRINT_CT_LOG"}, {98, "ADD_LEVEL"}, {99, "NV_ZERO"}, {100, "READ_SIGNATURE"},
    {101, "THROTTLE_ON"}, {102, "THROTTLE_OFF"}, {103, "GET_THROTTLE_STATS"},
    {104, "MAKE_SNAPSHOT"}, {105, "REMOVE_SNAPSHOT"}, {106, "WRITE_USER_FLAGS"},
    {107, "READ_USER_FLAGS"}, {108, "MONITOR"}, {109, "GEN_MORPH"}, {110, "GET_SNAPSHOT_INFO"},
    {111, "CACHE_SET"}, {112, "CACHE_STAT"}, {113, "TRACE_START"}, {114, "TRACE_STOP"},
    {115, "TRACE_ENABLE"}, {116, "TRACE_DISABLE"}, {117, "FORCE_CORE_DUMP"},
    {118, "SET_SERIAL_NUMBER"}, {119, "RESET_SERIAL_NUMBER"}, {120, "ENABLE_RAID5"},
    {121, "CLEAR_VALID_DUMP_FLAG"}, {122, "GET_MEM_STATS"}, {123, "GET_CORE_SIZE"},
    {125, "STOP_DUMPS"}, {126, "PANIC_ON_TAKE_A_BREAK"}, {127, "GET_CACHE_STATS"},
    {128, "MOVE_PARTITION"}, {129, "FLUSH_CACHE"}, {130, "READ_NAME"}, {131, "WRITE_NAME"},
    {132, "TOSS_CACHE"}, {133, "LOCK_DRAINIO"}, {134, "CONTAINER_OFFLINE"},
    {135, "SET_CACHE_SIZE"}, {136, "CLEAN_SHUTDOWN_STATUS"}, {137, "CLEAR_DISKLOG_ON_DISK"},
    {138, "CLEAR_ALL_DISKLOG"}, {139, "CACHE_FAVOR"}, {140, "READ_PASSTHRU_MBR"},
    {141, "SCRUB_NOFIX"}, {142, "SCRUB2_NOFIX"}, {143, "FLUSH"}, {144, "REBUILD"},
    {145, "FLUSH_CONTAINER"}, {146, "RESTART"}, {147, "GET_CONFIG_STATUS"}, {148, "TRACE_FLAG"},
    {149, "RESTART_MORPH"}, {150, "GET_TRACE_INFO"}, {151, "GET_TRACE_ITEM"},
    {152, "COMMIT_CONFIG"}, {153, "CONTAINER_EXISTS"}, {154, "GET_SLICE_FROM_DEVT"},
    {155, "OPEN_READ_WRITE"}, {156, "WRITE_MEMORY_BLOCK"}, {157, "GET_CACHE_PARAMS"},
    {158, "CRAZY_CACHE"}, {159, "GET_PROFILE_STRUCT"}, {160, "SET_IO_TRACE_FLAG"},
    {161, "GET_IO_TRACE_STRUCT"}, {162, "CID_TO_64BITS_UID"}, {163, "64BITS_UID_TO_CID"},
    {164, "PAR_TO_64BITS_UID"}, {165, "CID_TO_32BITS_UID"}, {166, "32BITS_UID_TO_CID"},
    {167, "PAR_TO_32BITS_UID"}, {168, "SET_FAILOVER_OPTION"}, {169, "GET_FAILOVER_OPTION"},
    {170, "STRIPE_ADD2"}, {171, "CREATE_VOLUME_SET"}, {172, "CREATE_STRIPE_SET"},
    {178, "GET_CONTAINER_INFO"}, {179, "CREATE_CONTAINER"}, {183, "LAST_COMMAND"},
};

// The Command value that marks a container FIB; it matches ContainerCommand in kFibCommand.
const uint16_t kContainerCommandFib = 500;
// The FIB data area begins right after the 32-byte header.
const size_t kFibDataOffset = 32;

// Same memcpy read as in the record dumps, kept local to this file; host byte order.
uint32_t Word(const unsigned char* bytes, size_t offset) {
    uint32_t v;
    memcpy(&v, bytes + offset, sizeof v);
    return v;
}

uint16_t Half(const unsigned char* bytes, size_t offset) {
    uint16_t v;
    memcpy(&v, bytes + offset, sizeof v);
    return v;
}

}  // namespace

// These table lookups return string literals from the tables or the fallback text, so their
// results stay valid for the whole program.
const char* fauxAscii_FSA_Access(int access) { return Lookup(kAccess, access, "unknown"); }
const char* fauxAscii_FSA_Avail(int availability) { return Lookup(kAvail, availability, "unknown"); }
const char* fauxAscii_FSA_FIBStructType(int structType) {
    return Lookup(kStructType, structType, "unknown STRUCT_TYPES");
}
const char* fauxAscii_FSA_FIBCommand(int command) {
    return Lookup(kFibCommand, command, "unknown FIB_COMMAND");
}
const char* fauxAscii_FSA_Usage(int usage) { return Lookup(kUsage, usage, "unknown"); }
// Passing nullptr as the fallback lets fauxAscii_FSA_TFibCommand tell an unnamed command apart and
// print its number instead.
const char* fauxAscii_FSA_CtCommand(int ctCommand) { return Lookup(kCtCommand, ctCommand, nullptr); }

const char* fauxAscii_FSA_TFibCommand(const _FIB* fib) {
    // One 50-byte buffer shared by every caller and thread; snprintf cuts longer texts at 49
    // characters.
    static char text[50];
    text[0] = '\0';
    // A null block and any block that is not a TFib container command both yield the empty string,
    // so the dump line then ends at the colon.
    if (fib == nullptr) return text;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(fib);
    // Header: Command at 4 (16 bits), StructType at 6, Size at 8 (16 bits).
    if (bytes[6] != 1 || Half(bytes, 4) != kContainerCommandFib) return text;
    int size = Half(bytes, 8);
    // A 464-byte container FIB holds its command word 4 bytes into the data area, at byte 36; 183
    // gives "LAST_COMMAND" and 124, which has no row, gives "[unknown CTCOMMAND:124]".
    if (size == 464) {
        int ct = static_cast<int>(Word(bytes, kFibDataOffset + 4));
        const char* name = fauxAscii_FSA_CtCommand(ct);
        if (name != nullptr) snprintf(text, sizeof text, "%s", name);
        else snprintf(text, sizeof text, "[unknown CTCOMMAND:%d]", ct);
    } else if (size == 12) {
        // A 12-byte FIB holds its VM command as the first data word, at byte 32; only 1 is named.
        int vm = static_cast<int>(Word(bytes, kFibDataOffset));
        if (vm == 1) snprintf(text, sizeof text, "VM_NameServe");
        else snprintf(text, sizeof text, "[unknown MNTINFO:VMCOMMAND:%d]", vm);
    } else {
        // Any other size is shown by number, e.g. "[unknown TFib, Header.Size:100]".
        snprintf(text, sizeof text, "[unknown TFib, Header.Size:%d]", size);
    }
    return text;
}

// Only F_GETLK and F_SETLK are named; F_SETLKW and every other command print "unknown".
const char* fauxAscii_OS_Cmd(int fcntlCommand) {
    switch (fcntlCommand) {
    case F_GETLK: return "F_GETLK";
    case F_SETLK: return "F_SETLK";
    default: return "unknown";
    }
}

const char* fauxAscii_OS_Type(int lockType) {
    switch (lockType) {
    case F_RDLCK: return "F_RDLCK";
    case F_WRLCK: return "F_WRLCK";
    case F_UNLCK: return "F_UNLCK";
    default: return "unknown";
    }
}

const char* fauxAscii_OS_Whence(int whence) {
    switch (whence) {
    case SEEK_SET: return "SEEK_SET";
    case SEEK_CUR: return "SEEK_CUR";
    case SEEK_END: return "SEEK_END";
    default: return "unknown";
    }
}

char* fauxAscii_OS_mode(char* dst, unsigned long mode) {
    // Permission bits from owner read (0x100) down to others execute (0x1).
    static const char kRwx[] = "rwxrwxrwx";
    char perms[10];
    // Step i tests bit 0x100 >> i, so i = 0 tests owner read (0x100 gives 'r') and i = 8 tests
    // others execute (0x1 gives 'x').
    for (int i = 0; i < 9; ++i) perms[i] = (mode & (0x100UL >> i)) ? kRwx[i] : '-';
    perms[9] = '\0';
    // The file type is a field, not a set of bits: a regular file or a
    // character device is no link, a block device no directory.
    unsigned long type = mode & S_IFMT;
    // Bits 0x200, 0x400 and 0x800 print as t, g, u; e.g. mode 0100644 gives " 0x000081a4 --- --
    // rw-r--r--", 28 characters, within the 32-byte field.
    snprintf(dst, FAUX_MODE_TEXT_SIZE, " 0x%08lx %c%c%c %c%c %s", mode & 0xffffffffUL,
             (mode & 0x200) ? 't' : '-', (mode & 0x400) ? 'g' : '-', (mode & 0x800) ? 'u' : '-',
             type == S_IFLNK ? 'l' : '-', type == S_IFDIR ? 'd' : '-', perms);
    return dst;
}

char* fauxAscii_OS_time_t(char* dst, time_t time) {
    char text[64];
    // ctime_r needs at least 26 bytes and uses local time; when it fails, for example for a time
    // it cannot convert, the field reads "unknown".
    if (ctime_r(&time, text) == nullptr) {
        snprintf(dst, FAUX_TIME_TEXT_SIZE, "unknown");
        return dst;
    }
    size_t len = strlen(text);
    // Drops the newline that ctime_r puts at the end of its 24-character text.
    if (len > 0 && text[len - 1] == '\n') --len;
    // Cut at the caller's field, which ctime's text always fits.
    if (len >= FAUX_TIME_TEXT_SIZE) len = FAUX_TIME_TEXT_SIZE - 1;
    memcpy(dst, text, len);
    dst[len] = '\0';
    return dst;
}

// The type is ignored and the field always reads "unknown", whose 7 characters and terminator fill
// the 8-byte field exactly.
char* fauxAscii_OS_dki_ctype(char* dst, int type) {
    (void)type;
    snprintf(dst, FAUX_DKI_TEXT_SIZE, "unknown");
    return dst;
}
