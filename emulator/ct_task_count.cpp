// CT 70 GET_TASK_COUNT: twelve counters of the adapter's live jobs (running
// or suspended) by what they do, so that a host waiting for the adapter to
// go idle sees them fall to zero as the jobs end.
#include "ct_task_count.h"

#include "adapter_model.h"
#include "ct_dispatch.h"
#include "jobs.h"
#include "vyx_ct_wire.h"

namespace vyxemu {

namespace {

struct CounterRow {
    std::uint32_t kind;
    std::size_t counter;
};

// Job kind -> counter. Counters 0-8 are the named ones (create one, create
// two, merge one, merge two, mirror scrub, mirror corrupt, RAID-5 scrub,
// container copy, zero); 9 counts reconfigurations, 10 device jobs and 11
// every other kind.
constexpr CounterRow kCounters[] = {
    {103, 0},  // create a mirror
    {106, 2},  // rebuild a mirror
    {110, 3},  // rebuild
    {105, 4},  // scrub
    {107, 6},  // RAID-5 scrub
    {102, 7},  // copy
    {101, 8},  // clear
    {2, 8},    // zero a device
    {108, 9},  // reconfigure
    {3, 10},   {4, 10}, {5, 10},
};

std::size_t CounterOf(std::uint32_t kind) {
    for (const CounterRow& r : kCounters)
        if (r.kind == kind) return r.counter;
    return kTaskCounters - 1;
}

}  // namespace

std::array<std::uint32_t, kTaskCounters> TaskCounters(const AdapterModel& adapter) {
    std::array<std::uint32_t, kTaskCounters> counters{};
    for (const JobConfig& j : adapter.Config().jobs)
        if (JobLive(j)) ++counters[CounterOf(j.kind)];
    return counters;
}

void CtGetTaskCount(const CtRequest& request, CtReply& reply) {
    reply.status = kCtTaskCountOk;
    for (std::uint32_t c : TaskCounters(request.adapter)) reply.AppendWord(c);
}

}  // namespace vyxemu
