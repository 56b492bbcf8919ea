// TEMPORARY test-only stand-in for the driver seam's default backend, until
// it lands in the library. Every definition is weak, so the library's own
// wins as soon as it exists; delete this file then.
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "fsa/unix/driver_seam.h"

#define VYX_WEAK __attribute__((weak))

namespace {
VyxDriverBackend* g_backend = nullptr;
}  // namespace

VYX_WEAK void faux_SetDriverBackend(VyxDriverBackend* backend) { g_backend = backend; }
VYX_WEAK int faux_DevOpen(const char* path, int flags) {
    return g_backend != nullptr ? g_backend->Open(path, flags) : open(path, flags);
}
VYX_WEAK int faux_DevIoctl(int fd, unsigned long request, void* arg) {
    return g_backend != nullptr ? g_backend->Ioctl(fd, request, arg) : ioctl(fd, request, arg);
}
VYX_WEAK int faux_DevClose(int fd) { return g_backend != nullptr ? g_backend->Close(fd) : close(fd); }
