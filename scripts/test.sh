#!/bin/sh
# Installs what is missing, builds once, and runs every test in that build:
# with warnings as errors, assertions kept, and UndefinedBehaviorSanitizer;
# the programs that switch Pth threads the most also run under valgrind.
# AddressSanitizer is not used: it cannot follow Pth's stack switches (see
# README.md, "Sanitizers").
set -e
cd "$(dirname "$0")/.."
sh scripts/setup.sh
# Two tests per core: most tests spend their time waiting on an emulated
# adapter, snmpd or a child program, so one per core leaves the machine
# half idle. Every test holds on a loaded machine.
jobs=$(( $(nproc) * 2 ))

# Runs the tests of one build. Under CI a skipped test is a failure: every
# tool a test needs is installed by scripts/setup.sh.
run_ctest() {
    if ! (cd "$1" && ctest --output-on-failure -j"$jobs" --timeout "$2" >ctest.log 2>&1); then
        cat "$1/ctest.log"
        echo "what the failed tests said:"
        sh scripts/failed_summary.sh "$1/ctest.log"
        exit 1
    fi
    tail -n 3 "$1/ctest.log"
    if [ "${CI:-}" = true ] && grep -q '\*\*\*Skipped' "$1/ctest.log"; then
        echo "skipped tests under CI:"; grep '\*\*\*Skipped' "$1/ctest.log"
        exit 1
    fi
}

# A build for testing, made to compile fast on a small machine. The library
# and programs are optimised for debugging (-Og: their sanitized code
# compiles in half the time -O2 takes), without -DNDEBUG, so that assertions
# hold, and without debug information (the sanitizer's reports carry their
# own source lines). The tests' own code is unoptimised and not sanitized:
# it compiles a third faster, and what it calls of the library and programs
# is checked there.
sh scripts/build.sh build/ci -DVYX_WERROR=ON -DVYX_SANITIZE=undefined \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-Og" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-Og" \
    -DVYX_TEST_COMPILE_OPTIONS="-O0;-fno-sanitize=all"
# The files of an area share one test program: none may define a name
# another defines.
sh scripts/check_test_symbols.sh build/ci
run_ctest build/ci 900

# Memory checking of the Pth-heavy tests (the thread, signal and guard
# tests, in a program of their own). Their threads come from
# faos_CreateThread, whose stacks valgrind is told about.
prog=build/ci/fsa_memcheck_tests
if [ -x "$prog" ]; then
    log=build/ci/valgrind-fsa_memcheck_tests.log
    if ! valgrind -q --error-exitcode=1 --suppressions=scripts/valgrind-pth.supp \
            "$prog" --gtest_brief=1 >"$log" 2>&1; then
        cat "$log"
        echo "valgrind: fsa_memcheck_tests failed"
        exit 1
    fi
    echo "valgrind: fsa_memcheck_tests clean"
fi
# The agent, whose reload and reopen threads are started the same way, in a
# short run against snmpd and an emulated adapter.
sh scripts/valgrind-agent.sh build/ci

echo "all tests passed"
