// Opening and closing an adapter against the emulator: the general
// information as configured, the order of the requests, the close, the
// read-write lock between processes.
#include <fstream>
#include <sstream>

#include "open_support.h"

#include "fsa/core/context.h"
#include "fsa/core/handle_table.h"

using open_test::kApiRevision;
using open_test::OpenEnv;

namespace {

// Emulator settings chosen so each checked field can be traced back. The infoWords 3, 4, 5, 6 and
// 19 come back as processor type, speed, memory size, variant and InfoWord19. The controller
// values reappear below as container limits, chunk sizes and counts.
const char* kConfig = R"({"adapters":[{"index":0,
  "platform":19, "oem":2, "state":2, "stateDetail":3, "featureFlags":"0x385",
  "infoWords":{"3":4, "4":233, "5":67108864, "6":9, "19":1919},
  "monitorRevision":{"external":"0x02000100","build":901},
  "biosRevision":{"external":"0x02000200","build":902},
  "hardwareRevision":{"external":"0x02000300","build":903},
  "firmwareRevision":{"external":"0x03000000","build":3333},
  "driverRevision":{"external":"0x01000400","build":5300},
  "serial":["0x00C0FFEE","0xFAFAF001"], "buses":4,
  "controller":{"containerParams":{"1":40,"10":60,"28":50,"5":256,"11":32,"12":1024,"13":16,
                                   "8":12,"17":7,"26":30,"35":30,"44":30,"53":30,"62":30,"71":30},
                "containerSlots":32, "hostContainers":20, "devicesPerBus":15}
}]})";

// Copies a fixed wide array up to its first null, so names compare as strings.
std::wstring Wide(const wchar_t* w) { return std::wstring(w); }

