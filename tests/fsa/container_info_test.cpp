// Container information and the container enumeration against the emulated
// adapter: every field of each container's record as the configuration
// defines it, for containers of every kind.
#include <cstring>
#include <string>

#include "container_fixture.h"

namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;
constexpr uint32_t kSerial = 0x0A1B2C00;
constexpr uint32_t kNone = 0xFFFFFFFFu;

uint32_t Uid(uint32_t n) { return 0x00C70000u + n * 0x101u; }

// Six 8 GiB disks on two buses and one container of each kind.
const char* kLayout = R"({"adapters":[{"index":0,"buses":2,
 "disks":[{"bus":0,"target":0,"size":8589934592},{"bus":0,"target":1,"size":8589934592},
          {"bus":0,"target":2,"size":8589934592},{"bus":1,"target":0,"size":8589934592},
          {"bus":1,"target":1,"size":8589934592},{"bus":1,"target":2,"size":8589934592}],
 "hostDisks":[{"container":0,"instance":2,"bus":0,"target":3,"lun":0,"name":"c2t3d0"}],
 "containers":[
  {"number":0,"type":"volume","name":"Vol","readOnly":true,"created":[2025,12,24,23,59,58],
   "members":[{"disk":[0,0,0],"start":65536,"size":1073741824},{"disk":[0,1,0],"size":536870912}]},
  {"number":1,"type":"mirror","name":"Mir","locked":true,
   "members":[{"disk":[0,2,0],"size":1073741824},{"disk":[1,0,0],"size":1073741824}]},
  {"number":2,"type":"stripe","name":"Str","chunk":65536,
   "members":[{"disk":[1,1,0],"size":1073741824},{"disk":[1,2,0],"size":1073741824}]},
  {"number":3,"type":"raid5","name":"R5","chunk":32768,
   "members":[{"disk":[0,0,0],"size":536870912},{"disk":[0,1,0],"size":536870912},{"disk":[0,2,0],"size":536870912}]},
  {"number":4,"type":"mirror","members":[{"disk":[1,0,0],"size":268435456},{"disk":[1,1,0],"size":268435456}]},
  {"number":5,"type":"mirror","members":[{"disk":[1,2,0],"size":268435456},{"disk":[0,0,0],"size":268435456}]},
  {"number":6,"type":"volume","name":"VolOfMir","members":[{"container":4},{"container":5}]},
  {"number":7,"type":"stripe","name":"R10","chunk":65536,"members":[{"container":8},{"container":9}]},
  {"number":8,"type":"mirror","members":[{"disk":[0,1,0],"size":134217728},{"disk":[0,2,0],"size":134217728}]},
  {"number":9,"type":"mirror","members":[{"disk":[1,0,0],"size":134217728},{"disk":[1,2,0],"size":134217728}]},
  {"number":10,"type":"raid5","name":"Degraded",
   "members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864},{"disk":[1,1,0],"size":67108864,"missing":true}]},
  {"number":11,"type":"snapshot","name":"Snap","source":0,"backing":12},
  {"number":12,"type":"volume","name":"Back","members":[{"disk":[1,2,0],"size":67108864}]}
 ]}]})";

struct Member {
    bool device;
    uint32_t word0;  // device: first word (0, or 1 when missing); container: its number
    uint8_t bus, target;
    uint64_t size;
};

struct Expected {
    uint32_t number;
    uint32_t type, extended;
    uint64_t size;
    uint32_t chunk;
    uint32_t mirrorState;
    const char* name;
    uint32_t readOnly, locked, hasDeviceMembers, unprotected;
    uint32_t linked;
    std::vector<Member> members;
};

std::string Describe(const Expected& e) { return "container " + std::to_string(e.number); }

