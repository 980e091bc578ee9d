#!/bin/sh
# SFget reading a 100 MB standard-format file made of the Rotokas entries,
# against `wc -l` on the same file, both as processes: the figure is how
# fast SFget is as a fraction of wc -l (goal: at least 0.1).  SFget_values,
# which reuses its strings, is measured the same way.  The peak memory of
# the reader on 10 MB and on 100 MB shows that it does not grow with the file.
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$bench_bin/sfmt_bench" "$bench_data/rotokas.dic"

"$bench_bin/sfmt_bench" generate small.sf 10 "$bench_data/rotokas.dic" || bench_fail sfmt "generate"
"$bench_bin/sfmt_bench" generate big.sf 100 "$bench_data/rotokas.dic" || bench_fail sfmt "generate"
cat big.sf > /dev/null  # both sides read from the page cache
bench_pair "SFget speed, 100 MB" ">= 0.1" "wc -l" 'wc -l big.sf' SFget '"$bench_bin/sfmt_bench" read big.sf'
big_rss=$(sed 's/.*max_rss_kb \([0-9]*\).*/\1/' "$work/out-b")
read_fields=$(cut -d' ' -f1-4 "$work/out-b")
echo "sfmt: $read_fields"
bench_pair "SFget_values speed, 100 MB" "-" "wc -l" 'wc -l big.sf' \
    SFget_values '"$bench_bin/sfmt_bench" values big.sf'
values_rss=$(sed 's/.*max_rss_kb \([0-9]*\).*/\1/' "$work/out-b")
[ "$(cut -d' ' -f1-4 "$work/out-b")" = "$read_fields" ] ||
    bench_fail sfmt "SFget_values read $(cut -d' ' -f1-4 "$work/out-b"), SFget $read_fields"
# Every marker, value and field line the same through both readers.
"$bench_bin/sfmt_bench" sum small.sf > sums.txt ||
    bench_fail sfmt "SFget and SFget_values read small.sf differently: $(cat sums.txt)"
small_rss=$("$bench_bin/sfmt_bench" read small.sf | sed 's/.*max_rss_kb \([0-9]*\).*/\1/')
echo "sfmt: peak memory $small_rss KiB on 10 MB, $big_rss KiB on 100 MB ($values_rss KiB through SFget_values)"
bench_done
