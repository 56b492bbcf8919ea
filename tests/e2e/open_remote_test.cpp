// A name with another host's part opens remotely: a remote context and its
// handle live only for the attempt, which this platform's network service
// answers with 514. When the remote side answers 368 the adapter is opened
// locally with the adapter part alone.
#include "open_support.h"

#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/open.h"

using open_test::kApiRevision;
using open_test::OpenEnv;

namespace {

// Holds what the remote-open hook last saw and the status it answers with. The default is 514, the
// same status the platform gives without a hook.
struct Seen {
    uint32_t handle = 0;
    uint32_t connection = 0;
    uint32_t access = 0;
    FSA_STATUS answer = 514;
};
// Global because the hook is a plain function whose only input is the context.
Seen g_seen;

FSA_STATUS RecordingOpen(FSAAPI_CONTEXT* context) {
    g_seen.handle = context->handle;
    g_seen.connection = context->connectionType;
    g_seen.access = context->access;
    // While the hook runs, the temporary context can already be found through its handle.
    EXPECT_EQ(context, UtilGetContextFromHandle(context->handle));
    return g_seen.answer;
}

TEST(OpenRemote, AnotherHostGets514AndLeavesNoHandle) {
    OpenEnv env("");
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    // Preset to a non-null value, so the test shows that a failed open writes null.
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(514u, FsaOpenAdapterA("\\\\otherhost\\vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr));
    EXPECT_EQ(nullptr, handle);

    g_seen = Seen();
    FsaSetRemoteOpenForTest(RecordingOpen);
    EXPECT_EQ(514u, FsaOpenAdapterA("\\\\otherhost\\vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr));
    // The hook is removed before the checks below, so a failed ASSERT cannot leave it set for
    // later tests.
    FsaSetRemoteOpenForTest(nullptr);
    EXPECT_EQ(nullptr, handle);
    ASSERT_NE(0u, g_seen.handle);
    EXPECT_EQ(static_cast<uint32_t>(FSA_CONNECTION_REMOTE), g_seen.connection);
    EXPECT_EQ(static_cast<uint32_t>(FSA_ACC_READ_WRITE), g_seen.access);
    // After the attempt, the remote handle no longer resolves to any context.
    EXPECT_EQ(nullptr, UtilGetContextFromHandle(g_seen.handle));
}

TEST(OpenRemote, Answer368OpensTheAdapterLocally) {
    OpenEnv env("");
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    g_seen = Seen();
    // An answer of 368 makes the open fall back to opening the adapter part locally.
    g_seen.answer = 368;
    FsaSetRemoteOpenForTest(RecordingOpen);
    void* handle = nullptr;
    const FSA_STATUS st = FsaOpenAdapterA("\\\\otherhost\\vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr);
    FsaSetRemoteOpenForTest(nullptr);
    ASSERT_EQ(1u, st);
    ASSERT_NE(nullptr, handle);
    // The local open gets a handle of its own, not the one the remote attempt used.
    EXPECT_NE(g_seen.handle, FsaHandleValue(handle));
    FSA_GENERAL_INFO info;
    FsaGetGeneralInformation(handle, &info);
    EXPECT_EQ(std::wstring(info.AdapterName), L"VYX0");
    EXPECT_EQ(std::wstring(info.HostName), L".");
    EXPECT_EQ(1u, FsaCloseAdapter(handle));
}

}  // namespace
