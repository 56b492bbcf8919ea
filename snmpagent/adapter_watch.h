// The request loop's watch over the adapters: every adapter listed at
// start-up is opened and read by a thread of its own, and so is an adapter
// whose open was given up (it did not answer, its driver went away) is opened again as soon
// as it answers, by a thread of its own so that an adapter that does not
// answer never holds up requests or the other adapters' traps; an adapter
// whose driver connection failed (the driver restarted under the agent) is
// given up and opened again; events the driver dropped are logged and the
// tables read again.
#ifndef SNMPAGENT_ADAPTER_WATCH_H
#define SNMPAGENT_ADAPTER_WATCH_H

// One look, from the request loop (never under the MIB mutex): takes a
// finished reopen, checks each open adapter's event channel, starts the
// next reopen that is due. No system call when nothing is due.
void aps_watchAdapters();

// True once, when the start-up's attempts have ended: every adapter listed
// at start-up was opened and read, or its first open failed. Looked at
// after aps_watchAdapters.
bool aps_watchStartupDone();

// Milliseconds until the watch has something due (a reopen), or -1 when it
// only waits to be woken; the loop also looks at least every
// kWatchLookMs while an adapter is open.
int aps_watchDueMs();
constexpr int kWatchLookMs = 1000;

// Reopen attempts of one adapter: the first at once, then kReopenFirstMs
// apart, doubling up to kReopenMaxMs (an adapter that answers again is
// served within that).
constexpr int kReopenFirstMs = 250;
constexpr int kReopenMaxMs = 2000;

// An attempt to open an adapter waits at most kProbeReplyMs for each of
// its replies (longer for one that answers late, below; a test's shorter
// reply time-out stands), so that an adapter that hangs costs an attempt
// no more than that; once opened, its requests wait the library's own
// time-out: a slow answer is waited for, never given up before (a driver
// fails the requests outstanding on an adapter it resets). A served
// adapter whose request has waited kProbeAfterMs for its reply is probed,
// by a thread of its own, with a new open under the attempt's short
// time-out and one read: not answered, the adapter does not answer, and it
// and its rows are served with status unknown (the last whole reading is
// kept); answered, it is only slow, and its last whole reading is served
// with its status. An open adapter that is asked nothing gets a heartbeat
// (one short question through its open, on a thread of its own) every
// kHeartbeatMs while managers ask the agent (a request answered within
// kAskedWithinMs), so that one that stops answering while nothing else asks
// it is shown so within seconds too; with no manager asking, every
// kQuietHeartbeatMs (an idle agent stays cheap).
constexpr unsigned kProbeReplyMs = 2000;
constexpr int kProbeAfterMs = 2000;
// An adapter that answers late at every reply is not taken for silent: the
// time it took to answer its last kRecentReplies heartbeats and probes is
// kept (across its opens), and an attempt or a probe waits for each reply
// kProbeReplyFactor times the slowest of them, at least kProbeReplyMs and
// at most kProbeReplyMaxMs (the library's own reply time-out). So one that
// has shown that it answers in 5 s is given 10 s; one that hangs is still
// found silent within a few of its own reply times.
constexpr int kRecentReplies = 5;
constexpr unsigned kProbeReplyFactor = 2;
constexpr unsigned kProbeReplyMaxMs = 30000;
constexpr int kHeartbeatMs = 1000;
constexpr int kQuietHeartbeatMs = 30000;
constexpr int kAskedWithinMs = 5000;

// A manager's request was answered now (heartbeats go at the faster pace).
void aps_watchNoteRequest();

// Whether a thread of the watch asks the adapter through the handle now (a
// given-up open is closed only once it is done).
bool aps_watchUses(void* handle);

// The agent stops: no open is put in a row from now on; waits at most
// kStopWaitMs for the attempts and probes under way to end.
void aps_stopWatch();
constexpr int kStopWaitMs = 3000;

#endif
