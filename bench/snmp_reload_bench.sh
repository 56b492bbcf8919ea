#!/bin/sh
# bench/snmp_reload_bench.sh [BUILD_DIR]
#
# BUILD_DIR (build/ci when not given) holds vyxemu and vyxsnmpd. The memory
# goal is judged on a release build, what ships: build one with
#   cmake -S . -B build/rel -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/rel --target vyxemu vyxsnmpd
# and give build/rel. The CI build (-Og, sanitized) runs too; its figures
# say so and compare only with runs of that build.
#
# Reloads of vyxsnmpd's tables at scale: SNMP_RELOAD_ADAPTERS adapters (4)
# of 1280 disks each (10 buses of 16 targets of 8 LUNs) behind real snmpd.
# Each round raises a container event on one adapter (in turn), and a
# request is sent as soon as the event's trap is out, while the reload it
# asked for runs. Printed:
#   - the longest of those requests (snmpget included) against the agent's
#     own limit of 1.5 s, beside the same request sent just before the
#     event (no reload running: what the client, snmpd and the machine's
#     load take then);
#   - the agent's CPU per disk of a reload (its CPU time over the round
#     divided by the disks of the adapter that changed), and per disk of
#     every adapter (what a reload of every adapter would take);
#   - the agent's resident memory after the rounds (goal: below 8 MiB, with
#     1 adapter and with 4).
# The figures are printed only for readings that were whole: before the
# rounds and after them every adapter is served with status 3 and every one
# of its 1280 disks is a row of the device table, and no reading of the
# rounds failed, was cut short or kept the rows read before (the agent logs
# each). Otherwise the script fails with what was not whole.
# SNMP_RELOAD_ROUNDS rounds (6); SNMP_RELOAD_PERF, see below. Everything runs on loopback ports of its
# own under a temporary directory; every process started is stopped by its
# pid. SNMP_BENCH_CPUS pins as in snmp_bench.sh ("0,1"; empty: not pinned).
set -eu

cpus=${SNMP_BENCH_CPUS-0,1}
if [ -n "$cpus" ] && [ -z "${SNMP_BENCH_PINNED:-}" ] && command -v taskset >/dev/null; then
    SNMP_BENCH_PINNED=$cpus exec taskset -c "$cpus" sh "$0" "$@"
fi

build=${1:-build/ci}
build=$(cd "$build" && pwd)
adapters=${SNMP_RELOAD_ADAPTERS:-4}
rounds=${SNMP_RELOAD_ROUNDS:-6}
for prog in vyxemu vyxsnmpd; do
    [ -x "$build/$prog" ] || { echo "no $build/$prog: build first" >&2; exit 1; }
