/*
 * Keeps each adapter's background jobs as JobConfig entries in the adapter model, parses and saves
 * them as JSON, and advances their progress with time. It also answers the adapter's job requests
 * and the "job" control command. A job is live while running or suspended. An ended job stays
 * stored until StartJob needs its room, and a failed one that was asked to linger stays listed to
 * clients until its time runs out. Starts, progress changes and ends each raise a job progress
 * event, and an end then runs its kind's end effect plus a change event the effect did not raise.
 */
#include "jobs.h"

#include "adapter_model.h"
#include "config.h"
#include "config_values.h"
#include "ct_ops.h"
#include "device_requests.h"
#include "disk_model.h"
#include "emulator.h"
#include "fib_handlers.h"
#include "vyx_ct_wire.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <tuple>

namespace vyxemu {

using nlohmann::json;
using namespace vyxct;

// Only saved fields are compared. The runtime fields last, carry and lingerUntil are left out, so
// two configurations that save alike compare equal.
bool JobConfig::operator==(const JobConfig& o) const {
    return std::tie(id, kind, object, status, total, done, extra1, extra2, rate, hold, buildsParity, partitionsKnown,
                    partitionsAtStart) ==
           std::tie(o.id, o.kind, o.object, o.status, o.total, o.done, o.extra1, o.extra2, o.rate, o.hold,
                    o.buildsParity, o.partitionsKnown, o.partitionsAtStart);
}

namespace {

struct KindRow {
    std::uint32_t kind;
    JobObject object;
};

// Device kinds name a drive handle, Container kinds a container number and None kinds no object.
// JobKindKnown looks a kind up here, and a kind missing from this table is refused by parsing, the
// host's start request and the control command.
constexpr KindRow kKinds[] = {
    {2, JobObject::Device},       {3, JobObject::Device},       {4, JobObject::Device},
    {5, JobObject::Device},       {101, JobObject::Container},  {102, JobObject::Container},
    {103, JobObject::Container},  {105, JobObject::Container},  {106, JobObject::Container},
    {107, JobObject::Container},  {108, JobObject::Container},  {110, JobObject::Container},
    {111, JobObject::Container},  {300, JobObject::Container},  {301, JobObject::Container},
    {302, JobObject::Container},  {303, JobObject::Container},  {400, JobObject::None},
};

struct StatusName {
    const char* name;
    std::uint32_t code;
};

constexpr StatusName kStatusNames[] = {
    {"running", kJobRunning}, {"suspended", kJobSuspended}, {"finished", kJobFinished}};

std::uint32_t ParseStatus(const json& v, const std::string& where) {
    if (v.is_string()) {
        for (const StatusName& s : kStatusNames)
            if (v.get<std::string>() == s.name) return s.code;
        // A string must be one of the three names; any other string is an error, not a number.
        ConfigFail(where, "expected running, suspended, finished or a status code");
    }
    const std::uint32_t code = ConfigU32(v, where);
    // An ended job keeps the final status it ended with: 1 to 99 (the
    // control command `job N fail ID status S` sets any of them).
    if (code < 1 || (code > kMaxEndedJobStatus && code != kJobSuspended && code != kJobRunning))
        ConfigFail(where, "status codes are 1 to 99, 101 and 102");
    return code;
}

// Reverses ParseStatus for saving: named statuses are saved as words and others as numbers, so a
// saved file reads back to the same code.
json StatusJson(std::uint32_t code) {
    for (const StatusName& s : kStatusNames)
        if (s.code == code) return s.name;
    return code;
}

JobConfig ParseJob(const json& v, const std::string& where, const std::vector<DiskConfig>& disks,
                   const std::vector<ContainerConfig>& containers) {
    if (!v.is_object()) ConfigFail(where, "expected an object");
    JobConfig j;
    bool haveId = false, haveKind = false, haveDisk = false, haveContainer = false;
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string& k = it.key();
        const std::string at = where + "." + k;
        const json& x = it.value();
        // An id of 0 is refused below, since StartJob takes 0 as a request to pick a new id.
        if (k == "id") { j.id = ConfigU32(x, at); haveId = true; }
        else if (k == "kind") { j.kind = ConfigU32(x, at); haveKind = true; }
        else if (k == "status") j.status = ParseStatus(x, at);
        else if (k == "total") j.total = ConfigU32(x, at);
        else if (k == "done") j.done = ConfigU32(x, at);
        else if (k == "rate") j.rate = ConfigU32(x, at);
        else if (k == "hold" || k == "buildsParity") {
            if (!x.is_boolean()) ConfigFail(at, "expected true or false");
            (k == "hold" ? j.hold : j.buildsParity) = x.get<bool>();
        }
        else if (k == "partitionsAtStart") {
            if (!x.is_array()) ConfigFail(at, "expected a list of [container, start]");
            for (const json& e : x) {
                if (!e.is_array() || e.size() != 2) ConfigFail(at, "expected [container, start]");
                // partitionsKnown is set even for an empty list, so [] saves back as a known empty
                // list rather than disappearing.
                j.partitionsAtStart.push_back({ConfigU32(e[0], at), ConfigU32(e[1], at)});
            }
            j.partitionsKnown = true;
        }
        else if (k == "extra") {
            if (!x.is_array() || x.size() != 2) ConfigFail(at, "expected two numbers");
            j.extra1 = ConfigU32(x[0], at + "[0]");
            j.extra2 = ConfigU32(x[1], at + "[1]");
        }
        else if (k == "container") {
            const std::uint32_t n = ConfigU32(x, at);
            bool found = false;
            for (const ContainerConfig& c : containers) found = found || c.number == n;
            if (!found) ConfigFail(at, "no such container");
            j.object = n;
            haveContainer = true;
        }
        else if (k == "disk") {
            if (!x.is_array() || x.size() != 3) ConfigFail(at, "expected [bus, target, lun]");
            const std::uint32_t bus = ConfigU32(x[0], at), target = ConfigU32(x[1], at), lun = ConfigU32(x[2], at);
            bool found = false;
            for (const DiskConfig& d : disks)
                found = found || (static_cast<std::uint32_t>(d.bus) == bus &&
                                  static_cast<std::uint32_t>(d.target) == target &&
                                  static_cast<std::uint32_t>(d.lun) == lun);
            if (!found) ConfigFail(at, "no such disk");
            // JobsToJson reads this handle back as bus from bits 7 to 12, lun from bits 4 to 6 and
            // target from bits 0 to 3.
            j.object = DriveHandle(bus, target, lun);
            haveDisk = true;
        }
        else ConfigFail(at, "unknown key");
    }
    if (!haveId || j.id == 0) ConfigFail(where + ".id", "required, not 0");
    JobObject object = JobObject::None;
    if (!haveKind || !JobKindKnown(j.kind, &object)) ConfigFail(where + ".kind", "required, a job kind the adapter runs");
    // disk must be present exactly when the kind's object is a device, and container exactly when
    // it is a container, so a None kind takes neither.
    if (haveDisk != (object == JobObject::Device))
        ConfigFail(where + ".disk", object == JobObject::Device ? "required by this kind" : "not for this kind");
    if (haveContainer != (object == JobObject::Container))
        ConfigFail(where + ".container", object == JobObject::Container ? "required by this kind" : "not for this kind");
    // done may equal total but not pass it.
    if (j.done > j.total) ConfigFail(where + ".done", "more than the total");
    return j;
}

// Records start at block offset 40, that is data offset 8.
constexpr std::size_t kRecordsData = AIF_RECORDS_OFFSET - FIB_HEADER_SIZE;

// A descriptor is id, kind, object and a zero word at 12. PutReport extends it with status, totals
// and extras: AIF_REQ_ALL_JOBS lists descriptors and the other lists full reports.
void PutDesc(std::uint8_t* rec, const JobConfig& j) {
    Set32(rec, job::Id, j.id);
    Set32(rec, job::Kind, j.kind);
    Set32(rec, job::Object, j.object);
    Set32(rec, 12, 0);
}

void PutReport(std::uint8_t* rec, const JobConfig& j) {
    PutDesc(rec, j);
    Set32(rec, job::Status, j.status);
    Set32(rec, job::Total, j.total);
    Set32(rec, job::Done, j.done);
    Set32(rec, job::Extra1, j.extra1);
    Set32(rec, job::Extra2, j.extra2);
}

// Does not clear the data area; every caller memsets it first. Two reports give a Size of
// AIF_RECORDS_OFFSET plus twice AIF_JOB_PROGRESS_SIZE.
void Reply(_FIB& fib, std::uint32_t word1, std::size_t recordBytes) {
    SetFibDataWord(fib, 0, 0);
    SetFibDataWord(fib, 1, word1);
    fib.Header.Size = static_cast<std::uint16_t>(AIF_RECORDS_OFFSET + recordBytes);
}

}  // namespace

