#include "adapter_watch.h"

#include <pth.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "agent.h"
#include "agent_log.h"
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
struct Reopen {
    Clock::time_point due{};
    milliseconds delay{0};
    bool running = false;
    bool done = false;
    std::string name;
    void* handle = nullptr;
    FSA_STATUS status = FSA_STS_SUCCESS;
};
// By adapter number; the nodes stay where they are while their thread runs.
std::map<int, Reopen> reopens;

constexpr int kReopenStack = 256 * 1024;

void Attempt(Reopen& r) {
    void* handle = nullptr;
    r.status = aps_openAdapter(r.name, &handle);
    r.handle = handle;
    r.done = true;
}

void* ReopenThread(void* data) {
    Attempt(*static_cast<Reopen*>(data));
    AgentWake();
    return nullptr;
}

AdapterData* FindAdapter(int number) {
    for (AdapterData& a : TheTables().adapters)
        if (a.number == number) return &a;
    return nullptr;
}

// Takes the outcome of a finished attempt: the adapter is served again, or
// the next attempt is planned.
void TakeOutcome(int number, Reopen& r) {
    r.running = r.done = false;
    std::string name = r.name;
    if (r.status != FSA_STS_SUCCESS) {
        // Logged once a series, not at every attempt.
        if (r.delay.count() == kReopenFirstMs)
            apsLog("aps_watchAdapters: FsaOpenAdapter(%s) failed: %d: tried again until it answers\n", name.c_str(),
                   static_cast<int>(r.status));
        r.due = Clock::now() + r.delay;
        return;
    }
    void* handle = r.handle;
    AdapterData* a = nullptr;
    {
        MibLock lock;
        a = FindAdapter(number);
        if (a != nullptr && a->handle == nullptr) {
            a->handle = handle;
            a->status = mib::kStatusOk;
            aps_fillAdapter(*a);
        } else {
            a = nullptr;
        }
    }
    if (a == nullptr) {
        FsaCloseAdapter(handle);
        return;
    }
    reopens.erase(number);
    if (aps_registerCallbacks(handle, "aps_watchAdapters") != FSA_STS_SUCCESS) {
        MibLock lock;
        if (a->handle == handle) aps_giveUpOpen(*a, "aps_watchAdapters");
        return;
    }
    apsLog("aps_watchAdapters: adapter %s answers again: opened, its tables are read again\n", name.c_str());
    // Read now rather than at the next request, so that its events are
    // mapped to traps (which name the adapter by its row) from now on.
    MibLock lock;
    requestDelayedMIBRebuild(1);
    checkRebuildMIB();
}

// Starts an attempt on a thread of its own; without a thread, runs it here.
void StartAttempt(int number, Reopen& r, const std::string& name) {
    r.name = name;
    r.delay = r.delay.count() == 0 ? milliseconds(kReopenFirstMs) : std::min(r.delay * 2, milliseconds(kReopenMaxMs));
    r.running = true;
    r.done = false;
    pth_attr_t attr = pth_attr_new();
    bool spawned = false;
    if (attr != nullptr) {
        pth_attr_set(attr, PTH_ATTR_JOINABLE, FALSE);
        pth_attr_set(attr, PTH_ATTR_STACK_SIZE, static_cast<unsigned int>(kReopenStack));
        pth_attr_set(attr, PTH_ATTR_NAME, "reopen");
        spawned = pth_spawn(attr, ReopenThread, &r) != nullptr;
        pth_attr_destroy(attr);
    }
    if (!spawned) {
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
    requestDelayedMIBRebuild(1);
    if (failed != 0 && all[index].handle == handle) aps_giveUpOpen(all[index], "aps_watchAdapters");
}

}  // namespace

void aps_watchAdapters() {
    for (auto it = reopens.begin(); it != reopens.end();) {
        auto here = it++;
        if (here->second.done) TakeOutcome(here->first, here->second);
    }
    const Clock::time_point now = Clock::now();
    std::vector<AdapterData>& all = TheTables().adapters;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].handle != nullptr) {
            CheckChannel(i);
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
    bool anyOpen = false;
    for (const AdapterData& a : TheTables().adapters) {
        if (a.handle != nullptr) {
            anyOpen = true;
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
