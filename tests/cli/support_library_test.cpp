// The handler support on the real library and an emulated adapter: open
// through the open command, then the container and free-space fix-ups and
// the create-success message against the emulator's default layout.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "cli_capture.h"
#include "emulator_fixture.h"
#include "framework/handler_support.h"
#include "framework/program.h"
#include "fsa_container.h"
#include "fsa_open.h"

namespace {

class OnEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start()) << emu.lastError();
        setenv("VYX_ROOT", emu.root().c_str(), 1);
        mkdir((emu.root() + "/tmp").c_str(), 0755);
        SetUpCli(cli, HostFacts());
        ASSERT_EQ(cli.SendLine("open vyx0"), 1) << cli.Take();
        cli.Take();
    }
    void TearDown() override {
        cli.SendLine("close");
        unsetenv("VYX_ROOT");
    }
    void* Handle() {
        return reinterpret_cast<void*>(static_cast<uintptr_t>(cli.GetCommonInfo()->adapterHandle));
    }
    EmulatorFixture emu;
    CaptureCli cli;
};

TEST_F(OnEmulator, ExistingContainerGetsItsUidAndSerial) {
    CParamContainer c;
    c.Set(1, 0, 0);
    EXPECT_EQ(FixUpExistingContainer(&cli, c), 1) << cli.Take();
    EXPECT_EQ(c.GetContainerSerialNumber(), 0x0A1B2C00u);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{1, 0, 0x0A1B2C00};
    ASSERT_EQ(FsaGetContainerInfo(Handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), 1u);
    EXPECT_EQ(c.GetContainerUid(), info->Container.uid);
}

TEST_F(OnEmulator, FreeSpaceOfTheAdapterIsFoundAndTakenInPieces) {
    // The first free extent of at least 2 MiB in the adapter's order.
    FSA_PARTITION_INFO p;
    FSA_STATUS st = FsaGetFsaPartitionInfo(Handle(), 1, nullptr, &p);
    while (st == 1 && !(p.State == 0 && p.Partition.size >= (2u << 20)))
        st = FsaGetFsaPartitionInfo(Handle(), 1, &p.Partition, &p);
    ASSERT_EQ(st, 1u) << "the default layout has free space";
    const FSA_SCSI_DEVICE& d = p.Partition.device.scsi;

    CVCString text;
    text.Format("((%u,%u,%u),1M)", d.bus, d.target, d.lun);
    CParamFreeSpace a, b;
    int pos = 0;
    ASSERT_EQ(a.Parse(text, pos), 1);
    pos = 0;
    ASSERT_EQ(b.Parse(text, pos), 1);
    ASSERT_EQ(FixUpFreeSpace(&cli, a, 0), 1) << cli.Take();
    ASSERT_EQ(FixUpFreeSpace(&cli, b, 1), 1) << cli.Take();
    unsigned long long oa = 0, ob = 0;
    a.GetOffset(oa);
    b.GetOffset(ob);
    // The first piece starts at the first free extent of the device that
    // holds a megabyte; the second follows it.
    const uint64_t start = p.Partition.start;
    EXPECT_LE(oa, start);
    EXPECT_EQ(ob, oa + (1u << 20));

    // A size no free extent holds.
    text.Format("((%u,%u,%u),4096G)", d.bus, d.target, d.lun);
    CParamFreeSpace huge;
    pos = 0;
    ASSERT_EQ(huge.Parse(text, pos), 1);
    EXPECT_EQ(FixUpFreeSpace(&cli, huge, 0), 0);
    EXPECT_NE(cli.Take().find("bytes cannot be found on device"), std::string::npos);
}

TEST_F(OnEmulator, CreateSuccessMessage) {
    VC_CONTAINER_ID id;
    id.number = 0;
    id.serial = 0x0A1B2C00;
    vcos_displayCreateSuccess(&cli, &id);
    std::string out = cli.Take();
    EXPECT_EQ(out.rfind("Container 0 created", 0), 0u) << out;
    id.number = 40;
    vcos_displayCreateSuccess(&cli, &id);
    EXPECT_EQ(cli.Take(), "Container 40 created");
}

}  // namespace