TEST(OpenAdapter, ReadWriteOpenFillsTheGeneralInformationAsConfigured) {
    OpenEnv env(kConfig);
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    // Preset to a non-null value, so the test shows that the read-write open sets the partner to
    // null.
    void* partner = reinterpret_cast<void*>(1);
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, &partner), 1u);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(partner, nullptr);

    FSA_GENERAL_INFO info;
    FsaGetGeneralInformation(handle, &info);
    EXPECT_EQ(Wide(info.AdapterName), L"VYX0");
    EXPECT_EQ(Wide(info.HostName), L".");
    // The API revision takes the driver's external word, but its build comes from the revision
    // passed to the open, 5263.
    EXPECT_EQ(info.ApiRevision.external, 0x01000400u);
    EXPECT_EQ(info.ApiRevision.buildNumber, 5263u);
    EXPECT_EQ(info.AdapterRevision.external, 0x03000000u);
    EXPECT_EQ(info.AdapterRevision.buildNumber, 3333u);
    EXPECT_EQ(info.MonitorRevision.buildNumber, 901u);
    EXPECT_EQ(info.BiosRevision.buildNumber, 902u);
    EXPECT_EQ(info.HardwareRevision.buildNumber, 903u);
    EXPECT_EQ(info.MiniportDriverRevision.buildNumber, 5300u);
    EXPECT_EQ(info.AdapterState, 3u);  // state 2 with detail 3
    EXPECT_EQ(info.ProcessorType, 4u);
    EXPECT_EQ(info.ProcessorVariant, 9u);
    EXPECT_EQ(info.ProcessorSpeed, 233u);
    EXPECT_EQ(info.MemorySize, 67108864u);
    // An adapter behind a host driver reports no PCI place.
    EXPECT_EQ(info.PciBus, 0xFFFFu);
    EXPECT_EQ(info.PciSlot, 0xFFFFu);
    EXPECT_EQ(info.NumberOfBuses, 4u);
    EXPECT_EQ(info.DevicesPerBus, 15u);
    // The limits 40, 60 and 50 are the containerParams values under 1, 10 and 28. The largest of
    // them, 60, becomes LargestContainerLimit.
    EXPECT_EQ(info.ContainerLimits[0], 40u);
    EXPECT_EQ(info.ContainerLimits[1], 60u);
    EXPECT_EQ(info.ContainerLimits[2], 50u);
    EXPECT_EQ(info.LargestContainerLimit, 60u);
    EXPECT_EQ(info.SmallestLimit[0], 7u);
    EXPECT_EQ(info.SmallestLimit[1], 7u);
    EXPECT_EQ(info.MiscStatus, 1u);
    EXPECT_EQ(info.Constant1, 1u);
    // These params count in 512-byte units: 32 becomes 16384 bytes and 1024 becomes 524288.
    EXPECT_EQ(info.MinChunkSize, 32u * 512);
    EXPECT_EQ(info.MaxChunkSize, 1024u * 512);
    EXPECT_EQ(info.ChunkMultiple, 16u * 512);
    EXPECT_EQ(info.FourthSize, 256u * 512);
    EXPECT_EQ(info.MinContainerSize, 0xA00000u);
    // With 32 container slots, the highest index is 31.
    EXPECT_EQ(info.HighestContainer, 31u);
    EXPECT_EQ(info.MaxAccessibleContainers, 20u);
    // 30 is the value that all of the params 26 through 71 share.
    EXPECT_EQ(info.PartitionLimit, 30u);
    EXPECT_EQ(info.SerialNumber, 0x00C0FFEEu);
    EXPECT_EQ(info.SerialNumber2, 0xFAFAF001u);
    EXPECT_EQ(info.OsType, 11u);
    EXPECT_EQ(info.OsType2, 0u);
    EXPECT_EQ(info.OcePresent, 1u);
    EXPECT_EQ(info.OemFlavour, FSA_OEM_TOLVAR);  // adapter OEM value 2
    EXPECT_NE(info.AdapterTypeText[0], L'\0');
    EXPECT_EQ(info.Access, static_cast<uint32_t>(FSA_ACC_READ_WRITE));
    EXPECT_EQ(info.InfoWord19, 1919u);
    EXPECT_EQ(info.FeatureFlags, 0x385u);

    unsigned serials[4] = {};
    unsigned count = 0;
    // A zero-sized buffer is refused with 5. A buffer with room gets the one clustered serial,
    // which is the adapter's first serial word.
    EXPECT_EQ(FsaGetClusteredAdapters(handle, serials, 0, &count), 5u);
    EXPECT_EQ(FsaGetClusteredAdapters(handle, serials, sizeof serials, &count), 1u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(serials[0], 0x00C0FFEEu);
    void* same = nullptr;
    // The serial maps back to this same handle. Index 1 has no adapter here, so the call gives 3
    // and a null handle.
    EXPECT_EQ(FsaGetHandleFromSerial(handle, 0x00C0FFEE, &same), 1u);
    EXPECT_EQ(same, handle);
    EXPECT_EQ(FsaGetHandleFromIndex(handle, 1, &same), 3u);
    EXPECT_EQ(same, nullptr);

    // The event thread holds its receive channel while the adapter is open.
    EXPECT_EQ(env.emu.ctl("channels 0"), "ok 1");
    // Counted before the close, so the test can see exactly one thread end.
    const long threads = open_test::LiveThreads();
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    EXPECT_TRUE(open_test::WaitFor([&] { return open_test::LiveThreads() == threads - 1; }));
    // A second close of the same handle finds nothing open and gives 9.
    EXPECT_EQ(FsaCloseAdapter(handle), 9u);
    EXPECT_TRUE(env.AdapterIdle());
    FsaGetGeneralInformation(handle, &info);  // no context: the default record
    EXPECT_EQ(Wide(info.AdapterTypeText), L"No Information");
    EXPECT_EQ(info.OsType, 11u);
}

TEST(OpenAdapter, RequestsGoOutInTheOrderOfTheOpen) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr), 1u);
    // Waiting for the channel ensures the last expected entry, the receive-channel request, is
    // logged before the close adds its own requests.
    ASSERT_TRUE(open_test::WaitFor([&] { return env.emu.ctl("channels 0") == "ok 1"; }));
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    ASSERT_TRUE(env.AdapterIdle());

    std::istringstream log(env.emu.log());
    std::vector<std::string> seen;
    for (std::string line; std::getline(log, line);) {
        std::string what;
        // Each log line of interest is reduced to a short tag: "ct" keeps the word after it, "fib"
        // keeps its next three characters, and every scsi line becomes the same tag.
        if (line.find(" OPEN ") != std::string::npos) what = "open";
        else if (line.find(" ct ") != std::string::npos) what = "ct " + line.substr(line.find(" ct ") + 4, line.find(" ", line.find(" ct ") + 4) - line.find(" ct ") - 4);
        else if (line.find(" scsi ") != std::string::npos) what = "scsi 9";
        else if (line.find(" fib ") != std::string::npos) what = "fib " + line.substr(line.find(" fib ") + 5, 3);
        else if (line.find("MINIPORT_REV_CHECK") != std::string::npos) what = "revcheck";
        else if (line.find("OPEN_GET_ADAPTER_FIB") != std::string::npos) what = "channel";
        else continue;
        // Consecutive repeats collapse into one tag, so fib 703 appears twice only because other
        // requests come between its two entries.
        if (!seen.empty() && seen.back() == what) continue;
        seen.push_back(what);
    }
    const std::vector<std::string> expected = {"open",   "fib 703", "fib 704", "ct 64",  "fib 701", "fib 703",
                                               "revcheck", "scsi 9", "ct 73",  "ct 87", "ct 4",    "channel"};
    // Later entries, such as the close's requests, are allowed; only the leading run is compared.
    ASSERT_GE(seen.size(), expected.size()) << env.emu.log();
    EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + expected.size()), expected) << env.emu.log();
}

