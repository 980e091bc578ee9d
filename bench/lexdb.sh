#!/bin/sh
# The EKL engine against SQLite in one binary, the two taking turns (see
# bench/lexdb_bench.cpp): fill and lookup (goals: at most 0.2 of SQLite) and
# scan, then the memory that a full fill adds, in a process of its own (goal:
# under 2 MiB).
. "$(dirname "$0")/lib.sh"
bench_init "$1"
bench_need "$bench_bin/lexdb_bench"

"$bench_bin/lexdb_bench" all "$work" "$bench_pairs" || bench_fail lexdb "lexdb_bench ended badly"
bench_report "engine fill" "<= 0.2" EKL SQLite fill.times
bench_report "engine lookup" "<= 0.2" EKL SQLite lookup.times
bench_report "engine scan" "-" EKL SQLite scan.times
set -- $("$bench_bin/lexdb_bench" memory "$work") || bench_fail lexdb "lexdb_bench memory"
bench_check "memory added by a full fill of $2 pairs" "$1" "< 2048" KiB
bench_done