TEST(ContainerInfo, EveryKindMatchesTheConfigurationFieldByField) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    FSA_STATUS end = 0;
    auto list = a.Enumerate(&end);
    // The walk in Enumerate stops on the first status other than success; after the last container
    // that status is 17, which is the same status a mode-1 query past number 63 returns further
    // down.
    EXPECT_EQ(end, 17u);

    // One record per enumerated container, in walk order: numbers 0 to 12, then the hidden 63.
    // Sizes follow from the members: 0 and 63 are 1 GiB + 512 MiB = 1536 MiB; stripe 2 is 2 × 1
    // GiB; RAID-5 3 is 3 × 512 MiB less one member's worth = 1 GiB; stripe 7 is 128 + 128 MiB of
    // mirrors 8 and 9; Degraded is 3 × 64 MiB less one = 128 MiB, with a 65536 chunk although its
    // configuration names none.
    const std::vector<Expected> expected = {
        // The snapshotted source: its data at the hidden number 63.
        {0, FSA_CT_SNAPSHOT_SOURCE, 3, 1536 * MiB, 0, 0, "", 1, 0, 0, 0, kNone, {{false, 63, 0, 0, 0}}},
        {1, FSA_CT_MIRROR, 1, GiB, 0, 4, "Mir", 0, 1, 1, 0, kNone, {{true, 0, 0, 2, GiB}, {true, 0, 1, 0, GiB}}},
        {2, FSA_CT_STRIPE, 2, 2 * GiB, 65536, 0, "Str", 0, 0, 1, 0, kNone, {{true, 0, 1, 1, GiB}, {true, 0, 1, 2, GiB}}},
        {3, FSA_CT_RAID5, 4, GiB, 32768, 0, "R5", 0, 0, 1, 0, kNone,
         {{true, 0, 0, 0, 512 * MiB}, {true, 0, 0, 1, 512 * MiB}, {true, 0, 0, 2, 512 * MiB}}},
        {4, FSA_CT_MIRROR, 1, 256 * MiB, 0, 4, "", 0, 0, 1, 0, 6, {{true, 0, 1, 0, 256 * MiB}, {true, 0, 1, 1, 256 * MiB}}},
        {5, FSA_CT_MIRROR, 1, 256 * MiB, 0, 4, "", 0, 0, 1, 0, 6, {{true, 0, 1, 2, 256 * MiB}, {true, 0, 0, 0, 256 * MiB}}},
        {6, FSA_CT_VOLUME, 15, 512 * MiB, 0, 4, "VolOfMir", 0, 0, 0, 0, kNone, {{false, 4, 0, 0, 0}, {false, 5, 0, 0, 0}}},
        {7, FSA_CT_STRIPE, 13, 256 * MiB, 65536, 4, "R10", 0, 0, 0, 0, kNone, {{false, 8, 0, 0, 0}, {false, 9, 0, 0, 0}}},
        {8, FSA_CT_MIRROR, 1, 128 * MiB, 0, 4, "", 0, 0, 1, 0, 7, {{true, 0, 0, 1, 128 * MiB}, {true, 0, 0, 2, 128 * MiB}}},
        {9, FSA_CT_MIRROR, 1, 128 * MiB, 0, 4, "", 0, 0, 1, 0, 7, {{true, 0, 1, 0, 128 * MiB}, {true, 0, 1, 2, 128 * MiB}}},
        {10, FSA_CT_RAID5, 4, 128 * MiB, 65536, 0, "Degraded", 0, 0, 1, 1, kNone,
         {{true, 0, 0, 0, 64 * MiB}, {true, 0, 0, 1, 64 * MiB}, {true, 1, 0, 0, 64 * MiB}}},
        {11, FSA_CT_SNAPSHOT, 3, 1536 * MiB, 0, 0, "", 1, 0, 0, 0, kNone, {{false, 12, 0, 0, 0}}},
        {12, FSA_CT_VOLUME, 3, 64 * MiB, 0, 0, "Back", 0, 0, 1, 0, 11, {{true, 0, 1, 2, 64 * MiB}}},
        {63, FSA_CT_VOLUME, 3, 1536 * MiB, 0, 0, "Vol", 1, 0, 1, 0, 0,
         {{true, 0, 0, 0, GiB}, {true, 0, 0, 1, 512 * MiB}}},
    };
    // ASSERT rather than EXPECT, because the loop below indexes list by the expected index.
    ASSERT_EQ(list.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const FSA_CONTAINER_INFO& info = Info(list[i]);
        SCOPED_TRACE(Describe(e));
        EXPECT_EQ(info.Container.id, e.number);
        // No container in kLayout configures a uid, so each one carries the derived Uid(number).
        EXPECT_EQ(info.Container.uid, Uid(e.number));
        EXPECT_EQ(info.Container.serial, kSerial);
        EXPECT_EQ(info.Type, e.type);
        EXPECT_EQ(info.ExtendedType, e.extended);
        // The unary plus hands EXPECT_EQ a prvalue of the field rather than the field itself; the
        // same form is used for every Size and start below.
        EXPECT_EQ(+info.Size, e.size);
        EXPECT_EQ(info.ChunkSize, e.chunk);
        EXPECT_EQ(info.MirrorState, e.mirrorState);
        // Name is read as at most 16 characters with strnlen, so a full-length name without a
        // terminator still compares correctly.
        EXPECT_EQ(std::string(info.Name, strnlen(info.Name, 16)), e.name);
        EXPECT_EQ(info.IsReadOnly, e.readOnly);
        EXPECT_EQ(info.IsLocked, e.locked);
        EXPECT_EQ(info.IsPhantom, 0u);
        EXPECT_EQ(info.HasDeviceMembers, e.hasDeviceMembers);
        EXPECT_EQ(info.IsUnprotected, e.unprotected);
        EXPECT_EQ(info.LinkedContainer.id, e.linked);
        EXPECT_EQ(info.DriveLetter, 0);
        EXPECT_EQ(info.DiskNumber, -1);
        // ASSERT, because Members is indexed up to the expected count just below.
        ASSERT_EQ(info.MemberCount, e.members.size());
        for (size_t m = 0; m < e.members.size(); ++m) {
            SCOPED_TRACE("member " + std::to_string(m));
            const FSA_CONTAINER_MEMBER& got = info.Members[m];
            if (e.members[m].device) {
                // For a device member the first word is 0 when the disk is present and 1 for the
                // missing third member of Degraded.
                EXPECT_EQ(got.space.device.zero, e.members[m].word0);
                EXPECT_EQ(+got.space.size, e.members[m].size);
                // Only present members carry an address. Their start is a multiple of 64 KiB and
                // at least 64 KiB, whether the start came from the configuration (Vol's first
                // member) or was placed by the emulator.
                if (e.members[m].word0 == 0) {
                    EXPECT_EQ(got.space.device.scsi.bus, e.members[m].bus);
                    EXPECT_EQ(got.space.device.scsi.target, e.members[m].target);
                    EXPECT_EQ(got.space.device.scsi.lun, 0);
                    EXPECT_EQ(got.space.device.scsi.serial, kSerial);
                    EXPECT_EQ(got.space.start % 65536, 0u);
                    EXPECT_GE(+got.space.start, 65536u);
                } else {
                    // The missing member has no placement, so its start is 0.
                    EXPECT_EQ(+got.space.start, 0u);
                }
            } else {
                // A container member is a full tag, checked against the child's number, its
                // derived uid and the adapter serial.
                EXPECT_EQ(got.container.id, e.members[m].word0);
                EXPECT_EQ(got.container.uid, Uid(e.members[m].word0));
                EXPECT_EQ(got.container.serial, kSerial);
            }
        }
    }

    // The snapshotted source: its snapshot as partner, its host view.
    EXPECT_EQ(Info(list[0]).SnapshotPartner.id, 11u);
    // Container 0's own host disk entry in kLayout (c2t3d0) makes it valid for the host view.
    EXPECT_EQ(Info(list[0]).Usage, FSA_CU_UX_VALID);
    // The first volume's data: explicit start, creation stamp; no host view
    // at a hidden number.
    const FSA_CONTAINER_INFO& vol = Info(list[13]);
    // list[13] is number 63, which holds Vol's data, so the configured start of 65536 and the
    // creation stamp appear there and not in list[0].
    EXPECT_EQ(+vol.Members[0].space.start, 65536u);
    EXPECT_EQ(vol.CreationYear, 2025);
    EXPECT_EQ(vol.CreationMonth, 12);
    EXPECT_EQ(vol.CreationDay, 24);
    EXPECT_EQ(vol.CreationHour, 23);
    EXPECT_EQ(vol.CreationMinute, 59);
    EXPECT_EQ(vol.CreationSecond, 58);
    EXPECT_EQ(vol.CreationKind, 1u);
    EXPECT_EQ(vol.CreationExtra, 2);
    EXPECT_EQ(vol.CreatorSerial[0], kSerial);
    // The second creator word matches the uid of number 63 itself.
    EXPECT_EQ(vol.CreatorSerial[1], Uid(63));
    EXPECT_STREQ(vol.SpecialFile, "");
    // Members of a container made of containers are not the host's.
    EXPECT_EQ(Info(list[4]).Usage, FSA_CU_NONE);
    // The snapshot names its source as partner.
    EXPECT_EQ(Info(list[11]).SnapshotPartner.id, 0u);
    // A container without a host disk of its own: the emulated host shows
    // it as c0t<number>d0.
    EXPECT_EQ(Info(list[1]).Usage, FSA_CU_UX_VALID);
    // The special file uses the container number as target: container 1 gives c0t1d0.
    EXPECT_STREQ(Info(list[1]).SpecialFile, "/dev/rdsk/c0t1d0");
}

