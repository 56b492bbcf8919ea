#include "fsa/unix/aif_channel.h"

#include <pth.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "fsa/core/context.h"
#include "fsa/core/fib.h"
#include "fsa/core/handle_table.h"
#include "fsa/core/status.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/adapter_device.h"
#include "fsa_open.h"
#include "fsa_threads.h"
#include "fsa/unix/trace.h"

namespace {

int nGlobalAifCount = 0;

// Holds a mutex for a scope; waits for it without a time limit.
class FAUX_AUTORELEASE_MUTEX {
public:
    explicit FAUX_AUTORELEASE_MUTEX(void* mutex) : mutex_(mutex) {
        for (;;) {
            try {
                // Only 1 returns: a lock not taken is thrown.
                (void)faos_WaitForAndGetMutex(mutex_);
                return;
            } catch (const FSA_THROWN_STATUS&) {
                // the wait limit passed: keep waiting
            }
        }
    }
    ~FAUX_AUTORELEASE_MUTEX() {
        try {
            // 0 only for a mutex this thread does not hold (traced there): nothing to give back.
            (void)faos_ReleaseMutex(mutex_);
        } catch (const FSA_THROWN_STATUS&) {
        }
    }
    FAUX_AUTORELEASE_MUTEX(const FAUX_AUTORELEASE_MUTEX&) = delete;
    FAUX_AUTORELEASE_MUTEX& operator=(const FAUX_AUTORELEASE_MUTEX&) = delete;

private:
    void* mutex_;
};

FAUX_COMM_CONTEXT* Channel(FSAAPI_CONTEXT* context) { return context != nullptr ? context->unixChannel : nullptr; }

// Every channel open installs the library's signal handlers.
void InstallSignals() { faux_InitSignal(); }

// The poll step (50 ms; tests may shorten it).
unsigned g_pollStepMs = 50;

// The pause between polls: a yield and one poll step during which other
// threads run.
void PollPause() {
    if (g_pollStepMs == 50) {
        faos_SwitchThread();
        return;
    }
    pth_yield(nullptr);
    faos_NapUs(static_cast<long long>(g_pollStepMs) * 1000);
}

// The idle poll of a channel naps to the next 50 ms mark of the clock (at
// least half a step away, so a step is 50 ms on average): the event threads
// of every open adapter then wake together, once a step, however many
// adapters are open.
void NapToPollMark() {
    // The nap itself lets the other threads run.
    faos_NapUntilUs(faos_NextClockMarkUs(50));
    FsaUxDispatchPendingSignals();
}

// A nap of a millisecond, not a poll step: for a thread that waits on
// another one it has just let go.
void ShortNap() {
    faos_NapUs(1000);
    FsaUxDispatchPendingSignals();
}

void PollSleep() {
    if (g_pollStepMs == 50) NapToPollMark();
    else PollPause();
}

// Fetches waiting on the default poll step do not poll their channels each
// themselves: they park here, and one ticker thread per process wakes at
// each 50 ms mark, asks the driver seam which parked channels may hold a
// block (faux_DevProbeEvents: no request to the driver) and lets go only
// those fetches; a close lets its channel's fetch go at once. An idle
// process then wakes once a step however many adapters it has open; a
// released fetch makes its request to the driver as before. The ticker also
// takes the fetches it keeps parked out of the scheduler's sight
// (pth_suspend), so that the scheduler's passes do not grow with the number
// of adapters. The ticker's step needs no thread of its own: a thread that
// waits idle through faos_IdleWait does it in the ticker's place while the
// ticker naps (faos_NapToMarkWithStandIn), and only a released fetch makes
// a thread run. The waits of an idle process then cover no connection of a
// parked fetch: the probe looks at those itself now and then.
struct ParkedFetch {
    pth_t thread;
    bool released;
    pth_cond_t cond;
    FAOS_KNOWN_WAIT wait;  // known while parked; not queued while suspended
};

// What the ticker looks at every step, kept together (not on the parked
// threads' stacks) so that an idle step touches little memory.
struct ParkEntry {
    VyxEventProbe probe;
    ParkedFetch* fetch;
    FAUX_AIF_CONTEXT* slot;
    bool suspended;
};

pth_mutex_t g_parkMutex = PTH_MUTEX_INIT;
pth_cond_t g_tickerCond = PTH_COND_INIT;
std::vector<ParkEntry> g_parked;
int g_ticker = 0;  // 0 not tried, 1 running, -1 could not be started

// Lets the fetch of entry i go and drops the entry (the last one takes its
// place); the caller holds the park mutex.
void Release(std::size_t i) {
    ParkEntry entry = g_parked[i];
    g_parked[i] = g_parked.back();
    g_parked.pop_back();
    if (entry.suspended) pth_resume(entry.fetch->thread);
    entry.fetch->wait.queued = true;
    entry.fetch->released = true;
    pth_cond_notify(&entry.fetch->cond, FALSE);
}

// One step of the ticker: releases every parked fetch whose channel may
// hold a block and keeps the others out of the scheduler's passes. (A
// close releases its own fetch.) `mayWait`: the park mutex may be waited
// for. True when no fetch was let go and some are still parked.
bool ReleaseReadyFetches(bool mayWait) {
    if (!pth_mutex_acquire(&g_parkMutex, mayWait ? FALSE : TRUE, nullptr)) return false;
    // Kept from step to step: an idle step allocates nothing.
    static std::vector<VyxEventProbe> probes;
    probes.clear();
    for (const ParkEntry& entry : g_parked) probes.push_back(entry.probe);
    if (!probes.empty()) faux_DevProbeEvents(probes.data(), probes.size());
    bool released = false;
    // From the end, so that a release moves only entries already looked at.
    for (std::size_t i = g_parked.size(); i-- > 0;) {
        if (probes[i].mayHaveEvents) {
            Release(i);
            released = true;
        } else if (!g_parked[i].suspended && pth_suspend(g_parked[i].fetch->thread)) {
            g_parked[i].suspended = true;
            g_parked[i].fetch->wait.queued = false;
        }
    }
    const bool idle = !released && !g_parked.empty();
    pth_mutex_release(&g_parkMutex);
    return idle;
}

// The ticker's step as a stand-in does it.
bool StepInTickersPlace() { return ReleaseReadyFetches(false); }

const FAOS_MARK_STEP kTickerStep{StepInTickersPlace};

bool SomethingParked(void*) { return !g_parked.empty(); }

void* Ticker(void*) {
    FAOS_KNOWN_WAIT parkWait;
    parkWait.satisfied = SomethingParked;
    for (;;) {
        pth_mutex_acquire(&g_parkMutex, FALSE, nullptr);
        // Nothing parked: sleep without waking until a fetch parks.
        if (g_parked.empty()) {
            faos_BeginKnownWait(&parkWait);
            while (g_parked.empty()) pth_cond_await(&g_tickerCond, &g_parkMutex, nullptr);
            faos_EndKnownWait(&parkWait);
        }
        pth_mutex_release(&g_parkMutex);
        const bool stepped = faos_NapToMarkWithStandIn(faos_NextClockMarkUs(50), &kTickerStep);
        FsaUxDispatchPendingSignals();
        if (!stepped) ReleaseReadyFetches(true);
    }
    return nullptr;
}

bool TickerRunning() {
    if (g_ticker == 0) {
        try {
            faos_CreateThread(Ticker, nullptr);
            g_ticker = 1;
        } catch (const FSA_THROWN_STATUS&) {
            g_ticker = -1;
        }
    }
    return g_ticker == 1;
}

bool FetchReleased(void* fetch) { return static_cast<ParkedFetch*>(fetch)->released; }

// Waits until the ticker lets this fetch go: at a later step, when its
// channel may hold a block, or when the channel's close begins. False,
// without waiting, when there is no ticker.
FSA_NODISCARD bool ParkUntilWorthFetching(FAUX_AIF_CONTEXT* slot, int fd, uint32_t channel) {
    if (!TickerRunning()) return false;
    ParkedFetch me{pth_self(), false, {}, {}};
    me.wait.satisfied = FetchReleased;
    me.wait.argument = &me;
    pth_cond_init(&me.cond);
    pth_mutex_acquire(&g_parkMutex, FALSE, nullptr);
    // A close that began since the fetch last looked has nothing to
    // release: do not park.
    if (slot->closing) {
        pth_mutex_release(&g_parkMutex);
        return true;
    }
    g_parked.push_back(ParkEntry{VyxEventProbe{fd, channel, true}, &me, slot, false});
    pth_cond_notify(&g_tickerCond, FALSE);
    faos_BeginKnownWait(&me.wait);
    while (!me.released) pth_cond_await(&me.cond, &g_parkMutex, nullptr);
    faos_EndKnownWait(&me.wait);
    pth_mutex_release(&g_parkMutex);
    FsaUxDispatchPendingSignals();
    return true;
}

// A close lets a fetch parked on its channel go at once.
void ReleaseParked(FAUX_AIF_CONTEXT* slot) {
    pth_mutex_acquire(&g_parkMutex, FALSE, nullptr);
    for (std::size_t i = g_parked.size(); i-- > 0;)
        if (g_parked[i].slot == slot) Release(i);
    pth_mutex_release(&g_parkMutex);
}

// The sleep between two passes of a waiting fetch.
void WaitForNextPass(FAUX_AIF_CONTEXT* slot, int fd, uint32_t channel) {
    if (g_pollStepMs == 50 && ParkUntilWorthFetching(slot, fd, channel)) return;
    PollSleep();
}

}  // namespace

