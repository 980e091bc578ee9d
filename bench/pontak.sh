#!/bin/sh
# pontak exporting a 1023K EKL file filled with generated pairs, against the
# sqlite3 shell writing the same pairs as CSV, ordered by base form, from a
# table indexed on the base form.  Best of five runs each; the figure is the
# ratio pontak / sqlite3 (goal: at most 0.5).
build=${1:-build-bench}
bin=$(cd "$build" && pwd)
count=${PONTAK_BENCH_COUNT:-28000}
if ! command -v sqlite3 >/dev/null 2>&1; then
    echo "pontak: sqlite3 not installed, skipped"
    exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/pontak-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
"$bin/bench/pontak_gen" "$work" "$count" >/dev/null 2>&1 || { echo "pontak_gen failed" >&2; exit 1; }
cd "$work" || exit 1
printf '\\convert mapping_name gloss ekl_file bench\r\n' > convert.ctl
sqlite3 pairs.db "CREATE TABLE pairs(base TEXT, gloss TEXT);" \
    "CREATE INDEX pairs_base ON pairs(base);" ".import --csv pairs.csv pairs" || exit 1
now() { date +%s%N; }
best() {  # best() command...: the fastest of five runs, in microseconds
    b=0
    for i in 1 2 3 4 5; do
        rm -f out.txt
        t0=$(now); "$@" >out.txt 2>/dev/null </dev/null || { echo "$1 failed" >&2; exit 1; }; t1=$(now)
        t=$(( (t1 - t0) / 1000 ))
        if [ "$b" -eq 0 ] || [ "$t" -lt "$b" ]; then b=$t; fi
    done
    echo "$b"
}
p=$(best "$bin/bin/pontak" -)
s=$(best sqlite3 -csv pairs.db "SELECT base, gloss FROM pairs ORDER BY base;")
"$bin/bin/pontak" - </dev/null >out.sfl 2>/dev/null
full=$("$bin/bin/ambrel" bench 2>/dev/null | grep -o '[0-9]*% full' || echo "?")
echo "pontak: $(wc -l < pairs.csv) pairs, EKL file $(wc -c < BENCH.EKL) bytes, $full; $(wc -c < out.sfl) bytes of SFL"
echo "pontak export ${p} us, sqlite3 CSV ${s} us"
awk -v p="$p" -v s="$s" 'BEGIN { printf "pontak / sqlite3 = %.3f (goal <= 0.5)\n", p / s }'