bool JobKindKnown(std::uint32_t kind, JobObject* object) {
    for (const KindRow& r : kKinds)
        if (r.kind == kind) {
            if (object != nullptr) *object = r.object;
            return true;
        }
    return false;
}

bool JobLive(const JobConfig& j) { return j.status == kJobRunning || j.status == kJobSuspended; }

// Besides each job's own checks, enforces at most kMaxJobs jobs and ids unique within the list.
std::vector<JobConfig> ParseJobs(const json& list, const std::string& where, const std::vector<DiskConfig>& disks,
                                 const std::vector<ContainerConfig>& containers) {
    if (!list.is_array()) ConfigFail(where, "expected an array");
    if (list.size() > kMaxJobs) ConfigFail(where, "at most " + std::to_string(kMaxJobs) + " jobs");
    std::vector<JobConfig> jobs;
    std::set<std::uint32_t> ids;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string at = where + "[" + std::to_string(i) + "]";
        JobConfig j = ParseJob(list[i], at, disks, containers);
        if (!ids.insert(j.id).second) ConfigFail(at + ".id", "job id used twice");
        jobs.push_back(j);
    }
    return jobs;
}

json JobsToJson(const std::vector<JobConfig>& jobs) {
    json list = json::array();
    for (const JobConfig& j : jobs) {
        json o{{"id", j.id}, {"kind", j.kind}, {"status", StatusJson(j.status)},
               {"total", j.total}, {"done", j.done}, {"extra", {j.extra1, j.extra2}}};
        // Fields at their defaults are left out of the saved object.
        if (j.rate != 0) o["rate"] = j.rate;
        if (j.hold) o["hold"] = true;
        if (j.buildsParity) o["buildsParity"] = true;
        if (j.partitionsKnown) {
            json at = json::array();
            for (const auto& p : j.partitionsAtStart) at.push_back({p[0], p[1]});
            o["partitionsAtStart"] = at;
        }
        JobObject object = JobObject::None;
        JobKindKnown(j.kind, &object);
        if (object == JobObject::Container) o["container"] = j.object;
        else if (object == JobObject::Device)
            o["disk"] = {(j.object >> 7) & 0x3F, j.object & 0x0F, (j.object >> 4) & 0x07};
        list.push_back(o);
    }
    return list;
}

