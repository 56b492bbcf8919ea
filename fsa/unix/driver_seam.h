// The one place the library reaches an adapter's special file: open, ioctl
// and close. The default backend speaks the emulator's protocol when the
// special file is a Unix-domain socket and uses the real system calls
// otherwise. Tests can install a scripted backend.
#ifndef FSA_UNIX_DRIVER_SEAM_H
#define FSA_UNIX_DRIVER_SEAM_H

#include <cstddef>
#include <cstdint>

#include "fsa_types.h"

// One receive channel a waiting fetch asks about (faux_DevProbeEvents).
struct VyxEventProbe {
    int fd;
    std::uint32_t channel;
    bool mayHaveEvents;  // answer: false only when a fetch would surely find nothing
    // answer: whether the backend can tell at all (an adapter without an
    // event page cannot: mayHaveEvents is then always true)
    bool canTell = false;
};

// What the seam learned of a connection to an adapter (faux_DevTakeState).
struct VyxConnectionState {
    // Blocks the driver dropped from the connection's receive channels, for
    // want of room, before they were fetched.
    std::uint32_t lostEvents = 0;
    // The connection failed for good: every later request on it fails (a
    // reply that never came, a driver that went away and came back, a fetch
    // refused for a channel the driver no longer knows). Only reopening the
    // adapter serves it again.
    bool failed = false;
};

// Each call returns what the system call would (-1 with errno set on failure).
struct VyxDriverBackend {
    virtual ~VyxDriverBackend() = default;
    FSA_NODISCARD virtual int Open(const char* path, int flags) = 0;
    FSA_NODISCARD virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    FSA_NODISCARD virtual int Close(int fd) = 0;
    // Answers each probe without a request to the driver. A backend that
    // cannot tell answers true: the fetch asks the driver as it always may.
    virtual void ProbeEvents(VyxEventProbe* probes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            probes[i].mayHaveEvents = true;
            probes[i].canTell = false;
        }
    }
    // What the connection reported since the last call; a backend that
    // cannot tell reports nothing.
    virtual VyxConnectionState TakeState(int fd) {
        (void)fd;
        return VyxConnectionState{};
    }
};

// Installs a backend for the whole process; null restores the default.
void faux_SetDriverBackend(VyxDriverBackend* backend);
// The default backend, for a test backend that watches the calls and passes
// them on.
VyxDriverBackend* faux_DefaultDriverBackend();

// Test hook: how long an emulated adapter may take to answer one request,
// for the connections opened from now on (default 30000 ms; 0 restores it).
// A request not answered in time fails with ETIMEDOUT, and so does every
// later request on that connection until it is closed: a late reply is never
// taken for the answer to another request.
void faux_SetReplyTimeoutForTest(unsigned ms);
// Test hook: every request now waiting for its reply (or on its way to the
// adapter) fails as if its reply time-out had run out, however long that
// time-out is; later requests wait as usual. Event fetches are left alone.
// Safe to call from a signal handler.
void faux_GiveUpReplyWaitsForTest();

// The calling thread's requests wait at most ms for their replies from
// now on (0 ends it), or the connection's own time-out when that is
// shorter: a thread that asks whether an adapter answers at all need not
// wait out the time-out meant for a slow answer. Nothing of it stays with
// the connections the thread opens. Returns the thread's time-out before
// the call (0: none), to be put back (ThreadReplyTimeout does).
unsigned faux_SetThreadReplyTimeout(unsigned ms);

// The calling thread's own reply time-out for as long as the object lives.
class ThreadReplyTimeout {
public:
    explicit ThreadReplyTimeout(unsigned ms) : before_(faux_SetThreadReplyTimeout(ms)) {}
    ~ThreadReplyTimeout() { (void)faux_SetThreadReplyTimeout(before_); }
    ThreadReplyTimeout(const ThreadReplyTimeout&) = delete;
    ThreadReplyTimeout& operator=(const ThreadReplyTimeout&) = delete;

private:
    unsigned before_;
};

// The monotonic clock in microseconds, as the waits below are stamped.
long long faux_MonotonicUs();

// When the oldest request on the descriptor that still waits for its reply
// was sent (faux_MonotonicUs), 0 when none waits. Event fetches are not
// counted. No exchange; errno is kept.
long long faux_DevReplyWaitSince(int fd);
// Ends the wait of the request on the descriptor sent at sinceUs (as
// faux_DevReplyWaitSince told it) as if its reply time-out had run out now:
// it fails with ETIMEDOUT and breaks the connection off, as any reply that
// does not come in time. For a caller that learned that the adapter
// answers new requests but dropped this one. False when no such wait is
// under way (it ended, or a later request waits). Only a cooperative wait,
// or one under a thread's own time-out, ends at once; a blocking read ends
// at its time-out.
FSA_NODISCARD bool faux_DevEndReplyWait(int fd, long long sinceUs);

FSA_NODISCARD int faux_DevOpen(const char* path, int flags);
FSA_NODISCARD int faux_DevIoctl(int fd, unsigned long request, void* arg);
FSA_NODISCARD int faux_DevClose(int fd);
// Whether an earlier exchange on the descriptor broke off its connection (a
// reply that did not come in time, a peer gone): every request on it fails
// from then on, until it is closed. No exchange; errno is kept.
bool faux_DevConnectionBroken(int fd);
// How many connections an exchange broke off so far in this process (no
// reply in time, the peer gone), with the request's name and the errno of
// the last break when asked. A caller that counted before a command tells
// by it that a "connection lost" failure of the command comes from a break
// within the command, and can name the request that broke it instead.
unsigned faux_DevBreaks(const char** request, int* lastErrno);
// Whether a fetch on each channel could find a queued block. The default
// backend answers false for an emulated adapter when its event page (see
// vyx_wire.h) shows nothing raised since the channel's last empty answer
// and its connection is up; a channel never fetched from, one whose last
// fetch failed, or a real driver always answers true. No exchange: one call
// in twenty looks at all the quiet connections together (a poll without
// waiting), so that at the ticker's 50 ms step a lost emulator shows within
// a second and the other calls make no system call. errno is kept.
void faux_DevProbeEvents(VyxEventProbe* probes, std::size_t count);

// The events the driver dropped from the descriptor's channels since the
// last call (the count starts again), and whether the connection failed for
// good. No exchange; errno is kept.
VyxConnectionState faux_DevTakeState(int fd);

// With on, a request waits for its reply as a wait of the calling thread:
// after a short look that blocks the process (a reply normally comes within
// it), the process's other Pth threads run until the reply comes or the
// reply time-out passes, and requests on one descriptor follow one another.
// For a program whose threads must go on while one adapter does not answer;
// Pth must be initialised. Off (the default), a request blocks the process
// until its reply or the time-out.
void faux_SetCooperativeReplyWaits(bool on);

// From now on no cooperative wait for a reply lasts longer than ms: one
// under way ends at most ms from now, a later one at most ms after it
// began (a stop that must not wait out the time-out of an adapter that does
// not answer). Only atomic stores: a signal handler may call it.
void faux_LimitReplyWaits(unsigned ms);

// Host buffers the adapter writes into. A block can carry only a 32-bit
// address, so the seam hands out a 32-bit bus address for a buffer, as a
// driver maps memory for its adapter; the FIBs that carry one (the list of
// all disk sets) reach the emulator with the buffer's bytes, which come back
// into the buffer. 0 when no mapping is free (at most 16 at a time).
unsigned faux_MapHostBuffer(void* buffer, unsigned length);
void faux_UnmapHostBuffer(unsigned address);

#endif
