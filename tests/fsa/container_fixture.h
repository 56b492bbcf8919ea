// A hand-built open adapter on the emulator running inside the test process:
// the context's channel is a descriptor of the in-process emulator, and the
// container layer's adapter information is read as an open reads it.
#ifndef TESTS_FSA_CONTAINER_FIXTURE_H
#define TESTS_FSA_CONTAINER_FIXTURE_H

#include <fcntl.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa_container.h"
#include "fsa_test_context.h"
#include "inproc_emulator.h"

struct EmulatedAdapter {
    explicit EmulatedAdapter(const std::string& config = "", uint32_t access = FSA_ACC_READ_WRITE)
        : emu(config), fd(emu.Open("/dev/vyx0", O_RDWR)), adapter(access, fd) {
        load = FsaCatchStatus([&] { CT_LoadAdapterInfo(ctx()); });
    }
    FSAAPI_CONTEXT* ctx() { return &adapter.context; }
    void* handle() { return adapter.Handle(); }

    // Every container of an enumeration, in order; the walk's end status.
    std::vector<std::vector<uint8_t>> Enumerate(FSA_STATUS* end = nullptr) {
        std::vector<std::vector<uint8_t>> out;
        std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
        FSA_STATUS st = FsaGetContainerInfo(handle(), 1, nullptr, info, FSA_CONTAINER_INFO_BUFFER);
        for (int guard = 0; st == FSA_STS_SUCCESS && guard < 200; ++guard) {
            out.push_back(buffer);
            tag_FSA_CONTAINER tag = info->Container;
            st = FsaGetContainerInfo(handle(), 1, &tag, info, FSA_CONTAINER_INFO_BUFFER);
        }
        if (end != nullptr) *end = st;
        return out;
    }

    InProcessEmulator emu;
    int fd;
    TestAdapterContext adapter;
    FSA_STATUS load = 0;
};

inline const FSA_CONTAINER_INFO& Info(const std::vector<uint8_t>& b) {
    return *reinterpret_cast<const FSA_CONTAINER_INFO*>(b.data());
}

#endif