namespace {

// Jobs a host program runs and reports itself (request 108): they move only
// by the host's updates.
bool HostRunKind(std::uint32_t kind) { return kind >= 300 && kind <= 303; }

// A job with a default lingerUntil (the clock's epoch) is before any now, so an ended job that was
// not asked to linger is never listed.
bool Listed(const JobConfig& j, JobClock::time_point now) { return JobLive(j) || now < j.lingerUntil; }

// Points into the adapter's job vector; StartJob's push_back or erase can invalidate it.
JobConfig* FindJob(AdapterModel& adapter, std::uint32_t id) {
    for (JobConfig& j : adapter.MutableJobs())
        if (j.id == id) return &j;
    return nullptr;
}

ContainerConfig* FindContainer(AdapterModel& adapter, std::uint32_t number) {
    return ConfiguredContainer(adapter.MutableConfig(), number);
}

// --- End effects -----------------------------------------------------------

// A mirror being created or copied is a normal mirror once the job is done.
void MirrorBecomesNormal(AdapterModel& adapter, const JobConfig& job, bool succeeded) {
    // The container change raised here moves RaisedCount, so ApplyEndEffect adds no second event.
    ContainerConfig* c = FindContainer(adapter, job.object);
    if (!succeeded || c == nullptr || c->type != "mirror" || c->mirrorState == "normal") return;
    c->mirrorState = "normal";
    adapter.RaiseEventCode(4, {job.object});  // the container changed
}

// A rebuilt container has no dead partition left (a mirror is normal
// again); the adapter announces the finished rebuild. A failed rebuild
// leaves the spare's partition dead.
void RebuildDone(AdapterModel& adapter, const JobConfig& job, bool succeeded) {
    ContainerConfig* c = FindContainer(adapter, job.object);
    if (c == nullptr) return;
    // rebuilding is cleared whatever the outcome, while dead marks are cleared only on success.
    for (CtrMemberConfig& m : c->members) m.rebuilding = false;
    if (!succeeded) return;
    for (CtrMemberConfig& m : c->members) m.dead = false;
    if (c->type == "mirror") c->mirrorState = "normal";
    adapter.RaiseEventCode(4, {job.object});
    adapter.RaiseEventCode(12, {job.object});  // rebuild done
}

// A scrub or clear that builds a RAID-5's parity, ended well, leaves the
// RAID-5 (or the RAID-5 groups of a container made of them) initialised.
void ParityBuilt(AdapterModel& adapter, const JobConfig& job, bool succeeded) {
    ContainerConfig* c = FindContainer(adapter, job.object);
    if (!succeeded || !job.buildsParity || c == nullptr) return;
    // The set is the container and each member container. A member number that finds no container
    // gives null, which the loop below skips.
    std::vector<ContainerConfig*> sets{c};
    for (const CtrMemberConfig& m : c->members)
        if (m.isContainer) sets.push_back(FindContainer(adapter, m.container));
    bool changed = false;
    for (ContainerConfig* x : sets)
        if (x != nullptr && x->type == "raid5" && !x->parityBuilt) {
            x->parityBuilt = true;
            changed = true;
        }
    if (changed) adapter.RaiseEventCode(4, {job.object});  // the container changed
}

// ApplyEndEffect runs every row whose kind matches. A kind with no row runs no effect but still
// gets ApplyEndEffect's fallback events.
constexpr JobEffectRow kEndEffects[] = {
    {2, DiskZeroed},             // disk zero
    {101, ParityBuilt},          // clear
    {105, ParityBuilt},          // scrub
    {107, ParityBuilt},          // RAID-5 scrub
    {102, MirrorBecomesNormal},  // copy
    {103, MirrorBecomesNormal},  // create
    {106, RebuildDone},          // RAID-5 rebuild
    {108, ApplyReconfiguration}, // reconfigure (ct_ops.cpp)
    {110, RebuildDone},          // mirror rebuild
};

// Event codes a job's end may need: the configuration changed (a drive's
// master block), a container changed.
constexpr std::uint32_t kEventConfigChange = 3, kEventContainerChange = 4;

// The end effect, then what clients can see of the end announced, after
// the change: a container whose job ended is listed otherwise (its task
// gone, a clear's usage back), so its change is raised unless the effect
// announced it already; a drive the effect changed (a zero's master block
// gone) is a change of the adapter's configuration.
void ApplyEndEffect(AdapterModel& adapter, const JobConfig& job, bool succeeded) {
    // The drive is copied and the raised count read before the effect runs, so a drive change and
    // any event the effect raised show up by comparison afterwards.
    JobObject object = JobObject::None;
    JobKindKnown(job.kind, &object);
    AdapterConfig& config = adapter.MutableConfig();
    const DiskConfig* disk = object == JobObject::Device ? FindDevice(config, job.object) : nullptr;
    const DiskConfig diskBefore = disk != nullptr ? *disk : DiskConfig{};
    const std::uint64_t raised = adapter.RaisedCount();
    for (const JobEffectRow& row : kEndEffects)
        if (row.kind == job.kind) row.effect(adapter, job, succeeded);
    // The effect raised its own event, so the fallback below would announce the change twice.
    if (adapter.RaisedCount() != raised) return;
    if (object == JobObject::Container && FindContainer(adapter, job.object) != nullptr) {
        adapter.RaiseEventCode(kEventContainerChange, {job.object});
    } else if (object == JobObject::Device) {
        const DiskConfig* after = FindDevice(config, job.object);
        // Raised only when the drive exists both before and after and some field of it changed.
        if (disk != nullptr && after != nullptr && !(*after == diskBefore)) adapter.RaiseEventCode(kEventConfigChange);
    }
}

std::uint32_t DefaultRate(const JobConfig& j) {
    // (total + S - 1) / S is total over kDefaultJobSeconds rounded up, so any job finishes in
    // about that many seconds. A total of 0 still gives a rate of 1.
    const std::uint32_t perSecond = (j.total + kDefaultJobSeconds - 1) / kDefaultJobSeconds;
    return perSecond == 0 ? 1 : perSecond;
}

// --- Requests 104 to 110 ----------------------------------------------------

// Answer words of job control: word 0 0, word 1 the outcome.
enum : std::uint32_t { kCtlDone = 1, kCtlRefused = 2, kCtlFull = 3, kCtlNoJob = 4, kCtlGone = 5, kCtlState = 6 };

// Word 2 carries the new id for a start or the suspended flag for an update; Size covers the
// header up to the records, no records.
void ControlReply(_FIB& fib, std::uint32_t outcome, std::uint32_t word2 = 0) {
    std::memset(fib.data, 0, sizeof fib.data);
    SetFibDataWord(fib, 0, 0);
    SetFibDataWord(fib, 1, outcome);
    SetFibDataWord(fib, 2, word2);
    fib.Header.Size = static_cast<std::uint16_t>(AIF_RECORDS_OFFSET);
}

// The outcome for a job that is not live: unknown or ended.
std::uint32_t Missing(AdapterModel& adapter, std::uint32_t id) {
    // kCtlNoJob means the adapter has no such id stored, while kCtlGone means the job is stored
    // but has ended.
    return FindJob(adapter, id) == nullptr ? kCtlNoJob : kCtlGone;
}

void JobControlRequest(FibRequest& r, _FIB& fib, std::uint32_t code) {
    AdapterModel& adapter = r.adapter;
    // Every control request names its job in word 1 except start, whose kind, object and total
    // come from words 3, 4 and 6.
    const std::uint32_t id = FibDataWord(fib, 1);
    JobConfig* j = FindJob(adapter, id);
    if (code == AIF_REQ_START_JOB) {
        JobConfig job;
        job.kind = FibDataWord(fib, 3);
        job.object = FibDataWord(fib, 4);
        job.total = FibDataWord(fib, 6);
        JobObject object = JobObject::None;
        // The host may start only host-run kinds, and a container kind needs an existing
        // container. Device kinds fall outside the host-run range and are always refused here.
        if (!JobKindKnown(job.kind, &object) || !HostRunKind(job.kind) ||
            (object == JobObject::Container && FindContainer(adapter, job.object) == nullptr)) {
            ControlReply(fib, kCtlRefused);
            return;
        }
        // The job has id 0, so StartJob picks a new id and gives 0 only when there is no room or
        // the ids ran out.
        const std::uint32_t newId = StartJob(adapter, job);
        if (newId == 0) {
            ControlReply(fib, kCtlFull);
            return;
        }
        r.emulator.NotifyChanged();
        ControlReply(fib, kCtlDone, newId);
        return;
    }
    // A stop, suspend, resume, update or finish needs a live job; an unknown id and an ended job
    // get different outcomes.
    if (j == nullptr || !JobLive(*j)) {
        ControlReply(fib, Missing(adapter, id));
        return;
    }
    switch (code) {
    case AIF_REQ_STOP_JOB:
        EndJob(adapter, id, kJobStopped, false);
        break;
    case AIF_REQ_SUSPEND_JOB:
        if (j->status == kJobSuspended) {
            ControlReply(fib, kCtlState);
            return;
        }
        j->status = kJobSuspended;
        RaiseJobReport(adapter, *j);
        break;
    case AIF_REQ_RESUME_JOB:
        // Resuming a running job changes nothing and is no error.
        if (j->status == kJobSuspended) {
            j->status = kJobRunning;
            // last restarts the clock so AdvanceJobs counts no time from before the resume.
            j->last = JobClock::now();
            RaiseJobReport(adapter, *j);
        }
        break;
    case AIF_REQ_UPDATE_JOB: {
        // Progress is capped at the total, but reaching the total does not end the job; the host
        // program ends it with a finish request.
        const std::uint32_t done = std::min(FibDataWord(fib, 2), j->total);
        if (done != j->done) {
            j->done = done;
            RaiseJobReport(adapter, *j);
        }
        // Word 2 tells the host program that the job is suspended.
        ControlReply(fib, kCtlDone, j->status == kJobSuspended ? 1 : 0);
        return;
    }
    case AIF_REQ_FINISH_JOB: {
        const std::uint32_t state = FibDataWord(fib, 2);
        // States 1 and 2, the successful ends EndJob knows, and kJobStopped are kept. Any other
        // value becomes kJobFailed, which lingers as listed for a while.
        const std::uint32_t status = state == 1 || state == 2 ? state : state == kJobStopped ? kJobStopped : kJobFailed;
        EndJob(adapter, id, status, status == kJobFailed);
        break;
    }
    default:
        ControlReply(fib, kCtlRefused);
        return;
    }
    // Reached only after a stop, suspend, resume or finish; each path that refuses returns earlier
    // with its own outcome.
    r.emulator.NotifyChanged();
    ControlReply(fib, kCtlDone);
}

}  // namespace

