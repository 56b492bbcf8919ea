// Receive channels for adapter-initiated blocks on the scripted driver:
// slots, fetches, closes and the close handshake with a waiting fetch.
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "fsa/core/fib.h"
#include "fsa/core/status.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/faos.h"
#include "fsa_api.h"
#include "fsa_test_context.h"
#include "scripted_driver.h"

namespace {

// The driver hands out channel number `number`.
void ExpectOpenChannel(ScriptedDriver& driver, uint32_t number) {
    driver.ExpectIoctl(FSACTL_OPEN_GET_ADAPTER_FIB).Reply([number](void* arg) { *static_cast<uint32_t*>(arg) = number; });
}

// The next fetch on `number` finds a block with `command` queued.
void ExpectQueued(ScriptedDriver& driver, uint32_t number, uint16_t command) {
    driver.ExpectIoctl(FSACTL_GET_NEXT_ADAPTER_FIB).Reply([number, command](void* arg) {
        auto* request = static_cast<FSA_GET_NEXT_ADAPTER_FIB_ARGS*>(arg);
        EXPECT_EQ(number, request->Channel);
        EXPECT_EQ(0u, request->Wait);
        *request->Fib = FsaBuildFib(command, 8);
    });
}

void ExpectCloseChannel(ScriptedDriver& driver, uint32_t number, int error = -1) {
    auto& e = driver.ExpectIoctl(FSACTL_CLOSE_GET_ADAPTER_FIB).Reply([number](void* arg) {
        EXPECT_EQ(number, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)));
    });
    if (error >= 0) e.Fail(error);
}

class AifChannel : public ::testing::Test {
protected:
    ScriptedDriver driver;
    TestAdapterContext adapter{FSA_ACC_READ_ONLY};
};

TEST_F(AifChannel, ThreeSlotsThenNullWithoutDriverCall) {
    ExpectOpenChannel(driver, 11);
    ExpectOpenChannel(driver, 12);
    ExpectOpenChannel(driver, 13);
    void* a = faos_OpenAIFReceiveChannel(&adapter.context);
    void* b = faos_OpenAIFReceiveChannel(&adapter.context);
    void* c = faos_OpenAIFReceiveChannel(&adapter.context);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(&adapter.context.unixChannel->slots[0], a);
    EXPECT_EQ(&adapter.context.unixChannel->slots[2], c);
    EXPECT_EQ(12u, adapter.context.unixChannel->slots[1].channel);
    unsigned before = driver.calls;
    EXPECT_EQ(nullptr, faos_OpenAIFReceiveChannel(&adapter.context));
    EXPECT_EQ(before, driver.calls);
    ExpectCloseChannel(driver, 12);
    faos_CloseAIFReceiveChannel(&adapter.context, b);
    ExpectOpenChannel(driver, 14);
    EXPECT_EQ(b, faos_OpenAIFReceiveChannel(&adapter.context));
    driver.End();
}

TEST_F(AifChannel, RefusedOpenGives479AndFreesTheSlot) {
    driver.ExpectIoctl(FSACTL_OPEN_GET_ADAPTER_FIB).Fail(EINVAL);
    try {
        faos_OpenAIFReceiveChannel(&adapter.context);
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(479u, s.status);
    }
    EXPECT_EQ(0, adapter.context.unixChannel->slots[0].allocated);
    char text[1024] = {};
    FsaGetErrorTextA(479, text);
    EXPECT_STREQ("The driver could not execute the requested IOCTL OPEN_GET_ADAPTER_FIB,  22=Invalid argument.", text);
    ExpectOpenChannel(driver, 5);
    EXPECT_EQ(&adapter.context.unixChannel->slots[0], faos_OpenAIFReceiveChannel(&adapter.context));
    driver.End();
}

TEST_F(AifChannel, SimulatorContextThrows66AndClaimsNothing) {
    adapter.context.simulator = 1;
    try {
        faos_OpenAIFReceiveChannel(&adapter.context);
        ADD_FAILURE() << "no status thrown";
    } catch (const FSA_THROWN_STATUS& s) {
        EXPECT_EQ(66u, s.status);
    }
    EXPECT_EQ(0u, driver.calls);
    EXPECT_EQ(0, adapter.context.unixChannel->slots[0].allocated);
}

TEST_F(AifChannel, NonWaitingFetches) {
    ExpectOpenChannel(driver, 21);
    void* channel = faos_OpenAIFReceiveChannel(&adapter.context);
    _FIB fib;
    ExpectQueued(driver, 21, 700);
    EXPECT_EQ(0, faos_GetAIF(&adapter.context, channel, 0, &fib));
    EXPECT_EQ(700, fib.Header.Command);
    driver.ExpectIoctl(FSACTL_GET_NEXT_ADAPTER_FIB).Fail(EAGAIN);
    EXPECT_EQ(1, faos_GetAIF(&adapter.context, channel, 0, &fib));
    // Any other refusal outside a close also counts as an empty queue.
    driver.ExpectIoctl(FSACTL_GET_NEXT_ADAPTER_FIB).Fail(ENODEV);
    EXPECT_EQ(1, faos_GetAIF(&adapter.context, channel, 0, &fib));
    EXPECT_EQ(0, adapter.context.unixChannel->slots[0].inUse);
    driver.End();
}

