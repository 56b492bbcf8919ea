// Sixty-four containers of every kind on sixteen disks: the enumeration
// lists each one, and the FIBs one full enumeration sends grow linearly
// with the number of containers.
#include <string>

#include "container_fixture.h"
#include "drive_layout.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;

// n containers cycling through volume, mirror, stripe and RAID-5, spread
// over 16 disks of 1 GiB on two buses.
std::string Layout(unsigned n) {
    std::string disks, containers;
    for (int d = 0; d < 16; ++d)
        disks += std::string(d ? "," : "") + R"({"bus":)" + std::to_string(d / 8) + R"(,"target":)" +
                 std::to_string(d % 8) + R"(,"size":1073741824})";
    unsigned disk = 0;
    auto member = [&] {
        const unsigned d = disk++ % 16;
        return R"({"disk":[)" + std::to_string(d / 8) + "," + std::to_string(d % 8) + R"(,0],"size":33554432})";
    };
    static const char* kinds[] = {"volume", "mirror", "stripe", "raid5"};
    static const unsigned widths[] = {1, 2, 2, 3};
    for (unsigned i = 0; i < n; ++i) {
        std::string members;
        for (unsigned m = 0; m < widths[i % 4]; ++m) members += (m ? "," : "") + member();
        containers += std::string(i ? "," : "") + R"({"number":)" + std::to_string(i) + R"(,"type":")" + kinds[i % 4] +
                      R"(","name":"C)" + std::to_string(i) + R"(","members":[)" + members + "]}";
    }
    return R"({"adapters":[{"index":0,"buses":2,"disks":[)" + disks + R"(],"containers":[)" + containers + "]}]}";
}

uint64_t FibsOfOneEnumeration(unsigned n, size_t* listed) {
    EmulatedAdapter a(Layout(n));
    EXPECT_EQ(a.load, FSA_STS_SUCCESS);
    a.emu.ResetCounters();
    FSA_STATUS end = 0;
    *listed = a.Enumerate(&end).size();
    EXPECT_EQ(end, 17u);
    return a.emu.FibCount(500) + a.emu.FibCount(550) + a.emu.FibCount(700);
}

TEST(ContainerScale, SixtyFourContainersOnSixteenDisksEnumerate) {
    EmulatedAdapter a(Layout(64));
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    FSA_STATUS end = 0;
    auto list = a.Enumerate(&end);
    EXPECT_EQ(end, 17u);
    ASSERT_EQ(list.size(), 64u);
    static const uint32_t types[] = {FSA_CT_VOLUME, FSA_CT_MIRROR, FSA_CT_STRIPE, FSA_CT_RAID5};
    static const uint64_t sizes[] = {32 * MiB, 32 * MiB, 64 * MiB, 64 * MiB};
    static const uint32_t members[] = {1, 2, 2, 3};
    for (uint32_t i = 0; i < 64; ++i) {
        const FSA_CONTAINER_INFO& info = Info(list[i]);
        SCOPED_TRACE("container " + std::to_string(i));
        EXPECT_EQ(info.Container.id, i);
        EXPECT_EQ(info.Type, types[i % 4]);
        EXPECT_EQ(+info.Size, sizes[i % 4]);
        EXPECT_EQ(info.MemberCount, members[i % 4]);
        EXPECT_EQ(std::string(info.Name), "C" + std::to_string(i));
        // Containers 24 and above have no host special file.
        if (i >= 24) {
            EXPECT_STREQ(info.SpecialFile, "");
        }
    }
}

TEST(ContainerScale, FibsOfAnEnumerationGrowLinearly) {
    size_t l8 = 0, l16 = 0, l64 = 0;
    const uint64_t f8 = FibsOfOneEnumeration(8, &l8);
    const uint64_t f16 = FibsOfOneEnumeration(16, &l16);
    const uint64_t f64 = FibsOfOneEnumeration(64, &l64);
    ASSERT_EQ(l8, 8u);
    ASSERT_EQ(l16, 16u);
    ASSERT_EQ(l64, 64u);
    // Per container, between 8 and 16 and between 16 and 64 containers.
    const double near = static_cast<double>(f16 - f8) / 8.0;
    const double far = static_cast<double>(f64 - f16) / 48.0;
    EXPECT_GT(near, 0.0);
    EXPECT_NEAR(far, near, near * 0.15) << "8: " << f8 << " 16: " << f16 << " 64: " << f64;
    EXPECT_LT(f64, 8 * f8) << "64 containers cost at most eight times 8";
}

// The largest adapter there is: 10 buses of 16 targets with 8 LUNs each,
// 1280 disks, with a volume on the first disk, one on the 257th and one on
// the last. The walk lists all three.
std::string EveryAddress() {
    auto volume = [](int number, int bus, int target, int lun) {
        return R"({"number":)" + std::to_string(number) + R"(,"type":"volume","name":"V)" + std::to_string(number) +
               R"(","members":[{"disk":[)" + std::to_string(bus) + "," + std::to_string(target) + "," +
               std::to_string(lun) + R"(],"size":16777216}]})";
    };
    // Disk 257 (index 256) is bus 2, target 0, LUN 0.
    return vyxtest::LayoutConfig(vyxtest::kLargestDrives,
                                 "[" + volume(0, 0, 0, 0) + "," + volume(1, 2, 0, 0) + "," + volume(2, 9, 15, 7) + "]",
                                 67108864);
}

TEST(ContainerScale, AllTwelveHundredEightyDevicesOfTheLargestAdapter) {
    EmulatedAdapter a(EveryAddress());
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    FSA_STATUS end = 0;
    auto list = a.Enumerate(&end);
    EXPECT_EQ(end, 17u);
    ASSERT_EQ(list.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const FSA_CONTAINER_INFO& info = Info(list[i]);
        EXPECT_EQ(info.Container.id, i);
        EXPECT_EQ(std::string(info.Name), "V" + std::to_string(i));
        EXPECT_EQ(+info.Size, 16 * MiB);
    }
}

}  // namespace
