// The one place the library reaches an adapter's special file: open, ioctl
// and close. The default backend speaks the emulator's protocol when the
// special file is a Unix-domain socket and uses the real system calls
// otherwise. Tests can install a scripted backend.
#ifndef FSA_UNIX_DRIVER_SEAM_H
#define FSA_UNIX_DRIVER_SEAM_H

// Each call returns what the system call would (-1 with errno set on failure).
struct VyxDriverBackend {
    virtual ~VyxDriverBackend() = default;
    virtual int Open(const char* path, int flags) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int Close(int fd) = 0;
};

// Installs a backend for the whole process; null restores the default.
void faux_SetDriverBackend(VyxDriverBackend* backend);

int faux_DevOpen(const char* path, int flags);
int faux_DevIoctl(int fd, unsigned long request, void* arg);
int faux_DevClose(int fd);

#endif
