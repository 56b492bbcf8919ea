/*
 * Flashes a drive's activity light by reading random blocks from it on a worker thread per drive.
 * A blink request adds an entry for the drive to a doubly linked list under the manager's mutex
 * and starts a worker that owns that entry. The worker measures the drive, then runs cycles of
 * three reads, counting the entry's remaining seconds down under the mutex, and removes the entry
 * when the count reaches 0. The workers counter lets the manager's teardown set every count to 0
 * and then wait until no worker is left before freeing the list and itself.
 */
#include "fsa/services/blink.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "fsa/container/ct_ops_containers.h"
#include "fsa/container/partition_cache.h"
#include "fsa/core/absent.h"
#include "fsa/core/context.h"
#include "fsa/core/status.h"
#include "fsa/services/device_query.h"
#include "fsa/services/scsi_port.h"
#include "fsa/services/storage_device.h"
#include "fsa/unix/faos.h"

namespace {

// Three reads at 333 ms make a cycle of about one second, and the worker counts one second of
// remaining time per cycle.
constexpr unsigned kDefaultReadPauseMs = 333;
constexpr unsigned kReadsPerSecond = 3;
constexpr unsigned kDestroyPollMs = 400;
// Shared by every manager in the process and changed only by the test hook.
unsigned g_readPauseMs = kDefaultReadPauseMs;

// Heap-allocated by the requester and freed by the worker once it has copied it, so it lives past
// the requesting call.
struct WorkerStart {
    FSA_BLINK_MANAGER* manager;
    tag_Blinker_Control_Entry* entry;
};

// Holds the manager's mutex for a scope.
class ManagerLock {
public:
    // Only 1 returns: a lock not taken is thrown.
    explicit ManagerLock(FSA_BLINK_MANAGER* m) : m_(m) { (void)faos_WaitForAndGetMutex(m_->mutex); }
    // A destructor must not let the thrown status escape, since that would terminate the program,
    // especially during unwinding.
    ~ManagerLock() {
        try {
            // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
            (void)faos_ReleaseMutex(m_->mutex);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
    ManagerLock(const ManagerLock&) = delete;
    ManagerLock& operator=(const ManagerLock&) = delete;

private:
    FSA_BLINK_MANAGER* m_;
};

// Drives are matched only by bus, target and lun; the rest of the device identity is ignored.
bool SameDrive(const FSA_STORAGE_DEVICE& a, const FSA_STORAGE_DEVICE& b) {
    return a.scsi.bus == b.scsi.bus && a.scsi.target == b.scsi.target && a.scsi.lun == b.scsi.lun;
}

// Callers hold the manager's mutex, because the list is walked without taking it.
tag_Blinker_Control_Entry* LocateDeviceEntry(FSA_BLINK_MANAGER* m, const FSA_STORAGE_DEVICE& device) {
    for (tag_Blinker_Control_Entry* e = m->head; e != nullptr; e = e->next)
        if (SameDrive(e->device, device)) return e;
    return nullptr;
}

// Locks even when the caller already holds the mutex (SCSI_BlinkDrive does), which works because
// the mutex is re-entrant.
tag_Blinker_Control_Entry* AddDeviceEntry(FSA_BLINK_MANAGER* m, const FSA_STORAGE_DEVICE& device, int32_t seconds) {
    ManagerLock lock(m);
    // calloc zeroes the entry; a null return lets the caller throw its own status.
    auto* e = static_cast<tag_Blinker_Control_Entry*>(std::calloc(1, sizeof(tag_Blinker_Control_Entry)));
    if (e == nullptr) return nullptr;
    e->device = device;
    e->remaining = seconds;
    e->previous = nullptr;
    e->next = m->head;
    if (m->head != nullptr) m->head->previous = e;
    m->head = e;
    return e;
}

// Called both with the mutex already held (worker loop, rollbacks) and without it (a worker whose
// drive failed its measurement), so it takes the lock itself.
void UnlinkAndFreeEntry(FSA_BLINK_MANAGER* m, tag_Blinker_Control_Entry* e) {
    ManagerLock lock(m);
    if (e->previous != nullptr) e->previous->next = e->next;
    else m->head = e->next;
    if (e->next != nullptr) e->next->previous = e->previous;
    std::free(e);
}

// Three reads of one random block, a pause before each. Read failures do
// not stop the light: the next cycle tries again.
void BlinkCycle(FSAAPI_CONTEXT* ctx, uint32_t slice, uint32_t blocks) {
    // Scratch buffer that receives one 512-byte block per read.
    uint8_t block[512];
    for (unsigned i = 0; i < kReadsPerSecond; ++i) {
        // The pause comes before each read, so a stop request made during a cycle still waits for
        // that whole cycle to end.
        faos_Sleep(g_readPauseMs);
        try {
            // Reads only to light the drive; what they read is not used.
            (void)CT_ReadData(ctx, block, sizeof block, slice, static_cast<uint32_t>(std::rand()) % blocks);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
}

// Runs detached; its only link back is the manager, and it must decrement workers before it
// returns.
void* BlinkWorker(void* argument) {
    // Copies the start record and frees it, because the requester gave up ownership when the
    // thread started.
    WorkerStart start = *static_cast<WorkerStart*>(argument);
    std::free(argument);
    FSA_BLINK_MANAGER* m = start.manager;
    tag_Blinker_Control_Entry* entry = start.entry;
    FSAAPI_CONTEXT* ctx = m->context;
    // All-ones marks that no slice was found, and the check below treats it as unreadable.
    uint32_t slice = 0xFFFFFFFFu;
    // capacity[0] is used as the number of blocks to choose from, so a zero must stop the worker
    // before rand() % 0 could run.
    uint32_t capacity[3] = {0, 0, 0};
    FSA_STATUS status = FSA_STS_SUCCESS;
    try {
        const uint32_t id = SCSI_GetInternalID(ctx, &entry->device);
        slice = CT_GetSliceFromDriveHandle(ctx, id, 0, nullptr);
        // A thrown failure in any of these three steps lands in status, so the entry is always
        // either used or removed.
        status = SCSI_sendfib(ctx, id, SCSI_OP_CAPACITY, capacity, sizeof capacity, 0);
    } catch (const FSA_THROWN_STATUS& thrown) {
        status = thrown.status;
    }
    // For example, a drive reporting capacity 0 is removed at once, and BlinkIsDriveBlinking then
    // answers 0.
    if (status != FSA_STS_SUCCESS || capacity[0] == 0 || slice == 0xFFFFFFFFu) {
        // A drive that cannot be read cannot blink: its entry goes, so the
        // drive does not report blinking for ever.
        UnlinkAndFreeEntry(m, entry);
    } else {
        // Each pass blinks first and checks afterwards, so remaining 2 runs three cycles: 2
        // becomes 1, 1 becomes 0, and the third check sees 0 and removes the entry.
        for (;;) {
            BlinkCycle(ctx, slice, capacity[0]);
            ManagerLock lock(m);
            // A zero written by SCSI_BlinkDrive or BlinkDestroyManager is seen here after the
            // current cycle ends.
            if (entry->remaining == 0) {
                UnlinkAndFreeEntry(m, entry);
                break;
            }
            // A negative value (-1) is never decremented, so that drive blinks until someone sets
            // it to 0.
            if (entry->remaining > 0) --entry->remaining;
        }
    }
    // The decrement is made under the mutex so that it cannot interleave with SCSI_BlinkDrive's
    // increment.
    ManagerLock lock(m);
    --m->workers;
    return nullptr;
}

}  // namespace

// calloc leaves head, workers and context at zero, and the context is bound later by the first
// blink request.
FSA_BLINK_MANAGER* BlinkCreateManager() {
    auto* m = static_cast<FSA_BLINK_MANAGER*>(std::calloc(1, sizeof(FSA_BLINK_MANAGER)));
    if (m == nullptr) return nullptr;
    try {
        // If no mutex can be made, the manager is freed and null returned, so the context runs
        // without one.
        m->mutex = faos_CreateMutex(nullptr);
    } catch (const FSA_THROWN_STATUS&) {
        std::free(m);
        return nullptr;
    }
    return m;
}

// Teardown in two phases: stop and wait for every worker, then free whatever entries remain and
// the manager.
void BlinkDestroyManager(FSA_BLINK_MANAGER* m) {
    if (m == nullptr) return;
    try {
        {
            ManagerLock lock(m);
            // Workers check this at the end of their current cycle, remove their own entries and
            // decrement workers.
            for (tag_Blinker_Control_Entry* e = m->head; e != nullptr; e = e->next) e->remaining = 0;
        }
        while (m->workers != 0) faos_Sleep(kDestroyPollMs);
        // 0 only for a null mutex; a failure is thrown.
        (void)faos_DestroyMutex(m->mutex);
    } catch (const FSA_THROWN_STATUS&) {
        return;  // a worker may still use the manager: it is left, not freed
    }
    // Only entries whose workers already ended can remain here, so freeing them touches no running
    // thread.
    while (m->head != nullptr) {
        tag_Blinker_Control_Entry* next = m->head->next;
        std::free(m->head);
        m->head = next;
    }
    std::free(m);
}

// Remote connections forward the whole request, and a non-success status is thrown.
void SCSI_BlinkDrive(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* device, int32_t seconds) {
    if (ctx->connectionType == FSA_CONNECTION_REMOTE) {
        const FSA_STATUS st = NetworkBlinkDrive(ctx, device, seconds);
        if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
        return;
    }
    // Without a manager the request fails with status 66.
    FSA_BLINK_MANAGER* m = ctx->blinkManager;
    if (m == nullptr) FsaThrowStatus(66);
    // The first local request binds the context that every worker of this manager will read
    // through.
    if (m->context == nullptr) m->context = ctx;
    FSA_STORAGE_DEVICE_INFO info;
    // Only its status is used, so a device that cannot be described fails before any entry or
    // thread exists.
    const FSA_STATUS st = SD_GetStorageDeviceInfo(ctx, 0, device, &info);
    if (st != FSA_STS_SUCCESS) FsaThrowStatus(st);
    ManagerLock lock(m);
    // An existing entry just gets the new time, including 0 to stop it or -1 for no end, without a
    // second worker.
    if (tag_Blinker_Control_Entry* e = LocateDeviceEntry(m, *device)) {
        e->remaining = seconds;
        return;
    }
    // Stopping a drive that has no entry does nothing.
    if (seconds == 0) return;
    tag_Blinker_Control_Entry* e = AddDeviceEntry(m, *device, seconds);
    if (e == nullptr) FsaThrowStatus(91);
    // Each failure from here on removes the new entry again before throwing, so no entry stays
    // without a worker.
    auto* start = static_cast<WorkerStart*>(std::malloc(sizeof(WorkerStart)));
    if (start == nullptr) {
        UnlinkAndFreeEntry(m, e);
        FsaThrowStatus(91);
    }
    *start = {m, e};
    // Counted before the thread starts, so a worker that ends at once cannot make the count go
    // below zero.
    ++m->workers;
    try {
        // The thread owns start from here; on failure it never ran, so start is freed here
        // instead.
        faos_CreateThread(BlinkWorker, start);
    } catch (const FSA_THROWN_STATUS&) {
        --m->workers;
        std::free(start);
        UnlinkAndFreeEntry(m, e);
        FsaThrowStatus(422);
    }
}

// True from the request until the worker removes the entry, including while the worker is still
// measuring the drive.
uint32_t BlinkIsDriveBlinking(FSAAPI_CONTEXT* ctx, const FSA_STORAGE_DEVICE* device) {
    FSA_BLINK_MANAGER* m = ctx->blinkManager;
    if (m == nullptr || device == nullptr) return 0;
    ManagerLock lock(m);
    return LocateDeviceEntry(m, *device) != nullptr ? 1 : 0;
}

// 0 restores the 333 ms default.
void BlinkSetReadPauseForTest(unsigned ms) { g_readPauseMs = ms == 0 ? kDefaultReadPauseMs : ms; }

uint32_t BlinkWorkersForTest(const FSA_BLINK_MANAGER* m) { return m != nullptr ? m->workers : 0; }
