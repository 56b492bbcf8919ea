// Containers the adapter no longer describes but whose partitions remain on
// the disks are rebuilt from the partitions as phantoms.
#include <cstring>
#include <map>

#include "container_fixture.h"
#include "vyx_ct_wire.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;

const char* kLayout = R"({"adapters":[{"index":0,"buses":1,
 "disks":[{"bus":0,"target":0,"size":4294967296},{"bus":0,"target":1,"size":4294967296},
          {"bus":0,"target":2,"size":4294967296},{"bus":0,"target":3,"size":4294967296}],
 "containers":[
  {"number":0,"type":"volume","name":"Keep","members":[{"disk":[0,0,0],"size":268435456}]},
  {"number":1,"type":"mirror","name":"Mir","members":[{"disk":[0,1,0],"size":134217728},{"disk":[0,2,0],"size":134217728}]},
  {"number":2,"type":"raid5","configured":false,"created":[2024,5,6,7,8,9],
   "members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864},
              {"disk":[0,2,0],"size":67108864},{"disk":[0,3,0],"size":67108864}]},
  {"number":3,"type":"mirror","configured":false,
   "members":[{"disk":[0,3,0],"size":33554432},{"disk":[0,2,0],"size":33554432,"missing":true}]}
 ]}]})";

std::vector<uint8_t> Query(EmulatedAdapter& a, uint32_t n, FSA_STATUS* st) {
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    tag_FSA_CONTAINER tag{n, 0, 0x0A1B2C00};
    *st = FsaGetContainerInfo(a.handle(), 0, &tag, reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data()),
                              FSA_CONTAINER_INFO_BUFFER);
    return buffer;
}

TEST(ContainerPhantom, Raid5FromItsPartitionsAlone) {
    EmulatedAdapter a(kLayout);
    FSA_STATUS st = 0;
    auto b = Query(a, 2, &st);
    ASSERT_EQ(st, FSA_STS_SUCCESS);
    const FSA_CONTAINER_INFO& info = Info(b);
    EXPECT_EQ(info.IsPhantom, 1u);
    EXPECT_EQ(info.Type, FSA_CT_RAID5);
    EXPECT_EQ(+info.Size, 3 * 64 * MiB);
    EXPECT_EQ(info.Usage, 3u);
    EXPECT_EQ(info.HasDeviceMembers, 1u);
    EXPECT_EQ(info.CreationYear, 2024);
    EXPECT_EQ(info.CreationSecond, 9);
    ASSERT_EQ(info.MemberCount, 4u);
    for (uint32_t m = 0; m < 4; ++m) {
        EXPECT_EQ(info.Members[m].space.device.zero, 0u);
        EXPECT_EQ(info.Members[m].space.device.scsi.target, m);
        EXPECT_EQ(+info.Members[m].space.size, 64 * MiB);
    }
}

TEST(ContainerPhantom, MirrorWithOneHalfReportsTheMissingHalf) {
    EmulatedAdapter a(kLayout);
    FSA_STATUS st = 0;
    auto b = Query(a, 3, &st);
    ASSERT_EQ(st, FSA_STS_SUCCESS);
    const FSA_CONTAINER_INFO& info = Info(b);
    EXPECT_EQ(info.Type, FSA_CT_MIRROR);
    EXPECT_EQ(+info.Size, 32 * MiB);
    ASSERT_EQ(info.MemberCount, 2u);
    EXPECT_EQ(info.Members[0].space.device.zero, 0u);
    EXPECT_EQ(info.Members[1].space.device.zero, 1u);
    EXPECT_EQ(+info.Members[1].space.start, 0u);
    EXPECT_EQ(+info.Members[1].space.size, 32 * MiB);
}

