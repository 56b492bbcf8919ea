#include "safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int SafeOpenForWriting(const std::string& path, SafeOpenMode how, mode_t mode) {
    int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    if (how == SafeOpenMode::Append) flags |= O_APPEND;
    int fd = open(path.c_str(), flags);
    if (fd < 0 && errno == ENOENT) fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    // Back to blocking writes; the mode is set on what was opened.
    fcntl(fd, F_SETFL, flags & ~(O_NONBLOCK | O_CREAT | O_EXCL) & (O_APPEND));
    // A file of another owner keeps its mode; that is no reason to lose the
    // output.
    int chmodResult = fchmod(fd, mode);
    (void)chmodResult;
    if (how == SafeOpenMode::Truncate && ftruncate(fd, 0) != 0) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
    }
    return fd;
}

bool CanOpenForReading(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}
