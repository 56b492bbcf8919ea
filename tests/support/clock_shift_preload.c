/* Preloaded (LD_PRELOAD) into one program by the tests, to set that
 * program's time of day back or forward while the host's clock stays as it
 * is: gettimeofday, time and clock_gettime of the real-time clocks answer
 * the host's time plus a shift, so the program and every library it links
 * (GNU Pth's scheduler among them) see the clock stepped. The monotonic
 * clocks are left alone.
 *
 * The shift is read from the file named by VYX_TEST_CLOCK_SHIFT_FILE: a
 * number of seconds (negative: back), optionally followed by a time of the
 * monotonic clock in microseconds from which it holds (no shift before).
 * No file, or no number in it, is no shift. A thread of the shim's own
 * reads the file every 10 ms, and so does a clock read 10 ms after the one
 * that last read it, so a test steps the clock of a running program by
 * rewriting the file (whole, by a rename). Once a new shift is in effect,
 * the shim writes what the file said to FILE.seen.PID, so that a test
 * knows when the program's clock has stepped, whether or not the program
 * reads its clock. The thread takes no signal: the program's own threads
 * get them all, as without the shim. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

typedef int (*clock_fn)(clockid_t, struct timespec*);

static int HostClock(clockid_t id, struct timespec* ts) {
    static clock_fn real;
    clock_fn fn = __atomic_load_n(&real, __ATOMIC_ACQUIRE);
    if (fn == NULL) {
        fn = (clock_fn)dlsym(RTLD_NEXT, "clock_gettime");
        if (fn != NULL) __atomic_store_n(&real, fn, __ATOMIC_RELEASE);
    }
    if (fn != NULL) return fn(id, ts);
    return (int)syscall(SYS_clock_gettime, id, ts);
}

static long long MonotonicUs(void) {
    struct timespec now;
    if (HostClock(CLOCK_MONOTONIC, &now) != 0) return 0;
    return (long long)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

/* What the file says; 0 seconds from 0 when it says nothing. */
static void ReadShift(long long* seconds, long long* fromUs) {
    *seconds = 0;
    *fromUs = 0;
    const char* path = getenv("VYX_TEST_CLOCK_SHIFT_FILE");
    if (path == NULL || *path == '\0') return;
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    char text[64];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return;
    text[n] = '\0';
    char* end = NULL;
    const long long s = strtoll(text, &end, 10);
    if (end == text) return;
    char* after = NULL;
    const long long from = strtoll(end, &after, 10);
    *seconds = s;
    *fromUs = after == end ? 0 : from;
}

/* Tells the test that the shift read is in effect. */
static void Acknowledge(long long seconds, long long fromUs) {
    const char* path = getenv("VYX_TEST_CLOCK_SHIFT_FILE");
    char name[4096], text[64];
    if (path == NULL || snprintf(name, sizeof name, "%s.seen.%ld", path, (long)getpid()) >= (int)sizeof name) return;
    const int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return;
    const int n = snprintf(text, sizeof text, "%lld %lld\n", seconds, fromUs);
    if (write(fd, text, (size_t)n) != n) {
        /* the test waits on: nothing more to do here */
    }
    close(fd);
}

static long long g_seconds, g_fromUs, g_nextLookUs;
static int g_told;

/* Reads the file again and puts what it says in effect. */
static void LookAgain(long long now) {
    long long s, from;
    ReadShift(&s, &from);
    const int changed =
        s != __atomic_load_n(&g_seconds, __ATOMIC_RELAXED) || from != __atomic_load_n(&g_fromUs, __ATOMIC_RELAXED);
    __atomic_store_n(&g_seconds, s, __ATOMIC_RELAXED);
    __atomic_store_n(&g_fromUs, from, __ATOMIC_RELAXED);
    __atomic_store_n(&g_nextLookUs, now + 10000, __ATOMIC_RELAXED);
    if (changed || !__atomic_exchange_n(&g_told, 1, __ATOMIC_RELAXED)) Acknowledge(s, from);
}

/* The shift in microseconds now. */
static long long ShiftUs(void) {
    const long long now = MonotonicUs();
    if (now >= __atomic_load_n(&g_nextLookUs, __ATOMIC_RELAXED)) LookAgain(now);
    if (now < __atomic_load_n(&g_fromUs, __ATOMIC_RELAXED)) return 0;
    return __atomic_load_n(&g_seconds, __ATOMIC_RELAXED) * 1000000;
}

static void* Watch(void* unused) {
    (void)unused;
    for (;;) {
        LookAgain(MonotonicUs());
        const struct timespec pause = {0, 10000000};
        nanosleep(&pause, NULL);
    }
    return NULL;
}

/* Starts the watching thread, with every signal blocked, when the program
 * starts. */
__attribute__((constructor)) static void StartWatching(void) {
    const char* path = getenv("VYX_TEST_CLOCK_SHIFT_FILE");
    if (path == NULL || *path == '\0') return;
    sigset_t all, was;
    sigfillset(&all);
    if (pthread_sigmask(SIG_SETMASK, &all, &was) != 0) return;
    pthread_t thread;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_attr_setstacksize(&attr, 64 * 1024);
        if (pthread_create(&thread, &attr, Watch, NULL) != 0) {
            /* the clock reads look at the file themselves */
        }
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &was, NULL);
}

static void Shift(struct timespec* ts) {
    const long long shift = ShiftUs();
    long long ns = (long long)ts->tv_nsec + shift % 1000000 * 1000;
    long long sec = (long long)ts->tv_sec + shift / 1000000;
    while (ns < 0) {
        ns += 1000000000;
        --sec;
    }
    while (ns >= 1000000000) {
        ns -= 1000000000;
        ++sec;
    }
    ts->tv_sec = (time_t)sec;
    ts->tv_nsec = (long)ns;
}

int clock_gettime(clockid_t id, struct timespec* ts) {
    const int rc = HostClock(id, ts);
    if (rc == 0 && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE)) Shift(ts);
    return rc;
}

int gettimeofday(struct timeval* tv, void* tz) {
    (void)tz;
    struct timespec now;
    if (HostClock(CLOCK_REALTIME, &now) != 0) return -1;
    Shift(&now);
    tv->tv_sec = now.tv_sec;
    tv->tv_usec = now.tv_nsec / 1000;
    return 0;
}

time_t time(time_t* out) {
    struct timespec now;
    if (HostClock(CLOCK_REALTIME, &now) != 0) return (time_t)-1;
    Shift(&now);
    if (out != NULL) *out = now.tv_sec;
    return now.tv_sec;
}
