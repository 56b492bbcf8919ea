/*
 * Serves the container-table commands, the cluster and AIF FIB requests, and a text control for
 * adding and removing containers. CtContainerRequest finds the command's handler in kRows and
 * wraps the request, together with the ContainerModel from KeptContainerModel, in a Request. The
 * handler returns an Answer, which is copied into the CtReply. Read handlers look only at the
 * model or the configuration; handlers that write go through MutableConfig and then Changed, which
 * reaches Emulator::Changed through the friend function ContainerConfigChanged. ContainerControl
 * parses a line such as "container 0 forget 5" and changes the adapter's configuration directly,
 * or through CtContainerOperation for deletes.
 */
#include "ct_containers.h"
#include "jobs.h"

#include "container_model.h"
#include "cluster_model.h"
#include "ct_dispatch.h"
#include "ct_ops.h"
#include "emulator.h"
#include "vyx_ct_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace vyxemu {

using namespace vyxct;

namespace {


// A handler's reply in one value, before CtContainerRequest copies it into the CtReply.
struct Answer {
    std::uint32_t status = 0;
    std::uint32_t w1 = 0, w2 = 0;
    std::vector<std::uint8_t> payload;
    bool refused = false;  // the adapter does not know the command
};

// Holds the request's words copied out next to the model, so handlers do not reach into CtRequest
// for them.
struct Request {
    const CtRequest& r;
    const ContainerModel& model;
    std::uint32_t w0, w1, w2, destLength;
    const std::uint8_t* payload;
    // Returns the writable config; only handlers that change something call it.
    AdapterConfig& config() { return r.adapter.MutableConfig(); }
};

std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return std::vector<std::uint8_t>(b, b + n);
}

Answer Status(std::uint32_t status, std::uint32_t w1 = 0) {
    Answer a;
    a.status = status;
    a.w1 = w1;
    return a;
}

// The configured container of a number; for a snapshot's home, its
// source's (which holds the name and flags). Const or not, as the list.
template <typename Config>
auto NamedContainer(Config& c, std::uint32_t number) -> decltype(&c.containers[0]) {
    for (auto& x : c.containers)
        if (x.number == number && x.configured) return &x;
    // A number that is a snapshot's home and no configured container resolves to the container
    // named by the snapshot's source, so names and flags are read and set there.
    if (const ContainerConfig* snap = SnapshotAtHome(c.containers, number)) return NamedContainer(c, snap->source);
    return nullptr;
}

ContainerConfig* MutableContainer(AdapterConfig& c, std::uint32_t number) { return NamedContainer(c, number); }

