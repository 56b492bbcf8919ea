#include "adapter_watch.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "agent.h"
#include "agent_log.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"
#include "fsa_devices.h"
#include "fsa_open.h"
#include "mib.h"
#include "mib_data.h"
#include "traps.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The reopening of one adapter without an open: when the next attempt is
// due, the wait after it should it fail, and the attempt under way (run by
// a thread of its own, whose outcome the loop takes).
enum class Outcome { Failed, Served, GivenUp, Dropped };
struct Reopen {
    Clock::time_point due{};
    Clock::time_point started{};  // of the attempt under way or last made
    milliseconds delay{0};
    bool running = false;
    bool done = false;
    bool first = false;  // the adapter's first attempt (the start-up's open)
    int number = 0;
    std::string name;
    unsigned waitMs = kProbeReplyMs;  // the attempt's wait for each reply
    FSA_STATUS status = FSA_STS_SUCCESS;
    Outcome outcome = Outcome::Failed;
};
// By adapter number; the nodes stay where they are while their thread runs.
std::map<int, Reopen> reopens;

// The probe of a served adapter whose request waits for its reply: a new
// open and one read, on a thread of its own, whose outcome the loop takes.
struct Probe {
    bool running = false;
    bool done = false;
    bool answered = false;
    void* handle = nullptr;  // the served open whose request waits
    long long since = 0;     // when that request was sent (faux_MonotonicUs)
    std::string name;
    Clock::time_point due{};  // the next probe of the adapter, not before
    long long slowLogged = 0;  // the request last logged as slow (its since)
    unsigned waitMs = kProbeReplyMs;  // the probe's wait for each reply
    long long tookUs = 0;             // how long its question took, answered
};
// By adapter number; the nodes stay where they are while their thread runs.
std::map<int, Probe> probes;
// The heartbeat of a served adapter that is asked nothing: one short
// question through its open, on a thread of its own, so that an adapter
// that stops answering while nothing else asks it has a request that waits.
struct Heartbeat {
    bool running = false;
    bool done = false;
    void* handle = nullptr;
    FSA_STATUS status = FSA_STS_SUCCESS;
    long long tookUs = 0;      // how long its question took
    Clock::time_point last{};  // the last one sent, or the last reply of a request
};
std::map<int, Heartbeat> heartbeats;

// How long the adapter took to answer its last kRecentReplies heartbeats
// and probes (the same short question), newest last, by adapter number;
// kept while it is opened again, so that one that answers late at every
// reply is waited for as long when it is opened again.
struct ReplyTimes {
    std::deque<long long> recentMs;
    bool lengthened = false;  // its waits were last logged as lengthened
};
std::map<int, ReplyTimes> replyTimes;

// The wait for each reply of an attempt or a probe of the adapter: a few
// times the slowest of its recent replies, within kProbeReplyMs and
// kProbeReplyMaxMs.
unsigned ProbeWaitMs(int number) {
    auto found = replyTimes.find(number);
    if (found == replyTimes.end() || found->second.recentMs.empty()) return kProbeReplyMs;
    const long long slowest = *std::max_element(found->second.recentMs.begin(), found->second.recentMs.end());
    const long long wait = slowest * kProbeReplyFactor;
    return static_cast<unsigned>(std::min<long long>(kProbeReplyMaxMs, std::max<long long>(kProbeReplyMs, wait)));
}

// The adapter answered its short question in tookUs. Logged once when a
// reply took as long as a probe waits at the least (its probes wait
// longer from then on), and once when its waits are back to kProbeReplyMs;
// replies in between (a loaded host) change nothing in the log.
void NoteReply(int number, const std::string& name, long long tookUs) {
    ReplyTimes& t = replyTimes[number];
    t.recentMs.push_back(std::max<long long>(0, tookUs / 1000));
    while (t.recentMs.size() > static_cast<size_t>(kRecentReplies)) t.recentMs.pop_front();
    const unsigned wait = ProbeWaitMs(number);
    const bool lengthened = t.lengthened ? wait > kProbeReplyMs : t.recentMs.back() >= kProbeReplyMs;
    if (lengthened == t.lengthened) return;
    t.lengthened = lengthened;
    if (lengthened)
        apsLog("aps_watchAdapters: adapter %s answers late (a reply took %lld ms): it is taken for silent only once "
               "a new open waits %u ms for a reply in vain\n",
               name.c_str(), t.recentMs.back(), wait);
    else
        apsLog("aps_watchAdapters: adapter %s answers promptly again: a new open waits %u ms for a reply\n",
               name.c_str(), wait);
}
// When the agent last answered a manager's request: while managers ask,
// heartbeats go every kHeartbeatMs, else every kQuietHeartbeatMs.
Clock::time_point lastRequest{};

