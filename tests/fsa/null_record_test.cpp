// Exported entry points called with a null record where they read or write
// one: each answers its status (7, the null-argument status, for the calls
// that take an adapter handle) and writes nothing. Each call runs in a child
// process, so a call that faults fails its own row and no other.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "container_fixture.h"
#include "fsa_api.h"
#include "fsa_enclosure.h"

namespace {

// A namespace-scope variable, because the row lambdas capture nothing and read it only when they
// run; it must be assigned before the first fork, since each child sees the parent's value as of
// its own fork.
void* h = nullptr;  // the emulated adapter's handle, set in the test
// A zero-filled container record, passed by address where a row needs a container beside the null
// output, so the output record is the only null argument.
const tag_FSA_CONTAINER kCtr{};
// A zero-filled device record, passed as FsaGetStorageDeviceInfo's device so that only its last
// argument is null; unlike kCtr it is not const.
FSA_STORAGE_DEVICE kDrive{};
// The expected answer for most rows; rows that list another number pin the status that entry point
// gives instead.
constexpr long kNull = 7;

// One table entry; its name labels both the scoped trace and the failure message, so a failing row
// can be told apart from the others in one loop.
struct Row {
    const char* name;
    // Every entry point's result is widened to long so one comparison serves them all: calls that
    // return nothing give 0L, and FsaGetNodeInfo's pointer goes through intptr_t so a null pointer
    // reads as 0.
    std::function<long()> call;
    // All expected values are zero or above, so the negative answers InChild makes up for a fault,
    // a failed pipe or a missing answer never match and always fail the row.
    long expected;
};

// The rows: an entry point, its call with the null record, its answer.
std::vector<Row> Rows() {
    // Captured by value by the FsaContainerSetCacheParams row, so the copy lives inside the
    // std::function after Rows returns; that row passes a real parameter record with a null
    // container.
    tag_FSA_CONTAINER_PARAMS params{};
    // The rows run in this order, each only inside a child; for entry points that return nothing,
    // an expected 0 only checks that the child wrote an answer rather than faulting.
    return {
        // Adapters and the open.
        {"FsaGetLocalAdapterInfo", [] { return long(FsaGetLocalAdapterInfo(0, nullptr)); }, kNull},
        {"FsaLocalEnumAdapters", [] { return long(FsaLocalEnumAdapters(nullptr, nullptr)); }, kNull},
        {"FsaEnumAdaptersA", [] { return long(FsaEnumAdaptersA(nullptr, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaEnumAdaptersW", [] { return long(FsaEnumAdaptersW(nullptr, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaOpenAdapterA", [] { return long(FsaOpenAdapterA("vyx0", nullptr, 5263, FSA_ACC_READ_ONLY, nullptr, nullptr)); }, kNull},
        {"FsaOpenAdapterW", [] { return long(FsaOpenAdapterW(L"vyx0", nullptr, 5263, FSA_ACC_READ_ONLY, nullptr, nullptr)); }, kNull},
        {"FsaOpenAdapter2A", [] { return long(FsaOpenAdapter2A("vyx0", nullptr, 5263, FSA_ACC_READ_ONLY, 0, nullptr, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaOpenAdapter2W", [] { return long(FsaOpenAdapter2W(L"vyx0", nullptr, 5263, FSA_ACC_READ_ONLY, 0, nullptr, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaGetGeneralInformation", [] { FsaGetGeneralInformation(h, nullptr); return 0L; }, 0},
        {"FsaGetGeneralInformationEx", [] { return long(FsaGetGeneralInformationEx(h, 0, nullptr)); }, kNull},
        {"FsaGetPartnerGeneralInformation", [] { FsaGetPartnerGeneralInformation(h, 0, nullptr); return 0L; }, 0},
        {"FsaGetClusteredAdapters", [] { return long(FsaGetClusteredAdapters(h, nullptr, 64, nullptr)); }, kNull},
        {"FsaGetHandleFromSerial", [] { return long(FsaGetHandleFromSerial(h, 0, nullptr)); }, kNull},
        {"FsaGetIndexFromSerial", [] { return long(FsaGetIndexFromSerial(h, 0, nullptr)); }, kNull},
        {"FsaGetHandleFromIndex", [] { return long(FsaGetHandleFromIndex(h, 0, nullptr)); }, kNull},
        {"FsaGetSerialNumFromIndex", [] { return long(FsaGetSerialNumFromIndex(h, 0, nullptr)); }, kNull},
        {"FsaIsAdapterPaused", [] { return long(FsaIsAdapterPaused(h, nullptr)); }, kNull},
        {"FsaIsAdapterPausedEx", [] { return long(FsaIsAdapterPausedEx(h, nullptr)); }, kNull},
        {"FsaPauseResumeIoStatus", [] { return long(FsaPauseResumeIoStatus(h, nullptr)); }, kNull},
        {"FsaPauseResumeIoStatusEx", [] { return long(FsaPauseResumeIoStatusEx(h, 0, nullptr)); }, kNull},
        {"FsaAdapterParameters", [] { return long(FsaAdapterParameters(h, 1, "BootDelay", nullptr)); }, 92},
        {"FsaControllerSerialNumber", [] { return long(FsaControllerSerialNumber(h, 0, nullptr, nullptr)); }, 66},
        {"FsaReadAdapterMemory", [] { return long(FsaReadAdapterMemory(h, 0, 16, 1, nullptr)); }, 415},
        {"FsaEnumChannels", [] { return long(FsaEnumChannels(h, nullptr, nullptr)); }, 1},
        {"FsaGetNodeInfo", [] { return long(reinterpret_cast<intptr_t>(FsaGetNodeInfo(h, nullptr))); }, 0},
        {"FsaSendReceiveFib", [] { return long(FsaSendReceiveFib(h, nullptr)); }, kNull},
        {"FsaDeviceDriverCall", [] { return long(FsaDeviceDriverCall(h, 0x173, nullptr, 48, nullptr, 48, nullptr)); }, 514},
        {"FsaSrvWaitAndGetAsyncFib", [] { return long(FsaSrvWaitAndGetAsyncFib(h, nullptr, nullptr)); }, kNull},
        {"FsaPollForEvent", [] { return long(FsaPollForEvent(h, 64, nullptr)); }, 5},
        {"FsaSendAifEvent", [] { return long(FsaSendAifEvent(h, 0x4000, nullptr)); }, 1},
        // Containers.
        {"FsaGetContainerInfo", [] { return long(FsaGetContainerInfo(h, 1, nullptr, nullptr, 4096)); }, kNull},
        {"FsaGetMostContainerInfo", [] { return long(FsaGetMostContainerInfo(h, 1, nullptr, nullptr, 4096)); }, kNull},
        {"FsaGetExtendedInfo", [] { return long(FsaGetExtendedInfo(h, 1, nullptr, nullptr, 4096)); }, kNull},
        {"FsaGetFsaPartitionInfo", [] { return long(FsaGetFsaPartitionInfo(h, 1, nullptr, nullptr)); }, kNull},
        {"FsaGetSortedPartitionList", [] { return long(FsaGetSortedPartitionList(h, nullptr, nullptr)); }, kNull},
        {"FsaGetDriveInfo", [] { return long(FsaGetDriveInfo(h, 0, nullptr, nullptr)); }, 426},
        {"FsaGetClusterInfo", [] { return long(FsaGetClusterInfo(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)); }, 1},
        {"FsaMapToPartnersPerspective", [] { return long(FsaMapToPartnersPerspective(h, nullptr, nullptr)); }, kNull},
        {"FsaMapToLocalPerspective", [] { return long(FsaMapToLocalPerspective(h, nullptr, nullptr)); }, kNull},
        {"FsaContainer", [] { return long(FsaContainer(h, nullptr, FSA_CO_LOCK, nullptr)); }, kNull},
        {"FsaMorphContainer", [] { return long(FsaMorphContainer(h, nullptr, 1, 2, nullptr, 0, 0, 0)); }, kNull},
        {"FsaGetContainerUsage", [] { return long(FsaGetContainerUsage(h, nullptr, nullptr)); }, kNull},
        {"FsaFindContainersToDeleteByDisk", [] { return long(FsaFindContainersToDeleteByDisk(h, nullptr, 1, nullptr, nullptr, 64, nullptr, nullptr, 64)); }, kNull},
        {"FsaFindMaxNumberOfPartitionsPerDisk", [] { return long(FsaFindMaxNumberOfPartitionsPerDisk(h, nullptr)); }, kNull},
        {"FsaFindNumberOfCtrPartitionsonDisk", [] { return long(FsaFindNumberOfCtrPartitionsonDisk(h, nullptr, nullptr)); }, kNull},
        {"FsaSnapshot", [] { return long(FsaSnapshot(h, FSA_SNAP_INFO, nullptr, nullptr, nullptr, 0)); }, kNull},
        {"FsaMirror", [] { return long(FsaMirror(h, FSA_MIRROR_SPLIT, nullptr, nullptr)); }, kNull},
        {"FsaGetPartitionSize", [] { return long(FsaGetPartitionSize(h, nullptr, nullptr, 1, 0, 2, 1ull << 30)); }, kNull},
        {"FsaVerifyContainerGetInfo", [] { return long(FsaVerifyContainerGetInfo(h, nullptr)); }, kNull},
        {"FsaHasUnconfigSnapshotBuffers", [] { return long(FsaHasUnconfigSnapshotBuffers(h, nullptr)); }, kNull},
        {"FsaHasUnconfigSnapshotBuffersEx", [] { return long(FsaHasUnconfigSnapshotBuffersEx(h, nullptr)); }, 1},
        {"FsaShowSoftError", [] { return long(FsaShowSoftError(h, nullptr)); }, kNull},
        {"FsaShowSoftErrorDisks", [] { return long(FsaShowSoftErrorDisks(h, nullptr, nullptr)); }, kNull},
        {"FsaGetBenchmarkState", [] { return long(FsaGetBenchmarkState(h, nullptr)); }, 514},
        {"FsaCreatePrimaryContainer", [] { return long(FsaCreatePrimaryContainer(h, nullptr, 1, nullptr, 1, nullptr, 0, nullptr)); }, kNull},
        {"FsaCreateSecondaryContainer", [] { return long(FsaCreateSecondaryContainer(h, nullptr, 1, nullptr, 2, nullptr, 0)); }, kNull},
        {"FsaGrowPrimaryVolumeSet", [] { return long(FsaGrowPrimaryVolumeSet(h, nullptr, nullptr, 0)); }, kNull},
        {"FsaGrowSecondaryVolumeSet", [] { return long(FsaGrowSecondaryVolumeSet(h, nullptr, nullptr, 0)); }, kNull},
        {"FsaCreateMirrorFromVolume", [] { return long(FsaCreateMirrorFromVolume(h, nullptr, 1, nullptr)); }, kNull},
        {"FsaGetDriveLetterUsage", [] { return long(FsaGetDriveLetterUsage(h, nullptr)); }, 514},
        {"FsaGetDriveLetterUsageEx", [] { return long(FsaGetDriveLetterUsageEx(h, 0, nullptr)); }, 514},
        {"FsaExposeNewPhysicalSpace", [] { return long(FsaExposeNewPhysicalSpace(h, nullptr)); }, 1},
        {"FsaGetFileSystemData", [] { return long(FsaGetFileSystemData(h, nullptr, nullptr, nullptr)); }, 514},
        // Cache, spares, NVRAM and diagnostics.
        {"FsaContainerSetGlobalCacheParams", [] { return long(FsaContainerSetGlobalCacheParams(h, nullptr)); }, kNull},
        {"FsaContainerGetGlobalCacheParams", [] { return long(FsaContainerGetGlobalCacheParams(h, nullptr)); }, kNull},
        {"FsaContainerSetCacheParams", [params] { return long(FsaContainerSetCacheParams(h, nullptr, &params)); }, kNull},
        {"FsaContainerGetCacheParams", [] { return long(FsaContainerGetCacheParams(h, &kCtr, nullptr)); }, kNull},
        {"FsaGetContainerCacheStats", [] { return long(FsaGetContainerCacheStats(h, &kCtr, 0, nullptr, nullptr)); }, kNull},
        {"FsaReleaseContainerCache", [] { return long(FsaReleaseContainerCache(h, nullptr, nullptr)); }, kNull},
        {"FsaFlushContainerCache", [] { return long(FsaFlushContainerCache(h, nullptr)); }, kNull},
        {"FsaFailoverSpace", [] { return long(FsaFailoverSpace(h, &kCtr, FSA_FAILOVER_LIST, nullptr, nullptr)); }, kNull},
        {"FsaFailoverSpace global list", [] { return long(FsaFailoverSpace(h, nullptr, FSA_FAILOVER_LIST_GLOBAL, nullptr, nullptr)); }, kNull},
        {"FsaFailoverSpace global assign", [] {
             // A local count of 1 lets the global assign call take a real count pointer, so the
             // record after it is the only null argument.
             uint32_t count = 1;
             return long(FsaFailoverSpace(h, nullptr, FSA_FAILOVER_ASSIGN_GLOBAL, &count, nullptr));
         }, kNull},
        {"FsaFailoverSpaceByUniqueCtrID", [] { return long(FsaFailoverSpaceByUniqueCtrID(h, 0, FSA_FAILOVER_LIST, nullptr, nullptr)); }, kNull},
        {"FsaGetAutomaticFailover", [] { return long(FsaGetAutomaticFailover(h, nullptr)); }, kNull},
        {"FsaGetAutomaticFailoverEx", [] { return long(FsaGetAutomaticFailoverEx(h, 0, nullptr)); }, kNull},
        {"FsaFailPartition", [] { return long(FsaFailPartition(h, 0, nullptr)); }, kNull},
        {"FsaNvram", [] { return long(FsaNvram(h, FSA_NVRAM_STATUS, nullptr)); }, kNull},
        {"FsaNvramEx", [] { return long(FsaNvramEx(h, 0, FSA_NVRAM_STATUS, nullptr)); }, kNull},
        {"FsaRemoveFileSystem", [] { return long(FsaRemoveFileSystem(h, nullptr)); }, kNull},
        {"FsaUpdateFileSystem", [] { return long(FsaUpdateFileSystem(h, nullptr, nullptr)); }, kNull},
        {"FsaDiagnostic", [] { return long(FsaDiagnostic(h, FSA_DIAG_TEXT_DUMP, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaDiagnosticEx", [] { return long(FsaDiagnosticEx(h, 0, FSA_DIAG_TEXT_DUMP, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaProfile", [] { return long(FsaProfile(h, 2, nullptr)); }, 1},
        {"FsaModeration", [] { return long(FsaModeration(h, 3, nullptr)); }, kNull},
        // Devices and enclosures.
        {"FsaGetStorageDeviceInfo", [] { return long(FsaGetStorageDeviceInfo(h, 0, &kDrive, nullptr)); }, kNull},
        {"FsaGetSmartDeviceInfo", [] { return long(FsaGetSmartDeviceInfo(h, 0, nullptr, nullptr)); }, kNull},
        {"FsaSetSmartDeviceInfo", [] { return long(FsaSetSmartDeviceInfo(h, 0, nullptr, nullptr)); }, kNull},
        {"FsaUpdateSmartDevice", [] { return long(FsaUpdateSmartDevice(h, nullptr)); }, kNull},
        {"FsaClearSmartDevice", [] { return long(FsaClearSmartDevice(h, nullptr)); }, kNull},
        {"FsaGetDiskDefects", [] { return long(FsaGetDiskDefects(h, nullptr, 0, nullptr, nullptr, 0)); }, kNull},
        {"FsaStorageDevice", [] { return long(FsaStorageDevice(h, nullptr, 0, nullptr)); }, kNull},
        {"FsaInitStorageDeviceForFsa", [] { return long(FsaInitStorageDeviceForFsa(h, 0, nullptr, 0)); }, kNull},
        {"FsaEnclosureMgt", [] { return long(FsaEnclosureMgt(h, nullptr)); }, kNull},
        {"FsaReadFlashToFile", [] { return long(FsaReadFlashToFile(h, nullptr, 0)); }, kNull},
        {"FsaCreateUFIfromFileEx", [] { return long(FsaCreateUFIfromFileEx(nullptr, nullptr, 0)); }, 592},
        {"FsaCreateUFIfromFile", [] { return long(FsaCreateUFIfromFile(nullptr, nullptr)); }, 592},
        {"FsaUpdateFlashImages", [] { return long(FsaUpdateFlashImages(nullptr, 0, h)); }, 595},
        // Disk sets.
        {"FsaGetDiskSetInfo", [] { return long(FsaGetDiskSetInfo(h, nullptr, nullptr)); }, kNull},
        {"FsaEnumDiskSets", [] { return long(FsaEnumDiskSets(h, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaEnumDiskSetMembers", [] { return long(FsaEnumDiskSetMembers(h, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaFindDiskSet", [] { return long(FsaFindDiskSet(h, nullptr)); }, 425},
        {"FsaGetAdapterNamebyDiskSet", [] { return long(FsaGetAdapterNamebyDiskSet(nullptr, nullptr, nullptr)); }, kNull},
        {"FsaDiskSet", [] { return long(FsaDiskSet(h, nullptr, FSA_DISKSET_CREATE, nullptr)); }, kNull},
        {"FsaSetDiskSetParameters", [] { return long(FsaSetDiskSetParameters(h, nullptr, nullptr, 0)); }, 1},
        {"FsaDiskSetSetAttributes", [] { return long(FsaDiskSetSetAttributes(h, nullptr, nullptr, 0)); }, kNull},
        {"FsaGetNextDiskSetName", [] { return long(FsaGetNextDiskSetName(h, nullptr, nullptr)); }, kNull},
        {"FsaCheckDupDiskSetName", [] { return long(FsaCheckDupDiskSetName(h, nullptr)); }, kNull},
        {"FsaArbitrate", [] { return long(FsaArbitrate(h, nullptr)); }, kNull},
        {"FsaRelease", [] { return long(FsaRelease(h, nullptr)); }, kNull},
        {"FsaKeepClaimAlive", [] { return long(FsaKeepClaimAlive(h, nullptr)); }, kNull},
        // The easy interface.
        {"FsaGetCurrentGeneration", [] { return long(FsaGetCurrentGeneration(h, nullptr)); }, kNull},
        {"FsaGetContainerList", [] { return long(FsaGetContainerList(h, nullptr, 64, nullptr, nullptr)); }, kNull},
        {"FsaEnumPartitionsByContainer", [] { return long(FsaEnumPartitionsByContainer(h, nullptr, nullptr, nullptr, nullptr)); }, kNull},
        {"FsaCreateContainer", [] { return long(FsaCreateContainer(h, nullptr, nullptr, nullptr, 1, 0, 1, nullptr, nullptr)); }, kNull},
        // Tasks.
        {"FsaGetTaskList", [] { return long(FsaGetTaskList(h, nullptr, &kCtr, nullptr, nullptr, 0)); }, 1},
        {"FsaGetTaskDetails", [] { return long(FsaGetTaskDetails(h, 1, nullptr)); }, kNull},
        {"FsaGetTaskProgress", [] { return long(FsaGetTaskProgress(h, 1, 1, nullptr, nullptr)); }, 1},
        {"FsaWaitForTaskComplete", [] { return long(FsaWaitForTaskComplete(h, 1, nullptr, nullptr)); }, 100},
        // Texts, threads and trace settings.
        {"FsaGetErrorTextA", [] { return long(FsaGetErrorTextA(1, nullptr)); }, 0},
        {"FsaGetErrorTextW", [] { return long(FsaGetErrorTextW(1, nullptr)); }, 0},
        {"FsaPutErrorTextA", [] { return long(FsaPutErrorTextA(1, nullptr)); }, 0},
        {"FsaPutErrorTextW", [] { return long(FsaPutErrorTextW(1, nullptr)); }, 0},
        {"FsaGetStringA", [] { return long(FsaGetStringA(nullptr, nullptr, 1)); }, 1},
        {"FsaGetStringW", [] { return long(FsaGetStringW(nullptr, nullptr, 1)); }, 1},
        {"FsaPutStringA", [] { return long(FsaPutStringA(nullptr, nullptr, 1171)); }, 1},
        {"FsaPutStringW", [] { return long(FsaPutStringW(nullptr, nullptr, 1171)); }, 1},
        {"FsaPHCreateSemaphore", [] { return long(FsaPHCreateSemaphore(nullptr)); }, kNull},
        {"FsaPHCreateMutex", [] { return long(FsaPHCreateMutex(nullptr)); }, kNull},
        {"FsaUxDbgFileSetName", [] { FsaUxDbgFileSetName(nullptr); return 0L; }, 0},
        {"FsaUxParseCmdLineArg", [] { return long(FsaUxParseCmdLineArg(nullptr)); }, 0},
    };
}

// Runs the call in a child: its answer, or -1000 - signal when it faulted.
long InChild(const std::function<long()>& call) {
    // The child has its own copy of memory, so its answer comes back to the parent through this
    // pipe rather than through a variable.
    int fds[2];
    // A failed pipe gives -2000 before any fork, which fails the row without running the call.
    if (pipe(fds) != 0) return -2000;
    // The child starts as a copy of this process, with h and the emulated adapter's state as they
    // were at this point, so whatever the call changes or breaks stays in the child.
    const pid_t pid = fork();
    // Child branch: it only writes, so it drops the read end straight away.
    if (pid == 0) {
        close(fds[0]);
        // If the call faults, the child dies here and never writes, so the parent's read sees end
        // of file.
        const long answer = call();
        (void)!write(fds[1], &answer, sizeof answer);
        // _exit skips atexit handlers, static destructors and stdio flushing, so the child does
        // not tear down or flush state it copied from the parent.
        _exit(0);
    }
    // The parent must drop its own write end; otherwise a child that died without writing would
    // leave a writer open and the read below would block forever.
    close(fds[1]);
    // This stays the answer unless a whole long arrives from the child.
    long answer = -3000;
    // Blocks until the child writes or every write end is closed; a short or empty read, as after
    // a fault, leaves got false.
    const bool got = read(fds[0], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
    close(fds[0]);
    // The status is only filled in by waitpid below; the 0 start value is never read as an
    // outcome.
    int status = 0;
    // Reaps the child, so each row leaves no zombie behind, and gives the status used to tell a
    // fault from a normal exit.
    waitpid(pid, &status, 0);
    // A signal wins over any answer read; for example, a segmentation fault (signal 11) gives
    // -1011.
    if (WIFSIGNALED(status)) return -1000 - WTERMSIG(status);
    // A child that exited normally but sent no whole answer gives -3000.
    return got ? answer : -3000;
}

// Loads an emulated adapter once, then runs every row against its handle, each row in its own
// child process.
TEST(NullRecord, EveryEntryPointAnswersANullRecordWithItsStatus) {
    EmulatedAdapter adapter;
    // Stops the whole test before any row when the adapter did not load, since the handle-taking
    // rows would otherwise fail for a reason unrelated to the null record.
    ASSERT_EQ(adapter.load, 1u);
    // Set before Rows() and before any fork, so every child process reads this handle.
    h = adapter.handle();
    // Rows() returns a temporary, which the range-for keeps alive for the whole loop.
    for (const Row& row : Rows()) {
        // Tags any failure reported in this iteration with the entry point's name.
        SCOPED_TRACE(row.name);
        // EXPECT rather than ASSERT, so one failing or faulting row is reported and the loop goes
        // on to the rest.
        EXPECT_EQ(row.expected, InChild(row.call)) << row.name << " (-1000 - N: killed by signal N)";
    }
}

}  // namespace
