#!/bin/sh
# fennik preparing about 100 MB of running text (the Rotokas example
# sentences of examples/rotokas/rotokas.dic, repeated under changing
# chapter fields), against `wc -l` reading the same file.  Runs in pairs,
# fennik then wc -l; each pair gives the ratio of fennik's throughput to
# wc's (wc's time / fennik's time); the figure is the median of the pairs
# with their range (goal: at least 0.1).  Peak memory is compared at 10 MB
# and at 100 MB of input (goal: flat, at most 1.5 times).
build=${1:-build-bench}
bin=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../examples" && pwd)
megabytes=${FENNIK_BENCH_MB:-100}
pairs=${FENNIK_BENCH_PAIRS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/fennik-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
sh "$here/interlinear/text_gen.sh" "$examples/rotokas/rotokas.dic" "$megabytes" > big.txt || exit 1
sh "$here/interlinear/text_gen.sh" "$examples/rotokas/rotokas.dic" $((megabytes / 10)) > small.txt || exit 1
cp "$examples/fennik/rotokas.ekm" .
printf '\\unit_break_characters .?!\r\n\\higher_level_markers c\r\n' > fennik.ctl
sh "$here/interlinear/paired.sh" fennik big.txt "$bin/bin/fennik" -m rotokas big.txt out.ekx; status=$?
sh "$here/interlinear/peak.sh" fennik small.txt big.txt "$bin/bin/fennik" -m rotokas @ out.ekx || status=1
exit $status
