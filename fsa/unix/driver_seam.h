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

// Host buffers the adapter writes into. A block can carry only a 32-bit
// address, so the seam hands out a 32-bit bus address for a buffer, as a
// driver maps memory for its adapter; the FIBs that carry one (the list of
// all disk sets) reach the emulator with the buffer's bytes, which come back
// into the buffer. 0 when no mapping is free (at most 16 at a time).
unsigned faux_MapHostBuffer(void* buffer, unsigned length);
void faux_UnmapHostBuffer(unsigned address);

#endif
