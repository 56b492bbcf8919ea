// Enumeration-to-text functions and record dumps of trace lines.
#include "fsa/unix/trace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Opened in binary mode so the trace bytes, newlines included, come back exactly as written.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Builds the prefix of every trace line: pid in five columns, thread number 1 in two, and the
// module padded or cut to five characters. With pid 812 and "FIB" the prefix is "  812  1 FIB   ".
// The thread number is fixed at 1 because these tests write only from the main thread.
std::string Head(const char* module) {
    char head[64];
    snprintf(head, sizeof head, "%5d %2d %-5.5s ", static_cast<int>(getpid()), 1, module);
    return head;
}

// A FIB in driver format: header words at their offsets, data from 32.
struct FibBytes {
    unsigned char bytes[512] = {};
    FibBytes(uint16_t command, uint8_t structType, uint16_t size) {
        memcpy(bytes + 4, &command, 2);
        bytes[6] = structType;
        memcpy(bytes + 8, &size, 2);
    }
    // Word `index` lands at 32 + 4*index, so DataWord(1, …) fills bytes 36..39.
    void DataWord(int index, uint32_t value) { memcpy(bytes + 32 + 4 * index, &value, 4); }
    const _FIB* fib() const { return reinterpret_cast<const _FIB*>(bytes); }
};

