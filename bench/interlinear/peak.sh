#!/bin/sh
# peak.sh name small big command...: the command's peak resident memory
# with the small input and with the big one (an argument "@" stands for
# the input); ends non-zero when the big run needs more than 1.5 times the
# small run's memory.
name=$1
small=$2
big=$3
shift 3
peak() {  # peak input: the peak resident set in kilobytes
    input=$1
    set --
    for a in $args; do
        if [ "$a" = @ ]; then set -- "$@" "$input"; else set -- "$@" "$a"; fi
    done
    /usr/bin/time -f %M -o peak.tmp "$@" >/dev/null 2>&1 </dev/null
    cat peak.tmp
    rm -f peak.tmp
}
args="$*"
s=$(peak "$small")
b=$(peak "$big")
echo "$name peak memory: $s KB at $(wc -c < "$small") bytes, $b KB at $(wc -c < "$big") bytes"
awk -v s="$s" -v b="$b" -v name="$name" 'BEGIN {
    printf "%s peak memory big / small = %.2f (goal <= 1.5)\n", name, b / s
    exit (b <= 1.5 * s) ? 0 : 1 }'
