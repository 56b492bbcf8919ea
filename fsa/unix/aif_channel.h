// The Unix channel of an open adapter and its receive channels for
// adapter-initiated blocks: open, fetch (waiting by polling) and close, also
// while another thread waits on the channel.
#ifndef FSA_UNIX_AIF_CHANNEL_H
#define FSA_UNIX_AIF_CHANNEL_H

#include <cstdint>
#include <functional>

#include "vyx_wire.h"
#include "fsa_types.h"

struct FSAAPI_CONTEXT;

// One receive-channel slot. A channel handed to callers points to its slot.
struct FAUX_AIF_CONTEXT {
    FAUX_AIF_CONTEXT();
    ~FAUX_AIF_CONTEXT();
    FAUX_AIF_CONTEXT(const FAUX_AIF_CONTEXT&) = delete;
    FAUX_AIF_CONTEXT& operator=(const FAUX_AIF_CONTEXT&) = delete;

    int getAIFID() const { return id; }
    unsigned long getAifThread() const { return thread; }
    void setAifThread();
    const char* getWaitCode() const { return wait ? "w" : ""; }
    void setWaitOnIoctl(int value) { wait = value; }

    int id;
    unsigned long thread;   // the thread that last opened or waited on it
    int allocated;          // claimed by an open channel
    uint32_t channel;       // driver's channel number, 0 when closed
    int inUse;              // a fetch is inside its loop
    int wait;               // wait flag of the current fetch
    int closing;            // a close has begun and not finished
    void* goSemaphore;      // close -> waiting fetch
    void* doneSemaphore;    // fetch -> close
    unsigned failedFetches = 0;  // fetches the driver refused otherwise than as empty
    bool lastFetchFailed = false;  // the latest fetch was refused so (one that answers clears it)
};

// The channel of one open local adapter.
struct FAUX_COMM_CONTEXT {
    FAUX_COMM_CONTEXT();
    ~FAUX_COMM_CONTEXT();
    FAUX_COMM_CONTEXT(const FAUX_COMM_CONTEXT&) = delete;
    FAUX_COMM_CONTEXT& operator=(const FAUX_COMM_CONTEXT&) = delete;

    int fd;                 // the special file, -1 until set
    char name[20];          // adapter name as opened
    void* aifMutex;         // guards the slots
    FAUX_AIF_CONTEXT slots[3];
};

// Claims a free slot and opens a driver channel on it; null when all three
// slots are taken. Throws 66 for a simulator context, 479 when the driver
// refuses (the slot is given back).
void* faos_OpenAIFReceiveChannel(FSAAPI_CONTEXT* context);

enum {
    FAUX_AIF_GOT_FIB = 0,
    FAUX_AIF_EMPTY = 1,
    FAUX_AIF_CLOSING = 2,
    FAUX_AIF_NO_CHANNEL = 3,
};
// Next queued block into fib. With wait set, polls in 50 ms steps until a
// block arrives or the channel is closed. Never throws.
FSA_NODISCARD int faos_GetAIF(FSAAPI_CONTEXT* context, void* channel, int wait, _FIB* fib);
// What faos_TakeQueuedEvents found.
enum class FauxEventsTaken {
    All,        // every block queued before the call was taken (or done() said so)
    CannotTell  // the driver cannot say whether a block is queued, the channel
                // cannot be emptied (its fetch fails), the wait ran out, or it
                // is closing
};
// Lets the context's event thread take at once what the adapter has queued
// on its channel (a parked fetch is let go when the channel may hold a
// block) and waits, in short steps up to withinMs, until a fetch has found
// the channel empty again: every block queued before the call has then been
// taken and handled. Ends early when done() says so. Where the driver cannot
// tell whether a block is queued (no event page), where the channel's latest
// fetch was refused, or one is refused meanwhile, nothing is waited for:
// CannotTell at once. A context without a
// channel of its own (another context's thread takes its events) waits the
// whole withinMs unless done() says so first. No request is sent. Never
// throws.
FauxEventsTaken faos_TakeQueuedEvents(FSAAPI_CONTEXT* context, unsigned withinMs, const std::function<bool()>& done);
// Whether faos_TakeQueuedEvents can tell, for the context's channel, that
// every queued block was taken: the driver offers an event page and no
// fetch was refused. No request is sent. Never throws.
bool faos_EventsCanBeTold(FSAAPI_CONTEXT* context);
// Test hook: the fetch's poll step and pause (default 50 ms; 0 restores it).
void faos_SetAifPollStepForTest(unsigned ms);

// Releases the channel, first ending a fetch waiting on it (which returns
// 2). Null does nothing. Throws 479 when the driver refuses the close (the
// slot is freed all the same).
void faos_CloseAIFReceiveChannel(FSAAPI_CONTEXT* context, void* channel);

#endif
