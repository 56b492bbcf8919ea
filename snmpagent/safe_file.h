// Files at fixed names in shared directories (debug logs, pid file): never
// followed through a symbolic link, created exclusively when absent, refused
// when not a regular file; the mode is set on the open descriptor.
#ifndef SNMPAGENT_SAFE_FILE_H
#define SNMPAGENT_SAFE_FILE_H

#include <string>
#include <sys/types.h>

#include "fsa_types.h"

// Keep: neither emptied nor appended to (the caller decides).
enum class SafeOpenMode { Truncate, Append, Keep };

// A descriptor open for writing, or -1 with errno set (ELOOP for a link,
// EINVAL for something that is not a regular file).
FSA_NODISCARD int SafeOpenForWriting(const std::string& path, SafeOpenMode how, mode_t mode);

// Whether the file can be opened for reading (without waiting on a FIFO).
bool CanOpenForReading(const std::string& path);

#endif
