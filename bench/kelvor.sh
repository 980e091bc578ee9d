#!/bin/sh
# kelvor's Find (base-form and annotation patterns with stars over a mapping
# of a full 1023K file) against SQLite answering the same patterns with GLOB
# over the same pairs, the two taking turns in one binary (see
# bench/kelvor_bench.cpp).  Goal: at most 0.5 of SQLite's time.
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$bench_bin/kelvor_bench" "$bench_data/rotokas.dic"

"$bench_bin/kelvor_bench" "$work" "$bench_pairs" || bench_fail "kelvor Find" "kelvor_bench ended badly"
bench_report "kelvor Find" "<= 0.5" kelvor "SQLite GLOB" find.times
bench_done
