// The terminal's two uses of the library's cooperative threads: yielding
// while it waits, and the one mutex that serialises curses drawing.
#ifndef CLI_FRAMEWORK_TERM_THREADS_H
#define CLI_FRAMEWORK_TERM_THREADS_H

#include "fsa_types.h"

// Lets the library's other threads (event threads) run: the library's
// thread switch (a yield and a short nap).
void vcux_Yield();
// Lets the other threads run once, without the nap (between attempts to
// take a mutex).
void vcux_YieldOnce();

// Waits for input on fd until the next mark of a clock ticking every ms
// milliseconds of the monotonic clock, at least ms / 2 away (so ms on average,
// and exactly ms from one wait to the next), suspending only the calling
// thread: the library's threads keep their pace meanwhile, and their waits
// on the same marks end in the same wake. A signal the library recorded
// ends the wait early and has its work run. Returns 1 when fd is readable
// (or hung up), else 0.
FSA_NODISCARD int vcux_WaitForInput(int fd, int ms);

// A recursive mutex of the cooperative threads with a non-blocking take.
class CTermMutex {
public:
    CTermMutex();
    ~CTermMutex();
    CTermMutex(const CTermMutex&) = delete;
    CTermMutex& operator=(const CTermMutex&) = delete;

    FSA_NODISCARD bool TryLock();   // true when taken (again) by the calling thread
    void Unlock();

private:
    void* m_mutex;
};

#endif
