// The container queries answer from a model the adapter keeps between
// requests. After every kind of change (container commands, control
// commands, disk faults, serial number, cache settings, disk-set ownership)
// the next answers are those of an emulator freshly started from the
// configuration as it now stands, and differ from the answers before.
#include "cluster_model.h"
#include "config.h"
#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <cstring>
#include "ct_request.h"

#include <functional>
#include <string>
#include <vector>

using vyxemu::Emulator;
using vyxemu::WireReply;

namespace {

using emutest::CtRequest;
using emutest::Get;
using emutest::Put;

int Open(Emulator& emu, int adapter) { return emutest::OpenClient(emu, adapter); }
_FIB Send(Emulator& emu, int client, const _FIB& fib) { return emutest::SendFib(emu, client, fib); }

// One container query as the library asks it: its status and words, and
// its payload, fetched in pieces when continued.
void Ask(Emulator& emu, int client, const _FIB& request, std::vector<std::uint8_t>& into) {
    const _FIB first = Send(emu, client, request);
    const std::uint32_t status = Get(first, VYX_CT_WORD0);
    if (status != VYX_CT_CONTINUATION_DATA) {
        for (std::size_t o : {VYX_CT_WORD0, VYX_CT_WORD1, VYX_CT_WORD2}) into.push_back(static_cast<std::uint8_t>(Get(first, o)));
        into.insert(into.end(), first.data + VYX_CT_PAYLOAD, first.data + VYX_CT_PAYLOAD + VYX_CT_PAYLOAD_SIZE);
        return;
    }
    const std::uint32_t total = Get(first, VYX_CT_WORD1), cookie = Get(first, VYX_CT_COOKIE);
    into.push_back(static_cast<std::uint8_t>(Get(first, VYX_CT_WORD2)));
    for (std::uint32_t n = 0; n * VYX_CT_PAYLOAD_SIZE < total; ++n) {
        _FIB c = CtRequest(VYX_CT_CONTINUE_DATA);
        Put(c, VYX_CT_COOKIE, cookie);
        Put(c, VYX_CT_PIECE, n);
        const _FIB r = Send(emu, client, c);
        const std::size_t piece = std::min<std::size_t>(VYX_CT_PAYLOAD_SIZE, total - n * VYX_CT_PAYLOAD_SIZE);
        into.insert(into.end(), r.data + VYX_CT_PAYLOAD, r.data + VYX_CT_PAYLOAD + piece);
    }
    _FIB stop = CtRequest(VYX_CT_STOP_DATA);
    Put(stop, VYX_CT_COOKIE, cookie);
    Send(emu, client, stop);
}

// Everything the container queries of adapter `adapter` answer: the
// counts, the configuration age, the partition table, each slice and its
// on-disk table, and every container number's description, name, delay and
// UID.
std::vector<std::uint8_t> Answers(Emulator& emu, int adapter) {
    const int client = Open(emu, adapter);
    std::vector<std::uint8_t> all;
    for (std::uint32_t ct : {1u, 2u, 11u}) Ask(emu, client, CtRequest(ct), all);
    Ask(emu, client, CtRequest(85, 0, 0, 0, 8192), all);
    for (std::uint32_t s = 0; s < 12; ++s) {
        Ask(emu, client, CtRequest(63, s), all);
        Ask(emu, client, CtRequest(15, s), all);
        Ask(emu, client, CtRequest(86, s, 0, 0, 8192), all);
    }
    for (std::uint32_t n = 0; n < 64; ++n) {
        Ask(emu, client, CtRequest(178, n, 0, 0, 840), all);
        Ask(emu, client, CtRequest(130, n), all);
        Ask(emu, client, CtRequest(58, n), all);
        Ask(emu, client, CtRequest(165, n), all);
        Ask(emu, client, CtRequest(153, n), all);
    }
    emu.ClientGone(client);
    return all;
}

// What an emulator started afresh from the configuration as it stands answers.
std::vector<std::uint8_t> FreshAnswers(Emulator& emu, int adapter) {
    Emulator fresh(emu.CurrentConfig());
    return Answers(fresh, adapter);
}

struct Step {
    const char* what;
    std::function<void(Emulator&, int client)> change;
};

void Control(Emulator& emu, const std::string& line) {
    const std::string answer = emu.Control(line);
    EXPECT_EQ(answer.rfind("ok", 0), 0u) << line << " -> " << answer;
}

void ExpectEachStepSeen(Emulator& emu, int adapter, const std::vector<Step>& steps) {
    const int client = Open(emu, adapter);
    std::vector<std::uint8_t> before = Answers(emu, adapter);
    ASSERT_EQ(before, FreshAnswers(emu, adapter));
    for (const Step& step : steps) {
        step.change(emu, client);
        const std::vector<std::uint8_t> after = Answers(emu, adapter);
        EXPECT_NE(before, after) << step.what << ": the answers did not change";
        EXPECT_EQ(after, FreshAnswers(emu, adapter)) << step.what << ": answered from an old model";
        before = after;
    }
}

TEST(KeptContainerModel, EveryKindOfChangeIsSeenByTheNextQuery) {
    Emulator emu(vyxemu::DefaultConfig());
    char name[16] = "Renamed";
    const std::uint32_t serial[2] = {0x1234, 0x5678};
    const std::uint32_t cache[3] = {1, 0, 1};
    const std::vector<Step> steps = {
        {"control: forget a container", [](Emulator& e, int) { Control(e, "container 0 forget 1"); }},
        {"control: restore it", [](Emulator& e, int) { Control(e, "container 0 restore 1"); }},
        {"CT WRITE_NAME", [&](Emulator& e, int c) { Send(e, c, CtRequest(131, 0, 0, 0, 0, name, sizeof name)); }},
        {"CT LOCK_CONTAINER", [](Emulator& e, int c) { Send(e, c, CtRequest(50, 0)); }},
        {"CT MAKE_READ_ONLY", [](Emulator& e, int c) { Send(e, c, CtRequest(51, 2)); }},
        {"CT MIRROR_DELAY", [](Emulator& e, int c) { Send(e, c, CtRequest(25, 1, 7)); }},
        {"CT MOVE_CONTAINER", [](Emulator& e, int c) {
             Send(e, c, CtRequest(49, 0));
             Send(e, c, CtRequest(21, 0, 5));
         }},
        {"CT SET_SERIAL_NUMBER", [&](Emulator& e, int c) { Send(e, c, CtRequest(118, 0, 0, 0, 0, serial, sizeof serial)); }},
        {"CT CACHE_SET", [&](Emulator& e, int c) { Send(e, c, CtRequest(111, 0, 0, 0, 0, cache, sizeof cache)); }},
        {"control: a disk fails", [](Emulator& e, int) { Control(e, "disk 0 fail 0 1 0"); }},
        {"control: a disk is removed", [](Emulator& e, int) { Control(e, "disk 0 remove 2 4 0"); }},
        {"control: the disk answers again", [](Emulator& e, int) { Control(e, "disk 0 restore 2 4 0"); }},
        {"control: a member fails", [](Emulator& e, int) { Control(e, "member 0 fail 1 1"); }},
        {"CT DESTROY_CONTAINER", [](Emulator& e, int c) { Send(e, c, CtRequest(17, 5, 0, 0)); }},
        {"CT WRITE_MBR", [](Emulator& e, int c) { Send(e, c, CtRequest(6, 1)); }},
    };
    ExpectEachStepSeen(emu, 0, steps);
}

TEST(KeptContainerModel, DiskSetOwnershipIsSeenByBothPartners) {
    const vyxemu::EmulatorConfig config = vyxemu::ParseConfig(nlohmann::json::parse(R"({"adapters": [
 {"index": 0, "clusterMode": 1, "serial": ["0x100", 0], "buses": 3,
  "disks": [{"bus":0,"target":0,"lun":0,"size":4294967296},{"bus":2,"target":1,"lun":0,"size":4294967296}],
  "containers": [{"number": 5, "type": "volume", "members": [{"disk": [2,1,0], "size": 1073741824}]},
                 {"number": 6, "type": "volume", "members": [{"disk": [0,0,0], "size": 1073741824}]}]},
 {"index": 1, "clusterMode": 1, "serial": ["0x101", 0], "buses": 3,
  "disks": [{"bus":1,"target":0,"lun":0,"size":4294967296}], "containers": []}],
 "clusters": [{"adapters": [0, 1], "shared": [[2, 2]]}],
 "diskSets": [{"number": "0x55", "creator": "0x100", "label": "S", "owner": "0x100", "members": [[0, 2, 1, 0]]}]})"));
    Emulator emu(config);
    const std::vector<Step> steps = {
        {"the set's owner changes", [](Emulator& e, int) { e.Cluster().diskSets[0].owner = 0x101; }},
        {"the set is owned again", [](Emulator& e, int) { e.Cluster().diskSets[0].owner = 0x100; }},
    };
    ExpectEachStepSeen(emu, 0, steps);
}

}  // namespace