done
for tool in /usr/sbin/snmpd /usr/bin/snmpget; do
    [ -x "$tool" ] || { echo "needs $tool (net-snmp)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vyx-reload-bench-XXXXXX)
pids=""
cleanup() {
    for p in $pids; do kill "$p" 2>/dev/null || true; done
    [ -f "$work/emu.pid" ] && kill "$(cat "$work/emu.pid")" 2>/dev/null || true
    sleep 0.3
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

free_port() {
    python3 -c "import socket
s=socket.socket(socket.AF_INET, socket.SOCK_STREAM); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])"
}
. "$(dirname "$0")/layout.sh"
snmp_get() { MIBS= /usr/bin/snmpget -v2c -c public -On -t 5 -r 0 "127.0.0.1:$udp" "$1"; }
snmp_bulkwalk() { MIBS= /usr/bin/snmpbulkwalk -v2c -c public -On -t 5 -r 0 "127.0.0.1:$udp" "$1"; }
not_whole() {
    echo "bench/snmp_reload_bench.sh: NOT WHOLE, no figures: $1" >&2
    exit 1
}
# The agent's log lines of a reading that was not whole: a request that
# failed, an adapter that did not answer or was paused, a walk that ended
# early, rows kept from before.
cut_short='failed|does not answer|is paused|slow to answer|keeps answering'
# Every adapter served with status 3, each with its 1280 disks as rows of
# the device table; $1 says when.
check_whole() {
    snmp_bulkwalk 1.3.6.1.4.1.32473.10.1.1.3.1.6 > "$work/statuses" 2>&1 || true
    good=$(grep -c 'INTEGER: 3$' "$work/statuses" || true)
    [ "$good" -eq "$adapters" ] ||
        not_whole "$1: $good of $adapters adapters served with status 3: $(tr '\n' ' ' < "$work/statuses")"
    # Column 2 of the device table: each row's adapter index.
    snmp_bulkwalk 1.3.6.1.4.1.32473.10.1.1.5.1.2 > "$work/rows" 2>&1 || true
    awk -v a="$adapters" '/INTEGER:/ { n[$NF]++ } END {
        k = 0; bad = ""
        for (i in n) { k++; if (n[i] != 1280) bad = bad sprintf(" adapter %s: %d rows", i, n[i]) }
        if (k != a) bad = bad sprintf(" rows of %d adapters, not %d", k, a)
        if (bad != "") { print bad; exit 1 } }' "$work/rows" > "$work/rows.bad" ||
        not_whole "$1: device table not 1280 rows an adapter:$(cat "$work/rows.bad")"
    if grep -Eq "$cut_short" "$work/agent.out"; then
        not_whole "$1: the agent logged a reading that was not whole: $(grep -E "$cut_short" "$work/agent.out" | head -3 | tr '\n' ' ')"
    fi
}
served() { snmp_get 1.3.6.1.4.1.32473.10.1.1.2.0 | grep -q "INTEGER: $adapters\$"; }
count() { grep -c "$1" "$work/agent.out" || true; }
cpu_ns() { cut -d' ' -f1 "/proc/$1/schedstat"; }

large_config "$adapters" > "$work/config.json"