TEST(ContainerPhantom, AForgottenContainerComesBackAsAPhantom) {
    EmulatedAdapter a(kLayout);
    EXPECT_EQ(a.emu.Control("container 0 forget 1"), "ok");
    FSA_STATUS st = 0;
    auto b = Query(a, 1, &st);
    ASSERT_EQ(st, FSA_STS_SUCCESS);
    const FSA_CONTAINER_INFO& info = Info(b);
    EXPECT_EQ(info.IsPhantom, 1u);
    EXPECT_EQ(info.Type, FSA_CT_MIRROR);
    EXPECT_EQ(info.MirrorState, 4u);
    EXPECT_EQ(+info.Size, 128 * MiB);
    EXPECT_EQ(info.Container.uid, 0x00C70000u + 0x101u) << "the UID derived from its partitions";
    ASSERT_EQ(info.MemberCount, 2u);
    EXPECT_EQ(info.Members[0].space.device.scsi.target, 1);
    EXPECT_EQ(info.Members[1].space.device.scsi.target, 2);

    // The enumeration lists it in its place, between the others.
    auto list = a.Enumerate();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(Info(list[1]).Container.id, 1u);
    EXPECT_EQ(Info(list[1]).IsPhantom, 1u);
    EXPECT_EQ(Info(list[0]).IsPhantom, 0u);

    EXPECT_EQ(a.emu.Control("container 0 restore 1"), "ok");
    b = Query(a, 1, &st);
    EXPECT_EQ(Info(b).IsPhantom, 0u);
}

TEST(ContainerPhantom, TooSmallARecordFailsAndLeavesTheCacheUsable) {
    EmulatedAdapter a(kLayout);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{2, 0, 0x0A1B2C00};
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, 472 + 3 * 28), 5u);
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(info->MemberCount, 4u);
}

TEST(ContainerPhantom, ANumberNoPartitionNamesIsNotFound) {
    EmulatedAdapter a(kLayout);
    FSA_STATUS st = 0;
    Query(a, 9, &st);
    EXPECT_EQ(st, 11u);
    EXPECT_EQ(a.emu.Control("container 0 forget 9"), "error no configured container 9");
}

}  // namespace

namespace {

// An adapter of configuration age 5 with two 1 GiB disks (0,0,0) and
// (0,1,0), holding the given container records.
std::string TwoDiskAdapter(const std::string& containers) {
    return std::string(R"({"adapters":[{"index":0,"buses":1,"configAge":5,)"
                       R"("disks":[{"bus":0,"target":0,"size":1073741824},)"
                       R"({"bus":0,"target":1,"size":1073741824}],"containers":[)") +
           containers + "]}]}";
}

// Reads container 9 of the two-disk adapter holding these records into
// *buffer: the adapter loads, the read succeeds and shows a phantom.
void ReadPhantomNine(const std::string& records, std::vector<uint8_t>* buffer) {
    EmulatedAdapter a(TwoDiskAdapter(records));
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    FSA_STATUS st = 0;
    *buffer = Query(a, 9, &st);
    ASSERT_EQ(st, FSA_STS_SUCCESS);
    EXPECT_EQ(Info(*buffer).IsPhantom, 1u);
}

TEST(ContainerPhantomIncarnations, OnlyTheNewestIncarnationFormsThePhantom) {
    EmulatedAdapter a(R"({"adapters":[{"index":0,"buses":1,
      "disks":[{"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824}],
      "containers":[
       {"number":5,"type":"volume","configured":false,"uid":1111,"created":[2019,1,1,0,0,0],
        "members":[{"disk":[0,0,0],"size":8388608}]},
       {"number":5,"type":"volume","configured":false,"uid":2222,"created":[2023,6,1,12,0,0],
        "members":[{"disk":[0,1,0],"size":4194304}]}]}]})");
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{5, 0, 0x0A1B2C00};
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(info->IsPhantom, 1u);
    EXPECT_EQ(info->CreationYear, 2023);
    EXPECT_EQ(info->Container.uid, 2222u);
    EXPECT_EQ(+info->Size, 4u << 20);
    ASSERT_EQ(info->MemberCount, 1u);
    EXPECT_EQ(info->Members[0].space.device.scsi.target, 1);
}

