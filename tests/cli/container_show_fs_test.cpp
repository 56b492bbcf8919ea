// The layout of container show file_system.
#include <gtest/gtest.h>

#include "commands/container_show_fs.h"

namespace {

TEST(ContainerShowFileSystem, HeadingAndRow) {
    EXPECT_EQ(VcFormatFileSystemHeading(),
              "\n    Total  Free   Block Frag   Inode  Max Extend\n"
              "Ctr Size   Space  Size  Size  Density    Size\n"
              "--- ------ ------ ----- ----- ------- -----------\n");
    // Both records are zero-initialised, so every field the test leaves alone prints as zero and
    // the row does not depend on stack contents.
    FSA_FILE_SYSTEM_PARAMETERS p = {};
    p.FragmentSize = 1024;
    p.BlockSize = 8192;
    p.MaxExtension = 1610612736;  // 1.5 GB
    p.InodeDensity = 4096;
    FSA_FILE_SYSTEM_INFO i = {};
    i.ContainerNumber = 3;
    i.TotalSize = 1073741824;
    i.FreeSpace = 536870912;
    const std::string row = VcFormatFileSystemRow(p, i);
    // find returning 0 pins the container number at the very start of the row with one blank
    // before it, while the other checks only require their text somewhere in the row.
    EXPECT_EQ(0u, row.find(" 3  "));
    EXPECT_NE(std::string::npos, row.find("   8192   1024 "));
    EXPECT_EQ('\n', row.back());
    EXPECT_NE(std::string::npos, row.find("1.50GB"));
}

}  // namespace
