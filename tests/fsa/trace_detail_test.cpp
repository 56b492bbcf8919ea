// Detail slots: a failing platform call leaves its details, cut at the
// slot's width, in the catalogue text that its status shows.
#include "fsa/unix/trace.h"

#include <gtest/gtest.h>

#include "fsa_messages.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads catalogue text `id` into a zeroed 1024-byte buffer. `len` goes in as the buffer size and
// comes back as FsaGetStringA reports it. A nonzero status is recorded as a failure that names the
// id, but the buffer's text is still returned, and it is empty if nothing was written.
std::string Text(unsigned id, unsigned* stored = nullptr) {
    char buf[1024] = {};
    unsigned len = sizeof buf;
    EXPECT_EQ(FsaGetStringA(buf, &len, id), 0u) << id;
    // Only a caller that passes `stored` gets the reported length back. The tests compare it
    // before and after a write to show that the slot's room does not change.
    if (stored != nullptr) *stored = len;
    return buf;
}

// The tests expect each slot to show its first text when they start, for example the "nnn="
// placeholder checked in PairsAndTheirStatuses. That is why FsaFreeStringResources runs around
// every test and not once for the whole suite.
class DetailSlots : public ::testing::Test {
protected:
    void SetUp() override { FsaFreeStringResources(); }
    void TearDown() override { FsaFreeStringResources(); }
};

// One detail kind, the optional name, the errno value, and the exact slot text expected
// afterwards.
struct DetailCase {
    FAUX_DETAIL which;
    const char* name;  // nullptr: the pair takes no name
    int err;
    const char* text;
};

TEST_F(DetailSlots, EachPairWritesItsSlot) {
    // The cases show the cuts the format makes: errno right-aligned in three columns ("  2=", "
    // 13="). The error text is cut at 30 characters, so EAGAIN's 32-character text ends
    // "unavailab".
    const DetailCase cases[] = {
        {FAUX_DETAIL_LOCK_OPEN, nullptr, ENOENT,
         "Failed to open adapter lock file,   2=No such file or directory."},
        {FAUX_DETAIL_TRACE_OPEN, nullptr, EACCES, "Failed to open debug file,  13=Permission denied."},
        {FAUX_DETAIL_LOCK_CLOSE, nullptr, EBADF, "Failed to close adapter lock file,   9=Bad file descriptor."},
        {FAUX_DETAIL_LOCK_CREATE, nullptr, ENOSPC,
         "Failed to create adapter lock file,  28=No space left on device."},
        {FAUX_DETAIL_LOCK_FCNTL, nullptr, EAGAIN,
         "Failed to lock/unlock adapter lock file,  11=Resource temporarily unavailab."},
        {FAUX_DETAIL_IOCTL, "OPEN_GET_ADAPTER_FIB", EINVAL,
         "The driver could not execute the requested IOCTL OPEN_GET_ADAPTER_FIB,  22=Invalid argument."},
        {FAUX_DETAIL_MARK_DELETE, nullptr, EIO, "Failed to mark container for delete,   5=Input/output error."},
        {FAUX_DETAIL_TEMP_FILE, "rename", EXDEV,
         "Cannot use temporary files for delete prep or delete restore, rename caused  18=Invalid "
         "cross-device link."},
        // Cut by the format: request name at 25, operation at 10, error text at 30.
        {FAUX_DETAIL_IOCTL, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", EADDRNOTAVAIL,
         "The driver could not execute the requested IOCTL ABCDEFGHIJKLMNOPQRSTUVWXY,  99=Cannot "
         "assign requested addres."},
        {FAUX_DETAIL_TEMP_FILE, "unlink_temporary", ENOENT,
         "Cannot use temporary files for delete prep or delete restore, unlink_tem caused   2=No such "
         "file or directory."},
        // errno 0 has no text.
        {FAUX_DETAIL_IOCTL, "SENDFIB", 0, "The driver could not execute the requested IOCTL SENDFIB,   0=."},
    };
    // Each case records the format text and the slot length, formats into the slot, and then
    // checks the text, the length and the unchanged format.
    for (const DetailCase& c : cases) {
        const FAUX_DETAIL_PAIR& pair = faux_DetailPair(c.which);
        // Several cases share FAUX_DETAIL_IOCTL, so failures are tagged with the slot id and not
        // only the case's place in the table.
        SCOPED_TRACE(pair.slotId);
        unsigned before = 0, after = 0;
        std::string format = Text(pair.formatId);
        Text(pair.slotId, &before);
        // Named and unnamed pairs need different calls. Calling the wrong one for a pair returns
        // -1 and writes nothing, as MissingTextsAndWrongPairsLeaveSlotsAlone shows.
        int result = c.name != nullptr ? faux_FmtNamedErrnoDetail(c.which, c.name, c.err)
                                       : faux_FmtErrnoDetail(c.which, c.err);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Text(pair.slotId, &after), c.text);
        EXPECT_EQ(after, before);                  // the slot keeps its room
        EXPECT_EQ(Text(pair.formatId), format);    // the format is untouched
    }
}

