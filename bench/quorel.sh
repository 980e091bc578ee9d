#!/bin/sh
# quorel rebuilding a full 1023K EKL file (its home area 85% full of pairs
# made from the Rotokas dictionary, about as full as a file can be and still
# fit at 1023K again), against two copies of the same file, each synced
# before the next begins, as quorel syncs its new file and its backup
# (goal: at most 2).
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$bench_bin/lexicon_gen" "$bench_bin/synced_copy" "$prog_bin/quorel" "$prog_bin/ambrel"
percent=${QUOREL_BENCH_PERCENT:-85}

"$bench_bin/lexicon_gen" full FULL.EKL "$percent" > made 2>made.err || { cat made.err >&2; bench_fail quorel "lexicon_gen"; }
echo "quorel: $(cat made), $(wc -c < FULL.EKL) bytes," \
    "$("$prog_bin/ambrel" full 2>/dev/null | grep -o '[0-9]*% full')"
# Each side starts after the same megabyte copied: the file quorel rebuilds,
# or a spare one.
bench_before 'cp FULL.EKL BIG.EKL; rm -f BIG.BAK BIG.TMP' 'cp FULL.EKL SPARE.EKL; rm -f COPY1.EKL COPY2.EKL'
bench_pair "quorel rebuild of a full 1023K file" "<= 2" \
    quorel '"$prog_bin/quorel" big' \
    "two synced copies" '"$bench_bin/synced_copy" FULL.EKL COPY1.EKL COPY2.EKL'
cmp -s FULL.EKL BIG.BAK || bench_fail quorel "the backup differs from the file"
cmp -s FULL.EKL COPY2.EKL || bench_fail quorel "the copy differs from the file"
bench_done
