#!/bin/sh
# bench/snmp_bench.sh [BUILD_DIR]
#
# BUILD_DIR (build/ci when not given) holds vyxemu, vyxsnmpd and vyxcli. The
# memory goals are judged on a release build, what ships (cmake -S . -B
# build/rel -DCMAKE_BUILD_TYPE=Release, then give build/rel); the figures of
# another build say so.
#
# Figures of vyxsnmpd (and of vyxcli idle at its prompt and starting up)
# against emulated adapters, each beside a reference measured in the same
# run, each judged against its goal:
#   - resident memory with 4 adapters of N containers each (goal: below 8 MiB);
#   - resident memory with 1 adapter of 1280 disks after reloads of it
#     (goal: below 8 MiB), with the longest request started during one;
#   - idle CPU, all measured over the same seconds so that the load of the
#     machine weighs on each alike, beside a bare process that waits on a
#     descriptor and wakes 20 times a second, on the same 50 ms marks of
#     the clock as the library's poll, the least an idle process polling at
#     that pace can cost (a second one beside it shows how far two
#     processes alike differ on the machine):
#       the agent with 1 adapter and with 4 adapters (goal: <= 1.3 x the
#       bare waker; and 4 adapters <= 1 x 1 adapter),
#       vyxcli at its curses prompt with an adapter open, in a tmux pane
#       (goal: <= 1.5 x the bare waker run in a pane of the same tmux
#       server, since a process in a pane costs more whatever it runs);
#     with perf at hand, the wake-ups (context switches) and system calls of
#     each are counted too: those counts do not depend on the load, so read
#     them where the CPU figures are noisy;
#   - time per varbind of walks of the agent's whole subtree against walks
#     of snmpd's own mib-2 tables through the same snmpd, at each load (the
#     number of walkers running at once) (goal: ratio <= 2.2 at every load);
#   - how long an adapter event (a drive failure, a container deleted with
#     vyxcli) takes to reach snmptrapd as its trap (goal: below 2 s);
#   - vyxcli's start-up: bench/list_bench.sh at 0 containers (goal: <= 2).
# Figures are printed only for readings that were whole: every adapter is
# served with status 3 and with every disk and container of its layout as
# rows, and the agent logged no reading that failed, ended early or kept the
# rows read before. Otherwise the script fails with what was not whole.
# Everything runs pinned to the CPUs in SNMP_BENCH_CPUS ("0,1"; empty: not
# pinned), with taskset.
# Sizes (environment): SNMP_BENCH_CONTAINERS (64), SNMP_BENCH_IDLE_SECONDS
# (20), SNMP_BENCH_IDLE_ROUNDS (3: the idle figures are measured that many
# times over and each ratio is the median of the rounds' ratios, with their
# spread beside it, since the reference itself moves with the machine's
# state from one stretch of seconds to the next), SNMP_BENCH_WALKS (3
# rounds at each load), SNMP_BENCH_LOADS ("1 8
# 30"), SNMP_BENCH_STARTUP_ROUNDS (rounds of the start-up figure, 5; 0
# leaves it out), SNMP_BENCH_RELOADS (reloads of the 1280 disks, 3). Everything runs on loopback ports of its own under a
# temporary directory; every process started is stopped by its pid.
set -eu

cpus=${SNMP_BENCH_CPUS-0,1}
if [ -n "$cpus" ] && [ -z "${SNMP_BENCH_PINNED:-}" ] && command -v taskset >/dev/null; then
    SNMP_BENCH_PINNED=$cpus exec taskset -c "$cpus" sh "$0" "$@"
fi