// Builds an unsolicited AIF block addressed as sent, with data word 0 set to 2 and the job's full
// report at the records offset, and raises it on the adapter.
void RaiseJobReport(AdapterModel& adapter, const JobConfig& job) {
    _FIB fib;
    std::memset(&fib, 0, sizeof fib);
    fib.Header.XferState = FIB_XFER_SENT;
    fib.Header.Command = FIB_AifRequest;
    fib.Header.StructType = FIB_STRUCT_TFIB;
    fib.Header.SenderSize = FIB_SENDER_SIZE;
    SetFibDataWord(fib, 0, 2);  // job progress
    PutReport(fib.data + kRecordsData, job);
    fib.Header.Size = static_cast<std::uint16_t>(AIF_RECORDS_OFFSET + AIF_JOB_PROGRESS_SIZE);
    adapter.RaiseEvent(fib);
}

std::uint32_t StartJob(AdapterModel& adapter, JobConfig job) {
    std::vector<JobConfig>& jobs = adapter.MutableJobs();
    const JobClock::time_point now = JobClock::now();
    // The adapter's highest id covers ids handed out to jobs since erased, so a new job never
    // reuses an id while the counter grows.
    std::uint32_t highest = adapter.HighestJobId();
    for (const JobConfig& j : jobs) {
        highest = std::max(highest, j.id);
        if (job.id != 0 && j.id == job.id) return 0;
    }
    if (job.id == 0) {
        job.id = highest + 1;
        // An id of 0xFFFFFFFF wraps the increment to 0, which is refused.
        if (job.id == 0) return 0;  // every id was handed out
    }
    // Room: ended jobs go first, those no longer listed before those that
    // still are, the oldest first.
    while (jobs.size() >= kMaxJobs) {
        auto victim = jobs.end();
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            if (JobLive(*it)) continue;
            if (victim == jobs.end() || (Listed(*victim, now) && !Listed(*it, now))) victim = it;
        }
        if (victim == jobs.end()) return 0;
        jobs.erase(victim);
    }
    // Adapter-wide settings from the control command apply to every new job: hold is forced, and
    // the new-job rate applies only to a job without a rate of its own.
    job.done = std::min(job.done, job.total);
    if (adapter.HoldNewJobs()) job.hold = true;
    if (adapter.NewJobRate() != 0 && job.rate == 0) job.rate = adapter.NewJobRate();
    // A job given an ended status starts as running; a suspended one stays suspended.
    if (!JobLive(job)) job.status = kJobRunning;
    job.last = now;
    job.carry = 0;
    // Runtime fields are reset, so AdvanceJobs counts from this start.
    job.lingerUntil = {};
    jobs.push_back(job);
    adapter.SetHighestJobId(std::max(highest, job.id));
    RaiseJobReport(adapter, job);
    // The container is listed with its task from now on (a clear's usage
    // with it).
    JobObject object = JobObject::None;
    JobKindKnown(job.kind, &object);
    if (object == JobObject::Container && FindContainer(adapter, job.object) != nullptr)
        adapter.RaiseEventCode(kEventContainerChange, {job.object});
    return job.id;
}

