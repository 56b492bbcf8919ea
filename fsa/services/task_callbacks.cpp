#include "fsa/services/task_callbacks.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "fsa/core/context.h"
#include "fsa/core/guard.h"
#include "fsa/core/ident.h"
#include "fsa/core/status.h"
#include "fsa/services/aif_events.h"
#include "fsa/services/aif_requests.h"
#include "fsa/unix/faos.h"
#include "vyx_ct_wire.h"

using namespace vyxct;

namespace {

const FSA_STATUS kStsNoMemory = 91;
const unsigned kDefaultRecheckMs = 1000;
unsigned g_recheckMs = kDefaultRecheckMs;
const unsigned kDefaultFinalReportWaitMs = 5000;
unsigned g_finalReportWaitMs = kDefaultFinalReportWaitMs;

class Hold {
public:
    // Only 1 returns: a lock not taken is thrown.
    explicit Hold(void* mutex) : mutex_(mutex) { (void)faos_WaitForAndGetMutex(mutex_); }
    ~Hold() {
        try {
            // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
            (void)faos_ReleaseMutex(mutex_);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    void* mutex_;
};


// State of one task read from the adapter (request 103): 1 with *live set,
// 100 / 111 for a task that is not (or no longer) there, or the transport's
// failure. The job's record is copied to record when one is given.
FSA_NODISCARD FSA_STATUS ReadTaskState(FSAAPI_CONTEXT* context, uint32_t taskId, bool* live, uint8_t* record = nullptr) {
    uint32_t request[2] = {AIF_REQ_JOB_PROGRESS, taskId};
    _FIB reply;
    const FSA_STATUS status = AIF_SendFIB(context, request, sizeof request, &reply, 0);
    if (status != FSA_STS_SUCCESS) return status;
    const uint32_t word1 = FibDataWord(reply, 1);
    if (word1 == 4) return 100;
    if (word1 == 5) return 111;
    if (reply.Header.Size < AIF_RECORDS_OFFSET + AIF_JOB_PROGRESS_SIZE) return 100;
    const uint8_t* report = reinterpret_cast<const uint8_t*>(&reply) + AIF_RECORDS_OFFSET;
    FSA_TASK_INFO info;
    CB_JobPRToTaskInfo(context, nullptr, report, &info);
    *live = info.state == 0 || info.state == 1;
    if (record != nullptr) std::memcpy(record, report, AIF_JOB_PROGRESS_SIZE);
    return FSA_STS_SUCCESS;
}

// Gives up the API mutex the guard holds for the calling entry point while
// a wait lasts, and takes it back (busy flag with it). Opens whose guard
// never takes the mutex give up nothing.
class ApiMutexReleased {
public:
    explicit ApiMutexReleased(FSAAPI_CONTEXT* context)
        : context_(context), owned_(context->apiMutex != nullptr && FsaGuardDoLock(context)) {
        Release();
    }
    ~ApiMutexReleased() { Retake(); }
    void Release() {
        if (!owned_ || released_) return;
        released_ = true;
        context_->busy = 0;
        // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
        (void)faos_ReleaseMutex(context_->apiMutex);
    }
    void Retake() {
        if (!released_) return;
        released_ = false;
        try {
            // Only 1 returns: a lock not taken is thrown.
            (void)faos_WaitForAndGetMutex(context_->apiMutex);
        } catch (const FSA_THROWN_STATUS&) {
            return;
        }
        context_->busy = 1;
    }
    ApiMutexReleased(const ApiMutexReleased&) = delete;
    ApiMutexReleased& operator=(const ApiMutexReleased&) = delete;

private:
    FSAAPI_CONTEXT* context_;
    bool owned_;
    bool released_ = false;
};

}  // namespace

void CB_JobPRToTaskInfo(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* report,
                        FSA_TASK_INFO* info) {
    FSAAPI_CONTEXT* ids = receiving != nullptr ? receiving : context;
    std::memset(info, 0, sizeof *info);
    AIF_JobRecordToDescriptor(ids, report, &info->descriptor);
    const uint32_t status = Get32(report, job::Status);
    const uint32_t total = Get32(report, job::Total);
    const uint32_t done = Get32(report, job::Done);
    // A report without a total has made no measurable progress.
    info->progress = total != 0 ? static_cast<uint32_t>(static_cast<uint64_t>(done) * 1000 / total) : 0;
    switch (status) {
    case 1:
    case 2: info->state = 2; info->progress = 1000; break;
    case 3: info->state = 4; break;
    case 4: info->state = 3; break;
    case 101: info->state = 1; break;
    case 102: info->state = 0; break;
    default: info->state = 5; break;
    }
    info->specific1 = Get32(report, job::Extra1);
    info->specific2 = Get32(report, job::Extra2);
    info->serial = CtOwnSerial(ids);
}

void CTaskCallbackManager::SetRecheckForTest(unsigned ms) { g_recheckMs = ms == 0 ? kDefaultRecheckMs : ms; }

void CTaskCallbackManager::SetFinalReportWaitForTest(unsigned ms) {
    g_finalReportWaitMs = ms == 0 ? kDefaultFinalReportWaitMs : ms;
}

CTaskCallbackManager::CTaskCallbackManager() {
    mutex_ = faos_CreateMutex(nullptr);
    try {
        waitSemaphore_ = faos_CreateSemaphore();
    } catch (...) {
        // 0 only for a null mutex; a failure is thrown.
        (void)faos_DestroyMutex(mutex_);
        throw;
    }
}

CTaskCallbackManager::~CTaskCallbackManager() {
    std::free(entries_);
    try {
        // 0 when a thread still waits on it: it is left allocated, not freed under the waiter.
        (void)faos_DestroySemaphore(waitSemaphore_);
    } catch (const FSA_THROWN_STATUS&) {
    }
    try {
        // 0 only for a null mutex; a failure is thrown.
        (void)faos_DestroyMutex(mutex_);
    } catch (const FSA_THROWN_STATUS&) {
    }
}

void CTaskCallbackManager::AddCallback(const ProgressCallbackInfo& info) {
    Hold hold(mutex_);
    if (count_ == capacity_) {
        auto* grown = static_cast<ProgressCallbackInfo*>(
            std::realloc(entries_, sizeof(ProgressCallbackInfo) * (capacity_ + 5)));
        if (grown == nullptr) FsaThrowStatus(kStsNoMemory);
        entries_ = grown;
        capacity_ += 5;
    }
    entries_[count_++] = info;
}

void CTaskCallbackManager::RemoveCallback(uint32_t taskId) {
    Hold hold(mutex_);
    if (taskId == 0) {
        count_ = 0;
    } else {
        for (uint32_t i = 0; i < count_;) {
            if (entries_[i].taskId == taskId) entries_[i] = entries_[--count_];
            else ++i;
        }
    }
    if (count_ == 0) {
        std::free(entries_);
        entries_ = nullptr;
        capacity_ = 0;
    }
}

bool CTaskCallbackManager::JobIds::Has(uint32_t id) const {
    for (uint32_t kept : ids)
        if (kept != 0 && kept == id) return true;
    return false;
}

void CTaskCallbackManager::JobIds::Add(uint32_t id, uint32_t kind, uint32_t object) {
    ids[next] = id;
    kinds[next] = kind;
    objects[next] = object;
    next = (next + 1) % kKept;
}

bool CTaskCallbackManager::JobIds::Remove(uint32_t id) {
    bool found = false;
    for (uint32_t& kept : ids) {
        if (kept != 0 && kept == id) {
            kept = 0;
            found = true;
        }
    }
    return found;
}

bool CTaskCallbackManager::DoCallback(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* report) {
    return Deliver(context, receiving, report, false);
}

bool CTaskCallbackManager::Deliver(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* report,
                                   bool readByWait) {
    FSA_TASK_INFO info;
    CB_JobPRToTaskInfo(context, receiving, report, &info);
    // Reports delivered for the cluster partner's context would need their
    // device or container mapped into the partner's view; this platform has
    // no partner contexts, so they are dropped.
    if (receiving != nullptr) return false;
    const uint32_t jobId = info.descriptor.taskId;
    const uint32_t status = Get32(report, job::Status);
    const bool jobEnded = status <= 99;
    bool called = false;
    Hold hold(mutex_);
    if (jobEnded) reportedLive_.Remove(jobId);
    else if (!reportedLive_.Has(jobId)) reportedLive_.Add(jobId, Get32(report, job::Kind), Get32(report, job::Object));
    // A final report a wait has already delivered itself (it read the end
    // before the event thread's report came) is not shown twice.
    if (jobEnded && readByWait) deliveredByWait_.Add(jobId);
    else if (jobEnded && deliveredByWait_.Remove(jobId)) return false;
    bool removeEnded = false;
    for (uint32_t i = 0; i < count_; ++i) {
        ProgressCallbackInfo& e = entries_[i];
        if (e.taskId != 0 && e.taskId != jobId) continue;
        FSA_STATUS code = FSA_TASK_PROGRESS;
        if (jobEnded && e.taskId != 0) code = FSA_TASK_FINISHED;
        if (e.taskId == 0 || code == FSA_TASK_FINISHED || info.progress >= e.lastProgress + e.step) {
            e.callback(code, &info, e.userData);
            e.lastProgress = info.progress;
            called = true;
        }
        // The entries of an ended task go once every entry has seen the
        // report (entries after it, such as one for every task, still get it).
        if (code == FSA_TASK_FINISHED) removeEnded = true;
    }
    if (removeEnded) {
        for (uint32_t i = 0; i < count_;) {
            if (entries_[i].taskId == jobId) entries_[i] = entries_[--count_];
            else ++i;
        }
        if (count_ == 0) {
            std::free(entries_);
            entries_ = nullptr;
            capacity_ = 0;
        }
    }
    if (jobEnded) {
        // Every wait for this job ends, whoever registered what. The waiters
        // are woken only now that every callback has seen the final report:
        // a waiter runs as soon as it is woken, and what the callbacks show
        // of the job must be complete before its wait returns.
        ended_.Add(jobId);
        // Only 1 returns: a failed post is thrown.
        (void)faos_SetSemaphore(waitSemaphore_);
    }
    return called;
}

bool CTaskCallbackManager::EventThreadRuns(const FSAAPI_CONTEXT* context) {
    return context->threadStarted != 0 && context->eventThread != 0 && context->threadStopping == 0;
}

void CTaskCallbackManager::AwaitFinalReport(const FSAAPI_CONTEXT* context, uint32_t taskId) {
    if (!EventThreadRuns(context)) return;
    for (unsigned waited = 0; !ended_.Has(taskId) && !closing_ && waited < g_finalReportWaitMs; waited += kPollStepMs)
        // A time-out only ends this step: the loop looks at the task and the limit again.
        (void)faos_WaitForSemaphore(waitSemaphore_, static_cast<int>(kPollStepMs));
}

void CTaskCallbackManager::AwaitOrDeliverEnd(FSAAPI_CONTEXT* context, uint32_t taskId, const uint8_t* record) {
    AwaitFinalReport(context, taskId);
    if (record != nullptr && !ended_.Has(taskId) && !closing_) Deliver(context, nullptr, record, true);
}

void CTaskCallbackManager::SettleEnded(FSAAPI_CONTEXT* context, const uint8_t* record) {
    // A report that showed the job running means its final report is on
    // its way (or was lost); a job never shown running has nothing owed.
    const uint32_t taskId = Get32(record, job::Id);
    if (!reportedLive_.Has(taskId) || ended_.Has(taskId)) return;
    ApiMutexReleased released(context);
    AwaitOrDeliverEnd(context, taskId, record);
}

void CTaskCallbackManager::SettleGone(FSAAPI_CONTEXT* context, bool device, uint32_t object, const uint32_t* listed,
                                      unsigned count) {
    uint32_t owed[JobIds::kKept];
    unsigned n = 0;
    for (unsigned i = 0; i < JobIds::kKept; ++i) {
        const uint32_t id = reportedLive_.ids[i];
        if (id == 0 || reportedLive_.objects[i] != object || ended_.Has(id)) continue;
        int kind = 0;
        // A kind it does not know leaves 0: the job is no object's, and skipped.
        (void)AIF_TaskFunctionOfJobKind(reportedLive_.kinds[i], &kind);
        if (kind != (device ? 1 : 2)) continue;
        bool stillListed = false;
        for (unsigned j = 0; j < count && !stillListed; ++j) stillListed = listed[j] == id;
        if (!stillListed) owed[n++] = id;
    }
    if (n == 0) return;
    ApiMutexReleased released(context);
    for (unsigned i = 0; i < n; ++i) {
        AwaitFinalReport(context, owed[i]);
        // A report that did not come was lost: later waits do not wait for
        // it again.
        if (!ended_.Has(owed[i])) reportedLive_.Remove(owed[i]);
    }
}

void CTaskCallbackManager::WaitForTaskFinish(FSAAPI_CONTEXT* context, uint32_t taskId) {
    // Always 1.
    (void)faos_ResetSemaphore(waitSemaphore_);
    waitedFor_ = taskId;
    bool live = false;
    uint8_t first[AIF_JOB_PROGRESS_SIZE];
    FSA_STATUS status = ReadTaskState(context, taskId, &live, first);
    if (status != FSA_STS_SUCCESS) FsaThrowStatus(status);
    if (!live) {
        // Ended before the wait began: its end is shown first if owed.
        SettleEnded(context, first);
        return;
    }
    // The final report wakes the wait; besides, the wait looks at the
    // adapter itself now and then, so it also ends when no report can come
    // (no event thread, the adapter gone) or the adapter is closed.
    ++waiters_;
    FSA_STATUS result = FSA_STS_SUCCESS;
    {
        ApiMutexReleased released(context);
        for (;;) {
            const bool woken = faos_WaitForSemaphore(waitSemaphore_, static_cast<int>(g_recheckMs)) != 0;
            if (closing_) {
                result = FSA_STS_INVALID_HANDLE;
                break;
            }
            if (ended_.Has(taskId)) break;
            if (woken) continue;
            released.Retake();
            uint8_t record[AIF_JOB_PROGRESS_SIZE];
            status = ReadTaskState(context, taskId, &live, record);
            if (status == 100 || status == 111 || (status == FSA_STS_SUCCESS && !live)) {
                // Seen ended by asking, before its final report came by: the
                // report is on its way to the event thread. When it is late
                // (a busy host) or was lost, the record just read is the
                // final report: the callbacks show the job's end before the
                // wait returns, either way.
                released.Release();
                AwaitOrDeliverEnd(context, taskId, status == FSA_STS_SUCCESS ? record : nullptr);
                break;
            }
            if (status != FSA_STS_SUCCESS) {
                result = status;
                break;
            }
            released.Release();
        }
    }
    --waiters_;
    if (result != FSA_STS_SUCCESS) FsaThrowStatus(result);
}

void CTaskCallbackManager::Shutdown() {
    closing_ = true;
    // Waiters are threads of this process: each wakes, sees the close and
    // leaves; the manager goes only after the last one left.
    for (int round = 0; waiters_ != 0 && round < 200; ++round) {
        // Only 1 returns: a failed post is thrown.
        (void)faos_SetSemaphore(waitSemaphore_);
        faos_SwitchThread();
    }
}
