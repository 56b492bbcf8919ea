// The blink manager of an open adapter: makes a drive's activity light
// flash by reading random blocks from it on a worker thread of its own, for
// a number of seconds or until told to stop. Created with the context at
// open and destroyed at close, which stops every worker first.
#ifndef FSA_SERVICES_BLINK_H
#define FSA_SERVICES_BLINK_H

#include <cstdint>

#include "fsa_container.h"

struct FSAAPI_CONTEXT;

struct tag_Blinker_Control_Entry {
    tag_Blinker_Control_Entry* next;
    tag_Blinker_Control_Entry* previous;
    int32_t remaining;  // seconds still to blink; -1 without end; 0 stop at the next check
    FSA_STORAGE_DEVICE device;
};

struct FSA_BLINK_MANAGER {
    uint32_t workers;                  // running worker threads
    tag_Blinker_Control_Entry* head;
    void* mutex;                       // guards the list and every remaining time (re-entrant)
    FSAAPI_CONTEXT* context;           // set by the first blink request
};

// Made at open (a failure leaves the context without one: blinking then
// answers 66) and destroyed at close before the adapter's channel goes.
FSA_BLINK_MANAGER* BlinkCreateManager();
// Stops every worker (each ends within one one-second cycle; the wait looks
// every 400 ms) and frees the manager.
void BlinkDestroyManager(FSA_BLINK_MANAGER* manager);

// Blinks the drive for seconds (-1 without end, 0 stop). A drive that
// already blinks only gets its new time. Failures are thrown.
void SCSI_BlinkDrive(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE* device, int32_t seconds);
// 1 while the drive has an entry (0 without a manager).
uint32_t BlinkIsDriveBlinking(FSAAPI_CONTEXT* context, const FSA_STORAGE_DEVICE* device);

// Test hooks: the pause between two reads (default 333 ms; 0 restores it)
// and the number of workers running on a manager.
void BlinkSetReadPauseForTest(unsigned ms);
uint32_t BlinkWorkersForTest(const FSA_BLINK_MANAGER* manager);

#endif