// Mode 0 reads the one container named by the tag; mode 1 reads the one after it, or the first
// when the tag is null.
TEST(ContainerInfo, SingleQueriesAndTheirRefusals) {
    EmulatedAdapter a(kLayout);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{3, 0, kSerial};
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(info->Type, FSA_CT_RAID5);
    EXPECT_EQ(+info->Size, GiB);

    // A null tag in mode 0 is refused with 7.
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, nullptr, info, FSA_CONTAINER_INFO_BUFFER), 7u);
    // 499 bytes are too small for a three-member RAID-5: the fixed part of 472 plus 3 × 28 needs
    // 556.
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, 499), 5u);
    // Room for the fixed part and two members: a three-member RAID-5 does not fit.
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, 472 + 2 * 28), 5u);
    // No container 30 exists in kLayout; the query returns 11.
    tag.id = 30;
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), 11u);
    // After the last container (the snapshotted source's hidden data) the walk ends.
    tag.id = 63;
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 1, &tag, info, FSA_CONTAINER_INFO_BUFFER), 17u);
    // A null handle is refused with 9 before any tag is read.
    EXPECT_EQ(FsaGetContainerInfo(nullptr, 1, nullptr, info, FSA_CONTAINER_INFO_BUFFER), 9u);
}

TEST(ContainerInfo, UnknownAccessModeIsRefused) {
    EmulatedAdapter a(kLayout, FSA_ACC_UNKNOWN);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    // An adapter opened with FSA_ACC_UNKNOWN refuses even the first enumeration step, with 123.
    EXPECT_EQ(FsaGetContainerInfo(a.handle(), 1, nullptr, info, FSA_CONTAINER_INFO_BUFFER), 123u);
}

}  // namespace

