#!/bin/sh
# bench/list_bench.sh [BUILD_DIR]
#
# What one request of a container listing costs end to end: the time of
# `vyxcli open vyx0 : container list : close` against vyxemu divided by the
# FIBs the run sends, beside the time of a bare round trip of 512 bytes
# over a Unix-domain socket between two processes (the least a request of
# the emulator's protocol can cost), both measured in each round of the
# same run. Printed per container count: the ratio's median and its spread
# over the rounds (goal: median <= 2), and the FIBs of one listing, which
# the emulator's speed must not change: with this script's layout (n
# volumes on 8 disks of 2 buses, 64 container slots) 178, 448, 1249 and
# 2293 FIBs at 0, 8, 32 and 64 containers. What they are for:
#   - the open, 10: the adapter's information (FIB 703) twice, the pause
#     check (704), the revision check (701), the SCSI method (CT 64), a SCSI
#     request (9), the container options (CT 73), the miscellaneous status
#     (CT 87), the container count (CT 4) and the adapter's jobs (FIB 700);
#   - the listing's checks that nothing changed under its walk, 3: the
#     configuration's generation (CT 11) at its start and at its end, and the
#     container count (CT 4) again;
#   - the partition cache, read once, 37 and up: its generation (CT 11), the
#     size of the in-memory partition table (CT 2) and the table (CT 85, 160
#     bytes an entry: one packet up to 432 bytes, else the first packet, a
#     piece per 432 bytes and the stop), the slice count (CT 1) twice, and
#     per disk its master block (CT 15) twice, its slice (CT 63), its drive's
#     disk-set information (FIB 550) and, on a disk that holds partitions,
#     its partition table (CT 86, in pieces past 432 bytes);
#   - per container slot (64), its description (CT 178, 840 bytes): 4 for
#     a container (the first packet, two pieces and the stop), 2 for a slot
#     without one (the first packet and the stop: the emulator answers "no
#     container" with no bytes);
#   - per container (n), 30: three more descriptions (12), its partitions
#     read one by one (CT 3, 8), its delay (CT 58), name (CT 130), whether
#     its number is in use (CT 153), the identity of its partition (CT 167),
#     its disk's slice (CT 63) and disk-set information (FIB 550, twice), its
#     jobs (FIB 700, twice) and the container count (CT 4); and once, when
#     there are containers, one identity (CT 165).
# So 10 + 3 + 37 + 64 x 2 = 178 at 0 containers; at 8, the table (9
# entries) in 6 packets and 8 disk tables make the cache 50, and 10 + 3 +
# 50 + 8 x 4 + 56 x 2 + 8 x 30 + 1 = 448. (The start-up below weighs on
# the figure per FIB the more, the fewer FIBs a listing sends: at 0
# containers it is about half of it.)
# After them, two more figures of the same run: six listings' cost on an
# adapter without its event page beside their cost with it (goal: at most
# 1.1 times), and the requests of one container list under an event at
# every generation read (LIST_BENCH_PAGE_COUNT containers, default 8).
# A listing is timed only when it was whole: every container of the layout
# has its row and no command failed; otherwise the script fails.
# What the ratio can come down to: per FIB vyxcli makes one send and one
# read, the emulator a poll, a read and a send (the reference: two calls on
# each side), and neither builds anything (the emulator answers from the
# container model it keeps; a request that only reads never makes it
# rebuild). The rest is vyxcli's own start-up (loading, the message
# catalogue), spread over the FIBs: it weighs most at 0 containers, and it
# is what grows most on a loaded machine, so read that count's figure with
# the load in mind.
# Sizes (environment): LIST_BENCH_COUNTS ("0 8 32 64"), LIST_BENCH_ROUNDS
# (7), LIST_BENCH_RUNS (listings per round, 5), LIST_BENCH_TRIPS (round
# trips per reference measurement, 20000). Everything runs under a
# temporary directory; every emulator started is stopped by its pid.
set -eu

build=${1:-build/ci}
build=$(cd "$build" && pwd)
counts=${LIST_BENCH_COUNTS:-0 8 32 64}
rounds=${LIST_BENCH_ROUNDS:-7}
runs=${LIST_BENCH_RUNS:-5}
trips=${LIST_BENCH_TRIPS:-20000}
for prog in vyxemu vyxcli; do
    [ -x "$build/$prog" ] || { echo "no $build/$prog: build first" >&2; exit 1; }
done
cc=${CC:-cc}
command -v "$cc" >/dev/null || { echo "needs a C compiler ($cc)" >&2; exit 1; }