TEST(OpenAdapter, AccessModesAndNames) {
    OpenEnv env(R"({"adapters":[{"index":0},{"index":3}]})");
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    // Access 10 is read-only; low-level read-only runs no event thread.
    ASSERT_EQ(FsaOpenAdapterA("\\VYX3", nullptr, kApiRevision, static_cast<FSA_ACCESS>(10), &handle, nullptr), 1u);
    FSA_GENERAL_INFO info;
    FsaGetGeneralInformation(handle, &info);
    EXPECT_EQ(info.Access, 0u);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_LL_READ_ONLY, &handle, nullptr), 1u);
    EXPECT_EQ(env.emu.ctl("count ioctl OPEN_GET_ADAPTER_FIB"), "ok 1");
    EXPECT_EQ(env.emu.ctl("channels 0"), "ok 0");
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);

    // This host's own name is a local open; another host is remote (514).
    char host[256] = {};
    // Leaves room for the terminating null, which gethostname need not write when the name fills
    // the buffer.
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string own = std::string("\\\\") + host + "\\vyx0";
    EXPECT_EQ(FsaOpenAdapterA(own.c_str(), nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr), 1u);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    EXPECT_EQ(FsaOpenAdapterA("\\\\elsewhere-host\\vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr),
              514u);
    // An API revision of 1 instead of 5263 is refused with 82.
    EXPECT_EQ(FsaOpenAdapterA("vyx0", nullptr, 1, FSA_ACC_READ_ONLY, &handle, nullptr), 82u);
    // This name, with its extra backslashes and a second argument, is refused with 234, and the
    // failed open leaves handle null.
    EXPECT_EQ(FsaOpenAdapterA("\\\\\\dom\\\\.\\vyx0", "other", kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr),
              234u);
    EXPECT_EQ(handle, nullptr);
    // None of the failed opens leaves a descriptor or a channel behind on adapter 0.
    EXPECT_TRUE(env.AdapterIdle());
}

// Which opens run an event thread (it holds a receive channel on the
// adapter) and which access the general information keeps.
TEST(OpenAdapter, EventThreadOnlyForItsAccessModes) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    // access is the mode asked for, stored is what the general information reports, and thread
    // says whether a receive channel is held while the adapter is open.
    struct Mode {
        unsigned access;
        unsigned stored;
        bool thread;
    };
    // Most modes are kept as asked, but 10 and 11 are kept as 0 and 1. Modes 2, 3, 5, 6 and 9 hold
    // no channel.
    const Mode modes[] = {{0, 0, true},  {1, 1, true},  {2, 2, false}, {3, 3, false}, {4, 4, true},
                          {5, 5, false}, {6, 6, false}, {8, 8, true},  {9, 9, false}, {10, 0, true},
                          {11, 1, true}};
    for (const Mode& m : modes) {
        void* handle = nullptr;
        ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, static_cast<FSA_ACCESS>(m.access), &handle, nullptr),
                  1u)
            << "access " << m.access;
        FSA_GENERAL_INFO info;
        FsaGetGeneralInformation(handle, &info);
        EXPECT_EQ(info.Access, m.stored) << "access " << m.access;
        EXPECT_EQ(env.emu.ctl("channels 0"), m.thread ? "ok 1" : "ok 0") << "access " << m.access;
        EXPECT_EQ(FsaCloseAdapter(handle), 1u);
        // Waiting for idle before the next mode keeps one mode's channel from being counted for
        // the next.
        EXPECT_TRUE(env.AdapterIdle()) << "access " << m.access;
    }
}

