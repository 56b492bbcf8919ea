#!/bin/sh
# Installs what is missing, builds, and runs every test: once in a plain
# build with warnings as errors, once under the sanitizers.
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
jobs=$(nproc)

sh scripts/build.sh build/ci -DVYX_WERROR=ON
(cd build/ci && ctest --output-on-failure -j"$jobs" --timeout 600)

sh scripts/build.sh build/sanitize -DVYX_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=Debug
(cd build/sanitize && ctest --output-on-failure -j"$jobs" --timeout 900)
echo "all tests passed"
