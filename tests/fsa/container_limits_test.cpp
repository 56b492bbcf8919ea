// The adapter's two creation limits, through the library's entry points
// against the emulator in the test process: its container slots (64: the
// 64th container is made, the 65th has no number left) and its partition
// table (256 partitions: the 256th is made, one more is refused), on
// adapters of 8 drives up to the largest (1280). Idle drives' free space is
// no partition, and partitions are not container slots. A refused request
// sends nothing and leaves the adapter as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container_fixture.h"
#include "drive_layout.h"
#include "fsa/container/ct_ops.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa_errors.h"
#include "test_names.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;

// drives drives in the benches' layout (buses of 16 targets of 8 LUNs), of
// 1 GiB each; containers volumes 0, 1, ... holding partitions partitions of
// 16 MiB between them (as evenly as can be), partition k on drive k.
std::string Layout(int drives, int containers, int partitions) {
    std::string c = "[";
    int k = 0;
    for (int n = 0; n < containers; ++n) {
        const int members = partitions / containers + (n < partitions % containers ? 1 : 0);
        c += std::string(n ? "," : "") + R"({"number":)" + std::to_string(n) + R"(,"type":"volume","members":[)";
        for (int m = 0; m < members; ++m, ++k) {
            const vyxtest::LayoutDrive d = vyxtest::DriveAt(k % drives);
            c += std::string(m ? "," : "") + R"({"disk":[)" + std::to_string(d.bus) + "," + std::to_string(d.target) +
                 "," + std::to_string(d.lun) + R"(],"size":16777216})";
        }
        c += "]}";
    }
    return vyxtest::LayoutConfig(drives, c + "]", 1073741824);
}

FSA_STORAGE_DEVICE_SPACE SpaceOn(int drive, uint64_t start, uint64_t size) {
    const vyxtest::LayoutDrive d = vyxtest::DriveAt(drive);
    FSA_STORAGE_DEVICE_SPACE s{};
    s.device.scsi.bus = static_cast<uint8_t>(d.bus);
    s.device.scsi.target = static_cast<uint8_t>(d.target);
    s.device.scsi.lun = static_cast<uint8_t>(d.lun);
    s.start = start;
    s.size = size;
    return s;
}

enum class Step { Volume, Mirror, Extend };

struct LimitCase {
    const char* what;
    int drives, containers, partitions;
    Step step;
    FSA_STATUS status;  // 1: made
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.what; }

class CreationLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(CreationLimits, HoldAtTheLimitAndRefuseOnePast) {
    const LimitCase& c = GetParam();
    EmulatedAdapter a(Layout(c.drives, c.containers, c.partitions));
    ASSERT_EQ(a.load, 1u);
    uint32_t held = 0;
    ASSERT_EQ(FsaCatchStatus([&] { held = CT_CountPartitionsHeld(a.ctx()); }), 1u);
    ASSERT_EQ(held, static_cast<uint32_t>(c.partitions)) << "the layout's partitions, and no free space counted";
    const std::string before = a.emu.Control("container 0 list");
    // Far past the partitions the layout placed on the last drive.
    const int last = c.drives - 1;
    FSA_STATUS st = 0;
    uint32_t added = 0;
    tag_FSA_CONTAINER out{};
    if (c.step == Step::Volume) {
        const FSA_STORAGE_DEVICE_SPACE s = SpaceOn(last, 512 * MiB, 16 * MiB);
        st = FsaCreatePrimaryContainer(a.handle(), &out, 3, nullptr, 1, &s, 0, nullptr);
        added = 1;
    } else if (c.step == Step::Mirror) {
        const FSA_STORAGE_DEVICE_SPACE s[2] = {SpaceOn(last, 512 * MiB, 16 * MiB), SpaceOn(last - 1, 512 * MiB, 16 * MiB)};
        st = FsaCreatePrimaryContainer(a.handle(), &out, 1, nullptr, 2, s, 0, nullptr);
        added = 2;
    } else {
        tag_FSA_CONTAINER volume{};
        ASSERT_EQ(FsaCatchStatus([&] { CT_GetStandardID(a.ctx(), &volume, 0); }), 1u);
        FSA_STORAGE_DEVICE_SPACE s = SpaceOn(last, 512 * MiB, 32 * MiB);
        st = FsaGrowPrimaryVolumeSet(a.handle(), &volume, &s, 0);
        added = 1;
    }
    EXPECT_EQ(st, c.status) << c.what;
    const std::string creates = a.emu.Control("count ct 179"), grows = a.emu.Control("count ct 44");
    CT_InvalidateCache(a.ctx());
    uint32_t after = 0;
    ASSERT_EQ(FsaCatchStatus([&] { after = CT_CountPartitionsHeld(a.ctx()); }), 1u);
    if (c.status == 1) {
        EXPECT_EQ(after, held + added) << c.what;
        if (c.step != Step::Extend) {
            EXPECT_NE(a.emu.Control("container 0 list"), before) << c.what;
        }
        return;
    }
    // Refused before anything was sent: the adapter is as it was.
    EXPECT_EQ(creates, "ok 0") << c.what;
    EXPECT_EQ(grows, "ok 0") << c.what;
    EXPECT_EQ(after, held) << c.what;
    EXPECT_EQ(a.emu.Control("container 0 list"), before) << c.what;
    char text[320] = {};
    (void)FsaGetErrorTextA(st, text);  // the text is what is checked
    const char* expected = st == 17    ? "no free container number is left"
                           : st == 89  ? "partition table of the controller has no room"
                           : st == 528 ? "partition table of the controller is full (256 partitions)"
                                       : "?";
    EXPECT_NE(std::string(text).find(expected), std::string::npos) << text;
}