void Changed(const CtRequest& r);
}  // namespace
void ContainerConfigChanged(Emulator& emulator);
namespace {

// This group returns its count or value as the status word, with no payload.
Answer SliceCount(Request& q) { return Status(static_cast<std::uint32_t>(q.model.Slices().size())); }
Answer TableSize(Request& q) { return Status(static_cast<std::uint32_t>(q.model.InMemory().size())); }
Answer ConfigAge(Request& q) { return Status(q.model.Age()); }
Answer LastDrive(Request&) { return Status(0); }

Answer PartitionInfo(Request& q) {
    const auto& table = q.model.InMemory();
    // Index 0 is refused along with out-of-range ones, so with three entries only 1 and 2 answer,
    // and the others get status 69.
    if (q.w0 == 0 || q.w0 >= table.size()) return Status(69);
    Answer a = Status(CTS_GET_PARTITION_OK);
    a.payload = Bytes(table[q.w0].data(), PARTITION_SIZE);
    return a;
}

Answer PartitionTable(Request& q) {
    // Besides answering, this stores the current in-memory table as the adapter's partition
    // snapshot.
    q.r.adapter.PartitionSnapshot() = q.model.InMemory();
    Answer a = Status(CTS_GET_PARTITION_TABLE_DONE);
    // The records are joined end to end in table order; an empty table gives an empty payload.
    for (const auto& rec : q.model.InMemory()) a.payload.insert(a.payload.end(), rec.begin(), rec.end());
    return a;
}

Answer DiskPartitions(Request& q) {
    if (q.w0 >= q.model.Slices().size()) return Status(69);
    Answer a = Status(CTS_READ_PARTITIONS_DONE);
    // Word 0 picks the slice; a slice with no records on disk gives an empty payload with the done
    // status.
    for (const auto& rec : q.model.Slices()[q.w0].onDisk) a.payload.insert(a.payload.end(), rec.begin(), rec.end());
    return a;
}

Answer ReadPartition(Request& q) {
    // Word 0 is the slice and word 2 the record on it; word 1 is not used.
    if (q.w0 >= q.model.Slices().size() || q.w2 >= q.model.Slices()[q.w0].onDisk.size()) return Status(69);
    Answer a = Status(CTS_OK);
    a.payload = Bytes(q.model.Slices()[q.w0].onDisk[q.w2].data(), PARTITION_SIZE);
    return a;
}

Answer ReadMbr(Request& q) {
    if (q.w0 >= q.model.Slices().size()) return Status(CTS_READ_MBR_FAILED);
    // A disk without the adapter's master block reads as zeros.
    const ContainerModel::Slice& s = q.model.Slices()[q.w0];
    // Six words: the magic and the record count when the slice has the master block, and zeros
    // after them in either case.
    std::uint32_t words[6] = {s.masterBlock ? kMbrMagic : 0u, s.masterBlock ? static_cast<std::uint32_t>(s.onDisk.size()) : 0u,
                              0, 0, 0, 0};
    Answer a = Status(CTS_READ_MBR_OK);
    a.payload = Bytes(words, sizeof words);
    return a;
}

std::vector<std::uint8_t> SliceRecord(const ContainerModel::Slice& s) {
    // Fields that are not set stay zero because the record starts zero-filled.
    std::uint8_t rec[SLICE_INFO_SIZE] = {};
    Set32(rec, slice::ScsiMethod, 1);
    Set32(rec, slice::DriveHandle, s.driveHandle);
    Set32(rec, slice::Type, s.dosPartition ? slice::TYPE_DOS : slice::TYPE_CONTAINER_DISK);
    Set32(rec, slice::UsableSectors, s.usableSectors);
    return Bytes(rec, sizeof rec);
}

Answer SliceInfo(Request& q) {
    Answer a = Status(CTS_OK);
    // An out-of-range slice still gets CTS_OK, with an all-zero record.
    if (q.w0 < q.model.Slices().size()) a.payload = SliceRecord(q.model.Slices()[q.w0]);
    else a.payload.assign(SLICE_INFO_SIZE, 0);
    return a;
}

Answer SliceSize(Request& q) {
    // All ones marks a slice that does not exist.
    if (q.w0 >= q.model.Slices().size()) return Status(0xFFFFFFFFu);
    // The reply counts the reserved sectors on top of the usable ones.
    return Status(q.model.Slices()[q.w0].usableSectors + kReservedSectors);
}

Answer SliceFromDrive(Request& q) {
    const int s = q.model.SliceOfDrive(q.w0);
    // The status is the slice index, or all ones when no slice holds the drive; the payload is
    // then a zero record.
    Answer a = Status(s < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s));
    a.payload = s < 0 ? std::vector<std::uint8_t>(SLICE_INFO_SIZE, 0) : SliceRecord(q.model.Slices()[static_cast<std::size_t>(s)]);
    return a;
}

Answer ContainerInfo(Request& q) {
    Answer a;
    if (const ContainerModel::Description* d = q.model.Find(q.w0)) {
        // The status is the description's kind, not a success code.
        a.status = d->kind;
        a.payload = Bytes(d->bytes.data(), CTTYPE_SIZE);
    } else {
        // Nothing to describe: the status alone, in a continued answer of
        // no bytes (the caller fetches only its stop).
        a.status = CTS_NO_CONTAINER;
    }
    return a;
}

Answer ContainerExists(Request& q) { return Status(q.model.Find(q.w0) != nullptr ? 1 : 0); }

Answer Delay(Request& q) {
    const ContainerConfig* c = q.model.Config(q.w0, true);
    // w1 carries the delay when the container exists and 0 otherwise.
    return Status(c != nullptr ? CTS_OK : CTS_NO_CONTAINER, c != nullptr ? c->delay : 0);
}

Answer ReadName(Request& q) {
    const ContainerConfig* c = q.model.Config(q.w0, true);
    if (c == nullptr) return Status(CTS_NO_CONTAINER);
    Answer a = Status(CTS_OK);
    // Exactly 16 bytes, zero-padded; a name of 16 characters or more fills the field with no
    // terminator.
    a.payload.assign(16, 0);
    std::memcpy(a.payload.data(), c->name.data(), std::min<std::size_t>(c->name.size(), 16));
    return a;
}

