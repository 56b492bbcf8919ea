/*
 * Writes program text to a stream and reads input lines byte by byte from a descriptor.
 * PlainReadLine pulls each byte through ReadByte, which waits on vcux_WaitForInput and then
 * confirms readiness with a zero-timeout poll before reading.
 */
#include "cli/framework/plain_terminal.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "cli/framework/term_threads.h"

int PlainPrintOutput(FILE* out, const char* text) {
    if (text != nullptr)
        std::fprintf(out, "%s", text);
    std::fflush(out);
    return 1;
}

namespace {
// Waits for input, letting the other threads run while none is there.
// Returns 1 with one byte in *c, 0 at the end of input, -1 on an error.
FSA_NODISCARD int ReadByte(int fd, char* c) {
    for (;;) {
        if (!vcux_WaitForInput(fd, 100))
            continue;
        struct pollfd p;
        p.fd = fd;
        p.events = POLLIN;
        p.revents = 0;
        // A zero timeout only checks readiness, so the wait happens in vcux_WaitForInput.
        const int ready = poll(&p, 1, 0);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0 || (p.revents & POLLNVAL))
            return -1;
        ssize_t n = read(fd, c, 1);
        if (n == 1)
            return 1;
        if (n == 0)
            return 0;
        if (errno == EINTR || errno == EAGAIN)
            continue;
        return -1;
    }
}
}  // namespace

int PlainReadLine(int fd, char* out, int len) {
    if (out == nullptr || len < 1 || fd < 0)
        return 0;
    int count = 0;
    bool any = false;
    char c;
    int got;
    while ((got = ReadByte(fd, &c)) == 1) {
        any = true;
        if (c == '\n')
            break;
        // Bytes past len - 1 are read and dropped until the newline, keeping one slot for the
        // terminator.
        if (count < len - 1)
            out[count++] = c;
    }
    // Drops one trailing carriage return so CRLF lines match LF lines.
    if (count > 0 && out[count - 1] == '\r')
        --count;
    out[count] = '\0';
    // If bytes arrived before the end of input or an error, this returns 1 with what was kept.
    return any ? 1 : 0;
}
