// The layout of disk_set list: its heading with and without the Created
// column and the two lines of one disk set.
#include <gtest/gtest.h>

#include <cstring>

#include "commands/disk_set_cmds.h"

namespace {

// Info zero-fills the struct first, so sparePool and hostManaged start at 0, and the lines show NO
// under OS Managed and Spare. The creator and owner hold the same value, and all 2 members are
// attached, which shows as YES under Attached.
FSA_DISK_SET_INFO Info() {
    FSA_DISK_SET_INFO i{};
    // The number prints as 0x and 16 hex digits. The 32-bit creator is widened the same way, so
    // 0x0a1b2c00 reads 0x000000000a1b2c00.
    i.number = 0x06b058cc7e00aac0ull;
    i.creator = 0x0a1b2c00;
    std::strcpy(i.label, "DS1");
    i.owner = 0x0a1b2c00;
    i.memberCount = 2;
    i.attached = 2;
    i.channelKind = 1;
    // This timestamp prints only when the Created column is asked for. It shows unpadded, as
    // 12/5/2026-22:48:7.
    i.created = FSA_DISK_SET_TIME{2026, 12, 5, 22, 48, 7, 0, 0};
    return i;
}

// Passing true adds the Created column. That puts a blank after Attached on the first heading
// line, and a fifteen-dash rule under Created.
TEST(DiskSetList, Headings) {
    EXPECT_EQ("\nDiskset ID         Creator ID         Owner              Disks  Attached\n"
              "OS Managed         Label                                 Shared Spare\n"
              "------------------ ------------------ ------------------ ------ -------- \n",
              VcFormatDiskSetHeading(false));
    EXPECT_EQ("\nDiskset ID         Creator ID         Owner              Disks  Attached \n"
              "OS Managed         Label                                 Shared Spare    Created\n"
              "------------------ ------------------ ------------------ ------ -------- ---------------\n",
              VcFormatDiskSetHeading(true));
}

TEST(DiskSetList, LinesOfOneSet) {
    FSA_DISK_SET_INFO i = Info();
    // The Owner column shows the name string passed in, here "VYX0". Channel kind 1 shows YES
    // under Shared.
    EXPECT_EQ("0x06b058cc7e00aac0 0x000000000a1b2c00 VYX0                    2      YES\n"
              "NO                 DS1                                      YES       NO\n",
              VcFormatDiskSetLines(i, "VYX0", false));
    i.attached = 0;
    i.channelKind = 3;
    i.sparePool = 1;
    i.hostManaged = 1;
    i.label[1] = '\n';  // adapter text is shown without control characters
    EXPECT_EQ("0x06b058cc7e00aac0 0x000000000a1b2c00 Unowned                 2      ???\n"
              "YES                D?1                                      MIX      YES 12/5/2026-22:48:7 \n",
              VcFormatDiskSetLines(i, "Unowned", true));
    i.attached = 1;
    i.channelKind = 2;
    // Attached 1 of 2 shows NO, and channel kind 2 shows NO under Shared. The 24-character name
    // pushes the count to the right, so only the order of the fields is checked.
    const std::string lines = VcFormatDiskSetLines(i, "A-very-long-adapter-name", false);
    EXPECT_NE(std::string::npos, lines.find("A-very-long-adapter-name     2       NO\n")) << lines;
    // Spare is still YES because sparePool was set to 1 above. With false, no Created field
    // follows.
    EXPECT_NE(std::string::npos, lines.find("   NO      YES\n")) << lines;
}

}  // namespace