FAUX_AIF_CONTEXT::FAUX_AIF_CONTEXT()
    : id(nGlobalAifCount),
      thread(static_cast<unsigned long>(-1)),
      allocated(0),
      channel(0),
      inUse(0),
      wait(0),
      closing(0),
      goSemaphore(faos_CreateSemaphore()),
      doneSemaphore(faos_CreateSemaphore()) {
    nGlobalAifCount = nGlobalAifCount >= 9999 ? 0 : nGlobalAifCount + 1;
}

FAUX_AIF_CONTEXT::~FAUX_AIF_CONTEXT() {
    // 0 when a thread still waits on it: it is left allocated, not freed under the waiter.
    (void)faos_DestroySemaphore(goSemaphore);
    // 0 when a thread still waits on it: it is left allocated, not freed under the waiter.
    (void)faos_DestroySemaphore(doneSemaphore);
}

void FAUX_AIF_CONTEXT::setAifThread() { thread = faos_CurrentThread(); }

FAUX_COMM_CONTEXT::FAUX_COMM_CONTEXT() : fd(-1), name{}, aifMutex(faos_CreateMutex(const_cast<char*>("aif"))) {}

FAUX_COMM_CONTEXT::~FAUX_COMM_CONTEXT() {
    try {
        // 0 only for a null mutex; a failure is thrown.
        (void)faos_DestroyMutex(aifMutex);
    } catch (const FSA_THROWN_STATUS&) {
    }
}