constexpr FSA_STATUS kMade = 1, kNoNumber = 17, kTableFull = 89, kTooManyPartitions = 528;

INSTANTIATE_TEST_SUITE_P(
    Table, CreationLimits,
    ::testing::Values(
        // The first container, whatever the number of idle drives.
        LimitCase{"8 drives, the first volume", 8, 0, 0, Step::Volume, kMade},
        LimitCase{"255 drives, the first volume", 255, 0, 0, Step::Volume, kMade},
        LimitCase{"255 drives, the second volume", 255, 1, 1, Step::Volume, kMade},
        LimitCase{"256 drives, the first volume", 256, 0, 0, Step::Volume, kMade},
        LimitCase{"256 drives, the first mirror", 256, 0, 0, Step::Mirror, kMade},
        LimitCase{"1280 drives, the first volume", 1280, 0, 0, Step::Volume, kMade},
        LimitCase{"1280 drives, a volume grows", 1280, 1, 1, Step::Extend, kMade},
        // The container slots: the 64th container is made, the 65th has
        // no number.
        LimitCase{"8 drives, the 64th container", 8, 63, 63, Step::Volume, kMade},
        LimitCase{"8 drives, the 65th container", 8, 64, 64, Step::Volume, kNoNumber},
        LimitCase{"256 drives, the 64th container and 256th partition", 256, 63, 255, Step::Volume, kMade},
        LimitCase{"1280 drives, the 64th container and 256th partition", 1280, 63, 255, Step::Volume, kMade},
        LimitCase{"1280 drives, the 65th container", 1280, 64, 255, Step::Volume, kNoNumber},
        LimitCase{"1280 drives, 64 containers, the 256th partition", 1280, 64, 255, Step::Extend, kMade},
        // The partition table: one past 256 is refused, whatever adds it.
        LimitCase{"255 drives, a volume past 256 partitions", 255, 63, 256, Step::Volume, kTableFull},
        LimitCase{"1280 drives, a volume past 256 partitions", 1280, 63, 256, Step::Volume, kTableFull},
        LimitCase{"1280 drives, a mirror of the 256th and 257th", 1280, 62, 255, Step::Mirror, kTableFull},
        LimitCase{"1280 drives, a mirror of the 255th and 256th", 1280, 62, 254, Step::Mirror, kMade},
        LimitCase{"1280 drives, a volume grows past 256 partitions", 1280, 63, 256, Step::Extend, kTooManyPartitions},
        LimitCase{"256 drives, 64 containers, a volume grows past 256", 256, 64, 256, Step::Extend,
                  kTooManyPartitions}),
    vyxtest::FieldName(&LimitCase::what));

}  // namespace