// Each row holds the format id, slot id and status for one FAUX_DETAIL value, in enumerator order.
TEST_F(DetailSlots, PairsAndTheirStatuses) {
    const unsigned expected[][3] = {{1170, 1171, 475}, {1172, 1173, 502}, {1174, 1175, 476},
                                    {1176, 1177, 477}, {1178, 1179, 478}, {1180, 1181, 479},
                                    {1183, 1184, 481}, {1186, 1187, 483}};
    // The cast from 0..7 assumes the first eight FAUX_DETAIL enumerators are numbered from 0 in
    // the table's order.
    for (int i = 0; i < 8; ++i) {
        const FAUX_DETAIL_PAIR& pair = faux_DetailPair(static_cast<FAUX_DETAIL>(i));
        EXPECT_EQ(pair.formatId, expected[i][0]);
        EXPECT_EQ(pair.slotId, expected[i][1]);
        EXPECT_EQ(pair.status, expected[i][2]);
        // The slot is the format with its values written out as letters.
        std::string slot = Text(pair.slotId);
        // No write has happened in this test, so the slot still holds its placeholder text with
        // "nnn=" where the errno goes.
        EXPECT_NE(slot.find("nnn="), std::string::npos) << slot;
    }
}

TEST_F(DetailSlots, AnOverlongResultIsCutAtTheSlot) {
    unsigned room = 0;
    std::string initial = Text(1181, &room);
    // Name and text at their full widths and a four-digit errno: one
    // character more than the slot holds.
    const std::string name(25, 'N'), text(30, 'T');
    // The values after the two ids fill %.25s, %3d and %.30s in order. With four digits instead of
    // three the result is one character too long, and the cut drops the closing period.
    EXPECT_EQ(faux_FmtString(1180, 1181, name.c_str(), 1234, text.c_str()), 0);
    unsigned after = 0;
    EXPECT_EQ(Text(1181, &after),
              "The driver could not execute the requested IOCTL " + name + ", 1234=" + text);
    EXPECT_EQ(after, room);
    // A shorter result reads back shorter in the same room.
    EXPECT_EQ(faux_FmtIoctlFailure("SENDFIB", EIO), 0);
    EXPECT_EQ(Text(1181, &after),
              "The driver could not execute the requested IOCTL SENDFIB,   5=Input/output error.");
    EXPECT_EQ(after, room);
    // Neighbours stay as they were.
    EXPECT_EQ(Text(1180), "The driver could not execute the requested IOCTL %.25s, %3d=%.30s.");
    // Only the start of 1182 is checked. That is enough to show that a full-width write to 1181
    // did not run into the next text.
    EXPECT_EQ(Text(1182).substr(0, 10), "The system");
    EXPECT_EQ(initial.size() + 1, room);
}

TEST_F(DetailSlots, MissingTextsAndWrongPairsLeaveSlotsAlone) {
    std::string initial = Text(1181);
    // An unknown format id or slot id still makes faux_FmtString return 0, but nothing changes.
    EXPECT_EQ(faux_FmtString(9999, 1181, "SENDFIB", 5, "x"), 0);
    EXPECT_EQ(faux_FmtString(1180, 9999, "SENDFIB", 5, "x"), 0);
    // The IOCTL pair takes a name and LOCK_OPEN does not, so each call here uses the wrong
    // formatter and gets -1.
    EXPECT_EQ(faux_FmtErrnoDetail(FAUX_DETAIL_IOCTL, 5), -1);
    EXPECT_EQ(faux_FmtNamedErrnoDetail(FAUX_DETAIL_LOCK_OPEN, "x", 5), -1);
    EXPECT_EQ(Text(1181), initial);
}

TEST_F(DetailSlots, TraceFileFailureFillsTheDebugFileSlot) {
    char tmpl[] = "/tmp/vyxDetailXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    // The trace file's default name is built under VYX_ROOT as root/tmp/dbg.api, so the test needs
    // the tmp directory created.
    setenv("VYX_ROOT", root.c_str(), 1);
    ASSERT_EQ(mkdir((root + "/tmp").c_str(), 0755), 0);
    // Setting the globals directly turns tracing on at level 1, forces the name to be looked up
    // again, and drops any open stream.
    faux_nLevel = 1;
    bDbgFileNameSet = 0;
    pDbgFileStream = nullptr;

    std::string missing = root + "/no-such-dir/trace";
    FsaUxDbgFileSetName(&missing[0]);
    // 502 is the status of the TRACE_OPEN pair (1172, 1173, 502), and its slot 1173 now holds the
    // ENOENT text.
    EXPECT_EQ(FsaUxDbgFileInUse(), 502u);
    EXPECT_EQ(Text(1173), "Failed to open debug file,   2=No such file or directory.");

    std::string link = root + "/tmp/dbg.api";
    // The symlink at the default name points at a path that does not exist. Clearing
    // bDbgFileNameSet sends the name back to that default, and the open is refused with errno 40,
    // whose text is cut at 30 characters.
    ASSERT_EQ(symlink((root + "/victim").c_str(), link.c_str()), 0);
    bDbgFileNameSet = 0;
    EXPECT_EQ(FsaUxDbgFileOpenEmptyClose(), 502u);
    EXPECT_EQ(Text(1173), "Failed to open debug file,  40=Too many levels of symbolic li.");

    // Removes the whole temporary tree and unsets VYX_ROOT so later tests do not see this root.
    std::string cmd = "rm -rf '" + root + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    unsetenv("VYX_ROOT");
}

}  // namespace
