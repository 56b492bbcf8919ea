// Waiting fetches of adapter-initiated blocks against a running vyxemu, on
// the default 50 ms poll step: idle channels cost no requests, an event
// wakes the fetches of its adapter only, a close ends a parked fetch at
// once, and a killed emulator is asked again (and fails as before). Each
// holds with the test's own thread napping (the ticker thread does each
// step) and waiting idle (the test's thread does the ticker's steps in its
// place, watching the parked fetches' connections).
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <sys/time.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "emulator_fixture.h"
#include "fsa/core/status.h"
#include "fsa/unix/aif_channel.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"
#include "fsa_test_context.h"
#include "vyx_wire.h"

namespace {

// Passes every call to the default backend and counts the fetches.
class WatchingBackend final : public VyxDriverBackend {
public:
    int Open(const char* path, int flags) override { return inner_->Open(path, flags); }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        int rc = inner_->Ioctl(fd, request, arg);
        if (request == FSACTL_GET_NEXT_ADAPTER_FIB) {
            const int err = errno;
            ++fetches;
            if (rc != 0 && err != EAGAIN) failedFds.insert(fd);
            errno = err;
        }
        return rc;
    }
    int Close(int fd) override { return inner_->Close(fd); }
    void ProbeEvents(VyxEventProbe* probes, std::size_t count) override { inner_->ProbeEvents(probes, count); }

    int fetches = 0;
    std::set<int> failedFds;

private:
    VyxDriverBackend* inner_ = faux_DefaultDriverBackend();
};

// One open adapter descriptor with a channel and a thread waiting on it.
struct Waiter {
    int fd = -1;
    std::unique_ptr<TestAdapterContext> adapter;
    void* channel = nullptr;
    int result = -1;
    bool done = false;
    uint32_t word2 = 0;
};

void* WaitOnChannel(void* arg) {
    auto* w = static_cast<Waiter*>(arg);
    _FIB fib;
    w->result = faos_GetAIF(&w->adapter->context, w->channel, 1, &fib);
    if (w->result == FAUX_AIF_GOT_FIB) w->word2 = FibDataWord(fib, 2);
    w->done = true;
    return nullptr;
}

// How the test's own thread waits: a nap (faos_Sleep) or an idle wait.
enum class OwnWait { Nap, IdleWait };

void PrintTo(OwnWait wait, std::ostream* os) { *os << (wait == OwnWait::Nap ? "nap" : "idle wait"); }

void WaitMs(OwnWait wait, unsigned ms) {
    if (wait == OwnWait::Nap) {
        faos_Sleep(ms);
        return;
    }
    (void)faos_IdleWait(nullptr, 0, faos_MonotonicUs() + static_cast<long long>(ms) * 1000);
}

class AifIdle : public ::testing::TestWithParam<OwnWait> {
protected:
    void SetUp() override {
        ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0},{"index":2}]})")) << emu.lastError();
        faux_SetDriverBackend(&backend);
    }
    void TearDown() override {
        for (auto& w : waiters) {
            if (w->channel != nullptr && !w->done) Close(*w);
            for (int i = 0; i < 100 && !w->done; ++i) faos_Sleep(50);
            w->adapter.reset();
            if (w->fd >= 0) (void)faux_DevClose(w->fd);
        }
        faux_SetDriverBackend(nullptr);
    }

    // Opens the adapter, a channel on it, and a thread waiting there.
    Waiter& StartWaiter(int adapterIndex) {
        waiters.push_back(std::make_unique<Waiter>());
        Waiter& w = *waiters.back();
        w.fd = faux_DevOpen(emu.devicePath(adapterIndex).c_str(), O_RDWR);
        EXPECT_GE(w.fd, 0) << strerror(errno);
        w.adapter = std::make_unique<TestAdapterContext>(FSA_ACC_READ_ONLY, w.fd);
        w.channel = faos_OpenAIFReceiveChannel(&w.adapter->context);
        EXPECT_NE(w.channel, nullptr);
        faos_CreateThread(WaitOnChannel, &w);
        return w;
    }

    static void Close(Waiter& w) {
        try {
            faos_CloseAIFReceiveChannel(&w.adapter->context, w.channel);
        } catch (const FSA_THROWN_STATUS&) {
            // a lost emulator refuses the close; the slot is free all the same
        }
    }

    void Pause(unsigned ms) { WaitMs(GetParam(), ms); }
    bool WaitFor(const std::function<bool()>& ready, int limitMs) {
        for (int waited = 0; waited < limitMs; waited += 50) {
            if (ready()) return true;
            Pause(50);
        }
        return ready();
    }

    EmulatorFixture emu;
    WatchingBackend backend;
    std::vector<std::unique_ptr<Waiter>> waiters;
};

