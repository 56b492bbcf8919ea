// Plain output and input, used when no curses screen runs ("-s", "-k" and
// batches): texts go to standard output as they are, lines are read whole.
#ifndef CLI_FRAMEWORK_PLAIN_TERMINAL_H
#define CLI_FRAMEWORK_PLAIN_TERMINAL_H

#include "fsa_types.h"

#include <cstdio>

// Writes `text` with "%s" and flushes; returns 1.
int PlainPrintOutput(FILE* out, const char* text);

// Reads one line from `fd` into `out` (a buffer of `len` bytes) without its
// line break: at most len - 1 characters; the rest of a longer line is
// skipped, so it never arrives as a line of its own. While no input is
// there it yields to the library's threads every tenth of a second.
// Returns 1 for a line (also a last line without a line break), 0 at the
// end of input or on a read error.
FSA_NODISCARD int PlainReadLine(int fd, char* out, int len);

#endif
