#!/bin/sh
# zindar glossing an interlinear text of about 20 MB (fennik's preparation of
# the Rotokas example sentences) from ROTOKAS.EKL, against a reference in awk
# that loads the same glossary from a TSV file and writes each piece's first
# gloss and part of speech under it, column by column (the same text, the same
# lookups, no alignment by display width): goal at most 0.5 of awk's time.
# zindar's side includes what it does for safety: the new text pushed to the
# disk, the backup linked, the rename.  Its peak memory at 20 MB against
# 2 MB (goal: flat, at most 1.5 times).
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$prog_bin/fennik" "$prog_bin/dromin" "$prog_bin/zindar" mawk /usr/bin/time
megabytes=${ZINDAR_BENCH_MB:-20}
gen=$bench_repo/bench/interlinear/text_gen.sh
reference=$bench_repo/bench/interlinear/gloss_ref.awk
cp "$bench_data/rotokas.sfl" "$bench_data/convert.ctl" "$bench_repo/examples/fennik/rotokas.ekm" .
printf 'y\n' | "$prog_bin/dromin" rotokas >/dev/null 2>&1 || bench_fail zindar "dromin"
# The glossary as a TSV file: each base form with its first gloss and first
# part of speech.
mawk '/^\\lx / { if (lx != "") print lx "\t" g "\t" p; lx = substr($0, 5); g = p = ""; next }
      /^\\ge / && g == "" { g = substr($0, 5) }
      /^\\ps / && p == "" { p = substr($0, 5) }
      END { if (lx != "") print lx "\t" g "\t" p }' rotokas.sfl > glossary.tsv
printf '\\unit_break_characters .?!\r\n\\higher_level_markers c\r\n' > fennik.ctl
make_text() {  # make_text megabytes name: NAME.EKX, prepared, of about that size
    sh "$gen" "$bench_data/rotokas.dic" $(($1 * 3 / 5)) > plain.txt || bench_fail zindar "text_gen"
    "$prog_bin/fennik" -m rotokas plain.txt "$2" </dev/null >/dev/null 2>&1 || bench_fail zindar "fennik"
    rm -f plain.txt
}
make_text "$megabytes" PREPARED
make_text $((megabytes / 10)) SMALL
echo "zindar: $(wc -c < PREPARED.EKX) bytes, $(wc -l < PREPARED.EKX) lines of interlinear text"
bench_before 'cp PREPARED.EKX BENCH.EKX'
bench_pair "zindar / awk, glossing 20 MB of interlinear text" "<= 0.5" \
    zindar '"$prog_bin/zindar" bench' \
    mawk 'mawk -f "$reference" glossary.tsv BENCH.EKX > AWK.EKX'
if ! grep -q '^Done\.$' err-a; then bench_fail zindar "zindar did not finish"; fi
echo "zindar wrote $(wc -c < BENCH.EKX) bytes, mawk $(wc -c < AWK.EKX)"
peak() {  # peak name: zindar's peak resident memory in kilobytes
    cp "$1.EKX" PEAK.EKX
    /usr/bin/time -f %M -o peak.txt "$prog_bin/zindar" peak </dev/null >/dev/null 2>&1 ||
        bench_fail zindar "zindar on $1"
    cat peak.txt
}
small=$(peak SMALL)
big=$(peak PREPARED)
echo "zindar peak memory: $small KB at $(wc -c < SMALL.EKX) bytes, $big KB at $(wc -c < PREPARED.EKX) bytes"
bench_check "zindar peak memory, 20 MB / 2 MB of text" \
    "$(awk -v s="$small" -v b="$big" 'BEGIN { printf "%.2f", b / s }')" "<= 1.5" "times"
bench_done
