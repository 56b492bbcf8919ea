#!/bin/sh
# scripts/build.sh BUILD_DIR [cmake options...]: configures and builds; the
# compiler's output is shown only when the build fails. VYX_TARGETS, when
# set, names the targets to build (blank-separated); otherwise all of them.
set -e
dir=$1; shift
mkdir -p "$dir"
if ! cmake -S "$(dirname "$0")/.." -B "$dir" "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"; exit 1
fi
if ! cmake --build "$dir" -j"$(nproc)" ${VYX_TARGETS:+--target $VYX_TARGETS} >"$dir/build.log" 2>&1; then
    grep -E 'error|Error' "$dir/build.log" | head -50; echo "build failed: see $dir/build.log"; exit 1
fi
echo "built $dir"