namespace {

// Each configured mirror state maps to a number: normal 4, creating 1, merging 3, broken 2. The
// configured other side (9) is reported only for merging and broken; the other two states report
// kNone.
TEST(ContainerInfoMirror, EachMirrorStateIsReported) {
    struct Row { const char* state; uint32_t mirrorState; uint32_t other; } rows[] = {
        {"normal", 4, 0xFFFFFFFF}, {"creating", 1, 0xFFFFFFFF}, {"merging", 3, 9}, {"broken", 2, 9}};
    for (const Row& r : rows) {
        // The state name is spliced into the JSON between two raw strings, so one configuration
        // serves every row.
        const std::string config = std::string(R"({"adapters":[{"index":0,"buses":1,
          "disks":[{"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824}],
          "containers":[{"number":1,"type":"mirror","mirrorState":")") + r.state + R"(","other":9,
            "members":[{"disk":[0,0,0],"size":67108864},{"disk":[0,1,0],"size":67108864}]}]}]})";
        EmulatedAdapter a(config);
        std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
        auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
        // The literal serial equals kSerial.
        tag_FSA_CONTAINER tag{1, 0, 0x0A1B2C00};
        ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS) << r.state;
        EXPECT_EQ(info->MirrorState, r.mirrorState) << r.state;
        EXPECT_EQ(info->IsMirrorSnapshot, 0u) << r.state;
        EXPECT_EQ(info->MirrorOther.id, r.other) << r.state;
    }
}

}  // namespace