TEST(OpenAdapter, ReadWriteLockBetweenProcesses) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* rw = nullptr;
    void* ro = nullptr;
    void* rw2 = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &rw, nullptr), 1u);
    // Another process cannot open it read-write; read-only it can.
    EXPECT_EQ(open_test::OpenInChild("vyx0", FSA_ACC_READ_WRITE), 134);
    EXPECT_EQ(open_test::OpenInChild("vyx0", FSA_ACC_READ_ONLY), 1);
    // This process can, twice; closing a read-only open or one of the two
    // read-write opens keeps the lock.
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &ro, nullptr), 1u);
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &rw2, nullptr), 1u);
    EXPECT_EQ(FsaCloseAdapter(ro), 1u);
    EXPECT_EQ(open_test::OpenInChild("vyx0", FSA_ACC_READ_WRITE), 134);
    EXPECT_EQ(FsaCloseAdapter(rw2), 1u);
    EXPECT_EQ(open_test::OpenInChild("vyx0", FSA_ACC_READ_WRITE), 134);
    EXPECT_EQ(FsaCloseAdapter(rw), 1u);
    // Only after the last read-write close in this process can another process open the adapter
    // read-write.
    EXPECT_EQ(open_test::OpenInChild("vyx0", FSA_ACC_READ_WRITE), 1);
}

TEST(OpenAdapter, ClusteringAdapterIsClosedAgainUnlessClusterForAll) {
    OpenEnv env(R"({"adapters":[{"index":0,"clusterMode":1}]})");
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    // Counted before the refused open, so the test can show that the open leaves no descriptor
    // behind.
    const int fds = open_test::CountOpenFds();
    void* handle = reinterpret_cast<void*>(1);
    // With clusterMode 1, the read-write open is refused with 575, and the adapter is closed
    // again.
    EXPECT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 575u);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(env.AdapterIdle());
    EXPECT_EQ(open_test::CountOpenFds(), fds);
    // After this call, the same read-write open succeeds.
    FsaSetClusterForAll();
    EXPECT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
}

TEST(OpenAdapter, CloseNotifiesTheCallbackThatAskedForIt) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_WRITE, &handle, nullptr), 1u);
    // Static so that the capture-free lambda, which converts to a plain function pointer, can
    // reach it.
    static std::vector<unsigned> bits;
    bits.clear();
    auto callback = [](void*, unsigned bit, const FSA_EVENT_DETAILS* details, uint32_t data) -> int {
        EXPECT_EQ(details, nullptr);
        EXPECT_EQ(data, 77u);
        bits.push_back(bit);
        return 0;  // once is enough
    };
    ASSERT_EQ(FsaRegisterGeneralCallback(handle, FSA_EVENT_REGISTERED | FSA_EVENT_ADAPTER_CLOSING, callback, 77), 1u);
    // The first registration on this read-write open sends ct 155 once.
    EXPECT_EQ(env.emu.ctl("count ct 155"), "ok 1");  // the read-write notice
    EXPECT_EQ(FsaRegisterGeneralCallback(handle, FSA_EVENT_REGISTERED | FSA_EVENT_ADAPTER_CLOSING, callback, 77), 1u);
    EXPECT_EQ(env.emu.ctl("count ct 155"), "ok 1");  // once per open
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
    // Three calls in all: bit 1 twice, once for each registration, then bit 2 from the close.
    EXPECT_EQ(bits, (std::vector<unsigned>{1, 1, 2}));
}

TEST(OpenAdapter, AdapterMemoryArrivesWholeThroughContinuedAnswers) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr), 1u);
    const std::string path = env.emu.root() + "/memory.bin";
    // Reads 1000 bytes from address 0x1000 into the file. At 512 bytes per piece, that is two
    // pieces of 512 and 488 bytes.
    ASSERT_EQ(FsaReadAdapterMemory(handle, 0x1000, 1000, 0, path.c_str()), 1u);
    std::ifstream in(path, std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(data.size(), 1000u);
    // Each 512-byte piece is one continued answer: first packet, two pieces,
    // the stop.
    EXPECT_EQ(env.emu.ctl("count ct 96"), "ok 2");
    EXPECT_EQ(env.emu.ctl("count ct 83"), "ok 4");
    EXPECT_EQ(env.emu.ctl("count ct 84"), "ok 2");
    for (unsigned i = 0; i < 1000; ++i) {
        const uint32_t a = 0x1000 + i;
        // The emulator's fill pattern: each byte is the top byte of a times 2654435761, xor a, cut
        // to 8 bits. For a = 0x1000 the product wraps to 0x779B1000, so the byte is 0x77.
        const uint32_t x = a * 2654435761u;
        ASSERT_EQ(static_cast<uint8_t>(data[i]), static_cast<uint8_t>((x >> 24) ^ a)) << i;
    }
    // With the last argument 0, reading 10 bytes at address 0 is refused with 414.
    EXPECT_EQ(FsaReadAdapterMemory(handle, 0, 10, 0, path.c_str()), 414u);
    // A zero-length read with last argument 1 succeeds and leaves an empty file.
    EXPECT_EQ(FsaReadAdapterMemory(handle, 0, 0, 1, path.c_str()), 1u);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // A target file in a missing directory gives 415.
    EXPECT_EQ(FsaReadAdapterMemory(handle, 0, 10, 1, (env.emu.root() + "/no/such/dir/m").c_str()), 415u);
    // A refused read ends the copy with 6.
    ASSERT_EQ(env.emu.ctl("fail ct 96 status 207"), "ok");
    EXPECT_EQ(FsaReadAdapterMemory(handle, 0, 600, 1, path.c_str()), 6u);
    EXPECT_EQ(FsaCloseAdapter(handle), 1u);
}

