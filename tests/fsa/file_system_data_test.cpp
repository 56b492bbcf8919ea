// The file-system query of a container: this platform's host side has no
// such file system, so a local container answers 514; the guard's refusals
// come first.
#include "container_fixture.h"
#include "fsa_file_system.h"

namespace {

TEST(FileSystemData, LocalContainersAnswer514AndTheGuardComesFirst) {
    EmulatedAdapter a;
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    tag_FSA_CONTAINER c = {0, 0, 0};
    FSA_FILE_SYSTEM_PARAMETERS parameters = {};
    FSA_FILE_SYSTEM_INFO info = {};
    EXPECT_EQ(514u, FsaGetFileSystemData(a.handle(), &c, &parameters, &info));
    EXPECT_EQ(0u, info.TotalSize);
    EXPECT_EQ(9u, FsaGetFileSystemData(reinterpret_cast<void*>(uintptr_t{77}), &c, &parameters, &info));
    EmulatedAdapter unknown("", FSA_ACC_UNKNOWN);
    EXPECT_EQ(123u, FsaGetFileSystemData(unknown.handle(), &c, &parameters, &info));
}

}  // namespace
