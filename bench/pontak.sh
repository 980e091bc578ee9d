#!/bin/sh
# pontak exporting the pairs of a 1023K EKL file (made from the Rotokas
# dictionary and imported by dromin) to its standard output, against the
# sqlite3 shell writing the same pairs as CSV from its table, in the table's
# own order as pontak writes the file's (goal: at most 0.5), for two shapes
# of lexicon: about 70,000 pairs of two or three glosses a base form, and
# 26,000 base forms of mostly one gloss each (34,624 pairs), as many real
# glossaries are, where the cost per base form weighs most.
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need sqlite3 "$bench_bin/lexicon_gen" "$prog_bin/dromin" "$prog_bin/pontak"

# export_figure DIRECTORY PAIRS [BASES]: one figure, from the lexicon that
# lexicon_gen makes of PAIRS (over BASES base forms), in a directory of its
# own.
export_figure() {
    mkdir "$work/$1" && cd "$work/$1" || bench_fail pontak "mkdir $1"
    "$bench_bin/lexicon_gen" glossary . "$2" $3 > made || bench_fail pontak "lexicon_gen"
    pairs=$(wc -l < pairs.csv)
    _name="$pairs pairs"
    [ -n "$3" ] && _name="$3 base forms, $_name"
    printf '\\convert mapping_name gloss ekl_file bench\r\n' > convert.ctl
    cp EMPTY.EKL BENCH.EKL
    "$prog_bin/dromin" bench </dev/null >/dev/null 2>err || { cat err >&2; bench_fail pontak "dromin"; }
    sqlite3 pairs.db "CREATE TABLE pairs(base TEXT, gloss TEXT);" \
        "CREATE INDEX pairs_base ON pairs(base);" ".import --csv pairs.csv pairs" || bench_fail pontak "sqlite3"
    echo "pontak: $(cat made), EKL file $(wc -c < BENCH.EKL) bytes," \
        "$("$prog_bin/ambrel" bench 2>/dev/null | grep -o '[0-9]*% full')"
    bench_pair "pontak export, $_name" "<= 0.5" \
        pontak '"$prog_bin/pontak" -' sqlite3 'sqlite3 -csv pairs.db "SELECT base, gloss FROM pairs;"'
    # Both wrote every pair, and pontak every base form (the lexicon's shape
    # is the one asked for, none merged on the way in).
    got=$(grep -c '^\\ge ' "$work/out-a")
    [ "$got" -eq "$pairs" ] || bench_fail pontak "pontak wrote $got of $pairs pairs"
    bases=$(sed -n 's/^\([0-9]*\) base forms.*/\1/p' made)
    got=$(grep -c '^\\lx ' "$work/out-a")
    [ "$got" -eq "$bases" ] || bench_fail pontak "pontak wrote $got of $bases base forms"
    [ -z "$3" ] || [ "$bases" -eq "$3" ] || bench_fail pontak "the lexicon has $bases base forms, not $3"
    got=$(wc -l < "$work/out-b")
    [ "$got" -eq "$pairs" ] || bench_fail pontak "sqlite3 wrote $got of $pairs pairs"
    cd "$work" || exit 1
}

export_figure pairs "${PONTAK_BENCH_PAIRS:-70000}"
export_figure bases 34624 26000
bench_done
