// Containers made on an emulated adapter (container_fixture.h): the extents
// they are made of, and the emulator's own record of what adapter 0 holds,
// to see what a creation left there.
#ifndef TESTS_FSA_CREATION_FIXTURE_H
#define TESTS_FSA_CREATION_FIXTURE_H

#include <cstdint>

#include "config.h"
#include "container_fixture.h"
#include "emulator.h"

// size bytes from start on the drive at (bus, target), LUN 0.
inline FSA_STORAGE_DEVICE_SPACE Space(int bus, int target, uint64_t start, uint64_t size) {
    FSA_STORAGE_DEVICE_SPACE s{};
    s.device.scsi.bus = static_cast<uint8_t>(bus);
    s.device.scsi.target = static_cast<uint8_t>(target);
    s.start = start;
    s.size = size;
    return s;
}

struct CreationAdapter : EmulatedAdapter {
    using EmulatedAdapter::EmulatedAdapter;
    const vyxemu::AdapterConfig& Config() { return emu.Emulator().Adapter(0)->Config(); }
    // A configured container by its number; null when the adapter has none.
    const vyxemu::ContainerConfig* Find(uint32_t number) {
        for (const vyxemu::ContainerConfig& c : Config().containers)
            if (c.configured && c.number == number) return &c;
        return nullptr;
    }
};

#endif