build=${1:-build/ci}
build=$(cd "$build" && pwd)
containers=${SNMP_BENCH_CONTAINERS:-64}
idle=${SNMP_BENCH_IDLE_SECONDS:-20}
idle_rounds=${SNMP_BENCH_IDLE_ROUNDS:-3}
walks=${SNMP_BENCH_WALKS:-3}
loads=${SNMP_BENCH_LOADS:-1 8 30}
startup_rounds=${SNMP_BENCH_STARTUP_ROUNDS:-5}
reloads_large=${SNMP_BENCH_RELOADS:-3}
for prog in vyxemu vyxsnmpd vyxcli; do
    [ -x "$build/$prog" ] || { echo "no $build/$prog: build first" >&2; exit 1; }
done
for tool in /usr/sbin/snmpd /usr/sbin/snmptrapd /usr/bin/snmpwalk /usr/bin/snmpget; do
    [ -x "$tool" ] || { echo "needs $tool (net-snmp)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vyx-snmp-bench-XXXXXX)
pids=""
tmux_socket=vyx-snmp-bench-$$
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    if command -v tmux >/dev/null; then tmux -L "$tmux_socket" kill-server 2>/dev/null || true; fi
    for f in "$work"/*/emu.pid; do [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true; done
    sleep 0.3
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {  # $1: tcp or udp
    python3 -c "import socket,sys
s=socket.socket(socket.AF_INET, socket.SOCK_STREAM if sys.argv[1]=='tcp' else socket.SOCK_DGRAM)
s.bind(('127.0.0.1',0)); print(s.getsockname()[1])" "$1"
}

. "$(dirname "$0")/layout.sh"


# Starts emulator, trap sink, snmpd and the agent for $2 adapters under $work/$1.
start_stack() {
    dir=$work/$1
    mkdir -p "$dir/root/etc/snmp" "$dir/root/tmp" "$dir/persist"
    if [ -n "${3:-}" ]; then cp "$3" "$dir/config.json"; else config "$2" "$containers" > "$dir/config.json"; fi
    "$build/vyxemu" --root "$dir/root" --config "$dir/config.json" --daemon --pidfile "$dir/emu.pid"
    udp=$(free_port udp); smux=$(free_port tcp); traps=$(free_port udp)
    echo "$udp" > "$dir/udp"
    printf 'disableAuthorization yes\n' > "$dir/snmptrapd.conf"
    SNMP_PERSISTENT_DIR=$dir/persist MIBS= /usr/sbin/snmptrapd -f -C -c "$dir/snmptrapd.conf" -On \
        -Lf "$dir/traps.log" "udp:127.0.0.1:$traps" >/dev/null 2>&1 &
    pids="$pids $!"
    printf 'agentaddress udp:127.0.0.1:%s\nrocommunity public 127.0.0.1\nsmuxsocket 127.0.0.1:%s\nsmuxpeer .1.3.6.1.4.1.32473.10.1.1 bench-pw\ntrap2sink 127.0.0.1:%s public\n' \
        "$udp" "$smux" "$traps" > "$dir/snmpd.conf"
    SNMP_PERSISTENT_DIR=$dir/persist MIBS= /usr/sbin/snmpd -f -C -c "$dir/snmpd.conf" -Lf "$dir/snmpd.log" \
        -p "$dir/snmpd.pid" >/dev/null 2>&1 &
    pids="$pids $!"
    printf 'smuxsocket 127.0.0.1:%s\nvyx_gen 1.3.6.1.4.1.32473.10.1.1 bench-pw\n' "$smux" > "$dir/root/etc/snmp/vyx.peers"
    printf 'vyx-generic 1.3.6.1.4.1.32473.10.1.1\n' > "$dir/root/etc/snmp/vyx.defs"
    wait_for 150 snmp_get "$dir" 1.3.6.1.2.1.1.3.0 || { echo "snmpd did not start" >&2; exit 1; }
    VYX_ROOT=$dir/root "$build/vyxsnmpd" -v > "$dir/agent.out" 2>&1 &
    agent=$!
    pids="$pids $agent"
    echo "$agent" > "$dir/agent.pid"
    wait_for 300 served "$dir" "$2" || { echo "the agent did not come up" >&2; cat "$dir/agent.out" >&2; exit 1; }
}

snmp_get() { MIBS= /usr/bin/snmpget -v2c -c public -On -t 2 -r 0 "127.0.0.1:$(cat "$1/udp")" "$2"; }
snmp_bulkwalk() { MIBS= /usr/bin/snmpbulkwalk -v2c -c public -On -t 5 -r 0 "127.0.0.1:$(cat "$1/udp")" "$2"; }
not_whole() {
    echo "bench/snmp_bench.sh: NOT WHOLE, no figures: $1" >&2
    exit 1
}
# The stack under $work/$1 serves $2 adapters, each with status 3, $3 disks
# and $4 containers as rows, and its agent logged no reading that was not
# whole (a failed request, an adapter that did not answer or was paused, a
# walk ended early).
check_whole() {
    dir=$work/$1
    snmp_bulkwalk "$dir" 1.3.6.1.4.1.32473.10.1.1.3.1.6 > "$dir/statuses" 2>&1 || true
    good=$(grep -c 'INTEGER: 3$' "$dir/statuses" || true)
    [ "$good" -eq "$2" ] || not_whole "$1: $good of $2 adapters served with status 3: $(tr '\n' ' ' < "$dir/statuses")"
    # Column 2 of the device and of the container table: each row's adapter.
    for t in 5:"$3":disks 4:"$4":containers; do
        snmp_bulkwalk "$dir" "1.3.6.1.4.1.32473.10.1.1.${t%%:*}.1.2" > "$dir/rows" 2>&1 || true
        want=${t#*:}; want=${want%%:*}
        awk -v a="$2" -v w="$want" '/INTEGER:/ { n[$NF]++ } END {
            k = 0; bad = ""
            for (i in n) { k++; if (n[i] != w) bad = bad sprintf(" adapter %s: %d rows", i, n[i]) }
            if (k != a) bad = bad sprintf(" rows of %d adapters, not %d", k, a)
            if (bad != "") { print bad; exit 1 } }' "$dir/rows" > "$dir/rows.bad" ||
            not_whole "$1: not $want ${t##*:} an adapter:$(cat "$dir/rows.bad")"
    done
    if grep -Eq 'failed|does not answer|is paused|slow to answer|keeps answering' "$dir/agent.out"; then
        not_whole "$1: the agent logged a reading that was not whole: $(grep -E 'failed|does not answer|is paused|slow to answer|keeps answering' "$dir/agent.out" | head -3 | tr '\n' ' ')"
    fi
}
served() { snmp_get "$1" 1.3.6.1.4.1.32473.10.1.1.2.0 | grep -q "INTEGER: $2\$"; }

cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# The reference: waits on a descriptor until the next 50 ms mark of the
# monotonic clock (to the microsecond, the marks the agent and the prompt
# wake on), for ever; one system call a wake. Marks of the time of day
# would lie a fixed fraction of 50 ms away from the library's on most
# hosts, so that the reference and the process measured wake apart, each
# alone, which costs each more than waking together. Two of them run: how far the second's figure lies
# from the first's is how far two processes doing the same differ on this
# machine, the floor under every ratio's noise.
cc=${CC:-cc}
command -v "$cc" >/dev/null || { echo "needs a C compiler ($cc)" >&2; exit 1; }
cat > "$work/waker.c" <<'EOF'
#define _GNU_SOURCE
#include <poll.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    struct pollfd p = {fds[0], POLLIN, 0};
    for (;;) {
        struct timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        long long now = t.tv_sec * 1000000LL + t.tv_nsec / 1000, next = now - now % 50000 + 50000;
        if (next - now < 25000) next += 50000;
        long long us = next - now;
        struct timespec wait = {us / 1000000, (us % 1000000) * 1000};
        ppoll(&p, 1, &wait, 0);
    }
}
EOF
"$cc" -O2 -o "$work/waker" "$work/waker.c"

# perf counts the wake-ups and system calls of a running process, where it
# may.
count_with_perf=0
if command -v perf >/dev/null && perf stat -x, -e raw_syscalls:sys_enter -- true >/dev/null 2>&1; then
    count_with_perf=1
fi

# Idle figures of the processes named (label=pid ...), measured over the
# same seconds: one line per process, "label cpu-percent wakes/s syscalls/s"
# (system calls "-" without perf).
measure_idle() {
    sleep 1
    counters=""
    for lp in "$@"; do
        l=${lp%%=*}; p=${lp#*=}
        echo "$(cpu_ns "$p") $(wakeups "$p")" > "$work/idle.$l.0"
        if [ "$count_with_perf" = 1 ]; then
            perf stat -x, -e context-switches,raw_syscalls:sys_enter -p "$p" -o "$work/idle.$l.perf" -- sleep "$idle" \
                >/dev/null 2>&1 &
            counters="$counters $!"
        fi
    done
    sleep "$idle"
    for c in $counters; do wait "$c" || true; done
    for lp in "$@"; do
        l=${lp%%=*}; p=${lp#*=}
        set -- $(cat "$work/idle.$l.0") $(cpu_ns "$p") $(wakeups "$p")
        sw=$(($4 - $2)); sc=-
        if [ -f "$work/idle.$l.perf" ]; then
            sw=$(awk -F, '$3 == "context-switches" { print $1 }' "$work/idle.$l.perf")
            sc=$(awk -F, '$3 == "raw_syscalls:sys_enter" { print $1 }' "$work/idle.$l.perf")
        fi
        awk -v l="$l" -v c=$(($3 - $1)) -v w="$sw" -v sc="$sc" -v s="$idle" \
            'BEGIN { printf "%s %.4f %.1f %s\n", l, c / (s * 1e7), w / s, (sc == "-" ? "-" : sprintf("%.1f", sc / s)) }'
    done
}

# vyxcli at its curses prompt in a tmux pane of its own, with adapter vyx0
# of the stack under $work/$1 open; its pid goes to $work/prompt.pid.
start_prompt() {
    command -v tmux >/dev/null || return 1
    printf 'VYX_ROOT=%s exec %s\n' "$work/$1/root" "$build/vyxcli" > "$work/prompt.sh"
    tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 -s bench "sh $work/prompt.sh" || return 1
    wait_for 100 sh -c "tmux -L '$tmux_socket' capture-pane -p -t bench | grep -q 'CLI >'" || return 1
    tmux -L "$tmux_socket" send-keys -t bench -l "open vyx0"
    tmux -L "$tmux_socket" send-keys -t bench Enter
    wait_for 100 sh -c "tmux -L '$tmux_socket' capture-pane -p -t bench | grep -q 'VYX0>'" || return 1
    tmux -L "$tmux_socket" list-panes -t bench -F '#{pane_pid}' > "$work/prompt.pid"
}

# A bare waker in a pane of the same tmux server, the prompt's reference: a
# process in a pane costs more than the same process outside (about 1.5
# times on the machine this was written on), whatever it runs. Its pid goes
# to $work/panewaker.pid.
start_pane_waker() {
    tmux -L "$tmux_socket" new-session -d -x 80 -y 25 -s waker "exec $work/waker" || return 1
    tmux -L "$tmux_socket" list-panes -t waker -F '#{pane_pid}' > "$work/panewaker.pid"
}

# $3 walkers of $2 at once under $work/$1: milliseconds until the last
# ends, and the varbinds all of them got.
walk_batch() {
    dir=$work/$1
    t0=$(now_ms)
    i=0
    while [ "$i" -lt "$3" ]; do
        MIBS= /usr/bin/snmpwalk -v2c -c public -On -t 30 -r 0 "127.0.0.1:$(cat "$dir/udp")" "$2" 2>/dev/null |
            wc -l > "$dir/walk.$i" &
        i=$((i + 1))
    done
    wait
    t1=$(now_ms)
    n=0
    i=0
    while [ "$i" -lt "$3" ]; do
        n=$((n + $(cat "$dir/walk.$i")))
        i=$((i + 1))
    done
    echo "$((t1 - t0)) $n"
}

# At $2 walkers at once under $work/$1: the best time per varbind (in
# microseconds) of the agent's subtree and of snmpd's mib-2 over $walks
# rounds, each round walking both, and the varbinds of one walk of each.
walk_load() {
    best_a=""; best_m=""
    r=0
    while [ "$r" -lt "$walks" ]; do
        set -- "$1" "$2" $(walk_batch "$1" 1.3.6.1.4.1.32473.10.1.1 "$2") $(walk_batch "$1" 1.3.6.1.2.1 "$2")
        a=$(awk -v t="$3" -v n="$4" 'BEGIN { printf "%.2f", (n > 0 ? t * 1000 / n : 0) }')
        m=$(awk -v t="$5" -v n="$6" 'BEGIN { printf "%.2f", (n > 0 ? t * 1000 / n : 0) }')
        agent_n=$(($4 / $2)); mib2_n=$(($6 / $2))
        if [ -z "$best_a" ] || awk -v x="$a" -v y="$best_a" 'BEGIN { exit !(x < y) }'; then best_a=$a; fi
        if [ -z "$best_m" ] || awk -v x="$m" -v y="$best_m" 'BEGIN { exit !(x < y) }'; then best_m=$m; fi
        r=$((r + 1))
    done
    echo "$best_a $best_m $agent_n $mib2_n"
}

start_stack one 1
start_stack four 4
"$work/waker" &
waker=$!
"$work/waker" &
waker2=$!
pids="$pids $waker $waker2"
procs="bare=$waker bare2=$waker2 one=$(cat "$work/one/agent.pid") four=$(cat "$work/four/agent.pid")"
prompt_note=""
if start_prompt one && start_pane_waker; then
    procs="$procs prompt=$(cat "$work/prompt.pid") barepane=$(cat "$work/panewaker.pid")"
else
    prompt_note="not measured (needs tmux, and vyxcli reaching its prompt with vyx0 open)"
fi
round=1
: > "$work/idle"
while [ "$round" -le "$idle_rounds" ]; do
    measure_idle $procs | sed "s/^/$round /" >> "$work/idle"
    round=$((round + 1))
done
if command -v tmux >/dev/null; then tmux -L "$tmux_socket" kill-server 2>/dev/null || true; fi
kill "$waker" "$waker2" 2>/dev/null || true
check_whole one 1 8 "$containers"
kill "$(cat "$work/one/agent.pid")"
check_whole four 4 8 "$containers"
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$(cat "$work/four/agent.pid")/status")

walk_lines=""
for load in $loads; do
    set -- $(walk_load four "$load")
    walk_lines="$walk_lines$(awk -v l="$load" -v a="$1" -v m="$2" -v an="$3" -v mn="$4" 'BEGIN {
        r = m > 0 ? a / m : 0
        printf "walk at load %d (walkers at once): agent subtree %d varbinds %.4f ms each; snmpd mib-2 %d varbinds %.4f ms each; ratio %.2f (goal <= 2.2: %s)",
            l, an, a / 1000, mn, m / 1000, r, (r <= 2.2 ? "met" : "NOT met") }')
"
done

# One adapter of 1280 disks (10 buses of 16 targets of 8 LUNs) read again
# $reloads_large times, each reload asked for by a container event and
# started by a request: the agent's resident memory after them, and the
# longest such request.
large_config > "$work/large.json"
start_stack large 1 "$work/large.json"
wait_for 600 grep -q "aps_initialize: complete" "$work/large/agent.out" || { echo "the agent did not read 1280 disks" >&2; exit 1; }
reloaded() { [ "$(grep -c 'main tables reloaded' "$work/large/agent.out")" -gt "$1" ]; }
large_wait_ms=0
r=0
while [ "$r" -lt "$reloads_large" ]; do
    before=$(grep -c 'main tables reloaded' "$work/large/agent.out" || true)
    sent=$(grep -c 'Trap 3 sent' "$work/large/agent.out" || true)
    "$build/vyxemu" --root "$work/large/root" --ctl "aif 0 700 1 0 4 0" >/dev/null
    wait_for 100 sh -c "[ \$(grep -c 'Trap 3 sent' '$work/large/agent.out') -gt $sent ]" || true
    t0=$(now_ms)
    snmp_get "$work/large" 1.3.6.1.4.1.32473.10.1.1.2.0 >/dev/null || true
    t1=$(now_ms)
    [ $((t1 - t0)) -gt "$large_wait_ms" ] && large_wait_ms=$((t1 - t0))
    wait_for 300 reloaded "$before" || { echo "no reload of 1280 disks" >&2; exit 1; }
    r=$((r + 1))
done
check_whole large 1 1280 1
large_rss=$(awk '/^VmRSS/ {print $2}' "/proc/$(cat "$work/large/agent.pid")/status")
kill "$(cat "$work/large/agent.pid")"

# Adapter events to the trap sink: a drive failure the emulator raises, and
# a container deleted with vyxcli.
trap_ms() {  # $1: specific trap number, then the command that raises it
    specific=$1; shift
    before=$(grep -c "32473.10.1.1.0.$specific\b" "$work/four/traps.log" || true)
    "$@" >"$work/four/raise.out" 2>&1 || true
    t0=$(now_ms)
    wait_for 100 sh -c "[ \$(grep -c '32473.10.1.1.0.$specific\b' '$work/four/traps.log') -gt $before ]" || true
    t1=$(now_ms)
    echo $((t1 - t0))
}
drive_ms=$(trap_ms 22 "$build/vyxemu" --root "$work/four/root" --ctl "aif 0 700 1 0 5 1")
delete_ms=$(trap_ms 37 env VYX_ROOT="$work/four/root" "$build/vyxcli" open vyx0 : container delete 5 : close)

# vyxcli's start-up, as bench/list_bench.sh measures it at 0 containers.
startup_line="vyxcli start-up: left out (SNMP_BENCH_STARTUP_ROUNDS=0)"
if [ "$startup_rounds" -gt 0 ]; then
    if LIST_BENCH_COUNTS=0 LIST_BENCH_ROUNDS=$startup_rounds sh "$(dirname "$0")/list_bench.sh" "$build" > "$work/startup" 2>&1; then
        startup_line="vyxcli start-up (bench/list_bench.sh at 0 containers):$(grep '^ 0 containers' "$work/startup" | sed 's/^ 0 containers://')"
    else
        startup_line="vyxcli start-up: bench/list_bench.sh failed: $(tail -1 "$work/startup")"
    fi
fi

echo "vyxsnmpd and vyxcli figures (reference measured in the same run beside each)${SNMP_BENCH_PINNED:+, pinned to CPUs $SNMP_BENCH_PINNED}"
echo "build: $(build_kind "$build"); memory goals: $(memory_build_note "$build")"
awk -v r="$rss" -v n="$containers" 'BEGIN { m = r / 1024
    printf "resident memory, 4 adapters x %d containers: %.2f MiB (goal < 8 MiB: %s)\n", n, m, (m < 8 ? "met" : "NOT met") }'
awk -v r="$large_rss" -v n="$reloads_large" -v w="$large_wait_ms" 'BEGIN { m = r / 1024
    printf "resident memory, 1 adapter x 1280 disks after %d reloads: %.2f MiB (goal < 8 MiB: %s); the longest request started during a reload (snmpget included) %d ms (the agent waits 1.5 s at most)\n", n, m, (m < 8 ? "met" : "NOT met"), w }'
counted="wake-ups and system calls a second"
[ "$count_with_perf" = 1 ] || counted="wake-ups a second; system calls not counted (no perf)"
echo "idle over $idle_rounds rounds of the same $idle s beside a bare process waking 20 times a second (percent of a core, mean of the rounds; $counted; each ratio the median of the rounds' ratios, their spread in brackets):"
awk -v note="$prompt_note" -v rounds="$idle_rounds" '
    { c[$1, $2] = $3; cpu[$2] += $3 / rounds; wake[$2] += $4 / rounds
      if ($5 == "-") sys[$2] = "-"; else if (sys[$2] != "-") sys[$2] += $5 / rounds }
    function figures(l) {
        return sprintf("%.4f %%, %.1f wake-ups/s, %s system calls/s%s", cpu[l], wake[l],
            (sys[l] == "-" ? "-" : sprintf("%.1f", sys[l])),
            (sys[l] != "-" && wake[l] > 0 ? sprintf(" (%.1f a wake-up)", sys[l] / wake[l]) : ""))
    }
    # The median over the rounds of l against ref, its spread in lo and hi.
    function median(l, ref,   i, j, n, t, v) {
        n = 0
        for (i = 1; i <= rounds; ++i) if (c[i, ref] > 0) v[++n] = c[i, l] / c[i, ref]
        for (i = 2; i <= n; ++i) for (j = i; j > 1 && v[j - 1] > v[j]; --j) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
        lo = n > 0 ? v[1] : 0; hi = n > 0 ? v[n] : 0
        if (n == 0) return 0
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }
    function ratio(l, goal,   r) {
        r = median(l, "bare")
        return sprintf("ratio %.2f [%.2f-%.2f] (goal <= %s: %s)", r, lo, hi, goal, (r <= goal ? "met" : "NOT met"))
    }
    END {
        printf "  bare 20 Hz waker: %s\n", figures("bare")
        r2 = median("bare2", "bare")
        printf "  a second bare waker: %s; beside the first %.2f [%.2f-%.2f] (the noise of this machine)\n", figures("bare2"), r2, lo, hi
        printf "  agent, 1 adapter: %s; %s\n", figures("one"), ratio("one", 1.3)
        line = sprintf("  agent, 4 adapters: %s; %s", figures("four"), ratio("four", 1.3))
        r4 = median("four", "one")
        printf "%s; beside 1 adapter %.2f [%.2f-%.2f] (goal <= 1: %s; two agents alike differ by about 5 %%)\n",
            line, r4, lo, hi, (r4 <= 1 ? "met" : "NOT met")
        if ("prompt" in cpu) {
            rp = median("barepane", "bare")
            printf "  bare 20 Hz waker in a tmux pane (reference of the prompt): %s; beside the first %.2f [%.2f-%.2f]\n",
                figures("barepane"), rp, lo, hi
            r = median("prompt", "barepane")
            printf "  vyxcli at its prompt, vyx0 open, in a tmux pane: %s; ratio %.2f [%.2f-%.2f] (goal <= 1.5: %s)",
                figures("prompt"), r, lo, hi, (r <= 1.5 ? "met" : "NOT met")
            printf "; beside the bare waker outside tmux %.2f\n", median("prompt", "bare")
        }
        else printf "  vyxcli at its prompt: %s\n", note
    }' "$work/idle"
printf '%s' "$walk_lines"
trap_judge="NOT met"
if [ "$drive_ms" -lt 2000 ] && [ "$delete_ms" -lt 2000 ]; then trap_judge=met; fi
echo "trap latency to snmptrapd: drive failure $drive_ms ms, container delete (vyxcli, after it ends) $delete_ms ms (goal < 2000 ms: $trap_judge)"
echo "$startup_line"
