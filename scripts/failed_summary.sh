#!/bin/sh
# usage: scripts/failed_summary.sh CTEST_LOG
# What each failed test said, in a few lines, to be printed last: a CI log
# is often read from its tail, and a failed test's own output stands far
# above it among the other tests' results. For each test that failed, timed
# out or did not run: its name, each assertion that failed with the lines
# under it, and the lines a test prints of what it found wrong ("... failed
# after", "... wrong after"), the first few of each.
awk '
function flush() {
    if (name == "") return
    print "--- " name
    for (i = 1; i <= n; i++) print "    " kept[i]
    name = ""; n = 0
}
/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    flush()
    if ($0 ~ /\*\*\*(Failed|Timeout|Exception|Not Run)|\*\*\*\*\*\*/) {
        name = $0
        sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name)
        gsub(/ \.\.\.+ */, " ", name)
        after = 0; asserts = 0; found = 0
    }
    next
}
/^ +Start +[0-9]+: / { flush(); next }
name != "" {
    if ($0 ~ /: Failure$/ && asserts < 4) { asserts++; after = 4; kept[++n] = $0; next }
    if (after > 0) { after--; kept[++n] = $0; next }
    if ($0 ~ /(failed|wrong) after [0-9]+ ms/ && found < 5) { found++; kept[++n] = $0 }
}
END { flush() }
' "$1"