void* faos_OpenAIFReceiveChannel(FSAAPI_CONTEXT* context) {
    FsaUxDbgFilePrintf(FAUX_MOD_AIF, 3, "-> faos_OpenAIFReceiveChannel\n");
    if (context->simulator == 1) {
        FsaUxDbgFilePrintf(FAUX_MOD_THROW, 2, "-- faos_OpenAIFReceiveChannel: throw FSA_STS_NOT_IMPLEMENTED\n");
        FsaThrowStatus(FSA_STS_NOT_IMPLEMENTED);
    }
    FAUX_COMM_CONTEXT* comm = Channel(context);
    if (comm == nullptr) return nullptr;

    FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
    FAUX_AIF_CONTEXT* slot = nullptr;
    for (FAUX_AIF_CONTEXT& candidate : comm->slots) {
        if (candidate.allocated == 0) {
            candidate.allocated = 1;
            slot = &candidate;
            break;
        }
    }
    if (slot != nullptr) {
        errno = 0;
        if (faux_DevIoctl(comm->fd, FSACTL_OPEN_GET_ADAPTER_FIB, &slot->channel) != 0) {
            int err = errno;
            FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3,
                               "-- faos_OpenAIFReceiveChannel, Failed FSACTL_OPEN_GET_ADAPTER_FIB, errno=%d:%s\n", err,
                               faux_ErrnoText(err));
            // A refused open gives the slot back, so refusals cannot use up
            // the adapter's channels.
            slot->allocated = 0;
            slot->channel = 0;
            InstallSignals();
            (void)faux_FmtIoctlFailure("OPEN_GET_ADAPTER_FIB", err);  // the detail only adds to the status thrown
            FsaUxDbgFilePrintf(FAUX_MOD_THROW, 2, "-- faos_OpenAIFReceiveChannel: throw FSA_STS_UX_IOCTL_FAILED\n");
            FsaThrowStatus(FSA_STS_UX_IOCTL_FAILED);
        }
        FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3,
                           "-- faos_OpenAIFReceiveChannel, Passed FSACTL_OPEN_GET_ADAPTER_FIB,  [CHANNEL=0x%08lx]\n",
                           static_cast<unsigned long>(slot->channel));
        slot->setAifThread();
    }
    InstallSignals();
    FsaUxDbgFilePrintf(FAUX_MOD_AIF, 2, "<- faos_OpenAIFReceiveChannel:(AIF=%d%s)\n", slot ? slot->getAIFID() : -1,
                       slot ? slot->getWaitCode() : "");
    return slot;
}

