#!/bin/sh
# pontak exporting about 70,000 pairs made from the Rotokas dictionary (the
# 1023K EKL file that dromin imports them into) to its standard output,
# against the sqlite3 shell writing the same pairs as CSV from its table, in
# the table's own order as pontak writes the file's (goal: at most 0.5).
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need sqlite3 "$bench_bin/lexicon_gen" "$prog_bin/dromin" "$prog_bin/pontak"

"$bench_bin/lexicon_gen" glossary . "${PONTAK_BENCH_PAIRS:-70000}" > made || bench_fail pontak "lexicon_gen"
pairs=$(wc -l < pairs.csv)
printf '\\convert mapping_name gloss ekl_file bench\r\n' > convert.ctl
cp EMPTY.EKL BENCH.EKL
"$prog_bin/dromin" bench </dev/null >/dev/null 2>err || { cat err >&2; bench_fail pontak "dromin"; }
sqlite3 pairs.db "CREATE TABLE pairs(base TEXT, gloss TEXT);" \
    "CREATE INDEX pairs_base ON pairs(base);" ".import --csv pairs.csv pairs" || bench_fail pontak "sqlite3"
echo "pontak: $(cat made), EKL file $(wc -c < BENCH.EKL) bytes," \
    "$("$prog_bin/ambrel" bench 2>/dev/null | grep -o '[0-9]*% full')"
bench_pair "pontak export, $pairs pairs" "<= 0.5" \
    pontak '"$prog_bin/pontak" -' sqlite3 'sqlite3 -csv pairs.db "SELECT base, gloss FROM pairs;"'
# Both wrote every pair.
got=$(grep -c '^\\ann ' "$work/out-a")
[ "$got" -eq "$pairs" ] || bench_fail pontak "pontak wrote $got of $pairs pairs"
got=$(wc -l < "$work/out-b")
[ "$got" -eq "$pairs" ] || bench_fail pontak "sqlite3 wrote $got of $pairs pairs"
bench_done
