# bench/layout.sh: sourced by the bench scripts (not run by itself).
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
