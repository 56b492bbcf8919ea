// The small transport queries on an open adapter: waiting for an
// adapter-initiated block without an event thread, the SCSI method word and
// the node names.
#include <cstring>

#include "open_support.h"

#include "fsa/unix/faos.h"
#include "fsa_fib.h"

using open_test::kApiRevision;
using open_test::OpenEnv;

namespace {

// Carries the environment to the raising thread, which receives only a void pointer.
struct RaiseLater {
    OpenEnv* env;
};

// Runs on its own thread: after 200 ms it has the emulator raise a block for adapter 0 with
// command 700, so the block usually arrives while the test thread is already inside the wait call.
void* RaiseEventAfterAWhile(void* arg) {
    auto* raise = static_cast<RaiseLater*>(arg);
    faos_Sleep(200);
    raise->env->emu.ctl("aif 0 700 1 0 3");
    return nullptr;
}

TEST(OpenQueries, ServerWaitGetsTheNextAdapterInitiatedBlock) {
    OpenEnv env(R"({"adapters":[{"index":0}]})");
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    void* partner = nullptr;
    // A low-level read-write open has no event thread of its own.
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_LL_READ_WRITE, &handle, &partner), 1u);

    RaiseLater raise{&env};
    faos_CreateThread(RaiseEventAfterAWhile, &raise);
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    int got = 0;
    // This open has no event thread, so this call takes the block raised by the other thread, and
    // got reports one block.
    EXPECT_EQ(FsaSrvWaitAndGetAsyncFib(handle, &fib, &got), 1u);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(fib.Header.Command, 700);
    uint32_t kind = 0, code = 0;
    // The raised words land in order: the 1 at offset 0 and the 3 at offset 8 of the data,
    // matching the 1 and 3 of the ctl string.
    std::memcpy(&kind, fib.data, 4);
    std::memcpy(&code, fib.data + 8, 4);
    EXPECT_EQ(kind, 1u);
    EXPECT_EQ(code, 3u);

    FSA_NODE_INFO node;
    // On a known handle the call returns a pointer to the adapter name it just filled.
    EXPECT_EQ(FsaGetNodeInfo(handle, &node), static_cast<void*>(node.AdapterName));
    EXPECT_EQ(std::wstring(node.AdapterName), L"VYX0");
    EXPECT_EQ(std::wstring(node.HostName), L".");
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
}

TEST(OpenQueries, UnknownHandles) {
    // A pointer value that no open in this test returned.
    void* unknown = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7fff0000));
    _FIB fib;
    // Preset to nonzero, so the test shows that the failing call clears it.
    int got = 5;
    EXPECT_EQ(FsaSrvWaitAndGetAsyncFib(unknown, &fib, &got), 9u);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(FsaGetScsiMethod(unknown), 0u);
    FSA_NODE_INFO node;
    // Non-empty names, so the test shows that an unknown handle still blanks both.
    node.HostName[0] = L'x';
    node.AdapterName[0] = L'y';
    EXPECT_EQ(FsaGetNodeInfo(unknown, &node), static_cast<void*>(&node));
    EXPECT_EQ(node.HostName[0], 0);
    EXPECT_EQ(node.AdapterName[0], 0);
    EXPECT_EQ(FsaGetNodeInfo(unknown, nullptr), nullptr);
}

}  // namespace
