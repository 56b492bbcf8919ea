// The texts and status values the MIB shows for containers and devices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mib.h"
#include "mib_data.h"

namespace {

TEST(MibTexts, ContainerTypes) {
    struct Row {
        uint32_t code;
        const char* text;
        int status;  // 0: unchanged
    } rows[] = {
        {0, "None", 0},        {1, "Mirror", 0},           {4, "RAID 5", 0},   {6, "Snap Shot", 0},
        {13, "RAID 10", 0},    {17, "Volume of Stripes", 0}, {21, "Pass Through", 0}, {22, "Unknown", 2},
        {23, "Mirror Zero", 0}, {25, "RAID 10 Zero", 0},   {26, "Unknown", 2}, {1000, "Unknown", 2},
    };
    for (const Row& r : rows) {
        int status = 0;
        EXPECT_STREQ(ContainerTypeText(r.code, &status), r.text) << r.code;
        EXPECT_EQ(status, r.status) << r.code;
    }
}

TEST(MibTexts, UsagesOfContainersAndDevices) {
    struct Row {
        uint32_t code;
        const char* text;
        int status;
    } usages[] = {{0, "None", 0},    {1, "Unknown", 2}, {2, "Multi-partition", 0}, {3, "Not Available", 0},
                  {6, "Dead SnapShot", 0}, {12, "Valid", 0}, {15, "FAT32", 0}, {16, "Unknown", 2}},
      devices[] = {{0, "Not in use.", 3}, {1, "Initialized.", 3}, {2, "Native", 3}, {3, "Offline", 5},
                   {4, "Unowned", 3},     {5, "Detached", 3},     {6, "UNKNOWN", 2}};
    for (const Row& r : usages) {
        int status = 0;
        EXPECT_STREQ(ContainerUsageText(r.code, &status), r.text) << r.code;
        EXPECT_EQ(status, r.status) << r.code;
    }
    for (const Row& r : devices) {
        int status = 0;
        EXPECT_STREQ(DeviceUsageText(r.code, &status), r.text) << r.code;
        EXPECT_EQ(status, r.status) << r.code;
    }
}

// One container information record with room for members.
struct Info {
    std::vector<uint32_t> words = std::vector<uint32_t>(FSA_CONTAINER_INFO_BUFFER / 4 + 1, 0);
    FSA_CONTAINER_INFO& operator*() { return *reinterpret_cast<FSA_CONTAINER_INFO*>(words.data()); }
    FSA_CONTAINER_INFO* operator->() { return &**this; }
};

TEST(MibTexts, ContainerFacts) {
    Info info;
    info->Container.id = 7;
    info->Type = FSA_CT_STRIPE;
    info->ExtendedType = 13;
    info->Usage = 12;
    info->Size = (5ull << 30) + 12345;  // over 4 GiB: MiB counted from the full size
    info->ChunkSize = 65536;
    info->HasDeviceMembers = 1;
    info->MemberCount = 2;
    std::strcpy(info->SpecialFile, "/dev/rdsk/c0t7d0");
    ContainerData c = ContainerFacts(*info);
    EXPECT_EQ(c.number, 7u);
    EXPECT_EQ(c.sizeMiB, 5u * 1024);
    EXPECT_EQ(c.type, "RAID 10");
    EXPECT_EQ(c.usage, "Valid");
    EXPECT_EQ(c.mountPoint, "/dev/rdsk/c0t7d0");
    EXPECT_EQ(c.status, 3);
    EXPECT_EQ(c.chunkSize, 65536u);

    // A drive letter wins over the special file; neither gives "None".
    info->DriveLetter = 'E';
    EXPECT_EQ(ContainerFacts(*info).mountPoint, "E:");
    info->DriveLetter = 0;
    info->SpecialFile[0] = 0;
    EXPECT_EQ(ContainerFacts(*info).mountPoint, "None");

    // A missing member (its device's first word set) fails the container;
    // an unprotected one is status 6, the later wins.
    info->Members[1].space.device.zero = 1;
    EXPECT_EQ(ContainerFacts(*info).status, 5);
    info->IsUnprotected = 1;
    EXPECT_EQ(ContainerFacts(*info).status, 6);
    info->Members[1].space.device.zero = 0;
    info->IsUnprotected = 0;

    // Snapshots are named by their own kind; a full type without a name (a
    // stripe of volumes, of RAID-5 sets) by the container's own kind, as
    // vyxcli lists it; only a container of no known kind is unknown (2).
    struct TypeRow {
        uint32_t type, extended;
        const char* text;
        int status;
    } const types[] = {
        {FSA_CT_SNAPSHOT, 3, "Snap Shot", 3}, {FSA_CT_STRIPE, 22, "Stripe", 3}, {FSA_CT_STRIPE, 26, "Stripe", 3},
        {FSA_CT_VOLUME, 22, "Volume", 3},     {FSA_CT_UNKNOWN, 22, "Unknown", 2}, {FSA_CT_STRIPE, 13, "RAID 10", 3},
    };
    for (const TypeRow& r : types) {
        info->Type = r.type;
        info->ExtendedType = r.extended;
        EXPECT_EQ(ContainerFacts(*info).type, r.text) << r.type << "/" << r.extended;
        EXPECT_EQ(ContainerFacts(*info).status, r.status) << r.type << "/" << r.extended;
    }
    // A missing member still fails a stripe of volumes.
    info->Type = FSA_CT_STRIPE;
    info->ExtendedType = 22;
    info->Members[1].space.device.zero = 1;
    EXPECT_EQ(ContainerFacts(*info).status, 5);
    info->Members[1].space.device.zero = 0;

    // The size in MiB: 2^31 and 2^32 - 1 whole, beyond that the largest
    // value of its word rather than a wrapped one.
    struct SizeRow {
        uint64_t bytes;
        uint32_t mib;
    } const sizes[] = {{2147483648ull << 20, 2147483648u},
                       {(4294967295ull << 20) + 1048575, 4294967295u},
                       {4294967296ull << 20, 4294967295u},
                       {~0ull, 4294967295u}};
    for (const SizeRow& r : sizes) {
        info->Size = r.bytes;
        EXPECT_EQ(ContainerFacts(*info).sizeMiB, r.mib) << r.bytes;
    }
}

TEST(MibTexts, RevisionTextsAppendAndStayShort) {
    std::string text;
    RevPrintf(&text, "BIOS", 0x02000300, 3172);
    RevPrintf(&text, "Hardware", 0x01000000, 0);
    RevPrintf(&text, "Nothing", 0, 0);
    EXPECT_EQ(text, "BIOS: 2.0-0 Beta (Build #3172)Hardware: 1.0");
    for (int i = 0; i < 20; ++i) RevPrintf(&text, "Monitor", 0x02010105, 9999);
    EXPECT_EQ(text.size(), 255u);
}

}  // namespace

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "agent_log.h"
#include "traps.h"