// Each table maps an int to a fixed name and falls back to an "unknown" text. The ranges have
// gaps: FIBCommand 105 is named, 106 is unknown, 128 is named again, and 704/705/706 alternate the
// same way.
TEST(TraceText, NamesEnumerationValues) {
    struct Case {
        const char* (*fn)(int);
        int value;
        const char* text;
    };
    const Case cases[] = {
        {fauxAscii_FSA_Access, 0, "FSA_ACC_READ_ONLY"},
        {fauxAscii_FSA_Access, 6, "FSA_ACC_UTILITY"},
        {fauxAscii_FSA_Access, 9, "FSA_VYX_LL_CLUSTER_MANAGER"},
        {fauxAscii_FSA_Access, 10, "unknown"},
        {fauxAscii_FSA_Avail, 0, "unknown"},
        {fauxAscii_FSA_Avail, 3, "FSA_AVL_READ_WRITE"},
        {fauxAscii_FSA_FIBStructType, 1, "TFib"},
        {fauxAscii_FSA_FIBStructType, 3, "TCtPerf"},
        {fauxAscii_FSA_FIBStructType, 4, "unknown STRUCT_TYPES"},
        {fauxAscii_FSA_FIBCommand, 1, "TestCommandResponse"},
        {fauxAscii_FSA_FIBCommand, 105, "ReinitAdapNormCommandQueue"},
        {fauxAscii_FSA_FIBCommand, 106, "unknown FIB_COMMAND"},
        {fauxAscii_FSA_FIBCommand, 128, "GetInterruptDefStatus"},
        {fauxAscii_FSA_FIBCommand, 500, "ContainerCommand"},
        {fauxAscii_FSA_FIBCommand, 704, "IsAdapterPaused"},
        {fauxAscii_FSA_FIBCommand, 705, "unknown FIB_COMMAND"},
        {fauxAscii_FSA_FIBCommand, 706, "LastMiscCommand"},
        {fauxAscii_FSA_Usage, 0, "FSA_CU_NONE"},
        {fauxAscii_FSA_Usage, 14, "FSA_CU_UX_DELETED"},
        {fauxAscii_FSA_Usage, 15, "unknown"},
        {fauxAscii_FSA_Usage, 17, "FSA_CU_UX_UNKNOWN"},
        {fauxAscii_OS_Cmd, F_GETLK, "F_GETLK"},
        {fauxAscii_OS_Cmd, F_SETLK, "F_SETLK"},
        {fauxAscii_OS_Cmd, F_SETLKW, "unknown"},
        {fauxAscii_OS_Type, F_RDLCK, "F_RDLCK"},
        {fauxAscii_OS_Type, F_WRLCK, "F_WRLCK"},
        {fauxAscii_OS_Type, F_UNLCK, "F_UNLCK"},
        {fauxAscii_OS_Whence, SEEK_END, "SEEK_END"},
        {fauxAscii_OS_Whence, 7, "unknown"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.fn(c.value), c.text) << c.value;
}

// The payload name depends on command 500, struct type 1 and the size. Size 464 names data word 1
// as a container command, size 12 names word 0 with a VM label, any other size gives an
// unknown-TFib marker carrying the size, and any other type or command gives "".
TEST(TraceText, NamesThePayloadOfContainerFibs) {
    struct Case {
        uint16_t command;
        uint8_t structType;
        uint16_t size;
        uint32_t word0, word1;
        const char* text;
    };
    const Case cases[] = {
        {500, 1, 464, 0, 3, "GET_PARTITION_INFO"},
        {500, 1, 464, 0, 0, "Null"},
        {500, 1, 464, 0, 163, "64BITS_UID_TO_CID"},
        {500, 1, 464, 0, 183, "LAST_COMMAND"},
        {500, 1, 464, 0, 5, "[unknown CTCOMMAND:5]"},
        {500, 1, 464, 0, 175, "[unknown CTCOMMAND:175]"},
        {500, 1, 12, 1, 0, "VM_NameServe"},
        {500, 1, 12, 2, 0, "[unknown MNTINFO:VMCOMMAND:2]"},
        {500, 1, 100, 1, 3, "[unknown TFib, Header.Size:100]"},
        {500, 2, 464, 0, 3, ""},  // not a TFib
        {700, 1, 464, 0, 3, ""},  // not a container command
    };
    for (const Case& c : cases) {
        FibBytes fib(c.command, c.structType, c.size);
        fib.DataWord(0, c.word0);
        fib.DataWord(1, c.word1);
        EXPECT_STREQ(fauxAscii_FSA_TFibCommand(fib.fib()), c.text) << c.word1;
    }
    int named = 0;
    // fauxAscii_FSA_CtCommand returns nullptr for unnamed values, not a marker, so counting
    // non-null results over 0..200 gives the named total of 174.
    for (int ct = 0; ct <= 200; ++ct) named += fauxAscii_FSA_CtCommand(ct) != nullptr;
    EXPECT_EQ(named, 174);
}

// The mode text is the whole mode in eight hex digits, three special-bit flags shown as t, g and
// u, then l or d, then rwx. For S_IFREG|07001, 0x8000 + 0xe01 = 0x8e01, all three flags are set,
// and only others' execute is shown.
TEST(TraceText, ShowsFileModes) {
    struct Case {
        unsigned long mode;
        const char* text;
    };
    const Case cases[] = {
        {S_IFREG | 0644, " 0x000081a4 --- -- rw-r--r--"},
        {S_IFDIR | 0755, " 0x000041ed --- -d rwxr-xr-x"},
        {S_IFLNK | 0777, " 0x0000a1ff --- l- rwxrwxrwx"},
        {S_IFCHR | 0666, " 0x000021b6 --- -- rw-rw-rw-"},  // no link
        {S_IFBLK | 0660, " 0x000061b0 --- -- rw-rw----"},  // no directory
        {S_IFREG | 07001, " 0x00008e01 tgu -- --------x"},
    };
    for (const Case& c : cases) {
        // The caller supplies a FAUX_MODE_TEXT_SIZE buffer, and the function returns that same
        // buffer filled, so its result can go straight into EXPECT_STREQ.
        char text[FAUX_MODE_TEXT_SIZE];
        EXPECT_STREQ(fauxAscii_OS_mode(text, c.mode), c.text);
    }
}

TEST(TraceText, ShowsTimesAndDeviceTypes) {
    // TZ is fixed to UTC and reloaded with tzset so the expected time texts do not depend on the
    // machine's zone. Time 0 is the epoch.
    setenv("TZ", "UTC", 1);
    tzset();
    char text[FAUX_TIME_TEXT_SIZE];
    EXPECT_STREQ(fauxAscii_OS_time_t(text, 0), "Thu Jan  1 00:00:00 1970");
    EXPECT_STREQ(fauxAscii_OS_time_t(text, 1000000000), "Sun Sep  9 01:46:40 2001");
    char ctype[FAUX_DKI_TEXT_SIZE];
    EXPECT_STREQ(fauxAscii_OS_dki_ctype(ctype, 3), "unknown");
}

// Each test gets a fresh root, UTC times, level 5 and every module on, so each dump lands in
// root/tmp/dbg.api.
class TraceDump : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vyxDumpXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("VYX_ROOT", root_.c_str(), 1);
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(mkdir((root_ + "/tmp").c_str(), 0755), 0);
        bDbgFileNameSet = 0;
        pDbgFileStream = nullptr;
        faux_nLevel = 5;
        // The mask is cleared before FsaUxDbgFileSetAll so it holds exactly that call's bits and
        // nothing left by another test.
        faux_nU64Modules = 0;
        FsaUxDbgFileSetAll();
        trace_ = root_ + "/tmp/dbg.api";
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + root_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
        unsetenv("VYX_ROOT");
    }
    std::string root_;
    std::string trace_;
};