namespace {
constexpr std::uint32_t kJobMirrorCreate = 103;
constexpr std::uint32_t kMirrorCreateTotal = 1000;

std::uint32_t StartCreateJob(AdapterModel& adapter, std::uint32_t number) {
    JobConfig job;
    job.kind = kJobMirrorCreate;
    job.object = number;
    job.total = kMirrorCreateTotal;
    return StartJob(adapter, job);
}
}  // namespace

std::uint32_t StartMirrorCreateJob(AdapterModel& adapter, std::uint32_t number) {
    ContainerConfig* c = FindContainer(adapter, number);
    if (c == nullptr) return 0;
    // Jobs queued before this one start first.
    bool waiting = false;
    std::uint32_t last = 0;
    for (const ContainerConfig& x : adapter.Config().containers)
        if (x.configured && x.createQueued != 0) waiting = true, last = std::max(last, x.createQueued);
    if (!waiting) {
        const std::uint32_t id = StartCreateJob(adapter, number);
        if (id != 0) return id;
    }
    c->createQueued = last + 1;
    return 0;
}

bool StartQueuedJobs(AdapterModel& adapter) {
    // Only an adapter with a waiting job is touched: a change of another
    // keeps its container model.
    bool any = false;
    for (const ContainerConfig& c : adapter.Config().containers) any = any || c.createQueued != 0;
    if (!any) return false;
    // Queue numbers of stale entries are cleared first, then the rest start in their queue order
    // while room lasts.
    bool changed = false;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> queue;  // order, number
    for (ContainerConfig& c : adapter.MutableConfig().containers) {
        if (c.createQueued == 0) continue;
        // A mirror that is no longer being created (split, unmirrored,
        // deleted) waits for nothing.
        if (!c.configured || c.type != "mirror" || c.mirrorState != "creating") {
            c.createQueued = 0;
            changed = true;
            continue;
        }
        queue.emplace_back(c.createQueued, c.number);
    }
    std::sort(queue.begin(), queue.end());
    for (const auto& q : queue) {
        std::size_t live = 0;
        for (const JobConfig& j : adapter.Config().jobs) live += JobLive(j) ? 1 : 0;
        // Live jobs are counted rather than the vector size, since StartJob can erase ended jobs
        // to make room but never live ones.
        if (live >= kMaxJobs) break;
        // Stopping at the first failure keeps later creates from starting ahead of an earlier one.
        if (StartCreateJob(adapter, q.second) == 0) break;
        if (ContainerConfig* c = FindContainer(adapter, q.second)) c->createQueued = 0;
        changed = true;
    }
    return changed;
}

