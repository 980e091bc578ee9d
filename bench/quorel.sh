#!/bin/sh
# quorel rebuilding a full 1023K EKL file (its home area filled to 85%, about
# as full as a file can be and still fit at 1023K again), against cp copying
# the same file.  Best of five runs each; the figure is the ratio
# quorel / cp (goal: at most 10).
build=${1:-build-bench}
bin=$(cd "$build" && pwd)
percent=${QUOREL_BENCH_PERCENT:-85}
work=$(mktemp -d "${TMPDIR:-/tmp}/quorel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
"$bin/bench/quorel_bench_fill" FULL.EKL 1023 "$percent" 2>/dev/null || { echo "quorel: fill failed" >&2; exit 1; }
now() { date +%s%N; }
best() {  # best() command...: the fastest of five runs, in microseconds
    b=0
    for i in 1 2 3 4 5; do
        rm -f BIG.EKL BIG.BAK BIG.TMP COPY.EKL
        cp FULL.EKL BIG.EKL
        t0=$(now); "$@" >/dev/null 2>&1 </dev/null || { echo "$1 failed" >&2; exit 1; }; t1=$(now)
        t=$(( (t1 - t0) / 1000 ))
        if [ "$b" -eq 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}
q=$(best "$bin/bin/quorel" big)
c=$(best cp FULL.EKL COPY.EKL)
full=$("$bin/bin/ambrel" full 2>/dev/null | grep -o '[0-9]*% full' || echo "?")
echo "quorel: $(wc -c < FULL.EKL) bytes, $full"
echo "quorel rebuild ${q} us, cp ${c} us"
awk -v q="$q" -v c="$c" 'BEGIN { printf "quorel / cp = %.1f (goal <= 10)\n", q / c }'
