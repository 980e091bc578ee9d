#!/bin/sh
# dromin importing a generated SFL glossary that fills most of a 1023K EKL
# file, against the sqlite3 shell importing the same pairs as CSV into a table
# indexed on the base form.  Best of five runs each; the figure is the ratio
# dromin / sqlite3 (goal: at most 0.5).
build=${1:-build-bench}
bin=$(cd "$build" && pwd)
count=${DROMIN_BENCH_COUNT:-28000}
if ! command -v sqlite3 >/dev/null 2>&1; then
    echo "dromin: sqlite3 not installed, skipped"
    exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/dromin-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/bench/dromin_gen" "$work" "$count" || exit 1
cd "$work" || exit 1
printf '\\convert mapping_name gloss ekl_file bench\r\n' > convert.ctl
now() { date +%s%N; }
best() {  # best() label command...: the fastest of five runs, in microseconds
    b=0
    for i in 1 2 3 4 5; do
        cp EMPTY.EKL BENCH.EKL; rm -f pairs.db
        t0=$(now); "$@" >/dev/null 2>&1 </dev/null || { echo "$1 failed" >&2; exit 1; }; t1=$(now)
        t=$(( (t1 - t0) / 1000 ))
        if [ "$b" -eq 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}
d=$(best "$bin/bin/dromin" bench)
s=$(best sqlite3 pairs.db "CREATE TABLE pairs(base TEXT, gloss TEXT);" \
    "CREATE INDEX pairs_base ON pairs(base);" ".import --csv pairs.csv pairs")
cp EMPTY.EKL BENCH.EKL
"$bin/bin/dromin" bench </dev/null 2>err.txt >/dev/null
full=$("$bin/bin/ambrel" bench 2>/dev/null | grep -o '[0-9]*% full' || echo "?")
pairs=$(wc -l < pairs.csv)
echo "dromin: $pairs pairs, $(wc -c < bench.sfl) bytes of SFL, EKL file $full"
echo "dromin import ${d} us, sqlite3 import ${s} us"
awk -v d="$d" -v s="$s" 'BEGIN { printf "dromin / sqlite3 = %.3f (goal <= 0.5)\n", d / s }'