bool EndJob(AdapterModel& adapter, std::uint32_t id, std::uint32_t status, bool linger, JobClock::time_point now) {
    JobConfig* j = FindJob(adapter, id);
    if (j == nullptr || !JobLive(*j)) return false;
    // Statuses 1 and 2 count as success: done jumps to total and no linger is set even when one is
    // asked for.
    const bool succeeded = status == 1 || status == 2;
    if (succeeded) j->done = j->total;
    j->status = status;
    j->lingerUntil = linger && !succeeded ? now + kFailedJobLinger : JobClock::time_point{};
    const JobConfig ended = *j;  // the effect may change the adapter's lists
    // The report goes out before the effect, so clients see the job's end before the container or
    // drive change it causes.
    RaiseJobReport(adapter, ended);
    ApplyEndEffect(adapter, ended, succeeded);
    return true;
}

// True when any job advances by time alone, that is one that is running, not held and not
// host-run.
bool JobsMoving(const AdapterModel& adapter) {
    for (const JobConfig& j : adapter.Config().jobs)
        if (j.status == kJobRunning && !j.hold && !HostRunKind(j.kind)) return true;
    return false;
}

long JobLingerDelayMs(const AdapterModel& adapter, JobClock::time_point now) {
    long delay = -1;
    for (const JobConfig& j : adapter.Config().jobs) {
        if (JobLive(j) || j.lingerUntil == JobClock::time_point{}) continue;
        const long left = std::max<long>(
            0, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(j.lingerUntil - now).count()) + 1);
        if (delay < 0 || left < delay) delay = left;
    }
    return delay;
}

bool AdvanceJobs(AdapterModel& adapter, JobClock::time_point now) {
    bool changed = false;
    std::vector<JobConfig>& jobs = adapter.MutableJobs();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        JobConfig& j = jobs[i];
        if (!JobLive(j) && j.lingerUntil != JobClock::time_point{} && now >= j.lingerUntil) {
            // A failed job is no longer listed: its container is listed
            // without it from now on.
            j.lingerUntil = {};
            JobObject object = JobObject::None;
            JobKindKnown(j.kind, &object);
            if (object == JobObject::Container && FindContainer(adapter, j.object) != nullptr)
                adapter.RaiseEventCode(kEventContainerChange, {j.object});
        }
        if (!JobLive(j)) continue;
        if (j.last == JobClock::time_point{} || j.status != kJobRunning || j.hold || HostRunKind(j.kind)) {
            // An unset last, as in a job loaded from the configuration, starts counting from this
            // call.
            j.last = now;  // time held or suspended does not count
            continue;
        }
        // Below kJobTick the time keeps accumulating in now - last, since last is not moved.
        if (now - j.last < kJobTick) continue;
        const double seconds = std::chrono::duration<double>(now - j.last).count();
        j.last = now;
        // carry keeps the fractional part between ticks: rate 3 over 0.5 s adds 1.5, so 1 is
        // counted and 0.5 waits for the next tick.
        j.carry += seconds * (j.rate != 0 ? j.rate : DefaultRate(j));
        const double whole = std::floor(j.carry);
        j.carry -= whole;
        // The sum is taken in 64 bits so a large whole cannot wrap done before it is capped at
        // total.
        const std::uint64_t done = std::min<std::uint64_t>(j.total, j.done + static_cast<std::uint64_t>(whole));
        if (done >= j.total) {
            // changed reports ends only; a progress report alone leaves it false.
            EndJob(adapter, j.id, kJobFinished, false, now);
            changed = true;
        } else if (done != j.done) {
            j.done = static_cast<std::uint32_t>(done);
            RaiseJobReport(adapter, j);
        }
    }
    return changed;
}

