// The agent log, the API log and the MIB mutex.
//
// Lock order. Three kinds of lock meet in the agent: the MIB mutex (here),
// the library's API mutex of each open adapter (held by a library call for
// its whole length) and the library's task-callback manager of each adapter
// (held while it calls the task-progress callbacks). The fixed order is
//
//     MIB mutex  ->  API mutex  ->  task-callback manager
//
// a thread may take a later lock while it holds an earlier one, never the
// other way round:
// - a reload reads the adapters on a thread of its own without the MIB
//   mutex, and takes it only to copy what it starts from and to put in what
//   it read; a get or get-next holding the MIB mutex waits for a reload in
//   os_awaitUnderMIBmutex, which releases it meanwhile;
// - the general callback runs on an adapter's event thread holding no
//   library lock; it reads what the mapping needs from the adapter (a
//   container's information for the range checks) first, then takes the
//   MIB mutex to map the event;
// - a reopen attempt reads the adapter without the MIB mutex and takes it
//   to put the open in its row;
// - the task-progress callback is called with the callback manager held
//   (and, while FsaGetTaskProgress registers it, with the API mutex held
//   too), so it never waits for the MIB mutex: it queues the report, and
//   the main loop maps it under the MIB mutex;
// - adapters are closed without the MIB mutex; before the adapters close,
//   event mapping stops, so a callback that waited for the MIB mutex
//   returns without a library call. An open a reload gives up is closed
//   later by the main loop, and is listed as given up (under the MIB mutex)
//   until then, so its callbacks map nothing either;
// - callbacks are registered without the MIB mutex, at start-up and by a
//   reopen attempt; the task callback the registration calls never waits
//   for the MIB mutex anyway.
// A trap is sent after the MIB mutex is released.
#include "agent_log.h"

#include <pth.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "fsa/unix/faos.h"
#include "fsa_bridge.h"
#include "safe_file.h"

namespace {
bool agentdebug = false;
bool apidebug = false;
std::string agent_log_file;
std::string api_log_file;
constexpr size_t kLogLine = 512;
constexpr mode_t kLogMode = 0644;

pth_mutex_t mutex = PTH_MUTEX_INIT;
bool mutexCreated = false;
pth_cond_t mutexWaiters = PTH_COND_INIT;

bool ToStdout() { return agent_log_file == "stdout"; }

void WriteAll(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}
}  // namespace

void apsSetVerboseFileName(const std::string& agentLog, const std::string& apiLog) {
    agent_log_file = agentLog.empty() ? "stdout" : agentLog.substr(0, 511);
    api_log_file = apiLog.substr(0, 511);
}

void apsSetVerboseFileFlags(bool agentOn, bool apiOn) {
    if (agentOn) {
        agentdebug = true;
        if (ToStdout()) {
            std::printf("Agent Log File = stdout\n\n");
            std::fflush(stdout);
        } else {
            int fd = SafeOpenForWriting(agent_log_file, SafeOpenMode::Truncate, kLogMode);
            if (fd >= 0) {
                char line[kLogLine];
                std::snprintf(line, sizeof line, "Agent Log File = %s\n\n", agent_log_file.c_str());
                WriteAll(fd, line);
                close(fd);
            }
        }
    }
    if (apiOn) {
        apidebug = true;
        AgentApiTraceStart(api_log_file);
    }
}

void apsWriteVerboseFile(const char* text) {
    if (!agentdebug) return;
    if (ToStdout()) {
        std::printf("%s", text);
        std::fflush(stdout);
        return;
    }
    int fd = SafeOpenForWriting(agent_log_file, SafeOpenMode::Append, kLogMode);
    if (fd < 0) return;
    WriteAll(fd, text);
    close(fd);
}

void apiWriteVerboseFile(const char* text) {
    if (!apidebug) return;
    AgentApiTracePrintf(text);
}

namespace {
// One line of the log, cut to kLogLine bytes.
struct LogLine {
    char text[kLogLine];
};
LogLine FormatLine(const char* format, va_list ap) {
    LogLine line;
    std::vsnprintf(line.text, sizeof line.text, format, ap);
    return line;
}
}  // namespace

void apsLog(const char* format, ...) {
    if (!agentdebug) return;
    va_list ap;
    va_start(ap, format);
    const LogLine line = FormatLine(format, ap);
    va_end(ap);
    apsWriteVerboseFile(line.text);
}

void ApsLogBatch::line(const char* format, ...) {
    if (!agentdebug) return;
    va_list ap;
    va_start(ap, format);
    const LogLine line = FormatLine(format, ap);
    va_end(ap);
    text_ += line.text;
    constexpr size_t kPiece = 64 * 1024;
    if (text_.size() >= kPiece) flush();
}

void ApsLogBatch::flush() {
    if (text_.empty()) return;
    apsWriteVerboseFile(text_.c_str());
    text_.clear();
}

bool apsAgentLogOn() { return agentdebug; }
const std::string& apsAgentLogName() { return agent_log_file; }

void apsResetLogsForTest() {
    agentdebug = apidebug = false;
    agent_log_file.clear();
    api_log_file.clear();
}

int os_createMIBmutex() {
    if (!pth_mutex_init(&mutex)) {
        apsLog("mutex init failed\n");
        return 0;
    }
    mutexCreated = true;
    return 1;
}

void os_obtainMIBmutex() {
    if (!mutexCreated || !pth_mutex_acquire(&mutex, FALSE, nullptr)) apsLog("mutex lock failed\n");
}

void os_releaseMIBmutex() {
    if (!mutexCreated || !pth_mutex_release(&mutex)) apsLog("mutex unlock failed\n");
}

void os_destroyMIBmutex() {
    // Pth mutexes hold no resources; destroying one only means it is no
    // longer used.
    if (!mutexCreated) {
        apsLog("mutex destroy failed\n");
        return;
    }
    mutexCreated = false;
}

bool os_awaitUnderMIBmutex(bool (*over)(void*), void* argument, long long deadlineUs) {
    if (over(argument)) return true;
    const FAOS_DEADLINE_EVENT deadline(deadlineUs);
    if (!deadline.made()) return false;
    pth_event_t end = deadline.event();
    // Known to the idle stand-in: what ends the wait, and when.
    FAOS_KNOWN_WAIT known;
    known.satisfied = over;
    known.argument = argument;
    known.deadlineUs = deadlineUs;
    faos_BeginKnownWait(&known);
    bool done = false;
    for (;;) {
        if ((done = over(argument))) break;
        if (deadline.passed()) break;
        pth_cond_await(&mutexWaiters, &mutex, end);
    }
    faos_EndKnownWait(&known);
    return done;
}

void os_notifyMIBwaiters() { pth_cond_notify(&mutexWaiters, TRUE); }
