#!/bin/sh
# fennik preparing about 100 MB of running text (the Rotokas example
# sentences of the dictionary, repeated under changing chapter fields),
# against `wc -l` reading the same file: the figure is fennik's throughput
# relative to wc's, with the interlinear text written to the standard output
# as users pipe it on (here to /dev/null; goal: at least 0.06).  Beside it,
# the same run writing a named output file, which fennik syncs before it
# gives the file its name: writing and syncing some 167 MB took here about
# as long again as the whole run to /dev/null, so that figure has no goal;
# the sync is how the text survives a crash, and it stays.  Then fennik's
# peak memory at 100 MB of input against 10 MB (goal: flat, at most 1.5
# times).
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$prog_bin/fennik" /usr/bin/time
megabytes=${FENNIK_BENCH_MB:-100}
gen=$bench_repo/bench/interlinear/text_gen.sh
sh "$gen" "$bench_data/rotokas.dic" "$megabytes" > big.txt || bench_fail fennik "text_gen"
sh "$gen" "$bench_data/rotokas.dic" $((megabytes / 10)) > small.txt || bench_fail fennik "text_gen"
cp "$bench_repo/examples/fennik/rotokas.ekm" .
printf '\\unit_break_characters .?!\r\n\\higher_level_markers c\r\n' > fennik.ctl
echo "fennik: $(wc -c < big.txt) bytes, $(wc -l < big.txt) lines of running text"
bench_pair "fennik throughput / wc -l, 100 MB of text to standard output" ">= 0.06" \
    "wc -l" 'wc -l big.txt' \
    fennik '"$prog_bin/fennik" -m rotokas big.txt - >/dev/null'
bench_before '' 'rm -f OUT.EKX'
bench_pair "fennik throughput / wc -l, 100 MB of text to a synced file" "-" \
    "wc -l" 'wc -l big.txt' \
    fennik '"$prog_bin/fennik" -m rotokas big.txt out'
peak() {  # peak input: fennik's peak resident memory in kilobytes
    rm -f OUT.EKX
    /usr/bin/time -f %M -o peak.txt "$prog_bin/fennik" -m rotokas "$1" out </dev/null >/dev/null 2>&1 ||
        bench_fail fennik "fennik on $1"
    cat peak.txt
}
small=$(peak small.txt)
big=$(peak big.txt)
echo "fennik peak memory: $small KB at $(wc -c < small.txt) bytes, $big KB at $(wc -c < big.txt) bytes"
bench_check "fennik peak memory, 100 MB / 10 MB of text" \
    "$(awk -v s="$small" -v b="$big" 'BEGIN { printf "%.2f", b / s }')" "<= 1.5" "times"
bench_done