TEST_P(AifIdle, IdleFetchesAskNothingUntilTheirAdapterRaisesAnEvent) {
    Waiter& a0 = StartWaiter(0);
    Waiter& b0 = StartWaiter(0);
    Waiter& a2 = StartWaiter(2);
    Waiter& b2 = StartWaiter(2);
    // Each fetch asks once, finds nothing and parks.
    ASSERT_TRUE(WaitFor([&] { return backend.fetches >= 4; }, 2000)) << backend.fetches;
    Pause(100);
    const int parked = backend.fetches;
    Pause(500);  // ten poll steps
    EXPECT_EQ(backend.fetches, parked) << "idle fetches made requests";

    ASSERT_EQ(emu.ctl("aif 2 700 1 0 7"), "ok 2");
    ASSERT_TRUE(WaitFor([&] { return a2.done && b2.done; }, 2000));
    EXPECT_EQ(a2.result, FAUX_AIF_GOT_FIB);
    EXPECT_EQ(a2.word2, 7u);
    EXPECT_EQ(b2.result, FAUX_AIF_GOT_FIB);
    EXPECT_EQ(b2.word2, 7u);
    Pause(200);
    EXPECT_FALSE(a0.done);
    EXPECT_FALSE(b0.done);

    // A close lets its parked fetch go, with 2: nothing else would (no
    // event comes, and a parked fetch has no time-out), so the close is
    // what ended it, however long a loaded host took.
    Close(a0);
    EXPECT_TRUE(WaitFor([&] { return a0.done; }, 10000));
    EXPECT_EQ(a0.result, FAUX_AIF_CLOSING);
    EXPECT_FALSE(b0.done);
}

TEST_P(AifIdle, AKilledEmulatorIsAskedAgainByEveryParkedFetch) {
    Waiter& a0 = StartWaiter(0);
    Waiter& b0 = StartWaiter(0);
    Waiter& a2 = StartWaiter(2);
    ASSERT_TRUE(WaitFor([&] { return backend.fetches >= 3; }, 2000)) << backend.fetches;
    Pause(200);
    EXPECT_TRUE(backend.failedFds.empty());

    const pid_t pid = emu.pid();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(emu.waitDead(5000));
    EXPECT_TRUE(WaitFor([&] { return backend.failedFds.size() == 3; }, 5000)) << backend.failedFds.size();
    // The fetches go on waiting, as on a failing driver, until closed.
    EXPECT_FALSE(a0.done || b0.done || a2.done);
    for (Waiter* w : {&a0, &b0, &a2}) {
        Close(*w);
        EXPECT_TRUE(WaitFor([&] { return w->done; }, 1000));
        EXPECT_EQ(w->result, FAUX_AIF_CLOSING);
    }
}

INSTANTIATE_TEST_SUITE_P(Waits, AifIdle, ::testing::Values(OwnWait::Nap, OwnWait::IdleWait),
                         [](const ::testing::TestParamInfo<OwnWait>& info) {
                             return std::string(info.param == OwnWait::Nap ? "Nap" : "IdleWait");
                         });

}  // namespace
