// The container queries against a running vyxemu: the default layout a new
// user sees, a container the adapter forgets turning into a phantom, and the
// configuration kept across a restart with --state.
#include <fcntl.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_fixture.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/container/partition_cache.h"
#include "fsa/unix/driver_seam.h"
#include "fsa_container.h"
#include "fsa_test_context.h"

namespace {

// An adapter context on a descriptor of the daemon's special file.
struct Opened {
    // Members start in declaration order, so fd is opened before adapter is built on it.
    explicit Opened(const std::string& path) : fd(faux_DevOpen(path.c_str(), O_RDWR)), adapter(FSA_ACC_READ_ONLY, fd) {
        // The status is captured rather than thrown, so each test can assert on it.
        load = FsaCatchStatus([&] { CT_LoadAdapterInfo(&adapter.context); });
    }
    ~Opened() {
        // Closes only a descriptor that was actually opened.
        if (fd >= 0) (void)faux_DevClose(fd);
    }
    // Walks the container list as a cursor: a null tag asks for the first container, and each
    // later call passes the previous tag. The walk ends on the first non-success status, which
    // goes to *end, or after 100 entries.
    std::vector<FSA_CONTAINER_INFO> List(FSA_STATUS* end) {
        std::vector<FSA_CONTAINER_INFO> out;
        // A raw byte buffer of FSA_CONTAINER_INFO_BUFFER bytes, so the call may fill more than one
        // struct's worth.
        std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
        FSA_STATUS st = FsaGetContainerInfo(adapter.Handle(), 1, nullptr, info, FSA_CONTAINER_INFO_BUFFER);
        for (int i = 0; st == FSA_STS_SUCCESS && i < 100; ++i) {
            out.push_back(*info);
            // The tag is copied out first because the next call overwrites info, which it was read
            // from.
            const tag_FSA_CONTAINER tag = info->Container;
            st = FsaGetContainerInfo(adapter.Handle(), 1, &tag, info, FSA_CONTAINER_INFO_BUFFER);
        }
        *end = st;
        return out;
    }
    int fd;
    TestAdapterContext adapter;
    FSA_STATUS load = 0;
};

TEST(ContainerEmulator, DefaultLayoutForgetAndRestartWithState) {
    EmulatorFixture emu;
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    {
        Opened a(emu.devicePath(0));
        ASSERT_GE(a.fd, 0);
        ASSERT_EQ(a.load, FSA_STS_SUCCESS);
        FSA_STATUS end = 0;
        auto list = a.List(&end);
        EXPECT_EQ(end, 17u);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[0].Type, FSA_CT_VOLUME);
        EXPECT_STREQ(list[0].Name, "Data");
        EXPECT_EQ(list[1].Type, FSA_CT_MIRROR);
        EXPECT_EQ(list[1].MirrorState, 4u);
        EXPECT_EQ(list[2].Type, FSA_CT_RAID5);
        // Unary plus passes the field's value, not a reference to the field.
        EXPECT_EQ(+list[2].Size, 4ull << 30);
        EXPECT_EQ(list[2].MemberCount, 3u);

        EXPECT_EQ(emu.ctl("container 0 forget 1"), "ok");
        // Drops the library's cached view so the next walk sees the container the daemon forgot.
        CT_InvalidateCache(&a.adapter.context);
        list = a.List(&end);
        ASSERT_EQ(list.size(), 3u);
        EXPECT_EQ(list[1].IsPhantom, 1u);
        EXPECT_EQ(list[1].Type, FSA_CT_MIRROR);
        // The phantom keeps the mirror's type and its 2 GiB size.
        EXPECT_EQ(+list[1].Size, 2ull << 30);
    }
    // Stops and restarts with the same arguments, so the kept configuration is loaded again rather
    // than rebuilt.
    ASSERT_TRUE(emu.stop());
    ASSERT_TRUE(emu.start("", true)) << emu.lastError();
    Opened b(emu.devicePath(0));
    ASSERT_EQ(b.load, FSA_STS_SUCCESS);
    FSA_STATUS end = 0;
    auto list = b.List(&end);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[1].IsPhantom, 1u) << "the forgotten container stays forgotten";
    // The daemon itself lists only containers 0 and 2.
    EXPECT_EQ(emu.ctl("container 0 list"), "ok 0 2");
}

TEST(ContainerEmulator, ConfiguredContainersOfAnotherLayout) {
    EmulatorFixture emu;
    // Two 1 GiB disks with one stripe numbered 5, made of two 100 MiB members and a 128 KiB chunk.
    ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0,"buses":1,
      "disks":[{"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824}],
      "containers":[{"number":5,"type":"stripe","name":"fast","chunk":131072,
        "members":[{"disk":[0,0,0],"size":104857600},{"disk":[0,1,0],"size":104857600}]}]}]})"))
        << emu.lastError();
    Opened a(emu.devicePath(0));
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    FSA_STATUS end = 0;
    auto list = a.List(&end);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Container.id, 5u);
    EXPECT_EQ(list[0].ChunkSize, 131072u);
    // 200 MiB is the sum of the two 100 MiB members.
    EXPECT_EQ(+list[0].Size, 200ull << 20);
    EXPECT_EQ(end, 17u);
    // An extra word after the number is refused with the usage text.
    EXPECT_EQ(emu.ctl("container 0 forget 5 extra"), "error usage: container ADAPTER forget NUMBER");
}

TEST(ContainerEmulator, ABadContainerConfigurationIsRefused) {
    EmulatorFixture emu;
    // A mirror given a single member is refused, so the daemon does not start.
    EXPECT_FALSE(emu.start(R"({"adapters":[{"index":0,"containers":[{"number":1,"type":"mirror",
      "members":[{"disk":[0,0,0],"size":65536}]}]}]})"));
}

}  // namespace