// Command 500 with word 1 set to 178 names the container sub-command after the colon. Command 703
// has no sub-name, so its line ends at the colon. The label passed in is written after "-- ".
TEST_F(TraceDump, Fib) {
    FibBytes fib(500, 1, 464);
    fib.DataWord(1, 178);
    fauxPrint_FIB(FAUX_MOD_FIB, 3, "faos_SendReceiveFIB", fib.fib());
    FibBytes other(703, 1, 4);
    fauxPrint_FIB(FAUX_MOD_FIB, 3, "enum", other.fib());
    EXPECT_EQ(ReadFile(trace_),
              Head("FIB") +
                  "-- faos_SendReceiveFIB: Size=464, StructType=TFib, Command=ContainerCommand:"
                  "GET_CONTAINER_INFO\n" +
                  Head("FIB") + "-- enum: Size=4, StructType=TFib, Command=RequestAdapterInfo:\n");
}

TEST_F(TraceDump, RevisionQueryDiskAndLock) {
    const uint32_t revision[2] = {0x01000400, 5263};
    // The expected line reads the first word byte by byte from the low end: dash 0x00, type 0x04,
    // minor 0x00, major 0x01. The second word is printed as BN.
    fauxPrint_REVISION(FAUX_MOD_DRIVER, 3, "driver", reinterpret_cast<const FsaRevision*>(revision));

    // Twelve ints stand in for _UNIX_QUERY_DISK. Deleted=7 prints TRUE, so any nonzero flag counts
    // as true. The output order (ctr, Instance, Bus…) differs from the field order.
    int32_t query[12] = {};
    query[0] = 3;    // container
    query[1] = 1;    // bus
    query[2] = 4;    // target
    query[3] = 0;    // lun
    query[4] = 1;    // valid
    query[5] = 0;    // locked
    query[6] = 7;    // deleted
    query[7] = -1;   // instance
    // This dump prints its label as given, which already starts with "-- ". Other dumps add "-- "
    // themselves.
    fauxPrint_UnixQueryDisk(FAUX_MOD_IOCTL, 3, "-- faos_CtrGetUsage",
                            reinterpret_cast<const _UNIX_QUERY_DISK*>(query));

    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    lock.l_pid = 42;
    fauxPrint_OS_FileLock(FAUX_MOD_LOCK, 3, "faos_Lock", F_SETLK, lock);
    // A null cfio pointer produces no line, as the expected text shows.
    fauxPrint_OS_dk_cfio(FAUX_MOD_LOCK, 3, "cfio", nullptr);

    // The lock line shows psd= as this process's pid in decimal.
    char psd[32];
    snprintf(psd, sizeof psd, "%d", static_cast<int>(getpid()));
    EXPECT_EQ(ReadFile(trace_),
              Head("DRIVE") + "-- driver: BN=5263, dash=0, type=4, minor=0, major=1\n" +
                  Head("IOCTL") +
                  "-- faos_CtrGetUsage: ctr=3, Instance=-1, Bus=1, Target=4, Lun=0, Valid=TRUE, "
                  "Locked=FALSE, Deleted=TRUE\n" +
                  Head("LOCK") + "-- faos_Lock: psd=" + psd +
                  ", cmd=F_SETLK, l_type=F_WRLCK, l_whence=SEEK_SET, l_start=0, l_len=1, l_pid=42\n");
}

