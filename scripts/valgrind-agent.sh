#!/bin/sh
# scripts/valgrind-agent.sh [BUILD_DIR]
#
# A short run of vyxsnmpd under valgrind: an emulated adapter, net-snmp's
# snmpd as the SMUX master, a walk of the agent's subtree, a container
# created with vyxcli (its events reach the agent and ask for a reload),
# another walk, then SIGTERM. Passes when valgrind reports no error and no
# block definitely lost, and the agent stopped with status 0. Everything
# runs under a temporary directory on loopback ports of its own; every
# process started is stopped by its pid.
set -eu

build=${1:-build/ci}
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
for prog in vyxemu vyxsnmpd vyxcli; do
    [ -x "$build/$prog" ] || { echo "no $build/$prog: build first" >&2; exit 1; }
done

work=$(mktemp -d /tmp/vyx-valgrind-agent-XXXXXX)
snmpd_pid=""
agent_pid=""
cleanup() {
    [ -n "$agent_pid" ] && kill -9 "$agent_pid" 2>/dev/null || true
    [ -n "$snmpd_pid" ] && kill "$snmpd_pid" 2>/dev/null || true
    [ -f "$work/emu.pid" ] && kill "$(cat "$work/emu.pid")" 2>/dev/null || true
    sleep 0.3
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
    echo "valgrind-agent: $*" >&2
    for f in agent.out valgrind.log; do
        [ -f "$work/$f" ] && { echo "--- $f" >&2; cat "$work/$f" >&2; }
    done
    exit 1
}

free_port() {  # $1: tcp or udp
    python3 -c "import socket,sys
s=socket.socket(socket.AF_INET, socket.SOCK_STREAM if sys.argv[1]=='tcp' else socket.SOCK_DGRAM)
s.bind(('127.0.0.1',0)); print(s.getsockname()[1])" "$1"
}

# wait_for LIMIT COMMAND...
. "$here/wait_for.sh"

root=$work/root
mkdir -p "$root/etc/snmp" "$root/tmp" "$work/persist"
"$build/vyxemu" --root "$root" --daemon --pidfile "$work/emu.pid"
udp=$(free_port udp)
smux=$(free_port tcp)
printf 'agentaddress udp:127.0.0.1:%s\nrocommunity public 127.0.0.1\nsmuxsocket 127.0.0.1:%s\nsmuxpeer .1.3.6.1.4.1.32473.10.1.1 valgrind-pw\n' \
    "$udp" "$smux" > "$work/snmpd.conf"
SNMP_PERSISTENT_DIR=$work/persist MIBS= /usr/sbin/snmpd -f -C -c "$work/snmpd.conf" -Lf "$work/snmpd.log" \
    -p "$work/snmpd.pid" >/dev/null 2>&1 &
snmpd_pid=$!
printf 'smuxsocket 127.0.0.1:%s\nvyx_gen 1.3.6.1.4.1.32473.10.1.1 valgrind-pw\n' "$smux" > "$root/etc/snmp/vyx.peers"
printf 'vyx-generic 1.3.6.1.4.1.32473.10.1.1\n' > "$root/etc/snmp/vyx.defs"

snmp() {  # $1: tool, then its arguments
    tool=$1; shift
    SNMP_PERSISTENT_DIR=$work/persist MIBS= "/usr/bin/$tool" -v2c -c public -On -t 5 -r 1 "127.0.0.1:$udp" "$@"
}
wait_for 150 snmp snmpget 1.3.6.1.2.1.1.3.0 || fail "snmpd did not start"

VYX_ROOT=$root valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    --suppressions="$here/valgrind-pth.supp" --log-file="$work/valgrind.log" \
    "$build/vyxsnmpd" -v > "$work/agent.out" 2>&1 &
agent_pid=$!
# Under valgrind the start-up takes a while.
served() { snmp snmpget 1.3.6.1.4.1.32473.10.1.1.2.0 | grep -q 'INTEGER: 1$'; }
wait_for 900 served || fail "the agent did not come up"

# The agent answers before it has read its adapter; their rows follow.
rows() { snmp snmpwalk 1.3.6.1.4.1.32473.10.1.1.4.1.3 | grep -q '1.3.6.1.4.1.32473.10.1.1.4.1.3\.[0-9]* = '; }
wait_for 900 rows || fail "no container rows"
snmp snmpwalk 1.3.6.1.4.1.32473.10.1.1 > "$work/walk1" || fail "the first walk failed"
grep -q '1.3.6.1.4.1.32473.10.1.1.4.1' "$work/walk1" || fail "no container rows in the first walk"
before=$(grep -c '1.3.6.1.4.1.32473.10.1.1.4.1.3\.' "$work/walk1" || true)

VYX_ROOT=$root "$build/vyxcli" open vyx0 : container create volume '((0,1),64M)' : close > "$work/cli.out" 2>&1 || true
grep -q '^Container .* created' "$work/cli.out" || { cat "$work/cli.out" >&2; fail "the creation failed"; }
more() { [ "$(snmp snmpwalk 1.3.6.1.4.1.32473.10.1.1.4.1.3 | grep -c '1.3.6.1.4.1.32473.10.1.1.4.1.3\.')" -gt "$before" ]; }
wait_for 600 more || fail "the new container did not reach the MIB"

kill -TERM "$agent_pid"
status=0
wait "$agent_pid" || status=$?
agent_pid=""
[ "$status" -eq 0 ] || fail "the agent ended with status $status"
[ -s "$work/valgrind.log" ] && fail "valgrind reported problems"
echo "valgrind: vyxsnmpd clean"
