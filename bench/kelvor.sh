#!/bin/sh
# kelvor's Find (base-form and annotation patterns with stars over a mapping
# of a full 1023K file) against SQLite answering the same patterns with GLOB
# over the same pairs, the two taking turns in one binary (see
# bench/kelvor_bench.cpp).  No goal: a hash file has no order, so a pattern
# with a fixed start still scans the mapping, and the 1.6 ms it takes on the
# full file is below what a person at the screen can see; the figure is kept
# to show a change in it.
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$bench_bin/kelvor_bench" "$bench_data/rotokas.dic"

"$bench_bin/kelvor_bench" "$work" "$bench_pairs" || bench_fail "kelvor Find" "kelvor_bench ended badly"
bench_report "kelvor Find" "-" kelvor "SQLite GLOB" find.times
bench_done