// The stat dump spans three lines. The continuation lines repeat the head and indent with 13
// spaces, and the times use the UTC setting.
TEST_F(TraceDump, StatAndDirent) {
    struct stat st = {};
    st.st_dev = 2049;
    st.st_ino = 77;
    st.st_mode = S_IFREG | 0600;
    st.st_nlink = 1;
    st.st_uid = 0;
    st.st_gid = 3;
    st.st_rdev = 0;
    st.st_size = 512;
    st.st_blksize = 4096;
    st.st_blocks = 8;
    st.st_atime = 0;
    st.st_mtime = 1000000000;
    st.st_ctime = 0;
    fauxPrint_OS_StatStruct(FAUX_MOD_LOCK, 4, "lockfile", &st);
    // fstat on -1 fails, so this call adds nothing to the file.
    fauxPrint_OS_FStatStruct(FAUX_MOD_LOCK, 4, "bad fd", -1);  // fstat fails: nothing

    struct dirent entry = {};
    entry.d_ino = 12;
    entry.d_off = 34;
    entry.d_reclen = 24;
    snprintf(entry.d_name, sizeof entry.d_name, "vyx0");
    // d_name is printed between single quotes after the numeric fields.
    fauxPrint_OS_dirent(FAUX_MOD_DRIVER, 4, "enum", &entry);

    EXPECT_EQ(ReadFile(trace_),
              Head("LOCK") +
                  "-- lockfile: st_dev=2049, st_ino=77, st_mode= 0x00008180 --- -- rw-------, "
                  "st_nlink=1, st_uid=0, st_gid=3,\n" +
                  Head("LOCK") + "             st_rdev=0, st_size=512, st_blksize=4096, st_blocks=8,\n" +
                  Head("LOCK") +
                  "             st_atim=Thu Jan  1 00:00:00 1970, st_mtim=Sun Sep  9 01:46:40 2001, "
                  "st_ctim=Thu Jan  1 00:00:00 1970\n" +
                  Head("DRIVE") + "-- enum: ino_t=12, d_off=34, d_reclen=24, d_name='vyx0'\n");
}

// Level 2 drops the level-3 FIB line. After the FIB module is cleared, the level-2 FIB line is
// dropped too. The failed fstat writes nothing. So the file is never created, which access
// confirms.
TEST_F(TraceDump, FollowsTheCallersModuleAndLevel) {
    faux_nLevel = 2;
    FibBytes fib(701, 1, 12);
    fauxPrint_FIB(FAUX_MOD_FIB, 3, "quiet", fib.fib());  // above the level
    FsaUxDbgFileClrModule(FAUX_MOD_FIB);
    fauxPrint_FIB(FAUX_MOD_FIB, 2, "quiet", fib.fib());  // module off
    fauxPrint_OS_FStatStruct(FAUX_MOD_LOCK, 2, "off", -1);
    struct stat st;
    ASSERT_EQ(access(trace_.c_str(), F_OK), -1);
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // /dev/null is a character device with mode 0666, which gives the expected " 0x000021b6 --- --
    // rw-rw-rw-".
    fauxPrint_OS_FStatStruct(FAUX_MOD_LOCK, 2, "null", fd);
    close(fd);
    ASSERT_EQ(stat(trace_.c_str(), &st), 0);
    std::string text = ReadFile(trace_);
    EXPECT_EQ(text.find(Head("LOCK") + "-- null: st_dev="), 0u) << text;
    EXPECT_NE(text.find("st_mode= 0x000021b6 --- -- rw-rw-rw-"), std::string::npos) << text;
}

}  // namespace