// When the adapter's next heartbeat is due.
Clock::time_point HeartbeatDue(const Heartbeat& h, Clock::time_point now) {
    const bool asked = lastRequest != Clock::time_point{} && now - lastRequest < milliseconds(kAskedWithinMs);
    return h.last + milliseconds(asked ? kHeartbeatMs : kQuietHeartbeatMs);
}
// The request each silent adapter was found silent on (its since), by
// adapter number.
std::map<int, long long> silentSince;
// The agent stops: an open made now is closed again, not served.
bool stopping = false;
// The start-up: the adapters listed whose first attempt has not ended, and
// those attempted once (whose opens are no longer the start-up's). The
// listing is tried again at enumerateDue while no adapter is listed.
bool listed = false;
bool startupDone = false;
std::set<int> startupWaiting;
std::set<int> attempted;
Clock::time_point enumerateDue{};
// Adapters the agent has had an open of: one opened again lost its channel
// meanwhile.
std::set<int> hadOpen;

AdapterData* FindAdapter(int number) {
    for (AdapterData& a : TheTables().adapters)
        if (a.number == number) return &a;
    return nullptr;
}

// Opens the adapter, reads its general information and puts the open in
// its row; then registers the callbacks. Every request of it is made here,
// without the MIB mutex, so that an adapter that stops answering again
// holds up only this attempt. Its disks and containers are read by the
// reload it asks for.
void Attempt(Reopen& r) {
    void* handle = nullptr;
    if (r.first) apsLog("initFsaTables: FsaOpenAdapter(%s)\n", r.name.c_str());
    {
        // An adapter that does not answer costs the attempt one short wait
        // (as long as its recent replies took, when they were slow).
        const ThreadReplyTimeout quick(r.waitMs);
        r.status = aps_openAdapter(r.name, &handle);
    }
    if (r.status != FSA_STS_SUCCESS) {
        if (r.first) apsLog("initFsaTables: FsaOpenAdapter failed: %d\n", static_cast<int>(r.status));
        r.outcome = Outcome::Failed;
        r.done = true;
        return;
    }
    AdapterData filled;
    filled.handle = handle;
    filled.number = r.number;
    filled.name = r.name;
    if (r.first) apsLog("initFsaTables: FsaGetGeneralInformation()\n");
    aps_fillAdapter(filled);
    // Unknown until its disks and containers are read whole.
    filled.status = mib::kStatusUnknown;
    AdapterData* a = nullptr;
    {
        MibLock lock;
        a = FindAdapter(r.number);
        if (a != nullptr && a->handle == nullptr && !stopping) {
            *a = filled;
            // Its events name it by its row from now on.
            if (!rebuildMIB()) requestDelayedMIBRebuild(0);
        } else {
            a = nullptr;
        }
    }
    if (a == nullptr) {
        // Not kept: nothing is left to report if its close fails.
        (void)FsaCloseAdapter(handle);
        r.outcome = Outcome::Dropped;
    } else if (aps_registerCallbacks(handle, "aps_watchAdapters") != FSA_STS_SUCCESS) {
        MibLock lock;
        if (a->handle == handle) aps_giveUpOpen(*a, "aps_watchAdapters");
        r.outcome = Outcome::GivenUp;
    } else {
        r.outcome = Outcome::Served;
        // Read now rather than at the next request, once its events are
        // mapped, so that no change falls between the two; the attempt ends
        // once its rows are in.
        MibLock lock;
        aps_readAdapter(r.number);
    }
    r.done = true;
}

void* ReopenThread(void* data) {
    Attempt(*static_cast<Reopen*>(data));
    AgentWake();
    return nullptr;
}

