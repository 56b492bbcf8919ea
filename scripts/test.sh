#!/bin/sh
# Installs what is missing, builds, and runs every test: once in a plain
# build with warnings as errors (the programs that switch Pth threads the
# most also under valgrind), once under UndefinedBehaviorSanitizer.
# AddressSanitizer is not used: it cannot follow Pth's stack switches (see
# README.md, "Sanitizers").
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
# One test per core: the suite runs well inside its time at that pace, and
# timing-sensitive tests do not meet an overloaded machine.
jobs=$(nproc)

# Runs the tests of one build. Under CI a skipped test is a failure: every
# tool a test needs is installed by scripts/setup.sh.
run_ctest() {
    if ! (cd "$1" && ctest --output-on-failure -j"$jobs" --timeout "$2" >ctest.log 2>&1); then
        cat "$1/ctest.log"
        exit 1
    fi
    tail -n 3 "$1/ctest.log"
    if [ "${CI:-}" = true ] && grep -q '\*\*\*Skipped' "$1/ctest.log"; then
        echo "skipped tests under CI:"; grep '\*\*\*Skipped' "$1/ctest.log"
        exit 1
    fi
}

sh scripts/build.sh build/ci -DVYX_WERROR=ON
run_ctest build/ci 600

# Memory checking of the Pth-heavy test programs. Their threads come from
# faos_CreateThread, whose stacks valgrind is told about.
VALGRIND_TESTS="fsa_threads_test fsa_threads_signals_test fsa_guard_test"
for prog in $VALGRIND_TESTS; do
    [ -x "build/ci/$prog" ] || continue
    log="build/ci/valgrind-$prog.log"
    if ! valgrind -q --error-exitcode=1 --suppressions=scripts/valgrind-pth.supp \
            "build/ci/$prog" --gtest_brief=1 >"$log" 2>&1; then
        cat "$log"
        echo "valgrind: $prog failed"
        exit 1
    fi
    echo "valgrind: $prog clean"
done
# The agent, whose reload and reopen threads are started the same way, in a
# short run against snmpd and an emulated adapter.
sh scripts/valgrind-agent.sh build/ci

sh scripts/build.sh build/sanitize -DVYX_SANITIZE=undefined -DCMAKE_BUILD_TYPE=Debug -DVYX_WERROR=ON
run_ctest build/sanitize 900
echo "all tests passed"