Answer WriteName(Request& q) {
    ContainerConfig* c = MutableContainer(q.config(), q.w0);
    if (c == nullptr) return Status(CTS_NO_CONTAINER);
    // The seventeenth byte stays zero, so 16 payload bytes always make a terminated string. The
    // name stops at the first zero byte: "DATA" followed by zeros stores "DATA".
    char name[17] = {};
    std::memcpy(name, q.payload, 16);
    c->name = name;
    Changed(q.r);
    return Status(CTS_OK);
}

Answer SetFlag(Request& q, bool ContainerConfig::*flag, bool value, std::uint32_t ok) {
    // A flag that has the value already changes nothing.
    const ContainerConfig* now = NamedContainer(q.r.adapter.Config(), q.w0);
    if (now == nullptr) return Status(CTS_NO_CONTAINER);
    // A value that is already set returns success without calling Changed.
    if (now->*flag == value) return Status(ok);
    // The pointer is looked up again through the mutable config because the one above is const;
    // the earlier null check covers it.
    MutableContainer(q.config(), q.w0)->*flag = value;
    Changed(q.r);
    return Status(ok);
}
Answer Lock(Request& q) { return SetFlag(q, &ContainerConfig::locked, true, CTS_LOCK_OK); }
Answer Unlock(Request& q) { return SetFlag(q, &ContainerConfig::locked, false, CTS_UNLOCK_OK); }
Answer ReadOnly(Request& q) { return SetFlag(q, &ContainerConfig::readOnly, true, CTS_PROTECTION_CHANGE_DONE); }
Answer ReadWrite(Request& q) { return SetFlag(q, &ContainerConfig::readOnly, false, CTS_PROTECTION_CHANGE_DONE); }

Answer UidOfNumber(Request& q) {
    const ContainerConfig* c = q.model.Config(q.w0, true);
    // On a miss, word 1 of the request is echoed back in w1.
    if (c == nullptr) return Status(CTS_NO_CONTAINER, q.w1);
    // A snapshot's home is a container of its own, with its own UID.
    if (c->number != q.w0) return Status(CTS_OK, HomeUid(q.w0));
    return Status(CTS_OK, ContainerUid(*c));
}

// The same container gets the same UID from its number and from any of its
// partitions: form 0 names the partition's first container (its creation
// stamp carries the UID of that incarnation), form 1 the second, form 2 the
// family head or the snapshot.
Answer UidOfPartition(Request& q) {
    const std::uint8_t* p = q.payload;
    std::uint32_t number;
    // Form 0 needs no lookup: the creator serial in the partition record is the UID itself.
    if (q.w0 == 0) return Status(CTS_OK, Get32(p, par::CreatorSerial1));
    if (q.w0 == 1) number = Get16(p, par::SecondNumber);
    else number = Get8(p, par::FamilyHead) != 0 ? Get8(p, par::FamilyHead) : Get8(p, par::SnapSecond);
    const ContainerConfig* c = q.model.Config(number, false);
    if (c == nullptr) return Status(CTS_NO_CONTAINER, 0);
    return Status(CTS_OK, c->number != number ? HomeUid(number) : ContainerUid(*c));
}

using Handler = Answer (*)(Request&);
struct Row {
    std::uint32_t ct;
    Handler handler;
};

// A command not listed here makes CtContainerRequest answer VYX_CT_INVALID_ARGUMENT; if a command
// were listed twice, the first row would win.
const Row kRows[] = {
    {CT_GET_SLICE_COUNT, SliceCount},     {CT_GET_PARTITION_COUNT, TableSize},   {CT_GET_PARTITION_INFO, PartitionInfo},
    {CT_READ_CONFIG_AGE, ConfigAge},      {CT_READ_MBR, ReadMbr},                {CT_READ_PARTITION, ReadPartition},
    {CT_SLICE_SIZE, SliceSize},           {CT_READ_LAST_DRIVE, LastDrive},       {CT_UNLOCK_CONTAINER, Unlock},
    {CT_LOCK_CONTAINER, Lock},            {CT_MAKE_READ_ONLY, ReadOnly},         {CT_MAKE_READ_WRITE, ReadWrite},
    {CT_GET_DELAY, Delay},                {CT_GET_SLICE_INFO, SliceInfo},        {CT_GET_PARTITION_TABLE, PartitionTable},
    {CT_GET_DISK_PARTITIONS, DiskPartitions}, {CT_READ_NAME, ReadName},          {CT_WRITE_NAME, WriteName},
    {CT_CONTAINER_EXISTS, ContainerExists}, {CT_GET_SLICE_FROM_DEVT, SliceFromDrive}, {CT_CID_TO_32BITS_UID, UidOfNumber},
    {CT_PAR_TO_32BITS_UID, UidOfPartition}, {CT_GET_CONTAINER_INFO, ContainerInfo},
};