// Takes the outcome of a finished attempt: the adapter is served again, or
// the next attempt is planned.
void TakeOutcome(int number, Reopen& r) {
    r.running = r.done = false;
    startupWaiting.erase(number);
    if (r.outcome == Outcome::Failed) {
        // Logged once a series, not at every attempt.
        if (r.delay.count() == kReopenFirstMs)
            apsLog("aps_watchAdapters: FsaOpenAdapter(%s) failed: %d: tried again until it answers\n", r.name.c_str(),
                   static_cast<int>(r.status));
        // Counted from the attempt's start: one that waited for a reply
        // in vain already waited, and the next follows it soon.
        r.due = std::max(Clock::now(), r.started + r.delay);
        return;
    }
    if (r.outcome == Outcome::Served && !r.first) {
        apsLog("aps_watchAdapters: adapter %s answers again: opened, its tables are read again\n", r.name.c_str());
        // What it raised without a channel to the agent gave no trap; its
        // tables, read again, show where it led.
        if (hadOpen.count(number) != 0)
            apsLog("aps_watchAdapters: adapter %s: events between the loss of its channel and the new one may have "
                   "been missed\n",
                   r.name.c_str());
    }
    reopens.erase(number);
}

// Starts an attempt on a thread of its own; without a thread, runs it here.
void StartAttempt(int number, Reopen& r, const std::string& name) {
    r.number = number;
    r.name = name;
    r.first = attempted.insert(number).second;
    r.delay = r.delay.count() == 0 ? milliseconds(kReopenFirstMs) : std::min(r.delay * 2, milliseconds(kReopenMaxMs));
    r.waitMs = ProbeWaitMs(number);
    r.running = true;
    r.done = false;
    r.started = Clock::now();
    if (!AgentSpawn("reopen", ReopenThread, &r)) {
        Attempt(r);
        TakeOutcome(number, r);
    }
}

// An open adapter's event channel: events the driver dropped ask for the
// tables to be read again; a failed connection gives the open up. Only this
// loop sets or clears handles, and the table of adapters never grows.
void CheckChannel(size_t index) {
    std::vector<AdapterData>& all = TheTables().adapters;
    void* handle = all[index].handle;
    unsigned lost = 0;
    int failed = 0;
    if (FsaTakeEventChannelState(handle, &lost, &failed) != FSA_STS_SUCCESS) return;
    if (lost == 0 && failed == 0) return;
    const std::string name = all[index].name;
    if (lost != 0)
        apsLog("aps_watchAdapters: adapter %s dropped %u events before the agent read them: its tables are read "
               "again\n",
               name.c_str(), lost);
    if (failed != 0)
        apsLog("aps_watchAdapters: adapter %s lost its driver connection (the driver went away or was reloaded): "
               "it is opened again\n",
               name.c_str());
    MibLock lock;
    requestAdapterReload(all[index].number);
    if (failed != 0 && all[index].handle == handle) aps_giveUpOpen(all[index], "aps_watchAdapters");
}

bool NoReopenRunning() {
    for (const auto& entry : reopens)
        if (entry.second.running && !entry.second.done) return false;
    for (const auto& entry : probes)
        if (entry.second.running && !entry.second.done) return false;
    for (const auto& entry : heartbeats)
        if (entry.second.running && !entry.second.done) return false;
    return true;
}

// A new open of the adapter and one read under the probe's time-out; what
// it opened is closed again.
void RunProbe(Probe& p) {
    p.answered = false;
    if (!stopping) {
        const ThreadReplyTimeout quick(p.waitMs);
        void* handle = nullptr;
        if (aps_openAdapter(p.name, &handle) == FSA_STS_SUCCESS) {
            int paused = 0;
            const long long asked = faux_MonotonicUs();
            p.answered = FsaIsAdapterPaused(handle, &paused) == FSA_STS_SUCCESS;
            p.tookUs = faux_MonotonicUs() - asked;
            // Nothing of it is kept: a failed close leaves nothing to report.
            (void)FsaCloseAdapter(handle);
        }
    }
    p.done = true;
}

void* ProbeThread(void* data) {
    RunProbe(*static_cast<Probe*>(data));
    AgentWake();
    return nullptr;
}

void RunHeartbeat(Heartbeat& h) {
    int paused = 0;
    // The library's own reply time-out: a slow answer is waited for.
    const long long asked = faux_MonotonicUs();
    h.status = stopping ? FSA_STATUS{FSA_STS_SUCCESS} : FsaIsAdapterPaused(h.handle, &paused);
    h.tookUs = stopping ? 0 : faux_MonotonicUs() - asked;
    h.done = true;
}

void* HeartbeatThread(void* data) {
    RunHeartbeat(*static_cast<Heartbeat*>(data));
    AgentWake();
    return nullptr;
}

long long WaitedS(long long since) { return (faux_MonotonicUs() - since) / 1000000; }