mkdir -p "$work/root/etc/snmp" "$work/root/tmp" "$work/persist"
"$build/vyxemu" --root "$work/root" --config "$work/config.json" --daemon --pidfile "$work/emu.pid"
udp=$(python3 -c "import socket
s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(('127.0.0.1',0)); print(s.getsockname()[1])")
smux=$(free_port)
printf 'agentaddress udp:127.0.0.1:%s\nrocommunity public 127.0.0.1\nsmuxsocket 127.0.0.1:%s\nsmuxpeer .1.3.6.1.4.1.32473.10.1.1 bench-pw\n' \
    "$udp" "$smux" > "$work/snmpd.conf"
SNMP_PERSISTENT_DIR=$work/persist MIBS= /usr/sbin/snmpd -f -C -c "$work/snmpd.conf" -Lf "$work/snmpd.log" \
    -p "$work/snmpd.pid" >/dev/null 2>&1 &
pids="$pids $!"
printf 'smuxsocket 127.0.0.1:%s\nvyx_gen 1.3.6.1.4.1.32473.10.1.1 bench-pw\n' "$smux" > "$work/root/etc/snmp/vyx.peers"
printf 'vyx-generic 1.3.6.1.4.1.32473.10.1.1\n' > "$work/root/etc/snmp/vyx.defs"
wait_for 150 snmp_get 1.3.6.1.2.1.1.3.0 || { echo "snmpd did not start" >&2; exit 1; }
VYX_ROOT=$work/root "$build/vyxsnmpd" -v > "$work/agent.out" 2>&1 &
agent=$!
pids="$pids $agent"
wait_for 300 served || { echo "the agent did not come up" >&2; cat "$work/agent.out" >&2; exit 1; }
# Every adapter read once.
wait_for 1200 sh -c "[ \$(grep -c 'main tables reloaded' '$work/agent.out') -ge $adapters ]" ||
    { echo "the agent did not read the adapters" >&2; exit 1; }
sleep 1
check_whole "the agent's first reading"
# SNMP_RELOAD_PERF=FILE: the rounds are recorded with perf record (call
# graphs) into FILE, to see where a reload's CPU goes.
if [ -n "${SNMP_RELOAD_PERF:-}" ]; then
    perf record -g -o "$SNMP_RELOAD_PERF" -p "$agent" >/dev/null 2>&1 &
    perf_pid=$!
    pids="$pids $perf_pid"
    sleep 1
fi

longest_ms=0
longest_ref_ms=0
cpu_total=0
r=0
while [ "$r" -lt "$rounds" ]; do
    t0=$(now_ms); snmp_get 1.3.6.1.4.1.32473.10.1.1.2.0 >/dev/null || true; t1=$(now_ms)
    before_ms=$((t1 - t0))
    before=$(count 'main tables reloaded')
    sent=$(count 'Trap 3 sent')
    "$build/vyxemu" --root "$work/root" --ctl "reset counters" >/dev/null
    c0=$(cpu_ns "$agent")
    "$build/vyxemu" --root "$work/root" --ctl "aif $((r % adapters)) 700 1 0 4 0" >/dev/null
    wait_for 100 sh -c "[ \$(grep -c 'Trap 3 sent' '$work/agent.out') -gt $sent ]" || true
    t0=$(now_ms)
    snmp_get 1.3.6.1.4.1.32473.10.1.1.2.0 >/dev/null || echo "round $r: the request got no answer" >&2
    t1=$(now_ms)
    # Beyond the same request just before (no reload running), which is
    # what the client, snmpd and the machine's load take.
    if [ $((t1 - t0)) -gt "$longest_ms" ]; then longest_ms=$((t1 - t0)); longest_ref_ms=$before_ms; fi
    wait_for 600 sh -c "[ \$(grep -c 'main tables reloaded' '$work/agent.out') -gt $before ]" ||
        { echo "no reload" >&2; exit 1; }
    c1=$(cpu_ns "$agent")
    cpu_total=$((cpu_total + c1 - c0))
    # The reload timed served every disk of every adapter.
    total=$(grep 'rebuildDevices: total number of devices present' "$work/agent.out" | tail -1 | awk '{ print $NF }')
    [ "${total:-0}" -eq $((adapters * 1280)) ] ||
        not_whole "round $r: the reload served ${total:-no} device rows, not $((adapters * 1280))"
    "$build/vyxemu" --root "$work/root" --ctl counts > "$work/counts.$r"
    r=$((r + 1))
done
if [ -n "${SNMP_RELOAD_PERF:-}" ]; then kill -INT "$perf_pid" 2>/dev/null || true; wait "$perf_pid" || true; fi
check_whole "after the rounds"
rss=$(awk '/^VmRSS/ {print $2}' "/proc/$agent/status")
reloads_counted=$(count 'main tables reloaded')

echo "vyxsnmpd reloads, $adapters adapters x 1280 disks, $rounds rounds, every reading whole (status 3, 1280 device rows an adapter)${SNMP_BENCH_PINNED:+, pinned to CPUs $SNMP_BENCH_PINNED}"
echo "build: $(build_kind "$build"); machine load: $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v l="$longest_ms" -v f="$longest_ref_ms" 'BEGIN {
    printf "longest request started during a reload (snmpget included): %d ms (limit 1500 ms: %s); the same request just before it, no reload running: %d ms; ratio %.2f; the reload'"'"'s part %d ms\n",
        l, (l < 1500 ? "met" : "NOT met"), f, (f > 0 ? l / f : 0), l - f }'
awk -v c="$cpu_total" -v r="$rounds" -v a="$adapters" 'BEGIN {
    per = c / r / 1e6
    printf "agent CPU per reload round: %.1f ms; per disk of the adapter that changed %.3f ms; per disk of all adapters %.3f ms\n",
        per, per / 1280, per / (1280 * a) }'
# The driver requests of the last round, by kind, per disk (a reload's work
# that does not depend on the machine's load).
tr ' ' '\n' < "$work/counts.$((rounds - 1))" | awk -F= 'NF == 2 && $2 >= 1280 {
    printf "%s%s %.2f", (n++ ? ", " : "driver requests of a round per disk of the adapter that changed: "), $1, $2 / 1280 }
    END { if (n) printf "\n" }'
awk -v m="$rss" -v a="$adapters" -v n="$reloads_counted" -v b="$(memory_build_note "$build")" 'BEGIN {
    printf "resident memory after %d reloads of %d x 1280 disks: %.2f MiB (goal < 8 MiB: %s; %s)\n", n, a, m / 1024,
        (m / 1024 < 8 ? "met" : "NOT met"), b }'
