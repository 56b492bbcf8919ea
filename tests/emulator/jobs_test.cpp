// The emulated adapter's jobs: the "jobs" configuration list and the
// answers to the job requests of FIB 700 (all jobs, a container's jobs, a
// device's jobs, one job's progress), read the way the library reads them.
#include "config.h"
#include "emulator.h"
#include "vyx_ct_wire.h"
#include "vyx_wire.h"

#include <gtest/gtest.h>

#include <cstring>

using nlohmann::json;
using vyxemu::ConfigError;

namespace {

// Default adapter: containers 0 (volume), 1 (mirror) and 2 (RAID-5); disk
// 1:01:0 exists.
const char* kJobs = R"([
  {"id": 7, "kind": 105, "container": 2, "status": "running", "total": 4000, "done": 1000, "extra": [5, 6], "hold": true},
  {"id": 9, "kind": 3, "disk": [1, 1, 0], "status": "suspended", "total": 10, "done": 9},
  {"id": 11, "kind": 103, "container": 1, "status": "running", "total": 0, "done": 0, "hold": true},
  {"id": 12, "kind": 106, "container": 2, "status": "finished", "total": 8, "done": 8},
  {"id": 4, "kind": 400, "status": 102, "total": 3, "done": 1, "hold": true}
])";

// Round-trips the default configuration through JSON and replaces adapter 0's jobs list.
// ParseConfig then checks the new list, so a bad list throws ConfigError from here, which
// RefusesBadEntries relies on.
vyxemu::EmulatorConfig WithJobs(const char* jobs) {
    json doc = vyxemu::ConfigToJson(vyxemu::DefaultConfig());
    doc["adapters"][0]["jobs"] = json::parse(jobs);
    return vyxemu::ParseConfig(doc);
}

// Copies n bytes starting at p into a byte vector, the form Emulator::Handle takes for a request's
// argument.
std::vector<std::uint8_t> Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return {b, b + n};
}

class Jobs : public ::testing::Test {
protected:
    // Opens the client on adapter 0 before any block is sent, because a client that has not done
    // VYX_WIRE_OPEN gets EBADF for FSACTL_SENDFIB.
    Jobs() : emu(WithJobs(kJobs)) {
        client = emu.NewClient(0);
        std::uint32_t flags = 2;
        EXPECT_EQ(emu.Handle(client, VYX_WIRE_OPEN, Raw(&flags, 4)).result, 0);
    }

    // Sends request code with word 1 as the library does (Size 68) and
    // returns the whole answer block.
    _FIB Ask(std::uint32_t code, std::uint32_t word1 = 0) {
        _FIB fib;
        std::memset(&fib, 0, sizeof fib);
        fib.Header.XferState = FIB_XFER_SENT;
        fib.Header.Command = FIB_AifRequest;
        fib.Header.StructType = FIB_STRUCT_TFIB;
        fib.Header.Size = 68;
        fib.Header.SenderSize = FIB_SENDER_SIZE;
        SetFibDataWord(fib, 0, code);
        SetFibDataWord(fib, 1, word1);
        vyxemu::WireReply r = emu.Handle(client, FSACTL_SENDFIB, Raw(&fib, sizeof fib));
        EXPECT_EQ(r.result, 0);
        _FIB out;
        std::memset(&out, 0, sizeof out);
        // A reply of any other length leaves the block all zero. Its Header.Size of 0 then fails
        // the caller's size assertions.
        if (r.bytes.size() == sizeof out) std::memcpy(&out, r.bytes.data(), sizeof out);
        return out;
    }

    // Points at record i of a reply whose records each take size bytes, counted from
    // AIF_RECORDS_OFFSET. For example, record 2 of 36-byte records starts 72 bytes past that
    // offset.
    static const std::uint8_t* Record(const _FIB& fib, std::size_t i, std::size_t size) {
        return reinterpret_cast<const std::uint8_t*>(&fib) + vyxct::AIF_RECORDS_OFFSET + i * size;
    }

    vyxemu::Emulator emu;
    int client = 0;
};

