// The curses mutex: a drawing that cannot take it within its attempts
// gives up without drawing and without releasing what it does not hold.
#include <gtest/gtest.h>

#include <pth.h>

#include "cli/framework/curses_manager.h"
#include "fsa/unix/faos.h"

namespace {

struct Holder {
    CTermMutex* mutex;
    volatile bool taken = false;
    volatile bool release = false;
};

void* HoldMutex(void* arg) {
    Holder* h = static_cast<Holder*>(arg);
    EXPECT_TRUE(h->mutex->TryLock());
    h->taken = true;
    while (!h->release)
        pth_yield(nullptr);
    h->mutex->Unlock();
    return nullptr;
}

TEST(CursesMutex, GivesUpWhenAnotherThreadHoldsIt) {
    ASSERT_TRUE(faos_InitThreads());
    CTermMutex mutex;
    Holder holder{&mutex};
    pth_t thread = pth_spawn(PTH_ATTR_DEFAULT, HoldMutex, &holder);
    ASSERT_NE(thread, nullptr);
    while (!holder.taken)
        pth_yield(nullptr);
    {
        VCUX_AUTORELEASE_MUTEX lock(&mutex, "OUTPUT");
        EXPECT_FALSE(lock.Held());
    }
    // Still the other thread's: the failed lock released nothing.
    EXPECT_FALSE(mutex.TryLock());
    holder.release = true;
    pth_join(thread, nullptr);
    VCUX_AUTORELEASE_MUTEX lock(&mutex, "OUTPUT");
    EXPECT_TRUE(lock.Held());
}

TEST(CursesMutex, RecursiveForItsOwnerAndWaitsForAShortHolder) {
    ASSERT_TRUE(faos_InitThreads());
    CTermMutex mutex;
    {
        VCUX_AUTORELEASE_MUTEX outer(&mutex, "ResetCurses");
        ASSERT_TRUE(outer.Held());
        VCUX_AUTORELEASE_MUTEX inner(&mutex, "STATUS");
        EXPECT_TRUE(inner.Held());
    }
    // A holder that lets go after a few turns is waited for.
    Holder holder{&mutex};
    pth_t thread = pth_spawn(PTH_ATTR_DEFAULT, HoldMutex, &holder);
    while (!holder.taken)
        pth_yield(nullptr);
    holder.release = true;
    {
        VCUX_AUTORELEASE_MUTEX lock(&mutex, "OUTPUT");
        EXPECT_TRUE(lock.Held());
    }
    pth_join(thread, nullptr);
}

}  // namespace