// The adapter is found silent, or answering again; its rows are built anew
// with the status that says so.
void SetSilent(AdapterData& a, bool silent, long long since) {
    if (a.silent == silent) return;
    if (silent) {
        apsLog("aps_watchAdapters: adapter %s does not answer: a request sent %lld s ago waits for its reply and a "
               "new open is not answered either: it is served with status unknown until it answers\n",
               a.name.c_str(), WaitedS(since));
        silentSince[a.number] = since;
    } else {
        apsLog("aps_watchAdapters: adapter %s answers again: its last whole reading is served\n", a.name.c_str());
        silentSince.erase(a.number);
    }
    MibLock lock;
    a.silent = silent;
    if (!rebuildMIB()) requestDelayedMIBRebuild(0);
}

// A served adapter and the requests it is sent. Nothing is given up for
// being slow: a request waits for its reply until the library's own
// time-out, and a driver fails the requests an adapter it resets dropped.
// Meanwhile a request that has waited kProbeAfterMs has the adapter probed
// with a new open: not answered, the adapter does not answer and is served
// with status unknown; answered, it is only slow, and its last whole
// reading is served with its status. An adapter asked nothing gets a
// heartbeat every kHeartbeatMs, so that one that stops answering is found
// so too. Only this loop gives opens up, so the handle a probe or a
// heartbeat was made for is still open while the adapter's row holds it.
void CheckReplyWait(AdapterData& a, Clock::time_point now) {
    Heartbeat& h = heartbeats[a.number];
    if (h.done) {
        h.running = h.done = false;
        if (h.status == FSA_STS_SUCCESS && h.tookUs > 0) NoteReply(a.number, a.name, h.tookUs);
        // The driver failed the request (an adapter it reset, a connection
        // lost): the open serves nothing more.
        if (a.handle == h.handle && aps_driverFailed(h.status)) {
            MibLock lock;
            aps_giveUpOpen(a, "aps_watchAdapters");
            silentSince.erase(a.number);
            return;
        }
    }
    long long since = 0;
    if (FsaReplyWaitSince(a.handle, &since) != FSA_STS_SUCCESS) since = 0;
    auto found = probes.find(a.number);
    if (found != probes.end() && found->second.done) {
        Probe& p = found->second;
        p.running = p.done = false;
        if (p.answered) NoteReply(a.number, a.name, p.tookUs);
        // Not answered in its wait, a probe shows the adapter silent while
        // any request of its open waits (the one it was made for may have
        // had its reply meanwhile, and a later one waits), unless it waited
        // less than the adapter's replies are now known to take (it was
        // made before a slow reply came); answered, it shows that the
        // request it was made for is only slow.
        const bool tellsSilence = !p.answered && p.waitMs >= ProbeWaitMs(a.number);
        if (a.handle == p.handle && since != 0 && (tellsSilence || (p.answered && since == p.since))) {
            SetSilent(a, !p.answered, since);
            if (p.answered && p.slowLogged != since) {
                p.slowLogged = since;
                apsLog("aps_watchAdapters: adapter %s answers a new open but not yet a request it was sent %lld s "
                       "ago: that reply is waited for, and its last whole reading is served\n",
                       a.name.c_str(), WaitedS(since));
            }
        }
    }
    // The request it was silent on has its reply (or a later one waits).
    if (a.silent && since != silentSince[a.number]) SetSilent(a, false, since);
    if (since == 0) {
        if (!h.running && now >= HeartbeatDue(h, now) && !stopping) {
            h.handle = a.handle;
            h.last = now;
            h.running = true;
            h.done = false;
            // Without a thread of its own the adapter has no heartbeat this time.
            if (!AgentSpawn("heartbeat", HeartbeatThread, &h)) h.running = false;
        }
        return;
    }
    // Asked something: the next heartbeat a while after the reply.
    h.last = now;
    if (found != probes.end() && (found->second.running || now < found->second.due)) return;
    if (faux_MonotonicUs() - since < kProbeAfterMs * 1000LL) return;
    Probe& p = probes[a.number];
    p.handle = a.handle;
    p.since = since;
    p.name = a.name;
    p.due = now + milliseconds(kProbeReplyMs);
    p.waitMs = ProbeWaitMs(a.number);
    p.running = true;
    p.done = false;
    // Without a thread of its own the adapter is not probed this time.
    if (!AgentSpawn("probe", ProbeThread, &p)) p.running = false;
}