void faos_SetAifPollStepForTest(unsigned ms) { g_pollStepMs = ms == 0 ? 50 : ms; }

int faos_GetAIF(FSAAPI_CONTEXT* context, void* channel, int wait, _FIB* fib) {
    FAUX_COMM_CONTEXT* comm = Channel(context);
    FAUX_AIF_CONTEXT* slot = static_cast<FAUX_AIF_CONTEXT*>(channel);
    FsaUxDbgFilePrintf(FAUX_MOD_AIF, 3, "-> faos_GetAIF: (AIF=%d%s), wait=%s\n", slot ? slot->getAIFID() : -1,
                       slot ? slot->getWaitCode() : "", wait ? "TRUE" : "FALSE");
    if (comm == nullptr || slot == nullptr) return FAUX_AIF_NO_CHANNEL;
    uint32_t number;
    {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        if (!slot->allocated) return FAUX_AIF_NO_CHANNEL;
        if (slot->closing) return FAUX_AIF_CLOSING;
        slot->inUse = 1;
        slot->setWaitOnIoctl(wait);
        slot->setAifThread();
        number = slot->channel;
    }

    auto isClosing = [&] {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        return slot->closing != 0;
    };

    FSA_GET_NEXT_ADAPTER_FIB_ARGS request;
    request.Channel = number;
    request.Wait = 0;  // the driver is never asked to block: waiting is polling
    request.Fib = fib;

    // How the latest fetch went: refused otherwise than as empty, or not.
    auto noteFetch = [&](bool refused) {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        slot->lastFetchFailed = refused;
        if (refused) ++slot->failedFetches;
    };
    int result = FAUX_AIF_EMPTY;
    for (;;) {
        errno = 0;
        if (faux_DevIoctl(comm->fd, FSACTL_GET_NEXT_ADAPTER_FIB, &request) == 0) {
            noteFetch(false);
            FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3, "-- faos_GetAIF, Passed FSACTL_GET_NEXT_ADAPTER_FIB\n");
            result = FAUX_AIF_GOT_FIB;
            break;
        }
        int err = errno;
        if (isClosing()) {
            // Interrupted by a close: wait until the close lets us go.
            FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3, "-- faos_GetAIF, Passed FSACTL_GET_NEXT_ADAPTER_FIB, ioclt with EINTR:%s\n",
                               faux_ErrnoText(EINTR));
            result = FAUX_AIF_GOT_FIB;
            // Without a limit it returns only when posted (0 only for a null semaphore).
            (void)faos_WaitForSemaphore(slot->goSemaphore, -1);
            break;
        }
        // Every other failure counts as an empty queue.
        noteFetch(err != EAGAIN);
        if (err != EAGAIN) {
            errno = EAGAIN;
            FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3, "-- faos_GetAIF, Passed FSACTL_GET_NEXT_ADAPTER_FIB, ioclt errno=%d:%s\n",
                               EAGAIN, "EAGAIN");
            PollSleep();
        }
        if (!wait) {
            result = FAUX_AIF_EMPTY;
            PollSleep();
            PollPause();
            break;
        }
        WaitForNextPass(slot, comm->fd, number);
    }

    {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        if (slot->closing) {
            // Only 1 returns: a failed post is thrown.
            (void)faos_SetSemaphore(slot->doneSemaphore);
            result = FAUX_AIF_CLOSING;
        }
        slot->setWaitOnIoctl(0);
        slot->inUse = 0;
    }
    // A block fetched may have others queued behind it: the next fetch
    // follows after a yield, so a burst drains at once rather than one block
    // a poll step; an empty fetch pauses a step. A closing one returns at
    // once: its caller stops fetching, and the close waits for it.
    if (result == FAUX_AIF_GOT_FIB) {
        pth_yield(nullptr);
        FsaUxDispatchPendingSignals();
    } else if (result != FAUX_AIF_CLOSING) {
        PollPause();
    }
    FsaUxDbgFilePrintf(FAUX_MOD_AIF, 2, "<- faos_GetAIF: (AIF=%d%s)\n", slot->getAIFID(), slot->getWaitCode());
    return result;
}

