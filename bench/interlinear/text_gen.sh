#!/bin/sh
# text_gen.sh lexicon megabytes: running text made of the example sentences
# (\ex fields) of the lexicon, folded into lines of at most 100 characters,
# repeated with a chapter field "\c N" before each round until the text
# holds about the given number of megabytes.
lexicon=$1
megabytes=$2
sed -n 's/^\\ex //p' "$lexicon" | fold -s -w 100 > sentences.tmp
awk -v limit=$((megabytes * 1000000)) '
    { lines[NR] = $0; size += length($0) + 1 }
    END {
        if (size == 0) exit 1
        for (round = 1; total < limit; round++) {
            printf "\\c %d\n", round
            for (i = 1; i <= NR; i++) print lines[i]
            total += size
        }
    }' sentences.tmp
status=$?
rm -f sentences.tmp
exit $status