// Milliseconds until an open adapter's oldest request has waited long
// enough to be probed, or its heartbeat is due; -1 for neither.
int ReplyWaitDueMs(const AdapterData& a, Clock::time_point now) {
    long long since = 0;
    if (FsaReplyWaitSince(a.handle, &since) != FSA_STS_SUCCESS) since = 0;
    if (since == 0) {
        auto h = heartbeats.find(a.number);
        if (h == heartbeats.end()) return 0;
        if (h->second.running) return -1;
        return static_cast<int>(std::max<long long>(
            0, std::chrono::duration_cast<milliseconds>(HeartbeatDue(h->second, now) - now).count()));
    }
    auto p = probes.find(a.number);
    if (p != probes.end() && p->second.running) return -1;
    long long ms = (since + kProbeAfterMs * 1000LL - faux_MonotonicUs()) / 1000 + 1;
    if (p != probes.end()) ms = std::max<long long>(ms, std::chrono::duration_cast<milliseconds>(p->second.due - now).count());
    return static_cast<int>(std::max<long long>(0, std::min<long long>(ms, kWatchLookMs)));
}

}  // namespace

void aps_stopWatch() {
    stopping = true;
    // Attempts under way end soon once the agent stops (replies are waited
    // for briefly then); an open they made is closed by them.
    const long long end = faos_MonotonicUs() + kStopWaitMs * 1000LL;
    // A nap with nothing to wait for: the loop looks again however it ended.
    while (!NoReopenRunning() && faos_MonotonicUs() < end) (void)faos_IdleWait(nullptr, 0, faos_MonotonicUs() + 10000);
}

namespace {

// The adapters listed at start-up, or again while none is listed: each is
// to be opened at once.
void LookForAdapters(Clock::time_point now) {
    if (!TheTables().adapters.empty()) {
        if (!listed)
            for (const AdapterData& a : TheTables().adapters) startupWaiting.insert(a.number);
        listed = true;
        return;
    }
    if (now < enumerateDue) return;
    enumerateDue = now + milliseconds(kEnumerateAgainMs);
    if (aps_enumerateAdapters() > 0) {
        listed = true;
        apsLog("aps_watchAdapters: %d adapters found: opened as they answer\n",
               static_cast<int>(TheTables().adapters.size()));
    }
}

}  // namespace

void aps_watchNoteRequest() { lastRequest = Clock::now(); }

bool aps_watchUses(void* handle) {
    for (const auto& entry : heartbeats)
        if (entry.second.running && !entry.second.done && entry.second.handle == handle) return true;
    return false;
}

bool aps_watchStartupDone() {
    if (startupDone || !startupWaiting.empty()) return false;
    startupDone = true;
    return true;
}

void aps_watchAdapters() {
    LookForAdapters(Clock::now());
    for (auto it = reopens.begin(); it != reopens.end();) {
        auto here = it++;
        if (here->second.done) TakeOutcome(here->first, here->second);
    }
    const Clock::time_point now = Clock::now();
    std::vector<AdapterData>& all = TheTables().adapters;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].handle != nullptr) {
            hadOpen.insert(all[i].number);
            CheckChannel(i);
            if (all[i].handle != nullptr) CheckReplyWait(all[i], now);
            continue;
        }
        Reopen& r = reopens[all[i].number];
        if (r.running || now < r.due) continue;
        StartAttempt(all[i].number, r, all[i].name);
    }
}

int aps_watchDueMs() {
    int due = -1;
    const Clock::time_point now = Clock::now();
    if (TheTables().adapters.empty() || !listed) {
        const long long ms = std::chrono::duration_cast<milliseconds>(enumerateDue - now).count();
        return static_cast<int>(std::max<long long>(0, std::min<long long>(ms, kEnumerateAgainMs)));
    }
    bool anyOpen = false;
    for (const AdapterData& a : TheTables().adapters) {
        if (a.handle != nullptr) {
            anyOpen = true;
            const int left = ReplyWaitDueMs(a, now);
            if (left >= 0 && (due < 0 || left < due)) due = left;
            continue;
        }
        auto it = reopens.find(a.number);
        if (it == reopens.end()) return 0;
        if (it->second.running) continue;
        const long long ms = std::chrono::duration_cast<milliseconds>(it->second.due - now).count();
        const int left = static_cast<int>(std::max<long long>(0, std::min<long long>(ms, kReopenMaxMs)));
        if (due < 0 || left < due) due = left;
    }
    if (anyOpen && (due < 0 || due > kWatchLookMs)) due = kWatchLookMs;
    return due;
}