namespace {

// Events mapped against MIB rows made here; the agent log goes to a file.
class TrapMapping : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vyx-trapmap-XXXXXX";
        dir_ = mkdtemp(tmpl);
        apsSetVerboseFileName(dir_ + "/agent.log", "");
        apsSetVerboseFileFlags(true, false);
        mib::AdapterRow row;
        row.number = 1;
        row.index = 1;
        row.handle = kHandle;
        row.description = "VYX0";
        mib::TheMib().adapters.push_back(row);
        checkRebuildMIBForTest();
    }
    void TearDown() override {
        mib::destroyMIB();
        apsResetLogsForTest();
        unlink((dir_ + "/agent.log").c_str());
        rmdir(dir_.c_str());
    }
    // Clears a pending rebuild without touching the rows.
    static void checkRebuildMIBForTest() {
        mib::MibRows keep = mib::TheMib();
        checkRebuildMIB();
        mib::TheMib() = keep;
    }
    std::string Log() {
        std::ifstream in(dir_ + "/agent.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static FSA_EVENT_DETAILS Details(std::initializer_list<uint32_t> words) {
        FSA_EVENT_DETAILS d{};
        unsigned i = 0;
        for (uint32_t w : words) d.word[i++] = w;
        return d;
    }
    void* const kHandle = reinterpret_cast<void*>(uintptr_t{0x1234});
    std::string dir_;
};

