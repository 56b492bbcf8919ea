// The task-callback manager of an open adapter: the progress callbacks a
// caller registered (for one task or for every task), called by the event
// thread for every job-progress report, and the waits for a task's end.
#ifndef FSA_SERVICES_TASK_CALLBACKS_H
#define FSA_SERVICES_TASK_CALLBACKS_H

#include <cstdint>

#include "fsa_tasks.h"

struct FSAAPI_CONTEXT;

struct ProgressCallbackInfo {
    uint32_t taskId;                    // 0: every task
    FSA_TASK_PROGRESS_CALLBACK callback;
    uint32_t step;                      // thousandths between two calls
    uint32_t lastProgress;              // progress of the last call
    void* userData;
};

// A job-progress report (36 bytes) as task information, with ids built in
// the receiving context when there is one.
void CB_JobPRToTaskInfo(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* report,
                        FSA_TASK_INFO* info);

class CTaskCallbackManager {
public:
    CTaskCallbackManager();   // throws a status when its mutex or semaphore cannot be made
    ~CTaskCallbackManager();
    CTaskCallbackManager(const CTaskCallbackManager&) = delete;
    CTaskCallbackManager& operator=(const CTaskCallbackManager&) = delete;

    void AddCallback(const ProgressCallbackInfo& info);
    // Task id 0 removes every entry.
    void RemoveCallback(uint32_t taskId);
    uint32_t Count() const { return count_; }
    // One report from the event thread; true when a callback was called.
    bool DoCallback(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* report);
    // Waits until the task has ended: 1, or the status of the request that
    // failed (thrown). The API mutex is given up while waiting.
    void WaitForTaskFinish(FSAAPI_CONTEXT* context, uint32_t taskId);
    // A job the adapter reports ended (`record`, its job-progress record):
    // when a report showed it running, its end is owed to the callbacks,
    // so this waits a while for its final report and delivers `record`
    // when none comes. Returns at once for any other job. The API mutex is
    // given up while waiting.
    void SettleEnded(FSAAPI_CONTEXT* context, const uint8_t* record);
    // The jobs on one object (a device when `device`, else a container; its
    // internal id as job records carry it) that a report showed running and
    // that the adapter no longer lists (`listed`: the ids it lists now) have
    // ended: a job that ended well leaves the list at once, often before its
    // final report has come by. This waits a while for each such report, so
    // that the callbacks have shown the job's end before a wait for the
    // object returns. The API mutex is given up while waiting.
    void SettleGone(FSAAPI_CONTEXT* context, bool device, uint32_t object, const uint32_t* listed, unsigned count);
    // The adapter is being closed: every wait ends (with 9) before this
    // returns, so the manager can be deleted.
    void Shutdown();

    // Test hook: how often a wait looks at the adapter itself (default
    // 1000 ms; 0 restores it).
    static void SetRecheckForTest(unsigned ms);
    // Test hook: how long a wait gives a late final report (default
    // 5000 ms; 0 restores it).
    static void SetFinalReportWaitForTest(unsigned ms);

private:
    // readByWait: a final report a wait read from the adapter itself.
    bool Deliver(FSAAPI_CONTEXT* context, FSAAPI_CONTEXT* receiving, const uint8_t* report, bool readByWait);
    static bool EventThreadRuns(const FSAAPI_CONTEXT* context);
    // A job the adapter reports ended whose final report has not come by
    // yet: waits a while for the event thread to deliver it (when the
    // context has one), so the callbacks have shown the job's end before
    // the wait returns. On a busy host the report can take a second or
    // more; only a report that was lost makes the wait last the whole bound.
    void AwaitFinalReport(const FSAAPI_CONTEXT* context, uint32_t taskId);
    // The same, then `record` (the job's end as read from the adapter; null
    // for none) delivered as its final report when none came.
    void AwaitOrDeliverEnd(FSAAPI_CONTEXT* context, uint32_t taskId, const uint8_t* record);
    static constexpr unsigned kPollStepMs = 50;

    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    ProgressCallbackInfo* entries_ = nullptr;
    void* waitSemaphore_ = nullptr;
    uint32_t waitedFor_ = 0;
    void* mutex_ = nullptr;
    // The last job ids noted for one purpose (the oldest give way).
    struct JobIds {
        static constexpr unsigned kKept = 64;
        uint32_t ids[kKept] = {};
        // The job's kind and object, as its record has them.
        uint32_t kinds[kKept] = {};
        uint32_t objects[kKept] = {};
        unsigned next = 0;
        bool Has(uint32_t id) const;
        void Add(uint32_t id, uint32_t kind = 0, uint32_t object = 0);
        // True when the id was there.
        bool Remove(uint32_t id);
    };
    // Jobs whose final report came by most recently (for every waiter, not
    // only the last one to set waitedFor_).
    JobIds ended_;
    // Jobs whose final report a wait delivered itself, read from the
    // adapter: the event thread's late copy is dropped once.
    JobIds deliveredByWait_;
    // Jobs a report showed running whose final report has not come by:
    // their end is owed to the callbacks.
    JobIds reportedLive_;
    unsigned waiters_ = 0;
    bool closing_ = false;
};

#endif
