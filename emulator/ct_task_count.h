// CT 70 GET_TASK_COUNT.
#ifndef VYXEMU_CT_TASK_COUNT_H
#define VYXEMU_CT_TASK_COUNT_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace vyxemu {

class AdapterModel;
struct CtRequest;
struct CtReply;

constexpr std::size_t kTaskCounters = 12;
constexpr std::uint32_t kCtTaskCountOk = 183;  // CT_TASK_COUNT_OK

// The adapter's live jobs counted by kind (see ct_task_count.cpp).
std::array<std::uint32_t, kTaskCounters> TaskCounters(const AdapterModel& adapter);
// Status 183 and the twelve counters as a 48-byte payload.
void CtGetTaskCount(const CtRequest& request, CtReply& reply);

}  // namespace vyxemu

#endif