FauxEventsTaken faos_TakeQueuedEvents(FSAAPI_CONTEXT* context, unsigned withinMs, const std::function<bool()>& done) {
    FAUX_COMM_CONTEXT* comm = Channel(context);
    auto* slot = static_cast<FAUX_AIF_CONTEXT*>(context != nullptr ? context->threadChannel : nullptr);
    const long long endUs = faos_MonotonicUs() + static_cast<long long>(withinMs) * 1000;
    unsigned failedBefore = 0;
    if (comm != nullptr && slot != nullptr) {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        failedBefore = slot->failedFetches;
    }
    for (;;) {
        if (done && done()) return FauxEventsTaken::All;
        // A context whose events another context's thread takes (a
        // cluster partner's) has no channel to look at: it is waited for.
        if (comm != nullptr && slot != nullptr) {
            VyxEventProbe probe{-1, 0, true};
            {
                FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
                if (!slot->allocated || slot->closing || slot->lastFetchFailed || slot->failedFetches != failedBefore)
                    return FauxEventsTaken::CannotTell;
                probe.fd = comm->fd;
                probe.channel = slot->channel;
            }
            faux_DevProbeEvents(&probe, 1);
            if (!probe.mayHaveEvents) return FauxEventsTaken::All;
            ReleaseParked(slot);
            // Nothing tells when the channel is empty: waiting would only
            // cost the whole time, every walk.
            if (!probe.canTell) return FauxEventsTaken::CannotTell;
        }
        if (faos_MonotonicUs() >= endUs) return FauxEventsTaken::CannotTell;
        ShortNap();
    }
}

bool faos_EventsCanBeTold(FSAAPI_CONTEXT* context) {
    FAUX_COMM_CONTEXT* comm = Channel(context);
    auto* slot = static_cast<FAUX_AIF_CONTEXT*>(context != nullptr ? context->threadChannel : nullptr);
    if (comm == nullptr || slot == nullptr) return false;
    VyxEventProbe probe{-1, 0, true};
    {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        if (!slot->allocated || slot->closing || slot->failedFetches != 0) return false;
        probe.fd = comm->fd;
        probe.channel = slot->channel;
    }
    faux_DevProbeEvents(&probe, 1);
    return probe.canTell;
}

