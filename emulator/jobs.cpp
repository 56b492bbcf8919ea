#include "jobs.h"

#include "config.h"
#include "config_values.h"
#include "fib_handlers.h"
#include "vyx_ct_wire.h"

#include <cstring>
#include <set>
#include <tuple>

namespace vyxemu {

using nlohmann::json;
using namespace vyxct;

bool JobConfig::operator==(const JobConfig& o) const {
    return std::tie(id, kind, object, status, total, done, extra1, extra2) ==
           std::tie(o.id, o.kind, o.object, o.status, o.total, o.done, o.extra1, o.extra2);
}

namespace {

struct KindRow {
    std::uint32_t kind;
    JobObject object;
};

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
        ConfigFail(where, "expected running, suspended, finished or a status code");
    }
    const std::uint32_t code = ConfigU32(v, where);
    if (code < 1 || (code > 4 && code != kJobSuspended && code != kJobRunning))
        ConfigFail(where, "status codes are 1 to 4, 101 and 102");
    return code;
}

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
        if (k == "id") { j.id = ConfigU32(x, at); haveId = true; }
        else if (k == "kind") { j.kind = ConfigU32(x, at); haveKind = true; }
        else if (k == "status") j.status = ParseStatus(x, at);
        else if (k == "total") j.total = ConfigU32(x, at);
        else if (k == "done") j.done = ConfigU32(x, at);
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
            j.object = DriveHandle(bus, target, lun);
            haveDisk = true;
        }
        else ConfigFail(at, "unknown key");
    }
    if (!haveId || j.id == 0) ConfigFail(where + ".id", "required, not 0");
    JobObject object = JobObject::None;
    if (!haveKind || !JobKindKnown(j.kind, &object)) ConfigFail(where + ".kind", "required, a job kind the adapter runs");
    if (haveDisk != (object == JobObject::Device))
        ConfigFail(where + ".disk", object == JobObject::Device ? "required by this kind" : "not for this kind");
    if (haveContainer != (object == JobObject::Container))
        ConfigFail(where + ".container", object == JobObject::Container ? "required by this kind" : "not for this kind");
    if (j.done > j.total) ConfigFail(where + ".done", "more than the total");
    return j;
}

// Records start at block offset 40, that is data offset 8.
constexpr std::size_t kRecordsData = AIF_RECORDS_OFFSET - FIB_HEADER_SIZE;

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
        JobObject object = JobObject::None;
        JobKindKnown(j.kind, &object);
        if (object == JobObject::Container) o["container"] = j.object;
        else if (object == JobObject::Device)
            o["disk"] = {(j.object >> 7) & 0x3F, j.object & 0x0F, (j.object >> 4) & 0x07};
        list.push_back(o);
    }
    return list;
}

bool HandleJobRequest(FibRequest& r, _FIB& fib) {
    const std::uint32_t code = FibDataWord(fib, 0);
    const std::uint32_t word1 = FibDataWord(fib, 1);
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
            if (!JobLive(j)) continue;
            JobObject object = JobObject::None;
            JobKindKnown(j.kind, &object);
            if (code != AIF_REQ_ALL_JOBS && (object != wanted || j.object != word1)) continue;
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
                if (!JobLive(j)) {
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
    default:
        return false;
    }
}

}  // namespace vyxemu