// A linear scan of the table, which holds 23 rows.
Handler FindHandler(std::uint32_t ct) {
    for (const Row& row : kRows)
        if (row.ct == ct) return row.handler;
    return nullptr;
}

}  // namespace

// Emulator::Changed is private; the container commands that change the
// configuration reach it through this friend.
void ContainerConfigChanged(Emulator& emulator) { emulator.Changed(); }

namespace {
// Declared before the handlers so WriteName and SetFlag can use it; defined here, after the friend
// function it calls.
void Changed(const CtRequest& r) { ContainerConfigChanged(r.emulator); }
}  // namespace

const ContainerModel& KeptContainerModel(const CtRequest& r) {
    // Containers on disk sets another adapter owns are not this adapter's;
    // the tables of shared drives also hold the partner's partitions.
    return r.adapter.KeptContainers([&r] {
        const AdapterConfig& config = r.adapter.Config();
        const ClusterView view = r.emulator.ClusterViewNow();
        std::vector<ContainerConfig> shown = UsableContainers(config, view);
        const std::vector<ContainerConfig> partner = PartnerPartitions(config, view);
        shown.insert(shown.end(), partner.begin(), partner.end());
        return std::make_unique<ContainerModel>(config, shown);
    });
}

void CtContainerRequest(const CtRequest& r, CtReply& reply) {
    const Handler handler = FindHandler(r.command);
    if (handler == nullptr) {
        reply.status = VYX_CT_INVALID_ARGUMENT;
        return;
    }
    // The model is fetched before every handler runs, even the ones that do not read it.
    Request q{r, KeptContainerModel(r), r.word0, r.word1, r.word2, r.destLength, r.payload};
    Answer a = handler(q);
    reply.status = a.status;
    reply.word1 = a.w1;
    reply.word2 = a.w2;
    reply.payload = std::move(a.payload);
    // A caller that takes more than one packet always gets the answer in
    // pieces, errors and "no such container" included.
    reply.continued = r.destLength > kPacketPayload;
}

void HandleClusterFib(FibRequest& r, _FIB& fib) {
    const std::uint32_t code = FibDataWord(fib, 0);
    std::uint8_t* payload = fib.data + CLUSTER_PAYLOAD_OFFSET;
    if (code == CL_DRIVE_INFO) {
        // A single adapter: every drive is private, in no disk set.
        const std::uint32_t drive = Get32(payload, ds::Drive), selector = Get32(payload, ds::Selector);
        std::memset(payload, 0, ds::DRIVE_INFO_SIZE);
        Set32(payload, ds::State, ds::STATE_PRIVATE);
        Set32(payload, ds::Drive, drive);
        Set32(payload, ds::Selector, selector);
        SetFibDataWord(fib, 0, CLS_OK);
        return;
    }
    if (code == CL_CLUSTER_INFO) {
        std::memset(payload, 0, cli::SIZE);
        const std::uint32_t buses = static_cast<std::uint32_t>(r.adapter.Config().buses);
        Set32(payload, cli::BusCount, buses);
        Set32(payload, cli::SharedMask, 0);
        // One 8-byte record per bus, holding its number and a zero, up to MAX_BUS_RECORDS. With 2
        // buses the records sit at BusRecords and BusRecords + 8.
        for (std::uint32_t b = 0; b < buses && b < cli::MAX_BUS_RECORDS; ++b) {
            Set32(payload, cli::BusRecords + 8 * b, b);
            Set32(payload, cli::BusRecords + 8 * b + 4, 0);
        }
        SetFibDataWord(fib, 0, CLS_OK);
        return;
    }
    SetFibDataWord(fib, 0, 0xFF);  // not a cluster: the command fails
}

void HandleAifRequestFib(FibRequest& r, _FIB& fib) {
    const std::uint32_t code = FibDataWord(fib, 0);
    // Job requests are handled before the switch and never reach it.
    if (HandleJobRequest(r, fib)) return;  // requests 100 to 103
    switch (code) {
    case AIF_REQ_EVENT_TO_ALL: {
        _FIB event;
        std::memset(&event, 0, sizeof event);
        event.Header.XferState = FIB_XFER_SENT;
        event.Header.Command = FIB_AifRequest;
        event.Header.StructType = FIB_STRUCT_TFIB;
        event.Header.SenderSize = FIB_SENDER_SIZE;
        // The event carries the caller's word 1 as its word 2, and the 60 bytes at the caller's
        // offset 8 at its own offset 12.
        SetFibDataWord(event, 0, 3);
        SetFibDataWord(event, 2, FibDataWord(fib, 1));
        std::memcpy(event.data + 12, fib.data + 8, 60);
        event.Header.Size = static_cast<std::uint16_t>(12 + 320);
        r.adapter.RaiseEvent(event);
        // The caller's FIB is answered with just its header-sized reply; the event goes out
        // separately through RaiseEvent.
        fib.Header.Size = static_cast<std::uint16_t>(AIF_RECORDS_OFFSET);
        return;
    }
    default:
        ReplyFibStatus(fib, VYX_FIB_STATUS_UNKNOWN_COMMAND);
    }
}

