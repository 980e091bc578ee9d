#!/bin/sh
# paired.sh name input command...: runs the command and `wc -l input` in
# turn, PAIRS times (5 by default); each pair gives the ratio wc's time /
# the command's time, the command's throughput relative to wc's.  Prints
# the median ratio and the range, and ends non-zero when the median is
# below GOAL (0.1 by default).
name=$1
input=$2
shift 2
pairs=${PAIRS:-5}
goal=${GOAL:-0.1}
now() { date +%s%N; }
ratios=""
i=0
while [ "$i" -lt "$pairs" ]; do
    t0=$(now); "$@" >/dev/null 2>&1 </dev/null || { echo "$name failed" >&2; exit 1; }; t1=$(now)
    wc -l "$input" >/dev/null; t2=$(now)
    ratios="$ratios $(awk -v p=$((t1 - t0)) -v w=$((t2 - t1)) 'BEGIN { printf "%.4f", w / p }')"
    echo "$name pair $((i + 1)): $name $(( (t1 - t0) / 1000 )) us, wc -l $(( (t2 - t1) / 1000 )) us"
    i=$((i + 1))
done
echo "$name: $(wc -c < "$input") bytes, $(wc -l < "$input") lines"
echo "$ratios" | tr ' ' '\n' | grep . | sort -n | awk -v name="$name" -v goal="$goal" '
    { r[NR] = $1 }
    END {
        m = (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
        printf "%s throughput / wc -l = %.3f (range %.3f to %.3f over %d pairs; goal >= %s)\n", name, m, r[1], r[NR], NR, goal
        exit (m >= goal) ? 0 : 1
    }'