work=$(mktemp -d /tmp/vyx-list-bench-XXXXXX)
cleanup() {
    for f in "$work"/*/emu.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true; done
    sleep 0.3
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

# The reference: a parent sends 512 bytes, the child reads them and sends
# 512 back, N times; prints nanoseconds per round trip.
cat > "$work/trip.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int whole(int fd, char* b, int n, int out) {
    int done = 0;
    while (done < n) {
        ssize_t r = out ? write(fd, b + done, (size_t)(n - done)) : read(fd, b + done, (size_t)(n - done));
        if (r <= 0) return -1;
        done += (int)r;
    }
    return 0;
}

int main(int argc, char** argv) {
    int n = argc > 1 ? atoi(argv[1]) : 10000, sv[2];
    char b[512] = {0};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 1;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(sv[0]);
        while (whole(sv[1], b, 512, 0) == 0 && whole(sv[1], b, 512, 1) == 0) {}
        _exit(0);
    }
    close(sv[1]);
    struct timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    for (int i = 0; i < n; ++i)
        if (whole(sv[0], b, 512, 1) != 0 || whole(sv[0], b, 512, 0) != 0) return 1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    close(sv[0]);
    waitpid(child, NULL, 0);
    printf("%.1f\n", ((t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec)) / n);
    return 0;
}
EOF
"$cc" -O2 -o "$work/trip" "$work/trip.c"

. "$(dirname "$0")/layout.sh"

ctl() { "$build/vyxemu" --root "$work/c$1/root" --ctl "$2"; }
# (vyxcli ends non-zero for an empty list: the run is judged by its output.)
list() { VYX_ROOT=$work/c$1/root "$build/vyxcli" open vyx0 : container list : close >"$work/c$1/list.out${2:-}" 2>&1 || true; }
# The listing of $1 containers in $2 is whole: no command failed, and each
# container 0 .. $1 - 1 has its row.
whole() {
    if grep -q "Command Error" "$2" ||
        [ "$(awk '/^ ?[0-9]+    [A-Z]/ { seen[$1] = 1 } END { n = 0; for (i in seen) n++; print n }' "$2")" -ne "$1" ]; then
        echo "bench/list_bench.sh: NOT WHOLE, no figures: container list of $1 containers:" >&2
        cat "$2" >&2
        exit 1
    fi
}
now_ns() { date +%s%N; }

for n in $counts; do
    mkdir -p "$work/c$n/root"
    config 1 "$n" > "$work/c$n/config.json"
    "$build/vyxemu" --root "$work/c$n/root" --config "$work/c$n/config.json" --daemon --pidfile "$work/c$n/emu.pid"
    # One listing first (the run's own start-up costs settle), then its FIBs.
    list "$n"
    whole "$n" "$work/c$n/list.out"
    ctl "$n" "reset counters" >/dev/null
    list "$n"
    whole "$n" "$work/c$n/list.out"
    ctl "$n" counts | tr ' ' '\n' | awk -F= '/^fib\./ { s += $2 } END { print s + 0 }' > "$work/c$n/fibs"
done

# Each round measures the reference and then every count, so that the load
# of the machine weighs on all alike; the ratios are kept per round.
r=0
while [ "$r" -lt "$rounds" ]; do
    trip=$("$work/trip" "$trips")
    for n in $counts; do
        fibs=$(cat "$work/c$n/fibs")
        t0=$(now_ns)
        i=0
        while [ "$i" -lt "$runs" ]; do
            list "$n" ".$i"
            i=$((i + 1))
        done
        t1=$(now_ns)
        i=0
        while [ "$i" -lt "$runs" ]; do
            whole "$n" "$work/c$n/list.out.$i"
            i=$((i + 1))
        done
        awk -v t=$((t1 - t0)) -v k="$runs" -v f="$fibs" -v ref="$trip" \
            'BEGIN { printf "%.1f %.3f\n", t / (k * f), t / (k * f) / ref }' >> "$work/c$n/ratios"
    done
    echo "$trip" >> "$work/trips"
    r=$((r + 1))
done

echo "vyxcli container list against vyxemu: time per FIB beside a bare 512-byte Unix-socket round trip (same run)"
sort -n "$work/trips" | awk '{ v[NR] = $1 } END {
    printf "reference round trip: median %.1f us (%.1f-%.1f over %d rounds)\n", v[int((NR + 1) / 2)] / 1000, v[1] / 1000, v[NR] / 1000, NR }'
for n in $counts; do
    fibs=$(cat "$work/c$n/fibs")
    case $n in
        0) expected=178 ;; 8) expected=448 ;; 32) expected=1249 ;; 64) expected=2293 ;; *) expected= ;;
    esac
    note="no reference count"
    if [ -n "$expected" ]; then
        note="as before"
        [ "$fibs" -eq "$expected" ] || note="CHANGED from $expected"
    fi
    sort -n -k2 "$work/c$n/ratios" | awk -v n="$n" -v f="$fibs" -v note="$note" '{ c[NR] = $1; v[NR] = $2 } END {
        m = int((NR + 1) / 2)
        printf "%2d containers: %d FIBs (%s); %.1f us per FIB; ratio median %.2f, spread %.2f-%.2f (goal <= 2: %s)\n",
            n, f, note, c[m] / 1000, v[m], v[1], v[NR], (v[m] <= 2 ? "met" : "NOT met") }'
done

# A listing's cost without the adapter's event page (what a driver that has
# none offers: the walks cannot ask whether an event is queued, and rely on
# the generation) beside its cost with it: two emulators of one layout, the
# page file of one removed before vyxcli opens it, a batch of six listings
# timed on each in turn in every round (goal: without the page at most 1.1
# times with it).
pages_n=${LIST_BENCH_PAGE_COUNT:-8}
batch="container list : disk list : disk show space : disk show partition : task list : container show failover"
for side in page nopage; do
    pd=$work/$side
    mkdir -p "$pd/root"
    config 1 "$pages_n" > "$pd/config.json"
    "$build/vyxemu" --root "$pd/root" --config "$pd/config.json" --daemon --pidfile "$pd/emu.pid"
done
rm -f "$work/nopage/root/dev/vyx0.events"
[ -e "$work/page/root/dev/vyx0.events" ] || { echo "the emulator keeps no event page" >&2; exit 1; }
batch_on() { VYX_ROOT=$work/$1/root "$build/vyxcli" open vyx0 : $batch : close >"$work/$1/batch.out" 2>&1 || true; }
for side in page nopage; do
    batch_on "$side"
    if grep -q "Command Error" "$work/$side/batch.out" || ! grep -Eq "^ ?$((pages_n - 1)) " "$work/$side/batch.out"; then
        echo "the listings failed ($side):" >&2; cat "$work/$side/batch.out" >&2; exit 1
    fi
done
r=0
while [ "$r" -lt "$rounds" ]; do
    for side in page nopage; do
        t0=$(now_ns)
        i=0
        while [ "$i" -lt "$runs" ]; do
            batch_on "$side"
            i=$((i + 1))
        done
        t1=$(now_ns)
        echo $((t1 - t0)) > "$work/$side/t"
    done
    awk -v a="$(cat "$work/page/t")" -v b="$(cat "$work/nopage/t")" -v k="$runs" \
        'BEGIN { printf "%.1f %.1f %.3f\n", a / k / 1e6, b / k / 1e6, b / a }' >> "$work/page_ratios"
    r=$((r + 1))
done
sort -n -k3 "$work/page_ratios" | awk -v n="$pages_n" '{ a[NR] = $1; b[NR] = $2; v[NR] = $3 } END {
    m = int((NR + 1) / 2)
    printf "six listings at %d containers: %.1f ms with the event page, %.1f ms without; ratio median %.2f, spread %.2f-%.2f (goal <= 1.1: %s)\n",
        n, a[m], b[m], v[m], v[1], v[NR], (v[m] <= 1.1 ? "met" : "NOT met") }'

# One listing under an event at every generation read (each read of the
# configuration age is met by a change event just before it is served): the
# requests it sends and its time, beside a quiet listing's. It ends within
# the walk budget, showing the table or saying plainly that the
# configuration kept changing.
sd=$work/storm
mkdir -p "$sd/root"
config 1 "$pages_n" > "$sd/config.json"
"$build/vyxemu" --root "$sd/root" --config "$sd/config.json" --daemon --pidfile "$sd/emu.pid"
storm_list() { VYX_ROOT=$sd/root "$build/vyxcli" open vyx0 : container list : close >"$sd/list.out" 2>&1 || true; }
storm_list
"$build/vyxemu" --root "$sd/root" --ctl "reset counters" >/dev/null
storm_list
quiet=$("$build/vyxemu" --root "$sd/root" --ctl counts | tr ' ' '\n' | awk -F= '/^fib\./ { s += $2 } END { print s + 0 }')
"$build/vyxemu" --root "$sd/root" --ctl "fail ct 11 always meanwhile aif 0 700 1 0 3" >/dev/null
"$build/vyxemu" --root "$sd/root" --ctl "reset counters" >/dev/null
t0=$(now_ns)
storm_list
t1=$(now_ns)
stormy=$("$build/vyxemu" --root "$sd/root" --ctl counts | tr ' ' '\n' | awk -F= '/^fib\./ { s += $2 } END { print s + 0 }')
if grep -q "changed during the request" "$sd/list.out"; then shown="said the configuration kept changing"
elif grep -Eq "^ ?$((pages_n - 1)) " "$sd/list.out" && ! grep -q "Command Error" "$sd/list.out"; then shown="showed the table"
else echo "the listing under events failed:" >&2; cat "$sd/list.out" >&2; exit 1; fi
awk -v q="$quiet" -v s="$stormy" -v t=$((t1 - t0)) -v how="$shown" -v n="$pages_n" 'BEGIN {
    printf "container list at %d containers under an event at every generation read: %d FIBs (%.1f times a quiet listing'"'"'s %d) in %.2f s; it %s\n",
        n, s, s / q, q, t / 1e9, how }'