TEST_F(TrapMapping, SubCodesRebuildsAndDrops) {
    struct Row {
        const char* what;
        unsigned kind;
        FSA_EVENT_DETAILS details;
        int trap;  // 0: none
        size_t varbinds;
        bool rebuild;
    } rows[] = {
        {"battery low, done reconditioning", 0x4000, Details({0, 0, 7}), 32, 1, false},
        {"battery reconditioning", 0x4000, Details({0, 0, 5}), 0, 0, false},
        {"paused", 0x400, Details({}), 35, 1, false},
        {"resumed", 0x800, Details({}), 23, 1, true},
        {"container sub-code 6", 0x100, Details({1, 0, 0, 6}), 0, 0, true},
        {"delete beyond the accessible containers", 0x40000, Details({3}), 0, 0, true},
        {"enclosure power supply", 0x2000, Details({2, 5, 2}), 28, 3, false},
        {"SMART update (sub-code 5)", 0x100000, Details({0, 0x00010201, 0, 5}), 0, 0, true},
        {"SMART temperature", 0x100000, Details({0, 0x00010201, 0, 3}), 41, 4, true},
        {"unknown kind", 0x800000, Details({}), 0, 0, true},
        // A drive pushed into an empty slot, a disk-set change: no trap,
        // but the drive rows are read again.
        {"configuration change", 0x4, Details({}), 0, 0, true},
        {"disk-set change", 0x400000, Details({0, 0, 20, 1}), 0, 0, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        checkRebuildMIBForTest();
        PreparedTrap trap;
        int prepared = processTraps(kHandle, r.kind, &r.details, &trap);
        EXPECT_EQ(prepared, r.trap != 0);
        if (r.trap) {
            EXPECT_EQ(trap.specific, r.trap);
            ASSERT_EQ(trap.varbinds.size(), r.varbinds);
            EXPECT_EQ(trap.varbinds[0].text, "VYX0");
        }
        EXPECT_EQ(MIBRebuildPending(), r.rebuild);
    }
    // The device's bus, target and LUN from the address bytes.
    PreparedTrap trap;
    FSA_EVENT_DETAILS smart = Details({0, 0x00010201, 0, 3});
    ASSERT_EQ(processTraps(kHandle, 0x100000, &smart, &trap), 1);
    EXPECT_EQ(trap.varbinds[1].integer, 1);
    EXPECT_EQ(trap.varbinds[2].integer, 2);
    EXPECT_EQ(trap.varbinds[3].integer, 1);
    std::string log = Log();
    EXPECT_NE(log.find("processTraps: subevent not handled: 6\n"), std::string::npos);
    EXPECT_NE(log.find("processTraps: subevent FSA_BATTERY_LOW_IMPROVE/FSA_BATTERY_LOW_DONE_RECOND\n"),
              std::string::npos);
    EXPECT_NE(log.find("processTraps: event not handled 800000\n"), std::string::npos);
}

TEST_F(TrapMapping, UnknownHandleSendsNothing) {
    PreparedTrap trap;
    FSA_EVENT_DETAILS d = Details({0, 0x00000100});
    EXPECT_EQ(processTraps(reinterpret_cast<void*>(uintptr_t{0x999}), 0x8, &d, &trap), 0);
    std::string log = Log();
    EXPECT_NE(log.find("getAdapterIndex: adapter not found: 2457\n"), std::string::npos) << log;
    EXPECT_NE(log.find("setAdapterDescVarBind: Could not get Adapter Info\n"), std::string::npos);

    // A failed rebuild task gives container trap 11; a finished one nothing;
    // no task report asks for a rebuild.
    checkRebuildMIBForTest();
    FSA_TASK_INFO info{};
    info.state = 3;
    info.descriptor.function = 17;
    info.descriptor.container.id = 4;
    ASSERT_EQ(processTaskTraps(1, &info, kHandle, &trap), 1);
    EXPECT_EQ(trap.specific, 11);
    EXPECT_EQ(trap.varbinds[1].integer, 4);
    info.state = 2;
    EXPECT_EQ(processTaskTraps(1, &info, kHandle, &trap), 0);
    info.state = 3;
    info.descriptor.function = 9;
    EXPECT_EQ(processTaskTraps(1, &info, kHandle, &trap), 0);
    EXPECT_FALSE(MIBRebuildPending());
}

}  // namespace
