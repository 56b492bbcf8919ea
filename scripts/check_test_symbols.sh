#!/bin/sh
# scripts/check_test_symbols.sh BUILD_DIR: the files of one area are linked
# into one test program, so a name two of them define outside an anonymous
# namespace is one entity in the program. Strong duplicates fail the link;
# inline functions and the members of classes of the same name do not (the
# linker keeps one definition, and the other file silently runs it). This
# lists the weak symbols that two test files of a program define in their
# own source (not in a header they share), and exits 1 when there is one.
# The cure is an anonymous namespace around the file's own helpers.
set -e
dir=${1:?build directory}
status=0
for objdir in "$dir"/CMakeFiles/*_tests.dir; do
    [ -d "$objdir" ] || continue
    prog=$(basename "$objdir" .dir)
    find "$objdir" -name '*_test.cpp.o' | sort |
        xargs -r -P "$(nproc)" -I{} sh -c \
            'nm -l --defined-only "$1" | awk -v f="$(basename "$1" .cpp.o)" \
                "\$2 ~ /^[WVu]\$/ && \$4 ~ /_test\\.cpp:/ { print \$3, f }"' sh {} |
        sort -u | awk '{ files[$1] = files[$1] " " $2; n[$1]++ }
            END { for (s in n) if (n[s] > 1) print s ":" files[s] }' >"$dir/odr-$prog.txt"
    if [ -s "$dir/odr-$prog.txt" ]; then
        echo "$prog: names its test files each define (put them in an anonymous namespace):"
        c++filt <"$dir/odr-$prog.txt"
        status=1
    fi
done
exit $status
