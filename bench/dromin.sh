#!/bin/sh
# dromin importing SFL glossaries, against the sqlite3 shell importing the
# same pairs as CSV into a new table indexed on the base form; both durable
# (dromin puts the changed EKL file back as a new file, synced before it
# replaces the old one by a rename, and syncs the directory; sqlite3 commits
# through its rollback journal with synchronous=FULL).
#   - about 70,000 pairs made from the Rotokas dictionary into an empty 1023K
#     EKL file (goal: at most 0.25 of sqlite3);
#   - the real Rotokas glossary, examples/rotokas/rotokas.sfl (2,035 pairs
#     into "gloss" and "pos"), into a new EKL file (goal: at most 0.5).
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need sqlite3 "$bench_bin/lexicon_gen" "$prog_bin/dromin" "$prog_bin/pontak" \
    "$bench_data/rotokas.sfl" "$bench_data/convert.ctl"
sqlite_import='sqlite3 pairs.db "PRAGMA synchronous=FULL;" "CREATE TABLE pairs(base TEXT, gloss TEXT);" \
    "CREATE INDEX pairs_base ON pairs(base);" ".import --csv pairs.csv pairs"'

# Both sides did all the work: the last runs left every pair in the EKL file
# (as pontak exports it, under the lexicon's own markers: \ge for glosses,
# \ps for parts of speech) and in the database.
check_pairs() {
    got=$("$prog_bin/pontak" - </dev/null 2>/dev/null | grep -c '^\\\(ge\|ps\) ')
    [ "$got" -eq "$pairs" ] || bench_fail dromin "the EKL file holds $got of $pairs pairs"
    got=$(sqlite3 pairs.db "SELECT count(*) FROM pairs;")
    [ "$got" -eq "$pairs" ] || bench_fail dromin "the database holds $got of $pairs pairs"
}

mkdir big && cd big || exit 1
"$bench_bin/lexicon_gen" glossary . "${DROMIN_BENCH_PAIRS:-70000}" > made || bench_fail dromin "lexicon_gen"
pairs=$(wc -l < pairs.csv)
echo "dromin: $(cat made), $(wc -c < bench.sfl) bytes of SFL, into an empty 1023K EKL file"
printf '\\convert mapping_name gloss ekl_file bench\r\n' > convert.ctl
# Each side starts after the same megabyte copied: the file dromin fills,
# or a spare one.
bench_before 'cp EMPTY.EKL BENCH.EKL' 'rm -f pairs.db; cp EMPTY.EKL SPARE.EKL'
bench_pair "dromin import, $pairs pairs" "<= 0.25" \
    dromin '"$prog_bin/dromin" bench' sqlite3 "$sqlite_import"
check_pairs

mkdir ../rotokas && cd ../rotokas || exit 1
cp "$bench_data/rotokas.sfl" "$bench_data/convert.ctl" .
# The glossary's pairs as CSV: mapping, base form, annotation.
awk '
function csv(s) { if (s ~ /[",]/) { gsub(/"/, "\"\"", s); s = "\"" s "\"" } return s }
{ sub(/\r$/, "") }
/^\\lx / { base = substr($0, 5) }
/^\\ge / { print "gloss," csv(base) "," csv(substr($0, 5)) }
/^\\ps / { print "pos," csv(base) "," csv(substr($0, 5)) }' rotokas.sfl > pairs.csv
pairs=$(wc -l < pairs.csv)
bench_before 'rm -f ROTOKAS.EKL ROTOKAS.EKL.JNL' 'rm -f pairs.db'
bench_pair "dromin import of the Rotokas glossary, $pairs pairs, new file" "<= 0.5" \
    dromin '"$prog_bin/dromin" rotokas' \
    sqlite3 'sqlite3 pairs.db "PRAGMA synchronous=FULL;" \
        "CREATE TABLE pairs(mapping TEXT, base TEXT, annotation TEXT);" \
        "CREATE INDEX pairs_base ON pairs(mapping, base);" ".import --csv pairs.csv pairs"'
check_pairs
bench_done
