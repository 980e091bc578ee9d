#!/bin/sh
# SFget over a generated 100 MB standard-format file, as a ratio to `wc -l`
# on the same file in the same run (goal: at least 0.1), and the peak memory
# of the reader on 10 MB and 100 MB (it should not grow with the file).
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/sfmt_bench"
[ -x "$bench" ] || { echo "sfmt: $bench not built"; exit 1; }
sample="$here/../examples/rotokas/rotokas.dic"
[ -f "$sample" ] || sample=""
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work/small.sf" 10 $sample || exit 1
"$bench" generate "$work/big.sf" 100 $sample || exit 1
cat "$work/big.sf" > /dev/null  # both runs read from the page cache

now() { date +%s.%N; }
smaller() { awk "BEGIN { b = \"$1\"; print (b == \"\" || $2 < b + 0) ? $2 : b }"; }
best_wc=""; best_sf=""; best_values=""
for run in 1 2 3 4 5; do
    t0=$(now); wc -l "$work/big.sf" > /dev/null; t1=$(now)
    best_wc=$(smaller "$best_wc" "$(awk "BEGIN { print $t1 - $t0 }")")
    out=$("$bench" read "$work/big.sf") || exit 1
    best_sf=$(smaller "$best_sf" "$(echo "$out" | sed 's/.*seconds \([0-9.]*\).*/\1/')")
    big_rss=$(echo "$out" | sed 's/.*max_rss_kb \([0-9]*\).*/\1/')
    values=$("$bench" values "$work/big.sf") || exit 1
    best_values=$(smaller "$best_values" "$(echo "$values" | sed 's/.*seconds \([0-9.]*\).*/\1/')")
    values_rss=$(echo "$values" | sed 's/.*max_rss_kb \([0-9]*\).*/\1/')
done
small_rss=$("$bench" read "$work/small.sf" | sed 's/.*max_rss_kb \([0-9]*\).*/\1/')
echo "$out"
printf 'sfmt: SFget 100 MB in %.3f s, wc -l in %.3f s: ratio %.3f (goal >= 0.1)\n' \
    "$best_sf" "$best_wc" "$(awk "BEGIN { print $best_wc / $best_sf }")"
printf 'sfmt: SFget_values 100 MB in %.3f s: ratio %.3f\n' \
    "$best_values" "$(awk "BEGIN { print $best_wc / $best_values }")"
printf 'sfmt: peak memory %s kB on 10 MB, %s kB on 100 MB (%s kB through SFget_values)\n' \
    "$small_rss" "$big_rss" "$values_rss"