std::string ContainerControl(Emulator& emulator, const std::string& line) {
    std::istringstream in(line);
    std::string verb, adapterText, what;
    in >> verb >> adapterText >> what;
    char* end = nullptr;
    errno = 0;
    const unsigned long index = std::strtoul(adapterText.c_str(), &end, 10);
    // The index must be plain decimal and below kMaxAdapters before an adapter is looked up.
    if (adapterText.empty() || *end != '\0' || errno != 0 || index >= static_cast<unsigned long>(kMaxAdapters))
        return "error bad adapter: " + adapterText;
    AdapterModel* a = emulator.Adapter(static_cast<int>(index));
    if (a == nullptr) return "error no adapter " + adapterText;
    auto number = [&](std::uint32_t& out) {
        std::string t;
        if (!(in >> t)) return false;
        char* e = nullptr;
        errno = 0;
        // Base 0 accepts decimal, 0x hex and leading-zero octal: "0x10" gives 16 and "010" gives
        // 8. A leading '-' or a value above 32 bits is refused.
        unsigned long long v = std::strtoull(t.c_str(), &e, 0);
        if (t.empty() || t[0] == '-' || *e != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
        out = static_cast<std::uint32_t>(v);
        return true;
    };
    if (what == "list") {
        std::string out = "ok";
        for (const ContainerConfig& x : a->Config().containers)
            if (x.configured) out += " " + std::to_string(x.number);
        return out;
    }
    if (what == "delete") {
        // Another client's delete: the adapter's own destroy, with its age,
        // its event and the state saved.
        std::uint32_t n = 0;
        std::string extra;
        // Any token after the number is a usage error.
        if (!number(n) || (in >> extra)) return "error usage: container ADAPTER delete NUMBER";
        const std::uint8_t payload[VYX_CT_PAYLOAD_SIZE] = {};
        // A zero payload and command 17 with the number in word 0 go through CtContainerOperation,
        // so a delete from here behaves like the adapter's own.
        const CtRequest request{emulator, *a, -1, 17, n, 0, 0, 0, payload};
        CtReply reply;
        CtContainerOperation(request, reply);
        return reply.status == 59 ? std::string("ok") : "error status " + std::to_string(reply.status);
    }
    AdapterConfig& c = a->MutableConfig();
    if (what == "forget" || what == "restore") {
        std::uint32_t n = 0;
        std::string extra;
        if (!number(n) || (in >> extra)) return "error usage: container ADAPTER " + what + " NUMBER";
        const bool restore = what == "restore";
        // Forgetting a container that a configured container lists as a member is refused; restore
        // skips this check.
        for (const ContainerConfig& x : c.containers)
            if (x.configured && !x.members.empty() && x.members[0].isContainer)
                for (const CtrMemberConfig& m : x.members)
                    if (m.container == n && !restore)
                        return "error container " + std::to_string(n) + " is a member of container " + std::to_string(x.number);
        // The edits go to a copy, so a failed validation leaves the adapter's containers
        // untouched.
        std::vector<ContainerConfig> next = c.containers;
        bool found = false;
        for (ContainerConfig& x : next)
            if (x.number == n && x.configured != restore) {
                x.configured = restore;
                // A container taken back is written at the adapter's age.
                if (restore) x.configAge = 0;
                found = true;
                break;
            }
        if (!found) return "error no " + std::string(restore ? "forgotten" : "configured") + " container " + std::to_string(n);
        try {
            // The whole edited list is checked against the disks and slot count; only if it passes
            // are the containers replaced and the adapter's age bumped.
            ValidateContainers(next, c.disks, "containers", {}, ContainerSlots(c));
        } catch (const ConfigError& e) {
            return std::string("error ") + e.what();
        }
        c.containers = next;
        ++c.configAge;
        ContainerConfigChanged(emulator);
        return "ok";
    }
    return "error container what: " + what;
}

}  // namespace vyxemu