// Needs no emulator; both calls answer 514 on this platform.
TEST(OpenAdapter, PerformanceMonitorSwitchesAreNotOnThisPlatform) {
    int value = 0;
    EXPECT_EQ(FsaUtilSetAdapPerfMonEnabledA(".", nullptr, 1), 514u);
    EXPECT_EQ(FsaUtilIsFSPerfMonEnabledW(L".", nullptr, &value), 514u);
}

}  // namespace

namespace {

// Globals, because the capture-free callback cannot hold state of its own.
FSA_STATUS g_closeFromCallback = 0;
void* g_handleForCallback = nullptr;

TEST(OpenAdapterEvents, CloseFromTheEventThreadIsRefusedNotHung) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &g_handleForCallback, nullptr), 1u);
    g_closeFromCallback = 0;
    auto callback = [](void* handle, unsigned, const FSA_EVENT_DETAILS*, uint32_t) -> int {
        // This close runs on the event thread from inside the callback; the test expects it to
        // return 6 rather than wait on itself.
        g_closeFromCallback = FsaCloseAdapter(handle);
        return 1;
    };
    ASSERT_EQ(FsaRegisterGeneralCallback(g_handleForCallback, 0x8, callback, 0), 1u);
    ASSERT_TRUE(open_test::WaitFor([&] { return env.emu.ctl("channels 0") == "ok 1"; }));
    ASSERT_EQ(env.emu.ctl("aif 0 700 1 0 5 130"), "ok 1");  // a disk failure
    EXPECT_TRUE(open_test::WaitFor([] { return g_closeFromCallback != 0; }));
    EXPECT_EQ(g_closeFromCallback, 6u);
    // Back on the test thread, the same close succeeds.
    EXPECT_EQ(FsaCloseAdapter(g_handleForCallback), 1u);
    EXPECT_TRUE(env.AdapterIdle());
}

TEST(OpenAdapterServer, StaleServerContextsAreClosedByThePingCheck) {
    OpenEnv env;
    ASSERT_TRUE(env.ok()) << env.emu.lastError();
    void* handle = nullptr;
    ASSERT_EQ(FsaOpenAdapterA("vyx0", nullptr, kApiRevision, FSA_ACC_READ_ONLY, &handle, nullptr), 1u);
    int registration = 0;
    // Registers the address of registration as the server's handle; the 2 shows up below as the
    // service revision.
    ASSERT_EQ(FsaSetServiceContext(handle, 1, 2, 3, &registration, nullptr), 1u);
    void* got = nullptr;
    EXPECT_EQ(UtilGetServerRegHandle(handle, &got), 1u);
    EXPECT_EQ(got, &registration);
    FSA_GENERAL_INFO info;
    FsaGetGeneralInformation(handle, &info);
    EXPECT_EQ(info.ServiceRevision.external, 2u);
    const uint32_t now = static_cast<uint32_t>(time(nullptr));
    // Checked at the current time, the call closes nothing and returns a pointer of -1.
    EXPECT_EQ(UtilCheckClientPings(now), reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    EXPECT_EQ(UtilTimeStampAdapter(handle), 1u);
    // 200 seconds after the stamp, the context counts as stale, and the call returns its
    // registration pointer.
    EXPECT_EQ(UtilCheckClientPings(now + 200), &registration);
    EXPECT_EQ(FsaCloseAdapter(handle), 9u);  // the check closed it
    EXPECT_TRUE(env.AdapterIdle());
    // The handle is gone, so stamping it also gives 9.
    EXPECT_EQ(UtilTimeStampAdapter(handle), 9u);
}

}  // namespace
