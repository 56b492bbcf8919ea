#!/bin/sh
# Installs what is missing, builds, and runs the main job against the
# adapter emulator.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
# The demo and README.md's runs by hand use the three programs: build those only
# (scripts/test.sh builds everything).
VYX_TARGETS="vyxemu vyxcli vyxsnmpd" sh scripts/build.sh build/demo
B=build/demo
if [ -x $B/vyxemu ] && [ -x $B/vyxcli ]; then
    root=$(mktemp -d)
    $B/vyxemu --root "$root" --daemon --pidfile "$root/vyxemu.pid"
    trap 'kill $(cat "$root/vyxemu.pid") 2>/dev/null; rm -rf "$root"' EXIT
    # A batch always ends with status 1: anything else is a failure.
    status=0
    VYX_ROOT=$root $B/vyxcli open vyx0 : container list : close || status=$?
    [ $status -eq 1 ]
else
    echo "built: $(ls $B | tr '\n' ' ')"
fi