TEST_F(AifChannel, WaitingFetchPollsThroughFailuresUntilABlockArrives) {
    ExpectOpenChannel(driver, 3);
    void* channel = faos_OpenAIFReceiveChannel(&adapter.context);
    driver.ExpectIoctl(FSACTL_GET_NEXT_ADAPTER_FIB).Fail(EAGAIN);
    driver.ExpectIoctl(FSACTL_GET_NEXT_ADAPTER_FIB).Fail(EIO);
    driver.ExpectIoctl(FSACTL_GET_NEXT_ADAPTER_FIB).Fail(EAGAIN);
    ExpectQueued(driver, 3, 701);
    _FIB fib;
    EXPECT_EQ(0, faos_GetAIF(&adapter.context, channel, 1, &fib));
    EXPECT_EQ(701, fib.Header.Command);
    driver.End();
}

TEST_F(AifChannel, NoChannelAndFreedSlotGive3) {
    _FIB fib;
    EXPECT_EQ(3, faos_GetAIF(&adapter.context, nullptr, 0, &fib));
    EXPECT_EQ(3, faos_GetAIF(&adapter.context, &adapter.context.unixChannel->slots[1], 0, &fib));
    faos_CloseAIFReceiveChannel(&adapter.context, nullptr);
    EXPECT_EQ(0u, driver.calls);
}

TEST_F(AifChannel, RefusedCloseGives479AndStillFreesTheSlot) {
    ExpectOpenChannel(driver, 9);
    void* channel = faos_OpenAIFReceiveChannel(&adapter.context);
    ExpectCloseChannel(driver, 9, EBADF);
    EXPECT_THROW(faos_CloseAIFReceiveChannel(&adapter.context, channel), FSA_THROWN_STATUS);
    char text[1024] = {};
    FsaGetErrorTextA(479, text);
    EXPECT_STREQ("The driver could not execute the requested IOCTL CLOSE_GET_ADAPTER_FIB,   9=Bad file descriptor.", text);
    FAUX_AIF_CONTEXT& slot = adapter.context.unixChannel->slots[0];
    EXPECT_EQ(0, slot.allocated);
    EXPECT_EQ(0u, slot.channel);
    EXPECT_EQ(0, slot.closing);
    _FIB fib;
    EXPECT_EQ(3, faos_GetAIF(&adapter.context, channel, 0, &fib));
    driver.End();
}

struct Waiter {
    FSAAPI_CONTEXT* context;
    void* channel;
    int result = -1;
    int done = 0;
};

void* WaitOnChannel(void* arg) {
    Waiter* w = static_cast<Waiter*>(arg);
    _FIB fib;
    w->result = faos_GetAIF(w->context, w->channel, 1, &fib);
    w->done = 1;
    return nullptr;
}

TEST_F(AifChannel, CloseEndsAWaitingFetchWith2) {
    // Repeated at several moments of the waiter's poll cycle, so the close
    // meets it both inside the driver call and inside its sleep.
    for (unsigned delay : {0u, 50u, 100u, 150u, 250u}) {
        ExpectOpenChannel(driver, 40 + delay);
        void* channel = faos_OpenAIFReceiveChannel(&adapter.context);
        ASSERT_NE(nullptr, channel);
        driver.ExpectIoctl(FSACTL_GET_NEXT_ADAPTER_FIB).Fail(EAGAIN).Repeatedly();
        ExpectCloseChannel(driver, 40 + delay);

        Waiter w{&adapter.context, channel};
        faos_CreateThread(WaitOnChannel, &w);
        faos_Sleep(100);  // the waiter is polling now
        ASSERT_EQ(1, adapter.context.unixChannel->slots[0].inUse);
        faos_Sleep(delay);
        faos_CloseAIFReceiveChannel(&adapter.context, channel);
        for (int i = 0; i < 40 && !w.done; ++i) faos_Sleep(50);
        ASSERT_TRUE(w.done) << "waiter still blocked after the close, delay " << delay;
        EXPECT_EQ(2, w.result);
        EXPECT_EQ(0, adapter.context.unixChannel->slots[0].allocated);
        driver.End();
    }
}

TEST_F(AifChannel, FetchAfterCloseBeganGives2WithoutDriverCall) {
    ExpectOpenChannel(driver, 8);
    void* channel = faos_OpenAIFReceiveChannel(&adapter.context);
    adapter.context.unixChannel->slots[0].closing = 1;
    unsigned before = driver.calls;
    _FIB fib;
    EXPECT_EQ(2, faos_GetAIF(&adapter.context, channel, 0, &fib));
    EXPECT_EQ(before, driver.calls);
    adapter.context.unixChannel->slots[0].closing = 0;
    ExpectCloseChannel(driver, 8);
    faos_CloseAIFReceiveChannel(&adapter.context, channel);
    driver.End();
}

TEST(AifSlots, IdsCountAcrossAdapters) {
    FAUX_COMM_CONTEXT first;
    FAUX_COMM_CONTEXT second;
    EXPECT_EQ(first.slots[0].getAIFID() + 1, first.slots[1].getAIFID());
    EXPECT_EQ((first.slots[2].getAIFID() + 1) % 10000, second.slots[0].getAIFID());
    EXPECT_STREQ("", first.slots[0].getWaitCode());
    first.slots[0].setWaitOnIoctl(1);
    EXPECT_STREQ("w", first.slots[0].getWaitCode());
}

}  // namespace
