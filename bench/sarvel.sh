#!/bin/sh
# sarvel checking an interlinear text of about 100 MB (fennik's preparation
# of the Rotokas example sentences, each text line glossed with a morpheme,
# a gloss and a part-of-speech line), against `wc -l` reading the same file:
# the figure is sarvel's throughput relative to wc's (goal: at least 0.1).
# Its peak memory at 100 MB against 10 MB (goal: flat, at most 1.5 times).
# More than half of sarvel's work here is the field reader's (SFget_values
# and the text file's lines); the checks themselves take the rest.
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$prog_bin/fennik" "$prog_bin/sarvel" /usr/bin/time
megabytes=${SARVEL_BENCH_MB:-100}
gen=$bench_repo/bench/interlinear/text_gen.sh
# The mappings saved "n": the figure is the text's check, not the lexicon's.
sed 's/ ekl_file rotokas/ saved n/' "$bench_repo/examples/fennik/rotokas.ekm" > rotokas.ekm
printf '\\unit_break_characters .?!\r\n\\higher_level_markers c\r\n' > fennik.ctl
make_text() {  # make_text megabytes name: NAME.EKX of about that size
    sh "$gen" "$bench_data/rotokas.dic" $(($1 / 5)) > plain.txt || bench_fail sarvel "text_gen"
    "$prog_bin/fennik" -m rotokas plain.txt prepared </dev/null >/dev/null 2>&1 || bench_fail sarvel "fennik"
    awk '{ print }
         /^\\tx / { t = substr($0, 5); print "\\mb " t; print "\\ge " t; print "\\ps " t }' \
        PREPARED.EKX > "$2.EKX"
    rm -f plain.txt PREPARED.EKX
}
make_text "$megabytes" BIG
make_text $((megabytes / 10)) SMALL
echo "sarvel: $(wc -c < BIG.EKX) bytes, $(wc -l < BIG.EKX) lines of interlinear text"
bench_pair "sarvel throughput / wc -l, 100 MB of interlinear text" ">= 0.1" \
    "wc -l" 'wc -l BIG.EKX' \
    sarvel '"$prog_bin/sarvel" big'
if grep -v -e '^$' -e '^sarvel\.\.\. version' -e '^June 1988$' err-b | grep -q .; then
    bench_fail sarvel "the text did not check clean"
fi
peak() {  # peak name: sarvel's peak resident memory in kilobytes
    /usr/bin/time -f %M -o peak.txt "$prog_bin/sarvel" "$1" </dev/null >/dev/null 2>&1 ||
        bench_fail sarvel "sarvel on $1"
    cat peak.txt
}
small=$(peak small)
big=$(peak big)
echo "sarvel peak memory: $small KB at $(wc -c < SMALL.EKX) bytes, $big KB at $(wc -c < BIG.EKX) bytes"
bench_check "sarvel peak memory, 100 MB / 10 MB of text" \
    "$(awk -v s="$small" -v b="$big" 'BEGIN { printf "%.2f", b / s }')" "<= 1.5" "times"
bench_done
