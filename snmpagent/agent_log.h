// The subagent's agent log and API log, and the one mutex of its MIB.
#ifndef SNMPAGENT_AGENT_LOG_H
#define SNMPAGENT_AGENT_LOG_H

#include <string>

#include "fsa_types.h"

// Stores the log names; an empty agent log name means standard output.
void apsSetVerboseFileName(const std::string& agentLog, const std::string& apiLog);
// Turns the logs on: writes the agent log header, starts the library trace.
void apsSetVerboseFileFlags(bool agentOn, bool apiOn);
// Appends a text to the agent log when it is on (opened and closed per text).
void apsWriteVerboseFile(const char* text);
// Writes a text to the API log when it is on.
void apiWriteVerboseFile(const char* text);
// Formats into the 512-byte log line and appends it to the agent log.
void apsLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Many lines of the agent log written together (a dump of every row): each
// is formatted as apsLog formats it, and the text goes to the log in pieces
// of about 64 KiB, so that thousands of lines cost a few writes rather than
// one (or an open, a write and a close) each. Written by flush and at the
// end of its scope.
class ApsLogBatch {
public:
    ApsLogBatch() = default;
    ~ApsLogBatch() { flush(); }
    ApsLogBatch(const ApsLogBatch&) = delete;
    ApsLogBatch& operator=(const ApsLogBatch&) = delete;
    void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void flush();

private:
    std::string text_;
};

bool apsAgentLogOn();
const std::string& apsAgentLogName();
// Turns both logs off and forgets the names (tests).
void apsResetLogsForTest();

// The MIB mutex. Create gives 1 on success, 0 on failure.
FSA_NODISCARD int os_createMIBmutex();
void os_obtainMIBmutex();
void os_releaseMIBmutex();
void os_destroyMIBmutex();
// Waits, holding the MIB mutex on entry and on return (it is released
// meanwhile, so that the thread being waited for can take it), until
// over(argument) or the monotonic clock (microseconds, faos_MonotonicUs)
// reaches deadlineUs (-1: no end). Woken by os_notifyMIBwaiters. True when over.
FSA_NODISCARD bool os_awaitUnderMIBmutex(bool (*over)(void*), void* argument, long long deadlineUs);
// Wakes the threads waiting in os_awaitUnderMIBmutex, to look again.
void os_notifyMIBwaiters();

// Holds the MIB mutex for a scope.
class MibLock {
public:
    MibLock() { os_obtainMIBmutex(); }
    ~MibLock() { os_releaseMIBmutex(); }
    MibLock(const MibLock&) = delete;
    MibLock& operator=(const MibLock&) = delete;
};

#endif
