// Identifier translation and partner routing on hand-built contexts: which
// clustered adapter a container or drive belongs to, the standard id of a
// container, and the shared-bus test.
#include <cstring>
#include <vector>

#include "container_fixture.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/ident.h"
#include "fsa/services/device_query.h"
#include "vyx_ct_wire.h"
#include "test_names.h"

namespace {

using namespace vyxct;

constexpr uint32_t kOwn = 0x0A1B2C00, kPartner = 0x0A1B2C01;

// A context with a cluster table of this adapter (row 0) and a partner.
struct Clustered {
    explicit Clustered(bool partnerOpen) {
        FSAAPI_CONTEXT& c = adapter.context;
        c.generalInfo.SerialNumber = kOwn;
        c.clustered[0] = {c.handle, kOwn, 0};
        c.clustered[1] = {4711, kPartner, 0};
        c.clusteredCount = 2;
        c.partnerHandle = partnerOpen ? 4711 : 0;
    }
    TestAdapterContext adapter;
    FSAAPI_CONTEXT* ctx() { return &adapter.context; }
};

struct RouteCase {
    const char* what;
    bool partnerOpen;
    uint32_t serial;
    uint32_t expectedHandle;
};

class ContainerRouting : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ContainerRouting, OwnerOfAContainer) {
    const RouteCase& c = GetParam();
    Clustered k(c.partnerOpen);
    tag_FSA_CONTAINER tag{3, 0, c.serial};
    EXPECT_EQ(CTR_GET_RELEVANT_HANDLE(k.ctx(), &tag), c.expectedHandle) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ContainerRouting,
    ::testing::Values(RouteCase{"own serial stays local", true, kOwn, 0},
                      RouteCase{"partner's serial goes to the partner", true, kPartner, 4711},
                      RouteCase{"unknown serial stays local", true, 0x12345678, 0},
                      RouteCase{"no partner handle: never routed", false, kPartner, 0}),
                         vyxtest::FieldName(&RouteCase::what));

TEST(ContainerRoutingEdges, RowZeroIsNeverChosenAndNullStaysLocal) {
    Clustered k(true);
    // Even a partner row carrying this adapter's serial is not row 0.
    k.ctx()->clustered[0].serial = kPartner;
    tag_FSA_CONTAINER tag{3, 0, kPartner};
    EXPECT_EQ(CTR_GET_RELEVANT_HANDLE(k.ctx(), &tag), 4711u);
    EXPECT_EQ(CTR_GET_RELEVANT_HANDLE(k.ctx(), nullptr), 0u);
}

TEST(ScsiRouting, DriveSerialChoosesTheAdapterWhoseBusesItUses) {
    Clustered k(true);
    FSA_SCSI_DEVICE own{1, 2, 0, 0, kOwn}, partner{1, 2, 0, 0, kPartner}, stranger{1, 2, 0, 0, 77};
    EXPECT_EQ(GetRelevantAdapterForScsi(k.ctx(), &own), 0u);
    EXPECT_EQ(GetRelevantAdapterForScsi(k.ctx(), &partner), 4711u);
    EXPECT_EQ(GetRelevantAdapterForScsi(k.ctx(), &stranger), 0u);
    EXPECT_EQ(GetRelevantAdapterForScsi(k.ctx(), nullptr), 0u);
    EXPECT_EQ(FindAdapterHandleWithSerialNumber(k.ctx(), kPartner), 4711u);
    EXPECT_EQ(FindAdapterHandleWithSerialNumber(k.ctx(), 5), 0u);
    EXPECT_EQ(FindAdapterHandleWithHandle(k.ctx(), FsaHandlePointer(4711)), kPartner);
    EXPECT_EQ(FindAdapterHandleWithHandle(k.ctx(), FsaHandlePointer(1)), 0u);
}