void faos_CloseAIFReceiveChannel(FSAAPI_CONTEXT* context, void* channel) {
    FAUX_AIF_CONTEXT* slot = static_cast<FAUX_AIF_CONTEXT*>(channel);
    FAUX_COMM_CONTEXT* comm = Channel(context);
    if (slot == nullptr || comm == nullptr) return;
    uint32_t number;
    {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        FsaUxDbgFilePrintf(FAUX_MOD_AIF, 3, "-> faos_CloseAIFReceiveChannel: (AIF=%d%s), AifInUse=%s\n",
                           slot->getAIFID(), slot->getWaitCode(), slot->inUse ? "YES" : "NO");
        slot->closing = 1;
        number = slot->channel;
    }
    ReleaseParked(slot);

    // Release a fetch waiting on the channel. The go signal is repeated until
    // the fetch has left, and the close watches the fetch's in-use mark
    // rather than waiting on a single wake-up, so no interleaving of the two
    // threads can leave either waiting for good; the fetch answers within
    // one poll step, and is looked at every millisecond.
    for (;;) {
        {
            FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
            if (!slot->inUse) break;
        }
        // Only 1 returns: a failed post is thrown.
        (void)faos_SetSemaphore(slot->goSemaphore);
        ShortNap();
    }
    // Always 1.
    (void)faos_ResetSemaphore(slot->goSemaphore);
    // Always 1.
    (void)faos_ResetSemaphore(slot->doneSemaphore);

    errno = 0;
    int rc = faux_DevIoctl(comm->fd, FSACTL_CLOSE_GET_ADAPTER_FIB, reinterpret_cast<void*>(static_cast<uintptr_t>(number)));
    int err = errno;
    FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3,
                       "-- faos_CloseAIFReceiveChannel, Called FSACTL_CLOSE_GET_ADAPTER_FIB, [CHANNEL=0x%08lx], stat: %d\n",
                       static_cast<unsigned long>(number), rc);
    {
        FAUX_AUTORELEASE_MUTEX hold(comm->aifMutex);
        slot->channel = 0;
        slot->closing = 0;
        slot->allocated = 0;
    }
    if (rc != 0) {
        FsaUxDbgFilePrintf(FAUX_MOD_IOCTL, 3,
                           "-- faos_CloseAIFReceiveChannel, Failed ioctl:FSACTL_CLOSE_GET_ADAPTER_FIB, errno=%d:%s\n", err,
                           faux_ErrnoText(err));
        (void)faux_FmtIoctlFailure("CLOSE_GET_ADAPTER_FIB", err);  // the detail only adds to the status thrown
        FsaUxDbgFilePrintf(FAUX_MOD_THROW, 2, "-- faos_CloseAIFReceiveChannel: throw FSA_STS_UX_IOCTL_FAILED\n");
        FsaThrowStatus(FSA_STS_UX_IOCTL_FAILED);
    }
    FsaUxDbgFilePrintf(FAUX_MOD_AIF, 2, "<- faos_CloseAIFReceiveChannel: (AIF=%d%s)\n", slot->getAIFID(),
                       slot->getWaitCode());
}

FSA_STATUS FsaReplyWaitSince(void* handle, long long* sinceUs) {
    if (sinceUs == nullptr) return FSA_STS_NULL_ARGUMENT;
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    *sinceUs = 0;
    FAUX_COMM_CONTEXT* comm = Channel(context);
    if (comm != nullptr && comm->fd >= 0) *sinceUs = faux_DevReplyWaitSince(comm->fd);
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaEndReplyWait(void* handle, long long sinceUs, int* ended) {
    if (ended == nullptr) return FSA_STS_NULL_ARGUMENT;
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    *ended = 0;
    FAUX_COMM_CONTEXT* comm = Channel(context);
    if (comm != nullptr && comm->fd >= 0 && sinceUs != 0) *ended = faux_DevEndReplyWait(comm->fd, sinceUs) ? 1 : 0;
    return FSA_STS_SUCCESS;
}

FSA_STATUS FsaTakeEventChannelState(void* handle, unsigned* lostEvents, int* failed) {
    if (lostEvents == nullptr || failed == nullptr) return FSA_STS_NULL_ARGUMENT;
    FSAAPI_CONTEXT* context = UtilGetContextFromHandle(FsaHandleValue(handle));
    if (context == nullptr) return FSA_STS_INVALID_HANDLE;
    *lostEvents = 0;
    *failed = 0;
    FAUX_COMM_CONTEXT* comm = Channel(context);
    if (comm == nullptr || comm->fd < 0) return FSA_STS_SUCCESS;
    const VyxConnectionState state = faux_DevTakeState(comm->fd);
    *lostEvents = state.lostEvents;
    *failed = state.failed ? 1 : 0;
    return FSA_STS_SUCCESS;
}
