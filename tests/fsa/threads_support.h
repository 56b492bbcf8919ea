// Helpers for tests that run Pth threads of the platform layer.
#ifndef TESTS_FSA_THREADS_SUPPORT_H
#define TESTS_FSA_THREADS_SUPPORT_H

#include <functional>
#include <memory>

#include "fsa/unix/faos.h"

namespace vyx_test {

// A Pth thread running a function; Join() waits (cooperatively) until the
// function has returned. The destructor joins too.
class PthThread {
public:
    explicit PthThread(std::function<void()> body) : state_(std::make_shared<State>()) {
        state_->body = std::move(body);
        faos_CreateThread(&PthThread::Run, new std::shared_ptr<State>(state_));
    }
    ~PthThread() { Join(); }
    PthThread(const PthThread&) = delete;
    PthThread& operator=(const PthThread&) = delete;

    bool Done() const { return state_->done; }
    // Yields until the thread has finished; gives up after limitMs.
    bool Join(unsigned limitMs = 20000) {
        for (unsigned waited = 0; !state_->done && waited < limitMs; waited += 50) faos_Sleep(1);
        return state_->done;
    }

private:
    struct State {
        std::function<void()> body;
        bool done = false;
    };
    static void* Run(void* argument) {
        std::unique_ptr<std::shared_ptr<State>> state(static_cast<std::shared_ptr<State>*>(argument));
        (*state)->body();
        (*state)->done = true;
        return nullptr;
    }
    std::shared_ptr<State> state_;
};

// Shortens the mutex wait limit for one test.
class MutexWaitLimit {
public:
    explicit MutexWaitLimit(unsigned ms) { faos_SetMutexWaitLimitForTest(ms); }
    ~MutexWaitLimit() { faos_SetMutexWaitLimitForTest(0); }
    MutexWaitLimit(const MutexWaitLimit&) = delete;
    MutexWaitLimit& operator=(const MutexWaitLimit&) = delete;
};

}  // namespace vyx_test

#endif
