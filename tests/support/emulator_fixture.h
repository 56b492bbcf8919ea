// Starts vyxemu under a fresh temporary root for one test, as a child in a
// session of its own, and stops it by its pid. It returns only once the
// emulator's sockets exist; every wait here is bounded.
//
//   EmulatorFixture emu;
//   ASSERT_TRUE(emu.start(R"({"adapters":[{"index":0}]})")) << emu.lastError();
//   setenv("VYX_ROOT", emu.root().c_str(), 1);
//   EXPECT_EQ(emu.ctl("fail ioctl SENDFIB errno 5"), "ok");
#ifndef VYX_TEST_SUPPORT_EMULATOR_FIXTURE_H
#define VYX_TEST_SUPPORT_EMULATOR_FIXTURE_H

#include <string>
#include <sys/types.h>
#include <vector>

// The vyxemu built with the tree (tests get VYXEMU_BIN), else $VYXEMU_BIN.
inline std::string DefaultVyxemuBinary() {
#ifdef VYXEMU_BIN
    return VYXEMU_BIN;
#else
    return "";
#endif
}

// The request a line of the daemon's log names: "ct N", "scsi N",
// "cluster N", "fib N" (a block sent plain or with a host buffer mapped
// for it) or "ioctl QUERY_DISK" / "ioctl DELETE_DISK"; "" for a line that
// names no such request (the open, the event channel's fetches). Read by
// hand: the fault tables read every line of thousands of runs.
std::string LoggedRequest(const std::string& line);

class EmulatorFixture {
public:
    explicit EmulatorFixture(std::string binary = DefaultVyxemuBinary());
    ~EmulatorFixture();  // stops the daemon and removes the root
    EmulatorFixture(const EmulatorFixture&) = delete;
    EmulatorFixture& operator=(const EmulatorFixture&) = delete;

    // Starts the daemon with configJson as its --config (empty: the default
    // single adapter). With useState the daemon also keeps ROOT/state.json,
    // so a later start() after stop() reloads what it saved. Returns false
    // with lastError() set when it did not come up.
    bool start(const std::string& configJson = "", bool useState = false);
    // Before start(): writes a file under the root (relative names a path
    // in it, its directories made), such as a state.json to start from or a
    // host disk's contents. False with lastError() set when it cannot.
    bool seed(const std::string& relative, const std::string& content);
    // SIGTERM, then SIGKILL after a bound; true when the daemon is gone.
    bool stop();
    // For a test that killed the daemon itself: true once it is gone (an
    // unreaped one counts), false after timeoutMs.
    bool waitDead(int timeoutMs) const { return waitGone(timeoutMs); }

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The temporary root (use it as VYX_ROOT); it stays until destruction.
    const std::string& root() const { return root_; }
    std::string devicePath(int index) const;
    std::string statePath() const { return root_ + "/state.json"; }
    // The daemon logs one line per driver request here.
    std::string logPath() const { return root_ + "/vyxemu.log"; }
    std::string log() const;
    const std::string& lastError() const { return error_; }

    // Sends one control command and returns the answer line ("ok ...",
    // "error ..."); a transport failure gives "error transport: ...".
    std::string ctl(const std::string& command) const;

private:
    bool makeRoot();
    bool waitGone(int timeoutMs) const;
    // Sets lastError() to error and closes the start's descriptors (-1: none).
    bool startFailed(const std::string& error, int watch, int childFd);

    std::string binary_;
    std::string root_;
    std::string error_;
    pid_t pid_ = 0;
};

#endif
