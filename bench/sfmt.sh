#!/bin/sh
# SFget over a generated 100 MB standard-format file, as a ratio to `wc -l`
# on the same file in the same run (goal: at least 0.1), and the peak memory
# of the reader on 10 MB and 100 MB (it should not grow with the file).
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
bench="$build/bench/sfmt_bench"
[ -x "$bench" ] || { echo "sfmt: $bench not built"; exit 1; }
sample="$here/../../shared/corpus/rotokas.dic"
[ -f "$sample" ] || sample=""
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" generate "$work/small.sf" 10 $sample || exit 1
"$bench" generate "$work/big.sf" 100 $sample || exit 1
cat "$work/big.sf" > /dev/null  # both runs read from the page cache

now() { date +%s.%N; }
best_wc=""; best_sf=""
for run in 1 2 3; do
    t0=$(now); wc -l "$work/big.sf" > /dev/null; t1=$(now)
    wc_s=$(awk "BEGIN { print $t1 - $t0 }")
    out=$("$bench" read "$work/big.sf") || exit 1
    sf_s=$(echo "$out" | sed 's/.*seconds \([0-9.]*\).*/\1/')
    best_wc=$(awk "BEGIN { b = \"$best_wc\"; print (b == \"\" || $wc_s < b + 0) ? $wc_s : b }")
    best_sf=$(awk "BEGIN { b = \"$best_sf\"; print (b == \"\" || $sf_s < b + 0) ? $sf_s : b }")
    big_rss=$(echo "$out" | sed 's/.*max_rss_kb \([0-9]*\).*/\1/')
done
small_rss=$("$bench" read "$work/small.sf" | sed 's/.*max_rss_kb \([0-9]*\).*/\1/')
echo "$out"
printf 'sfmt: SFget 100 MB in %.3f s, wc -l in %.3f s: ratio %.3f (goal >= 0.1)\n' \
    "$best_sf" "$best_wc" "$(awk "BEGIN { print $best_wc / $best_sf }")"
printf 'sfmt: peak memory %s kB on 10 MB, %s kB on 100 MB\n' "$small_rss" "$big_rss"
