# bench/layout.sh: sourced by the bench scripts (not run by itself): the
# emulated layouts they run on, and the waits they share.
#
# A configuration of $1 adapters with $2 volumes each, on 8 disks of 2 buses.
config() {
    printf '{"adapters":['
    a=0
    while [ "$a" -lt "$1" ]; do
        [ "$a" -gt 0 ] && printf ','
        printf '{"index":%d,"buses":2,"disks":[' "$a"
        d=0
        while [ "$d" -lt 8 ]; do
            [ "$d" -gt 0 ] && printf ','
            printf '{"bus":%d,"target":%d,"lun":0,"size":73407865856}' $((d / 4)) $((d % 4))
            d=$((d + 1))
        done
        printf '],"containers":['
        c=0
        while [ "$c" -lt "$2" ]; do
            [ "$c" -gt 0 ] && printf ','
            printf '{"number":%d,"type":"volume","members":[{"disk":[%d,%d,0],"size":67108864}]}' \
                "$c" $(((c % 8) / 4)) $((c % 4))
            c=$((c + 1))
        done
        printf ']}'
        a=$((a + 1))
    done
    printf ']}\n'
}

# A configuration of $1 adapters (1 when not given) of 1280 disks each (10
# buses of 16 targets of 8 LUNs), with one volume each.
large_config() {
    printf '{"adapters":['
    a=0
    while [ "$a" -lt "${1:-1}" ]; do
        [ "$a" -gt 0 ] && printf ','
        printf '{"index":%d,"buses":10,"disks":[' "$a"
        d=0
        while [ "$d" -lt 1280 ]; do
            [ "$d" -gt 0 ] && printf ','
            printf '{"bus":%d,"target":%d,"lun":%d,"size":73407865856}' $((d / 128)) $((d / 8 % 16)) $((d % 8))
            d=$((d + 1))
        done
        printf '],"containers":[{"number":0,"type":"volume","members":[{"disk":[0,0,0],"size":67108864}]}]}'
        a=$((a + 1))
    done
    printf ']}\n'
}

now_ms() { date +%s%3N; }

# The build in directory $1, from its CMake cache: its type, its compiler
# flags and its sanitizers. Memory goals are judged on a release build
# (optimised, not sanitized: what ships); a debugging or sanitized build
# carries more code and the sanitizer's runtime, so its memory is larger.
build_kind() {
    cache=$1/CMakeCache.txt
    if [ ! -f "$cache" ]; then echo "a build of unknown kind (no CMakeCache.txt)"; return; fi
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$cache")
    # The project's own default when none is given.
    [ -n "$type" ] || type=RelWithDebInfo
    flags=$(sed -n "s/^CMAKE_CXX_FLAGS_$(echo "$type" | tr 'a-z' 'A-Z'):STRING=//p" "$cache")
    sanitize=$(sed -n 's/^VYX_SANITIZE:STRING=//p' "$cache")
    echo "$type build ($flags)${sanitize:+, sanitized ($sanitize)}"
}
# Whether the build in $1 is a release build (status 0).
release_build() {
    cache=$1/CMakeCache.txt
    grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$cache" 2>/dev/null &&
        grep -q '^VYX_SANITIZE:STRING=$' "$cache" 2>/dev/null
}
# The line said beside a memory goal: which build was measured.
memory_build_note() {
    if release_build "$1"; then
        echo "measured on a release build"
    else
        echo "NOT a release build: the goal is judged on one (cmake -DCMAKE_BUILD_TYPE=Release), this figure only compares with runs of the same build"
    fi
}

# wait_for LIMIT COMMAND... (scripts/wait_for.sh), shared with the scripts.
. "$(dirname "$0")/../scripts/wait_for.sh"