namespace {

// A description of a kind the library does not know: the query fails with
// its own status and names the type unknown; the next answer is read anew.
TEST(ContainerInfoKind, UnknownDescriptionKindFailsWithTypeUnknown) {
    EmulatedAdapter a(kLayout);
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{3, 0, kSerial};
    // Both an out-of-range kind ("9") and kind "0" must take the unknown-type path.
    for (const char* kind : {"9", "0"}) {
        SCOPED_TRACE(kind);
        // The emulator fails a single ct 178 exchange with the given status, then answers normally
        // again.
        ASSERT_EQ(a.emu.Control(std::string("fail ct 178 status ") + kind + " once"), "ok");
        // The failed query returns 61 and still writes FSA_CT_UNKNOWN into the record.
        EXPECT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), 61u);
        EXPECT_EQ(info->Type, FSA_CT_UNKNOWN);
        // The next identical query succeeds with the real type, so nothing from the failure
        // carries over.
        ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
        EXPECT_EQ(info->Type, FSA_CT_RAID5);
    }
}

}  // namespace

namespace {

// The configured delay and unique identifier travel into the record, and a
// container made of partitions is no family member.
TEST(ContainerInfoFields, DelayUidAndNoFamily) {
    // Numbers given as hex strings are accepted: "0x5" is container 5, and "0x4000000" is
    // 67108864, the same size as the second member.
    EmulatedAdapter a(R"({"adapters":[{"index":0,"buses":1,
      "disks":[{"bus":0,"target":0,"size":1073741824},{"bus":0,"target":1,"size":1073741824}],
      "containers":[{"number":"0x5","type":"mirror","delay":37,"uid":"0x12345678",
        "members":[{"disk":[0,0,0],"size":"0x4000000"},{"disk":[0,1,0],"size":67108864}]}]}]})");
    ASSERT_EQ(a.load, FSA_STS_SUCCESS);
    std::vector<uint8_t> buffer(FSA_CONTAINER_INFO_BUFFER);
    auto* info = reinterpret_cast<FSA_CONTAINER_INFO*>(buffer.data());
    tag_FSA_CONTAINER tag{5, 0, kSerial};
    ASSERT_EQ(FsaGetContainerInfo(a.handle(), 0, &tag, info, FSA_CONTAINER_INFO_BUFFER), FSA_STS_SUCCESS);
    EXPECT_EQ(info->Delay, 37u);
    // A configured uid replaces the derived Uid(5).
    EXPECT_EQ(info->Container.uid, 0x12345678u);
    EXPECT_EQ(info->FamilyRole, 0u);
    EXPECT_EQ(info->HasFamily, 0u);
    // With no family and no snapshot, the head and partner tags both hold kNone.
    EXPECT_EQ(info->FamilyHead.id, kNone);
    EXPECT_EQ(info->SnapshotPartner.id, kNone);
    EXPECT_EQ(info->MemberCount, 2u);
}

}  // namespace
