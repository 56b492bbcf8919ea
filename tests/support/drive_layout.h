// The drive layout of the large adapters the tests and benches build: buses
// of 16 targets of 8 LUNs, drive d at bus d / 128, target d / 8 % 16, LUN
// d % 8, so that drive numbers count slices. The largest adapter holds 1280
// drives on 10 buses (bench/layout.sh writes the same layout).
#ifndef TESTS_SUPPORT_DRIVE_LAYOUT_H
#define TESTS_SUPPORT_DRIVE_LAYOUT_H

#include <cstdint>
#include <string>

namespace vyxtest {

constexpr int kLayoutTargets = 16, kLayoutLuns = 8, kLayoutBusDrives = kLayoutTargets * kLayoutLuns;
constexpr int kLargestBuses = 10, kLargestDrives = kLargestBuses * kLayoutBusDrives;
// The benches' drive: 73 GB.
constexpr uint64_t kLayoutDriveSize = 73407865856ull;

struct LayoutDrive {
    int bus, target, lun;
};
constexpr LayoutDrive DriveAt(int d) { return {d / kLayoutBusDrives, d / kLayoutLuns % kLayoutTargets, d % kLayoutLuns}; }

// Adapter 0 of an emulator configuration with drives drives of size bytes
// in the layout, on as many buses as they fill; containers, when given, is
// the configuration's "containers" array (the adapter has none otherwise).
inline std::string LayoutConfig(int drives, const std::string& containers = "", uint64_t size = kLayoutDriveSize) {
    std::string c = R"({"adapters":[{"index":0,"buses":)" +
                    std::to_string((drives + kLayoutBusDrives - 1) / kLayoutBusDrives) + R"(,"disks":[)";
    for (int d = 0; d < drives; ++d) {
        const LayoutDrive at = DriveAt(d);
        if (d > 0) c += ',';
        c += R"({"bus":)" + std::to_string(at.bus) + R"(,"target":)" + std::to_string(at.target) + R"(,"lun":)" +
             std::to_string(at.lun) + R"(,"size":)" + std::to_string(size) + "}";
    }
    c += "]";
    if (!containers.empty()) c += R"(,"containers":)" + containers;
    return c + "}]}";
}

}  // namespace vyxtest

#endif
