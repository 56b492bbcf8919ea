// The grouped kinds (a stripe of mirrors, a volume of mirrors, a stripe of
// RAID-5 groups) created through the library against the emulator: the
// adapter builds the container over hidden member containers, the library
// reads back the kind it was asked for, and vyxcli lists the container with
// its members.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "emulator_fixture.h"
#include "fsa_container.h"
#include "fsa_open.h"
#include "open_support.h"
#include "vyxcli_harness.h"

namespace {

using open_test::OpenEnv;

const char* kDisks = R"({"adapters":[{"index":0,"disks":[
    {"bus":0,"target":0,"lun":0,"size":8589934592},{"bus":0,"target":1,"lun":0,"size":8589934592},
    {"bus":0,"target":2,"lun":0,"size":8589934592},{"bus":1,"target":0,"lun":0,"size":8589934592},
    {"bus":1,"target":1,"lun":0,"size":8589934592},{"bus":1,"target":2,"lun":0,"size":8589934592}]}]})";

struct Case {
    FSA_CONTAINER_TYPE type;
    unsigned devices;
    unsigned members;         // member containers the adapter builds
    FSA_CONTAINER_TYPE memberType;
    const char* row;          // the listing's row of the container
    const char* memberRow;    // and of its first member (the highest hidden number free)
};

TEST(ContainerGroupedE2e, TheAdapterBuildsEachGroupedKind) {
    OpenEnv env(kDisks);
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, open_test::kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    const Case cases[] = {
        {FSA_CT_RAID10, 4, 2, FSA_CT_MIRROR, " 0    Stripe  128MB       64KB ", "  63  Mirror 64.0MB "},
        {15, 4, 2, FSA_CT_MIRROR, " 1    Volume  128MB            ", "  61  Mirror 64.0MB "},
        {26, 6, 2, FSA_CT_RAID5, " 2    Stripe  256MB       64KB ", "  59  RAID-5  128MB       64KB "},
    };
    std::string listing = "open vyx0\n";
    for (unsigned i = 0; i < 3; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("type " + std::to_string(c.type));
        std::vector<FSA_STORAGE_DEVICE_SPACE> spaces(c.devices);
        for (unsigned d = 0; d < c.devices; ++d) {
            spaces[d].device.scsi.bus = static_cast<uint8_t>(d % 6 / 3);
            spaces[d].device.scsi.target = static_cast<uint8_t>(d % 3);
            spaces[d].start = 65536 + (static_cast<uint64_t>(i) << 27);
            spaces[d].size = 64ull << 20;
        }
        tag_FSA_CONTAINER made{};
        const char label[16] = {'G', 'r', 'o', 'u', 'p', static_cast<char>('0' + i)};
        ASSERT_EQ(FsaCreatePrimaryContainer(handle, &made, c.type, label, c.devices, spaces.data(), 65536, nullptr), 1u);
        EXPECT_EQ(made.id, i);
        FSA_CONTAINER_INFO* info = static_cast<FSA_CONTAINER_INFO*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER));
        ASSERT_EQ(FsaGetContainerInfo(handle, 0, &made, info, FSA_CONTAINER_INFO_BUFFER), 1u);
        EXPECT_EQ(info->ExtendedType, c.type);
        EXPECT_EQ(info->MemberCount, c.members);
        EXPECT_EQ(info->IsUnprotected, 0u);
        for (unsigned m = 0; m < info->MemberCount && m < c.members; ++m) {
            tag_FSA_CONTAINER member = info->Members[m].container;
            FSA_CONTAINER_INFO* mi = static_cast<FSA_CONTAINER_INFO*>(std::calloc(1, FSA_CONTAINER_INFO_BUFFER));
            ASSERT_EQ(FsaGetContainerInfo(handle, 0, &member, mi, FSA_CONTAINER_INFO_BUFFER), 1u);
            EXPECT_EQ(mi->Type, c.memberType);
            EXPECT_EQ(mi->MemberCount, c.devices / c.members);
            std::free(mi);
        }
        std::free(info);
        listing += "container list " + std::to_string(i) + "\n";
    }
    // The creations scrub what they built.
    const std::string jobs = env.emu.ctl("job 0 list");
    EXPECT_NE(jobs.find(":105:"), std::string::npos) << jobs;
    EXPECT_NE(jobs.find(":107:"), std::string::npos) << jobs;
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);

    const vyxclitest::CliRun r = vyxclitest::RunProgram({VYXCLI_BIN, "-s"}, env.emu.root(), listing + "exit\n");
    EXPECT_EQ(r.out.find("Command Error"), std::string::npos) << r.out;
    for (const Case& c : cases) {
        const size_t row = r.out.find(c.row);
        ASSERT_NE(row, std::string::npos) << c.row << "\n" << r.out;
        EXPECT_NE(r.out.find(c.memberRow, row), std::string::npos) << c.memberRow << "\n" << r.out;
    }
}

}  // namespace
