// Helpers for tests of the platform layer: Pth threads and the trace file.
#ifndef TESTS_FSA_THREADS_SUPPORT_H
#define TESTS_FSA_THREADS_SUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pth.h>

#include "fsa/core/status.h"
#include "fsa/unix/faos.h"
#include "fsa/unix/trace.h"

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
    // Yields (napping 1 ms a step) until the thread has finished; gives up
    // after about limitMs.
    bool Join(unsigned limitMs = 20000) {
        for (unsigned waited = 0; !state_->done && waited < limitMs; ++waited) {
            pth_yield(nullptr);
            if (!state_->done) pth_nap(pth_time(0, 1000));
        }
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
    explicit MutexWaitLimit(unsigned ms) : previous_(faos_SetMutexWaitLimitForTest(ms)) {}
    ~MutexWaitLimit() { faos_SetMutexWaitLimitForTest(previous_); }
    MutexWaitLimit(const MutexWaitLimit&) = delete;
    MutexWaitLimit& operator=(const MutexWaitLimit&) = delete;

private:
    unsigned previous_;
};

// Whether another thread could take the mutex now (one try, no waiting).
inline bool MutexFreeForOthers(void* mutex) {
    bool taken = false;
    MutexWaitLimit limit(1);
    PthThread other([&] {
        try {
            (void)faos_WaitForAndGetMutex(mutex);
            taken = true;
            (void)faos_ReleaseMutex(mutex);
        } catch (const FSA_THROWN_STATUS&) {
        }
    });
    other.Join();
    return taken;
}

// Every trace record up to level (all of them by default) goes to
// ROOT/tmp/dbg.api of a private VYX_ROOT for the life of the object; tracing
// is off again afterwards and the root is removed with all a test put in it.
class TraceToTempFile {
public:
    explicit TraceToTempFile(int level = 5) {
        char tmpl[] = "/tmp/vyxThreadTraceXXXXXX";
        if (mkdtemp(tmpl) != nullptr) root_ = tmpl;
        setenv("VYX_ROOT", root_.c_str(), 1);
        mkdir((root_ + "/tmp").c_str(), 0755);
        bDbgFileNameSet = 0;
        FsaUxDbgFileSetLevel(level);
        FsaUxDbgFileSetAll();
    }
    ~TraceToTempFile() {
        FsaUxDbgFileSetLevel(0);
        faux_nU64Modules = 0;
        bDbgFileNameSet = 0;
        if (!root_.empty())
            nftw(root_.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return remove(path); },
                 16, FTW_DEPTH | FTW_PHYS);
        unsetenv("VYX_ROOT");
    }
    TraceToTempFile(const TraceToTempFile&) = delete;
    TraceToTempFile& operator=(const TraceToTempFile&) = delete;

    // The private root; empty when it could not be made.
    const std::string& Root() const { return root_; }
    std::string Path() const { return root_ + "/tmp/dbg.api"; }
    std::string Text() const {
        std::ifstream in(Path());
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

private:
    std::string root_;
};

// The head the trace file puts before a record's text: process, thread and
// module.
inline std::string TraceHead(const char* module, int thread = 1) {
    char head[64];
    snprintf(head, sizeof head, "%5d %2d %-5.5s ", static_cast<int>(getpid()), thread, module);
    return head;
}

}  // namespace vyx_test

#endif