// One adapter makes both incarnations, so both carry its stamp: the creation
// date tells them apart, and the phantom is the newest one alone (its size,
// its member, its date), whichever disk comes first and whatever ages the
// records were written at.
TEST(ContainerPhantomIncarnations, OneStampTwoDatesTheNewestAlone) {
    struct Case {
        const char* name;
        int olderTarget, newerTarget;
        const char* olderAge;  // the older incarnation's own configuration age, or none
    };
    const Case cases[] = {
        {"the older on the first disk", 0, 1, ""},
        {"the newer on the first disk", 1, 0, ""},
        {"the older written at an older age", 0, 1, R"("configAge":2,)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string older = std::string(R"({"number":9,"type":"volume","configured":false,)") + c.olderAge +
                                  R"("created":[2020,3,4,5,6,7],"members":[{"disk":[0,)" +
                                  std::to_string(c.olderTarget) + R"(,0],"size":8388608}]})";
        const std::string newer = std::string(R"({"number":9,"type":"volume","configured":false,)") +
                                  R"("created":[2024,3,4,5,6,7],"members":[{"disk":[0,)" +
                                  std::to_string(c.newerTarget) + R"(,0],"size":4194304}]})";
        std::vector<uint8_t> b;
        ASSERT_NO_FATAL_FAILURE(ReadPhantomNine(older + "," + newer, &b));
        const FSA_CONTAINER_INFO& info = Info(b);
        EXPECT_EQ(info.CreationYear, 2024);
        EXPECT_EQ(+info.Size, 4 * MiB) << "the newer incarnation's size alone";
        ASSERT_EQ(info.MemberCount, 1u);
        EXPECT_EQ(info.Members[0].space.device.scsi.target, c.newerTarget);
        EXPECT_EQ(+info.Members[0].space.size, 4 * MiB);
    }
}

// Two incarnations of one number, at one start on one disk or apart: the
// phantom is the newer one whole (its size, its member, its date), whichever
// record the disks give first. The later creation date and time is the
// newer (in the order of time, across a month's end too); for one date and
// stamp, the record written at the higher configuration age.
TEST(ContainerPhantomIncarnations, TheNewestWinsWholeAtOneStartOrApart) {
    struct Incarnation {
        int target;
        uint64_t start, size;
        const char* created;
        const char* age;  // its own configuration age, or none (the adapter's, 5)
    };
    struct Case {
        const char* name;
        Incarnation first, second;
        int target;  // the newer's
        uint64_t start, size;
        int year, month, day;
    };
    const char* d2020 = "[2020,5,6,7,8,9]";
    const char* d2024 = "[2024,10,11,12,13,14]";
    const char* same = "[2022,3,4,1,0,0]";
    const Case cases[] = {
        {"one start, the newer smaller", {0, 64 << 10, 512 * MiB, d2020, ""}, {0, 64 << 10, 256 * MiB, d2024, ""},
         0, 64 << 10, 256 * MiB, 2024, 10, 11},
        {"one start, the newer larger", {0, 64 << 10, 256 * MiB, d2020, ""}, {0, 64 << 10, 512 * MiB, d2024, ""},
         0, 64 << 10, 512 * MiB, 2024, 10, 11},
        {"one start, one date, the higher age", {0, 64 << 10, 512 * MiB, same, R"("configAge":2,)"},
         {0, 64 << 10, 256 * MiB, same, ""}, 0, 64 << 10, 256 * MiB, 2022, 3, 4},
        {"apart, one date, the higher age second", {0, 1 << 20, 256 * MiB, same, R"("configAge":2,)"},
         {1, 64 << 10, 512 * MiB, same, ""}, 1, 64 << 10, 512 * MiB, 2022, 3, 4},
        {"apart, one date, the higher age first", {0, 64 << 10, 512 * MiB, same, ""},
         {1, 1 << 20, 256 * MiB, same, R"("configAge":2,)"}, 0, 64 << 10, 512 * MiB, 2022, 3, 4},
        {"apart, one date, one age: the first whole, nothing added to it", {0, 64 << 10, 512 * MiB, same, ""},
         {1, 64 << 10, 256 * MiB, same, ""}, 0, 64 << 10, 512 * MiB, 2022, 3, 4},
        {"apart, one date, one age, the smaller first: the first whole", {0, 64 << 10, 256 * MiB, same, ""},
         {1, 64 << 10, 512 * MiB, same, ""}, 0, 64 << 10, 256 * MiB, 2022, 3, 4},
        {"apart, a day apart across a month's end", {0, 64 << 10, 512 * MiB, "[2024,1,31,0,0,0]", ""},
         {1, 64 << 10, 256 * MiB, "[2024,2,1,0,0,0]", ""}, 1, 64 << 10, 256 * MiB, 2024, 2, 1},
    };
    auto record = [](const Incarnation& i) {
        return std::string(R"({"number":9,"type":"volume","configured":false,)") + i.age + R"("created":)" +
               i.created + R"(,"members":[{"disk":[0,)" + std::to_string(i.target) + R"(,0],"start":)" +
               std::to_string(i.start) + R"(,"size":)" + std::to_string(i.size) + "}]}";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> b;
        ASSERT_NO_FATAL_FAILURE(ReadPhantomNine(record(c.first) + "," + record(c.second), &b));
        const FSA_CONTAINER_INFO& info = Info(b);
        EXPECT_EQ(+info.Size, c.size);
        EXPECT_EQ(info.CreationYear, c.year);
        EXPECT_EQ(info.CreationMonth, c.month);
        EXPECT_EQ(info.CreationDay, c.day);
        ASSERT_EQ(info.MemberCount, 1u);
        EXPECT_EQ(info.Members[0].space.device.scsi.target, c.target);
        EXPECT_EQ(+info.Members[0].space.start, c.start);
        EXPECT_EQ(+info.Members[0].space.size, c.size);
    }
}

// A number that holds nothing costs an enumeration its description alone,
// answered as empty (the first packet and the stop): its unique id is asked
// of the adapter only for a phantom that stands and whose partitions do not
// give it.
TEST(ContainerPhantom, AnEmptyNumberCostsAnEnumerationItsDescriptionAlone) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    // Container commands by number; the pieces and stops of the
    // descriptions' continued answers apart.
    std::map<uint32_t, unsigned> sent;
    unsigned pieces = 0, stops = 0;
    uint32_t last = 0;
    a.emu.replyHook = [&](unsigned long request, uint8_t* block) {
        if (request != 0x42008 || vyxct::Get16(block, 4) != 500) return;
        const uint32_t ct = vyxct::Get32(block, 36);
        if (ct != vyxct::CT_CONTINUE_DATA && ct != vyxct::CT_STOP_DATA) {
            last = ct;
            ++sent[ct];
        } else if (last == vyxct::CT_GET_CONTAINER_INFO) {
            ++(ct == vyxct::CT_STOP_DATA ? stops : pieces);
        }
    };
    FSA_STATUS end = 0;
    const auto all = a.Enumerate(&end);
    a.emu.replyHook = nullptr;
    EXPECT_EQ(end, 17u) << "no more containers";
    std::vector<uint32_t> numbers;
    for (const auto& b : all) numbers.push_back(Info(b).Container.id);
    ASSERT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(Info(all[2]).Container.uid, 0x00C70000u + 0x101u * 2) << "the phantom's UID from its partitions";
    const unsigned slots = 64, held = 2;  // two containers described; the phantoms are not
    EXPECT_LE(sent[vyxct::CT_CID_TO_32BITS_UID], numbers.size()) << "identities asked for numbers without a container";
    // Every description read goes to its stop; only those of a container
    // come in pieces (840 bytes: two).
    const unsigned descriptions = sent[vyxct::CT_GET_CONTAINER_INFO];
    EXPECT_GE(descriptions, slots);
    EXPECT_EQ(stops, descriptions);
    EXPECT_EQ(pieces, 2 * (descriptions - (slots - held)));
}

}  // namespace
