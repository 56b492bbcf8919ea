#!/bin/sh
# bench/snmp_bench.sh [BUILD_DIR]
#
# Figures of vyxsnmpd against emulated adapters, each beside a reference
# measured in the same run:
#   - resident memory with 4 adapters of N containers each (goal: below 8 MiB);
#   - idle CPU with 4 adapters open against 1 adapter, both agents measured
#     over the same seconds (goal: ratio <= 1; two agents alike differ by
#     about 5 % from run to run, so read the ratio to that precision);
#   - time per varbind of walks of the agent's whole subtree against walks
#     of snmpd's own mib-2 tables through the same snmpd, at each load (the
#     number of walkers running at once) (goal: ratio <= 2.2 at every load);
#   - how long an adapter event (a drive failure, a container deleted with
#     vyxcli) takes to reach snmptrapd as its trap (goal: below 2 s).
# Sizes (environment): SNMP_BENCH_CONTAINERS (64), SNMP_BENCH_IDLE_SECONDS
# (20), SNMP_BENCH_WALKS (3 rounds at each load), SNMP_BENCH_LOADS ("1 8
# 30"). Everything runs on loopback ports of its own under a temporary
# directory; every process started is stopped by its pid.
set -eu

build=${1:-build/dev}
build=$(cd "$build" && pwd)
containers=${SNMP_BENCH_CONTAINERS:-64}
idle=${SNMP_BENCH_IDLE_SECONDS:-20}
walks=${SNMP_BENCH_WALKS:-3}
loads=${SNMP_BENCH_LOADS:-1 8 30}
for prog in vyxemu vyxsnmpd vyxcli; do
    [ -x "$build/$prog" ] || { echo "no $build/$prog: build first" >&2; exit 1; }
done
for tool in /usr/sbin/snmpd /usr/sbin/snmptrapd /usr/bin/snmpwalk /usr/bin/snmpget; do
    [ -x "$tool" ] || { echo "needs $tool (net-snmp)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vyx-snmp-bench-XXXXXX)
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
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

now_ms() { date +%s%3N; }

wait_for() {  # $1: limit in tenths of a second, then a command
    n=$1; shift
    while [ "$n" -gt 0 ]; do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}

# Starts emulator, trap sink, snmpd and the agent for $2 adapters under $work/$1.
start_stack() {
    dir=$work/$1
    mkdir -p "$dir/root/etc/snmp" "$dir/root/tmp" "$dir/persist"
    config "$2" "$containers" > "$dir/config.json"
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
served() { snmp_get "$1" 1.3.6.1.4.1.32473.10.1.1.2.0 | grep -q "INTEGER: $2\$"; }

cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }
wakeups() { awk '/^voluntary_ctxt_switches/ {print $2}' "/proc/$1/status"; }

# Idle CPU of the agents under $work/$1 and $work/$2, measured over the same
# seconds so that the load of the machine weighs on both alike: percent of a
# core and wake-ups a second of each.
measure_idle() {
    pa=$(cat "$work/$1/agent.pid"); pb=$(cat "$work/$2/agent.pid")
    sleep 1
    ca0=$(cpu_ns "$pa"); wa0=$(wakeups "$pa"); cb0=$(cpu_ns "$pb"); wb0=$(wakeups "$pb")
    sleep "$idle"
    ca1=$(cpu_ns "$pa"); wa1=$(wakeups "$pa"); cb1=$(cpu_ns "$pb"); wb1=$(wakeups "$pb")
    awk -v ca=$((ca1 - ca0)) -v wa=$((wa1 - wa0)) -v cb=$((cb1 - cb0)) -v wb=$((wb1 - wb0)) -v s="$idle" \
        'BEGIN { printf "%.3f %.1f %.3f %.1f\n", ca / (s * 1e7), wa / s, cb / (s * 1e7), wb / s }'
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
set -- $(measure_idle one four)
cpu1=$1; wake1=$2; cpu4=$3; wake4=$4
kill "$(cat "$work/one/agent.pid")"
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$(cat "$work/four/agent.pid")/status")

walk_lines=""
for load in $loads; do
    set -- $(walk_load four "$load")
    walk_lines="$walk_lines$(awk -v l="$load" -v a="$1" -v m="$2" -v an="$3" -v mn="$4" 'BEGIN {
        printf "walk at load %d (walkers at once): agent subtree %d varbinds %.4f ms each; snmpd mib-2 %d varbinds %.4f ms each; ratio %.2f (goal <= 2.2)",
            l, an, a / 1000, mn, m / 1000, (m > 0 ? a / m : 0) }')
"
done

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

echo "vyxsnmpd figures (reference measured in the same run beside each)"
awk -v r="$rss" -v n="$containers" 'BEGIN { printf "resident memory, 4 adapters x %d containers: %.2f MiB (goal < 8 MiB)\n", n, r / 1024 }'
awk -v a="$cpu4" -v b="$cpu1" -v wa="$wake4" -v wb="$wake1" 'BEGIN {
    printf "idle CPU: 4 adapters %.3f %% of a core, %.1f wake-ups/s; 1 adapter %.3f %%, %.1f wake-ups/s; ratio %.2f (goal <= 1)\n",
        a, wa, b, wb, (b > 0 ? a / b : 0) }'
printf '%s' "$walk_lines"
echo "trap latency to snmptrapd: drive failure $drive_ms ms, container delete (vyxcli, after it ends) $delete_ms ms (goal < 2000 ms)"