// Returns false for any code that is not a job request, leaving the block untouched for the
// caller.
bool HandleJobRequest(FibRequest& r, _FIB& fib) {
    const std::uint32_t code = FibDataWord(fib, 0);
    const std::uint32_t word1 = FibDataWord(fib, 1);
    const JobClock::time_point now = JobClock::now();
    const std::vector<JobConfig>& jobs = r.adapter.Config().jobs;
    switch (code) {
    case AIF_REQ_ALL_JOBS:
    case AIF_REQ_CONTAINER_JOBS:
    case AIF_REQ_DEVICE_JOBS: {
        const JobObject wanted = code == AIF_REQ_CONTAINER_JOBS ? JobObject::Container
                                 : code == AIF_REQ_DEVICE_JOBS  ? JobObject::Device
                                                                : JobObject::None;
        const std::size_t size = code == AIF_REQ_ALL_JOBS ? AIF_JOB_DESC_SIZE : AIF_JOB_PROGRESS_SIZE;
        std::memset(fib.data, 0, sizeof fib.data);
        std::size_t n = 0;
        for (const JobConfig& j : jobs) {
            if (!Listed(j, now)) continue;
            JobObject object = JobObject::None;
            JobKindKnown(j.kind, &object);
            // The container and device lists take only jobs of that object type whose object
            // equals word 1.
            if (code != AIF_REQ_ALL_JOBS && (object != wanted || j.object != word1)) continue;
            // Records stop at the last one that fits in the data area, and only the records
            // written are counted in Size.
            if (kRecordsData + (n + 1) * size > sizeof fib.data) break;
            std::uint8_t* rec = fib.data + kRecordsData + n * size;
            if (code == AIF_REQ_ALL_JOBS) PutDesc(rec, j);
            else PutReport(rec, j);
            ++n;
        }
        Reply(fib, 1, n * size);
        return true;
    }
    case AIF_REQ_JOB_PROGRESS: {
        std::memset(fib.data, 0, sizeof fib.data);
        for (const JobConfig& j : jobs)
            if (j.id == word1) {
                if (!Listed(j, now)) {
                    // Outcomes follow the control ones: 5 for a stored job no longer listed and 4
                    // for an unknown id.
                    Reply(fib, 5, 0);  // the job has ended
                    return true;
                }
                PutReport(fib.data + kRecordsData, j);
                Reply(fib, 1, AIF_JOB_PROGRESS_SIZE);
                return true;
            }
        Reply(fib, 4, 0);
        return true;
    }
    case AIF_REQ_STOP_JOB:
    case AIF_REQ_SUSPEND_JOB:
    case AIF_REQ_RESUME_JOB:
    case AIF_REQ_START_JOB:
    case AIF_REQ_UPDATE_JOB:
    case AIF_REQ_FINISH_JOB:
        JobControlRequest(r, fib, code);
        return true;
    default:
        return false;
    }
}

// --- Control commands -------------------------------------------------------

namespace {

struct JobCtlError {
    std::string text;
};

// Thrown to JobControl's catch, which turns the text into an "error" reply.
[[noreturn]] void CtlBad(const std::string& text) { throw JobCtlError{text}; }

std::uint32_t CtlNumber(const std::string& token, const char* what) {
    if (token.empty() || token[0] == '-') CtlBad(std::string("bad ") + what + ": " + token);
    errno = 0;
    char* end = nullptr;
    // Base 0 accepts 0x10 as 16 and 010 as octal 8. A minus is refused before the call since
    // strtoull would wrap it, and values above 32 bits are refused.
    const unsigned long long n = std::strtoull(token.c_str(), &end, 0);
    if (*end != '\0' || errno != 0 || n > 0xFFFFFFFFull) CtlBad(std::string("bad ") + what + ": " + token);
    return static_cast<std::uint32_t>(n);
}

std::string StatusWord(const JobConfig& j, JobClock::time_point now) {
    if (j.status == kJobRunning) return j.hold ? "held" : "running";
    if (j.status == kJobSuspended) return "suspended";
    // A failed job still lingering shows as "ended-listed/" and its status.
    return (Listed(j, now) ? "ended-listed/" : "ended/") + std::to_string(j.status);
}

}  // namespace

