// TEMPORARY test-only stand-ins for the thread layer and the driver seam's
// default backend, until both land in the library. Every definition is weak,
// so the library's own wins as soon as it exists; delete this file then.
#include <cerrno>
#include <fcntl.h>
#include <pth.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "fsa/core/status.h"
#include "fsa/unix/driver_seam.h"
#include "fsa/unix/faos.h"

#define VYX_WEAK __attribute__((weak))

namespace {
void EnsurePth() {
    static bool started = false;
    if (!started) {
        started = true;
        pth_init();
    }
}

struct StubMutex {
    pth_mutex_t m;
    pth_t owner = nullptr;
    int count = 0;
};

struct StubSema {
    pth_mutex_t m;
    pth_cond_t c;
    int posted = 0;
};

VyxDriverBackend* g_backend = nullptr;
}  // namespace

VYX_WEAK void* faos_CreateMutex(const char*) {
    EnsurePth();
    StubMutex* m = new StubMutex;
    pth_mutex_init(&m->m);
    return m;
}
VYX_WEAK int faos_WaitForAndGetMutex(void* mutex) {
    EnsurePth();
    StubMutex* m = static_cast<StubMutex*>(mutex);
    if (m->count > 0 && m->owner == pth_self()) {
        ++m->count;
        return 1;
    }
    pth_mutex_acquire(&m->m, FALSE, nullptr);
    m->owner = pth_self();
    m->count = 1;
    return 1;
}
VYX_WEAK int faos_ReleaseMutex(void* mutex) {
    StubMutex* m = static_cast<StubMutex*>(mutex);
    if (m->count == 0 || m->owner != pth_self()) return 0;
    if (--m->count == 0) {
        m->owner = nullptr;
        pth_mutex_release(&m->m);
    }
    return 1;
}
VYX_WEAK int faos_DestroyMutex(void* mutex) {
    delete static_cast<StubMutex*>(mutex);
    return 1;
}
VYX_WEAK int faux_locked(void* mutex) { return mutex != nullptr && static_cast<StubMutex*>(mutex)->count > 0; }

VYX_WEAK void* faos_CreateSemaphore() {
    EnsurePth();
    StubSema* s = new StubSema;
    pth_mutex_init(&s->m);
    pth_cond_init(&s->c);
    return s;
}
VYX_WEAK int faos_WaitForSemaphore(void* sema, int) {
    StubSema* s = static_cast<StubSema*>(sema);
    pth_mutex_acquire(&s->m, FALSE, nullptr);
    while (!s->posted) pth_cond_await(&s->c, &s->m, nullptr);
    s->posted = 0;
    pth_mutex_release(&s->m);
    return 1;
}
VYX_WEAK int faos_SetSemaphore(void* sema) {
    StubSema* s = static_cast<StubSema*>(sema);
    pth_yield(nullptr);
    pth_mutex_acquire(&s->m, FALSE, nullptr);
    s->posted = 1;
    pth_cond_notify(&s->c, TRUE);
    pth_mutex_release(&s->m);
    pth_yield(nullptr);
    return 1;
}
VYX_WEAK int faos_ResetSemaphore(void*) { return 1; }
VYX_WEAK int faos_DestroySemaphore(void* sema) {
    delete static_cast<StubSema*>(sema);
    return 1;
}

VYX_WEAK unsigned long faos_CreateThread(FAOS_THREAD_START start, void* argument) {
    EnsurePth();
    pth_attr_t attr = pth_attr_new();
    pth_attr_set(attr, PTH_ATTR_STACK_SIZE, 0x40000);
    pth_attr_set(attr, PTH_ATTR_JOINABLE, FALSE);
    pth_t t = pth_spawn(attr, start, argument);
    pth_attr_destroy(attr);
    if (t == nullptr) FsaThrowStatus(493);
    return reinterpret_cast<unsigned long>(t);
}
VYX_WEAK void faos_SwitchThread() {
    EnsurePth();
    pth_yield(nullptr);
    pth_nap(pth_time(0, 50000));
}
VYX_WEAK void faos_Sleep(unsigned ms) {
    for (unsigned slept = 0; slept < ms; slept += 50) faos_SwitchThread();
}
VYX_WEAK void faux_InitSignal() {}
VYX_WEAK void faos_SetMutexWaitLimitForTest(unsigned) {}

VYX_WEAK void faux_SetDriverBackend(VyxDriverBackend* backend) { g_backend = backend; }
VYX_WEAK int faux_DevOpen(const char* path, int flags) {
    return g_backend != nullptr ? g_backend->Open(path, flags) : open(path, flags);
}
VYX_WEAK int faux_DevIoctl(int fd, unsigned long request, void* arg) {
    return g_backend != nullptr ? g_backend->Ioctl(fd, request, arg) : ioctl(fd, request, arg);
}
VYX_WEAK int faux_DevClose(int fd) { return g_backend != nullptr ? g_backend->Close(fd) : close(fd); }