TEST_F(Jobs, AllJobsListsLiveJobsAsDescriptions) {
    _FIB r = Ask(vyxct::AIF_REQ_ALL_JOBS);
    // An empty answer is 40 bytes; here four 16-byte records follow it. They are jobs 7, 9, 11 and
    // 4 in configuration order, not sorted by id, and job 12 is left out because its status is
    // "finished".
    ASSERT_EQ(r.Header.Size, 40u + 4 * 16);  // the finished job is not listed
    // Each row is id, kind and object. A container job carries its container number and the disk
    // job 9 carries the drive handle of 1:01:0. Job 4 is configured with neither, so it carries 0.
    const std::uint32_t want[4][3] = {{7, 105, 2}, {9, 3, vyxct::DriveHandle(1, 1, 0)}, {11, 103, 1}, {4, 400, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t* rec = Record(r, i, 16);
        EXPECT_EQ(vyxct::Get32(rec, 0), want[i][0]) << i;
        EXPECT_EQ(vyxct::Get32(rec, 4), want[i][1]) << i;
        EXPECT_EQ(vyxct::Get32(rec, 8), want[i][2]) << i;
    }
}

TEST_F(Jobs, ContainerAndDeviceListsHoldFullReportsOfTheirObjectOnly) {
    struct Case {
        std::uint32_t code, object;
        std::vector<std::uint32_t> ids;
    };
    // Each case names the request, the object asked about and the job ids expected, in order. An
    // empty list means the answer is only the 40 bytes.
    const Case cases[] = {
        {vyxct::AIF_REQ_CONTAINER_JOBS, 2, {7}},
        {vyxct::AIF_REQ_CONTAINER_JOBS, 1, {11}},
        {vyxct::AIF_REQ_CONTAINER_JOBS, 0, {}},
        // The drive handle of 1:01:0 is not a container number.
        {vyxct::AIF_REQ_CONTAINER_JOBS, vyxct::DriveHandle(1, 1, 0), {}},
        {vyxct::AIF_REQ_DEVICE_JOBS, vyxct::DriveHandle(1, 1, 0), {9}},
        {vyxct::AIF_REQ_DEVICE_JOBS, 2, {}},
    };
    for (const Case& c : cases) {
        _FIB r = Ask(c.code, c.object);
        // Container and device answers use 36-byte records, so one job gives 40 + 36 = 76 bytes.
        ASSERT_EQ(r.Header.Size, 40u + 36 * c.ids.size()) << c.code << " " << c.object;
        for (std::size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(vyxct::Get32(Record(r, i, 36), 0), c.ids[i]);
    }
    _FIB r = Ask(vyxct::AIF_REQ_CONTAINER_JOBS, 2);
    const std::uint8_t* rec = Record(r, 0, 36);
    // Job 7's full record: id, kind, container, a zero word, status 102 for "running", total 4000,
    // done 1000, then its two extra words 5 and 6.
    const std::uint32_t want[] = {7, 105, 2, 0, 102, 4000, 1000, 5, 6};
    for (std::size_t w = 0; w < 9; ++w) EXPECT_EQ(vyxct::Get32(rec, 4 * w), want[w]) << "word " << w;
}

TEST_F(Jobs, ProgressOfOneJob) {
    _FIB r = Ask(vyxct::AIF_REQ_JOB_PROGRESS, 9);
    ASSERT_EQ(r.Header.Size, 40u + 36);
    // Word 1 is 4 for an unknown id and 5 for an ended job (see the checks below), so an answer
    // for a live job must carry neither.
    EXPECT_NE(FibDataWord(r, 1), 4u);
    EXPECT_NE(FibDataWord(r, 1), 5u);
    const std::uint8_t* rec = Record(r, 0, 36);
    EXPECT_EQ(vyxct::Get32(rec, vyxct::job::Id), 9u);
    // The configured status "suspended" is read back as 101.
    EXPECT_EQ(vyxct::Get32(rec, vyxct::job::Status), 101u);
    EXPECT_EQ(vyxct::Get32(rec, vyxct::job::Total), 10u);
    EXPECT_EQ(vyxct::Get32(rec, vyxct::job::Done), 9u);
    // Job ids 4 and 5 equal the refusal codes: the answer must still be a
    // report, not read as "no such job".
    r = Ask(vyxct::AIF_REQ_JOB_PROGRESS, 4);
    ASSERT_EQ(r.Header.Size, 40u + 36);
    EXPECT_NE(FibDataWord(r, 1), 4u);
    EXPECT_EQ(vyxct::Get32(Record(r, 0, 36), 0), 4u);
    // An ended job is gone; an unknown id is no job at all.
    r = Ask(vyxct::AIF_REQ_JOB_PROGRESS, 12);
    // Job 12 is still in the configuration, with status "finished". It is answered as ended: word
    // 1 is 5 and no record follows.
    EXPECT_EQ(FibDataWord(r, 1), 5u);
    EXPECT_EQ(r.Header.Size, 40u);
    r = Ask(vyxct::AIF_REQ_JOB_PROGRESS, 99);
    EXPECT_EQ(FibDataWord(r, 1), 4u);
    EXPECT_EQ(r.Header.Size, 40u);
}

TEST(JobsConfig, SurvivesTheStateFile) {
    // All five entries are kept, the finished one included, even though the listings leave it out.
    vyxemu::EmulatorConfig c = WithJobs(kJobs);
    ASSERT_EQ(c.adapters[0].jobs.size(), 5u);
    // Parsing the JSON form of the parsed configuration must give an equal configuration. So every
    // job field, including the extra words and the hold flag, survives the state file.
    EXPECT_EQ(vyxemu::ParseConfig(vyxemu::ConfigToJson(c)), c);
}

TEST(JobsConfig, RefusesBadEntries) {
    struct Bad {
        const char* jobs;
        const char* mentions;
    };
    // Each bad list must raise ConfigError whose message contains the given text. Ids must be
    // present, nonzero and unique; for a duplicate, the second entry is the one named. Done may
    // not exceed total. Kind 3 requires a disk while kind 400 refuses one. Status 100, 0, 103 and
    // "paused" are refused, while 102 and "running" pass in kJobs.
    const Bad cases[] = {
        {R"([{"id": 1, "kind": 105, "container": 2, "colour": 1}])", "jobs[0].colour: unknown key"},
        {R"([{"kind": 105, "container": 2}])", "jobs[0].id"},
        {R"([{"id": 0, "kind": 105, "container": 2}])", "jobs[0].id"},
        {R"([{"id": 1, "kind": 104, "container": 2}])", "jobs[0].kind"},
        {R"([{"id": 1, "kind": 105}])", "jobs[0].container: required"},
        {R"([{"id": 1, "kind": 105, "container": 40}])", "jobs[0].container: no such container"},
        {R"([{"id": 1, "kind": 3, "container": 2}])", "jobs[0].disk: required"},
        {R"([{"id": 1, "kind": 3, "disk": [2, 9, 0]}])", "jobs[0].disk: no such disk"},
        {R"([{"id": 1, "kind": 400, "disk": [1, 1, 0]}])", "jobs[0].disk: not for this kind"},
        {R"([{"id": 1, "kind": 105, "container": 2, "total": 5, "done": 6}])", "jobs[0].done"},
        {R"([{"id": 1, "kind": 105, "container": 2, "status": 100}])", "jobs[0].status"},
        {R"([{"id": 1, "kind": 105, "container": 2, "status": 0}])", "jobs[0].status"},
        {R"([{"id": 1, "kind": 105, "container": 2, "status": 103}])", "jobs[0].status"},
        {R"([{"id": 1, "kind": 105, "container": 2, "status": "paused"}])", "jobs[0].status"},
        {R"([{"id": 1, "kind": 105, "container": 2}, {"id": 1, "kind": 105, "container": 1}])", "jobs[1].id"},
        {R"({"id": 1})", "jobs: expected an array"},
    };
    for (const Bad& b : cases) {
        try {
            WithJobs(b.jobs);
            // Reached only when WithJobs returned, meaning the bad list was accepted.
            ADD_FAILURE() << "accepted " << b.jobs;
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(b.mentions), std::string::npos) << e.what();
        }
    }
    // Builds fourteen valid jobs with ids 1 to 14, all on container 2. At 36 bytes each, their
    // container listing would need 40 + 14 × 36 = 544 bytes, more than the 512-byte block the wire
    // carries.
    std::string many = "[";
    for (int i = 1; i <= 14; ++i)
        many += std::string(i > 1 ? "," : "") + R"({"id": )" + std::to_string(i) + R"(, "kind": 105, "container": 2})";
    EXPECT_THROW(WithJobs((many + "]").c_str()), ConfigError);  // more than one reply holds
}

}  // namespace