std::string JobControl(Emulator& emulator, const std::string& line) {
    try {
        std::istringstream in(line);
        std::vector<std::string> t;
        for (std::string w; in >> w;) t.push_back(w);
        // t[0] is the word "job", so parsing starts at the adapter index.
        std::size_t pos = 1;  // after "job"
        auto next = [&](const char* what) -> const std::string& {
            if (pos >= t.size()) CtlBad(std::string("missing ") + what);
            return t[pos++];
        };
        auto accept = [&](const char* word) {
            if (pos < t.size() && t[pos] == word) {
                ++pos;
                return true;
            }
            return false;
        };
        auto end = [&]() {
            if (pos < t.size()) CtlBad("unexpected word: " + t[pos]);
        };
        const std::uint32_t index = CtlNumber(next("adapter"), "adapter");
        AdapterModel* a = index < static_cast<std::uint32_t>(kMaxAdapters) ? emulator.Adapter(static_cast<int>(index))
                                                                          : nullptr;
        if (a == nullptr) CtlBad("no adapter " + std::to_string(index));
        const std::string verb = next("list, start, advance, finish, fail, hold, release or rate");
        const JobClock::time_point now = JobClock::now();
        if (verb == "list") {
            end();
            std::string out = "ok";
            for (const JobConfig& j : a->Config().jobs)
                out += " " + std::to_string(j.id) + ":" + std::to_string(j.kind) + ":" + StatusWord(j, now) + ":" +
                       std::to_string(j.done) + "/" + std::to_string(j.total);
            return out;
        }
        if (verb == "start") {
            JobConfig job;
            job.kind = CtlNumber(next("kind"), "kind");
            JobObject object = JobObject::None;
            if (!JobKindKnown(job.kind, &object)) CtlBad("not a job kind the adapter runs");
            bool haveObject = false;
            // Options may come in any order; a repeated option keeps its last value.
            while (pos < t.size()) {
                if (accept("container")) {
                    job.object = CtlNumber(next("container"), "container");
                    if (object != JobObject::Container || FindContainer(*a, job.object) == nullptr)
                        CtlBad("no such container for this kind");
                    haveObject = true;
                } else if (accept("disk")) {
                    const std::uint32_t bus = CtlNumber(next("bus"), "bus"), target = CtlNumber(next("target"), "target"),
                                        lun = CtlNumber(next("lun"), "lun");
                    bool found = false;
                    for (const DiskConfig& d : a->Config().disks)
                        found = found || (static_cast<std::uint32_t>(d.bus) == bus &&
                                          static_cast<std::uint32_t>(d.target) == target &&
                                          static_cast<std::uint32_t>(d.lun) == lun);
                    if (object != JobObject::Device || !found) CtlBad("no such disk for this kind");
                    job.object = DriveHandle(bus, target, lun);
                    haveObject = true;
                } else if (accept("id")) {
                    job.id = CtlNumber(next("id"), "id");
                } else if (accept("total")) {
                    job.total = CtlNumber(next("total"), "total");
                } else if (accept("done")) {
                    job.done = CtlNumber(next("done"), "done");
                } else if (accept("rate")) {
                    job.rate = CtlNumber(next("rate"), "rate");
                } else if (accept("hold")) {
                    job.hold = true;
                } else if (accept("suspended")) {
                    job.status = kJobSuspended;
                } else {
                    CtlBad("unexpected word: " + t[pos]);
                }
            }
            // The container and disk options already fail for kinds of another object, so this
            // catches a container or device kind given no object.
            if (haveObject != (object != JobObject::None)) CtlBad("this kind needs its container or disk");
            const std::uint32_t id = StartJob(*a, job);
            if (id == 0) CtlBad("no room for another job, or the id is taken");
            emulator.NotifyChanged();
            return "ok " + std::to_string(id);
        }
        // The "new" forms set adapter-wide defaults for later jobs and are matched before a job id
        // is read.
        if ((verb == "hold" || verb == "release") && accept("new")) {
            end();
            a->SetHoldNewJobs(verb == "hold");
            return "ok";
        }
        if (verb == "rate" && accept("new")) {
            const std::uint32_t rate = CtlNumber(next("rate"), "rate");
            end();
            a->SetNewJobRate(rate);
            return "ok";
        }
        const std::uint32_t id = CtlNumber(next("job id"), "job id");
        JobConfig* j = FindJob(*a, id);
        if (j == nullptr) CtlBad("no job " + std::to_string(id));
        if (!JobLive(*j)) CtlBad("job " + std::to_string(id) + " has ended");
        if (verb == "advance") {
            const std::uint32_t by = CtlNumber(next("amount"), "amount");
            end();
            // Summed in 64 bits so a large amount cannot wrap; reaching the total finishes the job
            // and runs its end effect.
            const std::uint64_t done = std::min<std::uint64_t>(j->total, std::uint64_t{j->done} + by);
            if (done >= j->total) {
                EndJob(*a, id, kJobFinished, false);
                emulator.NotifyChanged();
                return "ok ended";
            }
            j->done = static_cast<std::uint32_t>(done);
            RaiseJobReport(*a, *j);
            emulator.NotifyChanged();
            return "ok " + std::to_string(j->done);
        }
        if (verb == "finish") {
            end();
            EndJob(*a, id, kJobFinished, false);
            emulator.NotifyChanged();
            return "ok";
        }
        if (verb == "fail") {
            std::uint32_t status = kJobFailed;
            if (accept("status")) status = CtlNumber(next("status"), "status");
            end();
            // A status of 1 or 2 ends the job as succeeded, sets done to total and sets no linger;
            // other statuses linger as listed.
            if (status == 0 || status > kMaxEndedJobStatus) CtlBad("an ended job's status is 1 to 99");
            EndJob(*a, id, status, true);
            emulator.NotifyChanged();
            return "ok";
        }
        if (verb == "hold" || verb == "release") {
            end();
            j->hold = verb == "hold";
            // last restarts the clock so no time from before the change is counted.
            j->last = now;
            emulator.NotifyChanged();
            return "ok";
        }
        if (verb == "rate") {
            j->rate = CtlNumber(next("rate"), "rate");
            end();
            emulator.NotifyChanged();
            return "ok";
        }
        // Any verb not matched above, such as a misspelled one, ends here.
        CtlBad("job what: " + verb);
    } catch (const JobCtlError& e) {
        return "error " + e.text;
    }
}

}  // namespace vyxemu