TEST(DriveIds, InternalIdPacksBusLunAndTarget) {
    TestAdapterContext a;
    struct Row { uint8_t bus, target, lun; uint32_t id; } rows[] = {
        {0, 0, 0, 0}, {1, 2, 3, (1 << 7) | (3 << 4) | 2}, {63, 15, 7, 0x1FFF}};
    for (const Row& r : rows) {
        FSA_STORAGE_DEVICE d{0, {r.bus, r.target, r.lun, 0, kOwn}};
        EXPECT_EQ(SCSI_GetInternalID(&a.context, &d), r.id) << int(r.bus) << ":" << int(r.target) << ":" << int(r.lun);
        // And back: the address the id packs.
        const ScsiAddress back = SCSI_AddressOf(r.id);
        EXPECT_EQ(back.bus, r.bus);
        EXPECT_EQ(back.target, r.target);
        EXPECT_EQ(back.lun, r.lun);
    }
    // One past the bus, target or LUN field would name another drive (bus
    // 64 is bus 0): no drive answers to it, 12.
    const Row past[] = {{64, 0, 0, 0}, {0, 16, 0, 0}, {0, 0, 8, 0}, {255, 255, 255, 0}};
    for (const Row& r : past) {
        FSA_STORAGE_DEVICE d{0, {r.bus, r.target, r.lun, 0, kOwn}};
        EXPECT_EQ(FsaCatchStatus([&] { SCSI_GetInternalID(&a.context, &d); }), 12u)
            << int(r.bus) << ":" << int(r.target) << ":" << int(r.lun);
    }
    FSA_STORAGE_DEVICE notADrive{1, {0, 0, 0, 0, 0}};
    EXPECT_EQ(SCSI_GetInternalID(&a.context, &notADrive), 0xFFFFFFFFu);
}

TEST(StandardId, UidFromTheAdapterOrZeroWhenNobodyKnowsIt) {
    EmulatedAdapter a;
    tag_FSA_CONTAINER t;
    FSA_STATUS st = FsaCatchStatus([&] { CT_GetStandardID(a.ctx(), &t, 1); });
    ASSERT_EQ(st, FSA_STS_SUCCESS);
    EXPECT_EQ(t.id, 1u);
    EXPECT_EQ(t.serial, 0x0A1B2C00u);
    EXPECT_EQ(t.uid, 0x00C70000u + 0x101u);
    st = FsaCatchStatus([&] { CT_GetStandardID(a.ctx(), &t, 40); });
    ASSERT_EQ(st, FSA_STS_SUCCESS);
    EXPECT_EQ(t.id, 40u);
    EXPECT_EQ(t.uid, 0u);
    // Once the cache holds the container, no command is needed for its UID.
    ASSERT_EQ(FsaCatchStatus([&] { return CT_UpdateCache(a.ctx()); }), FSA_STS_SUCCESS);
    a.emu.ResetCounters();
    EXPECT_EQ(FSA_STS_SUCCESS, FsaCatchStatus([&] { CT_GetStandardID(a.ctx(), &t, 2); }));
    EXPECT_EQ(t.uid, 0x00C70000u + 2 * 0x101u);
    EXPECT_EQ(a.emu.FibCount(500), 0u);
}

TEST(SharedBus, BusNumbersBeyond31UseTheirRemainder) {
    EmulatedAdapter a;
    // The cluster information says bus 1 is shared.
    a.emu.replyHook = [](unsigned long request, uint8_t* b) {
        if (request == 0x42008 && Get16(b, 4) == 550 && Get32(b, 32) == 1 && Get32(b, 32 + 8 + cli::BusCount) != 0)
            Set32(b, 32 + 8 + cli::SharedMask, 0x2);
    };
    FSA_SCSI_DEVICE bus1{1, 0, 0, 0, 0}, bus33{33, 0, 0, 0, 0}, bus2{2, 0, 0, 0, 0};
    EXPECT_TRUE(SCD_BUS_SHARED(a.ctx(), &bus1));
    EXPECT_TRUE(SCD_BUS_SHARED(a.ctx(), &bus33));
    EXPECT_FALSE(SCD_BUS_SHARED(a.ctx(), &bus2));
    // The emulated single adapter keeps its containers on no shared channel.
    tag_FSA_CONTAINER c{0, 0, kOwn};
    bool shared = true;
    EXPECT_EQ(FsaCatchStatus([&] { shared = CTR_BUS_SHARED(a.ctx(), &c); }), FSA_STS_SUCCESS);
    EXPECT_FALSE(shared);
}

TEST(PartnerDevices, ABusWithoutAPartnerNumberRefusesTheWholeArray) {
    EmulatedAdapter a;  // three buses, mapped to themselves
    std::vector<FSA_STORAGE_DEVICE_SPACE> spaces(2);
    spaces[0].device = {0, {1, 0, 0, 0, kOwn}};
    spaces[1].device = {0, {2, 1, 0, 0, kOwn}};
    std::vector<FSA_STORAGE_DEVICE_SPACE> mapped;
    EXPECT_EQ(FsaCatchStatus([&] { mapped = FsaMapDevicesToPartner(a.ctx(), spaces.data(), 2); }), FSA_STS_SUCCESS);
    EXPECT_EQ(mapped.size(), 2u);
    spaces[1].device.scsi.bus = 7;  // no such bus record
    EXPECT_EQ(FsaCatchStatus([&] { mapped = FsaMapDevicesToPartner(a.ctx(), spaces.data(), 2); }), 461u);
}

}  // namespace
