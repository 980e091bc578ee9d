#!/bin/sh
# sarvel checking an interlinear text of about 100 MB (fennik's preparation
# of the Rotokas example sentences, examples/rotokas/rotokas.dic, glossed
# with a morpheme, gloss and part-of-speech line per text line), against
# `wc -l` reading the same file.  Paired runs as in bench/interlinear/paired.sh (goal:
# at least 0.1); peak memory at 10 MB and 100 MB (goal: flat).
build=${1:-build-bench}
bin=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
examples=$(cd "$here/../examples" && pwd)
megabytes=${SARVEL_BENCH_MB:-100}
work=$(mktemp -d "${TMPDIR:-/tmp}/sarvel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The model's mappings saved "n": the benchmark measures the text, not the lexicon.
sed 's/ ekl_file rotokas/ saved n/' "$examples/fennik/rotokas.ekm" > rotokas.ekm
printf '\\unit_break_characters .?!\r\n\\higher_level_markers c\r\n' > fennik.ctl
make_text() {  # make_text megabytes name: an EKX text of about that size
    sh "$here/interlinear/text_gen.sh" "$examples/rotokas/rotokas.dic" $(($1 / 5)) > plain.txt || exit 1
    "$bin/bin/fennik" -m rotokas plain.txt "$2.tmp" </dev/null 2>/dev/null || exit 1
    # Each text line glossed: its words as morphemes, glosses and parts of speech.
    awk '{ print }
         /^\\tx / { t = substr($0, 5); print "\\mb " t; print "\\ge " t; print "\\ps " t }' \
        "$(echo "$2.tmp" | tr a-z A-Z)" > "$2.ekx"
    rm -f plain.txt "$(echo "$2.tmp" | tr a-z A-Z)"
}
make_text "$megabytes" big
make_text $((megabytes / 10)) small
sh "$here/interlinear/paired.sh" sarvel big.ekx "$bin/bin/sarvel" big.ekx; status=$?
sh "$here/interlinear/peak.sh" sarvel small.ekx big.ekx "$bin/bin/sarvel" @ || status=1
exit $status
