# scripts/wait_for.sh: sourced (not run by itself) by the scripts and
# benches that wait for a program to come up.
#
# wait_for LIMIT COMMAND...: runs COMMAND (its output thrown away) every
# tenth of a second until it succeeds; fails once LIMIT tenths of a second
# have gone by without a success.
wait_for() {
    n=$1; shift
    while [ "$n" -gt 0 ]; do
        if "$@" >/dev/null 2>&1; then return 0; fi
        sleep 0.1
        n=$((n - 1))
    done
    return 1
}
