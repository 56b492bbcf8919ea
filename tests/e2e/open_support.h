// Helpers of the open and close tests against a running emulator: a root per
// test, descriptor counts, bounded waits that let the library's threads run,
// and a second process that opens an adapter (this test program run again
// with a filter, so the child starts clean instead of inheriting threads).
#ifndef TESTS_E2E_OPEN_SUPPORT_H
#define TESTS_E2E_OPEN_SUPPORT_H

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pth.h>

#include "emulator_fixture.h"
#include "fsa/unix/faos.h"
#include "fsa_api.h"

extern char** environ;

namespace open_test {

constexpr unsigned kApiRevision = 5263;

// The descriptors open, less the timers the thread layer keeps for its next
// waits (their number grows with the waits made, up to a bound, whatever
// the operation): a descriptor an operation leaves behind, a timer among
// them, is counted.
inline int CountOpenFds() {
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n - 1 - static_cast<int>(faos_PooledTimerCount());  // less the directory's own descriptor
}

// Threads of this process that have not ended (the caller's included).
inline long LiveThreads() {
    return pth_ctrl(PTH_CTRL_GETTHREADS_NEW | PTH_CTRL_GETTHREADS_READY | PTH_CTRL_GETTHREADS_RUNNING |
                    PTH_CTRL_GETTHREADS_WAITING | PTH_CTRL_GETTHREADS_SUSPENDED);
}

// Waits (letting the library's threads run) until pred holds; bounded.
inline bool WaitFor(const std::function<bool()>& pred, unsigned ms = 5000) {
    for (unsigned waited = 0; waited <= ms; waited += 50) {
        if (pred()) return true;
        faos_Sleep(50);
    }
    return pred();
}

// An event polled from an open handle: its class bit and details.
struct PolledEvent {
    uint32_t bit = 0;
    FSA_EVENT_DETAILS details{};
};

// Polls h (the polling channel open) until an event that wanted accepts
// arrives, passing the others over; false when none came within 5 s.
inline bool NextPolledEvent(void* h, const std::function<bool(const PolledEvent&)>& wanted, PolledEvent* out) {
    return WaitFor([&] {
        uint8_t record[FSA_POLLED_EVENT_SIZE] = {};
        while (FsaPollForEvent(h, sizeof record, record) == 1) {
            std::memcpy(&out->bit, record, 4);
            std::memcpy(&out->details, record + 8, sizeof out->details);
            if (wanted(*out)) return true;
        }
        return false;
    });
}

// An emulator under a fresh root, used as this process's VYX_ROOT.
class OpenEnv {
public:
    explicit OpenEnv(const std::string& config = "") {
        // The thread layer's own descriptors exist before anything is counted.
        (void)faos_InitThreads();
        faux_InitSignal();
        ok_ = emu.start(config);
        if (!ok_) return;
        setenv("VYX_ROOT", emu.root().c_str(), 1);
        mkdir((emu.root() + "/tmp").c_str(), 0755);
    }
    ~OpenEnv() { unsetenv("VYX_ROOT"); }
    bool ok() const { return ok_; }

    // True once the emulator sees no descriptor and no channel of adapter 0.
    bool AdapterIdle(int adapter = 0) {
        const std::string n = std::to_string(adapter);
        return WaitFor([&] { return emu.ctl("clients " + n) == "ok 0" && emu.ctl("channels " + n) == "ok 0"; });
    }

    EmulatorFixture emu;

private:
    bool ok_ = false;
};

// Runs this program again as another process that opens name with access
// and closes it; returns the open's status (or -1 when the child failed).
inline int OpenInChild(const std::string& name, unsigned access) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "VYX_OPEN_CHILD", 14) != 0) env.emplace_back(*e);
    env.push_back("VYX_OPEN_CHILD=" + name + ":" + std::to_string(access));
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    self[n] = '\0';
    std::string filter = "--gtest_filter=OpenChildHelper.OpenAndClose";
    char* argv[] = {self, &filter[0], nullptr};
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        execve(self, argv, envp.data());
        _exit(250);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    int code = WEXITSTATUS(status);
    return code >= 200 ? -1 : code;
}

}  // namespace open_test

// The child side of OpenInChild: exits with the open's status. It is
// registered once per test program, whichever of its files include this;
// ctest does not list it (it does nothing outside such a child).
namespace open_test {
inline void OpenChildMain() {
    const char* spec = std::getenv("VYX_OPEN_CHILD");
    if (spec == nullptr) return;  // only the child of an open test does anything
    std::string s(spec);
    std::string name = s.substr(0, s.find(':'));
    unsigned access = static_cast<unsigned>(std::atoi(s.substr(s.find(':') + 1).c_str()));
    void* handle = nullptr;
    FSA_STATUS status = FsaOpenAdapterA(name.c_str(), nullptr, kApiRevision,
                                        static_cast<FSA_ACCESS>(access), &handle, nullptr);
    if (status == 1) (void)FsaCloseAdapter(handle);  // only the open's status is told
    std::fflush(nullptr);
    _exit(static_cast<int>(status > 199 ? 199 : status));
}

class OpenChildTest : public ::testing::Test {
public:
    void TestBody() override { OpenChildMain(); }
};

inline const bool kOpenChildRegistered =
    (::testing::RegisterTest("OpenChildHelper", "OpenAndClose", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> ::testing::Test* { return new OpenChildTest; }),
     true);
}  // namespace open_test

// Files that still name it: the helper above is registered by the include.
#define OPEN_CHILD_HELPER()

#endif
