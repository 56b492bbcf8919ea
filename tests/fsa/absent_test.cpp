// Entry points of features this platform lacks: each gives its fixed answer,
// calls no callback, writes no buffer and never reaches the driver.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/status.h"
#include "fsa_api.h"
#include "scripted_driver.h"

namespace {

// Counts every callback invocation across a case; the test resets it to zero before each call and
// expects it still to be zero afterwards.
int callbacks = 0;
// The comma expression bumps the counter and then returns 1, so the callback's return value never
// influences the test and only the count matters.
FSA_STATUS HostCallback(FSA_STATUS, const wchar_t*, int, void*) { return ++callbacks, 1; }
FSA_STATUS UsersCallback(FSA_STATUS, tag_FSA_REMOTE_USER_INFO*, void*) { return ++callbacks, 1; }

// One row per entry point: a name, a thunk that makes the call, and the expected outcome, so
// functions with differing signatures and return types share a single test body.
struct Case {
    const char* name;
    // Wraps the call and converts its result to long; for the pointer-returning
    // NetworkRegisterOpenWithService it yields whether the pointer is non-null, so an expected 0
    // means a null result.
    std::function<long()> call;
    // Compared with the returned value, or with the status carried by FSA_THROWN_STATUS when
    // throws is set.
    long answer;
    bool throws;  // the answer is thrown as a status
};

// Lets gtest print a parameter as its name in failure messages instead of the raw bytes of the
// struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Buffers the calls could write into; each must stay as poisoned.
char narrow[64];
// Same role as narrow for wide-character calls; 64 elements, each filled with 0x5A5A before a case
// runs.
wchar_t wide[64];
// Built at its first use, not at the program's start: a context makes a
// mutex, which starts the thread library before any test runs.
FSAAPI_CONTEXT& Context() {
    static FSAAPI_CONTEXT context;
    return context;
}
// A namespace-scope object, so it is zero-initialized; it only gives the FIB-taking calls a valid
// address, and its contents are not checked.
_FIB fib;

std::vector<Case> Cases() {
    // Every output pointer aims into narrow or wide, so any write lands in poisoned memory. For
    // example, FsaMailGetEventInfoA gets three 16-character slices at offsets 0, 16 and 32,
    // covering 48 of narrow's 64 bytes, and FsaAddHostRecordA gets narrow and narrow + 8.
    // faos_SendReceiveSynchFIB returns nothing, so its lambda yields 0L and can match 66 only
    // through the catch path.
    std::vector<Case> c = {
        {"FsaEnumHostsA", [] { return long(FsaEnumHostsA("DOM", HostCallback, narrow, 0)); }, 514, false},
        {"FsaEnumHostsW", [] { return long(FsaEnumHostsW(L"DOM", HostCallback, wide, 0)); }, 514, false},
        {"FsaGetRemoteUsersA", [] { return long(FsaGetRemoteUsersA("h", "d", narrow, UsersCallback)); }, 514, false},
        {"FsaGetRemoteUsersW", [] { return long(FsaGetRemoteUsersW(L"h", L"d", wide, UsersCallback)); }, 514, false},
        {"FsaScanDomainForHostsA", [] { return long(FsaScanDomainForHostsA("d", 0, 0)); }, 514, false},
        {"FsaScanDomainForHostsW", [] { return long(FsaScanDomainForHostsW(L"d", 0, 0)); }, 514, false},
        {"FsaAddHostRecordA", [] { return long(FsaAddHostRecordA("h", 1, narrow, 52, narrow + 8, 52)); }, 514, false},
        {"FsaAddHostRecordW", [] { return long(FsaAddHostRecordW(L"h", 1, wide, 52, wide + 8, 52)); }, 514, false},
        {"FsaDeleteHostRecordA", [] { return long(FsaDeleteHostRecordA(nullptr, "h")); }, 514, false},
        {"FsaDeleteHostRecordW", [] { return long(FsaDeleteHostRecordW(nullptr, L"h")); }, 514, false},
        {"FsaSetLockHostRecordA", [] { return long(FsaSetLockHostRecordA(nullptr, "h", 1)); }, 514, false},
        {"FsaSetLockHostRecordW", [] { return long(FsaSetLockHostRecordW(nullptr, L"h", 1)); }, 514, false},
        {"FsaMailSetMailServerA", [] { return long(FsaMailSetMailServerA("c", "d", "s")); }, 514, false},
        {"FsaMailSetMailServerW", [] { return long(FsaMailSetMailServerW(L"c", L"d", L"s")); }, 514, false},
        {"FsaMailSetEventMessageA", [] { return long(FsaMailSetEventMessageA("c", "d", 1, 2, "a", "b", narrow)); }, 514, false},
        {"FsaMailSetEventMessageW", [] { return long(FsaMailSetEventMessageW(L"c", L"d", 1, 2, L"a", L"b", wide)); }, 514, false},
        {"FsaMailGetDefaultMessageA", [] { return long(FsaMailGetDefaultMessageA("c", "d", 1, 2, 64, narrow)); }, 514, false},
        {"FsaMailGetDefaultMessageW", [] { return long(FsaMailGetDefaultMessageW(L"c", L"d", 1, 2, 64, wide)); }, 514, false},
        {"FsaMailClearEventA", [] { return long(FsaMailClearEventA("c", "d", 1, 2)); }, 514, false},
        {"FsaMailClearEventW", [] { return long(FsaMailClearEventW(L"c", L"d", 1, 2)); }, 514, false},
        {"FsaMailSendTestMessageA", [] { return long(FsaMailSendTestMessageA("c", "d", "r", "s", "b")); }, 514, false},
        {"FsaMailSendTestMessageW", [] { return long(FsaMailSendTestMessageW(L"c", L"d", L"r", L"s", L"b")); }, 514, false},
        {"FsaMailGetEventInfoA",
         [] { return long(FsaMailGetEventInfoA("c", "d", 1, 2, 16, 16, 16, narrow, narrow + 16, narrow + 32)); }, 514, false},
        {"FsaMailGetEventInfoW",
         [] { return long(FsaMailGetEventInfoW(L"c", L"d", 1, 2, 16, 16, 16, wide, wide + 16, wide + 32)); }, 514, false},
        {"FsaMailGetServerNameA", [] { return long(FsaMailGetServerNameA("c", "d", 64, narrow)); }, 514, false},
        {"FsaMailGetServerNameW", [] { return long(FsaMailGetServerNameW(L"c", L"d", 64, wide)); }, 514, false},
        {"FsaCreateDumpContainer", [] { return long(FsaCreateDumpContainer(nullptr)); }, 514, false},
        {"FsaForceCoreDump", [] { return long(FsaForceCoreDump(nullptr)); }, 514, false},
        {"FsaCreateCoreFileA", [] { return long(FsaCreateCoreFileA(nullptr, narrow)); }, 514, false},
        {"FsaCreateCoreFileW", [] { return long(FsaCreateCoreFileW(nullptr, wide)); }, 514, false},
        {"FsaRemoveDumpContainer", [] { return long(FsaRemoveDumpContainer(nullptr)); }, 514, false},
        {"FsaGetDumpInfo", [] { return long(FsaGetDumpInfo(nullptr, narrow)); }, 514, false},
        {"FsaClearCoreDumpContainer", [] { return long(FsaClearCoreDumpContainer(nullptr)); }, 514, false},
        {"FsaSetFibTimeoutEnable", [] { return long(FsaSetFibTimeoutEnable(nullptr, 1)); }, 514, false},
        {"FaclExposeContainers", [] { return long(FaclExposeContainers()); }, 1, false},
        {"FaclPrepareCtrForOffline", [] { return long(FaclPrepareCtrForOffline(nullptr)); }, 1, false},
        {"FsaEnableContainerByDiskSet", [] { return long(FsaEnableContainerByDiskSet(nullptr)); }, 1, false},
        {"FaclGetContainersByDiskSet", [] { return long(FaclGetContainersByDiskSet(nullptr, narrow)); }, 66, false},
        {"FaclMoveDriveLetterToContainer", [] { return long(FaclMoveDriveLetterToContainer(nullptr)); }, 66, false},
        {"FaclCheckAndRepairFileSystem", [] { return long(FaclCheckAndRepairFileSystem(nullptr)); }, 66, false},
        {"FaclCtrOffline", [] { return long(FaclCtrOffline(nullptr)); }, 66, false},
        {"FsaNTPreOpenClusterPartnerUpW", [] { return long(FsaNTPreOpenClusterPartnerUpW(nullptr)); }, 0, false},
        // Internal forms.
        {"faos_OZMUpdateFileSystem", [] { return long(faos_OZMUpdateFileSystem(&Context())); }, 514, true},
        {"faos_OZMGetFileSystemData", [] { return long(faos_OZMGetFileSystemData(&Context(), narrow)); }, 514, true},
        {"NetworkInvalidateCache", [] { return long(NetworkInvalidateCache(&Context())); }, 514, true},
        {"NetworkWaitAndGetAsyncFib", [] { return long(NetworkWaitAndGetAsyncFib(&Context(), &fib)); }, 514, true},
        {"NetworkStopPingOnAdapter", [] { return long(NetworkStopPingOnAdapter(&Context())); }, 514, true},
        {"NetworkGetGeneralInformation", [] { return long(NetworkGetGeneralInformation(&Context(), narrow)); }, 514, true},
        {"NetworkSendReceiveFib", [] { return long(NetworkSendReceiveFib(&Context(), &fib)); }, 514, false},
        {"NetworkDeviceDriverCall", [] { return long(NetworkDeviceDriverCall(&Context(), 1, narrow, 4, narrow, 4, nullptr)); }, 514, false},
        {"NetworkEnumAdapters", [] { return long(NetworkEnumAdapters(L"H", L"D", nullptr, nullptr)); }, 514, false},
        {"NetworkOpenAdapter", [] { return long(NetworkOpenAdapter(&Context(), narrow)); }, 514, false},
        {"NetworkMirror", [] { return long(NetworkMirror(&Context(), narrow)); }, 514, false},
        {"NetworkNvram", [] { return long(NetworkNvram(&Context(), narrow)); }, 66, false},
        {"NetworkNTCheckDynamicDiskOnContainer", [] { return long(NetworkNTCheckDynamicDiskOnContainer(&Context())); }, 66, false},
        {"NetworkRegisterOpenWithService", [] { return long(NetworkRegisterOpenWithService(&Context()) != nullptr); }, 0, false},
        {"FsaCtrRemovalCompleteREM", [] { return long(FsaCtrRemovalCompleteREM(&Context(), 1)); }, 66, false},
        {"FsaPrepareCtrForRemovalREM", [] { return long(FsaPrepareCtrForRemovalREM(&Context(), 1)); }, 66, false},
        {"NetworkNTPreOpenClusterPartnerUp", [] { return long(NetworkNTPreOpenClusterPartnerUp(&Context())); }, 1, false},
        {"GetSimulatorInfo", [] { return long(GetSimulatorInfo(narrow)); }, 0, false},
        {"ConnectToSimulator", [] { return long(ConnectToSimulator(&Context())); }, 514, true},
        {"DisconnectFromSimulator", [] { return long(DisconnectFromSimulator(&Context())); }, 514, true},
        {"SimulatorWaitAndGetAsyncFib", [] { return long(SimulatorWaitAndGetAsyncFib(&Context(), &fib)); }, 514, true},
        {"SimulatorSendReceiveFib", [] { return long(SimulatorSendReceiveFib(&Context(), &fib)); }, 514, false},
        {"faos_OpenChannelToAdapterForSimulator", [] { return long(faos_OpenChannelToAdapterForSimulator(&Context())); }, 66, false},
        {"faos_SendReceiveSynchFIB", [] { faos_SendReceiveSynchFIB(&Context(), &fib); return 0L; }, 66, true},
        {"NTC_lcl_AssignDriveLetter", [] { return long(NTC_lcl_AssignDriveLetter(&Context(), narrow)); }, 514, true},
        {"faos_NTLinkForContainer", [] { return long(faos_NTLinkForContainer(&Context(), 1)); }, 514, true},
        {"fant_DeleteForRemote", [] { return long(fant_DeleteForRemote(&Context())); }, 514, true},
        {"NTC_lcl_FormatW", [] { return long(NTC_lcl_FormatW(&Context(), wide)); }, 514, false},
        {"fant_DeviceDriverCall", [] { return long(fant_DeviceDriverCall(&Context(), 1, narrow, 4, narrow, 4, nullptr)); }, 514, false},
        {"fant_GetDriveLetterUsage", [] { return long(fant_GetDriveLetterUsage(&Context(), narrow)); }, 514, false},
        {"fant_GetDriveLetter", [] { return long(fant_GetDriveLetter(&Context(), 3)); }, 0, false},
        {"fant_GetDiskSignature", [] { return long(fant_GetDiskSignature(&Context(), 3)); }, 0, false},
        {"NTC_lcl_CheckFTDiskOnContainer", [] { return long(NTC_lcl_CheckFTDiskOnContainer(&Context(), 3)); }, 0, false},
        {"fant_GetDiskNumber", [] { return long(fant_GetDiskNumber(&Context(), 3)); }, -1, false},
        {"NTV_IsDynamicDisk", [] { return long(NTV_IsDynamicDisk(&Context(), 3)); }, 0, false},
        {"GetDynamicDiskDL", [] { return long(GetDynamicDiskDL(&Context(), 3)); }, 0, false},
        {"NTV_lcl_SetBenchmarkState", [] { return long(NTV_lcl_SetBenchmarkState(&Context(), 1)); }, 514, false},
        {"faos_UtilIsFSPerfMonEnabled", [] { return long(faos_UtilIsFSPerfMonEnabled(narrow, narrow)); }, 514, true},
        {"faos_UtilSetAdapPerfMonEnabled", [] { return long(faos_UtilSetAdapPerfMonEnabled(narrow, narrow, 1)); }, 514, true},
    };
    // Returned by value; gtest copies each Case into its parameter list, and the lambdas capture
    // nothing, so the copies stay valid.
    return c;
}

// The fixture adds no setup; all per-case state is reset inside the test body.
class AbsentFeature : public ::testing::TestWithParam<Case> {};

TEST_P(AbsentFeature, GivesItsFixedAnswerAndTouchesNothing) {
    // Built fresh for each case so that its call count starts from this case alone.
    ScriptedDriver driver;  // no request may reach it
    const Case& c = GetParam();
    // Poisons every byte of narrow, so any byte a call writes shows up in the check below unless
    // it happens to write 0x5A.
    std::memset(narrow, 0x5A, sizeof narrow);
    // 64 is the element count of wide, not its size in bytes; wmemset counts wide characters.
    std::wmemset(wide, 0x5A5A, 64);
    callbacks = 0;
    // A value no case expects; both the return path and the catch path overwrite it.
    long answer = -12345;
    bool threw = false;
    try {
        // Any exception other than FSA_THROWN_STATUS is not caught here, and gtest reports it as a
        // failure of this case.
        answer = c.call();
    } catch (const FSA_THROWN_STATUS& s) {
        threw = true;
        // Turns a thrown status into the same long as a returned one, so one comparison covers
        // both forms.
        answer = static_cast<long>(s.status);
    }
    // Checks the path as well as the value, so a function that returns 514 where the table says it
    // throws 514, or the reverse, still fails.
    EXPECT_EQ(c.throws, threw);
    EXPECT_EQ(c.answer, answer);
    EXPECT_EQ(0, callbacks);
    // ASSERT stops at the first changed element, giving one failure line instead of up to 64.
    for (char b : narrow) ASSERT_EQ(0x5A, b);
    for (wchar_t w : wide) ASSERT_EQ(0x5A5A, w);
    // The driver must see no request at all, even when the answer matches.
    EXPECT_EQ(0u, driver.calls);
}

// Names each instance after its entry point; gtest requires these names to be unique and made only
// of letters, digits and underscores, which the function names satisfy.
INSTANTIATE_TEST_SUITE_P(EveryGroup, AbsentFeature, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Covers the entry points that return nothing: they only need to return without throwing, calling
// the driver or crashing. The reconnector is checked through both its member call and its static
// thread entry.
TEST(AbsentFeatures, DoNothingFormsAndTheReconnector) {
    NetworkDeregisterWithService(&Context());
    faos_CloseChannelToAdapterForSimulator(&Context());
    SignalWatchDog();
    FSA_RECONNECTOR reconnector;
    // A default-constructed reconnector reports 1 from Reconnect.
    EXPECT_EQ(1, reconnector.Reconnect());
    // The static thread entry receives the object as its argument and gives the same answer, 1, as
    // the member call.
    EXPECT_EQ(1, FSA_RECONNECTOR::ReconnectorThread(&reconnector));
}

}  // namespace
